// The physics world's tables: the interactive objects, the dynamic collision
// triangles and planes (read from their elements, stored with their twins,
// updated every step and fed to the simulation), and the lights made in
// every world from each light description.
#include <cstring>

#include "framework/cameramanager.h"
#include "framework/collisionplane.h"
#include "framework/collisiontriangle.h"
#include "framework/engineerror.h"
#include "framework/framework.h"
#include "framework/interactiveobject.h"
#include "framework/light.h"
#include "framework/physicsworld.h"
#include "framework/switch.h"
#include "framework/vectorops.h"
#include "graphics/scene/worldmembers.h"
#include "physics/shapes.h"

namespace {

/// The full-table message of each interactive kind, in InteractiveKind order.
const char* const kTooMany[] = {
    "Too much jump helpers.\nPlease increase MAX_JUMP_HELPERS value",
    "Too much switches.\nPlease increase MAX_SWITCHES value",
    "Too much laser beams.\nPlease increase MAX_LASER_BEAMS value",
    "Too much teleporters.\nPlease increase MAX_TELEPORTERS value",
    "Too much lifts.\nPlease increase MAX_LIFTS value",
    "Too much bumpers.\nPlease increase MAX_BUMPERS value",
    "Too much doors.\nPlease increase MAX_DOORS value",
};
// Messages are looked up by kind, so a kind added without its text would read past the array; the
// build stops instead. Only the number is checked here, the order has to be kept by hand.
static_assert(sizeof kTooMany / sizeof kTooMany[0] == CPhysicsWorld::kInteractiveKinds, "one message a kind");

/// Deletes the first `count` entries of `table` and empties it.
template <typename T> void DeleteAll(T** table, int32_t& count)
{
    // Entries are deleted as they are, with no Shutdown call, so this serves the plane and
    // triangle tables but not the interactive one.
    for (int32_t i = 0; i < count; ++i) {
        delete table[i];
        table[i] = nullptr;
    }
    count = 0;
}

/// The edge flags of a dynamic triangle record: no face normal, so that
/// both sides collide.
constexpr uint32_t kDynamicTriangleTag = 14;

} // namespace

// On true the table owns the object and DestroyTables will shut it down and delete it; on false it
// still belongs to the caller. The kind indexes the tables unchecked, so it must be a real one.
bool CPhysicsWorld::AddInteractive(InteractiveKind kind, CInteractiveObject* object)
{
    if (!object)
        return false;
    int32_t& count = m_interactiveCount[kind];
    if (count == kMaxInteractive) {
        ReportEngineError(kTooMany[kind]);
        return false;
    }
    m_interactive[kind][count++] = object;
    return true;
}

CInteractiveObject* CPhysicsWorld::GetInteractive(InteractiveKind kind, int32_t index) const
{
    return kind >= 0 && kind < kInteractiveKinds && index >= 0 && index < m_interactiveCount[kind]
               ? m_interactive[kind][index]
               : nullptr;
}

// The cast is unchecked: it relies on nothing but CSwitch objects being added under kSwitches. A
// null from a bad index passes through as null.
CSwitch* CPhysicsWorld::GetSwitch(int32_t index) const
{
    return static_cast<CSwitch*>(GetInteractive(kSwitches, index));
}

// A triangle normally takes two neighbouring slots, itself and then its twin. When one slot is
// left it goes in alone and the result is still true, so callers can't assume that a twin follows.
bool CPhysicsWorld::AddCollisionTriangle(CCollisionTriangle* triangle)
{
    if (!triangle)
        return false;
    if (m_triangleCount == kMaxCollisionTriangles) {
        ReportEngineError(
            "Too much dynamic collision triangles.\nPlease increase MAX_COLLISION_TRIANGLES value");
        return false;
    }
    m_triangles[m_triangleCount++] = triangle;
    // Its twin of the other winding, so that both faces stop what meets them.
    if (m_triangleCount < kMaxCollisionTriangles)
        m_triangles[m_triangleCount++] = CCollisionTriangle::CreateTwin(*triangle);
    return true;
}

bool CPhysicsWorld::AddCollisionPlane(CCollisionPlane* plane)
{
    if (!plane)
        return false;
    if (m_planeCount == kMaxCollisionPlanes) {
        ReportEngineError("Too much dynamic collision planes.\nPlease increase MAX_COLLISION_PLANES value");
        return false;
    }
    m_planes[m_planeCount++] = plane;
    // The copy is made before the normal is turned, so it keeps the original direction and the
    // plane passed in is the one reversed. With normal (0, 1, 0) the copy stays at (0, 1, 0) and
    // the caller's plane becomes (0, -1, 0).
    if (plane->IsTwoSided() && m_planeCount < kMaxCollisionPlanes) {
        // The pair faces both ways.
        CCollisionPlane* copy = CCollisionPlane::CreateCopy(*plane);
        const V3d& n = plane->GetNormal();
        plane->SetNormal({-n.x, -n.y, -n.z});
        m_planes[m_planeCount++] = copy;
    }
    return true;
}

