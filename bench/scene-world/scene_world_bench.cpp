// Worlds: reading the sample world and a generated 200k-triangle terrain
// (MB/s), the camera's visible-sector walk per camera move, re-tying 500
// moving atomics per frame, and both together as one frame (target: within
// 1% of a 60 Hz frame, 167 us).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "graphics/core/camera.h"
#include "graphics/core/chunk.h"
#include "graphics/core/frame.h"
#include "graphics/core/memory.h"
#include "graphics/core/stream.h"
#include "graphics/core/streambytes.h"
#include "graphics/scene/atomic.h"
#include "graphics/scene/geometry.h"
#include "graphics/scene/material.h"
#include "graphics/scene/sceneids.h"
#include "graphics/scene/world.h"
#include "graphics/scene/worldbuild/worldshapes.h"
#include "graphics/scene/worldmembers.h"
#include "tools/escortlevel/escort_level.h"
#include "tools/sample-world/sampledata.h"
#include "tools/scenebuild/sceneengine.h"

namespace {

// Builds each test world once, writes it to a byte vector and keeps that vector for the rest of
// the process, so repeated benchmark runs do not pay for the build again. The reading benchmarks
// time Read on those bytes. The motion benchmarks read the terrain into a Scene, and Frames then
// times only Scene::Move. Engine start, building and scene setup come before the timing loops, and
// a failure in any of them ends in a skipped benchmark.
constexpr int32_t kTerrainTriangles = 200000;
constexpr float kTerrainSize = 400.0f;
constexpr int kMovingAtomics = 500;

// The static local runs SceneEngineStart on the first call only and remembers the result, so a
// failed start is not tried again.
bool Started()
{
    static const bool started = SceneEngineStart();
    return started;
}

std::vector<uint8_t> Write(World* world)
{
    // A failed build becomes an empty vector, which ReadWorld reports as "no world".
    if (world == nullptr) {
        return {};
    }
    return StreamWrittenBytes([&](Stream* s) { return WorldStreamWrite(world, s) != nullptr; });
}

const std::vector<uint8_t>& SampleBytes()
{
    // The lambda runs on the first call only. An empty result is kept too, so a level that failed
    // to load is not loaded again.
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> saved;
        Zelk::CEscortLevel level;
        std::string error;
        if (!Started() || !Zelk::EscortLevelLoad(OLAI_SAMPLE_LEVEL, level, error)) {
            return saved;
        }
        // Declared before the world is built and alive until the lambda returns, so the materials
        // outlast the world destroyed below.
        SampleMaterials materials;
        WorldBuildLimits limits;
        limits.leafTriangles = kSampleLeafTriangles;
        World* world = WorldBuild(SampleLevelSoup(level, materials), limits);
        saved = Write(world);
        if (world) {
            WorldDestroy(world);
        }
        return saved;
    }();
    return bytes;
}

const std::vector<uint8_t>& TerrainBytes()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> saved;
        if (!Started()) {
            return saved;
        }
        std::vector<Material*> materials;
        for (int m = 0; m < 4; ++m) {
            materials.push_back(MaterialCreate());
            // The four materials differ only in red: 0, 60, 120 and 180.
            materials.back()->colour = {uint8_t(60 * m), 120, 200, 255};
        }
        World* world =
            WorldBuild(WorldSoupTerrain(kTerrainTriangles, kTerrainSize, materials), WorldBuildLimits{});
        saved = Write(world);
        if (world) {
            WorldDestroy(world);
        }
        // Drops the references taken by MaterialCreate, once the world built from the materials is
        // gone.
        for (Material* material : materials) {
            MaterialRelease(material);
        }
        return saved;
    }();
    return bytes;
}

