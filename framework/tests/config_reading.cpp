// Reading "config.xml": the attribute readers, the top-level dispatch, the
// section protocol with nested elements, block boundaries and bad files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/configsection.h"
#include "framework/framework.h"
#include "framework/testing/configbuilder.h"
#include "framework/tests/frameworktesting.h"
#include "graphics/core/arena.h"

namespace {

using Calls = std::vector<std::string>;

// The readers must look at one pair only. Each row's vector holds two entries and no closing null,
// so a reader that went on to a next pair after a name that differs would read past the vector's
// end.
TEST(AttributeReaders, MatchNamesExactlyAndReadTheValue)
{
    // A row gives the name asked for, the pair handed over, the reader's answer and the value the
    // result must then hold. The rows that answer false include a null value and a null name, so
    // neither may be compared or parsed as text.
    const struct
    {
        const char* key;
        std::vector<const char*> pair;
        bool answer;
        float value;
    } cases[] = {
        {"value", {"value", "2.5"}, true, 2.5f},
        {"value", {"Value", "2.5"}, false, -1.0f}, // case matters
        {"value", {"scale", "2.5"}, false, -1.0f},
        {"value", {"value", nullptr}, false, -1.0f},
        {"value", {nullptr, nullptr}, false, -1.0f},
        {"value", {"value", "  +3 "}, true, 3.0f},
        {"value", {"value", "-1e6"}, true, -1e6f},
    };
    for (const auto& c : cases) {
        // `c` is const, so `c.pair.data()` would point at const pointers. The copy's data() is a
        // plain `const char**`, the same kind of pointer that the arrays further down turn into.
        std::vector<const char*> pair = c.pair;
        // -1 is no row's readable value, so finding it afterwards proves that a reader which
        // answered false left the result alone.
        float result = -1.0f;
        EXPECT_EQ(ReadFloatAttribute(c.key, pair.data(), &result), c.answer) << c.pair[0];
        EXPECT_EQ(result, c.value) << (c.pair[1] ? c.pair[1] : "(null)");
    }
    // Blanks on both sides of a whole number are skipped, as they are for "  +3 " above.
    const char* ints[] = {"level", " 12 ", nullptr};
    int32_t level = 0;
    EXPECT_TRUE(ReadIntAttribute("level", ints, &level));
    EXPECT_EQ(level, 12);
    // A null array is a plain "not there". AttributePair returns null for a position beyond the
    // end, so its answer can go straight into a reader without a check in between.
    EXPECT_FALSE(ReadIntAttribute("level", nullptr, &level));
}

// A fixture class of its own gives these cases their own suite name. GoogleTest does not let one
// suite mix TEST and TEST_F, so they could not join AttributeReaders, whose tests use no fixture.
class RefusedValues : public FrameworkTest
{
};

// A value that is there but is no number of the kind asked for is refused
// with the file, the element, the attribute and the value, and halts the
// program; the reader still answers true (the attribute is there) and keeps
// the result as it was.
TEST_F(RefusedValues, WordsFractionsAndNonFiniteNumbersAreNamedInTheErrorBox)
{
    // The rows separate the reasons for a refusal. "1.5e1tail" starts with a good number but has
    // text after it, "1e39" is beyond what a float holds, and "-1e30" fits a float but lies below
    // -1e6. "99999999999" is whole but over 2147483647, so its message names the range, which
    // "ten" and "12.9" do not get.
    const struct
    {
        const char* value;
        bool integer;
        const char* why;
    } cases[] = {
        {"none", false, "is not a finite number from -1e6 to 1e6"},
        {"1.5e1tail", false, "is not a finite number from -1e6 to 1e6"},
        {"nan", false, "is not a finite number from -1e6 to 1e6"},
        {"-inf", false, "is not a finite number from -1e6 to 1e6"},
        {"1e39", false, "is not a finite number from -1e6 to 1e6"},
        {"-1e30", false, "is not a finite number from -1e6 to 1e6"},
        {"", false, "is not a finite number from -1e6 to 1e6"},
        {"ten", true, "is not a whole number"},
        {"12.9", true, "is not a whole number"},
        {"99999999999", true, "is not a whole number from -2147483648 to 2147483647"},
    };
    // The readers are given only a name and a pair, so the file and element in their messages come
    // from this place, which has to be set before they are called. Here no file is read at all.
    ConfigSetReadingPlace("dir/config.xml", "Gravity");
    for (const auto& c : cases) {
        // Both are cleared for each row: the whole list of boxes is compared below, and a halt
        // left by the row before would make the check for this one pass by itself.
        Boxes().clear();
        Framework().halt = false;
        const char* pair[] = {"y", c.value, nullptr};
        // Just one of the two is handed to a reader in each row. Both start at 7, so the same two
        // checks serve the float rows and the whole-number rows.
        float real = 7.0f;
        int32_t whole = 7;
        EXPECT_TRUE(c.integer ? ReadIntAttribute("y", pair, &whole) : ReadFloatAttribute("y", pair, &real));
        EXPECT_EQ(real, 7.0f) << c.value;
        EXPECT_EQ(whole, 7) << c.value;
        EXPECT_TRUE(Framework().halt) << c.value;
        // Comparing the complete list also proves that a refusal shows exactly one box.
        EXPECT_EQ(Boxes(), Calls{"dir/config.xml: element 'Gravity' attribute 'y' value '" +
                                 std::string(c.value) + "' " + c.why + ".\nPlease update your XML file"});
    }
    // The place stays set until it is replaced, so it is emptied here and does not show up in the
    // messages of tests that run later in the same process.
    ConfigSetReadingPlace(nullptr, nullptr);
}

// Positions count from 0 and each pair takes two entries, so position 1 starts at entry 2.
// Position 2 is entry 4, the closing null. Position 3 would be entry 6, outside this array of
// five, so the search has to stop at the null name and answer null.
TEST(AttributeReaders, PairsByPosition)
{
    const char* attributes[] = {"x", "1", "y", "2", nullptr};
    EXPECT_EQ(AttributePair(attributes, 1), attributes + 2);
    EXPECT_EQ(AttributePair(attributes, 2), attributes + 4); // the null name: readers answer false
    EXPECT_EQ(AttributePair(attributes, 3), nullptr);
    float z = 7.0f;
    // The pair handed over is the closing null itself, and no entry follows it. The reader must
    // therefore test the name before it touches the value.
    EXPECT_FALSE(ReadFloatAttribute("z", AttributePair(attributes, 2), &z));
    EXPECT_EQ(z, 7.0f);
}

class ConfigReading : public FrameworkTest
{
  protected:
    /// Reads `text` as the configuration of a new recording application.
    RecordingApplication& Read(const std::string& text)
    {
        // The file has the same name at each call, so a test that reads several texts replaces the
        // one before.
        path_ = WriteFile("config.xml", text);
        // Each call makes a new application, so scale and arena size start from their defaults
        // again, while Framework() and Boxes() carry over and are reset by the tests that need it.
        // The former application is destroyed here, which ends any reference an earlier Read
        // returned.
        app_ = std::make_unique<RecordingApplication>(path_.c_str());
        app_->LoadConfiguration();
        return *app_;
    }

