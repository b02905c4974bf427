// Running, pausing and seeking movies, the state, time and frame queries, the volume, and the
// operations on all movies that the window procedure runs around activation and display changes.
#include "movie/movie_record.h"

#include "core/engine_steps.h"
#include "core/memory.h"
#include "ddraw/ddraw_startup.h"
#include "graphics/graph_table.h"
#include "movie/graph_movies.h"

namespace {
const double UnitsPerMs = 10000.0;
const double FrameTimeWhenUnknown = 166666.66666666666;  // 1/60 s
const int VolumeMax = 10000;

// The movie of a graph for an operation: 1 with the record when it may act, 0 for a graph
// without a movie or a suspended movie, -1 for a refused handle.
int ActiveMovieOf(int graph, MovieRecord **movie)
{
    int found = LookUpGraphMovie(graph, NULL, movie);
    if (found <= 0) return found;
    return IsMovieSuspended(*movie) ? 0 : 1;
}

// Runs action with the handle of every graph that has a movie, in slot order.
template <typename F> void ForEachMovieGraph(F action)
{
    for (int slot = 0; slot < GraphTable.NextHint && slot < GRAPH_TABLE_SIZE; slot++) {
        int handle = EngineHandleAtSlot(&GraphTable, slot);
        if (handle == -1) continue;
        GraphRecord *g = FindGraphRecordUnlocked(handle);
        if (g && g->Movie >= 0) action(handle);
    }
}

// Puts a movie at its end as if it had played there: the stream stopped at its end (a stream run
// from there would hang Wine's MPEG-1 splitter), the movie ended (state 0, its time the length).
// With showLast the graph gets the movie's last picture, taken by a run-up of the stream to it.
void EndMovieAtItsEnd(int graph, MovieRecord *m, int showLast)
{
    m->playing = 0;
    SeekMovieStream(m, MovieLength(m));
    // A stream that stopped answering is built again at the end first: the last picture comes
    // from the new one.
    if (showLast && m->stuck) RecoverStuckMovie(m, MovieLength(m), 0);
    if (showLast && !m->stuck) TakeMovieFrameAtItsTime(graph);
    m->flipStamp = -1;
    m->timeStamp = -1;
    // Still stuck here, the stream was built again and stopped answering once more (at the build
    // or in the run-up): the movie is given up, not built a third time without its last picture.
    if (showLast && m->stuck) {
        m->ended = 1;
        return;
    }
    EndMoviePlayback(m);
}

// Moves a movie to a time (100 ns); at or past its end the movie ends there and, when it was
// playing, shows its last picture, as it would have had it played on.
int SeekMovieTo(int graph, MovieRecord *m, int64_t time)
{
    int play = m->playing;
    int64_t length = MovieLength(m);
    if (length > 0 && time >= length) {
        EndMovieAtItsEnd(graph, m, play);
        return m->stuck ? -1 : 0;
    }
    SeekMovieStream(m, time);
    m->flipStamp = -1;
    m->timeStamp = -1;
    return RecoverStuckMovie(m, m->restTime, play);
}
}  // namespace

int LastMovieFrame(const MovieRecord *m)
{
    int64_t length = MovieLength(m);
    if (length <= 0) return -1;
    // Frame n starts at FrameStartTime(n) and lasts a frame time.
    if (m->frameTime > 0) {
        int64_t before = length - m->frameTime / 2 - 1;
        return before > 0 ? (int)(before / (m->frameTime + 1)) : 0;
    }
    double before = (double)length - FrameTimeWhenUnknown / 2;
    return before > 0 ? (int)(before / FrameTimeWhenUnknown) : 0;
}

