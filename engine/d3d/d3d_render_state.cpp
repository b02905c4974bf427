// The per-slot render-state cache: every device state is written only when it changes (or under
// force-all), after the batch was drawn; the engine's drawing settings become render states
// and texture-stage operations picked from a table of stage recipes.
#include "d3d/d3d_services.h"

#include <string.h>

#include "graphics/draw_state.h"
#include "graphics/graph_table.h"
#include "graphics/image_surface.h"
#include "memimg/blend_state.h"

namespace {

const int16_t KEEP = -1;

// A stage recipe: stages used, then per stage the six operations (the texture slot is unused in
// the table).
struct StageRecipe {
    int StageCount;
    D3DStageRecord Stages[4];
};

// Blend pairs (DESTBLEND, SRCBLEND) per blend mode; -1 leaves the factors alone.
const int D3DBlendPairTable[7][2] = {
    {-1, -1},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA},
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA},
    {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR},
    {D3DBLEND_SRCCOLOR, D3DBLEND_ZERO},
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA},
    {-1, -1},
};

// One operation with its arguments: SELECTARG1 keeps argument 2, SELECTARG2 keeps argument 1.
struct Op {
    int16_t A1, A2, Code;
};
constexpr Op Sel1(int a) { return {(int16_t)a, KEEP, D3DTOP_SELECTARG1}; }
constexpr Op Sel2(int a) { return {KEEP, (int16_t)a, D3DTOP_SELECTARG2}; }
constexpr Op Mod(int a, int b) { return {(int16_t)a, (int16_t)b, D3DTOP_MODULATE}; }
constexpr Op Add(int a, int b) { return {(int16_t)a, (int16_t)b, D3DTOP_ADD}; }
constexpr Op BlendCurrentAlpha(int a, int b) { return {(int16_t)a, (int16_t)b, D3DTOP_BLENDCURRENTALPHA}; }
constexpr D3DStageRecord Stage(Op colour, Op alpha)
{
    return {nullptr, alpha.A1, alpha.A2, alpha.Code, colour.A1, colour.A2, colour.Code};
}
constexpr D3DStageRecord Off() { return {nullptr, KEEP, KEEP, D3DTOP_DISABLE, KEEP, KEEP, D3DTOP_DISABLE}; }
constexpr D3DStageRecord None() { return {nullptr, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP}; }

const int TEX = D3DTA_TEXTURE, DIF = D3DTA_DIFFUSE, CUR = D3DTA_CURRENT, TFA = D3DTA_TFACTOR, SPE = D3DTA_SPECULAR;

// The blend-graph rows share their first stages.
const D3DStageRecord BlendStage0 = Stage(Sel2(DIF), Add(TEX, TFA));
const D3DStageRecord Row13Stage1 = Stage(Sel1(CUR), Mod(SPE, CUR));
const D3DStageRecord Row13Stage2 = Stage(Sel1(TEX), Mod(TEX, CUR));
const D3DStageRecord Row14Stage1 = Stage(Sel1(TEX), Mod(TEX, CUR));
const D3DStageRecord DiffuseAlphaStage = Stage(Sel1(CUR), Mod(DIF, CUR));
const D3DStageRecord Row19Stage2 = Stage(Mod(TEX, DIF), Mod(TEX, CUR));
const D3DStageRecord Row20Stage1 = Stage(Mod(TEX, DIF), Mod(TEX, CUR));

