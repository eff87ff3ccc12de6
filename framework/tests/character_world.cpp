// Characters on the sample level: their commands, dying, motion and weapon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ai/runtime/random.h"
#include "framework/animationcommand.h"
#include "framework/character.h"
#include "framework/characterprofile.h"
#include "framework/framework.h"
#include "framework/impactparticles.h"
#include "framework/physicsworld.h"
#include "framework/testing/characterconfig.h"
#include "framework/tests/frameworktesting.h"
#include "framework/vectorops.h"
#include "framework/weapon.h"
#include "graphics/core/frame.h"
#include "physics/physics.h"

namespace {

/// The level (floor at y = 0, 30 x 30, walls 3 high at x, z = +-14 or 15)
/// and the profile "BlueSoldier".
class Characters : public SoftwareFrameworkTest
{
  protected:
    // Builds the smallest configuration these tests need, one world, one camera and one character
    // profile, and starts the framework on it. A fatal failure here makes gtest skip the test
    // body, which is why the tests use the world and the profile without checking them again.
    void SetUp() override
    {
        // The base is set up first and torn down last, so the framework exists for as long as the
        // characters do.
        SoftwareFrameworkTest::SetUp();
        ConfigBuilder config;
        config.Open("Config")
            .Open("Input")
            .Element("MouseMode", {{"Value", "1"}})
            .Close()
            .Open("Worlds")
            .Element("World", {{"filename", "world/level.bsp"}, {"name", "l"}, {"flags", "0"}})
            .Close()
            .Open("Camera", {{"nearClip", "0.1"}, {"farClip", "500"}, {"fov", "45"}})
            .Close();
        AddCharacterProfile(config, "BlueSoldier", "models/bluesoldier.dff");
        ASSERT_TRUE(Start(config.Text()));
        ASSERT_NE(Framework().physicsWorld, nullptr);
        ASSERT_NE(FindCharacterProfile("BlueSoldier"), nullptr);
    }
    void TearDown() override
    {
        // Characters are unloaded while the physics world, with which their bodies are registered,
        // still exists. Calling the base's TearDown first would pull it away under them.
        for (auto& character : characters_)
            character->Unload();
        characters_.clear();
        // Takes back the fixed generator that ImpactTablesLiveUntilTheLastWeaponIsReleased
        // installs, so that later tests do not draw from it.
        Zelk::AiSetRandomSource(nullptr, nullptr);
        SoftwareFrameworkTest::TearDown();
    }
    /// A bot of the profile at `position`.
    CCharacter* Bot(const V3d& position)
    {
        // Held by pointer, so the addresses handed to the tests stay valid when the vector grows.
        characters_.push_back(std::make_unique<CCharacter>());
        CCharacter* character = characters_.back().get();
        character->SetPlayerControlled(false);
        // The profile is registered as "BlueSoldier"; the lower-case name must find it all the
        // same.
        EXPECT_TRUE(character->ApplyProfile("bluesoldier", position));
        return character;
    }
    /// A character without profile: only a model placed at `position`.
    CCharacter* Dummy(const V3d& position)
    {
        characters_.push_back(std::make_unique<CCharacter>());
        CCharacter* character = characters_.back().get();
        character->SetPlayerControlled(false);
        EXPECT_TRUE(character->LoadClump("models/world.dff"));
        // The qualified call runs the scene object's version, so this moves the model and does not
        // go through anything CCharacter does for its body.
        character->CSceneObject::SetPosition(position);
        return character;
    }
    static const CAnimationFile* Animation(CharacterAnimation key)
    {
        // Commands refer to the profile's animation files by pointer, so a test can tell which
        // animation plays by comparing addresses.
        return FindCharacterProfile("BlueSoldier")->animations[key];
    }
    // Null when there is no body or its first part has no dynamics, so a test that reads the speed
    // must be sure the body is awake. The pointer leads into the physics arrays themselves:
    // writing through it changes the body's speed.
    static OlpDynMotion* Velocity(CCharacter* character)
    {
        OlpBody* body = character->GetMotion().GetBody();
        OlpDyn* dyn = body ? body->base.parts[0].dyn : nullptr;
        return dyn ? &dyn->arrays->velocity[dyn->index] : nullptr;
    }
    static float FrameScale(CCharacter* character)
    {
        // The length of the right vector is the frame's scale. The tests compare it as a ratio, so
        // the model's own scale does not matter.
        const V3d& right = FrameGetMatrix(character->GetFrame())->right;
        return std::sqrt(V3dDot(right, right));
    }
    static void Step(CCharacter* character, float dt)
    {
        // The character goes first: its update sets the body's speed, and the world's step then
        // moves the body by it.
        character->Update(dt);
        Framework().physicsWorld->Step(dt);
    }

