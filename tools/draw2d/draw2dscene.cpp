// The 2-D toolkit's picture, drawn through paths, brushes and the tessellator.

#include "tools/draw2d/draw2dscene.h"

#include <cmath>
#include <string>
#include <vector>

#include "graphics/core/camera.h"
#include "graphics/core/engine.h"
#include "graphics/core/filesystem.h"
#include "graphics/core/raster.h"
#include "graphics/core/texture.h"
#include "graphics/core/win32filesystem.h"
#include "graphics/d3d9/d3d9renderstate.h"
#include "graphics/d3d9/im3d.h"
#include "graphics/toolkit2d/brush.h"
#include "graphics/toolkit2d/font.h"
#include "graphics/toolkit2d/imageformats.h"
#include "graphics/toolkit2d/path.h"
#include "graphics/toolkit2d/tess.h"
#include "graphics/toolkit2d/toolkit2d.h"
#include "graphics/toolkit2d/twoddevice.h"
#include "tools/engine-smoke/smokescene.h"

namespace {

// Render state values travel as pointers; this packs a plain integer into one.
void* StateValue(uintptr_t value)
{
    return reinterpret_cast<void*>(value);
}

// Makes an 8 by 8 texture of four 4-texel squares. The raster belongs to this function until
// TextureCreate succeeds, so each failure before that destroys it here; afterwards the caller has
// only the texture to destroy.
Texture* MakeChecker()
{
    Raster* raster = RasterCreate(8, 8, 32, kRasterTypeTexture | kRasterFormat888);
    if (!raster) {
        return nullptr;
    }
    uint8_t* pixels = RasterLock(raster, 0, kRasterLockWrite);
    if (!pixels) {
        RasterDestroy(raster);
        return nullptr;
    }
    for (int32_t y = 0; y < 8; ++y) {
        // The stride is in bytes, so the row address is worked out on the byte pointer before the
        // cast to 32-bit texels.
        auto* row = reinterpret_cast<uint32_t*>(pixels + y * raster->stride);
        for (int32_t x = 0; x < 8; ++x) {
            row[x] = ((x / 4 + y / 4) & 1) ? 0xFFF0F0F0 : 0xFF3070E0;
        }
    }
    RasterUnlock(raster);
    Texture* texture = TextureCreate(raster);
    if (!texture) {
        RasterDestroy(raster);
    }
    return texture;
}

// Flattens the path in place first, so that a curve counts as the nodes of its straight pieces,
// then adds up the list of sub-paths. The caller's path stays flattened afterwards.
int32_t CountNodes(Path* path)
{
    int32_t nodes = 0;
    PathFlatten(path);
    for (const Path* sub = path; sub; sub = sub->next) {
        nodes += PathGetNodeCount(sub);
    }
    return nodes;
}

bool Stroke(Path* path, const Brush* brush, Draw2DCounts* counts)
{
    // Counted before rendering, so the nodes are in the total even when PathRender fails.
    counts->strokedNodes += CountNodes(path);
    return PathRender(path, brush);
}

/// A five-pointed star about (cx, cy), counter-clockwise.
void Star(Path* path, float cx, float cy, float outer, float inner)
{
    for (int32_t i = 0; i < 10; ++i) {
        // Starts at a quarter turn, straight along +y, and steps by 36 degrees; even points lie on
        // the outer radius and odd ones on the inner. With centre (1.02, 0.66) and outer radius
        // 0.26 the first tip is at (1.02, 0.92).
        const float angle = 1.5707963f + 0.62831853f * float(i);
        const float r = (i % 2) ? inner : outer;
        const float x = cx + r * std::cos(angle);
        const float y = cy + r * std::sin(angle);
        if (i == 0) {
            PathMoveTo(path, x, y);
        } else {
            PathLineTo(path, x, y);
        }
    }
    PathClose(path);
}

/// A spiral of quarter-turn curves about (cx, cy), growing outwards.
void Spiral(Path* path, float cx, float cy)
{
    float radius = 0.02f;
    PathMoveTo(path, cx + radius, cy);
    // Fourteen quarters make three and a half turns. The radius grows by 1.18 each time, from 0.02
    // to about 0.2 at the end.
    for (int32_t quarter = 0; quarter < 14; ++quarter) {
        const float a0 = 1.5707963f * float(quarter);
        const float a1 = a0 + 1.5707963f;
        const float r1 = radius * 1.18f;
        const float k = 0.5522847f; // control distance of a quarter circle
        const float x0 = cx + radius * std::cos(a0), y0 = cy + radius * std::sin(a0);
        const float x3 = cx + r1 * std::cos(a1), y3 = cy + r1 * std::sin(a1);
        // The control points lie on the tangents at the two ends, at k times the radius there. The
        // next quarter starts with this one's end radius and angle, so its first handle continues
        // this one's last and the joint shows no kink.
        PathCurveTo(path, x0 - k * radius * std::sin(a0), y0 + k * radius * std::cos(a0),
                    x3 + k * r1 * std::sin(a1), y3 - k * r1 * std::cos(a1), x3, y3);
        radius = r1;
    }
}

// Callback for TexDictionaryForAllTextures; the second argument, the caller's data, is not needed.
Texture* SetLinear(Texture* texture, void*)
{
    TextureSetFilterMode(texture, kTextureFilterLinear);
    return texture;
}

} // namespace