// Index: alpha kind + 3 * force-blend + 6 * use-diffuse + 12 * blend texture.
const StageRecipe D3DStageRecipeTable[24] = {
    {1, {Stage(Sel1(TEX), Sel2(DIF)), Off(), None(), None()}},
    {1, {Stage(Sel1(TEX), Sel1(TEX)), Off(), None(), None()}},
    {1, {Stage(Sel1(TEX), Sel1(TEX)), Off(), None(), None()}},
    {1, {Stage(Sel1(TEX), Sel2(DIF)), Off(), None(), None()}},
    {1, {Stage(Sel1(TEX), Mod(TEX, DIF)), Off(), None(), None()}},
    {1, {Stage(Sel1(TEX), Mod(TEX, DIF)), Off(), None(), None()}},
    {1, {Stage(Mod(TEX, DIF), Sel2(DIF)), Off(), None(), None()}},
    {1, {Stage(Mod(TEX, DIF), Sel1(TEX)), Off(), None(), None()}},
    {1, {Stage(Mod(TEX, DIF), Sel1(TEX)), Off(), None(), None()}},
    {1, {Stage(Mod(TEX, DIF), Sel2(DIF)), Off(), None(), None()}},
    {1, {Stage(Mod(TEX, DIF), Mod(TEX, DIF)), Off(), None(), None()}},
    {1, {Stage(Mod(TEX, DIF), Mod(TEX, DIF)), Off(), None(), None()}},
    {2, {BlendStage0, Stage(Sel1(TEX), Sel1(CUR)), Off(), None()}},
    {3, {BlendStage0, Row13Stage1, Row13Stage2, Off()}},
    {2, {BlendStage0, Row14Stage1, Off(), None()}},
    {2, {BlendStage0, Stage(Sel1(TEX), Mod(DIF, CUR)), Off(), None()}},
    {4, {BlendStage0, Row13Stage1, Row13Stage2, DiffuseAlphaStage}},
    {3, {BlendStage0, Row14Stage1, DiffuseAlphaStage, Off()}},
    {2, {BlendStage0, Stage(Mod(TEX, DIF), Sel1(CUR)), Off(), None()}},
    {3, {BlendStage0, Row13Stage1, Row19Stage2, Off()}},
    {2, {BlendStage0, Row20Stage1, Off(), None()}},
    {2, {BlendStage0, Stage(Mod(TEX, DIF), Mod(DIF, CUR)), Off(), None()}},
    {4, {BlendStage0, Row13Stage1, Row19Stage2, DiffuseAlphaStage}},
    {3, {BlendStage0, Row20Stage1, DiffuseAlphaStage, Off()}},
};

// Stages that turn a clear texel (alpha 0) white and leave every other one its colour: the first
// stage's alpha is the texel's own times four, the next two make it four times more each (a
// stage's result stops at 1), and the last fades the colour to white by what is left, so that a
// multiply leaves the screen as it is under a clear texel and multiplies by the texel's colour
// elsewhere, as without depth written (an 8-bit alpha below 4 is faded part of the way).
constexpr Op Mod4(int a, int b) { return {(int16_t)a, (int16_t)b, D3DTOP_MODULATE4X}; }
const D3DStageRecord AlphaTimesFourStage = Stage(Sel1(CUR), Mod4(CUR, TFA));
const D3DStageRecord ClearToWhiteStage = Stage(BlendCurrentAlpha(CUR, TFA), Sel1(CUR));

// Untextured drawing in blend mode 3.
const StageRecipe DiffuseOnlyRecipe = {1, {Stage(Sel1(DIF), Sel2(DIF)), Off(), None(), None()}};

const D3DRENDERSTATETYPE CachedStateTypes[D3DCacheCount] = {
    D3DRENDERSTATE_ALPHATESTENABLE, D3DRENDERSTATE_ALPHAREF, D3DRENDERSTATE_ALPHAFUNC,
    D3DRENDERSTATE_ALPHABLENDENABLE, D3DRENDERSTATE_TEXTUREFACTOR, D3DRENDERSTATE_SRCBLEND,
    D3DRENDERSTATE_DESTBLEND,
};
// The order the blend state writes them in.
const int RenderStateWriteOrder[D3DCacheCount] = {D3DCacheAlphaFunc,     D3DCacheAlphaRef,   D3DCacheAlphaTestEnable,
                                                  D3DCacheAlphaBlendEnable, D3DCacheTextureFactor, D3DCacheSrcBlend,
                                                  D3DCacheDestBlend};

D3DDeviceSlot *DeviceSlot(int slot)
{
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    return s && s->Device ? s : NULL;
}

