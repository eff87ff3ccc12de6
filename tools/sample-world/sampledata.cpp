// The sample data set: textures, the level's world and the models.
#include "tools/sample-world/sampledata.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>

#include "graphics/core/image.h"
#include "graphics/core/memory.h"
#include "graphics/core/stream.h"
#include "graphics/core/streambytes.h"
#include "graphics/core/texture.h"
#include "graphics/scene/clump.h"
#include "graphics/scene/geometry.h"
#include "graphics/scene/material.h"
#include "graphics/scene/world.h"
#include "graphics/scene/worldbuild/collisionbuild.h"
#include "graphics/scene/worldbuild/worldshapes.h"
#include "graphics/toolkit2d/png.h"
#include "tools/common/toolfiles.h"
#include "tools/escortlevel/escort_level.h"
#include "tools/scenebuild/modelbuild.h"

namespace {

// Computes the textures, the level's world and the models from formulas and lists of boxes, and
// writes them as files. Box shapes are gathered as quads in a WorldSoup, which then goes one of
// two ways: WriteWorld passes it to the world builder, or BoxesGeometry copies it into a geometry
// that ModelOf wraps in a clump. The soup refers to its materials by plain pointers, so the
// SampleMaterials they come from must outlive it. SampleDataWrite runs the steps in turn and stops
// at the first failure, with a message in *error.
constexpr int32_t kTextureSize = 64;

// An axis-aligned box by its lowest and highest corners. inf must not exceed sup on any axis, or
// the fixed normals AddBox gives the sides would point inwards.
struct Box
{
    V3d inf;
    V3d sup;
};

// Writes four bytes a pixel, so the image must be 32 bits deep with its pixels allocated. Rows are
// found by the stride, which may be larger than four times the width.
void Fill(Image* image, uint8_t (*colour)(int32_t x, int32_t y, int channel))
{
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* row = image->pixels + size_t(y) * size_t(image->stride);
        for (int32_t x = 0; x < image->width; ++x) {
            for (int c = 0; c < 4; ++c) {
                row[4 * x + c] = colour(x, y, c);
            }
        }
    }
}

// Null is returned only when the material itself cannot be made; without a texture the plain
// material comes back.
Material* TexturedMaterial(const char* name, RGBA colour)
{
    Material* material = MaterialCreate();
    Texture* texture = material ? TextureCreate(nullptr) : nullptr;
    if (!texture) {
        return material;
    }
    TextureSetName(texture, name);
    // Trilinear from mip levels the reader makes: the floor's squares and the
    // bricks do not shimmer in the distance.
    TextureSetFilterMode(texture, kTextureFilterLinearMipLinear);
    MaterialSetTexture(material, texture);
    // The material holds its own reference to the texture, so this gives up the local one and
    // leaves the material as the owner.
    TextureDestroy(texture);
    material->colour = colour;
    return material;
}

// Pre-lit brightness: full at the top of a wall, darker towards the floor.
RGBA PreLit(float height)
{
    // Gives 170 at the floor, 212 at half the wall height and 255 at the top. The clamp keeps
    // heights outside the wall within that range, so the byte cannot overflow.
    const uint8_t level = uint8_t(170 + 85 * std::clamp(height / kSampleWallHeight, 0.0f, 1.0f));
    return {level, level, level, 255};
}