    // Declared before `app_`, so it is destroyed after it: the characters given to the
    // application's constructor outlast the application.
    std::string path_;
    std::unique_ptr<RecordingApplication> app_;
};

TEST_F(ConfigReading, MissingFileHaltsWithItsMessage)
{
    // Kept in a named string because `app` is built from its c_str(). The fixture's Read cannot
    // serve here, as it writes the file first.
    const std::string absent = (folder_ / "absent.xml").string();
    RecordingApplication app(absent.c_str());
    app.LoadConfiguration();
    EXPECT_EQ(Boxes(),
              Calls{"Configuration file not found\n config.xml should be added in root directory\n(" +
                    absent + ": cannot open: No such file or directory)"});
    EXPECT_TRUE(Framework().halt);
}

// An element that cannot be used, or a second one of a kind that may appear
// once, is named in the error box (which halts) and changes nothing: a value
// dropped in silence would leave a level drawn at another size, say.
TEST_F(ConfigReading, RefusedAndRepeatedElementsAreNamed)
{
    const std::string notFound = "attribute not found in ";
    const std::string update = "\nPlease update your XML file";
    // The bodies are chosen so that scale and debug level end at their defaults in each row. Where
    // an element is repeated, the first one holds the default (Scale 1, Debug 0) and the second
    // another value, which would show if it were applied. The arena row is the exception and is
    // told apart below.
    const struct
    {
        const char* what;
        std::string body; // inside <Config>
        std::string box;
    } cases[] = {
        {"Scale with its name in capitals", "<Scale VALUE=\"3.0\"/>",
         "'value' " + notFound +
             "'Scale' section.\n(attribute 1 is written 'VALUE' there, and names are "
             "compared exactly: write 'value')" +
             update},
        {"Scale misspelt", "<Scale valeu=\"3.0\"/>", "'value' " + notFound + "'Scale' section." + update},
        {"Scale without attributes", "<Scale/>", "'value' " + notFound + "'Scale' section." + update},
        {"Scale as CDATA", "<Scale><![CDATA[3.0]]></Scale>",
         "'value' " + notFound + "'Scale' section." + update},
        {"Scale second", "<Scale value=\"1\"/><Scale value=\"3\"/>",
         "Only one 'Scale' element is allowed." + update},
        {"Debug second", "<Debug level=\"0\"/><Debug level=\"2\"/>",
         "Only one 'Debug' element is allowed." + update},
        {"Debug level second", "<Debug mode=\"x\" level=\"2\"/>",
         "'level' " + notFound +
             "'Debug' section.\n(it is attribute 2 there, and attributes are read by "
             "position: 'level' must be attribute 1)" +
             update},
        {"RessourceArena second",
         "<GraphicsGlobalSettings><RessourceArena size=\"4096\"/><RessourceArena size=\"8192\"/>"
         "</GraphicsGlobalSettings>",
         "Only one 'RessourceArena' element is allowed." + update},
        {"Camera before Worlds", "<Camera nearClip=\"0.1\"/>",
         "'Camera' comes before 'Worlds': it belongs to the worlds, which do not exist yet." + update},
        {"Light before Worlds", "<Light type=\"Ambient\"/>",
         "'Light' comes before 'Worlds': it belongs to the worlds, which do not exist yet." + update},
        {"Door before Worlds", "<Door/>",
         "'Door' comes before 'Worlds': it belongs to the worlds, which do not exist yet." + update},
        {"Character before Worlds", "<Character name=\"A\"/>",
         "'Character' comes before 'Worlds': it belongs to the worlds, which do not exist yet." + update},
        {"MouseMode misnamed in a section", "<Input><MouseMode value=\"0\"/></Input>",
         "<file>: line 1, column 16: element 'MouseMode' is refused: it cannot be used as written (check "
         "the names and the order of its attributes: they are read by position)" +
             update},
    };
    for (const auto& c : cases) {
        Boxes().clear();
        Framework().halt = false;
        // The debug level belongs to Framework(), not to the application, so a new application
        // does not reset it.
        Framework().debugLevel = 0;
        Read("<Config>" + c.body + "</Config>");
        std::string box = c.box;
        if (box.rfind("<file>", 0) == 0)
            box.replace(0, 6, path_);
        EXPECT_EQ(Boxes(), Calls{box}) << c.what;
        EXPECT_TRUE(Framework().halt) << c.what;
        EXPECT_EQ(app_->GetScale(), 1.0f) << c.what;
        EXPECT_EQ(Framework().debugLevel, 0) << c.what;
        // In the repeated arena row the first size, 4096, stays in effect and only the second is
        // refused. The other rows keep the default of 0x800000 bytes. Turning one side into a
        // std::string makes this a comparison of text, not of pointers.
        EXPECT_EQ(app_->GetResourceArenaSize(),
                  c.what == std::string("RessourceArena second") ? 4096u : 0x800000u)
            << c.what;
    }

    // The counterpart to the rows above: a well-written Scale does change the value, so the 1.0
    // they expect is not merely a scale that is never read.
    ConfigBuilder good;
    good.Open("Config").Element("Scale", {{"value", "0.5"}});
    EXPECT_EQ(Read(good.Text()).GetScale(), 0.5f);
}

// Values that would leave every frame blank are refused with the element,
// the attribute and the value, whatever section they are in.
TEST_F(ConfigReading, ValuesThatLeaveNothingToDrawAreRefused)
{
    // Two kinds of refusal meet here. "0" and "-2" are good numbers that fall below the smallest
    // scale, while "big" and "high" are already refused by the attribute readers. The `box` column
    // leaves out the path in front and the closing advice, which are added in the check.
    const struct
    {
        const char* what;
        std::string text;
        const char* box;
    } cases[] = {
        {"scale 0", ConfigBuilder().Open("Config").Element("Scale", {{"value", "0"}}).Text(),
         "element 'Scale' attribute 'value' value '0' is not a scale of 0.001 or more"},
        {"scale -2", ConfigBuilder().Open("Config").Element("Scale", {{"value", "-2"}}).Text(),
         "element 'Scale' attribute 'value' value '-2' is not a scale of 0.001 or more"},
        {"scale word", ConfigBuilder().Open("Config").Element("Scale", {{"value", "big"}}).Text(),
         "element 'Scale' attribute 'value' value 'big' is not a finite number from -1e6 to 1e6"},
        {"debug word", ConfigBuilder().Open("Config").Element("Debug", {{"level", "high"}}).Text(),
         "element 'Debug' attribute 'level' value 'high' is not a whole number"},
    };
    for (const auto& c : cases) {
        Boxes().clear();
        Framework().halt = false;
        Read(c.text);
        // An ASSERT, because the next line takes the first box and there must be one.
        ASSERT_EQ(Boxes().size(), 1u) << c.what;
        EXPECT_EQ(Boxes()[0], path_ + ": " + c.box + ".\nPlease update your XML file") << c.what;
        EXPECT_TRUE(Framework().halt) << c.what;
        EXPECT_EQ(app_->GetScale(), 1.0f) << c.what;
    }
}

TEST_F(ConfigReading, DebugLevelIsTheFirstAttribute)
{
    ConfigBuilder good;
    // Config is not closed here, yet no box is expected: Text() closes what is still open. A file
    // that really ends early is a fault, as the "cut short" row further down shows.
    good.Open("Config").Element("Debug", {{"level", "2"}});
    Read(good.Text());
    EXPECT_EQ(Framework().debugLevel, 2);
    EXPECT_TRUE(Boxes().empty());

    ConfigBuilder second;
    // Scale comes after the faulty Debug on purpose, so that its value shows whether the reading
    // went on.
    second.Open("Config")
        .Element("Debug", {{"mode", "x"}, {"level", "1"}})
        .Element("Scale", {{"value", "2"}});
    Read(second.Text());
    EXPECT_EQ(Boxes(),
              Calls{"'level' attribute not found in 'Debug' section.\n(it is attribute 2 there, and "
                    "attributes are read by position: 'level' must be attribute 1)\nPlease update your "
                    "XML file"});
    EXPECT_TRUE(Framework().halt);
    EXPECT_EQ(app_->GetScale(), 2.0f) << "an error box does not stop the reading";
}

TEST_F(ConfigReading, ResourceArenaOnlyInsideGraphicsSettings)
{
    ConfigBuilder outside;
    outside.Open("Config").Element("RessourceArena", {{"size", "1024"}});
    // At the top level the element changes nothing, and the size stays at its default of 0x800000
    // (8388608) bytes.
    EXPECT_EQ(Read(outside.Text()).GetResourceArenaSize(), 0x800000u);

    ConfigBuilder inside;
    // The Scale inside the settings neither takes effect nor counts as the one Scale allowed, or
    // the later Scale of 3 would be refused as a second.
    inside.Open("Config")
        .Open("GraphicsGlobalSettings")
        .Element("Scale", {{"value", "4"}}) // ignored in here
        .Element("RessourceArena", {{"size", "4096"}})
        .Close()
        .Element("Scale", {{"value", "3"}});
    Read(inside.Text());
    EXPECT_EQ(app_->GetResourceArenaSize(), 4096u);
    EXPECT_EQ(app_->GetScale(), 3.0f) << "the settings end where their element ends";

    // Sizes that leave no cache (below the smallest arena the engine lays
    // out: a size of 1 passed here and failed when the worlds opened), wrap
    // or would take most of the memory are refused and keep the size.
    for (const char* size : {"0", "-1", "1", "127", "268435457", "838388608"}) {
        // 127 and 268435457 lie one step outside the range at either end. The loop after this one
        // reads the ends themselves.
        ConfigBuilder huge;
        huge.Open("Config").Open("GraphicsGlobalSettings").Element("RessourceArena", {{"size", size}});
        Boxes().clear();
        EXPECT_EQ(Read(huge.Text()).GetResourceArenaSize(), 0x800000u) << size;
        EXPECT_EQ(Boxes(),
                  Calls{path_ + ": element 'RessourceArena' attribute 'size' value '" + size +
                        "' is not a size from 128 to 268435456 bytes.\nPlease update your XML file"});
    }
    for (const uint32_t size : {kArenaSmallestSize, 268435456u}) {
        ConfigBuilder edge;
        edge.Open("Config")
            .Open("GraphicsGlobalSettings")
            .Element("RessourceArena", {{"size", std::to_string(size)}});
        // Read starts from a new application with the default size, and neither end equals that
        // default, so the number returned must come from the file.
        EXPECT_EQ(Read(edge.Text()).GetResourceArenaSize(), size);
    }

    ConfigBuilder missing;
    missing.Open("Config").Open("GraphicsGlobalSettings").Element("RessourceArena", {{"bytes", "1"}});
    // The last refused size left its box in the list, which is compared as a whole below.
    Boxes().clear();
    Read(missing.Text());
    EXPECT_EQ(Boxes(),
              Calls{"'size' attribute not found in 'RessourceArena' section.\nPlease update your XML file"});
}

TEST_F(ConfigReading, ApplicationElementsReachTheGame)
{
    ConfigBuilder config;
    config.Open("Config")
        .Open("Application")
        .Element("Players", {{"count", "2"}})
        .Open("Light", {{"type", "Ambient"}}) // nested: the game's, not a light
        .Element("Color", {{"r", "1"}, {"g", "1"}, {"b", "1"}})
        .Close()
        .Close()
        .Element("Scale", {{"value", "5"}});
    RecordingApplication& app = Read(config.Text());
    // The game becomes the receiver when Application starts, so "start Config" is missing from the
    // list. It then stays the receiver, so the end of Config reaches it too, and so does the
    // Scale, which is why the scale does not change.
    EXPECT_EQ(app.calls,
              (Calls{"start Application", "start Players", "end Players", "start Light", "start Color",
                     "end Color", "end Light", "end Application", "start Scale", "end Scale", "end Config"}));
    EXPECT_EQ(app.GetScale(), 1.0f) << "after Application the game stays the receiver";
}

TEST_F(ConfigReading, SectionsToComeAreSwallowedWholeAndAudioIgnored)
{
    ConfigBuilder config;
    // Each section holds an element that would leave a trace if it escaped to the top level: a
    // scale of 9, or a debug level of 2 or 1. The Light inside Camera would add a box of its own.
    config.Open("Config")
        .Open("Light", {{"type", "Ambient"}}) // before any world: creates nothing, refused
        .Element("Scale", {{"value", "9"}})
        .Close()
        .Open("Audio")
        .Element("Debug", {{"level", "2"}})
        .Close()
        .Open("Camera")
        .Open("Light")
        .Close()
        .Element("Debug", {{"level", "1"}})
        .Close()
        .Element("Door")
        .Element("Scale", {{"value", "2"}});
    RecordingApplication& app = Read(config.Text());
    // The last Scale is applied, so the one swallowed inside Light did not count as a first.
    EXPECT_EQ(app.GetScale(), 2.0f);
    EXPECT_EQ(Framework().debugLevel, 0);
    EXPECT_TRUE(app.calls.empty());
    const std::string before =
        "' comes before 'Worlds': it belongs to the worlds, which do not exist yet.\nPlease "
        "update your XML file";
    // One box for each refused section, in the order of the file. Audio gets none, as it is
    // ignored without a message.
    EXPECT_EQ(Boxes(), (Calls{"'Light" + before, "'Camera" + before, "'Door" + before}));
}

TEST_F(ConfigReading, BlockBoundariesReadAlike)
{
    // Lengths around multiples of 1024. If the file is taken in blocks of that size, 1024 fills
    // one block exactly and 1025 leaves a single byte for a second.
    for (const size_t size : {size_t(1023), size_t(1024), size_t(1025), size_t(2048), size_t(2049)}) {
        ConfigBuilder config;
        config.Open("Config").Element("Scale", {{"value", "0.25"}}).Element("Debug", {{"level", "1"}});
        // Close() writes the 10 bytes "</Config>\n", so the padding stops that much earlier: for
        // 1023 bytes it goes up to 1013.
        config.PadTo(size - std::string("</Config>\n").size()).Close();
        const std::string text = config.Text();
        // Should the builder's output change length, the test stops here and does not pass at
        // sizes that miss the boundary.
        ASSERT_EQ(text.size(), size);
        // The round before left the level at 1, which would satisfy the check below without any
        // reading. The scale needs no reset, as it belongs to the new application.
        Framework().debugLevel = 0;
        Read(text);
        EXPECT_EQ(app_->GetScale(), 0.25f) << size;
        EXPECT_EQ(Framework().debugLevel, 1) << size;
        EXPECT_TRUE(Boxes().empty()) << size;
    }
}

TEST_F(ConfigReading, MalformedTailKeepsTheEarlierEffects)
{
    ConfigBuilder config;
    config.Open("Config")
        .Element("Scale", {{"value", "0.75"}})
        .Open("Application")
        .Element("Early")
        .Raw("<Broken attr=>\n")
        .Element("Late");
    RecordingApplication& app = Read(config.Text());
    EXPECT_EQ(app.GetScale(), 0.75f);
    // Broken never starts, because its tag fails before it is complete, and Late is never reached.
    // Application gets no end call either.
    EXPECT_EQ(app.calls, (Calls{"start Application", "start Early", "end Early"}));
    EXPECT_EQ(
        Boxes(),
        Calls{path_ + ": line 5, column 14: not well-formed (invalid token)\nPlease update your XML file"})
        << "the fault is named where it is";
    Boxes().clear();

    // A file cut inside a section leaves nothing open for a second reading.
    Read("<Config><Application><Open>");
    app_->LoadConfiguration();
    // The calls of both readings add up in one list. The second begins with "start Application"
    // again; had the game still been the receiver from the first, "start Config" would come before
    // it.
    EXPECT_EQ(app_->calls, (Calls{"start Application", "start Open", "start Application", "start Open"}));
}

// Everything is written on one line, so a fault's column follows from the depth: each "<E>" takes
// three columns.
std::string Nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<E>";
    for (int i = 0; i < depth; ++i)
        text += "</E>";
    return text;
}

