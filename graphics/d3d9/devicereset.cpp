// Device loss and reset: everything in the default pool is released before
// the device is reset and re-created after it, the caches are forgotten and
// the engine's states sent again. The same sequence serves a lost device,
// window size changes and run-time mode or multisampling changes.

#include <cstdio>
#include <cstring>

#include "graphics/core/freelist.h"
#include "graphics/d3d9/d3d9buffers.h"
#include "graphics/d3d9/d3d9cache.h"
#include "graphics/d3d9/d3d9device.h"
#include "graphics/d3d9/d3d9im2d.h"
#include "graphics/d3d9/devicereset.h"
#include "graphics/d3d9/driverstate.h"
#include "graphics/d3d9/im3d.h"
#include "graphics/d3d9/presentparams.h"
#include "graphics/d3d9/rasterext.h"

namespace {

// Reads the surfaces that a fresh Reset has made current and keeps them as the defaults that
// D3D9ReleaseForReset binds again. A failed query, such as on a device without a depth buffer,
// leaves null.
void FetchDefaultSurfaces()
{
    D3D9DriverState& s = D3D9State();
    IDirect3DSurface9* surface = nullptr;
    s.defaultRenderTarget = SUCCEEDED(s.device->GetRenderTarget(0, &surface)) ? surface : nullptr;
    if (surface) {
        // The Get call added a reference. It is dropped at once because a surface still referenced
        // here would make the next Reset fail; the device's own reference keeps the pointer usable
        // until then.
        surface->Release();
    }
    surface = nullptr;
    s.defaultDepthStencil = SUCCEEDED(s.device->GetDepthStencilSurface(&surface)) ? surface : nullptr;
    if (surface) {
        surface->Release();
    }
}

} // namespace

// Talks to the device directly and leaves the binding cache as it was, so a caller that goes on
// drawing must also forget the cache, as D3D9ReleaseForReset does.
void D3D9DeviceUnbindAll()
{
    IDirect3DDevice9* device = D3D9State().device;
    for (DWORD stage = 0; stage < kD3D9Stages; ++stage) {
        device->SetTexture(stage, nullptr);
    }
    device->SetIndices(nullptr);
    for (UINT stream = 0; stream < 4; ++stream) {
        device->SetStreamSource(stream, nullptr, 0, 0);
    }
    device->SetPixelShader(nullptr);
    device->SetVertexDeclaration(nullptr);
    device->SetVertexShader(nullptr);
}

// Reset fails while a default-pool resource is alive, and a bound resource stays alive after its
// owner releases it. Hence the order: unbind first, then put the default targets back, then
// release the buffers and rasters.
void D3D9ReleaseForReset()
{
    D3D9DriverState& s = D3D9State();
    D3D9BindingsForget();
    D3D9TransformCacheReset();
    D3D9DeviceUnbindAll();
    // Target 0 cannot be null in Direct3D 9, so the default surface takes the place of a raster's
    // surface there, while targets 1 to 3 are simply emptied.
    D3D9SetRenderTarget(0, s.defaultRenderTarget);
    for (uint32_t target = 1; target < 4; ++target) {
        D3D9SetRenderTarget(target, nullptr);
    }
    D3D9SetDepthStencilSurface(s.defaultDepthStencil);
    D3D9Im2DReleaseBuffers();
    Im3DD3D9ReleaseBuffers();
    D3D9DynamicBuffersRelease();
    D3D9RasterReleaseDefaultPool();
    FreeListPurgeAll();
    // The callback's owner must release its own default-pool resources here, the last step before
    // Reset.
    if (s.releaseCallback) {
        s.releaseCallback();
    }
}

