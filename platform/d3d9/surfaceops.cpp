// Clearing, filling and copying surfaces.
#include "platform/d3d9/device.h"
#include "platform/shadervm/outofmemory.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/d3d9/bands.h"
#include "platform/d3d9/clearrows.h"

namespace d3d9sw {
namespace {

// Clears, fills and copies the pixels of surfaces for the device. The entry points check their
// arguments before they write a pixel, and run inside UnlessOutOfMemory because their lists, rows
// and copies allocate. All but Clear start with FlushDraws, so that queued draws are finished
// before pixels are read or replaced; Clear can join the queue instead. Whatever writes a surface
// also calls Touch on it, which is how cached decodes and generated mip levels are found to be
// stale. Clear trims its rectangles with ClipRect, while the fills and partial copies refuse one
// that ValidRect rejects.
bool ClipRect(RECT& r, LONG w, LONG h)
{
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, w);
    r.bottom = std::min<LONG>(r.bottom, h);
    return r.left < r.right && r.top < r.bottom;
}

// Accepts only a non-empty rectangle wholly inside w x h. The casts to UINT come last: by then
// left >= 0 and left < right have shown that right is positive, and likewise for bottom, so a
// negative value cannot wrap to a large one.
bool ValidRect(const RECT& r, UINT w, UINT h)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= w &&
           UINT(r.bottom) <= h;
}

// Fills of at least this many pixels are cut into bands of rows for the
// device threads, each band at least kFillBandMinRows rows: a full-screen
// clear alone on the calling thread would leave the others idle for a few
// hundred microseconds a frame.
constexpr LONG kFillBandMinPixels = 65536;
constexpr LONG kFillBandMinRows = 16;

// Runs fill(top, bottom) over the rows of r, in bands on the device threads
// when r is large.
void FillRows(const RECT& r, const std::function<void(LONG, LONG)>& fill)
{
    const LONG height = r.bottom - r.top;
    // Both limits count: 4096 x 20 has 81920 pixels, enough to split, but 20 / 16 allows only one
    // band, so it runs on the calling thread.
    const int bands = (r.right - r.left) * height >= kFillBandMinPixels
                          ? int(std::min<LONG>(DeviceThreads(), height / kFillBandMinRows))
                          : 1;
    if (bands <= 1) {
        fill(r.top, r.bottom);
        return;
    }
    // The end of one band is computed exactly like the start of the next, so no row is missed or
    // filled twice: 100 rows in 3 bands split at 33 and 66. The bands may run at the same time, so
    // fill must touch only the rows it is given.
    RunBands(bands,
             [&](int band) { fill(r.top + height * band / bands, r.top + height * (band + 1) / bands); });
}

} // namespace

