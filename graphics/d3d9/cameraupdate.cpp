// The device entry points that frame a picture: camera begin update (view
// and projection, render targets, viewport, scene), end update, camera
// clear and show raster (present), and the attachment of a camera to a
// window of its own through an additional swap chain.

#include <cstring>

#include "graphics/core/camera.h"
#include "graphics/core/cpu.h"
#include "graphics/core/error.h"
#include "graphics/core/frame.h"
#include "graphics/core/matrix.h"
#include "graphics/core/raster.h"
#include "graphics/d3d9/d3d9buffers.h"
#include "graphics/d3d9/d3d9cache.h"
#include "graphics/d3d9/d3d9device.h"
#include "graphics/d3d9/d3d9transform.h"
#include "graphics/d3d9/devicereset.h"
#include "graphics/d3d9/driverstate.h"
#include "graphics/d3d9/nativedevice.h"
#include "graphics/d3d9/nativerasterlist.h"
#include "graphics/d3d9/pixelformat.h"
#include "graphics/d3d9/rasterext.h"

namespace {

// A null value means there is no cached entry. SetProjectionTransform clears it, and since camera
// begin update sets the view first and the projection second, both matrices are new by the time it
// is cleared.
void* gViewProjection;

// Render states travel as 32-bit integers, so a float value has to be passed as its bit pattern.
// Copying the bytes does this without a numeric conversion: 1.0f becomes 0x3F800000, not 1.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The view matrix is the inverse of the camera frame's world matrix, written as rows with 0, 0, 0,
// 1 in the last column. A camera without a frame gets the identity matrix, still mirrored in x.
void SetViewTransform(Camera* camera)
{
    D3DMATRIX view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    if (Frame* frame = CameraGetFrame(camera)) {
        Matrix inverse;
        MatrixInvert(&inverse, FrameGetLTM(frame));
        const V3d* rows[4] = {&inverse.right, &inverse.up, &inverse.at, &inverse.pos};
        for (int i = 0; i < 4; ++i) {
            view.m[i][0] = rows[i]->x;
            view.m[i][1] = rows[i]->y;
            view.m[i][2] = rows[i]->z;
            view.m[i][3] = i == 3 ? 1.0f : 0.0f;
        }
    }
    // The engine's frames are right-handed, the device's view space left-handed.
    for (auto& row : view.m) {
        row[0] = -row[0];
    }
    D3D9SetTransform(D3DTS_VIEW, &view);
}

// Builds the matrix in place in the driver state, so the stored copy and the one sent to the
// device agree. The matrix is zeroed first and only the non-zero cells are filled in.
void SetProjectionTransform(Camera* camera)
{
    D3DMATRIX& p = D3D9State().projection;
    std::memset(&p, 0, sizeof(p));
    p.m[0][0] = camera->recipViewWindow.x;
    p.m[1][1] = camera->recipViewWindow.y;
    // The view offset shears x and y in proportion to depth, and row 3 takes the same amount away
    // again. At view depth 1 the two cancel, so the offset moves points nearer or farther than
    // that but leaves the plane at depth 1 in place.
    p.m[2][0] = camera->viewOffset.x * p.m[0][0];
    p.m[2][1] = camera->viewOffset.y * p.m[1][1];
    p.m[3][0] = -p.m[2][0];
    p.m[3][1] = -p.m[2][1];
    const float depth = camera->farPlane - camera->nearPlane;
    // Both forms map the near plane to 0 and the far plane to 1. With near 1 and far 101, parallel
    // gives a scale of 0.01 and a bias of -0.01, with w fixed at 1. Perspective gives 1.01 and
    // -1.01 with w equal to the depth, so depth 101 yields (102.01 - 1.01) / 101 = 1. The two
    // planes must differ, because their distance is the divisor.
    if (camera->projection == kCameraParallel) {
        p.m[2][2] = 1.0f / depth;
        p.m[2][3] = 0.0f;
        p.m[3][3] = 1.0f;
    } else {
        p.m[2][2] = camera->farPlane / depth;
        p.m[2][3] = 1.0f;
        p.m[3][3] = 0.0f;
    }
    p.m[3][2] = -(p.m[2][2] * camera->nearPlane);
    D3D9SetTransform(D3DTS_PROJECTION, &p);
    gViewProjection = nullptr;
}

// A window whose client rectangle cannot be read counts as empty, so the caller may use the
// rectangle only when this returns false.
bool EmptyClient(HWND window, RECT* client)
{
    return !GetClientRect(window, client) || client->right <= client->left || client->bottom <= client->top;
}

/// The output window's client size differs from the mode: reset the device
/// to it, or back to the old size (shrinking the window again) when that fails.
bool ResizeDevice(uint32_t width, uint32_t height)
{
    D3D9DriverState& s = D3D9State();
    const UINT oldWidth = s.present.BackBufferWidth;
    const UINT oldHeight = s.present.BackBufferHeight;
    // Direct3D refuses a reset while resources in the default pool are still alive, so they are
    // released before each of the two attempts.
    D3D9ReleaseForReset();
    // The new size is entered only while the device is operational and windowed. Otherwise the
    // reset runs with the parameters as they were.
    if (SUCCEEDED(s.device->TestCooperativeLevel()) && s.present.Windowed) {
        s.present.BackBufferWidth = width;
        s.present.BackBufferHeight = height;
    }
    if (SUCCEEDED(s.device->Reset(&s.present)) && D3D9RecreateAfterReset()) {
        s.mode.width = width;
        s.mode.height = height;
        return true;
    }
    // The recreation may have stopped halfway after a successful reset, so everything is released
    // again before the old size is tried.
    D3D9ReleaseForReset();
    if (s.present.Windowed) {
        s.present.BackBufferWidth = oldWidth;
        s.present.BackBufferHeight = oldHeight;
    }
    if (FAILED(s.device->Reset(&s.present))) {
        return false;
    }
    // The mode still holds the old size. Bringing the window back to it keeps SetupTargets from
    // finding a mismatch, and resetting the device again, at the next begin or clear.
    D3D9ResizeWindowClient(oldWidth, oldHeight, false);
    D3D9RecreateAfterReset();
    return true;
}

/// A window's camera whose size is unchanged gets a z-buffer of the window's
/// client size in place of a top-level one of another size (one set by the
/// caller), which could not be used with the swap chain's back buffer.
void FitZBufferToClient(Camera* camera, const RECT& client)
{
    Raster* zBuffer = camera->zBuffer;
    // A z-buffer that is part of another raster is left alone, as is one that already fits. Only a
    // top-level raster is its own parent.
    if (!zBuffer || zBuffer->parent != zBuffer ||
        (zBuffer->width == client.right && zBuffer->height == client.bottom)) {
        return;
    }
    // The old raster is destroyed first. If the new one cannot be created the camera has no
    // z-buffer, and SetupTargets then binds no depth surface.
    RasterDestroy(zBuffer);
    camera->zBuffer = RasterCreate(client.right, client.bottom, 0, kRasterTypeZBuffer);
}

/// The depth surface of a camera texture's z-buffer raster, with a reference:
/// a z-buffer's own surface, else level 0 of its (depth) texture; null without.
IDirect3DSurface9* DepthSurfaceOf(Camera* camera)
{
    if (!camera->zBuffer) {
        return nullptr;
    }
    Raster* zTop = D3D9RasterGetTop(camera->zBuffer);
    // Both branches hand over one reference: D3D9RasterGetSurface returns its surface with one,
    // and the z-buffer's own surface gets one through AddRef. The caller can therefore release the
    // result without knowing which kind it was.
    if (zTop->type != kRasterTypeZBuffer) {
        return D3D9RasterGetSurface(zTop);
    }
    auto* surface = static_cast<IDirect3DSurface9*>(D3D9RasterGetExtension(zTop)->object);
    if (surface) {
        surface->AddRef();
    }
    return surface;
}

/// Binds the targets of the camera's frame buffer; false when nothing can be
/// drawn (empty or minimised window, device not restorable).
bool SetupTargets(Camera* camera, bool* swapChainCamera)
{
    D3D9DriverState& s = D3D9State();
    *swapChainCamera = false;
    Raster* frameBuffer = camera->frameBuffer;
    Raster* top = frameBuffer ? D3D9RasterGetTop(frameBuffer) : nullptr;
    D3D9RasterExtension* body = top ? D3D9RasterGetExtension(top) : nullptr;
    RECT client{};
    if (body && body->swapChain) {
        *swapChainCamera = true;
        // A minimised window has nothing to draw into, like the output window.
        if (EmptyClient(body->window, &client) || IsIconic(body->window)) {
            return false;
        }
        // The window was resized since its swap chain was made, so the chain is rebuilt at the new
        // size. Only a camera that draws to the top-level raster rebuilds it; one that draws to a
        // sub-raster goes on with the present chain.
        if (uint32_t(client.right) != uint32_t(top->originalWidth) ||
            uint32_t(client.bottom) != uint32_t(top->originalHeight)) {
            if (frameBuffer == top && !D3D9CameraAttachWindow(camera, body->window)) {
                return false;
            }
            // Attaching destroyed the old rasters and gave the camera new ones, so all three
            // pointers must be read again before use.
            frameBuffer = camera->frameBuffer;
            top = D3D9RasterGetTop(frameBuffer);
            body = D3D9RasterGetExtension(top);
        } else {
            FitZBufferToClient(camera, client);
        }
        D3D9SetRenderTarget(0, static_cast<IDirect3DSurface9*>(body->object));
        IUnknown* depth =
            camera->zBuffer ? D3D9RasterGetExtension(D3D9RasterGetTop(camera->zBuffer))->object : nullptr;
        D3D9SetDepthStencilSurface(static_cast<IDirect3DSurface9*>(depth));
        return true;
    }
    // Without an output window there is no client size to follow, and the device keeps its present
    // size.
    if (s.window) {
        if (!D3D9OutputClient(&client) || client.right <= 0 || client.bottom <= 0 || IsIconic(s.window)) {
            return false;
        }
        if (uint32_t(client.right) != s.mode.width || uint32_t(client.bottom) != s.mode.height) {
            if (!ResizeDevice(uint32_t(client.right), uint32_t(client.bottom))) {
                return false;
            }
        }
    }
    // Every camera texture is made a render target (nativeraster.cpp), so it
    // is drawn into directly: no copy through the back buffer is ever needed.
    IDirect3DSurface9* surface =
        top && top->type == kRasterTypeCameraTexture ? D3D9RasterGetSurface(top) : nullptr;
    if (surface) {
        D3D9SetRenderTarget(0, surface);
        // The raster hands its surface out with a reference, which is dropped once the surface is
        // bound. The depth surface below is treated the same way.
        surface->Release();
        IDirect3DSurface9* depth = DepthSurfaceOf(camera);
        D3D9SetDepthStencilSurface(depth);
        if (depth) {
            depth->Release();
        }
        return true;
    }
    // Reached for a camera without a frame buffer, for an ordinary camera raster, and for a camera
    // texture that yields no surface. They all draw to the device's own back buffer.
    D3D9SetRenderTarget(0, s.defaultRenderTarget);
    D3D9SetDepthStencilSurface(s.defaultDepthStencil);
    return true;
}

// Without a frame buffer the viewport covers the whole back buffer. With one it takes the raster's
// size and its offsets within the parent, unless origin asks for 0, 0. Call it after the targets
// are bound, because Direct3D resets the viewport to the full surface when render target 0 is set.
void SetViewport(const Raster* frameBuffer, bool origin)
{
    D3DVIEWPORT9 viewport = {
        0, 0, D3D9State().present.BackBufferWidth, D3D9State().present.BackBufferHeight, 0.0f, 1.0f};
    if (frameBuffer) {
        viewport.X = origin ? 0 : DWORD(frameBuffer->xOffset);
        viewport.Y = origin ? 0 : DWORD(frameBuffer->yOffset);
        viewport.Width = DWORD(frameBuffer->width);
        viewport.Height = DWORD(frameBuffer->height);
    }
    D3D9State().device->SetViewport(&viewport);
}

} // namespace

