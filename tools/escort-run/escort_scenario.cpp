#include "tools/escort-run/escort_scenario.h"
#include "ai/behaviours/access_ways_generate.h"
#include "ai/behaviours/soldier_brain.h"
#include "ai/behaviours/wardel_agent.h"
#include "ai/behaviours/wardel_team.h"
#include "ai/navigation/access_ways_data.h"
#include "ai/navigation/astar.h"
#include "ai/navigation/find_nearest_data.h"
#include "ai/navigation/graph_manager.h"
#include "ai/navigation/path_finder.h"
#include "ai/navigation/spatial_graph.h"
#include "ai/runtime/action.h"
#include "ai/runtime/ais_reader.h"
#include "ai/runtime/attribute.h"
#include "ai/runtime/config_node.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/host.h"
#include "ai/runtime/random.h"
#include "ai/runtime/runtime.h"
#include "ai/runtime/team.h"
#include "ai/runtime/text_config.h"
#include "ai/runtime/warning.h"
#include "ai/runtime/world.h"
#include "ai/testhost/state_hash.h"
#include "ai/testhost/testclasses.h"
#include "ai/testhost/testhost.h"
#include "graphics/core/stream.h"
#include "tools/escortlevel/escort_graphs.h"
#include "tools/escortlevel/escort_reach.h"
#include "tools/escortlevel/escort_sight.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <new>

