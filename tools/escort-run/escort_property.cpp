#include "tools/escort-run/escort_property.h"
#include "ai/behaviours/wardel_team.h"
#include "ai/navigation/access_ways_data.h"
#include "ai/navigation/spatial_graph.h"
#include "ai/runtime/entity.h"
#include "tools/escort-run/escort_walk_field.h"
#include "tools/escortlevel/escort_reach.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace Zelk {

namespace {

constexpr float kWalkPace = 1.5f;       // the VIP's metres a second
constexpr float kStillLimit = 0.5f;     // metres: an escort that never got further from its start stood still
constexpr float kPlaceStep = 0.1f;      // metres between the spots tried for a spare escort
constexpr float kStillFor = 1.0f;       // seconds of stillness that show a team has settled
constexpr float kSightStep = 0.2f;      // metres between the spots tried for a sight of a way
constexpr float kOpeningDeepest = 1.0f; // metres: a gap deeper than this is a passage, not an opening
constexpr float kOpeningWidest = 3.0f;  // metres: the widest gap checked as an opening
constexpr float kBeyondOpening = 1.0f;  // metres beyond an opening where the floor it leads to is
constexpr float kOpeningWayNear = 1.5f; // metres from an opening within which an access way runs
constexpr float kSameDirectionCos = 0.9848f; // cos(10 degrees): the generator keeps one way a direction
constexpr float kAroundVip = 1.5f; // metres: a walk round the VIP's body (a box) past a walk through it

std::string Name(const CPropertyLevel& level)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s side %g seed %u", LevelKindName(level.kind), double(level.side),
                  unsigned(level.seed));
    return text;
}

std::string Where(const CVec3& p)
{
    char text[64];
    std::snprintf(text, sizeof text, "(%.1f, %.1f)", double(p.x), double(p.z));
    return text;
}

float RouteLength(const CEscortLevel& level)
{
    float length = 0.0f;
    for (size_t i = 1; i < level.route.size(); ++i)
        length += std::sqrt((level.route[i] - level.route[i - 1]).SquaredLengthXZ());
    return length;
}

bool InsideBox(const CEscortLevel& level, const CVec3& p)
{
    return EscortLevelBlockingBox(level, p, p, 0.0f) >= 0;
}

float FlatDistance(const CVec3& a, const CVec3& b)
{
    return std::sqrt((a - b).SquaredLengthXZ());
}

bool Blocked(const CEscortLevel& level, const CVec3& a, const CVec3& b)
{
    return EscortLevelBlockingBox(level, a, b, 0.0f) >= 0;
}

// Boxes within `across` on both sides of p.
bool Narrow(const CEscortLevel& level, const CVec3& p, const CVec3& across)
{
    return Blocked(level, p, p + across) && Blocked(level, p, p - across);
}

// A body at p stands in a doorway: some part of it (its middle, its edges and between)
// lies where boxes close in within kPropertyDoorway on both sides, and the narrow stretch
// does not go on for as long both ways (an aisle does; a gap in a wall does not). Nobody
// should stand there, so it is no free floor left by the others.
bool InDoorway(const CEscortLevel& level, const CVec3& p)
{
    const CVec3 x(kPropertyDoorway, 0.0f, 0.0f), z(0.0f, 0.0f, kPropertyDoorway);
    const auto doorway = [&](const CVec3& q, const CVec3& across, const CVec3& along) {
        if (!Narrow(level, q, across))
            return false;
        for (const CVec3& r : {q + along, q - along})
            if (Blocked(level, q, r) || !Narrow(level, r, across))
                return true;
        return false;
    };
    for (int k = -2; k <= 2; ++k) {
        const float edge = float(k) * 0.5f * kEscortBodyRadius;
        if (doorway(p + CVec3(0.0f, 0.0f, edge), x, z) || doorway(p + CVec3(edge, 0.0f, 0.0f), z, x))
            return true;
    }
    return false;
}

