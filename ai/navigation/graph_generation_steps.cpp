// The geometric steps of the graph generator: the tests against the world,
// exploration into a dense graph, joining nodes, simplification by merging
// pairs of nodes, and arc creation by walking every arc.
#include "ai/navigation/graph_gen_data.h"
#include "ai/navigation/graph_generator.h"
#include "ai/navigation/graph_generator_state.h"
#include "ai/navigation/nav_host.h"
#include "ai/navigation/path_object_manager.h"
#include "ai/navigation/spatial_graph.h"
#include "ai/runtime/action.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/host.h"
#include "ai/runtime/host_queries.h"
#include "ai/runtime/world.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Zelk {

namespace {

constexpr int kQueryFlags = kHostQueryWalls;
// Given by ReachableNodeDistance when no node can be reached, so that a comparison with a fraction
// of radiusAverage reads the point as uncovered.
constexpr float kNoNodeDistance = 1.0e9f;
constexpr float kTwoPi = 6.28318530717958647692f;

CGraphGeneratorHooks& Hooks()
{
    static CGraphGeneratorHooks hooks;
    return hooks;
}

void CallPositionHook(CEntity* entity)
{
    if (Hooks().position != nullptr)
        Hooks().position(entity);
}

void CallSegmentHook(CEntity* entity)
{
    if (Hooks().segment != nullptr)
        Hooks().segment(entity);
}

float Distance(const CVec3& a, const CVec3& b)
{
    return (b - a).Length();
}

// Turns the entity toward the point (unchanged when they coincide).
void TurnToward(CEntity* entity, const CVec3& point)
{
    // Only the yaw is taken from the direction, which keeps the entity upright on slopes. A point
    // straight above or below gives no yaw and also leaves the entity unchanged.
    const CVec3 to = point - entity->GetPosition();
    if (to.SquaredLengthXZ() <= 0.0f)
        return;
    const CVec3 angles(0.0f, DirectionToAngles(to).y, 0.0f);
    entity->SetAngles(angles);
    entity->SetDirection(AnglesToDirection(angles));
}

// Adds the arc from -> to unless it exists (then the existing index, record
// untouched); -1 when it cannot be added.
int32_t AddGenArc(CGraphNode* from, CGraphNode* to, float cost, uint8_t fixed)
{
    CGraphGenState& state = GraphGenState();
    if (from == nullptr || to == nullptr || from == to)
        return -1;
    if (CGraphArc* existing = CSpatialGraph::FindOutArcTo(from, to))
        return existing->GetIndex();
    CGraphArcData data;
    data.length = Distance(from->GetPosition(), to->GetPosition());
    data.cost = cost;
    const int32_t index = state.graph->AddArc(data, from, to);
    if (index < 0)
        return -1;
    // If the index belonged to another arc before, its record could still say tested, and the new
    // arc would be skipped by the passes that look for untested arcs.
    state.data->ResetArcRecord(index);
    if (CGraphGenArcRecord* record = state.data->GetArcRecord(index))
        record->fixed = fixed;
    return index;
}

// The node nearest to the point and its distance; null for an empty graph.
CGraphNode* NearestNode(const CVec3& point, float& distance)
{
    // Compares squared distances and takes one root at the end. For an empty graph the distance is
    // 0, so callers must test the pointer before they trust the distance.
    CSpatialGraph& graph = *GraphGenState().graph;
    CGraphNode* best = nullptr;
    float bestSquared = 0.0f;
    for (int32_t i = 0; i <= graph.GetHighestNodeIndex(); ++i) {
        CGraphNode* node = graph.GetNode(i);
        if (node == nullptr)
            continue;
        const float squared = CVec3::SquaredDistance(point, node->GetPosition());
        if (best == nullptr || squared < bestSquared) {
            best = node;
            bestSquared = squared;
        }
    }
    distance = std::sqrt(bestSquared);
    return best;
}

// Adds a node with a fresh record; its index, -1 on failure. A node already at exactly
// that point is reused (its fixed byte set to the flag), so that a merge whose midpoint
// falls on a node never stacks a second node there.
int32_t AddGenNode(const CVec3& position, uint8_t fixed)
{
    CGraphGenState& state = GraphGenState();
    float distance = 0.0f;
    if (CGraphNode* nearest = NearestNode(position, distance);
        nearest != nullptr && nearest->GetPosition() == position) {
        if (CGraphGenNodeRecord* genRecord = state.data->GetNodeRecord(nearest->GetIndex()))
            genRecord->fixed = fixed;
        return nearest->GetIndex();
    }
    CGraphNodeData record;
    record.position = position;
    const int32_t index = state.graph->AddNode(record);
    if (index < 0)
        return -1;
    // A fresh record has no claimant, is not explored and has all sectors open, which is what lets
    // ChooseNode pick the new node.
    state.data->ResetNodeRecord(index);
    if (CGraphGenNodeRecord* genRecord = state.data->GetNodeRecord(index))
        genRecord->fixed = fixed;
    return index;
}

// SimplifyThink and CreateArcsThink share the tested byte with different meanings, so each clears
// it when its step begins.
void ClearTestedBytes()
{
    CGraphGenState& state = GraphGenState();
    for (int32_t i = 0; i <= state.graph->GetHighestArcIndex(); ++i)
        if (CGraphGenArcRecord* record = state.data->GetArcRecord(i))
            record->tested = 0;
}

// Without a world or a path object manager the count is 0 and the pointer null, which callers
// treat as no segments.
uint32_t PathObjectSegments(const CVec3Pair*& segments)
{
    segments = nullptr;
    CWorld* world = GetCurrentWorld();
    auto* manager =
        world != nullptr
            ? static_cast<CPathObjectManager*>(world->FindGlobalService(&CPathObjectManager::Record()))
            : nullptr;
    return manager != nullptr ? manager->GetSegments(segments) : 0;
}

} // namespace

