// Where the back surface's depth surface lies while Direct3D draws through the mask: a masked 3-D
// draw with the Z buffer on moves it from the back surface to the mask surface (a depth surface
// is attached to one surface at a time), and it must come back to the back surface whenever the
// mask surface goes or changes, and whenever the screens are destroyed, whatever else would give
// it back later. The witness is DirectDraw's own account of the attachments (GetAttachedSurface),
// and the depth test of the draws that follow.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include "core/engine.h"
#include "support/bmp_writer.h"
#include "support/engine_internal.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"
#include "d3d/d3d_services.h"
#include "ddraw/screen_surfaces.h"
#include "public/support/screen_models.h"
#include "depth_scene.h"
#include "depth_squares.h"

namespace {

using namespace depth_squares;

const int Width = 640, Height = 480;
// A square of w x w world units at depth z on the default camera's axis.
void PutSquare(int graph, float w, float z) { PutFacingSquare(graph, Width, Height, w, w, z); }

// The depth surface attached to a surface, or null; the reference GetAttachedSurface adds is
// given back at once (the surface is only compared).
IDirectDrawSurface7 *AttachedDepth(IDirectDrawSurface7 *surface)
{
    if (!surface) return nullptr;
    DDSCAPS2 caps = {};
    caps.dwCaps = DDSCAPS_ZBUFFER;
    IDirectDrawSurface7 *z = nullptr;
    if (FAILED(surface->GetAttachedSurface(&caps, &z)) || !z) return nullptr;
    z->Release();
    return z;
}

class MaskDepthReturn : public ::testing::Test {
protected:
    TestSandbox Sandbox;
    int RedGraph = -1, GreenGraph = -1;
    IDirectDrawSurface7 *Back = nullptr, *Depth = nullptr;
    void SetUp() override
    {
        if (Sandbox.Directory.empty()) EnterEngineTestSandbox(&Sandbox, "kzmaskzr");
        ASSERT_TRUE(StartInModel(Direct3D, Width, Height));
        ASSERT_EQ(0, SelectDrawScreen(-2));
        ReadRedAndGreenGraphs(&RedGraph, &GreenGraph);
        ASSERT_NE(-1, RedGraph);
        ASSERT_NE(-1, GreenGraph);
        ASSERT_EQ(0, SetDefaultCamera());
        // The mask is on from the start: off until a case wants it.
        ASSERT_EQ(0, StartMaskScreen());
        ASSERT_EQ(0, EnableMask(0));
        // The depth surface is made for the first draw with the Z buffer on.
        EnableZBuffer(1);
        EraseDrawScreen();
        PutSquare(RedGraph, 10, 0);
        EnableZBuffer(0);
        FlushD3DBatchUnlocked();
        Back = D3DState.BackSurface;
        Depth = AttachedDepth(Back);
        ASSERT_NE(nullptr, Depth) << "the back surface has a depth surface";
    }
    void TearDown() override
    {
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
    // A near red square drawn through an open mask with the Z buffer on: the depth surface goes
    // over to the mask surface and stays there while the mask is on.
    void LendDepth()
    {
        EnableMask(0);
        EraseDrawScreen();
        ResetMaskScreen(0);
        EnableZBuffer(1);
        EnableMask(1);
        PutSquare(RedGraph, 100, -100);
        FlushD3DBatchUnlocked();
        IDirectDrawSurface7 *mask = QueryMaskSurface();
        ASSERT_NE(nullptr, mask);
        EXPECT_EQ(Depth, AttachedDepth(mask)) << "the masked draw tests the back surface's depth on the mask surface";
        EXPECT_EQ(nullptr, AttachedDepth(Back));
    }
    // Near pixels that the far green square, drawn behind the red one, covered.
    int NearCovered()
    {
        PutSquare(GreenGraph, 600, 100);
        EnableMask(0);
        EnableZBuffer(0);
        Picture p = ReadDrawScreen();
        EXPECT_EQ(Width, p.Width);
        int covered = 0, red = 0;
        for (int y = Height / 2 - 20; y < Height / 2 + 20; y++)
            for (int x = Width / 2 - 20; x < Width / 2 + 20; x++) covered += Near(p.At(x, y), Green), red += Near(p.At(x, y), Red);
        EXPECT_EQ(1600, covered + red) << "the middle shows the two squares only";
        return covered;
    }
};

// The mask surface given up or replaced (as the mask screen's end and a new start do): the depth
// surface is back on the back surface at once, and a later masked draw on a new mask surface
// takes it again, so that the far square stays behind the near one.
TEST_F(MaskDepthReturn, AMaskSurfaceGivenUpOrReplacedGivesTheDepthSurfaceBack)
{
    struct Case {
        const char *What;
        bool Replaced;  // another mask surface in its place, else none
    } cases[] = {{"no mask surface", false}, {"another mask surface", true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.What);
        LendDepth();
        IDirectDrawSurface7 *mask = QueryMaskSurface(), *other = nullptr;
        if (k.Replaced) {
            DDSURFACEDESC2 desc = {};
            desc.dwSize = sizeof(desc);
            desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
            desc.dwWidth = Width;
            desc.dwHeight = Height;
            desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
            ASSERT_EQ(DD_OK, GetDirectDraw()->CreateSurface(&desc, &other, NULL));
        }
        {
            ApiLockScope lock;
            SetD3DMaskSurface(other);
        }
        EXPECT_EQ(Depth, AttachedDepth(Back)) << "the depth surface is back on the back surface";
        EXPECT_EQ(nullptr, AttachedDepth(mask)) << "the old mask surface holds none";
        {
            ApiLockScope lock;
            SetD3DMaskSurface(mask);
        }
        if (other) other->Release();
        // The mask surface back in place: the far square, drawn through the mask, is tested
        // against the near one's depth.
        EnableMask(0);
        EnableMask(1);
        EXPECT_EQ(0, NearCovered()) << "far pixels drawn over the near square";
    }
}

// The screens destroyed while a masked draw holds the depth surface on the mask surface (the
// device already released, the mask screen not yet closed): the depth surface goes back to the
// back surface first and goes with the screens, so the mask surface keeps none (one it kept
// would outlive the screens it belongs to).
TEST_F(MaskDepthReturn, DestroyedScreensTakeTheDepthSurfaceBackFromTheMaskSurface)
{
    for (bool lent : {false, true}) {
        SCOPED_TRACE(lent ? "lent to the mask surface" : "on the back surface");
        if (lent) {
            // The screens of the first case are gone: the engine starts again.
            EndTestEngine();
            SetUp();
            LendDepth();
        }
        IDirectDrawSurface7 *mask = QueryMaskSurface();
        ASSERT_NE(nullptr, mask);
        mask->AddRef();  // held across the destruction, to be asked afterwards
        {
            // A reset's order, with the mask screen left open until after the screens go: the
            // device first, then the screens.
            ApiLockScope lock;
            EXPECT_EQ(0, ReleaseDirect3D());
            EXPECT_EQ(0, DestroyOutputSurfaces());
        }
        EXPECT_EQ(nullptr, AttachedDepth(mask)) << "the mask surface still holds the depth surface";
        mask->Release();
    }
}

}  // namespace
