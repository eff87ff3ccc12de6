// The collision-tree builder.
#include "graphics/scene/worldbuild/collisionbuild.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "graphics/core/bbox.h"
#include "graphics/scene/collision.h"
#include "graphics/scene/geometry.h"
#include "graphics/scene/world.h"

namespace {

// Builds collision trees over triangle lists and attaches them to world sectors and geometries.
// CollisionBuild checks its limits and runs a TreeBuilder, which permutes a list of triangle
// indices in place: Node splits a range of that list in two and recurses, appending one record per
// split, while a small enough range becomes a leaf that stores its start and length. Build then
// copies the records and the final permutation into a CollisionData. The two attaching functions
// finish the new tree before they destroy the old one, then read it back to learn whether it was
// stored.
float Axis(const V3d& v, int k)
{
    return k == 0 ? v.x : k == 1 ? v.y : v.z;
}

// Meant for one Build per object, since nodes_ is not cleared between calls. The vertex and
// triangle arrays are borrowed and must stay valid while Build runs.
class TreeBuilder
{
  public:
    TreeBuilder(const V3d* vertices, const uint16_t* triangles, uint32_t leaf)
        : vertices_(vertices), triangles_(triangles), leaf_(leaf)
    {
    }

    CollisionData* Build(int32_t count)
    {
        order_.resize(size_t(count));
        std::iota(order_.begin(), order_.end(), uint16_t(0));
        CollisionTreeRef root;
        // Runs before CollisionDataCreate because the number of nodes is known only after the
        // recursion. If all triangles fit in one leaf, nodes_ stays empty and the tree is just the
        // remap.
        if (!Node(0, uint32_t(count), 0, &root)) {
            return nullptr;
        }
        BBox box;
        BBoxInitialize(&box, &Vertex(0, 0));
        for (int32_t t = 0; t < count; ++t) {
            for (int i = 0; i < 3; ++i) {
                BBoxAddPoint(&box, &Vertex(uint32_t(t), i));
            }
        }
        CollisionData* data = CollisionDataCreate(count, int32_t(nodes_.size()), &box, kCollisionDataRemap);
        if (!data) {
            return nullptr;
        }
        std::copy(nodes_.begin(), nodes_.end(), data->nodes);
        std::copy(order_.begin(), order_.end(), data->remap);
        return data;
    }

  private:
    // Takes a triangle's own index, not its position in order_. Corner 2 of triangle 5 reads entry
    // 4 * 5 + 2 = 22; entry 23 is that triangle's material and is skipped.
    const V3d& Vertex(uint32_t triangle, int corner) const
    {
        return vertices_[triangles_[4 * triangle + uint32_t(corner)]];
    }

    float Centre(uint16_t triangle, int k) const
    {
        return (Axis(Vertex(triangle, 0), k) + Axis(Vertex(triangle, 1), k) + Axis(Vertex(triangle, 2), k)) /
               3.0f;
    }

    // Scans all three corners of the triangles at positions [begin, end). The range must not be
    // empty, because the first triangle supplies the starting value.
    float Extreme(uint32_t begin, uint32_t end, int k, bool largest) const
    {
        float value = Axis(Vertex(order_[begin], 0), k);
        for (uint32_t p = begin; p < end; ++p) {
            for (int i = 0; i < 3; ++i) {
                const float c = Axis(Vertex(order_[p], i), k);
                value = largest ? std::max(value, c) : std::min(value, c);
            }
        }
        return value;
    }

    BBox Bounds(uint32_t begin, uint32_t end) const
    {
        BBox box;
        BBoxInitialize(&box, &Vertex(order_[begin], 0));
        for (uint32_t p = begin; p < end; ++p) {
            for (int i = 0; i < 3; ++i) {
                BBoxAddPoint(&box, &Vertex(order_[p], i));
            }
        }
        return box;
    }

    // Half the surface is enough, as costs are only compared with each other. A 2 by 3 by 4 box
    // gives 6 + 12 + 8 = 26.
    static float HalfArea(const BBox& box)
    {
        const float dx = box.sup.x - box.inf.x;
        const float dy = box.sup.y - box.inf.y;
        const float dz = box.sup.z - box.inf.z;
        return dx * dy + dy * dz + dz * dx;
    }

