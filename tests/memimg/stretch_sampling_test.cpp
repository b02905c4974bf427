// Which source pixels the stretched copy reads, in its general and its plain loops.
#include "support/memimg_fixture.h"

namespace {

class StretchSampling : public MemImgTest {
protected:
    // A one-row 32-bit source whose pixel x holds 2x in blue and green; a plain copy shows 2x, an
    // alpha blend at 128 over black shows x (the general loops).
    std::vector<int> Columns(int srcW, int x1, int x2, bool general, int clipLeft = 0)
    {
        TestImage src(srcW, 1, 1), dst(200, 1, 1);
        for (int x = 0; x < srcW; x++) src.Set(x, 0, (unsigned)(2 * x) * 0x101);
        // A pixel the plain copy failed to draw would read back as 255 / 2 = 127, which is no
        // column of these sources.
        FillRawMemImg(&dst.M, nullptr, 0xFFFFFFFF);
        SetState(general ? 1 : 0, 128, 0xFFFFFF);
        // The blend mixes the ground in, so it must be black for half of 2x to come out as x.
        if (general) FillRawMemImg(&dst.M, nullptr, 0);
        SetClip(clipLeft, 0, 200, 1);
        const int r[4] = {x1, 0, x2, 1};
        PasteStretchMemImg(&dst.M, &src.M, r, 0, nullptr);
        std::vector<int> cols;
        // A mirrored request has x1 > x2. The list still runs left to right on the destination, so
        // its columns come out descending.
        int l = x1 < x2 ? x1 : x2, rr = x1 < x2 ? x2 : x1;
        for (int x = (l > clipLeft ? l : clipLeft); x < rr; x++)
            cols.push_back((int)(dst.Get(x, 0) & 0xFF) / (general ? 1 : 2));
        return cols;
    }
};

// Returns head followed by from, from + step and so on, with to included when a step lands on it.
// A negative step counts down; step must not be zero.
std::vector<int> Seq(std::initializer_list<int> head, int from, int to, int step)
{
    std::vector<int> v(head);
    for (int i = from; step > 0 ? i <= to : i >= to; i += step) v.push_back(i);
    return v;
}

TEST_F(StretchSampling, ColumnsRead)
{
    struct Sampling {
        const char *name;
        int srcW, x1, x2;
        bool general;
        int clipLeft;
        std::vector<int> want;
    };
    // The step is 100 x 65,536 / 33, cut to 198,593. Offset 3 gives 196,608 / 198,593 = 0 and
    // offset 4 gives 1, so column 0 is read four times and the other 32 three times: 4 + 96 = 100.
    std::vector<int> enlarge33 = {0, 0, 0, 0};
    for (int c = 1; c <= 32; c++) enlarge33.insert(enlarge33.end(), {c, c, c});
    std::vector<int> doubled;
    for (int c = 5; c < 50; c++) doubled.insert(doubled.end(), {c, c});
    // The two kinds of loop part where an offset lands exactly on a source column after a jump of
    // two or more. Halving does so at each offset after the first. Going to a third has a step of
    // 33 x 65,536 / 100, cut to 21,626, which gives no exact hit after offset 0, so both kinds
    // read the same columns.
    const Sampling cases[] = {
        {"halving, general", 100, 0, 50, true, 0, Seq({}, 0, 98, 2)},
        {"halving, plain", 100, 0, 50, false, 0, Seq({0}, 1, 97, 2)},
        {"halving, plain, clipped at 1", 100, 0, 50, false, 1, Seq({2}, 3, 97, 2)},
        {"to a third, plain", 100, 0, 33, false, 0, Seq({}, 0, 96, 3)},
        {"to a third, general", 100, 0, 33, true, 0, Seq({}, 0, 96, 3)},
        {"33 to 100", 33, 0, 100, false, 0, enlarge33},
        {"33 to 100, general", 33, 0, 100, true, 0, enlarge33},
        {"doubled, first 10 clipped", 50, 0, 100, true, 10, doubled},
        {"doubled, first 10 clipped, plain", 50, 0, 100, false, 10, doubled},
        {"halving mirrored, general", 100, 50, 0, true, 0, Seq({}, 99, 1, -2)},
    };
    for (const Sampling &c : cases) EXPECT_EQ(Columns(c.srcW, c.x1, c.x2, c.general, c.clipLeft), c.want) << c.name;
}

TEST_F(StretchSampling, MirroringAndTheMask)
{
    TestImage src(3, 2, 1), dst(3, 2, 1), mask(3, 2, 2);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) src.Set(x, y, 0x10 * (y * 3 + x + 1)), mask.Set(x, y, x == 0 && y == 0 ? 255 : 0);
    const struct {
        int r[4];
        unsigned want[6];
    } cases[] = {
        {{0, 2, 3, 0}, {0x40, 0x50, 0x60, 0x10, 0x20, 0x30}},  // upside down
        {{3, 2, 0, 0}, {0x60, 0x50, 0x40, 0x30, 0x20, 0x10}},  // half a turn
    };
    for (const auto &c : cases) {
        PasteStretchMemImg(&dst.M, &src.M, c.r, 0, nullptr);
        for (int i = 0; i < 6; i++) EXPECT_EQ(dst.Get(i % 3, i / 3), c.want[i]) << i;
    }
    // The mask turns with the source: only the pixel that came from source (0, 0) is drawn.
    FillBlendMaskWeightTable(128, 255);  // weights equal the mask values
    FillRawMemImg(&dst.M, nullptr, 0);
    const int r[4] = {3, 2, 0, 0};
    PasteStretchMemImg(&dst.M, &src.M, r, 0, &mask.M);
    // Half a turn puts source (0, 0) at (2, 1), index 5. Its 0x10 over black gives 16 x 255 / 256
    // = 15.9, cut to 0x0F; weight 0 leaves the others black.
    for (int i = 0; i < 6; i++) EXPECT_EQ(dst.Get(i % 3, i / 3), i == 5 ? 0x0Fu : 0u) << i;
}

