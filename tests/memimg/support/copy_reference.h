// A slow, plain reading of the copies' pixel rule and sampling, pixel by pixel, for checking the
// specialised loops of the renderer.
#pragma once
#include "memimg/memimg.h"

enum RefPath { REF_PIXEL, REF_RUN, REF_STRETCH };

struct RefDrawState {
    int Kind, Level;
    unsigned int Tint;
    int Mmx;
    const unsigned char *Weights;  // 256 mask weights
};

// The destination pixel after drawing one source pixel over d; false when the pixel is not
// drawn. raw is the stored source value (an index for paletted sources). runClass is read on
// the run path only (0 clear, 1 opaque, 2 semi-transparent). plainStretch says whether the
// stretched copy runs its plain loops (it matters only for the full-level subtract form).
bool RefPixel(const RefDrawState &st, const MEMIMG *src, unsigned int raw, int transparent, bool hasMask,
              int maskByte, unsigned int d, RefPath path, int runClass, unsigned int *out);

// The blend-mask weights of a border level and a range, worked out from the mask rule itself:
// r = range + 1, t = ((65536 / r + 256) * border) / 256, weight i = 256 * i / r + 256 - t, clamped.
void RefMaskWeights(int border, int range, unsigned char *weights);

// Whole copies drawn by the rule above, pixel by pixel, with the clip rectangle clip (already
// inside the destination).
void RefPaste(MEMIMG *dest, const MEMIMG *src, int x, int y, int transparent, const MEMIMG *mask,
              const RefDrawState &st, const int *clip);
void RefStretch(MEMIMG *dest, const MEMIMG *src, const int *rect, int transparent, const MEMIMG *mask,
                const RefDrawState &st, const int *clip);

// Source column (or row) read for destination offset i from the unclipped edge, first visible
// offset i0: floor(i * 65536 / step), except that the plain loops read k - 1 where i * 65536 is
// exactly k * step and k is two or more above the column they read for i - 1.
long long RefSample(long long i, long long i0, long long step, bool plain);
// Whether the stretched copy of this request runs its plain loops.
bool RefStretchIsPlain(const RefDrawState &st, const MEMIMG *src, bool hasMask);
