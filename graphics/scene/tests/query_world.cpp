// Queries over worlds, geometries and atomics: the sector walks on a
// hand-built tree, collision trees (round trip, old layout, refusals), tree
// walks against brute force, atomic queries and the pixel ray.
#include <algorithm>
#include <random>
#include <set>

#include "graphics/core/frame.h"
#include "graphics/core/raster.h"
#include "graphics/scene/atomic.h"
#include "graphics/scene/collision.h"
#include "graphics/scene/geometry.h"
#include "graphics/scene/intersection.h"
#include "graphics/scene/sceneids.h"
#include "graphics/scene/sceneplugins.h"
#include "graphics/scene/tests/worldtesting.h"
#include "graphics/scene/worldbuild/collisionbuild.h"
#include "graphics/scene/worldmembers.h"

namespace {

// Starts the engine with the world and collision plugins attached, and destroys what the tests
// register in its three lists. Tests pass new worlds through Keep and place atomics with AtomicAt;
// anything else they create they must destroy themselves.
class SceneQuery : public SceneFixture
{
  protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        // The chain short-circuits, so each stage runs only after the one before it succeeded,
        // with both plugins attached between EngineInit and Open. On failure ASSERT_TRUE leaves
        // SetUp at once and material_ stays null.
        ASSERT_TRUE(EngineInit(CountingMemory::Table(), 0, 0x400000) && WorldLibraryAttach() &&
                    CollisionPluginAttach() && Open() && EngineStart());
        material_ = MaterialCreate();
    }

    // Goes from user to used: atomics before the frames they are attached to, then the worlds,
    // then the material the worlds were built with. The base fixture is torn down last, because
    // the destroy calls above it still need the engine.
    void TearDown() override
    {
        for (Atomic* atomic : atomics_) {
            AtomicDestroy(atomic);
        }
        for (Frame* frame : frames_) {
            FrameDestroy(frame);
        }
        for (World* world : worlds_) {
            WorldDestroy(world);
        }
        MaterialRelease(material_);
        SceneFixture::TearDown();
    }

    // Passes its argument through so that a test can wrap a build or read call and check the
    // result afterwards. A null world is returned but not listed, so TearDown meets only worlds
    // that exist.
    World* Keep(World* world)
    {
        if (world) {
            worlds_.push_back(world);
        }
        return world;
    }

    /// An atomic on a space geometry of `radius` at `position`, in `world`
    /// (destroyed with its frame by TearDown).
    Atomic* AtomicAt(World* world, const V3d& position, float radius)
    {
        Atomic* atomic = AtomicCreate();
        Geometry* geometry = GeometryCreateSpace(radius);
        AtomicSetGeometry(atomic, geometry, 0);
        // Gives up the reference from creation. The atomic goes on using the geometry, so from
        // here on it is the atomic that keeps it alive.
        GeometryRelease(geometry);
        frames_.push_back(FrameCreate());
        // Replaces the frame's matrix rather than adding to it. Tests call FrameSyncDirty after
        // placing their atomics and before the first query, so that the queries see the new
        // positions.
        FrameTranslate(frames_.back(), &position, kCombineReplace);
        AtomicSetFrame(atomic, frames_.back());
        WorldAddAtomic(world, atomic);
        atomics_.push_back(atomic);
        return atomic;
    }

    // Returns null when the bytes hold no world chunk; otherwise the result is whatever
    // WorldStreamRead makes of the chunk.
    static World* Read(const Bytes& bytes)
    {
        return ReadBytes<World*>(bytes, [](Stream* stream) {
            return StreamFindChunk(stream, kChunkWorld, nullptr, nullptr) ? WorldStreamRead(stream) : nullptr;
        });
    }

    // Three planes on x and four empty sectors: the root splits at 0 with
    // overlapping values (left up to 1, right from -1); its left plane at -5
    // leaves a gap (left up to -6, right from -4); its right plane splits at 5.
    World* HandBuiltTree()
    {
        // Backing store for the hand-built structures. Growing the outer vector moves the inner
        // ones but not their heap buffers, so pointers handed out earlier stay valid. The uint64_t
        // elements give 8-byte alignment and start at zero; a request for 52 bytes, for example,
        // rounds up to 7 elements, or 56 bytes.
        std::vector<std::vector<uint64_t>> blocks;
        auto allocate = [&](size_t bytes) {
            blocks.emplace_back((bytes + 7) / 8, 0);
            return static_cast<void*>(blocks.back().data());
        };
        // The size comes from the plugin registry and not from sizeof, because attached plugins
        // add their own data behind the sector.
        auto sector = [&]() {
            auto* s = static_cast<WorldSector*>(allocate(size_t(WorldSectorGetPluginRegistry()->objectSize)));
            s->type = kSectorAtomic;
            return reinterpret_cast<Sector*>(s);
        };
        // The children come before the two bounds in PlaneSector, the reverse of the parameter
        // order here. The leading 0 makes each of these planes split on x.
        auto plane = [&](float value, float left, float right, Sector* a, Sector* b) {
            auto* p = static_cast<PlaneSector*>(allocate(sizeof(PlaneSector)));
            *p = {0, value, a, b, left, right};
            return reinterpret_cast<Sector*>(p);
        };
        auto* world = static_cast<World*>(allocate(size_t(WorldGetPluginRegistry()->objectSize)));
        world->object.type = kObjectTypeWorld;
        world->format = kWorldSectorOverlap;
        world->boundingBox = {{10, 10, 10}, {-10, -10, -10}};
        // Read as value, left bound, right bound, then the two subtrees. From left to right the
        // leaves cover x up to -6, -4 to 1, -1 to 5, and 5 upwards; the second and third overlap
        // between -1 and 1.
        world->root =
            plane(0, 1, -1, plane(-5, -6, -4, sector(), sector()), plane(5, 5, 5, sector(), sector()));
        // The blocks die with this function, so the tree is written to bytes and read back. The
        // world returned is one the library allocated itself, which is what lets TearDown hand it
        // to WorldDestroy.
        return Keep(Read(WorldBytes(world)));
    }

