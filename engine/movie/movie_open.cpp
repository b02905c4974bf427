// Opening and closing movies: the handle table, the DirectShow objects of a record, the
// temporary copy of a movie only the engine's file layer can read, and the close of a graph's
// movie.
#include "movie/movie_record.h"

#include <stdio.h>
#include <string.h>

#include "core/log.h"
#include "core/memory.h"
#include "ddraw/ddraw_startup.h"
#include "ddraw/display_state.h"
#include "ddraw/ddraw_device.h"
#include "ddraw/screen_surfaces.h"
#include "file/file_access.h"
#include "file/plain_file.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "movie/graph_movies.h"

namespace {
void *MovieSlots[MOVIE_TABLE_SIZE];
unsigned short MovieSerials[MOVIE_TABLE_SIZE];

const int CopyChunkBytes = 1 << 20;
const DWORD AbortWaitMs = 2000;
// The longest the first picture is waited for at an open; DirectShow gives one in about 0.2 s.
const DWORD FirstPictureWaitMs = 10000;
// The longest a state change, stop or seek of a stream or its graph is waited for: a hang guard
// far above the tenths of a second they take on a busy machine.
const DWORD StreamCallGuardMs = 15000;
HANDLE CallGateForTest = NULL;
int CallsAtGateForTest = 0;
int CallsBeforeGateForTest = 0;
DWORD CallGuardForTestMs = 0;

enum MovieCallKind { MovieCallStreamState, MovieCallStreamSeek, MovieCallGraphState };

// One call into DirectShow, made on the call thread below. The caller and the thread each hold a
// reference; the last to let go frees it, so a call that never returns keeps what it uses.
struct MovieCall {
    LONG references;
    int kind;
    int64_t argument;
    HANDLE gate;
    IAMMultiMediaStream *stream;
    IMediaControl *control;
    HRESULT result;
};

void DropMovieCall(MovieCall *call)
{
    if (InterlockedDecrement(&call->references) != 0) return;
    if (call->stream) call->stream->Release();
    if (call->control) call->control->Release();
    HeapFree(GetProcessHeap(), 0, call);
}

void RunMovieCall(MovieCall *call)
{
    if (call->gate) WaitForSingleObject(call->gate, INFINITE);
    if (call->kind == MovieCallStreamState) {
        call->result = call->stream->SetState((STREAM_STATE)call->argument);
    } else if (call->kind == MovieCallStreamSeek) {
        call->result = call->stream->Seek((STREAM_TIME)call->argument);
    } else if (call->argument == 0) {
        call->result = call->control->Stop();
    } else if (call->argument == 1) {
        call->result = call->control->Pause();
    } else {
        call->result = call->control->Run();
    }
}

// The thread the calls are made on, one at a time: a movie's seek makes several, and a thread of
// their own each cost more than the calls. The caller and the thread each hold a reference. A
// call that does not come back within the guard leaves its thread to itself: the thread is let
// go (told to end once the call returns) and the next call starts a new one.
struct MovieCallThread {
    LONG references;
    HANDLE thread;
    HANDLE wake;   // auto-reset: a call is waiting, or the thread is told to end
    HANDLE done;   // auto-reset: the call came back
    MovieCall *call;
    volatile LONG ending;
};

MovieCallThread *CallThread = NULL;

void DropCallThread(MovieCallThread *t)
{
    if (InterlockedDecrement(&t->references) != 0) return;
    if (t->thread) CloseHandle(t->thread);
    if (t->wake) CloseHandle(t->wake);
    if (t->done) CloseHandle(t->done);
    HeapFree(GetProcessHeap(), 0, t);
}

DWORD WINAPI MovieCallThreadMain(void *parameter)
{
    MovieCallThread *t = (MovieCallThread *)parameter;
    for (;;) {
        WaitForSingleObject(t->wake, INFINITE);
        MovieCall *call = (MovieCall *)InterlockedExchangePointer((void **)&t->call, NULL);
        if (call) {
            // The stream's objects are free-threaded; the thread joins the process's multithreaded
            // apartment to call them, for the call only: between calls the process has no such
            // apartment of the engine's making, which a program's threads that never started COM
            // would otherwise join unasked.
            HRESULT apartment = CoInitializeEx(NULL, COINIT_MULTITHREADED);
            RunMovieCall(call);
            DropMovieCall(call);
            if (SUCCEEDED(apartment)) CoUninitialize();
            SetEvent(t->done);
        }
        if (t->ending) break;
    }
    DropCallThread(t);
    return 0;
}

MovieCallThread *StartCallThread()
{
    MovieCallThread *t = (MovieCallThread *)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(MovieCallThread));
    if (!t) return NULL;
    t->references = 2;
    t->wake = CreateEventA(NULL, FALSE, FALSE, NULL);
    t->done = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (t->wake && t->done) t->thread = CreateThread(NULL, 0, MovieCallThreadMain, t, 0, NULL);
    if (!t->thread) {
        t->references = 1;
        DropCallThread(t);
        return NULL;
    }
    return t;
}

