// The scene viewer's pictures of the sample data set and of the demo's data
// set, rendered headless and compared with their reference images (every channel within 3 levels on at
// least 99.5 % of the pixels) plus pixels that follow from the scene, and
// its refusal of a truncated world; the same scene through generated vertex
// shaders against its fixed-function picture.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/core/chunk.h"
#include "graphics/core/frame.h"
#include "graphics/core/matrix.h"
#include "graphics/core/pipeline.h"
#include "graphics/d3d9/d3d9device.h"
#include "graphics/scene/atomic.h"
#include "graphics/scene/clump.h"
#include "graphics/scene/geometry.h"
#include "graphics/scene/light.h"
#include "graphics/scene/sceneids.h"
#include "platform/d3d9/d3d9control.h"
#include "platform/d3d9/testing/backbuffer.h"
#include "platform/d3d9/testing/capsprofiles.h"
#include "platform/d3d9/testing/referenceimage.h"
#include "tools/scene-view/sceneview.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
const std::string kData = OLAI_SAMPLE_DATA;

std::vector<std::string> SampleModels()
{
    std::vector<std::string> models;
    for (const char* name : {"button", "crate", "lift", "morph", "soldier"}) {
        models.push_back(kData + "/" + name + ".dff");
    }
    return models;
}

Atomic* HalfwayMorph(Atomic* atomic, void*)
{
    if (atomic->geometry && atomic->geometry->numMorphTargets > 1) {
        atomic->interpolator.startMorphTarget = 0;
        atomic->interpolator.endMorphTarget = 1;
        atomic->interpolator.time = 1.0f;
        atomic->interpolator.recipTime = 1.0f;
        atomic->interpolator.position = 0.5f;
        atomic->interpolator.flags |= 0x1 | kAtomicInterpolatorDirty;
    }
    return atomic;
}

/// Puts the view's camera at `eye`, upright, looking along +z.
void LookAlongZFrom(SceneView& view, const V3d& eye)
{
    Matrix camera = {};
    camera.right = {1, 0, 0};
    camera.up = {0, 1, 0};
    camera.at = {0, 0, 1};
    camera.pos = eye;
    FrameTransform(view.cameraFrame, &camera, kCombineReplace);
}

// Channels of `a` and `b` within `tolerance` levels on what share of the pixels.
double ShareWithin(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance)
{
    size_t close = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        bool near = true;
        for (int shift = 0; shift < 24; shift += 8) {
            near = near && std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF)) <= tolerance;
        }
        close += near;
    }
    return a.empty() ? 0.0 : double(close) / double(a.size());
}

constexpr uint32_t kSky = 0x6080A0;

// The share of the world's pixels (all but the sky) in the top half of the
// frame, the far half of a world seen from above or ahead, that show the
// sample world's bricks (red well over green and blue) or its checker (a
// grey that is not near black). Textures sampled from mip levels that were
// never made draw the far world black.
double FarWorldInColour(const std::vector<uint32_t>& pixels)
{
    size_t world = 0;
    size_t coloured = 0;
    for (size_t i = 0; i < size_t(kWidth * kHeight / 2) && i < pixels.size(); ++i) {
        if ((pixels[i] & 0xFFFFFF) == kSky) {
            continue;
        }
        const int r = int(pixels[i] >> 16 & 0xFF), g = int(pixels[i] >> 8 & 0xFF), b = int(pixels[i] & 0xFF);
        const bool brick = r > g + 40 && r > b + 40;
        const bool checker = std::max({r, g, b}) - std::min({r, g, b}) <= 24 && std::max({r, g, b}) >= 40;
        ++world;
        coloured += brick || checker ? 1 : 0;
    }
    return world ? double(coloured) / double(world) : 0.0;
}

class View : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY")) {
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        }
        window_ = Win32WindowCreate("scene-view test", kWidth, kHeight);
        ASSERT_NE(window_, nullptr);
        std::string error;
        ASSERT_TRUE(SceneViewEngineStart(window_, &error)) << error;
    }

    void TearDown() override
    {
        SceneViewEngineStop();
        Win32WindowDestroy(window_);
        EXPECT_EQ(D3D9LiveObjectCount(), 0) << "device objects outlived the engine";
    }

    HWND window_ = nullptr;
};

