// The Direct3D 7 back end as the rest of the engine sees it: the device slots with their cached
// states and vertex batches, texture formats and texture tiles of graphs, graph and shape draws.
// Everything here runs under the engine lock.
#pragma once
#include <stdint.h>
#include <windows.h>
#include <ddraw.h>
#include <d3d.h>

#include "graphics/draw_state.h"
#include "graphics/engine_handle.h"
#include "memimg/tri3d.h"

struct GraphRecord;
struct ImageSurfaceRecord;
struct GraphCreateFlags;
struct ImageColorFormat;
struct Matrix4x4;

// ---- Vertex layouts (pre-transformed; TexturedVertex is shared with the software 3-D lists) ----
struct ShapeVertex {
    float X, Y, Z, Rhw;
    unsigned int Diffuse;
};
struct TwoTextureVertex {
    float X, Y, Z, Rhw;
    unsigned int Diffuse;
    unsigned int Specular;  // always 0xFFFFFFFF
    float U1, V1;           // blend graph
    float U2, V2;           // graph texture
};
static_assert(sizeof(ShapeVertex) == 20, "ShapeVertex is 20 bytes");
static_assert(sizeof(TwoTextureVertex) == 40, "TwoTextureVertex is 40 bytes");

#define D3D_VERTEX_SHAPE 0
#define D3D_VERTEX_TEXTURED 1
#define D3D_VERTEX_TWO_TEXTURE 2

struct D3DVertexKindEntry {
    int Capacity;     // vertices that fit the slot buffer
    DWORD Format;     // flexible vertex format
    int Size;         // bytes per vertex
};
extern const D3DVertexKindEntry D3DVertexKindTable[3];

#define D3D_SLOT_COUNT 4
#define D3D_SHAPE_CAPACITY 3225
#define D3D_TEXTURED_CAPACITY 2340
#define D3D_TWO_TEXTURE_CAPACITY 1638

// One texture stage: the bound texture and its operations (D3DTA_* / D3DTOP_*; -1 = keep).
struct D3DStageRecord {
    IDirectDrawSurface7 *Texture;
    int16_t AlphaArg1, AlphaArg2, AlphaOp, ColorArg1, ColorArg2, ColorOp;
};

// Cached render states in slot order.
enum D3DCachedRenderState {
    D3DCacheAlphaTestEnable,
    D3DCacheAlphaRef,
    D3DCacheAlphaFunc,
    D3DCacheAlphaBlendEnable,
    D3DCacheTextureFactor,
    D3DCacheSrcBlend,
    D3DCacheDestBlend,
    D3DCacheCount
};

struct D3DDeviceSlot {
    int Used;
    IDirect3DDevice7 *Device;
    IDirectDrawSurface7 *DefaultTarget;
    IDirectDrawSurface7 *CurrentTarget;  // null = never set
    IDirectDrawSurface7 *Texture;        // bound for the next draws, null = untextured
    IDirectDrawSurface7 *BlendTexture;   // blend graph, null = none
    int UseDiffuse;
    int ForceBlend;
    int BlendMode;                       // 0..6
    int BlendBorderLevel;                // 0..255, -1 at creation
    int BlendBorderRange;
    int AlphaChannel;
    int AlphaTest;
    int BlendPending;
    int TexturePending;
    int NoDraw;                          // flushes skip the draw call
    int ForceAll;                        // every setter writes even when the cache is equal
    int RenderStates[D3DCacheCount];
    int StageCount;
    D3DStageRecord Stages[4];
    int InScene;
    int Filter;                          // 0 point, 1 linear
    int ZEnable, ZWriteEnable, ShadeMode, Addressing, Perspective, Lighting, ColorKeyEnable;
    // The batch.
    uint8_t *WritePointer;
    int VertexCount;
    int VertexKind;
    D3DPRIMITIVETYPE PrimitiveType;      // 0 = none
    D3DVIEWPORT7 Viewport;
    uint8_t *BufferStart[3];
    ShapeVertex ShapeBuffer[D3D_SHAPE_CAPACITY];
    TexturedVertex TexturedBuffer[D3D_TEXTURED_CAPACITY];
    TwoTextureVertex TwoTextureBuffer[D3D_TWO_TEXTURE_CAPACITY];
};

// One texture format: the DirectDraw pixel format and its colour format (empty while the colour
// format's depth is 0).
struct TextureFormatEntry {
    DDPIXELFORMAT PixelFormat;
    uint8_t ColorFormat[1060];  // an ImageColorFormat
};
#define TEXTURE_FORMAT_KINDS 9

