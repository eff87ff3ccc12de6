// World-sector instancing on the software device: the declaration a world's
// format flags give, packed normals written as DEC3N, the identity transform
// a sector is drawn with, and the instancing-only pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "graphics/core/instance.h"
#include "graphics/d3d9/d3d9transform.h"
#include "graphics/d3d9/renderer/tests/renderertesting.h"
#include "graphics/scene/material.h"
#include "graphics/scene/mesh.h"
#include "graphics/scene/world.h"
#include "graphics/scene/worldbuild/worldbuild.h"

namespace {

// Runs real sector instancing but records the draw: node 0 of the current world-sector pipeline
// gets RecordRender, so the calls land in gRenders. One world at a time is held in world_, and
// tear-down destroys it.
class SectorInstancing : public RendererFixture
{
  public:
    void SetUp() override
    {
        RendererFixture::SetUp();
        // A failed ASSERT in the base set-up returns only from that function, so without this
        // check the pipeline lookup below would run on an engine that never started.
        if (HasFatalFailure()) {
            return;
        }
        AllInOneNodeSetRenderCallBack(
            PipelineGetNode(PipelineGetDefaultSlots()->current[kPipelineKindWorldSector], 0), RecordRender);
    }

    void TearDown() override
    {
        // The engine may be absent if set-up failed early. The current world is cleared first so
        // that the engine is not left pointing at a destroyed one.
        if (EngineGetInstance()) {
            EngineGetInstance()->currentWorld = nullptr;
        }
        if (world_) {
            WorldDestroy(world_);
        }
        RendererFixture::TearDown();
    }

    /// A world of one sector holding a floor quad (normals up, one texture
    /// set), made current; `extraFormat` is added to the world's flags.
    WorldSector* OneSector(uint32_t extraFormat)
    {
        Material* material = MaterialCreate();
        WorldSoup soup;
        soup.format = kGeometryNormals | kGeometryTextured;
        soup.positions = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
        soup.normals.assign(4, {0, 1, 0});
        soup.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        soup.triangles = {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}};
        soup.materials = {material};
        world_ = WorldBuild(soup, WorldBuildLimits{});
        // Gives up the creation reference before the result is checked, so the early return for a
        // failed build does not leak the material.
        MaterialRelease(material);
        EXPECT_NE(world_, nullptr);
        if (!world_) {
            return nullptr;
        }
        // The flag is added after the build, so the builder sees one texture set while the render
        // path reads the extended format.
        world_->format |= extraFormat;
        EngineGetInstance()->currentWorld = world_;
        WorldSector* sector = nullptr;
        // The lambda captures nothing, so it converts to a plain callback, and the result travels
        // through the data pointer. With no sector visited the pointer stays null, which the tests
        // assert against.
        WorldForAllSectors(
            world_,
            [](WorldSector* s, void* data) {
                *static_cast<WorldSector**>(data) = s;
                return s;
            },
            &sector);
        return sector;
    }

    World* world_ = nullptr;
};

// Usage, index and type must all match, so a texture set declared with another type counts as not
// found.
bool HasElement(const std::vector<D3DVERTEXELEMENT9>& elements, BYTE usage, BYTE index, BYTE type)
{
    return std::any_of(elements.begin(), elements.end(), [&](const D3DVERTEXELEMENT9& e) {
        return e.Usage == usage && e.UsageIndex == index && e.Type == type;
    });
}

TEST_F(SectorInstancing, FormatFlagsChooseTheTextureSets)
{
    struct Case
    {
        uint32_t extra;
        bool secondSet;
    };
    for (const Case& c : {Case{0, false}, Case{kGeometryTextured2, true}}) {
        SCOPED_TRACE(c.extra);
        WorldSector* sector = OneSector(c.extra);
        ASSERT_NE(sector, nullptr);
        ASSERT_NE(WorldSectorRenderDefault(sector), nullptr);
        ASSERT_NE(sector->instanced, nullptr);
        const std::vector<D3DVERTEXELEMENT9> elements = Elements(InstancedDataFromEntry(sector->instanced));
        EXPECT_TRUE(HasElement(elements, D3DDECLUSAGE_TEXCOORD, 0, D3DDECLTYPE_FLOAT2));
        EXPECT_EQ(HasElement(elements, D3DDECLUSAGE_TEXCOORD, 1, D3DDECLTYPE_FLOAT2), c.secondSet);
        // OneSector overwrites world_, so each pass frees its own world. Nulling the pointer keeps
        // tear-down from destroying it a second time.
        EngineGetInstance()->currentWorld = nullptr;
        WorldDestroy(world_);
        world_ = nullptr;
    }
}

