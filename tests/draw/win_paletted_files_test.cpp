// Picture files made into masks and DIB sections through the public calls, in every screen model:
// an 8-bit picture gives its palette indexes (not its colours) to a mask and stays 8-bit in a DIB
// section; a 16-bit format's bit fields are kept in a section only while the program lets them be.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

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

class PalettedFiles : public ::testing::Test {
protected:
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzpalfile"); }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
};

// An 8-bit picture file: its size, its indexes and a palette in which index 0 is white and the
// other entries used are colours whose blue byte is 0. A mask that took colours in place of
// indexes would have every byte the other way round: a non-zero index would let drawing through.
struct IndexedFile {
    const char *Name;
    int Width, Height;
    uint8_t (*Index)(int x, int y);
};

std::vector<uint32_t> FilePalette()
{
    std::vector<uint32_t> palette(256, 0x808080);
    palette[0] = 0xFFFFFF;
    palette[1] = 0x000000;
    palette[2] = 0xFFFF00;
    palette[3] = 0x000000;
    palette[5] = 0x000000;
    return palette;
}

bool WriteIndexedFile(const IndexedFile &f)
{
    std::vector<uint8_t> indexes;
    for (int y = 0; y < f.Height; y++)
        for (int x = 0; x < f.Width; x++) indexes.push_back(f.Index(x, y));
    return WriteBmp8(f.Name, f.Width, f.Height, FilePalette(), indexes);
}

// Left half index 5 (black), right half index 0 (white).
uint8_t HalvesAt(int x, int) { return x < 4 ? 5 : 0; }
// 0, 1 and 2 along the diagonals of an odd-sized picture, whose rows are padded in the file.
uint8_t DiagonalsAt(int x, int y) { return (uint8_t)((x + y) % 3); }
// Two 8 x 8 cells side by side: the halves, then top half index 3 (black), bottom half 0.
uint8_t TwoCellsAt(int x, int y) { return x < 8 ? HalvesAt(x, y) : y < 4 ? 3 : 0; }

const IndexedFile Halves = {"halves.bmp", 8, 8, HalvesAt};
const IndexedFile Diagonals = {"diagonals.bmp", 13, 5, DiagonalsAt};
const IndexedFile TwoCells = {"cells.bmp", 16, 8, TwoCellsAt};

const uint32_t Ground = 0x0000F8, Drawn = 0xF80000;

// Blue ground drawn past the mask, then the mask screen cleared, the masks painted (copy mode) at
// their places and a red box drawn through them over the whole area.
Picture DrawThroughMasks(const std::vector<int> &masks, const std::vector<POINT> &places)
{
    EnableMask(0);
    PutBoxFilled(0, 0, 640, 480, PackColor(0, 0, 0xF8));
    EnableMask(1);
    ResetMaskScreen(0);
    for (size_t i = 0; i < masks.size(); i++) EXPECT_EQ(0, PaintMaskAt(places[i].x, places[i].y, masks[i], 2));
    PutBoxFilled(20, 20, 200, 120, PackColor(0xF8, 0, 0));
    return ReadDrawScreen();
}

// The pixels under a mask painted at (x0, y0) from (cx, cy) of the file: drawn where the index is
// 0, the ground where it is not. The number of pixels that are not so.
int WrongUnderMask(const Picture &p, int x0, int y0, const IndexedFile &f, int cx, int cy, int w, int h)
{
    int wrong = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            bool blocked = f.Index(cx + x, cy + y) != 0;
            uint32_t got = p.At(x0 + x, y0 + y);
            if (got != (blocked ? Ground : Drawn) && wrong++ < 4)
                ADD_FAILURE() << f.Name << " (" << cx + x << ", " << cy + y << ") index " << (int)f.Index(cx + x, cy + y)
                              << ": " << std::hex << got;
        }
    return wrong;
}

