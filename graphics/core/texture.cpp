// Texture records, TextureRead with its replaceable callbacks, and the
// texture module's lifecycle.
#include "graphics/core/texture.h"

#include <cstring>

#include "graphics/core/engine.h"
#include "graphics/core/error.h"
#include "graphics/core/freelist.h"
#include "graphics/core/memory.h"
#include "graphics/core/pluginids.h"
#include "graphics/core/raster.h"
#include "graphics/core/texturemodule.h"

namespace {

// Creates, configures and releases reference-counted textures, and answers requests for a texture
// by name. A request goes to the find callback first and then to the read callback, and a newly
// read texture is filed in the current dictionary if there is one. The callbacks, flags, free
// lists and current dictionary live in one TextureModule block in the engine's data, reached
// through g_moduleOffset. The plug-in registry and free-list settings are globals, so they can be
// filled before the module opens. Open must run before anything that uses the block, and close
// empties it again.
constexpr uint32_t kTextureListHint = 0x40006;
constexpr uint32_t kTextureHint = 0x30006;
constexpr uint32_t kDictionaryListHint = 0x40016;
constexpr uint32_t kDictionaryHint = 0x30016;
// Works out to 0x1101: filter nearest in byte 0, then addressing mode 1 (wrap) in both the U and V
// nibbles.
constexpr uint32_t kDefaultFilterAddressing = kTextureFilterNearest | 0x1100;

// Starts at the bare struct's size. TextureModuleOpen later takes the free-list entry size from
// its objectSize, so plug-in data shares the texture's allocation.
PluginRegistry g_textureRegistry = PluginRegistryMake(sizeof(Texture));
int32_t g_moduleOffset = -1;
int32_t g_texturesPerBlock = 128;
int32_t g_textureBlocks = 1;
int32_t g_dictionariesPerBlock = 5;
int32_t g_dictionaryBlocks = 1;

// Fills one fixed-size name field. A 5-character text is copied and followed by 27 zero bytes; a
// 40-character one records an error, keeps 31 and gets one zero. Null clears the field. The
// texture is returned even after a cut, so only the error record tells the caller.
Texture* SetText(Texture* texture, char* field, const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    if (length >= kTextureNameSize) {
        ErrorRaise(0, ErrorCode(kErrorNameTooLong, text));
    }
    const size_t kept = length < kTextureNameSize ? length : kTextureNameSize - 1;
    // The empty string stands in for null because memcpy must not be given a null source, even for
    // zero bytes.
    std::memcpy(field, text ? text : "", kept);
    // Clears the whole tail, which both terminates the string and removes what a longer earlier
    // name left behind.
    std::memset(field + kept, 0, kTextureNameSize - kept);
    return texture;
}

} // namespace

TextureModule* TextureModuleGet()
{
    return static_cast<TextureModule*>(EngineGetModuleData(g_moduleOffset));
}

PluginRegistry* TextureGetRegistry()
{
    return &g_textureRegistry;
}

// On success the texture owns the raster, and TextureDestroy will destroy it. On failure the
// raster is left alone and stays with the caller, as TextureReadDefault relies on when it destroys
// the raster itself.
Texture* TextureCreate(Raster* raster)
{
    TextureModule* module = TextureModuleGet();
    auto* texture = static_cast<Texture*>(MemoryFreeListAlloc(module->textures, kTextureHint));
    if (!texture) {
        ErrorRaise(0, ErrorCode(kErrorOutOfMemory, g_textureRegistry.objectSize));
        return nullptr;
    }
    // Covers only the base struct; plug-in data behind it is left to the constructors run below.
    std::memset(texture, 0, sizeof(Texture));
    LinkListInit(&texture->dictionaryLink);
    texture->filterAddressing = kDefaultFilterAddressing;
    texture->refCount = 1;
    if (raster && !TextureSetRaster(texture, raster)) {
        MemoryFreeListFree(module->textures, texture);
        return nullptr;
    }
    if (!PluginRegistryConstruct(&g_textureRegistry, texture)) {
        MemoryFreeListFree(module->textures, texture);
        return nullptr;
    }
    return texture;
}

