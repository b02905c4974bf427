#include "movie/graph_movies.h"
#include "core/engine_steps.h"

#include <stddef.h>

namespace {
int MovieOption;
}

int StartAllGraphMovies()
{
    NoteEngineStep("StartAllGraphMovies");
    return 0;
}

int HaltAllGraphMovies()
{
    NoteEngineStep("HaltAllGraphMovies");
    return 0;
}

int SuspendAllMovies()
{
    NoteEngineStep("SuspendAllMovies");
    return 0;
}

int ResumeAllMovies() { return 0; }
MovieRecord *FindMovieRecord(int) { return NULL; }
int OpenMovieToGraph(const char *, int *, int *, int) { return -1; }
int CloseMovieStreams(int) { return 0; }
int StartGraphMovieUnlocked(int) { return 0; }
int QueryGraphMovieStateUnlocked(int) { return 0; }
int RefreshMovieFrame(int, int) { return 0; }
void *GetGraphPixelCopyUnlocked(int) { return NULL; }

int SetMovieOptionUnlocked(int option)
{
    MovieOption = option;
    return 1;
}

int QueryMovieOptionUnlocked() { return MovieOption; }
