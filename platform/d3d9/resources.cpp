// Surfaces, textures, buffers, declarations and shader objects.
#include "platform/d3d9/resources.h"

#include "platform/d3d9/device.h"
#include "platform/shadervm/outofmemory.h"

#include <algorithm>
#include <cstring>

namespace d3d9sw {

// Registers one resource with its device. Surfaces, textures and buffers pass true for blocksReset
// only when they are in D3DPOOL_DEFAULT; declarations and shaders, which have no pool, pass false.
ResourceLink::ResourceLink(Device* device, bool blocksReset)
    : device_(device), owner_(device), blocksReset_(blocksReset)
{
    owner_->ResourceAdded(blocksReset_);
}

namespace {

// The shared body of the GetDevice methods. The reference is taken on the caller's behalf, so the
// caller must release the device it gets; on a null `out` no reference is taken.
HRESULT HandOutDevice(Device* device, IDirect3DDevice9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    device->AddRef();
    *out = device;
    return D3D_OK;
}

// Empty and inverted rectangles are refused too. The signed tests come first: once left >= 0 and
// left < right hold, right is positive and its cast to UINT cannot wrap. In a 64 x 64 surface, {0,
// 0, 64, 64} passes and {0, 0, 65, 64} does not.
bool RectInside(const RECT& r, UINT width, UINT height)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= width &&
           UINT(r.bottom) <= height;
}

} // namespace

// ---------------------------------------------------------------- surfaces

Surface::Surface(Device* device, IUnknown* owner_, D3DFORMAT format_, UINT width_, UINT height_, DWORD usage_,
                 D3DPOOL pool_)
    : format(format_), width(width_), height(height_), usage(usage_), pool(pool_),
      info(FormatGetInfo(format_)), pitch(FormatPitch(format_, width_)), owner(owner_), device_(device)
{
    // Only a surface that stands alone registers itself. One that belongs to a texture is covered
    // by the texture's own link, so a whole mip chain counts as one resource.
    if (!owner)
        link_ = std::make_unique<ResourceLink>(device, pool == D3DPOOL_DEFAULT);
    // Depth surfaces keep their values as one float and one stencil entry per pixel and leave
    // `bits` empty. Their pitch is set again here because it describes the tightly packed copy
    // that LockRect hands out, not the storage itself.
    if (info.depth) {
        depth.assign(size_t(width) * height, 1.0f);
        stencil.assign(size_t(width) * height, 0);
        pitch = size_t(width) * info.bytesPerPixel;
    } else {
        bits.assign(pitch * FormatRows(format, height), 0);
    }
}

Surface::~Surface()
{
    // A surface of a texture or of the device is flushed for by its owner.
    if (!owner)
        device_->FlushDraws();
}

// An owned surface has no lifetime of its own: its references are counted on the owner, so holding
// one mip level keeps the whole texture alive. AddRef and Release must forward alike or the two
// counts drift apart.
ULONG Surface::AddRef()
{
    return owner ? owner->AddRef() : Object::AddRef();
}

ULONG Surface::Release()
{
    return owner ? owner->Release() : Object::Release();
}

