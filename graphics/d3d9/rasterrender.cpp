// Raster drawing in the current context raster: textured quads into camera
// rasters, surface copies between rasters, and clears of the context.

#include "graphics/d3d9/rasterrender.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "graphics/core/error.h"
#include "graphics/core/pluginids.h"
#include "graphics/core/raster.h"
#include "graphics/d3d9/d3d9cache.h"
#include "graphics/d3d9/d3d9device.h"
#include "graphics/d3d9/d3d9im2d.h"
#include "graphics/d3d9/d3d9renderstate.h"
#include "graphics/d3d9/driverstate.h"
#include "graphics/d3d9/nativerasterlist.h"
#include "graphics/d3d9/pixelformat.h"
#include "graphics/d3d9/rasterext.h"

namespace {

Raster* gContext;

/// Plain error of an unsupported source/destination pair.
constexpr uint32_t kErrorRenderCombination = 2;

int32_t RefuseCombination()
{
    ErrorRaise(kPluginIdD3D9Raster,
               ErrorCode(kErrorRenderCombination, "SRC, DST Raster render combination not supported"));
    return 0;
}

bool IsCameraKind(const Raster* raster)
{
    return raster->type == kRasterTypeCamera || raster->type == kRasterTypeCameraTexture;
}

D3DTEXTUREFILTERTYPE CopyFilter(bool scaled)
{
    const DWORD caps = D3D9State().caps.StretchRectFilterCaps;
    if (scaled && (caps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR))) {
        return D3DTEXF_LINEAR;
    }
    if (!scaled && (caps & (D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT))) {
        return D3DTEXF_POINT;
    }
    return D3DTEXF_NONE;
}

/// The surface behind a top raster, with a reference.
IDirect3DSurface9* SurfaceOf(Raster* top)
{
    D3D9DriverState& s = D3D9State();
    if (top->type == kRasterTypeCamera) {
        D3D9RasterExtension* body = D3D9RasterGetExtension(top);
        IDirect3DSurface9* surface =
            body->swapChain ? static_cast<IDirect3DSurface9*>(body->object) : s.defaultRenderTarget;
        if (surface) {
            surface->AddRef();
        }
        return surface;
    }
    return D3D9RasterGetSurface(top);
}

int32_t SurfaceCopy(Raster* source, const RasterRect& destination, bool scaled)
{
    Raster* sourceTop = D3D9RasterGetTop(source);
    Raster* contextTop = D3D9RasterGetTop(gContext);
    IDirect3DSurface9* from = SurfaceOf(sourceTop);
    IDirect3DSurface9* to = SurfaceOf(contextTop);
    HRESULT result = D3DERR_INVALIDCALL;
    if (from && to) {
        IDirect3DDevice9* device = D3D9State().device;
        const RECT sourceRect = {source->xOffset, source->yOffset, source->xOffset + source->width,
                                 source->yOffset + source->height};
        const LONG x = gContext->xOffset + destination.x;
        const LONG y = gContext->yOffset + destination.y;
        const RECT destinationRect = {x, y, x + destination.width, y + destination.height};
        const POINT point = {x, y};
        if (IsCameraKind(sourceTop) && IsCameraKind(contextTop)) {
            result = device->StretchRect(from, &sourceRect, to, &destinationRect, CopyFilter(scaled));
        } else if (IsCameraKind(contextTop)) {
            result = device->UpdateSurface(from, &sourceRect, to, &point);
        } else if (IsCameraKind(sourceTop)) {
            result = device->GetRenderTargetData(from, to);
        } else {
            result = device->UpdateSurface(from, &sourceRect, to, &point);
        }
    }
    if (from) {
        from->Release();
    }
    if (to) {
        to->Release();
    }
    return SUCCEEDED(result) ? 1 : 0;
}

