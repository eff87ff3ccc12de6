// Transforms, lights and the material reach the device through their
// caches; values the device refused are not cached. Frustum containment.

#include "graphics/core/camera.h"
#include "graphics/core/matrix.h"
#include "graphics/d3d9/d3d9transform.h"
#include "graphics/d3d9/tests/d3d9testing.h"

namespace {

// Sends transforms, lights and materials through the driver's caching setters and reads them back
// from the device to see what really arrived. To prove that a call was skipped, a test writes a
// different value straight to the device, behind the cache, and repeats the setter: if the foreign
// value is still there, nothing was sent. The fixture starts the engine before each test, since
// all of this needs a live device. Light comparison and frustum containment are plain functions
// and are tested without it.
class Transforms : public EngineFixture
{
  protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(Start());
    }

    // Asks the device and not the driver's cache. The matrix starts at zero, so a failed read
    // shows as zeros and not as leftover memory.
    D3DMATRIX DeviceTransform(D3DTRANSFORMSTATETYPE state)
    {
        D3DMATRIX m{};
        Device()->GetTransform(state, &m);
        return m;
    }
};

// Direct3D multiplies row vectors, so the offset stands in the fourth row: x, y and z are m[3][0]
// to m[3][2].
D3DMATRIX Translation(float x, float y, float z)
{
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
}

/// A point light held in a static slot, so that tests can pass its address.
const D3DLIGHT9* PointLight(float range, float attenuation)
{
    // The slots are reused in turn, so a returned address keeps its light for three further calls;
    // the fourth overwrites it.
    static D3DLIGHT9 slots[4];
    static int next = 0;
    D3DLIGHT9& light = slots[next++ % 4];
    // Clears what the slot's last use left behind, so the fields not set below are zero.
    light = {};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 0.5f, 0.25f, 1};
    light.Position = {1, 2, 3};
    light.Range = range;
    light.Attenuation0 = attenuation;
    return &light;
}

} // namespace

TEST_F(Transforms, TransformsReachTheDeviceOnce)
{
    const D3DMATRIX view = Translation(1, 2, 3);
    ASSERT_TRUE(D3D9SetTransform(D3DTS_VIEW, &view));
    EXPECT_EQ(DeviceTransform(D3DTS_VIEW).m[3][2], 3.0f);
    const D3DMATRIX other = Translation(0, 0, 0);
    // Goes past the cache, which still holds the view matrix while the device now has identity.
    Device()->SetTransform(D3DTS_VIEW, &other);
    ASSERT_TRUE(D3D9SetTransform(D3DTS_VIEW, &view));
    EXPECT_EQ(DeviceTransform(D3DTS_VIEW).m[3][2], 0.0f) << "an unchanged transform is not sent";
    D3DMATRIX cached{};
    D3D9GetTransform(D3DTS_VIEW, &cached);
    EXPECT_EQ(cached.m[3][1], 2.0f);
    // This stage was never set, so the getter has to supply identity itself.
    D3D9GetTransform(D3DTS_TEXTURE3, &cached);
    EXPECT_EQ(cached.m[3][1], 0.0f) << "an empty slot reads as identity";
    EXPECT_EQ(cached.m[1][1], 1.0f);

    // World identity twice sends once.
    const D3DMATRIX moved = Translation(5, 0, 0);
    ASSERT_TRUE(D3D9SetTransform(D3DTS_WORLD, &moved));
    // Null stands for identity, and it must replace the cached translation of 5.
    ASSERT_TRUE(D3D9SetTransform(D3DTS_WORLD, nullptr));
    EXPECT_EQ(DeviceTransform(D3DTS_WORLD).m[3][0], 0.0f);
    Device()->SetTransform(D3DTS_WORLD, &moved);
    // The cache holds identity, so this call matches and is skipped; the 5 just written to the
    // device stays.
    ASSERT_TRUE(D3D9SetWorldMatrix(nullptr));
    EXPECT_EQ(DeviceTransform(D3DTS_WORLD).m[3][0], 5.0f);

    // Only the three axes and the position are given. The fourth column, 0, 0, 0, 1, has to come
    // from the conversion, which the last two checks confirm.
    Matrix matrix{};
    matrix.right = {1, 0, 0};
    matrix.up = {0, 1, 0};
    matrix.at = {0, 0, 1};
    matrix.pos = {7, 8, 9};
    ASSERT_TRUE(D3D9SetWorldMatrix(&matrix));
    const D3DMATRIX world = DeviceTransform(D3DTS_WORLD);
    EXPECT_EQ(world.m[3][0], 7.0f);
    EXPECT_EQ(world.m[3][3], 1.0f);
    EXPECT_EQ(world.m[0][3], 0.0f);
}