TEST_F(StretchSampling, WideRequestsStepWithoutWrapping)
{
    // 40,000 destination columns from 2 source columns: the leading skip of a clip 39,990 columns
    // in is 39,990 x 65,536, past 32 bits. Column 20,000 on reads source column 1.
    TestImage src(2, 1, 1), dst(10, 1, 1);
    src.Set(0, 0, 0xAAAAAA);
    src.Set(1, 0, 0xBBBBBB);
    // The step is 40,000 x 65,536 / 2 = 1,310,720,000. The ten visible columns have offsets 39,990
    // to 39,999, so each gives source column 1.
    const int r[4] = {-39990, 0, 10, 1};
    PasteStretchMemImg(&dst.M, &src.M, r, 0, nullptr);
    for (int x = 0; x < 10; x++) EXPECT_EQ(dst.Get(x, 0), 0xBBBBBBu) << x;
    const int m[4] = {10, 0, -39990, 1};
    PasteStretchMemImg(&dst.M, &src.M, m, 0, nullptr);
    for (int x = 0; x < 10; x++) EXPECT_EQ(dst.Get(x, 0), 0xAAAAAAu) << x;
}

}  // namespace

namespace {

class MirrorAndRect : public MemImgTest {};

TEST_F(MirrorAndRect, MirrorFlagsTurnTheSourceAtItsPlace)
{
    std::mt19937 rng(11);
    TestImage src(5, 3, 1);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) src.Set(x, y, rng() & 0xFFFFFF);
    for (int mx = 0; mx < 2; mx++)
        for (int my = 0; my < 2; my++) {
            TestImage dst(12, 8, 1);
            // Source values are masked to 24 bits, so a ground with bit 24 set can't be mistaken
            // for a drawn pixel.
            FillRawMemImg(&dst.M, nullptr, 0x01000000);
            PasteMirrorMemImg(&dst.M, &src.M, mx, my, 4, 2, 0, nullptr);
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 12; x++) {
                    bool inside = x >= 4 && x < 9 && y >= 2 && y < 5;
                    unsigned want = 0x01000000;
                    // The image covers x 4 to 8 whether mirrored or not; mirroring reads column 4
                    // at x = 4 and column 0 at x = 8.
                    if (inside) want = src.Get(mx ? 8 - x : x - 4, my ? 4 - y : y - 2);
                    EXPECT_EQ(dst.Get(x, y), want) << "mirror " << mx << "," << my << " at " << x << "," << y;
                }
        }
}

TEST_F(MirrorAndRect, RectangleFromCoordinatesStretchesLikeTheArray)
{
    std::mt19937 rng(12);
    TestImage src(7, 5, 0, 0, 0, 1, 0x1F);
    // About one pixel in four is the key colour, so the transparent copy has pixels to skip as
    // well as to blend.
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 7; x++) src.Set(x, y, rng() % 4 ? rng() & 0xFFFF : 0x1F);
    SetState(1, 77, 0xFFFFFF);
    const int rects[][4] = {{1, 2, 20, 13}, {20, 13, 1, 2}, {3, 0, 6, 4}, {0, 0, 7, 5}};
    for (const auto &r : rects) {
        TestImage a(24, 16, 0), b(24, 16, 0);
        FillRawMemImg(&a.M, nullptr, 0x4321);
        FillRawMemImg(&b.M, nullptr, 0x4321);
        // Two untouched images would also be equal, so the last check needs the bytes from before
        // the copy.
        std::vector<unsigned char> before = a.Bytes();
        PasteStretchRectMemImg(&a.M, &src.M, r[0], r[1], r[2], r[3], 1, nullptr);
        PasteStretchMemImg(&b.M, &src.M, r, 1, nullptr);
        EXPECT_EQ(a.Bytes(), b.Bytes()) << r[0] << "," << r[1] << "," << r[2] << "," << r[3];
        EXPECT_NE(a.Bytes(), before) << "nothing drawn";
    }
}

}  // namespace
