#include "ai/behaviours/wardel_agent.h"
#include "ai/behaviours/wardel_team.h"
#include "ai/navigation/access_ways_data.h"
#include "ai/navigation/path_finder.h"
#include "ai/navigation/spatial_graph.h"
#include "ai/runtime/action.h"
#include "ai/runtime/attribute.h"
#include "ai/runtime/brain.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/host.h"
#include "ai/runtime/random.h"
#include "ai/runtime/world.h"
#include <algorithm>
#include <cmath>

namespace Zelk {

namespace {

CAgent* Create(CBrain* brain)
{
    return new CWardelAgent(brain);
}

float HeadingOf(const CVec3& direction)
{
    return DirectionToAngles(direction).y;
}

// A hit only counts when its fraction lies in [0, 1).
bool Hit(const CHitRecord& hit)
{
    return hit.fraction >= 0.0f && hit.fraction < 1.0f;
}

bool WallBetween(const CVec3& a, const CVec3& b)
{
    CHitRecord hit;
    HostRayCast(a, b, nullptr, kHostQueryWalls, &hit);
    return Hit(hit);
}

// Spare places (metres): a body width and a margin apart, on rings from just beyond that
// from the VIP outwards, so that the spares stand close round the VIP. A spare walks to within
// kSpareGoal of its place and holds within kSpareHold, so that two spares on neighbouring
// places keep clear of each other.
constexpr float kSpareSpacing = 0.8f;
constexpr float kSpareHold = 0.2f;
constexpr float kSpareGoal = 0.15f;
constexpr float kSpareRingStep = 0.8f;
constexpr float kSpareFirstRing = 0.9f;
constexpr float kSpareFarthest = 3.0f; // times the guard distance
// A stopping point too near another's moves aside by up to kAsideRings steps.
constexpr int32_t kAsideRings = 3;
constexpr float kAsideStep = 0.25f;
constexpr int32_t kAsideCount = 12;
// Half a body plus a margin, clear of walls around a place.
constexpr float kBodyClearance = 0.35f;
// Walls on two opposite sides nearer than this make a doorway, not a place to stand.
constexpr float kDoorwayReach = 0.8f;
// No progress of kProgress metres for kStuckSeconds: the escort plans again.
constexpr float kStuckSeconds = 3.0f;
constexpr float kProgress = 0.3f;
// A target that moved this far is a new one.
constexpr float kTargetMoved = 1.0f;

} // namespace

CAgentClassRecord CWardelAgent::s_classRecord("CWardelAgent", &Create);

CWardelAgent::CWardelAgent(CBrain* brain) : CAgent(brain)
{
}

CWardelAgent::~CWardelAgent()
{
    m_target = CVec3();
}

bool CWardelAgent::ReadParameter(CConfigNode* /*node*/)
{
    return false;
}

bool CWardelAgent::HasMoveActions() const
{
    return m_rotate != nullptr && m_speed != nullptr;
}

bool CWardelAgent::Init(CConfigNode* node)
{
    if (!CAgent::Init(node))
        return false;
    const float meter = GetOneMeter();
    m_pathFinder = static_cast<IPathFinder*>(GetBrain()->FindService(&IPathFinder::s_classRecord));
    CActionSet* actions = GetActionSet();
    if (actions != nullptr) {
        m_rotate = actions->Get<CActionRotate>();
        m_torsoRotate = actions->Get<CActionTorsoRotate>();
        m_speed = actions->Get<CActionSpeed>();
        m_shoot = actions->Get<CActionShoot>();
        m_crouch = actions->Get<CActionCrouch>();
    }
    CEntity* entity = GetBrain()->GetEntity();
    m_width = entity != nullptr ? entity->GetAttribute<CEntityWidth>() : nullptr;
    m_target = CVec3();
    m_targetDistance2 = 100.0f * meter;
    if (m_pathFinder == nullptr || !HasMoveActions())
        return false;
    m_team = nullptr;
    m_holding = m_lookOut = 0;
    m_lookOutDistance = 5.0f * meter;
    m_groundRayLength = 3.0f * meter;
    m_watching = 0;
    m_watchIndex = m_watchedCluster = -1;
    m_lastSwitch = 0.0f;
    m_scanAll = m_farMode = 0;
    m_farThreshold = m_pathFinder->GetDistGoal();
    m_reachable = 1;
    return true;
}

bool CWardelAgent::SetTeam(CTeam* team)
{
    if (team == nullptr || team->GetClassRecord() != &CWardelTeam::s_classRecord)
        return false;
    m_team = static_cast<CWardelTeam*>(team);
    return true;
}

float CWardelAgent::HeadingAwayFrom(const CVec3& from, const CVec3& to) const
{
    // Coinciding points have no direction: the escort keeps its heading.
    const CVec3 d = to - from;
    if (d.SquaredLength() == 0.0f)
        return GetBrain()->GetEntity()->GetAngles().y;
    return HeadingOf(d.GetNormalized());
}

float CWardelAgent::SpeedLaw(float h, float g, float maxSpeed, bool farMode)
{
    if (farMode)
        return maxSpeed;
    if (h < g)
        return 0.0f;
    // The slow-down ramp ends at 2 units; a goal distance beyond it walks slowly.
    if (g >= 2.0f)
        return 0.3f * maxSpeed;
    const float ramp = (h - g) * 0.5f / (2.0f - g);
    return (ramp > 0.3f ? ramp : 0.3f) * maxSpeed;
}

void CWardelAgent::FarModeStep(float h, float meter, uint8_t& farMode, float& threshold)
{
    if (farMode && h < threshold) {
        farMode = 0;
        threshold = 5.0f * meter;
    } else if (!farMode && h > threshold) {
        farMode = 1;
        threshold = 2.0f * meter;
    }
}

bool CWardelAgent::FreeFloor(const CVec3& v, const CVec3& p, float meter)
{
    const CVec3 d = CVec3(p.x - v.x, 0.0f, p.z - v.z);
    const float length = d.Length();
    if (length == 0.0f || WallBetween(v, p + d * (kBodyClearance * meter / length)))
        return false;
    const float c = kBodyClearance * meter, r = kDoorwayReach * meter;
    if (WallBetween(p, p + CVec3(c, 0, 0)) || WallBetween(p, p - CVec3(c, 0, 0)) ||
        WallBetween(p, p + CVec3(0, 0, c)) || WallBetween(p, p - CVec3(0, 0, c)))
        return false;
    const bool narrowX = WallBetween(p, p + CVec3(r, 0, 0)) && WallBetween(p, p - CVec3(r, 0, 0));
    const bool narrowZ = WallBetween(p, p + CVec3(0, 0, r)) && WallBetween(p, p - CVec3(0, 0, r));
    return !narrowX && !narrowZ;
}

CVec3 CWardelAgent::SparePlace(int32_t member, const CVec3& e, const CVec3& v, const CVec3* avoid)
{
    const float meter = GetOneMeter();
    const float spacing = kSpareSpacing * meter;
    CVec3 held;
    if (avoid == nullptr && m_team->GetSpareOffset(member, held) &&
        m_team->IsPlaceFree(v + held, member, spacing))
        return held;
    m_team->DropSpareOffset(member);
    // Rings round the VIP from the first ring out: the innermost ring with a free place, and
    // on it the place nearest to the escort.
    const float d = m_team->GetDistanceToVip();
    CVec3 best;
    float bestDistance = -1.0f;
    int32_t ring = 0;
    for (float radius = kSpareFirstRing * meter; radius <= kSpareFarthest * d && bestDistance < 0.0f;
         radius += kSpareRingStep * meter, ++ring) {
        // An even count: each place has one straight across the VIP.
        const int32_t count = std::max(6, 2 * int32_t(2.0f * kHalfPi * radius / spacing));
        for (int32_t j = 0; j < count; ++j) {
            const float angle = (float(j) + 0.5f * float(ring % 2)) * 4.0f * kHalfPi / float(count);
            const CVec3 p = v + CVec3(std::sin(angle), 0.0f, std::cos(angle)) * radius;
            const float distance = (p - e).SquaredLengthXZ();
            if (bestDistance >= 0.0f && distance >= bestDistance)
                continue;
            if (avoid != nullptr && (p - *avoid).SquaredLengthXZ() < spacing * spacing)
                continue;
            if (!m_team->IsPlaceFree(p, member, spacing) || !FreeFloor(v, p, meter))
                continue;
            best = p - v;
            bestDistance = distance;
        }
    }
    if (bestDistance >= 0.0f)
        m_team->SetSpareOffset(member, best);
    return best;
}

bool CWardelAgent::Aim(const CVec3& v, const CVec3& offset, float meter)
{
    // A wall between the VIP and the guard point: stop one escort width short of it.
    bool reachable = true;
    const bool pulled = CWardelTeam::StopShortOfWalls(
        v, offset, m_width != nullptr ? m_width->GetValue() : 0.0f, m_target, reachable);
    m_reachable = reachable ? 1 : 0;
    // Stand on the ground when there is ground close below.
    CHitRecord ground;
    HostRayCast(m_target, m_target - CVec3::kUnitY * m_groundRayLength, nullptr, kHostQueryWalls, &ground);
    if (Hit(ground))
        m_target = ground.point + CVec3::kUnitY * meter;
    return pulled;
}

bool CWardelAgent::StandAside(const CVec3& v, bool pulled, float meter)
{
    const int16_t slot = m_team->GetGuardSlot(GetBrain()->GetEntity());
    const float apart = kStopsApart * meter;
    for (int32_t ring = 1; ring <= kAsideRings; ++ring) {
        const float radius = float(ring) * kAsideStep * meter;
        for (int32_t j = 0; j < kAsideCount; ++j) {
            const float angle = float(j) * 4.0f * kHalfPi / float(kAsideCount);
            const CVec3 p = m_target + CVec3(std::sin(angle), 0.0f, std::cos(angle)) * radius;
            if ((p - v).SquaredLengthXZ() < apart * apart || m_team->IsStopTaken(p, slot, pulled, apart) ||
                !FreeFloor(v, p, meter))
                continue;
            m_target = p;
            return true;
        }
    }
    return false;
}

bool CWardelAgent::Stuck(const CVec3& target, float h, float now, float meter)
{
    if (m_bestDistance < 0.0f ||
        (target - m_progressTarget).SquaredLengthXZ() > kTargetMoved * kTargetMoved * meter * meter) {
        m_progressTarget = target;
        m_bestDistance = h;
        m_progressTime = now;
        m_stuckCount = 0;
        m_standing = 0;
        return false;
    }
    if (h <= m_pathFinder->GetDistGoal() + kProgress * meter || h < m_bestDistance - kProgress * meter) {
        m_bestDistance = h;
        m_progressTime = now;
        return false;
    }
    if (now - m_progressTime <= kStuckSeconds)
        return false;
    m_progressTime = now;
    ++m_stuckCount;
    return true;
}

bool CWardelAgent::Think()
{
    GetActionSet()->Reset();
    if (m_pathFinder == nullptr || m_team == nullptr)
        return false;
    CEntity* self = GetBrain()->GetEntity();
    const CEntity* vip = m_team->GetVip();
    const int16_t slot = m_team->GetGuardSlot(self);
    if (slot < 0 || uint32_t(slot) >= m_team->GetCapacity() || vip == nullptr)
        return false;
    const float meter = GetOneMeter();
    const bool draw = ShowCoverage != 0;
    const CVec3 e = self->GetPosition();
    const CVec3 v = vip->GetPosition();
    const float d = m_team->GetDistanceToVip();
    // A member without a slot takes a free place of its own once the VIP stands, so that
    // the spares do not pile onto one spot by it.
    bool spare = m_team->GetMemberOffset(slot) == CVec3();
    const bool vipStands = vip->GetSpeed() == 0.0f;
    if (spare && !vipStands)
        m_team->DropSpareOffset(slot);
    CVec3 offset = spare && vipStands ? SparePlace(slot, e, v, nullptr) : m_team->GetMemberOffset(slot);
    const bool pulled = Aim(v, offset, meter);
    // Another member stops within a body width and a margin of this stopping point (guard
    // points pulled short of one wall, or close directions): rather than stand inside it,
    // one of the two (the one pulled short first) stands aside, on the nearest free floor
    // clear of the others' stopping points, or failing that on a spare place.
    m_team->DropStopOffset(slot);
    if (!spare && vipStands && m_reachable) {
        const float apart = kStopsApart * meter;
        bool taken = m_team->IsStopTaken(m_target, slot, pulled, apart);
        if (taken && StandAside(v, pulled, meter))
            taken = false;
        if (taken) {
            spare = true;
            offset = SparePlace(slot, e, v, nullptr);
            Aim(v, offset, meter);
        } else {
            m_team->SetStopOffset(slot, m_target - v, pulled);
        }
    }
    const bool hasPlace = spare && !(offset == CVec3());
    const float dist0 = (v + offset - e).Length();
    if (draw)
        HostDrawPoint(m_target, 0, 255, 0);
    const float q = CVec3::SquaredDistance(e, m_target);
    m_targetDistance2 = q;

    const bool hasSlot = !spare && !(offset == CVec3()) && m_reachable;
    float t = hasPlace ? kSpareHold * kSpareHold * meter * meter : d * d * 0.25f;
    if (!hasSlot) {
        if (m_holding)
            t *= 2.0f;
        if (q <= t) {
            m_rotate->SetValue(HeadingAwayFrom(v, e));
            m_speed->SetValue(0.0f);
            m_holding = 1;
            Watch();
            return true;
        }
    }

    const float h = std::sqrt((m_target - e).SquaredLengthXZ());
    if (Stuck(m_target, h, GetFrameStartTime(), meter)) {
        // Stepping back and forth, or pressed against a wall: plan again; a spare takes
        // another free place, the nearest to where it stands; failing twice, it stands.
        m_pathFinder->RelaunchPath();
        if (hasPlace) {
            const CVec3 stuckAt = v + offset;
            SparePlace(slot, e, v, &stuckAt);
        }
        m_standing = m_stuckCount >= 2 ? 1 : 0;
    }
    if (m_standing) {
        m_rotate->SetValue(HeadingAwayFrom(v, e));
        m_speed->SetValue(0.0f);
        m_holding = 1;
        Watch();
        return true;
    }
    m_holding = 0;
    if (!m_pathFinder->FindNextMove(m_target)) {
        // No path to the guard point: stand. Answering false would apply no actions at
        // all, and a body that keeps its speed between thinks would walk on blind.
        m_speed->SetValue(0.0f);
        return true;
    }
    if (draw) {
        HostDrawLine(e, m_pathFinder->GetSubGoal(), 0, 0, 255);
        HostDrawPoint(m_pathFinder->GetGoal(), 0, 0, 255);
    }
    FarModeStep(h, meter, m_farMode, m_farThreshold);
    if (CActionSpeed* speed = m_pathFinder->GetSpeedAction()) {
        const CEntityMaxSpeed* maxSpeed = m_pathFinder->GetMaxSpeedAttribute();
        speed->SetValue(SpeedLaw(h, m_pathFinder->GetDistGoal(),
                                 maxSpeed != nullptr ? maxSpeed->GetValue() : 0.0f, m_farMode != 0));
    }
    GetActionSet()->Merge(*m_pathFinder->GetActionSet());
    m_pathFinder->SetDistGoal(hasPlace                     ? kSpareGoal * meter
                              : m_pathFinder->HasArrived() ? meter
                                                           : 0.4f * meter);

    const CActionRotate* finderRotate = m_pathFinder->GetRotateAction();
    if (hasSlot) {
        if (dist0 < m_lookOutDistance) {
            m_lookOut = 1;
            m_lookOutDistance = 6.0f * meter;
            float a = NormalizeAngle180(HeadingAwayFrom(v, m_target));
            if (a < 0.0f)
                a += 360.0f;
            if (m_torsoRotate != nullptr)
                m_torsoRotate->SetValue(a);
            if (!m_rotate->IsSet())
                m_rotate->SetValue(a);
            if (draw) {
                const CGuardNodeRecord* record = m_team->GetCurrentRecord();
                const uint16_t* watched = m_team->GetWatchedList(slot);
                for (int32_t i = 0;
                     record != nullptr && i < kMaxAccessWayClusters && watched[i] != kNoCluster; ++i)
                    HostDrawLine(e, record->clusters[watched[i]].nearest, 255, 0, 255);
                const uint16_t* arcs = nullptr;
                const int32_t count = m_team->GetAccessWays()->GetAccessWays(m_team->GetCurrentNode(), arcs);
                for (int32_t i = 0; i < count; ++i)
                    if (const CGraphArc* arc = m_team->GetGraph()->GetArc(arcs[i]);
                        arc != nullptr && arc->GetTo())
                        HostDrawPoint(arc->GetTo()->GetPosition(), 0, 255, 0);
            }
        } else if (finderRotate != nullptr && finderRotate->IsSet()) {
            m_lookOut = 0;
            m_lookOutDistance = 5.0f * meter;
        }
        Watch();
        return true;
    }
    // The slow-down near the VIP compares the distance with 1.5 x the squared hold radius
    // (a length against a squared length): for the usual 3 m guard distance it starts
    // 3.4 m out, which is the walk-in the escorts are tuned for.
    if (dist0 < 1.5f * t)
        m_speed->SetValue(m_speed->GetValue() * 0.25f);
    if (!m_holding && m_torsoRotate != nullptr && finderRotate != nullptr)
        m_torsoRotate->SetValue(finderRotate->GetValue());
    return true;
}

bool CWardelAgent::Watch()
{
    if (m_team == nullptr)
        return false;
    CEntity* self = GetBrain()->GetEntity();
    const int16_t slot = m_team->GetGuardSlot(self);
    const CEntity* vip = m_team->GetVip();
    if (slot < 0 || uint32_t(slot) >= m_team->GetCapacity() || vip == nullptr)
        return false;
    const uint16_t* watched = m_team->GetWatchedList(slot);
    const CGuardNodeRecord* record = m_team->GetCurrentRecord();
    const float now = GetFrameStartTime();
    const float meter = GetOneMeter();
    const CVec3 e = self->GetPosition();
    const CVec3 v = vip->GetPosition();

    const bool onPost = vip->GetSpeed() == 0.0f && (m_pathFinder->HasArrived() || m_holding);
    if (!onPost) {
        m_watching = 0;
        return true;
    }
    if (!m_watching) {
        m_lastSwitch = now;
        m_watchedCluster = m_watchIndex = -1;
        m_scanAll = 1;
        for (int32_t p = 0; p < kMaxAccessWayClusters; ++p)
            if (watched[p] != kNoCluster) {
                m_watchedCluster = watched[p];
                m_watchIndex = p;
                m_restart = 1;
                m_scanAll = 0;
                break;
            }
        m_crouchChoice = AiRandom() % 2;
        m_watching = 1;
    }

    if (record != nullptr && (now > m_lastSwitch + 1.0f || m_restart)) {
        if (m_restart) {
            m_restart = 0;
            m_watchIndex = -1;
        }
        bool wrapped = false;
        int32_t p = (m_watchIndex + 1) % kMaxAccessWayClusters;
        for (int32_t tried = 0; tried < kMaxAccessWayClusters; ++tried, p = (p + 1) % kMaxAccessWayClusters) {
            if (m_scanAll) {
                const CAccessWayCluster& cluster = record->clusters[p];
                if (cluster.InUse() &&
                    (v - e).GetNormalized().Dot((cluster.nearest - e).GetNormalized()) <= 0.7f) {
                    m_watchedCluster = m_watchIndex = p;
                    m_lastSwitch = now;
                    break;
                }
                continue;
            }
            const uint16_t c = watched[p];
            if (c == kNoCluster) {
                if (!wrapped) {
                    wrapped = true;
                    p = -1; // continues from the start of the list
                    continue;
                }
                m_watchIndex = 0;
                m_watchedCluster = watched[0];
                m_lastSwitch = now;
                break;
            }
            // Only a way in clear sight is watched: a ray stopped by a wall short of the
            // way watches the wall.
            CHitRecord hit;
            HostRayCast(e, record->clusters[c].nearest, self, kHostQuerySight, &hit);
            if (!Hit(hit) && (hit.point - e).SquaredLength() > 4.0f * meter * meter) {
                m_watchedCluster = c;
                m_watchIndex = p;
                m_lastSwitch = now;
                break;
            }
        }
    }

    const bool hasCluster = record != nullptr && m_watchedCluster >= 0 &&
                            m_watchedCluster < kMaxAccessWayClusters &&
                            record->clusters[m_watchedCluster].InUse();
    CVec3 aim = self->GetDirection();
    if (hasCluster) {
        const CVec3 f = record->clusters[m_watchedCluster].nearest - e;
        const CVec3 fh = CVec3(f.x, 0.0f, f.z).GetNormalized();
        aim = f.GetNormalized();
        if (fh.Dot(self->GetDirection()) <= 0.75f) {
            if (fh.SquaredLength() != 0.0f)
                m_rotate->SetValue(HeadingOf(fh));
            return true;
        }
    }
    if (m_shoot != nullptr)
        m_shoot->SetTarget(aim);
    if (m_crouchChoice == 1 && m_crouch != nullptr)
        m_crouch->SetValue(true);
    if (ShowCoverage != 0 && hasCluster)
        HostDrawLine(e, record->clusters[m_watchedCluster].nearest, 0, 0, 255);
    return true;
}

} // namespace Zelk
