// Shapes on the 3-D device: the batched vertex streams on the recording device.
#include "d3d_fixture.h"

#include <set>
#include <utility>

#include "memimg/memimg.h"

namespace {

int SoftCalls;
int CountingFillBox(int, int, int, int, int) { return ++SoftCalls, 7; }

using ShapeStreamTest = FakeD3DTest;

TEST_F(ShapeStreamTest, BoxesLinesAndPointsJoinTheBatch)
{
    ASSERT_EQ(0, Start());
    D3DState.DrawToFront = 0;
    DDPIXELFORMAT screen = FakeFormat(16, 0xF800, 0x07E0, 0x001F, 0);
    SetDisplayPixelFormatUnlocked(&screen);
    int *clip = DrawStateBlock.Soft.ClipRect;
    clip[0] = 10, clip[1] = 10, clip[2] = 100, clip[3] = 80;
    RefreshD3DDiffuseColor();
    // Corners in any order give the same clipped rectangle.
    ASSERT_EQ(0, G_D3D_RenderBox(50, 60, 0, 20, 0xF800));
    ASSERT_EQ(0, G_D3D_RenderBox(0, 60, 50, 20, 0xF800));
    EXPECT_EQ(0, G_D3D_RenderBox(200, 200, 300, 300, 0xF800)) << "wholly outside";
    EXPECT_EQ(12, Slot()->VertexCount);
    const ShapeVertex *v = Slot()->ShapeBuffer;
    for (int q = 0; q < 2; q++) {
        const float want[6][2] = {{10, 20}, {50, 20}, {10, 60}, {50, 60}, {10, 60}, {50, 20}};
        for (int i = 0; i < 6; i++) {
            EXPECT_FLOAT_EQ(want[i][0], v[q * 6 + i].X) << q << "/" << i;
            EXPECT_FLOAT_EQ(want[i][1], v[q * 6 + i].Y) << q << "/" << i;
            EXPECT_EQ(0xFFFF0000u, v[q * 6 + i].Diffuse) << q << "/" << i;
        }
    }
    // A line is another primitive: the boxes are drawn first.
    Device.Calls.clear();
    EXPECT_EQ(0, G_D3D_RenderLine(5, 5, 5, 5, 0xFFFF)) << "a one-pixel line draws nothing";
    EXPECT_EQ(0, Device.Count("draw"));
    ASSERT_EQ(0, G_D3D_RenderLine(20, 30, 40, 30, 0x001F));
    ASSERT_EQ(1, Device.Count("draw"));
    EXPECT_EQ(12u, Device.Calls[Find("draw")].C);
    EXPECT_FLOAT_EQ(39.9f, v[1].X) << "the end pixel is left out";
    EXPECT_EQ(0xFF0000FFu, v[1].Diffuse);
    // Ovals with a zero radius are refused.
    EXPECT_EQ(-1, G_D3D_RenderOval(30, 30, 0, 5, 0xFFFF, 1));
    // A system-memory draw target hands single shapes to the software ones.
    D3DSoftShapeOps ops = {};
    ops.FillBox = CountingFillBox;
    SetD3DSoftShapeOps(&ops);
    D3DState.DrawSuppressed = 1;
    EXPECT_EQ(7, G_D3D_RenderBox(0, 0, 5, 5, 0));
    EXPECT_EQ(-1, G_D3D_RenderLine(0, 0, 5, 5, 0)) << "no software line installed";
    EXPECT_EQ(1, SoftCalls);
    D3DState.DrawSuppressed = 0;
    SetD3DSoftShapeOps(nullptr);
}

}  // namespace

namespace {

TEST_F(ShapeStreamTest, ListsTakeTheirColourAndLevelFromEachEntryAThousandVerticesACall)
{
    ASSERT_EQ(0, Start());
    D3DState.DrawToFront = 0;
    DDPIXELFORMAT screen = FakeFormat(16, 0xF800, 0x07E0, 0x001F, 0);
    SetDisplayPixelFormatUnlocked(&screen);
    std::vector<LineListEntry> lines(600);
    for (int i = 0; i < 600; i++) lines[i] = {i, 0, i, 10, 0x07E0, i & 0xFF};
    Device.Calls.clear();
    Device.DrawnVertices.clear();
    ASSERT_EQ(0, G_D3D_RenderLineList((const int *)lines.data(), 600));
    ASSERT_EQ(2, Device.Count("draw"));
    EXPECT_EQ(1000u, Device.Calls[Find("draw")].C);
    EXPECT_EQ((DWORD)D3DPT_LINELIST, Device.Calls[Find("draw")].A);
    const ShapeVertex *v = (const ShapeVertex *)Device.DrawnVertices[1].data();
    EXPECT_EQ(200u * sizeof(ShapeVertex), Device.DrawnVertices[1].size());
    EXPECT_EQ(((unsigned)(500 & 0xFF) << 24) | 0x00FF00u, v[0].Diffuse);
    EXPECT_FLOAT_EQ(500.0f, v[0].X);
    std::vector<PixelListEntry> points(3);
    for (int i = 0; i < 3; i++) points[i] = {i, i, 0x001F, 128};
    Device.DrawnVertices.clear();
    ASSERT_EQ(0, G_D3D_RenderPointList((const int *)points.data(), 3));
    ASSERT_EQ(1u, Device.DrawnVertices.size());
    v = (const ShapeVertex *)Device.DrawnVertices[0].data();
    EXPECT_EQ(0x800000FFu, v[2].Diffuse);
}

}  // namespace
