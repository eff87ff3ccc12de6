// Atomics and clumps: spheres, interpolation, membership walks, cloning,
// chunk 0x14 and 0x10 with their refusals, regrouping by material, and the
// sweep of forgotten clumps and atomics when the engine stops.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/core/frame.h"
#include "graphics/core/framelist.h"
#include "graphics/core/matrix.h"
#include "graphics/scene/atomic.h"
#include "graphics/scene/clump.h"
#include "graphics/scene/geometry.h"
#include "graphics/scene/light.h"
#include "graphics/scene/material.h"
#include "graphics/scene/sceneids.h"
#include "graphics/scene/tests/scenetesting.h"

namespace {

// Each test runs against a started engine with one standard model and byte-level read and write
// helpers at hand. Model, Triangle and Read hand over an object the test has to destroy or
// release, unless the sweep at engine stop is the very thing under test.
class SceneClump : public SceneFixture
{
  protected:
    void SetUp() override
    {
        // The base fixture is set up before the engine is started. A failed ASSERT here makes
        // GoogleTest skip the test body, so the tests themselves need not check that the engine
        // runs.
        SceneFixture::SetUp();
        ASSERT_TRUE(StartScene(true));
    }

    /// A triangle geometry on one material.
    static Geometry* Triangle(float x)
    {
        Geometry* geometry = GeometryCreate(3, 1, kGeometryNormals);
        Material* material = MaterialCreate();
        GeometryTriangleSetVertexIndices(geometry, &geometry->triangles[0], 0, 1, 2);
        GeometryTriangleSetMaterial(geometry, &geometry->triangles[0], material);
        // The geometry holds the material once the triangle names it, so the creation reference is
        // dropped and the material then lives as long as the geometry does.
        MaterialRelease(material);
        const V3d points[3] = {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}};
        for (int v = 0; v < 3; ++v) {
            geometry->morphTargets[0].vertices[v] = points[v];
            geometry->morphTargets[0].normals[v] = {0, 0, 1};
        }
        // Computed only after all three vertices are written, since the sphere is a snapshot that
        // later vertex edits would not update. The atomic round trip compares against this radius.
        MorphTargetCalcBoundingSphere(&geometry->morphTargets[0], &geometry->morphTargets[0].boundingSphere);
        // Unlocking ends the building phase and hands back the same geometry, whose single
        // reference now belongs to the caller.
        return GeometryUnlock(geometry);
    }

    /// Three frames (root, two children), two atomics sharing a geometry on
    /// the children, a point light on the second child.
    static Clump* Model(Light** lightOut = nullptr)
    {
        Clump* clump = ClumpCreate();
        Frame* root = FrameCreate();
        Frame* left = FrameCreate();
        Frame* right = FrameCreate();
        const V3d offset = {4, 0, 0};
        // Only the right frame is moved. With the root left at the origin, anything attached to it
        // ends up at x = 4 in world space, which the round trip uses to recognise the light's
        // frame.
        FrameTranslate(right, &offset, kCombineReplace);
        FrameAddChild(root, left);
        FrameAddChild(root, right);
        ClumpSetFrame(clump, root);
        Geometry* geometry = Triangle(0);
        for (Frame* frame : {left, right}) {
            Atomic* atomic = AtomicCreate();
            AtomicSetGeometry(atomic, geometry, 0);
            AtomicSetFrame(atomic, frame);
            ClumpAddAtomic(clump, atomic);
        }
        // Both atomics hold the geometry by now, so dropping the creation reference leaves a count
        // of exactly 2. The round trip expects the same count in the clump it reads back.
        GeometryRelease(geometry);
        Light* light = LightCreate(kLightPoint);
        LightSetRadius(light, 9.0f);
        ObjectHasFrameSetFrame(&light->object, right);
        ClumpAddLight(clump, light);
        // Only a caller that passes a pointer gets the light back; the clump keeps it among its
        // lights either way.
        if (lightOut) {
            *lightOut = light;
        }
        return clump;
    }

