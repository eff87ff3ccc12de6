// The escort team: clusters of access ways, guard directions and points, and the
// assignment of members to guard points.
#include "ai/behaviours/escort_rest.h"
#include "ai/behaviours/sector_window.h"
#include "ai/behaviours/wardel_team.h"
#include "ai/runtime/attribute.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/host.h"
#include "ai/runtime/random.h"
#include "ai/testhost/testclasses.h"
#include "escort_test_host.h"
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <set>

namespace Zelk {
namespace {

using EscortTest::CStar;
using EscortTest::MakeStar;
using EscortTest::WaysAtHeadings;

class WardelTeamTest : public ::testing::Test
{
  protected:
    void SetUp() override { EscortTest::StartWorld(); }
    void TearDown() override
    {
        delete m_team;
        m_team = nullptr;
        for (CEntity* e : m_entities)
            delete e;
        m_entities.clear();
        EscortTest::StopWorld();
    }

    // A team of `capacity` over the star, guarding a VIP at the star's centre.
    CWardelTeam& MakeTeam(uint32_t capacity, const CStar& star, const CVec3& vipPosition)
    {
        m_team = new CWardelTeam(capacity, "escorts");
        m_team->SetGraphData(star.graph.get(), star.data.get(), nullptr);
        EXPECT_TRUE(m_team->Init(nullptr));
        m_team->SetVip(MakeEntity("vip", vipPosition));
        return *m_team;
    }

    /// The star's clusters around its centre, as the team builds them.
    static CGuardNodeRecord ClustersOf(CWardelTeam& team, const CStar& star)
    {
        CGuardNodeRecord record;
        record.graph = star.graph.get();
        team.BuildNodeClusters(record, 0.999f, *star.data, 0);
        return record;
    }

    /// Where an escort `width` wide sent to `point` stops, found by a ray of its own: the point,
    /// or a body width short of a wall on the way from the VIP (or just beyond the point).
    static CVec3 StopOf(const CVec3& vip, const CVec3& point, float width)
    {
        CHitRecord hit;
        return HostRayCast(vip, vip + (point - vip) * 1.2f, nullptr, kHostQueryWalls, &hit)
                   ? hit.point + (vip - hit.point).GetNormalized() * width
                   : point;
    }

    /// Where the escort holding each of the team's guard slots comes to rest: on its point where
    /// that lies on free floor, else where it stops on the way from the VIP, settled round there
    /// as an escort does on arrival (SettleForSight); a slot nobody holds rests at the VIP.
    static std::vector<CVec3> GuardRests(CWardelTeam& team, const std::vector<CEntity*>& members, float width)
    {
        const CVec3 vip = team.GetVip()->GetPosition();
        const CGuardNodeRecord* record = team.GetCurrentRecord();
        std::vector<CVec3> rests(team.GetSlotCount(), vip);
        for (int32_t m = 0; m < int32_t(members.size()); ++m) {
            const int32_t slot = team.GetMemberSlot(m);
            if (slot < 0 || record == nullptr)
                continue;
            const CVec3 point = vip + team.GetMemberOffset(m);
            const CVec3 stop = team.IsMemberPointOnFreeFloor(m) ? point : StopOf(vip, point, width);
            std::vector<CVec3> ways;
            for (int32_t e = 0; e < kMaxAccessWayClusters; ++e)
                if (record->clusters[e].InUse() && team.GetSlotOfCluster(e) == slot)
                    ways.push_back(record->clusters[e].nearest);
            rests[size_t(slot)] = SettleForSight(stop, ways.data(), int32_t(ways.size()), width, 1.0f);
        }
        return rests;
    }

    /// Every way of the team's current record is in clear line from where its guard rests.
    static void ExpectEveryWaySeenFromItsGuard(const CWardelTeam& team, const std::vector<CVec3>& rests)
    {
        const CGuardNodeRecord* record = team.GetCurrentRecord();
        ASSERT_NE(record, nullptr);
        for (int32_t e = 0; e < kMaxAccessWayClusters; ++e) {
            if (!record->clusters[e].InUse())
                continue;
            const CVec3 way = record->clusters[e].nearest;
            const int32_t slot = team.GetSlotOfCluster(e);
            ASSERT_LT(slot, int32_t(rests.size()))
                << "no guard for the way at (" << way.x << ", " << way.z << ")";
            const CVec3 rest = rests[size_t(slot)];
            CHitRecord hit;
            EXPECT_FALSE(HostRayCast(rest, way, nullptr, kHostQueryWalls, &hit))
                << "the way at (" << way.x << ", " << way.z << ") is hidden from its guard at (" << rest.x
                << ", " << rest.z << ")";
        }
    }

    CEntity* MakeEntity(const char* name, const CVec3& position)
    {
        CEntity* e = new CTestEntity(name, nullptr);
        e->SetPosition(position);
        m_entities.push_back(e);
        return e;
    }

    std::vector<CEntity*> AddMembers(const std::vector<CVec3>& positions)
    {
        std::vector<CEntity*> members;
        for (const CVec3& p : positions) {
            members.push_back(MakeEntity("escort", p));
            EXPECT_TRUE(m_team->AddMember(members.back()));
        }
        return members;
    }