// Alpha kind of the slot: 0 neither, 1 alpha channel, 2 alpha test without alpha channel.
int AlphaKind(const D3DDeviceSlot *s) { return s->AlphaChannel ? 1 : s->AlphaTest ? 2 : 0; }

// Writes one cached render state when it differs (or under force-all); a -1 blend factor is
// skipped unless forced, when the cached factor is written again.
void WriteCachedState(D3DDeviceSlot *s, int index, int value)
{
    if (value == -1 && (index == D3DCacheSrcBlend || index == D3DCacheDestBlend)) {
        if (!s->ForceAll) return;
        value = s->RenderStates[index];
    } else if (!s->ForceAll && s->RenderStates[index] == value) {
        return;
    }
    s->Device->SetRenderState(CachedStateTypes[index], (DWORD)value);
    s->RenderStates[index] = value;
}

// A "keep" is skipped, except under force-all, where the cached value is written again so
// that the device holds what the cache says.
void WriteStageOp(D3DDeviceSlot *s, int stage, int16_t *cached, int16_t value, D3DTEXTURESTAGESTATETYPE type)
{
    if (value == KEEP) {
        if (!s->ForceAll) return;
        value = *cached;
    } else if (!s->ForceAll && *cached == value) {
        return;
    }
    s->Device->SetTextureStageState(stage, type, (DWORD)value);
    *cached = value;
}

// Binds a texture to a stage when it differs (or under force-all).
void BindStageTexture(D3DDeviceSlot *s, int stage, IDirectDrawSurface7 *texture)
{
    if (!s->ForceAll && s->Stages[stage].Texture == texture) return;
    s->Device->SetTexture(stage, texture);
    s->Stages[stage].Texture = texture;
}

// Stage that holds the graph's texture when a blend texture is set.
int GraphTextureStage(const D3DDeviceSlot *s) { return s->AlphaChannel ? 2 : 1; }

void SelectVertexKind(D3DDeviceSlot *s, int kind)
{
    s->VertexKind = kind;
    s->WritePointer = s->BufferStart[kind];
}

}  // namespace

int SetD3DTexture(int slot, IDirectDrawSurface7 *texture)
{
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    if (!s) return -1;
    if (s->Texture == texture && !s->ForceAll) return 0;
    FlushD3DVertexBatch(slot);
    if ((s->Texture == NULL) != (texture == NULL)) s->BlendPending = 1;
    s->Texture = texture;
    s->TexturePending = 1;
    return 0;
}

int SetD3DBlendTexture(int slot, int borderLevel, IDirectDrawSurface7 *texture, int borderRange)
{
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    if (!s) return -1;
    if (!texture && !s->BlendTexture && !s->ForceAll) return 0;
    int level = borderLevel == -1 ? s->BlendBorderLevel : borderLevel;
    int range = borderRange == -1 ? s->BlendBorderRange : borderRange;
    if (!s->ForceAll && texture == s->BlendTexture && level == s->BlendBorderLevel && range == s->BlendBorderRange)
        return 0;
    FlushD3DVertexBatch(slot);
    s->BlendTexture = texture;
    s->BlendBorderLevel = level;
    s->BlendBorderRange = range;
    s->BlendPending = 1;
    return 0;
}

int SetD3DBlendMode(int slot, int alphaTest, int alphaChannel, int mode)
{
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    if (!s) return -1;
    if (!s->ForceAll && s->AlphaTest == alphaTest && s->AlphaChannel == alphaChannel && s->BlendMode == mode) return 0;
    FlushD3DVertexBatch(slot);
    s->AlphaTest = alphaTest;
    s->AlphaChannel = alphaChannel;
    s->BlendMode = mode;
    s->BlendPending = 1;
    return 0;
}

// The blend switches: stored after a flush, applied by the next blend-state pass.
static int SetBlendSwitch(int slot, int D3DDeviceSlot::*field, int flag)
{
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    if (!s) return -1;
    if (!s->ForceAll && s->*field == flag) return 0;
    FlushD3DVertexBatch(slot);
    s->*field = flag;
    s->BlendPending = 1;
    return 0;
}