// Goes through device_ and not link_, since an owned surface has no link.
HRESULT Surface::GetDevice(IDirect3DDevice9** out)
{
    return HandOutDevice(device_, out);
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = {format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    return D3D_OK;
}

// Hands out a pointer to the first pixel of the rectangle; one lock at a time is allowed. `locked`
// is set only after every check and allocation has succeeded, so a call that fails leaves the
// surface unlocked.
HRESULT Surface::LockRect(D3DLOCKED_RECT* out, const RECT* rect, DWORD flags)
{
    return UnlessOutOfMemory(E_OUTOFMEMORY, [&]() -> HRESULT {
        // Queued draws may still use this storage, so they must finish before the caller gets a
        // pointer to it.
        device_->FlushDraws();
        if (!out || locked)
            return D3DERR_INVALIDCALL;
        RECT r = rect ? *rect : RECT{0, 0, LONG(width), LONG(height)};
        if (!RectInside(r, width, height))
            return D3DERR_INVALIDCALL;
        // Block formats can be addressed only at block corners, which are multiples of 4. Left 4
        // with top 6 gives 6, and 6 & 3 is 2, so the lock is refused.
        if (info.block && ((r.left | r.top) & 3))
            return D3DERR_INVALIDCALL;
        if (info.depth) {
            // Only the lockable depth formats expose their values: D16 as 16-bit
            // integers, D32F as floats.
            if (format != D3DFMT_D16_LOCKABLE && format != D3DFMT_D32F_LOCKABLE)
                return D3DERR_INVALIDCALL;
            // The copy covers the whole surface even when a smaller rectangle is locked, because
            // UnlockRect converts every pixel back from it.
            depthLockCopy_.resize(pitch * height);
            for (size_t i = 0; i < depth.size(); ++i) {
                if (format == D3DFMT_D16_LOCKABLE) {
                    // The clamp keeps the value within 16 bits and the added 0.5 rounds to
                    // nearest: depth 0.5 gives 32767.5 + 0.5, stored as 32768.
                    uint16_t v = uint16_t(std::clamp(depth[i], 0.0f, 1.0f) * 65535.0f + 0.5f);
                    std::memcpy(&depthLockCopy_[i * 2], &v, 2);
                } else {
                    std::memcpy(&depthLockCopy_[i * 4], &depth[i], 4);
                }
            }
            out->Pitch = INT(pitch);
            out->pBits = depthLockCopy_.data() + size_t(r.top) * pitch + size_t(r.left) * info.bytesPerPixel;
        } else {
            // In a block format rows and columns count blocks, and bytesPerPixel is the size of
            // one block. Left 8 and top 4 give row 1 and a column offset of 2 * bytesPerPixel.
            size_t row = info.block ? size_t(r.top / 4) : size_t(r.top);
            size_t col =
                info.block ? size_t(r.left / 4) * info.bytesPerPixel : size_t(r.left) * info.bytesPerPixel;
            out->Pitch = INT(pitch);
            out->pBits = bits.data() + row * pitch + col;
        }
        locked = true;
        // An all-zero rectangle marks a read-only lock. It cannot be mistaken for a real one,
        // because RectInside demands right > left >= 0 and so right is at least 1.
        lockRect_ = (flags & D3DLOCK_READONLY) ? RECT{0, 0, 0, 0} : r;
        return D3D_OK;
    });
}

// Ends the lock and, after a writable one, stores depth values back and touches the surface. A
// read-only lock skips both, so anything written to a depth copy under it is dropped.
HRESULT Surface::UnlockRect()
{
    if (!locked)
        return D3DERR_INVALIDCALL;
    locked = false;
    if (lockRect_.right == 0)
        return D3D_OK; // read-only lock changed nothing
    if (info.depth) {
        // Reverses the conversion in LockRect for all pixels, not just the locked rectangle. D16
        // values come back as multiples of 1/65535.
        for (size_t i = 0; i < depth.size(); ++i) {
            if (format == D3DFMT_D16_LOCKABLE) {
                uint16_t v;
                std::memcpy(&v, &depthLockCopy_[i * 2], 2);
                depth[i] = float(v) / 65535.0f;
            } else {
                std::memcpy(&depth[i], &depthLockCopy_[i * 4], 4);
            }
        }
        depthLockCopy_.clear();
    }
    Touch();
    return D3D_OK;
}

// ---------------------------------------------------------------- textures

UINT FullMipCount(UINT width, UINT height)
{
    // Counts levels down to 1 x 1, halving each side with a floor of 1. A 256 x 64 texture has 9
    // levels, the longer side deciding; 5 x 3 goes to 2 x 1 and then 1 x 1, which makes 3.
    UINT levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        ++levels;
    }
    return levels;
}

