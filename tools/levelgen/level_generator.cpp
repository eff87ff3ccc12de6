#include "tools/levelgen/level_generator.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace Zelk {

namespace {

constexpr float kWall = 0.5f; // wall thickness
constexpr float kDoor = 2.0f; // door and opening width
constexpr size_t kBoxLimit = 256;
constexpr size_t kRouteLimit = 64;

const char* const kKindNames[kLevelKindCount] = {"corridor", "ring-rooms", "pillars",    "nested-rings",
                                                 "l-hall",   "u-hall",     "open-boxes", "door-route"};

// Coordinates on a centimetre grid, so that the written text reads back as the same floats.
float Cm(float v)
{
    return std::round(v * 100.0f) / 100.0f;
}

class Rng
{
  public:
    explicit Rng(uint32_t seed) : m_engine(seed) {}
    /// Uniform in [a, b).
    float Uniform(float a, float b) { return a + (b - a) * float(double(m_engine()) / 4294967296.0); }
    /// Uniform integer in [a, b].
    int Int(int a, int b) { return a + int(m_engine() % uint32_t(b - a + 1)); }

  private:
    std::mt19937 m_engine;
};

class Builder
{
  public:
    Builder(CEscortLevel& level, float width, float depth) : m_level(level)
    {
        m_level = CEscortLevel();
        m_level.maxX = Cm(width);
        m_level.maxZ = Cm(depth);
    }
    void Box(float x0, float z0, float x1, float z1)
    {
        x0 = Cm(std::max(x0, m_level.minX));
        z0 = Cm(std::max(z0, m_level.minZ));
        x1 = Cm(std::min(x1, m_level.maxX));
        z1 = Cm(std::min(z1, m_level.maxZ));
        if (x1 - x0 < 0.05f || z1 - z0 < 0.05f || m_level.boxMin.size() >= kBoxLimit)
            return;
        m_level.boxMin.emplace_back(x0, 0.0f, z0);
        m_level.boxMax.emplace_back(x1, 3.0f, z1);
    }
    // A wall along x from x0 to x1, z from z0 to z1, with doors (centres on x) cut out.
    void WallAlongX(float x0, float x1, float z0, float z1, std::vector<float> doors)
    {
        std::sort(doors.begin(), doors.end());
        float from = x0;
        for (float d : doors) {
            Box(from, z0, d - kDoor * 0.5f, z1);
            from = d + kDoor * 0.5f;
        }
        Box(from, z0, x1, z1);
    }
    // A wall along z from z0 to z1, x from x0 to x1, with doors (centres on z) cut out.
    void WallAlongZ(float z0, float z1, float x0, float x1, std::vector<float> doors)
    {
        std::sort(doors.begin(), doors.end());
        float from = z0;
        for (float d : doors) {
            Box(x0, from, x1, d - kDoor * 0.5f);
            from = d + kDoor * 0.5f;
        }
        Box(x0, from, x1, z1);
    }
    void Route(float x, float z)
    {
        if (m_level.route.size() < kRouteLimit)
            m_level.route.emplace_back(Cm(x), 0.0f, Cm(z));
    }
    CEscortLevel& Level() { return m_level; }

