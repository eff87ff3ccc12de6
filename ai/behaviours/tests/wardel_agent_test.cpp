// The escort agent and the soldier brain: the speed law and far mode, holding
// near the VIP, watching and aiming, crouching, and the brain with and without
// an escort team.
#include "ai/behaviours/access_ways_generate.h"
#include "ai/behaviours/behaviour_registry.h"
#include "ai/behaviours/soldier_brain.h"
#include "ai/behaviours/wardel_agent.h"
#include "ai/behaviours/wardel_team.h"
#include "ai/navigation/find_nearest_data.h"
#include "ai/navigation/graph_manager.h"
#include "ai/navigation/walkable_grid.h"
#include "ai/runtime/action.h"
#include "ai/runtime/config_node.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/random.h"
#include "ai/runtime/runtime.h"
#include "ai/runtime/team.h"
#include "ai/runtime/world.h"
#include "ai/testhost/testclasses.h"
#include "escort_test_host.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <set>
#include <string>

namespace Zelk {
namespace {

struct SpeedCase
{
    float h, g, maxSpeed;
    bool far;
    float speed;
};

TEST(WardelAgentSpeedTest, SpeedLaw)
{
    const SpeedCase cases[] = {
        {10.0f, 0.4f, 3.0f, true, 3.0f}, // far: full speed
        {0.3f, 0.4f, 3.0f, false, 0.0f}, // inside the goal distance: stop
        {0.5f, 0.4f, 3.0f, false, 0.9f}, // just outside: at least 0.3 x max
        {3.6f, 0.4f, 3.0f, false, 3.0f}, // (3.6 - 0.4) x 0.5 / 1.6 = 1.0
        {2.0f, 0.4f, 2.0f, false, 1.0f}, // (1.6 x 0.5 / 1.6) = 0.5
        {3.0f, 2.5f, 3.0f, false, 0.9f}, // goal distance beyond the ramp: slow walk
        {3.0f, 2.0f, 3.0f, false, 0.9f}, // goal distance at the ramp's end
        {1.5f, 1.0f, 2.0f, false, 0.6f}, // 0.5 x 0.5 / 1.0 = 0.25 -> 0.3
    };
    for (const SpeedCase& c : cases) {
        const float speed = CWardelAgent::SpeedLaw(c.h, c.g, c.maxSpeed, c.far);
        EXPECT_TRUE(std::isfinite(speed));
        EXPECT_NEAR(speed, c.speed, 1e-5f) << c.h << " " << c.g;
    }
}

TEST(WardelAgentSpeedTest, FarModeHysteresis)
{
    struct Step
    {
        float h;
        bool far;
        float threshold;
    };
    // Starts with the path finder's goal distance 0.4 as the threshold.
    const Step steps[] = {
        {0.3f, false, 0.4f}, {0.5f, true, 2.0f}, {3.0f, true, 2.0f}, {1.9f, false, 5.0f},
        {4.0f, false, 5.0f}, {5.5f, true, 2.0f}, {2.0f, true, 2.0f}, {1.0f, false, 5.0f},
    };
    uint8_t far = 0;
    float threshold = 0.4f;
    for (const Step& s : steps) {
        CWardelAgent::FarModeStep(s.h, 1.0f, far, threshold);
        EXPECT_EQ(far != 0, s.far) << s.h;
        EXPECT_EQ(threshold, s.threshold) << s.h;
    }
}

// A world with a walkable grid "MoveGraph" and an access-ways graph "Ways": a star
// around (0, 0, 0) with ways 8 m away at headings 0, 90, 180 and 270.
class EscortWorldTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const std::string extra =
            "<GlobalServices><Service>Graphs</Service></GlobalServices>"
            "<Services><Service "
            "\"Graphs\"><Class>CGraphManager</Class><AstarMemory>2000</AstarMemory></Service>"
            "<Service \"Finder\"><Class>CPathFinder</Class><Graph>MoveGraph</Graph></Service>"
            // A path finder that takes a node as reached only 0.3 m from it, as escort-run's does.
            "<Service "
            "\"CloseFinder\"><Class>CPathFinder</Class><Graph>MoveGraph</Graph><DistStop>0.3</DistStop>"
            "</Service></Services>"
            "<Agents><Agent \"Escort\"><Class>CWardelAgent</Class></Agent></Agents>"
            "<Brains><Brain \"Soldier\"><Class>CSoldierBrain</Class><Service>Finder</Service>"
            "<Agent>Escort</Agent></Brain>"
            "<Brain \"CloseSoldier\"><Class>CSoldierBrain</Class><Service>CloseFinder</Service>"
            "<Agent>Escort</Agent></Brain>"
            "<Brain \"Idle\"><Class>CSoldierBrain</Class><Service>Finder</Service></Brain></Brains>"
            "<Entities><Entity \"Player\"><Class>CKinematicEntity</Class></Entity>"
            "<Entity \"Guard\"><Class>CKinematicEntity</Class><ActionClass>CEscortActionClass</ActionClass>"
            "<Brain>Soldier</Brain><MaxSpeed>3</MaxSpeed></Entity>"
            "<Entity "
            "\"CloseGuard\"><Class>CKinematicEntity</Class><ActionClass>CEscortActionClass</ActionClass>"
            "<Brain>CloseSoldier</Brain><MaxSpeed>3</MaxSpeed><Width>0.6</Width></Entity>"
            "<Entity \"Idler\"><Class>CKinematicEntity</Class><ActionClass>CEscortActionClass</ActionClass>"
            "<Brain>Idle</Brain></Entity>"
            "<Entity "
            "\"Plain\"><Class>CKinematicEntity</Class><ActionClass>CKinematicActionClass</ActionClass>"
            "<Brain>Soldier</Brain><MaxSpeed>3</MaxSpeed></Entity>"
            "<Entity \"Thin\"><Class>CKinematicEntity</Class><ActionClass>CEscortActionClass</ActionClass>"
            "<Brain>Soldier</Brain><MaxSpeed>3</MaxSpeed><Width>0</Width></Entity></Entities>"
            "<Teams><Team \"Escorts\"><Class>CWardelTeam</Class><AccessWaysGraph>Ways</AccessWaysGraph>"
            "<DistanceToVIP>3</DistanceToVIP></Team>"
            "<Team \"Plain\"><Class>CTeam</Class></Team></Teams>";
        m_world = EscortTest::StartWorld(EscortTest::WorldText(extra));
        ASSERT_NE(m_world, nullptr);
        SetTestFrameStep(kStep);
        CGraphManager* manager = CGraphManager::FindInCurrentWorld();
        ASSERT_NE(manager, nullptr);
        auto* grid = new CSpatialGraph;
        BuildWalkableGridGraph(*grid, CVec3(-12.0f, 0.0f, -12.0f), 25, 25, 1.0f, 0.6f);
        ASSERT_TRUE(manager->AddGraph("MoveGraph", grid, false));
        m_star = EscortTest::MakeStar(CVec3(), EscortTest::WaysAtHeadings(CVec3(), 8.0f, m_headings));
        CSpatialGraph* ways = m_star.graph.release();
        ASSERT_TRUE(manager->AddGraph("Ways", ways, false));
        auto* findNearest = new CFindNearestData(ways);
        ASSERT_TRUE(findNearest->Build());
        manager->FindEntry(ways)->AddAdditionalData(findNearest);
        manager->FindEntry(ways)->AddAdditionalData(m_star.data.release());
        m_vip = MakeEntity("Player", CVec3());
    }

