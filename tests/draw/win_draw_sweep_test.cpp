// Every drawing family crossed with the draw states, drawn in the three screen models and
// compared cell by cell. One table of families, one of states, and the comparer: each cell is one
// family under one combination of the states that family takes, drawn into an 80 x 80 square of
// the back screen over the same background in every model. The combinations are not every
// product of the states but a set that holds every pair of values of any two axes a family takes
// (and so every value), made by a small greedy generator below and checked apart from it.
// Memory-image screens are the reference; DirectDraw surfaces must give the same pixels and
// Direct3D the same picture within the tolerance stated below. The differences the system
// requires between the models are listed by name with the cells they cover; so are the faults
// known to be awaiting their mends. Each list entry states how many cells it may cover and must
// cover one at least. Any other difference fails the sweep and names its cell. Each model is a
// test of its own, which draws the memory-image reference again beside it.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_internal.h"
#include "support/engine_test_frame.h"
#include "support/graph_pixels.h"
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"
#include "depth_scene.h"

namespace {

const int ScreenWidth = 640, ScreenHeight = 480;
// Cells are CellSize squares in rows of CellColumns. A family draws about the middle of the
// cell's inner 64 x 64 box (Inset from its corner), most within a few pixels of it, so that
// Direct3D's edges and the larger graphs stay inside the cell.
const int CellSize = 80, Inset = 8, CellColumns = ScreenWidth / CellSize, CellRows = ScreenHeight / CellSize,
          CellsPerScreen = CellColumns * CellRows;

// ---------------------------------------------------------------- the states

enum Axis { GraphKind, GraphSize, Corners, Blend, Brightness, MaskUse, DepthUse, Filter, GdiAccess, ScreenBits, AxisCount };

struct StateValue {
    const char *Name;
    int A, B, C;
};

struct StateAxis {
    const char *Name;
    int Count;
    StateValue Values[8];
};

// The states, one axis a row. A family takes the axes it names; on the others it keeps the first
// value. Graph kinds: plain graphs drawn opaque (trans 0), the same graphs drawn leaving out their
// key colour (trans 1), and graphs with an alpha channel drawn with trans 1 and with trans 0 (A:
// the graph has an alpha channel, B: trans). Sizes: a power of two on both sides, neither (one
// side odd), exactly one (the width or the height), and a graph larger than a texture tile.
// Corners: each family says what its mirrored and turned draws are; the trapezoid is the quad's.
// The screen's colour bits need a start of their own: the cells of each are drawn apart.
const StateAxis StateAxes[AxisCount] = {
    {"graph", 4, {{"plain", 0, 0}, {"keyed", 0, 1}, {"alpha", 1, 1}, {"alpha-t0", 1, 0}}},
    {"size", 5, {{"pow2", 32, 32}, {"npot", 38, 23}, {"pow2w", 64, 40}, {"pow2h", 40, 64}, {"big", 700, 300}}},
    {"corners", 4, {{"upright"}, {"mirrored"}, {"turned"}, {"trapezoid"}}},
    {"blend",
     8,
     {{"none", 0, 255},
      {"alpha96", 1, 96},
      {"alpha255", 1, 255},
      {"add128", 2, 128},
      {"add255", 2, 255},
      {"sub160", 3, 160},
      {"sub255", 3, 255},
      {"mul", 4, 255}}},
    {"bright", 2, {{"full", 255, 255, 255}, {"tinted", 255, 160, 80}}},
    {"mask", 2, {{"off"}, {"on"}}},
    {"z", 2, {{"off"}, {"on"}}},
    {"filter", 2, {{"nearest", 0}, {"bilinear", 1}}},
    {"gdi", 2, {{"off"}, {"on"}}},
    {"screen", 2, {{"16", 16}, {"32", 32}}},
};
const int SizeCount = 5, BigSize = 4;

// The big graph's first texture tile ends at column 512 (a 640-wide screen cuts a 700-wide graph
// into tiles of 512, 128 and 64): draws that show the big graph at its own size show the part
// about that seam, where it has a small key disc and fine squares.
const int SeamX = 512, SeamY = 150;

// ---------------------------------------------------------------- what a family draws with

struct SweepGraphs {
    int Sprite[SizeCount][2];  // [size][0 plain or keyed, 1 with an alpha channel]
    int Target[SizeCount];     // drawable graphs, one per size
    int Font[5];               // default font (-1), plain, edged, anti-aliased, anti-aliased with an edge
    int MaskBlock;             // a 16 x 16 mask for the mask family
    unsigned char MaskPattern[16 * 16];  // the mask screen's pattern
};

// The drawable graphs: a size with exactly one side a power of two gets such a target too, and
// the big size a target larger than a texture tile.
const int TargetSizes[SizeCount][2] = {{48, 48}, {50, 37}, {64, 48}, {48, 64}, {700, 300}};

struct Cell {
    int Family;
    int Value[AxisCount];
};

struct DrawContext {
    const SweepGraphs *Graphs;
    const Cell *Where;
    int X, Y;      // the cell's inner box's top-left corner
    int CX, CY;    // its middle
    int Size;      // the size axis's value
    int Graph;     // the sprite of the cell's kind and size
    int W, H;      // its size
    int AX, AY;    // the graph's point that a draw at the graph's own size puts on the cell's middle
    int Trans;     // the kind's trans argument
    int Corners;   // 0 upright, 1 mirrored, 2 turned, 3 trapezoid
    int Depth;     // the Z buffer is on
};

// The squares of the pattern grow with a large graph, so that one shrunk into a cell keeps them.
int Grain(int w) { return w >= 256 ? w / 16 : 4; }

uint32_t SpriteColour(int x, int y, int w, int h)
{
    int dx = 2 * x - w, dy = 2 * y - h, r = (w < h ? w : h) / 2;
    if (dx * dx + dy * dy < r * r) return 0;  // the key colour
    int grain = Grain(w);
    if (w >= 256) {
        int sx = x - SeamX, sy = y - SeamY;
        if (sx * sx + sy * sy < 12 * 12) return 0;
        if (abs(sx) < 32 && abs(sy) < 32) grain = 4;
    }
    // A top-left border shows a flip; two pixels wide (more on a large graph), so that a scaled
    // draw keeps it whichever texel row it drops.
    if (x < Grain(w) / 2 || y < Grain(w) / 2) return 0xFFFFFF;
    return (uint32_t)((60 + x * 190 / w) << 16 | (40 + y * 200 / h) << 8 |
                      (((x / grain + y / grain) & 1) ? 0xE0 : 0x50));
}

uint32_t SpriteAlpha(int x, int y, int w, int h)
{
    int a = 255 - x * 200 / w;
    if (y >= h / 2) a = a / 2 + 20;
    return (uint32_t)(a << 16 | a << 8 | a);
}

template <int W, int H>
uint32_t SpritePixel(int x, int y)
{
    return SpriteColour(x, y, W, H);
}
template <int W, int H>
uint32_t AlphaPixel(int x, int y)
{
    return SpriteAlpha(x, y, W, H);
}

// World coordinates at depth z that the default camera shows at screen pixel (x, y): depth
// changes what the Z buffer holds, not where a corner lands. The camera looks along z at the
// screen's middle, so a point's distance from the middle scales by one factor for each depth.
void ToWorld(float x, float y, float z, float *wx, float *wy)
{
    const float cx = ScreenWidth / 2.0f, cy = ScreenHeight / 2.0f;
    Vector3 probe = {cx + 100, cy + 100, z};
    float px = cx + 100, py = cy - 100;
    ProjectToScreen(&probe, &px, &py);
    *wx = cx + (x - cx) * 100 / (px - cx);
    *wy = cy + (y - cy) * 100 / (py - cy);
}

GraphVertex3D W3(float x, float y, float z, float u, float v)
{
    GraphVertex3D p = {0, 0, z, 255, 255, 255, 255, u, v};
    ToWorld(x, y, z, &p.X, &p.Y);
    return p;
}

// Corner positions of a rectangle about the cell's middle, turned by angle: top-left,
// top-right, bottom-right, bottom-left.
void RectCorners(const DrawContext &c, float halfW, float halfH, float angle, float out[4][2])
{
    const float ox[4] = {-1, 1, 1, -1}, oy[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; i++) {
        float x = ox[i] * halfW, y = oy[i] * halfH;
        out[i][0] = c.CX + x * cosf(angle) - y * sinf(angle);
        out[i][1] = c.CY + x * sinf(angle) + y * cosf(angle);
    }
}

// Texture corners in the same order, mirrored left to right when asked.
void TextureCorners(bool mirrored, float out[4][2])
{
    const float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; i++) out[i][0] = mirrored ? 1 - u[i] : u[i], out[i][1] = v[i];
}