  private:
    CEscortLevel& m_level;
};

// Square rings: sides 0 north, 1 east, 2 south, 3 west, walked clockwise.
struct Square
{
    float cx, cz, half;
    CVec3 SideMiddle(int side) const
    {
        const float dx[] = {0.0f, 1.0f, 0.0f, -1.0f};
        const float dz[] = {1.0f, 0.0f, -1.0f, 0.0f};
        return CVec3(cx + dx[side] * half, 0.0f, cz + dz[side] * half);
    }
    // The corner where side `side` meets the next one clockwise.
    CVec3 CornerAfter(int side) const
    {
        const float dx[] = {1.0f, 1.0f, -1.0f, -1.0f};
        const float dz[] = {1.0f, -1.0f, -1.0f, 1.0f};
        return CVec3(cx + dx[side] * half, 0.0f, cz + dz[side] * half);
    }
};

// Walks clockwise round the square's mid-line from side `from` to side `to`, adding the corners.
void WalkRound(Builder& b, const Square& s, int from, int to)
{
    for (int side = from; side != to; side = (side + 1) % 4) {
        const CVec3 c = s.CornerAfter(side);
        b.Route(c.x, c.z);
    }
}

// A point on side `side` of the square, `along` metres from its middle (clockwise positive).
CVec3 OnSide(const Square& s, int side, float along)
{
    const CVec3 m = s.SideMiddle(side);
    const float dx[] = {1.0f, 0.0f, -1.0f, 0.0f};
    const float dz[] = {0.0f, -1.0f, 0.0f, 1.0f};
    return CVec3(m.x + dx[side] * along, 0.0f, m.z + dz[side] * along);
}

// The four walls of a square ring of outer half-size `half`; on each side, doors at the
// given offsets from the side's middle.
void RingWalls(Builder& b, const Square& s, const std::vector<float> (&doors)[4])
{
    const float h = s.half;
    auto shifted = [](const std::vector<float>& offsets, float centre, float sign) {
        std::vector<float> out;
        for (float o : offsets)
            out.push_back(centre + sign * o);
        return out;
    };
    b.WallAlongX(s.cx - h, s.cx + h, s.cz + h - kWall, s.cz + h, shifted(doors[0], s.cx, 1.0f));
    b.WallAlongX(s.cx - h, s.cx + h, s.cz - h, s.cz - h + kWall, shifted(doors[2], s.cx, -1.0f));
    b.WallAlongZ(s.cz - h + kWall, s.cz + h - kWall, s.cx + h - kWall, s.cx + h,
                 shifted(doors[1], s.cz, -1.0f));
    b.WallAlongZ(s.cz - h + kWall, s.cz + h - kWall, s.cx - h, s.cx - h + kWall,
                 shifted(doors[3], s.cz, 1.0f));
}

// Widths of rooms in a row of `length` metres: minWidth..maxWidth each, the rest joined to the last.
std::vector<float> RoomBounds(Rng& rng, float length, float minWidth, float maxWidth)
{
    std::vector<float> bounds{0.0f};
    while (length - bounds.back() >= 2.0f * minWidth)
        bounds.push_back(bounds.back() + rng.Uniform(minWidth, maxWidth));
    if (length - bounds.back() < minWidth && bounds.size() > 1)
        bounds.pop_back();
    bounds.push_back(length);
    return bounds;
}

void Corridor(Builder& b, Rng& rng, float side)
{
    const float depth = std::max(kMinLevelSide, std::round(side / 3.0f));
    Builder row(b.Level(), side, depth);
    const float z0 = depth * 0.5f - 1.5f;
    const float z1 = depth * 0.5f + 1.5f;
    // Rooms at least side/30 wide keep the boxes under the format's limit.
    const std::vector<float> bounds =
        RoomBounds(rng, side, std::max(5.0f, side / 30.0f), std::max(9.0f, side / 20.0f));
    std::vector<float> north, south;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        north.push_back(rng.Uniform(bounds[i] + 1.6f, bounds[i + 1] - 1.6f));
        south.push_back(rng.Uniform(bounds[i] + 1.6f, bounds[i + 1] - 1.6f));
        if (i > 0) {
            row.Box(bounds[i] - kWall * 0.5f, z1 + kWall, bounds[i] + kWall * 0.5f, depth);
            row.Box(bounds[i] - kWall * 0.5f, 0.0f, bounds[i] + kWall * 0.5f, z0 - kWall);
        }
    }
    row.WallAlongX(0.0f, side, z1, z1 + kWall, north);
    row.WallAlongX(0.0f, side, z0 - kWall, z0, south);
    // Along the corridor, then into one room of the far half.
    const size_t room = size_t(rng.Int(int(north.size() / 2), int(north.size()) - 1));
    const bool toNorth = rng.Int(0, 1) == 1;
    const float door = toNorth ? north[room] : south[room];
    const float inside = toNorth ? (z1 + kWall + depth) * 0.5f : (z0 - kWall) * 0.5f;
    row.Route(1.5f, depth * 0.5f);
    row.Route(door, depth * 0.5f);
    row.Route(door, inside);
    row.Route((bounds[room] + bounds[room + 1]) * 0.5f, inside);
}