    CWardelTeam* m_team = nullptr;
    std::vector<CEntity*> m_entities;
};

TEST(SectorWindowTest, WindowIsCentredAndWrapsAround)
{
    float acc[360] = {};
    AddCosineWindow(acc, 360, -10.0f);
    EXPECT_FLOAT_EQ(acc[350], 1.0f);
    EXPECT_EQ(FindMaxSector(acc, 360), 350);
    int nonZero = 0;
    for (float a : acc)
        nonZero += a != 0.0f ? 1 : 0;
    EXPECT_EQ(nonZero, 51);
    EXPECT_NEAR(acc[325], 0.0f, 1e-6f);
    EXPECT_GT(acc[340], 0.5f);
    EXPECT_EQ(acc[324], 0.0f);
    float empty[4] = {};
    EXPECT_EQ(FindMaxSector(empty, 4), -1);
    // Headings that are not numbers add nothing; any finite one lands in the table.
    float far[360] = {};
    for (const float heading : {std::nanf(""), INFINITY, -INFINITY})
        AddCosineWindow(far, 360, heading);
    EXPECT_EQ(FindMaxSector(far, 360), -1);
    AddCosineWindow(far, 360, 3.6e9f + 10.0f); // 3600000010 is 10 modulo 360
    AddCosineWindow(far, 360, -1e30f);
    EXPECT_GT(FindMaxSector(far, 360), -1);
    MarkSectorWindow(acc, 360, 0, 2);
    EXPECT_EQ(acc[358], -1.0f);
    EXPECT_EQ(acc[2], -1.0f);
}

struct ClusterCase
{
    const char* name;
    std::vector<float> headings;
    int clusters;
};

TEST_F(WardelTeamTest, AccessWaysGroupIntoDirectionClusters)
{
    const ClusterCase cases[] = {
        {"one way", {0.0f}, 1},
        {"one degree apart", {10.0f, 11.0f}, 1},
        {"three degrees apart", {10.0f, 13.0f}, 2},
        {"crossing", {0.0f, 90.0f, 180.0f, 270.0f}, 4},
        {"pair and single", {45.0f, 45.5f, 200.0f}, 2},
    };
    for (const ClusterCase& c : cases) {
        const CVec3 centre(5.0f, 0.0f, 5.0f);
        CStar star = MakeStar(centre, WaysAtHeadings(centre, 6.0f, c.headings));
        CWardelTeam& team = MakeTeam(4, star, centre);
        CGuardNodeRecord record = ClustersOf(team, star);
        int inUse = 0;
        int ways = 0;
        for (const CAccessWayCluster& cluster : record.clusters)
            if (cluster.InUse()) {
                ++inUse;
                ways += cluster.count;
            }
        EXPECT_EQ(inUse, c.clusters) << c.name;
        EXPECT_EQ(ways, int(c.headings.size())) << c.name;
        delete m_team;
        m_team = nullptr;
    }
}

TEST_F(WardelTeamTest, MoreThanSixtyDirectionsFoldIntoTheNearestCluster)
{
    std::vector<float> headings;
    for (int i = 0; i < 90; ++i)
        headings.push_back(float(i) * 4.0f);
    const CVec3 centre(0.0f, 0.0f, 0.0f);
    CStar star = MakeStar(centre, WaysAtHeadings(centre, 10.0f, headings));
    CWardelTeam& team = MakeTeam(4, star, centre);
    CGuardNodeRecord record = ClustersOf(team, star);
    int ways = 0;
    for (const CAccessWayCluster& cluster : record.clusters) {
        ASSERT_TRUE(cluster.InUse());
        ways += cluster.count;
    }
    EXPECT_EQ(ways, 90);
    // Every cluster around the whole circle is still covered, each member guarding.
    CVec3 points[4];
    uint16_t slotOf[kMaxAccessWayClusters];
    const int k = team.ComputeGuardSlots(record, centre, 3.0f, points, slotOf, 4);
    EXPECT_EQ(k, 4);
    for (int e = 0; e < kMaxAccessWayClusters; ++e)
        EXPECT_LT(int(slotOf[e]), k) << e;
}

TEST_F(WardelTeamTest, MissingArcsAreSkipped)
{
    const CVec3 centre(0.0f, 0.0f, 0.0f);
    CStar star = MakeStar(centre, WaysAtHeadings(centre, 6.0f, {0.0f, 90.0f, 180.0f}));
    CWardelTeam& team = MakeTeam(3, star, centre);
    const uint16_t* list = nullptr;
    ASSERT_EQ(star.data->GetAccessWays(0, list), 3);
    star.graph->RemoveArc(list[1]);
    CGuardNodeRecord record = ClustersOf(team, star);
    int inUse = 0;
    for (const CAccessWayCluster& cluster : record.clusters)
        inUse += cluster.InUse() ? 1 : 0;
    EXPECT_EQ(inUse, 2);
}

struct GuardCase
{
    const char* name;
    std::vector<float> headings;
    int members;
    std::vector<CVec3> points; // expected guard points around a VIP at the origin
};

TEST_F(WardelTeamTest, GuardPointsFaceTheAccessWays)
{
    const float d = 3.0f;
    const GuardCase cases[] = {
        {"crossing", {0.0f, 90.0f, 180.0f, 270.0f}, 4, {{0, 0, d}, {d, 0, 0}, {0, 0, -d}, {-d, 0, 0}}},
        {"corridor", {0.0f, 180.0f}, 4, {{0, 0, d}, {0, 0, -d}}},
        {"dead end", {90.0f}, 3, {{d, 0, 0}}},
        // Two guards' windows reach one way each: both members get a direction, and the
        // ways beyond both windows go to the nearer of the two.
        {"crossing, two guards", {0.0f, 90.0f, 180.0f, 270.0f}, 2, {{0, 0, d}, {d, 0, 0}}},
        {"no guard", {0.0f}, 0, {}},
    };
    for (const GuardCase& c : cases) {
        const CVec3 centre(0.0f, 0.0f, 0.0f);
        CStar star = MakeStar(centre, WaysAtHeadings(centre, 8.0f, c.headings));
        CWardelTeam& team = MakeTeam(4, star, centre);
        CGuardNodeRecord record = ClustersOf(team, star);
        CVec3 points[4];
        uint16_t slotOf[kMaxAccessWayClusters];
        const int k = team.ComputeGuardSlots(record, centre, d, points, slotOf, c.members);
        ASSERT_EQ(k, int(c.points.size())) << c.name;
        for (int i = 0; i < k; ++i) {
            // Headings are whole degrees (truncated): a point may lie up to a degree round.
            EXPECT_NEAR(points[i].x, c.points[size_t(i)].x, 0.06f) << c.name << " " << i;
            EXPECT_NEAR(points[i].y, c.points[size_t(i)].y, 1e-4f) << c.name << " " << i;
            EXPECT_NEAR(points[i].z, c.points[size_t(i)].z, 0.06f) << c.name << " " << i;
        }
        // Every cluster is covered by some guard.
        for (int e = 0; e < int(c.headings.size()) && k > 0; ++e)
            EXPECT_NE(slotOf[e], kNoCluster) << c.name;
        delete m_team;
        m_team = nullptr;
    }
}

// Large teams narrow the covering window below the spacing of the clusters: a coverage
// peak between two clusters then covers neither. Each pass must still cover a cluster,
// so that no direction repeats and any team at least as large as the number of
// directions covers them all; members beyond that stay without a direction.
TEST_F(WardelTeamTest, EveryTeamSizeCoversEveryDirection)
{
    // Twelve directions, some close together, as around the sample hall's middle.
    const std::vector<float> headings = {0, 8, 16, 45, 90, 100, 135, 180, 190, 225, 270, 315};
    const CVec3 centre(0.0f, 0.0f, 0.0f);
    CStar star = MakeStar(centre, WaysAtHeadings(centre, 8.0f, headings));
    for (const int members : {12, 13, 16, 24, 32}) {
        SCOPED_TRACE(members);
        CWardelTeam& team = MakeTeam(uint32_t(members), star, centre);
        CGuardNodeRecord record = ClustersOf(team, star);
        std::vector<CVec3> points(static_cast<size_t>(members));
        uint16_t slotOf[kMaxAccessWayClusters];
        const int k = team.ComputeGuardSlots(record, centre, 3.0f, points.data(), slotOf, members);
        EXPECT_LE(k, int(headings.size()));
        for (int e = 0; e < int(headings.size()); ++e) {
            EXPECT_NE(slotOf[e], kNoCluster) << "cluster " << e;
            EXPECT_LT(int(slotOf[e]), k);
        }
        // No two guard points on one spot.
        for (int i = 0; i < k; ++i)
            for (int j = i + 1; j < k; ++j)
                EXPECT_GT((points[size_t(i)] - points[size_t(j)]).Length(), 0.1f) << i << " " << j;
        delete m_team;
        m_team = nullptr;
    }
}

// Ways all round the VIP: every member gets its own guard direction, as many as there
// are clusters at most, and every way is given to one of them. A team that fell back to
// fewer guards (one wide window covers all) would leave members idle.
TEST_F(WardelTeamTest, EveryMemberHoldsItsOwnDirection)
{
    // Twelve ways round a courtyard, off the whole degrees, at two distances.
    std::vector<float> headings;
    for (int i = 0; i < 12; ++i)
        headings.push_back(7.3f + 30.0f * float(i));
    const CVec3 centre(0.4f, 0.0f, -0.7f);
    std::vector<CVec3> ways = WaysAtHeadings(centre, 8.0f, headings);
    for (size_t i = 0; i < ways.size(); i += 2)
        ways[i] = centre + (ways[i] - centre) * 1.6f;
    CStar star = MakeStar(centre, ways);
    for (const int members : {1, 4, 8}) {
        SCOPED_TRACE(members);
        CWardelTeam& team = MakeTeam(uint32_t(members), star, centre);
        std::vector<CVec3> starts;
        for (int i = 0; i < members; ++i)
            starts.emplace_back(centre.x + float(i) * 0.7f, 0.0f, centre.z - 5.0f);
        const std::vector<CEntity*> escorts = AddMembers(starts);
        team.GetGuardSlot(escorts[0]);
        const int expected = std::min(members, 12);
        ASSERT_EQ(int(team.GetSlotCount()), expected);
        std::set<int> slots, sectors;
        for (int i = 0; i < members; ++i) {
            const int s = team.GetMemberSlot(i);
            ASSERT_GE(s, 0) << "member " << i << " has no direction";
            slots.insert(s);
            const CVec3 offset = team.GetMemberOffset(i);
            sectors.insert(int(std::lround(std::atan2(offset.x, offset.z) * 180.0 / M_PI + 360.0)) % 360);
        }
        EXPECT_EQ(int(slots.size()), expected);
        EXPECT_EQ(int(sectors.size()), expected);
        for (int e = 0; e < 12; ++e)
            EXPECT_NE(team.GetSlotOfCluster(e), kNoCluster) << "cluster " << e;
        delete m_team;
        m_team = nullptr;
    }
}

// Fields of pillars round a VIP with ways all round, none laid out for the team: as the
// team grows by one member at a time, the ways that their guards see from where they come
// to rest never grow fewer. (Placed afresh for each size, the narrower directions of a larger team
// had moved guards behind pillars that hid ways the smaller team saw.)
TEST_F(WardelTeamTest, AGrowingTeamNeverSeesFewerWays)
{
    const float width = 0.6f;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const CVec3 vip(0.37f, 1.0f, -0.61f);
        std::vector<float> headings;
        for (int i = 0; i < 10; ++i)
            headings.push_back(360.0f * unit(random));
        std::vector<CVec3> ways = WaysAtHeadings(vip, 7.0f, headings);
        for (CVec3& way : ways)
            way = vip + (way - vip) * (0.6f + 0.6f * unit(random));
        // Pillars 1.5-5.5 m out, clear of the VIP and of the ways themselves.
        for (int i = 0; i < 9; ++i) {
            const float a = 2.0f * float(M_PI) * unit(random), r = 1.5f + 4.0f * unit(random);
            const float half = 0.2f + 0.4f * unit(random);
            const CVec3 c = vip + CVec3(std::sin(a) * r, 0.0f, std::cos(a) * r);
            bool clear = true;
            for (const CVec3& way : ways)
                clear = clear && std::max(std::fabs(way.x - c.x), std::fabs(way.z - c.z)) > half + 0.5f;
            if (clear)
                EscortTest::Host().AddBox(c - CVec3(half, 1.0f, half), c + CVec3(half, 2.0f, half));
        }
        CStar star = MakeStar(vip, ways);
        int before = -1;
        for (int members = 1; members <= 8; ++members) {
            CWardelTeam& team = MakeTeam(uint32_t(members), star, vip);
            std::vector<CVec3> starts;
            for (int i = 0; i < members; ++i)
                starts.push_back(vip + CVec3(float(i) * 0.7f - 2.0f, 0.0f, -6.0f));
            for (CEntity* member : AddMembers(starts))
                member->CreateAttribute<CEntityWidth>()->SetValue(width);
            CGuardNodeRecord record = ClustersOf(team, star);
            std::vector<CVec3> points(static_cast<size_t>(members));
            uint16_t slotOf[kMaxAccessWayClusters];
            const int k = team.ComputeGuardSlots(record, vip, 3.0f, points.data(), slotOf, members);
            // Seen from where the guard comes to rest: its point, or a body width short of a wall,
            // and from there aside to where it sees more of its ways, as an escort settles.
            int seen = 0;
            for (int g = 0; g < k; ++g) {
                std::vector<CVec3> guarded;
                for (int e = 0; e < kMaxAccessWayClusters; ++e)
                    if (record.clusters[e].InUse() && slotOf[e] == g)
                        guarded.push_back(record.clusters[e].nearest);
                const CVec3 rest = SettleForSight(StopOf(vip, points[size_t(g)], width), guarded.data(),
                                                  int32_t(guarded.size()), width, 1.0f);
                CHitRecord hit;
                for (const CVec3& way : guarded)
                    seen += HostRayCast(rest, way, nullptr, kHostQueryWalls, &hit) ? 0 : 1;
            }
            EXPECT_GE(seen, before) << "field " << seed << ": " << before << " ways seen by " << members - 1
                                    << " member(s), " << seen << " by " << members;
            before = seen;
            delete m_team;
            m_team = nullptr;
        }
        EscortTest::Host().ClearBoxes();
    }
}

// A way 100 m off, seen past a wall halfway only through a slit 8 mm wide: the band of floor
// near the VIP that sees it is 1.6 cm wide, off to one side. Wherever the slit lies, the
// guard's point lies in the band and its escort sees the way from there.
TEST_F(WardelTeamTest, AGuardFindsTheThinBandThatSeesAFarWayThroughASlit)
{
    const float width = 0.6f, slit = 0.008f;
    const CVec3 vip(0.0f, 1.0f, 0.0f), way(0.0f, 1.0f, -100.0f);
    for (int i = 0; i < 24; ++i) {
        const float at = 0.4f + 0.0137f * float(i);
        SCOPED_TRACE(at);
        // The wall across the way's line at z = -50, with the slit from x = at to at + slit.
        EscortTest::Host().AddBox(CVec3(-20.0f, 0.0f, -50.1f), CVec3(at, 3.0f, -49.9f));
        EscortTest::Host().AddBox(CVec3(at + slit, 0.0f, -50.1f), CVec3(20.0f, 3.0f, -49.9f));
        CStar star = MakeStar(vip, {way});
        CWardelTeam& team = MakeTeam(1, star, vip);
        for (CEntity* member : AddMembers({vip + CVec3(0.0f, 0.0f, 4.0f)}))
            member->CreateAttribute<CEntityWidth>()->SetValue(width);
        CGuardNodeRecord record = ClustersOf(team, star);
        CVec3 point;
        uint16_t slotOf[kMaxAccessWayClusters];
        ASSERT_EQ(team.ComputeGuardSlots(record, vip, 3.0f, &point, slotOf, 1), 1);
        const CVec3 rest = SettleForSight(StopOf(vip, point, width), &way, 1, width, 1.0f);
        CHitRecord hit;
        EXPECT_FALSE(HostRayCast(rest, way, nullptr, kHostQueryWalls, &hit))
            << "the guard at (" << rest.x << ", " << rest.z << ") does not see the way";
        delete m_team;
        m_team = nullptr;
        EscortTest::Host().ClearBoxes();
    }
}

// A VIP or a guard distance that is not a number leaves no direction to guard (the
// angle-to-sector lookups once indexed their tables with it), and a far VIP still
// gives whole sectors.
TEST_F(WardelTeamTest, HeadingsThatAreNotNumbersGuardNothing)
{
    const CVec3 centre(0.0f, 0.0f, 0.0f);
    CStar star = MakeStar(centre, WaysAtHeadings(centre, 8.0f, {0.0f, 90.0f, 180.0f, 270.0f}));
    CWardelTeam& team = MakeTeam(4, star, centre);
    CGuardNodeRecord record = ClustersOf(team, star);
    const float nan = std::nanf("");
    struct Case
    {
        CVec3 vip;
        float distance;
        bool guards;
    };
    const Case cases[] = {{CVec3(nan, 0.0f, 0.0f), 3.0f, false},
                          {CVec3(0.0f, nan, nan), 3.0f, false},
                          {CVec3(INFINITY, 0.0f, 0.0f), 3.0f, false},
                          {centre, nan, false},
                          {centre, INFINITY, false},
                          {CVec3(1e30f, 0.0f, -1e30f), 3.0f, true}};
    for (const Case& c : cases) {
        for (const int members : {1, 2, 4}) {
            CVec3 points[4];
            uint16_t slotOf[kMaxAccessWayClusters];
            const int k = team.ComputeGuardSlots(record, c.vip, c.distance, points, slotOf, members);
            if (!c.guards) {
                EXPECT_EQ(k, 0) << c.vip.x << " " << c.distance << " " << members;
                continue;
            }
            EXPECT_GE(k, 1);
            for (int e = 0; e < 4; ++e)
                EXPECT_TRUE(slotOf[e] == kNoCluster || slotOf[e] < k);
        }
    }
}

// Adding an escort never leaves fewer clusters covered, on stars of random headings
// (some close together, some spread, as courtyards and pillar fields give them).
TEST_F(WardelTeamTest, AddingAnEscortNeverCoversFewerClusters)
{
    std::mt19937 random(20261211);
    const CVec3 centre(0.0f, 0.0f, 0.0f);
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<float> headings;
        const int count = 3 + int(random() % 20);
        for (int i = 0; i < count; ++i)
            headings.push_back(float(random() % 360) + float(random() % 100) / 100.0f);
        CStar star = MakeStar(centre, WaysAtHeadings(centre, 8.0f, headings));
        CWardelTeam& team = MakeTeam(16, star, centre);
        CGuardNodeRecord record = ClustersOf(team, star);
        int previous = 0;
        for (int members = 1; members <= 16; ++members) {
            CVec3 points[16];
            uint16_t slotOf[kMaxAccessWayClusters];
            const int k = team.ComputeGuardSlots(record, centre, 3.0f, points, slotOf, members);
            ASSERT_LE(k, members);
            int covered = 0;
            for (int e = 0; e < kMaxAccessWayClusters; ++e) {
                if (slotOf[e] == kNoCluster)
                    continue;
                ++covered;
                EXPECT_LT(int(slotOf[e]), k);
            }
            EXPECT_GE(covered, previous) << "trial " << trial << ", " << members << " members";
            previous = covered;
        }
        delete m_team;
        m_team = nullptr;
    }
}