int32_t TexturedQuad(Raster* source, const RasterRect& rect, bool scaled, bool blend)
{
    D3D9DriverState& s = D3D9State();
    Raster* top = D3D9RasterGetTop(source);
    const bool cameraContext = gContext->type == kRasterTypeCamera;
    bool intoTexture = false;
    if (!cameraContext) {
        intoTexture = D3D9SetRenderTargetRaster(0, D3D9RasterGetTop(gContext));
    }
    if (!intoTexture) {
        D3D9SetRenderTarget(0, s.defaultRenderTarget);
    }
    // The quad is drawn without depth; whatever depth-stencil was bound comes
    // back afterwards, so that drawing after it in the same update keeps its depth.
    const uintptr_t savedDepth = D3D9GetBindingCache()->depthStencil;
    IDirect3DSurface9* depthAfter = savedDepth == kD3D9CacheUnset
                                        ? s.defaultDepthStencil
                                        : reinterpret_cast<IDirect3DSurface9*>(savedDepth);
    D3D9SetDepthStencilSurface(nullptr);
    const D3DVIEWPORT9 viewport = {DWORD(gContext->xOffset),
                                   DWORD(gContext->yOffset),
                                   DWORD(gContext->width),
                                   DWORD(gContext->height),
                                   0.0f,
                                   1.0f};
    s.device->SetViewport(&viewport);

    int32_t result = 1;
    if (D3D9TestDeviceAndBeginScene()) {
        const float x = float(rect.x), y = float(rect.y);
        const float w = float(scaled ? rect.width : source->width);
        const float h = float(scaled ? rect.height : source->height);
        const float u0 = float(source->xOffset) / float(top->width);
        const float v0 = float(source->yOffset) / float(top->height);
        const float u1 = float(source->xOffset + source->width) / float(top->width);
        const float v1 = float(source->yOffset + source->height) / float(top->height);
        Im2DVertex quad[4] = {
            {x, y, 0.0f, 1.0f, 0xFFFFFFFF, u0, v0},
            {x, y + h, 0.0f, 1.0f, 0xFFFFFFFF, u0, v1},
            {x + w, y, 0.0f, 1.0f, 0xFFFFFFFF, u1, v0},
            {x + w, y + h, 0.0f, 1.0f, 0xFFFFFFFF, u1, v1},
        };
        constexpr int32_t kSaved[7] = {kRenderStateSrcBlend,          kRenderStateDestBlend,
                                       kRenderStateVertexAlphaEnable, kRenderStateFogEnable,
                                       kRenderStateTextureFilter,     kRenderStateTextureAddressU,
                                       kRenderStateTextureAddressV};
        uint32_t saved[7] = {};
        for (int i = 0; i < 7; ++i) {
            D3D9RenderStateGet(kSaved[i], &saved[i]);
        }
        Raster* savedRaster = nullptr;
        D3D9RenderStateGet(kRenderStateTextureRaster, &savedRaster);
        uint32_t zEnable = 0, cullMode = 0, blending = 0, alphaTest = 0;
        D3D9GetRenderState(D3DRS_ZENABLE, &zEnable);
        D3D9GetRenderState(D3DRS_CULLMODE, &cullMode);
        D3D9GetRenderState(D3DRS_ALPHABLENDENABLE, &blending);
        D3D9GetRenderState(D3DRS_ALPHATESTENABLE, &alphaTest);

        D3D9SetStageRaster(source, 0);
        if (blend && D3D9RasterHasAlpha(top)) {
            D3D9SetVertexAlphaEnable(1);
            D3D9SetSrcBlend(D3DBLEND_SRCALPHA);
            D3D9SetDestBlend(D3DBLEND_INVSRCALPHA);
        } else {
            D3D9SetVertexAlphaEnable(0);
            // A source with alpha turns blending on with its binding: the
            // unblended entry draws it opaque all the same.
            D3D9SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
            D3D9SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        }
        D3D9RenderStateSet(kRenderStateFogEnable, nullptr);
        D3D9RenderStateSet(kRenderStateTextureFilter, reinterpret_cast<void*>(uintptr_t(scaled ? 2 : 1)));
        D3D9RenderStateSet(kRenderStateTextureAddress, reinterpret_cast<void*>(uintptr_t(D3DTADDRESS_CLAMP)));
        D3D9SetRenderState(D3DRS_ZENABLE, 0);
        D3D9SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        result = D3D9Im2DRenderPrimitive(kIm2DTriStrip, quad, 4);

        for (int i = 0; i < 5; ++i) {
            D3D9RenderStateSet(kSaved[i], reinterpret_cast<void*>(uintptr_t(saved[i])));
        }
        D3D9SetStageRaster(savedRaster, 0);
        D3D9RenderStateSet(kRenderStateTextureAddressU, reinterpret_cast<void*>(uintptr_t(saved[5])));
        D3D9RenderStateSet(kRenderStateTextureAddressV, reinterpret_cast<void*>(uintptr_t(saved[6])));
        D3D9SetRenderState(D3DRS_ZENABLE, zEnable);
        D3D9SetRenderState(D3DRS_CULLMODE, cullMode);
        D3D9SetRenderState(D3DRS_ALPHABLENDENABLE, blending);
        D3D9SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
    }
    if (cameraContext) {
        D3D9SetDepthStencilSurface(depthAfter);
        return result;
    }
    if (!intoTexture && gContext->type == kRasterTypeCameraTexture) {
        // Drawn into the back buffer: copy the context's rectangle into its texture.
        IDirect3DSurface9* surface = D3D9RasterGetSurface(D3D9RasterGetTop(gContext));
        if (surface) {
            const RECT area = {gContext->xOffset, gContext->yOffset, gContext->xOffset + gContext->width,
                               gContext->yOffset + gContext->height};
            s.device->StretchRect(s.defaultRenderTarget, &area, surface, &area, CopyFilter(scaled));
            surface->Release();
        }
    } else {
        D3D9SetRenderTarget(0, s.defaultRenderTarget);
    }
    // After the copy through the back buffer the depth-stencil comes back at once.
    D3D9SetDepthStencilSurface(depthAfter);
    return result;
}

