// The escort agent: asks its escort team for its guard slot, turns the slot into
// a reachable point near the VIP, walks there through the brain's path finder
// with its own speed law, faces outward or along the access ways it guards,
// watches them in turn, aims at the watched one and may crouch.
//
// Each tick runs in phases, always in this order:
//   1. Snapshot: the escort, the VIP (where it is, whether it stands) and the slot.
//   2. Target: the stopping point on the slot (short of a wall, settled where the body has
//      room and sees its ways, aside of a stop a member that goes first claimed) or the
//      spare place the team gave it. Claims are read as the team kept them at the start of
//      the frame and spare places are given by the team for all spares at once, so no
//      escort's choice depends on the order the escorts think in.
//   3. State: giving way to a walking VIP, holding at the target, backing off to one side
//      after a try made no progress, waiting after its tries made no progress (it tries
//      again when the target moves or every kRetrySeconds),
//      stalled just short of the target, or walking (replanning after no progress). One
//      that stands inside another body at rest on its target walks on.
//   4. Steering: the path finder's next move and the speed law.
//   5. Adjustments, in this order: giving way to a walking VIP's line, walking round a
//      standing VIP, walking straight on to the stop when near it (settling for sight).
//   6. The move clamped: no velocity into the keep-out round a standing VIP (the two half
//      widths and a margin) or towards another escort within a body width and a margin (as
//      they stood when the frame began; a body that stands inside one at rest on its target
//      walks through those); a body touching the standing VIP steps away; one
//      facing into a keep-out turns where it stands (a body walks where it faces); no
//      step carries the body into or through a wall; and one held back by a wall's end at
//      its side steps across to where it passes.
//   7. Facing: out from the VIP or along its ways; watching them on post.
//
// Configuration: nothing but "Class" "CWardelAgent". Needs a path finder service
// (IPathFinder) and the rotate and speed actions; uses the torso-rotate, shoot
// and crouch actions and the entity's width when they exist.
#pragma once
#include "ai/runtime/agent.h"
#include "ai/runtime/vec3.h"
#include <cstdint>
#include <vector>

namespace Zelk {

class CActionCrouch;
class CActionRotate;
class CActionShoot;
class CActionSpeed;
class CActionTorsoRotate;
class CTeam;
class CWardelTeam;
class IPathFinder;

class CWardelAgent : public CAgent
{
  public:
    static CAgentClassRecord s_classRecord;

    explicit CWardelAgent(CBrain* brain);
    ~CWardelAgent() override;

    /// False without a path finder or without the rotate and speed actions.
    bool Init(CConfigNode* node) override;
    /// The agent takes no parameters.
    bool ReadParameter(CConfigNode* node) override;
    const CClassRecord* GetClassRecord() const override { return &s_classRecord; }
    /// True once an escort team is set.
    bool CanRun() override { return m_team != nullptr; }
    /// Decides this tick's actions; false without a path finder, without a guard slot
    /// or when the path finder finds no move.
    bool Think() override;
    /// True when both the rotate and the speed action exist.
    bool HasMoveActions() const;
    /// Accepts a team whose class is exactly CWardelTeam; false otherwise (nothing changes).
    bool SetTeam(CTeam* team);
    /// Chooses the access way watched and aims at it; false when the escort has no slot.
    bool Watch();

    CWardelTeam* GetTeam() const { return m_team; }
    const CVec3& GetTarget() const { return m_target; }
    /// What the escort does this tick.
    enum class EState : uint8_t
    {
        kWalking,    ///< walks to its target
        kGivingWay,  ///< steps off the line of a walking VIP ahead of it
        kHolding,    ///< at rest at its target
        kWaiting,    ///< its tries made no progress: stands until the target moves or a retry
        kStalled,    ///< came no nearer just short of its target: stands until it moves at all
        kBackingOff, ///< a try made no progress: backs off to one side for a moment
    };
    EState GetState() const { return m_state; }
    bool IsHolding() const { return m_state == EState::kHolding; }
    bool IsFarMode() const { return m_farMode != 0; }
    float GetFarThreshold() const { return m_farThreshold; }
    bool IsWatching() const { return m_watching != 0; }
    int32_t GetWatchedCluster() const { return m_watchedCluster; }
    bool IsReachable() const { return m_reachable != 0; }
    /// Squared distance from the escort to this tick's target.
    float GetTargetDistance2() const { return m_targetDistance2; }

    /// The walking speed h units (horizontally) from the target: maxSpeed in far mode;
    /// else 0 below the goal distance g, then at least 0.3 x maxSpeed, rising on a ramp
    /// that ends 2 units out (g of 2 or more: 0.3 x maxSpeed).
    static float SpeedLaw(float h, float g, float maxSpeed, bool farMode);
    /// Far mode with hysteresis: left below the threshold (which becomes 5 m), entered
    /// above it (which becomes 2 m).
    static void FarModeStep(float h, float meter, uint8_t& farMode, float& threshold);

