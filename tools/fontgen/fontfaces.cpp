// FreeType rendering of the sample fonts into the three ".met" versions.

#include "tools/fontgen/fontfaces.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "graphics/core/error.h"
#include "graphics/core/filesystem.h"
#include "graphics/core/image.h"
#include "graphics/toolkit2d/png.h"

namespace {

// The width is fixed, so WritePage starts a new band when a row of cells is full and lets the
// image grow in height only.
constexpr int32_t kPageWidth = 256;
/// Opaque magenta: no glyph pixel (white with coverage alpha) has it.
constexpr uint8_t kMarker[4] = {255, 0, 255, 255};

// FontFaces keeps its handles untyped, so the cast back to FreeType's type is made here; the faces
// must have been opened first.
FT_Face Face(FontFaces* faces)
{
    return static_cast<FT_Face>(faces->face);
}

// Encodes codes up to 0xFFFF in one to three bytes, which covers the highest one used here,
// 0x2122. For example 0xE9 gives C3 A9, and 0x20AC gives E2 82 AC.
std::string Utf8(uint32_t code)
{
    std::string out;
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | code >> 6);
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | code >> 12);
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
    return out;
}

// A copy of FreeType's glyph slot, needed because the next load into the same face overwrites the
// slot. left runs from the pen to the bitmap's first column, top from the baseline up to its first
// row; coverage is packed without padding.
struct Rendered
{
    int32_t advance; ///< pixels
    int32_t left, top;
    int32_t width, rows;
    std::vector<uint8_t> coverage;
};

bool Render(FontFaces* faces, uint32_t code, Rendered* out)
{
    FT_Face face = Face(faces);
    if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
        return false;
    }
    const FT_GlyphSlot slot = face->glyph;
    // The advance comes in 64ths of a pixel and is rounded to the nearest: 610 becomes 642 >> 6 =
    // 10. The minimum of 1 keeps a glyph without an advance from getting an empty span.
    out->advance = std::max(1, int32_t((slot->advance.x + 32) >> 6));
    out->left = slot->bitmap_left;
    out->top = slot->bitmap_top;
    out->width = int32_t(slot->bitmap.width);
    out->rows = int32_t(slot->bitmap.rows);
    out->coverage.assign(size_t(out->width) * size_t(out->rows), 0);
    // Rows are copied one by one because the slot's pitch may differ from its width. A blank glyph
    // such as the space has no rows and leaves coverage empty.
    for (int32_t y = 0; y < out->rows; ++y) {
        std::memcpy(&out->coverage[size_t(y) * out->width], slot->bitmap.buffer + y * slot->bitmap.pitch,
                    size_t(out->width));
    }
    return true;
}

// Assumes 4 bytes a pixel and a stride in bytes, and checks no bounds: callers clip before they
// ask.
uint8_t* PixelAt(Image* image, int32_t x, int32_t y)
{
    return image->pixels + y * image->stride + x * 4;
}

// Names the file that could not be written and the system's reason.
bool RefuseOutput(const std::string& file, int reason)
{
    std::fprintf(stderr, "fontgen: cannot write %s: %s\n", file.c_str(),
                 reason != 0 ? std::strerror(reason) : "the engine refused it");
    return false;
}

// Takes over the image and destroys it whether or not the write succeeds, so the caller must not
// touch it afterwards.
bool WritePng(Image* image, const std::string& name)
{
    const std::string file = "fonts/" + name + ".png";
    ErrorRecord error;
    ErrorGet(&error); // nothing stale is taken for this file's reason
    const bool ok = PngWrite(image, file.c_str()) != nullptr;
    ImageDestroy(image);
    return ok || RefuseOutput(file, ErrorGet(&error)->systemReason);
}

