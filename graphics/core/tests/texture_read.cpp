// TextureRead through the tests' own image format on the raster device
// double: size fitting, palettes, masks, mip levels generated or read from
// "<name>m<level>" files, sharing by name, and names that do not fit.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "graphics/core/error.h"
#include "graphics/core/pluginids.h"
#include "graphics/core/raster.h"
#include "graphics/core/tests/imagefiletesting.h"
#include "graphics/core/texture.h"

namespace {

const TestColour kRed{255, 0, 0, 255};
const TestColour kGreen{0, 255, 0, 255};
const TestColour kBlue{0, 0, 255, 255};
const TestColour kGrey{128, 128, 128, 255};

// The fixture adds two helpers that look at one mip level through a raster lock. Both read the
// raster's fields between lock and unlock, because those fields describe the level that is locked.
class TextureReadTest : public ImageFileTest
{
  protected:
    // Level `level` of the texture's raster as an image-like copy: colour at (x, y).
    static TestColour LevelPixel(Raster* raster, int32_t level, int32_t x, int32_t y)
    {
        // Starts as all zeros, so a failed lock is recorded as a test failure and still returns a
        // defined colour.
        TestColour colour{};
        uint8_t* pixels = RasterLock(raster, static_cast<uint8_t>(level), kRasterLockRead);
        EXPECT_NE(pixels, nullptr);
        if (pixels) {
            // Assumes four bytes per pixel, so it suits 32-bit rasters only; the palettised test
            // reads its indices itself. The stride is taken after the lock, so it belongs to the
            // requested level.
            std::memcpy(&colour, pixels + y * raster->stride + x * 4, 4);
            RasterUnlock(raster);
        }
        return colour;
    }

    static int32_t LevelWidth(Raster* raster, int32_t level)
    {
        // The width must be read before the unlock: for a raster 4 pixels wide, level 1 is
        // expected to report 2 while it is locked.
        RasterLock(raster, static_cast<uint8_t>(level), kRasterLockRead);
        const int32_t width = raster->width;
        RasterUnlock(raster);
        return width;
    }
};

TEST_F(TextureReadTest, ImageIsFittedToWhatTheDeviceAccepts)
{
    // Neither 100 nor 60 is a power of two, so the image has to shrink to 64 x 32. Red is twice
    // the column, at most 198, which still fits a byte.
    Image* image = MakeImage(100, 60, 32, [](int32_t x, int32_t) {
        return TestColour{static_cast<uint8_t>(x * 2), 50, 0, 255};
    });
    ASSERT_NE(ImageWrite(image, "brick.tst"), nullptr);
    ImageDestroy(image);

    Texture* texture = TextureRead("brick", nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(TextureGetName(texture), "brick");
    EXPECT_STREQ(TextureGetMaskName(texture), "");
    // The texture is already in the current dictionary and the count is still 1, so joining a
    // dictionary adds no reference.
    EXPECT_EQ(texture->refCount, 1);
    EXPECT_EQ(TextureGetDictionary(texture), TexDictionaryGetCurrent());
    Raster* raster = TextureGetRaster(texture);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->width, 64);
    EXPECT_EQ(raster->height, 32);
    EXPECT_EQ(raster->type, kRasterTypeTexture);
    EXPECT_EQ(RasterGetNumLevels(raster), 1);
    // Scaled: the right edge comes from the right edge of the source.
    EXPECT_EQ(LevelPixel(raster, 0, 0, 0).r, 1);
    // The last source column holds 99 * 2 = 198, and the tolerance leaves room for blending with
    // its neighbour. Cropping to 64 columns instead of scaling would give 63 * 2 = 126 here.
    EXPECT_NEAR(LevelPixel(raster, 0, 63, 0).r, 197, 1);
    TextureDestroy(texture);
    EXPECT_TRUE(RasterDoubleGet().bodies.empty());
}

TEST_F(TextureReadTest, PalettisedFilesStayPalettised)
{
    RasterDoubleGet().palettes = true;
    RasterDoubleGet().maxSide = 8;
    // 16 x 2 pixels in pairs of one colour, halved to 8 x 2 by the device.
    Image* image =
        MakeImage(16, 2, 8, [](int32_t i, int32_t) { return i == 0 ? kRed : (i == 1 ? kGreen : kBlue); });
    // Columns 0 to 7 get the indices 0, 0, 1, 1, 2, 2, 0, 0. Since both pixels of a pair agree,
    // halving the width gives 0, 1, 2, 0 whichever pixel of the pair is kept, and no index is
    // invented by mixing two others.
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            image->pixels[y * image->stride + x] = static_cast<uint8_t>((x / 2) % 3);
        }
    }
    ASSERT_NE(ImageWrite(image, "tiles.tst"), nullptr);
    ImageDestroy(image);
    Texture* texture = TextureRead("tiles", nullptr);
    ASSERT_NE(texture, nullptr);
    Raster* raster = TextureGetRaster(texture);
    EXPECT_EQ(raster->width, 8);
    EXPECT_EQ(raster->height, 2);
    EXPECT_EQ(raster->depth, 8);
    // The raster keeps its format flags shifted down by eight bits, so the constant is shifted the
    // same way before the test.
    EXPECT_TRUE(raster->format & (kRasterFormatPal8 >> 8));
    // Palette and pixels are locked together because each colour is looked up through its index.
    // That compares the visible colours and does not depend on the order of the palette entries.
    const uint8_t* palette = RasterLockPalette(raster, kRasterLockRead);
    ASSERT_NE(palette, nullptr);
    std::vector<TestColour> colours(3);
    const uint8_t* pixels = RasterLock(raster, 0, kRasterLockRead);
    ASSERT_NE(pixels, nullptr);
    for (int32_t x = 0; x < 3; ++x) {
        std::memcpy(&colours[x], palette + pixels[x] * 4, 4);
    }
    RasterUnlock(raster);
    RasterUnlockPalette(raster);
    EXPECT_EQ(colours, (std::vector<TestColour>{kRed, kGreen, kBlue}));
    TextureDestroy(texture);
}