// The caller owns the returned world and must destroy it. The bytes are only borrowed, and the
// const_cast merely satisfies StreamMemory, since the stream is opened for reading.
World* Read(const std::vector<uint8_t>& bytes)
{
    StreamMemory memory = {const_cast<uint8_t*>(bytes.data()), bytes.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    // WorldStreamRead starts from where the search for the world chunk left the stream. Without
    // such a chunk the result is null, and the stream is closed either way.
    World* world = StreamFindChunk(stream, kChunkWorld, nullptr, nullptr) ? WorldStreamRead(stream) : nullptr;
    StreamClose(stream, nullptr);
    return world;
}

void ReadWorld(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    if (bytes.empty()) {
        state.SkipWithError("no world");
        return;
    }
    for (auto _ : state) {
        World* world = Read(bytes);
        if (!world) {
            state.SkipWithError("read failed");
            return;
        }
        // Each pass makes a new world, which has to be destroyed before the next one. The pause
        // keeps that cost out of the read time.
        state.PauseTiming();
        WorldDestroy(world);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_ReadSampleWorld(benchmark::State& state)
{
    ReadWorld(state, SampleBytes());
}

void BM_ReadTerrain200k(benchmark::State& state)
{
    ReadWorld(state, TerrainBytes());
}

// The terrain with a camera over it (far plane 150 m, looking down the
// slope) and 500 atomics of radius 1 to 3 m in it.
struct Scene
{
    World* world = nullptr;
    Camera* camera = nullptr;
    Frame* cameraFrame = nullptr;
    std::vector<Atomic*> atomics;
    std::vector<Frame*> frames;
    Geometry* geometry = nullptr;
    int step = 0;

    bool Make(int atomics)
    {
        world = Read(TerrainBytes());
        // No world means no camera, so the one test below covers both failures. The destructor
        // cleans up whatever exists by then.
        camera = world ? CameraCreate() : nullptr;
        if (!camera) {
            return false;
        }
        cameraFrame = FrameCreate();
        CameraSetFrame(camera, cameraFrame);
        CameraSetFarClipPlane(camera, 150.0f);
        const V3d axis = {1, 0, 0};
        // Sets the tilt about x once; Move then adds its turns about the vertical axis on top of
        // it.
        FrameRotate(cameraFrame, &axis, 30.0f, kCombineReplace);
        WorldAddCamera(world, camera);
        // All atomics share this one geometry, so the destructor releases it once.
        geometry = GeometryCreateSpace(1.0f);
        for (int i = 0; i < atomics; ++i) {
            Atomic* atomic = AtomicCreate();
            AtomicSetGeometry(atomic, geometry, 0);
            // Set after the geometry is attached, so this radius is the one that stands: 1, 2, 3,
            // then 1 again.
            atomic->boundingSphere.radius = 1.0f + float(i % 3);
            Frame* frame = FrameCreate();
            AtomicSetFrame(atomic, frame);
            WorldAddAtomic(world, atomic);
            this->atomics.push_back(atomic);
            frames.push_back(frame);
        }
        // Places everything once before timing, so the first timed step is step 2 and starts from
        // a scene already in position.
        Move(true, true);
        return true;
    }

    // One frame of motion: the camera walks a circle, the atomics orbit.
    void Move(bool moveCamera, bool moveAtomics)
    {
        ++step;
        const float t = 0.01f * float(step);
        if (moveCamera) {
            // At 0.01 radians a step, a lap of this circle takes about 628 steps. The 0.6 degree
            // turn below comes round in 600, so the view direction slowly shifts against the path.
            const V3d position = {120.0f * std::cos(t), 20.0f, 120.0f * std::sin(t)};
            const V3d up = {0, 1, 0};
            FrameRotate(cameraFrame, &up, 0.6f, kCombinePostConcat);
            // Must follow the rotation, because a post-concatenated turn also swings the position
            // about the origin. Writing the matrix directly bypasses the frame functions, so
            // FrameUpdateObjects has to report the change.
            FrameGetMatrix(cameraFrame)->pos = position;
            FrameUpdateObjects(cameraFrame);
        }
        // The angles are spread over about one full turn (500 x 0.0126 = 6.3 radians), while the
        // radius grows from 20 to 169.7 for the last of 500 atomics.
        for (size_t i = 0; moveAtomics && i < frames.size(); ++i) {
            const float a = t + 0.0126f * float(i);
            const float r = 20.0f + 0.3f * float(i);
            const V3d position = {r * std::cos(a), 2.0f, r * std::sin(a)};
            // Replacing the matrix instead of adding to it keeps rounding errors from building up
            // over many steps.
            FrameTranslate(frames[i], &position, kCombineReplace);
        }
        // Brings the changed frames up to date within the step, so their cost falls inside the
        // timed iteration.
        FrameSyncDirty();
    }

    // Atomics and the camera go before the frames attached to them, and the world goes last. The
    // null tests cover a Make that stopped early.
    ~Scene()
    {
        for (Atomic* atomic : atomics) {
            AtomicDestroy(atomic);
        }
        for (Frame* frame : frames) {
            FrameDestroy(frame);
        }
        if (geometry) {
            GeometryRelease(geometry);
        }
        if (camera) {
            CameraDestroy(camera);
            FrameDestroy(cameraFrame);
        }
        if (world) {
            WorldDestroy(world);
        }
    }
};

void Frames(benchmark::State& state, int atomics, bool moveCamera, bool moveAtomics)
{
    Scene scene;
    if (!scene.Make(atomics)) {
        state.SkipWithError("no world");
        return;
    }
    int64_t visible = 0;
    for (auto _ : state) {
        scene.Move(moveCamera, moveAtomics);
    }
    // Runs once after the timing, from the last camera position, so the counter describes the
    // final view and not an average. The callback's cast must match the type of visible.
    CameraForAllSectorsInFrustum(
        scene.camera,
        [](WorldSector* sector, void* data) {
            ++*static_cast<int64_t*>(data);
            return sector;
        },
        &visible);
    state.counters["visible_sectors"] = double(visible);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_VisibleSectorWalk(benchmark::State& state)
{
    // With no atomics in the scene, the time is that of the camera's movement alone.
    Frames(state, 0, true, false);
}

void BM_Retie500Atomics(benchmark::State& state)
{
    // The camera stays where Make put it, so only the atomics' movement is timed.
    Frames(state, kMovingAtomics, false, true);
}

void BM_WalkAndRetie500(benchmark::State& state)
{
    Frames(state, kMovingAtomics, true, true);
}

BENCHMARK(BM_ReadSampleWorld)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTerrain200k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisibleSectorWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Retie500Atomics)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkAndRetie500)->Unit(benchmark::kMicrosecond);

} // namespace