void SetGraphGeneratorHooks(const CGraphGeneratorHooks& hooks)
{
    Hooks() = hooks;
}

// ---- Tests against the world ------------------------------------------------------------

bool CGraphGeneratorAgent::PlaceOnGround(CVec3& p, float depth) const
{
    // On a hit, the point ends half an entity height above the ground: with height 2 over ground
    // at y 0 it gets y 1. On failure the point keeps its value, which ExploreFirstThink relies on.
    CHitRecord hit;
    if (depth <= 0.0f || !HostRayCast(p, p - CVec3(0.0f, depth, 0.0f), GetEntity(), kQueryFlags, &hit))
        return false;
    p.y = hit.point.y + 0.5f * m_entityHeight;
    return true;
}

bool CGraphGeneratorAgent::LineOfSight(const CVec3& p, const CVec3& q) const
{
    return HostIsVisible(p, q, GetEntity(), kQueryFlags);
}

bool CGraphGeneratorAgent::CanGoTest(const CVec3& p, const CVec3& q) const
{
    return CanGo(p, q, GetEntity(), kQueryFlags, 0.5f * m_entityWidth);
}

// Looks along the line twice, once at the given height and once m_kneeHeight lower, so that a low
// obstacle the upper line passes over still blocks the walk. Only then is the body width tried.
bool CGraphGeneratorAgent::WalkTest(const CVec3& p, const CVec3& q) const
{
    const CVec3 knee(0.0f, m_kneeHeight, 0.0f);
    return LineOfSight(p, q) && LineOfSight(p - knee, q - knee) &&
           HostCanGo(p, q, m_bodyWidth, GetEntity(), kQueryFlags);
}

// Probes the ground below the point and below four neighbours along x and z. One probe without
// ground within m_emptyDepth is enough for true, so a point close to a ledge counts as empty too.
bool CGraphGeneratorAgent::IsEmpty(const CVec3& p) const
{
    const CVec3 offsets[5] = {CVec3(), CVec3(0.0f, 0.0f, -m_emptyOffset), CVec3(0.0f, 0.0f, m_emptyOffset),
                              CVec3(-m_emptyOffset, 0.0f, 0.0f), CVec3(m_emptyOffset, 0.0f, 0.0f)};
    for (const CVec3& offset : offsets) {
        const CVec3 from = p + offset;
        CHitRecord hit;
        const bool found =
            HostRayCast(from, from - CVec3(0.0f, m_emptyDepth, 0.0f), GetEntity(), kQueryFlags, &hit);
        if (!found || hit.fraction * m_emptyDepth >= m_emptyDepth)
            return true;
    }
    return false;
}

// Samples the ground at equal steps along the line and compares each depth with the previous one,
// not with the first. With 4 checkpoints the samples lie at 1/4, 1/2 and 3/4. Depth is measured
// from the line itself, so a slope that runs parallel to it shows no change. A count or depth of
// zero or less turns the test off.
bool CGraphGeneratorAgent::HasHole(const CVec3& a, const CVec3& b) const
{
    const int32_t n = m_config.holeCheckpoints;
    if (n <= 0 || m_holeDepth <= 0.0f)
        return false;
    const CVec3 step = (b - a) / float(n);
    const CVec3 down(0.0f, -m_holeDepth, 0.0f);
    CHitRecord hit;
    HostRayCast(a, a + down, GetEntity(), kQueryFlags, &hit);
    float height = hit.fraction * m_holeDepth;
    // Every checkpoint strictly between the ends, the one next to b included: stopping one
    // short would leave the last two steps before b unchecked, and two checkpoints none.
    for (int32_t i = 1; i < n; ++i) {
        const CVec3 point = a + step * float(i);
        if (!HostRayCast(point, point + down, GetEntity(), kQueryFlags, &hit) || hit.fraction >= 1.0f)
            return true;
        const float ground = hit.fraction * m_holeDepth;
        if (std::fabs(ground - height) > m_holeStep)
            return true;
        height = ground;
    }
    return false;
}

