/*
 * Plays a folder's box level and AI configuration on the test host and turns what happened into a
 * report, a CSV table and an SVG plan. RunAgentScenario places the walls, starts the runtime,
 * builds the world, spawns the entities and then stores one sample per entity after every frame.
 * Names, agents, flags and each frame's samples share one index, the spawn order, and the writers
 * depend on it. The result holds copies of positions and names, so the CSV and SVG can be made
 * after the world is gone.
 */
#include "tools/ai-run/agent_scenario.h"

#include "ai/behaviours/attack_nn_agent.h"
#include "ai/behaviours/flee_agent.h"
#include "ai/behaviours/follower_agent.h"
#include "ai/behaviours/goto_agent.h"
#include "ai/behaviours/hide_agent.h"
#include "ai/behaviours/path_way_agent.h"
#include "ai/behaviours/shooter_agent.h"
#include "ai/behaviours/wander_agent.h"
#include "ai/navigation/graph_manager.h"
#include "ai/navigation/spatial_graph.h"
#include "ai/runtime/action.h"
#include "ai/runtime/brain.h"
#include "ai/runtime/config_node.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/random.h"
#include "ai/runtime/runtime.h"
#include "ai/runtime/text_config.h"
#include "ai/runtime/world.h"
#include "ai/testhost/testclasses.h"
#include "tools/common/toolfiles.h"
#include "tools/navtool/navtool_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace Zelk {

