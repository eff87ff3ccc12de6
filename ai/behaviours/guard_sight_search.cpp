#include "ai/behaviours/guard_sight_search.h"
#include "ai/behaviours/escort_floor.h"
#include "ai/behaviours/escort_rest.h"
#include <algorithm>
#include <cmath>
#include <utility>

namespace Zelk {

namespace {

// A wall on the way from a to b or a little beyond it (a fifth of a cell): a ray that ends on
// a wall's face, or starts on it, is not stopped by that wall, and cells on a box's face
// would let the walk into the box.
bool WallOnTheWay(const CVec3& a, const CVec3& b, float cell)
{
    const CVec3 step(b.x - a.x, 0.0f, b.z - a.z);
    const float length = step.Length();
    return WallBetween(a, length > 0.0f ? b + step * (0.2f * cell / length) : b);
}

} // namespace

void CGuardSightSearch::Start(const CVec3& v, float nearest, float farthest, float meter, int32_t ways,
                              COffers offers, CPasses passes)
{
    Clear();
    m_started = true;
    m_vip = v;
    m_offers = std::move(offers);
    m_passes = std::move(passes);
    m_meter = meter;
    m_cell = kSightSearchCell * meter;
    m_ways = ways;
    const int32_t half = int32_t(std::ceil(kSightWalkReach * farthest / m_cell));
    m_side = 2 * half + 1;
    for (int32_t cell = 0; cell < m_side * m_side; ++cell) {
        const float d2 = (CellPosition(cell) - v).SquaredLengthXZ();
        if (d2 >= nearest * nearest && d2 <= farthest * farthest)
            m_order.push_back(cell);
    }
    m_offered.assign(size_t(m_side) * size_t(m_side), 0);
    m_passed.assign(m_offered.size(), 0);
    m_walked.assign(m_offered.size(), 0);
    const int32_t middle = half * m_side + half;
    m_walked[size_t(middle)] = 1;
    m_front.push_back(middle);
    m_sees.assign(m_offered.size() * size_t(ways), 0);
}

void CGuardSightSearch::Clear()
{
    m_started = false;
    m_order.clear();
    m_offered.clear();
    m_passed.clear();
    m_walked.clear();
    m_front.clear();
    m_frontNext = 0;
    m_sees.clear();
}

CVec3 CGuardSightSearch::CellPosition(int32_t cell) const
{
    const int32_t half = m_side / 2;
    return m_vip + CVec3(float(cell % m_side - half) * m_cell, 0.0f, float(cell / m_side - half) * m_cell);
}

bool CGuardSightSearch::Offers(int32_t cell)
{
    uint8_t& known = m_offered[size_t(cell)];
    if (known == 0)
        known = m_offers(CellPosition(cell)) ? 2 : 1;
    return known == 2;
}

bool CGuardSightSearch::Passes(int32_t cell)
{
    uint8_t& known = m_passed[size_t(cell)];
    if (known == 0)
        known = m_passes(CellPosition(cell)) ? 2 : 1;
    return known == 2;
}

bool CGuardSightSearch::Walked(int32_t cell)
{
    // The VIP's own cell starts the walk whatever stands there: a body steps off it.
    while (m_walked[size_t(cell)] == 0 && m_frontNext < m_front.size()) {
        const int32_t from = m_front[m_frontNext++];
        const int32_t x = from % m_side, z = from / m_side;
        const int32_t steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& step : steps) {
            const int32_t nx = x + step[0], nz = z + step[1];
            if (nx < 0 || nz < 0 || nx >= m_side || nz >= m_side)
                continue;
            const int32_t next = nz * m_side + nx;
            if (m_walked[size_t(next)] != 0 || !Passes(next) ||
                WallOnTheWay(CellPosition(from), CellPosition(next), m_cell))
                continue;
            m_walked[size_t(next)] = 1;
            m_front.push_back(next);
        }
    }
    return m_walked[size_t(cell)] != 0;
}

bool CGuardSightSearch::Sees(int32_t cell, int32_t id, const CVec3& way)
{
    uint8_t& known = m_sees[size_t(cell) * size_t(m_ways) + size_t(id)];
    if (known == 0) {
        // The middle first: a cell that does not see the way from there needs no more rays.
        const CVec3 p = CellPosition(cell);
        CVec3 places[kSightPlaces];
        known =
            !WallBetween(p, way) && SightShare(places, SightPlaces(p, m_meter, places), way) >= 1.0f ? 2 : 1;
    }
    return known == 2;
}

bool CGuardSightSearch::Find(const CVec3& from, float within, const CVec3* ways, const int32_t* ids,
                             int32_t count, const CVec3* taken, int32_t takenCount, float apart, CVec3& place,
                             int32_t& seen)
{
    seen = 0;
    if (!m_started || count <= 0)
        return false;
    std::vector<std::pair<float, int32_t>> byDistance;
    byDistance.reserve(m_order.size());
    for (const int32_t cell : m_order)
        if ((CellPosition(cell) - m_vip).SquaredLengthXZ() <= within * within)
            byDistance.emplace_back((CellPosition(cell) - from).SquaredLengthXZ(), cell);
    std::sort(byDistance.begin(), byDistance.end());
    // Of places that see as many, one in clear line from the VIP goes first: its escort walks
    // there straight and stays by the VIP; one behind a wall is walked to round it.
    bool inLine = false;
    for (const auto& [distance, cell] : byDistance) {
        int32_t here = 0;
        for (int32_t i = 0; i < count; ++i)
            here += Sees(cell, ids[i], ways[i]) ? 1 : 0;
        if (here < seen || here == 0 || (here == seen && inLine))
            continue;
        const CVec3 p = CellPosition(cell);
        const bool line = !WallOnTheWay(m_vip, p, m_cell);
        if (here == seen && !line)
            continue;
        bool clear = true;
        for (int32_t j = 0; j < takenCount && clear; ++j)
            clear = (p - taken[j]).SquaredLengthXZ() >= apart * apart;
        if (!clear || !Offers(cell) || (!line && !Walked(cell)))
            continue;
        seen = here;
        inLine = line;
        place = p;
        if (seen == count && inLine)
            break;
    }
    return seen > 0;
}

} // namespace Zelk
