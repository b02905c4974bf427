// Texture formats per kind of graph, the cutting of graphs into power-of-two tiles, the tile
// records with their prebuilt corners, and the pixel uploads into tile textures.
#include "d3d/d3d_services.h"

#include <string.h>

#include "core/log.h"
#include "core/memory.h"
#include "core/engine_steps.h"
#include "core/startup.h"
#include "ddraw/display_state.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "graphics/shapes.h"
#include "image/color_format.h"

// Slots of the tile records, NULL where free. A handle names a slot and the serial of the record
// in it; Surface3DUsedEnd is one past the highest slot in use.
Surface3DRecord *Surface3DTable[SURFACE3D_TABLE_SIZE];

namespace {

ImageColorFormat *KindColorFormat(int kind) { return (ImageColorFormat *)D3DState.TextureFormats[kind].ColorFormat; }
// A nonzero ColorBitDepth marks a kind as filled, which needs the table zeroed before the
// enumeration.
int KindFilled(int kind) { return KindColorFormat(kind)->ColorBitDepth != 0; }

void StoreKind(int kind, const DDPIXELFORMAT *pf, const ImageColorFormat *cf)
{
    D3DState.TextureFormats[kind].PixelFormat = *pf;
    memcpy(D3DState.TextureFormats[kind].ColorFormat, cf, sizeof(ImageColorFormat));
}

// Runs once per format the device offers; D3DENUMRET_OK keeps the enumeration going. Formats sort
// into kinds by alpha mask and depth: 0 and 1 opaque with 16 and 32 bits, 2 for 4-bit alpha, 3 and
// 5 for 8-bit alpha, 4 for 1-bit alpha. The rest are passed over.
HRESULT CALLBACK PickTextureFormatCallback(DDPIXELFORMAT *pf, void *)
{
    if (pf->dwFlags & (DDPF_LUMINANCE | DDPF_BUMPLUMINANCE | DDPF_BUMPDUDV | DDPF_FOURCC | DDPF_ALPHA))
        return D3DENUMRET_OK;
    if (!(pf->dwFlags & DDPF_RGB)) return D3DENUMRET_OK;
    ImageColorFormat cf;
    memset(&cf, 0, sizeof(cf));
    FillColorFormatFromPixelFormat(pf, &cf);
    if (pf->dwFlags & DDPF_ALPHAPIXELS) {
        cf.AlphaMask = pf->dwRGBAlphaBitMask;
        MakeColorFormat(&cf, (int)pf->dwRGBBitCount, pf->dwRBitMask, pf->dwGBitMask, pf->dwBBitMask,
                        pf->dwRGBAlphaBitMask);
    }
    int bits = (int)pf->dwRGBBitCount;
    DWORD alpha = (pf->dwFlags & DDPF_ALPHAPIXELS) ? pf->dwRGBAlphaBitMask : 0;
    if (!alpha && (bits == 16 || bits == 32)) {
        int kind = bits == 16 ? 0 : 1;
        // The first opaque format of a depth fills its kind; a later one replaces it only when it
        // matches the screen's format, so a match wins wherever it stands in the enumeration. The
        // alpha kinds below take the last match.
        if (!KindFilled(kind) || IsSameColorFormat(&cf, GetScreenColorFormatUnlocked())) StoreKind(kind, pf, &cf);
    } else if (alpha == 0xF000 && bits == 16) {
        StoreKind(2, pf, &cf);
    } else if (alpha == 0xFF000000 && bits == 32) {
        StoreKind(3, pf, &cf);
        StoreKind(5, pf, &cf);
    } else if (alpha == 0x8000 && bits == 16) {
        StoreKind(4, pf, &cf);
    }
    return D3DENUMRET_OK;
}

void CopyKind(int to, int from)
{
    if (!KindFilled(to)) D3DState.TextureFormats[to] = D3DState.TextureFormats[from];
}

// Turns a handle into its record, or NULL. The serial must match too: once a slot has been dropped
// and taken again, the old handle still carries the earlier serial and is refused instead of
// reaching the new tile.
Surface3DRecord *Lookup(int handle)
{
    if (handle < 0 || EngineHandleKind(handle) != HandleKindSurface3D) return NULL;
    Surface3DRecord *r = Surface3DTable[EngineHandleSlot(handle)];
    if (!r || r->Serial != EngineHandleSerial(handle)) return NULL;
    return r;
}

// Corner flag: the corner lies on the top-left side of the diagonal from the graph's bottom-left
// to its top-right corner.
uint8_t CornerFlag(int x, int y, int w, int h) { return w > 0 && y <= h - x * h / w ? 1 : 0; }

// Prepares the corners in the order top left, top right, bottom left, bottom right. X and Y are
// places in the graph, U and V fractions of the texture: a tile 64 wide at U 64 in a texture 256
// wide gets 0.25 and 0.5. It must run again whenever a tile's place or texture changes.
void BuildCorners(Surface3DRecord *r, int texWidth, int texHeight, int graphWidth, int graphHeight)
{
    float x0 = r->X, y0 = r->Y, x1 = (float)(r->X + r->Width), y1 = (float)(r->Y + r->Height);
    float u0 = (float)r->U / texWidth, v0 = (float)r->V / texHeight;
    float u1 = (float)(r->U + r->Width) / texWidth, v1 = (float)(r->V + r->Height) / texHeight;
    const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1}, us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; i++) {
        TexturedVertex &c = r->Corners[i];
        c.X = xs[i];
        c.Y = ys[i];
        c.Z = 0.0f;
        c.Rhw = 1.0f;
        c.Diffuse = 0xFFFFFFFF;
        c.U = us[i];
        c.V = vs[i];
        // On a 100 x 50 graph the corners (0, 50) and (100, 0) lie on the diagonal and get 1,
        // while (100, 50) gets 0.
        r->CornerFlags[i] = CornerFlag((int)xs[i], (int)ys[i], graphWidth, graphHeight);
    }
}

// Takes a table index for a new record: the used end while below the table size, else the first
// free index.
int TakeIndex()
{
    if (D3DState.Surface3DUsedEnd < SURFACE3D_TABLE_SIZE) return D3DState.Surface3DUsedEnd;
    for (int i = 0; i < SURFACE3D_TABLE_SIZE; i++)
        if (!Surface3DTable[i]) return i;
    return -1;
}

// Stamps the record, stores it and returns its handle. From here the table owns the record and
// DropRecord frees it. The used end grows only when the index was the used end itself, not when a
// gap below it is filled.
int IssueRecord(int index, Surface3DRecord *r)
{
    r->Serial = D3DState.Surface3DSerial;
    D3DState.Surface3DSerial = D3DState.Surface3DSerial >= HANDLE_SERIAL_MAX ? 0 : D3DState.Surface3DSerial + 1;
    Surface3DTable[index] = r;
    D3DState.Surface3DCount++;
    if (index == D3DState.Surface3DUsedEnd) D3DState.Surface3DUsedEnd++;
    return MakeEngineHandle(index, r->Serial, HandleKindSurface3D);
}

// Takes a record out of the table and frees it; the index must hold one. The image surface goes
// only with its last reference, since cells and cut-outs may share it.
void DropRecord(int index)
{
    Surface3DRecord *r = Surface3DTable[index];
    if (DropImageSurfaceRef(r->ImageSurface) <= 0) {
        DropKeyClearedTexture(r->ImageSurface);
        FreeImageSurface(r->ImageSurface);
    }
    Surface3DTable[index] = NULL;
    D3DState.Surface3DCount--;
    if (index == D3DState.Surface3DUsedEnd - 1) {
        // Trims the whole empty tail. With slots 0, 1 and 4 in use, dropping slot 4 brings the
        // used end from 5 down to 2.
        while (D3DState.Surface3DUsedEnd > 0 && !Surface3DTable[D3DState.Surface3DUsedEnd - 1])
            D3DState.Surface3DUsedEnd--;
    }
    // Tells the holder registered through SetSurface3DLostNotify that the tile is gone, which must
    // happen before the record is freed.
    if (r->LostFlag) *r->LostFlag = 1;
    TrackedFreeUnlocked(r);
}

int GraphSize(int owner, int *w, int *h)
{
    GraphRecord *g = FindGraphRecordUnlocked(owner);
    if (!g) return -1;
    *w = g->Width;
    *h = g->Height;
    return 0;
}

struct TileBox {
    int TexW, TexH, X, Y;
};

