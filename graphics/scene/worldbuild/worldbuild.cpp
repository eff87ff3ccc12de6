// The world builder: triangle soup to sector tree to chunk 0x0B.
#include "graphics/scene/worldbuild/worldbuild.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>

#include "graphics/core/chunk.h"
#include "graphics/core/memory.h"
#include "graphics/core/stream.h"
#include "graphics/core/streambytes.h"
#include "graphics/scene/collision.h"
#include "graphics/scene/geometry.h"
#include "graphics/scene/materiallist.h"
#include "graphics/scene/sceneids.h"
#include "graphics/scene/sceneplugins.h"
#include "graphics/scene/world.h"
#include "graphics/scene/worldbuild/collisionbuild.h"

namespace {

// Turns a triangle soup into the bytes of a world, and reads such bytes back into a live one.
// WorldBuildBytes checks the soup, lets a WorldImage lay out the world in blocks it owns, and
// streams that image while it is still alive. In the image, Node halves the triangle list into
// plane sectors and Leaf copies each final list into a sector with its own vertices; collision
// trees are added once all leaves exist. WorldBuild chains writing and reading, so its result
// comes from the stream reader and does not use the image's blocks, which are gone by then.
float Axis(const V3d& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

void SetAxis(V3d* v, int axis, float value)
{
    (axis == 0 ? v->x : axis == 1 ? v->y : v->z) = value;
}

// The records of a world made only to be written: zeroed blocks of the
// registries' sizes (plug-in data zero: nothing of theirs is saved), owned here.
class WorldImage
{
  public:
    // Keeps references to both arguments, so they must outlive the image.
    WorldImage(const WorldSoup& soup, const WorldBuildLimits& limits) : soup_(soup), limits_(limits) {}

    // Collision trees and the material list hold resources outside blocks_, so they are released
    // here, while the sectors and the world that refer to them still exist; blocks_ is freed after
    // this body.
    ~WorldImage()
    {
        for (WorldSector* sector : leaves_) {
            WorldSectorDestroyCollisionData(sector);
        }
        if (world_) {
            MaterialListDeinitialize(&world_->materials);
        }
    }

    bool Build()
    {
        // The registry's object size is used instead of sizeof(World), as plug-ins may extend the
        // object and their accessors need that space.
        world_ = Allocate<World>(size_t(WorldGetPluginRegistry()->objectSize));
        world_->object.type = kObjectTypeWorld;
        // Leaf fills a single set of texture coordinates, so the flag for two sets is removed. The
        // overlap flag is set because the left and right values of a plane can cross.
        world_->format = (soup_.format & ~kGeometryTextured2) | kWorldSectorOverlap;
        world_->renderOrder = kWorldRenderBackToFront;
        world_->numTexCoordSets = (soup_.format & kGeometryTextured) ? 1 : 0;
        for (Material* material : soup_.materials) {
            if (MaterialListAppendMaterial(&world_->materials, material) < 0) {
                return false;
            }
        }
        // Starts with all triangle indices. Valid has already refused an empty soup, so Bounds has
        // a first triangle to start from.
        std::vector<uint32_t> all(soup_.triangles.size());
        std::iota(all.begin(), all.end(), 0u);
        BBox box = Bounds(all);
        world_->boundingBox = box;
        world_->root = Node(all, box, 0);
        if (!world_->root) {
            return false;
        }
        // Collision trees live in the sectors' plug-in data, saved with them.
        for (WorldSector* sector : leaves_) {
            // CollisionBuild returns null for zero triangles, which would be taken for a failure
            // below.
            if (limits_.collisionLeaf == 0 || sector->numTriangles == 0) {
                continue;
            }
            CollisionData* tree = CollisionBuild(sector->vertices, sector->triangles[0].vertex,
                                                 sector->numTriangles, limits_.collisionLeaf);
            WorldSectorSetCollisionData(sector, tree);
            // Reading the tree back shows whether the sector took it. If not, it is destroyed
            // here; a stored tree is left to the destructor.
            if (!tree || WorldSectorGetCollisionData(sector) != tree) {
                if (tree) {
                    CollisionDataDestroy(tree);
                }
                return false;
            }
        }
        return true;
    }

    World* world() const { return world_; }

  private:
    template <typename T> T* Allocate(size_t bytes)
    {
        // Rounds up to whole 8-byte words, so 13 bytes take 2 words. make_unique zeroes the array,
        // and growth of blocks_ moves only the owning pointers, so addresses already handed out
        // stay valid.
        blocks_.push_back(std::make_unique<uint64_t[]>((bytes + 7) / 8));
        return reinterpret_cast<T*>(blocks_.back().get());
    }

    // The list must not be empty, since its first triangle supplies the starting point.
    BBox Bounds(const std::vector<uint32_t>& triangles) const
    {
        BBox box;
        BBoxInitialize(&box, &soup_.positions[soup_.triangles[triangles[0]].vertex[0]]);
        for (uint32_t t : triangles) {
            for (uint32_t v : soup_.triangles[t].vertex) {
                BBoxAddPoint(&box, &soup_.positions[v]);
            }
        }
        return box;
    }

    V3d Centre(uint32_t t) const
    {
        const WorldSoupTriangle& triangle = soup_.triangles[t];
        const V3d& a = soup_.positions[triangle.vertex[0]];
        const V3d& b = soup_.positions[triangle.vertex[1]];
        const V3d& c = soup_.positions[triangle.vertex[2]];
        return {(a.x + b.x + c.x) / 3.0f, (a.y + b.y + c.y) / 3.0f, (a.z + b.z + c.z) / 3.0f};
    }

    // Sorts the caller's list in place and returns the subtree for it, or null if a leaf below
    // breaks a count limit. A null result is passed up through each level, and the whole build
    // fails.
    Sector* Node(std::vector<uint32_t>& triangles, const BBox& cell, int32_t depth)
    {
        // The test for fewer than two triangles matters when leafTriangles is 0: one triangle
        // would otherwise be split into an empty half and itself, and Bounds cannot take an empty
        // list.
        if (triangles.size() <= limits_.leafTriangles || triangles.size() < 2 || depth >= limits_.maxDepth) {
            return Leaf(triangles, cell);
        }
        const V3d extent = {cell.sup.x - cell.inf.x, cell.sup.y - cell.inf.y, cell.sup.z - cell.inf.z};
        // Equal extents prefer x, then y.
        const int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : extent.y >= extent.z ? 1 : 2;
        // The stable sort keeps triangles with equal centres in their previous order, so the same
        // soup gives the same tree.
        std::stable_sort(triangles.begin(), triangles.end(), [&](uint32_t a, uint32_t b) {
            return Axis(Centre(a), axis) < Axis(Centre(b), axis);
        });
        // With an odd count the right side gets the extra triangle, and its first centre is the
        // split value. With an even count the value lies midway: centres 1, 2, 4 and 8 give 3.
        const size_t half = triangles.size() / 2;
        const float value =
            (triangles.size() % 2 == 0)
                ? 0.5f * (Axis(Centre(triangles[half - 1]), axis) + Axis(Centre(triangles[half]), axis))
                : Axis(Centre(triangles[half]), axis);
        std::vector<uint32_t> left(triangles.begin(), triangles.begin() + std::ptrdiff_t(half));
        std::vector<uint32_t> right(triangles.begin() + std::ptrdiff_t(half), triangles.end());
        // For a split value of 3, left triangles reaching 3.5 raise leftValue to 3.5, while ones
        // ending at 2 leave it at 3. Right triangles starting at 2.5 lower rightValue to 2.5.
        const float leftValue = std::max(value, Axis(Bounds(left).sup, axis));
        const float rightValue = std::min(value, Axis(Bounds(right).inf, axis));
        auto* plane = Allocate<PlaneSector>(sizeof(PlaneSector));
        plane->type = 4 * axis;
        plane->value = value;
        plane->leftValue = leftValue;
        plane->rightValue = rightValue;
        // Each child cell differs from the parent's on the split axis only, so the next level
        // chooses its axis from the narrowed box.
        BBox leftCell = cell;
        BBox rightCell = cell;
        SetAxis(&leftCell.sup, axis, leftValue);
        SetAxis(&rightCell.inf, axis, rightValue);
        plane->left = Node(left, leftCell, depth + 1);
        // The right side is not attempted once the left has failed.
        plane->right = plane->left ? Node(right, rightCell, depth + 1) : nullptr;
        return plane->right ? reinterpret_cast<Sector*>(plane) : nullptr;
    }

    // A sector of the triangles with their vertices renumbered from 0.
    Sector* Leaf(const std::vector<uint32_t>& triangles, const BBox& cell)
    {
        // Maps a soup vertex to its number in this sector, with UINT32_MAX for one not met yet.
        // Triangles (7, 3, 9) and (9, 3, 4) make used 7, 3, 9, 4 and become (0, 1, 2) and (2, 1,
        // 3). The table covers the whole soup for each leaf.
        std::vector<uint32_t> local(soup_.positions.size(), UINT32_MAX);
        std::vector<uint32_t> used;
        for (uint32_t t : triangles) {
            for (uint32_t v : soup_.triangles[t].vertex) {
                if (local[v] == UINT32_MAX) {
                    local[v] = uint32_t(used.size());
                    used.push_back(v);
                }
            }
        }
        // Checked before the counts are narrowed to 16 bits, so the limits must not exceed 65535.
        // A leaf with too many vertices fails the build; it is not split further.
        if (triangles.size() > limits_.maxTriangles || used.size() > limits_.maxVertices) {
            return nullptr;
        }
        auto* sector = Allocate<WorldSector>(size_t(WorldSectorGetPluginRegistry()->objectSize));
        sector->type = kSectorAtomic;
        sector->numVertices = uint16_t(used.size());
        sector->numTriangles = uint16_t(triangles.size());
        // storedBox fits the triangles tightly, while boundingBox is the cell the planes leave for
        // this sector.
        sector->storedBox = triangles.empty() ? cell : Bounds(triangles);
        sector->boundingBox = cell;
        sector->vertices = Allocate<V3d>(sizeof(V3d) * used.size());
        for (size_t i = 0; i < used.size(); ++i) {
            sector->vertices[i] = soup_.positions[used[i]];
        }
        if (soup_.format & kGeometryNormals) {
            sector->normals = Allocate<PackedNormal>(sizeof(PackedNormal) * used.size());
            for (size_t i = 0; i < used.size(); ++i) {
                const V3d& n = soup_.normals[used[i]];
                // Clamping comes before the cast because 1.0 scales to 128, beyond int8_t, and is
                // stored as 127. -1.0 becomes -128 and 0.5 becomes 64; fractions are cut toward
                // zero.
                auto pack = [](float c) { return int8_t(std::clamp(c * 128.0f, -128.0f, 127.0f)); };
                sector->normals[i] = {pack(n.x), pack(n.y), pack(n.z), 0};
            }
        }
        if (soup_.format & kGeometryPreLit) {
            sector->preLitColours = Allocate<RGBA>(sizeof(RGBA) * used.size());
            for (size_t i = 0; i < used.size(); ++i) {
                sector->preLitColours[i] = soup_.preLit[used[i]];
            }
        }
        if (soup_.format & kGeometryTextured) {
            sector->texCoords[0] = Allocate<TexCoords>(sizeof(TexCoords) * used.size());
            for (size_t i = 0; i < used.size(); ++i) {
                sector->texCoords[0][i] = soup_.uv[used[i]];
            }
        }
        // The list lets Build add collision trees later and the destructor release them.
        leaves_.push_back(sector);
        sector->triangles = Allocate<WorldSectorTriangle>(sizeof(WorldSectorTriangle) * triangles.size());
        for (size_t i = 0; i < triangles.size(); ++i) {
            const WorldSoupTriangle& triangle = soup_.triangles[triangles[i]];
            sector->triangles[i] = {{uint16_t(local[triangle.vertex[0]]), uint16_t(local[triangle.vertex[1]]),
                                     uint16_t(local[triangle.vertex[2]])},
                                    triangle.material};
        }
        return reinterpret_cast<Sector*>(sector);
    }

    const WorldSoup& soup_;
    const WorldBuildLimits& limits_;
    std::vector<std::unique_ptr<uint64_t[]>> blocks_;
    std::vector<WorldSector*> leaves_;
    World* world_ = nullptr;
};

// An attribute array must match the positions in length only if its format flag is set, since Leaf
// reads it only then. The index checks let the later code use vertex and material numbers without
// testing them again.
bool Valid(const WorldSoup& soup)
{
    const size_t count = soup.positions.size();
    if (soup.triangles.empty() || ((soup.format & kGeometryNormals) && soup.normals.size() != count) ||
        ((soup.format & kGeometryPreLit) && soup.preLit.size() != count) ||
        ((soup.format & kGeometryTextured) && soup.uv.size() != count)) {
        return false;
    }
    for (const WorldSoupTriangle& triangle : soup.triangles) {
        if (triangle.vertex[0] >= count || triangle.vertex[1] >= count || triangle.vertex[2] >= count ||
            triangle.material >= soup.materials.size()) {
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<uint8_t> WorldBuildBytes(const WorldSoup& soup, const WorldBuildLimits& limits)
{
    if (!Valid(soup)) {
        return {};
    }
    WorldImage image(soup, limits);
    if (!image.Build()) {
        return {};
    }
    return StreamWrittenBytes([&](Stream* s) { return WorldStreamWrite(image.world(), s) != nullptr; });
}

World* WorldReadBytes(const std::vector<uint8_t>& bytes)
{
    // The const_cast only satisfies StreamMemory's pointer type; the stream is opened for reading.
    // The bytes must stay alive until it is closed.
    StreamMemory memory = {const_cast<uint8_t*>(bytes.data()), bytes.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    // The world chunk has to be found before WorldStreamRead is called. A stream that did not open
    // or holds no such chunk gives null, and an open stream is closed in either case.
    World* world =
        stream && StreamFindChunk(stream, kChunkWorld, nullptr, nullptr) ? WorldStreamRead(stream) : nullptr;
    if (stream) {
        StreamClose(stream, nullptr);
    }
    return world;
}

World* WorldBuild(const WorldSoup& soup, const WorldBuildLimits& limits)
{
    std::vector<uint8_t> bytes = WorldBuildBytes(soup, limits);
    return bytes.empty() ? nullptr : WorldReadBytes(bytes);
}
