// The public calls of the graph table and the draw state: the lock around each internal call.
#include "core/api_lock.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/graphics_api.h"
#include "graphics/graphics_device.h"
#include "movie/graph_movies.h"

// Runs calls on the graph table, the draw settings and the matrices one at a time. Each function
// builds an ApiLockScope, then returns the result of its Unlocked counterpart with the arguments
// passed on as they came. The scope ends after the return value has been worked out, so the
// internal call runs wholly under the lock. No state is kept here and no argument is checked here:
// refusals and error values come from the internal calls. Code that already holds the lock uses
// the Unlocked names, as graph_create.cpp does.
int ReleaseGraph(int graph, int logFlag) { ApiLockScope lock; return ReleaseGraphUnlocked(graph, logFlag); }
int ReleaseGraphNoLog(int graph) { ApiLockScope lock; return ReleaseGraphNoLogUnlocked(graph); }
// One scope spans the whole release, so another locked call cannot make or free a graph halfway
// through it.
int ReleaseAllGraphs(int logFlag) { ApiLockScope lock; return ReleaseAllGraphsUnlocked(logFlag); }
int CountGraphs() { ApiLockScope lock; return CountGraphsUnlocked(); }
int SetGraphLostNotify(int graph, int *flag) { ApiLockScope lock; return SetGraphLostNotifyUnlocked(graph, flag); }
// The lock covers the lookup and ends as the pointer is handed back. Work on a record that must
// stay under the lock belongs in an Unlocked function that uses FindGraphRecordUnlocked.
GraphRecord *FindGraphRecord(int graph) { ApiLockScope lock; return FindGraphRecordUnlocked(graph); }
int SetGraphReloadCallback(int (*callback)()) { ApiLockScope lock; return SetGraphReloadCallbackUnlocked(callback); }
int HasGraphReloadCallback() { ApiLockScope lock; return HasGraphReloadCallbackUnlocked(); }

int SetDrawFilterMode(int mode) { ApiLockScope lock; return SetDrawFilterModeUnlocked(mode); }
int QueryDrawFilterMode() { ApiLockScope lock; return QueryDrawFilterModeUnlocked(); }
int SetBlendMode(int kind, int level) { ApiLockScope lock; return SetBlendModeUnlocked(kind, level); }
int QueryBlendMode(int *kind, int *level) { ApiLockScope lock; return QueryBlendModeUnlocked(kind, level); }
int SetBlendMaskGraph(int graph, int borderLevel, int borderRange)
{
    // The scope object needs a name: a nameless temporary would be destroyed at its own semicolon,
    // and the lock would be gone before the return expression runs.
    ApiLockScope lock;
    return SetBlendMaskGraphUnlocked(graph, borderLevel, borderRange);
}
int SetBrightness(int r, int g, int b) { ApiLockScope lock; return SetBrightnessUnlocked(r, g, b); }
// The three channels are read in one locked call; three separate calls would let a SetBrightness
// from another thread in between them.
int QueryBrightness(int *r, int *g, int *b) { ApiLockScope lock; return QueryBrightnessUnlocked(r, g, b); }
int SelectDrawScreen(int screen) { ApiLockScope lock; return SelectDrawScreenUnlocked(screen); }
int QueryDrawScreen() { ApiLockScope lock; return QueryDrawScreenUnlocked(); }
// The four edges go in together, so no other locked call works with only some of them changed.
int SetDrawClipRect(int left, int top, int right, int bottom)
{
    ApiLockScope lock;
    return SetDrawClipRectUnlocked(left, top, right, bottom);
}
int QueryDrawClipRect(RECT *out) { ApiLockScope lock; return QueryDrawClipRectUnlocked(out); }
int SetDrawTargetArea(const RECT *area) { ApiLockScope lock; return SetDrawTargetAreaUnlocked(area); }
int SetKeyColor(int r, int g, int b) { ApiLockScope lock; return SetKeyColorUnlocked(r, g, b); }
int QueryKeyColor(int *r, int *g, int *b) { ApiLockScope lock; return QueryKeyColorUnlocked(r, g, b); }
int EnableZBuffer(int flag) { ApiLockScope lock; return EnableZBufferUnlocked(flag); }
int EnableZWrite(int flag) { ApiLockScope lock; return EnableZWriteUnlocked(flag); }
int EnableD3DLines(int flag) { ApiLockScope lock; return EnableD3DLinesUnlocked(flag); }
// Size and colour depth come from one locked call, so the three values belong to the same moment.
int QueryScreenSize(int *width, int *height, int *bits) { ApiLockScope lock; return QueryScreenSizeUnlocked(width, height, bits); }
int IsHardware3DInUse() { ApiLockScope lock; return IsHardware3DInUseUnlocked(); }

