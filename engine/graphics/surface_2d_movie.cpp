// A movie frame into the 2-D surface of a graph that is not a texture.
#include "graphics/surface_2d.h"

#include <string.h>

#include "core/log.h"
#include "ddraw/display_state.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "image/color_format.h"

namespace {
int Smaller(int a, int b) { return a < b ? a : b; }
}  // namespace

int UploadMovieFrameToSurface(const GraphImage *frame, int sideBySideAlpha, int frameMode, GraphRecord *graph)
{
    if (!frame || !frame->Pixels || !graph || graph->SurfaceDataCount < 1) return -1;
    Surface2DRecord *rec = FindSurface2D(graph->SurfaceData[0]);
    ImageSurfaceRecord *s = rec ? FindImageSurface(rec->ImageSurface) : NULL;
    if (!s) return -1;
    // A cut-out of a movie graph shows the part of the frame at its own place in the picture.
    int fromX = graph->SrcX, fromY = graph->SrcY;
    if (fromX < 0 || fromY < 0) return -1;
    if (sideBySideAlpha) {
        // Colour on the left half of the frame, its alpha on the right half.
        GraphImage colour = *frame, alpha = *frame;
        colour.Width = alpha.Width = frame->Width / 2;
        alpha.Pixels = (uint8_t *)frame->Pixels + colour.Width * frame->ColorFormat.PixelByte;
        int width = Smaller(colour.Width - fromX, graph->Width), height = Smaller(frame->Height - fromY, graph->Height);
        if (width <= 0 || height <= 0) return 0;
        RECT r = {fromX, fromY, fromX + width, fromY + height};
        return UploadImageToSurface(&frame->ColorFormat, NULL, NULL, &r, rec->ImageX, rec->ImageY,
                                    graph->SurfaceData[0], 0, &colour, &alpha, 0);
    }

    // The copy never leaves the frame, the graph or the record's rectangle of the surface.
    int width = Smaller(Smaller(frame->Width - fromX, graph->Width), rec->Width);
    int height = Smaller(Smaller(frame->Height - fromY, graph->Height), rec->Height);
    if (width <= 0 || height <= 0) return 0;
    const unsigned char *from =
        (const unsigned char *)frame->Pixels + (size_t)fromY * frame->Pitch + (size_t)fromX * frame->ColorFormat.PixelByte;
    unsigned char *dest;
    int pitch;
    ImageColorFormat destFormat;
    int locked = 0;
    RECT lockRect = {rec->ImageX, rec->ImageY, rec->ImageX + width, rec->ImageY + height};
    if (s->MemImgFlag) {
        if (!HasPixelsMemImg(&s->Image)) return -1;
        destFormat = *s->Image.ColorFormat;
        pitch = s->Image.Pitch;
        dest = s->Image.Pixels + (size_t)rec->ImageY * pitch + (size_t)rec->ImageX * destFormat.PixelByte;
    } else {
        if (!s->Surface) return -1;
        DDSURFACEDESC2 desc;
        memset(&desc, 0, sizeof(desc));
        desc.dwSize = sizeof(desc);
        if (FAILED(s->Surface->Lock(&lockRect, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, NULL)))
            return WriteLog("ムービーグラフィック転送先サーフェスのロックに失敗しました");
        locked = 1;
        FillColorFormatFromPixelFormat(&desc.ddpfPixelFormat, &destFormat);
        pitch = (int)desc.lPitch;
        dest = (unsigned char *)desc.lpSurface;
    }
    if (frameMode == 2 || frame->ColorFormat.PixelByte != destFormat.PixelByte ||
        !IsSameColorFormat(&frame->ColorFormat, &destFormat)) {
        RECT r = {0, 0, width, height};
        TransferPixels(dest, pitch, &destFormat, from, frame->Pitch, &frame->ColorFormat, NULL, 0, NULL, 0, 0, &r, 0, 0,
                       0, QueryUploadOptionUnlocked(), 0, 0, 0);
    } else {
        // The destination's own pixel size, not the screen setting's, sets the row length.
        size_t bytes = (size_t)width * destFormat.PixelByte;
        for (int y = 0; y < height; y++)
            memcpy(dest + (size_t)y * pitch, from + (size_t)y * frame->Pitch, bytes);
    }
    if (locked) s->Surface->Unlock(&lockRect);
    return 0;
}
