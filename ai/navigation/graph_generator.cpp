// The graph generator's configuration, shared run state, agent and brain.
// The geometric steps live in graph_generation_steps.cpp.
#include "ai/navigation/graph_generator.h"

#include "ai/navigation/astar.h"
#include "ai/navigation/graph_gen_data.h"
#include "ai/navigation/graph_generator_state.h"
#include "ai/navigation/nav_error.h"
#include "ai/navigation/nav_host.h"
#include "ai/navigation/nav_text.h"
#include "ai/navigation/path_object.h"
#include "ai/navigation/spatial_graph.h"
#include "ai/runtime/action.h"
#include "ai/runtime/attribute.h"
#include "ai/runtime/config_node.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/host.h"
#include "ai/runtime/registries.h"
#include "ai/runtime/world.h"

#include <cmath>
#include <cstring>

namespace Zelk {

namespace {

// More checkpoints than this would make every hole test a long loop of ray casts.
constexpr int32_t kMaxHoleCheckpoints = 10000;

// Factory handed to the agent class record below; the object is made with plain new, so whoever
// calls it takes over the pointer.
CAgent* CreateAgent(CBrain* brain)
{
    return new CGraphGeneratorAgent(brain);
}

CBrain* CreateBrain(CEntity* entity, const CActionClassRecord* actionClass)
{
    return new CGraphGeneratorBrain(entity, actionClass);
}

// A node without a key matches nothing, so the chain of tests in ReadKey can run on it and ends in
// the refusal "(no key)".
bool IsKey(const CConfigNode* node, const char* key)
{
    return node->GetKey() != nullptr && std::strcmp(node->GetKey(), key) == 0;
}

// Returns false in every case, so callers can write "return Fail(...)" or "Read... || Fail(...)"
// and name the refused key in one expression. The error pointer may be null when the caller does
// not want the name.
bool Fail(std::string* error, const char* key)
{
    if (error != nullptr)
        *error = key;
    return false;
}

// A key without a value counts as a failed read, which keeps a null pointer away from the parser.
bool ReadFloat(const CConfigNode* node, float& out)
{
    return node->GetValue() != nullptr && NavParseFloat(node->GetValue(), out);
}

bool ReadInt(const CConfigNode* node, int32_t& out)
{
    return node->GetValue() != nullptr && NavParseInt(node->GetValue(), out);
}

// A point node: children "x", "y", "z", all required.
bool ReadPoint(const CConfigNode* node, float oneMeter, CVec3& out)
{
    const char* keys[3] = {"x", "y", "z"};
    float values[3];
    for (int i = 0; i < 3; ++i) {
        const char* text = node->GetChildValue(keys[i]);
        if (text == nullptr || !NavParseFloat(text, values[i]))
            return false;
    }
    out = CVec3(values[0], values[1], values[2]) * oneMeter;
    return true;
}

// The keys whose value is a length in metres or a plain ratio.
struct FloatKey
{
    const char* key;
    // A pointer to member lets one loop write any of these settings, and lets GraphGenReadConfig
    // walk the same table again to test the results.
    float CGraphGenConfig::*field;
    // True means the number is in metres and is multiplied by oneMeter; a ratio is stored as
    // written.
    bool isLength;
};

// A plain float setting needs just a row here to be both parsed and checked for being finite.
// RADIUS_AVERAGE is kept out because it also changes two other settings.
const FloatKey kFloatKeys[] = {
    {"RADIUS_MAX", &CGraphGenConfig::radiusMax, true},
    {"FULL_SPEED_DIST", &CGraphGenConfig::fullSpeedDist, true},
    {"HALF_SPEED_DIST", &CGraphGenConfig::halfSpeedDist, true},
    {"RATIO_BODY_WIDTH", &CGraphGenConfig::ratioBodyWidth, false},
    {"RATIO_BODY_TO_KNEES", &CGraphGenConfig::ratioBodyToKnees, false},
    {"RATIO_HEIGHT_DESTINATION", &CGraphGenConfig::ratioHeightDestination, false},
    {"RATIO_DEPTH_TEST_EMPTY", &CGraphGenConfig::ratioDepthTestEmpty, false},
    {"RATIO_DECAL_HORI_TEST_EMPTY", &CGraphGenConfig::ratioDecalHoriTestEmpty, false},
    {"RATIO_DEPTH_TEST_HOLE", &CGraphGenConfig::ratioDepthTestHole, false},
    {"RATIO_STEP_TEST_HOLE", &CGraphGenConfig::ratioStepTestHole, false},
    {"MAX_LENGTH_VALID_EDGE", &CGraphGenConfig::maxLengthValidEdge, true},
    {"DistStop", &CGraphGenConfig::distStop, true},
    {"RATIO_TIMER_DENSE_GRAPH", &CGraphGenConfig::ratioTimerDenseGraph, false},
    {"RATIO_TIMER_CREATE_ARCS", &CGraphGenConfig::ratioTimerCreateArcs, false},
};

// Applies one child node to the configuration. The float table is tried first, then the keys with
// rules of their own. A key given twice is applied twice, so the later value replaces the earlier
// one, except for AdditionalData, which adds an entry each time.
bool ReadKey(const CConfigNode* child, float k, CGraphGenConfig& config, std::string* error)
{
    const char* key = child->GetKey();
    const char* value = child->GetValue();
    for (const FloatKey& entry : kFloatKeys) {
        if (!IsKey(child, entry.key))
            continue;
        float number;
        if (!ReadFloat(child, number))
            return Fail(error, entry.key);
        config.*entry.field = entry.isLength ? number * k : number;
        return true;
    }
    // The starting step is expressed by clearing the flags of the steps before it; Init then picks
    // the first step whose flag is still set. SIMPLIFY_EDGES clears the dense graph flag alone,
    // while ADDITIONAL_DATA clears enough for Init to fall through to its last choice.
    if (IsKey(child, "FIRST_STEP")) {
        if (value == nullptr)
            return Fail(error, key);
        if (std::strcmp(value, "SIMPLIFY_EDGES") == 0) {
            config.doDenseGraph = false;
        } else if (std::strcmp(value, "ADDITIONAL_DATA") == 0) {
            config.doDenseGraph = config.doSimplifyEdges = config.doCreateArcs = config.doAdditionalData =
                false;
        }
        return true;
    }
    if (IsKey(child, "NB_SECTORS")) {
        int32_t count;
        if (!ReadInt(child, count))
            return Fail(error, key);
        // A number outside 3 to 35 is not an error: the count already in the configuration stays.
        // Text that is not an integer does refuse the configuration.
        if (count >= 3 && count <= 35)
            config.sectorCount = count;
        return true;
    }
    // This key also derives two other lengths, so its place among the children matters: RADIUS_MAX
    // or MAX_LENGTH_VALID_EDGE written before it is overwritten, written after it wins. A value of
    // 1.5 with oneMeter at 100 gives 150 for the average, 300 for the maximum and 450 for the
    // longest edge.
    if (IsKey(child, "RADIUS_AVERAGE")) {
        float radius;
        if (!ReadFloat(child, radius))
            return Fail(error, key);
        config.radiusAverage = radius * k;
        config.radiusMax = 2.0f * config.radiusAverage;
        config.maxLengthValidEdge = 3.0f * config.radiusAverage;
        return true;
    }
    if (IsKey(child, "SEMI_TRANSPARENT_OBJECTS_TEST")) {
        // Just the exact text "NO" turns the test off; a missing value or any other text turns it
        // on.
        config.semiTransparentObjectsTest = value == nullptr || std::strcmp(value, "NO") != 0;
        return true;
    }
    if (IsKey(child, "NB_RAYS_PER_CYLINDER"))
        return ReadInt(child, config.raysPerCylinder) || Fail(error, key);
    if (IsKey(child, "HOLE_NB_CHECKPOINTS"))
        return ReadInt(child, config.holeCheckpoints) || Fail(error, key);
    if (IsKey(child, "STARTING_POINT")) {
        // The flag follows the result of the read, so Init and Start never use a starting point
        // that was only half given.
        config.hasStartingPoint = ReadPoint(child, k, config.startingPoint);
        return config.hasStartingPoint || Fail(error, key);
    }
    if (IsKey(child, "BB_MIN"))
        return ReadPoint(child, k, config.bbMin) || Fail(error, key);
    if (IsKey(child, "BB_MAX"))
        return ReadPoint(child, k, config.bbMax) || Fail(error, key);
    if (IsKey(child, "DenseGraph") || IsKey(child, "DenseGraphWithEdges") || IsKey(child, "FinalGraph") ||
        IsKey(child, "SEED_GRAPH")) {
        if (value == nullptr || value[0] == '\0')
            return Fail(error, key);
        // Names are kept as written: '/' separates folders here, so turning it into a
        // backslash would name a file that does not exist.
        std::string& field = IsKey(child, "DenseGraph")            ? config.denseGraphFile
                             : IsKey(child, "DenseGraphWithEdges") ? config.denseGraphWithEdgesFile
                             : IsKey(child, "FinalGraph")          ? config.finalGraphFile
                                                                   : config.seedGraph;
        field = value;
        return true;
    }
    if (IsKey(child, "AdditionalData")) {
        const char* className = child->GetChildValue("Class");
        const char* fileName = child->GetChildValue("OutputFile");
        if (className == nullptr || fileName == nullptr || fileName[0] == '\0')
            return Fail(error, key);
        // An unknown class is ignored, as the graph manager ignores it.
        if (CGraphDataClassRecord::Find(className) != nullptr)
            config.outputs.push_back({className, fileName});
        return true;
    }
    // An unknown key is refused rather than skipped: a misspelt one would otherwise run a
    // generation of many minutes on a default nobody chose.
    return Fail(error, key != nullptr ? key : "(no key)");
}

// The path object that brings a seed graph's nodes and arcs into the run,
// unless one exists already; a refused one is simply not there.
void CreateSeedObject(const std::string& seedGraph)
{
    CWorld* world = GetCurrentWorld();
    if (seedGraph.empty() || world == nullptr || CSeedPathObject::GetCurrent() != nullptr)
        return;
    CConfigNode config;
    if (AddConfigChild(&config, nullptr, "Class", "CSeedPathObject") == nullptr ||
        AddConfigChild(&config, nullptr, "SEED_GRAPH", seedGraph.c_str()) == nullptr)
        return;
    CEntity* seed = CreateEntityFromConfig("SeedGraph", &config, AiGetClassMask(), nullptr);
    // An entity the world does not accept is still ours, so it has to be destroyed here or it
    // would leak.
    if (seed != nullptr && !world->AddEntity(seed))
        DestroyEntity(seed);
}

} // namespace

CAgentClassRecord CGraphGeneratorAgent::s_classRecord("CGraphGeneratorAgent", &CreateAgent);
CBrainClassRecord CGraphGeneratorBrain::s_classRecord("CGraphGeneratorBrain", &CreateBrain);

// Fills the configuration from defaults and then from the child nodes, stopping at the first
// refused key. On false the configuration may be partly filled and must not be used; error, when
// given, holds the key.
bool GraphGenReadConfig(CConfigNode* node, float oneMeter, CGraphGenConfig& config, std::string* error)
{
    // Starting from fresh defaults keeps values of an earlier read from surviving. The default
    // lengths are in metres and are scaled here, once, before any key is read, because ReadKey
    // scales the lengths it stores itself.
    config = CGraphGenConfig{};
    const float k = oneMeter;
    config.radiusAverage *= k;
    config.radiusMax *= k;
    config.fullSpeedDist *= k;
    config.halfSpeedDist *= k;
    config.maxLengthValidEdge *= k;
    config.distStop *= k;
    if (node == nullptr)
        return Fail(error, "(no configuration)");
    for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
        const CConfigNode* child = node->GetChild(i);
        if (child == nullptr || IsKey(child, "Class"))
            continue;
        if (!ReadKey(child, k, config, error))
            return false;
    }
    // Both output names are required whatever the first step is, even for a run that skips the
    // dense graph.
    if (config.denseGraphFile.empty())
        return Fail(error, "DenseGraph");
    if (config.finalGraphFile.empty())
        return Fail(error, "FinalGraph");
    // Spacing and look-ahead must be real lengths: they divide scores and distances.
    if (!(config.radiusAverage > 0.0f) || !(config.radiusMax > 0.0f) ||
        !std::isfinite(config.radiusAverage) || !std::isfinite(config.radiusMax))
        return Fail(error, "RADIUS_AVERAGE");
    // Tested after scaling, since a number that parses well can still overflow: 1e38 metres times
    // 100 is beyond the range of a float and becomes infinity.
    for (const FloatKey& entry : kFloatKeys)
        if (!std::isfinite(config.*entry.field))
            return Fail(error, entry.key);
    if (config.holeCheckpoints > kMaxHoleCheckpoints)
        return Fail(error, "HOLE_NB_CHECKPOINTS");
    return true;
}

