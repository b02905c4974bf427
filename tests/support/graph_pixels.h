// Reading a graph's pixels back, comparing pixels channel by channel, and the check that uploads
// from a small image copy nothing from outside it.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "graphics/graph_create.h"
#include "graphics/graph_table.h"
#include "image/graph_image.h"
#include "support/image_at_page_end.h"

// Pixel (x, y) of a graph as 0x00RRGGBB; 0xDEADBEEF when the graph cannot be locked.
inline uint32_t GraphPixelRGB(int graph, int x, int y)
{
    GraphImage view;
    memset(&view, 0, sizeof(view));
    const ImageColorFormat *format = nullptr;
    GraphRecord *g = FindGraphRecordUnlocked(graph);
    if (!g || LockGraphPixelsUnlocked(graph, &view.Pitch, &view.Pixels, &format) < 0) return 0xDEADBEEF;
    view.ColorFormat = *format;
    view.Width = g->Width;
    view.Height = g->Height;
    uint32_t v = ReadGraphImagePixel(&view, x, y) & 0xFFFFFF;
    UnlockGraphPixelsUnlocked(graph);
    return v;
}

// The largest difference between two 0x00RRGGBB pixels in any one channel.
inline int ChannelDistance(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int d = abs((int)((a >> shift) & 255) - (int)((b >> shift) & 255));
        if (d > worst) worst = d;
    }
    return worst;
}

// Writes pixel (x, y) as 0x00RRGGBB through the pointer and pitch a graph's lock gave.
inline void WriteLockedGraphPixel(int pitch, void *pixels, const ImageColorFormat *format, int x, int y,
                                  uint32_t rgb)
{
    GraphImage view;
    memset(&view, 0, sizeof(view));
    view.ColorFormat = *format;
    view.Width = x + 1;
    view.Height = y + 1;
    view.Pitch = pitch;
    view.Pixels = pixels;
    SetGraphImagePixelUnlocked(&view, x, y, (rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255, 255);
}

// Uploads of a 16x16 blue image that ends at an unreadable page into a graph of 64x64 or more:
// whole, from an offset inside the image and through a rectangle reaching past it. Only the
// image's own pixels may arrive (reading past it faults); the rest stays red.
inline void ExpectSmallImageUploadsStayInside(int graph)
{
    ImageAtPageEnd small(16, 16, 0x0000F8);
    FillGraphColorUnlocked(graph, 0xF8, 0, 0, 255);
    EXPECT_EQ(0, BltImageToGraphUnlocked(NULL, NULL, NULL, NULL, 0, &small.Image, NULL, 0, 0, graph, 0));
    EXPECT_EQ(0x0000F8u, GraphPixelRGB(graph, 15, 15));
    EXPECT_EQ(0xF80000u, GraphPixelRGB(graph, 16, 0)) << "nothing outside the image is copied";
    EXPECT_EQ(0xF80000u, GraphPixelRGB(graph, 0, 16));
    // From an offset inside the image only the rest of it arrives.
    FillGraphColorUnlocked(graph, 0xF8, 0, 0, 255);
    EXPECT_EQ(0, BltImageToGraphUnlocked(NULL, NULL, NULL, NULL, 0, &small.Image, NULL, 8, 8, graph, 0));
    EXPECT_EQ(0x0000F8u, GraphPixelRGB(graph, 7, 7));
    EXPECT_EQ(0xF80000u, GraphPixelRGB(graph, 8, 0));
    RECT rect = {4, 4, 40, 40};
    FillGraphColorUnlocked(graph, 0xF8, 0, 0, 255);
    EXPECT_EQ(0, BltImageRectToGraphUnlocked(NULL, NULL, NULL, NULL, 0, &small.Image, NULL, &rect, 2, 2, graph, 0));
    EXPECT_EQ(0x0000F8u, GraphPixelRGB(graph, 13, 13));
    EXPECT_EQ(0xF80000u, GraphPixelRGB(graph, 14, 2));
}
