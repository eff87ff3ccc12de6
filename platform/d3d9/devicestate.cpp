// Device state: bindings of targets, textures, streams, declarations and
// shaders; transforms, viewport, material, lights, render, stage and
// sampler states, palettes and the scissor rectangle.
#include <cstring>

#include "platform/d3d9/device.h"
#include "platform/shadervm/outofmemory.h"

namespace d3d9sw {

// ---------------------------------------------------------------- bindings

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    // Queued draws still target the old surface, so they must finish before the binding changes.
    FlushDraws();
    // The caps give the limit that applications see; the second test guards the four-element array
    // should the caps ever report more.
    if (index >= caps_.NumSimultaneousRTs || index >= 4)
        return D3DERR_INVALIDCALL;
    auto* s = static_cast<Surface*>(surface);
    // Target 0 must stay bound, since the viewport and scissor take their size from it. Null is
    // accepted for the other indices and unbinds them.
    if (index == 0 && !s)
        return D3DERR_INVALIDCALL;
    // A surface made without render target usage is refused before any state has changed, so the
    // old target stays bound.
    if (s && !(s->usage & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    HoldSurface(renderTargets_[index], s);
    if (index == 0) {
        // D3D9 resets the viewport and scissor to the new target.
        state_.viewport = {0, 0, s->width, s->height, 0.0f, 1.0f};
        // The scissor is given as edges, not as a size: a 640 by 480 target gets {0, 0, 640, 480}.
        // Changing targets 1 to 3 leaves both rectangles alone.
        state_.scissor = {0, 0, LONG(s->width), LONG(s->height)};
    }
    dirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    if (!surface || index >= 4)
        return D3DERR_INVALIDCALL;
    *surface = renderTargets_[index];
    // An empty slot is reported as an error here, with null already written to the caller's
    // pointer. GetTexture and GetIndices instead return D3D_OK with null.
    if (!*surface)
        return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    // As with the render target, waiting draws still test against and write to the old depth
    // buffer.
    FlushDraws();
    auto* s = static_cast<Surface*>(surface);
    // Null passes and unbinds the depth buffer; a surface whose format has no depth is refused.
    if (s && !s->info.depth)
        return D3DERR_INVALIDCALL;
    HoldSurface(depthStencil_, s);
    dirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = depthStencil_;
    // The caller's pointer has already been set to null, so it holds no stale value when
    // D3DERR_NOTFOUND is returned.
    if (!depthStencil_)
        return D3DERR_NOTFOUND;
    depthStencil_->AddRef();
    return D3D_OK;
}

HRESULT Device::BeginScene()
{
    if (inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene()
{
    // An EndScene without its BeginScene fails and leaves the flag false.
    if (!inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    Record(D3D9Call::SetTexture, stage, texture);
    // Stages from kMaxStages up to 255 do not exist and fail. Returning success from 256 on lets a
    // program set vertex samplers, although GetTexture refuses those same numbers.
    if (stage >= kMaxStages)
        return stage >= 256 ? D3D_OK : D3DERR_INVALIDCALL; // vertex samplers: ignored
    bool cube = false;
    // TextureChain is used here just as a type check: an object for which it returns nothing is
    // refused, and the cube answer is not needed.
    if (texture && !TextureChain(texture, &cube))
        return D3DERR_INVALIDCALL;
    HoldRef(textures_[stage], texture);
    dirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture)
{
    if (!texture || stage >= kMaxStages)
        return D3DERR_INVALIDCALL;
    *texture = textures_[stage];
    // The added reference belongs to the caller, who must release it. An empty stage is a success
    // with a null pointer.
    if (*texture)
        (*texture)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    // The record's three argument words are taken by stream, buffer and offset, so the stride
    // travels in the data bytes.
    RecordData(D3D9Call::SetStreamSource, &stride, sizeof stride, stream, buffer, offset);
    if (stream >= kMaxStreams)
        return D3DERR_INVALIDCALL;
    // Offset 0 passes on any device. This check comes before the binding is touched, so a refused
    // call leaves the stream as it was.
    if (offset && !(caps_.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET))
        return D3DERR_INVALIDCALL;
    HoldRef(streams_[stream].buffer, static_cast<VertexBuffer*>(buffer));
    streams_[stream].offset = offset;
    streams_[stream].stride = stride;
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride)
{
    // All three outputs are required and are tested together, so a failing call has written none
    // of them.
    if (stream >= kMaxStreams || !buffer || !offset || !stride)
        return D3DERR_INVALIDCALL;
    *buffer = streams_[stream].buffer;
    if (*buffer)
        (*buffer)->AddRef();
    *offset = streams_[stream].offset;
    *stride = streams_[stream].stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* buffer)
{
    Record(D3D9Call::SetIndices, buffer);
    HoldRef(indices_, static_cast<IndexBuffer*>(buffer));
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** buffer)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = indices_;
    if (indices_)
        indices_->AddRef();
    return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    Record(D3D9Call::SetVertexDeclaration, declaration);
    HoldRef(declaration_, static_cast<VertexDeclaration*>(declaration));
    // A declaration replaces the vertex format, even when it is null. After
    // SetVertexDeclaration(nullptr) neither describes the vertices until one of them is set again.
    fvf_ = 0;
    dirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration)
{
    if (!declaration)
        return D3DERR_INVALIDCALL;
    *declaration = declaration_;
    if (declaration_)
        declaration_->AddRef();
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf)
{
    Record(D3D9Call::SetFVF, fvf);
    std::vector<D3DVERTEXELEMENT9> elements;
    // The conversion serves as a validity test and its elements are dropped. A format that cannot
    // be converted leaves the current declaration and format in force. Zero skips the test and
    // clears both.
    if (fvf != 0 && !ElementsFromFvf(fvf, &elements))
        return D3DERR_INVALIDCALL;
    // Must go together with the new format: GetFVF prefers a bound declaration, so one left here
    // would hide fvf_. The cast gives HoldRef the slot's pointer type.
    HoldRef(declaration_, static_cast<VertexDeclaration*>(nullptr));
    fvf_ = fvf;
    dirty_ = true;
    return D3D_OK;
}

// With a declaration bound, the answer is the fvf stored in that declaration; otherwise it is the
// value last given to SetFVF.
HRESULT Device::GetFVF(DWORD* fvf)
{
    if (!fvf)
        return D3DERR_INVALIDCALL;
    *fvf = declaration_ ? declaration_->fvf : fvf_;
    return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader)
{
    Record(D3D9Call::SetVertexShader, shader);
    HoldRef(vertexShader_, static_cast<VertexShader*>(shader));
    dirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader)
{
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = vertexShader_;
    if (vertexShader_)
        vertexShader_->AddRef();
    return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader)
{
    Record(D3D9Call::SetPixelShader, shader);
    HoldRef(pixelShader_, static_cast<PixelShader*>(shader));
    dirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader)
{
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = pixelShader_;
    if (pixelShader_)
        pixelShader_->AddRef();
    return D3D_OK;
}

namespace {

// Shared by the four constant calls. `start` and `count` are in registers of four floats, hence 16
// bytes each, and `set` chooses the direction of the copy.
HRESULT CopyConstants(float (*bank)[4], UINT size, UINT start, const float* data, UINT count, bool set)
{
    // Written as a subtraction so that no sum can overflow. With 256 registers, start 250 and
    // count 6 pass because 256 - 250 is 6, and count 7 fails. Testing `start` first keeps the
    // subtraction from wrapping below zero.
    if (!data || start > size || count > size - start)
        return D3DERR_INVALIDCALL;
    // For reading, the bank is copied into `data`. The const_cast there is valid because both
    // getters pass in a non-const buffer from their caller.
    if (set)
        std::memcpy(bank[start], data, size_t(count) * 16);
    else
        std::memcpy(const_cast<float*>(data), bank[start], size_t(count) * 16);
    return D3D_OK;
}

} // namespace

HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count)
{
    return CopyConstants(state_.vsConstants, 256, start, data, count, true);
}
HRESULT Device::GetVertexShaderConstantF(UINT start, float* data, UINT count)
{
    return CopyConstants(state_.vsConstants, 256, start, data, count, false);
}
HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count)
{
    return CopyConstants(state_.psConstants, 32, start, data, count, true);
}
HRESULT Device::GetPixelShaderConstantF(UINT start, float* data, UINT count)
{
    return CopyConstants(state_.psConstants, 32, start, data, count, false);
}

// ---------------------------------------------------------------- fixed-function state

namespace {

// Maps a transform type to its matrix, or to null for a type that is not stored. Set, Get and
// MultiplyTransform all go through this, so a new stored transform needs to be added here alone.
D3DMATRIX* TransformSlot(DeviceState& s, D3DTRANSFORMSTATETYPE t)
{
    if (t == D3DTS_VIEW)
        return &s.view;
    if (t == D3DTS_PROJECTION)
        return &s.projection;
    if (t == D3DTS_WORLD)
        return &s.world;
    // The eight texture types are consecutive, so D3DTS_TEXTURE3 selects texture[3].
    if (t >= D3DTS_TEXTURE0 && t <= D3DTS_TEXTURE7)
        return &s.texture[t - D3DTS_TEXTURE0];
    return nullptr;
}

} // namespace

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m)
{
    RecordData(D3D9Call::SetTransform, m, sizeof(D3DMATRIX), t);
    D3DMATRIX* slot = TransformSlot(state_, t);
    if (!m)
        return D3DERR_INVALIDCALL;
    // D3DTS_WORLD is 256, so 257 to 511 are the further blend matrices. Setting type 300 succeeds
    // and stores nothing, while GetTransform and MultiplyTransform refuse it because it has no
    // slot.
    if (!slot)
        return t >= D3DTS_WORLD1 && t <= 511 ? D3D_OK : D3DERR_INVALIDCALL; // extra blend matrices unused
    *slot = *m;
    dirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE t, D3DMATRIX* m)
{
    D3DMATRIX* slot = TransformSlot(state_, t);
    if (!m || !slot)
        return D3DERR_INVALIDCALL;
    *m = *slot;
    return D3D_OK;
}

// The new matrix goes on the left. With D3D's row vectors it therefore applies first: a stored
// translation multiplied by a scale gives a transform that scales and then translates.
HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m)
{
    D3DMATRIX* slot = TransformSlot(state_, t);
    if (!m || !slot)
        return D3DERR_INVALIDCALL;
    // Built in a zeroed temporary because each result element reads a whole column of the stored
    // matrix, and `m` could also point at that matrix. Writing in place would mix old and new
    // values.
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += m->m[i][k] * slot->m[k][j];
    *slot = r;
    dirty_ = true;
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* v)
{
    if (!v || v->Width == 0 || v->Height == 0)
        return D3DERR_INVALIDCALL;
    Surface* rt = renderTargets_[0];
    // The sums are made in 64 bits, so X = 0xFFFFFFFF with Width = 2 cannot wrap round to 1 and
    // pass. On a target 640 wide, X = 600 allows a Width of 40 but not 41.
    if (rt && (uint64_t(v->X) + v->Width > rt->width || uint64_t(v->Y) + v->Height > rt->height))
        return D3DERR_INVALIDCALL;
    // Phrased as the negation of the valid range so that a NaN, which fails every comparison, is
    // refused as well. Equal MinZ and MaxZ are allowed.
    if (!(v->MinZ >= 0.0f && v->MaxZ <= 1.0f && v->MinZ <= v->MaxZ))
        return D3DERR_INVALIDCALL;
    state_.viewport = *v;
    dirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* v)
{
    if (!v)
        return D3DERR_INVALIDCALL;
    *v = state_.viewport;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* m)
{
    RecordData(D3D9Call::SetMaterial, m, sizeof(D3DMATERIAL9));
    if (!m)
        return D3DERR_INVALIDCALL;
    state_.material = *m;
    dirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* m)
{
    if (!m)
        return D3DERR_INVALIDCALL;
    *m = state_.material;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light)
{
    // Recording and growing the lists can both allocate. The wrapper turns running out of memory
    // into E_OUTOFMEMORY, so no exception crosses the COM call.
    return UnlessOutOfMemory(E_OUTOFMEMORY, [&]() -> HRESULT {
        RecordData(D3D9Call::SetLight, light, sizeof(D3DLIGHT9), index);
        // The cap on the index also bounds the lists, which grow to index + 1 slots: one light at
        // index 4095 makes 4096 of them.
        if (!light || index > 4095)
            return D3DERR_INVALIDCALL;
        if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
            return D3DERR_INVALIDCALL;
        // A directional light has no range, so its Range field is not examined.
        if (light->Type != D3DLIGHT_DIRECTIONAL && light->Range < 0)
            return D3DERR_INVALIDCALL;
        // Both lists take their room before either grows.
        state_.lights.reserve(index + 1);
        state_.lightSet.reserve(index + 1);
        // Setting light 5 first makes six slots, of which 0 to 4 stay unset and disabled. The
        // lists do not shrink here when a lower index is set later.
        if (state_.lights.size() <= index)
            state_.lights.resize(index + 1);
        if (state_.lightSet.size() <= index)
            state_.lightSet.resize(index + 1, false);
        // Just the parameters are replaced. A light that was enabled stays enabled with its new
        // values.
        state_.lights[index].light = *light;
        state_.lightSet[index] = true;
        dirty_ = true;
        return D3D_OK;
    });
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light)
{
    // The size test has to come first, since the list may be shorter than the index. A slot that
    // exists merely as a gap counts as missing too.
    if (!light || index >= state_.lightSet.size() || !state_.lightSet[index])
        return D3DERR_INVALIDCALL;
    *light = state_.lights[index].light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable)
{
    Record(D3D9Call::LightEnable, index, enable);
    if (index > 4095)
        return D3DERR_INVALIDCALL;
    // This also catches gap slots: after SetLight(5), enabling light 2 finds a slot but no light
    // in it and takes the default.
    if (index >= state_.lightSet.size() || !state_.lightSet[index]) {
        // Enabling a light that was never set gives it the default light.
        D3DLIGHT9 def{};
        def.Type = D3DLIGHT_DIRECTIONAL;
        def.Diffuse = {1, 1, 1, 0};
        def.Direction = {0, 0, 1};
        // Goes through the public call, so the lists grow and the slot is marked as set in one
        // place. While recording, the log shows a SetLight after the LightEnable.
        SetLight(index, &def);
    }
    // Any nonzero BOOL is stored as true, and GetLightEnable returns it as 1, not as the value
    // passed in.
    state_.lights[index].enabled = enable != 0;
    dirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable)
{
    if (!enable || index >= state_.lightSet.size() || !state_.lightSet[index])
        return D3DERR_INVALIDCALL;
    *enable = state_.lights[index].enabled ? 1 : 0;
    return D3D_OK;
}

