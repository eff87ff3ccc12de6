// Native rasters: creation by type and format, destruction, locks of levels and palettes, and the device
// entry points that the engine's raster and texture modules call.

#include "graphics/d3d9/nativeraster.h"

#include <cstring>
#include <initializer_list>

#include "graphics/core/error.h"
#include "graphics/core/pluginids.h"
#include "graphics/core/raster.h"
#include "graphics/core/texture.h"
#include "graphics/d3d9/d3d9renderstate.h"
#include "graphics/d3d9/driverstate.h"
#include "graphics/d3d9/dxt.h"
#include "graphics/d3d9/formatfit.h"
#include "graphics/d3d9/nativedevice.h"
#include "graphics/d3d9/nativerasterlist.h"
#include "graphics/d3d9/nativetextureio.h"
#include "graphics/d3d9/pixelformat.h"
#include "graphics/d3d9/rasterconvert.h"

namespace {

// Creates, describes, palette-locks and destroys the Direct3D 9 objects behind engine rasters.
// D3D9RasterCreate turns a format word into a concrete format, stores it in the raster, then hands
// over to a creator chosen by raster type; two further entry points build a texture from an
// explicit Direct3D format instead. The raster holds size, depth and format byte, while its
// extension holds the device object, palette and mip flags. Rasters with default-pool objects of
// their own, palettes or camera type are also entered in a raster list, and D3D9RasterDestroy must
// undo exactly what creation did.
constexpr uint32_t kMipBitsBoth = kRasterFormatMipmap | kRasterFormatAutoMipmap;

// Returns false so that callers can raise and leave in one statement; in the int32_t entry points
// that false becomes 0, their failure result.
bool Fail(uint32_t code)
{
    ErrorRaise(0, code);
    return false;
}

bool FailDevice(const char* message)
{
    ErrorRaise(0, ErrorCode(kErrorCoreDeviceFailed, message));
    return false;
}

IDirect3DDevice9* Device()
{
    return D3D9NativeDeviceGet().device;
}

bool IsPalettised(uint32_t word)
{
    return (word & (kRasterFormatPal8 | kRasterFormatPal4)) != 0;
}

/// Picks the colour format of a normal or texture raster: the word with its
/// format nibble and the raster's depth, or false (0x8000000D).
bool ChooseTextureFormat(Raster* raster, uint32_t* word)
{
    // D3D9NativeDeviceGet returns by value, and binding the result to a const reference keeps that
    // snapshot alive until the function ends. It does not follow later changes to the driver's
    // state.
    const D3D9NativeDevice& device = D3D9NativeDeviceGet();
    const bool alphaPalette = (device.caps.TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE) != 0;
    uint32_t colour = *word & kRasterFormatPixelMask;
    // IsPalettised recognises 4-bit palettes too, but creation stops here for them, so the later
    // palette code deals with D3DFMT_P8.
    if (*word & kRasterFormatPal4) {
        return Fail(kErrorRasterFormat);
    }
    if (*word & kRasterFormatPal8) {
        // A palettised word without a colour format gets the richest palette the device can use:
        // with alpha if the caps allow it, otherwise without.
        if (colour == 0) {
            colour = alphaPalette ? kRasterFormat8888 : kRasterFormat888;
        }
        if (!D3D9CheckTextureFormat(D3DFMT_P8) ||
            !(colour == kRasterFormat888 || (colour == kRasterFormat8888 && alphaPalette))) {
            return Fail(kErrorRasterFormat);
        }
        // This is the depth of the stored indices, not of the palette's colours.
        raster->depth = 8;
    } else if (colour) {
        const D3D9EngineFormat engine = D3D9EngineFormatDescribe(colour);
        // Depth formats must be asked about with depth-stencil usage, because CreateTextureObject
        // creates them with that usage.
        const bool accepted = D3D9FormatIsDepth(engine.d3dFormat)
                                  ? D3D9CheckDepthTextureFormat(engine.d3dFormat)
                                  : D3D9CheckTextureFormat(engine.d3dFormat);
        if (engine.d3dFormat == D3DFMT_UNKNOWN || !accepted) {
            return Fail(kErrorRasterFormat);
        }
        raster->depth = engine.depth;
    } else if (device.modeDepth > 16 && D3D9CheckTextureFormat(D3DFMT_A8R8G8B8)) {
        // No format was requested, so the screen mode decides: a 32-bit mode gives 8888 at depth
        // 32, while a 16-bit mode goes to the 16-bit branch even if the device accepts A8R8G8B8.
        colour = kRasterFormat8888;
        raster->depth = 32;
    } else {
        // 1555 is taken without a check of its own; if the device refuses it, the failure appears
        // when the texture is created.
        colour = D3D9CheckTextureFormat(D3DFMT_A4R4G4B4) ? kRasterFormat4444 : kRasterFormat1555;
        raster->depth = 16;
    }
    *word = (*word & ~kRasterFormatPixelMask) | colour;
    return true;
}

// Does for camera textures what ChooseTextureFormat does for plain ones, but asks for
// render-target support, which includes the depth-stencil match. Palette bits pass through
// untouched; D3D9CameraTextureCreateObject refuses them.
bool ChooseCameraTextureFormat(Raster* raster, uint32_t* word)
{
    const D3D9NativeDevice& device = D3D9NativeDeviceGet();
    uint32_t colour = *word & kRasterFormatPixelMask;
    if (colour) {
        const D3D9EngineFormat engine = D3D9EngineFormatDescribe(colour);
        if (engine.d3dFormat == D3DFMT_UNKNOWN || !D3D9CheckRenderTargetFormat(engine.d3dFormat)) {
            return Fail(kErrorRasterFormat);
        }
        raster->depth = engine.depth;
    } else if (device.modeDepth != 16 && D3D9CheckRenderTargetFormat(D3DFMT_X8R8G8B8)) {
        colour = kRasterFormat888;
        raster->depth = 32;
    } else {
        // Reached in a 16-bit mode, or when X8R8G8B8 cannot be a render target. 565 is not
        // checked, since D3D9CameraTextureCreateObject can still fall back to the back buffer's
        // format.
        colour = kRasterFormat565;
        raster->depth = 16;
    }
    *word = (*word & ~kRasterFormatPixelMask) | colour;
    return true;
}

D3DFORMAT ChooseDepthStencilFormat()
{
    const D3D9NativeDevice& device = D3D9NativeDeviceGet();
    if (device.zBufferDepth == 16) {
        // D15S1 gives up one bit of depth for a stencil bit, so it is preferred where the device
        // accepts it.
        return D3D9CheckDepthSurfaceFormat(D3DFMT_D15S1) ? D3DFMT_D15S1 : D3DFMT_D16;
    }
    // Order is preference: the two formats with stencil bits come before D32, which has none. A
    // device that refuses D24S8 and D24X4S4 but accepts D32 gets D32; if all three are refused,
    // D24X8 is returned unchecked.
    for (D3DFORMAT format : {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32}) {
        if (D3D9CheckDepthSurfaceFormat(format)) {
            return format;
        }
    }
    return D3DFMT_D24X8;
}

// Zero asks Direct3D for the whole chain down to 1x1, so a 256x64 texture gets 9 levels; without
// the mipmap bit there is just the top level.
uint32_t LevelsFor(uint32_t word)
{
    return (word & kRasterFormatMipmap) ? 0 : 1;
}

// Expects a word whose format ChooseTextureFormat has already settled. On failure the error has
// been raised, the object is null and the palette has been given back, but the raster may keep its
// fitted size.
bool CreateTextureObject(Raster* raster, D3D9RasterExtension* body, uint32_t word)
{
    IDirect3DDevice9* device = Device();
    D3DFORMAT format;
    if (IsPalettised(word)) {
        const uint32_t colour = word & kRasterFormatPixelMask;
        if (colour != kRasterFormat888 && colour != kRasterFormat8888) {
            return FailDevice("Palletized texture can only be olRASTERFORMAT888 or olRASTERFORMAT8888.");
        }
        // The palette is taken before the texture, so the failure branch further down has to
        // release it.
        if (!D3D9PaletteAcquire(body)) {
            return Fail(kErrorOutOfMemory);
        }
        format = D3DFMT_P8;
    } else {
        format = D3DFORMAT(D3D9EngineFormatDescribe(word).d3dFormat);
    }
    body->hasAlpha = D3D9EngineFormatDescribe(word).hasAlpha;
    int32_t width = raster->width;
    int32_t height = raster->height;
    // The fitted size goes back into the raster before creation, so the raster and its texture
    // agree on their dimensions.
    D3D9FitRasterSize(&width, &height, word);
    raster->width = width;
    raster->height = height;
    const UINT levels = LevelsFor(word);
    const DWORD usage = (body->mipFlags & 0x0F) ? D3DUSAGE_AUTOGENMIPMAP : 0;
    // This value stands if there is no device, which sends that case through the same failure
    // branch as a refused creation.
    HRESULT result = D3DERR_NOTAVAILABLE;
    if (device && (body->cube & 0x0F)) {
        IDirect3DCubeTexture9* cube = nullptr;
        result =
            device->CreateCubeTexture(UINT(width), levels, usage, format, D3DPOOL_MANAGED, &cube, nullptr);
        body->object = cube;
    } else if (device && D3D9FormatIsDepth(format)) {
        IDirect3DTexture9* texture = nullptr;
        // Direct3D 9 allows depth-stencil usage only in the default pool, so this texture cannot
        // be managed like the colour ones. It has a single level whatever the mipmap bit says.
        result = device->CreateTexture(UINT(width), UINT(height), 1, D3DUSAGE_DEPTHSTENCIL, format,
                                       D3DPOOL_DEFAULT, &texture, nullptr);
        body->object = texture;
        if (SUCCEEDED(result)) {
            // Default-pool objects must be released before a device reset, while managed ones
            // survive it, so this raster is registered. D3D9RasterDestroy recognises it again by
            // its depth format.
            D3D9RasterListAdd(raster);
        }
    } else if (device) {
        IDirect3DTexture9* texture = nullptr;
        result = device->CreateTexture(UINT(width), UINT(height), levels, usage, format, D3DPOOL_MANAGED,
                                       &texture, nullptr);
        body->object = texture;
    }
    if (FAILED(result)) {
        body->object = nullptr;
        D3D9PaletteRelease(body);
        // Memory shortage keeps its own error code, so a caller can tell it from a format or size
        // that the device refused.
        return D3D9RanOutOfMemory(result) ? Fail(kErrorOutOfMemory) : FailDevice("Failed to create texture.");
    }
    body->format = format;
    if (format == D3DFMT_P8) {
        // A palettised texture is managed but still goes on the list; D3D9RasterDestroy takes it
        // off when it finds a palette.
        D3D9RasterListAdd(raster);
    }
    return true;
}

// Raises no error and returns the raw result, because the caller may want to try again with
// another format. After a failure body->object is null, so a second attempt starts clean.
HRESULT MakeCameraTexture(Raster* raster, D3D9RasterExtension* body, D3DFORMAT format, DWORD usage)
{
    IDirect3DDevice9* device = Device();
    if (!device) {
        return D3DERR_NOTAVAILABLE;
    }
    // The raster keeps bits 8 to 15 of the format word in one byte; shifting left by 8 puts the
    // mipmap bit back where LevelsFor tests it.
    const UINT levels = LevelsFor(uint32_t(raster->format) << 8);
    HRESULT result;
    if (body->cube & 0x0F) {
        IDirect3DCubeTexture9* cube = nullptr;
        result = device->CreateCubeTexture(UINT(raster->width), levels, usage, format, D3DPOOL_DEFAULT, &cube,
                                           nullptr);
        body->object = cube;
    } else {
        IDirect3DTexture9* texture = nullptr;
        result = device->CreateTexture(UINT(raster->width), UINT(raster->height), levels, usage, format,
                                       D3DPOOL_DEFAULT, &texture, nullptr);
        body->object = texture;
    }
    if (FAILED(result)) {
        body->object = nullptr;
    }
    return result;
}

} // namespace

