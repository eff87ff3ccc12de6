#include "ai/behaviours/wardel_agent.h"
#include "ai/behaviours/escort_floor.h"
#include "ai/behaviours/escort_rest.h"
#include "ai/behaviours/keep_off_constraint.h"
#include "ai/behaviours/wardel_team.h"
#include "ai/navigation/access_ways_data.h"
#include "ai/navigation/path_finder.h"
#include "ai/navigation/path_record.h"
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

CVec3 Ahead(float heading)
{
    const float radians = heading * kDegToRad;
    return CVec3(std::sin(radians), 0.0f, std::cos(radians));
}

// A spare walks to within kSpareGoal of its place and holds within kSpareHold; a body that
// moves as it is asked (it presses on nothing) lands on its place and holds within
// kRestSpareHold, as its neighbours' places lie only a little over a body width apart.
constexpr float kSpareHold = 0.03f;
constexpr float kSpareGoal = 0.02f;
constexpr float kRestSpareHold = 0.005f;
// A stopping point where the body does not fit, or that does not see all the ways its member
// watches, moves as far as a stand-aside would; worked out again once its target moves this far.
constexpr float kSightKept = 0.05f;
// A member whose stop is taken looks up to this many aside steps back along its line of sight.
constexpr int32_t kBackRings = 8;
// No progress of kProgress metres for kStuckSeconds: the escort plans again; after kTries
// such tries it waits, and tries again once its target moves or after kRetrySeconds.
constexpr float kStuckSeconds = 3.0f;
// A spare held back by a member at rest standing in its way (within kHeldTouch of touching it)
// gives its place up after kHeldSeconds: that member does not step aside, and three seconds a
// try kept a crowd of 32 trading places long after the VIP stopped. Only a body that moves as
// it is asked: a character that presses makes its way through a crowd in spurts.
constexpr float kHeldSeconds = 2.0f;
constexpr float kHeldTouch = 0.1f;
constexpr float kProgress = 0.3f;
constexpr int32_t kTries = 2;
constexpr float kRetrySeconds = 8.0f;
// A try that made no progress far from the target: the escort backs off for kBackOffSeconds,
// turned kBackOffTurn degrees from where it faced.
constexpr float kBackOffSeconds = 1.0f;
constexpr float kBackOffTurn = 135.0f;
// Metres from a standing VIP within which an escort does not back off.
constexpr float kBackOffFromVip = 3.0f;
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
// Metres: round a standing VIP no escort's velocity points into its half width, the escort's
// and kKeepOutMargin; nor towards an escort standing still within a body width and kApartMargin
// (a body that presses on what it meets) or kRestApartMargin (one that presses on nothing,
// which stands as near its neighbours as the team's spare places lie).
constexpr float kApartMargin = 0.05f;
constexpr float kRestApartMargin = 0.01f;
// An escort touches another body within their two half widths and kTouchMargin metres (bodies
// in contact stand that far apart, give or take the physics' slop), and steps away from it
// unless its move leads away by at least kAwayShare of its speed.
constexpr float kTouchMargin = 0.05f;
constexpr float kAwayShare = 0.5f;
constexpr float kStepAwaySpeed = 0.5f; // metres a second
// A body faces into a keep-out when its heading lies within 60 degrees of the way into it.
constexpr float kFacingInto = 0.5f;
// Degrees between the heading asked for and the body's heading at the next tick from which the
// body turns as it walks.
constexpr float kLagDegrees = 1.0f;
// Seconds an escort presses on one standing still on its path's next node before it leaves the
// path for its target.
constexpr float kPressedFor = 1.0f;
constexpr float kSameThink = 1e-3f; // seconds within which two think times are one
// A move into a wall within a body's half width and kWallMargin metres slides along it when it
// meets the wall at a slant (less than kSlideShare of it heads into the wall).
constexpr float kWallMargin = 0.05f;
constexpr float kSlideShare = 0.7f;
// Metres between the lanes tried for a body held by a wall's end at its side; between the
// lanes looked through first for the one lane of a door a few millimetres wider than the
// body; and to either side of a lane within which, both ways, no lane is free (such a door's).
constexpr float kJambStep = 0.02f;
constexpr float kFineJambStep = 0.0005f;
constexpr float kNarrowLane = 0.01f;
// A target that moved this far is a new one.
constexpr float kTargetMoved = 1.0f;
// Metres of walk round a VIP that plugs an aisle, at most, for a guard held from its point
// beyond it: some 15 s at a walk. Round a longer aisle its ways would stay unwatched longer
// than the team takes to settle, and it watches from its own side instead.
constexpr float kRoundWalk = 30.0f;
// Seconds of a step when the agent has not thought before (the host's usual frame).
constexpr float kFirstStep = 1.0f / 30.0f;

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
    m_target = CVec3();
    m_targetDistance2 = 100.0f * meter;
    if (m_pathFinder == nullptr || !HasMoveActions())
        return false;
    m_team = nullptr;
    m_state = EState::kWalking;
    m_lookOut = 0;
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

const CVec3 CWardelAgent::kNoNode(0.0f, -1e30f, 0.0f);

float CWardelAgent::Clearance(float meter) const
{
    return 0.5f * BodyWidthOf(GetBrain()->GetEntity(), meter);
}

float CWardelAgent::ApartMargin() const
{
    return m_lags ? kApartMargin : kRestApartMargin;
}

float CWardelAgent::StopsApart(float meter) const
{
    return std::fmax(kStopsApart * meter, 2.0f * Clearance(meter) + ApartMargin() * meter);
}

bool CWardelAgent::Think()
{
    GetActionSet()->Reset();
    CTick t;
    if (!Snapshot(t))
        return false;
    Act(t);
    // The heading asked for, to tell at the next tick whether the body turned to it at once.
    m_asked = m_rotate->IsSet();
    m_askedHeading = m_rotate->GetValue();
    return true;
}

