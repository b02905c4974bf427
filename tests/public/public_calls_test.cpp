// The public graph, drawing and image calls on a started graph system without a window: bad
// handles get their failure value, image pixel calls keep to the image, formatted text is cut.
#include <gtest/gtest.h>
#include <limits.h>
#include <string>

#include "../graphics/graph_fixture.h"
#include "support/engine_internal.h"
#include "../support/bmp_writer.h"
#include "input/ime.h"

// Runs calls of the engine's graph, image, text, colour-format, matrix and vector code with
// arguments they must refuse or ignore, and checks the value each gives back. The larger tests put
// the calls straight into the initializer of a local table, so the calls run from top to bottom
// while the table is built and a loop afterwards only compares. Everything such a row uses must
// therefore be ready before the table begins. Two further tests write small bitmaps by relative
// path, load them with the alpha-aware readers and tell from the result which companion file was
// opened. Images, bitmap handles, files and folders made along the way are released at the end of
// the test or loop pass that made them.
struct PublicCallsTest : GraphSystemTest {};

// Pixel source for WriteBmp24. It ignores the position and gives 0x80 in all three channels, so
// neither row order nor channel order can change what a test reads back.
static uint32_t Grey(int, int) { return 0x808080; }

TEST_F(PublicCallsTest, BadHandlesGetTheirFailureValue)
{
    // A large positive number, 2147422772, so a call that refuses negative handles only would
    // still take it and fail the test.
    const int bad = 0x7FFF1234;
    // Valid places for results, which leave the handle as the reason for a refusal. w is used
    // twice: as the width for QueryGraphSize and as a mere address for SetGraphLostNotify.
    int pitch = 0, w = 0, h = 0;
    void *pixels = nullptr;
    const ImageColorFormat *format = nullptr;
    GraphImage image = {};
    // RemakeGraphFromImageDefault gets this real image, so its -1 must come from the handle and
    // not from the source.
    ASSERT_EQ(0, CreateXrgbGraphImage(4, 4, &image));
    // A row holds the label printed on a mismatch, the value the call gave and the value wanted.
    // Two rows differ from the usual -1: PutGraphBlend is expected to give 0 even for bad handles,
    // and the result of GetGraphPixelCopy is folded to 1 or 0, with 0 as the failure. The
    // divided-graph call takes an array of handles, so &bad serves as an array of one.
    struct Case {
        const char *name;
        int got, expected;
    } cases[] = {
        {"ReleaseGraph", ReleaseGraph(bad, 1), -1},
        {"ReleaseGraphNoLog", ReleaseGraphNoLog(bad), -1},
        {"SetGraphLostNotify", SetGraphLostNotify(bad, &w), -1},
        {"SetGraphKeyColor", SetGraphKeyColor(bad, 1, 2, 3), -1},
        {"FillGraphColor", FillGraphColor(bad, 1, 2, 3, 4), -1},
        {"QueryGraphSize", QueryGraphSize(bad, &w, &h), -1},
        {"LockGraphPixels", LockGraphPixels(bad, &pitch, &pixels, &format), -1},
        {"UnlockGraphPixels", UnlockGraphPixels(bad), -1},
        {"RestoreGraphSurfaces", RestoreGraphSurfaces(bad), -1},
        {"RereadGraphFile", RereadGraphFile("none.bmp", bad, 0), -1},
        {"PutGraph", PutGraph(0, 0, bad, 1), -1},
        {"PutGraphF", PutGraphF(0, 0, bad, 1), -1},
        {"PutGraphStretch", PutGraphStretch(0, 0, 10, 10, bad, 1), -1},
        {"PutGraphRotate", PutGraphRotate(5, 5, 1.0, 0.5, bad, 1, 0), -1},
        {"PutGraphTurn", PutGraphTurn(0, 0, bad, 1), -1},
        {"PutGraphRect", PutGraphRect(0, 0, 0, 0, 2, 2, bad, 1, 0), -1},
        {"PutGraphRectRotate", PutGraphRectRotate(5, 5, 0, 0, 2, 2, 1.0, 0.5, bad, 1, 0), -1},
        {"PutGraphBlend (always 0)", PutGraphBlend(0, 0, bad, 1, bad, 0, 0), 0},
        {"GetGraphPixelCopy", GetGraphPixelCopy(bad) ? 1 : 0, 0},
        {"GetFontHandleSize", GetFontHandleSize(bad), -1},
        {"PutTextWithFont", PutTextWithFont(0, 0, "a", 0xFFFF, bad, 0, 0), -1},
        {"PutFormatTextWithFont", PutFormatTextWithFont(0, 0, 0xFFFF, bad, "%d", 5), -1},
        {"PutNumberWithFont", PutNumberWithFont(0, 0, 5, 10, 0xFFFF, bad, 0), -1},
        {"SetGraphName", SetGraphName(bad, "a.bmp"), -1},
        {"CutOutGraph", CutOutGraph(0, 0, 1, 1, bad), -1},
        {"RemakeGraphFromImageDefault", RemakeGraphFromImageDefault(&image, bad), -1},
        {"MakeGraphFromRGBData refill", MakeGraphFromRGBData(1, 1, 0, "\0\0\0", nullptr, bad), -1},
        {"RemakeGraphFromMemFile", RemakeGraphFromMemFile("BM", 2, bad, nullptr, 0, 0, 0), -1},
        {"RemakeDivGraphFromMemFile", RemakeDivGraphFromMemFile("BM", 2, 1, 1, 1, 1, 1, &bad, 0, 0, nullptr, 0), -1},
    };
    // EXPECT_EQ does not end the test, so one wrong row leaves the others still to be reported by
    // name.
    for (const Case &c : cases) EXPECT_EQ(c.expected, c.got) << c.name;
    FreeGraphImage(&image);
}