TEST_F(View, SampleWorldMatchesItsReferencePicture)
{
    SceneViewOptions options;
    options.world = kData + "/level.bsp";
    options.models = SampleModels();
    options.instances = 20;
    options.width = kWidth;
    options.height = kHeight;
    SceneView view;
    std::string error;
    ASSERT_TRUE(SceneViewCreate(&view, options, &error)) << error;
    ASSERT_TRUE(SceneViewRender(&view));
    const std::vector<uint32_t> pixels = d3d9test::BackBufferPixels(D3D9GetDevice(), kWidth, kHeight);
    SceneViewDestroy(&view);
    ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));

    // The sky fills the top corners; the world fills the middle, its far
    // walls and floor in their bricks and checker.
    EXPECT_EQ(pixels[0] & 0xFFFFFF, kSky);
    EXPECT_EQ(pixels[kWidth - 1] & 0xFFFFFF, kSky);
    EXPECT_NE(pixels[size_t(kHeight / 2 * kWidth + kWidth / 2)] & 0xFFFFFF, kSky);
    EXPECT_GE(FarWorldInColour(pixels), 0.75);
    EXPECT_EQ(d3d9test::CompareWithReferenceIn(OLAI_TEST_SOURCE_DIR "/reference", OLAI_TEST_OUTPUT_DIR,
                                               "scene-view", pixels, kWidth, kHeight),
              "");
}

// A device without hardware transform and lighting: skinned models take the
// software path, which the data set's pictures are about.
class SoftwareSkinnedView : public View
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(D3D9UseCapsProfile("nohwtl"));
        View::SetUp();
    }
    void TearDown() override
    {
        View::TearDown();
        D3D9ResetAdapters();
    }
};

// Colours of a model's lit pixels.
bool IsBlue(uint32_t pixel)
{
    return (pixel & 0xFF) > (pixel >> 16 & 0xFF) + 40;
}

bool IsRed(uint32_t pixel)
{
    return (pixel >> 16 & 0xFF) > (pixel & 0xFF) + 40;
}

// The crate's brown (160, 110, 60), lit or in shade: red over green over
// blue, far from white and from the grey a white crate shows in shade.
bool IsCrateBrown(uint32_t pixel)
{
    const int r = int(pixel >> 16 & 0xFF), g = int(pixel >> 8 & 0xFF), b = int(pixel & 0xFF);
    return r < 240 && r >= g && g > b && r > b + 20;
}

// The demo's data set as the demo sees it: its world with the textures of
// its own dictionary, each soldier (500 units a metre, scaled by 0.002) in
// the walk at half a second, and the crate, in front of the camera.
TEST_F(SoftwareSkinnedView, DemoDataSetMatchesItsReferencePictures)
{
    const std::string data = OLAI_DEMO_DATA;
    const struct
    {
        const char* name;
        const char* model;           ///< under models/; null: the world alone
        bool walks;                  ///< posed in the walk
        bool (*ownColour)(uint32_t); ///< the model's pixels
    } cases[] = {{"demo-world", nullptr, false, nullptr},
                 {"demo-bluesoldier", "bluesoldier.dff", true, &IsBlue},
                 {"demo-redsoldier", "redsoldier.dff", true, &IsRed},
                 {"demo-crate", "box.dff", false, &IsCrateBrown}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SceneViewOptions options;
        options.world = data + "/models/wardels.bsp";
        options.width = kWidth;
        options.height = kHeight;
        if (c.model) {
            options.models = {data + "/models/" + c.model};
            options.modelScale = 0.002f;
        }
        if (c.walks) {
            options.anim = data + "/anims/walk.anm";
            options.time = 0.5f;
        }
        SceneView view;
        std::string error;
        ASSERT_TRUE(SceneViewCreate(&view, options, &error)) << error;
        ASSERT_NE(view.textures, nullptr) << "the world file carries its textures";
        if (c.model) {
            // Three metres in front of the soldier, who stands at the middle of the floor.
            const V3d feet = ClumpGetFrame(view.clumps[0])->modelling.pos;
            LookAlongZFrom(view, {feet.x, feet.y + 1.0f, feet.z - 3.0f});
        }
        ASSERT_TRUE(SceneViewRender(&view));
        const std::vector<uint32_t> pixels = d3d9test::BackBufferPixels(D3D9GetDevice(), kWidth, kHeight);
        SceneViewDestroy(&view);
        ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
        if (c.model) {
            // The model stands out in its own colour in the middle column.
            int own = 0;
            for (int y = 0; y < kHeight; ++y)
                own += c.ownColour(pixels[size_t(y * kWidth + kWidth / 2)]) ? 1 : 0;
            EXPECT_GT(own, kHeight / 4);
        }
        EXPECT_EQ(d3d9test::CompareWithReferenceIn(OLAI_TEST_SOURCE_DIR "/reference", OLAI_TEST_OUTPUT_DIR,
                                                   c.name, pixels, kWidth, kHeight),
                  "");
    }
}

