// Fonts: the module, font records and their glyph maps, the font list, and
// measuring strings.

#include "graphics/toolkit2d/font.h"

#include <cstring>
#include <initializer_list>

#include "graphics/core/freelist.h"
#include "graphics/core/growarray.h"
#include "graphics/core/image.h"
#include "graphics/core/memory.h"
#include "graphics/core/texture.h"
#include "graphics/toolkit2d/fontinternal.h"
#include "graphics/toolkit2d/path.h"
#include "graphics/toolkit2d/toolkit2dids.h"
#include "graphics/toolkit2d/twoddevice.h"

namespace {

constexpr uint32_t kModuleHint = kMemoryHintEngine | kPluginIdToolkit2D;
constexpr uint32_t kPathBufferHint = kMemoryHintResizable | kModuleHint;

// One instance holds all module state, and there is no locking: the code table, the current
// dictionary and the font list are shared by every font being read. The free list sizes are kept
// here too, because they are set before the lists exist.
struct FontModule
{
    FreeList* fonts;
    FreeList* nodes;
    char* path;
    size_t pathCapacity;
    FontListNode* list;
    TexDictionary* dictionary; ///< made at open
    TexDictionary* current;    ///< where glyph textures are read into
    FontReader reader;
    int32_t* codes; ///< extended code by glyph index while a reader runs, -1 for none
    int32_t codeCapacity;
    int32_t fontEntries, fontBlocks;
    int32_t nodeEntries, nodeBlocks;
};

FontModule gFonts = {nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                     nullptr, nullptr, 0,       8, 1,       16,      1};

// The copy comes from MemoryAllocate and belongs to the caller; null when out of memory. `name`
// must not be null.
char* CopyName(const char* name)
{
    const size_t length = std::strlen(name);
    auto* copy = static_cast<char*>(MemoryAllocate(length + 1, kModuleHint));
    if (copy) {
        std::memcpy(copy, name, length + 1);
    }
    return copy;
}

/// Notes `code` for glyph `index`, growing the table 32 entries at a time.
bool NoteCode(int32_t index, uint32_t code)
{
    if (index >= gFonts.codeCapacity) {
        // Rounds up to the next multiple of 32 above the index: index 40 gives (40 / 32 + 1) * 32
        // = 64 entries.
        const int32_t capacity = (index / 32 + 1) * 32;
        auto* grown = static_cast<int32_t*>(MemoryReallocate(gFonts.codes, sizeof(int32_t) * size_t(capacity),
                                                             kMemoryHintResizable | kModuleHint));
        if (!grown) {
            return false;
        }
        // Only the new tail is filled with -1. Entries below the old capacity keep the codes
        // already noted for this font.
        for (int32_t i = gFonts.codeCapacity; i < capacity; ++i) {
            grown[i] = -1;
        }
        gFonts.codes = grown;
        gFonts.codeCapacity = capacity;
    }
    gFonts.codes[index] = int32_t(code);
    return true;
}

} // namespace

bool FontModuleOpen()
{
    gFonts.fonts = FreeListCreate(sizeof(Font), uint32_t(gFonts.fontEntries), 0, uint32_t(gFonts.fontBlocks),
                                  nullptr, kMemoryHintEngine | kChunkFont);
    gFonts.nodes = FreeListCreate(sizeof(FontListNode), uint32_t(gFonts.nodeEntries), 0,
                                  uint32_t(gFonts.nodeBlocks), nullptr, kModuleHint);
    gFonts.dictionary = TexDictionaryCreate();
    gFonts.current = gFonts.dictionary;
    gFonts.reader = FontReadMetrics;
    // The list is emptied before the checks below, since a failed open calls FontModuleClose,
    // which walks it.
    gFonts.list = nullptr;
    // FontModuleClose copes with a partly opened module, so one failure path serves all four
    // steps.
    if (!gFonts.fonts || !gFonts.nodes || !gFonts.dictionary || !FontSetPath("fonts\\")) {
        FontModuleClose();
        return false;
    }
    return true;
}

