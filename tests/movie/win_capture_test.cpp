// Whole captures of a running engine: the front screen copied into 2 x 2 pictures step by step,
// the sound mixed beside them, and the movie joined at the end. The written files are pinned by
// their CRCs and checked field by field; the movies are read back by ffprobe and ffmpeg where
// those are installed on the host.
#include "movie/capture.h"
#include "core/api_lock.h"
#include "support/engine_internal.h"
#include "support/host_command.h"
#include "graphics/draw_state.h"
#include "graphics/maths_3d.h"
#include "image/color_format.h"
#include "support/engine_test_frame.h"
#include "capture_files.h"
#include <gtest/gtest.h>
#include <mmsystem.h>
#include <zlib.h>
#include <map>
#include <math.h>
#include <sstream>

namespace {

// 9/2048 of a 640 x 480 screen: 2.8 x 2.1 pixels, truncated to 2 x 2.
const double TwoByTwo = 9.0 / 2048.0;

// The colour of quadrant q (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right) of the scene
// shown at step s, 0x00RRGGBB. Every channel is a multiple of 8, so a 5-6-5 screen keeps it and
// the saved picture gives it back exactly.
uint32_t QuadrantColour(int s, int q)
{
    int i = s * 4 + q + 1;
    return (uint32_t)((i * 40) & 0xF8) << 16 | (uint32_t)((i * 88) & 0xF8) << 8 | (uint32_t)((i * 24 + 8) & 0xF8);
}

// The pixel bytes of the 24-bit 2 x 2 picture of step s: the bottom row first, blue, green,
// red, each row padded to 8 bytes.
Bytes PicturePixels(int s)
{
    Bytes b;
    for (int q : {2, 3, 0, 1}) {
        uint32_t c = QuadrantColour(s, q);
        b.push_back((unsigned char)c);
        b.push_back((unsigned char)(c >> 8));
        b.push_back((unsigned char)(c >> 16));
        if (q == 3 || q == 1) b.push_back(0), b.push_back(0);
    }
    return b;
}

uint32_t Crc(const Bytes &b) { return (uint32_t)crc32(0, b.data(), (uInt)b.size()); }

std::string Picture(int k)
{
    char name[40];
    snprintf(name, sizeof(name), "cap\\cap_image%06d.bmp", k);
    return name;
}

// 16-bit PCM of the given rate and channels as a sound handle (the sound system copies it).
int MakeSound(const std::vector<short> &samples, int rate, int channels)
{
    WAVEFORMATEX f = {};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = (WORD)channels;
    f.nSamplesPerSec = (DWORD)rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = (WORD)(2 * channels);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    return ReadSoundPcm(samples.data(), (int)(samples.size() * 2), &f, sizeof(f));
}

// Runs a shell command line of the host (in the current directory) with its output in "host.out";
// true when it ended with status 0 within 60 s. The output ends with why it failed, if it did.
bool RunHostCommand(const std::string &command, std::string *output)
{
    DeleteFileA("host.out");
    std::string why;
    bool ok = RunHostShell(command + " > host.out 2>&1", 60000, &why);
    Bytes out = ReadWholeFile("host.out");
    output->assign(out.begin(), out.end());
    if (!ok) *output += "\nhost command " + command + ": " + why;
    return ok;
}

bool HostHasFfmpeg()
{
    return FileExists("Z:\\bin\\sh") && FileExists("Z:\\usr\\bin\\ffprobe") && FileExists("Z:\\usr\\bin\\ffmpeg");
}

// ffprobe's "key=value" lines of each stream of a movie, in stream order.
std::vector<std::map<std::string, std::string>> ProbeStreams(const std::string &movie)
{
    std::string out;
    std::vector<std::map<std::string, std::string>> streams;
    EXPECT_TRUE(RunHostCommand("ffprobe -v error -count_frames -show_entries "
                               "stream=index,codec_type,codec_name,width,height,pix_fmt,sample_rate,channels,"
                               "nb_read_frames,duration -of default=noprint_wrappers=1 " + movie, &out))
        << out;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (!value.empty() && value.back() == '\r') value.pop_back();
        if (key == "index") streams.emplace_back();
        if (!streams.empty()) streams.back()[key] = value;
    }
    return streams;
}

