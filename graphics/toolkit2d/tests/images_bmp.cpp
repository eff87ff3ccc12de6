// BMP files: hand-made files of each bit count and compression read into
// the expected images, round trips through the writer, and malformed files
// refused with an error recorded.
#include "graphics/toolkit2d/tests/imagestesting.h"

namespace {

// Checks the BMP reader and writer by way of files in the test's directory. Reader tests describe
// a file as a layout, turn it into bytes, store them and compare the image read back with expected
// colours or indices, while the malformed ones expect no image and a recorded error. Writer tests
// go the other way, saving a generated image and then inspecting its bytes or reading it again.
// The error record is shared between calls, so it is taken before a read whose own error matters.
// The tests destroy the images they create or read.
struct BmpLayout
{
    int32_t width;
    // Positive for rows stored bottom first, negative for top first. It is written as its 32-bit
    // pattern, so -2 becomes 0xFFFFFFFE.
    int32_t height;
    uint16_t bits;
    // Rows exactly as they go into the file. Nothing pads them later, so each case supplies the
    // zeros that bring a plain row to a multiple of four bytes.
    Bytes data;
    Bytes palette = {}; ///< stored entries, 3 or 4 bytes each
    uint32_t compression = 0;
    // Size of the information header. 12 selects the old form with 16-bit dimensions and no
    // compression or colour count.
    uint32_t infoBytes = 40;
    // Written as given rather than counted from the palette, so a case can claim more entries than
    // it stores.
    uint32_t coloursUsed = 0;
    int64_t dataOffset = -1;          ///< -1: right after the palette; larger leaves a gap of zeros
    std::vector<uint32_t> masks = {}; ///< red, green, blue: in a header of 52 bytes or more, else after it
    uint16_t planes = 1;
};

// Appends the 14-byte file header, the information header, any trailing masks, the palette, an
// optional gap and the pixel data, in that order. With a 40-byte header and three masks the data
// lands at 14 + 40 + 12 = 66. The layout's values are not checked, because the refusal tests need
// contradictory files.
Bytes MakeBmp(const BmpLayout& layout)
{
    // Red, green and blue masks take 12 bytes after the 40 common ones, so a header of 52 bytes
    // can hold them. A shorter header is followed by them instead, and they then count towards the
    // natural data offset.
    const bool masksAfterHeader = layout.infoBytes < 52 && !layout.masks.empty();
    const uint32_t maskBytes = masksAfterHeader ? static_cast<uint32_t>(layout.masks.size() * 4) : 0;
    const uint32_t natural = 14 + layout.infoBytes + maskBytes + static_cast<uint32_t>(layout.palette.size());
    // An explicit offset goes into the field even when it is too small. With 20, the field points
    // inside the header while the data still follows the palette.
    const uint32_t offset = layout.dataOffset >= 0 ? static_cast<uint32_t>(layout.dataOffset) : natural;
    Bytes bytes = {'B', 'M'};
    // The larger of the two offsets is used because the data is never placed before the end of the
    // palette, whatever the offset field says.
    PutU32(bytes, std::max(offset, natural) + static_cast<uint32_t>(layout.data.size()));
    PutU32(bytes, 0);
    PutU32(bytes, offset);
    PutU32(bytes, layout.infoBytes);
    if (layout.infoBytes == 12) {
        PutU16(bytes, static_cast<uint16_t>(layout.width));
        PutU16(bytes, static_cast<uint16_t>(layout.height));
        PutU16(bytes, layout.planes);
        PutU16(bytes, layout.bits);
    } else {
        PutU32(bytes, static_cast<uint32_t>(layout.width));
        PutU32(bytes, static_cast<uint32_t>(layout.height));
        PutU16(bytes, layout.planes);
        PutU16(bytes, layout.bits);
        PutU32(bytes, layout.compression);
        // Image size and the two resolutions, at file offsets 34, 38 and 42. They stay zero here,
        // and a later test patches them to show that they do not affect the pixels.
        for (int i = 0; i < 3; ++i) {
            PutU32(bytes, 0);
        }
        PutU32(bytes, layout.coloursUsed);
        PutU32(bytes, 0);
        if (!masksAfterHeader) {
            for (const uint32_t mask : layout.masks) {
                PutU32(bytes, mask);
            }
        }
        // Fills the rest of a longer header with zeros. A 124-byte header ends at byte 138, of
        // which the common fields and three masks cover only the first 66. Masks that follow a
        // short header must be added after this step, or they would be counted as part of it.
        bytes.resize(14 + layout.infoBytes, 0);
        if (masksAfterHeader) {
            for (const uint32_t mask : layout.masks) {
                PutU32(bytes, mask);
            }
        }
    }
    bytes.insert(bytes.end(), layout.palette.begin(), layout.palette.end());
    // Only lengthens. An offset that falls inside what is already written must not cut off headers
    // or palette.
    if (bytes.size() < offset) {
        bytes.resize(offset, 0);
    }
    bytes.insert(bytes.end(), layout.data.begin(), layout.data.end());
    return bytes;
}

/// Stored palette entries B, G, R, 0 for the colours given as R, G, B.
Bytes Palette4(std::initializer_list<TestColour> colours)
{
    Bytes bytes;
    for (const TestColour& c : colours) {
        // The fourth stored byte is 0 while the expected colours have alpha 255, so a reader that
        // took alpha from the palette would fail the comparisons.
        bytes.insert(bytes.end(), {c.b, c.g, c.r, 0});
    }
    return bytes;
}

const TestColour kRed{255, 0, 0, 255};
const TestColour kGreen{0, 255, 0, 255};
const TestColour kBlue{0, 0, 255, 255};
const TestColour kWhite{255, 255, 255, 255};
const TestColour kBlack{0, 0, 0, 255};

using BmpReadTest = ToolkitImageTest;

// Shows both the row order and the bit order. 0x60 is 0110 0000, giving 0 1 1 for the bottom row,
// and 0xA0 is 1010 0000, giving 1 0 1 for the top row. Three bits fill one byte, and three zeros
// complete each row.
TEST_F(BmpReadTest, OneBitRowsAreStoredBottomUp)
{
    // Top row 1 0 1, bottom row 0 1 1; the bottom row comes first in the file.
    Put("a.bmp", MakeBmp({.width = 3,
                          .height = 2,
                          .bits = 1,
                          .data = {0x60, 0, 0, 0, 0xA0, 0, 0, 0},
                          .palette = Palette4({kRed, kBlue}),
                          .coloursUsed = 2}));
    Image* image = BmpRead("a.bmp");
    ASSERT_NE(image, nullptr);
    // A 1-bit file is widened to a 4-bit image, and its indices are kept as they are.
    EXPECT_EQ(image->depth, 4);
    EXPECT_EQ(Indices(image), (Bytes{1, 0, 1, 0, 1, 1}));
    EXPECT_EQ(PixelAt(image, 0, 0), kBlue);
    EXPECT_EQ(PixelAt(image, 1, 0), kRed);
    ImageDestroy(image);
}

TEST_F(BmpReadTest, EachBitCountReadsIntoItsDepth)
{
    struct Case
    {
        const char* name;
        BmpLayout layout;
        int32_t depth;
        std::vector<TestColour> colours; ///< row by row, top first
    };
    // Masked fields are scaled to a byte: in 5-5-5, 0x4210 holds 16 in each field, and 16 * 8 + 16
    // / 4 gives 132. In 4-4-4, 0x005A holds 0, 5 and 10, giving 0, 85 and 170. Fields wider than 8
    // bits lose their low bits, so the 10-bit 0x0FF becomes 63. In the run-length case, 2 1 2 2
    // makes the bottom row 1 1 2 2, and 0 0 ends that row. Then 0 3 copies three indices followed
    // by one padding byte, 1 2 adds the last pixel and 0 1 ends the bitmap.
    const Case cases[] =
        {
            {"4-bit, high nibble first",
             {.width = 3,
              .height = 1,
              .bits = 4,
              .data = {0x12, 0x00, 0, 0},
              .palette = Palette4({kBlack, kRed, kGreen}),
              .coloursUsed = 3},
             4,
             {kRed, kGreen, kBlack}},
            {"8-bit top-down",
             {.width = 2,
              .height = -2,
              .bits = 8,
              .data = {1, 2, 0, 0, 2, 1, 0, 0},
              .palette = Palette4({kBlack, kRed, kBlue}),
              .coloursUsed = 3},
             8,
             {kRed, kBlue, kBlue, kRed}},
            {"8-bit with a palette of two entries",
             {.width = 2,
              .height = 1,
              .bits = 8,
              .data = {1, 0, 0, 0},
              .palette = Palette4({kWhite, kGreen}),
              .coloursUsed = 2},
             8,
             {kGreen, kWhite}},
            {"24-bit, width 1 rows of 4 bytes",
             {.width = 1, .height = 2, .bits = 24, .data = {0, 0, 255, 0, 255, 0, 0, 0}},
             32,
             {kBlue, kRed}},
            {"32-bit ignores the fourth byte",
             {.width = 2, .height = 1, .bits = 32, .data = {0, 255, 0, 7, 10, 20, 30, 0}},
             32,
             {kGreen, {30, 20, 10, 255}}},
            {"16-bit without masks is 5-5-5, the top bit unused",
             {.width = 4, .height = 1, .bits = 16, .data = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x00, 0x80}},
             32,
             {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {0, 0, 0, 255}}},
            {"16-bit 5-6-5 masks after a 40-byte header",
             {.width = 3,
              .height = 1,
              .bits = 16,
              .data = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0},
              .compression = 3,
              .masks = {0xF800, 0x07E0, 0x001F}},
             32,
             {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}}},
            {"16-bit 5-5-5 masks given, the same as none",
             {.width = 2,
              .height = 1,
              .bits = 16,
              .data = {0x00, 0x7C, 0x10, 0x42},
              .compression = 3,
              .masks = {0x7C00, 0x03E0, 0x001F}},
             32,
             {{255, 0, 0, 255}, {132, 132, 132, 255}}},
            {"16-bit 4-4-4 masks with a palette that is not used",
             {.width = 2,
              .height = 1,
              .bits = 16,
              .data = {0x00, 0x0F, 0x5A, 0x00},
              .palette = Palette4({kGreen, kBlue}),
              .compression = 3,
              .coloursUsed = 2,
              .masks = {0x0F00, 0x00F0, 0x000F}},
             32,
             {{255, 0, 0, 255}, {0, 85, 170, 255}}},
            {"32-bit masks in R, G, B, X byte order",
             {.width = 2,
              .height = 1,
              .bits = 32,
              .data = {10, 20, 30, 40, 255, 0, 0, 0},
              .compression = 3,
              .masks = {0x0000FF, 0x00FF00, 0xFF0000}},
             32,
             {{10, 20, 30, 255}, {255, 0, 0, 255}}},
            {"32-bit 10-10-10 masks keep each field's top 8 bits",
             {.width = 1,
              .height = 1,
              .bits = 32,
              // R 0x3FF, G 0x200, B 0x0FF.
              .data = {0xFF, 0x00, 0xF8, 0x3F},
              .compression = 3,
              .masks = {0x3FF00000, 0x000FFC00, 0x000003FF}},
             32,
             {{255, 128, 63, 255}}},
            {"32-bit masks inside a 56-byte header",
             {.width = 1,
              .height = 1,
              .bits = 32,
              .data = {1, 2, 3, 4},
              .compression = 3,
              .infoBytes = 56,
              .masks = {0xFF000000, 0x00FF0000, 0x0000FF00}},
             32,
             {{4, 3, 2, 255}}},
            {"masks inside a 124-byte header are not used without compression 3",
             {.width = 1,
              .height = 1,
              .bits = 32,
              .data = {1, 2, 3, 4},
              .infoBytes = 124,
              .masks = {0xFF000000, 0x00FF0000, 0x0000FF00}},
             32,
             {{3, 2, 1, 255}}},
            {"32-bit rows marked 8-bit run-length are read as plain rows",
             {.width = 1, .height = 1, .bits = 32, .data = {1, 2, 3, 4}, .compression = 1},
             32,
             {{3, 2, 1, 255}}},
            {"15-bit 5-5-5 in 16-bit units",
             {.width = 3,
              .height = 2,
              .bits = 15,
              .data = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0}},
             32,
             {{255, 255, 255, 255},
              {0, 0, 0, 255},
              {0, 0, 0, 255},
              {255, 0, 0, 255},
              {0, 255, 0, 255},
              {0, 0, 255, 255}}},
            {"old header with 3-byte palette entries",
             {.width = 2,
              .height = 1,
              .bits = 8,
              .data = {0, 1, 0, 0},
              .palette =
                  [] {
                      // The old header has no colour count, so an 8-bit file carries the full
                      // table of 256 entries, 768 bytes in all.
                      Bytes p(256 * 3, 0);
                      // Entry 1 starts at byte 3 and is stored as blue, green, red, which puts its
                      // green at byte 4.
                      p[3 + 1] = 255; // entry 1 green
                      return p;
                  }(),
              .infoBytes = 12},
             8,
             {kBlack, kGreen}},
            {"longer header skipped",
             {.width = 1, .height = 1, .bits = 24, .data = {255, 0, 0, 0}, .infoBytes = 124},
             32,
             {kBlue}},
            {"gap before the pixel data",
             {.width = 1, .height = 1, .bits = 24, .data = {0, 255, 0, 0}, .dataOffset = 54 + 10},
             32,
             {kGreen}},
            {"8-bit run-length",
             {.width = 4,
              .height = 2,
              .bits = 8,
              // Bottom row: runs 5 5 6 6. Top row: copy of 1 2 1, run of one 2, end of bitmap.
              .data = {2, 1, 2, 2, 0, 0, 0, 3, 1, 2, 1, 0, 1, 2, 0, 1},
              .palette = Palette4({kBlack, kRed, kBlue}),
              .compression = 1,
              .coloursUsed = 3},
             8,
             {kRed, kBlue, kRed, kBlue, kRed, kRed, kBlue, kBlue}},
            {"run-length ended early leaves index 0",
             {.width = 2,
              .height = 3,
              .bits = 8,
              .data = {2, 1, 0, 1},
              .palette = Palette4({kGreen, kRed}),
              .compression = 1,
              .coloursUsed = 2},
             8,
             {kGreen, kGreen, kGreen, kGreen, kRed, kRed}},
        };
    // One failed read ends the whole test through the fatal assertion, since the checks below it
    // need an image. The trace names the case that was running.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put("case.bmp", MakeBmp(c.layout));
        Image* image = BmpRead("case.bmp");
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->depth, c.depth);
        EXPECT_EQ(Colours(image), c.colours);
        ImageDestroy(image);
    }
}