// ---- Agent --------------------------------------------------------------------------

CGraphGeneratorAgent::CGraphGeneratorAgent(CBrain* brain) : CAgent(brain)
{
}

// The shared state was given this pointer in Start, so it has to be taken out before the object
// goes away.
CGraphGeneratorAgent::~CGraphGeneratorAgent()
{
    GraphGenState().RemoveAgent(this);
}

CEntity* CGraphGeneratorAgent::GetEntity() const
{
    return GetBrain() != nullptr ? GetBrain()->GetEntity() : nullptr;
}

// Asks the shared state by entity index, where MarkFinished records it, so the answer is
// meaningful once Start has set the index.
bool CGraphGeneratorAgent::IsFinished() const
{
    return GraphGenState().IsFinished(m_entityIndex);
}

// Reads the configuration and looks up the attributes and actions the agent works with; any of
// them missing refuses the agent. The shared state is bound to the current world before its step
// is looked at below.
bool CGraphGeneratorAgent::Init(CConfigNode* node)
{
    CGraphGenState& state = GraphGenState();
    state.BindToWorld(GetCurrentWorld());
    std::string error;
    if (!GraphGenReadConfig(node, NavOneMeter(), m_config, &error)) {
        NavSetError(ENavError::BadArgument, "graph generator: refused configuration key");
        return false;
    }
    m_position = m_config.hasStartingPoint ? m_config.startingPoint : CVec3();
    m_lastPoint = CVec3(-10000.0f);
    CEntity* entity = GetEntity();
    CActionSet* actions = GetActionSet();
    if (entity == nullptr || actions == nullptr)
        return false;
    m_maxSpeed = entity->GetAttribute<CEntityMaxSpeed>();
    m_width = entity->GetAttribute<CEntityWidth>();
    m_height = entity->GetAttribute<CEntityHeight>();
    m_rotate = actions->Get<CActionRotate>();
    m_speedAction = actions->Get<CActionSpeed>();
    if (m_maxSpeed == nullptr || m_width == nullptr || m_height == nullptr || m_rotate == nullptr ||
        m_speedAction == nullptr) {
        NavSetError(ENavError::BadArgument,
                    "graph generator: entity without speed, width, height or actions");
        return false;
    }
    // The first agent to get here chooses the step and lends its configuration to the run; later
    // agents find the step set and leave both alone. firstStep is kept so that EnterStep can tell
    // a step the run began with, which needs its input read from a file, from one reached by
    // working through the steps before it.
    if (state.step == kGraphGenNoStep) {
        state.step = m_config.doDenseGraph      ? kGraphGenDenseGraph
                     : m_config.doSimplifyEdges ? kGraphGenSimplifyEdges
                     : m_config.doCreateArcs    ? kGraphGenCreateArcs
                                                : kGraphGenAdditionalData;
        state.firstStep = state.step;
        state.stepEntered = true;
        state.config = m_config;
    }
    return true;
}

