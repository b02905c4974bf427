/*
 * Exercises the graph table through a started graph system: handles are made, looked up, named and
 * released, and the records are inspected directly. Much of it concerns what a release must leave
 * behind: a stale handle, a set loss flag, a hint that has moved, and no draw state still pointing
 * at the graph. Other tests pin the creation flags derived from the current draw settings and the
 * length limits of recorded names. The last test needs no graph system and checks the filling of
 * unused pixel bits on plain arrays.
 */
#include "graph_fixture.h"

#include "graphics/surface_2d.h"
#include "image/color_format.h"

#include <string>
#include <vector>

namespace {

using GraphTableTest = GraphSystemTest;

TEST_F(GraphTableTest, HandlesStartAt08000000AndStaleOrForeignHandlesAreRefused)
{
    GraphRecord *first = nullptr;
    int a = MakeGraph(32, 16, &first);
    int b = MakeGraph();
    EXPECT_EQ(0x08000000, a);
    EXPECT_EQ(0x08010001, b);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, FindGraphRecordUnlocked(a));
    EXPECT_EQ(a, GraphHandleOfRecord(first));
    EXPECT_EQ(32, first->Width);
    EXPECT_EQ(16, first->Height);
    EXPECT_EQ(-1, first->Movie);
    EXPECT_EQ(2, CountGraphsUnlocked());

    // 0x08000005 has the right kind but names a slot not yet in use, and 0 has no graph kind.
    // Lookup, release, naming and loss notification must all refuse these values.
    const int refused[] = {-1, 0x10000000 /* a sound */, 0x08008000 /* slot 32,768 */, 0x08000005, 0};
    for (int h : refused) {
        EXPECT_EQ(nullptr, FindGraphRecordUnlocked(h)) << std::hex << h;
        EXPECT_EQ(-1, ReleaseGraphUnlocked(h, 0)) << std::hex << h;
        EXPECT_EQ(-1, SetGraphNameUnlocked(h, "x.bmp")) << std::hex << h;
        EXPECT_EQ(-1, SetGraphLostNotifyUnlocked(h, nullptr)) << std::hex << h;
    }

    EXPECT_EQ(0, ReleaseGraphUnlocked(b, 0));
    EXPECT_EQ(-1, ReleaseGraphUnlocked(b, 0));
    // The serial has moved on to 2, so this handle is 0x08020001 while the released one was
    // 0x08010001.
    int c = MakeGraph();
    EXPECT_EQ(1, HandleSlotIndex(c)) << "the freed slot is reused";
    EXPECT_NE(b, c);
    EXPECT_EQ(nullptr, FindGraphRecordUnlocked(b)) << "the old handle stays refused after reuse";
    EXPECT_NE(nullptr, FindGraphRecordUnlocked(c));
}

TEST_F(GraphTableTest, HintFollowsReleasesAndAFullRunFallsBackToTheLowestFreeSlot)
{
    std::vector<int> h;
    for (int i = 0; i < 4; i++) h.push_back(MakeGraph());
    // Slot 2 is not the highest in use, so this release leaves the hint at 4. The next one then
    // finds both 3 and 2 empty and drops the hint to 2.
    ReleaseGraphUnlocked(h[2], 0);
    ReleaseGraphUnlocked(h[3], 0);  // the highest: the hint drops to one past slot 1
    EXPECT_EQ(2, GraphTable.NextHint);
    EXPECT_EQ(2, HandleSlotIndex(MakeGraph()));
    ReleaseAllGraphsUnlocked(0);
    EXPECT_EQ(0, CountGraphsUnlocked());
    EXPECT_EQ(0, GraphTable.NextHint);

    // Once slot 32,767 has been used, new graphs take the lowest empty slots.
    h.assign(GRAPH_TABLE_SIZE, -1);
    // There are more slots than the 2048 serials, so serials repeat during this loop; the handles
    // still differ by slot.
    for (int i = 0; i < GRAPH_TABLE_SIZE; i++) h[i] = MakeGraph(1, 1);
    EXPECT_EQ(GRAPH_TABLE_SIZE, CountGraphsUnlocked());
    EXPECT_EQ(GRAPH_TABLE_SIZE - 1, HandleSlotIndex(h.back()));
    ReleaseGraphUnlocked(h[900], 0);
    ReleaseGraphUnlocked(h[7], 0);
    // Slot 900 was freed first, yet 7 is taken first: the search goes by position and not by order
    // of release.
    EXPECT_EQ(7, HandleSlotIndex(MakeGraph(1, 1)));
    EXPECT_EQ(900, HandleSlotIndex(MakeGraph(1, 1)));
    ReleaseAllGraphsUnlocked(0);
    EXPECT_EQ(0, CountGraphsUnlocked());
}

