// Clears of a rectangle of the context raster: the rectangle is clipped to
// the context (a sub-raster 8 x 8 at (4, 4) of a 16 x 16 raster, so a clear
// past its edge would show on the parent), on every context type; 8-bit
// contexts store the nearest palette entry, camera contexts below 32 bits
// take the colour the pixel value reads back as.

#include <climits>
#include <cstring>
#include <vector>

#include "graphics/core/raster.h"
#include "graphics/d3d9/tests/d3d9testing.h"
#include "platform/d3d9/testing/backbuffer.h"

namespace {

constexpr int32_t kTop = 16;    // side of the top raster
constexpr int32_t kOffset = 4;  // the context's place in it
constexpr int32_t kContext = 8; // side of the context

struct ClearContext
{
    const char* name;
    uint32_t flags;      ///< type and format of the top raster
    int32_t depth;       ///< asked depth
    uint32_t background; ///< pixel value cleared first
    uint32_t value;      ///< pixel value of the clear under test
    uint32_t stored;     ///< what a cleared pixel then holds
};

// A palette of white entries but for 3 = 7's neighbour, 7 and 9 = 3.
void SetPalette(Raster* raster)
{
    uint8_t* palette = RasterLockPalette(raster, kRasterLockWrite);
    ASSERT_NE(palette, nullptr);
    std::memset(palette, 255, 256 * 4);
    const uint8_t near[4] = {10, 20, 30, 255};
    const uint8_t far[4] = {10, 20, 34, 255};
    std::memcpy(palette + 3 * 4, near, 4);
    std::memcpy(palette + 7 * 4, far, 4);
    std::memcpy(palette + 9 * 4, near, 4);
    RasterUnlockPalette(raster);
}

uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

class RasterClears : public EngineFixture
{
  protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(Start());
    }

    /// The top raster's pixels (camera: the back buffer's) as pixel values.
    std::vector<uint32_t> TopPixels(Raster* top)
    {
        std::vector<uint32_t> values(kTop * kTop);
        if (top->type == kRasterTypeCamera) {
            const std::vector<uint32_t> shown = d3d9test::BackBufferPixels(Device(), kTop, kTop);
            for (size_t i = 0; i < values.size() && i < shown.size(); ++i) {
                values[i] = shown[i] & 0xFFFFFF;
            }
            return values;
        }
        const uint8_t* pixels = RasterLock(top, 0, kRasterLockRead);
        EXPECT_NE(pixels, nullptr);
        if (!pixels) {
            return values;
        }
        const int32_t bytes = top->depth / 8;
        for (int32_t y = 0; y < kTop; ++y) {
            for (int32_t x = 0; x < kTop; ++x) {
                uint32_t value = 0;
                std::memcpy(&value, pixels + y * top->stride + x * bytes, size_t(bytes));
                values[size_t(y * kTop + x)] = value;
            }
        }
        RasterUnlock(top);
        return values;
    }
};

TEST_F(RasterClears, RectanglesAreClippedToTheContextOfEveryType)
{
    const ClearContext contexts[] = {
        {"normal 8888", kRasterTypeNormal | kRasterFormat8888, 32, 0xFF000000, 0xFF123456, 0xFF123456},
        {"texture 565", kRasterTypeTexture | kRasterFormat565, 16, 0x0000, 0xF81F, 0xF81F},
        {"texture palette", kRasterTypeTexture | kRasterFormatPal8 | kRasterFormat888, 8,
         Rgba(255, 255, 255, 255), Rgba(10, 20, 33, 255), 7},
        // 0x8F00 reads back as red 240 with alpha 128 in 4444: the fill must give that colour.
        {"camera texture 4444", kRasterTypeCameraTexture | kRasterFormat4444, 16, 0x0000, 0x8F00, 0x8F00},
        {"camera", kRasterTypeCamera, 0, 0xFF000000, 0xFF00FF00, 0x00FF00},
    };
    const RasterRect rects[] = {
        {6, 6, 64, 64},
        {-3, -3, 5, 5},
        {-2, 3, 4, 2},
        {5, -4, 2, 6},
        {6, 2, 10, 3},
        {2, 7, 3, 9},
        {-10, -10, 30, 30},
        {9, 0, 3, 3},
        {0, -9, 8, 9},
        {2, 2, 0, 5},
        {3, 3, INT_MAX, INT_MAX},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {1, 1, 2, 2},
    };
    for (const ClearContext& c : contexts) {
        SCOPED_TRACE(c.name);
        Raster* top = RasterCreate(kTop, kTop, c.depth, c.flags);
        ASSERT_NE(top, nullptr);
        if (c.flags & kRasterFormatPal8) {
            SetPalette(top);
        }
        Raster* context = RasterCreate(0, 0, 0, (c.flags & kRasterTypeMask) | kRasterFlagNoPixels);
        ASSERT_NE(context, nullptr);
        const RasterRect place = {kOffset, kOffset, kContext, kContext};
        ASSERT_NE(RasterSubRaster(context, top, &place), nullptr);
        for (const RasterRect& rect : rects) {
            SCOPED_TRACE(testing::Message() << "rect " << rect.x << ", " << rect.y << ", " << rect.width
                                            << " x " << rect.height);
            ASSERT_NE(RasterPushContext(top), nullptr);
            ASSERT_TRUE(RasterClear(c.background));
            ASSERT_NE(RasterPopContext(), nullptr);
            ASSERT_NE(RasterPushContext(context), nullptr);
            EXPECT_TRUE(RasterClearRect(&rect, c.value));
            ASSERT_NE(RasterPopContext(), nullptr);
            const std::vector<uint32_t> pixels = TopPixels(top);
            const uint32_t background = top->type == kRasterTypeCamera ? c.background & 0xFFFFFF
                                        : c.flags & kRasterFormatPal8  ? 0u
                                                                       : c.background;
            int wrong = 0;
            for (int32_t y = 0; y < kTop; ++y) {
                for (int32_t x = 0; x < kTop; ++x) {
                    // In the context and in the rectangle, both in the top raster's coordinates.
                    const int64_t cx = x - kOffset, cy = y - kOffset;
                    const bool cleared = cx >= 0 && cy >= 0 && cx < kContext && cy < kContext &&
                                         cx >= rect.x && cy >= rect.y && cx < int64_t(rect.x) + rect.width &&
                                         cy < int64_t(rect.y) + rect.height;
                    wrong += pixels[size_t(y * kTop + x)] != (cleared ? c.stored : background);
                }
            }
            EXPECT_EQ(wrong, 0);
        }
        RasterDestroy(context);
        RasterDestroy(top);
    }
}

