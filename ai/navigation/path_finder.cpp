// The path finder's object: configuration, bindings to the entity, the graph,
// the constraint and heuristic objects, and the start of a walk.
#include "ai/navigation/path_finder.h"

#include "ai/navigation/astar_data.h"
#include "ai/navigation/constraint.h"
#include "ai/navigation/find_nearest_data.h"
#include "ai/navigation/graph_manager.h"
#include "ai/navigation/heuristic.h"
#include "ai/navigation/path_finder_strategies.h"
#include "ai/navigation/path_object_manager.h"
#include "ai/navigation/point_mapper.h"
#include "ai/navigation/spatial_graph.h"
#include "ai/runtime/action.h"
#include "ai/runtime/attribute.h"
#include "ai/runtime/brain.h"
#include "ai/runtime/config_node.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/time_manager.h"
#include "ai/runtime/world.h"

#include <cstring>

namespace Zelk {

namespace {

CService* CreatePathFinder(CBrain* brain)
{
    return new CPathFinder(brain);
}

bool IsKey(const CConfigNode* node, const char* key)
{
    return node->GetKey() != nullptr && std::strcmp(node->GetKey(), key) == 0;
}

} // namespace

// No creator: this record serves as the parent of CPathFinder's record below and cannot make an
// object itself.
CServiceClassRecord IPathFinder::s_classRecord("IPathFinder", nullptr);
// The class bit marks the entities that walk with a path finder (the dynamic avoidance
// looks only at those).
CServiceClassRecord CPathFinder::s_classRecord("CPathFinder", &CreatePathFinder, &IPathFinder::s_classRecord,
                                               true, true);

// ---- Targets --------------------------------------------------------------------------

CVec3 CGraphNodeTarget::GetTargetPosition() const
{
    return m_node != nullptr ? m_node->GetPosition() : CVec3();
}

bool CGraphNodeTarget::GetTargetNode(uint16_t& node, uint16_t& graphId) const
{
    // A negative index must be refused before the cast below, where -1 would become 65535 and pass
    // for a node. Without a graph id the node number would mean nothing to the caller, so that
    // fails too and leaves both outputs untouched.
    if (m_node == nullptr || m_graphId == CPointMapper::kNoPoint || m_node->GetIndex() < 0)
        return false;
    node = uint16_t(m_node->GetIndex());
    graphId = m_graphId;
    return true;
}

CVec3 CEntityTarget::GetTargetPosition() const
{
    return m_entity != nullptr ? m_entity->GetPosition() : CVec3();
}

// ---- IPathFinder ----------------------------------------------------------------------

namespace {

// One null slot per registered class, from the AI allocator; count drops to 0
// when the slots cannot be allocated.
template <typename T> T** AllocateClassSlots(int32_t& count)
{
    // Count is in and out: the caller keeps the value left here as its loop bound, so a failed
    // allocation (count 0, null slots) makes later loops over the slots do nothing.
    if (count <= 0)
        return nullptr;
    T** slots = static_cast<T**>(AiAlloc(sizeof(T*) * size_t(count)));
    if (slots == nullptr)
        count = 0;
    // Null marks a class whose object has not been created yet; ObjectInClassSlot tests for it,
    // and the destructors can delete every slot because deleting null does nothing.
    for (int32_t i = 0; i < count; ++i)
        slots[i] = nullptr;
    return slots;
}

// The object of a class record, created in its slot on first use and bound to
// the graph; null for a record outside the slots or one that cannot create.
template <typename T, typename Record>
T* ObjectInClassSlot(T** slots, int32_t count, const Record* record, CSpatialGraph* graph)
{
    // The slots were counted when the path finder was constructed, so a record registered later
    // falls outside them: with 3 slots, index 3 is refused.
    if (record == nullptr || record->GetIndex() < 0 || record->GetIndex() >= count)
        return nullptr;
    // A reference into the array, so that the new object is stored in its slot, where later calls
    // find it again and the destructor deletes it.
    T*& slot = slots[record->GetIndex()];
    if (slot == nullptr && record->GetCreator() != nullptr) {
        slot = record->GetCreator()();
        // Only a new object needs the graph here; BindGraphData rebinds those already in their
        // slots whenever the graph changes.
        if (slot != nullptr)
            slot->SetGraph(graph);
    }
    return slot;
}

} // namespace

IPathFinder::IPathFinder(CBrain* brain) : CService(brain)
{
    // The brain's action class decides which actions exist. Without a brain or a creator m_actions
    // keeps its initial value, and CPathFinder::Init tests it for null before asking for any
    // action.
    const CActionClassRecord* actionClass = brain != nullptr ? brain->GetActionClassRecord() : nullptr;
    if (actionClass != nullptr && actionClass->GetCreator() != nullptr)
        m_actions = actionClass->GetCreator()();
    m_constraintCount = CConstraintClassRecord::GetCount();
    m_constraints = AllocateClassSlots<CConstraint>(m_constraintCount);
}

IPathFinder::~IPathFinder()
{
    // The slots own their objects, so the objects go first and the array after them; m_constraint
    // merely points at one of these.
    for (int32_t i = 0; i < m_constraintCount; ++i)
        delete m_constraints[i];
    AiFree(m_constraints);
    delete m_actions;
}

CEntity* IPathFinder::GetEntity() const
{
    return GetBrain() != nullptr ? GetBrain()->GetEntity() : nullptr;
}

// ---- Registries -----------------------------------------------------------------------

CPathCheckRegistry& CPathFinder::CheckRegistry()
{
    // A function-local static is built on first call, so static initialisers in other source files
    // can register strategies whatever order they run in. The three registries below work the same
    // way.
    static CPathCheckRegistry registry;
    return registry;
}

CPathVertexRegistry& CPathFinder::VertexRegistry()
{
    static CPathVertexRegistry registry;
    return registry;
}

CPathGoRegistry& CPathFinder::GoRegistry()
{
    static CPathGoRegistry registry;
    return registry;
}

CPathMoveRegistry& CPathFinder::MoveRegistry()
{
    static CPathMoveRegistry registry;
    return registry;
}

// ---- CPathFinder ----------------------------------------------------------------------

CPathFinder::CPathFinder(CBrain* brain) : IPathFinder(brain)
{
    m_heuristicCount = CHeuristicClassRecord::GetCount();
    m_heuristics = AllocateClassSlots<CHeuristic>(m_heuristicCount);
    if (m_constraintCount > 0) {
        // One spread state per constraint class slot. AiAlloc returns raw memory, hence the
        // placement new; m_spread stays null if the allocation fails, so each user tests it before
        // the loop.
        m_spread = static_cast<SpreadState*>(AiAlloc(sizeof(SpreadState) * size_t(m_constraintCount)));
        for (int32_t i = 0; m_spread != nullptr && i < m_constraintCount; ++i)
            new (&m_spread[i]) SpreadState();
    }
}

CPathFinder::~CPathFinder()
{
    // Unregistered before anything is freed, so that no path-object event reaches a half-destroyed
    // finder. The arguments must match those given to AddPathObjectListener in Init.
    if (m_listening)
        CPathObjectManager::RemovePathObjectListener(&CPathFinder::OnPathObject, this, GetEntity());
    AiFree(m_spread);
    for (int32_t i = 0; i < m_heuristicCount; ++i)
        delete m_heuristics[i];
    AiFree(m_heuristics);
    delete m_legGraph;
}

void CPathFinder::OnPathObject(CPathObject* /*object*/, void* user)
{
    // The user pointer is the path finder that Init registered. Which path object changed does not
    // matter: any event asks for the path to be launched again.
    static_cast<CPathFinder*>(user)->RelaunchPath();
}

bool CPathFinder::Init(CConfigNode* node)
{
    if (node == nullptr)
        return false;
    CWorld* world = GetCurrentWorld();
    // World units per metre; the default distances below are written in metres and scaled by it.
    // With 100 units to the metre, m_distGoal becomes 75.
    const float k = world != nullptr ? world->GetOneMeter() : 1.0f;

    // All defaults are set before CService::Init, so that values set during that call are not
    // overwritten by them. A second Init therefore starts from the defaults again and not from the
    // earlier configuration.
    m_stopCondition = &CPathFinderStrategies::SimpleStopCondition;
    m_findVertex = &CPathFinderStrategies::LocallyVisibleVertex;
    m_canGo = &CPathFinderStrategies::AlwaysGo;
    m_nextSubgoal = &CPathFinderStrategies::SimpleCheck;
    m_moveModeCheck = &CPathFinderStrategies::NoCheck;
    m_simpleMove = &CPathFinderStrategies::VisibleMove;
    m_complexMove = &CPathFinderStrategies::InvisibleMove;
    SetConstraint(CConstraintClassRecord::Find("CConstraintShortestPath"));
    SetHeuristic(CHeuristicClassRecord::Find("CHeuristicEuclidianDistance"));

    m_distMinNewGoal = 0.5f * k;
    m_distGoal = 0.75f * k;
    m_distStop = 0.75f * k;
    m_distSlowDown = k;
    m_distGoalSlowDown = 3.0f * k;
    m_maxDeltaHeight = k;
    m_distSubgoalMax = 100.0f * k;
    m_maxDeltaAngle = 45.0f;
    m_nbMaxSubgoal = 1;
    m_holeHeight = 0.5f * k;
    m_holeDistToEdge = k;
    m_widthRatioForHole = 1.0f;
    m_cpuPrudence = 0.2f;
    m_avoidCpuPeaks = false;
    m_goalInSight = true;
    m_dynRatioAttrRep = 0.5f;
    m_dynDelayTime = 0.4f;
    m_timeMinTrigger = -1.0f;
    m_timeMaxTrigger = 10.0f;
    m_avoiding = false;
    // Drops a graph left from an earlier Init, with its path and search nodes, and unbinds the
    // constraint and heuristic objects from it.
    SetGraph(nullptr);

    // Must come before CService::Init: a graph chosen during that call goes through BindGraphData,
    // which needs the mapper to find the graph's id.
    m_pointMapper = world != nullptr ? static_cast<CPointMapper*>(world->FindGlobalService(
                                           CGlobalServiceClassRecord::Find("CPointMapper")))
                                     : nullptr;

    if (!CService::Init(node))
        return false;

    CEntity* entity = GetEntity();
    if (entity != nullptr) {
        m_maxSpeed = entity->GetAttribute<CEntityMaxSpeed>();
        m_width = entity->GetAttribute<CEntityWidth>();
    }
    // A class without one of these actions leaves its pointer null. That is expected, since a
    // finder steers by either Rotate or Steering and sets its pace by either Acceleration or
    // Speed.
    if (m_actions != nullptr) {
        m_rotate = m_actions->Get<CActionRotate>();
        m_steering = m_actions->Get<CActionSteering>();
        m_acceleration = m_actions->Get<CActionAcceleration>();
        m_speed = m_actions->Get<CActionSpeed>();
    }
    for (CActionFloat* action :
         {static_cast<CActionFloat*>(m_rotate), static_cast<CActionFloat*>(m_steering),
          static_cast<CActionFloat*>(m_acceleration), static_cast<CActionFloat*>(m_speed)})
        if (action != nullptr)
            action->SetValue(0.0f);

    if (CTimeManager* tm = CTimeManager::Peek()) {
        m_taskAstar = tm->FindAperiodicTask("CPathFinder::FindNextMove::ASTAR");
        m_taskCheckAccident = tm->FindPeriodicTask("CPathFinder::FindNextMove::CheckAccident");
        m_taskNewSubGoal = tm->FindPeriodicTask("CPathFinder::FindNextMove::NewSubGoal");
        m_taskGoto = tm->FindPeriodicTask("CPathFinder::FindNextMove::Goto");
    }

    // Checked last because these depend on the bound actions and on the configured strategy and
    // graph; the order in which FindVertex and Graph were set thus makes no difference.
    if (!CheckHeadingAction() || !CheckPaceAction() || !CheckMaxSpeed() || !CheckWidth() ||
        !CheckFindVertex())
        return false;
    // 50 is the fallback for a path that has no capacity yet; one already set is kept.
    if (m_path.capacity == 0)
        m_path.SetCapacity(50);
    // m_listening keeps a repeated Init from registering the listener twice, and tells the
    // destructor whether there is one to remove.
    if (world != nullptr && world->FindGlobalService(&CPathObjectManager::Record()) != nullptr &&
        !m_listening) {
        CPathObjectManager::AddPathObjectListener(&CPathFinder::OnPathObject, this, entity);
        m_listening = true;
    }
    return true;
}

// Returns true only when the key is known and its value was accepted. The key is compared with
// each group in turn: distances, plain numbers, the graph, single settings, then the strategies
// looked up by name.
bool CPathFinder::ReadParameter(CConfigNode* node)
{
    const char* value = node->GetValue();
    CWorld* world = GetCurrentWorld();
    const float k = world != nullptr ? world->GetOneMeter() : 1.0f;
    struct Distance
    {
        const char* key;
        float* field;
    };
    // Values in metres, stored in world units: "2" for DistGoal is stored as 200 when a metre is
    // 100 units. A new distance parameter belongs in this table; ratios and times go in the
    // unscaled one below.
    const Distance distances[] = {
        {"DistMinNewGoal", &m_distMinNewGoal},
        {"DistGoal", &m_distGoal},
        {"DistStop", &m_distStop},
        {"DistGoalSlowDown", &m_distGoalSlowDown},
        {"DistSlowDown", &m_distSlowDown},
        {"MaxDeltaHeight", &m_maxDeltaHeight},
        {"DistSubgoalMax", &m_distSubgoalMax},
        {"HoleHeight", &m_holeHeight},
        {"HoleDistToEdge", &m_holeDistToEdge},
    };
    for (const Distance& d : distances)
        if (IsKey(node, d.key)) {
            if (value == nullptr)
                return false;
            *d.field = ConfigToFloat(value) * k;
            return true;
        }
    const Distance plain[] = {
        {"WidthRatioForHoleDetection", &m_widthRatioForHole},
        {"DynDelayTime", &m_dynDelayTime},
        {"DynRatioAttrRep", &m_dynRatioAttrRep},
        {"TimeMinTrigger", &m_timeMinTrigger},
        {"TimeMaxTrigger", &m_timeMaxTrigger},
    };
    for (const Distance& d : plain)
        if (IsKey(node, d.key)) {
            if (value == nullptr)
                return false;
            *d.field = ConfigToFloat(value);
            return true;
        }
    // Stands before the general null test because SetGraphByName handles a null name itself, by
    // returning false.
    if (IsKey(node, "Graph"))
        return SetGraphByName(value);
    if (value == nullptr)
        return false;
    if (IsKey(node, "MaxDeltaAngle")) {
        float angle = ConfigToFloat(value);
        // Brings an angle one turn out of range back into it: 400 becomes 40 and -30 becomes 330,
        // while 360 itself is kept.
        if (angle > 360.0f)
            angle -= 360.0f;
        else if (angle < 0.0f)
            angle += 360.0f;
        m_maxDeltaAngle = angle;
        return true;
    }
    if (IsKey(node, "NbMaxSubgoal")) {
        m_nbMaxSubgoal = uint32_t(ConfigToInt(value));
        return true;
    }
    if (IsKey(node, "CpuPrudence")) {
        m_cpuPrudence = ConfigToFloat(value);
        // Each constraint's spread state carries its own prudence, so the new value is copied into
        // all of them.
        for (int32_t i = 0; m_spread != nullptr && i < m_constraintCount; ++i)
            m_spread[i].prudence = m_cpuPrudence;
        return true;
    }
    if (IsKey(node, "AvoidCpuPeaks")) {
        m_avoidCpuPeaks = ConfigToInt(value) != 0;
        return true;
    }
    if (IsKey(node, "MaxPathSize")) {
        const int32_t size = ConfigToInt(value);
        if (size < 0)
            return false;
        // A path found under the old capacity is not followed further: it is marked invalid and
        // its index goes back to -1, as in Start.
        m_path.SetCapacity(size);
        m_pathValid = false;
        m_pathIndex = -1;
        return true;
    }
    // Generic because the registries hold different function types. An unknown name returns false
    // and leaves the field's current strategy in place; value is known to be non-null by this
    // point.
    const auto choose = [value](auto& registry, auto& field) {
        auto fn = registry.Find(value);
        if (fn == nullptr)
            return false;
        field = fn;
        return true;
    };
    if (IsKey(node, "StopCondition"))
        return choose(CheckRegistry(), m_stopCondition);
    if (IsKey(node, "NextSubgoal"))
        return choose(CheckRegistry(), m_nextSubgoal);
    if (IsKey(node, "FindVertex"))
        return choose(VertexRegistry(), m_findVertex);
    if (IsKey(node, "MoveModeCheck"))
        return choose(GoRegistry(), m_moveModeCheck);
    if (IsKey(node, "CanGo"))
        return choose(GoRegistry(), m_canGo);
    if (IsKey(node, "SimpleMove"))
        return choose(MoveRegistry(), m_simpleMove);
    if (IsKey(node, "ComplexMove"))
        return choose(MoveRegistry(), m_complexMove);
    return false;
}

// Resets what belongs to one walk, namely path, search state, flags and goal, and keeps the graph,
// parameters and strategies from Init. The path's capacity is kept as well; only its count drops
// to 0.
void CPathFinder::Start()
{
    m_path.count = 0;
    m_path.remainingLength = 0.0f;
    m_arrived = false;
    m_pathValid = false;
    m_searchPending = false;
    m_searchUnfinished = false;
    m_searchedOnce = false;
    m_searchStart = m_searchEnd = m_launchedStart = m_launchedEnd = nullptr;
    m_holeCountdown = 0;
    m_relaunch = false;
    m_accident = false;
    m_lastSubgoalDistance = -1.0f;
    m_accidentWatchTime = -1.0e9f;
    m_pathIndex = -1;
    if (CEntity* entity = GetEntity()) {
        m_position = entity->GetPosition();
        // Goal and subgoal start at the entity's own position, so there is no distance to cover
        // until a goal is given.
        m_goal = m_subGoal = m_position;
    }
    // After a successful Init exactly one action of each pair is present, so the else branches
    // leave none out.
    if (m_acceleration != nullptr)
        m_acceleration->SetValue(0.0f);
    else if (m_speed != nullptr)
        m_speed->SetValue(0.0f);
    // Rotate is an absolute heading, not a turn: it starts at the entity's own,
    // so that a started character faces its way (0 would turn it to +z).
    if (m_rotate != nullptr)
        m_rotate->SetValue(GetEntity() != nullptr ? GetEntity()->GetAngles().y : 0.0f);
    else if (m_steering != nullptr)
        m_steering->SetValue(0.0f);
}

bool CPathFinder::SetConstraint(const CConstraintClassRecord* record)
{
    // The null test has to come first, as IsA is called on the record. A refused record leaves the
    // current constraint in force.
    if (record == nullptr || !record->IsA(&CConstraint::BaseRecord()))
        return false;
    CConstraint* constraint = ObjectInClassSlot(m_constraints, m_constraintCount, record, m_graph);
    if (constraint == nullptr)
        return false;
    // The previous constraint stays in its slot and is not deleted, so choosing its class again
    // gives back the same object.
    m_constraint = constraint;
    return true;
}

bool CPathFinder::SetHeuristic(const CHeuristicClassRecord* record)
{
    // ObjectInClassSlot already refuses a null record, so an unknown class name ends in false with
    // the current heuristic kept.
    CHeuristic* heuristic = ObjectInClassSlot(m_heuristics, m_heuristicCount, record, m_graph);
    if (heuristic == nullptr)
        return false;
    m_heuristic = heuristic;
    return true;
}

void CPathFinder::BindGraphData()
{
    // Cleared first, so that nothing from the previous graph survives when the new one is null,
    // has no id in the point mapper or finds no manager.
    m_graphId = CPointMapper::kNoPoint;
    m_astarData = nullptr;
    m_findNearestData = nullptr;
    CGraphManager* manager = CGraphManager::FindInCurrentWorld();
    if (m_graph != nullptr) {
        uint16_t id = 0;
        if (m_pointMapper != nullptr && m_pointMapper->GetGraphIndex(m_graph, id))
            m_graphId = id;
        if (manager != nullptr) {
            m_astarData = static_cast<CAstarData*>(
                manager->GetAdditionalData(m_graph, CGraphDataClassRecord::Find("CAstarData")));
            m_findNearestData = static_cast<CFindNearestData*>(
                manager->GetAdditionalData(m_graph, CGraphDataClassRecord::Find("CFindNearestData")));
        }
    }
    // All created objects are rebound, not just the ones in use, because SetHeuristic and
    // SetConstraint return an existing object without setting its graph again.
    for (int32_t i = 0; i < m_heuristicCount; ++i)
        if (m_heuristics[i] != nullptr)
            m_heuristics[i]->SetGraph(m_graph);
    for (int32_t i = 0; i < m_constraintCount; ++i)
        if (m_constraints[i] != nullptr)
            m_constraints[i]->SetGraph(m_graph);
}

bool CPathFinder::SetGraphByName(const char* name)
{
    CGraphManager* manager = CGraphManager::FindInCurrentWorld();
    CSpatialGraph* graph = manager != nullptr && name != nullptr ? manager->GetGraph(name) : nullptr;
    // The null test matters: SetGraph(nullptr) succeeds and unbinds the graph, so an unknown name
    // would otherwise drop the current graph and report success.
    return graph != nullptr && SetGraph(graph);
}

bool CPathFinder::SetGraph(CSpatialGraph* graph)
{
    // A graph is accepted only if the current world's manager holds it; a refusal comes before any
    // change, so the old graph and path remain.
    if (graph != nullptr) {
        CGraphManager* manager = CGraphManager::FindInCurrentWorld();
        if (manager == nullptr || !manager->HasGraph(graph))
            return false;
    }
    m_graph = graph;
    m_pathValid = false;
    m_path.count = 0;
    // These point to nodes of the graph just replaced and must not be compared with, or used for,
    // nodes of the new one.
    m_searchStart = m_searchEnd = m_launchedStart = m_launchedEnd = nullptr;
    BindGraphData();
    return true;
}

bool CPathFinder::CheckHeadingAction() const
{
    // True when exactly one of the two is present: with both, two actions would compete for the
    // heading, and with neither, nothing would set it. CheckPaceAction applies the same rule to
    // acceleration and speed.
    return (m_rotate != nullptr) != (m_steering != nullptr);
}

bool CPathFinder::CheckPaceAction() const
{
    return (m_acceleration != nullptr) != (m_speed != nullptr);
}

bool CPathFinder::CheckFindVertex() const
{
    // NearestVertexOpt is the one strategy tested here, and it requires the graph's
    // CFindNearestData. BindGraphData fetches that data, so the result can change with each
    // SetGraph.
    return m_findVertex != &CPathFinderStrategies::NearestVertexOpt || m_findNearestData != nullptr;
}

} // namespace Zelk
