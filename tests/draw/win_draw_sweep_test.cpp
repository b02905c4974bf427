// Every drawing family crossed with the draw states, drawn in the three screen models and
// compared cell by cell. One table of families, one of states, and the comparer: each cell is one
// family under one combination of the states that family takes, drawn into a 64 x 64 square of
// the back screen over the same background in every model. Memory-image screens are the
// reference; DirectDraw surfaces must give the same pixels and Direct3D the same picture within
// the tolerance stated below. The differences the system allows between the models are listed by
// name with the cells they cover; so are the faults known to be awaiting their mends. Any other
// difference fails the sweep and names its cell.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_internal.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"
#include "public/support/screen_models.h"
#include "depth_scene.h"

namespace {

const int ScreenWidth = 640, ScreenHeight = 480;
// Cells are CellSize squares in rows of CellColumns; a family draws within a few pixels of the
// cell's middle 56 x 56, so that Direct3D's edges stay inside the cell.
const int CellSize = 64, CellColumns = 10, CellRows = 7, CellsPerScreen = CellColumns * CellRows;

// ---------------------------------------------------------------- the states

enum Axis { GraphKind, GraphSize, Corners, Blend, Brightness, MaskUse, DepthUse, AxisCount };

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
// value. Graph kinds: plain graphs drawn opaque, the same graphs drawn leaving out their key
// colour, and graphs with an alpha channel. Sizes: a power of two on both sides, and neither
// (one side odd). Corners: each family says what its mirrored and turned draws are.
const StateAxis StateAxes[AxisCount] = {
    {"graph", 3, {{"plain"}, {"keyed"}, {"alpha"}}},
    {"size", 2, {{"pow2", 32, 32}, {"npot", 38, 23}}},
    {"corners", 3, {{"upright"}, {"mirrored"}, {"turned"}}},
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
};

// ---------------------------------------------------------------- what a family draws with

struct SweepGraphs {
    int Sprite[2][2];  // [size][0 plain or keyed, 1 with an alpha channel]
    int Target[2];     // drawable graphs, one per size
    int Font[5];       // default font (-1), plain, edged, anti-aliased, anti-aliased with an edge
    int MaskBlock;     // a 16 x 16 mask for the mask family
    unsigned char MaskPattern[16 * 16];  // the mask screen's pattern
};

struct Cell {
    int Family;
    int Value[AxisCount];
};

struct DrawContext {
    const SweepGraphs *Graphs;
    const Cell *Where;
    int X, Y;      // the cell's top-left corner
    int CX, CY;    // its middle
    int Graph;     // the sprite of the cell's kind and size
    int W, H;      // its size
    int Trans;     // 1 for keyed and alpha graphs
    int Corners;   // 0 upright, 1 mirrored, 2 turned
    int Depth;     // the Z buffer is on
};

uint32_t SpriteColour(int x, int y, int w, int h)
{
    int dx = 2 * x - w, dy = 2 * y - h, r = (w < h ? w : h) / 2;
    if (dx * dx + dy * dy < r * r) return 0;  // the key colour
    // A top-left border shows a flip; two pixels wide, so that a scaled draw keeps it whichever
    // texel row it drops.
    if (x < 2 || y < 2) return 0xFFFFFF;
    return (uint32_t)((60 + x * 190 / w) << 16 | (40 + y * 200 / h) << 8 | (((x / 4 + y / 4) & 1) ? 0xE0 : 0x50));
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
    // The nearer one first: with the Z buffer the farther one goes behind it.
    for (int k = 0; k < 2; k++) {
        float d = k ? 6.0f : -6.0f, z = k ? 30.0f : -30.0f, x, y;
        ToWorld(c.CX + d, c.CY + d, z, &x, &y);
        if (c.Corners == 0)
            PutBillboard(x, y, z, c.Graph, c.Trans);
        else
            PutBillboardRotate(x, y, z, 1.0, c.Corners == 2 ? 0.6 : 0.0, c.Graph, c.Trans, c.Corners == 1);
    }
}

void DrawIntoTarget(const DrawContext &c)
{
    int target = c.Graphs->Target[c.Where->Value[GraphSize]];
    int tw = 0, th = 0;
    QueryGraphSize(target, &tw, &th);
    // The state is the cell's while drawing into the graph; the graph then goes plain to the cell.
    int blendKind, blendLevel, r, g, b;
    QueryBlendMode(&blendKind, &blendLevel);
    QueryBrightness(&r, &g, &b);
    int mask = IsMaskEnabled();
    SelectDrawScreen(target);
    EnableMask(0);
    SetBlendMode(0, 255);
    SetBrightness(255, 255, 255);
    PutBoxFilled(0, 0, tw / 2, th, PackColor(120, 90, 60));
    PutBoxFilled(tw / 2, 0, tw, th, PackColor(50, 110, 150));
    SetBlendMode(blendKind, blendLevel);
    SetBrightness(r, g, b);
    EnableMask(mask == 1);
    int x = (tw - c.W) / 2, y = (th - c.H) / 2;
    if (c.Corners == 0) PutGraph(x, y, c.Graph, c.Trans);
    if (c.Corners == 1) PutGraphTurn(x, y, c.Graph, c.Trans);
    if (c.Corners == 2) PutGraphRotate(tw / 2, th / 2, 1.0, 0.6, c.Graph, c.Trans, 0);
    EnableMask(0);
    SetBlendMode(0, 255);
    SetBrightness(255, 255, 255);
    SelectDrawScreen(-2);
    SetDefaultCamera();
    PutGraph(c.CX - tw / 2, c.CY - th / 2, target, 0);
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
    MakeMaskAndPaint(c.X, c.Y, c.X + CellSize, c.Y + CellSize, 16, 16, c.Graphs->MaskPattern);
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
               AxBright = 1 << Brightness, AxMask = 1 << MaskUse, AxDepth = 1 << DepthUse;
const unsigned GraphAxes = AxKind | AxSize | AxCorners | AxBlend | AxBright | AxMask | AxDepth;
const unsigned ShapeAxes = AxCorners | AxBlend | AxBright | AxMask | AxDepth;

struct Family {
    const char *Name;
    unsigned Axes;      // the state axes it takes
    unsigned Corners;   // which corner values it draws: bit 0 upright, 1 mirrored, 2 turned
    void (*Draw)(const DrawContext &c);
};

const Family Families[] = {
    {"plain", GraphAxes, 3,
     [](const DrawContext &c) {
         if (c.Corners == 1)
             PutGraphTurn(c.CX - c.W / 2, c.CY - c.H / 2, c.Graph, c.Trans);
         else
             PutGraph(c.CX - c.W / 2, c.CY - c.H / 2, c.Graph, c.Trans);
     }},
    {"stretched", GraphAxes, 7,
     [](const DrawContext &c) {
         int l = c.CX - 26, r = c.CX + 26, t = c.CY - 20, b = c.CY + 20;
         if (c.Corners == 0) PutGraphStretch(l, t, r, b, c.Graph, c.Trans);
         if (c.Corners == 1) PutGraphStretch(r, t, l, b, c.Graph, c.Trans);
         if (c.Corners == 2) PutGraphStretch(r, b, l, t, c.Graph, c.Trans);
     }},
    {"rotated", GraphAxes, 7,
     [](const DrawContext &c) {
         double angle = c.Corners == 2 ? 0.6 : 0.0, scale = c.Corners == 2 ? 1.1 : 1.25;
         PutGraphRotate(c.CX, c.CY, scale, angle, c.Graph, c.Trans, c.Corners == 1);
     }},
    {"quad", GraphAxes, 7,
     [](const DrawContext &c) {
         int x = c.CX, y = c.CY;
         if (c.Corners == 0) PutGraphQuad(x - 24, y - 18, x + 24, y - 18, x + 24, y + 18, x - 24, y + 18, c.Graph, c.Trans);
         if (c.Corners == 1) PutGraphQuad(x + 24, y - 18, x - 24, y - 18, x - 24, y + 18, x + 24, y + 18, c.Graph, c.Trans);
         if (c.Corners == 2) PutGraphQuad(x - 20, y - 26, x + 26, y - 14, x + 18, y + 24, x - 24, y + 16, c.Graph, c.Trans);
     }},
    {"tiled", GraphAxes, 7,
     [](const DrawContext &c) {
         double angle = c.Corners == 1 ? 3.14159265358979 : c.Corners == 2 ? 0.5 : 0.0;
         PutGraphTiledRect(c.X + 6, c.Y + 6, c.X + 58, c.Y + 58, 5, 3, c.Corners == 2 ? 0.75 : 1.0, angle, c.Graph,
                           c.Trans);
     }},
    {"triangles2d", GraphAxes, 7, DrawGraphPair2D},
    {"triangles3d", GraphAxes, 7, DrawGraphPair3D},
    {"billboard", GraphAxes, 7, DrawBillboards},
    {"drawable", GraphAxes & ~AxDepth, 7, DrawIntoTarget},
    {"masked", AxKind | AxSize | AxBlend | AxBright | AxDepth, 1, DrawMaskedCell},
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

// ---------------------------------------------------------------- the comparer

// How closely a model must give the reference's picture of a cell. A pixel agrees when a pixel of
// the other picture within Reach of it has every channel within Channel; a cell may hold
// Share of its drawn pixels plus Floor that do not agree, each way.
struct Tolerance {
    int Reach, Channel;
    double Share;
    int Floor;
};
const Tolerance Exact = {0, 0, 0.0, 0};
// Direct3D places pixel centres at half-pixel positions where the software renderer takes whole
// ones, so edges move by up to a pixel and texel boundaries by up to two for the stretched and
// turned draws; it rounds its blend and texture arithmetic its own way and keeps alpha-channel
// graphs in 4-bit alpha.
const Tolerance Direct3DTolerance = {2, 24, 0.015, 12};

// The differences the system requires between the models, each with the cells it covers (every
// token of the pattern is among the cell's: its family, "axis=value" of its states and
// "model=..." of the model compared) and the tolerance it grants there.
struct AllowedDifference {
    const char *Pattern;
    const char *Rule;
    Tolerance Within;
};
const std::vector<AllowedDifference> AllowedDifferences = {
    {"graph=alpha blend=mul model=Direct3D",
     "Direct3D multiplies the screen by the texel's colour alone, where the software renderer weights the "
     "product by the pixel's alpha",
     {0, 255, 0.0, 0}},
    {"graph=alpha model=Direct3D",
     "Direct3D keeps a graph with an alpha channel on a 16-bit screen in a texture of four bits a channel",
     {2, 40, 0.02, 6}},
};

// Faults known to the team and awaiting their mends: cells that match are counted and listed
// apart, not failed. Delete an entry when its mend lands.
struct KnownFault {
    const char *Pattern;
    const char *Fault;
};
const std::vector<KnownFault> KnownFaults = {
    // Found by this sweep, not yet mended:
    {"graph=keyed blend=mul model=Direct3D", "Direct3D: a multiplied keyed graph draws its key texels as black"},
    {"text-* blend=mul model=Direct3D", "Direct3D: multiplied text draws the glyph cells' empty texels as black"},
    // (Under a mask Direct3D's lost depth test hides this one today.)
    {"billboard z=on model=Direct3D",
     "memory images and DirectDraw: billboards write no depth, so a farther one drawn later covers them"},
    {"shapes blend=sub160 bright=tinted model=Direct3D",
     "subtracted shapes under a tint below level 255: the software renderer and Direct3D take other colours"},
    {"outlines blend=sub160 bright=tinted model=Direct3D",
     "subtracted outlines under a tint below level 255: the software renderer and Direct3D take other colours"},
    {"text-*edged blend=alpha96 model=Direct3D",
     "Direct3D blends an edged font's edge and its letters one over the other, the software renderer once"},
    {"text-*edged blend=add128 model=Direct3D",
     "Direct3D adds an edged font's edge and its letters one over the other, the software renderer once"},
    {"text-*edged blend=sub160 model=Direct3D",
     "Direct3D subtracts an edged font's edge and its letters one over the other, the software renderer once"},
    {"text-edged blend=sub255 mask=on model=Direct3D",
     "Direct3D subtracts an edged font's edge and its letters one over the other, and under a mask the black "
     "they leave counts as the mask's key colour and is not drawn"},
    {"tiled size=npot corners=mirrored model=Direct3D",
     "Direct3D: mirrored tiled copies of a graph whose sides are not powers of two stray from the software "
     "renderer's along their edges (2 to 4 in 100 pixels)"},
    {"triangles3d size=npot corners=mirrored model=Direct3D",
     "Direct3D: mirrored 3-D lists of a graph whose sides are not powers of two stray from the software "
     "renderer's along their edges (2 to 4 in 100 pixels)"},
    {"triangles3d blend=sub* mask=on model=Direct3D",
     "Direct3D: a subtracted 3-D list under a mask loses part of where its triangles overlap"},
    {"text-scaled corners=turned blend=sub255 mask=on model=MemImg",
     "vertical scaled text subtracted at level 255 under a mask draws nothing (in all three models)"},
    {"drawable blend=sub160 mask=on model=Direct3D",
     "subtraction into a drawable graph under a mask: Direct3D and the software renderer differ in places"},
};

int ChannelDistance(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int d = abs((int)((a >> shift) & 255) - (int)((b >> shift) & 255));
        if (d > worst) worst = d;
    }
    return worst;
}

typedef std::vector<uint32_t> CellPicture;  // CellSize x CellSize, 0x00RRGGBB

CellPicture CutCell(const Picture &screen, int index)
{
    CellPicture p((size_t)CellSize * CellSize, 0);
    int x0 = index % CellColumns * CellSize, y0 = index / CellColumns * CellSize;
    for (int y = 0; y < CellSize; y++)
        for (int x = 0; x < CellSize; x++) p[(size_t)y * CellSize + x] = screen.At(x0 + x, y0 + y);
    return p;
}

// Pixels of a with no pixel of b near enough by t.
int Unmatched(const CellPicture &a, const CellPicture &b, const Tolerance &t)
{
    int count = 0;
    for (int y = 0; y < CellSize; y++)
        for (int x = 0; x < CellSize; x++) {
            uint32_t v = a[(size_t)y * CellSize + x];
            if (ChannelDistance(v, b[(size_t)y * CellSize + x]) <= t.Channel) continue;
            bool found = false;
            for (int dy = -t.Reach; dy <= t.Reach && !found; dy++)
                for (int dx = -t.Reach; dx <= t.Reach && !found; dx++) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= CellSize || ny >= CellSize) continue;
                    found = ChannelDistance(v, b[(size_t)ny * CellSize + nx]) <= t.Channel;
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
                const Tolerance &t)
{
    Verdict v;
    v.Drawn = 0;
    for (size_t i = 0; i < reference.size(); i++) v.Drawn += reference[i] != background[i];
    v.Limit = (int)(v.Drawn * t.Share) + t.Floor;
    v.Stray = Unmatched(model, reference, t);
    v.Missing = Unmatched(reference, model, t);
    v.Agrees = v.Stray <= v.Limit && v.Missing <= v.Limit;
    return v;
}

// The cell's tokens: its family, each state it takes, the model compared.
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

std::vector<Cell> ListCells()
{
    std::vector<Cell> cells;
    for (int f = 0; f < FamilyCount; f++) {
        Cell cell = {};
        cell.Family = f;
        // Counts every combination of the family's axes, the first axis fastest.
        for (;;) {
            if (Families[f].Corners & (1u << cell.Value[Corners])) cells.push_back(cell);
            int a = 0;
            for (; a < AxisCount; a++) {
                if (!(Families[f].Axes & (1u << a))) continue;
                if (++cell.Value[a] < StateAxes[a].Count) break;
                cell.Value[a] = 0;
            }
            if (a == AxisCount) break;
        }
    }
    return cells;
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
    return WriteBmp24("s0.bmp", 32, 32, SpritePixel<32, 32>) && WriteBmp24("a0.bmp", 32, 32, SpritePixel<32, 32>) &&
           WriteBmp24("a0_a.bmp", 32, 32, AlphaPixel<32, 32>) && WriteBmp24("s1.bmp", 38, 23, SpritePixel<38, 23>) &&
           WriteBmp24("a1.bmp", 38, 23, SpritePixel<38, 23>) && WriteBmp24("a1_a.bmp", 38, 23, AlphaPixel<38, 23>);
}

::testing::AssertionResult MakeGraphs(SweepGraphs *g)
{
    const char *plain[2] = {"s0.bmp", "s1.bmp"}, *alpha[2] = {"a0.bmp", "a1.bmp"};
    for (int s = 0; s < 2; s++) {
        g->Sprite[s][0] = ReadGraphFile(plain[s]);
        g->Sprite[s][1] = ReadGraphFile(alpha[s]);
        if (g->Sprite[s][0] == -1 || g->Sprite[s][1] == -1) return ::testing::AssertionFailure() << "a sprite did not load";
    }
    g->Target[0] = CreateDrawableGraph(48, 48);
    g->Target[1] = CreateDrawableGraph(50, 37);
    if (g->Target[0] == -1 || g->Target[1] == -1) return ::testing::AssertionFailure() << "a drawable graph was refused";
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
}

void DrawBackground(int index)
{
    int x = index % CellColumns * CellSize, y = index / CellColumns * CellSize, h = CellSize / 2;
    PutBoxFilled(x, y, x + h, y + h, Colour(128, 96, 64));
    PutBoxFilled(x + h, y, x + CellSize, y + h, Colour(64, 128, 96));
    PutBoxFilled(x, y + h, x + h, y + CellSize, Colour(96, 128, 176));
    PutBoxFilled(x + h, y + h, x + CellSize, y + CellSize, Colour(176, 176, 176));
}

void DrawCell(const SweepGraphs &g, const Cell &cell, int index)
{
    DrawContext c;
    c.Graphs = &g;
    c.Where = &cell;
    c.X = index % CellColumns * CellSize;
    c.Y = index / CellColumns * CellSize;
    c.CX = c.X + CellSize / 2;
    c.CY = c.Y + CellSize / 2;
    int size = cell.Value[GraphSize], kind = cell.Value[GraphKind];
    c.Graph = g.Sprite[size][kind == 2];
    c.W = StateAxes[GraphSize].Values[size].A;
    c.H = StateAxes[GraphSize].Values[size].B;
    c.Trans = kind != 0;
    c.Corners = cell.Value[Corners];
    c.Depth = cell.Value[DepthUse];
    const StateValue &blend = StateAxes[Blend].Values[cell.Value[Blend]];
    const StateValue &bright = StateAxes[Brightness].Values[cell.Value[Brightness]];
    SetBlendMode(blend.A, blend.B);
    SetBrightness(bright.A, bright.B, bright.C);
    EnableZBuffer(c.Depth);
    EnableMask(cell.Value[MaskUse]);
    Families[cell.Family].Draw(c);
    ResetState();
}

// Draws every cell of the sweep in a model started here; see(cell index, picture, background)
// takes each cell's picture as it is read.
template <typename See>
::testing::AssertionResult DrawModel(int model, const std::vector<Cell> &cells, See see)
{
    ::testing::AssertionResult started = StartInModel(model, ScreenWidth, ScreenHeight);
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
    for (size_t first = 0; first < cells.size(); first += CellsPerScreen) {
        size_t count = cells.size() - first < (size_t)CellsPerScreen ? cells.size() - first : (size_t)CellsPerScreen;
        ResetState();
        SetDefaultCamera();
        EraseDrawScreen();
        for (int i = 0; i < CellsPerScreen; i++) DrawBackground(i);
        Picture plain = ReadDrawScreen();
        for (size_t i = 0; i < count; i++) DrawCell(g, cells[first + i], (int)i);
        Picture drawn = ReadDrawScreen();
        if (drawn.Width != ScreenWidth || drawn.Height != ScreenHeight || plain.Width != ScreenWidth)
            return ::testing::AssertionFailure() << "the back screen could not be read";
        for (size_t i = 0; i < count; i++) see(first + i, CutCell(drawn, (int)i), CutCell(plain, (int)i));
        ProcessMessage();
    }
    return ::testing::AssertionSuccess();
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

TEST_F(DrawSweep, EveryFamilyUnderEveryStateAgreesAcrossTheModels)
{
    ASSERT_TRUE(WriteSweepFiles());
    std::vector<Cell> cells = ListCells();
    printf("%zu cells of %d families\n", cells.size(), FamilyCount);

    // The background is the same in every cell; each position's is kept.
    std::vector<CellPicture> reference(cells.size()), background(CellsPerScreen);
    DWORD start = GetTickCount();
    ASSERT_TRUE(DrawModel(MemImg, cells, [&](size_t i, CellPicture p, CellPicture b) {
        reference[i].swap(p);
        background[i % CellsPerScreen].swap(b);
    }));
    EndTestEngine();
    printf("MemImg drawn in %lu ms\n", (unsigned long)(GetTickCount() - start));

    // A cell that draws nothing on memory images tests nothing.
    std::vector<int> knownCells(KnownFaults.size(), 0);
    int blank = 0;
    for (size_t i = 0; i < cells.size(); i++)
        if (reference[i] == background[i % CellsPerScreen]) {
            std::string label = CellLabel(cells[i]) + " model=MemImg";
            size_t k = 0;
            while (k < KnownFaults.size() && !Matches(KnownFaults[k].Pattern, label)) k++;
            if (k < KnownFaults.size()) {
                knownCells[k]++;
                continue;
            }
            if (blank++ < 20) ADD_FAILURE() << label << ": nothing drawn on memory images";
        }
    EXPECT_EQ(0, blank) << "cells that draw nothing";

    int failures = 0;
    // Failed cells by family and model, and by each value of each axis, to show their pattern.
    std::map<std::string, int> failedByFamily;
    std::map<std::string, std::vector<int>> failedByValue;
    std::vector<int> allowedCells(AllowedDifferences.size(), 0);
    for (int model : {DirectDraw, Direct3D}) {
        start = GetTickCount();
        const char *name = ModelNames[model];
        const Tolerance usual = model == Direct3D ? Direct3DTolerance : Exact;
        ASSERT_TRUE(DrawModel(model, cells, [&](size_t i, CellPicture p, CellPicture) {
            std::string label = CellLabel(cells[i]) + " model=" + name;
            Verdict v = Compare(p, reference[i], background[i % CellsPerScreen], usual);
            if (v.Agrees) return;
            for (size_t k = 0; k < AllowedDifferences.size(); k++)
                if (Matches(AllowedDifferences[k].Pattern, label) &&
                    Compare(p, reference[i], background[i % CellsPerScreen], AllowedDifferences[k].Within).Agrees) {
                    allowedCells[k]++;
                    return;
                }
            for (size_t k = 0; k < KnownFaults.size(); k++)
                if (Matches(KnownFaults[k].Pattern, label)) {
                    knownCells[k]++;
                    return;
                }
            failures++;
            std::string group = std::string(Families[cells[i].Family].Name) + " in " + name;
            failedByFamily[group]++;
            std::vector<int> &byValue = failedByValue[group];
            byValue.resize(AxisCount * 8);
            for (int a = 0; a < AxisCount; a++) byValue[a * 8 + cells[i].Value[a]]++;
            if (failures <= 200)
                printf("DIFF %s: %d drawn, %d stray, %d missing, limit %d\n", label.c_str(), v.Drawn, v.Stray,
                       v.Missing, v.Limit);
        }));
        EndTestEngine();
        printf("%s drawn and compared in %lu ms\n", name, (unsigned long)(GetTickCount() - start));
    }
    for (const auto &f : failedByFamily) {
        printf("%d cells of %s differ;", f.second, f.first.c_str());
        const std::vector<int> &byValue = failedByValue[f.first];
        for (int a = 0; a < AxisCount; a++)
            for (int k = 0; k < StateAxes[a].Count; k++)
                if (byValue[a * 8 + k] && byValue[a * 8 + k] != f.second)
                    printf(" %s=%s %d", StateAxes[a].Name, StateAxes[a].Values[k].Name, byValue[a * 8 + k]);
        printf("\n");
    }
    for (size_t k = 0; k < AllowedDifferences.size(); k++)
        printf("%d cells differ as allowed: %s\n", allowedCells[k], AllowedDifferences[k].Rule);
    for (size_t k = 0; k < KnownFaults.size(); k++)
        printf("%d cells show the known fault: %s\n", knownCells[k], KnownFaults[k].Fault);
    EXPECT_EQ(0, failures) << "cells whose models disagree (listed above as DIFF)";
}

}  // namespace