    static Bytes Write(Clump* clump)
    {
        // A null return from the writer becomes false, which is how WriteBytes learns that the
        // write failed.
        return WriteBytes([&](Stream* stream) { return ClumpStreamWrite(clump, stream) != nullptr; });
    }
    static Clump* Read(const Bytes& bytes)
    {
        // The clump reader starts behind the chunk header, so the header has to be found first.
        // Input without a clump chunk yields null before the reader is ever called.
        return ReadBytes<Clump*>(bytes, [](Stream* stream) {
            return StreamFindChunk(stream, kChunkClump, nullptr, nullptr) ? ClumpStreamRead(stream) : nullptr;
        });
    }
};

TEST_F(SceneClump, WorldSphereFollowsTheFrame)
{
    Geometry* geometry = GeometryCreateSpace(1.5f);
    Atomic* atomic = AtomicCreate();
    AtomicSetGeometry(atomic, geometry, 0);
    // The sphere is changed after the atomic was given the geometry, so the expected centre at x =
    // 1 also shows that the atomic picks the sphere up later than AtomicSetGeometry.
    geometry->morphTargets[0].boundingSphere = {{1, 0, 0}, 1.5f};
    GeometryRelease(geometry);
    Frame* frame = FrameCreate();
    AtomicSetFrame(atomic, frame);
    const Sphere* sphere = AtomicWorldBoundingSphere(atomic);
    EXPECT_EQ(sphere->centre.x, 1.0f);
    EXPECT_EQ(sphere->radius, 1.5f);

    const V3d up = {0, 0, 1};
    // A quarter turn about z carries the centre from (1, 0, 0) to (0, 1, 0) and must leave the
    // radius alone. The frame is now dirty, so the next query has to recompute.
    FrameRotate(frame, &up, 90.0f, kCombineReplace);
    sphere = AtomicWorldBoundingSphere(atomic);
    EXPECT_NEAR(sphere->centre.y, 1.0f, 1e-5f);
    EXPECT_NEAR(sphere->radius, 1.5f, 1e-5f);

    const V3d scale = {2, 1, 1};
    // Replacing the rotation with an uneven scale makes the radius follow the largest axis: 1.5 *
    // 2 = 3. An average of the three factors would give 2 and leave part of the object outside its
    // sphere.
    FrameScale(frame, &scale, kCombineReplace);
    sphere = AtomicWorldBoundingSphere(atomic);
    EXPECT_NEAR(sphere->radius, 3.0f, 1e-3f);
    // Cached while the frame stays clean.
    FrameSyncDirty();
    // With the frame synchronised and the dirty bit cleared by hand, nothing asks for a new world
    // sphere. The local radius of 100 is therefore bait: it would show up in the result if the
    // cached sphere were recomputed.
    atomic->object.object.privateFlags &= uint8_t(~kAtomicPrivateWorldBoundDirty);
    atomic->boundingSphere.radius = 100.0f;
    EXPECT_NEAR(AtomicWorldBoundingSphere(atomic)->radius, 3.0f, 1e-3f);
    // The atomic goes first, while the frame it is attached to still exists; the frame is not
    // destroyed with it and needs its own call.
    AtomicDestroy(atomic);
    FrameDestroy(frame);
}

TEST_F(SceneClump, MorphInterpolation)
{
    Geometry* geometry = GeometryCreate(0, 0, 0);
    GeometryAddMorphTarget(geometry);
    geometry->morphTargets[0].boundingSphere = {{0, 0, 0}, 1};
    geometry->morphTargets[1].boundingSphere = {{10, 0, 0}, 3};
    Atomic* atomic = AtomicCreate();
    AtomicSetGeometry(atomic, geometry, 0);
    GeometryRelease(geometry);
    // Halfway between the two targets gives x = (0 + 10) / 2 = 5 and radius (1 + 3) / 2 = 2, while
    // equal indices give that target's sphere unchanged. Only targets 0 and 1 exist, so index 7 is
    // out of range: 0-7 yields the start target alone, and 7-7 falls back to target 0.
    struct Case
    {
        uint16_t start, end;
        float position;
        float x, radius;
    } cases[] = {{0, 1, 0.5f, 5, 2}, {1, 1, 0.5f, 10, 3}, {0, 7, 0.5f, 0, 1}, {7, 7, 0.5f, 0, 1}};
    for (const Case& c : cases) {
        // The dirty flag is set afresh for every case because the computation clears it, as the
        // last check of the loop confirms.
        atomic->interpolator = {kAtomicInterpolatorDirty, c.start, c.end, 1.0f, 1.0f, c.position};
        AtomicMorphBoundingSphere(atomic);
        EXPECT_EQ(atomic->boundingSphere.centre.x, c.x) << c.start << "-" << c.end;
        EXPECT_EQ(atomic->boundingSphere.radius, c.radius) << c.start << "-" << c.end;
        EXPECT_EQ(atomic->interpolator.flags & kAtomicInterpolatorDirty, 0u);
    }
    AtomicDestroy(atomic);
}