// The material-effects sample, a row of eight spheres (three dual textures,
// a texture transform, a sphere and a cube environment, a bump map, a bump
// map with an environment), six metres in front of the camera, on a device
// with one texture stage and no pixel shaders and on one with both.
class EffectsSampleView : public View, public testing::WithParamInterface<const char*>
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(D3D9UseCapsProfile(GetParam()));
        View::SetUp();
    }
    void TearDown() override
    {
        View::TearDown();
        D3D9ResetAdapters();
    }
};

TEST_P(EffectsSampleView, MatchesItsReferencePicture)
{
    SceneViewOptions options;
    options.world = kData + "/level.bsp";
    options.models = {std::string(OLAI_DEMO_DATA) + "/models/effects_sample.dff"};
    options.width = kWidth;
    options.height = kHeight;
    SceneView view;
    std::string error;
    ASSERT_TRUE(SceneViewCreate(&view, options, &error)) << error;
    const V3d centre = ClumpGetFrame(view.clumps[0])->modelling.pos;
    LookAlongZFrom(view, {centre.x, centre.y + 0.5f, centre.z - 6.0f});
    ASSERT_TRUE(SceneViewRender(&view));
    const std::vector<uint32_t> pixels = d3d9test::BackBufferPixels(D3D9GetDevice(), kWidth, kHeight);
    SceneViewDestroy(&view);
    ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
    // Behind the spheres, the world's far walls in their bricks.
    EXPECT_GE(FarWorldInColour(pixels), 0.75);
    EXPECT_EQ(d3d9test::CompareWithReferenceIn(OLAI_TEST_SOURCE_DIR "/reference", OLAI_TEST_OUTPUT_DIR,
                                               std::string("effects-") + GetParam(), pixels, kWidth, kHeight),
              "");
}

INSTANTIATE_TEST_SUITE_P(Profiles, EffectsSampleView, testing::Values("minimal", "full"));

// The sample scene lit by its ambient and directional light only (the local
// lights darkened: the shaders' falloff is not the fixed-function one), the
// morphing model half-way between its targets.
std::vector<uint32_t> SunlitScene(bool shaders)
{
    SceneViewOptions options;
    options.world = kData + "/level.bsp";
    options.models = SampleModels();
    options.instances = 20;
    options.width = kWidth;
    options.height = kHeight;
    options.shaders = shaders;
    SceneView view;
    std::string error;
    EXPECT_TRUE(SceneViewCreate(&view, options, &error)) << error;
    if (!view.world) {
        return {};
    }
    const RGBAReal dark = {0, 0, 0, 1};
    for (Light* light : view.lights) {
        if (LightGetType(light) >= kLightPoint) {
            LightSetColor(light, &dark);
        }
    }
    for (Clump* clump : view.clumps) {
        ClumpVisitAtomics(clump, HalfwayMorph, nullptr);
    }
    EXPECT_TRUE(SceneViewRender(&view));
    std::vector<uint32_t> pixels = d3d9test::BackBufferPixels(D3D9GetDevice(), kWidth, kHeight);
    SceneViewDestroy(&view);
    return pixels;
}

