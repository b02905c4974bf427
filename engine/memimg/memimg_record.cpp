// The memory-image record: initialisation, release, views, raw fills and the two lookup
// structures (run table and premultiplied copy).
#include "memimg/memimg.h"
#include "memimg/blend_state.h"
#include "core/memory.h"
#include "image/color_format.h"
#include <string.h>

int MemImgPixelBytes(const MEMIMG *image)
{
    if (image->Paletted) return 1;
    switch (image->Kind) {
    case MEMIMG_KIND_16: return image->Alpha ? 4 : 2;
    case MEMIMG_KIND_32: return 4;
    case MEMIMG_KIND_MONO8: return 1;
    case MEMIMG_KIND_MONO16: return 2;
    }
    return 0;
}

// Pixel buffers whose lookup structures were built from a whole image, sorted by their first
// byte. Drawing through any record over such a buffer (the owner or a view into it) marks its
// entry stale; the owner rebuilds its tables when it is next used as a source. Entries hold
// addresses, not records, so a record that is copied elsewhere keeps its entry.
struct LookupOwner {
    const unsigned char *Begin, *End;
    int Stale;
    // The keyed copy's opaque spans written after the run table (BuildKeySpans): the run table
    // they follow, their byte offset in it (-1: none) and the stamp they start with.
    const unsigned char *Runs;
    int SpanOffset;
    unsigned int SpanStamp;
};
static LookupOwner *LookupOwners;
static int LookupOwnerCount, LookupOwnerCapacity;

