#include "ai/behaviours/wardel_agent.h"
#include "ai/behaviours/escort_floor.h"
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

// A square body of half-width c walks straight from a to b: no wall on the line between them
// nor on the lines its sides sweep.
bool ClearWalk(const CVec3& a, const CVec3& b, float c)
{
    const CVec3 d(b.x - a.x, 0.0f, b.z - a.z);
    const float length = d.Length();
    if (length == 0.0f)
        return true;
    const CVec3 side = CVec3(-d.z, 0.0f, d.x) * (c / length);
    return !WallBetween(a, b) && !WallBetween(a + side, b + side) && !WallBetween(a - side, b - side);
}

// Spare places (metres): about a body width apart, from kSpareFirst from the VIP outwards, so
// that the spares stand close round the VIP and leave it room. The places tried lie on a
// fine square grid round the VIP, in bands of the walk from the VIP: the nearest band with
// a free place wins, and in it the place nearest to the escort. A spare walks to within
// kSpareGoal of its place and holds within kSpareHold, so that two spares on neighbouring
// places stay more than 0.5 m apart.
constexpr float kSpareSpacing = 0.58f;
constexpr float kSpareFirst = 0.9f; // from the VIP: room to turn and step off without pushing
constexpr float kSpareHold = 0.03f;
constexpr float kSpareGoal = 0.02f;
constexpr float kSpareGrid = 0.1f;
constexpr float kSpareBand = 0.2f;
constexpr float kSpareFarthest = 3.0f; // times the guard distance
constexpr float kSpareRecheck = 1.0f;  // seconds between a spare's looks for a nearer place
// A stopping point where the body does not fit, or that does not see all the ways its member
// watches, moves as far as a stand-aside would; worked out again once its target moves this far.
constexpr float kSightKept = 0.05f;
// A place lies clear of walls by half the escort's width; an escort without a width
// attribute counts as kDefaultWidth wide.
constexpr float kDefaultWidth = 0.6f;
// A place not in straight sight of the VIP is reached when one that another member holds
// within this distance sees it.
constexpr float kPlaceReach = 1.5f;
// No progress of kProgress metres for kStuckSeconds: the escort plans again.
constexpr float kStuckSeconds = 3.0f;
constexpr float kProgress = 0.3f;
// Within kProgress of its goal, an escort that came no nearer by kStallGain for
// kStallSeconds stands where it is.
constexpr float kStallSeconds = 0.5f;
constexpr float kStallGain = 0.02f;
// While the VIP walks, an escort nearer than this does not step towards it, and one this
// near ahead of it and within kOutOfTheWay of the line it walks steps off that line.
constexpr float kGiveWay = 1.2f;
constexpr float kOutOfTheWay = 0.8f;
// An escort this near a standing VIP, walking at it to a point beyond it, walks round it.
constexpr float kWalkRound = 1.0f;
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

float CWardelAgent::Clearance(float meter) const
{
    return 0.5f * (m_width != nullptr ? m_width->GetValue() : kDefaultWidth * meter);
}

float CWardelAgent::WalkTo(const CVec3& v, const CVec3& p, int32_t member, float meter) const
{
    // Past the end of p by the clearance, so that a wall just behind p also counts.
    const auto clear = [&](const CVec3& from) {
        const CVec3 d = CVec3(p.x - from.x, 0.0f, p.z - from.z);
        const float length = d.Length();
        return length != 0.0f && !WallBetween(from, p + d * (Clearance(meter) / length));
    };
    const float straight = std::sqrt((p - v).SquaredLengthXZ());
    if (clear(v))
        return straight;
    // Round a corner or through a door: seen from a place another member holds near it, the
    // walk to that place and on. A stopping point counts as walked to straight.
    const float reach2 = kPlaceReach * kPlaceReach * meter * meter;
    float walk = -1.0f;
    for (int32_t i = 0; i < int32_t(m_team->GetCapacity()); ++i) {
        CVec3 offset;
        for (bool stop : {false, true}) {
            if (i == member || !(stop ? m_team->GetStopOffset(i, offset) : m_team->GetSpareOffset(i, offset)))
                continue;
            const CVec3 place = v + offset;
            const float via = (stop ? std::sqrt(offset.SquaredLengthXZ()) : m_team->GetSpareWalk(i)) +
                              std::sqrt((place - p).SquaredLengthXZ());
            if ((place - p).SquaredLengthXZ() <= reach2 && (walk < 0.0f || via < walk) && clear(place))
                walk = via;
        }
    }
    return walk;
}

