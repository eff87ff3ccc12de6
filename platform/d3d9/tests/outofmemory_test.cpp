// Memory that runs out inside a call of the device, of D3DX or of the shader
// interpreter: the call reports it by its result, as Direct3D 9 does, and
// leaves the device as it was (no object handed out, no resource counted,
// earlier state kept), so that the program can go on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9shader.h"
#include "platform/shadervm/shadervm.h"
#include "testdevice.h"
#include "testing/allocationlimit.h"

namespace {

using namespace d3d9test;

constexpr size_t kMiB = size_t(1) << 20;

struct Case
{
    const char* name;
    size_t limit;     // bytes one allocation may take during the call
    HRESULT expected; // what the call reports
    // Makes the call; sets *made to what it handed out (must stay null).
    std::function<HRESULT(IDirect3DDevice9*, IUnknown** made)> call;
};

TEST(DeviceOutOfMemory, CallsReportItAndLeaveTheDeviceAsItWas)
{
    TestDevice t(64, 64);
    ASSERT_NE(t.device, nullptr);
    IDirect3DDevice9* device = t.device;
    const std::vector<DWORD> shader = Assemble("vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\n");
    ASSERT_FALSE(shader.empty());
    std::vector<TVertex> vertices(30000, TVertex{1, 1, 0.5f, 1, 0xFFFFFFFF, 0, 0});
    const Case cases[] = {
        {"managed texture", kMiB, E_OUTOFMEMORY,
         [&](IDirect3DDevice9* d, IUnknown** made) {
             return d->CreateTexture(1024, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                     reinterpret_cast<IDirect3DTexture9**>(made), nullptr);
         }},
        {"default-pool mip-mapped texture", kMiB, D3DERR_OUTOFVIDEOMEMORY,
         [&](IDirect3DDevice9* d, IUnknown** made) {
             return d->CreateTexture(1024, 1024, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                     reinterpret_cast<IDirect3DTexture9**>(made), nullptr);
         }},
        {"cube texture", 512 * 1024, D3DERR_OUTOFVIDEOMEMORY,
         [&](IDirect3DDevice9* d, IUnknown** made) {
             return d->CreateCubeTexture(512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                         reinterpret_cast<IDirect3DCubeTexture9**>(made), nullptr);
         }},
        {"vertex buffer", kMiB, E_OUTOFMEMORY,
         [&](IDirect3DDevice9* d, IUnknown** made) {
             return d->CreateVertexBuffer(4 * kMiB, 0, 0, D3DPOOL_SYSTEMMEM,
                                          reinterpret_cast<IDirect3DVertexBuffer9**>(made), nullptr);
         }},
        {"default-pool index buffer", kMiB, D3DERR_OUTOFVIDEOMEMORY,
         [&](IDirect3DDevice9* d, IUnknown** made) {
             return d->CreateIndexBuffer(4 * kMiB, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                         reinterpret_cast<IDirect3DIndexBuffer9**>(made), nullptr);
         }},
        {"render target", kMiB, D3DERR_OUTOFVIDEOMEMORY,
         [&](IDirect3DDevice9* d, IUnknown** made) {
             return d->CreateRenderTarget(1024, 1024, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0,
                                          reinterpret_cast<IDirect3DSurface9**>(made), nullptr);
         }},
        {"depth buffer", kMiB, D3DERR_OUTOFVIDEOMEMORY,
         [&](IDirect3DDevice9* d, IUnknown** made) {
             return d->CreateDepthStencilSurface(1024, 1024, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0,
                                                 reinterpret_cast<IDirect3DSurface9**>(made), nullptr);
         }},
        {"system-memory surface", kMiB, E_OUTOFMEMORY,
         [&](IDirect3DDevice9* d, IUnknown** made) {
             return d->CreateOffscreenPlainSurface(1024, 1024, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   reinterpret_cast<IDirect3DSurface9**>(made), nullptr);
         }},
        {"additional swap chain", kMiB, D3DERR_OUTOFVIDEOMEMORY,
         [&](IDirect3DDevice9* d, IUnknown** made) {
             D3DPRESENT_PARAMETERS p{};
             p.BackBufferWidth = 1024;
             p.BackBufferHeight = 1024;
             p.BackBufferFormat = D3DFMT_X8R8G8B8;
             p.Windowed = 1;
             return d->CreateAdditionalSwapChain(&p, reinterpret_cast<IDirect3DSwapChain9**>(made));
         }},
        {"vertex shader", 0, E_OUTOFMEMORY,
         [&](IDirect3DDevice9* d, IUnknown** made) {
             return d->CreateVertexShader(shader.data(), reinterpret_cast<IDirect3DVertexShader9**>(made));
         }},
        {"draw of many vertices", 64 * 1024, E_OUTOFMEMORY,
         [&](IDirect3DDevice9* d, IUnknown**) {
             return d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(vertices.size() / 3), vertices.data(),
                                       sizeof(TVertex));
         }},
        {"light far up the list", 64 * 1024, E_OUTOFMEMORY,
         [&](IDirect3DDevice9* d, IUnknown**) {
             D3DLIGHT9 light{};
             light.Type = D3DLIGHT_DIRECTIONAL;
             light.Direction = {0, 0, 1};
             return d->SetLight(4000, &light);
         }},
    };
    ASSERT_EQ(device->SetFVF(kTVertexFvf), D3D_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long live = D3D9LiveObjectCount();
        IUnknown* made = nullptr;
        HRESULT result;
        {
            AllocationLimit limit(c.limit);
            result = c.call(device, &made);
        }
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(made, nullptr) << "nothing handed out";
        if (made)
            made->Release();
        EXPECT_EQ(D3D9LiveObjectCount(), live) << "no object left behind";
        // Without the limit the same call goes through.
        made = nullptr;
        EXPECT_EQ(c.call(device, &made), D3D_OK) << "the device goes on";
        if (made)
            made->Release();
    }
    // The light that did not fit was not set.
    D3DLIGHT9 light{};
    EXPECT_EQ(device->GetLight(3999, &light), D3DERR_INVALIDCALL);