TEST_F(View, ShadersDrawTheSunlitSceneAsTheFixedFunctionPathDoes)
{
    const std::vector<uint32_t> fixed = SunlitScene(false);
    const std::vector<uint32_t> shaded = SunlitScene(true);
    ASSERT_EQ(fixed.size(), size_t(kWidth * kHeight));
    ASSERT_EQ(shaded.size(), fixed.size());
    EXPECT_NE(shaded[size_t(kHeight / 2 * kWidth + kWidth / 2)] & 0xFFFFFF, kSky) << "the world is drawn";
    EXPECT_GE(FarWorldInColour(fixed), 0.75) << "the far world is drawn in colour";
    EXPECT_GE(ShareWithin(fixed, shaded, 3), 0.99);
    if (HasFailure()) {
        d3d9test::CompareWithReferenceIn(OLAI_TEST_OUTPUT_DIR, OLAI_TEST_OUTPUT_DIR, "sunlit-fixed", fixed,
                                         kWidth, kHeight);
        d3d9test::CompareWithReferenceIn(OLAI_TEST_OUTPUT_DIR, OLAI_TEST_OUTPUT_DIR, "sunlit-fixed", shaded,
                                         kWidth, kHeight);
    }
}

TEST_F(View, WithoutVertexShadersTheShaderViewIsRefused)
{
    const std::string output = std::string(OLAI_TEST_OUTPUT_DIR) + "/no-shaders.txt";
    std::filesystem::create_directories(OLAI_TEST_OUTPUT_DIR);
    const std::string command = "SDL_VIDEODRIVER=offscreen OLAI_EXIT_AFTER_FRAMES=1 " OLAI_SCENE_VIEW
                                " --data " +
                                kData + " --caps ff3 --shaders 2>" + output;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(output);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("the device runs no vertex shaders"), std::string::npos) << text;
}