int32_t Render(Raster* source, const RasterRect& rect, bool scaled, bool blend)
{
    // The raster module's blank bottom context has no pixels and no device body.
    if (!gContext || !source || !D3D9State().device || gContext->width <= 0 || gContext->height <= 0) {
        return RefuseCombination();
    }
    const uint8_t sourceType = D3D9RasterGetTop(source)->type;
    switch (gContext->type) {
    case kRasterTypeNormal:
    case kRasterTypeTexture:
        if (sourceType == kRasterTypeZBuffer || !SurfaceCopy(source, rect, scaled)) {
            return RefuseCombination();
        }
        return 1;
    case kRasterTypeCamera:
    case kRasterTypeCameraTexture:
        if (sourceType == kRasterTypeZBuffer) {
            return RefuseCombination();
        }
        if (sourceType == kRasterTypeCamera) {
            return SurfaceCopy(source, rect, scaled) ? 1 : RefuseCombination();
        }
        return TexturedQuad(source, rect, scaled, blend);
    default:
        return RefuseCombination();
    }
}

/// Bits of red, green, blue and alpha of a 16-bit format; 8 where the
/// format's conversion gives whole bytes (or alpha 0 and 255 only).
struct ChannelBits
{
    int red, green, blue, alpha;
};

ChannelBits BitsOf(uint32_t formatWord)
{
    switch (formatWord & kRasterFormatPixelMask) {
    case kRasterFormat1555:
    case kRasterFormat555:
        return {5, 5, 5, 8};
    case kRasterFormat565:
        return {5, 6, 5, 8};
    case kRasterFormat4444:
        return {4, 4, 4, 4};
    default:
        return {8, 8, 8, 8};
    }
}

/// A channel of `bits` bits, held in the top of a byte, with its bits
/// repeated below: the byte the device shows for it.
uint32_t Widen(uint32_t channel, int bits)
{
    uint32_t wide = channel;
    for (int shift = bits; shift < 8; shift += bits) {
        wide |= channel >> shift;
    }
    return wide;
}

