/*
 * Turns encoded images into graphs, from named files, files held in memory and module resources,
 * as whole graphs or divided cells, either newly made or refilled. The file and memory loaders
 * decode into an ImagePair, pass it to the graph_create makers and free it again; a whole-graph
 * read whose image cannot be decoded is tried as a movie. Named loads record the file name and
 * mirror state in the graph record. After a surface loss, RestoreAfterSurfaceLossUnlocked marks
 * the graphs and RestoreGraphsFromFiles uses those records to load the marked ones again. Settings
 * in DrawStateBlock that are overridden for one load are put back before returning.
 */
#include "graphics/graph_load.h"

#include <string.h>

#include "core/log.h"
#include "core/text.h"
#include "d3d/d3d_services.h"
#include "core/message_pump.h"
#include "ddraw/ddraw_startup.h"
#include "ddraw/display_state.h"
#include "ddraw/screen_query.h"
#include "file/file_access.h"
#include "font/font.h"
#include "graphics/draw_front.h"
#include "graphics/draw_state.h"
#include "graphics/graph_create.h"
#include "graphics/graph_table.h"
#include "graphics/surface_2d.h"
#include "image/graph_image.h"
#include "movie/graph_movies.h"
#include "movie/movie_record.h"

namespace {

// A decoded image and its alpha image, freed together.
struct ImagePair {
    GraphImage Image;
    GraphImage Alpha;
    // Alpha counts only while this is 1. AlphaOf turns 0 into the NULL that the makers take for
    // "no alpha image", and FreePair clears it after releasing Alpha.
    int HasAlpha;
};

void FreePair(ImagePair *p)
{
    FreeGraphImageUnlocked(&p->Image);
    if (p->HasAlpha) FreeGraphImageUnlocked(&p->Alpha);
    p->HasAlpha = 0;
}

// Reads a file or memory image with its alpha companion; 0, or -1 when the image cannot be read.
int ReadPair(const char *name, const void *mem, int memSize, int fromMemory, const void *alphaMem, int alphaSize,
             int alphaMode, int mirror, ImagePair *p)
{
    memset(p, 0, sizeof(*p));
    int result = ReadGraphImageWithAlphaUnlocked(name, mem, memSize, fromMemory, alphaMem, alphaSize, alphaMode,
                                                 &p->Image, &p->Alpha, mirror);
    if (result < 0) return -1;
    // The reader gives 0 for an image with alpha and 1 for an image alone; both are a success
    // here, and only this flag keeps them apart.
    p->HasAlpha = result == 0;
    return 0;
}

const GraphImage *AlphaOf(const ImagePair &p) { return p.HasAlpha ? &p.Alpha : NULL; }

// Names the cells and records whether they are the file mirrored, so a reload reproduces them.
void NameCells(const int *handles, int cells, const char *name, int mirror)
{
    for (int i = 0; i < cells; i++) {
        SetGraphNameUnlocked(handles[i], name);
        GraphRecord *g = FindGraphRecordUnlocked(handles[i]);
        // Exactly 1 means mirrored, the same test the loaders make before reading, so another
        // nonzero value is neither mirrored nor recorded as such.
        if (g) g->TurnFlag = mirror == 1;
    }
}

// The number of handles a division can fill: count, limited to the grid. For 10 cells asked of a 4
// x 2 grid this is 8. A negative count or an empty grid gives 0, so NameCells then touches no
// handle. The product is taken in 64 bits because xNum * yNum can overflow an int.
int CellsOf(int count, int xNum, int yNum)
{
    if (count < 0 || xNum < 1 || yNum < 1) return 0;
    long long grid = (long long)xNum * yNum;
    return count < grid ? count : (int)grid;
}

// The movie path of a file no image loader accepts.
int OpenMovieGraph(const char *name, int textureWanted, int movieOption)
{
    // Opened and closed just to see whether the file exists, so that a missing file and one that
    // is no usable movie get different log messages.
    FileAccessHandle file = FileAccessOpenUnlocked(name, 0, 0);
    if (!file) return WriteLogFormat("グラフィックファイル %s がありません", name);
    FileAccessCloseUnlocked(file);
    int forced = DrawStateBlock.ForcedColorBitDepth, sysmem = DrawStateBlock.SystemMemorySetting;
    // Worked out before the movie is opened, because UseTextureGraphs is one of its inputs and may
    // be cleared below. The result is applied once the graph has been made.
    int texturesUsable = DrawStateBlock.UseTextureGraphs == 1 && GraphSettings.D3DInUse == 1 &&
                         !IsMemImgScreenInUseUnlocked() && GetD3DDeviceUnlocked() != NULL;
    int width = 0, height = 0;
    int movie = OpenMovieToGraph(name, &width, &height, movieOption);
    if (movie < 0) return WriteLogFormat("右記のグラフィックファイルのロードに失敗しました：%s \n", name);
    MovieRecord *m = FindMovieRecord(movie);
    // A movie whose frames are not in the screen's format cannot feed textures.
    if (m && m->frameMode != MovieFrameScreenFormat) {
        if (!GetDirectDrawUnlocked()) SetNotUseD3DUnlocked(1);
        DrawStateBlock.UseTextureGraphs = 0;
    }
    // A movie that carries its alpha side by side with the picture needs a graph with an alpha
    // channel.
    int alphaChannel = m && m->sideBySideAlpha ? 1 : 0;
    // These two settings steer only the creation of this graph: the screen's colour depth and
    // system memory. They are restored right after CreateGraphHandle, before the failure return,
    // so later graphs are not affected by a failed movie.
    DrawStateBlock.ForcedColorBitDepth = GetScreenColorBitsUnlocked();
    DrawStateBlock.SystemMemorySetting = 1;
    int handle = CreateGraphHandle(width, height, textureWanted, alphaChannel, 0);
    if (handle <= 0) WriteLogFormat("右記のグラフィックファイルの格納用グラフィック領域の作成に失敗しました：%s", name);
    DrawStateBlock.ForcedColorBitDepth = forced;
    DrawStateBlock.SystemMemorySetting = sysmem;
    SetUseTextureGraphsUnlocked(texturesUsable);
    GraphRecord *g = handle > 0 ? FindGraphRecordUnlocked(handle) : NULL;
    // Covers both failure values of CreateGraphHandle, 0 while a screen is locked and -1, as well
    // as a handle without a record.
    if (!g) {
        // No graph will ever close this movie.
        CloseMovieRecord(movie);
        return -1;
    }
    g->Movie = movie;
    // This graph opened the movie and alone closes it; its cut-outs only show it.
    m->ownerGraph = handle;
    return handle;
}

}  // namespace

