/*
 * Builds glyph patterns into a two-colour paletted image, then into the texture raster that serves
 * as the character set. Printing passes through LayOut, which turns characters into clipped quads,
 * and Draw, which submits them under its own render states and restores the old ones. Immediate
 * prints use scratch memory; buffered prints fill gBuffer, which holds text of one character set
 * at a time and needs CharsetBufferOpen first. Both share gSkip, so an immediate print changes
 * what later buffered prints skip.
 */
#include "graphics/toolkit2d/charset.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "graphics/core/camera.h"
#include "graphics/core/error.h"
#include "graphics/core/image.h"
#include "graphics/core/instance.h"
#include "graphics/core/memory.h"
#include "graphics/core/raster.h"
#include "graphics/d3d9/d3d9im2d.h"
#include "graphics/toolkit2d/charsetglyphs.h"
#include "graphics/toolkit2d/renderstatesave.h"

namespace {

constexpr int32_t kFirst = 32;
constexpr int32_t kCount = 91;
constexpr int32_t kGlyphWidth = 8;
constexpr int32_t kGlyphHeight = 14;
// The spare column and row of each cell stay background. A full quad's right and bottom edges take
// their texture coordinates there, since u1 is u0 + 8, one past the last glyph column, so the
// neighbouring glyph does not show.
constexpr int32_t kCellWidth = kGlyphWidth + 1;
constexpr int32_t kCellHeight = kGlyphHeight + 1;

/// The smallest power of two from 32 whose grid of cells holds every glyph.
constexpr int32_t RasterSide()
{
    int32_t side = 32;
    // Rounds the row count up. Side 32 gives 3 cells a row and 31 rows, 465 pixels high; side 64
    // gives 7 and 13 rows, 195 high; side 128 gives 14 and 7 rows, 105 high, which fits.
    while ((kCount + side / kCellWidth - 1) / (side / kCellWidth) * kCellHeight > side) {
        side *= 2;
    }
    return side;
}
constexpr int32_t kSide = RasterSide();
constexpr int32_t kPerRow = kSide / kCellWidth;
static_assert(kSide == 128 && kPerRow == 14, "91 cells of 9 x 15 fit a 128 x 128 raster");

/// The glyph rows as bytes, least significant bit the leftmost pixel.
constexpr std::array<uint8_t, kCount* kGlyphHeight> kGlyphBytes = [] {
    std::array<uint8_t, kCount * kGlyphHeight> bytes{};
    for (size_t row = 0; row < bytes.size(); ++row) {
        uint8_t bits = 0;
        for (int32_t x = 0; x < kGlyphWidth; ++x) {
            // Column x becomes bit x, so a row with marks in just its first two columns gives 3.
            // CharsetCreate relies on this order when it shifts bits out from the low end.
            if (kCharsetGlyphRows[row][x] == '#') {
                bits |= static_cast<uint8_t>(1u << x);
            }
        }
        bytes[row] = bits;
    }
    return bytes;
}();

// Holds each state Draw sets by number. A state newly set there must be added here too, or its
// value would stay in force for whatever is drawn next.
constexpr int32_t kSavedStates[] = {6, 8, 10, 11, 1, 9, 20};

/// The shared print buffer (one for the process, like the shell's text).
struct PrintBuffer
{
    Im2DVertex* vertices;
    uint16_t* indices;
    int32_t count;
    Charset* charset; ///< whose characters are queued; null when none
};
PrintBuffer gBuffer = {};
/// Characters equal to it produce no quad; a space until a print says otherwise.
char gSkip = ' ';

void Raise(uint32_t code)
{
    ErrorRaise(kPluginIdCharset, code);
}

/// Pixel size of the current camera's frame buffer; false without one.
bool FrameBufferSize(int32_t* width, int32_t* height, float* recipZ)
{
    const Camera* camera = EngineGetInstance()->currentCamera;
    // The outputs stay unwritten on failure, so a caller must test the result before using them.
    if (camera == nullptr || camera->frameBuffer == nullptr) {
        return false;
    }
    *width = camera->frameBuffer->width;
    *height = camera->frameBuffer->height;
    *recipZ = 1.0f / camera->nearPlane;
    return true;
}

struct Layout
{
    Im2DVertex* vertices;
    uint16_t* indices;
    int32_t slot; ///< next character slot
};

/// Lays out up to `count` characters of text from (x, y); the quads go to
/// the layout's slots. Returns the characters consumed.
void LayOut(Layout* layout, const char* text, int32_t count, int32_t x, int32_t y)
{
    int32_t width = 0;
    int32_t height = 0;
    float recipZ = 0.0f;
    const bool visible = FrameBufferSize(&width, &height, &recipZ);
    // Each quad lies at the device's near depth, with the reciprocal of the near plane distance to
    // match.
    const float z = EngineGetInstance()->device.zBufferNear;
    for (int32_t i = 0; i < count; ++i, x += kGlyphWidth) {
        const char c = text[i];
        // The character as a signed byte: codes outside 32 to 122 have no cell.
        const int32_t glyph = static_cast<int32_t>(static_cast<signed char>(c)) - kFirst;
        // A skipped character still moves x by one glyph width through the loop header, so the
        // text after it keeps its place.
        if (c == gSkip || glyph < 0 || glyph >= kCount || !visible) {
            continue;
        }
        // Drops characters wholly outside the frame buffer. With y at -14 the bottom edge is 0 and
        // the character goes; with y at -13 one pixel row is left and it stays.
        if (y >= height || y + kGlyphHeight < 1 || x >= width || x + kGlyphWidth < 1) {
            continue;
        }
        int32_t x0 = x;
        int32_t y0 = y;
        int32_t x1 = x + kGlyphWidth;
        int32_t y1 = y + kGlyphHeight;
        // Finds the cell by column and row. For 'A', code 65, the glyph is 33, column 5 of row 2,
        // so the texture rectangle starts at (45, 30).
        int32_t u0 = (glyph % kPerRow) * kCellWidth;
        int32_t v0 = (glyph / kPerRow) * kCellHeight;
        int32_t u1 = u0 + kGlyphWidth;
        int32_t v1 = v0 + kGlyphHeight;
        // Clip to the frame buffer, the texture rectangle by the same amounts.
        if (x0 < 0) {
            // Here x0 is negative, so subtracting it moves u0 right. At x = -3 the quad runs from
            // 0 to 5 and starts 3 texels into the glyph, which keeps one texel to one pixel.
            u0 -= x0;
            x0 = 0;
        }
        if (y0 < 0) {
            v0 -= y0;
            y0 = 0;
        }
        // The right edge is held to the last pixel column. In a frame buffer 640 wide, x = 636
        // gives x1 = 644, cut to 639, and u1 loses the same 5 texels.
        if (x1 > width - 1) {
            u1 -= x1 - (width - 1);
            x1 = width - 1;
        }
        if (y1 > height - 1) {
            v1 -= y1 - (height - 1);
            y1 = height - 1;
        }
        // Half a texel moves each coordinate to a texel centre, because Direct3D 9 puts pixel
        // centres at whole screen coordinates. Without it samples would fall on the borders
        // between texels.
        const float half = 0.5f / kSide;
        const float fu0 = static_cast<float>(u0) / kSide + half;
        const float fv0 = static_cast<float>(v0) / kSide + half;
        const float fu1 = static_cast<float>(u1) / kSide + half;
        const float fv1 = static_cast<float>(v1) / kSide + half;
        // Only characters that yield a quad take a slot, so the arrays stay packed and slot
        // doubles as the number of quads to draw.
        Im2DVertex* v = layout->vertices + 4 * layout->slot;
        const auto X = [](int32_t p) { return static_cast<float>(p); };
        v[0] = {X(x0), X(y0), z, recipZ, 0xFFFFFFFFu, fu0, fv0};
        v[1] = {X(x0), X(y1), z, recipZ, 0xFFFFFFFFu, fu0, fv1};
        v[2] = {X(x1), X(y1), z, recipZ, 0xFFFFFFFFu, fu1, fv1};
        v[3] = {X(x1), X(y0), z, recipZ, 0xFFFFFFFFu, fu1, fv0};
        uint16_t* index = layout->indices + 6 * layout->slot;
        // Corners run top left, bottom left, bottom right, top right, and the pattern makes two
        // triangles of them. Slot 3 has base 12 and gives 12, 13, 14, 12, 14, 15. The base must
        // fit 16 bits, which holds because callers stay within 1024 slots.
        const uint16_t base = static_cast<uint16_t>(4 * layout->slot);
        const uint16_t pattern[6] = {0, 1, 2, 0, 2, 3};
        for (int32_t k = 0; k < 6; ++k) {
            index[k] = static_cast<uint16_t>(base + pattern[k]);
        }
        ++layout->slot;
    }
}

/// Draws `count` laid-out characters with the character set's states.
void Draw(Charset* charset, Im2DVertex* vertices, uint16_t* indices, int32_t count)
{
    // Reached when each character was skipped or clipped away; the render states are then not
    // touched at all.
    if (count == 0) {
        return;
    }
    SavedRenderStates saved;
    RenderStatesSave(&saved, kSavedStates, static_cast<int32_t>(std::size(kSavedStates)));
    RenderStateSetValue(6, 0);
    RenderStateSetValue(8, 0);
    RenderStateSetValue(9, 1);
    RenderStateSetRaster(charset);
    RenderStateSetValue(10, 5);
    RenderStateSetValue(11, 6);
    RenderStateSetValue(20, 1);
    EngineGetInstance()->device.im2DRenderIndexedPrimitive(kIm2DTriList, vertices, 4 * count, indices,
                                                           6 * count);
    RenderStatesRestore(&saved);
}

} // namespace

