// The public calls of this subsystem (declarations only; engine.h gathers every group).
#pragma once
#include <windows.h>

#include "graphics/maths_api.h"  // the maths calls, which take no lock
#include "graphics/polygon_vertex.h"

struct GraphRecord;
struct GraphCreateFlags;

// ---- Draw screens: the values that stand for a screen where a call takes a screen or a graph
// handle (SelectDrawScreen, QueryGraphSize, TransferScreenRect, IsScreenInVideoMemory).
const int DrawScreenBack = -2;   // the back screen, where a program draws before PresentScreen
const int DrawScreenWork = -3;   // the back end's work surface: for the memory queries only
const int DrawScreenFront = -4;  // the front screen; the draw screen right after the start

// ---- Graph handles (results: 0 or -1 for a bad handle unless said)
int ReleaseGraph(int graph, int logFlag);       // logFlag 1 logs the graph's file name
int ReleaseGraphNoLog(int graph);
int ReleaseAllGraphs(int logFlag);              // 0
// Graphs in use, the engine's own among them. While Direct3D draws, every font keeps its glyphs in
// a cache graph (an edged font in two: the cache and its edge half) until the font is freed: the
// default font and the screen log's edged font make 3 right after the start, and each font handle
// of the program adds its own. ReleaseAllGraphs releases those too (a font makes its cache again
// when it next draws). In the other screen models fonts keep their glyphs in memory.
int CountGraphs();
int SetGraphLostNotify(int graph, int *flag);   // *flag = 0 now, 1 when the graph is released
GraphRecord *FindGraphRecord(int graph);        // the record, or null for a bad handle
int GraphHandleOfRecord(const GraphRecord *record);  // -1 for null; no lock
int HandleSlotIndex(int handle);                // the low 16 bits; no lock
int SetGraphReloadCallback(int (*callback)());  // null restores the default file reload
int HasGraphReloadCallback();                   // 1 or 0

// ---- Drawing settings (0 unless said)
int SetDrawFilterMode(int mode);                // 0 nearest, 1 bilinear
int QueryDrawFilterMode();
int SetBlendMode(int kind, int level);          // kind 0..6 (else -1), level clamped 0..255
int QueryBlendMode(int *kind, int *level);      // null pointers are skipped
int SetBlendMaskGraph(int graph, int borderLevel, int borderRange);  // graph -1 none; -1 bad graph
int SetBrightness(int r, int g, int b);         // each clamped 0..255
int QueryBrightness(int *r, int *g, int *b);
int SelectDrawScreen(int screen);               // DrawScreenBack, DrawScreenFront or a drawable graph; 0, -1
int QueryDrawScreen();
int SetDrawClipRect(int left, int top, int right, int bottom);
int QueryDrawClipRect(RECT *out);
int SetDrawTargetArea(const RECT *area);
int SetKeyColor(int r, int g, int b);           // nothing on an 8-bit screen
int QueryKeyColor(int *r, int *g, int *b);      // -1 on an 8-bit screen
// With the Z buffer on, 3-D lists test (and with Z writes on, write) the depth of the back screen
// or of a graph made with one (SetGraphZBuffer), in every screen model; the front screen of a
// window has none. EraseDrawScreen clears it. Every pixel a 3-D list or billboard covers that
// passes the test writes its depth, in every blend kind and screen model, whatever its texel: one
// of the key colour or of alpha 0 writes it too, so what is drawn behind it later stays hidden there.
int EnableZBuffer(int flag);
int EnableZWrite(int flag);
int EnableD3DLines(int flag);
int QueryScreenSize(int *width, int *height, int *bits);  // 640 x 480 x 16 when unset
int IsHardware3DInUse();                        // 1 or 0

