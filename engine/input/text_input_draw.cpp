#include "input/text_input_draw.h"
#include "ddraw/ddraw_startup.h"
#include "graphics/graphics_device.h"

namespace {
const int DefaultFontSize = 16;

int DefaultFontSizeOp() { return DefaultFontSize; }
int DefaultMeasure(const char *, int bytes) { return bytes * DefaultFontSize / 2; }
int DrawNothingText(int, int, const char *, int, int) { return 0; }
int DrawNothingBox(int, int, int, int, int, int) { return 0; }
void ScreenArea(RECT *area)
{
    int w, h, bits;
    QueryScreenSizeUnlocked(&w, &h, &bits);
    SetRect(area, 0, 0, w, h);
}
int NoSetting(int) { return 0; }
int NotCached() { return 0; }
int PresentByCopy() { return PresentByCopyUnlocked(); }

const TextInputDrawOps Defaults = {
    DefaultFontSizeOp, DefaultMeasure, DrawNothingText, DrawNothingBox, ScreenArea,
    NoSetting,         NoSetting,      NotCached,       NoSetting,      PresentByCopy,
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