TEST_F(PublicCallsTest, ImagePixelCallsIgnorePointsOutsideTheImage)
{
    GraphImage image = {};
    ASSERT_EQ(0, CreateXrgbGraphImage(3, 2, &image));
    // A known background that differs from zero and from the white written below, so that a stray
    // write or a wrong read shows.
    ASSERT_EQ(0, FillGraphImage(&image, 1, 2, 3, 255));
    // For a 3 by 2 image, x runs from 0 to 2 and y from 0 to 1. The first four points lie one step
    // beyond each edge, and the last two lie far away. An unchecked (3, 0) might land in row
    // padding or the next row without a crash, which is why the whole image is compared after the
    // loop.
    const int points[][2] = {{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {100000, 100000}, {-100000, 1}};
    for (const auto &p : points) {
        // A point outside is ignored and still counts as success: the result is 0, not the -1 that
        // a null image gets.
        EXPECT_EQ(0, SetGraphImagePixel(&image, p[0], p[1], 255, 255, 255, 255)) << p[0] << "," << p[1];
        // No colour component is negative, so a value still at -5 afterwards proves that the call
        // left the out parameter alone.
        int r = -5, g = -5, b = -5, a = -5;
        EXPECT_EQ(0, GetGraphImagePixel(&image, p[0], p[1], &r, &g, &b, &a));
        EXPECT_EQ(-5, r) << "nothing is read outside";
        // The packed read has no out parameter to leave alone, so it gives 0, which cannot be
        // confused with the fill colour 0x010203.
        EXPECT_EQ(0u, ReadGraphImagePixel(&image, p[0], p[1]));
    }
    // The mask drops the top byte, which is not part of the colour in this format. Red 1, green 2
    // and blue 3 pack to 0x010203, and all six pixels must still hold it after the writes outside.
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) EXPECT_EQ(0x010203u, ReadGraphImagePixel(&image, x, y) & 0xFFFFFF);
    // The last pixel inside is still written.
    SetGraphImagePixel(&image, 2, 1, 9, 8, 7, 255);
    // (2, 1) is width - 1 and height - 1, so a bounds check that is one too strict would leave
    // 0x010203 here instead of 0x090807.
    EXPECT_EQ(0x090807u, ReadGraphImagePixel(&image, 2, 1) & 0xFFFFFF);
    FreeGraphImage(&image);
}