// ---- Creation settings of new graphs (0 unless said)
int SetUseTextureGraphs(int flag);
int SetKeyColorFromImage(int flag);
int SetAlphaChannelGraphs(int flag);
int SetAlphaChannelGraphs2(int flag);
int QueryAlphaChannelGraphs();
int QueryAlphaChannelGraphs2();
int SetAlphaTestGraphs(int flag);
int SetAlphaTestGraphs2(int flag);
int QueryAlphaTestGraphs();
int QueryAlphaTestGraphs2();
int SetDrawValidGraphs(int flag);
int SetDrawValidGraphs2(int flag);
int QueryDrawValidGraphs();
int SetGraphsInSystemMemory(int flag);
int QueryGraphsInSystemMemory();
int SetGraphsInVideoMemory(int flag);           // system memory = (flag != 1)
int QueryGraphsInVideoMemory();
int Set32BitTextureGraphs(int flag);
int Query32BitTextureGraphs();
int SetForcedColorBitDepth(int bits);
int SetForcedColorBitDepth2(int bits);
int QueryForcedColorBitDepth();
int QueryForcedColorBitDepth2();
// The option word of texture uploads and screen captures; non-zero also keeps CreateDIBGraph from
// making 16-bit bit-field sections.
int SetUploadOption(int value);
int QueryUploadOption();
// 1 (as at the start): CreateDIBGraph keeps a 16-bit format's bit fields; any other value makes
// such sections 24-bit (or 8-bit for an 8-bit picture).
int SetDibKeepFormat(int flag);
int SetMovieOption(int value);                  // 1

// ---- Camera and draw-screen sizes (0 unless said)
// The matrix setters and queries give -1 for a null pointer and change nothing.
int SetWorldMatrix(const Matrix4x4 *m);
int SetViewMatrix(const Matrix4x4 *m);
int SetProjectionMatrix(const Matrix4x4 *m);
int SetViewportMatrix(const Matrix4x4 *m);
int QueryWorldMatrix(Matrix4x4 *out);
int QueryViewMatrix(Matrix4x4 *out);
int QueryProjectionMatrix(Matrix4x4 *out);
int ProjectToScreen(const Vector3 *point, float *x, float *y);  // -1 behind the eye
int SetDefaultCamera();
int QueryGraphSize(int graphOrScreen, int *width, int *height);  // -1 for a bad handle

// ---- Making, loading, filling and restoring graphs (a handle or -1 for the makers, else 0 or -1)
struct GraphImage;
struct ImageColorFormat;
int CreateEmptyGraph(int width, int height);
int CreateEmptyGraphEx(int width, int height, int noTexture);
int CreateDrawableGraph(int width, int height);
int ReadGraphFile(const char *name);             // with its "_a" alpha file when there is one
int ReadGraphFileEx(const char *name, int textureWanted, int mirror, int movieOption);
int ReadGraphFileTx(const char *name, int noTexture);
int ReadGraphFile32(const char *name);
int ReadGraphFileMirrored(const char *name);
int ReadGraphFileMirroredTx(const char *name, int noTexture);
int ReadGraphFileNoTexture(const char *name);
// Loads the file, draws it at (x, y) and releases it; 0, -1 when it cannot be loaded.
int PutGraphFile(int x, int y, const char *name, int transFlag);
// Divided loads: count cells (at most xNum x yNum) of cellWidth x cellHeight, row by row into
// handles; 0, or -1 with no cell left made. Mirrored (mirror 1), cell c of a row is column c of
// the picture, mirrored: the mirrored picture gives it at picture width - cellWidth x (c + 1), not
// at cellWidth x (xNum - 1 - c), a place that shifts every cell by the picture's margin when the
// grid is narrower than the picture. A mirrored division fails where the unmirrored one fails.
int ReadDivGraphFileEx(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight, int *handles,
                       int textureWanted, int mirror);
int ReadDivGraphFile(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight, int *handles);
int ReadDivGraphFileTx(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight, int *handles,
                       int noTexture);
int ReadDivGraphFileMirrored(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight,
                             int *handles);
int ReadDivGraphFileMirroredTx(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight,
                               int *handles, int noTexture);