TEST_F(WardelTeamTest, WaysAtTheVipGiveAFiniteGuardPoint)
{
    const CVec3 centre(0.0f, 0.0f, 0.0f);
    CStar star = MakeStar(CVec3(0.0f, 0.0f, 1.0f), {centre, centre});
    CWardelTeam& team = MakeTeam(2, star, centre);
    CGuardNodeRecord record = ClustersOf(team, star);
    CVec3 points[2];
    uint16_t slotOf[kMaxAccessWayClusters];
    const int k = team.ComputeGuardSlots(record, centre, 3.0f, points, slotOf, 2);
    ASSERT_GE(k, 1);
    EXPECT_TRUE(std::isfinite(points[0].x) && std::isfinite(points[0].z));
    EXPECT_NEAR(std::hypot(points[0].x, points[0].z), 3.0f, 1e-4f);
}

TEST_F(WardelTeamTest, RisingWaysBringTheGuardNearer)
{
    const CVec3 centre(0.0f, 0.0f, 0.0f);
    CStar star = MakeStar(centre, {CVec3(0.0f, 4.0f, 4.0f)});
    CWardelTeam& team = MakeTeam(1, star, centre);
    CGuardNodeRecord record = ClustersOf(team, star);
    CVec3 points[1];
    uint16_t slotOf[kMaxAccessWayClusters];
    ASSERT_EQ(team.ComputeGuardSlots(record, centre, 3.0f, points, slotOf, 1), 1);
    EXPECT_NEAR(points[0].z, 1.5f, 1e-3f); // steep: half the distance
    EXPECT_EQ(points[0].y, 0.0f);
}

