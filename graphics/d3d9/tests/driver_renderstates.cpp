// The engine's render states on the device: translation, the coupling of
// blending to vertex and texture alpha, stage addressing and filtering.

#include "graphics/core/pipeline.h"
#include "graphics/core/raster.h"
#include "graphics/core/texture.h"
#include "graphics/d3d9/d3d9cache.h"
#include "graphics/d3d9/d3d9renderstate.h"
#include "graphics/d3d9/tests/d3d9testing.h"

namespace {

// Engine states travel as void*. For the numeric states the pointer itself carries the number,
// which this cast builds; a raster is passed as its own pointer, and the fog density as the
// address of a float.
void* Value(uintptr_t v)
{
    return reinterpret_cast<void*>(v);
}

class RenderStates : public EngineFixture
{
  protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(Start());
    }

    // D3D9RenderStateGet writes the state's own type through the pointer, so this helper is for
    // 32-bit integer states only; the tests read rasters and the fog density directly.
    uint32_t Get(int32_t state)
    {
        uint32_t value = 0xDEAD;
        EXPECT_TRUE(D3D9RenderStateGet(state, &value)) << state;
        return value;
    }
    // Gives the value the cache wants, so a test can check a queued state without a flush;
    // DeviceRenderState sees it only after one.
    uint32_t Wanted(uint32_t state)
    {
        uint32_t value = 0;
        D3D9GetRenderState(state, &value);
        return value;
    }
};

} // namespace

TEST_F(RenderStates, StartValuesAndUnhandledStates)
{
    EXPECT_EQ(Get(kRenderStateZTestEnable), 1u);
    EXPECT_EQ(Get(kRenderStateCullMode), uint32_t(D3DCULL_CW));
    EXPECT_EQ(Get(kRenderStateSrcBlend), uint32_t(D3DBLEND_SRCALPHA));
    EXPECT_EQ(Get(kRenderStateTextureFilter), 2u);
    EXPECT_EQ(Get(kRenderStateTextureAddress), uint32_t(D3DTADDRESS_WRAP));
    EXPECT_EQ(Get(kRenderStateStencilMask), 0xFFFFFFFFu);
    uint32_t value = 0;
    for (int32_t state : {0, 5, 18, 19, 31}) {
        EXPECT_FALSE(D3D9RenderStateGet(state, &value)) << state;
    }
    EXPECT_FALSE(D3D9RenderStateSet(18, nullptr));
    EXPECT_FALSE(D3D9RenderStateSet(19, nullptr));
    // Zero is refused for this state and 1 accepted: it can be turned on but not off.
    EXPECT_FALSE(D3D9RenderStateSet(kRenderStateTexturePerspective, nullptr));
    EXPECT_TRUE(D3D9RenderStateSet(kRenderStateTexturePerspective, Value(1)));
    float density = 0.5f;
    ASSERT_TRUE(D3D9RenderStateSet(kRenderStateFogDensity, &density));
    float read = 0;
    ASSERT_TRUE(D3D9RenderStateGet(kRenderStateFogDensity, &read));
    EXPECT_EQ(read, 0.5f);
}

TEST_F(RenderStates, ZTestAndZWriteDriveZEnable)
{
    ASSERT_TRUE(D3D9RenderStateSet(kRenderStateZTestEnable, Value(0)));
    // Without a test each pixel has to pass, so the compare function becomes ALWAYS. Direct3D
    // writes depth only while D3DRS_ZENABLE is on, so that state goes to 0 only when test and
    // write are both off.
    EXPECT_EQ(Wanted(D3DRS_ZFUNC), uint32_t(D3DCMP_ALWAYS));
    EXPECT_EQ(Wanted(D3DRS_ZENABLE), 1u) << "z write still needs the buffer";
    ASSERT_TRUE(D3D9RenderStateSet(kRenderStateZWriteEnable, Value(0)));
    EXPECT_EQ(Wanted(D3DRS_ZENABLE), 0u);
    D3D9RenderStateFlush();
    EXPECT_EQ(DeviceRenderState(D3DRS_ZENABLE), 0u);
}