// Paints the glyphs into a temporary 8-bit image and converts that to a texture raster. The image
// is destroyed on each path; the caller owns the raster and gives it back through CharsetDestroy.
Charset* CharsetCreate(const uint8_t* foreground, const uint8_t* background)
{
    if (foreground == nullptr || background == nullptr) {
        Raise(kErrorNullArgument);
        return nullptr;
    }
    Image* image = ImageCreate(kSide, kSide, 8);
    if (image == nullptr || !ImageAllocatePixels(image)) {
        if (image != nullptr) {
            ImageDestroy(image);
        }
        return nullptr;
    }
    // Everything that is not a glyph pixel, spacing rows and unused cells
    // included, is background.
    std::memset(image->pixels, 0, static_cast<size_t>(image->stride) * kSide);
    // Palette entry 0 is the background and entry 1 the foreground, four bytes each, so a glyph
    // bit can be stored directly as a pixel value.
    std::memset(image->palette, 0, 4 * 256);
    std::memcpy(image->palette, background, 4);
    std::memcpy(image->palette + 4, foreground, 4);
    for (int32_t glyph = 0; glyph < kCount; ++glyph) {
        const int32_t cellX = (glyph % kPerRow) * kCellWidth;
        const int32_t cellY = (glyph / kPerRow) * kCellHeight;
        for (int32_t row = 0; row < kGlyphHeight; ++row) {
            uint8_t* pixel = image->pixels + static_cast<size_t>(cellY + row) * image->stride + cellX;
            // Stops once no set bits remain; the pixels to the right are already 0 from the
            // clearing above.
            for (uint8_t bits = kGlyphBytes[glyph * kGlyphHeight + row]; bits != 0; bits >>= 1) {
                *pixel++ = bits & 1;
            }
        }
    }
    int32_t width, height, depth;
    uint32_t format;
    Raster* raster = nullptr;
    if (ImageFindRasterFormat(image, kRasterTypeTexture, &width, &height, &depth, &format)) {
        raster = RasterCreate(width, height, depth, format);
    }
    // A raster that could not be filled is destroyed, so the caller gets either a complete
    // character set or null.
    if (raster != nullptr && !RasterSetFromImage(raster, image)) {
        RasterDestroy(raster);
        raster = nullptr;
    }
    ImageDestroy(image);
    return raster;
}