// The movie's sound decoded by ffmpeg as 16-bit stereo sample values.
std::vector<short> DecodeSound(const std::string &movie)
{
    std::string out;
    EXPECT_TRUE(RunHostCommand("ffmpeg -v error -y -i " + movie + " -map 0:a -f s16le -acodec pcm_s16le sound.raw", &out))
        << out;
    Bytes raw = ReadWholeFile("sound.raw");
    std::vector<short> samples(raw.size() / 2);
    if (!samples.empty()) memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// Starts the engine in a 640 x 480 window of a 16-bit screen with the sound in capture mode;
// each test runs in a fresh directory of its own.
class CaptureWindowTest : public ::testing::Test {
protected:
    TestSandbox Sandbox;

    void SetUp() override
    {
        EnterEngineTestSandbox(&Sandbox, "kzcap");
        ASSERT_NO_FATAL_FAILURE(StartEngine());
    }
    // The start of every test: the sound in capture mode, a 640 x 480 window of a 16-bit
    // screen, a few pump passes, no wait for the retrace, the back screen drawn on.
    static void StartEngine()
    {
        SetSoundCaptureMode(1);
        SetScreenMode(640, 480, 16, 60);
        ChangeWindowMode(1);
        ASSERT_EQ(0, InitializeEngine());
        for (int i = 0; i < 20; i++) ProcessMessage();
        SetWaitVSync(0);
        SelectDrawScreen(DRAW_SCREEN_BACK);
    }
    void TearDown() override
    {
        {
            ApiLockScope lock;
            EndAviCapture();
        }
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }

    // Presents the scene of step s: four quadrants of their own colour.
    static void ShowScene(int s)
    {
        const int box[4][4] = {{0, 0, 320, 240}, {320, 0, 640, 240}, {0, 240, 320, 480}, {320, 240, 640, 480}};
        for (int q = 0; q < 4; q++) {
            uint32_t c = QuadrantColour(s, q);
            PutBox(box[q][0], box[q][1], box[q][2], box[q][3], PackColor(c >> 16, (c >> 8) & 0xFF, c & 0xFF), 1);
        }
        PresentScreen();
    }

    // Ends the engine and starts it again in a screen model: memory-image screens (the engine
    // without Direct3D) or DirectDraw surfaces with Direct3D (as SetUp starts it). The capture
    // graph is never a texture.
    enum Model { MemoryImageScreens, DirectDrawSurfaces };
    static const char *ModelName(Model m) { return m == MemoryImageScreens ? "memory-image screens" : "DirectDraw surfaces"; }
    void RestartIn(Model m)
    {
        EndTestEngine();
        // Both settings outlive the engine: each start sets them.
        SetUseMemImgScreen(m == MemoryImageScreens ? 1 : 0);
        SetNotUseD3D(m == MemoryImageScreens ? 1 : 0);
        ASSERT_NO_FATAL_FAILURE(StartEngine());
        ASSERT_EQ(m == MemoryImageScreens ? 1 : 0, GetMemImgScreenMode());
    }

    // A 2 x 2 capture at 60 steps a second of the given steps, the scene of each step shown
    // before it, with a stereo 44,100 Hz ramp playing from the start.
    static void Capture(int interval, int steps)
    {
        std::vector<short> ramp;
        for (int i = 0; i < 6000; i++) ramp.push_back((short)((i * 97) % 20000 - 10000)), ramp.push_back((short)(-i * 5));
        int sound = MakeSound(ramp, 44100, 2);
        ASSERT_NE(-1, sound);
        ApiLockScope lock;
        ASSERT_EQ(0, BeginAviCapture("cap", TwoByTwo, interval, 60));
        ASSERT_EQ(2, AviCapture.CaptureWidth);
        ASSERT_EQ(2, AviCapture.CaptureHeight);
        ASSERT_EQ(0, StartSound(sound, 1, 1));
        for (int s = 0; s < steps; s++) {
            ShowScene(s);
            ASSERT_EQ(0, SaveScreenSequenceBmp());
        }
        ASSERT_EQ(0, EndAviCapture());
        DeleteSound(sound, 0);
    }
};

// A 54-byte 24-bit 2 x 2 BMP with the pixels of step s.
void ExpectPicture(const Bytes &bmp, int s)
{
    ASSERT_EQ(70u, bmp.size());
    EXPECT_EQ('B', bmp[0]);
    EXPECT_EQ('M', bmp[1]);
    EXPECT_EQ(70u, Le32(bmp, 2));
    EXPECT_EQ(54u, Le32(bmp, 10));
    EXPECT_EQ(40u, Le32(bmp, 14));
    EXPECT_EQ(2u, Le32(bmp, 18));
    EXPECT_EQ(2u, Le32(bmp, 22));
    EXPECT_EQ(1, Le16(bmp, 26));
    EXPECT_EQ(24, Le16(bmp, 28));
    EXPECT_EQ(0u, Le32(bmp, 30));
    EXPECT_EQ(PicturePixels(s), Bytes(bmp.begin() + 54, bmp.end())) << "the scene of step " << s;
}

}  // namespace

