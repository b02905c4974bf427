// Set-up of the movie tests: the engine in a 640 x 480 window (2-D surfaces or Direct3D
// textures), a directory of the test's own under a watchdog, and clips made there by Debian's
// ffmpeg at test time.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>
#include <stdint.h>
#include <map>
#include <string>
#include <vector>

#include "support/test_sandbox.h"

struct MovieRecord;

// What a clip holds. Each is one colour for its first second and another for its second.
enum ClipKind {
    ClipMjpeg,          // MJPEG video, red then blue
    ClipMjpegAudio,     // the same with a PCM sound track
    ClipRaw,            // uncompressed 24-bit video, green then white
    ClipRawAudio,       // the same with a PCM sound track
    ClipAudioOnly,      // a PCM sound track alone
    ClipQuadrants,      // uncompressed 24-bit video of ten seconds, each quarter of the picture
                        // one colour throughout: lime top left, blue top right, red bottom
                        // left, white bottom right
    ClipMjpegHalves,    // MJPEG AVI of 90 frames at 30 a second, no sound: red for 1.5 s, then blue
    ClipMpeg1Halves,    // the same pictures as MPEG-1 video in an MPEG-1 system stream
    ClipNumbered,       // MJPEG AVI of 120 frames at 30 a second (4 s), no sound, each frame's
                        // number in its colour (see FrameOfColour)
    ClipNumberedSound,  // the same with a PCM sound track
    ClipNumberedMpeg1,  // the same pictures as MPEG-1 video in an MPEG-1 system stream
    ClipNumberedMpeg1Sound,  // the same with MPEG-1 Layer II sound
};

// The frame number a numbered clip's colour carries: red 16 + 32 * (n mod 8), green the next
// base-8 digit, blue the third; -1 for a colour that carries none (off a level by more than 15).
int FrameOfColour(uint32_t rgb);

class MovieTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the engine (textures 1: graphs in Direct3D textures when a device exists; else
    // without Direct3D, on memory-image screens).
    bool Start(int textures = 0);
    void Stop();
    // Makes name in the test's directory with ffmpeg; false when ffmpeg could not make it.
    bool MakeClip(ClipKind kind, const char *name, int width = 64, int height = 48);
    // Makes name in the test's directory with ffmpeg from the given inputs and output options.
    // A clip the test made before with the same command is copied from a kept copy instead (each
    // screen model of a test asks for the same clips).
    bool MakeClipWith(const char *arguments, const char *name);
    // The length in ms of the clip name as a bare multimedia stream gives it (PlatformLengthMs),
    // measured once for each clip the test makes: the same file gives the same account.
    int ClipLengthMs(const char *name);
    // The engine's Log.txt as written so far.
    std::string LogText();
    std::string Directory;

private:
    bool RunFfmpeg(const std::string &command, const char *name);
    TestSandbox Sandbox;
    // By the command and the clip's name: the kept copy of a clip made, and its length.
    std::map<std::string, std::string> KeptClips;
    std::map<std::string, int> ClipLengths;
    // By the clip's name: the command that made the file there now.
    std::map<std::string, std::string> MadeBy;
};

// The movie record of a graph, or none.
MovieRecord *MovieOfGraph(int graph);
// Pixel (x, y) of a graph's 2-D surface, memory image or texture as 0x00RRGGBB (0xFFFFFFFF when
// unreadable).
uint32_t GraphPixel(int graph, int x, int y);
// Pixel (x, y) of an image as 0x00RRGGBB.
uint32_t ImagePixel(const struct GraphImage *image, int x, int y);
// True when each channel of a and b differs by at most tolerance.
bool NearColour(uint32_t a, uint32_t b, int tolerance = 40);
// Draws (and presents) the graph until the condition holds or ms pass; the condition's value.
template <typename F> bool DrawUntil(int graph, F condition, DWORD ms);
// How long a wait for something playback must bring about may last: long enough for a busy
// machine, so that only a movie that never gets there fails.
const DWORD EventWaitMs = 60000;
// Draws the graph at (0, 0) and presents once.
void DrawAndPresent(int graph);
// Draws a movie just run from somewhere new until its picture (pixel (5, 5), a numbered clip's
// frame) is one of this run: the picture of the run before stays until then. A picture of this
// run lies at most `apart` frames past the frame of the time. Gives up after EventWaitMs.
bool DrawUntilAPictureOfThisRun(int graph, int apart);
// Draws until the graph's pixel (x, y) shows a clip's first colour, which lasts firstMs from a
// start or a seek to the beginning made at `since` (timeGetTime). A busy machine may hold the
// draws up past that time; the picture then shows the clip's next colour. That passes once the
// movie's time has reached firstMs (before it, the picture may be one from before a seek), and
// fails when the real time since `since`, which the movie's cannot outrun, had not. Gives up
// after EventWaitMs.
::testing::AssertionResult ShowsTheFirstColour(int graph, int x, int y, uint32_t first, uint32_t next, DWORD since,
                                               int firstMs);

// The GStreamer plugin files Wine's MPEG-1 splitter needs on the host, with their packages; the
// first one missing, or none.
const char *MissingMpeg1Plugin();
// The end of a clip's stream in ms as DirectShow itself reports it to a bare multimedia stream
// (no engine); -1 when the clip does not open.
int PlatformEndMs(const std::string &path);
// The length of a clip's movie in ms as a bare multimedia stream gives it: the stream's end less
// the time the first picture's sample carries; -1 when the clip does not open.
int PlatformLengthMs(const std::string &path);
// The same in units of 100 ns.
int64_t PlatformLength(const std::string &path);

// The gates of calls held in movies' streams (SetMovieCallGateForTest), a new one for each hold,
// all let go and closed as this ends: a call held is left in its stream until then.
struct HeldGates {
    std::vector<HANDLE> Gates;
    HANDLE Add()
    {
        Gates.push_back(CreateEventA(NULL, TRUE, FALSE, NULL));
        return Gates.back();
    }
    ~HeldGates()
    {
        for (HANDLE gate : Gates) {
            SetEvent(gate);
            CloseHandle(gate);
        }
    }
};

// HaltGraphMovie(graph), ReleaseGraph(graph, 0) and GetGraphMovieImage(graph) under the hang
// limit: a movie call that never returns leaves DirectShow's threads stuck inside the movie, so
// the test program ends there, failed. The call's result (the image, or null).
int HaltWithinLimit(int graph);
int ReleaseWithinLimit(int graph);
struct GraphImage *GrabWithinLimit(int graph);

// The three screen models a movie is drawn in.
struct ScreenModel {
    const char *Name;
    int Direct3D, TextureGraphs;
};
extern const ScreenModel ScreenModels[3];

template <typename F> bool DrawUntil(int graph, F condition, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        DrawAndPresent(graph);
        if (condition()) return true;
        if (GetTickCount() - start > ms) return false;
        Sleep(5);
    }
}
