// texdict packs two PNGs, lists them and unpacks them unchanged; with --mips
// every level holds the picture filtered down.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "graphics/core/chunk.h"
#include "graphics/core/filesystem.h"
#include "graphics/core/image.h"
#include "graphics/core/memory.h"
#include "graphics/core/raster.h"
#include "graphics/core/stream.h"
#include "graphics/core/texture.h"
#include "graphics/core/win32filesystem.h"
#include "graphics/d3d9/tests/d3d9testing.h"
#include "graphics/toolkit2d/imagetexdict.h"
#include "graphics/toolkit2d/png.h"

namespace {

// Each test runs the real texdict program as a separate process and checks its output and files
// with the engine running in the test's own process. SetUp starts that engine, empties the test's
// folder and makes it the root of the default file system. A relative name such as "First.png"
// therefore means the same file to PngWrite here and to the program started by Run. Picture and
// SamePixels supply and compare the pixels of the round trip.
class TexdictToolTest : public EngineFixture
{
  protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(Start());
        // A folder per test: CTest runs the tests side by side.
        root = std::filesystem::path(OLAI_TEST_OUTPUT_DIR) / "texdict-tool" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Files left by an earlier run would spoil the checks that no out.txd exists and would
        // make mkfifo fail.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        ASSERT_TRUE(FileSystemManagerOpen(0));
        FileSystem* files = Win32FileSystemCreate(8, (root.string() + "/").c_str(), "tool");
        ASSERT_NE(files, nullptr);
        ASSERT_TRUE(FileSystemManagerRegister(files));
        FileSystemManagerSetDefault(files);
    }
    void TearDown() override
    {
        // The file system was opened on the running engine, so it is closed before the base class
        // takes the engine down.
        FileSystemManagerClose();
        EngineFixture::TearDown();
    }

    /// Runs texdict in the test's folder; its output, and whether it succeeded.
    bool Run(const std::string& arguments, std::string* output)
    {
        // The change of folder keeps the names in messages short, as the expected texts need.
        // popen reads standard output only, so 2>&1 brings the error messages in too. The shell
        // splits `arguments` at spaces, so names in it must have none.
        const std::string command = "cd '" + root.string() + "' && '" OLAI_TEXDICT "' " + arguments + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return false;
        }
        char buffer[256];
        output->clear();
        // A line longer than 255 characters arrives in pieces, which are joined again here.
        while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
            *output += buffer;
        }
        // The status is zero only if the program ran and exited with 0.
        return pclose(pipe) == 0;
    }

    // Makes a 32-bit picture whose colours depend on position and seed; values above 255 wrap.
    // Alpha runs through 255, 155 and 55, so lost transparency shows up as well. With seed 1 the
    // pixel at x 1, y 0 is 32, 0, 3, 155.
    static Image* Picture(int32_t width, int32_t height, int seed)
    {
        Image* image = ImageCreate(width, height, 32);
        ImageAllocatePixels(image);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t rgba[4] = {uint8_t(x * 31 + seed), uint8_t(y * 47), uint8_t(seed * 3 + x * y),
                                         uint8_t(255 - ((x + y) % 3) * 100)};
                std::memcpy(image->pixels + y * image->stride + x * 4, rgba, 4);
            }
        }
        return image;
    }

    // Compares four bytes per pixel, so both images must be 32 bits deep. Going row by row leaves
    // out any padding, as the strides may differ.
    static bool SamePixels(const Image* a, const Image* b)
    {
        if (a->width != b->width || a->height != b->height || a->depth != b->depth) {
            return false;
        }
        for (int32_t y = 0; y < a->height; ++y) {
            if (std::memcmp(a->pixels + y * a->stride, b->pixels + y * b->stride, size_t(a->width) * 4) !=
                0) {
                return false;
            }
        }
        return true;
    }

    std::filesystem::path root;
};

// An image that cannot be packed is named with the reason the system or the
// reader gives, not only with the engine's code.
TEST_F(TexdictToolTest, ImagesThatCannotBeReadAreNamedWithTheReason)
{
    std::ofstream(root / "empty.png").close();
    // These are six of the eight bytes of a PNG signature, so the file ends before its first
    // chunk.
    std::ofstream(root / "cut.png") << "\x89PNG\r\n";
    // Opening a pipe that has no writer would block, so the program has to refuse it by its file
    // type for this test to finish.
    ASSERT_EQ(mkfifo((root / "pipe.png").c_str(), 0600), 0);
    const struct
    {
        const char* image;
        const char* said;
    } cases[] = {
        {"empty.png", "texdict: empty.png: empty file\n"},
        {"pipe.png", "texdict: pipe.png: not a regular file\n"},
        {"cut.png", "texdict: cut.png: damaged"},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_FALSE(Run(std::string("pack out.txd ") + c.image, &output)) << c.image;
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
        // Pack writes its output last, so a failed image must leave no file.
        EXPECT_FALSE(std::filesystem::exists(root / "out.txd")) << c.image;
    }
}

