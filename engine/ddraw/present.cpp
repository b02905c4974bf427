#include "ddraw/present.h"
#include "core/clock.h"
#include "core/engine_steps.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/message_pump.h"
#include "core/screen_log.h"
#include "core/startup.h"
#include "core/window_mode.h"
#include "core/window_state.h"
#include "d3d/d3d_services.h"
#include "ddraw/ddraw_device.h"
#include "ddraw/display_state.h"
#include "ddraw/draw2d.h"
#include "ddraw/screen_surfaces.h"
#include "graphics/graph_table.h"
#include "graphics/graphics_device.h"
#include "graphics/image_surface.h"
#include "graphics/surface_2d.h"
#include "image/color_format.h"
#include "memimg/memimg.h"
#include <mmsystem.h>
#include <string.h>

namespace {
// The longest gap between two polls of the blank that cannot hide a whole frame: a display of
// 240 Hz, the fastest there is, takes a little over 4 ms a frame. A shorter gap that hides the
// blank shows as a scan line below the one polled before it.
const DWORD LongestSafePollGap = 3;

// One poll's time; false when the thread was away from the display longer than a frame may last.
bool NotePoll(BlankPoller *poller)
{
    DWORD now = poller->Ops.Now();
    bool watched = now - poller->LastPoll <= LongestSafePollGap;
    poller->LastPoll = now;
    return watched;
}

// Notes the gap before one poll of a wait in what the wait saw.
void NoteGap(BlankWaitSeen *seen, bool first, bool shortGap)
{
    if (first) seen->FirstGap = shortGap;
    seen->LastGap = shortGap;
    seen->Watched = seen->Watched && shortGap;
}
}  // namespace

void StartBlankPolls(BlankPoller *poller) { poller->LastPoll = poller->Ops.Now(); }

BlankWaitSeen LeaveBlankWith(BlankPoller *poller, DWORD limit)
{
    BlankWaitSeen seen = {false, true, true, true};
    DWORD start = poller->Ops.Now();
    for (bool first = true;; first = false) {
        bool blank = poller->Ops.InBlank();
        NoteGap(&seen, first, NotePoll(poller));
        if (!blank) {
            seen.Reached = true;
            return seen;
        }
        if (poller->Ops.Now() - start >= limit) return seen;
    }
}

BlankWaitSeen WaitNextBlankWith(BlankPoller *poller, DWORD limit)
{
    BlankWaitSeen seen = {false, true, true, true};
    DWORD start = poller->Ops.Now();
    DWORD s0 = poller->Ops.ScanLine(), last = s0;
    NoteGap(&seen, true, NotePoll(poller));
    for (;;) {
        bool blank = poller->Ops.InBlank();
        DWORD s = poller->Ops.ScanLine();
        NoteGap(&seen, false, NotePoll(poller));
        if (blank || s < s0) {
            seen.Reached = true;
            return seen;
        }
        // Below the last line but not below the first: a retrace went by between two polls.
        if (s < last) seen.Watched = false;
        last = s;
        if (poller->Ops.Now() - start >= limit) return seen;
    }
}

PresentState Present = {};

