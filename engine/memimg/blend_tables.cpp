/*
 * Fills lookup tables for products divided by 255, builds a ramp from mask value to blend weight,
 * and clips rectangles. BuildBlendTables needs no input and sets its ready flag last. The weight
 * table holds one border and range pair at a time, so each call replaces the previous ramp.
 */
#include "memimg/blend_state.h"

int BlendMulTable[256][256];
int BlendFieldMulTable[256][64];
int BlendDiffTable[256][512];
unsigned char BlendMaskWeightTable[256];
int BlendTablesReady;
int MemImgMmxFlag;

void BuildBlendTables()
{
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++) BlendMulTable[a][b] = a * b / 255;
    // 255 is odd, so no product lies half way between two integers: (x + 127) / 255 rounded
    // down is the nearest, for negative x too (taken from a positive dividend).
    for (int l = 0; l < 256; l++)
        for (int v = 0; v < 64; v++) BlendFieldMulTable[l][v] = (l * v + 127) / 255;
    // Column j stands for the difference j - 255; at l = 255, j = 0 the dividend is 127, giving
    // -255.
    for (int l = 0; l < 256; l++)
        for (int j = 0; j < 512; j++) BlendDiffTable[l][j] = (l * (j - 255) + 127 + 255 * 255) / 255 - 255;
    BlendTablesReady = 1;
}

void FillBlendMaskWeightTable(int border, int range)
{
    if (border < 0) border = 0;
    if (border > 255) border = 255;
    if (range < 0) range = 0;
    if (range > 255) range = 255;
    // The added one keeps the divisors nonzero at range 0.
    int r = range + 1;
    int q = 65536 / r;
    int t = ((q + 256) * border) / 256;
    for (int i = 0; i < 256; i++) {
        // Border 0 gives 255 everywhere; border 128 with range 255 makes t 256, so v equals i.
        int v = 256 * i / r + 256 - t;
        BlendMaskWeightTable[i] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

void ClipSoftRect(int *a, const int *b)
{
    // Reversed edges collapse to an empty rectangle before clamping, which would otherwise keep
    // them reversed.
    if (a[2] < a[0]) a[2] = a[0];
    if (a[3] < a[1]) a[3] = a[1];
    for (int i = 0; i < 4; i += 2) {
        if (a[i] < b[0]) a[i] = b[0];
        if (a[i] > b[2]) a[i] = b[2];
    }
    for (int i = 1; i < 4; i += 2) {
        if (a[i] < b[1]) a[i] = b[1];
        if (a[i] > b[3]) a[i] = b[3];
    }
}