// Describes the clear in a ClearRows, then either fills it at once or commits it to the queue.
// With count 0 the whole viewport is cleared; otherwise each rectangle is cut to the viewport, and
// to the scissor rectangle when that test is on.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    return UnlessOutOfMemory(E_OUTOFMEMORY, [&]() -> HRESULT {
        // The three clear flags are the low three bits; any other bit, or no flag at all, is
        // refused.
        if ((count > 0 && !rects) || (flags & ~7u) || flags == 0)
            return D3DERR_INVALIDCALL;
        Surface* rt = renderTargets_[0];
        Surface* ds = depthStencil_;
        if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !ds)
            return D3DERR_INVALIDCALL;
        if ((flags & D3DCLEAR_STENCIL) && !ds->info.stencil)
            return D3DERR_INVALIDCALL;
        // The negated form also refuses NaN. z is checked even when the depth buffer is not being
        // cleared.
        if (!(z >= 0.0f && z <= 1.0f))
            return D3DERR_INVALIDCALL;
        // On several threads the clear waits in the queue with the draws, so
        // that it costs the frame no flush of its own; on one it is filled now.
        ClearRows now;
        const bool queued = DeviceThreads() > 1;
        // On one thread the earlier draws must reach the surfaces before this clear overwrites
        // them. On several, a flush is needed only when the queue has no room for another clear.
        if (!queued || queue_.Full(0))
            FlushDraws();
        ClearRows& c = queued ? queue_.NextClear() : now;
        c.colour = (flags & D3DCLEAR_TARGET) ? rt : nullptr;
        // Depth and stencil live in the same surface and share one list of rectangles; the two
        // flags below tell which of them to fill.
        c.depth = (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) ? ds : nullptr;
        c.clearDepth = (flags & D3DCLEAR_ZBUFFER) != 0;
        c.clearStencil = (flags & D3DCLEAR_STENCIL) != 0;
        c.z = z;
        // Only the low 8 bits are kept, as the surface stores one stencil byte per pixel: 0x1FF
        // becomes 0xFF.
        c.stencil = uint8_t(stencil);
        // The lists are only appended to below, so they must start empty even if the slot was used
        // before.
        c.colourRects.clear();
        c.depthRects.clear();
        const D3DVIEWPORT9& vp = state_.viewport;
        RECT viewport{LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height)};
        if (state_.renderStates[D3DRS_SCISSORTESTENABLE]) {
            viewport.left = std::max(viewport.left, state_.scissor.left);
            viewport.top = std::max(viewport.top, state_.scissor.top);
            viewport.right = std::min(viewport.right, state_.scissor.right);
            viewport.bottom = std::min(viewport.bottom, state_.scissor.bottom);
        }
        // The row range starts inside out. The first rectangle added sets both ends, and if none
        // is added rowTop stays above rowEnd, which the test after the loop relies on.
        c.rowTop = INT_MAX;
        c.rowEnd = INT_MIN;
        c.pixels = 0;
        // Clips to the surface itself, because the colour and depth surfaces may differ in size
        // and the viewport may reach past either. The pixel count is a sum over both lists, so
        // overlapping rectangles count more than once.
        const auto add = [&c](std::vector<RECT>& list, RECT r, const Surface* s) {
            if (!ClipRect(r, LONG(s->width), LONG(s->height)))
                return;
            list.push_back(r);
            c.rowTop = std::min(c.rowTop, int(r.top));
            c.rowEnd = std::max(c.rowEnd, int(r.bottom));
            c.pixels += float(r.right - r.left) * float(r.bottom - r.top);
        };
        // Runs once even when count is 0, with the viewport as the only rectangle.
        for (DWORD i = 0; i < (count ? count : 1); ++i) {
            RECT r = viewport;
            if (count) {
                r.left = std::max<LONG>(r.left, rects[i].x1);
                r.top = std::max<LONG>(r.top, rects[i].y1);
                r.right = std::min<LONG>(r.right, rects[i].x2);
                r.bottom = std::min<LONG>(r.bottom, rects[i].y2);
            }
            if (c.colour)
                add(c.colourRects, r, c.colour);
            if (c.depth)
                add(c.depthRects, r, c.depth);
        }
        if (c.rowTop >= c.rowEnd) // nothing to fill (a queue slot is left unused)
            return D3D_OK;
        // A surface whose rectangles were all clipped away keeps its version, so its cached decode
        // stays valid.
        if (!c.colourRects.empty()) {
            EncodeClearColour(c, color);
            c.colour->Touch();
        }
        if (!c.depthRects.empty())
            c.depth->Touch();
        // A queued clear has already changed the versions above, although its pixels are written
        // only when the queue is run.
        if (queued)
            queue_.Commit();
        else
            FillClearRows(c, c.rowTop, c.rowEnd);
        return D3D_OK;
    });
}

// Fills one rectangle at once, using the same encoding and row filling as Clear but ignoring the
// viewport and scissor. The surface must be one of this device's own, as the cast is unchecked.
HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)
{
    return UnlessOutOfMemory(E_OUTOFMEMORY, [&]() -> HRESULT {
        FlushDraws();
        auto* s = static_cast<Surface*>(surface);
        // Takes only default-pool surfaces with an uncompressed colour format that can be encoded
        // pixel by pixel.
        if (!s || s->pool != D3DPOOL_DEFAULT || s->info.depth || s->info.block || !s->info.decodable)
            return D3DERR_INVALIDCALL;
        RECT r = rect ? *rect : RECT{0, 0, LONG(s->width), LONG(s->height)};
        if (!ValidRect(r, s->width, s->height))
            return D3DERR_INVALIDCALL;
        ClearRows fill;
        fill.colour = s;
        fill.colourRects.push_back(r);
        EncodeClearColour(fill, color);
        // FillRows returns only after handing out the whole height of r, split into bands when r
        // is large; each band works from the same description and differs only in its rows.
        FillRows(r, [&fill](LONG top, LONG bottom) { FillClearRows(fill, int(top), int(bottom)); });
        s->Touch();
        return D3D_OK;
    });
}

