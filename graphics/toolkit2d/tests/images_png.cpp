// PNG files: files of every colour type and bit depth (made here with
// libpng) read into the expected images, round trips through the writer,
// and truncated, corrupted or lying files refused cleanly, also when memory
// runs out part-way.
#include <png.h>
#include <zlib.h>

#include "graphics/toolkit2d/tests/imagestesting.h"

namespace {

// Exercises the PNG reader and writer through files in the test's own directory. For reading, a
// layout of raw rows is encoded with libpng, stored with Put, loaded by PngRead and compared pixel
// by pixel through Colours and Indices. For writing, images from MakeImage go through PngWrite and
// are read back, or their bytes are inspected. Refusal tests start from a good file and damage it:
// a plain flip leaves the chunk checksum wrong, while Patched recomputes it so that the altered
// value itself has to be noticed. CountingMemory limits or measures the allocations made
// meanwhile.
struct PngLayout
{
    uint32_t width;
    uint32_t height;
    int bits;
    int colourType;
    // The size must be a multiple of height, because EncodePng takes size / height as the length
    // of a row. A row fills whole bytes: three 1-bit pixels still take one.
    Bytes rows; ///< the stored rows, packed and big-endian as in the file
    // Left empty, no palette chunk is written.
    std::vector<png_color> palette = {};
    // Alphas for the palette entries from index 0 on. The list may be shorter than the palette;
    // PNG treats the remaining entries as opaque.
    Bytes alphas = {};
    // A sample value at the file's own bit depth, not an expanded one: 1 in a 2-bit file means the
    // grey that expands to 85. A negative value writes no key.
    int transparentGrey = -1;
    bool interlaced = false;
    // Either empty or exactly three samples, since EncodePng indexes 0 to 2 once it is not empty.
    std::vector<png_uint_16> transparentRgb = {}; ///< red, green, blue of the transparent colour
};

// The write callback for libpng. It is called many times per file, so it appends to the Bytes that
// EncodePng registered as the io pointer.
void AppendHook(png_structp png, png_bytep data, size_t length)
{
    auto* bytes = static_cast<Bytes*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

/// A PNG file as libpng writes it (errors abort the test program).
Bytes EncodePng(const PngLayout& layout)
{
    Bytes bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, AppendHook, nullptr);
    // The header has to be set before the palette, because libpng checks the palette's size
    // against the colour type and bit depth.
    png_set_IHDR(png, info, layout.width, layout.height, layout.bits, layout.colourType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty()) {
        png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
    }
    if (!layout.alphas.empty()) {
        png_set_tRNS(png, info, layout.alphas.data(), static_cast<int>(layout.alphas.size()), nullptr);
    }
    if (!layout.transparentRgb.empty()) {
        png_color_16 colour = {};
        colour.red = layout.transparentRgb[0];
        colour.green = layout.transparentRgb[1];
        colour.blue = layout.transparentRgb[2];
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    // Grey 0 is a valid transparent colour, hence the test for >= 0 and the unset value of -1.
    if (layout.transparentGrey >= 0) {
        png_color_16 grey = {};
        grey.gray = static_cast<png_uint_16>(layout.transparentGrey);
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    // This writes the chunks that precede the pixel data, so palette and transparency must be in
    // place by now.
    png_write_info(png, info);
    // Height must not be zero here. A 2x2 image at 8 bits has 4 bytes of rows, giving 2 per row.
    const size_t rowBytes = layout.rows.size() / layout.height;
    std::vector<png_bytep> rows;
    for (uint32_t y = 0; y < layout.height; ++y) {
        // The cast only satisfies the signature: libpng takes non-const row pointers but does not
        // alter the rows when writing.
        rows.push_back(const_cast<png_bytep>(layout.rows.data() + y * rowBytes));
    }
    // For an interlaced layout png_write_image makes all the Adam7 passes itself, so the same full
    // rows serve both kinds of file.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

const TestColour kRed{255, 0, 0, 255};
const TestColour kGreen{0, 255, 0, 255};
const TestColour kBlue{0, 0, 255, 255};
const TestColour kWhite{255, 255, 255, 255};
const TestColour kBlack{0, 0, 0, 255};

TestColour Grey(uint8_t v, uint8_t a = 255)
{
    return {v, v, v, a};
}

using PngReadTest = ToolkitImageTest;

// Pins down which image depth a file ends up in. Palettes of 1 and 2 bits become 4-bit images,
// 8-bit palettes and most greys 8-bit ones, and RGB, grey with alpha and 16-bit grey with a key
// become 32-bit.
TEST_F(PngReadTest, EachColourTypeReadsIntoItsDepth)
{
    struct Case
    {
        const char* name;
        PngLayout layout;
        int32_t depth;
        std::vector<TestColour> colours;
        // An empty list skips the index comparison, which makes no sense for 32-bit pixels.
        Bytes indices = {}; ///< for 4- and 8-bit images
    };
    const std::vector<png_color> rgbw = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // Samples are packed from the top bit down: 0xA0 begins 1, 0, 1, and 0x60 as 2-bit grey begins
    // 1, 2, which expand by 85 to 85 and 170. Samples of 16 bits keep their high byte, so 0x1234
    // reads as 0x12. A 16-bit key must be compared before that reduction: 0x1234 and 0x1200 both
    // become 0x12, yet only the second is transparent, which one grey index could not express.
    const Case cases[] = {
        {"1-bit palette",
         {3, 1, 1, PNG_COLOR_TYPE_PALETTE, {0xA0}, {{255, 0, 0}, {0, 0, 255}}},
         4,
         {kBlue, kRed, kBlue},
         {1, 0, 1}},
        {"2-bit palette with transparency",
         {2, 1, 2, PNG_COLOR_TYPE_PALETTE, {0x1B}, rgbw, {0, 128}},
         4,
         {{255, 0, 0, 0}, {0, 255, 0, 128}},
         {0, 1}},
        {"8-bit palette",
         {2, 2, 8, PNG_COLOR_TYPE_PALETTE, {3, 2, 1, 0}, rgbw, {10, 20, 30}},
         8,
         {kWhite, {0, 0, 255, 30}, {0, 255, 0, 20}, {255, 0, 0, 10}},
         {3, 2, 1, 0}},
        {"8-bit grey", {2, 1, 8, PNG_COLOR_TYPE_GRAY, {10, 200}}, 8, {Grey(10), Grey(200)}, {10, 200}},
        {"1-bit grey expands to the full ramp",
         {2, 1, 1, PNG_COLOR_TYPE_GRAY, {0x80}},
         8,
         {kWhite, kBlack},
         {255, 0}},
        {"2-bit grey with a transparent grey",
         {2, 1, 2, PNG_COLOR_TYPE_GRAY, {0x60}, {}, {}, 1},
         8,
         {Grey(85, 0), Grey(170)},
         {85, 170}},
        {"16-bit grey",
         {2, 1, 16, PNG_COLOR_TYPE_GRAY, {0x12, 0x34, 0xFF, 0x00}},
         8,
         {Grey(0x12), Grey(0xFF)},
         {0x12, 0xFF}},
        {"RGB gets opaque alpha",
         {2, 1, 8, PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6}},
         32,
         {{1, 2, 3, 255}, {4, 5, 6, 255}}},
        {"16-bit RGB", {1, 1, 16, PNG_COLOR_TYPE_RGB, {0x10, 1, 0x20, 2, 0x30, 3}}, 32, {{16, 32, 48, 255}}},
        {"RGB with a transparent colour",
         {3, 1, 8, PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6, 4, 5, 7}, {}, {}, -1, false, {4, 5, 6}},
         32,
         {{1, 2, 3, 255}, {4, 5, 6, 0}, {4, 5, 7, 255}}},
        {"16-bit RGB with a transparent colour matched on all 16 bits",
         {2,
          1,
          16,
          PNG_COLOR_TYPE_RGB,
          {0x10, 1, 0x20, 2, 0x30, 3, 0x10, 0, 0x20, 2, 0x30, 3},
          {},
          {},
          -1,
          false,
          {0x1000, 0x2002, 0x3003}},
         32,
         {{16, 32, 48, 255}, {16, 32, 48, 0}}},
        {"8-bit grey with a transparent grey",
         {2, 1, 8, PNG_COLOR_TYPE_GRAY, {10, 200}, {}, {}, 200},
         8,
         {Grey(10), Grey(200, 0)},
         {10, 200}},
        {"16-bit grey with a transparent grey matched on all 16 bits reads as RGBA",
         {3, 1, 16, PNG_COLOR_TYPE_GRAY, {0x12, 0x34, 0x12, 0x00, 0xFF, 0xFF}, {}, {}, 0x1200},
         32,
         {Grey(0x12), Grey(0x12, 0), Grey(0xFF)}},
        {"grey with alpha", {1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {50, 100}}, 32, {Grey(50, 100)}},
        {"16-bit RGBA",
         {1, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA, {0xAA, 0, 0xBB, 0, 0xCC, 0, 0xDD, 0}},
         32,
         {{0xAA, 0xBB, 0xCC, 0xDD}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put("case.png", EncodePng(c.layout));
        Image* image = PngRead("case.png");
        // The assertion ends the test before a null image is dereferenced below.
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->depth, c.depth);
        EXPECT_EQ(Colours(image), c.colours);
        if (!c.indices.empty()) {
            EXPECT_EQ(Indices(image), c.indices);
        }
        ImageDestroy(image);
    }
}

TEST_F(PngReadTest, InterlacedFilesReadLikePlainOnes)
{
    PngLayout layout = {5, 4, 8, PNG_COLOR_TYPE_RGB, {}};
    // The 60 bytes hold 0, 3, 6 and so on up to 177, so no value wraps and no two pixels are
    // alike.
    for (uint8_t i = 0; i < 5 * 4 * 3; ++i) {
        layout.rows.push_back(static_cast<uint8_t>(i * 3));
    }
    Put("plain.png", EncodePng(layout));
    // Only the flag changes between the two files; the rows are the same.
    layout.interlaced = true;
    Put("interlaced.png", EncodePng(layout));
    Image* plain = PngRead("plain.png");
    Image* interlaced = PngRead("interlaced.png");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(interlaced, nullptr);
    EXPECT_EQ(Colours(interlaced), Colours(plain));
    // An absolute check, as two equally wrong images would pass the comparison above. Pixel (1, 0)
    // has bytes 3 to 5, which hold 9, 12 and 15.
    EXPECT_EQ(PixelAt(plain, 1, 0), (TestColour{9, 12, 15, 255}));
    ImageDestroy(plain);
    ImageDestroy(interlaced);
}

using PngWriteTest = ToolkitImageTest;

TEST_F(PngWriteTest, EachDepthRoundTripsWithPaletteAndAlpha)
{
    // The casts wrap on purpose for wide images: x = 32 gives 1281 for red, stored as 1. Alpha
    // varies too, so losing it would show.
    auto colour = [](int32_t x, int32_t y) {
        return TestColour{static_cast<uint8_t>(x * 40 + 1), static_cast<uint8_t>(y * 70 + 2),
                          static_cast<uint8_t>(x * y + 3), static_cast<uint8_t>(255 - x * 9 - y)};
    };
    for (const int32_t depth : {4, 8, 32}) {
        // The widths are odd so that 4 bits per pixel do not fill whole bytes: 33 pixels need
        // 16.5.
        for (const auto& [width, height] : {std::pair{1, 1}, std::pair{5, 3}, std::pair{33, 4}}) {
            SCOPED_TRACE(testing::Message() << depth << "-bit " << width << "x" << height);
            Image* image = MakeImage(width, height, depth, colour);
            ASSERT_EQ(PngWrite(image, "round.png"), image);
            Image* back = PngRead("round.png");
            ASSERT_NE(back, nullptr);
            ExpectSameImage(back, image);
            ImageDestroy(back);
            ImageDestroy(image);
        }
    }
}

// Searches the written file for the transparency chunk instead of reading it back, since a reader
// would hide how many entries were stored.
TEST_F(PngWriteTest, PalettisedImagesCarryATransparencyEntryForEveryColour)
{
    Image* image = MakeImage(2, 2, 8, [](int32_t i, int32_t) { return TestColour{1, 2, 3, uint8_t(i)}; });
    ASSERT_NE(PngWrite(image, "a.png"), nullptr);
    ImageDestroy(image);
    const Bytes bytes = Get("a.png");
    const Bytes tag = {'t', 'R', 'N', 'S'};
    const auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
    ASSERT_NE(at, bytes.end());
    // Keeps at - 4 inside the file for the next check.
    ASSERT_GE(at - bytes.begin(), 4);
    // The four bytes before a chunk's type are its big-endian length: 0, 0, 1, 0 is 256, one alpha
    // byte per palette entry.
    EXPECT_EQ((Bytes(at - 4, at)), (Bytes{0, 0, 1, 0})) << "256 entries";
    // The colour type sits at 25: 8 bytes of signature, 4 of length, 4 of type, 4 each of width
    // and height, 1 of bit depth.
    EXPECT_EQ(bytes[25], PNG_COLOR_TYPE_PALETTE);
}

TEST_F(PngWriteTest, BadArgumentsFailWithoutWriting)
{
    Image* image = MakeImage(2, 2, 32, [](int32_t, int32_t) { return kRed; });
    EXPECT_EQ(PngWrite(image, nullptr), nullptr);
    EXPECT_EQ(TakeError().code, kErrorNullArgument);
    EXPECT_EQ(PngWrite(nullptr, "a.png"), nullptr);
    // Shows that the null image was refused before any file was created.
    EXPECT_FALSE(std::filesystem::exists(root / "a.png"));
    EXPECT_EQ(PngRead(nullptr), nullptr);
    EXPECT_EQ(TakeError().code, kErrorNullArgument);
    EXPECT_EQ(PngWrite(image, "no/such/directory/a.png"), nullptr);
    // Only the presence of an error is required here, not a particular code.
    EXPECT_NE(TakeError().code, kErrorNone);
    ImageDestroy(image);
}

/// Replaces the bytes at `at` and fixes the CRC of the chunk that starts at `chunk`.
Bytes Patched(Bytes bytes, size_t chunk, size_t at, const Bytes& with)
{
    // The vector is a copy, so the caller's file stays as it was. The replacement must fit inside
    // it, because nothing here grows the vector.
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    // `chunk` is the offset of the length field, not of the type. The length is read after the
    // copy, so a patch over that field would also move the place of the checksum.
    const uint32_t length =
        uint32_t(bytes[chunk]) << 24 | bytes[chunk + 1] << 16 | bytes[chunk + 2] << 8 | bytes[chunk + 3];
    // A PNG checksum covers the 4 type bytes and the data but not the length field, hence the
    // start at chunk + 4 and the size length + 4.
    const uLong crc = crc32(0, bytes.data() + chunk + 4, length + 4);
    // Stored high byte first, straight after the data. For the header chunk at 8 with 13 bytes of
    // data that is 29 to 32.
    for (int i = 0; i < 4; ++i) {
        bytes[chunk + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    }
    return bytes;
}

TEST_F(PngReadTest, ATransparentGreyBeyondTheSamplesMatchesNoPixel)
{
    // A 4-bit grey file whose transparency chunk names grey 16 (libpng will
    // not write one, so a key of 1 is patched): 15 expands to 255, 16 * 17
    // would be 272, and no sample may become transparent.
    const Bytes written = EncodePng({2, 1, 4, PNG_COLOR_TYPE_GRAY, {0xF0}, {}, {}, 1});
    const Bytes tag = {'t', 'R', 'N', 'S'};
    const auto at = std::search(written.begin(), written.end(), tag.begin(), tag.end());
    ASSERT_NE(at, written.end());
    // The match is on the type, and the chunk starts with its length 4 bytes earlier.
    const size_t chunk = static_cast<size_t>(at - written.begin()) - 4;
    // 16 is the first value past the 4-bit range. 255 equals sample 15 after expansion, so
    // comparing expanded samples with the unscaled key would wrongly clear the first pixel.
    for (const uint8_t key : {16, 255}) {
        SCOPED_TRACE(int(key));
        // The key is a 2-byte big-endian number at the start of the chunk's data, 8 bytes past the
        // chunk.
        Put("key.png", Patched(written, chunk, chunk + 8, {0, key}));
        Image* image = PngRead("key.png");
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(Colours(image), (std::vector<TestColour>{Grey(255), Grey(0)}));
        ImageDestroy(image);
    }
}

using PngRefuseTest = ToolkitImageTest;

TEST_F(PngRefuseTest, TruncatedCorruptedAndLyingFilesAreRefused)
{
    Image* image = MakeImage(6, 5, 32, [](int32_t x, int32_t y) {
        return TestColour{uint8_t(x * 30), uint8_t(y * 40), uint8_t(x ^ y), 200};
    });
    ASSERT_NE(PngWrite(image, "good.png"), nullptr);
    ImageDestroy(image);
    const Bytes good = Get("good.png");
    // Signature 8 bytes, IHDR chunk at 8 (data at 16: width, height, ...), then IDAT.
    const size_t idat = 8 + 25;
    // The offsets below rely on the pixel data following the header chunk directly, which takes 4
    // + 4 + 13 + 4 = 25 bytes. Another chunk in between would make the patches hit the wrong
    // place.
    ASSERT_EQ((Bytes(good.begin() + idat + 4, good.begin() + idat + 8)), (Bytes{'I', 'D', 'A', 'T'}));
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    // XOR with a non-zero value is certain to change the byte. The checksum is left alone, unlike
    // in Patched.
    auto flipped = [&](size_t at) {
        Bytes bytes = good;
        bytes[at] ^= 0x41;
        return bytes;
    };
    // Flipped files must fail on signature or checksum; Patched ones have a valid checksum and
    // must fail on content. Offsets 16, 20, 24 and 25 are width, height, bit depth and colour
    // type. The huge square has sides of 0x100000, which makes 2^40 pixels in a file of a few
    // bytes.
    const Case cases[] = {
        {"empty", {}},
        {"signature only", Bytes(good.begin(), good.begin() + 8)},
        {"wrong signature", flipped(1)},
        {"header checksum", flipped(17)},
        {"compressed data checksum", flipped(idat + 10)},
        {"end checksum", flipped(good.size() - 1)},
        {"huge width", Patched(good, 8, 16, {0x7F, 0xFF, 0xFF, 0xFF})},
        {"huge width and height", Patched(good, 8, 16, {0, 0x10, 0, 0, 0, 0x10, 0, 0})},
        {"width 0", Patched(good, 8, 16, {0, 0, 0, 0})},
        {"bit depth 3", Patched(good, 8, 24, {3})},
        {"colour type 5", Patched(good, 8, 25, {5})},
        {"corrupt compressed data", Patched(good, idat, idat + 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put("bad.png", c.bytes);
        Image* read = PngRead("bad.png");
        EXPECT_EQ(read, nullptr);
        // The check above does not stop the loop, so an image accepted by mistake still has to be
        // freed.
        if (read) {
            ImageDestroy(read);
        }
        EXPECT_NE(TakeError().code, kErrorNone);
    }
    // Runs through every proper prefix, down to the file that lacks only its last checksum byte.
    // The reader therefore has to read to the end, not just to the last pixel.
    for (size_t size = 0; size < good.size(); ++size) {
        Put("part.png", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)));
        Image* read = PngRead("part.png");
        EXPECT_EQ(read, nullptr) << size << " bytes";
        if (read) {
            ImageDestroy(read);
        }
        EXPECT_NE(TakeError().code, kErrorNone) << size << " bytes";
    }
    // Any single damaged byte: refused or read, never a crash or a leak.
    for (size_t at = 0; at < good.size(); ++at) {
        Put("flip.png", flipped(at));
        if (Image* read = PngRead("flip.png")) {
            ImageDestroy(read);
        }
        // The outcome depends on which byte was hit, so the error is taken but not judged.
        TakeError();
    }
}

// A few bytes that declare a chunk of gigabytes must not make the reader ask for
// them: no allocation may exceed a small bound, whatever the declared lengths.
TEST_F(PngRefuseTest, DeclaredChunkLengthsDoNotBecomeAllocations)
{
    Image* image = MakeImage(4, 4, 32, [](int32_t x, int32_t y) {
        return TestColour{uint8_t(x), uint8_t(y), 0, 255};
    });
    ASSERT_NE(PngWrite(image, "good.png"), nullptr);
    ImageDestroy(image);
    const Bytes good = Get("good.png");
    const Bytes header(good.begin(), good.begin() + 8 + 25); // signature and IHDR
    // A lower-case first letter marks a PNG chunk as optional, so a reader might try to load or
    // skip these rather than refuse them by type.
    for (const char* type : {"zTXt", "iCCP", "tEXt", "iTXt", "sPLT", "vpAg"}) {
        SCOPED_TRACE(type);
        Bytes bytes = header;
        // Length 0x7FFFFFF0, the type, then two bytes of data and the end of the file.
        bytes.insert(bytes.end(), {0x7F, 0xFF, 0xFF, 0xF0});
        bytes.insert(bytes.end(), type, type + 4);
        bytes.insert(bytes.end(), {0x78, 0x9C});
        // 33 bytes of signature and header, then 4 of length, 4 of type and 2 of data.
        ASSERT_EQ(bytes.size(), 43u);
        Put("lying.png", bytes);
        // Reset just before the read, so that the bound below judges this file alone.
        CountingMemory::largest = 0;
        Image* read = PngRead("lying.png");
        EXPECT_EQ(read, nullptr);
        if (read) {
            ImageDestroy(read);
        }
        EXPECT_NE(TakeError().code, kErrorNone);
        // The bound is 1 MiB, against a declared length of nearly 2 GiB.
        EXPECT_LT(CountingMemory::largest, size_t{1} << 20);
    }
}

TEST_F(PngRefuseTest, RunningOutOfMemoryAnywhereFailsCleanly)
{
    Image* image = MakeImage(9, 7, 8, [](int32_t i, int32_t) { return TestColour{uint8_t(i), 0, 0, 255}; });
    ASSERT_NE(PngWrite(image, "good.png"), nullptr);
    bool read = false;
    bool written = false;
    // Moves the point of failure up by one per round until a read and a write have both succeeded.
    // The limit of 400 ends the loop if one of them cannot.
    for (int64_t fail = 0; fail < 400 && !(read && written); ++fail) {
        CountingMemory::failAfter = fail;
        Image* back = read ? nullptr : PngRead("good.png");
        // Set again so that the write starts from the same point whatever the read before it used
        // up.
        CountingMemory::failAfter = fail;
        written = written || PngWrite(image, "again.png") != nullptr;
        // Switched off before the comparison and the clean-up, which are not under test.
        CountingMemory::failAfter = -1;
        if (back) {
            EXPECT_EQ(Indices(back), Indices(image));
            ImageDestroy(back);
            read = true;
        }
        TakeError();
    }
    EXPECT_TRUE(read);
    EXPECT_TRUE(written);
    ImageDestroy(image);
}

// The reader is chosen by the name's ending alone, with the formats registered in the fixture's
// SetUp. The second file shows that upper case is accepted as well.
TEST_F(PngReadTest, FilesAreFoundThroughTheRegistryByExtension)
{
    Image* image = MakeImage(2, 1, 32, [](int32_t x, int32_t) { return x ? kRed : kGreen; });
    ASSERT_NE(PngWrite(image, "reg.png"), nullptr);
    ASSERT_NE(PngWrite(image, "upper.PNG"), nullptr);
    ImageDestroy(image);
    for (const char* name : {"reg.png", "upper.PNG"}) {
        Image* back = ImageReadByExtension(name);
        ASSERT_NE(back, nullptr) << name;
        EXPECT_EQ(Colours(back), (std::vector<TestColour>{kGreen, kRed}));
        ImageDestroy(back);
    }
}

} // namespace
