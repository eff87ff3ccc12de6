// Native rasters on the software device: default formats by mode depth,
// lock geometry of every format and level, palettes, conversions between
// images and rasters of every format, native texture chunks through texture
// dictionaries, and DDS files.

#include <array>
#include <cstring>
#include <vector>

#include "graphics/core/chunk.h"
#include "graphics/core/error.h"
#include "graphics/core/image.h"
#include "graphics/core/memory.h"
#include "graphics/core/raster.h"
#include "graphics/core/stream.h"
#include "graphics/core/texture.h"
#include "graphics/d3d9/d3d9renderstate.h"
#include "graphics/d3d9/dds.h"
#include "graphics/d3d9/ddsread.h"
#include "graphics/d3d9/dxt.h"
#include "graphics/d3d9/nativeraster.h"
#include "graphics/d3d9/nativerasterlist.h"
#include "graphics/d3d9/nativetexture.h"
#include "graphics/d3d9/nativetextureio.h"
#include "graphics/d3d9/pixelformat.h"
#include "graphics/d3d9/tests/d3d9testing.h"
#include "testing/allocationlimit.h"

namespace {

using Rgba = std::array<uint8_t, 4>;

// Fixture for tests that run rasters against the software device. A test usually names a desktop
// format, which starts the engine on an adapter with that format, then makes rasters, drives them
// by lock, image conversion or device reset, and checks the result through the engine or on the
// device itself. Colours travel as four-byte Rgba arrays, so Row can build an input image and
// Pixel can read an output one for direct comparison. A test destroys the rasters and images it
// makes, except those it hands to the texture dictionary.
class NativeRaster : public EngineFixture
{
  protected:
    // The adapter has to be registered before Start, because its desktop format decides the
    // default raster formats and depths of the engine that comes up.
    void StartOn(D3DFORMAT desktop)
    {
        D3D9AdapterConfig adapter = TestAdapter("native", desktop);
        D3D9SetAdapters(&adapter, 1);
        ASSERT_TRUE(Start());
    }

    // Fetches the error record and returns its code. Tests also call it with the result dropped
    // just before a call that should fail, so that the code read afterwards belongs to that call
    // and not to an earlier one.
    uint32_t PendingError()
    {
        ErrorRecord error;
        ErrorGet(&error);
        return error.code;
    }

    /// A 32-bit image of the given colours in one row.
    Image* Row(const std::vector<Rgba>& colours)
    {
        Image* image = ImageCreate(int32_t(colours.size()), 1, 32);
        EXPECT_TRUE(image && ImageAllocatePixels(image));
        // With a height of one there is no second row to find, so the pixel offset is i * 4 and
        // the image's stride plays no part. The caller owns the returned image.
        for (size_t i = 0; i < colours.size(); ++i) {
            std::memcpy(image->pixels + i * 4, colours[i].data(), 4);
        }
        return image;
    }