namespace Zelk {

namespace {

constexpr float kVipSpeed = 1.5f;                        // metres per second
constexpr float kEscortWidth = 2.0f * kEscortBodyRadius; // a body's width (metres)
constexpr int kTrailEvery = 5;                           // frames between trail points
constexpr float kSettleSlack = 0.05f;       // metres beyond the goal distance that still count as arrived
constexpr float kStartSpacing = 0.9f;       // metres between the starts given to extra escorts
constexpr uint32_t kMaxAccessArcs = 0xFFFF; // arc indices of access-ways data are 16 bits
constexpr float kOnWallMargin = 0.01f;      // metres: a grid point closer to a wall stands on or in it
constexpr const char* kGraphNames[] = {"DenseGraph", "MoveGraph", "AccessWaysGraph"};

std::string Format(const char* format, double a, double b = 0.0, double c = 0.0, double d = 0.0)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// True when the world's line query finds nothing between a and b.
bool ClearLine(const CVec3& a, const CVec3& b)
{
    CHitRecord hit;
    HostRayCast(a, b, nullptr, 2, &hit);
    return !(hit.fraction >= 0.0f && hit.fraction < 1.0f);
}

// The level's floor point (x, z) where a body standing on it has its position.
CVec3 AtBodyMiddle(const CVec3& floor)
{
    return CVec3(floor.x, kEscortBodyMiddle, floor.z);
}

// One of the run's graphs over the level (the move graph, the ways graph, or the dense
// 1 m grid), with find-nearest data, handed to the graph manager.
CSpatialGraph* AddGraph(CGraphManager& manager, const char* name, const CEscortLevel& level)
{
    // Owned here until the manager takes them: memory that runs out while they are
    // built ends the start by std::bad_alloc.
    std::unique_ptr<CSpatialGraph> graph(new CSpatialGraph);
    if (graph == nullptr)
        return nullptr;
    const bool built = std::strcmp(name, "MoveGraph") == 0 ? BuildEscortMoveGraph(level, *graph)
                       : std::strcmp(name, "AccessWaysGraph") == 0
                           ? BuildEscortWaysGraph(level, *graph)
                           : BuildEscortGridGraph(level, 1.0f, kOnWallMargin, *graph);
    if (!built || !manager.AddGraph(name, graph.get(), false))
        return nullptr;
    CSpatialGraph* added = graph.release();
    std::unique_ptr<CFindNearestData> findNearest(new CFindNearestData(added));
    if (findNearest == nullptr || !findNearest->Build() ||
        !manager.FindEntry(added)->AddAdditionalData(findNearest.get()))
        return nullptr;
    findNearest.release();
    return added;
}

// The access-way generator for a graph over the level, seeing across the level's boxes
// (the host's world holds the same boxes, and they stand above every sight line).
CAccessWaysGenerator LevelAccessWays(const CEscortLevel& level, CSpatialGraph* graph)
{
    CAccessWaysGenerator generator;
    generator.graph = graph;
    auto sight = std::make_shared<CEscortSight>(level);
    generator.sight = [sight, graph](int32_t i, std::vector<uint8_t>& seen) {
        sight->SeenFromNode(*graph, i, seen);
    };
    return generator;
}

// The A* memory for the graphs the run searches: without "AstarMemory" in the
// configuration, sized for the largest graph as the graph manager does for the graphs it
// loads; with it, a move graph larger than it is refused (no escort could find a path).
bool ReserveSearchMemory(const CGraphManager& manager, std::string& error)
{
    int32_t largest = 0;
    for (const char* name : kGraphNames)
        if (const CSpatialGraph* graph = manager.GetGraph(name))
            largest = std::max(largest, graph->GetNodeArraySize());
    const CSpatialGraph* move = manager.GetGraph("MoveGraph");
    const int32_t moveNodes = move != nullptr ? move->GetNodeArraySize() : 0;
    if (!manager.IsAstarMemoryGiven()) {
        if (AstarMemoryCapacity() < largest && !AstarMemoryInit(largest)) {
            error = "the A* memory for the level's " + std::to_string(largest) +
                    " graph nodes cannot be reserved";
            return false;
        }
        return true;
    }
    if (AstarMemoryCapacity() < moveNodes) {
        error = "the level's move graph has " + std::to_string(moveNodes) +
                " nodes and the AI configuration's " + "\"AstarMemory\" holds " +
                std::to_string(AstarMemoryCapacity()) +
                ": no escort could find a path; raise \"AstarMemory\" to " + std::to_string(moveNodes) +
                " or more, leave it out (the graphs' size is then taken), or make the level smaller";
        return false;
    }
    return true;
}

bool HasEscortAgent(const CEntity* entity)
{
    const auto* brain = entity->GetBrain();
    return brain != nullptr && brain->GetClassRecord() == &CSoldierBrain::s_classRecord &&
           static_cast<const CSoldierBrain*>(brain)->GetEscortAgent() != nullptr;
}

// The demo's entity and action classes stand for framework characters, which a
// headless run has not; the scenario's kinematic classes stand in for them.
void StandInForDemoClasses(CConfigNode* config)
{
    const struct
    {
        const char* key;
        const char* demo;
        const char* standIn;
    } standIns[] = {{"Class", "CDefaultEntityClass", "CKinematicEntity"},
                    {"ActionClass", "CDefaultActionClass", "CEscortActionClass"}};
    for (const auto& s : standIns) {
        CConfigNode* child = AiFindConfigChild(config, s.key);
        const char* value = child != nullptr ? AiGetConfigValue(child) : nullptr;
        if (value != nullptr && std::strcmp(value, s.demo) == 0)
            AiSetConfigValue(child, s.standIn);
    }
}

CEntity* MakeEntity(CWorld* world, const char* definition, const char* name, const CVec3& start,
                    bool hasBrain)
{
    CConfigNode* config = CopyEntityConfig(world, definition);
    if (config == nullptr)
        return nullptr;
    StandInForDemoClasses(config);
    AddConfigChild(config, nullptr, "StartX", Format("%.3f", start.x).c_str());
    AddConfigChild(config, nullptr, "StartY", Format("%.3f", start.y).c_str());
    AddConfigChild(config, nullptr, "StartZ", Format("%.3f", start.z).c_str());
    CEntity* entity = CreateEntityFromConfig(name, config, AiGetClassMask(), nullptr);
    delete config;
    if (entity != nullptr && ((hasBrain && !HasEscortAgent(entity)) || !world->AddEntity(entity))) {
        DestroyEntity(entity);
        return nullptr;
    }
    return entity;
}

// The VIP and every escort are entities of the world, and the escorts one team: a world
// that holds fewer is named by its limit (it would otherwise refuse the entities
// themselves, and the run could only say they were not made).
bool CheckWorldLimits(const CWorld& world, int escorts, std::string& error)
{
    const uint32_t entities = world.GetMaxEntity();
    if (uint32_t(escorts) + 1 > entities) {
        error = std::to_string(escorts) + " escorts do not fit in the AI configuration: its \"MaxEntity\" " +
                std::to_string(entities) + " holds the VIP and at most " +
                std::to_string(entities > 0 ? entities - 1 : 0) + " escorts";
        return false;
    }
    if (world.GetMaxTeam() == 0) {
        error = "the AI configuration's \"MaxTeam\" is 0 or absent: the escorts' team \"WardelsTeam\" has "
                "no place";
        return false;
    }
    return true;
}

// The nodes of the graph that a walk from the node nearest to `from` reaches, nearest
// in steps first (equal steps in index order); empty when no node lies near `from`.
// Nodes without arcs (too close to a wall for a body to leave them) are not taken.
std::vector<const CGraphNode*> WalkableFrom(const CSpatialGraph& grid, const CVec3& from)
{
    const CGraphNode* first = nullptr;
    for (int32_t i = 0; i <= grid.GetHighestNodeIndex(); ++i)
        if (const CGraphNode* node = grid.GetNode(i);
            node != nullptr && node->GetOutArcCount() > 0 &&
            (first == nullptr || (node->GetPosition() - from).SquaredLengthXZ() <
                                     (first->GetPosition() - from).SquaredLengthXZ()))
            first = node;
    std::vector<const CGraphNode*> order;
    if (first == nullptr)
        return order;
    std::vector<uint8_t> seen(size_t(grid.GetNodeArraySize()), 0);
    order.push_back(first);
    seen[size_t(first->GetIndex())] = 1;
    for (size_t next = 0; next < order.size(); ++next)
        for (int32_t a = 0; a < order[next]->GetOutArcCount(); ++a) {
            const CGraphNode* to = order[next]->GetOutArc(a)->GetTo();
            if (to != nullptr && !seen[size_t(to->GetIndex())]) {
                seen[size_t(to->GetIndex())] = 1;
                order.push_back(to);
            }
        }
    return order;
}

// The level's escort starts, then, for escorts beyond them, the points of the move graph
// a walk from the VIP's start reaches, fewest steps from the first escort start (the
// VIP's when the level lists none) first, each at least kStartSpacing from the VIP and
// from every start taken; all at the bodies' middle. A start of the level from which the
// VIP cannot be reached is refused (false with a message).
bool EscortStarts(const CEscortLevel& level, const CSpatialGraph& grid, int count, std::vector<CVec3>& starts,
                  std::string& error)
{
    const CVec3 vip = level.route[0];
    std::vector<const CGraphNode*> reach = WalkableFrom(grid, AtBodyMiddle(vip));
    std::vector<uint8_t> reachable(size_t(grid.GetNodeArraySize()), 0);
    for (const CGraphNode* node : reach)
        reachable[size_t(node->GetIndex())] = 1;
    for (size_t i = 0; i < level.escorts.size() && starts.size() < size_t(count); ++i) {
        const std::vector<const CGraphNode*> from = WalkableFrom(grid, AtBodyMiddle(level.escorts[i]));
        if (from.empty() || !reachable[size_t(from[0]->GetIndex())]) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "%sthe escort's start (%g, %g) is walled off: the VIP cannot be reached from it",
                          i < level.escortLine.size() && level.escortLine[i] > 0
                              ? ("line " + std::to_string(level.escortLine[i]) + ": ").c_str()
                              : "",
                          double(level.escorts[i].x), double(level.escorts[i].z));
            error = text;
            return false;
        }
        starts.push_back(AtBodyMiddle(level.escorts[i]));
    }
    if (starts.size() >= size_t(count))
        return true;
    if (!level.escorts.empty()) {
        const std::vector<const CGraphNode*> near = WalkableFrom(grid, AtBodyMiddle(level.escorts[0]));
        reach.clear();
        for (const CGraphNode* node : near)
            if (reachable[size_t(node->GetIndex())])
                reach.push_back(node);
    }
    for (const CGraphNode* node : reach) {
        if (starts.size() >= size_t(count))
            break;
        const CVec3 p = AtBodyMiddle(node->GetPosition());
        bool clear = EscortLevelIsFree(level, p, kEscortBodyRadius) &&
                     (p - vip).SquaredLengthXZ() >= kStartSpacing * kStartSpacing;
        for (const CVec3& taken : starts)
            clear = clear && (p - taken).SquaredLengthXZ() >= kStartSpacing * kStartSpacing;
        if (clear)
            starts.push_back(p);
    }
    if (starts.size() < size_t(count)) {
        error =
            "the level has no free floor for " + std::to_string(count) + " escorts within reach of the VIP";
        return false;
    }
    return true;
}