int32_t TextureDestroy(Texture* texture)
{
    // With two holders the count drops to 1 and nothing else happens; the last holder's call takes
    // it to 0 and goes on to the teardown.
    if (--texture->refCount > 0) {
        return 1;
    }
    // Destructors run first, while the texture still has its raster, names and dictionary. It must
    // leave the dictionary before its memory is freed, or the list would keep a link into a freed
    // entry.
    PluginRegistryDestruct(&g_textureRegistry, texture);
    TextureRemoveFromDictionary(texture);
    if (texture->raster) {
        RasterDestroy(texture->raster);
    }
    MemoryFreeListFree(TextureModuleGet()->textures, texture);
    return 1;
}

Texture* TextureAddRef(Texture* texture)
{
    ++texture->refCount;
    return texture;
}

// Null is handled here without the device. Any other raster goes to the device function, and a
// missing function counts as a refusal. The raster held before is not destroyed on either path.
Texture* TextureSetRaster(Texture* texture, Raster* raster)
{
    if (!raster) {
        texture->raster = nullptr;
        return texture;
    }
    const DeviceFunction setRaster = EngineGetInstance()->deviceFunctions[kDeviceFnTextureSetRaster];
    return setRaster && setRaster(texture, raster, 0) ? texture : nullptr;
}

Raster* TextureGetRaster(const Texture* texture)
{
    return texture->raster;
}

Texture* TextureSetName(Texture* texture, const char* name)
{
    return SetText(texture, texture->name, name);
}

Texture* TextureSetMaskName(Texture* texture, const char* maskName)
{
    return SetText(texture, texture->mask, maskName);
}

const char* TextureGetName(const Texture* texture)
{
    return texture->name;
}

const char* TextureGetMaskName(const Texture* texture)
{
    return texture->mask;
}

Texture* TextureSetFilterMode(Texture* texture, uint32_t filterMode)
{
    // Replaces byte 0 alone: 0x1101 with mode 2 becomes 0x1102, and both addressing nibbles
    // survive.
    texture->filterAddressing = (texture->filterAddressing & ~0xFFu) | (filterMode & 0xFF);
    return texture;
}

uint32_t TextureGetFilterMode(const Texture* texture)
{
    return texture->filterAddressing & 0xFF;
}

Texture* TextureSetAddressingU(Texture* texture, uint32_t mode)
{
    // The shift binds tighter than the OR, so mode 3 turns 0x1101 into 0x1301. Bits of the mode
    // above the low four are dropped and cannot spill into V.
    texture->filterAddressing = (texture->filterAddressing & ~0x0F00u) | (mode & 0xF) << 8;
    return texture;
}

Texture* TextureSetAddressingV(Texture* texture, uint32_t mode)
{
    // The same for the top nibble of byte 1: mode 3 turns 0x1101 into 0x3101.
    texture->filterAddressing = (texture->filterAddressing & ~0xF000u) | (mode & 0xF) << 12;
    return texture;
}

uint32_t TextureGetAddressingU(const Texture* texture)
{
    // Shifts before masking: 0x3101 gives 0x31, and the mask removes the V nibble to leave 1.
    return texture->filterAddressing >> 8 & 0xF;
}

uint32_t TextureGetAddressingV(const Texture* texture)
{
    return texture->filterAddressing >> 12 & 0xF;
}

// ---- Reading by name -------------------------------------------------------------

Texture* TextureRead(const char* name, const char* maskName)
{
    if (!name) {
        ErrorRaise(0, kErrorNullArgument);
        return nullptr;
    }
    TextureModule* module = TextureModuleGet();
    // A hit is decided by name alone; maskName plays no part. The added reference belongs to the
    // caller, who gives it back with TextureDestroy.
    if (Texture* found = module->find(name)) {
        return TextureAddRef(found);
    }
    // Told of a failure, the callback gets the read's own reason, not an error
    // pending from before; afterwards the earlier error is pending again.
    ErrorRecord before = {0, kErrorNone};
    if (module->readFailed) {
        ErrorGet(&before);
    }
    Texture* texture = module->read(name, maskName);
    if (!texture) {
        ErrorRaise(kPluginIdCore, ErrorCode(kErrorCoreTextureRead, name, maskName ? maskName : "(null)"));
    }
    // Entered after a successful read too, because ErrorGet was already called above and both
    // records have to be put back. The reason passed to the callback is a local, valid only during
    // the call, and the mask name may be null.
    if (module->readFailed) {
        ErrorRecord since;
        ErrorGet(&since);
        if (!texture) {
            module->readFailed(name, maskName, &since);
        }
        ErrorSet(&before);
        ErrorSet(&since);
    }
    if (!texture) {
        return nullptr;
    }
    // Without a current dictionary the texture is returned unfiled, so TextureFindDefault will not
    // find it and a second request for the name reads it again.
    if (module->current) {
        TexDictionaryAddTexture(module->current, texture);
    }
    return texture;
}