    std::vector<std::unique_ptr<CCharacter>> characters_;
};

TEST_F(Characters, ProfileGivesModelBodyAndWeapon)
{
    CCharacter* bot = Bot({2.0f, 0.5f, 3.0f});
    EXPECT_NE(bot->GetClump(), nullptr);
    // The hand bone is used as an index, so the hierarchy needs at least one node more than its
    // number.
    EXPECT_GE(bot->GetHierarchy().NodeCount(), CWeapon::kHandBone + 1);
    ASSERT_NE(bot->GetMotion().GetBody(), nullptr);
    bool registered = false;
    const CPhysicsWorld* world = Framework().physicsWorld;
    // What the world holds is the body's proxy, an object of its own beside the character, so the
    // search compares with the proxy.
    for (int32_t i = 0; i < world->GetRegisteredCount(); ++i)
        registered = registered || world->GetRegistered(i) == bot->GetMotion().GetBodyProxy();
    EXPECT_TRUE(registered);
    EXPECT_FALSE(bot->GetMotion().GetBodyProxy()->IsInWorld()) << "the proxy is not drawn";
    ASSERT_NE(bot->GetWeapon(), nullptr);
    EXPECT_NE(bot->GetWeapon()->GetFireModel(), nullptr);
    EXPECT_EQ(CCharacter::Get(0), bot);

    CCharacter nobody;
    EXPECT_FALSE(nobody.ApplyProfile("GreenSoldier", {0.0f, 0.0f, 0.0f}));
    // Fatal, because the next check reads the first box.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Can not find character profile definition 'GreenSoldier'\nplease check the "
                          "'Characters' section in your XML file");
    // A profile that is not found must leave the character as it was, with neither a model nor a
    // weapon.
    EXPECT_EQ(nobody.GetWeapon(), nullptr);
    EXPECT_EQ(nobody.GetClump(), nullptr);
}

TEST_F(Characters, ChangesComeAtMostEveryTenthOfASecond)
{
    CCharacter* bot = Bot({0.0f, 0.5f, 0.0f});
    bot->SetInputs(1.0f, 0.0f, 0.0f);
    bot->Update(0.05f); // the first change is at once
    CAnimationCommand* walk = bot->GetCurrentCommand();
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->entries[0].animation, Animation(kAnimWalk));
    EXPECT_FLOAT_EQ(walk->speed, 2.0f);

    // From here the wait is counted: 0.05 and 0.1 s keep the walk, and the third update, at 0.15
    // s, brings the strafe.
    bot->SetInputs(0.0f, 1.0f, 0.0f);
    bot->Update(0.05f);
    EXPECT_EQ(bot->GetCurrentCommand(), walk) << "0.05 s after the last change";
    // Doubling a float is exact, so the two updates add up to 0.1f itself and test the bound, not
    // a value beside it.
    bot->Update(0.05f);
    EXPECT_EQ(bot->GetCurrentCommand(), walk) << "0.1 s is not past 0.1 s";
    EXPECT_FLOAT_EQ(bot->GetLastChoice().sideSpeed, 2.0f) << "the speeds follow at once";
    bot->Update(0.05f);
    CAnimationCommand* strafe = bot->GetCurrentCommand();
    EXPECT_EQ(strafe->entries[0].animation, Animation(kAnimStrafeRight));
    EXPECT_FLOAT_EQ(strafe->speed, 2.5f);
    // The placeholder went back; walk is the previous command.
    EXPECT_EQ(AnimationCommandsInUse(), 2);
    // The walk is kept as the previous command, which is why two commands are in use and not one.
    EXPECT_EQ(bot->GetPlayer().GetPreviousCommand(), walk);
}

TEST_F(Characters, AimingBotsBlendFourPosesAndFallBackBehind)
{
    CCharacter* bot = Bot({0.0f, 0.5f, 0.0f});
    bot->SetMode(kModeStandAim);
    bot->Update(0.0f); // places the frame on the body
    const Matrix* m = FrameGetMatrix(bot->GetFrame());
    // The eye is one unit above the frame's position. Putting the target on the line from there
    // along the frame's forward direction makes both angles zero.
    const V3d eye = {m->pos.x, m->pos.y + 1.0f, m->pos.z};
    bot->SetAimTarget(V3dAdd(eye, V3dScaled(V3dUnit(m->at), 10.0f)));
    bot->Update(0.3f); // past the bots' 0.25 s
    CAnimationCommand* blend = bot->GetCurrentCommand();
    // Checked fatally before entry 3 is read, since a fallback command has a single entry.
    ASSERT_EQ(blend->entryCount, 4);
    EXPECT_EQ(blend->entries[0].animation, Animation(kAnimIdleAimMiddleRight));
    EXPECT_EQ(blend->entries[3].animation, Animation(kAnimIdleAimUpRight));
    // With the aim straight ahead both factors are at their floor 0.01, so the last pose weighs
    // 0.99 x 0.99 = 0.9801.
    EXPECT_NEAR(blend->entries[3].weight, 0.99f * 0.99f, 1e-4f);
    EXPECT_FLOAT_EQ(bot->GetLastChoice().forwardSpeed, 0.0f);

    bot->SetAimTarget(V3dAdd(eye, V3dScaled(V3dUnit(m->at), -10.0f)));
    // A target behind is outside the aim cone, so no blend can be made and the single middle front
    // pose plays in its place.
    bot->Update(0.3f);
    EXPECT_EQ(bot->GetCurrentCommand()->entryCount, 1);
    EXPECT_EQ(bot->GetCurrentCommand()->entries[0].animation, Animation(kAnimIdleAimMiddleFront));
}

