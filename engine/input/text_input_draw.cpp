#include "input/text_input_draw.h"
#include "ddraw/ddraw_startup.h"
#include "graphics/draw_state.h"
#include "graphics/graphics_device.h"

namespace {
const int DefaultFontSize = 16;

int DefaultFontSizeOp() { return DefaultFontSize; }
int DefaultMeasure(const char *, int bytes) { return bytes * DefaultFontSize / 2; }
int DrawNothingText(int, int, const char *, int, int) { return 0; }
int DrawNothingBox(int, int, int, int, int, int) { return 0; }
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
    return (r << 16) | (g << 8) | b;
}
int NotCached() { return 0; }
int PresentByCopy() { return PresentByCopyUnlocked(); }

const TextInputDrawOps Defaults = {
    DefaultFontSizeOp,   DefaultMeasure,           DrawNothingText, DrawNothingBox, DrawArea,
    SwitchTextureGraphs, SwitchSystemMemoryGraphs, NotCached,       SwitchKeyColor, PresentByCopy,
};
}

TextInputDrawOps TextInputDraw = Defaults;

void SetTextInputDrawOps(const TextInputDrawOps *ops)
{
    TextInputDraw = ops ? *ops : Defaults;
    // Fill unset slots so callers never test for null.
    void **slots = (void **)&TextInputDraw;
    void *const *defaults = (void *const *)&Defaults;
    for (size_t i = 0; i < sizeof(TextInputDrawOps) / sizeof(void *); i++)
        if (!slots[i]) slots[i] = defaults[i];
}