TEST_F(SectorInstancing, PackedNormalsBecomeDec3nAndTheSectorIsDrawnUntransformed)
{
    WorldSector* sector = OneSector(0);
    ASSERT_NE(sector, nullptr);
    for (int v = 0; v < sector->numVertices; ++v) {
        // Must be written before the first render, which instances the normals. The extremes of a
        // signed byte show the scale: 127 becomes 127/128 and -128 becomes exactly -1.
        sector->normals[v] = {127, 0, -128, 0};
    }
    // Leaves a translation of (5, 6, 7) and normalising switched on, so the checks at the end can
    // tell that drawing the sector replaced both.
    const D3DMATRIX moved = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    D3D9SetTransform(D3DTS_WORLD, &moved);
    D3D9SetRenderState(D3DRS_NORMALIZENORMALS, 1);
    ASSERT_NE(WorldSectorRenderDefault(sector), nullptr);
    ASSERT_EQ(gRenders.size(), 1u);
    EXPECT_EQ(gRenders[0].type, kInstancedWorldSector);

    InstancedData* data = InstancedDataFromEntry(sector->instanced);
    const std::vector<D3DVERTEXELEMENT9> elements = Elements(data);
    const auto normal = std::find_if(elements.begin(), elements.end(), [](const D3DVERTEXELEMENT9& e) {
        return e.Usage == D3DDECLUSAGE_NORMAL;
    });
    ASSERT_NE(normal, elements.end());
    EXPECT_EQ(normal->Type, D3DDECLTYPE_DEC3N);
    const std::vector<uint8_t> bytes = StreamBytes(data->streams[0], data->numVertices);
    float n[3];
    VertexConvertBack3(normal->Type, n, bytes.data() + normal->Offset);
    // One DEC3N step is 1/511, which is the tolerance. 127/128 is about 0.99219 and the nearest
    // step, 507/511, is about 0.99217.
    EXPECT_NEAR(n[0], 127.0f / 128.0f, 1.0f / 511.0f);
    EXPECT_NEAR(n[1], 0.0f, 1.0f / 511.0f);
    EXPECT_NEAR(n[2], -1.0f, 1.0f / 511.0f);

    D3DMATRIX world{};
    D3D9GetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(world.m[3][0], 0.0f);
    EXPECT_EQ(world.m[3][2], 0.0f);
    // The matrix started as all zeros, so the zero translation alone would also pass if nothing
    // had been written; the 1 on the diagonal rules that out.
    EXPECT_EQ(world.m[0][0], 1.0f);
    // Starts at a value that is neither on nor off, so a read that wrote nothing would fail the
    // check.
    uint32_t normalize = 7;
    D3D9GetRenderState(D3DRS_NORMALIZENORMALS, &normalize);
    EXPECT_EQ(normalize, 0u);
}

TEST_F(SectorInstancing, SectorWithoutVerticesOrMeshesIsSkippedWithSuccess)
{
    WorldSector* sector = OneSector(0);
    ASSERT_NE(sector, nullptr);
    struct Case
    {
        const char* name;
        std::function<void(WorldSector*)> empty;
    };
    const Case cases[] = {
        {"no vertices", [](WorldSector* s) { s->numVertices = 0; }},
        {"no mesh header", [](WorldSector* s) { s->mesh = nullptr; }},
        {"no meshes", [](WorldSector* s) { s->mesh->numMeshes = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t vertices = sector->numVertices;
        // The header pointer is kept because one case nulls sector->mesh, and the mesh count can
        // then be restored only through this copy.
        MeshHeader* mesh = sector->mesh;
        const uint16_t meshes = mesh->numMeshes;
        c.empty(sector);
        // Returning the sector itself means success; the null entry and empty list show that
        // neither instancing nor drawing took place.
        EXPECT_EQ(WorldSectorRenderDefault(sector), sector);
        EXPECT_EQ(sector->instanced, nullptr);
        EXPECT_TRUE(gRenders.empty());
        // All three values are put back whichever one was changed, so the next case and the
        // world's destruction see a whole sector.
        sector->numVertices = vertices;
        sector->mesh = mesh;
        mesh->numMeshes = meshes;
    }
    ASSERT_EQ(WorldSectorRenderDefault(sector), sector);
    EXPECT_EQ(gRenders.size(), 1u) << "drawn once whole again";
}

TEST_F(SectorInstancing, InstancingOnlyWorldBuildsDataWithoutDrawing)
{
    WorldSector* sector = OneSector(kGeometryNativeInstance);
    ASSERT_NE(sector, nullptr);
    ASSERT_NE(WorldSectorRenderDefault(sector), nullptr);
    // A present entry with an empty gRenders separates the two halves of the path: data was built,
    // but the render callback was not reached.
    EXPECT_NE(sector->instanced, nullptr);
    EXPECT_TRUE(gRenders.empty());
}

} // namespace