    // Null until SetUp has got past the engine start; the worlds built from triangle soup share
    // it.
    Material* material_ = nullptr;
    std::vector<Atomic*> atomics_;
    std::vector<Frame*> frames_;
    std::vector<World*> worlds_;
};

struct Visit
{
    std::vector<WorldSector*> sectors;
    std::vector<std::pair<float, float>> intervals;
};

// Checks the line walk's order and intervals on the hand-built tree, then two sector queries with
// a callback: a box that lies in a gap, and a sphere whose callback stops the query.
TEST_F(SceneQuery, SectorLineWalkVisitsLeavesNearestFirstWithTheirIntervals)
{
    World* world = HandBuiltTree();
    ASSERT_NE(world, nullptr);
    const std::vector<WorldSector*> leaves = Sectors(world); // A, B, C, D
    struct Case
    {
        const char* what;
        IntersectionLine line;
        std::vector<int> order;
        std::vector<std::pair<float, float>> intervals;
    };
    // The first two lines run 18 units along x, so a plane at x is crossed at (x + 9) / 18 going
    // up and (9 - x) / 18 going down. Going up, A ends at -6, which is 3/18, and B starts at -4,
    // which is 5/18. B's end at 10/18 lies past C's start at 8/18 because the two overlap.
    const float n = 18.0f;
    const Case cases[] = {
        {"up the axis",
         {{-9, 0, 0}, {9, 0, 0}},
         {0, 1, 2, 3},
         {{0, 3 / n}, {5 / n, 10 / n}, {8 / n, 14 / n}, {14 / n, 1}}},
        {"down the axis",
         {{9, 0, 0}, {-9, 0, 0}},
         {3, 2, 1, 0},
         {{0, 4 / n}, {4 / n, 10 / n}, {8 / n, 13 / n}, {15 / n, 1}}},
        {"along another axis", {{3, -9, 0}, {3, 9, 0}}, {2}, {{0, 1}}},
        {"on a split", {{0, -9, 0}, {0, 9, 0}}, {2, 1}, {{0, 1}, {0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorldSectorLineIterator iterator;
        WorldSectorLineIteratorInit(&iterator, world, &c.line, nullptr);
        std::vector<int> order;
        std::vector<std::pair<float, float>> intervals;
        // The iterator is finished when nothing is pending, so the count is tested before each
        // step. Its t0 and t1 belong to the sector just returned and must be read before the next
        // call changes them.
        while (iterator.pending > 0) {
            WorldSector* sector = WorldSectorLineIteratorNext(&iterator);
            // A sector that is not among the leaves gets the index 4, one past the last, which
            // matches no expected order and so fails the comparison below.
            order.push_back(int(std::find(leaves.begin(), leaves.end(), sector) - leaves.begin()));
            intervals.push_back({iterator.t0, iterator.t1});
        }
        EXPECT_EQ(order, c.order);
        // Stops the test on a length mismatch, since the loop below indexes both lists with the
        // same counter.
        ASSERT_EQ(intervals.size(), c.intervals.size());
        for (size_t i = 0; i < intervals.size(); ++i) {
            EXPECT_NEAR(intervals[i].first, c.intervals[i].first, 1e-4f) << i;
            EXPECT_NEAR(intervals[i].second, c.intervals[i].second, 1e-4f) << i;
        }
    }

    // A box lying in the gap between -6 and -4 goes left, to A.
    IntersectionQuery query;
    query.type = kIntersectionBox;
    query.t.box = {{-4.5f, 1, 1}, {-5.5f, -1, -1}};
    std::vector<WorldSector*> reached;
    WorldForAllSectorIntersections(
        world, &query,
        [](IntersectionQuery*, WorldSector* sector, void* data) {
            static_cast<std::vector<WorldSector*>*>(data)->push_back(sector);
            // A non-null return value asks for the next sector; the query below shows the
            // opposite.
            return sector;
        },
        &reached);
    EXPECT_EQ(reached, std::vector<WorldSector*>{leaves[0]});

    // A null answer ends the query at its first sector.
    query.type = kIntersectionSphere;
    // The sphere spans x from -2.5 to -0.5 and so reaches into both B, which ends at 1, and C,
    // which starts at -1. One visit instead of two is therefore the effect of the null answer.
    query.t.sphere = {{-1.5f, 9.5f, 9.5f}, 1.0f};
    reached.clear();
    WorldForAllSectorIntersections(
        world, &query,
        [](IntersectionQuery*, WorldSector* sector, void* data) -> WorldSector* {
            static_cast<std::vector<WorldSector*>*>(data)->push_back(sector);
            return nullptr;
        },
        &reached);
    EXPECT_EQ(reached.size(), 1u);
}

// A row of 16 triangles along x (leaves of 4: three nodes).
struct Row
{
    // Three vertices per triangle, none shared, so triangle i owns vertices 3i to 3i + 2.
    std::vector<V3d> vertices;
    std::vector<uint16_t> triangles;
    Row()
    {
        for (uint16_t i = 0; i < 16; ++i) {
            // Triangle i covers x from 2i to 2i + 1, leaving a gap of one unit before the next.
            // Triangle 3, for example, starts at x = 6 and uses vertices 9, 10 and 11.
            const float x = float(2 * i);
            vertices.insert(vertices.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
            // Each triangle takes four 16-bit values: three vertex indices and a trailing 0.
            triangles.insert(triangles.end(), {uint16_t(3 * i), uint16_t(3 * i + 1), uint16_t(3 * i + 2), 0});
        }
    }
};

TEST_F(SceneQuery, CollisionDataRoundTripsWithInfBeforeSup)
{
    Row row;
    CollisionData* data = CollisionBuild(row.vertices.data(), row.triangles.data(), 16, 4);
    ASSERT_NE(data, nullptr);
    // Sixteen triangles at four per leaf make four leaves, and a binary tree with four leaves has
    // three inner nodes.
    EXPECT_EQ(data->numNodes, 3);
    EXPECT_TRUE(CollisionDataValidate(data, 16));
    // For this tree the sum is 96 + 32 = 128 bytes; the last term is two bytes for each of the 16
    // remap entries.
    EXPECT_EQ(CollisionDataStreamGetSize(data), (3u + 3u) * 16u + 2u * 16u);
    const Bytes bytes = WriteBytes([&](Stream* s) { return CollisionDataStreamWrite(data, s) != nullptr; });
    ASSERT_EQ(bytes.size(), CollisionDataStreamGetSize(data));
    // In memory a BBox lists sup first, but the stream carries inf first. The two x values checked
    // here lie 12 bytes apart, the size of one V3d.
    EXPECT_EQ(GetF32(bytes, 12 + 4), data->boundingBox.inf.x);
    EXPECT_EQ(GetF32(bytes, 12 + 16), data->boundingBox.sup.x);
    CollisionData* read =
        ReadBytes<CollisionData*>(bytes, [](Stream* s) { return CollisionDataStreamRead(s, 16); });
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::memcmp(read->nodes, data->nodes, 3 * sizeof(CollisionTreeNode)), 0);
    EXPECT_EQ(std::memcmp(read->remap, data->remap, 16 * sizeof(uint16_t)), 0);
    EXPECT_EQ(read->boundingBox.sup.x, data->boundingBox.sup.x);
    CollisionDataDestroy(read);
    // Positions must map below the owner's triangle count.
    EXPECT_EQ(ReadBytes<CollisionData*>(bytes, [](Stream* s) { return CollisionDataStreamRead(s, 15); }),
              nullptr);

    // On a geometry the extension is the body + 16 (version word, chunk header).
    Geometry* geometry = GeometryCreate(3, 1, 0);
    GeometryTriangleSetVertexIndices(geometry, &geometry->triangles[0], 0, 1, 2);
    // Measured before the tree exists, so that whatever other extensions a geometry writes cancels
    // out in the subtraction below.
    const int32_t plain = PluginRegistryStreamSize(GeometryGetPluginRegistry(), geometry);
    ASSERT_TRUE(GeometryBuildCollision(geometry, 4));
    const int32_t withTree = PluginRegistryStreamSize(GeometryGetPluginRegistry(), geometry);
    EXPECT_EQ(withTree - plain, int32_t(CollisionDataStreamGetSize(GeometryGetCollisionData(geometry)) + 16 +
                                        kChunkHeaderSize));
    GeometryRelease(geometry);
    CollisionDataDestroy(data);
}

// One way to break a sound tree. The lambdas capture nothing, which is what allows them to be
// stored as plain function pointers.
struct Damage
{
    const char* what;
    void (*apply)(CollisionData* data);
};

// The cases rely on the shape CollisionBuild gives the row: nodes 0 to 2, and leaves of four
// triangles over positions 0 to 15. A leaf start of 9 is no multiple of four, a fifth triangle in
// the last leaf would need position 16, and a remap value of 16 is one past the last triangle.
const Damage kDamage[] = {
    {"child index past the nodes", [](CollisionData* d) { d->nodes[0].left.index = 7; }},
    {"a node reached twice", [](CollisionData* d) { d->nodes[0].right = d->nodes[0].left; }},
    {"a cycle",
     [](CollisionData* d) {
         // Turns a leaf reference into an inner-node reference back to the root.
         d->nodes[1].left = {0, kCollisionInnerNode, 0};
     }},
    {"leaves out of order", [](CollisionData* d) { d->nodes[1].right.index = 9; }},
    {"a leaf past the positions", [](CollisionData* d) { d->nodes[2].right.count = 5; }},
    {"remap past the owner", [](CollisionData* d) { d->remap[3] = 16; }},
};

TEST_F(SceneQuery, DamagedTreesAreRefused)
{
    Row row;
    for (const Damage& damage : kDamage) {
        SCOPED_TRACE(damage.what);
        // Built afresh for each case, so that a refusal comes from this one change and not from an
        // earlier one.
        CollisionData* data = CollisionBuild(row.vertices.data(), row.triangles.data(), 16, 4);
        ASSERT_NE(data, nullptr);
        damage.apply(data);
        EXPECT_FALSE(CollisionDataValidate(data, 16));
        CollisionDataDestroy(data);
    }
    // A node-less tree of 255 triangles would make its root an inner-node marker.
    const BBox box = {{1, 1, 1}, {0, 0, 0}};
    CollisionData* flat = CollisionDataCreate(255, 0, &box, 0);
    EXPECT_FALSE(CollisionDataValidate(flat, 300));
    // Lowers the count in place and keeps the same allocation. With 254 the tree validates, which
    // puts the limit for a tree without nodes exactly between 254 and 255.
    flat->numTriangles = 254;
    EXPECT_TRUE(CollisionDataValidate(flat, 300));
    CollisionDataDestroy(flat);
    // A chain 33 nodes deep.
    CollisionData* deep = CollisionDataCreate(34, 33, &box, 0);
    // Each node holds a one-triangle leaf on its left and the next node on its right, so the
    // leaves take positions 0 to 32 in order.
    for (uint16_t n = 0; n < 33; ++n) {
        deep->nodes[n] = {{0, 0, n}, 0, {0, kCollisionInnerNode, uint16_t(n + 1)}, 0};
        deep->nodes[n].left.count = 1;
    }
    // The loop left the last node pointing at node 33, but the nodes end at 32. A leaf at position
    // 33 takes its place and completes the 34 triangles, so that the depth is what the refusal is
    // about.
    deep->nodes[32].right = {0, 1, 33};
    EXPECT_FALSE(CollisionDataValidate(deep, 34));
    CollisionDataDestroy(deep);
}

TEST_F(SceneQuery, OldLayoutTreesAreConverted)
{
    const BBox box = {{1, 1, 1}, {0, 0, 0}};
    // Writes every value low byte first by shifting, so the test data is the same on any host:
    // 0x00010002 becomes the bytes 02 00 01 00.
    auto words = [](std::initializer_list<uint32_t> values) {
        Bytes bytes;
        for (uint32_t v : values) {
            bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        }
        return bytes;
    };
    // Starts as true so that the check after the first read proves the reader clears it on
    // success.
    bool discarded = true;
    // No nodes: four bytes skipped, then the remap.
    CollisionData* flat = ReadBytes<CollisionData*>(words({0xDEAD, 2, 0, 1}), [&](Stream* s) {
        return CollisionDataStreamReadOld(s, 3, 0, &box, 3, &discarded);
    });
    ASSERT_NE(flat, nullptr);
    EXPECT_FALSE(discarded);
    EXPECT_EQ(flat->numNodes, 0);
    EXPECT_EQ(flat->remap[0], 2);
    CollisionDataDestroy(flat);

    // Two nodes: node 0's left is node 1; leaves depth first A, B (under
    // node 1), then node 0's right.
    const float half = 0.5f;
    uint32_t halfBits;
    // Copies the bits of the float into an integer, because the word list takes only integers and
    // a pointer cast would break the aliasing rules.
    std::memcpy(&halfBits, &half, 4);
    // Two nodes of four words each, then three leaf words, then three remap words. A leaf word has
    // its triangle count in the upper half and its first position in the lower, so 0x00010002 is
    // one triangle at position 2.
    const Bytes twoNodes = words({0x00000200, 0x00010000, halfBits, halfBits, 0x00040000, 0, halfBits,
                                  halfBits, 0x00010000, 0x00010001, 0x00010002, 0, 1, 2});
    CollisionData* tree = ReadBytes<CollisionData*>(
        twoNodes, [&](Stream* s) { return CollisionDataStreamReadOld(s, 3, 2, &box, 3, &discarded); });
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->nodes[0].left.count, kCollisionInnerNode);
    EXPECT_EQ(tree->nodes[0].left.axis & 1, 1) << "left references carry bit 0";
    // The third leaf word belongs here, because both leaves below node 1 are read before the walk
    // returns to the root's right side.
    EXPECT_EQ(tree->nodes[0].right.index, 2);
    EXPECT_EQ(tree->nodes[1].left.index, 0);
    EXPECT_EQ(tree->nodes[1].right.index, 1);
    EXPECT_EQ(tree->nodes[1].left.axis & 0x0C, 4) << "y";
    CollisionDataDestroy(tree);

    // A leaf of 240 triangles is discarded with {0x11D, 1}.
    TakeError();
    CollisionData* large =
        ReadBytes<CollisionData*>(words({0, 0, 0, 0, 240u << 16, 0, 0, 1, 2}), [&](Stream* s) {
            return CollisionDataStreamReadOld(s, 3, 1, &box, 3, &discarded);
        });
    EXPECT_EQ(large, nullptr);
    EXPECT_TRUE(discarded);
    const ErrorRecord error = TakeError();
    EXPECT_EQ(error.pluginId, kPluginIdCollision);
    EXPECT_EQ(error.code, kErrorCollisionLeafTooLarge);
}

using HitSet = std::set<std::pair<WorldSector*, int32_t>>;

// Collects what the tree walk reports as pairs of sector and triangle index. The callback always
// returns the sector, so the walk runs to its end. Being a set, the result hides order and
// repeated reports, and compares directly with BruteHits.
HitSet TreeHits(World* world, IntersectionQuery* query)
{
    HitSet hits;
    WorldForAllTriangleIntersections(
        world, query,
        [](IntersectionQuery*, WorldSector* sector, TriangleHitInfo* hit, float, void* data) {
            static_cast<HitSet*>(data)->insert({sector, hit->index});
            return sector;
        },
        &hits);
    return hits;
}

// The reference for TreeHits: tries every triangle of every sector with the primitive tests and
// uses no bounds to skip any. Pass only line, box or sphere queries, since any other type falls
// into the sphere branch.
HitSet BruteHits(World* world, const IntersectionQuery& query)
{
    HitSet hits;
    for (WorldSector* sector : Sectors(world)) {
        for (int32_t t = 0; t < sector->numTriangles; ++t) {
            const V3d* v[3];
            for (int i = 0; i < 3; ++i) {
                // Collision trees reorder triangles through their remap, while t here counts in
                // the sector's own order. The two sets can match only if the walk reports indices
                // in that order too.
                v[i] = &sector->vertices[sector->triangles[t].vertex[i]];
            }
            bool hit = false;
            if (query.type == kIntersectionLine) {
                // Left at full length, since LineTriangleIntersect takes the whole segment from
                // start to end as its direction.
                const V3d d = {query.t.line.end.x - query.t.line.start.x,
                               query.t.line.end.y - query.t.line.start.y,
                               query.t.line.end.z - query.t.line.start.z};
                float distance;
                hit = LineTriangleIntersect(&query.t.line.start, &d, v[0], v[1], v[2], &distance);
            } else if (query.type == kIntersectionBox) {
                hit = BoxTriangleIntersect(&query.t.box, v[0], v[1], v[2]);
            } else {
                V3d normal;
                float distance;
                hit = SphereTriangleIntersect(&query.t.sphere, v[0], v[1], v[2], &normal, &distance);
            }
            if (hit) {
                hits.insert({sector, t});
            }
        }
    }
    return hits;
}

// Compares TreeHits with BruteHits for 300 random queries, a hundred each of lines, boxes and
// spheres.
TEST_F(SceneQuery, TreeWalksFindWhatBruteForceFinds)
{
    World* world = Keep(WorldBuild(WorldSoupTerrain(3000, 60.0f, {material_}), LeafLimit(400)));
    ASSERT_NE(world, nullptr);
    IntersectionQuery probe;
    probe.type = kIntersectionLine;
    // Queried before any collision tree is built, to show that the triangle walk then reports
    // nothing rather than testing each triangle itself.
    probe.t.line = {{0, 10, 0}, {0, -10, 0}};
    EXPECT_TRUE(TreeHits(world, &probe).empty()) << "no trees, no triangle callback";
    ASSERT_TRUE(WorldBuildCollision(world, kCollisionBuildLeaf));
    EXPECT_EQ(WorldHasCollisionData(world), 1);

    // A fixed seed, so that a failing query number printed by the checks below can be run again.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> across(-32.0f, 32.0f);
    std::uniform_real_distribution<float> height(-4.0f, 4.0f);
    std::uniform_real_distribution<float> size(0.2f, 6.0f);
    for (int i = 0; i < 300; ++i) {
        IntersectionQuery query;
        // Values inside braces are evaluated from left to right, so the draws fall on x, y and z
        // in a fixed order. Plain function arguments would not promise that.
        const V3d a = {across(random), height(random), across(random)};
        const V3d b = {across(random), height(random), across(random)};
        switch (i % 3) {
        case 0:
            query.type = kIntersectionLine;
            query.t.line = {a, b};
            break;
        case 1: {
            query.type = kIntersectionBox;
            const float s = size(random);
            // A cube around a with half side s, with the upper corner first as BBox wants it.
            query.t.box = {{a.x + s, a.y + s, a.z + s}, {a.x - s, a.y - s, a.z - s}};
            break;
        }
        default:
            query.type = kIntersectionSphere;
            query.t.sphere = {a, size(random)};
            break;
        }
        const HitSet tree = TreeHits(world, &query);
        const HitSet brute = BruteHits(world, query);
        if (query.type == kIntersectionSphere) {
            // Triangles wholly inside the inner cube are reported untested.
            EXPECT_TRUE(std::includes(tree.begin(), tree.end(), brute.begin(), brute.end())) << i;
        } else {
            EXPECT_EQ(tree, brute) << i;
        }
    }
}

// Keeps every report with its distance, in order and with repeats, so that a test can count double
// reports. Returning the atomic keeps the query going.
Atomic* RecordAtomic(IntersectionQuery*, WorldSector*, Atomic* atomic, float distance, void* data)
{
    static_cast<std::vector<std::pair<Atomic*, float>>*>(data)->push_back({atomic, distance});
    return atomic;
}

TEST_F(SceneQuery, AtomicsAreReportedOnceByTheirSpheres)
{
    World* world = Keep(WorldBuild(WorldSoupLane(material_), LeafLimit(2)));
    ASSERT_NE(world, nullptr);
    // Radius 6 around z = 15 reaches from 9 to 21 and so into the cells 0-10, 10-20 and 20-30. The
    // line below passes through all three, yet the atomic must be reported once.
    Atomic* big = AtomicAt(world, {5, 0, 15}, 6);    // tied to three sectors
    Atomic* hidden = AtomicAt(world, {5, 0, 25}, 1); // not for intersection tests
    // This atomic lies on the same line, so only the cleared flag keeps it out of the results.
    hidden->object.object.flags &= uint8_t(~kAtomicCollisionTest);
    FrameSyncDirty();

    IntersectionQuery query;
    query.type = kIntersectionLine;
    query.t.line = {{5, 0, -5}, {5, 0, 45}};
    std::vector<std::pair<Atomic*, float>> hits;
    WorldForAllAtomicIntersections(world, &query, RecordAtomic, &hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].first, big);
    // The distance is that of the sphere's centre and not of the point where the line enters: from
    // z = -5 to 15 is 20 of the 50 units.
    EXPECT_NEAR(hits[0].second, 20.0f / 50.0f, 1e-5f);

    // Line against sphere: centre, tangent, miss, start inside pointing away.
    struct LineCase
    {
        const char* what;
        IntersectionLine line;
        bool hit;
        float distance;
    };
    // With the centre at z = 15, the first line reaches it after 15 of 30 units. The tangent runs
    // at x = 11, exactly the radius of 6 from x = 5. The last line starts one unit past the centre
    // and runs on for 24, which gives -1/24: a start inside the sphere counts as a hit even when
    // the centre lies behind.
    const LineCase lines[] = {
        {"through the centre", {{5, 0, 0}, {5, 0, 30}}, true, 0.5f},
        {"tangent", {{11, 0, 0}, {11, 0, 30}}, true, 0.5f},
        {"missing", {{11.5f, 0, 0}, {11.5f, 0, 30}}, false, 0},
        {"from inside, away", {{5, 0, 16}, {5, 0, 40}}, true, -1.0f / 24.0f},
    };
    for (const LineCase& c : lines) {
        SCOPED_TRACE(c.what);
        hits.clear();
        query.t.line = c.line;
        WorldForAllAtomicIntersections(world, &query, RecordAtomic, &hits);
        EXPECT_EQ(hits.size(), c.hit ? 1u : 0u);
        // EXPECT_EQ does not stop the test, so the emptiness check protects hits[0] when an
        // expected hit is absent.
        if (c.hit && !hits.empty()) {
            EXPECT_NEAR(hits[0].second, c.distance, 1e-5f);
        }
    }

    // A sphere touching exactly, and an atomic query never reporting itself.
    query.type = kIntersectionSphere;
    // The centres are 8 apart, exactly the two radii 2 + 6, and the touch counts as a hit with
    // distance 1. The hidden atomic at z = 25 overlaps this sphere as well, so the single report
    // also shows that its flag holds for sphere queries.
    query.t.sphere = {{5, 0, 23}, 2.0f};
    hits.clear();
    WorldForAllAtomicIntersections(world, &query, RecordAtomic, &hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0].second, 1.0f);
    query.type = kIntersectionAtomic;
    // The only other atomic near is the hidden one, so an empty result means big was not reported
    // against itself.
    query.t.atomic = big;
    hits.clear();
    WorldForAllAtomicIntersections(world, &query, RecordAtomic, &hits);
    EXPECT_TRUE(hits.empty());

    query.type = kIntersectionLine;
    EXPECT_EQ(WorldFindNearestAtomicOnLine(world, &lines[0].line), big);
}

