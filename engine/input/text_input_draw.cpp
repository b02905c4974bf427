/*
 * Supplies the table of functions that text input draws through, with defaults that forward to the
 * font, draw-state, shape and screen code. The switching functions read the old setting before
 * they set the new one and return it, so that a caller can put it back later. SetTextInputDrawOps
 * replaces the whole table at run time.
 */
#include "input/text_input_draw.h"
#include "ddraw/ddraw_startup.h"
#include "font/font.h"
#include "graphics/draw_state.h"
#include "graphics/graphics_device.h"
#include "graphics/shapes.h"

namespace {
// The default font; a font system that is not ready yet reads as 16 pixels wide and measures 0.
int DefaultFontSize()
{
    int size = QueryTextSizeUnlocked();
    return size > 0 ? size : 16;
}
int MeasureDefaultFont(const char *text, int bytes)
{
    int width = MeasureTextUnlocked(text, bytes, 0);
    return width > 0 ? width : 0;
}
int PutDefaultFontText(int x, int y, const char *text, int color, int edgeColor)
{
    return PutTextUnlocked(x, y, text, (uint32_t)color, (uint32_t)edgeColor);
}
int DefaultFontTextureCached() { return IsFontTextureCachedUnlocked(GetTextFontHandleUnlocked()); }
int PutDrawBox(int x1, int y1, int x2, int y2, int color, int fill)
{
    return PutBoxUnlocked(x1, y1, x2, y2, (unsigned int)color, fill);
}
void DrawArea(RECT *area) { QueryDrawClipRectUnlocked(area); }
int SwitchTextureGraphs(int flag)
{
    int old = IsHardware3DInUseUnlocked();
    SetUseTextureGraphsUnlocked(flag);
    return old;
}
int SwitchSystemMemoryGraphs(int flag)
{
    int old = QueryGraphsInSystemMemoryUnlocked();
    SetGraphsInSystemMemoryUnlocked(flag);
    return old;
}
int SwitchKeyColor(int rgb)
{
    int r = 0, g = 0, b = 0;
    QueryKeyColorUnlocked(&r, &g, &b);
    SetKeyColorUnlocked((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    // Packs the old colour in the form this function takes, so the result can be passed straight
    // back: 0x10, 0x20 and 0x30 give 0x102030.
    return (r << 16) | (g << 8) | b;
}
int PresentByCopy() { return PresentByCopyUnlocked(); }

// Filled by position, so the order must follow the fields of TextInputDrawOps.
const TextInputDrawOps Defaults = {
    DefaultFontSize,     MeasureDefaultFont,       PutDefaultFontText,        PutDrawBox,
    DrawArea,            SwitchTextureGraphs,      SwitchSystemMemoryGraphs,  DefaultFontTextureCached,
    SwitchKeyColor,      PresentByCopy,
};
}

TextInputDrawOps TextInputDraw = Defaults;

void SetTextInputDrawOps(const TextInputDrawOps *ops)
{
    TextInputDraw = ops ? *ops : Defaults;
    // Fill unset slots so callers never test for null.
    void **slots = (void **)&TextInputDraw;
    // Treats the struct as an array of pointers, which holds only while each member is a function
    // pointer.
    void *const *defaults = (void *const *)&Defaults;
    for (size_t i = 0; i < sizeof(TextInputDrawOps) / sizeof(void *); i++)
        if (!slots[i]) slots[i] = defaults[i];
}
