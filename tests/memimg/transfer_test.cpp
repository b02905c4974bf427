// Transfers between memory images and in-memory images.
#include "image/color_format.h"
#include "support/memimg_fixture.h"

namespace {

class MemImgTransfer : public MemImgTest {
protected:
    std::vector<unsigned char> Buffer;
    GraphImage Image;
    // A w x h in-memory image of the given layout over Buffer, zero-filled.
    GraphImage &MakeImage(int w, int h, int bits)
    {
        memset(&Image, 0, sizeof Image);
        if (bits == 8) SetPalette8ColorFormat(&Image.ColorFormat);
        else if (bits == 16) MakeColorFormat(&Image.ColorFormat, 16, 0xF800, 0x7E0, 0x1F, 0);
        else SetXrgb8888ColorFormat(&Image.ColorFormat);
        Image.Width = w, Image.Height = h, Image.Pitch = w * bits / 8;
        Buffer.assign((size_t)Image.Pitch * h, 0);
        Image.Pixels = Buffer.data();
        return Image;
    }
    unsigned Pixel32(int x, int y) { return ((const unsigned *)Buffer.data())[y * Image.Width + x]; }
};

TEST_F(MemImgTransfer, CopyRectConvertsAndStaysInside)
{
    TestImage src(4, 3, 1), parent(12, 12, 0);
    FillRawMemImg(&src.M, nullptr, 0x00FF8040);
    FillRawMemImg(&parent.M, nullptr, 0x1111);
    MEMIMG view;
    MakeViewMemImg(&view, &parent.M, 4, 4, 4, 4);
    EXPECT_EQ(CopyRectMemImg(&view, &src.M, nullptr, 0, 0), 0);
    EXPECT_EQ(parent.Get(4, 4), 0xFC08u);  // red 31, green 32, blue 8
    // A rectangle hanging over the destination's edges is cut to it.
    const int rect[4] = {0, 0, 4, 3};
    CopyRectMemImg(&view, &src.M, rect, 2, 3);
    CopyRectMemImg(&view, &src.M, rect, -3, -2);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++) {
            bool inside = x >= 4 && x < 8 && y >= 4 && y < 8;
            if (!inside) {
                EXPECT_EQ(parent.Get(x, y), 0x1111u) << x << "," << y;
            }
        }
    EXPECT_EQ(parent.Get(7, 7), 0xFC08u);
}

TEST_F(MemImgTransfer, PalettedImageCarriesEveryPaletteEntry)
{
    GraphImage &g = MakeImage(3, 2, 8);
    for (int i = 0; i < 256; i++) {
        g.ColorFormat.Palette[i].Red = (uint8_t)i;
        g.ColorFormat.Palette[i].Green = (uint8_t)(255 - i);
        g.ColorFormat.Palette[i].Blue = (uint8_t)(i * 7);
    }
    const unsigned char idx[6] = {0, 5, 9, 9, 200, 3};
    memcpy(Buffer.data(), idx, 6);
    for (int kind = 0; kind < 2; kind++) {
        TestImage m(3, 2, kind, 1, 0, 1, 9);
        ASSERT_GE(BltGraphImageToMemImg(&g, nullptr, &m.M, 0, 0, 3, 2, 0, 0), 0);
        EXPECT_EQ(m.M.PaletteCount, 201);
        EXPECT_EQ(m.Get(1, 1), 200u);
        for (int i : {0, 200, 255}) {
            unsigned r = (unsigned)i, gg = 255u - i, b = (unsigned)(i * 7) & 0xFF;
            unsigned want = kind ? r << 16 | gg << 8 | b : (r & 0xF8) << 8 | (gg & 0xFC) << 3 | b >> 3;
            unsigned a = kind ? m.M.PaletteA[i] : ((const unsigned short *)m.M.PaletteA)[i];
            unsigned bb = kind ? m.M.PaletteB[i] : ((const unsigned short *)m.M.PaletteB)[i];
            EXPECT_EQ(a, want) << "kind " << kind << " entry " << i;
            EXPECT_EQ(bb, want) << "kind " << kind << " entry " << i;
        }
        // The whole image was loaded: the run table describes it (index 9 is the key).
        EXPECT_EQ(m.M.RunTableValid, 1);
        const unsigned char runs[6] = {0x41, 0x00, 0xC0, 0x00, 0x41, 0xC0};
        EXPECT_EQ(memcmp(m.M.RunTable, runs, 6), 0);
        // A part of it leaves the lookups stale.
        BltGraphImageToMemImg(&g, nullptr, &m.M, 0, 0, 2, 2, 0, 0);
        EXPECT_EQ(m.M.RunTableValid, 0);
    }
}

