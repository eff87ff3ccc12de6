// texdict: packs images into image-based texture dictionaries (chunk 0x23)
// and lists and unpacks them.
//
//   texdict pack OUT.txd IMAGE... [--mips] [--filter N]
//       one texture per BMP or PNG image, named after the file (lower case,
//       without folder and extension); --mips gives each texture mip levels
//   texdict list FILE       names, sizes, depths, levels, filter, addressing
//   texdict unpack FILE DIR writes each texture's first level as DIR/<name>.png
#include "tools/cli/tool_cli.h"
#include "tools/cli/tool_engine.h"
#include "tools/cli/tool_output.h"
#include "tools/common/toolfiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/core/chunk.h"
#include "graphics/core/engine.h"
#include "graphics/core/image.h"
#include "graphics/core/memory.h"
#include "graphics/core/raster.h"
#include "graphics/core/stream.h"
#include "graphics/core/streambytes.h"
#include "graphics/core/texture.h"
#include "graphics/d3d9/d3d9device.h"
#include "graphics/toolkit2d/imageformats.h"
#include "graphics/toolkit2d/imagetexdict.h"
#include "graphics/toolkit2d/png.h"
#include "platform/win32/win32.h"

namespace {

// Each run carries out one command: Main parses the arguments, starts the engine, hands over to
// Pack, List or Unpack, and stops the engine again. Rasters, textures and dictionaries need the
// running engine, so each command destroys its dictionary before it returns to Main. Pack takes
// every file from Image to Raster to Texture and encodes the finished dictionary in memory before
// it writes anything. List and Unpack share ReadDictionary and Textures for the way back. The
// window handle is the only state kept outside the functions.
HWND gWindow = nullptr;

/// The engine on the Direct3D 9 driver in a hidden window, the image readers
/// and a default file system over the current directory.
bool EngineUp()
{
    // The last argument 0 keeps a driver the caller has already set in the environment. This has
    // to come before the window is created, because SDL reads the variable when its video part
    // starts.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    gWindow = Win32WindowCreate("texdict", 64, 64);
    if (gWindow == nullptr) {
        return false;
    }
    EngineSetDeviceDriver(D3D9DriverGet());
    // Being static, the parameters stay valid after this function returns, and the fields not set
    // here are zero.
    static EngineOpenParams params{};
    params.displayId = gWindow;
    // The steps run strictly left to right and the first failure skips the rest, so the image
    // formats and the file system are set up only on a started engine.
    return EngineInit(nullptr, 0, 0x400000) && EngineOpen(&params) && EngineStart() &&
           Toolkit2dImageFormatsRegister() && ToolFilesOpen();
}

// Undoes EngineUp in reverse: the engine was opened on this window, so the window goes last.
void EngineDown()
{
    ToolEngineStop();
    Win32WindowDestroy(gWindow);
}

int Fail(const std::string& what)
{
    return ToolEngineFail("texdict", what);
}

// Only the last extension is dropped: "art/Wall.Old.PNG" becomes "wall.old". The cut to
// kTextureNameSize - 1 characters leaves room for the terminating zero. The lambda takes unsigned
// char because tolower is undefined for negative values.
std::string TextureName(const std::string& path)
{
    std::string name = std::filesystem::path(path).stem().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name.substr(0, kTextureNameSize - 1);
}

// Returns a new texture holding the raster, or null with everything made here released. The image
// stays the caller's in both cases.
Texture* TextureFromImage(Image* image, bool mips, uint32_t filter)
{
    uint32_t type = kRasterTypeTexture | (mips ? kRasterFormatMipmap | kRasterFormatAutoMipmap : 0);
    int32_t width, height, depth;
    uint32_t format;
    // The raster's size, depth and format are chosen here and may differ from the image's, which
    // is why the image may have to be scaled below.
    if (!ImageFindRasterFormat(image, type, &width, &height, &depth, &format)) {
        return nullptr;
    }
    Raster* raster = RasterCreate(width, height, depth, format | (type & ~0xFFu));
    if (raster == nullptr) {
        return nullptr;
    }
    Image* sized = image;
    // The level must be filled from an image of exactly the raster's size. A failed scale leaves
    // `sized` null, which makes `filled` false.
    if (width != image->width || height != image->height) {
        sized = ImageScale(image, width, height);
    }
    // Every level is filled here: the dictionary keeps the levels as written.
    const bool filled = sized != nullptr && RasterSetLevelFromImage(raster, 0, sized) &&
                        (!mips || TextureGenerateMipmaps(raster, sized) == 1);
    // Only the scaled copy is released; without scaling, `sized` is the caller's own image.
    if (sized != nullptr && sized != image) {
        ImageDestroy(sized);
    }
    // Null stands for a failed fill as well as a failed creation. In both cases no texture has
    // taken the raster, so it is destroyed here.
    Texture* texture = filled ? TextureCreate(raster) : nullptr;
    if (texture == nullptr) {
        RasterDestroy(raster);
        return nullptr;
    }
    // The low byte is the filter mode and the two digits above it are the addressing in both
    // directions: filter 2 gives 0x1102, which List shows as "filter 2 addressing 1 1".
    texture->filterAddressing = (filter & 0xFF) | 0x1100;
    return texture;
}

// The output file is touched only after every image has been converted and the dictionary encoded,
// so an unreadable image leaves no partial file behind.
int Pack(const std::string& out, const std::vector<std::string>& images, bool mips, int filter)
{
    TexDictionary* dictionary = TexDictionaryCreate();
    for (const std::string& path : images) {
        Image* image = ImageReadByExtension(path.c_str());
        if (image == nullptr) {
            TexDictionaryDestroy(dictionary);
            return ToolEngineFailReading("texdict", path);
        }
        Texture* texture = TextureFromImage(image, mips, static_cast<uint32_t>(filter));
        // The raster has its own pixels by now. Destroying the image before the check covers
        // success and failure alike.
        ImageDestroy(image);
        if (texture == nullptr) {
            TexDictionaryDestroy(dictionary);
            return Fail("cannot make a texture of " + path);
        }
        TextureSetName(texture, TextureName(path).c_str());
        // From here the texture belongs to the dictionary, so the early returns above need to
        // destroy only the dictionary.
        TexDictionaryAddTexture(dictionary, texture);
    }
    const std::vector<uint8_t> bytes = StreamWrittenBytes(
        [&](Stream* stream) { return ImageTexDictionaryWrite(dictionary, stream) != nullptr; });
    TexDictionaryDestroy(dictionary);
    if (bytes.empty())
        return Fail("cannot encode the dictionary for " + out);
    std::string error;
    return ToolWriteFile(out, bytes.data(), bytes.size(), &error) ? 0 : Fail(error);
}

// The largest dictionary read: the sample's dictionaries are a few megabytes.
constexpr size_t kMaxDictionarySize = 256u << 20;

// The dictionary in the file; null with the reason in `error`.
TexDictionary* ReadDictionary(const std::string& path, std::string* error)
{
    std::vector<uint8_t> bytes;
    if (!ToolReadFile(path, kMaxDictionarySize, &bytes, error)) {
        return nullptr;
    }
    // The stream reads straight from the storage of `bytes`, which must neither change nor go away
    // before StreamClose.
    StreamMemory memory = {bytes.data(), bytes.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    TexDictionary* dictionary = nullptr;
    // Moves the stream to the dictionary's chunk, where the reader starts; a file without such a
    // chunk leaves `dictionary` null.
    if (stream != nullptr && StreamFindChunk(stream, kChunkImageTexDictionary, nullptr, nullptr)) {
        dictionary = ImageTexDictionaryRead(stream);
    }
    if (stream != nullptr) {
        StreamClose(stream, nullptr);
    }
    if (dictionary == nullptr) {
        *error = path + ": not a readable texture dictionary";
    }
    return dictionary;
}

/// The dictionary's textures in file order (the reader adds each at the head).
std::vector<Texture*> Textures(TexDictionary* dictionary)
{
    // The pointers are borrowed: they are good only until the dictionary is destroyed.
    std::vector<Texture*> textures;
    // The callback is a plain function pointer, so the lambda cannot capture and gets the vector
    // through `data`.
    TexDictionaryForAllTextures(
        dictionary,
        [](Texture* texture, void* data) {
            static_cast<std::vector<Texture*>*>(data)->push_back(texture);
            return texture;
        },
        &textures);
    // For a file holding A, B, C the walk yields C, B, A, and this restores A, B, C.
    std::reverse(textures.begin(), textures.end());
    return textures;
}

int List(const std::string& path)
{
    std::string error;
    TexDictionary* dictionary = ReadDictionary(path, &error);
    if (dictionary == nullptr) {
        return Fail(error);
    }
    for (Texture* texture : Textures(dictionary)) {
        const Raster* raster = texture->raster;
        // The tool's test searches for this wording, for example "first 8x8 depth 32 levels 1
        // filter 1 addressing 1 1".
        std::printf("%s %dx%d depth %d levels %d filter %u addressing %u %u\n", texture->name, raster->width,
                    raster->height, raster->depth, RasterGetNumLevels(texture->raster),
                    TextureGetFilterMode(texture), TextureGetAddressingU(texture),
                    TextureGetAddressingV(texture));
    }
    TexDictionaryDestroy(dictionary);
    return 0;
}

// Stops at the first texture that fails; pictures written before it stay in the folder.
int Unpack(const std::string& path, const std::string& dir)
{
    std::string error;
    TexDictionary* dictionary = ReadDictionary(path, &error);
    if (dictionary == nullptr) {
        return Fail(error);
    }
    if (!ToolMakeFolder(dir, &error)) {
        TexDictionaryDestroy(dictionary);
        return Fail(error);
    }
    int result = 0;
    for (Texture* texture : Textures(dictionary)) {
        Image** levels = RasterGetMipImages(texture->raster, 1, true);
        // The level is copied into a 32-bit image, so the PNG is written from that depth whatever
        // the raster's own depth is.
        Image* image = levels != nullptr ? ImageCreate(levels[0]->width, levels[0]->height, 32) : nullptr;
        const std::string out = (std::filesystem::path(dir) / (std::string(texture->name) + ".png")).string();
        const bool copied = image != nullptr && ImageAllocatePixels(image) && ImageCopy(image, levels[0]);
        const std::vector<uint8_t> png =
            copied
                ? StreamWrittenBytes([&](Stream* stream) { return PngStreamWrite(image, stream) != nullptr; })
                : std::vector<uint8_t>{};
        // Set in advance for the case that encoding fails and the write is skipped; a failing
        // write puts its own reason in its place.
        error = out + ": cannot encode the texture";
        const bool ok = !png.empty() && ToolWriteFile(out, png.data(), png.size(), &error);
        if (image != nullptr) {
            ImageDestroy(image);
        }
        if (levels != nullptr) {
            // One level was asked for, so there is one image to destroy; the array itself is a
            // separate allocation.
            ImageDestroy(levels[0]);
            MemoryFree(levels);
        }
        if (!ok) {
            result = Fail(error);
            // Leaves the loop instead of returning, so that the dictionary is still destroyed.
            break;
        }
    }
    TexDictionaryDestroy(dictionary);
    return result;
}

int Main(int argc, char** argv)
{
    ToolCli::App app{"Packs images into image-based texture dictionaries (.txd), lists and unpacks them."};
    // Exactly one command is required, so `file` can serve both list and unpack.
    app.require_subcommand(1);
    std::string out, file, dir;
    std::vector<std::string> images;
    bool mips = false;
    int filter = 2;

    ToolCli::App* pack = app.add_subcommand("pack", "write a dictionary of BMP and PNG images");
    pack->add_option("out", out, "output .txd file")->required();
    pack->add_option("images", images, "BMP or PNG files")->required()->check(ToolCli::ExistingFile());
    pack->add_flag("--mips", mips, "give every texture mip levels");
    pack->add_option("--filter", filter, "filter mode (1 nearest, 2 linear, 3-6 mip-mapped)")
        ->check(ToolCli::Range(0, 6));

    ToolCli::App* list =
        app.add_subcommand("list", "print every texture's name, size, depth, levels and sampling");
    list->add_option("file", file, ".txd file")->required()->check(ToolCli::ExistingFile());

    ToolCli::App* unpack = app.add_subcommand("unpack", "write every texture's first level as a PNG");
    unpack->add_option("file", file, ".txd file")->required()->check(ToolCli::ExistingFile());
    unpack->add_option("dir", dir, "output folder")->required();

    int parseStatus = 0;
    // Parsing comes before EngineUp, so a wrong command line ends without starting a device.
    if (!ToolCli::Parse(app, argc, argv, &parseStatus)) {
        return parseStatus;
    }
    if (!EngineUp()) {
        return Fail("the engine did not start");
    }
    int result = 1;
    if (*pack) {
        result = Pack(out, images, mips, filter);
    } else if (*list) {
        result = List(file);
    } else if (*unpack) {
        result = Unpack(file, dir);
    }
    EngineDown();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    return ToolCli::Run("texdict", Main, argc, argv);
}
