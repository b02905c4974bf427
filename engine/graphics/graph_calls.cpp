// The graph calls the graph group adds to those of graph_api.cpp: the lock around each internal call.
#include "core/api_lock.h"
#include "graphics/graph_load.h"
#include "graphics/graphics_api.h"

int MakeGraphFromResource(int bitmapId) { ApiLockScope lock; return MakeGraphFromResourceUnlocked(bitmapId); }