TEST_F(TextureReadTest, MaskBecomesAlpha)
{
    PutSolid("leaf.tst", 4, 4, kGreen);
    // The mask's columns are the greys 0, 60, 120 and 180. The leaf image itself is opaque, so
    // these values can reach the alpha channel only from the mask.
    Image* mask = MakeImage(4, 4, 32, [](int32_t x, int32_t) {
        const auto v = static_cast<uint8_t>(x * 60);
        return TestColour{v, v, v, 255};
    });
    ASSERT_NE(ImageWrite(mask, "leafmask.tst"), nullptr);
    ImageDestroy(mask);
    Texture* texture = TextureRead("leaf", "leafmask");
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(TextureGetMaskName(texture), "leafmask");
    for (int32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(LevelPixel(TextureGetRaster(texture), 0, x, 1),
                  (TestColour{0, 255, 0, static_cast<uint8_t>(x * 60)}));
    }
    // The texture has to be gone before the next read, since one still in the current dictionary
    // could be handed out by name without its files being read.
    TextureDestroy(texture);
    // A mask that cannot be read fails the texture.
    EXPECT_EQ(TextureRead("leaf", "nomask"), nullptr);
}

TEST_F(TextureReadTest, GeneratedMipLevelsAverageTheLevelAbove)
{
    // The image is four 2 x 2 blocks, with top left and bottom right in one colour and the other
    // two in the second. Each level 1 pixel covers a single block, so its average is exact.
    Image* image = MakeImage(4, 4, 32, [](int32_t x, int32_t y) {
        return (x < 2) == (y < 2) ? TestColour{200, 0, 0, 255} : TestColour{0, 100, 40, 255};
    });
    ASSERT_NE(ImageWrite(image, "checker.tst"), nullptr);
    ImageDestroy(image);
    TextureSetMipmapping(1);
    TextureSetAutoMipmapping(1);
    Texture* texture = TextureRead("checker", nullptr);
    ASSERT_NE(texture, nullptr);
    Raster* raster = TextureGetRaster(texture);
    EXPECT_TRUE(raster->format & (kRasterFormatMipmap >> 8));
    EXPECT_TRUE(raster->format & (kRasterFormatAutoMipmap >> 8));
    // 4 x 4 halves to 2 x 2 and then to 1 x 1, which makes three levels.
    ASSERT_EQ(RasterGetNumLevels(raster), 3);
    EXPECT_GE(RasterDoubleGet().generatedMipmaps, 1);
    EXPECT_EQ(LevelWidth(raster, 1), 2);
    EXPECT_EQ(LevelPixel(raster, 1, 0, 0), (TestColour{200, 0, 0, 255}));
    EXPECT_EQ(LevelPixel(raster, 1, 1, 0), (TestColour{0, 100, 40, 255}));
    // Two blocks of each colour meet in the last pixel: red (200 + 0) / 2 = 100, green (0 + 100) /
    // 2 = 50, blue (0 + 40) / 2 = 20.
    EXPECT_EQ(LevelPixel(raster, 2, 0, 0), (TestColour{100, 50, 20, 255}));
    TextureDestroy(texture);
}

