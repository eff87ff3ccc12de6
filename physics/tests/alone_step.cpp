// The physics engine in a program that never needs the graphics engine
// started: bodies are made, stepped and come to rest, with the very results
// they have beside a started engine.
#include <gtest/gtest.h>

#include "graphics/core/engine.h"
#include "graphics/core/tests/mathstesting.h"
#include "physics/core/pipeline/scenes/scenes.h"

TEST(PhysicsAlone, ABoxAndASphereDroppedOnAPlaneComeToRest)
{
    ASSERT_EQ(EngineGetState(), kEngineStateNone);
    PipelineScene scene(2);
    ASSERT_NE(scene.pipeline, nullptr);
    scene.AddPlane({0, 0, 0}, {0, 1, 0});
    SceneBody* box = scene.AddBox({0.5f, 0.5f, 0.5f}, 1.0f, {0, 2.0f, 0});
    SceneBody* ball = scene.AddSphere(0.25f, 1.0f, {3.0f, 1.0f, 0});
    for (int n = 0; n < 300; ++n) {
        scene.Step();
    }
    EXPECT_NEAR(scene.Position(box).y, 0.5f, 0.02f);
    EXPECT_NEAR(scene.Position(ball).y, 0.25f, 0.02f);
    EXPECT_TRUE(scene.Asleep(box));
}

TEST(PhysicsAlone, ScenesEndInTheStateTheyReachBesideAStartedEngine)
{
    for (const std::string& name : ScenarioNames()) {
        SCOPED_TRACE(name);
        ASSERT_EQ(EngineGetState(), kEngineStateNone);
        const ScenarioReport alone = RunScenario(name, {});
        ASSERT_TRUE(alone.known);
        ASSERT_TRUE(EngineTestStart());
        const ScenarioReport started = RunScenario(name, {});
        EngineTestShutdown();
        EXPECT_EQ(alone.hash, started.hash);
    }
}
