// World membership: sector ties of atomics and lights, the camera's visible
// sectors and their order, the frustum walks, WorldRender's once-per-frame
// drawing, the pipeline selector, and members of destroyed or forgotten worlds.
#include <algorithm>

#include "graphics/core/camera.h"
#include "graphics/core/frame.h"
#include "graphics/core/pipeline.h"
#include "graphics/scene/atomic.h"
#include "graphics/scene/clump.h"
#include "graphics/scene/geometry.h"
#include "graphics/scene/light.h"
#include "graphics/scene/sceneids.h"
#include "graphics/scene/sceneplugins.h"
#include "graphics/scene/tests/worldtesting.h"
#include "graphics/scene/worldmembers.h"

namespace {

// Checks which sectors the members of a world get tied to, and what the walks and the renderer
// make of those ties. The main fixture starts the engine over the counting memory table and builds
// a world of four sectors in a row along z, and its helpers place atomics, frames and a camera
// there. Ties and visible sectors are worked out at FrameSyncDirty, so a test adds or moves
// members, syncs, and then looks. Sector pointers are compared as indices 0 to 3, lowest z first.
// Two smaller fixtures leave starting the engine to their tests.
class SceneWorldMembers : public SceneFixture
{
  protected:
    void SetUp() override
    {
        // Resets the allocation counters, so it has to run before StartScene makes the first
        // counted allocation.
        SceneFixture::SetUp();
        ASSERT_TRUE(StartScene(true));
        world_ = NewWorld();
        ASSERT_NE(world_, nullptr);
        sectors_ = Sectors(world_);
        // The tests use fixed indices and z ranges, so a build that splits differently stops here.
        ASSERT_EQ(sectors_.size(), 4u);
    }

    // Destroys what the test left in the members: objects before the frames they hang on, and the
    // base last, because it stops the engine and then expects a live count of zero. A test that
    // destroys one of these objects itself must clear the member, or it would be destroyed twice.
    void TearDown() override
    {
        for (Atomic* atomic : atomics_) {
            AtomicDestroy(atomic);
        }
        if (world_) {
            WorldDestroy(world_);
        }
        if (camera_) {
            CameraDestroy(camera_);
        }
        for (Frame* frame : frames_) {
            FrameDestroy(frame);
        }
        SceneFixture::TearDown();
    }

    static World* NewWorld()
    {
        Material* material = MaterialCreate();
        World* world = WorldBuild(WorldSoupLane(material), LeafLimit(2));
        // Drops this function's own reference. From here the material lives only as long as the
        // world holds on to it, so destroying the world is enough to free it.
        MaterialRelease(material);
        return world;
    }

    Frame* NewFrame(const V3d& position)
    {
        Frame* frame = FrameCreate();
        // Replacing makes the position absolute, whatever matrix the frame had before.
        FrameTranslate(frame, &position, kCombineReplace);
        // From here TearDown owns the frame. A test that gives it to another owner has to take it
        // off the list again.
        frames_.push_back(frame);
        return frame;
    }

    /// An atomic on a space geometry of `radius` at `position`, in the world.
    Atomic* NewAtomic(const V3d& position, float radius)
    {
        Atomic* atomic = AtomicCreate();
        Geometry* geometry = GeometryCreateSpace(radius);
        AtomicSetGeometry(atomic, geometry, 0);
        // The atomic keeps the geometry now, and the local reference would otherwise show up as a
        // leak at shutdown.
        GeometryRelease(geometry);
        AtomicSetFrame(atomic, NewFrame(position));
        // Adding makes no ties yet; they appear at the caller's next FrameSyncDirty. NewCamera
        // differs in that it syncs by itself.
        WorldAddAtomic(world_, atomic);
        atomics_.push_back(atomic);
        return atomic;
    }

