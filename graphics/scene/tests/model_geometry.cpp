// Geometries: creation limits, texture sets, morph targets, meshes on
// unlock, transformation and chunk 0x0F with its refusals.
#include <cstring>

#include "graphics/core/littleendian.h"
#include "graphics/core/matrix.h"
#include "graphics/scene/geometry.h"
#include "graphics/scene/material.h"
#include "graphics/scene/mesh.h"
#include "graphics/scene/sceneids.h"
#include "graphics/scene/tests/scenetesting.h"

namespace {

// Geometry tests share one quad that uses every optional array at once, so a single object covers
// the whole chunk layout. The byte offsets in the tests below depend on its exact shape, and
// changing Quad means recalculating them.
class SceneGeometry : public SceneFixture
{
  protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        ASSERT_TRUE(StartScene(true));
    }

    /// 4 vertices, 2 triangles on two materials, pre-lit, normals, 2 sets, 2 targets.
    Geometry* Quad()
    {
        Geometry* geometry = GeometryCreate(4, 2, kGeometryPreLit | kGeometryNormals | kGeometryTextured2);
        GeometryAddMorphTarget(geometry);
        Material* a = MaterialCreate();
        Material* b = MaterialCreate();
        b->colour = {1, 2, 3, 4};
        GeometryTriangleSetVertexIndices(geometry, &geometry->triangles[0], 0, 1, 2);
        GeometryTriangleSetVertexIndices(geometry, &geometry->triangles[1], 2, 1, 3);
        // Material a is named first and takes index 0, b takes index 1. The chunk stores these
        // indices in its triangles.
        GeometryTriangleSetMaterial(geometry, &geometry->triangles[0], a);
        GeometryTriangleSetMaterial(geometry, &geometry->triangles[1], b);
        MaterialRelease(a);
        MaterialRelease(b);
        for (int t = 0; t < 2; ++t) {
            MorphTarget& target = geometry->morphTargets[t];
            for (int v = 0; v < 4; ++v) {
                // The bits of v spread the corners over the unit square, and target t is shifted
                // by t along x. Vertex 3 of target 1 thus lies at (1 + 1, 1, 0), the x = 2 looked
                // for after the round trip.
                target.vertices[v] = {float(v & 1) + t, float(v >> 1), 0.0f};
                target.normals[v] = {0.0f, 0.0f, 1.0f};
            }
            MorphTargetCalcBoundingSphere(&target, &target.boundingSphere);
        }
        for (int v = 0; v < 4; ++v) {
            // Values that vary with the vertex number let the round trip notice swapped vertices
            // as well as lost ones.
            geometry->preLitColours[v] = {uint8_t(v), 20, 30, 255};
            geometry->texCoords[0][v] = {float(v), 0.5f};
            geometry->texCoords[1][v] = {0.25f, float(v)};
        }
        return GeometryUnlock(geometry);
    }

    static Bytes Write(const Geometry* geometry)
    {
        return WriteBytes([&](Stream* stream) { return GeometryStreamWrite(geometry, stream) != nullptr; });
    }
    static Geometry* Read(const Bytes& bytes)
    {
        return ReadBytes<Geometry*>(bytes, [](Stream* stream) {
            return StreamFindChunk(stream, kChunkGeometry, nullptr, nullptr) ? GeometryStreamRead(stream)
                                                                             : nullptr;
        });
    }
};

TEST_F(SceneGeometry, CreationLimits)
{
    TakeError();
    // A negative count gives null without recording an error, unlike a count that is too large.
    EXPECT_EQ(GeometryCreate(-1, 0, 0), nullptr);
    EXPECT_EQ(TakeError().code, kErrorNone);
    // 65535 is the largest vertex count accepted, and 65536 the first one refused. A new geometry
    // starts with one reference, one morph target and triangles that have no material yet.
    Geometry* largest = GeometryCreate(65535, 1, 0);
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(largest->triangles[0].material, kGeometryNoMaterial);
    EXPECT_EQ(largest->refCount, 1);
    EXPECT_EQ(largest->numMorphTargets, 1);
    GeometryRelease(largest);
    EXPECT_EQ(GeometryCreate(65536, 1, 0), nullptr);
    ErrorRecord error = TakeError();
    EXPECT_EQ(error.pluginId, kPluginIdScene);
    EXPECT_EQ(error.code, kErrorSceneTooManyVertices);
}

