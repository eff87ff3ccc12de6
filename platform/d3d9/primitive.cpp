// Primitive assembly: clip codes, clipping, viewport mapping, culling and
// fill modes (see primitive.h).
#include "platform/d3d9/primitive.h"

#include "platform/d3d9/binning.h"
#include "platform/d3d9/pointsprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace d3d9sw {
namespace {

// The code of a vertex the device cannot draw: outside every plane as well.
constexpr int kUnsafeCode = kClipUnsafe | ((1 << kClipPlanes) - 1);

// Copies the position and the attribute slots in use.
void CopyVertex(const PrimitiveSetup& setup, VertexOut& to, const VertexOut& from)
{
    std::memcpy(to.pos, from.pos, sizeof(to.pos));
    // Slots past attrCount stay unwritten in the copy, so readers of a clipped vertex must keep to
    // the same count.
    std::memcpy(to.attr, from.attr, sizeof(float) * size_t(setup.attrCount));
}

// The point at `t` from `s` to `e`, position and attributes.
void Interpolate(const PrimitiveSetup& setup, const VertexOut& s, const VertexOut& e, float t, VertexOut& out)
{
    for (int k = 0; k < 4; ++k) {
        // d - d is 0 for a finite d and NaN for an infinite one. Ends of 3e38 and -3e38 overflow
        // d, and at t = 0.5 the weighted sum still gives 0.
        const float d = e.pos[k] - s.pos[k];
        // Ends near the largest floats on either side of 0: their difference
        // overflows, their weighted sum does not.
        out.pos[k] = d - d == 0.0f ? s.pos[k] + d * t : s.pos[k] * (1.0f - t) + e.pos[k] * t;
    }
    // Attributes are blended linearly in clip space, before the division by w, so a cut vertex
    // carries the value the uncut edge has at that point.
    for (int k = 0; k < setup.attrCount; ++k)
        out.attr[k] = s.attr[k] + (e.attr[k] - s.attr[k]) * t;
}

// Maps clip-space `pos` to the viewport (x, y, z, rhw of `s`).
inline void MapToViewport(const VertexConfig& vc, const float* pos, ScreenVertex* s)
{
    // A w of 0 gives infinities or NaNs here rather than an error, so callers test the result with
    // ScreenFinite. Clip-space y points up and screen y down, hence the flipped sign: y / w = 1
    // lands on vpY, the top row.
    float rhw = 1.0f / pos[3];
    s->x = vc.vpX + (pos[0] * rhw + 1.0f) * vc.vpW * 0.5f;
    s->y = vc.vpY + (1.0f - pos[1] * rhw) * vc.vpH * 0.5f;
    s->z = vc.vpMinZ + pos[2] * rhw * (vc.vpMaxZ - vc.vpMinZ);
    s->rhw = rhw;
}

} // namespace

// The setup keeps pointers to `pixel` and `vertex`, so both must outlive it.
PrimitiveSetup MakePrimitiveSetup(const PixelState& pixel, const VertexConfig& vertex, bool pretransformed,
                                  DWORD shadeMode, DWORD cullMode, DWORD fillMode)
{
    PrimitiveSetup setup;
    setup.pixel = &pixel;
    setup.vertex = &vertex;
    setup.pretransformed = pretransformed;
    setup.flat = shadeMode == D3DSHADE_FLAT;
    setup.cull = cullMode;
    setup.fill = fillMode;
    // The factor widens the side planes so that triangles slightly off the viewport need no
    // clipping. It never falls below 1, or a viewport larger than the band would be clipped inside
    // its own edges.
    setup.guardX = std::max(1.0f, kGuardBandPixels / vertex.vpW);
    setup.guardY = std::max(1.0f, kGuardBandPixels / vertex.vpH);
    setup.attrCount = pixel.attrCount;
    return setup;
}