// The cheapest assignment by trying every injective map of slots to members.
double OracleCost(const CWardelTeam& team, const std::vector<CEntity*>& members)
{
    const int k = team.GetSlotCount();
    std::vector<int> order(members.size());
    std::iota(order.begin(), order.end(), 0);
    double best = 1e30;
    do {
        double cost = 0.0;
        for (int j = 0; j < k; ++j)
            cost += CVec3::SquaredDistance(team.GetSlotPoint(j),
                                           members[size_t(order[size_t(j)])]->GetPosition());
        best = std::min(best, cost);
    } while (std::next_permutation(order.begin(), order.end()));
    return best;
}

double ChosenCost(const CWardelTeam& team, const std::vector<CEntity*>& members)
{
    double cost = 0.0;
    for (size_t i = 0; i < members.size(); ++i) {
        const int s = team.GetMemberSlot(int32_t(i));
        if (s >= 0)
            cost += CVec3::SquaredDistance(team.GetSlotPoint(s), members[i]->GetPosition());
    }
    return cost;
}

TEST_F(WardelTeamTest, SmallTeamsMatchTheExhaustiveOracle)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
    for (int m = 1; m <= 6; ++m)
        for (int round = 0; round < 3; ++round) {
            const CVec3 centre(0.0f, 0.0f, 0.0f);
            CStar star =
                MakeStar(centre, WaysAtHeadings(centre, 8.0f, {0.0f, 60.0f, 120.0f, 180.0f, 240.0f, 300.0f}));
            CWardelTeam& team = MakeTeam(uint32_t(m), star, centre);
            std::vector<CVec3> positions;
            for (int i = 0; i < m; ++i)
                positions.emplace_back(coordinate(random), 0.0f, coordinate(random));
            const std::vector<CEntity*> members = AddMembers(positions);
            EXPECT_EQ(team.GetGuardSlot(members[0]), 0);
            ASSERT_GT(team.GetSlotCount(), 0);
            EXPECT_NEAR(ChosenCost(team, members), OracleCost(team, members), 1e-3) << m;
            delete m_team;
            m_team = nullptr;
        }
}

TEST_F(WardelTeamTest, EqualCostsKeepTheFirstInOdometerOrder)
{
    const CVec3 centre(0.0f, 0.0f, 0.0f);
    CStar star = MakeStar(centre, WaysAtHeadings(centre, 8.0f, {90.0f, 270.0f}));
    CWardelTeam& team = MakeTeam(2, star, centre);
    // Both members at the VIP: every assignment costs the same.
    const std::vector<CEntity*> members = AddMembers({centre, centre});
    team.GetGuardSlot(members[0]);
    ASSERT_EQ(team.GetSlotCount(), 2);
    // Digits (1, 0) come first in odometer order: member 1 takes slot 0.
    EXPECT_EQ(team.GetMemberSlot(1), 0);
    EXPECT_EQ(team.GetMemberSlot(0), 1);
}

TEST_F(WardelTeamTest, ATeamOnItsPointsKeepsThem)
{
    const CVec3 centre(1.0f, 0.0f, 2.0f);
    CStar star = MakeStar(centre, WaysAtHeadings(centre, 8.0f, {0.0f, 90.0f, 180.0f, 270.0f}));
    CWardelTeam& team = MakeTeam(4, star, centre);
    CGuardNodeRecord record = ClustersOf(team, star);
    CVec3 points[4];
    uint16_t slotOf[kMaxAccessWayClusters];
    ASSERT_EQ(team.ComputeGuardSlots(record, centre, team.GetDistanceToVip(), points, slotOf, 4), 4);
    // Member i stands exactly on guard point i + 1: every walk is zero.
    const std::vector<CEntity*> members = AddMembers({points[1], points[2], points[3], points[0]});
    team.GetGuardSlot(members[0]);
    ASSERT_EQ(team.GetSlotCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(team.GetMemberSlot(i), (i + 1) % 4) << i;
        EXPECT_EQ(centre + team.GetMemberOffset(i), members[size_t(i)]->GetPosition()) << i;
    }
    EXPECT_EQ(ChosenCost(team, members), 0.0);
}

TEST_F(WardelTeamTest, GuardOffsetsRiseByTheLastMembersHeightOverTheVips)
{
    // A 1.7 m VIP guarded by escorts of 1.2 m and (last in the list) 2.5 m: every guard
    // point is raised by 2.5 - 1.7, whatever the height of the member holding it.
    const CVec3 centre(0.0f, 0.0f, 0.0f);
    CStar star = MakeStar(centre, WaysAtHeadings(centre, 8.0f, {0.0f, 180.0f}));
    CWardelTeam& team = MakeTeam(2, star, centre);
    team.GetVip()->CreateAttribute<CEntityHeight>()->SetValue(1.7f);
    const std::vector<CEntity*> members = AddMembers({{0, 0, 4}, {0, 0, -4}});
    members[0]->CreateAttribute<CEntityHeight>()->SetValue(1.2f);
    members[1]->CreateAttribute<CEntityHeight>()->SetValue(2.5f);
    team.GetGuardSlot(members[0]);
    ASSERT_EQ(team.GetSlotCount(), 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_GE(team.GetMemberSlot(i), 0) << i;
        EXPECT_NEAR(team.GetMemberOffset(i).y, 0.8f, 1e-5f) << i;
        EXPECT_NEAR(std::fabs(team.GetMemberOffset(i).z), team.GetDistanceToVip(), 0.06f) << i;
    }
}

