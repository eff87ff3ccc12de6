#include "tools/escortlevel/escort_graphs.h"
#include "ai/navigation/spatial_graph.h"
#include "ai/navigation/walkable_grid.h"
#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace Zelk {

namespace {

constexpr float kStringReach = 1.0f;  // metres a string runs on beyond the boxes that make its opening
constexpr float kSamePoint = 0.15f;   // a string point this near a point already laid adds nothing
constexpr float kOnLine = 0.01f;      // metres off a string's line that still lie on it
constexpr float kBucket = 4.0f;       // metres: side of the buckets of boxes and points
constexpr float kOutside = 100.0f;    // metres: depth of the walls that stand for the area's edges
constexpr float kThickestWall = 1.0f; // metres: a gap between walls facing over more is a passage
constexpr int kWaysMostJoins = 4;     // links a string point of the ways graph makes at most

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
    float depth;  // how far the walls face each other (negative when they do not)
    float radius; // what a body on it keeps from the walls: its half width and a margin
};

// What a body on the midline of an opening `width` wide keeps from its walls: its half
// width and kMoveGraphMargin where that leaves kLeastMoveGraphMargin to spare on both
// sides; in a narrower opening a quarter of the room beside the body, so that an opening
// a body passes stays passable.
float StringRadius(float width)
{
    const float room = width - 2.0f * kEscortBodyRadius;
    const bool roomy = 0.5f * room >= kMoveGraphMargin + kLeastMoveGraphMargin;
    return kEscortBodyRadius + (roomy ? kMoveGraphMargin : 0.25f * room);
}

// The midlines of the narrow openings between two walls. Walls apart along x by more
// than a body's width (by any amount: the VIP walks through a door 5 mm wider than it),
// up to `widest`, make an opening whose midline runs along z, halfway between them, over
// the stretch where they face each other (or, when they do not, the gap between their
// ends) and kStringReach beyond; likewise along z. The host's body is a square, so walls
// meeting corner to corner leave a way along both midlines.
std::vector<Segment> OpeningMidlines(const std::vector<Rect>& walls, float widest)
{
    const float body = 2.0f * kEscortBodyRadius;
    std::vector<Segment> lines;
    for (size_t i = 0; i < walls.size(); ++i)
        for (size_t j = i + 1; j < walls.size(); ++j) {
            const Rect& p = walls[i];
            const Rect& q = walls[j];
            const float gapX = std::max(q.minX - p.maxX, p.minX - q.maxX);
            const float gapZ = std::max(q.minZ - p.maxZ, p.minZ - q.maxZ);
            if (std::max(gapX, gapZ) > widest)
                continue;
            if (gapX > body) {
                const float x = p.maxX < q.minX ? 0.5f * (p.maxX + q.minX) : 0.5f * (q.maxX + p.minX);
                const float from = std::max(p.minZ, q.minZ), to = std::min(p.maxZ, q.maxZ);
                lines.push_back(Segment{CVec3(x, kEscortBodyMiddle, std::min(from, to) - kStringReach),
                                        CVec3(x, kEscortBodyMiddle, std::max(from, to) + kStringReach),
                                        to - from, StringRadius(gapX)});
            }
            if (gapZ > body) {
                const float z = p.maxZ < q.minZ ? 0.5f * (p.maxZ + q.minZ) : 0.5f * (q.maxZ + p.minZ);
                const float from = std::max(p.minX, q.minX), to = std::min(p.maxX, q.maxX);
                lines.push_back(Segment{CVec3(std::min(from, to) - kStringReach, kEscortBodyMiddle, z),
                                        CVec3(std::max(from, to) + kStringReach, kEscortBodyMiddle, z),
                                        to - from, StringRadius(gapZ)});
            }
        }
    return lines;
}

// The points laid so far, found by position, each with what a body on it keeps from the
// walls (its half width and a margin).
class PointSet
{
  public:
    int Add(const CVec3& p, float radius)
    {
        m_buckets.Add(Rect{p.x, p.z, p.x, p.z}, int(m_points.size()));
        m_points.push_back(p);
        m_radius.push_back(radius);
        return int(m_points.size()) - 1;
    }
    /// What a body keeps from the walls on its way between two points: the lesser of theirs.
    float Radius(int a, int b) const { return std::min(m_radius[size_t(a)], m_radius[size_t(b)]); }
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
    std::vector<float> m_radius;
};

// True when a point already laid lies within kSamePoint of p on the line through `line`
// (overlapping strings): p adds nothing to the move graph. One beside the line (a string
// across it, a grid point) does not stand for it: a square body steps along the string to
// p and on across, where the diagonal step to that point can graze a door's jamb.
bool SameAsPointOnLine(const PointSet& set, const CVec3& p, const Segment& line)
{
    const CVec3 along = CVec3(line.b.x - line.a.x, 0.0f, line.b.z - line.a.z).GetNormalized();
    for (int other : set.Within(p, kSamePoint)) {
        const CVec3 d = set.Points()[size_t(other)] - p;
        if (std::fabs(d.x * along.z - d.z * along.x) < kOnLine)
            return true;
    }
    return false;
}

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