// A current dictionary limits the search to itself: a texture held only by another one is not
// found, and TextureRead then loads its own copy. With none current, the dictionaries are tried in
// list order and the first match wins.
Texture* TextureFindDefault(const char* name)
{
    TextureModule* module = TextureModuleGet();
    if (module->current) {
        return TexDictionaryFindNamedTexture(module->current, name);
    }
    for (LinkList* link = module->dictionaries.next; link != &module->dictionaries; link = link->next) {
        if (Texture* found =
                TexDictionaryFindNamedTexture(LinkListEntry(link, TexDictionary, engineLink), name)) {
            return found;
        }
    }
    return nullptr;
}

int32_t TextureSetFindCallback(TextureFindCallback callback)
{
    // Null becomes the default, so the pointer is never null while the module is open and
    // TextureRead can call it unchecked.
    TextureModuleGet()->find = callback ? callback : TextureFindDefault;
    return 1;
}

TextureFindCallback TextureGetFindCallback()
{
    return TextureModuleGet()->find;
}

int32_t TextureSetReadCallback(TextureReadCallback callback)
{
    TextureModuleGet()->read = callback ? callback : TextureReadDefault;
    return 1;
}

TextureReadCallback TextureGetReadCallback()
{
    return TextureModuleGet()->read;
}

int32_t TextureSetReadFailedCallback(TextureReadFailedCallback callback)
{
    // Unlike the other callbacks, null is stored as it is; TextureRead tests for it.
    TextureModuleGet()->readFailed = callback;
    return 1;
}

int32_t TextureSetMipmapGenerationCallback(TextureMipmapGenerationCallback callback)
{
    TextureModuleGet()->generateMipmaps = callback ? callback : TextureGenerateMipmapsDefault;
    return 1;
}

TextureMipmapGenerationCallback TextureGetMipmapGenerationCallback()
{
    return TextureModuleGet()->generateMipmaps;
}

int32_t TextureSetMipmapNameCallback(TextureMipmapNameCallback callback)
{
    TextureModuleGet()->mipmapName = callback ? callback : TextureMipmapNameDefault;
    return 1;
}

TextureMipmapNameCallback TextureGetMipmapNameCallback()
{
    return TextureModuleGet()->mipmapName;
}

int32_t TextureSetMipmapping(int32_t enable)
{
    TextureModuleGet()->mipmapping = enable != 0;
    return 1;
}

int32_t TextureGetMipmapping()
{
    return TextureModuleGet()->mipmapping;
}

int32_t TextureSetAutoMipmapping(int32_t enable)
{
    // TextureReadDefault looks at this flag only when mipmapping is on, so setting it alone
    // changes nothing there.
    TextureModuleGet()->autoMipmapping = enable != 0;
    return 1;
}

int32_t TextureGetAutoMipmapping()
{
    return TextureModuleGet()->autoMipmapping;
}

int32_t TextureGenerateMipmaps(Raster* raster, Image* image)
{
    // The image may be null with the default callback, which then scales the levels down from the
    // raster's own level 0.
    return TextureModuleGet()->generateMipmaps(raster, image) ? 1 : 0;
}

// ---- Plug-ins and module ---------------------------------------------------------

int32_t TextureRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                              PluginDestructor destructor, PluginCopy copy)
{
    // Register before the module opens: the free list's entry size is taken from the registry
    // once, at that point.
    return PluginRegistryRegister(&g_textureRegistry, size, pluginId, constructor, destructor, copy);
}