TEST_F(WardelTeamTest, FewerSlotsThanMembersLeaveSomeWithoutASlot)
{
    const CVec3 centre(0.0f, 0.0f, 0.0f);
    CStar star = MakeStar(centre, WaysAtHeadings(centre, 8.0f, {0.0f}));
    CWardelTeam& team = MakeTeam(3, star, centre);
    const std::vector<CEntity*> members = AddMembers({{5, 0, 5}, {0, 0, 4}, {-5, 0, 0}});
    EXPECT_EQ(team.GetGuardSlot(members[2]), 2); // not the first member: no refresh yet
    EXPECT_EQ(team.GetMemberOffset(2), CVec3());
    team.GetGuardSlot(members[0]);
    ASSERT_EQ(team.GetSlotCount(), 1);
    EXPECT_EQ(team.GetMemberSlot(1), 0); // the nearest to the point
    EXPECT_EQ(team.GetMemberOffset(0), CVec3());
    EXPECT_EQ(team.GetWatchedList(0)[0], kNoCluster);
    EXPECT_EQ(team.GetWatchedList(1)[0], 0);
    EXPECT_EQ(team.GetGuardSlot(MakeEntity("stranger", centre)), -1);
}

TEST_F(WardelTeamTest, LargeTeamsFinish)
{
    struct SizeCase
    {
        uint32_t capacity;
        int64_t permutations;
    };
    const SizeCase cases[] = {{7, 5040}, {8, 40320}, {17, 100000}, {40, 100000}};
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
    for (const SizeCase& c : cases) {
        std::vector<float> headings;
        for (int i = 0; i < 40; ++i)
            headings.push_back(float(i) * 9.0f);
        const CVec3 centre(0.0f, 0.0f, 0.0f);
        CStar star = MakeStar(centre, WaysAtHeadings(centre, 8.0f, headings));
        CWardelTeam& team = MakeTeam(c.capacity, star, centre);
        EXPECT_EQ(team.GetPermutationCount(), c.permutations);
        std::vector<CVec3> positions;
        for (uint32_t i = 0; i < c.capacity; ++i)
            positions.emplace_back(coordinate(random), 0.0f, coordinate(random));
        const std::vector<CEntity*> members = AddMembers(positions);
        team.GetGuardSlot(members[0]);
        ASSERT_GT(team.GetSlotCount(), 0) << c.capacity;
        std::set<int> slots;
        for (uint32_t i = 0; i < c.capacity; ++i) {
            const int s = team.GetMemberSlot(int32_t(i));
            if (s >= 0) {
                EXPECT_TRUE(slots.insert(s).second) << c.capacity;
            }
        }
        EXPECT_EQ(int(slots.size()), int(team.GetSlotCount())) << c.capacity;
        delete m_team;
        m_team = nullptr;
    }
}

TEST_F(WardelTeamTest, RefreshFollowsTheVipsNode)
{
    // Two hubs far apart, each a node of the graph; the VIP walks from one to the other.
    const CVec3 a(0.0f, 0.0f, 0.0f);
    CStar star = MakeStar(a, WaysAtHeadings(a, 8.0f, {0.0f, 180.0f}));
    CWardelTeam& team = MakeTeam(2, star, a);
    const std::vector<CEntity*> members = AddMembers({{1, 0, 1}, {-1, 0, -1}});
    EXPECT_EQ(team.GetCurrentNode(), kNoCluster);
    team.GetGuardSlot(members[0]);
    EXPECT_EQ(team.GetCurrentNode(), 0);
    EXPECT_EQ(team.GetSlotCount(), 2);
    team.GetVip()->SetPosition(CVec3(0.0f, 0.0f, 7.5f));
    team.GetGuardSlot(members[0]);
    EXPECT_EQ(team.GetCurrentNode(), 1); // the node of the way at heading 0
    EXPECT_EQ(team.GetSlotCount(), 0);   // that node has no access ways
    EXPECT_EQ(team.GetMemberOffset(0), CVec3());
}

// A box hides the way west-south-west from the guard the passes give it (the one south,
// the nearer direction) but not from the one north: the way goes to the guard that sees
// it. Every way's guard sees it from its point.
TEST_F(WardelTeamTest, AWayHiddenFromItsGuardGoesToOneThatSeesIt)
{
    const CVec3 vip(0.3f, 1.0f, -0.2f);
    CStar star = MakeStar(vip, WaysAtHeadings(vip, 8.0f, {0.0f, 180.0f, 250.0f}));
    EscortTest::Host().AddBox(CVec3(-4.0f, 0.0f, -3.5f), CVec3(-3.5f, 3.0f, -2.2f));
    CWardelTeam& team = MakeTeam(2, star, vip);
    CGuardNodeRecord record = ClustersOf(team, star);
    CVec3 points[2];
    uint16_t slotOf[kMaxAccessWayClusters];
    const int k = team.ComputeGuardSlots(record, vip, 3.0f, points, slotOf, 2);
    ASSERT_EQ(k, 2);
    for (int e = 0; e < 3; ++e) {
        ASSERT_LT(int(slotOf[e]), k) << "cluster " << e;
        CHitRecord hit;
        EXPECT_FALSE(
            HostRayCast(points[slotOf[e]], record.clusters[e].nearest, nullptr, kHostQueryWalls, &hit))
            << "cluster " << e << " is hidden from its guard at (" << points[slotOf[e]].x << ", "
            << points[slotOf[e]].z << ")";
    }
    EXPECT_EQ(slotOf[2], slotOf[0]) << "the way west-south-west goes to the guard north";
    EscortTest::Host().ClearBoxes();
}

// Ways 9 degrees apart: a large team's narrow windows give each its own direction, and
// their guard points 0.47 m apart would put one guard in the other's way. In the open one
// guard sees both, so one guard takes both ways; no two guard points stand closer.
TEST_F(WardelTeamTest, GuardsThatWouldStandInEachOthersWayBecomeOne)
{
    const CVec3 vip(0.0f, 0.0f, 0.0f);
    CStar star = MakeStar(vip, WaysAtHeadings(vip, 8.0f, {0.0f, 9.0f}));
    CWardelTeam& team = MakeTeam(8, star, vip);
    CGuardNodeRecord record = ClustersOf(team, star);
    CVec3 points[8];
    uint16_t slotOf[kMaxAccessWayClusters];
    const int k = team.ComputeGuardSlots(record, vip, 3.0f, points, slotOf, 8);
    ASSERT_GE(k, 1);
    for (int e = 0; e < 2; ++e)
        EXPECT_LT(int(slotOf[e]), k) << "cluster " << e;
    for (int i = 0; i < k; ++i)
        for (int j = i + 1; j < k; ++j)
            EXPECT_GE(std::sqrt((points[i] - points[j]).SquaredLengthXZ()), kStopsApart) << i << " " << j;
}

// A pillar stands on the line from the VIP to its one way, before the guard point: the
// escort would stop short of it and see nothing. The guard turns a few degrees, to where
// it sees the way from where it stops.
TEST_F(WardelTeamTest, AGuardBehindAPillarLooksBesideIt)
{
    const CVec3 vip(0.3f, 1.0f, -0.2f);
    const CVec3 way = WaysAtHeadings(vip, 8.0f, {40.0f})[0];
    const CVec3 pillar = vip + (way - vip) * (2.2f / 8.0f);
    EscortTest::Host().AddBox(pillar - CVec3(0.3f, 1.0f, 0.3f), pillar + CVec3(0.3f, 2.0f, 0.3f));
    CStar star = MakeStar(vip, {way});
    CWardelTeam& team = MakeTeam(1, star, vip);
    const float width = 0.6f;
    AddMembers({vip + CVec3(-4.0f, 0.0f, 0.0f)})[0]->CreateAttribute<CEntityWidth>()->SetValue(width);
    CGuardNodeRecord record = ClustersOf(team, star);
    CVec3 points[1];
    uint16_t slotOf[kMaxAccessWayClusters];
    ASSERT_EQ(team.ComputeGuardSlots(record, vip, 3.0f, points, slotOf, 1), 1);
    EXPECT_EQ(slotOf[0], 0);
    // Where the escort stops: its point, or a body width short of the pillar.
    const CVec3 stop = StopOf(vip, points[0], width);
    CHitRecord hit;
    EXPECT_FALSE(HostRayCast(stop, way, nullptr, kHostQueryWalls, &hit))
        << "the pillar hides the way from (" << stop.x << ", " << stop.z << ")";
    const float turned = std::acos((points[0] - vip).GetNormalized().Dot((way - vip).GetNormalized()));
    EXPECT_LT(turned * 180.0f / float(M_PI), 31.0f);
    EscortTest::Host().ClearBoxes();
}

