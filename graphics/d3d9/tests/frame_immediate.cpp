// Immediate-mode 2-D and 3-D and raster drawing into a camera: what they
// draw, and the batches and indices they refuse.

#include <vector>

#include "graphics/core/camera.h"
#include "graphics/core/error.h"
#include "graphics/core/pipeline.h"
#include "graphics/core/pluginids.h"
#include "graphics/core/raster.h"
#include "graphics/d3d9/d3d9im2d.h"
#include "graphics/d3d9/d3d9renderstate.h"
#include "graphics/d3d9/im3d.h"
#include "graphics/d3d9/tests/d3d9testing.h"
#include "platform/d3d9/testing/backbuffer.h"

namespace {

// Draws directly into a camera's back buffer and reads single pixels back to see what arrived.
// SetUp leaves the engine started and a camera update open over a black, cleared target, so a test
// body can draw at once and call Pixel on the result. LastError fetches the record behind a
// refused call and has to be read before another failing call replaces it. TearDown ends the
// update before the rasters and the camera go.
class Immediate : public EngineFixture
{
  protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(Start());
        camera_ = CameraCreate();
        ASSERT_NE(camera_, nullptr);
        camera_->frameBuffer = RasterCreate(kWidth, kHeight, 0, kRasterTypeCamera);
        camera_->zBuffer = RasterCreate(kWidth, kHeight, 0, kRasterTypeZBuffer);
        const uint8_t black[4] = {0, 0, 0, 255};
        ASSERT_NE(CameraClear(camera_, black, 3), nullptr);
        ASSERT_NE(CameraBeginUpdate(camera_), nullptr);
        // State values travel as void*, so the integer is widened to pointer size by uintptr_t
        // before the cast.
        D3D9RenderStateSet(kRenderStateCullMode, reinterpret_cast<void*>(uintptr_t(1)));
        ErrorRecord discard;
        ErrorGet(&discard);
    }

    void TearDown() override
    {
        // A failed ASSERT in SetUp still leads here, so camera_ may be null. The rasters are
        // reached through the camera's own pointers and therefore have to be destroyed before it.
        if (camera_) {
            CameraEndUpdate(camera_);
            RasterDestroy(camera_->frameBuffer);
            RasterDestroy(camera_->zBuffer);
            CameraDestroy(camera_);
        }
        EngineFixture::TearDown();
    }

    // The result is compared as 0xRRGGBB without alpha: a vertex coloured 0xFFFF0000 is expected
    // to read back as 0xFF0000.
    uint32_t Pixel(int x, int y) { return d3d9test::BackBufferPixel(Device(), x, y); }

    static ErrorRecord LastError()
    {
        ErrorRecord record;
        ErrorGet(&record);
        return record;
    }

    static Im2DVertex Screen(float x, float y, uint32_t colour)
    {
        return {x, y, 0.0f, 1.0f, colour, 0.0f, 0.0f};
    }

    Camera* camera_ = nullptr;
};

} // namespace