TEST_F(PublicCallsTest, FormattedTextLongerThanItsBufferIsCut)
{
    // Far longer than the 1,024-byte buffer: the call formats into it without running past it.
    std::string longText(5000, 'x');
    // Both calls get the same handle, so only the text can make their results differ.
    int font = -1;
    // 1,023 characters and the closing zero fill the 1,024 bytes exactly. The two strings would
    // format to 10,000 characters, so the formatted call must give what the plain call gives for
    // the first 1,023.
    EXPECT_EQ(PutTextWithFont(0, 0, std::string(1023, 'x').c_str(), 0xFFFF, font, 0, 0),
              PutFormatTextWithFont(0, 0, 0xFFFF, font, "%s%s", longText.c_str(), longText.c_str()));
    // The same comparison for the pair that takes no font handle. Here a single argument of 5,000
    // characters is already too long.
    EXPECT_EQ(PutText(0, 0, std::string(1023, 'x').c_str(), 0xFFFF, 0),
              PutFormatText(0, 0, 0xFFFF, "%s", longText.c_str()));
}

// Null where a call needs a buffer, a text, an image or a format: each refuses with its failure
// value instead of reading or writing through the null pointer.
TEST_F(PublicCallsTest, NullArgumentsAreRefused)
{
    GraphImage image = {};
    ASSERT_EQ(0, CreateXrgbGraphImage(4, 4, &image));
    int r = 0, g = 0, b = 0, a = 0;
    ImeState.Open = 1;  // the mode name is asked for only while the IME is open
    // Copied from a real image, so rows that pass it together with a null fail because of the null
    // and not because of an empty format.
    ImageColorFormat format = image.ColorFormat;
    DDPIXELFORMAT pixelFormat = {};
    RECT rect = {0, 0, 2, 2};
    StreamSource noStream = {};  // a record without the calls a loader reads through
    BITMAPINFO info = {};
    void *bits = nullptr;
    // Four rows of four pixels at three bytes each, 48 bytes. A row of 12 bytes is already a
    // multiple of four, so the DIB row alignment adds no padding.
    char rows[4 * 4 * 3] = {0};
    // A readable image, so that the reads get as far as their out records.
    ASSERT_TRUE(WriteBmp24("nullargs.bmp", 2, 2, Grey));
    // The bytes are held in memory, so the file can be deleted before the table reads them. The
    // vector must live until the table is built.
    std::vector<uint8_t> bmp = ReadBytes("nullargs.bmp");
    DeleteFileA("nullargs.bmp");
    // m and v are valid operands, so in the matrix and vector rows the null pointer is the one bad
    // argument.
    Matrix4x4 m;
    MakeIdentityMatrix(&m);
    Vector3 v = {1, 2, 3};
    // The results share one 64-bit column, where an unsigned 32-bit 0xFFFFFFFF stays 4294967295
    // and cannot pass for -1. Calls that return a pointer are compared with nullptr first, giving
    // 0 for a refusal, and DotVector is cast because braces refuse a floating-point value here.
    // Rows that expect 0 are those whose result is a colour, a yes or no, a pointer or a number,
    // not a status.
    struct Case {
        const char *name;
        long long got, expected;
    } cases[] = {
        {"IsLeadByte", IsLeadByte(nullptr, 0), 0},
        {"ReadGraphImagePixel", ReadGraphImagePixel(nullptr, 0, 0), 0},
        {"BltGraphImage src", BltGraphImage(0, 0, 2, 2, 0, 0, nullptr, &image), -1},
        {"BltGraphImage dest", BltGraphImage(0, 0, 2, 2, 0, 0, &image, nullptr), -1},
        {"BltWholeGraphImage", BltWholeGraphImage(0, 0, nullptr, &image), -1},
        {"ReverseGraphImageX", ReverseGraphImageX(nullptr), -1},
        {"FillGraphImage", FillGraphImage(nullptr, 1, 2, 3, 4), -1},
        {"SetGraphImagePixel", SetGraphImagePixel(nullptr, 0, 0, 1, 2, 3, 4), -1},
        {"GetGraphImagePixel", GetGraphImagePixel(nullptr, 0, 0, &r, &g, &b, &a), -1},
        {"PopCharQueue", PopCharQueue(nullptr, 1), -1},
        {"WaitPopCharQueue", WaitPopCharQueue(nullptr, 1), -1},
        {"CharCountToByteCount", CharCountToByteCount(nullptr, 3), -1},
        {"ByteCountToCharCount", ByteCountToCharCount(nullptr, 3), -1},
        {"DrawWrappedText", DrawWrappedText(0, 0, 16, nullptr, 0), -1},
        {"ImeModeName", ImeModeName(nullptr), -1},
        {"PrintToScreenLog", PrintToScreenLog(nullptr), -1},
        {"PrintToLog", PrintToLog(nullptr), -1},
        {"MeasureTextFormat", MeasureTextFormat(nullptr), -1},
        {"MeasureTextFormatWithFont", MeasureTextFormatWithFont(GetTextFontHandle(), nullptr), -1},
        {"MeasureTextScaledFormat", MeasureTextScaledFormat(1.0, nullptr), -1},
        {"MeasureTextScaledFormatWithFont", MeasureTextScaledFormatWithFont(1.0, GetTextFontHandle(), nullptr), -1},
        {"PutFormatText", PutFormatText(0, 0, 0xFFFF, nullptr), -1},
        {"PutFormatTextScaledVerticalWithFont",
         PutFormatTextScaledVerticalWithFont(0, 0, 1.0, 1.0, 0xFFFF, GetTextFontHandle(), nullptr), -1},
        {"PutFormatMaskText", PutFormatMaskText(0, 0, 1, nullptr), -1},
        {"FillColorFormatFromPixelFormat", FillColorFormatFromPixelFormat(nullptr, &format), -1},
        {"FillColorFormatFromPixelFormat out", FillColorFormatFromPixelFormat(&pixelFormat, nullptr), -1},
        {"MakeColorFormat", MakeColorFormat(nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0), -1},
        {"RecalcColorFormatNoneMask", RecalcColorFormatNoneMask(nullptr) != nullptr, 0},
        {"SetPalette8ColorFormat", SetPalette8ColorFormat(nullptr), -1},
        {"SetXrgb8888ColorFormat", SetXrgb8888ColorFormat(nullptr), -1},
        {"SetArgb8888ColorFormat", SetArgb8888ColorFormat(nullptr), -1},
        {"SetRgb888ColorFormat", SetRgb888ColorFormat(nullptr), -1},
        {"SetGray8ColorFormat", SetGray8ColorFormat(nullptr), -1},
        {"MakeDDPixelFormat", MakeDDPixelFormat(nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0), -1},
        {"IsSameColorFormat", IsSameColorFormat(nullptr, &format), 0},
        {"PackColorForFormat", PackColorForFormat(nullptr, 1, 2, 3, 4), 0},
        {"UnpackColorForFormat", UnpackColorForFormat(nullptr, 0x10203, &r, &g, &b, &a), -1},
        {"ConvertPixelValue", ConvertPixelValue(nullptr, &format, 0x10203), 0},
        {"TransferPixels pixels", TransferPixels(nullptr, 16, &format, image.Pixels, image.Pitch, &format, nullptr, 0,
                                                 nullptr, 0, 0, &rect, 0, 0, 0, 0, 0, 0, 0), -1},
        {"TransferPixels format", TransferPixels(image.Pixels, image.Pitch, nullptr, image.Pixels, image.Pitch,
                                                 &format, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0, 0, 0, 0, 0), -1},
        {"TransferPixels rectangle", TransferPixels(image.Pixels, image.Pitch, &format, image.Pixels, image.Pitch,
                                                    &format, nullptr, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0),
         -1},
        {"TryImageLoaders", TryImageLoaders(nullptr, &image), -1},
        {"TryImageLoaders without stream calls", TryImageLoaders(&noStream, &image), -1},
        {"ReadGraphImageMem", ReadGraphImageMem(bmp.data(), (int)bmp.size(), nullptr, 0), -1},
        {"ReadGraphImage as DIB", ReadGraphImage(nullptr, bmp.data(), (int)bmp.size(), 1, 1, 0, nullptr, nullptr,
                                                 nullptr), -1},
        {"CreateArgbGraphImage", CreateArgbGraphImage(4, 4, nullptr), -1},
        {"CreateXrgbGraphImage", CreateXrgbGraphImage(4, 4, nullptr), -1},
        {"CreateRgbGraphImage", CreateRgbGraphImage(4, 4, nullptr), -1},
        {"FreeGraphImage", FreeGraphImage(nullptr), -1},
        {"FreeGraphImageAlt", FreeGraphImageAlt(nullptr), -1},
        {"WrapRgbRowsAsDib", WrapRgbRowsAsDib(nullptr, 4, 4, 0, rows, &bits), -1},
        {"WrapRgbRowsAsDib rows", WrapRgbRowsAsDib(&info, 4, 4, 0, nullptr, &bits), -1},
        {"WrapRgbRowsAsDib bits", WrapRgbRowsAsDib(&info, 4, 4, 0, rows, nullptr), -1},
        {"DibToGraphImage", DibToGraphImage(nullptr, rows, &image, 1), -1},
        {"DibToGraphImage bits", DibToGraphImage(&info, nullptr, &image, 1), -1},
        {"GraphImageToDib", GraphImageToDib(nullptr, &info, &bits, 1, 0), -1},
        {"GraphImageToDib info", GraphImageToDib(&image, nullptr, &bits, 1, 0), -1},
        {"GraphImageToDib bits", GraphImageToDib(&image, &info, nullptr, 1, 0), -1},
        {"CreateDibSectionFromBitmapInfo", CreateDibSectionFromBitmapInfo(nullptr, rows, 0, nullptr) != nullptr, 0},
        {"GraphHandleOfRecord", GraphHandleOfRecord(nullptr), -1},
        {"MakeIdentityMatrix", MakeIdentityMatrix(nullptr), -1},
        {"MultiplyMatrix", MultiplyMatrix(&m, &m, nullptr), -1},
        {"BuildScaleMatrix", BuildScaleMatrix(nullptr, 1, 1, 1), -1},
        {"BuildTranslationMatrix", BuildTranslationMatrix(nullptr, 1, 1, 1), -1},
        {"BuildRotationXMatrix", BuildRotationXMatrix(nullptr, 1), -1},
        {"BuildRotationYMatrix", BuildRotationYMatrix(nullptr, 1), -1},
        {"BuildRotationZMatrix", BuildRotationZMatrix(nullptr, 1), -1},
        {"BuildPerspectiveMatrix", BuildPerspectiveMatrix(nullptr, 1, 1, 100), -1},
        {"BuildViewportMatrix", BuildViewportMatrix(nullptr, 320, 240, 640, 480), -1},
        {"BuildLookAtMatrix", BuildLookAtMatrix(&m, &v, nullptr, &v), -1},
        {"BuildLookAtMatrixFromAngles", BuildLookAtMatrixFromAngles(&m, nullptr, 0.5, 0.5), -1},
        {"NormalizeVector", NormalizeVector(&v, nullptr), -1},
        {"ScaleVector", ScaleVector(nullptr, &v, 2), -1},
        {"MultiplyVector", MultiplyVector(&v, nullptr, &v), -1},
        {"AddVector", AddVector(&v, &v, nullptr), -1},
        {"SubtractVector", SubtractVector(nullptr, &v, &v), -1},
        {"SubtractVectorR", SubtractVectorR(&v, nullptr, &v), -1},
        {"CrossVector", CrossVector(&v, &v, nullptr), -1},
        {"CrossVectorR", CrossVectorR(nullptr, &v, &v), -1},
        {"DotVector", (long long)DotVector(&v, nullptr), 0},
        {"RotateVectorX", RotateVectorX(&v, nullptr, 1), -1},
        {"RotateVectorY", RotateVectorY(nullptr, &v, 1), -1},
        {"RotateVectorZ", RotateVectorZ(&v, nullptr, 1), -1},
        {"ClipRectToRect", ClipRectToRect(&rect, nullptr), -1},
    };
    // ImeState lives outside this test, so the flag is cleared as soon as the calls have run;
    // otherwise later tests would find the IME open.
    ImeState.Open = 0;
    for (const Case &c : cases) EXPECT_EQ(c.expected, c.got) << c.name;
    FreeGraphImage(&image);
}

