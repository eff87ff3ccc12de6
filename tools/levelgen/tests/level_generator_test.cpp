// The level generator: every kind at sides from the smallest to the format's largest
// makes a level the reader takes back unchanged and that passes its checks; a seed
// repeats its level; sides outside the bounds are refused.
#include "tools/levelgen/level_generator.h"
#include <gtest/gtest.h>

namespace Zelk {
namespace {

TEST(LevelGeneratorTest, EveryKindAndSideReadsBackAsAValidLevel)
{
    const float sides[] = {10.0f, 13.7f, 31.0f, 64.0f, 121.5f, 200.0f};
    for (int k = 0; k < kLevelKindCount; ++k)
        for (float side : sides)
            for (uint32_t seed = 1; seed <= 6; ++seed) {
                SCOPED_TRACE(std::string(LevelKindName(ELevelKind(k))) + " side " + std::to_string(side) +
                             " seed " + std::to_string(seed));
                CEscortLevel level;
                std::string error;
                ASSERT_TRUE(GenerateEscortLevel(ELevelKind(k), side, seed, level, error)) << error;
                EXPECT_NEAR(std::max(level.maxX - level.minX, level.maxZ - level.minZ), side, 0.01f);
                EXPECT_GE(level.route.size(), 2u);
                const std::string text = EscortLevelText(level, "test");
                CEscortLevel back;
                ASSERT_TRUE(EscortLevelParse(text.data(), text.size(), back, error)) << error << "\n" << text;
                ASSERT_EQ(back.boxMin.size(), level.boxMin.size());
                ASSERT_EQ(back.route.size(), level.route.size());
                ASSERT_EQ(back.escorts.size(), level.escorts.size());
                for (size_t i = 0; i < level.boxMin.size(); ++i) {
                    EXPECT_EQ(back.boxMin[i].x, level.boxMin[i].x);
                    EXPECT_EQ(back.boxMax[i].z, level.boxMax[i].z);
                }
                for (size_t i = 0; i < level.route.size(); ++i)
                    EXPECT_EQ(back.route[i].x, level.route[i].x);
            }
}

TEST(LevelGeneratorTest, KindsHaveTheirShapes)
{
    CEscortLevel level;
    std::string error;
    // The ring room has doors on its walls: more wall pieces than its four sides.
    ASSERT_TRUE(GenerateEscortLevel(ELevelKind::RingRooms, 40.0f, 3, level, error)) << error;
    EXPECT_GT(level.boxMin.size(), 8u);
    // The door route passes one wall a room: two waypoints a door.
    ASSERT_TRUE(GenerateEscortLevel(ELevelKind::DoorRoute, 60.0f, 3, level, error)) << error;
    EXPECT_GE(level.route.size(), 2 * level.boxMin.size() / 2);
    // Nested rings: each ring five pieces (one side opened).
    ASSERT_TRUE(GenerateEscortLevel(ELevelKind::NestedRings, 60.0f, 3, level, error)) << error;
    EXPECT_EQ(level.boxMin.size() % 5, 0u);
    // A pillar field at the largest side keeps within the format's 256 boxes.
    ASSERT_TRUE(GenerateEscortLevel(ELevelKind::Pillars, 200.0f, 3, level, error)) << error;
    EXPECT_GT(level.boxMin.size(), 100u);
    EXPECT_LE(level.boxMin.size(), 256u);
}

TEST(LevelGeneratorTest, ASeedRepeatsItsLevelAndOtherSeedsDiffer)
{
    for (int k = 0; k < kLevelKindCount; ++k) {
        CEscortLevel a, b, c;
        std::string error;
        ASSERT_TRUE(GenerateEscortLevel(ELevelKind(k), 50.0f, 7, a, error));
        ASSERT_TRUE(GenerateEscortLevel(ELevelKind(k), 50.0f, 7, b, error));
        ASSERT_TRUE(GenerateEscortLevel(ELevelKind(k), 50.0f, 8, c, error));
        EXPECT_EQ(EscortLevelText(a, ""), EscortLevelText(b, ""));
        EXPECT_NE(EscortLevelText(a, ""), EscortLevelText(c, "")) << LevelKindName(ELevelKind(k));
    }
}

// The levels of every kind, pinned: a change to the order of the random
// draws (or to any shape) moves the hash of its kind. Sides from the
// smallest to the largest, two seeds each.
TEST(LevelGeneratorTest, EveryKindKeepsItsPinnedLevels)
{
    const uint64_t pinned[kLevelKindCount] = {0x87d82da9346e75cd, 0x31700f9daddbad10, 0xb4f77fd933fb1806,
                                              0xe167e04375b641b9, 0x3f6d317d5e016704, 0x43448efc84f1a15b,
                                              0xdccd7157c1e15aaf, 0x81b1f089011d8871, 0xa6dc879d58c36f51,
                                              0xadeb5524db04bc40, 0x5b8b51cf7f68245e, 0xc8f30273d00ead95};
    for (int k = 0; k < kLevelKindCount; ++k) {
        uint64_t hash = 14695981039346656037ull; // FNV-1a, 64 bits
        for (float side : {10.0f, 23.45f, 57.0f, 200.0f})
            for (uint32_t seed : {1u, 4000000000u}) {
                CEscortLevel level;
                std::string error;
                ASSERT_TRUE(GenerateEscortLevel(ELevelKind(k), side, seed, level, error)) << error;
                for (const char c : EscortLevelText(level, ""))
                    hash = (hash ^ uint8_t(c)) * 1099511628211ull;
            }
        EXPECT_EQ(hash, pinned[k]) << LevelKindName(ELevelKind(k)) << ": 0x" << std::hex << hash;
    }
}

TEST(LevelGeneratorTest, SidesOutsideTheBoundsAndUnknownKindsAreRefused)
{
    CEscortLevel level;
    std::string error;
    for (float side : {9.99f, 200.5f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_FALSE(GenerateEscortLevel(ELevelKind::LHall, side, 1, level, error));
        EXPECT_NE(error.find("between 10 and 200 metres"), std::string::npos) << error;
    }
    ELevelKind kind{};
    EXPECT_TRUE(LevelKindFromName("nested-rings", kind));
    EXPECT_EQ(kind, ELevelKind::NestedRings);
    EXPECT_FALSE(LevelKindFromName("labyrinth", kind));
}

} // namespace
} // namespace Zelk