    // Reads from the first row of a 32-bit image; x is not checked against the width.
    Rgba Pixel(const Image* image, int32_t x)
    {
        const uint8_t* p = image->pixels + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

// Creates one raster of each type with depth 0 and no format flag, which leaves the choice to the
// engine, and compares what it chose at a 32-bit and at a 16-bit desktop.
TEST_F(NativeRaster, DefaultFormatsFollowTheModeDepth)
{
    struct Case
    {
        D3DFORMAT desktop;
        uint32_t type;
        // The expected low nibble of the raster's format byte. The zero in the camera rows is not
        // compared: for those the test works the value out from the back buffer.
        uint8_t format;
        int32_t depth;
    };
    const Case cases[] = {
        {D3DFMT_X8R8G8B8, kRasterTypeNormal, 0x05, 32},
        {D3DFMT_X8R8G8B8, kRasterTypeTexture, 0x05, 32},
        {D3DFMT_X8R8G8B8, kRasterTypeCameraTexture, 0x06, 32},
        {D3DFMT_X8R8G8B8, kRasterTypeZBuffer, 0x09, 32},
        {D3DFMT_X8R8G8B8, kRasterTypeCamera, 0, 32},
        {D3DFMT_R5G6B5, kRasterTypeNormal, 0x03, 16},
        {D3DFMT_R5G6B5, kRasterTypeTexture, 0x03, 16},
        {D3DFMT_R5G6B5, kRasterTypeCameraTexture, 0x02, 16},
        {D3DFMT_R5G6B5, kRasterTypeZBuffer, 0x07, 16},
        {D3DFMT_R5G6B5, kRasterTypeCamera, 0, 16},
    };
    // The cases are grouped by desktop, so the engine restarts only when the desktop changes:
    // twice for these ten rows. D3DFMT_UNKNOWN matches no row, which makes the first one start the
    // engine.
    D3DFORMAT started = D3DFMT_UNKNOWN;
    for (const Case& c : cases) {
        if (c.desktop != started) {
            Shutdown();
            StartOn(c.desktop);
            started = c.desktop;
        }
        SCOPED_TRACE(::testing::Message() << "desktop " << c.desktop << " type " << c.type);
        Raster* raster = RasterCreate(32, 32, 0, c.type);
        ASSERT_NE(raster, nullptr);
        // A camera raster takes the back buffer's format, whatever the driver chose.
        const uint8_t expected =
            c.type == kRasterTypeCamera
                ? uint8_t(D3D9FormatDescribe(D3D9GetPresentParameters()->BackBufferFormat).engineFormat >> 8)
                : c.format;
        // The high nibble is masked off because it carries other properties, such as mip levels,
        // and not the pixel layout.
        EXPECT_EQ(raster->format & 0x0F, expected);
        EXPECT_EQ(raster->depth, c.depth);
        RasterDestroy(raster);
    }
}

// A raster with a zero side is still created, but it gets no device object and is flagged as
// having no pixels. Its depth is resolved all the same: 565 gives 16.
TEST_F(NativeRaster, EmptyRastersHaveNoDeviceObject)
{
    StartOn(D3DFMT_X8R8G8B8);
    const int32_t listed = D3D9RasterListCount();
    Raster* texture = RasterCreate(0, 16, 0, kRasterTypeTexture | kRasterFormat565);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(D3D9RasterGetExtension(texture)->object, nullptr);
    EXPECT_EQ(texture->flags, kRasterFlagNoPixels);
    EXPECT_EQ(texture->depth, 16);
    Raster* camera = RasterCreate(0, 0, 0, kRasterTypeCamera);
    ASSERT_NE(camera, nullptr);
    // The count was taken before either raster was made, so a rise of one shows that the empty
    // camera raster joined the native raster list and the empty texture did not.
    EXPECT_EQ(D3D9RasterListCount(), listed + 1);
    RasterDestroy(camera);
    EXPECT_EQ(D3D9RasterListCount(), listed);
    RasterDestroy(texture);
}

// A texture the device has no memory for is a shortage the engine names
// (kErrorOutOfMemory), not a refusal of the raster; with memory the same
// raster is made.
TEST_F(NativeRaster, ATextureWithoutMemoryIsAShortage)
{
    StartOn(D3DFMT_X8R8G8B8);
    // Drops any older error, so that the code checked below comes from the failed creation.
    PendingError();
    Raster* raster = nullptr;
    ErrorRecord error{};
    {
        // The texture needs 512 * 512 * 4 = 1048576 bytes, sixteen times this limit. The inner
        // scope ends the limit before the second creation.
        AllocationLimit limit(64 * 1024);
        raster = RasterCreate(512, 512, 32, kRasterTypeTexture | kRasterFormat8888);
        ErrorGet(&error);
    }
    EXPECT_EQ(raster, nullptr);
    EXPECT_EQ(error.code, kErrorOutOfMemory);
    EXPECT_TRUE(ErrorIsShortage(&error));
    // The arguments are the same as before, so success here shows that the memory limit alone
    // caused the failure, and that the failed attempt left nothing behind that blocks a later one.
    raster = RasterCreate(512, 512, 32, kRasterTypeTexture | kRasterFormat8888);
    ASSERT_NE(raster, nullptr);
    EXPECT_NE(D3D9RasterGetExtension(raster)->object, nullptr);
    RasterDestroy(raster);
}

// Locks each level of a 64 x 16 mip chain in turn. While a level is locked the raster's own width,
// height and stride describe that level, and unlocking puts the full size back.
TEST_F(NativeRaster, LockGeometryOfEveryFormatAndLevel)
{
    StartOn(D3DFMT_X8R8G8B8);
    const uint32_t formats[] = {
        kRasterFormat1555, kRasterFormat565, kRasterFormat4444, kRasterFormatLum8,
        kRasterFormat8888, kRasterFormat888, kRasterFormat555,  kRasterFormatPal8 | kRasterFormat888};
    for (uint32_t format : formats) {
        SCOPED_TRACE(::testing::Message() << std::hex << "format " << format);
        Raster* raster = RasterCreate(64, 16, 0, kRasterTypeTexture | kRasterFormatMipmap | format);
        ASSERT_NE(raster, nullptr);
        const int32_t bytes = raster->depth / 8;
        // The longer side sets the count: 64, 32, 16, 8, 4, 2, 1 makes seven levels.
        EXPECT_EQ(RasterGetNumLevels(raster), 7);
        for (uint8_t level = 0; level < 7; ++level) {
            ASSERT_NE(RasterLock(raster, level, kRasterLockWrite), nullptr) << int(level);
            const int32_t width = 64 >> level;
            // The shorter side runs out first and must stay at one: at level 4 it is 16 >> 4 = 1,
            // and at level 5 the shift gives 0, which is replaced by 1.
            const int32_t height = 16 >> level ? 16 >> level : 1;
            EXPECT_EQ(raster->width, width);
            EXPECT_EQ(raster->height, height);
            // The device may pad its rows, so the stride is only bounded from below. Code that
            // walks rows must use the stride, not width times pixel size.
            EXPECT_GE(raster->stride, width * bytes);
            // A second lock without an unlock is refused.
            PendingError();
            EXPECT_EQ(RasterLock(raster, level, kRasterLockRead), nullptr);
            EXPECT_EQ(PendingError(), kErrorRasterLock);
            ASSERT_NE(RasterUnlock(raster), nullptr);
            EXPECT_EQ(raster->width, 64);
            EXPECT_EQ(raster->height, 16);
            EXPECT_EQ(raster->pixels, nullptr);
        }
        // The loop left the raster unlocked, so one more unlock has nothing to undo and must
        // report that.
        EXPECT_EQ(RasterUnlock(raster), nullptr);
        EXPECT_EQ(PendingError(), kErrorRasterNotLocked);
        RasterDestroy(raster);
    }
}

// A texture raster with automatic mip levels, filled from one image as the
// texture reader fills it: on a device that cannot generate levels the
// engine makes every level from level 0 (each shows level 0's colour, none
// is left black); on one that can, the device's texture generates them
// (the device's own tests draw them).
TEST_F(NativeRaster, AutomaticMipLevelsAreMadeFromLevelZero)
{
    for (const bool deviceGenerates : {false, true}) {
        SCOPED_TRACE(deviceGenerates ? "the device generates" : "the engine generates");
        D3D9AdapterConfig adapter = TestAdapter("native", D3DFMT_X8R8G8B8);
        if (!deviceGenerates) {
            // Clearing this capability bit before the engine starts is what sends the first pass
            // down the path where the engine builds the levels itself.
            adapter.caps.Caps2 &= ~DWORD(D3DCAPS2_CANAUTOGENMIPMAP);
        }
        D3D9SetAdapters(&adapter, 1);
        ASSERT_TRUE(Start());
        Raster* raster = RasterCreate(32, 32, 0,
                                      kRasterTypeTexture | kRasterFormatMipmap | kRasterFormatAutoMipmap |
                                          kRasterFormat8888);
        ASSERT_NE(raster, nullptr);
        Image* image = ImageCreate(32, 32, 32);
        ASSERT_TRUE(image && ImageAllocatePixels(image));
        // One solid colour survives averaging unchanged, so each smaller level must show exactly
        // this colour however the levels are filtered, and a level nobody filled stands out.
        for (int32_t i = 0; i < 32 * 32; ++i) {
            std::memcpy(image->pixels + i * 4, Rgba{180, 60, 40, 255}.data(), 4);
        }
        EXPECT_NE(RasterSetFromImage(raster, image), nullptr);
        ImageDestroy(image);
        const D3D9RasterExtension* body = D3D9RasterGetExtension(raster);
        // The low nibble of mipFlags is nonzero just when the device's texture does the
        // generating.
        EXPECT_EQ((body->mipFlags & 0x0F) != 0, deviceGenerates);
        // Stays zero on the engine's path, where the usage check below then expects no automatic
        // generation flag.
        DWORD usage = 0;
        if (deviceGenerates) {
            D3DSURFACE_DESC desc{};
            static_cast<IDirect3DTexture9*>(body->object)->GetLevelDesc(0, &desc);
            usage = desc.Usage;
        }
        EXPECT_EQ((usage & D3DUSAGE_AUTOGENMIPMAP) != 0, deviceGenerates);
        const int32_t levels = RasterGetNumLevels(raster);
        EXPECT_EQ(levels, 6);
        // The loop condition includes the pass, so levels are read back only when the engine made
        // them: levels 1 to 5, with sides 16 down to 1.
        for (int32_t level = 1; !deviceGenerates && level < levels; ++level) {
            SCOPED_TRACE(level);
            Image* read = ImageCreate(32 >> level, 32 >> level, 32);
            ASSERT_TRUE(read && ImageAllocatePixels(read));
            ASSERT_NE(RasterLock(raster, uint8_t(level), kRasterLockRead), nullptr);
            EXPECT_NE(ImageSetFromRaster(read, raster), nullptr);
            RasterUnlock(raster);
            EXPECT_EQ(Pixel(read, 0), (Rgba{180, 60, 40, 255}));
            ImageDestroy(read);
        }
        RasterDestroy(raster);
        // The next pass needs an engine started on a different adapter, so this one has to go down
        // first.
        Shutdown();
    }
}

// Follows a palette from the raster's lock to the device's numbered palette, then checks that the
// number is handed out again once its raster is gone.
TEST_F(NativeRaster, PalettesReachTheDeviceAndNumbersAreReused)
{
    StartOn(D3DFMT_X8R8G8B8);
    Raster* raster = RasterCreate(8, 8, 0, kRasterTypeTexture | kRasterFormatPal8 | kRasterFormat888);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->depth, 8);
    auto* block = static_cast<D3D9PaletteBlock*>(D3D9RasterGetExtension(raster)->palette);
    ASSERT_NE(block, nullptr);
    // Saved now because the raster is destroyed before the number is compared with that of its
    // successor.
    const uint32_t number = block->number;
    uint8_t* palette = RasterLockPalette(raster, kRasterLockWrite);
    ASSERT_NE(palette, nullptr);
    // Entries take four bytes, so entry 7 starts at byte 28. Its fourth byte, the alpha, reaches
    // the device in peFlags.
    palette[4 * 7 + 0] = 11;
    palette[4 * 7 + 1] = 22;
    palette[4 * 7 + 2] = 33;
    palette[4 * 7 + 3] = 44;
    RasterUnlockPalette(raster);
    EXPECT_EQ(raster->palette, nullptr);
    PALETTEENTRY sent[256] = {};
    // Asking the device rather than the raster proves that unlocking sent the entries on.
    ASSERT_EQ(Device()->GetPaletteEntries(number, sent), D3D_OK);
    EXPECT_EQ(sent[7].peRed, 11);
    EXPECT_EQ(sent[7].peFlags, 44);

    // A palettised 16-bit texture is refused; its palette number goes back.
    PendingError();
    EXPECT_EQ(RasterCreate(8, 8, 0, kRasterTypeTexture | kRasterFormatPal8 | kRasterFormat565), nullptr);
    // Any nonzero code will do: the test asks for a reported error, not for a particular one.
    EXPECT_NE(PendingError(), 0u);
    RasterDestroy(raster);
    Raster* again = RasterCreate(8, 8, 0, kRasterTypeTexture | kRasterFormatPal8 | kRasterFormat8888);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(static_cast<D3D9PaletteBlock*>(D3D9RasterGetExtension(again)->palette)->number, number);
    RasterDestroy(again);
    // Palettes of rasters without one cannot be locked.
    Raster* plain = RasterCreate(8, 8, 0, kRasterTypeTexture | kRasterFormat565);
    EXPECT_EQ(RasterLockPalette(plain, kRasterLockRead), nullptr);
    RasterDestroy(plain);
}

// Image -> raster -> image for every engine format, two colours each.
TEST_F(NativeRaster, ConversionsThroughEveryFormat)
{
    StartOn(D3DFMT_X8R8G8B8);
    struct Case
    {
        uint32_t format;
        // What the inputs (200, 100, 50, 150) and (10, 20, 30, 255) become after the round trip.
        // Colour channels lose their low bits and are widened with zeros: five bits turn 100 into
        // 12 and back into 96, while the six green bits of 565 keep 100. In 4444 an alpha of 150
        // becomes 9 and returns as 144, but a full alpha returns as 255, not 240. The one alpha
        // bit of 1555 turns 150 into 255, and formats without alpha read back as 255.
        Rgba first, second;
    };
    const Case cases[] = {
        {kRasterFormat1555, {200, 96, 48, 255}, {8, 16, 24, 255}},
        {kRasterFormat565, {200, 100, 48, 255}, {8, 20, 24, 255}},
        {kRasterFormat4444, {192, 96, 48, 144}, {0, 16, 16, 255}},
        {kRasterFormatLum8, {72, 72, 72, 255}, {18, 18, 18, 255}},
        {kRasterFormat8888, {200, 100, 50, 150}, {10, 20, 30, 255}},
        {kRasterFormat888, {200, 100, 50, 255}, {10, 20, 30, 255}},
        {kRasterFormat555, {200, 96, 48, 255}, {8, 16, 24, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "format " << c.format);
        Raster* raster = RasterCreate(2, 1, 0, kRasterTypeTexture | c.format);
        ASSERT_NE(raster, nullptr);
        // The same two pixels go into each format, so the rows of the table can be compared with
        // one another.
        Image* in = Row({{200, 100, 50, 150}, {10, 20, 30, 255}});
        ASSERT_NE(RasterSetFromImage(raster, in), nullptr);
        Image* out = ImageCreate(2, 1, 32);
        ASSERT_TRUE(ImageAllocatePixels(out));
        ASSERT_NE(ImageSetFromRaster(out, raster), nullptr);
        EXPECT_EQ(Pixel(out, 0), c.first);
        EXPECT_EQ(Pixel(out, 1), c.second);
        ImageDestroy(in);
        ImageDestroy(out);
        RasterDestroy(raster);
    }
}

// An 8-bit image written to a palettised raster must come back with the same indices when read as
// 8-bit, and with the palette's colours and alpha when read as 32-bit.
TEST_F(NativeRaster, PalettisedConversionsKeepIndicesAndColours)
{
    StartOn(D3DFMT_X8R8G8B8);
    Raster* raster = RasterCreate(4, 2, 0, kRasterTypeTexture | kRasterFormatPal8 | kRasterFormat8888);
    ASSERT_NE(raster, nullptr);
    Image* in = ImageCreate(4, 2, 8);
    ASSERT_TRUE(ImageAllocatePixels(in));
    // Clears all 256 entries of four bytes, so the ones the test does not set hold known values.
    std::memset(in->palette, 0, 1024);
    for (int i = 0; i < 8; ++i) {
        // Indices are spread in steps of three, 0 to 21. A conversion that renumbered or packed
        // the used entries would change them and fail the index check.
        in->pixels[(i / 4) * in->stride + i % 4] = uint8_t(i * 3);
        const Rgba colour{uint8_t(i * 30), uint8_t(255 - i), uint8_t(i), uint8_t(100 + i)};
        // Pixel i uses entry i * 3, and an entry is four bytes long, hence the offset i * 3 * 4.
        std::memcpy(in->palette + i * 3 * 4, colour.data(), 4);
    }
    ASSERT_NE(RasterSetFromImage(raster, in), nullptr);
    Image* indices = ImageCreate(4, 2, 8);
    ASSERT_TRUE(ImageAllocatePixels(indices));
    ASSERT_NE(ImageSetFromRaster(indices, raster), nullptr);
    Image* colours = ImageCreate(4, 2, 32);
    ASSERT_TRUE(ImageAllocatePixels(colours));
    ASSERT_NE(ImageSetFromRaster(colours, raster), nullptr);
    for (int i = 0; i < 8; ++i) {
        const int32_t x = i % 4, y = i / 4;
        EXPECT_EQ(indices->pixels[y * indices->stride + x], i * 3);
        const uint8_t* p = colours->pixels + y * colours->stride + x * 4;
        EXPECT_EQ((Rgba{p[0], p[1], p[2], p[3]}),
                  (Rgba{uint8_t(i * 30), uint8_t(255 - i), uint8_t(i), uint8_t(100 + i)}));
    }
    // A 32-bit image is quantised into the palette.
    Image* two = Row({{255, 0, 0, 255}, {0, 0, 255, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}});
    Raster* small = RasterCreate(4, 1, 0, kRasterTypeTexture | kRasterFormatPal8 | kRasterFormat888);
    ASSERT_NE(RasterSetFromImage(small, two), nullptr);
    Image* back = ImageCreate(4, 1, 32);
    ASSERT_TRUE(ImageAllocatePixels(back));
    ASSERT_NE(ImageSetFromRaster(back, small), nullptr);
    // Only the relation between pixels is checked, because the quantiser may pick palette entries
    // that differ slightly from the input: equal inputs must stay equal and the two colours must
    // stay apart.
    EXPECT_EQ(Pixel(back, 0), Pixel(back, 2));
    EXPECT_NE(Pixel(back, 0), Pixel(back, 1));
    for (Image* image : {in, indices, colours, two, back}) {
        ImageDestroy(image);
    }
    RasterDestroy(small);
    RasterDestroy(raster);
}

// Compressed rasters can be created from a native format code, but image conversion is refused in
// both directions. They report a depth of 16 and an engine format that tells DXT1, without alpha,
// from DXT3 and DXT5, with it.
TEST_F(NativeRaster, CompressedRastersRefuseConversion)
{
    StartOn(D3DFMT_X8R8G8B8);
    for (uint32_t format : {kFourCCDXT1, kFourCCDXT3, kFourCCDXT5}) {
        Raster* raster = D3D9RasterCreateFromFormat(8, 8, format, kRasterTypeTexture);
        ASSERT_NE(raster, nullptr);
        EXPECT_EQ(raster->depth, 16);
        EXPECT_EQ(D3D9RasterHasAlpha(raster), format == kFourCCDXT1 ? 0 : 1);
        EXPECT_EQ(raster->format & 0x0F, format == kFourCCDXT1 ? 0x02 : 0x03);
        EXPECT_NE(D3D9RasterHasNativeFormat(raster), 0);
        Image* image = ImageCreate(8, 8, 32);
        ASSERT_TRUE(ImageAllocatePixels(image));
        EXPECT_EQ(ImageSetFromRaster(image, raster), nullptr);
        EXPECT_EQ(RasterSetFromImage(raster, image), nullptr);
        ImageDestroy(image);
        RasterDestroy(raster);
    }
    // A FOURCC that lies between "DXT1" and "DXT5" numerically is no DXT format.
    EXPECT_EQ(D3D9RasterCreateFromFormat(8, 8, 0x32595559u, kRasterTypeTexture), nullptr);
}

// Direct3D 9 does not let a default-pool render target texture be locked directly, so writes and
// reads go through a copy. The test writes the whole target, then reads a part of it through a
// sub-raster.
TEST_F(NativeRaster, CameraTexturesLockThroughSystemMemory)
{
    StartOn(D3DFMT_X8R8G8B8);
    Raster* target = RasterCreate(16, 8, 0, kRasterTypeCameraTexture);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(D3D9RasterGetExtension(target)->object, nullptr);
    uint8_t* pixels = RasterLock(target, 0, kRasterLockWrite);
    ASSERT_NE(pixels, nullptr);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            // Each pixel holds its own position: x * 16 in red and y * 32 in blue. The largest
            // values, 240 and 224, still fit their bytes, so no two pixels are alike.
            const uint32_t value = 0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 32);
            std::memcpy(pixels + y * target->stride + x * 4, &value, 4);
        }
    }
    ASSERT_NE(RasterUnlock(target), nullptr);
    // A sub-raster reads its rectangle of the render target back.
    Raster* sub = RasterCreate(0, 0, 0, kRasterTypeCameraTexture | kRasterFlagNoPixels);
    ASSERT_NE(sub, nullptr);
    const RasterRect rect = {4, 2, 8, 4};
    ASSERT_NE(RasterSubRaster(sub, target, &rect), nullptr);
    pixels = RasterLock(sub, 0, kRasterLockRead);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(sub->width, 8);
    uint32_t value = 0;
    // Pixel (2, 1) of the sub-raster is pixel (6, 3) of the target, since the rectangle starts at
    // (4, 2). The value expected there is 0xFF600060.
    std::memcpy(&value, pixels + 1 * sub->stride + 2 * 4, 4);
    EXPECT_EQ(value, 0xFF000000u | uint32_t(6 * 16) << 16 | uint32_t(3 * 32));
    RasterUnlock(sub);
    // The sub-raster refers to the target, so it is destroyed first.
    RasterDestroy(sub);
    RasterDestroy(target);
}

