// The scene viewer's engine, scene and frame.
#include "tools/scene-view/sceneview.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "graphics/animation/animation.h"
#include "graphics/animation/effects/effects.h"
#include "graphics/animation/hierarchy.h"
#include "graphics/animation/skin/skin.h"
#include "graphics/core/camera.h"
#include "graphics/core/chunk.h"
#include "graphics/core/engine.h"
#include "graphics/core/error.h"
#include "graphics/core/frame.h"
#include "graphics/core/image.h"
#include "graphics/core/matrix.h"
#include "graphics/core/pipeline.h"
#include "graphics/core/pluginids.h"
#include "graphics/core/raster.h"
#include "graphics/core/resources.h"
#include "graphics/core/stream.h"
#include "graphics/core/texture.h"
#include "graphics/d3d9/d3d9device.h"
#include "graphics/d3d9/ddsread.h"
#include "graphics/d3d9/renderer/scenerenderer.h"
#include "graphics/d3d9/renderer/vshadernode.h"
#include "graphics/scene/atomic.h"
#include "graphics/scene/clump.h"
#include "graphics/scene/geometry.h"
#include "graphics/scene/light.h"
#include "graphics/scene/sceneids.h"
#include "graphics/scene/scenelibrary.h"
#include "graphics/scene/world.h"
#include "graphics/scene/worldmembers.h"
#include "graphics/toolkit2d/imageformats.h"
#include "graphics/toolkit2d/imagetexdict.h"
#include "tools/cli/tool_engine.h"

namespace {

// Brings up the engine on a window, loads a world and its models into one lit scene, draws it a
// frame at a time and releases it. The order is SceneViewEngineStart, SceneViewCreate, any number
// of SceneViewRender calls, SceneViewDestroy, SceneViewEngineStop. What SceneViewCreate makes is
// recorded in the SceneView as it goes, so a load that fails half way is undone by the same
// SceneViewDestroy that ends a good one. The texture callbacks carry no context of their own; they
// reach the view through a global that is set only while a scene is being loaded.
constexpr uint8_t kSky[4] = {96, 128, 160, 255};
/// The resources arena that holds the instanced scene: 64 MiB.
constexpr uint32_t kArenaBytes = 0x4000000;

// An engine error in words (its numbers for a module's own code).
std::string Describe(const ErrorRecord& error)
{
    if (const char* words = ErrorDescribe(&error)) {
        return words;
    }
    // The plugin is written in decimal and the code in hex: plugin 258 with code 18 reads "error
    // 258:0x12".
    char numbers[48];
    std::snprintf(numbers, sizeof numbers, "error %u:0x%x", error.pluginId, error.code);
    return numbers;
}

// An engine error in words, with the offset of a number that is not finite
// when the stream reader refused one.
std::string Words(const ErrorRecord& error)
{
    std::string text = Describe(error);
    int64_t offset = -1;
    if (StreamTakeRefusal(&offset)) {
        text += ", a number that is not finite at offset " + std::to_string(offset);
    }
    return text;
}

// The engine's first error in words.
std::string EngineError()
{
    ErrorRecord error;
    ErrorGet(&error);
    return Words(error);
}

// Why the system cannot open `path` for reading.
std::string OpenFailure(const std::string& path)
{
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(path, code);
    if (code) {
        return code.message();
    }
    // Asked before the trial open, because on some systems fopen succeeds on a directory.
    if (!std::filesystem::is_regular_file(status)) {
        return "not a regular file";
    }
    // Cleared so that the reason given at the end comes from this fopen and not from an older
    // failure.
    errno = 0;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fclose(file);
        return "the engine's file system refused it";
    }
    return std::strerror(errno);
}

