// The escort team's geometry: clusters of access ways around a node, guard
// directions that cover them, and the guard points at those directions.
#include "ai/behaviours/escort_floor.h"
#include "ai/behaviours/escort_rest.h"
#include "ai/behaviours/guard_sight_search.h"
#include "ai/behaviours/sector_window.h"
#include "ai/behaviours/wardel_team.h"
#include "ai/navigation/access_ways_data.h"
#include "ai/navigation/spatial_graph.h"
#include "ai/runtime/attribute.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/host.h"
#include "ai/runtime/warning.h"
#include "ai/runtime/world.h"
#include <algorithm>
#include <cmath>

namespace Zelk {

namespace {

constexpr int32_t kSectors = 360;
constexpr int32_t kMinSplitAngle = 15;
// A guard that does not see its ways looks this many degrees round its direction at most,
// in steps of kLookStep, at the guard distance and up to two steps of kLookOut metres
// beyond it (past the end of a shelf or a wall that hides the ways from the point).
constexpr int32_t kLookBeside = 30;
constexpr int32_t kLookStep = 3;
constexpr float kLookOut = 0.5f;
// A guard too close to another steps out by up to kSpreadFarthest metres, in steps.
constexpr float kSpreadStep = 0.25f;
constexpr float kSpreadFarthest = 1.5f;

void OpenCluster(CAccessWayCluster& cluster, const CVec3& q)
{
    cluster.count = 1;
    cluster.mean = q;
    cluster.sum = q;
    cluster.nearest = q;
}

void JoinCluster(CAccessWayCluster& cluster, const CVec3& q, const CVec3& p)
{
    cluster.sum += q;
    cluster.count = uint16_t(cluster.count + 1);
    cluster.mean = cluster.sum / float(cluster.count);
    if ((q - p).Length() < (cluster.nearest - p).Length())
        cluster.nearest = q;
}

float HeadingOf(const CVec3& d)
{
    return DirectionToAngles(CVec3(d.x, 0.0f, d.z)).y;
}

// The sector (0..359) of a finite heading in degrees, of any size.
int32_t SectorOf(float heading)
{
    const int32_t s = int32_t(std::fmod(heading, float(kSectors)));
    return s < 0 ? s + kSectors : s;
}

// Whole degrees from sector s to a heading, folded into [-180, 180]. The
// heading is finite and within a turn of 0, as HeadingOf gives it.
int32_t FoldedAngle(float heading, int32_t s)
{
    int32_t a = int32_t(heading - float(s));
    if (a > 180)
        a -= 360;
    else if (a < -180)
        a += 360;
    return a;
}

// Gives direction r every cluster in use, not yet done, whose heading lies within w
// degrees of sector s; true when it covered any.
bool MarkCovered(const CGuardNodeRecord& record, const float* heading, int32_t s, float w, int32_t r,
                 bool* done, uint16_t* outSlotOfCluster)
{
    bool covered = false;
    for (int32_t e = 0; e < kMaxAccessWayClusters; ++e) {
        if (!record.clusters[e].InUse() || done[e])
            continue;
        if (float(std::abs(FoldedAngle(heading[e], s))) <= w) {
            outSlotOfCluster[e] = uint16_t(r);
            done[e] = true;
            covered = true;
        }
    }
    return covered;
}

// An escort comes to rest within about this many metres of its stopping point, on the side
// it came from.
constexpr float kRestSpread = kSlotGoal;

} // namespace

// What places a guard on a direction: the VIP, the guard distance, the slope and distance
// sums of the passes, and the members' width.
struct CGuardPlace
{
    CVec3 vip;
    float distance;
    const float* slopeSum;
    const float* distanceSum;
    float width;

    // The guard point of direction sector s: nearer where the ways rise steeply, farther
    // where they fall gently.
    CVec3 Point(int32_t s) const
    {
        // No way away from the VIP at all gives no slope.
        const float ratio = distanceSum[s] != 0.0f && std::isfinite(slopeSum[s] / distanceSum[s])
                                ? slopeSum[s] / distanceSum[s]
                                : 0.0f;
        float v = std::atan(ratio) * (1.0f / kHalfPi) * 10.0f;
        if (v < -0.5f)
            v = 0.5f;
        else if (v > 1.0f)
            v = 1.0f;
        const float radius = distance / (v + 1.0f);
        return CVec3(vip.x + std::sin(float(s) * kDegToRad) * radius, vip.y,
                     vip.z + std::cos(float(s) * kDegToRad) * radius);
    }