HRESULT Device::SetClipPlane(DWORD index, const float* plane)
{
    // The index limit matches the six rows of clipPlanes.
    if (!plane || index >= 6)
        return D3DERR_INVALIDCALL;
    std::memcpy(state_.clipPlanes[index], plane, 16);
    return D3D_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane)
{
    if (!plane || index >= 6)
        return D3DERR_INVALIDCALL;
    std::memcpy(plane, state_.clipPlanes[index], 16);
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    Record(D3D9Call::SetRenderState, state, value);
    // Any value is accepted for a known state and returned unchanged by GetRenderState. Just the
    // index is checked.
    if (state >= D3D9_RENDER_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    state_.renderStates[state] = value;
    dirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (!value || state >= D3D9_RENDER_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    *value = state_.renderStates[state];
    return D3D_OK;
}

HRESULT Device::ValidateDevice(DWORD* passes)
{
    return UnlessOutOfMemory(E_OUTOFMEMORY, [&]() -> HRESULT {
        if (!passes)
            return D3DERR_INVALIDCALL;
        *passes = 0;
        // A pixel shader replaces the stage operations; only they are checked.
        if (!pixelShader_) {
            // Counts the active stages and those of them with a texture bound. For example,
            // MODULATE with a texture, then ADD without one, then DISABLE gives 2 stages and 1
            // texture.
            DWORD stages = 0;
            DWORD textures = 0;
            for (int i = 0; i < kMaxStages; ++i) {
                const DWORD cop = state_.stageStates[i][D3DTSS_COLOROP];
                // The first disabled colour operation ends the chain, so later stages are neither
                // checked nor counted, whatever they contain.
                if (cop == D3DTOP_DISABLE)
                    break;
                if (!OpSupported(cop))
                    return D3DERR_UNSUPPORTEDCOLOROPERATION;
                if (!OpSupported(state_.stageStates[i][D3DTSS_ALPHAOP]))
                    return D3DERR_UNSUPPORTEDALPHAOPERATION;
                ++stages;
                // The comparison adds 1 for a bound texture and 0 for none.
                textures += textures_[i] != nullptr;
            }
            // Compared after the loop, so an unsupported operation is reported ahead of a count
            // that is too high. In either case the pass count stays at the 0 written at the start.
            if (stages > caps_.MaxTextureBlendStages || textures > caps_.MaxSimultaneousTextures)
                return D3DERR_TOOMANYOPERATIONS;
        }
        *passes = 1;
        return D3D_OK;
    });
}

// D3DTOP_MODULATE is 4, so it tests bit 3, the value 8 of D3DTEXOPCAPS_MODULATE. The range test
// comes first because an op of 0 would make the shift count wrap, and a large one would shift past
// the word.
bool Device::OpSupported(DWORD op) const
{
    // D3DTEXOPCAPS_x is bit (D3DTOP_x - 1), from DISABLE up to LERP.
    return op >= D3DTOP_DISABLE && op <= D3DTOP_LERP && (caps_.TextureOpCaps >> (op - 1) & 1);
}

HRESULT Device::SetPaletteEntries(UINT palette, const PALETTEENTRY* entries)
{
    return UnlessOutOfMemory(E_OUTOFMEMORY, [&]() -> HRESULT {
        // Waiting draws may still read this palette's words, which are overwritten in place below.
        FlushDraws();
        if (!entries || palette > 0xFFFF)
            return D3DERR_INVALIDCALL;
        // Creates the palette on first use and otherwise reuses its storage.
        auto& slot = palettes_[palette];
        // Packs each entry as A8R8G8B8, with peFlags as alpha: flags 0xFF, red 0x12, green 0x34
        // and blue 0x56 become 0xFF123456. The casts come before the shifts so that the arithmetic
        // is unsigned.
        for (int i = 0; i < 256; ++i)
            slot.first[i] = uint32_t(entries[i].peFlags) << 24 | uint32_t(entries[i].peRed) << 16 |
                            uint32_t(entries[i].peGreen) << 8 | entries[i].peBlue;
        // A new stamp on every call, even for identical colours, so that anything made from the
        // old words can be told to be out of date.
        slot.second = ++paletteStamp_;
        dirty_ = true;
        return D3D_OK;
    });
}

HRESULT Device::GetPaletteEntries(UINT palette, PALETTEENTRY* entries)
{
    // Uses find because indexing the map would create an empty palette for a number that was
    // merely asked about.
    auto it = palettes_.find(palette);
    if (!entries || it == palettes_.end())
        return D3DERR_INVALIDCALL;
    for (int i = 0; i < 256; ++i) {
        uint32_t c = it->second.first[i];
        // Undoes the packing in PALETTEENTRY's own order of red, green, blue, flags. The BYTE
        // casts drop the higher bits.
        entries[i] = {BYTE(c >> 16), BYTE(c >> 8), BYTE(c), BYTE(c >> 24)};
    }
    return D3D_OK;
}

HRESULT Device::SetCurrentTexturePalette(UINT palette)
{
    if (palette > 0xFFFF)
        return D3DERR_INVALIDCALL;
    // Selecting a palette without entries is allowed, so entries may be supplied before or after
    // the selection.
    state_.currentPalette = palette;
    dirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetCurrentTexturePalette(UINT* palette)
{
    if (!palette)
        return D3DERR_INVALIDCALL;
    *palette = state_.currentPalette;
    return D3D_OK;
}

// `stamp` is written in both outcomes and must not be null. The returned words belong to the map
// and are not copied, so they follow later changes to that palette.
const uint32_t* Device::PaletteWords(UINT palette, uint32_t* stamp) const
{
    auto it = palettes_.find(palette);
    if (it == palettes_.end()) {
        *stamp = 0;
        return nullptr;
    }
    *stamp = it->second.second;
    return it->second.first.data();
}

HRESULT Device::SetScissorRect(const RECT* rect)
{
    if (!rect)
        return D3DERR_INVALIDCALL;
    state_.scissor = *rect;
    dirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect)
{
    if (!rect)
        return D3DERR_INVALIDCALL;
    *rect = state_.scissor;
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    Record(D3D9Call::SetTextureStageState, stage, type, value);
    // Both indices are checked before the table is written. The call has been recorded by then,
    // even if it fails here.
    if (stage >= kMaxStages || type >= D3D9_STAGE_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    state_.stageStates[stage][type] = value;
    dirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    if (!value || stage >= kMaxStages || type >= D3D9_STAGE_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    *value = state_.stageStates[stage][type];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    Record(D3D9Call::SetSamplerState, sampler, type, value);
    if (type >= D3D9_SAMPLER_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    // The state type was checked first, so a bad type fails for vertex samplers too. From 256 on a
    // valid setting is accepted and dropped; numbers between the last stage and 255 fail.
    if (sampler >= kMaxStages)
        return sampler >= 256 ? D3D_OK : D3DERR_INVALIDCALL;
    state_.samplerStates[sampler][type] = value;
    dirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    // Vertex samplers have no stored state to return, so reading one fails although setting it
    // succeeds.
    if (!value || sampler >= kMaxStages || type >= D3D9_SAMPLER_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    *value = state_.samplerStates[sampler][type];
    return D3D_OK;
}

} // namespace d3d9sw