// Lets the call thread go: it ends once it is back from a call it is in, or at once.
void LetCallThreadGo(MovieCallThread *t)
{
    InterlockedExchange(&t->ending, 1);
    SetEvent(t->wake);
    DropCallThread(t);
}

// Makes a call within the hang guard. A call that does not come back marks the movie stuck and
// stopped; the call's thread is left to itself.
HRESULT GuardMovieCall(MovieRecord *m, int kind, int64_t argument)
{
    if (m->stuck || !m->multiMediaStream || !m->mediaControl) return E_ABORT;
    MovieCall *call = (MovieCall *)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(MovieCall));
    if (!call) return E_OUTOFMEMORY;
    call->references = 2;
    call->kind = kind;
    call->argument = argument;
    call->stream = m->multiMediaStream;
    call->stream->AddRef();
    call->control = m->mediaControl;
    call->control->AddRef();
    call->result = E_FAIL;
    if (CallsBeforeGateForTest > 0) {
        CallsBeforeGateForTest--;
    } else if (CallsAtGateForTest > 0) {
        call->gate = CallGateForTest;
        CallsAtGateForTest--;
    }
    if (!CallThread) CallThread = StartCallThread();
    MovieCallThread *t = CallThread;
    if (!t) {
        // Without a thread the call is made here, unguarded.
        RunMovieCall(call);
        HRESULT hr = call->result;
        DropMovieCall(call);
        DropMovieCall(call);
        return hr;
    }
    InterlockedExchangePointer((void **)&t->call, call);
    SetEvent(t->wake);
    // A call held at a test's gate is given the test's guard; every other call the usual one.
    DWORD waited = WaitForSingleObject(t->done, call->gate && CallGuardForTestMs ? CallGuardForTestMs : StreamCallGuardMs);
    if (waited != WAIT_OBJECT_0) {
        CallThread = NULL;
        // A call the thread has not taken yet is taken back (the thread drops only what it took).
        if (InterlockedCompareExchangePointer((void **)&t->call, NULL, call) == call) DropMovieCall(call);
        LetCallThreadGo(t);
        DropMovieCall(call);
        m->stuck = 1;
        m->playing = 0;
        m->updatePending = 0;
        m->sampleHeld = 0;
        WriteLogFormat("ムービーのストリームが応答しません(%s)", m->fileName);
        return E_ABORT;
    }
    HRESULT hr = call->result;
    DropMovieCall(call);
    return hr;
}

template <typename T> void ReleaseField(T *&p)
{
    if (p) p->Release();
    p = NULL;
}