TEST_F(GraphTableTest, LostFlagIsZeroedAtOnceAndSetOnEveryKindOfRelease)
{
    // 7 is neither of the two values the table writes, so a 0 proves that registering wrote the
    // flag and a 1 that the release did.
    int flags[3] = {7, 7, 7};
    int a = MakeGraph(), b = MakeGraph(), c = MakeGraph();
    EXPECT_EQ(0, SetGraphLostNotifyUnlocked(a, &flags[0]));
    EXPECT_EQ(0, SetGraphLostNotifyUnlocked(b, &flags[1]));
    EXPECT_EQ(0, SetGraphLostNotifyUnlocked(c, &flags[2]));
    EXPECT_EQ(0, SetGraphLostNotifyUnlocked(c, nullptr)) << "null clears the pointer";
    EXPECT_EQ(0, flags[0]);
    EXPECT_EQ(0, flags[1]);
    ReleaseGraphNoLogUnlocked(a);
    EXPECT_EQ(1, flags[0]);
    EXPECT_EQ(0, flags[1]);
    // The graph system's end (as at a screen-mode switch) releases the rest.
    EndGraphSystem();
    EXPECT_EQ(1, flags[1]);
    // Registering c zeroed this flag; with the pointer cleared afterwards, the release of c has
    // nothing to set.
    EXPECT_EQ(0, flags[2]);
    EXPECT_EQ(0, CountGraphsUnlocked());
    ASSERT_EQ(0, InitGraphSystem());
    EXPECT_EQ(0x08000000, MakeGraph()) << "serials restart with the graph system";
}

TEST_F(GraphTableTest, NothingIsMadeOrFreedWhileAScreenIsLocked)
{
    int a = MakeGraph();
    SetScreenLockedFlag(1);
    // While the lock flag is set these calls return 0 and not -1. 0 is no graph handle, so a
    // caller must not take it for a new graph; the count and lookup below prove that nothing was
    // made or freed.
    EXPECT_EQ(0, MakeGraph());
    EXPECT_EQ(0, ReleaseGraphUnlocked(a, 0));
    EXPECT_EQ(0, ReleaseAllGraphsUnlocked(0));
    SetScreenLockedFlag(0);
    EXPECT_EQ(1, CountGraphsUnlocked());
    EXPECT_NE(nullptr, FindGraphRecordUnlocked(a));
}