// The scale that fits a graph's longer side (or, turned, its diagonal) into room pixels, at most
// most.
double Fit(const DrawContext &c, double room, double most, bool turned)
{
    double side = turned ? sqrt((double)c.W * c.W + (double)c.H * c.H) : (c.W > c.H ? c.W : c.H);
    double s = room / side;
    return s < most ? s : most;
}

// Draws at the graph's own size that would reach past the cell are clipped to it.
void ClipToCell(const DrawContext &c) { SetDrawClipRect(c.X - 4, c.Y - 4, c.X + 68, c.Y + 68); }
void ClipToScreen() { SetDrawClipRect(0, 0, ScreenWidth, ScreenHeight); }

void DrawPlain(const DrawContext &c)
{
    bool big = c.Size == BigSize;
    if (big) ClipToCell(c);
    if (c.Corners == 1)
        PutGraphTurn(c.CX - (c.W - c.AX), c.CY - c.AY, c.Graph, c.Trans);
    else
        PutGraph(c.CX - c.AX, c.CY - c.AY, c.Graph, c.Trans);
    if (big) ClipToScreen();
}

void DrawRotated(const DrawContext &c)
{
    bool turned = c.Corners == 2;
    double angle = turned ? 0.6 : 0.0, scale = turned ? Fit(c, 62, 1.1, true) : Fit(c, 60, 1.25, false);
    PutGraphRotate(c.CX, c.CY, scale, angle, c.Graph, c.Trans, c.Corners == 1);
}

void DrawQuad(const DrawContext &c)
{
    int x = c.CX, y = c.CY;
    if (c.Corners == 0) PutGraphQuad(x - 24, y - 18, x + 24, y - 18, x + 24, y + 18, x - 24, y + 18, c.Graph, c.Trans);
    if (c.Corners == 1) PutGraphQuad(x + 24, y - 18, x - 24, y - 18, x - 24, y + 18, x + 24, y + 18, c.Graph, c.Trans);
    if (c.Corners == 2) PutGraphQuad(x - 20, y - 26, x + 26, y - 14, x + 18, y + 24, x - 24, y + 16, c.Graph, c.Trans);
    if (c.Corners == 3) PutGraphQuad(x - 12, y - 22, x + 12, y - 22, x + 28, y + 22, x - 28, y + 22, c.Graph, c.Trans);
}

void DrawTiled(const DrawContext &c)
{
    double angle = c.Corners == 1 ? 3.14159265358979 : c.Corners == 2 ? 0.5 : 0.0;
    // The big graph is shifted so that its first tile's seam crosses the rectangle.
    int ox = c.Size == BigSize ? SeamX - 26 : 5, oy = c.Size == BigSize ? SeamY - 20 : 3;
    PutGraphTiledRect(c.X + 6, c.Y + 6, c.X + 58, c.Y + 58, ox, oy, c.Corners == 2 ? 0.75 : 1.0, angle, c.Graph,
                      c.Trans);
}

void DrawGraphPair2D(const DrawContext &c)
{
    float p[4][2], t[4][2];
    RectCorners(c, 24, 19, c.Corners == 2 ? 0.5f : 0.0f, p);
    TextureCorners(c.Corners == 1, t);
    const int order[6] = {0, 1, 3, 1, 2, 3};
    GraphVertex2D v[6];
    for (int k = 0; k < 6; k++) {
        int i = order[k];
        v[k] = GraphVertex2D{p[i][0], p[i][1], t[i][0], t[i][1], 255, 255, 255, 255};
    }
    PutGraphTriangles(v, 2, c.Graph, c.Trans);
}

// Two textured squares that cross in depth: the upright one first, then one leaning back through
// it, so that only a depth test keeps the first one's near half in front.
void DrawGraphPair3D(const DrawContext &c)
{
    float p[4][2], t[4][2];
    float angle = c.Corners == 2 ? 0.5f : 0.0f;
    TextureCorners(c.Corners == 1, t);
    const int order[6] = {0, 1, 3, 1, 2, 3};
    GraphVertex3D v[12];
    RectCorners(c, 20, 20, angle, p);
    for (int k = 0; k < 6; k++) {
        int i = order[k];
        v[k] = W3(p[i][0] - 6, p[i][1] - 6, 0, t[i][0], t[i][1]);
    }
    const float depth[4] = {-40, 40, 40, -40};
    for (int k = 0; k < 6; k++) {
        int i = order[k];
        v[6 + k] = W3(p[i][0] + 6, p[i][1] + 6, depth[i], t[i][0], t[i][1]);
    }
    PutGraphTriangles3D(v, 4, c.Graph, c.Trans);
}

void DrawBillboards(const DrawContext &c)
{
    // The nearer one first: with the Z buffer the farther one goes behind it. A graph wider than
    // the room is scaled down to it.
    double scale = Fit(c, 52, 1.0, c.Corners == 2);
    for (int k = 0; k < 2; k++) {
        float d = k ? 6.0f : -6.0f, z = k ? 30.0f : -30.0f, x, y;
        ToWorld(c.CX + d, c.CY + d, z, &x, &y);
        if (c.Corners == 0 && scale == 1.0)
            PutBillboard(x, y, z, c.Graph, c.Trans);
        else if (c.Corners == 0)
            PutBillboardScaled(x, y, z, scale, scale, c.Graph, c.Trans);
        else
            PutBillboardRotate(x, y, z, scale, c.Corners == 2 ? 0.6 : 0.0, c.Graph, c.Trans, c.Corners == 1);
    }
}

void DrawIntoTarget(const DrawContext &c)
{
    int target = c.Graphs->Target[c.Size];
    int tw = TargetSizes[c.Size][0], th = TargetSizes[c.Size][1];
    // The point of the target put on the cell's middle: the big target's seam, else its middle.
    int tx = c.Size == BigSize ? SeamX : tw / 2, ty = c.Size == BigSize ? SeamY : th / 2;
    // The state is the cell's while drawing into the graph; the graph then goes plain to the cell.
    int blendKind, blendLevel, r, g, b;
    QueryBlendMode(&blendKind, &blendLevel);
    QueryBrightness(&r, &g, &b);
    int mask = IsMaskEnabled();
    SelectDrawScreen(target);
    EnableMask(0);
    SetBlendMode(0, 255);
    SetBrightness(255, 255, 255);
    PutBoxFilled(0, 0, tx, th, PackColor(120, 90, 60));
    PutBoxFilled(tx, 0, tw, th, PackColor(50, 110, 150));
    SetBlendMode(blendKind, blendLevel);
    SetBrightness(r, g, b);
    EnableMask(mask == 1);
    if (c.Corners == 0) PutGraph(tx - c.AX, ty - c.AY, c.Graph, c.Trans);
    if (c.Corners == 1) PutGraphTurn(tx - (c.W - c.AX), ty - c.AY, c.Graph, c.Trans);
    if (c.Corners == 2) PutGraphRotate(tx, ty, 1.0, 0.6, c.Graph, c.Trans, 0);
    EnableMask(0);
    SetBlendMode(0, 255);
    SetBrightness(255, 255, 255);
    SelectDrawScreen(-2);
    SetDefaultCamera();
    ClipToCell(c);
    PutGraph(c.CX - tx, c.CY - ty, target, 0);
    ClipToScreen();
}

