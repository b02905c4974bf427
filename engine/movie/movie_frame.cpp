// Bringing movie frames into graphs: the asynchronous sample update, the copy of a finished frame
// into the record's frame image and on into the graph's textures or 2-D surface, and the two
// queries that hand the frame to the program.
#include "movie/movie_record.h"

#include <string.h>

#include "core/log.h"
#include "core/memory.h"
#include "d3d/d3d_services.h"
#include "ddraw/present.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/surface_2d.h"
#include "image/graph_image.h"
#include "movie/graph_movies.h"

namespace {
const int RefreshGateMs = 17;
// The longest a forced frame is waited for; DirectShow delivers one in about 0.2 s.
const DWORD ForcedFrameWaitMs = 3000;
// The most frames one refresh passes over to reach the movie's time, and the longest it waits
// for each (the stream holds the next one ready when the program is behind).
const int CatchUpFrames = 60;
const DWORD CatchUpWaitMs = 100;
// How far before a paused movie's time the stream is put to run up to its frame: MPEG-1 seeks
// under Wine land up to a few tenths of a second after the time asked.
const int64_t RunUpSteps[] = {0, 10000000, 30000000, -1};
// The most frames a paused movie runs through to reach its time.
const int RunUpFrames = 400;

GraphImage PixelCopyImage;

void CopySurfaceToFrameImage(MovieRecord *m)
{
    GraphImage &img = m->frameImage;
    if (!img.Pixels || !m->frameSurface) return;
    DDSURFACEDESC2 desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    if (FAILED(m->frameSurface->Lock(NULL, &desc, DDLOCK_WAIT | DDLOCK_READONLY, NULL))) return;
    int rows = (int)desc.dwHeight < img.Height ? (int)desc.dwHeight : img.Height;
    int cols = (int)desc.dwWidth < img.Width ? (int)desc.dwWidth : img.Width;
    size_t bytes = (size_t)cols * img.ColorFormat.PixelByte;
    for (int y = 0; y < rows; y++)
        memcpy((char *)img.Pixels + (size_t)y * img.Pitch, (const char *)desc.lpSurface + (size_t)y * desc.lPitch, bytes);
    m->frameSurface->Unlock(NULL);
}

// The movie times at which the picture in the sample starts and ends (its stream times less
// the first picture's); -1 both when the sample gives none.
void SamplePictureSpan(MovieRecord *m, int64_t *start, int64_t *end)
{
    STREAM_TIME from = 0, to = 0, now = 0;
    *start = *end = -1;
    if (FAILED(m->sample->GetSampleTimes(&from, &to, &now))) return;
    from -= m->startOffset;
    to -= m->startOffset;
    *start = from < 0 ? 0 : from;
    *end = to < *start ? *start : to;
}

void DeliverFrame(MovieRecord *m, GraphRecord *g)
{
    CopySurfaceToFrameImage(m);
    if (m->frameMode != MovieFrameOverlay && m->frameImage.Pixels) {
        if (g->Flags.TextureFlag) TransferMovieFrameToTextures(&m->frameImage, m->sideBySideAlpha, g);
        else UploadMovieFrameToSurface(&m->frameImage, m->sideBySideAlpha, m->frameMode, g);
    }
    int64_t end;
    SamplePictureSpan(m, &m->shownTime, &end);
    m->flipStamp = GetFlipCount();
    m->timeStamp = (int32_t)timeGetTime();
    ResetEvent(m->updateEvent);
    m->updatePending = 0;
}

// Starts an asynchronous update; the result of Update (S_OK: a frame is already there).
HRESULT StartUpdate(MovieRecord *m)
{
    ResetEvent(m->updateEvent);
    HRESULT hr = m->sample->Update(SSUPDATE_ASYNC, m->updateEvent, NULL, 0);
    if (hr == MS_S_PENDING) m->updatePending = 1;
    return hr;
}

// The result of the pending update once its event is set (S_OK for a frame).
HRESULT FinishedUpdateResult(MovieRecord *m)
{
    HRESULT hr = m->sample->CompletionStatus(0, 0);
    return hr == MS_S_PENDING ? S_OK : hr;
}

// The next frame into the sample within a bounded wait, whether an update is pending or not:
// S_OK for a frame, the end of the stream's code, or E_FAIL when none came in time (aborted).
HRESULT WaitForFrame(MovieRecord *m, DWORD ms)
{
    HRESULT hr = m->updatePending ? MS_S_PENDING : StartUpdate(m);
    if (hr != MS_S_PENDING) return hr;
    if (WaitForSingleObject(m->updateEvent, ms) != WAIT_OBJECT_0) {
        AbortMovieUpdate(m);
        return E_FAIL;
    }
    hr = FinishedUpdateResult(m);
    m->updatePending = 0;
    return hr;
}

// One frame taken synchronously whatever the play state, within a bounded wait: a pending
// update is completed first (its frame is the one taken); an update that does not finish in
// time is aborted.
int RefreshForced(MovieRecord *m, GraphRecord *g)
{
    HRESULT hr = m->updatePending ? MS_S_PENDING : StartUpdate(m);
    if (hr == MS_S_PENDING) {
        m->updatePending = 1;
        if (WaitForSingleObject(m->updateEvent, ForcedFrameWaitMs) != WAIT_OBJECT_0) {
            AbortMovieUpdate(m);
            return 0;
        }
        hr = FinishedUpdateResult(m);
        m->updatePending = 0;
    }
    if (hr == S_OK) DeliverFrame(m, g);
    else EndMoviePlayback(m);
    return 0;
}
}  // namespace

