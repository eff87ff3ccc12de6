// Mesh headers, the mesh payload and the mesh builders over generated shapes.
#include <cstring>

#include "graphics/scene/geometry.h"
#include "graphics/scene/material.h"
#include "graphics/scene/mesh.h"
#include "graphics/scene/meshbuild.h"
#include "graphics/scene/sceneids.h"
#include "graphics/scene/tests/scenetesting.h"
#include "tools/scenebuild/meshcheck.h"
#include "tools/scenebuild/meshshapes.h"

namespace {

// Tests how mesh headers are saved and read, and how builders turn triangles into them. The
// fixture holds three materials, a list that maps them to saved indices, and an owner whose vertex
// count bounds the indices and whose format decides whether indices are saved. The payload tests
// lay out a small header by hand, write it, patch bytes at known offsets and read it back. The
// builder tests fill a build list from a shape and compare the resulting header with that shape.
class SceneMesh : public SceneFixture
{
  protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        ASSERT_TRUE(StartScene(true));
        // Two references per material: one in materials_, one in list_. ReleaseMaterials gives up
        // both.
        for (Material*& m : materials_) {
            m = MaterialCreate();
            MaterialListAppendMaterial(&list_, m);
        }
        materials_[2]->colour.alpha = 128;
        owner_.object.type = kObjectTypeGeometry;
        // Vertex indices 0 to 9 are valid; ThreeMeshes uses 9, the highest, and the malformed case
        // uses 10.
        owner_.numVertices = 10;
    }
    void TearDown() override
    {
        ReleaseMaterials();
        SceneFixture::TearDown();
    }
    // Can be called twice: released pointers are cleared, so TearDown does no harm after a test
    // has already released the materials itself.
    void ReleaseMaterials()
    {
        for (Material*& m : materials_) {
            if (m) {
                MaterialRelease(m);
                m = nullptr;
            }
        }
        MaterialListDeinitialize(&list_);
    }

    /// A header of three meshes with 6, 0 and 3 indices on materials 0, 1, none.
    MeshHeader* ThreeMeshes()
    {
        // A single block holds the header, three Mesh records and nine 16-bit indices, so one
        // MeshHeaderDestroy frees it all. The indices start right behind the third record.
        MeshHeader* header = MeshHeaderAlloc(MeshHeaderBlockSize(3, 9));
        *header = {kMeshTriangleList, 3, MeshHeaderNextSerial(), 9, 0};
        Mesh* meshes = MeshHeaderGetMeshes(header);
        auto* indices = reinterpret_cast<uint16_t*>(meshes + 3);
        const uint16_t values[9] = {0, 1, 2, 2, 1, 3, 7, 8, 9};
        std::memcpy(indices, values, sizeof(values));
        meshes[0] = {indices, 6, materials_[0]};
        // With no indices of its own, this mesh takes up no room, so its pointer equals that of
        // the next one.
        meshes[1] = {indices + 6, 0, materials_[1]};
        meshes[2] = {indices + 6, 3, nullptr};
        return header;
    }

    // Materials are saved as positions in list_, so the same list must be given to Read to get the
    // same pointers back.
    Bytes Write(const MeshHeader* header)
    {
        return WriteBytes(
            [&](Stream* stream) { return MeshStreamWrite(header, &owner_, stream, &list_) != nullptr; });
    }
    MeshHeader* Read(const Bytes& bytes)
    {
        return ReadBytes<MeshHeader*>(bytes, [&](Stream* stream) {
            return MeshStreamRead(stream, &owner_, &list_, owner_.numVertices);
        });
    }

    Material* materials_[3] = {};
    MaterialList list_{};
    Geometry owner_{};
};