#define SURFACE3D_TABLE_SIZE 65536
#define GRAPH_TILE_MAX 64

// One texture tile of a graph.
struct Surface3DRecord {
    int Serial;
    int *LostFlag;
    int16_t X, Y;              // place in the graph
    uint16_t U, V;             // offset in its texture, texels
    int16_t SrcX, SrcY;        // where its pixels come from in the source image
    int16_t Width, Height;
    TexturedVertex Corners[4]; // top-left, top-right, bottom-left, bottom-right
    uint8_t CornerFlags[4];
    // The texel column and row round the tile repeat its edge texels (a divided graph's cell):
    // every write of its texels fills them again.
    uint8_t Framed;
    int Owner;                 // graph handle
    int ImageSurface;          // image-surface handle, shared by reference count
    // Every texel of the tile had full alpha when its image surface's write count was
    // OpaqueWriteCount (an upload of the whole tile found it so); a later write voids it.
    int Opaque;
    unsigned int OpaqueWriteCount;
};

// The module state.
struct D3DModuleState {
    IDirect3D7 *Object;
    int CurrentSlot;
    D3DDEVICEDESC7 ChosenDeviceDesc;
    unsigned int MinTextureSize, MaxTextureSize, FixedTextureSize;
    unsigned int CurrentDiffuseColor;
    float BlendGraphSize[4];     // width, height, 1 / width, 1 / height
    int DrawToFront;
    int DrawSuppressed;
    DDPIXELFORMAT ZBufferPixelFormat;
    int LastCaptureMethod[2];
    int ScreenWidthLimitOff;     // 0 = tiles sized from the screen width (the default)
    int QuadTileMapping;
    int Started;
    int ScreenBits;              // colour depth of the screen Direct3D started on
    int ScreenWidth;
    IDirectDrawSurface7 *PrimarySurface;
    IDirectDrawSurface7 *BackSurface;
    IDirectDrawSurface7 *MaskSurface;
    // The draw screen's depth surface while it is attached to the mask surface (see
    // SelectD3DScreenTarget), else null, and the surface it came from (held meanwhile).
    IDirectDrawSurface7 *MaskDepth;
    IDirectDrawSurface7 *MaskDepthOwner;
    int WindowMode;
    // Where a graph draw screen's pixel (0, 0) lies in the surface the device renders to: a part
    // cut out of a graph shares its parent's texture or surface. 0 for the screens.
    int TargetOffsetX, TargetOffsetY;
    // The image surface of the texture graph rendered into, 0 while the target is a screen: its
    // edges are extended when the target changes.
    int TargetImageSurface;
    TextureFormatEntry TextureFormats[TEXTURE_FORMAT_KINDS];
    int Surface3DCount;
    int Surface3DUsedEnd;
    int Surface3DSerial;
    // How the draw being queued samples keyed textures: 0 as they are, else through the
    // key-cleared companion of that kind (a filtered transparent draw; see d3d_key_clear.cpp).
    int KeyClearedSampling;
};
extern D3DModuleState D3DState;
extern D3DDeviceSlot D3DSlots[D3D_SLOT_COUNT];
extern Surface3DRecord *Surface3DTable[SURFACE3D_TABLE_SIZE];

// Where draw-screen pixel (0, 0) lies on the render target: the target area's corner moved by the
// draw screen's place in its surface. Every vertex and the viewport are placed from it.
inline int D3DOriginX() { return DrawStateBlock.DrawTargetArea.left + D3DState.TargetOffsetX; }
inline int D3DOriginY() { return DrawStateBlock.DrawTargetArea.top + D3DState.TargetOffsetY; }

// The current slot's record (its low 16 bits index the table).
inline D3DDeviceSlot *CurrentD3DSlotRecord() { return &D3DSlots[D3DState.CurrentSlot & 3]; }
// The slot record when the object exists and the slot is used, else null.
// The slot when the device object exists and the slot is in use; inline, since every batched
// draw asks several times.
inline D3DDeviceSlot *UsableD3DSlot(int slot)
{
    if (!D3DState.Object || slot < 0 || slot >= D3D_SLOT_COUNT || !D3DSlots[slot].Used) return NULL;
    return &D3DSlots[slot];
}