// Resets the agent's own progress, then registers it with the shared state. The entity index is
// taken first because registration and the later finished marks are filed under it; it is -1
// without an entity.
void CGraphGeneratorAgent::Start()
{
    CGraphGenState& state = GraphGenState();
    CEntity* entity = GetEntity();
    m_entityIndex = entity != nullptr ? entity->GetId() : -1;
    m_firstThink = true;
    m_done = false;
    m_moving = false;
    m_node = -1;
    m_arc = -1;
    m_position = m_config.hasStartingPoint ? m_config.startingPoint
                 : entity != nullptr       ? entity->GetPosition()
                                           : CVec3();
    m_lastPoint = CVec3(-10000.0f);
    state.AddAgent(this, m_entityIndex);
    CreateSeedObject(m_config.seedGraph);
    // The first agent to start makes the graph of the run, whatever its entity index: entity
    // 0 may carry no generator. An agent that starts later (its entity added to a running
    // world) keeps it: renewing it would throw away the others' nodes while the step goes on.
    if (state.graph == nullptr)
        state.RenewGraph();
}

// Called by the brain before each Think. It refreshes the sizes from the entity's current
// attributes, so a change of width or height takes effect at the next think, and answers false
// until the run has a graph. A height of 180 with a knee ratio of 0.25 gives a knee height of 45.
bool CGraphGeneratorAgent::CanRun()
{
    if (m_maxSpeed == nullptr || m_width == nullptr || m_height == nullptr)
        return false;
    m_speed = m_maxSpeed->GetValue();
    m_entityWidth = m_width->GetValue();
    m_entityHeight = m_height->GetValue();
    m_bodyWidth = m_entityWidth * m_config.ratioBodyWidth;
    m_emptyOffset = m_entityWidth * m_config.ratioDecalHoriTestEmpty;
    m_kneeHeight = m_entityHeight * m_config.ratioBodyToKnees;
    m_destinationHeight = m_entityHeight * m_config.ratioHeightDestination;
    m_emptyDepth = m_entityHeight * m_config.ratioDepthTestEmpty;
    m_holeDepth = m_entityHeight * m_config.ratioDepthTestHole;
    m_holeStep = m_entityHeight * m_config.ratioStepTestHole;
    return GraphGenState().graph != nullptr;
}