// Appends a quad of corners a, b, c, d (clockwise seen from the side the
// normal points to) with one normal and texture coordinates u along a-b,
// v along a-d.
void AddQuad(WorldSoup& soup, const V3d corners[4], const V3d& normal, float width, float height,
             uint16_t material)
{
    // Taken before the corners are appended, so it is the index of corner a and the triangles can
    // count from it.
    const uint32_t first = uint32_t(soup.positions.size());
    // v is largest at a and b and zero at c and d, which keeps the image upright on a wall. One
    // unit of length is one unit of texture, so a side 3 wide and 2 high spans 3 by 2.
    const TexCoords uv[4] = {{0, height}, {width, height}, {width, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        soup.positions.push_back(corners[i]);
        soup.normals.push_back(normal);
        soup.uv.push_back(uv[i]);
        soup.preLit.push_back(PreLit(corners[i].y));
    }
    // Wound so that each triangle's (V1 - V0) x (V2 - V0) is the normal:
    // the side that segment queries and culling take for the front.
    soup.triangles.push_back({{first, first + 2, first + 1}, material});
    // For a south side with a (0, 0, 0), b (1, 0, 0) and c (1, 1, 0), the triangle a, c, b gives
    // (1, 1, 0) x (1, 0, 0) = (0, 0, -1), the side's normal. This second triangle shares the
    // diagonal a-c and gives the same.
    soup.triangles.push_back({{first, first + 3, first + 2}, material});
}

// A box standing on the floor: its four sides and its top.
void AddBox(WorldSoup& soup, const Box& box, uint16_t material)
{
    const V3d& l = box.inf;
    const V3d& h = box.sup;
    const float dx = h.x - l.x;
    const float dy = h.y - l.y;
    const float dz = h.z - l.z;
    // In the four sides a-b is the lower edge and c-d the upper one, so the width passed on is the
    // horizontal length and PreLit darkens the lower two corners. The order of the corners also
    // decides which way a side faces, so it must agree with the normal given below.
    const V3d south[4] = {{l.x, l.y, l.z}, {h.x, l.y, l.z}, {h.x, h.y, l.z}, {l.x, h.y, l.z}};
    const V3d north[4] = {{h.x, l.y, h.z}, {l.x, l.y, h.z}, {l.x, h.y, h.z}, {h.x, h.y, h.z}};
    const V3d west[4] = {{l.x, l.y, h.z}, {l.x, l.y, l.z}, {l.x, h.y, l.z}, {l.x, h.y, h.z}};
    const V3d east[4] = {{h.x, l.y, l.z}, {h.x, l.y, h.z}, {h.x, h.y, h.z}, {h.x, h.y, l.z}};
    const V3d top[4] = {{l.x, h.y, l.z}, {h.x, h.y, l.z}, {h.x, h.y, h.z}, {l.x, h.y, h.z}};
    AddQuad(soup, south, {0, 0, -1}, dx, dy, material);
    AddQuad(soup, north, {0, 0, 1}, dx, dy, material);
    AddQuad(soup, west, {-1, 0, 0}, dz, dy, material);
    AddQuad(soup, east, {1, 0, 0}, dz, dy, material);
    AddQuad(soup, top, {0, 1, 0}, dx, dz, material);
}

// A geometry of boxes (24 vertices and 12 triangles each) with normals and
// one texture set, every box on `material`. An untextured material is the
// model's only colour, so the geometry modulates by it (without the flag
// the renderer lights it white).
Geometry* BoxesGeometry(std::initializer_list<Box> boxes, Material* material)
{
    WorldSoup soup;
    for (const Box& box : boxes) {
        // The index 0 is a filler: a geometry takes no material from the soup, and every triangle
        // is given `material` in the copy below.
        AddBox(soup, box, 0);
        // A model's box is closed: add its bottom too.
        const V3d& l = box.inf;
        const V3d& h = box.sup;
        const V3d bottom[4] = {{l.x, l.y, h.z}, {h.x, l.y, h.z}, {h.x, l.y, l.z}, {l.x, l.y, l.z}};
        AddQuad(soup, bottom, {0, -1, 0}, h.x - l.x, h.z - l.z, 0);
    }
    const uint32_t modulate = material->texture == nullptr ? kGeometryModulateMaterialColor : 0u;
    Geometry* geometry = GeometryCreate(int32_t(soup.positions.size()), int32_t(soup.triangles.size()),
                                        kGeometryNormals | kGeometryTextured | kGeometryLight | modulate);
    if (!geometry) {
        return nullptr;
    }
    MorphTarget& target = geometry->morphTargets[0];
    for (size_t v = 0; v < soup.positions.size(); ++v) {
        target.vertices[v] = soup.positions[v];
        target.normals[v] = soup.normals[v];
        geometry->texCoords[0][v] = soup.uv[v];
    }
    for (size_t t = 0; t < soup.triangles.size(); ++t) {
        const WorldSoupTriangle& triangle = soup.triangles[t];
        // Indices are narrowed to 16 bits, so a model may have at most 65,536 vertices. The
        // largest here, the soldier's six boxes, has 6 * 24 = 144.
        GeometryTriangleSetVertexIndices(geometry, &geometry->triangles[t], uint16_t(triangle.vertex[0]),
                                         uint16_t(triangle.vertex[1]), uint16_t(triangle.vertex[2]));
        GeometryTriangleSetMaterial(geometry, &geometry->triangles[t], material);
    }
    // Computed from the vertices, so it has to follow the copy above.
    MorphTargetCalcBoundingSphere(&target, &target.boundingSphere);
    return geometry;
}

// Takes over the caller's reference to the geometry whether it succeeds or fails, and passes null
// through, so a builder's result can be handed in directly. The geometry is unlocked before its
// collision data is built. The final release leaves the clump as the owner.
Clump* ModelOf(Geometry* geometry)
{
    if (!geometry || !GeometryUnlock(geometry) || !GeometryBuildCollision(geometry, kCollisionBuildLeaf)) {
        if (geometry) {
            GeometryRelease(geometry);
        }
        return nullptr;
    }
    Clump* clump = ModelBuildClumpOf(geometry);
    GeometryRelease(geometry);
    return clump;
}

// In list order two legs, a torso, two arms and a head, standing on y = 0 and 1.8 tall. The narrow
// gaps beside the torso and under the head keep those faces from coinciding.
Clump* Soldier(Material* material)
{
    return ModelOf(BoxesGeometry({{{-0.2f, 0.0f, -0.1f}, {-0.02f, 0.85f, 0.1f}},
                                  {{0.02f, 0.0f, -0.1f}, {0.2f, 0.85f, 0.1f}},
                                  {{-0.25f, 0.85f, -0.15f}, {0.25f, 1.5f, 0.15f}},
                                  {{-0.4f, 0.8f, -0.08f}, {-0.26f, 1.45f, 0.08f}},
                                  {{0.26f, 0.8f, -0.08f}, {0.4f, 1.45f, 0.08f}},
                                  {{-0.12f, 1.52f, -0.12f}, {0.12f, 1.8f, 0.12f}}},
                                 material));
}

// A box whose second morph target is twice as tall.
Clump* Morph(Material* material)
{
    Geometry* geometry = BoxesGeometry({{{-0.5f, 0.0f, -0.5f}, {0.5f, 1.0f, 0.5f}}}, material);
    // A negative index means the target could not be added. It is added here because ModelOf
    // unlocks the geometry, after which its layout is settled.
    if (!geometry || GeometryAddMorphTarget(geometry) < 0) {
        if (geometry) {
            GeometryRelease(geometry);
        }
        return nullptr;
    }
    // Both references are taken after the target was added, as adding one may move the array.
    const MorphTarget& low = geometry->morphTargets[0];
    MorphTarget& high = geometry->morphTargets[1];
    for (int32_t v = 0; v < geometry->numVertices; ++v) {
        // Doubling y keeps the base at 0 and lifts the top from 1 to 2. The normals lie along the
        // axes, so stretching the box leaves them unchanged and they can be copied.
        high.vertices[v] = {low.vertices[v].x, 2.0f * low.vertices[v].y, low.vertices[v].z};
        high.normals[v] = low.normals[v];
    }
    // The taller shape needs a sphere of its own; the one BoxesGeometry computed covers the first
    // target.
    MorphTargetCalcBoundingSphere(&high, &high.boundingSphere);
    return ModelOf(geometry);
}

// Collects the whole output in memory and then writes the file in one go, so a writer that yields
// no bytes counts as a failure and no file is written for it.
template <typename Write> bool WriteStream(const std::string& path, Write write)
{
    const std::vector<uint8_t> bytes = StreamWrittenBytes(write);
    return !bytes.empty() && ToolWriteFile(path, bytes.data(), bytes.size());
}

// A world built from a soup with collision trees, written as the builder
// makes it: a world read back here would lose its textures, which are found
// by name only where the images are.
bool WriteWorld(const WorldSoup& soup, WorldBuildLimits limits, const std::string& path, std::string* error)
{
    // The limits are passed by value, so this setting does not reach the caller's copy, which
    // SampleDataWrite uses for both worlds.
    limits.collisionLeaf = kCollisionBuildLeaf;
    const std::vector<uint8_t> bytes = WorldBuildBytes(soup, limits);
    if (bytes.empty() || !ToolWriteFile(path, bytes.data(), bytes.size())) {
        *error = "cannot build or write " + path;
        return false;
    }
    return true;
}

} // namespace

