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

// Halvings of the step between two lines, one that sees and one that does not, that find
// the edge of a band of sight between them.
constexpr int32_t kBandEdgeHalvings = 4;

CVec3 Along(float heading)
{
    return CVec3(std::sin(heading), 0.0f, std::cos(heading));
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
    m_nearest = nearest;
    m_farthest = farthest;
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
    m_banded.assign(size_t(ways), 0);
    m_bands.assign(size_t(ways), {});
    m_nearWays.assign(size_t(ways), {});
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
    m_banded.clear();
    m_bands.clear();
    m_nearWays.clear();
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
                             int32_t& seen, const COffers& allows, int32_t least)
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
        // A place that sees fewer than asked is not tried for room or walk (a breadth-first walk).
        if (here < seen || here < least || (here == seen && inLine))
            continue;
        const CVec3 p = CellPosition(cell);
        const bool line = !WallOnTheWay(m_vip, p, m_cell);
        if (here == seen && !line)
            continue;
        bool clear = true;
        for (int32_t j = 0; j < takenCount && clear; ++j)
            clear = (p - taken[j]).SquaredLengthXZ() >= apart * apart;
        if (!clear || !Offers(cell) || (!line && !Walked(cell)) || (allows && !allows(p)))
            continue;
        seen = here;
        inLine = line;
        place = p;
        if (seen == count && inLine)
            break;
    }
    return seen > 0;
}

bool CGuardSightSearch::LineThroughRing(const CVec3& way, float heading, float& in, float& out) const
{
    const CVec3 toVip(m_vip.x - way.x, 0.0f, m_vip.z - way.z);
    const CVec3 along = Along(heading);
    const float ahead = toVip.x * along.x + toVip.z * along.z;
    const float across2 = toVip.SquaredLengthXZ() - ahead * ahead;
    if (across2 >= m_farthest * m_farthest)
        return false;
    const float half = std::sqrt(m_farthest * m_farthest - across2);
    in = ahead - half;
    out = ahead + half;
    return in > 0.0f;
}

bool CGuardSightSearch::SeesRing(const CVec3& way, float heading) const
{
    // Sight along a line from the way ends at the first wall: where it enters the ring tells
    // whether it sees any of the ring's floor.
    float in = 0.0f, out = 0.0f;
    if (!LineThroughRing(way, heading, in, out))
        return false;
    const CVec3 entry = way + Along(heading) * in;
    return !WallBetween(way, CVec3(entry.x, m_vip.y, entry.z));
}

const std::vector<CGuardSightSearch::CSightBand>& CGuardSightSearch::BandsOf(int32_t id, const CVec3& way)
{
    std::vector<CSightBand>& bands = m_bands[size_t(id)];
    if (m_banded[size_t(id)] != 0)
        return bands;
    m_banded[size_t(id)] = 1;
    // A way among the ring's cells is seen from their sight places when it is seen at all.
    const float distance = std::sqrt((m_vip - way).SquaredLengthXZ());
    if (distance <= m_farthest)
        return bands;
    // The lines from the way that cross the ring, kSightLineStep apart at its far side, so that
    // no band of sight wider than that slips between two of them.
    const float middle = std::atan2(m_vip.x - way.x, m_vip.z - way.z);
    const float spread = std::asin(m_farthest / distance);
    const float step = kSightLineStep * m_meter / (distance + m_farthest);
    const int32_t lines = int32_t(std::ceil(2.0f * spread / step));
    // A band's edge lies between a line that sees and its neighbour that does not.
    const auto edge = [&](float sees, float hidden) {
        for (int32_t k = 0; k < kBandEdgeHalvings; ++k) {
            const float half = 0.5f * (sees + hidden);
            (SeesRing(way, half) ? sees : hidden) = half;
        }
        return sees;
    };
    float first = 0.0f;
    bool open = false;
    for (int32_t k = 0; k <= lines; ++k) {
        const float heading = middle - spread + float(k) * step;
        const bool sees = k < lines && SeesRing(way, heading);
        if (sees && !open)
            first = k > 0 ? edge(heading, heading - step) : heading;
        else if (!sees && open) {
            const float last = edge(heading - step, heading);
            bands.push_back(CSightBand{0.5f * (first + last), last - first});
        }
        open = sees;
    }
    std::stable_sort(bands.begin(), bands.end(),
                     [](const CSightBand& a, const CSightBand& b) { return a.width > b.width; });
    return bands;
}