    /// A camera at `position` looking along +z, far plane `far`, in the world.
    Camera* NewCamera(const V3d& position, float far)
    {
        // There is room for one camera at a time: camera_ must be null on entry, since TearDown
        // destroys just the one it holds.
        camera_ = CameraCreate();
        CameraSetFrame(camera_, NewFrame(position));
        CameraSetFarClipPlane(camera_, far);
        WorldAddCamera(world_, camera_);
        // Brings the camera up to date with its frame and world, so that a walk right after this
        // call already finds the visible sectors.
        FrameSyncDirty();
        return camera_;
    }

    /// Indices (in walk order) of the sectors an atomic is tied to, sorted.
    std::vector<int> TiedSectors(Atomic* atomic)
    {
        std::vector<int> tied;
        // The list is a ring whose head is the field in the atomic itself, so the walk ends on
        // coming back to that head and an empty list gives no steps.
        for (LinkList* link = atomic->sectorTies.next; link != &atomic->sectorTies; link = link->next) {
            const AtomicTie* tie = LinkListEntry(link, AtomicTie, atomicLink);
            // A sector that is not in sectors_ gives the index 4, one past the last, which no
            // expected list contains, so a stray tie fails the comparison.
            const auto at = std::find(sectors_.begin(), sectors_.end(), tie->sector);
            tied.push_back(int(at - sectors_.begin()));
            // Linked both ways: the sector's list holds the same record.
            bool inSector = false;
            for (LinkList* s = tie->sector->atomicTies.next; s != &tie->sector->atomicTies; s = s->next) {
                inSector |= LinkListEntry(s, AtomicTie, sectorLink) == tie;
            }
            EXPECT_TRUE(inSector);
            EXPECT_EQ(tie->atomic, atomic);
        }
        // The order of the ties carries no meaning here, so sorting lets tests compare with a
        // plain list.
        std::sort(tied.begin(), tied.end());
        return tied;
    }

    // Collects the sectors the camera's walk hands over and turns them into indices. Unlike
    // TiedSectors it does not sort, because the order is what the render order tests compare. A
    // camera outside any world gives an empty list.
    std::vector<int> VisibleSectors(Camera* camera)
    {
        std::vector<WorldSector*> visible;
        CameraForAllSectorsInFrustum(
            camera,
            [](WorldSector* sector, void* data) {
                static_cast<std::vector<WorldSector*>*>(data)->push_back(sector);
                return sector;
            },
            &visible);
        std::vector<int> indices;
        for (WorldSector* sector : visible) {
            indices.push_back(int(std::find(sectors_.begin(), sectors_.end(), sector) - sectors_.begin()));
        }
        return indices;
    }

    /// WorldRender as the camera's update would run it.
    void RenderFrame(Camera* camera)
    {
        EngineInstance* instance = EngineGetInstance();
        instance->currentCamera = camera;
        instance->currentWorld = world_;
        // Starts a new frame. An atomic is drawn once per frame however many visible sectors hold
        // it, so without this step a second call would count as the same frame and draw nothing
        // new.
        ++instance->renderFrame;
        WorldRender(world_);
        // Leaves no current camera or world behind, as both may be destroyed before the next
        // render.
        instance->currentCamera = nullptr;
        instance->currentWorld = nullptr;
    }