    /// True while the escort stands because it made no progress towards its target.
    bool IsStanding() const { return m_state == EState::kWaiting || m_state == EState::kStalled; }

  private:
    /// What one tick knows of the escort, the VIP and the target.
    struct CTick
    {
        CEntity* self = nullptr;
        const CEntity* vip = nullptr;
        int16_t slot = -1;
        float meter = 1.0f;
        CVec3 e, v;
        bool vipStands = false;
        CVec3 offset;          // the guard point or spare place, from the VIP
        bool spare = false;    // on a spare place (or looking for one), not on its slot
        bool hasPlace = false; // a spare with a place
        bool hasSlot = false;  // on a guard point it can reach
        bool pulled = false;   // its stop pulled short of a wall
        bool inside = false;   // it moves as it is asked and stands inside another at rest on its target
        bool hidden = false;   // its guard point lies behind a wall from the VIP, walked to round it
        float h = 0.0f;        // horizontal distance to the target
        CVec3 before;          // the target of the last tick
    };
    /// A keep-out round another body: from the escort to its centre (horizontal), that
    /// length, and the length at which the two bodies touch.
    struct CKeepOut
    {
        CVec3 to;
        float length = 0.0f;
        float touch = 0.0f;
    };
    /// The most keep-outs one move is clamped by.
    static constexpr int32_t kMaxKeepOuts = 256;
    // The phases, in the order Think runs them.
    bool Snapshot(CTick& t);
    /// The phases after the snapshot: the actions of this tick.
    void Act(CTick& t);
    void ChooseTarget(CTick& t);
    void ChooseStop(CTick& t);
    void UpdateState(CTick& t);
    bool Steer(const CTick& t);
    void Adjust(const CTick& t);
    void ClampMove(const CTick& t);
    void Face(const CTick& t);
    /// The keep-outs the escort stands within (the VIP's first, while it stands), a still
    /// escort's grown by `reach`; their number.
    int32_t GatherKeepOuts(const CTick& t, float reach, CKeepOut* outs) const;
    /// True when some other member (its index, its position) passes `test`.
    template <typename Test> bool AnyOtherMember(const CTick& t, Test test) const;
    /// True when another member at rest on its target stands within a body width of the escort.
    bool InsideRestingBody(const CTick& t) const;
    /// True when another member at rest on its target, all but touching the escort, stands
    /// across the line to the path's next step.
    bool HeldByRestingBody(const CTick& t) const;
    /// True when the path's next node lies within a body width of another member standing
    /// still, which the escort is pressed on: the node is not reached, only passed round.
    bool SubGoalUnderStillMember(const CTick& t) const;
    /// True when no other member standing still lies within a body width of the line from the
    /// escort to its target.
    bool WayPastStillMembers(const CTick& t) const;
    /// The same for the line from `from` to `to`, member `except` aside (-1: none).
    bool WayPastStillMembers(const CTick& t, const CVec3& from, const CVec3& to, int32_t except) const;
    /// Found stuck on its way to its guard point, held back by another guard at rest on its own
    /// point in that way: the two trade points where each walks straight to the other's (the
    /// one in the way clear of walls, the VIP and the members standing still but this one).
    bool TradesWithGuardInTheWay(const CTick& t);
    /// True when the body walks straight to its target clear of walls and of a standing VIP's
    /// keep-out.
    bool StraightWayClear(const CTick& t) const;
    /// The same for a body walking from `from` to `to`.
    bool StraightWayClear(const CTick& t, const CVec3& from, const CVec3& to) const;
    /// The sum of the directions away from the bodies the escort touches; zero when none.
    static CVec3 AwayFromTouching(const CKeepOut* outs, int32_t count);
    /// True when the escort faces into one of the keep-outs.
    bool FacesInto(const CTick& t, const CKeepOut* outs, int32_t count) const;
    /// The speed left of `speed` along `ahead` once walls are met: slid along a wall met at a
    /// slant (`ahead` turned), then stopped half a body short of the first wall ahead.
    float SlideAlongWall(const CTick& t, float speed, CVec3& ahead) const;
    /// The speed left of `speed` (what is left of `asked` once walls are met) along `ahead` when
    /// the host holds the body's step back though its middle's way is clear: a step across
    /// (`ahead` turned) to the nearest lane where it is free; on or beside the one lane of a door
    /// millimetres wider than the body, the walk along it or the step onto it, at up to `asked`;
    /// unchanged when the step is free or no lane within a half width frees it.
    float StepOffJamb(const CTick& t, float asked, float speed, CVec3& ahead);
    /// True when the body, `clearance` in half width, walks from `from` toward `to`, `reach` of
    /// the way or all of it where nearer.
    bool WalksAt(const CTick& t, const CVec3& from, const CVec3& to, float reach, float clearance) const;
    /// The offset along `across` (either sign) of the nearest lane within a half width `c` that the
    /// body steps straight across onto and walks on toward `next` from (`reach` of the way); 0 when
    /// none is.
    float NearestFreeLane(const CTick& t, float c, const CVec3& across, const CVec3& next, float reach) const;
    /// Stands facing away from the VIP and watches; steps off a body it touches first.
    void Stand(const CTick& t);
    /// Draws the watched ways and the VIP node's access ways (ShowCoverage).
    void DrawWays(const CTick& t) const;