TEST_F(SceneClump, AtomicRoundTripAndMissingGeometry)
{
    Geometry* geometry = Triangle(2);
    Atomic* atomic = AtomicCreate();
    AtomicSetGeometry(atomic, geometry, 0);
    GeometryRelease(geometry);
    // With neither a frame list nor a geometry list given, the atomic carries its geometry inside
    // its own chunk and can be read back alone. The expected length adds the 12-byte chunk header,
    // which AtomicStreamGetSize leaves out.
    Bytes bytes = WriteBytes([&](Stream* stream) {
        return AtomicStreamWriteInClump(atomic, stream, nullptr, nullptr) != nullptr;
    });
    ASSERT_EQ(bytes.size(), 12 + AtomicStreamGetSize(atomic));
    auto read = [](const Bytes& b) {
        return ReadBytes<Atomic*>(b, [](Stream* stream) {
            return StreamFindChunk(stream, kChunkAtomic, nullptr, nullptr) ? AtomicStreamRead(stream)
                                                                           : nullptr;
        });
    };
    Atomic* copy = read(bytes);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->geometry->numVertices, 3);
    EXPECT_EQ(copy->boundingSphere.radius, geometry->morphTargets[0].boundingSphere.radius);
    AtomicDestroy(copy);

    // The same atomic written with its geometry in a clump's list has none inline.
    GeometryList list = {&atomic->geometry, 1};
    Bytes listed = WriteBytes(
        [&](Stream* stream) { return AtomicStreamWriteInClump(atomic, stream, nullptr, &list) != nullptr; });
    AtomicDestroy(atomic);
    // The baseline is taken once the atomic is gone and the error is cleared just before the read,
    // so both checks below see the effects of the refused read alone.
    const int64_t baseline = CountingMemory::live;
    TakeError();
    EXPECT_EQ(read(listed), nullptr);
    EXPECT_EQ(TakeError().code, kErrorRead);
    EXPECT_EQ(CountingMemory::live, baseline);
}

TEST_F(SceneClump, RoundTripSharesTheGeometryAndRestoresTheHierarchy)
{
    Clump* clump = Model();
    Bytes bytes = Write(clump);
    ASSERT_FALSE(bytes.empty());
    // The word at offset 4 is the chunk's own size and excludes its 12-byte header. The body
    // begins with a struct chunk whose header fills bytes 12 to 24, so the counts start at 24.
    EXPECT_EQ(GetU32(bytes, 4), ClumpStreamGetSize(clump));
    EXPECT_EQ(bytes.size(), 12 + ClumpStreamGetSize(clump));
    EXPECT_EQ(GetU32(bytes, 24), 2u); // atomics
    EXPECT_EQ(GetU32(bytes, 28), 1u); // lights
    Clump* read = Read(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(ClumpCountAtomics(read), 2);
    EXPECT_EQ(ClumpCountLights(read), 1);
    // Clump membership is an embedded link, and LinkListEntry steps back from that link to the
    // atomic that contains it.
    Atomic* first = LinkListEntry(read->atomics.next, Atomic, clumpLink);
    Atomic* second = LinkListEntry(read->atomics.next->next, Atomic, clumpLink);
    EXPECT_EQ(first->geometry, second->geometry);
    // Two atomics, two references: anything the reader held while it handed out the geometry must
    // have been given back, or the geometry would outlive the clump.
    EXPECT_EQ(first->geometry->refCount, 2);
    Frame* root = ClumpGetFrame(read);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(FrameCount(root), 3);
    EXPECT_EQ(FrameGetParent(AtomicGetFrame(first)), root);
    Light* light = nullptr;
    ClumpForAllLights(
        read, [](Light* l, void* out) { return *static_cast<Light**>(out) = l; }, &light);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->radius, 9.0f);
    EXPECT_EQ(FrameGetLTM(LightGetFrame(light))->pos.x, 4.0f);
    // The engine's frame-list reader drops the identity flag and links
    // children in reverse, so sibling order flips on every read: two round
    // trips give the same bytes again.
    const Bytes again = Write(read);
    EXPECT_EQ(again.size(), bytes.size());
    Clump* twice = Read(again);
    ASSERT_NE(twice, nullptr);
    Clump* thrice = Read(Write(twice));
    ASSERT_NE(thrice, nullptr);
    EXPECT_EQ(Write(thrice), again);
    ClumpDestroy(thrice);
    ClumpDestroy(twice);
    ClumpDestroy(read);
    ClumpDestroy(clump);
}