    // The device's count of its resources survived: one default-pool
    // resource still blocks a reset, and once it goes the reset works.
    IDirect3DVertexBuffer9* blocker = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &blocker, nullptr), D3D_OK);
    D3DPRESENT_PARAMETERS params = t.params;
    EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);
    blocker->Release();
    params = t.params;
    EXPECT_EQ(device->Reset(&params), D3D_OK);
}

TEST(DeviceOutOfMemory, ResetThatCannotHoldItsBuffersFailsAndCanBeTriedAgain)
{
    TestDevice t(64, 64);
    ASSERT_NE(t.device, nullptr);
    D3DPRESENT_PARAMETERS params = t.params;
    params.BackBufferWidth = 1024;
    params.BackBufferHeight = 1024;
    {
        AllocationLimit limit(kMiB);
        EXPECT_EQ(t.device->Reset(&params), D3DERR_OUTOFVIDEOMEMORY);
    }
    EXPECT_EQ(t.device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    params = t.params;
    EXPECT_EQ(t.device->Reset(&params), D3D_OK);
    EXPECT_EQ(t.device->TestCooperativeLevel(), D3D_OK);
}

TEST(DeviceOutOfMemory, DeviceCreationReportsIt)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    const long live = D3D9LiveObjectCount();
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = 1024;
    params.BackBufferHeight = 1024;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.Windowed = 1;
    params.EnableAutoDepthStencil = 1;
    params.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* device = nullptr;
    {
        AllocationLimit limit(kMiB);
        EXPECT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device),
                  E_OUTOFMEMORY);
    }
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(D3D9LiveObjectCount(), live) << "the half-made device is gone";
    d3d->Release();
}

