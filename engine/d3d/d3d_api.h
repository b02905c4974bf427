// The public calls of this subsystem (declarations only; engine.h gathers every group).
#pragma once
#include <windows.h>
#include <ddraw.h>

struct IDirect3DDevice7;
struct GraphCreateFlags;
struct ImageColorFormat;
struct TextureFormatEntry;

// The current 3-D device, null when there is none.
IDirect3DDevice7 *GetD3DDevice();
// 1 = texture tiles sized from the screen width (the default), 0 = from the device's largest
// texture. 0.
int SetScreenWidthTextureLimit(int flag);
// 0 = automatic tile sizes; else every texture edge is the smallest power of two from the
// minimum texture size that is at least size (capped at 65,536). 0.
int SetFixedTextureSize(int size);
int SetD3DReservedOption(int value);
// Draws the pending vertices; 0, -1 without Direct3D.
int FlushD3DBatch();
// Room for six vertices of the current vertex kind (two triangles), null without Direct3D.
void *GetD3DQuadVertexBuffer();
// Counts the six vertices written at the pointer GetD3DQuadVertexBuffer gave.
void CommitD3DQuad();
// The graph's first texture becomes the current texture (nothing for a non-texture graph).
void SetD3DTextureGraph(int graph);
// 1 = free-form quads always drawn tile by tile with two triangles; 0 (default) = subdivided. 0.
int SetQuadTileMapping(int flag);
// Texture formats; null for a kind outside 0..8 or a null pointer.
const DDPIXELFORMAT *QueryTexturePixelFormat(int alphaChannel, int alphaTest, int bits32, int drawTarget);
const ImageColorFormat *QueryTextureColorFormat(int alphaChannel, int alphaTest, int bits32, int drawTarget);
const DDPIXELFORMAT *QueryTexturePixelFormatOfFlags(const GraphCreateFlags *flags);
const ImageColorFormat *QueryTextureColorFormatOfFlags(const GraphCreateFlags *flags);
const TextureFormatEntry *QueryTextureFormatEntry(int kind);
const ImageColorFormat *QueryTextureKindColorFormat(int kind);
// The texture format kind (0..8) of a flag set.
int SelectTexturePixelFormat(const GraphCreateFlags *flags);
const DDPIXELFORMAT *QueryZBufferPixelFormat(int ignored);