// Zero or more means inside. The guard factors widen only the four side planes, not the two depth
// planes. For v = (3, 0, 0, 2), plane 1 gives 2 - 3 = -1 with guardX 1 (outside) and 4 - 3 = 1
// with guardX 2 (inside).
float ClipPlaneDistance(int plane, const float* v, float guardX, float guardY)
{
    switch (plane) {
    case 0:
        return v[3] * guardX + v[0];
    case 1:
        return v[3] * guardX - v[0];
    case 2:
        return v[3] * guardY + v[1];
    case 3:
        return v[3] * guardY - v[1];
    case 4:
        return v[2];
    default:
        return v[3] - v[2];
    }
}

// Bit p is set when the position is outside plane p, so 0 means it can be drawn without clipping.
// Pre-transformed positions have no clip space: they get 0 or a plain 1, and callers drop what is
// not 0 instead of cutting it.
int ClipCode(const PrimitiveSetup& setup, const float* pos)
{
    if (setup.pretransformed) {
        const bool inside = AllFinite4(pos) && std::fabs(pos[0]) < kGuardBandPixels &&
                            std::fabs(pos[1]) < kGuardBandPixels && pos[3] > 0.0f;
        return inside ? 0 : 1;
    }
    if (!AllFinite4(pos))
        return kUnsafeCode;
    int code = 0;
    for (int p = 0; p < kClipPlanes; ++p)
        if (!(ClipPlaneDistance(p, pos, setup.guardX, setup.guardY) >= 0.0f))
            code |= 1 << p;
    return code;
}

// Only the pointer to the attributes is stored, so `attr` must stay alive and unchanged while `s`
// is in use. A pre-transformed position is already on the screen and its fourth component is taken
// as rhw.
void ToScreen(const PrimitiveSetup& setup, const float* pos, const float* attr, ScreenVertex* s)
{
    if (setup.pretransformed) {
        *s = {pos[0], pos[1], pos[2], pos[3], attr};
        return;
    }
    MapToViewport(*setup.vertex, pos, s);
    s->attr = attr;
}

// Fills `codes` for each vertex but `screen` only where the code is 0. Other screen entries keep
// whatever they held, so read the code first.
void ClipAndMapVertices(const PrimitiveSetup& setup, const VertexStore& verts, size_t count, uint8_t* codes,
                        ScreenVertex* screen)
{
    if (setup.pretransformed) {
        for (size_t i = 0; i < count; ++i) {
            codes[i] = uint8_t(ClipCode(setup, verts.Pos(i)));
            if (codes[i] == 0)
                ToScreen(setup, verts.Pos(i), verts.Attr(i), &screen[i]);
        }
        return;
    }
    // Eight vertices at a time, one array per component, so that the tests
    // and the divisions run as vector code.
    constexpr int kLanes = 8;
    float pos[4][kLanes] = {}, mapped[4][kLanes];
    int code[kLanes];
    for (size_t first = 0; first < count; first += kLanes) {
        // A last batch may be short: 10 vertices make batches of 8 and 2. The loops below still
        // run all lanes, on zeros or values left from the batch before, and only the first n
        // results are stored.
        const int n = int(std::min<size_t>(kLanes, count - first));
        for (int l = 0; l < n; ++l)
            for (int c = 0; c < 4; ++c)
                pos[c][l] = verts.Pos(first + size_t(l))[c];
        for (int l = 0; l < kLanes; ++l) {
            const float v[4] = {pos[0][l], pos[1][l], pos[2][l], pos[3][l]};
            int bits = 0;
            for (int p = 0; p < kClipPlanes; ++p)
                bits |= ClipPlaneDistance(p, v, setup.guardX, setup.guardY) >= 0.0f ? 0 : 1 << p;
            ScreenVertex s;
            MapToViewport(*setup.vertex, v, &s);
            // A NaN fails every plane test above; an infinity or a w next to
            // 0 may pass them all and still map to no screen position.
            const bool finite = AllFinite4(v) && ScreenFinite(s);
            // The unsafe code replaces the plane bits, so a vertex without a usable screen
            // position is never mistaken for one that can be clipped.
            code[l] = finite ? bits : kUnsafeCode;
            mapped[0][l] = s.x;
            mapped[1][l] = s.y;
            mapped[2][l] = s.z;
            mapped[3][l] = s.rhw;
        }
        for (int l = 0; l < n; ++l) {
            const size_t i = first + size_t(l);
            // Codes are narrowed to a byte, so the plane bits and kClipUnsafe together must fit in
            // eight bits.
            codes[i] = uint8_t(code[l]);
            if (code[l] == 0)
                screen[i] = {mapped[0][l], mapped[1][l], mapped[2][l], mapped[3][l], verts.Attr(i)};
        }
    }
}

