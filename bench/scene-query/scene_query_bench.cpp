// Closest-hit segments per second, one thread, over the sample world and a
// 20,000-triangle terrain, each with 100,000 deterministic random segments:
// ours through WorldForAllTriangleIntersections with a nearest-hit callback
// and through the line iterators with Clip; Bullet's BVH triangle mesh
// (back faces filtered) and Embree 3 (one thread, back faces filtered) on the
// same triangles. Each peer reports how many nearest hits differ from ours.

#include <benchmark/benchmark.h>

#include <embree3/rtcore.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/scene-query/bullet_triangles.h"
#include "graphics/scene/collision.h"
#include "graphics/scene/intersection.h"
#include "graphics/scene/world.h"
#include "graphics/scene/worldbuild/collisionbuild.h"
#include "graphics/scene/worldbuild/worldshapes.h"
#include "tools/escortlevel/escort_level.h"
#include "tools/sample-world/sampledata.h"
#include "tools/scenebuild/sceneengine.h"

namespace {

// Runs one fixed set of segments per scene through four ways of finding the nearest hit. A scene
// is built on first use and then kept: a world for our queries, and its triangles flattened into
// plain arrays from which Bullet and Embree build their own trees. Each benchmark wraps its query
// as a function from segment to hit fraction and hands it to RunSegments, which first compares it
// with OursQuery untimed and then times it alone. A scene without a world means its setup failed,
// and the benchmark skips.
constexpr int kSegments = 100000;
// Hits are fractions of the segment from 0 to 1, so 2 is past them all and the first hit replaces
// it in a less-than test. Two misses differ by 0, a miss against a hit at 0.4 by 1.6.
constexpr float kMiss = 2.0f;

struct Scene
{
    World* world = nullptr;
    std::vector<float> positions; // all triangles, world space
    std::vector<int32_t> indices;
    std::vector<IntersectionLine> segments;
};

bool Started()
{
    static const bool started = SceneEngineStart();
    return started;
}

World* Build(const WorldSoup& soup)
{
    WorldBuildLimits limits;
    limits.leafTriangles = kSampleLeafTriangles;
    limits.collisionLeaf = kCollisionBuildLeaf;
    return WorldReadBytes(WorldBuildBytes(soup, limits));
}

// Flattens the sectors into one triangle list: each sector's vertices are appended as they stand,
// without merging equal ones, and its triangle indices are shifted to match.
void Gather(Scene* scene)
{
    WorldForAllSectors(
        scene->world,
        [](WorldSector* sector, void* data) {
            auto* s = static_cast<Scene*>(data);
            // Taken before this sector's vertices go in: with 100 vertices already gathered, the
            // sector's own index 3 becomes 103.
            const int32_t base = int32_t(s->positions.size() / 3);
            for (int32_t v = 0; v < sector->numVertices; ++v) {
                s->positions.insert(s->positions.end(),
                                    {sector->vertices[v].x, sector->vertices[v].y, sector->vertices[v].z});
            }
            for (int32_t t = 0; t < sector->numTriangles; ++t) {
                for (uint16_t v : sector->triangles[t].vertex) {
                    s->indices.push_back(base + v);
                }
            }
            return sector;
        },
        scene);
}

// The sample world: segments between random points inside the level.
const Scene& SampleScene()
{
    static const Scene scene = [] {
        Scene s;
        Zelk::CEscortLevel level;
        std::string error;
        if (!Started() || !Zelk::EscortLevelLoad(OLAI_SAMPLE_LEVEL, level, error)) {
            return s;
        }
        SampleMaterials materials;
        s.world = Build(SampleLevelSoup(level, materials));
        if (!s.world) {
            return s;
        }
        Gather(&s);
        // The fixed seed repeats the same segments on each run, so hit and differ counts can be
        // compared between runs.
        std::mt19937 random(5);
        std::uniform_real_distribution<float> x(level.minX, level.maxX);
        std::uniform_real_distribution<float> y(0.1f, 2.9f);
        std::uniform_real_distribution<float> z(level.minZ, level.maxZ);
        for (int i = 0; i < kSegments; ++i) {
            // Start heights lie between 0.1 and 2.9 and end heights, lowered by 3, between -2.9
            // and -0.1, so each segment crosses y = 0 on its way down. The braces fix the order of
            // the six random draws from left to right.
            s.segments.push_back(
                {{x(random), y(random), z(random)}, {x(random), y(random) - 3.0f, z(random)}});
        }
        return s;
    }();
    return scene;
}

// The terrain: segments from above to below at random slants.
const Scene& TerrainScene()
{
    static const Scene scene = [] {
        Scene s;
        if (!Started()) {
            return s;
        }
        SampleMaterials materials;
        s.world = Build(
            WorldSoupTerrain(kSampleTerrainTriangles, kSampleTerrainSize, {materials.floor, materials.wall}));
        if (!s.world) {
            return s;
        }
        Gather(&s);
        std::mt19937 random(9);
        std::uniform_real_distribution<float> across(-0.45f * kSampleTerrainSize, 0.45f * kSampleTerrainSize);
        std::uniform_real_distribution<float> slant(-10.0f, 10.0f);
        for (int i = 0; i < kSegments; ++i) {
            const float x = across(random);
            const float z = across(random);
            s.segments.push_back({{x, 8.0f, z}, {x + slant(random), -8.0f, z + slant(random)}});
        }
        return s;
    }();
    return scene;
}

// Keeps the smallest t among the hits the world reports. The callback captures nothing, so it can
// pass as a plain function pointer, and the running minimum travels through the data pointer.
float OursQuery(World* world, const IntersectionLine& segment)
{
    IntersectionQuery query;
    query.type = kIntersectionLine;
    query.t.line = segment;
    float nearest = kMiss;
    WorldForAllTriangleIntersections(
        world, &query,
        [](IntersectionQuery*, WorldSector* sector, TriangleHitInfo*, float t, void* data) {
            float& best = *static_cast<float*>(data);
            best = t < best ? t : best;
            return sector;
        },
        &nearest);
    return nearest;
}

// Walks the sectors along the segment and, inside each, the leaves of its collision tree, testing
// the triangles itself. Each nearer hit clips both iterators, so the rest of the walk only has to
// cover the part of the segment before that hit.
float OursIterators(World* world, const IntersectionLine& segment)
{
    float nearest = kMiss;
    WorldSectorLineIterator sectors;
    WorldSectorLineIteratorInit(&sectors, world, &segment, nullptr);
    while (sectors.pending > 0) {
        WorldSector* sector = WorldSectorLineIteratorNext(&sectors);
        const CollisionData* data = WorldSectorGetCollisionData(sector);
        if (!data || sectors.t0 > nearest) {
            continue;
        }
        CollisionTreeLineIterator tree;
        CollisionTreeLineIteratorInitFromSector(&tree, data, &sectors);
        while (tree.pending > 0) {
            uint16_t first;
            uint16_t count;
            CollisionTreeLineIteratorNext(&tree, &first, &count);
            // The counter is wider than the 16-bit values it starts from: with first 65530 and
            // count 6 the end is 65536, which a uint16_t could not reach.
            for (uint32_t p = first; p < uint32_t(first) + count; ++p) {
                // Leaf entries are positions in the tree's own order; remap turns them into
                // triangle numbers, and a null remap means the two orders agree.
                const WorldSectorTriangle& triangle = sector->triangles[data->remap ? data->remap[p] : p];
                float t;
                if (LineTriangleIntersect(&tree.start, &tree.direction, &sector->vertices[triangle.vertex[0]],
                                          &sector->vertices[triangle.vertex[1]],
                                          &sector->vertices[triangle.vertex[2]], &t) &&
                    t < nearest) {
                    nearest = t;
                    CollisionTreeLineIteratorClip(&tree, t);
                    WorldSectorLineIteratorClip(&sectors, t);
                }
            }
        }
    }
    return nearest;
}

// The shape keeps a pointer to array, so array is declared first and the destructor body deletes
// the shape before array goes.
struct BulletMesh
{
    BulletTriangles array;
    btBvhTriangleMeshShape* shape = nullptr;

