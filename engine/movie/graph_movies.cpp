#include "movie/graph_movies.h"
#include "core/engine_steps.h"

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