TEST_F(SceneClump, WalksSurviveDestroyingTheCurrentMember)
{
    Clump* clump = Model();
    // Two bare atomics without frame or geometry join the model's two, so the walk also has to
    // cope with members that carry neither.
    for (int i = 0; i < 2; ++i) {
        Atomic* atomic = AtomicCreate();
        ClumpAddAtomic(clump, atomic);
    }
    int visited = 0;
    ClumpVisitAtomics(
        clump,
        [](Atomic* atomic, void* count) {
            ++*static_cast<int*>(count);
            // Destroying the atomic unlinks it and frees its link, so the walk has to fetch the
            // next link before it makes this call. The pointer returned afterwards is dead and
            // must not be read through.
            AtomicDestroy(atomic);
            return atomic;
        },
        &visited);
    EXPECT_EQ(visited, 4);
    EXPECT_EQ(ClumpCountAtomics(clump), 0);
    ClumpDestroy(clump);
}

TEST_F(SceneClump, CloneCopiesAtomicsOntoTheClonedHierarchy)
{
    Clump* clump = Model();
    Clump* clone = ClumpClone(clump);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(ClumpCountAtomics(clone), 2);
    // Lights stay behind: the model has one, and the clone is expected to have none.
    EXPECT_EQ(ClumpCountLights(clone), 0);
    Frame* root = ClumpGetFrame(clone);
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root, ClumpGetFrame(clump));
    // The list is circular and its head sits inside the clump, so the walk ends on returning to
    // the head's address and not on null. Each copied atomic must hang under the clone's root and
    // name the clone as its owner.
    for (LinkList* link = clone->atomics.next; link != &clone->atomics; link = link->next) {
        Atomic* atomic = LinkListEntry(link, Atomic, clumpLink);
        EXPECT_EQ(FrameGetRoot(AtomicGetFrame(atomic)), root);
        EXPECT_EQ(atomic->clump, clone);
    }
    // The source hierarchy must come out untouched, its root frame still being its own root.
    EXPECT_EQ(ClumpGetFrame(clump)->root, ClumpGetFrame(clump));
    ClumpDestroy(clone);
    ClumpDestroy(clump);
}

TEST_F(SceneClump, DestroyedAtomicLeavesItsClump)
{
    Clump* clump = Model();
    Atomic* first = LinkListEntry(clump->atomics.next, Atomic, clumpLink);
    AtomicDestroy(first);
    EXPECT_EQ(ClumpCountAtomics(clump), 1);
    ClumpDestroy(clump);
}

TEST_F(SceneClump, StopSweepsForgottenClumpsAndAtomics)
{
    // The returned clump is dropped on purpose, so its frames, atomics, light and geometry can be
    // freed only by the engine's sweep.
    Model();
    Atomic* loose = AtomicCreate();
    Geometry* geometry = Triangle(0);
    AtomicSetGeometry(loose, geometry, 0);
    // From here on the loose atomic holds the last reference to its geometry, so the sweep has to
    // release that as well as free the atomic.
    GeometryRelease(geometry);
    ASSERT_TRUE(EngineStop());
    Shutdown();
    // Checked against zero and not a baseline: after shutdown nothing at all may remain allocated.
    EXPECT_EQ(CountingMemory::live, 0);
}