// Whether every texel of the w x h texels at pixels has all its alpha bits set.
int AllTexelsOpaque(const uint8_t *pixels, int pitch, int w, int h, const ImageColorFormat *format)
{
    unsigned int mask = format->AlphaMask;
    int bytes = format->PixelByte;
    if (bytes != 2 && bytes != 4) return 0;
    for (int y = 0; y < h; y++, pixels += pitch) {
        // Each row's texels are ANDed together, so one texel short of full alpha clears a bit.
        // With mask 0xF000, texels 0xF123 and 0x8FFF leave 0x8000, which is not the mask, and the
        // answer is 0 without reading later rows.
        unsigned int all = mask;
        if (bytes == 2)
            for (int x = 0; x < w; x++) all &= ((const uint16_t *)pixels)[x];
        else
            for (int x = 0; x < w; x++) all &= ((const uint32_t *)pixels)[x];
        if ((all & mask) != mask) return 0;
    }
    return 1;
}

// Repeats the edge texels of the w x h texels at (u, v) into the column and row round them, where
// the texture has them. base: texel (0, 0).
void FillTileFrame(uint8_t *base, int pitch, int bytes, int u, int v, int w, int h, int texW, int texH)
{
    for (int y = v; y < v + h; y++) {
        uint8_t *row = base + (size_t)y * pitch;
        if (u > 0) memcpy(row + (size_t)(u - 1) * bytes, row + (size_t)u * bytes, (size_t)bytes);
        if (u + w < texW) memcpy(row + (size_t)(u + w) * bytes, row + (size_t)(u + w - 1) * bytes, (size_t)bytes);
    }
    // The side columns are already filled, so copying the rows with them included also fills the
    // frame's corners. A 16 x 16 tile at (1, 1) in a 64 x 64 texture gives left 0 and right 18:
    // row 1 goes to row 0 and row 16 to row 17.
    int left = u > 0 ? u - 1 : u, right = u + w < texW ? u + w + 1 : u + w;
    size_t span = (size_t)(right - left) * bytes;
    if (v > 0) memcpy(base + (size_t)(v - 1) * pitch + (size_t)left * bytes, base + (size_t)v * pitch + (size_t)left * bytes, span);
    if (v + h < texH)
        memcpy(base + (size_t)(v + h) * pitch + (size_t)left * bytes, base + (size_t)(v + h - 1) * pitch + (size_t)left * bytes,
               span);
}

// Where a cell's tile goes in the framed layout: its texture (an index among the new ones) and
// place.
struct CellPlace {
    Surface3DRecord *Tile;
    int Sheet, U, V;
};

// Doubles from until it reaches n: 70 from 1 gives 128. The result is a power of two only if from
// is one; 0 counts as 1.
unsigned int PowerOfTwoAtLeast(unsigned int n, unsigned int from)
{
    unsigned int p = from > 0 ? from : 1;
    while (p < n) p *= 2;
    return p;
}

// Copies each tile of the sheet into its place in the new texture, with its frame.
int CopyTilesInto(int surface, const CellPlace *places, int count, int sheet)
{
    // The target is locked once for all tiles of the sheet, each source only over its own tile. A
    // failure inside the loop still unlocks the target, then partly filled, and SpaceOutCellTiles
    // frees it.
    ImageSurfaceRecord *to = FindImageSurface(surface);
    const ImageColorFormat *format = to ? QueryTextureKindColorFormatUnlocked(to->FormatIndex) : NULL;
    int bytes = format ? format->PixelByte : 0;
    if (bytes <= 0 || to->MemImgFlag) return -1;
    RECT whole = {0, 0, to->Width, to->Height};
    int pitch = 0;
    void *pixels = NULL;
    if (LockImageSurface(surface, &pitch, &pixels, 0, &whole, NULL) != 0) return -1;
    int result = 0;
    for (int k = 0; k < count && result == 0; k++) {
        const CellPlace &c = places[k];
        if (c.Sheet != sheet) continue;
        const Surface3DRecord *t = c.Tile;
        ImageSurfaceRecord *from = FindImageSurface(t->ImageSurface);
        RECT place = {t->U, t->V, t->U + t->Width, t->V + t->Height};
        int fromPitch = 0;
        void *fromPixels = NULL;
        // Rows are copied byte for byte without conversion, so both textures must be of the same
        // format kind.
        if (!from || from->FormatIndex != to->FormatIndex ||
            LockImageSurface(t->ImageSurface, &fromPitch, &fromPixels, 0, &place, NULL) != 0) {
            result = -1;
            break;
        }
        for (int y = 0; y < t->Height; y++)
            memcpy((uint8_t *)pixels + (size_t)(c.V + y) * pitch + (size_t)c.U * bytes,
                   (const uint8_t *)fromPixels + (size_t)y * fromPitch, (size_t)t->Width * bytes);
        UnlockImageSurface(t->ImageSurface, &place);
        FillTileFrame((uint8_t *)pixels, pitch, bytes, c.U, c.V, t->Width, t->Height, to->Width, to->Height);
    }
    UnlockImageSurface(surface, &whole);
    return result;
}

}  // namespace

// Builds the table of kinds for a device: clear, enumerate, then fill the gaps. The result is -1
// if the enumeration fails or finds no 16-bit opaque format.
int FillTextureFormatTable(IDirect3DDevice7 *device)
{
    memset(D3DState.TextureFormats, 0, sizeof(D3DState.TextureFormats));
    if (FAILED(device->EnumTextureFormats(PickTextureFormatCallback, NULL)) || !KindFilled(0)) return -1;
    // The order matters, as a copy may feed a later one: kind 5 takes from 3 after 3 may have
    // taken from 2, and 7 from 1 after 1 may have taken from 0. Kinds 6 to 8, for drawing targets,
    // are filled only here.
    CopyKind(1, 0);
    CopyKind(3, 2);
    CopyKind(4, 2);
    CopyKind(5, 3);
    CopyKind(6, 0);
    CopyKind(7, 1);
    CopyKind(8, 3);
    return 0;
}

// Maps creation flags to a kind. Any depth but 16 counts as deep, 0 included, and AlphaChFlag goes
// before AlphaTestFlag. An alpha channel with 32 bits gives 2 + 1 = 3, a 16-bit drawing target
// without alpha 6, and one with either alpha flag 8 at any depth.
int SelectTexturePixelFormatUnlocked(const GraphCreateFlags *f)
{
    if (!f) return 0;
    int deep = f->ColorBitDepth != 16;
    if (f->DrawValid) return (f->AlphaChFlag || f->AlphaTestFlag) ? 8 : 6 + deep;
    if (f->AlphaChFlag) return 2 + deep;
    if (f->AlphaTestFlag) return 4 + deep;
    return deep;
}

const TextureFormatEntry *QueryTextureFormatRecordUnlocked(int kind)
{
    if (kind < 0 || kind >= TEXTURE_FORMAT_KINDS) return NULL;
    return &D3DState.TextureFormats[kind];
}
const DDPIXELFORMAT *QueryTextureFormatEntryUnlocked(int kind)
{
    const TextureFormatEntry *e = QueryTextureFormatRecordUnlocked(kind);
    return e ? &e->PixelFormat : NULL;
}
// Describes a texture with the size and pixel format of an existing surface, for CreateSurface.
// FormatIndex has to be a valid kind, because the entry found is copied at once.
DDSURFACEDESC2 TextureDescLike(const ImageSurfaceRecord *is, DWORD caps, DWORD caps2)
{
    DDSURFACEDESC2 desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = is->Width;
    desc.dwHeight = is->Height;
    desc.ddpfPixelFormat = *QueryTextureFormatEntryUnlocked(is->FormatIndex);
    desc.ddsCaps.dwCaps = caps;
    desc.ddsCaps.dwCaps2 = caps2;
    return desc;
}
const ImageColorFormat *QueryTextureKindColorFormatUnlocked(int kind)
{
    const TextureFormatEntry *e = QueryTextureFormatRecordUnlocked(kind);
    return e ? (const ImageColorFormat *)e->ColorFormat : NULL;
}
const DDPIXELFORMAT *QueryTexturePixelFormatOfFlagsUnlocked(const GraphCreateFlags *flags)
{
    return flags ? QueryTextureFormatEntryUnlocked(SelectTexturePixelFormatUnlocked(flags)) : NULL;
}
const ImageColorFormat *QueryTextureColorFormatOfFlagsUnlocked(const GraphCreateFlags *flags)
{
    return flags ? QueryTextureKindColorFormatUnlocked(SelectTexturePixelFormatUnlocked(flags)) : NULL;
}