// Direct3D 9 requires default-pool resources to be released before a reset and made anew after it.
// The test expects the engine to do that for a render target and a depth buffer, and the device to
// hold the palette afterwards.
TEST_F(NativeRaster, DefaultPoolRastersSurviveADeviceReset)
{
    StartOn(D3DFMT_X8R8G8B8);
    Raster* target = RasterCreate(16, 16, 0, kRasterTypeCameraTexture);
    Raster* depth = RasterCreate(32, 32, 0, kRasterTypeZBuffer);
    Raster* paletted = RasterCreate(4, 4, 0, kRasterTypeTexture | kRasterFormatPal8 | kRasterFormat888);
    ASSERT_TRUE(target && depth && paletted);
    uint8_t* palette = RasterLockPalette(paletted, kRasterLockWrite);
    // Byte 12 is the red of entry 3, the one looked up after the reset.
    palette[4 * 3] = 77;
    RasterUnlockPalette(paletted);
    const uint32_t number = static_cast<D3D9PaletteBlock*>(D3D9RasterGetExtension(paletted)->palette)->number;

    // Puts the device into the state in which it waits for a reset, which D3D9RestoreLostDevice
    // then has to carry out.
    D3D9ScriptCondition(Device(), D3D9Condition::NotReset);
    ASSERT_TRUE(D3D9RestoreLostDevice());
    EXPECT_NE(D3D9RasterGetExtension(target)->object, nullptr);
    EXPECT_NE(D3D9RasterGetExtension(depth)->object, nullptr);
    PALETTEENTRY sent[256] = {};
    ASSERT_EQ(Device()->GetPaletteEntries(number, sent), D3D_OK);
    EXPECT_EQ(sent[3].peRed, 77);
    // A reset loses a render target's contents, so the test asks only that the new surface can be
    // locked, not what it holds.
    ASSERT_NE(RasterLock(target, 0, kRasterLockRead), nullptr);
    RasterUnlock(target);
    RasterDestroy(paletted);
    RasterDestroy(depth);
    RasterDestroy(target);
}