// ---- Start, slots and end ----------------------------------------------------------------
// The screens Direct3D draws on, given by the DirectDraw back end after it made them (and again
// after a reset), with the window mode.
void SetD3DScreenSurfaces(IDirectDrawSurface7 *primary, IDirectDrawSurface7 *back, int windowMode);
// Starts on the DirectDraw object and the screens given above.
int StartD3DGraphics();
// The same on a given DirectDraw object and surfaces (tests without the screen set-up).
int StartD3DGraphicsOn(IDirectDraw7 *ddraw, IDirectDrawSurface7 *primary, IDirectDrawSurface7 *back, int screenBits,
                       int screenWidth, int windowMode);
// Steps after the object was taken: device choice, Z format, slot, texture formats, limits.
int StartD3DGraphicsWithObject(IDirect3D7 *object, IDirectDrawSurface7 *back, int screenBits);
int EndD3DGraphics();
int ReleaseDirect3D();
int RestoreD3DAfterReset();
int CreateD3DDeviceSlot(IDirectDrawSurface7 *surface);
int RecreateD3DDevice(int slot);
void ResetD3DDeviceStates(int slot);
int DeleteD3DDevice(int slot);
int ReleaseAllD3DDeviceSlots();
int ReleaseD3DDeviceSlot(int slot);
void BeginD3DScene();
int BeginD3DSceneInSlot(int slot);
int EndD3DScene(int slot);
int EndCurrentD3DScene();
// Ends the scene of a draw to the front screen and, in a window, makes it show on the screen.
int EndFrontD3DScene();
int SetD3DViewport(int slot, const D3DVIEWPORT7 *viewport);
// rect: left, top, right, bottom.
int SetD3DViewportToRect(const int *rect);
int SelectD3DScreenTarget(int maskFlag);
int SetD3DDrawTarget(int screen);
// The surface the device renders into for the current draw screen (the back screen when it has
// none of its own), with the draw screen's place in it.
IDirectDrawSurface7 *D3DDrawScreenSurface(int *offsetX, int *offsetY);
int SetD3DRenderTarget(int slot, IDirectDrawSurface7 *surface);
int ClearD3DDrawTargetGraph();
IDirect3DDevice7 *GetD3DDeviceUnlocked();
IDirect3DDevice7 *GetD3DDeviceOfSlot(int slot);
int SetD3DWorldTransform(const Matrix4x4 *m);
int SetD3DViewTransform(const Matrix4x4 *m);
int SetD3DProjectionTransform(const Matrix4x4 *m);
int SetD3DWorldTransformInSlot(int slot, const Matrix4x4 *m);
int SetD3DViewTransformInSlot(int slot, const Matrix4x4 *m);
int SetD3DProjectionTransformInSlot(int slot, const Matrix4x4 *m);
int NotifyD3DZBufferUse(int value);
int NotifyD3DZBufferWrite(int value);
// The surface the mask screen draws into (set by the mask code); a new one, or none, first gives
// the draw screen its depth surface back.
void SetD3DMaskSurface(IDirectDrawSurface7 *surface);
// Attaches the depth surface the mask surface holds for the draw screen to the surface it came
// from again; nothing when it holds none. Before either surface is released.
void ReturnD3DMaskDepth();
// Puts the module state back to its start-of-process values (engine-state reset, tests).
void ClearD3DState();