// The caller owns the image and destroys it. An unknown name returns null before anything is
// allocated. The patterns are lambdas without captures, which is what lets them convert to the
// plain function pointer Fill takes.
Image* SampleTextureImage(const std::string& name)
{
    uint8_t (*colour)(int32_t, int32_t, int) = nullptr;
    if (name == "checker") {
        colour = [](int32_t x, int32_t y, int c) -> uint8_t {
            // Mid and dark greys: the overlays' white and light grey text
            // reads over either square.
            const bool light = ((x / 8) + (y / 8)) % 2 == 0;
            // Squares of 8 pixels give eight a side in 64, an even number, so the pattern carries
            // on unbroken when the texture repeats. Pixel (8, 0) adds 1 + 0, which is odd, and is
            // dark.
            return c == 3 ? 255 : light ? 130 : 60;
        };
    } else if (name == "brick") {
        colour = [](int32_t x, int32_t y, int c) -> uint8_t {
            // Rows of 16 x 8 bricks, every other row shifted by half a brick.
            const int32_t shifted = x + ((y / 8) % 2) * 8;
            // Vertical joints fall at x = 0, 16, 32 and 48 in the first row of bricks and at 8,
            // 24, 40 and 56 in the next, with a joint line along the start of each row.
            const bool mortar = y % 8 == 0 || shifted % 16 == 0;
            const uint8_t brick[4] = {160, 60, 40, 255};
            const uint8_t joint[4] = {200, 195, 185, 255};
            // Bricks are darkened by 0 to 23 according to position, while alpha is left alone. The
            // smallest colour value, 40, stays at 17 or more, so the byte does not wrap. Pixel (1,
            // 1) loses 7 + 3 = 10 and becomes 150, 50, 30.
            return mortar ? joint[c] : uint8_t(brick[c] - (c < 3 ? (shifted * 7 + y * 3) % 24 : 0));
        };
    } else if (name == "glass") {
        colour = [](int32_t x, int32_t y, int c) -> uint8_t {
            // A border 4 pixels wide is opaque metal; the pane inside it has an alpha of 96 and
            // lets the background through.
            const bool frame = x < 4 || y < 4 || x >= kTextureSize - 4 || y >= kTextureSize - 4;
            const uint8_t pane[4] = {110, 140, 170, 96};
            const uint8_t metal[4] = {90, 100, 110, 255};
            return frame ? metal[c] : pane[c];
        };
    } else {
        return nullptr;
    }
    // The depth of 32 bits matches the four bytes a pixel that Fill writes.
    Image* image = ImageCreate(kTextureSize, kTextureSize, 32);
    if (!image || !ImageAllocatePixels(image)) {
        if (image) {
            ImageDestroy(image);
        }
        return nullptr;
    }
    Fill(image, colour);
    return image;
}