TEST_F(NativeRaster, ConvertViaImageKeepsThePixels)
{
    StartOn(D3DFMT_X8R8G8B8);
    Raster* raster = RasterCreate(2, 1, 0, kRasterTypeTexture | kRasterFormat4444);
    ASSERT_NE(raster, nullptr);
    // The colour channels have a zero low nibble and the alphas are 0xA0 and 0xFF, so 4444 stores
    // these pixels without loss. Any difference at the end would come from the conversion itself.
    Image* in = Row({{0xF0, 0x80, 0x10, 0xA0}, {0x20, 0x40, 0x60, 0xFF}});
    ASSERT_NE(RasterSetFromImage(raster, in), nullptr);
    // Works in place: the same raster pointer then carries the new format and is the one destroyed
    // below.
    ASSERT_TRUE(D3D9RasterConvertViaImage(raster));
    EXPECT_EQ(raster->format & 0x0F, 0x05) << "alpha at a 32-bit mode: A8R8G8B8";
    Image* out = ImageCreate(2, 1, 32);
    ASSERT_TRUE(ImageAllocatePixels(out));
    ASSERT_NE(ImageSetFromRaster(out, raster), nullptr);
    EXPECT_EQ(Pixel(out, 0), (Rgba{0xF0, 0x80, 0x10, 0xA0}));
    EXPECT_EQ(Pixel(out, 1), (Rgba{0x20, 0x40, 0x60, 0xFF}));
    ImageDestroy(in);
    ImageDestroy(out);
    RasterDestroy(raster);
}