TEST_F(SceneClump, MalformedClumpsAreTakenApart)
{
    Clump* clump = Model();
    const Bytes valid = Write(clump);
    ClumpDestroy(clump);
    // One good read comes before the baseline, so memory that a first read may allocate and keep
    // is already counted and does not look like a leak later.
    Clump* warm = Read(valid);
    ASSERT_NE(warm, nullptr);
    ClumpDestroy(warm);
    const int64_t baseline = CountingMemory::live;
    // A refusal means three things together: no clump, a recorded error, and every partly built
    // object freed again. The error is taken first so that one left by an earlier case cannot
    // satisfy the check.
    auto refused = [&](const Bytes& bytes, const std::string& what) {
        TakeError();
        EXPECT_EQ(Read(bytes), nullptr) << what;
        EXPECT_NE(TakeError().code, kErrorNone) << what;
        EXPECT_EQ(CountingMemory::live, baseline) << what;
    };
    // Cutting at every length ends the data inside each header, count and array in turn, and so
    // exercises the cleanup at each stage of the read.
    for (size_t length = 0; length < valid.size(); ++length) {
        refused(Bytes(valid.begin(), valid.begin() + length), "prefix " + std::to_string(length));
    }
    // Offsets found by walking the chunks: frame list, geometry list, atomics, light.
    const size_t frameList = 12 + 24;
    const size_t geometryList = frameList + 12 + GetU32(valid, frameList + 4);
    const size_t firstAtomic = geometryList + 12 + GetU32(valid, geometryList + 4);
    const size_t secondAtomic = firstAtomic + 12 + GetU32(valid, firstAtomic + 4);
    const size_t light = secondAtomic + 12 + GetU32(valid, secondAtomic + 4);
    // Valid indices end one below the count, so frame 3 of 3 and geometry 1 of 1 are the smallest
    // wrong values. The huge counts would turn negative as signed numbers or overflow a 32-bit
    // byte size when multiplied by an element size.
    struct Case
    {
        const char* what;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"geometry count 2^31", geometryList + 24, 0x80000000},
        {"atomic frame index 3 of 3", firstAtomic + 24, 3},
        {"atomic geometry index 1 of 1", firstAtomic + 28, 1},
        {"light frame index 9 of 3", light + 12, 9},
        {"negative light count", 28, uint32_t(-1)},
        {"atomic count 2^30", 24, 1u << 30},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the valid bytes, so exactly one word is wrong at a
        // time.
        Bytes bytes = valid;
        PutU32(bytes, c.offset, c.value);
        refused(bytes, c.what);
    }
}

/// What the regrouping told its callback.
struct RegroupingCall
{
    int calls = 0;
    Geometry* source = nullptr;
    Geometry* sorted = nullptr;
    std::vector<uint16_t> newToOld;
};
// The callback is a captureless lambda with no user-data argument, so its findings have to go
// through a global. The test resets it before the call.
RegroupingCall regroupingCall;