TEST_F(TexdictToolTest, PacksListsAndUnpacksUnchanged)
{
    // The second picture is not square, so swapped width and height would be noticed, and the
    // capital in "First.png" tests the lower-casing of names.
    Image* first = Picture(8, 8, 1);
    Image* second = Picture(16, 4, 7);
    ASSERT_NE(PngWrite(first, "First.png"), nullptr);
    ASSERT_NE(PngWrite(second, "second.png"), nullptr);

    std::string output;
    // Filter 1 differs from the default 2, which proves that the option reaches the file.
    ASSERT_TRUE(Run("pack out.txd First.png second.png --filter 1", &output)) << output;
    ASSERT_TRUE(Run("list out.txd", &output)) << output;
    EXPECT_NE(output.find("first 8x8 depth 32 levels 1 filter 1 addressing 1 1"), std::string::npos)
        << output;
    EXPECT_NE(output.find("second 16x4 depth 32 levels 1 filter 1"), std::string::npos) << output;
    ASSERT_TRUE(Run("unpack out.txd unpacked", &output)) << output;

    Image* firstBack = PngRead("unpacked/first.png");
    Image* secondBack = PngRead("unpacked/second.png");
    ASSERT_NE(firstBack, nullptr);
    ASSERT_NE(secondBack, nullptr);
    EXPECT_TRUE(SamePixels(firstBack, first));
    EXPECT_TRUE(SamePixels(secondBack, second));
    for (Image* image : {first, second, firstBack, secondBack}) {
        ImageDestroy(image);
    }

    // The two fail at different points: missing.png is refused while the arguments are parsed,
    // whereas First.png exists but holds no dictionary chunk.
    EXPECT_FALSE(Run("pack out.txd missing.png", &output));
    EXPECT_FALSE(Run("list First.png", &output));
}

// A one-pixel checker of black and white: every smaller level is the mid grey
// it averages to (not the black of a level left empty), so that a distant
// wall does not shimmer.
TEST_F(TexdictToolTest, MipLevelsHoldThePictureFilteredDown)
{
    Image* checker = ImageCreate(16, 16, 32);
    ImageAllocatePixels(checker);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            // Every 2 by 2 block has two white and two black pixels, averaging 510 / 4 = 127.5;
            // the tolerance of 2 around 128 below allows for rounding.
            const uint8_t v = (x + y) % 2 != 0 ? 255 : 0;
            const uint8_t rgba[4] = {v, v, v, 255};
            std::memcpy(checker->pixels + y * checker->stride + x * 4, rgba, 4);
        }
    ASSERT_NE(PngWrite(checker, "checker.png"), nullptr);
    ImageDestroy(checker);
    std::string output;
    ASSERT_TRUE(Run("pack mips.txd checker.png --mips --filter 6", &output)) << output;
    ASSERT_TRUE(Run("list mips.txd", &output)) << output;
    // Five levels are the full chain for 16 pixels: 16, 8, 4, 2 and 1.
    EXPECT_NE(output.find("checker 16x16 depth 32 levels 5 filter 6"), std::string::npos) << output;

    // The file is read directly because the unpack command writes the first level only.
    Stream* stream = StreamOpen(kStreamFileName, kStreamRead, (root / "mips.txd").string().c_str());
    ASSERT_NE(stream, nullptr);
    TexDictionary* dictionary = StreamFindChunk(stream, kChunkImageTexDictionary, nullptr, nullptr)
                                    ? ImageTexDictionaryRead(stream)
                                    : nullptr;
    // Closed before the assertion, which would otherwise leave the test with the stream open.
    StreamClose(stream, nullptr);
    ASSERT_NE(dictionary, nullptr);
    Texture* texture = TexDictionaryFindNamedTexture(dictionary, "checker");
    ASSERT_NE(texture, nullptr);
    Image** levels = RasterGetMipImages(texture->raster, 5, true);
    ASSERT_NE(levels, nullptr);
    // Starts at 1 because level 0 is the checker itself, with no grey in it.
    for (int32_t level = 1; level < 5; ++level) {
        const Image* image = levels[level];
        ASSERT_EQ(image->width, 16 >> level);
        for (int32_t y = 0; y < image->height; ++y)
            for (int32_t x = 0; x < image->width; ++x) {
                const uint8_t* p = image->pixels + y * image->stride + x * 4;
                // Red alone is enough, since the source has equal red, green and blue.
                EXPECT_NEAR(int(p[0]), 128, 2) << "level " << level << " at " << x << " " << y;
            }
    }
    for (int32_t level = 0; level < 5; ++level)
        ImageDestroy(levels[level]);
    MemoryFree(levels);
    TexDictionaryDestroy(dictionary);
}

} // namespace