// "_a" at the first or the last dot of the name's last path element.
static int MakeCompanionName(const char *name, char *out, int size, int firstDot)
{
    // Holds the chosen dot of the current path element. A separator resets it, so a dot in a
    // directory name is not used: "a.b/pic" becomes "a.b/pic_a".
    const char *dot = NULL;
    for (const char *p = name; *p; p++) {
        // The second byte of a double-byte character can have the value of a backslash, so the
        // pair is stepped over whole. The p[1] test keeps a lone lead byte at the end from
        // carrying the scan past the terminator.
        if (IsDoubleByteLead((unsigned char)*p) && p[1]) {
            p++;
            continue;
        }
        if (*p == '\\' || *p == '/') dot = NULL;
        else if (*p == '.' && (!dot || !firstDot)) dot = p;
    }
    size_t stem = dot ? (size_t)(dot - name) : strlen(name);
    size_t rest = dot ? strlen(dot) : 0;
    // Stem, the two characters of "_a", the rest from the dot on, and the terminator must all fit;
    // otherwise out is left unwritten.
    if (stem + 2 + rest + 1 > (size_t)size) return -1;
    memcpy(out, name, stem);
    memcpy(out + stem, "_a", 2);
    memcpy(out + stem + 2, dot ? dot : "", rest + 1);
    return 0;
}

// Uses the last dot: "pic.v2.png" gives "pic.v2_a.png".
int MakeAlphaCompanionName(const char *name, char *out, int size) { return MakeCompanionName(name, out, size, 0); }

// Uses the first dot of the last path element: "pic.v2.png" gives "pic_a.v2.png".
int MakeDibAlphaCompanionName(const char *name, char *out, int size) { return MakeCompanionName(name, out, size, 1); }

