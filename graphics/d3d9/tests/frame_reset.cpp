// Camera update, present and device reset: window resizes, lost and
// needs-reset devices, failed resets and failed re-creation.

#include <SDL.h>

#include <string>
#include <vector>

#include "graphics/core/camera.h"
#include "graphics/core/frame.h"
#include "graphics/core/raster.h"
#include "graphics/d3d9/d3d9buffers.h"
#include "graphics/d3d9/d3d9cache.h"
#include "graphics/d3d9/d3d9renderstate.h"
#include "graphics/d3d9/d3d9transform.h"
#include "graphics/d3d9/rasterext.h"
#include "graphics/d3d9/tests/d3d9testing.h"

namespace {

// Keeps the order in which device callbacks ran, as text the tests compare whole. OnRelease and
// OnRestore take no arguments, so they report through this log and look at gOwned to judge the
// state of the buffers. The Frames fixture empties the log before starting the engine, because the
// static outlives a single test, and takes the callbacks off again in TearDown.
std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

// The buffer code is given this variable's address. It is expected to be null when the release
// callback runs and to hold a new buffer by the time of the restore callback, so callbacks and
// tests read it afresh.
IDirect3DVertexBuffer9* gOwned;

/// At release: the default pool must be empty already.
void OnRelease()
{
    // Direct3D 9 refuses a reset while default-pool resources are alive. A buffer still present at
    // this point adds a suffix that makes the log comparison fail.
    Calls().push_back(gOwned ? "release:buffers alive" : "release");
}

/// At restore: the device was reset and the states are back.
void OnRestore()
{
    // Starts at 1 so that a failed query counts as lost. Lighting is on by default after a device
    // reset, so reading 0 shows that the engine's own value was sent again.
    DWORD lighting = 1;
    D3D9GetDevice()->GetRenderState(D3DRS_LIGHTING, &lighting);
    Calls().push_back(std::string("restore") + (gOwned ? "" : ":no buffer") +
                      (lighting ? ":states lost" : ""));
}

// Holds a camera with a frame and both rasters but opens no update, leaving each test to decide
// when a frame begins. Frame() runs the whole cycle and reports whether the update was allowed to
// begin, while window changes and scripted device conditions are put between such cycles. A test
// that destroys the camera itself must set camera_ to null for TearDown.
class Frames : public EngineFixture
{
  protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        Calls().clear();
        ASSERT_TRUE(Start());
        camera_ = CameraCreate();
        frame_ = FrameCreate();
        ASSERT_NE(camera_, nullptr);
        ASSERT_NE(frame_, nullptr);
        CameraSetFrame(camera_, frame_);
        camera_->frameBuffer = RasterCreate(kWidth, kHeight, 0, kRasterTypeCamera);
        camera_->zBuffer = RasterCreate(kWidth, kHeight, 0, kRasterTypeZBuffer);
        ASSERT_NE(camera_->frameBuffer, nullptr);
        ASSERT_NE(camera_->zBuffer, nullptr);
    }

    void TearDown() override
    {
        if (camera_) {
            RasterDestroy(camera_->frameBuffer);
            RasterDestroy(camera_->zBuffer);
            CameraDestroy(camera_);
        }
        if (frame_) {
            FrameDestroy(frame_);
        }
        // The callbacks are removed before the engine shuts down, so the shutdown cannot call into
        // the log on this test's behalf.
        D3D9SetDeviceReleaseCallback(nullptr);
        D3D9SetDeviceEventCallback(nullptr);
        gOwned = nullptr;
        EngineFixture::TearDown();
    }

    /// One frame: clear, begin, end, present. False when begin update refused.
    bool Frame()
    {
        const uint8_t colour[4] = {10, 20, 30, 255};
        CameraClear(camera_, colour, 3);
        const bool began = CameraBeginUpdate(camera_) != nullptr;
        if (began) {
            CameraEndUpdate(camera_);
        }
        // The raster is shown even if begin was refused, so the present path meets the same lost
        // device or minimised window. Its result is not part of the answer.
        RasterShowRaster(camera_->frameBuffer, nullptr, 0);
        return began;
    }

    // Asks the device and not the engine's recorded mode, so that the two can be checked against
    // each other. GetBackBuffer adds a reference, and one left unreleased would make the next
    // reset fail.
    UINT BackBufferWidth()
    {
        IDirect3DSurface9* surface = nullptr;
        D3DSURFACE_DESC desc{};
        Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
        surface->GetDesc(&desc);
        surface->Release();
        return desc.Width;
    }