TEST_F(RenderStates, AddressingSendsOnlyWhatChanged)
{
    ASSERT_TRUE(D3D9RenderStateSet(kRenderStateTextureAddressV, Value(D3DTADDRESS_CLAMP)));
    uint32_t both = 1;
    EXPECT_FALSE(D3D9RenderStateGet(kRenderStateTextureAddress, &both)) << "U and V differ";
    // U holds wrap and V clamp now. U is altered past the cache, so the combined set to wrap
    // leaves the border on U, which the cache already has as wrap, and sends only V.
    Device()->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    ASSERT_TRUE(D3D9RenderStateSet(kRenderStateTextureAddress, Value(D3DTADDRESS_WRAP)));
    EXPECT_EQ(DeviceSamplerState(0, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_BORDER)) << "U was already wrap";
    EXPECT_EQ(DeviceSamplerState(0, D3DSAMP_ADDRESSV), DWORD(D3DTADDRESS_WRAP));
}

TEST_F(RenderStates, BlendingFollowsVertexAndTextureAlpha)
{
    Raster* alpha = RasterCreate(4, 4, 32, kRasterTypeTexture | kRasterFormat8888);
    Raster* opaque = RasterCreate(4, 4, 32, kRasterTypeTexture | kRasterFormat888);
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(opaque, nullptr);
    EXPECT_EQ(Wanted(D3DRS_ALPHABLENDENABLE), 0u);
    ASSERT_TRUE(D3D9RenderStateSet(kRenderStateTextureRaster, alpha));
    // Blending is on when the texture or the vertices carry alpha, and alpha testing is switched
    // on with it. The steps go through texture alone, neither, vertices alone, and vertices after
    // the texture is taken away.
    EXPECT_EQ(Wanted(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(Wanted(D3DRS_ALPHATESTENABLE), 1u);
    Raster* stageRaster = nullptr;
    ASSERT_TRUE(D3D9RenderStateGet(kRenderStateTextureRaster, &stageRaster));
    EXPECT_EQ(stageRaster, alpha);
    ASSERT_TRUE(D3D9RenderStateSet(kRenderStateTextureRaster, opaque));
    EXPECT_EQ(Wanted(D3DRS_ALPHABLENDENABLE), 0u);
    ASSERT_TRUE(D3D9RenderStateSet(kRenderStateVertexAlphaEnable, Value(1)));
    EXPECT_EQ(Wanted(D3DRS_ALPHABLENDENABLE), 1u);
    ASSERT_TRUE(D3D9RenderStateSet(kRenderStateTextureRaster, alpha));
    ASSERT_TRUE(D3D9RenderStateSet(kRenderStateTextureRaster, nullptr));
    EXPECT_EQ(Wanted(D3DRS_ALPHABLENDENABLE), 1u) << "vertex alpha keeps blending on";
    // "Always" turns alpha testing off, blending stays.
    ASSERT_TRUE(D3D9RenderStateSet(kRenderStateAlphaFunction, Value(D3DCMP_ALWAYS)));
    EXPECT_EQ(Wanted(D3DRS_ALPHATESTENABLE), 0u);
    EXPECT_EQ(Wanted(D3DRS_ALPHABLENDENABLE), 1u);
    D3D9RenderStateFlush();
    // The marker 1 is no real texture, so reading null proves that the device answered and that
    // nothing is bound.
    IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    Device()->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    RasterDestroy(alpha);
    RasterDestroy(opaque);
}

TEST_F(RenderStates, AnisotropicTexturesGetAnisotropicMinification)
{
    Raster* raster = RasterCreate(4, 4, 32, kRasterTypeTexture | kRasterFormat888);
    ASSERT_NE(raster, nullptr);
    // The last two arguments are the anisotropy and the stage. Both digits of 0x33 in the second
    // argument equal D3DTADDRESS_CLAMP, which the check of U finds on the device; the anisotropy
    // of 4 selects anisotropic minification.
    ASSERT_TRUE(D3D9SetTextureRaster(raster, 6 | 0x3300, 4, 1));
    EXPECT_EQ(DeviceSamplerState(1, D3DSAMP_MINFILTER), DWORD(D3DTEXF_ANISOTROPIC));
    EXPECT_EQ(DeviceSamplerState(1, D3DSAMP_MAGFILTER), DWORD(D3DTEXF_LINEAR))
        << "no anisotropic magnification caps";
    EXPECT_EQ(DeviceSamplerState(1, D3DSAMP_MIPFILTER), DWORD(D3DTEXF_LINEAR));
    EXPECT_EQ(DeviceSamplerState(1, D3DSAMP_MAXANISOTROPY), 4u);
    EXPECT_EQ(DeviceSamplerState(1, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_CLAMP));
    EXPECT_EQ(D3D9GetTexture(1), raster);
    ASSERT_TRUE(D3D9SetTextureRaster(nullptr, 0, 0, 1));
    EXPECT_EQ(D3D9GetTexture(1), nullptr);
    RasterDestroy(raster);
}

// Uses the plain fixture, because the adapter's caps have to be in place before the engine starts;
// RenderStates would already have started it.
TEST_F(EngineFixture, FogStaysOffWithoutFogCaps)
{
    D3D9AdapterConfig adapter = D3D9DefaultAdapter();
    adapter.caps.RasterCaps &= ~(D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE);
    D3D9SetAdapters(&adapter, 1);
    ASSERT_TRUE(Start());
    // The set still succeeds: fog that the device cannot do is dropped silently, and the read
    // gives 0 and not the 1 that was asked for.
    EXPECT_TRUE(D3D9RenderStateSet(kRenderStateFogEnable, reinterpret_cast<void*>(1)));
    uint32_t fog = 1;
    D3D9RenderStateGet(kRenderStateFogEnable, &fog);
    EXPECT_EQ(fog, 0u);
    uint32_t vertexMode = 0;
    D3D9GetRenderState(D3DRS_FOGVERTEXMODE, &vertexMode);
    EXPECT_EQ(vertexMode, uint32_t(D3DFOG_LINEAR))
        << "without table and w fog the vertex mode carries the type";
}

TEST_F(RenderStates, EngineTexturesBindWithTheirFilterAndAddressing)
{
    Raster* raster = RasterCreate(4, 4, 32, kRasterTypeTexture | kRasterFormat8888);
    ASSERT_NE(raster, nullptr);
    Texture* texture = TextureCreate(raster);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->raster, raster);
    // Filter mode 3 reaches the device as point minification with point mips.
    TextureSetFilterMode(texture, 3);
    TextureSetAddressingU(texture, D3DTADDRESS_CLAMP);
    TextureSetAddressingV(texture, D3DTADDRESS_MIRROR);
    ASSERT_TRUE(D3D9SetTexture(texture, 0));
    EXPECT_EQ(D3D9GetTexture(0), raster);
    EXPECT_EQ(DeviceSamplerState(0, D3DSAMP_MINFILTER), DWORD(D3DTEXF_POINT));
    EXPECT_EQ(DeviceSamplerState(0, D3DSAMP_MIPFILTER), DWORD(D3DTEXF_POINT));
    EXPECT_EQ(DeviceSamplerState(0, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_CLAMP));
    EXPECT_EQ(DeviceSamplerState(0, D3DSAMP_ADDRESSV), DWORD(D3DTADDRESS_MIRROR));
    EXPECT_EQ(D3D9TextureHasAlpha(texture), 1);
    // The alpha coupling holds for textures too: the 8888 raster switches blending on, and taking
    // the texture away switches it off.
    EXPECT_EQ(Wanted(D3DRS_ALPHABLENDENABLE), 1u);
    ASSERT_TRUE(D3D9SetTexture(nullptr, 0));
    EXPECT_EQ(D3D9GetTexture(0), nullptr);
    EXPECT_EQ(Wanted(D3DRS_ALPHABLENDENABLE), 0u);
    TextureDestroy(texture);
}

TEST_F(RenderStates, TheEngineCapturesTheDevicesStates)
{
    ASSERT_TRUE(D3D9RenderStateSet(kRenderStateCullMode, Value(D3DCULL_CCW)));
    ASSERT_TRUE(D3D9RenderStateSet(kRenderStateZWriteEnable, Value(0)));
    // The capture sees the states set above without a flush, and returns an object that the caller
    // has to destroy.
    PipelineRenderStates* states = PipelineRenderStatesCapture();
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->cullMode, uint32_t(D3DCULL_CCW));
    EXPECT_EQ(states->flags & kRenderStateZWrite, 0u);
    EXPECT_EQ(states->flags & kRenderStateZTest, kRenderStateZTest);
    EXPECT_EQ(states->raster, nullptr);
    EXPECT_EQ(states->filterMode, 2u);
    PipelineRenderStatesDestroy(states);
}

