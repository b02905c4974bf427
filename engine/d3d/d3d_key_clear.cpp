// Key-cleared companions of keyed textures. A linear filter mixes the four texels about a sample
// point, so at a keyed graph's outline the clear texels' colour (the key colour, kept in them
// through the upload) bleeds into the drawn edge: a black key darkens it, another key tints it.
// For filtered transparent draws such a texture is sampled through a companion in which every
// clear texel takes the colour of the opaque texels beside it, still with alpha 0. A companion is
// made when first needed and made again whenever its texture's texels were written since.
//
// An added draw weighs the filtered colour by the filtered alpha once more, so its edge fades
// twice; there the clear texels are made black instead: the edge fades as a black-keyed graph's
// always has, and no key colour is added to the screen.
//
// A drawable graph's texture is a render target without alpha, left out by its colour key alone;
// its companion has the alpha-tested format of the same depth, the texels of the key colour made
// clear. The device draws into such a texture, so each draw into the graph counts as a write.
#include "d3d/d3d_services.h"

#include <string.h>

#include "core/memory.h"
#include "graphics/draw_state.h"
#include "graphics/image_surface.h"
#include "image/image_api.h"

namespace {

struct KeyClearEntry {
    int ImageSurface;                // 0: free entry
    int Kind;                        // KEY_CLEAR_NEIGHBOURS or KEY_CLEAR_BLACK
    int FormatIndex;                 // the companion's texture format kind
    IDirectDrawSurface7 *Plain;      // the texture the companion was made from
    IDirectDrawSurface7 *Companion;
    unsigned int WriteCount;         // the image surface's write count it was made at
    unsigned int KeyColor;           // the key it was made with (a companion keyed by colour)
};

KeyClearEntry *Entries = NULL;
int EntryCount = 0;

KeyClearEntry *FindEntry(int imageSurface, int kind)
{
    for (int i = 0; i < EntryCount; i++)
        if (Entries[i].ImageSurface == imageSurface && (kind == 0 || Entries[i].Kind == kind)) return &Entries[i];
    return NULL;
}

KeyClearEntry *NewEntry()
{
    for (int i = 0; i < EntryCount; i++)
        if (!Entries[i].ImageSurface) return &Entries[i];
    int count = EntryCount ? EntryCount * 2 : 16;
    KeyClearEntry *grown =
        (KeyClearEntry *)TrackedReallocUnlocked(Entries, sizeof(KeyClearEntry) * (size_t)count, __FILE__, __LINE__);
    if (!grown) return NULL;
    memset(grown + EntryCount, 0, sizeof(KeyClearEntry) * (size_t)(count - EntryCount));
    Entries = grown;
    KeyClearEntry *e = &Entries[EntryCount];
    EntryCount = count;
    return e;
}

void FreeEntry(KeyClearEntry *e)
{
    if (e->Companion) e->Companion->Release();
    memset(e, 0, sizeof(*e));
}

uint32_t ReadTexel(const uint8_t *p, int bytes) { return bytes == 2 ? *(const uint16_t *)p : *(const uint32_t *)p; }

void WriteTexel(uint8_t *p, int bytes, uint32_t v)
{
    if (bytes == 2) *(uint16_t *)p = (uint16_t)v;
    else *(uint32_t *)p = v;
}

// Copies the texels, giving each clear texel (alpha 0) the mean colour of its opaque neighbours:
// the four beside it, or when none is opaque the four across its corners. A clear texel with no
// opaque neighbour keeps its colour: a filter never mixes it with an opaque texel. Of the black
// kind every clear texel is made black.
void ClearKeyTexels(const uint8_t *from, int fromPitch, uint8_t *to, int toPitch, int w, int h,
                    const ImageColorFormat *f, int kind)
{
    const int bytes = f->PixelByte;
    const uint32_t colourMask = f->RedMask | f->GreenMask | f->BlueMask;
    static const int side[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    static const int corner[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int y = 0; y < h; y++) {
        const uint8_t *row = from + (size_t)y * fromPitch;
        uint8_t *out = to + (size_t)y * toPitch;
        for (int x = 0; x < w; x++) {
            uint32_t v = ReadTexel(row + (size_t)x * bytes, bytes);
            if (v & f->AlphaMask) {
                WriteTexel(out + (size_t)x * bytes, bytes, v);
                continue;
            }
            if (kind == KEY_CLEAR_BLACK) {
                WriteTexel(out + (size_t)x * bytes, bytes, v & ~colourMask);
                continue;
            }
            uint32_t sum[3] = {0, 0, 0}, n = 0;
            for (int pass = 0; pass < 2 && n == 0; pass++) {
                const int(*around)[2] = pass == 0 ? side : corner;
                for (int k = 0; k < 4; k++) {
                    int nx = x + around[k][0], ny = y + around[k][1];
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    uint32_t u = ReadTexel(from + (size_t)ny * fromPitch + (size_t)nx * bytes, bytes);
                    if (!(u & f->AlphaMask)) continue;
                    sum[0] += (u & f->RedMask) >> f->RedShift;
                    sum[1] += (u & f->GreenMask) >> f->GreenShift;
                    sum[2] += (u & f->BlueMask) >> f->BlueShift;
                    n++;
                }
            }
            if (n) {
                uint32_t colour = (((sum[0] + n / 2) / n) << f->RedShift & f->RedMask) |
                                  (((sum[1] + n / 2) / n) << f->GreenShift & f->GreenMask) |
                                  (((sum[2] + n / 2) / n) << f->BlueShift & f->BlueMask);
                v = (v & ~colourMask) | colour;
            }
            WriteTexel(out + (size_t)x * bytes, bytes, v);
        }
    }
}

// Copies the texels of a texture without alpha into a format with alpha: a texel whose colour
// bits are the key's is clear (alpha 0), every other one opaque.
void KeyTexelsByColour(const uint8_t *from, int fromPitch, const ImageColorFormat *ff, uint8_t *to, int toPitch,
                       const ImageColorFormat *tf, int w, int h, unsigned int keyColor)
{
    const uint32_t colourMask = ff->RedMask | ff->GreenMask | ff->BlueMask;
    const uint32_t key =
        PackColorForFormat(ff, (keyColor >> 16) & 0xFF, (keyColor >> 8) & 0xFF, keyColor & 0xFF, 255) & colourMask;
    for (int y = 0; y < h; y++) {
        const uint8_t *row = from + (size_t)y * fromPitch;
        uint8_t *out = to + (size_t)y * toPitch;
        for (int x = 0; x < w; x++) {
            uint32_t v = ReadTexel(row + (size_t)x * ff->PixelByte, ff->PixelByte);
            int r = 0, g = 0, b = 0, a = 0;
            UnpackColorForFormat(ff, v, &r, &g, &b, &a);
            WriteTexel(out + (size_t)x * tf->PixelByte, tf->PixelByte,
                       PackColorForFormat(tf, r, g, b, (v & colourMask) == key ? 0 : 255));
        }
    }
}

// The texture format kind of a texture's companion: its own for an alpha-tested texture, the
// alpha-tested kind of the same depth for a drawable one keyed by colour; -1 for one without
// clear texels of its own.
int CompanionFormatIndex(const ImageSurfaceRecord *is, const ImageColorFormat *f)
{
    if (is->Flags.AlphaChFlag || (f->PixelByte != 2 && f->PixelByte != 4)) return -1;
    if (f->AlphaMask) return is->Flags.AlphaTestFlag ? is->FormatIndex : -1;
    if (!is->Flags.DrawValid) return -1;
    GraphCreateFlags keyed;
    memset(&keyed, 0, sizeof(keyed));
    keyed.TextureFlag = 1;
    keyed.AlphaTestFlag = 1;
    keyed.ColorBitDepth = (uint8_t)(f->PixelByte * 8);
    int kind = SelectTexturePixelFormatUnlocked(&keyed);
    const ImageColorFormat *c = QueryTextureKindColorFormatUnlocked(kind);
    return c && c->AlphaMask && (c->PixelByte == 2 || c->PixelByte == 4) ? kind : -1;
}

// Makes (or refills) the companion of a texture; 0, or -1 when the texture cannot be read or the
// companion cannot be made, and the draw samples the texture itself.
int FillCompanion(KeyClearEntry *e, ImageSurfaceRecord *is, const ImageColorFormat *f)
{
    IDirectDraw7 *dd = ImageSurfaceDirectDraw();
    if (!dd) return -1;
    if (e->Companion && (e->Plain != is->Surface || e->Companion->IsLost() == DDERR_SURFACELOST)) {
        e->Companion->Release();
        e->Companion = NULL;
    }
    if (!e->Companion) {
        DDSURFACEDESC2 desc = TextureDescLike(is, DDSCAPS_TEXTURE, DDSCAPS2_TEXTUREMANAGE);
        desc.ddpfPixelFormat = *QueryTextureFormatEntryUnlocked(e->FormatIndex);
        if (FAILED(dd->CreateSurface(&desc, &e->Companion, NULL))) {
            e->Companion = NULL;
            return -1;
        }
        e->Plain = is->Surface;
    }
    DDSURFACEDESC2 plain, companion;
    memset(&plain, 0, sizeof(plain));
    plain.dwSize = sizeof(plain);
    if (FAILED(is->Surface->Lock(NULL, &plain, DDLOCK_WAIT | DDLOCK_READONLY, NULL))) return -1;
    memset(&companion, 0, sizeof(companion));
    companion.dwSize = sizeof(companion);
    if (FAILED(e->Companion->Lock(NULL, &companion, DDLOCK_WAIT | DDLOCK_WRITEONLY, NULL))) {
        is->Surface->Unlock(NULL);
        return -1;
    }
    if (e->FormatIndex == is->FormatIndex) {
        ClearKeyTexels((const uint8_t *)plain.lpSurface, (int)plain.lPitch, (uint8_t *)companion.lpSurface,
                       (int)companion.lPitch, is->Width, is->Height, f, e->Kind);
    } else {
        // Keyed by colour into the companion, whose clear texels then take their colour in place:
        // that pass changes clear texels only and reads opaque ones only.
        const ImageColorFormat *cf = QueryTextureKindColorFormatUnlocked(e->FormatIndex);
        KeyTexelsByColour((const uint8_t *)plain.lpSurface, (int)plain.lPitch, f, (uint8_t *)companion.lpSurface,
                          (int)companion.lPitch, cf, is->Width, is->Height, is->KeyColor);
        ClearKeyTexels((const uint8_t *)companion.lpSurface, (int)companion.lPitch, (uint8_t *)companion.lpSurface,
                       (int)companion.lPitch, is->Width, is->Height, cf, e->Kind);
    }
    e->Companion->Unlock(NULL);
    is->Surface->Unlock(NULL);
    e->WriteCount = is->WriteCount;
    e->KeyColor = is->KeyColor;
    return 0;
}

}  // namespace

IDirectDrawSurface7 *KeyClearedTexture(int imageSurface, int kind)
{
    ImageSurfaceRecord *is = FindImageSurface(imageSurface);
    if (!is || !is->Surface) return NULL;
    // Only a texture with clear texels (of alpha 0 and colour of their own, or of the key colour
    // in a drawable texture without alpha), and not while the program holds it locked.
    const ImageColorFormat *f = QueryTextureKindColorFormatUnlocked(is->FormatIndex);
    int formatIndex = !is->MemImgFlag && !is->LockCount && f ? CompanionFormatIndex(is, f) : -1;
    if (formatIndex < 0) return is->Surface;
    // Drawn from while it is the draw target (a part of it drawn into another): the device's draws
    // into it since it became the target are a write as well, in its texels once the batch is drawn
    // and the scene ended.
    if (imageSurface == D3DState.TargetImageSurface) {
        FlushD3DBatchUnlocked();
        EndCurrentD3DScene();
        is->WriteCount++;
    }
    KeyClearEntry *e = FindEntry(imageSurface, kind);
    if (e && e->FormatIndex != formatIndex) {
        // The texture was made again in another format: its companions go.
        DropKeyClearedTexture(imageSurface);
        e = NULL;
    }
    // A companion keyed by colour is made again for a new key of the graph as well.
    if (e && e->Companion && e->Plain == is->Surface && e->WriteCount == is->WriteCount &&
        (formatIndex == is->FormatIndex || e->KeyColor == is->KeyColor) && e->Companion->IsLost() != DDERR_SURFACELOST)
        return e->Companion;
    if (!e) {
        e = NewEntry();
        if (!e) return is->Surface;
        e->ImageSurface = imageSurface;
        e->Kind = kind;
        e->FormatIndex = formatIndex;
    }
    // The batch may still sample the old companion.
    FlushD3DBatchUnlocked();
    if (FillCompanion(e, is, f) < 0) {
        FreeEntry(e);
        return is->Surface;
    }
    return e->Companion;
}

IDirectDrawSurface7 *SampledTexture(int imageSurface)
{
    if (D3DState.KeyClearedSampling) return KeyClearedTexture(imageSurface, D3DState.KeyClearedSampling);
    ImageSurfaceRecord *is = FindImageSurface(imageSurface);
    return is ? is->Surface : NULL;
}

void DropKeyClearedTexture(int imageSurface)
{
    for (KeyClearEntry *e; (e = FindEntry(imageSurface, 0)) != NULL;) {
        FlushD3DBatchUnlocked();
        for (int slot = 0; slot < D3D_SLOT_COUNT; slot++)
            if (D3DSlots[slot].Texture == e->Companion) SetD3DTexture(slot, NULL);
        FreeEntry(e);
    }
}

void DropAllKeyClearedTextures()
{
    for (int i = 0; i < EntryCount; i++)
        if (Entries[i].ImageSurface) FreeEntry(&Entries[i]);
    TrackedFreeUnlocked(Entries);
    Entries = NULL;
    EntryCount = 0;
}
