#include "graphics/dib_file.h"
#include "core/memory.h"
#include "image/graph_image.h"

HBITMAP ReadImageFileAsDIBUnlocked(const char *name, int mirror, ImageColorFormat *format)
{
    if (!name) return NULL;
    BITMAPINFO *info = NULL;
    void *bits = NULL;
    if (ReadGraphImageUnlocked(name, NULL, 0, 0, 1, 0, NULL, &info, &bits) != 0) return NULL;
    HBITMAP bitmap = CreateDibSectionFromBitmapInfoUnlocked(info, bits, mirror, format);
    TrackedFreeUnlocked(bits);
    TrackedFreeUnlocked(info);
    return bitmap;
}
