// Test helper: the engine started in a screen mode of the test's choice, in a directory of the
// test's own with the engine state cleared around it (a watchdog ends a hung test).
#pragma once
#include <gtest/gtest.h>

#include "support/engine_internal.h"
#include "core/startup.h"
#include "core/window_state.h"
#include "font/font.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_state.h"
#include "support/engine_test_frame.h"

struct EngineScreenTest : ::testing::Test {
    TestSandbox Sandbox;
    void SetUp() override { EnterEngineTestSandbox(&Sandbox, "kzfont"); }
    void TearDown() override
    {
        Stop();
        LeaveTestSandbox(&Sandbox);
    }
    void Stop() { EndTestEngine(); }
    // windowed 0: full screen; memImg 1: memory-image screens. The back screen is the draw screen.
    bool StartScreen(int width, int height, int bits, int windowed, int memImg)
    {
        SetScreenMode(width, height, bits, 60);
        ChangeWindowMode(windowed);
        SetUseMemImgScreen(memImg);
        if (InitializeEngine() != 0) return false;
        for (int i = 0; i < 10; i++) ProcessMessage();
        ApiLockScope lock;
        SelectDrawScreenUnlocked(DRAW_SCREEN_BACK);
        // Fonts made from here on keep their glyphs in memory, so the 2-D back end's text is what
        // is drawn whether Direct3D runs or not (texture-glyph tests switch caches back on).
        SetTextureGlyphCacheUnlocked(0);
        return true;
    }
};
