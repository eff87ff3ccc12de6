// The physical attributes of "config.xml" at the edges of their ranges: a
// character's height, width, ball radius and speeds, a crate's half extents,
// mass, friction and bounce. A value past an edge is refused by name in the
// error box (which halts) and kept out of the profile (the files the elements
// name are not there: their own messages come after the number's).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/characterprofile.h"
#include "framework/configsection.h"
#include "framework/dynamicmodels.h"
#include "framework/framework.h"
#include "framework/tests/frameworktesting.h"

namespace {

struct Bound
{
    const char* value;
    bool accepted;
};

// The edges of each range and values just past them, with the numbers the
// issue found taken in silence (a million-metre height, a mass below 0).
const std::vector<Bound> kSize = {{"0", false},      {"-0.5", false}, {"1e-6", true}, {"100", true},
                                  {"100.01", false}, {"1e6", false},  {"-1e6", false}};
const std::vector<Bound> kMass = {{"0", false},     {"-10", false},    {"1e-3", true},
                                  {"100000", true}, {"100001", false}, {"1e6", false}};
const std::vector<Bound> kSpeed = {{"0", true}, {"-0.1", false}, {"100", true}, {"101", false}};
const std::vector<Bound> kFriction = {{"0", true}, {"-0.1", false}, {"10", true}, {"10.5", false}};
const std::vector<Bound> kBounce = {{"0", true}, {"-0.1", false}, {"1", true}, {"1.01", false}};

struct Attribute
{
    const char* element;
    std::vector<const char*> attributes; // a valid element; `place` is replaced
    int place;                           // the attribute pair under test
    const std::vector<Bound>* bounds;
    const char* why;
};

class ConfigBounds : public FrameworkTest
{
  protected:
    void TearDown() override
    {
        DestroyCharacterProfiles();
        CDynamicModels::Destroy();
        FrameworkTest::TearDown();
    }

    /// Sends one element start (its attributes with `value` at pair `place`)
    /// to `section`; the error boxes it showed.
    std::vector<std::string> Send(CConfigSection* section, const Attribute& a, const char* value)
    {
        std::vector<const char*> attributes = a.attributes;
        attributes[2 * a.place + 1] = value;
        attributes.push_back(nullptr);
        Boxes().clear();
        Framework().halt = false;
        ConfigSetReadingPlace("config.xml", a.element);
        section->OnStart(a.element, attributes.data());
        ConfigSetReadingPlace(nullptr, nullptr);
        return Boxes();
    }

    void Check(CConfigSection* section, const Attribute& a, float* field, const char* shown)
    {
        const char* key = a.attributes[2 * a.place];
        for (const Bound& b : *a.bounds) {
            if (field) {
                *field = -7.0f;
            }
            const std::vector<std::string> boxes = Send(section, a, b.value);
            const std::string refusal = std::string("config.xml: element '") + a.element + "' attribute '" +
                                        key + "' value '" + b.value + "' " + a.why +
                                        ".\nPlease update your XML file";
            // The file names are not looked at here: only the number's message counts.
            const bool named =
                !boxes.empty() && boxes.front().find(std::string("attribute '") + key) != std::string::npos;
            if (b.accepted) {
                EXPECT_FALSE(named) << shown << " " << key << "=" << b.value << ": " << boxes.front();
                if (field) {
                    EXPECT_NE(*field, -7.0f) << shown << " " << key << "=" << b.value << " is not kept";
                }
            } else {
                ASSERT_FALSE(boxes.empty()) << shown << " " << key << "=" << b.value;
                EXPECT_EQ(boxes.front(), refusal) << shown << " " << key << "=" << b.value;
                EXPECT_TRUE(Framework().halt);
                if (field) {
                    EXPECT_EQ(*field, -7.0f) << shown << " " << key << "=" << b.value << " is kept";
                }
            }
        }
    }
};

const char* const kSizeWhy = "is not a finite number above 0 and at most 100 (metres)";
const char* const kSpeedWhy = "is not a finite number from 0 to 100 (metres per second)";

TEST_F(ConfigBounds, CharacterHeightWidthRadiusAndSpeeds)
{
    CCharacterProfile* profile = CCharacterProfile::Create("P", 1.0f);
    ASSERT_NE(profile, nullptr);
    const std::vector<const char*> geometry = {"clump", "models/bluesoldier.dff", "heigth", "1.8", "width",
                                               "0.6"};
    const std::vector<const char*> dynamics = {"slideIntensity",
                                               "1",
                                               "slideCreaseYComponent",
                                               "0.7",
                                               "accuracy",
                                               "4",
                                               "sphereRadius",
                                               "0.3",
                                               "sphereModel",
                                               "models/sphere.dff",
                                               "gravity",
                                               "10"};
    const std::vector<const char*> speeds = {"forwardRun", "3", "forwardWalk", "1.5", "lateralWalk", "1"};
    const struct
    {
        Attribute attribute;
        float* field;
    } cases[] = {
        {{"Geometry", geometry, 1, &kSize, kSizeWhy}, &profile->height},
        {{"Geometry", geometry, 2, &kSize, kSizeWhy}, &profile->width},
        {{"GlobalDynamics", dynamics, 3, &kSize, kSizeWhy}, &profile->sphereRadius},
        {{"Speeds", speeds, 0, &kSpeed, kSpeedWhy}, &profile->forwardRunSpeed},
        {{"Speeds", speeds, 1, &kSpeed, kSpeedWhy}, &profile->forwardWalkSpeed},
        {{"Speeds", speeds, 2, &kSpeed, kSpeedWhy}, &profile->lateralWalkSpeed},
    };
    const char* actions[] = {nullptr};
    for (const auto& c : cases) {
        profile->inActions = false;
        if (std::string(c.attribute.element) == "Speeds") {
            profile->OnStart("Actions", actions);
        }
        Check(profile, c.attribute, c.field, "profile");
    }
}

TEST_F(ConfigBounds, CrateExtentsMassFrictionAndBounce)
{
    CDynamicModels* models = CDynamicModels::Instance();
    ASSERT_NE(models, nullptr);
    const char* none[] = {nullptr};
    models->OnStart("Models", none);
    const std::vector<const char*> box = {
        "name",   "Crate", "clumpFilename", "models/box.dff", "dx", "0.5",   "dy",
        "0.5",    "dz",    "0.5",           "mass",           "10", "slide", "1",
        "bounce", "0.1"};
    const Attribute cases[] = {
        {"Box", box, 2, &kSize, kSizeWhy},
        {"Box", box, 3, &kSize, kSizeWhy},
        {"Box", box, 4, &kSize, kSizeWhy},
        {"Box", box, 5, &kMass, "is not a finite number above 0 and at most 100000 (kilograms)"},
        {"Box", box, 6, &kFriction, "is not a finite number from 0 to 10 (a friction)"},
        {"Box", box, 7, &kBounce, "is not a finite number from 0 to 1 (a bounce)"},
    };
    for (const Attribute& c : cases) {
        Check(models, c, nullptr, "crate");
    }
}

} // namespace