static GraphCreateFlags FlagsOf(int alphaChannel, int alphaTest, int bits32, int drawTarget)
{
    GraphCreateFlags f;
    memset(&f, 0, sizeof(f));
    f.AlphaChFlag = (uint8_t)(alphaChannel != 0);
    f.AlphaTestFlag = (uint8_t)(alphaTest != 0);
    f.ColorBitDepth = bits32 ? 32 : 16;
    f.DrawValid = (uint8_t)(drawTarget != 0);
    return f;
}
const DDPIXELFORMAT *QueryTexturePixelFormatUnlocked(int alphaChannel, int alphaTest, int bits32, int drawTarget)
{
    GraphCreateFlags f = FlagsOf(alphaChannel, alphaTest, bits32, drawTarget);
    return QueryTexturePixelFormatOfFlagsUnlocked(&f);
}
const ImageColorFormat *QueryTextureColorFormatUnlocked(int alphaChannel, int alphaTest, int bits32, int drawTarget)
{
    GraphCreateFlags f = FlagsOf(alphaChannel, alphaTest, bits32, drawTarget);
    return QueryTextureColorFormatOfFlagsUnlocked(&f);
}
int CopyTextureColorFormat(ImageColorFormat *out, const GraphCreateFlags *flags)
{
    if (!out || !flags) return -1;
    *out = *QueryTextureColorFormatOfFlagsUnlocked(flags);
    return 0;
}
const DDPIXELFORMAT *QueryZBufferPixelFormatUnlocked() { return &D3DState.ZBufferPixelFormat; }

// Cuts a length into texture edges, writes them to out and returns how many. They add up to at
// least the length, and out needs room for GRAPH_TILE_MAX of them. A length of 0 or less counts as
// 1. A nonzero large allows the device's largest texture where the screen's width would otherwise
// set the limit.
int SplitTextureSizes(int length, int *out, int large)
{
    unsigned int minSize = D3DState.MinTextureSize;
    unsigned int m = minSize > 32 ? minSize : 32;
    unsigned int L = length > 0 ? (unsigned int)length : 1;
    // Short lengths start from 32, or the device's minimum if greater, and halve while the half
    // still holds them. With a minimum of 1, a length of 10 goes from 32 to 16 and stops, since 8
    // is too small.
    if (L <= m) {
        while (m / 2 >= L && m > minSize) m /= 2;
        out[0] = (int)m;
        return 1;
    }
    int limitOff = D3DState.ScreenWidthLimitOff;
    unsigned int unit;
    if (D3DState.FixedTextureSize) {
        unit = D3DState.FixedTextureSize;
    } else if (limitOff || large) {
        unit = D3DState.MaxTextureSize;
    } else {
        // The screen width rounded up to a power of two, kept within the device's largest
        // texture so that every tile stays a texture the device can hold.
        unit = 8;
        while (unit < (unsigned int)D3DState.ScreenWidth) unit *= 2;
        if (D3DState.MaxTextureSize && unit > D3DState.MaxTextureSize) unit = D3DState.MaxTextureSize;
    }
    if (unit < m) unit = m;
    unsigned int c = unit;
    while (c > L && c > m) c /= 2;
    // One texture is enough when the next size up is allowed. With a unit of 1024, a length of 300
    // brings c to 256, below the length, so the edge is 512; for 256 it stays 256. Without large
    // or the limit off, this needs a length below the screen width and no fixed size.
    if (2 * c <= unit && ((limitOff || large) || (!D3DState.FixedTextureSize && L < (unsigned int)D3DState.ScreenWidth))) {
        out[0] = (int)(c < L ? 2 * c : c);
        return 1;
    }
    int n = 0;
    long rest = (long)L;
    for (;;) {
        // The list is bounded: a length that needs more edges than a graph holds tiles is
        // reported as one edge too many, with nothing written past the list.
        if (n == GRAPH_TILE_MAX) return GRAPH_TILE_MAX + 1;
        out[n++] = (int)c;
        rest -= (long)c;
        if (rest <= 0) break;
        // A rest over three quarters of the edge just taken is met by doubling that edge. On a
        // screen 640 wide, 1000 takes 512 and leaves 488, more than 384, so it ends as a single
        // edge of 1024.
        if (rest > (long)(3 * c / 4) && c < unit) {
            out[n - 1] = (int)(2 * c);
            break;
        }
        while (c > (unsigned long)rest && c > m) c /= 2;
    }
    // Two equal edges at the end join into one if the unit allows. On a screen 640 wide, 692 gives
    // 512, 128, 32 and 32, because m stops the halving at 32, and this turns them into 512, 128
    // and 64.
    if (n >= 2 && out[n - 1] == out[n - 2] && (unsigned int)(2 * out[n - 1]) <= unit) {
        out[n - 2] *= 2;
        n--;
    }
    return n;
}

Surface3DRecord *GetSurface3DRecord(int handle) { return Lookup(handle); }

// Tells whether every tile is known to have full alpha throughout. The mark from the upload holds
// only while the texture's WriteCount equals the one noted with it; a write counted since then
// makes it stale. A graph without tiles gives 0.
int GraphTilesOpaque(const GraphRecord *graph)
{
    for (int i = 0; i < graph->SurfaceDataCount; i++) {
        Surface3DRecord *t = Lookup(graph->SurfaceData[i]);
        ImageSurfaceRecord *is = t && t->Opaque ? FindImageSurface(t->ImageSurface) : NULL;
        if (!is || is->WriteCount != t->OpaqueWriteCount) return 0;
    }
    return graph->SurfaceDataCount > 0;
}

// The record keeps the pointer and writes 1 through it when the tile is dropped, so the int must
// outlive the tile or be withdrawn by a call with NULL. Each tile has room for one flag: a new one
// replaces the old.
int SetSurface3DLostNotify(int handle, int *flag)
{
    Surface3DRecord *r = Lookup(handle);
    if (!r) return -1;
    r->LostFlag = flag;
    if (flag) *flag = 0;
    return 0;
}

int LockSurface3D(int handle, int *pitch, void **pixels)
{
    Surface3DRecord *r = Lookup(handle);
    if (!r) return -1;
    return LockImageSurface(r->ImageSurface, pitch, pixels, 0, NULL, NULL);
}

int UnlockSurface3D(int handle)
{
    Surface3DRecord *r = Lookup(handle);
    if (!r) return -1;
    return UnlockImageSurface(r->ImageSurface, NULL);
}

int OnSurface3DDrawTarget(GraphRecord *) { return 0; }

// Makes one tile: a record, plus a new texture or a share in that of the tile shareWith. x and y
// place it in the graph, srcX and srcY in the source picture, u and v in the texture, or within
// the other tile when sharing. The record enters the table last, so a failure before that leaves
// the table unchanged.
int AddSurface3DData(int texWidth, int texHeight, int x, int y, int width, int height, int srcX, int srcY, int owner,
                     int shareWith, int u, int v, const GraphCreateFlags *flags)
{
    if (!D3DState.Object) return WriteLog("３Ｄグラフィックエンジンが初期化されていません\n");
    if (D3DState.Surface3DCount >= SURFACE3D_TABLE_SIZE) return WriteLog("３Ｄグラフィックの数が許容量を越えました。\n");
    int index = TakeIndex();
    if (index < 0) return WriteLog("３Ｄグラフィックの数が許容量を越えました。\n");
    Surface3DRecord *r = (Surface3DRecord *)TrackedCallocUnlocked(sizeof(Surface3DRecord), "", 0);
    if (!r) return WriteLog("メモリの確保に失敗しました in AddSurface3DData \n");
    Surface3DRecord *shared = shareWith >= 0 ? Lookup(shareWith) : NULL;
    if (shared) {
        r->ImageSurface = shared->ImageSurface;
        AddImageSurfaceRef(r->ImageSurface);
    } else {
        r->ImageSurface = AddImageSurface(1, texWidth, texHeight, DrawStateBlock.KeyColor, flags);
        if (r->ImageSurface < 0) {
            TrackedFreeUnlocked(r);
            return -1;
        }
        ImageSurfaceRecord *made = FindImageSurface(r->ImageSurface);
        // Notes how far the picture fills the texture, which TextureEdgesReached needs to find the
        // unused part.
        if (made) made->PictureWidth = (uint16_t)(u + width), made->PictureHeight = (uint16_t)(v + height);
    }
    r->X = (int16_t)x;
    r->Y = (int16_t)y;
    r->Width = (int16_t)width;
    r->Height = (int16_t)height;
    // Sharing adds the other tile's offsets: a cut-out at u 10 of a tile whose U is 64 starts at
    // texel 74. Source places add up the same way, so a cut-out of a cut-out still points into the
    // first picture.
    r->U = (uint16_t)(u + (shared ? shared->U : 0));
    r->V = (uint16_t)(v + (shared ? shared->V : 0));
    r->SrcX = (int16_t)(srcX + (shared ? shared->SrcX : 0));
    r->SrcY = (int16_t)(srcY + (shared ? shared->SrcY : 0));
    r->Owner = owner;
    ImageSurfaceRecord *is = FindImageSurface(r->ImageSurface);
    int gw = width, gh = height;
    GraphSize(owner, &gw, &gh);
    BuildCorners(r, is ? is->Width : texWidth, is ? is->Height : texHeight, gw, gh);
    return IssueRecord(index, r);
}

