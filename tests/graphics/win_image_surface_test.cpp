/*
 * Exercises image surfaces, and the 2D surface records that refer to them, from creation through
 * locking and uploading to release. Creation flags and a few global settings decide whether a
 * record holds a DirectDraw surface or a memory image; later steps reach the record through the
 * handle that creation gave. A graph gets to its pixels in two steps: SurfaceData names a 2D
 * record, and that record names an image surface, which several records can share by reference
 * count. Settings must therefore be in place before a surface is made, and surfaces freed before
 * the used counts are compared with 0.
 */
#include "ddraw_fixture.h"

#include <string.h>

#include "image/color_format.h"
#include "image/graph_image.h"

namespace {

using ImageSurfaceTest = DirectDrawGraphTest;

TEST_F(ImageSurfaceTest, CreationFlagsChooseTheSurfaceKindAndFormat)
{
    struct Case {
        const char *Name;
        GraphCreateFlags Flags;
        int Width;
        int MemImgScreens;
        // Kind and PixelBytes are compared for memory images alone, so the DirectDraw rows hold
        // fillers there. SystemMemory -1 leaves the placement open: the plain 16-bit surface may
        // lie in video or system memory.
        int MemImg, Format, Kind, PixelBytes, SystemMemory;
    };
    // Kind does not fix the pixel size: MEMIMG_KIND_16 appears with 4 bytes (alpha), 1 byte
    // (paletted) and 2 bytes (memory-image screens).
    const Case cases[] = {
        {"16-bit plain", Flags(0, 0, 16), 32, 0, 0, SURFACE_FORMAT_SCREEN, -1, 0, -1},
        {"16-bit alpha", Flags(0, 1, 16), 32, 0, 1, SURFACE_FORMAT_MEMIMG16_ALPHA, MEMIMG_KIND_16, 4, 1},
        {"32-bit alpha", Flags(0, 1, 32), 32, 0, 1, SURFACE_FORMAT_MEMIMG32_ALPHA, MEMIMG_KIND_32, 4, 1},
        {"32-bit texture setting", Flags(0, 0, 16, 0, 1), 32, 0, 1, 0, MEMIMG_KIND_MONO8, 1, 1},
        {"system memory", Flags(0, 0, 32, 1), 32, 0, 1, SURFACE_FORMAT_MEMIMG32, MEMIMG_KIND_32, 4, 1},
        {"paletted", Flags(0, 0, 16, 1, 0, 1), 32, 0, 1, SURFACE_FORMAT_MEMIMG16, MEMIMG_KIND_16, 1, 1},
        {"memory-image screens", Flags(0, 0, 16), 32, 1, 1, SURFACE_FORMAT_MEMIMG16, MEMIMG_KIND_16, 2, 0},
        {"wider than the screen", Flags(0, 0, 16), 700, 0, 0, SURFACE_FORMAT_SCREEN, -1, 0, 1},
    };
    for (const Case &c : cases) {
        // This setting is global and not part of Flags. "16-bit plain" and "memory-image screens"
        // pass the same flags, and this call alone makes the second a memory image.
        SetUseDirectDrawScreenUnlocked(!c.MemImgScreens);
        int h = AddImageSurface(1, c.Width, 8, 0, &c.Flags);
        ASSERT_NE(-1, h) << c.Name;
        ImageSurfaceRecord *s = FindImageSurface(h);
        EXPECT_EQ(c.MemImg, s->MemImgFlag) << c.Name;
        EXPECT_EQ(c.Format, s->FormatIndex) << c.Name;
        EXPECT_EQ(1, s->Flags.DrawValid) << c.Name;
        EXPECT_EQ(0, s->Flags.AlphaTestFlag) << c.Name;
        if (c.MemImg) {
            EXPECT_EQ(nullptr, s->Surface) << c.Name;
            EXPECT_EQ(c.Kind, s->Image.Kind) << c.Name;
            EXPECT_EQ(c.PixelBytes, MemImgPixelBytes(&s->Image)) << c.Name;
        } else {
            ASSERT_NE(nullptr, s->Surface) << c.Name;
            DDSCAPS2 caps = {};
            s->Surface->GetCaps(&caps);
            EXPECT_TRUE(caps.dwCaps & DDSCAPS_OFFSCREENPLAIN) << c.Name;
            if (c.SystemMemory == 1) EXPECT_TRUE(caps.dwCaps & DDSCAPS_SYSTEMMEMORY) << c.Name;
            // Wherever DirectDraw placed the surface, the record's flag has to agree with the
            // caps: without DDSCAPS_VIDEOMEMORY it is 1.
            EXPECT_EQ(!(caps.dwCaps & DDSCAPS_VIDEOMEMORY), s->Flags.SystemMemoryFlag) << c.Name;
        }
        if (c.SystemMemory != -1 && c.MemImg) EXPECT_EQ(c.SystemMemory, s->Flags.SystemMemoryFlag) << c.Name;
        EXPECT_EQ(0, FreeImageSurface(h)) << c.Name;
    }
    SetUseDirectDrawScreenUnlocked(1);
    // An 8-bit display keeps DirectDraw surfaces even with memory-image screens requested.
    SetUseDirectDrawScreenUnlocked(0);
    SetDisplayColorBitsUnlocked(8);
    GraphCreateFlags plain = Flags(0, 0, 16);
    int h = AddImageSurface(1, 16, 16, 0, &plain);
    ASSERT_NE(-1, h);
    EXPECT_EQ(0, FindImageSurface(h)->MemImgFlag);
    FreeImageSurface(h);
    SetUseDirectDrawScreenUnlocked(1);

    // Sizes the record cannot hold are refused.
    for (int size : {0, -3, 65536}) EXPECT_EQ(-1, AddImageSurface(1, size, 4, 0, &plain)) << size;
    // A plain surface needs the DirectDraw object, so creation has to fail without it; the
    // fixture's own object is put back straight after.
    SetImageSurfaceDirectDrawForTest(nullptr);
    EXPECT_EQ(-1, AddImageSurface(1, 4, 4, 0, &plain)) << "no DirectDraw object";
    SetImageSurfaceDirectDrawForTest(DirectDraw);
    // The refused creations must not leave a half-made record in the table either.
    EXPECT_EQ(0, ImageSurfaceTable.UsedCount);
}

TEST_F(ImageSurfaceTest, LocksNestCountAndPointAtTheRectangle)
{
    struct Case {
        const char *Name;
        GraphCreateFlags Flags;
        int PixelBytes;
    };
    const Case cases[] = {
        {"8-bit single channel", Flags(0, 0, 16, 0, 1), 1},
        {"paletted", Flags(0, 0, 16, 1, 0, 1), 1},
        {"16-bit with alpha", Flags(0, 1, 16), 4},
        {"32-bit", Flags(0, 0, 32, 1), 4},
    };
    for (const Case &c : cases) {
        int h = AddImageSurface(1, 40, 30, 0, &c.Flags);
        ASSERT_NE(-1, h) << c.Name;
        ImageSurfaceRecord *s = FindImageSurface(h);
        // The rectangle touches the right and bottom edges of the 40 by 30 surface. Right and
        // bottom are exclusive, so it covers columns 5 to 39 and rows 7 to 29.
        RECT rect = {5, 7, 40, 30};
        int pitch = 0;
        void *pixels = nullptr;
        const ImageColorFormat *format = nullptr;
        ASSERT_EQ(0, LockImageSurface(h, &pitch, &pixels, 0, &rect, &format)) << c.Name;
        EXPECT_EQ(s->Image.Pitch, pitch);
        // The pointer is that of the rectangle's top left pixel, not of the buffer: with 4-byte
        // pixels it lies 20 bytes into row 7.
        EXPECT_EQ(s->Image.Pixels + 7 * pitch + 5 * c.PixelBytes, pixels) << c.Name;
        EXPECT_EQ(s->Image.ColorFormat, format);
        // The last pixel of the rectangle lies inside the buffer.
        EXPECT_LE((unsigned char *)pixels + 22 * pitch + 35 * c.PixelBytes, s->Image.Pixels + 30 * pitch) << c.Name;
        void *again = nullptr;
        // -2 means that the surface was already locked. The call still counts, and it gives the
        // first lock's pointer although no rectangle is passed here, so two unlocks are needed.
        EXPECT_EQ(-2, LockImageSurface(h, &pitch, &again, 0, nullptr, nullptr));
        EXPECT_EQ(pixels, again);
        EXPECT_EQ(0, UnlockImageSurface(h, nullptr));
        EXPECT_EQ(0, UnlockImageSurface(h, nullptr));
        EXPECT_EQ(-1, UnlockImageSurface(h, nullptr)) << "unlock without a lock";
        // Column 40 is one past the surface, and the rectangle is refused, not cut. The lock count
        // is back at 0 here, so the -1 comes from the rectangle and not from an open lock.
        RECT outside = {30, 0, 41, 30};
        EXPECT_EQ(-1, LockImageSurface(h, &pitch, &pixels, 0, &outside, nullptr)) << c.Name;
        FreeImageSurface(h);
    }

    // A DirectDraw surface: the same counting; releasing its objects ends the lock.
    GraphCreateFlags plain = Flags(0, 0, 16);
    int h = AddImageSurface(1, 16, 16, 0, &plain);
    int pitch = 0;
    void *pixels = nullptr, *again = nullptr;
    ASSERT_EQ(0, LockImageSurface(h, &pitch, &pixels, 1, nullptr, nullptr));
    EXPECT_EQ(-2, LockImageSurface(h, &pitch, &again, 0, nullptr, nullptr));
    EXPECT_EQ(pixels, again);
    EXPECT_EQ(0, UnlockImageSurface(h, nullptr));
    EXPECT_EQ(1, FindImageSurface(h)->LockCount);
    // One lock is still open. Releasing the objects resets the count but keeps the record and its
    // handle, so the unlock after it fails and BuildImageSurface can fill the same record again.
    EXPECT_EQ(0, ReleaseImageSurfaceObjects(h));
    EXPECT_EQ(0, FindImageSurface(h)->LockCount);
    EXPECT_EQ(-1, UnlockImageSurface(h, nullptr));
    EXPECT_EQ(0, BuildImageSurface(h));
    EXPECT_EQ(0, LockImageSurface(h, &pitch, &pixels, 0, nullptr, nullptr));
    EXPECT_EQ(0, UnlockImageSurface(h, nullptr));
    EXPECT_EQ(0, RestoreImageSurface(h)) << "not lost";
    // 5 is a value the surface code does not write here, so the 0 below shows that registering the
    // flag clears it; freeing the surface then sets it to 1.
    int lost = 5;
    SetImageSurfaceLostNotify(h, &lost);
    EXPECT_EQ(0, lost);
    FreeImageSurface(h);
    EXPECT_EQ(1, lost);
    EXPECT_EQ(-1, LockImageSurface(h, &pitch, &pixels, 0, nullptr, nullptr));
}

TEST_F(ImageSurfaceTest, ZBufferIsMadeOnceAndAFailureChangesNothing)
{
    GraphCreateFlags alpha = Flags(0, 1, 32);
    int h = AddImageSurface(1, 8, 8, 0, &alpha);
    ImageSurfaceRecord *s = FindImageSurface(h);
    ASSERT_EQ(0, MakeZBuffer(h, 2));
    unsigned char *z = s->ZImage.Pixels;
    ASSERT_NE(nullptr, z);
    EXPECT_EQ(MEMIMG_KIND_MONO16, s->ZImage.Kind);
    // The count is taken with the first Z buffer in place; a second allocation, or a free without
    // a replacement, would change it.
    int blocks = QueryTrackedBlockCountUnlocked();
    EXPECT_EQ(0, MakeZBuffer(h, 2));
    EXPECT_EQ(0, MakeZBuffer(h, 1));
    EXPECT_EQ(z, s->ZImage.Pixels) << "the existing Z buffer is kept";
    EXPECT_EQ(blocks, QueryTrackedBlockCountUnlocked()) << "no second Z buffer";
    // The setting follows the last successful call, 1, even though the buffer made for 2 stays.
    EXPECT_EQ(1, s->ZBufferSetting);
    // After a device loss the Z buffer comes back with the surface.
    ReleaseImageSurfaceObjects(h);
    EXPECT_EQ(0, BuildImageSurface(h));
    EXPECT_NE(nullptr, s->ZImage.Pixels);
    // Setting 0 frees the Z buffer and leaves the surface itself alone.
    EXPECT_EQ(0, MakeZBuffer(h, 0));
    EXPECT_EQ(nullptr, s->ZImage.Pixels);
    EXPECT_EQ(0, s->ZBufferSetting);
    FreeImageSurface(h);

    // A DirectDraw surface without a Z format on the device: -1 and the setting stays.
    GraphCreateFlags plain = Flags(0, 0, 16);
    h = AddImageSurface(1, 8, 8, 0, &plain);
    s = FindImageSurface(h);
    EXPECT_EQ(-1, MakeZBuffer(h, 2));
    EXPECT_EQ(0, s->ZBufferSetting);
    EXPECT_EQ(nullptr, s->ZSurface);
    FreeImageSurface(h);
}

// A pattern image in the given format.
void MakePattern(GraphImage *image, const ImageColorFormat *format, int width, int height)
{
    memset(image, 0, sizeof(*image));
    image->ColorFormat = *format;
    image->Width = width;
    image->Height = height;
    // Rows are packed without padding, so the pitch can differ from that of the surface the image
    // is uploaded to.
    image->Pitch = width * format->PixelByte;
    // The pixels belong to the image from here on; the caller gives them back with
    // FreeGraphImageUnlocked.
    image->Pixels = TrackedAllocUnlocked((size_t)image->Pitch * height, __FILE__, __LINE__);
    unsigned char *p = (unsigned char *)image->Pixels;
    // The bytes run 11, 48, 85, 122 and so on, modulo 256. As 37 is odd, 256 bytes in a row all
    // differ, so an upload shifted by a byte or a pixel shows up.
    for (int i = 0; i < image->Pitch * height; i++) p[i] = (unsigned char)(i * 37 + 11);
}

TEST_F(ImageSurfaceTest, UploadedRectanglesReadBackByteExact)
{
    const ImageColorFormat *screen = GetScreenColorFormatUnlocked();
    struct Case {
        const char *Name;
        GraphCreateFlags Flags;
        const ImageColorFormat *Format;
    };
    const Case cases[] = {
        {"DirectDraw surface", Flags(0, 0, 16), screen},
        {"32-bit memory image", Flags(0, 0, 32, 1), StandardColorFormat(1, 0, 0)},
        {"16-bit memory image", Flags(0, 0, 16, 1), StandardColorFormat(0, 0, 0)},
    };
    for (const Case &c : cases) {
        GraphImage image;
        MakePattern(&image, c.Format, 20, 10);
        GraphRecord *g = nullptr;
        // MakeGraphSurface2D takes no creation flags, so the case's memory and depth choices go in
        // through these global settings before the graph is allocated.
        SetGraphsInSystemMemoryUnlocked(c.Flags.SystemMemoryFlag);
        SetForcedColorBitDepthUnlocked(c.Flags.ColorBitDepth);
        int graph = AllocGraphRecord(12, 6, 0, &g, 0, 0);
        ASSERT_EQ(0, MakeGraphSurface2D(g)) << c.Name;
        // 12 by 6 pixels, exactly the graph's size, starting away from the corner so that ignoring
        // the source offset gives wrong bytes.
        RECT src = {3, 2, 15, 8};
        ASSERT_EQ(0, UploadImageToGraphSurfaces(nullptr, NULL, NULL, &src, 0, 0, g, 0, &image, nullptr)) << c.Name;
        int pitch = 0;
        void *pixels = nullptr;
        const ImageColorFormat *format = nullptr;
        ASSERT_EQ(0, LockGraphSurfaces(g, &pitch, &pixels, &format)) << c.Name;
        // Mismatches are added up, so a wrong upload reports one failure for the case and not one
        // for each byte.
        int bytes = c.Format->PixelByte, bad = 0;
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 12 * bytes; x++) {
                unsigned char got = ((unsigned char *)pixels)[y * pitch + x];
                // Graph pixel (0, 0) comes from source pixel (3, 2): with 4-byte pixels and a
                // pitch of 80, that is byte 2 * 80 + 3 * 4 = 172. Each side uses its own pitch.
                unsigned char want = ((unsigned char *)image.Pixels)[(y + 2) * image.Pitch + 3 * bytes + x];
                // A 32-bit memory image keeps its own fourth byte.
                if (bytes == 4 && x % 4 == 3) continue;
                bad += got != want;
            }
        EXPECT_EQ(0, bad) << c.Name;
        UnlockGraphSurfaces(g);

        // A rectangle reaching past the source is cut to it, never read beyond.
        RECT past = {15, 5, 40, 30};
        // Of the 20 by 10 source, columns 15 to 19 and rows 5 to 9 remain, 5 by 5 pixels. The call
        // still counts as a success.
        EXPECT_EQ(0, UploadImageToGraphSurfaces(nullptr, NULL, NULL, &past, 0, 0, g, 0, &image, nullptr)) << c.Name;
        FreeGraphImageUnlocked(&image);
        ReleaseGraphUnlocked(graph, 0);
    }
    EXPECT_EQ(0, Surface2DTable.UsedCount);
    EXPECT_EQ(0, ImageSurfaceTable.UsedCount);
}

