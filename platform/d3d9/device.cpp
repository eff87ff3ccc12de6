// Device creation, lifetime, reset and state setters.
#include "platform/d3d9/device.h"

#include "platform/shadervm/outofmemory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace d3d9sw {
namespace {

// Builds, resets and tears down a software Direct3D 9 device and creates the swap chains,
// textures, buffers, surfaces and shaders that belong to it. Initialize and Reset share
// CreateImplicitTargets, which makes the back buffer and optional depth buffer, restores the
// default state and binds both. Creation methods validate first and allocate inside
// UnlessOutOfMemory, so exhausted memory becomes an HRESULT. The counters resources_ and
// resetBlockers_ decide when the device may go away and whether Reset may proceed. Teardown, Reset
// and Present flush queued draws before going on. The global functions at the end forward test
// scripting and call logging to the device.
constexpr D3DMATRIX kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Render states are DWORDs, so float-valued ones keep the float's bit pattern: 1.0f is stored as
// 0x3F800000, not as 1. The copy through memcpy avoids the undefined behaviour of reading a float
// through a DWORD pointer.
DWORD FloatBits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

} // namespace

// ---------------------------------------------------------------- swap chains

SwapChain::SwapChain(Device* device, bool implicit, const D3DPRESENT_PARAMETERS& p)
    : params(p), device_(device), implicit_(implicit)
{
    // Only an additional chain takes a ResourceLink. The implicit one is part of the device:
    // swapChain_ owns it and its references are counted on the device.
    if (!implicit)
        link_ = std::make_unique<ResourceLink>(device, true);
    // The owner passed here is what HoldSurface later tests: the device for the implicit back
    // buffer, the chain itself for an additional one.
    backBuffer = std::make_unique<Surface>(device, implicit ? static_cast<IUnknown*>(device) : this,
                                           p.BackBufferFormat, p.BackBufferWidth, p.BackBufferHeight,
                                           D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
}

// The flush has to run in the body, because members, backBuffer among them, are destroyed only
// after it.
SwapChain::~SwapChain()
{
    device_->FlushDraws(); // a queued draw may draw into the back buffer
}

// A reference to the implicit chain is a reference to the device, so a caller that keeps the chain
// keeps the device too. Release must forward in the same way, or the two counts drift apart.
ULONG SwapChain::AddRef()
{
    return implicit_ ? device_->AddRef() : Object::AddRef();
}

ULONG SwapChain::Release()
{
    return implicit_ ? device_->Release() : Object::Release();
}

HRESULT SwapChain::Present(const RECT*, const RECT*, HWND window, const void*, DWORD)
{
    // A window given in the call wins over the chain's own. The stored hDeviceWindow already fell
    // back to the focus window at creation if the caller gave none. The rectangles, dirty region
    // and flags are ignored.
    return device_->PresentSurface(backBuffer.get(), window ? window : params.hDeviceWindow);
}

HRESULT SwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface)
{
    // Each chain has a single back buffer, so index 0 is the only valid one.
    if (!surface || index != 0)
        return D3DERR_INVALIDCALL;
    *surface = backBuffer.get();
    // The returned reference is the caller's to release.
    backBuffer->AddRef();
    return D3D_OK;
}

HRESULT SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = params;
    return D3D_OK;
}

HRESULT SwapChain::GetDevice(IDirect3DDevice9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    device_->AddRef();
    *out = device_;
    return D3D_OK;
}

// ---------------------------------------------------------------- lifetime

Device::Device(Direct3D* d3d, UINT adapter, HWND focus, DWORD behavior, const D3DCAPS9& caps,
               UINT textureMemory)
    : d3d_(d3d), adapter_(adapter), focus_(focus), behavior_(behavior), caps_(caps),
      textureMemory_(textureMemory)
{
    // Paired with Direct3DRelease in the destructor. The device has no swap chain until Initialize
    // succeeds.
    Direct3DAddRef(d3d_);
    SetDefaultState();
}

Device::~Device()
{
    FlushDraws();
    // Reset here rather than left to member destruction: the chain's destructor calls FlushDraws
    // on this device, which must still be whole at that point.
    swapChain_.reset();
    autoDepth_.reset();
    Direct3DRelease(d3d_);
}

