// The escort team and a guard held at a standing VIP that plugs the way to its point: in an
// aisle too narrow to pass the VIP the walk round the shelves is tens of metres, and the
// guard hands its point to a spare beyond the VIP, or watches its ways from its own side.
#include "ai/behaviours/escort_floor.h"
#include "ai/behaviours/escort_rest.h"
#include "ai/behaviours/guard_sight_search.h"
#include "ai/behaviours/wardel_team.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/world.h"
#include <algorithm>
#include <cmath>

namespace Zelk {

bool CWardelTeam::PlaceHeldGuard(int32_t member, const CVec3& at, bool keepWhenUnseen)
{
    const CGuardNodeRecord* record = GetCurrentRecord();
    const int32_t slot = member >= 0 && member < int32_t(m_heldPlaced.size()) ? GetMemberSlot(member) : -1;
    if (slot < 0 || record == nullptr || m_vip == nullptr || m_vip->GetSpeed() != 0.0f ||
        m_heldPlaced[size_t(member)] != 0)
        return true;
    const float meter = GetOneMeter();
    const float width = MemberWidth();
    const CVec3 vip = m_vip->GetPosition();
    // On its own side: the straight line to the place passes the VIP no nearer than a body
    // walking past it comes (its keep-out, and the lane it needs).
    const float touch = PassingReach();
    CVec3 ways[kMaxAccessWayClusters];
    int32_t ids[kMaxAccessWayClusters];
    int32_t count = 0;
    for (const uint16_t c : m_watched[size_t(member)])
        if (c != kNoCluster) {
            ways[count] = record->clusters[c].nearest;
            ids[count++] = c;
        }
    // Clear of where the others stop, or of their points until they have found their stops.
    CVec3 taken[kMaxAccessWayClusters];
    int32_t takenCount = 0;
    for (size_t i = 0; i < m_memberOffsets.size() && takenCount < kMaxAccessWayClusters; ++i)
        if (int32_t(i) != member && !(m_memberOffsets[i] == CVec3()))
            taken[takenCount++] = vip + (m_claimHas[i] ? m_claimOffsets[i] : m_memberOffsets[i]);
    CGuardSightSearch search;
    search.Start(
        vip, 0.5f * m_distanceToVip, 2.0f * m_distanceToVip, meter, kMaxAccessWayClusters,
        [&](const CVec3& p) {
            return DistanceToSegment(vip, at, p) >= touch && BodyWalksStraight(at, p, 0.5f * width) &&
                   RoomForBody(p, width, meter);
        },
        [half = 0.5f * width](const CVec3& p) { return BodyWalksThrough(p, half); });
    const CVec3 point = vip + m_memberOffsets[size_t(member)];
    CVec3 found;
    int32_t seen = 0;
    bool placed = false;
    for (const float within : {m_distanceToVip, 2.0f * m_distanceToVip})
        placed = placed || search.Find(point, within, ways, ids, count, taken, takenCount,
                                       kStopsApart * meter, found, seen);
    // With no spare in the team, nobody else may watch its ways: it walks on round the VIP.
    if (!placed && keepWhenUnseen &&
        std::find(m_wantsSpare.begin(), m_wantsSpare.end(), 1) == m_wantsSpare.end())
        return false;
    m_heldPlaced[size_t(member)] = 1;
    if (!placed) {
        m_memberOffsets[size_t(member)] = CVec3();
        return true;
    }
    m_memberOffsets[size_t(member)] =
        CVec3(found.x - vip.x, m_memberOffsets[size_t(member)].y, found.z - vip.z);
    m_memberOnFreeFloor[size_t(member)] = 1;
    return true;
}

bool CWardelTeam::HandPointPastVip(int32_t member)
{
    // The sides are known from the walks of the twin field, which bodies that press on what
    // they meet do without (they make their own way past the VIP).
    const size_t g = size_t(member);
    if (member < 0 || g >= m_positions.size() || m_memberOffsets[g] == CVec3() || m_vip == nullptr ||
        m_vip->GetSpeed() != 0.0f || !m_roundField.IsStarted())
        return false;
    const CVec3 point = m_vip->GetPosition() + m_memberOffsets[g];
    // The point's side; where it lies beyond the field, the other side of a VIP that plugs an
    // aisle, and the walk to the point is at least the field's.
    const int32_t own = m_memberSide[g];
    int32_t side = m_roundField.SideOf(point);
    float pointWalk = m_roundField.WalkTo(point);
    if (side < 0 || pointWalk < 0.0f) {
        side = m_roundField.GetSideCount() == 2 && own >= 0 ? 1 - own : -1;
        pointWalk = m_spareFarthest;
    }
    if (side < 0 || side == own)
        return false;
    // Of the spares on that side, the one with the least walk to the point: at least the
    // straight line, and at least what is left of the walk out where the spare stands on the
    // way (in an aisle, the spare farthest along it, which no other body holds back).
    int32_t taker = -1;
    float best = 0.0f;
    for (size_t i = 0; i < m_positions.size(); ++i) {
        if (!(m_memberOffsets[i] == CVec3()) || m_roundField.SideOf(m_positions[i]) != side)
            continue;
        const float walk = std::fmax(pointWalk - m_roundField.WalkTo(m_positions[i]),
                                     std::sqrt((point - m_positions[i]).SquaredLengthXZ()));
        if (taker < 0 || walk < best) {
            taker = int32_t(i);
            best = walk;
        }
    }
    if (taker < 0)
        return false;
    HandGuardPoint(member, taker);
    m_hasSpare[size_t(taker)] = m_goesRound[size_t(taker)] = 0;
    m_lanes[g] = m_roundLanes[g] = 0;
    return true;
}

} // namespace Zelk