    // Inside this class the method Frame hides the type of that name, which is why the next member
    // is written with ::Frame.
    Camera* camera_ = nullptr;
    ::Frame* frame_ = nullptr;
};

} // namespace

TEST_F(Frames, BeginUpdateSetsViewProjectionAndOpensTheScene)
{
    // With the camera at z = -3 the inverse moves the world by +3, found in the last row because
    // Direct3D multiplies row vectors.
    const V3d back = {0, 0, -3};
    FrameTranslate(frame_, &back, kCombineReplace);
    ASSERT_NE(CameraBeginUpdate(camera_), nullptr);
    EXPECT_EQ(D3D9GetCurrentCamera(), camera_);
    EXPECT_EQ(D3D9State().inScene, 1u);
    D3DMATRIX view{}, projection{};
    D3D9GetTransform(D3DTS_VIEW, &view);
    D3D9GetTransform(D3DTS_PROJECTION, &projection);
    EXPECT_FLOAT_EQ(view.m[3][2], 3.0f) << "the inverse of the camera's position";
    EXPECT_FLOAT_EQ(view.m[0][0], -1.0f) << "right-handed frames, left-handed view";
    EXPECT_FLOAT_EQ(projection.m[2][3], 1.0f);
    // These values belong to a near plane of 0.05 and a far plane of 10: the scale is 10 / 9.95,
    // about 1.00503, and the offset about -0.05025. A point at z = 0.05 then gets depth 0. The 1
    // in m[2][3] copies z into w for the perspective divide.
    EXPECT_FLOAT_EQ(projection.m[2][2], 10.0f / (10.0f - 0.05f));
    EXPECT_FLOAT_EQ(projection.m[3][2], -(10.0f / (10.0f - 0.05f)) * 0.05f);
    CameraEndUpdate(camera_);
    EXPECT_EQ(D3D9GetCurrentCamera(), nullptr);
    EXPECT_TRUE(RasterShowRaster(camera_->frameBuffer, nullptr, 0));
    // Direct3D 9 expects Present outside a scene, so the scene has to be closed by the time the
    // raster has been shown.
    EXPECT_EQ(D3D9State().inScene, 0u);
    EXPECT_EQ(D3D9PresentCount(Device()), 1u);
}

TEST_F(Frames, ResizingTheWindowResetsTheDeviceToTheNewSize)
{
    ASSERT_TRUE(Frame());
    SetWindowPos(window_, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);
    Win32PumpEvents();
    // Installed after the first frame and the resize, so the log holds just what the reset in the
    // next frame does.
    D3D9SetDeviceReleaseCallback(OnRelease);
    D3D9SetDeviceEventCallback(OnRestore);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(BackBufferWidth(), 200u);
    EXPECT_EQ(D3D9State().mode.width, 200u);
    EXPECT_EQ(D3D9State().mode.height, 150u);
    // One release followed by one restore means a single reset. The suffix is expected, as this
    // test never creates a dynamic buffer.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"release", "restore:no buffer"}));
}

TEST_F(Frames, AResizeThatCannotBeResetReturnsToTheOldSize)
{
    ASSERT_TRUE(Frame());
    SetWindowPos(window_, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);
    Win32PumpEvents();
    // A single failure is scripted: the reset to 200 x 150 uses it up, and the following attempt
    // at the old size succeeds, so the frame is still drawn.
    D3D9ScriptResetFailures(Device(), 1, D3DERR_INVALIDCALL);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(BackBufferWidth(), UINT(kWidth));
    RECT client{};
    GetClientRect(window_, &client);
    EXPECT_EQ(client.right, kWidth) << "the window is sized back to the device";
    EXPECT_EQ(client.bottom, kHeight);
    EXPECT_EQ(D3D9State().mode.width, uint32_t(kWidth));
}

TEST_F(Frames, MinimisedOrEmptyWindowsDrawNothing)
{
    ShowWindow(window_, SW_MINIMIZE);
    Win32PumpEvents();
    ASSERT_TRUE(IsIconic(window_));
    EXPECT_FALSE(Frame());
    const uint8_t colour[4] = {1, 2, 3, 4};
    // Frame() ignores what the clear returns, so the clear's own refusal in a minimised window is
    // checked separately.
    EXPECT_EQ(CameraClear(camera_, colour, 1), nullptr);
    ShowWindow(window_, SW_RESTORE);
    Win32PumpEvents();
    EXPECT_TRUE(Frame());
}

