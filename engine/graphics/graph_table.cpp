/*
 * Keeps graph records in a fixed table of slots and hands out the handles that lead back to them.
 * A new graph gets a zero-filled record whose creation flags are settled from the draw state; its
 * surfaces are not made here. Release undoes this in order: the draw state lets go of the graph,
 * its movie streams and surfaces go, then the handle and the record. A recorded name and directory
 * let a graph be read again from its file. Creation and release both do nothing while the screen
 * is locked.
 */
#include "graphics/graph_table.h"

#include <string.h>

#include "core/engine_steps.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/startup.h"
#include "d3d/d3d_services.h"
#include "ddraw/ddraw_startup.h"
#include "file/file_access.h"
#include "graphics/draw_state.h"
#include "graphics/graphics_device.h"
#include "graphics/surface_2d.h"
#include "movie/graph_movies.h"

namespace {
void *GraphSlots[GRAPH_TABLE_SIZE];
unsigned short GraphSerials[GRAPH_TABLE_SIZE];
}  // namespace

EngineHandleTable GraphTable = {HandleKindGraph, GRAPH_TABLE_SIZE, GraphSlots, GraphSerials, 0, 0, 0};

void ResetGraphTable() { InitEngineHandleTable(&GraphTable, HandleKindGraph, GRAPH_TABLE_SIZE, GraphSlots, GraphSerials); }

// While the screen is locked the result is 0 and *out is left unwritten, so a caller must check
// the handle before using the record.
int AllocGraphRecord(int width, int height, int textureWanted, GraphRecord **out, int alphaChannel,
                     int paletteImage)
{
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    if (GraphTable.UsedCount >= GRAPH_TABLE_SIZE) AbortEngine("グラフィックの数が許容量を越えました終了します");
    GraphRecord *g = (GraphRecord *)TrackedCallocUnlocked(sizeof(GraphRecord), __FILE__, __LINE__);
    if (!g) AbortEngine("メモリの確保に失敗しました");
    int serial = 0;
    int handle = IssueEngineHandle(&GraphTable, g, &serial);
    g->Serial = serial;
    g->Handle = handle;
    g->Width = width;
    g->Height = height;
    // The record starts zero-filled, but "no movie" is -1, so this field has to be set explicitly.
    g->Movie = -1;
    g->Texture32BitSetting = DrawStateBlock.Texture32BitSetting;

    GraphCreateFlags &f = g->Flags;
    f.TextureFlag = textureWanted && DrawStateBlock.UseTextureGraphs && GraphSettings.D3DInUse && !IsMemImgScreenInUseUnlocked();
    // A graph made as a draw screen skips the alpha and 32-bit flags, which stay 0 from the
    // zero-filled record.
    if (DrawStateBlock.DrawValidSetting == 1) {
        f.DrawValid = 1;
    } else {
        f.AlphaChFlag = alphaChannel != 0;
        f.AlphaTestFlag = (uint8_t)DrawStateBlock.AlphaTestSetting;
        f.Texture32BitFlag = (uint8_t)g->Texture32BitSetting;
    }
    // A forced depth beats the alpha and screen choices, but not the 32-bit texture setting below.
    // With 16 forced, a texture with alphaChannel 1 gets 16; with Texture32BitSetting 1 it gets
    // 32.
    int bits = DrawStateBlock.ForcedColorBitDepth;
    if (f.TextureFlag) {
        if (!bits) bits = alphaChannel == 1 ? 32 : GetScreenColorBitsUnlocked();
        if (g->Texture32BitSetting == 1) {
            bits = 32;
            f.AlphaTestFlag = 0;
            f.AlphaChFlag = 1;
            f.DrawValid = 0;
        }
    } else {
        if (!bits) bits = GetScreenColorBitsUnlocked();
        f.SystemMemoryFlag = (uint8_t)DrawStateBlock.SystemMemorySetting;
        f.PaletteFlag = paletteImage != 0;
    }
    f.ColorBitDepth = (uint8_t)bits;
    if (out) *out = g;
    return handle;
}

