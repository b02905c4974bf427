// Keyed copies drawn pixel by pixel (sources without a run table, and clipped ones): every source
// pixel that is not the key lands at its place, key pixels and everything around the drawn
// rectangle keep the destination's own values. The key compares the whole stored value (a 32-bit
// pixel that matches the key in its colour bytes only is drawn), of a 16-bit source the key's
// low 16 bits.
#include "support/memimg_fixture.h"
#include <sstream>

namespace {

class KeyedRows : public MemImgTest {};

unsigned RawAt(const MEMIMG &m, int x, int y)
{
    const unsigned char *p = m.Pixels + (ptrdiff_t)y * m.Pitch + (ptrdiff_t)x * MemImgPixelBytes(&m);
    return MemImgPixelBytes(&m) == 2 ? *(const unsigned short *)p : *(const unsigned *)p;
}

// Source rows: 0 without a key pixel, 1 all key, 2..17 the key at one lane position of every
// 16-pixel group, 18 the key at both ends, 19 every other pixel, 20 one pixel in three at random.
const int SourceRows = 21;

void FillSource(TestImage &src, unsigned key, unsigned nearKey, unsigned seed)
{
    std::mt19937 rng(seed);
    const unsigned mask = src.M.Kind ? 0xFFFFFFFFu : 0xFFFFu;
    int w = src.M.Width;
    for (int y = 0; y < SourceRows; y++)
        for (int x = 0; x < w; x++) {
            bool keyed = y == 1 || (y >= 2 && y < 18 && x % 16 == y - 2) || (y == 18 && (x == 0 || x == w - 1)) ||
                         (y == 19 && x % 2) || (y == 20 && rng() % 3 == 0);
            unsigned v = rng() & mask;
            if (v == key) v ^= 2;
            // Now and then a value one bit (or, at 32 bits, only the fourth byte) away from the key.
            if (!keyed && (x * 7 + y) % 11 == 0) v = nearKey;
            src.Set(x, y, keyed ? key : v);
        }
}

TEST_F(KeyedRows, EveryWidthLanePositionAndClippedEdge)
{
    // Widths around the 8-, 16- and 32-pixel steps; each source placed whole, hanging over each
    // edge of the destination, and cut on all sides by the clip rectangle. Sources without a run
    // table and, clipped, with one (both draw through the per-pixel rows).
    std::vector<int> widths;
    for (int w = 1; w <= 40; w++) widths.push_back(w);
    widths.insert(widths.end(), {255, 256, 257});
    struct Kind {
        int Kind;
        unsigned Key, NearKey;
    } kinds[] = {{0, 0xF81F, 0xF81E}, {0, 0xABCD0000, 0x8000}, {1, 0x00FF00FF, 0x80FF00FF}, {1, 0xFF123456, 0x00123456}};
    for (const Kind &k : kinds)
        for (int w : widths)
            for (int aux = 0; aux < 2; aux++) {
                TestImage src(w, SourceRows, k.Kind, 0, 0, aux, k.Key);
                FillSource(src, k.Key, k.NearKey, (unsigned)w * 3 + aux);
                const int dw = w + 10, dh = SourceRows + 6;
                TestImage dst(dw, dh, k.Kind);
                // {x, y, clip left, top, right, bottom}
                const int places[][6] = {{5, 3, 0, 0, dw, dh},          {-3, 3, 0, 0, dw, dh},
                                         {dw - w + 3, 3, 0, 0, dw, dh}, {5, -4, 0, 0, dw, dh},
                                         {5, dh - SourceRows + 4, 0, 0, dw, dh}, {4, 2, 6, 4, 3 + w, dh - 3}};
                for (const auto &p : places) {
                    if (aux && p[0] == 5 && p[1] == 3) continue;  // whole: the span path
                    std::mt19937 rng(w * 7 + p[0]);
                    for (int y = 0; y < dh; y++)
                        for (int x = 0; x < dw; x++) dst.Set(x, y, rng());
                    std::vector<unsigned> before(dw * dh);
                    for (int y = 0; y < dh; y++)
                        for (int x = 0; x < dw; x++) before[y * dw + x] = RawAt(dst.M, x, y);
                    SetClip(p[2], p[3], p[4], p[5]);
                    PasteMemImg(&dst.M, &src.M, p[0], p[1], 1, nullptr);
                    int wrong = 0;
                    std::ostringstream first;
                    for (int y = 0; y < dh; y++)
                        for (int x = 0; x < dw; x++) {
                            unsigned want = before[y * dw + x];
                            int sx = x - p[0], sy = y - p[1];
                            bool inside = x >= p[2] && x < p[4] && y >= p[3] && y < p[5] && sx >= 0 && sx < w &&
                                          sy >= 0 && sy < SourceRows;
                            if (inside && RawAt(src.M, sx, sy) != (k.Kind ? k.Key : k.Key & 0xFFFF))
                                want = RawAt(src.M, sx, sy);
                            unsigned got = RawAt(dst.M, x, y);
                            if (got != want && wrong++ == 0)
                                first << " first " << x << "," << y << " holds " << std::hex << got << " want " << want;
                        }
                    EXPECT_EQ(wrong, 0) << (k.Kind ? 32 : 16) << "-bit key " << std::hex << k.Key << std::dec
                                        << " width " << w << " aux " << aux << " at " << p[0] << "," << p[1]
                                        << " clip " << p[2] << "," << p[3] << "," << p[4] << "," << p[5] << first.str();
                }
            }
}

}  // namespace