// The VIP stands in an aisle between two shelves; its one way lies beyond the shelves'
// end, north-west. The guard point at the guard distance, turned as far as it may, still
// stands between the shelves, which hide the way: the guard steps out past their end.
TEST_F(WardelTeamTest, AGuardInAnAisleStepsOutPastTheShelves)
{
    const CVec3 vip(0.0f, 1.0f, 0.0f);
    const CVec3 way(-4.0f, 1.0f, 5.0f);
    EscortTest::Host().AddBox(CVec3(-1.4f, 0.0f, -5.0f), CVec3(-0.8f, 3.0f, 3.3f));
    EscortTest::Host().AddBox(CVec3(0.8f, 0.0f, -5.0f), CVec3(1.4f, 3.0f, 3.3f));
    CStar star = MakeStar(vip, {way});
    CWardelTeam& team = MakeTeam(1, star, vip);
    const float width = 0.6f;
    AddMembers({vip + CVec3(0.0f, 0.0f, -4.0f)})[0]->CreateAttribute<CEntityWidth>()->SetValue(width);
    CGuardNodeRecord record = ClustersOf(team, star);
    CVec3 points[1];
    uint16_t slotOf[kMaxAccessWayClusters];
    ASSERT_EQ(team.ComputeGuardSlots(record, vip, 3.0f, points, slotOf, 1), 1);
    const CVec3 stop = StopOf(vip, points[0], width);
    CHitRecord hit;
    EXPECT_FALSE(HostRayCast(stop, way, nullptr, kHostQueryWalls, &hit))
        << "the shelves hide the way from (" << stop.x << ", " << stop.z << ")";
    EXPECT_LE(std::sqrt((points[0] - vip).SquaredLengthXZ()), 3.0f + 1.0f + 1e-3f);
    EscortTest::Host().ClearBoxes();
}

// A wall 1.9 m from the VIP, wider than a turn of 30 degrees clears, hides the VIP's one
// way from every point round its direction: each stops short of the wall and sees nothing.
// The guard moves to the nearest place within the guard distance, in clear line from the
// VIP, from which it sees the way past the wall's end. South and east, off the metre.
TEST_F(WardelTeamTest, AGuardThatSeesNoneOfItsWaysMovesToWhereItSeesThem)
{
    const struct
    {
        CVec3 vip;
        bool east; // the way and the wall east of the VIP, else south
    } cases[] = {{CVec3(0.37f, 1.0f, -0.21f), false}, {CVec3(-12.61f, 1.0f, 7.93f), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.east ? "east" : "south");
        // (along, across) from the VIP: along points at the way.
        const auto at = [&](float along, float across, float y) {
            return c.east ? c.vip + CVec3(along, y - c.vip.y, across)
                          : c.vip + CVec3(across, y - c.vip.y, -along);
        };
        const CVec3 way = at(8.0f, 0.0f, 1.0f);
        const CVec3 a = at(1.9f, -1.8f, 0.0f), b = at(2.2f, 1.8f, 3.0f);
        EscortTest::Host().AddBox(CVec3(std::min(a.x, b.x), 0.0f, std::min(a.z, b.z)),
                                  CVec3(std::max(a.x, b.x), 3.0f, std::max(a.z, b.z)));
        CStar star = MakeStar(c.vip, {way});
        CWardelTeam& team = MakeTeam(1, star, c.vip);
        const float width = 0.6f;
        AddMembers({at(-3.0f, 0.0f, 1.0f)})[0]->CreateAttribute<CEntityWidth>()->SetValue(width);
        CGuardNodeRecord record = ClustersOf(team, star);
        CVec3 points[1];
        uint16_t slotOf[kMaxAccessWayClusters];
        ASSERT_EQ(team.ComputeGuardSlots(record, c.vip, 3.0f, points, slotOf, 1), 1);
        EXPECT_EQ(slotOf[0], 0);
        const CVec3 stop = StopOf(c.vip, points[0], width);
        CHitRecord hit;
        EXPECT_FALSE(HostRayCast(stop, way, nullptr, kHostQueryWalls, &hit))
            << "the wall hides the way from (" << stop.x << ", " << stop.z << ")";
        EXPECT_FALSE(HostRayCast(c.vip, points[0], nullptr, kHostQueryWalls, &hit));
        const float out = std::sqrt((points[0] - c.vip).SquaredLengthXZ());
        EXPECT_GE(out, 1.5f - 1e-3f);
        EXPECT_LE(out, 3.0f + 1e-3f);
        TearDown();
        EscortTest::Host().ClearBoxes();
        SetUp();
    }
}

// A warehouse: the VIP stands in an aisle whose shelves hide the way, out in the cross aisle
// beyond the next aisle's end, from every place of the VIP's aisle up to a metre past the guard
// distance (as far as a guard steps out past a shelf);
// only the next aisle, through a shelf, sees it. The guard's point lies there, on free floor
// the escort walks to round the shelves' end, and it stands on it as it is: pulled back short
// of the shelf on the line from the VIP, it saw nothing. Off the metre, in both directions.
TEST_F(WardelTeamTest, AGuardWhoseWayOnlyTheNextAisleSeesStandsThere)
{
    for (const float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side > 0.0f ? "next aisle east" : "next aisle west");
        const CVec3 vip(0.13f, 1.0f, -0.27f);
        // (across, along) from the VIP: the aisles run along z.
        const auto at = [&](float across, float along, float y) {
            return vip + CVec3(side * across, y - vip.y, along);
        };
        const auto shelf = [&](float from, float to) {
            const CVec3 a = at(from, -8.0f, 0.0f), b = at(to, 8.0f, 3.0f);
            EscortTest::Host().AddBox(CVec3(std::min(a.x, b.x), 0.0f, std::min(a.z, b.z)),
                                      CVec3(std::max(a.x, b.x), 3.0f, std::max(a.z, b.z)));
        };
        shelf(-1.4f, -0.8f);
        shelf(0.8f, 1.4f);
        shelf(2.6f, 3.2f);
        const CVec3 way = at(2.2f, 11.5f, 1.0f);
        CStar star = MakeStar(vip, {way});
        CWardelTeam& team = MakeTeam(1, star, vip);
        const float width = 0.6f;
        const std::vector<CEntity*> members = AddMembers({at(0.0f, -3.0f, 1.0f)});
        members[0]->CreateAttribute<CEntityWidth>()->SetValue(width);
        ASSERT_EQ(team.GetGuardSlot(members[0]), 0);
        ASSERT_EQ(team.GetSlotCount(), 1);
        const CVec3 point = vip + team.GetMemberOffset(0);
        const float across = side * (point.x - vip.x);
        EXPECT_GT(across, 1.4f) << "the guard point (" << point.x << ", " << point.z
                                << ") is not in the next aisle";
        EXPECT_LT(across, 2.6f) << "the guard point (" << point.x << ", " << point.z
                                << ") is not in the next aisle";
        EXPECT_LE(std::sqrt((point - vip).SquaredLengthXZ()), 3.0f + 1e-3f);
        EXPECT_TRUE(team.IsMemberPointOnFreeFloor(0));
        CVec3 places[kSightPlaces];
        EXPECT_EQ(SightShare(places, SightPlaces(point, 1.0f, places), way), 1.0f)
            << "the way is hidden from (" << point.x << ", " << point.z << ")";
        EXPECT_TRUE(RoomForBody(point, width, 1.0f));
        TearDown();
        EscortTest::Host().ClearBoxes();
        SetUp();
    }
}