Font* Draw2DReadSampleFont(const char* data, const char* name)
{
    if (!FileSystemManagerOpen(0)) {
        return nullptr;
    }
    // The slash is added here, so data names the folder without one.
    FileSystem* files = Win32FileSystemCreate(8, (std::string(data) + "/").c_str(), "unc");
    if (!files || !FileSystemManagerRegister(files) || !Toolkit2dImageFormatsRegister()) {
        return nullptr;
    }
    // The default file system and the font path have to be set before the font is looked up by its
    // bare name.
    FileSystemManagerSetDefault(files);
    FontSetPath("FONTS\\");
    FontListNode* node = FontFindOrRead(name);
    // Goes through the whole font dictionary, so textures of fonts read earlier become linear too.
    // It runs even when this font was not found.
    TexDictionaryForAllTextures(FontGetTexDictionary(), SetLinear, nullptr);
    return node ? node->font : nullptr;
}

// Flattens, cuts and draws one sub-path at a time. A result of 0 means there was nothing to fill,
// which is no failure; on -1 the sub-paths drawn before the failing one stay in the picture.
int32_t Draw2DFillPath(Path* path, uint32_t colour)
{
    const Matrix* matrix = TwoDDeviceUpdateMatrix();
    if (!matrix || !PathFlatten(path)) {
        return -1;
    }
    // Taken by value, so the device calls in the loop below cannot change the matrix in use.
    const Matrix world = *matrix;
    const float z = TwoDDeviceGetLayerDepth();
    int32_t total = 0;
    for (const Path* sub = path; sub; sub = sub->next) {
        const int32_t nodes = PathGetNodeCount(sub);
        // Open sub-paths have no inside, and fewer than four nodes leave no triangle in the count
        // below.
        if (!sub->closed || nodes < 4) {
            continue;
        }
        // The size suits an outline whose last node repeats its first: six corners make seven
        // nodes and 6 - 2 = 4 triangles, so 3 * (7 - 3) = 12 indices.
        std::vector<uint32_t> indices(size_t(3 * (nodes - 3)));
        int32_t triangles = 0;
        if (!TessTriangulateSubPath(sub, &triangles, indices.data())) {
            return -1;
        }
        std::vector<Im3DVertex> vertices;
        for (int32_t i = 0; i < nodes; ++i) {
            const PathNode& node = PathGetNodes(sub)[i];
            // The path is flat; each vertex gets the layer depth as z, which puts the fill on the
            // toolkit's drawing plane.
            vertices.push_back({node.x, node.y, z, 0.0f, 0.0f, 0.0f, colour, 0.0f, 0.0f});
        }
        // The tessellator writes 32-bit indices and immediate mode takes 16-bit ones, so node
        // numbers have to fit 16 bits. Only the triangles really produced are copied, not the
        // whole buffer.
        const std::vector<uint16_t> shortIndices(indices.begin(), indices.begin() + 3 * triangles);
        // Without a texture the vertex colour alone decides the fill.
        TwoDDeviceSetRenderState(kRenderStateTextureRaster, nullptr);
        if (triangles > 0) {
            const bool drawn =
                Im3DTransform(vertices.data(), uint32_t(nodes), &world, TwoDDeviceGetIm3DFlags()) &&
                Im3DRenderIndexedPrimitive(kIm3DTriList, shortIndices.data(), uint32_t(shortIndices.size()));
            // Ends the immediate-mode block before the result is looked at, so the failure return
            // does not skip it.
            Im3DEnd();
            if (!drawn) {
                return -1;
            }
        }
        total += triangles;
    }
    return total;
}