int32_t TextureGetPluginOffset(uint32_t pluginId)
{
    return PluginRegistryGetOffset(&g_textureRegistry, pluginId);
}

int32_t TextureRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                    PluginStreamGetSize getSize)
{
    return PluginRegistryAddStream(&g_textureRegistry, pluginId, read, write, getSize);
}

int32_t TextureSetStreamAlwaysCallback(uint32_t pluginId, PluginAlwaysCallback always)
{
    return PluginRegistryAddAlwaysCallback(&g_textureRegistry, pluginId, always);
}

// The values are only read by TextureModuleOpen, so a change made while the module is open waits
// for the next open.
void TextureSetFreeListCreateParams(int32_t entriesPerBlock, int32_t blocksToPreallocate)
{
    g_texturesPerBlock = entriesPerBlock;
    g_textureBlocks = blocksToPreallocate;
}

void TexDictionarySetFreeListCreateParams(int32_t entriesPerBlock, int32_t blocksToPreallocate)
{
    g_dictionariesPerBlock = entriesPerBlock;
    g_dictionaryBlocks = blocksToPreallocate;
}

void* TextureModuleOpen(void* instance, int32_t offset, int32_t size)
{
    // Must come first, since TextureModuleGet finds the block through this offset.
    g_moduleOffset = offset;
    TextureModule* module = TextureModuleGet();
    // Also leaves the failure callback and current dictionary null and both mip flags off, and
    // keeps defaultDictionary null if a free list cannot be made, which the check below depends
    // on.
    std::memset(module, 0, sizeof(*module));
    LinkListInit(&module->dictionaries);
    module->read = TextureReadDefault;
    module->find = TextureFindDefault;
    module->generateMipmaps = TextureGenerateMipmapsDefault;
    module->mipmapName = TextureMipmapNameDefault;
    module->textures = FreeListCreate(static_cast<uint32_t>(g_textureRegistry.objectSize), g_texturesPerBlock,
                                      0, g_textureBlocks, nullptr, kTextureListHint);
    module->dictionaryList =
        FreeListCreate(static_cast<uint32_t>(TexDictionaryGetRegistry()->objectSize), g_dictionariesPerBlock,
                       0, g_dictionaryBlocks, nullptr, kDictionaryListHint);
    if (module->textures && module->dictionaryList) {
        module->defaultDictionary = TexDictionaryCreate();
    }
    if (!module->defaultDictionary) {
        // Close copes with a half-built module, so whichever list was created is released here.
        TextureModuleClose(instance, offset, size);
        ErrorRaise(0, kErrorOutOfMemory);
        return nullptr;
    }
    module->current = module->defaultDictionary;
    return instance;
}

// Runs at shutdown and also from a failed open, hence the null checks on the lists. The default
// dictionary has to go before the free lists, because destroying its textures returns their
// entries to them.
void* TextureModuleClose(void* instance, int32_t /*offset*/, int32_t /*size*/)
{
    TextureModule* module = TextureModuleGet();
    // The default dictionary goes with its textures when nobody destroyed it.
    for (LinkList* link = module->dictionaries.next; link != &module->dictionaries; link = link->next) {
        TexDictionary* dictionary = LinkListEntry(link, TexDictionary, engineLink);
        // Only compares addresses, as the stored pointer may be stale if the dictionary was
        // destroyed earlier; being in the list proves it is alive. The loop must stop after
        // destroying it, because the link lies inside the freed dictionary.
        if (dictionary == module->defaultDictionary) {
            TexDictionaryDestroy(dictionary);
            break;
        }
    }
    if (module->dictionaryList) {
        FreeListDestroy(module->dictionaryList);
    }
    if (module->textures) {
        FreeListDestroy(module->textures);
    }
    std::memset(module, 0, sizeof(*module));
    return instance;
}

int32_t TextureModuleAttach()
{
    g_moduleOffset =
        EngineAttachPlugin(sizeof(TextureModule), kPluginIdTexture, TextureModuleOpen, TextureModuleClose);
    return g_moduleOffset;
}