// Gives 0 when both images were read, 1 when only the main image was, and -1 when the main image
// failed. Mode 0 looks for a companion file beside a named file, mode 1 takes the alpha image from
// alphaMem, and any other mode reads none. An alpha image that is missing or unreadable is not an
// error. The alpha is read with the same mirror value as the image, so the two stay aligned.
int ReadGraphImageWithAlphaUnlocked(const char *name, const void *mem, int memSize, int fromMemory,
                                    const void *alphaMem, int alphaMemSize, int alphaMode, GraphImage *image,
                                    GraphImage *alpha, int mirror)
{
    if (ReadGraphImageUnlocked(fromMemory ? NULL : name, mem, memSize, fromMemory, 0, mirror, image, NULL, NULL) != 0)
        return -1;
    if (alphaMode == 0) {
        char alphaName[MAX_PATH * 2];
        if (!name || fromMemory || MakeAlphaCompanionName(name, alphaName, sizeof(alphaName)) < 0) return 1;
        return ReadGraphImageUnlocked(alphaName, NULL, 0, 0, 0, mirror, alpha, NULL, NULL) == 0 ? 0 : 1;
    }
    if (alphaMode == 1 && alphaMem)
        return ReadGraphImageUnlocked(NULL, alphaMem, alphaMemSize, 1, 0, mirror, alpha, NULL, NULL) == 0 ? 0 : 1;
    return 1;
}

int ReadGraphFileExUnlocked(const char *name, int textureWanted, int mirror, int movieOption)
{
    // A locked screen gives -1 here, whereas the divided and reread functions give 0 for it.
    if (DrawStateBlock.ScreenLockedFlag == 1) return -1;
    if (!name) return -1;
    EndCurrentD3DScene();
    WaitUntilActive();
    ImagePair p;
    if (ReadPair(name, NULL, 0, 0, NULL, 0, 0, mirror == 1, &p) < 0) return OpenMovieGraph(name, textureWanted, movieOption);
    // The reader has already mirrored the pixels. Passing 0 for mirrorHere keeps the maker from
    // mirroring them a second time; the other loaders here do the same.
    int handle = MakeGraphFromImageUnlocked(&p.Image, AlphaOf(p), textureWanted, mirror, 0);
    FreePair(&p);
    // The maker's 0 is turned into -1 as well, so the code below always has a real handle to name.
    if (handle <= 0) return -1;
    SetGraphNameUnlocked(handle, name);
    // The pixels are the file mirrored: the reload must mirror it again.
    FindGraphRecordUnlocked(handle)->TurnFlag = mirror == 1;
    return handle;
}

int ReadGraphFileUnlocked(const char *name) { return ReadGraphFileExUnlocked(name, 1, 0, 0); }
int ReadGraphFileTxUnlocked(const char *name, int noTexture) { return ReadGraphFileExUnlocked(name, noTexture == 0, 0, 0); }

int ReadGraphFile32Unlocked(const char *name)
{
    // The setting is shared by later loads, so it is saved and put back whether or not the read
    // succeeds.
    int saved = DrawStateBlock.Texture32BitSetting;
    DrawStateBlock.Texture32BitSetting = 1;
    int handle = ReadGraphFileExUnlocked(name, 1, 0, 0);
    DrawStateBlock.Texture32BitSetting = saved;
    return handle;
}

int ReadGraphFileMirroredUnlocked(const char *name) { return ReadGraphFileExUnlocked(name, 1, 1, 0); }

int ReadGraphFileMirroredTxUnlocked(const char *name, int noTexture)
{
    return ReadGraphFileExUnlocked(name, noTexture == 0, 1, 0);
}

int ReadGraphFileNoTextureUnlocked(const char *name) { return ReadGraphFileExUnlocked(name, 0, 0, 1); }
// Movie option 2 is passed when flag is nonzero, else 0; ReadGraphFileNoTextureUnlocked passes 1.
// The option matters only if the file ends up on the movie path.
int OpenMovieGraphFileUnlocked(const char *name, int flag) { return ReadGraphFileExUnlocked(name, 0, 0, flag ? 2 : 0); }

// Divides one file into cells. Unlike the whole-graph read it has no movie path: a file that
// cannot be decoded is logged as a failure. While the screen is locked it returns 0 without
// writing to handles.
int ReadDivGraphFileExUnlocked(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight,
                               int *handles, int textureWanted, int mirror)
{
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    if (!name) return -1;
    WaitUntilActive();
    ImagePair p;
    if (ReadPair(name, NULL, 0, 0, NULL, 0, 0, mirror == 1, &p) < 0)
        return WriteLogFormat("右記のグラフィックファイルのロードに失敗しました：%s", name);
    int result = CreateDivGraphFromGraphImageUnlocked(&p.Image, AlphaOf(p), count, xNum, yNum, cellWidth, cellHeight,
                                                      handles, textureWanted, mirror, 0);
    FreePair(&p);
    // Only cells that were made are named, and only when the division succeeded.
    if (result == 0) NameCells(handles, CellsOf(count, xNum, yNum), name, mirror);
    return result;
}