int RefreshMovieFrame(int graph, int forced)
{
    GraphRecord *g;
    MovieRecord *m;
    int found = LookUpGraphMovie(graph, &g, &m);
    if (found <= 0) return found;
    if (IsMovieSuspended(m)) return 0;
    if (forced) return RefreshForced(m, g);
    STREAM_STATE state = STREAMSTATE_STOP;
    m->multiMediaStream->GetState(&state);
    if (!m->playing || state != STREAMSTATE_RUN) return 0;
    if (GetFlipCount() == m->flipStamp && (int32_t)(timeGetTime() - (DWORD)m->timeStamp) <= RefreshGateMs) return 0;
    // The stream hands over its frames one by one, in order, however late the program asks: a
    // draw loop slower than the movie would fall further behind with every frame. Frames that
    // ended before the movie's time are passed over (a bounded number a call), and the frame of
    // the time is delivered.
    if (m->updatePending && WaitForSingleObject(m->updateEvent, 0) != WAIT_OBJECT_0) return 0;
    HRESULT hr = m->updatePending ? FinishedUpdateResult(m) : S_OK;
    if (!m->updatePending) {
        hr = StartUpdate(m);
        if (hr == MS_S_PENDING) return 0;
    }
    m->updatePending = 0;
    for (int skipped = 0; hr == S_OK && skipped < CatchUpFrames; skipped++) {
        int64_t now = 0, start, end;
        SamplePictureSpan(m, &start, &end);
        if (end < 0 || FAILED(ReadMovieTime(m, &now)) || end > now) break;
        hr = WaitForFrame(m, CatchUpWaitMs);
    }
    if (hr != S_OK) {
        // The end of the stream: stopped at once, as a later seek must not meet it running.
        if (hr != E_FAIL) EndMoviePlayback(m);
        return 0;
    }
    DeliverFrame(m, g);
    StartUpdate(m);
    return 0;
}

// The frame of a paused movie at its time: the stream is run from a little before the time up to
// the first frame that has not ended by then, paused, and put back at that frame, whose time
// becomes the movie's. Wine's MPEG-1 splitter lands a seek up to a few tenths of a second after
// the time asked: a first frame later than the time sends the stream further back.
void TakeOneMovieFrame(int graph)
{
    GraphRecord *g;
    MovieRecord *m;
    if (LookUpGraphMovie(graph, &g, &m) <= 0 || IsMovieSuspended(m)) return;
    int64_t target = 0;
    ReadMovieTime(m, &target);
    HRESULT hr = E_FAIL;
    int64_t start = -1, end = -1;
    for (int64_t back : RunUpSteps) {
        int64_t from = back < 0 ? 0 : target + m->startOffset - back;
        if (from < 0) from = 0;
        AbortMovieUpdate(m);
        m->multiMediaStream->SetState(STREAMSTATE_STOP);
        m->mediaControl->Stop();
        m->multiMediaStream->Seek(from);
        m->multiMediaStream->SetState(STREAMSTATE_RUN);
        m->mediaControl->Run();
        hr = WaitForFrame(m, ForcedFrameWaitMs);
        if (hr == S_OK) SamplePictureSpan(m, &start, &end);
        // Landed after the time, or at the end of the stream short of it: from further back.
        if (from > 0 && (hr == S_OK ? start > target : hr != E_FAIL)) continue;
        for (int n = 0; hr == S_OK && end <= target && n < RunUpFrames; n++) {
            hr = WaitForFrame(m, ForcedFrameWaitMs);
            if (hr == S_OK) SamplePictureSpan(m, &start, &end);
        }
        break;
    }
    m->mediaControl->Pause();
    if (hr == S_OK) {
        DeliverFrame(m, g);
        SeekMovieStream(m, start);
        m->shownTime = start;
    } else if (hr != E_FAIL) {
        // The end of the stream before any frame at the time: the splitter could not go there
        // (Wine's MPEG-1 splitter ends some seeks short of the end it reports). The movie was
        // not shown there, so it stays at its end rather than claiming the time.
        SeekMovieStream(m, MovieLength(m));
        m->ended = 1;
    } else {
        SeekMovieStream(m, target);
    }
}

GraphImage *GetGraphMovieImageUnlocked(int graph)
{
    MovieRecord *m;
    if (LookUpGraphMovie(graph, NULL, &m) <= 0 || IsMovieSuspended(m)) return NULL;
    if (QueryGraphMovieStateUnlocked(graph)) RefreshMovieFrame(graph, 0);
    else TakeOneMovieFrame(graph);
    return &m->frameImage;
}

void *GetGraphPixelCopyUnlocked(int graph)
{
    if (DrawStateBlock.ScreenLockedFlag) return NULL;
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    if (!g) return NULL;
    if (!g->PixelCopy) {
        g->PixelCopy = TrackedAllocUnlocked((size_t)g->Width * g->Height * 4, __FILE__, __LINE__);
        if (!g->PixelCopy) {
            WriteLog("フルカラーの画像イメージデータを格納するメモリ領域を確保出来ませんでした。\n");
            return NULL;
        }
    }
    if (g->Movie < 0) return g->PixelCopy;
    MovieRecord *m = FindMovieRecord(g->Movie);
    if (!m || m->frameMode == MovieFrameOverlay) return NULL;
    if (!IsMovieSuspended(m) && !QueryGraphMovieStateUnlocked(graph)) TakeOneMovieFrame(graph);
    if (!m->frameImage.Pixels) return g->PixelCopy;
    SetArgb8888ColorFormat(&PixelCopyImage.ColorFormat);
    PixelCopyImage.Width = g->Width;
    PixelCopyImage.Height = g->Height;
    PixelCopyImage.Pitch = g->Width * 4;
    PixelCopyImage.Pixels = g->PixelCopy;
    BltGraphImageUnlocked(0, 0, g->Width, g->Height, 0, 0, &m->frameImage, &PixelCopyImage);
    return g->PixelCopy;
}