TEST_F(GraphTableTest, CreationFlagsFollowTheDrawStateSettings)
{
    // The first fields are the inputs and Want is the resulting record flags, in the field order
    // of GraphCreateFlags. The drawable case shows the precedence: alpha and the 32-bit setting
    // are asked for, yet a drawable graph gets neither flag and loses the alpha test too. The
    // 32-bit setting leaves the colour depth at 16, while a forced depth of 32 replaces it.
    struct Case {
        const char *Name;
        int DrawValid, AlphaTest, Forced, SystemMemory, Texture32, Alpha, Palette;
        GraphCreateFlags Want;  // texture, alpha, draw valid, sysmem, alpha test, bits, 32-bit, palette
    };
    // No Direct3D here: no graph is a texture.
    const Case cases[] = {
        {"defaults", 0, 1, 0, 0, 0, 0, 0, {0, 0, 0, 0, 1, 16, 0, 0}},
        {"alpha image", 0, 1, 0, 0, 0, 1, 0, {0, 1, 0, 0, 1, 16, 0, 0}},
        {"drawable", 1, 1, 0, 0, 1, 1, 0, {0, 0, 1, 0, 0, 16, 0, 0}},
        {"forced bits", 0, 0, 32, 1, 0, 0, 1, {0, 0, 0, 1, 0, 32, 0, 1}},
        {"32-bit setting", 0, 1, 0, 0, 1, 0, 0, {0, 0, 0, 0, 1, 16, 1, 0}},
    };
    for (const Case &c : cases) {
        // The settings persist between graphs, so each case sets all five and inherits nothing
        // from the case before it.
        SetDrawValidGraphsUnlocked(c.DrawValid);
        SetAlphaTestGraphsUnlocked(c.AlphaTest);
        SetForcedColorBitDepthUnlocked(c.Forced);
        SetGraphsInSystemMemoryUnlocked(c.SystemMemory);
        Set32BitTextureGraphsUnlocked(c.Texture32);
        GraphRecord *g = nullptr;
        ASSERT_GT(AllocGraphRecord(8, 8, 1, &g, c.Alpha, c.Palette), 0) << c.Name;
        const GraphCreateFlags &f = g->Flags;
        EXPECT_EQ(0, memcmp(&c.Want, &f, sizeof(f)))
            << c.Name << ": got " << (int)f.TextureFlag << (int)f.AlphaChFlag << (int)f.DrawValid
            << (int)f.SystemMemoryFlag << (int)f.AlphaTestFlag << " bits " << (int)f.ColorBitDepth << " "
            << (int)f.Texture32BitFlag << (int)f.PaletteFlag;
        // The record keeps the raw setting as well, even for the drawable case whose derived flag
        // is 0.
        EXPECT_EQ(c.Texture32, g->Texture32BitSetting) << c.Name;
    }
}

TEST_F(GraphTableTest, NamesAreRecordedWholeOrNotAtAll)
{
    GraphRecord *g = nullptr;
    int h = MakeGraph(8, 8, &g);
    char dir[MAX_PATH + 1] = "";
    FileAccessGetDir(dir);
    EXPECT_EQ(0, SetGraphNameUnlocked(h, "tool/logo.bmp"));
    EXPECT_STREQ("tool/logo.bmp", g->FileName);
    EXPECT_STREQ(dir, g->FileDir);
    EXPECT_EQ(0, SetGraphNameUnlocked(h, nullptr));
    EXPECT_STREQ("", g->FileName);

    // 63 characters fit; 64 would be cut, so nothing is recorded and the graph is not reloaded.
    std::string fits(63, 'a'), tooLong(64, 'b');
    EXPECT_EQ(0, SetGraphNameUnlocked(h, fits.c_str()));
    EXPECT_EQ(fits, g->FileName);
    Log->Restart();
    // A name that is too long is no error to the caller: the call returns 0, empties the name
    // stored before and writes the full name to the log.
    EXPECT_EQ(0, SetGraphNameUnlocked(h, tooLong.c_str()));
    EXPECT_STREQ("", g->FileName);
    EXPECT_NE(std::string::npos, ReadLog().find(tooLong)) << ReadLog();

    std::string longDir(300, 'd');
    // Here the name would fit and the directory does not. The pair is stored together or not at
    // all, so both end up empty and the call returns -1.
    EXPECT_EQ(-1, StoreGraphNameAndDir(g, "x.bmp", longDir.c_str()));
    EXPECT_STREQ("", g->FileName);
    EXPECT_STREQ("", g->FileDir);
    // A directory of 255 characters still fits.
    EXPECT_EQ(0, StoreGraphNameAndDir(g, "x.bmp", std::string(255, 'e').c_str()));
    EXPECT_STREQ("x.bmp", g->FileName);
}

