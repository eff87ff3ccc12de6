/*
 * Spreads walking distances outwards from one point over a square grid and answers later queries
 * from the stored result. The constructor does all the searching, asking the reach data which
 * spots share the start's region; after that the object needs the reach data no more. Both queries
 * turn a position into grid indices through the same rounding and read the distance table, in
 * which infinity means not reached.
 */
#include "tools/escort-run/escort_walk_field.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

namespace Zelk {

// Rounding up makes the grid cover the whole radius: radius 1 with step 0.3 gives m_half 4 and a
// side of 9 spots. The step must be above zero, as it divides here and in Spot.
CEscortWalkField::CEscortWalkField(const CEscortReach& reach, const CVec3& from, float radius, float step)
    : m_from(from), m_step(step), m_half(int(std::ceil(radius / step)))
{
    const int side = 2 * m_half + 1;
    const float unreached = std::numeric_limits<float>::infinity();
    m_distance.assign(size_t(side) * size_t(side), unreached);
    const int region = reach.RegionOf(from);
    // With no region under the start, the whole table stays infinite, the start included.
    if (region < 0)
        return;
    // Remembers each region lookup, since a spot can be tried from up to eight neighbours.
    std::vector<signed char> free(m_distance.size(), -1); // -1: not looked at yet
    const auto spot = [&](int i, int j) {
        return from + CVec3(float(i - m_half) * step, 0.0f, float(j - m_half) * step);
    };
    const auto isFree = [&](int i, int j) {
        signed char& known = free[size_t(j) * size_t(side) + size_t(i)];
        if (known < 0)
            known = reach.RegionOf(spot(i, j)) == region ? 1 : 0;
        return known == 1;
    };
    // Dijkstra over the eight neighbours of every spot: steps of one and of root two.
    using Entry = std::pair<float, int>;
    // std::greater puts the shortest distance on top; the default order would give the longest.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    const int start = m_half * side + m_half;
    m_distance[size_t(start)] = 0.0f;
    open.push({0.0f, start});
    while (!open.empty()) {
        const auto [d, at] = open.top();
        open.pop();
        // The queue cannot lower an entry already in it, so an improved spot is pushed again and
        // its older, longer entry is dropped here.
        if (d > m_distance[size_t(at)])
            continue;
        const int i = at % side, j = at / side;
        for (int dj = -1; dj <= 1; ++dj)
            for (int di = -1; di <= 1; ++di) {
                const int ni = i + di, nj = j + dj;
                if ((di == 0 && dj == 0) || ni < 0 || nj < 0 || ni >= side || nj >= side)
                    continue;
                const float next = d + step * (di != 0 && dj != 0 ? std::sqrt(2.0f) : 1.0f);
                const size_t n = size_t(nj) * size_t(side) + size_t(ni);
                // The region lookup comes last, so it is made only for spots inside the circle
                // that this step would bring nearer.
                if (next < m_distance[n] && (spot(ni, nj) - from).SquaredLengthXZ() <= radius * radius &&
                    isFree(ni, nj)) {
                    m_distance[n] = next;
                    open.push({next, int(n)});
                }
            }
    }
}

bool CEscortWalkField::Spot(const CVec3& p, int& i, int& j) const
{
    const int side = 2 * m_half + 1;
    // With m_from.x 2, step 0.5 and m_half 4, p.x 3.2 lies 2.4 steps away, rounds to 2 and gives i
    // = 6.
    i = int(std::lround((p.x - m_from.x) / m_step)) + m_half;
    j = int(std::lround((p.z - m_from.z) / m_step)) + m_half;
    return i >= 0 && j >= 0 && i < side && j < side;
}

float CEscortWalkField::OnSpot(const CVec3& p) const
{
    int i = 0, j = 0;
    if (!Spot(p, i, j))
        return std::numeric_limits<float>::infinity();
    return m_distance[size_t(j) * size_t(2 * m_half + 1) + size_t(i)];
}

float CEscortWalkField::At(const CVec3& p) const
{
    // The grid spot nearest p, or failing that the nearest of the eight round it and the step
    // from there: a body pressed to a wall stands where the grid spot beside it may not.
    const float unreached = std::numeric_limits<float>::infinity();
    int i = 0, j = 0;
    if (!Spot(p, i, j))
        return unreached;
    const float own = OnSpot(p);
    if (own != unreached)
        return own;
    const int side = 2 * m_half + 1;
    float best = unreached;
    for (int dj = -1; dj <= 1; ++dj)
        for (int di = -1; di <= 1; ++di) {
            const int ni = i + di, nj = j + dj;
            // An unreached neighbour stays infinite after the step is added, so best stays
            // infinite when none of them was reached.
            if (ni >= 0 && nj >= 0 && ni < side && nj < side)
                best = std::min(best, m_distance[size_t(nj) * size_t(side) + size_t(ni)] +
                                          m_step * (di != 0 && dj != 0 ? std::sqrt(2.0f) : 1.0f));
        }
    return best;
}

} // namespace Zelk