// Works from the raster's stored format byte, not from a creation word, so format, size, mip flags
// and cube flag must be set beforehand. Adding the raster to the list is left to the caller.
bool D3D9CameraTextureCreateObject(Raster* raster, D3D9RasterExtension* body)
{
    const D3D9NativeDevice& device = D3D9NativeDeviceGet();
    const uint32_t word = uint32_t(raster->format) << 8;
    if (IsPalettised(word)) {
        return FailDevice("olRASTERTYPECAMERATEXTURE can not be palletized.");
    }
    D3DFORMAT format = D3DFORMAT(D3D9EngineFormatDescribe(word).d3dFormat);
    body->hasAlpha = D3D9EngineFormatDescribe(word).hasAlpha;
    int32_t width = raster->width;
    int32_t height = raster->height;
    // The word rebuilt from the format byte has lost its type bits, so the camera-texture type is
    // added again for the size fitting.
    D3D9FitRasterSize(&width, &height, word | kRasterTypeCameraTexture);
    raster->width = width;
    raster->height = height;
    if (device.device) {
        // Managed textures can be uploaded again later, so their video memory is freed first to
        // make room for this default-pool render target.
        device.device->EvictManagedResources();
    }
    const DWORD autoMip = (body->mipFlags & 0x0F) ? D3DUSAGE_AUTOGENMIPMAP : 0;
    HRESULT result = MakeCameraTexture(raster, body, format, D3DUSAGE_RENDERTARGET | autoMip);
    // A shortage ends the attempt here; the retry below is meant for a format the device refused.
    if (result == D3DERR_OUTOFVIDEOMEMORY) {
        return FailDevice("Out of video memory. Failed to create raster.");
    }
    if (FAILED(result)) {
        // The fallback stays a render target: a camera texture is drawn into.
        format = device.backBufferFormat;
        result = MakeCameraTexture(raster, body, format, D3DUSAGE_RENDERTARGET | autoMip);
        if (FAILED(result)) {
            return FailDevice("Failed to create raster.");
        }
        const D3D9FormatDescription described = D3D9FormatDescribe(format);
        // The raster must now describe the format it really got. The high nibble with the mipmap
        // and palette bits stays and the low one is replaced: 0x85 with a described nibble of 6
        // becomes 0x86.
        raster->format = uint8_t((raster->format & 0xF0) | (described.engineFormat >> 8));
        raster->depth = int32_t(device.modeDepth);
        body->hasAlpha = described.hasAlpha;
    }
    body->format = format;
    return true;
}

