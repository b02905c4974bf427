// Draw targets: the primary's clipper following the front screen, memory images copied onto
// every kind of target, image files read into memory images, and Direct3D: texture graphs drawn
// through the front end, and 2-D draws onto a texture graph made the draw screen.
#include "support/draw_fixture.h"

#include <string.h>

#include "support/engine_internal.h"
#include "d3d/d3d_services.h"
#include "ddraw/ddraw_device.h"
#include "ddraw/ddraw_startup.h"
#include "ddraw/draw2d.h"
#include "core/window_state.h"
#include "graphics/draw_front.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_state.h"
#include "graphics/graph_create.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "graphics/shapes.h"
#include "support/bmp_writer.h"

namespace {

// Pixels are stored row by row with a stride of 640, the screen width used here. There is no range
// check: x = 640 would read the first pixel of the next row.
uint16_t At(const std::vector<uint16_t> &p, int x, int y) { return p[(size_t)y * 640 + x]; }

// Drops the low 3, 2 and 3 bits of red, green and blue without rounding. For 0x003C01, green 60
// becomes 15 and blue 1 becomes 0, giving 0x01E0.
uint16_t Pack565(uint32_t rgb)
{
    return (uint16_t)((((rgb >> 19) & 31) << 11) | (((rgb >> 10) & 63) << 5) | ((rgb >> 3) & 31));
}

// The channels wrap at 256 (x = 37 gives red 259 & 255 = 3) and the top byte stays 0. Each channel
// depends on the position in its own way, so a displaced or flipped copy shows up as mismatches.
uint32_t PatternRgb(int x, int y) { return ((uint32_t)(x * 7 & 255) << 16) | ((uint32_t)(y * 5 & 255) << 8) | ((x ^ y) & 255); }

// A memory image of the size whose pixels are PatternRgb in the kind's layout.
void MakePattern(MEMIMG *m, int width, int height, int kind)
{
    memset(m, 0, sizeof(*m));
    ASSERT_EQ(0, InitMemImg(m, width, height, -1, 0, kind, 0, 0, 0));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // Pitch counts bytes, so the row is found on the byte pointer before the cast to the
            // pixel type; a row may be longer than its visible pixels.
            unsigned char *p = m->Pixels + (size_t)y * m->Pitch;
            if (kind == MEMIMG_KIND_16)
                ((uint16_t *)p)[x] = Pack565(PatternRgb(x, y));
            else
                ((uint32_t *)p)[x] = PatternRgb(x, y);
        }
}

// Mismatches between the pattern (in 565) and the screen's rectangle at (x0, y0).
int PatternMismatches(const std::vector<uint16_t> &screen, int x0, int y0, int width, int height)
{
    int wrong = 0;
    // Both sides are compared in 565, so the same check serves 16-bit sources and 32-bit ones that
    // were converted on the way to the screen.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) wrong += At(screen, x0 + x, y0 + y) != Pack565(PatternRgb(x, y));
    return wrong;
}

IDirectDrawClipper *AttachedClipper()
{
    // GetClipper adds a reference, which is released at once. The pointer returned is therefore
    // only good for comparing with DdDevice.Clipper, not for keeping. NULL stands for no clipper
    // attached.
    IDirectDrawClipper *c = NULL;
    if (FAILED(ScreenSurfaces.Primary->GetClipper(&c)) || !c) return NULL;
    c->Release();
    return c;
}

using TargetTest = DrawTest;