// How a graph that follows the level is laid: a grid, and strings on the midlines of
// the openings too narrow to be sure of holding a grid line.
struct GraphShape
{
    float spacing;    // metres between the grid's points
    float widest;     // widest opening that gets a string (metres)
    float stringStep; // longest step between the points of a string
    float joinRadius; // a string point is joined to every point this near that it can walk to
    // At most this many of them (the nearest; 0: all): among crates packed close, the
    // strings of neighbouring openings cross and overlap, and a point would be joined to
    // dozens of others.
    int mostJoins;
    // A sparse grid: midlines on one line that overlap become one string, with a point at
    // its middle (the walls of rings, shelves or rooms in a row make many such lines, and
    // their strings' points would fall between one another), and a string point that
    // reaches no grid point within the join radius (those nearest stand too close to a
    // wall) is joined to the nearest within two spacings that it can walk to.
    bool sparse;
    // Every gap through a wall (walls facing each other over kThickestWall or less) keeps
    // its own points where its string would lay them alone, laid after the strings: its
    // very middle and kStringReach beyond it on both sides (or nearer, where a body first
    // stands clear). A way in through the gap then runs from the floor behind it to its
    // middle, in the gap's own direction, and the access-way rule, which keeps one way
    // within 10 degrees, cannot pass it over for ways on either side of it.
    bool gapPoints;
};

// The midlines merged where they lie on one line and overlap (they run along x or z).
std::vector<Segment> MergedMidlines(std::vector<Segment> lines)
{
    // Along z (x fixed) first, then along x; on one line, by where they start.
    const auto key = [](const Segment& s) {
        const bool alongZ = s.a.x == s.b.x;
        return std::make_tuple(alongZ ? 0 : 1, std::lround((alongZ ? s.a.x : s.a.z) * 100.0f),
                               alongZ ? s.a.z : s.a.x);
    };
    std::sort(lines.begin(), lines.end(),
              [&](const Segment& p, const Segment& q) { return key(p) < key(q); });
    std::vector<Segment> merged;
    for (const Segment& s : lines) {
        if (!merged.empty()) {
            Segment& last = merged.back();
            const auto [lineA, coordA, startA] = key(last);
            const auto [lineB, coordB, startB] = key(s);
            const float end = lineA == 0 ? last.b.z : last.b.x;
            if (lineA == lineB && coordA == coordB && startB <= end) {
                last.radius = std::min(last.radius, s.radius);
                if (lineA == 0)
                    last.b.z = std::max(last.b.z, s.b.z);
                else
                    last.b.x = std::max(last.b.x, s.b.x);
                continue;
            }
        }
        merged.push_back(s);
    }
    return merged;
}