TEST_F(ImageSurfaceTest, SurfaceRecordsShareImageSurfacesAndTheTableHasALimit)
{
    SetGraphsInSystemMemoryUnlocked(1);
    GraphRecord *parent = nullptr, *child = nullptr;
    AllocGraphRecord(32, 32, 0, &parent, 0, 0);
    AllocGraphRecord(8, 8, 0, &child, 0, 0);
    ASSERT_EQ(0, MakeGraphSurface2D(parent));
    ASSERT_EQ(0, MakeSharedGraphSurface2D(child, 4, 6, 8, 8, parent));
    Surface2DRecord *a = FindSurface2D(parent->SurfaceData[0]), *b = FindSurface2D(child->SurfaceData[0]);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(a->ImageSurface, b->ImageSurface);
    EXPECT_EQ(4, b->ImageX);
    EXPECT_EQ(6, b->ImageY);
    // The handle is copied out because the parent's record, which a points to, is gone after the
    // deletion below.
    int surface = a->ImageSurface;
    EXPECT_EQ(2, FindImageSurface(surface)->RefCount);
    int lostA = 9, lostB = 9;
    SetSurface2DLostFlag(parent->SurfaceData[0], &lostA);
    SetSurface2DLostFlag(child->SurfaceData[0], &lostB);
    // Lost flags belong to the 2D record, not to the shared image surface: the parent's becomes 1,
    // while the child's keeps the 0 that registering gave it.
    DeleteGraphSurface2D(parent);
    EXPECT_EQ(1, lostA);
    EXPECT_EQ(0, lostB);
    EXPECT_NE(nullptr, FindImageSurface(surface)) << "the child still uses it";
    DeleteGraphSurface2D(child);
    EXPECT_EQ(nullptr, FindImageSurface(surface));
    EXPECT_EQ(0, DeleteSurface2D(0x28000000)) << "a bad handle is no failure here";

    SetSurface2DLimitForTest(3);
    GraphCreateFlags f = Flags(0, 0, 16, 1);
    int h[3];
    for (int &x : h) ASSERT_NE(-1, x = AddSurface2D(4, 4, 0, 0, -1, -1, 0, 0, &f));
    // A fresh log makes sure that the message found below comes from the refused call.
    Log->Restart();
    EXPECT_EQ(-1, AddSurface2D(4, 4, 0, 0, -1, -1, 0, 0, &f));
    EXPECT_NE(std::string::npos, ReadLog().find("２Ｄグラフィックの量が許容量を越えました")) << ReadLog();
    DeleteSurface2D(h[1]);
    // The conditional turns a null record into -1, so this passes when the deleted handle finds
    // nothing.
    EXPECT_EQ(-1, FindSurface2D(h[1]) ? 0 : -1);
    int again = AddSurface2D(4, 4, 0, 0, -1, -1, 0, 0, &f);
    EXPECT_NE(-1, again);
    EXPECT_NE(h[1], again) << "the reused slot has a new check number";
    DeleteAllSurface2D();
    EXPECT_EQ(0, Surface2DTable.UsedCount);
    EXPECT_EQ(0, Surface2DTable.NextHint);
    EXPECT_EQ(0, ImageSurfaceTable.UsedCount);
}