// Cuts the polygon by one plane after another, reading from one buffer and writing to the other.
// The input must be in buffers[0]; the return value tells which buffer holds the result, and
// `count` is updated to its size, 0 when nothing is left.
int ClipPolygon(const PrimitiveSetup& setup, int planes, VertexOut (&buffers)[2][kMaxClipPolygon], int* count)
{
    int n = *count, cur = 0;
    for (int p = 0; p < kClipPlanes && n > 0; ++p) {
        // A plane missing from the mask has all corners inside, and points cut between them stay
        // inside too, so it can be skipped.
        if (!(planes & (1 << p)))
            continue;
        const VertexOut* in = buffers[cur];
        VertexOut* out = buffers[cur ^ 1];
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const VertexOut& s = in[i];
            const VertexOut& e = in[(i + 1) % n];
            float ds = ClipPlaneDistance(p, s.pos, setup.guardX, setup.guardY),
                  de = ClipPlaneDistance(p, e.pos, setup.guardX, setup.guardY);
            // Each edge emits its start if inside, then the crossing if its ends lie on different
            // sides. A triangle with one corner outside thus becomes four vertices: two kept and
            // two cut. With ds = 1 and de = -3 the cut is at t = 1 / 4; differing sides also keep
            // ds - de from being 0.
            if (ds >= 0.0f)
                CopyVertex(setup, out[m++], s);
            if ((ds >= 0.0f) != (de >= 0.0f) && m < kMaxClipPolygon)
                Interpolate(setup, s, e, ds / (ds - de), out[m++]);
        }
        n = m;
        cur ^= 1;
    }
    *count = n;
    return cur;
}

// Gives twice the signed area. With y pointing down, positive means clockwise on the screen: (0,
// 0), (1, 0), (0, 1) gives 1.
float ScreenArea(const ScreenVertex* sv, int n)
{
    float area = 0.0f;
    for (int i = 0; i < n; ++i) {
        const ScreenVertex &a = sv[i], &b = sv[(i + 1) % n];
        area += a.x * b.y - b.x * a.y;
    }
    return area;
}

bool CullsArea(DWORD cull, float area)
{
    // Polygons without area are dropped in every cull mode, and so in the point and wireframe fill
    // modes as well.
    if (area == 0.0f)
        return true;
    if (cull == D3DCULL_CCW)
        return area < 0.0f;
    if (cull == D3DCULL_CW)
        return area > 0.0f;
    return false;
}

namespace {

// A polygon that culling kept, drawn by the fill mode.
void DrawKeptPolygon(const PrimitiveSetup& setup, const ScreenVertex* sv, int n, const float* flat)
{
    const PixelState& ps = *setup.pixel;
    if (setup.fill == D3DFILL_POINT) {
        for (int i = 0; i < n; ++i)
            RasterPoint(ps, sv[i], 1.0f);
    } else if (setup.fill == D3DFILL_WIREFRAME) {
        for (int i = 0; i < n; ++i)
            RasterLine(ps, sv[i], sv[(i + 1) % n], flat);
    } else {
        // Fans out from the first vertex, which relies on the polygon being convex; a triangle cut
        // by planes stays so. Five vertices give (0, 1, 2), (0, 2, 3) and (0, 3, 4).
        for (int i = 1; i + 1 < n; ++i)
            RasterTriangle(ps, sv[0], sv[i], sv[i + 1], flat);
    }
}

} // namespace

