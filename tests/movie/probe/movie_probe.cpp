// A bare DirectShow program (no engine code) that makes the DirectShow calls the movie reader
// makes, in the same order, and prints what the platform delivers: the stream's end, the frame
// time, and for every sample the time the sample carries, the picture it holds (clips whose
// frames carry their number in their colour, see movie_probe.sh), the stream clock and the
// graph's position. Used to measure what Wine's splitters and decoders give; not a test.
//
//   movie_probe FILE paused MS...      seek (paused) to each time and take one frame
//   movie_probe FILE forward MS...     seek a second early and take frames up to each time
//   movie_probe FILE unclocked MS...   the same with the graph's clock taken away meanwhile
//   movie_probe FILE play SLEEP_MS     play from 0, one Update a loop and SLEEP_MS between
//   movie_probe FILE catchup HOLD_MS   play from 0; after each hold, take the frames that are due
//                                      by the stream clock (sample time less the first sample's)
//   movie_probe FILE runfrom MS N      seek (stopped) to MS, run, and take N frames
//   movie_probe FILE resume MS         play from 0 for MS, pause the graph for half a second, run
//                                      the stream and the graph again and take ten frames
#include <windows.h>
#include <ddraw.h>
#include <mmstream.h>
#include <amstream.h>
#include <ddstream.h>
#include <strmif.h>
#include <control.h>
#include <uuids.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {
IAMMultiMediaStream *Stream;
IGraphBuilder *Graph;
IMediaControl *Control;
IMediaSeeking *Seeking;
IDirectDrawMediaStream *DdStream;
IDirectDrawStreamSample *Sample;
IDirectDrawSurface *Surface;
HANDLE Event;
LONGLONG StopPosition;
STREAM_TIME FrameTime;
DWORD RunStart;

int Fail(const char *what, HRESULT hr)
{
    printf("FAIL %s hr=0x%08lx\n", what, (unsigned long)hr);
    return 1;
}

// The frame number a probe clip's picture carries in its colour (see movie_probe.sh); -1 when
// the surface cannot be read.
int PictureFrame()
{
    DDSURFACEDESC d;
    memset(&d, 0, sizeof(d));
    d.dwSize = sizeof(d);
    if (FAILED(Surface->Lock(NULL, &d, DDLOCK_WAIT | DDLOCK_READONLY, NULL))) return -1;
    int bytes = d.ddpfPixelFormat.dwRGBBitCount / 8;
    const unsigned char *p = (const unsigned char *)d.lpSurface + (d.dwHeight / 2) * d.lPitch + (d.dwWidth / 2) * bytes;
    DWORD v = 0;
    memcpy(&v, p, bytes);
    Surface->Unlock(NULL);
    auto channel = [&](DWORD mask) {
        int shift = 0;
        while (mask && !(mask & 1)) { mask >>= 1; shift++; }
        return mask ? (int)(((v >> shift) & mask) * 255 / mask) : 0;
    };
    int r = channel(d.ddpfPixelFormat.dwRBitMask), g = channel(d.ddpfPixelFormat.dwGBitMask),
        b = channel(d.ddpfPixelFormat.dwBBitMask);
    // Each channel is 16 + 32 * digit (base 8): red the lowest digit.
    auto digit = [](int c) { int q = (c - 16 + 16) / 32; return q < 0 ? 0 : q > 7 ? 7 : q; };
    return digit(r) + 8 * digit(g) + 64 * digit(b);
}

// One frame by the engine's asynchronous update; prints a line; the Update result.
HRESULT TakeFrame(const char *label, DWORD timeoutMs)
{
    ResetEvent(Event);
    DWORD before = GetTickCount();
    HRESULT hr = Sample->Update(SSUPDATE_ASYNC, Event, NULL, 0);
    if (hr == MS_S_PENDING) {
        if (WaitForSingleObject(Event, timeoutMs) != WAIT_OBJECT_0) {
            Sample->CompletionStatus(COMPSTAT_WAIT | COMPSTAT_ABORT, 2000);
            printf("%s timeout\n", label);
            return E_FAIL;
        }
        hr = Sample->CompletionStatus(0, 0);
    }
    DWORD took = GetTickCount() - before;
    STREAM_TIME start = 0, end = 0, current = 0, clock = 0;
    Sample->GetSampleTimes(&start, &end, &current);
    Stream->GetTime(&clock);
    LONGLONG position = 0;
    Seeking->GetCurrentPosition(&position);
    int frame = hr == S_OK ? PictureFrame() : -1;
    double fms = FrameTime ? (double)FrameTime / 10000.0 : 0;
    printf("%s hr=0x%08lx sample=%.1f..%.1f ms (frame %.2f) picture=%d (%.1f ms) clock=%.1f position=%.1f "
           "wall=%lu took=%lu\n",
           label, (unsigned long)hr, start / 1e4, end / 1e4, fms ? start / 1e4 / fms : 0, frame, frame * fms,
           clock / 1e4, position / 1e4, (unsigned long)(GetTickCount() - RunStart), (unsigned long)took);
    fflush(stdout);
    return hr;
}