// True when a body walks from the VIP's start to one of the escorts' starts, judged from the
// level's boxes: the move graph's node nearest the VIP may lie beyond a wall round it.
bool VipJoinedToAnEscort(const CEscortLevel& level, const std::vector<CVec3>& starts)
{
    const CEscortReach floor(level, kEscortBodyRadius);
    for (const CVec3& start : starts)
        if (floor.Joined(AtBodyMiddle(level.route[0]), start))
            return true;
    return false;
}

// The picture's legend at x: one line per kind of mark, and a bar of 5 m
// (`scale` pixels a metre).
std::string Legend(float x, float scale)
{
    const struct
    {
        const char* mark;
        const char* text;
    } entries[] = {
        {"<rect x=\"0\" y=\"-6\" width=\"16\" height=\"12\" fill=\"#555\"/>", "walls and crates"},
        {"<circle cx=\"8\" cy=\"0\" r=\"7\" fill=\"#000\"/>", "VIP (black line: its way)"},
        {"<line x1=\"0\" y1=\"0\" x2=\"16\" y2=\"0\" stroke=\"#c33\" stroke-width=\"2\"/>",
         "escorts' ways (one colour each)"},
        {"<rect x=\"3\" y=\"-5\" width=\"10\" height=\"10\" fill=\"none\" stroke=\"#c33\" "
         "stroke-width=\"2\"/>",
         "guard points, escort's colour"},
        {"<line x1=\"0\" y1=\"0\" x2=\"16\" y2=\"0\" stroke=\"#2a2\" stroke-width=\"3\"/>",
         "access ways to the VIP"},
        {"<circle cx=\"8\" cy=\"0\" r=\"6\" fill=\"none\" stroke=\"#2a2\" stroke-width=\"2\"/>",
         "access-way clusters"},
    };
    std::string svg;
    float y = 20.0f;
    for (const auto& e : entries) {
        svg += Format("<g transform=\"translate(%.0f %.0f)\">", x, y) + e.mark +
               Format("<text x=\"24\" y=\"4\" font-family=\"sans-serif\" font-size=\"11\">", 0.0) + e.text +
               "</text></g>\n";
        y += 24.0f;
    }
    svg +=
        Format("<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"#000\" stroke-width=\"2\"/>",
               x, y, x + 5.0f * scale, y) +
        Format("<text x=\"%.0f\" y=\"%.0f\" font-family=\"sans-serif\" font-size=\"11\">5 m</text>\n",
               x + 5.0f * scale + 6.0f, y + 4.0f);
    return svg;
}

} // namespace

struct CEscortScenario::State
{
    CConfigNode* root = nullptr;
    CTextConfigSource source;
    CGraphManager* manager = nullptr;
    StreamMemory memory{};
    Stream stream{};
    bool streamOpen = false;
};

CEscortScenario::CEscortScenario() = default;

CEscortScenario::~CEscortScenario()
{
    Stop();
}

bool CEscortScenario::Start(const CEscortLevel& level, const std::string& aiConfig,
                            const CEscortRunOptions& options, std::string& error)
{
    return UnlessShortOfMemory(StartFromText(level, aiConfig, options, error));
}

bool CEscortScenario::StartFromAis(const CEscortLevel& level, const std::vector<uint8_t>& ais,
                                   const CEscortRunOptions& options, std::string& error)
{
    return UnlessShortOfMemory(StartFromAisBytes(level, ais, options, error));
}