void CWardelAgent::Act(CTick& t)
{
    ChooseTarget(t);
    // A body that moves as it is asked passes through others that walk, and can come to rest
    // inside one (two spares that followed the VIP in step, or one handed the place another
    // stood on and could not leave). The keep-outs round its neighbours at rest on their
    // targets then hem it in where it stands: it walks on to its own target through them,
    // where there is room for it. Only where nothing but bodies stands in its way, walls nor
    // the VIP: held back by those, it would pile up inside the others held back with it; nor
    // through one that stands held back short of its target, for the same reason.
    t.inside = !m_lags && InsideRestingBody(t) && StraightWayClear(t);
    UpdateState(t);
    // A spare stalled just short of its place (it gives up a place it stalls farther from)
    // stands there until the place moves: for the team it rests on it as one holding does.
    // Counted as on its way, a spare stalled a centimetre off its place kept the crowd from ever
    // being at rest, and no place was eased into the holes between the others (twelve spares
    // of 32 stood 3.3-4.6 m out in an aisle). Not a guard stalled short of its stop: it
    // stands up to 0.3 m off it, and counted at rest, it left spares farther out on two levels.
    const bool stalledOnPlace = m_state == EState::kStalled && t.hasPlace;
    m_team->SetMemberOnTarget(
        t.slot, t.vipStands && (m_state == EState::kHolding || stalledOnPlace ||
                                (m_state == EState::kWalking && t.h <= m_pathFinder->GetDistGoal())));
    if (m_state == EState::kGivingWay) {
        // Off the line on its own side, at full speed.
        const CVec3 ahead = Ahead(t.vip->GetAngles().y);
        const CVec3 fromVip = t.e - t.v;
        const float across = fromVip.x * ahead.z - fromVip.z * ahead.x;
        const CVec3 side = across >= 0.0f ? CVec3(ahead.z, 0.0f, -ahead.x) : CVec3(-ahead.z, 0.0f, ahead.x);
        const CEntityMaxSpeed* maxSpeed = m_pathFinder->GetMaxSpeedAttribute();
        m_rotate->SetValue(HeadingOf(side));
        m_speed->SetValue(maxSpeed != nullptr ? maxSpeed->GetValue() : 0.0f);
        ClampMove(t);
        return;
    }
    if (m_state == EState::kBackingOff) {
        const CEntityMaxSpeed* maxSpeed = m_pathFinder->GetMaxSpeedAttribute();
        m_rotate->SetValue(m_backOffHeading);
        m_speed->SetValue(maxSpeed != nullptr ? 0.5f * maxSpeed->GetValue() : 0.0f);
        ClampMove(t);
        return;
    }
    if (m_state != EState::kWalking) {
        Stand(t);
        return;
    }
    // A walk round the VIP goes on while the point stays, or while the VIP still plugs the way
    // to it where it moved (the others' claims shift it); walking round, the escort soon has the
    // VIP off the line to the point, and planned through the VIP again it would turn back. A
    // spare the team sent round to a place past the VIP walks round until it is there.
    const bool roundPlace = t.hasPlace && t.vipStands && m_team->GoesRoundVip(t.slot);
    if (m_roundVip || roundPlace) {
        const float moved = kTargetMoved * t.meter;
        RouteRoundVip(t, roundPlace || (t.hasSlot && t.vipStands &&
                                        ((m_target - m_roundVipFor).SquaredLengthXZ() <= moved * moved ||
                                         PluggedByVip(t))));
        m_roundVipFor = m_target;
    }
    if (!Steer(t)) {
        // No path to the target: stand. Answering false would apply no actions at all, and a
        // body that keeps its speed between thinks would walk on blind.
        m_speed->SetValue(0.0f);
        return;
    }
    if (m_roundVip) {
        // The spares step off its next step (one that waits between its tries keeps the lane
        // of its last step, and the spares stay out of the way it walks on); a walk round found
        // too long on its first measure is given up for a point on its own side.
        m_team->OpenRoundLane(t.slot, m_pathFinder->GetSubGoal());
        const float walk = m_pathFinder->GetRemainingDistance();
        if (!m_roundMeasured && walk >= 0.0f) {
            m_roundMeasured = true;
            // A guard whose own side sees none of its ways, in a team with no spare to watch them
            // later, walks round however far: one escort behind a VIP in a 0.8 m aisle, a walk
            // of over 30 m round, took a spare place at its back and watched neither way.
            if (walk > kRoundWalk * t.meter && (roundPlace || m_team->HandPointPastVip(t.slot) ||
                                                m_team->PlaceHeldGuard(t.slot, t.e, true))) {
                RouteRoundVip(t, false);
                if (roundPlace)
                    m_team->ShunSparePlace(t.slot, true);
            } else {
                // Its progress is measured along the walk round from here: against the way
                // through the VIP, 15 m shorter, a guard walking round a warehouse's shelves
                // made none, was found stuck twice on its way and waited 8 s in the next aisle.
                m_bestDistance = std::fmax(walk, t.h);
                m_bestWalk = walk;
                m_progressFrom = t.e;
                m_progressTime = GetFrameStartTime();
            }
        }
    }
    Adjust(t);
    ClampMove(t);
    Face(t);
}

bool CWardelAgent::Snapshot(CTick& t)
{
    if (m_pathFinder == nullptr || m_team == nullptr)
        return false;
    t.self = GetBrain()->GetEntity();
    t.vip = m_team->GetVip();
    t.slot = m_team->GetGuardSlot(t.self);
    if (t.slot < 0 || uint32_t(t.slot) >= m_team->GetCapacity() || t.vip == nullptr)
        return false;
    t.meter = GetOneMeter();
    t.e = t.self->GetPosition();
    t.v = t.vip->GetPosition();
    t.vipStands = t.vip->GetSpeed() == 0.0f;
    // A body that does not turn to the heading asked for at once (a character that turns as it
    // walks, on a physics body that presses on what it meets) needs the crowd's margins.
    if (m_asked && std::fabs(NormalizeAngle180(t.self->GetAngles().y - m_askedHeading)) > kLagDegrees)
        m_lags = true;
    m_team->SetMemberPresses(t.slot, m_lags);
    m_stepLength = m_hasLastPosition ? std::sqrt((t.e - m_lastPosition).SquaredLengthXZ()) : 0.0f;
    m_lastPosition = t.e;
    m_hasLastPosition = true;
    const float now = GetFrameStartTime();
    m_step = m_lastThink >= 0.0f && now > m_lastThink ? now - m_lastThink : kFirstStep;
    m_lastThink = now;
    return true;
}

void CWardelAgent::ChooseTarget(CTick& t)
{
    t.before = m_target;
    // A member without a slot takes the free place the team gives it once the VIP stands, so
    // that the spares do not pile onto one spot by it.
    t.spare = m_team->GetMemberOffset(t.slot) == CVec3();
    t.offset = m_team->GetMemberOffset(t.slot);
    if (!t.spare) {
        // Only once the VIP stands: the points of a walking VIP move on with it before an
        // escort has walked round a wall to one.
        t.hidden = t.vipStands && m_team->IsMemberPointOnFreeFloor(t.slot);
        t.pulled = Aim(t.v, t.offset, t.meter, t.hidden);
        ChooseStop(t);
    }
    m_team->SetSpareWanted(t.slot, t.spare && t.vipStands);
    if (t.spare) {
        if (!t.vipStands || !m_team->GetSpareOffset(t.slot, t.offset))
            t.offset = CVec3();
        t.hasPlace = !(t.offset == CVec3());
        // One that gave its guard point up: reachable still tells of the point, not of the
        // free place.
        const uint8_t reachable = m_reachable;
        Aim(t.v, t.offset, t.meter, t.hasPlace);
        if (!(m_team->GetMemberOffset(t.slot) == CVec3()))
            m_reachable = reachable;
    }
    t.hasSlot = !t.spare && m_reachable;
    KeepTargetOutside(t);
    m_targetDistance2 = CVec3::SquaredDistance(t.e, m_target);
    t.h = std::sqrt((m_target - t.e).SquaredLengthXZ());
    if (ShowCoverage != 0)
        HostDrawPoint(m_target, 0, 255, 0);
}

float CWardelAgent::KeepOutRadius(const CTick& t) const
{
    return VipKeepOutRadius(BodyWidthOf(t.vip, t.meter), 2.0f * Clearance(t.meter), t.meter);
}

void CWardelAgent::KeepTargetOutside(const CTick& t)
{
    // A place chosen before the VIP shifted a little may now lie inside its keep-out: walking
    // there would press on the VIP, so the escort comes to the keep-out's edge instead.
    if (!t.vipStands)
        return;
    const CVec3 out(m_target.x - t.v.x, 0.0f, m_target.z - t.v.z);
    const float length = out.Length();
    const float radius = KeepOutRadius(t) + ApartMargin() * t.meter;
    if (length == 0.0f || length >= radius)
        return;
    const CVec3 edge = t.v + out * (radius / length);
    if (!WallBetween(m_target, edge)) {
        m_target.x = edge.x;
        m_target.z = edge.z;
    }
}

void CWardelAgent::ChooseStop(CTick& t)
{
    // Another member stops within a body width and a margin of this stopping point (guard
    // points pulled short of one wall, or close directions): rather than stand inside it, one
    // of the two (the one pulled short first) stands aside, on the nearest free floor clear
    // of the others' stopping points, or failing that on a spare place.
    m_team->DropStopOffset(t.slot);
    // A member that gave up its guard point keeps to a free place until it gets another point,
    // or comes to rest there: past the body that held it back (through a door a guard stands
    // in, into the VIP's room) the way to its point may be open, and it takes the point back,
    // once. Yielded for good, the only guard of a way left it watched by nobody. Not a body
    // that presses on what it meets: walking back through the crowd it shoves the others.
    if (!t.vipStands || !(m_team->GetMemberOffset(t.slot) == m_yieldedGuard))
        m_yielded = m_triedAgain = false;
    if (!t.vipStands)
        return;
    const float apart = StopsApart(t.meter);
    if (m_yielded && !m_triedAgain && !m_lags && m_state == EState::kHolding &&
        (t.e - m_yieldedFrom).SquaredLengthXZ() > apart * apart) {
        m_yielded = false;
        m_triedAgain = true;
    }
    // A guard point behind a wall right by the VIP cannot be stood on at all: the member
    // takes a free place like a spare rather than hold wherever it came within reach.
    bool taken = !m_reachable || m_yielded;
    if (!taken) {
        SettleStop(t);
        // One held back short of its point stands where it is: when that spot is taken, it
        // goes to a free place rather than to another point it may not reach either. One that
        // came to rest on its point is not held back: a member standing by it (held up on its
        // own way past) has it stand aside only while that lasts, never give its point up; at
        // rest where it stood aside, it stays while there is room for its body.
        const bool onStop = (t.e - m_target).SquaredLengthXZ() <= kSlotGoal * kSlotGoal * t.meter * t.meter;
        const bool stopTaken = m_team->IsStopTaken(m_target, t.slot, t.pulled, apart);
        const bool keepsAside = stopTaken && !onStop && KeepsAside(t);
        const bool heldBackInPlace =
            IsStanding() && !onStop && !keepsAside && m_team->IsStopTaken(t.e, t.slot, t.pulled, apart);
        if (heldBackInPlace) {
            m_yielded = true;
            m_yieldedGuard = m_team->GetMemberOffset(t.slot);
            m_yieldedFrom = t.e;
        }
        taken = heldBackInPlace || (stopTaken && !keepsAside && !StandAside(t));
    }
    if (taken)
        t.spare = true;
    else
        m_team->SetStopOffset(t.slot, (IsStanding() ? t.e : m_target) - t.v, t.pulled);
}

