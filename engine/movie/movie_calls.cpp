// The public movie calls: the engine lock around each internal operation.
#include "movie/movie_api.h"

#include "core/api_lock.h"
#include "movie/graph_movies.h"

// The lock object outlives the evaluation of the return expression, so any stream rebuild inside
// the call is covered too.
int StartGraphMovie(int graph) { ApiLockScope lock; return StartGraphMovieUnlocked(graph); }
int HaltGraphMovie(int graph) { ApiLockScope lock; return HaltGraphMovieUnlocked(graph); }
int SeekGraphMovie(int graph, int timeMs) { ApiLockScope lock; return SeekGraphMovieUnlocked(graph, timeMs); }
int SeekGraphMovieFrame(int graph, int frame) { ApiLockScope lock; return SeekGraphMovieFrameUnlocked(graph, frame); }
// Not a pure read: a movie found stopped at its end is marked ended here and may have its last
// picture drawn.
int QueryGraphMovieState(int graph) { ApiLockScope lock; return QueryGraphMovieStateUnlocked(graph); }
int SetGraphMovieVolume(int volume, int graph) { ApiLockScope lock; return SetGraphMovieVolumeUnlocked(volume, graph); }
// The pointer leads into the movie's own record and outlives the lock; a later suspend frees the
// pixels behind it.
GraphImage *GetGraphMovieImage(int graph) { ApiLockScope lock; return GetGraphMovieImageUnlocked(graph); }
int GetGraphMovieTimeMs(int graph) { ApiLockScope lock; return GetGraphMovieTimeMsUnlocked(graph); }
int GetGraphMovieFrame(int graph) { ApiLockScope lock; return GetGraphMovieFrameUnlocked(graph); }
int64_t GetGraphMovieFrameTime(int graph) { ApiLockScope lock; return GetGraphMovieFrameTimeUnlocked(graph); }

int PutMovieGraphToScreen(int x, int y, int scale, int show, int graph)
{
    ApiLockScope lock;
    return PutMovieGraphToScreenUnlocked(x, y, scale, show, graph);
}

// The lock scope spans the whole playback, as the internal call returns only when the showing is
// over.
int PlayMovieFileBlocking(const char *name, int scale, int keysIgnored)
{
    ApiLockScope lock;
    return PlayMovieFileBlockingUnlocked(name, scale, keysIgnored);
}
