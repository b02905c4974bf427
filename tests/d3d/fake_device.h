// Test helper: a Direct3D 7 object and device that record every state write and draw call
// instead of rendering, so the back end's caching and batching can be checked without a display.
#pragma once
#include <windows.h>
#include <ddraw.h>
#include <d3d.h>

#include <string.h>

#include <string>
#include <vector>

// Logs the calls made on a fake Direct3D 7 device in the order they arrive, so a test can check
// both what was sent and what came first. Data the caller may reuse afterwards (vertices, indices,
// loaded pixels) is copied beside the log, which itself keeps at most a pointer. Texture-stage
// states are the one kind of state that can be written and read back; many other methods merely
// report success and leave their output arguments alone. The fake object hands out the same device
// at each creation with its stage states reset, while the log runs on until a test clears it.
struct FakeCall {
    std::string Name;  // "rs", "tss", "tex", "draw", "drawidx", "begin", "end", "vp", "target", "xf"
    // The meaning depends on Name: "rs" holds state and value, "tss" stage, state and value,
    // "draw" primitive type, vertex format and vertex count, "drawidx" primitive type, vertex
    // count and index count.
    DWORD A, B, C;     // state/stage, value, extra
    // Good for comparing identity; after a draw the buffer behind it may already hold other
    // vertices, so their contents are read from DrawnVertices.
    const void *P;
};

struct FakeD3DDevice : IDirect3DDevice7 {
    std::vector<FakeCall> Calls;
    std::vector<DDPIXELFORMAT> TextureFormats;
    std::vector<std::vector<uint8_t>> DrawnVertices;  // copies of the vertices of each draw
    std::vector<std::vector<WORD>> DrawnIndices;      // copies of the indices of each indexed draw
    // The 1 is the test's own reference, so a count of 2 means the engine holds one.
    ULONG Refs = 1;
    DWORD StageStates[8][32];                         // what the device holds, read back as a driver would