// Interval 0 is refused; a capture ended before its first step is the bare movie of no frames.
TEST_F(CaptureWindowTest, IntervalZeroIsRefusedAndNoStepsGiveTheBareMovie)
{
    {
        ApiLockScope lock;
        EXPECT_EQ(-1, BeginAviCapture("cap", TwoByTwo, 0, 60));
        EXPECT_FALSE(FileExists("cap")) << "nothing is made for a refused capture";
        ASSERT_EQ(0, BeginAviCapture("cap", TwoByTwo, 1, 60));
        ASSERT_EQ(0, EndAviCapture());
    }
    Bytes wav = ReadWholeFile("cap\\cap_sound.wav"), avi = ReadWholeFile("cap\\cap.avi");
    ExpectCaptureWavHeader(wav, 0);
    ExpectCaptureMovie(avi, 2, 2, 0, 60, Bytes(), {});
    EXPECT_FALSE(FileExists(Picture(0)));
    // Pinned after the field checks above passed.
    EXPECT_EQ(0x1F35819Au, Crc(wav));
    EXPECT_EQ(0x1025CD34u, Crc(avi));
}

// Interval 1 over four steps saves a picture at every step: four frames at 60 a second. Interval
// 3 over seven steps saves the pictures of steps 0, 3 and 6: two frames at 20 a second, so the
// last picture is not used, while the WAV file has the sound of all seven steps.
TEST_F(CaptureWindowTest, EveryIntervalthStepSavesAPicture)
{
    struct Case {
        int interval, steps, pictures, frames, fps;
        uint32_t wavCrc, aviCrc;
        std::vector<uint32_t> pictureCrcs;
    } cases[] = {
        {1, 4, 4, 4, 60, 0xF929EC20u, 0x58CDB667u, {0x335C423Eu, 0x8F491030u, 0x3F30B01Au, 0xF36BDB0Cu}},
        {3, 7, 3, 2, 20, 0x0489647Du, 0x24F18B24u, {0x335C423Eu, 0xF36BDB0Cu, 0x61625B06u}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.interval);
        Capture(c.interval, c.steps);
        Bytes wav = ReadWholeFile("cap\\cap_sound.wav"), avi = ReadWholeFile("cap\\cap.avi");
        ExpectCaptureWavHeader(wav, c.steps * 735);
        std::vector<Bytes> pictures;
        for (int k = 0; k < c.pictures; k++) {
            Bytes bmp = ReadWholeFile(Picture(k));
            ExpectPicture(bmp, k * c.interval);
            pictures.push_back(PicturePixels(k * c.interval));
            // Pinned after the field checks passed.
            EXPECT_EQ(c.pictureCrcs[k], Crc(bmp)) << "picture " << k;
        }
        EXPECT_FALSE(FileExists(Picture(c.pictures)));
        ExpectCaptureMovie(avi, 2, 2, c.frames, c.fps, Bytes(wav.begin() + 46, wav.end()), pictures);
        // The ramp, mixed at full volume, is the sound as it was played.
        EXPECT_EQ(-10000 + 97, (short)Le16(wav, 46 + 4));
        EXPECT_EQ(-5, (short)Le16(wav, 46 + 6));
        EXPECT_EQ(c.wavCrc, Crc(wav));
        EXPECT_EQ(c.aviCrc, Crc(avi));
        ScratchFolder::RemoveTree("cap");
    }
}

