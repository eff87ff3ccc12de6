// Raster records, their device operations and the rendering-context stack.
#include "graphics/core/raster.h"

#include <cstring>

#include "graphics/core/devicecall.h"
#include "graphics/core/engine.h"
#include "graphics/core/error.h"
#include "graphics/core/freelist.h"
#include "graphics/core/image.h"
#include "graphics/core/memory.h"
#include "graphics/core/pluginids.h"
#include "graphics/core/resources.h"

namespace {

// The low 16 bits are kPluginIdRaster. The free list's creation and each allocation from it use
// this same hint.
constexpr uint32_t kRasterHint = 0x30407;
/// Rasters the context stack holds above its blank bottom.
constexpr int32_t kContextDepth = 9;

// The module's data inside the engine instance, found through g_moduleOffset. RasterModuleAttach
// reserves its size and RasterModuleOpen fills it in.
struct RasterModule
{
    Raster* stack[kContextDepth + 1]; ///< entry 0 is the blank raster
    // Also the index of the top entry in stack, which is why the array has one slot more than
    // kContextDepth.
    int32_t depth;                    ///< rasters pushed, 0 when empty
    // Stored in place, not taken from the free list. stack[0] and its own parent field hold its
    // address, so the module data must not move once opened.
    Raster blank;
    FreeList* rasters;
};

// RasterModuleOpen reads objectSize once to fix the free list's record size, so plug-ins have to
// register before the module opens.
PluginRegistry g_rasterRegistry = PluginRegistryMake(sizeof(Raster));
int32_t g_moduleOffset = -1;
int32_t g_rastersPerBlock = 128;
int32_t g_rasterBlocks = 1;

RasterModule* Module()
{
    return static_cast<RasterModule*>(EngineGetModuleData(g_moduleOffset));
}

} // namespace

// Builds a raster in three steps: record, plug-ins, device side. A failure undoes the steps
// already completed, so the caller gets either a complete raster or null.
Raster* RasterCreate(int32_t width, int32_t height, int32_t depth, uint32_t creationFlags)
{
    RasterModule* module = Module();
    auto* raster = static_cast<Raster*>(MemoryFreeListAlloc(module->rasters, kRasterHint));
    if (!raster) {
        ErrorRaise(0, ErrorCode(kErrorOutOfMemory, g_rasterRegistry.objectSize));
        return nullptr;
    }
    // Clears the generic fields only; plug-in space behind them is left to the constructors.
    std::memset(raster, 0, sizeof(Raster));
    // A new raster is its own top raster. RasterSubRaster relies on this when it follows
    // parent->parent.
    raster->parent = raster;
    raster->width = width;
    raster->height = height;
    raster->depth = depth;
    // The device sets these from the creation word; they start out as asked.
    raster->type = static_cast<uint8_t>(creationFlags & kRasterTypeMask);
    // Bits 3 to 7 of the creation word; the type took bits 0 to 2 and the format takes bits 8 to
    // 15. 0x8504 splits into type 4, flags 0 and format 0x85, which is 8888 with mip levels.
    raster->flags = static_cast<uint8_t>(creationFlags & 0xF8);
    raster->format = static_cast<uint8_t>(creationFlags >> 8);
    // The plug-ins (the device's body among them) exist before the device
    // creates its side, which fills them in.
    if (!PluginRegistryConstruct(&g_rasterRegistry, raster)) {
        MemoryFreeListFree(module->rasters, raster);
        return nullptr;
    }
    // The device receives the whole creation word, including bits above 15 that the record does
    // not keep.
    if (!DeviceCall(kDeviceFnRasterCreate, nullptr, raster, static_cast<int32_t>(creationFlags))) {
        PluginRegistryDestruct(&g_rasterRegistry, raster);
        MemoryFreeListFree(module->rasters, raster);
        return nullptr;
    }
    return raster;
}

