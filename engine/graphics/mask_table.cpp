// Masks with handles: making and freeing them, filling them from bytes, bitmaps, image files and
// the mask screen, and painting them into the mask screen.
#include "graphics/mask.h"

#include <string.h>

#include "core/memory.h"
#include "core/message_pump.h"
#include "graphics/dib_file.h"
#include "graphics/draw_state.h"
#include "graphics/engine_handle.h"

namespace {

typedef unsigned char u8;

void *MaskSlots[MASK_TABLE_SIZE];
unsigned short MaskSerials[MASK_TABLE_SIZE];
EngineHandleTable MaskTable = {HandleKindMask, MASK_TABLE_SIZE, MaskSlots, MaskSerials, 0, 0, 0};

// The block (x, y, width, height) cut to bounds; false when nothing is left. 64-bit sums keep
// huge sizes from wrapping.
bool ClipBlock(long long x, long long y, long long width, long long height, const RECT &bounds, RECT *out)
{
    long long l = x > bounds.left ? x : bounds.left;
    long long t = y > bounds.top ? y : bounds.top;
    long long r = x + width < bounds.right ? x + width : bounds.right;
    long long b = y + height < bounds.bottom ? y + height : bounds.bottom;
    if (r <= l || b <= t) return false;
    SetRect(out, (int)l, (int)t, (int)r, (int)b);
    return true;
}

RECT ClipRect()
{
    const int *c = DrawStateBlock.Soft.ClipRect;
    RECT r = {c[0], c[1], c[2], c[3]};
    return r;
}

// The clip rectangle cut to the mask screen: every write into the mask screen stays inside both.
RECT MaskScreenBounds()
{
    RECT r = ClipRect();
    if (r.right > MaskScreen.Width) r.right = MaskScreen.Width;
    if (r.bottom > MaskScreen.Height) r.bottom = MaskScreen.Height;
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    return r;
}

bool ScreenReady() { return MaskScreen.Buffer && MaskScreenExists(); }

u8 *ScreenByte(int x, int y) { return MaskScreen.Buffer + (size_t)y * MaskScreen.Pitch + x; }

// The byte copy of PutMaskBytes into any buffer, inside bounds.
void CopyBlock(int x, int y, u8 *destination, int pitch, int width, int height, const u8 *source, int mode,
               const RECT &bounds)
{
    if ((mode != MASK_MODE_COPY && mode != MASK_MODE_AND) || !destination || !source) return;
    RECT r;
    if (!ClipBlock(x, y, width, height, bounds, &r)) return;
    int count = r.right - r.left;
    for (int row = r.top; row < r.bottom; row++) {
        const u8 *s = source + (size_t)(row - y) * width + (r.left - x);
        u8 *d = destination + (ptrdiff_t)row * pitch + r.left;
        if (mode == MASK_MODE_COPY) {
            memcpy(d, s, count);
        } else {
            for (int i = 0; i < count; i++)
                if (s[i]) d[i] = s[i];
        }
    }
}

// Whether the section keeps the picture's top row last in memory (bottom-up). Its header as the
// system reports it back holds no sign, so the system is asked for the picture's row at the
// first pair of rows, counted from either end, that differ in memory: the memory row it matches
// is the top one. A picture whose rows read the same from either end reads the same either way.
bool SectionIsBottomUp(HBITMAP bitmap, const DIBSECTION &section)
{
    const BITMAP &b = section.dsBm;
    size_t stride = ((size_t)b.bmWidth * b.bmBitsPixel + 31) / 32 * 4;
    size_t used = ((size_t)b.bmWidth * b.bmBitsPixel + 7) / 8;
    const u8 *bits = (const u8 *)b.bmBits;
    int height = b.bmHeight;
    for (int i = 0; i < height / 2; i++) {
        const u8 *upper = bits + (size_t)i * stride, *lower = bits + (size_t)(height - 1 - i) * stride;
        if (memcmp(upper, lower, used) == 0) continue;
        // The section's own format, rows bottom-up: scan line height - 1 - i is the picture's row i.
        struct {
            BITMAPINFOHEADER Header;
            RGBQUAD Colors[256];
        } info;
        memset(&info, 0, sizeof(info));
        info.Header = section.dsBmih;
        info.Header.biHeight = height;
        info.Header.biSizeImage = 0;
        if (info.Header.biCompression == BI_BITFIELDS) memcpy(info.Colors, section.dsBitfields, sizeof(section.dsBitfields));
        u8 *row = (u8 *)TrackedAllocUnlocked(stride, __FILE__, __LINE__);
        if (!row) return false;
        HDC dc = CreateCompatibleDC(NULL);
        int got = dc ? GetDIBits(dc, bitmap, (UINT)(height - 1 - i), 1, row, (BITMAPINFO *)&info, DIB_RGB_COLORS) : 0;
        if (dc) DeleteDC(dc);
        size_t sameAsUpper = 0, sameAsLower = 0;
        for (size_t k = 0; got == 1 && k < used; k++) {
            sameAsUpper += row[k] == upper[k];
            sameAsLower += row[k] == lower[k];
        }
        TrackedFreeUnlocked(row);
        return sameAsLower > sameAsUpper;
    }
    return false;
}

// The bitmap's pixel rows; false unless it is a DIB section of 8, 16, 24 or 32 bits per pixel.
bool BitmapRows(HBITMAP bitmap, DIBSECTION *section, u8 **top, ptrdiff_t *step, int *bytes)
{
    memset(section, 0, sizeof(*section));
    if (!bitmap || GetObjectA(bitmap, sizeof(*section), section) != (int)sizeof(*section)) return false;
    const BITMAP &b = section->dsBm;
    if (!b.bmBits || b.bmWidth <= 0 || b.bmHeight <= 0) return false;
    if (b.bmBitsPixel != 8 && b.bmBitsPixel != 16 && b.bmBitsPixel != 24 && b.bmBitsPixel != 32) return false;
    *bytes = b.bmBitsPixel / 8;
    // Rows are taken in the picture's own order: a bottom-up section (made with a positive
    // height, CreateDIBSection's default) keeps its top row last in memory.
    ptrdiff_t stride = ((ptrdiff_t)b.bmWidth * b.bmBitsPixel + 31) / 32 * 4;
    if (SectionIsBottomUp(bitmap, *section)) {
        *top = (u8 *)b.bmBits + (ptrdiff_t)(b.bmHeight - 1) * stride;
        *step = -stride;
    } else {
        *top = (u8 *)b.bmBits;
        *step = stride;
    }
    return true;
}

void FreeMaskList(int *handles, int count)
{
    for (int i = 0; i < count; i++) {
        FreeMaskUnlocked(handles[i]);
        handles[i] = 0;
    }
}

}  // namespace

