// DIB sections of a picture and its "_a" companion read together, from files and from memory,
// with a format given: the companion's section follows the caller's format as the picture's does.
#include "graph_fixture.h"

#include <stdint.h>
#include <string>
#include <vector>

#include "core/engine.h"
#include "support/bmp_writer.h"

namespace {

const int Width = 11;

// The companion: a grey ramp, 0 to 250 in steps of 25 from left to right.
int Ramp(int x) { return 25 * x; }
uint32_t RampPixel(int x, int) { return (uint32_t)Ramp(x) * 0x010101u; }

// The colour of a section's pixel as the system draws it.
COLORREF SystemColor(HBITMAP bitmap, int x, int y)
{
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(dc, bitmap);
    COLORREF c = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    return c;
}

int SectionBits(HBITMAP bitmap)
{
    DIBSECTION d = {};
    if (GetObjectA(bitmap, sizeof(d), &d) != (int)sizeof(d)) return 0;
    return d.dsBm.bmBitsPixel;
}

// Whether each channel of the colour is within `slack` of the expected one (a 5:6:5 section
// keeps the top five or six bits of each channel, which the system widens back its own way).
::testing::AssertionResult Near(COLORREF got, int red, int green, int blue, int slack)
{
    int d[3] = {GetRValue(got) - red, GetGValue(got) - green, GetBValue(got) - blue};
    for (int i : d)
        if (i > slack || i < -slack)
            return ::testing::AssertionFailure() << "expected " << red << "," << green << "," << blue << " got "
                                                 << (int)GetRValue(got) << "," << (int)GetGValue(got) << ","
                                                 << (int)GetBValue(got);
    return ::testing::AssertionSuccess();
}

struct DibCompanionTest : GraphSystemTest {
    std::string File(const char *name) const { return Log->Directory + "\\" + name; }
    void TearDown() override
    {
        SetUploadOption(0);
        SetDibKeepFormat(1);
        GraphSystemTest::TearDown();
    }
    // An 8-bit picture of red shades (index i is red 255 - i) and its 24-bit grey companion.
    void WriteFiles()
    {
        std::vector<uint32_t> palette(256);
        for (int i = 0; i < 256; i++) palette[i] = (uint32_t)(255 - i) << 16;
        std::vector<uint8_t> indices(Width * 2);
        for (int i = 0; i < Width * 2; i++) indices[i] = (uint8_t)(i % Width);
        ASSERT_TRUE(WriteBmp8(File("pic.bmp"), Width, 2, palette, indices));
        ASSERT_TRUE(WriteBmp24(File("pic_a.bmp"), Width, 2, RampPixel));
    }
};

enum Source { FromFile, FromMemory };
enum Option { UploadOption, DibConvert, KeepFormat };
const char *const OptionNames[] = {"SetUploadOption(1)", "SetDibKeepFormat(0)", "the format kept"};

}  // namespace

TEST_F(DibCompanionTest, TheCompanionIsReadWithTheCallersFormatAsThePictureIs)
{
    WriteFiles();
    std::vector<uint8_t> picture = ReadBytes(File("pic.bmp")), companion = ReadBytes(File("pic_a.bmp"));
    ASSERT_FALSE(picture.empty());
    ASSERT_FALSE(companion.empty());
    for (Option option : {UploadOption, DibConvert, KeepFormat})
        for (Source source : {FromFile, FromMemory}) {
            SetUploadOption(option == UploadOption ? 1 : 0);
            SetDibKeepFormat(option == DibConvert ? 0 : 1);
            ImageColorFormat format;
            ASSERT_EQ(0, MakeColorFormat(&format, 16, 0xF800, 0x07E0, 0x001F, 0));
            HBITMAP bitmap = NULL, alpha = NULL;
            if (source == FromFile)
                ASSERT_EQ(0, ReadImageFileAsDIBWithAlpha(File("pic.bmp").c_str(), &bitmap, &alpha, 0, &format));
            else
                ASSERT_EQ(0, ReadImageAsDIBEx(NULL, picture.data(), (int)picture.size(), companion.data(),
                                              (int)companion.size(), 1, &bitmap, &alpha, 0, &format));
            std::string what = std::string(OptionNames[option]) + (source == FromFile ? ", file" : ", memory");
            ASSERT_NE(nullptr, bitmap) << what;
            ASSERT_NE(nullptr, alpha) << what;
            bool kept = option == KeepFormat;
            // Kept, both sections take the 5:6:5 bit fields; otherwise the picture stays 8-bit with
            // its palette and the grey companion becomes 24-bit.
            EXPECT_EQ(kept ? 16 : 8, SectionBits(bitmap)) << what;
            EXPECT_EQ(kept ? 16 : 24, SectionBits(alpha)) << what;
            EXPECT_EQ(kept ? 16 : 8, format.ColorBitDepth) << what << ": the format describes the picture";
            for (int x = 0; x < Width; x++) {
                int v = Ramp(x), slack = kept ? 7 : 0;
                EXPECT_TRUE(Near(SystemColor(alpha, x, 1), v, v, v, slack)) << what << ": companion pixel " << x;
                EXPECT_TRUE(Near(SystemColor(bitmap, x, 0), 255 - x, 0, 0, slack)) << what << ": picture pixel " << x;
            }
            DeleteObject(bitmap);
            DeleteObject(alpha);
        }
}