TEST_F(Characters, ABotAtHealthOneHitOnceShrinksAndDiesPastOneHundred)
{
    CCharacter* bot = Bot({0.0f, 0.5f, 0.0f});
    bot->SetHealth(1.0f);
    bot->TakeHit();
    EXPECT_EQ(bot->GetHealth(), 0.0f);
    // Measured before the first dying update, as the basis for the ratios below.
    const float full = FrameScale(bot);
    // The timer runs at 200 units a second, and the frame shrinks by 0.98 for each whole unit
    // passed: 1.5625 gives one step, 3.125 three in all. A power of two keeps the sums exact in
    // binary, so the bound 100 can be met precisely.
    constexpr float kDt = 1.0f / 128.0f; // 1.5625 death-timer units an update
    bot->Update(kDt);
    EXPECT_NEAR(FrameScale(bot) / full, 0.98f, 1e-5f);
    bot->Update(kDt); // 3.125: two more steps
    EXPECT_NEAR(FrameScale(bot) / full, std::pow(0.98f, 3.0f), 1e-5f);
    // Brings the count to 64 updates, and 64 x 1.5625 is exactly 100. Death needs more than that.
    for (int i = 2; i < 64; ++i)
        bot->Update(kDt);
    EXPECT_FALSE(bot->IsDead()) << "exactly 100";
    // The 65th update reaches 101.5625: past 100, with 101 shrinking steps taken.
    bot->Update(kDt);
    EXPECT_TRUE(bot->IsDead());
    EXPECT_NEAR(FrameScale(bot) / full, std::pow(0.98f, 101.0f), 1e-4f);
    // Inputs given to a dead character are cleared by its next update.
    bot->SetInputs(1.0f, 1.0f, 1.0f);
    bot->SetFireRequest(true);
    bot->Update(kDt);
    EXPECT_EQ(bot->GetForwardInput(), 0.0f);
    EXPECT_EQ(bot->GetTurnInput(), 0.0f);

    CCharacter* player = Bot({3.0f, 0.5f, 0.0f});
    // The helper makes a bot, so control is switched afterwards. One hit leaves a player at 98.5,
    // far from dying.
    player->SetPlayerControlled(true);
    player->TakeHit();
    EXPECT_FLOAT_EQ(player->GetHealth(), 98.5f);
}

TEST_F(Characters, StandingStillZeroesOnlyTheAngularVelocity)
{
    CCharacter* bot = Bot({0.0f, 0.5f, 0.0f});
    // Thirty steps of 0.02 s, 0.6 s in all, for the fall from the start height.
    for (int i = 0; i < 30; ++i)
        Step(bot, 0.02f); // settles on the floor
    EXPECT_TRUE(bot->GetMotion().IsOnGround());
    bot->Update(0.02f); // wakes the body if it went to sleep
    OlpDynMotion* velocity = Velocity(bot);
    ASSERT_NE(velocity, nullptr);
    // These fractions are exact in binary, so the checks below can ask for equality. The world is
    // not stepped before them, so any change would come from the character's own update.
    velocity->linear = {0.25f, -0.5f, 0.125f};
    velocity->angular = {1.0f, 2.0f, 3.0f};
    bot->Update(0.02f);
    EXPECT_EQ(velocity->linear.x, 0.25f);
    EXPECT_EQ(velocity->linear.y, -0.5f);
    EXPECT_EQ(velocity->linear.z, 0.125f);
    EXPECT_EQ(velocity->angular.x, 0.0f);
    EXPECT_EQ(velocity->angular.z, 0.0f);
    // The frame stands on the body, 0.4 below its centre.
    const V3d body = FrameGetMatrix(bot->GetMotion().GetBodyProxy()->GetFrame())->pos;
    EXPECT_NEAR(FrameGetMatrix(bot->GetFrame())->pos.y, body.y - 0.4f, 1e-5f);
}