TEST_F(TextureReadTest, MipLevelsFromTheirOwnFiles)
{
    // Each level has a colour of its own, so a level that was generated or taken from the wrong
    // file shows at once. Sides of 8, 4, 2 and 1 need the base file and three more.
    PutSolid("wall.tst", 8, 8, kRed);
    PutSolid("wallm1.tst", 4, 4, kGreen);
    PutSolid("wallm2.tst", 3, 3, kBlue); // resized to 2 x 2
    PutSolid("wallm3.tst", 1, 1, kGrey);
    // Only mipmapping is switched on, not automatic mipmapping; that is what sends the read to the
    // level files, and the count of generated levels must stay 0.
    TextureSetMipmapping(1);
    Texture* texture = TextureRead("wall", nullptr);
    ASSERT_NE(texture, nullptr);
    Raster* raster = TextureGetRaster(texture);
    ASSERT_EQ(RasterGetNumLevels(raster), 4);
    EXPECT_EQ(RasterDoubleGet().generatedMipmaps, 0);
    EXPECT_EQ(LevelPixel(raster, 0, 7, 7), kRed);
    EXPECT_EQ(LevelPixel(raster, 1, 3, 3), kGreen);
    EXPECT_EQ(LevelPixel(raster, 2, 1, 1), kBlue);
    EXPECT_EQ(LevelPixel(raster, 3, 0, 0), kGrey);
    // Destroying the last reference takes the texture out of the dictionary, so the next read goes
    // back to the files and meets the missing one.
    TextureDestroy(texture);

    // A missing level fails the whole read and leaves no raster behind.
    std::filesystem::remove(root / "wallm2.tst");
    EXPECT_EQ(TextureRead("wall", nullptr), nullptr);
    const ErrorRecord error = TakeError();
    EXPECT_EQ(error.pluginId, kPluginIdCore);
    EXPECT_EQ(error.code, kErrorCoreTextureRead);
    EXPECT_TRUE(RasterDoubleGet().bodies.empty());
}

TEST_F(TextureReadTest, SameNameInAnyCaseIsSharedAndCounted)
{
    PutSolid("Stone.tst", 2, 2, kGrey);
    Texture* first = TextureRead("Stone", nullptr);
    ASSERT_NE(first, nullptr);
    // Cleared after the first read, so that any entry found later must come from the second one.
    // An empty list shows that the second read was answered from the dictionary.
    TestReaderCalls().clear();
    Texture* second = TextureRead("sTONE", nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->refCount, 2);
    EXPECT_TRUE(TestReaderCalls().empty());
    // With two references this only lowers the count, and the texture can still be found by name.
    // The second destroy takes the last reference and removes it from the dictionary.
    TextureDestroy(second);
    EXPECT_EQ(first->refCount, 1);
    EXPECT_EQ(TexDictionaryFindNamedTexture(TexDictionaryGetCurrent(), "STONE"), first);
    TextureDestroy(first);
    EXPECT_EQ(TexDictionaryFindNamedTexture(TexDictionaryGetCurrent(), "stone"), nullptr);
}

