#include "tools/escortlevel/escort_graphs.h"
#include "ai/navigation/spatial_graph.h"
#include "ai/navigation/walkable_grid.h"
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace Zelk {

namespace {

constexpr float kGridSpacing = 1.0f; // metres between the move graph's grid points
constexpr float kStringStep = 0.5f;  // longest step between the points of a string
constexpr float kStringReach = 1.0f; // metres a string runs on beyond the boxes that make its opening
constexpr float kJoinRadius = 1.5f;  // a string point is joined to every point this near that it can walk to
constexpr float kSamePoint = 0.15f;  // a string point this near a point already laid adds nothing
constexpr float kBucket = 4.0f;      // metres: side of the buckets of boxes and points
constexpr float kOutside = 100.0f;   // metres: depth of the walls that stand for the area's edges

struct Rect
{
    float minX, minZ, maxX, maxZ;
};

// Uniform buckets over the plane, each listing the items whose rectangle touches it.
class Buckets
{
  public:
    void Add(const Rect& r, int item)
    {
        for (int i = Cell(r.minX); i <= Cell(r.maxX); ++i)
            for (int j = Cell(r.minZ); j <= Cell(r.maxZ); ++j)
                m_cells[Key(i, j)].push_back(item);
    }
    /// Items whose rectangle may touch r, each once, in increasing order.
    std::vector<int> Near(const Rect& r) const
    {
        std::vector<int> found;
        for (int i = Cell(r.minX); i <= Cell(r.maxX); ++i)
            for (int j = Cell(r.minZ); j <= Cell(r.maxZ); ++j)
                if (auto it = m_cells.find(Key(i, j)); it != m_cells.end())
                    found.insert(found.end(), it->second.begin(), it->second.end());
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }

  private:
    static int Cell(float v) { return int(std::floor(v / kBucket)); }
    static long long Key(int i, int j) { return (long long)i * 1000003LL + j; }
    std::unordered_map<long long, std::vector<int>> m_cells;
};

// The level's boxes and doors, looked up near a point or a segment: the move graph goes
// through neither (an escort pushing a door alone holds its leaves only part open).
class BoxWorld
{
  public:
    explicit BoxWorld(const CEscortLevel& level) : m_level(level)
    {
        for (size_t i = 0; i < level.boxMin.size(); ++i)
            Add(level.boxMin[i], level.boxMax[i]);
        for (size_t i = 0; i < level.doorMin.size(); ++i)
            Add(level.doorMin[i], level.doorMax[i]);
    }
    /// A body of the given radius stands at a (a = b) or walks from a to b inside the area
    /// without touching a box or a door.
    bool Clear(const CVec3& a, const CVec3& b, float radius) const
    {
        if (!EscortLevelIsFree(m_level, a, radius) || !EscortLevelIsFree(m_level, b, radius))
            return false;
        const Rect span{std::min(a.x, b.x) - radius, std::min(a.z, b.z) - radius, std::max(a.x, b.x) + radius,
                        std::max(a.z, b.z) + radius};
        for (int i : m_buckets.Near(span))
            if (EscortBoxBlocks(m_min[size_t(i)], m_max[size_t(i)], a, b, radius))
                return false;
        return true;
    }

  private:
    void Add(const CVec3& min, const CVec3& max)
    {
        m_buckets.Add(Rect{min.x, min.z, max.x, max.z}, int(m_min.size()));
        m_min.push_back(min);
        m_max.push_back(max);
    }

    const CEscortLevel& m_level;
    std::vector<CVec3> m_min, m_max; // the boxes', then the doors'
    Buckets m_buckets;
};

// The walls that make openings: the boxes, and four deep walls just outside the area.
std::vector<Rect> Walls(const CEscortLevel& level)
{
    std::vector<Rect> walls;
    for (size_t i = 0; i < level.boxMin.size(); ++i)
        walls.push_back(Rect{level.boxMin[i].x, level.boxMin[i].z, level.boxMax[i].x, level.boxMax[i].z});
    const float o = kOutside;
    walls.push_back(Rect{level.minX - o, level.minZ - o, level.minX, level.maxZ + o});
    walls.push_back(Rect{level.maxX, level.minZ - o, level.maxX + o, level.maxZ + o});
    walls.push_back(Rect{level.minX - o, level.minZ - o, level.maxX + o, level.minZ});
    walls.push_back(Rect{level.minX - o, level.maxZ, level.maxX + o, level.maxZ + o});
    return walls;
}

struct Segment
{
    CVec3 a, b;
};

// The midlines of the narrow openings between two walls. Walls apart along x by a body's
// width to kNarrowOpening make an opening whose midline runs along z, halfway between
// them, over the stretch where they face each other (or, when they do not, the gap
// between their ends) and kStringReach beyond; likewise along z. The host's body is a
// square, so walls meeting corner to corner leave a way along both midlines.
std::vector<Segment> OpeningMidlines(const std::vector<Rect>& walls, float narrowest)
{
    std::vector<Segment> lines;
    for (size_t i = 0; i < walls.size(); ++i)
        for (size_t j = i + 1; j < walls.size(); ++j) {
            const Rect& p = walls[i];
            const Rect& q = walls[j];
            const float gapX = std::max(q.minX - p.maxX, p.minX - q.maxX);
            const float gapZ = std::max(q.minZ - p.maxZ, p.minZ - q.maxZ);
            if (std::max(gapX, gapZ) > kNarrowOpening)
                continue;
            if (gapX >= narrowest) {
                const float x = p.maxX < q.minX ? 0.5f * (p.maxX + q.minX) : 0.5f * (q.maxX + p.minX);
                const float from = std::max(p.minZ, q.minZ), to = std::min(p.maxZ, q.maxZ);
                lines.push_back(Segment{CVec3(x, kEscortBodyMiddle, std::min(from, to) - kStringReach),
                                        CVec3(x, kEscortBodyMiddle, std::max(from, to) + kStringReach)});
            }
            if (gapZ >= narrowest) {
                const float z = p.maxZ < q.minZ ? 0.5f * (p.maxZ + q.minZ) : 0.5f * (q.maxZ + p.minZ);
                const float from = std::max(p.minX, q.minX), to = std::min(p.maxX, q.maxX);
                lines.push_back(Segment{CVec3(std::min(from, to) - kStringReach, kEscortBodyMiddle, z),
                                        CVec3(std::max(from, to) + kStringReach, kEscortBodyMiddle, z)});
            }
        }
    return lines;
}

// The points laid so far, found by position.
class PointSet
{
  public:
    int Add(const CVec3& p)
    {
        const float r = 0.0f;
        m_buckets.Add(Rect{p.x - r, p.z - r, p.x + r, p.z + r}, int(m_points.size()));
        m_points.push_back(p);
        return int(m_points.size()) - 1;
    }
    std::vector<int> Within(const CVec3& p, float radius) const
    {
        std::vector<int> found;
        for (int i : m_buckets.Near(Rect{p.x - radius, p.z - radius, p.x + radius, p.z + radius}))
            if ((m_points[size_t(i)] - p).SquaredLengthXZ() <= radius * radius)
                found.push_back(i);
        return found;
    }
    const std::vector<CVec3>& Points() const { return m_points; }

  private:
    Buckets m_buckets;
    std::vector<CVec3> m_points;
};

// Copies the points with an arc and the arcs (both ways) into the graph, in order.
bool AddToGraph(const std::vector<CVec3>& points, const std::vector<std::pair<int, int>>& links,
                CSpatialGraph& out)
{
    std::vector<uint8_t> joined(points.size(), 0);
    for (const auto& [a, b] : links)
        joined[size_t(a)] = joined[size_t(b)] = 1;
    std::vector<CGraphNode*> nodes(points.size(), nullptr);
    for (size_t i = 0; i < points.size(); ++i)
        if (joined[i])
            nodes[i] = AddNodeAtPosition(out, points[i]);
    for (const auto& [a, b] : links) {
        CGraphNode* from = nodes[size_t(a)];
        CGraphNode* to = nodes[size_t(b)];
        if (from == nullptr || to == nullptr)
            continue;
        CGraphArcData arc;
        arc.length = arc.cost = (to->GetPosition() - from->GetPosition()).Length();
        out.AddArc(arc, from, to);
        out.AddArc(arc, to, from);
    }
    return out.GetNodeCount() > 0;
}

} // namespace

bool BuildEscortGridGraph(const CEscortLevel& level, float spacing, float clearance, CSpatialGraph& out)
{
    CSpatialGraph grid;
    const int w = int((level.maxX - level.minX) / spacing);
    const int h = int((level.maxZ - level.minZ) / spacing);
    const CVec3 origin(level.minX + spacing * 0.5f, kEscortBodyMiddle, level.minZ + spacing * 0.5f);
    BuildWalkableGridGraph(grid, origin, w, h, spacing, 2.0f * kEscortBodyRadius);
    // The host's can-go test also joins grid points that lie inside one wall or closer to
    // it than `clearance` (a ray that starts there is not stopped by it): such islands
    // would be found as the nearest node of a body beside the wall, and no path leads
    // there. A point left without an arc is left out too.
    const size_t count = size_t(grid.GetHighestNodeIndex() + 1);
    std::vector<CVec3> points(count);
    std::vector<uint8_t> free(count, 0);
    for (int32_t i = 0; i <= grid.GetHighestNodeIndex(); ++i)
        if (const CGraphNode* node = grid.GetNode(i)) {
            points[size_t(i)] = node->GetPosition();
            free[size_t(i)] = EscortLevelIsFree(level, node->GetPosition(), clearance) ? 1 : 0;
        }
    // The grid lists each arc both ways: one link a pair.
    std::vector<std::pair<int, int>> links;
    for (int32_t i = 0; i <= grid.GetHighestArcIndex(); ++i)
        if (const CGraphArc* arc = grid.GetArc(i)) {
            const int from = arc->GetFrom()->GetIndex(), to = arc->GetTo()->GetIndex();
            if (from < to && free[size_t(from)] && free[size_t(to)])
                links.emplace_back(from, to);
        }
    return AddToGraph(points, links, out);
}

bool BuildEscortMoveGraph(const CEscortLevel& level, CSpatialGraph& out)
{
    const float radius = kEscortBodyRadius + kMoveGraphMargin;
    const BoxWorld world(level);
    PointSet set;
    std::vector<std::pair<int, int>> links;
    // The grid, joined to its 8 neighbours.
    const int w = int((level.maxX - level.minX) / kGridSpacing);
    const int h = int((level.maxZ - level.minZ) / kGridSpacing);
    std::vector<int> grid(size_t(w) * size_t(h), -1);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const CVec3 p(level.minX + kGridSpacing * (float(i) + 0.5f), kEscortBodyMiddle,
                          level.minZ + kGridSpacing * (float(j) + 0.5f));
            if (world.Clear(p, p, radius))
                grid[size_t(j) * size_t(w) + size_t(i)] = set.Add(p);
        }
    const int steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            for (const auto& s : steps) {
                const int ni = i + s[0], nj = j + s[1];
                if (ni < 0 || ni >= w || nj >= h)
                    continue;
                const int a = grid[size_t(j) * size_t(w) + size_t(i)];
                const int b = grid[size_t(nj) * size_t(w) + size_t(ni)];
                if (a >= 0 && b >= 0 && world.Clear(set.Points()[size_t(a)], set.Points()[size_t(b)], radius))
                    links.emplace_back(a, b);
            }
    // Strings on the openings' midlines, each point joined to the points near it.
    const size_t gridPoints = set.Points().size();
    for (const Segment& line : OpeningMidlines(Walls(level), 2.0f * radius)) {
        const float length = std::sqrt((line.b - line.a).SquaredLengthXZ());
        const int n = std::max(1, int(std::ceil(length / kStringStep)));
        for (int k = 0; k <= n; ++k) {
            const CVec3 p = line.a + (line.b - line.a) * (float(k) / float(n));
            if (world.Clear(p, p, radius) && set.Within(p, kSamePoint).empty())
                set.Add(p);
        }
    }
    for (size_t s = gridPoints; s < set.Points().size(); ++s) {
        const CVec3 p = set.Points()[s];
        for (int other : set.Within(p, kJoinRadius))
            // Between two string points, the link is made once, from the later one.
            if (size_t(other) < s && world.Clear(p, set.Points()[size_t(other)], radius))
                links.emplace_back(other, int(s));
    }
    return AddToGraph(set.Points(), links, out);
}

} // namespace Zelk