CVec3 CGraphGeneratorAgent::ClampToBox(const CVec3& p) const
{
    const CVec3& a = m_config.bbMin;
    const CVec3& b = m_config.bbMax;
    // Equal corners stand for no box at all: every point passes unchanged, and IsInBox is then
    // true everywhere.
    if (CVec3::SquaredDistance(a, b) == 0.0f)
        return p;
    // A box given with a corner swapped still clamps into the space between the corners.
    return CVec3(std::clamp(p.x, std::min(a.x, b.x), std::max(a.x, b.x)),
                 std::clamp(p.y, std::min(a.y, b.y), std::max(a.y, b.y)),
                 std::clamp(p.z, std::min(a.z, b.z), std::max(a.z, b.z)));
}

bool CGraphGeneratorAgent::IsInBox(const CVec3& p) const
{
    return ClampToBox(p) == p;
}

float CGraphGeneratorAgent::ReachableNodeDistance(const CVec3& p) const
{
    // Finds the distance to the closest node that is in sight with no hole on the way. Nodes
    // farther than the best so far are dropped before the ray casts.
    const CSpatialGraph& graph = *GraphGenState().graph;
    const float near = m_config.radiusAverage / 3.0f;
    bool found = false;
    float best = 0.0f;
    for (int32_t i = 0; i <= graph.GetHighestNodeIndex(); ++i) {
        const CGraphNode* node = graph.GetNode(i);
        if (node == nullptr)
            continue;
        const float squared = CVec3::SquaredDistance(p, node->GetPosition());
        if (found && squared > best)
            continue;
        if (!LineOfSight(p, node->GetPosition()) || HasHole(p, node->GetPosition()))
            continue;
        found = true;
        best = squared;
        // Stopping here may miss a closer node, but the callers only ask whether the distance
        // exceeds a third or a half of radiusAverage, and any value within a third answers both
        // the same way.
        if (squared <= near * near)
            break;
    }
    return found ? std::sqrt(best) : kNoNodeDistance;
}

// ---- Exploration ---------------------------------------------------------------------------

void CGraphGeneratorAgent::Steer(const CVec3& target)
{
    // With the target straight above or below there is no yaw to compute, so the current one is
    // held.
    const CVec3 to = target - GetEntity()->GetPosition();
    if (to.SquaredLengthXZ() > 0.0f)
        m_rotate->SetValue(DirectionToAngles(to).y);
    else
        m_rotate->SetValue(GetEntity()->GetAngles().y);
    const float distance = to.Length();
    float speed = m_speed;
    // The nearer band is tested first, so halfSpeedDist must be the smaller distance for the
    // middle speed to occur. A speed of 200 becomes 40 within halfSpeedDist and 100 between it and
    // fullSpeedDist.
    if (distance <= m_config.halfSpeedDist)
        speed *= 0.2f;
    else if (distance <= m_config.fullSpeedDist)
        speed *= 0.5f;
    m_speedAction->SetValue(speed);
}

// Lays the sector points on a circle of radiusAverage around the node, tilted to the ground below
// it, and scores each open sector by how near the walls are in its direction. ChooseSector uses
// the scores, so this must run first; ChooseNode does both in that order.
void CGraphGeneratorAgent::ComputeSectorPoints(int32_t nodeIndex)
{
    CGraphGenState& state = GraphGenState();
    const CGraphNode* node = state.graph->GetNode(nodeIndex);
    CGraphGenNodeRecord* record = state.data->GetNodeRecord(nodeIndex);
    if (node == nullptr || record == nullptr || record->explorationDone != 0)
        return;
    const CVec3 center = node->GetPosition();
    const float radius = m_config.radiusAverage;
    CVec3 normal = CVec3::kUnitY;
    CHitRecord hit;
    if (HostRayCast(center, center - CVec3(0.0f, 2.0f * m_entityHeight, 0.0f), GetEntity(), kQueryFlags,
                    &hit) &&
        hit.normal.GetNormalized().y >= 0.2f)
        normal = hit.normal.GetNormalized();
    // u and v span the plane of the ground. On flat ground they are the x and z axes, so 4 sectors
    // point to +x, +z, -x and -z.
    CVec3 u = normal.Cross(CVec3::kUnitZ).GetNormalized();
    if (u == CVec3::kZero)
        u = CVec3::kUnitX;
    const CVec3 v = u.Cross(normal).GetNormalized();
    // The upper limit is the size of the record's sector array. ChooseSector clamps in the same
    // way, so both see the same sectors.
    const int32_t count = std::clamp(m_config.sectorCount, 1, kGraphGenMaxSectors);
    for (int32_t s = 0; s < count; ++s) {
        CGraphGenSector& sector = record->sectors[s];
        // A closed sector was tried or refused before and keeps its point and score.
        if (sector.open == 0)
            continue;
        const float angle = kTwoPi * float(s) / float(count);
        sector.point = ClampToBox(center + (u * std::cos(angle) + v * std::sin(angle)) * radius);
        sector.score = 0.0f;
        if (Hooks().pointFilter != nullptr && !Hooks().pointFilter(sector.point, GetEntity())) {
            sector.open = 0;
            continue;
        }
        // A point that the box squeezed onto the node has no direction to look in.
        const CVec3 direction = (sector.point - center).GetNormalized();
        if (direction == CVec3::kZero || m_config.radiusMax <= 0.0f) {
            sector.open = 0;
            continue;
        }
        const CVec3 side = direction.Cross(CVec3::kUnitY).GetNormalized() * (0.5f * m_entityWidth);
        // The side rays start half an entity width off the centre, so that an obstacle the body
        // would touch counts although the middle ray passes it.
        const CVec3 origins[3] = {center, center + side, center - side};
        const int colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        for (int r = 0; r < 3; ++r) {
            const CVec3 end = origins[r] + direction * m_config.radiusMax;
            // The score adds the inverse of the free distance, so a low score means open space.
            // With radiusMax 400, a ray with fraction 1 adds 1/400 and one stopped at a quarter
            // adds 1/100.
            HostRayCast(origins[r], end, GetEntity(), kQueryFlags, &hit);
            // A ray blocked at its origin counts as blocked very near, not as infinitely near.
            sector.score += 1.0f / (std::max(hit.fraction, 1.0e-4f) * m_config.radiusMax);
            NavDrawLine(origins[r], end, colours[r][0], colours[r][1], colours[r][2]);
        }
    }
}