namespace {

// A driver whose blank status never changes must not hang a wait: each wait for a change of
// the blank gives up after about two frames (frame period unknown: two 25 ms frames).
DWORD RetraceWaitLimit()
{
    int period = Present.Timing.FramePeriod;
    return period > 0 ? (DWORD)(2 * period) : 50;
}

bool InBlank()
{
    BOOL blank = FALSE;
    if (!DdDevice.DirectDraw) return false;
    if (FAILED(DdDevice.DirectDraw->GetVerticalBlankStatus(&blank))) return false;
    return blank != FALSE;
}

DWORD ReadScanLine()
{
    DWORD line = 0;
    DdDevice.DirectDraw->GetScanLine(&line);
    return line;
}

DWORD ReadClock() { return timeGetTime(); }
BlankPoller DisplayPoller = {{ReadClock, InBlank, ReadScanLine}, 0};
BlankWaitSeen LeaveBlank() { return LeaveBlankWith(&DisplayPoller, RetraceWaitLimit()); }
BlankWaitSeen WaitNextBlank() { return WaitNextBlankWith(&DisplayPoller, RetraceWaitLimit()); }

void FlushAndEndScene()
{
    FlushD3DBatchUnlocked();
    EndCurrentD3DScene();
}

// Source and destination of the copy present, clipped to the primary surface (the desktop in a
// window): a Blt reaching past the primary's edge is refused by the driver.
bool ComputeCopyRects(RECT *src, RECT *dest)
{
    int width, height;
    GetScreenSizeUnlocked(&width, &height);
    SetRect(src, 0, 0, width, height);
    if (!WndSettings.Windowed) {
        *dest = *src;
    } else {
        int client[4];
        QueryWindowClientRectUnlocked(client);
        double scale = QueryWindowScaleUnlocked();
        SetRect(dest, client[0], client[1], client[0] + (int)(width * scale), client[1] + (int)(height * scale));
    }
    DDSURFACEDESC2 desc;
    ZeroMemory(&desc, sizeof(desc));
    desc.dwSize = sizeof(desc);
    if (FAILED(ScreenSurfaces.Primary->GetSurfaceDesc(&desc))) return false;
    RECT bounds = {0, 0, (LONG)desc.dwWidth, (LONG)desc.dwHeight};
    RECT clipped;
    if (!IntersectRect(&clipped, dest, &bounds)) return false;
    if (!EqualRect(&clipped, dest)) {
        // Cut the source by the same share of the destination.
        double sx = (double)(src->right - src->left) / (dest->right - dest->left);
        double sy = (double)(src->bottom - src->top) / (dest->bottom - dest->top);
        RECT cut = {(LONG)((clipped.left - dest->left) * sx), (LONG)((clipped.top - dest->top) * sy),
                    (LONG)((clipped.right - dest->left) * sx), (LONG)((clipped.bottom - dest->top) * sy)};
        if (cut.right <= cut.left || cut.bottom <= cut.top) return false;
        *src = cut;
        *dest = clipped;
    }
    return true;
}

void TimedWaitIfOn()
{
    if (Present.WaitVSync) WaitVSyncTimed();
}

HRESULT CopyBackToPrimary(RECT *src, RECT *dest)
{
    return ScreenSurfaces.Primary->Blt(dest, ScreenSurfaces.Back, src, DDBLT_WAIT, NULL);
}

// Memory-image screens: the back MEMIMG reaches the back surface, which is copied to the display.
HRESULT PresentMemImgScreens(RECT *src, RECT *dest)
{
    HRESULT hr;
    if (ScreenSurfaces.BackIsView) {
        ScreenSurfaces.Back->Unlock(NULL);
        ScreenSurfaces.BackIsView = 0;
        TimedWaitIfOn();
        hr = CopyBackToPrimary(src, dest);
        // The lock may hand out another pointer: the view is made again over it.
        LockBackSurfaceView();
    } else {
        DDSURFACEDESC2 desc;
        ZeroMemory(&desc, sizeof(desc));
        desc.dwSize = sizeof(desc);
        if (FAILED(ScreenSurfaces.Back->Lock(NULL, &desc, DDLOCK_WAIT, NULL)) || !desc.lpSurface)
            AbortEngine("バックサーフェスのロックに失敗しました");
        int width, height;
        GetScreenSizeUnlocked(&width, &height);
        GraphImage target;
        memset(&target, 0, sizeof(target));
        target.ColorFormat = DisplayState.ScreenColorFormat;
        target.Width = width;
        target.Height = height;
        target.Pitch = (int)desc.lPitch;
        target.Pixels = desc.lpSurface;
        BltMemImgToGraphImage(&target, &ScreenSurfaces.BackMemImg, 0, 0, width, height, 0, 0, 0, 0);
        ScreenSurfaces.Back->Unlock(NULL);
        TimedWaitIfOn();
        hr = CopyBackToPrimary(src, dest);
    }
    ScreenSurfaces.FrontMemImgStale = 1;
    return hr;
}

int TimeBltFast(const RECT *rect)
{
    for (int i = 0; i < 8; i++)
        ScreenSurfaces.Work1->BltFast(0, 0, ScreenSurfaces.Primary, (RECT *)rect, DDBLTFAST_NOCOLORKEY);
    return 0;
}

void TimeBitBlt(int width, int height)
{
    HDC workDc = NULL, primaryDc = NULL;
    ScreenSurfaces.Work1->GetDC(&workDc);
    ScreenSurfaces.Primary->GetDC(&primaryDc);
    if (workDc && primaryDc)
        for (int i = 0; i < 8; i++) BitBlt(workDc, 0, 0, width, height, primaryDc, 0, 0, SRCCOPY);
    if (primaryDc) ScreenSurfaces.Primary->ReleaseDC(primaryDc);
    if (workDc) ScreenSurfaces.Work1->ReleaseDC(workDc);
}

// One end of a screen transfer: the DirectDraw surface behind a screen value or a graph (its
// first 2-D surface record, whose place in the surface is At), or the memory image of a
// memory-image screen or graph. Image may point at View, so an end is not copied.
struct TransferEnd {
    IDirectDrawSurface7 *Surface;
    POINT At;
    MEMIMG *Image;
    MEMIMG View;
};

// 0, or -1 when the screen value or graph has neither.
int FindTransferEnd(int screen, TransferEnd *end)
{
    end->Surface = nullptr;
    end->At.x = end->At.y = 0;
    end->Image = nullptr;
    if (screen == DRAW_SCREEN_FRONT || screen == DRAW_SCREEN_BACK) {
        if (IsMemImgScreenActiveUnlocked()) {
            MEMIMG *image = screen == DRAW_SCREEN_FRONT ? &ScreenSurfaces.FrontMemImg : &ScreenSurfaces.BackMemImg;
            if (image->Marker != MEMIMG_MARKER || !image->Pixels) return -1;
            end->Image = image;
            return 0;
        }
        end->Surface = screen == DRAW_SCREEN_FRONT ? ScreenSurfaces.Primary : ScreenSurfaces.Back;
        return end->Surface ? 0 : -1;
    }
    GraphRecord *graph = FindGraphRecordUnlocked(screen);
    Surface2DRecord *record = graph && graph->SurfaceDataCount > 0 ? FindSurface2D(graph->SurfaceData[0]) : nullptr;
    ImageSurfaceRecord *image = record ? FindImageSurface(record->ImageSurface) : nullptr;
    if (!image) return -1;
    if (image->MemImgFlag) {
        end->Image = Surface2DRecordMemImg(record, &end->View);
        return end->Image ? 0 : -1;
    }
    end->At.x = record->ImageX, end->At.y = record->ImageY;
    end->Surface = image->Surface;
    return end->Surface ? 0 : -1;
}

// The pixels of a transfer end over rect (in the end's own coordinates): a memory image's
// pixels, or the surface locked over the rectangle moved by the end's place.
struct TransferPixelsView {
    unsigned char *Pixels;  // at the rectangle's corner
    int Pitch;
    const ImageColorFormat *Format;
    RECT Locked;            // the surface rectangle to unlock
};

int OpenTransferPixels(TransferEnd *end, const RECT *rect, DWORD lockFlags, TransferPixelsView *view)
{
    if (end->Image) {
        MEMIMG *m = end->Image;
        if (m->Paletted || rect->left < 0 || rect->top < 0 || rect->right > m->Width || rect->bottom > m->Height) return -1;
        view->Format = m->ColorFormat;
        view->Pitch = m->Pitch;
        view->Pixels = m->Pixels + (size_t)rect->top * m->Pitch + (size_t)rect->left * m->ColorFormat->PixelByte;
        return 0;
    }
    view->Locked = *rect;
    OffsetRect(&view->Locked, end->At.x, end->At.y);
    DDSURFACEDESC2 desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    if (FAILED(end->Surface->Lock(&view->Locked, &desc, lockFlags, NULL)) || !desc.lpSurface) return -1;
    view->Format = GetScreenColorFormatUnlocked();
    view->Pitch = (int)desc.lPitch;
    view->Pixels = (unsigned char *)desc.lpSurface;
    return 0;
}

void CloseTransferPixels(TransferEnd *end, TransferPixelsView *view)
{
    if (end->Surface) end->Surface->Unlock(&view->Locked);
}

// A transfer with a memory image at one end or both: the source rectangle scaled to the
// destination's by taking the nearest source pixel from each destination pixel's corner, as the
// surface blit does, and converted into the destination's layout.
int TransferThroughPixels(TransferEnd *dest, const RECT *destRect, TransferEnd *src, const RECT *srcRect)
{
    int destWidth = destRect->right - destRect->left, destHeight = destRect->bottom - destRect->top;
    int srcWidth = srcRect->right - srcRect->left, srcHeight = srcRect->bottom - srcRect->top;
    if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return -1;
    TransferPixelsView from, to;
    if (OpenTransferPixels(src, srcRect, DDLOCK_WAIT | DDLOCK_READONLY, &from) != 0) return -1;
    if (OpenTransferPixels(dest, destRect, DDLOCK_WAIT | DDLOCK_WRITEONLY, &to) != 0) {
        CloseTransferPixels(src, &from);
        return -1;
    }
    if (dest->Image) InvalidateMemImgLookups(dest->Image);
    int result = 0;
    if (destWidth == srcWidth && destHeight == srcHeight) {
        RECT all = {0, 0, srcWidth, srcHeight};
        TransferPixels(to.Pixels, to.Pitch, to.Format, from.Pixels, from.Pitch, from.Format, NULL, 0, NULL, 0, 0, &all, 0,
                       0, 0, 0, 0, 0, 0);
    } else {
        // One destination row at a time: the source pixels it takes gathered in a row of the
        // source's layout, then converted.
        int bytes = from.Format->PixelByte;
        unsigned char *row = (unsigned char *)TrackedAllocUnlocked((size_t)destWidth * bytes, __FILE__, __LINE__);
        if (!row) result = -1;
        for (int y = 0; row && y < destHeight; y++) {
            const unsigned char *line = from.Pixels + (size_t)((int64_t)y * srcHeight / destHeight) * from.Pitch;
            for (int x = 0; x < destWidth; x++)
                memcpy(row + (size_t)x * bytes, line + (size_t)((int64_t)x * srcWidth / destWidth) * bytes, bytes);
            RECT one = {0, 0, destWidth, 1};
            TransferPixels(to.Pixels + (size_t)y * to.Pitch, to.Pitch, to.Format, row, destWidth * bytes, from.Format, NULL,
                           0, NULL, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0);
        }
        TrackedFreeUnlocked(row);
    }
    CloseTransferPixels(dest, &to);
    CloseTransferPixels(src, &from);
    return result;
}

}  // namespace