TEST_F(View, WorldWithANumberThatIsNotFiniteIsRefusedAtItsOffset)
{
    std::ifstream in(kData + "/level.bsp", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 64u);
    ASSERT_EQ(bytes[0], 0x0B) << "the world chunk comes first";
    // The x of the world's origin: after the chunk and struct headers and the root flag.
    const uint32_t nan = 0x7FC00000u;
    std::memcpy(bytes.data() + 28, &nan, 4);
    std::filesystem::create_directories(OLAI_TEST_OUTPUT_DIR);
    const std::string patched = std::string(OLAI_TEST_OUTPUT_DIR) + "/nan.bsp";
    std::ofstream(patched, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    SceneViewOptions options;
    options.world = patched;
    SceneView view;
    std::string error;
    EXPECT_FALSE(SceneViewCreate(&view, options, &error));
    EXPECT_NE(error.find("nan.bsp"), std::string::npos) << error;
    EXPECT_NE(error.find("not finite at offset 28"), std::string::npos) << error;
    EXPECT_EQ(view.world, nullptr);
}

// The program on the sample world written native by scenetool, with the
// sample models, in an arena of 16 KB: the models' instanced data fills it
// over and over, every frame; the native sectors, outside it, are drawn from
// their own data frame after frame. The last frame is the one the program
// shows of the plain world with the engine's arena.
TEST_F(View, ProgramShowsANativeWorldAfterTheArenaFills)
{
    const std::string out = std::string(OLAI_TEST_OUTPUT_DIR) + "/native";
    std::filesystem::create_directories(out);
    const std::string native = out + "/level.bsp";
    const std::string write = std::string(OLAI_SCENETOOL) + " native " + kData + "/level.bsp " + native;
    ASSERT_EQ(std::system(write.c_str()), 0) << write;
    auto show = [&](const std::string& world, const std::string& options, const std::string& shot) {
        std::string command = "SDL_VIDEODRIVER=offscreen OLAI_EXIT_AFTER_FRAMES=3 OLAI_SCREENSHOT=" + shot +
                              " " OLAI_SCENE_VIEW " " + world;
        for (const std::string& model : SampleModels()) {
            command += " " + model;
        }
        command += " --instances 20 --width " + std::to_string(kWidth) + " --height " +
                   std::to_string(kHeight) + options + " >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<uint32_t> pixels;
        uint32_t width = 0, height = 0;
        EXPECT_TRUE(d3d9test::ReadPng(shot, &pixels, &width, &height)) << shot;
        return pixels;
    };
    const std::vector<uint32_t> plain = show(kData + "/level.bsp", "", out + "/plain.png");
    const std::vector<uint32_t> full = show(native, " --arena 16384", out + "/native-full-arena.png");
    ASSERT_EQ(plain.size(), size_t(kWidth * kHeight));
    EXPECT_NE(plain[size_t(kHeight / 2 * kWidth + kWidth / 2)] & 0xFFFFFF, kSky) << "the world is drawn";
    EXPECT_EQ(full, plain);
}

// A chunk header stamped as the engine stamps them, followed by its body.
std::vector<uint8_t> Chunk(uint32_t type, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> bytes;
    for (const uint32_t word : {type, uint32_t(body.size()), ChunkStampEncode(kChunkVersionMax, 0x16)}) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(uint8_t(word >> shift));
        }
    }
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> bytes;
    for (const std::vector<uint8_t>& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

// A model whose frame list holds no frames (and so no atomics): the reader
// takes it, the viewer has nothing to place it by and refuses it by name.
TEST_F(View, ModelWithoutFramesIsRefusedByName)
{
    const std::vector<uint8_t> none(4, 0);
    const std::vector<uint8_t> model =
        Chunk(kChunkClump,
              Join({Chunk(kChunkStruct, std::vector<uint8_t>(12, 0)),
                    Chunk(kChunkFrameList, Chunk(kChunkStruct, none)),
                    Chunk(kChunkGeometryList, Chunk(kChunkStruct, none)), Chunk(kChunkExtension, {})}));
    std::filesystem::create_directories(OLAI_TEST_OUTPUT_DIR);
    const std::string path = std::string(OLAI_TEST_OUTPUT_DIR) + "/frameless.dff";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(model.data()), std::streamsize(model.size()));

    SceneViewOptions options;
    options.world = kData + "/level.bsp";
    options.models = {kData + "/crate.dff", path};
    options.instances = 4;
    SceneView view;
    std::string error;
    EXPECT_FALSE(SceneViewCreate(&view, options, &error));
    EXPECT_NE(error.find("frameless.dff: the model has no frame"), std::string::npos) << error;
    EXPECT_EQ(view.world, nullptr);

    const std::string command = "SDL_VIDEODRIVER=offscreen OLAI_EXIT_AFTER_FRAMES=1 " OLAI_SCENE_VIEW " " +
                                kData + "/level.bsp " + path + " 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// A world whose textures are damaged or missing is drawn, the surfaces
// untextured, and each such texture is reported once with its file and why.
TEST_F(View, UnreadableTexturesAreReportedOnceAndTheWorldIsDrawn)
{
    const std::filesystem::path dir = std::string(OLAI_TEST_OUTPUT_DIR) + "/damaged-textures";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (const char* name : {"level.bsp", "checker.png", "brick.png"}) {
        std::filesystem::copy_file(kData + "/" + name, dir / name);
    }
    std::filesystem::resize_file(dir / "brick.png", 40); // cut inside its header chunk; glass.png is absent

    SceneViewOptions options;
    options.world = (dir / "level.bsp").string();
    options.width = kWidth;
    options.height = kHeight;
    SceneView view;
    std::string error;
    ASSERT_TRUE(SceneViewCreate(&view, options, &error)) << error;
    EXPECT_TRUE(SceneViewRender(&view));
    const std::vector<std::string> notes = view.unreadTextures;
    SceneViewDestroy(&view);
    ASSERT_EQ(notes.size(), 2u) << testing::PrintToString(notes);
    std::string brick, glass;
    for (const std::string& note : notes) {
        (note.find("\"brick\"") != std::string::npos ? brick : glass) = note;
    }
    EXPECT_NE(brick.find("brick.png): "), std::string::npos) << brick;
    EXPECT_NE(glass.find("texture \"glass\" (no image file"), std::string::npos) << glass;
    for (const std::string& note : notes) {
        EXPECT_EQ(note.find("error "), std::string::npos) << "the reason in words: " << note;
        EXPECT_NE(note.find("drawn untextured"), std::string::npos) << note;
    }

    // The program draws it and warns on standard error.
    const std::string output = std::string(OLAI_TEST_OUTPUT_DIR) + "/damaged-textures.txt";
    const std::string command = "SDL_VIDEODRIVER=offscreen OLAI_EXIT_AFTER_FRAMES=1 " OLAI_SCENE_VIEW " " +
                                (dir / "level.bsp").string() + " >/dev/null 2>" + output;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(output);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("scene-view: warning: " + brick), std::string::npos) << text;
    EXPECT_NE(text.find("scene-view: warning: " + glass), std::string::npos) << text;
}