// ---- Render-state cache and blend recipes -------------------------------------------------
int SetD3DTexture(int slot, IDirectDrawSurface7 *texture);
int SetD3DBlendTexture(int slot, int borderLevel, IDirectDrawSurface7 *texture, int borderRange);
// alphaTest: 0 none, 1 texels of alpha above one half pass, D3D_ALPHA_TEST_CLEAR texels of any
// alpha above 0 pass. D3D_CLEAR_TO_WHITE: no test, every texel is drawn (and writes its depth)
// with its colour faded to white as its alpha falls, so that a multiply leaves the screen as it
// is under a clear texel.
#define D3D_ALPHA_TEST_CLEAR 2
#define D3D_CLEAR_TO_WHITE 3
int SetD3DBlendMode(int slot, int alphaTest, int alphaChannel, int mode);
int SetD3DForceBlend(int slot, int flag);
int SetD3DUseDiffuse(int slot, int flag);
int SetD3DFilter(int slot, int filter);
int SetD3DZEnable(int slot, int value);
int SetD3DZWriteEnable(int slot, int value);
int SetD3DShadeMode(int slot, int mode);
int SetD3DColorKeyEnable(int slot, int flag);
int SetD3DPerspective(int slot, int flag);
int SetD3DCullMode(int slot, int flag);
int ApplyD3DStageDefaults(int slot);
int ApplyD3DBlendState(int slot);
int CopyD3DSlotStates(int source, int target);
int SetD3DFilterMode(int mode);
int SetD3DBlendGraph(GraphRecord *graph, int borderLevel, int borderRange);
int RefreshD3DDiffuseForBlend(int kind, int level);
int RefreshD3DDiffuseColor();
unsigned int ComputeD3DDiffuseColor();
// Draw flags of PrepareD3DDrawState.
#define D3D_DRAW_TRANS 0x01
#define D3D_DRAW_KEEP_ALPHA_KIND 0x02
#define D3D_DRAW_Z 0x04
#define D3D_DRAW_GOURAUD 0x08
#define D3D_DRAW_PERSPECTIVE 0x10
#define D3D_DRAW_VERTEX_COLOR 0x20
#define D3D_DRAW_FORCE_BLEND 0x40
// Every texel of the graph has full alpha: a keyed draw needs no alpha test.
#define D3D_DRAW_OPAQUE 0x80
void PrepareD3DDrawState(const Surface3DRecord *tile, int flags);
// The same for a tile whose image surface was looked up already (null: none).
void PrepareD3DDrawStateFor(const ImageSurfaceRecord *is, int imageSurface, int flags);

// ---- Key-cleared companions of keyed textures --------------------------------------------
// Kinds of companion: clear texels take their opaque neighbours' colour, or black.
#define KEY_CLEAR_NEIGHBOURS 1
#define KEY_CLEAR_BLACK 2
// The texture a draw samples for a tile's image surface: its key-cleared companion while
// KeyClearedSampling is set, else the texture itself (null without one).
IDirectDrawSurface7 *SampledTexture(int imageSurface);
// The companion of the kind of a keyed texture (made or refilled when its texels were written
// since), or the texture itself when it has no clear texels or no companion can be made.
IDirectDrawSurface7 *KeyClearedTexture(int imageSurface, int kind);
// Releases the companions of an image surface that goes away.
void DropKeyClearedTexture(int imageSurface);
// Releases every companion (the end of the texture tiles).
void DropAllKeyClearedTextures();

// ---- Texture formats and tiles ------------------------------------------------------------
// Clears the table, enumerates the device's texture formats and fills the missing kinds.
// -1 without a plain 16-bit format.
int FillTextureFormatTable(IDirect3DDevice7 *device);
int SelectTexturePixelFormatUnlocked(const GraphCreateFlags *flags);
const DDPIXELFORMAT *QueryTexturePixelFormatOfFlagsUnlocked(const GraphCreateFlags *flags);
const ImageColorFormat *QueryTextureColorFormatOfFlagsUnlocked(const GraphCreateFlags *flags);
// Kinds outside 0..8 give null.
const DDPIXELFORMAT *QueryTextureFormatEntryUnlocked(int kind);
// A texture description of the image surface's size and texture kind, with the caps given.
DDSURFACEDESC2 TextureDescLike(const ImageSurfaceRecord *is, DWORD caps, DWORD caps2);
const TextureFormatEntry *QueryTextureFormatRecordUnlocked(int kind);
const ImageColorFormat *QueryTextureKindColorFormatUnlocked(int kind);
const DDPIXELFORMAT *QueryTexturePixelFormatUnlocked(int alphaChannel, int alphaTest, int bits32, int drawTarget);
const ImageColorFormat *QueryTextureColorFormatUnlocked(int alphaChannel, int alphaTest, int bits32, int drawTarget);
// Copies the colour format of the flags' kind; -1 for a null buffer.
int CopyTextureColorFormat(ImageColorFormat *out, const GraphCreateFlags *flags);
const DDPIXELFORMAT *QueryZBufferPixelFormatUnlocked();

// Texture edges covering length; returns their count (at most 64 written to out).
int SplitTextureSizes(int length, int *out, int large);
int AddSurface3DData(int texWidth, int texHeight, int x, int y, int width, int height, int srcX, int srcY, int owner,
                     int shareWith, int u, int v, const GraphCreateFlags *flags);
int AddSurface3DDataSet(int texWidth, int texHeight, int count, int columns, int rows, int cellWidth, int cellHeight,
                        GraphRecord **graphs, const GraphCreateFlags *flags);