int SetWaitVSyncUnlocked(int flag)
{
    NoteEngineStep("SetWaitVSync");
    Present.WaitVSync = flag;
    return 0;
}

int GetWaitVSyncUnlocked() { return Present.WaitVSync; }
int GetFramePeriodUnlocked() { return Present.Timing.FramePeriod; }

void ResetFlipCount() { Present.FlipCounter = 0; }
void StepFlipCount() { Present.FlipCounter++; }
long long GetFlipCount() { return Present.FlipCounter; }

int PresentScreenUnlocked()
{
    if (!DdDevice.DirectDraw) return -1;
    WaitUntilActive();
    // The wait may have let other threads' calls run.
    if (!DdDevice.DirectDraw) return -1;
    if (IsMemImgScreenActiveUnlocked() || DisplayState.MemImgScreenMode || DdDevice.GdiCompatibleRequested ||
        WndSettings.Windowed || WndSettings.MenuInUse)
        return PresentByCopyUnlocked();
    if (IsScreenLogShownUnlocked()) DrawScreenLog();
    if (QueryDrawScreenUnlocked() == DRAW_SCREEN_FRONT && Present.WaitVSync) {
        StepFlipCount();
        return WaitVerticalBlanksUnlocked(1);
    }
    FlushAndEndScene();
    if (ScreenSurfaces.Primary)
        ScreenSurfaces.Primary->Flip(NULL, DDFLIP_WAIT | (Present.WaitVSync ? 0 : DDFLIP_NOVSYNC));
    if (Present.WaitVSync) Sleep(1);
    StepFlipCount();
    return 0;
}