void DrawMaskedCell(const DrawContext &c)
{
    // The cell's own mask: a block painted into the mask screen and text written into it, over
    // the sweep's pattern; the sprite stretched across the cell through it; the pattern put back.
    PaintMaskAt(c.X + 6, c.Y + 30, c.Graphs->MaskBlock, 2);
    PutMaskText(c.X + 30, c.Y + 8, 1, "M");
    EnableMask(1);
    PutGraphStretch(c.X + 4, c.Y + 4, c.X + 60, c.Y + 60, c.Graph, c.Trans);
    EnableMask(0);
    MakeMaskAndPaint(c.X - Inset, c.Y - Inset, c.X - Inset + CellSize, c.Y - Inset + CellSize, 16, 16,
                     c.Graphs->MaskPattern);
}

int Colour(int r, int g, int b) { return PackColor(r, g, b); }

void DrawFilledShapes(const DrawContext &c)
{
    bool m = c.Corners == 1;  // mirrored: every shape given from its other end
    int x = c.X, y = c.Y;
    if (m)
        PutBox(x + 28, y + 24, x + 6, y + 6, Colour(230, 200, 60), 1);
    else
        PutBox(x + 6, y + 6, x + 28, y + 24, Colour(230, 200, 60), 1);
    PutCircle(x + 45, y + 16, 11, Colour(60, 200, 230), 1);
    PutOval(x + 17, y + 44, 12, 7, Colour(240, 90, 160), 1);
    if (m)
        PutTriangle(x + 58, y + 58, x + 48, y + 32, x + 34, y + 56, Colour(250, 250, 250), 1);
    else
        PutTriangle(x + 34, y + 56, x + 48, y + 32, x + 58, y + 58, Colour(250, 250, 250), 1);
}

void DrawOutlines(const DrawContext &c)
{
    bool m = c.Corners == 1;
    int x = c.X, y = c.Y;
    if (m)
        PutBoxFrame(x + 28, y + 24, x + 6, y + 6, Colour(230, 200, 60));
    else
        PutBoxFrame(x + 6, y + 6, x + 28, y + 24, Colour(230, 200, 60));
    PutCircle(x + 45, y + 16, 11, Colour(60, 200, 230), 0);
    PutOval(x + 17, y + 44, 12, 7, Colour(240, 90, 160), 0);
    if (m) {
        PutLine(x + 58, y + 58, x + 34, y + 32, Colour(250, 250, 250));
        PutLine(x + 58, y + 34, x + 34, y + 40, Colour(250, 120, 40));
    } else {
        PutLine(x + 34, y + 32, x + 58, y + 58, Colour(250, 250, 250));
        PutLine(x + 34, y + 40, x + 58, y + 34, Colour(250, 120, 40));
    }
    PutPoint(x + 40, y + 50, Colour(255, 255, 255));
    PutTriangle(x + 36, y + 60, x + 44, y + 46, x + 60, y + 61, Colour(120, 250, 120), 0);
}

void DrawText(const DrawContext &c, int fontIndex, bool scaled)
{
    int font = c.Graphs->Font[fontIndex];
    int colour = Colour(250, 230, 90), edge = Colour(200, 20, 20);
    int x = c.X + 6, y = c.Y + 6;
    bool vertical = c.Corners == 2;
    if (scaled) {
        PutTextScaledWithFont(x, y, 1.5, 1.25, vertical ? "Wy" : "Ag8", colour, font, edge, vertical);
        return;
    }
    if (font == -1) {
        if (vertical)
            PutTextVertical(x + 20, y, "Ag8", colour, edge);
        else
            PutText(x, y + 20, "Ag8%", colour, edge);
        return;
    }
    if (vertical)
        PutTextWithFont(x + 20, y, "Ag8", colour, font, edge, 1);
    else
        PutTextWithFont(x, y + 20, "Ag8%", colour, font, edge, 0);
}

// ---------------------------------------------------------------- the families

const unsigned AxKind = 1 << GraphKind, AxSize = 1 << GraphSize, AxCorners = 1 << Corners, AxBlend = 1 << Blend,
               AxBright = 1 << Brightness, AxMask = 1 << MaskUse, AxDepth = 1 << DepthUse, AxFilter = 1 << Filter,
               AxGdi = 1 << GdiAccess, AxScreen = 1 << ScreenBits;
const unsigned CommonAxes = AxBlend | AxBright | AxMask | AxDepth | AxFilter | AxGdi | AxScreen;
const unsigned GraphAxes = AxKind | AxSize | AxCorners | CommonAxes;
const unsigned ShapeAxes = AxCorners | CommonAxes;

struct Family {
    const char *Name;
    unsigned Axes;      // the state axes it takes
    unsigned Corners;   // which corner values it draws: bit 0 upright, 1 mirrored, 2 turned, 3 trapezoid
    void (*Draw)(const DrawContext &c);
};

const Family Families[] = {
    {"plain", GraphAxes, 3, DrawPlain},
    {"stretched", GraphAxes, 7,
     [](const DrawContext &c) {
         int l = c.CX - 26, r = c.CX + 26, t = c.CY - 20, b = c.CY + 20;
         if (c.Corners == 0) PutGraphStretch(l, t, r, b, c.Graph, c.Trans);
         if (c.Corners == 1) PutGraphStretch(r, t, l, b, c.Graph, c.Trans);
         if (c.Corners == 2) PutGraphStretch(r, b, l, t, c.Graph, c.Trans);
     }},
    {"rotated", GraphAxes, 7, DrawRotated},
    {"quad", GraphAxes, 15, DrawQuad},
    {"tiled", GraphAxes, 7, DrawTiled},
    {"triangles2d", GraphAxes, 7, DrawGraphPair2D},
    {"triangles3d", GraphAxes, 7, DrawGraphPair3D},
    {"billboard", GraphAxes, 7, DrawBillboards},
    {"drawable", GraphAxes & ~AxDepth, 7, DrawIntoTarget},
    {"masked", GraphAxes & ~AxCorners & ~AxMask, 1, DrawMaskedCell},
    {"shapes", ShapeAxes, 3, DrawFilledShapes},
    {"outlines", ShapeAxes, 3, DrawOutlines},
    {"text-default", ShapeAxes, 5, [](const DrawContext &c) { DrawText(c, 0, false); }},
    {"text-plain", ShapeAxes, 5, [](const DrawContext &c) { DrawText(c, 1, false); }},
    {"text-edged", ShapeAxes, 5, [](const DrawContext &c) { DrawText(c, 2, false); }},
    {"text-smooth", ShapeAxes, 5, [](const DrawContext &c) { DrawText(c, 3, false); }},
    {"text-smooth-edged", ShapeAxes, 5, [](const DrawContext &c) { DrawText(c, 4, false); }},
    {"text-scaled", ShapeAxes, 5, [](const DrawContext &c) { DrawText(c, 1, true); }},
};
const int FamilyCount = (int)(sizeof(Families) / sizeof(Families[0]));

