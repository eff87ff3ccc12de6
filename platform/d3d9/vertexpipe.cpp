// Fixed-function transform, lighting, fog and texture-coordinate generation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#if defined(__SSE2__) && !defined(OLAI_NO_SIMD)
#include <xmmintrin.h>
#endif

#include "platform/d3d9/pipeline.h"
#include "platform/d3d9/primitive.h"

namespace d3d9sw {
namespace {

// Runs fixed-function vertex processing over vertex streams and writes clip positions and
// attributes for later stages. Vertices go through in batches of eight, held as one array per
// component: elements are gathered, transformed, lit, fogged and given texture coordinates, then
// stored back vertex by vertex. Steps with many branches, such as point and spot lights or
// generated coordinates, unpack one lane at a time into scalar helpers. Pre-transformed vertices
// leave this path early and are copied. The outer entry point splits a range into runs, picks this
// path or the vertex shader, and passes each run on to clipping and screen mapping.
inline void Transform4(const float v[4], const float m[4][4], float out[4])
{
    for (int j = 0; j < 4; ++j)
        out[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] + v[3] * m[3][j];
}

inline float Dot3(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A zero vector is left as it is, which avoids a division by zero.
inline void Normalize3(float* v)
{
    float len = std::sqrt(Dot3(v, v));
    if (len > 0.0f) {
        float inv = 1.0f / len;
        v[0] *= inv;
        v[1] *= inv;
        v[2] *= inv;
    }
}

inline void Colour(const D3DCOLORVALUE& c, float out[4])
{
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// Vertices transformed together: the arithmetic common to every vertex runs
// as loops over these lanes, which the compiler turns into vector code. Each
// lane computes exactly what one vertex computed on its own.
constexpr int kLanes = 8;
using Lanes = float[kLanes];

// The inputs of a batch, one array of lanes per component.
struct LaneInputs
{
    // Indexed component first, then lane: pos[1][3] is y of the fourth vertex. Texture sets add
    // the set number in front.
    Lanes pos[4], normal[4], diffuse[4], specular[4], tex[8][4];
};

// Component c of lane l of a vertex vector (one array per component).
inline void Gather(const Lanes* v, int count, int l, float* out)
{
    for (int c = 0; c < count; ++c)
        out[c] = v[c][l];
}

// Writes components [0, count) of the first `lanes` lanes to the vertices
// at `out`, `stride` floats apart: component c of lane l to out[l * stride + c].
void StoreLanes(const Lanes* v, int count, int lanes, float* out, size_t stride)
{
    // Shared by both paths: the vector code leaves it at the first component not yet written and
    // the scalar loop goes on from there. With ten components, 0 to 7 go through registers and 8
    // and 9 through the loop.
    int c = 0;
#if defined(__SSE2__) && !defined(OLAI_NO_SIMD)
    // Four components of four lanes at a time, transposed in registers.
    if (lanes == kLanes) {
        // For whole batches only, since these stores write all eight vertices; in a partial batch
        // that would overrun the vertices asked for.
        for (; c + 4 <= count; c += 4)
            for (int l = 0; l < kLanes; l += 4) {
                // Before the transpose a register holds one component of four vertices, afterwards
                // four components of one vertex.
                __m128 r0 = _mm_loadu_ps(v[c] + l), r1 = _mm_loadu_ps(v[c + 1] + l);
                __m128 r2 = _mm_loadu_ps(v[c + 2] + l), r3 = _mm_loadu_ps(v[c + 3] + l);
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                _mm_storeu_ps(out + size_t(l) * stride + size_t(c), r0);
                _mm_storeu_ps(out + size_t(l + 1) * stride + size_t(c), r1);
                _mm_storeu_ps(out + size_t(l + 2) * stride + size_t(c), r2);
                _mm_storeu_ps(out + size_t(l + 3) * stride + size_t(c), r3);
            }
    }
#endif
    for (int l = 0; l < lanes; ++l)
        for (int k = c; k < count; ++k)
            out[size_t(l) * stride + size_t(k)] = v[k][l];
}

// out = v * m (row vector) for every lane.
inline void TransformLanes(const Lanes* v, const float m[4][4], Lanes* out)
{
    // `out` must not overlap `v`, because every output component reads all four inputs.
    for (int j = 0; j < 4; ++j)
        for (int l = 0; l < kLanes; ++l)
            out[j][l] = v[0][l] * m[0][j] + v[1][l] * m[1][j] + v[2][l] * m[2][j] + v[3][l] * m[3][j];
}

// Scales each lane's vector to unit length (a zero vector stays).
inline void NormalizeLanes(Lanes* v)
{
    for (int l = 0; l < kLanes; ++l) {
        const float len = std::sqrt(v[0][l] * v[0][l] + v[1][l] * v[1][l] + v[2][l] * v[2][l]);
        // Infinite for a zero vector, but the selection below then keeps the old value. Choosing
        // per value instead of branching keeps the loop fit for vector code.
        const float inv = 1.0f / len;
        for (int c = 0; c < 3; ++c)
            v[c][l] = len > 0.0f ? v[c][l] * inv : v[c][l];
    }
}

// Adds one light's ambient, diffuse and specular terms for one vertex at
// camera-space position `eye` with normal `n`.
void AddLight(const VertexConfig& cfg, const LightCompiled& L, const float* eye, const float* n,
              const float* toEye, float* amb, float* dif, float* spe)
{
    // `l` points from the vertex to the light and is of unit length for point and spot lights.
    // Their distance also drives range and attenuation.
    float l[3], atten = 1.0f;
    if (L.type == D3DLIGHT_DIRECTIONAL) {
        // Taken as is, so the stored direction must already point towards the light.
        std::memcpy(l, L.direction, sizeof(l));
    } else {
        l[0] = L.position[0] - eye[0];
        l[1] = L.position[1] - eye[1];
        l[2] = L.position[2] - eye[2];
        float dist = std::sqrt(Dot3(l, l));
        // A vertex exactly at the range is still lit. Beyond it the light adds nothing, not even
        // ambient.
        if (dist > L.range)
            return;
        // At the light's own position the vector stays zero, so n . l is 0 and ambient is the one
        // term added.
        if (dist > 0.0f) {
            float inv = 1.0f / dist;
            l[0] *= inv;
            l[1] *= inv;
            l[2] *= inv;
        }
        float den = L.att0 + L.att1 * dist + L.att2 * dist * dist;
        // With att0 = 1, att1 = 0.5 and att2 = 0, a distance of 2 gives den = 2 and atten = 0.5. A
        // denominator that is not positive means no attenuation.
        atten = den > 0.0f ? 1.0f / den : 1.0f;
        if (L.type == D3DLIGHT_SPOT) {
            // Cosine of the angle between the cone axis and the line to the vertex. Both vectors
            // point towards the light, so 1 is the middle of the cone.
            float rho = Dot3(l, L.direction);
            if (rho <= L.cosHalfPhi) {
                atten = 0.0f;
            } else if (rho <= L.cosHalfTheta) {
                // Between the cones the light fades from 1 to 0. With cosines 0.9 and 0.3, rho =
                // 0.6 gives t = 0.5, and a falloff of 2 scales atten by 0.25.
                float t = (rho - L.cosHalfPhi) / (L.cosHalfTheta - L.cosHalfPhi);
                atten *= L.falloff == 1.0f ? t : std::pow(t, L.falloff);
            }
        }
    }
    if (atten <= 0.0f)
        return;
    // Ambient comes before the n . l test, so surfaces facing away from the light receive it too.
    for (int k = 0; k < 3; ++k)
        amb[k] += atten * L.ambient[k];
    float ndotl = Dot3(n, l);
    if (ndotl <= 0.0f)
        return;
    for (int k = 0; k < 3; ++k)
        dif[k] += atten * ndotl * L.diffuse[k];
    // Reached for lit faces only, so a vertex turned away gets no highlight.
    if (cfg.specular) {
        // Blinn's half vector between the directions to the light and to the viewer, compared with
        // the normal instead of a reflected ray.
        float h[3] = {l[0] + toEye[0], l[1] + toEye[1], l[2] + toEye[2]};
        Normalize3(h);
        float ndoth = Dot3(n, h);
        if (ndoth > 0.0f) {
            // Power 0 gives full specular without calling pow.
            float f = atten * (cfg.material.Power > 0.0f ? std::pow(ndoth, cfg.material.Power) : 1.0f);
            for (int k = 0; k < 3; ++k)
                spe[k] += f * L.specular[k];
        }
    }
}

// A directional light without specular for every lane: the common case,
// as vector code. Unlit lanes (n . l <= 0) add nothing to the diffuse sum.
void AddDirectionalLanes(const LightCompiled& L, const Lanes* n, Lanes* amb, Lanes* dif)
{
    // Keeps the products in the same form as in AddLight, with the attenuation a directional light
    // has there.
    const float atten = 1.0f;
    for (int k = 0; k < 3; ++k)
        for (int l = 0; l < kLanes; ++l)
            amb[k][l] += atten * L.ambient[k];
    const float* d = L.direction;
    for (int l = 0; l < kLanes; ++l) {
        const float ndotl = n[0][l] * d[0] + n[1][l] * d[1] + n[2][l] * d[2];
        // Adding +0 leaves a sum that started at +0 unchanged.
        for (int k = 0; k < 3; ++k)
            dif[k][l] += ndotl <= 0.0f ? 0.0f : atten * ndotl * L.diffuse[k];
    }
}

// True when stage `g` takes an input set's coordinates as they are.
inline bool PassesThrough(const TexGen& g)
{
    // Has to list the same generated modes as GenerateTexCoords; its other modes, when no matrix
    // applies, are handled by the lane copy in ProcessVertices.
    switch (g.mode) {
    case D3DTSS_TCI_CAMERASPACENORMAL:
    case D3DTSS_TCI_CAMERASPACEPOSITION:
    case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR:
    case D3DTSS_TCI_SPHEREMAP:
        return false;
    default:
        return !g.transform;
    }
}

// Texture coordinates of stage `g` for one vertex (camera-space normal `n`
// and position `eye`, input sets `tex`) into `dst`.
void GenerateTexCoords(const VertexConfig& cfg, const InputLayout& layout, const TexGen& g, const float* n,
                       const float* eye, const float (*tex)[4], float* dst)
{
    // Untransformed coordinates are made in place: copying a vector just
    // written piecewise stalls the load.
    float transformIn[4];
    // With a matrix the input needs its own buffer, because Transform4 reads all of its input for
    // each output component.
    float* in = g.transform ? transformIn : dst;
    std::fill(in, in + 4, 0.0f);
    switch (g.mode) {
    case D3DTSS_TCI_CAMERASPACENORMAL:
        std::memcpy(in, n, sizeof(float) * 3);
        in[3] = 1;
        break;
    case D3DTSS_TCI_CAMERASPACEPOSITION:
        std::memcpy(in, eye, sizeof(float) * 3);
        in[3] = 1;
        break;
    case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR:
    case D3DTSS_TCI_SPHEREMAP: {
        // Without a local viewer the view ray is the camera's forward axis, the same for every
        // vertex.
        float i[3] = {0, 0, 1};
        if (cfg.localViewer) {
            std::memcpy(i, eye, sizeof(i));
            Normalize3(i);
        }
        // Reflects the view ray about the normal: r = i - 2 (n . i) n. With n = (0, 0, -1) and i =
        // (0, 0, 1) the result is (0, 0, -1), straight back at the viewer.
        float d = 2.0f * Dot3(n, i);
        float r[3] = {i[0] - d * n[0], i[1] - d * n[1], i[2] - d * n[2]};
        if (g.mode == D3DTSS_TCI_SPHEREMAP) {
            // Maps the reflection into a circle around (0.5, 0.5). For r = (0, 0, -1), m is 4 and
            // the result is the centre. For r = (0, 0, 1) m would be 0, so 1 is used and the
            // centre comes out as well.
            float m = 2.0f * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] - 1) * (r[2] - 1));
            m = m > 0.0f ? m : 1.0f;
            in[0] = r[0] / m + 0.5f;
            in[1] = -r[1] / m + 0.5f;
            in[2] = 1;
        } else {
            std::memcpy(in, r, sizeof(r));
            in[3] = 1;
        }
        break;
    }
    default: {
        int src = std::min(g.source, 7);
        // Copies the components the layout declares, and at least one.
        int comps = std::max<int>(1, layout.texComponents[src]);
        std::memcpy(in, tex[src], sizeof(float) * comps);
        // A two-component set becomes (u, v, 1, 0), so row 2 of the matrix holds the translation.
        // A four-component set has no room for the 1.
        if (comps < 4)
            in[comps] = 1.0f; // the next component is 1 so the matrix can translate
        break;
    }
    }
    // The transform field is used as a flag here: all four components are computed whatever its
    // value.
    if (g.transform)
        Transform4(in, g.matrix, dst);
}

} // namespace

