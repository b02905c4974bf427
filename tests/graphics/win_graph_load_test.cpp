/*
 * Checks how graphs are made from files, memory files, RGB data, DIBs and bitmap resources, and
 * how they get their pixels back after their surfaces are lost. The tests write small bitmaps
 * whose colours follow from the pixel position, load them by relative name, and compare single
 * pixels or a hash of the whole graph. The fixture makes the log directory current and creates a
 * "tool" directory in it, so the names in graph records and log lines stay short and known. The
 * reload tests depend on the file name and directory recorded at load time. Screen lock and clip
 * state are global, so a test that locks the screen unlocks it again before it goes on.
 */
#include "ddraw_fixture.h"

#include <string.h>
#include <string>
#include <vector>

#include "file/file_access.h"
#include "graphics/graph_create.h"
#include "graphics/graph_load.h"
#include "image/color_format.h"
#include "image/graph_image.h"
#include "support/bmp_writer.h"
#include "support/graph_pixels.h"

namespace {

// Colours exact in 5-6-5: red from x, green from y.
uint32_t Pattern(int x, int y) { return (uint32_t)(((x * 8) & 0xF8) << 16 | ((y * 4) & 0xFC) << 8 | 0x80); }
// The same value at every position, so it serves both as an even alpha companion and as a second
// picture that is easy to tell from Pattern.
uint32_t HalfGrey(int, int) { return 0x808080; }
uint32_t Small(int, int) { return 0x102030; }

// Opens through the installed table, counting opens of names that contain Watch.
struct OpenCounter {
    // The members are static because Open is installed as a plain function pointer and has no
    // object to find its state in. Saved has to be filled before Open is installed, since Open
    // forwards to it.
    static FileAccessTable Saved;
    static std::string Watch;
    static int Count;
    static FileAccessHandle Open(const char *name, int readAhead)
    {
        // Looking for an alpha companion also opens a name that contains Watch, such as pic_a.bmp.
        // Those are left out, so Count gives the reads of the picture itself.
        if (name && std::string(name).find(Watch) != std::string::npos && std::string(name).find("_a.") == std::string::npos)
            Count++;
        // Goes through the saved table, because the installed one holds this function while
        // counting and calling that would recurse without end.
        return Saved.Open(name, readAhead);
    }
};
FileAccessTable OpenCounter::Saved;
std::string OpenCounter::Watch;
int OpenCounter::Count;

// Tests run with the log directory as the current one. SavedDir keeps the directory that was
// current before, so that TearDown can go back to it.
struct GraphLoadTest : DirectDrawGraphTest {
    char SavedDir[MAX_PATH] = "";

    void SetUp() override
    {
        DirectDrawGraphTest::SetUp();
        GetCurrentDirectoryA(MAX_PATH, SavedDir);
        SetCurrentDirectoryA(Log->Directory.c_str());
        CreateDirectoryA("tool", NULL);
    }

    void TearDown() override
    {
        // RemoveDirectoryA removes only an empty directory, so every name the tests may have
        // written there is deleted first. A test that did not write one of them just gets a failed
        // delete, which is ignored.
        DeleteFileA("tool\\pic.bmp");
        DeleteFileA("tool\\pic_a.bmp");
        DeleteFileA("tool\\x.bmp");
        DeleteFileA("tool\\notimage.bmp");
        RemoveDirectoryA("tool");
        // Windows does not remove a directory that is a process's current one, so the log
        // directory is left before the base class cleans up.
        SetCurrentDirectoryA(SavedDir);
        DirectDrawGraphTest::TearDown();
    }

    uint32_t Pixel(int graph, int x, int y) { return GraphPixelRGB(graph, x, y); }

    uint32_t Crc(int graph)
    {
        GraphRecord *g = FindGraphRecordUnlocked(graph);
        // This is an FNV-style hash, not a real CRC: each pixel's colour is XORed in and the
        // result multiplied. The order of the pixels counts, so a mirrored picture hashes
        // differently from the plain one.
        uint32_t crc = 2166136261u;
        for (int y = 0; y < g->Height; y++)
            for (int x = 0; x < g->Width; x++) crc = (crc ^ Pixel(graph, x, y)) * 16777619u;
        return crc;
    }

