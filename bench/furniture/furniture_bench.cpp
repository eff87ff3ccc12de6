// bench_furniture [rounds]: the level furniture in motion on the sample level
// (16 doors, 8 lifts shuttling, 32 boxes and 8 spheres dropped among them),
// 1000 steps of 0.02 s through the framework's physics world step (the
// furniture's updates and one pipeline step each), against the same scene in
// Bullet (btDiscreteDynamicsWorld: boxes and spheres, door leaves on hinges
// with limits and motors, lift platforms on motor-driven sliders, the
// level's triangles as one btBvhTriangleMeshShape), in interleaved rounds.
// Prints one table row: figure, ours, peer, the peer's figure, ratio, rounds.
//
// Runs in the demo data folder (the build writes it); the framework starts
// headless on the software device.
#include <btBulletDynamicsCommon.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "framework/physicsworld.h"
#include "framework/standardapplication.h"
#include "framework/testing/configbuilder.h"
#include "framework/testing/furnitureconfig.h"
#include "graphics/scene/world.h"
#include "graphics/shared/skel/win/shellstate.h"
#include "platform/d3d9/d3d9control.h"
#include "platform/win32/debugout.h"
#include "platform/win32/win32.h"

namespace {

// Times the same scene in two physics engines and compares their steps per second. The placement
// functions and measures here feed both sides: one run reads them from a generated XML file
// through the framework, the other builds Bullet bodies from them directly. The framework's run
// must come first, because it also gathers the level triangles that Bullet's run needs. Each run
// builds its scene, times only the stepping loop and takes the scene down again, and main adds up
// the seconds over the rounds.
constexpr int kSteps = 1000;
constexpr float kStep = 0.02f;
constexpr int kDoors = 16, kLifts = 8, kBoxes = 32, kSpheres = 8;
// The furniture's measures, as the framework builds them.
constexpr float kDoorWidth = 0.75f, kDoorHeight = 1.0f, kDoorDepth = 0.1f, kLeafGap = 0.02f;
constexpr float kLiftRise = 3.0f, kLiftSpeed = 2.0f;

// A grid of four by four, 6 units apart and centred on the origin in x and z. Door 5 has column 1
// and row 1, so it stands at (-3, 0.5, -3).
V3d DoorAt(int i)
{
    return {-9.0f + 6.0f * float(i % 4), 0.5f, -9.0f + 6.0f * float(i / 4)};
}
// One row along x, from -10.5 for lift 0 to 10.5 for lift 7; y is the low end of the travel.
V3d LiftAt(int i)
{
    return {-10.5f + 3.0f * float(i), 0.2f, 12.0f};
}
// Two layers of two rows of eight. Box 27 is column 3, row 1, layer 1, which gives (-1.5, 1.55,
// -1.5). The layers are 1.05 apart, so unit boxes start with a gap of 0.05 instead of touching.
V3d BoxAt(int i)
{
    return {-6.0f + 1.5f * float(i % 8), 0.5f + 1.05f * float(i / 16), -3.0f + 1.5f * float((i / 8) % 2)};
}
// One row from x -6 to 4.5, starting at y 2 so that the spheres fall first.
V3d SphereAt(int i)
{
    return {-6.0f + 1.5f * float(i), 2.0f, 3.0f};
}

std::string SceneConfig()
{
    ConfigBuilder c;
    c.Open("Config").Open("Worlds");
    c.Open("PhysicsGlobalSettings").Element("Bodies", {{"maxRegistered", "200"}, {"maxActive", "100"}});
    c.Element("Joints", {{"max", "64"}}).Close();
    // Close ends the innermost open element, here Worlds, as the one before it ended
    // PhysicsGlobalSettings. The doors and lifts that follow are therefore written under Config.
    c.Element("World", {{"filename", "models/wardels.bsp"}, {"name", "level"}, {"flags", "0"}}).Close();
    for (int i = 0; i < kDoors; ++i)
        AddDoor(c, DoorAt(i), kDoorWidth, kDoorHeight, kDoorDepth, 1);
    for (int i = 0; i < kLifts; ++i) {
        const V3d p = LiftAt(i);
        // The second point is the top of the travel: lift 0 goes from y 0.2 to 3.2.
        AddLift(c, p, {p.x, p.y + kLiftRise, p.z});
    }
    c.Open("Physics");
    AddBallAndCrateModels(c);
    c.Open("Instances");
    for (int i = 0; i < kBoxes; ++i)
        AddInstance(c, "Crate", BoxAt(i), 0.0f);
    for (int i = 0; i < kSpheres; ++i)
        AddInstance(c, "Ball", SphereAt(i), 0.0f);
    return c.Text();
}

// The overrides do nothing but answer, so the scene comes from the configuration alone and no
// application work enters the figures.
class BenchApplication : public CStandardApplication
{
  public:
    explicit BenchApplication(const char* config) : CStandardApplication(config) {}
    bool OnXmlStartElement(const char*, const char**) override { return true; }
    bool OnXmlEndElement(const char*) override { return true; }
    bool OnInitialize() override { return true; }
    bool OnUpdate(float) override { return true; }
    void OnRender() override {}
    bool OnTerminate() override { return true; }
    const char* GetTitle() override { return "bench_furniture"; }
};

// Borrowed pointer to the application on RunOurs's stack. It is set before the first event is
// sent, and AppEventHandler answers "not handled" while it is null.
BenchApplication* gApplication = nullptr;

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a run cannot distort the result.
double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// The level's triangles, gathered from the framework's first world.
struct LevelMesh
{
    // Three scalars a vertex, in x, y, z order, in Bullet's own scalar type so that it can read
    // the array in place.
    std::vector<btScalar> vertices;
    // Three entries a triangle, counting vertices and not scalars.
    std::vector<int> indices;
};

// Called for each sector of the world, with the LevelMesh as data. Triangle indices are local to
// their sector, so they are shifted by the number of vertices gathered before it: with 300 scalars
// stored the base is 100, and local vertex 5 becomes 105. The base has to be taken before this
// sector's vertices are appended.
WorldSector* GatherSector(WorldSector* sector, void* data)
{
    auto* mesh = static_cast<LevelMesh*>(data);
    const int base = int(mesh->vertices.size() / 3);
    for (int v = 0; v < sector->numVertices; ++v) {
        mesh->vertices.push_back(sector->vertices[v].x);
        mesh->vertices.push_back(sector->vertices[v].y);
        mesh->vertices.push_back(sector->vertices[v].z);
    }
    for (int t = 0; t < sector->numTriangles; ++t) {
        for (int k = 0; k < 3; ++k)
            mesh->indices.push_back(base + sector->triangles[t].vertex[k]);
    }
    return sector;
}

/// Our run: the framework reads the scene and its physics world steps.
double RunOurs(const std::string& config, HWND window, LevelMesh* mesh)
{
    BenchApplication application(config.c_str());
    gApplication = &application;
    // A result of 0.0 means failure, which main tells apart from a real time by testing for values
    // above zero.
    if (application.OnEvent(ShellEventInitialise, nullptr) != ShellEventHandled)
        return 0.0;
    application.SetHWND(window);
    if (application.OnEvent(ShellEventStartEngine, window) != ShellEventHandled ||
        !Framework().physicsWorld) {
        std::fprintf(stderr, "bench_furniture: the framework did not start\n");
        return 0.0;
    }
    CPhysicsWorld* worlds = Framework().physicsWorld;
    // Gathered in the first round only, as later rounds find the indices filled. It happens before
    // the clock starts, so it costs the measured time nothing.
    if (mesh && mesh->indices.empty() && worlds->GetWorldCount() > 0)
        WorldForAllSectors(worlds->GetWorld(0), GatherSector, mesh);
    const Clock::time_point start = Clock::now();
    for (int n = 0; n < kSteps; ++n)
        worlds->Step(kStep);
    // Read before the engine stops, to keep the shutdown out of the figure.
    const double seconds = Seconds(start);
    application.OnEvent(ShellEventStopEngine, nullptr);
    ShellTerminate();
    gApplication = nullptr;
    return seconds;
}

/// Bullet's run of the same scene.
double RunBullet(LevelMesh& mesh)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity({0, -10, 0});
    // The world keeps plain pointers and these vectors own the objects. Locals are destroyed in
    // reverse order, so constraints go before the bodies they join, bodies before their shapes,
    // and all three before the world.
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btTypedConstraint>> constraints;
    // Creates a body, hands it to the world and returns a borrowed pointer, which stays valid when
    // the vector grows because only the owning pointers move. Bullet treats mass 0 as static, and
    // such a body keeps zero inertia.
    const auto add = [&](btCollisionShape* shape, float mass, const btVector3& at, float friction) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f)
            shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(at);
        info.m_friction = friction;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    };

    // Bullet reads the vertices and indices in place through these strides, so the mesh must stay
    // unchanged while the world is in use.
    btTriangleIndexVertexArray triangles(int(mesh.indices.size() / 3), mesh.indices.data(), 3 * sizeof(int),
                                         int(mesh.vertices.size() / 3), mesh.vertices.data(),
                                         3 * sizeof(btScalar));
    shapes.push_back(std::make_unique<btBvhTriangleMeshShape>(&triangles, true));
    // Bullet multiplies the frictions of two touching bodies: the level's 10 against a box's 1
    // gives 10, against a door leaf's 0.2 gives 2.
    add(shapes.back().get(), 0.0f, {0, 0, 0}, 10.0f);

    // Doors: two leaves on vertical hinges, opening a quarter turn, held closed by a motor.
    shapes.push_back(std::make_unique<btBoxShape>(btVector3(kDoorWidth, kDoorHeight, kDoorDepth)));
    btCollisionShape* leafShape = shapes.back().get();
    // Bullet's box takes half extents, so the volume is eight times their product: 8 * 0.75 * 1 *
    // 0.1 = 0.6, the mass at density 1.
    const float leafMass = 8.0f * kDoorWidth * kDoorHeight * kDoorDepth;
    for (int i = 0; i < kDoors; ++i) {
        const V3d p = DoorAt(i);
        for (float side : {1.0f, -1.0f}) {
            // The leaves lie on either side of the door's middle. For door 0 at x -9 the centres
            // are -8.23 and -9.77, which leaves 0.02 between each leaf and the middle.
            const btVector3 centre(p.x + side * (kDoorWidth + kLeafGap), p.y + kDoorHeight * 0.5f, p.z);
            btRigidBody* leaf = add(leafShape, leafMass, centre, 0.2f);
            // A body at rest would otherwise be put to sleep and drop out of the solver's work.
            leaf->setActivationState(DISABLE_DEACTIVATION);
            const btVector3 pivot(-side * kLeafGap, -kDoorHeight * 0.5f, 0.0f);
            // Built with a single body, the hinge ties the leaf to the world; pivot and axis are
            // in the leaf's own space.
            auto hinge = std::make_unique<btHingeConstraint>(*leaf, pivot, btVector3(0, 1, 0));
            hinge->setLimit(0.0f, SIMD_HALF_PI);
            // With a target speed of 0 and an impulse of at most 2, the motor acts as a brake on
            // the swing; it does not steer towards an angle.
            hinge->enableAngularMotor(true, 0.0f, 2.0f);
            world.addConstraint(hinge.get());
            // Comes after addConstraint, since hinge is null once moved from. The object itself
            // stays where it is, so the world's pointer holds.
            constraints.push_back(std::move(hinge));
        }
    }
    // Lifts: platforms on vertical sliders driven up and down.
    shapes.push_back(std::make_unique<btBoxShape>(btVector3(1.0f, 0.1f, 1.0f)));
    btCollisionShape* platformShape = shapes.back().get();
    // Borrowed pointers, kept so that the stepping loop can change the motor speeds.
    std::vector<btSliderConstraint*> sliders;
    for (int i = 0; i < kLifts; ++i) {
        const V3d p = LiftAt(i);
        btRigidBody* platform = add(platformShape, 20.0f, {p.x, p.y, p.z}, 1.0f);
        platform->setActivationState(DISABLE_DEACTIVATION);
        btTransform frame;
        frame.setIdentity();
        frame.setRotation(btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI)); // the slider's x onto y
        auto slider = std::make_unique<btSliderConstraint>(*platform, frame, true);
        slider->setLowerLinLimit(-kLiftRise);
        slider->setUpperLinLimit(0.0f);
        // Equal lower and upper angular limits lock the platform against turning about the
        // slider's axis.
        slider->setLowerAngLimit(0.0f);
        slider->setUpperAngLimit(0.0f);
        slider->setPoweredLinMotor(true);
        // Holding a platform of mass 20 against gravity of 10 takes 200, so the motor has ample
        // force left for whatever rests on it.
        slider->setMaxLinMotorForce(2000.0f);
        slider->setTargetLinMotorVelocity(kLiftSpeed);
        world.addConstraint(slider.get());
        sliders.push_back(slider.get());
        constraints.push_back(std::move(slider));
    }
    // One shape serves all the boxes: add appends to bodies only, so shapes.back() stays this
    // shape through the loop. The same goes for the spheres below.
    shapes.push_back(std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f)));
    for (int i = 0; i < kBoxes; ++i) {
        const V3d p = BoxAt(i);
        add(shapes.back().get(), 20.0f, {p.x, p.y, p.z}, 1.0f)->setRestitution(0.2f);
    }
    shapes.push_back(std::make_unique<btSphereShape>(0.5f));
    for (int i = 0; i < kSpheres; ++i) {
        const V3d p = SphereAt(i);
        add(shapes.back().get(), 30.0f, {p.x, p.y, p.z}, 1.0f)->setRestitution(0.5f);
    }

    // The lifts turn at their ends after waiting, as ours do.
    const int travelSteps = int(kLiftRise / (kLiftSpeed * kStep));
    // Travel takes 3 / (2 * 0.02) = 75 steps and a wait 150, so a cycle has 450 steps: rising in
    // phases 0 to 74, waiting to 224, sinking to 299, waiting to 449. The 1000 steps cover two
    // cycles and 100 steps of a third.
    const int waitSteps = int(3.0f / kStep);
    const Clock::time_point start = Clock::now();
    for (int n = 0; n < kSteps; ++n) {
        const int phase = n % (2 * (travelSteps + waitSteps));
        const float velocity = phase < travelSteps                   ? kLiftSpeed
                               : phase < travelSteps + waitSteps     ? 0.0f
                               : phase < 2 * travelSteps + waitSteps ? -kLiftSpeed
                                                                     : 0.0f;
        for (btSliderConstraint* slider : sliders)
            slider->setTargetLinMotorVelocity(velocity);
        // With 0 substeps Bullet advances by exactly the time given, one solver step a call.
        // Otherwise it would cut time into its fixed internal step and the step counts would no
        // longer match.
        world.stepSimulation(kStep, 0);
    }
    const double seconds = Seconds(start);
    // Constraints refer to bodies, so they leave the world first.
    for (auto& constraint : constraints)
        world.removeConstraint(constraint.get());
    for (auto& body : bodies)
        world.removeRigidBody(body.get());
    return seconds;
}

} // namespace