// The device's answer is ignored and the record is freed in either case. The context stack is not
// searched, so a raster must be popped before it is destroyed.
int32_t RasterDestroy(Raster* raster)
{
    PluginRegistryDestruct(&g_rasterRegistry, raster);
    DeviceCall(kDeviceFnRasterDestroy, nullptr, raster, 0);
    MemoryFreeListFree(Module()->rasters, raster);
    return 1;
}

Raster* RasterSubRaster(Raster* raster, Raster* parent, const RasterRect* rect)
{
    // This refusal raises no error, unlike a rectangle outside the parent.
    if (!(raster->flags & kRasterFlagNoPixels)) {
        return nullptr;
    }
    // The sums are made in 64 bits: x = 2147483647 with width 1 gives 2147483648 and is rejected
    // instead of wrapping negative. An empty rectangle is accepted.
    if (rect->x < 0 || rect->y < 0 || rect->width < 0 || rect->height < 0 ||
        static_cast<int64_t>(rect->x) + rect->width > parent->width ||
        static_cast<int64_t>(rect->y) + rect->height > parent->height) {
        ErrorRaise(0, kErrorBadArgument);
        return nullptr;
    }
    raster->width = rect->width;
    raster->height = rect->height;
    // Offsets are measured from the top raster, so they add up: x = 5 within a parent at offset 10
    // gives 15.
    raster->xOffset = static_cast<int16_t>(parent->xOffset + rect->x);
    raster->yOffset = static_cast<int16_t>(parent->yOffset + rect->y);
    // The device is given the immediate parent and sees the new size and offsets. These stay
    // written if it refuses; only the parent link waits for success.
    if (!DeviceCall(kDeviceFnSubRaster, raster, parent, 0)) {
        return nullptr;
    }
    // Links to the top raster, not the immediate parent, so nested sub-rasters remain one step
    // from the pixels' owner.
    raster->parent = parent->parent;
    return raster;
}

uint8_t* RasterLock(Raster* raster, uint8_t level, uint32_t lockMode)
{
    uint8_t* pixels = nullptr;
    // Level and mode share one argument: level 2 with kRasterLockWrite is 0x201. The mode has to
    // fit in the low 8 bits or it would change the level.
    if (!DeviceCall(kDeviceFnRasterLock, &pixels, raster,
                    static_cast<int32_t>((uint32_t{level} << 8) + lockMode))) {
        return nullptr;
    }
    return pixels;
}

Raster* RasterUnlock(Raster* raster)
{
    return DeviceCall(kDeviceFnRasterUnlock, nullptr, raster, 0) ? raster : nullptr;
}

uint8_t* RasterLockPalette(Raster* raster, uint32_t lockMode)
{
    uint8_t* palette = nullptr;
    if (!DeviceCall(kDeviceFnPaletteLock, &palette, raster, static_cast<int32_t>(lockMode))) {
        return nullptr;
    }
    return palette;
}

Raster* RasterUnlockPalette(Raster* raster)
{
    const int32_t result = DeviceCall(kDeviceFnPaletteUnlock, nullptr, raster, 0);
    // The lock bits are cleared whether or not the device succeeded, and only after its call, so
    // it can still read them while unlocking.
    raster->privateFlags &=
        static_cast<uint8_t>(~(kRasterPrivatePaletteLocked | kRasterPrivatePaletteLockedWrite));
    return result ? raster : nullptr;
}

int32_t RasterGetNumLevels(Raster* raster)
{
    // The format byte holds the creation word's bits 8 to 15, hence the shift. A raster without
    // the mipmap bit is answered without asking the device.
    if (!(raster->format & (kRasterFormatMipmap >> 8))) {
        return 1;
    }
    int32_t levels = 0;
    return DeviceCall(kDeviceFnMipLevels, &levels, raster, 0) ? levels : -1;
}

// ---- Context stack -------------------------------------------------------------

