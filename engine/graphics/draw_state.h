// The draw state: the one block of drawing settings that every back end reads (draw screen,
// target area, clip, blend, tint, mask flags, creation settings of new graphs, camera
// matrices), with its setters and queries. Callers hold the engine lock.
#pragma once
#include <windows.h>

#include "graphics/maths_3d.h"
#include "memimg/blend_state.h"

#define DRAW_SCREEN_BACK (-2)
#define DRAW_SCREEN_WORK (-3)
#define DRAW_SCREEN_FRONT (-4)

// Blend kinds the draw state accepts (the software and Direct3D blend tables have this many
// entries).
#define BLEND_KIND_COUNT 7

struct DrawStateRecord {
    int CurrentDrawScreen;        // DRAW_SCREEN_FRONT, DRAW_SCREEN_BACK or a drawable graph
    int DrawTargetInVideoMemory;  // written by the 2-D back end's target selection
    RECT DrawTargetArea;          // the draw target on the output; left, top = drawing origin
    // The clip rectangle (Soft.ClipRect: ordered, inside the draw screen, right and bottom
    // exclusive), BlendKind, BlendLevel (0..255) and TintColor (0x00RRGGBB, 0xFFFFFF none).
    // This is the very record the software renderer reads as MemImgDrawState.
    SoftDrawState Soft;
    float DrawClipRectF[4];       // the clip as floats, for the Direct3D back end
    int DrawScreenSize[2];        // width, height of the current draw screen
    int ZBufferUseFlag;
    int ZWriteFlag;
    int DrawFilterMode;           // 0 nearest, 1 bilinear
    int BlendMaskGraph;           // graph used as a per-pixel blend mask, -1 none
    int BlendMaskParams[2];       // border level, border range; each 0..255
    int MaskRequest;              // the request of EnableMask
    int MaskSurfaceInVideoMemory;
    int MaskActive;               // requested and the mask screen is started
    int ForcedColorBitDepth;      // forced on new graphs, 0 automatic
    int UseTextureGraphs;
    int DrawValidSetting;
    int AlphaChSetting;
    int AlphaTestSetting;
    int SystemMemorySetting;
    int Texture32BitSetting;
    unsigned int KeyColor;        // 0x00RRGGBB given to graphs made afterwards
    int UploadOption;
    int ScreenLockedFlag;         // a screen is locked for direct pixel access
    int DrawClipEmpty;            // the clip has no area: drawing calls return at once
    Matrix4x4 WorldMatrix;
    Matrix4x4 ViewMatrix;
    Matrix4x4 ProjectionMatrix;
    Matrix4x4 ViewportMatrix;
    Matrix4x4 CombinedTransform;  // world * view * projection * viewport
    Matrix4x4 BillboardAxes;      // rows right, up, forward of the camera
    int GraphSystemStarted;
};

typedef int (*GraphReloadCallback)();

// Settings the graph system keeps beside the block.
struct GraphSystemSettingsRecord {
    int D3DInUse;
    int DibConvertFlag;
    int D3DLinesOffFlag;          // kept across the reset
    int KeyColorFromImageFlag;
    GraphReloadCallback ReloadCallback;  // kept across the reset
    int RequestedClipRect[4];     // the last clip request, unordered and unclamped
};

extern DrawStateRecord DrawStateBlock;
extern GraphSystemSettingsRecord GraphSettings;

// Fills the block and the settings beside it with their reset values, keeping
// ScreenLockedFlag, D3DLinesOffFlag and the reload callback. Draw screen, clip and camera are
// left for the draw-screen selection.
void ResetDrawStateDefaults();
// Puts the block back to its start-of-process state (the engine-state reset between runs).
void ClearDrawState();

int SetDrawFilterModeUnlocked(int mode);
// Kind 0..6 (other kinds are refused with -1), level clamped to 0..255.
int SetBlendModeUnlocked(int kind, int level);
// graph -1 clears the blend mask; -1 for an invalid graph handle.
int SetBlendMaskGraphUnlocked(int graph, int borderLevel, int borderRange);
int SetBrightnessUnlocked(int r, int g, int b);
// The text drawer's form: the low 24 bits as the tint.
int SetBrightnessPacked(unsigned int colour);
int SetDrawClipRectUnlocked(int left, int top, int right, int bottom);
// Applies the last requested clip again (after a window move).
int ApplyLastDrawClipRectUnlocked();
int SetUseTextureGraphsUnlocked(int flag);
int SetScreenLockedFlag(int flag);
int SetKeyColorUnlocked(int r, int g, int b);
int EnableZBufferUnlocked(int flag);
int EnableZWriteUnlocked(int flag);
int SetKeyColorFromImageUnlocked(int flag);
int SetAlphaTestGraphsUnlocked(int flag);
int SetDrawValidGraphsUnlocked(int flag);
int SetAlphaChannelGraphsUnlocked(int flag);
int SetGraphsInSystemMemoryUnlocked(int flag);
int Set32BitTextureGraphsUnlocked(int flag);
int SetForcedColorBitDepthUnlocked(int bits);
int SetUploadOptionUnlocked(int value);
int SetGraphsInVideoMemoryUnlocked(int flag);
int SetDibKeepFormatUnlocked(int flag);
int EnableD3DLinesUnlocked(int flag);
int SetDrawTargetAreaUnlocked(const RECT *area);

int QueryDrawFilterModeUnlocked();
int QueryAlphaTestGraphsUnlocked();
int QueryDrawValidGraphsUnlocked();
int QueryAlphaChannelGraphsUnlocked();
int QueryGraphsInSystemMemoryUnlocked();
int Query32BitTextureGraphsUnlocked();
int QueryForcedColorBitDepthUnlocked();
int QueryUploadOptionUnlocked();
int QueryDrawScreenUnlocked();
int QueryGraphsInVideoMemoryUnlocked();
// Null pointers are skipped.
int QueryBlendModeUnlocked(int *kind, int *level);
int QueryBrightnessUnlocked(int *r, int *g, int *b);
int QueryDrawClipRectUnlocked(RECT *out);
// -1 on a screen whose requested colour bits are 8; null pointers are skipped.
int QueryKeyColorUnlocked(int *r, int *g, int *b);
// Width and height (640 x 480 unset) and colour bits (16 unset); null pointers are skipped.
int QueryScreenSizeUnlocked(int *width, int *height, int *bits);
int IsHardware3DInUseUnlocked();
int HandleSlotIndex(int handle);
// Memory-image screens are in use: the setting is on and the display is not 8-bit.
int IsMemImgScreenInUseUnlocked();
int HasGraphReloadCallbackUnlocked();
