// The escort scenario: a VIP ("Player") walks a scripted route through a
// box-world level and stops; N escorts ("Soldier%d", soldier brains with escort
// agents) guard it as the escort team "WardelsTeam". The run records a trace
// (CSV), per-second reports and an SVG picture of the level, access ways,
// guard points and trails.
#pragma once
#include "tools/escortlevel/escort_graphs.h"
#include <cstdint>
#include <string>
#include <vector>

namespace Zelk {

class CEntity;
class CTestHost;
class CWardelTeam;
class CWorld;

/// Most escorts a run takes.
inline constexpr int kMaxEscortCount = 39;

struct CEscortRunOptions
{
    int escorts = 4;           // 1..kMaxEscortCount; beyond the level's escort starts, extra
                               // escorts start on the floor from which the VIP can be reached,
                               // fewest steps from the first start
    float seconds = 40.0f;     // simulated time
    float step = 1.0f / 30.0f; // seconds per frame
    uint32_t seed = 1;         // the project's random generator
    // When given, the access ways of the level's access-ways grid: computed by the
    // first start that finds it empty, used as they are by later starts on the same level.
    std::vector<std::vector<uint16_t>>* accessWays = nullptr;
};

/// One escort's state at the end of a frame.
struct CEscortSample
{
    CVec3 position;
    CVec3 target;        // the reachable point the agent walks to
    float guardDistance; // horizontal distance to that point
    int32_t slot;        // guard slot, -1 when none
    int32_t watched;     // watched cluster, -1 when none
    bool holding;
    bool stalled; // stands for good just short of its target, held there by a wall or a body
    bool crouching;
};

class CEscortScenario
{
  public:
    CEscortScenario();
    ~CEscortScenario();
    CEscortScenario(const CEscortScenario&) = delete;
    CEscortScenario& operator=(const CEscortScenario&) = delete;

    /// Starts the runtime and world from the AI configuration text, builds the graphs
    /// the configuration does not load over the level and creates the VIP, the escorts and their team.
    bool Start(const CEscortLevel& level, const std::string& aiConfig, const CEscortRunOptions& options,
               std::string& error);
    /// As Start, with the configuration and its raw data read from an ".AIS" file's bytes,
    /// read in place: they must outlive the scenario. Graphs and access-ways data the file
    /// holds are used as loaded; only those it lacks are built over the level.
    bool StartFromAis(const CEscortLevel& level, const std::vector<uint8_t>& ais,
                      const CEscortRunOptions& options, std::string& error);
    // Both throw std::bad_alloc when the start failed after the AI's memory ran out.
    /// True when the last Start was refused for the level (the message names the level's
    /// line where the fault has one), false when for the configuration or the options.
    bool IsLevelFault() const { return m_levelFault; }
    /// Graphs of the three that Start built over the level (0 when the configuration loaded them all).
    int GetBuiltGraphCount() const { return m_builtGraphs; }
    /// True when Start computed the access ways (false when they came with the configuration).
    bool AccessWaysBuilt() const { return m_accessWaysBuilt; }
    /// Writes the sample's navigation data into dir: "DenseGraph.graph", "MoveGraph.graph"
    /// and "AccessWaysGraph.graph" with their find-nearest data ("<graph>.nearest"), and
    /// the access ways of "AccessWaysGraph" from the escort generator as
    /// "data/generation/aw.awl" under dir. False with a message on the first failure.
    bool WriteData(const std::string& dir, std::string& error) const;
    /// Runs every frame; calls Frame. The per-second report goes to `report` when given.
    void Run(std::string* report);
    /// One line on how the run ended: when the VIP stopped (or that it never arrived) and
    /// how many of its access ways were assigned and watched.
    std::string Summary() const;
    /// One frame: the VIP's scripted step, then the AI frame.
    void Frame();
    /// Ends the world and the runtime (also done by the destructor).
    void Stop();

