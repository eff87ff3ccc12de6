/*
 * Runs one heap of ragdolls through this engine, Bullet and ODE, and prints speed beside the
 * quality of the result. Each engine's function builds a fresh world from the shared scene
 * description, hands Run a step and a pose reader, then counts its sleeping ragdolls. The readers
 * return plain matrices, ragdoll by ragdoll and part by part, so one measure scores them all.
 * CompareRagdolls takes the engines in turn each round and adds up their times.
 */
#include "bench/physics/ragdolls_compare.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "bench/physics/peerworlds.h"
#include "bench/physics/ragdolls_scene.h"
#include "physics/core/pipeline/pipeline.h"
#include "physics/core/ragdoll/scenes/ragdollscene.h"
#include "physics/core/utils/vec3.h"

using namespace olp;

namespace {

constexpr float kStep = 1.0f / 60.0f;

struct Result
{
    double stepsPerSecond = 0.0;
    RagdollHeapMeasure measure;
    uint32_t asleep = 0; ///< ragdolls asleep after the last step
};

// Leaves asleep at 0: each engine reports sleep in its own way, so the caller fills it in while
// its world still exists.
template <typename Step, typename Poses> Result Run(int steps, Step step, Poses poses)
{
    const TimedSteps run = RunTimedSteps(steps, step, poses);
    return {run.stepsPerSecond, RagdollHeapMeasureOf(run.before, run.after, kStep)};
}

Result Ours(int steps, bool awake)
{
    // Plain ball joints, as the peers' point-to-point and ball joints.
    RagdollScene scene(kRagdollHeapCount, RagdollSceneJoints::kBall);
    for (uint32_t i = 0; i < kRagdollHeapCount; ++i) {
        V3d base{};
        float yaw = 0.0f, tilt = 0.0f;
        RagdollSceneHeapPlace(i, &base, &yaw, &tilt);
        OlpRagdoll* ragdoll = scene.AddRagdoll(base, yaw, tilt);
        // The flag has to be cleared ragdoll by ragdoll before the first step, and only where
        // AddRagdoll returned one.
        if (awake && ragdoll != nullptr) {
            ragdoll->base.flags &= ~kOlpObjFlagMayRest;
        }
    }
    Result result = Run(
        steps, [&] { scene.Step(); },
        [&] {
            std::vector<Matrix> poses;
            // Appends whole ragdolls in turn, the order in which the peers list their bodies.
            for (const auto& entry : scene.ragdolls) {
                poses.insert(poses.end(), entry->bones.begin(), entry->bones.end());
            }
            return poses;
        });
    result.asleep = scene.AsleepCount();
    return result;
}

// A ragdoll's own parts never collide (the user index is the ragdoll).
struct SameRagdollFilter : btOverlapFilterCallback
{
    // Ragdoll 3 against 3 is refused, 3 against 4 passes, and the ground's -1 passes against
    // everything. Once set, this callback replaces Bullet's own group and mask test.
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override
    {
        const auto* oa = static_cast<const btCollisionObject*>(a->m_clientObject);
        const auto* ob = static_cast<const btCollisionObject*>(b->m_clientObject);
        return oa->getUserIndex() < 0 || oa->getUserIndex() != ob->getUserIndex();
    }
};

Result Bullet(int steps, bool awake)
{
    BulletWorld w;
    btDiscreteDynamicsWorld& world = w.world;
    SameRagdollFilter filter;
    world.getPairCache()->setOverlapFilterCallback(&filter);
    btStaticPlaneShape planeShape({0, 1, 0}, 0);
    // A mass of zero makes the body static in Bullet.
    btRigidBody ground(0.0f, nullptr, &planeShape);
    ground.setFriction(0.8f);
    ground.setUserIndex(-1);
    world.addRigidBody(&ground);
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    // One shape per part, shared by that part's body in every ragdoll. Bullet's capsule height
    // leaves out the round caps: radius 0.1 and halfLength 0.2 give height 0.4 and 0.6 from end to
    // end.
    for (uint32_t p = 0; p < 11; ++p) {
        const RagdollScenePart& s = RagdollScenePartShape(p);
        if (s.alongX) {
            shapes.push_back(std::make_unique<btCapsuleShapeX>(s.radius, 2.0f * s.halfLength));
        } else {
            shapes.push_back(std::make_unique<btCapsuleShape>(s.radius, 2.0f * s.halfLength));
        }
    }
    std::vector<std::unique_ptr<btRigidBody>>& bodies = w.bodies;
    std::vector<std::unique_ptr<btPoint2PointConstraint>> joints;
    for (uint32_t r = 0; r < kRagdollHeapCount; ++r) {
        for (uint32_t p = 0; p < 11; ++p) {
            const RagdollScenePart& s = RagdollScenePartShape(p);
            btVector3 inertia;
            shapes[p]->calculateLocalInertia(s.mass, inertia);
            btRigidBody::btRigidBodyConstructionInfo info(s.mass, nullptr, shapes[p].get(), inertia);
            // With no motion state, the body takes its first pose from here, and the reader below
            // asks the body itself.
            info.m_startWorldTransform = BulletPose(RagdollHeapStart(r, p));
            info.m_friction = 0.8f;
            bodies.push_back(std::make_unique<btRigidBody>(info));
            bodies.back()->setUserIndex(int(r));
            if (awake) {
                bodies.back()->setActivationState(DISABLE_DEACTIVATION);
            }
            world.addRigidBody(bodies.back().get());
        }
        for (uint32_t j = 0; j < 10; ++j) {
            const RagdollSceneJoint& joint = RagdollSceneJointShape(j);
            // Bullet wants the pivot in each body's own frame. Anchor and centres share the
            // ragdoll's unplaced layout, so a subtraction is enough and the heap pose plays no
            // part: an anchor at height 1.0 on a part centred at 0.8 gives +0.2.
            const V3d a = joint.anchor - RagdollScenePartShape(joint.first).centre;
            const V3d b = joint.anchor - RagdollScenePartShape(joint.second).centre;
            // Bodies lie in runs of 11, so part 3 of ragdoll 2 is at 2 * 11 + 3 = 25.
            joints.push_back(std::make_unique<btPoint2PointConstraint>(
                *bodies[r * 11 + joint.first], *bodies[r * 11 + joint.second], btVector3(a.x, a.y, a.z),
                btVector3(b.x, b.y, b.z)));
            world.addConstraint(joints.back().get(), true);
        }
    }
    // Zero substeps makes Bullet advance by exactly kStep in a single step. With substeps allowed,
    // it would gather time in an accumulator, and rounding could give a call no step or two.
    Result result = Run(
        steps, [&] { world.stepSimulation(kStep, 0); },
        [&] {
            std::vector<Matrix> poses;
            for (auto& body : bodies) {
                poses.push_back(FromBullet(body->getWorldTransform()));
            }
            return poses;
        });
    // A ragdoll sleeps when its parts do (one island, so all or none).
    for (uint32_t r = 0; r < kRagdollHeapCount; ++r) {
        result.asleep += bodies[r * 11]->getActivationState() == ISLAND_SLEEPING ? 1 : 0;
    }
    // The joints, shapes and ground are declared after w and so destroyed before it. They are
    // taken out here, joints ahead of the bodies they refer to, so the world is left with no
    // dangling pointers.
    for (auto& joint : joints) {
        world.removeConstraint(joint.get());
    }
    for (auto& body : bodies) {
        world.removeRigidBody(body.get());
    }
    world.removeRigidBody(&ground);
    return result;
}

// ODE's auto-disable is off (its default), awake or not.
Result Ode(int steps, bool)
{
    OdeWorld w = OpenOdeWorld(0.8);
    dSpaceID space = dHashSpaceCreate(nullptr);
    dCreatePlane(space, 0, 1, 0, 0);
    std::vector<dBodyID> bodies;
    for (uint32_t r = 0; r < kRagdollHeapCount; ++r) {
        for (uint32_t p = 0; p < 11; ++p) {
            const RagdollScenePart& s = RagdollScenePartShape(p);
            const Matrix start = RagdollHeapStart(r, p);
            dBodyID body = dBodyCreate(w.world);
            dMass mass;
            // ODE's capsules lie along z: direction 3, then turned onto x or y.
            dMassSetCapsuleTotal(&mass, s.mass, 3, s.radius, 2.0f * s.halfLength);
            // A quarter turn about y carries z onto x, and a negative quarter turn about x carries
            // z onto y.
            dMatrix3 onto;
            if (s.alongX) {
                dRFromAxisAndAngle(onto, 0, 1, 0, M_PI / 2);
            } else {
                dRFromAxisAndAngle(onto, 1, 0, 0, -M_PI / 2);
            }
            // The inertia must turn with the geometry. Without this the body would resist rotation
            // as a capsule along z while colliding as one along x or y.
            dMassRotate(&mass, onto);
            dBodySetMass(body, &mass);
            dBodySetPosition(body, start.pos.x, start.pos.y, start.pos.z);
            // ODE stores rotations as three rows of four, the last entry being padding, so right,
            // up and at become columns.
            dMatrix3 rotation = {start.right.x, start.up.x, start.at.x, 0,
                                 start.right.y, start.up.y, start.at.y, 0,
                                 start.right.z, start.up.z, start.at.z, 0};
            dBodySetRotation(body, rotation);
            dGeomID geom = dCreateCapsule(space, s.radius, 2.0f * s.halfLength);
            dGeomSetBody(geom, body);
            // An offset needs a geom that already has a body, so this follows dGeomSetBody.
            dGeomSetOffsetRotation(geom, onto);
            // The ragdoll's own parts never collide.
            dGeomSetData(geom, reinterpret_cast<void*>(uintptr_t(r + 1)));
            bodies.push_back(body);
        }
        for (uint32_t j = 0; j < 10; ++j) {
            const RagdollSceneJoint& joint = RagdollSceneJointShape(j);
            const Matrix a = RagdollHeapStart(r, joint.first);
            const V3d local = joint.anchor - RagdollScenePartShape(joint.first).centre;
            // ODE takes the anchor in world space, so the local offset is turned by the first
            // part's axes and moved to its position. With up = (1, 0, 0), position (5, 1, 0) and
            // local (0, 0.2, 0) the anchor is (5.2, 1, 0).
            const V3d anchor = {a.right.x * local.x + a.up.x * local.y + a.at.x * local.z + a.pos.x,
                                a.right.y * local.x + a.up.y * local.y + a.at.y * local.z + a.pos.y,
                                a.right.z * local.x + a.up.z * local.y + a.at.z * local.z + a.pos.z};
            dJointID ball = dJointCreateBall(w.world, nullptr);
            dJointAttach(ball, bodies[r * 11 + joint.first], bodies[r * 11 + joint.second]);
            // ODE converts the anchor to both bodies' frames at this call, so the bodies must
            // already be posed and attached.
            dJointSetBallAnchor(ball, anchor.x, anchor.y, anchor.z);
        }
    }
    Result result = Run(
        steps, [&] { OdeStep(w, space, kStep); },
        [&] {
            std::vector<Matrix> poses;
            for (dBodyID body : bodies) {
                poses.push_back(OdePose(body));
            }
            return poses;
        });
    for (uint32_t r = 0; r < kRagdollHeapCount; ++r) {
        result.asleep += dBodyIsEnabled(bodies[r * 11]) ? 0 : 1;
    }
    CloseOdeWorld(w, space, nullptr);
    return result;
}

} // namespace

