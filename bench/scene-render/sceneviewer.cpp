/*
 * Runs the sample scene in an offscreen window and lets a caller render it, record one frame's
 * device calls, send those calls again without the engine's scene traversal, and read the picture
 * back. The constructor starts the engine and builds the view, and every later method works on
 * that view and the one global device, so none may be used unless ok is set. Recording pairs a
 * snapshot of the device state with the call log that follows it, because the log alone holds only
 * changes.
 */
#include "bench/scene-render/sceneviewer.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/core/camera.h"
#include "graphics/core/frame.h"
#include "graphics/core/raster.h"
#include "graphics/d3d9/d3d9cache.h"
#include "graphics/d3d9/d3d9device.h"
#include "graphics/scene/light.h"
#include "graphics/scene/world.h"
#include "graphics/scene/worldmembers.h"

namespace scenebench {

// Reads the state back through the device's getters. Buffers, textures and declarations are kept
// as bare addresses that serve as identities: the state owns no reference, so they mean something
// only while the scene's resources live.
DeviceDrawState DeviceDrawStateCapture(IDirect3DDevice9* device)
{
    DeviceDrawState state;
    device->GetTransform(D3DTS_WORLD, &state.world);
    device->GetTransform(D3DTS_VIEW, &state.view);
    device->GetTransform(D3DTS_PROJECTION, &state.projection);
    device->GetMaterial(&state.material);
    for (DWORD i = 0; i < 256; ++i)
        device->GetRenderState(D3DRENDERSTATETYPE(i), &state.renderStates[i]);
    // The bounds are one past the highest Direct3D 9 values, D3DTSS_CONSTANT (32) and, for the
    // samplers below, D3DSAMP_DMAPOFFSET (13).
    for (DWORD stage = 0; stage < 2; ++stage)
        for (DWORD type = 0; type < 33; ++type)
            device->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(type),
                                         &state.stageStates[stage][type]);
    for (DWORD type = 0; type < 14; ++type)
        device->GetSamplerState(0, D3DSAMPLERSTATETYPE(type), &state.samplerStates[type]);
    for (DWORD index = 0; index < 64; ++index) {
        D3DLIGHT9 light{};
        BOOL on = 0;
        if (SUCCEEDED(device->GetLight(index, &light))) {
            // Grows the three arrays together so an index fits all of them. With lights 0 and 3
            // defined they end at length 4, and entries 1 and 2 stay marked as not set.
            state.lights.resize(index + 1);
            state.lightSet.resize(index + 1);
            state.lightOn.resize(index + 1);
            state.lights[index] = light;
            state.lightSet[index] = true;
            state.lightOn[index] = SUCCEEDED(device->GetLightEnable(index, &on)) && on;
        }
    }
    IDirect3DBaseTexture9* texture = nullptr;
    if (SUCCEEDED(device->GetTexture(0, &texture)) && texture) {
        state.texture = reinterpret_cast<uintptr_t>(texture);
        // The getter added a reference; it is given back at once, here and for the objects below.
        texture->Release();
    }
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (SUCCEEDED(device->GetVertexDeclaration(&declaration)) && declaration) {
        state.declaration = reinterpret_cast<uintptr_t>(declaration);
        declaration->Release();
    }
    IDirect3DIndexBuffer9* indices = nullptr;
    if (SUCCEEDED(device->GetIndices(&indices)) && indices) {
        state.indices = reinterpret_cast<uintptr_t>(indices);
        indices->Release();
    }
    for (UINT s = 0; s < 2; ++s) {
        IDirect3DVertexBuffer9* buffer = nullptr;
        UINT offset = 0, stride = 0;
        if (SUCCEEDED(device->GetStreamSource(s, &buffer, &offset, &stride)) && buffer) {
            state.streamBuffer[s] = reinterpret_cast<uintptr_t>(buffer);
            state.streamOffset[s] = offset;
            state.streamStride[s] = stride;
            buffer->Release();
        }
    }
    return state;
}

SceneViewer::SceneViewer(int32_t width, int32_t height)
{
    // The final 0 keeps a driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    window = Win32WindowCreate("scene-render", width, height);
    std::string error;
    if (!window || !SceneViewEngineStart(window, &error))
        return;
    const std::string data = OLAI_SAMPLE_DATA;
    SceneViewOptions options;
    options.world = data + "/level.bsp";
    for (const char* name : {"button", "crate", "lift", "morph", "soldier"})
        options.models.push_back(data + "/" + name + ".dff");
    options.instances = 500;
    options.width = width;
    options.height = height;
    ok = SceneViewCreate(&view, options, &error);
}

SceneViewer::~SceneViewer()
{
    // The view goes before the engine that made it, and the window last.
    if (ok)
        SceneViewDestroy(&view);
    if (window) {
        SceneViewEngineStop();
        Win32WindowDestroy(window);
    }
}

void SceneViewer::Render()
{
    SceneViewRender(&view);
}

RecordedFrame SceneViewer::Record()
{
    IDirect3DDevice9* device = D3D9GetDevice();
    RecordedFrame frame;
    // Must precede the log's start and the render, which changes this state.
    frame.start = DeviceDrawStateCapture(device);
    D3D9CallLogStart(device);
    SceneViewRender(&view);
    D3D9CallLogStop(device);
    frame.calls = D3D9CallLog(device);
    return frame;
}

// Sends only the logged calls and does not restore frame.start, so the device should still be as
// an earlier frame of this viewer left it.
void SceneViewer::Replay(const RecordedFrame& frame)
{
    // Equals 0xFF6080A0 as ARGB: 96, 128, 160 are 0x60, 0x80, 0xA0.
    const uint8_t sky[4] = {96, 128, 160, 255};
    CameraClear(view.camera, sky, 3);
    CameraBeginUpdate(view.camera);
    IDirect3DDevice9* device = D3D9ResetDeviceCache();
    for (const D3D9CallRecord& call : frame.calls)
        D3D9CallReplay(device, call);
    // The logged calls went straight to the device, so the engine's cache is reset again before
    // engine code resumes.
    D3D9ResetDeviceCache();
    CameraEndUpdate(view.camera);
    RasterShowRaster(view.camera->frameBuffer, nullptr, 0);
}

// Returns the back buffer as tightly packed 32-bit words, top row first, or an empty vector when
// it cannot be fetched or locked.
std::vector<uint32_t> SceneViewer::Pixels() const
{
    std::vector<uint32_t> pixels;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(D3D9GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface)))
        return pixels;
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(surface->GetDesc(&desc)) &&
        SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        for (UINT y = 0; y < desc.Height; ++y) {
            // Pitch counts bytes and may exceed Width * 4, so each row's start is computed in
            // bytes.
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                y * locked.Pitch);
            pixels.insert(pixels.end(), row, row + desc.Width);
        }
        surface->UnlockRect();
    }
    surface->Release();
    return pixels;
}

void SceneViewer::RemoveSpotLights()
{
    std::vector<Light*> kept;
    for (Light* light : view.lights) {
        if (LightGetType(light) != kLightSpot) {
            kept.push_back(light);
            continue;
        }
        WorldRemoveLight(view.world, light);
        // Fetched before the detach below, after which the light no longer leads to its frame.
        Frame* frame = LightGetFrame(light);
        ObjectHasFrameSetFrame(&light->object, nullptr);
        LightDestroy(light);
        FrameDestroy(frame);
    }
    // Replaced only after the loop, which iterates the old list; the destroyed lights' pointers go
    // with it.
    view.lights = kept;
}

} // namespace scenebench