bool CGraphGeneratorAgent::Think()
{
    return RunStep();
}

// Ends this agent's share of the current step. When the last agent reports, stepDone is raised;
// the move to the next step is left to the lead agent's next RunStep.
void CGraphGeneratorAgent::MarkFinished()
{
    CGraphGenState& state = GraphGenState();
    m_done = true;
    state.SetFinished(m_entityIndex);
    if (state.AllFinished())
        state.stepDone = true;
}

// One think of the shared step machine. The result tells the brain whether the agent's actions are
// to be used; false leaves the entity without any from this agent.
bool CGraphGeneratorAgent::RunStep()
{
    CGraphGenState& state = GraphGenState();
    if (state.failed || state.graph == nullptr) {
        GetActionSet()->Reset();
        return false;
    }
    // Just the lead agent advances, so the files are written and the step changes once however
    // many agents there are. On success it goes on into the new step in the same call.
    if (state.stepDone && state.IsLeadAgent(this) && !AdvanceStep())
        return false;
    if (state.stepDone)
        return false; // waiting for the lead agent to move on
    switch (state.step) {
    case kGraphGenDenseGraph:
        return ExploreThink();
    case kGraphGenSimplifyEdges:
        return SimplifyThink();
    case kGraphGenCreateArcs:
        return CreateArcsThink();
    case kGraphGenAdditionalData:
        // Building the outputs is done once, by the lead agent, in a single think; the others idle
        // until the step becomes finished.
        if (!state.IsLeadAgent(this))
            return false;
        if (state.stepEntered && !EnterStep(kGraphGenAdditionalData))
            return false;
        state.BuildOutputs();
        state.step = kGraphGenFinished;
        return true;
    case kGraphGenFinished:
        GetActionSet()->Reset();
        return true;
    default:
        return false;
    }
}