int PresentByCopyUnlocked()
{
    if (!DdDevice.DirectDraw) return -1;
    if (IsScreenLogShownUnlocked()) DrawScreenLog();
    if (QueryDrawScreenUnlocked() == DRAW_SCREEN_FRONT) {
        StepFlipCount();
        return WaitVerticalBlanksUnlocked(1);
    }
    if (!ScreenSurfaces.Primary || !ScreenSurfaces.Back) return -1;
    RECT src, dest;
    bool visible = ComputeCopyRects(&src, &dest);
    if (IsMemImgScreenActiveUnlocked()) {
        if (visible) {
            PresentMemImgScreens(&src, &dest);
        } else {
            TimedWaitIfOn();
        }
    } else {
        FlushAndEndScene();
        TimedWaitIfOn();
        if (visible) {
            if (WndSettings.Windowed || DdDevice.GdiCompatibleRequested || WndSettings.MenuInUse)
                CopyBackToPrimary(&src, &dest);
            else
                ScreenSurfaces.Primary->BltFast(dest.left, dest.top, ScreenSurfaces.Back, &src, DDBLTFAST_WAIT);
        }
    }
    // A copy that fails (a lost surface) shows a black frame; the program's loop goes on.
    StepFlipCount();
    return 0;
}

int TimedWaitIsEarly(DWORD now, DWORD last, int threshold)
{
    // A clock that reads before the last wait (a wrap, or a stale start) counts as late.
    int since = (int)(now - last);
    return threshold != -1 && since >= 0 && since < threshold;
}

