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
// put_Volume's silence (-100 dB).
const long VolumeSilent = 10000;
// The longest a forced frame is waited for; DirectShow delivers one in about 0.2 s.
const DWORD ForcedFrameWaitMs = 3000;
// The longest each frame of a paused movie's run-up is waited for: a bound for a stream that
// stops delivering, far above what a busy machine takes (without the clock a frame comes as soon
// as it is decoded).
const DWORD RunUpWaitMs = 10000;
// How far before a paused movie's time the stream is put to run up to its frame, one step after
// the other (-1: from the start): Wine's MPEG-1 splitter lands a seek up to 0.75 s after the time
// asked, and up to 1.3 s after it when the stream has sound.
const int64_t RunUpSteps[] = {0, 10000000, 20000000, 40000000, -1};
// The most frames a run-up takes to reach its time, and how far before the movie's end it starts
// at the latest.
const int RunUpFrames = 400;
const int64_t RunUpEndMargin = 10000000;
// A hang guard on a whole run-up, far above the second or two one takes on a busy machine: a
// stream that keeps handing over frames without ever reaching the time ends it there.
const DWORD RunUpGuardMs = 20000;
// The most frames one refresh passes over to reach the movie's time, and the longest it spends
// waiting for them: a frame whose time has come is decoded and handed over at once on an idle
// machine, but a busy one can decode slower than the movie runs, and a refresh that chased the
// time frame by frame would then never catch it. The draw loop keeps its rate: what came within
// a few hundredths of a second is shown, and the next refresh goes on from there.
const int CatchUpFrames = 60;
const DWORD CatchUpBudgetMs = 40;
// A movie whose newest frame is further behind its time than this many frames drops the frames
// on the way: the stream is moved on to the time rather than decoding every one of them late.
// Not in the movie's last second, where a seek in an MPEG-1 stream lands past the end and ends the
// stream at once, short of its last frame; a seek in an AVI file lands on the very frame of the
// time, and AVI movies drop frames up to their end and at it (a time that already reads the
// length drops them all: the stream ends at once and the movie takes its last picture).
const int DropBehindFrames = 12;
const int64_t DropFrameTimeWhenUnknown = 333333;  // 1/30 s
const int64_t DropEndMargin = 10000000;
// Tests: how long each frame passed over is held after it comes, as on a machine that decodes
// slower than the movie runs, and counts of what the refreshes did.
DWORD CatchUpDelayForTestMs = 0;
int FrameStallForTest = 0;
MovieCatchUpCounts CatchUpCountsForTest;
// What a wait for a frame that did not come in time gives.
const HRESULT FrameNotInTime = HRESULT_FROM_WIN32(ERROR_TIMEOUT);

// A playing movie whose picture ends further behind its time (`now`) than DropBehindFrames is too
// far behind to catch up frame by frame: the frames up to the time are dropped by moving the
// stream there. The picture shown stays until the frame of the time comes. 1 when it dropped, 0
// when not, -1 when the stream stopped answering and could not be built again.
int DropFramesWhenFarBehind(MovieRecord *m, int64_t now, int64_t end)
{
    int64_t frame = m->frameTime > 0 ? m->frameTime : DropFrameTimeWhenUnknown;
    if (end < 0 || now - end <= DropBehindFrames * frame) return 0;
    if (now >= MovieLength(m) - DropEndMargin && !m->seeksToTheFrame) return 0;
    CatchUpCountsForTest.Drops++;
    SeekMovieStream(m, now);
    return RecoverStuckMovie(m, m->restTime, 1) != 0 ? -1 : 1;
}

GraphImage PixelCopyImage;

// The number of the frame whose picture a sample holds (its start and end): the frame its start
// falls nearest to, or, for a sample shorter than half a frame, the frame its end closes. A seek
// clips the frame it lands inside at the time asked: a WebM stream moved to 100 ms brings frame 2
// (stamped 67-100.3 ms) as a sample of 100-100.3 ms before frame 3 (100-133.3 ms).
int64_t SampleFrameNumber(const MovieRecord *m, int64_t start, int64_t end)
{
    int64_t half = m->frameTime / 2;
    return end - start < half ? (end - half) / m->frameTime : (start + half) / m->frameTime;
}

