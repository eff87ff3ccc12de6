// Names and numbers of "config.xml" that refer to what is not there or that
// pass what the framework holds: each is refused in the error box with the
// value and why, rather than leaving an object out without a word.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/characterprofile.h"
#include "framework/framework.h"
#include "framework/physicsworld.h"
#include "framework/testing/configbuilder.h"
#include "framework/testing/furnitureconfig.h"
#include "framework/tests/frameworktesting.h"
#include "physics/physics.h"

namespace {

using Section = std::function<void(ConfigBuilder&)>;

// Tests build a level as text, pass it to `Start`, then compare `Boxes()` with the exact messages
// expected. The helpers are split by need: `Level` writes the whole document around the part under
// test, and `Bodies` asks the physics world what was really created, so a test can check the
// outcome as well as the message.
class ConfigNames : public SoftwareFrameworkTest
{
  protected:
    /// The sample level with `bodies` registered bodies, `more` after its
    /// "Worlds", and a camera.
    std::string Level(const Section& more, const std::string& bodies = "200")
    {
        ConfigBuilder config;
        // `bodies` fills both `maxRegistered` and `maxActive`, so a test that passes "6" lowers
        // the two limits together. "Worlds" is closed at the end of this chain, while "Config"
        // stays open for what follows.
        config.Open("Config")
            .Open("Worlds")
            .Open("PhysicsGlobalSettings")
            .Element("Bodies", {{"maxRegistered", bodies}, {"maxActive", bodies}})
            .Close()
            .Element("World", {{"filename", "world/level.bsp"}, {"name", "l"}, {"flags", "0"}})
            .Close();
        // `more` runs with "Config" open and "Worlds" closed, so what it adds comes after the
        // worlds and before the camera.
        more(config);
        config.Open("Camera", {{"nearClip", "0.1"}, {"farClip", "500"}, {"fov", "45"}}).Close();
        return config.Text();
    }
    /// Bodies registered with the physics world's manager.
    static int32_t Bodies()
    {
        // The running world is dereferenced without a check, so call this only between a
        // successful `Start` and its `Stop`. The lambda captures nothing; the count reaches it
        // through the `void*` argument, which must therefore point to an `int32_t`.
        int32_t count = 0;
        OlpMgrForAllObjects(
            OlpContextGetMgr(Framework().physicsWorld->GetContext()),
            [](OlpObj* object, void* data) {
                ++*static_cast<int32_t*>(data);
                return object;
            },
            &count);
        return count;
    }
};

/// A "Character" profile of the sample soldier with `geometry` and
/// `dynamics` attributes replaced where given.
void Profile(ConfigBuilder& config, const std::string& name, const std::string& clump,
             const std::string& accuracy, const std::string& sphereModel)
{
    // Height, width, radius and gravity are fixed at values the tests expect to be accepted, so a
    // message can only come from one of the parameters. Keep the spelling 'heigth': the valid
    // level at the end of the first test uses it and expects no box.
    config.Open("Character", {{"name", name}})
        .Element("Geometry", {{"clump", clump}, {"heigth", "1.8"}, {"width", "0.6"}})
        .Element("GlobalDynamics", {{"slideIntensity", "1.0"},
                                    {"slideCreaseYComponent", "0.7"},
                                    {"accuracy", accuracy},
                                    {"sphereRadius", "0.3"},
                                    {"sphereModel", sphereModel},
                                    {"gravity", "10.0"}})
        .Close();
}

// Fixes the profile name to "Soldier", the name the first test later passes to
// `FindCharacterProfile`.
void Soldier(ConfigBuilder& config, const std::string& clump, const std::string& accuracy,
             const std::string& sphereModel)
{
    Profile(config, "Soldier", clump, accuracy, sphereModel);
}

// Writes a complete "Physics" section. The models go in before "Instances" is opened because an
// instance may only name a model listed before it; `instances` then runs with "Instances" open and
// should close whatever it opens, since the two closes at the end are meant for "Instances" and
// "Physics".
void Models(ConfigBuilder& config, const std::function<void(ConfigBuilder&)>& instances)
{
    config.Open("Physics");
    AddBallAndCrateModels(config);
    config.Open("Instances");
    instances(config);
    config.Close().Close();
}

// Each case puts one fault in an otherwise usable level and expects one box and a halt. A last
// level with the same kinds of names and numbers, all valid, shows that the checks do not refuse
// too much.
TEST_F(ConfigNames, AbsentFilesUndefinedModelsAndNumbersBeyondRangeAreRefused)
{
    // An existing file with no content, so that the case gets past opening the file and is refused
    // for being empty, a different message from that of an absent file.
    const std::string empty = WriteFile("empty.dff", "");
    // A path that exists but is a directory, for the "not a regular file" message.
    const std::string folder = folder_.string();
    // One character past the limit of 63. Messages are expected to show at most the first 64
    // characters of a value, so this name appears whole, while the paths below are cut with
    // `substr(0, 64)`: an 80-character path would show its first 64, and a shorter one all of
    // itself.
    const std::string longName(64, 'n');
    const struct
    {
        const char* what;
        Section section;
        // Only the middle of the message: the loop puts the config path and ": " before it, and
        // the full stop and the request to update the file after it.
        std::string box;
    } cases[] = {
        {"instance of an undefined model",
         [](ConfigBuilder& c) { Models(c, [](ConfigBuilder& i) {
                                    // "Ball" and "Crate" are defined by then, so the list is not
                                    // empty and the unknown name is the only fault.
                                    AddInstance(i, "Nope", {0, 1, 0}, 0);
                                }); },
         "element 'Instance' attribute 'model' value 'Nope' names no model of the 'Models' list before it"},
        {"sphere model file absent",
         [](ConfigBuilder& c) {
             c.Open("Physics").Open("Models").Element("Sphere",
                                                      {{"name", "B"}, {"clumpFilename", "models/none.dff"}});
         },
         "element 'Sphere' attribute 'clumpFilename' value 'models/none.dff' names a file that cannot be "
         "opened: No "
         "such file or directory"},
        {"box model file empty",
         [&](ConfigBuilder& c) {
             // The extents, mass, friction and bounce are all in range, which leaves the empty
             // file as the one thing to refuse.
             c.Open("Physics").Open("Models").Element("Box", {{"name", "C"},
                                                              {"clumpFilename", empty},
                                                              {"dx", "1"},
                                                              {"dy", "1"},
                                                              {"dz", "1"},
                                                              {"mass", "1"},
                                                              {"slide", "1"},
                                                              {"bounce", "0"}});
         },
         "element 'Box' attribute 'clumpFilename' value '" + empty.substr(0, 64) +
             "' names a file that is empty"},
        {"model name past its field",
         [&](ConfigBuilder& c) {
             c.Open("Physics").Open("Models").Element(
                 "Sphere", {{"name", longName}, {"clumpFilename", "models/sphere.dff"}});
         },
         "element 'Sphere' attribute 'name' value '" + longName + "' is longer than 63 characters"},
        {"profile's sphere model absent",
         [](ConfigBuilder& c) { Soldier(c, "models/bluesoldier.dff", "4", "models/nosphere.dff"); },
         "element 'GlobalDynamics' attribute 'sphereModel' value 'models/nosphere.dff' names a file that "
         "cannot be "
         "opened: No such file or directory"},
        {"profile's model a folder", [&](ConfigBuilder& c) { Soldier(c, folder, "4", "models/sphere.dff"); },
         "element 'Geometry' attribute 'clump' value '" + folder.substr(0, 64) +
             "' names a file that is not a regular file"},
        {"accuracy 2^31-1",
         [](ConfigBuilder& c) { Soldier(c, "models/bluesoldier.dff", "2147483647", "models/sphere.dff"); },
         "element 'GlobalDynamics' attribute 'accuracy' value '2147483647' is not an accuracy from 1 to 64"},
        {"accuracy 0",
         [](ConfigBuilder& c) { Soldier(c, "models/bluesoldier.dff", "0", "models/sphere.dff"); },
         "element 'GlobalDynamics' attribute 'accuracy' value '0' is not an accuracy from 1 to 64"},
    };
    for (const auto& c : cases) {
        Boxes().clear();
        // `Start` is expected to succeed even for a refused config; the refusal shows in the boxes
        // and in `halt`, not in the return value.
        ASSERT_TRUE(Start(Level(c.section)));
        // An assertion rather than an expectation, because the next line reads `Boxes()[0]`. The
        // count also catches a second message caused by the first fault.
        ASSERT_EQ(Boxes().size(), 1u) << c.what;
        EXPECT_EQ(Boxes()[0], path_ + ": " + c.box + ".\nPlease update your XML file") << c.what;
        EXPECT_TRUE(Framework().halt) << c.what;
        Stop();
    }
    // The same names and numbers, where they are there and in range, are read.
    Boxes().clear();
    // Accuracy 64 is the upper edge of the range 1 to 64, so this also checks that the limit
    // itself is accepted.
    ASSERT_TRUE(Start(Level([](ConfigBuilder& c) {
        Soldier(c, "models/bluesoldier.dff", "64", "models/sphere.dff");
        Models(c, [](ConfigBuilder& i) { AddInstance(i, "Ball", {0, 1, 0}, 0); });
    })));
    // The streamed `Boxes()[0]` is evaluated only when the expectation fails, that is when there
    // is at least one box, so the index is valid.
    EXPECT_TRUE(Boxes().empty()) << Boxes()[0];
    ASSERT_NE(FindCharacterProfile("Soldier"), nullptr);
    EXPECT_EQ(FindCharacterProfile("Soldier")->accuracy, 64);
}

// A model refused for a number of its own is reported once, by that number:
// its instances do not add a "names no model" each for a model that is in
// the list.
TEST_F(ConfigNames, InstancesOfARefusedModelAddNoMessage)
{
    Boxes().clear();
    ASSERT_TRUE(Start(Level([](ConfigBuilder& c) {
        c.Open("Physics")
            .Open("Models")
            .Element("Box", {{"name", "Crate"},
                             {"clumpFilename", "models/box.dff"},
                             {"dx", "1"},
                             {"dy", "1"},
                             {"dz", "1"},
                             {"mass", "-1"},
                             {"slide", "1"},
                             {"bounce", "0"}})
            .Close()
            .Open("Instances");
        // Three instances, so a message repeated for each would show up as extra boxes in the
        // comparison below.
        for (int k = 0; k < 3; ++k)
            AddInstance(c, "Crate", {float(k), 1.0f, 0.0f}, 0);
        c.Close().Close();
    })));
    // Comparing the whole vector checks the text and also that nothing else was reported.
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{path_ + ": element 'Box' attribute 'mass' value '-1' is not a "
                                               "finite number above 0 and at most 100000 (kilograms)."
                                               "\nPlease update your XML file"});
    // The instances are silent but not created either: no body exists for the refused crate.
    EXPECT_EQ(Bodies(), 0);
}