TEST_F(SceneMesh, PayloadRoundTripWithANewSerial)
{
    MeshHeader* header = ThreeMeshes();
    // A 12-byte header, three 8-byte mesh records and nine indices, which take 4 bytes each when
    // saved though they are 16-bit in memory: 72 bytes.
    EXPECT_EQ(MeshStreamSize(header, &owner_), 12u + 24 + 36);
    Bytes bytes = Write(header);
    ASSERT_EQ(bytes.size(), 12u + 24 + 36);
    // Each mesh record is followed by its indices. Past the header, mesh 0 with its 24 index bytes
    // and mesh 1 with none, the third record starts at 52 and its material is at 56.
    EXPECT_EQ(GetU32(bytes, 12 + 8 + 24 + 8 + 4), kMeshNoMaterial);
    MeshHeader* read = Read(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_NE(read->serial, header->serial);
    ASSERT_EQ(read->numMeshes, 3);
    const Mesh* meshes = MeshHeaderGetMeshes(read);
    EXPECT_EQ(meshes[0].material, materials_[0]);
    EXPECT_EQ(meshes[1].numIndices, 0u);
    EXPECT_EQ(meshes[2].material, nullptr);
    EXPECT_EQ(meshes[2].indices[2], 9);
    EXPECT_EQ(meshes[0].indices[5], 3);
    MeshHeaderDestroy(read);

    // For a native geometry the payload keeps the counts and materials but not the indices, so it
    // shrinks to 36 bytes.
    owner_.format = kGeometryNative;
    EXPECT_EQ(MeshStreamSize(header, &owner_), 12u + 8 * 3);
    Bytes native = Write(header);
    EXPECT_EQ(native.size(), 12u + 8 * 3);
    read = Read(native);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(MeshHeaderGetMeshes(read)[0].numIndices, 6u);
    MeshHeaderDestroy(read);
    MeshHeaderDestroy(header);
}

TEST_F(SceneMesh, AMeshWithoutMaterialReadsBackWithoutOne)
{
    // Saved as kMeshNoMaterial, never 0, which is the first material of the list.
    MeshHeader* header = ThreeMeshes();
    Bytes bytes = Write(header);
    MeshHeaderDestroy(header);
    const size_t thirdMaterial = 12 + 8 + 24 + 8 + 4;
    ASSERT_EQ(GetU32(bytes, thirdMaterial), kMeshNoMaterial);
    // Patches the shared buffer in place, so changes last from call to call. The read flag tells a
    // mesh without a material from a refused payload, as both give a null pointer.
    auto thirdMaterialRead = [&](const MaterialList* list, uint32_t saved, bool* read) {
        PutU32(bytes, thirdMaterial, saved);
        MeshHeader* got = ReadBytes<MeshHeader*>(
            bytes, [&](Stream* stream) { return MeshStreamRead(stream, &owner_, list, owner_.numVertices); });
        *read = got != nullptr;
        Material* material = got ? MeshHeaderGetMeshes(got)[2].material : nullptr;
        MeshHeaderDestroy(got);
        return material;
    };
    bool read = false;
    EXPECT_EQ(thirdMaterialRead(&list_, 0, &read), materials_[0]);
    EXPECT_TRUE(read);
    // Over an empty list both kMeshNoMaterial and 0 mean no material; 1 is refused.
    MaterialList empty{};
    // Meshes 0 and 1 were saved with materials 0 and 1. Index 1 does not exist in an empty list,
    // so unless it is patched the read would be refused before the third mesh could be judged.
    PutU32(bytes, 12 + 4, kMeshNoMaterial);
    PutU32(bytes, 12 + 8 + 24 + 4, 0);
    EXPECT_EQ(thirdMaterialRead(&empty, kMeshNoMaterial, &read), nullptr);
    EXPECT_TRUE(read);
    EXPECT_EQ(thirdMaterialRead(&empty, 0, &read), nullptr);
    EXPECT_TRUE(read);
    EXPECT_EQ(thirdMaterialRead(&empty, 1, &read), nullptr);
    EXPECT_FALSE(read);
    TakeError();
}

TEST_F(SceneMesh, MalformedPayloadsAreRefused)
{
    MeshHeader* header = ThreeMeshes();
    const Bytes valid = Write(header);
    MeshHeaderDestroy(header);
    // Taken once the source header is gone, so a refused read must give back the header block it
    // may already have allocated.
    const int64_t baseline = CountingMemory::live;
    auto refused = [&](const Bytes& bytes, const std::string& what) {
        TakeError();
        EXPECT_EQ(Read(bytes), nullptr) << what;
        EXPECT_NE(TakeError().code, kErrorNone) << what;
        EXPECT_EQ(CountingMemory::live, baseline) << what;
    };
    for (size_t length = 0; length < valid.size(); ++length) {
        refused(Bytes(valid.begin(), valid.begin() + length), "prefix " + std::to_string(length));
    }
    struct Case
    {
        const char* what;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"mesh counts over the total", 12, 9},
        {"total below the meshes", 8, 8},
        {"material 5 of 3", 16, 5},
        {"index at the vertex count", 20, 10},
        {"70000 meshes", 4, 70000},
        {"2^31 indices", 8, 0x80000000},
    };
    for (const Case& c : cases) {
        Bytes bytes = valid;
        PutU32(bytes, c.offset, c.value);
        refused(bytes, c.what);
    }
}