    void TearDown() override
    {
        AiSetRandomSource(nullptr, nullptr);
        EscortTest::StopWorld();
    }

    CEntity* MakeEntity(const char* definition, const CVec3& at, float heading = 0.0f)
    {
        CConfigNode* config = CopyEntityConfig(m_world, definition);
        EXPECT_NE(config, nullptr);
        AddConfigChild(config, nullptr, "StartX", std::to_string(at.x).c_str());
        AddConfigChild(config, nullptr, "StartZ", std::to_string(at.z).c_str());
        AddConfigChild(config, nullptr, "StartHeading", std::to_string(heading).c_str());
        CEntity* entity = CreateEntityFromConfig(nullptr, config, AiGetClassMask(), nullptr);
        delete config;
        EXPECT_NE(entity, nullptr);
        EXPECT_TRUE(m_world->AddEntity(entity));
        return entity;
    }

    CTeam* MakeTeam(const char* definition, uint32_t capacity)
    {
        CConfigNode* config = CopyTeamConfig(m_world, definition);
        CTeam* team = CreateTeam(config, capacity, definition);
        AiDeleteConfigNode(config);
        EXPECT_NE(team, nullptr);
        if (team != nullptr && team->GetClassRecord() == &CWardelTeam::s_classRecord)
            static_cast<CWardelTeam*>(team)->SetVip(m_vip);
        return team;
    }

    // One escort 3 m behind a wall 8 m wide from the VIP at the origin, the world started: the
    // wall holds it short of its guard point.
    CEntity* StartOneEscortBehindAWall()
    {
        EscortTest::Host().AddBox(CVec3(-4.0f, 0.0f, -5.0f), CVec3(4.0f, 3.0f, -4.6f));
        CTeam* team = MakeTeam("Escorts", 1);
        CEntity* escort = MakeEntity("Guard", CVec3(0.0f, 0.0f, -8.0f));
        if (team == nullptr || !team->AddMember(escort))
            return nullptr;
        m_world->Start();
        return escort;
    }

    static CSoldierBrain* BrainOf(CEntity* entity) { return static_cast<CSoldierBrain*>(entity->GetBrain()); }
    static CWardelAgent* AgentOf(CEntity* entity) { return BrainOf(entity)->GetEscortAgent(); }

    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            EscortTest::Host().Advance(kStep);
            m_world->Update();
        }
    }

    static constexpr float kStep = 1.0f / 30.0f;
    CWorld* m_world = nullptr;
    CEntity* m_vip = nullptr;
    EscortTest::CStar m_star;
    std::vector<float> m_headings = {0, 90, 180, 270};
};

TEST_F(EscortWorldTest, ClassesAreRegistered)
{
    EXPECT_TRUE(CheckBehaviourClassesRegistered());
    EXPECT_EQ(kStandardAgentTaskCount, 6);
}

// Escorts without a slot each take a free place of their own near the VIP (0.9-1.1 m
// out first), rather than all holding on the VIP's nearest side.
TEST_F(EscortWorldTest, EscortsWithoutSlotTakePlacesOfTheirOwn)
{
    // At a leaf of the star the VIP's node has no access ways: no guard point at all.
    m_vip->SetPosition(CVec3(8.0f, 0.0f, 0.0f));
    CTeam* team = MakeTeam("Escorts", 3);
    CEntity* onPlace = MakeEntity("Guard", CVec3(8.0f, 0.0f, 0.9f));
    CEntity* far = MakeEntity("Guard", CVec3(8.0f, 0.0f, -6.0f));
    CEntity* behind = MakeEntity("Guard", CVec3(8.0f, 0.0f, 5.0f));
    for (CEntity* e : {onPlace, far, behind})
        ASSERT_TRUE(team->AddMember(e));
    m_world->Start();
    ASSERT_TRUE(BrainOf(onPlace)->Think());
    EXPECT_TRUE(AgentOf(onPlace)->IsHolding());
    const CActionSet* actions = BrainOf(onPlace)->GetActionSet();
    EXPECT_EQ(actions->Get<CActionSpeed>()->GetValue(), 0.0f);
    EXPECT_NEAR(actions->Get<CActionRotate>()->GetValue(), 0.0f, 1e-3f); // facing away: +z
    ASSERT_TRUE(BrainOf(far)->Think());
    EXPECT_FALSE(AgentOf(far)->IsHolding());
    EXPECT_GT(BrainOf(far)->GetActionSet()->Get<CActionSpeed>()->GetValue(), 0.0f);
    // The one behind comes in too, but not onto the place already held on its side.
    Frames(300);
    const std::vector<CEntity*> all = {onPlace, far, behind};
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_TRUE(AgentOf(all[i])->IsHolding()) << i;
        const CVec3 p = all[i]->GetPosition();
        EXPECT_LE(std::sqrt((p - m_vip->GetPosition()).SquaredLengthXZ()), 3.0f) << i;
        for (size_t j = i + 1; j < all.size(); ++j)
            EXPECT_GE(std::sqrt((p - all[j]->GetPosition()).SquaredLengthXZ()), 0.6f) << i << " " << j;
    }
}

