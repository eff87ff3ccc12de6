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

const char* const kKindNames[kLevelKindCount] = {"corridor", "ring-rooms", "pillars",     "nested-rings",
                                                 "l-hall",   "u-hall",     "open-boxes",  "door-route",
                                                 "office",   "maze",       "narrow-gaps", "warehouse"};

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

struct Door
{
    float centre, width;
};

// Doors of the standard width at these centres.
std::vector<Door> Doors(const std::vector<float>& centres)
{
    std::vector<Door> doors;
    for (float c : centres)
        doors.push_back(Door{c, kDoor});
    return doors;
}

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
    void WallAlongX(float x0, float x1, float z0, float z1, const std::vector<float>& doors)
    {
        WallAlongX(x0, x1, z0, z1, Doors(doors));
    }
    void WallAlongX(float x0, float x1, float z0, float z1, std::vector<Door> doors)
    {
        std::sort(doors.begin(), doors.end(),
                  [](const Door& a, const Door& b) { return a.centre < b.centre; });
        float from = x0;
        for (const Door& d : doors) {
            Box(from, z0, d.centre - d.width * 0.5f, z1);
            from = d.centre + d.width * 0.5f;
        }
        Box(from, z0, x1, z1);
    }
    // A wall along z from z0 to z1, x from x0 to x1, with doors (centres on z) cut out.
    void WallAlongZ(float z0, float z1, float x0, float x1, const std::vector<float>& doors)
    {
        WallAlongZ(z0, z1, x0, x1, Doors(doors));
    }
    void WallAlongZ(float z0, float z1, float x0, float x1, std::vector<Door> doors)
    {
        std::sort(doors.begin(), doors.end(),
                  [](const Door& a, const Door& b) { return a.centre < b.centre; });
        float from = z0;
        for (const Door& d : doors) {
            Box(x0, from, x1, d.centre - d.width * 0.5f);
            from = d.centre + d.width * 0.5f;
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

// A level of rooms in a row along x, `side` long and side/depthShare deep (at least
// kMinLevelSide): the rooms lie between bounds[i] and bounds[i + 1], each from
// max(5, side/roomShare) to max(9, side/20) metres wide. Wider rooms in long rows keep
// the boxes (and the doors' waypoints) under the format's limits.
struct RoomRow
{
    RoomRow(CEscortLevel& level, Rng& rng, float side, float depthShare, float roomShare)
        : depth(std::max(kMinLevelSide, std::round(side / depthShare))), builder(level, side, depth),
          bounds(RoomBounds(rng, side, std::max(5.0f, side / roomShare), std::max(9.0f, side / 20.0f)))
    {
    }
    float depth;
    Builder builder;
    std::vector<float> bounds;
};

// A row of rooms a quarter of `side` deep whose route goes from the west end, through a
// wall between every two rooms, to the middle of the last room; `crossWall(row, x, depth)`
// builds the wall whose middle is at x and routes through it. At most 30 rooms, so that
// two waypoints a wall stay within the route's limit.
template <typename CrossWall> void RouteThroughRow(Builder& b, Rng& rng, float side, CrossWall crossWall)
{
    RoomRow rooms(b.Level(), rng, side, 4.0f, 28.0f);
    auto& [depth, row, bounds] = rooms;
    row.Route(1.5f, rng.Uniform(1.5f, depth - 1.5f));
    for (size_t i = 1; i + 1 < bounds.size(); ++i)
        crossWall(row, bounds[i], depth);
    row.Route((bounds[bounds.size() - 2] + side) * 0.5f, depth * 0.5f);
}

void Corridor(Builder& b, Rng& rng, float side)
{
    RoomRow rooms(b.Level(), rng, side, 3.0f, 30.0f);
    auto& [depth, row, bounds] = rooms;
    const float z0 = depth * 0.5f - 1.5f;
    const float z1 = depth * 0.5f + 1.5f;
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
    RouteThroughRow(b, rng, side, [&](Builder& row, float x, float depth) {
        const float z = rng.Uniform(1.6f, depth - 1.6f);
        row.WallAlongZ(0.0f, depth, x - kWall * 0.5f, x + kWall * 0.5f, std::vector<float>{z});
        row.Route(x - 1.2f, z);
        row.Route(x + 1.2f, z);
    });
}

// Route through a door in a wall along z (the wall's middle at x, `thick` thick), from the
// side of smaller x when `east`, `away` metres out on each side.
void ThroughWallAlongZ(Builder& b, float x, float thick, float door, bool east, float away)
{
    const float sign = east ? 1.0f : -1.0f;
    b.Route(x - sign * (thick * 0.5f + away), door);
    b.Route(x + sign * (thick * 0.5f + away), door);
}

// Route through a door in a wall along x (the wall's middle at z).
void ThroughWallAlongX(Builder& b, float z, float thick, float door, bool north, float away)
{
    const float sign = north ? 1.0f : -1.0f;
    b.Route(door, z - sign * (thick * 0.5f + away));
    b.Route(door, z + sign * (thick * 0.5f + away));
}

// A door's centre on the stretch [from, to] of a wall, clear of the walls that end it.
float DoorCentre(Rng& rng, float from, float to, float thick, float width)
{
    const float keep = thick * 0.5f + width * 0.5f + 0.4f;
    return rng.Uniform(from + keep, std::max(from + keep, to - keep));
}

// An office floor: a grid of rooms, every wall between two rooms side by side with a
// 1-1.5 m door, about half the walls between rows too (at least one a wall); the
// route goes from room to room through the doors.
void Office(Builder& b, Rng& rng, float side)
{
    const float depth = Cm(std::max(kMinLevelSide, side * rng.Uniform(0.6f, 1.0f)));
    Builder floor(b.Level(), side, depth);
    const float thick = rng.Uniform(0.15f, 0.3f);
    // Rooms at least side/12 wide keep the boxes under the format's limit.
    const float least = std::max(4.0f, side / 12.0f), most = std::max(7.0f, side / 8.0f);
    const std::vector<float> xs = RoomBounds(rng, side, least, most);
    const std::vector<float> zs = RoomBounds(rng, depth, least, most);
    const int nx = int(xs.size()) - 1, nz = int(zs.size()) - 1;
    const float none = -1.0f;
    // east[i][j]: the door between rooms (i, j) and (i + 1, j); north[i][j]: between (i, j) and (i, j + 1).
    std::vector<std::vector<float>> east(size_t(nx), std::vector<float>(size_t(nz), none));
    std::vector<std::vector<float>> north(size_t(nx), std::vector<float>(size_t(nz), none));
    for (int i = 0; i + 1 < nx; ++i) {
        std::vector<Door> doors;
        for (int j = 0; j < nz; ++j) {
            const float width = rng.Uniform(1.0f, 1.5f);
            east[size_t(i)][size_t(j)] = DoorCentre(rng, zs[size_t(j)], zs[size_t(j) + 1], thick, width);
            doors.push_back(Door{east[size_t(i)][size_t(j)], width});
        }
        floor.WallAlongZ(0.0f, depth, xs[size_t(i) + 1] - thick * 0.5f, xs[size_t(i) + 1] + thick * 0.5f,
                         doors);
    }
    for (int j = 0; j + 1 < nz; ++j) {
        std::vector<Door> doors;
        const int sure = rng.Int(0, nx - 1);
        for (int i = 0; i < nx; ++i)
            if (i == sure || rng.Int(0, 1) == 1) {
                const float width = rng.Uniform(1.0f, 1.5f);
                north[size_t(i)][size_t(j)] = DoorCentre(rng, xs[size_t(i)], xs[size_t(i) + 1], thick, width);
                doors.push_back(Door{north[size_t(i)][size_t(j)], width});
            }
        floor.WallAlongX(0.0f, side, zs[size_t(j) + 1] - thick * 0.5f, zs[size_t(j) + 1] + thick * 0.5f,
                         doors);
    }
    auto middle = [&](int i, int j) {
        return CVec3(0.5f * (xs[size_t(i)] + xs[size_t(i) + 1]), 0.0f,
                     0.5f * (zs[size_t(j)] + zs[size_t(j) + 1]));
    };
    int i = rng.Int(0, nx - 1), j = rng.Int(0, nz - 1);
    floor.Route(middle(i, j).x, middle(i, j).z);
    const int steps = rng.Int(2, 12);
    for (int step = 0; step < steps; ++step) {
        // The rooms a door leads to: east, west, north, south.
        struct Way
        {
            int di, dj;
            float door;
        };
        std::vector<Way> ways;
        if (i + 1 < nx)
            ways.push_back(Way{1, 0, east[size_t(i)][size_t(j)]});
        if (i > 0)
            ways.push_back(Way{-1, 0, east[size_t(i) - 1][size_t(j)]});
        if (j + 1 < nz && north[size_t(i)][size_t(j)] != none)
            ways.push_back(Way{0, 1, north[size_t(i)][size_t(j)]});
        if (j > 0 && north[size_t(i)][size_t(j) - 1] != none)
            ways.push_back(Way{0, -1, north[size_t(i)][size_t(j) - 1]});
        if (ways.empty())
            break;
        const Way way = ways[size_t(rng.Int(0, int(ways.size()) - 1))];
        if (way.di != 0)
            ThroughWallAlongZ(floor, xs[size_t(way.di > 0 ? i + 1 : i)], thick, way.door, way.di > 0, 0.8f);
        else
            ThroughWallAlongX(floor, zs[size_t(way.dj > 0 ? j + 1 : j)], thick, way.door, way.dj > 0, 0.8f);
        i += way.di;
        j += way.dj;
        floor.Route(middle(i, j).x, middle(i, j).z);
    }
}

// A maze of square cells (3-6 m, larger where the box limit asks for it): a spanning
// tree of the cells, each of its links a door of 0.65-3 m in the wall between two
// cells; the route walks the tree from a corner cell to another cell.
void Maze(Builder& b, Rng& rng, float side)
{
    const int n = std::clamp(int(side / rng.Uniform(3.0f, 6.0f)), 2, 14);
    const float cell = side / float(n);
    const float thick = rng.Uniform(0.15f, 0.3f);
    const float widest = std::min(3.0f, cell - thick - 1.0f);
    // The tree, grown depth first from cell 0; parent[c] = the cell it was reached from.
    const int cells = n * n;
    std::vector<int> parent(size_t(cells), -1), stack{0};
    std::vector<uint8_t> seen(size_t(cells), 0);
    seen[0] = 1;
    while (!stack.empty()) {
        const int c = stack.back();
        std::vector<int> next;
        const int x = c % n, z = c / n;
        for (const int d : {c - 1, c + 1, c - n, c + n})
            if (d >= 0 && d < cells && (d / n == z || d % n == x) &&
                std::abs(d % n - x) + std::abs(d / n - z) == 1 && !seen[size_t(d)])
                next.push_back(d);
        if (next.empty()) {
            stack.pop_back();
            continue;
        }
        const int d = next[size_t(rng.Int(0, int(next.size()) - 1))];
        seen[size_t(d)] = 1;
        parent[size_t(d)] = c;
        stack.push_back(d);
    }
    // The door of each tree link, at the wall between the two cells.
    std::vector<float> doorOf(size_t(cells), 0.0f);
    std::vector<std::vector<Door>> alongZ(static_cast<size_t>(n)), alongX(static_cast<size_t>(n));
    for (int c = 1; c < cells; ++c) {
        const int p = parent[size_t(c)];
        const float width = rng.Uniform(0.65f, widest);
        if (p / n == c / n) {
            const int line = std::max(p % n, c % n);
            const float z0 = float(c / n) * cell;
            doorOf[size_t(c)] = DoorCentre(rng, z0, z0 + cell, thick, width);
            alongZ[size_t(line)].push_back(Door{doorOf[size_t(c)], width});
        } else {
            const int line = std::max(p / n, c / n);
            const float x0 = float(c % n) * cell;
            doorOf[size_t(c)] = DoorCentre(rng, x0, x0 + cell, thick, width);
            alongX[size_t(line)].push_back(Door{doorOf[size_t(c)], width});
        }
    }
    for (int line = 1; line < n; ++line) {
        const float at = float(line) * cell;
        b.WallAlongZ(0.0f, side, at - thick * 0.5f, at + thick * 0.5f, alongZ[size_t(line)]);
        b.WallAlongX(0.0f, side, at - thick * 0.5f, at + thick * 0.5f, alongX[size_t(line)]);
    }
    // From cell 0 to a cell along the tree, at most 20 doors.
    std::vector<int> path;
    for (int c = rng.Int(cells / 2, cells - 1); c >= 0; c = parent[size_t(c)])
        path.push_back(c);
    std::reverse(path.begin(), path.end());
    path.resize(std::min(path.size(), size_t(21)));
    auto middle = [&](int c) {
        return CVec3((float(c % n) + 0.5f) * cell, 0.0f, (float(c / n) + 0.5f) * cell);
    };
    b.Route(middle(path[0]).x, middle(path[0]).z);
    for (size_t k = 1; k < path.size(); ++k) {
        const int from = path[k - 1], to = path[k];
        // The door of the link is stored with its child cell.
        const float door = doorOf[size_t(parent[size_t(to)] == from ? to : from)];
        if (from / n == to / n)
            ThroughWallAlongZ(b, float(std::max(from % n, to % n)) * cell, thick, door, to > from, 0.8f);
        else
            ThroughWallAlongX(b, float(std::max(from / n, to / n)) * cell, thick, door, to > from, 0.8f);
        b.Route(middle(to).x, middle(to).z);
    }
}

// Rooms in a row whose walls (0.2-0.6 m thick) leave one or two gaps of 0.65-0.9 m;
// the route passes one gap of every wall.
void NarrowGaps(Builder& b, Rng& rng, float side)
{
    RouteThroughRow(b, rng, side, [&](Builder& row, float x, float depth) {
        const float thick = rng.Uniform(0.2f, 0.6f);
        std::vector<Door> gaps{Door{rng.Uniform(1.3f, depth - 1.3f), rng.Uniform(0.65f, 0.9f)}};
        const float other = rng.Uniform(1.3f, depth - 1.3f);
        if (rng.Int(0, 1) == 1 && std::fabs(other - gaps[0].centre) > 2.5f)
            gaps.push_back(Door{other, rng.Uniform(0.65f, 0.9f)});
        row.WallAlongZ(0.0f, depth, x - thick * 0.5f, x + thick * 0.5f, gaps);
        const float z = Cm(gaps[size_t(rng.Int(0, int(gaps.size()) - 1))].centre);
        ThroughWallAlongZ(row, x, thick, z, true, 0.9f);
    });
}

// A warehouse: columns of shelves along z with aisles of 0.8-2.8 m between them, cut
// by cross aisles; the route goes along the front aisle, down one aisle to a cross
// aisle, along it and into another aisle.
void Warehouse(Builder& b, Rng& rng, float side)
{
    const float depth = Cm(std::max(kMinLevelSide, side * rng.Uniform(0.6f, 1.0f)));
    Builder hall(b.Level(), side, depth);
    const float shelf = std::max(rng.Uniform(0.8f, 1.2f), side / 60.0f);
    const float front = rng.Uniform(2.5f, 4.0f), back = rng.Uniform(2.5f, 4.0f);
    // Aisles' middles, and the shelves between them.
    std::vector<float> aisles;
    float x = rng.Uniform(1.5f, 3.0f);
    aisles.push_back(x * 0.5f);
    std::vector<std::pair<float, float>> columns;
    while (x + shelf + 1.5f < side) {
        columns.emplace_back(x, x + shelf);
        const float aisle = rng.Uniform(0.8f, 2.8f);
        aisles.push_back(x + shelf + std::min(aisle, side - x - shelf) * 0.5f);
        x += shelf + aisle;
    }
    // Cross aisles cut the shelves into runs; fewer runs where the columns are many.
    const int runs = std::clamp(
        std::min(int((depth - front - back) / 12.0f), 250 / std::max(1, int(columns.size()))), 1, 6);
    std::vector<float> cuts{front};
    const float length = (depth - front - back) / float(runs);
    std::vector<float> crossMiddles{front * 0.5f};
    for (int r = 1; r < runs; ++r) {
        const float width = rng.Uniform(1.2f, 3.0f);
        const float at = front + length * float(r);
        cuts.push_back(at - width * 0.5f);
        cuts.push_back(at + width * 0.5f);
        crossMiddles.push_back(at);
    }
    cuts.push_back(depth - back);
    crossMiddles.push_back(depth - back * 0.5f);
    for (const auto& [x0, x1] : columns)
        for (size_t k = 0; k + 1 < cuts.size(); k += 2)
            hall.Box(x0, cuts[k], x1, cuts[k + 1]);
    // Aisles that run between two shelves (not the last one, which may be by the wall).
    const int last = std::max(1, int(aisles.size()) - 2);
    const float first = aisles[size_t(rng.Int(1, last))];
    const float second = aisles[size_t(rng.Int(1, last))];
    const float cross = crossMiddles[size_t(rng.Int(1, int(crossMiddles.size()) - 1))];
    hall.Route(aisles[0], front * 0.5f);
    hall.Route(first, front * 0.5f);
    hall.Route(first, cross);
    hall.Route(second, cross);
    hall.Route(second, rng.Uniform(front + 1.0f, cross));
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

// Moves the whole level by a seeded offset off the metre, so that nothing in it lines up
// with whole metres from the origin (its own random stream: the shapes stay as they were).
void Shift(CEscortLevel& level, uint32_t seed, ELevelKind kind)
{
    Rng rng(seed * 40503u + uint32_t(kind) * 977u + 12345u);
    const CVec3 by(rng.Uniform(-20.0f, 20.0f), 0.0f, rng.Uniform(-20.0f, 20.0f));
    auto move = [&](CVec3& p) { p = CVec3(Cm(p.x + by.x), p.y, Cm(p.z + by.z)); };
    const float width = level.maxX - level.minX, depth = level.maxZ - level.minZ;
    level.minX = Cm(level.minX + by.x);
    level.minZ = Cm(level.minZ + by.z);
    level.maxX = Cm(level.minX + width);
    level.maxZ = Cm(level.minZ + depth);
    for (auto* list : {&level.boxMin, &level.boxMax, &level.route, &level.escorts})
        for (CVec3& p : *list)
            move(p);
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
    case ELevelKind::Office:
        Office(b, rng, side);
        break;
    case ELevelKind::Maze:
        Maze(b, rng, side);
        break;
    case ELevelKind::NarrowGaps:
        NarrowGaps(b, rng, side);
        break;
    case ELevelKind::Warehouse:
        Warehouse(b, rng, side);
        break;
    }
    EscortStarts(level, rng);
    Shift(level, seed, kind);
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