// The shell's events reach the application being measured.
ShellEventResult AppEventHandler(ShellEvent event, void* param)
{
    return gApplication ? gApplication->OnEvent(event, param) : ShellEventNotHandled;
}

int main(int argc, char** argv)
{
    // Text that is not a number becomes 0 and fails the range test below.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    if (rounds < 1 || rounds > 100) {
        std::fprintf(stderr, "usage: bench_furniture [rounds 1-100]\n");
        return 2;
    }
    if (chdir(OLAI_DEMO_DATA_DIR) != 0) {
        std::fprintf(stderr, "bench_furniture: no data folder %s\n", OLAI_DEMO_DATA_DIR);
        return 1;
    }
    const std::string config =
        (std::filesystem::temp_directory_path() / ("olai-furniture-" + std::to_string(getpid()) + ".xml"))
            .string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the first run reads it.
    std::ofstream(config, std::ios::binary) << SceneConfig();
    // The final 0 keeps a driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // Nobody can press a button in a headless run, so message boxes are printed and answered with
    // OK.
    Win32SetMessageBoxSink([](HWND, const char* text, const char*, UINT) {
        std::fprintf(stderr, "bench_furniture: %s\n", text);
        return IDOK;
    });
    HWND window = Win32WindowCreate("bench_furniture", 64, 64);
    LevelMesh mesh;
    double ours = 0.0, peer = 0.0;
    for (int round = 0; round < rounds; ++round) {
        const double our = RunOurs(config, window, &mesh);
        if (our <= 0.0 || mesh.indices.empty())
            return 1;
        ours += our;
        peer += RunBullet(mesh);
        D3D9ResetAdapters();
    }
    Win32WindowDestroy(window);
    std::remove(config.c_str());
    // Total steps over total seconds: three rounds taking 1.5 s together give 2000 steps/s. A
    // ratio above 1 means the framework is faster.
    const double oursRate = kSteps * rounds / ours, peerRate = kSteps * rounds / peer;
    std::printf("| furniture scene, 1000 steps of 0.02 s, our solver converging up to 1000 / 1000 moves "
                "against Bullet's "
                "10 sequential-impulse iterations, different algorithms (steps/s) | %.1f | Bullet "
                "btDiscreteDynamicsWorld "
                "| %.1f | "
                "%.2f | %d |\n",
                oursRate, peerRate, oursRate / peerRate, rounds);
    std::printf("  %d doors, %d lifts, %d boxes, %d spheres on %zu level triangles\n", kDoors, kLifts, kBoxes,
                kSpheres, mesh.indices.size() / 3);
    return 0;
}