TEST_F(SceneGeometry, TextureSetsFromTheFormatWord)
{
    // A count in bits 16 to 23 wins over the flags: 0x00030004 gives three sets although 0x04
    // alone gives one. The flags are then made to match, one for a single set and the other for
    // more.
    struct Case
    {
        uint32_t format;
        int32_t sets;
        uint32_t flags;
    } cases[] = {{0x80, 2, kGeometryTextured2},
                 {0x00030004, 3, kGeometryTextured2},
                 {0x04, 1, kGeometryTextured},
                 {0, 0, 0},
                 {0x00080000, 8, kGeometryTextured2}};
    for (const Case& c : cases) {
        Geometry* geometry = GeometryCreate(3, 1, c.format);
        ASSERT_NE(geometry, nullptr) << std::hex << c.format;
        EXPECT_EQ(geometry->numTexCoordSets, c.sets) << std::hex << c.format;
        EXPECT_EQ(geometry->format & (kGeometryTextured | kGeometryTextured2), c.flags)
            << std::hex << c.format;
        // The count moves into numTexCoordSets and its bits are cleared from the stored format;
        // writing puts them back.
        EXPECT_EQ(geometry->format & 0x00FF0000, 0u);
        for (int s = 0; s < c.sets; ++s) {
            EXPECT_NE(geometry->texCoords[s], nullptr);
        }
        GeometryRelease(geometry);
    }
    // Eight sets are the limit, so nine are refused.
    EXPECT_EQ(GeometryCreate(3, 1, 0x00090000), nullptr);
}

TEST_F(SceneGeometry, ByteExactRoundTrip)
{
    Geometry* geometry = Quad();
    ASSERT_NE(geometry, nullptr);
    Bytes bytes = Write(geometry);
    ASSERT_EQ(bytes.size(), 12 + GeometryStreamGetSize(geometry));
    EXPECT_EQ(GetU32(bytes, 4), GeometryStreamGetSize(geometry));
    // Sixteen bytes of counts and format, 4 colours of 4 bytes, 8 bytes for each of 2 * 4
    // coordinates and 2 triangles, then per target 24 bytes of sphere and flags plus positions and
    // normals at 12 bytes a vertex: 16 + 16 + 80 + 240 = 352.
    const uint32_t structSize = 16 + 4 * 4 + 8 * (2 * 4 + 2) + 2 * (24 + 2 * 12 * 4);
    EXPECT_EQ(GetU32(bytes, 16), structSize);
    EXPECT_EQ(GetU32(bytes, 24), 0x00020000u | geometry->format);
    // Triangles after the colours and both sets: (v0 << 16 | v1), (v2 << 16 | material).
    const size_t triangles = 24 + 16 + 16 + 2 * 32;
    EXPECT_EQ(GetU32(bytes, triangles), 0x00000001u);
    EXPECT_EQ(GetU32(bytes, triangles + 4), 0x00020000u);
    // Triangle 1 has the vertices 2, 1, 3 and material index 1, which packs into 2 << 16 | 1 and 3
    // << 16 | 1.
    EXPECT_EQ(GetU32(bytes, triangles + 8), 0x00020001u);
    EXPECT_EQ(GetU32(bytes, triangles + 12), 0x00030001u);

    Geometry* read = Read(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->numMorphTargets, 2);
    EXPECT_EQ(read->morphTargets[1].vertices[3].x, 2.0f);
    EXPECT_EQ(read->morphTargets[0].normals[2].z, 1.0f);
    EXPECT_EQ(read->preLitColours[3].red, 3);
    EXPECT_EQ(read->texCoords[1][2].v, 2.0f);
    EXPECT_EQ(read->materials.count, 2);
    EXPECT_EQ(GeometryTriangleGetMaterial(read, &read->triangles[1])->colour.alpha, 4);
    ASSERT_NE(read->mesh, nullptr);
    EXPECT_EQ(read->mesh->numMeshes, 2);
    // Writing the copy again compares the whole chunk, including the fields not checked one by one
    // above.
    EXPECT_EQ(Write(read), bytes);
    GeometryRelease(read);
    GeometryRelease(geometry);
}