int SetD3DForceBlend(int slot, int flag) { return SetBlendSwitch(slot, &D3DDeviceSlot::ForceBlend, flag); }
int SetD3DUseDiffuse(int slot, int flag) { return SetBlendSwitch(slot, &D3DDeviceSlot::UseDiffuse, flag); }

int SetD3DFilter(int slot, int filter)
{
    D3DDeviceSlot *s = DeviceSlot(slot);
    if (!s) return -1;
    if (filter != 0 && filter != 1) {
        FlushD3DVertexBatch(slot);
        return -1;
    }
    if (!s->ForceAll && s->Filter == filter) return 0;
    FlushD3DVertexBatch(slot);
    DWORD mag = filter ? D3DTFG_LINEAR : D3DTFG_POINT, min = filter ? D3DTFN_LINEAR : D3DTFN_POINT;
    for (int stage = 0; stage < s->StageCount; stage++) {
        s->Device->SetTextureStageState(stage, D3DTSS_MAGFILTER, mag);
        s->Device->SetTextureStageState(stage, D3DTSS_MINFILTER, min);
    }
    s->Filter = filter;
    return 0;
}

// The cached switches that map straight onto one render state.
static int SetCachedSwitch(int slot, int D3DDeviceSlot::*field, int value, D3DRENDERSTATETYPE type, DWORD written,
                           int checked)
{
    D3DDeviceSlot *s = DeviceSlot(slot);
    if (!s) return -1;
    if (!s->ForceAll && s->*field == value) return 0;
    FlushD3DVertexBatch(slot);
    HRESULT hr = s->Device->SetRenderState(type, written);
    s->*field = value;
    return checked && FAILED(hr) ? -1 : 0;
}

int SetD3DZEnable(int slot, int value)
{
    return SetCachedSwitch(slot, &D3DDeviceSlot::ZEnable, value, D3DRENDERSTATE_ZENABLE, value == 1 ? 1 : 0, 0);
}
int SetD3DZWriteEnable(int slot, int value)
{
    return SetCachedSwitch(slot, &D3DDeviceSlot::ZWriteEnable, value, D3DRENDERSTATE_ZWRITEENABLE, (DWORD)value, 0);
}
int SetD3DShadeMode(int slot, int mode)
{
    return SetCachedSwitch(slot, &D3DDeviceSlot::ShadeMode, mode, D3DRENDERSTATE_SHADEMODE, (DWORD)mode, 1);
}
int SetD3DColorKeyEnable(int slot, int flag)
{
    return SetCachedSwitch(slot, &D3DDeviceSlot::ColorKeyEnable, flag, D3DRENDERSTATE_COLORKEYENABLE, (DWORD)flag, 0);
}
int SetD3DPerspective(int slot, int flag)
{
    return SetCachedSwitch(slot, &D3DDeviceSlot::Perspective, flag, D3DRENDERSTATE_TEXTUREPERSPECTIVE, (DWORD)flag, 1);
}

int SetD3DCullMode(int slot, int flag)
{
    D3DDeviceSlot *s = DeviceSlot(slot);
    if (!s) return -1;
    FlushD3DVertexBatch(slot);
    s->Device->SetRenderState(D3DRENDERSTATE_CULLMODE, flag ? D3DCULL_CCW : D3DCULL_NONE);
    return 0;
}

int ApplyD3DStageDefaults(int slot)
{
    D3DDeviceSlot *s = DeviceSlot(slot);
    if (!s) return -1;
    FlushD3DVertexBatch(slot);
    static const DWORD coordIndex[4] = {0, 1, 1, 0};
    for (int stage = 0; stage < 4; stage++) {
        s->Device->SetTextureStageState(stage, D3DTSS_ADDRESS, (DWORD)s->Addressing);
        s->Device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, coordIndex[stage]);
    }
    s->Device->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, (DWORD)s->Perspective);
    s->Device->SetRenderState(D3DRENDERSTATE_SHADEMODE, (DWORD)s->ShadeMode);
    s->Device->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, (DWORD)s->ColorKeyEnable);
    s->Device->SetRenderState(D3DRENDERSTATE_LIGHTING, (DWORD)s->Lighting);
    s->Device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    s->Device->SetRenderState(D3DRENDERSTATE_DITHERENABLE, 0);
    return 0;
}

