// Which containers and codecs the platform's DirectShow plays: a red clip of one second made by
// Debian's ffmpeg in each, opened with ReadGraphFile and run to its first frame. The table is
// what the README's list of movie formats says.
#include "win_movie_fixture.h"

#include <stdio.h>
#include <string>

#include "support/engine_internal.h"
#include "movie/movie_api.h"
#include "movie/movie_record.h"

namespace {
struct Format {
    const char *Name;     // the clip's file name
    const char *Options;  // ffmpeg's output options
    int Plays;            // 1: opens and shows the red picture; 0: refused at the open
};
const Format Formats[] = {
    {"mjpeg_pcm.avi", "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p -c:a pcm_s16le", 1},
    {"raw.avi", "-c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le", 1},
    {"mpeg1.mpg", "-c:v mpeg1video -q:v 2 -c:a mp2 -f mpeg", 1},
    {"mpeg1.m1v", "-c:v mpeg1video -q:v 2 -an -f mpeg1video", 1},
    {"h264.mp4", "-c:v libx264 -pix_fmt yuv420p -c:a aac", 1},
    {"mjpeg.mov", "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p -an", 1},
    {"theora.ogv", "-c:v libtheora -an", 1},
    {"vp8.webm", "-c:v libvpx -an", 1},
    {"default.avi", "", 0},  // ffmpeg's default AVI: MPEG-4 Part 2 video, MP3 sound
    {"mpeg4.avi", "-c:v mpeg4 -an", 0},
    {"msvideo1.avi", "-c:v msvideo1 -an", 0},
    {"wmv2.wmv", "-c:v wmv2 -an", 0},
};
}  // namespace

TEST_F(MovieTest, ContainersAndCodecsThePlatformPlays)
{
    ASSERT_TRUE(Start());
    for (const Format &f : Formats) {
        SCOPED_TRACE(f.Name);
        std::string cmd = std::string("-f lavfi -i color=c=red:s=320x240:r=30:d=1 ") +
                          "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 " + f.Options;
        ASSERT_TRUE(MakeClipWith(cmd.c_str(), f.Name));
        int g = ReadGraphFile(f.Name);
        printf("%s: %s\n", f.Name, g > 0 ? "plays" : "refused");
        if (!f.Plays) {
            EXPECT_EQ(-1, g);
            EXPECT_EQ(0, MovieHandleTable.UsedCount);
            continue;
        }
        ASSERT_GT(g, 0);
        ASSERT_EQ(0, StartGraphMovie(g));
        EXPECT_TRUE(DrawUntil(g, [&] { return NearColour(GraphPixel(g, 10, 10), 0xFF0000); }, EventWaitMs))
            << std::hex << GraphPixel(g, 10, 10);
        EXPECT_EQ(0, HaltGraphMovie(g));
        EXPECT_EQ(0, ReleaseGraph(g, 0));
    }
}