namespace {

// Fills the chain face by face, with the levels of each face from largest to smallest; the order
// of the list is what finds a level later. Every surface gets the texture as its owner.
void BuildChain(MipChain& chain, Device* device, IUnknown* owner, UINT faces, UINT width, UINT height,
                UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
{
    UINT full = FullMipCount(width, height);
    // Zero levels or automatic mipmaps ask for the full chain, whatever number was passed; other
    // requests are capped at it. A 16 x 16 texture has at most 5 levels, so a request for 8 yields
    // 5.
    chain.levels = (levels == 0 || (usage & D3DUSAGE_AUTOGENMIPMAP)) ? full : std::min(levels, full);
    chain.faces = faces;
    // With a single level there is nothing to generate, so RefreshGeneratedLevels can skip such a
    // chain.
    chain.generated = (usage & D3DUSAGE_AUTOGENMIPMAP) && chain.levels > 1;
    for (UINT f = 0; f < faces; ++f) {
        UINT w = width, h = height;
        for (UINT l = 0; l < chain.levels; ++l) {
            chain.surfaces.push_back(std::make_unique<Surface>(device, owner, format, w, h, usage, pool));
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
    }
}

// Box-filters every level of one face from the level above (through
// A8R8G8B8, so every decodable format works).
void GenerateMips(MipChain& chain, UINT face)
{
    // Stamped once every level is made: levels that memory for the decoded
    // pixels stopped halfway are made again before the next draw samples them.
    UnlessOutOfMemory(false, [&] {
        // Read before the work starts, so that the stamp names the content of level 0 the levels
        // were really made from.
        const uint32_t version = chain.Level(face, 0)->Version();
        for (UINT l = 1; l < chain.levels; ++l) {
            Surface* src = chain.Level(face, l - 1);
            Surface* dst = chain.Level(face, l);
            // Leaves the loop but still reaches the stamp below, so a format that cannot be
            // decoded is not tried again at each refresh until level 0 changes.
            if (!src->info.decodable || src->info.depth)
                break;
            std::vector<uint32_t> in(size_t(src->width) * src->height), out(size_t(dst->width) * dst->height);
            for (UINT y = 0; y < src->height; ++y)
                DecodeRow(src->format, src->bits.data() + y * src->pitch, in.data() + size_t(y) * src->width,
                          src->width, nullptr);
            for (UINT y = 0; y < dst->height; ++y) {
                for (UINT x = 0; x < dst->width; ++x) {
                    uint32_t sum[4] = {0, 0, 0, 0};
                    UINT n = 0;
                    for (UINT dy = 0; dy < 2; ++dy)
                        for (UINT dx = 0; dx < 2; ++dx) {
                            // The clamp repeats the last column or row when the source is one
                            // pixel wide or high. From 4 x 1 to 2 x 1, both values of dy read row
                            // 0, and the average stays right because n counts the repeats too.
                            UINT sx = std::min(src->width - 1, x * 2 + dx),
                                 sy = std::min(src->height - 1, y * 2 + dy);
                            uint32_t c = in[size_t(sy) * src->width + sx];
                            for (int k = 0; k < 4; ++k)
                                sum[k] += (c >> (8 * k)) & 255;
                            ++n;
                        }
                    uint32_t c = 0;
                    // Averages each 8-bit channel by itself, and n / 2 makes the division round to
                    // nearest: 10, 11, 11, 11 sum to 43, and (43 + 2) / 4 gives 11.
                    for (int k = 0; k < 4; ++k)
                        c |= ((sum[k] + n / 2) / n) << (8 * k);
                    out[size_t(y) * dst->width + x] = c;
                }
            }
            for (UINT y = 0; y < dst->height; ++y)
                EncodeRow(dst->format, out.data() + size_t(y) * dst->width, dst->bits.data() + y * dst->pitch,
                          dst->width);
            dst->Touch();
        }
        chain.madeFrom[face] = version;
        return true;
    });
}

} // namespace

// The link is made once for the texture; the surfaces BuildChain creates are owned by it and make
// none.
Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage_, D3DFORMAT format_,
                 D3DPOOL pool_)
    : usage(usage_), pool(pool_), format(format_)
{
    link_ = std::make_unique<ResourceLink>(device, pool == D3DPOOL_DEFAULT);
    BuildChain(chain, device, this, 1, width, height, levels, usage, format, pool);
}

HRESULT Texture::GetDevice(IDirect3DDevice9** out)
{
    return HandOutDevice(link_->device(), out);
}

// Only managed textures have a level of detail to set; for other pools the call changes nothing
// and answers the current value. The value is capped at the last level: with 9 levels, 20 is
// stored as 8.
DWORD Texture::SetLOD(DWORD lod)
{
    DWORD old = lod_;
    if (pool == D3DPOOL_MANAGED)
        lod_ = std::min<DWORD>(lod, chain.levels - 1);
    return old;
}

HRESULT Texture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter)
{
    if (filter == D3DTEXF_NONE)
        return D3DERR_INVALIDCALL;
    autoGenFilter_ = filter;
    return D3D_OK;
}