void ProcessVertices(const VertexConfig& cfg, const InputLayout& layout, const uint8_t* const* streams,
                     const UINT* strides, UINT count, int attrCount, const VertexStore& out)
{
    // Every batch overwrites the same inputs (the layout's elements), so the
    // defaults of the others are set once.
    LaneInputs in;
    // Elements missing from the layout keep these values: position (0, 0, 0, 1), white diffuse,
    // black specular. They are set in all lanes, as later loops also run over lanes that a short
    // batch does not fill.
    for (int l = 0; l < kLanes; ++l) {
        for (int c = 0; c < 4; ++c) {
            in.pos[c][l] = c == 3 ? 1.0f : 0.0f;
            in.normal[c][l] = 0.0f;
            in.diffuse[c][l] = 1.0f;
            in.specular[c][l] = 0.0f;
            for (auto& set : in.tex)
                set[c][l] = 0.0f;
        }
    }
    // Where each element lands (null: unused).
    std::vector<Lanes*> targets(layout.elements.size(), nullptr);
    // Resolved once so that the batch loop need not look at usages. Usages not listed, such as
    // blend weights, and indices out of range stay null and are skipped.
    for (size_t i = 0; i < layout.elements.size(); ++i) {
        const InputElement& e = layout.elements[i];
        switch (e.usage) {
        case D3DDECLUSAGE_POSITION:
        case D3DDECLUSAGE_POSITIONT:
            targets[i] = e.index == 0 ? in.pos : nullptr;
            break;
        case D3DDECLUSAGE_NORMAL:
            targets[i] = e.index == 0 ? in.normal : nullptr;
            break;
        case D3DDECLUSAGE_COLOR:
            targets[i] = e.index == 0 ? in.diffuse : e.index == 1 ? in.specular : nullptr;
            break;
        case D3DDECLUSAGE_TEXCOORD:
            targets[i] = e.index < 8 ? in.tex[e.index] : nullptr;
            break;
        default:
            break;
        }
    }
    // Material colours in every lane, and for each lighting source the
    // lanes it reads: the material, or the vertex colours it is taken from.
    Lanes matDiffuse[4], matAmbient[4], matSpecular[4], matEmissive[4];
    // Must stay in the same order as materialLanes, since the loop pairs them by index.
    const D3DCOLORVALUE* materials[4] = {&cfg.material.Diffuse, &cfg.material.Ambient, &cfg.material.Specular,
                                         &cfg.material.Emissive};
    Lanes* materialLanes[4] = {matDiffuse, matAmbient, matSpecular, matEmissive};
    for (int m = 0; m < 4; ++m) {
        float colour[4];
        Colour(*materials[m], colour);
        for (int c = 0; c < 4; ++c)
            std::fill(materialLanes[m][c], materialLanes[m][c] + kLanes, colour[c]);
    }
    // Returns pointers into `in` or the material lanes. Each batch refills `in` in place, so
    // pointers chosen once stay valid. A vertex colour the layout lacks falls back to the
    // material.
    auto source = [&](DWORD from, const Lanes* material) -> const Lanes* {
        if (from == D3DMCS_COLOR1 && layout.hasDiffuse)
            return in.diffuse;
        if (from == D3DMCS_COLOR2 && layout.hasSpecular)
            return in.specular;
        return material;
    };
    const Lanes* md = source(cfg.diffuseSource, matDiffuse);
    const Lanes* ma = source(cfg.ambientSource, matAmbient);
    const Lanes* ms = source(cfg.specularSource, matSpecular);
    const Lanes* me = source(cfg.emissiveSource, matEmissive);
    // The camera-space position costs a second matrix, so it is made only when generation,
    // lighting or fog reads it.
    const bool needEye = cfg.needCamera || cfg.lighting || cfg.fogVertex;
    // Stages whose coordinates fit the attribute slots written.
    const int stages = std::min(cfg.stageCount, (attrCount - kAttrTex) / 4);
    // Fog is missing here because it needs the position but no normal.
    const bool needNormal = cfg.needCamera || cfg.lighting;

    // Every attribute slot is made in lanes too, so that values are written
    // to the vertices once and never read back from them.
    Lanes clip[4], eye[4], n[3], attrs[kMaxAttr];
    Lanes* diffuse = attrs + kAttrDiffuse;
    Lanes* specular = attrs + kAttrSpecular;
    float* fog = attrs[kAttrFog];
    // The last batch may be short: 29 vertices make batches of 8, 8, 8 and 5. Arithmetic may still
    // run over all eight lanes, but only the first `lanes` are stored.
    for (UINT first = 0; first < count; first += kLanes) {
        const int lanes = int(std::min<UINT>(kLanes, count - first));
        for (size_t i = 0; i < layout.elements.size(); ++i) {
            const InputElement& e = layout.elements[i];
            if (!targets[i])
                continue;
            const uint8_t* src = streams[e.stream] + size_t(first) * strides[e.stream] + e.offset;
            const size_t stride = strides[e.stream];
            Lanes* target = targets[i];
            // The float types are numbered 0 to 3, so the type plus one is the component count.
            // The defaults match those of FetchElement.
            if (e.type <= D3DDECLTYPE_FLOAT4) {
                // Float vectors, the common case, straight into the lanes.
                const int comps = e.type + 1;
                for (int c = 0; c < 4; ++c)
                    for (int l = 0; l < lanes; ++l) {
                        float value = c == 3 ? 1.0f : 0.0f;
                        if (c < comps)
                            std::memcpy(&value, src + size_t(l) * stride + 4 * size_t(c), 4);
                        target[c][l] = value;
                    }
                continue;
            }
            for (int l = 0; l < lanes; ++l) {
                float v[4];
                FetchElement(e.type, src + size_t(l) * stride, v);
                for (int c = 0; c < 4; ++c)
                    target[c][l] = v[c];
            }
        }
        // These positions are already in screen space, so matrices, lighting, fog calculation and
        // coordinate generation are skipped. Colours and texture sets are copied, and the fog
        // factor is the specular alpha, or 1 without a specular colour.
        if (layout.positionT) {
            for (int l = 0; l < lanes; ++l) {
                float* attr = out.Attr(first + UINT(l));
                // Clears the whole record first, so slots that are not copied below hold 0.
                std::fill(attr, attr + attrCount, 0.0f);
                Gather(in.pos, 4, l, out.Pos(first + UINT(l)));
                Gather(in.diffuse, 4, l, attr + kAttrDiffuse);
                Gather(in.specular, 4, l, attr + kAttrSpecular);
                attr[kAttrFog] = layout.hasSpecular ? in.specular[3][l] : 1.0f;
                for (int s = 0; s < stages; ++s)
                    Gather(in.tex[std::min(cfg.tex[s].source, 7)], 4, l, attr + kAttrTex + 4 * s);
                SanitizeAttributes(attr, attrCount);
            }
            continue;
        }

        TransformLanes(in.pos, cfg.worldViewProj, clip);
        if (needEye) {
            TransformLanes(in.pos, cfg.worldView, eye);
        } else {
            // The same values as an untransformed origin, which makes the eye depth stored further
            // down 0.
            for (int c = 0; c < 4; ++c)
                std::fill(eye[c], eye[c] + kLanes, c == 3 ? 1.0f : 0.0f);
        }
        // Normals use their own 3x3 matrix without translation. Normalising comes after it, since
        // the matrix may change their length.
        if (needNormal) {
            for (int j = 0; j < 3; ++j)
                for (int l = 0; l < kLanes; ++l)
                    n[j][l] = in.normal[0][l] * cfg.normal[0][j] + in.normal[1][l] * cfg.normal[1][j] +
                              in.normal[2][l] * cfg.normal[2][j];
            if (cfg.normalize)
                NormalizeLanes(n);
        } else {
            std::memset(n, 0, sizeof(n));
        }

        if (cfg.lighting) {
            Lanes amb[3], dif[3], spe[3];
            for (int k = 0; k < 3; ++k) {
                // The sums start from the scene ambient and from zero diffuse and specular, and
                // every light adds to them.
                std::fill(amb[k], amb[k] + kLanes, cfg.ambient[k]);
                std::fill(dif[k], dif[k] + kLanes, 0.0f);
                std::fill(spe[k], spe[k] + kLanes, 0.0f);
            }
            for (const LightCompiled& L : cfg.lights) {
                // Without specular a directional light needs neither position nor viewer, so the
                // whole batch is done at once. Other lights are unpacked lane by lane.
                if (L.type == D3DLIGHT_DIRECTIONAL && !cfg.specular) {
                    AddDirectionalLanes(L, n, amb, dif);
                    continue;
                }
                for (int l = 0; l < lanes; ++l) {
                    // The default points from the scene back to a viewer infinitely far along -z.
                    float e[4], nl[3], a[3], d[3], sp[3], toEye[3] = {0, 0, -1};
                    Gather(eye, 4, l, e);
                    Gather(n, 3, l, nl);
                    Gather(amb, 3, l, a);
                    Gather(dif, 3, l, d);
                    Gather(spe, 3, l, sp);
                    // With a local viewer the direction differs per vertex: the camera is at the
                    // origin, so it is the negated position.
                    if (cfg.specular && cfg.localViewer) {
                        toEye[0] = -e[0];
                        toEye[1] = -e[1];
                        toEye[2] = -e[2];
                        Normalize3(toEye);
                    }
                    AddLight(cfg, L, e, nl, toEye, a, d, sp);
                    // The sums go back into the lanes so that the next light, on either path,
                    // continues from them.
                    for (int k = 0; k < 3; ++k) {
                        amb[k][l] = a[k];
                        dif[k][l] = d[k];
                        spe[k][l] = sp[k];
                    }
                }
            }
            // Lit colours are clamped to [0, 1] per vertex, before interpolation.
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < kLanes; ++l) {
                    // Material colours weight the sums only here. With emissive 0, ambient 1 x 0.1
                    // and diffuse 0.8 x 0.5 the channel is 0.5.
                    diffuse[k][l] =
                        std::clamp(me[k][l] + ma[k][l] * amb[k][l] + md[k][l] * dif[k][l], 0.0f, 1.0f);
                    specular[k][l] = std::clamp(ms[k][l] * spe[k][l], 0.0f, 1.0f);
                }
            for (int l = 0; l < kLanes; ++l) {
                // Alpha comes from the diffuse and specular sources alone; lights do not change
                // it.
                diffuse[3][l] = std::clamp(md[3][l], 0.0f, 1.0f);
                specular[3][l] = std::clamp(ms[3][l], 0.0f, 1.0f);
            }
        } else {
            // Unlit vertices pass their own colours on, or the defaults set above, without a
            // clamp.
            std::memcpy(diffuse, in.diffuse, sizeof(in.diffuse));
            std::memcpy(specular, in.specular, sizeof(in.specular));
        }
        // 1 means no fog and stays in place when vertex fog is off.
        std::fill(fog, fog + kLanes, 1.0f);
        if (cfg.fogVertex) {
            for (int l = 0; l < lanes; ++l) {
                float e[3];
                Gather(eye, 3, l, e);
                // For a vertex at (3, 0, 4), range fog takes the distance 5 and plain fog the
                // depth 4.
                float d = cfg.rangeFog ? std::sqrt(Dot3(e, e)) : std::fabs(e[2]);
                float f = 1.0f;
                // Linear fog from 10 to 20 gives 0.5 at distance 15. Equal start and end would
                // divide by zero, so the factor stays 1. A mode matching no branch keeps 1 as
                // well.
                if (cfg.fogMode == D3DFOG_LINEAR)
                    f = cfg.fogEnd != cfg.fogStart ? (cfg.fogEnd - d) / (cfg.fogEnd - cfg.fogStart) : 1.0f;
                else if (cfg.fogMode == D3DFOG_EXP)
                    f = std::exp(-d * cfg.fogDensity);
                else if (cfg.fogMode == D3DFOG_EXP2)
                    f = std::exp(-(d * cfg.fogDensity) * (d * cfg.fogDensity));
                // The linear formula leaves [0, 1] outside the fog interval, for example 1.5 at
                // distance 5 in that case.
                fog[l] = std::clamp(f, 0.0f, 1.0f);
            }
        }

        std::memcpy(attrs[kAttrEyeDepth], eye[2], sizeof(Lanes));
        for (int k = kAttrEyeDepth + 1; k < kAttrTex; ++k) // unused slots
            std::fill(attrs[k], attrs[k] + kLanes, 0.0f);
        for (int s = 0; s < stages; ++s) {
            const TexGen& g = cfg.tex[s];
            Lanes* dst = attrs + kAttrTex + 4 * s;
            // Has to match the default case of GenerateTexCoords: declared components, then a 1,
            // then zeros.
            if (PassesThrough(g)) {
                const int src = std::min(g.source, 7);
                const int comps = std::max<int>(1, layout.texComponents[src]);
                for (int c = 0; c < 4; ++c)
                    for (int l = 0; l < kLanes; ++l)
                        dst[c][l] = c < comps ? in.tex[src][c][l] : c == comps ? 1.0f : 0.0f;
                continue;
            }
            // Generated or transformed coordinates are made for one vertex at a time, from all
            // eight input sets.
            for (int l = 0; l < lanes; ++l) {
                float e[4], nl[3], tex[8][4], coords[4];
                Gather(eye, 4, l, e);
                Gather(n, 3, l, nl);
                for (int set = 0; set < 8; ++set)
                    Gather(in.tex[set], 4, l, tex[set]);
                GenerateTexCoords(cfg, layout, g, nl, e, tex, coords);
                for (int c = 0; c < 4; ++c)
                    dst[c][l] = coords[c];
            }
        }
        // Slots past the configured stages are zeroed, so the store below does not write leftover
        // values.
        for (int k = kAttrTex + 4 * stages; k < attrCount; ++k)
            std::fill(attrs[k], attrs[k] + kLanes, 0.0f);
        // Comes after the last slot is made, so colours, fog and coordinates pass through it
        // alike.
        for (int k = 0; k < attrCount; ++k)
            SanitizeAttributes(attrs[k], kLanes);

        // Clip positions and attributes share one stride because both lie in the same vertex
        // record.
        StoreLanes(clip, 4, lanes, out.Pos(first), out.stride);
        StoreLanes(attrs, attrCount, lanes, out.Attr(first), out.stride);
    }
}