// The textures carry just a name here, without pixels. The names must be those SampleTextureImage
// knows, since the images are written under them as separate files.
SampleMaterials::SampleMaterials()
    : floor(TexturedMaterial("checker", {255, 255, 255, 255})),
      wall(TexturedMaterial("brick", {255, 255, 255, 255})),
      glass(TexturedMaterial("glass", {255, 255, 255, 96}))
{
}

// Gives up this object's own references; a pointer is null where creation failed. A soup that
// still lists the materials must not be used after this.
SampleMaterials::~SampleMaterials()
{
    for (Material* material : {floor, wall, glass}) {
        if (material) {
            MaterialRelease(material);
        }
    }
}

WorldSoup SampleLevelSoup(const Zelk::CEscortLevel& level, const SampleMaterials& materials)
{
    WorldSoup soup;
    soup.format = kGeometryNormals | kGeometryTextured | kGeometryPreLit | kGeometryLight;
    // The order fixes the indices used below: 0 for the floor, 1 for walls and 2 for glass.
    soup.materials = {materials.floor, materials.wall, materials.glass};
    // The floor in tiles of at most a metre, so the tree has something to split.
    const int32_t columns = std::max(1, int32_t(std::ceil(level.maxX - level.minX)));
    const int32_t rows = std::max(1, int32_t(std::ceil(level.maxZ - level.minZ)));
    // Rounding the count up keeps tiles at a metre or less: a width of 10.5 gives 11 columns of
    // about 0.95. The lower limit of one column avoids a division by zero for a level without
    // width.
    const float stepX = (level.maxX - level.minX) / float(columns);
    const float stepZ = (level.maxZ - level.minZ) / float(rows);
    for (int32_t j = 0; j < rows; ++j) {
        for (int32_t i = 0; i < columns; ++i) {
            const float x0 = level.minX + stepX * float(i);
            const float z0 = level.minZ + stepZ * float(j);
            // The last tile ends on the level's bound itself, so rounding in the steps leaves no
            // sliver or overhang at the edge.
            const float x1 = i + 1 == columns ? level.maxX : x0 + stepX;
            const float z1 = j + 1 == rows ? level.maxZ : z0 + stepZ;
            // These corners run the other way round from AddQuad's, so the triangles below take
            // them in plain order: (0, 0, 1) x (1, 0, 1) = (0, 1, 0), facing up.
            const V3d corners[4] = {{x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}};
            const uint32_t first = uint32_t(soup.positions.size());
            for (const V3d& corner : corners) {
                soup.positions.push_back(corner);
                soup.normals.push_back({0, 1, 0});
                // Derived from the position in the world, so the texture runs on across tile
                // borders; one repeat covers two metres.
                soup.uv.push_back({corner.x * 0.5f, corner.z * 0.5f});
                soup.preLit.push_back({200, 200, 200, 255});
            }
            soup.triangles.push_back({{first, first + 1, first + 2}, 0});
            soup.triangles.push_back({{first, first + 2, first + 3}, 0});
        }
    }
    for (size_t b = 0; b < level.boxMin.size(); ++b) {
        // The level text supplies x and z alone; every box rises from the floor to the same wall
        // height.
        const Box box = {{level.boxMin[b].x, 0.0f, level.boxMin[b].z},
                         {level.boxMax[b].x, kSampleWallHeight, level.boxMax[b].z}};
        // Both sides must be 2.5 or less: a box of 2 by 2 becomes glass, one of 2 by 6 brick.
        const bool pillar = box.sup.x - box.inf.x <= 2.5f && box.sup.z - box.inf.z <= 2.5f;
        AddBox(soup, box, pillar ? 2 : 1);
    }
    return soup;
}

