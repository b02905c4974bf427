#include "graphics/dib_file.h"
#include "core/memory.h"
#include "core/text.h"
#include "graphics/draw_state.h"
#include "graphics/graph_load.h"
#include "image/graph_image.h"

namespace {

// The section's layout for an image DIB of imageBits (8 or 24) and the caller's format, which
// is changed where it is given and the section takes another layout than its own.
void ChooseSectionLayout(DibSectionHeader *section, const BITMAPINFO *info, ImageColorFormat *format)
{
    int imageBits = info->bmiHeader.biBitCount;
    // 16-bit bit fields are kept unless the program asked for converted DIBs or an upload option.
    int keep16 = GraphSettings.DibConvertFlag == 0 && DrawStateBlock.UploadOption == 0;
    if (format && format->ColorBitDepth == 16 && keep16) {
        SetDibSectionMasks(section, format);
    } else if (format && format->ColorBitDepth > 24 && imageBits != 24) {
        SetDibSectionMasks(section, format);
    } else if (format && format->ColorBitDepth != 16) {
        if (format->ColorBitDepth == 32) SetRgb888ColorFormat(format);
        SetDibSectionPlain(section, format);
    } else if (imageBits == 8) {
        // A palettised image stays palettised, its indexes and its colour table as they are.
        section->Header.biBitCount = 8;
        section->Header.biCompression = info->bmiHeader.biCompression;
        section->Header.biClrUsed = 256;
        CopyBytes(section->Colors, info->bmiColors, sizeof(section->Colors));
        // A 16-bit format given here would not describe the section: it describes it now.
        if (format) {
            SetPalette8ColorFormat(format);
            CopyBytes(format->Palette, info->bmiColors, sizeof(section->Colors));
        }
    } else {
        section->Header.biCompression = BI_RGB;
        section->Header.biBitCount = 24;
        if (format) SetRgb888ColorFormat(format);
    }
}

}  // namespace

HBITMAP CreateDIBGraphUnlocked(const char *name, const void *memory, int memorySize, int fromMemory, int mirror,
                               ImageColorFormat *format)
{
    if (fromMemory ? !memory : !name) return NULL;
    BITMAPINFO *info = NULL;
    void *bits = NULL;
    if (ReadGraphImageUnlocked(name, memory, memorySize, fromMemory, 1, 0, NULL, &info, &bits) != 0) return NULL;
    DibSectionHeader section;
    FillBytes(&section, 0, sizeof(section));
    section.Header.biSize = sizeof(BITMAPINFOHEADER);
    section.Header.biWidth = info->bmiHeader.biWidth;
    LONG height = info->bmiHeader.biHeight;
    section.Header.biHeight = height < 0 ? height : -height;
    section.Header.biPlanes = 1;
    ChooseSectionLayout(&section, info, format);
    HBITMAP bitmap = CreateDibSectionWithHeaderUnlocked((const BITMAPINFO *)&section, info, bits, mirror, 1);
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
    // The picture's section rewrites the caller's format to describe it; the companion is read
    // with the format as the caller gave it, and the caller gets the picture's.
    ImageColorFormat given;
    if (format) given = *format;
    ImageColorFormat *alphaFormat = format ? &given : NULL;
    HBITMAP image = CreateDIBGraphUnlocked(name, memory, memorySize, fromMemory, mirror, format);
    if (!image) return -1;
    *bitmap = image;
    if (!alphaBitmap) return 0;
    *alphaBitmap = NULL;
    if (fromMemory) {
        if (alphaMemory && alphaMemorySize)
            *alphaBitmap = CreateDIBGraphUnlocked(NULL, alphaMemory, alphaMemorySize, 1, mirror, alphaFormat);
        return 0;
    }
    // The companion is named at the first dot of the file's own name, never at a folder's.
    char alphaName[MAX_PATH];
    if (MakeDibAlphaCompanionName(name, alphaName, sizeof(alphaName)) == 0)
        *alphaBitmap = CreateDIBGraphUnlocked(alphaName, NULL, 0, 0, mirror, alphaFormat);
    return 0;
}

int ReadImageFileAsDIBWithAlphaUnlocked(const char *name, HBITMAP *bitmap, HBITMAP *alphaBitmap, int mirror,
                                        ImageColorFormat *format)
{
    return ReadImageAsDIBExUnlocked(name, NULL, 0, NULL, 0, 0, bitmap, alphaBitmap, mirror, format);
}