void ResetMaskTable()
{
    ResetEngineHandleTable(&MaskTable);
    MaskScreen.KeyColor = 0;
    MaskScreen.Reverse = 0;
}

MaskRecord *FindMaskRecord(int mask) { return (MaskRecord *)FindEngineHandleRecord(&MaskTable, mask); }

int NewMaskUnlocked(int width, int height)
{
    WaitUntilActive();
    // A mask without area is refused: the painters divide by its width and height.
    if (width < 1 || height < 1) return -1;
    long long pitch = ((long long)width + 3) / 4 * 4;
    if (pitch * height > 0x7FFFFFFFLL) return -1;
    if (MaskTable.UsedCount >= MASK_TABLE_SIZE) return -1;
    // The record and its bytes are one block.
    size_t head = (sizeof(MaskRecord) + 15) / 16 * 16;
    u8 *block = (u8 *)TrackedCallocUnlocked(head + (size_t)(pitch * height), "", 0);
    if (!block) return -1;
    MaskRecord *m = (MaskRecord *)block;
    m->Data = block + head;
    m->Pitch = (int)pitch;
    m->Width = width;
    m->Height = height;
    int handle = IssueEngineHandle(&MaskTable, m, NULL);
    if (handle == -1) TrackedFreeUnlocked(block);
    return handle;
}