TEST_F(Immediate, Im2DDrawsPrimitivesLinesAndIndexedLists)
{
    // Four strip vertices make two triangles that share the edge from (30, 10) to (10, 30). The
    // sampled pixel (20, 20) lies on that edge, so a gap between the triangles would show as
    // black.
    Im2DVertex quad[4] = {Screen(10, 10, 0xFFFF0000), Screen(30, 10, 0xFFFF0000), Screen(10, 30, 0xFFFF0000),
                          Screen(30, 30, 0xFFFF0000)};
    EXPECT_TRUE(D3D9Im2DRenderPrimitive(kIm2DTriStrip, quad, 4));
    EXPECT_EQ(Pixel(20, 20), 0xFF0000u);

    Im2DVertex line[2] = {Screen(40, 5, 0xFF00FF00), Screen(40, 50, 0xFF00FF00)};
    EXPECT_TRUE(D3D9Im2DRenderLine(line, 2, 0, 1));
    // Rasterising may settle the line in column 39 or 40, so either one passes.
    EXPECT_TRUE(Pixel(40, 20) == 0x00FF00u || Pixel(39, 20) == 0x00FF00u) << "a vertical line at x = 40";
    EXPECT_FALSE(D3D9Im2DRenderLine(line, 2, 0, 2)) << "index beyond the vertices";

    // More indices than vertices: the index buffer.
    Im2DVertex corners[4] = {Screen(60, 10, 0xFF0000FF), Screen(90, 10, 0xFF0000FF),
                             Screen(60, 40, 0xFF0000FF), Screen(90, 40, 0xFF0000FF)};
    // The triangles 0, 1, 2 and 2, 1, 3 meet on the edge between corners 1 and 2. Pixel (75, 25)
    // is the middle of that edge.
    uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    EXPECT_TRUE(D3D9Im2DRenderIndexedPrimitive(kIm2DTriList, corners, 4, indices, 6));
    EXPECT_EQ(Pixel(75, 25), 0x0000FFu);
    // Fewer: the named vertices are expanded.
    uint16_t three[3] = {3, 1, 2};
    corners[3].colour = corners[1].colour = corners[2].colour = 0xFFFFFFFF;
    EXPECT_TRUE(D3D9Im2DRenderIndexedPrimitive(kIm2DTriList, corners, 4, three, 3));
    EXPECT_EQ(Pixel(85, 35), 0xFFFFFFu);
}

TEST_F(Immediate, Im2DRefusesOversizeBatchesAndBadIndices)
{
    // Every vertex sits on the same point, so the triangles have no area and the return value
    // alone is of interest.
    std::vector<Im2DVertex> many(kIm2DMaxVertices + 1, Screen(1, 1, 0xFFFFFFFF));
    EXPECT_FALSE(D3D9Im2DRenderPrimitive(kIm2DTriList, many.data(), kIm2DMaxVertices + 1));
    EXPECT_TRUE(D3D9Im2DRenderPrimitive(kIm2DTriList, many.data(), kIm2DMaxVertices - 1));
    // Index 0 is valid for the three vertices passed, which leaves the count as the reason for the
    // refusal.
    std::vector<uint16_t> indices(kIm2DMaxIndices + 3, 0);
    EXPECT_FALSE(
        D3D9Im2DRenderIndexedPrimitive(kIm2DTriList, many.data(), 3, indices.data(), kIm2DMaxIndices + 3));
    // The range check goes by the vertex count passed, which is 3 and allows 0 to 2, and not by
    // the length of the array behind the pointer.
    uint16_t outside[3] = {0, 1, 7};
    EXPECT_FALSE(D3D9Im2DRenderIndexedPrimitive(kIm2DTriList, many.data(), 3, outside, 3));
    EXPECT_FALSE(D3D9Im2DRenderPrimitive(9, many.data(), 3)) << "no such primitive type";
    // Two vertices give 2 / 3 = 0 whole triangles, and an empty draw is reported as a failure.
    Im2DVertex two[2] = {Screen(1, 1, 0), Screen(2, 2, 0)};
    EXPECT_TRUE(D3D9Im2DRenderPrimitive(kIm2DTriList, two, 2) == 0) << "too few vertices for a triangle";
}

