/*
 * Checks the sound manager's slot table, its list of active sounds, the hearing rules and the
 * searches built on them. The fixture starts a world with a listener at the origin and an emitter
 * 5 units along x, fetches the manager from the world and runs one frame. The tests then add
 * sounds, newest at the head of the list, and query them directly. Time moves only through Frame,
 * which advances the host clock and updates the world, and that update is what drops expired
 * sounds.
 */
#include "perception_fixture.h"

namespace Zelk {
namespace {

class SoundManagerTest : public PerceptionFixture
{
  protected:
    void SetUp() override
    {
        // The base class starts the runtime, so it has to run before a world can be made.
        PerceptionFixture::SetUp();
        ASSERT_NE(MakePerceptionWorld(), nullptr);
        m_listener = Place("Body", "listener", CVec3(0.0f, 0.0f, 0.0f));
        m_emitter = Place("Body", "emitter", CVec3(5.0f, 0.0f, 0.0f));
        ASSERT_EQ(AiStartWorld(m_world), 1);
        m_sounds = Sounds();
        ASSERT_NE(m_sounds, nullptr);
        Frame();
    }

    /// Sound slots of the active list, head first.
    std::vector<int32_t> Active() const
    {
        std::vector<int32_t> slots;
        // The list ends at -1. The table has 64 slots, so the bound of 100 is reached only if the
        // links form a loop, and then it keeps the test from hanging.
        for (int32_t i = m_sounds->GetFirstActiveSound(); i != -1 && slots.size() < 100;
             i = m_sounds->GetSound(i)->next) {
            slots.push_back(i);
        }
        return slots;
    }

