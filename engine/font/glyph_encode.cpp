// Glyph encoders: a GetGlyphOutline bitmap (with the edge grown around it) into a memory cache
// cell or into the upload image of a texture cache.
#include "font/font.h"

namespace {

// Edge masks of edge sizes 1 to 4 (size 1 uses the four side neighbours, not its mask).
const unsigned char GlyphEdgeKernelTable[4][9][9] = {
    {{0, 1, 0}, {1, 1, 1}, {0, 1, 0}},
    {{0, 1, 1, 1, 0}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {0, 1, 1, 1, 0}},
    {{0, 0, 0, 1, 0, 0, 0},
     {0, 1, 1, 1, 1, 1, 0},
     {0, 1, 1, 1, 1, 1, 0},
     {1, 1, 1, 1, 1, 1, 1},
     {0, 1, 1, 1, 1, 1, 0},
     {0, 1, 1, 1, 1, 1, 0},
     {0, 0, 0, 1, 0, 0, 0}},
    {{0, 0, 1, 1, 1, 1, 1, 0, 0},
     {0, 1, 1, 1, 1, 1, 1, 1, 0},
     {1, 1, 1, 1, 1, 1, 1, 1, 1},
     {1, 1, 1, 1, 1, 1, 1, 1, 1},
     {1, 1, 1, 1, 1, 1, 1, 1, 1},
     {1, 1, 1, 1, 1, 1, 1, 1, 1},
     {1, 1, 1, 1, 1, 1, 1, 1, 1},
     {0, 1, 1, 1, 1, 1, 1, 1, 0},
     {0, 0, 1, 1, 1, 1, 1, 0, 0}},
};

// The offsets of the edge around one glyph pixel.
struct EdgeOffsets {
    int Count;
    // 81 is the full 9 x 9 mask of edge size 4, the largest one listed.
    int Dx[81], Dy[81];
    // Sizes above 4: the whole square, walked without a list.
    int Square;
};

// An edge size of zero or less leaves Count and Square at 0, so no edge position is visited.
void BuildEdgeOffsets(int e, EdgeOffsets *o)
{
    o->Count = 0;
    o->Square = 0;
    if (e <= 0) return;
    if (e == 1) {
        const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
        for (int i = 0; i < 4; ++i) o->Dx[i] = dx[i], o->Dy[i] = dy[i];
        o->Count = 4;
        return;
    }
    // Size 5 would already need 11 x 11 = 121 offsets, more than the arrays hold.
    if (e > 4) {
        o->Square = e;
        return;
    }
    for (int y = 0; y <= 2 * e; ++y)
        for (int x = 0; x <= 2 * e; ++x)
            if (GlyphEdgeKernelTable[e - 1][y][x]) {
                // Subtracting e centres the mask on the pixel: for size 2, columns 0 to 4 become
                // -2 to 2.
                o->Dx[o->Count] = x - e;
                o->Dy[o->Count] = y - e;
                o->Count++;
            }
}

// Calls visit(x + dx, y + dy) for every edge position of pixel (x, y) inside width x height.
template <typename Visit>
void ForEachEdgePosition(const EdgeOffsets &o, int x, int y, int width, int height, Visit visit)
{
    if (o.Square) {
        int e = o.Square;
        // Clipping the range up front saves a test per position. With x 3, e 5 and width 24 it
        // runs from 0 to 8. A pixel outside the area still yields the part of its square that
        // reaches inside, and an empty range runs no loop.
        int x0 = x - e < 0 ? 0 : x - e, x1 = x + e >= width ? width - 1 : x + e;
        int y0 = y - e < 0 ? 0 : y - e, y1 = y + e >= height ? height - 1 : y + e;
        for (int py = y0; py <= y1; ++py)
            for (int px = x0; px <= x1; ++px) visit(px, py);
        return;
    }
    for (int i = 0; i < o.Count; ++i) {
        int px = x + o.Dx[i], py = y + o.Dy[i];
        if (px >= 0 && py >= 0 && px < width && py < height) visit(px, py);
    }
}

// Level of a glyph pixel: 0/1 for 1-bit rows, 0..16 for grey rows.
inline int GlyphLevel(const GlyphBitmap *g, int x, int y)
{
    const unsigned char *row = g->Bits + (size_t)y * g->Pitch;
    if (g->Gray) return row[x];
    // The leftmost pixel is the highest bit: x 10 reads byte 1, shifted right by 5.
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

int Min(int a, int b) { return a < b ? a : b; }

// Calls glyph(cx, cy, v) for every covered pixel of the glyph placed at (e, e) that lies inside
// width x height, and edge(px, py, v) for each of its edge positions inside it.
template <typename Glyph, typename Edge>
void ForEachEdgedGlyphPixel(const GlyphBitmap *g, int e, int width, int height, Glyph glyph, Edge edge)
{
    EdgeOffsets offsets;
    BuildEdgeOffsets(e, &offsets);
    for (int y = 0; y < g->Height; ++y) {
        int cy = y + e;
        for (int x = 0; x < g->Width; ++x) {
            int v = GlyphLevel(g, x, y);
            // Skipping level 0 means the callbacks get v of at least 1, so their v - 1 cannot go
            // negative.
            if (!v) continue;
            int cx = x + e;
            if (cx < width && cy < height) glyph(cx, cy, v);
            // Edge calls are mixed with glyph calls in scan order, so an edge position may fall on
            // a glyph pixel already written or still to come. Callbacks must give the same result
            // either way.
            ForEachEdgePosition(offsets, cx, cy, width, height, [&](int px, int py) { edge(px, py, v); });
        }
    }
}

}  // namespace

// The cell must be zeroed beforehand, as RasteriseGlyph does. The type picks its layout: packed
// bits for type 0, one level per byte for other fonts without an edge, 1 for glyph and 2 for edge
// in type 1, and otherwise the glyph level in the low four bits with the edge level in the high
// four.
void EncodeGlyphToMemoryCell(const GlyphBitmap *g, int type, int edgeSize, unsigned char *cell, int rowBytes,
                             int cellWidth, int cellHeight)
{
    if (!g || !g->Bits || g->Width <= 0 || g->Height <= 0) return;
    if (!(type & FONT_TYPE_EDGE)) {
        int h = Min(g->Height, cellHeight);
        if (type == 0) {
            // The copy is held to the glyph's width, the source row, the destination row and the
            // cell, whichever is shortest.
            int bytes = Min((g->Width + 7) / 8, Min(g->Pitch, Min(rowBytes, (cellWidth + 7) / 8)));
            for (int y = 0; y < h; ++y) {
                const unsigned char *src = g->Bits + (size_t)y * g->Pitch;
                unsigned char *dst = cell + (size_t)y * rowBytes;
                for (int i = 0; i < bytes; ++i) dst[i] = src[i];
                // Bits past the cell's width never reach the cell.
                int rest = cellWidth - (bytes - 1) * 8;
                // With cell width 12 and 2 bytes, rest is 4 and the mask 0xF0 keeps the four
                // leftmost bits of the last byte.
                if (bytes > 0 && rest < 8) dst[bytes - 1] &= (unsigned char)(0xFF << (8 - rest));
            }
            return;
        }
        int w = Min(g->Width, cellWidth);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int v = GlyphLevel(g, x, y);
                // Levels 1 to 16 become 0 to 15 to fit four bits, so the faintest level is stored
                // like an uncovered pixel.
                if (v) cell[(size_t)y * rowBytes + x] = (unsigned char)(v - 1);
            }
        return;
    }
    int e = edgeSize < 0 ? 0 : edgeSize;
    auto at = [&](int x, int y) -> unsigned char & { return cell[(size_t)y * rowBytes + x]; };
    if (type == 1) {
        ForEachEdgedGlyphPixel(
            g, e, cellWidth, cellHeight, [&](int x, int y, int) { at(x, y) = 1; },
            [&](int x, int y, int) {
                // The glyph overwrites an edge, but an edge does not overwrite the glyph,
                // whichever comes first.
                if (at(x, y) != 1) at(x, y) = 2;
            });
        return;
    }
    ForEachEdgedGlyphPixel(
        g, e, cellWidth, cellHeight, [&](int x, int y, int v) { at(x, y) |= (unsigned char)(v - 1); },
        [&](int x, int y, int v) {
            unsigned char level = (unsigned char)((v - 1) << 4);
            // Keeps the strongest edge level from the pixels around and leaves the glyph's low
            // bits alone: 0x35 met by v 9, level 0x80, becomes 0x85.
            if ((at(x, y) & 0xF0) < level) at(x, y) = (unsigned char)((at(x, y) & 0x0F) | level);
        });
}