// Provides the depth surface, either by sharing the device's automatic one or by creating one. The
// kZBufferUsesAutoSurface flag records which, and D3D9RasterDestroy relies on it to decide about
// releasing.
bool D3D9ZBufferCreateObject(Raster* raster, D3D9RasterExtension* body)
{
    const D3D9NativeDevice& device = D3D9NativeDeviceGet();
    const D3DFORMAT format = ChooseDepthStencilFormat();
    body->hasAlpha = 0;
    body->format = format;
    // Both dimensions must equal the client area exactly; a 640x480 Z-buffer for an 800x600 window
    // gets a surface of its own.
    if (uint32_t(raster->width) == device.clientWidth && uint32_t(raster->height) == device.clientHeight &&
        device.autoDepthStencil) {
        body->object = device.autoDepthStencil;
        body->mipFlags = kZBufferUsesAutoSurface;
        return true;
    }
    body->mipFlags = 0;
    if (!device.device) {
        return FailDevice("Failed to create raster.");
    }
    device.device->EvictManagedResources();
    IDirect3DSurface9* surface = nullptr;
    // Negative or zero sizes are raised to 1. The multisample settings are the device's, because
    // Direct3D 9 wants a depth surface and its render target to agree on them.
    const HRESULT result = device.device->CreateDepthStencilSurface(
        UINT(raster->width > 0 ? raster->width : 1), UINT(raster->height > 0 ? raster->height : 1), format,
        device.multiSampleType, device.multiSampleQuality, 0, &surface, nullptr);
    if (FAILED(result)) {
        return FailDevice(result == D3DERR_OUTOFVIDEOMEMORY ? "Out of video memory. Failed to create raster."
                                                            : "Failed to create raster.");
    }
    body->object = surface;
    return true;
}