    CEntity* m_listener = nullptr;
    CEntity* m_emitter = nullptr;
    CSoundManager* m_sounds = nullptr;
};

TEST_F(SoundManagerTest, ReservationsKeepSlotsForEveryKind)
{
    EXPECT_EQ(CSoundManager::GetInstance(), m_sounds);
    EXPECT_EQ(m_sounds->GetMaxSounds(), 64);
    int accepted = 0;
    // The bound ends the loop even if the manager never refuses a sound.
    while (accepted < 100 && m_sounds->AddSound(kSoundCombat, CVec3(), 1, 10.0f, nullptr)) {
        ++accepted;
    }
    EXPECT_EQ(accepted, 58); // the six other reservations keep 6 slots
    // Argument 2 gives the active sounds and 1 the free slots, 58 + 6 = 64 together; 7 selects no
    // count and gives 0.
    EXPECT_EQ(m_sounds->GetSoundCount(2), 58);
    EXPECT_EQ(m_sounds->GetSoundCount(1), 6);
    EXPECT_EQ(m_sounds->GetSoundCount(7), 0);
    const uint32_t others[] = {kSoundWorld,   kSoundPlayer, kSoundDanger,
                               kSoundCarcass, kSoundMeat,   kSoundGarbage};
    // Each of the other kinds takes the slot kept for it, and these six fill the table: 58 + 6 =
    // 64.
    for (uint32_t kind : others) {
        EXPECT_TRUE(m_sounds->AddSound(kind, CVec3(), 1, 10.0f, nullptr)) << kind;
    }
    EXPECT_FALSE(m_sounds->AddSound(kSoundWorld, CVec3(), 1, 10.0f, nullptr)); // table full
    EXPECT_EQ(m_sounds->AllocSound(3), -1);                                    // not one kind
    EXPECT_EQ(m_sounds->AllocSound(128), -1);
}

TEST_F(SoundManagerTest, ConfigurationIsChecked)
{
    struct Case
    {
        const char* key;
        const char* value;
        bool accepted;
    };
    // The reservations of all seven kinds must fit into the table. By default each is 1, so a
    // table of 7 is enough and one of 6 is not. With 64 slots, 58 for meat plus the other six make
    // 64 and pass, while 59 makes 65 and fails. A key that names no kind and a key without a value
    // are refused as well.
    const Case cases[] = {
        {"MaxWorldSounds", "7", true},
        {"MaxWorldSounds", "6", false}, // seven reservations of 1
        {"NbReservedSoundsMeat", "58", true},
        {"NbReservedSoundsMeat", "59", false},
        {"MaxWorldSounds", "0", false},
        {"NbReservedSounds", "1", false},
        {"NbReservedSoundsGarbage", nullptr, false},
    };
    {
        CSoundManager refused;
        EXPECT_FALSE(refused.Init(nullptr));
        EXPECT_EQ(CSoundManager::GetInstance(), m_sounds); // a refused manager does not replace the world's
    }
    for (const Case& c : cases) {
        // The node holds just the class and the one key under test, so everything else keeps its
        // default.
        CConfigNode node;
        AddConfigChild(&node, nullptr, "Class", "CSoundManager");
        AddConfigChild(&node, nullptr, c.key, c.value);
        CSoundManager manager;
        EXPECT_EQ(manager.Init(&node), c.accepted) << c.key << " " << (c.value ? c.value : "(none)");
    }
}

TEST_F(SoundManagerTest, HeardWithinIntensityTimesHearing)
{
    // The range is intensity times hearing: 5 * 2 = 10, so a distance of 9.9 is heard and 10.1 is
    // not. For intensity 50000 it is 100000. The square of 50000 is 2500000000, above the int32_t
    // maximum of 2147483647, so squaring it in that type would overflow.
    m_listener->CreateAttribute<CEntityHearingAcuteness>()->SetValue(2.0f);
    struct Case
    {
        float distance;
        int32_t intensity;
        bool heard;
    };
    const Case cases[] = {
        {9.9f, 5, true},
        {10.1f, 5, false},
        {0.0f, 1, true},
        {0.0f, 0, false},
        {3.0f, 0, false},
        // Intensities whose square does not fit in 32 bits.
        {99000.0f, 50000, true},
        {101000.0f, 50000, false},
    };
    for (const Case& c : cases) {
        // The sound is never put into the table; CanHear judges the object it is given. Its expiry
        // lies a second ahead, so that only distance and loudness decide.
        CWorldSound sound;
        sound.position = CVec3(0.0f, 0.0f, c.distance);
        sound.intensity = c.intensity;
        sound.kind = kSoundWorld;
        sound.expiry = GetFrameStartTime() + 1.0f;
        EXPECT_EQ(m_sounds->CanHear(m_listener, sound), c.heard) << c.distance << " " << c.intensity;
    }
    // Without the attribute every sound of positive loudness is heard.
    CWorldSound far;
    far.position = CVec3(1e6f, 0.0f, 0.0f);
    far.intensity = 1;
    far.expiry = GetFrameStartTime() + 1.0f;
    EXPECT_TRUE(m_sounds->CanHear(m_emitter, far));
    // A deaf listener (hearing 0) hears nothing, however close.
    m_emitter->CreateAttribute<CEntityHearingAcuteness>()->SetValue(0.0f);
    // The copy keeps the valid expiry of the far sound. Its range is 1000 * 0 = 0, which does not
    // reach even 0.1.
    CWorldSound close = far;
    close.position = m_emitter->GetPosition() + CVec3(0.1f, 0.0f, 0.0f);
    close.intensity = 1000;
    EXPECT_FALSE(m_sounds->CanHear(m_emitter, close));
}

TEST_F(SoundManagerTest, SoundsExpireAndLastingOnesStayUnheard)
{
    ASSERT_TRUE(m_sounds->AddSound(kSoundCombat, CVec3(1.0f, 0.0f, 0.0f), 5, 0.0f, m_emitter));
    ASSERT_TRUE(m_sounds->AddSound(kSoundWorld, CVec3(1.0f, 0.0f, 0.0f), 5, 0.0f, m_emitter));
    // New sounds go to the head, so this is the world sound added last, and the combat sound is
    // second in the list.
    const int32_t lasting = m_sounds->GetFirstActiveSound();
    m_sounds->GetSound(lasting)->expiry = kSoundNeverExpires;
    // A sound of duration 0 is never heard, even in its own frame.
    EXPECT_FALSE(m_sounds->CanHear(m_listener, *m_sounds->GetSound(Active()[1])));
    // Expired sounds leave the list during a frame's update, so both still count here.
    EXPECT_EQ(m_sounds->GetSoundCount(2), 2);
    Frame();
    EXPECT_EQ(Active(), std::vector<int32_t>{lasting});
    // The lasting sound stays, but is never heard, however loud and close.
    EXPECT_FALSE(m_sounds->CanHear(m_listener, *m_sounds->GetSound(lasting)));
    EXPECT_FALSE(m_sounds->IsEntityHeard(m_listener, m_emitter));
    // Being unheard does not take the lasting sound out of this search: its emitter is still
    // found, although IsEntityHeard has just said no.
    EXPECT_EQ(m_sounds->FindLoudestEmitter(m_listener), m_emitter);
    Frame(100.0f);
    EXPECT_EQ(m_sounds->GetSoundCount(2), 1);

    // Emitted through the static entry with the emitter found by name.
    EXPECT_TRUE(CSoundManager::EmitWorldSound(2.0f, 0.0f, 0.0f, kSoundDanger, 3, 1.0f, "emitter"));
    // The head of the list is the sound just emitted.
    EXPECT_EQ(m_sounds->GetSound(m_sounds->GetFirstActiveSound())->emitter, m_emitter);
    // An unknown emitter name does not stop the sound; it is added without an emitter.
    EXPECT_TRUE(CSoundManager::EmitWorldSound(2.0f, 0.0f, 0.0f, kSoundDanger, 3, 1.0f, "nobody"));
    EXPECT_EQ(m_sounds->GetSound(m_sounds->GetFirstActiveSound())->emitter, nullptr);
    Frame(0.5f);
    // Both danger sounds last 1 second. After 0.5 they are present beside the lasting one, which
    // makes 3; after 1.1 only the lasting one is left.
    EXPECT_EQ(m_sounds->GetSoundCount(2), 3);
    Frame(0.6f);
    EXPECT_EQ(m_sounds->GetSoundCount(2), 1);
}

TEST_F(SoundManagerTest, RemoveSoundChecksThePredecessor)
{
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(m_sounds->AddSound(kSoundWorld, CVec3(), 1, 10.0f, nullptr));
    }
    const std::vector<int32_t> before = Active(); // 2, 1, 0
    ASSERT_EQ(before.size(), 3u);
    // The second argument is the slot before the one to remove, or -1 for the head. The list is
    // linked one way, so the manager needs the predecessor to close the gap, and a wrong one must
    // be refused before any link changes.
    EXPECT_FALSE(m_sounds->RemoveSound(before[1], -1));        // not the head
    EXPECT_FALSE(m_sounds->RemoveSound(before[2], before[0])); // not its predecessor
    EXPECT_FALSE(m_sounds->RemoveSound(before[0], before[0]));
    EXPECT_FALSE(m_sounds->RemoveSound(10, -1)); // a free slot
    // Valid slots run from 0 to 63, so 64 and -1 lie just outside on either side.
    EXPECT_FALSE(m_sounds->RemoveSound(64, -1));
    EXPECT_FALSE(m_sounds->RemoveSound(-1, -1));
    EXPECT_EQ(Active(), before);
    EXPECT_TRUE(m_sounds->RemoveSound(before[1], before[0]));
    // Taking 1 out of 2, 1, 0 links 2 straight to 0, and the freed slot becomes the head of the
    // free list.
    EXPECT_EQ(Active(), (std::vector<int32_t>{before[0], before[2]}));
    EXPECT_EQ(m_sounds->GetFirstFreeSound(), before[1]);
    EXPECT_TRUE(m_sounds->RemoveSound(before[0], -1));
    EXPECT_EQ(m_sounds->GetSoundCount(2), 1);
}

TEST_F(SoundManagerTest, LoudestEmittersAndSounds)
{
    CEntity* enemy = Place("Body", "enemy", CVec3(0.0f, 0.0f, 8.0f));
    SetSide(m_listener, 1);
    SetSide(m_emitter, 1);
    SetSide(enemy, 2);
    m_listener->CreateAttribute<CEntityHearingAcuteness>()->SetValue(1.0f);
    // Loudness i^2 / d^2: the friend's 6 at 5 (1.44) beats the enemy's 9 at 8 (1.27); the
    // listener's own sound does not count.
    ASSERT_TRUE(m_sounds->AddSound(kSoundCombat, m_emitter->GetPosition(), 6, 5.0f, m_emitter));
    ASSERT_TRUE(m_sounds->AddSound(kSoundCombat, enemy->GetPosition(), 9, 5.0f, enemy));
    ASSERT_TRUE(m_sounds->AddSound(kSoundWorld, m_listener->GetPosition(), 50, 5.0f, m_listener));
    EXPECT_EQ(m_sounds->FindLoudestEmitter(m_listener), m_emitter);
    // The enemy is quieter than the friend but is the only emitter of another side. Its range of 9
    // * 1 covers the distance of 8.
    EXPECT_EQ(m_sounds->FindLoudestEnemyEmitter(m_listener), enemy);
    // From here the enemy is about 9.4 away, beyond its intensity of 9. It is still found because
    // this entity has no hearing attribute and so no limit of range.
    EXPECT_EQ(m_sounds->FindLoudestEnemyEmitter(m_emitter), enemy);
    EXPECT_EQ(m_sounds->FindLoudestEnemyEmitter(m_world->FindEntity("Nobody")), nullptr);
    // Out of hearing range: the loudest is not heard, so none is.
    m_listener->GetAttribute<CEntityHearingAcuteness>()->SetValue(0.5f);
    // With hearing 0.5 the friend's sound reaches 6 * 0.5 = 3, short of its distance of 5.
    EXPECT_EQ(m_sounds->FindLoudestEmitter(m_listener), nullptr);

    // At a point, a sound exactly there wins over any louder one elsewhere.
    const CWorldSound* at = m_sounds->FindLoudestSoundAt(CVec3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->intensity, 50);
    // One unit from the enemy its sound counts 81 / 1 = 81, against 2500 / 49, about 51, for the
    // listener's own. A search at a point has no listener, so no sound is left out as its own.
    at = m_sounds->FindLoudestSoundAt(CVec3(0.0f, 0.0f, 7.0f));
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->emitter, enemy);