TEST_F(PalettedFiles, MaskFilesTakeThePaletteIndexOfAnEightBitPictureInEveryModel)
{
    for (const IndexedFile *f : {&Halves, &Diagonals, &TwoCells}) ASSERT_TRUE(WriteIndexedFile(*f));
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 640, 480));
        ASSERT_EQ(0, SelectDrawScreen(-2));
        ASSERT_EQ(0, StartMaskScreen());
        int halves = ReadMaskFile(Halves.Name), diagonals = ReadMaskFile(Diagonals.Name);
        ASSERT_NE(-1, halves);
        ASSERT_NE(-1, diagonals);
        int w = 0, h = 0;
        ASSERT_EQ(0, QueryMaskSize(&w, &h, diagonals));
        EXPECT_EQ(13, w);
        EXPECT_EQ(5, h);
        int cells[2] = {0, 0};
        ASSERT_EQ(0, ReadDivMaskFile(TwoCells.Name, 2, 2, 1, 8, 8, cells));

        Picture p = DrawThroughMasks({halves, diagonals, cells[0], cells[1]}, {{50, 50}, {70, 50}, {100, 50}, {120, 50}});
        ASSERT_EQ(640, p.Width);
        ASSERT_EQ(Ground, p.At(5, 5)) << "the ground as the screen holds it";
        ASSERT_EQ(Drawn, p.At(30, 30)) << "the box where no mask was painted";
        EXPECT_EQ(0, WrongUnderMask(p, 50, 50, Halves, 0, 0, 8, 8));
        EXPECT_EQ(0, WrongUnderMask(p, 70, 50, Diagonals, 0, 0, 13, 5));
        EXPECT_EQ(0, WrongUnderMask(p, 100, 50, TwoCells, 0, 0, 8, 8)) << "first cell";
        EXPECT_EQ(0, WrongUnderMask(p, 120, 50, TwoCells, 8, 0, 8, 8)) << "second cell";
        EndTestEngine();
    }
}

// A DIB section's layout and pixels, as GDI reports them.
struct Section {
    int Bits = 0;
    DWORD Compression = 0, Masks[3] = {0, 0, 0};
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rows;  // top row first, each padded to 4 bytes
    std::vector<RGBQUAD> Colours;
    int Pitch() const { return (Width * Bits / 8 + 3) & ~3; }
};

bool ReadSection(HBITMAP bitmap, Section *s)
{
    DIBSECTION d;
    memset(&d, 0, sizeof(d));
    if (!bitmap || GetObjectA(bitmap, sizeof(d), &d) != (int)sizeof(d) || !d.dsBm.bmBits) return false;
    s->Bits = d.dsBm.bmBitsPixel;
    s->Compression = d.dsBmih.biCompression;
    memcpy(s->Masks, d.dsBitfields, sizeof(s->Masks));
    s->Width = d.dsBm.bmWidth;
    s->Height = d.dsBm.bmHeight < 0 ? -d.dsBm.bmHeight : d.dsBm.bmHeight;
    GdiFlush();
    const uint8_t *bits = (const uint8_t *)d.dsBm.bmBits;
    s->Rows.assign(bits, bits + (size_t)s->Pitch() * s->Height);
    if (s->Bits == 8) {
        HDC dc = CreateCompatibleDC(NULL);
        HGDIOBJ old = SelectObject(dc, bitmap);
        s->Colours.resize(256);
        s->Colours.resize(GetDIBColorTable(dc, 0, 256, s->Colours.data()));
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    return true;
}

TEST_F(PalettedFiles, AnEightBitPictureStaysEightBitInADibSectionInEveryModel)
{
    ASSERT_TRUE(WriteIndexedFile(Diagonals));
    const std::vector<uint32_t> palette = FilePalette();
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 640, 480));
        for (int mirror : {0, 1}) {
            SCOPED_TRACE(mirror ? "mirrored" : "as it is");
            HBITMAP bitmap = CreateDIBGraph(Diagonals.Name, NULL, 0, 0, mirror, NULL);
            Section s;
            ASSERT_TRUE(ReadSection(bitmap, &s));
            DeleteObject(bitmap);
            EXPECT_EQ(8, s.Bits);
            EXPECT_EQ(13, s.Width);
            EXPECT_EQ(5, s.Height);
            ASSERT_EQ(256u, s.Colours.size());
            for (int i = 0; i < 256; i++) {
                const RGBQUAD &c = s.Colours[i];
                EXPECT_EQ(palette[i], (uint32_t)c.rgbRed << 16 | c.rgbGreen << 8 | c.rgbBlue) << "entry " << i;
            }
            int wrong = 0;
            for (int y = 0; y < s.Height; y++)
                for (int x = 0; x < s.Width; x++)
                    wrong += s.Rows[(size_t)y * s.Pitch() + x] != DiagonalsAt(mirror ? 12 - x : x, y);
            EXPECT_EQ(0, wrong) << "pixels whose index is not the file's";
        }
        EndTestEngine();
    }
}

// A 6 x 3 picture in colours a 5-6-5 layout holds exactly.
uint32_t Exact565(int x, int y) { return (uint32_t)(x * 0x28) << 16 | (uint32_t)(y * 0x54 + x * 4) << 8 | (uint32_t)(0xF8 - x * 0x20); }