// A warehouse (a generated level's aisles): the VIP stands in an aisle 1.53 m wide just north
// of a cross aisle. One way lies far down the aisle beyond the cross aisle, past the end of the
// shelf on its west side, so that it is seen from near the VIP only along a band beside the
// shelves' corners (the guard point there is pulled short of a corner, and the escort settles
// where it sees the cross aisle's way but not this one); one lies up the VIP's aisle, one out
// in the cross aisle. With more escorts than ways each way's guard sees it from where its
// escort comes to rest.
TEST_F(WardelTeamTest, WithEscortsToSpareEveryWayIsSeenFromWhereItsGuardRests)
{
    const CVec3 vip(0.41f, 1.0f, -0.73f);
    // The level's coordinates, with the VIP at (9.75, 35.83).
    const auto at = [&](float x, float z) { return vip + CVec3(x - 9.75f, 0.0f, z - 35.83f); };
    for (const float x : {4.75f, 7.91f, 10.52f, 13.32f})
        for (const float z : {15.98f, 33.48f}) {
            const CVec3 a = at(x, z), b = at(x + 1.07f, z + 16.22f);
            EscortTest::Host().AddBox(CVec3(a.x, 0.0f, a.z), CVec3(b.x, 3.0f, b.z));
        }
    const std::vector<CVec3> ways = {at(8.83f, 13.61f), at(8.83f, 51.61f), at(11.12f, 32.84f)};
    CStar star = MakeStar(vip, ways);
    CWardelTeam& team = MakeTeam(4, star, vip);
    const float width = 0.6f;
    const std::vector<CEntity*> members =
        AddMembers({at(9.75f, 38.0f), at(9.75f, 39.0f), at(9.75f, 40.0f), at(9.75f, 41.0f)});
    for (CEntity* member : members)
        member->CreateAttribute<CEntityWidth>()->SetValue(width);
    team.GetGuardSlot(members[0]);
    ExpectEveryWaySeenFromItsGuard(team, GuardRests(team, members, width));
    EscortTest::Host().ClearBoxes();
}

// A generated corridor level: the VIP stands in a room north of a corridor, 3 m beyond a door
// 2 m wide; one way lies down the corridor west, one in a gap through the corridor's south
// wall, each seen from within the guard distance only from the door. Two guards abreast in
// the door would shut it to the spares that follow the VIP in: with eight escorts each way is
// seen from where its guard rests, and a body passes through the door beside the guards.
TEST_F(WardelTeamTest, GuardsWatchingThroughADoorLeaveItOpen)
{
    const CVec3 vip(0.37f, 1.0f, -0.29f);
    // The level's coordinates, with the VIP at (33.45, 15.09).
    const auto at = [&](float x, float z) { return vip + CVec3(x - 33.45f, 0.0f, z - 15.09f); };
    const struct
    {
        float x0, z0, x1, z1;
    } walls[] = {
        {22.08f, 13.59f, 22.58f, 16.59f}, {22.08f, 6.59f, 22.58f, 9.59f},   {28.17f, 13.59f, 28.67f, 16.59f},
        {28.17f, 6.59f, 28.67f, 9.59f},   {14.34f, 13.09f, 16.05f, 13.59f}, {18.05f, 13.09f, 25.08f, 13.59f},
        {27.08f, 13.09f, 29.38f, 13.59f}, {31.38f, 13.09f, 38.47f, 13.59f}, {14.34f, 9.59f, 19.68f, 10.09f},
        {21.68f, 9.59f, 23.98f, 10.09f},  {25.98f, 9.59f, 30.16f, 10.09f},  {32.16f, 9.59f, 38.47f, 10.09f},
        {14.04f, 6.29f, 38.77f, 6.59f},   {14.04f, 16.59f, 38.77f, 16.89f}, {14.04f, 6.59f, 14.34f, 16.59f},
        {38.47f, 6.59f, 38.77f, 16.59f}};
    for (const auto& w : walls) {
        const CVec3 a = at(w.x0, w.z0), b = at(w.x1, w.z1);
        EscortTest::Host().AddBox(CVec3(a.x, 0.0f, a.z), CVec3(b.x, 3.0f, b.z));
    }
    CStar star = MakeStar(vip, {at(25.34f, 9.59f), at(25.34f, 11.59f)});
    CWardelTeam& team = MakeTeam(8, star, vip);
    const float width = 0.6f;
    std::vector<CVec3> starts;
    for (int i = 0; i < 8; ++i)
        starts.push_back(at(17.0f + 0.8f * float(i), 11.59f));
    const std::vector<CEntity*> members = AddMembers(starts);
    for (CEntity* member : members)
        member->CreateAttribute<CEntityWidth>()->SetValue(width);
    team.GetGuardSlot(members[0]);
    const std::vector<CVec3> rests = GuardRests(team, members, width);
    ExpectEveryWaySeenFromItsGuard(team, rests);
    // The door's span across x, less the bodies (squares a width wide) that reach into it.
    const float doorWest = at(29.38f, 0.0f).x, doorEast = at(31.38f, 0.0f).x;
    const float doorSouth = at(0.0f, 13.09f).z - 0.5f * width, doorNorth = at(0.0f, 13.59f).z + 0.5f * width;
    std::vector<std::pair<float, float>> bodies;
    for (const CVec3& rest : rests)
        if (rest.z > doorSouth && rest.z < doorNorth)
            bodies.emplace_back(rest.x - 0.5f * width, rest.x + 0.5f * width);
    std::sort(bodies.begin(), bodies.end());
    float widest = 0.0f, from = doorWest;
    for (const auto& [west, east] : bodies) {
        widest = std::max(widest, west - from);
        from = std::max(from, east);
    }
    widest = std::max(widest, doorEast - from);
    EXPECT_GE(widest, width + 0.1f) << bodies.size() << " guard(s) in the door";
    EscortTest::Host().ClearBoxes();
}

// A cell of a maze: the VIP stands 1.8 m south of a door 0.84 m wide; one way lies beyond the
// door, the other far down the corridor west. The first placement puts both ways on one guard,
// pulled short of the door's wall, and folds the other (which sees neither) away; the member
// it frees then takes the way its guard hardly sees, through the door, judged by that guard's
// own sights. With two escorts each way is seen whole from where its guard stops.
TEST_F(WardelTeamTest, TwoGuardsSeeAWayThroughADoorAndOneDownTheCorridor)
{
    const CVec3 vip(52.9f, 1.0f, -5.0f);
    const struct
    {
        float x0, z0, x1, z1; // from the VIP
    } walls[] = {
        {-10.8f, -5.9f, -0.53f, -5.64f},  {1.32f, -5.9f, 10.28f, -5.64f},  {-12.12f, -2.06f, -8.55f, -1.79f},
        {-7.3f, -2.06f, 3.66f, -1.79f},   {4.47f, -2.06f, 13.46f, -1.79f}, {-14.23f, 1.79f, -0.75f, 2.05f},
        {0.09f, 1.79f, 10.97f, 2.05f},    {-6.58f, 5.64f, 3.84f, 5.9f},    {-5.91f, -7.27f, -5.64f, -4.55f},
        {-5.91f, -2.57f, -5.64f, -1.25f}, {-5.91f, 1.32f, -5.64f, 3.3f},   {-2.06f, -6.66f, -1.8f, -4.05f},
        {-2.06f, -3.12f, -1.8f, -0.96f},  {-2.06f, 1.03f, -1.8f, 2.77f},   {-2.06f, 5.22f, -1.8f, 7.71f},
        {1.79f, -7.42f, 2.05f, 11.53f},   {5.63f, -2.61f, 5.9f, -1.36f},   {5.63f, 1.07f, 5.9f, 6.49f}};
    for (const auto& w : walls)
        EscortTest::Host().AddBox(vip + CVec3(w.x0, -1.0f, w.z0), vip + CVec3(w.x1, 2.0f, w.z1));
    const std::vector<CVec3> ways = {vip + CVec3(-1.4f, 0.0f, 3.38f), vip + CVec3(-7.93f, 0.0f, -1.92f)};
    CStar star = MakeStar(vip, ways);
    CWardelTeam& team = MakeTeam(2, star, vip);
    const float width = 0.6f;
    for (CEntity* member : AddMembers({vip + CVec3(-1.0f, 0.0f, 0.5f), vip + CVec3(-2.5f, 0.0f, 0.0f)}))
        member->CreateAttribute<CEntityWidth>()->SetValue(width);
    CGuardNodeRecord record = ClustersOf(team, star);
    CVec3 points[2];
    uint16_t slotOf[kMaxAccessWayClusters];
    const int k = team.ComputeGuardSlots(record, vip, 3.0f, points, slotOf, 2);
    ASSERT_EQ(k, 2);
    for (int e = 0; e < 2; ++e) {
        ASSERT_LT(int(slotOf[e]), k) << "way " << e;
        const CVec3 stop = StopOf(vip, points[slotOf[e]], width);
        CVec3 places[kSightPlaces];
        EXPECT_EQ(SightShare(places, SightPlaces(stop, 1.0f, places), ways[size_t(e)]), 1.0f)
            << "way " << e << " is hidden from its guard at (" << stop.x << ", " << stop.z << ")";
    }
    EscortTest::Host().ClearBoxes();
}