// The first chunk of `type` in a file, read by `read`; null with `*error`
// naming the file and what is wrong: it cannot be opened (the system's
// reason), holds no `what`, or the reader failed (the engine's error).
template <typename T>
T* ReadFile(const std::string& path, uint32_t type, T* (*read)(Stream*), const char* what, std::string* error)
{
    Stream* stream = StreamOpen(kStreamFileName, kStreamRead, path.c_str());
    if (!stream) {
        ErrorRecord ignored;
        // This record is fetched and dropped: the message takes its reason from OpenFailure, which
        // tries the path again through the system.
        ErrorGet(&ignored);
        *error = path + ": cannot be opened (" + OpenFailure(path) + ")";
        return nullptr;
    }
    // A failed search and a failed read both end as null here; the error record tells them apart
    // below.
    T* object = StreamFindChunk(stream, type, nullptr, nullptr) ? read(stream) : nullptr;
    StreamClose(stream, nullptr);
    if (!object) {
        // A search that runs to the end of the data found none; anything else is damage.
        ErrorRecord why;
        ErrorGet(&why);
        const bool ended = why.pluginId == kPluginIdCore && why.code == kErrorCoreEndOfStream;
        *error = path + (ended ? std::string(": holds no ") + what
                               : std::string(": no ") + what + " read (" + Words(why) + ")");
    }
    return object;
}

// The reader that was installed before ReadTexture took its place. SceneViewEngineStart sets it,
// and ReadTexture calls it for each name that has no ".dds" file.
TextureReadCallback gImageRead = nullptr;
// The view being made, told of the textures that cannot be read.
SceneView* gViewBeingMade = nullptr;

/// Textures by name: a ".dds" file on the image path (cube environments
/// come as those), else an image file as the engine reads it.
Texture* ReadTexture(const char* name, const char* maskName)
{
    Texture* texture = D3D9TextureReadDDS(name);
    return texture ? texture : gImageRead(name, maskName);
}