TEST_F(RasterClears, CameraTextureClearsStoreTheirPixelValue)
{
    struct Case
    {
        uint32_t format;
        uint16_t values[3];
        uint16_t mask; ///< the bits of the colour (555 leaves its top bit to the device)
    } cases[] = {
        {kRasterFormat565, {0xFFFF, 0x8410, 0x07E0}, 0xFFFF},
        {kRasterFormat1555, {0xFFFF, 0x7FFF, 0x8421}, 0xFFFF},
        {kRasterFormat555, {0x7FFF, 0x4210, 0x001F}, 0x7FFF},
        {kRasterFormat4444, {0xFFFF, 0x8F00, 0x1234}, 0xFFFF},
    };
    for (const Case& c : cases) {
        Raster* raster = RasterCreate(4, 4, 16, kRasterTypeCameraTexture | c.format);
        ASSERT_NE(raster, nullptr) << std::hex << c.format;
        for (const uint16_t value : c.values) {
            ASSERT_NE(RasterPushContext(raster), nullptr);
            EXPECT_TRUE(RasterClear(value));
            ASSERT_NE(RasterPopContext(), nullptr);
            const uint8_t* pixels = RasterLock(raster, 0, kRasterLockRead);
            ASSERT_NE(pixels, nullptr);
            uint16_t stored = 0;
            std::memcpy(&stored, pixels + raster->stride + 2, 2);
            EXPECT_EQ(stored & c.mask, value) << std::hex << "format " << c.format;
            RasterUnlock(raster);
        }
        RasterDestroy(raster);
    }
}

TEST_F(RasterClears, NegativeSizesAreRefused)
{
    Raster* raster = RasterCreate(kContext, kContext, 32, kRasterTypeTexture | kRasterFormat8888);
    ASSERT_NE(raster, nullptr);
    ASSERT_NE(RasterPushContext(raster), nullptr);
    ASSERT_TRUE(RasterClear(0xFF000000));
    for (const RasterRect rect :
         {RasterRect{4, 4, -2, 2}, RasterRect{4, 4, 2, -2}, RasterRect{0, 0, -1, -1}}) {
        EXPECT_FALSE(RasterClearRect(&rect, 0xFFFFFFFF));
    }
    ASSERT_NE(RasterPopContext(), nullptr);
    const uint8_t* pixels = RasterLock(raster, 0, kRasterLockRead);
    ASSERT_NE(pixels, nullptr);
    for (int32_t y = 0; y < kContext; ++y) {
        for (int32_t x = 0; x < kContext; ++x) {
            uint32_t value = 0;
            std::memcpy(&value, pixels + y * raster->stride + x * 4, 4);
            EXPECT_EQ(value, 0xFF000000u);
        }
    }
    RasterUnlock(raster);
    RasterDestroy(raster);
}

TEST_F(RasterClears, EightBitClearsStoreTheNearestPaletteEntry)
{
    Raster* raster =
        RasterCreate(kContext, kContext, 8, kRasterTypeTexture | kRasterFormatPal8 | kRasterFormat888);
    ASSERT_NE(raster, nullptr);
    SetPalette(raster);
    struct Case
    {
        uint32_t value;
        uint8_t index;
    } cases[] = {
        {Rgba(10, 20, 30, 255), 3},    // exact: the first of the two equal entries
        {Rgba(10, 20, 32, 255), 3},    // as near to 3 as to 7: the first
        {Rgba(10, 20, 33, 255), 7},    // nearer to 7
        {Rgba(250, 250, 250, 255), 0}, // the white entries: the first of them
        {Rgba(10, 20, 30, 0), 3},      // alpha counts, but white is further still
    };
    ASSERT_NE(RasterPushContext(raster), nullptr);
    for (const Case& c : cases) {
        const RasterRect rect = {1, 1, 1, 1};
        ASSERT_TRUE(RasterClearRect(&rect, c.value));
        ASSERT_NE(RasterPopContext(), nullptr);
        const uint8_t* pixels = RasterLock(raster, 0, kRasterLockRead);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pixels[raster->stride + 1], c.index) << std::hex << c.value;
        RasterUnlock(raster);
        ASSERT_NE(RasterPushContext(raster), nullptr);
    }
    ASSERT_NE(RasterPopContext(), nullptr);
    RasterDestroy(raster);
}

} // namespace