TEST_F(Frames, ALostDeviceRecoversInOrder)
{
    ASSERT_TRUE(D3D9DynamicVertexBufferCreate(0x800, &gOwned));
    // A reset loses the lights held by the device. This one is set through the cache so that the
    // recovery has something to send again.
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction = {0, 0, 1};
    light.Diffuse = {1, 1, 1, 1};
    ASSERT_TRUE(D3D9SetLightCached(0, &light));
    ASSERT_TRUE(D3D9EnableLightCached(0, 1));
    D3D9SetDeviceReleaseCallback(OnRelease);
    D3D9SetDeviceEventCallback(OnRestore);

    // A lost device cannot be reset yet; one in the not-reset condition can. The test goes through
    // both in the order a real device reports them.
    D3D9ScriptCondition(Device(), D3D9Condition::Lost);
    EXPECT_FALSE(Frame()) << "a lost device draws nothing";
    EXPECT_EQ(D3D9State().inScene, 0u);
    EXPECT_EQ(D3D9GetCurrentCamera(), nullptr) << "a refused begin leaves no current camera";
    EXPECT_FALSE(D3D9TestDeviceAndBeginScene());
    EXPECT_TRUE(Calls().empty()) << "nothing is released while the device cannot be reset";

    D3D9ScriptCondition(Device(), D3D9Condition::NotReset);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"release", "restore"}));
    ASSERT_NE(gOwned, nullptr) << "the dynamic buffer was made again";
    // Starts at 0 and is filled by the device, so it proves that the light was enabled there and
    // not merely remembered in the cache.
    BOOL enabled = 0;
    Device()->GetLightEnable(0, &enabled);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(DeviceRenderState(D3DRS_LIGHTING), 0u);
    // The reset has replaced the buffer, so it is destroyed through the current value of gOwned
    // and not through a pointer saved earlier.
    D3D9DynamicVertexBufferDestroy(gOwned);
}

TEST_F(Frames, AFailedResetLeavesTheSceneClosedUntilItSucceeds)
{
    D3D9ScriptCondition(Device(), D3D9Condition::NotReset);
    // The first restore uses up both failures, one in its first attempt and one in the windowed
    // retry. The second restore meets none and succeeds.
    D3D9ScriptResetFailures(Device(), 2, D3DERR_INVALIDCALL);
    EXPECT_FALSE(D3D9RestoreLostDevice()) << "the windowed retry fails too";
    EXPECT_TRUE(D3D9RestoreLostDevice());
    EXPECT_TRUE(Frame());
}

TEST_F(Frames, AFailedRecreationStillRunsTheRestoreCallback)
{
    // A light the device refuses at an index it cannot hold makes the resend fail.
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction = {0, 0, 1};
    EXPECT_FALSE(D3D9SetLightCached(5000, &light));
    D3D9SetDeviceEventCallback(OnRestore);
    D3D9ScriptCondition(Device(), D3D9Condition::NotReset);
    // Captured around the restore alone, so the text searched below comes from that call.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(D3D9RestoreLostDevice()) << "the reset itself succeeded";
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("re-creating"), std::string::npos) << "the failure is logged";
    EXPECT_EQ(Calls(), (std::vector<std::string>{"restore:no buffer"}));
    D3D9ResetDeviceCache();
}