// The names double as file names, and SampleModel must know each one, or SampleDataWrite fails on
// it.
const std::vector<std::string>& SampleModelNames()
{
    static const std::vector<std::string> names = {"crate", "lift", "button", "soldier", "morph"};
    return names;
}

// The caller owns the clump. Null means an unknown name or a model that could not be built.
Clump* SampleModel(const std::string& name, const SampleMaterials& materials)
{
    if (name == "crate") {
        return ModelOf(BoxesGeometry({{{-0.5f, 0.0f, -0.5f}, {0.5f, 1.0f, 0.5f}}}, materials.floor));
    }
    if (name == "lift") {
        // The top lies at y = 0 and the platform reaches 0.2 below it, so the model's origin is
        // level with the surface it carries things on.
        return ModelOf(BoxesGeometry({{{-1.0f, -0.2f, -1.0f}, {1.0f, 0.0f, 1.0f}}}, materials.wall));
    }
    if (name == "button") {
        Material* red = MaterialCreate();
        if (!red) {
            return nullptr;
        }
        red->colour = {220, 40, 30, 255};
        Clump* clump = ModelOf(BoxesGeometry({{{-0.1f, 0.0f, -0.1f}, {0.1f, 0.05f, 0.1f}}}, red));
        // The geometry keeps its own reference to the material, so the local one can go even
        // though the clump is still in use.
        MaterialRelease(red);
        return clump;
    }
    if (name == "soldier") {
        Material* green = MaterialCreate();
        if (!green) {
            return nullptr;
        }
        green->colour = {70, 110, 60, 255};
        Clump* clump = Soldier(green);
        MaterialRelease(green);
        return clump;
    }
    if (name == "morph") {
        return Morph(materials.glass);
    }
    return nullptr;
}