// The file name as OpenFile wants it; 0 when it does not convert.
int OpenStreamFile(IAMMultiMediaStream *stream, const char *name)
{
    WCHAR wide[MOVIE_FILE_NAME_SIZE];
    if (!MultiByteToWideChar(CP_ACP, 0, name, -1, wide, MOVIE_FILE_NAME_SIZE)) return 0;
    return SUCCEEDED(stream->OpenFile(wide, 0));
}

// Copies the movie through the file layer into a new temporary file whose path replaces
// m->fileName. A short read or write fails the copy: a truncated movie would play garbage.
// 0, or -1 with no temporary file left behind.
int CopyToTempFile(MovieRecord *m)
{
    if (m->tempFile == 1) return -1;
    FileAccessHandle src = FileAccessOpenUnlocked(m->fileName, 0, 1);
    if (!src) return -1;
    FileAccessSeekUnlocked(src, 0, SEEK_END);
    int size = FileAccessTellUnlocked(src);
    FileAccessSeekUnlocked(src, 0, SEEK_SET);
    void *buffer = TrackedAllocUnlocked(CopyChunkBytes, __FILE__, __LINE__);
    if (!buffer) {
        FileAccessCloseUnlocked(src);
        return -1;
    }
    char tempName[MOVIE_FILE_NAME_SIZE];
    HANDLE out = CreateUniqueTempFile(tempName);
    if (!out) {
        FileAccessCloseUnlocked(src);
        TrackedFreeUnlocked(buffer);
        return -1;
    }
    int ok = size >= 0;
    for (int copied = 0; ok && copied < size;) {
        int part = size - copied < CopyChunkBytes ? size - copied : CopyChunkBytes;
        DWORD written = 0;
        // Plain files count whole elements read, archive members bytes: the position tells both.
        ok = FileAccessReadUnlocked(buffer, part, 1, src) != 0 && FileAccessTellUnlocked(src) == copied + part &&
             WriteFile(out, buffer, (DWORD)part, &written, NULL) && written == (DWORD)part;
        copied += part;
    }
    FileAccessCloseUnlocked(src);
    CloseHandle(out);
    TrackedFreeUnlocked(buffer);
    if (!ok) {
        DeleteFileA(tempName);
        return -1;
    }
    memcpy(m->fileName, tempName, sizeof(tempName));
    m->tempFile = 1;
    return 0;
}

// The mode actually used for a request.
int AdjustFrameMode(int mode)
{
    if (mode == MovieFrameOverlay && !GetOverlayPixelFormatUnlocked()) mode = MovieFrameRgb24;
    if (mode == MovieFrameRgb24 && GetScreenColorBitsUnlocked() == 32) mode = MovieFrameScreenFormat;
    return mode;
}