/// One METRICS2 page of `codes`: cells between marker pixels, bands of
/// kFontGenBand rows; the page's characters in order go to `text`.
bool WritePage(FontFaces* faces, const std::vector<uint32_t>& codes, const std::string& name,
               std::string* text)
{
    // All glyphs are rendered before the image is made, because its height depends on how their
    // advances fill the bands.
    std::vector<Rendered> glyphs(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        if (!Render(faces, codes[i], &glyphs[i])) {
            return false;
        }
    }
    // Lay the cells out: a cell is a marker, a blank column, the advance and a blank column.
    struct Cell
    {
        int32_t x, band;
    };
    std::vector<Cell> cells;
    int32_t x = 0, band = 0;
    for (const Rendered& glyph : glyphs) {
        // Room is kept for the marker after the cell and a second one beside it. With an advance
        // of 10, a cell at x 241 stays, its markers in columns 254 and 255; one at 242 moves to
        // the next band.
        if (x + glyph.advance + 3 + 1 >= kPageWidth) {
            ++band;
            x = 0;
        }
        cells.push_back({x, band});
        x += glyph.advance + 3;
    }
    const int32_t bands = band + 1;
    // The extra row below the last band holds the marker that closes it.
    Image* image = ImageCreate(kPageWidth, bands * kFontGenBand + 1, 32);
    if (!image || !ImageAllocatePixels(image)) {
        return false;
    }
    std::memset(image->pixels, 0, size_t(image->stride) * size_t(image->height));
    // The loop includes b == bands for that closing row. In the other rows, the marker in column 0
    // also opens the band's first cell.
    for (int32_t b = 0; b <= bands; ++b) {
        std::memcpy(PixelAt(image, 0, b * kFontGenBand), kMarker, 4);
    }
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const Rendered& glyph = glyphs[i];
        const int32_t top = cells[i].band * kFontGenBand;
        // Within a band this is the next cell's x, so one marker both closes this cell and opens
        // the next.
        const int32_t right = cells[i].x + glyph.advance + 3;
        std::memcpy(PixelAt(image, right, top), kMarker, 4);
        const bool last = i + 1 == glyphs.size() || cells[i + 1].band != cells[i].band;
        if (last && right + 1 < kPageWidth) {
            std::memcpy(PixelAt(image, right + 1, top), kMarker, 4); // two adjacent markers end the band
        }
        // The pen starts two columns into the cell; the baseline lies kFontGenAscent rows below its top.
        for (int32_t gy = 0; gy < glyph.rows; ++gy) {
            const int32_t py = top + 2 + kFontGenAscent - glyph.top + gy;
            // The band's top row and the next band's top row carry markers; a glyph pixel there
            // would break the page's layout, so it is dropped.
            if (py <= top || py >= top + kFontGenBand) {
                continue;
            }
            for (int32_t gx = 0; gx < glyph.width; ++gx) {
                const int32_t px = cells[i].x + 2 + glyph.left + gx;
                // The same holds for the marker columns. A glyph with left = -1 still fits in the
                // blank column, while at -2 its first column would fall on the marker and is cut.
                if (px <= cells[i].x || px >= right) {
                    continue;
                }
                const uint8_t coverage = glyph.coverage[size_t(gy) * glyph.width + gx];
                const uint8_t white[4] = {255, 255, 255, coverage};
                std::memcpy(PixelAt(image, px, py), white, 4);
            }
        }
        *text += Utf8(codes[i]);
    }
    return WritePng(image, name);
}

// errno is cleared first so that a failed open does not report an older error; later failures take
// their reason from the file system manager. Closing is checked too, and its failure counts as a
// failed write.
bool WriteText(const std::string& name, const std::string& text)
{
    const std::string path = "fonts/" + name;
    errno = 0;
    FileSlot* file = FileSystemManagerFOpen(path.c_str(), "wb");
    if (!file) {
        return RefuseOutput(path, errno);
    }
    if (FileSystemManagerFWrite(text.data(), 1, text.size(), file) != text.size()) {
        FileSystemManagerFAbandon(file); // the old file stays
        return RefuseOutput(path, int(FileSystemManagerGetLastError()));
    }
    return FileSystemManagerFClose(file) == 0 || RefuseOutput(path, int(FileSystemManagerGetLastError()));
}

// Both ends are included, so Range(32, 126) gives 95 codes.
std::vector<uint32_t> Range(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> codes;
    for (uint32_t code = first; code <= last; ++code) {
        codes.push_back(code);
    }
    return codes;
}

