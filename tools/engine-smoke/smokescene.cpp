// The smoke scene: engine start-up on the Direct3D 9 driver, one camera,
// and a frame of immediate-mode 3-D and 2-D drawing.

#include "tools/engine-smoke/smokescene.h"
#include "tools/cli/tool_engine.h"

#include "graphics/core/camera.h"
#include "graphics/core/engine.h"
#include "graphics/core/frame.h"
#include "graphics/core/raster.h"
#include "graphics/d3d9/d3d9device.h"
#include "graphics/d3d9/d3d9im2d.h"
#include "graphics/d3d9/d3d9renderstate.h"
#include "graphics/d3d9/im3d.h"
#include "platform/d3d9/d3d9control.h"

namespace {

// renderStateSet takes its value as a pointer, which is a real raster for the texture state;
// numbers such as 0 and 1 travel in the pointer itself.
void* StateValue(uintptr_t value)
{
    return reinterpret_cast<void*>(value);
}

// The caller owns the returned raster. Null means that creation or locking failed, and nothing is
// left allocated.
Raster* MakeCheckerTexture()
{
    Raster* raster = RasterCreate(8, 8, 32, kRasterTypeTexture | kRasterFormat888);
    if (!raster) {
        return nullptr;
    }
    uint8_t* pixels = RasterLock(raster, 0, kRasterLockWrite);
    if (!pixels) {
        RasterDestroy(raster);
        return nullptr;
    }
    for (int32_t y = 0; y < 8; ++y) {
        // Rows are stepped in bytes by the raster's stride, because a row may take more than the
        // 32 bytes its 8 texels need.
        auto* row = reinterpret_cast<uint32_t*>(pixels + y * raster->stride);
        for (int32_t x = 0; x < 8; ++x) {
            // Integer division makes cells of 4 x 4 texels: (0, 0) sums to 0 and is orange, (4, 0)
            // sums to 1 and is white, (4, 4) sums to 2 and is orange again.
            row[x] = ((x / 4 + y / 4) & 1) ? 0xFFFFFFFF : 0xFFE08020;
        }
    }
    RasterUnlock(raster);
    return raster;
}

void DrawTriangleStrip()
{
    // A quad split into two triangles 3 units in front of the camera, one colour per corner.
    Im3DVertex strip[4] = {
        {-1.0f, 1.0f, 0.0f, 0, 0, -1, 0xFFFF0000, 0, 0},
        {1.0f, 1.0f, 0.0f, 0, 0, -1, 0xFF00FF00, 1, 0},
        {-1.0f, -1.0f, 0.0f, 0, 0, -1, 0xFF0000FF, 0, 1},
        {1.0f, -1.0f, 0.0f, 0, 0, -1, 0xFFFFFF00, 1, 1},
    };
    // Drawing and Im3DEnd belong to a successful transform; when it fails, the strip is skipped.
    if (Im3DTransform(strip, 4, nullptr, kIm3DNoVertexAlpha)) {
        Im3DRenderPrimitive(kIm3DTriStrip);
        Im3DEnd();
    }
}

void DrawLines()
{
    // A white frame around the strip and a cyan diagonal, drawn with indices.
    Im3DVertex corners[5] = {
        {-1.2f, 1.2f, 0.0f, 0, 0, 0, 0xFFFFFFFF, 0, 0},   {1.2f, 1.2f, 0.0f, 0, 0, 0, 0xFFFFFFFF, 0, 0},
        {1.2f, -1.2f, 0.0f, 0, 0, 0, 0xFFFFFFFF, 0, 0},   {-1.2f, -1.2f, 0.0f, 0, 0, 0, 0xFFFFFFFF, 0, 0},
        {-1.6f, -1.6f, -0.5f, 0, 0, 0, 0xFF00FFFF, 0, 0},
    };
    // Each pair of indices is one line: the first four pairs close the frame, and 4-1 runs from
    // the near lower left point to the upper right corner.
    const uint16_t edges[10] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 1};
    if (Im3DTransform(corners, 5, nullptr, kIm3DNoVertexAlpha)) {
        Im3DRenderIndexedPrimitive(kIm3DLineList, edges, 10);
        Im3DEnd();
    }
}

// Positions are in pixels: the quad covers 8 to 56 both ways, so each of the 8 texels is 6 pixels
// wide and each checker cell 24.
void DrawTexturedQuad(Raster* texture)
{
    EngineInstance* engine = EngineGetInstance();
    const float x = 8.0f, y = 8.0f, size = 48.0f;
    Im2DVertex quad[4] = {
        {x, y, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.0f},
        {x + size, y, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 0.0f},
        {x, y + size, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 1.0f},
        {x + size, y + size, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 1.0f},
    };
    engine->device.renderStateSet(kRenderStateTextureRaster, texture);
    engine->device.renderStateSet(kRenderStateTextureFilter, StateValue(1));
    // Without the depth test the quad lies over the strip and lines whatever their depth. It is
    // switched back on below for the next frame's 3-D drawing.
    engine->device.renderStateSet(kRenderStateZTestEnable, StateValue(0));
    engine->device.im2DRenderPrimitive(kIm2DTriStrip, quad, 4);
    engine->device.renderStateSet(kRenderStateZTestEnable, StateValue(1));
    // Unbinds the texture so that the next frame's strip and lines are not drawn with it, and so
    // that it is not left set when the scene destroys it.
    engine->device.renderStateSet(kRenderStateTextureRaster, nullptr);
}

} // namespace