void RingRooms(Builder& b, Rng& rng, float side)
{
    const float corridor = side < 16.0f ? 2.5f : 3.0f;
    const Square room{side * 0.5f, side * 0.5f, side * 0.5f - corridor};
    const float wallLength = 2.0f * room.half - 2.0f * kWall;
    const int perSide = std::max(1, int(wallLength / 3.0f));
    const int doorCount = std::min(4 * perSide, rng.Int(4, 12));
    std::vector<float> doors[4];
    const int first = rng.Int(0, 3);
    for (int d = 0; d < doorCount; ++d)
        doors[(first + d) % 4].push_back(0.0f);
    for (auto& list : doors) {
        const float step = wallLength / float(list.size());
        for (size_t i = 0; i < list.size(); ++i)
            list[i] =
                -wallLength * 0.5f + step * (float(i) + 0.5f) + rng.Uniform(-0.2f, 0.2f) * (step - kDoor);
    }
    RingWalls(b, room, doors);
    // From the ring's south-west corner clockwise to one door, through it, and into the room.
    const Square ring{room.cx, room.cz, room.half + corridor * 0.5f};
    const int doorSide = (first + rng.Int(0, doorCount - 1)) % 4;
    const float along = doors[doorSide][size_t(rng.Int(0, int(doors[doorSide].size()) - 1))];
    const CVec3 start = ring.CornerAfter(2);
    b.Route(start.x, start.z);
    WalkRound(b, ring, 3, doorSide);
    const CVec3 outside = OnSide(ring, doorSide, along);
    const Square inner{room.cx, room.cz, room.half - kWall - 1.5f};
    const CVec3 inside = OnSide(inner, doorSide, along);
    b.Route(outside.x, outside.z);
    b.Route(inside.x, inside.z);
    b.Route(room.cx + rng.Uniform(-0.3f, 0.3f) * inner.half, room.cz + rng.Uniform(-0.3f, 0.3f) * inner.half);
}

// Boxes in the cells of a grid whose lines stay clear for the route; `boxHalf` gives a box's
// half-sizes, `keep` the chance of a cell holding one.
template <typename HalfSize>
float GridOfBoxes(Builder& b, Rng& rng, float side, float cell, float keep, HalfSize boxHalf)
{
    const int n = int(side / cell);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (rng.Uniform(0.0f, 1.0f) >= keep)
                continue;
            float hx = 0.0f, hz = 0.0f;
            boxHalf(hx, hz);
            // Jittered, at least 0.9 m from every grid line.
            const float room = cell * 0.5f - 0.9f;
            const float cx = (float(i) + 0.5f) * cell + rng.Uniform(-1.0f, 1.0f) * std::max(0.0f, room - hx);
            const float cz = (float(j) + 0.5f) * cell + rng.Uniform(-1.0f, 1.0f) * std::max(0.0f, room - hz);
            b.Box(cx - hx, cz - hz, cx + hx, cz + hz);
        }
    return float(n);
}

// A walk on the grid lines: from a corner line crossing, legs alternating along x and z.
void GridWalk(Builder& b, Rng& rng, float cell, int lines, int legs)
{
    int i = 1, j = 1;
    b.Route(cell, cell);
    for (int leg = 0; leg < legs; ++leg) {
        int& k = leg % 2 == 0 ? j : i;
        // Another of the lines 1 .. lines - 1 (there are at least two).
        k = 1 + (k - 1 + rng.Int(1, lines - 2)) % (lines - 1);
        b.Route(float(i) * cell, float(j) * cell);
    }
}

void Pillars(Builder& b, Rng& rng, float side)
{
    // At most about 200 pillars.
    const float cell = std::min(std::max(rng.Uniform(4.0f, 6.0f), side / 14.0f), side / 3.01f);
    const float half = rng.Uniform(0.4f, std::min(1.0f, cell * 0.5f - 0.9f));
    const float n = GridOfBoxes(b, rng, side, cell, 0.8f, [&](float& hx, float& hz) { hx = hz = half; });
    GridWalk(b, rng, cell, int(n), rng.Int(2, 4));
}