int32_t CharsetDestroy(Charset* charset)
{
    if (charset == nullptr) {
        Raise(kErrorNullArgument);
        return 0;
    }
    // Queued text of this set is dropped undrawn, because a later flush would otherwise draw with
    // a destroyed raster.
    if (gBuffer.charset == charset) {
        gBuffer.count = 0;
        gBuffer.charset = nullptr;
    }
    RasterDestroy(charset);
    return 1;
}

// The row count is rounded up: (91 + 13) / 14 gives 7, the last row being filled only in part.
Charset* CharsetGetDesc(Charset* charset, CharsetDesc* desc)
{
    if (charset == nullptr || desc == nullptr) {
        Raise(kErrorNullArgument);
        return nullptr;
    }
    *desc = {kGlyphWidth,
             kGlyphHeight,
             kCellWidth,
             kCellHeight,
             kCount,
             kPerRow,
             (kCount + kPerRow - 1) / kPerRow};
    return charset;
}

Charset* CharsetPrint(Charset* charset, const char* text, int32_t x, int32_t y)
{
    // No character before the terminator equals zero, so from here nothing is skipped and spaces
    // are drawn as background-coloured cells. The setting outlasts this call.
    gSkip = '\0';
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    if (length == 0) {
        return charset;
    }
    // Sized for the whole text, though each piece starts again at slot 0 and the same memory
    // serves them all in turn.
    auto* vertices = static_cast<Im2DVertex*>(MemoryAllocate(
        sizeof(Im2DVertex) * 4 * static_cast<size_t>(length), kMemoryHintScratch | kPluginIdCharset));
    auto* indices = static_cast<uint16_t*>(MemoryAllocate(sizeof(uint16_t) * 6 * static_cast<size_t>(length),
                                                          kMemoryHintScratch | kPluginIdCharset));
    if (vertices == nullptr || indices == nullptr) {
        MemoryFree(vertices);
        MemoryFree(indices);
        Raise(kErrorOutOfMemory);
        return nullptr;
    }
    // A long text is drawn in pieces that 16-bit indices can address.
    for (int32_t start = 0; start < length; start += kCharsetBufferCharacters) {
        const int32_t piece = std::min(kCharsetBufferCharacters, length - start);
        Layout layout = {vertices, indices, 0};
        // The offset counts characters from the start of the text, so the second piece begins 1024
        // * 8 = 8192 pixels right of x.
        LayOut(&layout, text + start, piece, x + kGlyphWidth * start, y);
        Draw(charset, vertices, indices, layout.slot);
    }
    MemoryFree(vertices);
    MemoryFree(indices);
    return charset;
}