TEST_F(Frames, TogglingVerticalSyncResetsTheDevice)
{
    D3D9SetDeviceEventCallback(OnRestore);
    // The last argument chooses the presentation interval: 1 waits for the vertical blank, 0 does
    // not. The interval is among the present parameters, which a device takes over only in a
    // reset, so the two switches give two restore calls.
    EXPECT_TRUE(RasterShowRaster(camera_->frameBuffer, nullptr, 1));
    EXPECT_EQ(D3D9GetPresentParameters()->PresentationInterval, D3DPRESENT_INTERVAL_ONE);
    EXPECT_TRUE(RasterShowRaster(camera_->frameBuffer, nullptr, 0));
    EXPECT_EQ(D3D9GetPresentParameters()->PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(Frames, ClearingUsesTheColourAndTheStencilOfTheDepthFormat)
{
    // The bytes are red, green, blue, alpha, while the back buffer's word is alpha first: 11 22 33
    // 44 is read back as 0x44112233.
    const uint8_t colour[4] = {0x11, 0x22, 0x33, 0x44};
    D3D9SetStencilClear(7);
    ASSERT_NE(CameraClear(camera_, colour, 1), nullptr);
    IDirect3DSurface9* surface = nullptr;
    Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[0], 0x44112233u);
    surface->UnlockRect();
    surface->Release();
    EXPECT_EQ(D3D9GetStencilClear(), 7u);
}

TEST_F(Frames, SwapChainCamerasPresentIntoTheirOwnWindow)
{
    HWND second = Win32WindowCreate("second", 64, 48);
    ASSERT_NE(second, nullptr);
    // Attaching gives the camera a frame buffer of the window's size, 64 wide, in place of the one
    // from SetUp.
    ASSERT_TRUE(D3D9CameraAttachWindow(camera_, second));
    EXPECT_EQ(camera_->frameBuffer->width, 64);
    EXPECT_FALSE(D3D9CameraAttachWindow(camera_, window_)) << "the output window has the device's own chain";
    ASSERT_TRUE(Frame());
    ShowWindow(second, SW_MINIMIZE);
    Win32PumpEvents();
    ASSERT_TRUE(IsIconic(second));
    EXPECT_FALSE(Frame()) << "a minimised swap-chain window is refused like the output window";
    ShowWindow(second, SW_RESTORE);
    Win32PumpEvents();
    EXPECT_TRUE(Frame());
    RasterDestroy(camera_->frameBuffer);
    RasterDestroy(camera_->zBuffer);
    // Nulled after being destroyed so that no stale raster is reachable while the camera goes. The
    // window is destroyed last, since the camera's frame buffer presents into it, and camera_ is
    // cleared to make TearDown skip it.
    camera_->frameBuffer = camera_->zBuffer = nullptr;
    CameraDestroy(camera_);
    camera_ = nullptr;
    Win32WindowDestroy(second);
}

TEST_F(Frames, VideoModeChangesAtRunTimeAndBack)
{
    const D3D9VideoModeEntry* modes = nullptr;
    int32_t count = 0;
    modes = D3D9GetVideoModes(&count);
    ASSERT_GT(count, 1);
    // The checks below need entry 1 to be a full-screen mode; entry 0 is the windowed one that the
    // test returns to.
    ASSERT_EQ(modes[1].flags, 1u);
    // The table's last index is count - 1, so count is the first value outside it. It is answered
    // with success and no change.
    EXPECT_TRUE(D3D9ChangeVideoMode(count)) << "outside the table: nothing to do";
    ASSERT_TRUE(D3D9ChangeVideoMode(1));
    EXPECT_EQ(D3D9GetPresentParameters()->Windowed, 0);
    EXPECT_EQ(BackBufferWidth(), modes[1].width);
    EXPECT_EQ(D3D9State().currentModeIndex, 1);
    ASSERT_TRUE(D3D9ChangeVideoMode(0));
    EXPECT_EQ(D3D9GetPresentParameters()->Windowed, 1);
    EXPECT_EQ(D3D9State().currentModeIndex, 0);
    EXPECT_TRUE(Frame());
}

TEST_F(Frames, ClearingTheDepthAlsoClearsStencilOnAStencilFormat)
{
    ASSERT_EQ(D3D9GetPresentParameters()->AutoDepthStencilFormat, D3DFMT_D24S8);
    // Fills the stencil with a value that differs from the clear value, so that a camera clear
    // which left the stencil alone would be noticed.
    Device()->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 9);
    D3D9SetStencilClear(3);
    const uint8_t colour[4] = {0, 0, 0, 0};
    ASSERT_NE(CameraClear(camera_, colour, 2), nullptr);
    // Stencil 3 passes an EQUAL test against 3, so a draw writes; 9 would not.
    ASSERT_NE(CameraBeginUpdate(camera_), nullptr);
    Device()->SetRenderState(D3DRS_STENCILENABLE, 1);
    Device()->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    Device()->SetRenderState(D3DRS_STENCILREF, 3);
    // With the depth test and culling off, the stencil comparison alone decides whether the quad
    // is written.
    Device()->SetRenderState(D3DRS_ZENABLE, 0);
    Device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Device()->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    struct Vertex
    {
        float x, y, z, rhw;
        D3DCOLOR colour;
    } quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF},
                 {20, 0, 0, 1, 0xFFFFFFFF},
                 {0, 20, 0, 1, 0xFFFFFFFF},
                 {20, 20, 0, 1, 0xFFFFFFFF}};
    Device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    // The states above were set on the device directly, behind the cache's back. Resetting the
    // cache keeps later cached calls from relying on values the device no longer has.
    D3D9ResetDeviceCache();
    CameraEndUpdate(camera_);
    IDirect3DSurface9* surface = nullptr;
    Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
    D3DLOCKED_RECT locked{};
    surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    // Pitch is in bytes, so row 5 begins at word 5 * Pitch / 4. Pixel (5, 5) lies inside the
    // quad's first triangle.
    EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[5 * locked.Pitch / 4 + 5] & 0xFFFFFF, 0xFFFFFFu);
    surface->UnlockRect();
    surface->Release();
}