int RemoveSurface3DData(int handle);
int RemoveAllSurface3DData();
// Frees every tile record whether or not Direct3D runs (the end in the released state).
void ForgetAllSurface3DData();
int ResetSurface3DTable();
// The tile record of a handle, or null; inline, since every graph draw looks up its tiles.
inline Surface3DRecord *FindSurface3DRecord(int handle)
{
    if (handle < 0 || EngineHandleKind(handle) != HandleKindSurface3D) return NULL;
    Surface3DRecord *r = Surface3DTable[EngineHandleSlot(handle)];
    return r && r->Serial == EngineHandleSerial(handle) ? r : NULL;
}
Surface3DRecord *GetSurface3DRecord(int handle);
// Whether every tile of the graph is known to hold only texels of full alpha.
int GraphTilesOpaque(const GraphRecord *graph);
int SetSurface3DLostNotify(int handle, int *flag);
int LockSurface3D(int handle, int *pitch, void **pixels);
int UnlockSurface3D(int handle);
int OnSurface3DDrawTarget(GraphRecord *graph);
int CreateGraphTextures(GraphRecord **graphs, int count, int columns, int rows, int cellWidth, int cellHeight);
int DivideGraphIntoTiles(GraphRecord *graph);
int CreateCutOutGraphTiles(GraphRecord *graph, int x, int y, int width, int height, GraphRecord *parent);
// Gives the tiles of a divided graph's cells (handles: count cells) textures of their own
// layout: each tile with a frame one texel wide around it that repeats its edge texels, so that
// no sampling at a cell's edge (filtered, turned, as triangles) reaches another cell's texels.
// 0, or -1 with the cells left as they were.
int SpaceOutCellTiles(const int *handles, int count);
// Repeats a framed tile's edge texels into its frame again after its texels were written.
void RefillTileFrame(const Surface3DRecord *t);
int ReleaseGraphTiles(GraphRecord *graph);
int RestoreGraphTextures(GraphRecord *graph);
int RestoreAllTextures();
int FillGraphTextures(GraphRecord *graph, int r, int g, int b, int a);
int LockGraphTextures(GraphRecord *graph, int *pitch, void **pixels, const ImageColorFormat **format);
int UnlockGraphTextures(GraphRecord *graph);
int SetGraphTexturesKeyColor(GraphRecord *graph, int r, int g, int b);
int MakeGraphZBuffer(GraphRecord *graph, int z);
struct GraphImage;
// fromBitmap 1: the pixels come from the two GDI bitmaps; otherwise from the two images.
int TransferImageToGraphTiles(const ImageColorFormat *format, HBITMAP bitmap, HBITMAP alphaBitmap, int srcX, int srcY,
                              GraphRecord *graph, int fromBitmap, const GraphImage *image, const GraphImage *alphaImage);
int TransferImageRectToGraphTiles(const ImageColorFormat *format, HBITMAP bitmap, HBITMAP alphaBitmap,
                                  const RECT *srcRect, int destX, int destY, GraphRecord *graph, int fromBitmap,
                                  const GraphImage *image, const GraphImage *alphaImage);
int TransferImageToDivGraphs(const ImageColorFormat *format, HBITMAP bitmap, HBITMAP alphaBitmap, GraphRecord **graphs,
                             int count, int fromBitmap, const GraphImage *image, const GraphImage *alphaImage);
// A movie frame into the graph's tiles (withAlpha: colour on the frame's left half, alpha on its
// right half); 0, -1 for a missing frame or an invalid tile.
int TransferMovieFrameToTextures(const GraphImage *frame, int withAlpha, GraphRecord *graph);
// Repeats a texture's last picture column and row (PictureWidth - 1, PictureHeight - 1) into the
// texel column and row after them, where they are padding, over the part of the written
// rectangle (texels) that reaches them: a filtered draw, or a turned one whose pixel centres fall
// on the graph's far edge, samples there and finds the graph's own texels. base: texel (0, 0).
void ExtendTextureEdges(uint8_t *base, int pitch, const ImageSurfaceRecord *is, const RECT &written);
// Whether a write of the rectangle reaches padding that ExtendTextureEdges fills.
int TextureEdgesReached(const ImageSurfaceRecord *is, const RECT &written);
// The same on the texture itself, locked for it; nothing when it cannot be locked.
void ExtendTextureEdgesInPlace(int imageSurface, const RECT &written);
int TransferViaTempTexture(const ImageColorFormat *format, HBITMAP bitmap, HBITMAP alphaBitmap, const RECT *srcRect,
                           int u, int v, int tile, int fromBitmap, const GraphImage *image, const GraphImage *alphaImage,
                           int option);

