// The path finder's think: whether to search, the search launch, the sub-goal
// on the path, the move and its translation into heading and pace actions.
#include "ai/navigation/astar.h"
#include "ai/navigation/astar_data.h"
#include "ai/navigation/constraint.h"
#include "ai/navigation/heuristic.h"
#include "ai/navigation/path_finder.h"
#include "ai/navigation/path_finder_strategies.h"
#include "ai/navigation/path_object.h"
#include "ai/navigation/point_mapper.h"
#include "ai/navigation/spatial_graph.h"
#include "ai/runtime/action.h"
#include "ai/runtime/attribute.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/time_manager.h"

#include <cmath>

namespace Zelk {

namespace {

constexpr float kRadToDeg = 57.295779513f;

// Folds any finite angle into (-180, 180].
float WrapAngle180(float degrees)
{
    // fmod keeps the sign of its argument, so the remainder lies strictly between -360 and 360 and
    // one correction is enough: 270 becomes -90, and -180 becomes 180.
    float a = std::fmod(degrees, 360.0f);
    if (a > 180.0f)
        a -= 360.0f;
    else if (a <= -180.0f)
        a += 360.0f;
    return a;
}

} // namespace

CVec3 CPathFinder::Heading() const
{
    // Yaw 0 faces +Z and yaw 90 faces +X. ApplyMove relies on this convention for the sign of its
    // turn. Without an entity the result is +Z.
    const CEntity* entity = GetEntity();
    const float yaw = entity != nullptr ? entity->GetAngles().y : 0.0f;
    return CVec3(SinDeg(yaw), 0.0f, CosDeg(yaw));
}

float CPathFinder::DistanceTo(const CVec3& point) const
{
    // Measures from the position FindNextMoveTo stored when the think began, not from the entity's
    // live position, so every distance within one think has the same origin.
    return (point - m_position).Length();
}

bool CPathFinder::TaskDue(int32_t task)
{
    CTimeManager* tm = CTimeManager::Peek();
    return task < 0 || tm == nullptr || tm->IsPeriodicTaskDue(task, GetEntity());
}

void CPathFinder::MarkRun(int32_t task)
{
    if (CTimeManager* tm = CTimeManager::Peek(); tm != nullptr && task >= 0)
        tm->MarkPeriodicTaskRun(task, GetEntity());
}

bool CPathFinder::AccidentWatchDue()
{
    // Only a missing task with a time manager present reaches the built-in one-second pace.
    // Without a manager TaskDue answers true, so the watch is then due at every call.
    if (m_taskCheckAccident >= 0 || CTimeManager::Peek() == nullptr)
        return TaskDue(m_taskCheckAccident);
    // Without a configured task the watch runs once a second: asking for 5 % progress
    // every frame would call a walker on a long leg stuck.
    const float now = CTimeManager::GetFrameStartTime();
    if (now - m_accidentWatchTime <= kAccidentWatchPeriod)
        return false;
    // Answering true uses up the period at once: a second query in the same frame gets false,
    // whether or not the caller found progress.
    m_accidentWatchTime = now;
    return true;
}

void CPathFinder::MarkAccidentWatchRun()
{
    if (m_taskCheckAccident >= 0)
        MarkRun(m_taskCheckAccident);
    else
        m_accidentWatchTime = CTimeManager::GetFrameStartTime();
}

bool CPathFinder::FindNextMove(const IPathTarget& target)
{
    return FindNextMoveTo(target.GetTargetPosition(), &target);
}

bool CPathFinder::FindNextMove(const CVec3& point)
{
    return FindNextMoveTo(point, nullptr);
}

// One think: take a snapshot of the entity, let Plan choose a move or report arrival, then let
// ApplyMove turn the move into action values. A true result also covers a search that is suspended
// between frames, during which the entity stands.
bool CPathFinder::FindNextMoveTo(const CVec3& goal, const IPathTarget* target)
{
    CEntity* entity = GetEntity();
    if (entity == nullptr || m_actions == nullptr)
        return false;
    m_arrived = false;
    m_actions->Reset();
    m_position = entity->GetPosition();
    // Raised afresh for each think, because SegmentObjectMove lowers it when a path object's
    // MoveTarget returns true; ApplyMove is then skipped.
    m_applyMove = true;
    m_goal = goal;
    CPathMove move;
    if (!Plan(move, target)) {
        // No way to the goal: stand still rather than walk on with the last speed.
        StopOnArrival();
        return false;
    }
    if (m_arrived) {
        StopOnArrival();
        return true;
    }
    if (!m_applyMove)
        return true;
    return ApplyMove(move);
}

// Serves both arrival and a failed plan. An acceleration action has no direct stop, so it brakes
// with -1 while the entity still moves and goes to 0 once its speed is 0.
void CPathFinder::StopOnArrival()
{
    if (m_speed != nullptr)
        m_speed->SetValue(0.0f);
    else if (m_acceleration != nullptr && GetEntity() != nullptr)
        m_acceleration->SetValue(GetEntity()->GetSpeed() > 0.0f ? -1.0f : 0.0f);
}

CPathObject* CPathFinder::SegmentObject() const
{
    // Entry i of pathObjects belongs to the arc from point i to point i + 1, so the arc leading to
    // point 3 is entry 2, and point 0 has no arc before it.
    if (m_pathIndex <= 0 || m_pathIndex > m_path.count || size_t(m_pathIndex) > m_path.pathObjects.size())
        return nullptr;
    return m_path.pathObjects[size_t(m_pathIndex - 1)];
}

// Decides in order: arrival, whether a search is needed, whether the time manager admits it, which
// path point to head for, and the move. False means there is no valid path. State kept between
// thinks (path, sub-goal, last move, pending and unfinished flags) lets most steps be skipped when
// their task is not due.
bool CPathFinder::Plan(CPathMove& move, const IPathTarget* target)
{
    CEntity* entity = GetEntity();
    CTimeManager* tm = CTimeManager::Peek();
    // 1. Direction to the goal (goal minus position), or to the pending search's goal.
    if (m_searchPending) {
        // An earlier search request is still waiting, so the entity keeps working towards the goal
        // of the last launched search. Clearing m_goalInSight keeps HasArrived false meanwhile.
        m_goalDirection = m_launchedGoal - m_position;
        m_goalInSight = false;
    } else {
        m_goalDirection = m_goal - m_position;
        m_goalInSight = true;
    }
    // 2. A standing move along the current heading.
    move = CPathMove();
    move.direction = Heading();
    // 3. Arrival.
    if (m_stopCondition(*this)) {
        m_lastMove = move;
        m_lastMove.speed = 0.0f;
        m_arrived = true;
        m_searchPending = false;
        return true;
    }
    // 4. Whether to search.
    CPathObject* segment = SegmentObject();
    bool needSearch = false;
    if (!m_relaunch) {
        // The goal is compared with the one at the last admitted search, not the last think, so
        // slow drift adds up. With a threshold of 2 and a goal moving 0.5 per think, the fifth
        // think gives 2.5 and asks for a search.
        if (!m_searchedOnce || m_searchUnfinished ||
            ((m_goal - m_decisionGoal).Length() > m_distMinNewGoal &&
             (segment == nullptr || segment->NeedsNewPath(entity)))) {
            needSearch = true;
            // A goal that moves on at every think (one following a walker) asks for a search
            // each time, and the accident test below would never run: an entity pushed off its
            // path's corner would press on a wall for good toward a sub-goal beyond it, which
            // each new path keeps. The test runs here too, so that the search starts it afresh.
            if (m_searchedOnce && !m_searchUnfinished && segment == nullptr &&
                (!m_path.truncated || m_pathIndex < m_path.count - 2) && CheckAccident() != 0.0f)
                m_accident = true;
        } else if (!m_path.truncated || m_pathIndex < m_path.count - 2) {
            // A path object judges for itself whether the entity is stuck on its segment; the 5 %
            // progress test applies only to plain segments.
            const bool accident = segment != nullptr ? segment->IsStuck(entity) : CheckAccident() != 0.0f;
            if (accident) {
                m_accident = true;
                needSearch = true;
            }
        } else {
            // A truncated path is extended before it runs out: with 10 points, a search is asked
            // for from index 8 on. m_relaunch is needed because LaunchSearch would otherwise keep
            // the old path, the end vertex being unchanged.
            needSearch = true;
            m_relaunch = true;
        }
    } else {
        // A path object can hold back a requested relaunch while its segment is being crossed.
        // m_relaunch then stays set and the question is asked again at the next think.
        needSearch = segment == nullptr || segment->NeedsNewPath(entity);
        // m_lastMove is repeated when no move task is due, so zeroing its speed keeps the entity
        // from running on with the old pace.
        m_lastMove.speed = 0.0f;
    }
    bool admitted = false;
    if (needSearch) {
        admitted = m_taskAstar < 0 || tm == nullptr || tm->CanRunAperiodicTask(m_taskAstar, entity);
        if (!admitted) {
            // The search must wait. The goal goes back to that of the last launched search, so the
            // rest of this think follows the existing path consistently; the caller's goal comes
            // in again with the next FindNextMove.
            m_searchPending = true;
            m_goal = m_launchedGoal;
            m_searchStart = m_launchedStart;
            m_searchEnd = m_launchedEnd;
            if (m_searchUnfinished && tm != nullptr)
                tm->SetCurrentEntity(entity);
        }
    }
    // 5. The search.
    bool searchRan = false;
    if (needSearch && admitted) {
        m_searchPending = false;
        m_arrived = false;
        m_decisionGoal = m_goal;
        bool started = false;
        m_pathValid = LaunchSearch(target, &started);
        m_searchedOnce = true;
        // Cleared only after LaunchSearch, which reads the flag to decide whether the old path may
        // be kept and whether a sliced search restarts.
        m_relaunch = false;
        // Closes the admission granted above. It has to come before the early return for a
        // suspended search, or that think would leave the task open.
        if (tm != nullptr && m_taskAstar >= 0)
            tm->EndAperiodicTask(m_taskAstar, entity);
        m_launchedGoal = m_goal;
        m_launchedStart = m_searchStart;
        m_launchedEnd = m_searchEnd;
        // The search ran out of its time slice. The standing move chosen in step 2 is applied, and
        // m_searchUnfinished makes the next think ask for the search again.
        if (m_searchUnfinished) {
            m_pathValid = false;
            return true;
        }
        if (m_pathValid && (started || m_accident)) {
            // If the new path passes exactly through the current sub-goal, the entity carries on
            // from there instead of returning to point 0. After an accident that sub-goal is the
            // one it could not reach, so the path is taken from its start. An empty path leads
            // straight to the goal.
            const int32_t exact = m_accident ? -1 : m_path.FindExactPoint(m_subGoal);
            if (exact >= 0 && exact < m_path.count) {
                m_pathIndex = exact;
            } else if (m_path.count > 0) {
                m_pathIndex = 0;
                m_subGoal = m_path.positions[0];
            } else {
                m_pathIndex = -1;
                m_subGoal = m_goal;
            }
            // Forces the sub-goal step in this think even if its periodic task is not due, since
            // the index may now refer to a different path.
            searchRan = true;
        }
        if (m_accident) {
            // Restart the progress watch from here. Only after an accident: a search that keeps
            // the sub-goal (the goal moved on) keeps watching the progress towards it.
            m_accident = false;
            m_lastSubgoalDistance = DistanceTo(m_subGoal);
            MarkAccidentWatchRun();
        }
    }
    // 6. Without a path there is no move.
    if (m_searchUnfinished) {
        // Reached when a suspended search was not admitted this time. The entity stands and the
        // answer stays true, because the search has not failed.
        m_pathValid = false;
        return true;
    }
    if (!m_pathValid)
        return false;
    // 7-10. Sub-goal advance and move.
    const CVec3 oldSubGoal = m_subGoal;
    // Fetched again because the search above may have replaced the path and the index.
    segment = SegmentObject();
    if (searchRan || TaskDue(m_taskNewSubGoal)) {
        if (segment == nullptr) {
            const int32_t oldIndex = m_pathIndex;
            // The countdown drops when the path index changes, not with each think. Left alone
            // from 3, two changes bring it to 1; SimpleCheck then replaces the configured strategy
            // until the next change brings it to 0.
            if (m_holeCountdown == 1)
                CPathFinderStrategies::SimpleCheck(*this);
            else
                m_nextSubgoal(*this);
            if (m_pathIndex != oldIndex && m_holeCountdown != 0)
                --m_holeCountdown;
            MarkRun(m_taskNewSubGoal);
            // MakeMove runs as part of this step, so the Goto period starts over as well.
            MarkRun(m_taskGoto);
            MakeMove(move);
        } else {
            SegmentObjectMove(move, segment);
        }
    } else if (segment == nullptr) {
        if (TaskDue(m_taskGoto)) {
            MakeMove(move);
        } else {
            m_arrived = false;
            // The stored direction is in world space, so ApplyMove still turns the entity
            // correctly towards it from its present yaw.
            move = m_lastMove;
        }
    } else {
        SegmentObjectMove(move, segment);
    }
    // 11. A new sub-goal restarts the progress watch.
    if (m_subGoal != oldSubGoal) {
        // The old baseline belongs to another point. With 1 unit left to the old sub-goal and 8 to
        // the new one, the next check would otherwise take the larger distance for a lack of
        // progress.
        m_lastSubgoalDistance = DistanceTo(m_subGoal);
        MarkAccidentWatchRun();
        m_accident = false;
    }
    return true;
}

void CPathFinder::MakeMove(CPathMove& move)
{
    if (m_moveModeCheck(*this, m_subGoal))
        m_simpleMove(*this, move, m_subGoal);
    else
        m_complexMove(*this, move, m_subGoal);
    // Where this move would bring the entity in a tenth of a second: at speed 5, half a unit
    // ahead.
    m_predicted = m_position + move.direction * (0.1f * move.speed);
    m_lastMove = move;
}

// Asks the path object how to cross its segment. When MoveTarget returns false, the simple move
// heads for the point it left in out, which starts as the sub-goal.
void CPathFinder::SegmentObjectMove(CPathMove& move, CPathObject* object)
{
    uint8_t reached = 0;
    CVec3 out = m_subGoal;
    const CVec3 pathPoint =
        m_pathIndex >= 0 && m_pathIndex < m_path.count ? m_path.positions[size_t(m_pathIndex)] : m_subGoal;
    if (object->MoveTarget(GetEntity(), pathPoint, 0, &reached, out))
        m_applyMove = false;
    else
        m_simpleMove(*this, move, out);
    // Advancing comes after the move is chosen, so this think still heads for the old point and
    // the next one takes up the new sub-goal.
    if (reached != 0)
        AdvanceFrom(m_pathIndex);
    MarkRun(m_taskGoto);
    m_lastMove = move;
}

// Picks the end vertices, then keeps the old path, looks the path up in a table, or runs A* whole
// or in slices. True is also returned for a suspended search, so the caller must test
// m_searchUnfinished before using the path. started stays false when the old path is kept.
bool CPathFinder::LaunchSearch(const IPathTarget* target, bool* started)
{
    *started = false;
    if (m_graph == nullptr)
        return false;
    CGraphNode* start = m_findVertex(*this, m_position, true, false);
    CGraphNode* end = target != nullptr ? FindTargetVertex(*target) : nullptr;
    if (end == nullptr)
        end = m_findVertex(*this, m_goal, false, true);
    // The same end vertex is normally enough to keep the path, even if the entity is now nearer
    // another start vertex. After an accident the start must match too. An unfinished search or a
    // relaunch rules this out.
    if (!m_searchUnfinished && end == m_searchEnd && (start == m_searchStart || !m_accident) && !m_relaunch &&
        m_searchedOnce)
        return m_pathValid;
    *started = true;
    ++m_searchCount;
    m_searchStart = start;
    m_searchEnd = end;
    if (start == nullptr || end == nullptr)
        return false;
    // Only the count is reset here, not the arrays, so readers must go by count and not by the
    // size of the position array.
    m_path.count = 0;
    m_path.remainingLength = 0.0f;
    m_path.truncated = 0;
    // The table lookup takes just two node indices, with no entity or constraint, so it can stand
    // in for a search under this one constraint class only.
    if (m_astarData != nullptr && m_astarData->IsReady() && m_constraint != nullptr &&
        m_constraint->GetClassRecord() == CConstraintClassRecord::Find("CConstraintShortestPath")) {
        m_path.graph = m_graph;
        return m_astarData->Lookup(start->GetIndex(), end->GetIndex(), m_path);
    }
    // Constraint and heuristic are stored in the graph, which comes from the world's graph manager
    // and may serve other path finders, so they are set before each search.
    m_graph->SetConstraint(m_constraint);
    m_graph->SetHeuristic(m_heuristic);
    if (!m_avoidCpuPeaks)
        return AstarSearch(*m_graph, m_path, start, end, GetEntity());
    // Timing statistics are kept per constraint class. Without a valid slot the search runs to its
    // end in one go.
    const int32_t slot = m_constraint != nullptr ? m_constraint->GetClassRecord()->GetIndex() : -1;
    if (m_spread == nullptr || slot < 0 || slot >= m_constraintCount)
        return AstarSearch(*m_graph, m_path, start, end, GetEntity());
    SpreadState& state = m_spread[slot];
    CTimeManager* tm = CTimeManager::Peek();
    float budget = tm != nullptr && m_taskAstar >= 0 ? tm->GetRemainingFrameTime(m_taskAstar) : 0.0005f;
    // A nearly spent frame still grants a minimum slice: 0.0002 s left is raised to 0.0005 s.
    if (budget < 0.0005f)
        budget = 0.0005f;
    // Must be read before the flag is cleared on the next line; otherwise each slice would restart
    // the search instead of resuming it.
    const bool restart = !m_searchUnfinished || m_relaunch;
    m_searchUnfinished = false;
    AstarSliceStats stats;
    stats.nodeCount = state.nodeCount;
    stats.meanTime = state.meanTime;
    stats.deviation = state.deviation;
    const EAstarResult result =
        AstarSearchSliced(*m_graph, m_path, start, end, GetEntity(), stats, state.prudence, budget, restart);
    // The measurements go back into the slot so that the next slice under this constraint class
    // starts from them.
    state.nodeCount = stats.nodeCount;
    state.meanTime = stats.meanTime;
    state.deviation = stats.deviation;
    if (result == kAstarSuspended) {
        m_searchUnfinished = true;
        if (tm != nullptr)
            tm->SetCurrentEntity(GetEntity());
        return true;
    }
    return result == kAstarFound;
}

CGraphNode* CPathFinder::FindTargetVertex(const IPathTarget& target)
{
    uint16_t node = 0, graphId = 0;
    // The target's own node saves a vertex search. In the same graph its index is used directly,
    // in another graph the point mapper translates it. If any step fails, the vertex is found from
    // the target's position.
    if (m_pointMapper != nullptr && m_graphId != CPointMapper::kNoPoint && m_graph != nullptr &&
        target.GetTargetNode(node, graphId)) {
        if (graphId == m_graphId) {
            if (CGraphNode* found = m_graph->GetNode(node))
                return found;
        } else {
            uint16_t mapped = 0;
            if (m_pointMapper->MapPoint(graphId, node, m_graphId, mapped))
                if (CGraphNode* found = m_graph->GetNode(mapped))
                    return found;
        }
    }
    return m_findVertex(*this, target.GetTargetPosition(), false, false);
}

bool CPathFinder::EstimateCost(const IPathTarget& from, const IPathTarget& to, float* cost)
{
    if (m_graph == nullptr || m_heuristic == nullptr || cost == nullptr)
        return false;
    // Both targets are reduced to vertices first, so the estimate leaves out the stretch between
    // each target and its vertex. No path is searched.
    CGraphNode* a = FindTargetVertex(from);
    CGraphNode* b = FindTargetVertex(to);
    if (a == nullptr || b == nullptr)
        return false;
    return m_heuristic->Estimate(GetEntity(), a, b, cost);
}

int32_t CPathFinder::NearestPathPoint(const CVec3& point) const
{
    int32_t best = -1;
    float bestScore = 0.0f;
    for (int32_t i = 0; i < m_path.count; ++i) {
        const CVec3 d = m_path.positions[size_t(i)] - point;
        // Squared distance with height counting ten times, which favours points on the same level:
        // a point 1 above scores 10 and loses to one 3 away on the flat, which scores 9. On a tie
        // the earlier point wins.
        const float score = 10.0f * d.y * d.y + d.x * d.x + d.z * d.z;
        if (best < 0 || score < bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

void CPathFinder::AdvanceFrom(int32_t index)
{
    if (index >= 0 && index + 1 < m_path.count) {
        m_pathIndex = index + 1;
        m_subGoal = m_path.positions[size_t(m_pathIndex)];
    } else {
        // The index stays on the last path point; only the sub-goal changes. GetRemainingDistance
        // recognises this final leg by the sub-goal being equal to the goal.
        m_subGoal = m_goal;
    }
}

// Prices a leg that is in no real graph by placing it on a private arc the constraint can
// evaluate. The two-node graph is built at the first call and reused, with fresh positions, length
// and cost each time.
bool CPathFinder::StraightCost(const CVec3& a, const CVec3& b, float* cost)
{
    if (m_constraint == nullptr)
        return false;
    if (m_legGraph == nullptr) {
        m_legGraph = new CSpatialGraph;
        if (m_legGraph == nullptr)
            return false;
        CGraphNode* from = AddNodeAtPosition(*m_legGraph, a);
        CGraphNode* to = AddNodeAtPosition(*m_legGraph, b);
        const int32_t arc =
            from != nullptr && to != nullptr ? m_legGraph->AddArc(CGraphArcData(), from, to) : -1;
        m_legArc = m_legGraph->GetArc(arc);
        if (m_legArc == nullptr)
            return false;
    }
    // If building the arc failed earlier, the graph exists without it, and each later call ends
    // here.
    if (m_legArc == nullptr)
        return false;
    m_legArc->GetFrom()->GetData().position = a;
    m_legArc->GetTo()->GetData().position = b;
    m_legArc->GetData().length = (b - a).Length();
    m_legArc->GetData().cost = m_legArc->GetData().length;
    return m_constraint->ComputeCost(GetEntity(), m_legArc, cost);
}

float CPathFinder::CheckAccident()
{
    // The flag stays set until Plan has handled it with an admitted search or the sub-goal
    // changes, so a search that had to wait is asked for again without waiting for the next watch
    // period.
    if (m_accident)
        return 1.0f;
    if (!AccidentWatchDue())
        return 0.0f;
    const float d = DistanceTo(m_subGoal);
    // The baseline moves only with enough progress. From 10, a distance of 9.4 passes and becomes
    // the new baseline, while 9.6 counts as stuck.
    if (m_lastSubgoalDistance >= 0.0f && d <= 0.95f * m_lastSubgoalDistance) {
        m_lastSubgoalDistance = d;
        return 0.0f;
    }
    m_accident = true;
    MarkAccidentWatchRun();
    m_lastSubgoalDistance = d;
    // Distance 0 (standing on the sub-goal) still reports the accident.
    return d > 0.0f ? d : 1.0f;
}

bool CPathFinder::HasArrived() const
{
    return !m_searchPending && m_goalInSight && m_arrived;
}

float CPathFinder::GetRemainingDistance() const
{
    const CEntity* entity = GetEntity();
    // Uses the live position, since callers may ask after the entity has moved on from the think's
    // snapshot.
    const CVec3 position = entity != nullptr ? entity->GetPosition() : m_position;
    if (HasArrived())
        return (m_goal - position).Length();
    if (!m_pathValid && !m_searchPending && !m_searchUnfinished && m_searchedOnce)
        return -1.0f;
    float distance = (m_subGoal - position).Length();
    if (m_subGoal == m_goal || m_pathIndex < 0 || m_path.count == 0)
        return distance;
    // Adds the legs after the sub-goal. With 2 to the sub-goal, legs of 3 and 4, no remaining
    // length and the goal 1 past the last point, the result is 10.
    for (int32_t i = m_pathIndex; i + 1 < m_path.count; ++i)
        distance += (m_path.positions[size_t(i + 1)] - m_path.positions[size_t(i)]).Length();
    distance += m_path.remainingLength;
    return distance + (m_goal - m_path.positions[size_t(m_path.count - 1)]).Length();
}

bool CPathFinder::ApplyMove(CPathMove& move)
{
    const CEntity* entity = GetEntity();
    if (entity == nullptr || (m_rotate == nullptr && m_steering == nullptr))
        return false;
    if (m_searchPending) {
        // Only one action of each pair is bound, so the others are null and skipped. The casts
        // give the list a common element type.
        for (CAction* action : {static_cast<CAction*>(m_acceleration), static_cast<CAction*>(m_speed),
                                static_cast<CAction*>(m_rotate), static_cast<CAction*>(m_steering)})
            if (action != nullptr)
                action->SetIsSet(true);
    }
    const float yaw = entity->GetAngles().y;
    // Height is dropped so that a slope does not weaken the turn. With no horizontal part left,
    // the rotation keeps the present yaw and the steering is 0.
    const CVec3 flat = CVec3(move.direction.x, 0.0f, move.direction.z).GetNormalized();
    const bool hasDirection = flat.SquaredLength() > 0.0f;
    if (m_rotate != nullptr) {
        float angle = 0.0f;
        if (hasDirection) {
            const CVec3 heading = Heading();
            const float dot = flat.Dot(heading);
            // Rounding can push the dot product of two unit vectors slightly past 1 or -1, where
            // acos would return NaN.
            angle = dot >= 1.0f ? 0.0f : dot <= -1.0f ? 180.0f : std::acos(dot) * kRadToDeg;
            // acos gives only the size of the turn; this cross term gives its side. Facing +Z with
            // a move towards +X it is 1, so the angle stays +90. A move straight back gives 0 and
            // turns the negative way.
            if (flat.x * heading.z - flat.z * heading.x <= 0.0f)
                angle = -angle;
        }
        float target = WrapAngle180(yaw + angle);
        const float size = std::fabs(angle);
        // A zero angle needs no limit (and would divide 0 by 0 with a zero limit).
        if (size > 0.0f && size >= m_maxDeltaAngle) {
            // A turn beyond the limit is cut and the pace falls in proportion: with a limit of 45,
            // a 90 degree turn goes 45 degrees at half speed. m_lastMove was stored earlier with
            // the full speed, so repeating it does not compound the reduction.
            move.speed *= m_maxDeltaAngle / size;
            target = WrapAngle180(yaw + (angle > 0.0f ? m_maxDeltaAngle : -m_maxDeltaAngle));
        }
        m_rotate->SetValue(target);
    } else {
        float steer = 0.0f;
        if (hasDirection) {
            const float difference = WrapAngle180(DirectionToAngles(flat).y - yaw);
            // Zero is tested first because with a zero limit it would fall through to the last
            // case and steer fully to one side.
            if (difference == 0.0f)
                steer = 0.0f;
            else if (std::fabs(difference) < m_maxDeltaAngle)
                steer = difference / m_maxDeltaAngle;
            else
                steer = difference > 0.0f ? 1.0f : -1.0f;
        }
        m_steering->SetValue(steer);
    }
    if (m_acceleration != nullptr) {
        const float current = entity->GetSpeed();
        // The acceleration carries only a direction, towards the wanted speed, so it is chosen
        // afresh from the entity's current speed at each think.
        m_acceleration->SetValue(move.speed > current ? 1.0f : move.speed < current ? -1.0f : 0.0f);
    } else if (m_speed != nullptr) {
        m_speed->SetValue(move.speed);
    } else {
        return false;
    }
    return true;
}

} // namespace Zelk