int ReadDivGraphFileUnlocked(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight,
                             int *handles)
{
    return ReadDivGraphFileExUnlocked(name, count, xNum, yNum, cellWidth, cellHeight, handles, 1, 0);
}

int ReadDivGraphFileTxUnlocked(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight,
                               int *handles, int noTexture)
{
    return ReadDivGraphFileExUnlocked(name, count, xNum, yNum, cellWidth, cellHeight, handles, noTexture == 0, 0);
}

int ReadDivGraphFileMirroredUnlocked(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight,
                                     int *handles)
{
    return ReadDivGraphFileExUnlocked(name, count, xNum, yNum, cellWidth, cellHeight, handles, 1, 1);
}

int ReadDivGraphFileMirroredTxUnlocked(const char *name, int count, int xNum, int yNum, int cellWidth,
                                       int cellHeight, int *handles, int noTexture)
{
    return ReadDivGraphFileExUnlocked(name, count, xNum, yNum, cellWidth, cellHeight, handles, noTexture == 0, 1);
}

// Refills an existing graph from a file and returns that graph's handle, not 0, on success. 0
// means the screen was locked and nothing was read.
int RereadGraphFileUnlocked(const char *name, int graph, int mirror)
{
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    if (!FindGraphRecordUnlocked(graph) || !name) return -1;
    ImagePair p;
    if (ReadPair(name, NULL, 0, 0, NULL, 0, 0, mirror == 1, &p) < 0)
        return WriteLogFormat("右記のグラフィックファイルのリロードに失敗しました：%s", name);
    int result = RemakeGraphFromImageUnlocked(&p.Image, AlphaOf(p), graph, 1, mirror, 0);
    FreePair(&p);
    if (result < 0) return -1;
    // A reread graph is the file's as much as a loaded one: it is reloaded the same way.
    NameCells(&graph, 1, name, mirror);
    return graph;
}

int RereadGraphFileMirroredUnlocked(const char *name, int graph) { return RereadGraphFileUnlocked(name, graph, 1); }

int RereadDivGraphFileUnlocked(const char *name, int count, int xNum, int yNum, int cellWidth, int cellHeight,
                               const int *handles, int mirror)
{
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    // Only the first handle is looked up here, before the file is read; the others go to the
    // refill function unchecked.
    if (!handles || !FindGraphRecordUnlocked(handles[0]) || !name) return -1;
    ImagePair p;
    if (ReadPair(name, NULL, 0, 0, NULL, 0, 0, mirror == 1, &p) < 0)
        return WriteLogFormat("右記のグラフィックファイルのリロードに失敗しました：%s", name);
    int result = RemakeDivGraphFromImageUnlocked(&p.Image, AlphaOf(p), count, xNum, yNum, cellWidth, cellHeight,
                                                 handles, 1, mirror, 0);
    FreePair(&p);
    if (result == 0) NameCells(handles, CellsOf(count, xNum, yNum), name, mirror);
    return result;
}

int RereadDivGraphFileMirroredUnlocked(const char *name, int count, int xNum, int yNum, int cellWidth,
                                       int cellHeight, const int *handles)
{
    return RereadDivGraphFileUnlocked(name, count, xNum, yNum, cellWidth, cellHeight, handles, 1);
}

// Decodes a whole image file held in memory. The alpha image comes from alphaData alone, since
// there is no name to build a companion from, and a NULL alphaData means none. No file name is
// recorded here, unlike in the named loads.
int MakeGraphFromMemFileUnlocked(const void *data, int size, const void *alphaData, int alphaSize, int textureWanted,
                                 int mirror)
{
    EndCurrentD3DScene();
    ImagePair p;
    if (!data || ReadPair(NULL, data, size, 1, alphaData, alphaSize, 1, mirror == 1, &p) < 0) return -1;
    int handle = MakeGraphFromImageUnlocked(&p.Image, AlphaOf(p), textureWanted, mirror, 0);
    FreePair(&p);
    return handle;
}

