// Set-up of the drawing tests that start the engine in a 640 x 480 window on memory-image screens
// or on DirectDraw surfaces: each test runs in a directory of its own with the engine state
// cleared around it, and a watchdog ends the process when a test hangs.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>
#include <stdint.h>
#include <string>

#include "support/test_sandbox.h"
#include <functional>
#include <vector>

class DrawTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the engine (memImg 1: memory-image screens) with the back screen as draw screen.
    bool Start(int memImg);
    // Ends the engine so that Start can run again.
    void Stop();
    // Starts Direct3D on the engine's screens when the start-up has not and makes the back screen
    // the draw screen again; false when there is no device.
    bool StartDirect3D();
    std::string Directory;

private:
    TestSandbox Sandbox;
    bool StartedD3D = false;
};

// The back screen's pixels as 16-bit values, row by row (empty when it cannot be read).
std::vector<uint16_t> ReadBackScreen();
// Clears the draw screen, runs draw() under the engine lock, flushes the Direct3D batch and ends
// the scene, and returns the back screen's pixels.
std::vector<uint16_t> DrawFrame(const std::function<void()> &draw);
uint32_t Crc32(const void *data, size_t size);
// A 32-bit test graph: a colour ramp with a key-coloured (black) disc in its middle; texture 1
// asks for a texture graph (made one only while Direct3D is in use).
int MakeTestGraph(int width, int height, int seed, int texture = 0);
// A graph made from width x height X8R8G8B8 pixels (texture as above).
int GraphFromXrgbPixels(int width, int height, uint32_t *pixels, int texture = 0);