bool CEscortScenario::UnlessShortOfMemory(bool started) const
{
    // The AI answers memory that ran out with null objects, which its callers take for
    // data they refuse (an empty graph, a missing entity): a start that failed after a
    // refused allocation failed for want of memory, whatever it names.
    if (!started && m_host != nullptr && m_host->GetRefusedBlocks() > 0) {
        throw std::bad_alloc();
    }
    return started;
}

bool CEscortScenario::StartFromText(const CEscortLevel& level, const std::string& aiConfig,
                                    const CEscortRunOptions& options, std::string& error)
{
    if (!StartRuntime(level, options, error))
        return false;
    m_state->root = AiNewConfigNode();
    CConfigError parseError;
    if (!ParseConfigText(aiConfig.data(), aiConfig.size(), m_state->root, &parseError)) {
        error = "AI configuration line " + std::to_string(parseError.line) + ": " + parseError.message;
        return false;
    }
    m_world = AiCreateWorldWithSource(m_state->root, &m_state->source, 0);
    return StartWorld(level, options, error);
}

bool CEscortScenario::StartFromAisBytes(const CEscortLevel& level, const std::vector<uint8_t>& ais,
                                        const CEscortRunOptions& options, std::string& error)
{
    if (!StartRuntime(level, options, error))
        return false;
    // The world's services read their raw data through the stream while it is created,
    // so the stream lives as long as the scenario, over the caller's bytes (a read
    // stream never writes to its block).
    m_state->memory = StreamMemory{const_cast<uint8_t*>(ais.data()), ais.size()};
    if (StreamInit(&m_state->stream, false, kStreamMemory, kStreamRead, &m_state->memory) == nullptr) {
        error = "the \".AIS\" data cannot be opened as a stream";
        return false;
    }
    m_state->streamOpen = true;
    m_state->root = AiLoadConfigStream(&m_state->stream);
    if (AiGetAisReader()->GetLastError()[0] != 0) {
        error = std::string("\".AIS\" data refused: ") + AiGetAisReader()->GetLastError();
        return false;
    }
    m_world = AiCreateWorld(m_state->root, 0);
    // A raw-data block cut short is the cause of whatever its reader then refused.
    if (AiGetAisReader()->GetLastError()[0] != 0) {
        error = std::string("\".AIS\" data refused: ") + AiGetAisReader()->GetLastError();
        return false;
    }
    if (const char* leftOut = AiGetWorldLeftOutService(m_world); *leftOut != 0) {
        error = std::string("\".AIS\" data refused: ") + leftOut;
        return false;
    }
    return StartWorld(level, options, error);
}

bool CEscortScenario::StartRuntime(const CEscortLevel& level, const CEscortRunOptions& options,
                                   std::string& error)
{
    Stop();
    m_levelFault = false;
    m_level = level;
    m_options = options;
    m_waypoint = 1;
    m_vipStopTime = -1.0f;
    m_frame = 0;
    m_trace.clear();
    if (options.escorts < 1 || options.escorts > kMaxEscortCount || !(options.step > 0.0f) ||
        !std::isfinite(options.seconds) || options.seconds < 0.0f) {
        error = "the run needs 1 to " + std::to_string(kMaxEscortCount) +
                " escorts, a positive step and a duration of 0 s or more";
        return false;
    }
    m_host = new CTestHost;
    AiHostInterface host{};
    m_host->Fill(host, 64);
    m_host->SetClockStep(0.0f);
    // The area's edges are walls too: no ray, step or free place goes past them.
    std::vector<CVec3> wallMin, wallMax;
    EscortLevelWalls(level, wallMin, wallMax);
    for (size_t i = 0; i < wallMin.size(); ++i)
        m_host->AddBox(wallMin[i], wallMax[i]);
    if (AiEngineInitialize(&host) == 0) {
        error = "the AI runtime did not start";
        return false;
    }
    AiSeedRandom(options.seed);
    SetTestFrameStep(options.step);
    m_state = new State;
    return true;
}

bool CEscortScenario::AddGraphs(const CEscortLevel& level, std::string& error)
{
    CGraphManager* manager = m_state->manager;
    // The escorts walk on the move graph and the team finds its access ways on the ways
    // graph, both laid from the level's geometry.
    for (size_t i = 0; i < std::size(kGraphNames); ++i) {
        if (manager->GetGraph(kGraphNames[i]) != nullptr)
            continue;
        if (AddGraph(*manager, kGraphNames[i], level) == nullptr) {
            error = "the level gives no walkable graph: no spot of its area has room for a body (" +
                    Format("%.2f m across", 2.0 * kEscortBodyRadius) + ") clear of its boxes";
            m_levelFault = true;
            return false;
        }
        ++m_builtGraphs;
    }
    if (!ReserveSearchMemory(*manager, error))
        return false;
    CSpatialGraph* accessGraph = manager->GetGraph("AccessWaysGraph");
    if (manager->GetAdditionalData(accessGraph, CGraphDataClassRecord::Find("CAccessWaysData")) != nullptr)
        return true;
    if (accessGraph->GetHighestArcIndex() >= int32_t(kMaxAccessArcs)) {
        error = "no access ways could be computed: the level's access-ways graph has " +
                std::to_string(accessGraph->GetHighestArcIndex() + 1) +
                " arcs, and access-ways data indexes " +
                "at most 65,535; make the level's narrow openings fewer or its area smaller";
        m_levelFault = true;
        return false;
    }
    // Seeing every node from every other, the access ways take much of a large level's
    // start: runs of one level with several teams share them.
    std::vector<std::vector<uint16_t>> computed;
    std::vector<std::vector<uint16_t>>* lists =
        m_options.accessWays != nullptr ? m_options.accessWays : &computed;
    if (lists->empty()) {
        *lists = AccessWaysCompute(LevelAccessWays(level, accessGraph));
    }
    std::unique_ptr<CAccessWaysData> accessWays(new CAccessWaysData(accessGraph));
    if (accessWays == nullptr || !AccessWaysDataFromLists(*accessWays, *lists) ||
        !manager->FindEntry(accessGraph)->AddAdditionalData(accessWays.get())) {
        error = "no access ways could be computed";
        return false;
    }
    accessWays.release();
    m_accessWaysBuilt = true;
    return true;
}