namespace {
// After the driver's wait the blank should be under way. A driver whose wait returns at once
// (or early) would let the program run ahead of the display, so the wait goes on here until the
// blank begins or the scan line wraps into the next frame, for at most one frame (25 ms while
// the period is unknown, as in the waits of the measurement). With a known period it first
// sleeps in one piece until 2 ms before a period has passed since the last wait, then in 1 ms
// sleeps. A scan line below the one read before the driver's wait shows that a retrace went by
// while it waited (a thread woken after the short blank was over): nothing is left to wait for.
// Each look at the display is one read of its position: under Wine every read of the blank status
// or of the scan line asks the system for the display's settings anew, three round trips to its
// server.
void FinishRetraceWait(const RetraceWaitOps *ops, const VSyncTimingRecord *timing, DWORD lineBefore)
{
    DWORD s0, s;
    if (ops->Position(&s0) || s0 < lineBefore) return;
    int period = timing->FramePeriod, frame = period > 0 ? period : 25;
    DWORD start = ops->Now();
    // A clock that reads before the last wait (half the clock's range after it or more) is late.
    int since = (int)(start - timing->LastWaitEnd);
    if (period > 0 && since >= 0 && since < period - 2) {
        ops->Sleep((DWORD)(period - 2 - since));
        if (ops->Position(&s) || s < s0) return;
    }
    while ((int)(ops->Now() - start) <= frame) {
        ops->Sleep(1);
        if (ops->Position(&s) || s < s0) return;
    }
}

// The driver's wait for the next blank, finished where the driver did not wait. A wait that
// starts in the blank has no line to compare with (0: none is below it), and waits for the next.
void WaitForNextBlank(const RetraceWaitOps *ops, const VSyncTimingRecord *timing)
{
    DWORD lineBefore;
    if (ops->Position(&lineBefore)) lineBefore = 0;
    ops->WaitForBlank();
    FinishRetraceWait(ops, timing, lineBefore);
}

// GetScanLine says both: DDERR_VERTICALBLANKINPROGRESS in the blank, the line outside it. A
// driver that gives no scan line leaves the blank status alone to tell (its line reads 0).
bool ReadPosition(DWORD *line)
{
    *line = 0;
    HRESULT hr = DdDevice.DirectDraw->GetScanLine(line);
    if (hr == DDERR_VERTICALBLANKINPROGRESS) return true;
    if (SUCCEEDED(hr)) return false;
    *line = 0;
    return InBlank();
}

void SleepFor(DWORD ms) { Sleep(ms); }
void DriverWaitForBlank() { DdDevice.DirectDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, NULL); }
const RetraceWaitOps DisplayRetraceWait = {ReadClock, SleepFor, InBlank, ReadPosition, DriverWaitForBlank};
}  // namespace

void WaitVSyncTimedWith(const RetraceWaitOps *ops, VSyncTimingRecord *timing)
{
    int threshold = timing->WaitThreshold;
    if (TimedWaitIsEarly(ops->Now(), timing->LastWaitEnd, threshold)) {
        while (TimedWaitIsEarly(ops->Now(), timing->LastWaitEnd, threshold)) ops->Sleep(1);
        WaitForNextBlank(ops, timing);
    } else {
        ops->Sleep(0);
        if (!ops->InBlank()) WaitForNextBlank(ops, timing);
    }
    timing->LastWaitEnd = ops->Now();
}

void WaitVSyncTimed()
{
    if (!DdDevice.DirectDraw) return;
    WaitVSyncTimedWith(&DisplayRetraceWait, &Present.Timing);
}

