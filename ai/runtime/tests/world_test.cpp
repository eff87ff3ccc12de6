/*
 * Drives whole worlds through their life: building from configuration text, creating entities and
 * teams, adding, starting, updating and destroying. Most tests build from the fixture's text,
 * sometimes with one line edited, and then check counters kept by the test classes. An entity is
 * first created and then added to a world; only while it is in one does it have an identifier and
 * may it join a team. Refusals are checked as closely as successes, often followed by a normal
 * creation to show that nothing was left behind.
 */
#include "world_fixture.h"

#include "ai/runtime/brain.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/service.h"
#include "ai/runtime/team.h"
#include "ai/runtime/time_manager.h"
#include "ai/testhost/testclasses.h"

namespace Zelk {
namespace {

using WorldTest = WorldFixture;

TEST_F(WorldTest, ReadsLimitsTasksAndServices)
{
    CWorld* world = MakeWorld(kTestWorldText);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(GetCurrentWorld(), world);
    EXPECT_FLOAT_EQ(world->GetOneMeter(), 2.0f);
    EXPECT_FLOAT_EQ(GetOneMeter(), 2.0f);
    EXPECT_EQ(world->GetMaxEntity(), 8u);
    EXPECT_EQ(world->GetMaxTeam(), 2u);
    CTimeManager* tm = CTimeManager::Peek();
    ASSERT_NE(tm, nullptr);
    // Tpf is given in milliseconds and kept in seconds: 5 becomes 0.005.
    EXPECT_FLOAT_EQ(tm->GetFrameBudget(), 0.005f);
    // Aperiodic and periodic tasks are numbered separately, each from 0 in the order of the text;
    // an unknown name gives -1.
    EXPECT_EQ(tm->FindAperiodicTask("CTestGotoAgent::Plan"), 0);
    EXPECT_EQ(tm->FindPeriodicTask("Rare"), 1);
    EXPECT_EQ(tm->FindAperiodicTask("Unknown"), -1);

    // "Broken" refuses its definition and "Missing" has none: both left out with a warning.
    ASSERT_EQ(world->GetGlobalServiceCount(), 2u);
    // "Counter" is listed twice and yields two services of one class; both lookups answer the
    // first.
    EXPECT_EQ(world->FindGlobalService(&CTestGlobalService::s_classRecord), world->GetGlobalService(0));
    EXPECT_EQ(world->FindGlobalServiceExact(&CTestGlobalService::s_classRecord), world->GetGlobalService(0));
    ASSERT_EQ(m_warnings.size(), 2u);
    // Warnings come in the order in which the services are listed, Broken before Missing.
    EXPECT_NE(m_warnings[0].find("Broken"), std::string::npos);
    EXPECT_NE(m_warnings[1].find("Missing"), std::string::npos);
}

TEST_F(WorldTest, RefusesRootsWithoutRequiredKeys)
{
    // These strings must match the fixture's text exactly, since Edited searches for them as they
    // stand.
    const char* required[] = {"<MaxEntity>8</MaxEntity>", "<OneMeter>2</OneMeter>", "<Tpf>5</Tpf>"};
    for (const char* line : required) {
        EXPECT_EQ(MakeWorld(Edited(line, "")), nullptr) << line;
        // A refused world must not stay registered as the current one, or later creations would be
        // refused for the wrong reason.
        EXPECT_EQ(GetCurrentWorld(), nullptr) << line;
    }
    // After the refusals a world is created normally.
    EXPECT_NE(MakeWorld(kTestWorldText), nullptr);
}

// Values the world cannot serve are refused with a warning naming the key, before
// anything is allocated for them.
TEST_F(WorldTest, RefusesLimitsAndUnitsItCannotServe)
{
    // The text reader refuses these values with their line already; a tree
    // built in code carries them to the world, which refuses them itself.
    const struct
    {
        // The expected message and warning are both searched for this key, so it must be spelled
        // as in the configuration.
        const char* key;
        const char* value;
    } cases[] = {
        {"MaxTeam", "2000000000"},
        {"MaxTeam", "-1"},
        {"OneMeter", "0"},
        {"OneMeter", "-2"},
        {"Tpf", "-5"},
        // A task slot each: two thousand million of them would ask for tens of gigabytes.
        {"MaxAperiodicTask", "2000000000"},
        {"MaxPeriodicTask", "-1"},
    };
    // Each case goes through two gates: first the text reader, then the world with a tree that
    // never passed the reader.
    for (const auto& c : cases) {
        const std::string element = std::string("<") + c.key + ">" + c.value + "</" + c.key + ">";
        CConfigNode parsed;
        CConfigError error;
        // The element is put in after the root's Tpf. For keys the text already has, such as
        // MaxTeam, this makes a second element, and the reader still refuses it on its own value.
        const std::string text = Edited("<Tpf>5</Tpf>", ("<Tpf>5</Tpf>" + element).c_str());
        EXPECT_FALSE(ParseConfigText(text.c_str(), text.size(), &parsed, &error)) << element;
        EXPECT_NE(std::string(error.message).find(std::string("<") + c.key + "> holds \"" + c.value + "\""),
                  std::string::npos)
            << error.message;

        // Without this, a warning from an earlier case with the same key could satisfy the check
        // below.
        m_warnings.clear();
        delete m_root;
        m_root = new CConfigNode;
        ASSERT_TRUE(ParseConfigText(kTestWorldText, std::strlen(kTestWorldText), m_root));
        // MaxTeam, OneMeter and Tpf are in the text and get overwritten; MaxAperiodicTask and
        // MaxPeriodicTask are not, so a child is added.
        if (CConfigNode* node = m_root->FindChild(c.key)) {
            node->SetValue(c.value);
        } else {
            AddConfigChild(m_root, nullptr, c.key, c.value);
        }
        // MakeWorld is not used here because it would parse text, and the reader would stop the
        // value before the world saw it.
        EXPECT_EQ(CreateWorldFromConfig(m_root, &m_source), nullptr) << element;
        EXPECT_EQ(GetCurrentWorld(), nullptr) << element;
        bool named = false;
        for (const std::string& w : m_warnings)
            named = named || w.find(c.key) != std::string::npos;
        EXPECT_TRUE(named) << element;
    }
    // A tree built in code may carry a value the text reader refuses: it is not a number.
    CConfigNode root;
    ASSERT_TRUE(ParseConfigText(kTestWorldText, std::strlen(kTestWorldText), &root));
    // NaN fails every ordered comparison, so a check such as "value <= 0" alone would let it
    // through.
    root.FindChild("OneMeter")->SetValue("nan");
    EXPECT_EQ(CreateWorldFromConfig(&root, &m_source), nullptr);
    EXPECT_NE(MakeWorld(kTestWorldText), nullptr);
}

TEST_F(WorldTest, OnlyOneWorldAtATime)
{
    CWorld* first = MakeWorld(kTestWorldText);
    ASSERT_NE(first, nullptr);
    // A separate tree, so that the refusal below comes from the live first world and not from the
    // configuration.
    CConfigNode second;
    ASSERT_TRUE(ParseConfigText(kTestWorldText, std::strlen(kTestWorldText), &second));
    EXPECT_EQ(CreateWorldFromConfig(&second, &m_source), nullptr);
    // The refused attempt leaves the running world in place.
    EXPECT_EQ(GetCurrentWorld(), first);
    ASSERT_TRUE(DestroyWorld(first));
    EXPECT_FALSE(DestroyWorld(nullptr));
    CWorld* again = CreateWorldFromConfig(&second, &m_source);
    ASSERT_NE(again, nullptr);
    // Destroyed here and not left to TearDown, because the tree it was built from is a local that
    // ends with this test.
    DestroyWorld(again);
}

// The host's entity limit bounds every world's: a world takes that many
// entities and no more, named or not; a host that allows none starts the
// runtime without an entity pool, and every creation fails.
TEST_F(WorldTest, EntityLimitIsClampedToTheRuntimes)
{
    // The text asks for 8 entities, so both limits are below it and the smaller number must win.
    for (const uint32_t limit : {3u, 0u}) {
        SCOPED_TRACE(::testing::Message() << "runtime entity limit " << limit);
        // SetUp started the runtime with a limit of 200. The limit is passed at initialisation, so
        // changing it takes a full restart.
        Stop();
        Start(limit);
        CWorld* world = MakeWorld(kTestWorldText);
        ASSERT_NE(world, nullptr);
        EXPECT_EQ(world->GetMaxEntity(), limit);
        std::vector<CEntity*> entities;
        // Creation alone uses up the limit; none of these entities is in the world yet.
        for (uint32_t i = 0; i < limit; ++i) {
            entities.push_back(MakeEntity(world, "Post", nullptr));
            ASSERT_NE(entities.back(), nullptr);
        }
        // The runtime's pool is full.
        EXPECT_EQ(MakeEntity(world, "Post", nullptr), nullptr);
        EXPECT_EQ(MakeEntity(world, "Post", "named"), nullptr);
        for (CEntity* e : entities) {
            EXPECT_TRUE(AiAddEntity(world, e));
        }
        // With a limit of 0 there is no first entity to test with.
        if (!entities.empty()) {
            EXPECT_FALSE(AiAddEntity(world, entities[0])); // already in a world
        }
    }
}

TEST_F(WorldTest, MaxEntityZeroTakesNoEntity)
{
    // Creating and adding have separate limits: the entity comes from the runtime's pool of 200
    // and so exists, but this world has no place for it.
    CWorld* world = MakeWorld(Edited("<MaxEntity>8</MaxEntity>", "<MaxEntity>0</MaxEntity>"));
    ASSERT_NE(world, nullptr);
    CEntity* e = MakeEntity(world, "Post", "p");
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(world->AddEntity(e));
}

TEST_F(WorldTest, EntityCopyResolvesBrainAgentsAndServices)
{
    CWorld* world = MakeWorld(kTestWorldText);
    // The caller owns the copy and deletes it.
    CConfigNode* copy = CopyEntityConfig(world, "Guard");
    ASSERT_NE(copy, nullptr);
    CConfigNode* brain = copy->FindChild("Brain");
    ASSERT_NE(brain, nullptr);
    // The Guard entry holds only the brain's name; in the copy that name has been resolved and the
    // brain's definition sits below it.
    EXPECT_STREQ(brain->GetChildValue("Class"), "CTestBrain");
    CConfigNode* agent = brain->FindChild("Agent");
    ASSERT_NE(agent, nullptr);
    // A resolved agent keeps its name as its value and also carries the children of its
    // definition.
    EXPECT_STREQ(agent->GetValue(), "Goto");
    EXPECT_STREQ(agent->GetChildValue("Class"), "CTestGotoAgent");
    EXPECT_STREQ(agent->GetChildValue("TargetX"), "10");
    EXPECT_STREQ(brain->FindChild("Service")->GetChildValue("Class"), "CTestCounterService");
    delete copy;

    // An unknown definition, an agent that cannot be resolved and a null world all give null,
    // never a partial copy.
    EXPECT_EQ(CopyEntityConfig(world, "Nobody"), nullptr);
    EXPECT_EQ(CopyEntityConfig(world, "LostBrain"), nullptr); // its agent has no definition
    EXPECT_EQ(CopyEntityConfig(nullptr, "Guard"), nullptr);
}

TEST_F(WorldTest, CreatesEntitiesWithAndWithoutBrains)
{
    CWorld* world = MakeWorld(kTestWorldText);
    CEntity* guard = MakeEntity(world, "Guard", "guard");
    ASSERT_NE(guard, nullptr);
    ASSERT_NE(guard->GetBrain(), nullptr);
    EXPECT_EQ(guard->GetBrain()->GetAgentCount(), 1u);
    EXPECT_EQ(guard->GetBrain()->GetServiceCount(), 1u);
    EXPECT_NE(guard->GetBrain()->FindAgent(&CTestGotoAgent::s_classRecord), nullptr);
    EXPECT_NE(guard->GetBrain()->FindService(&CTestCounterService::s_classRecord), nullptr);
    EXPECT_EQ(guard->GetClassMask(), AiGetClassMask());
    // The configuration copy is deleted once the entity exists, so the entity must not keep a
    // pointer to it.
    EXPECT_EQ(guard->GetConfig(), nullptr);
    EXPECT_EQ(guard->GetWorld(), nullptr);
    // -1 means that the entity is in no world.
    EXPECT_EQ(guard->GetId(), -1);

    CEntity* post = MakeEntity(world, "Post", nullptr);
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->GetBrain(), nullptr);
    // An entity without a name gets a generated one. The named guard made before it does not use
    // up a number.
    EXPECT_STREQ(post->GetName(), "_0");
    EXPECT_FLOAT_EQ(post->GetPosition().x, 2.0f); // StartX 1 m at OneMeter 2
    CEntity* post2 = MakeEntity(world, "Post", nullptr);
    EXPECT_STREQ(post2->GetName(), "_1");