    // Null once a test has destroyed the world itself, which TearDown checks for.
    World* world_ = nullptr;
    // Filled once in SetUp, so it describes that first world even if a test builds another.
    std::vector<WorldSector*> sectors_;
    std::vector<Atomic*> atomics_;
    std::vector<Frame*> frames_;
    Camera* camera_ = nullptr;
};

TEST_F(SceneWorldMembers, AnAtomicIsTiedWhereItsSphereReachesAndRetiedWhenItMoves)
{
    // The sphere covers z 9 to 21. That crosses the root plane at 20 and reaches the first three
    // sectors, but not the last.
    Atomic* atomic = NewAtomic({5, 0, 15}, 6);
    EXPECT_EQ(AtomicGetWorld(atomic), world_);
    EXPECT_TRUE(TiedSectors(atomic).empty()) << "tied at the next sync";
    FrameSyncDirty();
    EXPECT_EQ(TiedSectors(atomic), (std::vector<int>{0, 1, 2}));

    // Now z 29 to 41, which reaches the last two sectors and leaves the first two.
    const V3d far = {5, 0, 35};
    FrameTranslate(AtomicGetFrame(atomic), &far, kCombineReplace);
    FrameSyncDirty();
    EXPECT_EQ(TiedSectors(atomic), (std::vector<int>{2, 3}));
    // TiedSectors starts from the atomic and would miss a record left behind in a sector's list,
    // so the sectors it left are checked from their side.
    for (WorldSector* sector : {sectors_[0], sectors_[1]}) {
        EXPECT_TRUE(LinkListIsEmpty(&sector->atomicTies));
    }

    // Removal drops the ties at once, without waiting for a sync.
    EXPECT_EQ(WorldRemoveAtomic(world_, atomic), world_);
    EXPECT_TRUE(TiedSectors(atomic).empty());
    EXPECT_EQ(AtomicGetWorld(atomic), nullptr);
    for (WorldSector* sector : sectors_) {
        EXPECT_TRUE(LinkListIsEmpty(&sector->atomicTies));
    }
    // The atomic is in no world any more, so a second removal answers null.
    EXPECT_EQ(WorldRemoveAtomic(world_, atomic), nullptr);
}

// A box lying between a plane's left and right values (children that do not
// meet) still lands in a sector: on the right.
TEST_F(SceneWorldMembers, ABoxInAGapBetweenPlaneValuesGoesRight)
{
    // The cast holds only because four sectors need a plane at the root. The value 20 checked next
    // places that plane between the second and third sectors.
    auto* root = reinterpret_cast<PlaneSector*>(world_->root);
    ASSERT_EQ(root->value, 20.0f);
    root->leftValue = 15.0f;
    root->rightValue = 25.0f;
    // The sphere covers z 19 to 21, wholly between 15 and 25, so it reaches neither child's side.
    // It must still be tied somewhere, and going right from the root leads to the third sector.
    Atomic* atomic = NewAtomic({5, 0, 20}, 1);
    FrameSyncDirty();
    EXPECT_EQ(TiedSectors(atomic), (std::vector<int>{2}));
}

TEST_F(SceneWorldMembers, GlobalLightsHaveNoTiesAndLocalOnesReachTheirRadius)
{
    // The directional light goes to the world's global list and the point light to the local one.
    // Only a local light gets tie records; the lamp at z 12 with radius 5 covers z 7 to 17.
    Light* sun = LightCreate(kLightDirectional);
    Light* lamp = LightCreate(kLightPoint);
    LightSetRadius(lamp, 5);
    ObjectHasFrameSetFrame(&sun->object, NewFrame({5, 10, 5}));
    ObjectHasFrameSetFrame(&lamp->object, NewFrame({5, 1, 12}));
    WorldAddLight(world_, sun);
    WorldAddLight(world_, lamp);
    FrameSyncDirty();
    EXPECT_TRUE(LinkListIsEmpty(&sun->sectorTies));
    EXPECT_EQ(LightGetWorld(sun), world_);
    // Each list holds one light, so its first link must be that light's own.
    EXPECT_EQ(world_->globalLights.next, &sun->worldLink);
    EXPECT_EQ(world_->localLights.next, &lamp->worldLink);

    // Counts through the data pointer, because the walk takes a plain function and the inner
    // lambda can't capture.
    auto count = [](Light* light) {
        int sectors = 0;
        LightForAllWorldSectors(
            light,
            [](WorldSector* sector, void* data) {
                ++*static_cast<int*>(data);
                return sector;
            },
            &sectors);
        return sectors;
    };
    EXPECT_EQ(count(sun), 4) << "a global light walks every sector";
    EXPECT_EQ(count(lamp), 2) << "z 7 to 17 reaches the first two sectors";
    for (int i = 0; i < 4; ++i) {
        std::vector<Light*> lights;
        WorldSectorForAllLights(
            sectors_[i],
            [](Light* light, void* data) {
                static_cast<std::vector<Light*>*>(data)->push_back(light);
                return light;
            },
            &lights);
        // A sector gives its own local lights first and then the world's global ones, so the order
        // of the two is part of the check.
        EXPECT_EQ(lights, i < 2 ? (std::vector<Light*>{lamp, sun}) : (std::vector<Light*>{sun})) << i;
    }

    // A destroyed light leaves its world's list and its sectors.
    LightDestroy(lamp);
    EXPECT_TRUE(LinkListIsEmpty(&world_->localLights));
    for (WorldSector* sector : sectors_) {
        EXPECT_TRUE(LinkListIsEmpty(&sector->lightTies));
    }
    // The sun leaves by an explicit removal, where the lamp left by being destroyed, so both ways
    // out are covered.
    EXPECT_EQ(WorldRemoveLight(world_, sun), world_);
    EXPECT_TRUE(LinkListIsEmpty(&world_->globalLights));
    // The fixture doesn't track lights, so the test has to destroy both itself.
    LightDestroy(sun);
}

// The camera stands at z = 20 looking along +z: it sees the last two
// sectors, nearer first for front to back, farther first for back to front.
TEST_F(SceneWorldMembers, VisibleSectorsComeInRenderOrder)
{
    world_->renderOrder = kWorldRenderBackToFront;
    // With the far plane 25 away the view ends at z 45, past the last sector, so the distance cuts
    // off nothing.
    Camera* camera = NewCamera({5, 5, 20}, 25);
    EXPECT_EQ(CameraGetWorld(camera), world_);
    EXPECT_EQ(VisibleSectors(camera), (std::vector<int>{3, 2}));

    world_->renderOrder = kWorldRenderFrontToBack;
    // Marks the camera's frame dirty although it has not moved, so that the sync works out the
    // visible sectors again in the new order.
    FrameUpdateObjects(CameraGetFrame(camera));
    FrameSyncDirty();
    EXPECT_EQ(VisibleSectors(camera), (std::vector<int>{2, 3}));

    // Looking back along -z from z = 12, 1 m above the floor, it sees the
    // floor from z = 11 on: the first sector and the end of the second,
    // whose cell straddles the frustum.
    const V3d axis = {0, 1, 0};
    // The turn replaces the whole matrix, including the old position. The translation after it
    // must be post-concatenated: replacing would lose the turn, and applying it before the turn
    // would rotate the position as well.
    FrameRotate(CameraGetFrame(camera), &axis, 180, kCombineReplace);
    const V3d position = {5, 1, 12};
    FrameTranslate(CameraGetFrame(camera), &position, kCombinePostConcat);
    FrameSyncDirty();
    // Still front to back, but the view now runs towards lower z, so the second sector is the
    // nearer one.
    EXPECT_EQ(VisibleSectors(camera), (std::vector<int>{1, 0}));

    // Leaving the world also empties the camera's visible sectors, with no sync in between.
    EXPECT_EQ(WorldRemoveCamera(world_, camera), world_);
    EXPECT_TRUE(VisibleSectors(camera).empty());
    EXPECT_EQ(WorldRemoveCamera(world_, camera), nullptr);
}

// Globals because a render callback gets the atomic alone, with no data pointer to count through.
// Tests set them to zero before each count.
int gRenders = 0;
int gWalked = 0;

// Stands in for drawing: counts the call and answers the atomic.
Atomic* CountRender(Atomic* atomic)
{
    ++gRenders;
    return atomic;
}

TEST_F(SceneWorldMembers, AnAtomicInThreeVisibleSectorsIsHandledOncePerPass)
{
    // The view runs from z -5 to 55 and so takes in all four sectors, three of which hold the
    // atomic. Handing it over once per sector would count 3 instead of 1.
    Camera* camera = NewCamera({5, 5, -5}, 60);
    Atomic* atomic = NewAtomic({5, 0, 15}, 6);
    atomic->renderCallBack = CountRender;
    // Sectors draw nothing here (no pipelines); they answer themselves.
    WorldSetSectorRenderCallBack(world_, [](WorldSector* sector) { return sector; });
    Clump* clump = ClumpCreate();
    // The clump itself is never added to the world. The clump walk below can reach it only through
    // its atomic.
    ClumpAddAtomic(clump, atomic);
    FrameSyncDirty();
    ASSERT_EQ(VisibleSectors(camera).size(), 4u);
    ASSERT_EQ(TiedSectors(atomic).size(), 3u);

    gWalked = 0;
    CameraForAllAtomicsInFrustum(
        camera,
        [](Atomic* a, void*) {
            ++gWalked;
            return a;
        },
        nullptr);
    EXPECT_EQ(gWalked, 1);
    gWalked = 0;
    CameraForAllClumpsInFrustum(
        camera,
        [](Clump* c, void*) {
            ++gWalked;
            return c;
        },
        nullptr);
    EXPECT_EQ(gWalked, 1);

    gRenders = 0;
    // Follows the walks on purpose: what they noted to avoid repeats must not make the renderer
    // think the atomic is already drawn.
    RenderFrame(camera);
    EXPECT_EQ(gRenders, 1) << "drawn once, also right after a frustum walk";
    RenderFrame(camera);
    EXPECT_EQ(gRenders, 2) << "and once more in the next frame";

    // A sector callback answering null skips that sector's atomics.
    Atomic* lone = NewAtomic({5, 0, 5}, 1);
    lone->renderCallBack = CountRender;
    FrameSyncDirty();
    // Answers null for the first sector alone, the one whose cell begins below z 5.
    WorldSetSectorRenderCallBack(
        world_, [](WorldSector* sector) { return sector->boundingBox.inf.z < 5.0f ? nullptr : sector; });
    gRenders = 0;
    RenderFrame(camera);
    EXPECT_EQ(gRenders, 1) << "the first atomic through its other sectors, the lone one not at all";
    // Setting null puts the default callback back; it does not leave the world without one.
    WorldSetSectorRenderCallBack(world_, nullptr);
    EXPECT_EQ(WorldGetSectorRenderCallBack(world_), WorldSectorRenderDefault);

    // A clump destroys the atomics it still holds. This one is also in atomics_, so it has to be
    // taken out first or TearDown would destroy it again.
    ClumpRemoveAtomic(clump, atomic);
    ClumpDestroy(clump);
}

// What a walk's callback takes out of the world: everything it lists, at
// its first call, so only that first member may be handed over.
struct Removal
{
    World* world;
    std::vector<Atomic*> atomics;
    std::vector<Clump*> clumps;
    // Counts how often the walk handed over a member. It is reset before the second walk.
    int calls = 0;
};

TEST_F(SceneWorldMembers, WalksStayValidWhenTheCallbackTakesMembersOut)
{
    Camera* camera = NewCamera({5, 5, -5}, 60);
    Removal removal{world_, {}, {}};
    for (int i = 0; i < 4; ++i) {
        // Four small spheres at x 4.5, 4.8, 5.1 and 5.4 with the same z, close enough together to
        // share one sector.
        removal.atomics.push_back(NewAtomic({4.5f + 0.3f * float(i), 0, 5}, 0.2f));
    }
    FrameSyncDirty();
    const std::vector<int> tied = TiedSectors(removal.atomics[0]);
    // The walk below starts from the sector found here, so the atomics must share one but the test
    // need not fix which.
    ASSERT_EQ(tied.size(), 1u);
    for (Atomic* atomic : removal.atomics) {
        ASSERT_EQ(TiedSectors(atomic), tied) << "all in one sector";
    }
    // The first call unlinks the atomic being visited and the three after it. A walk that had
    // saved a pointer to the next record would step onto one that is gone, and the count would not
    // stay at 1.
    WorldSectorForAllAtomics(
        sectors_[size_t(tied[0])],
        [](Atomic* atomic, void* data) {
            auto* r = static_cast<Removal*>(data);
            ++r->calls;
            for (Atomic* a : r->atomics) {
                // Matters if the callback is wrongly called again: the count still grows, but
                // nothing is removed twice.
                if (AtomicGetWorld(a)) {
                    WorldRemoveAtomic(r->world, a);
                }
            }
            return atomic;
        },
        &removal);
    EXPECT_EQ(removal.calls, 1) << "the atomics taken out are not handed over";

    // The same with clumps during the frustum walk.
    for (Atomic* atomic : removal.atomics) {
        // The atomics are out of the world now and come back through their clumps, one clump for
        // each, so this walk has four members to lose.
        Clump* clump = ClumpCreate();
        ClumpAddAtomic(clump, atomic);
        WorldAddClump(world_, clump);
        removal.clumps.push_back(clump);
    }
    FrameSyncDirty();
    // Without a visible sector the walk would hand over nothing, and the count would fail for the
    // wrong reason.
    ASSERT_FALSE(VisibleSectors(camera).empty());
    removal.calls = 0;
    CameraForAllClumpsInFrustum(
        camera,
        [](Clump* clump, void* data) {
            auto* r = static_cast<Removal*>(data);
            ++r->calls;
            for (Clump* c : r->clumps) {
                if (ClumpGetWorld(c)) {
                    WorldRemoveClump(r->world, c);
                }
            }
            return clump;
        },
        &removal);
    EXPECT_EQ(removal.calls, 1) << "the clumps taken out are not handed over";
    for (size_t i = 0; i < removal.clumps.size(); ++i) {
        // Hands the atomic back to atomics_ before the clump goes.
        ClumpRemoveAtomic(removal.clumps[i], removal.atomics[i]);
        ClumpDestroy(removal.clumps[i]);
    }
}

TEST_F(SceneWorldMembers, ClumpsBringTheirMembersAndLeaveWithThem)
{
    Clump* clump = ClumpCreate();
    Frame* root = NewFrame({5, 0, 15});
    frames_.pop_back(); // the clump owns it
    ClumpSetFrame(clump, root);
    // Made by hand, because NewAtomic would add it to the world directly and let TearDown destroy
    // it as well.
    Atomic* atomic = AtomicCreate();
    Geometry* geometry = GeometryCreateSpace(6);
    AtomicSetGeometry(atomic, geometry, 0);
    GeometryRelease(geometry);
    AtomicSetFrame(atomic, root);
    ClumpAddAtomic(clump, atomic);
    Light* lamp = LightCreate(kLightPoint);
    // The lamp covers z 14 to 16, while the atomic on the same frame covers z 9 to 21 and so gets
    // three ties.
    LightSetRadius(lamp, 1);
    ObjectHasFrameSetFrame(&lamp->object, root);
    ClumpAddLight(clump, lamp);

    EXPECT_EQ(WorldAddClump(world_, clump), world_);
    FrameSyncDirty();
    EXPECT_EQ(world_->numClumps, 1);
    EXPECT_EQ(ClumpGetWorld(clump), world_);
    EXPECT_EQ(AtomicGetWorld(atomic), world_);
    EXPECT_EQ(TiedSectors(atomic).size(), 3u);
    EXPECT_FALSE(LinkListIsEmpty(&lamp->sectorTies));

    Clump* clone = ClumpClone(clump);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(ClumpGetWorld(clone), world_) << "a clone joins its source's world";
    EXPECT_EQ(world_->numClumps, 2);

    EXPECT_EQ(WorldRemoveClump(world_, clump), world_);
    EXPECT_EQ(AtomicGetWorld(atomic), nullptr);
    EXPECT_TRUE(LinkListIsEmpty(&atomic->sectorTies));
    EXPECT_TRUE(LinkListIsEmpty(&lamp->sectorTies));
    // Empty although the clone is still in the world, so the clone brought no local light of its
    // own.
    EXPECT_TRUE(LinkListIsEmpty(&world_->localLights));
    // Clears any earlier error, so that the code read next belongs to the failing removal.
    TakeError();
    EXPECT_EQ(WorldRemoveClump(world_, clump), nullptr);
    EXPECT_EQ(TakeError().code, kErrorSceneNotInWorld);

    // A destroyed clump leaves its world.
    ClumpDestroy(clone);
    // The clone was never removed explicitly; destroying it took it off the list and lowered the
    // count from 1 to 0.
    EXPECT_EQ(world_->numClumps, 0);
    EXPECT_TRUE(LinkListIsEmpty(&world_->clumps));
    // Frees the atomic, the lamp and the root frame too, none of which is on the fixture's lists.
    ClumpDestroy(clump);
}

TEST_F(SceneWorldMembers, DestroyingAWorldTakesEveryMemberOut)
{
    // Twice, the second time from what the first left: nothing may grow.
    int64_t left[2] = {};
    for (int round = 0; round < 2; ++round) {
        if (!world_) {
            // The first round uses the world from SetUp, the second needs its own.
            world_ = NewWorld();
        }
        Atomic* atomic = NewAtomic({5, 0, 15}, 6);
        Camera* camera = NewCamera({5, 5, -5}, 60);
        Light* lamp = LightCreate(kLightPoint);
        LightSetRadius(lamp, 5);
        ObjectHasFrameSetFrame(&lamp->object, NewFrame({5, 0, 15}));
        WorldAddLight(world_, lamp);
        Clump* clump = ClumpCreate();
        // This member has neither geometry nor frame, so it is in the world only through its
        // clump.
        Atomic* member = AtomicCreate();
        ClumpAddAtomic(clump, member);
        WorldAddClump(world_, clump);
        FrameSyncDirty();
        // Makes sure there are ties and visible sectors to undo; otherwise the empty lists after
        // WorldDestroy would prove nothing.
        ASSERT_FALSE(LinkListIsEmpty(&atomic->sectorTies));
        ASSERT_FALSE(VisibleSectors(camera).empty());

        // Destroys the world and not its members, which stay valid and are checked and destroyed
        // below.
        WorldDestroy(world_);
        world_ = nullptr;
        EXPECT_EQ(AtomicGetWorld(atomic), nullptr);
        EXPECT_TRUE(LinkListIsEmpty(&atomic->sectorTies));
        EXPECT_EQ(CameraGetWorld(camera), nullptr);
        EXPECT_TRUE(VisibleSectors(camera).empty());
        EXPECT_EQ(LightGetWorld(lamp), nullptr);
        EXPECT_TRUE(LinkListIsEmpty(&lamp->sectorTies));
        EXPECT_EQ(ClumpGetWorld(clump), nullptr);
        EXPECT_EQ(AtomicGetWorld(member), nullptr);
        // Their frames still move without touching the freed sectors.
        const V3d step = {1, 0, 0};
        FrameTranslate(AtomicGetFrame(atomic), &step, kCombinePostConcat);
        FrameTranslate(CameraGetFrame(camera), &step, kCombinePostConcat);
        FrameSyncDirty();
        LightDestroy(lamp);
        ClumpDestroy(clump);
        AtomicDestroy(atomic);
        // Forgets the destroyed atomics, so that neither the next round nor TearDown meets them
        // again.
        atomics_.clear();
        CameraDestroy(camera);
        camera_ = nullptr;
        for (Frame* frame : frames_) {
            FrameDestroy(frame);
        }
        frames_.clear();
        // Taken when the round has freed everything it made. It isn't zero, since the running
        // engine holds blocks of its own, so the two rounds are compared with each other.
        left[round] = CountingMemory::live;
    }
    EXPECT_EQ(left[1], left[0]);
}

int gRights = 0;
uint32_t gRightsValue = 0;
void* gRightsObject = nullptr;

// Notes what the reader hands back for the stored plugin and answers 1 for success. The test
// compares the object and value with the atomic read and the number written.
int32_t RecordRights(void* object, int32_t, int32_t, uint32_t value)
{
    ++gRights;
    gRightsObject = object;
    gRightsValue = value;
    return 1;
}

// Has no SetUp of its own, because the test must register a plugin between attaching the library
// and opening the engine, where StartScene leaves no gap.
class SceneSelector : public SceneFixture
{
};

TEST_F(SceneSelector, APipelineOfAPluginIsSavedAndHandedBackOnReading)
{
    ASSERT_TRUE(EngineInit(CountingMemory::Table(), 0, 0x400000) && WorldLibraryAttach());
    // The plugin takes no bytes in the atomic. It only has to exist so that the callback in the
    // next line has an id to belong to.
    ASSERT_GE(AtomicRegisterPlugin(0, 0x120, nullptr, nullptr, nullptr), 0);
    ASSERT_GE(AtomicSetStreamRightsCallBack(0x120, RecordRights), 0);
    ASSERT_TRUE(Open() && EngineStart());

    Atomic* atomic = AtomicCreate();
    Geometry* geometry = GeometryCreateSpace(1);
    AtomicSetGeometry(atomic, geometry, 0);
    GeometryRelease(geometry);
    // Measured before the pipeline is set, as the base for the difference checked below.
    const int32_t plain = PluginRegistryStreamSize(AtomicGetPluginRegistry(), atomic);
    Pipeline* pipeline = PipelineCreate();
    pipeline->pluginId = 0x120;
    pipeline->pluginData = 7;
    atomic->pipeline = pipeline;
    // A 12-byte chunk header and 8 bytes of content, which is room for the plugin's id and its
    // data at 4 bytes each.
    EXPECT_EQ(PluginRegistryStreamSize(AtomicGetPluginRegistry(), atomic), plain + 12 + 8);
    const Bytes bytes = WriteBytes([&](Stream* stream) {
        return AtomicStreamWriteInClump(atomic, stream, nullptr, nullptr) != nullptr;
    });
    // The test owns the pipeline, so it is detached before the atomic goes and then destroyed
    // separately. Both are gone before the read, so the 7 can only come from the bytes.
    atomic->pipeline = nullptr;
    AtomicDestroy(atomic);
    PipelineDestroy(pipeline);

    gRights = 0;
    Atomic* read = ReadBytes<Atomic*>(bytes, [](Stream* stream) {
        return StreamFindChunk(stream, kChunkAtomic, nullptr, nullptr) ? AtomicStreamRead(stream) : nullptr;
    });
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(gRights, 1);
    EXPECT_EQ(gRightsObject, read);
    EXPECT_EQ(gRightsValue, 7u);
    AtomicDestroy(read);
}

// Starts without a world, since the test must leave its own undestroyed and TearDown of the main
// fixture would free it.
class SceneWorldForgotten : public SceneFixture
{
};

// Stopping the engine destroys the world first, with its members taken out,
// then the forgotten clump, lights and camera go as always.
TEST_F(SceneWorldForgotten, StoppingWithAForgottenWorldFreesEverything)
{
    ASSERT_TRUE(StartScene(true));
    Material* material = MaterialCreate();
    World* world = WorldBuild(WorldSoupLane(material), LeafLimit(2));
    MaterialRelease(material);
    ASSERT_NE(world, nullptr);
    Clump* clump = ClumpCreate();
    Frame* root = FrameCreate();
    ClumpSetFrame(clump, root);
    Atomic* atomic = AtomicCreate();
    Geometry* geometry = GeometryCreateSpace(6);
    AtomicSetGeometry(atomic, geometry, 0);
    GeometryRelease(geometry);
    AtomicSetFrame(atomic, root);
    ClumpAddAtomic(clump, atomic);
    Light* lamp = LightCreate(kLightPoint);
    LightSetRadius(lamp, 3);
    ObjectHasFrameSetFrame(&lamp->object, root);
    ClumpAddLight(clump, lamp);
    WorldAddClump(world, clump);
    Light* sun = LightCreate(kLightAmbient);
    WorldAddLight(world, sun);
    Camera* camera = CameraCreate();
    // No pointer to this frame is kept, so freeing it is left entirely to the engine's shutdown.
    CameraSetFrame(camera, FrameCreate());
    WorldAddCamera(world, camera);
    // Makes the ties and visible sectors, so that shutdown has real links to undo.
    FrameSyncDirty();
    // SceneFixture::TearDown stops the engine and checks nothing is left.
}

} // namespace