// The values a family draws on an axis it takes.
std::vector<int> AxisValues(const Family &f, int axis)
{
    std::vector<int> values;
    for (int v = 0; v < StateAxes[axis].Count; v++)
        if (axis != Corners || (f.Corners & (1u << v))) values.push_back(v);
    return values;
}

// ---------------------------------------------------------------- the cells

// A family's cells at one screen depth: rows of axis values, greedily, until every pair of
// values of two of its axes is in some row. Each row starts from the first pair not yet covered; every other axis then
// takes the value that covers the most new pairs with the values already chosen, the value used
// least so far on a tie. The order is fixed, so every run draws the same cells.
std::vector<Cell> PairwiseCells(int family)
{
    const Family &f = Families[family];
    std::vector<int> axes;
    std::vector<std::vector<int>> values;
    for (int a = 0; a < AxisCount; a++)
        if (a != ScreenBits && (f.Axes & (1u << a))) axes.push_back(a), values.push_back(AxisValues(f, a));
    const int n = (int)axes.size();
    // uncovered[(i * n + j) * 8 + vi][vj] for axes i < j and value indexes vi, vj.
    std::vector<std::vector<std::vector<bool>>> uncovered((size_t)n * n);
    int left = 0;
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) {
            uncovered[(size_t)i * n + j].assign(values[i].size(), std::vector<bool>(values[j].size(), true));
            left += (int)(values[i].size() * values[j].size());
        }
    auto isOpen = [&](int i, int vi, int j, int vj) {
        return i < j ? uncovered[(size_t)i * n + j][vi][vj] : uncovered[(size_t)j * n + i][vj][vi];
    };
    std::vector<std::vector<int>> used(n);
    for (int i = 0; i < n; i++) used[i].assign(values[i].size(), 0);
    std::vector<Cell> cells;
    while (left > 0) {
        std::vector<int> row(n, -1);
        bool seeded = false;
        for (int i = 0; i < n && !seeded; i++)
            for (int j = i + 1; j < n && !seeded; j++) {
                const auto &open = uncovered[(size_t)i * n + j];
                for (size_t vi = 0; vi < open.size() && !seeded; vi++)
                    for (size_t vj = 0; vj < open[vi].size() && !seeded; vj++)
                        if (open[vi][vj]) row[i] = (int)vi, row[j] = (int)vj, seeded = true;
            }
        for (int i = 0; i < n; i++) {
            if (row[i] >= 0) continue;
            int best = 0, bestGain = -1;
            for (int v = 0; v < (int)values[i].size(); v++) {
                int gain = 0;
                for (int j = 0; j < n; j++)
                    if (j != i && row[j] >= 0) gain += isOpen(i, v, j, row[j]);
                if (gain > bestGain || (gain == bestGain && used[i][v] < used[i][best])) best = v, bestGain = gain;
            }
            row[i] = best;
        }
        Cell cell = {};
        cell.Family = family;
        for (int i = 0; i < n; i++) {
            cell.Value[axes[i]] = values[i][row[i]];
            used[i][row[i]]++;
            for (int j = i + 1; j < n; j++)
                if (uncovered[(size_t)i * n + j][row[i]][row[j]]) {
                    uncovered[(size_t)i * n + j][row[i]][row[j]] = false;
                    left--;
                }
        }
        cells.push_back(cell);
    }
    return cells;
}

// Every family's cells at each screen depth: each depth has all the pairs.
std::vector<Cell> ListCells()
{
    std::vector<Cell> cells;
    for (int depth = 0; depth < StateAxes[ScreenBits].Count; depth++)
        for (int f = 0; f < FamilyCount; f++)
            for (Cell cell : PairwiseCells(f)) {
                cell.Value[ScreenBits] = depth;
                cells.push_back(cell);
            }
    return cells;
}

// ---------------------------------------------------------------- the comparer

// How closely a model must give the reference's picture of a cell. A pixel agrees when a pixel of
// the other picture within Reach of it has every channel within Channel; a cell may hold
// Share of its drawn pixels plus Floor that do not agree, each way.
// With Between, a pixel agrees when each of its channels lies within Channel of the range that
// channel spans over the other picture's pixels within Reach: what a filter that mixes
// neighbouring texels gives.
struct Tolerance {
    int Reach, Channel;
    double Share;
    int Floor;
    bool Between;
};
const Tolerance Exact = {0, 0, 0.0, 0, false};
// Direct3D places pixel centres at half-pixel positions where the software renderer takes whole
// ones, so edges move by up to a pixel and texel boundaries by up to two for the stretched and
// turned draws; it rounds its blend and texture arithmetic its own way.
const Tolerance Direct3DTolerance = {2, 24, 0.015, 12, false};

// The differences the system requires between the models, each with the cells it covers (every
// token of the pattern is among the cell's: its family, "axis=value" of its states and
// "model=..." of the model compared), the tolerance it grants there and how many cells it may
// cover at most.
struct AllowedDifference {
    const char *Pattern;
    const char *Rule;
    Tolerance Within;
    int Most;
};
const std::vector<AllowedDifference> AllowedDifferences = {
    // Multiplying is each model's own arithmetic: the device's multiply blend takes the screen
    // times the source colour (source factor zero, destination factor the source colour) and
    // reads no alpha, where the software renderer's multiply counts the pixel's alpha among the
    // factors of the product (screen x colour x alpha / 65536), so that a weight darkens it.
    {"graph=alpha* blend=mul model=Direct3D",
     "multiplying: Direct3D's blend factors (zero, source colour) read no alpha; the software renderer's "
     "product takes the pixel's alpha as one more factor",
     {0, 255, 0.0, 0, false}, 40},
    {"text-smooth* blend=mul model=Direct3D",
     "multiplying an anti-aliased glyph: Direct3D's blend factors (zero, source colour) read no coverage; the "
     "software renderer's product takes the glyph's coverage (its alpha) as one more factor",
     {0, 255, 0.0, 0, false}, 4},
    // A graph many times larger than where it is drawn: pixel centres half a pixel apart (see
    // Direct3DTolerance) pick texels several texels apart.
    {"size=big model=Direct3D",
     "a graph shrunk twelve times: Direct3D's half-pixel centres pick texels six texels from the software "
     "renderer's",
     {3, 24, 0.04, 12, false}, 6},
    {"graph=alpha* screen=16 model=Direct3D",
     "Direct3D keeps a graph with an alpha channel on a 16-bit screen in a texture of four bits a channel",
     {2, 40, 0.02, 6, false}, 16},
    // The filter mode is Direct3D's texture filter; the software renderer takes the nearest texel
    // in every mode. A filtered pixel is a mix of the texels about it, so each of its channels
    // lies between those of the reference's pixels nearby.
    {"filter=bilinear model=Direct3D",
     "the software renderer draws the nearest texel in every filter mode; Direct3D filters under mode 1",
     {2, 24, 0.015, 12, true}, 60},
    // A quad's corners that make no parallelogram: the software renderer draws the quad as two
    // triangles, each with its own affine mapping (so the texture bends along the diagonal);
    // Direct3D draws a grid of small quads whose texture coordinates follow the quad's
    // bilinear mapping.
    {"quad corners=trapezoid model=Direct3D",
     "a general quad: two affine triangles in the software renderer, a bilinear grid in Direct3D",
     {4, 24, 0.03, 12, true}, 8},
    // An edged font draws the edge first and the letters over it: under a blend that is not
    // opaque each is blended with the screen in turn in Direct3D, where the software renderer
    // blends the finished glyph once.
    {"text-*edged blend=alpha96 model=Direct3D",
     "an edged texture font is drawn as edge then letters, each blended with the screen",
     {2, 255, 0.0, 0, false}, 10},
    {"text-*edged blend=add128 model=Direct3D",
     "an edged texture font is drawn as edge then letters, each added to the screen",
     {2, 255, 0.0, 0, false}, 10},
    {"text-*edged blend=mul model=Direct3D",
     "an edged texture font is drawn as edge then letters, each multiplied with the screen",
     {2, 255, 0.0, 0, false}, 1},
};

