// Triangle-list volumes: bounds per source kind, the default queries over a
// world, its sectors' collision trees and a geometry, capacity limits and
// the replaceable callback.
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "graphics/scene/geometry.h"
#include "graphics/scene/material.h"
#include "graphics/scene/world.h"
#include "graphics/scene/worldbuild/worldbuild.h"
#include "graphics/scene/worldbuild/worldshapes.h"
#include "physics/core/utils/maths.h"
#include "physics/core/utils/vec3.h"
#include "physics/core/volume/dispatch.h"
#include "physics/core/volume/tests/volumetesting.h"
#include "physics/core/volume/trilist.h"
#include "physics/core/volume/typetable.h"
#include "tools/scenebuild/sceneengine.h"

using namespace olp;

namespace {

// Fixture with a terrain world cut into several sectors, so that the same triangles can be listed
// through the world or sector by sector. The pointers in sectors_ belong to world_ and are good
// only until it is destroyed.
class Trilist : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(SceneEngineStart());
        material_ = MaterialCreate();
        WorldBuildLimits limits;
        // A small leaf limit makes the terrain split. The size check at the end of SetUp insists
        // on more than one sector, since with a single one the world and sector comparison would
        // prove little.
        limits.leafTriangles = 64;
        limits.collisionLeaf = 4;
        world_ = WorldBuild(WorldSoupTerrain(400, 40.0f, {material_}), limits);
        ASSERT_NE(world_, nullptr);
        WorldForAllSectors(
            world_,
            [](WorldSector* sector, void* data) {
                static_cast<std::vector<WorldSector*>*>(data)->push_back(sector);
                return sector;
            },
            &sectors_);
        ASSERT_GT(sectors_.size(), 1u);
    }

    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the world uses the material, and both need
        // the engine.
        WorldDestroy(world_);
        MaterialRelease(material_);
        SceneEngineStop();
    }

    /// The (source, index) pairs a list's default query gives for `box`.
    std::set<std::pair<void*, uint64_t>> List(OlpVolume* list, const OlpBBox& box, uint32_t* flags = nullptr)
    {
        std::vector<OlpTriangleData> room(4096);
        // The count of 77 and flags of 0xFF are deliberate rubbish: the query has to overwrite
        // both, not add to them.
        OlpTrilistQuery query = {room.data(), 77, uint32_t(room.size()), 0xFF, nullptr};
        OlpTrilistGetCallback(list)(list, nullptr, &box, 0, &query);
        // A full array could mean the listing was cut short, and comparing two cut listings would
        // say nothing.
        EXPECT_LT(query.count, query.capacity);
        if (flags != nullptr) {
            *flags = query.flags;
        }
        // A set makes the comparison independent of the order in which triangles are found. It
        // also merges repeats, so a triangle listed twice goes unnoticed here.
        std::set<std::pair<void*, uint64_t>> found;
        for (uint32_t i = 0; i < query.count; ++i) {
            found.insert({room[i].source, room[i].index});
            EXPECT_EQ(room[i].edgeFlags, 0xFu) << "a source without bits gives every face and edge";
        }
        return found;
    }

    static OlpBBox Box(V3d min, V3d max)
    {
        OlpBBox box{};
        box.min = min;
        box.max = max;
        return box;
    }

    Material* material_ = nullptr;
    World* world_ = nullptr;
    std::vector<WorldSector*> sectors_;
};