TEST_F(Transforms, RefusedTransformsAreNotCached)
{
    const D3DMATRIX m = Translation(4, 4, 4);
    EXPECT_FALSE(D3D9SetTransform(4, &m)) << "state 4 is no transform the device knows";
    D3DMATRIX cached{};
    D3D9GetTransform(4, &cached);
    EXPECT_EQ(cached.m[3][0], 0.0f);
    // Had the refused matrix been cached, this call would match it and report success without
    // asking the device.
    EXPECT_FALSE(D3D9SetTransform(4, &m)) << "the refused value is tried again, not skipped";
}

TEST_F(Transforms, LightsAreComparedByWhatMattersAndRefusalsAreNotCached)
{
    EXPECT_TRUE(D3D9SetLightCached(2, PointLight(10, 1)));
    // The count is the highest index set plus one: light 2 alone gives 3.
    EXPECT_EQ(D3D9GetLightCount(), 3u);
    D3DLIGHT9 held{};
    ASSERT_EQ(Device()->GetLight(2, &held), D3D_OK);
    EXPECT_EQ(held.Range, 10.0f);
    EXPECT_EQ(D3D9FindLight(PointLight(10, 7)), 2) << "attenuation is not compared";
    // A light differing only in attenuation is not sent again.
    Device()->SetLight(2, PointLight(20, 1));
    // The cache still has range 10 and attenuation is ignored, so the call is skipped and the
    // range of 20 written to the device stays.
    EXPECT_TRUE(D3D9SetLightCached(2, PointLight(10, 5)));
    Device()->GetLight(2, &held);
    EXPECT_EQ(held.Range, 20.0f);

    // A refusal empties the cache slot; it does not fall back to the light held before.
    EXPECT_FALSE(D3D9SetLightCached(2, PointLight(-1, 1))) << "negative range is refused";
    D3DLIGHT9 cached{};
    D3D9GetLight(2, &cached);
    EXPECT_EQ(cached.Range, 0.0f) << "the refused light is not kept";
    // The device still has range 20 here. If the slot had kept the old light, this call would be
    // skipped and the range would not return to 10.
    EXPECT_TRUE(D3D9SetLightCached(2, PointLight(10, 1))) << "the old light is sent again";
    Device()->GetLight(2, &held);
    EXPECT_EQ(held.Range, 10.0f);

    EXPECT_TRUE(D3D9EnableLightCached(2, 1));
    BOOL enabled = 0;
    Device()->GetLightEnable(2, &enabled);
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(D3D9EnableLightCached(9, 1)) << "beyond the cache: nothing to do";
    D3D9GetLight(9, &cached);
    EXPECT_EQ(cached.Type, 0u);

    // Lights survive a reset: they are sent again.
    D3D9ScriptCondition(Device(), D3D9Condition::NotReset);
    // A Direct3D 9 reset loses the device's lights, so both the light and its enabled state must
    // come back from the driver's cache.
    ASSERT_TRUE(D3D9RestoreLostDevice());
    ASSERT_EQ(Device()->GetLight(2, &held), D3D_OK);
    EXPECT_EQ(held.Range, 10.0f);
    Device()->GetLightEnable(2, &enabled);
    EXPECT_TRUE(enabled);
}