    // Collected by kind.
    m_listener->GetAttribute<CEntityHearingAcuteness>()->SetValue(1.0f);
    const CWorldSound* out[4] = {};
    EXPECT_EQ(m_sounds->CollectAudibleSounds(m_listener, out, 4, kSoundCombat), 2);
    // Unlike the search for emitters, collecting includes the listener's own sound.
    EXPECT_EQ(m_sounds->CollectAudibleSounds(m_listener, out, 4, kSoundWorld), 1);
    EXPECT_EQ(out[0]->intensity, 50);
    // Kinds are bits and can be combined. Three sounds match, but the capacity of 1 limits the
    // result.
    EXPECT_EQ(m_sounds->CollectAudibleSounds(m_listener, out, 1, kSoundCombat | kSoundWorld), 1);
    EXPECT_EQ(m_sounds->CollectAudibleSounds(m_listener, out, 0, kSoundCombat), 0);
    EXPECT_EQ(m_sounds->CollectAudibleSounds(m_listener, nullptr, 4, kSoundCombat), 0);
}

TEST_F(SoundManagerTest, DrawsPresentSounds)
{
    ASSERT_TRUE(m_sounds->AddSound(kSoundPlayer, CVec3(1.0f, 2.0f, 3.0f), 1, 5.0f, nullptr));
    // Clears what earlier frames may have drawn, so that the count below covers only this call.
    m_host.ClearDrawing();
    m_sounds->DrawSounds();
    ASSERT_EQ(m_host.GetPoints().size(), 1u);
    EXPECT_EQ(m_host.GetPoints()[0].p, CVec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(m_host.GetPoints()[0].red, 255);
    EXPECT_EQ(m_host.GetPoints()[0].green, 255);
    EXPECT_EQ(m_host.GetPoints()[0].blue, 0);
}

} // namespace
} // namespace Zelk
