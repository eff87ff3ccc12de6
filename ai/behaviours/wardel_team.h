// The escort team: a team of escorts guarding one VIP entity.
//
// Around the access-ways graph node nearest to the VIP, the ways of access (arcs
// of that graph listed by its access-ways data) are grouped into direction
// clusters; up to one guard direction per member is chosen so that the clusters
// are covered, each direction becomes a guard point near the VIP, and members
// are assigned to the points so that the total squared walk is smallest. Each
// way is watched by a guard that sees it from where it will stop, where one does.
// The first member's question (GetGuardSlot) refreshes all of it whenever the
// VIP's nearest node changes, and once more when the VIP comes to stand (away from
// where the points were placed, or having walked when they were); between refreshes each guard point moves
// with the VIP.
//
// Configuration ("Class" "CWardelTeam"): "AccessWaysGraph" (the name of a graph
// of the world's graph manager that has CAccessWaysData and CFindNearestData) and
// "DistanceToVIP" (metres, default 3, from kMinDistanceToVip to kMaxDistanceToVip;
// a value outside is refused with a warning that names the key and its bounds).
#pragma once
#include "ai/behaviours/escort_rest.h"
#include "ai/behaviours/least_cost_matching.h"
#include "ai/behaviours/permutation_counter.h"
#include "ai/behaviours/spare_field.h"
#include "ai/runtime/config_node.h"
#include "ai/runtime/team.h"
#include "ai/runtime/vec3.h"
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Zelk {

class CAccessWaysData;
class CFindNearestData;
class CGuardSightSearch;
class CSpatialGraph;
struct CGuardLayout;
struct CGuardPlace;

/// What a layout of guards sees of its ways. A guard rests somewhere among its sight places
/// (kSightMargin round its stop), so the share of them that see a way is the chance that it
/// sees the way at rest: `share` sums those chances; of equal sums, the layout that sees more
/// ways from every sight place (`whole`) sees more.
struct CWaysSeen
{
    float share = 0.0f;
    int32_t whole = 0;
    auto operator<=>(const CWaysSeen&) const = default;
};

/// Bounds of the guard distance, metres. The guard points lie between half and twice
/// it from the VIP: below 1 m an escort's point falls within a body width of the VIP
/// (at 0 every point is the VIP's own, and a negative distance turns the points away
/// from the ways they guard); beyond 100 m the escorts no longer stand by the VIP.
inline constexpr float kMinDistanceToVip = 1.0f;
inline constexpr float kMaxDistanceToVip = 100.0f;
/// The places a spare could not reach that it keeps off, the latest.
inline constexpr int32_t kShunsKept = 4;
/// Metres between the stopping points of two members on their slots: a body width and a
/// margin. Of two nearer, one stands aside; the team gives their ways to one of them when
/// it sees them all.
inline constexpr float kStopsApart = 0.7f;
/// Metres within which a member on its slot comes to rest at its stopping point while the
/// VIP stands (rather than the path finder's 0.4 m, kept to 1 m once arrived), so that two
/// neighbours stay apart and each sees from where its point was chosen to see.
inline constexpr float kSlotGoal = 0.05f;
/// Most direction clusters around one node.
inline constexpr int32_t kMaxAccessWayClusters = 60;
/// Entry of a watched list or of slotOfAccessWay that holds nothing.
inline constexpr uint16_t kNoCluster = 0xFFFF;

/// Access ways of one node that lie in nearly the same direction from it.
class CAccessWayCluster
{
  public:
    virtual ~CAccessWayCluster() = default;
    bool InUse() const { return count != kNoCluster && count > 0; }

    uint16_t count = 0; // kNoCluster: free entry
    CVec3 mean;         // mean position of its access ways
    CVec3 sum;          // sum of their positions
    CVec3 nearest;      // the access-way position closest to the node
};

/// The clusters of one access-ways node, built the first time it becomes current.
class CGuardNodeRecord
{
  public:
    virtual ~CGuardNodeRecord() = default;

    uint8_t built = 0;
    CAccessWayCluster clusters[kMaxAccessWayClusters];
    CSpatialGraph* graph = nullptr;
    int32_t node = -1; // the node whose ways they are
    uint16_t directionCount = 0;
};

class CWardelTeam : public CTeam
{
  public:
    static CTeamClassRecord s_classRecord;

    CWardelTeam(uint32_t capacity, const char* name);
    ~CWardelTeam() override;

    const CClassRecord* GetClassRecord() const override { return &s_classRecord; }
    /// True when a "DistanceToVIP" value reads as kMinDistanceToVip to
    /// kMaxDistanceToVip metres, the bounds ReadParameter holds it to (inline:
    /// the data compiler checks with it without the behaviours).
    static bool DistanceToVipInRange(const char* value)
    {
        const float metres = ConfigToFloat(value);
        return metres >= kMinDistanceToVip && metres <= kMaxDistanceToVip;
    }
    /// Guard distance 3 m, reads the parameters, then sizes every table; false
    /// without an access-ways graph (configured, or given by SetGraphData before).
    bool Init(CConfigNode* node) override;
    bool ReadParameter(CConfigNode* node) override;

    /// Assigns members to the current guard points (least total squared walk),
    /// then gives each its offset from the VIP and its watched clusters.
    virtual void AssignGuardSlots();
    /// Builds the current node's clusters once, recomputes the guard points; the
    /// number of guard points.
    virtual int16_t UpdateGuardSlots();
    /// The entity's position in the member list, -1 when it is not a member (or, for
    /// the first member, when no access-ways node lies near the VIP). The first
    /// member's question refreshes the guard points when the VIP's node changed, or when
    /// the VIP stands more than half a metre from where they were placed or they were
    /// placed while it walked.
    virtual int16_t GetGuardSlot(const CEntity* entity);

    /// Groups the node's access ways into clusters of directions whose cosine
    /// exceeds cosThreshold. Missing arcs or nodes are skipped; beyond 60
    /// clusters an access way joins the cluster of the nearest direction.
    void BuildNodeClusters(CGuardNodeRecord& record, float cosThreshold, const CAccessWaysData& data,
                           int32_t nodeIndex);
    /// Chooses at most memberCount guard directions covering the record's clusters and
    /// writes their points (distance about `distance` from vip) and, per cluster, the
    /// direction that covers it (kNoCluster: none). Every pass guards at least one cluster,
    /// so M members hold up to min(M, clusters) directions; a cluster goes to the guard
    /// that sees it best from where it will stop (short of a wall between the VIP and its
    /// point, within a goal distance), a guard that does not see its ways turns by up to 30
    /// degrees and steps out by up to 1 m to where it sees more, and of two guards that would stop within
    /// kStopsApart one takes all the ways of both when it sees them as well; a direction
    /// left without ways is dropped (its member may split off a shared way again); a guard
    /// that would stop near another steps out along its direction where it sees its ways as
    /// well. While the VIP stands, a team whose guards do not see every way is placed for
    /// each size from one member up, and keeps a smaller size's guards (its new members
    /// splitting off shared ways, or spare where that too sees less) where they see more, so
    /// that a larger team never sees fewer ways. Clusters whose heading from the VIP is not a
    /// number (a VIP or a distance that is not finite) are not covered.
    int16_t ComputeGuardSlots(const CGuardNodeRecord& record, const CVec3& vip, float distance,
                              CVec3* outPoints, uint16_t* outSlotOfCluster, int32_t memberCount);

    /// Where an escort on the guard point `offset` from the VIP at v stops: the point, or
    /// one body `width` short of a wall between the VIP and it; `reachable` false (and the
    /// VIP's own position) when that wall stands within two widths. True when a wall
    /// pulled it short.
    static bool StopShortOfWalls(const CVec3& v, const CVec3& offset, float width, CVec3& stop,
                                 bool& reachable);

    /// The graph and its data, for hosts and tests that do not configure them by name.
    void SetGraphData(CSpatialGraph* graph, CAccessWaysData* accessWays, CFindNearestData* findNearest);

    CEntity* GetVip() const { return m_vip; }
    void SetVip(CEntity* vip) { m_vip = vip; }
    float GetDistanceToVip() const { return m_distanceToVip; }
    uint32_t GetCapacity() const { return m_capacity; }
    CSpatialGraph* GetGraph() const { return m_graph; }
    CAccessWaysData* GetAccessWays() const { return m_accessWays; }
    /// Node index of the VIP's current access-ways node; kNoCluster before the first refresh.
    uint16_t GetCurrentNode() const { return m_currentNode; }
    uint16_t GetSlotCount() const { return m_slotCount; }
    const CVec3& GetSlotPoint(int32_t slot) const { return m_slotPoints[size_t(slot)]; }
    /// Offset of member i's guard point from the VIP; (0, 0, 0) when it has no slot.
    const CVec3& GetMemberOffset(int32_t member) const { return m_memberOffsets[size_t(member)]; }
    /// True when member i's guard point lies on free floor the team walked to from the VIP and
    /// found room and sight there (a place that sees ways hidden from the line out of the VIP)
    /// behind a wall from the VIP: its escort, once the VIP stands, walks round the wall and
    /// stops on it as it is, never short of the wall.
    bool IsMemberPointOnFreeFloor(int32_t member) const { return m_memberOnFreeFloor[size_t(member)] != 0; }
    /// Member i's watched clusters (60 entries, kNoCluster after the last).
    const uint16_t* GetWatchedList(int32_t member) const { return m_watched[size_t(member)].data(); }
    /// The slot (guard point index) member i was given; -1 when none.
    int32_t GetMemberSlot(int32_t member) const;
    uint16_t GetSlotOfCluster(int32_t cluster) const { return m_slotOfCluster[size_t(cluster)]; }
    /// The record of the current node (null before the first refresh).
    const CGuardNodeRecord* GetCurrentRecord() const;
    /// Once per frame, at the first member's question, before any member thinks: keeps the
    /// members' positions and stopping points as they stand, for every member to read alike
    /// whatever order they think in; while the VIP stands, grows the spare field (found once
    /// per stand, a bounded number of cells per frame) and gives every member that asked for a
    /// spare place one (ResolveSpares); while it walks, drops the field and the spare places.
    void ResolveClaims();
    /// Member i asks for a spare place (true: it has no slot, or gave its slot's stop up) or
    /// stands on its slot (false); asked every tick, answered at the next ResolveClaims.
    void SetSpareWanted(int32_t member, bool wanted);
    /// Member i's body presses on what it meets (a physics body that turns as it walks): the
    /// spares then stand kSpareMargin apart beyond a body width, else kSpareRestMargin.
    void SetMemberPresses(int32_t member, bool presses);
    /// Member i's spare place (a free place near the VIP for a member without a slot) as
    /// an offset from the VIP; false when it holds none. Every refresh clears them.
    bool GetSpareOffset(int32_t member, CVec3& offset) const;
    /// Member i could not reach its spare place: it is dropped, and no place within the spare
    /// spacing of it (nor of the kShunsKept - 1 it shunned before) is given to the member
    /// again while the VIP stands. Not where bodies press: the member keeps its place.
    /// `pluggedByVip`: the standing VIP held it, in a way too narrow to pass it; no place
    /// beyond the VIP from where the member stands is given to it either.
    void ShunSparePlace(int32_t member, bool pluggedByVip);
    /// Member i, on its guard point's slot, is held at the standing VIP, at `at`, on its walk to
    /// the point beyond the VIP where no body passes beside it: the point moves to the member's
    /// own side, to the place nearest it that sees the most of the member's ways (the VIP hides
    /// nothing, boxes do), walked to straight from `at` clear of the VIP's body and apart from
    /// the others' stops; with no such place the member takes a free place as a spare, or,
    /// `keepWhenUnseen` and with no spare in the team (nobody else may watch its ways), keeps
    /// its point beyond the VIP (false then, and it may be placed later). Once per member until
    /// the points are placed again.
    bool PlaceHeldGuard(int32_t member, const CVec3& at, bool keepWhenUnseen);
    /// Member i, on its guard point's slot, is held at the standing VIP on its walk to the point
    /// beyond it: the point, its ways and its slot go to the spare on the point's side of the VIP
    /// (by the walks round it; beyond their reach, the other side of a VIP with two) with the
    /// least walk to it, and the member becomes a spare. False when no spare stands there, the
    /// sides are not known, or the member last stood on that side.
    bool HandPointPastVip(int32_t member);
    /// Members a and b, each on a guard point, trade their points, their ways and their slots:
    /// b stands in a's way to its point, and each walks to the other's. Once per member until
    /// the points are placed again; false when either traded already.
    bool TradeGuardPoints(int32_t a, int32_t b);
    /// Member i, on its slot, is held back among the spares round the standing VIP on its walk
    /// to its stop: until it comes there, no spare place within the guard distance of the VIP
    /// and a body width of its line to the stop is free. Until the VIP's next stand.
    void OpenLane(int32_t member);
    /// Member i, on its slot, walks round the standing VIP to its stop and its next step leads
    /// to `next`: no spare place within the guard distance of the VIP and a body width of that
    /// step is free, so that the spares standing in its way step aside. Until CloseRoundLane.
    void OpenRoundLane(int32_t member, const CVec3& next);
    void CloseRoundLane(int32_t member);
    /// Member i's stopping point on its slot (its guard point, or short of a wall when
    /// `pulled`) as an offset from the VIP, for the others to keep clear of. Every refresh
    /// clears them.
    void SetStopOffset(int32_t member, const CVec3& offset, bool pulled);
    void DropStopOffset(int32_t member);
    /// True when another member that goes first stopped, at the start of this frame, within
    /// `spacing` (horizontally) of `point`: one on its guard point goes before one pulled
    /// short, else the lower index.
    bool IsStopTaken(const CVec3& point, int32_t member, bool pulled, float spacing) const;
    /// Member i's position at the start of this frame, and whether it stood still then.
    const CVec3& GetMemberPosition(int32_t member) const { return m_positions[size_t(member)]; }
    bool IsMemberStill(int32_t member) const { return m_still[size_t(member)] != 0; }
    /// Member i stood still on its target (its spare place or its stop), or stalled just short
    /// of its place, at the start of this frame.
    bool IsMemberAtRest(int32_t member) const { return m_atRest[size_t(member)] != 0; }
    /// Spare i was sent to a place past the VIP that plugs the way to it, round the walls: it
    /// plans its walk round the VIP's body until it reaches the place or gives it up.
    bool GoesRoundVip(int32_t member) const
    {
        return member >= 0 && size_t(member) < m_goesRound.size() && m_goesRound[size_t(member)] != 0;
    }
    /// Member i tells whether it stands on its target, or stalled just short of its place
    /// (read at the start of the next frame).
    void SetMemberOnTarget(int32_t member, bool onTarget);
    /// The members counted by the frame's snapshot.
    int32_t GetSnapshotCount() const { return int32_t(m_positions.size()); }
    /// capacity! saturated at 100000; exhaustive search runs while it is below 10000.
    int64_t GetPermutationCount() const { return m_permutationCount; }
    int32_t GetTrialCount() const { return m_trialCount; }
    bool IsReady() const { return m_ready; }

  private:
    CGuardNodeRecord* RecordOf(int32_t nodeIndex);
    /// Places the guards of a team of memberCount as the directions' passes give them,
    /// then by sight (ComputeGuardSlots' account), into the layout; its number of directions.
    int32_t PlaceGuards(const CGuardNodeRecord& record, const CVec3& vip, float distance, int32_t memberCount,
                        CVec3* outPoints, CGuardLayout& layout);
    /// Copies the working directions, points, stops and sights of `count` guards into the layout.
    void KeepLayout(int32_t count, const CVec3* points, CGuardLayout& layout) const;
    /// Makes the layout's guards the working ones; their number.
    int32_t TakeLayout(const CGuardLayout& layout, CVec3* points);
    /// What the working guards see of the ways they hold.
    CWaysSeen SeenWays(const CGuardNodeRecord& record, const uint16_t* slotOfCluster) const;
    /// Gives members beyond the k directions a direction of their own, each at the
    /// shared cluster farthest from its guard's, with its point; the new number of directions.
    int32_t SplitSharedDirections(const CGuardNodeRecord& record, const float* heading, int32_t k,
                                  int32_t memberCount, uint16_t* slotOfCluster, const CGuardPlace& place,
                                  CVec3* points);
    /// The ways of guard i (their positions and cluster indices) and, in `seen`, how many of them
    /// it sees from every sight place; their number.
    int32_t GuardWays(const CGuardNodeRecord& record, const uint16_t* slotOfCluster, int32_t i, CVec3* ways,
                      int32_t* ids, int32_t& seen) const;
    /// The place nearest `from` that sees the most of the `count` ways (cluster indices `ids`),
    /// half the guard distance or more from the VIP, within the guard distance where one there
    /// sees any of them (else within twice it), walked to from the VIP (in clear line from it
    /// where a place that sees as many is), with room for a body and clear of the stops of the
    /// k guards other than `guard`; failing those, once the VIP stands, on the middle of the
    /// widest band of floor, narrower than the sight places round a stop, that sees one of the
    /// ways through a slit (clear of the other stops by their rest spread as well); false when
    /// none sees any. `seeingAll`: only a place within the guard distance that sees all of them.
    /// `allows`, when given: only a place it allows. The place is its guard's stop.
    bool FindPlaceInSight(const CVec3& from, const CVec3* ways, const int32_t* ids, int32_t count,
                          int32_t guard, int32_t k, const CGuardPlace& place, bool seeingAll, CVec3& found,
                          const std::function<bool(const CVec3&)>& allows = nullptr);
    /// Where the guard of direction i stops (as its escort will: on the point when it lies
    /// `onFreeFloor`, else short of a wall between the VIP and it) and which clusters it sees
    /// from there; the direction is marked on free floor only where such a wall stands.
    void FindSights(int32_t i, const CGuardNodeRecord& record, const CGuardPlace& place, const CVec3& point,
                    bool onFreeFloor);
    /// Moves guard i to a place found on free floor: its point, its direction and its sights
    /// from there, where it stops as it is.
    void MoveGuardTo(int32_t i, const CGuardNodeRecord& record, const CGuardPlace& place, const CVec3& found,
                     CVec3* points);
    /// Direction i's sights from its stopping point as it stands (none when unreachable).
    void SightsFrom(int32_t i, const CGuardNodeRecord& record, bool reachable);
    /// Finds each guard's stopping point from its point again and moves it, where it does not
    /// see all its guard's ways, to the nearest place round it, with room for a body, that
    /// sees more of them, as the escort does on arrival.
    void SettleStops(const CGuardNodeRecord& record, int32_t k, const uint16_t* slotOfCluster,
                     const CGuardPlace& place, const CVec3* points);
    /// Turns each guard that does not see all its ways, or whose stopping point has no room
    /// for a body, by up to 30 degrees, and steps it out by up to 1 m, to the nearest place
    /// with room from which it sees more of them (as many, when it had no room).
    void LookBeside(const CGuardNodeRecord& record, int32_t k, const uint16_t* slotOfCluster,
                    const CGuardPlace& place, CVec3* points);
    /// Moves each guard that sees none of its ways from where it stops to the nearest place,
    /// within the guard distance of the VIP (else twice it), that sees the most of them
    /// (FindPlaceInSight), and one that sees some of them to the nearest place within the guard
    /// distance that sees them all, where there is one; it stops there as it is. True when it
    /// moved any.
    bool SeekSight(const CGuardNodeRecord& record, int32_t k, const uint16_t* slotOfCluster,
                   const CGuardPlace& place, CVec3* points);
    /// Where none of the k guards sees any of its ways and the VIP stands, moves the guard of
    /// the way nearest the VIP to the place nearest the VIP, within the guard distance of that
    /// way, that sees it (CGuardSightSearch::FindNearWay): a team that sees nothing watches
    /// nothing.
    void WatchNearestWayFromNearIt(const CGuardNodeRecord& record, int32_t k, const uint16_t* slotOfCluster,
                                   const CGuardPlace& place, CVec3* points);
    /// The stops of the first k guards but `guard` into `taken` (at most kMaxAccessWayClusters);
    /// their number.
    int32_t OtherStops(int32_t guard, int32_t k, CVec3* taken) const;
    /// Starts the search round the VIP for places that see (m_sightSearch) unless it runs.
    void StartSightSearch(const CGuardPlace& place);
    /// Moves each guard whose stopping point shuts a way with another's (ClosesWayWithGuard)
    /// to the nearest place, within the guard distance of the VIP (else twice it), that sees
    /// as many of its ways and shuts none, where there is one. True when it moved any.
    bool OpenShutWays(const CGuardNodeRecord& record, int32_t k, const uint16_t* slotOfCluster,
                      const CGuardPlace& place, CVec3* points);
    /// Moves a guard whose stopping point lies near another's out along its direction, by
    /// up to 1.5 m, where it sees its ways as well.
    void SpreadCloseGuards(const CGuardNodeRecord& record, int32_t k, const uint16_t* slotOfCluster,
                           const CGuardPlace& place, CVec3* points);
    /// Gives every cluster whose guard does not see it to the guard of the nearest direction
    /// that does.
    void GiveWaysToGuardsThatSeeThem(const CGuardNodeRecord& record, const float* heading, int32_t k,
                                     uint16_t* slotOfCluster) const;
    /// True when a guard stopping at `stop`, with the stop of one of the k guards other than
    /// `guard`, closes a way between walls to the others (BodiesCloseWay, a lane of
    /// kStopsApart).
    bool ClosesWayWithGuard(const CVec3& stop, int32_t guard, int32_t k) const;
    /// Folds a direction into another whose guard stops too close to it, or closes a way with
    /// it, and sees all its ways, drops directions left without ways; the new number of
    /// directions.
    int32_t FoldCrowdedDirections(const CGuardNodeRecord& record, int32_t k, CVec3* points,
                                  uint16_t* slotOfCluster);
    /// The share of the sight places round direction i's stop from which it sees cluster e.
    float SightOf(int32_t i, int32_t e) const
    {
        return m_sight[size_t(i) * kMaxAccessWayClusters + size_t(e)];
    }
    /// The width of the members' bodies (BodyWidthOf the first member).
    float MemberWidth() const;
    void OfferAssignment(const CPermutationCounter& candidate, double& best, bool& first);
    /// Gives every member that asks for a spare place and does not stand on its own one of the
    /// nearest free places (PackSparePlaces), matched to those spares for the least squared
    /// walk in all; a spare keeps off the place it could not reach. Then MoveSpareInwards.
    void ResolveSpares();
    /// What the team knew of the VIP's last stand goes: the holes guards stepped into, its
    /// rest, the spares' places and the places they kept off.
    void ForgetStand();
    /// A spare that could not reach its place since the last frame trades with the one
    /// standing on the place nearest to it, within kSpareTradeReach spacings, that does not keep
    /// off that place too (Shuns); one that could not reach kHemmedTries places stands on the
    /// nearest spot with room (RoomNear).
    void TradeBlockedPlaces();
    /// The spot nearest member i, within kHemmedReach spacings and in clear line, where its body
    /// fits on the spare field's floor a spacing from every other member and packed place, and
    /// which is a free place (IsSparePlaceFree: one the member keeps on the next frame); false
    /// when none is.
    bool RoomNear(int32_t member, CVec3& spot) const;
    /// A spare held back from `wanted`, the place it could not reach, by a guard at rest on its
    /// stop in its way (within a body width of its line to the place and kSpareTradeReach
    /// spacings of it: on its stop in a gap's mouth, the place in the room beyond, which the
    /// guard walks to straight past the bodies standing round it): the guard walks on to the
    /// place as a spare, and the spare, beside the guard's stop, takes its guard point.
    void GuardTradesWithBlocked(int32_t member, const CVec3& wanted);
    /// Every kSpareMoveEvery seconds, moves the spare nearest to the nearest free place that
    /// one can take, of those whose places lie a band or more farther out, to it, or shifts a
    /// file of spares into it (ShiftSparesIntoHole); where none moves, StepSpareInwards.
    void MoveSpareInwards();
    /// Every kSpareMoveEvery seconds while the VIP plugs the way between its sides and their
    /// floors are found to meet round the walls: of the spares on a side that holds more of
    /// them than of the nearest free places (by walk from the VIP, one per spare), the ones
    /// farthest out walk round to the nearest free place left on another side that is kRoundGain
    /// of walk nearer the VIP than where each stands or walks to, where the walk round is no
    /// longer than the two walks from the VIP and kRoundSlack (through the VIP, were it not
    /// there).
    void SendSparesRoundVip();
    /// Every spare at rest on its place that has a spot within a spacing of it nearer the VIP
    /// by a band of walk, which only its own place keeps from being a free place, steps to the
    /// nearest such spot by walk, the spares nearest the VIP first.
    void StepSpareInwards();
    /// A free place that only a guard standing on its stop lies between and the spares beyond
    /// it (in an aisle a body wide or two, none passes a body standing): the guard steps into
    /// the place as a spare, and the spare beyond it nearest its stop takes its guard point.
    /// False when no guard does.
    bool GuardStepsIntoHole(size_t hole);
    /// Member `guard` hands its point to member `spare` and takes the free place m_packed[place]
    /// as a spare, which no guard steps into or trades for again this stand.
    void GuardTakesPlace(int32_t guard, int32_t spare, size_t place);
    /// A free place (m_packed[hole]) that no spare farther out walks straight to: spares at
    /// rest on their places in a file of at most kShiftLongest, each kShiftReach spacings or
    /// less from the place of the one ahead and walking straight to it as that one leaves, the
    /// first to the hole, shift along; of such files, the one whose last leaves the place
    /// farthest out (a band or more farther out than the hole), the shortest of equals.
    /// Once a stand for each hole; false when no such file is.
    bool ShiftSparesIntoHole(size_t hole);
    /// A guard standing still on its claimed stop, within half a spare's `spacing` of it.
    bool RestsOnStop(size_t member, float spacing) const;
    /// True when member i walks straight to `to`: no wall across its body's way, no other
    /// member standing still in it, nor two still on either side of it less than a body
    /// width apart, nor one still beside it with a wall too near on its other side, and it
    /// passes the standing VIP no nearer than a body walking past it comes (OnOwnSide).
    /// `leaving`: a member that leaves `to` as this one walks there (none by default).
    bool WalksStraightTo(int32_t member, const CVec3& to, int32_t leaving = -1);
    /// Member `from`'s guard point, its ways and its slot go to member `to`, a spare; `from` is a
    /// spare from now on.
    void HandGuardPoint(int32_t from, int32_t to);
    /// Members a and b swap their guard points, their ways and their slots, and each finds its
    /// stop again.
    void SwapGuardPoints(int32_t a, int32_t b);
    /// Into m_packed, `count` places a spare's spacing apart: the free places the spares stand
    /// on (m_packedBy: the spare), then the nearest free places of the spare field by walk
    /// from the VIP, and one more for each of those beyond the VIP from a spare still walking
    /// whose way it plugged, or kept off by every spare still walking (m_shunnedPacked); once
    /// every spare stands at rest, a place a little short of the spacing eases within its cell
    /// (EaseApart) where bodies press on nothing. A spare on a place no longer free holds none.
    void PackSparePlaces(int32_t count);
    /// Where bodies press on nothing, splits the spare field's floor by the VIP and the members
    /// at rest (m_restingBodies), and finds each spare's region (m_spareRegion).
    void SplitFloorByRestingBodies();
    /// False when the bodies at rest shut the spare off from the place.
    bool CanReach(int32_t member, const CVec3& place) const;
    /// True when `point` lies a spacing (horizontally) from every place packed so far but the
    /// one at index `except` (none by default).
    bool ApartFromPacked(const CVec3& point, float spacing, size_t except = SIZE_MAX) const;
    /// A place of the field short of `spacing` by less than half a cell from places packed
    /// and stops whose members stand on them moves within its cell, on a finer grid, to the
    /// nearest spot clear of them all where a spare has room; false when none is.
    bool EaseApart(CVec3& point, float spacing) const;
    /// Member i's claim on the floor as an offset from the VIP (its stop, else its guard point
    /// until it finds its stop); false when it claims none (a spare, or no point).
    bool ClaimedStop(size_t member, CVec3& offset) const;
    /// True when member i keeps off `place`: within a spare's spacing of one it could not reach
    /// (GaveUpNear), or beyond the VIP from the member where the VIP plugged its way
    /// (VipPluggedWay).
    bool Shuns(int32_t member, const CVec3& place) const;
    /// True when `place` lies within a spare's spacing of a place member i could not reach.
    bool GaveUpNear(int32_t member, const CVec3& place) const;
    /// True when the straight line from `from` to `to` passes the standing VIP no nearer than
    /// a body walking past it comes (its keep-out, and the lane it needs), or no nearer than
    /// a lane inside where `from` lies.
    bool OnOwnSide(const CVec3& from, const CVec3& to) const;
    /// True when the VIP held member i on its way to a place before, and `place` lies beyond the
    /// VIP from `from`: the straight line between them passes it (OnOwnSide), or the spare
    /// field's walks to the two leave the VIP by different sides.
    bool VipPluggedWay(int32_t member, const CVec3& from, const CVec3& place) const;
    /// How near the standing VIP a member's body comes walking past it: the VIP's keep-out for
    /// a member's width, and the lane the member needs.
    float PassingReach() const;
    /// True when `point` lies at least SpareFirst from the VIP and `spacing` (horizontally)
    /// from the stopping point of every member on its slot, and from the guard point of one
    /// that has not found its stop yet, and, until the whole team has come to rest at this
    /// stand, a body there leaves a way open beside each of them (BodiesCloseWay).
    bool IsSparePlaceFree(const CVec3& point, float spacing) const;
    /// How far apart spare places lie: a body width and a margin.
    float SpareSpacing() const;
    /// How far from the VIP the nearest spare place lies at the least.
    float SpareFirst() const;

    uint32_t m_capacity;
    CEntity* m_vip = nullptr;
    float m_distanceToVip = 0.0f;
    std::vector<std::unique_ptr<CGuardNodeRecord>> m_nodeRecords; // per node index, made on first use
    CSpatialGraph* m_graph = nullptr;
    CFindNearestData* m_findNearest = nullptr;
    CAccessWaysData* m_accessWays = nullptr;
    std::vector<CVec3> m_slotPoints;
    std::vector<uint8_t> m_slotOnFreeFloor; // [slot]: its point found on free floor, stood on as it is
    uint16_t m_slotOfCluster[kMaxAccessWayClusters];
    std::vector<CVec3> m_memberOffsets;
    std::vector<uint8_t> m_memberOnFreeFloor;    // [member]: as its slot's m_slotOnFreeFloor
    std::vector<uint8_t> m_heldPlaced;           // [member]: its point was moved off the VIP's far side
    std::vector<std::vector<float>> m_distances; // [member][slot]
    std::vector<int16_t> m_bestAssignment;       // [slot] -> member
    uint16_t m_slotCount = 0;
    uint16_t m_currentNode = kNoCluster;
    CVec3 m_slotVip;                              // where the VIP stood when the guard points were placed
    bool m_placedWalking = false;                 // and whether it walked then, or since
    std::vector<std::vector<uint16_t>> m_watched; // [member][60]
    std::vector<CVec3> m_spareOffsets;            // [member], offsets from the VIP
    std::vector<float> m_spareKept;               // [member], until when it keeps its place
    std::vector<float> m_spareFrom;               // [member], its walk from the VIP this frame
    std::vector<uint8_t> m_hasSpare;              // [member]
    std::vector<uint8_t> m_wantsSpare;            // [member], as asked since the last ResolveClaims
    std::vector<uint8_t> m_presses;               // [member]: its body presses on what it meets
    std::vector<uint8_t> m_onTarget;              // [member]: it stands on its target, as it told
    bool m_crowdPresses = false;                  // some member's body presses, as the frame started
    bool m_teamRested = false;                    // every member came to rest at this stand
    std::vector<uint8_t> m_shuns;                 // [member]: the places it keeps off while the VIP stands
    std::vector<CVec3> m_shunned;                 // [member][kShunsKept], their positions
    std::vector<uint8_t> m_pluggedByVip;          // [member]: the VIP plugged its way to a place
    std::vector<uint8_t> m_tradedPoint;           // [member]: traded its guard point since they were placed
    std::vector<int32_t> m_pluggedSide;           // [member]: the VIP's side of that place, -1 if none
    std::vector<uint8_t> m_goesRound;             // [member]: sent round the walls to a place past the VIP
    std::vector<int32_t> m_memberSide;            // [member]: the VIP's side it last stood on, -1 if none
    float m_nextRoundSend = 0.0f;                 // when SendSparesRoundVip next looks
    std::vector<CSparePlace> m_roundPlaces;       // SendSparesRoundVip: the nearest free places
    std::vector<int32_t> m_roundSides;            // [place of m_roundPlaces]: its side
    std::vector<int32_t> m_sideSpares;            // [side]: spares on it (SendSparesRoundVip)
    std::vector<int32_t> m_sidePlaces;            // [side]: its share of the nearest free places
    std::vector<int32_t> m_sideListed;            // [side]: its places listed in m_roundPlaces
    std::vector<int32_t> m_sideSurplus;           // [side]: its spares beyond its share, still to send
    std::vector<uint8_t> m_roundTaken;            // [place of m_roundPlaces]: its side's own, or a spare's
    std::vector<uint8_t> m_lanes;                 // [member]: a guard held among the spares (OpenLane)
    std::vector<uint8_t> m_roundLanes;            // [member]: a guard walking round the VIP (OpenRoundLane)
    std::vector<CVec3> m_roundLaneEnds;           // [member]: the end of its next step
    std::vector<uint8_t> m_blocked;               // [member]: could not reach its place this frame
    std::vector<CVec3> m_stopOffsets;             // [member], offsets from the VIP
    std::vector<uint8_t> m_hasStop;               // [member]
    std::vector<uint8_t> m_stopPulled;            // [member]
    std::vector<CVec3> m_claimOffsets;            // [member]: the stops as the frame started
    std::vector<uint8_t> m_claimHas;              // [member]
    std::vector<uint8_t> m_claimPulled;           // [member]
    std::vector<CVec3> m_positions;               // [member], as the frame started
    std::vector<uint8_t> m_still;                 // [member]
    std::vector<uint8_t> m_atRest;                // [member]: still and on its target
    float m_claimsTime = -1.0f;                   // the frame the claims were resolved for
    CSpareField m_spareField;
    CSpareField m_roundField;     // the same floor, grown until the VIP's sides meet (SendSparesRoundVip)
    bool m_spareShort = true;     // the last packing found fewer places than it wanted
    float m_spareFarthest = 0.0f; // the field's reach (world units of walk)
    std::vector<int32_t> m_spareOrder;   // the members asking for spare places
    std::vector<int32_t> m_toPlace;      // the spares walking to a place, as the packing found them
    std::vector<CVec3> m_restingBodies;  // the VIP and the members at rest, which split the floor
    std::vector<int32_t> m_spareRegion;  // [member]: its region of the floor so split, -1 if none
    int32_t m_shunnedPacked = 0;         // free places packed that are none for them (PackSparePlaces)
    std::vector<CSparePlace> m_packed;   // the free places for them, nearest first
    std::vector<CVec3> m_steppedInto;    // holes a guard stepped into, or traded for, during this stand
    std::vector<int32_t> m_packedBy;     // [place]: the spare that holds it, -1 when none
    std::vector<size_t> m_beside;        // still members beside a straight walk (WalksStraightTo)
    std::vector<uint8_t> m_onPlace;      // [member]: it stands on a packed place (StepSpareInwards)
    std::vector<int32_t> m_shiftInto;    // [place]: the place its spare shifts into, -1 if none
    std::vector<int32_t> m_shiftLength;  // [place]: the spares in the file from the hole to it
    std::vector<size_t> m_shiftQueue;    // the places whose spares joined the file, in turn
    std::vector<CVec3> m_shiftedInto;    // holes a file of spares shifted into during this stand
    std::vector<int32_t> m_matchRows;    // the spares to place
    std::vector<int32_t> m_matchColumns; // the places for them (in m_packed)
    std::vector<double> m_matchCost;     // [row][column]
    float m_nextSpareMove = 0.0f;        // when a spare may next move to a nearer place
    CLeastCostMatching m_matching;
    std::vector<uint8_t> m_absorbed; // per access way of the node being clustered
    std::vector<int32_t> m_directions;
    std::vector<CVec3> m_stops;         // [direction]: where its guard stops
    std::vector<uint8_t> m_onFreeFloor; // [direction]: its point found on free floor, its stop as it is
    std::vector<float> m_sight;         // [direction][cluster]: share of its guard's sight places that see it
    std::unique_ptr<CGuardSightSearch> m_sightSearch; // for guards that see none of their ways
    CPermutationCounter m_counter;
    CPermutationCounter m_zeroCounter;
    int64_t m_permutationCount = 1;
    int32_t m_trialCount = 1;
    bool m_ready = false;
};

/// Non-zero: the escort team and agents draw guard points, access ways and path points
/// through the host's draw callbacks. The host toggles it (F1 in the demo); 0 at start.
extern uint8_t ShowCoverage;

} // namespace Zelk
