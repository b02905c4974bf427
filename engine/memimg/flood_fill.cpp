// Scan-line flood fill: whole runs are filled left to right, and one position is queued for every
// stretch of fillable pixels directly above or below a run (4-connected). The queue starts with
// room for 8,000 positions and grows, so a large region is never cut short.
#include "core/memory.h"
#include "memimg/blend_state.h"
#include "memimg/memimg.h"
#include <string.h>

namespace {

struct FillQueue {
    int *Items;  // x, y pairs in a ring
    int Capacity, Head, Count;
    bool Failed;
};

bool QueueInit(FillQueue *q)
{
    q->Capacity = 8000;
    q->Head = q->Count = 0;
    q->Failed = false;
    q->Items = (int *)TrackedAllocUnlocked(sizeof(int) * 2 * q->Capacity, "", 0);
    return q->Items != NULL;
}

void QueuePush(FillQueue *q, int x, int y)
{
    if (q->Count == q->Capacity) {
        // Double the ring and unwrap it so the oldest position is first again.
        int *grown = (int *)TrackedAllocUnlocked(sizeof(int) * 4 * (size_t)q->Capacity, "", 0);
        if (!grown) {
            q->Failed = true;  // out of memory: the fill stops short, nothing is overwritten
            return;
        }
        int first = q->Capacity - q->Head;
        memcpy(grown, q->Items + 2 * q->Head, sizeof(int) * 2 * first);
        memcpy(grown + 2 * first, q->Items, sizeof(int) * 2 * q->Head);
        TrackedFreeUnlocked(q->Items);
        q->Items = grown;
        q->Head = 0;
        q->Capacity *= 2;
    }
    int at = (q->Head + q->Count) % q->Capacity;
    q->Items[2 * at] = x;
    q->Items[2 * at + 1] = y;
    q->Count++;
}

bool QueuePop(FillQueue *q, int *x, int *y)
{
    if (q->Count == 0) return false;
    *x = q->Items[2 * q->Head];
    *y = q->Items[2 * q->Head + 1];
    q->Head = (q->Head + 1) % q->Capacity;
    q->Count--;
    return true;
}

// Pixel access of one row layout (2 or 4 bytes per pixel).
struct Plane {
    unsigned char *Pixels;
    ptrdiff_t Pitch;
    int Bytes;
    int OffsetX, OffsetY;  // image coordinates of the plane's pixel (0, 0)
    unsigned int Get(int x, int y) const
    {
        const unsigned char *p = Pixels + (ptrdiff_t)(y - OffsetY) * Pitch + (ptrdiff_t)(x - OffsetX) * Bytes;
        return Bytes == 4 ? *(const unsigned int *)p : *(const unsigned short *)p;
    }
    void Set(int x, int y, unsigned int v) const
    {
        unsigned char *p = Pixels + (ptrdiff_t)(y - OffsetY) * Pitch + (ptrdiff_t)(x - OffsetX) * Bytes;
        if (Bytes == 4) *(unsigned int *)p = v;
        else *(unsigned short *)p = (unsigned short)v;
    }
};

}  // namespace

void FloodFillMemImg(MEMIMG *image, int x, int y, unsigned int fillColor, unsigned int borderColor)
{
    if (!image || image->Marker != MEMIMG_MARKER || !image->Pixels) return;
    if (image->Paletted || image->Alpha) return;
    if (image->Kind != MEMIMG_KIND_16 && image->Kind != MEMIMG_KIND_32) return;
    const int whole[4] = {0, 0, image->Width, image->Height};
    int clip[4];
    memcpy(clip, MemImgDrawState.ClipRect, sizeof clip);
    ClipSoftRect(clip, whole);
    const int l = clip[0], t = clip[1], r = clip[2], b = clip[3];
    // A seed outside the clip rectangle has no region to fill.
    if (x < l || x >= r || y < t || y >= b) return;

    const int bytes = image->Kind == MEMIMG_KIND_32 ? 4 : 2;
    Plane dest = {image->Pixels, image->Pitch, bytes, 0, 0};
    if (bytes == 2) fillColor &= 0xFFFF;
    const bool seedMode = borderColor == 0xFFFFFFFFu;
    const unsigned int seed = dest.Get(x, y);
    if (seedMode && fillColor == seed) return;

    FillQueue q;
    if (!QueueInit(&q)) return;
    // Border mode keeps a done mark for every pixel of the clip rectangle. A pixel that is not
    // yet done still holds its first value, so the fill colour may be anything, the border colour
    // included, and every pixel is filled at most once.
    unsigned char *done = NULL;
    const int doneW = r - l;
    if (!seedMode) {
        done = (unsigned char *)TrackedCallocUnlocked((size_t)doneW * (size_t)(b - t), "", 0);
        if (!done) {
            TrackedFreeUnlocked(q.Items);
            return;
        }
    }
    // A pixel belongs to the region: seed mode, it still has the seed's colour; border mode, it is
    // not done and not of the border colour.
    auto open = [&](int px, int py) {
        return seedMode ? dest.Get(px, py) == seed
                        : !done[(size_t)(py - t) * doneW + (px - l)] && dest.Get(px, py) != borderColor;
    };

    InvalidateMemImgLookups(image);
    QueuePush(&q, x, y);
    int px, py;
    while (QueuePop(&q, &px, &py)) {
        if (!open(px, py)) continue;
        int i = px;
        while (i > l && open(i - 1, py)) i--;
        bool above = false, below = false;
        for (; i < r && open(i, py); i++) {
            if (!seedMode) done[(size_t)(py - t) * doneW + (i - l)] = 1;
            dest.Set(i, py, fillColor);
            if (py - 1 >= t) {
                if (!open(i, py - 1)) above = false;
                else if (!above) QueuePush(&q, i, py - 1), above = true;
            }
            if (py + 1 < b) {
                if (!open(i, py + 1)) below = false;
                else if (!below) QueuePush(&q, i, py + 1), below = true;
            }
        }
        if (q.Failed) break;
    }
    if (done) TrackedFreeUnlocked(done);
    TrackedFreeUnlocked(q.Items);
}