bool Draw2DSceneCreate(Draw2DScene* scene, int32_t width, int32_t height)
{
    *scene = {};
    scene->camera = SmokeCameraCreate(width, height);
    scene->checker = MakeChecker();
    // The scene was zeroed first, so Destroy can tell which parts exist after a failure at any of
    // these steps. The device settings below come after the toolkit is open.
    if (!scene->camera || !scene->checker || !TwoDToolkitOpen(scene->camera)) {
        Draw2DSceneDestroy(scene);
        return false;
    }
    // The application's settings: one pixel of flatness, the plane just beyond the near clip.
    TwoDDeviceSetFlatness(1.0f);
    TwoDDeviceSetLayerDepth(1.1f * scene->camera->nearPlane);
    EngineGetInstance()->device.renderStateSet(kRenderStateCullMode, StateValue(1));
    return true;
}

void Draw2DSceneDestroy(Draw2DScene* scene)
{
    // Closes the toolkit only if it is open on this scene's camera; the second test keeps two null
    // cameras from counting as a match. It has to happen while the camera still exists.
    if (TwoDDeviceGetCamera() == scene->camera && scene->camera) {
        TwoDToolkitClose();
    }
    if (scene->checker) {
        TextureDestroy(scene->checker);
    }
    SmokeCameraDestroy(scene->camera);
    *scene = {};
}

bool Draw2DSceneRender(Draw2DScene* scene)
{
    // Splits the 0xAARRGGBB constant into red, green, blue, alpha bytes: 0xFF202428 becomes 0x20,
    // 0x24, 0x28, 0xFF.
    const uint8_t background[4] = {uint8_t(kDraw2DBackground >> 16), uint8_t(kDraw2DBackground >> 8),
                                   uint8_t(kDraw2DBackground), 0xFF};
    // Once the update has begun there is no early return below: failures only clear ok, so that
    // CameraEndUpdate is reached.
    if (!CameraClear(scene->camera, background, 3) || !CameraBeginUpdate(scene->camera)) {
        return false;
    }
    scene->counts = {};
    Draw2DCounts& counts = scene->counts;
    Brush* brush = BrushCreate();
    Path* path = PathCreate();
    bool ok = brush && path;
    if (ok) {
        // The oval ring: red on the left turning to yellow, darker inside than out.
        const uint8_t red[4] = {230, 40, 40, 255}, yellow[4] = {250, 220, 40, 255};
        const uint8_t darkRed[4] = {140, 20, 20, 255}, darkYellow[4] = {150, 130, 20, 255};
        // The four colours go round the stroke: the first and fourth are at its start, the second
        // and third at its end, with the first two along one side. Hence dark red and red at the
        // start, dark yellow and yellow at the end.
        BrushSetColours(brush, darkRed, darkYellow, yellow, red);
        // Half the thickness: the ring is 0.07 units wide.
        brush->halfWidth = 0.035f;
        PathOval(path, 0.08f, 0.42f, 0.46f, 0.46f);
        ok = Stroke(path, brush, &counts);

        // The star: filled, then outlined in white.
        PathReset(path);
        Star(path, 1.02f, 0.66f, 0.26f, 0.11f);
        const int32_t star = Draw2DFillPath(path, 0xFF30B060);
        const uint8_t white[4] = {255, 255, 255, 255};
        BrushSetColours(brush, white, white, white, white);
        brush->halfWidth = 0.008f;
        ok = ok && star >= 0 && Stroke(path, brush, &counts);
        counts.fillTriangles += star;
        counts.filledOutlines += 1;

        // The spiral: thin, blue to cyan along its length.
        PathReset(path);
        Spiral(path, 0.31f, 0.2f);
        const uint8_t blue[4] = {60, 90, 255, 255}, cyan[4] = {60, 240, 240, 255};
        BrushSetColours(brush, blue, cyan, cyan, blue);
        brush->halfWidth = 0.006f;
        ok = ok && Stroke(path, brush, &counts);

        // The L shape, filled.
        PathReset(path);
        PathMoveTo(path, 0.70f, 0.06f);
        PathLineTo(path, 0.86f, 0.06f);
        PathLineTo(path, 0.86f, 0.12f);
        PathLineTo(path, 0.76f, 0.12f);
        PathLineTo(path, 0.76f, 0.30f);
        PathLineTo(path, 0.70f, 0.30f);
        PathClose(path);
        const int32_t shape = Draw2DFillPath(path, 0xFFD08030);
        ok = ok && shape >= 0;
        counts.fillTriangles += shape;
        counts.filledOutlines += 1;

        // The textured band: eight checker repeats along it.
        Brush* band = BrushCreate();
        ok = ok && band;
        if (band) {
            BrushSetTexture(band, scene->checker);
            // The same corner order as the colours: u runs from 0 to 8 along the band, one repeat
            // per unit, and v from 1 to 0 across it.
            const float uv1[2] = {0, 1}, uv2[2] = {8, 1}, uv3[2] = {8, 0}, uv4[2] = {0, 0};
            BrushSetUVs(band, uv1, uv2, uv3, uv4);
            band->halfWidth = 0.05f;
            PathReset(path);
            PathMoveTo(path, 0.92f, 0.12f);
            PathLineTo(path, 1.28f, 0.12f);
            PathLineTo(path, 1.28f, 0.34f);
            ok = ok && Stroke(path, band, &counts);
            // The band brush lives only in this block; the shared path and brush are freed after
            // it.
            BrushDestroy(band);
        }
    }
    PathDestroy(path);
    BrushDestroy(brush);
    // The end of the update stands first in the condition, so it runs even when ok is already
    // false.
    return CameraEndUpdate(scene->camera) != nullptr && ok;
}