void FillSampleSurfaceDesc(DDSURFACEDESC *desc, int width, int height, int mode)
{
    memset(desc, 0, sizeof(*desc));
    desc->dwSize = sizeof(*desc);
    desc->dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc->dwWidth = width;
    desc->dwHeight = height;
    DDPIXELFORMAT &pf = desc->ddpfPixelFormat;
    if (mode == MovieFrameOverlay) {
        desc->ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
        pf = *GetOverlayPixelFormatUnlocked();
        return;
    }
    desc->ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    if (mode == MovieFrameRgb24) {
        MakeDDPixelFormat(&pf, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    } else if (GetMemImgScreenModeUnlocked() && DisplayState.DisplayColorBits != 8) {
        int bits = DisplayState.ScreenModeSettings.ColorBits;
        pf = *StandardDDPixelFormat(bits == 16 || bits == 0 ? 0 : 1, 0, 0);
    } else {
        pf = *GetScreenPixelFormatUnlocked();
    }
}

// Reads the frame format of a sample surface into the record's frame image.
int ReadSurfaceFormat(IUnknown *surface, REFIID iid, void **out, MovieRecord *m)
{
    if (FAILED(surface->QueryInterface(iid, out))) return -1;
    DDSURFACEDESC2 desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    HRESULT hr = iid == IID_IDirectDrawSurface7 ? ((IDirectDrawSurface7 *)*out)->GetSurfaceDesc(&desc)
                                                : ((IDirectDrawSurface4 *)*out)->GetSurfaceDesc(&desc);
    if (SUCCEEDED(hr)) FillColorFormatFromPixelFormat(&desc.ddpfPixelFormat, &m->frameImage.ColorFormat);
    return 0;
}

// The steps of OpenMovieStreams from the video stream on; the log line of a failure, or none.
const char *BuildVideoSample(MovieRecord *m, IDirectDraw7 *directDraw, int mode, int *width, int *height)
{
    if (FAILED(m->multiMediaStream->GetMediaStream(MSPID_PrimaryVideo, &m->videoStream)))
        return "プライマリビデオストリームインターフェイスを取得できませんでした！";
    if (FAILED(m->videoStream->QueryInterface(IID_IAMMediaStream, (void **)&m->amMediaStream)))
        return "AMMediaStreamインターフェイスの取得に失敗しました";
    if (FAILED(m->videoStream->QueryInterface(IID_IDirectDrawMediaStream, (void **)&m->ddStream)))
        return "DirectDrawメディアストリームインターフェイスを取得できませんでした！";
    // A file whose video cannot be decoded (audio only) leaves the description untouched: it is
    // cleared first so that such a file is refused rather than read from stack garbage.
    DDSURFACEDESC wanted;
    memset(&wanted, 0, sizeof(wanted));
    wanted.dwSize = sizeof(wanted);
    DWORD flags = 0;
    if (FAILED(m->ddStream->GetFormat(NULL, NULL, &wanted, &flags)) || wanted.dwWidth == 0 || wanted.dwHeight == 0)
        return "動画ファイルではない可能性があります！";

    DDSURFACEDESC desc;
    FillSampleSurfaceDesc(&desc, (int)wanted.dwWidth, (int)wanted.dwHeight, mode);
    IDirectDraw *dd1 = NULL;
    IDirectDrawSurface *surface = NULL;
    HRESULT hr = directDraw->QueryInterface(IID_IDirectDraw, (void **)&dd1);
    if (SUCCEEDED(hr)) {
        hr = dd1->CreateSurface(&desc, &surface, NULL);
        dd1->Release();
    }
    if (FAILED(hr) || !surface) return "DirectDrawSurface オブジェクトの作成に失敗しました";
    m->frameMode = mode;
    if (FAILED(m->ddStream->CreateSample(surface, NULL, DDSFF_PROGRESSIVERENDER, &m->sample))) {
        m->frameMode = MovieFrameScreenFormat;
        m->sample = NULL;
        if (FAILED(m->ddStream->CreateSample(NULL, NULL, 0, &m->sample))) {
            surface->Release();
            return "ストリームサンプルを作成できませんでした！";
        }
    }
    surface->Release();
    if (FAILED(m->sample->GetSurface(&m->sampleSurface, &m->sampleRect)))
        return "ストリームサンプルからIDirectDrawSurfaceインターフェイスを取得できませんでした！";
    m->width = m->sampleRect.right - m->sampleRect.left;
    m->height = m->sampleRect.bottom - m->sampleRect.top;
    if (width) *width = m->sideBySideAlpha ? m->width / 2 : m->width;
    if (height) *height = m->height;

    if (m->frameMode == MovieFrameOverlay) {
        if (ReadSurfaceFormat(m->sampleSurface, IID_IDirectDrawSurface7, (void **)&m->overlaySurface, m) < 0)
            return "IDirectDrawSurface7インターフェイスを取得できませんでした！";
        return NULL;
    }
    if (ReadSurfaceFormat(m->sampleSurface, IID_IDirectDrawSurface4, (void **)&m->frameSurface, m) < 0)
        return "IDirectDrawSurface4インターフェイスを取得できませんでした！";
    GraphImage &img = m->frameImage;
    img.Width = m->width;
    img.Height = m->height;
    img.Pitch = (img.ColorFormat.PixelByte * m->width + 3) / 4 * 4;
    // Without the buffer every refresh would copy into nothing: the open fails instead.
    img.Pixels = TrackedCallocUnlocked((size_t)img.Pitch * img.Height, __FILE__, __LINE__);
    if (!img.Pixels) return "ムービーのフレーム用メモリの確保に失敗しました";
    return NULL;
}

// The stream time of the movie's first picture: one frame taken from the start, the stream then
// stopped and put back at its start. 0 when no frame comes in time or it carries no time.
int64_t FirstPictureTime(MovieRecord *m)
{
    int64_t first = 0;
    // Without the clock the picture comes at once, wherever its time lies.
    SetMovieClock(m, 0);
    ResetEvent(m->updateEvent);
    HRESULT hr = FAILED(SetMovieStreamState(m, STREAMSTATE_RUN)) ? E_ABORT
                                                                   : m->sample->Update(SSUPDATE_ASYNC, m->updateEvent, NULL, 0);
    if (hr == MS_S_PENDING) {
        if (WaitForSingleObject(m->updateEvent, FirstPictureWaitMs) == WAIT_OBJECT_0) {
            hr = m->sample->CompletionStatus(0, 0);
        } else {
            m->sample->CompletionStatus(COMPSTAT_WAIT | COMPSTAT_ABORT, AbortWaitMs);
            hr = E_FAIL;
        }
    }
    STREAM_TIME start = 0, end = 0, now = 0;
    if (hr == S_OK && SUCCEEDED(m->sample->GetSampleTimes(&start, &end, &now)) && start > 0 &&
        start < m->stopPosition)
        first = start;
    ResetEvent(m->updateEvent);
    // Stopped and then moved: a seek of a running stream can hang the sound renderer.
    SetMovieStreamState(m, STREAMSTATE_STOP);
    SetMovieGraphState(m, 0);
    SetMovieClock(m, 1);
    SeekMovieStreamPosition(m, 0);
    return first;
}

// Lets go what an open that failed obtained: the interfaces, the frame image and the temporary
// copy (no longer open once the streams are released).
void UndoMovieOpen(MovieRecord *m)
{
    ReleaseMovieInterfaces(m);
    TrackedFreeUnlocked(m->frameImage.Pixels);
    m->frameImage.Pixels = NULL;
    if (m->tempFile == 1) {
        DeleteFileA(m->fileName);
        m->tempFile = 0;
    }
}
}  // namespace