// Copies a rectangle with scaling and format conversion. The source is read as A8R8G8B8 words
// through Argb, each destination row is built in that form, and EncodeRow turns it into the
// destination's format. A DXT source is therefore accepted, while a DXT destination is not.
HRESULT Device::StretchRect(IDirect3DSurface9* srcSurface, const RECT* srcRect, IDirect3DSurface9* dstSurface,
                            const RECT* dstRect, D3DTEXTUREFILTERTYPE filter)
{
    return UnlessOutOfMemory(E_OUTOFMEMORY, [&]() -> HRESULT {
        FlushDraws();
        auto* src = static_cast<Surface*>(srcSurface);
        auto* dst = static_cast<Surface*>(dstSurface);
        if (!src || !dst || src == dst)
            return D3DERR_INVALIDCALL;
        if (src->pool != D3DPOOL_DEFAULT || dst->pool != D3DPOOL_DEFAULT)
            return D3DERR_INVALIDCALL;
        if (filter > D3DTEXF_LINEAR)
            return D3DERR_INVALIDCALL;
        RECT sr = srcRect ? *srcRect : RECT{0, 0, LONG(src->width), LONG(src->height)};
        RECT dr = dstRect ? *dstRect : RECT{0, 0, LONG(dst->width), LONG(dst->height)};
        if (!ValidRect(sr, src->width, src->height) || !ValidRect(dr, dst->width, dst->height))
            return D3DERR_INVALIDCALL;
        if (src->info.depth || dst->info.depth) {
            // Depth copies: whole surfaces of equal size only, no scaling.
            if (!src->info.depth || !dst->info.depth || src->width != dst->width ||
                src->height != dst->height || srcRect || dstRect)
                return D3DERR_INVALIDCALL;
            // Depth and stencil are stored apart from the colour bytes, so both arrays are copied
            // and bits is left alone.
            dst->depth = src->depth;
            dst->stencil = src->stencil;
            dst->Touch();
            return D3D_OK;
        }
        // Any default-pool colour surface can be the destination: render targets,
        // offscreen plain surfaces and levels of default-pool textures.
        if (!dst->info.decodable || dst->info.block)
            return D3DERR_INVALIDCALL;
        // Decodes the whole source surface, not just the rectangle, so the indices below add
        // sr.left and sr.top and step by the full source width.
        const uint32_t* in = src->Argb(nullptr, 0);
        const UINT sw = UINT(sr.right - sr.left), sh = UINT(sr.bottom - sr.top);
        const UINT dw = UINT(dr.right - dr.left), dh = UINT(dr.bottom - dr.top);
        std::vector<uint32_t> row(dw);
        for (UINT y = 0; y < dh; ++y) {
            for (UINT x = 0; x < dw; ++x) {
                // Sample at the destination pixel's centre mapped into the source.
                float fx = (float(x) + 0.5f) * float(sw) / float(dw) - 0.5f;
                // Shrinking 4 rows to 2 gives 0.5 * 4 / 2 - 0.5 = 0.5 for row 0 and 2.5 for row 1,
                // each midway between two source rows.
                float fy = (float(y) + 0.5f) * float(sh) / float(dh) - 0.5f;
                // At equal sizes the mapped position is the pixel itself, so blending would change
                // nothing and the direct copy is taken.
                if (filter != D3DTEXF_LINEAR || (sw == dw && sh == dh)) {
                    // Rounds to the nearest source pixel, halves upward: 0.5 takes pixel 1 and 2.5
                    // takes pixel 3. The bounds keep the index inside the source rectangle.
                    UINT px = std::min(sw - 1, UINT(std::max(0.0f, std::floor(fx + 0.5f))));
                    UINT py = std::min(sh - 1, UINT(std::max(0.0f, std::floor(fy + 0.5f))));
                    row[x] = in[size_t(sr.top + py) * src->width + sr.left + px];
                    continue;
                }
                // Enlarging 2 pixels to 4 maps pixel 0 to -0.25. Clamping makes that 0, which
                // repeats the edge pixel and keeps the conversion to UINT defined.
                fx = std::clamp(fx, 0.0f, float(sw - 1));
                fy = std::clamp(fy, 0.0f, float(sh - 1));
                UINT x0 = UINT(fx), y0 = UINT(fy);
                // The neighbours stop at the edge of the source rectangle, not of the surface, so
                // pixels outside the rectangle do not bleed in.
                UINT x1 = std::min(sw - 1, x0 + 1), y1 = std::min(sh - 1, y0 + 1);
                float ax = fx - float(x0), ay = fy - float(y0);
                uint32_t c[4] = {in[size_t(sr.top + y0) * src->width + sr.left + x0],
                                 in[size_t(sr.top + y0) * src->width + sr.left + x1],
                                 in[size_t(sr.top + y1) * src->width + sr.left + x0],
                                 in[size_t(sr.top + y1) * src->width + sr.left + x1]};
                uint32_t out = 0;
                // Blends the four 8-bit channels separately. The weights add up to 1, so a channel
                // stays within its byte and does not spill into the next; 0.5 is added to round.
                for (int k = 0; k < 32; k += 8) {
                    float top = float((c[0] >> k) & 255) * (1 - ax) + float((c[1] >> k) & 255) * ax;
                    float bottom = float((c[2] >> k) & 255) * (1 - ax) + float((c[3] >> k) & 255) * ax;
                    out |= uint32_t(top * (1 - ay) + bottom * ay + 0.5f) << k;
                }
                row[x] = out;
            }
            EncodeRow(dst->format, row.data(),
                      dst->bits.data() + size_t(dr.top + y) * dst->pitch +
                          size_t(dr.left) * dst->info.bytesPerPixel,
                      dw);
        }
        dst->Touch();
        return D3D_OK;
    });
}