// The floor with the standing VIP's body as one more box: where the VIP stands in a way too
// narrow to pass it, the floor beyond it is a walk round the shelves from this side.
CEscortReach ReachBesideVip(const CEscortLevel& level, const CVec3& vip)
{
    CEscortLevel besideVip = level;
    const CVec3 half(kEscortBodyRadius, 0.0f, kEscortBodyRadius);
    besideVip.boxMin.push_back(vip - half);
    besideVip.boxMax.push_back(vip + half);
    return CEscortReach(besideVip, kEscortBodyRadius);
}

// The shortest walk from the VIP to a spot of `walks`, up to `within`, where a body stands
// clear of the boxes and out of doorways, kPropertyVipRoom from the VIP, a body width from every escort
// but `escort`, and that `reached` (when given) lets the escort walk to; a value above `within`
// when none. The spot in `at`.
float NearestFreeWalk(const CEscortLevel& level, const CEscortWalkField& walks, float radius,
                      const CVec3& vip, const std::vector<CVec3>& escorts, size_t escort, float within,
                      const std::function<bool(const CVec3&)>& reached, CVec3& at)
{
    const float body = 2.0f * kEscortBodyRadius;
    float best = within + 1.0f;
    const int n = int(std::ceil(radius / kPlaceStep));
    for (int i = -n; i <= n; ++i)
        for (int j = -n; j <= n; ++j) {
            const CVec3 p = vip + CVec3(float(i) * kPlaceStep, 0.0f, float(j) * kPlaceStep);
            // The spot itself: a body beside a wall stands where the spot may not.
            const float walk = walks.OnSpot(p);
            if (!(walk < best) || walk > within || FlatDistance(p, vip) < kPropertyVipRoom)
                continue;
            bool apart = true;
            for (size_t k = 0; k < escorts.size() && apart; ++k)
                apart = k == escort || FlatDistance(p, escorts[k]) >= body;
            if (apart && !InDoorway(level, p) && (!reached || reached(p))) {
                best = walk;
                at = p;
            }
        }
    return best;
}

// Seen as the access-way generator sees a node: in clear line, or a point half a metre
// beside it across the line.
bool SeenLeniently(const CEscortLevel& level, const CVec3& eye, const CVec3& p)
{
    const CVec3 to(p.x - eye.x, 0.0f, p.z - eye.z);
    if (!Blocked(level, eye, p))
        return true;
    if (to.SquaredLengthXZ() == 0.0f)
        return false;
    const CVec3 beside = CVec3(-to.z, 0.0f, to.x).GetNormalized() * 0.5f;
    return !Blocked(level, eye, p + beside) || !Blocked(level, eye, p - beside);
}

// A gap between two walls (boxes or the area's edges) a body passes, no deeper than a
// thick wall: the rectangle between their faces and the way through it.
struct Opening
{
    CVec3 centre;
    CVec3 through; // unit, along the way through
    float depth;
};

