/*
 * Reads, changes and resets the colours of a palettised graph held as a memory image. Each entry
 * point turns the graph handle into its MEMIMG through FindPalettedGraphImage, then works on a
 * table at the entry width and colour format that the image's kind sets. Reads take the working or
 * the saved table; writes touch the working table alone, so a reset can copy the saved one back.
 */
#include "ddraw/graph_palette.h"

#include <stdint.h>
#include <string.h>

#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "graphics/surface_2d.h"
#include "image/color_format.h"
#include "memimg/memimg.h"

// Follows the graph's first surface record to its image surface and gives null at the first link
// that fails. Both tables must be present, so callers index either one without a check.
MEMIMG *FindPalettedGraphImage(int graph)
{
    GraphRecord *record = FindGraphRecordUnlocked(graph);
    if (!record || record->Flags.TextureFlag || record->SurfaceDataCount < 1) return nullptr;
    Surface2DRecord *surface = FindSurface2D(record->SurfaceData[0]);
    if (!surface) return nullptr;
    ImageSurfaceRecord *image = FindImageSurface(surface->ImageSurface);
    if (!image || !image->MemImgFlag) return nullptr;
    MEMIMG *m = &image->Image;
    if (m->Marker != MEMIMG_MARKER || !m->Paletted || !m->WorkingPalette || !m->SavedPalette) return nullptr;
    return m;
}

// The tables hold 16-bit entries packed from the start for 5-6-5 images and 32-bit entries
// otherwise, in the standard format of the image's kind.
static int PaletteEntryBytes(const MEMIMG *m) { return m->Kind == MEMIMG_KIND_32 ? 4 : 2; }
static const ImageColorFormat *PaletteFormat(const MEMIMG *m)
{
    return StandardColorFormat(m->Kind == MEMIMG_KIND_32 ? 1 : 0, m->Alpha, 0);
}
// The table is declared as 32-bit entries, so a 16-bit one is recast first: index 3 then lies at
// byte 6, not 12.
static unsigned int LoadEntry(const unsigned int *table, const MEMIMG *m, int index)
{
    return PaletteEntryBytes(m) == 4 ? table[index] : ((const uint16_t *)table)[index];
}

static int ReadPaletteEntry(int graph, int index, int *red, int *green, int *blue, int original)
{
    MEMIMG *m = FindPalettedGraphImage(graph);
    // On failure the caller's red, green and blue are left unwritten.
    if (!m || index < 0 || index > 255) return -1;
    unsigned int value = LoadEntry(original ? m->SavedPalette : m->WorkingPalette, m, index);
    UnpackColorForFormat(PaletteFormat(m), value, red, green, blue, nullptr);
    return 0;
}

int GetGraphPaletteUnlocked(int graph, int index, int *red, int *green, int *blue)
{
    return ReadPaletteEntry(graph, index, red, green, blue, 0);
}

int GetGraphOriginalPaletteUnlocked(int graph, int index, int *red, int *green, int *blue)
{
    return ReadPaletteEntry(graph, index, red, green, blue, 1);
}

int SetGraphPaletteUnlocked(int graph, int index, int colour)
{
    MEMIMG *m = FindPalettedGraphImage(graph);
    if (!m || index < 0 || index > 255) return -1;
    int r = 0, g = 0, b = 0;
    UnpackColorUnlocked(colour, &r, &g, &b);
    unsigned int value = PackColorForFormat(PaletteFormat(m), r, g, b, 255);
    if (PaletteEntryBytes(m) == 4)
        m->WorkingPalette[index] = value;
    else
        ((uint16_t *)m->WorkingPalette)[index] = (uint16_t)value;
    InvalidateMemImgLookups(m);
    return 0;
}

int ResetGraphPaletteUnlocked(int graph)
{
    MEMIMG *m = FindPalettedGraphImage(graph);
    if (!m) return -1;
    // Copies 512 bytes for 16-bit entries and 1024 for 32-bit ones.
    memcpy(m->WorkingPalette, m->SavedPalette, 256 * PaletteEntryBytes(m));
    InvalidateMemImgLookups(m);
    return 0;
}