int RereadGraphFile(const char *name, int graph, int mirror);  // the graph, or -1
int RereadGraphFileMirrored(const char *name, int graph);
int RereadDivGraphFile(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight,
                       int *handles, int mirror);
int RereadDivGraphFileMirrored(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight,
                               int *handles);
int MakeGraphFromResFile(const char *resName, const char *resType);
int CreateDivGraphFromResFile(const char *resName, const char *resType, int count, int xNum, int yNum,
                              int cellWidth, int cellHeight, int *handles);
int BltImageToGraph(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const char *name,
                    int fromBitmap, const GraphImage *image, const GraphImage *alphaImage, int srcX, int srcY,
                    int graph, int turn);
int BltImageRectToGraph(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const char *name,
                        int fromBitmap, const GraphImage *image, const GraphImage *alphaImage, const RECT *srcRect,
                        int destX, int destY, int graph, int turn);
int BltBmpToDivGraph(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const char *name,
                     int fromBitmap, const GraphImage *image, const GraphImage *alphaImage, int count, int xNum,
                     int yNum, int cellWidth, int cellHeight, int *handles, int turn);
int BltDibToGraph(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const char *name, int srcX,
                  int srcY, int graph, int turn);
// BltBmpToDivGraph and BltDibToDivGraph mirror no pixels: with turn 1 they take cell c of a row
// from x = picture width - cellWidth x (c + 1) of the picture as it is given (and mark the cells
// turned for rereads), which is column c of the picture mirrored only when the caller gives the
// mirrored picture (as the mirrored loads above make it themselves); turn 0 takes it from
// cellWidth x c.
int BltDibToDivGraph(const ImageColorFormat *srcFormat, HBITMAP bitmap, HBITMAP alphaBitmap, const char *name,
                     int count, int xNum, int yNum, int cellWidth, int cellHeight, int *handles, int turn);
// The graph's transparent colour, taken by its next transparent draw in every screen model (cut-outs
// and cells sharing its pixels share it too).
int SetGraphKeyColor(int graph, int r, int g, int b);
int FillGraphColor(int graph, int r, int g, int b, int a);
int LockGraphPixels(int graph, int *pitch, void **pixels, const ImageColorFormat **format);  // 0, -1, -2 nested
int UnlockGraphPixels(int graph);
int SetGraphZBuffer(int graph, int want);
// The colour format of a graph with these creation flags: the texture format for a texture
// graph while Direct3D textures are in use, otherwise the format graphs get on the current
// screen. That answer holds for a non-texture graph with an alpha channel too, although such a
// graph is made as a 32-bit memory image (its pixels are not in the format given here).
int QueryGraphColorFormat(ImageColorFormat *out, const GraphCreateFlags *flags);
int RestoreGraphSurfaces(int graph);
int RestoreAllGraphs();
int RestoreAfterSurfaceLoss();
int ResetDirectDraw();

// ---- Drawing (0, -1 for a bad handle; 0 without drawing while a screen is locked or the clip is
// empty). A draw that lies wholly outside the clip draws nothing and gives 0 on memory images and
// through Direct3D; on DirectDraw surfaces a drawn shape, text, point or line list, triangle, 3-D
// list, or a stretched, turned or rotated graph (and such a draw of a graph kept off the Direct3D
// device) gives -1 for it: there is no rectangle of the surface to lock. Colours are pixel values
// of the screen's format (PackColor); edge colours apply to fonts with an edge. Text is one line;
// the formatted forms cut their text at 1,023 bytes.
// Graph draws: trans 1 leaves the key colour out (in every blend mode, multiplying too), turn 1
// mirrors left to right, angles in radians. A graph with an alpha channel (a 32-bit PNG, an alpha
// image) is blended by its alpha with trans 0 as with trans 1, in every screen model: its alpha is
// part of its picture. Every draw, filtered or not, at any angle, shows only the graph's own pixels.
int PutGraph(int x, int y, int graph, int trans);
int PutGraphF(float x, float y, int graph, int trans);
int PutGraphStretch(int x1, int y1, int x2, int y2, int graph, int trans);  // reversed corners mirror
int PutGraphStretchF(float x1, float y1, float x2, float y2, int graph, int trans);
int PutGraphRotate(int x, int y, double scale, double angle, int graph, int trans, int turn);  // about its centre
int PutGraphRotateF(float x, float y, double scale, double angle, int graph, int trans, int turn);
int PutGraphRotatePivot(int x, int y, int cx, int cy, double scale, double angle, int graph, int trans, int turn);
int PutGraphRotatePivotF(float x, float y, float cx, float cy, double scale, double angle, int graph, int trans,
                         int turn);