bool CEscortScenario::StartWorld(const CEscortLevel& level, const CEscortRunOptions& options,
                                 std::string& error)
{
    CGraphManager* manager = CGraphManager::FindInCurrentWorld();
    if (m_world == nullptr || manager == nullptr) {
        error = "the AI configuration gives no world with a graph manager";
        return false;
    }
    m_state->manager = manager;
    // The levels are in metres, and so are the team's and agents' distances read here.
    if (GetOneMeter() != 1.0f) {
        error = "the AI configuration's \"OneMeter\" is " + Format("%g", GetOneMeter()) +
                ": escort levels are in metres, so escort-run takes only \"OneMeter\" 1";
        return false;
    }
    if (!AddGraphs(level, error))
        return false;
    CSpatialGraph* moveGraph = manager->GetGraph("MoveGraph");
    if (!CheckWorldLimits(*m_world, options.escorts, error))
        return false;

    m_vip = MakeEntity(m_world, "Player", "Player", AtBodyMiddle(level.route[0]), false);
    // A route of one point: the VIP stands at its end from the start.
    if (level.route.size() == 1)
        m_vipStopTime = 0.0f;
    CConfigNode* teamConfig = CopyTeamConfig(m_world, "WardelsTeam");
    // What the team refuses in its configuration is told as a warning: it becomes the error.
    std::string refused;
    AiSetWarningSink([](const char* text, void* user) { *static_cast<std::string*>(user) = text; }, &refused);
    CTeam* team =
        teamConfig != nullptr ? CreateTeam(teamConfig, uint32_t(options.escorts), "WardelsTeam") : nullptr;
    AiSetWarningSink(nullptr, nullptr);
    AiDeleteConfigNode(teamConfig);
    if (team == nullptr && !refused.empty()) {
        error = "the AI configuration's team is refused: " + refused;
        return false;
    }
    if (m_vip == nullptr || team == nullptr || team->GetClassRecord() != &CWardelTeam::s_classRecord) {
        error = "the AI configuration lacks the entity \"Player\" or the team \"WardelsTeam\"";
        return false;
    }
    m_team = static_cast<CWardelTeam*>(team);
    m_team->SetVip(m_vip);
    std::vector<CVec3> starts;
    if (!EscortStarts(level, *moveGraph, options.escorts, starts, error)) {
        m_levelFault = true;
        return false;
    }
    if (!VipJoinedToAnEscort(level, starts)) {
        m_levelFault = true;
        error = "the VIP's start is walled off from every escort";
        return false;
    }
    for (int i = 0; i < options.escorts; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Soldier%d", i);
        CEntity* escort = MakeEntity(m_world, "Guard", name, starts[size_t(i)], true);
        if (escort == nullptr || !m_team->AddMember(escort)) {
            error = "the escort \"Guard\" could not be created with a soldier brain and an escort agent";
            return false;
        }
        // A body wider than the level's starts were chosen for would stand in a wall from the
        // first frame on.
        const CEntityWidth* width = escort->GetAttribute<CEntityWidth>();
        if (width != nullptr && !EscortLevelIsFree(level, starts[size_t(i)], 0.5f * width->GetValue())) {
            error =
                Format("the escort's \"Width\" %g m does not fit at its start (%g, %g): its body would "
                       "stand in a wall",
                       double(width->GetValue()), double(starts[size_t(i)].x), double(starts[size_t(i)].z));
            return false;
        }
        m_escorts.push_back(escort);
    }
    m_trails.assign(m_escorts.size() + 1, {});
    m_world->Start();
    return true;
}

bool CEscortScenario::WriteData(const std::string& dir, std::string& error) const
{
    if (m_state == nullptr || m_state->manager == nullptr) {
        error = "the scenario has not started";
        return false;
    }
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    const CClassRecord* nearestRecord = CGraphDataClassRecord::Find("CFindNearestData");
    for (const char* name : kGraphNames) {
        CSpatialGraph* graph = m_state->manager->GetGraph(name);
        CGraphAdditionalData* nearest = m_state->manager->GetAdditionalData(graph, nearestRecord);
        const std::string base = dir + "/" + name;
        if (graph == nullptr || nearest == nullptr || !graph->Write((base + ".graph").c_str()) ||
            !nearest->Write((base + ".nearest").c_str())) {
            error = "cannot write " + base + ".graph or its find-nearest data";
            return false;
        }
    }
    const std::string accessWays = dir + "/" + kAccessWaysFileName;
    if (!AccessWaysGenerateTo(LevelAccessWays(m_level, m_state->manager->GetGraph("AccessWaysGraph")),
                              accessWays.c_str())) {
        error = "cannot write " + accessWays;
        return false;
    }
    return true;
}