namespace {

// A node without a key matches nothing, so callers may test any child without checking for null
// first.
bool IsKey(const CConfigNode* node, const char* key)
{
    return node->GetKey() != nullptr && std::strcmp(node->GetKey(), key) == 0;
}

// "x y z" in metres, "C" locale.
bool ReadPoint(const char* text, CVec3& point)
{
    // A node without a value gives null here, and a string stream cannot be built from null.
    if (text == nullptr)
        return false;
    std::istringstream in(text);
    // Under a global locale with another decimal sign, "1.5" would be read differently.
    in.imbue(std::locale::classic());
    // Needs three numbers and ignores what follows: "1 2 3 4" gives (1, 2, 3), "1 2" fails. A
    // failed read may already have changed part of the point, so it counts only on true.
    return bool(in >> point.x >> point.y >> point.z);
}

// Every "RawData" value becomes a path in the data folder.
void PlaceRawData(CConfigNode* node, const std::string& dataDir)
{
    // With the folder "data/hide", "grid.graph" becomes "data/hide/grid.graph". The prefix is
    // added without looking at the value, so a second pass over the same tree would add it twice.
    if (IsKey(node, "RawData") && node->GetValue() != nullptr)
        node->SetValue((dataDir + "/" + node->GetValue()).c_str());
    for (uint32_t i = 0; i < node->GetChildCount(); ++i)
        PlaceRawData(node->GetChild(i), dataDir);
}

// Undoes the runtime's start on every way out of RunAgentScenario, early returns included. It is
// declared only after the start succeeded, and each step tolerates a run that stopped before the
// world was made.
struct RuntimeScope
{
    ~RuntimeScope()
    {
        // The world goes first, while the tree and the source it was created from still exist; the
        // runtime ends last because both calls before it belong to it.
        if (world != nullptr)
            AiDestroyWorld(world);
        AiDeleteConfigNode(root);
        if (AiIsInitialized())
            AiEngineTerminate();
    }
    CConfigNode* root = nullptr;
    // The world is created with this object's address. As a member it is destroyed after the
    // destructor's body, and so after the world.
    CTextConfigSource source;
    CWorld* world = nullptr;
};

// Compares the address of the class record, so only the exact class matches: a subclass with its
// own record gives null. A null agent gives null too, which lets callers try one class after
// another.
template <class T> T* AgentAs(CAgent* agent)
{
    return agent != nullptr && agent->GetClassRecord() == &T::s_classRecord ? static_cast<T*>(agent)
                                                                            : nullptr;
}

// Hands the host's keys of a spawn entry to the entity's agent; a "Danger" names an
// entity that then watches the agent (drawn as a sight line).
bool ApplyHostKey(const CConfigNode* key, CEntity* entity, CWorld* world, CAgentScenarioResult* result,
                  std::vector<std::pair<CEntity*, CEntity*>>& watchers, std::string& error)
{
    // Only the first agent counts. Without a brain it stays null, every cast below then fails and
    // the key is reported as an error.
    CAgent* agent = entity->GetBrain() != nullptr ? entity->GetBrain()->GetAgent(0) : nullptr;
    const std::string owner = entity->GetName();
    CVec3 point;
    if (IsKey(key, "Destination")) {
        auto* go = AgentAs<CGotoAgent>(agent);
        if (go == nullptr || !ReadPoint(key->GetValue(), point)) {
            error = "\"Destination\" of " + owner + " needs a go-to agent and x y z";
            return false;
        }
        // The file gives metres while entities live in world units, so each point is scaled before
        // it is handed over.
        go->SetDestination(point * GetOneMeter());
        return true;
    }
    if (IsKey(key, "Danger")) {
        // Finds entities spawned further down as well, because Spawn calls this only after all of
        // them were added.
        CEntity* danger = key->GetValue() != nullptr ? world->FindEntity(key->GetValue()) : nullptr;
        auto* hide = AgentAs<CHideAgent>(agent);
        auto* flee = AgentAs<CFleeAgent>(agent);
        // At most one of the two casts is non-null, so the entity is added to one list. A refusal
        // by that list is reported like an unknown name.
        const bool added = danger != nullptr && ((hide != nullptr && hide->AddDangerousEntity(danger)) ||
                                                 (flee != nullptr && flee->AddDangerEntity(danger)));
        if (!added) {
            error =
                "\"Danger\" of " + owner + " needs a hide or flee agent, room in its list and a known entity";
            return false;
        }
        // The watcher comes first and the watched second; the sight lines are built in this order.
        watchers.push_back({danger, entity});
        return true;
    }
    if (IsKey(key, "DangerPoint")) {
        auto* flee = AgentAs<CFleeAgent>(agent);
        // The order of the tests matters: the agent is checked before it is used, and the point is
        // read before it is added.
        if (flee == nullptr || !ReadPoint(key->GetValue(), point) ||
            !flee->AddDangerPoint(point * GetOneMeter())) {
            error = "\"DangerPoint\" of " + owner + " needs a flee agent with room and x y z";
            return false;
        }
        // Kept in world units like the sampled positions, so that the plan can draw both with one
        // scale.
        result->dangerPoints.push_back(point * GetOneMeter());
        return true;
    }
    // Spawn passes only keys that IsHostKey accepts, so this is reached when a key is added there
    // without a branch here.
    error = "unknown host key \"" + std::string(key->GetKey()) + "\" of " + owner;
    return false;
}

// Decides both which children stay out of the entity's configuration and which go to ApplyHostKey.
// A new host key needs an entry here and a branch there.
bool IsHostKey(const CConfigNode* node)
{
    return IsKey(node, "Destination") || IsKey(node, "Danger") || IsKey(node, "DangerPoint");
}

// Works in two passes over the root: the first creates the entities and fills the result's lists,
// the second applies the host keys. It stops at the first failure with the reason in the error
// text.
bool Spawn(CWorld* world, const CConfigNode* root, CAgentScenarioResult* result,
           std::vector<CEntity*>& entities, std::vector<std::pair<CEntity*, CEntity*>>& watchers,
           std::string& error)
{
    for (uint32_t i = 0; i < root->GetChildCount(); ++i) {
        const CConfigNode* spawn = root->GetChild(i);
        if (!IsKey(spawn, "Spawn"))
            continue;
        const char* definition = spawn->GetChildValue("Entity");
        // Works on a copy, so the keys added for this spawn do not leak into other entities of the
        // same definition.
        CConfigNode* config = AiCopyEntityConfig(world, definition);
        if (config == nullptr) {
            error = std::string("no entity definition \"") + (definition ? definition : "") + "\"";
            return false;
        }
        for (uint32_t k = 0; k < spawn->GetChildCount(); ++k) {
            const CConfigNode* child = spawn->GetChild(k);
            // "Entity" only selects the definition and host keys are for ApplyHostKey; the rest,
            // such as StartX, is added to the copy by key and value.
            if (!IsKey(child, "Entity") && !IsHostKey(child))
                AddConfigChild(config, nullptr, child->GetKey(), child->GetValue());
        }
        CEntity* entity = AiCreateEntityFromConfig(spawn->GetName(), config, AiGetClassMask(), nullptr);
        // Freed before the entity is checked, so that success and failure both release the copy.
        AiDeleteConfigNode(config);
        if (entity == nullptr || !AiAddEntity(world, entity)) {
            error =
                std::string("cannot create entity \"") + (spawn->GetName() ? spawn->GetName() : "") + "\"";
            return false;
        }
        // This list and the three below grow together, once per spawn entry, which keeps one index
        // valid for all of them.
        entities.push_back(entity);
        CAgent* agent = entity->GetBrain() != nullptr ? entity->GetBrain()->GetAgent(0) : nullptr;
        result->names.push_back(entity->GetName());
        // An entity without an agent gets an empty name, so the lists stay equally long and
        // Describe adds no clause for it.
        result->agents.push_back(agent != nullptr ? agent->GetClassRecord()->GetName() : "");
        result->flags.push_back(entity->GetFlags());
    }
    // Host keys after every entity exists, so that they may name later ones.
    for (uint32_t i = 0, e = 0; i < root->GetChildCount(); ++i) {
        const CConfigNode* spawn = root->GetChild(i);
        if (!IsKey(spawn, "Spawn"))
            continue;
        for (uint32_t k = 0; k < spawn->GetChildCount(); ++k)
            if (IsHostKey(spawn->GetChild(k)) &&
                !ApplyHostKey(spawn->GetChild(k), entities[e], world, result, watchers, error))
                return false;
        // Counts spawn entries only, while i counts all children. For the children Seconds, Spawn
        // A, Spawn B, i is 1 and 2 where e is 0 and 1. The first pass added exactly one entity per
        // entry, so the index is in range.
        ++e;
    }
    return true;
}

// Takes a snapshot of an entity after a frame. What the state number means depends on the agent's
// class, so it can only be read together with the class name, as Describe does.
CAgentSample Sample(const CEntity* entity)
{
    CAgentSample s;
    s.position = entity->GetPosition();
    s.heading = entity->GetAngles().y;
    s.speed = entity->GetSpeed();
    // Remains the goal when there is no agent or its class is not listed below; the state then
    // stays -1.
    s.goal = s.position;
    const CBrain* brain = entity->GetBrain();
    CAgent* agent = brain != nullptr ? brain->GetAgent(0) : nullptr;
    // The casts match exact classes, so at most one branch applies and their order has no
    // influence.
    if (auto* wander = AgentAs<CWanderAgent>(agent)) {
        s.goal = wander->GetTarget();
        s.state = wander->GetTargetNode();
    } else if (auto* go = AgentAs<CGotoAgent>(agent)) {
        s.goal = go->GetDestination();
        s.state = go->HasArrived() ? 1 : 0;
    } else if (auto* follower = AgentAs<CFollowerAgent>(agent)) {
        s.goal = follower->GetTarget();
        s.state = follower->HasArrived() ? 1 : 0;
    } else if (auto* shooter = AgentAs<CShooterAgent>(agent)) {
        s.goal = shooter->GetWalkGoal();
        s.state = shooter->IsFiring() ? 1 : 0;
    } else if (auto* way = AgentAs<CPathWayAgent>(agent)) {
        s.goal = way->GetCurrentPoint();
        s.state = way->GetStepIndex();
    } else if (auto* hide = AgentAs<CHideAgent>(agent)) {
        s.goal = hide->GetDestination();
        s.state = hide->IsSeen(s.position) ? 1 : 0;
    } else if (auto* flee = AgentAs<CFleeAgent>(agent)) {
        s.goal = flee->GetDestination();
        s.state = flee->IsVisibleToDanger() ? 1 : 0;
    } else if (auto* attack = AgentAs<CAttackNNAgent>(agent)) {
        s.goal = attack->GetGoal();
        // Packs two numbers into one: side 2 and band 1 give 21. Describe takes them apart with /
        // 10 and % 10, which needs a band from 0 to 9.
        s.state = 10 * attack->GetSideState() + attack->GetBandState();
    }
    // The shoot action may be absent or not set; fire then stays false and the aim keeps its
    // default.
    if (brain != nullptr)
        if (const auto* shoot = brain->GetActionSet()->Get<CActionShoot>();
            shoot != nullptr && shoot->IsSet()) {
            s.fire = shoot->GetFire();
            s.aim = shoot->GetTarget();
        }
    return s;
}

// Writes one report line: name, place and speed, then a clause chosen by the class name. A class
// without a branch gets the first part alone, so a new agent needs a branch here and in Sample.
std::string Describe(const std::string& name, const std::string& agent, const CAgentSample& s)
{
    char line[256];
    // snprintf returns the length the text wanted, not what fitted, so n can pass the buffer's
    // size after a long name.
    int n = std::snprintf(line, sizeof line, "  %-10s at (%6.2f, %6.2f) speed %4.2f", name.c_str(),
                          double(s.position.x), double(s.position.z), double(s.speed));
    const auto add = [&](const char* format, auto... values) {
        // Without this test the remaining size would wrap round to a huge number once n exceeds
        // 256. With it, a long line is cut short instead.
        if (n >= 0 && size_t(n) < sizeof line)
            n += std::snprintf(line + n, sizeof line - size_t(n), format, values...);
    };
    const double gx = double(s.goal.x), gz = double(s.goal.z);
    if (agent == "CWanderAgent")
        add(" wanders to node %d (%.1f, %.1f)", s.state, gx, gz);
    else if (agent == "CGotoAgent")
        add(" %s (%.1f, %.1f)", s.state ? "arrived at" : "goes to", gx, gz);
    else if (agent == "CFollowerAgent")
        add(" follows to (%.2f, %.2f)%s", gx, gz, s.state ? ", there" : "");
    else if (agent == "CShooterAgent")
        add(" %s", s.fire ? "fires" : s.state ? "aims" : "walks to the target");
    else if (agent == "CPathWayAgent")
        add(" step %d at (%.1f, %.1f)", s.state, gx, gz);
    else if (agent == "CHideAgent")
        add(" %s, hides at (%.1f, %.1f)", s.state ? "SEEN" : "unseen", gx, gz);
    else if (agent == "CFleeAgent")
        add(" flees to (%.1f, %.1f)%s", gx, gz, s.state ? ", danger in sight" : "");
    else if (agent == "CAttackNNAgent")
        add(" side %d band %d, goal (%.1f, %.1f)%s", s.state / 10, s.state % 10, gx, gz,
            s.fire ? ", fires" : "");
    return std::string(line) + "\n";
}

} // namespace

