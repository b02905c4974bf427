/*
 * Answers Direct3D service calls with fixed results and reaches no device. State setters mostly
 * report 0, pointer queries give null, and work that would build, fill or lock graph textures
 * reports -1. Arguments are never read and no state is kept here, so the order of calls does not
 * matter.
 */
#include "d3d/d3d_services.h"
#include "core/engine_steps.h"

int RestoreAllTextures()
{
    // The noted step is the only effect; 0 comes back whatever the step call does.
    NoteEngineStep("RestoreAllTextures");
    return 0;
}

void FlushD3DBatchUnlocked() {}
void EndCurrentD3DScene() {}

// Null is the only answer, so a caller must test it before calling through the pointer.
IDirect3DDevice7 *GetD3DDeviceUnlocked() { return nullptr; }
int ResetSurface3DTable() { return -1; }
// The record is not read, so a null graph also gives 0 and a real one keeps its fields unchanged.
int ReleaseGraphTiles(GraphRecord *) { return 0; }
int SetD3DFilterMode(int) { return 0; }
int RefreshD3DDiffuseForBlend(int, int) { return 0; }
int RefreshD3DDiffuseColor() { return 0; }
int SetD3DBlendGraph(GraphRecord *, int, int) { return 0; }
int SetD3DViewportToRect(const int *) { return 0; }
int NotifyD3DZBufferUse(int) { return 0; }
int NotifyD3DZBufferWrite(int) { return 0; }
int SetD3DWorldTransform(const Matrix4x4 *) { return 0; }
int SetD3DViewTransform(const Matrix4x4 *) { return 0; }
int SetD3DProjectionTransform(const Matrix4x4 *) { return 0; }
int SetD3DDrawTarget(int) { return -1; }
// A 0 here does not promise a usable format: the format queries below return null for every
// argument.
int SelectTexturePixelFormatUnlocked(const GraphCreateFlags *) { return 0; }
const DDPIXELFORMAT *QueryTextureFormatEntryUnlocked(int) { return nullptr; }
const ImageColorFormat *QueryTextureKindColorFormatUnlocked(int) { return nullptr; }
const ImageColorFormat *QueryTextureColorFormatUnlocked(int, int, int, int) { return nullptr; }
const DDPIXELFORMAT *QueryZBufferPixelFormatUnlocked() { return nullptr; }
int DivideGraphIntoTiles(GraphRecord *) { return -1; }
int CreateGraphTextures(GraphRecord **, int, int, int, int, int) { return -1; }
int CreateCutOutGraphTiles(GraphRecord *, int, int, int, int, GraphRecord *) { return -1; }
int TransferImageToGraphTiles(const ImageColorFormat *, HBITMAP, HBITMAP, int, int, GraphRecord *, int,
                              const GraphImage *, const GraphImage *)
{
    return -1;
}
int TransferImageRectToGraphTiles(const ImageColorFormat *, HBITMAP, HBITMAP, const RECT *, int, int, GraphRecord *,
                                  int, const GraphImage *, const GraphImage *)
{
    return -1;
}
int TransferImageToDivGraphs(const ImageColorFormat *, HBITMAP, HBITMAP, GraphRecord **, int, int, const GraphImage *,
                             const GraphImage *)
{
    return -1;
}
int SetGraphTexturesKeyColor(GraphRecord *, int, int, int) { return -1; }
int FillGraphTextures(GraphRecord *, int, int, int, int) { return -1; }
// The output pointers are left unwritten, so after -1 a caller must not read them unless it set
// them beforehand.
int LockGraphTextures(GraphRecord *, int *, void **, const ImageColorFormat **) { return -1; }
int UnlockGraphTextures(GraphRecord *) { return -1; }
int MakeGraphZBuffer(GraphRecord *, int) { return -1; }
// The destination format keeps its former contents.
int CopyTextureColorFormat(ImageColorFormat *, const GraphCreateFlags *) { return -1; }
int RestoreGraphTextures(GraphRecord *) { return -1; }
int CaptureScreenToGraph(int, int, int, int, int, int) { return -1; }