// Fonts go first: FontDestroy hands each record back to the `fonts` free list and destroys its
// textures, so both free lists and the dictionary must still exist. Only fonts on the list are
// destroyed here.
void FontModuleClose()
{
    while (gFonts.list) {
        FontListNode* node = gFonts.list;
        gFonts.list = node->next;
        FontDestroy(node->font);
        MemoryFree(node->name);
        MemoryFreeListFree(gFonts.nodes, node);
    }
    // Only the dictionary made at open is destroyed. One set through FontSetTexDictionary is
    // merely forgotten when `current` is cleared.
    if (gFonts.dictionary) {
        TexDictionaryDestroy(gFonts.dictionary);
    }
    for (FreeList** list : {&gFonts.fonts, &gFonts.nodes}) {
        if (*list) {
            FreeListDestroy(*list);
            *list = nullptr;
        }
    }
    MemoryFree(gFonts.codes);
    MemoryFree(gFonts.path);
    gFonts.codes = nullptr;
    gFonts.codeCapacity = 0;
    gFonts.path = nullptr;
    gFonts.pathCapacity = 0;
    gFonts.dictionary = gFonts.current = nullptr;
}

// Takes effect at the next FontModuleOpen, the only place these values are read; a free list
// already made is not changed.
void FontSetFreeListParams(int32_t entriesPerBlock, int32_t preallocate)
{
    gFonts.fontEntries = entriesPerBlock;
    gFonts.fontBlocks = preallocate;
}

void FontSetNodeFreeListParams(int32_t entriesPerBlock, int32_t preallocate)
{
    gFonts.nodeEntries = entriesPerBlock;
    gFonts.nodeBlocks = preallocate;
}

// Copies the path into the module's buffer and returns the caller's own pointer as a sign of
// success. Null means a null path or no memory, and the earlier path then stays in force.
const char* FontSetPath(const char* path)
{
    if (!path) {
        return nullptr;
    }
    const size_t length = std::strlen(path) + 1;
    if (length > gFonts.pathCapacity) {
        // The buffer starts at 81 bytes or more and never shrinks, so later paths of up to 80
        // characters need no new allocation.
        const size_t capacity = length < 81 ? 81 : length;
        auto* grown = static_cast<char*>(MemoryReallocate(gFonts.path, capacity, kPathBufferHint));
        if (!grown) {
            return nullptr;
        }
        gFonts.path = grown;
        gFonts.pathCapacity = capacity;
    }
    std::memcpy(gFonts.path, path, length);
    return path;
}

const char* FontGetPath()
{
    return gFonts.path;
}

// Null when the module is not open as well as when memory runs out. The new font is on no list, so
// the caller owns it until FontListAdd.
Font* FontCreate()
{
    auto* font = gFonts.fonts
                     ? static_cast<Font*>(MemoryFreeListAlloc(gFonts.fonts, kMemoryHintObject | kChunkFont))
                     : nullptr;
    if (!font) {
        return nullptr;
    }
    *font = {};
    font->kind = kFontOutline;
    font->pixelHeight = 1.0f;
    // All bits set makes every 16-bit entry read as -1, which FontGetGlyph takes as no glyph.
    std::memset(font->basicMap, 0xFF, sizeof(font->basicMap));
    font->glyphs = GrowArrayCreate(sizeof(FontGlyph), kFontHint);
    if (!font->glyphs) {
        MemoryFreeListFree(gFonts.fonts, font);
        return nullptr;
    }
    font->draw = FontRenderStringBitmap;
    return font;
}

// Does not unlink the font from the module's list. Call FontListRemove first for a listed font, or
// its node keeps pointing at the freed record and FontModuleClose would destroy it again.
bool FontDestroy(Font* font)
{
    if (!font) {
        return false;
    }
    auto* glyphs = static_cast<FontGlyph*>(GrowArrayGetRawData(font->glyphs));
    for (int32_t i = 0; i < GrowArrayGetCount(font->glyphs); ++i) {
        PathDestroy(glyphs[i].path);
    }
    GrowArrayDestroy(font->glyphs);
    MemoryFree(font->extendedMap);
    for (Texture* texture : font->textures) {
        if (texture) {
            TextureDestroy(texture);
        }
    }
    MemoryFreeListFree(gFonts.fonts, font);
    return true;
}