bool LoadAiText(const std::string& path, CConfigNode* root, std::string* error)
{
    // Read here, not through the host's files, so that a FIFO, a device or a
    // folder is refused at once as by every other reader.
    std::string text;
    if (!ToolReadText(path, kMaxConfigTextLength, &text, error))
        return false;
    // An empty file gets its own message and never reaches the parser.
    if (text.empty()) {
        *error = path + ": empty file";
        return false;
    }
    // A line number is put into the message only when it is above zero: "ai.txt:12: why" against
    // "ai.txt: why". On failure the root still belongs to the caller, who has to delete it.
    CConfigError why;
    if (ParseConfigText(text.data(), text.size(), root, &why))
        return true;
    *error = path + (why.line > 0 ? ":" + std::to_string(why.line) : std::string()) + ": " + why.message;
    return false;
}

// Every step that can fail comes before the first frame; once the world is started, the loop runs
// to its end.
bool RunAgentScenario(CTestHost& host, const CAgentScenarioOptions& options, CAgentScenarioResult* result,
                      std::string& error)
{
    *result = CAgentScenarioResult();
    // Kept with the result because the CSV works out each frame's time from it.
    result->step = options.step;
    CBoxWorld level;
    const std::string levelFile = options.scenarioDir + "/level.boxes";
    const std::string aiFile = options.scenarioDir + "/ai.txt";
    // The level is read before the runtime starts, so a bad file leaves nothing to shut down.
    if (!ReadBoxWorld(levelFile.c_str(), level, &error))
        return false;
    AiHostInterface block{};
    host.Fill(block);
    // Reading the clock costs no time here, so the time moves only through SetTime in the frame
    // loop.
    host.SetClockStep(0.0f);
    host.SetTime(0.0f);
    // The host belongs to the caller and may still hold the boxes and ground of an earlier run.
    host.ClearBoxes();
    host.ClearGround();
    for (size_t i = 0; i < level.boxMin.size(); ++i) {
        host.AddBox(level.boxMin[i], level.boxMax[i]);
        // The same boxes go to the host and to the plan, so the picture shows the walls the agents
        // met.
        result->walls.push_back({level.boxMin[i], level.boxMax[i]});
    }
    SetTestFrameStep(options.step);
    if (AiEngineInitialize(&block) != 1) {
        error = "the AI runtime did not start";
        return false;
    }
    // Seeded before the world and the entities are made, so that random numbers drawn while making
    // them repeat with the seed as well.
    AiSeedRandom(options.seed);
    // From here on every return cleans up through this object.
    RuntimeScope scope;
    scope.root = AiNewConfigNode();
    if (!LoadAiText(aiFile, scope.root, &error))
        return false;
    // Has to happen before the world is created from this tree, or the data files would be looked
    // up by their bare names.
    PlaceRawData(scope.root, options.dataDir);
    scope.world = AiCreateWorldWithSource(scope.root, &scope.source, 0);
    if (scope.world == nullptr) {
        error = aiFile + ": the world was refused (are the data files in " + options.dataDir + "?)";
        return false;
    }
    if (const CGraphManager* manager = CGraphManager::FindInCurrentWorld())
        for (uint32_t g = 0; g < manager->GetEntryCount(); ++g) {
            const CSpatialGraph* graph = manager->GetEntry(g)->GetGraph();
            // The highest index is itself valid, hence <=, and a slot may be empty, hence the null
            // test. Of two arcs 3 to 5 and 5 to 3 only the first passes the index test, so a
            // two-way link is drawn once.
            for (int32_t i = 0; i <= graph->GetHighestArcIndex(); ++i)
                if (const CGraphArc* arc = graph->GetArc(i);
                    arc != nullptr && arc->GetFrom()->GetIndex() < arc->GetTo()->GetIndex())
                    result->arcs.push_back({arc->GetFrom()->GetPosition(), arc->GetTo()->GetPosition()});
        }
    std::vector<CEntity*> entities;
    std::vector<std::pair<CEntity*, CEntity*>> watchers;
    if (!Spawn(scope.world, scope.root, result, entities, watchers, error))
        return false;
    // Zero is a valid time and runs no frame; only a negative value falls back to the
    // configuration, and then to 30.
    const float seconds = options.seconds >= 0.0f
                              ? options.seconds
                              : ConfigToFloat(scope.root->GetChildValue("Seconds"), 30.0f);
    // Rounded, not truncated: 30 s at 1/30 s should be 900 frames even if the float quotient falls
    // just below that.
    const int frames = int(std::lround(seconds / options.step));
    // A step of 10 s would round to 0 frames per second, and the remainder by 0 below is
    // undefined.
    const int perSecond = std::max(1, int(std::lround(1.0f / options.step)));
    AiStartWorld(scope.world);
    for (int frame = 1; frame <= frames; ++frame) {
        // Multiplied from the frame number instead of summed, so rounding errors do not pile up
        // over a long run. The first frame is at one step, not at zero.
        host.SetTime(float(frame) * options.step);
        AiUpdateWorld(scope.world);
        std::vector<CAgentSample> samples;
        for (const CEntity* entity : entities)
            samples.push_back(Sample(entity));
        // At 30 frames per second this reports frames 30, 60 and so on, as t=1s, t=2s.
        if (frame % perSecond == 0) {
            result->report += "t=" + std::to_string(frame / perSecond) + "s\n";
            for (size_t e = 0; e < entities.size(); ++e)
                result->report += Describe(result->names[e], result->agents[e], samples[e]);
        }
        // Moved only after the report has used the samples.
        result->frames.push_back(std::move(samples));
    }
    // The pointers are valid only while the world lives, so the final positions are copied before
    // the scope ends.
    for (const auto& [danger, watched] : watchers)
        result->sights.push_back({danger->GetPosition(), watched->GetPosition()});
    return true;
}

