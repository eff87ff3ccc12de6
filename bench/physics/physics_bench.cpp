// Shapes/*: support features, support points and line tests per second for
// each primitive volume type over fixed tables of directions and segments.
// Distance/*: GJK distance queries over 2000 random hull pairs and
// separating-axis queries over 2000 box pairs, per second.
// Contacts/*: contact records made per second by the contact pass over
// the touching pairs of two snapshots (box stacks, hulls on a terrain).
// Broadphase/*: far-field steps per second for 1000 and 3000 boxes with 5 %
// of them moving each step, pairs kept current; Broadphase/ActivationStage:
// the same boxes as bodies, the moved ones awake, through the manager's
// far-field stage (bounds updated, activation spread, pairs listed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "bench/physics/broadphase_scene.h"
#include "bench/physics/contacts_scene.h"
#include "bench/physics/distance_scene.h"
#include "bench/physics/shapes_scene.h"
#include "bench/physics/step_scene.h"
#include "graphics/core/tests/enginetesting.h"
#include "physics/core/body/body.h"
#include "physics/core/manager/activation.h"
#include "physics/core/pipeline/pipeline.h"
#include "physics/core/solver/harness/harness.h"
#include "physics/core/volume/box.h"
#include "physics/core/volume/dispatch.h"
#include "physics/core/volume/sat.h"