// Faults known to the team and awaiting their mends: cells that match are counted and listed
// apart, not failed. Each states the most cells it may take. Delete an entry when its mend lands.
struct KnownFault {
    const char *Pattern;
    const char *Fault;
    int Most;
};
const std::vector<KnownFault> KnownFaults = {};

typedef std::vector<uint32_t> CellPicture;  // CellSize x CellSize, 0x00RRGGBB

CellPicture CutCell(const Picture &screen, int index)
{
    CellPicture p((size_t)CellSize * CellSize, 0);
    int x0 = index % CellColumns * CellSize, y0 = index / CellColumns * CellSize;
    for (int y = 0; y < CellSize; y++)
        for (int x = 0; x < CellSize; x++) p[(size_t)y * CellSize + x] = screen.At(x0 + x, y0 + y);
    return p;
}

// The bar a GDI access paints across a cell after its draws, in a colour that every screen
// format holds alike.
const int GdiBarTop = CellSize / 2 - 3, GdiBarBottom = CellSize / 2 + 3, GdiBarLeft = 4, GdiBarRight = CellSize - 4;

// Whether (x, y) of a cell lies under that bar.
bool UnderGdiBar(int x, int y)
{
    return y >= GdiBarTop && y < GdiBarBottom && x >= GdiBarLeft && x < GdiBarRight;
}

// Pixels of a with no pixel of b near enough by t. With barHides, a neighbour under the GDI bar
// stands for whatever the draws put there before the bar covered it: an edge that a model moves
// by up to the tolerance's reach may move under the bar, where neither picture shows it.
int Unmatched(const CellPicture &a, const CellPicture &b, const Tolerance &t, bool barHides)
{
    int count = 0;
    for (int y = 0; y < CellSize; y++)
        for (int x = 0; x < CellSize; x++) {
            uint32_t v = a[(size_t)y * CellSize + x];
            if (ChannelDistance(v, b[(size_t)y * CellSize + x]) <= t.Channel) continue;
            if (t.Between) {
                int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
                for (int dy = -t.Reach; dy <= t.Reach; dy++)
                    for (int dx = -t.Reach; dx <= t.Reach; dx++) {
                        int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= CellSize || ny >= CellSize) continue;
                        if (barHides && UnderGdiBar(nx, ny) && !UnderGdiBar(x, y)) {
                            low[0] = low[1] = low[2] = 0, high[0] = high[1] = high[2] = 255;
                            continue;
                        }
                        uint32_t w = b[(size_t)ny * CellSize + nx];
                        for (int k = 0; k < 3; k++) {
                            int c = (int)(w >> (8 * k)) & 255;
                            if (c < low[k]) low[k] = c;
                            if (c > high[k]) high[k] = c;
                        }
                    }
                bool inside = true;
                for (int k = 0; k < 3; k++) {
                    int c = (int)(v >> (8 * k)) & 255;
                    inside = inside && c >= low[k] - t.Channel && c <= high[k] + t.Channel;
                }
                count += !inside;
                continue;
            }
            bool found = false;
            for (int dy = -t.Reach; dy <= t.Reach && !found; dy++)
                for (int dx = -t.Reach; dx <= t.Reach && !found; dx++) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= CellSize || ny >= CellSize) continue;
                    found = (barHides && UnderGdiBar(nx, ny) && !UnderGdiBar(x, y)) ||
                            ChannelDistance(v, b[(size_t)ny * CellSize + nx]) <= t.Channel;
                }
            count += !found;
        }
    return count;
}

struct Verdict {
    int Drawn, Stray, Missing, Limit;
    bool Agrees;
};

Verdict Compare(const CellPicture &model, const CellPicture &reference, const CellPicture &background,
                const Tolerance &t, bool barHides)
{
    Verdict v;
    v.Drawn = 0;
    for (size_t i = 0; i < reference.size(); i++) v.Drawn += reference[i] != background[i];
    v.Limit = (int)(v.Drawn * t.Share) + t.Floor;
    v.Stray = Unmatched(model, reference, t, barHides);
    v.Missing = Unmatched(reference, model, t, barHides);
    v.Agrees = v.Stray <= v.Limit && v.Missing <= v.Limit;
    return v;
}

// The cell's tokens: its family and each state it takes.
std::string CellLabel(const Cell &cell)
{
    const Family &f = Families[cell.Family];
    std::string label = f.Name;
    for (int a = 0; a < AxisCount; a++)
        if (f.Axes & (1u << a)) label += std::string(" ") + StateAxes[a].Name + "=" + StateAxes[a].Values[cell.Value[a]].Name;
    return label;
}

// Whether text matches a token of a pattern, in which '*' stands for any run of characters.
bool Glob(const char *pattern, const char *patternEnd, const char *text, const char *textEnd)
{
    if (pattern == patternEnd) return text == textEnd;
    if (*pattern == '*')
        for (const char *t = text;; t++) {
            if (Glob(pattern + 1, patternEnd, t, textEnd)) return true;
            if (t == textEnd) return false;
        }
    return text != textEnd && *pattern == *text && Glob(pattern + 1, patternEnd, text + 1, textEnd);
}

// Whether every token of the pattern matches one of the label's ("blend=sub*" covers sub160 and
// sub255, "text-*edged" both edged fonts).
bool Matches(const char *pattern, const std::string &label)
{
    for (const char *p = pattern; *p;) {
        while (*p == ' ') p++;
        const char *end = p;
        while (*end && *end != ' ') end++;
        if (end == p) break;
        bool found = false;
        for (size_t at = 0; at < label.size() && !found;) {
            size_t stop = label.find(' ', at);
            if (stop == std::string::npos) stop = label.size();
            found = Glob(p, end, label.data() + at, label.data() + stop);
            at = stop + 1;
        }
        if (!found) return false;
        p = end;
    }
    return true;
}

// Whether a list entry speaks of the model (its pattern holds "model=<name>").
bool NamesModel(const char *pattern, int model)
{
    std::string token = std::string("model=") + ModelNames[model];
    return Matches(token.c_str(), pattern);
}

// ---------------------------------------------------------------- drawing a model

// The mask screen's pattern, tiled from the screen's corner (so alike in every cell): a diagonal
// band and a shut corner, so that the mask's edges run neither along rows nor along columns.
void MakeMaskPattern(unsigned char *bytes)
{
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) bytes[y * 16 + x] = (x + 2 * y) / 3 % 3 == 0 || (x >= 12 && y >= 12) ? 255 : 0;
}

