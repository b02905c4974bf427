#include "graphics/dib_file.h"
#include "core/memory.h"
#include "graphics/graph_load.h"
#include "image/graph_image.h"

HBITMAP CreateDIBGraphUnlocked(const char *name, const void *memory, int memorySize, int fromMemory, int mirror,
                               ImageColorFormat *format)
{
    if (fromMemory ? !memory : !name) return NULL;
    BITMAPINFO *info = NULL;
    void *bits = NULL;
    if (ReadGraphImageUnlocked(name, memory, memorySize, fromMemory, 1, 0, NULL, &info, &bits) != 0) return NULL;
    HBITMAP bitmap = CreateDibSectionFromBitmapInfoUnlocked(info, bits, mirror, format);
    TrackedFreeUnlocked(bits);
    TrackedFreeUnlocked(info);
    return bitmap;
}

HBITMAP ReadImageFileAsDIBUnlocked(const char *name, int mirror, ImageColorFormat *format)
{
    return CreateDIBGraphUnlocked(name, NULL, 0, 0, mirror, format);
}

int ReadImageAsDIBExUnlocked(const char *name, const void *memory, int memorySize, const void *alphaMemory,
                             int alphaMemorySize, int fromMemory, HBITMAP *bitmap, HBITMAP *alphaBitmap, int mirror,
                             ImageColorFormat *format)
{
    // Only the file (0) and memory (1) modes read anything; any other mode is handed back.
    if (fromMemory != 0 && fromMemory != 1) return fromMemory;
    if (!bitmap) return -1;
    HBITMAP image = CreateDIBGraphUnlocked(name, memory, memorySize, fromMemory, mirror, format);
    if (!image) return -1;
    *bitmap = image;
    if (!alphaBitmap) return 0;
    *alphaBitmap = NULL;
    if (fromMemory) {
        if (alphaMemory && alphaMemorySize) *alphaBitmap = CreateDIBGraphUnlocked(NULL, alphaMemory, alphaMemorySize, 1, mirror, format);
        return 0;
    }
    // The companion is named at the extension's dot, never at a dot of a directory name.
    char alphaName[MAX_PATH];
    if (MakeAlphaCompanionName(name, alphaName, sizeof(alphaName)) == 0)
        *alphaBitmap = CreateDIBGraphUnlocked(alphaName, NULL, 0, 0, mirror, format);
    return 0;
}

int ReadImageFileAsDIBWithAlphaUnlocked(const char *name, HBITMAP *bitmap, HBITMAP *alphaBitmap, int mirror,
                                        ImageColorFormat *format)
{
    return ReadImageAsDIBExUnlocked(name, NULL, 0, NULL, 0, 0, bitmap, alphaBitmap, mirror, format);
}
