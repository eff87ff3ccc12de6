// Convex hulls dropped on a rolling terrain collided with as one triangle
// list over the built world (collision trees and edge data), as the sample
// world is: they come to rest on its triangles instead of sinking into them.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>
#include <vector>

#include "graphics/core/tests/enginetesting.h"
#include "graphics/scene/collision.h"
#include "graphics/scene/material.h"
#include "graphics/scene/scenelibrary.h"
#include "graphics/scene/world.h"
#include "graphics/scene/worldbuild/worldbuild.h"
#include "graphics/scene/worldbuild/worldshapes.h"
#include "physics/core/body/body.h"
#include "physics/core/manager/manager.h"
#include "physics/core/pipeline/pipeline.h"
#include "physics/core/utils/vec3.h"
#include "physics/core/volume/coefficients.h"
#include "physics/core/volume/convex.h"
#include "physics/core/volume/convexhull.h"
#include "physics/core/volume/mass.h"
#include "physics/core/volume/trilist.h"
#include "physics/qhull/qhullbuild.h"
#include "physics/refpair/refpair.h"

using namespace olp;

namespace {

constexpr int kSide = 4; ///< hulls a side of one dropped square
constexpr int kShapes = 4;
constexpr int kMaxBodies = 2 * kSide * kSide;

class SceneTerrain : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(EngineTestInit() && WorldLibraryAttach() && CollisionPluginAttach());
        ASSERT_EQ(OlpRefPairRegister(), 1);
        ASSERT_EQ(OlpRefPairRegisterGeometry(), 1);
        ASSERT_TRUE(EngineTestOpen() && EngineStart());
        material_ = MaterialCreate();
        // The sample terrain's surface and 2 m cells, over 40 m.
        soup_ = WorldSoupTerrain(800, 40.0f, {material_});
        WorldBuildLimits limits;
        limits.leafTriangles = 256;
        limits.collisionLeaf = 4;
        world_ = WorldBuild(soup_, limits);
        ASSERT_NE(world_, nullptr);
        ASSERT_NE(OlpRefPairPrepareWorld(world_), nullptr);
        // Hull shapes like the benchmark's: 24-point clouds about 0.5 x 0.4 x 0.3 m.
        std::mt19937 random(17);
        auto unit = [&] { return float(random() % 2001) / 1000.0f - 1.0f; };
        for (int h = 0; h < kShapes; ++h) {
            std::vector<V3d> cloud(24);
            for (V3d& p : cloud) {
                p = {0.25f * unit(), 0.2f * unit(), 0.15f * unit()};
            }
            hulls_.push_back(OlpQHullBuildHull(24, cloud.data(), nullptr, OlpQHullDiscard()));
            ASSERT_NE(hulls_.back(), nullptr);
            OlpVolume volume;
            OlpConvexInit(&volume, hulls_.back());
            OlpVolumeSetSlide(&volume, 0.5f);
            OlpVolumeSetBounce(&volume, 0.0f);
            defs_.push_back(OlpBodyDefCreate());
            OlpPartSetVolume(&defs_.back()->part, &volume);
            OlpVolumeDestroyContents(&volume);
            OlpPartSetMass(&defs_.back()->part, 1.0f, 0);
        }
        OlpContextParams params;
        OlpContextParamsDefault(&params);
        OlpBodyParamsReserve(&params, kMaxBodies, kMaxBodies);
        const float box[6] = {50, 50, 50, -50, -50, -50};
        context_ = OlpContextCreate(&params, 1.0f, box);
        ASSERT_NE(context_, nullptr);
        OlpBodyRegisterType(context_);
        const float g[3] = {0, -10.0f, 0};
        OlpPipelineSetGravity(OlpContextGetPipeline(context_), g);
        ground_ = OlpTrilistCreate(world_, kOlpTrilistWorld);
        OlpVolumeSetSlide(ground_, 0.5f);
        OlpVolumeSetBounce(ground_, 0.0f);
        OlpContextAddObject(context_, ground_, 0);
    }

    void TearDown() override
    {
        for (OlpBody* body : bodies_) {
            OlpBodyDestroy(body);
        }
        if (context_ != nullptr) {
            OlpContextDestroy(context_);
        }
        if (ground_ != nullptr) {
            OlpVolumeDestroy(ground_);
        }
        for (OlpBodyDef* def : defs_) {
            OlpBodyDefRelease(def);
        }
        for (OlpConvexHull* hull : hulls_) {
            OlpConvexHullRelease(hull);
        }
        if (world_ != nullptr) {
            WorldDestroy(world_);
        }
        MaterialRelease(material_);
        gOlpBodyType.maxActive = kOlpObjTypeUnlimited;
        gOlpBodyType.activeCount = 0;
        EngineTestShutdown();
    }

    /// Drops a square of kSide x kSide hulls 1.15 m apart, centred on
    /// (x0, z0), from 3 m over the terrain.
    void Drop(float x0, float z0)
    {
        for (int k = 0; k < kSide * kSide; ++k) {
            Matrix m{};
            m.right = {1, 0, 0};
            m.up = {0, 1, 0};
            m.at = {0, 0, 1};
            const float x = x0 + 1.15f * (float(k % kSide) - 0.5f * (kSide - 1));
            const float z = z0 + 1.15f * (float(k / kSide) - 0.5f * (kSide - 1));
            m.pos = {x, WorldSoupTerrainHeight(soup_, x, z) + 3.0f, z};
            m.flags = kMatrixFlagsOrthonormal;
            poses_.push_back(m);
            OlpBody* body = OlpBodyCreate(defs_[size_t(k % kShapes)]);
            body->base.parts[0].sourceMatrix = &poses_.back();
            OlpMgrAddObject(OlpContextGetMgr(context_), &body->base, kOlpMgrAnyId,
                            kOlpMgrAddAwake | kOlpMgrAddDynamic | kOlpMgrAddActivate);
            bodies_.push_back(body);
            shapes_.push_back(k % kShapes);
        }
    }

    /// The deepest hull vertex under the terrain's triangles; 0 when none is.
    float Deepest() const
    {
        float deepest = 0.0f;
        for (size_t k = 0; k < poses_.size(); ++k) {
            const Matrix& m = poses_[k];
            const OlpConvexHull* hull = hulls_[size_t(shapes_[k])];
            for (uint32_t v = 0; v < hull->vertexCount; ++v) {
                const V3d w = TransformPoint(m, hull->vertices[v]);
                deepest = std::fmax(deepest, WorldSoupTerrainHeight(soup_, w.x, w.z) - w.y);
            }
        }
        return deepest;
    }

    Material* material_ = nullptr;
    WorldSoup soup_;
    World* world_ = nullptr;
    OlpContext* context_ = nullptr;
    OlpVolume* ground_ = nullptr;
    std::vector<OlpConvexHull*> hulls_;
    std::vector<OlpBodyDef*> defs_;
    std::vector<OlpBody*> bodies_;
    std::deque<Matrix> poses_; ///< the bodies' source matrices: they must not move
    std::vector<int> shapes_;
};

} // namespace

TEST_F(SceneTerrain, HullsComeToRestOnTheTrianglesWithoutSinking)
{
    // Two places where hulls used to settle a centimetre deep: sunk into a
    // triangle along a tilted face of their own, their deepest vertex made
    // no contact point.
    Drop(0.0f, -10.0f);
    Drop(10.0f, 0.0f);
    float deepest = 0.0f;
    for (int n = 0; n < 300; ++n) {
        OlpPipelineStep(OlpContextGetPipeline(context_), 1.0f / 60.0f);
        // Landings may dip in for a step or two; the last 100 steps are at rest.
        if (n >= 200) {
            deepest = std::fmax(deepest, Deepest());
        }
    }
    EXPECT_LT(deepest, 0.003f);
}
