/*
 * Lets the AI runtime sense and move the demo's characters through plain function pointers, which
 * StartAi puts in the host block and the hook setters. The three queries turn float triples into
 * vectors, ask the physics world fetched anew on each call, and combine its answer with that of
 * the lift shafts. The two character hooks go from an entity back to its character through the
 * entity's user data. Nothing is kept between calls.
 */
#include "demo/wardelqueries.h"

#include "ai/runtime/entity.h"
#include "demo/liftshafts.h"
#include "demo/wardelcharacter.h"
#include "framework/characterprofile.h"
#include "framework/framework.h"
#include "framework/physicsworld.h"

namespace {

// Compares exactly, without a tolerance: points that differ in the last bit still go through the
// full test.
bool SamePoint(const float* a, const float* b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

V3d ToV3d(const float* p)
{
    return V3d{p[0], p[1], p[2]};
}

/// The physics world's option: mode 1 leaves the registered objects out.
bool SkipDynamic(int mode)
{
    return mode == 1;
}

// The user data must be cast to CAiCharacter first, since that is the pointer type the application
// passes when it creates the entity; the second cast is unchecked, so each entity given here must
// stand for a CWardelCharacter.
CWardelCharacter* CharacterOf(void* entity)
{
    if (entity == nullptr)
        return nullptr;
    auto* character = static_cast<CAiCharacter*>(static_cast<Zelk::CEntity*>(entity)->GetUserData());
    return static_cast<CWardelCharacter*>(character);
}

void ClearInputs(CWardelCharacter& character)
{
    character.SetForwardInput(0.0f);
    character.SetTurnInput(0.0f);
}

} // namespace

float PhysicsWorldRayCast(const float* from, const float* to, const void*, int mode, float length,
                          float* normal)
{
    const CPhysicsWorld* world = Framework().physicsWorld;
    V3d hitNormal{0.0f, 0.0f, 0.0f};
    float fraction = 0.0f;
    const V3d a = ToV3d(from), b = ToV3d(to);
    // Both outputs given: the physics world keeps the nearest hit.
    bool hit = !SamePoint(from, to) && world != nullptr &&
               world->TestSegment(&a, &b, SkipDynamic(mode), &fraction, &hitNormal, nullptr) != 0;
    float shaftFraction = 0.0f;
    V3d shaftNormal{0.0f, 0.0f, 0.0f};
    // Both fractions run along the same from-to, so the smaller is nearer, and a tie keeps the
    // world's hit. With a world hit at 0.6, a shaft hit at 0.25 and length 8, the result is 0.25 *
    // 8 = 2.
    if (!SamePoint(from, to) && LiftShaftHit(a, b, 0.0f, &shaftFraction, &shaftNormal) &&
        (!hit || shaftFraction < fraction)) {
        hit = true;
        fraction = shaftFraction;
        hitNormal = shaftNormal;
    }
    if (normal != nullptr) {
        normal[0] = hit ? hitNormal.x : 0.0f;
        normal[1] = hit ? hitNormal.y : 0.0f;
        normal[2] = hit ? hitNormal.z : 0.0f;
    }
    return hit ? fraction * length : length;
}

int PhysicsWorldSegmentClear(const float* from, const float* to, const void*, int mode)
{
    const CPhysicsWorld* world = Framework().physicsWorld;
    if (SamePoint(from, to) || world == nullptr)
        return 1;
    const V3d a = ToV3d(from), b = ToV3d(to);
    float fraction = 0.0f;
    V3d normal{};
    // Any hit settles the answer, so the world gets no outputs to fill, and the shaft's fraction
    // and normal are dropped.
    return world->TestSegment(&a, &b, SkipDynamic(mode), nullptr, nullptr, nullptr) != 0 ||
                   LiftShaftHit(a, b, 0.0f, &fraction, &normal)
               ? 0
               : 1;
}

int PhysicsWorldCanGo(const float* from, const float* to, float radius, const void*, int mode)
{
    const CPhysicsWorld* world = Framework().physicsWorld;
    if (SamePoint(from, to) || world == nullptr)
        return 1;
    const V3d a = ToV3d(from), b = ToV3d(to);
    float fraction = 0.0f;
    V3d normal{};
    // A negative radius counts as 0 for the shafts, while TestCorridor receives it as given.
    return world->TestCorridor(&a, &b, radius, SkipDynamic(mode)) ||
                   LiftShaftHit(a, b, radius > 0.0f ? radius : 0.0f, &fraction, &normal)
               ? 0
               : 1;
}

void CharacterPlaceHook(const Zelk::CVec3* point, void* entity)
{
    CWardelCharacter* character = CharacterOf(entity);
    if (character == nullptr || point == nullptr)
        return;
    const CCharacterProfile* profile = character->GetProfile();
    // With a height of 1.8, a point at y = 1.0 puts the character at y = 0.1; without a profile it
    // goes to the point itself.
    const float half = profile != nullptr ? 0.5f * profile->height : 0.0f;
    character->SetPosition(V3d{point->x, point->y - half, point->z});
    ClearInputs(*character);
}

void CharacterTurnHook(const Zelk::CVec3*, const Zelk::CVec3* second, void* entity)
{
    CWardelCharacter* character = CharacterOf(entity);
    if (character == nullptr || second == nullptr)
        return;
    character->SetHeading(second->y);
    ClearInputs(*character);
}

int KeepEveryPoint(const Zelk::CVec3*)
{
    return 1;
}