    // Loses every surface's pixels as a device reset does, then reloads.
    void LoseAndReload()
    {
        SetGraphReloadCallbackUnlocked(nullptr);  // the default file reload, as start-up installs it
        // The order matters: the old surfaces go, new ones are made in their place, and only then
        // can the last call fill them from the files.
        DropAllSurface2DSurfaces();
        RebuildAllSurface2DSurfaces();
        RestoreAfterSurfaceLossUnlocked();
    }
};

TEST(AlphaCompanionName, IsFormedAtTheLastDotOfTheLastPathElement)
{
    struct Case {
        const char *Name, *Want;
    };
    // The suffix goes before the last dot, but only a dot in the last path element counts.
    // "dir.v2\\file" has its dot in the directory, so "_a" is added at the end. In "a.b.c.png" the
    // earlier dots stay part of the name.
    const Case cases[] = {
        {"tool/logo.bmp", "tool/logo_a.bmp"},
        {"data", "data_a"},
        {"./tool/x.bmp", "./tool/x_a.bmp"},
        {"dir.v2\\file", "dir.v2\\file_a"},
        {"a.b.c.png", "a.b.c_a.png"},
        {"\x95\x5C.bmp", "\x95\x5C_a.bmp"},          // a trail byte 0x5C is no separator
        {"x.y\\\x95\x5C", "x.y\\\x95\x5C_a"},
    };
    for (const Case &c : cases) {
        char out[MAX_PATH];
        ASSERT_EQ(0, MakeAlphaCompanionName(c.Name, out, sizeof(out))) << c.Name;
        EXPECT_STREQ(c.Want, out);
    }
    // "long_a.bmp" takes 10 characters and a terminator, 11 bytes, so a buffer of 8 must give -1
    // and not a cut name.
    char tiny[8];
    EXPECT_EQ(-1, MakeAlphaCompanionName("long.bmp", tiny, sizeof(tiny)));
}

TEST_F(GraphLoadTest, FilesLoadWithTheirAlphaCompanionAndFailuresAreLogged)
{
    ASSERT_TRUE(WriteBmp24("tool\\pic.bmp", 20, 10, Pattern));
    int plain = ReadGraphFileUnlocked("tool/pic.bmp");
    ASSERT_GT(plain, 0);
    GraphRecord *g = FindGraphRecordUnlocked(plain);
    // No pic_a.bmp exists yet, so this load finds no alpha. The companion is written only after
    // these checks, and the second load of the same picture picks it up.
    EXPECT_EQ(0, g->Flags.AlphaChFlag);
    EXPECT_STREQ("tool/pic.bmp", g->FileName);
    // Pattern(7, 3) has red 7 * 8 = 0x38, green 3 * 4 = 0x0C and blue 0x80, so 0x380C80 is
    // expected.
    EXPECT_EQ(Pattern(7, 3), Pixel(plain, 7, 3));

    ASSERT_TRUE(WriteBmp24("tool\\pic_a.bmp", 20, 10, HalfGrey));
    int withAlpha = ReadGraphFileUnlocked("./tool/pic.bmp");
    ASSERT_GT(withAlpha, 0);
    EXPECT_EQ(1, FindGraphRecordUnlocked(withAlpha)->Flags.AlphaChFlag);
    Surface2DRecord *record = FindSurface2D(FindGraphRecordUnlocked(withAlpha)->SurfaceData[0]);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(1, FindImageSurface(record->ImageSurface)->MemImgFlag) << "an alpha graph is a memory image";

    Log->Restart();
    EXPECT_EQ(-1, ReadGraphFileUnlocked("tool/missing.bmp"));
    EXPECT_NE(std::string::npos, ReadLog().find("グラフィックファイル tool/missing.bmp がありません")) << ReadLog();
    ASSERT_TRUE(WriteBytes("tool\\notimage.bmp", std::vector<uint8_t>(100, 'x')));
    // Two graphs are still alive from above, so the failed load is measured against this count and
    // not against zero.
    int before = CountGraphsUnlocked();
    EXPECT_EQ(-1, ReadGraphFileUnlocked("tool/notimage.bmp")) << "no movie can be played: a clean failure";
    EXPECT_EQ(before, CountGraphsUnlocked());
    EXPECT_NE(std::string::npos, ReadLog().find("右記のグラフィックファイルのロードに失敗しました：tool/notimage.bmp"));
}

TEST_F(GraphLoadTest, DivisionTableGivesCellsAndSourcePositions)
{
    ASSERT_TRUE(WriteBmp24("tool\\pic.bmp", 40, 20, Pattern));
    struct Case {
        const char *Name;
        int Count, XNum, YNum, Mirror;
        int Made;
        int SrcX[6];
    };
    // The picture is 40 x 20 and a cell 10 x 10. With 3 columns, cell 3 starts the second row, so
    // its SrcX is 0 again. A count of 10 is cut to the grid's 3 * 2 = 6 cells. Mirrored, cell 0
    // starts at 40 - 10 = 30 and each later column lies 10 further left.
    const Case cases[] = {
        {"3 x 2, count 4", 4, 3, 2, 0, 4, {0, 10, 20, 0}},
        {"count above the grid", 10, 3, 2, 0, 6, {0, 10, 20, 0, 10, 20}},
        // Mirrored cells start at the right edge of the (wider) image.
        {"mirrored", 6, 3, 2, 1, 6, {30, 20, 10, 30, 20, 10}},
    };
    for (const Case &c : cases) {
        int handles[12];
        // A value that can be recognised later, to show that entries beyond the cells made are not
        // written.
        for (int &h : handles) h = 12345;
        ASSERT_EQ(0, ReadDivGraphFileExUnlocked("tool/pic.bmp", c.Count, c.XNum, c.YNum, 10, 10, handles, 1, c.Mirror))
            << c.Name;
        for (int i = 0; i < c.Made; i++) {
            GraphRecord *g = FindGraphRecordUnlocked(handles[i]);
            ASSERT_NE(nullptr, g) << c.Name << " cell " << i;
            EXPECT_EQ(c.SrcX[i], g->SrcX) << c.Name << " cell " << i;
            EXPECT_EQ((i / c.XNum) * 10, g->SrcY) << c.Name << " cell " << i;
            EXPECT_STREQ("tool/pic.bmp", g->FileName) << c.Name;
            EXPECT_EQ(c.Mirror, g->TurnFlag) << c.Name;
            // Cell i shows column i % xNum of the file, mirrored when asked.
            int fileX = c.Mirror ? (i % c.XNum) * 10 + 9 : (i % c.XNum) * 10;
            // A mirrored cell's first pixel is the last column of its part of the file. For cell 1
            // that is 10 + 9 = 19, which agrees with SrcX 20 counted from the right edge: 39 - 20
            // = 19.
            EXPECT_EQ(Pattern(fileX, (i / c.XNum) * 10 + 2), Pixel(handles[i], 0, 2)) << c.Name << " cell " << i;
        }
        for (int i = c.Made; i < 12; i++) EXPECT_EQ(12345, handles[i]) << c.Name << " untouched " << i;
        // Each case starts without graphs, and the count of 0 expected after the loop depends on
        // this too.
        ReleaseAllGraphsUnlocked(0);
    }
    // A grid larger than the image fails and leaves no graph behind.
    int handles[8];
    // 4 columns of 16 need 64 pixels where the picture has 40, and 2 rows of 16 need 32 where it
    // has 20.
    EXPECT_EQ(-1, ReadDivGraphFileExUnlocked("tool/pic.bmp", 8, 4, 2, 16, 16, handles, 1, 0));
    EXPECT_EQ(0, CountGraphsUnlocked());
}

TEST_F(GraphLoadTest, CutOutsClipToTheirParentAndAddItsOffset)
{
    int parent = CreateEmptyGraphUnlocked(40, 30);
    ASSERT_GT(parent, 0);
    GraphRecord *p = FindGraphRecordUnlocked(parent);
    // An empty graph comes from no file, so a source position is set by hand to show that a
    // cut-out adds it to its own: 5 + 30 = 35 and 6 + 20 = 26.
    p->SrcX = 5, p->SrcY = 6;
    // A start on the right or bottom edge leaves no pixel to cut out, and a negative start is
    // refused instead of clipped. Only the size is clipped: 20 x 20 from (30, 20) becomes 10 x 10.
    EXPECT_EQ(-1, CutOutGraphUnlocked(40, 0, 5, 5, parent));
    EXPECT_EQ(-1, CutOutGraphUnlocked(0, 30, 5, 5, parent));
    EXPECT_EQ(-1, CutOutGraphUnlocked(-1, 0, 5, 5, parent));
    int child = CutOutGraphUnlocked(30, 20, 20, 20, parent);
    ASSERT_GT(child, 0);
    GraphRecord *c = FindGraphRecordUnlocked(child);
    EXPECT_EQ(10, c->Width);
    EXPECT_EQ(10, c->Height);
    EXPECT_EQ(35, c->SrcX);
    EXPECT_EQ(26, c->SrcY);
    // The child keeps the storage after its parent is gone.
    FillGraphColorUnlocked(parent, 0xF8, 0, 0, 255);
    ReleaseGraphUnlocked(parent, 0);
    EXPECT_EQ(0xF80000u, Pixel(child, 9, 9));
    // While the screen is locked the maker returns 0, the same as on success, and leaves the
    // handles alone. Only the preset 7 tells the two apart.
    SetScreenLockedFlag(1);
    int cells[2] = {7, 7};
    GraphImage image;
    CreateXrgbGraphImageUnlocked(8, 8, &image);
    EXPECT_EQ(0, CreateKZDivGraphUnlocked(&image, nullptr, 2, 2, 1, 4, 8, cells, 0)) << "returns at once";
    EXPECT_EQ(7, cells[0]);
    SetScreenLockedFlag(0);
    ASSERT_EQ(0, CreateKZDivGraphUnlocked(&image, nullptr, 2, 2, 1, 4, 8, cells, 0));
    EXPECT_EQ(4, FindGraphRecordUnlocked(cells[1])->Width);
    // A remake does not care about the clip rectangle.
    FillGraphImageUnlocked(&image, 0, 0xFC, 0, 255);
    int whole = CreateEmptyGraphUnlocked(8, 8);
    // A rectangle that starts and ends at 5 has no area, so the empty-clip flag is set. The green
    // pixel read afterwards shows that the remake still wrote.
    SetDrawClipRectUnlocked(5, 5, 5, 5);
    ASSERT_EQ(1, DrawStateBlock.DrawClipEmpty);
    EXPECT_EQ(0, RemakeGraphFromImageUnlocked(&image, nullptr, whole, 0, 0, 0));
    EXPECT_EQ(0x00FC00u, Pixel(whole, 3, 3));
    FreeGraphImageUnlocked(&image);
}

TEST_F(GraphLoadTest, ReloadBringsBackThePixelsReadingEachDividedFileOnce)
{
    ASSERT_TRUE(WriteBmp24("tool\\pic.bmp", 40, 20, Pattern));
    int single = ReadGraphFileUnlocked("tool/pic.bmp");
    int mirrored = ReadGraphFileMirroredUnlocked("tool/pic.bmp");
    int cells[8];
    ASSERT_EQ(0, ReadDivGraphFileUnlocked("tool/pic.bmp", 8, 4, 2, 10, 10, cells));
    int empty = CreateEmptyGraphUnlocked(8, 8);
    ASSERT_GT(empty, 0);
    // The picture is 40 wide, so the first pixel of the mirrored graph shows file column 39.
    EXPECT_EQ(Pattern(39, 5), Pixel(mirrored, 0, 5));
    // Cell 5 of the 4 x 2 grid is column 1 of row 1, starting at (10, 10). Unlike cell 0, it comes
    // back right only if its source position is used on reload.
    uint32_t before[3] = {Crc(single), Crc(mirrored), Crc(cells[5])};

    // Another current directory at reload time: the recorded one is used, and put back after.
    CreateDirectoryA("elsewhere", NULL);
    SetCurrentDirectoryA("elsewhere");
    char here[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, here);
    // The real table is saved before the counting copy goes in. The copy differs from it only in
    // Open, so all other file calls work as before.
    OpenCounter::Saved = InstalledFileAccessTable;
    OpenCounter::Watch = "pic";
    OpenCounter::Count = 0;
    FileAccessTable counting = InstalledFileAccessTable;
    counting.Open = OpenCounter::Open;
    InstallFileAccessTableUnlocked(&counting);
    LoseAndReload();
    // The real table goes back before any check, so nothing after this is counted.
    InstallFileAccessTableUnlocked(&OpenCounter::Saved);
    char after[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, after);
    EXPECT_STREQ(here, after);
    // The directory has to be left before it can be removed, and the rest of the test uses names
    // relative to the log directory.
    SetCurrentDirectoryA("..");
    RemoveDirectoryA("elsewhere");

    // Ten graphs came from the file, but the eight cells share one read: 1 + 1 + 1 = 3.
    EXPECT_EQ(3, OpenCounter::Count) << "one read each: the single graph, the mirrored one, the divided set";
    EXPECT_EQ(before[0], Crc(single));
    EXPECT_EQ(before[1], Crc(mirrored));
    EXPECT_EQ(Pattern(39, 5), Pixel(mirrored, 0, 5)) << "mirrored stays mirrored";
    EXPECT_EQ(before[2], Crc(cells[5]));
    for (int i = 0; i < 8; i++) EXPECT_EQ(0, FindGraphRecordUnlocked(cells[i])->ReloadPending);
    EXPECT_EQ(1, FindGraphRecordUnlocked(empty)->ReloadPending) << "an unnamed graph is not looked at";

    // A file that no longer covers a graph's rectangle: that graph is skipped with the log line.
    ASSERT_TRUE(WriteBmp24("tool\\pic.bmp", 10, 10, Small));
    Log->Restart();
    LoseAndReload();
    EXPECT_NE(std::string::npos, ReadLog().find("ファイル:tool/pic.bmp がロードできませんでした")) << ReadLog();
    EXPECT_EQ(0x102030u, Pixel(cells[0], 1, 1)) << "the first cell still fits";
}

TEST_F(GraphLoadTest, RereadsRecordTheirNameAndCopiesReportFailures)
{
    ASSERT_TRUE(WriteBmp24("tool\\pic.bmp", 20, 10, Pattern));
    ASSERT_TRUE(WriteBmp24("tool\\x.bmp", 20, 10, HalfGrey));
    int g = ReadGraphFileUnlocked("tool/pic.bmp");
    // A successful reread returns the graph's own handle, not 0. It also replaces the recorded
    // name and mirror flag, which a later reload goes by.
    EXPECT_EQ(g, RereadGraphFileMirroredUnlocked("tool/x.bmp", g));
    GraphRecord *r = FindGraphRecordUnlocked(g);
    EXPECT_STREQ("tool/x.bmp", r->FileName);
    EXPECT_EQ(1, r->TurnFlag);
    EXPECT_EQ(-1, RereadGraphFileUnlocked("tool/missing.bmp", g, 0));
    EXPECT_EQ(-1, RereadGraphFileUnlocked("tool/x.bmp", 0x08000000 | 0x7FFF, 0));

    // A copy into a graph whose storage is gone reports it.
    GraphImage image;
    CreateXrgbGraphImageUnlocked(20, 10, &image);
    // This takes away the storage but leaves the record and its handle, so the copy below gets
    // past the handle and must fail on the missing storage.
    DeleteGraphSurface2D(r);
    EXPECT_EQ(-1, BltImageToGraphUnlocked(nullptr, NULL, NULL, nullptr, 0, &image, nullptr, 0, 0, g, 0));
    FreeGraphImageUnlocked(&image);
}

TEST_F(GraphLoadTest, RgbDataAndDibsMakeGraphsWithoutTouchingTheCallersBits)
{
    // 3 x 2 pixels, blue-green-red bytes; rows 9 or 12 bytes apart.
    for (int stride : {9, 12, 0}) {
        // Rows of 3 pixels take 9 bytes. Stride 0 is passed on as it is and must be read as rows
        // without padding, so the data is laid out with 9 in that case.
        std::vector<uint8_t> data((size_t)(stride ? stride : 9) * 2, 0);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++) {
                uint8_t *p = &data[(size_t)y * (stride ? stride : 9) + x * 3];
                p[0] = 0x80, p[1] = (uint8_t)(y * 0x40), p[2] = (uint8_t)(x * 0x40);
            }
        int g = MakeGraphFromRGBDataUnlocked(3, 2, stride, data.data(), nullptr, -1);
        ASSERT_GT(g, 0) << stride;
        // Pixel (2, 1) has red 2 * 0x40 = 0x80, green 1 * 0x40 and blue 0x80, which gives
        // 0x804080. The three channels differ between the pixels checked, so swapped bytes or a
        // wrong stride would show.
        EXPECT_EQ(0x804080u, Pixel(g, 2, 1)) << stride;
        EXPECT_EQ(0x400080u, Pixel(g, 1, 0)) << stride;
        // With -1 as the last argument a new graph is made and its handle returned. With a handle
        // there, that graph is filled again and the result is 0.
        EXPECT_EQ(0, MakeGraphFromRGBDataUnlocked(3, 2, stride, data.data(), nullptr, g)) << "refilled";
        // A refill that cannot be done is reported.
        EXPECT_EQ(-1, MakeGraphFromRGBDataUnlocked(2, 2, stride, data.data(), nullptr, g)) << stride;
        EXPECT_EQ(-1, MakeGraphFromRGBDataUnlocked(3, 2, stride, data.data(), nullptr, 0x08007FFF)) << stride;
    }