// A texture that cannot be read is drawn without; the view notes it once:
// its name, its file and why.
void NoteUnreadTexture(const char* name, const char*, const ErrorRecord* reason)
{
    // Outside the loading part of SceneViewCreate there is no view to tell, and the failure goes
    // unnoted.
    if (!gViewBeingMade) {
        return;
    }
    // Short of descriptors or memory the picture would be wrong for no fault
    // of the data: the view fails with the system's reason.
    if (ErrorIsShortage(reason) && gViewBeingMade->shortage.empty()) {
        gViewBeingMade->shortage =
            std::string("texture \"") + name + "\" cannot be read: " +
            (reason->systemReason != 0 ? std::strerror(reason->systemReason) : "out of memory");
        return;
    }
    // The closing quote and the space belong to the prefix compared below, so a note on "wall2" is
    // not taken for one on "wall".
    const std::string texture = std::string("texture \"") + name + "\" ";
    std::vector<std::string>& notes = gViewBeingMade->unreadTextures;
    for (const std::string& note : notes) {
        if (note.compare(0, texture.size(), texture) == 0) {
            return;
        }
    }
    const char* extension = ImageFindFileExtension(name);
    const std::string file = extension ? "(file " + std::string(name) + extension + ")"
                                       : std::string("(no image file of that name on the image path)");
    notes.push_back(texture + file + ": " + Describe(*reason) + "; drawn untextured");
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

V3d Sub(const V3d& a, const V3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

V3d Cross(const V3d& a, const V3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A vector of length zero gives +z instead of a division by zero, so LookAt still has a direction
// when eye and target coincide.
V3d Unit(const V3d& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? V3d{v.x / length, v.y / length, v.z / length} : V3d{0, 0, 1};
}

// A frame at `eye` whose "at" points to `target`, "up" as close to +y as it can be.
void LookAt(Frame* frame, const V3d& eye, const V3d& target)
{
    Matrix matrix = {};
    matrix.at = Unit(Sub(target, eye));
    // Within about 8 degrees of the vertical, +y is nearly parallel to "at" and their cross
    // product nearly vanishes, so +z stands in for it. The point lights look straight down and
    // take this path: "at" {0, -1, 0} gives right {1, 0, 0} and up {0, 0, 1}.
    const V3d worldUp = std::fabs(matrix.at.y) > 0.99f ? V3d{0, 0, 1} : V3d{0, 1, 0};
    // The order of the factors sets the handedness: with "at" along +z and +y as world up, right
    // comes out as +x and the next line gives +y for up.
    matrix.right = Unit(Cross(worldUp, matrix.at));
    matrix.up = Cross(matrix.at, matrix.right);
    matrix.pos = eye;
    FrameTransform(frame, &matrix, kCombineReplace);
}

// Makes a light on a frame of its own and adds it to the world. If either object cannot be made
// the other is destroyed and null returned; otherwise the light is listed in the view, and
// SceneViewDestroy releases it together with its frame.
Light* AddLight(SceneView* view, uint8_t type, RGBAReal colour, float radius, const V3d& at,
                const V3d& target)
{
    Light* light = LightCreate(type);
    Frame* frame = FrameCreate();
    if (!light || !frame) {
        if (light) {
            LightDestroy(light);
        }
        if (frame) {
            FrameDestroy(frame);
        }
        return nullptr;
    }
    LookAt(frame, at, target);
    ObjectHasFrameSetFrame(&light->object, frame);
    LightSetColor(light, &colour);
    LightSetRadius(light, radius);
    WorldAddLight(view->world, light);
    view->lights.push_back(light);
    return light;
}

// An ambient, a directional, three point lights and a spot over the floor.
bool AddLights(SceneView* view, const BBox& box)
{
    // The centre of the floor, not of the box: y is the lowest level of the world. The lights'
    // heights are counted from it.
    const V3d centre = {(box.inf.x + box.sup.x) * 0.5f, box.inf.y, (box.inf.z + box.sup.z) * 0.5f};
    const float extent = std::max(box.sup.x - box.inf.x, box.sup.z - box.inf.z);
    // A floor of 40 x 20 m has extent 40, which gives the point lights a radius of 10 and the spot
    // 15. Small worlds keep at least 4.
    const float radius = std::max(4.0f, extent * 0.25f);
    bool ok =
        AddLight(view, kLightAmbient, {0.1f, 0.1f, 0.12f, 1}, 0, centre, {centre.x, centre.y, centre.z + 1});
    ok = ok && AddLight(view, kLightDirectional, {0.3f, 0.3f, 0.28f, 1}, 0,
                        {centre.x - extent, centre.y + extent, centre.z - extent * 0.5f}, centre);
    const RGBAReal colours[3] = {{0.9f, 0.5f, 0.2f, 1}, {0.2f, 0.6f, 0.9f, 1}, {0.5f, 0.9f, 0.3f, 1}};
    for (int i = 0; i < 3 && ok; ++i) {
        // 2.0944 radians is a third of a turn, so the three lights stand at 0, 120 and 240 degrees
        // on a circle of a quarter of the extent.
        const float angle = float(i) * 2.0944f;
        const V3d at = {centre.x + std::cos(angle) * extent * 0.25f, centre.y + 2.0f,
                        centre.z + std::sin(angle) * extent * 0.25f};
        ok = AddLight(view, kLightPoint, colours[i], radius, at, {at.x, at.y - 1, at.z}) != nullptr;
    }
    Light* spot = ok ? AddLight(view, kLightSpot, {1, 1, 0.8f, 1}, radius * 1.5f,
                                {centre.x, centre.y + 6.0f, centre.z}, centre)
                     : nullptr;
    return spot && LightSetConeAngle(spot, 0.5f);
}

// Models built in other units are scaled before they are placed (by their
// frame: models without one are refused when read).
void PlaceModel(Clump* clump, const V3d& at, float scale)
{
    // Replacing drops whatever transform the frame held. The scale is then put in front of the
    // translation, so the model shrinks about its own origin and `at` stays in world units.
    FrameTranslate(ClumpGetFrame(clump), &at, kCombineReplace);
    const V3d factors = {scale, scale, scale};
    FrameScale(ClumpGetFrame(clump), &factors, kCombinePreConcat);
}

// Copies of the models, in turn, on a grid over the floor; the models
// themselves in a row across the middle.
bool PlaceModels(SceneView* view, const std::vector<Clump*>& models, const SceneViewOptions& options,
                 const BBox& box)
{
    const float width = box.sup.x - box.inf.x, depth = box.sup.z - box.inf.z;
    const float middle = (box.inf.z + box.sup.z) * 0.5f;
    for (size_t i = 0; i < models.size(); ++i) {
        // Dividing by one more than the count keeps the row off the edges: three models on a width
        // of 40 stand at 10, 20 and 30.
        const V3d at = {box.inf.x + width * float(i + 1) / float(models.size() + 1), box.inf.y, middle};
        PlaceModel(models[i], at, options.modelScale);
    }
    const int32_t instances = options.instances;
    // The smallest square grid that holds the copies: 10 instances need a side of 4. The lower
    // bound of 1 keeps the side from being zero, as it is a divisor below.
    const int32_t side = int32_t(std::ceil(std::sqrt(double(std::max(instances, 1)))));
    for (int32_t i = 0; i < instances && !models.empty(); ++i) {
        Clump* copy = ClumpClone(models[size_t(i) % models.size()]);
        if (!copy) {
            return false;
        }
        // Listed before anything else is done with it, so SceneViewDestroy finds it. The model it
        // was cloned from is already scaled, but PlaceModel starts by replacing the transform, so
        // the scale is not applied twice.
        view->clumps.push_back(copy);
        // Copies stand in the middle of their cells: with a side of 4, copy 5 is in column 1, row
        // 1, at 1.5 / 4 = 0.375 of the width and of the depth.
        const V3d at = {box.inf.x + width * (float(i % side) + 0.5f) / float(side), box.inf.y,
                        box.inf.z + depth * (float(i / side) + 0.5f) / float(side)};
        PlaceModel(copy, at, options.modelScale);
        WorldAddClump(view->world, copy);
    }
    return true;
}

// Stores each object in the view as soon as it is made and frees nothing on failure; the caller's
// SceneViewDestroy copes with a camera that lacks its frame or a raster.
bool MakeCamera(SceneView* view, const SceneViewOptions& options, const BBox& box)
{
    view->camera = CameraCreate();
    view->cameraFrame = FrameCreate();
    if (!view->camera || !view->cameraFrame) {
        return false;
    }
    CameraSetFrame(view->camera, view->cameraFrame);
    // At least 1, so a world without area still gets a usable view range.
    const float extent = std::max({box.sup.x - box.inf.x, box.sup.z - box.inf.z, 1.0f});
    const V3d centre = {(box.inf.x + box.sup.x) * 0.5f, box.inf.y, (box.inf.z + box.sup.z) * 0.5f};
    // Without a given camera the eye stands outside the low z edge and looks down at the centre:
    // for an extent of 40, 24 above the floor and 14 in front of the edge.
    const V3d eye = options.cameraGiven
                        ? options.eye
                        : V3d{centre.x, box.inf.y + extent * 0.6f, box.inf.z - extent * 0.35f};
    LookAt(view->cameraFrame, eye, options.cameraGiven ? options.target : centre);
    // The width follows the aspect ratio so that pixels stay square: 640 x 480 gives 0.667 by 0.5.
    const V2d window = {0.5f * float(options.width) / float(options.height), 0.5f};
    CameraSetViewWindow(view->camera, &window);
    CameraSetNearClipPlane(view->camera, 0.1f);
    CameraSetFarClipPlane(view->camera, extent * 4.0f + 100.0f);
    view->camera->frameBuffer = RasterCreate(options.width, options.height, 0, kRasterTypeCamera);
    view->camera->zBuffer = RasterCreate(options.width, options.height, 0, kRasterTypeZBuffer);
    if (!view->camera->frameBuffer || !view->camera->zBuffer) {
        return false;
    }
    WorldAddCamera(view->world, view->camera);
    return true;
}

// Searches a frame and its children for a hierarchy. `data` points to a Hierarchy pointer that
// must start as null: it is the result and also the sign that no deeper search is needed.
Frame* FindHierarchyFrame(Frame* frame, void* data)
{
    if (FrameGetHierarchy(frame)) {
        *static_cast<Hierarchy**>(data) = FrameGetHierarchy(frame);
    }
    return *static_cast<Hierarchy**>(data) ? frame : FrameForAllChildren(frame, FindHierarchyFrame, data);
}

// Poses the hierarchy of a skinned atomic at the view's time and ties the atomic to it. Atomics
// without a skin, or whose clump has no hierarchy, are left as they are. This runs once, when the
// scene is made, so the picture shows a still pose.
Atomic* PoseSkinnedAtomic(Atomic* atomic, void* data)
{
    auto* view = static_cast<SceneView*>(data);
    Hierarchy* hierarchy = nullptr;
    if (!atomic->geometry || !SkinGeometryGetSkin(atomic->geometry) || !atomic->clump ||
        !ClumpGetFrame(atomic->clump)) {
        return atomic;
    }
    FindHierarchyFrame(ClumpGetFrame(atomic->clump), &hierarchy);
    if (hierarchy) {
        HierarchyAttachFrames(hierarchy);
        // The animation comes before the time, which is a position within it, and the matrices are
        // updated last so that they show the new pose.
        AnimInterpolatorSetCurrentAnim(hierarchy->interpolator, view->animation);
        AnimInterpolatorSetCurrentTime(hierarchy->interpolator, view->poseTime);
        HierarchyUpdateMatrices(hierarchy);
        SkinAtomicSetHierarchy(atomic, hierarchy);
    }
    return atomic;
}

} // namespace

// The general message is stored before anything is tried and stays there on success, so only the
// return value tells whether the engine runs.
bool SceneViewEngineStart(HWND window, std::string* error)
{
    *error = "the engine did not start";
    static EngineOpenParams params;
    params.displayId = window;
    EngineSetDeviceDriver(D3D9DriverGet());
    D3D9SceneRendererInstall();
    if (!EngineInit(nullptr, 0, kArenaBytes)) {
        return false;
    }
    // Each stage has its own way back: EngineTerm until the engine is open, ToolEngineShutdown
    // after that, and SceneViewEngineStop once files and image formats are being set up.
    if (!WorldLibraryAttach() || !HierarchyPluginAttach() || !SkinPluginAttach() || !EffectsPluginAttach() ||
        !EngineOpen(&params)) {
        EngineTerm();
        return false;
    }
    if (!EngineStart()) {
        ToolEngineShutdown();
        return false;
    }
    // The engine goes on without its resources arena, but would keep no
    // instanced data: nothing of the scene could be drawn.
    if (ResourcesGetArenaSize() == 0) {
        *error = "out of memory for the resources arena (" + std::to_string(kArenaBytes) + " bytes)";
        ToolEngineShutdown();
        return false;
    }
    // Files and images through a file system over the current directory.
    if (!Toolkit2dImageFormatsRegister() || !ToolFilesOpen()) {
        SceneViewEngineStop();
        return false;
    }
    // Must be fetched before the next line. The other way round it would be ReadTexture itself,
    // which would then call itself without end for a name that has no ".dds" file.
    gImageRead = TextureGetReadCallback();
    TextureSetReadCallback(ReadTexture);
    TextureSetReadFailedCallback(NoteUnreadTexture);
    return true;
}

void SceneViewEngineStop()
{
    ToolEngineStop();
}

// The view is overwritten at the start without being released, so it must not hold a live scene.
// Starting empty is what lets SceneViewDestroy run after any later step.
bool SceneViewCreate(SceneView* view, const SceneViewOptions& options, std::string* error)
{
    *view = {};
    // Zero keeps the arena the engine was started with. A failure here returns directly, as
    // nothing has been loaded yet.
    if (options.arenaBytes > 0 && !ResourcesSetArenaSize(options.arenaBytes)) {
        *error =
            "no resources arena of " + std::to_string(options.arenaBytes) + " bytes (" + EngineError() + ")";
        return false;
    }
    // Textures are found next to the world, then next to each model.
    std::string imagePath;
    // The world "data/level.bsp" with the model "m/a.dff" gives "data/;m/;"; a file without a
    // folder adds "./;".
    for (const std::string& file : Concat({options.world}, options.models)) {
        const std::string folder = std::filesystem::path(file).parent_path().string();
        imagePath += (folder.empty() ? std::string(".") : folder) + "/;";
    }
    ImageSetPath(imagePath.c_str());
    // A dictionary before the world is optional.
    std::string ignored;
    view->textures = ReadFile<TexDictionary>(options.world, kChunkImageTexDictionary, ImageTexDictionaryRead,
                                             "texture dictionary", &ignored);
    if (view->textures) {
        TexDictionarySetCurrent(view->textures);
    }
    // Set before the world is read, so that textures missing from the world and from the models
    // are noted in this view.
    gViewBeingMade = view;
    view->world = ReadFile<World>(options.world, kChunkWorld, WorldStreamRead, "world", error);
    if (!view->world) {
        SceneViewDestroy(view);
        return false;
    }
    std::vector<Clump*> models;
    for (const std::string& path : options.models) {
        // A model's own textures, current while it is read.
        const std::string own = std::filesystem::path(path).replace_extension(".txd").string();
        // For "crate.dff" this is "crate.txd". The file is optional, but unlike the world's
        // dictionary one that exists and cannot be read fails the whole view.
        if (std::filesystem::exists(own)) {
            TexDictionary* textures = ReadFile<TexDictionary>(own, kChunkImageTexDictionary,
                                                              ImageTexDictionaryRead, "textures", error);
            if (!textures) {
                SceneViewDestroy(view);
                return false;
            }
            view->modelTextures.push_back(textures);
            TexDictionarySetCurrent(textures);
        }
        Clump* clump = ReadFile<Clump>(path, kChunkClump, ClumpStreamRead, "model", error);
        // Back to the world's dictionary, or to none, even when the model failed; otherwise the
        // next model would look up its textures in this one's.
        TexDictionarySetCurrent(view->textures);
        if (!clump) {
            SceneViewDestroy(view);
            return false;
        }
        // A model is placed by its frame: one without (an empty frame list) cannot be shown.
        if (!ClumpGetFrame(clump)) {
            // Not yet listed in the view, so SceneViewDestroy would miss it.
            ClumpDestroy(clump);
            *error = path + ": the model has no frame to place it by (its frame list is empty)";
            SceneViewDestroy(view);
            return false;
        }
        view->clumps.push_back(clump);
        // A list apart from view->clumps, because PlaceModels appends its copies to that one while
        // it reads the originals from this one.
        models.push_back(clump);
        WorldAddClump(view->world, clump);
    }
    const BBox box = view->world->boundingBox;
    if (!PlaceModels(view, models, options, box) || !AddLights(view, box) ||
        !MakeCamera(view, options, box)) {
        *error = "the scene could not be made (" + EngineError() + ")";
        SceneViewDestroy(view);
        return false;
    }
    if (options.shaders) {
        view->shaderPipelines[0] = VertexShaderAtomicPipelineCreate();
        view->shaderPipelines[1] = VertexShaderSectorPipelineCreate();
        if (!view->shaderPipelines[0] || !view->shaderPipelines[1]) {
            *error = "the device runs no vertex shaders";
            SceneViewDestroy(view);
            return false;
        }
        // The defaults belong to the engine, not to this view, so SceneViewDestroy has to reset
        // them.
        AtomicSetDefaultPipeline(view->shaderPipelines[0]);
        WorldSectorSetDefaultPipeline(view->shaderPipelines[1]);
    }
    gViewBeingMade = nullptr;
    if (!view->shortage.empty()) {
        *error = view->shortage;
        SceneViewDestroy(view);
        return false;
    }
    if (!options.anim.empty()) {
        view->animation = AnimationReadFile(options.anim.c_str());
        if (!view->animation) {
            *error = options.anim + ": no animation read (" + EngineError() + ")";
            SceneViewDestroy(view);
            return false;
        }
        view->poseTime = options.time;
        // view->clumps holds the models and their copies by now, so both are posed.
        for (Clump* clump : view->clumps) {
            ClumpVisitAtomics(clump, PoseSkinnedAtomic, view);
        }
    }
    return true;
}

// The raster is shown and the frame counted even when clearing or drawing failed; only the result
// tells. CameraEndUpdate is called only after a successful CameraBeginUpdate.
bool SceneViewRender(SceneView* view)
{
    bool drawn = CameraClear(view->camera, kSky, 3) != nullptr;
    if (drawn && CameraBeginUpdate(view->camera)) {
        WorldRender(view->world);
        CameraEndUpdate(view->camera);
    } else {
        drawn = false;
    }
    ToolShowRaster(view->camera->frameBuffer);
    ++view->frames;
    return drawn;
}

// Takes a view in any state SceneViewCreate can leave it in. Objects leave the world before they
// are destroyed, and the world goes after them. The view is emptied at the end, so a second call
// finds nothing to free.
void SceneViewDestroy(SceneView* view)
{
    gViewBeingMade = nullptr;
    if (view->shaderPipelines[0] || view->shaderPipelines[1]) {
        // Reset first, so that the defaults never point to a destroyed pipeline.
        AtomicSetDefaultPipeline(nullptr);
        WorldSectorSetDefaultPipeline(nullptr);
        PipelineDestroy(view->shaderPipelines[0]);
        PipelineDestroy(view->shaderPipelines[1]);
    }
    if (view->camera) {
        if (view->world) {
            WorldRemoveCamera(view->world, view->camera);
        }
        // The view owns the frame separately, so the camera lets go of it before either is
        // destroyed.
        CameraSetFrame(view->camera, nullptr);
        if (view->camera->frameBuffer) {
            RasterDestroy(view->camera->frameBuffer);
        }
        if (view->camera->zBuffer) {
            RasterDestroy(view->camera->zBuffer);
        }
        CameraDestroy(view->camera);
    }
    if (view->cameraFrame) {
        FrameDestroy(view->cameraFrame);
    }
    for (Light* light : view->lights) {
        if (view->world) {
            WorldRemoveLight(view->world, light);
        }
        // Fetched before the light is detached, as afterwards the light no longer leads to its
        // frame.
        Frame* frame = LightGetFrame(light);
        ObjectHasFrameSetFrame(&light->object, nullptr);
        LightDestroy(light);
        FrameDestroy(frame);
    }
    for (Clump* clump : view->clumps) {
        if (view->world) {
            WorldRemoveClump(view->world, clump);
        }
        ClumpDestroy(clump);
    }
    if (view->world) {
        WorldDestroy(view->world);
    }
    // The interpolators in the clumps' hierarchies were given this animation, so it goes after the
    // clumps.
    if (view->animation) {
        AnimationDestroy(view->animation);
    }
    // No dictionary may stay current while the ones below are destroyed.
    TexDictionarySetCurrent(nullptr);
    for (TexDictionary* textures : view->modelTextures) {
        TexDictionaryDestroy(textures);
    }
    if (view->textures) {
        TexDictionaryDestroy(view->textures);
    }
    *view = {};
}