std::vector<Opening> LevelOpenings(const CEscortLevel& level)
{
    struct Wall
    {
        float minX, minZ, maxX, maxZ;
    };
    std::vector<Wall> walls;
    for (size_t i = 0; i < level.boxMin.size(); ++i)
        walls.push_back(Wall{level.boxMin[i].x, level.boxMin[i].z, level.boxMax[i].x, level.boxMax[i].z});
    const float o = 100.0f;
    walls.push_back(Wall{level.minX - o, level.minZ - o, level.minX, level.maxZ + o});
    walls.push_back(Wall{level.maxX, level.minZ - o, level.maxX + o, level.maxZ + o});
    walls.push_back(Wall{level.minX - o, level.minZ - o, level.maxX + o, level.minZ});
    walls.push_back(Wall{level.minX - o, level.maxZ, level.maxX + o, level.maxZ + o});
    std::vector<Opening> openings;
    for (size_t i = 0; i < walls.size(); ++i)
        for (size_t j = i + 1; j < walls.size(); ++j) {
            const Wall& p = walls[i];
            const Wall& q = walls[j];
            for (int axis = 0; axis < 2; ++axis) {
                // Apart along x (axis 0) and facing along z, or the other way round.
                const float pLo = axis == 0 ? p.minX : p.minZ, pHi = axis == 0 ? p.maxX : p.maxZ;
                const float qLo = axis == 0 ? q.minX : q.minZ, qHi = axis == 0 ? q.maxX : q.maxZ;
                const float sLo = std::max(axis == 0 ? p.minZ : p.minX, axis == 0 ? q.minZ : q.minX);
                const float sHi = std::min(axis == 0 ? p.maxZ : p.maxX, axis == 0 ? q.maxZ : q.maxX);
                const float gap = std::max(qLo - pHi, pLo - qHi);
                if (gap <= 2.0f * kEscortBodyRadius || gap > kOpeningWidest || sHi < sLo ||
                    sHi - sLo > kOpeningDeepest)
                    continue;
                const float across = qLo > pHi ? 0.5f * (pHi + qLo) : 0.5f * (qHi + pLo);
                const float along = 0.5f * (sLo + sHi);
                const CVec3 centre = axis == 0 ? CVec3(across, 0.0f, along) : CVec3(along, 0.0f, across);
                const CVec3 through = axis == 0 ? CVec3(0.0f, 0.0f, 1.0f) : CVec3(1.0f, 0.0f, 0.0f);
                if (EscortLevelIsFree(level, centre, kEscortBodyRadius))
                    openings.push_back(Opening{centre, through, sHi - sLo});
            }
        }
    return openings;
}

// One failure line for each opening that the VIP's access-ways node sees, that leads to
// floor hidden from it and that gives the node no access way.
void CheckOpenings(const CEscortLevel& level, const CWardelTeam& team, const std::string& name,
                   CPropertyResult& result)
{
    const int32_t node = team.GetCurrentNode();
    if (node == kNoCluster || team.GetGraph()->GetNode(node) == nullptr)
        return;
    const CVec3 eye = team.GetGraph()->GetNode(node)->GetPosition();
    const uint16_t* arcs = nullptr;
    const int32_t count = team.GetAccessWays()->GetAccessWays(node, arcs);
    for (const CVec3& opening :
         PropertyOpeningsWithoutWay(level, *team.GetGraph(), *team.GetAccessWays(), node))
        result.failures.push_back(name + "the opening at " + Where(opening) + " (" + std::to_string(count) +
                                  " access ways) that the VIP's node at " + Where(eye) +
                                  " sees gives no access way");
}