/// Outline commands of one glyph in units of the em, quadratic pieces raised to cubics.
struct OutlineWriter
{
    std::string text;
    // The current point in font units. FreeType does not pass a piece's start to the callbacks,
    // and Conic needs it, so each callback stores its end point here.
    FT_Vector last;
    double em;

    // Writes one command line with its points divided by the em: with 2048 units to the em, 1024
    // is written as 0.500000.
    void Point(const char* command, std::initializer_list<FT_Vector> points)
    {
        text += command;
        for (const FT_Vector& p : points) {
            char number[64];
            std::snprintf(number, sizeof(number), " %.6f %.6f", double(p.x) / em, double(p.y) / em);
            text += number;
        }
        text += "\n";
    }
    // FreeType has no callback for the end of a contour, so each move closes the one before it;
    // the first finds the text empty and closes nothing. Returning 0 lets the decomposition go on.
    static int Move(const FT_Vector* to, void* user)
    {
        auto* self = static_cast<OutlineWriter*>(user);
        if (!self->text.empty()) {
            self->text += "closepath\n";
        }
        self->Point("moveto", {*to});
        self->last = *to;
        return 0;
    }
    static int Line(const FT_Vector* to, void* user)
    {
        auto* self = static_cast<OutlineWriter*>(user);
        self->Point("lineto", {*to});
        self->last = *to;
        return 0;
    }
    // Each cubic control point lies two thirds of the way from an end to the quadratic's control.
    // With x running from 0 over control 300 to 600, they land at 200 and 400. The division is in
    // whole font units. p0 refers to last itself, so last may change only after both points are
    // computed.
    static int Conic(const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto* self = static_cast<OutlineWriter*>(user);
        const FT_Vector& p0 = self->last;
        const FT_Vector c1 = {p0.x + 2 * (control->x - p0.x) / 3, p0.y + 2 * (control->y - p0.y) / 3};
        const FT_Vector c2 = {to->x + 2 * (control->x - to->x) / 3, to->y + 2 * (control->y - to->y) / 3};
        self->Point("curveto", {c1, c2, *to});
        self->last = *to;
        return 0;
    }
    static int Cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
    {
        auto* self = static_cast<OutlineWriter*>(user);
        self->Point("curveto", {*c1, *c2, *to});
        self->last = *to;
        return 0;
    }
};

} // namespace

bool FontFacesOpen(FontFaces* faces, const char* path)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        return false;
    }
    // A width of 0 means the same as the height. If setting the size fails, the face is already
    // open, but closing the library frees it as well. The caller's struct is filled only on
    // success.
    if (FT_New_Face(library, path, 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, kFontGenPixels) != 0) {
        FT_Done_FreeType(library);
        return false;
    }
    faces->library = library;
    faces->face = face;
    return true;
}

void FontFacesClose(FontFaces* faces)
{
    // The face goes first, because closing the library destroys its faces and would leave this
    // handle dangling.
    FT_Done_Face(Face(faces));
    FT_Done_FreeType(static_cast<FT_Library>(faces->library));
}

bool WriteBitmapFont(FontFaces* faces, const char* name, bool extended)
{
    std::vector<std::vector<uint32_t>> pages = {Range(32, 126)};
    if (extended) {
        pages.push_back(Range(160, 255));
        pages.push_back({0x141, 0x152, 0x160, 0x178, 0x17D, 0x3A9, 0x2014, 0x2026, 0x20AC, 0x2122});
    }
    std::string met = "METRICS2\n";
    for (size_t p = 0; p < pages.size(); ++p) {
        // Pages are named after the font, the first without a number: name, name2, name3.
        const std::string page = std::string(name) + (p == 0 ? "" : std::to_string(p + 1));
        std::string text;
        if (!WritePage(faces, pages[p], page, &text)) {
            return false;
        }
        // The text lists a page's characters in the order of its cells, which is what ties the nth
        // character to the nth cell. The metrics are written after the loop, so a failed page
        // leaves them unwritten.
        met += page + "\n" + std::to_string(kFontGenBaseline) + "\n" + text + "\n";
    }
    return WriteText(std::string(name) + ".met", met);
}