// Needs a wide image to tell the two row sizes apart. At three pixels, as in the table above, 45
// bits and 48 bits both round up to 8 bytes, so a wrong size would go unnoticed.
TEST_F(BmpReadTest, FifteenBitRowsTakeTwoBytesAPixel)
{
    // 32 pixels a row: 64 bytes, where 15 bits a pixel would make 60.
    Bytes data;
    for (const uint32_t pixel : {0x03E0u, 0x7C00u}) { // bottom row green, top row red
        for (int x = 0; x < 32; ++x) {
            PutU16(data, pixel);
        }
    }
    Put("a.bmp", MakeBmp({.width = 32, .height = 2, .bits = 15, .data = data}));
    Image* image = BmpRead("a.bmp");
    ASSERT_NE(image, nullptr);
    // Expected pixels run from the top row down, the reverse of the file: 32 red ones, then the
    // resize appends 32 green ones.
    std::vector<TestColour> expected(32, TestColour{255, 0, 0, 255});
    expected.resize(64, TestColour{0, 255, 0, 255});
    EXPECT_EQ(Colours(image), expected);
    ImageDestroy(image);
}

TEST_F(BmpReadTest, MaskedFieldsWidenToTheWholeByte)
{
    // A field of w bits holding v reads as v * 255 / (2^w - 1), to within
    // one: its bits repeated below themselves. A full field is 255 (white
    // stays white), an empty one 0. Fields of 1 to 8 bits at the bottom of
    // 16-bit pixels, one pixel for every value of the red field.
    for (uint32_t width = 1; width <= 8; ++width) {
        SCOPED_TRACE(testing::Message() << width << "-bit field");
        // The image is one row with a pixel for each value, from 2 pixels for a 1-bit field to 256
        // for an 8-bit field. The mask values - 1 then covers exactly the low bits, such as 0x07
        // for three bits.
        const uint32_t values = 1u << width;
        Bytes data;
        for (uint32_t v = 0; v < values; ++v) {
            PutU16(data, static_cast<uint16_t>(v));
        }
        // Rounds the row up to a multiple of four bytes: 6 would become 8, while 4 stays 4.
        data.resize((data.size() + 3) & ~size_t{3}, 0);
        // Green and blue get one bit each, because the reader refuses an empty mask. Bits 14 and
        // 15 lie clear of the widest red field, so the masks never overlap and no pixel value sets
        // them.
        Put("wide.bmp", MakeBmp({.width = static_cast<int32_t>(values),
                                 .height = 1,
                                 .bits = 16,
                                 .data = data,
                                 .compression = 3,
                                 .masks = {values - 1, 0x4000, 0x8000}}));
        Image* image = BmpRead("wide.bmp");
        ASSERT_NE(image, nullptr);
        const std::vector<TestColour> colours = Colours(image);
        // The colours are already copied out, so the image can go before an assertion has a chance
        // to leave the test early.
        ImageDestroy(image);
        ASSERT_EQ(colours.size(), values);
        for (uint32_t v = 0; v < values; ++v) {
            // For example, 5 in a 3-bit field is ideally 5 * 255 / 7 = 182.1, and repeating its
            // bits as 101 101 10 gives 182.
            const float ideal = static_cast<float>(v) * 255.0f / static_cast<float>(values - 1);
            EXPECT_NEAR(colours[v].r, ideal, 1.0f) << v;
            EXPECT_EQ(colours[v].g, 0) << v;
        }
        // The two ends are checked exactly, since the tolerance of one above would let 254 pass
        // for full white.
        EXPECT_EQ(colours.front().r, 0);
        EXPECT_EQ(colours.back().r, 255);
    }
}

