// The device values of native rasters and the adapter's format checks.

#include "graphics/d3d9/nativedevice.h"

#include "graphics/d3d9/driverstate.h"
#include "platform/win32/win32.h"

namespace {

// Answers which formats the current adapter accepts and copies the driver's state into a snapshot
// for raster code. The format questions end in Check, which passes the mode's format as the
// adapter format and answers failure while no Direct3D object exists. RenderTarget and Depth then
// ask whether colour and depth formats work together, and AutoMipmap also consults the caps. The
// snapshot takes its client size from D3D9OutputClient and falls back to the back-buffer size.
// Nothing here writes to the driver's state.
HRESULT Check(const D3D9DriverState& s, DWORD usage, D3DRESOURCETYPE type, uint32_t format)
{
    if (!s.d3d) {
        return D3DERR_NOTAVAILABLE;
    }
    return s.d3d->CheckDeviceFormat(s.adapter, s.deviceType, s.mode.format, usage, type, D3DFORMAT(format));
}

// Dereferences s.d3d without a test, so it must run after a Check that succeeded; RenderTarget and
// Depth get that order from the short-circuit of &&.
bool Matches(const D3D9DriverState& s, D3DFORMAT renderTarget, uint32_t depthStencil)
{
    return SUCCEEDED(s.d3d->CheckDepthStencilMatch(s.adapter, s.deviceType, s.mode.format, renderTarget,
                                                   D3DFORMAT(depthStencil)));
}

bool RenderTarget(D3DRESOURCETYPE type, uint32_t format)
{
    const D3D9DriverState& s = D3D9State();
    // The format under test is the colour side of the match; the depth side is the device's
    // automatic depth-stencil format.
    return SUCCEEDED(Check(s, D3DUSAGE_RENDERTARGET, type, format)) &&
           Matches(s, D3DFORMAT(format), s.present.AutoDepthStencilFormat);
}

bool Depth(D3DRESOURCETYPE type, uint32_t format)
{
    const D3D9DriverState& s = D3D9State();
    // Here the roles are reversed: the format under test is the depth side, matched against the
    // current mode's format as render target.
    return SUCCEEDED(Check(s, D3DUSAGE_DEPTHSTENCIL, type, format)) && Matches(s, s.mode.format, format);
}

bool AutoMipmap(DWORD usage, D3DRESOURCETYPE type, uint32_t format)
{
    const D3D9DriverState& s = D3D9State();
    // SUCCEEDED would be too weak, because CheckDeviceFormat can answer D3DOK_NOAUTOGEN, a success
    // code meaning that no levels will be generated.
    return (s.caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP) && Check(s, usage, type, format) == D3D_OK;
}

} // namespace

D3D9NativeDevice D3D9NativeDeviceGet()
{
    const D3D9DriverState& s = D3D9State();
    D3D9NativeDevice d{};
    d.d3d = s.d3d;
    d.adapter = s.adapter;
    d.deviceType = s.deviceType;
    d.device = s.device;
    d.caps = s.caps;
    d.modeFormat = s.mode.format;
    d.modeDepth = s.mode.depth;
    d.modeWidth = s.mode.width;
    d.modeHeight = s.mode.height;
    d.backBufferFormat = s.present.BackBufferFormat;
    d.zBufferDepth = s.backBufferDepth;
    d.depthStencilFormat = s.present.AutoDepthStencilFormat;
    d.autoDepthStencil = s.defaultDepthStencil;
    RECT client{};
    if (D3D9OutputClient(&client)) {
        d.clientWidth = uint32_t(client.right - client.left);
        d.clientHeight = uint32_t(client.bottom - client.top);
    } else {
        d.clientWidth = s.present.BackBufferWidth;
        d.clientHeight = s.present.BackBufferHeight;
    }
    d.multiSampleType = s.present.MultiSampleType;
    d.multiSampleQuality = s.present.MultiSampleQuality;
    return d;
}

bool D3D9OutputClient(RECT* client)
{
    const D3D9DriverState& s = D3D9State();
    if (!s.window) {
        return false;
    }
    // Both conditions matter: until a device exists, the window is measured even if the parameters
    // ask for full screen.
    if (s.device && !s.present.Windowed) {
        *client = {0, 0, LONG(s.present.BackBufferWidth), LONG(s.present.BackBufferHeight)};
        return true;
    }
    return GetClientRect(s.window, client) != 0;
}

bool D3D9CheckTextureFormat(uint32_t format)
{
    return SUCCEEDED(Check(D3D9State(), 0, D3DRTYPE_TEXTURE, format));
}

bool D3D9CheckCubeTextureFormat(uint32_t format)
{
    return SUCCEEDED(Check(D3D9State(), 0, D3DRTYPE_CUBETEXTURE, format));
}

bool D3D9CheckRenderTargetFormat(uint32_t format)
{
    return RenderTarget(D3DRTYPE_TEXTURE, format);
}

bool D3D9CheckCubeRenderTargetFormat(uint32_t format)
{
    return RenderTarget(D3DRTYPE_CUBETEXTURE, format);
}

bool D3D9CheckDepthTextureFormat(uint32_t format)
{
    return Depth(D3DRTYPE_TEXTURE, format);
}

bool D3D9CheckDepthSurfaceFormat(uint32_t format)
{
    return Depth(D3DRTYPE_SURFACE, format);
}

bool D3D9CheckAutoMipmapTexture(uint32_t format)
{
    return AutoMipmap(D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, format);
}

bool D3D9CheckAutoMipmapRenderTarget(uint32_t format)
{
    return AutoMipmap(D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format);
}

bool D3D9CheckAutoMipmapCubeTexture(uint32_t format)
{
    return AutoMipmap(D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_CUBETEXTURE, format);
}

bool D3D9CheckAutoMipmapCubeRenderTarget(uint32_t format)
{
    return AutoMipmap(D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_RENDERTARGET, D3DRTYPE_CUBETEXTURE, format);
}
