// Balls and boxes set down at rest on slopes: each rolls, slides or stays
// as the closed form of a rigid body on an incline with Coulomb friction
// says, at frame steps of 4 to 33 ms, and the rest test stops only those
// whose acceleration is below its threshold.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "graphics/core/tests/mathstesting.h"
#include "physics/core/dyn/dyn.h"
#include "physics/core/object/object.h"
#include "physics/core/pipeline/pipeline.h"
#include "physics/core/pipeline/scenes/scenes.h"
#include "physics/core/utils/vec3.h"

using namespace olp;

namespace {

constexpr float kGravity = 10.0f; ///< the scenes' gravity, m/s^2
constexpr float kPi = 3.14159265f;
constexpr float kRadius = 0.3f;           ///< of the ball, m
const V3d kHalf = {0.4f, 0.25f, 0.3f};    ///< of the box, m; it lies on its 0.8 x 0.6 face
constexpr float kRestAcceleration = 2.0f; ///< the rest test's default, m/s^2
constexpr float kSeconds = 1.0f;          ///< how long each body is watched

enum class Motion
{
    Stays,
    Rolls,
    Slides,
};

const char* Name(Motion m)
{
    return m == Motion::Stays ? "stays" : m == Motion::Rolls ? "rolls" : "slides";
}

/// What the closed form says of a body let go on a slope of `angle`
/// (radians) with friction `mu`: its motion, the acceleration of its centre
/// down the slope and the acceleration of its slip at the contact (m/s^2),
/// and whether the friction is too near the bound between two motions for
/// the kind of motion to be told.
struct ClosedForm
{
    Motion motion;
    float acceleration;
    float slipAcceleration;
    bool nearBound;
};

ClosedForm Solve(bool ball, float angle, float mu)
{
    const float s = std::sin(angle), c = std::cos(angle), t = std::tan(angle);
    if (ball) {
        // A solid ball (I = 2/5 m r^2) rolling without slip accelerates at
        // g sin / (1 + 2/5) = 5/7 g sin, the friction taking the other 2/7
        // of m g sin. That is available while (2/7) sin <= mu cos, that is
        // tan <= 7/2 mu. Past it the ball slides: its centre at
        // g (sin - mu cos), its spin at 5/2 mu g cos / r, so the slip grows
        // at g (sin - 7/2 mu cos).
        const float bound = 3.5f * mu;
        const bool near = std::fabs(t - bound) < 0.1f * bound;
        if (t <= bound) {
            return {Motion::Rolls, 5.0f / 7.0f * kGravity * s, 0.0f, near};
        }
        return {Motion::Slides, kGravity * (s - mu * c), kGravity * (s - 3.5f * mu * c), near};
    }
    // A box on its face holds while tan <= mu, else slides at g (sin - mu cos).
    const bool near = std::fabs(t - mu) < 0.1f * mu;
    if (t <= mu) {
        return {Motion::Stays, 0.0f, 0.0f, near};
    }
    const float a = kGravity * (s - mu * c);
    return {Motion::Slides, a, a, near};
}

struct Outcome
{
    float travel; ///< of the centre down the slope, m
    float speed;  ///< of the centre down the slope, m/s
    float slip;   ///< speed of the body's surface at the contact point, m/s
    float across; ///< travel across the slope, m
    bool asleep;
};

/// Sets the body down touching a plane of `angle` through the origin,
/// both surfaces with friction `mu`, and steps it `steps` times (0: for
/// kSeconds).
Outcome LetGo(bool ball, float angle, float mu, float step, float restAcceleration, int steps = 0)
{
    PipelineScene scene(2);
    scene.step = step;
    OlpPipelineSetRestLinearAcceleration(scene.pipeline, restAcceleration);
    const V3d normal = {-std::sin(angle), std::cos(angle), 0.0f};
    const V3d down = {-std::cos(angle), -std::sin(angle), 0.0f};
    scene.AddPlane({0, 0, 0}, normal, mu);
    // Off the origin, so the contact is nowhere near the plane's own axes.
    const V3d along = down * -0.37f + V3d{0, 0, 0.13f};
    const float lift = ball ? kRadius : kHalf.y;
    SceneBody* body = ball ? scene.AddSphere(kRadius, 2.0f, along + normal * lift)
                           : scene.AddBox(kHalf, 3.0f, along + normal * lift);
    scene.SetCoefficients(body, mu, 0.0f);
    if (!ball) {
        body->pose.right = down * -1.0f;
        body->pose.up = normal;
        OlpObjResetPartPose(&body->body->base, 0);
    }
    const V3d start = scene.Position(body);
    if (steps == 0) {
        steps = static_cast<int>(std::lround(kSeconds / step));
    }
    for (int n = 0; n < steps; ++n) {
        scene.Step();
    }
    const V3d moved = scene.Position(body) - start;
    // A body put to rest gives back its dynamics state and has no velocity.
    const OlpDyn* dyn = body->body->base.parts[0].dyn;
    const OlpDynMotion velocity = dyn != nullptr ? *OlpDynGetVelocity(dyn) : OlpDynMotion{};
    const V3d atContact = velocity.linear + Cross(velocity.angular, normal * -lift);
    return {Dot(moved, down), Dot(velocity.linear, down), Length(atContact), moved.z, scene.Asleep(body)};
}

class PipelineSlopes : public StartedEngineTest
{
};

TEST_F(PipelineSlopes, BodiesRollSlideOrStayAsTheClosedFormSays)
{
    for (const bool ball : {true, false}) {
        for (const float degrees : {10.0f, 15.0f, 17.0f, 20.0f, 25.0f, 30.0f, 35.0f, 40.0f}) {
            for (const float mu : {0.05f, 0.1f, 0.2f, 0.3f, 0.5f, 1.0f}) {
                const float angle = degrees * kPi / 180.0f;
                const ClosedForm expected = Solve(ball, angle, mu);
                if (expected.nearBound) {
                    // Within a tenth of the bound between two motions the
                    // friction pyramid's rounding decides which one it is.
                    continue;
                }
                for (const float step : {1.0f / 30.0f, 1.0f / 60.0f, 1.0f / 240.0f}) {
                    std::ostringstream what;
                    what << (ball ? "ball" : "box") << " on " << degrees << " degrees, friction " << mu
                         << ", steps of " << step * 1000.0f << " ms, " << Name(expected.motion) << " at "
                         << expected.acceleration << " m/s2";
                    // With the rest test set below every acceleration of the
                    // table, each body follows the closed form. The first
                    // step in contact has no friction (friction is bounded by
                    // the previous step's load, and there was none): a
                    // sliding body keeps that step's friction impulse,
                    // mu g cos h, as extra speed, and a ball that slides
                    // 7/2 of it as extra slip. A rolling ball gets it back
                    // in its second step; a box that holds stops.
                    const Outcome free = LetGo(ball, angle, mu, step, 0.01f);
                    const float a = expected.acceleration;
                    const float n = std::round(kSeconds / step);
                    const float lag =
                        expected.motion == Motion::Slides ? mu * kGravity * std::cos(angle) * step : 0.0f;
                    // Stepped from rest, v_n = a h n and x_n = a h^2 n (n + 1) / 2.
                    EXPECT_NEAR(free.speed, a * kSeconds + lag, 0.02f * a * kSeconds + 0.02f) << what.str();
                    EXPECT_NEAR(free.travel, 0.5f * a * step * step * n * (n + 1.0f) + lag * kSeconds,
                                0.03f * a * kSeconds * kSeconds + 0.03f)
                        << what.str();
                    EXPECT_NEAR(free.across, 0.0f, 0.005f) << what.str();
                    if (expected.motion == Motion::Stays) {
                        EXPECT_LT(free.speed, 0.01f) << what.str();
                    } else if (expected.motion == Motion::Rolls) {
                        EXPECT_LT(free.slip, 0.02f * free.speed + 0.01f)
                            << what.str() << ": rolls without slipping";
                    } else {
                        const float slip = expected.slipAcceleration * kSeconds + (ball ? 3.5f : 1.0f) * lag;
                        EXPECT_NEAR(free.slip, slip, 0.02f * slip + 0.02f) << what.str();
                    }
                    // With the shipped rest test, a body whose acceleration
                    // is well above the threshold moves as above. One well
                    // below it is put to rest where it was set down, unless
                    // it passed the rest speed before its acceleration was
                    // settled (in long steps); then it moves as above too.
                    const Outcome shipped = LetGo(ball, angle, mu, step, kRestAcceleration);
                    const bool follows =
                        std::fabs(shipped.speed - free.speed) <= 0.01f * free.speed + 0.001f &&
                        std::fabs(shipped.travel - free.travel) <= 0.01f * free.travel + 0.001f;
                    if (a > 1.1f * kRestAcceleration) {
                        EXPECT_FALSE(shipped.asleep) << what.str();
                        EXPECT_TRUE(follows) << what.str() << ": " << shipped.travel << " m at "
                                             << shipped.speed << " m/s where the closed form gives "
                                             << free.travel << " m at " << free.speed << " m/s";
                    } else if (a < 0.9f * kRestAcceleration) {
                        EXPECT_TRUE((shipped.asleep && std::fabs(shipped.travel) < 0.05f) || follows)
                            << what.str() << ": " << (shipped.asleep ? "put to rest " : "awake ")
                            << shipped.travel << " m from its start";
                    }
                }
            }
        }
    }
}

TEST_F(PipelineSlopes, ABallStaysAwakeWhileItsFrictionBringsItToRolling)
{
    // A ball that rolls at 5/7 g sin, above the rest acceleration, but whose
    // friction is so near the roll's bound that it slides under the rest
    // acceleration for several steps after the first, frictionless one, while
    // the friction takes that step's slip back. The rest test must wait for
    // the roll at every step length: the slip of the first step, and so the
    // speed under which the ball passes the rest test, shrinks with the step.
    for (const float degrees : {16.9f, 17.35f, 17.8f, 18.0f, 18.45f, 19.1f, 19.65f, 20.3f}) {
        const float angle = degrees * kPi / 180.0f;
        const float s = std::sin(angle), c = std::cos(angle);
        const float rolling = 5.0f / 7.0f * kGravity * s;
        ASSERT_GT(rolling, 1.02f * kRestAcceleration) << degrees << " degrees";
        // From the roll's bound, tan / 3.5, and from where sliding drops
        // under the rest acceleration, to well above both.
        const float fromMu = std::max(std::tan(angle) / 3.5f, (s - kRestAcceleration / kGravity) / c);
        for (const float share : {0.01f, 0.03f, 0.07f, 0.15f, 0.3f, 0.6f, 1.0f}) {
            const float mu = fromMu * (1.0f + share);
            for (const float step : {1.0f / 30.0f, 0.0222f, 1.0f / 60.0f, 0.0137f, 1.0f / 90.0f,
                                     1.0f / 120.0f, 1.0f / 240.0f, 0.004f}) {
                std::ostringstream what;
                what << "ball on " << degrees << " degrees, friction " << mu << ", steps of "
                     << step * 1000.0f << " ms, rolls at " << rolling << " m/s2";
                const Outcome shipped = LetGo(true, angle, mu, step, kRestAcceleration);
                EXPECT_FALSE(shipped.asleep) << what.str();
                EXPECT_NEAR(shipped.speed, rolling * kSeconds, 0.02f * rolling * kSeconds + 0.02f)
                    << what.str() << ": " << shipped.travel << " m from its start";
                EXPECT_LT(shipped.slip, 0.02f * shipped.speed + 0.01f)
                    << what.str() << ": rolls without slipping";
            }
        }
    }
}

TEST_F(PipelineSlopes, BodiesSetDownAtRestSleepInTheirFirstStep)
{
    // The rest test waits only for a contact whose friction held nothing
    // while the bodies slid past the rest acceleration. On level ground, or
    // on a slope too gentle for that, it puts a body at rest at once.
    struct Case
    {
        bool ball;
        float degrees;
        float mu;
    };
    for (const Case& c : {Case{false, 0.0f, 0.5f}, Case{true, 0.0f, 0.5f}, Case{false, 10.0f, 0.5f},
                          Case{false, 0.0f, 0.0f}}) {
        for (const float step : {1.0f / 30.0f, 1.0f / 60.0f, 1.0f / 240.0f}) {
            std::ostringstream what;
            what << (c.ball ? "ball" : "box") << " on " << c.degrees << " degrees, friction " << c.mu
                 << ", steps of " << step * 1000.0f << " ms";
            const float angle = c.degrees * kPi / 180.0f;
            EXPECT_TRUE(LetGo(c.ball, angle, c.mu, step, kRestAcceleration, 1).asleep) << what.str();
        }
    }
}

TEST_F(PipelineSlopes, AWallTouchedWithoutPressureDoesNotDelayTheRest)
{
    // A box falls along a wall it touches: the wall's friction has no load
    // and rightly holds nothing, as the contact does not press. Landing, the
    // box is put to rest at the same step, in the same place, as one dropped
    // in the open.
    struct Landing
    {
        int sleptAt = -1;
        V3d position{};
    };
    auto drop = [](bool wall) {
        PipelineScene scene(2);
        scene.AddPlane({0, 0, 0}, {0, 1, 0});
        if (wall) {
            scene.AddPlane({-0.4f, 0, 0}, {1, 0, 0});
        }
        SceneBody* box = scene.AddBox(kHalf, 3.0f, {0, 1.3f, 0.2f});
        Landing landing;
        for (int n = 1; n <= 120 && landing.sleptAt < 0; ++n) {
            scene.Step();
            landing.sleptAt = scene.Asleep(box) ? n : -1;
        }
        landing.position = scene.Position(box);
        return landing;
    };
    const Landing open = drop(false);
    const Landing walled = drop(true);
    ASSERT_GT(open.sleptAt, 0);
    EXPECT_EQ(walled.sleptAt, open.sleptAt);
    EXPECT_NEAR(walled.position.x, open.position.x, 1e-4f);
    EXPECT_NEAR(walled.position.y, open.position.y, 1e-4f);
}

} // namespace