// Puts all cells of a set in one texture, one tile per graph; either all graphs get theirs or none
// does. Cell k stands at column k % columns and row k / columns: with 4 columns of 32 x 32, cell 5
// is at (32, 32). The graphs must already have their handles.
int AddSurface3DDataSet(int texWidth, int texHeight, int count, int columns, int rows, int cellWidth, int cellHeight,
                        GraphRecord **graphs, const GraphCreateFlags *flags)
{
    (void)rows;
    if (!D3DState.Object) return WriteLog("３Ｄグラフィックエンジンが初期化されていません\n");
    if (count <= 0 || columns <= 0) return -1;
    int image = AddImageSurface(count, texWidth, texHeight, DrawStateBlock.KeyColor, flags);
    if (image < 0) return -1;
    ImageSurfaceRecord *made = FindImageSurface(image);
    if (made) {
        // Ten cells in 4 columns fill 4 across and (10 + 3) / 4 = 3 rows; three cells in 4 columns
        // fill only 3 across.
        int used = count < columns ? count : columns;
        made->PictureWidth = (uint16_t)(cellWidth * used);
        made->PictureHeight = (uint16_t)(cellHeight * ((count + columns - 1) / columns));
    }
    for (int k = 0; k < count; k++) {
        int index = D3DState.Surface3DCount < SURFACE3D_TABLE_SIZE ? TakeIndex() : -1;
        Surface3DRecord *r = index >= 0 ? (Surface3DRecord *)TrackedCallocUnlocked(sizeof(Surface3DRecord), "", 0) : NULL;
        if (!r) {
            WriteLog(index < 0 ? "３Ｄグラフィックの数が許容量を越えました。\n"
                               : "メモリの確保に失敗しました in AddSurface3DData \n");
            for (int j = 0; j < k; j++) {
                Surface3DRecord *made = Lookup(graphs[j]->SurfaceData[0]);
                // Each removal drops one of the count references, so the surface outlives them
                // and goes once below.
                if (made) RemoveSurface3DData(graphs[j]->SurfaceData[0]);
                graphs[j]->SurfaceData[0] = -1;
                graphs[j]->SurfaceDataCount = 0;
            }
            FreeImageSurface(image);
            return -1;
        }
        r->Width = (int16_t)cellWidth;
        r->Height = (int16_t)cellHeight;
        r->U = (uint16_t)(cellWidth * (k % columns));
        r->V = (uint16_t)(cellHeight * (k / columns));
        r->Owner = graphs[k]->Handle;
        r->ImageSurface = image;
        BuildCorners(r, texWidth, texHeight, cellWidth, cellHeight);
        graphs[k]->SurfaceData[0] = IssueRecord(index, r);
        graphs[k]->SurfaceDataCount = 1;
    }
    return 0;
}

int RemoveSurface3DData(int handle)
{
    if (!Lookup(handle)) return -1;
    DropRecord(EngineHandleSlot(handle));
    return 0;
}

// Does not ask for the Direct3D object, as RemoveAllSurface3DData does. Each DropRecord also sets
// the lost flag of a tile that has one.
void ForgetAllSurface3DData()
{
    for (int i = D3DState.Surface3DUsedEnd - 1; i >= 0; i--)
        if (Surface3DTable[i]) DropRecord(i);
    DropAllKeyClearedTextures();
    D3DState.Surface3DUsedEnd = 0;
    D3DState.Surface3DCount = 0;
}

int RemoveAllSurface3DData()
{
    if (!D3DState.Object) return -1;
    ForgetAllSurface3DData();
    return 0;
}

int ResetSurface3DTable()
{
    if (!D3DState.Object) return -1;
    return RemoveAllSurface3DData();
}

// Cuts the graph into a grid of textures and adds a tile for each box. If adding one fails, the
// tiles made so far stay listed in the graph, so the caller has to run ReleaseGraphTiles, as
// CreateGraphTextures does.
int DivideGraphIntoTiles(GraphRecord *graph)
{
    if (!D3DState.Object) return -1;
    int W = graph->Width, H = graph->Height;
    int large = graph->Flags.DrawValid || graph->Texture32BitSetting;
    int xs[GRAPH_TILE_MAX], ys[GRAPH_TILE_MAX];
    int nx = SplitTextureSizes(W, xs, large), ny = SplitTextureSizes(H, ys, large);
    // A length that needs too many edges comes back as GRAPH_TILE_MAX + 1 and so fails this test
    // whatever the other direction gives.
    if (nx * ny > GRAPH_TILE_MAX) return WriteLogFormat("エラー：画像の分割数が最大数の %d を超えました", GRAPH_TILE_MAX);
    TileBox tiles[GRAPH_TILE_MAX];
    int n = 0;
    for (int j = 0, y = 0; j < ny; y += ys[j], j++)
        for (int i = 0, x = 0; i < nx; x += xs[i], i++) tiles[n++] = {xs[i], ys[j], x, y};
    // For a device that takes only square textures, each oblong box is split along its longer
    // side: 512 x 128 becomes four of 128 x 128, the first in the old list place and three
    // appended. base keeps the appended ones, already square, out of the loop.
    if (D3DState.ChosenDeviceDesc.dpcTriCaps.dwTextureCaps & D3DPTEXTURECAPS_SQUAREONLY) {
        int base = n;
        for (int t = 0; t < base; t++) {
            TileBox b = tiles[t];
            if (b.TexW == b.TexH) continue;
            int edge = b.TexW < b.TexH ? b.TexW : b.TexH;
            int parts = (b.TexW > b.TexH ? b.TexW : b.TexH) / edge;
            // The graph holds 64 tiles: a split that would need more is refused.
            if (n + parts - 1 > GRAPH_TILE_MAX)
                return WriteLogFormat("エラー：画像の分割数が最大数の %d を超えました", GRAPH_TILE_MAX);
            tiles[t] = {edge, edge, b.X, b.Y};
            for (int p = 1; p < parts; p++)
                tiles[n++] = b.TexH > b.TexW ? TileBox{edge, edge, b.X, b.Y + p * edge} : TileBox{edge, edge, b.X + p * edge, b.Y};
        }
    }
    graph->SurfaceDataCount = 0;
    for (int t = 0; t < n; t++) {
        const TileBox &b = tiles[t];
        // The used part ends with the graph. After a square split a box can lie wholly outside it:
        // a graph 300 wide with boxes of 128 at 0, 128, 256 and 384 uses 44 texels of the third,
        // and the last, with 300 - 384 = -84, is skipped.
        int w = W - b.X < b.TexW ? W - b.X : b.TexW, h = H - b.Y < b.TexH ? H - b.Y : b.TexH;
        if (w <= 0 || h <= 0) continue;
        int handle = AddSurface3DData(b.TexW, b.TexH, b.X, b.Y, w, h, b.X, b.Y, graph->Handle, -1, 0, 0, &graph->Flags);
        if (handle < 0) return -1;
        graph->SurfaceData[graph->SurfaceDataCount++] = handle;
    }
    return 0;
}

// Tries one shared texture for the whole sheet of cells and otherwise gives each graph tiles of
// its own. In the shared case the first graph's flags decide the format for all.
int CreateGraphTextures(GraphRecord **graphs, int count, int columns, int rows, int cellWidth, int cellHeight)
{
    if (count <= 0) return 0;
    int ex[GRAPH_TILE_MAX], ey[GRAPH_TILE_MAX];
    int large = graphs[0]->Flags.DrawValid;
    // A set that cannot get its tiles fails as a whole, with nothing of it left: its graphs could
    // never be drawn.
    if (SplitTextureSizes(columns * cellWidth, ex, large) == 1 && SplitTextureSizes(rows * cellHeight, ey, large) == 1)
        return AddSurface3DDataSet(ex[0], ey[0], count, columns, rows, cellWidth, cellHeight, graphs, &graphs[0]->Flags) < 0
                   ? -1
                   : 0;
    for (int k = 0; k < count; k++) {
        if (DivideGraphIntoTiles(graphs[k]) == 0) continue;
        // Graph k is released as well, since it may hold some of its tiles already.
        for (int j = 0; j <= k; j++) ReleaseGraphTiles(graphs[j]);
        return -1;
    }
    return 0;
}