// Elements of the level that cannot be used as written are named: a level
// drawn empty, or under another gravity, would otherwise start without a word.
TEST_F(ConfigNames, LevelElementsThatCannotBeUsedAreNamed)
{
    const std::string update = "\nPlease update your XML file";
    const std::string world = "<World filename=\"world/level.bsp\" name=\"l\" flags=\"0\"/>";
    const struct
    {
        const char* what;
        // Raw XML is used here instead of `ConfigBuilder` since the cases depend on exact
        // attribute order, letter case and element order.
        std::string worlds; // inside "Worlds"
        std::string after;  // after it
        // The complete message this time; unlike in the first test, no config path is put before
        // it.
        std::string box;
    } cases[] = {
        {"World attributes reordered", "<World name=\"l\" filename=\"world/level.bsp\" flags=\"0\"/>", "",
         "'filename' attribute not found in 'World' section.\n(it is attribute 2 there, and attributes are "
         "read "
         "by position: 'filename' must be attribute 1)" +
             update},
        {"World flags first", "<World flags=\"0\" filename=\"world/level.bsp\" name=\"l\"/>", "",
         "'filename' attribute not found in 'World' section.\n(it is attribute 2 there, and attributes are "
         "read "
         "by position: 'filename' must be attribute 1)" +
             update},
        {"World without attributes", "<World/>", "",
         "'filename' attribute not found in 'World' section." + update},
        {"World in lower case", "<world filename=\"world/level.bsp\" name=\"l\" flags=\"0\"/>", "",
         "'world' is not an element of the 'Worlds' section: names are compared exactly, write 'World'." +
             update},
        {"PhysicsGlobalSettings in capitals", "<PHYSICSGLOBALSETTINGS/>" + world, "",
         "'PHYSICSGLOBALSETTINGS' is not an element of the 'Worlds' section: names are compared exactly, "
         "write "
         "'PhysicsGlobalSettings'." +
             update},
        {"Gravity reordered",
         "<PhysicsGlobalSettings><Gravity y=\"-10\" x=\"0\" z=\"0\"/></PhysicsGlobalSettings>" + world, "",
         "'x' attribute not found in 'Gravity' section.\n(it is attribute 2 there, and attributes are read "
         "by "
         "position: 'x' must be attribute 1)" +
             update},
        {"Scale after Worlds", world, "<Scale value=\"2\"/>",
         "'Scale' comes after 'Worlds': the worlds were made with the scale before it.\nPut 'Scale' before "
         "'Worlds' and update your XML file"},
        {"Scale in lower case", world, "<scale value=\"2\"/>",
         "'scale' is not an element of the 'Config' section: names are compared exactly, write 'Scale'." +
             update},
        {"Camera in capitals", world, "<CAMERA nearClip=\"0.1\" farClip=\"500\" fov=\"45\"/>",
         "'CAMERA' is not an element of the 'Config' section: names are compared exactly, write 'Camera'." +
             update},
        {"Worlds second", world, "<Worlds>" + world + "</Worlds>",
         "Only one 'Worlds' section is allowed." + update},
    };
    for (const auto& c : cases) {
        Boxes().clear();
        // A correct "Camera" always closes the level, so the capitals case reports only the
        // unknown 'CAMERA' and not a missing camera as well. For "Scale after Worlds" the text is
        // "Config", the closed "Worlds" with its world, "Scale", then "Camera".
        ASSERT_TRUE(Start("<Config><Worlds>" + c.worlds + "</Worlds>" + c.after +
                          "<Camera nearClip=\"0.1\" farClip=\"500\" fov=\"45\"/></Config>"));
        std::string box = c.box;
        if (box.rfind("<file>", 0) == 0)
            box.replace(0, 6, path_);
        EXPECT_EQ(Boxes(), std::vector<std::string>{box}) << c.what;
        EXPECT_TRUE(Framework().halt) << c.what;
        Stop();
    }
}