// Runs one level with one team size; the ways watched at the end, -1 when refused.
int RunOne(const CPropertyLevel& which, const CEscortLevel& level, const CEscortReach& reach,
           std::vector<std::vector<uint16_t>>& accessWays, int escorts, const std::string& aiConfig,
           float settleSeconds, CPropertyResult& result)
{
    const std::string name = Name(which) + ", " + std::to_string(escorts) + " escort(s): ";
    CEscortRunOptions options;
    options.escorts = escorts;
    options.seed = which.seed;
    options.seconds = RouteLength(level) / kWalkPace + settleSeconds;
    options.accessWays = &accessWays;
    CEscortScenario scenario;
    std::string error;
    if (!scenario.Start(level, aiConfig, options, error)) {
        ++result.refused;
        result.refusals.push_back(name + (error.empty() ? "refused WITHOUT a message" : error));
        if (error.empty())
            result.failures.push_back(name + "refused without a message");
        return -1;
    }
    ++result.runs;
    std::vector<CVec3> starts, last, atStop;
    std::vector<float> farthest(size_t(escorts), 0.0f);
    for (int i = 0; i < escorts; ++i)
        starts.push_back(scenario.Sample(i).position);
    last = starts;
    // The last moment an escort moved faster than a settled team does.
    float lastMoving = 0.0f;
    int fastest = -1;
    // A team still on the move when the run's time is up goes on while it could yet settle
    // within the bound: a guard sent back the length of a 200 m level walks a minute and more.
    const float pace = scenario.GetEscortTopSpeed();
    const float across = std::hypot(level.maxX - level.minX, level.maxZ - level.minZ);
    const float longest = settleSeconds + (pace > 0.0f ? across / pace : 0.0f);
    const auto goesOn = [&] {
        const float stop = scenario.GetVipStopTime(), now = scenario.GetTime();
        return stop >= 0.0f && lastMoving > now - kStillFor && now < stop + longest;
    };
    const int frames = int(std::lround(options.seconds / options.step));
    for (int f = 0; f < frames || goesOn(); ++f) {
        scenario.Frame();
        if (atStop.empty() && scenario.GetVipStopTime() >= 0.0f)
            atStop = last;
        for (int i = 0; i < escorts; ++i) {
            const CVec3 p = scenario.Sample(i).position;
            farthest[size_t(i)] = std::max(farthest[size_t(i)], FlatDistance(p, starts[size_t(i)]));
            if (FlatDistance(p, last[size_t(i)]) > kPropertyStill * options.step) {
                lastMoving = scenario.GetTime();
                fastest = i;
            }
            last[size_t(i)] = p;
        }
    }
    const CWardelTeam* team = scenario.GetTeam();
    const CVec3 vip = scenario.GetVip()->GetPosition();
    char text[192];
    if (lastMoving > scenario.GetTime() - kStillFor) {
        std::snprintf(text, sizeof text,
                      "the team has not settled when the run ends at %.1f s (escort %d moves)",
                      double(scenario.GetTime()), fastest);
        result.failures.push_back(name + text);
    } else {
        bool startedNear = true;
        for (const CVec3& s : starts)
            startedNear = startedNear && FlatDistance(s, vip) <= kPropertyStartNear;
        const float stop = scenario.GetVipStopTime();
        // The walk beyond the bound's reach, at the escorts' top speed.
        float walk = 0.0f;
        for (size_t i = 0; i < atStop.size(); ++i)
            walk = std::max(walk, FlatDistance(last[i], atStop[i]) - kPropertyWalkReach);
        const float bound = kPropertySettle + (walk > 0.0f && pace > 0.0f ? walk / pace : 0.0f);
        if (startedNear && stop >= 0.0f && lastMoving > stop + bound) {
            std::snprintf(text, sizeof text,
                          "the team settles only at %.1f s, %.1f s after the VIP's stop (escort %d moved "
                          "last; bound %.1f s)",
                          double(lastMoving), double(lastMoving - stop), fastest, double(bound));
            result.failures.push_back(name + text);
        }
    }
    for (int i = 0; i < escorts; ++i)
        for (int j = i + 1; j < escorts; ++j)
            if (FlatDistance(last[size_t(i)], last[size_t(j)]) < kPropertyApart) {
                std::snprintf(text, sizeof text, "escorts %d at %s and %d at %s end %.2f m apart", i,
                              Where(last[size_t(i)]).c_str(), j, Where(last[size_t(j)]).c_str(),
                              double(FlatDistance(last[size_t(i)], last[size_t(j)])));
                result.failures.push_back(name + text);
            }
    std::optional<CEscortWalkField> walks; // made for the first spare beyond kPropertyNear
    std::optional<CEscortReach> besideVip;
    for (int i = 0; i < escorts; ++i) {
        const CEscortSample s = scenario.Sample(i);
        const std::string who = name + "escort " + std::to_string(i) + " at " + Where(s.position);
        if (InsideBox(level, s.position))
            result.failures.push_back(who + " stands inside a box");
        // The guard point as the escort walks to it (the team's point, short of any wall).
        const bool hasPoint = s.slot >= 0 && !(team->GetMemberOffset(i) == CVec3());
        const CVec3 guard = s.target;
        if (hasPoint && InsideBox(level, guard))
            result.failures.push_back(who + ": its guard point " + Where(guard) + " lies inside a box");
        if (hasPoint &&
            (guard.x < level.minX || guard.x > level.maxX || guard.z < level.minZ || guard.z > level.maxZ))
            result.failures.push_back(who + ": its guard point " + Where(guard) +
                                      " lies off the level's area");
        if (!reach.Joined(starts[size_t(i)], vip))
            continue;
        const float toVip = FlatDistance(s.position, vip);
        if (hasPoint && FlatDistance(s.position, guard) > kPropertyNear) {
            std::snprintf(text, sizeof text, " ends %.1f m from its guard point %s (%.1f m from the VIP)",
                          double(FlatDistance(s.position, guard)), Where(guard).c_str(), double(toVip));
            result.failures.push_back(who + text);
        }
        if (!hasPoint && toVip > kPropertyNear) {
            // Near by the walk: free floor behind a long shelf is not nearer than the aisle.
            if (!walks)
                walks.emplace(reach, vip, kPropertyWalkReach, kPlaceStep);
            const float walk = walks->At(s.position);
            CVec3 free;
            float place = NearestFreeWalk(level, *walks, kPropertyWalkReach, vip, last, size_t(i),
                                          walk - kPropertyPlaceSlack, {}, free);
            if (walk > place + kPropertyPlaceSlack) {
                // Free floor the escort reaches only through the VIP, standing in a way too narrow
                // to pass it, is left to the escorts on that side: it counts when the walk to it
                // round the VIP's body is no longer than the walk through it.
                if (!besideVip)
                    besideVip.emplace(ReachBesideVip(level, vip));
                if (std::isfinite(walk) && besideVip->RegionOf(s.position) >= 0) {
                    const float around = 2.0f * walk + kAroundVip;
                    const CEscortWalkField fromEscort(*besideVip, s.position, around, kPlaceStep);
                    const auto roundVip = [&](const CVec3& p) {
                        return fromEscort.At(p) <= walk + walks->At(p) + kAroundVip;
                    };
                    place = NearestFreeWalk(level, *walks, kPropertyWalkReach, vip, last, size_t(i),
                                            walk - kPropertyPlaceSlack, roundVip, free);
                }
            }
            if (walk > place + kPropertyPlaceSlack) {
                std::snprintf(
                    text, sizeof text,
                    " has no guard point and ends %.1f m from the VIP (a walk of %.1f m); free floor a "
                    "walk of %.1f m from it was left at %s",
                    double(toVip), double(walk), double(place), Where(free).c_str());
                result.failures.push_back(who + text);
            }
        }
        const bool startedThere = FlatDistance(starts[size_t(i)], vip) <= kPropertyNear ||
                                  (hasPoint && FlatDistance(starts[size_t(i)], guard) <= kPropertyNear);
        if (farthest[size_t(i)] < kStillLimit && !startedThere)
            result.failures.push_back(who + " stood still the whole run");
    }
    int watched = 0;
    const CGuardNodeRecord* record = team->GetCurrentRecord();
    for (int c = 0; record != nullptr && c < kMaxAccessWayClusters; ++c) {
        if (!record->clusters[c].InUse())
            continue;
        const int watcher = scenario.WatcherOf(c);
        if (watcher < 0)
            continue;
        ++watched;
        const CVec3 from = scenario.Sample(watcher).position;
        const CVec3 way = record->clusters[c].nearest;
        const int box = EscortLevelBlockingBox(level, from, way, 0.0f);
        if (box >= 0)
            result.failures.push_back(name + "way " + std::to_string(c) + " at " + Where(way) +
                                      " is reported watched by escort " + std::to_string(watcher) + " at " +
                                      Where(from) + " through box " + std::to_string(box));
    }
    // Cover: with as many escorts as ways, every way that a body on free floor joined to
    // the VIP, within the guard distance of it, sees in clear line is watched.
    const float within = team->GetDistanceToVip();
    for (int c = 0; record != nullptr && c < kMaxAccessWayClusters && escorts >= scenario.GetClusterCount();
         ++c)
        if (record->clusters[c].InUse() && scenario.WatcherOf(c) < 0 &&
            PropertyWayInSight(level, reach, vip, vip, within, record->clusters[c].nearest))
            result.failures.push_back(name + "way " + std::to_string(c) + " at " +
                                      Where(record->clusters[c].nearest) +
                                      " is in sight of free floor within " + std::to_string(int(within)) +
                                      " m of the VIP but watched by nobody");
    // A team that watches nothing fails, however far its ways lie, where any of them can be
    // watched from near it.
    for (int c = 0; record != nullptr && watched == 0 && c < kMaxAccessWayClusters; ++c)
        if (record->clusters[c].InUse() && PropertyWayInSight(level, reach, vip, record->clusters[c].nearest,
                                                              within, record->clusters[c].nearest)) {
            result.failures.push_back(name + "the team watches none of the " +
                                      std::to_string(scenario.GetClusterCount()) + " ways, though way " +
                                      std::to_string(c) + " at " + Where(record->clusters[c].nearest) +
                                      " is in sight of free floor within " + std::to_string(int(within)) +
                                      " m of it joined to the VIP");
            break;
        }
    CheckOpenings(level, *team, name, result);
    return watched;
}

} // namespace

