// A box-world level for the escort scenario, read from a small text file:
//   # comment
//   size  minX minZ maxX maxZ      the walkable area (metres)
//   box   minX minZ maxX maxZ      a wall from the floor to 3 m
//   door  minX minZ maxX maxZ      a door in a doorway that an escort cannot push
//                                  open alone: the escorts' move graph leads no
//                                  way through it (walls, sight and the VIP's
//                                  route leave it open)
//   route x z                      the VIP's next waypoint (the first is its start)
//   escort x z                     one escort's start
// Numbers in the "C" locale; at most 256 boxes, 16 doors, 64 waypoints and 32 escorts.
// A level must make sense before it runs: one size line; the VIP's and every
// escort's start on free floor (inside the area, clear of every box by a body's
// half-width); no two escorts starting on one spot; every stretch of the route
// inside the area and clear of the boxes, so that the VIP can walk it.
#pragma once
#include "ai/runtime/vec3.h"
#include <string>
#include <vector>

namespace Zelk {

/// Half the width of a body (VIP or escort) that a start or the route must keep from walls (metres).
inline constexpr float kEscortBodyRadius = 0.3f;
/// Height of the level's boxes (metres): above every eye and target of the escorts.
inline constexpr float kEscortBoxHeight = 3.0f;
/// Thickness of the walls that stand for the area's edges in a box world (metres).
inline constexpr float kEscortEdgeWall = 1.0f;

struct CEscortLevel
{
    float minX = 0.0f, minZ = 0.0f, maxX = 0.0f, maxZ = 0.0f;
    std::vector<CVec3> boxMin, boxMax;
    std::vector<CVec3> doorMin, doorMax;
    std::vector<CVec3> route;
    std::vector<CVec3> escorts;
    // The text line of each item, for messages (0 for items made in code).
    std::vector<int> boxLine, routeLine, escortLine;
};

/// Parses the level text; false with a message naming the line on any malformed
/// line, unknown word, count over its limit, empty area, missing route, or a level
/// that EscortLevelValidate refuses.
bool EscortLevelParse(const char* text, size_t size, CEscortLevel& level, std::string& error);
/// Checks that the level can run (see above); false with a message naming the line.
bool EscortLevelValidate(const CEscortLevel& level, std::string& error);
/// True when a body of the given radius on the way from a to b (x and z only) touches the
/// box (a = b tests one spot). Touching the grown box's face counts as clear.
bool EscortBoxBlocks(const CVec3& boxMin, const CVec3& boxMax, const CVec3& a, const CVec3& b, float radius);
/// The first box that a body of the given radius touches on the way from a to b (x and z
/// only; a = b tests one spot; radius 0 tests the line of sight); -1 when none.
int EscortLevelBlockingBox(const CEscortLevel& level, const CVec3& a, const CVec3& b, float radius);
/// True when a body of the given radius stands at p inside the area and clear of every box.
bool EscortLevelIsFree(const CEscortLevel& level, const CVec3& p, float radius);
/// Appends the area's four edges as boxes kEscortEdgeWall thick just outside it, for a box
/// world (a host's, a sight's) in which nothing lies beyond the level's floor.
void EscortLevelEdgeBoxes(const CEscortLevel& level, std::vector<CVec3>& boxMin, std::vector<CVec3>& boxMax);
/// The largest level file read: a level of the largest counts is a few
/// kilobytes of text.
inline constexpr size_t kMaxLevelFileSize = 1 << 20;
/// Reads and parses a level file (a regular file of at most
/// kMaxLevelFileSize bytes); the error starts with the file's name.
bool EscortLevelLoad(const char* fileName, CEscortLevel& level, std::string& error);

} // namespace Zelk