namespace {

/// Runs `body` for each shape case in an started engine.
template <typename Body> void ForShape(benchmark::State& state, Body body)
{
    EngineTestStart();
    std::vector<ShapeCase> cases = MakeShapeCases();
    // The benchmark argument is an index into the cases, so MakeShapeCases has to give an entry
    // for each value registered at the end.
    const ShapeCase& shape = cases[static_cast<size_t>(state.range(0))];
    state.SetLabel(shape.name);
    int64_t items = 0;
    for (auto _ : state) {
        // `body` returns how many queries it made, so the reported rate is in queries and not in
        // passes over the table.
        items += body(shape.volume);
    }
    state.SetItemsProcessed(items);
    // The cases go before the engine is shut down, since their volumes were made while it was
    // running.
    DestroyShapeCases(cases);
    EngineTestShutdown();
}

void SupportFeature(benchmark::State& state)
{
    ForShape(state, [](const OlpVolume* volume) {
        OlpSupportFeature feature;
        for (const V3d& d : ShapeDirections()) {
            volume->descriptor->getSupportFeature(volume, 1, &d, &feature);
            // Marks the result as used; otherwise the compiler could drop work whose outcome
            // nobody reads.
            benchmark::DoNotOptimize(feature.count);
        }
        return static_cast<int64_t>(ShapeDirections().size());
    });
}

void SupportPoint(benchmark::State& state)
{
    ForShape(state, [](const OlpVolume* volume) {
        V3d point;
        for (const V3d& d : ShapeDirections()) {
            volume->descriptor->getSupportPoint(volume, &d, &point);
            // The whole point is kept live, so none of its coordinates can be optimised away.
            benchmark::DoNotOptimize(point);
        }
        return static_cast<int64_t>(ShapeDirections().size());
    });
}

void LineTest(benchmark::State& state)
{
    ForShape(state, [](const OlpVolume* volume) {
        OlpLineResult result;
        int hits = 0;
        for (const ShapeSegment& s : ShapeSegments()) {
            hits += OlpVolumeLineIntersect(volume, nullptr, &s.start, &s.end, &result);
        }
        // One use after the loop is enough, because the sum depends on the result of each line
        // test.
        benchmark::DoNotOptimize(hits);
        return static_cast<int64_t>(ShapeSegments().size());
    });
}

/// Runs `query` over the scene's pairs of one kind.
template <typename Query> void ForPairs(benchmark::State& state, bool hulls, Query query)
{
    EngineTestStart();
    DistanceScene scene = MakeDistanceScene();
    // These are references into `scene`, not copies, so the scene must stay untouched until the
    // timing loop is over.
    const std::vector<DistancePair>& pairs = hulls ? scene.hullPairs : scene.boxPairs;
    const std::vector<OlpVolume*>& volumes = hulls ? scene.hulls : scene.boxes;
    int64_t items = 0;
    for (auto _ : state) {
        for (const DistancePair& p : pairs) {
            // Only pointers are gathered here: the volumes come by shape index and the frames stay
            // in the scene, so little besides the query is timed.
            OlpPartPair pair = {{volumes[p.a.shape], &p.a.frame}, {volumes[p.b.shape], &p.b.frame}};
            benchmark::DoNotOptimize(query(pair));
        }
        items += static_cast<int64_t>(pairs.size());
    }
    state.SetItemsProcessed(items);
    DestroyDistanceScene(scene);
    EngineTestShutdown();
}

void GjkHulls(benchmark::State& state)
{
    // The simplex and the result are locals of each call, so no pair is handed the simplex of the
    // one before it.
    ForPairs(state, true, [](const OlpPartPair& pair) {
        OlpGjkSimplex simplex;
        OlpDistance out;
        return OlpGjkDistance(&pair, nullptr, 100.0f, &simplex, &out, 1.0f);
    });
}

void PenetrationHulls(benchmark::State& state)
{
    ForPairs(state, true, [](const OlpPartPair& pair) {
        OlpDistance out;
        return OlpGjkPenetration(&pair, 100.0f, &out, 1.0f);
    });
}

void SatBoxes(benchmark::State& state)
{
    // Passing false selects the box pairs and the box volumes together; the shape indices of one
    // kind mean nothing in the other's list.
    ForPairs(state, false, [](const OlpPartPair& pair) {
        OlpDistance out;
        return OlpSatQuery(&pair, 100.0f, 1.0f, &out);
    });
}

void FarfieldSteps(benchmark::State& state)
{
    EngineTestStart();
    BroadphaseScene scene = MakeBroadphaseScene(static_cast<uint32_t>(state.range(0)), 200);
    {
        // The block destroys the run before the engine shuts down.
        FarfieldRun run(scene);
        size_t step = 0;
        for (auto _ : state) {
            run.Step(scene, step);
            // The recorded steps are replayed in a ring, so the benchmark may choose any number of
            // iterations. After the last step the boxes jump to where the first one puts them.
            step = (step + 1) % scene.steps.size();
        }
        state.SetItemsProcessed(state.iterations());
        // This is the pair count after the last step, not an average over the run.
        state.counters["pairs"] = run.PairCount();
    }
    EngineTestShutdown();
}

void ContactPass(benchmark::State& state)
{
    EngineTestStart();
    std::unique_ptr<ContactScene> scene = state.range(0) == 0 ? MakeStackScene() : MakeTerrainScene();
    state.SetLabel(state.range(0) == 0 ? "1000 boxes in stacks" : "1764 hulls on 20000 triangles");
    OlpContextParams params;
    OlpContextParamsDefault(&params);
    // Has to be set before the pipeline is created from these parameters. The pass below is given
    // the pipeline's own capacity as its limit.
    params.words[kOlpParamContacts] = 8192;
    OlpPipeline* pipeline = OlpPipelineCreate(nullptr, &params, 1.0f);
    pipeline->batch.contactDistance = 0.05f;
    int64_t records = 0;
    uint32_t made = 0;
    for (auto _ : state) {
        // Each iteration passes the same pairs and the same output array, so after the loop `made`
        // and the contacts describe the last pass only, while `records` adds up all passes for the
        // rate.
        made = OlpBatchContactPass(&pipeline->batch, scene->pairs.data(),
                                   static_cast<uint32_t>(scene->pairs.size()), ContactSceneBox, nullptr,
                                   pipeline->contacts, pipeline->contactCapacity);
        records += made;
    }
    uint32_t points = 0;
    // Summed after the loop to keep the counting out of the measured time.
    for (uint32_t i = 0; i < made; ++i) {
        points += pipeline->contacts[i].count;
    }
    state.SetItemsProcessed(records);
    state.counters["records"] = made;
    state.counters["points"] = points;
    // Taken down in reverse order of creation: the pipeline, the scene whose pairs it was given,
    // then the engine.
    OlpPipelineDestroy(pipeline);
    DestroyContactScene(*scene);
    EngineTestShutdown();
}

void ActivationStage(benchmark::State& state)
{
    EngineTestStart();
    const auto count = static_cast<uint32_t>(state.range(0));
    BroadphaseScene scene = MakeBroadphaseScene(count, 200);
    OlpContextParams params;
    OlpContextParamsDefault(&params);
    OlpBodyParamsReserve(&params, count, count);
    // Room for four pairs a body, 4000 for 1000 boxes and 12,000 for 3000. The same word sizes the
    // `pairs` buffer further down, so the two stay equal.
    params.words[kOlpParamPairs] = 4 * count;
    // The upper corner comes first, then the lower one.
    const float world[6] = {scene.half, scene.half, scene.half, -scene.half, -scene.half, -scene.half};
    OlpContext* context = OlpContextCreate(&params, 1.0f, world);
    OlpMgr* mgr = OlpContextGetMgr(context);
    OlpMgrSetFarfieldMargin(mgr, 0.0f);
    std::vector<OlpBody*> bodies(count);
    // Never resized after this, because each body's part keeps the address of its matrix in this
    // array.
    std::vector<Matrix> poses(count);
    for (uint32_t i = 0; i < count; ++i) {
        const OlpBBox& box = scene.boxes[i];
        // The scene gives boxes by their corners, while a body needs a half size and a centre: an
        // extent from 2 to 3 becomes half size 0.5 and centre 2.5.
        const V3d half = {0.5f * (box.max.x - box.min.x), 0.5f * (box.max.y - box.min.y),
                          0.5f * (box.max.z - box.min.z)};
        OlpBodyDef* def = OlpBodyDefCreate();
        OlpBoxInit(def->volume, &half);
        bodies[i] = OlpBodyCreate(def);
        // The definition is needed here only to create the body, so this reference is given up at
        // once.
        OlpBodyDefRelease(def);
        // The lone zeros fill the words that stand between the rows of the matrix.
        poses[i] = {{1, 0, 0},
                    0,
                    {0, 1, 0},
                    0,
                    {0, 0, 1},
                    0,
                    {box.min.x + half.x, box.min.y + half.y, box.min.z + half.z},
                    0};
        bodies[i]->base.parts[0].sourceMatrix = &poses[i];
        // Added without the awake flag, so that a body is awake only in the steps that move it.
        OlpMgrAddObject(mgr, &bodies[i]->base, kOlpMgrAnyId, kOlpMgrAddDynamic);
    }
    std::vector<OlpObj*> objects(count);
    std::vector<OlpPair> pairs(params.words[kOlpParamPairs]);
    OlpMgrStepLists lists = {};
    size_t step = 0;
    for (auto _ : state) {
        // Each entry names a body and its new box. The pose is written before the bounds are
        // updated from it, and both are done before the far-field stage runs.
        for (const auto& [id, box] : scene.steps[step]) {
            poses[id].pos = {0.5f * (box.max.x + box.min.x), 0.5f * (box.max.y + box.min.y),
                             0.5f * (box.max.z + box.min.z)};
            OlpBodyUpdateBounds(bodies[id]);
            OlpMgrSetObjectAwake(mgr, &bodies[id]->base, 1);
        }
        // Filled in afresh for each step, so that the object and pair counts start again from
        // zero; the capacities beside them are the sizes of the two buffers.
        lists = {objects.data(), count, 0, pairs.data(), static_cast<uint32_t>(pairs.size()), 0,
                 nullptr,        0,     0};
        OlpMgrUpdateFarfield(mgr, &lists);
        // Puts the moved bodies back to sleep. Without this the awake set would grow from step to
        // step, and later steps would do more work than the early ones.
        for (const auto& [id, box] : scene.steps[step]) {
            OlpMgrSetObjectAwake(mgr, &bodies[id]->base, 0);
        }
        step = (step + 1) % scene.steps.size();
    }
    state.SetItemsProcessed(state.iterations());
    // Both counters show the last step's lists only.
    state.counters["active"] = lists.objectCount;
    state.counters["pairs"] = lists.pairCount;
    // The bodies were added to this context's manager, so they are destroyed while it still
    // exists.
    for (OlpBody* body : bodies) {
        OlpBodyDestroy(body);
    }
    OlpContextDestroy(context);
    // The body type is a global that outlives the context, so its limit is set back to unlimited
    // for whatever runs next in the process.
    gOlpBodyType.maxActive = kOlpObjTypeUnlimited;
    EngineTestShutdown();
}

} // namespace

