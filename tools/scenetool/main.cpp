// scenetool: tools for the scene objects' data.
//
//   scenetool strips        builds the generated shapes (8x8 grid, fan,
//                           ribbon, soup with duplicates; two opaque
//                           materials and a transparent one) with every mesh
//                           builder and prints mesh count, indices per
//                           triangle and "ok" when the meshes draw exactly the
//                           input triangles
//   scenetool corpus DIR    writes the scene fuzz targets' seeds under
//                           DIR/<target>/corpus/
//   scenetool dump FILE     prints the chunk tree of a model or world file
//                           with the fields it knows decoded
//   scenetool roundtrip IN OUT  reads the model (clump) in IN and writes it
//                           to OUT (its textures kept by name)
//   scenetool native IN OUT reads a model or world, instances it on the
//                           software device into native form (every atomic of
//                           a one-target geometry, every world sector) and
//                           writes it with its native data to OUT
//   scenetool collide IN OUT    reads a world or model, gives every sector or
//                           geometry a collision tree and writes it to OUT
//   scenetool raycast WORLD x0 y0 z0 x1 y1 z1  prints every triangle the
//                           segment hits (sector, triangle, t) and the nearest
//   scenetool pick WORLD MODEL x0 y0 z0 x1 y1 z1 [--spacing S]  places
//                           copies of the model on the world's floor every S
//                           metres (default 4) and lists the atomics the
//                           segment meets (by their spheres) and the nearest
#include "tools/cli/tool_cli.h"
#include "tools/cli/tool_output.h"
#include "tools/common/toolfiles.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "graphics/core/chunk.h"
#include "graphics/core/frame.h"
#include "graphics/core/littleendian.h"
#include "graphics/core/memory.h"
#include "graphics/core/stream.h"
#include "graphics/core/streambytes.h"
#include "graphics/core/texture.h"
#include "graphics/scene/atomic.h"
#include "graphics/scene/clump.h"
#include "graphics/scene/collision.h"
#include "graphics/scene/geometry.h"
#include "graphics/scene/intersection.h"
#include "graphics/scene/material.h"
#include "graphics/scene/materiallist.h"
#include "graphics/scene/mesh.h"
#include "graphics/scene/meshbuild.h"
#include "graphics/scene/sceneids.h"
#include "graphics/scene/world.h"
#include "graphics/scene/worldbuild/collisionbuild.h"
#include "graphics/scene/worldmembers.h"
#include "tools/scenebuild/meshcheck.h"
#include "tools/scenebuild/meshshapes.h"
#include "tools/scenebuild/nameonlytexture.h"
#include "tools/scenebuild/nativeengine.h"
#include "tools/scenebuild/scenecorpus.h"
#include "tools/scenebuild/sceneengine.h"
#include "tools/scenetool/scenedump.h"