// Hands out the address of the cache slot rather than its content, so a caller can fill the slot
// as well as read it.
void** D3D9ViewProjectionCache()
{
    return &gViewProjection;
}

// Null outside a begin and end pair, and also after a begin that was refused.
Camera* D3D9GetCurrentCamera()
{
    return D3D9State().currentCamera;
}

// Returns 1 only when the targets are bound, the device test passes and a scene is open. The
// caller may draw, and owes an end update, only in that case.
int32_t D3D9CameraBeginUpdate(void*, void* object, int32_t)
{
    D3D9DriverState& s = D3D9State();
    auto* camera = static_cast<Camera*>(object);
    if (!s.device || !camera) {
        return 0;
    }
    FpuForceSinglePrecision();
    s.currentCamera = camera;
    SetViewTransform(camera);
    SetProjectionTransform(camera);
    bool swapChain = false;
    if (SetupTargets(camera, &swapChain)) {
        SetViewport(camera->frameBuffer, false);
        // Fog runs from the camera's fog plane to its far plane, both passed as float bits.
        D3D9SetRenderState(D3DRS_FOGSTART, FloatBits(camera->fogPlane));
        D3D9SetRenderState(D3DRS_FOGEND, FloatBits(camera->farPlane));
        if (D3D9TestDevice() && D3D9OpenScene()) {
            return 1;
        }
    }
    // No end update follows a refused begin: the camera must not stay current.
    s.currentCamera = nullptr;
    return 0;
}