namespace {

// Runs a movie. One that is at its end runs again from its start when rewind is set (the
// program's own start); else it stays at its end (activation starts every movie, and a stream
// started at its end is not rewound).
int StartMovie(int graph, int rewind)
{
    MovieRecord *m;
    int found = ActiveMovieOf(graph, &m);
    if (found <= 0) return found;
    if (m->playing == 1) return 0;
    if (m->ended) {
        if (!rewind) return 0;
        // Its stopped stream would run again from where it was last moved to, while the time
        // stayed at the end.
        SeekMovieStream(m, 0);
        if (m->stuck) return RecoverStuckMovie(m, 0, 1);
    }
    int64_t at = m->restTime;
    ReadMovieTime(m, &at);
    if (RunMovieStream(m, 1) < 0) return RecoverStuckMovie(m, at, 1);
    return 0;
}
}  // namespace

int EndCutsAPicture(const MovieRecord *m)
{
    int last = LastMovieFrame(m);
    return m->frameTime > 0 && last >= 0 && MovieLength(m) > FrameStartTime(m, last + 1);
}

void ShowPictureOfEndedMovie(int graph, MovieRecord *m)
{
    if (!m->ended || m->stuck || IsMovieSuspended(m)) return;
    if (m->shownEnd < 0 || EndCutsAPicture(m)) TakeMovieFrameAtItsTime(graph);
}

void EndMoviePlayback(MovieRecord *m)
{
    m->playing = 0;
    m->ended = 1;
    AbortMovieUpdate(m);
    SetMovieStreamState(m, STREAMSTATE_STOP);
    // Built again stopped at the start, the movie still stands at its end.
    if (m->stuck && RecoverStuckMovie(m, 0, 0) == 0) m->ended = 1;
}

void SeekMovieStream(MovieRecord *m, int64_t time)
{
    // Wine's MPEG-1 splitter can report an end well before the file's last frame, and a seek
    // past that end never brings a frame or the end of the stream: the next stop of the graph
    // then never returns. The movie goes no further than the end the stream reports.
    int64_t length = MovieLength(m);
    if (time > length) time = length;
    // Nor earlier than its start: a negative time ends the stream at once under Wine (the AVI
    // splitter) or leaves the next stop of the graph hanging (the MPEG-1 splitter).
    if (time < 0) time = 0;
    AbortMovieUpdate(m);
    SetMovieStreamState(m, STREAMSTATE_STOP);
    // A halt pauses the filter graph without the stream knowing; the graph is stopped as well.
    SetMovieGraphState(m, 0);
    // The stream is moved in its own times. The start goes to the stream's very start: Wine's
    // MPEG-1 splitter lands a seek to the first picture's time well after it. The clock then
    // reaches the first picture only after the stream's time before it.
    int64_t position = time > 0 ? time + m->startOffset : 0;
    SeekMovieStreamPosition(m, position);
    m->baseTime = position - m->startOffset;
    m->restTime = time;
    m->ended = 0;
    m->shownEnd = -1;
    m->restPictureShown = 0;
    if (m->playing) SetMovieStreamState(m, STREAMSTATE_RUN);
}

int RunMovieStream(MovieRecord *m, int play)
{
    m->restPictureShown = 0;
    SetMovieStreamState(m, STREAMSTATE_RUN);
    // A halt pauses the filter graph behind the stream's back, so the stream may still count as
    // running and take the state change as done: the graph is run as well.
    SetMovieGraphState(m, 2);
    if (m->stuck) return -1;
    if (play) m->playing = 1;
    return 0;
}

HRESULT ReadMovieTime(MovieRecord *m, int64_t *time)
{
    STREAM_TIME clock = 0;
    HRESULT hr = m->multiMediaStream->GetTime(&clock);
    if (FAILED(hr)) return hr;
    int64_t length = MovieLength(m);
    int64_t t = m->restTime;
    // The stream is stopped at its end, and its position falls back to where it was last run
    // from: the movie stays at its end.
    if (m->ended) t = length;
    // The stream's clock counts from the last run from a stop (negative while the sound renderer
    // prerolls), and the stream's samples and its sound are timed by it. The graph's position
    // cannot be trusted here: under Wine it runs a fifth of a second ahead of that clock.
    else if (m->playing) t = m->baseTime + (clock > 0 ? clock : 0);
    // The clock runs on past the end of the stream until the end is seen.
    if (t > length) t = length;
    if (t < 0) t = 0;
    *time = t;
    return hr;
}

