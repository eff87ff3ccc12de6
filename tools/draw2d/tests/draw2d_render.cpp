// The 2-D toolkit's picture rendered headless and compared with its
// reference image, plus probes that follow from its geometry.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/core/filesystem.h"
#include "graphics/d3d9/d3d9device.h"
#include "graphics/toolkit2d/font.h"
#include "platform/d3d9/d3d9control.h"
#include "platform/d3d9/testing/backbuffer.h"
#include "platform/d3d9/testing/referenceimage.h"
#include "tools/draw2d/draw2dscene.h"
#include "tools/draw2d/draw2dshapes.h"
#include "tools/engine-smoke/smokescene.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

/// The pixel at 2-D point (x, y): one unit is the raster's height, y up.
uint32_t At(const std::vector<uint32_t>& pixels, float x, float y)
{
    const int px = int(x * kHeight);
    const int py = int(float(kHeight) - y * kHeight);
    return pixels[size_t(py) * kWidth + px] & 0xFFFFFF;
}

} // namespace

TEST(Draw2D, RendersTheReferencePicture)
{
    if (!std::getenv("DISPLAY")) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    }
    HWND window = Win32WindowCreate("draw2d test", kWidth, kHeight);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(SmokeEngineStart(window));
    Draw2DScene scene;
    ASSERT_TRUE(Draw2DSceneCreate(&scene, kWidth, kHeight));
    ASSERT_TRUE(Draw2DSceneRender(&scene));
    const std::vector<uint32_t> pixels = d3d9test::BackBufferPixels(D3D9GetDevice(), kWidth, kHeight);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);

    const uint32_t background = kDraw2DBackground & 0xFFFFFF;
    EXPECT_EQ(At(pixels, 0.31f, 0.65f), background) << "the oval's empty centre";
    // The ring starts at the bottom and runs counter-clockwise from red to yellow.
    const uint32_t right = At(pixels, 0.54f, 0.65f);
    EXPECT_GT((right >> 16) & 255, 150u) << "a quarter along, on the right, the band is red";
    EXPECT_LT((right >> 8) & 255, 120u);
    const uint32_t left = At(pixels, 0.08f, 0.65f);
    EXPECT_GT((left >> 8) & 255, 120u) << "three quarters along, on the left, it is yellow";
    EXPECT_EQ(At(pixels, 1.02f, 0.66f), 0x30B060u) << "the star's filled centre";
    EXPECT_EQ(At(pixels, 0.73f, 0.25f), 0xD08030u) << "the L's upright";
    EXPECT_EQ(At(pixels, 0.82f, 0.25f), background) << "beside it, the notch";
    EXPECT_EQ(scene.counts.filledOutlines, 2);
    EXPECT_EQ(scene.counts.fillTriangles, 8 + 4) << "ten star corners and six L corners";
    EXPECT_EQ(d3d9test::CompareWithReferenceIn(std::string(OLAI_TEST_SOURCE_DIR) + "/reference",
                                               OLAI_TEST_OUTPUT_DIR, "draw2d", pixels, kWidth, kHeight),
              "");

    Draw2DSceneDestroy(&scene);
    SmokeEngineStop();
    Win32WindowDestroy(window);
    EXPECT_EQ(D3D9LiveObjectCount(), 0);
}

TEST(Draw2D, RendersTextInTheSampleFont)
{
    if (!std::getenv("DISPLAY")) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    }
    HWND window = Win32WindowCreate("draw2d text test", kWidth, kHeight);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(SmokeEngineStart(window));
    Draw2DScene scene;
    ASSERT_TRUE(Draw2DSceneCreate(&scene, kWidth, kHeight));
    Font* font = Draw2DReadSampleFont(OLAI_SAMPLE_DATA_DIR, "did16");
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(Draw2DSceneRenderText(&scene, font, "Score 42", false));
    const std::vector<uint32_t> pixels = d3d9test::BackBufferPixels(D3D9GetDevice(), kWidth, kHeight);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);

    // Where the words lie: advances at one texel per pixel from the start.
    const float native = FontGetNativeSize(font);
    const int start = int(kDraw2DTextX * kHeight);
    const int score = int(FontGetStringWidth(font, "Score", native) * kHeight);
    const int space = int(FontGetStringWidth(font, " ", native) * kHeight);
    const int baseline = int(float(kHeight) - kDraw2DTextY * kHeight);
    auto brightest = [&](int x0, int x1, int y0, int y1) {
        uint32_t best = 0;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                best = std::max(best, pixels[size_t(y) * kWidth + x] & 0xFF);
            }
        }
        return best;
    };
    const uint32_t background = kDraw2DBackground & 0xFF;
    EXPECT_GT(brightest(start, start + score, baseline - 5, baseline - 3), 200u) << "strokes of \"Score\"";
    EXPECT_GT(brightest(start + score + space, start + score + 2 * space + 16, baseline - 5, baseline - 3),
              200u)
        << "strokes of \"42\"";
    EXPECT_EQ(brightest(start + score + 2, start + score + space - 2, baseline - 14, baseline + 4),
              background)
        << "nothing between the words";
    EXPECT_EQ(brightest(start, kWidth - 1, 0, baseline - 20), background) << "nothing above the line";
    EXPECT_EQ(d3d9test::CompareWithReferenceIn(std::string(OLAI_TEST_SOURCE_DIR) + "/reference",
                                               OLAI_TEST_OUTPUT_DIR, "draw2d_text", pixels, kWidth, kHeight),
              "");

    Draw2DSceneDestroy(&scene);
    FileSystemManagerClose();
    SmokeEngineStop();
    Win32WindowDestroy(window);
    EXPECT_EQ(D3D9LiveObjectCount(), 0);
}