// The read-failure callback hears of every texture that cannot be read with
// the read's own reason, not an error that was pending before it; that error
// is the pending one again afterwards.
TEST_F(TextureReadTest, FailedReadsAreToldWithTheirOwnReason)
{
    // Holds copies of the name and the error record, because they are examined after the callbacks
    // have returned.
    struct Heard
    {
        std::string name;
        ErrorRecord reason;
    };
    // Static, because a lambda passed as a plain function pointer cannot capture a local. It
    // therefore outlives the test body and is cleared first, in case the test is repeated in one
    // process.
    static std::vector<Heard> heard;
    heard.clear();
    TextureSetReadFailedCallback([](const char* name, const char*, const ErrorRecord* reason) {
        heard.push_back({name, *reason});
    });
    PutSolid("good.tst", 2, 2, kGrey);
    std::ofstream(root / "bad.tst", std::ios::binary) << "T"; // cut inside its header
    // Raised before any read, to be the pending error during all three. The reasons handed to the
    // callback must differ from it, and it must be what is pending at the end.
    ErrorRaise(0, kErrorWrongState);
    EXPECT_EQ(TextureRead("missing", nullptr), nullptr);
    EXPECT_EQ(TextureRead("bad", nullptr), nullptr);
    // A successful read in between shows that the callback is told of failures only.
    Texture* good = TextureRead("good", nullptr);
    EXPECT_NE(good, nullptr);
    TextureDestroy(good);
    EXPECT_EQ(TakeError().code, kErrorWrongState) << "the earlier error stays the first";
    ASSERT_EQ(heard.size(), 2u) << "only the failed reads";
    EXPECT_EQ(heard[0].name, "missing");
    EXPECT_EQ(heard[1].name, "bad");
    for (const Heard& h : heard) {
        EXPECT_NE(h.reason.code, kErrorWrongState) << h.name;
        EXPECT_NE(h.reason.code, kErrorNone) << h.name;
    }
    // With the callback removed, one more failing read must leave the list at two entries.
    TextureSetReadFailedCallback(nullptr);
    EXPECT_EQ(TextureRead("missing", nullptr), nullptr);
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(TextureReadTest, NameLengths)
{
    Texture* texture = TextureCreate(nullptr);
    ASSERT_NE(texture, nullptr);
    // 31 characters is the longest name that is kept whole. One more is cut back to 31 and still
    // stored, with the error as the only sign of the loss.
    const std::string thirtyOne(31, 'n');
    TextureSetName(texture, thirtyOne.c_str());
    EXPECT_EQ(TextureGetName(texture), thirtyOne);
    EXPECT_EQ(TakeError().code, kErrorNone);
    TextureSetMaskName(texture, (thirtyOne + "x").c_str());
    EXPECT_EQ(TextureGetMaskName(texture), thirtyOne);
    EXPECT_EQ(TakeError().code, kErrorNameTooLong);
    TextureDestroy(texture);
}

TEST_F(TextureReadTest, MipLevelNames)
{
    // The level is written as one hexadecimal digit after "m", so 10 becomes "ma" and 15 becomes
    // "mf". Level 0 is the base file and gets no suffix, 16 has no single digit and leaves the
    // names alone, and an empty mask name stays empty.
    struct Case
    {
        uint8_t level;
        const char* mask;
        const char* name;
        const char* maskOut;
    };
    const Case cases[] = {{0, "", "tex", ""},
                          {1, "", "texm1", ""},
                          {10, "", "texma", ""},
                          {15, "k", "texmf", "kmf"},
                          {16, "k", "tex", "k"}};
    for (const Case& c : cases) {
        char name[kTextureFileNameSize] = "tex";
        char mask[kTextureFileNameSize];
        std::strcpy(mask, c.mask);
        EXPECT_EQ(TextureMipmapNameDefault(name, mask, sizeof(name), c.level, 0), 1);
        EXPECT_STREQ(name, c.name) << int(c.level);
        EXPECT_STREQ(mask, c.maskOut) << int(c.level);
    }
    // No room for the suffix: not a name that can be read.
    char tight[5] = "abcd";
    char mask[5] = "";
    // "abcd" and its terminator fill the five bytes, and "m3" would need two more. The call must
    // return 0 and leave the name whole, not half extended.
    EXPECT_EQ(TextureMipmapNameDefault(tight, mask, sizeof(tight), 3, 0), 0);
    EXPECT_STREQ(tight, "abcd");
}

TEST_F(TextureReadTest, NamesThatDoNotFitAreNotFound)
{
    // Directories make a name of 251 characters whose file name with ".tst"
    // just fits the 255 characters, and one a character longer that does not.
    std::string directory;
    // Each round adds 40 characters, so six rounds give exactly 240. Splitting the path into short
    // directories keeps each component small while the whole path reaches the limit.
    while (directory.size() < 240) {
        directory += std::string(39, 'd') + "/";
    }
    // 240 + 11 = 251 characters, and ".tst" makes 255; the other name comes to 256.
    const std::string fits = directory + std::string(251 - directory.size(), 'f');
    const std::string over = directory + std::string(252 - directory.size(), 'o');
    PutSolid(fits + ".tst", 2, 2, kRed);
    // This file really is written, so the failed read below is due to the length of the name and
    // not to an absent file.
    PutSolid(over + ".tst", 2, 2, kRed);
    Texture* texture = TextureRead(fits.c_str(), nullptr);
    ASSERT_NE(texture, nullptr);
    TextureDestroy(texture);
    EXPECT_EQ(TextureRead(over.c_str(), nullptr), nullptr);
    // Drops the error of the read above. An earlier pending error would otherwise hide the one
    // expected from the null name.
    TakeError();
    EXPECT_EQ(TextureRead(nullptr, nullptr), nullptr);
    EXPECT_EQ(TakeError().code, kErrorNullArgument);
    // Far too long: cut, reported, not found.
    const std::string huge(1000, 'h');
    EXPECT_EQ(TextureRead(huge.c_str(), nullptr), nullptr);
    EXPECT_EQ(TakeError().code, kErrorNameTooLong);
    // With mip levels from files, level names one suffix too long fail too.
    TextureSetMipmapping(1);
    // The base name has 250 characters, 254 with its extension, and fits. Adding "m1" gives 252
    // and then 256, which does not. A 2 x 2 image needs level 1, so the whole read must fail
    // although both files exist.
    const std::string level = directory + std::string(250 - directory.size(), 'l');
    PutSolid(level + ".tst", 2, 2, kRed);
    PutSolid(level + "m1.tst", 1, 1, kRed);
    EXPECT_EQ(TextureRead(level.c_str(), nullptr), nullptr);
    EXPECT_TRUE(RasterDoubleGet().bodies.empty());
}

TEST_F(TextureReadTest, NoRasterFormatMeansNoTexture)
{
    PutSolid("plain.tst", 2, 2, kRed);
    // The file is present and readable, so the failure can come only from the device refusing a
    // format.
    RasterDoubleGet().refuseFormat = true;
    EXPECT_EQ(TextureRead("plain", nullptr), nullptr);
    EXPECT_TRUE(RasterDoubleGet().bodies.empty());
}

TEST_F(TextureReadTest, RasterReadScalesToTheDevicesSize)
{
    // Red holds the column and green the row, so a pixel tells which source position it came from.
    // The last source pixel is (99, 59).
    Image* image = MakeImage(100, 60, 32, [](int32_t x, int32_t y) {
        return TestColour{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7, 255};
    });
    ASSERT_NE(ImageWrite(image, "photo.tst"), nullptr);
    ImageDestroy(image);
    // The double now dictates 128 x 64, so the image is enlarged here, where the texture read of
    // the same size was reduced to 64 x 32.
    RasterDoubleGet().forcedWidth = 128;
    RasterDoubleGet().forcedHeight = 64;
    // RasterRead is given the file name with its extension, while TextureRead takes the bare name.
    Raster* raster = RasterRead("photo.tst");
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->width, 128);
    EXPECT_EQ(raster->height, 64);
    const TestColour corner = LevelPixel(raster, 0, 127, 63);
    EXPECT_EQ(corner.r, 99);
    EXPECT_EQ(corner.g, 59);
    RasterDestroy(raster);

    RasterDoubleGet().refuseFormat = true;
    EXPECT_EQ(RasterRead("photo.tst"), nullptr);
    EXPECT_TRUE(RasterDoubleGet().bodies.empty());
}

