// Movies straight on the screen: the overlay of a frame-mode-1 movie, and the blocking player
// that shows a movie file centred until it ends.
#include "movie/movie_record.h"

#include "core/message_pump.h"
#include "core/window_mode.h"
#include "ddraw/ddraw_device.h"
#include "ddraw/display_state.h"
#include "ddraw/present.h"
#include "ddraw/screen_surfaces.h"
#include "graphics/draw_front.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_state.h"
#include "graphics/graph_load.h"
#include "graphics/graph_table.h"
#include "graphics/shapes.h"
#include "input/input_device.h"
#include "movie/graph_movies.h"

namespace {
// Moves an edge down to a multiple of the alignment (when the capability asks for one); the
// amount taken off.
DWORD AlignDown(LONG *edge, DWORD caps, DWORD flag, DWORD align)
{
    // Without the flag the edge may stand anywhere; an alignment of 0 has to be refused too, since
    // the remainder below would divide by it.
    if (!(caps & flag) || !align) return 0;
    // An edge of 13 with an alignment of 8 gives 5, so the edge moves to 8.
    DWORD cut = (DWORD)*edge % align;
    *edge -= (LONG)cut;
    return cut;
}
}  // namespace

// Returns 0 on every path, so the result does not tell whether the overlay is visible.
int PutMovieToScreen(int scale, int x, int y, MovieRecord *movie, int show)
{
    if (!movie || !movie->overlaySurface) return 0;
    // Hiding comes before the scale check, so it works with any scale and position.
    if (!show) {
        movie->overlaySurface->UpdateOverlay(NULL, GetPrimarySurfaceUnlocked(), NULL, DDOVER_HIDE, NULL);
        return 0;
    }
    if (scale < 1) return 0;
    int client[4];
    QueryWindowClientRectUnlocked(client);
    RECT src = {0, 0, movie->width, movie->height};
    // x and y count from the client area, while the overlay lies on the primary surface, so the
    // client origin is added.
    RECT dest = {client[0] + x, client[1] + y, client[0] + x + scale * movie->width,
                 client[1] + y + scale * movie->height};
    RECT clip = {client[0], client[1], client[2], client[3]};
    RECT cut = dest;
    ClipRectToRect(&cut, &clip);
    // A movie wholly outside the client area leaves an empty rectangle, which is not passed on to
    // the overlay.
    if (cut.right <= cut.left || cut.bottom <= cut.top) return 0;
    // What clipping took off the destination is taken off the source in movie pixels: at scale 2,
    // 40 screen pixels lost on the left skip 20 source columns.
    src.left += (cut.left - dest.left) / scale;
    src.right -= (dest.right - cut.right) / scale;
    src.top += (cut.top - dest.top) / scale;
    src.bottom -= (dest.bottom - cut.bottom) / scale;
    dest = cut;
    DDCAPS caps = GetDirectDrawCapsUnlocked();
    DWORD w = (DWORD)(scale * movie->width);
    DWORD srcWidth = (DWORD)(src.right - src.left);
    srcWidth -= AlignDown(&src.left, caps.dwCaps, DDCAPS_ALIGNBOUNDARYSRC, caps.dwAlignBoundarySrc);
    if ((caps.dwCaps & DDCAPS_ALIGNSIZESRC) && caps.dwAlignSizeSrc) src.right -= (LONG)(srcWidth % caps.dwAlignSizeSrc);
    w -= AlignDown(&dest.left, caps.dwCaps, DDCAPS_ALIGNBOUNDARYDEST, caps.dwAlignBoundaryDest);
    if ((caps.dwCaps & DDCAPS_ALIGNSIZEDEST) && caps.dwAlignSizeDest) {
        DWORD rest = w % caps.dwAlignSizeDest;
        dest.right -= (LONG)rest;
        w -= rest;
    }
    if ((int)w <= 0) return 0;
    movie->overlaySurface->UpdateOverlay(&src, GetPrimarySurfaceUnlocked(), &dest, DDOVER_SHOW, NULL);
    return 0;
}

// Returns 1 for any movie in overlay mode that has its surface, even when clipping or the scale
// leaves nothing to show; a refused handle and a graph without a movie both give 0.
int ShowGraphMovieOverlay(int graph, int x, int y, int scale)
{
    MovieRecord *m;
    if (LookUpGraphMovie(graph, NULL, &m) <= 0 || m->frameMode != MovieFrameOverlay || !m->overlaySurface) return 0;
    PutMovieToScreen(scale, x, y, m, 1);
    return 1;
}

int PutMovieGraphToScreenUnlocked(int x, int y, int scale, int show, int graph)
{
    // Tested before the handle, so even a bad graph gives 0 here rather than -1.
    if (DrawStateBlock.ScreenLockedFlag || DrawStateBlock.DrawClipEmpty) return 0;
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    if (!g) return -1;
    WaitUntilActive();
    RefreshMovieFrame(graph, 0);
    MovieRecord *m = FindMovieRecord(g->Movie);
    if (!m) return -1;
    return PutMovieToScreen(scale, x, y, m, show);
}

// Returns 0 also when the file cannot be loaded.
int PlayMovieFileBlockingUnlocked(const char *name, int scale, int keysIgnored)
{
    int sysmem = DrawStateBlock.SystemMemorySetting;
    DrawStateBlock.SystemMemorySetting = 1;
    int graph = ReadGraphFileExUnlocked(name, 0, 0, 0);
    // Put back before the load result is checked, so a failed load does not leave the setting
    // forced on; any value other than 1 comes back as 0.
    DrawStateBlock.SystemMemorySetting = sysmem == 1 ? 1 : 0;
    if (graph < 0) return 0;
    StartGraphMovieUnlocked(graph);
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    int w = g ? g->Width : 0, h = g ? g->Height : 0;
    const ScreenModeSettingsRecord &s = DisplayState.ScreenModeSettings;
    int screenWidth = s.Width ? s.Width : 640, screenHeight = s.Height ? s.Height : 480;
    // A 320 wide movie at scale 1 on a 640 wide screen starts at 160; one larger than the screen
    // gets a negative start and is cut evenly on both sides.
    int left = (screenWidth - scale * w) >> 1, top = (screenHeight - scale * h) >> 1;
    int screen = QueryDrawScreenUnlocked();
    SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
    while (QueryGraphMovieStateUnlocked(graph) == 1) {
        EraseDrawScreenUnlocked();
        PutGraphStretchUnlocked(left, top, left + scale * w, top + scale * h, graph, 0);
        PresentScreenUnlocked();
        int key = FindPressedKeyUnlocked();
        // A nonzero message result ends playback even when keys are ignored.
        if (ProcessMessageUnlocked() != 0 || (keysIgnored == 0 && key != 0)) break;
    }
    // Reached both at the movie's end and after a break, so the graph is released and the caller's
    // draw screen selected again either way.
    ReleaseGraphUnlocked(graph, 0);
    SelectDrawScreenUnlocked(screen);
    return 0;
}