// Pins down that the search ends with the first sector that yields a hit, so its answer can differ
// from the atomic nearest along the line.
TEST_F(SceneQuery, TheFirstSectorWithAHitDecidesTheNearestAtomic)
{
    // Sectors with cells z 0-10, 10-20, 20-30, 30-40. `wide` (z 8..16) is
    // tied to the first two sectors, `small` (z 10.5..11.5) to the second
    // only, its centre a metre before wide's.
    World* world = Keep(WorldBuild(WorldSoupLane(material_), LeafLimit(2)));
    ASSERT_NE(world, nullptr);
    Atomic* wide = AtomicAt(world, {5, 0, 12}, 4);
    Atomic* small = AtomicAt(world, {5, 0, 11}, 0.5f);
    FrameSyncDirty();
    struct Case
    {
        const char* what;
        IntersectionLine line;
        Atomic* nearest;
    } cases[] = {
        // The walk meets wide in sector 0-10 and stops at the next sector's
        // hit, though small lies nearer along the line.
        {"wide hit a sector earlier", {{5, 0, -5}, {5, 0, 45}}, wide},
        // Both met first in sector 10-20: the nearer of them.
        {"both in the first sector", {{5, 0, 10.2f}, {5, 0, 45}}, small},
        {"both, from the far end", {{5, 0, 45}, {5, 0, 10.2f}}, wide},
        {"a line past both", {{9.5f, 0, -5}, {9.5f, 0, 45}}, nullptr},
    };
    // The second line starts at z = 10.2, past the first cell, so both atomics compete in one
    // sector: small at 0.8 units beats wide at 1.8. From the far end wide's centre comes first, 33
    // units against 34. The last line runs 4.5 from the centres, outside wide's radius of 4.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WorldFindNearestAtomicOnLine(world, &c.line), c.nearest);
    }
}