int CreateDivGraphFromMemFileUnlocked(const void *data, int size, int count, int xNum, int yNum, int cellWidth,
                                      int cellHeight, int *handles, int textureWanted, int mirror,
                                      const void *alphaData, int alphaSize)
{
    EndCurrentD3DScene();
    ImagePair p;
    if (!data || ReadPair(NULL, data, size, 1, alphaData, alphaSize, 1, mirror == 1, &p) < 0) return -1;
    int result = CreateDivGraphFromGraphImageUnlocked(&p.Image, AlphaOf(p), count, xNum, yNum, cellWidth, cellHeight,
                                                      handles, textureWanted, mirror, 0);
    FreePair(&p);
    return result;
}

int RemakeGraphFromMemFileUnlocked(const void *data, int size, int graph, const void *alphaData, int alphaSize,
                                   int ignored, int mirror)
{
    // Uploads do not depend on the clip: only a locked screen puts the refill off.
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    if (!FindGraphRecordUnlocked(graph)) return -1;
    EndCurrentD3DScene();
    ImagePair p;
    if (!data || ReadPair(NULL, data, size, 1, alphaData, alphaSize, 1, mirror == 1, &p) < 0) return -1;
    int result = RemakeGraphFromImageUnlocked(&p.Image, AlphaOf(p), graph, ignored, mirror, 0);
    FreePair(&p);
    return result;
}

int RemakeDivGraphFromMemFileUnlocked(const void *data, int size, int count, int xNum, int yNum, int cellWidth,
                                      int cellHeight, const int *handles, int ignored, int mirror,
                                      const void *alphaData, int alphaSize)
{
    (void)ignored;
    if (!handles || !FindGraphRecordUnlocked(handles[0])) return -1;
    EndCurrentD3DScene();
    ImagePair p;
    if (!data || ReadPair(NULL, data, size, 1, alphaData, alphaSize, 1, mirror == 1, &p) < 0) return -1;
    int result = RemakeDivGraphFromImageUnlocked(&p.Image, AlphaOf(p), count, xNum, yNum, cellWidth, cellHeight,
                                                 handles, 1, mirror, 0);
    FreePair(&p);
    return result;
}

// The resource holds a complete image file, so its bytes go through the same path as a file in
// memory, with a texture wanted, no mirroring and no alpha.
int MakeGraphFromResFileUnlocked(const char *resName, const char *resType)
{
    void *data = NULL;
    int size = 0;
    if (FindResourceDataUnlocked(resName, resType, &data, &size) < 0) return -1;
    return MakeGraphFromMemFileUnlocked(data, size, NULL, 0, 1, 0);
}

int CreateDivGraphFromResFileUnlocked(const char *resName, const char *resType, int count, int xNum, int yNum,
                                      int cellWidth, int cellHeight, int *handles)
{
    void *data = NULL;
    int size = 0;
    if (FindResourceDataUnlocked(resName, resType, &data, &size) < 0) return -1;
    return CreateDivGraphFromMemFileUnlocked(data, size, count, xNum, yNum, cellWidth, cellHeight, handles, 1, 0, NULL, 0);
}