// A crate stands 0.26 m beside the guard point, nearer than half a body: the escort
// could never come to rest on the point and would push on beside the crate. The guard
// takes a place nearby with room for a body from which it still sees its way.
TEST_F(WardelTeamTest, AGuardPointWithoutRoomForABodyMovesToOneWithRoom)
{
    const CVec3 vip(0.0f, 1.0f, 0.0f);
    const CVec3 way(8.0f, 1.0f, 0.0f);
    EscortTest::Host().AddBox(CVec3(2.6f, 0.0f, 0.26f), CVec3(3.4f, 3.0f, 1.0f));
    CStar star = MakeStar(vip, {way});
    CWardelTeam& team = MakeTeam(1, star, vip);
    const float width = 0.6f;
    AddMembers({vip + CVec3(0.0f, 0.0f, -4.0f)})[0]->CreateAttribute<CEntityWidth>()->SetValue(width);
    CGuardNodeRecord record = ClustersOf(team, star);
    CVec3 points[1];
    uint16_t slotOf[kMaxAccessWayClusters];
    ASSERT_EQ(team.ComputeGuardSlots(record, vip, 3.0f, points, slotOf, 1), 1);
    CHitRecord hit;
    const float half = 0.5f * width;
    for (const CVec3& step : {CVec3(half, 0, 0), CVec3(-half, 0, 0), CVec3(0, 0, half), CVec3(0, 0, -half)})
        EXPECT_FALSE(HostRayCast(points[0], points[0] + step, nullptr, kHostQueryWalls, &hit))
            << "no room for a body at (" << points[0].x << ", " << points[0].z << ")";
    EXPECT_FALSE(HostRayCast(vip, points[0], nullptr, kHostQueryWalls, &hit));
    EXPECT_FALSE(HostRayCast(points[0], way, nullptr, kHostQueryWalls, &hit)) << "the crate hides the way";
    EscortTest::Host().ClearBoxes();
}

// Ways 20 degrees apart get a guard each from a team of four; at the guard distance their
// points stand 1.04 m apart, far enough for two escorts that come to rest within kSlotGoal
// of them; nearer, the second guard steps out along its direction.
TEST_F(WardelTeamTest, GuardsCloseTogetherStandApart)
{
    const CVec3 vip(0.0f, 0.0f, 0.0f);
    CStar star = MakeStar(vip, WaysAtHeadings(vip, 8.0f, {0.0f, 20.0f}));
    CWardelTeam& team = MakeTeam(4, star, vip);
    CGuardNodeRecord record = ClustersOf(team, star);
    CVec3 points[4];
    uint16_t slotOf[kMaxAccessWayClusters];
    const int k = team.ComputeGuardSlots(record, vip, 3.0f, points, slotOf, 4);
    ASSERT_EQ(k, 2);
    EXPECT_NE(slotOf[0], slotOf[1]);
    EXPECT_GE(std::sqrt((points[0] - points[1]).SquaredLengthXZ()), kStopsApart + 2.0f * kSlotGoal - 1e-3f);
    for (int i = 0; i < k; ++i)
        EXPECT_LE(std::sqrt((points[i] - vip).SquaredLengthXZ()), 3.0f + 1.5f + 1e-3f) << i;
}

// The guard points are placed for where the VIP stood when it reached its node; when it
// comes to stand elsewhere near that node they are placed again round where it stands, not
// while it walks.
TEST_F(WardelTeamTest, GuardPointsArePlacedAgainWhereTheVipStands)
{
    const CVec3 centre(0.0f, 0.0f, 0.0f);
    CStar star = MakeStar(centre, WaysAtHeadings(centre, 8.0f, {0.0f, 90.0f, 180.0f, 270.0f}));
    CWardelTeam& team = MakeTeam(4, star, centre);
    const std::vector<CEntity*> members = AddMembers({{1, 0, 5}, {5, 0, 1}, {-1, 0, -5}, {-5, 0, -1}});
    auto farthestFromThreeMetres = [&team](const CVec3& from) {
        float worst = 0.0f;
        for (int s = 0; s < team.GetSlotCount(); ++s)
            worst =
                std::max(worst, std::abs(std::sqrt((team.GetSlotPoint(s) - from).SquaredLengthXZ()) - 3.0f));
        return worst;
    };
    team.GetGuardSlot(members[0]);
    ASSERT_EQ(team.GetSlotCount(), 4);
    EXPECT_LT(farthestFromThreeMetres(centre), 1e-3f);
    const CVec3 stand(1.2f, 0.0f, 0.7f);
    team.GetVip()->SetPosition(stand);
    team.GetVip()->SetSpeed(1.5f);
    team.GetGuardSlot(members[0]);
    EXPECT_EQ(team.GetCurrentNode(), 0);
    EXPECT_LT(farthestFromThreeMetres(centre), 1e-3f) << "placed again while the VIP walks";
    team.GetVip()->SetSpeed(0.0f);
    team.GetGuardSlot(members[0]);
    ASSERT_EQ(team.GetSlotCount(), 4);
    EXPECT_LT(farthestFromThreeMetres(stand), 1e-3f);
    for (int i = 0; i < 4; ++i)
        EXPECT_LT(std::abs(std::sqrt(team.GetMemberOffset(i).SquaredLengthXZ()) - 3.0f), 1e-3f) << i;
    // The stand was a pause: it walks on a step shorter than the move that places the points
    // again by itself, and stands. Points left round the pause ended up to a step off, where a
    // door's jamb pulled one short of the door it was to watch through.
    const CVec3 step(1.5f, 0.0f, 0.5f);
    team.GetVip()->SetPosition(step);
    team.GetVip()->SetSpeed(1.5f);
    team.GetGuardSlot(members[0]);
    team.GetVip()->SetSpeed(0.0f);
    team.GetGuardSlot(members[0]);
    EXPECT_LT(farthestFromThreeMetres(step), 1e-3f);
}

TEST_F(WardelTeamTest, InitNeedsAnAccessWaysGraph)
{
    m_team = new CWardelTeam(2, "escorts");
    EXPECT_FALSE(m_team->Init(nullptr));
    EXPECT_FALSE(m_team->ReadParameter(nullptr));
}

TEST(AiRandomTest, StaysInFifteenBitsAndRepeatsFromASeed)
{
    AiSeedRandom(42);
    std::vector<int32_t> first;
    for (int i = 0; i < 1000; ++i) {
        first.push_back(AiRandom());
        ASSERT_GE(first.back(), 0);
        ASSERT_LE(first.back(), kAiRandomMax);
    }
    AiSeedRandom(42);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(AiRandom(), first[size_t(i)]);
    AiSetRandomSource([](void*) -> int32_t { return -1; }, nullptr);
    EXPECT_EQ(AiRandom(), kAiRandomMax);
    AiSetRandomSource(nullptr, nullptr);
}

} // namespace
} // namespace Zelk