bool SampleDataWrite(const std::string& levelFile, const std::string& dir, bool terrain, std::string* error)
{
    Zelk::CEscortLevel level;
    if (!Zelk::EscortLevelLoad(levelFile.c_str(), level, *error)) {
        return false;
    }
    std::error_code made;
    // The form with an error code does not throw. A folder that could not be made shows up as the
    // first texture's write failure.
    std::filesystem::create_directories(dir, made);
    const std::filesystem::path folder(dir);
    for (const char* name : {"checker", "brick", "glass"}) {
        Image* image = SampleTextureImage(name);
        const std::string path = (folder / (std::string(name) + ".png")).string();
        const bool written = image && WriteStream(path, [&](Stream* stream) {
                                 return PngStreamWrite(image, stream) != nullptr;
                             });
        // Destroyed before the result is tested, so the failure return does not leak the image.
        if (image) {
            ImageDestroy(image);
        }
        if (!written) {
            *error = "cannot write " + path;
            return false;
        }
    }
    // Lives until the function returns, so the pointers in the soups stay valid while the worlds
    // are built and the models can share the materials.
    SampleMaterials materials;
    WorldBuildLimits limits;
    limits.leafTriangles = kSampleLeafTriangles;
    if (!WriteWorld(SampleLevelSoup(level, materials), limits, (folder / "level.bsp").string(), error)) {
        return false;
    }
    if (terrain && !WriteWorld(WorldSoupTerrain(kSampleTerrainTriangles, kSampleTerrainSize,
                                                {materials.floor, materials.wall}),
                               limits, (folder / "terrain.bsp").string(), error)) {
        return false;
    }
    for (const std::string& name : SampleModelNames()) {
        Clump* clump = SampleModel(name, materials);
        const std::string path = (folder / (name + ".dff")).string();
        const bool written = clump && WriteStream(path, [&](Stream* stream) {
                                 return ClumpStreamWrite(clump, stream) != nullptr;
                             });
        // As with the images, the clump is destroyed before the result is tested. Files already
        // written stay in the folder when a later one fails.
        if (clump) {
            ClumpDestroy(clump);
        }
        if (!written) {
            *error = "cannot build or write " + path;
            return false;
        }
    }
    return true;
}