Texture::~Texture()
{
    // Queued draws may still sample the levels. The destructor body runs before the members are
    // destroyed, so the chain and the link both still exist during the flush.
    link_->device()->FlushDraws();
}

// Draws already queued must see the old levels, so they are finished before the levels are
// overwritten.
void Texture::GenerateMipSubLevels()
{
    link_->device()->FlushDraws();
    GenerateMips(chain, 0);
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (level >= chain.levels)
        return D3DERR_INVALIDCALL;
    return chain.Level(0, level)->GetDesc(desc);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    if (!surface || level >= chain.levels)
        return D3DERR_INVALIDCALL;
    *surface = chain.Level(0, level);
    // The reference goes to the texture, which is where the surface's own Release forwards to, so
    // the caller's later Release on the surface balances it.
    AddRef();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (level >= chain.levels)
        return D3DERR_INVALIDCALL;
    return chain.Level(0, level)->LockRect(locked, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level)
{
    if (level >= chain.levels)
        return D3DERR_INVALIDCALL;
    HRESULT hr = chain.Level(0, level)->UnlockRect();
    // Only level 0 feeds the generated levels, so unlocking another one does not rebuild them. A
    // surface unlocked directly bypasses this step; RefreshGeneratedLevels catches that through
    // the version of level 0.
    if (SUCCEEDED(hr) && level == 0 && (usage & D3DUSAGE_AUTOGENMIPMAP))
        GenerateMips(chain, 0);
    return hr;
}

// Six square faces share one chain and one link; BuildChain lays the faces out one after the
// other.
CubeTexture::CubeTexture(Device* device, UINT edge, UINT levels, DWORD usage_, D3DFORMAT format_,
                         D3DPOOL pool_)
    : usage(usage_), pool(pool_), format(format_)
{
    link_ = std::make_unique<ResourceLink>(device, pool == D3DPOOL_DEFAULT);
    BuildChain(chain, device, this, 6, edge, edge, levels, usage, format, pool);
}

HRESULT CubeTexture::GetDevice(IDirect3DDevice9** out)
{
    return HandOutDevice(link_->device(), out);
}

DWORD CubeTexture::SetLOD(DWORD lod)
{
    DWORD old = lod_;
    if (pool == D3DPOOL_MANAGED)
        lod_ = std::min<DWORD>(lod, chain.levels - 1);
    return old;
}

HRESULT CubeTexture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter)
{
    if (filter == D3DTEXF_NONE)
        return D3DERR_INVALIDCALL;
    autoGenFilter_ = filter;
    return D3D_OK;
}

CubeTexture::~CubeTexture()
{
    link_->device()->FlushDraws();
}