// A model whose texture record is damaged (its struct's size 0xffffffff) is
// refused with its file and why; the same model naming a picture that does
// not exist is drawn, the picture reported as unread.
TEST_F(View, ModelWithADamagedTextureRecordIsRefusedButAMissingPictureIsNot)
{
    std::ifstream in(kData + "/crate.dff", std::ios::binary);
    const std::vector<char> crate((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto word = [&crate](size_t offset) {
        uint32_t value = 0;
        std::memcpy(&value, crate.data() + offset, sizeof value);
        return value;
    };
    size_t texture = 0; // the texture chunk: its header, then its struct's header
    while (texture + 48 < crate.size() && !(word(texture) == kChunkTexture &&
                                            word(texture + 12) == kChunkStruct && word(texture + 16) == 4)) {
        ++texture;
    }
    ASSERT_EQ(std::string(crate.data() + texture + 40), "checker");
    const std::string dir = std::string(OLAI_TEST_OUTPUT_DIR) + "/texture-record";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto write = [&](const char* name, size_t offset, const void* bytes, size_t size) {
        std::vector<char> model = crate;
        std::memcpy(model.data() + offset, bytes, size);
        std::ofstream(dir + "/" + name, std::ios::binary).write(model.data(), std::streamsize(model.size()));
        return dir + "/" + name;
    };
    const uint32_t damage = 0xFFFFFFFF;
    const std::string damaged = write("damaged.dff", texture + 16, &damage, sizeof damage);
    const std::string unread = write("unread.dff", texture + 40, "missing", 7);

    SceneViewOptions options;
    options.world = kData + "/level.bsp";
    options.width = kWidth;
    options.height = kHeight;
    options.models = {damaged};
    SceneView view;
    std::string error;
    EXPECT_FALSE(SceneViewCreate(&view, options, &error));
    EXPECT_EQ(error, damaged + ": no model read (read failure, short read or malformed data)");

    options.models = {unread};
    ASSERT_TRUE(SceneViewCreate(&view, options, &error)) << error;
    const std::vector<std::string> notes = view.unreadTextures;
    EXPECT_EQ(view.clumps.size(), 1u);
    SceneViewDestroy(&view);
    ASSERT_EQ(notes.size(), 1u) << testing::PrintToString(notes);
    EXPECT_NE(notes[0].find("texture \"missing\" (no image file"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("drawn untextured"), std::string::npos) << notes[0];
}

TEST_F(View, MissingWorldIsRefusedWithTheSystemsReason)
{
    SceneViewOptions options;
    options.world = std::string(OLAI_TEST_OUTPUT_DIR) + "/no-such-level.bsp";
    SceneView view;
    std::string error;
    EXPECT_FALSE(SceneViewCreate(&view, options, &error));
    EXPECT_EQ(error, options.world + ": cannot be opened (No such file or directory)");
}

TEST_F(View, TruncatedWorldIsRefusedWithTheEnginesError)
{
    std::ifstream in(kData + "/level.bsp", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 64u);
    std::filesystem::create_directories(OLAI_TEST_OUTPUT_DIR);
    const std::string truncated = std::string(OLAI_TEST_OUTPUT_DIR) + "/truncated.bsp";
    std::ofstream(truncated, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));

    SceneViewOptions options;
    options.world = truncated;
    SceneView view;
    std::string error;
    EXPECT_FALSE(SceneViewCreate(&view, options, &error));
    EXPECT_NE(error.find("truncated.bsp: no world read (read failure, short read or malformed data)"),
              std::string::npos)
        << error;
    EXPECT_EQ(view.world, nullptr);

    // The program ends with status 1.
    const std::string command = "SDL_VIDEODRIVER=offscreen " OLAI_SCENE_VIEW " " + truncated + " 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

} // namespace