TEST_F(SceneGeometry, EmptyGeometryAndSpheres)
{
    Geometry* empty = GeometryCreate(0, 0, kGeometryPreLit | kGeometryTextured);
    GeometryAddMorphTarget(empty);
    GeometryUnlock(empty);
    Bytes bytes = Write(empty);
    // Without vertices or triangles each of the two targets still writes its 24 bytes of sphere
    // and flags, and the optional arrays add nothing.
    EXPECT_EQ(GetU32(bytes, 16), 16u + 24 * 2);
    // Unlocking an empty geometry gives it the shared empty mesh header, so the mesh is not null
    // even here.
    EXPECT_EQ(empty->mesh, MeshHeaderGetEmpty());
    GeometryRelease(empty);

    Geometry* pair = GeometryCreate(2, 0, 0);
    pair->morphTargets[0].vertices[0] = {0, 0, 0};
    pair->morphTargets[0].vertices[1] = {2, 0, 0};
    Sphere sphere;
    MorphTargetCalcBoundingSphere(&pair->morphTargets[0], &sphere);
    EXPECT_EQ(sphere.centre.x, 1.0f);
    // Points at x = 0 and 2 have a half distance of 1, and the sphere comes out slightly larger so
    // that the points do not sit exactly on its surface.
    EXPECT_NEAR(sphere.radius, 1.001f, 1e-6f);
    GeometryRelease(pair);

    // A space geometry keeps its radius through a transformation.
    Geometry* space = GeometryCreateSpace(5.0f);
    Matrix matrix;
    // Zeroing first leaves no member of the matrix uninitialised; the three axes and the position
    // are filled in by hand afterwards.
    std::memset(&matrix, 0, sizeof(matrix));
    matrix.right.x = matrix.up.y = matrix.at.z = 1.0f;
    matrix.pos = {3, 0, 0};
    ASSERT_EQ(GeometryTransform(space, &matrix), space);
    EXPECT_EQ(space->morphTargets[0].boundingSphere.radius, 5.0f);
    GeometryRelease(space);
}

TEST_F(SceneGeometry, TransformedNormalsStayUnitLong)
{
    Geometry* geometry = Quad();
    // Scaled by 3 along x and 0.5 along z, turned about y, moved: the normals
    // turn with the points and come out of the scale at length 1.
    Matrix matrix;
    std::memset(&matrix, 0, sizeof(matrix));
    matrix.right = {0, 0, -3};
    matrix.up = {0, 1, 0};
    matrix.at = {0.5f, 0, 0};
    matrix.pos = {7, -2, 1};
    ASSERT_EQ(GeometryTransform(geometry, &matrix), geometry);
    for (int t = 0; t < geometry->numMorphTargets; ++t) {
        // The normal (0, 0, 1) picks out the at row and becomes (0.5, 0, 0), which must be brought
        // back to length 1 as (1, 0, 0).
        for (int v = 0; v < geometry->numVertices; ++v) {
            const V3d n = geometry->morphTargets[t].normals[v];
            EXPECT_NEAR(n.x, 1.0f, 1e-3f) << t << ", " << v;
            EXPECT_NEAR(n.y, 0.0f, 1e-3f);
            EXPECT_NEAR(n.z, 0.0f, 1e-3f);
        }
    }
    // Vertex 3 is (1, 1, 0), so its z is -3 from the right row, 0 from the up row and 1 from the
    // position: -2.
    EXPECT_EQ(geometry->morphTargets[0].vertices[3].z, -2.0f) << "the points take the scale";
    GeometryRelease(geometry);
}