    // A top-down 24-bit DIB of 4 x 2 made mirrored: the graph is mirrored, the bits are not.
    struct {
        BITMAPINFOHEADER Header;
        RGBQUAD Colors[4];
    } info = {};
    info.Header.biSize = sizeof(BITMAPINFOHEADER);
    info.Header.biWidth = 4;
    info.Header.biHeight = -2;
    info.Header.biPlanes = 1;
    info.Header.biBitCount = 24;
    uint8_t bits[2 * 12];
    // i % 12 is the place in the row and a third of it the column, so all three bytes of a pixel
    // hold column * 0x40. The columns read 0, 0x40, 0x80 and 0xC0, and mirrored the graph starts
    // with 0xC0C0C0 and ends with 0.
    for (int i = 0; i < (int)sizeof(bits); i++) bits[i] = (uint8_t)((i % 12) / 3 * 0x40);
    uint8_t copy[sizeof(bits)];
    memcpy(copy, bits, sizeof(bits));
    int g = MakeGraphFromBitmapInfoUnlocked((BITMAPINFO *)&info, bits, nullptr, nullptr, 1, 1);
    ASSERT_GT(g, 0);
    EXPECT_EQ(0, memcmp(copy, bits, sizeof(bits))) << "the caller's bits are left alone";
    EXPECT_EQ(0xC0C0C0u, Pixel(g, 0, 0));
    EXPECT_EQ(0u, Pixel(g, 3, 1));