void CEscortScenario::Stop()
{
    if (m_world != nullptr)
        AiDestroyWorld(m_world);
    m_world = nullptr;
    m_vip = nullptr;
    m_team = nullptr;
    m_escorts.clear();
    m_builtGraphs = 0;
    m_accessWaysBuilt = false;
    if (m_state != nullptr) {
        AiDeleteConfigNode(m_state->root);
        if (m_state->streamOpen)
            StreamClose(&m_state->stream, nullptr);
        delete m_state;
        m_state = nullptr;
    }
    if (AiIsInitialized())
        AiEngineTerminate();
    delete m_host;
    m_host = nullptr;
}

void CEscortScenario::StepVip()
{
    if (m_waypoint >= m_level.route.size()) {
        m_vip->SetSpeed(0.0f);
        return;
    }
    const CVec3 goal = AtBodyMiddle(m_level.route[m_waypoint]);
    const CVec3 to = goal - m_vip->GetPosition();
    const float stride = kVipSpeed * m_options.step;
    if (to.Length() <= stride) {
        m_vip->SetPosition(goal);
        m_vip->SetSpeed(0.0f);
        if (++m_waypoint >= m_level.route.size())
            m_vipStopTime = GetTime();
        return;
    }
    const CVec3 direction = to.GetNormalized();
    m_vip->SetDirection(direction);
    m_vip->SetAngles(DirectionToAngles(direction));
    m_vip->SetSpeed(kVipSpeed);
}

void CEscortScenario::Frame()
{
    if (m_world == nullptr)
        return;
    m_host->Advance(m_options.step);
    StepVip();
    m_world->Update();
    ++m_frame;
    Record();
}

CEscortSample CEscortScenario::Sample(int escort) const
{
    CEscortSample sample{};
    CEntity* entity = m_escorts[size_t(escort)];
    const auto* brain = static_cast<const CSoldierBrain*>(entity->GetBrain());
    const CWardelAgent* agent = brain->GetEscortAgent();
    sample.position = entity->GetPosition();
    sample.target = agent->GetTarget();
    sample.guardDistance = std::sqrt((sample.target - sample.position).SquaredLengthXZ());
    sample.slot = m_team->GetMemberSlot(escort);
    // Watched only in clear sight, the test the summary's count uses.
    const CGuardNodeRecord* record = m_team->GetCurrentRecord();
    // The agent's "none" is 0xFFFF as well as -1.
    const int cluster = agent->IsWatching() ? agent->GetWatchedCluster() : -1;
    sample.watched = cluster >= 0 && cluster < kMaxAccessWayClusters && record != nullptr &&
                             ClearLine(sample.position, record->clusters[cluster].nearest)
                         ? cluster
                         : -1;
    sample.holding = agent->IsHolding();
    sample.stalled = agent->GetState() == CWardelAgent::EState::kStalled;
    const CActionCrouch* crouch = brain->GetActionSet()->Get<CActionCrouch>();
    sample.crouching = crouch != nullptr && crouch->IsSet() && crouch->GetValue();
    return sample;
}

float CEscortScenario::GetGoalDistance(int escort) const
{
    const CBrain* brain = m_escorts[size_t(escort)]->GetBrain();
    const auto* finder = static_cast<const IPathFinder*>(brain->FindService(&IPathFinder::s_classRecord));
    return finder != nullptr ? finder->GetDistGoal() : 0.0f;
}

int CEscortScenario::GetClusterCount() const
{
    const CGuardNodeRecord* record = m_team != nullptr ? m_team->GetCurrentRecord() : nullptr;
    int count = 0;
    for (int e = 0; record != nullptr && e < kMaxAccessWayClusters; ++e)
        count += record->clusters[e].InUse() ? 1 : 0;
    return count;
}

bool CEscortScenario::IsClusterAssigned(int cluster) const
{
    const int32_t slot = m_team->GetSlotOfCluster(cluster);
    if (slot == kNoCluster)
        return false;
    for (int i = 0; i < GetEscortCount(); ++i)
        if (m_team->GetMemberSlot(i) == slot)
            return true;
    return false;
}

bool CEscortScenario::IsOnTarget(int escort, const CEscortSample& s) const
{
    // Arrived, or standing where a wall or a body held it back short of its target (the agent
    // stalls there, within a step of it, for good: a guard held 0.2 m short by a wall's face
    // watched its ways from there, and the summary counted none).
    return s.stalled || s.guardDistance <= GetGoalDistance(escort) + kSettleSlack;
}

bool CEscortScenario::IsSettled(int escort) const
{
    const CEscortSample s = Sample(escort);
    return s.holding || (s.slot >= 0 && IsOnTarget(escort, s));
}

float CEscortScenario::GetEscortTopSpeed() const
{
    float slowest = m_escorts.empty() ? 0.0f : std::numeric_limits<float>::max();
    for (const CEntity* escort : m_escorts) {
        const CEntityMaxSpeed* speed = escort->GetAttribute<CEntityMaxSpeed>();
        slowest = std::min(slowest, speed != nullptr ? speed->GetValue() : 0.0f);
    }
    return slowest;
}