// Whether the picture of a sample (its start and end) ends by a movie time, so that a later frame
// shows that time: it ends at or before the time, or it is a frame of a lower number than the
// time's. A stream that stamps its frames in whole ms (WebM) puts a frame up to half a ms off the
// frame count's grid, and its sample lasts a frame time from there: the frame before one stamped
// on a whole ms just after its count's start (frame 3 at 100 ms, frame 2 at 67-100.3 ms) reaches
// past that start, and so does that frame clipped by a seek to it.
int PictureEndsBy(const MovieRecord *m, int64_t start, int64_t end, int64_t time)
{
    if (end <= time) return 1;
    if (m->frameTime <= 0 || start < 0) return 0;
    return SampleFrameNumber(m, start, end) < time / m->frameTime;
}

// The movie time in the middle of its last frame (the last frame's first half lies within the
// length); a ms before the length where the stream gives no frame time.
int64_t LastFrameMiddle(const MovieRecord *m)
{
    int64_t length = MovieLength(m), middle = length - 1;
    int last = LastMovieFrame(m);
    if (m->frameTime > 0 && last >= 0) middle = FrameStartTime(m, last) + m->frameTime / 2;
    return middle < length - 1 ? middle : length - 1;
}

// How much further a run-up's picture runs ahead of its stamps than the picture before it (both
// spans as the stream stamps them), in whole frames: a run-up runs without the clock, so its
// decoder drops no picture, and each picture is the frame after the one before. Wine's MPEG-1
// splitter stamps two pictures in a row alike, or leaves a frame's time out between two, where a
// stretch of its interpolated stamps meets the file's next time stamp (a run-up from 1.4 s into a
// 3 s clip stamps pictures 62 and 63 both as frame 62, and every picture after a frame early).
// Slivers (a picture a seek clipped, or the stream's end cut) count for nothing.
int64_t StampSlip(const MovieRecord *m, int64_t beforeStart, int64_t beforeEnd, int64_t start, int64_t end)
{
    int64_t frame = m->frameTime, half = frame / 2;
    if (frame <= 0 || beforeStart < 0 || start < 0 || beforeEnd - beforeStart < half || end - start < half) return 0;
    int64_t slip = beforeEnd - start;
    if (slip < half && slip > -half) return 0;
    return (slip >= 0 ? (slip + half) / frame : -((half - slip) / frame)) * frame;
}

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
    // A sample without an end lasts a frame.
    if (to <= from && m->frameTime > 0) to = from + m->frameTime;
    from -= m->startOffset;
    to -= m->startOffset;
    *start = from < 0 ? 0 : from;
    *end = to < *start ? *start : to;
}