// The scene stays open here, so further cameras can draw into the same one. D3D9RasterShowRaster
// closes it before presenting.
int32_t D3D9CameraEndUpdate(void*, void*, int32_t)
{
    D3D9State().currentCamera = nullptr;
    return 1;
}

// Binds the targets and the viewport itself, so it works without a begin update. Flag 1 clears
// colour, 2 depth and 4 stencil, the same bits as Direct3D's own clear flags.
int32_t D3D9CameraClear(void* object, void* colourBytes, int32_t flags)
{
    D3D9DriverState& s = D3D9State();
    auto* camera = static_cast<Camera*>(object);
    if (!s.device || !camera) {
        return 0;
    }
    const auto* rgba = static_cast<const uint8_t*>(colourBytes);
    // The bytes arrive as red, green, blue, alpha and are packed as 0xAARRGGBB: 255, 128, 0, 255
    // becomes 0xFFFF8000. They are read only when colour is to be cleared, so the pointer may be
    // null otherwise.
    const D3DCOLOR colour = (flags & 1) ? D3DCOLOR(rgba[3]) << 24 | D3DCOLOR(rgba[0]) << 16 |
                                              D3DCOLOR(rgba[1]) << 8 | D3DCOLOR(rgba[2])
                                        : 0;
    bool swapChain = false;
    if (!SetupTargets(camera, &swapChain)) {
        return 0;
    }
    SetViewport(camera->frameBuffer, swapChain);
    Raster* top = camera->frameBuffer ? D3D9RasterGetTop(camera->frameBuffer) : nullptr;
    DWORD clearFlags = 0;
    if (swapChain) {
        clearFlags = DWORD(flags) & 7;
    } else if (top && top->type == kRasterTypeCameraTexture) {
        clearFlags = DWORD(flags) & 7;
        if (!camera->zBuffer) {
            // Direct3D fails the whole clear when depth or stencil is asked for with no depth
            // surface bound, so these bits are dropped and the colour is still cleared.
            clearFlags &= ~(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
        }
    } else {
        if (flags & 1) {
            clearFlags |= D3DCLEAR_TARGET;
        }
        if (flags & 2) {
            // On the device's own targets a depth clear takes the stencil along when there is one.
            // Stencil bits are left out when the format has none, since they would make the clear
            // fail.
            clearFlags |= D3DCLEAR_ZBUFFER | (s.hasStencil ? D3DCLEAR_STENCIL : 0);
        }
        if ((flags & 4) && s.hasStencil) {
            clearFlags |= D3DCLEAR_STENCIL;
        }
    }
    return SUCCEEDED(s.device->Clear(0, nullptr, clearFlags, colour, 1.0f, s.stencilClear)) ? 1 : 0;
}

int32_t D3D9RasterShowRaster(void* object, void*, int32_t flags)
{
    D3D9DriverState& s = D3D9State();
    if (!s.device) {
        return 0;
    }
    // Presenting is not allowed between BeginScene and EndScene.
    if (s.inScene) {
        s.device->EndScene();
        s.inScene = 0;
    }
    const bool vsync = (flags & 1) != 0;
    // The presentation interval is fixed when the device is reset, so a change of vsync costs a
    // reset. While the flag stays the same from frame to frame, none happens.
    if (vsync != (s.present.PresentationInterval == D3DPRESENT_INTERVAL_ONE)) {
        s.present.PresentationInterval = vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
        D3D9ResetWithParameters(false);
    }
    auto* raster = static_cast<Raster*>(object);
    IDirect3DSwapChain9* chain =
        raster ? D3D9RasterGetExtension(D3D9RasterGetTop(raster))->swapChain : nullptr;
    HRESULT result = chain ? chain->Present(nullptr, nullptr, nullptr, nullptr, 0)
                           : s.device->Present(nullptr, nullptr, nullptr, nullptr);
    // A lost device can be reset only once it reports that it is ready. Until then the present
    // fails, and a later call tries again. After a reset the return value tells how the reset
    // went, not the present.
    if (result == D3DERR_DEVICELOST && s.device->TestCooperativeLevel() == D3DERR_DEVICENOTRESET) {
        result = D3D9ResetWithParameters(false);
    }
    if (D3D9RanOutOfMemory(result)) {
        ErrorRaise(0, kErrorOutOfMemory); // the frame was not presented (nor kept for a screenshot)
    }
    // Runs whether or not the present succeeded, so the dynamic slots move on with each call that
    // gets this far.
    D3D9DynamicBuffersNewFrame();
    return SUCCEEDED(result) ? 1 : 0;
}

// Gives the camera a frame buffer and z-buffer that belong to a swap chain on the window. The
// device must be windowed, and the output window is refused because the device's own back buffer
// serves it. The camera's old rasters are destroyed before anything new is made, so a failure
// after that point leaves it with neither.
int32_t D3D9CameraAttachWindow(Camera* camera, HWND window)
{
    D3D9DriverState& s = D3D9State();
    if (!s.device || !s.present.Windowed || !window || window == s.window) {
        return 0;
    }
    if (camera->frameBuffer) {
        RasterDestroy(camera->frameBuffer);
        camera->frameBuffer = nullptr;
    }
    if (camera->zBuffer) {
        RasterDestroy(camera->zBuffer);
        camera->zBuffer = nullptr;
    }
    D3DPRESENT_PARAMETERS params = s.present;
    RECT rect{};
    GetWindowRect(window, &rect);
    const bool empty = rect.right == rect.left || rect.bottom == rect.top;
    // A back buffer size of 0 tells Direct3D to use the window's client size. A window with no
    // area gets an explicit 1 by 1 buffer instead. The real size is read back from the back buffer
    // below.
    params.BackBufferWidth = params.BackBufferHeight = empty ? 1 : 0;
    params.hDeviceWindow = window;
    params.EnableAutoDepthStencil = 0;
    IDirect3DSwapChain9* chain = nullptr;
    if (FAILED(s.device->CreateAdditionalSwapChain(&params, &chain))) {
        return 0;
    }
    IDirect3DSurface9* backBuffer = nullptr;
    D3DSURFACE_DESC desc{};
    if (FAILED(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) ||
        FAILED(backBuffer->GetDesc(&desc))) {
        if (backBuffer) {
            backBuffer->Release();
        }
        chain->Release();
        return 0;
    }
    // The raster gets no pixels of its own, because the swap chain's back buffer becomes its
    // surface.
    Raster* frameBuffer =
        RasterCreate(int32_t(desc.Width), int32_t(desc.Height), 0, kRasterTypeCamera | kRasterFlagNoPixels);
    Raster* zBuffer = frameBuffer
                          ? RasterCreate(int32_t(desc.Width), int32_t(desc.Height), 0, kRasterTypeZBuffer)
                          : nullptr;
    IDirect3DSurface9* depth = nullptr;
    if (!zBuffer ||
        FAILED(s.device->CreateDepthStencilSurface(desc.Width, desc.Height, s.present.AutoDepthStencilFormat,
                                                   D3DMULTISAMPLE_NONE, 0, 0, &depth, nullptr))) {
        if (zBuffer) {
            RasterDestroy(zBuffer);
        }
        if (frameBuffer) {
            RasterDestroy(frameBuffer);
        }
        backBuffer->Release();
        chain->Release();
        return 0;
    }
    D3D9RasterExtension* body = D3D9RasterGetExtension(frameBuffer);
    body->object = backBuffer; // held without a reference: the swap chain owns it
    body->format = desc.Format;
    body->hasAlpha = D3D9FormatDescribe(desc.Format).hasAlpha;
    body->swapChain = chain;
    body->window = window;
    frameBuffer->depth = int32_t(D3D9FormatColourDepth(desc.Format));
    // The z-buffer raster made its own surface (or took the device's): the
    // swap chain's depth surface replaces it.
    D3D9RasterExtension* zBody = D3D9RasterGetExtension(zBuffer);
    // The device's automatic depth surface is only borrowed by the raster, so it must not be
    // released here.
    if (zBody->object && !(zBody->mipFlags & kZBufferUsesAutoSurface)) {
        zBody->object->Release();
    }
    // The reference from CreateDepthStencilSurface passes to the raster. Clearing the flags marks
    // the surface as the raster's own.
    zBody->object = depth;
    zBody->mipFlags = 0;
    camera->frameBuffer = frameBuffer;
    camera->zBuffer = zBuffer;
    backBuffer->Release();
    return 1;
}
