// Character profiles read element by element, their table, and the animation
// registry they fill (the sample animations in <build>/data/anims).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/animationfile.h"
#include "framework/characterprofile.h"
#include "framework/tests/frameworktesting.h"
#include "graphics/animation/hierarchy.h"
#include "graphics/core/filesystem.h"
#include "graphics/core/tests/enginetesting.h"
#include "graphics/core/win32filesystem.h"

namespace {

using Strings = std::vector<std::string>;

// Feeds element starts and ends straight into character profiles and checks what they store, which
// messages they raise and how they share animations. Start() hands OnStart one attribute list, and
// a refusal shows as a false result, a text in Boxes(), or both. Boxes() keeps collecting, so
// tests clear it before comparing the whole list. The profile table and the animation registry
// outlive a single test body, so TearDown empties both. Loading an animation needs the engine
// started and a default file system, which SetUp provides.
class ProfileReading : public FrameworkTest
{
  protected:
    // The hierarchy plugin is attached between engine init and open, and the && chain stops at the
    // first step that fails. TearDown runs even when an assertion here ends SetUp early.
    void SetUp() override
    {
        FrameworkTest::SetUp();
        ASSERT_TRUE(EngineTestInit() && HierarchyPluginAttach() && EngineTestOpen() && EngineStart());
        ASSERT_TRUE(FileSystemManagerOpen(0));
        // Names such as "anims/walk.anm" are relative, so the tests must run in the folder that
        // holds anims. The slash is added because current_path() comes without one.
        FileSystem* files =
            Win32FileSystemCreate(20, (std::filesystem::current_path().string() + "/").c_str(), "unc");
        ASSERT_NE(files, nullptr);
        ASSERT_TRUE(FileSystemManagerRegister(files));
        FileSystemManagerSetDefault(files);
    }
    void TearDown() override
    {
        // Profiles go first because destroying them releases their animations, which needs the
        // registry entries still there. The file system and the engine close after both.
        DestroyCharacterProfiles();
        ResetAnimationRegistry();
        FileSystemManagerClose();
        EngineTestShutdown();
        FrameworkTest::TearDown();
    }
    /// One element start with its attributes (name, value, ...).
    static bool Start(CCharacterProfile* profile, const char* element,
                      std::vector<const char*> attributes = {})
    {
        // OnStart reads names and values up to a null pointer. The vector is a copy, so the lists
        // in a test's case table stay unterminated and reusable.
        attributes.push_back(nullptr);
        return profile->OnStart(element, attributes.data());
    }
};

TEST_F(ProfileReading, ElementsStoreScaledValuesAndReportMissingAttributes)
{
    // The factor 2 is applied to lengths while reading: height 1.5 becomes 3 and width 0.5 becomes
    // 1.
    CCharacterProfile* profile = CCharacterProfile::Create("BlueSoldier", 2.0f);
    ASSERT_NE(profile, nullptr);
    EXPECT_TRUE(
        Start(profile, "geometry", {"clump", "MODELS/BlueSoldier.dff", "heigth", "1.5", "width", "0.5"}));
    EXPECT_STREQ(profile->clumpFile, "MODELS/BlueSoldier.dff");
    EXPECT_FLOAT_EQ(profile->height, 3.0f);
    EXPECT_FLOAT_EQ(profile->width, 1.0f);
    EXPECT_TRUE(Start(profile, "GlobalDynamics",
                      {"slideIntensity", "1", "slideCreaseYComponent", "0.7", "accuracy", "4", "sphereRadius",
                       "0.3", "sphereModel", "models/sphere.dff", "gravity", "10"}));
    // Slide intensity, sphere radius and gravity are scaled (10 becomes 20), while the crease
    // component and the accuracy are stored as given.
    EXPECT_FLOAT_EQ(profile->slideIntensity, 2.0f);
    EXPECT_FLOAT_EQ(profile->slideCreaseY, 0.7f);
    EXPECT_EQ(profile->accuracy, 4);
    EXPECT_FLOAT_EQ(profile->sphereRadius, 0.6f);
    EXPECT_FLOAT_EQ(profile->gravity, 20.0f);
    EXPECT_TRUE(Boxes().empty());

    // Attributes are matched by position, not searched for: the first case has both width and
    // heigth, but swapped, and heigth is reported as not found. A missing clump or sphereModel is
    // refused silently.
    const struct
    {
        const char* element;
        std::vector<const char*> attributes;
        const char* box; // null: refused without a message
    } cases[] = {
        {"Geometry",
         {"clump", "a.dff", "width", "1", "heigth", "2"},
         "'heigth' attribute not found in 'Geometry' section.\nPlease update your XML file"},
        {"Geometry",
         {"clump", "a.dff", "heigth", "2"},
         "'width' attribute not found in 'Geometry' section.\nPlease update your XML file"},
        {"Geometry", {"heigth", "2", "width", "1"}, nullptr},
        {"GlobalDynamics",
         {"slideIntensity", "1", "accuracy", "4"},
         "'slideCreaseYComponent' attribute not found in 'GlobalDynamics'section.\nPlease update your XML "
         "file"},
        {"GlobalDynamics",
         {"slideIntensity", "1", "slideCreaseYComponent", "0.7", "accuracy", "4", "sphereRadius", "0.3",
          "sphereModel", "s.dff"},
         "'gravity' attribute not found in 'GlobalDynamics' section.\nPlease update your XML file"},
        {"GlobalDynamics",
         {"slideIntensity", "1", "slideCreaseYComponent", "0.7", "accuracy", "4", "sphereRadius", "0.3"},
         nullptr},
    };
    for (const auto& c : cases) {
        Boxes().clear();
        EXPECT_FALSE(Start(profile, c.element, c.attributes)) << c.element;
        EXPECT_EQ(Boxes(), c.box ? Strings{c.box} : Strings{}) << c.element;
    }
}

TEST_F(ProfileReading, SpeedsCountOnlyInsideActions)
{
    CCharacterProfile* profile = CCharacterProfile::Create("P", 2.0f);
    ASSERT_NE(profile, nullptr);
    // Outside Actions the element is accepted but ignored, so the speed stays 0 and reading can go
    // on.
    EXPECT_TRUE(Start(profile, "Speeds", {"forwardRun", "3", "forwardWalk", "1.5", "lateralWalk", "1"}));
    EXPECT_EQ(profile->forwardRunSpeed, 0.0f);
    EXPECT_TRUE(Start(profile, "Actions"));
    EXPECT_TRUE(Start(profile, "speeds", {"forwardRun", "3", "forwardWalk", "1.5", "lateralWalk", "1"}));
    EXPECT_FLOAT_EQ(profile->forwardRunSpeed, 6.0f);
    EXPECT_FLOAT_EQ(profile->forwardWalkSpeed, 3.0f);
    EXPECT_FLOAT_EQ(profile->lateralWalkSpeed, 2.0f);
    // With forwardWalk left out, lateralWalk stands in second place, and the message names the
    // attribute expected there.
    EXPECT_FALSE(Start(profile, "Speeds", {"forwardRun", "3", "lateralWalk", "1"}));
    EXPECT_EQ(Boxes(),
              Strings{"'forwardWalk' attribute not found in 'Speeds' section.\nPlease update your XML file"});
    profile->OnEnd("Actions");
    EXPECT_FALSE(profile->inActions);
}

TEST_F(ProfileReading, AnimationsShareRegistryEntriesAndMissingOnesAreReported)
{
    CCharacterProfile* profile = CCharacterProfile::Create("P", 1.0f);
    ASSERT_NE(profile, nullptr);
    Start(profile, "Actions");
    EXPECT_TRUE(Start(profile, "Animation", {"key", "walk", "file", "anims/walk.anm"}));
    // The path differs from the first only in letter case, so both keys get one registry entry
    // with two references. The profile still keeps the file name as it was written.
    EXPECT_TRUE(Start(profile, "Animation", {"key", "Run", "file", "ANIMS/WALK.ANM"}));
    ASSERT_NE(profile->animations[kAnimWalk], nullptr);
    EXPECT_EQ(profile->animations[kAnimRun], profile->animations[kAnimWalk]);
    EXPECT_EQ(profile->animations[kAnimWalk]->referenceCount, 2);
    EXPECT_STREQ(profile->animationFiles[kAnimRun], "ANIMS/WALK.ANM");
    EXPECT_TRUE(Boxes().empty());
    // A key of no animation (or the file given first) is refused, not passed over.
    EXPECT_FALSE(Start(profile, "Animation", {"key", "Dance", "file", "anims/idle.anm"}));
    EXPECT_FALSE(Start(profile, "Animation", {"file", "anims/idle.anm", "key", "Idle"}));
    const std::string notKey = "' is not an animation key such as 'Run' (the key is the first attribute, the "
                               "file the second).\nPlease update your XML file";
    EXPECT_EQ(Boxes(),
              (Strings{"configuration: element '?' attribute 'key' value 'Dance" + notKey,
                       "configuration: element '?' attribute 'file' value 'anims/idle.anm" + notKey}));
    EXPECT_EQ(profile->animations[kAnimIdle], nullptr);
    Boxes().clear();

    // A file that cannot be loaded is reported but the element still counts as read, unlike a
    // missing file attribute, which returns false.
    EXPECT_TRUE(Start(profile, "Animation", {"key", "Idle", "file", "anims/none.anm"}));
    EXPECT_EQ(Boxes(), Strings{"Can not load 'Idle' animation\nPlease check your data"});
    Boxes().clear();
    EXPECT_FALSE(Start(profile, "Animation", {"key", "Idle"}));
    EXPECT_EQ(Boxes(), Strings{"Attribute missing in 'Animation' definition\nPlease update your XML file"});

    Boxes().clear();
    EXPECT_TRUE(profile->OnEnd("Animations"));
    // An empty profile gives 36 messages, as checked below. Walk removes one; Run is loaded too
    // but removes none, so it is not among the entries checked.
    ASSERT_EQ(Boxes().size(), 35u); // every group entry but Walk
    EXPECT_EQ(Boxes()[0], "'WalkLeft' animation definition not found in XML\nPlease update your XML file");
    EXPECT_EQ(Boxes()[1], "'WalkRight' animation definition not found in XML\nPlease update your XML file");
    EXPECT_EQ(Boxes()[34],
              "'IdleAimDownRightAnimation' animation definition not found in XML\nPlease update your "
              "XML file");

    // The check at the end of Animations works without a preceding Actions start. With Walk
    // missing too, it heads the list and WalkLeft moves down one place.
    CCharacterProfile* empty = CCharacterProfile::Create("Empty", 1.0f);
    Boxes().clear();
    empty->OnEnd("Animations");
    ASSERT_EQ(Boxes().size(), 36u);
    EXPECT_EQ(Boxes()[0], "'Walk' animation definition not found in XML\nPlease update your XML file");
    EXPECT_EQ(Boxes()[12], "'IdleAlert' animation definition not found in XML\nPlease update your XML file");

    DestroyCharacterProfiles(); // releases both references
    // Had the two references survived, this call would make the count 3. The reference taken here
    // is left for TearDown's registry reset.
    EXPECT_EQ(GetAnimation("anims/walk.anm")->referenceCount, 1);
}

TEST_F(ProfileReading, TableFindsByNameInAnyCaseAndHolds32)
{
    // A name cut to its 127 characters could stand for another: refused.
    const std::string longName(127, 'n');
    // 128 characters are refused without using up a table slot, since 32 profiles still fit
    // afterwards. The message quotes just the first 64.
    EXPECT_EQ(CCharacterProfile::Create((longName + "x").c_str(), 1.0f), nullptr);
    EXPECT_EQ(Boxes(),
              Strings{"configuration: element '?' attribute 'name' value '" + longName.substr(0, 64) +
                      "' is longer than 127 characters.\nPlease update your XML file"});
    // The other 31 profiles share one name of exactly 127 characters, so the longest name fits and
    // duplicates are accepted.
    for (int i = 0; i < CCharacterProfile::kMaxProfiles; ++i)
        ASSERT_NE(CCharacterProfile::Create(i == 0 ? "BlueSoldier" : longName.c_str(), 1.0f), nullptr);
    // The table's limit is named as such, once.
    Boxes().clear();
    // Both calls fail, but only the first past the limit raises a message.
    EXPECT_EQ(CCharacterProfile::Create("RedSoldier", 1.0f), nullptr);
    EXPECT_EQ(CCharacterProfile::Create("GreenSoldier", 1.0f), nullptr);
    EXPECT_EQ(Boxes(),
              Strings{"Too many character profiles: 'RedSoldier' is past the limit of 32.\nPlease update "
                      "your XML file"});
    EXPECT_EQ(CharacterProfileCount(), 32);
    ASSERT_NE(FindCharacterProfile("bluesoldier"), nullptr);
    EXPECT_STREQ(FindCharacterProfile("BLUESOLDIER")->name, "BlueSoldier");
    EXPECT_EQ(FindCharacterProfile("RedSoldier"), nullptr);
    EXPECT_EQ(std::string(FindCharacterProfile(longName.c_str())->name).size(), 127u);
    DestroyCharacterProfiles();
    EXPECT_EQ(FindCharacterProfile("BlueSoldier"), nullptr);
}

TEST_F(ProfileReading, RegistryRefusesEvenLoadedNamesOnce128SlotsAreUsed)
{
    CAnimationFile* walk = GetAnimation("anims/walk.anm");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(GetAnimation("Anims/Walk.anm"), walk);
    EXPECT_EQ(walk->referenceCount, 2);
    // A failed load takes no slot and raises no message here; the profile is what reports it to
    // the user.
    EXPECT_EQ(GetAnimation("anims/missing.anm"), nullptr);
    EXPECT_EQ(AnimationSlotsUsed(), 1);
    ReleaseAnimation(walk);
    ReleaseAnimation(walk);
    EXPECT_EQ(AnimationSlotsUsed(), 1); // the freed slot stays used
    EXPECT_TRUE(Boxes().empty());

    // The released slot is not reused, so this reload takes a second one. The loop therefore
    // starts at 2: 2 slots plus 126 copies make 128.
    walk = GetAnimation("anims/walk.anm");
    for (int i = 2; i < kMaxAnimations; ++i) {
        const std::filesystem::path file = folder_ / ("a" + std::to_string(i) + ".anm");
        std::filesystem::copy_file("anims/walk.anm", file);
        // Each copy needs its own name, or it would share an entry. The path is made relative
        // because the file system is rooted at the current folder.
        const std::string copy = std::filesystem::relative(file).string();
        ASSERT_NE(GetAnimation(copy.c_str()), nullptr) << i;
    }
    EXPECT_EQ(AnimationSlotsUsed(), kMaxAnimations);
    // The full table is refused before any lookup by name, so even the loaded walk yields null and
    // its count stays 1.
    EXPECT_EQ(GetAnimation("anims/walk.anm"), nullptr);
    EXPECT_EQ(walk->referenceCount, 1);
    EXPECT_EQ(Boxes(),
              Strings{"Too much animations ; please increase __OLAIGE_ANIMATION_MAX_ANIMATIONS value"});
}

} // namespace