    // The split of [begin, end): sorted by centre on the chosen axis, the
    // left part ending at the returned position. Near the root, the
    // cheapest of a few candidate planes per axis by surface area times
    // triangles (so a floor and the walls standing on it part on y); deeper
    // down, and when no plane separates anything, the median.
    uint32_t Split(uint32_t begin, uint32_t end, int32_t depth, int* axis)
    {
        const uint32_t count = end - begin;
        float bestCost = -1.0f;
        uint32_t bestSplit = begin + count / 2;
        int bestAxis = -1;
        if (depth < kSurfaceAreaDepth) {
            for (int k = 0; k < 3; ++k) {
                // Sorting puts the lowest and highest centre at the ends of the range and lets the
                // scan below stop at the first centre beyond the plane.
                SortBy(begin, end, k);
                for (int c = 1; c < kCandidates; ++c) {
                    // Candidates at fractions of the centres' range, moved to the first centre beyond.
                    const float low = Centre(order_[begin], k);
                    const float high = Centre(order_[end - 1], k);
                    // With centres from 0 to 16 the seven planes lie at 2, 4, 6 and so on up to
                    // 14.
                    const float plane = low + (high - low) * float(c) / float(kCandidates);
                    uint32_t split = begin;
                    while (split < end && Centre(order_[split], k) <= plane) {
                        ++split;
                    }
                    // A plane with all centres on one side would leave an empty part, which Bounds
                    // cannot take and which would make the recursion pointless.
                    if (split == begin || split == end) {
                        continue;
                    }
                    const float cost = HalfArea(Bounds(begin, split)) * float(split - begin) +
                                       HalfArea(Bounds(split, end)) * float(end - split);
                    if (bestCost < 0.0f || cost < bestCost) {
                        bestCost = cost;
                        bestSplit = split;
                        bestAxis = k;
                    }
                }
            }
        }
        // Reached below the surface-area levels, or when each candidate was skipped, as happens if
        // all centres coincide. The range may be in any order here, so the extents are found by a
        // full scan.
        if (bestAxis < 0) {
            float low[3];
            float high[3];
            for (int k = 0; k < 3; ++k) {
                low[k] = high[k] = Centre(order_[begin], k);
                for (uint32_t p = begin; p < end; ++p) {
                    low[k] = std::min(low[k], Centre(order_[p], k));
                    high[k] = std::max(high[k], Centre(order_[p], k));
                }
            }
            bestAxis = high[0] - low[0] >= high[1] - low[1] && high[0] - low[0] >= high[2] - low[2] ? 0
                       : high[1] - low[1] >= high[2] - low[2]                                       ? 1
                                                                                                    : 2;
            bestSplit = begin + count / 2;
        }
        // The trials leave the range sorted on the last axis tried, so it is sorted again on the
        // chosen one. The position is still right because SortBy gives the same order each time.
        SortBy(begin, end, bestAxis);
        *axis = bestAxis;
        return bestSplit;
    }

    // Equal centres are ordered by triangle index. This makes the order total, so a repeated sort
    // reproduces the sequence in which a split position was counted.
    void SortBy(uint32_t begin, uint32_t end, int k)
    {
        std::sort(order_.begin() + begin, order_.begin() + end, [&](uint16_t a, uint16_t b) {
            const float ca = Centre(a, k);
            const float cb = Centre(b, k);
            return ca < cb || (ca == cb && a < b);
        });
    }