void DrawScreenPolygon(const PrimitiveSetup& setup, const ScreenVertex* sv, int n, const float* flat)
{
    if (!CullsArea(setup.cull, ScreenArea(sv, n)))
        DrawKeptPolygon(setup, sv, n, flat);
}

namespace {

// The part of a triangle inside the planes of `planes`, drawn. Kept out of
// AssembleTriangle so that the common, unclipped triangle does not pay for
// its buffers.
[[gnu::noinline]] void AssembleClippedTriangle(const PrimitiveSetup& setup, const VertexStore& verts,
                                               int planes, UINT ia, UINT ib, UINT ic, const float* flat)
{
    VertexOut clipped[2][kMaxClipPolygon];
    // The corners go into buffer 0, where ClipPolygon starts reading, in their original order so
    // that the winding survives for culling.
    verts.Get(ia, &clipped[0][0]);
    verts.Get(ib, &clipped[0][1]);
    verts.Get(ic, &clipped[0][2]);
    int n = 3;
    const int result = ClipPolygon(setup, planes, clipped, &n);
    if (n < 3)
        return;
    ScreenVertex sv[kMaxClipPolygon];
    for (int i = 0; i < n; ++i) {
        ToScreen(setup, clipped[result][i], &sv[i]);
        // Finite ends near the largest floats can cut to an infinite point.
        if (!ScreenFinite(sv[i]))
            return;
    }
    // Culling has to wait until here: before clipping, a corner may have no valid screen position
    // to measure an area from.
    DrawScreenPolygon(setup, sv, n, flat);
}

} // namespace

void AssembleTriangle(const PrimitiveSetup& setup, const VertexStore& verts, const uint8_t* codes,
                      const ScreenVertex* screen, UINT ia, UINT ib, UINT ic)
{
    // Flat shading uses the first corner's attributes straight from the store, so the colour holds
    // even if clipping cuts that corner away.
    const float* flat = setup.flat ? verts.Attr(ia) : nullptr;
    const int ca = codes[ia], cb = codes[ib], cc = codes[ic];
    // A shared bit means all three corners are outside the same plane. Codes 1, 1, 3 share bit 0
    // and are dropped; codes 1, 2, 0 share nothing and are clipped against planes 0 and 1. A
    // single unsafe corner drops the whole triangle.
    if ((ca & cb & cc) || ((ca | cb | cc) & kClipUnsafe))
        return;
    if ((ca | cb | cc) == 0) {
        // The screen entries may be read only here, where all three codes are 0.
        const ScreenVertex sv[3] = {screen[ia], screen[ib], screen[ic]};
        // The rasteriser reads the attributes after culling and snapping.
        __builtin_prefetch(sv[0].attr);
        __builtin_prefetch(sv[1].attr);
        __builtin_prefetch(sv[2].attr);
        if (!CullsArea(setup.cull, ScreenArea(sv[0], sv[1], sv[2])))
            DrawKeptPolygon(setup, sv, 3, flat);
        return;
    }
    if (setup.pretransformed)
        return; // beyond the guard band: dropped
    AssembleClippedTriangle(setup, verts, ca | cb | cc, ia, ib, ic, flat);
}