// ---- Vertex batches and graph draws -------------------------------------------------------
int FlushD3DVertexBatch(int slot);
void FlushD3DBatchUnlocked();
uint8_t *BeginD3DTriangleList(int slot, int count);
void *GetD3DQuadVertexBufferUnlocked();
// Fills the screen's Z surface when an erase left that owed (the batch flushed, between scenes).
void PayOwedZBufferFill(int slot);
// The device handed to the program (GetD3DDevice).
IDirect3DDevice7 *GetD3DDeviceForProgramUnlocked();
void CommitD3DQuadInSlot(int slot);
void CommitD3DQuadUnlocked();
void SetD3DTextureGraphUnlocked(int graph);
int DrawD3DIndexedGrid(int slot, int columns, const TexturedVertex *vertices, int rows);
int G_D3D_RenderGraphAt(float x, float y, int graph, int trans, int integer);
int G_D3D_RenderGraphStretched(float x1, float y1, float x2, float y2, int graph, int trans, int integer);
int G_D3D_RenderGraphRotated(float x, float y, double scale, double angle, int graph, int flags, int mirror);
int G_D3D_RenderGraphQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph, int flags);
int G_D3D_RenderGraphQuadFloat(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                               int graph, int flags);
void G_D3D_RenderTileQuad(int tile, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4);
// graphCount: entries of graphs when positive (entries at or past it are skipped), else unknown.
int G_D3D_RenderChipMap(int x, int y, int columns, int rows, const int *map, int stride, int graphCount,
                        const int *graphs, int trans);
int G_D3D_RenderGraphTiledRect(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale, double angle,
                               int graph, int trans);
int G_D3D_RenderGraphTriangles(const TexturedVertex *vertices, int triangles, int graph, int trans, int quad, int z);

// ---- Shapes -------------------------------------------------------------------------------
// The software shapes that draw instead while the draw target is a system-memory graph; the
// 2-D back end installs them (null entries keep a default that returns -1).
struct D3DSoftShapeOps {
    int (*FillBox)(int x1, int y1, int x2, int y2, int colour);
    int (*Line)(int x1, int y1, int x2, int y2, int colour);
    int (*FrameBox)(int x1, int y1, int x2, int y2, int colour);
    int (*Triangle)(int x1, int y1, int x2, int y2, int x3, int y3, int colour, int fill);
    int (*Pixel)(int x, int y, int colour);
    int (*Circle)(int x, int y, int r, int colour, int fill);
    int (*Ellipse)(int x, int y, int rx, int ry, int colour, int fill);
};
void SetD3DSoftShapeOps(const D3DSoftShapeOps *ops);
// The screen's colour format the shape colours are given in.
const ImageColorFormat *GetD3DScreenColorFormat();
int G_D3D_RenderBox(int x1, int y1, int x2, int y2, int colour);
int G_D3D_RenderLine(int x1, int y1, int x2, int y2, int colour);
int G_D3D_RenderBoxFrame(int x1, int y1, int x2, int y2, int colour);
int G_D3D_RenderTriangle(int x1, int y1, int x2, int y2, int x3, int y3, int colour, int fill);
int G_D3D_RenderPoint(int x, int y, int colour);
int G_D3D_DrawCircle(int x, int y, int r, int colour, int fill);
int G_D3D_RenderOval(int x, int y, int rx, int ry, int colour, int fill);
int G_D3D_RenderPointList(const int *entries, int count);
int G_D3D_RenderLineList(const int *entries, int count);

// ---- Screen capture -----------------------------------------------------------------------
// Copies the rectangle of the draw screen into the texture graph; 0, -1 when every method failed.
int CaptureScreenToGraph(int left, int top, int right, int bottom, int graph, int flag);
// Index of the capture method that last worked for graphs without (0) or with (1) alpha, -1 none.
int QueryD3DCaptureMethodUnlocked(int alpha);

// ---- Public-call twins --------------------------------------------------------------------
int SetScreenWidthTextureLimitUnlocked(int flag);
int SetFixedTextureSizeUnlocked(int size);
int FlushD3DBatchCallUnlocked();
int SetQuadTileMappingUnlocked(int flag);
