// cfgcheck on configurations written by the builder: the dispatch and the
// error boxes it prints, and the program's exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/wait.h>

#include "framework/testing/configbuilder.h"
#include "tools/cfgcheck/configcheck.h"

namespace {

// The temporary stream is closed at the end of its statement, so the file is complete when the
// path is returned. Writing a name again replaces the earlier file.
std::string Write(const std::string& name, const std::string& text)
{
    const std::filesystem::path folder = std::filesystem::path(OLAI_TEST_OUTPUT_DIR) / "cfgcheck";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << text;
    return (folder / name).string();
}

// Compares the whole transcript, so the order of the lines counts as well. Elements nested in
// framework sections, such as 'World' or 'Mode', do not appear in it; those inside 'Application'
// do, as game lines.
TEST(CfgCheck, GoodConfiguration)
{
    ConfigBuilder config;
    config.Open("Config")
        .Open("GraphicsGlobalSettings")
        .Element("RessourceArena", {{"size", "4194304"}})
        .Close()
        .Element("Scale", {{"value", "1"}})
        .Open("Worlds")
        .Element("World", {{"filename", "models/wardels.bsp"}, {"name", "w"}, {"flags", "0"}})
        .Close()
        .Open("Camera", {{"nearClip", "0.1"}, {"farClip", "500"}, {"fov", "45"}})
        .Element("Mode", {{"value", "Free"}})
        .Close()
        .Open("Application")
        .Element("Player", {{"name", "VIP"}})
        .Close();
    std::string transcript;
    EXPECT_EQ(ConfigCheck(Write("good.xml", config.Text()).c_str(), &transcript), 0);
    // There is no "close Application" line: the end of 'Config' is also handed to the game and is
    // what closes the section. No game reader is passed, so the game lines come from the checker's
    // own logging.
    EXPECT_EQ(transcript,
              "element Config\n"
              "element GraphicsGlobalSettings\nopen GraphicsGlobalSettings\nclose GraphicsGlobalSettings\n"
              "element Scale\n"
              "element Worlds\nopen Worlds\nclose Worlds\n"
              "element Camera\nopen Camera\nclose Camera\n"
              "element Application\nopen Application\ngame start Application\n"
              "game start Player\ngame end Player\ngame end Application\n"
              "game end Config\nclose Config\n");
}

TEST(CfgCheck, FaultyConfiguration)
{
    ConfigBuilder config;
    // 'Level' differs from the expected 'level' in case alone. 'Scale' follows to show that a
    // refused element does not stop the reading.
    config.Open("Config").Element("Debug", {{"Level", "1"}}).Element("Scale", {{"value", "2"}});
    std::string transcript;
    EXPECT_EQ(ConfigCheck(Write("faulty.xml", config.Text()).c_str(), &transcript), 1);
    // The exact match also shows that after an error box the messages about missing 'Worlds' and
    // 'Camera' sections are left out, although this file has neither.
    EXPECT_EQ(transcript,
              "element Config\n"
              "box [Ombrelight AI Game Engine error handler]: 'level' attribute not found in 'Debug' "
              "section.\n(attribute 1 is written 'Level' there, and names are compared exactly: write "
              "'level')\nPlease update your XML file\n"
              "element Debug (refused)\n"
              "element Scale\n");

    // Without a world the demo refuses to start: so does the check.
    std::string missing;
    EXPECT_EQ(ConfigCheck(Write("empty.xml", "<Config/>").c_str(), &missing), 1);
    EXPECT_NE(missing.find("error: no 'Worlds' section: no world is loaded"), std::string::npos);
    EXPECT_NE(missing.find("warning: no 'Camera' section"), std::string::npos);
    // An empty 'Worlds' section raises no error box but still loads nothing, so the status is 1
    // and the message differs from the one for a missing section.
    std::string worldless;
    EXPECT_EQ(ConfigCheck(Write("worldless.xml", "<Config><Worlds/></Config>").c_str(), &worldless), 1);
    EXPECT_NE(worldless.find("error: no world is loaded: the 'Worlds' section has no 'World' element"),
              std::string::npos);
}

// Runs the built program through the shell, which also covers its argument parsing and the demo's
// own reader.
TEST(CfgCheck, ProgramExitStatus)
{
    ConfigBuilder faulty;
    faulty.Open("Config").Element("Debug");
    const std::string bad = Write("bad.xml", faulty.Text());
    // Has no 'Camera', so it also shows that the camera warning alone does not make the program
    // fail.
    const std::string good =
        Write("fine.xml", "<Config><Scale value=\"2\"/><Worlds><World "
                          "filename=\"models/wardels.bsp\" name=\"w\" flags=\"0\"/></Worlds>"
                          "</Config>");
    const std::string quiet = " > " + (std::filesystem::path(OLAI_TEST_OUTPUT_DIR) / "cfgcheck.out").string();
    EXPECT_EQ(std::system((std::string(OLAI_CFGCHECK) + " " + good + quiet).c_str()), 0);
    // std::system returns a wait status and not the bare exit code, so these lines test only for
    // zero or non-zero.
    EXPECT_NE(std::system((std::string(OLAI_CFGCHECK) + " " + bad + quiet).c_str()), 0);
    // The suffix makes a path that this test never writes, for the case of an absent file.
    EXPECT_NE(std::system((std::string(OLAI_CFGCHECK) + " " + bad + "-absent" + quiet).c_str()), 0);
}

// The program checks what the demo would refuse or drop: the framework's
// elements and the demo's own "Application" section; each exits 1 and names
// the element.
TEST(CfgCheck, ProgramRefusesWhatTheDemoRefuses)
{
    // A valid world, put into the cases whose fault lies elsewhere, so that status 1 cannot come
    // from a missing world.
    const std::string world =
        "<Worlds><World filename=\"models/wardels.bsp\" name=\"w\" flags=\"0\"/></Worlds>";
    // Each text is wrapped in 'Config' before it is written. 'World reordered' has the same three
    // attributes as the valid world and is refused for their order alone. The 'Bots' cases need
    // the demo's reader, since the framework only passes those elements on.
    const struct
    {
        const char* what;
        std::string text;
        const char* said;
    } cases[] = {
        {"Scale misnamed", "<Scale VALUE=\"3.0\"/>" + world,
         "'value' attribute not found in 'Scale' section."},
        {"Scale second", "<Scale value=\"1\"/><Scale value=\"3\"/>" + world, "Only one 'Scale' element"},
        {"World reordered",
         "<Worlds><World name=\"w\" filename=\"models/wardels.bsp\" flags=\"0\"/></Worlds>",
         "'filename' attribute not found in 'World' section."},
        {"World in lower case",
         "<Worlds><world filename=\"models/wardels.bsp\" name=\"w\" flags=\"0\"/></Worlds>",
         "'world' is not an element of the 'Worlds' section"},
        {"no World", "<Worlds/>", "error: no world is loaded"},
        {"Bots misspelt", world + "<Application><Bots numbr=\"2\"/></Application>",
         "'number' attribute not found in 'Bots' section."},
        {"Bots second", world + "<Application><Bots number=\"2\"/><Bots number=\"3\"/></Application>",
         "Only one 'Bots' element"},
    };
    const std::string out = (std::filesystem::path(OLAI_TEST_OUTPUT_DIR) / "cfgcheck-refused.out").string();
    for (const auto& c : cases) {
        const std::string file = Write("refused.xml", "<Config>" + c.text + "</Config>");
        const int status = std::system((std::string(OLAI_CFGCHECK) + " " + file + " > " + out).c_str());
        // WEXITSTATUS has a meaning only after a normal exit, so this is asserted first. A failure
        // here ends the test, while the EXPECT lines below let the remaining cases run.
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.what;
        // The program has ended once std::system returns, and the redirection empties the file for
        // each case, so this reads the output of the current case alone.
        std::ifstream in(out);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(c.said), std::string::npos) << c.what << ":\n" << text;
    }
}

} // namespace