EngineHandleTable MovieHandleTable = {HandleKindMovie, MOVIE_TABLE_SIZE, MovieSlots, MovieSerials, 0, 0, 0};

MovieRecord *FindMovieRecord(int movie) { return (MovieRecord *)FindEngineHandleRecord(&MovieHandleTable, movie); }

HRESULT SetMovieStreamState(MovieRecord *m, STREAM_STATE state)
{
    return GuardMovieCall(m, MovieCallStreamState, state);
}

HRESULT SeekMovieStreamPosition(MovieRecord *m, int64_t position)
{
    return GuardMovieCall(m, MovieCallStreamSeek, position);
}

HRESULT SetMovieGraphState(MovieRecord *m, int state) { return GuardMovieCall(m, MovieCallGraphState, state); }

void EndMovieCallThread()
{
    MovieCallThread *t = CallThread;
    if (!t) return;
    CallThread = NULL;
    // The thread is waited for a moment only: one still in a call that hangs is left to itself.
    HANDLE thread = NULL;
    DuplicateHandle(GetCurrentProcess(), t->thread, GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE, 0);
    LetCallThreadGo(t);
    if (thread) {
        WaitForSingleObject(thread, AbortWaitMs);
        CloseHandle(thread);
    }
}

int MovieCallsBeforeGateForTest() { return CallsBeforeGateForTest; }