// One transformed batch stays open through the whole sequence. The refused draws must not close
// it, which the good indexed draw in the middle proves, and Im3DEnd finally does.
TEST_F(Immediate, Im3DDrawsAndRefusesOutOfRangeIndices)
{
    // A triangle in front of the camera (at the origin, looking along +z).
    Im3DVertex triangle[3] = {{-1, -1, 2, 0, 0, 0, 0xFF00FF00, 0, 0},
                              {1, -1, 2, 0, 0, 0, 0xFF00FF00, 0, 0},
                              {0, 1, 2, 0, 0, 0, 0xFF00FF00, 0, 0}};
    // Success is signalled by handing back the caller's own vertex pointer; a refused transform
    // returns null. The draws that follow take their vertices from this open batch.
    ASSERT_EQ(Im3DTransform(triangle, 3, nullptr, kIm3DNoVertexAlpha), triangle);
    EXPECT_TRUE(Im3DRenderPrimitive(kIm3DTriList));
    EXPECT_EQ(Pixel(kWidth / 2, kHeight / 2), 0x00FF00u);

    // The batch holds vertices 0 to 2, so 3 is the first index out of range. The line from 0 to 3
    // below is refused for the same reason.
    const uint16_t bad[3] = {0, 1, 3};
    EXPECT_FALSE(Im3DRenderIndexedPrimitive(kIm3DTriList, bad, 3));
    ErrorRecord error = LastError();
    EXPECT_EQ(error.code, kErrorBadArgument);
    EXPECT_FALSE(Im3DRenderLine(0, 3));
    EXPECT_EQ(LastError().code, kErrorBadArgument);
    const uint16_t good[3] = {2, 1, 0};
    EXPECT_TRUE(Im3DRenderIndexedPrimitive(kIm3DTriList, good, 3));
    // The batch is still open here, so an unknown type must give the bad-type code and not the
    // not-open one. Both 6 and 0 are tried.
    EXPECT_FALSE(Im3DRenderPrimitive(6));
    EXPECT_EQ(LastError().code, kErrorIm3DBadType);
    EXPECT_FALSE(Im3DRenderPrimitive(0));
    EXPECT_EQ(LastError().code, kErrorIm3DBadType);
    // The first call closes the batch and returns 1; the second finds nothing open and returns 0.
    // A draw after that has a valid type but no batch, hence the different error code.
    EXPECT_EQ(Im3DEnd(), 1);
    EXPECT_EQ(Im3DEnd(), 0);
    EXPECT_FALSE(Im3DRenderPrimitive(kIm3DTriList));
    EXPECT_EQ(LastError().code, kErrorIm3DNotOpen);
}

TEST_F(Immediate, Im3DLongIndexListsUseTheIndexBuffer)
{
    std::vector<Im3DVertex> grid;
    std::vector<uint16_t> indices;
    // A 4 x 4 grid of quads covering the screen's middle, drawn indexed.
    for (int y = 0; y <= 4; ++y) {
        for (int x = 0; x <= 4; ++x) {
            // Five points a side make 25 vertices, stored row by row and running from -0.5 to 0.5
            // in steps of 0.25. Vertex number y * 5 + x is what the index loop relies on.
            grid.push_back(
                {-0.5f + 0.25f * float(x), -0.5f + 0.25f * float(y), 1, 0, 0, 0, 0xFFFF00FF, 0, 0});
        }
    }
    for (uint16_t y = 0; y < 4; ++y) {
        for (uint16_t x = 0; x < 4; ++x) {
            // i is the cell's first corner, i + 1 its neighbour in the row and i + 5 the vertex
            // one row on. Cell (3, 3) has i = 18 and gives 18, 19, 23 and 23, 19, 24, ending on
            // the last vertex. Sixteen cells make 96 indices for 25 vertices.
            const uint16_t i = uint16_t(y * 5 + x);
            indices.insert(indices.end(), {i, uint16_t(i + 1), uint16_t(i + 5), uint16_t(i + 5),
                                           uint16_t(i + 1), uint16_t(i + 6)});
        }
    }
    ASSERT_NE(Im3DTransform(grid.data(), uint32_t(grid.size()), nullptr, 0), nullptr);
    EXPECT_TRUE(Im3DRenderIndexedPrimitive(kIm3DTriList, indices.data(), uint32_t(indices.size())));
    // Vertex 12 is at x = 0, y = 0 and lands on the screen's centre, so the sample is moved three
    // pixels away from the corner where several triangles meet.
    EXPECT_EQ(Pixel(kWidth / 2 + 3, kHeight / 2 + 3), 0xFF00FFu);
    Im3DEnd();
    // One vertex above the limit must be refused by the transform itself, before any draw, with
    // null and its own error code.
    std::vector<Im3DVertex> tooMany(kIm3DMaxVertices + 1);
    EXPECT_EQ(Im3DTransform(tooMany.data(), kIm3DMaxVertices + 1, nullptr, 0), nullptr);
    EXPECT_EQ(LastError().code, kErrorIm3DTooManyVertices);
}