int32_t CharsetBufferOpen()
{
    // An open buffer is left as it is, with its queued text and the current skip character.
    if (gBuffer.vertices != nullptr) {
        return 1;
    }
    gBuffer.vertices = static_cast<Im2DVertex*>(MemoryAllocate(
        sizeof(Im2DVertex) * 4 * kCharsetBufferCharacters, kMemoryHintEngine | kPluginIdCharset));
    if (gBuffer.vertices == nullptr) {
        ErrorRaise(0, kErrorOutOfMemory);
        return 0;
    }
    gBuffer.indices = static_cast<uint16_t*>(MemoryAllocate(sizeof(uint16_t) * 6 * kCharsetBufferCharacters,
                                                            kMemoryHintEngine | kPluginIdCharset));
    if (gBuffer.indices == nullptr) {
        ErrorRaise(0, kErrorOutOfMemory);
        MemoryFree(gBuffer.vertices);
        // The vertices pointer is what marks the buffer as open, so it must be null again after a
        // half-finished open.
        gBuffer.vertices = nullptr;
        return 0;
    }
    gBuffer.count = 0;
    gBuffer.charset = nullptr;
    // The shell opens the buffer with the engine: spaces are skipped again.
    gSkip = ' ';
    return 1;
}

// Text still queued is discarded without being drawn; flush first to show it. Clearing the record
// lets CharsetBufferOpen allocate again.
void CharsetBufferClose()
{
    MemoryFree(gBuffer.vertices);
    MemoryFree(gBuffer.indices);
    gBuffer = {};
}

// Positions and clipping are settled here, from the camera current at this call, while the drawing
// itself may wait for a later flush.
Charset* CharsetPrintBuffered(Charset* charset, const char* text, int32_t x, int32_t y, int32_t keepSkip)
{
    const int32_t length = text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0;
    if (length == 0 || gBuffer.vertices == nullptr) {
        return nullptr;
    }
    if (!keepSkip) {
        gSkip = '\0';
    }
    // One draw call uses one raster, so another set's text must go out before this set's is
    // queued.
    if (gBuffer.charset != nullptr && gBuffer.charset != charset) {
        CharsetBufferFlush();
    }
    gBuffer.charset = charset;
    int32_t remaining = length;
    // Each piece is as many characters as there are free slots, so it cannot overrun even if none
    // is skipped. With 1000 queued and 30 to print, 24 are laid out and flushed, and the other 6
    // start 24 * 8 = 192 pixels further right. An exact fill is flushed too, so fewer than 1024
    // stay queued.
    while (remaining >= kCharsetBufferCharacters - gBuffer.count) {
        const int32_t piece = kCharsetBufferCharacters - gBuffer.count;
        Layout layout = {gBuffer.vertices, gBuffer.indices, gBuffer.count};
        LayOut(&layout, text, piece, x, y);
        gBuffer.count = layout.slot;
        CharsetBufferFlush();
        // The flush cleared the owner, which the next round and the remainder need.
        gBuffer.charset = charset;
        text += piece;
        remaining -= piece;
        x += kGlyphWidth * piece;
    }
    Layout layout = {gBuffer.vertices, gBuffer.indices, gBuffer.count};
    LayOut(&layout, text, remaining, x, y);
    gBuffer.count = layout.slot;
    // With nothing queued the buffer must not keep a claim on this character set.
    if (gBuffer.count == 0) {
        gBuffer.charset = nullptr;
    }
    return charset;
}

int32_t CharsetBufferFlush()
{
    if (gBuffer.charset != nullptr && gBuffer.count > 0) {
        Draw(gBuffer.charset, gBuffer.vertices, gBuffer.indices, gBuffer.count);
    }
    // Queue and owner are reset together, so a second flush in a row draws nothing.
    gBuffer.count = 0;
    gBuffer.charset = nullptr;
    return 1;
}

uint8_t CharsetGlyphRow(char c, int32_t row)
{
    // Bytes from 128 up turn negative as signed values and fall out in the range test. For 'A' and
    // row 2 the byte read is 33 * 14 + 2 = 464.
    const int32_t glyph = static_cast<int32_t>(static_cast<signed char>(c)) - kFirst;
    if (glyph < 0 || glyph >= kCount || row < 0 || row >= kGlyphHeight) {
        return 0;
    }
    return kGlyphBytes[static_cast<size_t>(glyph * kGlyphHeight + row)];
}