// Corners top-left, top-right, bottom-right, bottom-left, on pixel edges: the whole graph covers
// the pixels whose centres the corners enclose, its first row along the edge from corner 1 to
// corner 2, in whatever order the corners run.
int PutGraphQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph, int trans);
int PutGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                  int trans);
int PutGraphTurn(int x, int y, int graph, int trans);
int PutGraphTurnF(float x, float y, int graph, int trans);
// map entries index chips, -1 leaves a cell empty.
int DrawChipMap(int x, int y, int columns, int rows, const int *map, int mapPitch, int chipCount, const int *chips,
                int trans);
int DrawChipMapWindow(int mapWidth, int mapHeight, const int *map, int chipCount, const int *chips, int trans,
                      int windowX, int windowY, int windowWidth, int windowHeight, int x, int y);
// Fills the rectangle with copies of the graph scaled and turned about the rectangle's centre
// and shifted back by the offset; the copies meet with no seam. The copies are drawn only where
// the rectangle and the current clip rectangle overlap: the clip is kept, not replaced.
int PutGraphTiledRect(int left, int top, int right, int bottom, int offsetX, int offsetY, double scale, double angle,
                      int graph, int trans);
int PutGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph, int trans, int turn);
int PutGraphRectStretch(int x1, int y1, int x2, int y2, int srcX, int srcY, int srcWidth, int srcHeight, int graph,
                        int trans);
int PutGraphRectRotate(int x, int y, int srcX, int srcY, int width, int height, double scale, double angle, int graph,
                       int trans, int turn);
int PutGraphBlend(int x, int y, int graph, int trans, int blendGraph, int borderLevel, int borderRange);  // 0
// Polygons: kind 4 triangle list (count a multiple of 3), 5 strip, 6 fan (count 3 or more), at
// most 65,535 vertices; -1 for another count or kind. The 3-D forms go through the current
// matrices and are clipped at the near and far planes: a triangle is hidden whole only when all
// its corners lie beyond one and the same plane, and one with corners beyond both planes shows
// the part between them. Billboards stand at (x, y, z) facing the camera; (cx, cy) is the
// graph's point placed on the anchor. With the Z buffer on, billboards test and (with Z writes
// on) write depth as the 3-D lists do, in every screen model, so a billboard hides what lies
// behind it whichever is drawn first. Texture coordinates 0..1 span the whole graph, whatever its
// size; the parts of a polygon whose coordinates lie outside 0..1 are not drawn, in every screen
// model (no wrap, no stretched edge).
int PutGraphPrimitive(const GraphVertex2D *vertices, int count, int kind, int graph, int trans);
int PutGraphTriangles(const GraphVertex2D *vertices, int triangleCount, int graph, int trans);
int PutGraphPrimitive3D(const GraphVertex3D *vertices, int count, int kind, int graph, int trans);
int PutGraphTriangles3D(const GraphVertex3D *vertices, int triangleCount, int graph, int trans);
int PutBillboard(float x, float y, float z, int graph, int trans);
int PutBillboardScaled(float x, float y, float z, double scaleX, double scaleY, int graph, int trans);
int PutBillboardRotate(float x, float y, float z, double scale, double angle, int graph, int trans, int turn);
int PutBillboardRotatePivot(float x, float y, float z, float cx, float cy, double scaleX, double scaleY, double angle,
                            int graph, int trans, int turn);