// Gives the cut-out tiles that share the parent's textures, so no pixels are copied and a write
// through one graph shows in the other. Their references keep the textures alive after the parent
// is released.
int CreateCutOutGraphTiles(GraphRecord *graph, int x, int y, int width, int height, GraphRecord *parent)
{
    graph->SurfaceDataCount = 0;
    // With a single parent tile the rectangle is used as given, without clipping, so it must lie
    // inside the parent.
    if (parent->SurfaceDataCount == 1) {
        Surface3DRecord *p = Lookup(parent->SurfaceData[0]);
        if (!p) return -1;
        int h = AddSurface3DData(0, 0, 0, 0, width, height, x, y, graph->Handle, parent->SurfaceData[0], x, y, &graph->Flags);
        if (h < 0) return -1;
        graph->SurfaceData[graph->SurfaceDataCount++] = h;
        return 0;
    }
    int failed = 0;
    for (int i = 0; i < parent->SurfaceDataCount; i++) {
        Surface3DRecord *p = Lookup(parent->SurfaceData[i]);
        if (!p) {
            failed = 1;
            break;
        }
        // The rectangle is cut against each parent tile. With tiles at 0 and 512, a cut at x 500
        // of width 100 takes 12 texels from offset 500 of the first, then 88 from offset 0 of the
        // second, placed at x 12 in the new graph.
        int left = p->X > x ? p->X : x, top = p->Y > y ? p->Y : y;
        int right = p->X + p->Width < x + width ? p->X + p->Width : x + width;
        int bottom = p->Y + p->Height < y + height ? p->Y + p->Height : y + height;
        if (right <= left || bottom <= top) continue;
        int h = AddSurface3DData(0, 0, left - x, top - y, right - left, bottom - top, left - p->X, top - p->Y, graph->Handle,
                                 parent->SurfaceData[i], left - p->X, top - p->Y, &graph->Flags);
        if (h < 0) {
            failed = 1;
            break;
        }
        graph->SurfaceData[graph->SurfaceDataCount++] = h;
    }
    if (failed) {
        ReleaseGraphTiles(graph);
        return -1;
    }
    return 0;
}