// Puts the entity at the start of a move facing m_target, which must therefore be set before the
// call.
void CGraphGeneratorAgent::StartMove(const CVec3& from)
{
    CEntity* entity = GetEntity();
    entity->SetPosition(from);
    CallPositionHook(entity);
    TurnToward(entity, m_target);
    CallSegmentHook(entity);
    m_moveStartTime = NavClock();
    // A marker meaning that this move has no earlier point yet; ExploreThink recognises it by its
    // x below -9999.
    m_lastPoint = CVec3(-10000.0f);
    // Starting from full speed keeps a move from counting as stalled before the entity has had
    // time to walk.
    m_smoothedSpeed = m_speed;
    m_moving = true;
}

// Starts a move into the open sector with the lowest score, the lower index winning a tie. False
// means the node has no open sector left, and both callers then mark it as explored.
bool CGraphGeneratorAgent::ChooseSector()
{
    CGraphGenState& state = GraphGenState();
    const CGraphNode* node = state.graph->GetNode(m_node);
    CGraphGenNodeRecord* record = state.data->GetNodeRecord(m_node);
    if (node == nullptr || record == nullptr)
        return false;
    const int32_t count = std::clamp(m_config.sectorCount, 1, kGraphGenMaxSectors);
    int32_t best = -1;
    for (int32_t s = 0; s < count; ++s)
        if (record->sectors[s].open != 0 &&
            (best < 0 || record->sectors[s].score < record->sectors[best].score))
            best = s;
    if (best < 0)
        return false;
    CGraphGenSector& sector = record->sectors[best];
    m_sector = best;
    m_target = sector.point;
    m_targetDistance = Distance(node->GetPosition(), sector.point);
    // Closed before the walk starts, so a sector is tried once whatever becomes of the move.
    sector.open = 0;
    StartMove(node->GetPosition());
    return true;
}

// Claims the first live node that is neither explored nor claimed and starts a move from it. A
// node without a usable sector is marked explored and the search goes on; if none is left, m_node
// becomes -1.
bool CGraphGeneratorAgent::ChooseNode()
{
    CGraphGenState& state = GraphGenState();
    for (int32_t i = 0; i <= state.graph->GetHighestNodeIndex(); ++i) {
        CGraphGenNodeRecord* record = state.data->GetNodeRecord(i);
        if (state.graph->GetNode(i) == nullptr || record == nullptr || record->explorationDone != 0 ||
            record->claimant != -1)
            continue;
        // The claim is made before the sectors are computed and keeps other agents, which share
        // the graph and its records, from exploring the same node.
        record->claimant = m_entityIndex;
        m_node = i;
        ComputeSectorPoints(i);
        if (ChooseSector())
            return true;
        record->explorationDone = 1;
    }
    m_node = -1;
    m_moving = false;
    return false;
}

void CGraphGeneratorAgent::ExploreFirstThink()
{
    CEntity* entity = GetEntity();
    m_firstThink = false;
    CVec3 start = m_config.hasStartingPoint ? m_position : entity->GetPosition();
    // If no ground is found below, the start stays where it was given.
    PlaceOnGround(start, 100.0f * m_entityHeight);
    entity->SetPosition(start);
    CallPositionHook(entity);
    // A node is added only where no reachable one is near, and before ChooseNode, which would have
    // nothing to claim in an empty graph.
    if (ReachableNodeDistance(start) > m_config.radiusAverage / 3.0f)
        AddGenNode(start, 0);
    ChooseNode();
    m_lastThinkTime = NavClock();
}