TEST_F(Trilist, BoundsFollowTheSourceKind)
{
    OlpVolume list;
    // An unbounded list needs no source: it answers with a fixed box of 10000 either way and the
    // largest float as its radius.
    OlpTrilistInit(&list, nullptr, kOlpTrilistUnbounded);
    OlpBBox box;
    OlpSphere sphere;
    ASSERT_NE(OlpVolumeGetBBox(&list, nullptr, 0, &box), nullptr);
    ExpectNearV3(box.max, {10000, 10000, 10000});
    ExpectNearV3(box.min, {-10000, -10000, -10000});
    ASSERT_NE(list.descriptor->getBoundingSphere(&list, &sphere), nullptr);
    EXPECT_EQ(sphere.radius, kOlpFloatMax);

    OlpTrilistSetSource(&list, world_, kOlpTrilistWorld);
    // The margin widens the world's own box by 0.5 on each side.
    OlpVolumeSetMargin(&list, 0.5f);
    ASSERT_NE(OlpVolumeGetBBox(&list, nullptr, 0, &box), nullptr);
    ExpectNearV3(box.max, world_->boundingBox.sup + V3d{0.5f, 0.5f, 0.5f});
    ExpectNearV3(box.min, world_->boundingBox.inf - V3d{0.5f, 0.5f, 0.5f});
    Matrix moved = Translation({100, 0, 0});
    ASSERT_NE(OlpVolumeGetBBox(&list, &moved, 0, &box), nullptr);
    // The matrix moves the box by 100 and the margin still adds its 0.5, so the upper x bound
    // shifts by 100.5.
    EXPECT_NEAR(box.max.x, world_->boundingBox.sup.x + 100.5f, 1e-3f);

    // A kind the bounds functions do not handle makes them return null, so callers have to check
    // the result before reading the box or sphere.
    OlpTrilistSetSource(&list, sectors_[0], 7);
    EXPECT_EQ(OlpVolumeGetBBox(&list, nullptr, 0, &box), nullptr);
    EXPECT_EQ(list.descriptor->getBoundingSphere(&list, &sphere), nullptr);
    EXPECT_EQ(OlpVolumeGetBuiltinDescriptor(kOlpTypeTrilist), &kOlpTrilistDescriptor);
    EXPECT_EQ(kOlpTrilistDescriptor.flags, kOlpVolumeCompound | kOlpVolumeWorldQuery);
}

TEST_F(Trilist, WorldAndSectorListsGiveTheSameTriangles)
{
    OlpVolume worldList;
    OlpTrilistInit(&worldList, world_, kOlpTrilistWorld);
    // The y range is wide so that x and z do the selecting: a centred square, an off-centre block
    // and a strip one unit wide.
    const OlpBBox boxes[] = {Box({-5, -50, -5}, {5, 50, 5}), Box({-20, -50, 3}, {-1, 50, 19}),
                             Box({8, -50, -30}, {9, 50, 30})};
    for (const OlpBBox& box : boxes) {
        uint32_t flags = 0;
        auto fromWorld = List(&worldList, box, &flags);
        // The world query reports no flags, while the sector query below reports that its
        // triangles came from the collision tree.
        EXPECT_EQ(flags, 0u);
        // Without this check two empty listings would pass as equal.
        EXPECT_FALSE(fromWorld.empty());
        std::set<std::pair<void*, uint64_t>> fromSectors;
        for (WorldSector* sector : sectors_) {
            OlpVolume sectorList;
            OlpTrilistInit(&sectorList, sector, kOlpTrilistSector);
            auto part = List(&sectorList, box, &flags);
            EXPECT_EQ(flags, kOlpTrilistFromTree);
            fromSectors.insert(part.begin(), part.end());
        }
        // The sets can be compared directly because a world listing names the sector as each
        // triangle's source, just as a sector listing does.
        EXPECT_EQ(fromWorld, fromSectors);
    }
}

TEST_F(Trilist, WorldTrianglesCarryTheirVerticesAndNormals)
{
    OlpVolume list;
    OlpTrilistInit(&list, world_, kOlpTrilistWorld);
    OlpTriangleData room[64];
    OlpBBox box = Box({-3, -50, -3}, {3, 50, 3});
    // Running out of the 64 slots would do no harm here, since each triangle is checked on its
    // own.
    OlpTrilistQuery query = {room, 0, 64, 0, nullptr};
    OlpTrilistDefaultQuery(&list, nullptr, &box, 0, &query);
    ASSERT_GT(query.count, 0u);
    for (uint32_t i = 0; i < query.count; ++i) {
        // Source and index together lead back to the original triangle: the index counts within
        // that sector's array, not across the world.
        auto* sector = static_cast<WorldSector*>(room[i].source);
        ASSERT_LT(room[i].index, sector->numTriangles);
        const WorldSectorTriangle& t = sector->triangles[room[i].index];
        ExpectNearV3(room[i].a, sector->vertices[t.vertex[0]]);
        ExpectNearV3(room[i].c, sector->vertices[t.vertex[2]]);
        EXPECT_NEAR(Length(room[i].normal), 1.0f, 1e-3f);
        EXPECT_GT(room[i].normal.y, 0.0f) << "terrain faces up";
    }
}