    int cells[4] = {-5, -5, -5, -5};
    std::vector<uint8_t> data(12 * 2, 0x40);
    // A count of 3 is asked of a 2 x 1 grid, so two cells are made and the third entry keeps its
    // -5.
    ASSERT_EQ(0, CreateDivGraphFromRGBDataUnlocked(4, 2, 12, data.data(), 3, 2, 1, 2, 2, cells, nullptr));
    EXPECT_GT(cells[1], 0);
    EXPECT_EQ(-5, cells[2]) << "only the grid's cells are made";
}

// A bitmap resource's bytes: header, then the table, then rows padded to 4 bytes.
std::vector<uint8_t> BitmapResource(int width, int height, int bits, int compression, int clrUsed,
                                    const std::vector<uint32_t> &table, int rowBytes, uint8_t fill)
{
    BITMAPINFOHEADER h = {};
    h.biSize = sizeof(h);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = (WORD)bits;
    h.biCompression = (DWORD)compression;
    h.biClrUsed = (DWORD)clrUsed;
    std::vector<uint8_t> out((const uint8_t *)&h, (const uint8_t *)&h + sizeof(h));
    // Each entry is written low byte first, the order of an RGBQUAD in memory: 0x00F800 becomes 00
    // F8 00 00, which is green. Bit-field masks are passed through the same table.
    for (uint32_t v : table)
        for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
    // A negative height marks a top-down bitmap, so its absolute value gives the number of rows.
    out.resize(out.size() + (size_t)rowBytes * (height < 0 ? -height : height), fill);
    return out;
}