int64_t FrameStartTime(const MovieRecord *m, int frame)
{
    if (m->frameTime <= 0) return (int64_t)(FrameTimeWhenUnknown * frame);
    // Splitters time frame n exactly (n times the rate's own fraction) and give the frame time
    // cut to whole 100 ns units: n frame times can fall short of the frame's start by up to n
    // units, into the frame before. One unit more a frame lands inside frame n.
    return (int64_t)frame * (m->frameTime + 1);
}

int StartGraphMovieUnlocked(int graph) { return StartMovie(graph, 1); }

int HaltGraphMovieUnlocked(int graph)
{
    MovieRecord *m;
    int found = ActiveMovieOf(graph, &m);
    if (found <= 0) return found;
    if (m->playing != 0) {
        // The movie stays at the time it had when halted; the clock goes on from there when the
        // graph runs again.
        int64_t t = 0;
        if (SUCCEEDED(ReadMovieTime(m, &t))) m->restTime = t;
        // Halted as its time reached the length, the movie is at its end.
        int64_t length = MovieLength(m);
        if (length > 0 && t >= length) {
            EndMovieAtItsEnd(graph, m, 1);
            return m->stuck ? -1 : 0;
        }
        // The picture last drawn lags the time by the frames decoded since: the halted movie
        // shows the frame of the time it keeps. The running stream brings it without being moved,
        // so that it goes on from there when the movie is started again (a stream moved to the
        // time, as a run-up leaves it, lands up to 1.3 s after it in an MPEG-1 file, and its
        // picture would stand still that long).
        int shown = TakeFrameOfTheTimeWhilePlaying(graph, &t);
        m->restTime = t;
        m->playing = 0;
        SetMovieGraphState(m, 1);
        if (m->stuck) return RecoverStuckMovie(m, m->restTime, 0);
        if (shown) {
            m->restPictureShown = 1;
        } else {
            TakeMovieFrameAtItsTime(graph);
            if (m->stuck) return -1;
        }
    }
    return 0;
}

int SeekGraphMovieUnlocked(int graph, int timeMs)
{
    MovieRecord *m;
    int found = ActiveMovieOf(graph, &m);
    if (found <= 0) return found;
    return SeekMovieTo(graph, m, (int64_t)(timeMs * UnitsPerMs));
}

int SeekGraphMovieFrameUnlocked(int graph, int frame)
{
    MovieRecord *m;
    int found = ActiveMovieOf(graph, &m);
    if (found <= 0) return found;
    // Past the last frame is the end, also where the length reaches a little into the frame after
    // it.
    int last = LastMovieFrame(m);
    if (last >= 0 && frame > last) return SeekMovieTo(graph, m, MovieLength(m));
    return SeekMovieTo(graph, m, FrameStartTime(m, frame));
}

int QueryGraphMovieStateUnlocked(int graph)
{
    MovieRecord *m;
    int found = LookUpGraphMovie(graph, NULL, &m);
    if (found <= 0) return found;
    if (IsMovieSuspended(m)) return m->playing;
    STREAM_STATE state = STREAMSTATE_STOP;
    LONGLONG position = 0;
    m->multiMediaStream->GetState(&state);
    m->mediaSeeking->GetCurrentPosition(&position);
    if (m->playing && position >= m->stopPosition && state == STREAMSTATE_STOP) {
        m->playing = 0;
        m->ended = 1;
        ShowPictureOfEndedMovie(graph, m);
    }
    return m->playing;
}

int SetGraphMovieVolumeUnlocked(int volume, int graph)
{
    MovieRecord *m;
    int found = ActiveMovieOf(graph, &m);
    if (found <= 0) return found;
    if (volume < 0) volume = 0;
    if (volume > VolumeMax) volume = VolumeMax;
    m->volume = volume - VolumeMax;
    m->basicAudio->put_Volume(m->volume);
    return 0;
}