// Spares line up in an aisle 1 m wide that the VIP stands in (it goes on as narrow both
// ways), but keep out of a 0.9 m gap in a wall beside the VIP (a doorway: narrow only for
// the wall's depth). Both were once taken for doorways alike, and the spares stood beyond
// the aisle's ends, 6 m and more from the VIP.
TEST_F(EscortWorldTest, SparesLineUpInAnAisleButKeepOutOfADoorway)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<CVec3, CVec3>> walls;
        CVec3 vip;
        CVec3 zoneMin, zoneMax; // where every escort must end (aisle) or none may (doorway)
        bool inside;
    };
    const Case cases[] = {
        {"aisle",
         {{CVec3(7.0f, -1.0f, -6.0f), CVec3(7.5f, 3.0f, 6.0f)},
          {CVec3(8.5f, -1.0f, -6.0f), CVec3(9.0f, 3.0f, 6.0f)}},
         CVec3(8.0f, 0.0f, 0.0f),
         CVec3(7.5f, 0.0f, -3.0f),
         CVec3(8.5f, 0.0f, 3.0f),
         true},
        {"doorway",
         {{CVec3(0.0f, -1.0f, 1.2f), CVec3(8.3f, 3.0f, 1.4f)},
          {CVec3(9.2f, -1.0f, 1.2f), CVec3(20.0f, 3.0f, 1.4f)}},
         CVec3(8.75f, 0.0f, 0.0f),
         CVec3(8.3f, 0.0f, 0.9f),
         CVec3(9.2f, 0.0f, 1.7f),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const auto& [min, max] : c.walls)
            EscortTest::Host().AddBox(min, max);
        // Near a leaf of the star: no guard point, every member is a spare.
        m_vip->SetPosition(c.vip);
        auto* team = static_cast<CWardelTeam*>(MakeTeam("Escorts", 6));
        std::vector<CEntity*> all;
        for (int i = 0; i < 6; ++i) {
            all.push_back(MakeEntity("Guard", CVec3(7.6f + 0.4f * float(i % 2), 0.0f,
                                                    i < 3 ? -8.0f - float(i) : 8.0f + float(i))));
            ASSERT_TRUE(team->AddMember(all.back()));
        }
        m_world->Start();
        Frames(600);
        for (size_t i = 0; i < all.size(); ++i) {
            const CVec3 p = all[i]->GetPosition();
            const bool in = p.x > c.zoneMin.x && p.x < c.zoneMax.x && p.z > c.zoneMin.z && p.z < c.zoneMax.z;
            EXPECT_EQ(in, c.inside) << i << " at " << p.x << " " << p.z;
            CVec3 place;
            EXPECT_TRUE(team->GetSpareOffset(int32_t(i), place)) << i << " holds no place";
            for (size_t j = i + 1; j < all.size(); ++j)
                EXPECT_GE(std::sqrt((p - all[j]->GetPosition()).SquaredLengthXZ()), 0.5f) << i << " " << j;
        }
        TearDown();
    }
}

// Twelve spares round a VIP with no guard point: they stand close round it (on places a
// body width and a margin apart, the innermost first), not spread out to the third metre,
// and never inside each other.
TEST_F(EscortWorldTest, ManySparesStandCloseRoundTheVipAndApart)
{
    const CVec3 vip(7.83f, 0.0f, 0.17f);
    m_vip->SetPosition(vip);
    CTeam* team = MakeTeam("Escorts", 12);
    std::vector<CEntity*> all;
    for (int i = 0; i < 12; ++i) {
        all.push_back(MakeEntity("Guard", CVec3(2.0f + 0.9f * float(i % 6), 0.0f, i < 6 ? -7.3f : 7.1f)));
        ASSERT_TRUE(team->AddMember(all.back()));
    }
    m_world->Start();
    Frames(600);
    for (size_t i = 0; i < all.size(); ++i) {
        const CVec3 p = all[i]->GetPosition();
        EXPECT_LE(std::sqrt((p - vip).SquaredLengthXZ()), 2.0f) << i;
        EXPECT_GE(std::sqrt((p - vip).SquaredLengthXZ()), 0.6f) << i;
        for (size_t j = i + 1; j < all.size(); ++j)
            EXPECT_GE(std::sqrt((p - all[j]->GetPosition()).SquaredLengthXZ()), 0.5f) << i << " " << j;
    }
}

// Spares strung out along a dead-end corridor 1.1 m wide (one body across), the VIP at its
// closed end, the first member farthest out: they take the places in the order they stand in,
// the nearest spare the nearest place, since none can pass another. Each once chose on its
// own, in member order, and the farthest walked into the backs of the others for the place
// by the VIP, where the spares stood inside one another.
TEST_F(EscortWorldTest, SparesInACorridorTakeThePlacesInTheOrderTheyStand)
{
    EscortTest::Host().AddBox(CVec3(7.0f, -1.0f, -11.0f), CVec3(7.45f, 3.0f, 1.6f));
    EscortTest::Host().AddBox(CVec3(8.55f, -1.0f, -11.0f), CVec3(9.0f, 3.0f, 1.6f));
    EscortTest::Host().AddBox(CVec3(7.0f, -1.0f, 1.1f), CVec3(9.0f, 3.0f, 1.6f));
    m_vip->SetPosition(CVec3(8.0f, 0.0f, 0.0f));
    constexpr int kSpares = 6;
    CTeam* team = MakeTeam("Escorts", kSpares);
    std::vector<CEntity*> all;
    for (int i = 0; i < kSpares; ++i) {
        all.push_back(MakeEntity("Guard", CVec3(8.0f, 0.0f, -8.0f + 1.0f * float(i))));
        ASSERT_TRUE(team->AddMember(all.back()));
    }
    m_world->Start();
    Frames(900);
    for (int i = 0; i < kSpares; ++i) {
        const CVec3 p = all[size_t(i)]->GetPosition();
        SCOPED_TRACE(std::to_string(i) + " at " + std::to_string(p.x) + " " + std::to_string(p.z));
        EXPECT_TRUE(AgentOf(all[size_t(i)])->IsHolding());
        EXPECT_GT(p.x, 7.45f + 0.29f);
        EXPECT_LT(p.x, 8.55f - 0.29f);
        // The last member stood nearest: it stands first in the line, out of the VIP's
        // keep-out; behind it each further out than the one before and a body width from it
        // (bodies that press on nothing stand a little over a body width apart, so that in
        // this corridor, a body width and a half wide, they stand by turns against either wall).
        if (i == kSpares - 1) {
            EXPECT_NEAR(p.z, -1.0f, 0.1f);
        } else {
            const CVec3 next = all[size_t(i + 1)]->GetPosition();
            EXPECT_GT(next.z - p.z, 0.3f);
            EXPECT_LE(next.z - p.z, 0.8f);
            EXPECT_GE(std::sqrt((next - p).SquaredLengthXZ()), 0.6f);
        }
    }
}