// A character set down on the floor (its body's centre on the floor's plane) is lifted
// onto it and stands there, wherever it is set down: the level's floor is tiles of a
// metre, each two triangles sharing a diagonal, and the escorts' graph has its nodes at
// the tiles' middles. There the body's box, centred over the shared diagonal, once met
// neither triangle, and the character fell through the floor.
TEST_F(Characters, ACharacterSetDownOnTheFloorStandsOnItEverywhere)
{
    struct Place
    {
        float x, z;
        const char* what;
    };
    const Place places[] = {
        {3.3f, 2.7f, "inside a triangle"},  {2.0f, -7.0f, "on a tile's corner"},
        {-12.5f, 6.0f, "on a tile's side"}, {11.25f, -2.75f, "on a diagonal, off the middle"},
        {8.5f, 8.5f, "a tile's middle"},    {-8.5f, 9.5f, "a tile's middle"},
        {11.5f, 10.5f, "a tile's middle"},  {13.5f, 10.5f, "a tile's middle"},
        {5.5f, 6.5f, "a tile's middle"},    {-2.5f, -12.5f, "a tile's middle"},
    };
    // All the bots are dropped at y = 0 and simulated together, far enough apart to stand on their
    // own.
    std::vector<CCharacter*> bots;
    for (const Place& p : places)
        bots.push_back(Bot({p.x, 0.0f, p.z}));
    std::vector<float> lowest(bots.size(), 0.0f), last(bots.size(), 0.0f);
    for (int frame = 0; frame < 60; ++frame) {
        // Each frame updates all the bots and then steps the world once. The helper Step would
        // step it once per bot, ten times a frame.
        for (CCharacter* bot : bots)
            bot->Update(0.033f);
        Framework().physicsWorld->Step(0.033f);
        for (size_t i = 0; i < bots.size(); ++i) {
            last[i] = FrameGetMatrix(bots[i]->GetFrame())->pos.y;
            // Keeps the deepest point, so a character that sank and came back up is noticed even
            // though its last height is right.
            lowest[i] = std::min(lowest[i], last[i]);
        }
    }
    for (size_t i = 0; i < bots.size(); ++i) {
        SCOPED_TRACE(std::string(places[i].what) + " at " + std::to_string(places[i].x) + " " +
                     std::to_string(places[i].z));
        // The frame stands 0.4 below the body's centre: it starts 0.4 below the floor.
        EXPECT_GT(lowest[i], -0.45f) << "sank below its start";
        // The body's centre has to come to rest 0.4 above the floor for the feet to be at 0.
        EXPECT_NEAR(last[i], 0.0f, 0.02f) << "the feet end on the floor";
        EXPECT_TRUE(bots[i]->GetMotion().IsOnGround());
    }
}

TEST_F(Characters, JumpsLeaveAtSixUpwardAndAreDroppedInTheAir)
{
    CCharacter* bot = Bot({0.0f, 0.5f, 0.0f});
    // A jump needs ground under the character, so it settles first.
    for (int i = 0; i < 30; ++i)
        Step(bot, 0.02f);
    bot->RequestJump();
    bot->Update(0.04f);
    EXPECT_EQ(bot->GetMotion().GetJumpState(), CCharacterMotion::kTakeOff);
    EXPECT_EQ(Velocity(bot)->linear.y, 6.0f);
    // The world is stepped by hand and not through Step, so that the checks read the speed as the
    // update set it, before the physics acts on it.
    Framework().physicsWorld->Step(0.04f);
    bot->Update(0.04f);
    EXPECT_EQ(Velocity(bot)->linear.y, 6.0f) << "0.08 s of take-off";
    Framework().physicsWorld->Step(0.04f);
    // Take-off ends between 0.08 and 0.12 s. Up to then the upward speed is set to 6 in each
    // update; afterwards the body is left to fall.
    bot->Update(0.04f); // 0.12 s: in the air from now on
    EXPECT_EQ(bot->GetMotion().GetJumpState(), CCharacterMotion::kInAir);
    Framework().physicsWorld->Step(0.04f);
    bot->RequestJump();
    bot->Update(0.04f);
    EXPECT_EQ(bot->GetMotion().GetJumpState(), CCharacterMotion::kInAir) << "the request is dropped";
    // Had the second request been kept, the speed would be 6 again.
    EXPECT_NE(Velocity(bot)->linear.y, 6.0f);
    // Limited to 100 steps, 2 s, so a character that never lands fails the check below and does
    // not hang the test.
    for (int i = 0; i < 100 && bot->GetMotion().GetJumpState() != CCharacterMotion::kOnFoot; ++i)
        Step(bot, 0.02f);
    EXPECT_EQ(bot->GetMotion().GetJumpState(), CCharacterMotion::kOnFoot) << "landed";
}

