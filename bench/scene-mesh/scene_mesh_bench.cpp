// Mesh building: StripBuild, StripBuildExhaustive and MeshBuildLists on a
// grid of 256 x 256 vertices (130050 triangles) and a 50000-triangle soup,
// one material, and meshoptimizer's meshopt_stripify on the same triangles
// (Google Benchmark: triangles per second and indices per triangle).
//
// bench_scene_mesh --compare [rounds]: the strip builders against
// meshopt_stripify in interleaved rounds, as rows of figure, ours, peer and
// ratio. Both sides strip the same triangles in the same order, the order
// meshopt_optimizeVertexCache gives them (meshoptimizer's stripifier expects
// it). Two rows a builder: ours as a whole mesh build (sort by material,
// adjacency, strips joined into one, the mesh header) and ours as its strip
// step alone (adjacency, strips, joins, on triangles sorted beforehand),
// each against the peer's index strip alone; both strips join with repeated
// indices, and each side's indices per triangle follow the rows.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <meshoptimizer.h>

#include "bench/compare_row.h"
#include "bench/process_clock.h"
#include "graphics/scene/material.h"
#include "graphics/scene/mesh.h"
#include "graphics/scene/meshbuild.h"
#include "graphics/scene/meshsort.h"
#include "tools/scenebuild/meshshapes.h"
#include "tools/scenebuild/sceneengine.h"

namespace {

// A named set of triangles that both sides strip. The vertex count goes to meshoptimizer, so every
// index must lie below it.
struct Case
{
    const char* name;
    MeshShape shape;
    uint32_t vertices;
};

// Builds the cases once, on first use, and reorders their triangles for the vertex cache before
// anyone sees them. Every later caller therefore strips the same order.
const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = [] {
        // 255 x 255 cells have 256 x 256 vertices and 2 * 255 * 255 = 130,050 triangles.
        std::vector<Case> c = {{"grid256", MeshShapeGrid(255, 255), 256 * 256},
                               {"soup50k", MeshShapeSoup(50000, 25000, 11), 25000}};
        for (Case& one : c) {
            std::vector<unsigned int> indices;
            for (ShapeTriangle& t : one.shape.triangles) {
                indices.insert(indices.end(), {t.vertex[0], t.vertex[1], t.vertex[2]});
            }
            // Reorders in place: source and destination are the same array. Only the order of the
            // triangles matters to the strips.
            meshopt_optimizeVertexCache(indices.data(), indices.data(), indices.size(), one.vertices);
            for (size_t i = 0; i < one.shape.triangles.size(); ++i) {
                ShapeTriangle& t = one.shape.triangles[i];
                // The narrowing to 16 bits loses nothing, since the grid's highest index is 65,535
                // and the soup's is below 25,000.
                t = {{uint16_t(indices[3 * i]), uint16_t(indices[3 * i + 1]), uint16_t(indices[3 * i + 2])},
                     0};
            }
        }
        return c;
    }();
    return cases;
}

struct Builder
{
    const char* name;
    MeshBuildCallBack strips; // null: lists
};

// The order matters: Compare takes the first two entries as the strip builders and treats index 1
// as the exhaustive one.
const Builder kBuilders[] = {
    {"StripBuild", StripBuild}, {"StripBuildExhaustive", StripBuildExhaustive}, {"MeshBuildLists", nullptr}};

// Starts the engine and creates the material on the first call. A failed start leaves null for the
// rest of the run, without another try, so callers test for it before building.
Material* SharedMaterials()
{
    static Material* material = SceneEngineStart() ? MaterialCreate() : nullptr;
    return material;
}

// Times MeshBuild as a whole with the builder set as the global callback. Making the triangle list
// and destroying the result are kept out of the timing.
void BM_Ours(benchmark::State& state, int caseIndex, int builderIndex)
{
    Material* material = SharedMaterials();
    if (!material) {
        state.SkipWithError("engine did not start");
        return;
    }
    // All slots hold the same material, so whichever slot a triangle names, the build sees one
    // material.
    Material* materials[3] = {material, material, material};
    const Case& c = Cases()[caseIndex];
    const Builder& builder = kBuilders[builderIndex];
    MeshSetBuildCallBack(builder.strips, nullptr);
    uint32_t indices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MeshBuildList* list = MeshShapeBuildList(c.shape, materials);
        state.ResumeTiming();
        // Asks for strips with 1 and for lists with 0. The list is handed over here and not
        // touched again, whereas SecondsOf, which calls the builder directly, destroys its list
        // itself.
        MeshHeader* header = MeshBuild(list, builder.strips ? 1 : 0);
        state.PauseTiming();
        indices = header ? header->totalIndices : 0;
        MeshHeaderDestroy(header);
        state.ResumeTiming();
    }
    // The callback is global, so it is reset to keep this builder out of later benchmarks.
    MeshSetBuildCallBack(nullptr, nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(c.shape.triangles.size()));
    state.counters["indices_per_triangle"] = double(indices) / double(c.shape.triangles.size());
}