// Steps through back, front, graph, front and back, so that leaving the front screen is checked
// both towards a graph and towards the back screen.
TEST_F(TargetTest, PrimaryLosesItsClipperOnlyWhileTheFrontIsDrawnOn)
{
    for (int memImg = 0; memImg < 2; memImg++) {
        SCOPED_TRACE(memImg ? "memory-image screens" : "DirectDraw surfaces");
        ASSERT_TRUE(Start(memImg));
        {
            ApiLockScope lock;
            // Without this check the comparison below could pass with both pointers NULL.
            ASSERT_NE(nullptr, DdDevice.Clipper);
            EXPECT_EQ(DdDevice.Clipper, AttachedClipper()) << "back screen: copies to the window are clipped";
            ASSERT_EQ(0, SelectDrawScreenUnlocked(DRAW_SCREEN_FRONT));
            EXPECT_EQ(nullptr, AttachedClipper()) << "front screen: drawn on directly";
            int graph = CreateDrawableGraphUnlocked(32, 32);
            ASSERT_NE(-1, graph);
            ASSERT_EQ(0, SelectDrawScreenUnlocked(graph));
            EXPECT_EQ(DdDevice.Clipper, AttachedClipper()) << "a graph";
            ASSERT_EQ(0, SelectDrawScreenUnlocked(DRAW_SCREEN_FRONT));
            ASSERT_EQ(0, SelectDrawScreenUnlocked(DRAW_SCREEN_BACK));
            EXPECT_EQ(DdDevice.Clipper, AttachedClipper());
        }
        // The present still reaches the window through the clipper.
        {
            ApiLockScope lock;
            // Fills the whole back screen with red, so the pixel read from the window later does
            // not depend on an exact position. Full red is 0xF800 in 565.
            PutBoxUnlocked(0, 0, 640, 480, (unsigned)PackColorUnlocked(255, 0, 0), 1);
        }
        PresentScreen();
        POINT corner = {0, 0};
        // The primary surface is addressed in desktop coordinates, so the window's client corner
        // has to be converted before it can index the pixels.
        ClientToScreen(WndSettings.MainWindow, &corner);
        {
            DDSURFACEDESC2 desc;
            ZeroMemory(&desc, sizeof(desc));
            // DirectDraw checks dwSize and refuses a description where it is not set.
            desc.dwSize = sizeof(desc);
            ApiLockScope lock;
            ASSERT_EQ(DD_OK, ScreenSurfaces.Primary->Lock(NULL, &desc, DDLOCK_WAIT | DDLOCK_READONLY, NULL));
            // lPitch is in bytes, hence the char pointer for the row and the 16-bit pointer for
            // the column. The sample lies 10 pixels inside the client area on both axes.
            const char *row = (const char *)desc.lpSurface + (corner.y + 10) * desc.lPitch;
            uint16_t v = ((const uint16_t *)row)[corner.x + 10];
            ScreenSurfaces.Primary->Unlock(NULL);
            EXPECT_EQ(0xF800, v);
        }
        Stop();
    }
}

