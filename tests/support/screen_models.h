// The three screen models a window test runs the engine in: memory-image screens, DirectDraw
// surfaces and Direct3D. A model is chosen before the engine starts and settled after it.
#pragma once
#include <gtest/gtest.h>

#include "support/engine_internal.h"

enum ScreenModelKind { MemoryImageScreens, DirectDrawSurfaces, Direct3DTextures };
struct NamedScreenModel {
    const char *Name;
    ScreenModelKind Kind;
};
const NamedScreenModel EveryScreenModel[3] = {{"memory-image screens", MemoryImageScreens},
                                              {"DirectDraw surfaces", DirectDrawSurfaces},
                                              {"Direct3D", Direct3DTextures}};

// Before InitializeEngine.
inline void ChooseScreenModel(ScreenModelKind kind) { SetUseMemImgScreen(kind == MemoryImageScreens); }

// After InitializeEngine: the DirectDraw model is switched to; fails when the engine runs in
// another model than the one chosen (no Direct3D device, say).
inline ::testing::AssertionResult SettleScreenModel(ScreenModelKind kind)
{
    if (kind == DirectDrawSurfaces) {
        SetNotUseD3D(1);
        if (SetUseDirectDrawScreen(1) != 0) return ::testing::AssertionFailure() << "SetUseDirectDrawScreen(1) refused";
    }
    if (IsMemImgScreenActive() != (kind == MemoryImageScreens ? 1 : 0))
        return ::testing::AssertionFailure() << "memory-image screens " << IsMemImgScreenActive();
    if (kind == Direct3DTextures && IsHardware3DInUse() != 1) return ::testing::AssertionFailure() << "no Direct3D device here";
    return ::testing::AssertionSuccess();
}