TEST_F(SceneMesh, EmptyHeaderAndSerials)
{
    MeshHeader* empty = MeshHeaderGetEmpty();
    EXPECT_EQ(empty->numMeshes, 0);
    // The empty header is shared: destroying it must leave it in place, since the build on the
    // next line has to return the same pointer.
    MeshHeaderDestroy(empty);
    EXPECT_EQ(MeshBuild(MeshBuildListCreate(0), 1), empty);
    EXPECT_EQ(MeshBuild(nullptr, 1), nullptr);
    uint16_t serial = MeshHeaderNextSerial();
    // The cast lets the comparison hold when the serial wraps from 65535 to 0.
    EXPECT_EQ(MeshHeaderNextSerial(), uint16_t(serial + 1));
    // The materials belong to the running engine, so they go before it stops. After the restart
    // the serial begins again at 1.
    ReleaseMaterials();
    ASSERT_TRUE(EngineStop() && EngineStart());
    EXPECT_EQ(MeshHeaderNextSerial(), 1);
}

// Builds with one entry of the builder table. An entry without a strip function makes a plain
// triangle list through flag 0. The callback is reset afterwards because it would otherwise stay
// in force for later MeshBuild calls.
MeshHeader* BuildWith(const MeshBuilderEntry& builder, MeshBuildList* list)
{
    MeshSetBuildCallBack(builder.strips, nullptr);
    MeshHeader* header = MeshBuild(list, builder.strips ? 1 : 0);
    MeshSetBuildCallBack(nullptr, nullptr);
    return header;
}

TEST_F(SceneMesh, EveryBuilderDrawsItsInputOnce)
{
    // One build first, so the build-list pool holds its block.
    MeshHeaderDestroy(MeshBuild(MeshShapeBuildList(MeshShapeFan(1), materials_), 1));
    for (const MeshShape& shape : MeshShapesStandard()) {
        for (const MeshBuilderEntry& builder : kMeshBuilders) {
            // Taken before the build list is made, so the check at the end also proves that
            // MeshBuild frees the list it is given.
            const int64_t baseline = CountingMemory::live;
            MeshHeader* header = BuildWith(builder, MeshShapeBuildList(shape, materials_));
            ASSERT_NE(header, nullptr) << builder.name << " " << shape.name;
            // MeshCheckHeader returns a description of the first mismatch it reports, or an empty
            // string when the header matches the shape.
            EXPECT_EQ(MeshCheckHeader(header, shape, materials_, builder.keepsWinding), "")
                << builder.name << " " << shape.name;
            MeshHeaderDestroy(header);
            EXPECT_EQ(CountingMemory::live, baseline) << builder.name << " " << shape.name;
        }
    }
}