bool CWardelAgent::OpenFloor(const CVec3& p, float meter) const
{
    const float c = Clearance(meter);
    return BodyFits(p, c) && !BodyInDoorway(p, c, kDoorwayReach * meter);
}

bool CWardelAgent::FreeFloor(const CVec3& v, const CVec3& p, int32_t member, float meter) const
{
    return OpenFloor(p, meter) && WalkTo(v, p, member, meter) >= 0.0f;
}

bool CWardelAgent::FindSparePlace(int32_t member, const CVec3& e, const CVec3& v, const CVec3* avoid,
                                  float farthest, CVec3& place, float& walk) const
{
    const float meter = GetOneMeter();
    const float spacing = kSpareSpacing * meter;
    const float step = kSpareGrid * meter, band = kSpareBand * meter;
    // Bands of the walk from the VIP: the nearest band with a free place wins, and in it the
    // place nearest to the escort. A walk is never shorter than the straight line, so the
    // places are tried in bands of the straight distance until none can walk nearer.
    int32_t bestBand = -1;
    float bestDistance = 0.0f;
    for (int32_t k = 0;; ++k) {
        const float inner = kSpareFirst * meter + float(k) * band, outer = inner + band;
        if (inner > farthest || (bestBand >= 0 && k > bestBand))
            break;
        // The grid points whose distance from the VIP lies in [inner, outer): row by row, the
        // columns of the band's two arcs.
        const int32_t rows = int32_t(outer / step);
        for (int32_t i = -rows; i <= rows; ++i) {
            const float x = float(i) * step;
            const float z2 = outer * outer - x * x;
            if (z2 <= 0.0f)
                continue;
            const int32_t columns = int32_t(std::sqrt(z2) / step);
            for (int32_t j = -columns; j <= columns; ++j) {
                const CVec3 offset(x, 0.0f, float(j) * step);
                const float r2 = offset.SquaredLengthXZ();
                if (r2 < inner * inner || r2 >= outer * outer)
                    continue;
                const CVec3 p = v + offset;
                const float distance = (p - e).SquaredLengthXZ();
                if (bestBand == k && distance >= bestDistance)
                    continue;
                if (avoid != nullptr && (p - *avoid).SquaredLengthXZ() < spacing * spacing)
                    continue;
                if (!m_team->IsPlaceFree(p, member, spacing) || !OpenFloor(p, meter))
                    continue;
                const float w = WalkTo(v, p, member, meter);
                if (w < 0.0f || w > farthest)
                    continue;
                const int32_t b = int32_t((w - kSpareFirst * meter) / band);
                if (bestBand >= 0 && (b > bestBand || (b == bestBand && distance >= bestDistance)))
                    continue;
                place = offset;
                walk = w;
                bestBand = b;
                bestDistance = distance;
            }
        }
    }
    return bestBand >= 0;
}

CVec3 CWardelAgent::SparePlace(int32_t member, const CVec3& e, const CVec3& v, const CVec3* avoid)
{
    const float meter = GetOneMeter();
    // A place it could not reach stays shunned while the VIP stands.
    if (avoid != nullptr) {
        m_unreachablePlace = *avoid;
        m_shunning = 1;
    }
    const CVec3* shun = m_shunning ? &m_unreachablePlace : nullptr;
    CVec3 place;
    float walk = 0.0f;
    if (avoid == nullptr && m_team->GetSpareOffset(member, place) &&
        m_team->IsPlaceFree(v + place, member, kSpareSpacing * meter)) {
        // Now and then a spare looks for a free place a band nearer the VIP than its own:
        // places that members left for others since it chose would otherwise stay empty.
        const float now = GetFrameStartTime();
        if (now < m_nextPlaceCheck)
            return place;
        m_nextPlaceCheck = now + kSpareRecheck;
        CVec3 nearer;
        const float held = WalkTo(v, v + place, member, meter);
        if (held >= 0.0f && FindSparePlace(member, e, v, shun, held - kSpareBand * meter, nearer, walk)) {
            m_team->SetSpareOffset(member, nearer, walk);
            return nearer;
        }
        return place;
    }
    m_team->DropSpareOffset(member);
    place = CVec3();
    if (FindSparePlace(member, e, v, shun, kSpareFarthest * m_team->GetDistanceToVip(), place, walk))
        m_team->SetSpareOffset(member, place, walk);
    return place;
}

