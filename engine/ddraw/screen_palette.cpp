/*
 * Keeps the 256 colours of an 8-bit display in two places: a cache in DisplayState and one
 * DirectDraw palette object attached to the screen surfaces. Creation fills the cache from a
 * built-in table and attaches the object. Later edits change the cache first and reach the object
 * through an apply, a reapply or a BMP load. While no object exists, edits and applies do nothing.
 */
#include "ddraw/screen_palette.h"

#include <string.h>

#include "core/startup.h"
#include "core/window_state.h"
#include "ddraw/ddraw_device.h"
#include "ddraw/display_state.h"
#include "ddraw/screen_surfaces.h"
#include "file/file_access.h"

// Null means there is no palette, which the functions here test for; the reference is held until
// ReleaseScreenPalette.
static IDirectDrawPalette *ScreenPalette;

// The built-in table rises from black to white in brightness; a few entries are fixed colours.
void GetBuiltInPaletteEntry(int index, int *red, int *green, int *blue)
{
    int level = index;
    int r = level, g = level, b = level;
    if (index == 16) r = 0, g = 0, b = 139;
    else if (index == 160) r = g = b = 128;
    else if (index == 254) r = 253, g = 254, b = 239;
    *red = r;
    *green = g;
    *blue = b;
}

static void FillCacheFromBuiltIn()
{
    for (int i = 0; i < 256; i++) {
        int r, g, b;
        GetBuiltInPaletteEntry(i, &r, &g, &b);
        SetScreenPaletteCacheEntryUnlocked(i, r, g, b);
    }
}

// Lets the cache go straight to the DirectDraw palette calls without a conversion.
static PALETTEENTRY *CacheEntries() { return (PALETTEENTRY *)DisplayState.ScreenPaletteCache; }
static_assert(sizeof(ScreenPaletteEntry) == sizeof(PALETTEENTRY), "the cache is laid out as PALETTEENTRY");

static HRESULT WINAPI SetPaletteOnAttached(IDirectDrawSurface7 *surface, DDSURFACEDESC2 *, void *palette)
{
    surface->SetPalette((IDirectDrawPalette *)palette);
    // The enumeration adds a reference to each surface it hands over, so leaving this out would
    // leak one per surface.
    surface->Release();
    return DDENUMRET_OK;
}

int CreateScreenPalette()
{
    IDirectDraw7 *dd = DdDevice.DirectDraw;
    // An existing palette is left alone, so a repeated call neither makes a second object nor
    // resets the cache.
    if (ScreenPalette || !dd || DisplayState.DisplayColorBits != 8) return 0;
    // Must come before CreatePalette, which takes its starting colours from the cache; whatever
    // the cache held is lost.
    FillCacheFromBuiltIn();
    if (dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, CacheEntries(), &ScreenPalette, NULL) != DD_OK) {
        ScreenPalette = NULL;
        AbortEngine("パレットの作成に失敗しました");
    }
    IDirectDrawSurface7 *primary = ScreenSurfaces.Primary;
    if (primary) primary->SetPalette(ScreenPalette);
    // In a window the back surface is given the palette directly; in full screen the surfaces
    // attached to the primary are found by enumeration.
    if (WndSettings.Windowed) {
        if (ScreenSurfaces.Back) ScreenSurfaces.Back->SetPalette(ScreenPalette);
    } else if (primary) {
        primary->EnumAttachedSurfaces(ScreenPalette, SetPaletteOnAttached);
    }
    return 0;
}

int ReleaseScreenPalette()
{
    if (ScreenPalette) ScreenPalette->Release();
    ScreenPalette = NULL;
    return 0;
}

int DropScreenPalette() { return ReleaseScreenPalette(); }

IDirectDrawPalette *GetScreenPaletteObject() { return ScreenPalette; }