TEST_F(SceneQuery, AnAtomicsTrianglesAreHitInWorldSpace)
{
    Row row;
    Geometry* geometry = GeometryCreate(48, 16, 0);
    for (int v = 0; v < 48; ++v) {
        geometry->morphTargets[0].vertices[v] = row.vertices[size_t(v)];
    }
    for (uint16_t t = 0; t < 16; ++t) {
        GeometryTriangleSetVertexIndices(geometry, &geometry->triangles[t], uint16_t(3 * t),
                                         uint16_t(3 * t + 1), uint16_t(3 * t + 2));
    }
    // The vertices were written straight into the array, so the bounding sphere has to be worked
    // out from them here.
    MorphTargetCalcBoundingSphere(&geometry->morphTargets[0], &geometry->morphTargets[0].boundingSphere);
    Atomic* atomic = AtomicCreate();
    AtomicSetGeometry(atomic, geometry, 0);
    Frame* frame = FrameCreate();
    const V3d scale = {2, 2, 2};
    const V3d move = {10, 0, 0};
    FrameScale(frame, &scale, kCombineReplace);
    // Applied after the scale, so the offset is not doubled: world x = 2 * local x + 10, which
    // takes local 2.25 to 14.5.
    FrameTranslate(frame, &move, kCombinePostConcat);
    AtomicSetFrame(atomic, frame);
    // Triangle 1 covers local x 2..3, world x 14..16; hit from +z at t = 0.25.
    IntersectionQuery query;
    query.type = kIntersectionLine;
    query.t.line = {{14.5f, 0.5f, 1}, {14.5f, 0.5f, -3}};
    // The same query runs first without and then with a collision tree and must give the same hit.
    // Unlike the world query, an atomic without a tree still has its triangles tested.
    for (bool tree : {false, true}) {
        SCOPED_TRACE(tree);
        if (tree) {
            ASSERT_TRUE(GeometryBuildCollision(geometry, 4));
        }
        std::vector<std::pair<int32_t, float>> hits;
        AtomicForAllIntersections(
            atomic, &query,
            [](IntersectionQuery*, TriangleHitInfo* hit, float distance, void* data) {
                static_cast<std::vector<std::pair<int32_t, float>>*>(data)->push_back({hit->index, distance});
                return hit;
            },
            &hits);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].first, 1);
        EXPECT_NEAR(hits[0].second, 0.25f, 1e-5f);
    }
    query.type = kIntersectionBox;
    // Large enough to hold the whole scaled row, so a count of zero cannot come from missing it.
    query.t.box = {{100, 100, 100}, {-100, -100, -100}};
    int calls = 0;
    AtomicForAllIntersections(
        atomic, &query,
        [](IntersectionQuery*, TriangleHitInfo* hit, float, void* data) {
            ++*static_cast<int*>(data);
            return hit;
        },
        &calls);
    EXPECT_EQ(calls, 0) << "boxes are not taken into an atomic's space";
    AtomicDestroy(atomic);
    FrameDestroy(frame);
    GeometryRelease(geometry);
}