// Releases above the last are plain decrements. The last one starts a shutdown: pending work is
// flushed and bindings are dropped, then the object is destroyed at once if no resources remain,
// or otherwise by ResourceRemoved.
ULONG Device::Release()
{
    // The device lives on while resources made from it exist: they point at it.
    ULONG left = Object::RefCount() - 1;
    if (left > 0)
        return Object::Release();
    // Shutdown runs once, though this point can be reached again: a surviving resource may hand
    // out a new device reference through its GetDevice, and releasing that brings the count back
    // down to the last one.
    if (!released_) {
        FlushDraws();
        FlushScreenshot();
        UnbindAll();
        // Only now: unbinding may release the last resources, which must not
        // destroy the device while it is still unbinding.
        released_ = true;
    }
    if (resources_ == 0)
        return Object::Release();
    // The caller is told 0 while the real count stays at 1. That last count is the one
    // ResourceRemoved gives up when the final resource goes. With two textures still alive, the
    // first to go leaves the device in place and the second ends it.
    return 0;
}

// Each call must be matched by ResourceRemoved with the same flag; otherwise resetBlockers_ stays
// above zero and every later Reset that gets as far as checking it is refused.
void Device::ResourceAdded(bool blocksReset)
{
    ++resources_;
    if (blocksReset)
        ++resetBlockers_;
}

void Device::ResourceRemoved(bool blocksReset)
{
    --resources_;
    if (blocksReset)
        --resetBlockers_;
    // Object::Release is called directly, not Device::Release, since the shutdown steps have
    // already run. The device may be destroyed by this call, so nothing may touch its members
    // afterwards.
    if (released_ && resources_ == 0)
        Object::Release();
}

void Device::HoldSurface(Surface*& slot, Surface* value)
{
    // Surfaces of the device itself share its count: holding them would keep
    // the device alive forever.
    auto isOwn = [this](Surface* s) { return s && s->owner == static_cast<IUnknown*>(this); };
    // The new surface is referenced before the old one is released. Binding the same surface again
    // would otherwise drop its last reference and leave the slot pointing at freed memory.
    if (value && !isOwn(value))
        value->AddRef();
    if (slot && !isOwn(slot))
        slot->Release();
    slot = value;
}

// Drops every reference the device holds through its bindings, but leaves render, stage and
// sampler states, lights and constants alone; those are restored by SetDefaultState.
void Device::UnbindAll()
{
    for (auto& rt : renderTargets_)
        HoldSurface(rt, nullptr);
    HoldSurface(depthStencil_, nullptr);
    for (auto& t : textures_)
        HoldRef(t, static_cast<IDirect3DBaseTexture9*>(nullptr));
    for (auto& s : streams_) {
        HoldRef(s.buffer, static_cast<VertexBuffer*>(nullptr));
        // Clears what is left of the stream's fields. It must follow HoldRef, since overwriting
        // the pointer first would leak the buffer's reference.
        s = {};
    }
    HoldRef(indices_, static_cast<IndexBuffer*>(nullptr));
    HoldRef(declaration_, static_cast<VertexDeclaration*>(nullptr));
    HoldRef(vertexShader_, static_cast<VertexShader*>(nullptr));
    HoldRef(pixelShader_, static_cast<PixelShader*>(nullptr));
    fvf_ = 0;
    dirty_ = true;
}