std::vector<CVec3> PropertyOpeningsWithoutWay(const CEscortLevel& level, const CSpatialGraph& graph,
                                              const CAccessWaysData& ways, int32_t node)
{
    std::vector<CVec3> missing;
    if (graph.GetNode(node) == nullptr)
        return missing;
    const CVec3 eye = graph.GetNode(node)->GetPosition();
    const uint16_t* arcs = nullptr;
    const int32_t count = ways.GetAccessWays(node, arcs);
    for (const Opening& o : LevelOpenings(level)) {
        const CVec3 centre(o.centre.x, eye.y, o.centre.z);
        if (Blocked(level, eye, centre))
            continue;
        bool leads = false;
        for (const float side : {-1.0f, 1.0f}) {
            const CVec3 beyond = centre + o.through * (side * (0.5f * o.depth + kBeyondOpening));
            leads = leads || (EscortLevelIsFree(level, beyond, kEscortBodyRadius) &&
                              !SeenLeniently(level, eye, beyond));
        }
        if (!leads)
            continue;
        const CVec3 toOpening = CVec3(centre.x - eye.x, 0.0f, centre.z - eye.z).GetNormalized();
        bool given = false;
        for (int32_t i = 0; i < count && !given; ++i) {
            const CGraphArc* arc = graph.GetArc(arcs[i]);
            if (arc == nullptr)
                continue;
            const CVec3 from = arc->GetFrom()->GetPosition(), to = arc->GetTo()->GetPosition();
            const CVec3 ab(to.x - from.x, 0.0f, to.z - from.z),
                ac(centre.x - from.x, 0.0f, centre.z - from.z);
            const float length = ab.SquaredLengthXZ();
            const float t =
                length > 0.0f ? std::clamp((ab.x * ac.x + ab.z * ac.z) / length, 0.0f, 1.0f) : 0.0f;
            const float near = std::sqrt((ac - ab * t).SquaredLengthXZ());
            const CVec3 toWay = CVec3(to.x - eye.x, 0.0f, to.z - eye.z).GetNormalized();
            given = near <= kOpeningWayNear || toWay.Dot(toOpening) >= kSameDirectionCos;
        }
        if (!given)
            missing.push_back(o.centre);
    }
    return missing;
}