int ReapplyScreenPalette()
{
    if (DisplayState.ScreenModeSettings.RequestedColorBits != 8) return 0;
    // CreateScreenPalette may refill the cache with built-in colours, so the current ones are set
    // aside and put back. An entry 5 set to 255, 0, 0 would otherwise come back as 5, 5, 5.
    PALETTEENTRY kept[256];
    memcpy(kept, CacheEntries(), sizeof(kept));
    CreateScreenPalette();
    memcpy(CacheEntries(), kept, sizeof(kept));
    if (ScreenPalette) {
        ScreenPalette->SetEntries(0, 0, 256, CacheEntries());
        ScreenPalette->GetEntries(0, 0, 256, CacheEntries());
    }
    return 0;
}

int SetScreenPaletteEntryUnlocked(int index, int red, int green, int blue)
{
    if (!ScreenPalette) return 0;
    return SetScreenPaletteCacheEntryUnlocked(index, red, green, blue);
}

int ApplyScreenPaletteUnlocked()
{
    if (!ScreenPalette) return 0;
    ScreenPalette->SetEntries(0, 0, 256, CacheEntries());
    // Reading back makes the cache show what the palette object now holds.
    ScreenPalette->GetEntries(0, 0, 256, CacheEntries());
    return 0;
}

int GetScreenPaletteEntryUnlocked(int index, int *red, int *green, int *blue)
{
    // The range is tested before the palette, so index 256 gives -1 even when no palette exists.
    if (index < 0 || index > 255) return -1;
    if (!ScreenPalette) return 0;
    const ScreenPaletteEntry &e = DisplayState.ScreenPaletteCache[index];
    if (red) *red = e.Red;
    if (green) *green = e.Green;
    if (blue) *blue = e.Blue;
    return 0;
}

int ReadBmpPalette(const char *fileName, RGBQUAD *out)
{
    if (!fileName) return -1;
    FileAccessHandle file = FileAccessOpenUnlocked(fileName, 0);
    if (!file) return -1;
    BITMAPFILEHEADER head;
    BITMAPINFOHEADER info;
    RGBQUAD entries[256];
    // The reads follow the file order, with the colour table taken straight after the 40-byte info
    // header. A short read, a wrong signature or a depth other than 8 fails, and out is then left
    // untouched.
    int ok = FileAccessReadUnlocked(&head, sizeof(head), 1, file) == 1 &&
             FileAccessReadUnlocked(&info, sizeof(info), 1, file) == 1 && head.bfType == 0x4D42 &&
             info.biBitCount == 8 && FileAccessReadUnlocked(entries, sizeof(entries), 1, file) == 1;
    FileAccessCloseUnlocked(file);
    if (!ok) return -1;
    memcpy(out, entries, sizeof(entries));
    return 0;
}

int LoadScreenPaletteBmpRangeUnlocked(const char *fileName, int srcIndex, int count, int destIndex)
{
    if (!DdDevice.DirectDraw || !ScreenPalette) return -1;
    // Comparing count with the room left avoids a sum that could overflow. From srcIndex 250 a
    // count of 6 passes and 7 is refused; an index of 256 passes only with a count of 0.
    if (srcIndex < 0 || count < 0 || destIndex < 0 || srcIndex > 256 || destIndex > 256 ||
        count > 256 - srcIndex || count > 256 - destIndex)
        return -1;
    RGBQUAD entries[256];
    if (ReadBmpPalette(fileName, entries) != 0) return -1;
    for (int k = 0; k < count; k++) {
        const RGBQUAD &q = entries[srcIndex + k];
        SetScreenPaletteCacheEntryUnlocked(destIndex + k, q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    // Sends only the changed range. A count of 0 skips this, though the file must still have been
    // readable.
    if (count) ScreenPalette->SetEntries(0, destIndex, count, CacheEntries() + destIndex);
    return 0;
}

int LoadScreenPaletteBmpUnlocked(const char *fileName)
{
    return LoadScreenPaletteBmpRangeUnlocked(fileName, 0, 256, 0);
}