std::string AgentScenarioCsv(const CAgentScenarioResult& result)
{
    std::string csv = "frame,time,entity,x,z,heading,speed,goal_x,goal_z,state,fire,aim_x,aim_z,flags\n";
    char line[320];
    for (size_t f = 0; f < result.frames.size(); ++f)
        for (size_t e = 0; e < result.frames[f].size(); ++e) {
            const CAgentSample& s = result.frames[f][e];
            // Frames are numbered from 1 and timed with the same product as the run: index 29 at
            // 1/30 s prints frame 30 and time 1.0000.
            std::snprintf(line, sizeof line, "%zu,%.4f,%s,%.4f,%.4f,%.3f,%.4f,%.4f,%.4f,%d,%d,%.4f,%.4f,%u\n",
                          f + 1, double(float(f + 1) * result.step), result.names[e].c_str(),
                          double(s.position.x), double(s.position.z), double(s.heading), double(s.speed),
                          double(s.goal.x), double(s.goal.z), s.state, s.fire ? 1 : 0, double(s.aim.x),
                          double(s.aim.z), result.flags[e]);
            csv += line;
        }
    return csv;
}

// Draws in layers, later ones on top: arcs, walls, sight lines, danger points, then each entity's
// trail, shots and name. The legend follows below the plan. All sizes are fixed first, because the
// opening tag needs them.
std::string AgentScenarioSvg(const CAgentScenarioResult& result)
{
    // The extent of walls and trails, seen from above: x to the right, z upwards.
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    const auto grow = [&](const CVec3& p) {
        lo[0] = std::min(lo[0], p.x), lo[1] = std::min(lo[1], p.z);
        hi[0] = std::max(hi[0], p.x), hi[1] = std::max(hi[1], p.z);
    };
    for (const CTestBox& wall : result.walls)
        grow(wall.min), grow(wall.max);
    for (const auto& samples : result.frames)
        for (const CAgentSample& s : samples)
            grow(s.position);
    // Without walls and samples the bounds are still inverted; a unit square then gives the
    // picture a usable size.
    if (lo[0] > hi[0])
        lo[0] = lo[1] = 0.0f, hi[0] = hi[1] = 1.0f;
    constexpr float kScale = 20.0f, kMargin = 1.0f;
    // Text is 12 pixels high; a character is taken as at most 7.5 wide, so
    // that a label placed by this width stays inside the picture.
    constexpr double kFontSize = 12.0, kCharWidth = 7.5, kRow = 18.0, kSwatch = 24.0, kGap = 6.0;
    // With the lowest x at -5, x = 0 lands at (0 + 5 + 1) * 20 = 120 pixels.
    const auto X = [&](float x) { return double((x - lo[0] + kMargin) * kScale); };
    // SVG counts y downwards, so z is taken from the highest value, which itself lands one margin,
    // 20 pixels, below the top.
    const auto Y = [&](float z) { return double((hi[1] - z + kMargin) * kScale); };
    const auto textWidth = [&](const std::string& text) { return kCharWidth * double(text.size()); };
    const double planWidth = double((hi[0] - lo[0] + 2 * kMargin) * kScale);
    const double planHeight = double((hi[1] - lo[1] + 2 * kMargin) * kScale);

    // The legend under the plan: one row per entity, then one per kind of mark shown.
    static const char* const kColours[] = {"#d03020", "#2060d0", "#20a040", "#a020a0", "#e08000", "#008080"};
    // The colours repeat after six entities. Trail and legend both ask here, so they agree.
    const auto colourOf = [](size_t e) { return kColours[e % (sizeof kColours / sizeof kColours[0])]; };
    std::vector<std::string> entityRows;
    for (size_t e = 0; e < result.names.size(); ++e)
        entityRows.push_back(result.names[e] + (e < result.agents.size() && !result.agents[e].empty()
                                                    ? " (" + result.agents[e] + ")"
                                                    : std::string()));
    bool fired = false;
    for (const auto& samples : result.frames)
        for (const CAgentSample& s : samples)
            fired = fired || s.fire;
    // A legend row's mark, drawn like the plan draws it.
    enum class Mark
    {
        kWall,
        kArc,
        kSight,
        kDanger,
        kShot
    };
    std::vector<std::pair<Mark, const char*>> marks;
    if (!result.walls.empty())
        marks.push_back({Mark::kWall, "wall"});
    if (!result.arcs.empty())
        marks.push_back({Mark::kArc, "graph arc"});
    if (!result.sights.empty())
        marks.push_back({Mark::kSight, "line of sight"});
    if (!result.dangerPoints.empty())
        marks.push_back({Mark::kDanger, "danger point"});
    if (fired)
        marks.push_back({Mark::kShot, "shot (every 10th frame)"});
    double legendWidth = 0.0;
    for (const std::string& row : entityRows)
        legendWidth = std::max(legendWidth, textWidth(row));
    for (const auto& mark : marks)
        legendWidth = std::max(legendWidth, textWidth(mark.second));
    // Adds the outer gaps, the swatch and the gap after it, 42 pixels: a widest text of 20
    // characters, 150 pixels, needs 192.
    legendWidth += 2 * kGap + kSwatch + kGap;
    const size_t legendRows = entityRows.size() + marks.size();
    const double width = std::max(planWidth, legendWidth);
    const double height = planHeight + double(legendRows) * kRow + kGap;

    std::string svg;
    char line[400];
    // Each call must fit the 400 characters of the shared buffer. Trails can be far longer, so
    // they are put together point by point.
    const auto put = [&](const char* format, auto... values) {
        std::snprintf(line, sizeof line, format, values...);
        svg += line;
    };
    put("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\">\n", std::ceil(width),
        std::ceil(height));
    put("<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
    for (const auto& arc : result.arcs)
        put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#c8d8ee\" stroke-width=\"1\"/>\n",
            X(arc.first.x), Y(arc.first.z), X(arc.second.x), Y(arc.second.z));
    // The upper edge on screen is the wall's highest z, because the axis is flipped. Width and
    // height are differences and take no margin.
    for (const CTestBox& wall : result.walls)
        put("<rect class=\"wall\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#555\"/>\n",
            X(wall.min.x), Y(wall.max.z), double((wall.max.x - wall.min.x) * kScale),
            double((wall.max.z - wall.min.z) * kScale));
    for (const auto& sight : result.sights)
        put("<line class=\"sight\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e0a000\" "
            "stroke-dasharray=\"4 3\"/>\n",
            X(sight.first.x), Y(sight.first.z), X(sight.second.x), Y(sight.second.z));
    for (const CVec3& p : result.dangerPoints)
        put("<circle class=\"danger\" cx=\"%.1f\" cy=\"%.1f\" r=\"6\" fill=\"none\" stroke=\"#e00000\" "
            "stroke-width=\"2\"/>\n",
            X(p.x), Y(p.z));
    struct Label
    {
        double x, y, width; // left end, baseline, length
    };
    std::vector<Label> labels;
    for (size_t e = 0; e < result.names.size(); ++e) {
        const char* colour = colourOf(e);
        svg += std::string("<polyline class=\"trail\" fill=\"none\" stroke=\"") + colour +
               "\" stroke-width=\"2\" points=\"";
        // Relies on every frame holding a sample for every entity, as the run stores them.
        for (const auto& samples : result.frames)
            put("%.1f,%.1f ", X(samples[e].position.x), Y(samples[e].position.z));
        svg += "\"/>\n";
        // Looks at indices 0, 10, 20 only, which are frames 1, 11, 21; shots on frames between are
        // not drawn.
        for (size_t f = 0; f < result.frames.size(); f += 10)
            if (const CAgentSample& s = result.frames[f][e]; s.fire) {
                // The line is twice the aim vector, so a direction of length 1 shows as 40 pixels.
                const CVec3 end = s.position + s.aim * 2.0f;
                put("<line class=\"shot\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
                    "stroke=\"#ff0000\"/>\n",
                    X(s.position.x), Y(s.position.z), X(end.x), Y(end.z));
            }
        if (!result.frames.empty()) {
            // The name beside the end point, on the side where it fits, and
            // below the names already placed that it would cover.
            const CVec3& p = result.frames.back()[e].position;
            const double x = X(p.x), length = textWidth(result.names[e]);
            // On a plan 240 wide, a five-letter name is taken as 37.5 pixels. From x = 210 it
            // would end at 253.5, so it goes to the left and starts at 166.5.
            const bool right = x + kGap + length <= planWidth;
            const double left = right ? x + kGap : x - kGap - length;
            // At least one text height from the top, or the letters would stick out of the
            // picture.
            double y = std::max(Y(p.z) - kGap, kFontSize);
            for (size_t k = 0; k < labels.size(); ++k) {
                const Label& other = labels[k];
                // Two names collide when their spans overlap sideways and their baselines are less
                // than 12 pixels apart.
                if (left < other.x + other.width && other.x < left + length && y > other.y - kFontSize &&
                    other.y > y - kFontSize) {
                    // Moves 14 pixels below the other name, which may now cover one already
                    // passed, hence the restart. Each move goes further down, so the search ends.
                    y = other.y + kFontSize + 2.0;
                    // The loop's ++k wraps this value round to 0.
                    k = size_t(-1); // look again from the first
                }
            }
            labels.push_back({left, y, length});
            put("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"5\" fill=\"%s\"/>\n", x, Y(p.z), colour);
            // A name on the left is anchored at its end, so it stays close to the point even if
            // the real text is narrower than estimated.
            put("<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" text-anchor=\"%s\">%s</text>\n",
                right ? x + kGap : x - kGap, y, right ? "start" : "end", result.names[e].c_str());
        }
    }
    svg += "<g class=\"legend\">\n";
    for (size_t r = 0; r < legendRows; ++r) {
        const double x = kGap, middle = planHeight + kRow * (double(r) + 0.5);
        // Text is placed by its baseline; 4.2 pixels below the row's middle makes the letters look
        // centred.
        const double textX = x + kSwatch + kGap, textY = middle + kFontSize * 0.35;
        if (r < entityRows.size()) {
            put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"3\"/>\n",
                x, middle, x + kSwatch, middle, colourOf(r));
            put("<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\">%s</text>\n", textX, textY,
                entityRows[r].c_str());
            continue;
        }
        // Marks follow the entity rows: with two entities, row 3 is marks[1].
        const auto& [mark, text] = marks[r - entityRows.size()];
        const double x1 = x + kSwatch;
        switch (mark) {
        case Mark::kWall:
            put("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"10\" fill=\"#555\"/>\n", x, middle - 5.0,
                kSwatch);
            break;
        case Mark::kArc:
            put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#c8d8ee\" "
                "stroke-width=\"2\"/>\n",
                x, middle, x1, middle);
            break;
        case Mark::kSight:
            put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e0a000\" "
                "stroke-dasharray=\"4 3\"/>\n",
                x, middle, x1, middle);
            break;
        case Mark::kDanger:
            put("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"6\" fill=\"none\" stroke=\"#e00000\" "
                "stroke-width=\"2\"/>\n",
                x + kSwatch * 0.5, middle);
            break;
        case Mark::kShot:
            put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ff0000\"/>\n", x, middle, x1,
                middle);
            break;
        }
        put("<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\">%s</text>\n", textX, textY, text);
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

} // namespace Zelk