// Neither raster is destroyed here. Shutdown has to reach them through the current dictionary's
// textures, and one holds a palette while the other is a render target, so both kinds of device
// resource are covered.
TEST_F(NativeRaster, TexturesLeftInTheDictionaryAreReleasedAtShutdown)
{
    StartOn(D3DFMT_X8R8G8B8);
    Raster* paletted = RasterCreate(4, 4, 0, kRasterTypeTexture | kRasterFormatPal8 | kRasterFormat888);
    Raster* target = RasterCreate(8, 8, 0, kRasterTypeCameraTexture);
    ASSERT_TRUE(paletted && target);
    TexDictionaryAddTexture(TexDictionaryGetCurrent(), TextureCreate(paletted));
    TexDictionaryAddTexture(TexDictionaryGetCurrent(), TextureCreate(target));
    Shutdown(); // the fixture checks that no device object outlives the engine
}

} // namespace

// With no device texture to ask, the count comes from the longer side, halved and rounded down
// until it reaches one: 65 gives 65, 32, 16, 8, 4, 2, 1, seven levels, and 300 gives nine.
TEST_F(NativeRaster, ARasterWithoutItsTextureCountsTheLevelsItsSizeAllows)
{
    StartOn(D3DFMT_X8R8G8B8);
    struct Case
    {
        int32_t width, height, levels;
    } cases[] = {{1, 1, 1}, {2, 1, 2}, {3, 5, 3}, {64, 16, 7}, {65, 2, 7}, {100, 300, 9}, {1, 1024, 11}};
    for (const Case& c : cases) {
        Raster* raster = RasterCreate(c.width, c.height, 0,
                                      kRasterTypeTexture | kRasterFormatMipmap | kRasterFlagNoPixels);
        ASSERT_NE(raster, nullptr);
        EXPECT_EQ(RasterGetNumLevels(raster), c.levels) << c.width << " x " << c.height;
        RasterDestroy(raster);
    }
}