CCollisionTriangle* CPhysicsWorld::GetCollisionTriangle(int32_t index) const
{
    return index >= 0 && index < m_triangleCount ? m_triangles[index] : nullptr;
}

CCollisionPlane* CPhysicsWorld::GetCollisionPlane(int32_t index) const
{
    return index >= 0 && index < m_planeCount ? m_planes[index] : nullptr;
}

// The new object is both the pending element and the sub-reader, which receives the nested
// elements' ends until OnEnd stores it. Until then the reader owns it.
bool CPhysicsWorld::OpenCollisionElement(const char* element)
{
    if (std::strcmp(element, "CollisionPlane") == 0) {
        m_pendingPlane = new CCollisionPlane;
        m_subReader = m_pendingPlane;
        return true;
    }
    if (std::strcmp(element, "CollisionTriangle") == 0) {
        m_pendingTriangle = new CCollisionTriangle;
        m_subReader = m_pendingTriangle;
        return true;
    }
    return false;
}

bool CPhysicsWorld::OnEnd(const char* element)
{
    // The sub-reader gets the end first, its own closing element included, so it has seen
    // everything before it is stored and its twin is made from it. Ends of nested elements match
    // no name below and leave the sub-reader in place.
    if (m_subReader)
        m_subReader->OnEnd(element);
    if (std::strcmp(element, "CollisionPlane") == 0 && m_pendingPlane) {
        m_subReader = nullptr;
        if (!AddCollisionPlane(m_pendingPlane))
            delete m_pendingPlane; // refused: still the reader's
        m_pendingPlane = nullptr;
    } else if (std::strcmp(element, "CollisionTriangle") == 0 && m_pendingTriangle) {
        m_subReader = nullptr;
        if (!AddCollisionTriangle(m_pendingTriangle))
            delete m_pendingTriangle;
        m_pendingTriangle = nullptr;
    } else if (std::strcmp(element, "PhysicsGlobalSettings") == 0) {
        m_inGlobalSettings = false;
    }
    return true;
}

void CPhysicsWorld::UpdateObjects(float dt)
{
    for (int32_t i = 0; i < m_planeCount; ++i)
        m_planes[i]->Update(dt);
    for (int32_t i = 0; i < m_triangleCount; ++i)
        m_triangles[i]->Update(dt);
    // Starting at kLaserBeams passes over the kinds that come earlier in the enumeration, jump
    // helpers and switches, which get no Update from here.
    for (int32_t kind = kLaserBeams; kind < kInteractiveKinds; ++kind) {
        for (int32_t i = 0; i < m_interactiveCount[kind]; ++i)
            m_interactive[kind][i]->Update(dt);
    }
}

// The click itself is not tested here, so the caller decides when to call. One pick serves the
// whole table, and it is skipped when there are no switches. The loop doesn't stop at the first
// hit: two switches near the same point both toggle.
void CPhysicsWorld::ToggleClickedSwitches()
{
    CCameraManager* cameras = Framework().cameraManager;
    V3d point, normal;
    if (!cameras || m_interactiveCount[kSwitches] == 0 ||
        !cameras->PickUnderPointer(&point, &normal, nullptr))
        return;
    for (int32_t i = 0; i < m_interactiveCount[kSwitches]; ++i) {
        CInteractiveObject* object = m_interactive[kSwitches][i];
        if (object->IsNear(point))
            object->Toggle();
    }
}

void CPhysicsWorld::DestroyTables()
{
    for (int32_t kind = 0; kind < kInteractiveKinds; ++kind) {
        for (int32_t i = 0; i < m_interactiveCount[kind]; ++i) {
            // Shutdown has to come before the delete, while the object is still whole.
            m_interactive[kind][i]->Shutdown();
            delete m_interactive[kind][i];
            m_interactive[kind][i] = nullptr;
        }
        m_interactiveCount[kind] = 0;
    }
    DeleteAll(m_planes, m_planeCount);
    DeleteAll(m_triangles, m_triangleCount);
    // The element of a file cut short.
    delete m_pendingPlane;
    m_pendingPlane = nullptr;
    delete m_pendingTriangle;
    m_pendingTriangle = nullptr;
    // The sub-reader points at one of the pending elements just deleted and owns nothing itself,
    // so it is only cleared.
    m_subReader = nullptr;
}