    FakeD3DDevice() { ResetStates(); }
    // A new device's texture-stage states.
    void ResetStates()
    {
        // Drops what an earlier use of the device wrote; every state not set below then reads back
        // as 0.
        memset(StageStates, 0, sizeof(StageStates));
        for (int s = 0; s < 8; s++) {
            // Only stage 0 is on. In Direct3D 7 a disabled colour operation ends the chain, so the
            // later stages do nothing until a recipe enables them.
            StageStates[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
            StageStates[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
            StageStates[s][D3DTSS_COLORARG1] = StageStates[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
            StageStates[s][D3DTSS_COLORARG2] = StageStates[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        }
    }

    void Add(const char *n, DWORD a = 0, DWORD b = 0, DWORD c = 0, const void *p = nullptr) { Calls.push_back({n, a, b, c, p}); }
    int Count(const char *n) const
    {
        int k = 0;
        for (const FakeCall &c : Calls) k += c.Name == n;
        return k;
    }
    STDMETHOD(QueryInterface)(REFIID, void **) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return ++Refs; }
    // Only counts. The fake belongs to the test, so 0 must not delete it, and the count can still
    // be checked afterwards.
    STDMETHOD_(ULONG, Release)() override { return --Refs; }
    STDMETHOD(GetCaps)(D3DDEVICEDESC7 *) override { return D3D_OK; }
    STDMETHOD(EnumTextureFormats)(LPD3DENUMPIXELFORMATSCALLBACK cb, void *ctx) override
    {
        // Each format goes out as a copy, so the callback cannot alter the list for a later start.
        for (DDPIXELFORMAT f : TextureFormats)
            if (cb(&f, ctx) == D3DENUMRET_CANCEL) break;
        return D3D_OK;
    }
    STDMETHOD(BeginScene)() override { Add("begin"); return D3D_OK; }
    STDMETHOD(EndScene)() override { Add("end"); return D3D_OK; }
    STDMETHOD(GetDirect3D)(IDirect3D7 **) override { return E_FAIL; }
    STDMETHOD(SetRenderTarget)(IDirectDrawSurface7 *s, DWORD) override { Add("target", 0, 0, 0, s); return D3D_OK; }
    STDMETHOD(GetRenderTarget)(IDirectDrawSurface7 **) override { return E_FAIL; }
    STDMETHOD(Clear)(DWORD, D3DRECT *, DWORD, D3DCOLOR, D3DVALUE, DWORD) override { return D3D_OK; }
    STDMETHOD(SetTransform)(D3DTRANSFORMSTATETYPE t, D3DMATRIX *) override { Add("xf", t); return D3D_OK; }
    STDMETHOD(GetTransform)(D3DTRANSFORMSTATETYPE, D3DMATRIX *) override { return D3D_OK; }
    // Height and depth range are not logged: two viewports that differ only there leave equal
    // entries.
    STDMETHOD(SetViewport)(D3DVIEWPORT7 *v) override { Add("vp", v->dwX, v->dwY, v->dwWidth); return D3D_OK; }
    STDMETHOD(MultiplyTransform)(D3DTRANSFORMSTATETYPE, D3DMATRIX *) override { return D3D_OK; }
    STDMETHOD(GetViewport)(D3DVIEWPORT7 *) override { return D3D_OK; }
    STDMETHOD(SetMaterial)(D3DMATERIAL7 *) override { return D3D_OK; }
    STDMETHOD(GetMaterial)(D3DMATERIAL7 *) override { return D3D_OK; }
    STDMETHOD(SetLight)(DWORD, D3DLIGHT7 *) override { return D3D_OK; }
    STDMETHOD(GetLight)(DWORD, D3DLIGHT7 *) override { return D3D_OK; }
    STDMETHOD(SetRenderState)(D3DRENDERSTATETYPE t, DWORD v) override { Add("rs", t, v); return D3D_OK; }
    STDMETHOD(GetRenderState)(D3DRENDERSTATETYPE, LPDWORD) override { return D3D_OK; }
    STDMETHOD(BeginStateBlock)() override { return D3D_OK; }
    STDMETHOD(EndStateBlock)(LPDWORD) override { return D3D_OK; }
    STDMETHOD(PreLoad)(IDirectDrawSurface7 *) override { return D3D_OK; }
    STDMETHOD(DrawPrimitive)(D3DPRIMITIVETYPE t, DWORD fvf, void *v, DWORD n, DWORD) override
    {
        Add("draw", t, fvf, n, v);
        // Bytes per vertex: 0x44 is four position floats and a colour, 16 + 4 = 20; 0x144 adds one
        // pair of texture coordinates, 28. Any other format is taken as 40, so the buffer must
        // hold n * 40 readable bytes.
        int size = fvf == 0x44 ? 20 : fvf == 0x144 ? 28 : 40;
        DrawnVertices.emplace_back((const uint8_t *)v, (const uint8_t *)v + n * size);
        return D3D_OK;
    }
    STDMETHOD(DrawIndexedPrimitive)(D3DPRIMITIVETYPE t, DWORD fvf, void *, DWORD nv, WORD *idx, DWORD ni, DWORD) override
    {
        // Unlike "draw", the vertex format is not logged and the vertices are not copied; B is the
        // vertex count here.
        Add("drawidx", t, nv, ni);
        DrawnIndices.emplace_back(idx, idx + ni);
        (void)fvf;
        return D3D_OK;
    }
    STDMETHOD(SetClipStatus)(D3DCLIPSTATUS *) override { return D3D_OK; }
    STDMETHOD(GetClipStatus)(D3DCLIPSTATUS *) override { return D3D_OK; }
    STDMETHOD(DrawPrimitiveStrided)(D3DPRIMITIVETYPE, DWORD, D3DDRAWPRIMITIVESTRIDEDDATA *, DWORD, DWORD) override { return D3D_OK; }
    STDMETHOD(DrawIndexedPrimitiveStrided)(D3DPRIMITIVETYPE, DWORD, D3DDRAWPRIMITIVESTRIDEDDATA *, DWORD, WORD *, DWORD, DWORD) override
    {
        return D3D_OK;
    }
    STDMETHOD(DrawPrimitiveVB)(D3DPRIMITIVETYPE, struct IDirect3DVertexBuffer7 *, DWORD, DWORD, DWORD) override { return D3D_OK; }
    STDMETHOD(DrawIndexedPrimitiveVB)(D3DPRIMITIVETYPE, struct IDirect3DVertexBuffer7 *, DWORD, DWORD, WORD *, DWORD, DWORD) override
    {
        return D3D_OK;
    }
    STDMETHOD(ComputeSphereVisibility)(D3DVECTOR *, D3DVALUE *, DWORD, DWORD, DWORD *) override { return D3D_OK; }
    STDMETHOD(GetTexture)(DWORD, IDirectDrawSurface7 **) override { return D3D_OK; }
    STDMETHOD(SetTexture)(DWORD stage, IDirectDrawSurface7 *s) override { Add("tex", stage, 0, 0, s); return D3D_OK; }
    STDMETHOD(GetTextureStageState)(DWORD stage, D3DTEXTURESTAGESTATETYPE t, LPDWORD v) override
    {
        if (stage >= 8 || (DWORD)t >= 32) return E_INVALIDARG;
        *v = StageStates[stage][t];
        return D3D_OK;
    }
    STDMETHOD(SetTextureStageState)(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v) override
    {
        // Logged even when the value is unchanged or the stage lies outside the table, so that
        // redundant writes by the engine show up.
        Add("tss", stage, t, v);
        if (stage < 8 && (DWORD)t < 32) StageStates[stage][t] = v;
        return D3D_OK;
    }
    STDMETHOD(ValidateDevice)(LPDWORD) override { return D3D_OK; }
    STDMETHOD(ApplyStateBlock)(DWORD) override { return D3D_OK; }
    STDMETHOD(CaptureStateBlock)(DWORD) override { return D3D_OK; }
    STDMETHOD(DeleteStateBlock)(DWORD) override { return D3D_OK; }
    STDMETHOD(CreateStateBlock)(D3DSTATEBLOCKTYPE, LPDWORD) override { return D3D_OK; }
    // Load: recorded with a copy of the source rectangle's rows (2-byte pixels); LoadFails refuses.
    int LoadFails = 0;
    std::vector<uint16_t> LoadedPixels;
    STDMETHOD(Load)(IDirectDrawSurface7 *dest, POINT *at, IDirectDrawSurface7 *src, RECT *r, DWORD) override
    {
        // Logged before the refusal below, so a failed attempt is still counted. A missing point
        // or rectangle is logged as 0.
        Add("load", at ? (DWORD)at->x : 0, at ? (DWORD)at->y : 0, r ? (DWORD)(r->right - r->left) : 0, dest);
        if (LoadFails) return DDERR_GENERIC;
        // Comes after the LoadFails return: a refused load keeps the pixels of the one before,
        // while a failed lock leaves the list empty.
        LoadedPixels.clear();
        DDSURFACEDESC2 d = {};
        d.dwSize = sizeof(d);
        if (!src || !r || FAILED(src->Lock(NULL, &d, DDLOCK_WAIT | DDLOCK_READONLY, NULL))) return DDERR_GENERIC;
        // Right and bottom are exclusive, so a rectangle 0, 0, 4, 2 gives 8 pixels, row by row.
        // The pitch is in bytes and may exceed the row's width, hence the byte pointer for finding
        // each row.
        for (LONG y = r->top; y < r->bottom; y++)
            for (LONG x = r->left; x < r->right; x++)
                LoadedPixels.push_back(((const uint16_t *)((const uint8_t *)d.lpSurface + y * d.lPitch))[x]);
        src->Unlock(NULL);
        return D3D_OK;
    }
    STDMETHOD(LightEnable)(DWORD, WINBOOL) override { return D3D_OK; }
    STDMETHOD(GetLightEnable)(DWORD, WINBOOL *) override { return D3D_OK; }
    STDMETHOD(SetClipPlane)(DWORD, D3DVALUE *) override { return D3D_OK; }
    STDMETHOD(GetClipPlane)(DWORD, D3DVALUE *) override { return D3D_OK; }
    STDMETHOD(GetInfo)(DWORD, void *, DWORD) override { return D3D_OK; }
};

// The object: lists one device (TnL HAL by default) and one 16-bit Z format, and hands out the
// fake device.
struct FakeD3DObject : IDirect3D7 {
    // Not owned, and used unchecked by CreateDevice, so it must be set before a creation that is
    // to succeed.
    FakeD3DDevice *Device = nullptr;
    D3DDEVICEDESC7 Desc = {};
    int CreateFails = 0;
    int Creates = 0;
    ULONG Refs = 1;

    STDMETHOD(QueryInterface)(REFIID, void **) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return ++Refs; }
    STDMETHOD_(ULONG, Release)() override { return --Refs; }
    STDMETHOD(EnumDevices)(LPD3DENUMDEVICESCALLBACK7 cb, void *ctx) override
    {
        D3DDEVICEDESC7 d = Desc;
        cb((char *)"fake", (char *)"fake", &d, ctx);
        return D3D_OK;
    }
    STDMETHOD(CreateDevice)(REFCLSID, IDirectDrawSurface7 *, IDirect3DDevice7 **out) override
    {
        // Counted before the failure check, so Creates is the number of attempts, not of devices
        // made.
        Creates++;
        if (CreateFails) return E_FAIL;
        // The caller's reference, which it must release. The failure path above touches neither
        // the count nor the output pointer.
        Device->Refs++;
        Device->ResetStates();
        *out = Device;
        return D3D_OK;
    }
    STDMETHOD(CreateVertexBuffer)(D3DVERTEXBUFFERDESC *, struct IDirect3DVertexBuffer7 **, DWORD) override { return E_FAIL; }
    STDMETHOD(EnumZBufferFormats)(REFCLSID, LPD3DENUMPIXELFORMATSCALLBACK cb, void *ctx) override
    {
        DDPIXELFORMAT z = {};
        z.dwSize = sizeof(z);
        z.dwFlags = DDPF_ZBUFFER;
        z.dwZBufferBitDepth = 16;
        z.dwZBitMask = 0xFFFF;
        cb(&z, ctx);
        return D3D_OK;
    }
    STDMETHOD(EvictManagedTextures)() override { return D3D_OK; }
};