TEST_F(SceneMesh, SmallStrips)
{
    MeshShape single{"single", {{{0, 1, 2}, 0}}};
    // The edge between 1 and 2 runs in opposite directions in the two triangles, so they join into
    // the strip 0, 1, 2, 3. In samePair it runs from 1 to 2 in both.
    MeshShape pair{"pair", {{{0, 1, 2}, 0}, {{2, 1, 3}, 0}}};
    MeshShape samePair{"same winding", {{{0, 1, 2}, 0}, {{1, 2, 3}, 0}}};
    struct Case
    {
        const MeshShape* shape;
        uint32_t indices;
    } cases[] = {{&single, 3}, {&pair, 4}};
    for (const Case& c : cases) {
        MeshHeader* header = MeshBuild(MeshShapeBuildList(*c.shape, materials_), 1);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->numMeshes, 1);
        EXPECT_EQ(header->totalIndices, c.indices) << c.shape->name;
        MeshHeaderDestroy(header);
    }
    // Equally wound neighbours share no edge: two strips joined by a bridge.
    MeshHeader* header = MeshBuild(MeshShapeBuildList(samePair, materials_), 1);
    EXPECT_EQ(MeshCheckHeader(header, samePair, materials_, true), "");
    EXPECT_GT(header->totalIndices, 4u);
    MeshHeaderDestroy(header);
}

TEST_F(SceneMesh, MaterialAtSeveralIndicesSortsAsOne)
{
    // List [A, B, A]: triangles on index 0 and 2 share one mesh.
    MeshBuildList* list = MeshBuildListCreate(0);
    // Material index per triangle. Triangles 0, 2, 3 and 4 fall on A through index 0 or 2, which
    // makes 12 indices; triangles 1 and 5 fall on B.
    const uint16_t indexOf[] = {0, 1, 2, 0, 2, 1};
    Material* materialOf[] = {materials_[0], materials_[1], materials_[0]};
    for (uint16_t i = 0; i < 6; ++i) {
        uint16_t index = indexOf[i];
        ASSERT_NE(MeshBuildListAddTriangle(list, materialOf[index], uint16_t(3 * i), uint16_t(3 * i + 1),
                                           uint16_t(3 * i + 2), index, 0, 0, 0),
                  nullptr);
    }
    MeshHeader* header = MeshBuildLists(list);
    // Unlike MeshBuild, MeshBuildLists leaves the list to the caller.
    MeshBuildListDestroy(list);
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(header->numMeshes, 2);
    const Mesh* meshes = MeshHeaderGetMeshes(header);
    EXPECT_EQ(meshes[0].material, materials_[0]);
    EXPECT_EQ(meshes[0].numIndices, 12u);
    // Build order kept within the material.
    EXPECT_EQ(meshes[0].indices[0], 0);
    // Triangle i uses vertices 3i to 3i + 2, so A's second triangle, number 2, starts at vertex 6.
    EXPECT_EQ(meshes[0].indices[3], 6);
    MeshHeaderDestroy(header);
}

TEST_F(SceneMesh, OneStripPerTriangle)
{
    MeshShape fan = MeshShapeFan(5);
    MeshBuildList* list = MeshShapeBuildList(fan, materials_);
    MeshHeader* header = MeshBuildOneStripPerTriangle(list, nullptr);
    MeshBuildListDestroy(list);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->flags, kMeshTriangleStrip);
    EXPECT_EQ(header->numMeshes, 5);
    EXPECT_EQ(header->totalIndices, 15u);
    // Five fan triangles span seven vertices, so the last strip ends on vertex 6.
    EXPECT_EQ(MeshHeaderGetMeshes(header)[4].indices[2], 6);
    MeshHeaderDestroy(header);
}

} // namespace