// Index of the first entry whose buffer ends after p.
static int FindLookupOwner(const unsigned char *p)
{
    int lo = 0, hi = LookupOwnerCount;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (LookupOwners[mid].End <= p) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

static size_t MemImgBufferBytes(const MEMIMG *image)
{
    if (image->Height <= 0) return 0;
    return (size_t)(image->Height - 1) * (size_t)image->Pitch + (size_t)image->Width * MemImgPixelBytes(image);
}

// Drops every entry that overlaps [begin, end).
static void ForgetLookupOwners(const unsigned char *begin, const unsigned char *end)
{
    int i = FindLookupOwner(begin), j = i;
    while (j < LookupOwnerCount && LookupOwners[j].Begin < end) j++;
    if (j == i) return;
    memmove(LookupOwners + i, LookupOwners + j, (size_t)(LookupOwnerCount - j) * sizeof *LookupOwners);
    LookupOwnerCount -= j - i;
    if (LookupOwnerCount == 0) {
        TrackedFreeUnlocked(LookupOwners);
        LookupOwners = NULL;
        LookupOwnerCapacity = 0;
    }
}

// Records the image's buffer as one whose tables are current. Without room for the entry the
// image simply keeps no run path once it is drawn on.
static int RememberLookupOwner(const MEMIMG *image)
{
    const unsigned char *begin = image->Pixels, *end = begin + MemImgBufferBytes(image);
    if (end == begin) return -1;
    ForgetLookupOwners(begin, end);
    if (LookupOwnerCount == LookupOwnerCapacity) {
        int cap = LookupOwnerCapacity ? LookupOwnerCapacity * 2 : 64;
        LookupOwner *grown = (LookupOwner *)TrackedAllocUnlocked((size_t)cap * sizeof *grown, "", 0);
        if (!grown) return -1;
        if (LookupOwnerCount) memcpy(grown, LookupOwners, (size_t)LookupOwnerCount * sizeof *grown);
        if (LookupOwners) TrackedFreeUnlocked(LookupOwners);
        LookupOwners = grown;
        LookupOwnerCapacity = cap;
    }
    int i = FindLookupOwner(begin);
    memmove(LookupOwners + i + 1, LookupOwners + i, (size_t)(LookupOwnerCount - i) * sizeof *LookupOwners);
    LookupOwners[i].Begin = begin;
    LookupOwners[i].End = end;
    LookupOwners[i].Stale = 0;
    LookupOwners[i].Runs = NULL;
    LookupOwners[i].SpanOffset = -1;
    LookupOwners[i].SpanStamp = 0;
    LookupOwnerCount++;
    return 0;
}

int InitMemImg(MEMIMG *image, int width, int height, int pitch, unsigned int keyColor, int kind,
               int paletted, int alpha, int makeAux)
{
    if (image->Marker == MEMIMG_MARKER) return -1;
    if (kind < MEMIMG_KIND_16 || kind > MEMIMG_KIND_MONO16 || width < 0 || height < 0) return -1;
    if (paletted) alpha = 0;
    if (kind >= MEMIMG_KIND_MONO8) paletted = alpha = 0;
    image->Height = height;
    image->KeyColor = keyColor;
    image->Alpha = alpha ? 1 : 0;
    image->Width = width;
    image->Reserved = 0;
    image->Kind = kind;
    image->Paletted = paletted ? 1 : 0;
    image->PremulValid = 0;
    image->RunTableValid = 0;
    image->WorkingPalette = image->PaletteA;
    image->SavedPalette = image->PaletteB;

    int bytes = MemImgPixelBytes(image);
    long long wanted = pitch != -1 ? pitch : (long long)bytes * width;
    long long pow2 = 1;
    int shift = 0;
    while (pow2 < wanted) pow2 <<= 1, shift++;
    long long rowBytes = pitch != -1 ? pitch : ((long long)bytes * width + 15) & ~15LL;
    if (rowBytes < 0 || rowBytes > 0x7FFFFFFF) return -1;
    image->Pitch = (int)rowBytes;
    image->PitchShift = rowBytes == pow2 ? shift : -1;
    image->ColorFormat = StandardColorFormat(kind, image->Alpha, image->Paletted);

    if ((unsigned long long)rowBytes * (unsigned long long)height > (size_t)-1 / 2) return -1;
    size_t size = (size_t)rowBytes * (size_t)height;
    // Buffers obtained here are released again when a later one fails, so a failed call leaves
    // no pointer behind that the next call would take for the caller's buffer.
    unsigned char *pixels = NULL, *premul = NULL, *runs = NULL;
    if (image->Pixels) {
        image->ExternalBuffer = 1;
    } else {
        pixels = (unsigned char *)TrackedAllocUnlocked(size, "", 0);
        if (!pixels) return -1;
        image->ExternalBuffer = 0;
    }
    if (image->Alpha && !image->PremulCopy && makeAux) {
        premul = (unsigned char *)TrackedAllocUnlocked(size, "", 0);
        if (!premul) {
            if (pixels) TrackedFreeUnlocked(pixels);
            return -1;
        }
    }
    if (kind != MEMIMG_KIND_MONO8 && !image->RunTable && makeAux) {
        runs = (unsigned char *)TrackedAllocUnlocked(((size_t)width + 5) * (size_t)height, "", 0);
        if (!runs) {
            if (pixels) TrackedFreeUnlocked(pixels);
            if (premul) TrackedFreeUnlocked(premul);
            return -1;
        }
    }
    if (pixels) image->Pixels = pixels;
    if (premul) image->PremulCopy = premul;
    if (runs) image->RunTable = runs;
    image->Marker = MEMIMG_MARKER;
    return 0;
}

void FreeMemImg(MEMIMG *image)
{
    if (image->Marker != MEMIMG_MARKER) return;
    if (!image->ExternalBuffer && image->Pixels) TrackedFreeUnlocked(image->Pixels);
    if (image->PremulCopy) TrackedFreeUnlocked(image->PremulCopy);
    if (image->RunTable) {
        if (image->Pixels) ForgetLookupOwners(image->Pixels, image->Pixels + MemImgBufferBytes(image));
        TrackedFreeUnlocked(image->RunTable);
    }
    image->Pixels = image->PremulCopy = image->RunTable = NULL;
    image->Marker = 0;
}

void MakeViewMemImg(MEMIMG *view, const MEMIMG *source, int x, int y, int width, int height)
{
    // The view never reaches outside its source.
    if (x < 0) width += x, x = 0;
    if (y < 0) height += y, y = 0;
    if (x > source->Width) x = source->Width;
    if (y > source->Height) y = source->Height;
    if (width > source->Width - x) width = source->Width - x;
    if (height > source->Height - y) height = source->Height - y;
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    view->Marker = MEMIMG_MARKER;
    view->Width = width;
    view->Height = height;
    view->Pitch = source->Pitch;
    view->PitchShift = source->PitchShift;
    view->ColorFormat = source->ColorFormat;
    view->KeyColor = source->KeyColor;
    view->Reserved = 0;
    view->Kind = source->Kind;
    view->Paletted = source->Paletted;
    view->PaletteCount = source->PaletteCount;
    view->Alpha = source->Alpha;
    view->WorkingPalette = source->WorkingPalette;
    view->SavedPalette = source->SavedPalette;
    view->Pixels = source->Pixels + (ptrdiff_t)x * MemImgPixelBytes(source) + (ptrdiff_t)y * source->Pitch;
    view->PremulValid = 0;
    view->RunTableValid = 0;
    // The pixels belong to the source: a view passed to FreeMemImg must not free them.
    view->ExternalBuffer = 1;
    view->PremulCopy = NULL;
    view->RunTable = NULL;
}

int HasPixelsMemImg(const MEMIMG *image) { return image->Pixels != NULL; }

void InvalidateMemImgLookups(MEMIMG *image)
{
    image->RunTableValid = 0;
    image->PremulValid = 0;
    if (!LookupOwnerCount || !image->Pixels) return;
    // The drawn pixels may belong to another record (this one a view into it).
    const unsigned char *begin = image->Pixels, *end = begin + MemImgBufferBytes(image);
    for (int i = FindLookupOwner(begin); i < LookupOwnerCount && LookupOwners[i].Begin < end; i++)
        LookupOwners[i].Stale = 1;
}

// The entry of the image's own buffer after its tables are brought up to date, or -1.
static int PrepareSource(const MEMIMG *image)
{
    if (!LookupOwnerCount || !image->RunTable || !image->Pixels) return -1;
    int i = FindLookupOwner(image->Pixels);
    if (i >= LookupOwnerCount || LookupOwners[i].Begin != image->Pixels) return -1;
    if (!LookupOwners[i].Stale && image->RunTableValid) return i;
    // Only the lookup structures change; the pixels the caller sees stay as they are.
    RefreshMemImgLookups((MEMIMG *)image);
    i = FindLookupOwner(image->Pixels);
    return i < LookupOwnerCount && LookupOwners[i].Begin == image->Pixels ? i : -1;
}

void PrepareMemImgSource(const MEMIMG *image) { PrepareSource(image); }

const unsigned int *PrepareMemImgKeySource(const MEMIMG *image)
{
    int i = PrepareSource(image);
    if (i < 0 || !image->RunTableValid || LookupOwners[i].Stale || LookupOwners[i].SpanOffset < 0 ||
        LookupOwners[i].Runs != image->RunTable)
        return NULL;
    // The words after the run table are ours only while no other build wrote over them (a record
    // copied elsewhere shares the run table and can rebuild it for another buffer).
    const unsigned int *spans = (const unsigned int *)(image->RunTable + LookupOwners[i].SpanOffset);
    if (spans[0] != LookupOwners[i].SpanStamp || spans[1] != (unsigned int)image->Width ||
        spans[2] != (unsigned int)image->Height)
        return NULL;
    return spans + 3;
}

void FillRawMemImg(MEMIMG *image, const int *rect, unsigned int value)
{
    if (image->Marker != MEMIMG_MARKER || !image->Pixels) return;
    int r[4] = {0, 0, image->Width, image->Height};
    if (rect) {
        const int whole[4] = {0, 0, image->Width, image->Height};
        memcpy(r, rect, sizeof r);
        ClipSoftRect(r, whole);
    }
    int w = r[2] - r[0], h = r[3] - r[1];
    if (w <= 0 || h <= 0) return;
    int bytes = MemImgPixelBytes(image);
    InvalidateMemImgLookups(image);
    for (int y = r[1]; y < r[3]; y++) {
        unsigned char *row = image->Pixels + (ptrdiff_t)y * image->Pitch + (ptrdiff_t)r[0] * bytes;
        if (bytes == 1) {
            memset(row, (int)(value & 0xFF), (size_t)w);
        } else if (bytes == 2) {
            unsigned short *p = (unsigned short *)row;
            for (int x = 0; x < w; x++) p[x] = (unsigned short)value;
        } else if (bytes == 4) {
            unsigned int *p = (unsigned int *)row;
            for (int x = 0; x < w; x++) p[x] = value;
        }
    }
}

// Class of one pixel for the run table: 0 clear, 1 opaque, 2 semi-transparent.
static int PixelRunClass(const MEMIMG *image, const unsigned char *p)
{
    if (image->Paletted) return *p == image->KeyColor ? 0 : 1;
    if (image->Alpha) {
        int a = image->Kind == MEMIMG_KIND_16 ? p[2] : p[3];
        return a == 0 ? 0 : a == 255 ? 1 : 2;
    }
    if (image->Kind == MEMIMG_KIND_16)
        return *(const unsigned short *)p == (unsigned short)image->KeyColor ? 0 : 1;
    return *(const unsigned int *)p == image->KeyColor ? 0 : 1;
}

// Returns the bytes written.
static size_t BuildRunTable(MEMIMG *image)
{
    int bytes = MemImgPixelBytes(image);
    unsigned char *out = image->RunTable;
    for (int y = 0; y < image->Height; y++) {
        const unsigned char *row = image->Pixels + (ptrdiff_t)y * image->Pitch;
        int x = 0;
        while (x < image->Width) {
            int cls = PixelRunClass(image, row + (ptrdiff_t)x * bytes);
            int n = 1;
            while (n < 64 && x + n < image->Width &&
                   PixelRunClass(image, row + (ptrdiff_t)(x + n) * bytes) == cls)
                n++;
            *out++ = (unsigned char)((cls << 6) | (n - 1));
            x += n;
        }
        *out++ = MEMIMG_RUN_END;
    }
    return (size_t)(out - image->RunTable);
}

// The opaque spans of a keyed image (no alpha, no palette), read from its run table as the keyed
// copy's run path reads it: in each row the opaque runs that follow each other make one span,
// cut at the row's end. They are kept as 32-bit words after the run table, inside the (width + 1)
// x height bytes that the run table may fill at most: a stamp, the width, the height, then for
// each row the number of spans and each span's first byte and byte count. Returns their offset
// in the run table, or -1 when the image has none or they do not fit (the copy then walks the
// run bytes).
static int BuildKeySpans(MEMIMG *image, size_t runBytes, unsigned int stamp)
{
    if (image->Alpha || image->Paletted) return -1;
    size_t capacity = ((size_t)image->Width + 1) * (size_t)image->Height;
    size_t offset = (runBytes + 3) & ~(size_t)3;
    if (offset > 0x7FFFFFFF) return -1;
    int bytes = MemImgPixelBytes(image);
    // Counts first, then writes, the same walk both times.
    for (int pass = 0; pass < 2; pass++) {
        const unsigned char *rt = image->RunTable;
        unsigned int *out = (unsigned int *)(image->RunTable + offset);
        size_t words = 3;
        if (pass) out[0] = stamp, out[1] = (unsigned int)image->Width, out[2] = (unsigned int)image->Height;
        for (int y = 0; y < image->Height; y++) {
            size_t countAt = words++;
            unsigned int count = 0;
            int x = 0, start, end;
            while (NextOpaqueStretch(rt, x, image->Width, &start, &end)) {
                if (end <= start) continue;
                if (pass) {
                    out[words] = (unsigned int)start * bytes;
                    out[words + 1] = (unsigned int)(end - start) * bytes;
                }
                words += 2;
                count++;
            }
            if (pass) out[countAt] = count;
            if (!pass && offset + words * 4 > capacity) return -1;
        }
    }
    return (int)offset;
}

static void BuildPremulCopy(MEMIMG *image)
{
    for (int y = 0; y < image->Height; y++) {
        const unsigned int *s = (const unsigned int *)(image->Pixels + (ptrdiff_t)y * image->Pitch);
        unsigned int *d = (unsigned int *)(image->PremulCopy + (ptrdiff_t)y * image->Pitch);
        for (int x = 0; x < image->Width; x++) {
            unsigned int p = s[x];
            if (image->Kind == MEMIMG_KIND_16) {
                unsigned int a = (p >> 16) & 0xFF;
                unsigned int r = ((p >> 11) & 31) * a / 256, g = ((p >> 5) & 63) * a / 256, b = (p & 31) * a / 256;
                d[x] = (r << 11) | (g << 5) | b | (a << 16);
            } else {
                unsigned int a = p >> 24;
                unsigned int r = ((p >> 16) & 0xFF) * a / 256, g = ((p >> 8) & 0xFF) * a / 256, b = (p & 0xFF) * a / 256;
                d[x] = (r << 16) | (g << 8) | b | (a << 24);
            }
        }
    }
}

void RefreshMemImgLookups(MEMIMG *image)
{
    InvalidateMemImgLookups(image);
    if (image->Marker != MEMIMG_MARKER || !image->Pixels || !image->RunTable) return;
    if (image->Kind != MEMIMG_KIND_16 && image->Kind != MEMIMG_KIND_32) return;
    RememberLookupOwner(image);
    image->RunTableValid = 1;
    if (image->Alpha && image->PremulCopy) {
        BuildPremulCopy(image);
        image->PremulValid = 1;
    }
    size_t runBytes = BuildRunTable(image);
    // Spans kept for another buffer over this run table (a copy of this record pointed at other
    // pixels) describe the table as it was; a shorter table leaves their words in place.
    for (int k = 0; k < LookupOwnerCount; k++)
        if (LookupOwners[k].Runs == image->RunTable) LookupOwners[k].Runs = NULL, LookupOwners[k].SpanOffset = -1;
    int i = FindLookupOwner(image->Pixels);
    if (i < LookupOwnerCount && LookupOwners[i].Begin == image->Pixels) {
        static unsigned int stamp;
        LookupOwners[i].Runs = image->RunTable;
        LookupOwners[i].SpanStamp = ++stamp;
        LookupOwners[i].SpanOffset = BuildKeySpans(image, runBytes, LookupOwners[i].SpanStamp);
    }
}
