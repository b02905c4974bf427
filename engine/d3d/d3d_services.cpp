#include "d3d/d3d_services.h"
#include "core/engine_steps.h"

int RestoreAllTextures()
{
    NoteEngineStep("RestoreAllTextures");
    return 0;
}

void FlushD3DBatchUnlocked() {}
void EndCurrentD3DScene() {}

IDirect3DDevice7 *GetD3DDeviceUnlocked() { return nullptr; }
int ResetSurface3DTable() { return -1; }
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
int SelectTexturePixelFormatUnlocked(const GraphCreateFlags *) { return 0; }
const DDPIXELFORMAT *QueryTextureFormatEntryUnlocked(int) { return nullptr; }
const ImageColorFormat *QueryTextureKindColorFormatUnlocked(int) { return nullptr; }
const ImageColorFormat *QueryTextureColorFormatUnlocked(int, int, int, int) { return nullptr; }
const DDPIXELFORMAT *QueryZBufferPixelFormatUnlocked() { return nullptr; }