void SetMovieCallGateForTest(HANDLE gate, DWORD guardMs, int calls, int after)
{
    CallGateForTest = gate;
    CallsAtGateForTest = gate ? calls : 0;
    CallsBeforeGateForTest = gate ? after : 0;
    CallGuardForTestMs = guardMs;
}

int RecoverStuckMovie(MovieRecord *m, int64_t time, int play)
{
    if (!m->stuck) return 0;
    ReleaseMovieInterfaces(m);
    // The stream let go may still set its update's event: the event stays open (and unused), so
    // that its handle cannot come back as the rebuilt stream's.
    m->updateEvent = NULL;
    // The rebuild makes a new frame image of the same file's size; the old picture goes into it.
    GraphImage shown = m->frameImage;
    m->playing = 0;
    int built = RebuildMovieStreams(m, time);
    if (built == 0 && shown.Pixels && m->frameImage.Pixels && shown.Pitch == m->frameImage.Pitch &&
        shown.Height == m->frameImage.Height)
        memcpy(m->frameImage.Pixels, shown.Pixels, (size_t)shown.Pitch * shown.Height);
    TrackedFreeUnlocked(shown.Pixels);
    if (built < 0) {
        m->stuck = 1;
        return -1;
    }
    if (play) RunMovieStream(m, 1);
    return m->stuck ? -1 : 0;
}

int RebuildMovieStreams(MovieRecord *m, int64_t time)
{
    if (OpenMovieStreams(m, GetDirectDrawUnlocked(), m->fileName, NULL, NULL, m->frameMode) < 0) return -1;
    SeekMovieStream(m, time);
    return 0;
}

void AbortMovieUpdate(MovieRecord *m)
{
    if (m->updatePending && m->sample && !m->stuck) m->sample->CompletionStatus(COMPSTAT_WAIT | COMPSTAT_ABORT, AbortWaitMs);
    m->updatePending = 0;
    m->sampleHeld = 0;
    if (m->updateEvent) ResetEvent(m->updateEvent);
}

void SetMovieClock(MovieRecord *m, int on)
{
    if (m->stuck) return;
    if (on) {
        m->filterGraph->SetDefaultSyncSource();
        return;
    }
    IMediaFilter *filter = NULL;
    if (FAILED(m->filterGraph->QueryInterface(IID_IMediaFilter, (void **)&filter))) return;
    filter->SetSyncSource(NULL);
    filter->Release();
}

void ReleaseMovieInterfaces(MovieRecord *m)
{
    AbortMovieUpdate(m);
    SetMovieStreamState(m, STREAMSTATE_STOP);
    // A call left in a stuck stream may still use any of its objects: they are let go unreleased.
    if (m->stuck) {
        m->sample = NULL;
        m->ddStream = NULL;
        m->amMediaStream = NULL;
        m->videoStream = NULL;
        m->basicAudio = NULL;
        m->mediaSeeking = NULL;
        m->mediaControl = NULL;
        m->filterGraph = NULL;
        m->multiMediaStream = NULL;
        m->stuck = 0;
    }
    ReleaseField(m->frameSurface);
    ReleaseField(m->overlaySurface);
    ReleaseField(m->sampleSurface);
    ReleaseField(m->sample);
    ReleaseField(m->ddStream);
    ReleaseField(m->amMediaStream);
    ReleaseField(m->videoStream);
    ReleaseField(m->basicAudio);
    ReleaseField(m->mediaSeeking);
    ReleaseField(m->directDraw4);
    ReleaseField(m->mediaControl);
    ReleaseField(m->filterGraph);
    ReleaseField(m->multiMediaStream);
}