// Moves the graphs' tiles into new textures with their edge texels repeated once round each, so
// that filtering at a border meets the tile's own colour and not a neighbour's. Graph and tile
// handles stay the same. All copies are made before the first tile is switched, so on -1 the tiles
// still use their old textures.
int SpaceOutCellTiles(const int *handles, int count)
{
    if (!D3DState.Object || !handles || count <= 0) return -1;
    int n = 0;
    for (int i = 0; i < count; i++) {
        GraphRecord *g = FindGraphRecordUnlocked(handles[i]);
        if (!g || !g->Flags.TextureFlag || g->SurfaceDataCount <= 0) return -1;
        n += g->SurfaceDataCount;
    }
    CellPlace *places = (CellPlace *)TrackedCallocUnlocked(sizeof(CellPlace) * (size_t)n, __FILE__, __LINE__);
    if (!places) return -1;
    // The tiles with their frames, row after row in textures as wide as the least power of two
    // that holds the widest and whose square holds them all; a texture that is full (the
    // device's largest) is followed by another.
    unsigned int largest = D3DState.MaxTextureSize ? D3DState.MaxTextureSize : 2048;
    unsigned int smallest = D3DState.MinTextureSize ? D3DState.MinTextureSize : 1;
    unsigned int widest = 0, tallest = 0;
    long long area = 0;
    n = 0;
    for (int i = 0; i < count; i++) {
        GraphRecord *g = FindGraphRecordUnlocked(handles[i]);
        for (int j = 0; j < g->SurfaceDataCount; j++) {
            Surface3DRecord *t = Lookup(g->SurfaceData[j]);
            if (!t) {
                TrackedFreeUnlocked(places);
                return -1;
            }
            places[n++].Tile = t;
            unsigned int w = (unsigned int)t->Width + 2, h = (unsigned int)t->Height + 2;
            if (w > widest) widest = w;
            if (h > tallest) tallest = h;
            area += (long long)w * h;
        }
    }
    // The sizes include the frame, so a tile as wide or tall as the device's largest texture
    // cannot be framed.
    if (widest > largest || tallest > largest) {
        TrackedFreeUnlocked(places);
        return -1;
    }
    // Ten 30 x 30 tiles take 32 x 32 each with their frames, 10240 texels in all. The width
    // doubles from 32 past 64, whose square is 4096, to 128, whose square is 16384, and four fit
    // in a row.
    unsigned int width = PowerOfTwoAtLeast(widest, smallest);
    while ((long long)width * width < area && width < largest) width *= 2;
    int sheets = 1;
    unsigned int x = 0, y = 0, shelf = 0;
    for (int k = 0; k < n; k++) {
        unsigned int w = (unsigned int)places[k].Tile->Width + 2, h = (unsigned int)places[k].Tile->Height + 2;
        // A tile too wide for the rest of the row starts a new row below the tallest of this one;
        // if that would pass the largest height, a new sheet begins. In the example of ten tiles
        // the fifth lands at U 1, V 33.
        if (x + w > width) x = 0, y += shelf, shelf = 0;
        if (y + h > largest) x = 0, y = 0, shelf = 0, sheets++;
        places[k].Sheet = sheets - 1;
        places[k].U = (int)x + 1;
        places[k].V = (int)y + 1;
        x += w;
        if (h > shelf) shelf = h;
    }
    int *made = (int *)TrackedCallocUnlocked(sizeof(int) * (size_t)sheets, __FILE__, __LINE__);
    if (!made) {
        TrackedFreeUnlocked(places);
        return -1;
    }
    int square = (D3DState.ChosenDeviceDesc.dpcTriCaps.dwTextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
    int failed = 0;
    // Drawing still in the batch was built for the old textures and places, so it goes out before
    // they change.
    FlushD3DBatchUnlocked();
    for (int s = 0; s < sheets && !failed; s++) {
        unsigned int bottom = 0;
        int users = 0, first = -1;
        // Finds the sheet's height, with the last frame row, and its tile count, which becomes the
        // new texture's reference count. A sheet is only begun for a tile, so first is always
        // found.
        for (int k = 0; k < n; k++)
            if (places[k].Sheet == s) {
                unsigned int end = (unsigned int)(places[k].V + places[k].Tile->Height + 1);
                if (end > bottom) bottom = end;
                if (first < 0) first = k;
                users++;
            }
        unsigned int height = PowerOfTwoAtLeast(bottom, smallest), w = width;
        if (square) w = height = w > height ? w : height;
        const Surface3DRecord *t = places[first].Tile;
        const ImageSurfaceRecord *old = FindImageSurface(t->ImageSurface);
        GraphRecord *owner = FindGraphRecordUnlocked(t->Owner);
        // Flags and key colour come from the sheet's first tile. The others must be of the same
        // format kind, or CopyTilesInto fails and the whole call with it.
        made[s] = old && owner ? AddImageSurface(users, (int)w, (int)height, old->KeyColor, &owner->Flags) : -1;
        if (made[s] < 0 || CopyTilesInto(made[s], places, n, s) < 0) failed = 1;
        ImageSurfaceRecord *to = made[s] >= 0 ? FindImageSurface(made[s]) : NULL;
        // The alpha is copied unchanged, so the note of whether it was made from the key colour
        // goes along; RekeyTextureAlpha depends on it.
        if (to) to->KeyAlpha = old->KeyAlpha;
    }
    if (failed) {
        for (int s = 0; s < sheets; s++)
            if (made[s] >= 0 && FindImageSurface(made[s])) FreeImageSurface(made[s]);
        TrackedFreeUnlocked(made);
        TrackedFreeUnlocked(places);
        return -1;
    }
    for (int k = 0; k < n; k++) {
        Surface3DRecord *t = places[k].Tile;
        ImageSurfaceRecord *to = FindImageSurface(made[places[k].Sheet]);
        // Each tile gives up its old reference and takes over one of those the new texture was
        // created with, so none is added here. The old texture may still serve tiles that are not
        // being moved.
        if (DropImageSurfaceRef(t->ImageSurface) <= 0) {
            DropKeyClearedTexture(t->ImageSurface);
            FreeImageSurface(t->ImageSurface);
        }
        t->ImageSurface = made[places[k].Sheet];
        t->U = (uint16_t)places[k].U;
        t->V = (uint16_t)places[k].V;
        t->Framed = 1;
        t->OpaqueWriteCount = to->WriteCount;
        int gw = t->Width, gh = t->Height;
        GraphSize(t->Owner, &gw, &gh);
        BuildCorners(t, to->Width, to->Height, gw, gh);
    }
    for (int s = 0; s < sheets; s++) ApplyImageSurfaceColorKey(made[s]);
    TrackedFreeUnlocked(made);
    TrackedFreeUnlocked(places);
    return 0;
}

// Renews a framed tile's frame after its pixels have changed. It takes a lock itself and does
// nothing while the surface is locked, so callers unlock first.
void RefillTileFrame(const Surface3DRecord *t)
{
    if (!t || !t->Framed) return;
    ImageSurfaceRecord *is = FindImageSurface(t->ImageSurface);
    const ImageColorFormat *format = is ? QueryTextureKindColorFormatUnlocked(is->FormatIndex) : NULL;
    if (!format || format->PixelByte <= 0 || is->MemImgFlag || is->LockCount) return;
    RECT whole = {0, 0, is->Width, is->Height};
    int pitch = 0;
    void *pixels = NULL;
    if (LockImageSurface(t->ImageSurface, &pitch, &pixels, 0, &whole, NULL) != 0) return;
    FillTileFrame((uint8_t *)pixels, pitch, format->PixelByte, t->U, t->V, t->Width, t->Height, is->Width, is->Height);
    UnlockImageSurface(t->ImageSurface, &whole);
}

int ReleaseGraphTiles(GraphRecord *graph)
{
    if (!D3DState.Object) return -1;
    for (int i = 0; i < graph->SurfaceDataCount; i++) RemoveSurface3DData(graph->SurfaceData[i]);
    graph->SurfaceDataCount = 0;
    return 0;
}

int RestoreGraphTextures(GraphRecord *graph)
{
    // Results are joined with OR, so one failure shows while the other tiles are still tried; a
    // missing tile ends the loop at once with -1.
    int result = 0;
    for (int i = 0; i < graph->SurfaceDataCount; i++) {
        Surface3DRecord *r = Lookup(graph->SurfaceData[i]);
        if (!r) return -1;
        result |= RestoreImageSurface(r->ImageSurface);
    }
    return result;
}

int RestoreAllTextures()
{
    NoteEngineStep("RestoreAllTextures");
    for (int i = 0; i < D3DState.Surface3DUsedEnd; i++)
        if (Surface3DTable[i]) RestoreImageSurface(Surface3DTable[i]->ImageSurface);
    return 0;
}

int FillGraphTextures(GraphRecord *graph, int r, int g, int b, int a)
{
    if (D3DState.DrawSuppressed) return 0;
    FlushD3DBatchUnlocked();
    for (int i = 0; i < graph->SurfaceDataCount; i++) {
        Surface3DRecord *t = Lookup(graph->SurfaceData[i]);
        if (t) FillImageSurface(t->ImageSurface, r, g, b, a);
    }
    return 0;
}

// Returns 0, -2 if a tile was already locked, or -1 after releasing the tiles locked before the
// failure. UnlockGraphTextures has to follow 0 and -2 alike. A graph without tiles gives 0 and
// leaves pitch and pixels untouched.
int LockGraphTextures(GraphRecord *graph, int *pitch, void **pixels, const ImageColorFormat **format)
{
    FlushD3DBatchUnlocked();
    // Every tile is locked, also when one of them already was (-2): the caller's matching unlock
    // then releases each tile once. The pointer and pitch are the first tile's. Each tile is
    // locked over its own place in its texture, so cells sharing one texture never hand out
    // each other's pixels.
    int nested = 0;
    for (int i = 0; i < graph->SurfaceDataCount; i++) {
        Surface3DRecord *t = Lookup(graph->SurfaceData[i]);
        RECT place = {0, 0, 0, 0};
        if (t) place = {t->U, t->V, t->U + t->Width, t->V + t->Height};
        int result = t ? LockImageSurface(t->ImageSurface, i == 0 ? pitch : NULL, i == 0 ? pixels : NULL, 0, &place,
                                          i == 0 ? format : NULL)
                       : -1;
        if (result == -1) {
            for (int j = 0; j < i; j++) {
                Surface3DRecord *u = Lookup(graph->SurfaceData[j]);
                if (u) UnlockImageSurface(u->ImageSurface, NULL);
            }
            return -1;
        }
        nested |= result == -2;
    }
    return nested ? -2 : 0;
}

int UnlockGraphTextures(GraphRecord *graph)
{
    for (int i = 0; i < graph->SurfaceDataCount; i++) {
        Surface3DRecord *t = Lookup(graph->SurfaceData[i]);
        if (!t) continue;
        UnlockImageSurface(t->ImageSurface, NULL);
        // The program may have written any pixel of the tile.
        ImageSurfaceRecord *is = FindImageSurface(t->ImageSurface);
        // Extending the edges and refilling the frame each take a lock of their own, so they
        // follow the unlock; while another lock remains both are passed over.
        if (is && !is->LockCount) ExtendTextureEdgesInPlace(t->ImageSurface, {t->U, t->V, t->U + t->Width, t->V + t->Height});
        RefillTileFrame(t);
    }
    return 0;
}

// A texture whose alpha was made from the key colour gets it made again from the new key: the
// colour bits are kept through the upload, so texels of the old key become opaque and those of
// the new one transparent, as a fresh upload would have them.
int RekeyTextureAlpha(int handle, ImageSurfaceRecord *is)
{
    if (!is->KeyAlpha) return 0;
    FlushD3DBatchUnlocked();
    int pitch = 0;
    void *pixels = NULL;
    const ImageColorFormat *format = NULL;
    if (LockImageSurface(handle, &pitch, &pixels, 0, NULL, &format) < 0 || !format) return -1;
    // The texels are read as colour alone, so that the key decides the alpha they get.
    ImageColorFormat colourOnly = *format;
    colourOnly.AlphaMask = 0;
    colourOnly.AlphaWidth = 0;
    colourOnly.AlphaShift = 0;
    RECT whole = {0, 0, is->Width, is->Height};
    // Source and target are the same texels with the same pitch and size, so each is rewritten in
    // its own place. The 1 before the key is the alpha option, which makes the alpha here.
    TransferPixels(pixels, pitch, format, pixels, pitch, &colourOnly, NULL, 0, NULL, 0, 0, &whole, 0, 1, is->KeyColor,
                   0, 0, 0, 0);
    UnlockImageSurface(handle, NULL);
    return 0;
}

// Packs the key as red, green, blue from the low 8 bits of each: 255, 0, 255 gives 0xFF00FF.
// KeyColor is stored first because RekeyTextureAlpha reads it from the record. A failing tile
// turns the result to -1 but does not stop the rest.
int SetGraphTexturesKeyColor(GraphRecord *graph, int r, int g, int b)
{
    unsigned int key = (unsigned int)(((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF));
    int result = 0;
    for (int i = 0; i < graph->SurfaceDataCount; i++) {
        Surface3DRecord *t = Lookup(graph->SurfaceData[i]);
        ImageSurfaceRecord *is = t ? FindImageSurface(t->ImageSurface) : NULL;
        if (!is) continue;
        is->KeyColor = key;
        ApplyImageSurfaceColorKey(t->ImageSurface);
        if (RekeyTextureAlpha(t->ImageSurface, is) < 0) result = -1;
    }
    return result;
}

// Only the first tile's surface is used, and the result is 0 also for a graph without tiles.
int MakeGraphZBuffer(GraphRecord *graph, int z)
{
    Surface3DRecord *t = graph->SurfaceDataCount > 0 ? Lookup(graph->SurfaceData[0]) : NULL;
    if (t) MakeZBuffer(t->ImageSurface, z);
    return 0;
}

// Sources of an upload: two GDI bitmaps (mode 1) or two GraphImages.
namespace {
// The one form both kinds of source are brought to. It only points at the caller's pixels and
// formats, so bitmaps and images must stay in place until the transfer is done.
struct UploadSource {
    const ImageColorFormat *Format;
    const void *Pixels;
    int Pitch;
    const void *AlphaPixels;
    int AlphaPitch;
    const ImageColorFormat *AlphaFormat;
    // Set only when no separate alpha picture was found. With a source that has no alpha bits, it
    // means that the key colour decides the alpha.
    int AlphaOption;
    int Width, Height;            // the colour source's size
    int AlphaWidth, AlphaHeight;  // the alpha source's size
};

int ResolveSource(const ImageColorFormat *format, HBITMAP source, HBITMAP alphaSource, int sourceMode,
                  const GraphImage *img, const GraphImage *alpha, const ImageColorFormat *textureFormat,
                  UploadSource *out)
{
    memset(out, 0, sizeof(*out));
    if (sourceMode == 1) {
        // A bitmap's pixels are read in the format the caller names: without one, nothing is.
        BITMAP bm, am;
        // GetObject fills bmBits only for DIB sections; a device-dependent bitmap offers no pixels
        // to read and is refused.
        if (!format || !source || !GetObject(source, sizeof(bm), &bm) || !bm.bmBits) return -1;
        out->Format = format;
        out->Pixels = bm.bmBits;
        // Rows are taken as padded to 4 bytes: 150 bytes give a pitch of 152.
        out->Pitch = (bm.bmWidthBytes + 3) & ~3;
        out->Width = bm.bmWidth;
        out->Height = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
        if (alphaSource && GetObject(alphaSource, sizeof(am), &am) && am.bmBits) {
            out->AlphaPixels = am.bmBits;
            out->AlphaPitch = (am.bmWidthBytes + 3) & ~3;
            out->AlphaFormat = format;
            out->AlphaWidth = am.bmWidth;
            out->AlphaHeight = am.bmHeight < 0 ? -am.bmHeight : am.bmHeight;
        }
        out->AlphaOption = format->AlphaMask != 0 && !out->AlphaPixels;
        return 0;
    }
    if (!img || !img->Pixels) return -1;
    out->Format = &img->ColorFormat;
    out->Pixels = img->Pixels;
    out->Pitch = img->Pitch;
    out->Width = img->Width;
    out->Height = img->Height;
    if (alpha && alpha->Pixels) {
        out->AlphaPixels = alpha->Pixels;
        out->AlphaPitch = alpha->Pitch;
        out->AlphaFormat = &alpha->ColorFormat;
        out->AlphaWidth = alpha->Width;
        out->AlphaHeight = alpha->Height;
    }
    // Alpha is made only when the texture can hold it and neither the image nor a separate picture
    // supplies any.
    out->AlphaOption = textureFormat->AlphaMask != 0 && !out->AlphaPixels && img->ColorFormat.AlphaMask == 0;
    return 0;
}
}  // namespace

// Tells whether a write ends exactly at the picture's right or bottom edge with unused texture
// beyond it. For a picture 300 wide in a texture of 512, a write ending at 300 reaches the right
// edge and one ending at 299 does not. A side where the picture fills its texture does not count.
int TextureEdgesReached(const ImageSurfaceRecord *is, const RECT &written)
{
    int w = is->PictureWidth, h = is->PictureHeight;
    if (w <= 0 || h <= 0 || written.left >= written.right || written.top >= written.bottom) return 0;
    return (written.right == w && w < is->Width) || (written.bottom == h && h < is->Height);
}

// Repeats the picture's last column and row one texel outward, so filtering at the edge does not
// take in unused texels. base must be texel (0, 0) of the locked surface, not the corner of the
// written rectangle.
void ExtendTextureEdges(uint8_t *base, int pitch, const ImageSurfaceRecord *is, const RECT &written)
{
    if (!TextureEdgesReached(is, written)) return;
    const ImageColorFormat *format = QueryTextureKindColorFormatUnlocked(is->FormatIndex);
    int bytes = format ? format->PixelByte : 0;
    if (bytes <= 0) return;
    int w = is->PictureWidth, h = is->PictureHeight;
    int right = written.right == w && w < is->Width;
    if (right)
        for (int y = written.top; y < written.bottom; y++) {
            uint8_t *row = base + (size_t)y * pitch;
            memcpy(row + (size_t)w * bytes, row + (size_t)(w - 1) * bytes, (size_t)bytes);
        }
    if (written.bottom == h && h < is->Height) {
        // The row includes the texel just added on the right, which fills the corner. For a 300 x
        // 200 picture written whole with room on both sides, row 199 goes to row 200 over texels 0
        // to 300.
        int end = right ? w + 1 : written.right;
        memcpy(base + (size_t)h * pitch + (size_t)written.left * bytes,
               base + (size_t)(h - 1) * pitch + (size_t)written.left * bytes, (size_t)(end - written.left) * bytes);
    }
}

void ExtendTextureEdgesInPlace(int imageSurface, const RECT &written)
{
    ImageSurfaceRecord *is = FindImageSurface(imageSurface);
    if (!is || is->MemImgFlag || !TextureEdgesReached(is, written)) return;
    RECT whole = {0, 0, is->Width, is->Height};
    int pitch = 0;
    void *pixels = NULL;
    // Only -1 is a failure here; a nested lock gives -2 and its pixels still serve.
    if (LockImageSurface(imageSurface, &pitch, &pixels, 0, &whole, NULL) == -1) return;
    ExtendTextureEdges((uint8_t *)pixels, pitch, is, written);
    UnlockImageSurface(imageSurface, NULL);
}

// Uploads a rectangle of the source to (u, v), counted from the texture's corner and not the
// tile's. The cut is made against the texture, so the caller keeps the rectangle within the tile.
// When the texture cannot be locked, a temporary system-memory copy takes the pixels and the
// device loads it. Nothing left to copy counts as success.
int TransferViaTempTexture(const ImageColorFormat *format, HBITMAP source, HBITMAP alphaSource, const RECT *srcRect,
                           int u, int v, int tile, int sourceMode, const GraphImage *image, const GraphImage *alphaImage,
                           int option)
{
    if (!D3DState.Object) return -1;
    Surface3DRecord *t = Lookup(tile);
    ImageSurfaceRecord *is = t ? FindImageSurface(t->ImageSurface) : NULL;
    if (!is) return -1;
    FlushD3DBatchUnlocked();
    const ImageColorFormat *texFormat = QueryTextureKindColorFormatUnlocked(is->FormatIndex);
    UploadSource src;
    if (!texFormat || ResolveSource(format, source, alphaSource, sourceMode, image, alphaImage, texFormat, &src) < 0)
        return -1;
    // Only what both the source and the texture hold is copied; worked out in 64 bits, so that a
    // rectangle anywhere in the int range is cut, never wrapped.
    long long l = srcRect->left, t0 = srcRect->top, r = srcRect->right, b = srcRect->bottom, du = u, dv = v;
    // What is cut from one side moves the other: left -10 with u 5 becomes left 0 and u 15, and
    // left 0 with u -4 becomes left 4 and u 0.
    if (l < 0) du -= l, l = 0;
    if (t0 < 0) dv -= t0, t0 = 0;
    if (du < 0) l -= du, du = 0;
    if (dv < 0) t0 -= dv, dv = 0;
    if (r > src.Width) r = src.Width;
    if (b > src.Height) b = src.Height;
    if (r - l > is->Width - du) r = l + is->Width - du;
    if (b - t0 > is->Height - dv) b = t0 + is->Height - dv;
    if (r <= l || b <= t0) return 0;
    RECT clipped = {(LONG)l, (LONG)t0, (LONG)r, (LONG)b};
    u = (int)du;
    v = (int)dv;
    srcRect = &clipped;
    int w = srcRect->right - srcRect->left, h = srcRect->bottom - srcRect->top;
    // An alpha source that does not cover the rectangle is not read.
    if (src.AlphaPixels && (src.AlphaWidth < clipped.right || src.AlphaHeight < clipped.bottom)) {
        src.AlphaPixels = NULL;
        src.AlphaFormat = NULL;
    }
    RECT dest = {u, v, u + w, v + h};
    // Reaching the picture's far edge, the upload reads back what it wrote to repeat it.
    int extend = TextureEdgesReached(is, dest);
    int pitch = 0;
    void *pixels = NULL;
    IDirectDrawSurface7 *temp = NULL;
    int destX = 0, destY = 0;
    if (LockImageSurface(t->ImageSurface, &pitch, &pixels, extend ? 0 : 1, &dest, NULL) < 0) {
        // Without its texture (a rebuild after a reset failed) the tile has nothing to load into.
        if (!is->Surface) return -1;
        // The texture cannot be locked: fill a system-memory copy and load it through the device.
        DDSURFACEDESC2 desc = TextureDescLike(is, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 0);
        IDirectDraw7 *dd = ImageSurfaceDirectDraw();
        // A failed temporary texture only fails this upload.
        if (!dd || FAILED(dd->CreateSurface(&desc, &temp, NULL))) return WriteLog("テンポラリテクスチャサーフェスの作成に失敗しました\n");
        DDSURFACEDESC2 locked;
        memset(&locked, 0, sizeof(locked));
        locked.dwSize = sizeof(locked);
        if (FAILED(temp->Lock(NULL, &locked, DDLOCK_WAIT, NULL))) {
            temp->Release();
            return WriteLog("テンポラリテクスチャサーフェスの作成に失敗しました\n");
        }
        pitch = (int)locked.lPitch;
        pixels = locked.lpSurface;
        destX = u;
        destY = v;
    }
    TransferPixels(pixels, pitch, texFormat, src.Pixels, src.Pitch, src.Format, src.AlphaPixels, src.AlphaPitch,
                   src.AlphaFormat, destX, destY, srcRect, 0, src.AlphaOption, is->KeyColor,
                   DrawStateBlock.UploadOption, 0, 0, option);
    // An upload of the whole tile tells whether any of its texels lacks full alpha.
    int wholeTile = u == t->U && v == t->V && w == t->Width && h == t->Height;
    int opaque = wholeTile && texFormat->AlphaWidth != 0 &&
                 AllTexelsOpaque((const uint8_t *)pixels + (size_t)destY * pitch + (size_t)destX * texFormat->PixelByte,
                                 pitch, w, h, texFormat);
    // Whether the texture's alpha now stands for the key colour (no alpha of the source's own).
    is->KeyAlpha = src.AlphaOption && texFormat->AlphaWidth != 0 && src.Format->AlphaWidth == 0 &&
                   !(src.AlphaPixels && src.AlphaFormat);
    // The texel (0, 0) of what is locked: the texture's own pixels are handed out at the
    // rectangle's place, the temporary copy's whole.
    uint8_t *base = (uint8_t *)pixels;
    // For a rectangle at (64, 32), a pitch of 512 and 2 bytes per texel, this goes back 32 * 512 +
    // 64 * 2 = 16512 bytes.
    if (!temp) base -= (size_t)dest.top * pitch + (size_t)dest.left * texFormat->PixelByte;
    if (extend) ExtendTextureEdges(base, pitch, is, dest);
    if (!temp) {
        UnlockImageSurface(t->ImageSurface, &dest);
    } else {
        temp->Unlock(NULL);
        is->Surface->Restore();
        IDirect3DDevice7 *dev = GetD3DDeviceUnlocked();
        POINT at = {u, v};
        // The repeated column and row travel with the rectangle.
        RECT loaded = dest;
        if (extend && dest.right == is->PictureWidth && dest.right < is->Width) loaded.right++;
        if (extend && dest.bottom == is->PictureHeight && dest.bottom < is->Height) loaded.bottom++;
        HRESULT hr = dev ? dev->Load(is->Surface, &at, temp, &loaded, 0) : E_FAIL;
        temp->Release();
        // The load changes the texture without locking it, so the write is counted here for
        // GraphTilesOpaque to notice.
        is->WriteCount++;
        if (FAILED(hr)) return WriteLog("作業用テクスチャサーフェスから描画用テクスチャサーフェスへの画像転送に失敗しました\n");
    }
    RefillTileFrame(t);
    t->Opaque = opaque;
    // Read after the frame is refilled, since that locks and writes the texture too; a count taken
    // earlier could make the mark stale at once.
    t->OpaqueWriteCount = is->WriteCount;
    ApplyImageSurfaceColorKey(t->ImageSurface);
    return 0;
}

// Uploads the whole graph from (srcX, srcY) of the source, tile by tile: a tile at X 512 with srcX
// 10 reads from 522. On -1 the earlier tiles have already been written.
int TransferImageToGraphTiles(const ImageColorFormat *format, HBITMAP source, HBITMAP alphaSource, int srcX, int srcY,
                              GraphRecord *graph, int sourceMode, const GraphImage *image, const GraphImage *alphaImage)
{
    for (int i = 0; i < graph->SurfaceDataCount; i++) {
        Surface3DRecord *t = Lookup(graph->SurfaceData[i]);
        if (!t) return -1;
        long long x = (long long)srcX + t->X, y = (long long)srcY + t->Y;
        RECT r = {RectEdge(x), RectEdge(y), RectEdge(x + t->Width), RectEdge(y + t->Height)};
        if (TransferViaTempTexture(format, source, alphaSource, &r, t->U, t->V, graph->SurfaceData[i], sourceMode, image,
                                   alphaImage, graph->Texture32BitSetting) < 0)
            return -1;
    }
    return 0;
}

int TransferImageRectToGraphTiles(const ImageColorFormat *format, HBITMAP source, HBITMAP alphaSource,
                                  const RECT *srcRect, int destX, int destY, GraphRecord *graph, int sourceMode,
                                  const GraphImage *image, const GraphImage *alphaImage)
{
    int w = srcRect->right - srcRect->left, h = srcRect->bottom - srcRect->top;
    for (int i = 0; i < graph->SurfaceDataCount; i++) {
        Surface3DRecord *t = Lookup(graph->SurfaceData[i]);
        if (!t) return -1;
        // destX and destY are places in the graph. With tiles at 0 and 512, a rectangle 100 wide
        // at destX 500 gives the second tile left 512 and right 600; it reads from srcRect->left +
        // 12 and writes at the tile's own U.
        int left = destX > t->X ? destX : t->X, top = destY > t->Y ? destY : t->Y;
        int right = destX + w < t->X + t->Width ? destX + w : t->X + t->Width;
        int bottom = destY + h < t->Y + t->Height ? destY + h : t->Y + t->Height;
        if (right <= left || bottom <= top) continue;
        RECT r = {srcRect->left + left - destX, srcRect->top + top - destY, srcRect->left + right - destX,
                  srcRect->top + bottom - destY};
        if (TransferViaTempTexture(format, source, alphaSource, &r, t->U + left - t->X, t->V + top - t->Y,
                                   graph->SurfaceData[i], sourceMode, image, alphaImage, graph->Texture32BitSetting) < 0)
            return -1;
    }
    return 0;
}

// If each graph has one tile and all lie in the same unframed texture, the sheet is uploaded once,
// which needs the cells laid out there as in the source. Otherwise each graph is uploaded from its
// own SrcX and SrcY, and failures there do not change the result of 0.
int TransferImageToDivGraphs(const ImageColorFormat *format, HBITMAP source, HBITMAP alphaSource, GraphRecord **graphs,
                             int count, int sourceMode, const GraphImage *image, const GraphImage *alphaImage)
{
    if (count <= 0) return 0;
    Surface3DRecord *first = graphs[0]->SurfaceDataCount == 1 ? Lookup(graphs[0]->SurfaceData[0]) : NULL;
    // Cells whose tiles have frames take their pixels one by one, each framed again.
    int shared = first != NULL && !first->Framed;
    for (int k = 1; k < count && shared; k++) {
        Surface3DRecord *t = graphs[k]->SurfaceDataCount == 1 ? Lookup(graphs[k]->SurfaceData[0]) : NULL;
        shared = t && t->ImageSurface == first->ImageSurface;
    }
    if (shared) {
        ImageSurfaceRecord *is = FindImageSurface(first->ImageSurface);
        int srcW, srcH;
        if (sourceMode == 1) {
            BITMAP bm;
            if (!GetObject(source, sizeof(bm), &bm)) return -1;
            srcW = bm.bmWidth;
            srcH = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
        } else {
            if (!image) return -1;
            srcW = image->Width;
            srcH = image->Height;
        }
        // The first cell's handle only serves to reach the texture; the rectangle covers as much
        // as texture and source both hold, beyond that cell's own tile.
        RECT r = {0, 0, is->Width < srcW ? is->Width : srcW, is->Height < srcH ? is->Height : srcH};
        return TransferViaTempTexture(format, source, alphaSource, &r, 0, 0, graphs[0]->SurfaceData[0], sourceMode, image,
                                      alphaImage, graphs[0]->Texture32BitSetting);
    }
    for (int k = 0; k < count; k++)
        TransferImageToGraphTiles(format, source, alphaSource, graphs[k]->SrcX, graphs[k]->SrcY, graphs[k], sourceMode,
                                  image, alphaImage);
    return 0;
}

// Copies a movie frame into the graph's tiles. Their places in it come from SrcX and SrcY, not X
// and Y, so a cut-out shows its own part. Failed uploads are not reported; -1 means a missing
// argument or tile.
int TransferMovieFrameToTextures(const GraphImage *frame, int withAlpha, GraphRecord *graph)
{
    if (!frame || !frame->Pixels || !graph) return -1;
    GraphImage colour = *frame, alpha = *frame;
    const GraphImage *alphaImage = NULL;
    if (withAlpha) {
        // The frame holds the colour picture on its left half and the alpha picture on its right.
        colour.Width = alpha.Width = frame->Width / 2;
        // Both halves keep the frame's pitch, so only the start differs: with 640 pixels of 4
        // bytes across, the alpha begins 320 * 4 = 1280 bytes into each row.
        alpha.Pixels = (uint8_t *)frame->Pixels + colour.Width * frame->ColorFormat.PixelByte;
        alphaImage = &alpha;
    }
    for (int i = 0; i < graph->SurfaceDataCount; i++) {
        Surface3DRecord *t = Lookup(graph->SurfaceData[i]);
        if (!t) return -1;
        RECT r = {t->SrcX, t->SrcY, t->SrcX + t->Width, t->SrcY + t->Height};
        // A tile not wholly inside the colour picture keeps its old pixels; it is not cut to fit.
        if (r.right > colour.Width || r.bottom > colour.Height) continue;
        TransferViaTempTexture(&colour.ColorFormat, NULL, NULL, &r, t->U, t->V, graph->SurfaceData[i], 0, &colour,
                               alphaImage, graph->Texture32BitSetting);
    }
    return 0;
}
