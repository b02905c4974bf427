/*
 * Turns the non-zero pixels of an image into a region and shapes the main window with it. Each row
 * is scanned for runs of opaque pixels; the runs collect as rectangles one pixel high in a
 * RegionBuilder, and every full batch is merged into the region being built, with a last merge
 * after the final row. The non-static functions without Unlocked in their names hold the API lock
 * while they work.
 */
#include "core/window_region.h"
#include "core/api_lock.h"
#include "core/main_window.h"
#include "core/memory.h"
#include "core/window_state.h"
#include "graphics/dib_file.h"

// Runs are gathered into one region request per batch of rectangles, so a large picture does
// not cost one region union per run.
#define REGION_BATCH_RECTS 2000

struct RegionBuilder {
    HRGN Region;
    RGNDATA *Data;
    // Points into Data's own buffer, so it is not freed separately and is null when Data is.
    RECT *Rects;
    DWORD Count;
    int Failed;
};

// The batch becomes one region that is OR-ed into b->Region; the count then returns to 0 so the
// buffer can be refilled.
static void FlushRuns(RegionBuilder *b)
{
    if (b->Count == 0) return;
    RECT bounds = b->Rects[0];
    for (DWORD i = 1; i < b->Count; i++) UnionRect(&bounds, &bounds, &b->Rects[i]);
    b->Data->rdh.dwSize = sizeof(RGNDATAHEADER);
    b->Data->rdh.iType = RDH_RECTANGLES;
    b->Data->rdh.nCount = b->Count;
    b->Data->rdh.nRgnSize = b->Count * sizeof(RECT);
    b->Data->rdh.rcBound = bounds;
    HRGN part = ExtCreateRegion(NULL, sizeof(RGNDATAHEADER) + b->Count * sizeof(RECT), b->Data);
    if (part) {
        CombineRgn(b->Region, b->Region, part, RGN_OR);
        DeleteObject(part);
    } else {
        // Without room for the batch, the runs go in one at a time.
        for (DWORD i = 0; i < b->Count; i++) {
            const RECT &r = b->Rects[i];
            HRGN one = CreateRectRgn(r.left, r.top, r.right, r.bottom);
            if (!one) continue;
            CombineRgn(b->Region, b->Region, one, RGN_OR);
            DeleteObject(one);
        }
    }
    b->Count = 0;
}

// x1 is exclusive. Flushing as soon as the batch is full keeps a slot free for the next run.
static void AddRun(RegionBuilder *b, int x0, int x1, int y)
{
    if (!b->Data) {
        HRGN one = CreateRectRgn(x0, y, x1, y + 1);
        if (!one) return;
        CombineRgn(b->Region, b->Region, one, RGN_OR);
        DeleteObject(one);
        return;
    }
    SetRect(&b->Rects[b->Count++], x0, y, x1, y + 1);
    if (b->Count == REGION_BATCH_RECTS) FlushRuns(b);
}

static int IsOpaque(const unsigned char *p, int bytesPerPixel)
{
    switch (bytesPerPixel) {
    case 1: return p[0] != 0;
    case 2: return (p[0] | p[1]) != 0;
    case 3: return (p[0] | p[1] | p[2]) != 0;
    case 4: return (p[0] | p[1] | p[2] | p[3]) != 0;
    default: return 0;
    }
}

HRGN BuildRegionFromImageUnlocked(int width, int height, const void *pixels, int pitch,
                                  int bytesPerPixel)
{
    RegionBuilder b;
    b.Region = CreateRectRgn(0, 0, 0, 0);
    if (!b.Region) return NULL;
    if (!pixels || width <= 0 || height <= 0 || bytesPerPixel < 1 || bytesPerPixel > 4) return b.Region;
    // A failed allocation does not end the build: AddRun then merges each run directly.
    b.Data = (RGNDATA *)TrackedAllocUnlocked(sizeof(RGNDATAHEADER) + REGION_BATCH_RECTS * sizeof(RECT), "", 0);
    b.Rects = b.Data ? (RECT *)b.Data->Buffer : NULL;
    b.Count = 0;
    for (int y = 0; y < height; y++) {
        const unsigned char *row = (const unsigned char *)pixels + (intptr_t)y * pitch;
        int start = -1;
        for (int x = 0; x < width; x++) {
            int opaque = IsOpaque(row + (size_t)x * bytesPerPixel, bytesPerPixel);
            if (opaque && start < 0) {
                start = x;
            } else if (!opaque && start >= 0) {
                AddRun(&b, start, x, y);
                start = -1;
            }
        }
        // Closes a run that touches the right edge: in a row of width 5 with pixels 0 1 1 0 1, the
        // loop adds 1 to 3 and this adds 4 to 5.
        if (start >= 0) AddRun(&b, start, width, y);
    }
    if (b.Data) {
        FlushRuns(&b);
        TrackedFreeUnlocked(b.Data);
    }
    return b.Region;
}

HRGN BuildRegionFromImage(int width, int height, const void *pixels, int pitch, int bytesPerPixel)
{
    ApiLockScope lock;
    return BuildRegionFromImageUnlocked(width, height, pixels, pitch, bytesPerPixel);
}

int ApplyWindowRegionFileUnlocked(const char *name)
{
    if (!name) {
        if (WndSettings.WindowRegion) SetWindowRegionUnlocked(NULL);
        return 0;
    }
    HBITMAP bitmap = ReadImageFileAsDIBUnlocked(name, 0, NULL);
    if (!bitmap) return -1;
    DIBSECTION dib;
    // GetObject returns the full DIBSECTION size only for a DIB section, whose pixels can be read
    // directly.
    if (GetObjectA(bitmap, sizeof(dib), &dib) != sizeof(dib) || !dib.dsBm.bmBits) {
        DeleteObject(bitmap);
        return -1;
    }
    int width = dib.dsBm.bmWidth, height = dib.dsBm.bmHeight, bits = dib.dsBm.bmBitsPixel;
    // DIB rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes, so the pitch is 16.
    int pitch = (width * bits + 7) / 8;
    if (pitch % 4) pitch += 4 - pitch % 4;
    // The engine keeps its region; the window gets a copy (SetWindowRegionUnlocked).
    HRGN region = BuildRegionFromImageUnlocked(width, height, dib.dsBm.bmBits, pitch, bits / 8);
    // The pixels belong to the bitmap, so it is deleted only after the scan.
    DeleteObject(bitmap);
    if (!region) return -1;
    SetWindowRegionUnlocked(region);
    return 0;
}

int ApplyWindowRegionFile(const char *name)
{
    ApiLockScope lock;
    return ApplyWindowRegionFileUnlocked(name);
}

int HasWindowRegion()
{
    ApiLockScope lock;
    return WndSettings.WindowRegion != NULL;
}