TEST_F(GraphLoadTest, BitmapResourcesReadTheirRowsTablesAndMasksExactly)
{
    // 4 bits, width 9: rows of ((4 x 9 + 31) / 32) x 4 = 8 bytes; all pixels index 1.
    std::vector<uint32_t> two = {0x000000, 0x00F800};
    std::vector<uint8_t> four = BitmapResource(9, 2, 4, BI_RGB, 2, two, 8, 0x11);
    int g = MakeGraphFromBitmapResourceData(four.data(), (int)four.size());
    ASSERT_GT(g, 0);
    EXPECT_EQ(9, FindGraphRecordUnlocked(g)->Width);
    // Column 8 is the ninth pixel and sits alone in the upper half of the row's fifth byte, with
    // padding after it. It is read right only if an odd width is handled.
    EXPECT_EQ(0x00F800u, Pixel(g, 8, 1));
    // One byte less leaves the last row incomplete, and the whole bitmap is refused.
    four.pop_back();
    EXPECT_EQ(-1, MakeGraphFromBitmapResourceData(four.data(), (int)four.size())) << "rows beyond the data";

    // biClrUsed 16 on an 8-bit bitmap: the rows follow 16 entries, not 256.
    std::vector<uint32_t> sixteen(16, 0);
    sixteen[3] = 0xF80000;
    // The fill byte 3 makes every pixel use entry 3, the red one. With a table of 256 entries
    // assumed, the rows would be looked for 1024 bytes after the header, past the end of this
    // data.
    std::vector<uint8_t> eight = BitmapResource(4, 2, 8, BI_RGB, 16, sixteen, 4, 3);
    g = MakeGraphFromBitmapResourceData(eight.data(), (int)eight.size());
    ASSERT_GT(g, 0);
    EXPECT_EQ(0xF80000u, Pixel(g, 3, 0));

    // 32-bit BI_RGB has no masks after its header; bit-field ones have three.
    std::vector<uint8_t> plain = BitmapResource(2, 2, 32, BI_RGB, 0, {}, 8, 0x80);
    g = MakeGraphFromBitmapResourceData(plain.data(), (int)plain.size());
    ASSERT_GT(g, 0);
    EXPECT_EQ(0x808080u, Pixel(g, 1, 1));
    // The three masks take 12 bytes between header and rows.
    std::vector<uint8_t> fields = BitmapResource(2, 2, 32, BI_BITFIELDS, 0, {0xFF0000, 0xFF00, 0xFF}, 8, 0x40);
    g = MakeGraphFromBitmapResourceData(fields.data(), (int)fields.size());
    ASSERT_GT(g, 0);
    EXPECT_EQ(0x404040u, Pixel(g, 0, 0));

    // Bit fields do not go with 8-bit pixels, so this is refused. The 20 bytes offered next are
    // less than the 40-byte header.
    std::vector<uint8_t> bad = BitmapResource(2, 2, 8, BI_BITFIELDS, 0, {}, 4, 0);
    EXPECT_EQ(-1, MakeGraphFromBitmapResourceData(bad.data(), (int)bad.size()));
    EXPECT_EQ(-1, MakeGraphFromBitmapResourceData(bad.data(), 20));
    EXPECT_EQ(0, MakeGraphFromResourceUnlocked(4321)) << "a missing resource";

    // Sizes whose row bytes times height pass 2^63 are refused, not wrapped into a small size.
    struct Huge {
        int Width, Height, Bits;
    } huge[] = {{0x7FFFFFFF, -0x7FFFFFFF, 24}, {0x7FFFFFFF, 0x7FFFFFFF, 32}, {0x7FFFFFFF, 0x7FFFFFFF, 16}};
    int graphs = CountGraphsUnlocked();
    // At 24 bits a row takes about 6.4 thousand million bytes. Times 2147483647 rows that is about
    // 1.4 x 10^19, more than a signed 64-bit number holds.
    for (const Huge &c : huge) {
        // Row bytes of 0 keep the helper from building the claimed rows. The 64 bytes added after
        // the header are then far too few for the size it states.
        std::vector<uint8_t> header = BitmapResource(c.Width, c.Height, c.Bits, BI_RGB, 0, {}, 0, 0);
        header.resize(header.size() + 64, 0x11);
        EXPECT_EQ(-1, MakeGraphFromBitmapResourceData(header.data(), (int)header.size())) << c.Bits;
    }
    EXPECT_EQ(graphs, CountGraphsUnlocked());
}

