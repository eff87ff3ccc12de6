// The body definitions of the dynamic models: the volume's shape, margin and
// coefficients, and the given mass on the part.
#include "framework/bodydefinitions.h"
#include "graphics/core/engine.h"
#include "graphics/core/tests/enginetesting.h"
#include "physics/physics.h"
#include "physics/shapes.h"
#include <gtest/gtest.h>

namespace {

// Runs each test between a full engine start and shutdown, so a definition made in a test is
// released in its body, before TearDown.
class BodyDefinitions : public ::testing::Test
{
  protected:
    // The && chain keeps the order init, open, start and stops at the first failure; the fatal
    // assertion then skips the test body, though TearDown still runs.
    void SetUp() override { ASSERT_TRUE(EngineTestInit() && EngineTestOpen() && EngineStart()); }
    void TearDown() override { EngineTestShutdown(); }
};

TEST_F(BodyDefinitions, SphereCarriesItsRadiusMassAndCoefficients)
{
    // Radius, mass, slide, bounce: the last two differ, so swapping them would fail the checks
    // below.
    OlpBodyDef* def = CreateSphereBodyDefinition(0.5f, 30.0f, 1.0f, 0.5f);
    ASSERT_NE(def, nullptr);
    const OlpVolume* volume = def->part.volume;
    ASSERT_NE(volume, nullptr);
    EXPECT_FLOAT_EQ(OlpSphereGetRadius(volume), 0.5f);
    EXPECT_FLOAT_EQ(volume->bounce, 0.5f);
    EXPECT_FLOAT_EQ(volume->slide, 1.0f);
    EXPECT_FLOAT_EQ(def->part.mass, 30.0f);
    // The caller holds the only reference, which the single release below gives up.
    EXPECT_EQ(def->refCount, 1u);
    OlpBodyDefRelease(def);
}

TEST_F(BodyDefinitions, BoxCarriesItsExtentsMarginMassAndCoefficients)
{
    // The first three are half extents, all different so that mixed-up axes show.
    OlpBodyDef* def = CreateBoxBodyDefinition(1.0f, 0.5f, 0.25f, 12.0f, 0.8f, 0.1f);
    ASSERT_NE(def, nullptr);
    const OlpVolume* volume = def->part.volume;
    ASSERT_NE(volume, nullptr);
    V3d half{};
    OlpBoxGetHalfExtents(volume, &half);
    EXPECT_FLOAT_EQ(half.x, 1.0f);
    EXPECT_FLOAT_EQ(half.y, 0.5f);
    EXPECT_FLOAT_EQ(half.z, 0.25f);
    // Not an argument: the margin comes from the creating function.
    EXPECT_FLOAT_EQ(volume->margin, 0.001f);
    EXPECT_FLOAT_EQ(volume->bounce, 0.1f);
    EXPECT_FLOAT_EQ(volume->slide, 0.8f);
    EXPECT_FLOAT_EQ(def->part.mass, 12.0f);
    // The centre of mass of a box is its middle.
    EXPECT_NEAR(def->part.centre.x, 0.0f, 1e-6f);
    EXPECT_NEAR(def->part.centre.y, 0.0f, 1e-6f);
    OlpBodyDefRelease(def);
}

} // namespace