bool CWardelAgent::Aim(const CVec3& v, const CVec3& offset, float meter, bool freePlace)
{
    // A wall between the VIP and the guard point: stop one escort width short of it. A free
    // place was found on free floor (round a corner, or a little short of a wall) and stays.
    bool reachable = true;
    bool pulled = false;
    if (freePlace)
        m_target = v + offset;
    else
        pulled = CWardelTeam::StopShortOfWalls(v, offset, m_width != nullptr ? m_width->GetValue() : 0.0f,
                                               m_target, reachable);
    m_reachable = reachable ? 1 : 0;
    // Stand on the ground when there is ground close below.
    CHitRecord ground;
    HostRayCast(m_target, m_target - CVec3::kUnitY * m_groundRayLength, nullptr, kHostQueryWalls, &ground);
    if (HitOnSegment(ground))
        m_target = ground.point + CVec3::kUnitY * meter;
    return pulled;
}

int32_t CWardelAgent::WaysInSight(const CVec3& p, int16_t slot, float meter) const
{
    // As the team counts a way seen: from p and from each place kSightMargin round it.
    const float r = kSightMargin * meter;
    const CVec3 round[] = {CVec3(), CVec3(r, 0, 0), CVec3(-r, 0, 0), CVec3(0, 0, r), CVec3(0, 0, -r)};
    const CGuardNodeRecord* record = m_team->GetCurrentRecord();
    const uint16_t* watched = m_team->GetWatchedList(slot);
    int32_t seen = 0;
    for (int32_t i = 0; record != nullptr && i < kMaxAccessWayClusters && watched[i] != kNoCluster; ++i) {
        bool inSight = true;
        for (const CVec3& step : round) {
            if (WallBetween(p, p + step))
                continue; // no place to rest
            CHitRecord hit;
            HostRayCast(p + step, record->clusters[watched[i]].nearest, GetBrain()->GetEntity(),
                        kHostQueryWalls, &hit);
            inSight = inSight && !HitOnSegment(hit);
        }
        seen += inSight ? 1 : 0;
    }
    return seen;
}

void CWardelAgent::SettleStop(const CVec3& v, int16_t slot, float meter)
{
    if (m_sightSlot == slot &&
        (m_target - m_sightFor).SquaredLength() <= kSightKept * kSightKept * meter * meter) {
        m_target = m_sightTarget;
        return;
    }
    m_sightSlot = slot;
    m_sightFor = m_target;
    const uint16_t* watched = m_team->GetWatchedList(slot);
    int32_t total = 0;
    while (total < kMaxAccessWayClusters && watched[total] != kNoCluster)
        ++total;
    // The point itself when the body fits there, else the nearest free floor round it; and
    // one that sees more of the watched ways before one nearer that sees fewer.
    int32_t best = FreeFloor(v, m_target, slot, meter) ? WaysInSight(m_target, slot, meter) : -1;
    CVec3 bestPoint = m_target;
    for (int32_t ring = 1; ring <= kAsideRings && best < total; ++ring) {
        for (int32_t j = 0; j < kAsideCount && best < total; ++j) {
            const CVec3 p = AsidePlace(m_target, ring, j, meter);
            const int32_t seen = WaysInSight(p, slot, meter);
            if (seen > best && FreeFloor(v, p, slot, meter)) {
                best = seen;
                bestPoint = p;
            }
        }
    }
    m_sightTarget = bestPoint;
    m_target = bestPoint;
}

bool CWardelAgent::StandAside(const CVec3& v, bool pulled, float meter)
{
    const int16_t slot = m_team->GetGuardSlot(GetBrain()->GetEntity());
    const float apart = kStopsApart * meter;
    for (int32_t ring = 1; ring <= kAsideRings; ++ring) {
        for (int32_t j = 0; j < kAsideCount; ++j) {
            const CVec3 p = AsidePlace(m_target, ring, j, meter);
            if ((p - v).SquaredLengthXZ() < apart * apart || m_team->IsStopTaken(p, slot, pulled, apart) ||
                !FreeFloor(v, p, slot, meter))
                continue;
            m_target = p;
            return true;
        }
    }
    return false;
}