TEST_F(RenderStates, ChangingTheFilterEndsAnisotropy)
{
    Raster* raster = RasterCreate(4, 4, 32, kRasterTypeTexture | kRasterFormat888);
    ASSERT_NE(raster, nullptr);
    ASSERT_TRUE(D3D9SetTextureRaster(raster, 6 | 0x3300, 4, 0));
    ASSERT_EQ(DeviceSamplerState(0, D3DSAMP_MAXANISOTROPY), 4u);
    // The plain filter state carries no anisotropy, so it must put the maximum back to 1 and
    // minification to linear; otherwise the 4 of the earlier call would stay in force.
    EXPECT_TRUE(D3D9RenderStateSet(kRenderStateTextureFilter, Value(2)));
    EXPECT_EQ(DeviceSamplerState(0, D3DSAMP_MAXANISOTROPY), 1u);
    EXPECT_EQ(DeviceSamplerState(0, D3DSAMP_MINFILTER), DWORD(D3DTEXF_LINEAR));
    ASSERT_TRUE(D3D9SetTextureRaster(nullptr, 0, 0, 0));
    RasterDestroy(raster);
}

struct FogCapsCase
{
    DWORD caps; ///< of D3DPRASTERCAPS_FOGTABLE and D3DPRASTERCAPS_WFOG
    bool table; ///< the fog type goes to the table mode
};