// Every fault of the file is named with its place and halts; the reading
// stops there, and what came before it stays in effect (the scale on line 2).
TEST_F(ConfigReading, MalformedFilesAreNamedWithLineAndColumn)
{
    const std::string head = "<Config>\n<Scale value=\"0.5\"/>\n";
    // The text in UTF-16, low byte first: the mark FF FE, then a zero byte after each character.
    // The braces around `c` and the zero matter, since parentheses would ask for `c` copies of the
    // zero byte.
    const std::string utf16 = [] {
        const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config/>";
        std::string wide = "\xFF\xFE";
        for (const char c : text)
            wide += std::string{c, '\0'};
        return wide;
    }();
    // `scale` is 0.5 where the text begins with `head` and 1.0 where it has no Scale. For the deep
    // row, 63 tags of three columns end at column 189, so the 64th starts at 190, and with Config
    // around it is the 65th level. The text is a std::string because one row contains a zero byte,
    // at which a plain character pointer would end.
    const struct
    {
        const char* what;
        std::string text;
        const char* fault;
        float scale;
    } cases[] = {
        {"empty", "", "line 1, column 1: no element found", 1.0f},
        {"blank", "\n\n  ", "line 3, column 3: no element found", 1.0f},
        {"NUL byte", head + "<Debug level=\"1\"/>" + std::string(1, '\0') + "\n</Config>",
         "line 3, column 19: not well-formed (invalid token)", 0.5f},
        {"byte that is not UTF-8", head + "<Debug level=\"\xFF\"/>\n</Config>",
         "line 3, column 15: not well-formed (invalid token)", 0.5f},
        {"UTF-16 declared as UTF-8", utf16,
         "line 1, column 32: encoding specified in XML declaration is incorrect", 1.0f},
        {"cut short", head + "<Application>", "line 3, column 14: no element found", 0.5f},
        {"nested 65 deep", head + Nested(64), "line 3, column 190: elements are nested deeper than 64", 0.5f},
        {"value of 256 bytes", head + "<Debug level=\"" + std::string(256, '1') + "\"/>",
         "line 3, column 1: element 'Debug' attribute 'level' holds a value longer than 255 bytes", 0.5f},
    };
    for (const auto& c : cases) {
        Boxes().clear();
        Framework().halt = false;
        Read(c.text);
        EXPECT_EQ(Boxes(), Calls{path_ + ": " + c.fault + "\nPlease update your XML file"}) << c.what;
        EXPECT_TRUE(Framework().halt) << c.what;
        EXPECT_EQ(app_->GetScale(), c.scale) << c.what;
    }
    // The limits themselves are read.
    Boxes().clear();
    // Config and 63 nested elements make exactly 64 levels, and 254 blanks with the digit make
    // exactly 255 bytes. The blanks are skipped, so the level read is 2.
    Read(head + Nested(63) + "<Debug level=\"" + std::string(254, ' ') + "2\"/></Config>");
    // GoogleTest builds the message only when the check fails, so the first box is not asked for
    // while the list is empty.
    EXPECT_TRUE(Boxes().empty()) << Boxes()[0];
    EXPECT_EQ(Framework().debugLevel, 2);
}