// One think of the exploration: steers toward the sector point, decides whether the move has ended
// and whether its end deserves a node, then starts the next sector or node. False means this agent
// has no more to explore.
bool CGraphGeneratorAgent::ExploreThink()
{
    CGraphGenState& state = GraphGenState();
    // The flag lives in the shared state, so only the first agent to think in this step adds the
    // path object segments.
    if (state.stepEntered) {
        state.stepEntered = false;
        CGraphGenSteps::AddPathObjectSegments(*this);
    }
    if (IsFinished()) {
        GetActionSet()->Reset();
        return false;
    }
    CEntity* entity = GetEntity();
    if (m_firstThink) {
        ExploreFirstThink();
    } else if (m_moving) {
        const float now = NavClock();
        Steer(m_target);
        // The time a straight walk would take, stretched by the ratio: 200 units at speed 100 with
        // ratio 2 allow 4 seconds. Running out ends the move, but the checks below may still add a
        // node where it stopped.
        const float allowance =
            m_speed > 0.0f ? m_targetDistance / m_speed * m_config.ratioTimerDenseGraph : 0.0f;
        if (now - m_moveStartTime > allowance)
            m_moving = false;
        const CGraphNode* node = state.graph->GetNode(m_node);
        const CVec3 here = entity->GetPosition();
        // The last point is a marker, not a place, until the move reached one.
        const bool hasLastPoint = m_lastPoint.x > -9999.0f;
        if (node == nullptr) {
            m_moving = false;
        } else {
            const bool sight = LineOfSight(here, node->GetPosition());
            // When sight of the node is lost, the position of the previous think stands in. That
            // one still saw the node, because a think without sight always ends the move.
            const CVec3 p = sight ? here : m_lastPoint;
            const float d = Distance(p, node->GetPosition());
            const float r = m_config.radiusAverage;
            const float elapsed = now - m_lastThinkTime;
            // A fifth of the new measurement is blended in at each think. From 100 with speed 100,
            // a blocked entity goes 80, 64, 51.2, 41, 32.8, 26.2 and falls below the stall limit
            // of 30 at the sixth think.
            if (elapsed > 0.0f)
                m_smoothedSpeed = 0.2f * (Distance(m_lastPoint, here) / elapsed) + 0.8f * m_smoothedSpeed;
            const bool stalled = m_smoothedSpeed <= 0.3f * m_speed;
            // A move may leave a node when it is nearly a full radius out, when it lost sight
            // beyond half a radius, or when it got stuck.
            const bool mayEnd = d >= 0.9f * r || (!sight && d > 0.5f * r) || stalled;
            // Sight was lost before any point of this move was recorded, so there is no place to
            // put a node.
            if (!sight && !hasLastPoint) {
                m_moving = false;
            } else if (!mayEnd || IsEmpty(p)) {
                // Too close to the origin or over a ledge: the walk continues as long as the node
                // is in sight.
                if (!sight)
                    m_moving = false;
            } else {
                m_moving = false;
                // Spacing rule: with radiusAverage 100, no node is added if one can be reached
                // within 50.
                if (ReachableNodeDistance(p) > 0.5f * r) {
                    CHitRecord hit;
                    if (HostRayCast(p, p - CVec3(0.0f, m_destinationHeight, 0.0f), entity, kQueryFlags,
                                    &hit)) {
                        const float depth = hit.fraction * m_destinationHeight;
                        // The ground must lie deeper than the knee height but within
                        // m_destinationHeight, so points sunk into a step or hanging in the air
                        // get no node.
                        if (depth > m_kneeHeight && depth < m_destinationHeight) {
                            NavDrawPoint(p, 0, 0, 255);
                            AddGenNode(p, 0);
                        }
                    }
                }
            }
        }
        // Stored only after the checks, which need the position of the previous think.
        m_lastPoint = here;
        m_lastThinkTime = now;
        if (m_moving)
            return true;
    }
    if (!m_moving) {
        GetActionSet()->Reset();
        // The remaining sectors of the current node come first; only when they are used up is the
        // node marked explored and another claimed. For m_node -1 the record lookup gives null, so
        // nothing is marked.
        if (m_node < 0 || !ChooseSector()) {
            if (CGraphGenNodeRecord* record = state.data->GetNodeRecord(m_node))
                record->explorationDone = 1;
            ChooseNode();
            m_lastPoint = CVec3(-20000.0f);
            m_smoothedSpeed = m_speed;
        }
        CallSegmentHook(entity);
        // ChooseNode found nothing to claim, which ends the step for this agent.
        if (m_node < 0) {
            MarkFinished();
            return false;
        }
        m_lastThinkTime = NavClock();
    }
    return true;
}