// The 16-bit sample font draws 8-bit text converted to its width: a string
// of odd length (so no 16-bit end lies within it) puts glyphs on the line,
// and the same text in the 8-bit font covers the same width.
TEST(Draw2D, WideFontDrawsTextConvertedToItsWidth)
{
    if (!std::getenv("DISPLAY")) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    }
    HWND window = Win32WindowCreate("draw2d wide text test", kWidth, kHeight);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(SmokeEngineStart(window));
    Draw2DScene scene;
    ASSERT_TRUE(Draw2DSceneCreate(&scene, kWidth, kHeight));
    const std::string text = "Score 42 of 99, odd"; // on the heap, 19 bytes
    Font* wideFont = Draw2DReadSampleFont(OLAI_SAMPLE_DATA_DIR, "did16x");
    ASSERT_NE(wideFont, nullptr);
    ASSERT_TRUE(FontIsWide(wideFont));
    FontListNode* narrowNode = FontFindOrRead("did16"); // the file systems are open now
    ASSERT_NE(narrowNode, nullptr);
    // The last column that a glyph lights.
    auto lastLitColumn = [&](Font* font) {
        if (!Draw2DSceneRenderText(&scene, font, text.c_str(), false)) {
            ADD_FAILURE() << "nothing drawn";
            return -1;
        }
        const std::vector<uint32_t> pixels = d3d9test::BackBufferPixels(D3D9GetDevice(), kWidth, kHeight);
        int last = -1;
        for (int x = 0; x < kWidth; ++x) {
            for (int y = 0; y < kHeight; ++y) {
                if ((pixels[size_t(y) * kWidth + x] & 0xFF) > 200) {
                    last = x;
                }
            }
        }
        return last;
    };
    const int wide = lastLitColumn(wideFont);
    const int narrow = lastLitColumn(narrowNode->font);
    EXPECT_GT(wide, int(kDraw2DTextX * kHeight) + 100) << "the wide font draws the whole line";
    EXPECT_NEAR(wide, narrow, 2) << "both fonts hold the same glyphs for these characters";

    Draw2DSceneDestroy(&scene);
    FileSystemManagerClose();
    SmokeEngineStop();
    Win32WindowDestroy(window);
    EXPECT_EQ(D3D9LiveObjectCount(), 0);
}

TEST(Draw2D, WideTextFromUtf8)
{
    struct Case
    {
        const char* text;
        std::vector<uint16_t> codes; // end included
    } cases[] = {
        {"", {0}},
        {"Ab 1", {'A', 'b', ' ', '1', 0}},
        {"caf\xC3\xA9 \xE2\x82\xAC", {'c', 'a', 'f', 0xE9, ' ', 0x20AC, 0}},
        {"\xE9t\xE9", {0xE9, 't', 0xE9, 0}}, // Latin-1 bytes stand for themselves
        {"\xE2\x82", {0xE2, 0x82, 0}},       // a cut character: its bytes
    };
    for (const Case& c : cases) {
        ASSERT_EQ(FontWideFromUtf8(c.text, nullptr, 0), c.codes.size()) << c.text;
        std::vector<uint8_t> bytes(2 * c.codes.size(), 0xAA);
        ASSERT_EQ(FontWideFromUtf8(c.text, bytes.data(), c.codes.size()), c.codes.size());
        for (size_t i = 0; i < c.codes.size(); ++i) {
            EXPECT_EQ(bytes[2 * i] | bytes[2 * i + 1] << 8, c.codes[i]) << c.text << " code " << i;
        }
    }
    uint8_t small[4] = {1, 2, 3, 4};
    EXPECT_EQ(FontWideFromUtf8("abc", small, 2), 4u);
    EXPECT_EQ(small[0], 1) << "nothing written when the codes do not fit";
}