TEST_F(TargetTest, MemoryImagesAreCopiedOntoEveryKindOfTarget)
{
    for (int memImg = 0; memImg < 2; memImg++) {
        SCOPED_TRACE(memImg ? "memory-image screens" : "DirectDraw surfaces");
        ASSERT_TRUE(Start(memImg));
        MEMIMG screen16, screen32, small, partImage, wrong;
        MakePattern(&screen16, 640, 480, MEMIMG_KIND_16);
        MakePattern(&screen32, 640, 480, MEMIMG_KIND_32);
        MakePattern(&small, 40, 30, MEMIMG_KIND_32);
        MakePattern(&partImage, 20, 12, MEMIMG_KIND_16);
        // At 41 x 30 this is one column wider than the graph and matches no target used here, so
        // it must be refused for its size alone.
        MakePattern(&wrong, 41, 30, MEMIMG_KIND_16);
        int graph;
        {
            ApiLockScope lock;
            EXPECT_EQ(-1, BltMemImgToTarget(&wrong)) << "not the draw screen's size";
            EXPECT_EQ(-1, BltMemImgToTarget(NULL));
            EXPECT_EQ(0, BltMemImgToTarget(&screen16));
        }
        EXPECT_EQ(0, PatternMismatches(ReadBackScreen(), 0, 0, 640, 480)) << "16-bit image onto the back screen";
        {
            ApiLockScope lock;
            // The next image carries the same pattern, so without the erase a copy that did
            // nothing would pass on the pixels left from the last one.
            EraseDrawScreenUnlocked();
            EXPECT_EQ(0, BltMemImgToTarget(&screen32));
        }
        EXPECT_EQ(0, PatternMismatches(ReadBackScreen(), 0, 0, 640, 480)) << "32-bit image converted";
        {
            // A drawable graph, then the graph drawn onto the cleared back screen.
            ApiLockScope lock;
            graph = CreateDrawableGraphUnlocked(40, 30);
            ASSERT_NE(-1, graph);
            ASSERT_EQ(0, SelectDrawScreenUnlocked(graph));
            // The image that fitted the back screen is now refused: the size is held against the
            // current draw target, here the 40 x 30 graph.
            EXPECT_EQ(-1, BltMemImgToTarget(&screen16));
            EXPECT_EQ(0, BltMemImgToTarget(&small));
            // A part cut out of the graph takes the copy at its own place in the graph.
            int part = CutOutGraphUnlocked(10, 5, 20, 12, graph);
            ASSERT_NE(-1, part);
            ASSERT_EQ(0, SelectDrawScreenUnlocked(part));
            // The part image starts its own pattern at (0, 0), so graph pixel (10, 5) must now
            // hold PatternRgb(0, 0) rather than PatternRgb(10, 5). That tells the second copy
            // apart from the first.
            EXPECT_EQ(0, BltMemImgToTarget(&partImage));
            ASSERT_EQ(0, SelectDrawScreenUnlocked(DRAW_SCREEN_BACK));
            // The erase acts on the selected draw screen, so the back screen has to be selected
            // first; the other way round it would wipe the part just filled.
            EraseDrawScreenUnlocked();
            ASSERT_EQ(0, PutGraphUnlocked(100, 50, graph, 0));
        }
        std::vector<uint16_t> back = ReadBackScreen();
        // The graph holds the pattern, with the part's copy of it 10 right and 5 down.
        int wrongOutside = 0;
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 40; x++) {
                // The part covers x 10 to 29 and y 5 to 16 (10 + 20 and 5 + 12 are the first
                // positions outside). Those pixels are left to the check at (110, 55), which is
                // the part's offset added to the graph's place at (100, 50).
                bool inPart = x >= 10 && x < 30 && y >= 5 && y < 17;
                if (!inPart) wrongOutside += At(back, 100 + x, 50 + y) != Pack565(PatternRgb(x, y));
            }
        EXPECT_EQ(0, wrongOutside) << "through a drawable graph";
        EXPECT_EQ(0, PatternMismatches(back, 110, 55, 20, 12)) << "through a part of it";
        // One pixel left of the graph, and below it one pixel right of its last row (100 + 40, 50
        // + 29): both must still be black, so the draw did not spill sideways.
        EXPECT_EQ(0, At(back, 99, 50));
        EXPECT_EQ(0, At(back, 140, 79));
        FreeMemImg(&screen16);
        FreeMemImg(&screen32);
        FreeMemImg(&small);
        FreeMemImg(&partImage);
        FreeMemImg(&wrong);
        Stop();
    }
}

// Holds for small images only: at 5 x 3 the largest channels are 160, 120 and 42, so nothing runs
// into the next channel, and blue alone tells every pixel apart.
uint32_t FileRgb(int x, int y) { return ((uint32_t)(x * 40) << 16) | ((uint32_t)(y * 60) << 8) | (uint32_t)(x * 10 + y); }