void OpenBoxes(Builder& b, Rng& rng, float side)
{
    const float cell = std::min(std::max(rng.Uniform(5.0f, 8.0f), side / 14.0f), side / 3.01f);
    const float most = std::min(3.0f, cell * 0.5f - 0.9f);
    const float n = GridOfBoxes(b, rng, side, cell, 0.6f, [&](float& hx, float& hz) {
        hx = rng.Uniform(0.25f, most);
        hz = rng.Uniform(0.25f, most);
    });
    GridWalk(b, rng, cell, int(n), rng.Int(3, 6));
}

void NestedRings(Builder& b, Rng& rng, float side)
{
    const float c = side * 0.5f;
    const float outer = c - 2.5f;
    const int rings = std::clamp(int((outer - 2.0f) / 4.0f), 1, 8);
    const float gap = (outer - 2.0f) / float(rings);
    std::vector<Square> walls;
    std::vector<int> openings;
    int opening = rng.Int(0, 3);
    for (int r = 0; r < rings; ++r) {
        walls.push_back(Square{c, c, outer - float(r) * gap});
        openings.push_back(opening);
        std::vector<float> doors[4];
        doors[opening].push_back(0.0f);
        RingWalls(b, walls.back(), doors);
        opening = (opening + rng.Int(1, 3)) % 4;
    }
    // From the outer band's south-west corner inwards, through every opening, to the middle.
    Square band{c, c, (c + outer) * 0.5f};
    const CVec3 start = band.CornerAfter(2);
    b.Route(start.x, start.z);
    int at = 3;
    for (int r = 0; r < rings; ++r) {
        WalkRound(b, band, at, openings[size_t(r)]);
        const CVec3 out = band.SideMiddle(openings[size_t(r)]);
        b.Route(out.x, out.z);
        const float innerFace = walls[size_t(r)].half - kWall;
        const float next = r + 1 < rings ? walls[size_t(r) + 1].half : 0.0f;
        band = Square{c, c, (innerFace + next) * 0.5f};
        at = openings[size_t(r)];
        if (r + 1 < rings) {
            const CVec3 in = band.SideMiddle(at);
            b.Route(in.x, in.z);
        }
    }
    b.Route(c, c);
}

void LHall(Builder& b, Rng& rng, float side)
{
    const float arm = std::round(side * rng.Uniform(0.35f, 0.55f));
    b.Box(arm, arm, side, side);
    b.Route(arm * 0.5f, side - 1.5f);
    b.Route(arm * 0.5f, arm * 0.5f);
    b.Route(side - 1.5f, arm * 0.5f);
}

void UHall(Builder& b, Rng& rng, float side)
{
    const float arm = std::round(side * rng.Uniform(0.25f, 0.35f));
    b.Box(arm, arm, side - arm, side);
    b.Route(arm * 0.5f, side - 1.5f);
    b.Route(arm * 0.5f, arm * 0.5f);
    b.Route(side - arm * 0.5f, arm * 0.5f);
    b.Route(side - arm * 0.5f, side - 1.5f);
}

void DoorRoute(Builder& b, Rng& rng, float side)
{
    const float depth = std::max(kMinLevelSide, std::round(side / 4.0f));
    Builder row(b.Level(), side, depth);
    // At most 30 rooms: two waypoints a door stay within the route's limit.
    const std::vector<float> bounds =
        RoomBounds(rng, side, std::max(5.0f, side / 28.0f), std::max(9.0f, side / 20.0f));
    float z = rng.Uniform(1.5f, depth - 1.5f);
    row.Route(1.5f, z);
    for (size_t i = 1; i + 1 < bounds.size(); ++i) {
        z = rng.Uniform(1.6f, depth - 1.6f);
        row.WallAlongZ(0.0f, depth, bounds[i] - kWall * 0.5f, bounds[i] + kWall * 0.5f, {z});
        row.Route(bounds[i] - 1.2f, z);
        row.Route(bounds[i] + 1.2f, z);
    }
    row.Route((bounds[bounds.size() - 2] + side) * 0.5f, depth * 0.5f);
}

