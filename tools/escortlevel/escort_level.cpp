/*
 * Turns level text into boxes, doors, a route and escort starts, refuses what cannot be walked,
 * and answers whether a body fits on a spot or along a straight walk. Loading reads the file,
 * parsing fills the level line by line, and validation runs last, once the size and the whole
 * route are known. Validation and the free-spot test both rest on one sweep of a point against
 * boxes grown by the body's radius. The functions share no state: the level is passed in, and
 * failures come back as false with a message.
 */
#include "tools/escortlevel/escort_level.h"
#include "tools/common/toolfiles.h"
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>
#include <string_view>

namespace Zelk {

namespace {

constexpr size_t kMaxBoxes = 256;
constexpr size_t kMaxDoors = 16; // as many as the game's physics world holds
constexpr size_t kMaxWaypoints = 64;
constexpr size_t kMaxEscorts = 32;
constexpr float kLimit = 10000.0f; // metres from the origin

// Splits a line into words at spaces and tabs.
std::vector<std::string_view> Words(std::string_view line)
{
    // The words are views into the caller's text, so they hold only while that text lives.
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        // A carriage return counts as a space, so files with CRLF line ends parse alike.
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r')
            ++j;
        if (j > i)
            words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

// Takes the word only when the parse uses it up, so "1.5m" fails. The range test also refuses
// infinities, and NaN, for which both comparisons are false.
bool Number(std::string_view word, float& value)
{
    const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    return result.ec == std::errc() && result.ptr == word.data() + word.size() && value >= -kLimit &&
           value <= kLimit;
}

} // namespace

// Growing the box by the radius along x and z reduces the body to a point, so the body counts as a
// square: with radius 0.3, a spot 0.25 m past a box's corner on both axes is blocked. What remains
// is to clip the segment's parameter range [0, 1] by the grown box's extent on each axis.
bool EscortBoxBlocks(const CVec3& boxMin, const CVec3& boxMax, const CVec3& a, const CVec3& b, float radius)
{
    const float lo[2] = {boxMin.x - radius, boxMin.z - radius};
    const float hi[2] = {boxMax.x + radius, boxMax.z + radius};
    const float from[2] = {a.x, a.z};
    const float d[2] = {b.x - a.x, b.z - a.z};
    float t0 = 0.0f;
    float t1 = 1.0f;
    for (int k = 0; k < 2; ++k) {
        // Without movement on this axis there is nothing to divide by: the position must lie
        // strictly inside the extent, or the box is missed. When a equals b both axes end here and
        // the range stays 0 to 1, which makes the spot test work.
        if (d[k] == 0.0f) {
            if (from[k] <= lo[k] || from[k] >= hi[k])
                return false;
            continue;
        }
        float ta = (lo[k] - from[k]) / d[k];
        float tb = (hi[k] - from[k]) / d[k];
        // Walking towards smaller coordinates meets the high face first, so the two are put in
        // order of entry and exit.
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        // An empty or single-point overlap is a mere touch. With a box from x = 2 to 4 and radius
        // 0.5, a walk along x from 0 to 1.5 enters at t = 1 and is clear; one to 3 overlaps from
        // 0.5 to 1 and is blocked.
        if (t0 >= t1)
            return false;
    }
    return true;
}

// The answer is the lowest index in the level's order, not the box nearest to a.
int EscortLevelBlockingBox(const CEscortLevel& level, const CVec3& a, const CVec3& b, float radius)
{
    for (size_t i = 0; i < level.boxMin.size(); ++i)
        if (EscortBoxBlocks(level.boxMin[i], level.boxMax[i], a, b, radius))
            return int(i);
    return -1;
}

namespace {

// Gives an empty prefix when the item has no recorded line, so messages also work for levels built
// in code.
std::string LineOf(const std::vector<int>& lines, size_t i)
{
    return i < lines.size() && lines[i] > 0 ? "line " + std::to_string(lines[i]) + ": " : std::string();
}

std::string Point(const CVec3& p)
{
    char text[64];
    std::snprintf(text, sizeof text, "(%g, %g)", double(p.x), double(p.z));
    return text;
}

std::string BoxName(const CEscortLevel& level, size_t box)
{
    return box < level.boxLine.size() && level.boxLine[box] > 0
               ? "the box on line " + std::to_string(level.boxLine[box])
               : "box " + std::to_string(box);
}

} // namespace

bool EscortLevelParse(const char* text, size_t size, CEscortLevel& level, std::string& error)
{
    // The level is cleared first and filled as lines are read, so after a failure it may hold part
    // of the text.
    level = CEscortLevel();
    int sizeLine = 0;
    const std::string_view all(text != nullptr ? text : "", text != nullptr ? size : 0);
    // An editor's byte-order mark would read as part of the first word.
    if (all.substr(0, 3) == "\xEF\xBB\xBF") {
        error = "line 1: the file starts with a UTF-8 byte-order mark; the level is plain text without one";
        return false;
    }
    size_t start = 0;
    for (int lineNumber = 1; start < all.size(); ++lineNumber) {
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos)
            end = all.size();
        const std::string_view line = all.substr(start, end - start);
        // After a last line without a newline this is one past the size, which ends the loop.
        start = end + 1;
        const std::vector<std::string_view> words = Words(line);
        // A # opens a comment only as the line's first character after spaces; after the numbers
        // it counts as extra words and the line is refused.
        if (words.empty() || words[0][0] == '#')
            continue;
        const std::string_view key = words[0];
        // The count includes the keyword itself: 5 is a word and 4 numbers, and 0 marks an unknown
        // word.
        const size_t wanted = key == "size" || key == "box" || key == "door" ? 5
                              : key == "route" || key == "escort"            ? 3
                                                                             : 0;
        float v[4] = {};
        if (wanted == 0 || words.size() != wanted) {
            error = "line " + std::to_string(lineNumber) +
                    ": expected size/box/door with 4 numbers or route/escort with 2";
            return false;
        }
        for (size_t i = 1; i < wanted; ++i)
            if (!Number(words[i], v[i - 1])) {
                error = "line " + std::to_string(lineNumber) + ": \"" + std::string(words[i]) +
                        "\" is not a finite number between -10000 and 10000";
                return false;
            }
        if (key == "size") {
            if (sizeLine != 0) {
                error = "line " + std::to_string(lineNumber) + ": a second size line (the first is line " +
                        std::to_string(sizeLine) + ")";
                return false;
            }
            level.minX = v[0], level.minZ = v[1], level.maxX = v[2], level.maxZ = v[3];
            sizeLine = lineNumber;
        } else if (key == "box") {
            if (level.boxMin.size() >= kMaxBoxes || v[2] <= v[0] || v[3] <= v[1]) {
                error = "line " + std::to_string(lineNumber) + ": too many boxes or an empty box";
                return false;
            }
            level.boxMin.emplace_back(v[0], 0.0f, v[1]);
            level.boxMax.emplace_back(v[2], kEscortBoxHeight, v[3]);
            // The line lists grow in step with their items, since messages look both up by the
            // same index.
            level.boxLine.push_back(lineNumber);
        } else if (key == "door") {
            if (level.doorMin.size() >= kMaxDoors || v[2] <= v[0] || v[3] <= v[1]) {
                error =
                    "line " + std::to_string(lineNumber) + ": too many doors (16 at most) or an empty door";
                return false;
            }
            level.doorMin.emplace_back(v[0], 0.0f, v[1]);
            level.doorMax.emplace_back(v[2], kEscortBoxHeight, v[3]);
        } else if (key == "route") {
            if (level.route.size() >= kMaxWaypoints) {
                error = "line " + std::to_string(lineNumber) + ": too many waypoints";
                return false;
            }
            level.route.emplace_back(v[0], 0.0f, v[1]);
            level.routeLine.push_back(lineNumber);
        } else {
            if (level.escorts.size() >= kMaxEscorts) {
                error = "line " + std::to_string(lineNumber) + ": too many escorts";
                return false;
            }
            level.escorts.emplace_back(v[0], 0.0f, v[1]);
            level.escortLine.push_back(lineNumber);
        }
    }
    // Lines count from 1, so 0 means that no size line was met. Checking after the loop lets that
    // line stand anywhere in the text.
    if (sizeLine == 0) {
        error = all.empty() ? "the level is empty" : "the level has no size line";
        return false;
    }
    // Swapped corners give a negative side and fail here too; sides of exactly 1 or 200 pass.
    if (level.maxX - level.minX < 1.0f || level.maxZ - level.minZ < 1.0f ||
        level.maxX - level.minX > 200.0f || level.maxZ - level.minZ > 200.0f) {
        error = "the level needs a size of 1 to 200 metres on each side";
        return false;
    }
    if (level.route.empty()) {
        error = "the level needs a route";
        return false;
    }
    return EscortLevelValidate(level, error);
}

// The area's bounds are inclusive, so a body may touch the edge, just as it may touch a box.
bool EscortLevelIsFree(const CEscortLevel& level, const CVec3& p, float radius)
{
    return EscortLevelBlockingBox(level, p, p, radius) < 0 && p.x - radius >= level.minX &&
           p.x + radius <= level.maxX && p.z - radius >= level.minZ && p.z + radius <= level.maxZ;
}

bool EscortLevelValidate(const CEscortLevel& level, std::string& error)
{
    // Starts: the VIP's (the route's first point), then the escorts'.
    const size_t starts = level.escorts.size() + (level.route.empty() ? 0 : 1);
    // With a route, index 0 is the VIP and escort e sits at e + 1; without one, the escorts start
    // at 0.
    for (size_t i = 0; i < starts; ++i) {
        const bool vip = i == 0 && !level.route.empty();
        const size_t e = vip ? 0 : i - (level.route.empty() ? 0 : 1);
        const CVec3 p = vip ? level.route[0] : level.escorts[e];
        const std::string what = LineOf(vip ? level.routeLine : level.escortLine, e) +
                                 (vip ? "the VIP's start " : "the escort's start ") + Point(p);
        // Boxes are tested before the free-spot test so that the message can name the box; what
        // then still fails can only lie outside the area.
        const int box = EscortLevelBlockingBox(level, p, p, kEscortBodyRadius);
        if (box >= 0) {
            error = what + " stands in the wall of " + BoxName(level, size_t(box));
            return false;
        }
        if (!EscortLevelIsFree(level, p, kEscortBodyRadius)) {
            error = what + " lies outside the level's walkable area";
            return false;
        }
        // Each escort is compared with the earlier ones only, so a pair is reported once, at its
        // later line. Starts closer than 0.3 m count as the same spot.
        for (size_t j = 0; !vip && j < e; ++j)
            if ((level.escorts[j] - p).SquaredLengthXZ() < kEscortBodyRadius * kEscortBodyRadius) {
                error = what + " repeats another escort's start" +
                        (j < level.escortLine.size() ? " (line " + std::to_string(level.escortLine[j]) + ")"
                                                     : std::string());
                return false;
            }
    }
    // The first point was checked above as the VIP's start. Testing each stretch's end is enough
    // for the area, because a straight line between two points of a rectangle stays inside it;
    // boxes need the sweep along the whole stretch.
    for (size_t i = 1; i < level.route.size(); ++i) {
        const CVec3& a = level.route[i - 1];
        const CVec3& b = level.route[i];
        const std::string what =
            LineOf(level.routeLine, i) + "the route from " + Point(a) + " to " + Point(b);
        if (!EscortLevelIsFree(level, b, kEscortBodyRadius)) {
            error = what + " leaves the level's walkable area; the VIP cannot walk it";
            return false;
        }
        const int box = EscortLevelBlockingBox(level, a, b, kEscortBodyRadius);
        if (box >= 0) {
            error =
                what + " runs into the wall of " + BoxName(level, size_t(box)) + "; the VIP cannot walk it";
            return false;
        }
    }
    return true;
}

// The two x walls run past the area by the thickness at both ends and fill the corners, and the z
// walls fit between them. For an area from 0 to 10 on both axes, the low x wall spans z from -1 to
// 11 and the low z wall spans x from 0 to 10. Existing entries stay in place, so earlier box
// indices remain valid.
void EscortLevelEdgeBoxes(const CEscortLevel& level, std::vector<CVec3>& boxMin, std::vector<CVec3>& boxMax)
{
    const float e = kEscortEdgeWall, h = kEscortBoxHeight;
    boxMin.emplace_back(level.minX - e, 0.0f, level.minZ - e);
    boxMax.emplace_back(level.minX, h, level.maxZ + e);
    boxMin.emplace_back(level.maxX, 0.0f, level.minZ - e);
    boxMax.emplace_back(level.maxX + e, h, level.maxZ + e);
    boxMin.emplace_back(level.minX, 0.0f, level.minZ - e);
    boxMax.emplace_back(level.maxX, h, level.minZ);
    boxMin.emplace_back(level.minX, 0.0f, level.maxZ);
    boxMax.emplace_back(level.maxX, h, level.maxZ + e);
}

bool EscortLevelLoad(const char* fileName, CEscortLevel& level, std::string& error)
{
    std::string text;
    if (!ToolReadText(fileName, kMaxLevelFileSize, &text, &error))
        return false;
    if (EscortLevelParse(text.data(), text.size(), level, error))
        return true;
    // Only parse and validation errors get the name added here; a read failure returns above with
    // the reader's own message.
    error = std::string(fileName) + ": " + error;
    return false;
}

} // namespace Zelk