void CWardelAgent::UpdateState(CTick& t)
{
    if (!t.vipStands && InVipsWay(t)) {
        m_state = EState::kGivingWay;
        return;
    }
    // Near enough: a spare within its hold of its place, one without a place or a point
    // within half the guard distance of the VIP (twice that while it holds).
    const float d = m_team->GetDistanceToVip();
    // A body that walks at a set pace (the demo's characters) moves further in a step than the
    // hold: it holds where its last step brought it within a step of its place, rather than
    // step back and forth across it, pressing on its neighbours.
    if (m_state != EState::kHolding)
        m_holdRadius = m_lags ? std::fmax(kSpareHold * t.meter, m_stepLength) : kRestSpareHold * t.meter;
    float hold = t.hasPlace ? m_holdRadius * m_holdRadius : d * d * 0.25f;
    if (!t.hasSlot && m_state == EState::kHolding && !t.hasPlace)
        hold *= 2.0f;
    if (!t.hasSlot && m_targetDistance2 <= hold) {
        m_state = EState::kHolding;
        return;
    }
    if (m_state == EState::kBackingOff && GetFrameStartTime() < m_backOffUntil)
        return;
    if (m_state == EState::kHolding || (t.inside && IsStanding()) || m_state == EState::kGivingWay ||
        m_state == EState::kBackingOff)
        m_state = EState::kWalking;
    if (Stuck(t, GetFrameStartTime())) {
        // Stepping back and forth, or pressed against a wall: plan again; a spare takes
        // another free place; after its tries, it waits.
        m_pathFinder->RelaunchPath();
        // Near a standing VIP the crowd holds it back, not a body the level does not show.
        const bool byVip = t.vipStands && (t.e - t.v).SquaredLengthXZ() <
                                              kBackOffFromVip * kBackOffFromVip * t.meter * t.meter;
        if (t.hasPlace)
            m_team->ShunSparePlace(t.slot, byVip && PluggedByVip(t));
        const bool held = byVip && t.hasSlot && HeldByVip(t);
        if (t.hasSlot && !held && TradesWithGuardInTheWay(t)) {
            // Each now walks to the other's point: neither was found stuck on that.
            m_stuckCount = 0;
        } else if (held && m_team->HandPointPastVip(t.slot)) {
            // A spare beyond the VIP takes the point and this one takes a free place. With none
            // there, where not even a body touching the VIP passes it, the guard walks round the
            // shelves to its point; held on that way too, it watches from its own side.
            m_stuckCount = 0;
            RouteRoundVip(t, false);
        } else if (held && !m_roundVip && PluggedByVip(t) && RouteRoundVip(t, true)) {
            m_stuckCount = 0;
        } else if (held)
            m_team->PlaceHeldGuard(t.slot, t.e, false);
        else if (byVip && t.hasSlot)
            m_team->OpenLane(t.slot);
        m_state = m_stuckCount >= kTries ? EState::kWaiting : byVip ? EState::kWalking : EState::kBackingOff;
        // A guard whose path failed it twice walks straight at its point where that way is
        // clear, rather than wait to try the same path again: steered by a node 0.56 m from a
        // guard standing in a door's mouth, a guard 1 m from its point circled that node and
        // tried the path every 8 s. Once: found stuck on that way too, it waits.
        m_walksStraight = !m_walksStraight && m_state == EState::kWaiting && t.hasSlot && !m_lags &&
                          StraightWayClear(t) && WayPastStillMembers(t);
        if (m_walksStraight)
            m_state = EState::kWalking;
        if (m_state == EState::kBackingOff) {
            // Wedged between bodies the level does not show (crates, a ball), the same path
            // leads into them again: first it backs off to one side, the other on its next try.
            m_backOffUntil = GetFrameStartTime() + kBackOffSeconds;
            m_backOffHeading = t.self->GetAngles().y + (m_stuckCount % 2 != 0 ? kBackOffTurn : -kBackOffTurn);
        }
    } else if (m_state == EState::kStalled && t.hasPlace && t.h > 2.0f * kSpareHold * t.meter) {
        // Held back short of its place by a wall: a spare takes another place rather than
        // stand where the next one may have to stand.
        m_team->ShunSparePlace(t.slot, false);
        m_state = EState::kWalking;
        m_bestDistance = -1.0f;
    }
}

void CWardelAgent::Stand(const CTick& t)
{
    // One standing against another body is pushed on by whoever presses on it in turn, and
    // passes the push on to the VIP: it steps off first, turning where it stands while it
    // faces into a body.
    CKeepOut outs[kMaxKeepOuts];
    const int32_t count = GatherKeepOuts(t, 0.0f, outs);
    const CVec3 away = AwayFromTouching(outs, count);
    if (away.SquaredLengthXZ() > 0.0f) {
        m_rotate->SetValue(HeadingOf(away.GetNormalized()));
        m_speed->SetValue(FacesInto(t, outs, count) ? 0.0f : kStepAwaySpeed * t.meter);
        return;
    }
    m_rotate->SetValue(HeadingAwayFrom(t.v, t.e));
    m_speed->SetValue(0.0f);
    Watch();
}

bool CWardelAgent::Steer(const CTick& t)
{
    if (!m_pathFinder->FindNextMove(m_target))
        return false;
    if (ShowCoverage != 0) {
        HostDrawLine(t.e, m_pathFinder->GetSubGoal(), 0, 0, 255);
        HostDrawPoint(m_pathFinder->GetGoal(), 0, 0, 255);
    }
    FarModeStep(t.h, t.meter, m_farMode, m_farThreshold);
    if (CActionSpeed* speed = m_pathFinder->GetSpeedAction()) {
        const CEntityMaxSpeed* maxSpeed = m_pathFinder->GetMaxSpeedAttribute();
        speed->SetValue(SpeedLaw(t.h, m_pathFinder->GetDistGoal(),
                                 maxSpeed != nullptr ? maxSpeed->GetValue() : 0.0f, m_farMode != 0));
    }
    GetActionSet()->Merge(*m_pathFinder->GetActionSet());
    // A body that moves as it is asked lands on a stop that sees a way only along a narrow line,
    // where coming to rest a few centimetres aside loses it.
    const bool narrow = t.hasSlot && t.vipStands && !m_lags && NarrowSight(t);
    m_pathFinder->SetDistGoal(t.hasPlace                   ? (m_lags ? kSpareGoal : kRestSpareHold) * t.meter
                              : narrow                     ? kRestSpareHold * t.meter
                              : t.hasSlot && t.vipStands   ? kSlotGoal * t.meter
                              : m_pathFinder->HasArrived() ? t.meter
                                                           : 0.4f * t.meter);
    return true;
}