// Fills in the fixed-function and shader state a fresh device starts with. It changes no bindings,
// and it leaves the viewport and scissor empty because the target size is not known here.
void Device::SetDefaultState()
{
    DeviceState& s = state_;
    // States not set below start at 0, which for switches such as D3DRS_ALPHABLENDENABLE means
    // off.
    std::memset(s.renderStates, 0, sizeof(s.renderStates));
    DWORD* rs = s.renderStates;
    rs[D3DRS_ZENABLE] = D3DZB_FALSE; // set to TRUE below when there is an automatic depth buffer
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[D3DRS_LASTPIXEL] = 1;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGSTART] = FloatBits(0.0f);
    rs[D3DRS_FOGEND] = FloatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = 1;
    rs[D3DRS_LIGHTING] = 1;
    rs[D3DRS_COLORVERTEX] = 1;
    rs[D3DRS_LOCALVIEWER] = 1;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
    rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
    rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    // Only stage 0 is active at the start: its colour is texture times current and its alpha is
    // the texture's. From stage 1 on the operations are disabled. Stage i reads texture coordinate
    // set i, and its texture matrix is the identity.
    for (int i = 0; i < kMaxStages; ++i) {
        DWORD* t = s.stageStates[i];
        std::memset(t, 0, sizeof(s.stageStates[i]));
        t[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        t[D3DTSS_TEXCOORDINDEX] = DWORD(i);
        t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        DWORD* sm = s.samplerStates[i];
        std::memset(sm, 0, sizeof(s.samplerStates[i]));
        sm[D3DSAMP_ADDRESSU] = sm[D3DSAMP_ADDRESSV] = sm[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sm[D3DSAMP_MAGFILTER] = sm[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sm[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sm[D3DSAMP_MAXANISOTROPY] = 1;
        s.texture[i] = kIdentity;
    }
    s.view = s.projection = s.world = kIdentity;
    D3DMATERIAL9 m{};
    s.material = m;
    s.lights.clear();
    std::memset(s.clipPlanes, 0, sizeof(s.clipPlanes));
    s.scissor = {0, 0, 0, 0};
    s.currentPalette = 0xFFFF;
    std::memset(s.vsConstants, 0, sizeof(s.vsConstants));
    std::memset(s.psConstants, 0, sizeof(s.psConstants));
    // A zero-sized viewport with the full depth range 0 to 1; CreateImplicitTargets replaces it
    // with the size of the back buffer.
    s.viewport = {0, 0, 0, 0, 0.0f, 1.0f};
    dirty_ = true;
}

// Resolves the zero and unknown fields of *p in place, checks them, then creates and binds the
// targets. All checks come before the first allocation, so a refused request leaves the existing
// chain and depth buffer as they were. *p may already be partly filled in when it fails, which is
// why Reset passes a copy.
HRESULT Device::CreateImplicitTargets(D3DPRESENT_PARAMETERS* p)
{
    if (p->BackBufferCount > 1 || p->MultiSampleType != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    HWND window = p->hDeviceWindow ? p->hDeviceWindow : focus_;
    if (p->BackBufferWidth == 0 || p->BackBufferHeight == 0) {
        // Width and height are resolved separately. A width of 800 with height 0 on a window whose
        // client area is 1024 x 600 gives 800 x 600. Without any window the missing sizes become
        // 64, and an empty client area, as of a minimised window, gives 1 rather than an invalid
        // 0.
        RECT client{0, 0, 64, 64};
        if (window)
            GetClientRect(window, &client);
        if (p->BackBufferWidth == 0)
            p->BackBufferWidth = UINT(std::max<LONG>(1, client.right - client.left));
        if (p->BackBufferHeight == 0)
            p->BackBufferHeight = UINT(std::max<LONG>(1, client.bottom - client.top));
    }
    if (p->BackBufferWidth > 16384 || p->BackBufferHeight > 16384)
        return D3DERR_INVALIDCALL;
    // Only a windowed device may leave the format open, and it then takes that of the desktop. A
    // full-screen one must name it.
    if (p->BackBufferFormat == D3DFMT_UNKNOWN) {
        if (!p->Windowed)
            return D3DERR_INVALIDCALL;
        p->BackBufferFormat = Direct3DDesktopMode(d3d_, adapter_).Format;
    }
    if (!FormatIsRenderTarget(p->BackBufferFormat))
        return D3DERR_INVALIDCALL;
    if (p->EnableAutoDepthStencil && !FormatGetInfo(p->AutoDepthStencilFormat).depth)
        return D3DERR_INVALIDCALL;
    if (p->BackBufferCount == 0)
        p->BackBufferCount = 1;
    // The chain keeps the resolved window for Present, while the caller's hDeviceWindow is left as
    // it was passed.
    D3DPRESENT_PARAMETERS chainParams = *p;
    chainParams.hDeviceWindow = window;
    swapChain_ = std::make_unique<SwapChain>(this, true, chainParams);
    if (p->EnableAutoDepthStencil)
        autoDepth_ = std::make_unique<Surface>(this, this, p->AutoDepthStencilFormat, p->BackBufferWidth,
                                               p->BackBufferHeight, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
    else
        autoDepth_.reset();
    // Must come before the three assignments below, as it would wipe the depth switch, viewport
    // and scissor again. For a 1024 x 768 back buffer the viewport becomes {0, 0, 1024, 768, 0,
    // 1}.
    SetDefaultState();
    state_.renderStates[D3DRS_ZENABLE] = autoDepth_ ? D3DZB_TRUE : D3DZB_FALSE;
    state_.viewport = {0, 0, p->BackBufferWidth, p->BackBufferHeight, 0.0f, 1.0f};
    state_.scissor = {0, 0, LONG(p->BackBufferWidth), LONG(p->BackBufferHeight)};
    // HoldSurface reads the owner of the surface already in the slot, so the slots must not still
    // point at targets destroyed above. Reset ensures this by calling UnbindAll first; on
    // Initialize they have not been bound yet.
    HoldSurface(renderTargets_[0], swapChain_->backBuffer.get());
    HoldSurface(depthStencil_, autoDepth_.get());
    return D3D_OK;
}

HRESULT Device::Initialize(D3DPRESENT_PARAMETERS* params)
{
    return CreateImplicitTargets(params);
}

HRESULT Device::TestCooperativeLevel()
{
    switch (condition_) {
    case D3D9Condition::Lost:
        return D3DERR_DEVICELOST;
    case D3D9Condition::NotReset:
        return D3DERR_DEVICENOTRESET;
    default:
        return D3D_OK;
    }
}

// Order matters: a lost device is refused before anything is unbound, then bindings go, then
// scripted failures are used up, then leftover resources are checked, and only then are new
// targets made. Any failure after the lost check leaves the device in NotReset with its bindings
// gone.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params)
{
    if (!params)
        return D3DERR_INVALIDCALL;
    FlushDraws();
    if (condition_ == D3D9Condition::Lost)
        return D3DERR_DEVICELOST;
    // Resources kept alive only by a binding are freed here, so they no longer count in
    // resetBlockers_ below.
    UnbindAll();
    inScene_ = false;
    // Each scripted failure uses up one call, even on an operational device. After
    // ScriptResetFailures with count 2, two calls return the scripted result and the third goes on
    // to the real reset.
    if (resetFailures_ > 0) {
        --resetFailures_;
        condition_ = D3D9Condition::NotReset;
        return resetFailResult_;
    }
    if (resetBlockers_ > 0) {
        // Default-pool resources survive nothing: the caller must release them.
        condition_ = D3D9Condition::NotReset;
        return D3DERR_INVALIDCALL;
    }
    // Work on a copy, so that the caller's parameters change only when the reset succeeds.
    D3DPRESENT_PARAMETERS copy = *params;
    // Back buffers that do not fit in memory fail the reset like any other cause.
    HRESULT hr = UnlessOutOfMemory(D3DERR_OUTOFVIDEOMEMORY, [&] { return CreateImplicitTargets(&copy); });
    if (FAILED(hr)) {
        condition_ = D3D9Condition::NotReset;
        return hr;
    }
    *params = copy;
    condition_ = D3D9Condition::Operational;
    return D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    Direct3DAddRef(d3d_);
    *out = Direct3DInterface(d3d_);
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = caps_;
    return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT chain, D3DDISPLAYMODE* mode)
{
    // Chain 0 is the only one the device answers for by index. The mode reported is the adapter's
    // desktop mode, whatever the size and format of the back buffer.
    if (!mode || chain != 0)
        return D3DERR_INVALIDCALL;
    *mode = Direct3DDesktopMode(d3d_, adapter_);
    return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = {adapter_, D3DDEVTYPE_HAL, focus_, behavior_};
    return D3D_OK;
}

// Follows the size rules of CreateImplicitTargets, but an unknown format is taken from the
// implicit chain rather than the desktop. The new chain has its own reference count, belongs to
// the caller, and cannot be reached through GetSwapChain.
HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** chain)
{
    return UnlessOutOfMemory(D3DERR_OUTOFVIDEOMEMORY, [&]() -> HRESULT {
        if (!params || !chain)
            return D3DERR_INVALIDCALL;
        *chain = nullptr;
        D3DPRESENT_PARAMETERS p = *params;
        HWND window = p.hDeviceWindow ? p.hDeviceWindow : focus_;
        if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
            RECT client{0, 0, 64, 64};
            if (window)
                GetClientRect(window, &client);
            // A client rectangle starts at 0, 0, so right and bottom are already its width and
            // height.
            if (p.BackBufferWidth == 0)
                p.BackBufferWidth = UINT(std::max<LONG>(1, client.right));
            if (p.BackBufferHeight == 0)
                p.BackBufferHeight = UINT(std::max<LONG>(1, client.bottom));
        }
        if (p.BackBufferFormat == D3DFMT_UNKNOWN)
            p.BackBufferFormat = swapChain_->params.BackBufferFormat;
        if (!FormatIsRenderTarget(p.BackBufferFormat) || p.BackBufferWidth > 16384 ||
            p.BackBufferHeight > 16384)
            return D3DERR_INVALIDCALL;
        // Unlike the implicit chain's parameters, these go back to the caller with the resolved
        // window included.
        p.hDeviceWindow = window;
        *chain = new SwapChain(this, false, p);
        *params = p;
        return D3D_OK;
    });
}

HRESULT Device::GetSwapChain(UINT index, IDirect3DSwapChain9** chain)
{
    if (!chain || index != 0)
        return D3DERR_INVALIDCALL;
    *chain = swapChain_.get();
    // For the implicit chain this adds to the device's own count.
    swapChain_->AddRef();
    return D3D_OK;
}

HRESULT Device::Present(const RECT*, const RECT*, HWND window, const void*)
{
    FlushDraws();
    if (condition_ == D3D9Condition::Lost)
        return D3DERR_DEVICELOST;
    // Present has no separate answer for a device that waits for a reset. The caller learns the
    // difference from TestCooperativeLevel, which returns D3DERR_DEVICENOTRESET in this state.
    if (condition_ == D3D9Condition::NotReset)
        return D3DERR_DEVICELOST;
    return PresentSurface(swapChain_->backBuffer.get(), window ? window : swapChain_->params.hDeviceWindow);
}

HRESULT Device::GetBackBuffer(UINT chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface)
{
    if (chain != 0)
        return D3DERR_INVALIDCALL;
    return swapChain_->GetBackBuffer(index, type, surface);
}

// ---------------------------------------------------------------- creation

namespace {

// Accepts the four pools, from D3DPOOL_DEFAULT (0) to D3DPOOL_SCRATCH (3).
bool ValidPool(D3DPOOL pool)
{
    return pool <= D3DPOOL_SCRATCH;
}

// What a resource of the pool reports when memory runs out: the default pool
// stands for the card's memory.
HRESULT OutOfMemoryIn(D3DPOOL pool)
{
    return pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
}

} // namespace

// The output pointer is cleared before the remaining checks, so it is null after every failure
// except a null output argument. Shared handles are refused. The other creation methods follow the
// same pattern.
HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared)
{
    return UnlessOutOfMemory(OutOfMemoryIn(pool), [&]() -> HRESULT {
        if (!texture)
            return D3DERR_INVALIDCALL;
        *texture = nullptr;
        if (shared || width == 0 || height == 0 || !ValidPool(pool))
            return D3DERR_INVALIDCALL;
        // With the default caps of 2048 x 2048, a 4096 x 16 texture is refused here.
        if (width > caps_.MaxTextureWidth || height > caps_.MaxTextureHeight)
            return D3DERR_INVALIDCALL;
        D3DFORMAT mode = Direct3DDesktopMode(d3d_, adapter_).Format;
        // The Direct3D object decides which formats the adapter supports. D3DUSAGE_DYNAMIC is
        // masked out of the query, yet the texture is still created with the full usage.
        HRESULT check = Direct3DInterface(d3d_)->CheckDeviceFormat(
            adapter_, D3DDEVTYPE_HAL, mode, usage & ~D3DUSAGE_DYNAMIC, D3DRTYPE_TEXTURE, format);
        if (FAILED(check))
            return D3DERR_INVALIDCALL;
        if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT)
            return D3DERR_INVALIDCALL;
        // With generated mipmaps the caller may ask for 0 or 1 levels, not for a chain of its own.
        if ((usage & D3DUSAGE_AUTOGENMIPMAP) && levels > 1)
            return D3DERR_INVALIDCALL;
        *texture = new Texture(this, width, height, levels, usage, format, pool);
        // Returning check instead of D3D_OK passes on any success code that carries extra
        // information.
        return check;
    });
}

HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** texture, HANDLE* shared)
{
    return UnlessOutOfMemory(OutOfMemoryIn(pool), [&]() -> HRESULT {
        if (!texture)
            return D3DERR_INVALIDCALL;
        *texture = nullptr;
        // Faces are square, so one edge compared with the maximum width covers both dimensions.
        if (shared || edge == 0 || !ValidPool(pool) || edge > caps_.MaxTextureWidth)
            return D3DERR_INVALIDCALL;
        if (!(caps_.TextureCaps & D3DPTEXTURECAPS_CUBEMAP))
            return D3DERR_INVALIDCALL;
        D3DFORMAT mode = Direct3DDesktopMode(d3d_, adapter_).Format;
        HRESULT check = Direct3DInterface(d3d_)->CheckDeviceFormat(
            adapter_, D3DDEVTYPE_HAL, mode, usage & ~D3DUSAGE_DYNAMIC, D3DRTYPE_CUBETEXTURE, format);
        if (FAILED(check))
            return D3DERR_INVALIDCALL;
        if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT)
            return D3DERR_INVALIDCALL;
        *texture = new CubeTexture(this, edge, levels, usage, format, pool);
        return check;
    });
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** buffer, HANDLE* shared)
{
    return UnlessOutOfMemory(OutOfMemoryIn(pool), [&]() -> HRESULT {
        if (!buffer)
            return D3DERR_INVALIDCALL;
        *buffer = nullptr;
        if (shared || length == 0 || !ValidPool(pool))
            return D3DERR_INVALIDCALL;
        *buffer = new VertexBuffer(this, length, usage, fvf, pool);
        return D3D_OK;
    });
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, HANDLE* shared)
{
    return UnlessOutOfMemory(OutOfMemoryIn(pool), [&]() -> HRESULT {
        if (!buffer)
            return D3DERR_INVALIDCALL;
        *buffer = nullptr;
        if (shared || length == 0 || !ValidPool(pool))
            return D3DERR_INVALIDCALL;
        // Any format other than the two index formats is refused, so the size of an index is
        // always 2 or 4 bytes.
        if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)
            return D3DERR_INVALIDCALL;
        *buffer = new IndexBuffer(this, length, usage, format, pool);
        return D3D_OK;
    });
}

