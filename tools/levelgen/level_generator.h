// Seeded generator of escort levels (the format of tools/escortlevel/escort_level.h):
// walls as boxes, a route for the VIP that stays clear of them, and a few escort
// starts beside the route's start. Every level it makes passes EscortLevelValidate.
// Doors and gaps lie anywhere, not on whole metres, and the whole level is moved off
// the metre by a seeded offset. The same kind, size and seed give the same level.
#pragma once
#include "tools/escortlevel/escort_level.h"
#include <cstdint>
#include <string>

namespace Zelk {

enum class ELevelKind
{
    Corridor,    // a long corridor with side rooms behind doors on both walls
    RingRooms,   // a room with many doors inside a ring corridor
    Pillars,     // an open field of pillars
    NestedRings, // square rings inside each other, each opened on another side
    LHall,       // an L-shaped hall
    UHall,       // a U-shaped hall
    OpenBoxes,   // an open field with scattered boxes of many sizes
    DoorRoute,   // a row of rooms whose route passes every door between them
    Office,      // a floor of rooms in a grid joined by 1-1.5 m doors
    Maze,        // a maze of 3-6 m cells joined by 0.65-3 m doors
    NarrowGaps,  // rooms in a row joined by gaps of 0.65-0.9 m
    Warehouse,   // columns of shelves with aisles of 0.8-2.8 m and cross aisles
};
inline constexpr int kLevelKindCount = 12;

/// Smallest and largest side of a generated level (metres); the largest is the format's.
inline constexpr float kMinLevelSide = 10.0f;
inline constexpr float kMaxLevelSide = 200.0f;

/// The kind's name as the command line takes it ("corridor", "ring-rooms", ...).
const char* LevelKindName(ELevelKind kind);
/// The kind of that name; false when there is none.
bool LevelKindFromName(const std::string& name, ELevelKind& kind);

/// Makes a level of the kind whose longer side is `side` metres (kMinLevelSide to
/// kMaxLevelSide). False with a message when the side is outside those bounds.
bool GenerateEscortLevel(ELevelKind kind, float side, uint32_t seed, CEscortLevel& level, std::string& error);
/// The level as the text the level reader takes.
std::string EscortLevelText(const CEscortLevel& level, const std::string& comment);

} // namespace Zelk