// A callback without an object, hence the world taken from the framework. The volume, matrix and
// box are ignored: every enabled triangle is offered, wherever it lies, until the query's capacity
// is reached, and the rest are left out.
OlpTrilistQuery* CPhysicsWorld::CollectDynamicTriangles(const OlpVolume*, const Matrix*, const OlpBBox*,
                                                        uintptr_t, OlpTrilistQuery* query)
{
    query->count = 0;
    query->flags = 0;
    query->bits = nullptr;
    const CPhysicsWorld* worlds = Framework().physicsWorld;
    if (!worlds)
        return query;
    for (int32_t i = 0; i < worlds->m_triangleCount && query->count < query->capacity; ++i) {
        const CCollisionTriangle* triangle = worlds->m_triangles[i];
        if (triangle->IsDisabled())
            continue;
        OlpTriangleData& record = query->triangles[query->count++];
        record = {};
        record.a = triangle->GetPoint(0);
        record.b = triangle->GetPoint(1);
        record.c = triangle->GetPoint(2);
        // The normal follows the winding, so a twin gets the opposite one. For a = (0, 2, 0), b =
        // (0, 2, 1), c = (1, 2, 0) the cross product of (0, 0, 1) and (1, 0, 0) is (0, 1, 0), and
        // the plane offset is 2.
        V3d normal = V3dCross(V3dSub(record.b, record.a), V3dSub(record.c, record.a));
        V3dNormalize(&normal, &normal);
        record.normal = normal;
        record.planeOffset = V3dDot(normal, record.a);
        // This is the slot in the table, not the place in the query: with triangle 0 disabled, the
        // first record carries index 1. It can be handed to GetCollisionTriangle.
        record.index = uint64_t(i);
        record.edgeFlags = kDynamicTriangleTag;
    }
    return query;
}

bool CPhysicsWorld::AddLight(const CLight* description)
{
    // A description that made no light (an unknown type) has nothing to copy.
    if (m_worldCount == 0 || !description || !description->GetLight())
        return false;
    // Clearing the record leaves null in the light slots not filled below, which RemoveLight and
    // DestroyLights pass over. The description is kept only as a key and is not owned.
    LightRecord record = {};
    record.description = description;
    for (int32_t index = 0; index < m_worldCount; ++index) {
        auto* light = new CLight(*description);
        record.lights[index] = light;
        if (light->GetLight())
            WorldAddLight(m_worlds[index], light->GetLight());
    }
    m_lights.push_back(record);
    return true;
}

// Only the first matching record is emptied, so a description added twice must be removed twice.
// Each copy leaves its world before it is deleted, or the world would keep a dangling light.
bool CPhysicsWorld::RemoveLight(const CLight* description)
{
    if (!description)
        return false;
    for (LightRecord& record : m_lights) {
        if (record.description != description)
            continue;
        for (int32_t index = 0; index < m_worldCount; ++index) {
            CLight*& light = record.lights[index];
            if (!light)
                continue;
            if (light->GetLight())
                WorldRemoveLight(m_worlds[index], light->GetLight());
            delete light;
            light = nullptr;
        }
        record.description = nullptr; // the record stays, empty
        return true;
    }
    return false;
}

int32_t CPhysicsWorld::GetLightCount() const
{
    int32_t count = 0;
    for (const LightRecord& record : m_lights)
        count += record.description != nullptr;
    return count;
}

const CLight* CPhysicsWorld::GetWorldLight(int32_t index, int32_t world) const
{
    if (world < 0 || world >= m_worldCount)
        return nullptr;
    for (const LightRecord& record : m_lights) {
        // The index counts live records only, as the decrement is reached just for those with a
        // description. With the second of three records emptied, index 1 gives the third. A
        // negative index never meets zero and ends in null.
        if (record.description && index-- == 0)
            return record.lights[world];
    }
    return nullptr;
}

// Must run while the worlds and their count still stand: with a count of zero the loop would free
// nothing, and the records would then be dropped with their lights.
void CPhysicsWorld::DestroyLights()
{
    for (LightRecord& record : m_lights) {
        for (int32_t index = 0; index < m_worldCount; ++index) {
            if (CLight* light = record.lights[index]) {
                if (light->GetLight())
                    WorldRemoveLight(m_worlds[index], light->GetLight());
                delete light;
            }
        }
    }
    m_lights.clear();
}