// Handles vertices [first, first + count). The output, codes and screen arrays are indexed by the
// absolute vertex number, not relative to `first`.
void TransformVertices(const PrimitiveSetup& setup, const InputLayout& layout, int attrCount,
                       const uint8_t* const* streams, const UINT* strides, UINT first, UINT count,
                       const VertexStore& verts, uint8_t* codes, ScreenVertex* screen)
{
    const VertexConfig& config = *setup.vertex;
    // Working in runs lets clipping and mapping follow right after a run is written. The last run
    // takes the remainder.
    for (UINT start = first; start < first + count; start += kVertexRun) {
        const UINT run = std::min(kVertexRun, first + count - start);
        const uint8_t* at[kMaxStreams];
        // Advances each bound stream to the run's first vertex, as the functions below count from
        // 0. Unbound streams stay null.
        for (int k = 0; k < kMaxStreams; ++k)
            at[k] = streams[k] ? streams[k] + size_t(start) * strides[k] : nullptr;
        const VertexStore out = verts.From(start);
        if (config.vertexShader)
            ProcessVerticesShader(config, layout, at, strides, run, attrCount, out);
        else
            ProcessVertices(config, layout, at, strides, run, attrCount, out);
        // Reads the positions just written to `out`, so it has to follow the processing of the
        // same run.
        ClipAndMapVertices(setup, out, run, codes + start, screen + start);
    }
}

} // namespace d3d9sw
