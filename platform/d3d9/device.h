// The device object: state, resource creation, presentation and draws.
#pragma once

#include "platform/d3d9/d3d9control.h"
#include "platform/d3d9/drawqueue.h"
#include "platform/d3d9/pipeline.h"
#include "platform/d3d9/resources.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

namespace d3d9sw {

class Direct3D;
class Device;
struct PrimitiveSetup;

// The Direct3D object seen from the device (direct3d.cpp).
void Direct3DAddRef(Direct3D* d3d);
void Direct3DRelease(Direct3D* d3d);
IDirect3D9* Direct3DInterface(Direct3D* d3d);
D3DDISPLAYMODE Direct3DDesktopMode(Direct3D* d3d, UINT adapter);

/// A back buffer with its window. The implicit one belongs to the device and
/// shares its reference count; additional ones are resources of their own.
class SwapChain final : public Object<IDirect3DSwapChain9>
{
  public:
    SwapChain(Device* device, bool implicit, const D3DPRESENT_PARAMETERS& params);
    ~SwapChain() override;
    // Overridden together with Release: the implicit chain counts on the device, so a reference
    // taken here must be given back to the same counter. Changing one of the pair alone would
    // leave the two counts out of step.
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Present(const RECT* src, const RECT* dst, HWND window, const void* dirty, DWORD flags) override;
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;

    D3DPRESENT_PARAMETERS params;
    // Owned by the chain, so the surface goes when the chain does or when this pointer is
    // replaced.
    std::unique_ptr<Surface> backBuffer;

  private:
    // A plain pointer back. The device owns its implicit chain through swapChain_, so an owning
    // pointer here would close a cycle.
    Device* device_;
    bool implicit_;
    std::unique_ptr<ResourceLink> link_;
};

// The light's parameters and its on/off switch are kept apart: SetLight overwrites `light` and
// leaves `enabled` as it was, while LightEnable changes the switch. A slot created just to fill a
// gap in the list starts disabled.
struct LightSlot
{
    D3DLIGHT9 light;
    bool enabled = false;
};

// One vertex stream as SetStreamSource left it. The three values are replaced together, also when
// the buffer is null, so offset and stride may be set on a stream that has no buffer.
struct StreamBinding
{
    VertexBuffer* buffer = nullptr;
    // Both are in bytes. A nonzero offset gets in only when the caps have
    // D3DDEVCAPS2_STREAMOFFSET.
    UINT offset = 0, stride = 0;
};

/// The state that Reset returns to its defaults.
struct DeviceState
{
    // Indexed directly by the D3DRENDERSTATETYPE value, as the next two are by stage or sampler
    // and then by state type. The setters and getters refuse a type at or above the count, which
    // keeps the index inside the array.
    DWORD renderStates[D3D9_RENDER_STATE_COUNT];
    DWORD stageStates[kMaxStages][D3D9_STAGE_STATE_COUNT];
    DWORD samplerStates[kMaxStages][D3D9_SAMPLER_STATE_COUNT];
    // There is a single world matrix. SetTransform accepts D3DTS_WORLD1 and up but stores nothing
    // for them.
    D3DMATRIX view, projection, world, texture[kMaxStages];
    // SetViewport keeps this inside render target 0 while one is bound, and SetRenderTarget
    // replaces it with the full size of a new target 0.
    D3DVIEWPORT9 viewport;
    D3DMATERIAL9 material;
    // Grown on demand by SetLight to index + 1 slots, so its length is one more than the highest
    // index used, not the number of lights set.
    std::vector<LightSlot> lights;
    // Runs parallel to `lights`: true where SetLight has stored a light, false for slots made to
    // fill a gap. GetLight and GetLightEnable treat a false entry as no light at all, so the two
    // lists must keep the same length.
    std::vector<bool> lightSet;
    // Six planes of four floats, 16 bytes each, copied whole by SetClipPlane and GetClipPlane.
    float clipPlanes[6][4];
    RECT scissor;
    // A palette number up to 0xFFFF. It may name a palette without entries; PaletteWords then
    // returns null.
    UINT currentPalette;
    // Registers of four floats, 16 bytes each. The sizes 256 here and 32 below are repeated as the
    // limits passed to CopyConstants, so both places must change together.
    float vsConstants[256][4];
    float psConstants[32][4];
};

// Setters store into state_ or a binding slot, and those that affect compiled state also set
// dirty_, so that the next draw recompiles the layout, pixel and vertex configurations. Draws may
// wait in queue_ after the call returns; whatever changes something they still use has to call
// FlushDraws first. Bindings are raw pointers changed through HoldRef or HoldSurface, and getters
// that return an object add a reference for the caller.
class Device final : public Object<IDirect3DDevice9>, public ResourceOwner
{
  public:
    // A constructor has no HRESULT to return, so the creation steps that can fail are left to
    // Initialize, which must succeed before the device is used.
    Device(Direct3D* d3d, UINT adapter, HWND focus, DWORD behavior, const D3DCAPS9& caps, UINT textureMemory);
    /// Second phase of creation: the implicit swap chain and depth buffer.
    HRESULT Initialize(D3DPRESENT_PARAMETERS* params);

