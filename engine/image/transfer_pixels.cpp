#include "image/color_format.h"

int TransferPixels(void *, int, const ImageColorFormat *, const void *, int, const ImageColorFormat *,
                   const void *, int, const ImageColorFormat *, int, int, const RECT *, int, int,
                   uint32_t, int, int, int, int)
{
    return -1;
}