TEST_F(TargetTest, ImageFilesAreReadIntoMemoryImages)
{
    ASSERT_TRUE(Start(1));
    ASSERT_TRUE(WriteBmp24("plain.bmp", 5, 3, FileRgb));
    std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // The second row is the first one reversed, so swapped rows or mirrored columns would be
    // noticed.
    std::vector<uint8_t> indices = {0, 1, 2, 3, 3, 2, 1, 0};
    ASSERT_TRUE(WriteBmp8("indexed.bmp", 4, 2, palette, indices));
    ASSERT_TRUE(WriteBmp24("alpha.bmp", 2, 2, FileRgb));
    // Grey 0x80 at (0, 0) and white elsewhere: the brightness of this file is expected back as the
    // alpha of alpha.bmp.
    ASSERT_TRUE(WriteBmp24("alpha_a.bmp", 2, 2, [](int x, int y) -> uint32_t { return (x + y) ? 0xFFFFFF : 0x808080; }));
    ApiLockScope lock;
    SetKeyColorUnlocked(0, 60, 1);
    struct Case {
        int Format, Kind;
    } cases[] = {{0, MEMIMG_KIND_16}, {1, MEMIMG_KIND_32}, {-1, MEMIMG_KIND_16}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Format);
        MEMIMG m;
        ASSERT_EQ(0, LoadImageFileToMemImg("plain.bmp", &m, c.Format, 0));
        EXPECT_EQ(c.Kind, m.Kind);
        EXPECT_EQ(5, m.Width);
        EXPECT_EQ(3, m.Height);
        EXPECT_EQ(0, m.Paletted);
        EXPECT_EQ(0, m.Alpha);
        int wrong = 0;
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 5; x++) {
                const unsigned char *row = m.Pixels + (size_t)y * m.Pitch;
                // The mask belongs to the 32-bit branch only; it drops the top byte, which FileRgb
                // leaves at 0 but the loaded image may not.
                uint32_t got = c.Kind == MEMIMG_KIND_16 ? ((const uint16_t *)row)[x] : ((const uint32_t *)row)[x] & 0xFFFFFF;
                uint32_t want = c.Kind == MEMIMG_KIND_16 ? Pack565(FileRgb(x, y)) : FileRgb(x, y);
                wrong += got != want;
            }
        EXPECT_EQ(0, wrong);
        // The key is the draw state's key colour in the image's layout.
        EXPECT_EQ(c.Kind == MEMIMG_KIND_16 ? Pack565(0x003C01) : 0xFF003C01u, m.KeyColor);
        FreeMemImg(&m);
    }
    MEMIMG m;
    ASSERT_EQ(0, LoadImageFileToMemImg("indexed.bmp", &m, 0, 1));
    EXPECT_EQ(1, m.Paletted) << "the palette is kept";
    // With the palette kept, the key is 0 and not the colour set above.
    EXPECT_EQ(0u, m.KeyColor);
    // One byte per pixel, four to a row: i = 5 is row 1, column 1, where index 2 is expected.
    for (int i = 0; i < 8; i++) EXPECT_EQ(indices[i], m.Pixels[(size_t)(i / 4) * m.Pitch + i % 4]) << i;
    FreeMemImg(&m);
    ASSERT_EQ(0, LoadImageFileToMemImg("indexed.bmp", &m, 0, 0));
    EXPECT_EQ(0, m.Paletted) << "without the palette the colours are converted";
    // Pixel 1 has index 1, whose palette entry 0xFF0000 becomes 0xF800.
    EXPECT_EQ(0xF800, ((const uint16_t *)m.Pixels)[1]);
    FreeMemImg(&m);
    ASSERT_EQ(0, LoadImageFileToMemImg("alpha.bmp", &m, 1, 0));
    EXPECT_EQ(1, m.Alpha) << "the alpha companion file is read";
    EXPECT_EQ(0x80u, ((const uint32_t *)m.Pixels)[0] >> 24);
    EXPECT_EQ(0xFFu, ((const uint32_t *)m.Pixels)[1] >> 24);
    FreeMemImg(&m);
    EXPECT_EQ(-1, LoadImageFileToMemImg("missing.bmp", &m, 0, 0));
    EXPECT_EQ(-1, LoadImageFileToMemImg("plain.bmp", &m, 7, 0)) << "no such layout";
    EXPECT_EQ(-1, LoadImageFileToMemImg(NULL, &m, 0, 0));
}

}  // namespace