TEST_F(Characters, InTheAirTheBodyMovesAtItsSpeedAndIsPulledDown)
{
    CCharacter* bot = Bot({0.0f, 2.5f, 0.0f});
    CCharacterMotion& motion = bot->GetMotion();
    // The motion is driven directly, because the character's own update would take the speeds from
    // its inputs, which are zero here.
    motion.SetSpeeds(2.0f, 0.0f, 0.0f);
    motion.Update(0.02f);
    EXPECT_FALSE(motion.IsOnGround());
    // Made a unit vector, since the frame may carry a scale that would change the expected speed.
    const V3d at = V3dUnit(FrameGetMatrix(bot->GetFrame())->at);
    const OlpDynMotion* velocity = Velocity(bot);
    ASSERT_NE(velocity, nullptr);
    EXPECT_NEAR(velocity->linear.x, 2.0f * at.x, 1e-5f);
    EXPECT_NEAR(velocity->linear.z, 2.0f * at.z, 1e-5f);
    // The pull is a fixed downward speed, stickInAir times the scale, and is not built up from
    // update to update.
    EXPECT_FLOAT_EQ(velocity->linear.y,
                    -Framework().physicsWorld->GetSettings().stickInAir * motion.GetScale());
    // The previous speed is the length of the whole velocity, with 2 along the ground and the pull
    // downward.
    EXPECT_FLOAT_EQ(motion.GetPreviousSpeed(), std::sqrt(4.0f + velocity->linear.y * velocity->linear.y));
}

TEST_F(Characters, TheNearestCharacterCloseToTheLineIsHit)
{
    CCharacter* shooter = Dummy({0.0f, 0.0f, 0.0f});
    // The line runs at height 1 because a character is measured from a point one unit above its
    // position.
    const V3d muzzle = {0.0f, 1.0f, 0.0f}, end = {0.0f, 1.0f, 30.0f};
    float fraction = 0.0f;
    EXPECT_EQ(FindCharacterOnLine(muzzle, end, shooter, &fraction), nullptr) << "the shooter is not hit";
    // Made before the nearer one, so returning the first match in order of creation would fail the
    // next check.
    CCharacter* far = Dummy({0.0f, 0.0f, 12.0f});
    CCharacter* nearer = Dummy({0.3f, 0.0f, 6.0f});
    Dummy({0.85f, 0.0f, 3.0f}); // exactly 0.85 away: missed
    EXPECT_EQ(FindCharacterOnLine(muzzle, end, shooter, &fraction), nearer);
    EXPECT_NEAR(fraction, 0.2f, 1e-6f);
    CCharacter* close = Dummy({0.0f, 0.84f, 4.5f}); // 0.84 above the line: hit
    EXPECT_EQ(FindCharacterOnLine(muzzle, end, shooter, &fraction), close);
    close->SetHealth(0.0f);
    // Sixty updates of 0.01 s give 120 units on the death timer, past the 100 needed.
    for (int i = 0; i < 60; ++i)
        close->Update(0.01f);
    ASSERT_TRUE(close->IsDead());
    EXPECT_EQ(FindCharacterOnLine(muzzle, end, shooter, &fraction), nearer) << "the dead are passed over";
    // Seen from z = 30 the one at 12 comes first, 18 units along, before the one at 6, 24 units
    // along.
    EXPECT_EQ(FindCharacterOnLine(end, muzzle, shooter, &fraction), far) << "from the other end";
}

TEST_F(Characters, APlayerAndEightBotsLiveThreeHundredFrames)
{
    // The player in the middle, the bots around it: they walk, run, then aim
    // at it and fire, while the frames step the physics and draw.
    characters_.push_back(std::make_unique<CCharacter>());
    CCharacter* player = characters_.back().get();
    ASSERT_TRUE(player->ApplyProfile("BlueSoldier", {0.0f, 0.5f, 0.0f}));
    Framework().physicsWorld->RegisterObject(player);
    CCharacter* bots[8];
    for (int i = 0; i < 8; ++i) {
        // An eighth of a turn apart, on a circle of radius 4 around the player.
        const float angle = float(i) * 0.785398f;
        bots[i] = Bot({4.0f * std::cos(angle), 0.5f, 4.0f * std::sin(angle)});
        Framework().physicsWorld->RegisterObject(bots[i]);
    }
    // A first frame of zero length, before any time passes for the characters.
    RunFrame(0);
    for (int frame = 0; frame < 300; ++frame) {
        for (int i = 0; i < 8; ++i) {
            CCharacter* bot = bots[i];
            // A phase lasts 50 frames and the bots are shifted against each other, so in 300
            // frames each goes through all four. Bot 3 aims from the start, bot 0 from frame 150.
            const int phase = (frame / 50 + i) % 4;
            bot->SetMode(phase == 3 ? kModeStandAim : phase == 2 ? kModeRun : kModeWalk);
            bot->SetInputs(phase == 1 ? -0.5f : 0.6f, phase == 0 ? 0.4f : 0.0f, 0.1f);
            if (phase == 3) {
                const V3d& target = FrameGetMatrix(player->GetFrame())->pos;
                bot->SetAimTarget({target.x, target.y + 1.0f, target.z});
                bot->SetFireRequest(true);
            }
            bot->Update(0.033f);
        }
        player->Update(0.033f);
        // The characters are updated before the frame runs, with the same 33 ms, so the physics
        // moves them by the speeds just chosen.
        RunFrame(33);
    }
    EXPECT_FALSE(Framework().halt) << (Boxes().empty() ? "" : Boxes()[0]);
    EXPECT_LT(player->GetHealth(), CCharacter::kFullHealth) << "the bots hit it";
    EXPECT_EQ(CCharacter::Count(), 9);
    for (CCharacter* bot : bots)
        EXPECT_TRUE(std::isfinite(FrameGetMatrix(bot->GetFrame())->pos.y));
    // Commands that were not handed back would pile up over 300 frames of mode changes and go past
    // this bound.
    EXPECT_LE(AnimationCommandsInUse(), 2 * 9) << "two commands a character";
}

