/*
 * Draws a string at its own size or scaled, by a path that depends on the font's cache. Both entry
 * points ask IsFontTextureCachedUnlocked first; any answer but 1 passes the call on to the 2-D
 * back end and returns its result. Otherwise RenderTextureText readies the font's cache graphs and
 * draws within the current clip rectangle.
 */
#include "d3d/d3d_text.h"

#include "d3d/d3d_services.h"
#include "ddraw/draw2d_text.h"
#include "font/font.h"
#include "graphics/draw_state.h"

namespace {

int RenderTextureText(int x, int y, int scaled, double scaleX, double scaleY, const char *text, uint32_t colour,
                      int font, uint32_t edgeColour, int vertical)
{
    // While the device's drawing is held back (a lost device) nothing is drawn.
    if (D3DState.DrawSuppressed) return -1;
    if (SetupFontCacheGraphs(font) < 0) return -1;
    const int *c = DrawStateBlock.Soft.ClipRect;
    RECT clip = {c[0], c[1], c[2], c[3]};
    int result = DrawStringCore(1, x, y, scaled, scaleX, scaleY, text, colour, NULL, &clip, 1, font, edgeColour, -1,
                                vertical, NULL);
    // Any negative result becomes -1 and the rest 0, the two values the header names.
    return result < 0 ? -1 : 0;
}

}  // namespace

int G_D3D_RenderText(int x, int y, const char *text, uint32_t colour, int font, uint32_t edgeColour, int vertical)
{
    if (IsFontTextureCachedUnlocked(font) != 1) return Draw2DString(x, y, text, colour, font, edgeColour, vertical);
    return RenderTextureText(x, y, 0, 1.0, 1.0, text, colour, font, edgeColour, vertical);
}

int G_D3D_RenderTextScaled(int x, int y, double scaleX, double scaleY, const char *text, uint32_t colour, int font,
                           uint32_t edgeColour, int vertical)
{
    if (IsFontTextureCachedUnlocked(font) != 1)
        return Draw2DStringScaled(x, y, scaleX, scaleY, text, colour, font, edgeColour, vertical);
    return RenderTextureText(x, y, 1, scaleX, scaleY, text, colour, font, edgeColour, vertical);
}