bool PropertyWayInSight(const CEscortLevel& level, const CEscortReach& reach, const CVec3& vip,
                        const CVec3& centre, float within, const CVec3& way)
{
    const int n = int(std::ceil(within / kSightStep));
    for (int i = -n; i <= n; ++i)
        for (int j = -n; j <= n; ++j) {
            const CVec3 p = centre + CVec3(float(i) * kSightStep, 0.0f, float(j) * kSightStep);
            if (FlatDistance(p, centre) <= within && !Blocked(level, p, way) &&
                EscortLevelIsFree(level, p, kEscortBodyRadius) && reach.Joined(p, vip))
                return true;
        }
    return false;
}

std::vector<CPropertyLevel> PropertyLevels(int count, uint32_t firstSeed, int onlyKind)
{
    std::vector<CPropertyLevel> levels;
    for (int i = 0; i < count; ++i) {
        const uint32_t seed = firstSeed + uint32_t(i);
        // Sides spread over the whole range: most small and middling, one in five large.
        const float t = float((seed * 37u) % 100u) / 99.0f;
        const float side = i % 5 == 4 ? kMaxLevelSide - 60.0f * t : kMinLevelSide + 70.0f * t;
        // Off the whole metre: the hundredths from the seed.
        const float off = float((seed * 61u) % 100u) / 100.0f;
        levels.push_back(CPropertyLevel{ELevelKind(onlyKind >= 0 ? onlyKind : i % kLevelKindCount),
                                        std::min(kMaxLevelSide, std::floor(side) + off), seed});
    }
    return levels;
}