// Writes 16-bit white pixels with coverage in alpha; DrawTextureGlyphPair supplies the colour as
// brightness. The image must be zeroed beforehand, since the edge steps read what is already
// there.
void EncodeGlyphToUpload(const GlyphBitmap *g, int type, int edgeSize, GraphImage *upload)
{
    if (!g || !g->Bits || g->Width <= 0 || g->Height <= 0 || !upload->Pixels) return;
    const ImageColorFormat &f = upload->ColorFormat;
    uint16_t white = (uint16_t)(f.RedMask | f.GreenMask | f.BlueMask);
    uint16_t opaque = (uint16_t)(white | f.AlphaMask);
    // Lines the level up with the top of the alpha field. With four alpha bits at bit 12 the shift
    // is 12, so v 8 gives 0x7FFF, alpha 7.
    int shift = f.AlphaShift + f.AlphaWidth - 4;
    if (shift < 0) shift = 0;
    auto levelPixel = [&](int v) -> uint16_t {
        if (v <= 0) return white;
        // Taking off 1 keeps level 16 within 16 bits: 0x10000 becomes 0xFFFF.
        return (uint16_t)(white | (((unsigned)v << shift) - 1));
    };
    int edge = (type & FONT_TYPE_EDGE) != 0;
    int e = edge ? (edgeSize < 0 ? 0 : edgeSize) : 0;
    // An edged font splits the image: at width 64 the glyph uses columns 0 to 31 and its edge 32
    // to 63.
    int half = edge ? upload->Width / 2 : upload->Width;
    int height = upload->Height;
    auto at = [&](int x, int y) -> uint16_t & {
        return *(uint16_t *)((unsigned char *)upload->Pixels + (size_t)y * upload->Pitch + (size_t)x * 2);
    };
    if (!edge) {
        int w = Min(g->Width, half), h = Min(g->Height, height);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int v = GlyphLevel(g, x, y);
                at(x, y) = g->Gray ? levelPixel(v) : (v ? opaque : white);
            }
        return;
    }
    if (type == 1) {
        ForEachEdgedGlyphPixel(
            g, e, half, height, [&](int x, int y, int) { at(x, y) = opaque; },
            [&](int x, int y, int) {
                uint16_t &p = at(half + x, y);
                if (!(p & f.AlphaMask)) p = opaque;
            });
        return;
    }
    // Raw levels first; converted to pixels below.
    ForEachEdgedGlyphPixel(
        g, e, half, height, [&](int x, int y, int v) { at(x, y) = (uint16_t)v; },
        [&](int x, int y, int v) {
            uint16_t &p = at(half + x, y);
            // Merges coverage so that overlapping edges build up without passing 16: from 0 the
            // result is v itself, 8 with 8 gives 12, and 16 stays 16.
            p = (uint16_t)((256 - (16 - p) * (16 - v)) >> 4);
        });
    // Edge positions lie at most e from a glyph pixel, so this box holds all the raw levels.
    int w = Min(g->Width + 2 * e, half), h = Min(g->Height + 2 * e, height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Converts in place, so each pixel must pass through once; a second pass would read a
            // finished pixel as a level.
            at(x, y) = levelPixel(at(x, y));
            at(half + x, y) = levelPixel(at(half + x, y));
        }
}