// Where each batch of indices went in the device's current index buffer: a
// full buffer starts again at its first index, a batch that just fits does not.
struct IndexBatch
{
    uint32_t count;
    uint16_t marker; ///< the batch's every index
    uint32_t at;     ///< where it must be written
};

TEST_F(Immediate, IndexBuffersStartAgainWhenFull)
{
    // Reads one 16-bit index back from the buffer bound to the device, locking 2 bytes at position
    // * 2. GetIndices adds a reference, so the buffer is released whether or not the lock worked.
    // A failure yields 0xFFFF, which matches none of the markers 1 to 3.
    auto indexAt = [this](uint32_t position) {
        IDirect3DIndexBuffer9* buffer = nullptr;
        uint16_t value = 0xFFFF;
        void* data = nullptr;
        if (SUCCEEDED(Device()->GetIndices(&buffer)) && buffer &&
            SUCCEEDED(buffer->Lock(position * 2, 2, &data, D3DLOCK_READONLY))) {
            value = *static_cast<const uint16_t*>(data);
            buffer->Unlock();
        }
        if (buffer) {
            buffer->Release();
        }
        return value;
    };
    // The first batch fills the buffer from wherever earlier draws left it;
    // the others are long enough to go through the index buffer.
    const IndexBatch im3d[] = {{0xFFFF, 1, 0}, {9, 2, 0}, {0xFFFF - 9, 3, 9}};
    Im3DVertex vertices[4] = {};
    for (const IndexBatch& batch : im3d) {
        SCOPED_TRACE(batch.marker);
        ASSERT_NE(Im3DTransform(vertices, 4, nullptr, 0), nullptr);
        // Repeating one index makes triangles without area, so the device draws nothing visible.
        // The markers stay below 4 so that they pass the range check against the four vertices.
        const std::vector<uint16_t> indices(batch.count, batch.marker);
        ASSERT_TRUE(Im3DRenderIndexedPrimitive(kIm3DTriList, indices.data(), batch.count));
        Im3DEnd();
        EXPECT_EQ(indexAt(batch.at), batch.marker);
        EXPECT_EQ(indexAt(batch.at + batch.count - 1), batch.marker);
    }
    // The second batch's marker must survive at index 0. Had the third batch wrapped as well, a 3
    // would be found here.
    EXPECT_EQ(indexAt(0), 2u) << "the batch that just fitted did not start again";

    // The same sequence with the 2-D limit: six indices wrap to 0, then kIm2DMaxIndices - 6 more
    // start at 6 and end exactly at the limit. Six is still more than the four vertices, which
    // keeps the batch on the index-buffer path.
    const IndexBatch im2d[] = {{kIm2DMaxIndices, 1, 0}, {6, 2, 0}, {kIm2DMaxIndices - 6, 3, 6}};
    Im2DVertex quad[4] = {Screen(0, 0, 0), Screen(1, 0, 0), Screen(0, 1, 0), Screen(1, 1, 0)};
    for (const IndexBatch& batch : im2d) {
        SCOPED_TRACE(batch.marker);
        std::vector<uint16_t> indices(batch.count, batch.marker);
        ASSERT_TRUE(
            D3D9Im2DRenderIndexedPrimitive(kIm2DTriList, quad, 4, indices.data(), int32_t(batch.count)));
        EXPECT_EQ(indexAt(batch.at), batch.marker);
        EXPECT_EQ(indexAt(batch.at + batch.count - 1), batch.marker);
    }
    EXPECT_EQ(indexAt(0), 2u) << "the batch that just fitted did not start again";
}