// Calls that crashed or ran for minutes on hostile arguments, in the order that made them fail:
// each now gives its failure value (or its fixed result) and the calls after it still work.
TEST_F(PublicCallsTest, CallsFoundByTheSweepGiveTheirResult)
{
    FileAccessTable empty = {};
    // Taken before the table, since its last row subtracts this from the count after the refused
    // text entries. A difference of 0 shows that they left no tracked block behind.
    const int blocks = QueryTrackedBlockCount();
    // The order of the rows matters. The empty table is offered first, so the file calls after it
    // would go through its null slots had it been accepted, and the fourth row confirms that the
    // default table is still in place. For the text entries, INT_MAX + 1 overflows an int but
    // INT_MAX / 2 + 1 does not, so the second length must be refused for its size.
    struct Case {
        const char *name;
        long long got, expected;
    } cases[] = {
        // An empty file table was installed, and every later file access jumped through it.
        {"InstallFileAccessTable(empty slots)", InstallFileAccessTable(&empty), -1},
        {"PlayMovieFileBlocking(\"\")", PlayMovieFileBlocking("", 1, 1), 0},
        {"FileAccessSize(\"\")", FileAccessSize(""), -1},
        {"IsDefaultFileAccessTable", IsDefaultFileAccessTable(), 1},
        // A text entry allocated its whole maximum length: gigabytes, zeroed, for each of twenty.
        {"CreateTextEntry(INT_MAX)", CreateTextEntry(INT_MAX, 0, 0, 0), -1},
        {"CreateTextEntry(INT_MAX / 2)", CreateTextEntry(INT_MAX / 2, 1, 1, 1), -1},
        {"tracked blocks", QueryTrackedBlockCount() - blocks, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(c.expected, c.got) << c.name;
}

// With Grey, these give three values far apart, 0x20, 0x80 and 0xE0, so one byte of a loaded
// picture tells which file it came from.
static uint32_t Dark(int, int) { return 0x202020; }
static uint32_t Light(int, int) { return 0xE0E0E0; }

// The red byte of a 24-bit section's first pixel; -1 without a section.
static int FirstRed(HBITMAP bitmap)
{
    DIBSECTION section = {};
    // GetObjectA fills a whole DIBSECTION only for a section with its own bits; for a
    // device-dependent bitmap it returns the smaller size of a BITMAP. The size comparison
    // therefore has to pass before bmBits is read.
    if (!bitmap || GetObjectA(bitmap, sizeof(section), &section) != sizeof(section) || !section.dsBm.bmBits) return -1;
    // A 24-bit DIB stores blue, green, red, which puts red at index 2. Rows may be stored
    // bottom-up, but the test pictures have one colour throughout, so it does not matter which
    // corner comes first.
    return ((const uint8_t *)section.dsBm.bmBits)[2];
}

// A picture whose name has two dots: the DIB reader takes the companion named at the first dot of
// the file's own name, the graph reader the one at its last; a folder's dot is taken by neither.
// Both companions exist, one dark and one light, so the one read shows which name was made.
TEST_F(PublicCallsTest, AlphaCompanionsAreNamedAtTheDotOfTheirReader)
{
    // The result is not needed: an existing folder will do, and one that could not be made shows
    // up when the pictures are written.
    CreateDirectoryA("set.v2", nullptr);
    // For q.x.bmp the first dot gives q_a.x.bmp and the last gives q.x_a.bmp. In the second row, a
    // search from the start of the path would stop at the folder's dot and make set_a.v2/q.x.bmp.
    // The third row uses a backslash, so both separators must count, and its name has a middle dot
    // whose companion, r.y_a.z.bmp, is never written.
    struct Case {
        const char *picture, *firstDot, *lastDot;
    } cases[] = {
        {"q.x.bmp", "q_a.x.bmp", "q.x_a.bmp"},
        {"set.v2/q.x.bmp", "set.v2/q_a.x.bmp", "set.v2/q.x_a.bmp"},
        {"set.v2\\r.y.z.bmp", "set.v2\\r_a.y.z.bmp", "set.v2\\r.y.z_a.bmp"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(WriteBmp24(c.picture, 2, 2, Grey)) << c.picture;
        ASSERT_TRUE(WriteBmp24(c.firstDot, 2, 2, Dark)) << c.firstDot;
        ASSERT_TRUE(WriteBmp24(c.lastDot, 2, 2, Light)) << c.lastDot;
        // Both start null, so after a failed read FirstRed reports -1 and the DeleteObject calls
        // are skipped.
        HBITMAP bitmap = nullptr, alpha = nullptr;
        EXPECT_EQ(0, ReadImageFileAsDIBWithAlpha(c.picture, &bitmap, &alpha, 0, nullptr)) << c.picture;
        EXPECT_EQ(0x80, FirstRed(bitmap)) << c.picture;
        EXPECT_EQ(0x20, FirstRed(alpha)) << c.picture << ": expected the companion " << c.firstDot;
        // The caller owns the handles the reader hands out, so both are deleted in every pass.
        if (bitmap) DeleteObject(bitmap);
        if (alpha) DeleteObject(alpha);
        GraphImage image = {}, alphaImage = {};
        EXPECT_EQ(0, ReadGraphImageWithAlpha(c.picture, nullptr, 0, 0, nullptr, 0, 0, &image, &alphaImage, 0))
            << c.picture;
        // r starts at a value no pixel can have, so a failed read cannot look like a colour. The
        // companion is grey throughout, so red alone decides: 0xE0 for the light file, 0x20 for
        // the dark one.
        int r = -1, g, b, a;
        GetGraphImagePixel(&alphaImage, 0, 0, &r, &g, &b, &a);
        EXPECT_EQ(0xE0, r) << c.picture << ": expected the companion " << c.lastDot;
        FreeGraphImage(&image);
        FreeGraphImage(&alphaImage);
        DeleteFileA(c.picture);
        DeleteFileA(c.firstDot);
        DeleteFileA(c.lastDot);
    }
    // RemoveDirectoryA removes only an empty folder, so this has to follow the deletion of the
    // pictures in the loop.
    RemoveDirectoryA("set.v2");
}

TEST_F(PublicCallsTest, AlphaCompanionOfADibIsNamedAtTheExtensionsDot)
{
    // A dot in the folder name must not be taken for the extension's.
    CreateDirectoryA("pics.v1", nullptr);
    ASSERT_TRUE(WriteBmp24("pics.v1/tree.bmp", 2, 2, Grey));
    // The file's own name has one dot, so its first and last dot are the same and give tree_a.bmp.
    // A name made at the folder's dot would be pics_a.v1/tree.bmp, which this test never writes,
    // so a non-null alpha shows that the right dot was used.
    ASSERT_TRUE(WriteBmp24("pics.v1/tree_a.bmp", 2, 2, Grey));
    HBITMAP bitmap = nullptr, alpha = nullptr;
    ASSERT_EQ(0, ReadImageFileAsDIBWithAlpha("pics.v1/tree.bmp", &bitmap, &alpha, 0, nullptr));
    EXPECT_NE(nullptr, bitmap);
    EXPECT_NE(nullptr, alpha);
    if (bitmap) DeleteObject(bitmap);
    if (alpha) DeleteObject(alpha);
    // alpha still holds the handle deleted above. It only serves as an out parameter in the next
    // call and must not be deleted again.
    HBITMAP none = nullptr;
    // Without the picture itself the whole call fails.
    EXPECT_EQ(-1, ReadImageFileAsDIBWithAlpha("pics.v1/missing.bmp", &none, &alpha, 0, nullptr));
    DeleteFileA("pics.v1/tree.bmp");
    DeleteFileA("pics.v1/tree_a.bmp");
    RemoveDirectoryA("pics.v1");
}
