// Test helper: a started graph system without a window or DirectDraw (screens of the unset
// 640 x 480 x 16 mode), its log in a folder of its own, torn down and cleared after each test.
#pragma once
#include <gtest/gtest.h>

#include "core/log_capture.h"
#include "core/memory.h"
#include "ddraw/ddraw_startup.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/graphics_device.h"

struct GraphSystemTest : ::testing::Test {
    LogCapture *Log = nullptr;

    void SetUp() override
    {
        ClearGraphicsState();
        Log = new LogCapture();
        ASSERT_EQ(0, InitGraphSystem());
    }

    void TearDown() override
    {
        EndGraphSystem();
        ClearGraphicsState();
        delete Log;
    }

    // A graph of the size with the current creation settings.
    int MakeGraph(int width = 32, int height = 16, GraphRecord **out = nullptr)
    {
        return AllocGraphRecord(width, height, 1, out, 0, 0);
    }

    std::string ReadLog() const { return Log->Read(); }
};