// A limit reached is named as that limit: the 33rd profile is not a missing
// one, and the instances past the configured bodies stop at one message.
TEST_F(ConfigNames, LimitsReachedAreReportedAsLimits)
{
    ASSERT_TRUE(Start(Level([](ConfigBuilder& c) {
        // Profiles P0 to P31 fill the 32 places, P32 is the first refused, and P33 to P39 must add
        // no message of their own.
        for (int i = 0; i < 40; ++i)
            Profile(c, "P" + std::to_string(i), "models/bluesoldier.dff", "4", "models/sphere.dff");
    })));
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{"Too many character profiles: 'P32' is past the limit of 32.\n"
                                       "Please update your XML file"});
    // The message above spells out 32 and 'P32', so a change of `kMaxProfiles` needs that text
    // changed too.
    EXPECT_EQ(CharacterProfileCount(), CCharacterProfile::kMaxProfiles);
    Stop();

    Boxes().clear();
    ASSERT_TRUE(Start(Level(
        [](ConfigBuilder& c) {
            Models(c, [](ConfigBuilder& i) {
                // Lays the balls on a grid of 20 columns and 100 rows, each at its own place: k =
                // 45 gives x = 5 and z = 2, as `k / 20` is an integer division.
                for (int k = 0; k < 2000; ++k)
                    AddInstance(i, "Ball", {float(k % 20), 1.0f, float(k / 20)}, 0);
            });
        },
        "6")));
    // With 6 bodies allowed, the other 1994 instances share a single message.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Too many dynamic model instances: the 6 bodies of 'Bodies' "
                                                "'maxRegistered' in 'PhysicsGlobalSettings' are all taken.\n"
                                                "Please update your XML file"});
    // The bodies made before the limit was reached stay registered.
    EXPECT_EQ(Bodies(), 6);
}

} // namespace