// The grid, joined to its 8 neighbours, then the strings, each point joined to the
// points near it: no point closer to a box or the area's edge than a body's half width
// (plus kMoveGraphMargin, less on a string through an opening too narrow for it), every
// arc clear for the body on its whole length.
bool BuildFollowingGraph(const CEscortLevel& level, const GraphShape& shape, CSpatialGraph& out)
{
    const float radius = kEscortBodyRadius + kMoveGraphMargin;
    const BoxWorld world(level);
    PointSet set;
    std::vector<std::pair<int, int>> links;
    const int w = int((level.maxX - level.minX) / shape.spacing);
    const int h = int((level.maxZ - level.minZ) / shape.spacing);
    std::vector<int> grid(size_t(w) * size_t(h), -1);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const CVec3 p(level.minX + shape.spacing * (float(i) + 0.5f), kEscortBodyMiddle,
                          level.minZ + shape.spacing * (float(j) + 0.5f));
            if (world.Clear(p, p, radius))
                grid[size_t(j) * size_t(w) + size_t(i)] = set.Add(p, radius);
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
    const size_t gridPoints = set.Points().size();
    std::vector<Segment> lines = OpeningMidlines(Walls(level), shape.widest);
    std::vector<Segment> gaps;
    if (shape.gapPoints)
        for (const Segment& line : lines)
            if (line.depth >= 0.0f && line.depth <= kThickestWall)
                gaps.push_back(line);
    if (shape.sparse)
        lines = MergedMidlines(std::move(lines));
    for (const Segment& line : lines) {
        const float length = std::sqrt((line.b - line.a).SquaredLengthXZ());
        int n = std::max(1, int(std::ceil(length / shape.stringStep)));
        if (shape.sparse)
            n += n % 2;
        for (int k = 0; k <= n; ++k) {
            const CVec3 p = line.a + (line.b - line.a) * (float(k) / float(n));
            // The sparse ways graph keeps to one point a spot, as its arcs must stay few.
            const bool laid =
                shape.sparse ? !set.Within(p, kSamePoint).empty() : SameAsPointOnLine(set, p, line);
            if (world.Clear(p, p, line.radius) && !laid)
                set.Add(p, line.radius);
        }
    }
    // Each gap's middle and the two ends of its own string, laid exactly (a point already
    // there serves): the middles are joined as string points are, a gap's ends laid here
    // only to its middle.
    const auto layExactly = [&](const CVec3& p, float clearance) {
        if (!world.Clear(p, p, clearance))
            return -1;
        const std::vector<int> there = set.Within(p, kOnLine);
        return there.empty() ? set.Add(p, clearance) : there.front();
    };
    // An end a body does not stand clear at (a wall or the area's edge stands there within
    // a body's width, plus the margin) moves back toward the gap to the first spot where
    // it does, but stays a body's half width past the walls' faces: the floor behind the
    // gap keeps its point.
    const auto layEnd = [&](const CVec3& middle, const CVec3& end, const Segment& gap) {
        const CVec3 out = end - middle;
        const float reach = std::sqrt(out.SquaredLengthXZ());
        const float nearest = 0.5f * gap.depth + gap.radius;
        int at = -1;
        for (float d = reach; at < 0 && d >= nearest; d -= kOnLine)
            at = layExactly(middle + out * (d / reach), gap.radius);
        return at;
    };
    std::vector<int> gapMiddles;
    for (const Segment& gap : gaps)
        gapMiddles.push_back(layExactly((gap.a + gap.b) * 0.5f, gap.radius));
    const size_t gapEnds = set.Points().size();
    std::vector<std::pair<int, int>> gapLinks;
    for (size_t g = 0; g < gaps.size(); ++g) {
        const CVec3 middle = (gaps[g].a + gaps[g].b) * 0.5f;
        for (const CVec3& end : {gaps[g].a, gaps[g].b})
            if (const int at = layEnd(middle, end, gaps[g]);
                at >= 0 && gapMiddles[g] >= 0 && at != gapMiddles[g])
                gapLinks.emplace_back(std::min(at, gapMiddles[g]), std::max(at, gapMiddles[g]));
    }
    for (size_t s = gridPoints; s < gapEnds; ++s) {
        const CVec3 p = set.Points()[s];
        bool toGrid = false;
        std::vector<std::pair<float, int>> joins;
        for (int other : set.Within(p, shape.joinRadius))
            // Between two string points, the link is made once, from the later one.
            if (size_t(other) < s)
                joins.emplace_back((set.Points()[size_t(other)] - p).SquaredLengthXZ(), other);
        std::sort(joins.begin(), joins.end());
        int joined = 0;
        for (const auto& [distance, other] : joins)
            if ((shape.mostJoins == 0 || joined < shape.mostJoins) &&
                world.Clear(p, set.Points()[size_t(other)], set.Radius(int(s), other))) {
                links.emplace_back(other, int(s));
                toGrid = toGrid || size_t(other) < gridPoints;
                ++joined;
            }
        if (toGrid || !shape.sparse)
            continue;
        std::vector<std::pair<float, int>> near;
        for (int other : set.Within(p, 2.0f * shape.spacing))
            if (size_t(other) < gridPoints)
                near.emplace_back((set.Points()[size_t(other)] - p).SquaredLengthXZ(), other);
        std::sort(near.begin(), near.end());
        for (const auto& [distance, other] : near)
            if (world.Clear(p, set.Points()[size_t(other)], set.Radius(int(s), other))) {
                links.emplace_back(other, int(s));
                break;
            }
    }
    if (!gapLinks.empty()) {
        std::set<std::pair<int, int>> linked(links.begin(), links.end());
        for (const auto& link : gapLinks)
            if (linked.insert(link).second &&
                world.Clear(set.Points()[size_t(link.first)], set.Points()[size_t(link.second)],
                            set.Radius(link.first, link.second)))
                links.push_back(link);
    }
    return AddToGraph(set.Points(), links, out);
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
    return BuildFollowingGraph(level, GraphShape{1.0f, kNarrowOpening, 0.5f, 1.5f, 0, false, false}, out);
}

float EscortWaysGraphSpacing(const CEscortLevel& level)
{
    const float area = (level.maxX - level.minX) * (level.maxZ - level.minZ);
    return std::max(kWaysGridLeast, std::sqrt(area / kWaysGridPoints));
}

bool BuildEscortWaysGraph(const CEscortLevel& level, CSpatialGraph& out)
{
    const float spacing = EscortWaysGraphSpacing(level);
    // An opening a grid line may miss gets a string: one narrower than a spacing and a
    // body's width with a margin. Every spot lies within 0.71 spacings of a grid point, so
    // a string point joined to those within 0.75 reaches the grid where it is free.
    const float widest = spacing + 2.0f * kEscortBodyRadius + 0.5f;
    const float reach = 0.75f * spacing;
    return BuildFollowingGraph(level, GraphShape{spacing, widest, reach, reach, kWaysMostJoins, true, true},
                               out);
}

} // namespace Zelk
