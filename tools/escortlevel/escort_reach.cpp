#include "tools/escortlevel/escort_reach.h"
#include <algorithm>

namespace Zelk {

namespace {

// The edges of the body's free spots along one axis: the area's ends moved in by the
// radius, and every box's ends moved out by it, inside those.
std::vector<float> Edges(float lo, float hi, const std::vector<float>& boxLo, const std::vector<float>& boxHi,
                         float radius)
{
    std::vector<float> edges{lo + radius, hi - radius};
    for (size_t i = 0; i < boxLo.size(); ++i)
        for (float e : {boxLo[i] - radius, boxHi[i] + radius})
            if (e > lo + radius && e < hi - radius)
                edges.push_back(e);
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    return edges;
}

// The index of the interval of `edges` that holds v; -1 outside them.
int Interval(const std::vector<float>& edges, float v)
{
    if (edges.size() < 2 || v < edges.front() || v > edges.back())
        return -1;
    const auto it = std::upper_bound(edges.begin(), edges.end(), v);
    return std::min(int(it - edges.begin()) - 1, int(edges.size()) - 2);
}

} // namespace

CEscortReach::CEscortReach(const CEscortLevel& level, float radius)
{
    std::vector<float> loX, hiX, loZ, hiZ;
    for (size_t i = 0; i < level.boxMin.size(); ++i) {
        loX.push_back(level.boxMin[i].x);
        hiX.push_back(level.boxMax[i].x);
        loZ.push_back(level.boxMin[i].z);
        hiZ.push_back(level.boxMax[i].z);
    }
    m_xs = Edges(level.minX, level.maxX, loX, hiX, radius);
    m_zs = Edges(level.minZ, level.maxZ, loZ, hiZ, radius);
    if (m_xs.size() < 2 || m_zs.size() < 2 || m_xs.front() >= m_xs.back() || m_zs.front() >= m_zs.back()) {
        m_xs.clear();
        m_zs.clear();
        return;
    }
    const size_t w = m_xs.size() - 1, h = m_zs.size() - 1;
    // A cell lies wholly inside a grown box or wholly outside it: its middle tells.
    m_region.assign(w * h, 0);
    for (size_t j = 0; j < h; ++j)
        for (size_t i = 0; i < w; ++i) {
            const CVec3 middle(0.5f * (m_xs[i] + m_xs[i + 1]), 0.0f, 0.5f * (m_zs[j] + m_zs[j + 1]));
            if (EscortLevelBlockingBox(level, middle, middle, radius) >= 0)
                m_region[j * w + i] = -1;
        }
    // Regions: cells that share an edge of some length; a shared corner lets no body by.
    std::vector<int32_t> mark(w * h, -1);
    std::vector<size_t> stack;
    for (size_t start = 0; start < w * h; ++start) {
        if (m_region[start] < 0 || mark[start] >= 0)
            continue;
        mark[start] = m_regions;
        stack.push_back(start);
        while (!stack.empty()) {
            const size_t c = stack.back();
            stack.pop_back();
            const size_t i = c % w, j = c / w;
            const size_t next[4] = {i > 0 ? c - 1 : c, i + 1 < w ? c + 1 : c, j > 0 ? c - w : c,
                                    j + 1 < h ? c + w : c};
            for (size_t n : next)
                if (m_region[n] >= 0 && mark[n] < 0) {
                    mark[n] = m_regions;
                    stack.push_back(n);
                }
        }
        ++m_regions;
    }
    for (size_t c = 0; c < w * h; ++c)
        if (m_region[c] >= 0)
            m_region[c] = mark[c];
}

int CEscortReach::Cell(const CVec3& p) const
{
    const int i = Interval(m_xs, p.x), j = Interval(m_zs, p.z);
    return i < 0 || j < 0 ? -1 : j * int(m_xs.size() - 1) + i;
}

int CEscortReach::RegionOf(const CVec3& p) const
{
    // A spot on a cell's edge belongs to the cells on both sides: the first free one tells.
    const float e = 1e-4f;
    for (const CVec3& d : {CVec3(), CVec3(e, 0, e), CVec3(-e, 0, e), CVec3(e, 0, -e), CVec3(-e, 0, -e)}) {
        const int c = Cell(p + d);
        if (c >= 0 && m_region[size_t(c)] >= 0)
            return m_region[size_t(c)];
    }
    return -1;
}

bool CEscortReach::Joined(const CVec3& a, const CVec3& b) const
{
    const int r = RegionOf(a);
    return r >= 0 && r == RegionOf(b);
}

} // namespace Zelk