TEST_F(TextureReadTest, RasterReadGivesNoRasterTheDeviceCannotFill)
{
    PutSolid("plain.tst", 4, 4, kRed);
    // Replaces the device's fill function with one that reports failure. The file and the format
    // are fine, so the read fails only once there is a raster to fill, which is the case that
    // needs cleaning up.
    EngineGetInstance()->deviceFunctions[kDeviceFnRasterFromImage] = [](void*, void*, int32_t) { return 0; };
    EXPECT_EQ(RasterRead("plain.tst"), nullptr);
    EXPECT_TRUE(RasterDoubleGet().bodies.empty()) << "the unfilled raster is destroyed";
}

} // namespace

namespace {

TEST_F(TextureReadTest, RunningOutOfMemoryAnywhereFailsCleanly)
{
    // Every allocation of a mip-level texture read fails in turn; each read
    // either succeeds or fails leaving no engine block and no raster behind.
    PutSolid("wall.tst", 8, 4, kRed);
    PutSolid("wallm1.tst", 4, 2, kGreen);
    PutSolid("wallm2.tst", 2, 1, kBlue);
    PutSolid("wallm3.tst", 1, 1, kGrey);
    PutSolid("mask.tst", 8, 4, kGrey);
    PutSolid("maskm1.tst", 4, 2, kGrey);
    PutSolid("maskm2.tst", 2, 1, kGrey);
    PutSolid("maskm3.tst", 1, 1, kGrey);
    TextureSetMipmapping(1);
    // One read first, so that free-list blocks made and emptied by it are gone.
    Texture* first = TextureRead("wall", "mask");
    ASSERT_NE(first, nullptr);
    TextureDestroy(first);
    // Taken after one complete read and destroy, so that blocks which outlive a texture are
    // already counted and do not look like leaks.
    const int64_t baseline = CountingMemory::live;
    int32_t failures = 0;
    // Each round lets one more allocation through before the failure, moving the failing point
    // step by step along the read.
    for (int32_t failAfter = 0; failAfter < 400; ++failAfter) {
        CountingMemory::failAfter = failAfter;
        Texture* texture = TextureRead("wall", "mask");
        // Switched off before the checks, so that only the read itself runs short of memory.
        CountingMemory::failAfter = -1;
        TakeError();
        if (!texture) {
            ++failures;
            EXPECT_EQ(CountingMemory::live, baseline) << "after failing allocation " << failAfter;
            EXPECT_TRUE(RasterDoubleGet().bodies.empty()) << failAfter;
            continue;
        }
        // A read that succeeds must have its full four levels; a failed allocation may not be
        // passed over by returning fewer.
        EXPECT_EQ(RasterGetNumLevels(TextureGetRaster(texture)), 4);
        TextureDestroy(texture);
        EXPECT_EQ(CountingMemory::live, baseline);
        // The first success means that the failing point lies past the last allocation of the
        // read, so larger values would test nothing new.
        break;
    }
    // Guards against a hook that never fires, where the first round would succeed and the loop
    // would prove nothing.
    EXPECT_GT(failures, 5);
}

} // namespace