    float HeadingAwayFrom(const CVec3& from, const CVec3& to) const;
    /// The node of the path after the one the escort walks to; false when there is none (or the
    /// path finder is not the middleware's own).
    bool NodeAfterSubGoal(CVec3& after) const;
    /// Heads for the node after the path's next one where the escort's body walks straight to
    /// it, passing the VIP no nearer than `clearOfVip`; false (nothing set) where it cannot.
    bool HeadsForNodeAfterSubGoal(const CTick& t, float clearOfVip);
    /// Half the escort's width: how far a place keeps clear of walls.
    float Clearance(float meter) const;
    /// How far apart two stopping points keep: kStopsApart, or a body width and a margin for
    /// wider bodies.
    float StopsApart(float meter) const;
    /// Metres beyond a body width that it keeps from a still escort: kApartMargin for a body
    /// that presses on what it meets, kRestApartMargin for one that does not.
    float ApartMargin() const;
    /// The keep-out round a standing VIP: the two half widths and a margin.
    float KeepOutRadius(const CTick& t) const;
    /// Moves a target inside the keep-out round a standing VIP out to its edge.
    void KeepTargetOutside(const CTick& t);
    /// Follows the progress towards the target; true when none was made for a while (the
    /// escort replans; after kTries such tries it waits). Progress to a guard point behind a
    /// wall is measured along the path (the straight line grows as the escort walks round),
    /// up to where it walks straight to its stop.
    bool Stuck(const CTick& t, float now);
    /// True when the VIP stands and the escort, near its stop with the way clear for its
    /// body, walks straight to it rather than by the path's nodes round it; so does a guard
    /// whose path's next node lies under a member standing still, where the straight way
    /// passes the members standing still and the VIP.
    bool WalksStraightToStop(const CTick& t) const;
    /// One at rest on the place beside its stop it stood aside to keeps it (as its target) while
    /// the others' claims leave room for its body there and it sees its ways as well from there
    /// as from the stop (SightOfWaysFrom); true when it does.
    bool KeepsAside(const CTick& t);
    /// Moves the target to the nearest place round it with room for a body, reached by a clear
    /// step, clear of the VIP and of the stopping points of the members that go first, and
    /// seeing the member's ways as well as the target does (SightOfWaysFrom) where one does; false when
    /// there is none.
    bool StandAside(const CTick& t);
    /// The positions of the ways the team gives `slot` to watch; their count.
    int32_t WatchedWays(int32_t slot, CVec3* ways) const;
    /// True when a standing VIP stands between the escort and its target (or the path's next
    /// step) and a body `c` wide each side of its way finds no room on the circle of `radius`
    /// round the VIP, either way round.
    bool VipInTheWay(const CTick& t, float radius, float c) const;
    /// True when the VIP is in the way with the keep-out and lane an escort walking past it
    /// keeps, and the path's next step leads nearer the VIP, by more than a lane, than the
    /// escort stands.
    bool HeldByVip(const CTick& t) const;
    /// True when the VIP is in the way even of a body touching it (in an aisle narrower than
    /// the two side by side).
    bool PluggedByVip(const CTick& t) const;
    /// A guard held by a VIP that plugs the way to its point plans its paths round the VIP's
    /// body while `round` (it walks round the shelves, no more than kRoundWalk, rather than
    /// press on the VIP); false when its path finder cannot take that constraint.
    bool RouteRoundVip(const CTick& t, bool round);
    /// While the VIP walks: true when ahead of it and near the line it walks, so that it
    /// steps off that line.
    bool InVipsWay(const CTick& t) const;
    /// Moves the target on a slot, while the VIP stands, to where the body has room and sees
    /// more of the member's watched ways (SettleForSight); kept until the target moves.
    void SettleStop(const CTick& t);
    /// True when the target on its slot sees one of the member's ways in clear line only along
    /// a narrow line (a slit far off, at a slant), lost from some sight place round it: a body
    /// that moves as it is asked stands on it exactly. Worked out again when the target moves.
    bool NarrowSight(const CTick& t);
    /// Sets the target and reachability for `offset` from the VIP at v: short of a wall
    /// between them (then true; never for a free place: a spare's, or a guard point on free
    /// floor), on the ground below.
    bool Aim(const CVec3& v, const CVec3& offset, float meter, bool freePlace);

