#include "graphics/surface_2d.h"
#include "graphics/graph_table.h"

int DeleteGraphSurface2D(GraphRecord *graph)
{
    // No 2-D surface data is made yet: the record only forgets its handles.
    graph->SurfaceDataCount = 0;
    return 0;
}