// Takes a packed DIB as a bitmap resource stores it: info header, colour table or masks, then
// rows, with no file header in front. Every size is checked against the given byte count before
// the table or rows are read.
int MakeGraphFromBitmapResourceData(const void *data, int size)
{
    const BITMAPINFOHEADER *h = (const BITMAPINFOHEADER *)data;
    if (!data || size < (int)sizeof(BITMAPINFOHEADER) || h->biSize < sizeof(BITMAPINFOHEADER)) return -1;
    int bits = h->biBitCount;
    // A negative height is allowed and means top-down rows. The smallest LONG is refused because
    // its positive counterpart does not fit in a LONG.
    if (h->biWidth <= 0 || h->biHeight == 0 || h->biHeight == (LONG)0x80000000 || h->biPlanes != 1 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return -1;
    if (h->biCompression != BI_RGB && !(h->biCompression == BI_BITFIELDS && (bits == 16 || bits == 32))) return -1;
    // A private header with room for the largest table, 256 entries. A longer header is cut to the
    // plain 40 bytes, so the table has to be copied to directly follow it, as a BITMAPINFO
    // requires.
    struct {
        BITMAPINFOHEADER Header;
        RGBQUAD Colors[256];
    } info;
    memset(&info, 0, sizeof(info));
    info.Header = *h;
    info.Header.biSize = sizeof(BITMAPINFOHEADER);
    // What follows the header: a colour table of biClrUsed entries (all 2^bits when 0) for 8 bits
    // or fewer, the three masks only with bit-field compression, else nothing.
    long long tableBytes = 0;
    if (bits <= 8) {
        long long entries = h->biClrUsed ? (long long)h->biClrUsed : 1LL << bits;
        // Keeps the copy below within Colors: at 8 bits the limit is 256 entries, or 1024 bytes.
        if (entries > (1LL << bits)) return -1;
        tableBytes = entries * 4;
    } else if (h->biCompression == BI_BITFIELDS) {
        tableBytes = 12;
    }
    // Rows are padded to whole 4-byte units. 5 pixels at 24 bits are 120 bits: (120 + 31) / 32 is
    // 4 units, or 16 bytes. The result is at least 4, so the division below never divides by 0.
    long long rowBytes = ((long long)bits * h->biWidth + 31) / 32 * 4;
    long long height = h->biHeight < 0 ? -(long long)h->biHeight : h->biHeight;
    // Uses the header's own biSize, not the shortened one, because the table follows the header at
    // its stored length.
    long long offset = (long long)h->biSize + tableBytes;
    // Compared by division: rowBytes * height can pass 2^63.
    if (offset > size || height > (size - offset) / rowBytes) return -1;
    memcpy(info.Colors, (const char *)data + h->biSize, (size_t)tableBytes);
    const void *rows = (const char *)data + offset;
    EndCurrentD3DScene();
    GraphImage image;
    memset(&image, 0, sizeof(image));
    int made = DibToGraphImageUnlocked((const BITMAPINFO *)&info, rows, &image, 0);
    if (made < 0) return -1;
    int handle = MakeGraphFromImageUnlocked(&image, NULL, 1, 0, 0);
    // Only a result of 1 leaves an image to be freed here; it must stay alive until the graph has
    // been made from it.
    if (made == 1) FreeGraphImageUnlocked(&image);
    return handle;
}

int MakeGraphFromResourceUnlocked(int bitmapId)
{
    HMODULE module = GetModuleHandleA(NULL);
    // Integer resource names are 16 bits wide, hence the mask. The locked data belongs to the
    // loaded module and needs no release.
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(bitmapId & 0xFFFF), (LPCSTR)RT_BITMAP);
    HGLOBAL loaded = found ? LoadResource(module, found) : NULL;
    const void *data = loaded ? LockResource(loaded) : NULL;
    // A bitmap that cannot be found or loaded gives 0, while one that is found but refused gives
    // -1.
    if (!data) return 0;
    return MakeGraphFromBitmapResourceData(data, (int)SizeofResource(module, found));
}

// ---------------------------------------------------------------- loss and reload

int PutGraphFileUnlocked(int x, int y, const char *name, int transFlag)
{
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    int graph = ReadGraphFileExUnlocked(name, 1, 0, 0);
    if (graph < 0) return -1;
    PutGraphUnlocked(x, y, graph, transFlag);
    ReleaseGraphUnlocked(graph, 0);
    return 0;
}

// Copies straight into the back screen's pixels when that is the draw target; for another target
// it goes through a temporary graph. It returns 0 in every case, even when nothing could be drawn.
int PutGraphImageUnlocked(int x, int y, const GraphImage *image)
{
    if (!image) return 0;
    if (DrawStateBlock.CurrentDrawScreen == DRAW_SCREEN_BACK) {
        GraphImage screen;
        if (LockDrawScreenImage(&screen) == 0) {
            BltWholeGraphImageUnlocked(x, y, image, &screen);
            UnlockDrawScreenImage();
        }
        return 0;
    }
    int graph = MakeGraphFromImageDefaultUnlocked(image);
    if (graph < 0) return 0;
    PutGraphUnlocked(x, y, graph, 0);
    ReleaseGraphUnlocked(graph, 0);
    return 0;
}

// Marks every graph in the table, then runs the reload callback. The marks must come first,
// because RestoreGraphsFromFiles skips a graph that is not pending.
int RestoreAfterSurfaceLossUnlocked()
{
    int marked = 0;
    // Stops as soon as all used records have been met, so the empty slots after the last one are
    // not scanned.
    for (int slot = 0; slot < GRAPH_TABLE_SIZE && marked < GraphTable.UsedCount; slot++) {
        GraphRecord *g = (GraphRecord *)GraphTable.Records[slot];
        if (!g) continue;
        g->ReloadPending = 1;
        marked++;
    }
    if (GraphSettings.ReloadCallback) GraphSettings.ReloadCallback();
    RecreateAllFonts();
    return 0;
}