bool WriteSweepFiles()
{
    typedef uint32_t (*PixelFn)(int, int);
    const PixelFn colour[SizeCount] = {SpritePixel<32, 32>, SpritePixel<38, 23>, SpritePixel<64, 40>,
                                       SpritePixel<40, 64>, SpritePixel<700, 300>};
    const PixelFn alpha[SizeCount] = {AlphaPixel<32, 32>, AlphaPixel<38, 23>, AlphaPixel<64, 40>, AlphaPixel<40, 64>,
                                      AlphaPixel<700, 300>};
    for (int s = 0; s < SizeCount; s++) {
        int w = StateAxes[GraphSize].Values[s].A, h = StateAxes[GraphSize].Values[s].B;
        char name[32];
        snprintf(name, sizeof name, "s%d.bmp", s);
        if (!WriteBmp24(name, w, h, colour[s])) return false;
        snprintf(name, sizeof name, "a%d.bmp", s);
        if (!WriteBmp24(name, w, h, colour[s])) return false;
        snprintf(name, sizeof name, "a%d_a.bmp", s);
        if (!WriteBmp24(name, w, h, alpha[s])) return false;
    }
    return true;
}

::testing::AssertionResult MakeGraphs(SweepGraphs *g)
{
    for (int s = 0; s < SizeCount; s++) {
        char plain[32], alpha[32];
        snprintf(plain, sizeof plain, "s%d.bmp", s);
        snprintf(alpha, sizeof alpha, "a%d.bmp", s);
        g->Sprite[s][0] = ReadGraphFile(plain);
        g->Sprite[s][1] = ReadGraphFile(alpha);
        if (g->Sprite[s][0] == -1 || g->Sprite[s][1] == -1)
            return ::testing::AssertionFailure() << "sprite " << s << " did not load";
        g->Target[s] = CreateDrawableGraph(TargetSizes[s][0], TargetSizes[s][1]);
        if (g->Target[s] == -1) return ::testing::AssertionFailure() << "drawable graph " << s << " was refused";
    }
    g->Font[0] = -1;
    for (int k = 1; k < 5; k++) {
        g->Font[k] = CreateFontToHandle(NULL, 16, -1, k - 1, -1, -1, 0, -1, -1);
        if (g->Font[k] == -1) return ::testing::AssertionFailure() << "font type " << k - 1 << " was refused";
    }
    g->MaskBlock = NewMask(16, 16);
    if (g->MaskBlock == -1) return ::testing::AssertionFailure() << "no mask";
    unsigned char block[16 * 16];
    for (int i = 0; i < 256; i++) block[i] = (i % 16 + i / 16) % 5 < 2 ? 255 : 0;
    if (PutMaskData(16, 16, block, g->MaskBlock) != 0) return ::testing::AssertionFailure() << "mask data refused";
    if (StartMaskScreen() != 0 || EnableMask(0) != 0) return ::testing::AssertionFailure() << "no mask screen";
    MakeMaskPattern(g->MaskPattern);
    if (MakeMaskAndPaint(0, 0, ScreenWidth, ScreenHeight, 16, 16, g->MaskPattern) != 0)
        return ::testing::AssertionFailure() << "the mask pattern was refused";
    return ::testing::AssertionSuccess();
}

void ResetState()
{
    EnableMask(0);
    SetBlendMode(0, 255);
    SetBrightness(255, 255, 255);
    EnableZBuffer(0);
    SetDrawFilterMode(0);
}

void DrawBackground(int index)
{
    int x = index % CellColumns * CellSize, y = index / CellColumns * CellSize, h = CellSize / 2;
    PutBoxFilled(x, y, x + h, y + h, Colour(128, 96, 64));
    PutBoxFilled(x + h, y, x + CellSize, y + h, Colour(64, 128, 96));
    PutBoxFilled(x, y + h, x + h, y + CellSize, Colour(96, 128, 176));
    PutBoxFilled(x + h, y + h, x + CellSize, y + CellSize, Colour(176, 176, 176));
}

// What a GDI access did: a device context in a model that has one, or none (where the sweep
// paints the bar with the engine instead, so that every model shows the same cell).
struct GdiCounts {
    int WithDC = 0, WithoutDC = 0, Refused = 0;
};

void ResetState();

// Right after the cell's draws, under the cell's states (which GDI does not heed).
void GdiBetweenDraws(int index, GdiCounts *counts)
{
    int x = index % CellColumns * CellSize, y = index / CellColumns * CellSize;
    RECT bar = {x + GdiBarLeft, y + GdiBarTop, x + GdiBarRight, y + GdiBarBottom};
    HDC dc = GetDrawTargetDC();
    if (!dc) {
        counts->WithoutDC++;
        ResetState();
        PutBoxFilled(bar.left, bar.top, bar.right, bar.bottom, Colour(255, 0, 255));
        return;
    }
    HBRUSH brush = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(dc, &bar, brush);
    DeleteObject(brush);
    counts->WithDC++;
    if (ReleaseDrawTargetDC(dc) != 0) counts->Refused++;
}

void DrawCell(const SweepGraphs &g, const Cell &cell, int index, GdiCounts *gdi)
{
    DrawContext c;
    c.Graphs = &g;
    c.Where = &cell;
    c.X = index % CellColumns * CellSize + Inset;
    c.Y = index / CellColumns * CellSize + Inset;
    c.CX = c.X + 32;
    c.CY = c.Y + 32;
    int size = cell.Value[GraphSize];
    const StateValue &kind = StateAxes[GraphKind].Values[cell.Value[GraphKind]];
    c.Size = size;
    c.Graph = g.Sprite[size][kind.A];
    c.W = StateAxes[GraphSize].Values[size].A;
    c.H = StateAxes[GraphSize].Values[size].B;
    c.AX = size == BigSize ? SeamX : c.W / 2;
    c.AY = size == BigSize ? SeamY : c.H / 2;
    c.Trans = kind.B;
    c.Corners = cell.Value[Corners];
    c.Depth = cell.Value[DepthUse];
    const StateValue &blend = StateAxes[Blend].Values[cell.Value[Blend]];
    const StateValue &bright = StateAxes[Brightness].Values[cell.Value[Brightness]];
    SetBlendMode(blend.A, blend.B);
    SetBrightness(bright.A, bright.B, bright.C);
    EnableZBuffer(c.Depth);
    SetDrawFilterMode(StateAxes[Filter].Values[cell.Value[Filter]].A);
    EnableMask(cell.Value[MaskUse]);
    Families[cell.Family].Draw(c);
    if (cell.Value[GdiAccess]) GdiBetweenDraws(index, gdi);
    ResetState();
}

// Starts the engine in the model at the screen's colour bits and checks both took.
::testing::AssertionResult StartSweepModel(int model, int bits)
{
    ::testing::AssertionResult started = StartInModel(model, ScreenWidth, ScreenHeight, bits);
    if (!started) return started;
    int w = 0, h = 0, got = 0;
    QueryScreenSize(&w, &h, &got);
    if (got != bits || GetScreenColorBits() != bits)
        return ::testing::AssertionFailure() << ModelNames[model] << " runs a " << GetScreenColorBits()
                                             << "-bit screen where " << bits << " bits were asked";
    return ::testing::AssertionSuccess();
}