// Glyph indices follow the order of the calls. Codes below 128 can be looked up at once; higher
// codes are only noted in the shared code table and are found after FontBuildExtendedMap has run.
FontGlyph* FontAddGlyph(Font* font, uint32_t code)
{
    const int32_t index = GrowArrayGetCount(font->glyphs);
    if (index >= kFontMaxGlyphs || code > 0xFFFF) {
        return nullptr;
    }
    // Noted before the array grows. If growing then fails, the stray entry is harmless because
    // glyphCount has not been raised and FontBuildExtendedMap stops there.
    if (code >= 128 && !NoteCode(index, code)) {
        return nullptr;
    }
    auto* glyph = static_cast<FontGlyph*>(GrowArrayIncSize(font->glyphs, kFontHint));
    if (!glyph) {
        return nullptr;
    }
    *glyph = {};
    font->glyphCount = index + 1;
    if (code < 128) {
        font->basicMap[code] = int16_t(index);
    } else {
        // One code of 128 or more makes the whole font wide: from then on its strings are read as
        // 16-bit codes, ASCII characters included.
        font->flags |= kFontWide;
    }
    return glyph;
}

// Needed before another font's glyphs are added. FontAddGlyph writes no entry for a code below
// 128, so a code left over from the previous font would be mapped to that glyph.
void FontResetCodeTable()
{
    for (int32_t i = 0; i < gFonts.codeCapacity; ++i) {
        gFonts.codes[i] = -1;
    }
}

// Turns the noted codes into a direct table covering first to last code. Codes 200 and 205 give
// firstCode 200 and six entries, the four between them marked kFontNoGlyph. A wide spread of codes
// therefore costs memory even with few glyphs.
bool FontBuildExtendedMap(Font* font)
{
    // The start value lies above the highest code FontAddGlyph accepts, 0xFFFF, so the first code
    // found always replaces it.
    int32_t first = 0x10000, last = -1;
    for (int32_t i = 0; i < font->glyphCount && i < gFonts.codeCapacity; ++i) {
        const int32_t code = gFonts.codes[i];
        if (code > 0) {
            first = code < first ? code : first;
            last = code > last ? code : last;
        }
    }
    if (last < 0) {
        return true;
    }
    const int32_t count = last - first + 1;
    auto* map = static_cast<uint16_t*>(MemoryAllocate(sizeof(uint16_t) * size_t(count), kFontHint));
    if (!map) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        map[i] = kFontNoGlyph;
    }
    for (int32_t i = 0; i < font->glyphCount && i < gFonts.codeCapacity; ++i) {
        if (gFonts.codes[i] > 0) {
            // When two glyphs carry the same code, the later one wins.
            map[gFonts.codes[i] - first] = uint16_t(i);
        }
    }
    // The old map is freed only once the new one is complete, so a failed allocation leaves the
    // font's lookup unchanged.
    MemoryFree(font->extendedMap);
    font->extendedMap = map;
    font->firstCode = first;
    font->extendedCount = count;
    return true;
}

// Makes the font dictionary current so that textures read next go there. The result must be handed
// to FontEndTextureReads on every way out, or the caller's dictionary stays replaced.
TexDictionary* FontBeginTextureReads()
{
    TexDictionary* previous = TexDictionaryGetCurrent();
    TexDictionarySetCurrent(gFonts.current);
    return previous;
}

void FontEndTextureReads(TexDictionary* previous)
{
    TexDictionarySetCurrent(previous);
}

// The name is not looked up in the list and the font is not added to it; FontFindOrRead does both.
Font* FontRead(const char* name)
{
    return gFonts.reader && name ? gFonts.reader(name) : nullptr;
}

FontReader FontGetReader()
{
    return gFonts.reader;
}

FontListNode* FontFindOrRead(const char* name)
{
    if (!name) {
        return nullptr;
    }
    for (FontListNode* node = gFonts.list; node; node = node->next) {
        if (std::strcmp(node->name, name) == 0) {
            return node;
        }
    }
    // Reading sets the image search path to the font path: keep the caller's.
    const char* imagePath = ImageGetPath();
    // A copy is needed because the read changes the path. Without memory for it nothing is read,
    // as the caller's path could not be put back.
    char* saved = CopyName(imagePath ? imagePath : "");
    Font* font = saved ? FontRead(name) : nullptr;
    FontListNode* node = nullptr;
    if (font && FontListAdd(font, name)) {
        // FontListAdd puts its node at the head, so the head is the node just made.
        node = gFonts.list;
    } else {
        // Reached with a null font when the read failed, which FontDestroy accepts, or with a font
        // that could not be listed and has no other owner.
        FontDestroy(font);
    }
    if (saved) {
        ImageSetPath(saved);
        MemoryFree(saved);
    }
    return node;
}