/// The solve stage of one step on a named island, scalar (mode 1) or SSE
/// (mode 2); the dynamics rows are restored before every solve so that each
/// one sees the same system.
void SolveStage(benchmark::State& state, const char* island)
{
    EngineTestStart();
    {
        // The harness lives in its own block so that it is gone before the engine shuts down.
        SolverHarness h(64);
        BuildSolverIsland(&h, island, 2);
        auto mode = static_cast<int32_t>(state.range(0));
        // The mode goes into the settings and also selects the kernel table; the two have to
        // agree.
        h.settings.mode = mode;
        h.kernels = OlpSolverKernelsForMode(mode);
        uint32_t rows = h.arrays.capacity;
        // The copies span the arrays' full capacity, so the restore does not depend on how many
        // rows the island fills.
        std::vector<Matrix> pose(h.arrays.pose, h.arrays.pose + rows);
        std::vector<Quaternion> orientation(h.arrays.orientation, h.arrays.orientation + rows);
        std::vector<OlpDynMotion> velocity(h.arrays.velocity, h.arrays.velocity + rows);
        int64_t pivots = 0;
        for (auto _ : state) {
            // Restoring takes place inside the timed loop, so the three copies are part of the
            // measured time in both modes.
            std::copy(pose.begin(), pose.end(), h.arrays.pose);
            std::copy(orientation.begin(), orientation.end(), h.arrays.orientation);
            std::copy(velocity.begin(), velocity.end(), h.arrays.velocity);
            // A cold start every time: the kernels' work, not a converged island's.
            h.ClearWarmStart();
            h.Solve();
            pivots += h.work->blockIterations[0][0] + h.work->blockIterations[1][0];
        }
        state.SetLabel(mode == kOlpSolverModeSse ? "sse" : "scalar");
        // kIsRate divides the value by the elapsed time, so the raw totals are passed here.
        state.counters["steps/s"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["pivots/s"] =
            benchmark::Counter(static_cast<double>(pivots), benchmark::Counter::kIsRate);
        // Rows are counted as whole groups of four: 14 groups show as 56.
        state.counters["rows"] = static_cast<double>(h.work->groupCount * 4);
    }
    EngineTestShutdown();
}

void SolvePyramid(benchmark::State& state)
{
    SolveStage(state, "pyramid");
}

void SolveChain(benchmark::State& state)
{
    SolveStage(state, "chain");
}

/// Steps `scene` once per iteration; counts the resting share and islands at the end.
void RunStepScene(benchmark::State& state, PipelineScene& scene, const char* label)
{
    state.SetLabel(label);
    // Nothing is reset between iterations, so each one continues the simulation and costs as much
    // as that moment of it does. Results compare only between runs with the same number of steps,
    // which is why the step benchmarks fix theirs.
    for (auto _ : state) {
        scene.Step();
    }
    state.SetItemsProcessed(state.iterations());
    // Read after the loop, so these describe the state that the last step left.
    state.counters["resting"] = StepRestShare(scene);
    state.counters["islands"] = scene.pipeline->islands.count;
}

void StepBoxes(benchmark::State& state)
{
    EngineTestStart();
    RunStepScene(state, *MakeStepBoxes(), "3000 boxes dropped on a plane, 60 Hz");
    EngineTestShutdown();
}

BENCHMARK(SolvePyramid)->Name("Solver/Pyramid55")->Arg(1)->Arg(2);
BENCHMARK(SolveChain)->Name("Solver/Chain20")->Arg(1)->Arg(2);
// Argument 0 picks the box stacks and 1 the hulls on the terrain.
BENCHMARK(ContactPass)->Name("Contacts/Pass")->Arg(0)->Arg(1);
BENCHMARK(FarfieldSteps)->Name("Broadphase/Steps")->Arg(1000)->Arg(3000);
BENCHMARK(ActivationStage)->Name("Broadphase/ActivationStage")->Arg(1000)->Arg(3000);
BENCHMARK(GjkHulls)->Name("Distance/GjkHullPairs");
BENCHMARK(PenetrationHulls)->Name("Distance/PenetrationHullPairs");
BENCHMARK(SatBoxes)->Name("Distance/SatBoxPairs");
// Both ends of the range are included, so the shape benchmarks cover cases 0, 1, 2 and 3.
BENCHMARK(SupportFeature)->Name("Shapes/SupportFeature")->DenseRange(0, 3);
BENCHMARK(SupportPoint)->Name("Shapes/SupportPoint")->DenseRange(0, 3);
BENCHMARK(LineTest)->Name("Shapes/LineTest")->DenseRange(0, 3);
// 1200 steps at 60 Hz simulate 20 s.
BENCHMARK(StepBoxes)->Name("Step/boxes3000")->Iterations(1200)->Unit(benchmark::kMillisecond);

void StepHulls(benchmark::State& state)
{
    EngineTestStart();
    {
        // The world is held here for the whole run, as the scene is built on it, and the block
        // frees it before the shutdown.
        std::unique_ptr<StepHullWorld> world = MakeStepHullWorld();
        RunStepScene(state, *MakeStepHulls(*world), "1764 hulls dropped on 20,000 triangles, 60 Hz");
    }
    EngineTestShutdown();
}
BENCHMARK(StepHulls)->Name("Step/convex1764")->Iterations(1200)->Unit(benchmark::kMillisecond);