// Compares pixel rays with the camera's frustum corners: rays start among corners 0 to 3 and end
// among corners 4 to 7.
TEST_F(SceneQuery, PixelRaysRunThroughTheFrustumCorners)
{
    Camera* camera = CameraCreate();
    Frame* frame = FrameCreate();
    CameraSetFrame(camera, frame);
    FrameSyncDirty();
    IntersectionLine line;
    const V2d centre = {0, 0};
    CameraCalcPixelRay(camera, &line, &centre);
    const V3d* c = camera->frustumCorners;
    EXPECT_FLOAT_EQ(line.start.x, 0.25f * (c[0].x + c[1].x + c[2].x + c[3].x))
        << "no raster: the view centre";
    Raster* raster = RasterCreate(64, 48, 0, kRasterTypeCamera);
    ASSERT_NE(raster, nullptr);
    camera->frameBuffer = raster;
    // The second point is the raster's full width and height, one past its last pixel, and so
    // lands exactly on the opposite corner. The third is half of both, which makes its ray run
    // through the averages of the four corners at each end.
    const V2d pixels[3] = {{0, 0}, {64, 48}, {32, 24}};
    const V3d starts[3] = {
        c[0],
        c[2],
        {0.25f * (c[0].x + c[1].x + c[2].x + c[3].x), 0.25f * (c[0].y + c[1].y + c[2].y + c[3].y), c[0].z}};
    const V3d ends[3] = {
        c[4],
        c[6],
        {0.25f * (c[4].x + c[5].x + c[6].x + c[7].x), 0.25f * (c[4].y + c[5].y + c[6].y + c[7].y), c[4].z}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CameraCalcPixelRay(camera, &line, &pixels[i]);
        EXPECT_NEAR(line.start.x, starts[i].x, 1e-5f);
        EXPECT_NEAR(line.start.y, starts[i].y, 1e-5f);
        EXPECT_NEAR(line.end.x, ends[i].x, 1e-4f);
        EXPECT_NEAR(line.end.y, ends[i].y, 1e-4f);
        EXPECT_NEAR(line.end.z, ends[i].z, 1e-4f);
    }
    // Detached first, so that the camera holds no pointer to the raster once it is destroyed.
    camera->frameBuffer = nullptr;
    RasterDestroy(raster);
    CameraDestroy(camera);
    FrameDestroy(frame);
}

} // namespace

