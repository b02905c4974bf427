// Graphs and their storage stay inside what they were made over: cut-outs of any size, views of
// memory images, and uploads from images smaller than the graph.
#include "ddraw_fixture.h"

#include <limits.h>
#include <string.h>

#include "ddraw/draw2d.h"
#include "graphics/graph_create.h"
#include "image/graph_image.h"
#include "memimg/memimg.h"
#include "support/graph_pixels.h"

namespace {

struct GraphBoundsTest : DirectDrawGraphTest {
    uint32_t Pixel(int graph, int x, int y) { return GraphPixelRGB(graph, x, y); }
};

}  // namespace

TEST_F(GraphBoundsTest, CutOutsOfAnySizeAreClippedToTheParentAndItsSurface)
{
    struct Case {
        int X, Y, Width, Height, WantWidth, WantHeight;
    };
    // The parent is 64 x 16, so a start at x 10 leaves 64 - 10 = 54 columns and a start at y 10
    // leaves 16 - 10 = 6 rows. INT_MAX as a size catches a clip that adds start and size first,
    // since 10 + INT_MAX does not fit an int. The last case already fits and must keep its size.
    const Case cases[] = {
        {10, 0, INT_MAX, 16, 54, 16},
        {0, 10, 64, INT_MAX, 64, 6},
        {63, 15, INT_MAX, INT_MAX, 1, 1},
        {10, 2, 20, 4, 20, 4},
    };
    for (int alpha = 0; alpha <= 1; alpha++) {
        // Without alpha a DirectDraw surface, with alpha a memory image.
        int parent = CreateGraphHandle(64, 16, 0, alpha, 0);
        ASSERT_GT(parent, 0);
        // Blue 0xF8 has its low three bits clear, so a 5-bit channel holds it without loss and the
        // read below can ask for exactly 0x0000F8.
        FillGraphColorUnlocked(parent, 0, 0, 0xF8, 255);
        for (const Case &c : cases) {
            int child = CutOutGraphUnlocked(c.X, c.Y, c.Width, c.Height, parent);
            ASSERT_GT(child, 0) << c.X << "," << c.Y;
            GraphRecord *g = FindGraphRecordUnlocked(child);
            EXPECT_EQ(c.WantWidth, g->Width);
            EXPECT_EQ(c.WantHeight, g->Height);
            Surface2DRecord *r = FindSurface2D(g->SurfaceData[0]);
            ASSERT_NE(nullptr, r);
            ImageSurfaceRecord *s = FindImageSurface(r->ImageSurface);
            EXPECT_EQ(c.WantWidth, r->Width);
            // The child has no surface of its own size: its record is an offset and a size inside
            // the image surface, and the sum must not pass that surface's edge.
            EXPECT_LE(r->ImageX + r->Width, s->Width);
            EXPECT_LE(r->ImageY + r->Height, s->Height);
            if (alpha) {
                MEMIMG view;
                MEMIMG *m = Surface2DRecordMemImg(r, &view);
                ASSERT_NE(nullptr, m);
                EXPECT_EQ(c.WantWidth, m->Width);
            }
            // The child's last pixel is the one a wrong clip would put outside. In the first case
            // it is (53, 15), which is (63, 15) in the parent.
            EXPECT_EQ(0x0000F8u, Pixel(child, c.WantWidth - 1, c.WantHeight - 1));
            ReleaseGraphUnlocked(child, 0);
        }
        // A record that would reach past the shared surface is refused.
        GraphRecord *p = FindGraphRecordUnlocked(parent);
        GraphCreateFlags f = p->Flags;
        // 10 + 60 = 70 and 60 + 8 = 68 both pass the width of 64, and a negative start is refused
        // too. 10 + 54 = 64 ends exactly on the edge and is accepted.
        EXPECT_EQ(-1, AddSurface2D(60, 16, 0, 0, parent, p->SurfaceData[0], 10, 0, &f));
        EXPECT_EQ(-1, AddSurface2D(8, 8, 0, 0, parent, p->SurfaceData[0], 60, 0, &f));
        EXPECT_EQ(-1, AddSurface2D(8, 8, 0, 0, parent, p->SurfaceData[0], -1, 0, &f));
        int fits = AddSurface2D(54, 16, 0, 0, parent, p->SurfaceData[0], 10, 0, &f);
        EXPECT_GT(fits, 0);
        // This record was added directly and no graph holds it, so the test has to delete it
        // itself.
        DeleteSurface2D(fits);
        ReleaseGraphUnlocked(parent, 0);
    }
}