namespace {
// Polls the blank status, with a pump pass after each poll, until it is `wanted`; a non-zero pump
// result or the bound ends the poll.
void PollBlankPumping(bool wanted)
{
    DWORD start = timeGetTime(), limit = RetraceWaitLimit();
    for (;;) {
        bool blank = InBlank();
        if (ProcessMessageUnlocked() != 0) return;
        // A pass that waited for the window gave up the lock: the device may be gone.
        if (!DdDevice.DirectDraw) return;
        if (blank == wanted) return;
        if (timeGetTime() - start >= limit) return;
    }
}
}  // namespace

int WaitVerticalBlanksUnlocked(int count)
{
    if (!DdDevice.DirectDraw) return -1;
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    WaitUntilActive();
    if (!DdDevice.DirectDraw) return -1;
    if (count == 0) {
        if (ProcessMessageUnlocked() != 0) return 0;
        PollBlankPumping(true);
        return 0;
    }
    for (int i = 0; i < count && DdDevice.DirectDraw; i++) {
        ProcessMessageUnlocked();
        PollBlankPumping(false);
        ProcessMessageUnlocked();
        PollBlankPumping(true);
        if (ProcessMessageUnlocked() < 0) return -1;
    }
    return 0;
}

void RunTransferSpeedTest()
{
    if (!ScreenSurfaces.Primary || !ScreenSurfaces.Work1) return;
    int width, height;
    GetScreenSizeUnlocked(&width, &height);
    RECT rect = {0, 0, width, height};
    long long t0 = ReadMicroClockUnlocked(0);
    TimeBltFast(&rect);
    long long bltFast = ReadMicroClockUnlocked(0) - t0;
    long long t1 = ReadMicroClockUnlocked(0);
    TimeBitBlt(width, height);
    long long bitBlt = ReadMicroClockUnlocked(0) - t1;
    Present.TransferByBitBlt = bitBlt > bltFast ? 0 : 1;
    WriteLogFormat("サーフェス間転送には %s を使用します", Present.TransferByBitBlt ? "BitBlt" : "BltFast");
    WriteLogFormat("BitBlt:%.0lfμs   BltFast:%.0lfμs", (double)bitBlt, (double)bltFast);
}

int FindRepeatedFrameTime(const int *times, const bool *watched)
{
    for (int i = 0; i < 3; i++) {
        if (watched && !watched[i]) continue;
        for (int j = i + 1; j < 4; j++)
            if (times[j] == times[i] && (!watched || watched[j])) return times[i];
    }
    return -1;
}

int WaitThresholdForPeriod(int period) { return period < 0 ? -1 : (2 * period - 4) / 3; }

// A frame runs from the clock read after one wait for the blank to the read after the next. Its
// time is sound when both reads were on time and nothing between them can have hidden a retrace:
// the blank that starts it was seen at once (the last gap of the wait before) and so was the one
// that ends it; each read was followed at once by the next poll (the first gap of the wait after
// it); and no gap of its own two waits was long. A gap elsewhere (in the middle of the wait
// before, of the wait after) touches neither read: a busy machine, whose thread is often away for
// a moment, keeps most of its frames.
int MeasureFramePeriodWith(const FrameClock *clock, int *times, bool *judged)
{
    for (int i = 0; i < 3; i++) {
        clock->WaitNextBlank();
        clock->LeaveBlank();
    }
    BlankWaitSeen before = clock->WaitNextBlank();
    for (int k = 0; k < 4; k++) times[k] = 0, judged[k] = false;
    int period = -1;
    DWORD t = clock->Now();
    BlankWaitSeen leave = clock->LeaveBlank();
    bool startOnTime = before.Reached && before.LastGap && leave.FirstGap;
    // Five rounds whose frames were all sound, as on a quiet machine. A round that lost frames is
    // tried again, so that a busy machine still gets its chances to see one time twice; the tries
    // in all stay bounded.
    int soundRounds = 0;
    for (int round = 0; round < FRAME_ROUNDS_AT_MOST && soundRounds < 5 && period < 0; round++) {
        for (int k = 0; k < 4; k++) {
            BlankWaitSeen wait = clock->WaitNextBlank();
            DWORD end = clock->Now();
            BlankWaitSeen next = clock->LeaveBlank();
            bool endOnTime = wait.Reached && wait.LastGap && next.FirstGap;
            times[k] = (int)(end - t);
            judged[k] = startOnTime && leave.Reached && leave.Watched && wait.Watched && endOnTime;
            startOnTime = endOnTime, leave = next, t = end;
        }
        if (judged[0] && judged[1] && judged[2] && judged[3]) soundRounds++;
        period = FindRepeatedFrameTime(times, judged);
    }
    return period;
}