    // Writes into ref either a leaf or an inner node for [begin, end). Deeper calls reorder
    // triangles only inside their own range, so values and leaf positions already taken from other
    // ranges stay valid.
    bool Node(uint32_t begin, uint32_t end, int32_t depth, CollisionTreeRef* ref)
    {
        const uint32_t count = end - begin;
        // At the depth limit a range becomes a leaf whatever its size, and the build fails if the
        // count is above kCollisionMaxLeaf. Below the 16 surface-area levels, halving 65535
        // triangles reaches 8 after 13 more levels, 29 in all.
        if (count <= leaf_ || depth >= kCollisionMaxDepth) {
            *ref = {0, uint8_t(count), uint16_t(begin)};
            return count <= kCollisionMaxLeaf;
        }
        int k = 0;
        const uint32_t middle = Split(begin, end, depth, &k);
        const size_t index = nodes_.size();
        // Reserves the slot before the children add theirs, so the root is node 0 and a parent
        // precedes its children. The record is filled in a local and stored by index, since a
        // deeper push_back may move the vector's storage.
        nodes_.push_back({});
        const uint8_t axis = uint8_t(4 * k);
        CollisionTreeNode node;
        // A triangle is placed by its centre and may cross the plane, so leftValue can exceed
        // rightValue and the two sides then overlap.
        node.leftValue = Extreme(begin, middle, k, true);
        node.rightValue = Extreme(middle, end, k, false);
        if (!Node(begin, middle, depth + 1, &node.left) || !Node(middle, end, depth + 1, &node.right)) {
            return false;
        }
        // Must follow both calls: each child writes its whole ref, including its own axis or 0 for
        // a leaf, while the ref stored here has to carry this node's axis.
        node.left.axis = axis;
        node.right.axis = axis;
        nodes_[index] = node;
        *ref = {axis, kCollisionInnerNode, uint16_t(index)};
        return true;
    }

    /// Levels split by surface area; below them median splits keep the
    /// depth of 65535 triangles in leaves of 8 within 32.
    static constexpr int32_t kSurfaceAreaDepth = 16;
    static constexpr int kCandidates = 8;

    const V3d* vertices_;
    const uint16_t* triangles_;
    uint32_t leaf_;
    std::vector<uint16_t> order_;
    std::vector<CollisionTreeNode> nodes_;
};

} // namespace

CollisionData* CollisionBuild(const V3d* vertices, const uint16_t* triangles, int32_t count,
                              uint32_t leafTriangles)
{
    // Triangle indices, leaf positions and node indices are held in 16 bits, hence the upper limit
    // on count. A leaf size of at least 1 means a range being split has two or more triangles, so
    // neither half is empty.
    if (count <= 0 || count > 0xFFFF || leafTriangles == 0 || leafTriangles > kCollisionMaxLeaf) {
        return nullptr;
    }
    return TreeBuilder(vertices, triangles, leafTriangles).Build(count);
}

bool WorldBuildCollision(World* world, uint32_t leafTriangles)
{
    struct Context
    {
        uint32_t leaf;
        bool ok;
    } context = {leafTriangles, true};
    WorldForAllSectors(
        world,
        [](WorldSector* sector, void* data) -> WorldSector* {
            auto* context = static_cast<Context*>(data);
            // Skipped sectors do not count as failures.
            if (sector->numTriangles == 0 || !sector->vertices) {
                return sector;
            }
            // Passing the first triangle's vertex array treats the sector's triangle records as
            // one run of 16-bit values, four to a record.
            CollisionData* tree = CollisionBuild(sector->vertices, sector->triangles[0].vertex,
                                                 sector->numTriangles, context->leaf);
            if (!tree) {
                context->ok = false;
                return nullptr;
            }
            // The old tree goes only after the new one exists, so a failed build leaves the sector
            // as it was. Sectors already handled keep their new trees.
            WorldSectorDestroyCollisionData(sector);
            WorldSectorSetCollisionData(sector, tree);
            if (WorldSectorGetCollisionData(sector) != tree) {
                // The collision plug-in is not attached.
                CollisionDataDestroy(tree);
                context->ok = false;
                return nullptr;
            }
            return sector;
        },
        &context);
    return context.ok;
}

bool GeometryBuildCollision(Geometry* geometry, uint32_t leafTriangles)
{
    // Empty and native geometries report success without getting a tree.
    if (geometry->numTriangles == 0 || (geometry->format & kGeometryNative)) {
        return true;
    }
    // The tree is made from the first morph target's positions only.
    CollisionData* tree = CollisionBuild(geometry->morphTargets[0].vertices, geometry->triangles[0].vertex,
                                         geometry->numTriangles, leafTriangles);
    if (!tree) {
        return false;
    }
    GeometryDestroyCollisionData(geometry);
    GeometrySetCollisionData(geometry, tree);
    if (GeometryGetCollisionData(geometry) != tree) {
        CollisionDataDestroy(tree);
        return false;
    }
    return true;
}