// Each face is filtered from its own level 0 alone; no pixels are blended across face edges.
void CubeTexture::GenerateMipSubLevels()
{
    link_->device()->FlushDraws();
    for (UINT f = 0; f < 6; ++f)
        GenerateMips(chain, f);
}

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (level >= chain.levels)
        return D3DERR_INVALIDCALL;
    return chain.Level(0, level)->GetDesc(desc);
}

// As with a plain texture, the reference is counted on the cube texture, so one face surface keeps
// all six faces alive.
HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface)
{
    if (!surface || level >= chain.levels || face > 5)
        return D3DERR_INVALIDCALL;
    *surface = chain.Level(face, level);
    AddRef();
    return D3D_OK;
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                              DWORD flags)
{
    if (level >= chain.levels || face > 5)
        return D3DERR_INVALIDCALL;
    return chain.Level(face, level)->LockRect(locked, rect, flags);
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    if (level >= chain.levels || face > 5)
        return D3DERR_INVALIDCALL;
    HRESULT hr = chain.Level(face, level)->UnlockRect();
    // Rebuilds the unlocked face only; the other five keep their levels and their stamps.
    if (SUCCEEDED(hr) && level == 0 && (usage & D3DUSAGE_AUTOGENMIPMAP))
        GenerateMips(chain, face);
    return hr;
}

namespace {

// Finds the chain by the type the texture reports, so the casts hold only for textures made from
// the classes here. On null or another type the answer is null and `*cube` is not written, so a
// caller must not read it then.
MipChain* OwnChain(IDirect3DBaseTexture9* texture, bool* cube)
{
    if (!texture)
        return nullptr;
    if (texture->GetType() == D3DRTYPE_TEXTURE) {
        *cube = false;
        return &static_cast<Texture*>(texture)->chain;
    }
    if (texture->GetType() == D3DRTYPE_CUBETEXTURE) {
        *cube = true;
        return &static_cast<CubeTexture*>(texture)->chain;
    }
    return nullptr;
}

} // namespace

const MipChain* TextureChain(IDirect3DBaseTexture9* texture, bool* cube)
{
    return OwnChain(texture, cube);
}

// Brings generated levels up to date with level 0, face by face. If memory runs out in
// GenerateMips the stamp stays old, so the next call tries that face again.
void RefreshGeneratedLevels(IDirect3DBaseTexture9* texture)
{
    bool cube = false;
    MipChain* chain = OwnChain(texture, &cube);
    if (!chain || !chain->generated)
        return;
    for (UINT face = 0; face < chain->faces; ++face) {
        // Equal versions mean the levels were made from the present content of level 0, which
        // avoids both the flush and the filtering.
        if (chain->madeFrom[face] == chain->Level(face, 0)->Version())
            continue;
        // Queued draws read the levels as they were.
        chain->Level(face, 0)->device()->FlushDraws();
        GenerateMips(*chain, face);
    }
}

// ---------------------------------------------------------------- buffers

HRESULT BufferStore::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    if (!data)
        return D3DERR_INVALIDCALL;
    *data = nullptr;
    if (offset == 0 && size == 0)
        size = UINT(bytes.size());
    // Size 0 means everything from the offset on: offset 40 in a 100-byte buffer locks 60 bytes.
    // An offset past the end keeps size 0 and is refused by the check below.
    if (size == 0)
        size = offset <= bytes.size() ? UINT(bytes.size() - offset) : 0;
    // The sum is formed in size_t, so that where size_t is wider than UINT a large offset plus
    // size cannot wrap round to a small number and pass.
    if (size_t(offset) + size > bytes.size())
        return D3DERR_INVALIDCALL;
    // Drawing is finished before a draw call returns, so DISCARD and
    // NOOVERWRITE never have to wait or rename: both hand out the storage.
    (void)flags;
    // Locks may nest, and each one needs its own Unlock.
    ++lockCount;
    *data = bytes.data() + offset;
    return D3D_OK;
}