void SeekTo(LONGLONG t)
{
    Stream->SetState(STREAMSTATE_STOP);
    Control->Stop();
    Stream->Seek(t);
}

void Run()
{
    Stream->SetState(STREAMSTATE_RUN);
    Control->Run();
    RunStart = GetTickCount();
}

// Prints the stream's clock and the graph's position count times, stepMs apart.
void PrintClockAndPosition(const char *when, int count, int stepMs)
{
    for (int n = 0; n < count; n++) {
        STREAM_TIME clock = 0;
        LONGLONG position = 0;
        Stream->GetTime(&clock);
        Seeking->GetCurrentPosition(&position);
        printf("%s +%d ms: clock=%.1f position=%.1f\n", when, n * stepMs, clock / 1e4, position / 1e4);
        Sleep(stepMs);
    }
}
}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) return 2;
    CoInitialize(NULL);
    IDirectDraw7 *dd7 = NULL;
    HRESULT hr = DirectDrawCreateEx(NULL, (void **)&dd7, IID_IDirectDraw7, NULL);
    if (FAILED(hr)) return Fail("DirectDrawCreateEx", hr);
    dd7->SetCooperativeLevel(NULL, DDSCL_NORMAL);
    IDirectDraw4 *dd4 = NULL;
    dd7->QueryInterface(IID_IDirectDraw4, (void **)&dd4);
    if (FAILED(hr = CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                     IID_IGraphBuilder, (void **)&Graph)))
        return Fail("FilterGraph", hr);
    if (FAILED(hr = CoCreateInstance(CLSID_AMMultiMediaStream, NULL, CLSCTX_INPROC_SERVER, IID_IAMMultiMediaStream,
                                     (void **)&Stream)))
        return Fail("AMMultiMediaStream", hr);
    if (FAILED(hr = Stream->Initialize(STREAMTYPE_READ, AMMSF_NOGRAPHTHREAD, Graph))) return Fail("Initialize", hr);
    Graph->QueryInterface(IID_IMediaControl, (void **)&Control);
    if (FAILED(hr = Stream->AddMediaStream(dd4, &MSPID_PrimaryVideo, 0, NULL))) return Fail("AddVideo", hr);
    if (FAILED(hr = Stream->AddMediaStream(NULL, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER, NULL)))
        return Fail("AddAudio", hr);
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, argv[1], -1, wide, MAX_PATH);
    if (FAILED(hr = Stream->OpenFile(wide, 0))) return Fail("OpenFile", hr);
    Graph->QueryInterface(IID_IMediaSeeking, (void **)&Seeking);
    Seeking->GetStopPosition(&StopPosition);
    LONGLONG duration = 0;
    Seeking->GetDuration(&duration);
    IMediaStream *video = NULL;
    Stream->GetMediaStream(MSPID_PrimaryVideo, &video);
    video->QueryInterface(IID_IDirectDrawMediaStream, (void **)&DdStream);
    DDSURFACEDESC want;
    memset(&want, 0, sizeof(want));
    want.dwSize = sizeof(want);
    if (FAILED(hr = DdStream->GetFormat(NULL, NULL, &want, NULL))) return Fail("GetFormat", hr);
    if (FAILED(hr = DdStream->CreateSample(NULL, NULL, 0, &Sample))) return Fail("CreateSample", hr);
    RECT rect;
    Sample->GetSurface(&Surface, &rect);
    DdStream->GetTimePerFrame(&FrameTime);
    Event = CreateEventA(NULL, TRUE, FALSE, NULL);
    printf("open %s: %ldx%ld %lu bits, stop=%.1f ms duration=%.1f ms frame time=%lld\n", argv[1],
           (long)want.dwWidth, (long)want.dwHeight, (unsigned long)want.ddpfPixelFormat.dwRGBBitCount,
           StopPosition / 1e4, duration / 1e4, (long long)FrameTime);
    fflush(stdout);

    const char *mode = argv[2];
    char label[64];
    if (!strcmp(mode, "paused") || !strcmp(mode, "forward") || !strcmp(mode, "unclocked")) {
        IMediaFilter *filter = NULL;
        IReferenceClock *clock = NULL;
        if (!strcmp(mode, "unclocked")) {
            Graph->QueryInterface(IID_IMediaFilter, (void **)&filter);
            filter->GetSyncSource(&clock);
            hr = filter->SetSyncSource(NULL);
            printf("clock %p taken away: hr=0x%08lx\n", (void *)clock, (unsigned long)hr);
        }
        for (int i = 3; i < argc; i++) {
            LONGLONG target = (LONGLONG)atoi(argv[i]) * 10000;
            int forward = strcmp(mode, "paused") != 0;
            LONGLONG from = forward ? (target > 10000000 ? target - 10000000 : 0) : target;
            SeekTo(from);
            Run();
            for (int n = 0; n < 200; n++) {
                snprintf(label, sizeof(label), "%s %d ms #%d", mode, atoi(argv[i]), n);
                if (TakeFrame(label, 5000) != S_OK) break;
                STREAM_TIME s, e, c;
                Sample->GetSampleTimes(&s, &e, &c);
                if (!forward || e > target) break;
            }
            Control->Pause();
        }
        if (filter) {
            SeekTo(0);
            hr = filter->SetSyncSource(clock);
            printf("clock given back: hr=0x%08lx\n", (unsigned long)hr);
            Run();
            TakeFrame("after", 5000);
            if (clock) clock->Release();
            filter->Release();
        }
    } else if (!strcmp(mode, "catchup")) {
        int holdMs = argc > 3 ? atoi(argv[3]) : 200;
        SeekTo(0);
        Run();
        if (TakeFrame("first", 5000) != S_OK) return 1;
        STREAM_TIME first, e, c;
        Sample->GetSampleTimes(&first, &e, &c);
        for (int round = 0; round < 40; round++) {
            Sleep(holdMs);
            STREAM_TIME clock = 0;
            Stream->GetTime(&clock);
            LONGLONG position = 0;
            Seeking->GetCurrentPosition(&position);
            printf("round %d: clock=%.1f position=%.1f\n", round, clock / 1e4, position / 1e4);
            HRESULT hr = S_OK;
            for (int n = 0; n < 100; n++) {
                STREAM_TIME s;
                Sample->GetSampleTimes(&s, &e, &c);
                Stream->GetTime(&clock);
                if (e - first > clock) break;
                snprintf(label, sizeof(label), "  due #%d", n);
                if ((hr = TakeFrame(label, 5000)) != S_OK) break;
            }
            if (hr != S_OK) break;
        }
    } else if (!strcmp(mode, "resume")) {
        DWORD playMs = argc > 3 ? (DWORD)atoi(argv[3]) : 1000;
        SeekTo(0);
        Run();
        for (int n = 0; GetTickCount() - RunStart < playMs && n < 1000; n++) {
            snprintf(label, sizeof(label), "play #%d", n);
            if (TakeFrame(label, 5000) != S_OK) break;
        }
        Control->Pause();
        PrintClockAndPosition("paused", 3, 250);
        Stream->SetState(STREAMSTATE_RUN);
        Control->Run();
        for (int n = 0; n < 10; n++) {
            snprintf(label, sizeof(label), "resumed #%d", n);
            if (TakeFrame(label, 5000) != S_OK) break;
        }
    } else if (!strcmp(mode, "runfrom")) {
        LONGLONG from = (LONGLONG)atoi(argv[3]) * 10000;
        int count = argc > 4 ? atoi(argv[4]) : 10;
        SeekTo(from);
        Run();
        for (int n = 0; n < count; n++) {
            snprintf(label, sizeof(label), "from %s #%d", argv[3], n);
            if (TakeFrame(label, 5000) != S_OK) break;
        }
    } else if (!strcmp(mode, "play")) {
        int sleepMs = argc > 3 ? atoi(argv[3]) : 0;
        SeekTo(0);
        Run();
        for (int n = 0; n < 2000; n++) {
            snprintf(label, sizeof(label), "play #%d", n);
            if (TakeFrame(label, 5000) != S_OK) break;
            if (sleepMs) Sleep(sleepMs);
        }
        PrintClockAndPosition("after end", 4, 100);
    }
    Stream->SetState(STREAMSTATE_STOP);
    Control->Stop();
    Surface->Release();
    Sample->Release();
    DdStream->Release();
    video->Release();
    Seeking->Release();
    Control->Release();
    Stream->Release();
    Graph->Release();
    dd4->Release();
    dd7->Release();
    CoUninitialize();
    return 0;
}