/// A device pixel of the context's format as an A8R8G8B8 colour: the pixel's
/// RGBA by the format's own conversion, each channel then filled below its
/// bits. The conversion alone leaves those bits 0 (5-bit 31 is 248), and the
/// device rounds such a colour to the next lower value (30) when it stores it
/// into a surface of the context's format; filled, the colour is the one the
/// pixel value shows and the clear stores the value itself. False for a
/// format without conversion.
bool PixelToColour(const Raster* context, uint32_t pixel, D3DCOLOR* colour)
{
    if (context->depth == 32) {
        *colour = pixel;
        return true;
    }
    const uint32_t formatWord = uint32_t(context->format) << 8;
    uint8_t rgba[4];
    if (!D3D9PixelToColour(pixel, formatWord, rgba)) {
        ErrorRaise(0, kErrorRasterFormat);
        return false;
    }
    const ChannelBits bits = BitsOf(formatWord);
    *colour = Widen(rgba[3], bits.alpha) << 24 | Widen(rgba[0], bits.red) << 16 |
              Widen(rgba[1], bits.green) << 8 | Widen(rgba[2], bits.blue);
    return true;
}

/// The index of the palette entry nearest to the colour whose red, green,
/// blue and alpha are the pixel value's bytes from the lowest: least sum of
/// squared differences, the first on ties.
uint8_t NearestPaletteIndex(const PALETTEENTRY* entries, uint32_t pixel)
{
    const int32_t wanted[4] = {int32_t(pixel & 0xFF), int32_t(pixel >> 8 & 0xFF), int32_t(pixel >> 16 & 0xFF),
                               int32_t(pixel >> 24)};
    uint32_t best = 0;
    int32_t bestDistance = INT32_MAX;
    for (uint32_t i = 0; i < 256 && bestDistance != 0; ++i) {
        const int32_t have[4] = {entries[i].peRed, entries[i].peGreen, entries[i].peBlue, entries[i].peFlags};
        int32_t distance = 0;
        for (int channel = 0; channel < 4; ++channel) {
            distance += (have[channel] - wanted[channel]) * (have[channel] - wanted[channel]);
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return uint8_t(best);
}

/// Fills the rectangle (already inside the context) of a lockable context.
int32_t FillPixels(const RasterRect& rect, uint32_t pixel)
{
    const int32_t depth = gContext->depth;
    uint8_t byte = uint8_t(pixel);
    if (depth == 8) {
        // Without a palette an 8-bit value (luminance) is its own pixel.
        const auto* palette =
            static_cast<const D3D9PaletteBlock*>(D3D9RasterGetExtension(D3D9RasterGetTop(gContext))->palette);
        if (palette) {
            byte = NearestPaletteIndex(palette->entries, pixel);
        }
    }
    uint8_t* pixels = RasterLock(gContext, 0, kRasterLockWrite);
    if (!pixels) {
        return 0;
    }
    const uint16_t half = uint16_t(pixel);
    for (int32_t row = rect.y; row < rect.y + rect.height; ++row) {
        uint8_t* line = pixels + ptrdiff_t(row) * gContext->stride;
        for (int32_t column = rect.x; column < rect.x + rect.width; ++column) {
            if (depth == 32) {
                std::memcpy(line + column * 4, &pixel, 4);
            } else if (depth == 16) {
                std::memcpy(line + column * 2, &half, 2);
            } else if (depth == 8) {
                line[column] = byte;
            }
        }
    }
    RasterUnlock(gContext);
    return 1;
}

/// Clips the rectangle to the context; false for a negative size.
bool ClipToContext(const RasterRect& rect, RasterRect* clipped)
{
    if (rect.width < 0 || rect.height < 0) {
        return false;
    }
    const int64_t x0 = std::max<int64_t>(rect.x, 0);
    const int64_t y0 = std::max<int64_t>(rect.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(rect.x) + rect.width, gContext->width);
    const int64_t y1 = std::min<int64_t>(int64_t(rect.y) + rect.height, gContext->height);
    *clipped = {int32_t(x0), int32_t(y0), int32_t(std::max<int64_t>(x1 - x0, 0)),
                int32_t(std::max<int64_t>(y1 - y0, 0))};
    return true;
}

} // namespace

int32_t D3D9RasterSetContext(void*, void* raster, int32_t)
{
    gContext = static_cast<Raster*>(raster);
    return 1;
}

int32_t D3D9RasterRender(void* raster, void* position, int32_t)
{
    const auto* point = static_cast<const RasterPoint*>(position);
    return Render(
        static_cast<Raster*>(raster),
        {point->x, point->y, static_cast<Raster*>(raster)->width, static_cast<Raster*>(raster)->height},
        false, true);
}

int32_t D3D9RasterRenderScaled(void* raster, void* rectangle, int32_t)
{
    return Render(static_cast<Raster*>(raster), *static_cast<const RasterRect*>(rectangle), true, true);
}

int32_t D3D9RasterRenderFast(void* raster, void* position, int32_t)
{
    const auto* point = static_cast<const RasterPoint*>(position);
    return Render(
        static_cast<Raster*>(raster),
        {point->x, point->y, static_cast<Raster*>(raster)->width, static_cast<Raster*>(raster)->height},
        false, false);
}

int32_t D3D9RasterClearRect(void*, void* rectangle, int32_t pixel)
{
    D3D9DriverState& s = D3D9State();
    if (!gContext || !rectangle || !s.device || gContext->width <= 0 || gContext->height <= 0) {
        return 0;
    }
    // Only the part of the rectangle on the context is cleared: the fills
    // below write straight into the context's pixels.
    RasterRect rect;
    if (!ClipToContext(*static_cast<const RasterRect*>(rectangle), &rect)) {
        return 0;
    }
    if (rect.width == 0 || rect.height == 0) {
        return 1;
    }
    Raster* top = D3D9RasterGetTop(gContext);
    const LONG x = gContext->xOffset + rect.x;
    const LONG y = gContext->yOffset + rect.y;
    const D3DRECT area = {x, y, x + rect.width, y + rect.height};
    D3DCOLOR colour = 0;
    switch (gContext->type) {
    case kRasterTypeZBuffer: {
        auto* depth = static_cast<IDirect3DSurface9*>(D3D9RasterGetExtension(top)->object);
        D3D9SetDepthStencilSurface(depth ? depth : s.defaultDepthStencil);
        const HRESULT result = s.device->Clear(1, &area, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        D3D9SetDepthStencilSurface(s.defaultDepthStencil);
        return SUCCEEDED(result) ? 1 : 0;
    }
    case kRasterTypeCamera:
        if (!PixelToColour(gContext, uint32_t(pixel), &colour)) {
            return 0;
        }
        D3D9SetRenderTarget(0, s.defaultRenderTarget);
        D3D9SetDepthStencilSurface(s.defaultDepthStencil);
        return SUCCEEDED(s.device->Clear(1, &area, D3DCLEAR_TARGET, colour, 1.0f, 0)) ? 1 : 0;
    case kRasterTypeCameraTexture: {
        if (!PixelToColour(gContext, uint32_t(pixel), &colour)) {
            return 0;
        }
        IDirect3DSurface9* surface = D3D9RasterGetSurface(top);
        if (!surface) {
            return 0;
        }
        const RECT fill = {area.x1, area.y1, area.x2, area.y2};
        const HRESULT result = s.device->ColorFill(surface, &fill, colour);
        surface->Release();
        return SUCCEEDED(result) ? 1 : 0;
    }
    case kRasterTypeNormal:
    case kRasterTypeTexture:
        return FillPixels(rect, uint32_t(pixel));
    default:
        ErrorRaise(0, kErrorRasterFormat);
        return 0;
    }
}

int32_t D3D9RasterClear(void*, void*, int32_t pixel)
{
    if (!gContext) {
        return 0;
    }
    RasterRect rect = {0, 0, gContext->width, gContext->height};
    return D3D9RasterClearRect(nullptr, &rect, pixel);
}