Raster* RasterPushContext(Raster* raster)
{
    RasterModule* module = Module();
    if (module->depth >= kContextDepth) {
        ErrorRaise(0, kErrorWrongState);
        return nullptr;
    }
    // The device is asked before the stack changes, so a refusal leaves both depth and top as they
    // were.
    if (!DeviceCall(kDeviceFnSetContextRaster, nullptr, raster, 0)) {
        return nullptr;
    }
    // Incrementing first puts the first push in entry 1 and keeps the blank raster in entry 0.
    module->stack[++module->depth] = raster;
    return raster;
}

Raster* RasterPopContext()
{
    RasterModule* module = Module();
    if (module->depth == 0) {
        ErrorRaise(kPluginIdCore, kErrorCoreNoContext);
        return nullptr;
    }
    // With depth 2 this takes entry 2 and leaves depth 1, so the device is then given entry 1.
    // Popping the last raster gives it the blank one.
    Raster* popped = module->stack[module->depth--];
    if (!DeviceCall(kDeviceFnSetContextRaster, nullptr, module->stack[module->depth], 0)) {
        return nullptr;
    }
    return popped;
}

Raster* RasterGetCurrentContext()
{
    RasterModule* module = Module();
    return module->stack[module->depth];
}

int32_t RasterClear(uint32_t pixelValue)
{
    if (Module()->depth == 0) {
        ErrorRaise(kPluginIdCore, kErrorCoreNoContext);
        return 0;
    }
    // No raster is passed: the device clears the one last set by a push or pop. The cast keeps the
    // pixel value's bits.
    return DeviceCall(kDeviceFnClear, nullptr, nullptr, static_cast<int32_t>(pixelValue)) ? 1 : 0;
}

int32_t RasterClearRect(const RasterRect* rect, uint32_t pixelValue)
{
    // Held to the rule of RasterClear: the blank bottom raster is no place to
    // clear, and a clear the device refused is not reported as done.
    if (Module()->depth == 0) {
        ErrorRaise(kPluginIdCore, kErrorCoreNoContext);
        return 0;
    }
    // The device works on a local copy, so the caller's rectangle stays unchanged.
    RasterRect copy = *rect;
    return DeviceCall(kDeviceFnClearRect, nullptr, &copy, static_cast<int32_t>(pixelValue)) ? 1 : 0;
}

Raster* RasterRender(Raster* raster, int32_t x, int32_t y)
{
    RasterPoint point{x, y};
    return DeviceCall(kDeviceFnRasterRender, raster, &point, 0) ? raster : nullptr;
}

Raster* RasterRenderFast(Raster* raster, int32_t x, int32_t y)
{
    RasterPoint point{x, y};
    return DeviceCall(kDeviceFnRasterRenderFast, raster, &point, 0) ? raster : nullptr;
}

Raster* RasterRenderScaled(Raster* raster, const RasterRect* rect)
{
    RasterRect copy = *rect;
    return DeviceCall(kDeviceFnRasterRenderScaled, raster, &copy, 0) ? raster : nullptr;
}

Raster* RasterShowRaster(Raster* raster, void* window, uint32_t flags)
{
    // The frame advances before the device is asked to present, and stays advanced if it refuses.
    ResourcesNextFrame();
    return DeviceCall(kDeviceFnRasterShowRaster, raster, window, static_cast<int32_t>(flags)) ? raster
                                                                                              : nullptr;
}

// ---- Colours and images ---------------------------------------------------------

uint32_t RGBAToPixel(const uint8_t* rgba, uint32_t format)
{
    // A colour whose pixel value is really 0 looks the same to the caller as a refusal.
    uint32_t pixel = 0;
    uint8_t colour[4];
    std::memcpy(colour, rgba, 4);
    return DeviceCall(kDeviceFnRGBAToPixel, &pixel, colour, static_cast<int32_t>(format)) ? pixel : 0;
}

uint8_t* PixelToRGBA(uint8_t* rgba, uint32_t pixel, uint32_t format)
{
    return DeviceCall(kDeviceFnPixelToRGBA, rgba, &pixel, static_cast<int32_t>(format)) ? rgba : nullptr;
}

