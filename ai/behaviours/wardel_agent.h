// The escort agent: asks its escort team for its guard slot, turns the slot into
// a reachable point near the VIP, walks there through the brain's path finder
// with its own speed law, faces outward or along the access ways it guards,
// watches them in turn, aims at the watched one and may crouch.
//
// Configuration: nothing but "Class" "CWardelAgent". Needs a path finder service
// (IPathFinder) and the rotate and speed actions; uses the torso-rotate, shoot
// and crouch actions and the entity's width when they exist.
#pragma once
#include "ai/runtime/agent.h"
#include "ai/runtime/vec3.h"
#include <cstdint>

namespace Zelk {

class CActionCrouch;
class CActionRotate;
class CActionShoot;
class CActionSpeed;
class CActionTorsoRotate;
class CEntityWidth;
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
    bool IsHolding() const { return m_holding != 0; }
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
    bool IsStanding() const { return m_standing != 0 || m_stalled != 0; }

  private:
    float HeadingAwayFrom(const CVec3& from, const CVec3& to) const;
    /// The spare place of a member without a slot, as an offset from the VIP at v: the
    /// one it holds while still free (or, once a second, a free one a band nearer the
    /// VIP), else FindSparePlace's; zero when no place is free. A place near `avoid` (one
    /// it could not reach) is not taken again until the VIP moves.
    CVec3 SparePlace(int32_t member, const CVec3& e, const CVec3& v, const CVec3* avoid);
    /// The free place for a spare in the nearest band of the walk from the VIP at v that has
    /// one, up to a walk of `farthest`, and in it the nearest to e (none near `avoid` when
    /// given), with the walk to it; false when none.
    bool FindSparePlace(int32_t member, const CVec3& e, const CVec3& v, const CVec3* avoid, float farthest,
                        CVec3& place, float& walk) const;
    /// A body stands at p clear of walls and not in a doorway.
    bool OpenFloor(const CVec3& p, float meter) const;
    /// OpenFloor, and reached by a walk from the VIP at v (WalkTo).
    bool FreeFloor(const CVec3& v, const CVec3& p, int32_t member, float meter) const;
    /// Half the escort's width: how far a place keeps clear of walls.
    float Clearance(float meter) const;
    /// The walk from the VIP at v to p (metres): straight when in sight of the VIP, else by a
    /// place a member other than `member` holds near p that sees it; negative when neither.
    float WalkTo(const CVec3& v, const CVec3& p, int32_t member, float meter) const;
    /// Follows the progress towards the target; true when none was made for a while.
    bool Stuck(const CVec3& target, float h, float now, float meter, bool vipStands);
    /// Moves the target to the nearest free floor near it that lies clear of the VIP and of
    /// the stopping points of the members that go first; false when there is none.
    bool StandAside(const CVec3& v, bool pulled, float meter);
    /// While the VIP walks: steps off its line when ahead of it and near that line; false
    /// when out of its way.
    bool StepAsideForVip(const CVec3& e, const CEntity& vip, float meter);
    /// How many of the member's watched ways lie in clear sight from p and from the places
    /// round it where the member may come to rest.
    int32_t WaysInSight(const CVec3& p, int16_t slot, float meter) const;
    /// Moves the target on a slot, while the VIP stands, to free floor round it (FreeFloor)
    /// when the body does not fit there, and to a point that sees more of the member's
    /// watched ways when the point does not see them all.
    void SettleStop(const CVec3& v, int16_t slot, float meter);
    /// Sets the target and reachability for `offset` from the VIP at v: short of a wall
    /// between them (then true; never for a free place), on the ground below.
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
    uint8_t m_holding = 0;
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
    CEntityWidth* m_width = nullptr;
    // Progress towards the target: the target it was measured for, the least distance
    // reached and when; stands (m_standing) after failing twice until the target moves, or
    // (m_stalled) when it came no nearer close to its goal, until the target moves at all.
    CVec3 m_progressTarget;
    float m_bestDistance = -1.0f;
    float m_progressTime = 0.0f;
    int32_t m_stuckCount = 0;
    uint8_t m_standing = 0;
    uint8_t m_stalled = 0;
    // Gave up its guard point (held back where another stops first) for a free place: the
    // guard point (offset from the VIP) it gave up.
    uint8_t m_yielded = 0;
    CVec3 m_yieldedGuard;
    // A spare place it could not reach (m_shunning while the VIP stands).
    uint8_t m_shunning = 0;
    CVec3 m_unreachablePlace;
    // When a spare next looks for a nearer place (runtime seconds).
    float m_nextPlaceCheck = 0.0f;
    // The last SettleStop: for which slot and target, and the target it chose.
    int16_t m_sightSlot = -1;
    CVec3 m_sightFor;
    CVec3 m_sightTarget;
};

} // namespace Zelk
