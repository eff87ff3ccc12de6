/*
 * Steers an entity to a point offset from a leader by a distance and an angle. Think empties the
 * action set, has ComputeTarget refresh the point, then merges in the path finder's move towards
 * it. ComputeTarget reuses its point while m_valid is set and the leader stands still; otherwise
 * it rebuilds it from the leader's angles, and ComputeRealDistance may shorten the distance with a
 * ray. The setters clear m_valid to force that rebuild.
 */
#include "ai/behaviours/follower_agent.h"
#include "ai/behaviours/agent_helpers.h"
#include "ai/navigation/path_finder.h"
#include "ai/runtime/action.h"
#include "ai/runtime/attribute.h"
#include "ai/runtime/brain.h"
#include "ai/runtime/config_node.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/host.h"
#include "ai/runtime/host_queries.h"
#include "ai/runtime/time_manager.h"
#include "ai/runtime/world.h"

namespace Zelk {

namespace {

CAgent* Create(CBrain* brain)
{
    return new CFollowerAgent(brain);
}

constexpr float kTestInterval = 0.1f; // seconds between two wall tests

} // namespace

CAgentClassRecord CFollowerAgent::s_classRecord("CFollowerAgent", &Create);

bool CFollowerAgent::Init(CConfigNode* node)
{
    // Defaults come before the base Init, so values read from the configuration during it are not
    // overwritten.
    m_valid = 0;
    m_target = CVec3();
    m_task = FindAgentTask("CFollowerAgent::ComputeRealDistance");
    m_nextTestTime = 0.0f;
    m_angle = 180.0f;
    m_leader = nullptr;
    m_distance = m_realDistance = GetOneMeter();
    if (!CAgent::Init(node))
        return false;
    m_pathFinder = FindPathFinder(GetBrain());
    const CEntity* entity = GetBrain()->GetEntity();
    m_width = entity != nullptr ? entity->GetAttribute<CEntityWidth>() : nullptr;
    return HasPathFinder() && HasTask();
}

bool CFollowerAgent::ReadParameter(CConfigNode* node)
{
    if (node == nullptr || node->GetValue() == nullptr)
        return false;
    if (const char* value = ParameterValue(node, "DistFromEntity")) {
        m_distance = ConfigToFloat(value) * GetOneMeter();
        return true;
    }
    if (const char* value = ParameterValue(node, "AngleFromEntity")) {
        m_angle = ConfigToFloat(value);
        return true;
    }
    if (const char* value = ParameterValue(node, "EntityToFollow")) {
        const CWorld* world = GetCurrentWorld();
        // The key counts as read even when no leader results; CanRun then stays false.
        m_leader = world != nullptr ? world->FindEntity(value) : nullptr;
        return true;
    }
    return false;
}

bool CFollowerAgent::CanRun()
{
    return m_leader != nullptr && m_distance >= 0.0f;
}

bool CFollowerAgent::Think()
{
    GetActionSet()->Reset();
    // The follow point is made from the leader: without one there is nothing to compute.
    if (m_leader == nullptr || m_pathFinder == nullptr)
        return false;
    ComputeTarget();
    if (!m_pathFinder->FindNextMove(m_target))
        return false;
    GetActionSet()->Merge(*m_pathFinder->GetActionSet());
    return true;
}

void CFollowerAgent::ComputeTarget()
{
    if (m_leader == nullptr)
        return;
    const CVec3 leader = m_leader->GetPosition();
    if (leader == m_lastLeaderPosition && m_valid)
        return;
    // At distance zero the point is the leader itself, so no direction or ray is needed.
    if (m_distance == 0.0f) {
        m_target = leader;
        m_valid = 1;
        m_lastLeaderPosition = leader;
        return;
    }
    // (0, heading + angle, ...): the pitch is 0, so the follow direction is horizontal.
    const CVec3& angles = m_leader->GetAngles();
    const CVec3 dir = AnglesToDirection(CVec3(0.0f, angles.y + m_angle, angles.z));
    ComputeRealDistance(dir);
    // The point moves with the leader even when no ray ran; it then uses the last m_realDistance.
    m_target = leader + dir * m_realDistance;
    m_lastLeaderPosition = leader;
}

void CFollowerAgent::ComputeRealDistance(const CVec3& dir)
{
    // Cleared first, so a refused test leaves the point invalid and the next ComputeTarget tries
    // again even if the leader stands still.
    m_valid = 0;
    if (m_leader == nullptr)
        return;
    CTimeManager* manager = AgentTimeManager();
    CEntity* self = GetBrain()->GetEntity();
    const float now = GetFrameStartTime();
    // The manager is asked last, once the interval has passed; from there each path reaches
    // EndAperiodicTask, which pairs with the admission.
    if (!(now > m_nextTestTime) || manager == nullptr || !manager->CanRunAperiodicTask(m_task, self))
        return;
    const float half = 0.5f * (m_width != nullptr ? m_width->GetValue() : GetOneMeter());
    const float d = CastRay(m_leader->GetPosition(), dir, m_leader, kHostQueryWalls, half + m_distance);
    // The ray reaches half a width past the wanted distance to leave room for the body. With half
    // 0.5 and distance 2 it is 2.5 long; a hit at 1.5 gives 1, and one at 0.3 gives 0, not a
    // negative distance.
    m_realDistance = d - half > 0.0f ? d - half : 0.0f;
    m_valid = 1;
    manager->EndAperiodicTask(m_task, self);
    m_nextTestTime = now + kTestInterval;
}

void CFollowerAgent::SetDistFromEntity(float metres)
{
    const float distance = metres * GetOneMeter();
    // Compared after scaling, in the world units m_distance holds; an unchanged value keeps the
    // current point.
    if (distance != m_distance)
        m_valid = 0;
    m_distance = distance;
}

void CFollowerAgent::SetAngleFromEntity(float degrees)
{
    if (degrees != m_angle) {
        m_valid = 0;
        m_angle = degrees;
    }
}

float CFollowerAgent::GetDistFromEntity() const
{
    const float meter = GetOneMeter();
    // Avoids dividing by a zero metre scale.
    return meter != 0.0f ? m_distance / meter : 0.0f;
}

bool CFollowerAgent::HasArrived() const
{
    return m_pathFinder != nullptr && m_pathFinder->HasArrived();
}

} // namespace Zelk