TEST_F(Frames, BothProjectionsMapTheNearAndFarPlanesToDepthZeroAndOne)
{
    // Depth of a point on the axis after the projection: (z m33 + m43) / (z m34 + m44).
    for (const int32_t projection : {kCameraPerspective, kCameraParallel}) {
        SCOPED_TRACE(projection);
        ASSERT_NE(CameraSetProjection(camera_, projection), nullptr);
        CameraSetNearClipPlane(camera_, 0.5f);
        CameraSetFarClipPlane(camera_, 40.0f);
        ASSERT_NE(CameraBeginUpdate(camera_), nullptr);
        D3DMATRIX p{};
        D3D9GetTransform(D3DTS_PROJECTION, &p);
        CameraEndUpdate(camera_);
        // The matrix is indexed from zero, so m33 in the formula is m[2][2] and m34 is m[2][3].
        auto depth = [&](float z) { return (z * p.m[2][2] + p.m[3][2]) / (z * p.m[2][3] + p.m[3][3]); };
        EXPECT_NEAR(depth(0.5f), 0.0f, 1e-6f);
        EXPECT_NEAR(depth(40.0f), 1.0f, 1e-6f);
        // 20.25 is halfway between the planes, so a parallel projection gives 19.75 / 39.5 = 0.5.
        // In perspective the result is 40 / 39.5 * 19.75 / 20.25, about 0.98765.
        EXPECT_NEAR(depth(20.25f), projection == kCameraParallel ? 0.5f : 0.9876543f, 1e-5f)
            << "depth is linear only in a parallel projection";
    }
}

TEST_F(Frames, ASwapChainCameraGetsAZBufferOfItsWindowsSize)
{
    HWND second = Win32WindowCreate("second", 64, 48);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(D3D9CameraAttachWindow(camera_, second));
    // The caller swapped in a z-buffer of another size.
    RasterDestroy(camera_->zBuffer);
    camera_->zBuffer = RasterCreate(16, 16, 0, kRasterTypeZBuffer);
    ASSERT_NE(camera_->zBuffer, nullptr);
    // Beginning the update replaces the 16 x 16 z-buffer by one of the window's 64 x 48. The old
    // raster pointer is no longer valid afterwards, so the checks read it from the camera again.
    ASSERT_NE(CameraBeginUpdate(camera_), nullptr);
    ASSERT_NE(camera_->zBuffer, nullptr);
    EXPECT_EQ(camera_->zBuffer->width, 64);
    EXPECT_EQ(camera_->zBuffer->height, 48);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(Device()->GetDepthStencilSurface(&depth), D3D_OK);
    D3DSURFACE_DESC desc{};
    depth->GetDesc(&desc);
    depth->Release();
    EXPECT_EQ(desc.Width, 64u) << "the new z-buffer is bound";
    EXPECT_EQ(desc.Height, 48u);
    CameraEndUpdate(camera_);
    // Showing the raster ends the frame before its rasters are destroyed.
    RasterShowRaster(camera_->frameBuffer, nullptr, 0);
    RasterDestroy(camera_->frameBuffer);
    RasterDestroy(camera_->zBuffer);
    CameraDestroy(camera_);
    camera_ = nullptr;
    Win32WindowDestroy(second);
}