// On success the list owns the font, and FontModuleClose will destroy it. On null the font remains
// the caller's. The name is copied, and since new nodes go in front, a later font hides an earlier
// one of the same name.
Font* FontListAdd(Font* font, const char* name)
{
    auto* node =
        gFonts.nodes ? static_cast<FontListNode*>(MemoryFreeListAlloc(gFonts.nodes, kModuleHint)) : nullptr;
    char* copy = node ? CopyName(name) : nullptr;
    if (!copy) {
        if (node) {
            MemoryFreeListFree(gFonts.nodes, node);
        }
        return nullptr;
    }
    *node = {copy, font, gFonts.list};
    gFonts.list = node;
    return font;
}

// Unlinks the font without destroying it, so ownership returns to the caller. Null when it is not
// listed.
Font* FontListRemove(Font* font)
{
    // Walking the links rather than the nodes lets the head be removed like any other node.
    for (FontListNode** link = &gFonts.list; *link; link = &(*link)->next) {
        FontListNode* node = *link;
        if (node->font == font) {
            *link = node->next;
            MemoryFree(node->name);
            MemoryFreeListFree(gFonts.nodes, node);
            return font;
        }
    }
    return nullptr;
}

Font* FontListFind(const char* name)
{
    for (FontListNode* node = gFonts.list; node; node = node->next) {
        if (std::strcmp(node->name, name) == 0) {
            return node->font;
        }
    }
    return nullptr;
}

const FontGlyph* FontGetGlyph(const Font* font, uint32_t code)
{
    int32_t index = -1;
    if (code < 128) {
        // The unsigned subtraction tests both ends at once: code 150 with firstCode 200 wraps to a
        // huge number and fails. With an extendedCount of 0 nothing passes, so a font without a
        // map never reads it.
        index = font->basicMap[code];
    } else if (code - uint32_t(font->firstCode) < uint32_t(font->extendedCount)) {
        const uint16_t entry = font->extendedMap[code - uint32_t(font->firstCode)];
        index = entry == kFontNoGlyph ? -1 : entry;
    }
    if (index < 0 || index >= GrowArrayGetCount(font->glyphs)) {
        return nullptr;
    }
    return static_cast<const FontGlyph*>(GrowArrayGetElement(font->glyphs, index));
}

Font* FontRenderString(Font* font, const char* string, float size, float* position, Brush* brush)
{
    return font && string && font->draw ? font->draw(font, string, size, position, brush) : nullptr;
}

// The width is for size 1. Spacing is added after each glyph found, the last included, while codes
// without a glyph add neither width nor count. Advances 0.5 and 0.6 with spacing 0.1 give 1.3,
// which FontGetStringWidth turns into 26 at size 20.
const Font* FontGetStringExtent(const Font* font, const char* string, float* width, int32_t* count)
{
    float sum = 0.0f;
    int32_t found = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(string);
    const bool wide = font->flags & kFontWide;
    for (size_t i = 0;; i += wide ? 2 : 1) {
        // Wide strings hold two bytes per code, low byte first, and end at a zero code, so they
        // need two zero bytes at the end.
        const uint32_t code = wide ? uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 : bytes[i];
        if (code == 0) {
            break;
        }
        if (const FontGlyph* glyph = FontGetGlyph(font, code)) {
            sum += glyph->advance + font->spacing;
            ++found;
        }
    }
    *width = sum;
    *count = found;
    return font;
}

float FontGetStringWidth(const Font* font, const char* string, float size)
{
    float width = 0.0f;
    int32_t count = 0;
    FontGetStringExtent(font, string, &width, &count);
    return width * size;
}