// The size limit is the fixed 16384 used for back buffers, not the texture limits in the caps. The
// multisample quality and lockable arguments are ignored. A null owner gives the surface a life of
// its own, so HoldSurface takes a real reference when it is bound.
HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD,
                                   BOOL, IDirect3DSurface9** surface, HANDLE* shared)
{
    return UnlessOutOfMemory(D3DERR_OUTOFVIDEOMEMORY, [&]() -> HRESULT {
        if (!surface)
            return D3DERR_INVALIDCALL;
        *surface = nullptr;
        if (shared || width == 0 || height == 0 || width > 16384 || height > 16384)
            return D3DERR_INVALIDCALL;
        if (!FormatIsRenderTarget(format) || ms != D3DMULTISAMPLE_NONE)
            return D3DERR_INVALIDCALL;
        *surface = new Surface(this, nullptr, format, width, height, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
        return D3D_OK;
    });
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                          DWORD, BOOL, IDirect3DSurface9** surface, HANDLE* shared)
{
    return UnlessOutOfMemory(D3DERR_OUTOFVIDEOMEMORY, [&]() -> HRESULT {
        if (!surface)
            return D3DERR_INVALIDCALL;
        *surface = nullptr;
        if (shared || width == 0 || height == 0 || width > 16384 || height > 16384)
            return D3DERR_INVALIDCALL;
        if (!FormatGetInfo(format).depth || ms != D3DMULTISAMPLE_NONE)
            return D3DERR_INVALIDCALL;
        *surface = new Surface(this, nullptr, format, width, height, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
        return D3D_OK;
    });
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* shared)
{
    return UnlessOutOfMemory(OutOfMemoryIn(pool), [&]() -> HRESULT {
        if (!surface)
            return D3DERR_INVALIDCALL;
        *surface = nullptr;
        if (shared || width == 0 || height == 0 || width > 16384 || height > 16384)
            return D3DERR_INVALIDCALL;
        // Plain surfaces may live in any pool but the managed one.
        if (pool == D3DPOOL_MANAGED || !ValidPool(pool))
            return D3DERR_INVALIDCALL;
        // Depth formats and formats without a per-pixel byte size are refused.
        FormatInfo info = FormatGetInfo(format);
        if (info.bytesPerPixel == 0 || info.depth)
            return D3DERR_INVALIDCALL;
        *surface = new Surface(this, nullptr, format, width, height, 0, pool);
        return D3D_OK;
    });
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out)
{
    return UnlessOutOfMemory(E_OUTOFMEMORY, [&]() -> HRESULT {
        if (!out)
            return D3DERR_INVALIDCALL;
        *out = nullptr;
        if (!elements)
            return D3DERR_INVALIDCALL;
        size_t count = 0;
        // Stream 0xFF marks the end of the list. Each element before it must name an existing
        // stream, a type of known size and a valid usage.
        while (elements[count].Stream != 0xFF) {
            const D3DVERTEXELEMENT9& e = elements[count];
            if (e.Stream >= kMaxStreams || DeclTypeSize(e.Type) == 0 || e.Usage > D3DDECLUSAGE_SAMPLE)
                return D3DERR_INVALIDCALL;
            // Allows 64 elements and fails on the 65th, which also bounds the walk through a list
            // that has no end marker. The constructor gets count + 1 so that the marker is
            // included: three elements are passed as 4.
            if (++count > 64)
                return D3DERR_INVALIDCALL;
        }
        *out = new VertexDeclaration(this, elements, UINT(count + 1), 0);
        return D3D_OK;
    });
}

namespace {

using ProgramHolder = std::unique_ptr<ShaderProgram, decltype(&ShaderProgramDestroy)>;

// Decodes a token stream of the wanted kind into *program: D3DERR_INVALIDCALL
// when it is malformed, unsupported or of the other kind.
HRESULT DecodeShader(const DWORD* tokens, bool pixel, ProgramHolder* program)
{
    if (!tokens)
        return D3DERR_INVALIDCALL;
    // The search for the end of the stream is limited to 65536 tokens. A length of 0 skips
    // decoding, leaves the error text empty and so ends as D3DERR_INVALIDCALL below.
    size_t count = ShaderTokensLength(tokens, 1u << 16);
    std::string error;
    program->reset(count ? ShaderProgramCreate(tokens, count, &error) : nullptr);
    // The decoder reports failure through its text, so the out-of-memory message is compared to
    // tell a lack of memory from a bad shader.
    if (!*program)
        return error == kShaderOutOfMemory ? E_OUTOFMEMORY : D3DERR_INVALIDCALL;
    // A well-formed shader of the other kind is refused as well: a pixel shader's tokens passed to
    // CreateVertexShader are decoded, then freed again here.
    if (ShaderProgramIsPixel(program->get()) != pixel) {
        program->reset();
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// A vertex or pixel shader object over its decoded program; out of memory is a result.
template <class Shader, class Interface>
HRESULT CreateShader(Device* device, const DWORD* tokens, bool pixel, Interface** out)
{
    return UnlessOutOfMemory(E_OUTOFMEMORY, [&]() -> HRESULT {
        if (!out)
            return D3DERR_INVALIDCALL;
        *out = nullptr;
        // The holder frees the program on every early exit, and also when allocating the shader
        // object throws. Ownership moves only once the object exists; releasing it earlier would
        // leak the program.
        ProgramHolder program(nullptr, ShaderProgramDestroy);
        const HRESULT decoded = DecodeShader(tokens, pixel, &program);
        if (FAILED(decoded))
            return decoded;
        *out = new Shader(device, program.get());
        program.release(); // the shader's now
        return D3D_OK;
    });
}

} // namespace

HRESULT Device::CreateVertexShader(const DWORD* tokens, IDirect3DVertexShader9** out)
{
    return CreateShader<VertexShader>(this, tokens, false, out);
}

HRESULT Device::CreatePixelShader(const DWORD* tokens, IDirect3DPixelShader9** out)
{
    return CreateShader<PixelShader>(this, tokens, true, out);
}

} // namespace d3d9sw

// ---------------------------------------------------------------- controls

void D3D9ScriptCondition(IDirect3DDevice9* device, D3D9Condition condition)
{
    // The cast is unchecked: the pointer must come from this implementation's own Direct3D object.
    // A null device is ignored.
    if (device)
        static_cast<d3d9sw::Device*>(device)->ScriptCondition(condition);
}

void D3D9ScriptResetFailures(IDirect3DDevice9* device, UINT count, HRESULT result)
{
    if (device)
        static_cast<d3d9sw::Device*>(device)->ScriptResetFailures(count, result);
}

// A null device counts as having presented nothing.
UINT D3D9PresentCount(IDirect3DDevice9* device)
{
    return device ? static_cast<d3d9sw::Device*>(device)->presentCount() : 0;
}

void D3D9CallLogStart(IDirect3DDevice9* device)
{
    if (device)
        static_cast<d3d9sw::Device*>(device)->CallLogStart();
}

void D3D9CallLogStop(IDirect3DDevice9* device)
{
    if (device)
        static_cast<d3d9sw::Device*>(device)->CallLogStop();
}

// Returns the log by value, so the caller can replay records on the device while walking through
// them.
std::vector<D3D9CallRecord> D3D9CallLog(IDirect3DDevice9* device)
{
    return device ? static_cast<d3d9sw::Device*>(device)->callLog() : std::vector<D3D9CallRecord>{};
}

UINT D3D9CallCount(IDirect3DDevice9* device, D3D9Call call)
{
    // Takes a copy of the whole log through D3D9CallLog, so the cost grows with its length. A null
    // device has an empty log and gives 0.
    UINT count = 0;
    for (const D3D9CallRecord& record : D3D9CallLog(device))
        count += record.call == call;
    return count;
}

// Turns the record's 64-bit fields back into typed arguments and calls the public method, so the
// replay takes the same path as the original call, and its result is that method's own.
HRESULT D3D9CallReplay(IDirect3DDevice9* device, const D3D9CallRecord& r)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    // The words are read back as the structure whose bytes were stored. The largest, D3DLIGHT9, is
    // 104 bytes, which exactly fills the 26 words; a matrix uses 16 and a material 17.
    const auto* data = r.data.data();
    // Narrows 32-bit arguments only. Interface addresses are cast from the full 64-bit field, as
    // cutting them would break them in a 64-bit process.
    const auto word = [](uint64_t value) { return DWORD(value); };
    switch (r.call) {
    case D3D9Call::SetRenderState:
        return device->SetRenderState(D3DRENDERSTATETYPE(r.a), word(r.b));
    case D3D9Call::SetTextureStageState:
        return device->SetTextureStageState(word(r.a), D3DTEXTURESTAGESTATETYPE(r.b), word(r.c));
    case D3D9Call::SetSamplerState:
        return device->SetSamplerState(word(r.a), D3DSAMPLERSTATETYPE(r.b), word(r.c));
    case D3D9Call::SetTexture:
        return device->SetTexture(word(r.a), reinterpret_cast<IDirect3DBaseTexture9*>(r.b));
    case D3D9Call::SetLight:
        return device->SetLight(word(r.a), reinterpret_cast<const D3DLIGHT9*>(data));
    case D3D9Call::LightEnable:
        return device->LightEnable(word(r.a), BOOL(r.b));
    case D3D9Call::SetMaterial:
        return device->SetMaterial(reinterpret_cast<const D3DMATERIAL9*>(data));
    case D3D9Call::SetTransform:
        return device->SetTransform(D3DTRANSFORMSTATETYPE(r.a), reinterpret_cast<const D3DMATRIX*>(data));
    case D3D9Call::SetIndices:
        return device->SetIndices(reinterpret_cast<IDirect3DIndexBuffer9*>(r.a));
    case D3D9Call::SetStreamSource:
        return device->SetStreamSource(word(r.a), reinterpret_cast<IDirect3DVertexBuffer9*>(r.b), word(r.c),
                                       data[0]);
    case D3D9Call::SetVertexDeclaration:
        return device->SetVertexDeclaration(reinterpret_cast<IDirect3DVertexDeclaration9*>(r.a));
    case D3D9Call::SetFVF:
        return device->SetFVF(word(r.a));
    case D3D9Call::SetVertexShader:
        return device->SetVertexShader(reinterpret_cast<IDirect3DVertexShader9*>(r.a));
    case D3D9Call::SetPixelShader:
        return device->SetPixelShader(reinterpret_cast<IDirect3DPixelShader9*>(r.a));
    case D3D9Call::DrawPrimitive:
        return device->DrawPrimitive(D3DPRIMITIVETYPE(r.a), word(r.b), word(r.c));
    // The base vertex is the signed argument here and may be negative: a stored 0xFFFFFFFFFFFFFFFC
    // comes back as -4. The minimum index, vertex count and start index come from data[0] to
    // data[2].
    case D3D9Call::DrawIndexedPrimitive:
        return device->DrawIndexedPrimitive(D3DPRIMITIVETYPE(r.a), INT(int64_t(r.b)), data[0], data[1],
                                            data[2], word(r.c));
    case D3D9Call::DrawPrimitiveUP:
    case D3D9Call::DrawIndexedPrimitiveUP:
        break;
    }
    return D3DERR_INVALIDCALL;
}