TEST_F(SceneGeometry, UnlockBuildsOnceAndTriangleLocksRebuild)
{
    Geometry* geometry = Quad();
    MeshHeader* first = geometry->mesh;
    // The serial is saved now because the triangle lock drops this mesh header. A rebuilt mesh
    // could land at the same address, so the serial and not the pointer shows that it is new.
    const uint16_t serial = first->serial;
    EXPECT_EQ(GeometryUnlock(geometry)->mesh, first);
    // Locking the vertices alone leaves the triangle lists valid, so the mesh is kept.
    GeometryLock(geometry, kGeometryLockVertices);
    EXPECT_EQ(GeometryUnlock(geometry)->mesh, first);
    GeometryLock(geometry, kGeometryLockTriangles);
    EXPECT_EQ(geometry->mesh, nullptr);
    GeometryUnlock(geometry);
    ASSERT_NE(geometry->mesh, nullptr);
    EXPECT_NE(geometry->mesh->serial, serial);
    GeometryRelease(geometry);
}

TEST_F(SceneGeometry, TrianglesOfNoMaterialFormTheirOwnMesh)
{
    Geometry* geometry = GeometryCreate(6, 3, 0);
    Material* material = MaterialCreate();
    for (int t = 0; t < 3; ++t) {
        // The triangles are (0, 1, 2), (2, 3, 4) and (4, 5, 0); the modulo wraps the last index
        // back to 0.
        GeometryTriangleSetVertexIndices(geometry, &geometry->triangles[t], uint16_t(2 * t),
                                         uint16_t(2 * t + 1), uint16_t((2 * t + 2) % 6));
    }
    GeometryTriangleSetMaterial(geometry, &geometry->triangles[1], material);
    MaterialRelease(material);
    ASSERT_NE(GeometryUnlock(geometry), nullptr);
    ASSERT_EQ(geometry->mesh->numMeshes, 2);
    const Mesh* meshes = MeshHeaderGetMeshes(geometry->mesh);
    // The order of the two meshes is left open, so the one without a material is looked up.
    // Triangles 0 and 2 fall into it and give 2 * 3 = 6 indices.
    EXPECT_EQ(meshes[0].material == nullptr ? meshes[0].numIndices : meshes[1].numIndices, 6u);
    EXPECT_EQ(GeometryTriangleGetMaterial(geometry, &geometry->triangles[0]), nullptr);
    GeometryRelease(geometry);
}

TEST_F(SceneGeometry, TransformRefusesNativeAndKeepsTheReference)
{
    Geometry* native = GeometryCreate(3, 1, kGeometryNative);
    ASSERT_NE(native, nullptr);
    // A native geometry gets no triangle array even when a triangle is asked for, so code that
    // walks the triangles has to check for null.
    EXPECT_EQ(native->triangles, nullptr);
    Matrix matrix;
    std::memset(&matrix, 0, sizeof(matrix));
    matrix.right.x = matrix.up.y = matrix.at.z = 1.0f;
    EXPECT_EQ(GeometryTransform(native, &matrix), nullptr);
    // A refused transformation must not consume the caller's reference, which is still needed for
    // the release below.
    EXPECT_EQ(native->refCount, 1);
    GeometryRelease(native);
}