TEST_F(Immediate, Im3DPipelinesCanBeReplacedAndRestored)
{
    Pipeline* submit = Im3DGetRenderPipeline(kIm3DTriList);
    ASSERT_NE(submit, nullptr);
    EXPECT_NE(PipelineFindNodeByName(submit, "nodeD3D9SubmitNoLight.csl", nullptr, nullptr), nullptr);
    EXPECT_NE(PipelineFindNodeByName(Im3DGetTransformPipeline(), "ImmInstance.csl", nullptr, nullptr),
              nullptr);
    Pipeline* mine = PipelineDuplicate(submit);
    ASSERT_NE(mine, nullptr);
    // Setting returns the pipeline now in place: the caller's own, or the default again when null
    // is passed. The type 7 is refused with null and changes nothing.
    EXPECT_EQ(Im3DSetRenderPipeline(mine, kIm3DTriList), mine);
    EXPECT_EQ(Im3DSetRenderPipeline(nullptr, kIm3DTriList), submit);
    EXPECT_EQ(Im3DSetRenderPipeline(mine, 7), nullptr);
    EXPECT_EQ(LastError().code, kErrorIm3DBadType);
    // The copy can be destroyed because the default has already taken its place; destroying it
    // while installed would leave the type with a dangling pipeline.
    PipelineDestroy(mine);
}

TEST_F(Immediate, RastersDrawIntoTheCameraBlendedOrNot)
{
    Raster* texture = RasterCreate(8, 8, 32, kRasterTypeTexture | kRasterFormat8888);
    ASSERT_NE(texture, nullptr);
    uint8_t* pixels = RasterLock(texture, 0, kRasterLockWrite);
    ASSERT_NE(pixels, nullptr);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Rows are stepped by the raster's stride in bytes, since a locked surface may have
            // padding after its eight texels.
            reinterpret_cast<uint32_t*>(pixels + y * texture->stride)[x] = 0x80FF0000; // half-transparent red
        }
    }
    RasterUnlock(texture);
    // Raster draws go to the raster on top of the context stack, so the camera's frame buffer is
    // pushed first and popped again before TearDown destroys it.
    ASSERT_NE(RasterPushContext(camera_->frameBuffer), nullptr);
    ASSERT_NE(RasterRenderFast(texture, 10, 10), nullptr);
    EXPECT_EQ(Pixel(13, 13), 0xFF0000u) << "the fast entry draws opaque";
    ASSERT_NE(RasterRender(texture, 30, 10), nullptr);
    const uint32_t blended = Pixel(33, 13);
    // Red 255 at alpha 0x80 over black gives 255 * 128 / 255 = 128; the tolerance of 2 allows for
    // rounding in the blend.
    EXPECT_NEAR(int(blended >> 16), 128, 2) << "source alpha over black";
    // The rectangle starts at x = 50 and is 32 wide, so it covers columns 50 to 81: 78 is inside
    // and 84 outside.
    const RasterRect wide = {50, 10, 32, 8};
    ASSERT_NE(RasterRenderScaled(texture, &wide), nullptr);
    EXPECT_NEAR(int(Pixel(78, 13) >> 16), 128, 2);
    EXPECT_EQ(Pixel(84, 13), 0u) << "the scaled quad ends at its rectangle";
    EXPECT_EQ(RasterRender(camera_->zBuffer, 0, 0), nullptr) << "a z-buffer cannot be drawn";
    EXPECT_EQ(LastError().code, 2u);
    // The quad path leaves the automatic depth-stencil bound again.
    IDirect3DSurface9* depth = nullptr;
    Device()->GetDepthStencilSurface(&depth);
    EXPECT_NE(depth, nullptr);
    if (depth) {
        depth->Release();
    }
    RasterPopContext();
    RasterDestroy(texture);
}