int ApplyD3DBlendState(int slot)
{
    D3DDeviceSlot *s = DeviceSlot(slot);
    if (!s) return -1;
    if (!s->ForceAll && !s->BlendPending && !s->TexturePending) return -1;
    if (!s->ForceAll && !s->BlendPending) {
        int stage = s->BlendTexture ? GraphTextureStage(s) : 0;
        BindStageTexture(s, stage, s->Texture);
        s->TexturePending = 0;
        return 0;
    }
    s->BlendPending = 0;
    s->TexturePending = 0;
    int mode = s->BlendMode >= 0 && s->BlendMode < 7 ? s->BlendMode : 0;
    int dest = D3DBlendPairTable[mode][0], src = D3DBlendPairTable[mode][1];
    int blending = mode != 0 && mode != 6;
    int t = AlphaKind(s);
    int states[D3DCacheCount];
    memcpy(states, s->RenderStates, sizeof(states));
    states[D3DCacheTextureFactor] = (int)0xFFFFFFFF;
    StageRecipe recipe;
    if (!s->Texture) {
        s->NoDraw = 0;
        SelectVertexKind(s, D3D_VERTEX_SHAPE);
        if (mode == 3) {
            recipe = DiffuseOnlyRecipe;
        } else {
            recipe.StageCount = s->StageCount;
            memcpy(recipe.Stages, s->Stages, sizeof(recipe.Stages));
        }
        for (int i = 0; i < 4; i++) recipe.Stages[i].Texture = NULL;
        states[D3DCacheAlphaTestEnable] = 0;
        states[D3DCacheTextureFactor] = s->RenderStates[D3DCacheTextureFactor];
        states[D3DCacheAlphaBlendEnable] = blending;
    } else if (!s->BlendTexture) {
        recipe = D3DStageRecipeTable[t + 3 * (s->ForceBlend != 0) + 6 * (s->UseDiffuse != 0)];
        s->NoDraw = 0;
        SelectVertexKind(s, D3D_VERTEX_TEXTURED);
        recipe.Stages[0].Texture = s->Texture;
        if (s->AlphaTest == D3D_CLEAR_TO_WHITE) {
            // The texture factor is white here.
            recipe.StageCount = 4;
            recipe.Stages[0].AlphaOp = D3DTOP_MODULATE4X;
            recipe.Stages[0].AlphaArg1 = TEX;
            recipe.Stages[0].AlphaArg2 = TFA;
            recipe.Stages[1] = AlphaTimesFourStage;
            recipe.Stages[2] = AlphaTimesFourStage;
            recipe.Stages[3] = ClearToWhiteStage;
            states[D3DCacheAlphaTestEnable] = 0;
        } else if (s->AlphaTest) {
            // A multiply ignores the level: the test weighs the texel's own alpha, not that times
            // the diffuse alpha (the level), which would leave out every texel at a low level.
            if (mode == 4) {
                recipe.Stages[0].AlphaOp = D3DTOP_SELECTARG1;
                recipe.Stages[0].AlphaArg1 = TEX;
                recipe.Stages[0].AlphaArg2 = KEEP;
            }
            states[D3DCacheAlphaTestEnable] = 1;
            states[D3DCacheAlphaRef] = s->AlphaTest == D3D_ALPHA_TEST_CLEAR ? 0 : 128;
            states[D3DCacheAlphaFunc] = D3DCMP_GREATER;
        } else {
            states[D3DCacheAlphaTestEnable] = 0;
        }
        if (s->AlphaChannel && !blending) dest = D3DBLEND_INVSRCALPHA, src = D3DBLEND_SRCALPHA;
        states[D3DCacheAlphaBlendEnable] = s->AlphaChannel || blending;
    } else {
        recipe = D3DStageRecipeTable[12 + t + 3 * (s->ForceBlend != 0) + 6 * (s->UseDiffuse != 0)];
        if (!blending) dest = D3DBLEND_INVSRCALPHA, src = D3DBLEND_SRCALPHA;
        SelectVertexKind(s, D3D_VERTEX_TWO_TEXTURE);
        int level = s->BlendBorderLevel, range = s->BlendBorderRange;
        s->NoDraw = level == 255;
        recipe.Stages[0].Texture = s->BlendTexture;
        if (s->AlphaChannel) {
            recipe.Stages[1].Texture = NULL;
            recipe.Stages[2].Texture = s->Texture;
        } else {
            recipe.Stages[1].Texture = s->Texture;
        }
        if (range <= 1) {
            states[D3DCacheAlphaTestEnable] = 1;
            states[D3DCacheAlphaFunc] = D3DCMP_GREATEREQUAL;
            states[D3DCacheAlphaRef] = level == 0 && (s->AlphaChannel || s->AlphaTest) ? 1 : level;
            states[D3DCacheAlphaBlendEnable] = 0;
            states[D3DCacheTextureFactor] = 0x00FFFFFF;
        } else {
            states[D3DCacheAlphaTestEnable] = 0;
            states[D3DCacheAlphaBlendEnable] = 1;
            int n, h, scale;
            int16_t op;
            if (range <= 64) n = 1280, h = 1024, op = D3DTOP_MODULATE4X, scale = 64;
            else if (range <= 128) n = 768, h = 512, op = D3DTOP_MODULATE2X, scale = 128;
            else n = 512, h = 256, op = D3DTOP_MODULATE, scale = 255;
            recipe.Stages[1].AlphaOp = op;
            int w = level * n / 255, a = n - w, factor;
            if (a < h) {
                factor = 255 - a * 255 / h;
                recipe.Stages[0].AlphaOp = D3DTOP_SUBTRACT;
            } else {
                factor = (a - h) * scale / 256;
                recipe.Stages[0].AlphaOp = D3DTOP_ADD;
            }
            states[D3DCacheTextureFactor] = (int)((unsigned int)factor * 0x1000000u + 0xFFFFFFu);
        }
    }
    states[D3DCacheSrcBlend] = src;
    states[D3DCacheDestBlend] = dest;
    if (recipe.StageCount != s->StageCount) {
        s->StageCount = recipe.StageCount;
        int force = s->ForceAll;
        s->ForceAll = 1;
        SetD3DFilter(slot, s->Filter);
        s->ForceAll = force;
    }
    // Under force-all (a new device) every stage is written, so that stages a later recipe
    // leaves alone or finds equal in the cache really hold the cached operations.
    int stages = s->ForceAll ? 4 : recipe.StageCount < 4 ? recipe.StageCount + 1 : recipe.StageCount;
    for (int i = 0; i < D3DCacheCount; i++) {
        int index = RenderStateWriteOrder[i];
        WriteCachedState(s, index, states[index]);
    }
    for (int i = 0; i < stages; i++) {
        if (i >= 2 && recipe.Stages[i - 1].AlphaOp == D3DTOP_DISABLE && !s->ForceAll) break;
        const D3DStageRecord &r = recipe.Stages[i];
        D3DStageRecord &c = s->Stages[i];
        BindStageTexture(s, i, r.Texture);
        WriteStageOp(s, i, &c.AlphaOp, r.AlphaOp, D3DTSS_ALPHAOP);
        WriteStageOp(s, i, &c.AlphaArg1, r.AlphaArg1, D3DTSS_ALPHAARG1);
        WriteStageOp(s, i, &c.AlphaArg2, r.AlphaArg2, D3DTSS_ALPHAARG2);
        WriteStageOp(s, i, &c.ColorOp, r.ColorOp, D3DTSS_COLOROP);
        WriteStageOp(s, i, &c.ColorArg1, r.ColorArg1, D3DTSS_COLORARG1);
        WriteStageOp(s, i, &c.ColorArg2, r.ColorArg2, D3DTSS_COLORARG2);
    }
    return 0;
}