// Reads the input graph of a step that the run starts with; false stops the run.
bool CGraphGeneratorAgent::EnterStep(uint8_t step)
{
    CGraphGenState& state = GraphGenState();
    // Cleared before the read, so the input is tried once and not again at each think.
    state.stepEntered = false;
    // A step reached from the one before it already has its graph in memory, and the dense graph
    // step builds its own, so neither reads a file.
    if (state.firstStep != step || step == kGraphGenDenseGraph)
        return true;
    // The empty string in the last branch makes the whole expression a temporary copy, which the
    // const reference keeps alive to the end of the function. A step without an input file ends up
    // with an empty name and fails the run below.
    const std::string& file = step == kGraphGenSimplifyEdges    ? m_config.denseGraphWithEdgesFile
                              : step == kGraphGenAdditionalData ? m_config.finalGraphFile
                                                                : std::string();
    if (file.empty() || !state.ReadGraph(file.c_str())) {
        state.Fail();
        return false;
    }
    CGraphGenSteps::MarkFixedGeometry(*this);
    return true;
}

// Closes the step that all agents have finished: renumbers the graph, writes what the step
// produced and enters the next step. A failed write or read fails the run before the step changes.
bool CGraphGeneratorAgent::AdvanceStep()
{
    CGraphGenState& state = GraphGenState();
    CSpatialGraph& graph = *state.graph;
    switch (state.step) {
    case kGraphGenDenseGraph:
        graph.Renumber();
        graph.SetSearchRadius(m_config.radiusAverage);
        // Written before JoinNodes, so this file holds the graph as exploration left it. The
        // optional second file is written after the joining, and it is the one a run starting at
        // the simplify step reads.
        if (!graph.Write(m_config.denseGraphFile.c_str()))
            return state.Fail();
        CGraphGenSteps::JoinNodes(*this, true, 0);
        if (!m_config.denseGraphWithEdgesFile.empty() &&
            !graph.Write(m_config.denseGraphWithEdgesFile.c_str()))
            return state.Fail();
        state.EnterNextStep(kGraphGenSimplifyEdges);
        return true;
    case kGraphGenSimplifyEdges:
        graph.Renumber();
        state.EnterNextStep(kGraphGenCreateArcs);
        return true;
    case kGraphGenCreateArcs:
        graph.Renumber();
        graph.SetSearchRadius(m_config.maxLengthValidEdge);
        // The final graph is written and read straight back, so the outputs are built from the
        // file's content, just as in a run that starts at the additional data step.
        if (!graph.Write(m_config.finalGraphFile.c_str()) ||
            !state.ReadGraph(m_config.finalGraphFile.c_str()))
            return state.Fail();
        graph.SetSearchRadius(m_config.maxLengthValidEdge);
        state.EnterNextStep(kGraphGenAdditionalData);
        return true;
    default:
        // A step with nothing to close just drops the flag, otherwise RunStep would keep every
        // agent waiting.
        state.stepDone = false;
        return true;
    }
}