// ---- Graph-wide passes ------------------------------------------------------------------------

void CGraphGenSteps::JoinNodes(CGraphGeneratorAgent& agent, bool testCanGo, uint8_t fixed)
{
    CSpatialGraph& graph = *GraphGenState().graph;
    const float reach = 1.2f * agent.m_config.radiusAverage;
    for (int32_t i = 0; i <= graph.GetHighestNodeIndex(); ++i) {
        CGraphNode* a = graph.GetNode(i);
        if (a == nullptr)
            continue;
        for (int32_t j = 0; j <= graph.GetHighestNodeIndex(); ++j) {
            CGraphNode* b = graph.GetNode(j);
            if (b == nullptr || b == a)
                continue;
            const float distance = Distance(a->GetPosition(), b->GetPosition());
            if (distance >= reach)
                continue;
            if (testCanGo && !agent.CanGoTest(a->GetPosition(), b->GetPosition()))
                continue;
            if (agent.HasHole(a->GetPosition(), b->GetPosition()))
                continue;
            // A failed addition gives up the whole pass, not just this pair; the arcs made so far
            // stay.
            if (AddGenArc(a, b, distance, fixed) < 0 || AddGenArc(b, a, distance, fixed) < 0)
                return;
        }
    }
}

// Turns each path object segment into two nodes joined both ways. An end outside the box gets no
// node, and the segment then gets no arcs, though its other end may still have its node.
void CGraphGenSteps::AddPathObjectSegments(CGraphGeneratorAgent& agent)
{
    const CVec3Pair* segments = nullptr;
    const uint32_t count = PathObjectSegments(segments);
    const float tolerance = 0.01f * NavOneMeter();
    for (uint32_t s = 0; s < count && segments != nullptr; ++s) {
        const CVec3 ends[2] = {segments[s].first, segments[s].second};
        CGraphNode* nodes[2] = {nullptr, nullptr};
        for (int e = 0; e < 2; ++e) {
            if (!agent.IsInBox(ends[e]))
                continue;
            // A segment end met before (a shared corner) reuses its node.
            float distance = 0.0f;
            CGraphNode* nearest = NearestNode(ends[e], distance);
            if (nearest == nullptr || distance > tolerance)
                nearest = GraphGenState().graph->GetNode(AddGenNode(ends[e], 1));
            nodes[e] = nearest;
        }
        // Both arcs of a segment are fixed, not only the one added last: an unfixed one would
        // be walked and, through a door no entity can pass, removed, leaving a one-way door.
        if (nodes[0] != nullptr && nodes[1] != nullptr && nodes[0] != nodes[1]) {
            const float cost = Distance(ends[0], ends[1]);
            AddGenArc(nodes[0], nodes[1], cost, 1);
            AddGenArc(nodes[1], nodes[0], cost, 1);
        }
    }
}

// Marks what already exists and adds nothing: nodes at segment ends and the arcs between them
// become fixed, so SimplifyThink does not merge them away and CreateArcsThink does not walk them.
// An end is marked even if the other end of its segment has no node.
void CGraphGenSteps::MarkFixedGeometry(CGraphGeneratorAgent& agent)
{
    CGraphGenState& state = GraphGenState();
    const CVec3Pair* segments = nullptr;
    const uint32_t count = PathObjectSegments(segments);
    const float tolerance = 0.01f * NavOneMeter();
    for (uint32_t s = 0; s < count && segments != nullptr; ++s) {
        const CVec3 ends[2] = {segments[s].first, segments[s].second};
        CGraphNode* nodes[2] = {nullptr, nullptr};
        for (int e = 0; e < 2; ++e) {
            if (!agent.IsInBox(ends[e]))
                continue;
            float distance = 0.0f;
            CGraphNode* nearest = NearestNode(ends[e], distance);
            if (nearest == nullptr || distance >= tolerance)
                continue;
            nodes[e] = nearest;
            if (CGraphGenNodeRecord* record = state.data->GetNodeRecord(nearest->GetIndex()))
                record->fixed = 1;
        }
        if (nodes[0] == nullptr || nodes[1] == nullptr)
            continue;
        for (const CGraphArc* arc : {CSpatialGraph::FindOutArcTo(nodes[0], nodes[1]),
                                     CSpatialGraph::FindOutArcTo(nodes[1], nodes[0])})
            if (arc != nullptr)
                if (CGraphGenArcRecord* record = state.data->GetArcRecord(arc->GetIndex()))
                    record->fixed = 1;
    }
}

// ---- Simplification ----------------------------------------------------------------------------