bool Draw2DSceneRenderText(Draw2DScene* scene, Font* font, const char* text, bool paragraph)
{
    const uint8_t background[4] = {uint8_t(kDraw2DBackground >> 16), uint8_t(kDraw2DBackground >> 8),
                                   uint8_t(kDraw2DBackground), 0xFF};
    if (!CameraClear(scene->camera, background, 3) || !CameraBeginUpdate(scene->camera)) {
        return false;
    }
    // A wide font reads 16-bit codes: the text is converted, never handed over as it is.
    std::vector<uint8_t> wide;
    if (FontIsWide(font)) {
        // The first call, without a buffer, only counts the 16-bit codes; each takes two bytes.
        // The second call fills the buffer.
        wide.resize(2 * FontWideFromUtf8(text, nullptr, 0));
        FontWideFromUtf8(text, wide.data(), wide.size() / 2);
        // From here text points into wide, which is declared outside this block so that it lives
        // until the text is drawn.
        text = reinterpret_cast<const char*>(wide.data());
    }
    Brush* brush = BrushCreate();
    bool ok = brush != nullptr;
    if (ok) {
        const uint8_t white[4] = {255, 255, 255, 255}, blue[4] = {150, 200, 255, 255};
        BrushSetColours(brush, white, blue, blue, white);
        const float native = FontGetNativeSize(font);
        if (paragraph) {
            float x, y, w, h;
            TwoDDeviceGetViewport(&x, &y, &w, &h);
            // Leaves a margin of 0.05 on each side: a view 1.333 wide and 1 high gives a box of
            // 1.233 by 0.9.
            const float rect[4] = {kDraw2DTextX, 0.05f, w - 2 * kDraw2DTextX, h - 0.1f};
            ok = FontRenderParagraph(font, text, 2 * native, rect, 0, brush) != nullptr;
        } else {
            float position[2] = {kDraw2DTextX, kDraw2DTextY};
            ok = FontRenderString(font, text, native, position, brush) != nullptr;
        }
        BrushDestroy(brush);
    }
    return CameraEndUpdate(scene->camera) != nullptr && ok;
}