TEST_F(MemImgTransfer, AlphaPlaneKeyAndSingleChannel)
{
    GraphImage &g = MakeImage(2, 1, 32);
    ((unsigned *)Buffer.data())[0] = 0x00123456;
    ((unsigned *)Buffer.data())[1] = 0x00ABCDEF;
    // The alpha image's red carries the alpha.
    std::vector<unsigned char> alphaPixels(8, 0);
    GraphImage alpha;
    memset(&alpha, 0, sizeof alpha);
    SetXrgb8888ColorFormat(&alpha.ColorFormat);
    alpha.Width = 2, alpha.Height = 1, alpha.Pitch = 8, alpha.Pixels = alphaPixels.data();
    ((unsigned *)alphaPixels.data())[0] = 0x00800000;
    ((unsigned *)alphaPixels.data())[1] = 0x00FF0000;
    TestImage withAlpha(2, 1, 1, 0, 1);
    ASSERT_GE(BltGraphImageToMemImg(&g, &alpha, &withAlpha.M, 0, 0, 2, 1, 0, 0), 0);
    EXPECT_EQ(withAlpha.Get(0, 0), 0x80123456u);
    EXPECT_EQ(withAlpha.Get(1, 0), 0xFFABCDEFu);
    // Without an alpha image the key colour makes alpha 0.
    TestImage keyed(2, 1, 1, 0, 1, 1, 0x00ABCDEF);
    ASSERT_GE(BltGraphImageToMemImg(&g, nullptr, &keyed.M, 0, 0, 2, 1, 0, 0), 0);
    EXPECT_EQ(keyed.Get(0, 0) >> 24, 0xFFu);
    EXPECT_EQ(keyed.Get(1, 0) >> 24, 0u);
    // A single-channel image takes the converted red.
    TestImage mono(2, 1, 2);
    EXPECT_EQ(BltGraphImageToMemImg(&g, nullptr, &mono.M, 0, 0, 2, 1, 0, 0), 0);
    EXPECT_EQ(mono.Get(0, 0), 0x12u);
    EXPECT_EQ(mono.Get(1, 0), 0xABu);
    // An alpha image smaller than the rectangle is refused.
    alpha.Width = 1;
    EXPECT_LT(BltGraphImageToMemImg(&g, &alpha, &withAlpha.M, 0, 0, 2, 1, 0, 0), 0);
}

TEST_F(MemImgTransfer, MemImgToGraphImage)
{
    TestImage src(3, 1, 0, 0, 0, 1, 0);
    src.Set(0, 0, 0xF800);
    src.Set(1, 0, 0x1234);
    src.Set(2, 0, 0x001F);
    GraphImage &g = MakeImage(4, 2, 32);
    for (int i = 0; i < 8; i++) ((unsigned *)Buffer.data())[i] = 0x77777777;
    // Skipping source pixels equal to the key.
    BltMemImgToGraphImage(&g, &src.M, 0, 0, 3, 1, 1, 1, 0x1234, 1);
    // (Widened red and blue: 248 or more, whichever widening the transfer uses.)
    EXPECT_GE(Pixel32(1, 1) & 0xFFFFFF, 0xF80000u);
    EXPECT_EQ(Pixel32(1, 1) & 0xFFFF, 0u);
    EXPECT_EQ(Pixel32(2, 1), 0x77777777u);
    EXPECT_GE(Pixel32(3, 1) & 0xFF, 0xF8u);
    EXPECT_EQ(Pixel32(3, 1) & 0xFFFF00, 0u);
    EXPECT_EQ(Pixel32(0, 1), 0x77777777u);
    // Paletted and alpha memory images are not transferred.
    TestImage pal(2, 1, 1, 1), alpha(2, 1, 1, 0, 1);
    FillRawMemImg(&pal.M, nullptr, 0);
    FillRawMemImg(&alpha.M, nullptr, 0);
    BltMemImgToGraphImage(&g, &pal.M, 0, 0, 2, 1, 0, 0, 0, 0);
    BltMemImgToGraphImage(&g, &alpha.M, 0, 0, 2, 1, 0, 0, 0, 0);
    EXPECT_EQ(Pixel32(0, 0), 0x77777777u);
    // A rectangle running off the target is cut to it.
    BltMemImgToGraphImage(&g, &src.M, 0, 0, 3, 1, 3, 0, 0, 0);
    EXPECT_GE(Pixel32(3, 0) & 0xFFFFFF, 0xF80000u);
    EXPECT_EQ(Buffer.size(), 32u);
}

}  // namespace