// Draws the cells (indexes into all) in a model started here at the screen's colour bits;
// see(cell index, picture, background) takes each cell's picture as it is read.
template <typename See>
::testing::AssertionResult DrawModel(int model, int bits, const std::vector<Cell> &all, const std::vector<size_t> &which,
                                     GdiCounts *gdi, See see)
{
    ::testing::AssertionResult started = StartSweepModel(model, bits);
    if (!started) return started;
    SweepGraphs g;
    ::testing::AssertionResult made = MakeGraphs(&g);
    if (!made) return made;
    if (SelectDrawScreen(-2) != 0) return ::testing::AssertionFailure() << "no back screen";
    // The 3-D families place their corners on the z = 0 plane by screen pixels.
    SetDefaultCamera();
    GraphVertex3D probe = W3(100, 120, 30, 0, 0);
    Vector3 point = {probe.X, probe.Y, probe.Z};
    float px = 0, py = 0;
    if (ProjectToScreen(&point, &px, &py) != 0 || fabsf(px - 100) > 0.5f || fabsf(py - 120) > 0.5f)
        return ::testing::AssertionFailure() << "the default camera puts (100, 120) at (" << px << ", " << py << ")";
    for (size_t first = 0; first < which.size(); first += CellsPerScreen) {
        size_t count = which.size() - first < (size_t)CellsPerScreen ? which.size() - first : (size_t)CellsPerScreen;
        ResetState();
        SetDefaultCamera();
        EraseDrawScreen();
        for (int i = 0; i < CellsPerScreen; i++) DrawBackground(i);
        Picture plain = ReadDrawScreen();
        for (size_t i = 0; i < count; i++) DrawCell(g, all[which[first + i]], (int)i, gdi);
        Picture drawn = ReadDrawScreen();
        if (drawn.Width != ScreenWidth || drawn.Height != ScreenHeight || plain.Width != ScreenWidth)
            return ::testing::AssertionFailure() << "the back screen could not be read";
        for (size_t i = 0; i < count; i++) see(which[first + i], CutCell(drawn, (int)i), CutCell(plain, (int)i));
        ProcessMessage();
    }
    return ::testing::AssertionSuccess();
}

// With KZ_SWEEP_DUMP naming a folder, each differing cell is written there as a BMP file: the
// reference, the model's picture and where they differ, side by side.
void DumpCell(const std::string &name, const CellPicture &reference, const CellPicture &model)
{
    const char *folder = getenv("KZ_SWEEP_DUMP");
    if (!folder || !*folder) return;
    const int w = CellSize * 3, h = CellSize, row = w * 3;
    std::vector<uint8_t> file(54 + (size_t)row * h, 0);
    auto put32 = [&](size_t at, uint32_t v) { memcpy(&file[at], &v, 4); };
    file[0] = 'B', file[1] = 'M';
    put32(2, (uint32_t)file.size());
    put32(10, 54);
    put32(14, 40);
    put32(18, (uint32_t)w);
    put32(22, (uint32_t)h);
    file[26] = 1, file[28] = 24;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            size_t i = (size_t)y * CellSize + x % CellSize;
            uint32_t v = x < CellSize ? reference[i] : x < 2 * CellSize ? model[i]
                                                     : (reference[i] == model[i] ? 0 : ChannelDistance(reference[i], model[i]) > 24 ? 0xFFFFFF : 0x808080);
            uint8_t *px = &file[54 + (size_t)(h - 1 - y) * row + (size_t)x * 3];
            px[0] = v & 255, px[1] = (v >> 8) & 255, px[2] = (v >> 16) & 255;
        }
    WriteBytes(std::string(folder) + "\\" + name + ".bmp", file);
}

// Whether a cell's picture shows nothing but its background (and the bar of its GDI access).
bool DrawsNothing(const Cell &cell, const CellPicture &p, const CellPicture &background)
{
    for (int y = 0; y < CellSize; y++)
        for (int x = 0; x < CellSize; x++) {
            bool bar = cell.Value[GdiAccess] && UnderGdiBar(x, y);
            if (!bar && p[(size_t)y * CellSize + x] != background[(size_t)y * CellSize + x]) return false;
        }
    return true;
}