TEST_F(SceneClump, RegroupingDuplicatesSharedVerticesWithAllTheirData)
{
    // Two morph targets, normals, pre-lit colours and two texture sets, each
    // vertex's values its own.
    const uint32_t format = kGeometryNormals | kGeometryPreLit | kGeometryTextured | 2u << 16;
    // The value 2 in bits 16 and up of the format asks for two texture coordinate sets.
    Geometry* geometry = GeometryCreate(4, 2, format);
    ASSERT_NE(geometry, nullptr);
    ASSERT_EQ(GeometryAddMorphTargets(geometry, 1), 1);
    Material* a = MaterialCreate();
    Material* b = MaterialCreate();
    GeometryTriangleSetVertexIndices(geometry, &geometry->triangles[0], 0, 1, 2);
    GeometryTriangleSetVertexIndices(geometry, &geometry->triangles[1], 2, 1, 3);
    // The second triangle's material takes index 0, so its vertices come first.
    GeometryTriangleSetMaterial(geometry, &geometry->triangles[1], a);
    GeometryTriangleSetMaterial(geometry, &geometry->triangles[0], b);
    MaterialRelease(a);
    MaterialRelease(b);
    const V3d points[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 3, 0}};
    for (int v = 0; v < 4; ++v) {
        const float f = float(v);
        for (int m = 0; m < 2; ++m) {
            geometry->morphTargets[m].vertices[v] = {points[v].x, points[v].y, 10.0f * float(m)};
            geometry->morphTargets[m].normals[v] = {f, 1, float(m)};
        }
        geometry->preLitColours[v] = {uint8_t(10 + v), uint8_t(20 + v), uint8_t(30 + v), uint8_t(40 + v)};
        geometry->texCoords[0][v] = {f, 0.5f + f};
        geometry->texCoords[1][v] = {-f, 2.0f * f};
    }
    GeometryUnlock(geometry);

    regroupingCall = {};
    Geometry* sorted = GeometrySortVerticesByMaterial(
        geometry, [](Geometry* source, Geometry* regrouped, const uint16_t* newToOld, uint16_t count) {
            ++regroupingCall.calls;
            regroupingCall.source = source;
            regroupingCall.sorted = regrouped;
            // The map is copied because the lambda receives just a pointer and a count, while the
            // checks run after the call has returned.
            regroupingCall.newToOld.assign(newToOld, newToOld + count);
            return regrouped;
        });
    ASSERT_NE(sorted, nullptr);
    // Vertices 1 and 2 are used under both materials and need one copy for each, which makes 4 + 2
    // = 6.
    EXPECT_EQ(sorted->numVertices, 6);
    EXPECT_EQ(sorted->materials.count, 2);
    ASSERT_EQ(sorted->numMorphTargets, 2);
    ASSERT_EQ(sorted->numTexCoordSets, 2);
    ASSERT_NE(sorted->preLitColours, nullptr);
    Sphere expected;
    MorphTargetCalcBoundingSphere(&geometry->morphTargets[0], &expected);
    EXPECT_EQ(sorted->morphTargets[0].boundingSphere.radius, expected.radius);

    // The callback hears once, before the unlock, how each new vertex was made.
    EXPECT_EQ(regroupingCall.calls, 1);
    EXPECT_EQ(regroupingCall.source, geometry);
    EXPECT_EQ(regroupingCall.sorted, sorted);
    // Material a comes first with old vertices 1, 2 and 3 from the second triangle, then material
    // b with 0, 1 and 2 from the first. Within a run the old order is kept.
    EXPECT_EQ(regroupingCall.newToOld, (std::vector<uint16_t>{1, 2, 3, 0, 1, 2}));

    // Each triangle corner keeps every value of its vertex; the material of
    // the second triangle owns the first run of vertices.
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(sorted->triangles[t].material, geometry->triangles[t].material);
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE("triangle " + std::to_string(t) + " corner " + std::to_string(c));
            const uint16_t was = geometry->triangles[t].vertex[c];
            const uint16_t now = sorted->triangles[t].vertex[c];
            // New indices 0 to 2 belong to material a, which only triangle 1 uses, so a corner
            // lies below 3 exactly when t is 1.
            EXPECT_EQ(now < 3, t == 1);
            for (int m = 0; m < 2; ++m) {
                const MorphTarget& from = geometry->morphTargets[m];
                const MorphTarget& to = sorted->morphTargets[m];
                // Comparing bytes asks for an exact copy. It even tells -0.0 from 0.0, which
                // matters for vertex 0, whose second set stores -f with f = 0.
                EXPECT_EQ(std::memcmp(&to.vertices[now], &from.vertices[was], sizeof(V3d)), 0) << m;
                EXPECT_EQ(std::memcmp(&to.normals[now], &from.normals[was], sizeof(V3d)), 0) << m;
            }
            EXPECT_EQ(std::memcmp(&sorted->preLitColours[now], &geometry->preLitColours[was], sizeof(RGBA)),
                      0);
            for (int set = 0; set < 2; ++set) {
                EXPECT_EQ(std::memcmp(&sorted->texCoords[set][now], &geometry->texCoords[set][was],
                                      sizeof(TexCoords)),
                          0)
                    << set;
            }
        }
    }
    ASSERT_NE(sorted->mesh, nullptr);
    GeometryRelease(sorted);
    GeometryRelease(geometry);
}