bool CGraphGeneratorAgent::SimplifyThink()
{
    // Merges at most one pair of linked nodes per call and returns true after a merge to be called
    // again. When a full scan of the arcs finds no pair to merge, the agent is finished.
    CGraphGenState& state = GraphGenState();
    CSpatialGraph& graph = *state.graph;
    if (IsFinished())
        return false;
    // One agent merges; the others have nothing to do in this step.
    if (!state.IsLeadAgent(this)) {
        MarkFinished();
        return false;
    }
    if (state.stepEntered) {
        if (!EnterStep(kGraphGenSimplifyEdges))
            return false;
        ClearTestedBytes();
    }
    for (int32_t i = 0; i <= graph.GetHighestNodeIndex(); ++i) {
        CGraphNode* node = graph.GetNode(i);
        if (node == nullptr)
            continue;
        if (CGraphGenNodeRecord* record = state.data->GetNodeRecord(i))
            record->explorationDone = 0;
        // A node that cannot be both entered and left is of no use to a path through it and would
        // only hinder merging, so it is dropped first.
        if (node->GetInArcCount() == 0 || node->GetOutArcCount() == 0)
            graph.RemoveNode(i);
    }
    // A missing record counts as fixed here and in arcFixed, so that in doubt nothing is merged.
    auto nodeFixed = [&](const CGraphNode* node) {
        const CGraphGenNodeRecord* record = state.data->GetNodeRecord(node->GetIndex());
        return record == nullptr || record->fixed != 0;
    };
    auto arcFixed = [&](const CGraphArc* arc) {
        const CGraphGenArcRecord* record = state.data->GetArcRecord(arc->GetIndex());
        return record == nullptr || record->fixed != 0;
    };
    for (int32_t i = 0; i <= graph.GetHighestArcIndex(); ++i) {
        CGraphArc* arc = graph.GetArc(i);
        CGraphGenArcRecord* record = state.data->GetArcRecord(i);
        if (arc == nullptr || record == nullptr || record->tested != 0)
            continue;
        // Set before the checks, so an arc that fails them is not examined at every later think; a
        // merge nearby clears the byte again.
        record->tested = 1;
        CGraphNode* a = arc->GetFrom();
        CGraphNode* b = arc->GetTo();
        const CGraphArc* back = CSpatialGraph::FindOutArcTo(b, a);
        // Only a pair linked both ways is merged, since one node in its place could not keep a
        // one-way passage between the two.
        if (a == b || back == nullptr || arcFixed(arc) || arcFixed(back) || nodeFixed(a) || nodeFixed(b))
            continue;
        // The pair's own two arcs give each end one in-arc and one out-arc. Requiring two of both
        // means each end has links beyond the pair, so the last node of a dead end stays.
        if (a->GetOutArcCount() < 2 || a->GetInArcCount() < 2 || b->GetOutArcCount() < 2 ||
            b->GetInArcCount() < 2)
            continue;
        CVec3 m = (a->GetPosition() + b->GetPosition()) * 0.5f;
        // The midpoint may hang in the air or lie in a gap between the nodes, so it is dropped by
        // up to two entity heights and must have ground around it.
        if (!PlaceOnGround(m, 2.0f * m_entityHeight) || IsEmpty(m))
            continue;
        // The neighbours of the pair: to nodes of out-arcs, from nodes of one-way in-arcs.
        std::vector<CGraphNode*> outs;
        std::vector<CGraphNode*> ins;
        // Each list holds a neighbour once, even if both ends link to it. A neighbour linked both
        // ways stands in both lists and so gets an arc in each direction.
        for (CGraphNode* end : {a, b}) {
            for (int32_t k = 0; k < end->GetOutArcCount(); ++k) {
                CGraphNode* to = end->GetOutArc(k)->GetTo();
                if (to != a && to != b && std::find(outs.begin(), outs.end(), to) == outs.end())
                    outs.push_back(to);
            }
            for (int32_t k = 0; k < end->GetInArcCount(); ++k) {
                CGraphNode* from = end->GetInArc(k)->GetFrom();
                if (from != a && from != b && std::find(ins.begin(), ins.end(), from) == ins.end())
                    ins.push_back(from);
            }
        }
        bool valid = true;
        // One neighbour that is too far, cannot be walked to or lies across a hole rejects the
        // merge, as replacing the pair would lose that connection. The walk is tested from the
        // midpoint outward for both lists.
        for (const std::vector<CGraphNode*>* list : {&outs, &ins})
            for (const CGraphNode* neighbour : *list) {
                const CVec3& q = neighbour->GetPosition();
                if (Distance(m, q) > m_config.maxLengthValidEdge || !WalkTest(m, q) || HasHole(m, q)) {
                    valid = false;
                    break;
                }
            }
        if (!valid)
            continue;
        // Merge: a node at the midpoint takes over the arcs of the pair.
        NavDrawLine(a->GetPosition(), b->GetPosition(), 0, 255, 0);
        // Taken now, while both nodes exist, for the removals at the end.
        const int32_t aIndex = a->GetIndex();
        const int32_t bIndex = b->GetIndex();
        // Added as not fixed, so the new node can itself be merged again later.
        CGraphNode* merged = graph.GetNode(AddGenNode(m, 0));
        if (merged == nullptr) {
            MarkFinished();
            return false;
        }
        // The midpoint may fall on one of the neighbours: that node becomes the merged one
        // and needs no arc to itself.
        for (CGraphNode* to : outs)
            if (to != merged && AddGenArc(merged, to, Distance(m, to->GetPosition()), 0) < 0) {
                MarkFinished();
                return false;
            }
        for (CGraphNode* from : ins)
            if (from != merged && AddGenArc(from, merged, Distance(from->GetPosition(), m), 0) < 0) {
                MarkFinished();
                return false;
            }
        // The surroundings have changed, so arcs around the neighbours that were rejected before
        // may pass now. This includes the arcs just added to the merged node.
        for (const std::vector<CGraphNode*>* list : {&outs, &ins})
            for (const CGraphNode* neighbour : *list) {
                for (int32_t k = 0; k < neighbour->GetOutArcCount(); ++k)
                    if (CGraphGenArcRecord* r = state.data->GetArcRecord(neighbour->GetOutArc(k)->GetIndex()))
                        r->tested = 0;
                for (int32_t k = 0; k < neighbour->GetInArcCount(); ++k)
                    if (CGraphGenArcRecord* r = state.data->GetArcRecord(neighbour->GetInArc(k)->GetIndex()))
                        r->tested = 0;
            }
        graph.RemoveNode(aIndex);
        graph.RemoveNode(bIndex);
        // The next think scans again from the first arc. Since two nodes give way to at most one
        // new node, the merging comes to an end.
        return true;
    }
    MarkFinished();
    return false;
}