HRESULT BufferStore::Unlock()
{
    // An Unlock without a matching Lock is refused, which also keeps the count from dropping below
    // zero.
    if (lockCount == 0)
        return D3DERR_INVALIDCALL;
    --lockCount;
    return D3D_OK;
}

VertexBuffer::VertexBuffer(Device* device, UINT length, DWORD usage_, DWORD fvf_, D3DPOOL pool_)
    : usage(usage_), fvf(fvf_), pool(pool_)
{
    link_ = std::make_unique<ResourceLink>(device, pool == D3DPOOL_DEFAULT);
    // The contents start as zeros, and the length of the vector is the buffer size that GetDesc
    // and the lock checks use.
    store.bytes.assign(length, 0);
}

HRESULT VertexBuffer::GetDevice(IDirect3DDevice9** out)
{
    return HandOutDevice(link_->device(), out);
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, UINT(store.bytes.size()), fvf};
    return D3D_OK;
}

IndexBuffer::IndexBuffer(Device* device, UINT length, DWORD usage_, D3DFORMAT format_, D3DPOOL pool_)
    : usage(usage_), format(format_), pool(pool_)
{
    link_ = std::make_unique<ResourceLink>(device, pool == D3DPOOL_DEFAULT);
    store.bytes.assign(length, 0);
}

HRESULT IndexBuffer::GetDevice(IDirect3DDevice9** out)
{
    return HandOutDevice(link_->device(), out);
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = {format, D3DRTYPE_INDEXBUFFER, usage, pool, UINT(store.bytes.size())};
    return D3D_OK;
}

// ---------------------------------------------------------------- declarations and shaders

VertexDeclaration::VertexDeclaration(Device* device, const D3DVERTEXELEMENT9* e, UINT count, DWORD fvf_)
    : elements(e, e + count), fvf(fvf_)
{
    link_ = std::make_unique<ResourceLink>(device, false);
}

// With a null `out` the call only reports the number of elements, so a caller can ask first and
// then pass an array of that size. The array is not checked: it must have room for all of them.
HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count)
{
    if (!count)
        return D3DERR_INVALIDCALL;
    *count = UINT(elements.size());
    if (out)
        std::copy(elements.begin(), elements.end(), out);
    return D3D_OK;
}

HRESULT VertexDeclaration::GetDevice(IDirect3DDevice9** out)
{
    return HandOutDevice(link_->device(), out);
}

// The shader takes over the program: its destructor destroys it, so the creator must not do so as
// well.
template <class Interface>
Shader<Interface>::Shader(Device* device, ShaderProgram* program_) : program(program_)
{
    link_ = std::make_unique<ResourceLink>(device, false);
}

template <class Interface> Shader<Interface>::~Shader()
{
    // Queued draws may still run this program, so they must finish before it is destroyed.
    link_->device()->FlushDraws();
    ShaderProgramDestroy(program);
}

// Works in two steps: null `data` asks for the size in bytes, a second call copies the tokens. Ten
// tokens need 40 bytes; a smaller `*size` fails with nothing copied and `*size` unchanged.
template <class Interface> HRESULT Shader<Interface>::GetFunction(void* data, UINT* size)
{
    if (!size)
        return D3DERR_INVALIDCALL;
    size_t count = 0;
    const uint32_t* tokens = ShaderProgramTokens(program, &count);
    UINT bytes = UINT(count * sizeof(DWORD));
    if (data) {
        if (*size < bytes)
            return D3DERR_INVALIDCALL;
        std::memcpy(data, tokens, bytes);
    }
    *size = bytes;
    return D3D_OK;
}

template <class Interface> HRESULT Shader<Interface>::GetDevice(IDirect3DDevice9** out)
{
    return HandOutDevice(link_->device(), out);
}

// The template's members are defined in this source file, so the two kinds of shader are
// instantiated here for other files to link against.
template class Shader<IDirect3DVertexShader9>;
template class Shader<IDirect3DPixelShader9>;

} // namespace d3d9sw