uint32_t SectionPixel(const Section &s, int x, int y)
{
    const uint8_t *p = &s.Rows[(size_t)y * s.Pitch() + (size_t)x * (s.Bits / 8)];
    if (s.Bits == 24) return (uint32_t)p[2] << 16 | p[1] << 8 | p[0];
    uint32_t v = p[0] | p[1] << 8;
    return (v >> 11 & 31) << 19 | (v >> 5 & 63) << 10 | (v & 31) << 3;
}

TEST_F(PalettedFiles, SixteenBitBitFieldsAreKeptOnlyWhileTheSettingsLetThemInEveryModel)
{
    ASSERT_TRUE(WriteBmp24("rgb.bmp", 6, 3, Exact565));
    struct Case {
        const char *Name;
        int Keep;    // SetDibKeepFormat's argument; -1: not called
        int Upload;  // SetUploadOption's argument
        int Bits;    // of the section, and of the format afterwards
    } cases[] = {
        {"as started", -1, 0, 16},
        {"SetDibKeepFormat(1)", 1, 0, 16},
        {"SetDibKeepFormat(0)", 0, 0, 24},
        {"SetDibKeepFormat(2)", 2, 0, 24},
        {"SetDibKeepFormat(1) with SetUploadOption(1)", 1, 1, 24},
    };
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 640, 480));
        for (const Case &c : cases) {
            SCOPED_TRACE(c.Name);
            if (c.Keep >= 0) {
                ASSERT_EQ(0, SetDibKeepFormat(c.Keep));
            }
            ASSERT_EQ(0, SetUploadOption(c.Upload));
            ImageColorFormat format;
            ASSERT_EQ(0, MakeColorFormat(&format, 16, 0xF800, 0x07E0, 0x001F, 0));
            HBITMAP bitmap = CreateDIBGraph("rgb.bmp", NULL, 0, 0, 0, &format);
            Section s;
            ASSERT_TRUE(ReadSection(bitmap, &s));
            DeleteObject(bitmap);
            EXPECT_EQ(c.Bits, s.Bits);
            EXPECT_EQ(c.Bits, format.ColorBitDepth) << "the format describes the section";
            if (c.Bits == 16) {
                EXPECT_EQ((DWORD)BI_BITFIELDS, s.Compression);
                EXPECT_EQ(0xF800u, s.Masks[0]);
                EXPECT_EQ(0x07E0u, s.Masks[1]);
                EXPECT_EQ(0x001Fu, s.Masks[2]);
            } else {
                EXPECT_EQ((DWORD)BI_RGB, s.Compression);
                EXPECT_EQ(0xFF0000u, format.RedMask);
                EXPECT_EQ(0x0000FFu, format.BlueMask);
            }
            for (int y = 0; y < 3; y++)
                for (int x = 0; x < 6; x++)
                    EXPECT_EQ(Exact565(x, y), SectionPixel(s, x, y)) << x << "," << y;
        }
        SetDibKeepFormat(1);
        SetUploadOption(0);
        EndTestEngine();
    }
}

// An 8-bit picture under a 16-bit format that is not kept: the section stays 8-bit with the
// file's indexes, and the format given is changed to say so.
TEST_F(PalettedFiles, AnEightBitPictureUnderAnUnkeptSixteenBitFormatStaysEightBitInEveryModel)
{
    ASSERT_TRUE(WriteIndexedFile(Halves));
    for (int model : {MemImg, DirectDraw, Direct3D}) {
        SCOPED_TRACE(ModelNames[model]);
        ASSERT_TRUE(StartInModel(model, 640, 480));
        ASSERT_EQ(0, SetDibKeepFormat(0));
        ImageColorFormat format;
        ASSERT_EQ(0, MakeColorFormat(&format, 16, 0xF800, 0x07E0, 0x001F, 0));
        HBITMAP bitmap = CreateDIBGraph(Halves.Name, NULL, 0, 0, 0, &format);
        Section s;
        ASSERT_TRUE(ReadSection(bitmap, &s));
        DeleteObject(bitmap);
        EXPECT_EQ(8, s.Bits);
        EXPECT_EQ(8, format.ColorBitDepth);
        EXPECT_EQ(0xFF, format.Palette[0].Red) << "the file's palette, entry 0 white";
        for (int x = 0; x < 8; x++) EXPECT_EQ(HalvesAt(x, 0), s.Rows[x]) << x;
        EndTestEngine();
    }
}

}  // namespace
