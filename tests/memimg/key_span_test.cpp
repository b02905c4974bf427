// Keyed copies of whole sources on the run path: every pixel that is not the key is copied, every
// key pixel leaves the destination as it was, whatever the shape of the opaque stretches.
#include "support/memimg_fixture.h"
#include <string>

namespace {

class KeySpans : public MemImgTest {};

const unsigned Key16 = 0xF81F, Key32 = 0x00FF00FF;

// Whether pixel (x, y) of a w x h sprite of the given shape is opaque.
enum Shape { DISC, RING, STRIPES, ALTERNATE, EDGES, EMPTY_ROWS, FULL, SHAPE_COUNT };
const char *const ShapeNames[] = {"disc", "ring", "stripes", "alternate", "edges", "empty rows", "full"};
bool Opaque(int shape, int x, int y, int w, int h)
{
    double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, r = (w < h ? w : h) / 2.0 - 1;
    double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    switch (shape) {
    case DISC: return d2 <= r * r;
    case RING: return d2 <= r * r && d2 >= r * r / 4;
    case STRIPES: {
        // Opaque stretches of 1 to 300 pixels, changing with the row, with gaps of 1 to 3.
        int len = 1 + (y * 37) % 300, gap = 1 + y % 3;
        return (x % (len + gap)) < len;
    }
    case ALTERNATE: return (x + y) % 2 == 0;
    case EDGES: return x == 0 || x == w - 1 || (y % 5 == 0 && x < w / 2);
    case EMPTY_ROWS: return y % 4 != 1 && (y % 4 == 2 || x >= y % 7);
    default: return true;
    }
}

// A sprite of random colours (never the key) in the shape, the key outside it.
void DrawSprite(TestImage &s, int shape, unsigned key, unsigned seed)
{
    std::mt19937 rng(seed);
    for (int y = 0; y < s.M.Height; y++)
        for (int x = 0; x < s.M.Width; x++) {
            unsigned v = s.M.Kind == 0 ? rng() & 0xFFFF : rng();
            if (v == key) v ^= 1;
            s.Set(x, y, Opaque(shape, x, y, s.M.Width, s.M.Height) ? v : key);
        }
}

// The keyed copy by its definition: the source's pixels that differ from the key.
std::vector<unsigned> Expected(const TestImage &dst, const TestImage &src, int ox, int oy, unsigned key)
{
    std::vector<unsigned> want;
    for (int y = 0; y < dst.M.Height; y++)
        for (int x = 0; x < dst.M.Width; x++) {
            int sx = x - ox, sy = y - oy;
            unsigned v = dst.Get(x, y);
            if (sx >= 0 && sy >= 0 && sx < src.M.Width && sy < src.M.Height && src.Get(sx, sy) != key)
                v = src.Get(sx, sy);
            want.push_back(v);
        }
    return want;
}

int Differences(const TestImage &dst, const std::vector<unsigned> &want, std::string *first)
{
    int n = 0;
    for (int y = 0; y < dst.M.Height; y++)
        for (int x = 0; x < dst.M.Width; x++)
            if (dst.Get(x, y) != want[(size_t)y * dst.M.Width + x] && n++ == 0)
                *first = std::to_string(x) + "," + std::to_string(y);
    return n;
}

// A record copy pointed at other pixels: the keyed source a (its tables built here) is copied onto
// dst filled with 0x55, a copy of its record is pointed at other's pixels and rebuilt there, and a
// is copied again onto dst filled anew. Returns a's RunTableValid after the rebuild (the second
// copy is made only when it is 1).
int CopyAfterRecordCopyRebuilt(TestImage &dst, TestImage &a, const TestImage &other)
{
    RefreshMemImgLookups(&a.M);
    FillRawMemImg(&dst.M, nullptr, 0x55);
    PasteMemImg(&dst.M, &a.M, 0, 0, 1, nullptr);
    MEMIMG b = a.M;
    b.Pixels = other.M.Pixels;
    RefreshMemImgLookups(&b);
    if (a.M.RunTableValid != 1) return a.M.RunTableValid;
    FillRawMemImg(&dst.M, nullptr, 0x55);
    PasteMemImg(&dst.M, &a.M, 0, 0, 1, nullptr);
    return 1;
}

// What that second copy leaves when it follows the shared table: a's pixel where other's is not
// the key, the 0x55 fill elsewhere.
std::vector<unsigned> SharedTableCopy(const TestImage &a, const TestImage &other, unsigned key)
{
    std::vector<unsigned> want;
    for (int y = 0; y < a.M.Height; y++)
        for (int x = 0; x < a.M.Width; x++) want.push_back(other.Get(x, y) != key ? a.Get(x, y) : 0x55u);
    return want;
}

TEST_F(KeySpans, EveryShapeWidthAndPlace)
{
    // Widths around the copy's step sizes at both depths (16, 32, 64, 128 and 256 bytes and
    // beyond); each sprite at destination places of several alignments.
    const int widths[] = {1, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 200, 257, 300};
    const int places[][2] = {{0, 0}, {1, 2}, {3, 1}, {13, 0}};
    for (int kind = 0; kind < 2; kind++) {
        unsigned key = kind == 0 ? Key16 : Key32;
        for (int shape = 0; shape < SHAPE_COUNT; shape++)
            for (int w : widths) {
                int h = shape == STRIPES ? 24 : w < 12 ? 12 : w;
                TestImage src(w, h, kind, 0, 0, 1, key), dst(w + 20, h + 4, kind);
                DrawSprite(src, shape, key, (unsigned)(w * 31 + shape));
                RefreshMemImgLookups(&src.M);
                ASSERT_EQ(src.M.RunTableValid, 1);
                for (const auto &at : places) {
                    std::mt19937 rng(w + at[0]);
                    for (int y = 0; y < dst.M.Height; y++)
                        for (int x = 0; x < dst.M.Width; x++) dst.Set(x, y, rng());
                    std::vector<unsigned> want = Expected(dst, src, at[0], at[1], key);
                    PasteMemImg(&dst.M, &src.M, at[0], at[1], 1, nullptr);
                    std::string first;
                    EXPECT_EQ(Differences(dst, want, &first), 0)
                        << "kind " << kind << " " << ShapeNames[shape] << " width " << w << " at " << at[0] << ","
                        << at[1] << ", first at " << first;
                }
            }
    }
}

TEST_F(KeySpans, DrawnSourceCopiesItsNewPixels)
{
    // A source copied, then drawn on (its tables go stale) and copied again: the second copy
    // shows the drawn pixels, at both depths and for a stretch that grows and one that shrinks.
    for (int kind = 0; kind < 2; kind++)
        for (int grow = 0; grow < 2; grow++) {
            unsigned key = kind == 0 ? Key16 : Key32;
            TestImage src(150, 40, kind, 0, 0, 1, key), pen(90, 10, kind), dst(150, 40, kind);
            DrawSprite(src, grow ? RING : FULL, key, 5);
            RefreshMemImgLookups(&src.M);
            FillRawMemImg(&dst.M, nullptr, 0x1234);
            PasteMemImg(&dst.M, &src.M, 0, 0, 1, nullptr);
            DrawSprite(pen, grow ? FULL : STRIPES, key, 6);
            PasteMemImg(&src.M, &pen.M, 30, 15, 0, nullptr);
            FillRawMemImg(&dst.M, nullptr, 0x1234);
            std::vector<unsigned> want = Expected(dst, src, 0, 0, key);
            PasteMemImg(&dst.M, &src.M, 0, 0, 1, nullptr);
            EXPECT_EQ(src.M.RunTableValid, 1);
            std::string first;
            EXPECT_EQ(Differences(dst, want, &first), 0) << "kind " << kind << " grow " << grow << " first " << first;
        }
}

TEST_F(KeySpans, RecordCopyRebuiltForOtherPixels)
{
    // A copy of a record pointed at other pixels shares the run table; rebuilding it there makes
    // the table describe those pixels (a longer table than before). The first record still has
    // a valid table, which now says which of its pixels are drawn: those where the other
    // pixels are not the key.
    for (int kind = 0; kind < 2; kind++) {
        unsigned key = kind == 0 ? Key16 : Key32;
        TestImage a(100, 30, kind, 0, 0, 1, key), other(100, 30, kind), dst(100, 30, kind);
        DrawSprite(a, FULL, key, 8);
        DrawSprite(other, ALTERNATE, key, 9);
        ASSERT_EQ(CopyAfterRecordCopyRebuilt(dst, a, other), 1);
        std::string first;
        EXPECT_EQ(Differences(dst, SharedTableCopy(a, other, key), &first), 0) << "kind " << kind << " first " << first;
    }
}

TEST_F(KeySpans, RecordCopyRebuiltToShorterTable)
{
    // As above, with a table for the other pixels shorter than the first one's (the first
    // record's pixels broken up at the left, the other's in one stretch or all key): the first
    // record's copy still follows the shared table. Each of two buffers takes each role, so the
    // first record's buffer lies once below and once above the other's.
    struct Case {
        int Width, Broken, OtherKeyUpTo;
    } cases[] = {{1000, 64, 500}, {200, 16, 100}, {200, 16, 200}};
    for (const Case &c : cases)
        for (int kind = 0; kind < 2; kind++)
            for (int role = 0; role < 2; role++) {
                unsigned key = kind == 0 ? Key16 : Key32;
                TestImage p(c.Width, 30, kind, 0, 0, 1, key), q(c.Width, 30, kind, 0, 0, 1, key);
                TestImage dst(c.Width, 30, kind);
                TestImage &a = role ? q : p, &other = role ? p : q;
                for (int y = 0; y < 30; y++)
                    for (int x = 0; x < c.Width; x++) {
                        a.Set(x, y, x < c.Broken && x % 2 ? key : 0x77 + x);
                        other.Set(x, y, x < c.OtherKeyUpTo ? key : 0x66);
                    }
                ASSERT_EQ(CopyAfterRecordCopyRebuilt(dst, a, other), 1);
                std::string first;
                EXPECT_EQ(Differences(dst, SharedTableCopy(a, other, key), &first), 0)
                    << "kind " << kind << " width " << c.Width << " other key up to " << c.OtherKeyUpTo << " role "
                    << role << ", first at " << first;
            }
}

}  // namespace
