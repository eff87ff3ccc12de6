#include "ai/behaviours/spare_field.h"
#include "ai/behaviours/escort_floor.h"
#include "ai/behaviours/escort_rest.h"
#include <algorithm>
#include <cmath>

namespace Zelk {

namespace {

// Most cells along a side: 40 m at 0.1 m cells, room for the largest team strung out along
// a corridor; a field wider is cut to its middle (the spares farther out keep to the VIP's
// guard distance anyway).
constexpr int32_t kMostSide = 401;
// Metres a spare's place keeps from walls beyond its half width: a spare stands still on its
// place, so that it needs none of the margin a guard's stop keeps for the way it comes in.
constexpr float kSpareWallMargin = 0.01f;
// Metres a place moved off a wall goes beyond the margin: a body's square exactly touching a
// wall's face may count as meeting it where the face ends at a corner (a shelf's end at an
// aisle's mouth), and the place was lost.
constexpr float kOffWallSlack = 0.001f;
// The directions a place moves along to or off the walls (the levels' boxes lie square).
const CVec3 kAxes[4] = {CVec3(1, 0, 0), CVec3(-1, 0, 0), CVec3(0, 0, 1), CVec3(0, 0, -1)};
// Directions round the VIP in which a body touching it is tried, for the sides of the VIP.
constexpr int32_t kVipDirections = 36;

} // namespace

void CSpareField::Start(const CVec3& v, float width, float first, float farthest, float touching, float meter)
{
    Clear();
    m_started = true;
    m_origin = v;
    m_width = width;
    m_meter = meter;
    m_cell = kSpareCell * meter;
    m_first = first;
    m_farthest = farthest;
    const float half = std::ceil(farthest / m_cell);
    m_side = 2 * int32_t(std::fmin(half, float(kMostSide / 2))) + 1;
    m_walk.assign(size_t(m_side) * size_t(m_side), -1.0f);
    m_done.assign(m_walk.size(), 0);
    m_exit.assign(m_walk.size(), int8_t(-1));
    m_floor.assign(m_walk.size(), 0);
    m_region.assign(m_walk.size(), -1);
    m_splitBodies.clear();
    m_visited = 0;
    m_splitCells = 0;
    m_floorLow[0] = m_floorLow[1] = m_side;
    m_floorHigh[0] = m_floorHigh[1] = -1;
    m_touching = touching;
    MeasureSides();
    m_sideCount = 1 + *std::max_element(m_sides.begin(), m_sides.end());
    m_meets.assign(size_t(m_sideCount) * size_t(m_sideCount), -1.0f);
    const int32_t middle = (m_side / 2) * m_side + m_side / 2;
    m_walk[size_t(middle)] = 0.0f;
    m_open.push({0.0f, middle});
}

void CSpareField::Clear()
{
    m_started = false;
    m_walk.clear();
    m_done.clear();
    m_exit.clear();
    m_floor.clear();
    m_region.clear();
    m_places.clear();
    m_sideCount = 0;
    m_meets.clear();
    m_open = {};
}

CVec3 CSpareField::CellPosition(int32_t cell) const
{
    const int32_t half = m_side / 2;
    return m_origin + CVec3(float(cell % m_side - half) * m_cell, 0.0f, float(cell / m_side - half) * m_cell);
}

bool CSpareField::SpareFits(const CVec3& p) const
{
    return BodyFits(p, 0.5f * m_width + kSpareWallMargin * m_meter);
}

bool CSpareField::RoomForSpare(const CVec3& p) const
{
    return SpareFits(p) && !BodyInDoorway(p, 0.5f * m_width, kDoorwayReach * m_meter);
}

float CSpareField::WallAlong(const CVec3& q, const CVec3& axis, float reach) const
{
    CHitRecord hit;
    HostRayCast(q, q + axis * reach, nullptr, kHostQueryWalls, &hit);
    return HitOnSegment(hit) ? std::sqrt((hit.point - q).SquaredLengthXZ()) : -1.0f;
}

CVec3 CSpareField::AgainstWalls(const CVec3& p) const
{
    // A place a cell or less off the nearest a body may rest to a wall moves up to it: the
    // cells lie where the VIP stood, and a row of bodies along a wall (in an aisle, two rows)
    // would otherwise stand up to a cell out from it and leave room unused.
    const float rest = 0.5f * m_width + kSpareWallMargin * m_meter;
    CVec3 q = p;
    for (const CVec3& axis : kAxes) {
        const float wall = WallAlong(q, axis, rest + m_cell);
        if (wall < 0.0f)
            continue;
        const CVec3 moved = q + axis * (wall - rest);
        if (wall > rest && RoomForSpare(moved))
            q = moved;
    }
    return q;
}

CVec3 CSpareField::OffWalls(const CVec3& p) const
{
    // The cells lie where the VIP stood, not where the walls are: a cell a body fits in may
    // lie within the rest margin of a wall, and a row of bodies beside a shelf lost a place a
    // body fits in (an aisle 1.42 m wide held none beside a guard, and a crowd of 32 stood in
    // single file up to 9 m out). It moves off the wall by as much, no more than the margin
    // and a slack.
    const float rest = 0.5f * m_width + kSpareWallMargin * m_meter;
    CVec3 q = p;
    for (const CVec3& axis : kAxes) {
        const float wall = WallAlong(q, axis, rest);
        if (wall >= 0.0f)
            q = q - axis * (rest - wall + kOffWallSlack * m_meter);
    }
    return q;
}

void CSpareField::GridOf(const CVec3& p, int32_t& x, int32_t& z) const
{
    const int32_t half = m_side / 2;
    x = int32_t(std::lround((p.x - m_origin.x) / m_cell)) + half;
    z = int32_t(std::lround((p.z - m_origin.z) / m_cell)) + half;
}

template <typename Cost> int32_t CSpareField::LeastCellRound(const CVec3& p, Cost cost) const
{
    if (!m_started)
        return -1;
    int32_t x = 0, z = 0;
    GridOf(p, x, z);
    int32_t least = -1;
    float best = 0.0f;
    for (int32_t nz = z - 1; nz <= z + 1; ++nz)
        for (int32_t nx = x - 1; nx <= x + 1; ++nx) {
            if (nx < 0 || nz < 0 || nx >= m_side || nz >= m_side)
                continue;
            const int32_t cell = nz * m_side + nx;
            const float c = cost(cell);
            if (c >= 0.0f && (least < 0 || c < best)) {
                least = cell;
                best = c;
            }
        }
    return least;
}

int32_t CSpareField::NearestKnownCell(const CVec3& p) const
{
    return LeastCellRound(p, [&](int32_t cell) {
        const float walk = m_walk[size_t(cell)];
        return walk < 0.0f ? -1.0f : walk + std::sqrt((p - CellPosition(cell)).SquaredLengthXZ());
    });
}

float CSpareField::WalkTo(const CVec3& p) const
{
    const int32_t cell = NearestKnownCell(p);
    return cell < 0 ? -1.0f : m_walk[size_t(cell)] + std::sqrt((p - CellPosition(cell)).SquaredLengthXZ());
}

int32_t CSpareField::DirectionOf(const CVec3& p) const
{
    const float turn = 4.0f * kHalfPi / float(kVipDirections);
    const int32_t k = int32_t(std::lround(std::atan2(p.x - m_origin.x, p.z - m_origin.z) / turn));
    return (k % kVipDirections + kVipDirections) % kVipDirections;
}

void CSpareField::MeasureSides()
{
    // A body touching the VIP, reached from it (a square whose middle lies inside a shelf
    // meets no wall on the rays from its middle); each unbroken stretch of directions where
    // it fits is a side, all round one side.
    const float turn = 4.0f * kHalfPi / float(kVipDirections);
    uint8_t fits[kVipDirections] = {};
    int32_t wall = -1;
    for (int32_t k = 0; k < kVipDirections; ++k) {
        const float angle = float(k) * turn;
        const CVec3 at = m_origin + CVec3(std::sin(angle), 0.0f, std::cos(angle)) * m_touching;
        fits[k] = !WallBetween(m_origin, at) && BodyFits(at, 0.5f * m_width) ? 1 : 0;
        if (!fits[k])
            wall = k;
    }
    m_sides.assign(size_t(kVipDirections), int8_t(wall < 0 ? 0 : -1));
    int8_t side = -1;
    for (int32_t step = 1; wall >= 0 && step <= kVipDirections; ++step) {
        const int32_t k = (wall + step) % kVipDirections;
        if (!fits[k])
            continue;
        if (!fits[(k + kVipDirections - 1) % kVipDirections])
            ++side;
        m_sides[size_t(k)] = side;
    }
}

int32_t CSpareField::SideOf(const CVec3& p) const
{
    const int32_t cell = NearestKnownCell(p);
    return cell < 0 || m_exit[size_t(cell)] < 0 ? -1 : m_sides[size_t(m_exit[size_t(cell)])];
}

void CSpareField::MeetSides(int32_t cell)
{
    // Where the floor of one side touches that of another, the walks from the VIP by the two
    // sides close a loop round the walls.
    const int8_t exit = m_exit[size_t(cell)];
    const int32_t side = exit < 0 ? -1 : m_sides[size_t(exit)];
    if (side < 0 || m_sideCount < 2)
        return;
    const int32_t x = cell % m_side, z = cell / m_side;
    for (int32_t nz = std::max(0, z - 1); nz <= std::min(m_side - 1, z + 1); ++nz)
        for (int32_t nx = std::max(0, x - 1); nx <= std::min(m_side - 1, x + 1); ++nx) {
            const int32_t next = nz * m_side + nx;
            const int8_t nextExit = m_exit[size_t(next)];
            const int32_t nextSide = nextExit < 0 ? -1 : m_sides[size_t(nextExit)];
            if (!m_floor[size_t(next)] || nextSide < 0 || nextSide == side ||
                WallBetween(CellPosition(cell), CellPosition(next)))
                continue;
            const float loop = m_walk[size_t(cell)] + m_walk[size_t(next)] +
                               m_cell * (nx != x && nz != z ? 1.41421356f : 1.0f);
            for (float* meet : {&m_meets[size_t(side * m_sideCount + nextSide)],
                                &m_meets[size_t(nextSide * m_sideCount + side)]})
                if (*meet < 0.0f || loop < *meet)
                    *meet = loop;
        }
}

bool CSpareField::SidesMet() const
{
    for (int32_t a = 0; a < m_sideCount; ++a)
        for (int32_t b = a + 1; b < m_sideCount; ++b)
            if (m_meets[size_t(a * m_sideCount + b)] < 0.0f)
                return false;
    return true;
}

float CSpareField::LoopWalk(int32_t a, int32_t b) const
{
    return a < 0 || b < 0 || a == b || a >= m_sideCount || b >= m_sideCount
               ? -1.0f
               : m_meets[size_t(a * m_sideCount + b)];
}

bool CSpareField::Grow(int32_t budget)
{
    const float c = 0.5f * m_width;
    for (int32_t visited = 0; visited < budget && !m_open.empty(); ++visited) {
        const COpen open = m_open.top();
        m_open.pop();
        if (m_done[size_t(open.cell)])
            continue;
        m_done[size_t(open.cell)] = 1;
        const CVec3 p = CellPosition(open.cell);
        // The VIP's own cell is walked from whatever stands round it.
        if (open.walk > 0.0f && !BodyFits(p, c))
            continue;
        m_floor[size_t(open.cell)] = 1;
        ++m_visited;
        MeetSides(open.cell);
        const int32_t fx = open.cell % m_side, fz = open.cell / m_side;
        m_floorLow[0] = std::min(m_floorLow[0], fx);
        m_floorLow[1] = std::min(m_floorLow[1], fz);
        m_floorHigh[0] = std::max(m_floorHigh[0], fx);
        m_floorHigh[1] = std::max(m_floorHigh[1], fz);
        if (open.walk >= m_first) {
            const CVec3 place = RoomForSpare(p) ? p : OffWalls(p);
            if (RoomForSpare(place))
                m_places.push_back({AgainstWalls(place), open.walk});
        }
        const int32_t x = open.cell % m_side, z = open.cell / m_side;
        for (int32_t dz = -1; dz <= 1; ++dz)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t nx = x + dx, nz = z + dz;
                if ((dx == 0 && dz == 0) || nx < 0 || nz < 0 || nx >= m_side || nz >= m_side)
                    continue;
                const int32_t next = nz * m_side + nx;
                const float walk = open.walk + m_cell * (dx != 0 && dz != 0 ? 1.41421356f : 1.0f);
                float& known = m_walk[size_t(next)];
                if (m_done[size_t(next)] || walk > m_farthest || (known >= 0.0f && known <= walk))
                    continue;
                if (WallBetween(p, CellPosition(next)))
                    continue;
                known = walk;
                const CVec3 q = CellPosition(next);
                m_exit[size_t(next)] = m_exit[size_t(open.cell)] >= 0 ? m_exit[size_t(open.cell)]
                                       : (q - m_origin).SquaredLengthXZ() >= m_touching * m_touching
                                           ? int8_t(DirectionOf(q))
                                           : int8_t(-1);
                m_open.push({walk, next});
            }
    }
    return m_open.empty();
}