int CEscortScenario::WatcherOf(int cluster) const
{
    const CGuardNodeRecord* record = m_team->GetCurrentRecord();
    if (record == nullptr || !record->clusters[cluster].InUse())
        return -1;
    const CVec3 vip = m_vip->GetPosition();
    const CVec3 way = record->clusters[cluster].nearest;
    const int32_t slot = m_team->GetSlotOfCluster(cluster);
    // An escort covers ways from where it came to rest (its guard point, short of a wall
    // on the way to it, or its spare place), but not from the VIP (a wall within two widths
    // holds it there), and only what it sees: a wall or pillar on the line hides the way.
    // The escort the way is assigned to first, then any other.
    const auto covers = [&](int i) {
        const auto* brain = static_cast<const CSoldierBrain*>(m_escorts[size_t(i)]->GetBrain());
        const CVec3 at = m_escorts[size_t(i)]->GetPosition();
        const CEscortSample s = Sample(i);
        return (s.holding || IsOnTarget(i, s)) && brain->GetEscortAgent()->IsReachable() &&
               (at - vip).SquaredLengthXZ() >= kEscortWidth * kEscortWidth && ClearLine(at, way);
    };
    for (int i = 0; slot != kNoCluster && i < GetEscortCount(); ++i) {
        if (m_team->GetMemberSlot(i) != slot || !IsSettled(i))
            continue;
        const uint16_t* watched = m_team->GetWatchedList(i);
        for (int k = 0; k < kMaxAccessWayClusters && watched[k] != kNoCluster; ++k)
            if (watched[k] == cluster && covers(i))
                return i;
    }
    for (int i = 0; i < GetEscortCount(); ++i)
        if (covers(i))
            return i;
    return -1;
}

bool CEscortScenario::IsClusterWatched(int cluster) const
{
    return WatcherOf(cluster) >= 0;
}

int CEscortScenario::CountAssignedClusters() const
{
    const CGuardNodeRecord* record = m_team != nullptr ? m_team->GetCurrentRecord() : nullptr;
    int count = 0;
    for (int e = 0; record != nullptr && e < kMaxAccessWayClusters; ++e)
        count += record->clusters[e].InUse() && IsClusterAssigned(e) ? 1 : 0;
    return count;
}

int CEscortScenario::CountWatchedClusters() const
{
    const CGuardNodeRecord* record = m_team != nullptr ? m_team->GetCurrentRecord() : nullptr;
    int count = 0;
    for (int e = 0; record != nullptr && e < kMaxAccessWayClusters; ++e)
        count += record->clusters[e].InUse() && IsClusterWatched(e) ? 1 : 0;
    return count;
}

uint64_t CEscortScenario::HashState() const
{
    CStateHash hash;
    std::vector<const CEntity*> entities(m_escorts.begin(), m_escorts.end());
    if (m_vip != nullptr)
        entities.push_back(m_vip);
    for (const CEntity* entity : entities) {
        hash.AddVec(entity->GetPosition());
        hash.AddFloat(entity->GetAngles().y);
    }
    for (int i = 0; i < GetEscortCount(); ++i)
        hash.AddWord(uint32_t(m_team->GetMemberSlot(i)));
    return hash.Get();
}

const char* CEscortScenario::GetTraceHeader()
{
    return "frame,name,x,z,target_x,target_z,guard_distance,slot,watched,holding,clusters,assigned,"
           "watched_clusters\n";
}

void CEscortScenario::Record()
{
    const int clusters = GetClusterCount();
    const int assigned = CountAssignedClusters();
    const int watchedClusters = CountWatchedClusters();
    for (int i = 0; i < GetEscortCount(); ++i) {
        const CEscortSample s = Sample(i);
        m_trace += std::to_string(m_frame) + "," + m_escorts[size_t(i)]->GetName() +
                   Format(",%.4f,%.4f,%.4f,%.4f", s.position.x, s.position.z, s.target.x, s.target.z) +
                   Format(",%.4f,%.0f,%.0f,%.0f", s.guardDistance, s.slot, s.watched, s.holding ? 1 : 0) +
                   Format(",%.0f,%.0f,%.0f", clusters, assigned, watchedClusters) + "\n";
        if (m_frame % kTrailEvery == 0)
            m_trails[size_t(i)].push_back(s.position);
    }
    if (m_frame % kTrailEvery == 0)
        m_trails.back().push_back(m_vip->GetPosition());
}

std::string CEscortScenario::ReportLine() const
{
    const CVec3 v = m_vip->GetPosition();
    std::string line = Format("t=%4.1fs VIP (%.1f, %.1f)", GetTime(), v.x, v.z) +
                       (m_vip->GetSpeed() == 0.0f ? " standing" : " walking");
    for (int i = 0; i < GetEscortCount(); ++i) {
        const CEscortSample s = Sample(i);
        line += " | " + std::string(m_escorts[size_t(i)]->GetName()) + Format(" %.2f m", s.guardDistance);
        line += s.slot >= 0 ? " slot " + std::to_string(s.slot) : std::string(" spare (no guard point left)");
        if (s.watched >= 0)
            line += " watches " + std::to_string(s.watched);
    }
    const int clusters = GetClusterCount();
    std::string which;
    for (int e = 0; e < kMaxAccessWayClusters && m_team->GetCurrentRecord() != nullptr; ++e)
        if (m_team->GetCurrentRecord()->clusters[e].InUse()) {
            if (!which.empty())
                which += ',';
            which += std::to_string(e);
            which += IsClusterWatched(e) ? '+' : IsClusterAssigned(e) ? '~' : '-';
        }
    const std::string of = "/" + std::to_string(clusters);
    return line + " | access ways assigned " + std::to_string(CountAssignedClusters()) + of + " watched " +
           std::to_string(CountWatchedClusters()) + of + " [" + which + "]";
}