// Memory that runs out on the device's worker threads (here the vertex
// shader's batches, as a flush transforms queued draws in bands of 8
// vertices) ends neither the program nor the device: the draws not drawn
// are dropped, and the device draws again once memory is there. The limit
// reaches only the bands the workers take: on a busy machine the calling
// thread may take every band before a worker wakes, and then the draw is
// whole, as it should be. So the draw is tried until a worker has run out.
TEST(DeviceOutOfMemory, WorkerThreadsThatRunOutLeaveTheDeviceDrawing)
{
    D3D9SetDeviceThreads(4, true);
    {
        TestDevice t(64, 64);
        ASSERT_NE(t.device, nullptr);
        IDirect3DDevice9* d = t.device;
        struct Vertex
        {
            float x, y, z;
        };
        // A strip over the whole screen, of vertices enough for a thousand
        // bands, which the workers take part in.
        constexpr int kVertices = 8192;
        std::vector<Vertex> strip;
        for (int i = 0; i < kVertices; ++i)
            strip.push_back(
                {-1.0f + 2.0f * float(i / 2) / float(kVertices / 2 - 1), i % 2 == 0 ? 1.0f : -1.0f, 0.5f});
        const std::vector<DWORD> tokens = Assemble("vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\n");
        IDirect3DVertexShader9* shader = nullptr;
        ASSERT_EQ(d->CreateVertexShader(tokens.data(), &shader), D3D_OK);
        ASSERT_EQ(d->SetFVF(D3DFVF_XYZ), D3D_OK);
        ASSERT_EQ(d->SetVertexShader(shader), D3D_OK);
        ASSERT_EQ(d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
        const float green[4] = {0, 1, 0, 1};
        ASSERT_EQ(d->SetVertexShaderConstantF(0, green, 1), D3D_OK);
        bool workerRanOut = false;
        for (int attempt = 0; attempt < 1000 && !workerRanOut; ++attempt) {
            ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
            ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            // No room for a group of shader batches on the workers.
            AllocationLimit limit(16 * 1024, true);
            EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, kVertices - 2, strip.data(), sizeof(Vertex)),
                      D3D_OK);
            EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            workerRanOut = limit.Refused() > 0;
            // Every band on one thread, or the draw dropped whole.
            EXPECT_EQ(Green(t.Pixel(32, 32)), workerRanOut ? 0 : 255) << "attempt " << attempt;
        }
        ASSERT_TRUE(workerRanOut) << "no worker thread took a band in a thousand draws";
        EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, kVertices - 2, strip.data(), sizeof(Vertex)),
                  D3D_OK);
        EXPECT_EQ(Green(t.Pixel(32, 32)), 255) << "and the next one is";
        d->SetVertexShader(nullptr);
        shader->Release();
    }
    D3D9SetDeviceThreads(0, false);
}

// The screenshot an unattended run asked for is written when the device is
// released, which can pass no exception on: without memory for it the run
// is told "OLAI_SCREENSHOT: out of memory", and no file is begun.
TEST(DeviceOutOfMemory, ReleaseWithoutMemoryForTheScreenshotSaysSo)
{
    const std::filesystem::path folder = std::filesystem::path(TestOutputDir()) / "oom-shot";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string shot = (folder / "shot.png").string();
    setenv("OLAI_SCREENSHOT", shot.c_str(), 1);
    {
        TestDevice t(8192, 1); // a row of 32 KiB to encode
        ASSERT_NE(t.device, nullptr);
        ASSERT_EQ(t.device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        testing::internal::CaptureStderr();
        {
            AllocationLimit limit(16 * 1024);
            t.device->Release();
            t.device = nullptr;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "OLAI_SCREENSHOT: out of memory\n");
    }
    unsetenv("OLAI_SCREENSHOT");
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "neither the picture nor a temporary";
}

TEST(DeviceOutOfMemory, ShaderToolsReportIt)
{
    const char text[] = "vs_1_1\ndcl_position v0\nmov oPos, v0\n";
    const std::vector<DWORD> tokens = Assemble(text);
    ASSERT_FALSE(tokens.empty());
    ID3DXBuffer* buffer = nullptr;
    std::string error;
    ShaderProgram* program = nullptr;
    int32_t assembled, disassembled;
    {
        AllocationLimit limit(0);
        assembled =
            D3DXAssembleShader(text, uint32_t(sizeof text - 1), nullptr, nullptr, 0, &buffer, nullptr);
        disassembled = D3DXDisassembleShader(tokens.data(), false, nullptr, &buffer);
        program = ShaderProgramCreate(tokens.data(), tokens.size(), &error);
    }
    EXPECT_EQ(assembled, D3DX_E_OUTOFMEMORY);
    EXPECT_EQ(disassembled, D3DX_E_OUTOFMEMORY);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(program, nullptr);
    EXPECT_EQ(error, kShaderOutOfMemory) << "not blamed on the stream";
}

} // namespace