// A font without glyphs would draw a blank picture: the program refuses it
// by name, exits 1 and writes no picture.
TEST(Draw2D, ProgramRefusesAFontWithoutGlyphs)
{
    const std::filesystem::path data = std::string(OLAI_TEST_OUTPUT_DIR) + "/glyphless";
    std::filesystem::create_directories(data / "fonts");
    std::ofstream(data / "fonts" / "empty.met") << "METRICS3\n";
    const std::filesystem::path out = data / "text.png";
    std::filesystem::remove(out);
    const std::string log = (data / "log.txt").string();
    const std::string command = "SDL_VIDEODRIVER=offscreen " OLAI_DRAW2D " --font empty --data " +
                                data.string() + " --out " + out.string() + " 2>" + log;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_FALSE(std::filesystem::exists(out));
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("draw2d: the font empty in " + data.string() + "/fonts has no glyphs"),
              std::string::npos)
        << text;
}

// A glyph page that is damaged or missing is named with its file: the font's
// own failure says only that the font cannot be read.
TEST(Draw2D, ProgramNamesAGlyphPageThatCannotBeRead)
{
    const std::filesystem::path data = std::string(OLAI_TEST_OUTPUT_DIR) + "/badpage";
    std::filesystem::create_directories(data / "fonts");
    std::filesystem::copy_file(std::string(OLAI_SAMPLE_DATA_DIR) + "/fonts/did16.met",
                               data / "fonts" / "did16.met",
                               std::filesystem::copy_options::overwrite_existing);
    const struct
    {
        const char* page; // null: none
        const char* said;
    } cases[] = {
        {"\x89PNG cut", "draw2d: the glyph page FONTS\\did16.png cannot be read: "},
        {nullptr, "draw2d: the glyph page did16 is not in FONTS\\"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(data / "fonts" / "did16.png");
        if (c.page)
            std::ofstream(data / "fonts" / "did16.png") << c.page;
        const std::string log = (data / "log.txt").string();
        const std::string command = "SDL_VIDEODRIVER=offscreen " OLAI_DRAW2D " --font did16 --data " +
                                    data.string() + " --out " + (data / "text.png").string() + " 2>" + log;
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
    }
}

// The shapes drawn immediate on the left and built into atomics on the
// right: each probe reads the same on both sides.
TEST(Draw2D, ShapesDrawTheSameImmediateAndBuilt)
{
    if (!std::getenv("DISPLAY")) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    }
    HWND window = Win32WindowCreate("draw2d shapes test", kWidth, kHeight);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Draw2DShapesEngineStart(window));
    Draw2DScene scene;
    ASSERT_TRUE(Draw2DSceneCreate(&scene, kWidth, kHeight));
    ASSERT_TRUE(Draw2DSceneRenderShapes(&scene));
    const std::vector<uint32_t> pixels = d3d9test::BackBufferPixels(D3D9GetDevice(), kWidth, kHeight);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);

    const auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = int((a >> shift) & 255) - int((b >> shift) & 255);
            if (d < -4 || d > 4) {
                return false;
            }
        }
        return true;
    };
    const struct
    {
        const char* what;
        float x, y;
        uint32_t expected;
    } probes[] = {
        {"the square's fill", 0.16f, 0.65f, 0xE68C28},
        {"its white outline", 0.06f, 0.65f, 0xFFFFFF},
        {"the tinted triangle at half white", 0.34f, 0.12f, 0x808080},
        {"the wave's crest", 0.195f, 0.435f, 0x3CC85A},
        {"the background between", 0.34f, 0.5f, kDraw2DBackground & 0xFFFFFF},
    };
    for (const auto& p : probes) {
        const uint32_t left = At(pixels, p.x, p.y), right = At(pixels, p.x + kDraw2DShapesOffset, p.y);
        EXPECT_TRUE(near(left, p.expected)) << p.what << ": " << std::hex << left;
        EXPECT_TRUE(near(right, left)) << p.what << " built: " << std::hex << right << " against " << left;
    }
    // The hexagon's gradient: red at the bottom, blue at the top, on both sides.
    for (float dx : {0.0f, kDraw2DShapesOffset}) {
        const uint32_t bottom = At(pixels, 0.47f + dx, 0.54f), top = At(pixels, 0.47f + dx, 0.76f);
        EXPECT_GT((bottom >> 16) & 255, (bottom & 255)) << dx;
        EXPECT_GT(top & 255, (top >> 16) & 255) << dx;
    }
    EXPECT_EQ(d3d9test::CompareWithReferenceIn(std::string(OLAI_TEST_SOURCE_DIR) + "/reference",
                                               OLAI_TEST_OUTPUT_DIR, "draw2d_shapes", pixels, kWidth,
                                               kHeight),
              "");

    Draw2DSceneDestroy(&scene);
    SmokeEngineStop();
    Win32WindowDestroy(window);
    EXPECT_EQ(D3D9LiveObjectCount(), 0);
}