void CEscortScenario::Run(std::string* report)
{
    const int frames = int(std::lround(m_options.seconds / m_options.step));
    const int perSecond = int(std::lround(1.0f / m_options.step));
    for (int f = 0; f < frames && m_world != nullptr; ++f) {
        Frame();
        if (report != nullptr && perSecond > 0 && m_frame % perSecond == 0)
            *report += ReportLine() + "\n";
    }
}

std::string CEscortScenario::Summary() const
{
    if (m_team == nullptr)
        return "escort-run: the scenario did not run";
    if (GetTime() <= 0.0f)
        return "escort-run: no time simulated; the level, its graphs and access ways are ready";
    const std::string ways = "of the " + std::to_string(GetClusterCount()) +
                             " access-way clusters around the VIP, " +
                             std::to_string(CountAssignedClusters()) + " have an escort assigned and " +
                             std::to_string(CountWatchedClusters()) + " are watched";
    if (m_vipStopTime < 0.0f)
        return Format("escort-run: after %.1f s the VIP is still on its route; ", GetTime()) + ways;
    return Format("escort-run: the VIP reached the end of its route at %.1f s; at %.1f s, ", m_vipStopTime,
                  GetTime()) +
           ways;
}

std::string CEscortScenario::MakeSvg() const
{
    const float scale = 20.0f;
    const float width = (m_level.maxX - m_level.minX) * scale;
    const float height = (m_level.maxZ - m_level.minZ) * scale;
    // x to the right, z up the picture.
    auto px = [&](float x) { return (x - m_level.minX) * scale; };
    auto pz = [&](float z) { return (m_level.maxZ - z) * scale; };
    // The legend stands in a panel right of the level.
    const float panel = 210.0f;
    std::string svg = Format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\">\n",
                             width + panel, std::max(height, 200.0f)) +
                      Format("<rect width=\"%.0f\" height=\"%.0f\" fill=\"#f4f1ea\"/>\n", width, height);
    for (size_t i = 0; i < m_level.boxMin.size(); ++i)
        svg +=
            Format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" ", px(m_level.boxMin[i].x),
                   pz(m_level.boxMax[i].z), (m_level.boxMax[i].x - m_level.boxMin[i].x) * scale) +
            Format("height=\"%.1f\" fill=\"#555\"/>\n", (m_level.boxMax[i].z - m_level.boxMin[i].z) * scale);
    // Access ways of the VIP's node: arcs drawn in green, their clusters' nearest points ringed.
    if (m_team != nullptr && m_team->GetCurrentRecord() != nullptr) {
        const uint16_t* arcs = nullptr;
        const int32_t count = m_team->GetAccessWays()->GetAccessWays(m_team->GetCurrentNode(), arcs);
        for (int32_t i = 0; i < count; ++i)
            if (const CGraphArc* arc = m_team->GetGraph()->GetArc(arcs[i]); arc != nullptr) {
                const CVec3 a = arc->GetFrom()->GetPosition();
                const CVec3 b = arc->GetTo()->GetPosition();
                svg += Format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#2a2\" "
                              "stroke-width=\"3\"/>\n",
                              px(a.x), pz(a.z), px(b.x), pz(b.z));
            }
        const CGuardNodeRecord* record = m_team->GetCurrentRecord();
        for (int e = 0; e < kMaxAccessWayClusters; ++e)
            if (record->clusters[e].InUse())
                svg += Format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"6\" fill=\"none\" stroke=\"#2a2\" "
                              "stroke-width=\"2\"/>\n",
                              px(record->clusters[e].nearest.x), pz(record->clusters[e].nearest.z));
    }
    const char* colours[] = {"#c33", "#36c", "#c93", "#939", "#3a9", "#963", "#669", "#c6c"};
    for (size_t t = 0; t < m_trails.size(); ++t) {
        const bool vip = t + 1 == m_trails.size();
        std::string points;
        for (const CVec3& p : m_trails[t])
            points += Format("%.1f,%.1f ", px(p.x), pz(p.z));
        svg += "<polyline fill=\"none\" stroke-width=\"2\" stroke=\"" +
               std::string(vip ? "#000" : colours[t % 8]) + "\" points=\"" + points + "\"/>\n";
    }
    if (m_vip != nullptr && m_team != nullptr) {
        const CVec3 v = m_vip->GetPosition();
        for (int i = 0; i < GetEscortCount(); ++i) {
            if (m_team->GetMemberSlot(i) < 0)
                continue;
            // The guard point as the escort walks to it: short of any wall on the way from the VIP.
            const CVec3 g = Sample(i).target;
            svg += Format("<rect x=\"%.1f\" y=\"%.1f\" width=\"10\" height=\"10\" fill=\"none\" "
                          "stroke-width=\"2\" ",
                          px(g.x) - 5.0f, pz(g.z) - 5.0f) +
                   "stroke=\"" + colours[i % 8] + "\"/>\n";
        }
        svg += Format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"7\" fill=\"#000\"/>\n", px(v.x), pz(v.z));
    }
    return svg + Legend(width + 10.0f, scale) + "</svg>\n";
}

} // namespace Zelk