class Weapons : public Characters
{
  protected:
    /// A bot whose hand bone has been placed by one update.
    CCharacter* Shooter()
    {
        CCharacter* bot = Bot({0.0f, 0.5f, 0.0f});
        // An update of zero length poses the bones without moving any timer on, so the firing
        // times in the tests start at zero.
        bot->Update(0.0f);
        return bot;
    }
    static int32_t AliveBullets(const CWeapon& weapon)
    {
        int32_t alive = 0;
        for (int32_t i = 0; i < CWeapon::kBullets; ++i)
            alive += weapon.GetBullet(i).IsAlive() ? 1 : 0;
        return alive;
    }
};

TEST_F(Weapons, HeldTriggerFiresOnceEveryFourUpdatesOfFortyMilliseconds)
{
    CWeapon* weapon = Shooter()->GetWeapon();
    weapon->SetFireRequest(true);
    int32_t shots[8] = {};
    for (int32_t& alive : shots) {
        weapon->Update(0.04f);
        alive = AliveBullets(*weapon);
    }
    // No shot after 0.12 s, the first at 0.16 s and the second at 0.32 s. The first bullet is then
    // only 6.4 units away and still counts as alive.
    const int32_t expected[8] = {0, 0, 0, 1, 1, 1, 1, 2};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(shots[i], expected[i]) << "update " << i + 1;
}