int EraseDrawScreen();     // clears the draw screen; 0
int EraseDrawScreenAlt();  // the same

// Shapes; fill non-zero fills.
struct PixelListEntry;
typedef PixelListEntry PointListEntry;
struct LineListEntry;
int PutLine(int x1, int y1, int x2, int y2, int colour);
int PutBox(int x1, int y1, int x2, int y2, int colour, int fill);
int PutBoxFilled(int x1, int y1, int x2, int y2, int colour);
int PutBoxFrame(int x1, int y1, int x2, int y2, int colour);
// Circles are midpoint circles; a filled one drawn across the clip rectangle's right edge fills up
// to the rectangle's last column, on Direct3D as on the other screen models.
int PutCircle(int x, int y, int radius, int colour, int fill);
int PutCircleFilled(int x, int y, int radius, int colour);
int PutOval(int x, int y, int radiusX, int radiusY, int colour, int fill);
int PutTriangle(int x1, int y1, int x2, int y2, int x3, int y3, int colour, int fill);
int PutPoint(int x, int y, int colour);
int PutPointList(const PointListEntry *list, int count);
int PutLineList(const LineListEntry *list, int count);

// Text
int PutText(int x, int y, const char *text, int colour, int edge);
int PutTextVertical(int x, int y, const char *text, int colour, int edge);
int PutTextWithFont(int x, int y, const char *text, int colour, int font, int edge, int vertical);
int PutTextVerticalWithFont(int x, int y, const char *text, int colour, int font, int edge);
int PutFormatText(int x, int y, int colour, const char *format, ...);
int PutFormatTextVertical(int x, int y, int colour, const char *format, ...);
int PutFormatTextWithFont(int x, int y, int colour, int font, const char *format, ...);
int PutFormatTextVerticalWithFont(int x, int y, int colour, int font, const char *format, ...);
int PutTextScaled(int x, int y, double scaleX, double scaleY, const char *text, int colour, int edge);
int PutTextScaledVertical(int x, int y, double scaleX, double scaleY, const char *text, int colour, int edge);
int PutTextScaledWithFont(int x, int y, double scaleX, double scaleY, const char *text, int colour, int font,
                          int edge, int vertical);
int PutTextScaledVerticalWithFont(int x, int y, double scaleX, double scaleY, const char *text, int colour, int font,
                                  int edge);
int PutFormatTextScaled(int x, int y, double scaleX, double scaleY, int colour, const char *format, ...);
int PutFormatTextScaledVertical(int x, int y, double scaleX, double scaleY, int colour, const char *format, ...);
int PutFormatTextScaledWithFont(int x, int y, double scaleX, double scaleY, int colour, int font,
                                const char *format, ...);
int PutFormatTextScaledVerticalWithFont(int x, int y, double scaleX, double scaleY, int colour, int font,
                                        const char *format, ...);
int PutNumber(int x, int y, int value, int radix, int colour, int edge);
int PutFloat(int x, int y, double value, int decimals, int colour, int edge);
int PutLabelNumber(int x, int y, const char *label, int value, int radix, int colour, int edge);
int PutLabelFloat(int x, int y, const char *label, double value, int decimals, int colour, int edge);
int PutNumberWithFont(int x, int y, int value, int radix, int colour, int font, int edge);
int PutFloatWithFont(int x, int y, double value, int decimals, int colour, int font, int edge);
int PutLabelNumberWithFont(int x, int y, const char *label, int value, int radix, int colour, int font, int edge);
int PutLabelFloatWithFont(int x, int y, const char *label, double value, int decimals, int colour, int font,
                          int edge);