TEST_F(Immediate, ClearsFillTextureContextsAndTheCamera)
{
    Raster* texture = RasterCreate(8, 8, 32, kRasterTypeTexture | kRasterFormat888);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(RasterPushContext(texture), nullptr);
    ASSERT_TRUE(RasterClear(0xFF112233));
    // The rectangle is x, y, width, height and covers texels 2 to 4 in both directions. Texel (3,
    // 3) is inside it, and (5, 5) is the first one past its far corner.
    const RasterRect rect = {2, 2, 3, 3};
    ASSERT_TRUE(RasterClearRect(&rect, 0xFF00FF00));
    RasterPopContext();
    uint8_t* pixels = RasterLock(texture, 0, kRasterLockRead);
    ASSERT_NE(pixels, nullptr);
    auto texel = [&](int x, int y) { return reinterpret_cast<uint32_t*>(pixels + y * texture->stride)[x]; };
    EXPECT_EQ(texel(0, 0), 0xFF112233u);
    EXPECT_EQ(texel(3, 3), 0xFF00FF00u);
    EXPECT_EQ(texel(5, 5), 0xFF112233u);
    RasterUnlock(texture);

    ASSERT_NE(RasterPushContext(camera_->frameBuffer), nullptr);
    // Covers pixels 0 to 3 both ways, so (1, 1) turns blue while (6, 6) keeps the black from
    // SetUp.
    const RasterRect corner = {0, 0, 4, 4};
    ASSERT_TRUE(RasterClearRect(&corner, 0xFF0000FF));
    RasterPopContext();
    EXPECT_EQ(Pixel(1, 1), 0x0000FFu);
    EXPECT_EQ(Pixel(6, 6), 0u);
    // The blank bottom context has nothing to draw into.
    EXPECT_EQ(RasterRender(texture, 0, 0), nullptr);
    RasterDestroy(texture);
}

TEST_F(EngineFixture, Im2DWithItsOwnBufferWrapsToTheStart)
{
    // Without hardware transform and lighting the 2-D mode keeps its own buffer.
    ASSERT_TRUE(Init());
    ASSERT_TRUE(Open());
    // Direct3D 9 fixes the kind of vertex processing when the device is created, so the choice is
    // made before EngineStart.
    D3D9EngineSetSoftwareVertexProcessing(1);
    ASSERT_TRUE(EngineStart());
    // No camera update runs in this test, so it opens and closes the scene on the device itself.
    ASSERT_EQ(D3D9State().device->BeginScene(), D3D_OK);
    std::vector<Im2DVertex> many(kIm2DMaxVertices - 1, Im2DVertex{1, 1, 0, 1, 0xFFFFFFFF, 0, 0});
    // This batch leaves room for one vertex. The line needs two and has to start the buffer again,
    // and the next batch of this size no longer fits behind the line, so it wraps once more.
    EXPECT_TRUE(D3D9Im2DRenderPrimitive(kIm2DTriList, many.data(), kIm2DMaxVertices - 1));
    Im2DVertex line[2] = {{2, 2, 0, 1, 0xFFFFFFFF, 0, 0}, {20, 2, 0, 1, 0xFFFFFFFF, 0, 0}};
    EXPECT_TRUE(D3D9Im2DRenderLine(line, 2, 0, 1))
        << "the full buffer is discarded, the line starts it again";
    EXPECT_TRUE(D3D9Im2DRenderPrimitive(kIm2DTriList, many.data(), kIm2DMaxVertices - 1));
    std::vector<Im2DVertex> tooMany(kIm2DMaxVertices + 1, Im2DVertex{1, 1, 0, 1, 0, 0, 0});
    EXPECT_FALSE(D3D9Im2DRenderPrimitive(kIm2DTriList, tooMany.data(), kIm2DMaxVertices + 1))
        << "more than the buffer holds is refused, not written past its end";
    D3D9State().device->EndScene();
}

