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

void DeliverFrame(MovieRecord *m, GraphRecord *g)
{
    CopySurfaceToFrameImage(m);
    if (m->frameMode != MovieFrameOverlay && m->frameImage.Pixels) {
        if (g->Flags.TextureFlag) TransferMovieFrameToTextures(&m->frameImage, m->sideBySideAlpha, g);
        else UploadMovieFrameToSurface(&m->frameImage, m->sideBySideAlpha, m->frameMode, g);
    }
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
    // The first finished frame is delivered and the next update started at once; a second
    // finished frame within the same call is delivered and the call ends.
    for (int frames = 0; frames < 2;) {
        HRESULT hr;
        if (m->updatePending) {
            if (WaitForSingleObject(m->updateEvent, 0) != WAIT_OBJECT_0) return 0;
            hr = FinishedUpdateResult(m);
            m->updatePending = 0;
        } else {
            hr = StartUpdate(m);
            if (hr == MS_S_PENDING) return 0;
        }
        if (hr != S_OK) {
            // The end of the stream: stopped at once, as a later seek must not meet it running.
            EndMoviePlayback(m);
            return 0;
        }
        DeliverFrame(m, g);
        frames++;
    }
    return 0;
}

// The frame of a paused movie: run it for one frame, pause it and put it back where it was.
void TakeOneMovieFrame(int graph)
{
    MovieRecord *m;
    if (LookUpGraphMovie(graph, NULL, &m) <= 0 || IsMovieSuspended(m)) return;
    // The time in 100 ns: put back in whole milliseconds, a frame seek would fall into the
    // frame before.
    int64_t t = 0;
    ReadMovieTime(m, &t);
    StartGraphMovieUnlocked(graph);
    RefreshMovieFrame(graph, 1);
    // The end of the stream met before any frame since the last seek: the splitter could not go
    // to that time (Wine's MPEG-1 splitter ends some seeks short of the end it reports). The
    // movie was not shown there, so it stays at its end rather than claiming the seek's time.
    int endedWithoutFrame = !m->playing && m->timeStamp == -1;
    // Paused whatever the refresh made of the playing flag (the end of the stream clears it,
    // which would otherwise leave the stream running).
    m->playing = 1;
    HaltGraphMovieUnlocked(graph);
    if (endedWithoutFrame) {
        SeekMovieStream(m, m->stopPosition);
        m->ended = 1;
    } else {
        SeekMovieStream(m, t);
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