namespace {
// Whether a file is an AVI file (RIFF of form AVI).
int IsAviFile(const char *fileName)
{
    HANDLE file = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return 0;
    char head[12];
    DWORD got = 0;
    int avi = ReadFile(file, head, sizeof(head), &got, NULL) && got == sizeof(head) && memcmp(head, "RIFF", 4) == 0 &&
              memcmp(head + 8, "AVI ", 4) == 0;
    CloseHandle(file);
    return avi;
}
}  // namespace

int OpenMovieStreams(MovieRecord *m, IDirectDraw7 *directDraw, const char *fileName, int *width, int *height,
                     int frameMode)
{
    m->frameImage.Pixels = NULL;
    int mode = AdjustFrameMode(frameMode);
    IAMMultiMediaStream *stream = NULL;
    const char *failure = NULL;
    char fileLine[MOVIE_FILE_NAME_SIZE + 64];
    if (!directDraw) {
        failure = "DirectDraw4オブジェクトを取得できませんでした";
    } else if (FAILED(CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                       IID_IGraphBuilder, (void **)&m->filterGraph))) {
        failure = "CLSID_FilterGraph の作成に失敗しました";
    } else if (FAILED(CoCreateInstance(CLSID_AMMultiMediaStream, NULL, CLSCTX_INPROC_SERVER, IID_IAMMultiMediaStream,
                                       (void **)&stream))) {
        failure = "IAMMultimediaインターフェイスを取得できませんでした！";
    } else if (FAILED(stream->Initialize(STREAMTYPE_READ, AMMSF_NOGRAPHTHREAD, m->filterGraph))) {
        failure = "ストリームを読み取り用にセットアップできませんでした！";
    } else if (FAILED(m->filterGraph->QueryInterface(IID_IMediaControl, (void **)&m->mediaControl))) {
        failure = "IID_IMediaControlインターフェイスの取得に失敗しました";
    } else if (directDraw->QueryInterface(IID_IDirectDraw4, (void **)&m->directDraw4) != S_OK) {
        failure = "DirectDraw4オブジェクトを取得できませんでした";
    } else if (FAILED(stream->AddMediaStream(m->directDraw4, &MSPID_PrimaryVideo, 0, NULL))) {
        failure = "プライマリビデオストリームを追加できませんでした！";
    } else if (FAILED(stream->AddMediaStream(NULL, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER, NULL))) {
        failure = "デフォルトサウンドレンダラを追加できませんでした！\n";
    } else {
        size_t length = fileName ? strlen(fileName) : MOVIE_FILE_NAME_SIZE;
        snprintf(fileLine, sizeof(fileLine), "ファイル:%.259s が開けませんでした", fileName ? fileName : "");
        // A name that does not fit the record is refused, not cut to some other file's name.
        if (length >= MOVIE_FILE_NAME_SIZE) {
            failure = fileLine;
        } else {
            if (fileName != m->fileName) memcpy(m->fileName, fileName, length + 1);
            if (!OpenStreamFile(stream, m->fileName)) {
                if (CopyToTempFile(m) < 0) {
                    failure = fileLine;
                } else if (!OpenStreamFile(stream, m->fileName)) {
                    DeleteFileA(m->fileName);
                    m->tempFile = 0;
                    failure = fileLine;
                }
            }
        }
    }
    if (!failure) {
        m->multiMediaStream = stream;
        stream = NULL;
        if (FAILED(m->filterGraph->QueryInterface(IID_IMediaSeeking, (void **)&m->mediaSeeking))) {
            failure = "メディアシーキングインターフェースの取得に失敗しました";
        } else {
            LONGLONG stop = 0;
            m->mediaSeeking->GetStopPosition(&stop);
            m->stopPosition = stop;
            if (FAILED(m->filterGraph->QueryInterface(IID_IBasicAudio, (void **)&m->basicAudio)))
                failure = "BasicAudio インターフェースの取得に失敗しました";
            else
                failure = BuildVideoSample(m, directDraw, mode, width, height);
        }
    }
    if (failure) {
        if (stream) stream->Release();
        UndoMovieOpen(m);
        return WriteLog(failure);
    }
    // A movie built again (after a display change, or a stream that stopped answering) keeps the
    // volume the program set.
    m->basicAudio->put_Volume(m->volume);
    m->updateEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    m->updatePending = 0;
    m->sampleHeld = 0;
    m->shownEnd = -1;
    m->restPictureShown = 0;
    m->flipStamp = -1;
    m->timeStamp = -1;
    m->baseTime = 0;
    m->restTime = 0;
    m->ended = 0;
    STREAM_TIME perFrame = 0;
    m->ddStream->GetTimePerFrame(&perFrame);
    m->frameTime = perFrame;
    m->startOffset = FirstPictureTime(m);
    m->seeksToTheFrame = IsAviFile(m->fileName);
    if (m->stuck) {
        UndoMovieOpen(m);
        CloseHandle(m->updateEvent);
        m->updateEvent = NULL;
        return -1;
    }
    // The stream stands at its very start, before its first picture.
    m->baseTime = -m->startOffset;
    return 0;
}