    // The share of the sight places round the stop of a guard on direction sector s from
    // which it sees the way at `way`.
    float Sight(int32_t s, const CVec3& way) const
    {
        CVec3 stop;
        bool reachable = true;
        CWardelTeam::StopShortOfWalls(vip, Point(s) - vip, width, stop, reachable);
        CVec3 places[kSightPlaces];
        return reachable ? SightShare(places, SightPlaces(stop, GetOneMeter(), places), way) : 0.0f;
    }
};

// One placement of the guards for a team size: what placed them (the clusters' headings
// and the passes' slope and distance sums), each direction with its guard point, its
// stopping point and what it sees from there, and the direction that guards each cluster.
struct CGuardLayout
{
    int32_t count = 0;
    float heading[kMaxAccessWayClusters] = {};
    float slopeSum[kSectors] = {};
    float distanceSum[kSectors] = {};
    std::vector<int32_t> directions;
    std::vector<CVec3> points;
    std::vector<CVec3> stops;
    std::vector<uint8_t> onFreeFloor;
    std::vector<float> sight;
    uint16_t slotOfCluster[kMaxAccessWayClusters] = {};
};

bool CWardelTeam::StopShortOfWalls(const CVec3& v, const CVec3& offset, float width, CVec3& stop,
                                   bool& reachable)
{
    stop = v + offset;
    reachable = true;
    CHitRecord hit;
    if (!HostRayCast(v, v + offset * 1.2f, nullptr, kHostQueryWalls, &hit))
        return false;
    const CVec3 toHit = hit.point - v;
    const float length = toHit.Length();
    float reach = length - width;
    if (length == 0.0f || reach < width) {
        reach = 0.0f;
        reachable = false;
    }
    stop = length == 0.0f ? v : v + toHit / length * reach;
    return true;
}

float CWardelTeam::MemberWidth() const
{
    const CFixedList<CEntity>& members = GetMembers();
    return BodyWidthOf(members.GetHead() != nullptr ? members.GetHead()->item : nullptr, GetOneMeter());
}

void CWardelTeam::FindSights(int32_t i, const CGuardNodeRecord& record, const CGuardPlace& place,
                             const CVec3& point, bool onFreeFloor)
{
    // A point on free floor is marked as such only where a wall would pull it short: one in
    // clear line from the VIP is reached and stood on as any guard point is.
    bool reachable = true;
    const bool pulled =
        StopShortOfWalls(place.vip, point - place.vip, place.width, m_stops[size_t(i)], reachable);
    m_onFreeFloor[size_t(i)] = onFreeFloor && pulled ? 1 : 0;
    if (m_onFreeFloor[size_t(i)] != 0) {
        m_stops[size_t(i)] = point;
        reachable = true;
    }
    SightsFrom(i, record, reachable);
}

void CWardelTeam::MoveGuardTo(int32_t i, const CGuardNodeRecord& record, const CGuardPlace& place,
                              const CVec3& found, CVec3* points)
{
    points[i] = found;
    m_directions[size_t(i)] = SectorOf(HeadingOf(found - place.vip));
    FindSights(i, record, place, found, true);
}

void CWardelTeam::SightsFrom(int32_t i, const CGuardNodeRecord& record, bool reachable)
{
    CVec3 places[kSightPlaces];
    const int32_t n = SightPlaces(m_stops[size_t(i)], GetOneMeter(), places);
    float* row = &m_sight[size_t(i) * kMaxAccessWayClusters];
    for (int32_t e = 0; e < kMaxAccessWayClusters; ++e)
        row[e] = reachable && record.clusters[e].InUse() ? SightShare(places, n, record.clusters[e].nearest)
                                                         : 0.0f;
}

void CWardelTeam::SettleStops(const CGuardNodeRecord& record, int32_t k, const uint16_t* slotOfCluster,
                              const CGuardPlace& place, const CVec3* points)
{
    // An escort settles round its stop, as it does on arriving there: its ways are counted
    // from where it will stand. It settles from the stop its point leads to, as the agent
    // does, never from where a smaller team's layout settled (settled again and again as the
    // team grew, a stop drifted metres from anywhere an escort would stand).
    const float meter = GetOneMeter();
    const float apart = kStopsApart * meter;
    CVec3 ways[kMaxAccessWayClusters];
    for (int32_t i = 0; i < k; ++i) {
        FindSights(i, record, place, points[i], m_onFreeFloor[size_t(i)] != 0);
        const CVec3 stop = m_stops[size_t(i)];
        if ((stop - place.vip).SquaredLengthXZ() < apart * apart)
            continue; // a guard point behind a wall right by the VIP: its escort takes a free place
        int32_t count = 0;
        for (int32_t e = 0; e < kMaxAccessWayClusters; ++e)
            if (record.clusters[e].InUse() && slotOfCluster[e] == uint16_t(i))
                ways[count++] = record.clusters[e].nearest;
        const CVec3 settled = SettleForSight(stop, ways, count, place.width, meter);
        if (!(settled == stop)) {
            m_stops[size_t(i)] = settled;
            SightsFrom(i, record, true);
        }
    }
}

void CWardelTeam::GiveWaysToGuardsThatSeeThem(const CGuardNodeRecord& record, const float* heading, int32_t k,
                                              uint16_t* slotOfCluster) const
{
    // The guard that sees the way from most of its sight places; of
    // equals, the nearest direction.
    for (int32_t e = 0; e < kMaxAccessWayClusters; ++e) {
        const uint16_t owner = slotOfCluster[e];
        if (!record.clusters[e].InUse() || owner == kNoCluster || SightOf(owner, e) >= 1.0f)
            continue;
        int32_t best = owner;
        for (int32_t i = 0; i < k; ++i)
            if (SightOf(i, e) > SightOf(best, e) ||
                (SightOf(i, e) == SightOf(best, e) && SightOf(i, e) > SightOf(owner, e) &&
                 std::abs(FoldedAngle(heading[e], m_directions[size_t(i)])) <
                     std::abs(FoldedAngle(heading[e], m_directions[size_t(best)]))))
                best = i;
        slotOfCluster[e] = uint16_t(best);
    }
}

bool CWardelTeam::ClosesWayWithGuard(const CVec3& stop, int32_t guard, int32_t k) const
{
    const float half = 0.5f * MemberWidth(), lane = kStopsApart * GetOneMeter();
    for (int32_t j = 0; j < k; ++j)
        if (j != guard && BodiesCloseWay(stop, m_stops[size_t(j)], half, lane))
            return true;
    return false;
}

int32_t CWardelTeam::FoldCrowdedDirections(const CGuardNodeRecord& record, int32_t k, CVec3* points,
                                           uint16_t* slotOfCluster)
{
    // Of two guards that stop too close together one stands aside and may lose sight of its
    // ways, so a guard that sees all the other's ways takes them.
    // Two that stand abreast in a door leave it shut to the members that come after them.
    const float crowded = kStopsApart * GetOneMeter();
    const float half = 0.5f * MemberWidth();
    for (int32_t j = k - 1; j >= 0; --j)
        for (int32_t i = 0; i < k; ++i) {
            if (i == j || ((m_stops[size_t(i)] - m_stops[size_t(j)]).SquaredLengthXZ() >= crowded * crowded &&
                           !BodiesCloseWay(m_stops[size_t(i)], m_stops[size_t(j)], half, crowded)))
                continue;
            bool seesAll = false;
            for (int32_t e = 0; e < kMaxAccessWayClusters; ++e)
                if (record.clusters[e].InUse() && slotOfCluster[e] == uint16_t(j)) {
                    seesAll = SightOf(i, e) > 0.0f && SightOf(i, e) >= SightOf(j, e);
                    if (!seesAll)
                        break;
                }
            if (!seesAll)
                continue;
            for (int32_t e = 0; e < kMaxAccessWayClusters; ++e)
                if (record.clusters[e].InUse() && slotOfCluster[e] == uint16_t(j))
                    slotOfCluster[e] = uint16_t(i);
            break;
        }
    // Directions left without ways go; the rest keep their order.
    int32_t kept = 0;
    for (int32_t i = 0; i < k; ++i) {
        bool used = false;
        for (int32_t e = 0; e < kMaxAccessWayClusters && !used; ++e)
            used = record.clusters[e].InUse() && slotOfCluster[e] == uint16_t(i);
        if (!used)
            continue;
        for (int32_t e = 0; e < kMaxAccessWayClusters; ++e)
            if (record.clusters[e].InUse() && slotOfCluster[e] == uint16_t(i))
                slotOfCluster[e] = uint16_t(kept);
        m_directions[size_t(kept)] = m_directions[size_t(i)];
        m_stops[size_t(kept)] = m_stops[size_t(i)];
        m_onFreeFloor[size_t(kept)] = m_onFreeFloor[size_t(i)];
        // Its sights go with it: the ways a later split hands out are judged by them.
        std::copy_n(m_sight.begin() + ptrdiff_t(i) * kMaxAccessWayClusters, kMaxAccessWayClusters,
                    m_sight.begin() + ptrdiff_t(kept) * kMaxAccessWayClusters);
        points[kept] = points[i];
        ++kept;
    }
    return kept;
}

void CWardelTeam::LookBeside(const CGuardNodeRecord& record, int32_t k, const uint16_t* slotOfCluster,
                             const CGuardPlace& place, CVec3* points)
{
    // A wall or pillar between a guard's stopping point and its ways (a direction through
    // a wall beside a door, say) hides them, where a point a few degrees round would not:
    // the guard takes the nearest direction (then the nearest step out) from which it sees
    // more of its ways, clear of the other guards' stopping points.
    const float apart = kStopsApart * GetOneMeter();
    for (int32_t i = 0; i < k; ++i) {
        float seen = 0.0f;
        int32_t ways = 0;
        for (int32_t e = 0; e < kMaxAccessWayClusters; ++e)
            if (record.clusters[e].InUse() && slotOfCluster[e] == uint16_t(i)) {
                seen += SightOf(i, e);
                ++ways;
            }
        // A stopping point without room for a body is never reached (its escort pushes on
        // short of it): a place with room that sees the ways as well will do.
        const bool room = RoomForBody(m_stops[size_t(i)], place.width, GetOneMeter());
        if (ways == 0 || (seen >= float(ways) && room))
            continue;
        if (!room)
            seen -= 0.5f / float(kSightPlaces);
        // A candidate guard point, `beyond`, on direction sector s: taken when its escort stops
        // with room, clear of the others, and sees more of the ways from where it may rest.
        int32_t bestDirection = -1;
        CVec3 bestPoint;
        const auto consider = [&](const CVec3& beyond, int32_t s) {
            CVec3 stop;
            bool reachable = true;
            StopShortOfWalls(place.vip, beyond - place.vip, place.width, stop, reachable);
            bool clear = reachable && RoomForBody(stop, place.width, GetOneMeter());
            for (int32_t j = 0; j < k && clear; ++j)
                clear = j == i || (stop - m_stops[size_t(j)]).SquaredLengthXZ() >= apart * apart;
            if (!clear)
                return;
            CVec3 places[kSightPlaces];
            const int32_t n = SightPlaces(stop, GetOneMeter(), places);
            float there = 0.0f;
            for (int32_t e = 0; e < kMaxAccessWayClusters; ++e)
                if (record.clusters[e].InUse() && slotOfCluster[e] == uint16_t(i))
                    there += SightShare(places, n, record.clusters[e].nearest);
            if (there > seen) {
                seen = there;
                bestDirection = s;
                bestPoint = beyond;
            }
        };
        for (int32_t d = 0; d <= kLookBeside; d += kLookStep)
            for (int32_t look = 0; look < 6; ++look) {
                // Each side of the direction, at the guard point and stepped out beyond it.
                const int32_t side = look % 2 == 0 ? -1 : 1;
                const float outward = float(look / 2) * kLookOut * GetOneMeter();
                if (d == 0 && (side < 0 || outward == 0.0f))
                    continue;
                const int32_t s = SectorOf(float(m_directions[size_t(i)] + side * d));
                const CVec3 point = place.Point(s);
                const CVec3 out = point - place.vip;
                const float length = std::sqrt(out.SquaredLengthXZ());
                consider(length > 0.0f ? point + out * (outward / length) : point, s);
            }
        if (bestDirection >= 0) {
            m_directions[size_t(i)] = bestDirection;
            points[i] = bestPoint;
            FindSights(i, record, place, points[i], false);
        }
    }
}

int32_t CWardelTeam::OtherStops(int32_t guard, int32_t k, CVec3* taken) const
{
    int32_t count = 0;
    for (int32_t j = 0; j < k && count < kMaxAccessWayClusters; ++j)
        if (j != guard)
            taken[count++] = m_stops[size_t(j)];
    return count;
}

void CWardelTeam::StartSightSearch(const CGuardPlace& place)
{
    const float meter = GetOneMeter();
    if (!m_sightSearch)
        m_sightSearch = std::make_unique<CGuardSightSearch>();
    if (!m_sightSearch->IsStarted())
        m_sightSearch->Start(
            place.vip, 0.5f * place.distance, 2.0f * place.distance, meter, kMaxAccessWayClusters,
            [width = place.width, meter](const CVec3& p) { return RoomForBody(p, width, meter); },
            [half = 0.5f * place.width](const CVec3& p) { return BodyWalksThrough(p, half); });
}

int32_t CWardelTeam::GuardWays(const CGuardNodeRecord& record, const uint16_t* slotOfCluster, int32_t i,
                               CVec3* ways, int32_t* ids, int32_t& seen) const
{
    int32_t count = 0;
    seen = 0;
    for (int32_t e = 0; e < kMaxAccessWayClusters; ++e)
        if (record.clusters[e].InUse() && slotOfCluster[e] == uint16_t(i)) {
            ways[count] = record.clusters[e].nearest;
            ids[count++] = e;
            seen += SightOf(i, e) >= 1.0f ? 1 : 0;
        }
    return count;
}

bool CWardelTeam::FindPlaceInSight(const CVec3& from, const CVec3* ways, const int32_t* ids, int32_t count,
                                   int32_t guard, int32_t k, const CGuardPlace& place, bool seeingAll,
                                   CVec3& found, const std::function<bool(const CVec3&)>& allows)
{
    const float meter = GetOneMeter();
    StartSightSearch(place);
    CVec3 taken[kMaxAccessWayClusters];
    const int32_t takenCount = OtherStops(guard, k, taken);
    // Within the guard distance where a place there sees any of the ways, else as far out as the
    // guard points go (a long sight line past a pillar may clear it only further out). A place
    // that must see them all lies within the guard distance.
    const float reaches[] = {place.distance, 2.0f * place.distance};
    const int32_t reachCount = seeingAll ? 1 : 2;
    int32_t seen = 0;
    for (int32_t r = 0; r < reachCount; ++r)
        if (m_sightSearch->Find(from, reaches[r], ways, ids, count, taken, takenCount, kStopsApart * meter,
                                found, seen, allows, seeingAll ? count : 1))
            return true;
    // A way seen only through a slit (a gap far off, at a slant) is seen from a band of floor
    // too narrow for the sight places round a stop: the guard stands on the band's middle,
    // clear of the others' stops by their rest spread as well (its escort stands aside from a
    // neighbour's rest within the spacing, and off a band a few centimetres wide it sees
    // nothing). Only once the VIP stands: the band moves on with a walking VIP.
    if (m_vip != nullptr && m_vip->GetSpeed() != 0.0f)
        return false;
    for (int32_t r = 0; r < reachCount; ++r)
        for (int32_t i = 0; i < count; ++i)
            if (m_sightSearch->FindOnSightLine(from, reaches[r], ways[i], ids[i], taken, takenCount,
                                               (kStopsApart + 2.0f * kRestSpread) * meter, found, allows) &&
                (!seeingAll || WaysSeenFrom(found, ways, count, meter) == count))
                return true;
    return false;
}

bool CWardelTeam::SeekSight(const CGuardNodeRecord& record, int32_t k, const uint16_t* slotOfCluster,
                            const CGuardPlace& place, CVec3* points)
{
    // Turning round its direction is not always enough: in a warehouse aisle the shelves' ends
    // hide the ways of the cross aisles from a point at the guard distance, where a point
    // further along the aisle sees them.
    CVec3 ways[kMaxAccessWayClusters];
    int32_t ids[kMaxAccessWayClusters];
    bool moved = false;
    for (int32_t i = 0; i < k; ++i) {
        int32_t seen = 0;
        const int32_t count = GuardWays(record, slotOfCluster, i, ways, ids, seen);
        CVec3 found;
        // A guard that sees some of its ways moves only to where it sees all of them.
        if (count == 0 || seen == count ||
            !FindPlaceInSight(points[i], ways, ids, count, i, k, place, seen > 0, found))
            continue;
        MoveGuardTo(i, record, place, found, points);
        moved = true;
    }
    return moved;
}

void CWardelTeam::WatchNearestWayFromNearIt(const CGuardNodeRecord& record, int32_t k,
                                            const uint16_t* slotOfCluster, const CGuardPlace& place,
                                            CVec3* points)
{
    // Where no guard sees any way (the one door of a long room, far along the VIP's own wall,
    // is seen from near the VIP only edge on), the team would watch nothing: the guard of the
    // way nearest the VIP watches it from near the way, on the VIP's side, once the VIP stands:
    // within the guard distance of the way, else twice that (a way along the corridor beyond a
    // narrow gap, seen through it at a slant, is seen from nearer only in the gap's mouth, where
    // no body rests).
    if (m_vip == nullptr || m_vip->GetSpeed() != 0.0f)
        return;
    int32_t nearest = -1;
    for (int32_t e = 0; e < kMaxAccessWayClusters; ++e) {
        if (!record.clusters[e].InUse() || slotOfCluster[e] == kNoCluster)
            continue;
        if (SightOf(slotOfCluster[e], e) >= 1.0f)
            return;
        if (nearest < 0 || (record.clusters[e].nearest - place.vip).SquaredLengthXZ() <
                               (record.clusters[nearest].nearest - place.vip).SquaredLengthXZ())
            nearest = e;
    }
    if (nearest < 0)
        return;
    const int32_t guard = slotOfCluster[nearest];
    CVec3 taken[kMaxAccessWayClusters];
    const int32_t takenCount = OtherStops(guard, k, taken);
    CVec3 found;
    StartSightSearch(place);
    const CSpatialGraph* graph = record.graph != nullptr ? record.graph : m_graph;
    const CGraphNode* node = graph != nullptr ? graph->GetNode(record.node) : nullptr;
    const CVec3 seer = node != nullptr ? node->GetPosition() : place.vip;
    for (const float within : {place.distance, 2.0f * place.distance})
        if (m_sightSearch->FindNearWay(record.clusters[nearest].nearest, seer, nearest, within, taken,
                                       takenCount, kStopsApart * GetOneMeter(), found)) {
            MoveGuardTo(guard, record, place, found, points);
            return;
        }
}

bool CWardelTeam::OpenShutWays(const CGuardNodeRecord& record, int32_t k, const uint16_t* slotOfCluster,
                               const CGuardPlace& place, CVec3* points)
{
    // Two guards abreast in a door shut it to the spares that follow them in: the later one
    // watches from elsewhere where it sees as much.
    const float meter = GetOneMeter();
    CVec3 ways[kMaxAccessWayClusters];
    int32_t ids[kMaxAccessWayClusters];
    bool moved = false;
    for (int32_t i = 1; i < k; ++i) {
        if (!ClosesWayWithGuard(m_stops[size_t(i)], i, k))
            continue;
        int32_t seen = 0;
        const int32_t count = GuardWays(record, slotOfCluster, i, ways, ids, seen);
        if (count == 0)
            continue;
        StartSightSearch(place);
        CVec3 taken[kMaxAccessWayClusters];
        const int32_t takenCount = OtherStops(i, k, taken);
        const auto opens = [&](const CVec3& p) { return !ClosesWayWithGuard(p, i, k); };
        CVec3 found;
        int32_t there = 0;
        bool placed = false;
        for (const float within : {place.distance, 2.0f * place.distance})
            placed = placed || (m_sightSearch->Find(points[i], within, ways, ids, count, taken, takenCount,
                                                    kStopsApart * meter, found, there, opens) &&
                                there >= seen);
        if (!placed)
            continue;
        MoveGuardTo(i, record, place, found, points);
        moved = true;
    }
    return moved;
}

void CWardelTeam::SpreadCloseGuards(const CGuardNodeRecord& record, int32_t k, const uint16_t* slotOfCluster,
                                    const CGuardPlace& place, CVec3* points)
{
    // Escorts come to rest up to kRestSpread short of their stopping points, often on the
    // VIP's side, so two stops less than a body and twice that apart can leave two bodies
    // touching: the later guard steps out along its direction, as long as it sees its ways
    // as well from there and is not pulled short of a wall.
    const float meter = GetOneMeter();
    const float apart = (kStopsApart + 2.0f * kRestSpread) * meter;
    auto crowded = [&](int32_t i, const CVec3& stop) {
        for (int32_t j = 0; j < k; ++j)
            if (j != i && (stop - m_stops[size_t(j)]).SquaredLengthXZ() < apart * apart)
                return true;
        return false;
    };
    for (int32_t i = 1; i < k; ++i) {
        if (!crowded(i, m_stops[size_t(i)]))
            continue;
        const CVec3 out = points[i] - place.vip;
        const float length = std::sqrt(out.SquaredLengthXZ());
        for (float step = kSpreadStep; length > 0.0f && step <= kSpreadFarthest + 1e-3f;
             step += kSpreadStep) {
            const CVec3 point = points[i] + out * (step * meter / length);
            CVec3 stop;
            bool reachable = true;
            if (StopShortOfWalls(place.vip, point - place.vip, place.width, stop, reachable) ||
                crowded(i, stop))
                continue;
            CVec3 places[kSightPlaces];
            const int32_t n = SightPlaces(stop, meter, places);
            bool asWell = true;
            for (int32_t e = 0; e < kMaxAccessWayClusters && asWell; ++e)
                asWell = !record.clusters[e].InUse() || slotOfCluster[e] != uint16_t(i) ||
                         SightShare(places, n, record.clusters[e].nearest) >= SightOf(i, e);
            if (!asWell)
                continue;
            points[i] = point;
            FindSights(i, record, place, point, false);
            break;
        }
    }
}

int32_t CWardelTeam::SplitSharedDirections(const CGuardNodeRecord& record, const float* heading, int32_t k,
                                           int32_t memberCount, uint16_t* slotOfCluster,
                                           const CGuardPlace& place, CVec3* points)
{
    // A window can take several clusters, so the passes may end with members to spare
    // while guards share ways: each spare member takes the shared cluster that lies
    // farthest from its guard's direction, so that no member idles while ways are shared.
    // A way its guard does not see goes first; one its guard sees stays unless the new
    // guard sees it too, and none goes to a guard that would not see it at all. A way that
    // neither its guard nor a new guard at its heading sees goes to a new guard at the
    // nearest place that sees it.
    while (k < memberCount) {
        int32_t shared[kMaxAccessWayClusters] = {}; // clusters per direction; k never exceeds the clusters
        for (int32_t e = 0; e < kMaxAccessWayClusters; ++e)
            if (record.clusters[e].InUse() && slotOfCluster[e] != kNoCluster)
                ++shared[slotOfCluster[e]];
        int32_t farthest = -1;
        int32_t farthestAngle = 0;
        bool farthestUnseen = false;
        bool farthestFree = false;
        CVec3 farthestPoint;
        for (int32_t e = 0; e < kMaxAccessWayClusters; ++e) {
            if (!record.clusters[e].InUse() || slotOfCluster[e] == kNoCluster || shared[slotOfCluster[e]] < 2)
                continue;
            const float ownerSight = SightOf(slotOfCluster[e], e);
            const bool unseen = ownerSight < 1.0f;
            const int32_t a = std::abs(FoldedAngle(heading[e], m_directions[slotOfCluster[e]]));
            // A new guard stands a body and more from every other: at the guard distance
            // kMinSplitAngle degrees apart.
            bool taken = false;
            for (int32_t i = 0; i < k && !taken; ++i)
                taken = std::abs(FoldedAngle(heading[e], m_directions[size_t(i)])) < kMinSplitAngle;
            const bool better = farthest < 0 || (unseen && !farthestUnseen) ||
                                (unseen == farthestUnseen && a > farthestAngle);
            // A new guard that would not see the way at all would watch nothing; one found on free
            // floor stands where it leaves every way open (a slit's line passes many places).
            CVec3 point = place.Point(SectorOf(heading[e]));
            float sight =
                taken || !better ? 0.0f : place.Sight(SectorOf(heading[e]), record.clusters[e].nearest);
            const auto opens = [&](const CVec3& p) { return !ClosesWayWithGuard(p, -1, k); };
            const bool free = !(sight > 0.0f) && unseen && better &&
                              FindPlaceInSight(point, &record.clusters[e].nearest, &e, 1, -1, k, place, false,
                                               point, opens);
            if (free)
                sight = 1.0f;
            if (!(sight > 0.0f) || sight < ownerSight)
                continue;
            // Nor does a new guard stand abreast of another in a door, shutting it.
            CVec3 stop;
            bool reachable = true;
            if (!StopShortOfWalls(place.vip, point - place.vip, place.width, stop, reachable) || free)
                stop = point;
            if (ClosesWayWithGuard(stop, -1, k))
                continue;
            farthest = e;
            farthestAngle = a;
            farthestUnseen = unseen;
            farthestFree = free;
            farthestPoint = point;
        }
        if (farthest < 0)
            break;
        m_directions[size_t(k)] = SectorOf(HeadingOf(farthestPoint - place.vip));
        slotOfCluster[farthest] = uint16_t(k);
        points[k] = farthestPoint;
        FindSights(k, record, place, farthestPoint, farthestFree);
        ++k;
    }
    return k;
}

void CWardelTeam::BuildNodeClusters(CGuardNodeRecord& record, float cosThreshold, const CAccessWaysData& data,
                                    int32_t nodeIndex)
{
    CSpatialGraph* graph = record.graph != nullptr ? record.graph : m_graph;
    const CGraphNode* node = graph != nullptr ? graph->GetNode(nodeIndex) : nullptr;
    record.node = nodeIndex;
    const uint16_t* arcs = nullptr;
    const int32_t c = data.GetAccessWays(nodeIndex, arcs);
    if (node == nullptr || c <= 0)
        return;
    const CVec3 p = node->GetPosition();

    // Positions of the access ways whose arc and destination node exist.
    std::vector<CVec3> ways;
    ways.reserve(size_t(c));
    for (int32_t i = 0; i < c; ++i) {
        const CGraphArc* arc = graph->GetArc(arcs[i]);
        if (arc != nullptr && arc->GetTo() != nullptr)
            ways.push_back(arc->GetTo()->GetPosition());
    }
    if (ways.empty())
        return;
    if (m_absorbed.size() < ways.size())
        m_absorbed.resize(ways.size());
    for (size_t i = 0; i < ways.size(); ++i)
        m_absorbed[i] = 0;
    for (CAccessWayCluster& cluster : record.clusters)
        cluster.count = kNoCluster;

    OpenCluster(record.clusters[0], ways[0]);
    m_absorbed[0] = 1;
    int32_t m = 1;
    bool warned = false;
    for (size_t i = 0; i < ways.size(); ++i) {
        const CVec3 v = (ways[i] - p).GetNormalized();
        int32_t nearestDirection = 0;
        float nearestDot = -2.0f;
        for (int32_t j = 0; j < m && !m_absorbed[i]; ++j) {
            CAccessWayCluster& cluster = record.clusters[j];
            const float dot = (cluster.mean - p).GetNormalized().Dot(v);
            if (dot > cosThreshold) {
                JoinCluster(cluster, ways[i], p);
                m_absorbed[i] = 1;
            } else if (dot > nearestDot) {
                nearestDot = dot;
                nearestDirection = j;
            }
        }
        if (m_absorbed[i])
            continue;
        if (m < kMaxAccessWayClusters) {
            OpenCluster(record.clusters[m++], ways[i]);
        } else {
            // The table is full: the way joins the cluster of the nearest direction.
            if (!warned)
                AiWarning("access-ways node %d has more than %d directions; extra ways join the nearest",
                          int(nodeIndex), int(kMaxAccessWayClusters));
            warned = true;
            JoinCluster(record.clusters[nearestDirection], ways[i], p);
        }
        m_absorbed[i] = 1;
    }
}

void CWardelTeam::KeepLayout(int32_t count, const CVec3* points, CGuardLayout& layout) const
{
    layout.count = count;
    layout.directions.assign(m_directions.begin(), m_directions.begin() + count);
    layout.points.assign(points, points + count);
    layout.stops.assign(m_stops.begin(), m_stops.begin() + count);
    layout.onFreeFloor.assign(m_onFreeFloor.begin(), m_onFreeFloor.begin() + count);
    layout.sight.assign(m_sight.begin(), m_sight.begin() + ptrdiff_t(count) * kMaxAccessWayClusters);
}

int32_t CWardelTeam::TakeLayout(const CGuardLayout& layout, CVec3* points)
{
    std::copy(layout.directions.begin(), layout.directions.end(), m_directions.begin());
    std::copy(layout.points.begin(), layout.points.end(), points);
    std::copy(layout.stops.begin(), layout.stops.end(), m_stops.begin());
    std::copy(layout.onFreeFloor.begin(), layout.onFreeFloor.end(), m_onFreeFloor.begin());
    std::copy(layout.sight.begin(), layout.sight.end(), m_sight.begin());
    return layout.count;
}

CWaysSeen CWardelTeam::SeenWays(const CGuardNodeRecord& record, const uint16_t* slotOfCluster) const
{
    CWaysSeen seen;
    for (int32_t e = 0; e < kMaxAccessWayClusters; ++e) {
        if (!record.clusters[e].InUse() || slotOfCluster[e] == kNoCluster)
            continue;
        const float sight = SightOf(slotOfCluster[e], e);
        seen.share += sight;
        seen.whole += sight >= 1.0f ? 1 : 0;
    }
    return seen;
}

int16_t CWardelTeam::ComputeGuardSlots(const CGuardNodeRecord& record, const CVec3& vip, float distance,
                                       CVec3* outPoints, uint16_t* outSlotOfCluster, int32_t memberCount)
{
    for (int32_t e = 0; e < kMaxAccessWayClusters; ++e)
        outSlotOfCluster[e] = kNoCluster;
    if (memberCount <= 0)
        return 0;
    // What the places round the VIP see holds for every size placed below, not beyond.
    if (m_sightSearch)
        m_sightSearch->Clear();
    if (m_directions.size() < size_t(memberCount))
        m_directions.resize(size_t(memberCount));
    if (m_stops.size() < size_t(memberCount))
        m_stops.resize(size_t(memberCount));
    if (m_onFreeFloor.size() < size_t(memberCount))
        m_onFreeFloor.resize(size_t(memberCount));
    if (m_sight.size() < size_t(memberCount) * kMaxAccessWayClusters)
        m_sight.resize(size_t(memberCount) * kMaxAccessWayClusters);

    // Placed for the whole team, the guards' directions narrow and shift, and the new points
    // may not see a way that a pillar or door jamb hides, where the points of a smaller team
    // did. So a team must see at least what a team one member smaller sees: unless the whole
    // team's guards see every way, the guards are placed for each team size from one member
    // up, and a size whose own placement sees less keeps the smaller size's guards, its new
    // member taking a shared way that it sees as well. The points of a walking VIP last until
    // its next node: they are placed once, and again when it stands.
    CGuardLayout best;
    PlaceGuards(record, vip, distance, memberCount, outPoints, best);
    int32_t everyWay = 0;
    for (const CAccessWayCluster& cluster : record.clusters)
        everyWay += cluster.InUse() ? 1 : 0;
    const bool walking = m_vip != nullptr && m_vip->GetSpeed() != 0.0f;
    if (memberCount > 1 && !walking && SeenWays(record, best.slotOfCluster).whole < everyWay) {
        CGuardLayout grown;
        CGuardLayout placed;
        PlaceGuards(record, vip, distance, 1, outPoints, best);
        for (int32_t size = 2; size <= memberCount; ++size) {
            grown = best;
            const CGuardPlace place{vip, distance, grown.slopeSum, grown.distanceSum, MemberWidth()};
            int32_t r = TakeLayout(grown, outPoints);
            const CWaysSeen bestSeen = SeenWays(record, best.slotOfCluster);
            r = SplitSharedDirections(record, grown.heading, r, size, grown.slotOfCluster, place, outPoints);
            SpreadCloseGuards(record, r, grown.slotOfCluster, place, outPoints);
            SettleStops(record, r, grown.slotOfCluster, place, outPoints);
            const CWaysSeen grownSeen = SeenWays(record, grown.slotOfCluster);
            KeepLayout(r, outPoints, grown);
            PlaceGuards(record, vip, distance, size, outPoints, placed);
            const CWaysSeen placedSeen = SeenWays(record, placed.slotOfCluster);
            // Of equals, the team's own placement, which gives every member its direction. Where
            // both see less than the smaller team, the smaller team's guards stay, the new
            // member spare.
            if (placedSeen >= grownSeen && placedSeen >= bestSeen)
                std::swap(best, placed);
            else if (grownSeen > placedSeen && grownSeen >= bestSeen)
                std::swap(best, grown);
        }
    }
    const int32_t count = TakeLayout(best, outPoints);
    std::copy(best.slotOfCluster, best.slotOfCluster + kMaxAccessWayClusters, outSlotOfCluster);
    return int16_t(count);
}

int32_t CWardelTeam::PlaceGuards(const CGuardNodeRecord& record, const CVec3& vip, float distance,
                                 int32_t memberCount, CVec3* outPoints, CGuardLayout& layout)
{
    uint16_t* outSlotOfCluster = layout.slotOfCluster;
    for (int32_t e = 0; e < kMaxAccessWayClusters; ++e)
        outSlotOfCluster[e] = kNoCluster;
    float coverage[kSectors];
    float* slopeSum = layout.slopeSum;
    float* distanceSum = layout.distanceSum;
    float* heading = layout.heading;
    std::fill(slopeSum, slopeSum + kSectors, 0.0f);
    std::fill(distanceSum, distanceSum + kSectors, 0.0f);
    std::fill(heading, heading + kMaxAccessWayClusters, 0.0f);
    bool done[kMaxAccessWayClusters] = {};
    uint16_t run[kSectors];
    float w = 180.0f / float(memberCount);

    int32_t r = 0;
    for (; r != memberCount; ++r) {
        for (float& c : coverage)
            c = 0.0f;
        for (int32_t e = 0; e < kMaxAccessWayClusters; ++e) {
            if (!record.clusters[e].InUse() || done[e])
                continue;
            CVec3 d = record.clusters[e].nearest - vip;
            const float length = d.Length();
            if (length != 0.0f)
                d = d * (distance / length);
            heading[e] = HeadingOf(d);
            if (!std::isfinite(heading[e])) {
                done[e] = true; // no direction leads to it: left uncovered
                continue;
            }
            AddCosineWindow(coverage, kSectors, heading[e]);
            // The slope is taken from the scaled offset, the distance weight unscaled.
            AddWeightedCosineWindow(slopeSum, kSectors, heading[e], d.y);
            AddWeightedCosineWindow(distanceSum, kSectors, heading[e], length);
        }
        int32_t s = 0;
        for (int32_t j = 1; j < kSectors; ++j)
            if (coverage[j] > coverage[s])
                s = j;
        if (!(coverage[s] > 0.0f))
            break;
        m_directions[size_t(r)] = s;

        if (r == 0) {
            int32_t s0 = -1;
            for (int32_t j = 0; j < kSectors && s0 < 0; ++j)
                if (coverage[j] != 0.0f)
                    s0 = j;
            if (s0 >= 0) {
                // The widest empty gap around the VIP; the occupied arc is shared out.
                uint16_t widest = 0;
                for (int32_t t = 0; t < kSectors; ++t) {
                    const int32_t j = (s0 + t) % kSectors;
                    const int32_t prev = j == 0 ? kSectors - 1 : j - 1;
                    run[j] = coverage[j] != 0.0f ? 0 : uint16_t(run[prev] + 1);
                    widest = run[j] > widest ? run[j] : widest;
                }
                w = float(kSectors - widest) * 0.5f / float(memberCount);
            }
        }

        if (!MarkCovered(record, heading, s, w, r, done, outSlotOfCluster)) {
            // The peak lies between clusters that are further than the window from it (the
            // window narrows as the team grows): this pass would cover nothing and the same
            // peak would win every later pass. The direction of the remaining cluster
            // nearest to the peak is guarded instead, so every pass covers at least one.
            int32_t nearest = -1;
            int32_t nearestAngle = 0;
            for (int32_t e = 0; e < kMaxAccessWayClusters; ++e) {
                if (!record.clusters[e].InUse() || done[e])
                    continue;
                const int32_t a = std::abs(FoldedAngle(heading[e], s));
                if (nearest < 0 || a < nearestAngle) {
                    nearest = e;
                    nearestAngle = a;
                }
            }
            s = SectorOf(heading[nearest]);
            m_directions[size_t(r)] = s;
            MarkCovered(record, heading, s, w, r, done, outSlotOfCluster);
        }
    }

    // The windows narrow as the team grows, so the passes can end with clusters that no
    // window reached: each is watched by the guard of the nearest direction rather than
    // by nobody, so that a larger team never leaves more ways unwatched.
    for (int32_t e = 0; e < kMaxAccessWayClusters && r > 0; ++e) {
        if (!record.clusters[e].InUse() || done[e])
            continue;
        int32_t nearest = 0;
        for (int32_t i = 1; i < r; ++i)
            if (std::abs(FoldedAngle(heading[e], m_directions[size_t(i)])) <
                std::abs(FoldedAngle(heading[e], m_directions[size_t(nearest)])))
                nearest = i;
        outSlotOfCluster[e] = uint16_t(nearest);
    }
    // Each guard stops where its escort will (short of a wall on the way) and watches the
    // ways it sees from there: a way hidden from its guard goes to one that sees it, spare
    // members take ways no guard sees before the others, a guard that still does not see
    // its ways looks round its direction for a place that does (and failing that, sees none
    // of them, takes the nearest place that does; where no guard sees any way, one watches
    // the nearest from near it), and two guards that would
    // stand in each other's way become one where one of them sees all the ways of both.
    const CGuardPlace place{vip, distance, slopeSum, distanceSum, MemberWidth()};
    for (int32_t i = 0; i < r; ++i) {
        outPoints[i] = place.Point(m_directions[size_t(i)]);
        FindSights(i, record, place, outPoints[i], false);
    }
    GiveWaysToGuardsThatSeeThem(record, heading, r, outSlotOfCluster);
    r = SplitSharedDirections(record, heading, r, memberCount, outSlotOfCluster, place, outPoints);
    GiveWaysToGuardsThatSeeThem(record, heading, r, outSlotOfCluster);
    LookBeside(record, r, outSlotOfCluster, place, outPoints);
    SeekSight(record, r, outSlotOfCluster, place, outPoints);
    WatchNearestWayFromNearIt(record, r, outSlotOfCluster, place, outPoints);
    GiveWaysToGuardsThatSeeThem(record, heading, r, outSlotOfCluster);
    r = FoldCrowdedDirections(record, r, outPoints, outSlotOfCluster);
    // Members whose guard went take shared ways again where they see them as well.
    r = SplitSharedDirections(record, heading, r, memberCount, outSlotOfCluster, place, outPoints);
    SpreadCloseGuards(record, r, outSlotOfCluster, place, outPoints);
    SettleStops(record, r, outSlotOfCluster, place, outPoints);
    // A stop without room (in a gap's mouth) settles where a way seen through the gap at a slant
    // may be hidden: a guard that sees none of its ways from where it settled looks again.
    if (SeekSight(record, r, outSlotOfCluster, place, outPoints))
        SettleStops(record, r, outSlotOfCluster, place, outPoints);
    if (OpenShutWays(record, r, outSlotOfCluster, place, outPoints))
        SettleStops(record, r, outSlotOfCluster, place, outPoints);
    KeepLayout(r, outPoints, layout);
    return r;
}

} // namespace Zelk