int GetGraphMovieTimeMsUnlocked(int graph)
{
    MovieRecord *m;
    int found = ActiveMovieOf(graph, &m);
    if (found <= 0) return found;
    int64_t t;
    if (FAILED(ReadMovieTime(m, &t))) return -1;
    return (int)(t * 0.0001);
}

int GetGraphMovieFrameUnlocked(int graph)
{
    MovieRecord *m;
    int found = ActiveMovieOf(graph, &m);
    if (found <= 0) return found;
    int64_t t = 0;
    ReadMovieTime(m, &t);
    // A stream that gives no frame time is counted in frames of 1/60 s, as a frame seek does.
    // The frame time is cut to whole 100 ns units, so the time of frame n lies between n frame
    // times and n frame times and n units: whole division names it.
    int frame = m->frameTime > 0 ? (int)(t / m->frameTime) : (int)((double)t / FrameTimeWhenUnknown);
    // At the end the quotient is the count of frames, one past the last: the last frame is shown.
    int last = LastMovieFrame(m);
    return last >= 0 && frame > last ? last : frame;
}

int64_t GetGraphMovieFrameTimeUnlocked(int graph)
{
    MovieRecord *m;
    int found = ActiveMovieOf(graph, &m);
    if (found <= 0) return found;
    return m->frameTime;
}

int StartAllGraphMovies()
{
    NoteEngineStep("StartAllGraphMovies");
    ForEachMovieGraph([](int graph) { StartMovie(graph, 0); });
    return 0;
}

int HaltAllGraphMovies()
{
    NoteEngineStep("HaltAllGraphMovies");
    ForEachMovieGraph([](int graph) { HaltGraphMovieUnlocked(graph); });
    return 0;
}

int SuspendAllMovies()
{
    NoteEngineStep("SuspendAllMovies");
    for (int slot = 0; slot < MOVIE_TABLE_SIZE; slot++) {
        MovieRecord *m = FindMovieRecord(EngineHandleAtSlot(&MovieHandleTable, slot));
        if (!m || IsMovieSuspended(m)) continue;
        // A stuck stream is not asked its time: it may wait on the call left in it.
        int64_t t = m->restTime;
        if (!m->stuck) ReadMovieTime(m, &t);
        // A playing movie whose time has run to its length has played to its end, though no draw
        // or query has seen it yet: it is ended there, or its stream, built again at its end,
        // would run on as if it played.
        int64_t length = MovieLength(m);
        if (m->playing && !m->stuck && length > 0 && t >= length) EndMovieAtItsEnd(m->ownerGraph, m, 0);
        m->savedTime = t;
        ReleaseMovieInterfaces(m);
        // The rebuild makes a new event and frame image; the old ones are not used again.
        TrackedFreeUnlocked(m->frameImage.Pixels);
        m->frameImage.Pixels = NULL;
        if (m->updateEvent) CloseHandle(m->updateEvent);
        m->updateEvent = NULL;
    }
    return 0;
}

int ResumeAllMovies()
{
    for (int slot = 0; slot < MOVIE_TABLE_SIZE; slot++) {
        MovieRecord *m = FindMovieRecord(EngineHandleAtSlot(&MovieHandleTable, slot));
        if (!m || !IsMovieSuspended(m)) continue;
        // A movie at its end stays there: its stream is stopped at the end again.
        int ended = m->ended;
        if (RebuildMovieStreams(m, m->savedTime) < 0) return -1;
        m->ended = ended;
    }
    // The graphs' surfaces were made again empty: a movie that does not play shows the frame of
    // its time again (at its end, its last picture). A playing one is drawn on by its draws.
    ForEachMovieGraph([](int graph) {
        MovieRecord *m;
        if (LookUpGraphMovie(graph, NULL, &m) > 0 && !IsMovieSuspended(m) && !m->playing && !m->stuck)
            TakeMovieFrameAtItsTime(graph);
    });
    return 0;
}