TEST(MemImgView, NeverReachesOutsideItsSource)
{
    MEMIMG source;
    memset(&source, 0, sizeof(source));
    // 64 pixels of 2 bytes give the pitch of 128, so a view's byte offset is y * 128 + x * 2.
    source.Width = 64, source.Height = 16, source.Pitch = 128, source.Kind = MEMIMG_KIND_16;
    static uint8_t pixels[128 * 16];
    source.Pixels = pixels;
    struct Case {
        int X, Y, Width, Height, WantWidth, WantHeight, WantOffset;
    };
    // A start past the edge is pulled back to it and leaves a size of 0: x 70 becomes 64, which is
    // offset 128. A negative start moves to 0 and the size loses the part cut off, so 8 wide from
    // -4 becomes 4 wide. The last case is untouched, at 3 * 128 + 2 * 2 = 388.
    const Case cases[] = {
        {10, 0, 65535, 16, 54, 16, 20},
        {0, 4, 64, 65535, 64, 12, 4 * 128},
        {70, 0, 8, 8, 0, 8, 128},
        {0, 20, 8, 8, 8, 0, 16 * 128},
        {-4, -2, 8, 8, 4, 6, 0},
        {2, 3, 5, 6, 5, 6, 3 * 128 + 4},
    };
    for (const Case &c : cases) {
        MEMIMG view;
        MakeViewMemImg(&view, &source, c.X, c.Y, c.Width, c.Height);
        EXPECT_EQ(c.WantWidth, view.Width) << c.X << "," << c.Y;
        EXPECT_EQ(c.WantHeight, view.Height) << c.X << "," << c.Y;
        EXPECT_EQ(c.WantOffset, view.Pixels - pixels) << c.X << "," << c.Y;
    }
}

TEST_F(GraphBoundsTest, UploadsFromASmallerImageCopyOnlyWhatTheImageHas)
{
    for (int alpha = 0; alpha <= 1; alpha++) {
        int graph = CreateGraphHandle(64, 64, 0, alpha, 0);
        ASSERT_GT(graph, 0);
        ExpectSmallImageUploadsStayInside(graph);
        ReleaseGraphUnlocked(graph, 0);
    }
}

TEST_F(GraphBoundsTest, SiblingCellsLockedTogetherWriteIntoTheirOwnPixels)
{
    for (int alpha = 0; alpha <= 1; alpha++) {
        int parent = CreateGraphHandle(32, 16, 0, alpha, 0);
        ASSERT_GT(parent, 0);
        FillGraphColorUnlocked(parent, 0, 0, 0, 255);
        int a = CutOutGraphUnlocked(0, 0, 16, 16, parent), b = CutOutGraphUnlocked(16, 0, 16, 16, parent);
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        int pitchA = 0, pitchB = 0;
        void *pixelsA = nullptr, *pixelsB = nullptr;
        const ImageColorFormat *format = nullptr;
        ASSERT_EQ(0, LockGraphPixelsUnlocked(a, &pitchA, &pixelsA, &format));
        // The parent's storage is already locked through cell A, which gives -2 here instead of 0.
        // The pitch, pointer and format are still filled in, and the checks and the write below
        // depend on them.
        EXPECT_EQ(-2, LockGraphPixelsUnlocked(b, &pitchB, &pixelsB, &format));
        EXPECT_EQ(pitchA, pitchB);
        // Cell B starts 16 columns to the right in the same rows, so its address is 16 pixels
        // further on, 32 bytes when a pixel takes 2.
        EXPECT_EQ((char *)pixelsA + 16 * format->PixelByte, pixelsB) << "cell B's own place, not cell A's";
        // Written through B's pointer, the pixel is B's.
        WriteLockedGraphPixel(pitchB, pixelsB, format, 0, 0, 0xF80000);
        UnlockGraphPixelsUnlocked(b);
        // Both locks are given back, the later one first, before any pixel is read again.
        UnlockGraphPixelsUnlocked(a);
        EXPECT_EQ(0xF80000u, Pixel(b, 0, 0));
        EXPECT_EQ(0u, Pixel(a, 0, 0));
        ReleaseAllGraphsUnlocked(0);
    }
}
