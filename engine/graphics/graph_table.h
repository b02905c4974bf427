// The graph table: graph handles (kind 1) and the record of each graph. Callers hold the engine
// lock.
#pragma once
#include <stdint.h>

#include "graphics/engine_handle.h"

#define GRAPH_TABLE_SIZE 32768
#define GRAPH_SURFACE_DATA_MAX 64
#define GRAPH_FILE_NAME_SIZE 64
#define GRAPH_FILE_DIR_SIZE 256

// The eight creation bytes of a graph, copied into its image surfaces.
struct GraphCreateFlags {
    uint8_t TextureFlag;       // 1: Direct3D texture tiles; 0: a 2-D surface
    uint8_t AlphaChFlag;
    uint8_t DrawValid;         // can be a draw screen
    uint8_t SystemMemoryFlag;  // a non-texture graph placed in system memory
    uint8_t AlphaTestFlag;
    uint8_t ColorBitDepth;     // 16 or 32 (or the forced value)
    uint8_t Texture32BitFlag;
    uint8_t PaletteFlag;       // made for an 8-bit palettised image without alpha
};

struct GraphRecord {
    int Serial;
    int *LostFlag;             // set to 1 when the record is released
    int Handle;
    GraphCreateFlags Flags;
    int TurnFlag;              // the pixels are the source mirrored left to right
    int Texture32BitSetting;   // Texture32BitSetting of the draw state at creation
    int SurfaceData[GRAPH_SURFACE_DATA_MAX];  // texture tiles, or one 2-D surface in entry 0
    int SurfaceDataCount;
    char FileName[GRAPH_FILE_NAME_SIZE];      // empty: not made from a file
    char FileDir[GRAPH_FILE_DIR_SIZE];        // current directory when the name was recorded
    int SrcX, SrcY;            // offset of the graph's pixels in the source image
    int Width, Height;
    int Movie;                 // movie handle, -1 none
    int ReloadPending;
    void *PixelCopy;           // 32-bit copy of the pixels made on request; freed with the record
};

#if defined(__i386__)
static_assert(sizeof(GraphRecord) == 636, "GraphRecord is 636 bytes");
#endif

extern EngineHandleTable GraphTable;

// Empties the table and restarts the serials (graph-system start).
void ResetGraphTable();

// Takes a slot and a zero-filled record for a graph of the size and fills its creation flags
// from the draw state; *out gets the record when given. 0 (nothing made) while a screen is
// locked. A full table or a failed allocation ends the process.
int AllocGraphRecord(int width, int height, int textureWanted, GraphRecord **out, int alphaChannel,
                     int paletteImage);
// The record of a valid graph handle, or none.
GraphRecord *FindGraphRecordUnlocked(int handle);
int GraphHandleOfRecord(const GraphRecord *record);
// 0, or -1 for a refused handle; 0 without effect while a screen is locked. logFlag 1 logs the
// graph's file name.
int ReleaseGraphUnlocked(int handle, int logFlag);
int ReleaseGraphNoLogUnlocked(int handle);
// The same without the start-up step note (for graphs that never became a program's).
int DiscardGraphUnlocked(int handle, int logFlag);
int ReleaseAllGraphsUnlocked(int logFlag);
int CountGraphsUnlocked();
// Stores the caller's flag (null clears it) and sets *flag to 0 at once; -1 for a bad handle.
int SetGraphLostNotifyUnlocked(int handle, int *flag);
// Records the current directory and the name (null: empty) for reloading; -1 for a bad handle.
// A name or directory that does not fit its field records no name (the graph is not reloaded).
int SetGraphNameUnlocked(int handle, const char *name);
// Copies name and directory into the record, or clears the name when either does not fit.
// 0, or -1 when they did not fit.
int StoreGraphNameAndDir(GraphRecord *record, const char *name, const char *dir);