GraphRecord *FindGraphRecordUnlocked(int handle) { return (GraphRecord *)FindEngineHandleRecord(&GraphTable, handle); }

int GraphHandleOfRecord(const GraphRecord *record) { return record ? record->Handle : -1; }

int ReleaseGraphUnlocked(int handle, int logFlag)
{
    NoteEngineStep("ReleaseGraph");
    return DiscardGraphUnlocked(handle, logFlag);
}

// The record is needed until the end: its surfaces, file name, pixel copy and lost flag are all
// read from it, so it is freed last.
int DiscardGraphUnlocked(int handle, int logFlag)
{
    if (DrawStateBlock.ScreenLockedFlag) return 0;
    GraphRecord *g = FindGraphRecordUnlocked(handle);
    if (!g) return -1;
    // No later draw may reach the freed surfaces through the draw screen or the blend mask.
    if (DrawStateBlock.CurrentDrawScreen == handle) SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
    if (DrawStateBlock.BlendMaskGraph == handle)
        SetBlendMaskGraphUnlocked(-1, DrawStateBlock.BlendMaskParams[0], DrawStateBlock.BlendMaskParams[1]);
    CloseMovieStreams(handle);
    if (g->Flags.TextureFlag) ReleaseGraphTiles(g);
    else DeleteGraphSurface2D(g);
    if (logFlag) WriteLogFormat("グラフィック %s の削除", g->FileName);
    TrackedFreeUnlocked(g->PixelCopy);
    ReleaseEngineHandle(&GraphTable, handle);
    // Writes into the caller's own variable, which must outlive the graph or be detached first by
    // setting a null flag.
    if (g->LostFlag) *g->LostFlag = 1;
    TrackedFreeUnlocked(g);
    return 0;
}

int ReleaseGraphNoLogUnlocked(int handle) { return ReleaseGraphUnlocked(handle, 0); }

int ReleaseAllGraphsUnlocked(int logFlag)
{
    if (!DrawStateBlock.GraphSystemStarted || DrawStateBlock.ScreenLockedFlag) return 0;
    // Releases pull the hint down, so it is read again after each one.
    for (int slot = 0; slot < GraphTable.NextHint && slot < GRAPH_TABLE_SIZE; slot++) {
        int handle = EngineHandleAtSlot(&GraphTable, slot);
        if (handle != -1) ReleaseGraphUnlocked(handle, logFlag);
    }
    return 0;
}

int CountGraphsUnlocked() { return GraphTable.UsedCount; }

int SetGraphLostNotifyUnlocked(int handle, int *flag)
{
    GraphRecord *g = FindGraphRecordUnlocked(handle);
    if (!g) return -1;
    g->LostFlag = flag;
    if (flag) *flag = 0;
    return 0;
}

int StoreGraphNameAndDir(GraphRecord *record, const char *name, const char *dir)
{
    if (!name) name = "";
    if (!dir) dir = "";
    // A shortened name or directory would reload another file: record none instead.
    if (strlen(name) >= GRAPH_FILE_NAME_SIZE || strlen(dir) >= GRAPH_FILE_DIR_SIZE) {
        record->FileName[0] = '\0';
        record->FileDir[0] = '\0';
        WriteLogFormat("グラフィック %s のファイル名かパスが長すぎるため復帰用に記録しません", name);
        return -1;
    }
    strcpy(record->FileDir, dir);
    strcpy(record->FileName, name);
    return 0;
}

int SetGraphNameUnlocked(int handle, const char *name)
{
    GraphRecord *g = FindGraphRecordUnlocked(handle);
    if (!g) return -1;
    char dir[MAX_PATH + 1] = "";
    FileAccessGetDir(dir);
    dir[MAX_PATH] = '\0';
    // The result is dropped, so 0 here means only that the handle was valid, not that the name was
    // recorded.
    StoreGraphNameAndDir(g, name, dir);
    return 0;
}