TEST_F(Trilist, CapacityBoundsTheListing)
{
    OlpVolume list;
    OlpBBox everything = Box({-100, -100, -100}, {100, 100, 100});
    OlpTriangleData room[3];
    for (uint32_t kind : {kOlpTrilistWorld, kOlpTrilistSector}) {
        // The cast gives both branches of the conditional a common pointer type.
        OlpTrilistInit(&list, kind == kOlpTrilistWorld ? static_cast<void*>(world_) : sectors_[0], kind);
        // The room holds three triangles, so the largest capacity fills it exactly and one write
        // more would overrun it. Capacity 0 must list nothing and still replace the starting count
        // of 99.
        for (uint32_t capacity : {0u, 1u, 3u}) {
            OlpTrilistQuery query = {room, 99, capacity, 0, nullptr};
            OlpTrilistDefaultQuery(&list, nullptr, &everything, 0, &query);
            EXPECT_EQ(query.count, capacity) << "kind " << kind;
        }
    }
}

TEST_F(Trilist, GeometryListsTakeTheBoxIntoTheirFrame)
{
    Geometry* geometry = GeometryCreate(3, 1, 0);
    ASSERT_NE(geometry, nullptr);
    V3d* v = geometry->morphTargets[0].vertices;
    v[0] = {0, 0, 0};
    v[1] = {0, 0, 1};
    v[2] = {1, 0, 0};
    GeometryTriangleSetVertexIndices(geometry, &geometry->triangles[0], 0, 1, 2);
    // The sphere is computed here because the list's bounding sphere is compared with it at the
    // end of the test.
    MorphTargetCalcBoundingSphere(&geometry->morphTargets[0], &geometry->morphTargets[0].boundingSphere);
    GeometryUnlock(geometry);
    OlpVolume list;
    OlpTrilistInit(&list, geometry, kOlpTrilistGeometry);
    OlpTriangleData room[4];
    Matrix placed = Translation({50, 0, 0});
    // Taken back through the translation by 50, this box spans x from -0.1 to 0.3 and z from 0.1
    // to 0.3, which overlaps the triangle at the origin.
    OlpBBox nearPlaced = Box({49.9f, -0.1f, 0.1f}, {50.3f, 0.1f, 0.3f});
    OlpTrilistQuery query = {room, 0, 4, 0, nullptr};
    OlpTrilistDefaultQuery(&list, &placed, &nearPlaced, 0, &query);
    EXPECT_EQ(query.count, 1u);
    EXPECT_EQ(query.flags, kOlpTrilistFromObject);
    // Without a matrix the box is taken as it is: nothing near x = 50.
    OlpTrilistDefaultQuery(&list, nullptr, &nearPlaced, 0, &query);
    // The query record is reused, so this also shows that the earlier count of 1 is reset.
    EXPECT_EQ(query.count, 0u);
    OlpSphere sphere;
    ASSERT_NE(list.descriptor->getBoundingSphere(&list, &sphere), nullptr);
    EXPECT_NEAR(sphere.radius, geometry->morphTargets[0].boundingSphere.radius, 1e-6f);
    GeometryRelease(geometry);
}

TEST_F(Trilist, TheCallbackCanBeReplacedAndRestored)
{
    // Static, because a lambda that converts to a plain function pointer cannot capture a local
    // variable.
    static int calls = 0;
    OlpTrilistCallback own = [](const OlpVolume*, const Matrix*, const OlpBBox*, uintptr_t word,
                                OlpTrilistQuery* query) {
        // Adding the word, not 1, lets a single total show both that the callback ran once and
        // that the word 5 reached it.
        calls += int(word);
        query->count = 0;
        return query;
    };
    OlpVolume list;
    OlpTrilistInit(&list, world_, kOlpTrilistWorld);
    EXPECT_EQ(OlpTrilistGetCallback(&list), &OlpTrilistDefaultQuery);
    OlpTrilistSetCallback(&list, own);
    OlpTriangleData room[1];
    OlpTrilistQuery query = {room, 0, 1, 0, nullptr};
    OlpBBox box = Box({-1, -1, -1}, {1, 1, 1});
    OlpTrilistGetCallback (&list)(&list, nullptr, &box, 5, &query);
    EXPECT_EQ(calls, 5);
    // Setting null brings back the default query; the list is not left without a callback.
    OlpTrilistSetCallback(&list, nullptr);
    EXPECT_EQ(OlpTrilistGetCallback(&list), &OlpTrilistDefaultQuery);
    uint32_t kind = 99;
    // Changing the callback leaves the source and its kind alone.
    EXPECT_EQ(OlpTrilistGetSource(&list, &kind), world_);
    EXPECT_EQ(kind, uint32_t(kOlpTrilistWorld));
    EXPECT_EQ(list.descriptor->destroy(&list), 1);
    // Destroying the list clears its source. The record itself is a local variable, so it can
    // still be read, and a null kind pointer is accepted.
    EXPECT_EQ(OlpTrilistGetSource(&list, nullptr), nullptr);
}

} // namespace
