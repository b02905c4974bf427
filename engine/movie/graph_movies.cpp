/*
 * One file-local option word, zero until first set, replaced whole by each store.
 */
#include "movie/graph_movies.h"

namespace {
int MovieOption;
}

int SetMovieOptionUnlocked(int option)
{
    MovieOption = option;
    return 1;
}

int QueryMovieOptionUnlocked() { return MovieOption; }