    float GetTime() const { return float(m_frame) * m_options.step; }
    /// Seconds at which the VIP stopped at the end of its route; negative while walking.
    float GetVipStopTime() const { return m_vipStopTime; }
    int GetEscortCount() const { return int(m_escorts.size()); }
    /// The top speed of the slowest escort (world units a second; 0 when one has none).
    float GetEscortTopSpeed() const;
    CEscortSample Sample(int escort) const;
    CWardelTeam* GetTeam() const { return m_team; }
    CEntity* GetVip() const { return m_vip; }
    /// Clusters in use at the VIP's current access-ways node.
    int GetClusterCount() const;
    /// True when the cluster's guard slot is held by some escort.
    bool IsClusterAssigned(int cluster) const;
    /// True when an escort really covers the cluster: it has come to rest where its agent
    /// sent it (its guard point, short of a wall on the way there, or its spare place), a
    /// body width (0.6 m) or more from the VIP and not held by the VIP for a wall too near,
    /// and sees the cluster's nearest access way (no wall on the line from the escort to
    /// it). The escort holding the cluster's slot with the cluster in its watched list is
    /// asked first; any other escort in clear sight counts too.
    bool IsClusterWatched(int cluster) const;
    /// The escort that watches the cluster (as IsClusterWatched tells it); -1 when none.
    int WatcherOf(int cluster) const;
    const CEscortLevel& GetLevel() const { return m_level; }
    /// Clusters of the current node that are assigned and that are watched.
    int CountAssignedClusters() const;
    int CountWatchedClusters() const;
    /// The goal distance of escort i's path finder (world units).
    float GetGoalDistance(int escort) const;
    /// Escort i, sampled as s, has come to its target: within its goal distance (5 cm of
    /// slack), or stalled for good just short of it.
    bool IsOnTarget(int escort, const CEscortSample& s) const;
    /// Escort i stands on its guard point (IsOnTarget), or holds near the VIP when it has no
    /// slot.
    bool IsSettled(int escort) const;
    /// A hash of the final state: every escort's and the VIP's position and heading bits,
    /// and every escort's slot. Pins a run's behaviour in tests.
    uint64_t HashState() const;

    /// The CSV header and the trace so far: one line per escort and frame.
    static const char* GetTraceHeader();
    const std::string& GetTrace() const { return m_trace; }
    /// An SVG picture of the level, access ways, guard points and trails.
    std::string MakeSvg() const;

  private:
    bool StartFromText(const CEscortLevel& level, const std::string& aiConfig,
                       const CEscortRunOptions& options, std::string& error);
    bool StartFromAisBytes(const CEscortLevel& level, const std::vector<uint8_t>& ais,
                           const CEscortRunOptions& options, std::string& error);
    /// `started`; throws std::bad_alloc for a start that failed after the host refused memory.
    bool UnlessShortOfMemory(bool started) const;
    bool StartRuntime(const CEscortLevel& level, const CEscortRunOptions& options, std::string& error);
    bool StartWorld(const CEscortLevel& level, const CEscortRunOptions& options, std::string& error);
    bool AddGraphs(const CEscortLevel& level, std::string& error);
    void StepVip();
    void Record();
    std::string ReportLine() const;

    CEscortRunOptions m_options;
    CEscortLevel m_level;
    CTestHost* m_host = nullptr;
    struct State;
    State* m_state = nullptr;
    CWorld* m_world = nullptr;
    CEntity* m_vip = nullptr;
    CWardelTeam* m_team = nullptr;
    std::vector<CEntity*> m_escorts;
    std::vector<std::vector<CVec3>> m_trails; // escorts, then the VIP
    size_t m_waypoint = 1;
    float m_vipStopTime = -1.0f;
    int m_frame = 0;
    int m_builtGraphs = 0;
    bool m_accessWaysBuilt = false;
    bool m_levelFault = false;
    std::string m_trace;
};

} // namespace Zelk
