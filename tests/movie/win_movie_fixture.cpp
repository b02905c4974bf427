/*
 * Gives movie tests an engine to start and stop, clips made by ffmpeg under Wine, and ways to read
 * back what a movie shows. A test starts the engine, has a clip made in its sandbox directory,
 * then draws the graph repeatedly until a pixel read from it meets a condition or a time limit
 * passes. Clips are remembered by the command that made them, so a repeat costs a file copy, and
 * their measured lengths hang on the same key. Lengths come from a bare DirectShow stream, apart
 * from the engine, so that the two can be compared. Calls that might hang run on a thread of their
 * own.
 */
#include "win_movie_fixture.h"

#include <stdio.h>
#include <string.h>

#include "support/engine_internal.h"
#include "support/host_command.h"
#include "support/engine_test_frame.h"
#include "core/window_state.h"
#include "d3d/d3d_services.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "graphics/surface_2d.h"
#include "image/graph_image.h"
#include "movie/movie_api.h"
#include "movie/movie_record.h"

namespace {
// The Unix path of a Windows path (Wine's own export), or empty.
std::string UnixPathOf(const std::string &path)
{
    typedef char *(CDECL * UnixNameFn)(LPCWSTR);
    // Looked up at run time because only Wine's kernel32 has this export. On Windows itself the
    // result is empty, and RunFfmpeg then reports failure without running anything.
    UnixNameFn fn = (UnixNameFn)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    if (!fn) return "";
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    char *unix = fn(wide);
    if (!unix) return "";
    std::string result = unix;
    // Wine allocates the returned name on the process heap and leaves it to the caller to free, so
    // it is copied into result first.
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// Runs a shell command line of the host and waits for its end; when it fails, says why in the
// test's output.
bool RunUnix(const std::string &command)
{
    std::string why;
    if (RunHostShell(command, EventWaitMs, &why)) return true;
    printf("host command %s: %s\n", command.c_str(), why.c_str());
    return false;
}
}  // namespace

void MovieTest::SetUp()
{
    EnterEngineTestSandbox(&Sandbox, "kzmovie");
    Directory = Sandbox.Directory;
}

void MovieTest::Stop() { EndTestEngine(); }

// The engine ends before the sandbox is left, since its log lies in the sandbox's directory.
void MovieTest::TearDown()
{
    Stop();
    LeaveTestSandbox(&Sandbox);
}

// The mode and window settings are made before InitializeEngine, which must return 0 for the start
// to count.
bool MovieTest::Start(int textures)
{
    SetScreenMode(640, 480, 16, 60);
    ChangeWindowMode(1);
    EnableBackgroundRun(1);
    // The setting outlives the engine: each start sets it. Without Direct3D the screens are
    // memory images.
    SetNotUseD3D(textures ? 0 : 1);
    if (InitializeEngine() != 0) return false;
    for (int i = 0; i < 10; i++) ProcessMessage();
    SelectDrawScreen(-2);
    return true;
}

// Builds the command in the order ffmpeg needs: inputs first, then filters and stream maps, then
// codec and container. RunFfmpeg adds the output path last, and ffmpeg applies output options to
// the file that follows them. Inputs are numbered in the order they are added, and the maps below
// rely on those numbers.
bool MovieTest::MakeClip(ClipKind kind, const char *name, int width, int height)
{
    char size[32];
    snprintf(size, sizeof(size), "%dx%d", width, height);
    bool raw = kind == ClipRaw || kind == ClipRawAudio;
    bool audio = kind == ClipMjpegAudio || kind == ClipRawAudio || kind == ClipAudioOnly;
    std::string first = raw ? "green" : "red", second = raw ? "white" : "blue";
    std::string cmd = "/usr/bin/ffmpeg -nostdin -loglevel error -y";
    if (kind == ClipQuadrants) {
        // Each quarter is half the picture each way: 64x48 is put together from four inputs of
        // 32x24. The halving drops a remainder, so an odd width or height gives a clip one pixel
        // smaller.
        snprintf(size, sizeof(size), "%dx%d", width / 2, height / 2);
        for (const char *colour : {"0x00FF00", "0x0000FF", "0xFF0000", "0xFFFFFF"})
            cmd += std::string(" -f lavfi -i color=c=") + colour + ":s=" + size + ":r=30:d=10";
        // Inputs 0 and 1 form the top row, 2 and 3 the bottom one, so the order of the colours
        // above decides which corner each fills.
        cmd += " -filter_complex '[0:v][1:v]hstack[t];[2:v][3:v]hstack[b];[t][b]vstack[v]' -map '[v]'";
        cmd += " -c:v rawvideo -pix_fmt bgr24";
    } else if (kind == ClipMjpegHalves || kind == ClipMpeg1Halves) {
        // 1.5 s at 30 frames a second is 45 frames of each colour, 90 in all after the concat.
        cmd += std::string(" -f lavfi -i color=c=red:s=") + size + ":r=30:d=1.5";
        cmd += std::string(" -f lavfi -i color=c=blue:s=") + size + ":r=30:d=1.5";
        cmd += " -filter_complex '[0:v][1:v]concat=n=2:v=1:a=0[v]' -map '[v]'";
        cmd += kind == ClipMpeg1Halves ? " -c:v mpeg1video -q:v 2 -f mpeg" : " -c:v mjpeg -q:v 2 -pix_fmt yuvj420p -f avi";
    } else if (kind == ClipNumbered || kind == ClipNumberedSound || kind == ClipNumberedMpeg1 ||
               kind == ClipNumberedMpeg1Sound) {
        bool mpeg1 = kind == ClipNumberedMpeg1 || kind == ClipNumberedMpeg1Sound;
        bool sound = kind == ClipNumberedSound || kind == ClipNumberedMpeg1Sound;
        cmd += std::string(" -f lavfi -i color=c=black:s=") + size + ":r=30:d=4";
        if (sound) cmd += std::string(" -f lavfi -i sine=frequency=440:sample_rate=") + (mpeg1 ? "44100" : "22050") +
                          ":duration=4";
        // Writes the frame number N in base 8, one digit to a channel, which FrameOfColour reads
        // back. Frame 75 is 3 + 1 * 8 + 1 * 64, so red is 112 and green and blue are 48. The
        // backslash keeps the commas inside mod() from being read as separators between filters,
        // and the single quotes keep the shell from touching the expression.
        cmd += " -vf 'format=rgb24,geq=r=16+32*mod(N\\,8):g=16+32*mod(floor(N/8)\\,8):b=16+32*floor(N/64)'";
        cmd += mpeg1 ? " -c:v mpeg1video -q:v 2" : " -c:v mjpeg -q:v 2 -pix_fmt yuvj420p";
        if (sound) cmd += std::string(" -map 0:v -map 1:a -c:a ") + (mpeg1 ? "mp2" : "pcm_s16le");
        cmd += mpeg1 ? " -f mpeg" : " -f avi";
    } else if (kind != ClipAudioOnly) {
        cmd += std::string(" -f lavfi -i color=c=") + first + ":s=" + size + ":r=30:d=1";
        cmd += std::string(" -f lavfi -i color=c=") + second + ":s=" + size + ":r=30:d=1";
    }
    // This becomes input 2 behind the two colours, or input 0 when the clip is sound alone; the
    // -map below picks the number accordingly. Its two seconds match the two colours of one second
    // each.
    if (audio) cmd += " -f lavfi -i sine=frequency=440:sample_rate=22050:duration=2";
    bool numbered = kind == ClipNumbered || kind == ClipNumberedSound || kind == ClipNumberedMpeg1 ||
                    kind == ClipNumberedMpeg1Sound;
    // The kinds left out here have either no picture or a filter and codec already added in their
    // own branch. A new kind with its own branch must be added to this test too, or it gets a
    // second filter graph.
    if (kind != ClipAudioOnly && kind != ClipQuadrants && kind != ClipMjpegHalves && kind != ClipMpeg1Halves &&
        !numbered) {
        cmd += " -filter_complex '[0:v][1:v]concat=n=2:v=1:a=0[v]' -map '[v]'";
        cmd += raw ? " -c:v rawvideo -pix_fmt bgr24" : " -c:v mjpeg -q:v 2 -pix_fmt yuvj420p";
    }
    if (audio) cmd += std::string(" -map ") + (kind == ClipAudioOnly ? "0" : "2") + ":a -c:a pcm_s16le";
    // The halves and numbered kinds have named their container already; the quadrants get theirs
    // here.
    if (kind != ClipMjpegHalves && kind != ClipMpeg1Halves && !numbered) cmd += " -f avi";
    return RunFfmpeg(cmd, name);
}

bool MovieTest::MakeClipWith(const char *arguments, const char *name)
{
    return RunFfmpeg(std::string("/usr/bin/ffmpeg -nostdin -loglevel error -y ") + arguments, name);
}

bool MovieTest::RunFfmpeg(const std::string &cmd, const char *name)
{
    std::string out = Directory + "\\" + name;
    std::string unixOut = UnixPathOf(out);
    if (unixOut.empty()) return false;
    // ffmpeg writes beside the clip and the shell renames its output when ffmpeg has finished, so
    // the clip appears whole or not at all. Each command names its format, or the clip's
    // extension does (kept last).
    std::string part = unixOut + ".part" + unixOut.substr(unixOut.rfind('.'));
    // The name is part of the key, so the same command under two names counts as two clips. The
    // part file above repeats the extension, as in clip.avi.part.avi, because ffmpeg may choose
    // the container by it.
    std::string key = cmd + "\n" + name;
    // Forgotten before anything can fail: otherwise ClipLengthMs could answer for the earlier clip
    // of this name after a failed attempt.
    MadeBy.erase(name);
    // With the old file gone, the check for the file further down can only find a newly made one.
    DeleteFileA(out.c_str());
    auto kept = KeptClips.find(key);
    // When the copy fails, the clip is simply made again below.
    if (kept != KeptClips.end() && CopyFileA(kept->second.c_str(), out.c_str(), FALSE)) {
        MadeBy[name] = key;
        return true;
    }
    if (!RunUnix(cmd + " '" + part + "' && mv -f '" + part + "' '" + unixOut + "'")) return false;
    if (GetFileAttributesA(out.c_str()) == INVALID_FILE_ATTRIBUTES) {
        printf("ffmpeg ended with 0 and made no %s\n", out.c_str());
        return false;
    }
    MadeBy[name] = key;
    // The kept copy lies in a directory of its own, out of the way of the test's files.
    std::string keptDir = Directory + "\\made";
    CreateDirectoryA(keptDir.c_str(), NULL);
    // The count in front keeps clips of one name made by different commands apart, such as 0_a.avi
    // and 1_a.avi. If this copy fails the clip itself is still good, and the next request runs
    // ffmpeg again.
    std::string copy = keptDir + "\\" + std::to_string(KeptClips.size()) + "_" + name;
    if (CopyFileA(out.c_str(), copy.c_str(), FALSE)) KeptClips[key] = copy;
    return true;
}

// Goes from the name to the command that made the present file, and from there to the length.
// Remaking a clip with the same command therefore reuses the measurement, while a different
// command under the same name does not. A file that RunFfmpeg did not make is measured at every
// call.
int MovieTest::ClipLengthMs(const char *name)
{
    auto made = MadeBy.find(name);
    if (made != MadeBy.end()) {
        auto known = ClipLengths.find(made->second);
        if (known != ClipLengths.end()) return known->second;
    }
    int length = PlatformLengthMs(Directory + "\\" + name);
    // A clip that did not open is measured again next time.
    if (made != MadeBy.end() && length > 0) ClipLengths[made->second] = length;
    return length;
}

// Sharing for writing lets the log be read while another handle has it open for writing. A log
// that cannot be opened gives an empty string.
std::string MovieTest::LogText()
{
    std::string text;
    HANDLE f = CreateFileA((Directory + "\\Log.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return text;
    char buffer[4096];
    DWORD got;
    while (ReadFile(f, buffer, sizeof(buffer), &got, NULL) && got) text.append(buffer, got);
    CloseHandle(f);
    return text;
}

namespace {
// Pixel (x, y) of a texture graph, read from the tile that holds it.
uint32_t TexturePixel(GraphRecord *g, int x, int y)
{
    for (int i = 0; i < g->SurfaceDataCount; i++) {
        Surface3DRecord *t = FindSurface3DRecord(g->SurfaceData[i]);
        if (!t || x < t->X || y < t->Y || x >= t->X + t->Width || y >= t->Y + t->Height) continue;
        // A rectangle of one pixel, moved from the graph's coordinates to the tile's place in its
        // surface. With X = 256 and U = 0, x = 300 gives left 44 and right 45. Only this pixel is
        // locked, so it is read as (0, 0) of a 1 x 1 image.
        RECT r = {t->U + (x - t->X), t->V + (y - t->Y), t->U + (x - t->X) + 1, t->V + (y - t->Y) + 1};
        GraphImage view;
        memset(&view, 0, sizeof(view));
        const ImageColorFormat *format = NULL;
        if (LockImageSurface(t->ImageSurface, &view.Pitch, &view.Pixels, 0, &r, &format) < 0) return 0xFFFFFFFFu;
        view.ColorFormat = *format;
        view.Width = view.Height = 1;
        // The mask clears the top byte, so a pixel that was read can never equal the 0xFFFFFFFF
        // that means unreadable.
        uint32_t value = ReadGraphImagePixel(&view, 0, 0) & 0xFFFFFF;
        UnlockImageSurface(t->ImageSurface, &r);
        return value;
    }
    return 0xFFFFFFFFu;
}
}  // namespace

// The lock covers the two lookups only, not the caller's later use of the record.
MovieRecord *MovieOfGraph(int graph)
{
    ApiLockScope lock;
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    return g ? FindMovieRecord(g->Movie) : NULL;
}

// Tries the texture tiles first, then a memory image, then a DirectDraw surface. Only the texture
// path checks the coordinates; for the other two, (x, y) must lie within the graph.
uint32_t GraphPixel(int graph, int x, int y)
{
    ApiLockScope lock;
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    if (!g || g->SurfaceDataCount < 1) return 0xFFFFFFFFu;
    if (g->Flags.TextureFlag) return TexturePixel(g, x, y);
    Surface2DRecord *rec = FindSurface2D(g->SurfaceData[0]);
    ImageSurfaceRecord *s = rec ? FindImageSurface(rec->ImageSurface) : NULL;
    if (!s) return 0xFFFFFFFFu;
    // A graph may be a part of a larger surface, so its own coordinates are shifted by where it
    // begins: with ImageX = 100, x = 5 reads column 105.
    x += rec->ImageX;
    y += rec->ImageY;
    GraphImage view;
    memset(&view, 0, sizeof(view));
    if (s->MemImgFlag) {
        view.ColorFormat = *s->Image.ColorFormat;
        view.Width = s->Image.Width;
        view.Height = s->Image.Height;
        view.Pitch = s->Image.Pitch;
        view.Pixels = s->Image.Pixels;
        return ReadGraphImagePixel(&view, x, y) & 0xFFFFFF;
    }
    DDSURFACEDESC2 desc;
    memset(&desc, 0, sizeof(desc));
    // DirectDraw checks dwSize and refuses a description that does not have it set.
    desc.dwSize = sizeof(desc);
    // The whole surface is locked, so the shifted coordinates apply as they are. DDLOCK_WAIT
    // retries while the surface is busy instead of failing at once.
    if (!s->Surface || FAILED(s->Surface->Lock(NULL, &desc, DDLOCK_WAIT | DDLOCK_READONLY, NULL))) return 0xFFFFFFFFu;
    FillColorFormatFromPixelFormat(&desc.ddpfPixelFormat, &view.ColorFormat);
    view.Width = (int)desc.dwWidth;
    view.Height = (int)desc.dwHeight;
    view.Pitch = (int)desc.lPitch;
    view.Pixels = desc.lpSurface;
    uint32_t value = ReadGraphImagePixel(&view, x, y) & 0xFFFFFF;
    s->Surface->Unlock(NULL);
    return value;
}

uint32_t ImagePixel(const GraphImage *image, int x, int y) { return ReadGraphImagePixel(image, x, y) & 0xFFFFFF; }

// Undoes the colouring of the numbered clips: 0x703030 has the channels 112, 48 and 48, so the
// digits 3, 1 and 1 and frame 75. Black gives -1, being 16 below the lowest level. GraphPixel's
// 0xFFFFFFFF does not: each channel lies 15 above level 7, which gives 511, far past the 120
// frames of a clip.
int FrameOfColour(uint32_t rgb)
{
    int frame = 0;
    for (int digit = 0, scale = 1; digit < 3; digit++, scale *= 8) {
        int c = (int)((rgb >> (16 - 8 * digit)) & 0xFF);
        // The levels lie in the middle of bands 32 wide, so the division finds the band and the
        // next line rejects its outermost value: 127 still counts as 112, while 96 is off by 16.
        int level = (c - 16 + 16) / 32;
        if (level > 7 || c - (16 + 32 * level) > 15 || c - (16 + 32 * level) < -15) return -1;
        frame += level * scale;
    }
    return frame;
}

// The top byte is not compared, so GraphPixel's 0xFFFFFFFF counts as white here.
bool NearColour(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8) {
        int d = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

void DrawAndPresent(int graph)
{
    EraseDrawScreen();
    PutGraph(0, 0, graph, 0);
    PresentScreen();
    ProcessMessage();
}

// After a jump back, an old picture shows as a frame later than the movie's time. With the time at
// frame 4 and apart 2, a leftover frame 90 is refused and frame 5 accepted. A leftover picture
// earlier than the new time would pass, so this suits runs that begin before the picture left on
// the graph.
bool DrawUntilAPictureOfThisRun(int graph, int apart)
{
    return DrawUntil(graph, [&] {
        int picture = FrameOfColour(GraphPixel(graph, 5, 5));
        return picture >= 0 && picture <= GetGraphMovieFrame(graph) + apart;
    }, EventWaitMs);
}

::testing::AssertionResult ShowsTheFirstColour(int graph, int x, int y, uint32_t first, uint32_t next, DWORD since,
                                               int firstMs)
{
    // Stays -1 when the first colour was seen, which skips the check of the real time after the
    // loop.
    int nextAt = -1;
    DWORD nextAfter = 0;
    bool shown = DrawUntil(graph, [&] {
        uint32_t pixel = GraphPixel(graph, x, y);
        if (NearColour(pixel, first)) return true;
        if (!NearColour(pixel, next)) return false;
        // Before firstMs the next colour may still be the picture from before a seek.
        int at = GetGraphMovieTimeMs(graph);
        if (at < firstMs) return false;
        nextAt = at;
        nextAfter = timeGetTime() - since;
        return true;
    }, EventWaitMs);
    char text[160];
    if (!shown) {
        snprintf(text, sizeof(text), "the first colour did not come within %lu ms; the picture is %06x",
                 (unsigned long)EventWaitMs, (unsigned)GraphPixel(graph, x, y));
        return ::testing::AssertionFailure() << text;
    }
    // Allows 100 ms of slack: with firstMs 1000, the next colour fails when seen 850 ms after the
    // start and passes at 920 ms.
    if (nextAt >= 0 && nextAfter + 100 < (DWORD)firstMs) {
        snprintf(text, sizeof(text), "the next colour came first, at the movie's %d ms but %lu ms after the start",
                 nextAt, (unsigned long)nextAfter);
        return ::testing::AssertionFailure() << text;
    }
    return ::testing::AssertionSuccess();
}

const char *MissingMpeg1Plugin()
{
    static const char *const plugins[][2] = {
        {"libgstmpegpsdemux.so", "libgstmpegpsdemux (gstreamer1.0-plugins-bad)"},
        {"libgstmpeg2dec.so", "libgstmpeg2dec (gstreamer1.0-plugins-ugly)"},
    };
    // Wine maps the host's root to Z:, and the size of a pointer tells which architecture's
    // plugins this program needs.
    const char *dir = sizeof(void *) == 8 ? "Z:\\usr\\lib\\x86_64-linux-gnu\\gstreamer-1.0\\"
                                          : "Z:\\usr\\lib\\i386-linux-gnu\\gstreamer-1.0\\";
    for (const auto &p : plugins)
        if (GetFileAttributesA((std::string(dir) + p[0]).c_str()) == INVALID_FILE_ATTRIBUTES) return p[1];
    return NULL;
}

namespace {
// The stream's end in 100 ns as PlatformEndMs reads it; -1 when the clip does not open.
LONGLONG PlatformStop(const std::string &path)
{
    IGraphBuilder *graph = NULL;
    IAMMultiMediaStream *stream = NULL;
    IMediaSeeking *seeking = NULL;
    LONGLONG end = -1;
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    LONGLONG stop = 0;
    // The chain stops at the first failure and leaves end at -1; the pointers start as null, so
    // only what was obtained is released. COM must already be initialised on the calling thread.
    // The graph is created here and handed to the stream so that it can be asked for
    // IMediaSeeking.
    if (SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, (void **)&graph)) &&
        SUCCEEDED(CoCreateInstance(CLSID_AMMultiMediaStream, NULL, CLSCTX_INPROC_SERVER, IID_IAMMultiMediaStream,
                                   (void **)&stream)) &&
        SUCCEEDED(stream->Initialize(STREAMTYPE_READ, AMMSF_NOGRAPHTHREAD, graph)) &&
        SUCCEEDED(stream->AddMediaStream(NULL, &MSPID_PrimaryVideo, 0, NULL)) && SUCCEEDED(stream->OpenFile(wide, 0)) &&
        SUCCEEDED(graph->QueryInterface(IID_IMediaSeeking, (void **)&seeking)) &&
        SUCCEEDED(seeking->GetStopPosition(&stop)))
        end = stop;
    if (seeking) seeking->Release();
    if (stream) stream->Release();
    if (graph) graph->Release();
    return end;
}
}  // namespace

// 10000 units of 100 ns make a millisecond, so 15000000 becomes 1500; a remainder is dropped.
int PlatformEndMs(const std::string &path)
{
    LONGLONG stop = PlatformStop(path);
    return stop < 0 ? -1 : (int)(stop / 10000);
}

int PlatformLengthMs(const std::string &path)
{
    int64_t length = PlatformLength(path);
    return length < 0 ? -1 : (int)(length / 10000);
}

// Opens the clip twice: PlatformStop gives the end, then a second stream runs until its first
// picture arrives to learn that picture's start time. An end of 15400000 with a first picture at
// 400000 gives 15000000.
int64_t PlatformLength(const std::string &path)
{
    LONGLONG end = PlatformStop(path);
    if (end < 0) return -1;
    IAMMultiMediaStream *stream = NULL;
    IMediaStream *video = NULL;
    IDirectDrawMediaStream *dd = NULL;
    IDirectDrawStreamSample *sample = NULL;
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    STREAM_TIME first = -1, stop = 0, now = 0;
    if (SUCCEEDED(CoCreateInstance(CLSID_AMMultiMediaStream, NULL, CLSCTX_INPROC_SERVER, IID_IAMMultiMediaStream,
                                   (void **)&stream)) &&
        SUCCEEDED(stream->Initialize(STREAMTYPE_READ, 0, NULL)) &&
        SUCCEEDED(stream->AddMediaStream(NULL, &MSPID_PrimaryVideo, 0, NULL)) && SUCCEEDED(stream->OpenFile(wide, 0)) &&
        SUCCEEDED(stream->GetMediaStream(MSPID_PrimaryVideo, &video)) &&
        SUCCEEDED(video->QueryInterface(IID_IDirectDrawMediaStream, (void **)&dd)) &&
        SUCCEEDED(dd->CreateSample(NULL, NULL, 0, &sample)) && SUCCEEDED(stream->SetState(STREAMSTATE_RUN)) &&
        sample->Update(0, NULL, NULL, 0) == S_OK)
        sample->GetSampleTimes(&first, &stop, &now);
    // Done whether or not the chain got as far as running, so that the stream is stopped before
    // its parts are released.
    if (stream) stream->SetState(STREAMSTATE_STOP);
    if (sample) sample->Release();
    if (dd) dd->Release();
    if (video) video->Release();
    if (stream) stream->Release();
    return first < 0 ? -1 : end - first;
}

namespace {
DWORD WINAPI HaltGraphThread(void *graph)
{
    return (DWORD)HaltGraphMovie((int)(INT_PTR)graph);
}

DWORD WINAPI ReleaseGraphThread(void *graph)
{
    return (DWORD)ReleaseGraph((int)(INT_PTR)graph, 0);
}

// A thread's exit code has 32 bits and cannot carry a 64-bit pointer, so this returns only whether
// there was an image.
DWORD WINAPI GrabImageThread(void *graph)
{
    return (DWORD)(GetGraphMovieImage((int)(INT_PTR)graph) != NULL);
}

// Runs call (graph) on a thread of its own under the hang limit. A movie call that never returns
// leaves DirectShow's threads stuck inside the movie, so the test program ends there, failed.
DWORD CallWithinLimit(LPTHREAD_START_ROUTINE call, int graph, const char *what)
{
    HANDLE thread = CreateThread(NULL, 0, call, (void *)(INT_PTR)graph, 0, NULL);
    if (!thread) return (DWORD)-2;
    if (WaitForSingleObject(thread, EventWaitMs) != WAIT_OBJECT_0) {
        fprintf(stderr, "%s(%d) did not return within %lu ms\n", what, graph, (unsigned long)EventWaitMs);
        // TerminateProcess does not flush the C library's streams, so the message is pushed out
        // first. An ordinary exit would run clean-up code that could itself wait on the stuck
        // threads.
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    DWORD result = 0;
    GetExitCodeThread(thread, &result);
    CloseHandle(thread);
    return result;
}

}  // namespace

// A negative result survives the trip through the exit code: -1 travels as 0xFFFFFFFF and is cast
// back to -1.
int HaltWithinLimit(int graph) { return (int)CallWithinLimit(HaltGraphThread, graph, "HaltGraphMovie"); }

int ReleaseWithinLimit(int graph) { return (int)CallWithinLimit(ReleaseGraphThread, graph, "ReleaseGraph"); }

// Takes the image's address from the movie record after the call has ended, since the thread
// reports only that there was one.
GraphImage *GrabWithinLimit(int graph)
{
    return CallWithinLimit(GrabImageThread, graph, "GetGraphMovieImage") ? &MovieOfGraph(graph)->frameImage : NULL;
}

// The fields after the name are Direct3D and TextureGraphs; texture graphs appear only together
// with Direct3D.
const ScreenModel ScreenModels[3] = {
    {"memory-image screens", 0, 0}, {"DirectDraw surfaces", 1, 0}, {"Direct3D textures", 1, 1}};