void CWardelAgent::Adjust(const CTick& t)
{
    if (!m_speed->IsSet())
        return;
    // Pressed on one standing on the next node since the last think, and the one before.
    const float now = GetFrameStartTime();
    const bool pressed = !m_lags && SubGoalUnderStillMember(t);
    if (!pressed || m_pressedLast < now - m_step - kSameThink)
        m_pressedSince = now;
    if (pressed)
        m_pressedLast = now;
    const CVec3 toVip = t.v - t.e, step = m_pathFinder->GetSubGoal() - t.e;
    const bool towardsVip = toVip.x * step.x + toVip.z * step.z > 0.0f;
    const float near2 = toVip.SquaredLengthXZ();
    // A walking VIP has the way: an escort about to step into it waits, rather than push the
    // VIP off its course (their bodies meet; the escorts cross its way to reach their points).
    if (!t.vipStands && near2 < kGiveWay * kGiveWay * t.meter * t.meter && towardsVip) {
        m_speed->SetValue(0.0f);
        return;
    }
    // Walking round the VIP from beside it, the path starts at the node nearest the escort,
    // which may lie in the VIP's keep-out: the escort heads for the node after it. Pressed on the
    // keep-out (turned along it by the rule below), a guard on an 11 m warehouse stood 3 s by
    // the VIP, gave up its walk round of 11 m and watched nothing.
    const CVec3 next = m_pathFinder->GetSubGoal() - t.v;
    const float keepOut = KeepOutRadius(t);
    const bool nextInKeepOut = t.vipStands && next.SquaredLengthXZ() < keepOut * keepOut;
    if (m_roundVip && nextInKeepOut && HeadsForNodeAfterSubGoal(t, 0.0f))
        return;
    // Nor does one push a standing VIP: a point beyond it, walked to straight through it, would
    // move on with it as it is pushed. Against the VIP the escort walks round it.
    // A body that moves as it is asked does so only where its step runs into the VIP's
    // keep-out: beside the VIP, a guard whose path led off along the VIP's side turned round it
    // into a shelf and pressed on the shelf for good. A character that presses on what it meets
    // keeps clear of the VIP by any step towards it (so turned less, the demo's crowd of 39 at
    // 4 ms a frame ended up to 8 m out). A step that leads away from the VIP runs into nothing,
    // though it starts inside the keep-out: a guard behind a VIP that plugs an aisle, within the
    // keep-out as it turned to walk round the shelves, was turned back into the aisle's side for
    // good, 3.7 m from its point.
    const CVec3 beyond = m_target - t.v;
    const bool intoVip =
        towardsVip && (m_lags || DistanceToSegment(t.v, t.e, m_pathFinder->GetSubGoal()) < keepOut);
    if (t.vipStands && near2 < kWalkRound * kWalkRound * t.meter * t.meter && intoVip &&
        toVip.x * beyond.x + toVip.z * beyond.z > 0.0f) {
        const float turn = toVip.x * beyond.z - toVip.z * beyond.x;
        const CVec3 round = turn >= 0.0f ? CVec3(-toVip.z, 0.0f, toVip.x) : CVec3(toVip.z, 0.0f, -toVip.x);
        m_rotate->SetValue(HeadingOf(round));
        return;
    }
    // A path whose next node lies in the VIP's keep-out (where the VIP stands) holds the escort
    // pressed on the keep-out, short of a node it never reaches: with the way clear of walls
    // for its body it walks straight to its point; a guard found stuck on its way there only
    // where no member stands still in that way (straight at one, a guard beside the VIP among
    // pillars slid back and forth behind it for 20 s, 1.9 m from its point, and its way went
    // unwatched; kept off such ways from the start, guards and spares were held back in
    // warehouses). Not a character that presses on what it meets: off its path it walks into
    // the crowd round the VIP and is held there (the demo's 39 escorts ended 6-13 m out).
    if (!m_lags && nextInKeepOut && BodyWalksStraight(t.e, m_target, Clearance(t.meter)) &&
        (!t.hasSlot || m_stuckCount == 0 || WayPastStillMembers(t))) {
        m_rotate->SetValue(HeadingAwayFrom(t.e, m_target));
        return;
    }
    // With a wall in that straight way, it heads for the node after the one in the keep-out,
    // where the way there is clear of walls and of the VIP: steering by the node it can never
    // reach, a guard beside the VIP on a crates field circled the VIP for 34 s, 2.5 m from its
    // point in the open.
    if (!m_lags && nextInKeepOut && HeadsForNodeAfterSubGoal(t, keepOut))
        return;
    // So does one whose next node lies under an escort standing still (a guard on the mouth of
    // a gap): passed a body width off, the node is never reached, and the escort circles the
    // one standing there. After kPressedFor of that (bodies brush past one another at the
    // start), it walks straight on, while its path leads to that node, where no wall and no
    // body standing still is in its way.
    // Once its path leads elsewhere the node is forgotten: a path that comes back to it later
    // waits out the press again.
    if (now - m_pressedSince >= kPressedFor)
        m_passedNode = m_pathFinder->GetSubGoal();
    else if (!(m_pathFinder->GetSubGoal() == m_passedNode))
        m_passedNode = kNoNode;
    if (m_walksStraight && StraightWayClear(t) && WayPastStillMembers(t)) {
        m_rotate->SetValue(HeadingAwayFrom(t.e, m_target));
        return;
    }
    if (!m_lags && m_pathFinder->GetSubGoal() == m_passedNode &&
        BodyWalksStraight(t.e, m_target, Clearance(t.meter)) && WayPastStillMembers(t)) {
        m_rotate->SetValue(HeadingAwayFrom(t.e, m_target));
        return;
    }
    // Near its stopping point the path's nodes lie round it: steering by them, an escort
    // circles the point and stalls short of it, where a door jamb may hide its ways. With the
    // way clear for its body it walks straight on, from as far out as the circles reach (twice
    // the reach within which it is found stalled: circling out to 0.6 m, a guard in the open
    // was found stalled 0.35 m short of its stop).
    if (WalksStraightToStop(t))
        m_rotate->SetValue(HeadingAwayFrom(t.e, m_target));
}

bool CWardelAgent::HeadsForNodeAfterSubGoal(const CTick& t, float clearOfVip)
{
    CVec3 after;
    if (!NodeAfterSubGoal(after) || !BodyWalksStraight(t.e, after, Clearance(t.meter)) ||
        DistanceToSegment(t.v, t.e, after) < clearOfVip)
        return false;
    m_rotate->SetValue(HeadingAwayFrom(t.e, after));
    return true;
}

bool CWardelAgent::NodeAfterSubGoal(CVec3& after) const
{
    if (m_pathFinder->GetClassRecord() != &CPathFinder::s_classRecord)
        return false;
    const auto* finder = static_cast<const CPathFinder*>(m_pathFinder);
    const int32_t index = finder->GetPathIndex();
    const CPathRecord& path = finder->GetPath();
    if (!finder->IsPathValid() || index < 0 || index + 1 >= path.count ||
        size_t(index) + 1 >= path.positions.size() ||
        !(path.positions[size_t(index)] == m_pathFinder->GetSubGoal()))
        return false;
    after = path.positions[size_t(index) + 1];
    return true;
}

bool CWardelAgent::WalksStraightToStop(const CTick& t) const
{
    if (!t.vipStands)
        return false;
    if (t.h <= m_pathFinder->GetDistGoal() + 2.0f * kProgress * t.meter)
        return BodyWalksStraight(t.e, m_target, Clearance(t.meter));
    // Its path may lead through a node where another member stands still (a guard beside a box,
    // on the node by the stop): a body that moves as it is asked circled that member, the walk
    // left on its path never shrank, and found stuck it stood 8 s 0.7 m from its stop with the
    // straight way there clear. With the way past every member standing still and the VIP, it
    // walks there.
    return !m_lags && t.hasSlot && SubGoalUnderStillMember(t) && WayPastStillMembers(t) &&
           StraightWayClear(t);
}

