// The escort team and a guard held at a standing VIP that plugs the way to its point: in an
// aisle too narrow to pass the VIP the walk round the shelves is tens of metres, and the
// guard watches its ways from its own side instead.
#include "ai/behaviours/escort_floor.h"
#include "ai/behaviours/escort_rest.h"
#include "ai/behaviours/guard_sight_search.h"
#include "ai/behaviours/wardel_team.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/world.h"

namespace Zelk {

void CWardelTeam::PlaceHeldGuard(int32_t member, const CVec3& at)
{
    const CGuardNodeRecord* record = GetCurrentRecord();
    const int32_t slot = member >= 0 && member < int32_t(m_heldPlaced.size()) ? GetMemberSlot(member) : -1;
    if (slot < 0 || record == nullptr || m_vip == nullptr || m_vip->GetSpeed() != 0.0f ||
        m_heldPlaced[size_t(member)] != 0)
        return;
    m_heldPlaced[size_t(member)] = 1;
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
    if (!placed) {
        m_memberOffsets[size_t(member)] = CVec3();
        return;
    }
    m_memberOffsets[size_t(member)] =
        CVec3(found.x - vip.x, m_memberOffsets[size_t(member)].y, found.z - vip.z);
    m_memberOnFreeFloor[size_t(member)] = 1;
}

} // namespace Zelk