namespace {

// A drawable graph forced to 32 bits on this 16-bit screen: shapes land in its own layout, and a
// graph it cannot take is refused with -1 rather than reported drawn. The same on memory-image
// screens (where it is a 32-bit memory image) and on surfaces (where it keeps the screen's size).
void CheckForcedDepthDrawScreen(int memImg)
{
    int g = MakeTestGraph(32, 32, 1);
    ASSERT_NE(-1, g);
    ApiLockScope lock;
    // The forced depth is set around this one creation and then put back to 0. The graph g was
    // made before it, so it has the screen's own depth.
    SetForcedColorBitDepthUnlocked(32);
    int target = CreateDrawableGraphUnlocked(64, 64);
    SetForcedColorBitDepthUnlocked(0);
    ASSERT_NE(-1, target);
    ASSERT_EQ(0, SelectDrawScreenUnlocked(target));
    EraseDrawScreenUnlocked();
    unsigned red = (unsigned)PackColorUnlocked(255, 0, 0), green = (unsigned)PackColorUnlocked(0, 255, 0);
    EXPECT_EQ(0, PutBoxUnlocked(0, 0, 10, 10, red, 1));
    PointListEntry point = {20, 2, green, 255};
    EXPECT_EQ(0, PutPointListUnlocked(&point, 1));
    int pitch = 0;
    void *pixels = NULL;
    const ImageColorFormat *format = NULL;
    ASSERT_EQ(0, LockGraphPixelsUnlocked(target, &pitch, &pixels, &format));
    // Taken from the format the lock reports, not from the 32 bits asked for, so the reader below
    // works for either result.
    int bytes = format->ColorBitDepth / 8;
    auto at = [&](int x, int y) {
        const unsigned char *p = (const unsigned char *)pixels + (size_t)y * pitch + (size_t)x * bytes;
        return bytes == 4 ? *(const uint32_t *)p : (uint32_t) * (const uint16_t *)p;
    };
    int r = 0, gr = 0, b = 0;
    UnpackColorForFormat(format, at(5, 5), &r, &gr, &b, NULL);
    // A full 5-bit red may unpack to 248 (31 x 8) or 255 depending on how it is widened; both are
    // accepted.
    EXPECT_TRUE(r >= 248 && gr == 0 && b == 0) << std::hex << at(5, 5);
    UnpackColorForFormat(format, at(20, 2), &r, &gr, &b, NULL);
    EXPECT_TRUE(r == 0 && gr >= 248 && b == 0) << std::hex << at(20, 2);
    // Pixel (40, 40) lies outside the box and the point but inside the 32 x 32 graph drawn next at
    // (32, 32), so it shows whether that draw touched the target.
    uint32_t before = at(40, 40);
    UnlockGraphPixelsUnlocked(target);
    int drawn = PutGraphUnlocked(32, 32, g, 0);
    // Locking again refreshes pitch, pixels and format. The reader captured them by reference, so
    // it follows the new lock.
    ASSERT_EQ(0, LockGraphPixelsUnlocked(target, &pitch, &pixels, &format));
    // The actual depth decides what is right: a 16-bit target must take the graph and change, a
    // 32-bit one must return -1 and stay untouched.
    if (format->ColorBitDepth == 16) {
        EXPECT_EQ(0, drawn);
        EXPECT_NE(before, at(40, 40));
    } else {
        EXPECT_EQ(-1, drawn) << "a 16-bit graph on a 32-bit draw screen";
        EXPECT_EQ(before, at(40, 40));
    }
    UnlockGraphPixelsUnlocked(target);
    SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
}

TEST_F(TargetTest, ADrawableGraphOfAnotherPixelSizeDrawsInItsOwnLayoutOrRefuses)
{
    for (int memImg = 1; memImg >= 0; memImg--) {
        ASSERT_TRUE(Start(memImg));
        if (!memImg) {
            SetNotUseD3D(1);
            SetUseMemImgScreen(0);
        }
        SCOPED_TRACE(memImg ? "memory-image screens" : "surfaces");
        CheckForcedDepthDrawScreen(memImg);
        Stop();
    }
}

}  // namespace