TEST_F(GraphTableTest, ReleaseLogsTheFileNameWhenAsked)
{
    int h = MakeGraph();
    SetGraphNameUnlocked(h, "pic.bmp");
    Log->Restart();
    EXPECT_EQ(0, ReleaseGraphUnlocked(h, 1));
    EXPECT_NE(std::string::npos, ReadLog().find("グラフィック pic.bmp の削除")) << ReadLog();
    int quiet = MakeGraph();
    SetGraphNameUnlocked(quiet, "quiet.bmp");
    EXPECT_EQ(0, ReleaseGraphUnlocked(quiet, 0));
    EXPECT_EQ(std::string::npos, ReadLog().find("quiet.bmp"));
}

TEST_F(GraphTableTest, ReleasingTheDrawScreenOrBlendMaskLeavesNoReferenceToIt)
{
    SetDrawValidGraphsUnlocked(1);
    int screen = MakeGraph(256, 128);
    int mask = MakeGraph(64, 64);
    ASSERT_EQ(0, SelectDrawScreenUnlocked(screen));
    ASSERT_EQ(0, SetBlendMaskGraphUnlocked(mask, 10, 20));
    ReleaseGraphUnlocked(screen, 0);
    // The released graph was the draw screen, so drawing goes back to the back screen and the clip
    // rectangle grows from the graph's size to the full 640 x 480.
    EXPECT_EQ(DRAW_SCREEN_BACK, QueryDrawScreenUnlocked());
    RECT clip;
    QueryDrawClipRectUnlocked(&clip);
    EXPECT_EQ(640, clip.right);
    EXPECT_EQ(480, clip.bottom);
    ReleaseGraphUnlocked(mask, 0);
    // The mask graph is dropped from the draw state, but its parameters stay as they were set.
    EXPECT_EQ(-1, DrawStateBlock.BlendMaskGraph);
    EXPECT_EQ(10, DrawStateBlock.BlendMaskParams[0]);
}

TEST(OrAlphaIntoRect, SetsOnlyTheUncoveredBitsInsideTheRectangle)
{
    // The bits no colour channel covers are 0xFF000000 in the first format and 0x8000 in the
    // second; the third uses all 16 bits and has none.
    ImageColorFormat xrgb = {}, x1r5 = {}, rgb565 = {};
    MakeColorFormat(&xrgb, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    MakeColorFormat(&x1r5, 16, 0x7C00, 0x3E0, 0x1F, 0);
    MakeColorFormat(&rgb565, 16, 0xF800, 0x7E0, 0x1F, 0);
    uint32_t wide[3][4] = {};
    // Once ordered this is x 1 to 2 and y 0 to 1, with the right and bottom edges left out.
    RECT r = {3, 2, 1, 0};  // reversed corners are ordered
    EXPECT_EQ(0, OrAlphaIntoRect(&r, wide, sizeof(wide[0]), &xrgb, 255));
    EXPECT_EQ(0xFF000000u, wide[0][1]);
    EXPECT_EQ(0xFF000000u, wide[1][2]);
    EXPECT_EQ(0u, wide[0][0]);
    EXPECT_EQ(0u, wide[2][1]);
    EXPECT_EQ(0u, wide[1][3]);
    uint16_t narrow[2][2] = {{0x1234, 0}, {0, 0}};
    RECT all = {0, 0, 2, 2};
    OrAlphaIntoRect(&all, narrow, sizeof(narrow[0]), &x1r5, 255);
    // 0x1234 with 0x8000 added gives 0x9234: the colour bits already there survive.
    EXPECT_EQ(0x9234, narrow[0][0]);
    EXPECT_EQ(0x8000, narrow[1][1]);
    uint16_t full[1] = {0x1234};
    RECT one = {0, 0, 1, 1};
    OrAlphaIntoRect(&one, full, 2, &rgb565, 255);
    EXPECT_EQ(0x1234, full[0]) << "no uncovered bits: nothing changes";
}

}  // namespace