int FreeMaskUnlocked(int mask)
{
    void *record = ReleaseEngineHandle(&MaskTable, mask);
    if (!record) return -1;
    TrackedFreeUnlocked(record);
    return 0;
}

int FreeAllMasksUnlocked()
{
    for (int slot = 0; slot < MASK_TABLE_SIZE; slot++) {
        int handle = EngineHandleAtSlot(&MaskTable, slot);
        if (handle != -1) FreeMaskUnlocked(handle);
    }
    return 0;
}

int QueryMaskSizeUnlocked(int *width, int *height, int mask)
{
    MaskRecord *m = FindMaskRecord(mask);
    if (!m || !width || !height) return -1;
    *width = m->Width;
    *height = m->Height;
    return 0;
}

int PutMaskDataUnlocked(int width, int height, const unsigned char *bytes, int mask)
{
    MaskRecord *m = FindMaskRecord(mask);
    if (!m || width != m->Width || height != m->Height) return -1;
    WaitUntilActive();
    // The data belong to the mask, not to the screen: only the mask's own edges bound them.
    RECT whole = {0, 0, m->Width, m->Height};
    CopyBlock(0, 0, m->Data, m->Pitch, width, height, bytes, MASK_MODE_COPY, whole);
    return 0;
}

int PutMaskBytesUnlocked(int x, int y, unsigned char *destination, int pitch, int width, int height,
                         const unsigned char *source, int mode)
{
    CopyBlock(x, y, destination, pitch, width, height, source, mode, ClipRect());
    return 0;
}

int PutMaskScreenBytesUnlocked(int x, int y, int width, int height, const unsigned char *source, int mode)
{
    if (!ScreenReady() || !source) return 0;
    WaitUntilActive();
    CopyBlock(x, y, MaskScreen.Buffer, MaskScreen.Pitch, width, height, source, mode, MaskScreenBounds());
    return 0;
}

int PutMaskFromBitmapUnlocked(HBITMAP bitmap, int x, int y, int mask)
{
    MaskRecord *m = FindMaskRecord(mask);
    if (!m) return -1;
    DIBSECTION section;
    u8 *top;
    ptrdiff_t step;
    int bytes;
    if (!BitmapRows(bitmap, &section, &top, &step, &bytes)) return -1;
    if (x < 0 || y < 0 || (long long)x + m->Width > section.dsBm.bmWidth ||
        (long long)y + m->Height > section.dsBm.bmHeight)
        return -1;
    for (int row = 0; row < m->Height; row++) {
        const u8 *s = top + (y + row) * step + (ptrdiff_t)x * bytes;
        u8 *d = m->Data + (size_t)row * m->Pitch;
        for (int column = 0; column < m->Width; column++) d[column] = s[(ptrdiff_t)column * bytes];
    }
    return 0;
}

int ReadMaskFileUnlocked(const char *file)
{
    WaitUntilActive();
    HBITMAP bitmap = CreateDIBGraphUnlocked(file, NULL, 0, 0, 0, NULL);
    if (!bitmap) return -1;
    BITMAP b;
    memset(&b, 0, sizeof(b));
    GetObjectA(bitmap, sizeof(b), &b);
    int mask = NewMaskUnlocked(b.bmWidth, b.bmHeight);
    if (mask != -1 && PutMaskFromBitmapUnlocked(bitmap, 0, 0, mask) != 0) {
        FreeMaskUnlocked(mask);
        mask = -1;
    }
    DeleteObject(bitmap);
    return mask;
}