// What is not a configuration file at all is refused before any reading,
// with the file's name and what is wrong with it.
TEST_F(ConfigReading, FilesThatCannotBeReadAreRefusedByName)
{
    // A folder with the name of a configuration file: its name alone does not make it readable.
    const std::string folder = (folder_ / "folder.xml").string();
    std::filesystem::create_directories(folder);
    // The tags take 8 and 9 bytes. With 1048568 blanks between them the file is 1048585 bytes
    // long, 9 over the limit.
    const std::string large =
        WriteFile("large.xml", "<Config>" + std::string((1 << 20) - 8, ' ') + "</Config>");
    // Here the blanks leave room for both tags, so the file is exactly 1048576 bytes and must
    // still be read.
    const std::string largest =
        WriteFile("largest.xml", "<Config>" + std::string((1 << 20) - 17, ' ') + "</Config>");
    const struct
    {
        // An empty `box` marks a file that is accepted.
        std::string path;
        std::string box;
    } cases[] = {
        {folder, folder + ": not a regular file (a folder)\nPlease check your configuration file"},
        {large, large + ": larger than the limit of 1048576 bytes (1048585 bytes)\nPlease check your "
                        "configuration file"},
        {largest, ""},
    };
    for (const auto& c : cases) {
        Boxes().clear();
        Framework().halt = false;
        // Built directly, because the fixture's Read would write a config.xml of its own.
        RecordingApplication app(c.path.c_str());
        app.LoadConfiguration();
        // The accepted file needs an empty list; a list holding one empty text would mean a box
        // without words.
        EXPECT_EQ(Boxes(), c.box.empty() ? Calls{} : Calls{c.box}) << c.path;
        EXPECT_EQ(Framework().halt, !c.box.empty()) << c.path;
    }
}

} // namespace