// A 1.86 m aisle holds two bodies side by side along its walls: the spares stand in two
// rows (and one between) rather than in one line down its middle. With the places on a grid
// laid from the VIP they once stood up to a cell out from the walls, where no two fitted
// side by side, and the line ran twice as far out.
TEST_F(EscortWorldTest, SparesFillAnAisleUpToItsWalls)
{
    EscortTest::Host().AddBox(CVec3(6.0f, -1.0f, -8.0f), CVec3(7.07f, 3.0f, 8.0f));
    EscortTest::Host().AddBox(CVec3(8.93f, -1.0f, -8.0f), CVec3(10.0f, 3.0f, 8.0f));
    m_vip->SetPosition(CVec3(8.0f, 0.0f, 0.0f));
    constexpr int kSpares = 8;
    CTeam* team = MakeTeam("Escorts", kSpares);
    std::vector<CEntity*> all;
    for (int i = 0; i < kSpares; ++i) {
        all.push_back(
            MakeEntity("Guard", CVec3(8.0f, 0.0f, (i % 2 == 0 ? -1.0f : 1.0f) * (5.0f + float(i)))));
        ASSERT_TRUE(team->AddMember(all.back()));
    }
    m_world->Start();
    Frames(900);
    int besideAnother = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const CVec3 p = all[i]->GetPosition();
        SCOPED_TRACE(std::to_string(i) + " at " + std::to_string(p.x) + " " + std::to_string(p.z));
        EXPECT_LE(std::fabs(p.z), 2.0f);
        bool beside = false;
        for (size_t j = 0; j < all.size(); ++j) {
            const CVec3 q = all[j]->GetPosition();
            if (j != i) {
                EXPECT_GE(std::sqrt((p - q).SquaredLengthXZ()), 0.6f) << j;
            }
            beside = beside || (j != i && std::fabs(p.z - q.z) < 0.3f && std::fabs(p.x - q.x) > 1.0f);
        }
        besideAnother += beside ? 1 : 0;
    }
    EXPECT_GE(besideAnother, 4);
}

// The VIP stands at the closed end of an aisle a body wide; two members stand on their stops
// down the aisle 1.3 m apart (room between them for a body, 5 cm to spare). The free place
// nearest the VIP lies between them. The places lie on cells a tenth of a metre apart, none of
// which lies a spacing from both stops here: the place went beyond them, and a spare stood
// there for good while the floor nearer the VIP stood empty. The gap lies at every offset
// of the cells to it.
TEST_F(EscortWorldTest, AGapBetweenTwoStandingBodiesThatHoldsABodyGetsASparePlace)
{
    const float shifts[] = {0.0f, 0.013f, 0.031f, 0.05f, 0.077f};
    for (const float shift : shifts) {
        SCOPED_TRACE("the stops " + std::to_string(shift) + " m further down the aisle");
        SetUp();
        EscortTest::Host().AddBox(CVec3(7.0f, -1.0f, -9.0f), CVec3(7.6f, 3.0f, 1.0f));
        EscortTest::Host().AddBox(CVec3(8.4f, -1.0f, -9.0f), CVec3(9.0f, 3.0f, 1.0f));
        EscortTest::Host().AddBox(CVec3(7.0f, -1.0f, 0.45f), CVec3(9.0f, 3.0f, 1.0f));
        const CVec3 vip(8.0f, 0.0f, 0.0f);
        m_vip->SetPosition(vip);
        auto* team = static_cast<CWardelTeam*>(MakeTeam("Escorts", 3));
        // Members without an agent: they stand where they are put, and the test speaks for them
        // (the spare stands at rest on its place far down the aisle, as spares stand once the
        // team has settled).
        const CVec3 stops[2] = {CVec3(8.0f, 0.0f, -1.2f - shift), CVec3(8.0f, 0.0f, -2.5f - shift)};
        CEntity* spare = MakeEntity("Idler", CVec3(8.0f, 0.0f, -7.0f));
        ASSERT_TRUE(team->AddMember(spare));
        for (const CVec3& stop : stops)
            ASSERT_TRUE(team->AddMember(MakeEntity("Idler", stop)));
        m_world->Start();
        CVec3 offset;
        for (int frame = 0; frame < 60; ++frame) {
            Frames(1);
            team->SetSpareWanted(0, true);
            team->SetMemberOnTarget(0, true);
            for (int32_t i = 0; i < 2; ++i)
                team->SetStopOffset(i + 1, stops[i] - vip, false);
            team->ResolveClaims();
        }
        ASSERT_TRUE(team->GetSpareOffset(0, offset));
        const CVec3 place = vip + offset;
        EXPECT_GT(place.z, stops[1].z) << "the place lies beyond the gap, at " << place.z;
        for (const CVec3& stop : stops)
            EXPECT_GE(std::sqrt((place - stop).SquaredLengthXZ()), 0.6f) << "on the stop at " << stop.z;
        EXPECT_TRUE(place.x > 7.9f && place.x < 8.1f) << place.x;
        TearDown();
    }
}

// The VIP stands at the closed end of an aisle 1.15 m wide, its one way down the aisle: the
// guard stands on its point 3 m out from the start, and in an aisle that narrow no body
// passes another standing. The spares come from beyond the guard. Each time the guard
// steps into the free place before it and the spare behind takes its point, so the team
// ends with the floor between the VIP and the point full; once the spares stood for good
// 3-7 m out behind the guard while that floor stood empty.
TEST_F(EscortWorldTest, AGuardInANarrowAisleLetsTheSparesBehindItFillTheFloorBeforeIt)
{
    TearDown();
    m_headings = {180.0f};
    SetUp();
    EscortTest::Host().AddBox(CVec3(-1.0f, -1.0f, -14.0f), CVec3(-0.573f, 3.0f, 1.3f));
    EscortTest::Host().AddBox(CVec3(0.577f, -1.0f, -14.0f), CVec3(1.0f, 3.0f, 1.3f));
    EscortTest::Host().AddBox(CVec3(-1.0f, -1.0f, 0.93f), CVec3(1.0f, 3.0f, 1.3f));
    constexpr int kMembers = 5;
    CTeam* team = MakeTeam("Escorts", kMembers);
    std::vector<CEntity*> all;
    for (int i = 0; i < kMembers; ++i) {
        all.push_back(MakeEntity("Guard", CVec3(0.0f, 0.0f, i == 0 ? -3.0f : -4.3f - 0.9f * float(i))));
        ASSERT_TRUE(team->AddMember(all.back()));
    }
    m_world->Start();
    Frames(1800);
    const CVec3 point(0.0f, 0.0f, -3.0f);
    int onPoint = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const CVec3 p = all[i]->GetPosition();
        SCOPED_TRACE(std::to_string(i) + " at " + std::to_string(p.x) + " " + std::to_string(p.z));
        const bool guards = std::sqrt((p - point).SquaredLengthXZ()) < 0.3f;
        onPoint += guards ? 1 : 0;
        if (!guards) {
            EXPECT_GT(p.z, point.z) << "a spare behind the guard";
        }
        for (size_t j = i + 1; j < all.size(); ++j) {
            EXPECT_GE(std::sqrt((p - all[j]->GetPosition()).SquaredLengthXZ()), 0.6f) << j;
        }
    }
    EXPECT_EQ(onPoint, 1);
}