// Copies stored bytes without conversion or scaling, which is why both formats must match. The
// destination rectangle takes its size from the source and is refused, not clipped, when it does
// not fit.
HRESULT Device::UpdateSurface(IDirect3DSurface9* srcSurface, const RECT* srcRect,
                              IDirect3DSurface9* dstSurface, const POINT* dstPoint)
{
    return UnlessOutOfMemory(E_OUTOFMEMORY, [&]() -> HRESULT {
        FlushDraws();
        auto* src = static_cast<Surface*>(srcSurface);
        auto* dst = static_cast<Surface*>(dstSurface);
        // Direct3D wants system memory to default pool; every pool is memory
        // here, and the engine also copies between managed textures this way, so
        // any two surfaces of one colour format will do.
        if (!src || !dst || src == dst || src->locked || dst->locked)
            return D3DERR_INVALIDCALL;
        if (src->format != dst->format || src->info.depth)
            return D3DERR_INVALIDCALL;
        RECT sr = srcRect ? *srcRect : RECT{0, 0, LONG(src->width), LONG(src->height)};
        if (!ValidRect(sr, src->width, src->height))
            return D3DERR_INVALIDCALL;
        POINT p = dstPoint ? *dstPoint : POINT{0, 0};
        RECT dr{p.x, p.y, p.x + (sr.right - sr.left), p.y + (sr.bottom - sr.top)};
        if (!ValidRect(dr, dst->width, dst->height))
            return D3DERR_INVALIDCALL;
        const FormatInfo& info = src->info;
        // Combining the coordinates tests them all at once: a low bit set in any of them means it
        // is not a multiple of 4. So 4 and 8 pass, while 4 and 6 fail. Only the corners must be
        // aligned; width and height are not tested.
        if (info.block && ((sr.left | sr.top | dr.left | dr.top) & 3))
            return D3DERR_INVALIDCALL;
        // For DXT a row here means a row of 4 x 4 blocks, and the row count, byte count and
        // offsets all follow that unit.
        UINT rows = info.block ? FormatRows(src->format, UINT(sr.bottom - sr.top)) : UINT(sr.bottom - sr.top);
        size_t bytes = FormatPitch(src->format, UINT(sr.right - sr.left));
        // For block formats bytesPerPixel is used as the size of one block: left = 8 starts 2
        // blocks into the row.
        size_t srcCol =
            info.block ? size_t(sr.left / 4) * info.bytesPerPixel : size_t(sr.left) * info.bytesPerPixel;
        size_t dstCol =
            info.block ? size_t(dr.left / 4) * info.bytesPerPixel : size_t(dr.left) * info.bytesPerPixel;
        UINT srcRow0 = info.block ? UINT(sr.top / 4) : UINT(sr.top);
        UINT dstRow0 = info.block ? UINT(dr.top / 4) : UINT(dr.top);
        for (UINT y = 0; y < rows; ++y) {
            size_t so = (srcRow0 + y) * src->pitch + srcCol, d0 = (dstRow0 + y) * dst->pitch + dstCol;
            // Shortens the row to what is left in either store, so that the copy stops at the end
            // of the smaller remainder. This relies on both offsets lying within their stores.
            size_t n = std::min({bytes, src->bits.size() - so, dst->bits.size() - d0});
            std::memcpy(dst->bits.data() + d0, src->bits.data() + so, n);
        }
        dst->Touch();
        return D3D_OK;
    });
}