int CompareRagdolls(int steps, int rounds, bool awake)
{
    std::printf("ragdolls: %u ragdolls of 11 capsules and 10 ball joints in a heap, %d steps at 60 Hz, "
                "%d interleaved rounds, %s\n",
                kRagdollHeapCount, steps, rounds,
                awake ? "sleeping off on every engine" : "each engine as shipped");
    std::printf("%-8s %12s %9s %14s %12s %10s  %s\n", "engine", "steps/s", "resting", "penetration",
                "joint gap", "asleep", "settings");
    struct Entry
    {
        const char* name;
        Result (*run)(int, bool);
        const char* settings;
        double seconds = 0.0;
        Result last;
    };
    Entry entries[] = {
        {"ours", Ours, "ball joints, own parts never collide, friction 0.8, moves 5000 / 5000", 0.0, {}},
        {"bullet", Bullet, "btPoint2PointConstraint, sequential impulse, 10 iterations", 0.0, {}},
        {"ode", Ode, "ball joints, quick step, 20 iterations, 4 points a pair", 0.0, {}},
    };
    // Interleaving spreads a slow drift in the machine's speed over all engines instead of
    // charging it to one.
    for (int round = 0; round < rounds; ++round) {
        for (Entry& e : entries) {
            e.last = e.run(steps, awake);
            // Adds time, not rates, so the printed speed is total steps over total seconds. Two
            // rounds of 600 steps at 300 and 600 steps/s take 2 + 1 = 3 s and print 400, not 450.
            e.seconds += steps / e.last.stepsPerSecond;
        }
    }
    for (const Entry& e : entries) {
        // Only speed covers every round; resting, penetration, joint gap and asleep come from the
        // last one.
        const Result& r = e.last;
        std::printf("%-8s %12.1f %8.1f%% %12.4f m %10.4f m %5u/%-4u  %s\n", e.name,
                    steps * rounds / e.seconds, 100.0 * r.measure.resting, double(r.measure.penetration),
                    double(r.measure.jointGap), r.asleep, kRagdollHeapCount, e.settings);
    }
    return 0;
}