// A directory longer than 128 characters is reloaded like any other.
TEST_F(GraphLoadTest, GraphsInLongDirectoriesAreReloadedToo)
{
    // The two names and their separators add 122 characters to the log directory. The size check
    // below makes sure that the sum really passes 128.
    std::string deep = Log->Directory + "\\" + std::string(100, 'd') + "\\" + std::string(20, 'e');
    CreateDirectoryA((Log->Directory + "\\" + std::string(100, 'd')).c_str(), NULL);
    ASSERT_TRUE(CreateDirectoryA(deep.c_str(), NULL));
    ASSERT_GT(deep.size(), 128u);
    ASSERT_TRUE(WriteBmp24(deep + "\\pic.bmp", 8, 8, Pattern));
    SetCurrentDirectoryA(deep.c_str());
    int g = ReadGraphFileUnlocked("pic.bmp");
    // The load recorded the directory that was current then. Leaving it means that "pic.bmp" can
    // only be found again through that record.
    SetCurrentDirectoryA(Log->Directory.c_str());
    ASSERT_GT(g, 0);
    EXPECT_EQ(deep.size(), strlen(FindGraphRecordUnlocked(g)->FileDir));
    uint32_t before = Crc(g);
    SetGraphReloadCallbackUnlocked(nullptr);
    // Black replaces the picture first, so an equal hash after the reset can only come from
    // reading the file again.
    FillGraphColorUnlocked(g, 0, 0, 0, 255);
    ResetDirectDrawUnlocked();
    EXPECT_EQ(before, Crc(g));
    EXPECT_EQ(0, FindGraphRecordUnlocked(g)->ReloadPending);
    ReleaseGraphUnlocked(g, 0);
    // TearDown knows only the "tool" directory, so this test removes its own, the innermost first
    // because a directory must be empty to go.
    DeleteFileA((deep + "\\pic.bmp").c_str());
    RemoveDirectoryA(deep.c_str());
    RemoveDirectoryA((Log->Directory + "\\" + std::string(100, 'd')).c_str());
}

}  // namespace