Image* ImageSetFromRaster(Image* image, Raster* raster)
{
    if (!DeviceCall(kDeviceFnImageFromRaster, image, raster, 0)) {
        return nullptr;
    }
    // The mark is only added: an image that already carries it keeps it even when the raster has
    // none. RasterSetFromImage treats the raster the same way.
    if (raster->privateFlags & kRasterPrivateGammaCorrected) {
        image->flags |= kImageFlagGammaCorrected;
    }
    return image;
}

Raster* RasterSetFromImage(Raster* raster, Image* image)
{
    if (!DeviceCall(kDeviceFnRasterFromImage, raster, image, 0)) {
        return nullptr;
    }
    if (image->flags & kImageFlagGammaCorrected) {
        raster->privateFlags |= kRasterPrivateGammaCorrected;
    }
    return raster;
}

Image* ImageFindRasterFormat(Image* image, uint32_t typeAndFlags, int32_t* width, int32_t* height,
                             int32_t* depth, uint32_t* creationFlags)
{
    // A temporary record with no plug-in space behind it, never passed through the registry. The
    // answer travels in its generic fields, and the outputs are written only on success.
    Raster scratch{};
    scratch.parent = &scratch;
    if (!DeviceCall(kDeviceFnImageRasterFormat, &scratch, image, static_cast<int32_t>(typeAndFlags))) {
        return nullptr;
    }
    *width = scratch.width;
    *height = scratch.height;
    *depth = scratch.depth;
    *creationFlags = static_cast<uint32_t>(scratch.format) << 8 | scratch.type;
    return image;
}

// ---- Plug-ins and module ----------------------------------------------------------

int32_t RasterRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                             PluginDestructor destructor, PluginCopy copy)
{
    return PluginRegistryRegister(&g_rasterRegistry, size, pluginId, constructor, destructor, copy);
}

int32_t RasterGetPluginOffset(uint32_t pluginId)
{
    return PluginRegistryGetOffset(&g_rasterRegistry, pluginId);
}

void RasterSetFreeListCreateParams(int32_t entriesPerBlock, int32_t blocksToPreallocate)
{
    // Both values are read when the module opens, so a later change does not affect a list that
    // already exists.
    g_rastersPerBlock = entriesPerBlock;
    g_rasterBlocks = blocksToPreallocate;
}

void* RasterModuleOpen(void* instance, int32_t offset, int32_t /*size*/)
{
    // Stored first because Module() finds the data through this offset.
    g_moduleOffset = offset;
    RasterModule* module = Module();
    // Empties the context stack and nulls the list pointer, which RasterModuleClose tests before
    // destroying the list.
    std::memset(module, 0, sizeof(*module));
    module->rasters = FreeListCreate(static_cast<uint32_t>(g_rasterRegistry.objectSize), g_rastersPerBlock, 0,
                                     g_rasterBlocks, nullptr, kRasterHint);
    if (!module->rasters) {
        ErrorRaise(0, kErrorOutOfMemory);
        return nullptr;
    }
    // Gives the blank raster the same self-parent as a created one; its size and type stay 0 from
    // the clearing above.
    module->blank.parent = &module->blank;
    module->blank.flags = kRasterFlagNoPixels;
    module->stack[0] = &module->blank;
    return instance;
}

void* RasterModuleClose(void* instance, int32_t /*offset*/, int32_t /*size*/)
{
    // RasterDestroy returns records to this list, so rasters have to be destroyed before the
    // module closes.
    RasterModule* module = Module();
    if (module->rasters) {
        FreeListDestroy(module->rasters);
        module->rasters = nullptr;
    }
    return instance;
}

int32_t RasterModuleAttach()
{
    g_moduleOffset =
        EngineAttachPlugin(sizeof(RasterModule), kPluginIdRaster, RasterModuleOpen, RasterModuleClose);
    return g_moduleOffset;
}