// ---- Brain ----------------------------------------------------------------------------

bool CGraphGeneratorBrain::LoadFromConfig(CConfigNode* node)
{
    if (!CBrain::LoadFromConfig(node))
        return false;
    // The cast is sound because the lookup is by the generator agent's own class record. A brain
    // configured without that agent is refused.
    m_agent = static_cast<CGraphGeneratorAgent*>(FindAgent(&CGraphGeneratorAgent::s_classRecord));
    return m_agent != nullptr;
}

// Clears both action sets, lets the agent think and merges its actions into the brain's only if it
// decided something. CanRun has to come first, as it refreshes the sizes the agent's steps use and
// confirms there is a graph.
bool CGraphGeneratorBrain::Think()
{
    CActionSet* actions = GetActionSet();
    actions->Reset();
    if (m_agent == nullptr || !m_agent->CanRun())
        return false;
    m_agent->GetActionSet()->Reset();
    const bool decided = m_agent->Think();
    if (decided)
        actions->Merge(*m_agent->GetActionSet());
    CGraphGenState& state = GraphGenState();
    // Drawing is tied to the lead agent so that the shared graph is drawn once per round of
    // thinks, not once per agent.
    if (decided && state.IsLeadAgent(m_agent))
        state.Draw();
    return decided;
}

// True when none of the three class records has the index -1.
bool CGraphGeneratorAgent::CheckManagerClasses()
{
    return CGraphGeneratorAgent::s_classRecord.GetIndex() != -1 &&
           CGraphGenData::s_classRecord.GetIndex() != -1 &&
           CGraphGeneratorBrain::s_classRecord.GetIndex() != -1;
}

uint8_t GraphGenGetStep()
{
    return GraphGenState().step;
}

// The shared state keeps ownership, so callers must not delete the result; it is null until an
// agent has started and made the graph.
CSpatialGraph* GraphGenGetGraph()
{
    return GraphGenState().graph.get();
}

// Owned by the shared state like the graph, and null while there is no data.
CGraphGenData* GraphGenGetData()
{
    return GraphGenState().data.get();
}

bool GraphGenHasFailed()
{
    return GraphGenState().failed;
}

void GraphGenReset()
{
    GraphGenState().Reset();
}

} // namespace Zelk