void AssembleLine(const PrimitiveSetup& setup, const VertexOut& a, const VertexOut& b)
{
    // Lines compute their codes from the whole vertices instead of using the arrays
    // ClipAndMapVertices fills.
    const int ca = ClipCode(setup, a), cb = ClipCode(setup, b);
    if ((ca & cb) || ((ca | cb) & kClipUnsafe))
        return;
    VertexOut ends[2];
    const VertexOut* pa = &a;
    const VertexOut* pb = &b;
    if ((ca | cb) && setup.pretransformed)
        return;
    if (ca | cb) {
        // Parametric clipping: the part of the line inside every plane.
        float t0 = 0.0f, t1 = 1.0f;
        for (int p = 0; p < kClipPlanes; ++p) {
            float da = ClipPlaneDistance(p, a.pos, setup.guardX, setup.guardY),
                  db = ClipPlaneDistance(p, b.pos, setup.guardX, setup.guardY);
            if (da < 0 && db < 0)
                return;
            // The start moves forward when it is outside and the end moves back when it is.
            // Distances -1 and 3 raise t0 to 0.25; distances 3 and -1 lower t1 to 0.75.
            if (da < 0)
                t0 = std::max(t0, da / (da - db));
            if (db < 0)
                t1 = std::min(t1, da / (da - db));
        }
        // A line can cross two planes and still miss the volume, as when it passes outside a
        // corner; it then enters after it has left.
        if (t0 >= t1)
            return;
        Interpolate(setup, a, b, t0, ends[0]);
        Interpolate(setup, a, b, t1, ends[1]);
        pa = &ends[0];
        pb = &ends[1];
    }
    ScreenVertex sa, sb;
    ToScreen(setup, *pa, &sa);
    ToScreen(setup, *pb, &sb);
    if (!ScreenFinite(sa) || !ScreenFinite(sb))
        return;
    // Flat attributes come from the original first vertex, not from the clipped end, whose values
    // are blended.
    RasterLine(*setup.pixel, sa, sb, setup.flat ? a.attr : nullptr);
}

void AssemblePoint(const PrimitiveSetup& setup, const VertexOut& v)
{
    // Tests the centre against the guard band, so unlike in AssemblePointSprite a centre slightly
    // outside the viewport can still reach the rasteriser.
    if (ClipCode(setup, v) != 0)
        return;
    ScreenVertex s;
    ToScreen(setup, v, &s);
    if (ScreenFinite(s))
        RasterPoint(*setup.pixel, s, setup.vertex->pointSize);
}

// Draws primitives `first` to `first + count - 1`, numbered within the whole draw, so a draw can
// be split into ranges. The codes, screen positions and point sizes are looked up by the fetched
// vertex index, not by the primitive number; `pointSizes` is read only for point lists.
void AssemblePrimitives(const PrimitiveSetup& setup, D3DPRIMITIVETYPE type, UINT first, UINT count,
                        const IndexSource& indices, const VertexStore& verts, const uint8_t* codes,
                        const ScreenVertex* screen, const float* pointSizes, bool sprites)
{
    // Points and lines take their vertices whole.
    VertexOut a, b;
    for (UINT p = first; p < first + count; ++p) {
        UINT i[3];
        switch (type) {
        case D3DPT_POINTLIST:
            // An index that cannot be fetched skips its own primitive and the loop goes on; the
            // line and triangle cases do the same.
            if (indices.Fetch(p, &i[0])) {
                verts.Get(i[0], &a);
                AssemblePointSprite(setup, a, pointSizes[i[0]], sprites);
            }
            break;
        case D3DPT_LINELIST:
        case D3DPT_LINESTRIP: {
            // Primitive 3 joins vertices 6 and 7 in a list but 3 and 4 in a strip.
            UINT k = type == D3DPT_LINELIST ? 2 * p : p;
            if (indices.Fetch(k, &i[0]) && indices.Fetch(k + 1, &i[1])) {
                verts.Get(i[0], &a);
                verts.Get(i[1], &b);
                AssembleLine(setup, a, b);
            }
            break;
        }
        case D3DPT_TRIANGLELIST:
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            if (TriangleVertices(type, p, indices, i))
                AssembleTriangle(setup, verts, codes, screen, i[0], i[1], i[2]);
            break;
        default:
            break;
        }
    }
}

} // namespace d3d9sw