// Runs in a fixed order: reset the raster and extension, settle the format for the type, leave
// early for an empty size, then create the object. Returns 1 on success and 0 after raising an
// error.
int32_t D3D9RasterCreate(void*, void* object, int32_t wordArgument)
{
    auto* raster = static_cast<Raster*>(object);
    D3D9RasterExtension* body = D3D9RasterGetExtension(raster);
    const D3D9NativeDevice& device = D3D9NativeDeviceGet();
    uint32_t word = uint32_t(wordArgument);
    const uint32_t type = word & kRasterTypeMask;
    raster->type = uint8_t(type);
    raster->flags = uint8_t(word & 0xF8);
    raster->pixels = nullptr;
    raster->palette = nullptr;
    // The extension is reset before the first possible failure, so no early return leaves stale
    // pointers for D3D9RasterDestroy to release.
    body->object = nullptr;
    body->palette = nullptr;
    body->hasAlpha = 0;
    body->cube = 0;
    body->mipFlags = 0;
    body->lockedLevel = 255;
    body->lockedSurface = nullptr;
    body->format = 0;
    // The valid type numbers have a gap at 3, so an upper bound alone would let that value through
    // to the default case.
    if (type > kRasterTypeCameraTexture || type == 3) {
        return Fail(kErrorRasterFormat);
    }
    const uint32_t colour = word & kRasterFormatPixelMask;
    switch (type) {
    case kRasterTypeNormal:
    case kRasterTypeTexture:
        if (!ChooseTextureFormat(raster, &word)) {
            return 0;
        }
        // Automatic levels need both mip bits, a format without a palette and the device's
        // consent. If the device declines, the mipmap bit still gives a full chain through
        // LevelsFor, only without automatic generation.
        if (!IsPalettised(word) && (word & kMipBitsBoth) == kMipBitsBoth &&
            D3D9CheckAutoMipmapTexture(D3D9EngineFormatDescribe(word).d3dFormat)) {
            body->mipFlags |= 1;
        }
        break;
    case kRasterTypeZBuffer: {
        // The format of a Z-buffer follows from the device: a caller may leave it open or name
        // exactly this one, and anything else is an error.
        const uint32_t wanted = device.zBufferDepth == 16 ? kRasterFormat16 : kRasterFormat32;
        if (colour && colour != wanted) {
            return Fail(kErrorRasterFormat);
        }
        word = (word & ~kRasterFormatPixelMask) | wanted;
        raster->depth = D3D9EngineFormatDescribe(wanted).depth;
        break;
    }
    case kRasterTypeCamera: {
        // A camera raster stands for the back buffer, so it can only have the back buffer's
        // format.
        const uint32_t wanted = D3D9FormatDescribe(device.backBufferFormat).engineFormat;
        if (colour && colour != wanted) {
            return Fail(kErrorRasterFormat);
        }
        word = (word & ~kRasterFormatPixelMask) | wanted;
        raster->depth = int32_t(device.modeDepth);
        break;
    }
    default: // camera texture
        if (!ChooseCameraTextureFormat(raster, &word)) {
            return 0;
        }
        if ((word & kMipBitsBoth) == kMipBitsBoth &&
            D3D9CheckAutoMipmapRenderTarget(D3D9EngineFormatDescribe(word).d3dFormat)) {
            body->mipFlags |= 1;
        }
        break;
    }
    // Must be stored before the object is made, because D3D9CameraTextureCreateObject and
    // MakeCameraTexture read the format from the raster and not from the word.
    raster->format = uint8_t(word >> 8);
    const bool noPixels = (raster->flags & kRasterFlagNoPixels) != 0;
    // An empty raster succeeds without a device object, but only after its type and format have
    // passed the checks above.
    if (raster->width == 0 || raster->height == 0) {
        if (raster->depth == 0) {
            raster->depth = 16;
        }
        raster->flags = kRasterFlagNoPixels;
        raster->stride = 0;
        if (type == kRasterTypeCamera) {
            // Camera rasters are listed even when empty; D3D9RasterDestroy takes them off again,
            // also when they have since become a child of another raster.
            D3D9RasterListAdd(raster);
        }
        return 1;
    }
    switch (type) {
    case kRasterTypeNormal:
    case kRasterTypeTexture:
        // The || binds tighter than the ?:, so a raster without pixels returns 1 and
        // CreateTextureObject is never called for it.
        return noPixels || CreateTextureObject(raster, body, word) ? 1 : 0;
    case kRasterTypeZBuffer:
        if (noPixels) {
            return 1;
        }
        if (!D3D9ZBufferCreateObject(raster, body)) {
            return 0;
        }
        D3D9RasterListAdd(raster);
        return 1;
    case kRasterTypeCamera:
        // A size equal to the client area passes: with an 800x600 window, 800x600 is accepted and
        // 801x600 is refused.
        if (!noPixels && (uint32_t(raster->width) > device.clientWidth ||
                          uint32_t(raster->height) > device.clientHeight)) {
            return FailDevice("Camera raster is too big.");
        }
        // Replaces the mode depth set earlier with the colour depth of the back buffer. No object
        // is created, so the raster is marked as having no pixels.
        raster->depth = int32_t(D3D9FormatColourDepth(device.backBufferFormat));
        raster->stride = 0;
        raster->pixels = nullptr;
        raster->flags = kRasterFlagNoPixels;
        raster->originalWidth = raster->width;
        raster->originalHeight = raster->height;
        body->format = device.backBufferFormat;
        body->hasAlpha = D3D9FormatDescribe(device.backBufferFormat).hasAlpha;
        D3D9RasterListAdd(raster);
        return 1;
    default:
        if (noPixels) {
            return 1;
        }
        if (!D3D9CameraTextureCreateObject(raster, body)) {
            return 0;
        }
        D3D9RasterListAdd(raster);
        return 1;
    }
}

