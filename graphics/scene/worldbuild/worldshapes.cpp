// Triangle soups for the world builder.
#include "graphics/scene/worldbuild/worldshapes.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "graphics/scene/geometry.h"

// Makes triangle soups of simple shapes for the world builder and answers height queries on the
// terrain one. The makers append vertices first and then triangles that index them; the row and
// the lane give each piece its own vertices, while terrain cells share those of a grid.
// WorldSoupTerrainHeight finds its triangles by position alone, so the order in which
// WorldSoupTerrain appends vertices and triangles must stay in step with it.
WorldSoup WorldSoupRow(int count, const std::vector<Material*>& materials)
{
    WorldSoup soup;
    soup.materials = materials;
    for (int i = 0; i < count; ++i) {
        const float x = float(2 * i);
        const uint32_t first = uint32_t(soup.positions.size());
        soup.positions.push_back({x, 0, 0});
        soup.positions.push_back({x + 1, 0, 0});
        soup.positions.push_back({x, 1, 0});
        soup.triangles.push_back({{first, first + 1, first + 2}, 0});
    }
    return soup;
}

// Four 10 by 10 squares in the plane y = 0, running along z from 0 to 40. Neighbours repeat the
// vertices of their common edge, which gives 16 vertices and 8 triangles.
WorldSoup WorldSoupLane(Material* material)
{
    WorldSoup soup;
    soup.format = kGeometryNormals;
    soup.materials = {material};
    for (int i = 0; i < 4; ++i) {
        const float z = float(10 * i);
        const uint32_t first = uint32_t(soup.positions.size());
        for (V3d corner : {V3d{0, 0, z}, V3d{10, 0, z}, V3d{0, 0, z + 10}, V3d{10, 0, z + 10}}) {
            soup.positions.push_back(corner);
            soup.normals.push_back({0, 1, 0});
        }
        // The corner order makes the cross product of the edges point to +y, matching the stored
        // normals.
        soup.triangles.push_back({{first, first + 2, first + 1}, 0});
        soup.triangles.push_back({{first + 1, first + 2, first + 3}, 0});
    }
    return soup;
}

WorldSoup WorldSoupTerrain(int32_t triangles, float size, const std::vector<Material*>& materials)
{
    WorldSoup soup;
    soup.format = kGeometryNormals | kGeometryTextured | kGeometryPreLit;
    soup.materials = materials;
    // Finds the smallest square grid with at least the requested triangles. For 100, side 7 gives
    // only 98, so side 8 is used and the soup has 128.
    int32_t side = 1;
    while (2 * side * side < triangles) {
        ++side;
    }
    const float step = size / float(side);
    auto height = [](float x, float z) { return 2.0f * std::sin(0.05f * x) * std::cos(0.07f * z); };
    for (int32_t j = 0; j <= side; ++j) {
        for (int32_t i = 0; i <= side; ++i) {
            const float x = -0.5f * size + step * float(i);
            const float z = -0.5f * size + step * float(j);
            soup.positions.push_back({x, height(x, z), z});
            // The surface's normal from its slopes.
            const float dx = 0.1f * std::cos(0.05f * x) * std::cos(0.07f * z);
            // Both slopes are derivatives of height: 2 * 0.05 = 0.1 along x and 2 * 0.07 = 0.14
            // along z. The normal is (-dx, 1, -dz) scaled to unit length.
            const float dz = -0.14f * std::sin(0.05f * x) * std::sin(0.07f * z);
            const float length = std::sqrt(dx * dx + 1.0f + dz * dz);
            soup.normals.push_back({-dx / length, 1.0f / length, -dz / length});
            soup.uv.push_back({float(i) * 0.25f, float(j) * 0.25f});
            soup.preLit.push_back({uint8_t(128 + 127 * (i & 1)), 160, uint8_t(96 + (j % 64)), 255});
        }
    }
    // At least 1, so the modulo below does not divide by zero when the material list is empty.
    const uint16_t count = uint16_t(materials.empty() ? 1 : materials.size());
    for (int32_t j = 0; j < side; ++j) {
        for (int32_t i = 0; i < side; ++i) {
            // A row has side + 1 vertices. With side 8, cell i = 2, j = 1 has corners a = 11, b =
            // 12, c = 20 and d = 21.
            const uint32_t a = uint32_t(j * (side + 1) + i);
            const uint32_t b = a + 1;
            const uint32_t c = a + uint32_t(side) + 1;
            const uint32_t d = c + 1;
            // Materials change in patches of 8 by 8 cells.
            const uint16_t material = uint16_t(((i / 8) + (j / 8)) % count);
            soup.triangles.push_back({{a, c, b}, material});
            soup.triangles.push_back({{b, c, d}, material});
        }
    }
    return soup;
}

// Needs a soup laid out as by WorldSoupTerrain: the grid side comes from the vertex count, 81
// vertices giving 8, and the step from the first two vertices.
float WorldSoupTerrainHeight(const WorldSoup& terrain, float x, float z)
{
    // A grid of (side + 1)^2 vertices row by row, two triangles a cell.
    const int32_t side = int32_t(std::lround(std::sqrt(double(terrain.positions.size())))) - 1;
    const V3d& origin = terrain.positions[0];
    const float step = terrain.positions[1].x - origin.x;
    // A point beyond the grid is given the nearest edge cell, and its height then continues the
    // plane of one of that cell's triangles.
    const int32_t i = std::clamp(int32_t(std::floor((x - origin.x) / step)), 0, side - 1);
    const int32_t j = std::clamp(int32_t(std::floor((z - origin.z) / step)), 0, side - 1);
    float height = 0.0f;
    float outside = 3.4e38f;
    for (int32_t half = 0; half < 2; ++half) {
        const WorldSoupTriangle& t = terrain.triangles[size_t(2 * (j * side + i) + half)];
        const V3d& a = terrain.positions[t.vertex[0]];
        const V3d& b = terrain.positions[t.vertex[1]];
        const V3d& c = terrain.positions[t.vertex[2]];
        // Barycentric weights in the x-z plane; the triangle the point is least outside of.
        const float d = (b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z);
        // u and v are the weights of b and c; a has the remaining 1 - u - v.
        const float u = ((x - a.x) * (c.z - a.z) - (c.x - a.x) * (z - a.z)) / d;
        const float v = ((b.x - a.x) * (z - a.z) - (x - a.x) * (b.z - a.z)) / d;
        // Zero or less inside the triangle, otherwise the size of the most negative weight: u =
        // 0.7 and v = 0.6 miss by 0.3. Taking the smaller miss still yields a height when rounding
        // puts a point on the diagonal just outside both halves.
        const float miss = std::fmax(std::fmax(-u, -v), u + v - 1.0f);
        if (miss < outside) {
            outside = miss;
            height = a.y + u * (b.y - a.y) + v * (c.y - a.y);
        }
    }
    return height;
}