    explicit BulletMesh(const Scene& scene) : array(scene.positions, scene.indices)
    {
        shape = new btBvhTriangleMeshShape(&array, true);
    }
    ~BulletMesh() { delete shape; }
};

// Unlike the Bullet mesh, this copies vertices and indices into buffers that Embree allocates. The
// filter still reads the source scene, so that must outlive this object, and the geometry holds
// this object's address as user data, so it must stay at one address.
struct EmbreeScene
{
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    const Scene* source = nullptr;

    explicit EmbreeScene(const Scene& s) : source(&s)
    {
        device = rtcNewDevice("threads=1");
        scene = rtcNewScene(device);
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0,
                                                                     RTC_FORMAT_FLOAT3, 3 * sizeof(float),
                                                                     s.positions.size() / 3));
        std::copy(s.positions.begin(), s.positions.end(), vertices);
        auto* indices = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0,
                                                                       RTC_FORMAT_UINT3, 3 * sizeof(uint32_t),
                                                                       s.indices.size() / 3));
        std::copy(s.indices.begin(), s.indices.end(), indices);
        rtcSetGeometryUserData(geometry, this);
        rtcSetGeometryIntersectFilterFunction(geometry, FrontFacesOnly);
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene, geometry);
        // The scene took its own reference on attach, so ours can go. The scene commit comes last
        // because it builds the tree from the committed geometry.
        rtcReleaseGeometry(geometry);
        rtcCommitScene(scene);
    }
    ~EmbreeScene()
    {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }

    // Our segment test is one-sided: a hit counts when the segment runs
    // against (v1 - v0) x (v2 - v0).
    static void FrontFacesOnly(const RTCFilterFunctionNArguments* args)
    {
        const auto* self = static_cast<const EmbreeScene*>(args->geometryUserPtr);
        // rtcIntersect1 traces one ray at a time, so the N-wide arguments can be read as a single
        // ray and hit.
        const RTCRay* ray = reinterpret_cast<const RTCRay*>(args->ray);
        const RTCHit* hit = reinterpret_cast<const RTCHit*>(args->hit);
        const int32_t* triangle = &self->source->indices[3 * size_t(hit->primID)];
        const float* p = self->source->positions.data();
        const float* a = p + 3 * triangle[0];
        const float* b = p + 3 * triangle[1];
        const float* c = p + 3 * triangle[2];
        const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        // Clearing valid rejects the hit and the search goes on. For (0,0,0), (0,0,1), (1,0,0) the
        // normal is (0,1,0): a ray going down gives -1 and is kept, one going up gives 1 and is
        // dropped, as is an edge-on ray with 0.
        if (ray->dir_x * n[0] + ray->dir_y * n[1] + ray->dir_z * n[2] >= 0.0f) {
            args->valid[0] = 0;
        }
    }
};