// Undoes creation by type: unbind, leave the list, give back the palette, then drop the object's
// reference. Objects the raster merely borrowed are cleared without a Release.
int32_t D3D9RasterDestroy(void*, void* object, int32_t)
{
    auto* raster = static_cast<Raster*>(object);
    D3D9RasterExtension* body = D3D9RasterGetExtension(raster);
    // A raster being destroyed must not stay bound to a texture stage.
    for (uint32_t stage = 0; stage < 8; ++stage) {
        if (D3D9GetTexture(stage) == raster) {
            D3D9SetStageRaster(nullptr, stage);
        }
    }
    // A top-level raster is its own parent. A child draws on its parent's object and so has
    // nothing to release, only a list entry if it is a camera raster.
    if (raster->parent != raster) {
        if (raster->type == kRasterTypeCamera) {
            D3D9RasterListRemove(raster);
        }
        return 1;
    }
    const bool noPixels = (raster->flags & kRasterFlagNoPixels) != 0;
    switch (raster->type) {
    case kRasterTypeNormal:
    case kRasterTypeTexture:
        // The flag alone is not enough: D3D9RasterCreateExplicit can destroy a raster that is
        // still marked as having no pixels but already owns a texture.
        if (noPixels && !body->object) {
            return 1;
        }
        // Mirrors the two cases in which CreateTextureObject adds to the list. The palette has to
        // be tested before D3D9PaletteRelease gives it up.
        if (body->palette || D3D9FormatIsDepth(body->format)) {
            D3D9RasterListRemove(raster);
        }
        D3D9PaletteRelease(body);
        break;
    case kRasterTypeZBuffer:
        if (noPixels && !body->object) {
            return 1;
        }
        D3D9RasterListRemove(raster);
        // The raster holds no reference to the shared surface, so the pointer is cleared to keep
        // the Release at the end from taking away the device's own.
        if (body->mipFlags & kZBufferUsesAutoSurface) {
            body->object = nullptr; // the device's own surface
        }
        break;
    case kRasterTypeCamera:
        D3D9RasterListRemove(raster);
        body->object = nullptr; // a swap chain's back buffer is held without a reference
        return 1;
    case kRasterTypeCameraTexture:
        if (noPixels && !body->object) {
            return 1;
        }
        D3D9RasterListRemove(raster);
        break;
    default:
        return Fail(kErrorRasterFormat);
    }
    if (body->object) {
        body->object->Release();
        body->object = nullptr;
    }
    return 1;
}