namespace {

// Parses one subcommand, starts the engine that command needs, runs it and stops the engine again.
// Commands that take files load each one whole into memory; the dump prints straight from those
// bytes, while the others turn a chunk of them into a clump or world through ReadObject. Commands
// that save an object hand a writer to WriteObject, which touches the output file only once the
// object has been serialised in full. Each command destroys the objects it read and returns 0 or 1
// to Main.
int Strips()
{
    Material* materials[3];
    for (Material*& m : materials) {
        m = MaterialCreate();
    }
    // The half alpha makes this the transparent material of the three; the other two stay as
    // created. The shapes refer to the materials through this array, so its order matters.
    materials[2]->colour.alpha = 128;
    int failures = 0;
    for (const MeshShape& shape : MeshShapesStandard()) {
        for (const MeshBuilderEntry& builder : kMeshBuilders) {
            // The build callback is library-wide state: it is set just before the build and
            // cleared right after, so no builder's callback leaks into the next one. An entry
            // without a callback builds with null and flags 0.
            MeshSetBuildCallBack(builder.strips, nullptr);
            // The build list is made anew for every builder, so each one starts from the same
            // triangles.
            MeshHeader* header = MeshBuild(MeshShapeBuildList(shape, materials), builder.strips ? 1 : 0);
            MeshSetBuildCallBack(nullptr, nullptr);
            std::string problem = header ? MeshCheckHeader(header, shape, materials, builder.keepsWinding)
                                         : std::string("build failed");
            // Indices per triangle shows how well a builder strips: 100 triangles drawn from 300
            // indices print 3.000, as separate triangles need, while one strip of 102 indices
            // prints 1.020. A failed build prints zeros here instead of reading the null header.
            std::printf("%-7s %-30s triangles %4zu meshes %u indices/triangle %.3f %s\n", shape.name.c_str(),
                        builder.name, shape.triangles.size(), header ? header->numMeshes : 0,
                        header ? double(header->totalIndices) / double(shape.triangles.size()) : 0.0,
                        problem.empty() ? "ok" : ("FAIL: " + problem).c_str());
            // Adds 1 for each failing pair of shape and builder; the loop goes on, so one run
            // reports them all.
            failures += !problem.empty();
            if (header) {
                MeshHeaderDestroy(header);
            }
        }
    }
    // Released only after the last check, since MeshCheckHeader compares every header with these
    // same pointers.
    for (Material* m : materials) {
        MaterialRelease(m);
    }
    return failures == 0 ? 0 : 1;
}

// Stops at the first folder or file that fails and returns 1; the seeds written before it stay on
// disk.
int Corpus(const std::string& dir)
{
    std::vector<SceneCorpusFile> files = SceneCorpusFiles();
    if (files.empty()) {
        std::fprintf(stderr, "scenetool: a writer failed\n");
        return 1;
    }
    for (const SceneCorpusFile& file : files) {
        std::filesystem::path folder = std::filesystem::path(dir) / file.target / "corpus";
        std::string error;
        if (!ToolMakeFolder(folder.string(), &error) ||
            !ToolWriteFile((folder / file.name).string(), file.bytes.data(), file.bytes.size(), &error)) {
            std::fprintf(stderr, "scenetool: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s/%s %zu bytes\n", file.target.c_str(), file.name.c_str(), file.bytes.size());
    }
    return 0;
}

// The largest model or world file read: the sample world is a few megabytes.
constexpr size_t kMaxSceneFileSize = 256u << 20;

// Replaces nothing with a default: on failure it prints the reason itself, so callers just return
// 1. The limit passed on is 256 << 20 = 268,435,456 bytes.
bool ReadFile(const std::string& name, std::vector<uint8_t>* bytes)
{
    std::string error;
    if (ToolReadFile(name, kMaxSceneFileSize, bytes, &error))
        return true;
    std::fprintf(stderr, "scenetool: %s\n", error.c_str());
    return false;
}

int Dump(const std::string& file)
{
    std::vector<uint8_t> bytes;
    if (!ReadFile(file, &bytes)) {
        return 1;
    }
    // Without this check an empty file would pass as good: SceneDump's loop would not run once and
    // would report success.
    if (bytes.empty()) {
        std::fprintf(stderr, "scenetool: %s: empty file\n", file.c_str());
        return 1;
    }
    // The tree is printed as it is walked, so on failure the part before the bad chunk is already
    // on stdout.
    if (!SceneDump(bytes, stdout)) {
        std::fprintf(stderr, "scenetool: %s: a chunk runs past its parent\n", file.c_str());
        return 1;
    }
    return 0;
}

// Writes what `write` puts into a memory stream to the file `out`; false
// when the write or the file fails.
template <typename Write> bool WriteObject(const std::string& out, Write write)
{
    // The object goes to memory first, so a writer that fails leaves an existing output file as it
    // was. No bytes counts as failure and is not reported here; the callers print the message for
    // it.
    const std::vector<uint8_t> written = StreamWrittenBytes(write);
    if (written.empty()) {
        return false;
    }
    std::string error;
    if (ToolWriteFile(out, written.data(), written.size(), &error))
        return true;
    std::fprintf(stderr, "scenetool: %s\n", error.c_str());
    return false;
}

// The first chunk of `type` in the bytes, read by `read`; null when absent or unreadable.
template <typename T> T* ReadObject(std::vector<uint8_t>& bytes, uint32_t type, T* (*read)(Stream*))
{
    // The stream description points into the caller's vector, so the bytes must outlive the
    // stream, which is closed before returning. The object read belongs to the caller, who must
    // destroy it.
    StreamMemory memory = {bytes.data(), bytes.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    // `read` is called only when the stream opened and the chunk was found, with the stream left
    // where the search ended.
    T* object = stream && StreamFindChunk(stream, type, nullptr, nullptr) ? read(stream) : nullptr;
    if (stream) {
        StreamClose(stream, nullptr);
    }
    return object;
}

int RoundTrip(const std::string& in, const std::string& out)
{
    std::vector<uint8_t> bytes;
    if (!ReadFile(in, &bytes)) {
        return 1;
    }
    // Textures are kept by name: a rewrite must not drop a material's texture
    // because its image is not beside the model.
    const TextureReadCallback previous = TextureGetReadCallback();
    // The texture callback is shared by the whole library, so it is swapped only around the read.
    // It is put back before the result is checked, which covers the failing path as well.
    TextureSetReadCallback(SceneNameOnlyTexture);
    Clump* clump = ReadObject(bytes, kChunkClump, ClumpStreamRead);
    TextureSetReadCallback(previous);
    if (!clump) {
        std::fprintf(stderr, "scenetool: %s holds no readable clump\n", in.c_str());
        return 1;
    }
    // The clump is destroyed whether or not the write succeeded, so only the outcome is kept for
    // the message and exit code.
    const bool ok =
        WriteObject(out, [&](Stream* stream) { return ClumpStreamWrite(clump, stream) != nullptr; });
    ClumpDestroy(clump);
    if (!ok) {
        std::fprintf(stderr, "scenetool: cannot write %s\n", out.c_str());
    }
    return ok ? 0 : 1;
}

int Native(const std::string& in, const std::string& out)
{
    std::vector<uint8_t> bytes;
    if (!ReadFile(in, &bytes)) {
        return 1;
    }
    // Here the file's first four bytes choose the reader, so the model or world must be the first
    // chunk. A file shorter than that gives 0, which matches neither type and ends in the error
    // below.
    const uint32_t type = bytes.size() >= 4 ? LittleEndianGetU32(bytes.data()) : 0;
    // Textures are kept by name, as by a rewrite: instancing needs no image.
    const TextureReadCallback previous = TextureGetReadCallback();
    TextureSetReadCallback(SceneNameOnlyTexture);
    // At most one of the two pointers is set, because `type` can equal only one of the constants.
    // The branches below rely on this when they destroy just one object.
    Clump* clump = type == kChunkClump ? ReadObject(bytes, kChunkClump, ClumpStreamRead) : nullptr;
    World* world = type == kChunkWorld ? ReadObject(bytes, kChunkWorld, WorldStreamRead) : nullptr;
    TextureSetReadCallback(previous);
    if (!clump && !world) {
        std::fprintf(stderr, "scenetool: %s holds no readable model or world\n", in.c_str());
        return 1;
    }
    bool ok = true;
    if (clump) {
        // The visitor has no captures, as it is passed as a plain callback; the result travels
        // through the data pointer to `ok`.
        ClumpVisitAtomics(
            clump,
            [](Atomic* atomic, void* data) {
                // Atomics without geometry, or with several morph targets, are passed over and do
                // not count as failures; they are written in the form they were read.
                if (atomic->geometry && atomic->geometry->numMorphTargets == 1) {
                    *static_cast<bool*>(data) &= AtomicInstance(atomic) != 0;
                }
                return atomic;
            },
            &ok);
        // Nothing is written once any instancing failed, because && stops before WriteObject.
        ok = ok &&
             WriteObject(out, [&](Stream* stream) { return ClumpStreamWrite(clump, stream) != nullptr; });
        ClumpDestroy(clump);
    } else {
        // The same order as for a clump: instance first, then write, so that the writer meets
        // sectors already in native form.
        ok = WorldInstance(world) &&
             WriteObject(out, [&](Stream* stream) { return WorldStreamWrite(world, stream) != nullptr; });
        WorldDestroy(world);
    }
    if (!ok) {
        std::fprintf(stderr, "scenetool: cannot instance or write %s\n", out.c_str());
    }
    return ok ? 0 : 1;
}

// Tries the bytes as a world first and as a model only when that gives nothing. Each ReadObject
// call opens its own stream, so the second search starts from the beginning of the bytes again.
int Collide(const std::string& in, const std::string& out)
{
    std::vector<uint8_t> bytes;
    if (!ReadFile(in, &bytes)) {
        return 1;
    }
    bool ok = false;
    if (World* world = ReadObject(bytes, kChunkWorld, WorldStreamRead)) {
        ok = WorldBuildCollision(world, kCollisionBuildLeaf) &&
             WriteObject(out, [&](Stream* s) { return WorldStreamWrite(world, s) != nullptr; });
        WorldDestroy(world);
    } else {
        Clump* clump = ReadObject(bytes, kChunkClump, ClumpStreamRead);
        if (!clump) {
            std::fprintf(stderr, "scenetool: %s holds no readable world or model\n", in.c_str());
            return 1;
        }
        ok = true;
        // With &= one failed tree keeps `ok` false whatever later atomics return. An atomic
        // without geometry counts as done, and a clump with no atomics is written unchanged.
        ClumpVisitAtomics(
            clump,
            [](Atomic* atomic, void* data) {
                *static_cast<bool*>(data) &=
                    !atomic->geometry || GeometryBuildCollision(atomic->geometry, kCollisionBuildLeaf);
                return atomic;
            },
            &ok);
        ok = ok && WriteObject(out, [&](Stream* s) { return ClumpStreamWrite(clump, s) != nullptr; });
        ClumpDestroy(clump);
    }
    if (!ok) {
        std::fprintf(stderr, "scenetool: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

// Makes two passes over the world: the first numbers the sectors, the second reports the hits by
// those numbers. A segment that hits nothing is still a successful run and returns 0.
int Raycast(const std::string& file, const std::vector<float>& ends)
{
    std::vector<uint8_t> bytes;
    if (!ReadFile(file, &bytes)) {
        return 1;
    }
    World* world = ReadObject(bytes, kChunkWorld, WorldStreamRead);
    if (!world) {
        std::fprintf(stderr, "scenetool: %s holds no readable world\n", file.c_str());
        return 1;
    }
    // Shared by both callbacks through their data pointer. `sectors` must be filled before the
    // intersection pass, since a sector's printed number is its position in that list.
    struct Hits
    {
        std::vector<WorldSector*> sectors;
        int count = 0;
        // Starts past the segment's end, which lies at t = 1, so the first hit on the segment
        // replaces it.
        float nearest = 2.0f;
        int nearestSector = -1;
        int32_t nearestTriangle = -1;
    } hits;
    WorldForAllSectors(
        world,
        [](WorldSector* sector, void* data) {
            static_cast<Hits*>(data)->sectors.push_back(sector);
            return sector;
        },
        &hits);
    IntersectionQuery query;
    query.type = kIntersectionLine;
    // `ends` holds exactly six values, which the option's expected(6) ensures, so indices 0 to 5
    // exist. The first three are the start and the last three the end.
    query.t.line = {{ends[0], ends[1], ends[2]}, {ends[3], ends[4], ends[5]}};
    WorldForAllTriangleIntersections(
        world, &query,
        [](IntersectionQuery*, WorldSector* sector, TriangleHitInfo* hit, float t, void* data) {
            auto* hits = static_cast<Hits*>(data);
            // A linear search per hit turns the sector pointer into its number, the same one for
            // every hit in that sector.
            const int index =
                int(std::find(hits->sectors.begin(), hits->sectors.end(), sector) - hits->sectors.begin());
            std::printf("hit sector %d triangle %d t %.6f\n", index, hit->index, double(t));
            ++hits->count;
            // Hits need not come sorted by t, so the smallest is tracked here; with equal values
            // the first one reported stays.
            if (t < hits->nearest) {
                hits->nearest = t;
                hits->nearestSector = index;
                hits->nearestTriangle = hit->index;
            }
            return sector;
        },
        &hits);
    // An empty result can also come from a world without collision trees, so the message tells the
    // two cases apart.
    if (hits.count == 0) {
        std::printf("no hit%s\n", WorldHasCollisionData(world) ? "" : " (the world has no collision trees)");
    } else {
        const V3d& s = query.t.line.start;
        const V3d& e = query.t.line.end;
        // t is a fraction of the segment, not a length: from (0, 10, 0) to (0, 0, 0), t = 0.25
        // gives y = 10 + (0 - 10) * 0.25 = 7.5.
        const float t = hits.nearest;
        std::printf("nearest: sector %d triangle %d t %.6f at (%g, %g, %g)\n", hits.nearestSector,
                    hits.nearestTriangle, double(t), double(s.x + (e.x - s.x) * t),
                    double(s.y + (e.y - s.y) * t), double(s.z + (e.z - s.z) * t));
    }
    WorldDestroy(world);
    return 0;
}

// Fills the world with clones of one model and tests the segment against their atomics. The model
// itself only serves as the pattern and is never added to the world.
int Pick(const std::string& worldFile, const std::string& modelFile, float spacing,
         const std::vector<float>& ends)
{
    std::vector<uint8_t> worldBytes;
    std::vector<uint8_t> modelBytes;
    if (!ReadFile(worldFile, &worldBytes) || !ReadFile(modelFile, &modelBytes)) {
        return 1;
    }
    World* world = ReadObject(worldBytes, kChunkWorld, WorldStreamRead);
    Clump* model = ReadObject(modelBytes, kChunkClump, ClumpStreamRead);
    // The model needs a frame because its copies are placed by moving theirs. Both reads have been
    // tried by now, so either object may exist and must be freed before leaving.
    if (!world || !model || !ClumpGetFrame(model)) {
        std::fprintf(stderr, "scenetool: %s or %s cannot be read\n", worldFile.c_str(), modelFile.c_str());
        if (world) {
            WorldDestroy(world);
        }
        if (model) {
            ClumpDestroy(model);
        }
        return 1;
    }
    // Copies on the floor of the world's box, in rows along x.
    std::vector<Clump*> copies;
    const BBox& box = world->boundingBox;
    // The first copy stands half a spacing inside the box and the upper bound is exclusive: a side
    // from 0 to 10 with spacing 4 gets copies at 2 and 6. A side no longer than half the spacing
    // gets none.
    for (float z = box.inf.z + 0.5f * spacing; z < box.sup.z; z += spacing) {
        for (float x = box.inf.x + 0.5f * spacing; x < box.sup.x; x += spacing) {
            Clump* copy = ClumpClone(model);
            // A failed clone leaves a gap in the grid but does not end the run; `copies` holds
            // only those placed.
            if (!copy) {
                continue;
            }
            const V3d position = {x, box.inf.y, z};
            // Replacing, not combining, so that a position stored in the model's own root frame
            // does not shift the copy off its grid point.
            FrameTranslate(ClumpGetFrame(copy), &position, kCombineReplace);
            WorldAddClump(world, copy);
            copies.push_back(copy);
        }
    }
    IntersectionQuery query;
    query.type = kIntersectionLine;
    query.t.line = {{ends[0], ends[1], ends[2]}, {ends[3], ends[4], ends[5]}};
    int hits = 0;
    WorldForAllAtomicIntersections(
        world, &query,
        [](IntersectionQuery*, WorldSector*, Atomic* atomic, float distance, void* data) {
            // The world-space sphere centre is printed, not the frame position, so it can differ
            // from the grid point when the sphere is off the model's origin.
            const V3d& c = AtomicWorldBoundingSphere(atomic)->centre;
            std::printf("atomic at (%g, %g, %g) distance %.6f\n", double(c.x), double(c.y), double(c.z),
                        double(distance));
            ++*static_cast<int*>(data);
            return atomic;
        },
        &hits);
    // A separate query on the same segment finds the nearest atomic; the callback above only lists
    // what it is given.
    if (Atomic* nearest = WorldFindNearestAtomicOnLine(world, &query.t.line)) {
        const V3d& c = AtomicWorldBoundingSphere(nearest)->centre;
        std::printf("nearest: atomic at (%g, %g, %g)\n", double(c.x), double(c.y), double(c.z));
    } else {
        std::printf("no atomic on the segment (%zu placed)\n", copies.size());
    }
    // The copies were added to the world, so they are destroyed while it still exists, and the
    // world goes last.
    for (Clump* copy : copies) {
        ClumpDestroy(copy);
    }
    ClumpDestroy(model);
    WorldDestroy(world);
    return 0;
}

// Only one subcommand runs per call, so the variables behind the options are shared: `in` and
// `out` by three commands, `file` by dump, raycast and pick, `ends` by the last two.
int Main(int argc, char** argv)
{
    ToolCli::App app{"scenetool: tools for the scene objects' data"};
    app.require_subcommand(1);
    ToolCli::App* strips = app.add_subcommand("strips", "check every mesh builder on generated shapes");
    ToolCli::App* corpus = app.add_subcommand("corpus", "write the scene fuzz targets' seeds");
    std::string dir;
    corpus->add_option("dir", dir, "folder holding the fuzz targets (fuzz/)")->required();
    ToolCli::App* dump = app.add_subcommand("dump", "print the chunk tree of a model or world file");
    std::string file;
    dump->add_option("file", file, "the file")->required();
    ToolCli::App* roundtrip = app.add_subcommand("roundtrip", "read a model and write it again");
    std::string in, out;
    roundtrip->add_option("in", in, "model to read")->required();
    roundtrip->add_option("out", out, "file to write")->required();
    ToolCli::App* native = app.add_subcommand("native", "write a model or world pre-instanced (native data)");
    native->add_option("in", in, "model or world to read")->required();
    native->add_option("out", out, "file to write")->required();
    ToolCli::App* collide = app.add_subcommand("collide", "give a world or model collision trees");
    collide->add_option("in", in, "world or model to read")->required();
    collide->add_option("out", out, "file to write")->required();
    ToolCli::App* raycast = app.add_subcommand("raycast", "list the triangles a segment hits");
    raycast->add_option("world", file, "the world")->required();
    std::vector<float> ends;
    raycast->add_option("ends", ends, "x0 y0 z0 x1 y1 z1")
        ->required()
        ->expected(6)
        ->check(ToolCli::FiniteRange(-1e6, 1e6));
    ToolCli::App* pick = app.add_subcommand("pick", "place copies of a model and list those a segment meets");
    std::string model;
    float spacing = 4.0f;
    pick->add_option("world", file, "the world")->required();
    pick->add_option("model", model, "the model to place")->required();
    pick->add_option("ends", ends, "x0 y0 z0 x1 y1 z1")
        ->required()
        ->expected(6)
        ->check(ToolCli::FiniteRange(-1e6, 1e6));
    // The lower limit also matters to Pick, whose loops step by this value and would never advance
    // with zero.
    pick->add_option("--spacing", spacing, "metres between the copies")
        ->check(ToolCli::FiniteRange(0.5, 1000.0));
    int parseStatus = 0;
    // Parsing comes before the engine starts, so when it ends the run the status is returned with
    // nothing to shut down.
    if (!ToolCli::Parse(app, argc, argv, &parseStatus)) {
        return parseStatus;
    }

    // Native data is the software device's buffers; the other commands run on the device double.
    if (*native ? !NativeEngineStart() : !SceneEngineStart()) {
        std::fprintf(stderr, "scenetool: the engine did not start\n");
        return 1;
    }
    int result = 0;
    if (*strips) {
        result = Strips();
    } else if (*corpus) {
        result = Corpus(dir);
    } else if (*dump) {
        result = Dump(file);
    } else if (*roundtrip) {
        result = RoundTrip(in, out);
    } else if (*native) {
        result = Native(in, out);
    } else if (*collide) {
        result = Collide(in, out);
    } else if (*raycast) {
        result = Raycast(file, ends);
    } else if (*pick) {
        result = Pick(file, model, spacing, ends);
    }
    // Reached after every command, failed or not, and used for both kinds of engine. The commands
    // have destroyed their scene objects by now, while the library was still up.
    SceneEngineStop();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    return ToolCli::Run("scenetool", Main, argc, argv);
}