int ReadDivMaskFileUnlocked(const char *file, int count, int columns, int rows, int cellWidth, int cellHeight,
                            int *handles)
{
    WaitUntilActive();
    if (!handles || count < 1 || columns < 1 || rows < 1 || cellWidth < 1 || cellHeight < 1) return -1;
    HBITMAP bitmap = CreateDIBGraphUnlocked(file, NULL, 0, 0, 0, NULL);
    if (!bitmap) return -1;
    memset(handles, 0, sizeof(int) * (size_t)count);
    BITMAP b;
    memset(&b, 0, sizeof(b));
    GetObjectA(bitmap, sizeof(b), &b);
    // The cells are taken from the columns x rows grid, so there can be no more of them.
    if ((long long)count > (long long)columns * rows || b.bmWidth < (long long)columns * cellWidth ||
        b.bmHeight < (long long)rows * cellHeight) {
        DeleteObject(bitmap);
        return -1;
    }
    for (int i = 0; i < count; i++) {
        int mask = NewMaskUnlocked(cellWidth, cellHeight);
        if (mask == -1 ||
            PutMaskFromBitmapUnlocked(bitmap, i % columns * cellWidth, i / columns * cellHeight, mask) != 0) {
            FreeMaskUnlocked(mask);
            FreeMaskList(handles, i);
            DeleteObject(bitmap);
            return -1;
        }
        handles[i] = mask;
    }
    DeleteObject(bitmap);
    return 0;
}

int PaintMaskAtUnlocked(int x, int y, int mask, int mode)
{
    MaskRecord *m = FindMaskRecord(mask);
    if (!m) return -1;
    if (!ScreenReady()) return 0;
    RECT r;
    if (!ClipBlock(x, y, m->Width, m->Height, MaskScreenBounds(), &r)) return 0;
    if (mode != MASK_MODE_AND && mode != MASK_MODE_OR && mode != MASK_MODE_COPY) return 0;
    int count = r.right - r.left;
    for (int row = r.top; row < r.bottom; row++) {
        const u8 *s = m->Data + (size_t)(row - y) * m->Pitch + (r.left - x);
        u8 *d = ScreenByte(r.left, row);
        if (mode == MASK_MODE_COPY) memcpy(d, s, count);
        else if (mode == MASK_MODE_OR) for (int i = 0; i < count; i++) d[i] |= s[i];
        else for (int i = 0; i < count; i++) d[i] &= s[i];
    }
    return 0;
}

int PaintMaskOnScreenUnlocked(int x1, int y1, int x2, int y2, int mask)
{
    MaskRecord *m = FindMaskRecord(mask);
    if (!m) return -1;
    if (!ScreenReady() || x1 == x2 || y1 == y2) return 0;
    WaitUntilActive();
    RECT r;
    if (x2 < x1 || y2 < y1 || !ClipBlock(x1, y1, (long long)x2 - x1, (long long)y2 - y1, MaskScreenBounds(), &r))
        return 0;
    // The tile's column of the rectangle's left edge, then stepping with wrap-around.
    int startColumn = (int)(((long long)r.left - x1) % m->Width);
    for (int row = r.top; row < r.bottom; row++) {
        const u8 *s = m->Data + (size_t)(((long long)row - y1) % m->Height) * m->Pitch;
        u8 *d = ScreenByte(r.left, row);
        int column = startColumn;
        for (int i = 0; i < r.right - r.left; i++) {
            d[i] = s[column];
            if (++column == m->Width) column = 0;
        }
    }
    return 0;
}

int MakeMaskAndPaintUnlocked(int x1, int y1, int x2, int y2, int width, int height, const unsigned char *bytes)
{
    WaitUntilActive();
    int mask = NewMaskUnlocked(width, height);
    if (mask == -1) return -1;
    PutMaskDataUnlocked(width, height, bytes, mask);
    PaintMaskOnScreenUnlocked(x1, y1, x2, y2, mask);
    FreeMaskUnlocked(mask);
    return 0;
}

int ReadMaskFromScreenUnlocked(int x1, int y1, int x2, int y2, int mask)
{
    MaskRecord *m = FindMaskRecord(mask);
    if (!m) return -1;
    if (!ScreenReady()) return 0;
    RECT screen = {0, 0, MaskScreen.Width, MaskScreen.Height}, r;
    if (!ClipBlock(x1, y1, (long long)x2 - x1, (long long)y2 - y1, screen, &r)) return -1;
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width != m->Width || height != m->Height) return -1;
    for (int row = 0; row < height; row++) memcpy(m->Data + (size_t)row * m->Pitch, ScreenByte(r.left, r.top + row), width);
    return 0;
}