bool D3D9RecreateAfterReset()
{
    D3D9DriverState& s = D3D9State();
    FetchDefaultSurfaces();
    // The device's targets are its new defaults: nothing cached about them holds.
    D3D9TargetsForget();
    // A Reset ends any open scene, so the flag must drop or D3D9OpenScene would skip the next
    // BeginScene.
    s.inScene = 0;
    // Each later step runs only if the earlier ones succeeded: after a failed raster or buffer
    // restore, neither the states nor the lights are sent and the immediate-mode buffers are not
    // created.
    bool ok = D3D9RasterRestoreDefaultPool() && D3D9DynamicBuffersRestore();
    if (ok) {
        D3D9RenderStateRestore();
        ok = D3D9LightCacheResend();
    }
    ok = ok && D3D9Im2DCreateBuffers() && Im3DD3D9CreateBuffers();
    if (!ok) {
        // The device is usable with what could be re-created; the restore
        // callback still runs so that its owner rebuilds its own resources.
        std::fprintf(stderr, "d3d9: re-creating the device resources after a reset failed\n");
    }
    if (s.restoreCallback) {
        s.restoreCallback();
    }
    return ok;
}

HRESULT D3D9ResetWithParameters(bool windowedRetry)
{
    D3D9DriverState& s = D3D9State();
    D3D9ReleaseForReset();
    HRESULT result = s.device->Reset(&s.present);
    // A windowed back buffer was described with the desktop's format, which the user may have
    // changed meanwhile. The retry reads the present format and updates both the mode and the
    // presentation parameters, so that they keep agreeing.
    if (result == D3DERR_INVALIDCALL && windowedRetry && s.present.Windowed) {
        D3DDISPLAYMODE mode{};
        s.d3d->GetAdapterDisplayMode(s.adapter, &mode);
        s.mode.format = mode.Format;
        s.present.BackBufferFormat = mode.Format;
        s.mode.depth = D3D9FormatColourDepth(mode.Format);
        result = s.device->Reset(&s.present);
    }
    if (SUCCEEDED(result)) {
        // The result is not passed on: the caller learns only whether Reset succeeded, and a
        // failed re-creation shows on stderr alone.
        D3D9RecreateAfterReset();
    }
    return result;
}

int32_t D3D9TestDevice()
{
    D3D9DriverState& s = D3D9State();
    const HRESULT level = s.device->TestCooperativeLevel();
    if (SUCCEEDED(level)) {
        return 1;
    }
    // Only DEVICENOTRESET can be answered with a Reset. A device that is still lost falls through
    // to 0, and the caller tries again in a later frame.
    if (level == D3DERR_DEVICENOTRESET && SUCCEEDED(D3D9ResetWithParameters(true))) {
        return 1;
    }
    s.inScene = 0;
    return 0;
}

int32_t D3D9OpenScene()
{
    D3D9DriverState& s = D3D9State();
    // Makes repeated calls harmless: BeginScene fails when a scene is already open.
    if (s.inScene) {
        return 1;
    }
    if (FAILED(s.device->BeginScene())) {
        return 0;
    }
    s.inScene = 1;
    return 1;
}

int32_t D3D9TestDeviceAndBeginScene()
{
    if (!D3D9State().device || !D3D9TestDevice()) {
        return 0;
    }
    return D3D9OpenScene();
}

// Unlike D3D9TestDevice, this tolerates a missing device and does not touch the scene flag unless
// a Reset goes through.
bool D3D9RestoreLostDevice()
{
    D3D9DriverState& s = D3D9State();
    if (!s.device) {
        return false;
    }
    HRESULT result = s.device->TestCooperativeLevel();
    if (result == D3DERR_DEVICENOTRESET) {
        result = D3D9ResetWithParameters(true);
    }
    return SUCCEEDED(result);
}

bool D3D9ResizeWindowClient(uint32_t width, uint32_t height, bool frameChanged)
{
    D3D9DriverState& s = D3D9State();
    const LONG style = GetWindowLongA(s.window, GWL_STYLE) & LONG(~WS_MAXIMIZE);
    SetWindowLongA(s.window, GWL_STYLE, style);
    RECT rect = {0, 0, LONG(width), LONG(height)};
    // Grows the client rectangle by the frame, so left and top become negative and the outer size
    // is a difference. With 8-pixel side borders, a client width of 800 gives left -8 and right
    // 808, hence 816.
    AdjustWindowRectEx(&rect, DWORD(style), GetMenu(s.window) != nullptr,
                       DWORD(GetWindowLongA(s.window, GWL_EXSTYLE)));
    return SetWindowPos(s.window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                        SWP_NOMOVE | SWP_NOZORDER | (frameChanged ? SWP_FRAMECHANGED : 0)) != 0;
}