    ULONG Release() override;

    HRESULT TestCooperativeLevel() override;
    // Returns the stored figure. It is not measured, so creating textures does not by itself lower
    // it.
    UINT GetAvailableTextureMem() override { return textureMemory_; }
    // Succeeds without doing anything: no separate video memory copy exists to drop.
    HRESULT EvictManagedResources() override { return D3D_OK; }
    HRESULT GetDirect3D(IDirect3D9** d3d) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** chain) override;
    HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** chain) override;
    // Counts the implicit chain alone. Chains from CreateAdditionalSwapChain do not raise the
    // number.
    UINT GetNumberOfSwapChains() override { return 1; }
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT Present(const RECT* src, const RECT* dst, HWND window, const void* dirty) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** surface) override;
    // Accepts either value and keeps no state.
    HRESULT SetDialogBoxMode(BOOL) override { return D3D_OK; }

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* shared) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, HANDLE* shared) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, HANDLE* shared) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, HANDLE* shared) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                               DWORD quality, BOOL lockable, IDirect3DSurface9** surface,
                               HANDLE* shared) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                      DWORD quality, BOOL discard, IDirect3DSurface9** surface,
                                      HANDLE* shared) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* shared) override;

    HRESULT UpdateSurface(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                          const POINT* dstPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dst) override;
    HRESULT StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                        const RECT* dstRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;

    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT SetClipPlane(DWORD index, const float* plane) override;
    HRESULT GetClipPlane(DWORD index, float* plane) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT ValidateDevice(DWORD* passes) override;
    HRESULT SetPaletteEntries(UINT palette, const PALETTEENTRY* entries) override;
    HRESULT GetPaletteEntries(UINT palette, PALETTEENTRY* entries) override;
    HRESULT SetCurrentTexturePalette(UINT palette) override;
    HRESULT GetCurrentTexturePalette(UINT* palette) override;
    HRESULT SetScissorRect(const RECT* rect) override;
    HRESULT GetScissorRect(RECT* rect) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                            UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                   UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                   const void* vertices, UINT stride) override;

    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT CreateVertexShader(const DWORD* tokens, IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                            UINT* stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** buffer) override;
    HRESULT CreatePixelShader(const DWORD* tokens, IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count) override;

    void ResourceAdded(bool blocksReset) override;
    void ResourceRemoved(bool blocksReset) override;
    /// The A8R8G8B8 words of a palette (256) and its change stamp; null for a
    /// palette that was never set.
    const uint32_t* PaletteWords(UINT palette, uint32_t* stamp) const;
    // Replaces the stored condition, which starts as Operational.
    void ScriptCondition(D3D9Condition condition) { condition_ = condition; }
    void ScriptResetFailures(UINT count, HRESULT result)
    {
        // Overwrites an earlier pair instead of adding to it: scripting 3 and then 1 leaves 1.
        resetFailures_ = count;
        resetFailResult_ = result;
    }
    UINT presentCount() const { return presentCount_; }
    void CallLogStart()
    {
        // Drops the records of an earlier recording, so each log begins empty.
        callLog_.clear();
        recording_ = true;
    }
    // Leaves the records in place, so callLog can be read after recording has ended.
    void CallLogStop() { recording_ = false; }
    // Refers to the live vector. A recorded call may reallocate it and CallLogStart empties it, so
    // read it after CallLogStop or take a copy.
    const std::vector<D3D9CallRecord>& callLog() const { return callLog_; }
    const D3DCAPS9& caps() const { return caps_; }
    /// Shows a surface in a window, scaled to its client area (nothing for a
    /// null window), counts the frame and honours the unattended-run variables.
    HRESULT PresentSurface(Surface* surface, HWND window);
    /// Writes the kept frame to OLAI_SCREENSHOT when one is pending.
    void FlushScreenshot();
    /// Draws the queued draws (drawqueue.h). Called before anything reads
    /// or writes a surface, palette or shader that a queued draw may use,
    /// frees one, or changes the render target or depth buffer.
    void FlushDraws()
    {
        if (!queue_.Empty())
            queue_.Flush();
    }

  private:
    // Private, so a Device cannot be a local variable or be deleted through its own type by
    // outside code. Its lifetime has to end through the reference counting.
    ~Device() override;
    // Logs a call with up to three arguments, each widened to 64 bits; arguments left out are
    // logged as 0. The setters call this before they check their parameters, so the log also holds
    // calls that were refused.
    template <typename A = uint64_t, typename B = uint64_t, typename C = uint64_t>
    void Record(D3D9Call call, A a = 0, B b = 0, C c = 0)
    {
        if (recording_)
            callLog_.push_back({call, Word(a), Word(b), Word(c), {}});
    }
    /// Records the call with the bytes it passed by pointer (at most the record's data).
    template <typename A = int, typename B = int, typename C = int>
    void RecordData(D3D9Call call, const void* bytes, size_t size, A a = 0, B b = 0, C c = 0)
    {
        // Tested first, so that nothing is built or copied while no recording runs.
        if (!recording_)
            return;
        // The empty braces zero the data, so bytes beyond the copied size read as 0. A null
        // pointer leaves all of it zero.
        D3D9CallRecord record{call, Word(a), Word(b), Word(c), {}};
        // The size is cut to the record's capacity, so a longer structure is logged by its leading
        // bytes. The caller's pointer must be readable for the copied length.
        if (bytes)
            std::memcpy(record.data.data(), bytes, std::min(size, sizeof record.data));
        callLog_.push_back(record);
    }
    // Widens by value: a DWORD of 0xFFFFFFFF stays 0x00000000FFFFFFFF, while an int of -1 is
    // sign-extended to 0xFFFFFFFFFFFFFFFF. Expected values in a comparison need the same argument
    // type.
    template <typename T> static uint64_t Word(T value)
    {
        // A pointer is logged as its address, with no reference taken. It identifies the object
        // but must not be used to reach it later.
        if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<uintptr_t>(value);
        else
            return uint64_t(value);
    }
    void SetDefaultState();
    void UnbindAll();
    HRESULT CreateImplicitTargets(D3DPRESENT_PARAMETERS* params);
    void DestroyIfUnused();
    // The slot is passed by reference because the binding itself is replaced. The render target
    // and depth slots go through here, while the other bindings use HoldRef.
    void HoldSurface(Surface*& slot, Surface* value);
    // Drawing (draw.cpp).
    HRESULT Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, int baseVertex, UINT minIndex, UINT numVertices,
                 const void* indices, bool index32, const uint8_t* userVertices, UINT userStride);
    /// Transforms and draws a checked draw on the calling thread.
    void DrawNow(const DrawCall& call);
    /// Hands a checked draw to the queue, its sampled texture levels decoded.
    void QueueDraw(DrawCall&& call);
    /// Each used stream's bytes at vertex `first` and its stride, for
    /// `numVertices` vertices; false when a stream is missing or too short.
    bool FindStreams(int64_t first, UINT numVertices, const uint8_t* userVertices, UINT userStride,
                     const uint8_t** base, UINT* strides) const;
    // Compiling the state for drawing, one state group each (drawcompile.cpp).
    bool CompileDraw();
    // Returns bool like CompileDraw itself; the remaining state groups return nothing and so have
    // no failure to report.
    bool CompileInputLayout();
    void CompileVertexSide();
    void CompilePixelTests();
    void CompileFog();
    void CompileStages();
    // Fills one stage's configuration in place through `config`.
    void CompileSampler(int stage, StageConfig* config);
    void CompileClipRect();
    void CompilePixelShader();
    /// True when the caps' TextureOpCaps offer the texture-stage op.
    bool OpSupported(DWORD op) const;

    Direct3D* d3d_;
    UINT adapter_;
    HWND focus_;
    DWORD behavior_;
    // The device's own copy. The setters check against it: the number of render targets, stream
    // offsets, the texture operations, and the stage and texture limits in ValidateDevice.
    D3DCAPS9 caps_;
    UINT textureMemory_;
    // Before the surfaces, which flush it as they go.
    DrawQueue queue_;
    std::unique_ptr<SwapChain> swapChain_;
    std::unique_ptr<Surface> autoDepth_;
    long resources_ = 0;
    long resetBlockers_ = 0;
    bool released_ = false;
    // True between a successful BeginScene and EndScene. Scenes do not nest: a second BeginScene
    // is refused.
    bool inScene_ = false;
    D3D9Condition condition_ = D3D9Condition::Operational;
    UINT resetFailures_ = 0;
    HRESULT resetFailResult_ = D3D_OK;
    UINT presentCount_ = 0;
    // The last presented frame, kept for OLAI_SCREENSHOT.
    std::vector<uint32_t> lastFrame_;
    UINT lastFrameWidth_ = 0, lastFrameHeight_ = 0;
    bool screenshotPending_ = false;
    // The tests' call log (D3D9CallLogStart).
    bool recording_ = false;
    std::vector<D3D9CallRecord> callLog_;

    DeviceState state_;
    // Slot 0 cannot be cleared through SetRenderTarget; slots 1 to 3 may be null. The length 4 is
    // also written out in the index checks of SetRenderTarget and GetRenderTarget.
    Surface* renderTargets_[4] = {};
    // Null when no depth buffer is bound, which is a valid state.
    Surface* depthStencil_ = nullptr;
    IDirect3DBaseTexture9* textures_[kMaxStages] = {};
    StreamBinding streams_[kMaxStreams];
    IndexBuffer* indices_ = nullptr;
    // At most one of declaration_ and fvf_ describes the vertices: SetVertexDeclaration zeroes
    // fvf_, and SetFVF clears this pointer.
    VertexDeclaration* declaration_ = nullptr;
    DWORD fvf_ = 0;
    VertexShader* vertexShader_ = nullptr;
    PixelShader* pixelShader_ = nullptr;
    // Palette number to its 256 words and the stamp of their last change. Map nodes do not move,
    // so a pointer from PaletteWords survives the adding of other palettes, but its words change
    // when the same palette is set again.
    std::map<UINT, std::pair<std::array<uint32_t, 256>, uint32_t>> palettes_;
    // One counter for all palettes, raised before each use. The first stamp is therefore 1, and 0
    // stays free for a palette that was never set.
    uint32_t paletteStamp_ = 0;

    // Compiled draw state, rebuilt when `dirty_` is set.
    bool dirty_ = true;
    InputLayout layout_;
    PixelState pixel_;
    VertexConfig vertex_;
    // One thread draws at once, from these.
    std::vector<float> vertexCache_;   ///< processed vertices, packed (VertexStore)
    std::vector<uint8_t> codes_;       ///< clip codes of vertexCache_
    std::vector<ScreenVertex> screen_; ///< screen positions of unclipped vertices
    std::vector<D3DVERTEXELEMENT9> fvfElements_;
    // Starts as ~0u while fvf_ starts as 0, so the two differ before any layout has been built.
    DWORD layoutFvf_ = ~0u;
    const VertexDeclaration* layoutDeclaration_ = nullptr;

    // Gives the swap chain access to the device's private state and destructor.
    friend class SwapChain;
};

} // namespace d3d9sw