// Two ways 20 degrees apart behind a wall 1.8 m from the VIP: both guard points are pulled
// short of the wall and would land 0.45 m apart. The two escorts still end a body width
// and a margin apart, neither in the other's place, on the VIP's side of the wall or beside
// its end, and no further than the guard points go (twice the guard distance; a guard that sees nothing
// from behind the wall moves out past its end to see its way).
TEST_F(EscortWorldTest, GuardPointsPulledShortOfOneWallStayApart)
{
    TearDown();
    m_headings = {0.0f, 30.0f};
    SetUp();
    EscortTest::Host().AddBox(CVec3(-3.0f, 0.0f, 1.5f), CVec3(3.0f, 3.0f, 1.8f));
    CTeam* team = MakeTeam("Escorts", 2);
    CEntity* a = MakeEntity("Guard", CVec3(-2.1f, 0.0f, -3.3f));
    CEntity* b = MakeEntity("Guard", CVec3(2.3f, 0.0f, -2.9f));
    ASSERT_TRUE(team->AddMember(a));
    ASSERT_TRUE(team->AddMember(b));
    m_world->Start();
    Frames(450);
    const CVec3 ta = AgentOf(a)->GetTarget(), tb = AgentOf(b)->GetTarget();
    EXPECT_GE(std::sqrt((ta - tb).SquaredLengthXZ()), 0.7f);
    EXPECT_GE(std::sqrt((a->GetPosition() - b->GetPosition()).SquaredLengthXZ()), 0.6f);
    for (CEntity* e : {a, b}) {
        EXPECT_TRUE(e->GetPosition().z < 1.5f || std::fabs(e->GetPosition().x) > 3.0f)
            << "in the wall, or behind it: " << e->GetPosition().x << ", " << e->GetPosition().z;
        EXPECT_LE(std::sqrt((e->GetPosition() - m_vip->GetPosition()).SquaredLengthXZ()), 6.0f);
    }
}

// A wall the move graph does not know stands across the way to the guard point: the
// escort presses against it without progress. After a few seconds it plans again, and
// failing again it stands, rather than pushing (or stepping back and forth) for ever; once
// its target moves it walks again.
TEST_F(EscortWorldTest, AnEscortWithoutProgressStopsPushing)
{
    CEntity* escort = StartOneEscortBehindAWall();
    ASSERT_NE(escort, nullptr);
    Frames(60);
    ASSERT_GT(BrainOf(escort)->GetActionSet()->Get<CActionSpeed>()->GetValue(), 0.0f) << "walks at first";
    Frames(300);
    const CVec3 at = escort->GetPosition();
    ASSERT_LT(at.z, -4.6f) << "the wall holds it";
    EXPECT_TRUE(AgentOf(escort)->IsStanding());
    EXPECT_EQ(BrainOf(escort)->GetActionSet()->Get<CActionSpeed>()->GetValue(), 0.0f);
    Frames(30);
    EXPECT_LT((escort->GetPosition() - at).Length(), 0.05f);
    // The VIP moves on: a new target, a new try.
    m_vip->SetPosition(CVec3(-6.0f, 0.0f, -3.0f));
    Frames(2);
    EXPECT_FALSE(AgentOf(escort)->IsStanding());
    EXPECT_GT(BrainOf(escort)->GetActionSet()->Get<CActionSpeed>()->GetValue(), 0.0f);
}

// A target handed back and forth (the team's matching gives a spare a place for a frame, its
// move inwards gives it the old one back): the progress towards the old target goes on, so the
// escort held back by a wall short of it still finds itself stuck and stops pushing.
TEST_F(EscortWorldTest, AnEscortWhoseTargetFlicksAwayAndBackStillStopsPushing)
{
    CEntity* escort = StartOneEscortBehindAWall();
    ASSERT_NE(escort, nullptr);
    for (int flick = 0; flick < 8; ++flick) {
        Frames(50);
        m_vip->SetPosition(CVec3(1.5f, 0.0f, 0.0f));
        Frames(1);
        m_vip->SetPosition(CVec3());
    }
    Frames(20);
    ASSERT_LT(escort->GetPosition().z, -4.6f) << "the wall holds it";
    EXPECT_TRUE(AgentOf(escort)->IsStanding());
    EXPECT_EQ(BrainOf(escort)->GetActionSet()->Get<CActionSpeed>()->GetValue(), 0.0f);
}

// After its tries an escort waits, but not for ever: with the way open again (the wall gone)
// it tries again within a few seconds, the VIP standing where it stood.
TEST_F(EscortWorldTest, AnEscortThatWaitsTriesAgainOnceTheWayIsOpen)
{
    CEntity* escort = StartOneEscortBehindAWall();
    ASSERT_NE(escort, nullptr);
    Frames(360);
    ASSERT_TRUE(AgentOf(escort)->IsStanding());
    ASSERT_LT(escort->GetPosition().z, -4.6f);
    EscortTest::Host().ClearBoxes();
    Frames(600);
    const CVec3 target = AgentOf(escort)->GetTarget();
    EXPECT_LT(std::sqrt((escort->GetPosition() - target).SquaredLengthXZ()), 0.3f)
        << "at " << escort->GetPosition().x << " " << escort->GetPosition().z;
}

