// 2-D surface data of graphs that are not textures (DirectDraw surfaces or memory images).
#pragma once

struct GraphRecord;

// Frees the 2-D surface data of a graph; 0.
int DeleteGraphSurface2D(GraphRecord *graph);