int CopyD3DSlotStates(int source, int target)
{
    D3DDeviceSlot *from = UsableD3DSlot(source), *to = UsableD3DSlot(target);
    if (!from || !to) return -1;
    SetD3DBlendMode(target, from->AlphaTest, from->AlphaChannel, from->BlendMode);
    SetD3DFilter(target, from->Filter);
    SetD3DTexture(target, from->Texture);
    ApplyD3DBlendState(target);
    return 0;
}

unsigned int ComputeD3DDiffuseColor()
{
    const SoftDrawState &d = DrawStateBlock.Soft;
    unsigned int alpha = d.BlendKind != 0 ? (unsigned int)(d.BlendLevel & 0xFF) : 255u;
    return (alpha << 24) | (d.TintColor & 0xFFFFFF);
}

int RefreshD3DDiffuseForBlend(int, int)
{
    D3DState.CurrentDiffuseColor = ComputeD3DDiffuseColor();
    return 0;
}

int RefreshD3DDiffuseColor()
{
    D3DState.CurrentDiffuseColor = ComputeD3DDiffuseColor();
    return 0;
}

int SetD3DFilterMode(int mode) { return SetD3DFilter(D3DState.CurrentSlot & 3, mode); }

int SetD3DBlendGraph(GraphRecord *graph, int borderLevel, int borderRange)
{
    int slot = D3DState.CurrentSlot & 3;
    D3DDeviceSlot *s = UsableD3DSlot(slot);
    if (!s) return -1;
    if (graph) {
        Surface3DRecord *t = graph->SurfaceDataCount > 0 ? FindSurface3DRecord(graph->SurfaceData[0]) : NULL;
        ImageSurfaceRecord *is = t ? FindImageSurface(t->ImageSurface) : NULL;
        if (!is) return -1;
        SetD3DBlendTexture(slot, borderLevel, is->Surface, borderRange);
        D3DState.BlendGraphSize[0] = (float)is->Width;
        D3DState.BlendGraphSize[1] = (float)is->Height;
        D3DState.BlendGraphSize[2] = 1.0f / is->Width;
        D3DState.BlendGraphSize[3] = 1.0f / is->Height;
        return 0;
    }
    if (s->BlendTexture || s->ForceAll) {
        FlushD3DVertexBatch(slot);
        s->BlendTexture = NULL;
        if (borderLevel != -1) s->BlendBorderLevel = borderLevel;
        if (borderRange != -1) s->BlendBorderRange = borderRange;
        s->BlendPending = 1;
    }
    return 0;
}