// Each row changes one field of a copy and says whether the two lights still count as equal. A
// field the type does not use, such as a point light's direction, must not cause a resend, and
// neither must falloff, attenuation, specular or diffuse alpha on a spot light.
TEST(D3D9Lights, EachTypeIsComparedByItsOwnFields)
{
    struct Case
    {
        const char* change;
        D3DLIGHTTYPE type;
        // A plain function pointer is enough, as the lambdas capture nothing.
        void (*apply)(D3DLIGHT9*);
        bool equal;
    } cases[] = {
        {"spot theta", D3DLIGHT_SPOT, [](D3DLIGHT9* l) { l->Theta = 0.3f; }, false},
        {"spot phi", D3DLIGHT_SPOT, [](D3DLIGHT9* l) { l->Phi = 0.9f; }, false},
        {"spot direction", D3DLIGHT_SPOT, [](D3DLIGHT9* l) { l->Direction.y = 1; }, false},
        {"spot position", D3DLIGHT_SPOT, [](D3DLIGHT9* l) { l->Position.z = -3; }, false},
        {"spot range", D3DLIGHT_SPOT, [](D3DLIGHT9* l) { l->Range = 11; }, false},
        {"spot falloff", D3DLIGHT_SPOT, [](D3DLIGHT9* l) { l->Falloff = 2; }, true},
        {"spot attenuation", D3DLIGHT_SPOT, [](D3DLIGHT9* l) { l->Attenuation1 = 2; }, true},
        {"spot specular", D3DLIGHT_SPOT, [](D3DLIGHT9* l) { l->Specular.r = 1; }, true},
        {"spot diffuse alpha", D3DLIGHT_SPOT, [](D3DLIGHT9* l) { l->Diffuse.a = 0; }, true},
        {"spot diffuse blue", D3DLIGHT_SPOT, [](D3DLIGHT9* l) { l->Diffuse.b = 0; }, false},
        {"point theta", D3DLIGHT_POINT, [](D3DLIGHT9* l) { l->Theta = 0.3f; }, true},
        {"point direction", D3DLIGHT_POINT, [](D3DLIGHT9* l) { l->Direction.y = 1; }, true},
        {"point range", D3DLIGHT_POINT, [](D3DLIGHT9* l) { l->Range = 11; }, false},
        {"directional position", D3DLIGHT_DIRECTIONAL, [](D3DLIGHT9* l) { l->Position.z = -3; }, true},
        {"directional direction", D3DLIGHT_DIRECTIONAL, [](D3DLIGHT9* l) { l->Direction.x = -0.0f; }, false},
        {"directional phi", D3DLIGHT_DIRECTIONAL, [](D3DLIGHT9* l) { l->Phi = 0.9f; }, true},
    };
    for (const Case& c : cases) {
        D3DLIGHT9 a{};
        a.Type = c.type;
        a.Diffuse = {1, 0.5f, 0.25f, 1};
        a.Position = {1, 2, 3};
        // The x of 0 matters for the row that sets it to -0.0f: the two are equal as floats but
        // must count as different, so a comparison with == would fail that row.
        a.Direction = {0, 0, 1};
        a.Range = 10;
        a.Theta = 0.2f;
        a.Phi = 0.8f;
        D3DLIGHT9 b = a;
        c.apply(&b);
        EXPECT_EQ(D3D9LightsEqual(&a, &b), c.equal) << c.change;
        // Compared in both orders, since the result must not depend on which light comes first.
        EXPECT_EQ(D3D9LightsEqual(&b, &a), c.equal) << c.change;
    }
}