    CWardelTeam* m_team = nullptr;
    CVec3 m_target;
    float m_targetDistance2 = 0.0f;
    CActionTorsoRotate* m_torsoRotate = nullptr;
    CActionRotate* m_rotate = nullptr;
    CActionSpeed* m_speed = nullptr;
    CActionShoot* m_shoot = nullptr;
    CActionCrouch* m_crouch = nullptr;
    IPathFinder* m_pathFinder = nullptr;
    EState m_state = EState::kWalking;
    uint8_t m_lookOut = 0;
    float m_lookOutDistance = 0.0f;
    float m_groundRayLength = 0.0f;
    uint8_t m_watching = 0;
    int32_t m_watchIndex = -1;
    int32_t m_watchedCluster = -1;
    float m_lastSwitch = 0.0f;
    int32_t m_crouchChoice = 0;
    uint8_t m_scanAll = 0;
    uint8_t m_farMode = 0;
    float m_farThreshold = 0.0f;
    uint8_t m_restart = 0;
    uint8_t m_reachable = 1;
    // The target whose paths keep off the VIP's body (RouteRoundVip), when they do.
    bool m_roundVip = false;
    bool m_roundMeasured = false; // the walk round was measured against kRoundWalk
    CVec3 m_roundVipFor;
    // Progress towards the target: the target it was measured for, whether along the path,
    // the least distance reached (straight or along the path, and left to walk on the path;
    // -1 before the path is measured), when and where, the tries made; when it last thought
    // (for the step's length).
    CVec3 m_progressTarget;
    bool m_progressAlongPath = false;
    CVec3 m_progressFrom;
    float m_bestDistance = -1.0f;
    float m_bestWalk = -1.0f;
    float m_progressTime = 0.0f;
    int32_t m_stuckCount = 0;
    // The progress towards the target before, kept for a moment when the target moves: a
    // target handed back and forth between two places resumes its progress.
    CVec3 m_formerTarget;
    float m_formerBest = -1.0f;
    float m_formerWalk = -1.0f;
    float m_formerTime = 0.0f;
    int32_t m_formerCount = 0;
    float m_formerUntil = -1.0f;
    float m_lastThink = -1.0f;
    float m_pressedSince = 0.0f;  // since when the path's next node lies under one it presses on
    float m_pressedLast = -1.0f;  // the last think when it did
    static const CVec3 kNoNode;   // below any level
    CVec3 m_passedNode = kNoNode; // a node under one standing still, walked past
    bool m_walksStraight = false; // a guard found stuck on its path walks straight at its point
    // Where it stood at its last think, how far it moved since, and the hold it came to rest in.
    CVec3 m_lastPosition;
    bool m_hasLastPosition = false;
    float m_stepLength = 0.0f;
    float m_holdRadius = 0.0f;
    // Stepped onto, or walking on, the one lane of a door millimetres wider than the body.
    bool m_onNarrowLane = false;
    // The heading asked for at the last tick, and whether the body was seen to turn to what it
    // was asked only as it walks (then it keeps the crowd's margins: touch, facing, reach).
    bool m_asked = false;
    float m_askedHeading = 0.0f;
    bool m_lags = false;
    // Backing off after a try that made no progress: until when, and which way.
    float m_backOffUntil = 0.0f;
    float m_backOffHeading = 0.0f;
    float m_step = 0.0f;
    // Gave up its guard point (held back where another stops first) for a free place: the
    // guard point (offset from the VIP) it gave up; none while m_yielded is false.
    bool m_yielded = false;
    CVec3 m_yieldedGuard;
    // Where it gave the point up, and whether it took it back once, during this stand.
    CVec3 m_yieldedFrom;
    bool m_triedAgain = false;
    /// What an answer about a stop was worked out for: the slot, the ways it watched and the
    /// target. A new layout can hand a slot other ways while its stop stays where it was.
    struct CStopKey
    {
        int16_t slot = -1;
        std::vector<CVec3> ways;
        CVec3 target;
        /// True when the answer holds for this slot, these `count` ways and a target within
        /// `slack` of its own.
        bool Holds(int16_t s, const CVec3* w, int32_t count, const CVec3& at, float slack) const;
        void Keep(int16_t s, const CVec3* w, int32_t count, const CVec3& at);
    };
    // The last SettleStop, and the target it chose.
    CStopKey m_sightFor;
    CVec3 m_sightTarget;
    // The last NarrowSight, and its answer.
    CStopKey m_narrowFor;
    bool m_narrow = false;
};

} // namespace Zelk