float EmbreeQuery(const EmbreeScene& embree, const IntersectionLine& segment)
{
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rayHit{};
    rayHit.ray.org_x = segment.start.x;
    rayHit.ray.org_y = segment.start.y;
    rayHit.ray.org_z = segment.start.z;
    // The direction is left unnormalised so that Embree's distance is already the fraction: going
    // from y = 8 to y = -8, a hit at y = 0 gives 0.5, and a tfar of 1 is the segment's end.
    rayHit.ray.dir_x = segment.end.x - segment.start.x;
    rayHit.ray.dir_y = segment.end.y - segment.start.y;
    rayHit.ray.dir_z = segment.end.z - segment.start.z;
    rayHit.ray.tnear = 0.0f;
    rayHit.ray.tfar = 1.0f;
    rayHit.ray.mask = 0xFFFFFFFF;
    // Must be set before the call: Embree overwrites it only on a hit, so afterwards it tells a
    // miss.
    rayHit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(embree.scene, &context, &rayHit);
    return rayHit.hit.geomID == RTC_INVALID_GEOMETRY_ID ? kMiss : rayHit.ray.tfar;
}

template <typename Query> void RunSegments(benchmark::State& state, const Scene& scene, Query query)
{
    if (!scene.world) {
        state.SkipWithError("no world");
        return;
    }
    // Agreement with our nearest hits (outside a 1e-4 band on t).
    int differ = 0;
    int hits = 0;
    for (const IntersectionLine& segment : scene.segments) {
        const float ours = OursQuery(scene.world, segment);
        const float theirs = query(segment);
        hits += ours < kMiss;
        differ += std::fabs(ours - theirs) > 1e-4f;
    }
    for (auto _ : state) {
        float sum = 0.0f;
        for (const IntersectionLine& segment : scene.segments) {
            // Summing gives each result a use, and DoNotOptimize keeps the sum, so the queries
            // cannot be optimised away.
            sum += query(segment);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.segments.size()));
    state.counters["hits"] = double(hits);
    state.counters["differ"] = double(differ);
}

void BM_Ours(benchmark::State& state, const Scene& (*scene)())
{
    const Scene& s = scene();
    RunSegments(state, s, [&](const IntersectionLine& segment) { return OursQuery(s.world, segment); });
}

void BM_OursIterators(benchmark::State& state, const Scene& (*scene)())
{
    const Scene& s = scene();
    RunSegments(state, s, [&](const IntersectionLine& segment) { return OursIterators(s.world, segment); });
}

void BM_Bullet(benchmark::State& state, const Scene& (*scene)())
{
    const Scene& s = scene();
    // Checked before the mesh is built, as a scene without a world has no triangles to give
    // Bullet. The build itself stays outside the timed loop.
    if (!s.world) {
        state.SkipWithError("no world");
        return;
    }
    BulletMesh mesh(s);
    RunSegments(state, s, [&](const IntersectionLine& segment) {
        return BulletClosestHit(*mesh.shape, segment, kMiss);
    });
}

void BM_Embree(benchmark::State& state, const Scene& (*scene)())
{
    const Scene& s = scene();
    if (!s.world) {
        state.SkipWithError("no world");
        return;
    }
    EmbreeScene embree(s);
    RunSegments(state, s, [&](const IntersectionLine& segment) { return EmbreeQuery(embree, segment); });
}

// The scene function is passed, not its result, so a scene is built only when a benchmark that
// uses it runs.
BENCHMARK_CAPTURE(BM_Ours, sample, SampleScene)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OursIterators, sample, SampleScene)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bullet, sample, SampleScene)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Embree, sample, SampleScene)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, terrain, TerrainScene)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OursIterators, terrain, TerrainScene)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bullet, terrain, TerrainScene)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Embree, terrain, TerrainScene)->Unit(benchmark::kMillisecond);

} // namespace