TEST_F(ImageSurfaceTest, GraphicsEndLeavesNoSurfaceBehind)
{
    // Taken before anything is made, so the comparison at the end covers records, pixels and the Z
    // buffer.
    int blocks = QueryTrackedBlockCountUnlocked();
    GraphCreateFlags f = Flags(0, 1, 32);
    // No graph owns this record, so releasing the graphs would not reach it; the shutdown has to
    // clear the surface table as well.
    ASSERT_NE(-1, AddSurface2D(16, 16, 0, 0, -1, -1, 0, 0, &f)) << "a record of no graph, as a font cache has";
    GraphRecord *g = nullptr;
    SetGraphsInSystemMemoryUnlocked(1);
    AllocGraphRecord(8, 8, 0, &g, 0, 0);
    ASSERT_EQ(0, MakeGraphSurface2D(g));
    ASSERT_EQ(0, MakeZBuffer(FindSurface2D(g->SurfaceData[0])->ImageSurface, 1));
    EXPECT_EQ(0, StopGraphicsDevice());
    EXPECT_EQ(0, Surface2DTable.UsedCount);
    EXPECT_EQ(0, ImageSurfaceTable.UsedCount);
    EXPECT_EQ(0, CountGraphsUnlocked());
    EXPECT_EQ(blocks, QueryTrackedBlockCountUnlocked()) << "every record and memory image freed";
}

}  // namespace