int32_t CWardelAgent::GatherKeepOuts(const CTick& t, float reach, CKeepOut* outs) const
{
    // Round a standing VIP: the two half widths and a margin. Round another escort: a body
    // width and a margin and, for a still one, the step this escort may close in a frame; a
    // walking one only where the two would touch, so that escorts pass one another in a
    // narrow way.
    // A body that follows what it is asked at once presses on nothing: the keep-outs round
    // the VIP and the still escorts are all it needs.
    const float c = Clearance(t.meter);
    int32_t count = 0;
    const auto add = [&](const CVec3& centre, float radius, float touch) {
        const CVec3 to(centre.x - t.e.x, 0.0f, centre.z - t.e.z);
        const float length = to.Length();
        if (count < kMaxKeepOuts && length > 0.0f && length < radius)
            outs[count++] = {to, length, touch};
    };
    if (t.vipStands)
        add(t.v, KeepOutRadius(t),
            m_lags ? 0.5f * BodyWidthOf(t.vip, t.meter) + c + kTouchMargin * t.meter : 0.0f);
    // One standing on the path's next point is passed a body width and a margin off, so that
    // the path finder still finds the point reached.
    const float touch = m_lags ? 2.0f * c + kTouchMargin * t.meter : 0.0f;
    const CVec3 next = m_pathFinder->GetSubGoal();
    for (int32_t i = 0; i < m_team->GetSnapshotCount(); ++i) {
        // One inside a body at rest on its target walks through those (see Act).
        if (i == t.slot || (t.inside && m_team->IsMemberAtRest(i)))
            continue;
        const CVec3& p = m_team->GetMemberPosition(i);
        const bool onNext = (p - next).SquaredLengthXZ() < 4.0f * c * c;
        // A walking one may come as far as this one goes before they think again: both close
        // the gap, and two that start towards each other a little beyond touching meet inside
        // each other.
        add(p,
            m_team->IsMemberStill(i) ? 2.0f * c + ApartMargin() * t.meter + (onNext || !m_lags ? 0.0f : reach)
                                     : touch + (m_lags ? 2.0f * reach : 0.0f),
            touch);
    }
    return count;
}

template <typename Test> bool CWardelAgent::AnyOtherMember(const CTick& t, Test test) const
{
    for (int32_t i = 0; i < m_team->GetSnapshotCount(); ++i)
        if (i != t.slot && test(i, m_team->GetMemberPosition(i)))
            return true;
    return false;
}

bool CWardelAgent::SubGoalUnderStillMember(const CTick& t) const
{
    const CVec3 next = m_pathFinder->GetSubGoal();
    const float width = 2.0f * Clearance(t.meter);
    const float pressed = width + kProgress * t.meter;
    return AnyOtherMember(t, [&](int32_t i, const CVec3& p) {
        return m_team->IsMemberStill(i) && (p - next).SquaredLengthXZ() < width * width &&
               (p - t.e).SquaredLengthXZ() < pressed * pressed;
    });
}

bool CWardelAgent::WayPastStillMembers(const CTick& t) const
{
    return WayPastStillMembers(t, t.e, m_target, -1);
}

bool CWardelAgent::WayPastStillMembers(const CTick& t, const CVec3& from, const CVec3& to,
                                       int32_t except) const
{
    const float width = 2.0f * Clearance(t.meter);
    return !AnyOtherMember(t, [&](int32_t i, const CVec3& p) {
        return i != except && m_team->IsMemberStill(i) && DistanceToSegment(p, from, to) < width;
    });
}

bool CWardelAgent::TradesWithGuardInTheWay(const CTick& t)
{
    // In a 1.27 m door, a guard whose point lay beyond the far mouth was held there by another
    // guard standing on its own point: it waited, stood as a spare and tried again every 8 s,
    // and in the end watched from the near side, one way less with 8 escorts than with 4.
    if (m_lags)
        return false;
    const float width = 2.0f * Clearance(t.meter), reach = width + kHeldTouch * t.meter;
    const float goal = 2.0f * kSlotGoal * t.meter;
    return AnyOtherMember(t, [&](int32_t i, const CVec3& p) {
        const CVec3 offset = m_team->GetMemberOffset(i);
        const CVec3 other = t.v + offset;
        if (offset == CVec3() || !m_team->IsMemberStill(i) || (p - other).SquaredLengthXZ() > goal * goal ||
            (p - t.e).SquaredLengthXZ() > reach * reach || DistanceToSegment(p, t.e, m_target) >= width)
            return false;
        // The other walks straight to this one's point, past every member standing still but
        // this one, which steps onto the other's point as it leaves.
        return StraightWayClear(t, p, m_target) && WayPastStillMembers(t, p, m_target, i) &&
               BodyWalksStraight(t.e, other, Clearance(t.meter)) && m_team->TradeGuardPoints(t.slot, i);
    });
}

bool CWardelAgent::HeldByRestingBody(const CTick& t) const
{
    const float width = 2.0f * Clearance(t.meter), touch = width + kHeldTouch * t.meter;
    const CVec3 next = m_pathFinder->GetSubGoal();
    return AnyOtherMember(t, [&](int32_t i, const CVec3& p) {
        return m_team->IsMemberAtRest(i) && (p - t.e).SquaredLengthXZ() < touch * touch &&
               DistanceToSegment(p, t.e, next) < width;
    });
}

bool CWardelAgent::InsideRestingBody(const CTick& t) const
{
    const float width = 2.0f * Clearance(t.meter);
    return AnyOtherMember(t, [&](int32_t i, const CVec3& p) {
        return m_team->IsMemberAtRest(i) && (p - t.e).SquaredLengthXZ() < width * width;
    });
}

bool CWardelAgent::StraightWayClear(const CTick& t) const
{
    return StraightWayClear(t, t.e, m_target);
}

bool CWardelAgent::StraightWayClear(const CTick& t, const CVec3& from, const CVec3& to) const
{
    if (!BodyWalksStraight(from, to, Clearance(t.meter)))
        return false;
    if (!t.vipStands)
        return true;
    // The VIP's keep-out off the line to the target.
    return DistanceToSegment(t.v, from, to) >= KeepOutRadius(t);
}

CVec3 CWardelAgent::AwayFromTouching(const CKeepOut* outs, int32_t count)
{
    CVec3 away;
    for (int32_t k = 0; k < count; ++k)
        if (outs[k].length < outs[k].touch)
            away -= outs[k].to / outs[k].length;
    return away;
}

bool CWardelAgent::FacesInto(const CTick& t, const CKeepOut* outs, int32_t count) const
{
    if (!m_lags)
        return false;
    const CVec3 facing = Ahead(t.self->GetAngles().y);
    for (int32_t k = 0; k < count; ++k)
        if (facing.x * outs[k].to.x + facing.z * outs[k].to.z > kFacingInto * outs[k].length)
            return true;
    return false;
}

float CWardelAgent::SlideAlongWall(const CTick& t, float speed, CVec3& ahead) const
{
    // A move at a slant into a wall within reach slides along it (a body pressed on a wall
    // climbs it), then goes at most to half a body short of the first wall ahead.
    const float c = Clearance(t.meter);
    CHitRecord hit;
    HostRayCast(t.e, t.e + ahead * (speed * m_step + c + kWallMargin * t.meter), nullptr, kHostQueryWalls,
                &hit);
    const CVec3 normal(hit.normal.x, 0.0f, hit.normal.z);
    const float into = -(ahead.x * normal.x + ahead.z * normal.z);
    if (HitOnSegment(hit) && normal.SquaredLength() > 0.0f && into > 0.0f && into < kSlideShare) {
        const CVec3 along = ahead + normal * (into / normal.SquaredLength());
        if (along.SquaredLengthXZ() > 0.0f) {
            ahead = along.GetNormalized();
            HostRayCast(t.e, t.e + ahead * (speed * m_step + c), nullptr, kHostQueryWalls, &hit);
        }
    }
    if (!HitOnSegment(hit))
        return speed;
    const float room = std::sqrt((hit.point - t.e).SquaredLengthXZ()) - c;
    return std::fmin(speed, std::fmax(room, 0.0f) / m_step);
}

bool CWardelAgent::WalksAt(const CTick& t, const CVec3& from, const CVec3& to, float reach,
                           float clearance) const
{
    const CVec3 toward(to.x - from.x, 0.0f, to.z - from.z);
    const float left = toward.Length();
    return left > 0.0f && HostCanGo(from, from + toward * (std::fmin(reach, left) / left), clearance, t.self,
                                    kHostQueryWalls);
}

float CWardelAgent::NearestFreeLane(const CTick& t, float c, const CVec3& across, const CVec3& next,
                                    float reach) const
{
    // Lanes a jamb step apart are tried first for a body narrower by that step, whose free lanes
    // reach a step further to either side than the body's own: the first found lies within a
    // step or two of the nearest lane the body walks on, which is then looked for lane by lane.
    const float coarse = kJambStep * t.meter, fine = kFineJambStep * t.meter;
    for (float d = coarse; d <= c; d += coarse)
        for (const float side : {1.0f, -1.0f}) {
            if (!WalksAt(t, t.e + across * (side * d), next, reach, c - coarse))
                continue;
            for (float f = std::fmax(d - coarse, fine); f <= std::fmin(d + 2.0f * coarse, c); f += fine)
                if (const CVec3 lane = t.e + across * (side * f);
                    WalksAt(t, lane, next, reach, c) && HostCanGo(t.e, lane, c, t.self, kHostQueryWalls))
                    return side * f;
            return 0.0f;
        }
    return 0.0f;
}