bool CWardelAgent::StepAsideForVip(const CVec3& e, const CEntity& vip, float meter)
{
    // The VIP walks faster than its escorts: one ahead of it, near the line it walks, would
    // be run into and push it off its course.
    const float heading = vip.GetAngles().y * kDegToRad;
    const CVec3 ahead(std::sin(heading), 0.0f, std::cos(heading));
    const CVec3 fromVip = e - vip.GetPosition();
    const float along = fromVip.x * ahead.x + fromVip.z * ahead.z;
    const float across = fromVip.x * ahead.z - fromVip.z * ahead.x;
    if (!(along > 0.0f && along < kGiveWay * meter && std::fabs(across) < kOutOfTheWay * meter))
        return false;
    // Off the line on its own side, at full speed.
    const CVec3 side = across >= 0.0f ? CVec3(ahead.z, 0.0f, -ahead.x) : CVec3(-ahead.z, 0.0f, ahead.x);
    const CEntityMaxSpeed* maxSpeed = m_pathFinder->GetMaxSpeedAttribute();
    m_rotate->SetValue(HeadingOf(side));
    m_speed->SetValue(maxSpeed != nullptr ? maxSpeed->GetValue() : 0.0f);
    m_holding = 0;
    return true;
}

bool CWardelAgent::Stuck(const CVec3& target, float h, float now, float meter, bool vipStands)
{
    // A target that moved is a new one; one that stands moves on less far, so that an
    // escort standing short of it walks on as soon as it can come nearer.
    const float moved = (m_stalled ? kStallGain : kTargetMoved) * meter;
    if (m_bestDistance < 0.0f || (target - m_progressTarget).SquaredLengthXZ() > moved * moved) {
        m_progressTarget = target;
        m_bestDistance = h;
        m_progressTime = now;
        m_stuckCount = 0;
        m_standing = m_stalled = 0;
        return false;
    }
    // Near the target a box can stop the body short of it (the body is square, the target
    // only kept clear along the line from the VIP): it stands there rather than go round
    // again and again.
    // Only while the VIP stands: following it, an escort keeps its distance by design.
    const bool near = vipStands && h <= m_pathFinder->GetDistGoal() + kProgress * meter;
    if (h < m_bestDistance - (near ? kStallGain : kProgress) * meter) {
        m_bestDistance = h;
        m_progressTime = now;
        return false;
    }
    if (now - m_progressTime <= (near ? kStallSeconds : kStuckSeconds))
        return false;
    m_progressTime = now;
    if (near) {
        m_stalled = 1;
        return false;
    }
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
    if (!vipStands) {
        if (spare)
            m_team->DropSpareOffset(slot);
        m_shunning = 0;
    }
    CVec3 offset = spare && vipStands ? SparePlace(slot, e, v, nullptr) : m_team->GetMemberOffset(slot);
    const bool pulled = Aim(v, offset, meter, spare && !(offset == CVec3()));
    // Another member stops within a body width and a margin of this stopping point (guard
    // points pulled short of one wall, or close directions): rather than stand inside it,
    // one of the two (the one pulled short first) stands aside, on the nearest free floor
    // clear of the others' stopping points, or failing that on a spare place.
    m_team->DropStopOffset(slot);
    // A member that gave up its guard point keeps to a free place until it gets another point.
    if (!vipStands || !(m_team->GetMemberOffset(slot) == m_yieldedGuard))
        m_yielded = 0;
    if (!spare && vipStands) {
        // A guard point behind a wall right by the VIP cannot be stood on at all: the member
        // takes a free place like a spare rather than hold wherever it came within reach.
        bool taken = !m_reachable || m_yielded;
        if (!taken) {
            SettleStop(v, slot, meter);
            const float apart = kStopsApart * meter;
            // One held back short of its point stands where it is: when that spot is taken, it
            // goes to a free place rather than to another point it may not reach either.
            const bool heldBackInPlace = IsStanding() && m_team->IsStopTaken(e, slot, pulled, apart);
            if (heldBackInPlace) {
                m_yielded = 1;
                m_yieldedGuard = m_team->GetMemberOffset(slot);
            }
            taken = heldBackInPlace || m_team->IsStopTaken(m_target, slot, pulled, apart);
            if (taken && !heldBackInPlace && StandAside(v, pulled, meter))
                taken = false;
        }
        if (taken) {
            // Reachable still tells of the guard point, not of the free place.
            const uint8_t reachable = m_reachable;
            spare = true;
            offset = SparePlace(slot, e, v, nullptr);
            Aim(v, offset, meter, !(offset == CVec3()));
            m_reachable = reachable;
        } else {
            m_team->SetStopOffset(slot, (IsStanding() ? e : m_target) - v, pulled);
        }
    }
    const bool hasPlace = spare && !(offset == CVec3());
    const float dist0 = (v + offset - e).Length();
    if (draw)
        HostDrawPoint(m_target, 0, 255, 0);
    const float q = CVec3::SquaredDistance(e, m_target);
    m_targetDistance2 = q;
    if (!vipStands && StepAsideForVip(e, *vip, meter))
        return true;

    const bool hasSlot = !spare && !(offset == CVec3()) && m_reachable;
    float t = hasPlace ? kSpareHold * kSpareHold * meter * meter : d * d * 0.25f;
    if (!hasSlot) {
        if (m_holding && !hasPlace)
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
    if (Stuck(m_target, h, GetFrameStartTime(), meter, vipStands)) {
        // Stepping back and forth, or pressed against a wall: plan again; a spare takes
        // another free place, the nearest to where it stands; failing twice, it stands.
        m_pathFinder->RelaunchPath();
        if (hasPlace) {
            const CVec3 stuckAt = v + offset;
            SparePlace(slot, e, v, &stuckAt);
        }
        m_standing = m_stuckCount >= 2 ? 1 : 0;
    }
    if (m_stalled && hasPlace && h > 2.0f * kSpareHold * meter) {
        // Held back short of its place by a wall: a spare takes another place rather than
        // stand where the next one may have to stand.
        const CVec3 stalledAt = v + offset;
        SparePlace(slot, e, v, &stalledAt);
        m_stalled = 0;
        m_bestDistance = -1.0f;
    }
    if (m_standing || m_stalled) {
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
    // Near its stopping point the path's nodes lie round it: steering by them, an escort
    // circles the point and stalls short of it, where a door jamb may hide its ways. With the
    // way clear for its body it walks straight on.
    if (vipStands && h <= m_pathFinder->GetDistGoal() + kProgress * meter && m_speed->IsSet() &&
        ClearWalk(e, m_target, Clearance(meter)))
        m_rotate->SetValue(HeadingAwayFrom(e, m_target));
    // A walking VIP has the way: an escort about to step into it waits, rather than push the
    // VIP off its course (their bodies meet; the escorts cross its way to reach their points).
    const CVec3 toVip = v - e, step = m_pathFinder->GetSubGoal() - e;
    if (!vipStands && toVip.SquaredLengthXZ() < kGiveWay * kGiveWay * meter * meter &&
        toVip.x * step.x + toVip.z * step.z > 0.0f && m_speed->IsSet())
        m_speed->SetValue(0.0f);
    // Nor does one push a standing VIP: a point beyond it, walked to straight through it, would
    // move on with it as it is pushed. Against the VIP the escort walks round it.
    const CVec3 beyond = m_target - v;
    if (vipStands && toVip.SquaredLengthXZ() < kWalkRound * kWalkRound * meter * meter &&
        toVip.x * step.x + toVip.z * step.z > 0.0f && toVip.x * beyond.x + toVip.z * beyond.z > 0.0f &&
        m_speed->IsSet()) {
        const float turn = toVip.x * beyond.z - toVip.z * beyond.x;
        const CVec3 round = turn >= 0.0f ? CVec3(-toVip.z, 0.0f, toVip.x) : CVec3(toVip.z, 0.0f, -toVip.x);
        m_rotate->SetValue(HeadingOf(round));
    }
    m_pathFinder->SetDistGoal(hasPlace                     ? kSpareGoal * meter
                              : hasSlot && vipStands       ? kSlotGoal * meter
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
            if (!HitOnSegment(hit) && (hit.point - e).SquaredLength() > 4.0f * meter * meter) {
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
