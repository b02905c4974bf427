// The drawing front end for graphs: every graph draw enters here, is checked against the draw
// state, wrapped in the mask passes and the memory-image front-screen sync and flush, and handed
// to the Direct3D back end (texture graphs) or to the 2-D back end and the software renderer.
// Callers hold the engine lock.
#pragma once
#include <windows.h>

struct GraphRecord;

// Shared steps of the graph and shape frames. NeedsDrawBounds: whether the bounding rectangle is
// used (d3d: the Direct3D back end draws). BeginFrontDraw runs the mask pass and the front sync;
// EndFrontDraw the mask pass and the front flush.
int NeedsDrawBounds(int d3d);
void BeginFrontDraw(const RECT *rect);
void EndFrontDraw(const RECT *rect);
// Subtraction on the Direct3D device: invert, add, invert.
void BlendBoxBeforeDraw(const RECT *rect);
void BlendBoxAfterDraw(const RECT *rect);

int PutGraphUnlocked(int x, int y, int graph, int trans);
int PutGraphFUnlocked(float x, float y, int graph, int trans);
int PutGraphStretchUnlocked(int x1, int y1, int x2, int y2, int graph, int trans);
int PutGraphStretchFUnlocked(float x1, float y1, float x2, float y2, int graph, int trans);
int PutGraphRotateFUnlocked(float x, float y, double scale, double angle, int graph, int trans, int turn);
int PutGraphRotateUnlocked(int x, int y, double scale, double angle, int graph, int trans, int turn);
int PutGraphRotatePivotUnlocked(int x, int y, int cx, int cy, double scale, double angle, int graph, int trans,
                                int turn);
int PutGraphRotatePivotFUnlocked(float x, float y, float cx, float cy, double scale, double angle, int graph,
                                 int trans, int turn);
int PutGraphQuadUnlocked(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph, int trans);
int PutGraphQuadFUnlocked(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                          int trans);
int PutGraphTurnUnlocked(int x, int y, int graph, int trans);
int PutGraphTurnFUnlocked(float x, float y, int graph, int trans);
int PutGraphRectUnlocked(int x, int y, int srcX, int srcY, int width, int height, int graph, int trans, int turn);
int PutGraphRectStretchUnlocked(int x1, int y1, int x2, int y2, int srcX, int srcY, int srcWidth, int srcHeight,
                                int graph, int trans);
int PutGraphRectRotateUnlocked(int x, int y, int srcX, int srcY, int width, int height, double scale, double angle,
                               int graph, int trans, int turn);
int PutGraphBlendUnlocked(int x, int y, int graph, int trans, int blendGraph, int borderLevel, int borderRange);
int PutGraphTiledRectUnlocked(int left, int top, int right, int bottom, int offsetX, int offsetY, double scale,
                              double angle, int graph, int trans);
int DrawChipMapUnlocked(int x, int y, int columns, int rows, const int *map, int mapPitch, int chipCount,
                        const int *chips, int trans);
int DrawChipMapWindowUnlocked(int mapWidth, int mapHeight, const int *map, int chipCount, const int *chips, int trans,
                              int windowX, int windowY, int windowWidth, int windowHeight, int x, int y);
int EraseDrawScreenUnlocked();