float CWardelAgent::StepOffJamb(const CTick& t, float asked, float speed, CVec3& ahead)
{
    // The host stops a body by its width: one whose side meets the end of a wall (a doorway's
    // jamb) that its middle passes stands there pressing on it for as long as it is asked to
    // go on.
    const float c = Clearance(t.meter);
    const float length = speed * m_step;
    const bool blocked = speed > 0.0f && !HostCanGo(t.e, t.e + ahead * length, c, t.self, kHostQueryWalls);
    const bool wasOnNarrowLane = m_onNarrowLane;
    m_onNarrowLane = false;
    if (!blocked && !(speed < asked) && !wasOnNarrowLane)
        return speed;
    // A door only millimetres wider than the body leaves its middle one lane narrower than the
    // lanes tried below are apart, from which only a walk straight at the path's next point
    // passes (the path runs on the door's midline), not one at the slant the body comes in at
    // or the path finder turns it to: a body stood at such a door's mouth for good, slid to
    // and fro along the wall past it, or, stepped onto the lane and turned only part way by
    // the path finder, circled the lane's end. On that lane it walks straight at the point, at
    // the pace it was asked for (the step was cut short at the wall's face); short of it, it
    // steps straight across onto it. Only a body held from the point where it stands looks
    // across, and coarsely first (NearestFreeLane): looking lane by lane every tick a wall held
    // a body made the demo's crowd a tenth slower.
    const float lead = asked * m_step + 2.0f * c;
    const CVec3 next = m_pathFinder->GetSubGoal();
    const CVec3 across(ahead.z, 0.0f, -ahead.x);
    const auto walksOn = [&](const CVec3& from) { return WalksAt(t, from, next, lead, c); };
    // A lane is such a door's where, a little to either side across the walk, the body either
    // cannot stand or cannot walk on.
    const float beside = kNarrowLane * t.meter;
    const auto narrowLane = [&](const CVec3& p) {
        if (!walksOn(p))
            return false;
        const CVec3 toward = CVec3(next.x - p.x, 0.0f, next.z - p.z).GetNormalized();
        const CVec3 off(toward.z * beside, 0.0f, -toward.x * beside);
        for (const CVec3& q : {p + off, p - off})
            if (HostCanGo(p, q, c, t.self, kHostQueryWalls) && walksOn(q))
                return false;
        return true;
    };
    if (walksOn(t.e)) {
        if (narrowLane(t.e)) {
            ahead = CVec3(next.x - t.e.x, 0.0f, next.z - t.e.z).GetNormalized();
            m_onNarrowLane = true;
            return asked;
        }
    } else if (const float offset = NearestFreeLane(t, c, across, next, lead);
               offset != 0.0f && narrowLane(t.e + across * offset)) {
        ahead = across * (offset > 0.0f ? 1.0f : -1.0f);
        m_onNarrowLane = true;
        return std::fmin(asked, std::fabs(offset) / m_step);
    }
    if (!blocked)
        return speed;
    // A wall ahead of its middle, within a body width beyond the step, is no jamb: the body
    // meets its face, and a step across would lead it along the wall, off its path.
    if (WallBetween(t.e, t.e + ahead * lead))
        return speed;
    // It steps across to the nearest lane, either side, from which the step ahead is free, no
    // further than its half width: at a slant of 45 degrees, which a wall ahead turns into a
    // step straight across, so that the path finder, which turns a body by at most that much
    // a tick, leads it on ahead rather than off along the wall.
    for (float d = kJambStep * t.meter; d <= c; d += kJambStep * t.meter)
        for (const float side : {1.0f, -1.0f}) {
            const CVec3 lane = t.e + across * (side * d);
            if (HostCanGo(t.e, lane, c, t.self, kHostQueryWalls) &&
                HostCanGo(lane, lane + ahead * length, c, t.self, kHostQueryWalls)) {
                ahead = (ahead + across * side).GetNormalized();
                return std::fmin(speed, std::sqrt(2.0f) * d / m_step);
            }
        }
    return speed;
}

void CWardelAgent::ClampMove(const CTick& t)
{
    if (!m_speed->IsSet() || !m_rotate->IsSet() || !(m_speed->GetValue() >= 0.0f))
        return;
    CVec3 velocity = Ahead(m_rotate->GetValue()) * m_speed->GetValue();
    CKeepOut outs[kMaxKeepOuts];
    const int32_t count = GatherKeepOuts(t, std::fmin(m_speed->GetValue() * m_step, t.h), outs);
    // What points into a keep-out is taken off, the rest slides.
    for (int32_t k = 0; k < count; ++k) {
        const float into = (velocity.x * outs[k].to.x + velocity.z * outs[k].to.z) / outs[k].length;
        if (into > 0.0f)
            velocity -= outs[k].to * (into / outs[k].length);
    }
    float speed = velocity.Length();
    // Sliding along a body it touches drags that body along (their contact has friction), and
    // a crowd passes the push on to the VIP: a move (or a stand) that does not lead away from
    // every body it touches becomes a slow step straight away from them.
    bool slides = false;
    for (int32_t k = 0; k < count; ++k)
        slides = slides || (outs[k].length < outs[k].touch &&
                            (speed == 0.0f || -(velocity.x * outs[k].to.x + velocity.z * outs[k].to.z) <
                                                  kAwayShare * speed * outs[k].length));
    if (slides) {
        const CVec3 away = AwayFromTouching(outs, count);
        speed = away.SquaredLengthXZ() > 0.0f ? kStepAwaySpeed * t.meter : 0.0f;
        if (speed > 0.0f)
            velocity = away * (speed / away.Length());
    }
    if (speed == 0.0f) {
        m_speed->SetValue(0.0f);
        return;
    }
    CVec3 ahead = velocity / speed;
    const float asked = speed;
    speed = SlideAlongWall(t, speed, ahead);
    if (!m_lags)
        speed = StepOffJamb(t, asked, speed, ahead);
    // A body walks where it faces and turns as it walks: while it faces into a keep-out it
    // turns where it stands.
    if (FacesInto(t, outs, count))
        speed = 0.0f;
    // A body that moves as it is asked lands on its target rather than step past it and hold
    // where the step left it, so that neighbours on places a little over a body width apart
    // stand apart.
    if (!m_lags && t.h > 0.0f && speed * m_step > t.h)
        speed = t.h / m_step;
    m_rotate->SetValue(HeadingOf(ahead));
    m_speed->SetValue(speed);
}

void CWardelAgent::Face(const CTick& t)
{
    const CActionRotate* finderRotate = m_pathFinder->GetRotateAction();
    if (!t.hasSlot) {
        // The slow-down near the VIP compares the distance with 1.5 x the squared hold radius
        // (a length against a squared length): for the usual 3 m guard distance it starts
        // 3.4 m out, which is the walk-in the escorts are tuned for.
        const float d = m_team->GetDistanceToVip();
        const float t2 = t.hasPlace ? kSpareHold * kSpareHold * t.meter * t.meter : d * d * 0.25f;
        if ((t.v + t.offset - t.e).Length() < 1.5f * t2)
            m_speed->SetValue(m_speed->GetValue() * 0.25f);
        if (m_torsoRotate != nullptr && finderRotate != nullptr)
            m_torsoRotate->SetValue(finderRotate->GetValue());
        return;
    }
    if ((t.v + t.offset - t.e).Length() < m_lookOutDistance) {
        m_lookOut = 1;
        m_lookOutDistance = 6.0f * t.meter;
        float a = NormalizeAngle180(HeadingAwayFrom(t.v, m_target));
        if (a < 0.0f)
            a += 360.0f;
        if (m_torsoRotate != nullptr)
            m_torsoRotate->SetValue(a);
        if (!m_rotate->IsSet())
            m_rotate->SetValue(a);
        if (ShowCoverage != 0)
            DrawWays(t);
    } else if (finderRotate != nullptr && finderRotate->IsSet()) {
        m_lookOut = 0;
        m_lookOutDistance = 5.0f * t.meter;
    }
    Watch();
}