int SetUseTextureGraphs(int flag) { ApiLockScope lock; return SetUseTextureGraphsUnlocked(flag); }
int SetKeyColorFromImage(int flag) { ApiLockScope lock; return SetKeyColorFromImageUnlocked(flag); }
int SetAlphaChannelGraphs(int flag) { ApiLockScope lock; return SetAlphaChannelGraphsUnlocked(flag); }
// Goes to the same internal setter as SetAlphaChannelGraphs: the two names share one setting, and
// a change to that setter reaches both.
int SetAlphaChannelGraphs2(int flag) { ApiLockScope lock; return SetAlphaChannelGraphsUnlocked(flag); }
int QueryAlphaChannelGraphs() { ApiLockScope lock; return QueryAlphaChannelGraphsUnlocked(); }
int QueryAlphaChannelGraphs2() { ApiLockScope lock; return QueryAlphaChannelGraphsUnlocked(); }
int SetAlphaTestGraphs(int flag) { ApiLockScope lock; return SetAlphaTestGraphsUnlocked(flag); }
// Second name for the setting behind SetAlphaTestGraphs; the two query names share one internal
// call in the same way.
int SetAlphaTestGraphs2(int flag) { ApiLockScope lock; return SetAlphaTestGraphsUnlocked(flag); }
int QueryAlphaTestGraphs() { ApiLockScope lock; return QueryAlphaTestGraphsUnlocked(); }
int QueryAlphaTestGraphs2() { ApiLockScope lock; return QueryAlphaTestGraphsUnlocked(); }
int SetDrawValidGraphs(int flag) { ApiLockScope lock; return SetDrawValidGraphsUnlocked(flag); }
// Shares its internal setter with SetDrawValidGraphs. Here only the setter has a second name;
// there is one query for both.
int SetDrawValidGraphs2(int flag) { ApiLockScope lock; return SetDrawValidGraphsUnlocked(flag); }
int QueryDrawValidGraphs() { ApiLockScope lock; return QueryDrawValidGraphsUnlocked(); }
int SetGraphsInSystemMemory(int flag) { ApiLockScope lock; return SetGraphsInSystemMemoryUnlocked(flag); }
int QueryGraphsInSystemMemory() { ApiLockScope lock; return QueryGraphsInSystemMemoryUnlocked(); }
int SetGraphsInVideoMemory(int flag) { ApiLockScope lock; return SetGraphsInVideoMemoryUnlocked(flag); }
int QueryGraphsInVideoMemory() { ApiLockScope lock; return QueryGraphsInVideoMemoryUnlocked(); }
int Set32BitTextureGraphs(int flag) { ApiLockScope lock; return Set32BitTextureGraphsUnlocked(flag); }
int Query32BitTextureGraphs() { ApiLockScope lock; return Query32BitTextureGraphsUnlocked(); }
int SetForcedColorBitDepth(int bits) { ApiLockScope lock; return SetForcedColorBitDepthUnlocked(bits); }
// The depth goes to the same internal setter as in SetForcedColorBitDepth, so the later of two
// calls wins whichever name it used.
int SetForcedColorBitDepth2(int bits) { ApiLockScope lock; return SetForcedColorBitDepthUnlocked(bits); }
int QueryForcedColorBitDepth() { ApiLockScope lock; return QueryForcedColorBitDepthUnlocked(); }
int QueryForcedColorBitDepth2() { ApiLockScope lock; return QueryForcedColorBitDepthUnlocked(); }
int SetUploadOption(int value) { ApiLockScope lock; return SetUploadOptionUnlocked(value); }
int QueryUploadOption() { ApiLockScope lock; return QueryUploadOptionUnlocked(); }
int SetDibKeepFormat(int flag) { ApiLockScope lock; return SetDibKeepFormatUnlocked(flag); }
int SetMovieOption(int value) { ApiLockScope lock; return SetMovieOptionUnlocked(value); }

// The pointer goes on untested; what a null matrix does is settled in the internal call, here and
// in the other matrix calls.
int SetWorldMatrix(const Matrix4x4 *m) { ApiLockScope lock; return SetWorldMatrixUnlocked(m); }
int SetViewMatrix(const Matrix4x4 *m) { ApiLockScope lock; return SetViewMatrixUnlocked(m); }
int SetProjectionMatrix(const Matrix4x4 *m) { ApiLockScope lock; return SetProjectionMatrixUnlocked(m); }
int SetViewportMatrix(const Matrix4x4 *m) { ApiLockScope lock; return SetViewportMatrixUnlocked(m); }
int QueryWorldMatrix(Matrix4x4 *out) { ApiLockScope lock; return QueryWorldMatrixUnlocked(out); }
int QueryViewMatrix(Matrix4x4 *out) { ApiLockScope lock; return QueryViewMatrixUnlocked(out); }
int QueryProjectionMatrix(Matrix4x4 *out) { ApiLockScope lock; return QueryProjectionMatrixUnlocked(out); }
// Holding the lock for the whole projection keeps a matrix setter on another thread from changing
// a matrix between two steps of it.
int ProjectToScreen(const Vector3 *point, float *x, float *y)
{
    ApiLockScope lock;
    return ProjectToScreenUnlocked(point, x, y);
}
int SetDefaultCamera() { ApiLockScope lock; return SetDefaultCameraUnlocked(); }
int QueryGraphSize(int graphOrScreen, int *width, int *height)
{
    ApiLockScope lock;
    return QueryGraphSizeUnlocked(graphOrScreen, width, height);
}