bool WriteMaskedDigits(FontFaces* faces, const char* name)
{
    // Digits side by side on one opaque grey texture; the mask holds their coverage.
    std::vector<Rendered> glyphs(10);
    int32_t width = 0;
    for (uint32_t d = 0; d < 10; ++d) {
        if (!Render(faces, '0' + d, &glyphs[d])) {
            return false;
        }
        width += glyphs[d].advance;
    }
    Image* texture = ImageCreate(width, kFontGenPixels, 32);
    Image* mask = ImageCreate(width, kFontGenPixels, 32);
    if (!texture || !mask || !ImageAllocatePixels(texture) || !ImageAllocatePixels(mask)) {
        return false;
    }
    // Both images start opaque black, so the mask reads as zero coverage wherever no digit is
    // drawn.
    for (Image* image : {texture, mask}) {
        for (int32_t y = 0; y < image->height; ++y) {
            for (int32_t x = 0; x < image->width; ++x) {
                const uint8_t black[4] = {0, 0, 0, 255};
                std::memcpy(PixelAt(image, x, y), black, 4);
            }
        }
    }
    std::string met = "METRICS1\n" + std::string(name) + "\n" + std::to_string(kFontGenBaseline) + "\n";
    int32_t x0 = 0;
    for (uint32_t d = 0; d < 10; ++d) {
        const Rendered& glyph = glyphs[d];
        for (int32_t gy = 0; gy < glyph.rows; ++gy) {
            const int32_t py = kFontGenAscent - glyph.top + gy;
            for (int32_t gx = 0; gx < glyph.width; ++gx) {
                const int32_t px = x0 + glyph.left + gx;
                // Each digit is clipped to its own advance, because they stand without gaps and an
                // overhang would show up in the neighbour.
                if (py < 0 || py >= kFontGenPixels || px < x0 || px >= x0 + glyph.advance) {
                    continue;
                }
                // Only the mask carries the soft edges. The texture turns full white over the
                // digit's whole bitmap, even where coverage is 0.
                const uint8_t c = glyph.coverage[size_t(gy) * glyph.width + gx];
                const uint8_t grey[4] = {c, c, c, 255};
                std::memcpy(PixelAt(mask, px, py), grey, 4);
                const uint8_t white[4] = {255, 255, 255, 255};
                std::memcpy(PixelAt(texture, px, py), white, 4);
            }
        }
        // A line holds the character's code, then left, top, right and bottom. With advances of
        // 10, the digit 1 starts "49 10 0 20".
        met += std::to_string('0' + d) + " " + std::to_string(x0) + " 0 " +
               std::to_string(x0 + glyph.advance) + " " + std::to_string(kFontGenPixels) + "\n";
        x0 += glyph.advance;
    }
    return WritePng(texture, name) && WritePng(mask, std::string("m") + name) &&
           WriteText(std::string(name) + ".met", met);
}

bool WriteOutlineFont(FontFaces* faces, const char* name)
{
    FT_Face face = Face(faces);
    std::string met = "METRICS3\nDejaVu Sans outlines, units of the em\n";
    // The two zeros are FreeType's shift and delta, so the callbacks get the coordinates
    // unchanged.
    const FT_Outline_Funcs funcs = {
        OutlineWriter::Move, OutlineWriter::Line, OutlineWriter::Conic, OutlineWriter::Cubic, 0, 0};
    for (uint32_t code = 32; code <= 126; ++code) {
        // Without scaling, points and advance come in font units, whatever pixel size was set on
        // opening, and match the division by units_per_EM.
        if (FT_Load_Char(face, code, FT_LOAD_NO_SCALE) != 0) {
            return false;
        }
        OutlineWriter writer = {"", {0, 0}, double(face->units_per_EM)};
        if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &writer) != 0) {
            return false;
        }
        // Move closes only the contours before it, so the last one is closed here. A glyph without
        // contours, such as the space, has no path to close.
        if (!writer.text.empty()) {
            writer.text += "closepath\n";
        }
        // The last move-to gives the advance; reading trims it off the path.
        const FT_Vector advance = {face->glyph->advance.x, 0};
        // Point is called directly because Move would add a second closepath.
        writer.Point("moveto", {advance});
        met += "#" + Utf8(code) + "\nbegin\n" + writer.text + "end\n";
    }
    return WriteText(std::string(name) + ".met", met);
}