// A guard at rest on its point, and another member (one that goes first) held up for a while
// beside it on its way past, boxed in 0.65 m off: the guard stands aside while that lasts, and
// once the other walks on it is back on its point rather than a spare by the VIP for good.
TEST_F(EscortWorldTest, AGuardOnItsPointKeepsItWhileAnotherIsHeldUpBesideIt)
{
    TearDown();
    m_headings = {0.0f, 180.0f};
    SetUp();
    CTeam* team = MakeTeam("Escorts", 2);
    CEntity* passer = MakeEntity("Guard", CVec3(0.0f, 0.0f, 2.5f));
    CEntity* guard = MakeEntity("Guard", CVec3(0.0f, 0.0f, -2.5f));
    ASSERT_TRUE(team->AddMember(passer));
    ASSERT_TRUE(team->AddMember(guard));
    m_world->Start();
    Frames(300);
    const CVec3 stop = guard->GetPosition();
    ASSERT_LT(std::sqrt((stop - AgentOf(guard)->GetTarget()).SquaredLengthXZ()), 0.05f) << "on its point";
    ASSERT_GT(std::sqrt((stop - m_vip->GetPosition()).SquaredLengthXZ()), 2.0f);
    const CVec3 held = stop + CVec3(0.65f, 0.0f, 0.0f);
    passer->SetPosition(held);
    for (const auto& [lo, hi] : {std::pair{CVec3(-0.34f, -1.0f, -0.34f), CVec3(-0.32f, 3.0f, 0.34f)},
                                 std::pair{CVec3(0.32f, -1.0f, -0.34f), CVec3(0.34f, 3.0f, 0.34f)},
                                 std::pair{CVec3(-0.34f, -1.0f, -0.34f), CVec3(0.34f, 3.0f, -0.32f)},
                                 std::pair{CVec3(-0.34f, -1.0f, 0.32f), CVec3(0.34f, 3.0f, 0.34f)}})
        EscortTest::Host().AddBox(held + lo, held + hi);
    Frames(300);
    ASSERT_TRUE(AgentOf(passer)->IsStanding()) << "held up beside the guard";
    ASSERT_LT(std::sqrt((passer->GetPosition() - held).SquaredLengthXZ()), 0.1f);
    EscortTest::Host().ClearBoxes();
    Frames(900);
    const CVec3 at = guard->GetPosition();
    EXPECT_LT(std::sqrt((at - stop).SquaredLengthXZ()), 0.1f) << "at " << at.x << " " << at.z;
    EXPECT_GT(std::sqrt((passer->GetPosition() - m_vip->GetPosition()).SquaredLengthXZ()), 2.0f)
        << "the other walked on to its own point";
}

// An escort straight behind a standing VIP from its guard point: it walks round the VIP to
// the point, never into the VIP's keep-out, rather than stand pressing against the VIP's back
// (its path runs straight through the VIP, which the move graph does not know).
TEST_F(EscortWorldTest, AnEscortBehindAStandingVipWalksRoundItToItsPoint)
{
    TearDown();
    m_headings = {0.0f};
    SetUp();
    CTeam* team = MakeTeam("Escorts", 1);
    CEntity* escort = MakeEntity("Guard", CVec3(0.0f, 0.0f, -0.8f));
    ASSERT_TRUE(team->AddMember(escort));
    m_world->Start();
    float nearest = 1e9f;
    for (int i = 0; i < 300; ++i) {
        Frames(1);
        nearest =
            std::min(nearest, std::sqrt((escort->GetPosition() - m_vip->GetPosition()).SquaredLengthXZ()));
    }
    const CVec3 target = AgentOf(escort)->GetTarget();
    ASSERT_GT(target.z, 1.0f) << "its point lies beyond the VIP";
    EXPECT_LT(std::sqrt((escort->GetPosition() - target).SquaredLengthXZ()), 0.3f)
        << "at " << escort->GetPosition().x << " " << escort->GetPosition().z;
    EXPECT_GE(nearest, 0.6f);
}

// Beside a standing VIP, an escort's path may lead on through a node under the VIP's keep-out,
// which it never reaches; with a crate's corner on the straight line to its point, it heads for
// the node after. Steering by the node under the VIP, a guard on a crates field circled the
// VIP for 34 s, 2.5 m from its point in the open. Here the escort comes from behind the VIP,
// its path through the node 0.35 m from it; the crate ends just short of the guard point, its
// face a little below the line from the VIP, where the point is not pulled in. (The grid was
// built before the crate and keeps its nodes; the escort's own wall tests see the crate.)
TEST_F(EscortWorldTest, AGuardBesideTheVipPassesThePathNodeUnderIt)
{
    TearDown();
    m_headings = {105.0f};
    SetUp();
    EscortTest::Host().AddBox(CVec3(0.9f, 0.0f, -1.6f), CVec3(2.0f, 1.0f, -0.62f));
    m_vip->SetPosition(CVec3(-0.35f, 0.0f, 0.0f));
    CTeam* team = MakeTeam("Escorts", 1);
    CEntity* escort = MakeEntity("CloseGuard", CVec3(-2.6f, 0.0f, 0.6f));
    ASSERT_TRUE(team->AddMember(escort));
    m_world->Start();
    Frames(300);
    const CVec3 target = AgentOf(escort)->GetTarget();
    EXPECT_LT(std::sqrt((escort->GetPosition() - target).SquaredLengthXZ()), 0.3f)
        << "at " << escort->GetPosition().x << " " << escort->GetPosition().z;
}

TEST_F(EscortWorldTest, AWallShortensTheGuardPoint)
{
    // A wall 2 m along +z from the VIP, across the guard point's way.
    EscortTest::Host().AddBox(CVec3(-3.0f, 0.0f, 2.0f), CVec3(3.0f, 3.0f, 2.5f));
    CTeam* team = MakeTeam("Escorts", 1);
    CEntity* escort = MakeEntity("Guard", CVec3(0.0f, 0.0f, -2.0f));
    ASSERT_TRUE(team->AddMember(escort));
    m_world->Start();
    ASSERT_TRUE(BrainOf(escort)->Think());
    const CVec3 target = AgentOf(escort)->GetTarget();
    EXPECT_TRUE(AgentOf(escort)->IsReachable());
    // One escort width (0.6 m) short of the wall.
    EXPECT_NEAR(target.z, 2.0f - 0.6f, 1e-3f);
    EXPECT_NEAR(target.x, 0.0f, 0.06f);
}

// One row per mended corner of the agent's tick. The VIP stands at the origin; the
// star's four ways give a single escort the guard point (0, 0, 3) (offset 3 m along +z).
struct AgentCase
{
    const char* name;
    const char* entity;                 // "Guard", "Plain" (rotate and speed only) or "Thin" (width 0)
    CVec3 at;                           // the escort's start
    float heading;                      // and its heading (degrees)
    std::optional<float> wallAnswer;    // the host's answer to the wall ray, in lengths of the ray
    std::vector<CTestBox> boxes;        // walls of the box world
    std::optional<float> ground;        // height of a ground plane
    bool fourOnPoints;                  // four more escorts stand on the four guard points first
    bool reachable;                     // expected: the guard point can be reached
    CVec3 target;                       //           this tick's target
    bool holding;                       //           holds near the VIP
    std::optional<float> rotate, speed; //           own rotate and speed values (set)
    std::optional<float> torso;         //           torso rotate (set), when the entity has one
    std::optional<int32_t> watched;     //           watched cluster once on post
};