// Up to four escort starts beside the VIP's, each reachable from it in a straight line.
void EscortStarts(CEscortLevel& level, Rng& rng)
{
    const int wanted = rng.Int(0, 4);
    const CVec3 vip = level.route[0];
    for (int k = 0; k < 16 && int(level.escorts.size()) < wanted; ++k) {
        const float angle = float(k) * 0.785398f + 0.3f;
        const float r = k < 8 ? 1.2f : 2.2f;
        const CVec3 p(Cm(vip.x + std::sin(angle) * r), 0.0f, Cm(vip.z + std::cos(angle) * r));
        bool clear = true;
        for (int s = 0; s <= 10 && clear; ++s)
            clear = EscortLevelIsFree(level, vip + (p - vip) * (float(s) / 10.0f), kEscortBodyRadius + 0.05f);
        for (const CVec3& e : level.escorts)
            clear = clear && (e - p).SquaredLengthXZ() >= 0.8f * 0.8f;
        if (clear)
            level.escorts.push_back(p);
    }
}

} // namespace

const char* LevelKindName(ELevelKind kind)
{
    return kKindNames[int(kind)];
}

bool LevelKindFromName(const std::string& name, ELevelKind& kind)
{
    for (int k = 0; k < kLevelKindCount; ++k)
        if (name == kKindNames[k]) {
            kind = ELevelKind(k);
            return true;
        }
    return false;
}

bool GenerateEscortLevel(ELevelKind kind, float side, uint32_t seed, CEscortLevel& level, std::string& error)
{
    if (!(side >= kMinLevelSide && side <= kMaxLevelSide)) {
        char text[128];
        std::snprintf(text, sizeof text, "a level's side must lie between %g and %g metres",
                      double(kMinLevelSide), double(kMaxLevelSide));
        error = text;
        return false;
    }
    side = Cm(side);
    Rng rng(seed * 2654435761u + uint32_t(kind));
    Builder b(level, side, side);
    switch (kind) {
    case ELevelKind::Corridor:
        Corridor(b, rng, side);
        break;
    case ELevelKind::RingRooms:
        RingRooms(b, rng, side);
        break;
    case ELevelKind::Pillars:
        Pillars(b, rng, side);
        break;
    case ELevelKind::NestedRings:
        NestedRings(b, rng, side);
        break;
    case ELevelKind::LHall:
        LHall(b, rng, side);
        break;
    case ELevelKind::UHall:
        UHall(b, rng, side);
        break;
    case ELevelKind::OpenBoxes:
        OpenBoxes(b, rng, side);
        break;
    case ELevelKind::DoorRoute:
        DoorRoute(b, rng, side);
        break;
    }
    EscortStarts(level, rng);
    if (!EscortLevelValidate(level, error)) {
        error = std::string("the generated ") + LevelKindName(kind) + " level is not valid: " + error;
        return false;
    }
    return true;
}

std::string EscortLevelText(const CEscortLevel& level, const std::string& comment)
{
    std::string text = "# " + comment + "\n";
    char line[128];
    std::snprintf(line, sizeof line, "size %.2f %.2f %.2f %.2f\n", double(level.minX), double(level.minZ),
                  double(level.maxX), double(level.maxZ));
    text += line;
    for (size_t i = 0; i < level.boxMin.size(); ++i) {
        std::snprintf(line, sizeof line, "box %.2f %.2f %.2f %.2f\n", double(level.boxMin[i].x),
                      double(level.boxMin[i].z), double(level.boxMax[i].x), double(level.boxMax[i].z));
        text += line;
    }
    for (const CVec3& p : level.route) {
        std::snprintf(line, sizeof line, "route %.2f %.2f\n", double(p.x), double(p.z));
        text += line;
    }
    for (const CVec3& p : level.escorts) {
        std::snprintf(line, sizeof line, "escort %.2f %.2f\n", double(p.x), double(p.z));
        text += line;
    }
    return text;
}

} // namespace Zelk