int OpenMovieToGraph(const char *name, int *width, int *height, int option)
{
    if (MovieHandleTable.UsedCount >= MOVIE_TABLE_SIZE) return -1;
    MovieRecord *m = (MovieRecord *)TrackedCallocUnlocked(sizeof(MovieRecord), __FILE__, __LINE__);
    if (!m) return WriteLog("メモリの確保に失敗しました in OpenMovieToGraph");
    m->sideBySideAlpha = QueryMovieOptionUnlocked();
    m->tempFile = 0;
    if (OpenMovieStreams(m, GetDirectDrawUnlocked(), name, width, height, option) < 0) {
        TrackedFreeUnlocked(m);
        return WriteLog("ムービーファイルオープン処理時にエラーが発生しました");
    }
    m->playing = 0;
    int serial = 0;
    int handle = IssueEngineHandle(&MovieHandleTable, m, &serial);
    m->check = serial;
    return handle;
}

int CloseMovieRecord(int movie)
{
    MovieRecord *m = FindMovieRecord(movie);
    if (!m) return -1;
    // The stream is stopped before anything goes: a stream released while an update is pending
    // or the graph runs takes DirectShow's threads down with it.
    AbortMovieUpdate(m);
    SetMovieStreamState(m, STREAMSTATE_STOP);
    if (m->tempFile == 1) {
        DeleteFileA(m->fileName);
        m->tempFile = 0;
    }
    if (m->frameMode == MovieFrameOverlay && m->overlaySurface)
        m->overlaySurface->UpdateOverlay(NULL, GetPrimarySurfaceUnlocked(), NULL, DDOVER_HIDE, NULL);
    TrackedFreeUnlocked(m->frameImage.Pixels);
    m->frameImage.Pixels = NULL;
    ReleaseMovieInterfaces(m);
    if (m->updateEvent) CloseHandle(m->updateEvent);
    ReleaseEngineHandle(&MovieHandleTable, movie);
    TrackedFreeUnlocked(m);
    return 0;
}

int CloseMovieStreams(int graph)
{
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    if (!g) return -1;
    if (g->Movie < 0) return 0;
    // A cut-out shows its parent's movie but does not own it.
    MovieRecord *m = FindMovieRecord(g->Movie);
    if (!m || m->ownerGraph != graph) return 0;
    return CloseMovieRecord(g->Movie);
}

int LookUpGraphMovie(int graph, GraphRecord **graphRecord, MovieRecord **movie)
{
    *movie = NULL;
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    if (graphRecord) *graphRecord = g;
    if (!g) return -1;
    if (g->Movie < 0) return 0;
    *movie = FindMovieRecord(g->Movie);
    // A stuck movie is refused like a closed one.
    if (*movie && (*movie)->stuck) *movie = NULL;
    return *movie ? 1 : -1;
}