// Every screen model captures the front screen: the 2 x 2 pictures hold the scene of their step
// exactly, and captures at half and at 1.25 times the screen (larger than the screen's work
// surface) show each quadrant's colour away from the quadrants' borders.
TEST_F(CaptureWindowTest, EveryScreenModelCapturesTheFrontScreen)
{
    for (Model m : {MemoryImageScreens, DirectDrawSurfaces}) {
        SCOPED_TRACE(ModelName(m));
        ASSERT_NO_FATAL_FAILURE(RestartIn(m));
        Capture(1, 2);
        ExpectPicture(ReadWholeFile(Picture(0)), 0);
        ExpectPicture(ReadWholeFile(Picture(1)), 1);
        ScratchFolder::RemoveTree("cap");

        for (double scale : {0.5, 1.25}) {
            SCOPED_TRACE(scale);
            int w = (int)(640 * scale), h = (int)(480 * scale);
            {
                ApiLockScope lock;
                ASSERT_EQ(0, BeginAviCapture("cap", scale, 1, 60));
                ShowScene(2);
                ASSERT_EQ(0, SaveScreenSequenceBmp());
                ASSERT_EQ(0, EndAviCapture());
            }
            Bytes bmp = ReadWholeFile(Picture(0));
            size_t row = ((size_t)w * 3 + 3) / 4 * 4;
            ASSERT_EQ(54u + row * h, bmp.size());
            // Quadrant q's pixels at its centre and 3 pixels inside each of its borders.
            for (int q = 0; q < 4; q++) {
                int left = q % 2 ? w / 2 : 0, top = q / 2 ? h / 2 : 0;
                int right = left + w / 2, bottom = top + h / 2;
                const int points[][2] = {{(left + right) / 2, (top + bottom) / 2}, {left + 3, top + 3}, {right - 4, bottom - 4}};
                for (const auto &p : points) {
                    const unsigned char *px = &bmp[54 + (size_t)(h - 1 - p[1]) * row + (size_t)p[0] * 3];
                    EXPECT_EQ(QuadrantColour(2, q), (uint32_t)px[2] << 16 | px[1] << 8 | px[0])
                        << "quadrant " << q << " at " << p[0] << "," << p[1];
                }
            }
            ScratchFolder::RemoveTree("cap");
        }
    }
}

// The capture leaves the program's draw screen, clip rectangle and camera as they were.
TEST_F(CaptureWindowTest, AStepLeavesTheDrawStateAlone)
{
    ApiLockScope lock;
    ASSERT_EQ(0, SetDrawClipRect(10, 20, 300, 200));
    Matrix4x4 view = DrawStateBlock.ViewMatrix;
    view.M[12] += 5.0f;
    SetViewMatrixUnlocked(&view);
    ASSERT_EQ(0, BeginAviCapture("cap", 0.5, 1, 60));
    ShowScene(0);
    ASSERT_EQ(0, SaveScreenSequenceBmp());
    EXPECT_EQ(DRAW_SCREEN_BACK, DrawStateBlock.CurrentDrawScreen);
    RECT clip;
    QueryDrawClipRectUnlocked(&clip);
    EXPECT_EQ(10, clip.left);
    EXPECT_EQ(20, clip.top);
    EXPECT_EQ(300, clip.right);
    EXPECT_EQ(200, clip.bottom);
    EXPECT_EQ(0, memcmp(&view, &DrawStateBlock.ViewMatrix, sizeof(view))) << "the camera was reset";
    Bytes bmp = ReadWholeFile(Picture(0));
    ASSERT_EQ(54u + 240 * 960, bmp.size()) << "320 x 240 at half the screen";
    ASSERT_EQ(0, EndAviCapture());
}