bool SmokeEngineStart(HWND window)
{
    return SmokeEngineStartWith(window, nullptr);
}

bool SmokeEngineStartWith(HWND window, bool (*attach)())
{
    // Static, so the pointer handed to EngineOpen stays valid after this function returns.
    static EngineOpenParams params;
    params.displayId = window;
    EngineSetDeviceDriver(D3D9DriverGet());
    if (!EngineInit(nullptr, 0, 0x100000)) {
        return false;
    }
    // A failed attach skips EngineOpen. In either case only EngineInit has succeeded, so
    // EngineTerm is enough.
    if ((attach && !attach()) || !EngineOpen(&params)) {
        EngineTerm();
        return false;
    }
    if (!EngineStart()) {
        // The engine is already open here, so the full shutdown is used instead of EngineTerm
        // alone.
        ToolEngineShutdown();
        return false;
    }
    return true;
}

void SmokeEngineStop()
{
    ToolEngineShutdown();
}

bool SmokeWriteFrame(const char* path, std::string* error)
{
    IDirect3DSurface9* surface = nullptr;
    // GetBackBuffer adds a reference to the surface, which is released below whether or not the
    // PNG was written.
    if (FAILED(D3D9GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface))) {
        if (error)
            *error = std::string(path) + ": the device has no back buffer";
        return false;
    }
    const bool written = D3D9SurfaceWritePng(surface, path, error);
    surface->Release();
    return written;
}

Camera* SmokeCameraCreate(int32_t width, int32_t height)
{
    Camera* camera = CameraCreate();
    // FrameCreate is not called without a camera, so a null frame covers both failures and the
    // camera is destroyed only if it exists.
    Frame* frame = camera ? FrameCreate() : nullptr;
    if (!frame) {
        if (camera) {
            CameraDestroy(camera);
        }
        return nullptr;
    }
    CameraSetFrame(camera, frame);
    // The half-width follows the aspect: 320 x 240 gives about 0.667 by 0.5, which keeps pixels
    // square.
    const V2d window = {0.5f * float(width) / float(height), 0.5f};
    CameraSetViewWindow(camera, &window);
    camera->frameBuffer = RasterCreate(width, height, 0, kRasterTypeCamera);
    camera->zBuffer = RasterCreate(width, height, 0, kRasterTypeZBuffer);
    if (!camera->frameBuffer || !camera->zBuffer) {
        // One raster may exist without the other; SmokeCameraDestroy skips the null one and also
        // frees the frame.
        SmokeCameraDestroy(camera);
        return nullptr;
    }
    return camera;
}

void SmokeCameraDestroy(Camera* camera)
{
    if (!camera) {
        return;
    }
    if (camera->frameBuffer) {
        RasterDestroy(camera->frameBuffer);
    }
    if (camera->zBuffer) {
        RasterDestroy(camera->zBuffer);
    }
    // The frame is fetched before it is detached, since the camera can no longer name it
    // afterwards, and is destroyed last.
    Frame* frame = CameraGetFrame(camera);
    CameraSetFrame(camera, nullptr);
    CameraDestroy(camera);
    if (frame) {
        FrameDestroy(frame);
    }
}

bool SmokeSceneCreate(SmokeScene* scene, int32_t width, int32_t height)
{
    *scene = {};
    scene->camera = SmokeCameraCreate(width, height);
    if (!scene->camera) {
        return false;
    }
    // Puts the camera 3 units from the strip at z = 0. The view then reaches 0.5 * 3 = 1.5 units
    // up and down, so the strip's 1 and the line frame's 1.2 both fit.
    const V3d back = {0.0f, 0.0f, -3.0f};
    FrameTranslate(CameraGetFrame(scene->camera), &back, kCombineReplace);
    scene->texture = MakeCheckerTexture();
    if (!scene->texture) {
        // The scene was zeroed first, so the null texture is skipped and only the camera is taken
        // down.
        SmokeSceneDestroy(scene);
        return false;
    }
    // The strip faces the camera either way round: no culling.
    EngineGetInstance()->device.renderStateSet(kRenderStateCullMode, StateValue(1));
    return true;
}

void SmokeSceneDestroy(SmokeScene* scene)
{
    // A null camera is accepted and the scene is zeroed below, so destroying it twice does nothing
    // more.
    SmokeCameraDestroy(scene->camera);
    if (scene->texture) {
        RasterDestroy(scene->texture);
    }
    *scene = {};
}

bool SmokeSceneRender(SmokeScene* scene)
{
    // Reorders ARGB into red, green, blue, alpha; each cast keeps the low 8 bits, so 0xFF102040
    // becomes 0x10, 0x20, 0x40, 0xFF.
    const uint8_t background[4] = {uint8_t(kSmokeBackground >> 16), uint8_t(kSmokeBackground >> 8),
                                   uint8_t(kSmokeBackground), 0xFF};
    bool drawn = CameraClear(scene->camera, background, 3) != nullptr;
    if (drawn && CameraBeginUpdate(scene->camera)) {
        DrawTriangleStrip();
        DrawLines();
        DrawTexturedQuad(scene->texture);
        CameraEndUpdate(scene->camera);
    } else {
        drawn = false;
    }
    // The raster is shown and the frame counted even when drawing failed; only the return value
    // tells the two apart.
    ToolShowRaster(scene->camera->frameBuffer);
    ++scene->frames;
    return drawn;
}