class DrawSweep : public ::testing::Test {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzsweep"); }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

// One model at one screen depth: the cells of that depth drawn in memory images and in the model.
struct SweepRun {
    int Model, Bits;
};
// Every model but the reference at every depth (the 32-bit ones run on a screen of their own).
const SweepRun SweepRuns[] = {{DirectDraw, 16}, {Direct3D, 16}, {DirectDraw, 32}, {Direct3D, 32}};

class ModelSweep : public ::testing::TestWithParam<SweepRun> {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzsweep"); }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

// Draws the cells of the run's screen depth in memory images and in the model and compares them.
TEST_P(ModelSweep, EveryFamilyUnderEveryPairOfStatesAgreesWithMemoryImages)
{
    const int model = GetParam().Model, bits = GetParam().Bits;
    // A window's screens take the desktop's depth: a 32-bit screen needs a 32-bit desktop, which
    // the deep-screen run gives (the window screens of the test run are 16-bit).
    if (bits != 16 && DesktopColorBits() != bits)
        GTEST_SKIP() << "a " << DesktopColorBits() << "-bit desktop has no " << bits << "-bit window screens";
    ASSERT_TRUE(WriteSweepFiles());
    const std::vector<Cell> cells = ListCells();
    const char *name = ModelNames[model];
    const Tolerance usual = model == Direct3D ? Direct3DTolerance : Exact;
    std::vector<size_t> which;
    for (size_t i = 0; i < cells.size(); i++)
        if (StateAxes[ScreenBits].Values[cells[i].Value[ScreenBits]].A == bits) which.push_back(i);
    printf("%zu cells of %d families, %zu of them on a %d-bit screen\n", cells.size(), FamilyCount, which.size(), bits);

    std::vector<int> knownCells(KnownFaults.size(), 0), allowedCells(AllowedDifferences.size(), 0);
    int failures = 0, compared = 0, blank = 0;
    GdiCounts referenceGdi, modelGdi;
    // Failed cells by family, and by each value of each axis, to show their pattern.
    std::map<std::string, int> failedByFamily;
    std::map<std::string, std::vector<int>> failedByValue;
    // Whether a cell that differs, or draws nothing in memory images, is a listed one.
    auto listed = [&](const std::string &label, const CellPicture *p, const CellPicture &reference,
                      const CellPicture &background, bool barHides) {
        for (size_t k = 0; k < AllowedDifferences.size(); k++)
            if (Matches(AllowedDifferences[k].Pattern, label) &&
                (!p || Compare(*p, reference, background, AllowedDifferences[k].Within, barHides).Agrees)) {
                allowedCells[k]++;
                return true;
            }
        for (size_t k = 0; k < KnownFaults.size(); k++)
            if (Matches(KnownFaults[k].Pattern, label)) {
                knownCells[k]++;
                return true;
            }
        return false;
    };

    // The background is the same in every cell; each position's is kept.
    std::map<size_t, CellPicture> reference;
    std::vector<CellPicture> background(CellsPerScreen);
    DWORD start = GetTickCount();
    size_t readSoFar = 0;
    ASSERT_TRUE(DrawModel(MemImg, bits, cells, which, &referenceGdi, [&](size_t i, CellPicture p, CellPicture b) {
        reference[i].swap(p);
        background[readSoFar++ % CellsPerScreen].swap(b);
    }));
    EndTestEngine();
    printf("MemImg: %zu cells drawn in %lu ms\n", which.size(), (unsigned long)(GetTickCount() - start));

    // A cell that draws nothing on memory images tests nothing.
    for (size_t n = 0; n < which.size(); n++) {
        size_t i = which[n];
        if (!DrawsNothing(cells[i], reference[i], background[n % CellsPerScreen])) continue;
        std::string label = CellLabel(cells[i]) + " model=MemImg";
        if (listed(label, nullptr, reference[i], background[n % CellsPerScreen], false)) continue;
        if (blank++ < 20) ADD_FAILURE() << label << ": nothing drawn on memory images";
    }

    start = GetTickCount();
    size_t drawnSoFar = 0;
    ASSERT_TRUE(DrawModel(model, bits, cells, which, &modelGdi, [&](size_t i, CellPicture p, CellPicture) {
        const CellPicture &b = background[drawnSoFar++ % CellsPerScreen];
        compared++;
        std::string label = CellLabel(cells[i]) + " model=" + name;
        const bool barHides = cells[i].Value[GdiAccess] != 0;
        Verdict v = Compare(p, reference[i], b, usual, barHides);
        if (v.Agrees || listed(label, &p, reference[i], b, barHides)) return;
        failures++;
        std::string group = std::string(Families[cells[i].Family].Name) + " in " + name;
        failedByFamily[group]++;
        std::vector<int> &byValue = failedByValue[group];
        byValue.resize(AxisCount * 8);
        for (int a = 0; a < AxisCount; a++) byValue[a * 8 + cells[i].Value[a]]++;
        if (failures <= 200)
            printf("DIFF %s: %d drawn, %d stray, %d missing, limit %d (cell %zu)\n", label.c_str(), v.Drawn, v.Stray,
                   v.Missing, v.Limit, i);
        DumpCell(std::string(name) + "-" + std::to_string(i), reference[i], p);
    }));
    EndTestEngine();
    printf("%s: %zu cells drawn and compared in %lu ms\n", name, which.size(), (unsigned long)(GetTickCount() - start));

    for (const auto &f : failedByFamily) {
        printf("%d cells of %s differ;", f.second, f.first.c_str());
        const std::vector<int> &byValue = failedByValue[f.first];
        for (int a = 0; a < AxisCount; a++)
            for (int k = 0; k < StateAxes[a].Count; k++)
                if (byValue[a * 8 + k] && byValue[a * 8 + k] != f.second)
                    printf(" %s=%s %d", StateAxes[a].Name, StateAxes[a].Values[k].Name, byValue[a * 8 + k]);
        printf("\n");
    }
    EXPECT_EQ(0, blank) << "cells that draw nothing on memory images";
    EXPECT_EQ(0, failures) << "cells whose models disagree (listed above as DIFF)";
    // Every cell of the depth was drawn and compared in the model, and each GDI access got its
    // device context there (memory images have none: the sweep paints their bar itself).
    EXPECT_EQ((int)which.size(), compared) << "cells compared in " << name;
    EXPECT_GT(which.size() * 3, cells.size()) << "a depth's share of the cells";
    int gdiCells = 0;
    for (size_t i : which) gdiCells += cells[i].Value[GdiAccess];
    EXPECT_GT(gdiCells, 0);
    EXPECT_EQ(gdiCells, modelGdi.WithDC) << "GDI accesses with a device context in " << name;
    EXPECT_EQ(0, modelGdi.Refused) << "device contexts not given back";
    EXPECT_EQ(gdiCells, referenceGdi.WithDC + referenceGdi.WithoutDC);
    // Each list entry of this model and depth (or of the memory-image reference) covers at least
    // one cell and no more than its bound.
    std::string depthToken = std::string("screen=") + StateAxes[ScreenBits].Values[bits == 16 ? 0 : 1].Name;
    auto applies = [&](const char *pattern) {
        std::string other = std::string("screen=") + StateAxes[ScreenBits].Values[bits == 16 ? 1 : 0].Name;
        return (NamesModel(pattern, model) || NamesModel(pattern, MemImg)) && !Matches(other.c_str(), pattern);
    };
    for (size_t k = 0; k < AllowedDifferences.size(); k++) {
        const AllowedDifference &d = AllowedDifferences[k];
        if (!applies(d.Pattern)) continue;
        printf("%d cells differ as allowed: %s\n", allowedCells[k], d.Rule);
        EXPECT_GE(allowedCells[k], 1) << "no cell differs as allowed by \"" << d.Pattern << "\"";
        EXPECT_LE(allowedCells[k], d.Most) << "too many cells differ as allowed by \"" << d.Pattern << "\"";
    }
    for (size_t k = 0; k < KnownFaults.size(); k++) {
        const KnownFault &f = KnownFaults[k];
        if (!applies(f.Pattern)) continue;
        printf("%d cells show the known fault: %s\n", knownCells[k], f.Fault);
        EXPECT_GE(knownCells[k], 1) << "no cell shows the known fault \"" << f.Pattern << "\": is it mended?";
        EXPECT_LE(knownCells[k], f.Most) << "too many cells taken as the known fault \"" << f.Pattern << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, ModelSweep, ::testing::ValuesIn(SweepRuns),
                         [](const ::testing::TestParamInfo<SweepRun> &info) {
                             return std::string(ModelNames[info.param.Model]) + std::to_string(info.param.Bits);
                         });

// The cells hold every pair of values of any two axes of each family at each screen depth,
// checked here by counting rather than by the generator's own bookkeeping; and the set stays far
// below the product.
TEST_F(DrawSweep, EveryPairOfStatesOfEveryFamilyIsAmongTheCells)
{
    const std::vector<Cell> cells = ListCells();
    size_t product = 0;
    for (int f = 0; f < FamilyCount; f++) {
        std::vector<int> axes;
        size_t combinations = 1;
        for (int a = 0; a < AxisCount; a++)
            if (Families[f].Axes & (1u << a)) axes.push_back(a), combinations *= AxisValues(Families[f], a).size();
        product += combinations;
        std::set<std::vector<int>> seen;
        for (const Cell &cell : cells) {
            if (cell.Family != f) continue;
            // Each pair is also drawn at each depth.
            for (int a : axes)
                if (a != ScreenBits) seen.insert({a, cell.Value[a], ScreenBits, cell.Value[ScreenBits]});
            for (int a = 0; a < AxisCount; a++) {
                if (!(Families[f].Axes & (1u << a))) {
                    EXPECT_EQ(0, cell.Value[a]) << Families[f].Name << " on " << StateAxes[a].Name;
                }
            }
            for (int a : axes)
                for (int b : axes)
                    if (a < b && b != ScreenBits) seen.insert({a, cell.Value[a], b, cell.Value[b], cell.Value[ScreenBits]});
        }
        for (int depth = 0; depth < StateAxes[ScreenBits].Count; depth++)
            for (int a : axes)
                for (int b : axes) {
                    if (a >= b || b == ScreenBits) continue;
                    for (int va : AxisValues(Families[f], a))
                        for (int vb : AxisValues(Families[f], b))
                            EXPECT_TRUE(seen.count({a, va, b, vb, depth}))
                                << Families[f].Name << ": no cell with " << StateAxes[a].Name << "="
                                << StateAxes[a].Values[va].Name << " and " << StateAxes[b].Name << "="
                                << StateAxes[b].Values[vb].Name << " on the " << StateAxes[ScreenBits].Values[depth].Name
                                << "-bit screen";
                }
    }
    printf("%zu cells where the product of the states has %zu\n", cells.size(), product);
    // Each model is compared at each depth.
    for (int model : {DirectDraw, Direct3D})
        for (int depth = 0; depth < StateAxes[ScreenBits].Count; depth++) {
            int runs = 0;
            for (const SweepRun &run : SweepRuns) runs += run.Model == model && run.Bits == StateAxes[ScreenBits].Values[depth].A;
            EXPECT_EQ(1, runs) << ModelNames[model] << " at " << StateAxes[ScreenBits].Values[depth].A << " bits";
        }
    // KZ_SWEEP_LIST set: every cell's label, by its index.
    if (getenv("KZ_SWEEP_LIST"))
        for (size_t i = 0; i < cells.size(); i++) printf("cell %zu: %s\n", i, CellLabel(cells[i]).c_str());
    EXPECT_LT(cells.size() * 20, product);
}

}  // namespace