    // "Brain" names a known brain but "ActionClass" is missing: no entity.
    EXPECT_EQ(MakeEntity(world, "NoActions", "x"), nullptr);
    // A name of this length is refused rather than shortened.
    std::string longName(1024, 'n');
    EXPECT_EQ(MakeEntity(world, "Post", longName.c_str()), nullptr);

    EXPECT_TRUE(AiAddEntity(world, guard));
    EXPECT_TRUE(AiAddEntity(world, post));
    EXPECT_EQ(guard->GetId(), 0);
    EXPECT_EQ(post->GetId(), 1);
    EXPECT_EQ(world->FindEntity("guard"), guard);
    // Names are case-sensitive, and "Guard" is the definition's name, not the entity's.
    EXPECT_EQ(world->FindEntity("Guard"), nullptr);
    EXPECT_EQ(world->GetEntityById(1), post);
    EXPECT_EQ(GetEntityById(1), post);
    // 7 is a valid identifier with nobody in it, while 8 is the first one past MaxEntity; both
    // give null.
    EXPECT_EQ(world->GetEntityById(7), nullptr);
    EXPECT_EQ(world->GetEntityById(8), nullptr);

    // Removing frees the identifier for the next entity.
    EXPECT_TRUE(AiRemoveEntity(world, guard));
    // The entity is no longer in the world, so a second removal reports failure.
    EXPECT_FALSE(AiRemoveEntity(world, guard));
    EXPECT_EQ(guard->GetId(), -1);
    EXPECT_TRUE(AiAddEntity(world, post2));
    // Identifier 1 is still held by post, so the new entity takes the freed 0.
    EXPECT_EQ(post2->GetId(), 0);
    // Removal only takes the entity out of the world; it still exists and is destroyed separately.
    EXPECT_TRUE(AiDestroyEntity(guard));
    // post and post2 die with the world.
}

TEST_F(WorldTest, BrainSkipsAServiceThatRefusesItsDefinition)
{
    CWorld* world = MakeWorld(kTestWorldText);
    // The Mixed brain lists BadCount, an agent and Count. The refused service is left out and does
    // not cost the brain its other parts or the entity its brain.
    CEntity* mixed = MakeEntity(world, "Mixed", "mixed");
    ASSERT_NE(mixed, nullptr);
    ASSERT_NE(mixed->GetBrain(), nullptr);
    EXPECT_EQ(mixed->GetBrain()->GetServiceCount(), 1u);
    EXPECT_EQ(mixed->GetBrain()->GetAgentCount(), 1u);
}

TEST_F(WorldTest, EveryStartRunsOnce)
{
    CWorld* world = MakeWorld(kTestWorldText);
    CEntity* guard = MakeEntity(world, "Guard", "guard");
    ASSERT_TRUE(AiAddEntity(world, guard));
    EXPECT_EQ(AiStartWorld(world), 1);
    // A second start reports success as well but must not start anything again.
    EXPECT_EQ(AiStartWorld(world), 1);
    // Direct calls on the entity and the brain must not repeat the start either; the counters
    // below all stay at 1.
    guard->Start();
    guard->GetBrain()->Start();
    auto* brain = static_cast<CTestBrain*>(guard->GetBrain());
    EXPECT_EQ(brain->GetStartCount(), 1);
    EXPECT_EQ(static_cast<CTestGotoAgent*>(brain->GetAgent(0))->GetStartCount(), 1);
    EXPECT_EQ(static_cast<CTestCounterService*>(brain->GetService(0))->GetStartCount(), 1);
    EXPECT_EQ(static_cast<CTestGlobalService*>(world->GetGlobalService(0))->GetStartCount(), 1);
    EXPECT_EQ(AiStartWorld(nullptr), 0);
}

TEST_F(WorldTest, UpdateThinksForBrainsAndMovesEntities)
{
    CWorld* world = MakeWorld(Edited("<Tpf>5</Tpf>", "<Tpf>0</Tpf>"));
    CEntity* guard = MakeEntity(world, "Guard", "guard");
    CEntity* post = MakeEntity(world, "Post", "post");
    ASSERT_TRUE(AiAddEntity(world, guard) && AiAddEntity(world, post));
    AiStartWorld(world);
    for (int frame = 0; frame < 30; ++frame) {
        AiUpdateWorld(world);
    }
    auto* brain = static_cast<CTestBrain*>(guard->GetBrain());
    // One think per update, also for the frame in which the entity does not move yet.
    EXPECT_EQ(brain->GetThinkCount(), 30);
    EXPECT_EQ(static_cast<CTestEntity*>(post)->GetUpdateCount(), 30);
    EXPECT_EQ(static_cast<CTestGlobalService*>(world->GetGlobalService(0))->GetUpdateCount(), 30);
    EXPECT_EQ(static_cast<CTestActionClass*>(brain->GetActionSet())->GetApplyCount(), 30);
    // Heading 90 (towards +x), 1 m/s = 2 units/s for 29 frames of 1/30 s.
    EXPECT_NEAR(guard->GetAngles().y, 90.0f, 1e-3);
    // 2 * 29 / 30 is about 1.933 units: of the 30 updates, one passes without movement.
    EXPECT_NEAR(guard->GetPosition().x, 2.0f * 29.0f / 30.0f, 1e-3);
    // Post has no brain, so it is updated but stays at its start, StartX 1 times OneMeter 2.
    EXPECT_FLOAT_EQ(post->GetPosition().x, 2.0f);
}

TEST_F(WorldTest, TeamsJoinLeaveAndRefuse)
{
    CWorld* world = MakeWorld(kTestWorldText);
    // One copy serves several teams below and stays the caller's, to be deleted at the end.
    CConfigNode* config = CopyTeamConfig(world, "Blue");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(CopyTeamConfig(world, "Red"), nullptr);
    // The second argument is the capacity: with 1, the second member is turned away.
    CTeam* team = CreateTeam(config, 1, "blue");
    ASSERT_NE(team, nullptr);
    EXPECT_EQ(team->GetId(), 0);
    CEntity* a = MakeEntity(world, "Post", "a");
    CEntity* b = MakeEntity(world, "Post", "b");
    // Adding to the world has to come before joining a team.
    EXPECT_FALSE(AiTeamAddMember(team, a)); // in no world yet
    ASSERT_TRUE(AiAddEntity(world, a) && AiAddEntity(world, b));
    EXPECT_TRUE(AiTeamAddMember(team, a));
    EXPECT_FALSE(AiTeamAddMember(team, b)); // at capacity
    EXPECT_EQ(a->GetTeams()->GetCount(), 1u);

    // A fifth team keeps the four earlier ones.
    CTeam* second = CreateTeam(config, 4, "second");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(CreateTeam(config, 4, "third"), nullptr); // MaxTeam 2
    // Built directly and not through CreateTeam, so they are not held back by the world's MaxTeam
    // of 2.
    CTeam extra[3] = {CTeam(1, "x"), CTeam(1, "y"), CTeam(1, "z")};
    EXPECT_TRUE(second->AddMember(a));
    for (CTeam& t : extra) {
        EXPECT_TRUE(t.AddMember(a));
    }
    // One from team, one from second and three from extra; the first team joined is still at the
    // head of the list.
    EXPECT_EQ(a->GetTeams()->GetCount(), 5u);
    EXPECT_EQ(a->GetTeams()->Begin().Item(), team);
    // The extra teams are locals, so the entity leaves them before they go out of scope.
    for (CTeam& t : extra) {
        t.RemoveMember(a);
    }

    // Removing the entity from the world drops it from its teams.
    EXPECT_TRUE(AiRemoveEntity(world, a));
    // The link is cut on both sides: the team loses its member and the entity loses its team.
    EXPECT_EQ(team->GetMembers().GetCount(), 0u);
    EXPECT_EQ(a->GetTeams()->GetCount(), 0u);
    ASSERT_TRUE(AiAddEntity(world, a));
    EXPECT_TRUE(AiTeamAddMember(team, a));
    // The other direction: destroying a team takes it out of its member's list.
    AiDestroyTeam(team);
    EXPECT_EQ(a->GetTeams()->GetCount(), 0u);
    delete config;
}

TEST_F(WorldTest, WithoutMaxTeamNoTeamIsCreated)
{
    CWorld* world = MakeWorld(Edited("<MaxTeam>2</MaxTeam>", ""));
    ASSERT_NE(world, nullptr);
    // Without the key the world has no team list at all, yet the definition can still be copied;
    // only the creation fails.
    EXPECT_EQ(world->GetTeams(), nullptr);
    CConfigNode* config = CopyTeamConfig(world, "Blue");
    EXPECT_EQ(CreateTeam(config, 4, "blue"), nullptr);
    delete config;
}

// Receives one line per callback. It is passed as the user pointer, so it must outlive the
// registrations.
struct CallbackLog
{
    std::vector<std::string> lines;
};

// Writes "+" and the name, where Removed writes "-", so one log shows the order of both kinds.
void Added(CEntity* e, void* user)
{
    static_cast<CallbackLog*>(user)->lines.push_back(std::string("+") + e->GetName());
}

void Removed(CEntity* e, void* user)
{
    static_cast<CallbackLog*>(user)->lines.push_back(std::string("-") + e->GetName());
}

TEST_F(WorldTest, EntityCallbacksRunInRegistrationOrder)
{
    CWorld* world = MakeWorld(kTestWorldText);
    CallbackLog log;
    RegisterEntityAddedCallback(world, &Added, &log);
    // The same pair may be registered twice and then runs twice for each added entity.
    RegisterEntityAddedCallback(world, &Added, &log);
    RegisterEntityRemovedCallback(world, &Removed, &log);
    CEntity* e = MakeEntity(world, "Post", "e");
    ASSERT_TRUE(AiAddEntity(world, e));
    // Takes away one of the two equal registrations. The log therefore reads +e +e for the first
    // add, -e for the removal and a single +e for the second add.
    UnregisterEntityAddedCallback(world, &Added, &log);
    UnregisterEntityAddedCallback(world, &Removed, &log); // unknown pair: nothing
    AiRemoveEntity(world, e);
    AiAddEntity(world, e);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"+e", "+e", "-e", "+e"}));
    UnregisterEntityRemovedCallback(world, &Removed, &log); // the log dies before the world
    UnregisterEntityAddedCallback(world, &Added, &log);
}

TEST_F(WorldTest, ManyWorldsInOneProcess)
{
    // The middle round runs without teams, so a world with a different set of parts is built and
    // torn down between two full ones.
    for (int round = 0; round < 3; ++round) {
        CWorld* world =
            MakeWorld(round == 1 ? Edited("<MaxTeam>2</MaxTeam>", "") : std::string(kTestWorldText));
        ASSERT_NE(world, nullptr);
        CEntity* guard = MakeEntity(world, "Guard", "guard");
        ASSERT_TRUE(AiAddEntity(world, guard));
        // Never added to the world, yet it must be gone as well when the world is destroyed.
        MakeEntity(world, "Post", "never added");
        AiStartWorld(world);
        AiUpdateWorld(world);
        EXPECT_NE(CTimeManager::Peek(), nullptr);
        EXPECT_TRUE(DestroyWorld(world));
        // The time manager lives exactly as long as the world here: present after the update, gone
        // after the destruction.
        EXPECT_EQ(CTimeManager::Peek(), nullptr);
        EXPECT_EQ(GetCurrentWorld(), nullptr);
        EXPECT_EQ(AiForEachEntity([](CEntity*, void*) { return 1; }, nullptr), 0); // pool emptied
    }
}

} // namespace
} // namespace Zelk