namespace {

/// Resets the device with `params`; on failure the saved parameters come back.
int32_t ResetForChange(const D3DPRESENT_PARAMETERS& params)
{
    D3D9DriverState& s = D3D9State();
    // A copy, not a reference, because s.present is overwritten below and Reset itself writes into
    // the structure it is given.
    const D3DPRESENT_PARAMETERS saved = s.present;
    D3D9ReleaseForReset();
    s.device->TestCooperativeLevel();
    s.present = params;
    if (SUCCEEDED(s.device->Reset(&s.present)) && D3D9RecreateAfterReset()) {
        return 1;
    }
    // Also reached when Reset worked but re-creation stopped half way, so whatever was created
    // must be released again before the old parameters are tried.
    D3D9ReleaseForReset();
    s.present = saved;
    if (FAILED(s.device->Reset(&s.present))) {
        return 0;
    }
    D3D9RecreateAfterReset();
    // Three results: 1 for the new parameters in force, -1 for the old ones back, 0 when neither
    // Reset worked.
    return -1;
}

} // namespace

int32_t D3D9ChangeVideoMode(int32_t index)
{
    D3D9DriverState& s = D3D9State();
    if (!s.started || !D3D9EnsureModeTable() || index < 0 || index >= s.modeCount ||
        index == s.currentModeIndex) {
        return 1;
    }
    const D3D9VideoModeEntry& entry = s.modes[index];
    const D3D9CurrentMode mode = {entry.width,
                                  entry.height,
                                  entry.refreshRate,
                                  D3DFORMAT(entry.format),
                                  D3D9FormatColourDepth(D3DFORMAT(entry.format)),
                                  entry.flags};
    // Built in a local copy so that s.present still holds the working parameters for
    // ResetForChange to save.
    D3DPRESENT_PARAMETERS params = s.present;
    D3D9BuildPresentParameters(&params, mode, s.desktop.Format);
    const int32_t result = ResetForChange(params);
    if (result <= 0) {
        // A return to the old mode (-1) also answers 1; only currentModeIndex tells whether the
        // change took place.
        return result == 0 ? 0 : 1;
    }
    s.currentModeIndex = index;
    s.mode = mode;
    if (mode.flags & 1) {
        D3D9ResizeWindowClient(mode.width, mode.height, false);
    } else if (s.window) {
        SetWindowLongA(s.window, GWL_STYLE, LONG(WS_OVERLAPPEDWINDOW | WS_VISIBLE));
        // The new style takes effect only with the frame-changed flag.
        D3D9ResizeWindowClient(s.present.BackBufferWidth, s.present.BackBufferHeight, true);
        RECT client{};
        // Windows may grant less than was asked, for instance on a small desktop, so the mode
        // records the real client size. A client rectangle starts at 0,0, which makes right and
        // bottom its size.
        GetClientRect(s.window, &client);
        s.mode.width = uint32_t(client.right);
        s.mode.height = uint32_t(client.bottom);
    }
    return 1;
}

int32_t D3D9ChangeMultiSamplingLevels(uint32_t levels)
{
    D3D9DriverState& s = D3D9State();
    if (!s.started || levels == s.requestedMultiSamples) {
        return 1;
    }
    // Saved before the next call, which overwrites requestedMultiSamples through its pointer. Both
    // values go back unless the new parameters took effect.
    const uint32_t oldRequested = s.requestedMultiSamples;
    const uint32_t oldQuality = s.nonMaskableQuality;
    s.nonMaskableQuality = D3D9ComputeMultiSampling(levels, &s.requestedMultiSamples);
    D3DPRESENT_PARAMETERS params = s.present;
    D3D9BuildPresentParameters(&params, s.mode, s.desktop.Format);
    const int32_t result = ResetForChange(params);
    if (result <= 0) {
        s.requestedMultiSamples = oldRequested;
        s.nonMaskableQuality = oldQuality;
    }
    return result == 0 ? 0 : 1;
}