// Gives the caller the palette's memory through out. The palette is looked up on the top raster,
// but the lock flags go on the raster passed in, so the unlock must be made on that same raster.
int32_t D3D9RasterLockPalette(void* out, void* object, int32_t mode)
{
    auto* raster = static_cast<Raster*>(object);
    D3D9RasterExtension* body = D3D9RasterGetExtension(D3D9RasterGetTop(raster));
    const bool typeOk = raster->type == kRasterTypeNormal || raster->type == kRasterTypeTexture ||
                        raster->type == kRasterTypeCameraTexture;
    if (!typeOk || !body->palette) {
        return Fail(kErrorRasterLock);
    }
    raster->palette = static_cast<uint8_t*>(body->palette);
    raster->privateFlags |= kRasterPrivatePaletteLocked;
    if (mode & kRasterLockWrite) {
        raster->privateFlags |= kRasterPrivatePaletteLockedWrite;
    }
    *static_cast<uint8_t**>(out) = raster->palette;
    return 1;
}

int32_t D3D9RasterUnlockPalette(void*, void* object, int32_t)
{
    auto* raster = static_cast<Raster*>(object);
    D3D9RasterExtension* body = D3D9RasterGetExtension(D3D9RasterGetTop(raster));
    const bool typeOk = raster->type == kRasterTypeNormal || raster->type == kRasterTypeTexture ||
                        raster->type == kRasterTypeCameraTexture;
    if (!typeOk || !(raster->privateFlags & kRasterPrivatePaletteLocked)) {
        return Fail(kErrorRasterNotLocked);
    }
    // The palette is sent on only after a write lock; a lock for reading ends without touching the
    // device.
    if ((raster->privateFlags & kRasterPrivatePaletteLockedWrite) && body->palette) {
        D3D9PaletteSend(body);
    }
    raster->palette = nullptr;
    raster->privateFlags &= uint8_t(~(kRasterPrivatePaletteLocked | kRasterPrivatePaletteLockedWrite));
    return 1;
}