// A draw-screen rectangle of the graph's size copied into the graph; 0, -1.
int CopyScreenToGraph(int left, int top, int right, int bottom, int graph, int flag);
void *GetGraphPixelCopy(int graph);  // a 32-bit copy of the graph's pixels kept with it, or null
int QueryTextSize();                 // the default font's size, -1
int GetFontHandleSize(int font);     // -1 for a bad handle
int MakeGraphFromResource(int bitmapId);  // a graph from a bitmap resource; 0 when it is missing

// ---- Palettes of palettised memory-image graphs (0, or -1 for any other graph, a bad handle or
// an index outside 0..255). colour is a screen pixel value (PackColor).
int GetGraphPalette(int graph, int index, int *r, int *g, int *b);
int GetGraphOriginalPalette(int graph, int index, int *r, int *g, int *b);
int SetGraphPalette(int graph, int index, int colour);
int ResetGraphPalette(int graph);

// ---- Masks (0 unless said; -1 for a bad mask handle). The mask screen is one byte per screen
// pixel: with the mask enabled and the mask screen started, drawing reaches a pixel only where
// its byte is 0 (or, after SetMaskReverse(1), where it is not 0).
struct IDirectDrawSurface7;
struct MEMIMG;
int StartMaskScreen();  // makes the mask screen; the mask acts when enabled; -1 before the start
int StopMaskScreen();                           // releases it and clears the request
IDirectDrawSurface7 *QueryMaskSurface();        // the mask screen's surface, or null
MEMIMG *QueryMaskMemImg();                      // its memory image on memory-image screens, or null
// A width x height block of bytes to (x, y) of a buffer, clipped to the clip rectangle: mode 2
// copies every byte, mode 0 the non-zero ones.
int PutMaskBytes(int x, int y, unsigned char *destination, int pitch, int width, int height,
                 const unsigned char *source, int mode);
int PutMaskScreenBytes(int x, int y, int width, int height, const unsigned char *source, int mode);
// A temporary width x height mask of the bytes tiled over the rectangle; -1 for a size below 1.
int MakeMaskAndPaint(int x1, int y1, int x2, int y2, int width, int height, const unsigned char *bytes);
int EnableMask(int flag);                       // -1 before StartMaskScreen
int IsMaskEnabled();
int IsMaskEnabled2();
int ResetMaskScreen(int flag);                  // every byte 255 (flag non-zero) or 0; -1 without one
int FreeAllMasks();
int NewMask(int width, int height);             // a zero-filled mask, or -1
int QueryMaskSize(int *width, int *height, int mask);
int PutMaskData(int width, int height, const unsigned char *bytes, int mask);  // -1 unless the size matches
int FreeMask(int mask);
// The first byte of each pixel of a DIB section from (x, y), counted from the picture's top row
// whether the section is bottom-up (a positive height) or top-down; -1 unless it holds the
// mask's size.
int PutMaskFromBitmap(HBITMAP bitmap, int x, int y, int mask);
// A mask of the picture's size, or -1. Its bytes are the palette indexes of an 8-bit picture,
// else the blue channel of each pixel. ReadDivMaskFile cuts the picture the same way.
int ReadMaskFile(const char *file);
int ReadDivMaskFile(const char *file, int count, int columns, int rows, int cellWidth, int cellHeight,
                    int *handles);
int PaintMaskAt(int x, int y, int mask, int mode);  // into the mask screen: 0 AND, 1 OR, 2 copy
int PaintMaskOnScreen(int x1, int y1, int x2, int y2, int mask);  // tiled from (x1, y1)
// Text into the mask screen: 255 under the glyphs when flag is non-zero, else 0.
int PutMaskText(int x, int y, int flag, const char *text);
int PutMaskTextWithFont(int x, int y, int flag, int font, const char *text);
int PutFormatMaskText(int x, int y, int flag, const char *format, ...);
int PutFormatMaskTextWithFont(int x, int y, int flag, int font, const char *format, ...);
int SetMaskKeyColor(int colour);                // screen pixel value never copied through the mask
int SetMaskReverse(int flag);
int ReadMaskFromScreen(int x1, int y1, int x2, int y2, int mask);  // -1 unless the size matches