void DeliverFrame(MovieRecord *m, GraphRecord *g)
{
    SamplePictureSpan(m, &m->shownStart, &m->shownEnd);
    m->restPictureShown = 0;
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

// The next frame into the sample within a bounded wait, whether an update is pending or not:
// S_OK for a frame, the end of the stream's code, or FrameNotInTime when none came in time
// (aborted; the sample keeps the frame it had).
HRESULT WaitForFrame(MovieRecord *m, DWORD ms)
{
    if (m->stuck) return E_ABORT;
    HRESULT hr = m->updatePending ? MS_S_PENDING : StartUpdate(m);
    if (hr != MS_S_PENDING) return hr;
    if (WaitForSingleObject(m->updateEvent, ms) != WAIT_OBJECT_0) {
        AbortMovieUpdate(m);
        return FrameNotInTime;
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
    // A frame held back until its time is the one taken.
    if (m->sampleHeld) {
        DeliverFrame(m, g);
        m->sampleHeld = 0;
        return 0;
    }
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
    HRESULT hr = S_OK;
    DWORD began = timeGetTime();
    // Once the time has run past the picture shown, the draw waits for the frame on its way
    // (within the budget) rather than leave the picture behind; before that it does not wait.
    int64_t now = 0;
    DWORD wait = m->shownEnd >= 0 && SUCCEEDED(ReadMovieTime(m, &now)) && now >= m->shownEnd ? CatchUpBudgetMs : 0;
    if (m->sampleHeld) {
        m->sampleHeld = 0;
    } else {
        if (!m->updatePending) hr = StartUpdate(m);
        if (m->updatePending) {
            // A stalled decoder (the test's stand-in) hands nothing over within the wait.
            if (FrameStallForTest) Sleep(wait);
            if (FrameStallForTest || WaitForSingleObject(m->updateEvent, wait) != WAIT_OBJECT_0) {
                // The frame on its way did not come within the budget (a decoder slower than
                // the movie): one far behind drops the frames up to its time instead.
                if (wait) {
                    CatchUpCountsForTest.OutOfTime++;
                    if (DropFramesWhenFarBehind(m, now, m->shownEnd) > 0) StartUpdate(m);
                }
                return 0;
            }
            hr = FinishedUpdateResult(m);
            m->updatePending = 0;
        }
    }
    // The stream hands over its frames one by one, in order, however late the program asks: a
    // draw loop slower than the movie would fall further behind with every frame. The frames
    // that ended before the movie's time are passed over (within the budget), and the frame of
    // the time, or the newest that came, is delivered. Each pass reads the picture in the
    // sample and the time anew, as every wait lets the time run on; the pass that stops with a
    // frame in hand leaves both for the check below.
    int fresh = hr == S_OK;
    int64_t start = -1, end = -1;
    HRESULT timeRead = E_FAIL;
    for (int skipped = 0; hr == S_OK; skipped++) {
        SamplePictureSpan(m, &start, &end);
        timeRead = ReadMovieTime(m, &now);
        if (end < 0 || FAILED(timeRead) || !PictureEndsBy(m, start, end, now) || skipped >= CatchUpFrames) break;
        DWORD spent = timeGetTime() - began;
        if (spent >= CatchUpBudgetMs) {
            CatchUpCountsForTest.OutOfTime++;
            break;
        }
        // A stalled decoder (the test's stand-in) hands nothing over.
        if (FrameStallForTest) {
            Sleep(CatchUpBudgetMs - spent);
            hr = FrameNotInTime;
            continue;
        }
        hr = WaitForFrame(m, CatchUpBudgetMs - spent);
        if (hr != S_OK) continue;
        CatchUpCountsForTest.FramesPassed++;
        if (skipped + 1 > CatchUpCountsForTest.MostPassedAtOnce) CatchUpCountsForTest.MostPassedAtOnce = skipped + 1;
        if (CatchUpDelayForTestMs) Sleep(CatchUpDelayForTestMs);
    }
    // A frame whose time has not come is held back until it has: the first frame of a run comes
    // at once while the sound renderer prerolls, also when a seek of Wine's MPEG-1 splitter
    // landed well after the time asked. The time stops at the movie's length, so a frame that
    // starts there or later is not held: its time never comes, and the end of the stream behind
    // it would never be asked for (Wine's MP4 reader stamps its pictures two frames later than the
    // end it reports: the last two start at or past the length).
    if (hr == S_OK && SUCCEEDED(timeRead) && start > now && start < MovieLength(m)) {
        m->sampleHeld = 1;
        return 0;
    }
    // A frame that did not come in time, or the end of the stream, leaves the last one taken in
    // the sample: it is newer than the one the graph shows.
    if (fresh) DeliverFrame(m, g);
    if (hr == FrameNotInTime) CatchUpCountsForTest.OutOfTime++;
    if (hr == S_OK || hr == FrameNotInTime) {
        if (SUCCEEDED(timeRead) && DropFramesWhenFarBehind(m, now, end) < 0) return 0;
        StartUpdate(m);
        return 0;
    }
    // The end of the stream: stopped at once, as a later seek must not meet it running.
    EndMoviePlayback(m);
    ShowPictureOfEndedMovie(graph, m);
    return 0;
}

namespace {
// The frame of a paused movie at its time: the stream is run, without the clock and without
// sound, from the time or a little before it up to the first frame that has not ended by then,
// stopped, and put back at the time. Wine's MPEG-1 splitter lands a seek well after the time asked
// (see RunUpSteps): a first frame later than the time sends the stream further back. Where no
// frame shows the time (the stream ends before it, or the frames run out of their count), the
// movie goes to the time of the frame it shows. Every wait is bounded by the end of the stream
// and a count of frames. 1 when the stream stopped answering on the way and was built again at
// the time (the picture is then the one before), else 0.
int RunUpToTheFrameOfTheTime(int graph)
{
    GraphRecord *g;
    MovieRecord *m;
    if (LookUpGraphMovie(graph, &g, &m) <= 0 || IsMovieSuspended(m)) return 0;
    // Taken already, and neither moved nor run since.
    if (m->restPictureShown) return 0;
    int64_t target = 0;
    ReadMovieTime(m, &target);
    // At the end no frame comes: the movie stays there and shows its last picture.
    int64_t length = MovieLength(m);
    if (length <= 0) return 0;
    // At the end, the frame of the middle of the last frame: Wine's MPEG-1 splitter ends a stream
    // a fraction of a ms into the picture after it, and after some seeks stamps the pictures before
    // that sliver a frame early, so that the sliver holds the frame two past the last.
    int atEnd = target >= length;
    if (atEnd) target = LastFrameMiddle(m);
    // A movie at its end stays there: the run-up's seeks do not rewind it.
    int ended = m->ended;
    long volume = 0;
    int muted = m->basicAudio && SUCCEEDED(m->basicAudio->get_Volume(&volume)) &&
                SUCCEEDED(m->basicAudio->put_Volume(-VolumeSilent));
    // Without the clock the frames come as fast as they are decoded, not in real time.
    SeekMovieStream(m, target);
    SetMovieClock(m, 0);
    HRESULT hr = FrameNotInTime;
    int64_t start = -1, end = -1;
    DWORD began = GetTickCount();
    for (int64_t back : RunUpSteps) {
        if (GetTickCount() - began > RunUpGuardMs) {
            WriteLogFormat("ムービーの一時停止中のフレームが得られません(%s)", m->fileName);
            break;
        }
        int64_t from = back < 0 || back > target ? 0 : target - back;
        // A seek past the end the stream reports brings neither a frame nor the end of the
        // stream, and the next stop never returns: none goes into the last second.
        if (from > 0 && from > length - RunUpEndMargin) continue;
        SeekMovieStream(m, from);
        RunMovieStream(m, 0);
        hr = WaitForFrame(m, RunUpWaitMs);
        if (hr == S_OK) SamplePictureSpan(m, &start, &end);
        // Landed after the time, or at the end of the stream short of it: from further back.
        if (from > 0 && (hr == S_OK ? start > target : hr != FrameNotInTime)) continue;
        // The pictures are counted from the one the seek landed on: the span of each is its
        // stamps moved by how far the pictures have run ahead of them since (see StampSlip).
        int64_t stampStart = start, stampEnd = end, lead = 0;
        for (int n = 0; hr == S_OK && PictureEndsBy(m, start, end, target) && n < RunUpFrames; n++) {
            if (GetTickCount() - began > RunUpGuardMs) {
                WriteLogFormat("ムービーの一時停止中のフレームが得られません(%s)", m->fileName);
                break;
            }
            if (WaitForFrame(m, RunUpWaitMs) != S_OK) break;
            int64_t before = stampStart, beforeEnd = stampEnd;
            SamplePictureSpan(m, &stampStart, &stampEnd);
            lead += StampSlip(m, before, beforeEnd, stampStart, stampEnd);
            start = stampStart + lead;
            end = stampEnd + lead;
        }
        break;
    }
    // The graph is left running until the seek back below stops it: no update is pending, so the
    // sample keeps the frame taken. (Paused here, right after a run-up to the last frame, Wine's
    // graph now and then never came back on a busy machine.)
    // A stream that stopped answering is built again at the time; the picture stays as it was.
    if (m->stuck) {
        RecoverStuckMovie(m, atEnd ? length : target, 0);
        if (atEnd) m->ended = ended;
        if (muted && !m->stuck) m->basicAudio->put_Volume(volume);
        return !m->stuck;
    }
    int64_t at = target;
    if (hr == S_OK) {
        DeliverFrame(m, g);
        // A frame that starts after the time but carries the time's frame number (WebM stamps
        // its frames in whole ms, a fraction of a ms off the frame count) shows the time: the
        // movie keeps it.
        int sameFrame = start > target && m->frameTime > 0 && start / m->frameTime == target / m->frameTime;
        if ((start > target && !sameFrame) || PictureEndsBy(m, start, end, target)) at = start;
    }
    if (atEnd) at = length;
    SeekMovieStream(m, at);
    // A stream that stops answering once the picture is taken is built again at the time it was
    // put to; the picture stays. One that cannot be built again is given up.
    if (m->stuck && RecoverStuckMovie(m, at, 0) < 0) return 0;
    if (atEnd) m->ended = ended;
    SetMovieClock(m, 1);
    if (muted) m->basicAudio->put_Volume(volume);
    m->restPictureShown = 1;
    return 0;
}

}  // namespace

void TakeMovieFrameAtItsTime(int graph)
{
    // A stream that stopped answering on the way (a call into Wine's graph now and then never
    // comes back on a busy machine) is built again at the time, and the new stream runs up once
    // more: the picture is the time's, not the one before.
    if (RunUpToTheFrameOfTheTime(graph)) RunUpToTheFrameOfTheTime(graph);
}

int TakeFrameOfTheTimeWhilePlaying(int graph, int64_t *time)
{
    GraphRecord *g;
    MovieRecord *m;
    if (LookUpGraphMovie(graph, &g, &m) <= 0 || IsMovieSuspended(m) || m->stuck || !m->playing) return 0;
    int64_t length = MovieLength(m), target = *time;
    DWORD began = GetTickCount();
    // A frame held back for its time is the next one the stream brought.
    int inSample = m->sampleHeld;
    m->sampleHeld = 0;
    // The picture the graph shows already shows the time, or the frames up to it are taken; then
    // the time is read again (the clock ran on meanwhile), twice at most.
    for (int pass = 0; pass < 3; pass++) {
        int shows = m->shownEnd >= 0 && m->shownStart <= target && !PictureEndsBy(m, m->shownStart, m->shownEnd, target);
        for (int n = 0; !shows && n < RunUpFrames; n++) {
            if (GetTickCount() - began > RunUpGuardMs) return 0;
            if (!inSample && WaitForFrame(m, RunUpWaitMs) != S_OK) return 0;
            inSample = 0;
            int64_t start = -1, end = -1;
            SamplePictureSpan(m, &start, &end);
            if (start < 0) return 0;
            if (PictureEndsBy(m, start, end, target)) continue;
            // A frame that starts after the time but within a frame of it is the frame of the time
            // (whole-ms stamps, Wine's MPEG-1 splitter stamping stretches of pictures a frame
            // late); one further on is held back for its time, and the picture of the time is not
            // in the stream's order.
            if (start > target && (m->frameTime <= 0 || start - target >= m->frameTime)) {
                m->sampleHeld = 1;
                return 0;
            }
            DeliverFrame(m, g);
            shows = 1;
        }
        if (!shows) return 0;
        *time = target;
        int64_t now = 0;
        if (pass == 2 || FAILED(ReadMovieTime(m, &now)) || now >= length || now <= target) break;
        target = now;
    }
    return 1;
}

void SetMovieCatchUpDelayForTest(DWORD ms) { CatchUpDelayForTestMs = ms; }

void SetMovieFrameStallForTest(int on) { FrameStallForTest = on; }

MovieCatchUpCounts GetMovieCatchUpCountsForTest() { return CatchUpCountsForTest; }

GraphImage *GetGraphMovieImageUnlocked(int graph)
{
    MovieRecord *m;
    if (LookUpGraphMovie(graph, NULL, &m) <= 0 || IsMovieSuspended(m)) return NULL;
    if (QueryGraphMovieStateUnlocked(graph)) RefreshMovieFrame(graph, 0);
    else TakeMovieFrameAtItsTime(graph);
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
    if (!IsMovieSuspended(m) && !QueryGraphMovieStateUnlocked(graph)) TakeMovieFrameAtItsTime(graph);
    if (!m->frameImage.Pixels) return g->PixelCopy;
    SetArgb8888ColorFormat(&PixelCopyImage.ColorFormat);
    PixelCopyImage.Width = g->Width;
    PixelCopyImage.Height = g->Height;
    PixelCopyImage.Pitch = g->Width * 4;
    PixelCopyImage.Pixels = g->PixelCopy;
    BltGraphImageUnlocked(0, 0, g->Width, g->Height, 0, 0, &m->frameImage, &PixelCopyImage);
    return g->PixelCopy;
}