TEST_F(EngineFixture, Im2DPrimitivesOutsideACameraUpdateSitAtTheContextsOffset)
{
    ASSERT_TRUE(Start());
    Raster* camera = RasterCreate(kWidth, kHeight, 0, kRasterTypeCamera);
    // Created without size or pixels of its own; RasterSubRaster below gives it its place inside
    // the camera raster.
    Raster* part = RasterCreate(0, 0, 0, kRasterTypeCamera | kRasterFlagNoPixels);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(part, nullptr);
    const RasterRect place = {40, 30, 40, 40};
    ASSERT_NE(RasterSubRaster(part, camera, &place), nullptr);
    ASSERT_NE(RasterPushContext(part), nullptr);
    D3D9RenderStateSet(kRenderStateCullMode, reinterpret_cast<void*>(uintptr_t(1)));
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(Device()->BeginScene(), D3D_OK);
    // The quad spans 0 to 10 and must land at 40 to 50 across and 30 to 40 down. Pixel (45, 35) is
    // its moved centre, and (5, 5) is where it would appear without the offset.
    Im2DVertex quad[4] = {{0, 0, 0, 1, 0xFFFF0000, 0, 0},
                          {10, 0, 0, 1, 0xFFFF0000, 0, 0},
                          {0, 10, 0, 1, 0xFFFF0000, 0, 0},
                          {10, 10, 0, 1, 0xFFFF0000, 0, 0}};
    EXPECT_TRUE(D3D9Im2DRenderPrimitive(kIm2DTriStrip, quad, 4));
    Device()->EndScene();
    EXPECT_EQ(d3d9test::BackBufferPixel(Device(), 45, 35), 0xFF0000u) << "moved by the context's offsets";
    EXPECT_EQ(d3d9test::BackBufferPixel(Device(), 5, 5), 0u);
    RasterPopContext();
    // The part goes before the raster it lies in.
    RasterDestroy(part);
    RasterDestroy(camera);
}

TEST_F(Immediate, RastersKeepTheirTexelsUnscaledAndBlendThemScaled)
{
    // A 4 x 4 checker of black and white texels.
    Raster* checker = RasterCreate(4, 4, 32, kRasterTypeTexture | kRasterFormat888);
    ASSERT_NE(checker, nullptr);
    uint8_t* pixels = RasterLock(checker, 0, kRasterLockWrite);
    ASSERT_NE(pixels, nullptr);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const uint32_t texel = (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000;
            std::memcpy(pixels + y * checker->stride + x * 4, &texel, 4);
        }
    }
    RasterUnlock(checker);
    ASSERT_NE(RasterPushContext(camera_->frameBuffer), nullptr);
    // At one texel per pixel the samples must hit texel centres. Direct3D 9 puts pixel centres on
    // whole coordinates, so a quad half a pixel off could blend neighbouring texels or shift them.
    ASSERT_NE(RasterRender(checker, 10, 10), nullptr);
    const RasterRect scaled = {40, 10, 32, 32};
    ASSERT_NE(RasterRenderScaled(checker, &scaled), nullptr);
    RasterPopContext();
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(Pixel(10 + x, 10 + y), (x + y) % 2 ? 0xFFFFFFu : 0u) << "unscaled texels stay exact";
        }
    }
    int between = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const uint32_t grey = Pixel(40 + x, 10 + y) & 0xFF;
            // The comparison adds 0 or 1, counting pixels that are clearly neither black nor
            // white. At a scale of 8, point sampling would give none; more than 1024 / 4 = 256 are
            // required.
            between += grey > 16 && grey < 240;
        }
    }
    EXPECT_GT(between, 32 * 32 / 4) << "a scaled raster is filtered between its texels";
    RasterDestroy(checker);
}