// Copies a system-memory texture into a default-pool one by matching level sizes, not level
// numbers. A source with levels 256, 128 and 64 fills a destination of 128 and 64 from its levels
// 1 and 2.
HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* srcTexture, IDirect3DBaseTexture9* dstTexture)
{
    return UnlessOutOfMemory(E_OUTOFMEMORY, [&]() -> HRESULT {
        FlushDraws();
        bool srcCube = false, dstCube = false;
        const MipChain* src = TextureChain(srcTexture, &srcCube);
        const MipChain* dst = TextureChain(dstTexture, &dstCube);
        // TextureChain gives null for a texture that is not this device's. Requiring the same kind
        // on both sides keeps the face index of the loop valid for the source too.
        if (!src || !dst || srcCube != dstCube)
            return D3DERR_INVALIDCALL;
        Surface* s0 = src->Level(0, 0);
        Surface* d0 = dst->Level(0, 0);
        // Pool and format are checked on level 0 of the first face only and taken to hold for the
        // whole chain.
        if (s0->pool != D3DPOOL_SYSTEMMEM || d0->pool != D3DPOOL_DEFAULT || s0->format != d0->format)
            return D3DERR_INVALIDCALL;
        // Level i of the destination takes the source level of the same size.
        for (UINT f = 0; f < dst->faces; ++f)
            for (UINT l = 0; l < dst->levels; ++l) {
                Surface* d = dst->Level(f, l);
                for (UINT k = 0; k < src->levels; ++k) {
                    Surface* s = src->Level(f, k);
                    // The first source level of equal size is used. A destination level without a
                    // match keeps its contents and its version.
                    if (s->width == d->width && s->height == d->height) {
                        d->bits = s->bits;
                        d->Touch();
                        break;
                    }
                }
            }
        return D3D_OK;
    });
}

// Copies a whole render target into another surface. The flush matters most here, since the last
// draws into the target may still be waiting in the queue.
HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dstSurface)
{
    return UnlessOutOfMemory(E_OUTOFMEMORY, [&]() -> HRESULT {
        FlushDraws();
        auto* src = static_cast<Surface*>(renderTarget);
        auto* dst = static_cast<Surface*>(dstSurface);
        // The destination may be any surface of the same size and format (a
        // managed texture level too, which the engine reads back into).
        if (!src || !dst || src == dst || !(src->usage & D3DUSAGE_RENDERTARGET) || dst->info.depth)
            return D3DERR_INVALIDCALL;
        if (src->format != dst->format || src->width != dst->width || src->height != dst->height)
            return D3DERR_INVALIDCALL;
        // Equal format and size mean the same byte layout, so the storage can be assigned as a
        // whole.
        dst->bits = src->bits;
        dst->Touch();
        return D3D_OK;
    });
}

} // namespace d3d9sw
