// What the engine core and the graphics core call in the Direct3D back end. No device is made
// until the back end is built; these then have nothing to do.
#pragma once
#include <windows.h>
#include <ddraw.h>

struct GraphRecord;
struct IDirect3DDevice7;

// Rebuilds the image surface of every texture after a device loss.
int RestoreAllTextures();
// Draws the pending vertex batch of the current device slot.
void FlushD3DBatchUnlocked();
// Flushes and ends the scene of the current device slot.
void EndCurrentD3DScene();

// The current device, null while there is none.
IDirect3DDevice7 *GetD3DDeviceUnlocked();
// Empties the texture-tile table; -1 when no Direct3D object exists.
int ResetSurface3DTable();
// Frees the texture tiles of a texture graph.
int ReleaseGraphTiles(GraphRecord *graph);
// Draw-state changes passed on to the device.
int SetD3DFilterMode(int mode);
int RefreshD3DDiffuseForBlend(int kind, int level);
int RefreshD3DDiffuseColor();
int SetD3DBlendGraph(GraphRecord *graph, int borderLevel, int borderRange);
// rect: left, top, right, bottom. 0, or -1 when the device refuses the viewport.
int SetD3DViewportToRect(const int *rect);
int NotifyD3DZBufferUse(int flag);
int NotifyD3DZBufferWrite(int flag);
// Transforms and render target of the device.
struct Matrix4x4;
int SetD3DWorldTransform(const Matrix4x4 *m);
int SetD3DViewTransform(const Matrix4x4 *m);
int SetD3DProjectionTransform(const Matrix4x4 *m);
// 0 when the device accepts the draw screen as its render target, else -1.
int SetD3DDrawTarget(int screen);
// Texture formats of the device.
struct GraphCreateFlags;
struct ImageColorFormat;
// The texture format kind (0..8) for graphs made with these flags.
int SelectTexturePixelFormatUnlocked(const GraphCreateFlags *flags);
// The pixel format and the colour format of a texture kind; null without a device.
const DDPIXELFORMAT *QueryTextureFormatEntryUnlocked(int kind);
const ImageColorFormat *QueryTextureKindColorFormatUnlocked(int kind);
// The colour format of the texture kind for alpha channel, alpha test, 32-bit and draw target;
// null without a device.
const ImageColorFormat *QueryTextureColorFormatUnlocked(int alphaChannel, int alphaTest, int is32Bit, int drawTarget);
// The 16-bit Z-buffer pixel format of the device; null without one.
const DDPIXELFORMAT *QueryZBufferPixelFormatUnlocked();
// Texture tiles of texture graphs. Without a device no graph is a texture; these fail.
struct GraphImage;
int DivideGraphIntoTiles(GraphRecord *graph);
int CreateGraphTextures(GraphRecord **graphs, int count, int xNum, int yNum, int cellWidth, int cellHeight);
int CreateCutOutGraphTiles(GraphRecord *graph, int x, int y, int width, int height, GraphRecord *parent);
int TransferImageToGraphTiles(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, int srcX,
                              int srcY, GraphRecord *graph, int fromBitmap, const GraphImage *srcImage,
                              const GraphImage *alphaImage);
int TransferImageRectToGraphTiles(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap,
                                  const RECT *srcRect, int destX, int destY, GraphRecord *graph, int fromBitmap,
                                  const GraphImage *srcImage, const GraphImage *alphaImage);
int TransferImageToDivGraphs(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap,
                             GraphRecord **graphs, int count, int fromBitmap, const GraphImage *srcImage,
                             const GraphImage *alphaImage);
int SetGraphTexturesKeyColor(GraphRecord *graph, int r, int g, int b);
int FillGraphTextures(GraphRecord *graph, int r, int g, int b, int a);
int LockGraphTextures(GraphRecord *graph, int *pitch, void **pixels, const ImageColorFormat **format);
int UnlockGraphTextures(GraphRecord *graph);
int MakeGraphZBuffer(GraphRecord *graph, int want);
int CopyTextureColorFormat(ImageColorFormat *out, const GraphCreateFlags *flags);
int RestoreGraphTextures(GraphRecord *graph);
int CaptureScreenToGraph(int left, int top, int right, int bottom, int graph, int flag);