int32_t D3D9RasterGetMipLevels(void* out, void* object, int32_t)
{
    Raster* top = D3D9RasterGetTop(static_cast<Raster*>(object));
    D3D9RasterExtension* body = D3D9RasterGetExtension(top);
    int32_t levels = 1;
    if (top->type == kRasterTypeNormal || top->type == kRasterTypeTexture ||
        top->type == kRasterTypeCameraTexture) {
        if (body->object) {
            // The cast holds because these three types store textures; a Z-buffer stores a plain
            // surface, which is why other types keep the answer 1.
            levels = int32_t(static_cast<IDirect3DBaseTexture9*>(body->object)->GetLevelCount());
        } else {
            const int32_t largest = top->width > top->height ? top->width : top->height;
            // Without an object the count is worked out from the longer side: 256x64 has a floor
            // logarithm of 8 and so 9 levels, from 256 down to 1.
            levels = Log2Floor(uint32_t(largest > 0 ? largest : 0)) + 1;
        }
    }
    *static_cast<int32_t*>(out) = levels;
    return 1;
}

// Copies only the description. The child gets no device object or palette of its own, and the
// palette and mip-level calls find the parent's through D3D9RasterGetTop.
int32_t D3D9RasterSubRaster(void* subObject, void* parentObject, int32_t)
{
    auto* sub = static_cast<Raster*>(subObject);
    const auto* parent = static_cast<const Raster*>(parentObject);
    sub->stride = parent->stride;
    sub->depth = parent->depth;
    sub->type = parent->type;
    sub->format = parent->format;
    return 1;
}

// Makes a raster around one exact Direct3D format, bypassing the format choice of
// D3D9RasterCreate. Returns null on failure, with the half-made raster already destroyed.
Raster* D3D9RasterCreateFromFormat(int32_t width, int32_t height, uint32_t d3dFormat, uint32_t word)
{
    const uint32_t type = word & kRasterTypeMask;
    if (type == kRasterTypeNormal || type == kRasterTypeZBuffer) {
        // With both bits gone, these types get a single level and no automatic generation.
        word &= ~kMipBitsBoth;
    }
    // The device object is made here, in the explicit format.
    Raster* raster = RasterCreate(width, height, 0, (word & ~kRasterFormatPixelMask) | kRasterFlagNoPixels);
    if (!raster) {
        return nullptr;
    }
    D3D9RasterExtension* body = D3D9RasterGetExtension(raster);
    const D3D9NativeDevice& device = D3D9NativeDeviceGet();
    if ((word & kMipBitsBoth) == kMipBitsBoth && D3D9CheckAutoMipmapTexture(d3dFormat)) {
        body->mipFlags |= 1;
    }
    DWORD usage = (body->mipFlags & 0x0F) ? D3DUSAGE_AUTOGENMIPMAP : 0;
    D3DPOOL pool = D3DPOOL_MANAGED;
    bool accepted;
    // The use decides check, usage and pool together: render targets and depth textures must live
    // in the default pool, everything else is managed.
    if (type == kRasterTypeCameraTexture) {
        accepted = D3D9CheckRenderTargetFormat(d3dFormat);
        usage |= D3DUSAGE_RENDERTARGET;
        pool = D3DPOOL_DEFAULT;
    } else if (D3D9FormatIsDepth(d3dFormat)) {
        accepted = D3D9CheckDepthTextureFormat(d3dFormat);
        usage |= D3DUSAGE_DEPTHSTENCIL;
        pool = D3DPOOL_DEFAULT;
    } else {
        accepted = D3D9CheckTextureFormat(d3dFormat);
    }
    IDirect3DTexture9* texture = nullptr;
    // The tests run left to right, so CreateTexture is reached only with an accepted format, a
    // device and a positive size.
    if (!accepted || !device.device || width <= 0 || height <= 0 ||
        FAILED(device.device->CreateTexture(UINT(width), UINT(height), LevelsFor(word), usage,
                                            D3DFORMAT(d3dFormat), pool, &texture, nullptr))) {
        RasterDestroy(raster);
        return nullptr;
    }
    body->object = texture;
    body->format = d3dFormat;
    raster->width = width;
    raster->height = height;
    raster->flags &= uint8_t(~kRasterFlagNoPixels);
    // Clears the format nibble and keeps the high bits; the nibble is filled in below from the
    // format actually created.
    raster->format &= 0xF0;
    if (pool == D3DPOOL_DEFAULT) {
        D3D9RasterListAdd(raster);
    }
    if (DxtIsFormat(d3dFormat)) {
        // The low nibble carries the automatic-mipmap flag and 0x10 marks a compressed format, so
        // an automatically mipmapped one ends up as 0x11.
        body->mipFlags = uint8_t((body->mipFlags & 0x0F) | 0x10);
        raster->depth = 16;
        body->hasAlpha = d3dFormat == D3DFMT_DXT1 ? 0 : 1;
        raster->format |= d3dFormat == D3DFMT_DXT1 ? 0x02 : 0x03;
        return raster;
    }
    const D3D9FormatDescription described = D3D9FormatDescribe(d3dFormat);
    body->hasAlpha = described.hasAlpha;
    raster->depth = described.depth;
    raster->format |= uint8_t((described.engineFormat >> 8) & 0x0F);
    body->mipFlags &= 0x0F;
    if (d3dFormat == D3DFMT_P8) {
        raster->format |= uint8_t(kRasterFormatPal8 >> 8);
        // The texture is already attached to the raster, so if no palette can be had,
        // RasterDestroy releases it too.
        if (!D3D9PaletteAcquire(body)) {
            RasterDestroy(raster);
            return nullptr;
        }
        D3D9RasterListAdd(raster);
    }
    return raster;
}