// The movies read back by ffprobe and decoded by ffmpeg: two streams of the right kind, size and
// length, the pictures upright in step order, and the sound as the WAV file holds it.
TEST_F(CaptureWindowTest, FfprobeReadsBackTheStreamsFramesAndSound)
{
    if (!HostHasFfmpeg()) GTEST_SKIP() << "ffprobe and ffmpeg are not installed on the host";
    struct Case {
        int interval, steps, frames;
        const char *duration;
    } cases[] = {{1, 4, 4, "0.066667"}, {3, 7, 2, "0.100000"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.interval);
        Capture(c.interval, c.steps);
        auto streams = ProbeStreams("cap/cap.avi");
        ASSERT_EQ(2u, streams.size());
        EXPECT_EQ("video", streams[0]["codec_type"]);
        EXPECT_EQ("rawvideo", streams[0]["codec_name"]);
        EXPECT_EQ("2", streams[0]["width"]);
        EXPECT_EQ("2", streams[0]["height"]);
        EXPECT_EQ("bgr24", streams[0]["pix_fmt"]);
        EXPECT_EQ(std::to_string(c.frames), streams[0]["nb_read_frames"]);
        EXPECT_EQ(c.duration, streams[0]["duration"]);
        EXPECT_EQ("audio", streams[1]["codec_type"]);
        EXPECT_EQ("pcm_s16le", streams[1]["codec_name"]);
        EXPECT_EQ("44100", streams[1]["sample_rate"]);
        EXPECT_EQ("2", streams[1]["channels"]);

        std::vector<short> sound = DecodeSound("cap/cap.avi");
        // As long as the pictures: frames x 1/fps seconds of 44,100 stereo sample frames.
        ASSERT_EQ((size_t)c.frames * (44100 / (60 / c.interval)) * 2, sound.size()) << "sample values";
        Bytes wav = ReadWholeFile("cap\\cap_sound.wav");
        EXPECT_EQ(0, memcmp(sound.data(), &wav[46], sound.size() * 2));

        std::string out;
        ASSERT_TRUE(RunHostCommand("ffmpeg -v error -y -i cap/cap.avi -map 0:v -f rawvideo -pix_fmt rgb24 video.raw", &out))
            << out;
        Bytes video = ReadWholeFile("video.raw");
        ASSERT_EQ((size_t)c.frames * 12, video.size());
        for (int f = 0; f < c.frames; f++)
            for (int q = 0; q < 4; q++) {
                uint32_t colour = QuadrantColour(f * c.interval, q);
                const unsigned char *p = &video[f * 12 + q * 3];
                EXPECT_EQ(colour, (uint32_t)p[0] << 16 | p[1] << 8 | p[2]) << "frame " << f << " quadrant " << q;
            }
        ScratchFolder::RemoveTree("cap");
    }
}

// Ten seconds of steps with a looping one-second sound that clicks at its start: the sound stays
// in time with the pictures, at 22,050 Hz (an odd 735 sample frames a step) as at 44,100 Hz.
TEST_F(CaptureWindowTest, SoundAndPicturesAgreeAfterTenSeconds)
{
    ShowScene(0);
    for (int rate : {22050, 44100}) {
        SCOPED_TRACE(rate);
        std::vector<short> click(rate, 0);
        click[0] = 20000;
        int sound = MakeSound(click, rate, 1);
        ASSERT_NE(-1, sound);
        {
            ApiLockScope lock;
            ASSERT_EQ(0, BeginAviCapture("sync", TwoByTwo, 1, 60));
            ASSERT_EQ(0, StartSound(sound, 3, 1));
            for (int s = 0; s < 600; s++) ASSERT_EQ(0, SaveScreenSequenceBmp());
            ASSERT_EQ(0, EndAviCapture());
        }
        DeleteSound(sound, 0);
        Bytes avi = ReadWholeFile("sync\\sync.avi");
        ASSERT_GT(avi.size(), 2048u);
        EXPECT_EQ(600u, Le32(avi, 48)) << "frames";
        EXPECT_EQ(441000u, Le32(avi, 264)) << "sound sample frames: ten seconds";

        // Where the clicks are, in the WAV file and in the sound ffmpeg decodes from the movie.
        Bytes wav = ReadWholeFile("sync\\sync_sound.wav");
        ASSERT_EQ(46u + 441000u * 4, wav.size());
        std::vector<short> mixed((wav.size() - 46) / 2);
        memcpy(mixed.data(), &wav[46], mixed.size() * 2);
        std::vector<std::vector<short>> sources = {mixed};
        if (HostHasFfmpeg()) {
            auto streams = ProbeStreams("sync/sync.avi");
            ASSERT_EQ(2u, streams.size());
            EXPECT_EQ("600", streams[0]["nb_read_frames"]);
            sources.push_back(DecodeSound("sync/sync.avi"));
            double video = atof(streams[0]["duration"].c_str()), audio = sources.back().size() / 2 / 44100.0;
            EXPECT_NEAR(10.0, video, 1e-6);
            EXPECT_LE(fabs(audio - video), 1.0 / 60) << "within one frame";
        }
        for (const std::vector<short> &samples : sources) {
            std::vector<size_t> clicks;
            for (size_t i = 0; i + 1 < samples.size(); i += 2)
                if (samples[i] > 15000 && (clicks.empty() || i / 2 > clicks.back() + 100)) clicks.push_back(i / 2);
            ASSERT_EQ(10u, clicks.size());
            for (size_t k = 0; k < clicks.size(); k++) EXPECT_EQ(k * 44100, clicks[k]) << "click " << k;
        }
        ScratchFolder::RemoveTree("sync");
    }
}
