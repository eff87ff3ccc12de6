/*
 * Drives an agent that fights the nearest entity by letting a neural net pick where to stand
 * around it. Init gathers services and actions, CanRun settles the enemy and fetches the net's
 * input and output arrays, and Think needs both from it. Think turns the situation into input
 * flags, evaluates the net, has ComputeGoal turn the two choices into a point and Approach walk
 * there. The side and band states, the near flag and the walking direction last from tick to tick
 * to keep the agent from dithering.
 */
#include "ai/behaviours/attack_nn_agent.h"
#include "ai/behaviours/agent_helpers.h"
#include "ai/navigation/neural_net.h"
#include "ai/navigation/path_finder.h"
#include "ai/runtime/action.h"
#include "ai/runtime/attribute.h"
#include "ai/runtime/brain.h"
#include "ai/runtime/config_node.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/entity_manager.h"
#include "ai/runtime/host.h"
#include "ai/runtime/host_queries.h"
#include "ai/runtime/registries.h"
#include "ai/runtime/world.h"
#include <cmath>
#include <cstring>

namespace Zelk {

namespace {

CAgent* Create(CBrain* brain)
{
    return new CAttackNNAgent(brain);
}

// Also the heading error up to which Approach walks at full speed.
constexpr float kHeadRange = 45.0f;       // degrees the head turns away from the body
constexpr float kBackwardsAngle = 135.0f; // beyond it the agent walks backwards
constexpr float kTurnTolerance = 3.0f;

float DegreesOf(float radians)
{
    return radians / kDegToRad;
}

} // namespace

CAgentClassRecord CAttackNNAgent::s_classRecord("CAttackNNAgent", &Create);

bool CAttackNNAgent::Init(CConfigNode* node)
{
    // Distances are held in world units. The defaults are set before CAgent::Init so that values
    // from the configuration replace them and not the other way round.
    const float meter = GetOneMeter();
    m_enemy = nullptr;
    m_enemyId = -1;
    m_contactDistance = meter;
    m_closeDistance = 5.0f * meter;
    m_farDistance = 10.0f * meter;
    m_imprecision = 0.5f * meter;
    m_canWalkBackwards = 1;
    m_slowDistance = meter;
    m_net = nullptr;
    m_inputs = m_outputs = nullptr;
    m_sideChoice = m_bandChoice = 0;
    m_contact = 0;
    m_bandState = m_sideState = 0;
    m_near = 0;
    m_lastGoal = CVec3(-10000.0f, -10000.0f, -10000.0f);
    m_walkingBackwards = 0;
    CBrain* brain = GetBrain();
    m_pathFinder = FindPathFinder(brain);
    // The brain is used without a check from here on, so the agent must have one.
    m_entityManager = static_cast<CEntityManager*>(brain->FindService(&CEntityManager::s_classRecord));
    const CWorld* world = GetCurrentWorld();
    m_netManager =
        world != nullptr
            ? static_cast<CNeuralNetManager*>(world->FindGlobalService(&CNeuralNetManager::s_classRecord))
            : nullptr;
    const CActionSet* actions = GetActionSet();
    m_shoot = actions->Get<CActionShoot>();
    m_headRotate = actions->Get<CActionHeadRotate>();
    m_rotate = actions->Get<CActionRotate>();
    m_steering = actions->Get<CActionSteering>();
    m_speed = actions->Get<CActionSpeed>();
    const CEntity* self = brain->GetEntity();
    m_maxSpeed = self != nullptr ? self->GetAttribute<CEntityMaxSpeed>() : nullptr;
    m_width = self != nullptr ? self->GetAttribute<CEntityWidth>() : nullptr;
    if (!CAgent::Init(node))
        return false;
    // A missing net does not fail Init; the agent then stays idle because CanRun returns false.
    return HasPathFinder() && HasEntityManager() && HasNetManager() && HasActions() && HasAttributes();
}

bool CAttackNNAgent::ReadParameter(CConfigNode* node)
{
    if (node == nullptr || node->GetValue() == nullptr)
        return false;
    const char* value = node->GetValue();
    const float meter = GetOneMeter();
    // With 100 units to the metre, a DistanceContact of 2 is stored as 200.
    if (IsParameter(node, "DistanceContact"))
        m_contactDistance = ConfigToFloat(value) * meter;
    else if (IsParameter(node, "DistanceClose"))
        m_closeDistance = ConfigToFloat(value) * meter;
    else if (IsParameter(node, "DistanceFar"))
        m_farDistance = ConfigToFloat(value) * meter;
    else if (IsParameter(node, "ImprecisionDist"))
        m_imprecision = ConfigToFloat(value) * meter;
    else if (IsParameter(node, "SlowDist"))
        m_slowDistance = ConfigToFloat(value) * meter;
    else if (IsParameter(node, "CanWalkBackwards"))
        m_canWalkBackwards = std::strcmp(value, "true") == 0 ? 1 : 0;
    else if (IsParameter(node, "StrategyUsed"))
        return SetStrategy(value);
    else
        return false;
    return true;
}

bool CAttackNNAgent::HasActions() const
{
    // The head action is optional: without it LookAt does nothing and Think aims straight at the
    // enemy.
    return m_shoot != nullptr && (m_rotate != nullptr || m_steering != nullptr) && m_speed != nullptr;
}

bool CAttackNNAgent::SetStrategy(const char* name)
{
    CNeuralNet* net = m_netManager != nullptr && name != nullptr ? m_netManager->GetNeuralNet(name) : nullptr;
    // The agent writes 7 inputs and reads 7 outputs: a smaller net is refused.
    if (net == nullptr || net->GetInputCount() < kNetInputs || net->GetOutputCount() < kNetOutputs)
        return false;
    // m_inputs and m_outputs still belong to the former net until CanRun fetches them again, so
    // CanRun must come between a change of net and Think.
    m_net = net;
    return true;
}

bool CAttackNNAgent::IsFiring() const
{
    return m_shoot != nullptr && m_shoot->GetFire() && m_shoot->IsSet();
}

float CAttackNNAgent::HeadingOf(const CVec3& v)
{
    if (v.z == 0.0f) {
        if (v.x > 0.0f)
            return 90.0f;
        return v.x < 0.0f ? -90.0f : 0.0f;
    }
    const float h = DegreesOf(std::atan(v.x / v.z));
    // The result is not folded and lies between -90 and 270: x = -1, z = -1 gives 45 + 180 = 225.
    // Callers fold it after adding their own offsets.
    return v.z < 0.0f ? h + 180.0f : h;
}

int32_t CAttackNNAgent::SideState(float b, int32_t previous)
{
    // The ranges leave gaps of 30 degrees. An agent at 45 stays in side 0 if it came from the
    // front and in side 1 if it came from the side, so the net's input does not flicker.
    if (b >= -30.0f && b <= 30.0f)
        return 0;
    if (b >= 60.0f && b <= 120.0f)
        return 1;
    if (b >= 150.0f || b <= -150.0f)
        return 2;
    if (b >= -120.0f && b <= -60.0f)
        return 3;
    return previous;
}

int32_t CAttackNNAgent::BandState(float h, float c, float k, float f, float i, int32_t previous)
{
    // With the default distances in metres, contact ends at 1.5, close runs from 4.5 to 5.5 and
    // far starts at 9.5. At 3 or 7 the previous band stays. Contact is tested first and wins if
    // configured ranges overlap.
    if (h < c + i)
        return 2;
    if (h >= k - i && h < k + i)
        return 1;
    if (h >= f - i && h >= k + i)
        return 0;
    return previous;
}

int32_t CAttackNNAgent::Strongest(const float* values, int32_t n)
{
    int32_t best = 0;
    for (int32_t i = 1; i < n; ++i)
        if (values[i] > values[best])
            best = i;
    return best;
}

bool CAttackNNAgent::CanRun()
{
    if (m_entityManager == nullptr)
        return false;
    // The held enemy may have left the world since the last tick: look again.
    if (m_enemy != nullptr) {
        const CWorld* world = GetCurrentWorld();
        // The held pointer is only compared, not dereferenced, because the entity behind it may be
        // gone. The stored id finds what the world has now.
        if (world == nullptr || m_enemyId < 0 || world->GetEntityById(m_enemyId) != m_enemy)
            m_enemy = nullptr;
    }
    if (m_enemy == nullptr) {
        m_enemy = m_entityManager->FindNearestEntity(AiGetClassMask());
        m_enemyId = m_enemy != nullptr ? m_enemy->GetId() : -1;
        if (m_enemy == nullptr)
            return false;
    }
    if (m_net == nullptr)
        return false;
    // Fetched on each call, since the net may have been changed since the last one.
    m_inputs = m_net->GetInputValues();
    m_outputs = m_net->GetOutputValues();
    return m_inputs != nullptr && m_outputs != nullptr;
}

void CAttackNNAgent::Turn(float heading)
{
    // A rotate action takes the absolute heading, a steering action only a direction of turn, so
    // rotate is preferred when both exist. At 170 with a wanted heading of -170 the error folds
    // from -340 to 20 and steering is 1, the short way round.
    if (m_rotate != nullptr)
        m_rotate->SetValue(FoldAngle180(heading));
    else if (m_steering != nullptr)
        m_steering->SetValue(SteeringFor(FoldAngle180(heading - GetBrain()->GetEntity()->GetAngles().y)));
}

float CAttackNNAgent::ClampedHeadTowards(float heading) const
{
    const float current = GetBrain()->GetEntity()->GetAngles().y;
    // Folding before clamping picks the nearer side. With the body at 170 and the target at -100
    // the error is 90, is cut to 45, and the head goes to 215, folded to -145.
    float error = FoldAngle180(heading - current);
    error = error > kHeadRange ? kHeadRange : error < -kHeadRange ? -kHeadRange : error;
    return FoldAngle180(current + error);
}

void CAttackNNAgent::LookAt(float heading, float pitch)
{
    if (m_headRotate == nullptr)
        return;
    // The first value is the pitch and the second the heading; Think reads them back in that order
    // to aim.
    m_headRotate->SetValue(pitch);
    m_headRotate->SetValue2(ClampedHeadTowards(heading));
}

void CAttackNNAgent::ComputeGoal()
{
    float r = m_contactDistance;
    if (m_bandChoice == 0)
        r = m_farDistance;
    else if (m_bandChoice == 1)
        r = m_closeDistance;
    // The sides are quarter turns of the enemy's facing. For an enemy facing (0, 0, 1), side 1 is
    // (1, 0, 0), which is the bearing of 90 that SideState also calls 1.
    const CVec3 f = m_enemy->GetDirection();
    CVec3 dir = f;
    if (m_sideChoice == 1)
        dir = CVec3(f.z, 0.0f, -f.x);
    else if (m_sideChoice == 2)
        dir = CVec3(-f.x, 0.0f, -f.z);
    else if (m_sideChoice == 3)
        dir = CVec3(-f.z, 0.0f, f.x);
    const CEntity* self = GetBrain()->GetEntity();
    const float hit = CastRay(m_enemy->GetPosition(), dir, self, kHostQueryWalls, r);
    // The r > 0 test guards the division. With r = 5, a wall at 3 and a width of 0.5, the goal
    // ends up 2.5 from the enemy.
    if (r > 0.0f && hit / r < 0.999f) {
        // A wall on the way: stop one width short of it, never behind the enemy.
        const float shortened = hit - (m_width != nullptr ? m_width->GetValue() : 0.0f);
        r = shortened > 0.0f ? shortened : 0.0f;
    }
    m_goal = m_enemy->GetPosition() + dir * r;
}

void CAttackNNAgent::Approach()
{
    const CEntity* self = GetBrain()->GetEntity();
    const float current = self->GetAngles().y;
    const CVec3 d = m_goal - self->GetPosition();
    const float length = d.Length();
    // m_angles points from the enemy to the agent, so half a turn gives the way to the enemy.
    // Think must have set it this tick.
    const float toEnemy = FoldAngle180(m_angles.y + 180.0f); // T
    const float pitch = -m_angles.x;                         // P: looking towards the enemy
    const float maxSpeed = m_maxSpeed != nullptr ? m_maxSpeed->GetValue() : 0.0f;
    // Once the agent has arrived, the slow zone is twice as wide, so small moves of the goal do
    // not send it off at full speed again.
    if (length <= m_slowDistance || (m_near && length <= 2.0f * m_slowDistance)) {
        LookAt(toEnemy, pitch);
        if (length > m_imprecision) {
            const float h = HeadingOf(d);
            if (m_walkingBackwards) {
                // Speed falls with the distance left, for a soft arrival. The walking direction is
                // kept from the long approach and not chosen anew here.
                m_speed->SetValue(-0.25f * length);
                Turn(h + 180.0f);
            } else {
                m_speed->SetValue(0.25f * length);
                Turn(h);
            }
        } else {
            m_near = 1;
            m_speed->SetValue(0.0f);
            Turn(toEnemy);
        }
        return;
    }
    m_near = 0;
    const float h = HeadingOf(d);
    if (!m_canWalkBackwards) {
        m_walkingBackwards = 0;
    } else if (CVec3::SquaredDistance(m_goal, m_lastGoal) > 0.5f * GetOneMeter()) {
        m_lastGoal = m_goal;
        m_walkingBackwards = std::fabs(FoldAngle180(toEnemy - h)) > kBackwardsAngle ? 1 : 0;
    }
    // Walking backwards, the body faces away from the travel. With the enemy at heading 0 and the
    // goal at 170, the body turns to 350, folded to -10, and nearly faces the enemy.
    const float wanted = m_walkingBackwards ? h + 180.0f : h;
    Turn(wanted);
    // A body still far off its heading walks at a third of the speed, which keeps it from straying
    // while it turns.
    const float speed = std::fabs(FoldAngle180(wanted - current)) <= kHeadRange ? maxSpeed : maxSpeed / 3.0f;
    m_speed->SetValue(m_walkingBackwards ? -speed : speed);
    if (IsFiring())
        LookAt(toEnemy, pitch);
}

bool CAttackNNAgent::Think()
{
    if (m_shoot != nullptr)
        m_shoot->SetFire(false);
    GetActionSet()->Reset();
    if (m_enemy == nullptr || m_inputs == nullptr || m_outputs == nullptr)
        return false;
    // The flags from the last tick must go, or two sides or bands would be set at once.
    for (int32_t i = 0; i < kNetInputs; ++i)
        m_inputs[i] = 0.0f;
    CEntity* self = GetBrain()->GetEntity();
    const CVec3 own = self->GetPosition();
    const CVec3 enemy = m_enemy->GetPosition();
    m_angles = DirectionToAngles(own - enemy);
    // Where the agent stands as seen from the enemy: an enemy heading of 90 and an agent at -90
    // from it give -180, which is side 2.
    const float bearing = FoldAngle180(m_angles.y - m_enemy->GetAngles().y);
    m_sideState = SideState(bearing, m_sideState);
    m_inputs[3 + m_sideState] = 1.0f;
    const float h = std::sqrt((own - enemy).SquaredLengthXZ());
    m_bandState = BandState(h, m_contactDistance, m_closeDistance, m_farDistance, m_imprecision, m_bandState);
    m_inputs[m_bandState] = 1.0f;
    m_contact = 0;
    m_shoot->SetFire(false);
    if (h < m_contactDistance + m_imprecision) {
        m_contact = 1;
        m_shoot->SetFire(true);
        // A first aim along the agent's own facing; it is replaced after Approach, once the head's
        // direction is known.
        m_shoot->SetTarget(self->GetDirection());
    }
    m_net->Evaluate();
    m_sideChoice = Strongest(m_outputs, 4);
    m_bandChoice = Strongest(m_outputs + 4, 3);
    ComputeGoal();
    // For an enemy out of play the path finder moves the agent instead of Approach, and its
    // actions are merged into the agent's own set.
    if (m_entityManager->IsOutOfPlay(m_enemy)) {
        if (!m_pathFinder->FindNextMove(m_goal))
            return false;
        GetActionSet()->Merge(*m_pathFinder->GetActionSet());
        return true;
    }
    Approach();
    if (IsFiring()) {
        CVec3 direction;
        // Shots follow the clamped head where one is set, so they may miss an enemy more than 45
        // degrees off the body. The enemy != own test avoids normalizing a zero vector.
        if (m_headRotate != nullptr && m_headRotate->IsSet())
            direction = AnglesToDirection(CVec3(m_headRotate->GetValue(), m_headRotate->GetValue2(), 0.0f));
        else if (enemy != own)
            direction = (enemy - own).GetNormalized();
        else
            direction = self->GetDirection();
        m_shoot->SetTarget(direction);
    }
    return true;
}

} // namespace Zelk
