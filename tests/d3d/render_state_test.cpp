/*
 * Checks the Direct3D back end against the recording device: start and end, state caching, blend
 * recipes, and the cutting of lengths into texture sizes. The state tests clear the log, change
 * settings on the slot or in DrawStateBlock, apply them and look up the last value written for a
 * state; -1 then means no write, which is how skipped redundant writes are proven. Where earlier
 * cases would hide writes behind the cache, ForceAll makes the slot write everything. The last two
 * tests need no device: they set D3DState fields directly and clear them before and after.
 */
#include "d3d_fixture.h"

#include <string.h>

#include "d3d/d3d_api.h"
#include "graphics/draw_state.h"

namespace {

using D3DStartTest = FakeD3DTest;
using RenderStateTest = FakeD3DTest;

// Made-up addresses with no surface behind them. They only have to be non-null and different from
// each other, since the fake device records the pointer and never follows it.
IDirectDrawSurface7 *const SomeTexture = (IDirectDrawSurface7 *)(uintptr_t)0x1000;
IDirectDrawSurface7 *const BlendTex = (IDirectDrawSurface7 *)(uintptr_t)0x2000;

TEST_F(D3DStartTest, StartFillsFormatKindsAndLimits)
{
    // Only the maximum width becomes 0; the height stays at the fixture's 2048. The minimum sizes
    // were never set, so they are 0 too and the expected minimum of 32 is also a fallback.
    Object.Desc.dwMaxTextureWidth = 0;
    ASSERT_EQ(0, Start());
    EXPECT_EQ(32u, D3DState.MinTextureSize);
    EXPECT_EQ(256u, D3DState.MaxTextureSize) << "a device reporting 0 gets 256";
    struct Case {
        int Kind, Bits;
        uint32_t Alpha, Red;
    } cases[] = {{0, 16, 0, 0xF800},        {1, 32, 0, 0xFF0000},        {2, 16, 0xF000, 0x0F00},
                 {3, 32, 0xFF000000, 0xFF0000}, {4, 16, 0x8000, 0x7C00},     {5, 32, 0xFF000000, 0xFF0000},
                 {6, 16, 0, 0xF800},        {7, 32, 0, 0xFF0000},        {8, 32, 0xFF000000, 0xFF0000}};
    // Several kinds share a format: 3, 5 and 8 all expect the 32-bit one with alpha, 0 and 6
    // expect 565. The alpha mask is what tells kind 1 from kind 3, whose red masks are equal.
    for (const Case &c : cases) {
        const ImageColorFormat *f = QueryTextureKindColorFormatUnlocked(c.Kind);
        ASSERT_NE(nullptr, f) << c.Kind;
        EXPECT_EQ(c.Bits, f->ColorBitDepth) << "kind " << c.Kind;
        EXPECT_EQ(c.Alpha, f->AlphaMask) << "kind " << c.Kind;
        EXPECT_EQ(c.Red, f->RedMask) << "kind " << c.Kind;
    }
    // Valid kinds run from 0 to 8, so -1 and 9 are the nearest values outside on either side.
    for (int bad : {-1, 9, 1000}) {
        EXPECT_EQ(nullptr, QueryTextureFormatEntry(bad)) << bad;
        EXPECT_EQ(nullptr, QueryTextureKindColorFormat(bad)) << bad;
    }
    EXPECT_EQ(nullptr, QueryTexturePixelFormatOfFlags(nullptr));
    EXPECT_EQ(16u, QueryZBufferPixelFormatUnlocked()->dwZBufferBitDepth);
    EXPECT_EQ(-1, Start()) << "a second start while running";
    // Still 1 after the second start, so that one was turned away before it asked for a device.
    EXPECT_EQ(1, Object.Creates);
    std::string log = ReadLog();
    EXPECT_NE(std::string::npos, log.find("Direct3D 関連の初期化は正常に終了しました"));
}

TEST_F(D3DStartTest, ScreenDepthsWithoutADeviceAndMissingFormatsRefuseTheStart)
{
    // The fixture's device offers 16 and 32 bit rendering only, so 24 finds no match.
    EXPECT_EQ(-1, Start(24));
    EXPECT_EQ(nullptr, D3DState.Object);
    EXPECT_NE(std::string::npos, ReadLog().find("現在の画面モードで使用できる描画デバイスが見つかりませんでした"));
    Object.Desc.deviceGUID = IID_IDirect3DRGBDevice;
    EXPECT_EQ(-1, Start(16)) << "software devices are never taken";
    // An acceptable device again, so that the next refusal can only come from the formats: the one
    // left is 32-bit without alpha.
    Object.Desc.deviceGUID = IID_IDirect3DHALDevice;
    Device.TextureFormats = {FakeFormat(32, 0xFF0000, 0xFF00, 0xFF, 0)};
    EXPECT_EQ(-1, Start(16));
    EXPECT_NE(std::string::npos, ReadLog().find("使用可能なテクスチャフォーマットが見つかりませんでした"));
    EXPECT_EQ(0, D3DSlots[0].Used) << "a failed start leaves no slot";
}

TEST_F(D3DStartTest, ReleasedAndEndedRepeatedlyLeavesNoSlotBehind)
{
    // Repeated so that a slot or object left over from one cycle would spoil the start or the slot
    // check of the next.
    for (int cycle = 0; cycle < 5; cycle++) {
        ASSERT_EQ(0, Start()) << "cycle " << cycle;
        ASSERT_EQ(0, ReleaseDirect3D());
        EXPECT_EQ(nullptr, GetD3DDeviceOfSlot(0));
        // ReleaseDirect3D has already dropped the object and freed the slots, so a later end has
        // nothing to work on and reports -1.
        EXPECT_EQ(-1, EndD3DGraphics()) << "the end needs the object";
        for (int i = 0; i < D3D_SLOT_COUNT; i++) EXPECT_EQ(0, D3DSlots[i].Used) << "cycle " << cycle << " slot " << i;
    }
}

// A device that cannot be made, at the start or at a re-creation, leaves the engine holding no
// reference to anything; draws meanwhile do not reach the missing device.
TEST_F(D3DStartTest, FailedDeviceCreationsHoldNoReference)
{
    Object.CreateFails = 1;
    EXPECT_EQ(-1, Start());
    EXPECT_EQ(nullptr, D3DState.Object);
    EXPECT_EQ(0u, Object.Refs) << "the object handed to the start is released";
    EXPECT_EQ(1u, Device.Refs) << "the test's own reference only";
    EXPECT_EQ(0, D3DSlots[0].Used);
    EXPECT_NE(std::string::npos, ReadLog().find("３Ｄデバイスの作成に失敗しました"));

    // The failed start used up the object's single reference, so the next start is given a new one
    // to take over.
    Object.Refs = 1;
    Object.CreateFails = 0;
    ASSERT_EQ(0, Start());
    // The fixture's reference plus the engine's. Deleting the device below must bring this back to
    // 1, and the failed re-creation must not change it.
    EXPECT_EQ(2u, Device.Refs);
    int slot = D3DState.CurrentSlot;
    ASSERT_EQ(0, DeleteD3DDevice(slot));
    EXPECT_EQ(1u, Device.Refs);
    Object.CreateFails = 1;
    EXPECT_EQ(-1, RecreateD3DDevice(slot));
    EXPECT_EQ(1u, Device.Refs);
    EXPECT_EQ(1, D3DSlots[slot].Used) << "the slot waits for the next reset";
    EXPECT_EQ(nullptr, GetD3DDeviceUnlocked());
    int *clip = DrawStateBlock.Soft.ClipRect;
    // A clip rectangle that holds both shapes, so the -1 results below cannot come from everything
    // being clipped away.
    clip[0] = clip[1] = 0, clip[2] = 640, clip[3] = 480;
    Device.Calls.clear();
    EXPECT_EQ(-1, G_D3D_RenderBox(0, 0, 10, 10, 0));
    EXPECT_EQ(-1, G_D3D_RenderOval(50, 50, 10, 5, 0, 1));
    // With no device and nothing queued a flush is a success, not an error.
    EXPECT_EQ(0, FlushD3DBatch());
    EXPECT_EQ(0u, Device.Calls.size());
    // The end must also work with a slot that has no device, and it still releases the object.
    EXPECT_EQ(0, EndD3DGraphics());
    EXPECT_EQ(0u, Object.Refs);
    EXPECT_EQ(1u, Device.Refs);
}

TEST_F(RenderStateTest, SettingsBecomeStateWritesOnceAndFlushFirst)
{
    ASSERT_EQ(0, Start());
    int slot = D3DState.CurrentSlot;
    D3DVIEWPORT7 vp = {0, 0, 640, 480, 0.0f, 1.0f};
    Slot()->CurrentTarget = Slot()->DefaultTarget = SomeTexture;
    Device.Calls.clear();
    ASSERT_EQ(0, SetD3DViewport(slot, &vp));
    EXPECT_EQ(0, SetD3DViewport(slot, &vp));
    EXPECT_EQ(1, Device.Count("vp")) << "an unchanged viewport is not written again";

    // Untextured alpha blending: queue a quad, then change the mode; the quad is drawn first.
    DrawStateBlock.Soft.BlendKind = 1;
    // No texture: kind 1 gives the usual source alpha and inverse source alpha factors.
    PrepareD3DDrawState(nullptr, 0);
    EXPECT_EQ(1, LastState(D3DRENDERSTATE_ALPHABLENDENABLE));
    EXPECT_EQ(D3DBLEND_SRCALPHA, LastState(D3DRENDERSTATE_SRCBLEND));
    EXPECT_EQ(D3DBLEND_INVSRCALPHA, LastState(D3DRENDERSTATE_DESTBLEND));
    size_t before = Device.Calls.size();
    PrepareD3DDrawState(nullptr, 0);
    EXPECT_EQ(before, Device.Calls.size()) << "the same settings write nothing";
    // A quad is queued in two steps: get room in the batch, then commit it. It counts as 6
    // vertices, two separate triangles. The contents do not matter here, so none are filled in.
    ASSERT_NE(nullptr, GetD3DQuadVertexBufferUnlocked());
    CommitD3DQuadUnlocked();
    EXPECT_EQ(6, Slot()->VertexCount);
    // Cleared after the commit, so that index 0 below is truly the first call caused by the mode
    // change.
    Device.Calls.clear();
    DrawStateBlock.Soft.BlendKind = 2;
    PrepareD3DDrawState(nullptr, 0);
    int draw = Find("draw");
    ASSERT_EQ(0, draw) << "the batch is drawn before any state changes";
    EXPECT_EQ(6u, Device.Calls[0].C);
    // 0x44 is a transformed position with a diffuse colour, the untextured vertex. The old quad
    // has to go out under the old factors, or it would be blended with the new ones.
    EXPECT_EQ((DWORD)0x44, Device.Calls[0].B);
    EXPECT_EQ(D3DBLEND_ONE, LastState(D3DRENDERSTATE_DESTBLEND));
    // Kinds 1 and 2 share the source factor and differ only in the destination, so the cache lets
    // just that one through.
    EXPECT_EQ(-1, LastState(D3DRENDERSTATE_SRCBLEND)) << "an equal factor is not written again";

    // The filter: only 0 and 1; anything else flushes and leaves the cache.
    EXPECT_EQ(-1, SetD3DFilter(slot, 2));
    EXPECT_EQ(0, Slot()->Filter);
    EXPECT_EQ(0, SetD3DFilter(slot, 1));
    EXPECT_EQ(1, Slot()->Filter);
    // A recipe that uses more stages brings the filter to them.
    Device.Calls.clear();
    // The log was cleared after SetD3DFilter, so a linear filter found below must have been
    // written while the texture recipe was being applied.
    SetD3DTexture(slot, SomeTexture);
    ApplyD3DBlendState(slot);
    EXPECT_EQ(1, Slot()->StageCount);
    EXPECT_EQ(D3DTFG_LINEAR, LastStage(0, D3DTSS_MAGFILTER));
    // DrawStateBlock is shared state outside the fixture's device and object, so the blend kind is
    // put back.
    DrawStateBlock.Soft.BlendKind = 0;
}

TEST_F(RenderStateTest, TexturedRecipesFollowAlphaKindTintAndBlend)
{
    ASSERT_EQ(0, Start());
    int slot = D3DState.CurrentSlot;
    // The first four values are inputs, the last four the expected stage 0 operations and render
    // states. Only the low 24 bits of Tint count: 0xFFFFFE is one step from white and already
    // switches the colour operation to modulate.
    struct Case {
        const char *Name;
        int AlphaTest, AlphaChannel, Blend;
        unsigned int Tint;
        long long ColorOp, AlphaOp, AlphaBlend, AlphaTestEnable;
    } cases[] = {
        {"plain", 0, 0, 0, 0xFFFFFF, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, 0, 0},
        {"alpha channel unblended", 0, 1, 0, 0xFFFFFF, D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, 1, 0},
        {"alpha test", 1, 0, 0, 0xFFFFFF, D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, 0, 1},
        {"tinted", 0, 0, 0, 0xFFFFFE, D3DTOP_MODULATE, D3DTOP_SELECTARG2, 0, 0},
        {"alpha channel blended", 0, 1, 1, 0xFFFFFF, D3DTOP_SELECTARG1, D3DTOP_MODULATE, 1, 0},
    };
    for (const Case &c : cases) {
        Device.Calls.clear();
        Slot()->ForceAll = 1;  // every case starts from a full write
        SetD3DTexture(slot, SomeTexture);
        SetD3DBlendMode(slot, c.AlphaTest, c.AlphaChannel, c.Blend);
        SetD3DForceBlend(slot, c.Blend != 0);
        SetD3DUseDiffuse(slot, (c.Tint & 0xFFFFFF) != 0xFFFFFF);
        ApplyD3DBlendState(slot);
        // Must be off again before the texture-only check after the loop, which relies on the
        // cache to suppress every other write.
        Slot()->ForceAll = 0;
        EXPECT_EQ(c.ColorOp, LastStage(0, D3DTSS_COLOROP)) << c.Name;
        EXPECT_EQ(c.AlphaOp, LastStage(0, D3DTSS_ALPHAOP)) << c.Name;
        // A disabled stage 1 ends the chain, so nothing left there by a two-texture recipe can
        // affect a single texture.
        EXPECT_EQ(D3DTOP_DISABLE, LastStage(1, D3DTSS_COLOROP)) << c.Name;
        EXPECT_EQ(c.AlphaBlend, LastState(D3DRENDERSTATE_ALPHABLENDENABLE)) << c.Name;
        EXPECT_EQ(c.AlphaTestEnable, LastState(D3DRENDERSTATE_ALPHATESTENABLE)) << c.Name;
        EXPECT_EQ(D3D_VERTEX_TEXTURED, Slot()->VertexKind) << c.Name;
    }
    // Only a texture change: one rebind of stage 0, nothing else.
    Device.Calls.clear();
    SetD3DTexture(slot, BlendTex);
    ApplyD3DBlendState(slot);
    ASSERT_EQ(1u, Device.Calls.size());
    EXPECT_EQ("tex", Device.Calls[0].Name);
    // Here -1 says that there was nothing to apply; it is not a failure.
    EXPECT_EQ(-1, ApplyD3DBlendState(slot)) << "nothing pending";
}

TEST_F(RenderStateTest, BlendGraphRampsGiveTheirFactorsAndOperations)
{
    ASSERT_EQ(0, Start());
    int slot = D3DState.CurrentSlot;
    // Factor holds alpha in its top byte over white. It is a long long because LastState widens an
    // unsigned value: alpha 255 must compare as 4294967295, not as -1. An AlphaRef of -2 means the
    // reference is not checked.
    struct Case {
        int Level, Range;
        long long Factor, Stage0AlphaOp, Stage1AlphaOp, AlphaTest, AlphaRef;
    } cases[] = {
        {100, 0, 0x00FFFFFF, D3DTOP_ADD, D3DTOP_SELECTARG1, 1, 100},
        {100, 1, 0x00FFFFFF, D3DTOP_ADD, D3DTOP_SELECTARG1, 1, 100},
        // R 2: N 1280, H 1024; w = 100 * 1280 / 255 = 501, A = 779 < H: x = 779 * 255 / 1024 = 193.
        {100, 2, (long long)(255 - 193) * 0x1000000 + 0xFFFFFF, D3DTOP_SUBTRACT, D3DTOP_MODULATE4X, 0, -2},
        // R 200: N 512, H 256; w = 0, A = 512 >= H: (512 - 256) * 255 / 256 = 255.
        {0, 200, 255LL * 0x1000000 + 0xFFFFFF, D3DTOP_ADD, D3DTOP_MODULATE, 0, -2},
        // R 100: N 768, H 512; w = 10 * 768 / 255 = 30, A = 738: (738 - 512) * 128 / 256 = 113.
        {10, 100, 113LL * 0x1000000 + 0xFFFFFF, D3DTOP_ADD, D3DTOP_MODULATE2X, 0, -2},
    };
    // In the three rows with a range above 1, H is 1024, 256 and 512 and stage 1 multiplies by 4,
    // 1 and 2, that is H / 256. Stage 0 subtracts when A is below H and adds otherwise. Ranges 0
    // and 1 use the alpha test instead, with the level itself as reference and a factor alpha of
    // 0.
    for (const Case &c : cases) {
        Device.Calls.clear();
        Slot()->ForceAll = 1;
        SetD3DTexture(slot, SomeTexture);
        SetD3DBlendMode(slot, 0, 0, 0);
        SetD3DBlendTexture(slot, c.Level, BlendTex, c.Range);
        ApplyD3DBlendState(slot);
        Slot()->ForceAll = 0;
        std::string name = std::to_string(c.Level) + "/" + std::to_string(c.Range);
        EXPECT_EQ(c.Factor, LastState(D3DRENDERSTATE_TEXTUREFACTOR)) << name;
        EXPECT_EQ(c.Stage0AlphaOp, LastStage(0, D3DTSS_ALPHAOP)) << name;
        EXPECT_EQ(c.Stage1AlphaOp, LastStage(1, D3DTSS_ALPHAOP)) << name;
        EXPECT_EQ(c.AlphaTest, LastState(D3DRENDERSTATE_ALPHATESTENABLE)) << name;
        if (c.AlphaRef != -2) EXPECT_EQ(c.AlphaRef, LastState(D3DRENDERSTATE_ALPHAREF)) << name;
        EXPECT_EQ(D3D_VERTEX_TWO_TEXTURE, Slot()->VertexKind) << name;
        EXPECT_EQ(0, Slot()->NoDraw) << name;
    }
    // Level 255 hides everything: the batch is dropped, not drawn.
    SetD3DBlendTexture(slot, 255, BlendTex, 0);
    ApplyD3DBlendState(slot);
    // The quad is still accepted into the batch; it is the flush that throws it away.
    ASSERT_NE(nullptr, GetD3DQuadVertexBufferUnlocked());
    CommitD3DQuadUnlocked();
    Device.Calls.clear();
    EXPECT_EQ(0, FlushD3DBatch());
    EXPECT_EQ(0, Device.Count("draw"));
    // The count must drop to 0 as well, or the hidden quad would come out with a later, visible
    // batch.
    EXPECT_EQ(0, Slot()->VertexCount);
}

// The stage operations the slot's cache holds that the device does not, as "stage/state".
std::vector<std::string> StageCacheMismatches(FakeD3DDevice &device, const D3DDeviceSlot *s)
{
    // A list instead of a flag, so a failed comparison prints which states differ. A wrong colour
    // operation on the third stage reads "2/1", since D3DTSS_COLOROP is 1.
    std::vector<std::string> out;
    for (int stage = 0; stage < 4; stage++) {
        const D3DStageRecord &c = s->Stages[stage];
        const struct {
            D3DTEXTURESTAGESTATETYPE Type;
            int16_t Cached;
        } states[] = {{D3DTSS_ALPHAARG1, c.AlphaArg1}, {D3DTSS_ALPHAARG2, c.AlphaArg2}, {D3DTSS_ALPHAOP, c.AlphaOp},
                      {D3DTSS_COLORARG1, c.ColorArg1}, {D3DTSS_COLORARG2, c.ColorArg2}, {D3DTSS_COLOROP, c.ColorOp}};
        for (const auto &st : states) {
            DWORD v = 0;
            device.GetTextureStageState(stage, st.Type, &v);
            // The cast extends the sign: a cached -1 becomes 0xFFFFFFFF and is reported unless the
            // device holds exactly that.
            if (v != (DWORD)st.Cached) out.push_back(std::to_string(stage) + "/" + std::to_string(st.Type));
        }
    }
    return out;
}

TEST_F(RenderStateTest, TheStageCacheHoldsWhatTheDeviceHoldsAfterCreationAndReCreation)
{
    ASSERT_EQ(0, Start());
    int slot = D3DState.CurrentSlot;
    // Compares with the defaults that the fake sets in ResetStates when the device is created.
    EXPECT_EQ(std::vector<std::string>(), StageCacheMismatches(Device, Slot())) << "after creation";
    // Recipe 13 (an alpha-channel graph under a blend graph) uses three stages.
    Slot()->CurrentTarget = Slot()->DefaultTarget;
    SetD3DTexture(slot, SomeTexture);
    SetD3DBlendMode(slot, 0, 1, 0);
    SetD3DBlendTexture(slot, 100, BlendTex, 0);
    ApplyD3DBlendState(slot);
    // Index 2 is the third stage; its default is disabled, so this value proves that the recipe
    // wrote it.
    EXPECT_EQ(D3DTOP_SELECTARG1, Device.StageStates[2][D3DTSS_COLOROP]);
    // Then a plain graph, one stage: the third stage's cache keeps recipe 13's operations.
    SetD3DBlendTexture(slot, -1, nullptr, -1);
    SetD3DBlendMode(slot, 0, 0, 0);
    ApplyD3DBlendState(slot);
    EXPECT_EQ(1, Slot()->StageCount);
    // The re-creation puts the fake's third stage back to disabled, while the slot's cache last
    // held SELECTARG1 for it. The cache has to be refilled from the new device to agree again.
    ASSERT_EQ(0, DeleteD3DDevice(slot));
    ASSERT_EQ(0, RecreateD3DDevice(slot));
    EXPECT_EQ(std::vector<std::string>(), StageCacheMismatches(Device, Slot())) << "after re-creation";
    // The same recipe again reaches the new device's third stage.
    SetD3DTexture(slot, SomeTexture);
    SetD3DBlendMode(slot, 0, 1, 0);
    SetD3DBlendTexture(slot, 100, BlendTex, 0);
    ApplyD3DBlendState(slot);
    // With a stale cache the recipe's SELECTARG1 would look already written and be skipped, and
    // the new device's third stage would stay disabled.
    EXPECT_EQ(D3DTOP_SELECTARG1, Device.StageStates[2][D3DTSS_COLOROP]);
    EXPECT_EQ(std::vector<std::string>(), StageCacheMismatches(Device, Slot())) << "after the recipe";
}

TEST(SplitTextureSizesTest, EdgesCoverTheLength)
{
    ClearD3DState();
    struct Case {
        const char *Name;
        unsigned int Min, Max, Fixed;
        int ScreenWidth, LimitOff, Large, Length;
        // Expected edges in order, together at least as long as Length. For 600 with a limit of
        // 256: two edges of 256 leave 88, which becomes 64 + 32 and not 128. For 200 in fixed
        // steps of 64: three edges leave 8, covered by 32.
        std::vector<int> Edges;
    } cases[] = {
        {"640 on a 640 screen", 16, 2048, 0, 640, 0, 0, 640, {512, 128}},
        {"480 high", 16, 2048, 0, 640, 0, 0, 480, {512}},
        {"33 wide", 32, 2048, 0, 640, 0, 0, 33, {64}},
        {"32 wide", 32, 2048, 0, 640, 0, 0, 32, {32}},
        {"20 wide", 32, 2048, 0, 640, 0, 0, 20, {32}},
        {"fixed 64", 16, 2048, 64, 640, 0, 0, 200, {64, 64, 64, 32}},
        {"device limit", 16, 256, 0, 640, 1, 0, 600, {256, 256, 64, 32}},
        {"wide screen capped", 16, 256, 0, 1280, 0, 0, 300, {256, 64}},
    };
    for (const Case &c : cases) {
        D3DState.MinTextureSize = c.Min;
        D3DState.MaxTextureSize = c.Max;
        D3DState.FixedTextureSize = c.Fixed;
        D3DState.ScreenWidth = c.ScreenWidth;
        D3DState.ScreenWidthLimitOff = c.LimitOff;
        int out[GRAPH_TILE_MAX];
        int n = SplitTextureSizes(c.Length, out, c.Large);
        // A count above the array's size would make the range read past its end, so it is compared
        // as an empty list, which fails the case.
        EXPECT_EQ(std::vector<int>(out, out + (n <= GRAPH_TILE_MAX ? n : 0)), c.Edges) << c.Name;
    }
    // A length needing more edges than a graph holds tiles says so without writing past 64.
    D3DState.FixedTextureSize = 32;
    D3DState.MinTextureSize = 32;
    int out[GRAPH_TILE_MAX + 1];
    // A marker just behind the entries the function may fill; it changes if the function writes
    // one too many.
    out[GRAPH_TILE_MAX] = 12345;
    // 32 * 70 pixels in fixed steps of 32 need 70 edges. The result is not 70 but one more than
    // the maximum, which callers can test for.
    EXPECT_EQ(GRAPH_TILE_MAX + 1, SplitTextureSizes(32 * 70, out, 0));
    EXPECT_EQ(12345, out[GRAPH_TILE_MAX]);
    ClearD3DState();
}

TEST(FixedTextureSizeTest, DoublesFromTheMinimumAndNeverLoops)
{
    ClearD3DState();
    D3DState.MinTextureSize = 32;
    // Doubling from 32 goes 64, 128, and 128 is the first size that holds 100.
    EXPECT_EQ(0, SetFixedTextureSize(100));
    EXPECT_EQ(128u, D3DState.FixedTextureSize);
    // Zero switches the fixed size off and is not rounded up to the minimum.
    EXPECT_EQ(0, SetFixedTextureSize(0));
    EXPECT_EQ(0u, D3DState.FixedTextureSize);
    EXPECT_EQ(0, SetFixedTextureSize(0x7FFFFFFF));
    EXPECT_EQ(65536u, D3DState.FixedTextureSize) << "capped";
    // Doubling 0 gives 0 for ever, so a minimum that is not yet known needs a starting value of
    // its own; from 32, one doubling reaches 64 for a request of 40.
    D3DState.MinTextureSize = 0;
    EXPECT_EQ(0, SetFixedTextureSize(40));
    EXPECT_EQ(64u, D3DState.FixedTextureSize) << "before the start the doubling begins at 32";
    ClearD3DState();
}

}  // namespace
