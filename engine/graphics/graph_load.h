// Loading graphs: image files with their alpha companions, images held in memory and program
// resources, and the reload of named graphs after surface loss. Callers hold the engine lock.
#pragma once

struct GraphImage;

// The alpha companion's name: "_a" put at a "." of the last path element (two-byte characters
// respected), or appended when it has none; a folder's dot is never taken. The graph readers put
// it at the last "." (tree.v2.png: tree.v2_a.png), the DIB reader at the first (tree_a.v2.png).
// 0, or -1 when it does not fit size bytes.
int MakeAlphaCompanionName(const char *name, char *out, int size);
int MakeDibAlphaCompanionName(const char *name, char *out, int size);
// -1 the image cannot be read; 0 image and alpha image read; 1 only the image. alphaMode: 0 the
// companion file of name, 1 alphaMem, other none.
int ReadGraphImageWithAlphaUnlocked(const char *name, const void *mem, int memSize, int fromMemory,
                                    const void *alphaMem, int alphaMemSize, int alphaMode, GraphImage *image,
                                    GraphImage *alpha, int mirror);

int ReadGraphFileExUnlocked(const char *name, int textureWanted, int mirror, int movieOption);
int ReadGraphFileUnlocked(const char *name);
int ReadGraphFileTxUnlocked(const char *name, int noTexture);
int ReadGraphFile32Unlocked(const char *name);
int ReadGraphFileMirroredUnlocked(const char *name);
int ReadGraphFileMirroredTxUnlocked(const char *name, int noTexture);
int ReadGraphFileNoTextureUnlocked(const char *name);
// The file as a graph without texture; a movie file is opened with 24-bit frames when flag is set.
int OpenMovieGraphFileUnlocked(const char *name, int flag);
int ReadDivGraphFileExUnlocked(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight,
                               int *handles, int textureWanted, int mirror);
int ReadDivGraphFileUnlocked(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight,
                             int *handles);
int ReadDivGraphFileTxUnlocked(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight,
                               int *handles, int noTexture);
int ReadDivGraphFileMirroredUnlocked(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight,
                                     int *handles);
int ReadDivGraphFileMirroredTxUnlocked(const char *name, int count, int xNum, int yNum, int cellWidth,
                                       int cellHeight, int *handles, int noTexture);
int RereadGraphFileUnlocked(const char *name, int graph, int mirror);
int RereadGraphFileMirroredUnlocked(const char *name, int graph);
int RereadDivGraphFileUnlocked(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight,
                               const int *handles, int mirror);
int RereadDivGraphFileMirroredUnlocked(const char *name, int count, int xNum, int yNum, int cellWidth,
                                       int cellHeight, const int *handles);
int MakeGraphFromMemFileUnlocked(const void *data, int size, const void *alphaData, int alphaSize, int textureWanted,
                                 int mirror);
int CreateDivGraphFromMemFileUnlocked(const void *data, int size, int count, int xNum, int yNum, int cellWidth,
                                      int cellHeight, int *handles, int textureWanted, int mirror,
                                      const void *alphaData, int alphaSize);
// Refills a graph (or divided graphs) from image files held in memory: the remake's result, -1
// for a refused graph (the first handle) or unreadable data; 0 at once while the screen is locked.
int RemakeGraphFromMemFileUnlocked(const void *data, int size, int graph, const void *alphaData, int alphaSize,
                                   int ignored, int mirror);
int RemakeDivGraphFromMemFileUnlocked(const void *data, int size, int count, int xNum, int yNum, int cellWidth,
                                      int cellHeight, const int *handles, int ignored, int mirror,
                                      const void *alphaData, int alphaSize);
int MakeGraphFromResFileUnlocked(const char *resName, const char *resType);
int CreateDivGraphFromResFileUnlocked(const char *resName, const char *resType, int count, int xNum, int yNum,
                                      int cellWidth, int cellHeight, int *handles);
// A graph from a bitmap resource of the program (RT_BITMAP, 16-bit id): the handle, -1 when it
// cannot be read, 0 when the resource is missing.
int MakeGraphFromResourceUnlocked(int bitmapId);
// The same from the bytes of such a resource (a BITMAPINFOHEADER, its colour table or bit-field
// masks, the rows); -1 when they are malformed or shorter than the rows they describe.
int MakeGraphFromBitmapResourceData(const void *data, int size);

// Loads the file, draws it at (x, y) and releases it: 0, -1 when it cannot be loaded (0 at once
// while the screen is locked).
int PutGraphFileUnlocked(int x, int y, const char *name, int transFlag);
// Draws the image at (x, y): copied straight into the back screen when that is the draw screen
// (no blending, converted to its format), else through a graph made for the moment. 0.
int PutGraphImageUnlocked(int x, int y, const GraphImage *image);

// Marks every graph for reload, runs the reload callback and re-creates the fonts; 0.
int RestoreAfterSurfaceLossUnlocked();
// The default reload: every named graph read again from its file in its directory.
int RestoreGraphsFromFiles();
// Restores one graph's lost surfaces (without pixels); 0, -1 for a bad handle.
int RestoreGraphSurfacesUnlocked(int graph);