// ---- Arc creation --------------------------------------------------------------------------------

bool CGraphGeneratorAgent::CreateArcsThink()
{
    // Walks the entity along every arc that is not fixed and removes those it does not complete in
    // time. One arc spans several thinks, with m_arc and m_moving carrying it from one to the
    // next; true asks for another think.
    CGraphGenState& state = GraphGenState();
    CSpatialGraph& graph = *state.graph;
    // Only the first agent in the step resets the shared state. The finished marks must go as
    // well, or agents marked in an earlier step would stop at the next check.
    if (state.stepEntered) {
        state.stepEntered = false;
        ClearTestedBytes();
        state.ClearFinished();
    }
    if (IsFinished()) {
        GetActionSet()->Reset();
        return false;
    }
    CEntity* entity = GetEntity();
    const float now = NavClock();
    if (!m_moving) {
        m_arc = -1;
        for (int32_t i = 0; i <= graph.GetHighestArcIndex() && m_arc < 0; ++i) {
            const CGraphArc* arc = graph.GetArc(i);
            const CGraphGenArcRecord* record = state.data->GetArcRecord(i);
            if (arc != nullptr && record != nullptr && arc->GetFrom() != arc->GetTo() && record->fixed == 0 &&
                record->tested == 0)
                m_arc = i;
        }
        if (m_arc < 0) {
            MarkFinished();
            GetActionSet()->Reset();
            return false;
        }
        // Marked when chosen rather than when walked, so that another agent does not take the same
        // arc meanwhile.
        state.data->GetArcRecord(m_arc)->tested = 1;
        const CGraphArc* arc = graph.GetArc(m_arc);
        const CVec3 from = arc->GetFrom()->GetPosition();
        const CVec3 to = arc->GetTo()->GetPosition();
        // Start a little behind the from node to arrive at it walking; from the
        // node itself when that spot lies behind a wall.
        CVec3 start = from - (to - from) * 0.1f;
        if (!LineOfSight(from, start) || !CanGoTest(from, start))
            start = from;
        entity->SetPosition(start);
        CallPositionHook(entity);
        TurnToward(entity, to);
        CallSegmentHook(entity);
        m_walkStart = start;
        m_targetDistance = Distance(start, to);
        m_moveStartTime = now;
        m_moving = true;
    }
    // Looked up again at each think, because the arc may have been removed since the walk began.
    const CGraphArc* arc = graph.GetArc(m_arc);
    if (arc == nullptr) {
        m_moving = false;
        return false;
    }
    const CVec3 to = arc->GetTo()->GetPosition();
    Steer(to);
    // Distance 11 at speed 5.5 with ratio 2 allows 4 seconds; a speed of zero allows none.
    const float allowance =
        m_speed > 0.0f ? m_targetDistance / m_speed * m_config.ratioTimerCreateArcs : 0.0f;
    // The deadline is tested before arrival, so an entity that reaches the end too late still
    // loses the arc. Only this direction goes; the arc back is judged by its own walk.
    if (now - m_moveStartTime > allowance) {
        graph.RemoveArc(m_arc);
        m_moving = false;
    } else if (Distance(entity->GetPosition(), to) < m_config.distStop) {
        m_moving = false;
    }
    return true;
}

} // namespace Zelk