bool CGuardSightSearch::FindOnSightLine(const CVec3& from, float within, const CVec3& way, int32_t id,
                                        const CVec3* taken, int32_t takenCount, float apart, CVec3& place,
                                        const COffers& allows)
{
    if (!m_started)
        return false;
    const int32_t half = m_side / 2;
    // A band is found by where it meets the ring's outer circle; nearer the VIP a wall can
    // narrow it to one side of its middle line, so lines to either side are tried after it.
    constexpr float kLineOffsets[] = {0.0f, -0.25f, 0.25f, -0.5f, 0.5f, -0.75f, 0.75f};
    for (const CSightBand& band : BandsOf(id, way))
        for (const float offset : kLineOffsets) {
            const float heading = band.heading + offset * 0.5f * band.width;
            float in = 0.0f, out = 0.0f;
            if (!LineThroughRing(way, heading, in, out))
                continue;
            // Places half a cell apart along the line; in clear line from the VIP first, then the
            // nearest `from`.
            bool found = false, inLine = false;
            float nearest = 0.0f;
            for (float t = in; t <= out; t += 0.5f * m_cell) {
                const CVec3 along = way + Along(heading) * t;
                const CVec3 p(along.x, m_vip.y, along.z);
                const float fromVip2 = (p - m_vip).SquaredLengthXZ();
                if (fromVip2 < m_nearest * m_nearest || fromVip2 > within * within || WallBetween(p, way))
                    continue;
                const bool line = !WallOnTheWay(m_vip, p, m_cell);
                const float d2 = (p - from).SquaredLengthXZ();
                if ((found && (inLine && !line)) || (found && line == inLine && d2 >= nearest))
                    continue;
                bool clear = true;
                for (int32_t j = 0; j < takenCount && clear; ++j)
                    clear = (p - taken[j]).SquaredLengthXZ() >= apart * apart;
                const int32_t cx = int32_t(std::lround((p.x - m_vip.x) / m_cell)) + half;
                const int32_t cz = int32_t(std::lround((p.z - m_vip.z) / m_cell)) + half;
                if (!clear || !m_offers(p) || (!line && !Walked(cz * m_side + cx)) || (allows && !allows(p)))
                    continue;
                found = true;
                inLine = line;
                nearest = d2;
                place = p;
            }
            if (found)
                return true;
        }
    return false;
}

bool CGuardSightSearch::FindNearWay(const CVec3& way, const CVec3& from, int32_t id, float within,
                                    const CVec3* taken, int32_t takenCount, float apart, CVec3& place)
{
    if (!m_started)
        return false;
    // The node the way was seen from stands in for the VIP where the way lies two gaps off: no
    // straight line from the VIP passes both, and the team watched nothing.
    const CVec3 seer(from.x, m_vip.y, from.z);
    CNearWay& near = m_nearWays[size_t(id)];
    if (near.places.empty() || near.within < within) {
        near.within = within;
        near.places.clear();
        for (float r = m_cell; r <= within; r += m_cell) {
            const int32_t n = std::max(6, int32_t(std::ceil(4.0f * kHalfPi * r / m_cell)));
            for (int32_t k = 0; k < n; ++k) {
                const CVec3 p = way + Along(4.0f * kHalfPi * float(k) / float(n)) * r;
                near.places.emplace_back(p.x, m_vip.y, p.z);
            }
        }
        std::stable_sort(near.places.begin(), near.places.end(), [this](const CVec3& a, const CVec3& b) {
            return (a - m_vip).SquaredLengthXZ() < (b - m_vip).SquaredLengthXZ();
        });
        near.share.assign(near.places.size(), -1.0f);
    }
    // Where no place sees the way from every sight place (a way beyond a slit at a slant is
    // seen from a band of floor narrower than they are), the one whose middle sees it, seen
    // from the most of them; of equals, the nearest the VIP.
    // The places laid out for a farther reach than this one's rings are passed over.
    const float reach = within + 0.5f * m_cell;
    float bestShare = 0.0f;
    for (size_t k = 0; k < near.places.size(); ++k) {
        const CVec3& p = near.places[k];
        bool clear = (p - m_vip).SquaredLengthXZ() >= m_nearest * m_nearest &&
                     (p - way).SquaredLengthXZ() <= reach * reach;
        for (int32_t j = 0; j < takenCount && clear; ++j)
            clear = (p - taken[j]).SquaredLengthXZ() >= apart * apart;
        if (!clear)
            continue;
        float& share = near.share[k];
        if (share < 0.0f) {
            CVec3 places[kSightPlaces];
            share = !WallBetween(p, way) &&
                            (!WallOnTheWay(m_vip, p, m_cell) || !WallOnTheWay(seer, p, m_cell)) && m_offers(p)
                        ? SightShare(places, SightPlaces(p, m_meter, places), way)
                        : 0.0f;
        }
        if (share >= 1.0f) {
            place = p;
            return true;
        }
        if (share > bestShare) {
            bestShare = share;
            place = p;
        }
    }
    return bestShare > 0.0f;
}

} // namespace Zelk