TEST_F(Weapons, TheThirtyThirdShotWaitsForAFreeBullet)
{
    CWeapon* weapon = Shooter()->GetWeapon();
    // Fills every slot with a bullet high above the level whose range is too long to run out
    // during the test.
    for (int32_t i = 0; i < CWeapon::kBullets; ++i)
        weapon->GetBullet(i).Set({0.0f, 100.0f, 0.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1e6f);
    weapon->SetFireRequest(true);
    weapon->Update(0.16f);
    for (int32_t i = 0; i < CWeapon::kBullets; ++i)
        EXPECT_GT(weapon->GetBullet(i).GetTravelled(), 6.0f) << "no bullet restarted";
    weapon->GetBullet(5).Set({0.0f, 100.0f, 0.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1.0f);
    // At 40 units a second, 0.04 s carries bullet 5 over 1.6 units, past its range of 1, which
    // frees its slot.
    weapon->Update(0.04f); // bullet 5 dies
    weapon->Update(0.16f);
    // A new bullet already moves in the update that fires it: 0.16 x 40 = 6.4 units.
    EXPECT_NEAR(weapon->GetBullet(5).GetTravelled(), 0.16f * CBullet::kSpeed, 1e-4f) << "fired from bullet 5";
}

TEST_F(Weapons, TheHandHeldGunFiresAtMostTwentyFiveDegreesOff)
{
    CWeapon* weapon = Shooter()->GetWeapon();
    V3d muzzle, up, at, right;
    ASSERT_TRUE(weapon->GetMuzzle(&muzzle, &up, &at, &right));
    for (float degrees : {25.0f, 26.0f}) {
        const float r = degrees * 3.14159265f / 180.0f;
        // The gun points along right. Turning from there towards at puts the target exactly the
        // wanted angle off the barrel, at a distance of 10.
        const V3d target =
            V3dAdd(muzzle, V3dAdd(V3dScaled(right, 10.0f * std::cos(r)), V3dScaled(at, 10.0f * std::sin(r))));
        weapon->SetAimTarget(true, &target);
        weapon->SetFireRequest(true);
        weapon->Update(0.16f);
        EXPECT_EQ(weapon->CanShoot(), degrees < 25.8f) << degrees;
    }
}

TEST_F(Weapons, AMissFliesThirtyUnitsAndAWallHitStopsThereWithGreyDust)
{
    CBullet bullet;
    // The second of the three direction vectors is the line of flight, here +z.
    bullet.Set({0.0f, 0.0f, 0.0f}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, CWeapon::kRange);
    int updates = 0;
    while (bullet.IsAlive() && updates < 100) {
        bullet.Update(0.1f);
        ++updates;
    }
    // Seven updates make 28 units, still within 30; the eighth makes 32.
    EXPECT_EQ(updates, 8) << "4 units an update, dead once past 30";
    EXPECT_NEAR(bullet.GetPosition().z, 32.0f, 1e-4f);

    // A gun aimed at the wall at z = 15 from about z = 0: the bullet's range
    // ends there and the grey table's first system bursts at the wall.
    CWeapon* weapon = Shooter()->GetWeapon();
    V3d muzzle;
    ASSERT_TRUE(weapon->GetMuzzle(&muzzle, nullptr, nullptr, nullptr));
    // Not held by hand, the gun is free of the angle limit, so it can fire at the target whichever
    // way the hand points.
    weapon->SetHandHeld(false);
    const V3d target = {0.0f, 1.9f, 20.0f};
    weapon->SetAimTarget(true, &target);
    weapon->SetFireRequest(true);
    weapon->Update(0.16f);
    ASSERT_EQ(AliveBullets(*weapon), 1);
    const CBullet* shot = nullptr;
    // Picks out the one living bullet, whichever slot it was fired from.
    for (int32_t i = 0; i < CWeapon::kBullets; ++i)
        shot = weapon->GetBullet(i).IsAlive() ? &weapon->GetBullet(i) : shot;
    // The range is cut from 30 to the distance between the muzzle and the wall. The target itself
    // lies beyond the wall.
    EXPECT_LT(shot->GetRange(), 16.0f);
    EXPECT_GT(shot->GetRange(), 13.0f);
    CImpactParticles* dust = GetImpactSystem(kImpactWorld, 0);
    ASSERT_NE(dust, nullptr);
    EXPECT_TRUE(dust->IsBursting());
    EXPECT_NEAR(dust->GetPosition(0).z, 14.0f, 1.1f);
}

// Right beside a wall the hand holds the muzzle past the wall's face: the
// shot still meets the wall there, on the shooter's side.
TEST_F(Weapons, AShotRightBesideAWallHitsItsNearFace)
{
    CCharacter* bot = Shooter();
    bot->Update(0.0f); // the hand's bone is posed from the second update on
    CWeapon* weapon = bot->GetWeapon();
    V3d muzzle, direction;
    ASSERT_TRUE(weapon->GetMuzzle(&muzzle, nullptr, nullptr, &direction));
    // 0.3 from the outer wall (inner face at 14) the gun points at: pressed
    // against it, the body's sphere gives a little.
    const bool alongX = std::fabs(direction.x) > std::fabs(direction.z);
    // The gun may point along either axis and either way. The sign turns the coordinate into a
    // distance outwards, so the same comparisons serve all four walls.
    const float sign = (alongX ? direction.x : direction.z) > 0.0f ? 1.0f : -1.0f;
    const float beside = sign * 13.7f;
    bot->SetPosition(alongX ? V3d{beside, 0.5f, 0.0f} : V3d{0.0f, 0.5f, beside});
    bot->Update(0.0f);
    // Read again, since the hand has moved along with the body.
    ASSERT_TRUE(weapon->GetMuzzle(&muzzle, nullptr, nullptr, &direction));
    const float muzzleOut = sign * (alongX ? muzzle.x : muzzle.z);
    // Without this the test would prove nothing: a muzzle still inside the room would hit the near
    // face anyway.
    ASSERT_GT(muzzleOut, 14.0f) << "the muzzle is past the wall's face";
    // Straight ahead of the barrel, so the angle limit of a hand-held gun does not stop the shot.
    const V3d target = V3dAdd(muzzle, V3dScaled(direction, 5.0f));
    weapon->SetAimTarget(true, &target);
    weapon->SetFireRequest(true);
    weapon->Update(0.16f);
    CImpactParticles* dust = GetImpactSystem(kImpactWorld, 0);
    ASSERT_NE(dust, nullptr);
    EXPECT_TRUE(dust->IsBursting());
    const V3d& burst = dust->GetPosition(0);
    const float burstOut = sign * (alongX ? burst.x : burst.z);
    EXPECT_LT(burstOut, 14.0f) << "on the shooter's side of the wall";
    EXPECT_GT(burstOut, 13.0f);
}

// The fire is lit in the first quarter of every tenth of a second. Updated
// every millisecond it shows in about a quarter of the updates; updated every
// 33 ms (a frame at 30 a second) it shows in each frame during which it was
// lit: over half of them, never more than two in a row without it. (Looked
// at only at each frame's end, it was missing from runs of 24 frames.)
TEST_F(Weapons, TheMuzzleFireShowsInEveryFrameItWasLitIn)
{
    CWeapon* weapon = Shooter()->GetWeapon();
    const CSceneObject* fire = weapon->GetFireModel();
    ASSERT_NE(fire, nullptr);
    weapon->SetFireRequest(true);
    weapon->Update(0.16f); // the first shot: the gun can shoot
    // The bounds follow from 25 ms of fire in every 100. At 1 ms a quarter of the updates are lit
    // and a dark run lasts about 75. At 33 ms a frame is lit if it touches the fire, about (25 +
    // 33) / 100 = 0.58 of them, and the 75 dark milliseconds hold at most two whole frames.
    struct Case
    {
        float dt;
        int updates;
        float least, most;
        int longestDark;
    };
    for (const Case& c : {Case{0.001f, 1000, 0.22f, 0.27f, 76}, Case{0.033f, 100, 0.5f, 0.65f, 2}}) {
        int shown = 0, dark = 0, longest = 0;
        for (int i = 0; i < c.updates; ++i) {
            weapon->Update(c.dt);
            // The fire is hidden by moving it far below the level, so its height tells whether it
            // shows.
            const bool lit = FrameGetLTM(fire->GetFrame())->pos.y > -100.0f;
            shown += lit ? 1 : 0;
            dark = lit ? 0 : dark + 1;
            longest = std::max(longest, dark);
        }
        EXPECT_GE(float(shown) / float(c.updates), c.least) << c.dt;
        EXPECT_LE(float(shown) / float(c.updates), c.most) << c.dt;
        EXPECT_LE(longest, c.longestDark) << c.dt;
    }
    weapon->SetFireRequest(false);
    weapon->Update(0.033f);
    EXPECT_LT(FrameGetLTM(fire->GetFrame())->pos.y, -100.0f) << "hidden when the trigger is let go";
}

// A burst on a wall starts off it and throws nothing into it.
TEST_F(Weapons, AWallBurstStartsOffTheWallAndLeavesIt)
{
    CWeapon weapon;
    // A weapon is needed here just for the impact tables, which exist from Init on.
    weapon.Init(nullptr);
    const V3d wall = {2.0f, 1.0f, 5.0f};
    const V3d normal = {0.0f, 0.0f, -1.0f};
    for (int burst = 0; burst < 8; ++burst) {
        // The table's systems are taken in turn, so burst number n is found in system n and the
        // eight bursts use eight different ones.
        TriggerImpact(kImpactWorld, wall, &normal);
        const CImpactParticles* dust = GetImpactSystem(kImpactWorld, burst);
        ASSERT_NE(dust, nullptr);
        for (int32_t i = 0; i < CImpactParticles::kParticles; ++i) {
            EXPECT_LT(dust->GetPosition(i).z, wall.z - 0.1f) << "a sprite's half size off the wall";
            EXPECT_LE(dust->GetVelocity(i).z, 0.0f) << "burst " << burst << " particle " << i;
        }
    }
}

TEST_F(Weapons, ImpactTablesLiveUntilTheLastWeaponIsReleased)
{
    CWeapon first, second;
    first.Init(nullptr);
    second.Init(nullptr);
    // Made idle: no burst shows before a shot lands.
    for (ImpactKind kind : {kImpactCharacter, kImpactWorld})
        for (int32_t i = 0; i < 8; ++i) {
            ASSERT_NE(GetImpactSystem(kind, i), nullptr);
            EXPECT_FALSE(GetImpactSystem(kind, i)->IsBursting()) << kind << " " << i;
        }
    // The tables are shared. Releasing one weapon must leave them in place as long as the other
    // still uses them.
    first.Release();
    ASSERT_NE(GetImpactSystem(kImpactCharacter, 7), nullptr);
    // Bursts use the project's generator: the same values give the same burst.
    Zelk::AiSetRandomSource([](void*) { return int32_t(150); }, nullptr);
    TriggerImpact(kImpactCharacter, {1.0f, 2.0f, 3.0f});
    CImpactParticles* red = GetImpactSystem(kImpactCharacter, 0);
    // With 150 from the generator the sideways speed is 0.5 x 80 x 0.05 = 2 and the upward one (75
    // + 20) x 0.05 = 4.75.
    EXPECT_FLOAT_EQ(red->GetVelocity(3).x, 0.5f * 80.0f * 0.05f) << "bursts sized for metres";
    EXPECT_FLOAT_EQ(red->GetVelocity(3).y, (0.5f * 150.0f + 20.0f) * 0.05f);
    red->Update(0.005f);
    EXPECT_EQ(red->GetActiveCount(), 4) << "960 a second";
    red->Update(0.005f);
    // 960 x 0.005 is 4.8, and each update starts 4 particles. The rest is not carried over: two
    // updates give 8, where 9.6 in one sum would give 9.
    EXPECT_EQ(red->GetActiveCount(), 8);
    second.Release();
    EXPECT_EQ(GetImpactSystem(kImpactCharacter, 0), nullptr);
}

} // namespace