TEST_F(EscortWorldTest, TheTickHandlesOddHostAnswersAndMissingPieces)
{
    constexpr std::nullopt_t none = std::nullopt;
    const CTestBox nearWall{CVec3(-3.0f, 0.0f, 1.0f), CVec3(3.0f, 3.0f, 1.5f)};
    const CTestBox wall{CVec3(-3.0f, 0.0f, 2.0f), CVec3(3.0f, 3.0f, 2.5f)};
    const AgentCase cases[] = {
        // A wall hit at the VIP itself: nothing reachable, the target is V, the escort holds.
        {"hit at fraction 0",
         "Guard",
         CVec3(0.0f, 0.0f, -1.0f),
         0.0f,
         0.0f,
         {},
         none,
         false,
         false,
         CVec3(),
         true,
         180.0f,
         0.0f,
         none,
         none},
        // Host answers outside [0, 1) of the ray are no hit.
        {"answer beyond the ray",
         "Guard",
         CVec3(0.0f, 0.0f, 2.8f),
         0.0f,
         1.5f,
         {},
         none,
         false,
         true,
         CVec3(0.0f, 0.0f, 3.0f),
         false,
         none,
         none,
         0.0f,
         none},
        {"negative answer",
         "Guard",
         CVec3(0.0f, 0.0f, 2.8f),
         0.0f,
         -1.0f,
         {},
         none,
         false,
         true,
         CVec3(0.0f, 0.0f, 3.0f),
         false,
         none,
         none,
         0.0f,
         none},
        // Escort and VIP on one spot: no direction away, the escort keeps its heading.
        {"coinciding points",
         "Guard",
         CVec3(),
         30.0f,
         0.0f,
         {},
         none,
         false,
         false,
         CVec3(),
         true,
         30.0f,
         0.0f,
         none,
         none},
        // No torso, shoot or crouch action: those steps are skipped.
        {"missing actions",
         "Plain",
         CVec3(0.0f, 0.0f, 2.8f),
         0.0f,
         none,
         {},
         none,
         false,
         true,
         CVec3(0.0f, 0.0f, 3.0f),
         false,
         none,
         none,
         none,
         none},
        // Width 0: the target goes right up to the wall.
        {"width 0",
         "Thin",
         CVec3(0.0f, 0.0f, 1.0f),
         0.0f,
         none,
         {wall},
         none,
         false,
         true,
         CVec3(0.0f, 0.0f, 2.0f),
         false,
         none,
         none,
         0.0f,
         none},
        // A wall nearer than two widths: unreachable. From behind it the guard sees none of its
        // ways, so the team moves its point to the nearest place within the guard distance that
        // sees them, and the escort walks there.
        {"wall within two widths",
         "Guard",
         CVec3(0.0f, 0.0f, -0.9f),
         0.0f,
         none,
         {nearWall},
         none,
         false,
         true,
         CVec3(-1.5f, 0.0f, 0.5f),
         false,
         none,
         none,
         none,
         none},
        // The same wall inside a closed room that hides every way: no place sees any, the point
        // stays unreachable. With the VIP standing the escort asks for a free place as a spare
        // does; the team gives it one from the next frame on, so in its first tick it holds by
        // the VIP (the target is the VIP's position).
        {"wall within two widths, every way hidden",
         "Guard",
         CVec3(0.0f, 0.0f, -0.9f),
         0.0f,
         none,
         {nearWall, CTestBox{CVec3(-4.5f, 0.0f, 4.0f), CVec3(4.5f, 3.0f, 4.5f)},
          CTestBox{CVec3(-4.5f, 0.0f, -4.5f), CVec3(4.5f, 3.0f, -4.0f)},
          CTestBox{CVec3(4.0f, 0.0f, -4.0f), CVec3(4.5f, 3.0f, 4.0f)},
          CTestBox{CVec3(-4.5f, 0.0f, -4.0f), CVec3(-4.0f, 3.0f, 4.0f)}},
         none,
         false,
         false,
         CVec3(),
         true,
         none,
         0.0f,
         none,
         none},
        // Ground within 3 m below the target lifts it to 1 m above the ground.
        {"ground lift",
         "Guard",
         CVec3(0.0f, 0.0f, 2.8f),
         0.0f,
         none,
         {},
         -2.0f,
         false,
         true,
         CVec3(0.0f, -1.0f, 3.0f),
         false,
         none,
         none,
         0.0f,
         none},
        {"ground out of reach",
         "Guard",
         CVec3(0.0f, 0.0f, 2.8f),
         0.0f,
         none,
         {},
         -4.0f,
         false,
         true,
         CVec3(0.0f, 0.0f, 3.0f),
         false,
         none,
         none,
         0.0f,
         none},
        // A fifth escort gets no slot and no watched ways: it holds (by the VIP until the team
        // gives it a free place), and after a second it
        // scans every cluster, skipping the one towards the VIP (cluster 0 at heading 0) and
        // taking the next (heading 90).
        {"scan all",
         "Guard",
         CVec3(0.0f, 0.0f, -0.9f),
         0.0f,
         none,
         {},
         none,
         true,
         true,
         CVec3(),
         true,
         180.0f,
         0.0f,
         none,
         1},
    };
    for (const AgentCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const CTestBox& box : c.boxes)
            EscortTest::Host().AddBox(box.min, box.max);
        if (c.ground)
            EscortTest::Host().SetGround(*c.ground);
        if (c.wallAnswer) {
            // Only the horizontal wall ray gets the odd answer; the ground ray sees the world.
            const float scale = *c.wallAnswer;
            EscortTest::Host().SetRayCastOverride(
                [scale](const CVec3& from, const CVec3& to, int, float length, float* answer) {
                    if (from.y != to.y)
                        return false;
                    *answer = scale * length;
                    return true;
                });
        }
        std::vector<CEntity*> others;
        if (c.fourOnPoints)
            for (const CVec3& point : {CVec3(0.0f, 0.0f, 3.0f), CVec3(3.0f, 0.0f, 0.0f),
                                       CVec3(0.0f, 0.0f, -3.0f), CVec3(-3.0f, 0.0f, 0.0f)})
                others.push_back(MakeEntity("Guard", point));
        CTeam* team = MakeTeam("Escorts", uint32_t(others.size() + 1));
        for (CEntity* other : others)
            ASSERT_TRUE(team->AddMember(other));
        CEntity* escort = MakeEntity(c.entity, c.at, c.heading);
        ASSERT_TRUE(team->AddMember(escort));
        m_world->Start();
        for (CEntity* other : others)
            BrainOf(other)->Think();
        ASSERT_TRUE(BrainOf(escort)->Think());

        const CWardelAgent* agent = AgentOf(escort);
        EXPECT_EQ(agent->IsReachable(), c.reachable);
        EXPECT_NEAR(agent->GetTarget().x, c.target.x, 1e-3f);
        EXPECT_NEAR(agent->GetTarget().y, c.target.y, 1e-3f);
        EXPECT_NEAR(agent->GetTarget().z, c.target.z, 1e-3f);
        EXPECT_EQ(agent->IsHolding(), c.holding);
        const CActionSet* actions = agent->GetActionSet();
        if (c.rotate) {
            ASSERT_TRUE(actions->Get<CActionRotate>()->IsSet());
            EXPECT_NEAR(actions->Get<CActionRotate>()->GetValue(), *c.rotate, 1e-3f);
        }
        if (c.speed) {
            ASSERT_TRUE(actions->Get<CActionSpeed>()->IsSet());
            EXPECT_EQ(actions->Get<CActionSpeed>()->GetValue(), *c.speed);
        }
        const CActionTorsoRotate* torso = actions->Get<CActionTorsoRotate>();
        if (c.torso) {
            ASSERT_NE(torso, nullptr);
            ASSERT_TRUE(torso->IsSet());
            EXPECT_NEAR(torso->GetValue(), *c.torso, 1e-3f);
        }
        if (std::strcmp(c.entity, "Plain") == 0) {
            EXPECT_EQ(torso, nullptr);
            EXPECT_EQ(actions->Get<CActionShoot>(), nullptr);
            EXPECT_EQ(actions->Get<CActionCrouch>(), nullptr);
            EXPECT_TRUE(actions->Get<CActionSpeed>()->IsSet());
        }
        if (c.watched) {
            Frames(40);
            EXPECT_EQ(agent->GetWatchedCluster(), *c.watched);
        }
        TearDown();
    }
}