bool RunEscortProperties(const std::vector<CPropertyLevel>& levels, const std::vector<int>& teamSizes,
                         const std::string& aiConfig, float settleSeconds, CPropertyResult& result,
                         std::string& error, const std::function<void(const std::string&)>& onLevel)
{
    result.settleSeconds = int(settleSeconds);
    for (const CPropertyLevel& which : levels) {
        CEscortLevel level;
        if (!GenerateEscortLevel(which.kind, which.side, which.seed, level, error)) {
            error = Name(which) + ": " + error;
            return false;
        }
        const CEscortReach reach(level, kEscortBodyRadius);
        std::vector<std::vector<uint16_t>> accessWays;
        const size_t failuresBefore = result.failures.size(), fallsBefore = result.falls.size();
        std::string line = Name(which) + ": watched";
        int before = -1;
        int beforeSize = 0;
        for (int size : teamSizes) {
            const int watched =
                RunOne(which, level, reach, accessWays, size, aiConfig, settleSeconds, result);
            result.watched.push_back(watched);
            line += ' ';
            line += watched < 0 ? std::string("refused") : std::to_string(watched);
            if (watched >= 0 && before >= 0 && watched < before)
                result.falls.push_back(Name(which) + ": " + std::to_string(before) + " ways watched with " +
                                       std::to_string(beforeSize) + " escort(s), " + std::to_string(watched) +
                                       " with " + std::to_string(size));
            if (watched >= 0) {
                before = watched;
                beforeSize = size;
            }
        }
        result.table += line + "\n";
        if (onLevel) {
            std::string done = line + "\n";
            for (size_t f = failuresBefore; f < result.failures.size(); ++f)
                done += "FAIL " + result.failures[f] + "\n";
            for (size_t f = fallsBefore; f < result.falls.size(); ++f)
                done += "FALL " + result.falls[f] + "\n";
            onLevel(done);
        }
    }
    return true;
}

bool PropertyResultPassed(const CPropertyResult& result)
{
    return result.failures.empty() && result.falls.empty();
}

std::string FormatPropertyResult(const CPropertyResult& result)
{
    std::string text = result.table;
    text += std::to_string(result.runs) + " runs, " + std::to_string(result.refused) +
            " refused before the start (with a message), " + std::to_string(result.failures.size()) +
            " failed checks, " + std::to_string(result.falls.size()) + " falls of the ways watched" +
            (PropertyResultPassed(result) ? ": PASS\n" : ": FAIL\n");
    for (const std::string& f : result.failures)
        text += "FAIL " + f + "\n";
    for (const std::string& f : result.falls)
        text += "FALL " + f + "\n";
    for (const std::string& r : result.refusals)
        text += "REFUSED " + r + "\n";
    return text;
}

} // namespace Zelk