class SceneGeometryRefused : public SceneGeometry
{
  protected:
    void ExpectRefused(const Bytes& bytes, const std::string& what)
    {
        // The baseline is taken afresh on every call, so each refusal has to give back all it
        // allocated on its own account.
        const int64_t baseline = CountingMemory::live;
        TakeError();
        EXPECT_EQ(Read(bytes), nullptr) << what;
        EXPECT_NE(TakeError().code, kErrorNone) << what;
        EXPECT_EQ(CountingMemory::live, baseline) << what;
    }
};

TEST_F(SceneGeometryRefused, EveryPrefixAndCorruption)
{
    Geometry* geometry = Quad();
    const Bytes valid = Write(geometry);
    GeometryRelease(geometry);
    Geometry* warm = Read(valid);
    ASSERT_NE(warm, nullptr);
    GeometryRelease(warm);
    // A step of 3 over 4-byte words still cuts at every position within a word over time, at a
    // third of the reads.
    for (size_t length = 0; length < valid.size(); length += 3) {
        ExpectRefused(Bytes(valid.begin(), valid.begin() + length), "prefix " + std::to_string(length));
    }
    const size_t triangles = 24 + 16 + 16 + 2 * 32;
    struct Case
    {
        const char* what;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"set count 9", 24, 0x00090000 | kGeometryPreLit | kGeometryNormals | kGeometryTextured2},
        {"vertex count 70000", 32, 70000},
        {"negative triangle count", 28, uint32_t(-1)},
        {"triangle count 2^28", 28, 1u << 28},
        {"morph targets 2^31", 36, 0x80000000},
        {"vertex index 4 of 4", triangles, 0x00040001},
        {"material index 5 of 2", triangles + 4, 0x00020005},
    };
    for (const Case& c : cases) {
        Bytes bytes = valid;
        PutU32(bytes, c.offset, c.value);
        ExpectRefused(bytes, c.what);
    }

    // Coordinates, positions, normals and bounding spheres are finite numbers: any
    // that is not refuses the geometry, and the refusal names its offset. The quad's
    // arrays follow the struct (24..40): colours, two coordinate sets, triangles,
    // then per target a sphere, two flags, positions and normals.
    struct Field
    {
        const char* what;
        size_t offset;
        float stored;
    } fields[] = {
        {"second set's v of vertex 0", 60, 0.5f},
        {"first target's sphere radius", 148, -1.0f},
        {"x of vertex 1", 172, 1.0f},
        {"z of the first normal", 216, 1.0f},
        {"second target's sphere centre x", 256, -1.0f},
        {"second target's vertex 0", 280, 1.0f},
    };
    for (const Field& f : fields) {
        // A negative `stored` marks a sphere value, which is computed and not written by the test.
        // For the others the known value is checked first, to prove that the offset points at the
        // intended field.
        if (f.stored >= 0.0f) {
            ASSERT_EQ(GetF32(valid, f.offset), f.stored) << f.what;
        }
        for (uint32_t bits : kNotFiniteBits) {
            Bytes bytes = valid;
            PutU32(bytes, f.offset, bits);
            ExpectRefused(bytes, f.what);
            // ExpectRefused has already taken the error record, so the refused offset has to be
            // kept apart from it.
            EXPECT_EQ(TakeRefusedOffset(), int64_t(f.offset)) << f.what;
        }
    }

    // Morph targets whose heads fit the struct but whose vertices cannot are
    // refused before their arrays are allocated.
    Bytes many = valid;
    // The struct is 352 bytes, which leaves 336 behind the fixed words and room for 14 target
    // heads of 24 bytes. The 60000 vertices, at 12 bytes a position, would need 720000 bytes.
    const uint32_t room = LittleEndianGetU32(&many[16]) - 16;
    PutU32(many, 32, 60000);
    PutU32(many, 36, room / 24);
    CountingMemory::largest = 0;
    ExpectRefused(many, "targets without room for their vertices");
    // The largest single request must stay below one target's positions, which shows that the size
    // check comes before that allocation.
    EXPECT_LT(CountingMemory::largest, size_t{60000 * 12});
}

} // namespace