struct WatchCase
{
    int32_t random;
    bool crouch;
};

TEST_F(EscortWorldTest, OnPostTheEscortWatchesItsAccessWaysAndMayCrouch)
{
    for (const WatchCase c : {WatchCase{1, true}, WatchCase{0, false}}) {
        SetUp();
        static int32_t value;
        value = c.random;
        AiSetRandomSource([](void*) { return value; }, nullptr);
        CTeam* team = MakeTeam("Escorts", 1);
        // Standing on its guard point (heading 0, 3 m out), looking outward.
        CEntity* escort = MakeEntity("Guard", CVec3(0.0f, 0.0f, 3.0f));
        ASSERT_TRUE(team->AddMember(escort));
        m_world->Start();
        Frames(60);
        CWardelAgent* agent = AgentOf(escort);
        ASSERT_TRUE(agent->IsWatching()) << c.random;
        const CWardelTeam* escorts = static_cast<CWardelTeam*>(team);
        const uint16_t* watched = escorts->GetWatchedList(0);
        bool listed = false;
        for (int i = 0; i < kMaxAccessWayClusters && watched[i] != kNoCluster; ++i)
            listed = listed || watched[i] == agent->GetWatchedCluster();
        EXPECT_TRUE(listed) << agent->GetWatchedCluster();
        // Once facing the watched way it aims there, crouching when the draw said so.
        const CActionSet* actions = BrainOf(escort)->GetActionSet();
        bool crouched = false;
        bool aimed = false;
        for (int frame = 0; frame < 90; ++frame) {
            Frames(1);
            crouched = crouched ||
                       (actions->Get<CActionCrouch>()->IsSet() && actions->Get<CActionCrouch>()->GetValue());
            aimed = aimed || actions->Get<CActionShoot>()->IsSet();
        }
        EXPECT_TRUE(aimed);
        EXPECT_EQ(crouched, c.crouch) << c.random;
        // The VIP walks off: the escort stops watching, neither crouching nor aiming.
        m_vip->SetSpeed(1.0f);
        ASSERT_TRUE(BrainOf(escort)->Think());
        EXPECT_FALSE(agent->IsWatching());
        EXPECT_FALSE(actions->Get<CActionCrouch>()->IsSet());
        EXPECT_FALSE(actions->Get<CActionShoot>()->IsSet());
        TearDown();
    }
}

TEST_F(EscortWorldTest, TheWatchMovesAcrossTheWatchedWays)
{
    CTeam* team = MakeTeam("Escorts", 1);
    CEntity* escort = MakeEntity("Guard", CVec3(0.0f, 0.0f, 3.0f));
    ASSERT_TRUE(team->AddMember(escort));
    m_world->Start();
    std::set<int32_t> seen;
    for (int second = 0; second < 8; ++second) {
        Frames(30);
        if (AgentOf(escort)->IsWatching())
            seen.insert(AgentOf(escort)->GetWatchedCluster());
    }
    // One guard covers three of the four ways (the one behind the VIP is out of reach).
    EXPECT_GE(seen.size(), 2u);
}

TEST_F(EscortWorldTest, SoldierBrainNeedsAnEscortTeamAndAnAgent)
{
    // No team at all.
    CEntity* loner = MakeEntity("Guard", CVec3(2.0f, 0.0f, 2.0f));
    // First team of another class: refused once and for all.
    CTeam* plain = MakeTeam("Plain", 2);
    CTeam* escorts = MakeTeam("Escorts", 3);
    CEntity* other = MakeEntity("Guard", CVec3(-2.0f, 0.0f, 2.0f));
    ASSERT_TRUE(plain->AddMember(other));
    // A soldier brain without an escort agent.
    CEntity* idler = MakeEntity("Idler", CVec3(2.0f, 0.0f, -2.0f));
    ASSERT_TRUE(escorts->AddMember(idler));
    m_world->Start();
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_FALSE(BrainOf(loner)->Think());
        EXPECT_FALSE(BrainOf(other)->Think());
        EXPECT_FALSE(BrainOf(idler)->Think());
    }
    EXPECT_EQ(BrainOf(other)->GetTeam(), plain);
    EXPECT_EQ(AgentOf(other)->GetTeam(), nullptr);
    EXPECT_FALSE(AgentOf(other)->SetTeam(nullptr));
    ASSERT_TRUE(escorts->AddMember(other));
    EXPECT_FALSE(BrainOf(other)->Think()); // keeps the team it was given first
    // The loner joins the escort team and runs from then on.
    ASSERT_TRUE(escorts->AddMember(loner));
    EXPECT_TRUE(BrainOf(loner)->Think());
    EXPECT_EQ(AgentOf(loner)->GetTeam(), escorts);
}

} // namespace
} // namespace Zelk
