/*
 * Builds physics body definitions from simple shapes. Each creator initialises a volume on its own
 * stack, adjusts margin or coefficients where it needs to, and hands it to one shared helper,
 * which copies it into a new definition and clears the local. The mass separates the two groups:
 * some creators take a given mass with a scalar inertia, the others use density 1 with a full
 * tensor.
 */
#include "framework/bodydefinitions.h"

#include "physics/physics.h"
#include "physics/shapes.h"

namespace {

constexpr float kBoxMargin = 0.001f;

// The definition's part takes a copy of `volume` with its coefficients, then
// the mass over it (a negative mass is a density: -1 gives the volume's own
// size as mass), a full inertia tensor or a scalar one.
OlpBodyDef* DefinitionOf(OlpVolume* volume, float mass, int32_t fullTensor)
{
    OlpBodyDef* def = OlpBodyDefCreate();
    if (def != nullptr && OlpPartSetVolume(&def->part, volume) == nullptr) {
        OlpBodyDefRelease(def);
        def = nullptr;
    }
    // Runs on success and failure alike: the part holds its own copy by now, and the callers do no
    // clean-up after handing their volume over.
    OlpVolumeDestroyContents(volume);
    if (def != nullptr)
        OlpPartSetMass(&def->part, mass, fullTensor);
    return def;
}

OlpVolume* WithCoefficients(OlpVolume* volume, float slide, float bounce)
{
    OlpVolumeSetBounce(volume, bounce);
    OlpVolumeSetSlide(volume, slide);
    return volume;
}

} // namespace

OlpBodyDef* CreateSphereBodyDefinition(float radius, float mass, float slide, float bounce)
{
    OlpVolume sphere;
    if (OlpSphereInit(&sphere, radius) == nullptr)
        return nullptr;
    return DefinitionOf(WithCoefficients(&sphere, slide, bounce), mass, 0);
}

OlpBodyDef* CreateBoxBodyDefinition(float halfX, float halfY, float halfZ, float mass, float slide,
                                    float bounce)
{
    OlpVolume box;
    const V3d half{halfX, halfY, halfZ};
    if (OlpBoxInit(&box, &half) == nullptr)
        return nullptr;
    OlpVolumeSetMargin(&box, kBoxMargin);
    return DefinitionOf(WithCoefficients(&box, slide, bounce), mass, 0);
}

OlpBodyDef* CreateBoxBody(float halfX, float halfY, float halfZ, float margin)
{
    OlpVolume box;
    const V3d half{halfX, halfY, halfZ};
    if (OlpBoxInit(&box, &half) == nullptr)
        return nullptr;
    OlpVolumeSetMargin(&box, margin);
    // Density 1 turns half extents 1, 0.5 and 2 at margin 0 into a mass of 2 x 1 x 4 = 8.
    return DefinitionOf(&box, -1.0f, 1);
}

OlpBodyDef* CreateSphereBody(float radius)
{
    OlpVolume sphere;
    if (OlpSphereInit(&sphere, radius) == nullptr)
        return nullptr;
    return DefinitionOf(&sphere, -1.0f, 1);
}

OlpBodyDef* CreateCapsuleBody(float radius, float halfHeight)
{
    OlpVolume capsule;
    if (OlpCapsuleInit(&capsule, radius, halfHeight) == nullptr)
        return nullptr;
    return DefinitionOf(&capsule, -1.0f, 1);
}