TEST_F(BmpReadTest, FieldsThatDoNotShapeThePixelsAreNotChecked)
{
    // The file size, the image size, the two resolutions and the colours
    // important say nothing the pixels need: nonsense there reads the same
    // pixels, as does an information header of a size no version has
    // (66 bytes) whose data offset is right.
    const BmpLayout layout = {.width = 2,
                              .height = 2,
                              .bits = 8,
                              .data = {1, 0, 0, 0, 2, 1, 0, 0},
                              .palette = Palette4({kRed, kGreen, kBlue}),
                              .coloursUsed = 3};
    const Bytes plain = MakeBmp(layout);
    Put("plain.bmp", plain);
    Image* expected = BmpRead("plain.bmp");
    ASSERT_NE(expected, nullptr);
    // Overwrites four bytes in little-endian order. The bytes are passed by value, so each case
    // starts from the untouched plain file.
    auto patched = [](Bytes bytes, size_t at, uint32_t value) {
        for (size_t i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
        return bytes;
    };
    BmpLayout odd = layout;
    // The extra 26 header bytes are zeros, and the data offset moves with them to 14 + 66 + 12 =
    // 92. A reader that assumed a 40-byte header would take its palette from the wrong place.
    odd.infoBytes = 66;
    // Offsets count from the start of the file, so a field of the information header lies 14 bytes
    // further on than within its own header.
    const std::pair<const char*, Bytes> cases[] = {
        {"file size", patched(plain, 2, 0xFFFFFFF0)},
        {"image size", patched(plain, 34, 7)},
        {"horizontal resolution", patched(plain, 38, 0xFFFFFFFF)},
        {"vertical resolution", patched(plain, 42, 0x80000000)},
        {"colours important", patched(plain, 50, 1000)},
        {"header of 66 bytes", MakeBmp(odd)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        Put("odd.bmp", bytes);
        Image* image = BmpRead("odd.bmp");
        ASSERT_NE(image, nullptr);
        ExpectSameImage(image, expected);
        ImageDestroy(image);
    }
    ImageDestroy(expected);
}

TEST_F(BmpReadTest, MalformedFilesAreRefusedWithAnError)
{
    // Well-formed starting points. Each case below changes one of them just enough to bring in its
    // defect, so the refusal can be put down to that change.
    const BmpLayout good = {.width = 2,
                            .height = 2,
                            .bits = 8,
                            .data = {1, 0, 0, 0, 0, 1, 0, 0},
                            .palette = Palette4({kRed, kGreen}),
                            .coloursUsed = 2};
    const BmpLayout rle = {.width = 2,
                           .height = 1,
                           .bits = 8,
                           .data = {2, 1, 0, 1},
                           .palette = Palette4({kRed, kGreen}),
                           .compression = 1,
                           .coloursUsed = 2};
    const BmpLayout masked = {.width = 2,
                              .height = 1,
                              .bits = 16,
                              .data = {0, 0, 0, 0},
                              .compression = 3,
                              .masks = {0xF800, 0x07E0, 0x001F}};
    const BmpLayout wide = {.width = 1, .height = 1, .bits = 24, .data = {1, 2, 3, 0}};
    // Changes a copy of the layout before the bytes are built, so the offset and size fields
    // follow the change. Use it when the rest of the file should stay consistent.
    auto with = [](BmpLayout layout, auto change) {
        change(layout);
        return MakeBmp(layout);
    };
    // Changes finished bytes, so nothing else adjusts to the new value. It writes four bytes even
    // for a shorter field: the signature case at offset 0 also clears the low half of the file
    // size, which the reader does not depend on.
    auto patched = [](Bytes bytes, size_t at, uint32_t value) {
        bytes[at] = static_cast<uint8_t>(value);
        bytes[at + 1] = static_cast<uint8_t>(value >> 8);
        bytes[at + 2] = static_cast<uint8_t>(value >> 16);
        bytes[at + 3] = static_cast<uint8_t>(value >> 24);
        return bytes;
    };
    struct Case
    {
        const char* name;
        Bytes bytes;
        uint32_t code; ///< 0: any recorded error
    };
    // Expected codes follow the kind of defect. An unsupported bit count gives kErrorImageDepth,
    // while an unsupported header size or compression, or a zero dimension, gives kErrorImageSize.
    // Contradictory content gives kErrorRead, such as the mask 0x0FE0 sharing bit 0x0800 with
    // 0xF800, or 0x0015 whose set bits are not adjacent. The lowest height has no positive
    // counterpart in 32 bits, and the huge sizes claim far more pixel data than is stored. Files
    // that simply end too soon accept any recorded error.
    const Case cases[] = {
        {"empty", {}, 0},
        {"shorter than the header", Bytes{'B', 'M', 1, 2, 3}, 0},
        {"wrong signature", patched(MakeBmp(good), 0, 0x5A4D), kErrorRead},
        {"header size 20", patched(MakeBmp(good), 14, 20), kErrorImageSize},
        {"header size beyond the file", patched(MakeBmp(good), 14, 0x7FFFFFF0), kErrorRead},
        {"width 0", with(good, [](BmpLayout& s) { s.width = 0; }), kErrorImageSize},
        {"negative width", with(good, [](BmpLayout& s) { s.width = -2; }), kErrorImageSize},
        {"height 0", with(good, [](BmpLayout& s) { s.height = 0; }), kErrorImageSize},
        {"lowest height", with(good, [](BmpLayout& s) { s.height = INT32_MIN; }), kErrorRead},
        {"huge width", with(good, [](BmpLayout& s) { s.width = 0x7FFFFFFF; }), kErrorRead},
        {"huge height", with(good, [](BmpLayout& s) { s.height = 0x10000000; }), kErrorRead},
        {"bit count 2", with(good, [](BmpLayout& s) { s.bits = 2; }), kErrorImageDepth},
        {"bit count 0", with(good, [](BmpLayout& s) { s.bits = 0; }), kErrorImageDepth},
        {"bit count 64", with(good, [](BmpLayout& s) { s.bits = 64; }), kErrorImageDepth},
        {"4-bit run-length", with(good, [](BmpLayout& s) { s.compression = 2; }), kErrorImageSize},
        {"bit fields on 8 bits", with(good, [](BmpLayout& s) { s.compression = 3; }), kErrorImageSize},
        {"bit fields on 24 bits", with(masked, [](BmpLayout& s) { s.bits = 24; }), kErrorImageSize},
        {"bit fields on 15 bits", with(masked, [](BmpLayout& s) { s.bits = 15; }), kErrorImageSize},
        {"embedded JPEG data", with(wide, [](BmpLayout& s) { s.compression = 4; }), kErrorImageSize},
        {"embedded PNG data", with(wide, [](BmpLayout& s) { s.compression = 5; }), kErrorImageSize},
        {"4-bit run-length on 24 bits", with(wide, [](BmpLayout& s) { s.compression = 2; }), kErrorImageSize},
        {"overlapping masks", with(masked, [](BmpLayout& s) { s.masks[1] = 0x0FE0; }), kErrorRead},
        {"a mask wider than the pixel", with(masked, [](BmpLayout& s) { s.masks[0] = 0x1F800; }), kErrorRead},
        {"a mask in two pieces", with(masked, [](BmpLayout& s) { s.masks[2] = 0x0015; }), kErrorRead},
        {"an empty mask", with(masked, [](BmpLayout& s) { s.masks[2] = 0; }), kErrorRead},
        {"masks cut short",
         with(masked,
              [](BmpLayout& s) {
                  // Leaves the file ending at byte 62, where a third mask would have to start. The
                  // pixel data is removed too, or its four zero bytes would be read as that mask
                  // and the case would test an empty mask instead.
                  s.masks.pop_back();
                  s.data.clear();
              }),
         0},
        {"two planes", with(good, [](BmpLayout& s) { s.planes = 2; }), kErrorRead},
        {"no plane in the old header",
         with(good,
              [](BmpLayout& s) {
                  // The old header needs the full table of 3-byte entries, so the palette is
                  // replaced to leave the plane count as the one defect.
                  s.infoBytes = 12;
                  s.planes = 0;
                  s.palette = Bytes(256 * 3, 0);
              }),
         kErrorRead},
        {"top-down run-length", with(rle, [](BmpLayout& s) { s.height = -1; }), kErrorRead},
        {"8-bit run-length on 4 bits", with(rle, [](BmpLayout& s) { s.bits = 4; }), kErrorImageSize},
        {"palette longer than the file",
         with(good,
              [](BmpLayout& s) {
                  // The claimed table would end at byte 14 + 40 + 1024 = 1078, but with two
                  // entries and no data the file stops at 62.
                  s.coloursUsed = 256;
                  s.data.clear();
              }),
         0},
        {"data offset inside the header", with(good, [](BmpLayout& s) { s.dataOffset = 20; }), kErrorRead},
        {"data offset beyond the file", patched(MakeBmp(good), 10, 1u << 30), kErrorRead},
        {"pixel data cut short", with(good, [](BmpLayout& s) { s.data.pop_back(); }), 0},
        {"run past the row's end",
         with(rle,
              [](BmpLayout& s) {
                  // A run of three pixels in a row of two, followed by a proper end marker so that
                  // the run itself is what gets refused.
                  s.data = {3, 1, 0, 1};
              }),
         kErrorRead},
        {"copy past the row's end", with(rle, [](BmpLayout& s) { s.data = {0, 3, 1, 1, 1, 0, 0, 1}; }),
         kErrorRead},
        {"run-length delta", with(rle, [](BmpLayout& s) { s.data = {0, 2, 1, 1, 0, 1}; }), kErrorImageSize},
        {"an 8-bit index past the palette", with(good, [](BmpLayout& s) { s.data[5] = 200; }), kErrorRead},
        {"an 8-bit index just past the palette", with(good, [](BmpLayout& s) { s.data[0] = 2; }), kErrorRead},
        {"a 4-bit index past the palette",
         with(good,
              [](BmpLayout& s) {
                  // The bottom row 0x12 uses entries 1 and 2, which exist. The top row 0x03 holds
                  // 0 and 3, and 3 is one past the last of three entries, so the check has to
                  // reach the second stored row.
                  s.bits = 4;
                  s.palette = Palette4({kRed, kGreen, kBlue});
                  s.coloursUsed = 3;
                  s.data = {0x12, 0, 0, 0, 0x03, 0, 0, 0};
              }),
         kErrorRead},
        {"a 1-bit index past a palette of one",
         with(good,
              [](BmpLayout& s) {
                  // 0x40 is 0100 0000, so the second pixel of the top row asks for entry 1 where
                  // only entry 0 exists.
                  s.bits = 1;
                  s.palette = Palette4({kRed});
                  s.coloursUsed = 1;
                  s.data = {0x00, 0, 0, 0, 0x40, 0, 0, 0};
              }),
         kErrorRead},
        {"a run-length index past the palette", with(rle, [](BmpLayout& s) { s.data = {1, 1, 1, 2, 0, 1}; }),
         kErrorRead},
        {"run-length without an end",
         with(rle,
              [](BmpLayout& s) {
                  // One run covers one of the two pixels and then the file ends, with no
                  // end-of-bitmap pair.
                  s.data = {1, 1};
              }),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put("bad.bmp", c.bytes);
        // Drops any error still recorded, so the one taken after the read can only come from this
        // file.
        TakeError();
        Image* image = BmpRead("bad.bmp");
        EXPECT_EQ(image, nullptr);
        // The expectation above does not stop the test, so an image returned by mistake is
        // released and the remaining cases still run.
        if (image) {
            ImageDestroy(image);
        }
        const ErrorRecord error = TakeError();
        EXPECT_NE(error.code, kErrorNone);
        if (c.code) {
            EXPECT_EQ(error.code, c.code);
        }
    }
}

using BmpWriteTest = ToolkitImageTest;

TEST_F(BmpWriteTest, EachDepthRoundTripsWithItsPalette)
{
    // Red changes by column and green by row, so swapped or shifted pixels show up. The casts wrap
    // past 255: column 7 gives 281, stored as 25. Alpha stays 255 because the writer drops it and
    // the reader fills in 255, so other values could not survive the trip.
    auto colour = [](int32_t x, int32_t y) {
        return TestColour{static_cast<uint8_t>(x * 40 + 1), static_cast<uint8_t>(y * 70 + 2),
                          static_cast<uint8_t>(x * y + 3), 255};
    };
    // The sizes exercise row padding. At 24 bits, the stored form of 32-bit images, widths 1, 5, 7
    // and 33 take 3, 15, 21 and 99 bytes and are padded to 4, 16, 24 and 100. At 4 bits the odd
    // widths also leave half a byte unused.
    for (const int32_t depth : {4, 8, 32}) {
        for (const auto& [width, height] :
             {std::pair{1, 1}, std::pair{5, 3}, std::pair{7, 2}, std::pair{33, 4}}) {
            SCOPED_TRACE(testing::Message() << depth << "-bit " << width << "x" << height);
            Image* image = MakeImage(width, height, depth, colour);
            // On success the writer returns the image it was given, not a new one, so there is
            // only one image to destroy here.
            ASSERT_EQ(BmpWrite(image, "round.bmp"), image);
            Image* back = BmpRead("round.bmp");
            ASSERT_NE(back, nullptr);
            ExpectSameImage(back, image);
            ImageDestroy(back);
            ImageDestroy(image);
        }
    }
}

TEST_F(BmpWriteTest, ThirtyTwoBitImagesAreStoredAsTwentyFourBitsWithAlphaDropped)
{
    // Each row has its own red and alpha, so the checks can tell which row they see and whether
    // alpha was kept.
    Image* image = MakeImage(1, 3, 32, [](int32_t, int32_t y) {
        return TestColour{static_cast<uint8_t>(y), 2, 3, static_cast<uint8_t>(y * 50)};
    });
    ASSERT_NE(BmpWrite(image, "a.bmp"), nullptr);
    const Bytes bytes = Get("a.bmp");
    ASSERT_EQ(bytes.size(), 54u + 3 * 4) << "rows of one pixel take 4 bytes";
    EXPECT_EQ(bytes[28], 24);
    // Only the low two bytes of the field are compared, which is enough for 54 + 12 = 66.
    EXPECT_EQ(bytes[2] | bytes[3] << 8, 66) << "the file size field";
    // The bottom row has red 2, green 2 and blue 3, stored blue first and followed by one padding
    // byte.
    EXPECT_EQ((Bytes{bytes[54], bytes[55], bytes[56], bytes[57]}), (Bytes{3, 2, 2, 0})) << "bottom row first";
    Image* back = BmpRead("a.bmp");
    ASSERT_NE(back, nullptr);
    // This pixel was written with alpha 100 and comes back opaque.
    EXPECT_EQ(PixelAt(back, 0, 2), (TestColour{2, 2, 3, 255}));
    ImageDestroy(back);
    ImageDestroy(image);
}

// Cuts the file at every length from empty to one byte short. Three 4-bit pixels fill only 2 of a
// row's 4 bytes, so the longest prefixes lack nothing but padding, and even those have to be
// refused.
TEST_F(BmpWriteTest, EveryProperPrefixOfAWrittenFileIsRefused)
{
    Image* image = MakeImage(3, 2, 4, [](int32_t x, int32_t) { return TestColour{uint8_t(x), 0, 0, 255}; });
    ASSERT_NE(BmpWrite(image, "whole.bmp"), nullptr);
    ImageDestroy(image);
    const Bytes whole = Get("whole.bmp");
    for (size_t size = 0; size < whole.size(); ++size) {
        Put("part.bmp", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
        Image* part = BmpRead("part.bmp");
        EXPECT_EQ(part, nullptr) << size << " bytes";
        if (part) {
            ImageDestroy(part);
        }
        EXPECT_NE(TakeError().code, kErrorNone) << size << " bytes";
    }
}

TEST_F(BmpWriteTest, UnwritableImagesAndFilesFail)
{
    Image* image = MakeImage(2, 2, 32, [](int32_t, int32_t) { return kRed; });
    EXPECT_EQ(BmpWrite(nullptr, "a.bmp"), nullptr);
    EXPECT_EQ(BmpWrite(image, nullptr), nullptr);
    // Taking the error here also keeps the null-argument failures from satisfying the check after
    // the next write.
    EXPECT_EQ(TakeError().code, kErrorNullArgument);
    EXPECT_EQ(BmpWrite(image, "no/such/directory/a.bmp"), nullptr);
    EXPECT_NE(TakeError().code, kErrorNone);
    // Creating an image does not allocate its pixels, so this one has a size and depth but nothing
    // to write.
    Image* empty = ImageCreate(2, 2, 32);
    EXPECT_EQ(BmpWrite(empty, "a.bmp"), nullptr) << "no pixels";
    ImageDestroy(empty);
    ImageDestroy(image);
}

TEST_F(BmpReadTest, FilesAreFoundThroughTheRegistryByExtension)
{
    Image* image = MakeImage(2, 1, 32, [](int32_t x, int32_t) { return x ? kRed : kBlue; });
    ASSERT_NE(BmpWrite(image, "reg.bmp"), nullptr);
    ASSERT_NE(BmpWrite(image, "upper.BMP"), nullptr);
    // The registry knows how to read this extension but not how to write it, so saving needs the
    // direct call used above.
    EXPECT_EQ(ImageWrite(image, "x.bmp"), nullptr) << "no writer is registered";
    ImageDestroy(image);
    // The second name checks that the extension is matched whatever its letter case.
    for (const char* name : {"reg.bmp", "upper.BMP"}) {
        Image* back = ImageReadByExtension(name);
        ASSERT_NE(back, nullptr) << name;
        EXPECT_EQ(Colours(back), (std::vector<TestColour>{kBlue, kRed}));
        ImageDestroy(back);
    }
}

} // namespace