void CWardelAgent::DrawWays(const CTick& t) const
{
    const CGuardNodeRecord* record = m_team->GetCurrentRecord();
    const uint16_t* watched = m_team->GetWatchedList(t.slot);
    for (int32_t i = 0; record != nullptr && i < kMaxAccessWayClusters && watched[i] != kNoCluster; ++i)
        HostDrawLine(t.e, record->clusters[watched[i]].nearest, 255, 0, 255);
    const uint16_t* arcs = nullptr;
    const int32_t count = m_team->GetAccessWays()->GetAccessWays(m_team->GetCurrentNode(), arcs);
    for (int32_t i = 0; i < count; ++i)
        if (const CGraphArc* arc = m_team->GetGraph()->GetArc(arcs[i]); arc != nullptr && arc->GetTo())
            HostDrawPoint(arc->GetTo()->GetPosition(), 0, 255, 0);
}

bool CWardelAgent::Aim(const CVec3& v, const CVec3& offset, float meter, bool freePlace)
{
    // A wall between the VIP and the guard point: stop one escort width short of it. A free
    // place (a spare's, or a guard point the team found on free floor that sees ways the line
    // from the VIP does not) was found round a corner, or a little short of a wall, and stays.
    bool reachable = true;
    bool pulled = false;
    if (freePlace)
        m_target = v + offset;
    else
        pulled = CWardelTeam::StopShortOfWalls(v, offset, 2.0f * Clearance(meter), m_target, reachable);
    m_reachable = reachable ? 1 : 0;
    // Stand on the ground when there is ground close below.
    CHitRecord ground;
    HostRayCast(m_target, m_target - CVec3::kUnitY * m_groundRayLength, nullptr, kHostQueryWalls, &ground);
    if (HitOnSegment(ground))
        m_target = ground.point + CVec3::kUnitY * meter;
    return pulled;
}

bool CWardelAgent::CStopKey::Holds(int16_t s, const CVec3* w, int32_t count, const CVec3& at,
                                   float slack) const
{
    return slot == s && ways.size() == size_t(count) && std::equal(ways.begin(), ways.end(), w) &&
           (at - target).SquaredLength() <= slack * slack;
}

void CWardelAgent::CStopKey::Keep(int16_t s, const CVec3* w, int32_t count, const CVec3& at)
{
    slot = s;
    ways.assign(w, w + count);
    target = at;
}

void CWardelAgent::SettleStop(const CTick& t)
{
    CVec3 ways[kMaxAccessWayClusters];
    const int32_t count = WatchedWays(t.slot, ways);
    if (m_sightFor.Holds(t.slot, ways, count, m_target, kSightKept * t.meter)) {
        m_target = m_sightTarget;
        return;
    }
    m_sightFor.Keep(t.slot, ways, count, m_target);
    m_target = SettleForSight(m_target, ways, count, 2.0f * Clearance(t.meter), t.meter);
    m_sightTarget = m_target;
}

bool CWardelAgent::NarrowSight(const CTick& t)
{
    CVec3 ways[kMaxAccessWayClusters];
    const int32_t count = WatchedWays(t.slot, ways);
    if (m_narrowFor.Holds(t.slot, ways, count, m_target, 0.0f))
        return m_narrow;
    m_narrowFor.Keep(t.slot, ways, count, m_target);
    CVec3 places[kSightPlaces];
    const int32_t n = SightPlaces(m_target, t.meter, places);
    m_narrow = false;
    for (int32_t i = 0; i < count && !m_narrow; ++i)
        m_narrow = !WallBetween(m_target, ways[i]) && SightShare(places, n, ways[i]) < 1.0f;
    return m_narrow;
}

int32_t CWardelAgent::WatchedWays(int32_t slot, CVec3* ways) const
{
    const CGuardNodeRecord* record = m_team->GetCurrentRecord();
    const uint16_t* watched = m_team->GetWatchedList(slot);
    int32_t count = 0;
    for (; record != nullptr && count < kMaxAccessWayClusters && watched[count] != kNoCluster; ++count)
        ways[count] = record->clusters[watched[count]].nearest;
    return count;
}

bool CWardelAgent::KeepsAside(const CTick& t)
{
    // The claims move a little as the others come to rest (a claim is the stop until its member
    // stands, then where it stands): looking aside again at every move, one can be sent on to a
    // place it cannot reach past them, and give its point up.
    const float goal = kSlotGoal * t.meter;
    const float body = 2.0f * Clearance(t.meter) + ApartMargin() * t.meter;
    if ((t.e - t.before).SquaredLengthXZ() > goal * goal ||
        (t.before - m_target).SquaredLengthXZ() <= goal * goal ||
        m_team->IsStopTaken(t.before, t.slot, t.pulled, body))
        return false;
    CVec3 ways[kMaxAccessWayClusters];
    const int32_t count = WatchedWays(t.slot, ways);
    if (SightOfWaysFrom(t.before, ways, count, t.meter) < SightOfWaysFrom(m_target, ways, count, t.meter))
        return false;
    m_target = t.before;
    return true;
}

bool CWardelAgent::StandAside(const CTick& t)
{
    const float apart = StopsApart(t.meter);
    const float width = 2.0f * Clearance(t.meter);
    // The nearest place round the target that sees its member's ways as well as the target
    // does, else back along the line to one of its ways (through a door, the floor that sees
    // a way far beyond it can be a band no wider than a body, which the rings miss); failing
    // those, the nearest place that sees the most of them. Sight in part counts: a way 110 m
    // off, seen from some of the target's sight places only, counted as none, and the guard
    // stood aside to the first place round it, which saw nothing of it.
    CVec3 ways[kMaxAccessWayClusters];
    const int32_t count = WatchedWays(t.slot, ways);
    const float wanted = SightOfWaysFrom(m_target, ways, count, t.meter);
    float best = -1.0f;
    CVec3 bestPlace;
    const auto consider = [&](const CVec3& p) {
        if ((p - t.v).SquaredLengthXZ() < apart * apart || m_team->IsStopTaken(p, t.slot, t.pulled, apart) ||
            WallBetween(m_target, p) || !RoomForBody(p, width, t.meter))
            return;
        const float seen = SightOfWaysFrom(p, ways, count, t.meter);
        if (seen > best) {
            best = seen;
            bestPlace = p;
        }
    };
    for (int32_t ring = 1; ring <= kAsideRings && best < wanted; ++ring)
        for (int32_t j = 0; j < kAsideCount && best < wanted; ++j)
            consider(AsidePlace(m_target, ring, j, t.meter));
    for (int32_t w = 0; w < count && best < wanted; ++w) {
        const CVec3 back(m_target.x - ways[w].x, 0.0f, m_target.z - ways[w].z);
        const float length = std::sqrt(back.SquaredLengthXZ());
        for (int32_t ring = 1; length > 0.0f && ring <= kBackRings && best < wanted; ++ring)
            consider(m_target + back * (float(ring) * kAsideStep * t.meter / length));
    }
    if (best < 0.0f)
        return false;
    m_target = bestPlace;
    return true;
}

bool CWardelAgent::VipInTheWay(const CTick& t, float radius, float c) const
{
    if (!t.vipStands)
        return false;
    // On the line to the target, or to the path's next step: beside the VIP near its aisle's
    // end, a guard whose point lay in the next aisle had its path lead out past the VIP, the
    // point itself off to the side, and waited by the VIP for good.
    const CVec3 toVip(t.v.x - t.e.x, 0.0f, t.v.z - t.e.z);
    const auto inTheWay = [&](const CVec3& to) {
        const CVec3 toward(to.x - t.e.x, 0.0f, to.z - t.e.z);
        const float along = toVip.x * toward.x + toVip.z * toward.z;
        return along > 0.0f && along < toward.SquaredLengthXZ() && !BodyPassesBeside(t.v, t.e, to, radius, c);
    };
    return inTheWay(m_target) || inTheWay(m_pathFinder->GetSubGoal());
}

bool CWardelAgent::HeldByVip(const CTick& t) const
{
    // Pressed on the VIP's side by the spares, a guard whose path led off along that side (its
    // point round a shelf's end) was found held by the VIP, gave its point up and stood for
    // good where it saw none of its ways.
    const float lane = kPassLane * t.meter;
    return ComesNearer(t.v, t.e, m_pathFinder->GetSubGoal(), lane) &&
           VipInTheWay(t, KeepOutRadius(t), Clearance(t.meter) + lane);
}