void PrepareD3DDrawState(const Surface3DRecord *tile, int flags)
{
    PrepareD3DDrawStateFor(tile ? FindImageSurface(tile->ImageSurface) : NULL, tile ? tile->ImageSurface : 0, flags);
}

void PrepareD3DDrawStateFor(const ImageSurfaceRecord *is, int imageSurface, int flags)
{
    int slot = D3DState.CurrentSlot & 3;
    D3DDeviceSlot *s = DeviceSlot(slot);
    if (!s) return;
    const DrawStateRecord &ds = DrawStateBlock;
    // A filtered transparent draw of a keyed graph samples its key-cleared companion, so that
    // the key colour never mixes into the edge (added draws, which weigh the colour by alpha
    // once more, the black one); a draw that shows the key colour samples the texture itself.
    // Kind 5 is the add a subtraction draws between its two inverting boxes. A drawable graph,
    // keyed by its colour key alone, is keyed by alpha in its companion: drawn through it, it is
    // drawn as an alpha-tested graph.
    int added = ds.Soft.BlendKind == BLEND_KIND_ADD || ds.Soft.BlendKind == 5;
    D3DState.KeyClearedSampling = is && (flags & D3D_DRAW_TRANS) && ds.DrawFilterMode == 1 &&
                                          (is->Flags.AlphaTestFlag || is->Flags.DrawValid) && !is->Flags.AlphaChFlag
                                      ? (added ? KEY_CLEAR_BLACK : KEY_CLEAR_NEIGHBOURS)
                                      : 0;
    IDirectDrawSurface7 *texture = is ? SampledTexture(imageSurface) : NULL;
    int alphaTested = is && (is->Flags.AlphaTestFlag || (D3DState.KeyClearedSampling && texture != is->Surface));
    int colorKey = 0, alphaTest = 0, alphaChannel = 0;
    if (!(flags & D3D_DRAW_TRANS) && is) {
        // A graph's alpha channel is part of its picture: it blends whatever the transparency
        // flag says, as in the software renderer.
        alphaChannel = is->Flags.AlphaChFlag;
    } else if (is) {
        if (!alphaTested && !is->Flags.AlphaChFlag) {
            colorKey = 1;
        } else if (ds.Soft.BlendKind != 0 || (!(flags & D3D_DRAW_KEEP_ALPHA_KIND) && ds.DrawFilterMode == 1)) {
            alphaChannel = 1;
            // Multiplying weighs nothing by the texel's alpha: the clear texels (the key colour,
            // a glyph cell's empty texels) are left out by the test instead. Filtered, a keyed
            // graph's edge mixes in clear texels (of its neighbours' colour in the companion
            // sampled): there the test keeps only texels more than half the graph's.
            // With depth written, though, clear texels (a keyed graph's, an alpha channel's
            // alpha 0) write theirs as the software renderer's do: none is left out, and each is
            // faded to white by its alpha instead.
            int depthWritten = (flags & D3D_DRAW_Z) && ds.ZBufferUseFlag && ds.ZWriteFlag;
            if (ds.Soft.BlendKind == BLEND_KIND_MUL && depthWritten)
                alphaTest = D3D_CLEAR_TO_WHITE;
            else if (ds.Soft.BlendKind == BLEND_KIND_MUL)
                alphaTest = ds.DrawFilterMode == 1 && !is->Flags.AlphaChFlag ? 1 : D3D_ALPHA_TEST_CLEAR;
        } else {
            // Where every texel passes the test, the test is left out: the same pixels, less
            // work for every one of them. Through a blend graph the test stays: at border level
            // 0 its reference is 1 for a graph with the test, which drops the blend graph's clear
            // texels.
            alphaTest = (flags & D3D_DRAW_OPAQUE) && !s->BlendTexture ? 0 : alphaTested;
            alphaChannel = is->Flags.AlphaChFlag;
        }
    }
    int useDiffuse = (flags & D3D_DRAW_VERTEX_COLOR) || (ds.Soft.TintColor & 0xFFFFFF) != 0xFFFFFF;
    int forceBlend = (flags & D3D_DRAW_FORCE_BLEND) || ds.Soft.BlendKind != 0;
    int shade = (flags & D3D_DRAW_GOURAUD) ? 2 : 1;
    int perspective = (flags & D3D_DRAW_PERSPECTIVE) ? 1 : 0;
    if (s->Perspective != perspective) SetD3DPerspective(slot, perspective);
    if (s->UseDiffuse != useDiffuse) SetD3DUseDiffuse(slot, useDiffuse);
    if (s->ForceBlend != forceBlend) SetD3DForceBlend(slot, forceBlend);
    if (s->Texture != texture) SetD3DTexture(slot, texture);
    if (s->ShadeMode != shade) SetD3DShadeMode(slot, shade);
    if (s->BlendMode != ds.Soft.BlendKind || s->AlphaTest != alphaTest || s->AlphaChannel != alphaChannel)
        SetD3DBlendMode(slot, alphaTest, alphaChannel, ds.Soft.BlendKind);
    if (s->BlendPending || s->TexturePending) ApplyD3DBlendState(slot);
    if (s->ColorKeyEnable != colorKey || s->ForceAll) SetD3DColorKeyEnable(slot, colorKey);
    if (flags & D3D_DRAW_Z) {
        int z = ds.ZBufferUseFlag ? 1 : 0;
        if (s->ZEnable != z) SetD3DZEnable(slot, z);
        if (s->ZWriteEnable != ds.ZWriteFlag) SetD3DZWriteEnable(slot, ds.ZWriteFlag);
    } else if (s->ZEnable || s->ForceAll) {
        SetD3DZEnable(slot, 0);
    }
}
