// The physics object helpers: moving and turning bodies with their frames,
// render geometry of physics shapes, and emptying a context.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/bodydefinitions.h"
#include "framework/physicshelpers.h"
#include "framework/physicsshape.h"
#include "framework/tests/physicstesting.h"
#include "graphics/core/frame.h"
#include "graphics/core/texture.h"
#include "graphics/scene/atomic.h"
#include "graphics/scene/geometry.h"
#include "graphics/scene/material.h"
#include "graphics/scene/worldmembers.h"
#include "physics/physics.h"
#include "physics/shapes.h"

namespace {

// Runs the object helpers on bodies, volumes and atomics, and reads the results back from three
// places: the render frame, the manager's view of the object and the simulated pose. The first
// test moves one body through its inactive and its active state. The shape tests turn volumes into
// atomics and check the hulls vertex by vertex or piece by piece. One test empties the fixture's
// context and counts what is left, and the last one recolours and textures a finished atomic.
constexpr float kHalfPi = 1.5707963f;

float Length(const V3d& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float Dot(const V3d& a, const V3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

TEST_F(PhysicsQueries, MovedAndTurnedBodiesKeepTheirFramesInStep)
{
    // The sizes are half extents: 0.5 on each axis gives a 1 x 1 x 1 cube.
    OlpBodyDef* def = CreateBoxBody(0.5f, 0.5f, 0.5f, 0.0f);
    ASSERT_NE(def, nullptr);
    EXPECT_NEAR(def->part.mass, 1.0f, 1e-4f) << "a unit cube at density 1";
    OlpBody* body = OlpBodyCreate(def);
    OlpBodyDefRelease(def);
    Atomic* atomic = PhysicsObjectCreateAtomic(body, Worlds()->GetWorld(0));
    ASSERT_NE(atomic, nullptr);
    EXPECT_EQ(OlpBodyGetFromAtomic(atomic), body);
    OlpMgr* manager = OlpContextGetMgr(Worlds()->GetContext());
    // Without flags the body is added but stays inactive, so the next two helper calls have to
    // work through the frame alone.
    ASSERT_EQ(OlpMgrAddObject(manager, &body->base, kOlpMgrAnyId, 0), manager);
    EXPECT_FALSE(OlpMgrIsObjectActive(manager, &body->base));

    // This points at the live matrix, so each later read through it sees what the helpers have
    // just written.
    const Matrix* frame = FrameGetMatrix(AtomicGetFrame(atomic));
    PhysicsObjectSetPosition(&body->base, 2.0f, 1.0f, 3.0f);
    EXPECT_EQ(frame->pos.x, 2.0f);
    EXPECT_EQ(frame->pos.z, 3.0f);
    EXPECT_NEAR(AtomicWorldBoundingSphere(atomic)->centre.x, 2.0f, 1e-4f) << "the frame was marked changed";
    // A quarter turn about y: x goes to -z, the position stays.
    PhysicsObjectRotate(&body->base, 0.0f, 2.0f, 0.0f, kHalfPi);
    // The axis has length 2, yet the turn is a plain quarter: the right axis goes from (1, 0, 0)
    // to (0, 0, -1) and the at axis from (0, 0, 1) to (1, 0, 0).
    EXPECT_NEAR(frame->right.z, -1.0f, 1e-5f);
    EXPECT_NEAR(frame->at.x, 1.0f, 1e-5f);
    // The body turns about its own position. A turn about the world's origin would have carried
    // (2, 1, 3) to (3, 1, -2).
    EXPECT_EQ(frame->pos.x, 2.0f);
    EXPECT_EQ(frame->pos.y, 1.0f);
    EXPECT_EQ(frame->pos.z, 3.0f);

    // A sleeping, inactive body is activated and woken where it is put.
    PhysicsBodySetPosition(body, 1.0f, 5.0f, -2.0f);
    // This has to hold before the simulated pose is read below, hence the assert rather than an
    // expect.
    ASSERT_TRUE(OlpMgrIsObjectActive(manager, &body->base));
    EXPECT_TRUE(OlpMgrIsObjectAwake(manager, &body->base));
    const Matrix* pose = OlpDynGetPose(body->base.parts[0].dyn);
    EXPECT_EQ(pose->pos.y, 5.0f);
    EXPECT_EQ(pose->pos.z, -2.0f);

    // The body goes first, while the frame it moves still exists.
    OlpBodyDestroy(body);
    PhysicsShapeGeometryDestroy(atomic);
}

TEST_F(PhysicsQueries, ShapesBecomeSmoothOrFlatHulls)
{
    // The hull of a smooth shape gets at most one vertex for each of these directions, so this
    // count also bounds the sphere's vertices below.
    int32_t directions = 0;
    const V3d* d = PhysicsShapeDirections(&directions);
    ASSERT_GT(directions, 40);
    ASSERT_LE(directions, 60);
    for (int32_t i = 0; i < directions; ++i)
        EXPECT_NEAR(Length(d[i]), 1.0f, 1e-5f);

    // A unit sphere (a point with a margin of 1): smooth, every vertex at
    // radius 1 with its normal along it.
    OlpVolume sphere;
    OlpSphereInit(&sphere, 1.0f);
    // With a null world the atomic is made without being put into one; the box below passes a
    // world and is found in it.
    Atomic* ball = PhysicsShapeToGeometry(&sphere, nullptr, {10, 20, 30, 255});
    ASSERT_NE(ball, nullptr);
    const Geometry* g = ball->geometry;
    EXPECT_LE(g->numVertices, directions);
    // Up to three directions may end without a vertex of their own.
    EXPECT_GT(g->numVertices, directions - 4);
    for (int32_t v = 0; v < g->numVertices; ++v) {
        const V3d& p = g->morphTargets[0].vertices[v];
        EXPECT_NEAR(Length(p), 1.0f, 1e-4f);
        // For a unit normal, 0.95 allows about 18 degrees between it and the radius, as a hull of
        // flat triangles only approximates the sphere.
        EXPECT_GT(Dot(p, g->morphTargets[0].normals[v]), 0.95f);
    }
    const Material* material = g->materials.materials[0];
    // The four channels were given different values, so a swapped channel would show here.
    EXPECT_EQ(material->colour.green, 20);
    EXPECT_EQ(material->surfaceProperties.diffuse, 0.5f);
    PhysicsShapeGeometryDestroy(ball);

    // A box without margin: six flat faces of four corners each, wound so
    // that every triangle faces out.
    OlpVolume box;
    const V3d half = {1.0f, 2.0f, 3.0f};
    OlpBoxInit(&box, &half);
    Atomic* crate = PhysicsShapeToGeometry(&box, Worlds()->GetWorld(0), {255, 255, 255, 255});
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(AtomicGetWorld(crate), Worlds()->GetWorld(0));
    g = crate->geometry;
    // Six faces with four corners of their own make 24 vertices. The eight corners are not shared
    // between faces, because each face needs its own flat normal; two triangles a face make 12.
    EXPECT_EQ(g->numVertices, 24);
    EXPECT_EQ(g->numTriangles, 12);
    const V3d* p = g->morphTargets[0].vertices;
    for (int32_t t = 0; t < g->numTriangles; ++t) {
        const uint16_t* v = g->triangles[t].vertex;
        const V3d e1 = {p[v[1]].x - p[v[0]].x, p[v[1]].y - p[v[0]].y, p[v[1]].z - p[v[0]].z};
        const V3d e2 = {p[v[2]].x - p[v[0]].x, p[v[2]].y - p[v[0]].y, p[v[2]].z - p[v[0]].z};
        // The cross product of two edges gives the side the winding faces. The box is centred on
        // the origin, so an outward normal has a positive dot product with any corner of its face:
        // on the face x = 1 it is n.x * 1.
        const V3d n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        EXPECT_GT(Dot(n, p[v[0]]), 0.0f) << "triangle " << t;
        const V3d& normal = g->morphTargets[0].normals[v[0]];
        // The absolute components of a unit normal along an axis add up to 1; one smoothed over a
        // box corner would give about 1.73.
        EXPECT_NEAR(std::fabs(normal.x) + std::fabs(normal.y) + std::fabs(normal.z), 1.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(p[v[0]].x), 1.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(p[v[0]].z), 3.0f, 1e-5f);
    }
    PhysicsShapeGeometryDestroy(crate);
}

TEST_F(PhysicsQueries, AggregatesHangTheirChildrenBelowAnInvisibleAtomic)
{
    OlpAggChildren* children = OlpAggChildrenCreate(2);
    ASSERT_NE(children, nullptr);
    const V3d half = {0.5f, 0.5f, 0.5f};
    OlpBoxInit(OlpAggChildrenGetChild(children, 0), &half);
    OlpSphereInit(OlpAggChildrenGetChild(children, 1), 0.5f);
    const V3d offset = {3.0f, 0.0f, 0.0f};
    MatrixTranslate(&OlpAggChildrenGetChild(children, 1)->frame, &offset, kCombineReplace);
    // The bounds depend on the children's shapes and frames, so they are updated after both are
    // set and before the aggregate is made.
    OlpAggChildrenUpdateBounds(children);
    OlpVolume* aggregate = OlpAggregateCreate(children);
    OlpAggChildrenRelease(children);

    Atomic* root = PhysicsShapeToGeometry(aggregate, Worlds()->GetWorld(0), {255, 0, 0, 255});
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->object.object.flags & kAtomicRender);
    Frame* frame = AtomicGetFrame(root);
    // Three frames are the root's own and one for each child.
    EXPECT_EQ(FrameCount(frame), 3);
    // The sphere's frame is placed where its volume is.
    std::vector<const Atomic*> pieces;
    // Only the frames below the root are walked, so the root's own atomic is not among the pieces.
    FrameForAllChildren(
        frame,
        [](Frame* child, void* data) {
            FrameForAllObjects(
                child,
                [](void* object, void* list) {
                    static_cast<std::vector<const Atomic*>*>(list)->push_back(
                        static_cast<const Atomic*>(object));
                    return object;
                },
                data);
            return child;
        },
        &pieces);
    ASSERT_EQ(pieces.size(), 2u);
    // The pieces may come in either order. The box stays at x = 0 and the sphere lies at 3, so the
    // largest x finds the sphere.
    float farthest = 0.0f;
    for (const Atomic* piece : pieces)
        farthest = std::fmax(farthest, AtomicWorldBoundingSphere(const_cast<Atomic*>(piece))->centre.x);
    EXPECT_NEAR(farthest, 3.0f, 0.01f);
    // The atomics and the volume are separate objects: the first call ends the render side, the
    // second the physics shape.
    PhysicsShapeGeometryDestroy(root);
    OlpVolumeDestroy(aggregate);
}

TEST_F(PhysicsQueries, RemovingTheContentsEmptiesTheContext)
{
    OlpContext* context = Worlds()->GetContext();
    OlpMgr* manager = OlpContextGetMgr(context);
    OlpBodyDef* def = CreateSphereBodyDefinition(0.5f, 1.0f, 0.2f, 0.0f);
    // The bodies live on the stack and are set up in place, so emptying the context must let go of
    // them without freeing them; the last loop still reads them.
    OlpBody bodies[2];
    for (OlpBody& body : bodies) {
        ASSERT_NE(OlpBodyInit(&body, def), nullptr);
        ASSERT_EQ(OlpMgrAddObject(manager, &body.base, kOlpMgrAnyId, kOlpMgrAddDynamic | kOlpMgrAddActivate),
                  manager);
    }
    OlpBodyDefRelease(def);
    RemoveContextContents(context);
    int32_t objects = 0;
    OlpMgrForAllObjects(
        manager,
        [](OlpObj* object, void* count) {
            ++*static_cast<int32_t*>(count);
            return object;
        },
        &objects);
    EXPECT_EQ(objects, 0);
    int32_t volumes = 0;
    // The manager's walk above sees only its own objects. This one counts the volumes of the whole
    // context, where the world's triangles are held as well.
    OlpContextForAllObjects(
        context,
        [](OlpVolume*, void* count) {
            ++*static_cast<int32_t*>(count);
            return 1;
        },
        &volumes);
    EXPECT_EQ(volumes, 0) << "the world's triangle list too";
    for (const OlpBody& body : bodies)
        EXPECT_EQ(body.base.manager, nullptr);
}

TEST_F(PhysicsQueries, MaterialsTakeColourAndTexture)
{
    OlpVolume sphere;
    OlpSphereInit(&sphere, 1.0f);
    Atomic* ball = PhysicsShapeToGeometry(&sphere, nullptr, {1, 2, 3, 4});
    ASSERT_NE(ball, nullptr);
    AtomicSetMaterialColour(ball, {200, 100, 50, 255});
    // This pointer serves the texture checks too, so setting a texture has to change the material
    // in place.
    const Material* material = ball->geometry->materials.materials[0];
    EXPECT_EQ(material->colour.red, 200);
    EXPECT_EQ(material->surfaceProperties.ambient, 1.0f);
    EXPECT_EQ(material->surfaceProperties.specular, 1.0f);
    Texture* texture = TextureCreate(nullptr);
    ObjectSetGeometryTexture(ball, texture);
    EXPECT_EQ(material->texture, texture);
    TextureDestroy(texture);
    // A null texture takes the present one off the material again.
    ObjectSetGeometryTexture(ball, nullptr);
    EXPECT_EQ(material->texture, nullptr);
    PhysicsShapeGeometryDestroy(ball);
}

} // namespace