TEST_F(GraphLoadTest, MemoryFilesRefillGraphsEvenWithAnEmptyClip)
{
    ASSERT_TRUE(WriteBmp24("tool\\pic.bmp", 20, 10, Pattern));
    ASSERT_TRUE(WriteBmp24("tool\\x.bmp", 20, 10, HalfGrey));
    std::vector<uint8_t> first = ReadBytes("tool\\pic.bmp"), second = ReadBytes("tool\\x.bmp");
    int g = MakeGraphFromMemFileUnlocked(first.data(), (int)first.size(), NULL, 0, 0, 0);
    ASSERT_NE(-1, g) << ReadLog();
    int cells[2] = {-1, -1};
    ASSERT_EQ(0, CreateDivGraphFromMemFileUnlocked(first.data(), (int)first.size(), 2, 2, 1, 10, 10, cells, 0, 0,
                                                   NULL, 0));
    // Cell 1 starts at file column 10, so its pixel (3, 4) is file pixel (13, 4).
    EXPECT_EQ(Pattern(13, 4), Pixel(cells[1], 3, 4));

    // A clip without area does not stop an upload: only a locked screen does.
    DrawStateBlock.DrawClipEmpty = 1;
    EXPECT_EQ(0, RemakeGraphFromMemFileUnlocked(second.data(), (int)second.size(), g, NULL, 0, 0, 0));
    EXPECT_EQ(HalfGrey(0, 0), Pixel(g, 7, 3));
    EXPECT_EQ(0, RemakeDivGraphFromMemFileUnlocked(second.data(), (int)second.size(), 2, 2, 1, 10, 10, cells, 0, 0,
                                                   NULL, 0));
    EXPECT_EQ(HalfGrey(0, 0), Pixel(cells[1], 3, 4));
    DrawStateBlock.DrawClipEmpty = 0;

    // Mirrored refills read the file right to left.
    EXPECT_EQ(0, RemakeGraphFromMemFileUnlocked(first.data(), (int)first.size(), g, NULL, 0, 0, 1));
    // The file is 20 wide, so mirrored its column 19 comes first.
    EXPECT_EQ(Pattern(19, 2), Pixel(g, 0, 2));

    // Refusals: bad handles, data no loader takes, and a locked screen (nothing done).
    const uint8_t junk[16] = {1, 2, 3};
    EXPECT_EQ(-1, RemakeGraphFromMemFileUnlocked(second.data(), (int)second.size(), 0x08000000 | 0x7FFF, NULL, 0, 0, 0));
    EXPECT_EQ(-1, RemakeGraphFromMemFileUnlocked(junk, sizeof(junk), g, NULL, 0, 0, 0));
    EXPECT_EQ(-1, RemakeGraphFromMemFileUnlocked(NULL, 0, g, NULL, 0, 0, 0));
    // Only the first handle is bad. One bad handle is enough for the divided refill to fail.
    int bad[2] = {0x08000000 | 0x7FFF, cells[1]};
    EXPECT_EQ(-1, RemakeDivGraphFromMemFileUnlocked(second.data(), (int)second.size(), 2, 2, 1, 10, 10, bad, 0, 0,
                                                    NULL, 0));
    EXPECT_EQ(-1, RemakeDivGraphFromMemFileUnlocked(junk, sizeof(junk), 2, 2, 1, 10, 10, cells, 0, 0, NULL, 0));
    DrawStateBlock.ScreenLockedFlag = 1;
    EXPECT_EQ(0, RemakeGraphFromMemFileUnlocked(second.data(), (int)second.size(), g, NULL, 0, 0, 0));
    DrawStateBlock.ScreenLockedFlag = 0;
    // The graph still shows the mirrored picture, 0x980880 here, and not the grey of the second
    // file. Neither the refused refills nor the one on the locked screen, which returned 0,
    // changed it.
    EXPECT_EQ(Pattern(19, 2), Pixel(g, 0, 2));
}

TEST_F(GraphLoadTest, SettingsGiveTheFormatANewGraphGets)
{
    for (int alpha : {0}) {
        int g = CreateGraphHandle(4, 4, 0, alpha, 0);
        ASSERT_GT(g, 0) << ReadLog();
        int pitch = 0;
        void *pixels = nullptr;
        const ImageColorFormat *made = nullptr;
        ASSERT_EQ(0, LockGraphPixelsUnlocked(g, &pitch, &pixels, &made));
        ImageColorFormat predicted;
        memset(&predicted, 0, sizeof(predicted));
        // The format is worked out from the settings alone, without a graph, and must agree with
        // the one that the lock reported for a real graph.
        EXPECT_EQ(0, GraphColorFormatFromSettings(0, alpha, &predicted));
        EXPECT_EQ(1, IsSameColorFormat(made, &predicted)) << "alpha " << alpha << ": expected "
                                                            << made->ColorBitDepth << " bits, got "
                                                            << predicted.ColorBitDepth;
        // The format pointer came from the lock, so it is used for the comparison before the lock
        // is given back.
        UnlockGraphPixelsUnlocked(g);
    }
}