void BM_Meshopt(benchmark::State& state, int caseIndex)
{
    const Case& c = Cases()[caseIndex];
    std::vector<unsigned int> source;
    for (const ShapeTriangle& t : c.shape.triangles) {
        source.insert(source.end(), {t.vertex[0], t.vertex[1], t.vertex[2]});
    }
    // The bound is the longest strip these indices can give, so the output cannot overrun the
    // buffer.
    std::vector<unsigned int> strip(meshopt_stripifyBound(source.size()));
    size_t count = 0;
    for (auto _ : state) {
        // A restart index of 0 makes meshoptimizer join strips with repeated indices instead of a
        // restart marker, as our builders do.
        count = meshopt_stripify(strip.data(), source.data(), source.size(), c.vertices, 0);
        benchmark::DoNotOptimize(strip.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(c.shape.triangles.size()));
    state.counters["indices_per_triangle"] = double(count) / double(c.shape.triangles.size());
}

/// Page faults taken inside the timed builds (of either side), for the remarks.
long g_faults = 0;

// Returns the thread time of `builds` direct calls of a strip builder. It needs a real callback,
// so the null entry for lists must not be passed. The index count is that of the last build, or 0
// if that one failed.
double SecondsOf(int builds, MeshBuildCallBack strips, const Case& c, uint32_t* indices)
{
    Material* material = SharedMaterials();
    Material* materials[3] = {material, material, material};
    double seconds = 0.0;
    for (int i = 0; i < builds; ++i) {
        MeshBuildList* list = MeshShapeBuildList(c.shape, materials);
        // The faults are read before the clock starts and again after it stops, so the reading
        // itself is not timed.
        const long faults = PageFaults();
        const double start = ThreadSeconds();
        MeshHeader* header = strips(list, nullptr);
        seconds += ThreadSeconds() - start;
        g_faults += PageFaults() - faults;
        *indices = header ? header->totalIndices : 0;
        MeshHeaderDestroy(header);
        MeshBuildListDestroy(list);
    }
    return seconds;
}

/// The strip step alone, `builds` times on the case's triangles sorted once.
double StripStepSecondsOf(int builds, bool exhaustive, const Case& c, uint32_t* indices)
{
    Material* material = SharedMaterials();
    Material* materials[3] = {material, material, material};
    MeshBuildList* list = MeshShapeBuildList(c.shape, materials);
    MeshSortedTriangles sorted;
    double seconds = 0.0;
    // Sorting happens once and outside the clock. All builds then work on the same sorted
    // triangles, which are freed only if the sort succeeded.
    if (MeshSortTriangles(list, &sorted)) {
        const long faults = PageFaults();
        const double start = ThreadSeconds();
        // One time span covers all the builds, because there is nothing between them to leave out.
        for (int i = 0; i < builds; ++i) {
            *indices = StripBuildIndexCount(&sorted, list->count, exhaustive);
        }
        seconds = ThreadSeconds() - start;
        g_faults += PageFaults() - faults;
        MeshSortedTrianglesFree(&sorted);
    }
    MeshBuildListDestroy(list);
    return seconds;
}

// The index copy and the output buffer are made before the clock starts, so the loop times the
// stripifier alone, writing over the same buffer each time.
double PeerSecondsOf(int builds, const Case& c, size_t* indices)
{
    std::vector<unsigned int> source;
    for (const ShapeTriangle& t : c.shape.triangles) {
        source.insert(source.end(), {t.vertex[0], t.vertex[1], t.vertex[2]});
    }
    std::vector<unsigned int> strip(meshopt_stripifyBound(source.size()));
    const long faults = PageFaults();
    const double start = ThreadSeconds();
    for (int i = 0; i < builds; ++i) {
        *indices = meshopt_stripify(strip.data(), source.data(), source.size(), c.vertices, 0);
    }
    const double seconds = ThreadSeconds() - start;
    g_faults += PageFaults() - faults;
    return seconds;
}

// The strip builders against meshopt_stripify, round by round.
int Compare(int rounds)
{
    // This first call starts the engine. The timing functions below do not check the material, so
    // a failure has to end here.
    if (!SharedMaterials()) {
        std::fprintf(stderr, "bench_scene_mesh: the engine did not start\n");
        return 1;
    }
    std::printf("strips against meshoptimizer %d.%d, same triangles in vertex-cache order, %d interleaved "
                "rounds\n",
                MESHOPTIMIZER_VERSION / 1000, MESHOPTIMIZER_VERSION % 1000 / 10, rounds);
    PrintCompareHeader();
    constexpr int kBuilds = 5;
    std::vector<std::string> remarks;
    for (const Case& c : Cases()) {
        // Millions of triangles in one timed run: the grid gives 130,050 * 5 / 1e6 = 0.65, so a
        // run of 0.1 s rates 6.5 Mtri/s.
        const double triangles = double(c.shape.triangles.size()) * kBuilds / 1e6;
        // Stops at two because the third builder makes lists, which have no strip to compare.
        for (int b = 0; b < 2; ++b) {
            std::vector<double> whole, step, peer;
            uint32_t oursIndices = 0, stepIndices = 0;
            size_t peerIndices = 0;
            // One unrecorded build on each side warms up caches and memory, so that the first
            // round does not pay for it.
            SecondsOf(1, kBuilders[b].strips, c, &oursIndices);
            StripStepSecondsOf(1, b == 1, c, &stepIndices);
            PeerSecondsOf(1, c, &peerIndices);
            long faults[3] = {0, 0, 0};
            for (int r = 0; r < rounds; ++r) {
                // The fault counter is shared by all three timing functions. Clearing it before
                // each one gives every side its own sum and drops the faults of the warm-up.
                g_faults = 0;
                whole.push_back(triangles / SecondsOf(kBuilds, kBuilders[b].strips, c, &oursIndices));
                faults[0] += g_faults;
                g_faults = 0;
                step.push_back(triangles / StripStepSecondsOf(kBuilds, b == 1, c, &stepIndices));
                faults[1] += g_faults;
                g_faults = 0;
                peer.push_back(triangles / PeerSecondsOf(kBuilds, c, &peerIndices));
                faults[2] += g_faults;
            }
            const std::string figure = std::string("strips, ") + c.name + ", " + kBuilders[b].name;
            PrintCompareRow((figure + " whole mesh build against index strip only (Mtri/s)").c_str(),
                            MedianOf(whole), "meshopt_stripify", MedianOf(peer), rounds);
            PrintCompareRow((figure + " strip step alone against index strip only (Mtri/s)").c_str(),
                            MedianOf(step), "meshopt_stripify", MedianOf(peer), rounds);
            char remark[240];
            // Faults are averaged over all timed builds in whole numbers: 5 rounds make 25 builds,
            // and 60 faults print as 2.
            const int builds = rounds * kBuilds;
            std::snprintf(remark, sizeof remark,
                          "%s, %s: indices per triangle ours %.3f (strip step alone %.3f), meshopt_stripify "
                          "%.3f; page faults a build ours %ld, its strip step %ld, meshopt_stripify %ld",
                          c.name, kBuilders[b].name, double(oursIndices) / double(c.shape.triangles.size()),
                          double(stepIndices) / double(c.shape.triangles.size()),
                          double(peerIndices) / double(c.shape.triangles.size()), faults[0] / builds,
                          faults[1] / builds, faults[2] / builds);
            // Remarks are kept until all rows are out, so that they do not break up the table.
            remarks.push_back(remark);
        }
    }
    for (const std::string& r : remarks) {
        std::printf("  %s\n", r.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Handled before the benchmark library reads the arguments, so it never meets this option.
    if (argc > 1 && std::strcmp(argv[1], "--compare") == 0) {
        // Text that is not a number reads as 0 and is raised to 1 round; without an argument there
        // are 5.
        const int status = Compare(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
        SceneEngineStop();
        return status;
    }
    // Registers three builders and the peer for each case, eight benchmarks in all. Reading the
    // names builds the cases here, before anything is timed.
    for (int c = 0; c < int(Cases().size()); ++c) {
        for (int b = 0; b < 3; ++b) {
            benchmark::RegisterBenchmark(
                (std::string("ours/") + kBuilders[b].name + "/" + Cases()[c].name).c_str(), BM_Ours, c, b)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark((std::string("meshopt/stripify/") + Cases()[c].name).c_str(), BM_Meshopt,
                                     c)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The engine stops only after the last benchmark, since they all share its material.
    SceneEngineStop();
    return 0;
}