class FogModes : public EngineFixture, public ::testing::WithParamInterface<FogCapsCase>
{
};

TEST_P(FogModes, TheTableModeNeedsTableAndWFog)
{
    D3D9AdapterConfig adapter = D3D9DefaultAdapter();
    // Both bits are cleared before the case's own are added, so the result does not depend on the
    // default adapter. This has to happen before Start, so that the driver comes up with these
    // caps.
    adapter.caps.RasterCaps =
        (adapter.caps.RasterCaps & ~(D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG)) | GetParam().caps;
    D3D9SetAdapters(&adapter, 1);
    ASSERT_TRUE(Start());
    // The engine's fog type is translated: 3 becomes D3DFOG_EXP2, whereas 3 as a Direct3D value
    // would be linear fog.
    EXPECT_TRUE(D3D9RenderStateSet(kRenderStateFogType, Value(3)));
    uint32_t table = 0xDEAD, vertex = 0xDEAD;
    D3D9GetRenderState(D3DRS_FOGTABLEMODE, &table);
    D3D9GetRenderState(D3DRS_FOGVERTEXMODE, &vertex);
    EXPECT_EQ(table, GetParam().table ? uint32_t(D3DFOG_EXP2) : uint32_t(D3DFOG_NONE));
    EXPECT_EQ(vertex, GetParam().table ? uint32_t(D3DFOG_NONE) : uint32_t(D3DFOG_EXP2));
}

// All four combinations of the two bits are covered: only both together select the table mode, and
// either one alone falls back to the vertex mode like none at all.
INSTANTIATE_TEST_SUITE_P(Caps, FogModes,
                         ::testing::Values(FogCapsCase{D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG, true},
                                           FogCapsCase{D3DPRASTERCAPS_FOGTABLE, false},
                                           FogCapsCase{D3DPRASTERCAPS_WFOG, false}, FogCapsCase{0, false}));