int RestoreGraphsFromFiles()
{
    WriteLog("グラフィックを復帰します\n");
    // The loop changes the current directory for the files it loads; this copy lets the end of the
    // function return to the caller's.
    char saved[MAX_PATH + 1] = "";
    FileAccessGetDir(saved);
    ImagePair p;
    memset(&p, 0, sizeof(p));
    // 1 while p holds a decoded image. A failed read leaves it 0, so the next cell of that file
    // tries the read again instead of using an empty pair.
    int inHand = 0;
    const GraphRecord *previous = NULL;
    char previousName[GRAPH_FILE_NAME_SIZE] = "", previousDir[GRAPH_FILE_DIR_SIZE] = "";
    int previousTurn = 0;
    int hint = GraphTable.NextHint;
    for (int slot = 0; slot < hint && slot < GRAPH_TABLE_SIZE; slot++) {
        GraphRecord *g = (GraphRecord *)GraphTable.Records[slot];
        // Graphs without a recorded file name cannot be loaded here and keep their pending mark.
        if (!g || g->ReloadPending != 1 || !g->FileName[0]) continue;
        // The cells of one divided file, made one after another, read it once.
        int reuse = inHand && previous && !strcmp(previousName, g->FileName) && !strcmp(previousDir, g->FileDir) &&
                    previousTurn == g->TurnFlag;
        int ok = 1;
        if (!reuse) {
            if (inHand) FreePair(&p);
            inHand = 0;
            char now[MAX_PATH + 1] = "";
            FileAccessSetDir(g->FileDir);
            FileAccessGetDir(now);
            WriteLogFormat("パス:%s ファイル:%s をロードします", g->FileDir, g->FileName);
            // A directory that cannot be made current would load another file of that name.
            ok = lstrcmpiA(now, g->FileDir) == 0 &&
                 ReadPair(g->FileName, NULL, 0, 0, NULL, 0, 0, g->TurnFlag == 1, &p) == 0;
            inHand = ok;
        }
        // The file must still cover the graph's rectangle.
        if (ok && (g->SrcX < 0 || g->SrcY < 0 || g->SrcX + g->Width > p.Image.Width || g->SrcY + g->Height > p.Image.Height))
            ok = 0;
        if (ok) {
            // The copy records the name it is given in this same graph, so it gets a local copy
            // rather than a pointer into the record it is writing.
            char name[GRAPH_FILE_NAME_SIZE];
            strcpy(name, g->FileName);
            ok = BltImageToGraphUnlocked(NULL, NULL, NULL, name, 0, &p.Image, AlphaOf(p), g->SrcX, g->SrcY, g->Handle,
                                         g->TurnFlag) == 0;
        }
        if (!ok) WriteLogFormat("パス:%s ファイル:%s がロードできませんでした", g->FileDir, g->FileName);
        // Cleared after a failure too: the graph is not tried again until the next loss marks it.
        g->ReloadPending = 0;
        previous = g;
        strcpy(previousName, g->FileName);
        strcpy(previousDir, g->FileDir);
        previousTurn = g->TurnFlag;
    }
    if (inHand) FreePair(&p);
    // The result tells whether the caller's directory was restored; graphs that failed to load
    // show only in the log.
    return FileAccessSetDir(saved);
}

// Gives lost surfaces their memory back. DirectDraw does not bring back the pixels, so the
// contents have to be filled again separately.
int RestoreGraphSurfacesUnlocked(int graph)
{
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    if (!g) return -1;
    if (g->Flags.TextureFlag) RestoreGraphTextures(g);
    else RestoreGraphSurface2D(g);
    // A movie graph's frames pass through the movie's own surfaces.
    MovieRecord *m = g->Movie >= 0 ? FindMovieRecord(g->Movie) : NULL;
    if (m) {
        // Each surface is optional and is restored only when it reports itself lost.
        if (m->sampleSurface && m->sampleSurface->IsLost() == DDERR_SURFACELOST) m->sampleSurface->Restore();
        if (m->frameSurface && m->frameSurface->IsLost() == DDERR_SURFACELOST) m->frameSurface->Restore();
        if (m->overlaySurface && m->overlaySurface->IsLost() == DDERR_SURFACELOST) m->overlaySurface->Restore();
    }
    return 0;
}