TEST_F(Transforms, WhiteModulationBuildsThePlainMaterial)
{
    D3D9GetAmbientLight()[0] = 0.5f;
    D3D9GetAmbientLight()[1] = 0.25f;
    D3D9GetAmbientLight()[2] = 1.0f;
    // The checks below show the roles: 0.5 scales the ambient light (0.25 * 0.5 = 0.125 for green)
    // and 0.75 is the diffuse factor.
    const D3D9SurfaceProperties surface = {0.5f, 0.0f, 0.75f};
    const uint8_t white[4] = {255, 255, 255, 255};
    ASSERT_TRUE(D3D9SetSurfaceProperties(&surface, white, 0));
    D3DMATERIAL9 plain{};
    Device()->GetMaterial(&plain);
    EXPECT_EQ(plain.Diffuse.r, 0.75f);
    EXPECT_EQ(plain.Ambient.g, 0.125f);
    ASSERT_TRUE(D3D9SetSurfaceProperties(&surface, white, kD3D9GeometryModulate));
    D3DMATERIAL9 modulated{};
    Device()->GetMaterial(&modulated);
    // Compared byte by byte because scaling by the colour is not exact: 255 * 0.003921569 is
    // slightly more than 1, so white has to skip the multiplication.
    EXPECT_EQ(std::memcmp(&plain, &modulated, sizeof(plain)), 0);

    const uint8_t red[4] = {255, 0, 0, 255};
    // With the prelit flag the colour also goes into the ambient render state, where red with full
    // alpha reads 0xFFFF0000.
    ASSERT_TRUE(D3D9SetSurfaceProperties(&surface, red, kD3D9GeometryModulate | kD3D9GeometryPrelit));
    EXPECT_EQ(DeviceRenderState(D3DRS_AMBIENT), 0xFFFFFFFFu) << "queued until the next flush";
    D3D9RenderStateFlush();
    EXPECT_EQ(DeviceRenderState(D3DRS_AMBIENT), 0xFFFF0000u);
    D3DMATERIAL9 prelit{};
    Device()->GetMaterial(&prelit);
    EXPECT_FLOAT_EQ(prelit.Diffuse.r, 255 * 0.75f * 0.003921569f);
    EXPECT_EQ(prelit.Diffuse.g, 0.0f);
}

TEST(D3D9Frustum, ContainmentOfSpheresAndBoxes)
{
    // The cube [-1, 1]^3 as six outward planes.
    Camera camera{};
    // The normals point out of the cube, so with distance 1 a point is inside when its dot product
    // with each normal is at most 1.
    const V3d normals[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (int i = 0; i < 6; ++i) {
        FrustumPlane& plane = camera.frustumPlanes[i];
        plane.normal = normals[i];
        plane.distance = 1;
        // Marks the components that are not negative; a zero counts as 1.
        plane.signs[0] = normals[i].x >= 0;
        plane.signs[1] = normals[i].y >= 0;
        plane.signs[2] = normals[i].z >= 0;
    }
    // Reaches exactly to the plane at x = 1, as 0.5 + 0.5 = 1.
    const Sphere touching = {{0.5f, 0, 0}, 0.5f};
    EXPECT_EQ(CameraFrustumTestSphereInside(&camera, &touching), 1) << "touching from inside is inside";
    // The centre is inside but the sphere reaches x = 1.25. The containment test must say 0, while
    // the camera's own test still answers 1.
    const Sphere crossing = {{0.75f, 0, 0}, 0.5f};
    EXPECT_EQ(CameraFrustumTestSphereInside(&camera, &crossing), 0);
    EXPECT_EQ(CameraFrustumTestSphere(&camera, &crossing), 1) << "the camera's own test keeps its answers";
    // The larger corner comes first. The box touches the planes at x = 1 and x = -1, which still
    // counts as inside; 1.01 in the next box does not.
    const BBox inside = {{1, 0.5f, 0.5f}, {-1, -0.5f, -0.5f}};
    EXPECT_EQ(CameraFrustumTestBox(&camera, &inside), 1);
    const BBox poking = {{1.01f, 0.5f, 0.5f}, {-1, -0.5f, -0.5f}};
    EXPECT_EQ(CameraFrustumTestBox(&camera, &poking), 0);
}
