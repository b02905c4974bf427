// What the software renderer reads besides its images: the blend tables, the processor flag
// that picks the paired forms, and the draw-state values that the graphics core keeps.
#pragma once

// Blend kinds.
#define BLEND_KIND_NONE 0
#define BLEND_KIND_ALPHA 1
#define BLEND_KIND_ADD 2
#define BLEND_KIND_SUB 3
#define BLEND_KIND_MUL 4

// The draw-state values the renderer reads at each call. This is the renderer's part of the
// graphics core's draw state (one record, not a copy): every draw-state setter changes what the
// next draw reads. Before the graph system starts it draws plainly over the whole destination.
struct SoftDrawState {
    int ClipRect[4];          // left, top, right, bottom (exclusive); clipped again to the image
    int BlendKind;            // BLEND_KIND_*; anything else draws nothing
    int BlendLevel;           // 0..255
    unsigned int TintColor;   // 0x00RRGGBB; low 24 bits 0xFFFFFF = no tint
};
extern SoftDrawState &MemImgDrawState;

// [a][b] = a * b / 255
extern int BlendMulTable[256][256];
// [L][v] = L * v / 255 to the nearest integer: a level on a 16-bit channel field (0..63), whose
// step is 8 or 4 of 255, so that it keeps the nearest step of the rule.
extern int BlendFieldMulTable[256][64];
// [L][j] = L * (j - 255) / 255 to the nearest integer, indexed with 255 + (s - d): the level's
// share of the difference of two 16-bit fields.
extern int BlendDiffTable[256][512];
// Blend-mask weight of each mask value (FillBlendMaskWeightTable).
extern unsigned char BlendMaskWeightTable[256];
// 1 once BuildBlendTables has run.
extern int BlendTablesReady;
// 1 selects the paired saturating forms of the full-level 32-bit add and subtract; DirectDraw
// start copies the processor's MMX support here. 0 before.
extern int MemImgMmxFlag;

// Fills the multiply and difference tables and sets BlendTablesReady.
void BuildBlendTables();
// Rebuilds BlendMaskWeightTable from the mask's border level and range (each clamped 0..255).
void FillBlendMaskWeightTable(int border, int range);

// Orders a (right below left and bottom above top are raised to them), then clamps it into b.
void ClipSoftRect(int *a, const int *b);