namespace {

// Adds the triangle row as a geometry to the running engine of SceneQuery. These tests destroy
// their own objects and leave the fixture's lists empty.
class SceneQueryGeometry : public SceneQuery
{
  protected:
    /// The row of 16 triangles as a geometry of one morph target (or two,
    /// the second 2 m higher in z).
    static Geometry* RowGeometry(int targets)
    {
        Row row;
        Geometry* geometry = GeometryCreate(48, 16, 0);
        // Targets must be 1 or 2, because a single extra morph target is added while the loop
        // below writes as many as were asked for.
        if (targets > 1) {
            GeometryAddMorphTarget(geometry);
        }
        for (int t = 0; t < targets; ++t) {
            for (int v = 0; v < 48; ++v) {
                const V3d& p = row.vertices[size_t(v)];
                geometry->morphTargets[t].vertices[v] = {p.x, p.y, p.z + 2.0f * float(t)};
            }
            MorphTargetCalcBoundingSphere(&geometry->morphTargets[t],
                                          &geometry->morphTargets[t].boundingSphere);
        }
        for (uint16_t t = 0; t < 16; ++t) {
            GeometryTriangleSetVertexIndices(geometry, &geometry->triangles[t], uint16_t(3 * t),
                                             uint16_t(3 * t + 1), uint16_t(3 * t + 2));
        }
        // The caller owns this reference and must release it.
        return geometry;
    }
};

using Reported = std::vector<std::pair<int32_t, float>>;

// Stores reports in the order they arrive, since one test compares them with the tree's position
// order. Returning the hit asks for the next one.
TriangleHitInfo* Record(IntersectionQuery*, TriangleHitInfo* hit, float distance, void* data)
{
    static_cast<Reported*>(data)->push_back({hit->index, distance});
    return hit;
}

// A sphere whose inner cube holds the whole tree reports every triangle in
// position order without testing, with its plane distance over the radius.
TEST_F(SceneQueryGeometry, ASphereAroundTheWholeTreeReportsEveryTriangleUntested)
{
    Geometry* geometry = RowGeometry(1);
    ASSERT_TRUE(GeometryBuildCollision(geometry, 4));
    IntersectionQuery query;
    query.type = kIntersectionSphere;
    // The cube inscribed in a sphere of radius 100 has a half side of about 57.7, and the row
    // reaches only 15.5 from this centre, so the whole tree fits inside.
    query.t.sphere = {{15.5f, 0.5f, 2.0f}, 100.0f};
    Reported hits;
    GeometryForAllTriangleIntersections(geometry, &query, Record, &hits);
    ASSERT_EQ(hits.size(), 16u);
    const CollisionData* data = GeometryGetCollisionData(geometry);
    for (size_t p = 0; p < hits.size(); ++p) {
        // The p-th report is the triangle that the tree stores at position p, given as its index
        // in the geometry.
        EXPECT_EQ(hits[p].first, data->remap[p]);
        EXPECT_FLOAT_EQ(hits[p].second, 2.0f / 100.0f) << "above the +z face";
    }
    // A point query makes no triangle callback.
    query.type = kIntersectionPoint;
    query.t.point = {0.2f, 0.2f, 0};
    hits.clear();
    GeometryForAllTriangleIntersections(geometry, &query, Record, &hits);
    EXPECT_TRUE(hits.empty());
    GeometryRelease(geometry);
}

// A morphing atomic is tested against interpolated vertices: temporaries
// between two targets, the target's own array when both ends are one target.
TEST_F(SceneQueryGeometry, MorphingAtomicsAreHitOnTheirInterpolatedTriangles)
{
    Geometry* geometry = RowGeometry(2);
    Atomic* atomic = AtomicCreate();
    AtomicSetGeometry(atomic, geometry, 0);
    Frame* frame = FrameCreate();
    AtomicSetFrame(atomic, frame);
    atomic->interpolator.startMorphTarget = 0;
    atomic->interpolator.endMorphTarget = 1;
    // Halfway between z = 0 and z = 2 the triangles lie at z = 1. The line runs from 3 down to -1,
    // so it meets them after 2 of its 4 units.
    atomic->interpolator.position = 0.5f;
    IntersectionQuery query;
    query.type = kIntersectionLine;
    query.t.line = {{2.25f, 0.25f, 3}, {2.25f, 0.25f, -1}};
    // The index starts at -1, so a callback that never came fails the first check. The vertex
    // pointer is kept only to compare addresses and must not be read later, as it may point at
    // temporaries.
    struct Seen
    {
        int32_t index = -1;
        float distance = 0;
        const V3d* vertex = nullptr;
    } seen;
    auto record = [](IntersectionQuery*, TriangleHitInfo* hit, float distance, void* data) {
        auto* s = static_cast<Seen*>(data);
        *s = {hit->index, distance, hit->vertex[0]};
        return hit;
    };
    AtomicForAllIntersections(atomic, &query, record, &seen);
    EXPECT_EQ(seen.index, 1);
    EXPECT_NEAR(seen.distance, 0.5f, 1e-5f) << "halfway between z = 0 and z = 2";
    const V3d* first = geometry->morphTargets[1].vertices;
    EXPECT_FALSE(seen.vertex >= geometry->morphTargets[0].vertices && seen.vertex < first + 48)
        << "interpolated copies";
    // Both ends are now target 1, so the position of 0.5 has nothing to blend and the hit lies at
    // z = 2, a quarter of the way down. The first vertex of triangle 1 is number 3 in the target's
    // own array.
    atomic->interpolator.startMorphTarget = 1;
    AtomicForAllIntersections(atomic, &query, record, &seen);
    EXPECT_NEAR(seen.distance, 0.25f, 1e-5f);
    EXPECT_EQ(seen.vertex, &first[3]);
    // Targets beyond the geometry fall back to target 0.
    atomic->interpolator.startMorphTarget = 7;
    AtomicForAllIntersections(atomic, &query, record, &seen);
    EXPECT_NEAR(seen.distance, 0.75f, 1e-5f);
    AtomicDestroy(atomic);
    FrameDestroy(frame);
    GeometryRelease(geometry);
}

} // namespace