TEST_F(SceneClump, RenderCallsEachRenderedAtomicAndInstancingMarksTheGeometry)
{
    // Function-local statics can be used by a lambda without capturing them, so it still converts
    // to the plain function pointer the atomic stores. They outlive the test, hence the reset.
    static int calls;
    static uint32_t formatDuringRender;
    calls = 0;
    auto render = [](Atomic* atomic) {
        ++calls;
        formatDuringRender = atomic->geometry ? atomic->geometry->format : 0;
        return atomic;
    };
    Clump* clump = Model();
    for (LinkList* link = clump->atomics.next; link != &clump->atomics; link = link->next) {
        LinkListEntry(link, Atomic, clumpLink)->renderCallBack = render;
    }
    Atomic* first = LinkListEntry(clump->atomics.next, Atomic, clumpLink);
    // One of the two atomics loses its render flag, so rendering the clump must reach only the
    // other and count 1.
    first->object.object.flags &= uint8_t(~kAtomicRender);
    EXPECT_EQ(ClumpRender(clump), clump);
    EXPECT_EQ(calls, 1);

    // Pre-instancing renders once with the instancing flag set, then marks native.
    calls = 0;
    // The atomic's render flag is still off here, so instancing has to call the render callback
    // without regard to it.
    EXPECT_EQ(AtomicInstance(first), 1);
    EXPECT_EQ(calls, 1);
    // The format is captured inside the callback because the instancing flag is gone again once
    // AtomicInstance returns.
    EXPECT_NE(formatDuringRender & kGeometryNativeInstance, 0u);
    EXPECT_EQ(first->geometry->format & (kGeometryNative | kGeometryNativeInstance), kGeometryNative);
    EXPECT_EQ(AtomicInstance(first), 1);
    EXPECT_EQ(calls, 1) << "a native geometry is not instanced again";
    ClumpDestroy(clump);
}

TEST_F(SceneClump, SpacePlaceholderAndCallBack)
{
    const V3d position = {1, 2, 3};
    Clump* clump = ClumpCreateSpace(&position, 4.0f);
    ASSERT_NE(clump, nullptr);
    ASSERT_EQ(ClumpCountAtomics(clump), 1);
    Atomic* atomic = LinkListEntry(clump->atomics.next, Atomic, clumpLink);
    // The placeholder occupies space without being drawn: its atomic has the render flag off but
    // still reports a world sphere, centred on the given position with the given radius.
    EXPECT_EQ(atomic->object.object.flags & kAtomicRender, 0);
    const Sphere* sphere = AtomicWorldBoundingSphere(atomic);
    EXPECT_EQ(sphere->centre.z, 3.0f);
    EXPECT_EQ(sphere->radius, 4.0f);
    EXPECT_EQ(ClumpGetCallBack(clump), nullptr);
    // The lambda is kept in a typed variable so that the very same function pointer can be
    // compared after it is set.
    ClumpCallBack callBack = [](Clump* c, void*) { return c; };
    ClumpSetCallBack(clump, callBack);
    EXPECT_EQ(ClumpGetCallBack(clump), callBack);
    ClumpSetCallBack(clump, nullptr);
    EXPECT_EQ(ClumpGetCallBack(clump), nullptr);
    ClumpDestroy(clump);
}

TEST_F(SceneClump, FramelessClumpHasNoSavedSize)
{
    Clump* clump = ClumpCreate();
    // Size 0 is the answer for a clump that cannot be saved, since its hierarchy starts at a frame
    // it does not have. Writing it must fail with an error and leave no bytes behind.
    EXPECT_EQ(ClumpStreamGetSize(clump), 0u);
    TakeError();
    EXPECT_TRUE(
        WriteBytes([&](Stream* stream) { return ClumpStreamWrite(clump, stream) != nullptr; }).empty());
    EXPECT_EQ(TakeError().code, kErrorNullArgument);
    ClumpDestroy(clump);
}

} // namespace