// Scales pixelHeight by the length of the device's second pixel axis: an axis of (3, 4) has length
// 5, so a pixelHeight of 16 gives 80. The result changes with the device's axes, so it should not
// be kept across such a change.
float FontGetNativeSize(const Font* font)
{
    V2d a, b, o;
    TwoDDeviceGetPixelAxes(&a, &b, &o);
    return font->pixelHeight * VectorSqrt(b.x * b.x + b.y * b.y);
}

Font* FontSetSpacing(Font* font, float spacing)
{
    font->spacing = spacing;
    return font;
}

int32_t FontGetGlyphCount(const Font* font)
{
    return font->glyphCount;
}

int32_t FontGetKind(const Font* font)
{
    return font->kind;
}

bool FontIsWide(const Font* font)
{
    return (font->flags & kFontWide) != 0;
}

// Codes come out in ascending order, as the extended ones start at 128 or above. The buffer is not
// checked; room for 128 + extendedCount codes is enough.
int32_t FontGetCharacters(const Font* font, uint32_t* codes)
{
    int32_t count = 0;
    for (uint32_t code = 0; code < 128; ++code) {
        if (font->basicMap[code] >= 0) {
            codes[count++] = code;
        }
    }
    for (int32_t i = 0; i < font->extendedCount; ++i) {
        if (font->extendedMap[i] != kFontNoGlyph) {
            codes[count++] = uint32_t(font->firstCode + i);
        }
    }
    return count;
}

TexDictionary* FontGetTexDictionary()
{
    return gFonts.current;
}

void FontSetTexDictionary(TexDictionary* dictionary)
{
    gFonts.current = dictionary;
}

// Decodes one character of at most 0xFFFF. The bytes E2 82 AC give 2, then 0x82, then 0x20AC, with
// 3 bytes used. On false both outputs are left untouched, which FontWideFromUtf8 relies on.
bool FontDecodeUtf8(const uint8_t* text, size_t length, uint32_t* code, size_t* bytes)
{
    if (length == 0) {
        return false;
    }
    const uint8_t lead = text[0];
    size_t follow;
    uint32_t value;
    if (lead < 0x80) {
        follow = 0;
        value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        follow = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        follow = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        follow = 3;
        value = lead & 0x07;
    } else if ((lead & 0xFC) == 0xF8) {
        follow = 4;
        value = lead & 0x03;
    } else if ((lead & 0xFE) == 0xFC) {
        follow = 5;
        value = lead & 0x01;
    } else {
        return false;
    }
    // Checked before the loop, so a character cut off by the end of the text is refused without
    // reading past `length`.
    if (follow >= length) {
        return false;
    }
    for (size_t i = 1; i <= follow; ++i) {
        if ((text[i] & 0xC0) != 0x80) {
            return false; // not a continuation byte (an end, or another character)
        }
        value = value << 6 | (text[i] & 0x3F);
    }
    // The longer forms are parsed only to be refused here when their value does not fit a 16-bit
    // code.
    if (value > 0xFFFF) {
        return false;
    }
    *code = value;
    *bytes = follow + 1;
    return true;
}

// `capacity` and the result count 16-bit codes including the closing zero, so `out` needs twice as
// many bytes. A result above `capacity` means nothing was written; a capacity of 0 just asks for
// the size. The bytes 61 C3 A9 need 3 codes and become 61 00 E9 00 00 00.
size_t FontWideFromUtf8(const char* text, uint8_t* out, size_t capacity)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const size_t length = std::strlen(text);
    // Counted first, so that nothing is written when the codes do not fit.
    size_t codes = 1;
    for (size_t i = 0; i < length; ++codes) {
        uint32_t code = 0;
        size_t used = 1;
        // Must step exactly as the writing loop below does, one byte on after a failed decode, or
        // the count would not match what is written.
        i += FontDecodeUtf8(bytes + i, length - i, &code, &used) ? used : 1;
    }
    if (codes > capacity) {
        return codes;
    }
    for (size_t i = 0; i < length; out += 2) {
        uint32_t code = bytes[i]; // a byte that starts no character: its Latin-1 code
        size_t used = 1;
        FontDecodeUtf8(bytes + i, length - i, &code, &used);
        i += used;
        out[0] = uint8_t(code);
        out[1] = uint8_t(code >> 8);
    }
    out[0] = out[1] = 0;
    return codes;
}