TEST_F(Frames, ACameraTextureDrawsIntoItselfWithItsDepthRaster)
{
    RasterDestroy(camera_->frameBuffer);
    RasterDestroy(camera_->zBuffer);
    camera_->frameBuffer = RasterCreate(32, 32, 0, kRasterTypeCameraTexture);
    camera_->zBuffer = RasterCreate(32, 32, 0, kRasterTypeZBuffer);
    ASSERT_NE(camera_->frameBuffer, nullptr);
    ASSERT_NE(camera_->zBuffer, nullptr);
    // Gives up its reference before returning, so the pointer serves for comparison while the
    // texture keeps its level alive. The same is done with the render target below.
    auto levelZero = [](Raster* raster) {
        IDirect3DSurface9* surface = nullptr;
        static_cast<IDirect3DTexture9*>(D3D9RasterGetExtension(raster)->object)->GetSurfaceLevel(0, &surface);
        surface->Release();
        return surface;
    };
    ASSERT_NE(CameraBeginUpdate(camera_), nullptr);
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(Device()->GetRenderTarget(0, &target), D3D_OK);
    target->Release();
    EXPECT_EQ(target, levelZero(camera_->frameBuffer)) << "drawn into directly, not through the back buffer";
    // A z-buffer raster's object is compared as the bound surface itself. A camera texture's
    // object is a texture, which is why the later check has to go through levelZero.
    EXPECT_EQ(D3D9GetBindingCache()->depthStencil,
              uintptr_t(D3D9RasterGetExtension(camera_->zBuffer)->object));
    CameraEndUpdate(camera_);

    // A depth raster that is a texture lends its level 0. (This device makes no
    // depth textures and refuses the colour surface: the driver's request is
    // what the binding cache holds.)
    RasterDestroy(camera_->zBuffer);
    camera_->zBuffer = RasterCreate(32, 32, 0, kRasterTypeCameraTexture);
    ASSERT_NE(camera_->zBuffer, nullptr);
    CameraBeginUpdate(camera_);
    EXPECT_EQ(D3D9GetBindingCache()->depthStencil, uintptr_t(levelZero(camera_->zBuffer)));
    CameraEndUpdate(camera_);
}

TEST_F(Frames, AWindowedModeChangeLeavesAFullScreenDesktopWindow)
{
    // A program that covered the screen with a popup window goes back to a window.
    SetWindowLongA(window_, GWL_STYLE, LONG(WS_POPUP | WS_VISIBLE));
    // SetWindowLongA alone does not make a changed style take effect; SWP_FRAMECHANGED does, with
    // position, size and order left as they are.
    SetWindowPos(window_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    auto* sdl = static_cast<SDL_Window*>(Win32WindowGetSdl(window_));
    ASSERT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    // Goes to the full-screen mode first so that the change to mode 0 is a real switch back to a
    // window.
    ASSERT_TRUE(D3D9ChangeVideoMode(1));
    ASSERT_TRUE(D3D9ChangeVideoMode(0));
    // The style word and the SDL window are checked separately, since the stored style could
    // change without the window following it.
    EXPECT_EQ(GetWindowLongA(window_, GWL_STYLE) & LONG(WS_POPUP), 0);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP) << "the new style is applied";
}

struct AttachCase
{
    D3DFORMAT desktop;
    int32_t alpha; ///< the format table's alpha of the back buffer made for it
};

class WindowAttachment : public EngineFixture, public ::testing::WithParamInterface<AttachCase>
{
};

TEST_P(WindowAttachment, TheCamerasAlphaFollowsItsBackBufferFormat)
{
    D3D9AdapterConfig adapter = TestAdapter("attach", GetParam().desktop);
    // The adapter has to be in place before the engine starts, because the desktop format it
    // reports decides the back buffer's format.
    D3D9SetAdapters(&adapter, 1);
    ASSERT_TRUE(Start());
    HWND second = Win32WindowCreate("second", 32, 24);
    ASSERT_NE(second, nullptr);
    Camera* camera = CameraCreate();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(D3D9CameraAttachWindow(camera, second));
    EXPECT_EQ(D3D9RasterHasAlpha(camera->frameBuffer), GetParam().alpha);
    // The camera is local to the test, so nothing else frees it. The rasters go first, then the
    // camera, and the window they present into last.
    RasterDestroy(camera->frameBuffer);
    RasterDestroy(camera->zBuffer);
    CameraDestroy(camera);
    Win32WindowDestroy(second);
}

// The two 32-bit desktop formats expect 1, even X8R8G8B8, which has no alpha bits of its own. The
// two 16-bit formats expect 0.
INSTANTIATE_TEST_SUITE_P(BackBuffers, WindowAttachment,
                         ::testing::Values(AttachCase{D3DFMT_X8R8G8B8, 1}, AttachCase{D3DFMT_A2R10G10B10, 1},
                                           AttachCase{D3DFMT_R5G6B5, 0}, AttachCase{D3DFMT_X1R5G5B5, 0}));
