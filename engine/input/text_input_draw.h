// What text input draws with: the default font's size and measure, text and boxes on the draw
// screen, the draw area, and the graph settings the blocking prompts change and restore. A table
// of operations, so the font and drawing subsystems supply the real ones and tests a recorder.
// The defaults are the default font's, the draw state's, the shape drawer's and the back end's.
#pragma once
#include <windows.h>

struct TextInputDrawOps {
    int (*FontSize)();
    // Width of the first `bytes` bytes of text in the default font.
    int (*MeasureText)(const char *text, int bytes);
    int (*PutText)(int x, int y, const char *text, int color, int edgeColor);
    int (*PutBox)(int x1, int y1, int x2, int y2, int color, int fill);
    // The clip rectangle of the draw screen.
    void (*QueryDrawArea)(RECT *area);
    // Sets whether graphs are drawn as textures; returns the previous setting.
    int (*SetUseTextureGraphs)(int flag);
    // Sets the system-memory graph setting; returns the previous setting.
    int (*SetGraphsInSystemMemory)(int flag);
    // 1 when the default font keeps its glyphs in textures.
    int (*IsFontTextureCached)();
    // Sets the key colour (0xRRGGBB); returns the previous one.
    int (*SetKeyColor)(int rgb);
    // Shows the back screen.
    int (*PresentScreen)();
};

// Installs a table (null restores the defaults); unset slots get the defaults.
void SetTextInputDrawOps(const TextInputDrawOps *ops);
extern TextInputDrawOps TextInputDraw;

// Switches texture graphs off for text-input drawing and back to what they were.
struct TextureGraphsOffScope {
    int Saved;
    TextureGraphsOffScope() { Saved = TextInputDraw.SetUseTextureGraphs(0); }
    ~TextureGraphsOffScope() { TextInputDraw.SetUseTextureGraphs(Saved); }
    TextureGraphsOffScope(const TextureGraphsOffScope &) = delete;
    TextureGraphsOffScope &operator=(const TextureGraphsOffScope &) = delete;
};