void LogFramePeriod(int period, const int *times, const bool *judged)
{
    if (period >= 0)
        WriteLogFormat("１フレーム当たりの時間は %d msecです", period);
    else
        WriteLogUnlocked("１フレームの時間を正常に取得できませんでした\n");
    // The times the period was looked for among: a frame thrown out is left out.
    for (int k = 0; k < 4; k++)
        if (judged[k]) WriteLogFormat("\tTri%02d:%d msec", k, times[k]);
}

namespace {
const FrameClock DisplayFrameClock = {ReadClock, LeaveBlank, WaitNextBlank};
}  // namespace

void MeasureFramePeriod()
{
    // The bounds of the waits below are two frames of an unknown period while measuring.
    Present.Timing.FramePeriod = -1;
    StartBlankPolls(&DisplayPoller);
    int times[4];
    bool judged[4];
    int period = MeasureFramePeriodWith(&DisplayFrameClock, times, judged);
    Present.Timing.FramePeriod = period;
    LogFramePeriod(period, times, judged);
    Present.Timing.WaitThreshold = WaitThresholdForPeriod(period);
    // The timed wait counts from here, not from a clock value of 0.
    Present.Timing.LastWaitEnd = timeGetTime();
}

int TransferSurfaceRectUnlocked(IDirectDrawSurface7 *dest, IDirectDrawSurface7 *src, int x, int y,
                                const RECT *srcRect, int method)
{
    if (!dest || !src || !srcRect) return -1;
    // Either surface may be one the device draws into: what it queues is drawn first.
    FlushD3DBatchUnlocked();
    EndCurrentD3DScene();
    if (method == -1) method = Present.TransferByBitBlt;
    if (method == 0)
        return FAILED(dest->BltFast(x, y, src, (RECT *)srcRect, DDBLTFAST_NOCOLORKEY)) ? -1 : 0;
    HDC destDc = NULL, srcDc = NULL;
    if (FAILED(dest->GetDC(&destDc))) return -1;
    if (FAILED(src->GetDC(&srcDc))) {
        dest->ReleaseDC(destDc);
        return -1;
    }
    BOOL ok = BitBlt(destDc, x, y, srcRect->right - srcRect->left, srcRect->bottom - srcRect->top, srcDc,
                     srcRect->left, srcRect->top, SRCCOPY);
    GdiFlush();
    src->ReleaseDC(srcDc);
    dest->ReleaseDC(destDc);
    return ok ? 0 : -1;
}

int TransferScreenRectUnlocked(RECT *srcRect, RECT *destRect, int srcScreen, int destScreen)
{
    if (!DdDevice.DirectDraw || !srcRect || !destRect) return -1;
    EndCurrentD3DScene();
    TransferEnd dest, src;
    if (FindTransferEnd(destScreen, &dest) != 0 || FindTransferEnd(srcScreen, &src) != 0) return -1;
    // The caller's rectangles of the front screen are moved to the desktop, where the primary
    // surface shows the client area; a memory-image front screen is the client area itself.
    RECT d = *destRect, r = *srcRect;
    POINT corner = {0, 0};
    ClientToScreen(WndSettings.MainWindow, &corner);
    if (destScreen == DRAW_SCREEN_FRONT) OffsetRect(destRect, corner.x, corner.y);
    if (srcScreen == DRAW_SCREEN_FRONT) OffsetRect(srcRect, corner.x, corner.y);
    if (dest.Surface && src.Surface) {
        d = *destRect, r = *srcRect;
        OffsetRect(&d, dest.At.x, dest.At.y);
        OffsetRect(&r, src.At.x, src.At.y);
        dest.Surface->Blt(&d, src.Surface, &r, DDBLT_WAIT, NULL);
        return 0;
    }
    if (src.Surface && srcScreen == DRAW_SCREEN_FRONT) r = *srcRect;
    if (dest.Surface && destScreen == DRAW_SCREEN_FRONT) d = *destRect;
    // The memory-image front screen may be older than the display (a present went straight to it).
    if (src.Image && srcScreen == DRAW_SCREEN_FRONT) SyncFrontMemImgFromPrimary();
    if (TransferThroughPixels(&dest, &d, &src, &r) != 0) return -1;
    if (dest.Image && destScreen == DRAW_SCREEN_FRONT) FlushFrontMemImgRect(&d);
    return 0;
}