bool CWardelAgent::PluggedByVip(const CTick& t) const
{
    const float c = Clearance(t.meter);
    return VipInTheWay(t, 0.5f * BodyWidthOf(t.vip, t.meter) + c, c);
}

bool CWardelAgent::RouteRoundVip(const CTick& t, bool round)
{
    if (round == m_roundVip)
        return true;
    const bool set = m_pathFinder->SetConstraint(
        round ? &CConstraintKeepOffBody::Record() : CConstraintClassRecord::Find("CConstraintShortestPath"));
    // A path finder that cannot take the constraint plans as before.
    if (!set && round)
        return false;
    if (!round)
        m_team->CloseRoundLane(t.slot);
    m_roundVip = round;
    m_roundVipFor = m_target;
    m_roundMeasured = false;
    if (round)
        static_cast<CConstraintKeepOffBody*>(m_pathFinder->GetConstraint())->SetBody(t.v, KeepOutRadius(t));
    m_pathFinder->RelaunchPath();
    return true;
}

bool CWardelAgent::InVipsWay(const CTick& t) const
{
    // The VIP walks faster than its escorts: one ahead of it, near the line it walks, would
    // be run into and push it off its course.
    const CVec3 ahead = Ahead(t.vip->GetAngles().y);
    const CVec3 fromVip = t.e - t.v;
    const float along = fromVip.x * ahead.x + fromVip.z * ahead.z;
    const float across = fromVip.x * ahead.z - fromVip.z * ahead.x;
    return along > 0.0f && along < kGiveWay * t.meter && std::fabs(across) < kOutOfTheWay * t.meter;
}

bool CWardelAgent::Stuck(const CTick& t, float now)
{
    // Along the path once it leads to this target (a search under way still holds the last),
    // until the escort leaves the path to walk straight on: the path's nodes lie round the
    // stop, and the walk left by them grew as it came nearer (a guard was found stalled 0.33 m
    // short, in the open, and watched none of its ways).
    const CVec3 goal = m_pathFinder->GetGoal();
    const float path =
        (t.hidden || m_roundVip) && goal.x == m_target.x && goal.z == m_target.z && !WalksStraightToStop(t)
            ? m_pathFinder->GetRemainingDistance()
            : -1.0f;
    const bool alongPath = path >= 0.0f;
    const float left = alongPath ? std::fmax(path, t.h) : t.h;
    // A target that moved is a new one; one that stands moves on less far, so that an
    // escort standing short of it walks on as soon as it can come nearer. One that waited
    // long enough tries again.
    const bool stalled = m_state == EState::kStalled;
    const float moved = (stalled ? kStallGain : kTargetMoved) * t.meter;
    const bool retry = m_state == EState::kWaiting && now - m_progressTime > kRetrySeconds;
    // One that stood on its target and is handed another beside it (a spare moved to a
    // nearer place) starts afresh as well: its progress to the old one was long done. Only
    // for a body that moves as it is asked: a character that presses through a packed crowd
    // to the place beside it shoves its neighbours, and through them the VIP.
    // One that stood within its hold of the target does so for a shift of more than that: a
    // spare stepped 0.2 m inwards was found stalled on its first think (its last progress long
    // past), gave the place up, and the crowd of 32 traded places for 7 s more.
    const float shift2 = (m_target - m_progressTarget).SquaredLengthXZ();
    const float step = kProgress * t.meter, hold = 2.0f * kSpareHold * t.meter;
    const bool arrived = !m_lags && m_bestDistance >= 0.0f && m_bestDistance <= step;
    const float shifted = m_bestDistance <= hold ? hold : step;
    const bool newTarget = shift2 > moved * moved || (arrived && shift2 > shifted * shifted);
    if (!m_lags && newTarget && m_bestDistance >= 0.0f && m_formerBest >= 0.0f && !retry &&
        now <= m_formerUntil && (m_target - m_formerTarget).SquaredLengthXZ() <= moved * moved) {
        // Back to the target of a moment ago (the team hands a place it cannot reach back and
        // forth with the one it stands on): its progress goes on, so that it is found stuck.
        // Only for a body that moves as it is asked: a character jostled in a crowd makes its
        // way in spurts, and found stuck sooner it waits far out (the demo's 39 escorts ended
        // 6-8 m from the VIP).
        std::swap(m_progressTarget, m_formerTarget);
        std::swap(m_bestDistance, m_formerBest);
        std::swap(m_bestWalk, m_formerWalk);
        std::swap(m_progressTime, m_formerTime);
        std::swap(m_stuckCount, m_formerCount);
        m_progressFrom = t.e;
        // Measured from where it stands now: sent off a few steps meanwhile, a body that walks
        // back towards the target makes progress, and one held up within reach of it stalls.
        m_bestDistance = std::fmax(m_bestDistance, left);
        // It waits only on the tries that failed: handed back a place it had stood on while it
        // waited for the other, a spare of 32 on a crates field stood 3 cm from it for 8 s.
        if (m_state == EState::kWaiting && m_stuckCount < kTries)
            m_state = EState::kWalking;
    } else if (m_bestDistance < 0.0f || retry || newTarget) {
        m_formerTarget = m_progressTarget;
        m_formerBest = m_bestDistance;
        m_formerWalk = m_bestWalk;
        m_formerTime = m_progressTime;
        m_formerCount = m_stuckCount;
        m_formerUntil = now + kStuckSeconds;
        m_progressTarget = m_target;
        m_progressAlongPath = alongPath;
        m_bestDistance = left;
        m_bestWalk = -1.0f; // the path to this target is measured from the next think
        m_progressFrom = t.e;
        m_progressTime = now;
        m_stuckCount = 0;
        m_walksStraight = false;
        if (m_state == EState::kWaiting || stalled)
            m_state = EState::kWalking;
        return false;
    }
    if (alongPath != m_progressAlongPath) {
        // The path to the target was found, or lost: progress is measured afresh.
        m_progressAlongPath = alongPath;
        m_bestDistance = left;
        m_progressTime = now;
        return false;
    }
    // Near the target a box can stop the body short of it (the body is square, the target
    // only kept clear along the line from the VIP): it stands there rather than go round
    // again and again.
    // Only while the VIP stands: following it, an escort keeps its distance by design.
    const bool near = t.vipStands && t.h <= m_pathFinder->GetDistGoal() + kProgress * t.meter;
    // Far from it, a path round a wall leads away before it comes back: a walk left on the
    // path that shortened is progress as well, once the body has moved as far (a path planned
    // again may be shorter where the body stands held). Only for a body that moves as it is
    // asked: a character jostled in a crowd moves that far in spurts, and not found stuck it
    // pushes on far out (the demo's 39 escorts ended 6-8 m from the VIP).
    const float walk = m_pathFinder->GetRemainingDistance();
    if (m_bestWalk < 0.0f)
        m_bestWalk = walk;
    const bool nearer = left < m_bestDistance - (near ? kStallGain : kProgress) * t.meter;
    const bool onPath = !m_lags && !near && walk >= 0.0f && walk < m_bestWalk - kProgress * t.meter &&
                        (t.e - m_progressFrom).SquaredLengthXZ() >= kProgress * kProgress * t.meter * t.meter;
    if (nearer || onPath) {
        m_bestDistance = std::fmin(m_bestDistance, left);
        if (walk >= 0.0f)
            m_bestWalk = m_bestWalk < 0.0f ? walk : std::fmin(m_bestWalk, walk);
        m_progressFrom = t.e;
        m_progressTime = now;
        return false;
    }
    const float patience = near                                            ? kStallSeconds
                           : t.hasPlace && !m_lags && HeldByRestingBody(t) ? kHeldSeconds
                                                                           : kStuckSeconds;
    if (m_state == EState::kWaiting || now - m_progressTime <= patience)
        return false;
    m_progressTime = now;
    if (near) {
        m_state = EState::kStalled;
        return false;
    }
    ++m_stuckCount;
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

    const bool onPost =
        vip->GetSpeed() == 0.0f &&
        (m_pathFinder->HasArrived() || (m_state != EState::kWalking && m_state != EState::kGivingWay));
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