void CSpareField::SplitByBodies(const std::vector<CVec3>& bodies, float reach)
{
    if (!m_started || (bodies == m_splitBodies && m_visited == m_splitCells))
        return;
    m_splitBodies = bodies;
    m_splitCells = m_visited;
    // Cells within a body's reach are left out (-2: on no region, as -1), then every other cell
    // of the floor is flooded from, over its eight neighbours: the walls lie a body's half width
    // off every cell of the floor, so no step between two of them passes through one. Only the
    // cells within the floor's bounds are visited: a field's grid is laid out for its farthest
    // reach, most of it never walked.
    const int32_t lowX = m_floorLow[0], lowZ = m_floorLow[1], highX = m_floorHigh[0], highZ = m_floorHigh[1];
    for (int32_t z = lowZ; z <= highZ; ++z)
        std::fill_n(m_region.begin() + z * m_side + lowX, highX - lowX + 1, -1);
    const int32_t cells = int32_t(std::ceil(reach / m_cell));
    for (const CVec3& body : bodies) {
        int32_t x = 0, z = 0;
        GridOf(body, x, z);
        for (int32_t nz = std::max(lowZ, z - cells); nz <= std::min(highZ, z + cells); ++nz)
            for (int32_t nx = std::max(lowX, x - cells); nx <= std::min(highX, x + cells); ++nx) {
                const int32_t cell = nz * m_side + nx;
                if ((CellPosition(cell) - body).SquaredLengthXZ() < reach * reach)
                    m_region[size_t(cell)] = -2;
            }
    }
    int32_t regions = 0;
    for (int32_t z = lowZ; z <= highZ; ++z)
        for (int32_t x = lowX; x <= highX; ++x) {
            const int32_t start = z * m_side + x;
            if (!m_floor[size_t(start)] || m_region[size_t(start)] != -1)
                continue;
            m_region[size_t(start)] = regions;
            m_flood.assign(1, start);
            while (!m_flood.empty()) {
                const int32_t cell = m_flood.back();
                m_flood.pop_back();
                const int32_t cx = cell % m_side, cz = cell / m_side;
                for (int32_t nz = std::max(lowZ, cz - 1); nz <= std::min(highZ, cz + 1); ++nz)
                    for (int32_t nx = std::max(lowX, cx - 1); nx <= std::min(highX, cx + 1); ++nx) {
                        const int32_t next = nz * m_side + nx;
                        if (m_floor[size_t(next)] && m_region[size_t(next)] == -1) {
                            m_region[size_t(next)] = regions;
                            m_flood.push_back(next);
                        }
                    }
            }
            ++regions;
        }
}

int32_t CSpareField::RegionOf(const CVec3& p) const
{
    // Its own cell, or the nearest of the eight round it on a region: a body against a wall
    // stands where its cell is no floor.
    const int32_t cell = LeastCellRound(p, [&](int32_t c) {
        return m_region[size_t(c)] < 0 ? -1.0f : (p - CellPosition(c)).SquaredLengthXZ();
    });
    return cell < 0 ? -1 : m_region[size_t(cell)];
}

} // namespace Zelk
