// Public Direct3D calls: thin locked wrappers, and the three tile-size settings.
#include "d3d/d3d_api.h"

#include "core/api_lock.h"
#include "d3d/d3d_services.h"

// Gives callers outside the engine a locked way into the Direct3D code. Each public call holds an
// ApiLockScope until its Unlocked counterpart has returned, so the result is computed under the
// lock. The setters here only store values in D3DState, which later work reads; they rebuild no
// texture and draw nothing.
int SetScreenWidthTextureLimitUnlocked(int flag)
{
    // Stored inverted: flag 1 gives 0, flag 0 gives 1.
    D3DState.ScreenWidthLimitOff = flag == 0;
    return 0;
}

int SetFixedTextureSizeUnlocked(int size)
{
    if (size <= 0) {
        D3DState.FixedTextureSize = 0;
        return 0;
    }
    // Doubling is unsigned, starts at 32 when no minimum is known yet and stops at a cap, so no
    // size can make it loop.
    unsigned int edge = D3DState.MinTextureSize ? D3DState.MinTextureSize : 32;
    while (edge < (unsigned int)size && edge < 65536u) edge *= 2;
    // With no minimum known, size 100 goes 32, 64, 128 and stores 128; size 100000 stops at 65536.
    D3DState.FixedTextureSize = edge;
    return 0;
}

// The mask keeps the slot index within 0..3.
int FlushD3DBatchCallUnlocked() { return FlushD3DVertexBatch(D3DState.CurrentSlot & 3); }

int SetQuadTileMappingUnlocked(int flag)
{
    // Read by G_D3D_RenderGraphQuad, but only after axis-aligned quads have gone to the stretched
    // draw.
    D3DState.QuadTileMapping = flag;
    return 0;
}

// Not a plain getter: a non-null result also makes later screen erases fill the Z surface at once
// and pays any fill still owed.
IDirect3DDevice7 *GetD3DDevice() { ApiLockScope lock; return GetD3DDeviceForProgramUnlocked(); }
int SetScreenWidthTextureLimit(int flag) { ApiLockScope lock; return SetScreenWidthTextureLimitUnlocked(flag); }
int SetFixedTextureSize(int size) { ApiLockScope lock; return SetFixedTextureSizeUnlocked(size); }
int SetD3DReservedOption(int) { ApiLockScope lock; return 0; }
int FlushD3DBatch() { ApiLockScope lock; return FlushD3DBatchCallUnlocked(); }
// The lock ends before the caller writes its vertices, so a flush before CommitD3DQuad rewinds the
// write pointer and the commit counts the wrong place.
void *GetD3DQuadVertexBuffer() { ApiLockScope lock; return GetD3DQuadVertexBufferUnlocked(); }
void CommitD3DQuad() { ApiLockScope lock; CommitD3DQuadUnlocked(); }
void SetD3DTextureGraph(int graph) { ApiLockScope lock; SetD3DTextureGraphUnlocked(graph); }
int SetQuadTileMapping(int flag) { ApiLockScope lock; return SetQuadTileMappingUnlocked(flag); }
const DDPIXELFORMAT *QueryTexturePixelFormat(int alphaChannel, int alphaTest, int bits32, int drawTarget)
{
    ApiLockScope lock;
    return QueryTexturePixelFormatUnlocked(alphaChannel, alphaTest, bits32, drawTarget);
}
const ImageColorFormat *QueryTextureColorFormat(int alphaChannel, int alphaTest, int bits32, int drawTarget)
{
    ApiLockScope lock;
    return QueryTextureColorFormatUnlocked(alphaChannel, alphaTest, bits32, drawTarget);
}
const DDPIXELFORMAT *QueryTexturePixelFormatOfFlags(const GraphCreateFlags *flags)
{
    ApiLockScope lock;
    return QueryTexturePixelFormatOfFlagsUnlocked(flags);
}
const ImageColorFormat *QueryTextureColorFormatOfFlags(const GraphCreateFlags *flags)
{
    ApiLockScope lock;
    return QueryTextureColorFormatOfFlagsUnlocked(flags);
}
const TextureFormatEntry *QueryTextureFormatEntry(int kind) { ApiLockScope lock; return QueryTextureFormatRecordUnlocked(kind); }
const ImageColorFormat *QueryTextureKindColorFormat(int kind) { ApiLockScope lock; return QueryTextureKindColorFormatUnlocked(kind); }
int SelectTexturePixelFormat(const GraphCreateFlags *flags) { ApiLockScope lock; return SelectTexturePixelFormatUnlocked(flags); }
const DDPIXELFORMAT *QueryZBufferPixelFormat(int) { ApiLockScope lock; return QueryZBufferPixelFormatUnlocked(); }