bool D3D9RasterConvertViaImage(Raster* raster)
{
    return D3D9RasterRecreateFromImage(raster);
}

// Builds a managed texture or cube texture from the request as given, with no format check
// beforehand; the device's own result decides. Returns null on failure.
Raster* D3D9RasterCreateExplicit(const D3D9ExplicitRequest* request)
{
    const D3D9NativeDevice& device = D3D9NativeDeviceGet();
    Raster* raster =
        RasterCreate(request->width, request->height, request->depth, request->word | kRasterFlagNoPixels);
    if (!raster) {
        return nullptr;
    }
    D3D9RasterExtension* body = D3D9RasterGetExtension(raster);
    const D3DFORMAT format = D3DFORMAT(request->d3dFormat);
    const DWORD usage = request->autoMipmaps ? D3DUSAGE_AUTOGENMIPMAP : 0;
    HRESULT result = D3DERR_NOTAVAILABLE;
    if (device.device && request->cube) {
        IDirect3DCubeTexture9* cube = nullptr;
        result = device.device->CreateCubeTexture(UINT(request->width), request->levels, usage, format,
                                                  D3DPOOL_MANAGED, &cube, nullptr);
        body->object = cube;
    } else if (device.device) {
        IDirect3DTexture9* texture = nullptr;
        result = device.device->CreateTexture(UINT(request->width), UINT(request->height), request->levels,
                                              usage, format, D3DPOOL_MANAGED, &texture, nullptr);
        body->object = texture;
    }
    // The palette is requested only once the texture exists. If that request fails, body->object
    // stays set so that RasterDestroy releases the texture; after a failed creation it is cleared
    // instead.
    if (FAILED(result) || (format == D3DFMT_P8 && !D3D9PaletteAcquire(body))) {
        if (FAILED(result)) {
            body->object = nullptr;
        }
        RasterDestroy(raster);
        return nullptr;
    }
    if (format == D3DFMT_P8) {
        D3D9RasterListAdd(raster);
    }
    raster->width = request->width;
    raster->height = request->height;
    raster->flags &= uint8_t(~kRasterFlagNoPixels);
    body->format = format;
    body->cube = request->cube ? 1 : 0;
    // Uses the same layout as D3D9RasterCreateFromFormat: 1 for automatic levels, 0x10 for
    // compressed formats, 0x11 for both.
    body->mipFlags = uint8_t((request->autoMipmaps ? 1 : 0) | (DxtIsFormat(format) ? 0x10 : 0));
    return raster;
}
