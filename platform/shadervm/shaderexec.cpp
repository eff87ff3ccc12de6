// Shader execution. One executor, templated on the number of lanes: eight
// vertices at a time for vertex shaders (every register component is an
// array of eight floats, so each operation is a short loop the compiler
// turns into vector code; on x86-64 it is also built for AVX2, where each
// is one instruction), one lane for pixel shaders. Constant operands are
// swizzled, modified and spread into lanes once per call (Prepare), so
// instructions read registers and constants alike through pointers. Results
// follow the published instruction definitions, including their special cases.
#include "platform/shadervm/outofmemory.h"
#include "platform/shadervm/shaderprogram.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// Executes decoded shader programs over groups of vertex batches or over a single pixel. The entry
// points fill a Frame with borrowed pointers, then Prepare expands the constant operands,
// ResetState clears registers that are read before they are written, and Execute walks the
// instruction list. For each instruction, Compute resolves operands through Fetch and leaves
// results either in the destination itself or in a buffer that Write scales, clamps and masks.
// Prepare has to finish before Execute, because Fetch points straight into its lanes. Vertex
// groups reuse the same temporaries, so ResetState runs again for each group.
#define OLAI_INLINE inline __attribute__((always_inline))

// On x86-64 the vertex executor is also built for AVX2 and chosen at run time.
#if defined(__SSE2__) && !defined(OLAI_NO_SIMD) && defined(__x86_64__) &&                                    \
    (defined(__GNUC__) || defined(__clang__))
#define OLAI_SHADER_WIDE 1
#else
#define OLAI_SHADER_WIDE 0
#endif

namespace {

// Partial precision results keep the top 16 mantissa bits, as the reference
// definitions of expp and logp do.
float Partial(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // Clears the low 8 of the 23 stored mantissa bits, leaving 15 plus the implicit leading one.
    // This truncates toward zero: 0x3F800001, just above 1.0, becomes exactly 1.0.
    bits &= 0xFFFFFF00u;
    std::memcpy(&value, &bits, sizeof bits);
    return value;
}

float Rcp(float x)
{
    if (x == 1.0f) {
        return 1.0f;
    }
    // The explicit zero test also catches -0, which a plain division would turn into negative
    // infinity.
    return x == 0.0f ? std::numeric_limits<float>::infinity() : 1.0f / x;
}

float Rsq(float x)
{
    // The sign is dropped first, so -4 gives 0.5 instead of the NaN that sqrt of a negative number
    // returns.
    const float v = std::fabs(x);
    if (v == 1.0f) {
        return 1.0f;
    }
    return v == 0.0f ? std::numeric_limits<float>::infinity() : 1.0f / std::sqrt(v);
}

float Log2Abs(float x)
{
    const float v = std::fabs(x);
    // Zero maps to the largest negative finite value rather than -infinity, so multiplying the
    // result by zero later gives zero and not NaN.
    return v != 0.0f ? std::log2(v) : -FLT_MAX;
}

// a0 takes the nearest integer (halves away from zero); values far out of
// range become an index that reads zero.
int32_t AddressRound(float x)
{
    // Written as a negated comparison so that NaN takes this branch too; converting NaN or an
    // out-of-range float to an integer is undefined.
    if (!(x > -65536.0f)) {
        return -65536;
    }
    if (x > 65536.0f) {
        return 65536;
    }
    // Adding a half to the magnitude and restoring the sign rounds halves outward: 2.5 gives
    // floor(3.0) = 3 and -2.5 gives -3.
    return static_cast<int32_t>(x < 0.0f ? -std::floor(-x + 0.5f) : std::floor(x + 0.5f));
}

float ApplyMod(uint8_t mod, float x)
{
    // For x = 0.75, Bias gives 0.25, Sign gives 0.5 and Comp gives 0.25. Codes without a case
    // leave the value unchanged.
    switch (static_cast<ShaderSrcMod>(mod)) {
    case ShaderSrcMod::Neg:
        return -x;
    case ShaderSrcMod::Bias:
        return x - 0.5f;
    case ShaderSrcMod::BiasNeg:
        return 0.5f - x;
    case ShaderSrcMod::Sign:
        return 2.0f * (x - 0.5f);
    case ShaderSrcMod::SignNeg:
        return -2.0f * (x - 0.5f);
    case ShaderSrcMod::Comp:
        return 1.0f - x;
    default:
        return x;
    }
}

// Groups of batches run instruction by instruction: each instruction is
// decoded into pointers once per group, then applied to every batch of the
// group, so the interpretive work is shared by kGroup x kShaderLanes vertices.
constexpr int kGroup = kShaderBatchGroup;

// Where one operand's four components are for the first batch of a group,
// and how far (in floats) the next batch's are.
struct Ref
{
    // The swizzle is already applied: p[0] points at whichever register component the first
    // operand component selects. A stride of 0 means every batch reads the same lanes, as
    // constants do.
    const float* p[4];
    ptrdiff_t stride;
};

// Everything one run reads and writes.
template <int L> struct Frame
{
    // The pointers are borrowed from the entry point and its caller; the Frame frees nothing and
    // must not outlive them.
    const ShaderProgram* program;
    // Batches in the current group, from 1 to kGroup; the last group of a run may be short.
    int batches;
    float* temps; // [batch][slot][component][lane]
    // Floats from a temporary in one batch to the same temporary in the next.
    ptrdiff_t tempStride;
    const float* inputs; // [batch][register][component][lane]
    float* outputs;
    // Shared by inputs and outputs because both arrays sit inside the same batch structure, so
    // stepping one structure moves either pointer to the next batch.
    ptrdiff_t ioStride;
    int32_t (*a0)[4][L]; // per batch
    const float (*constants)[4];
    // Rows of `constants` that may be read. It is 0 when the pointer is null, which keeps
    // ConstantRow from dereferencing it.
    int constantCount;
    const float* prepared; // [operand][component][lane]
    bool pixel;
    // Pixel shaders only.
    const ShaderPixelState* state;
    const ShaderPixelInputs* pixelInputs;
    // Set by TexKill. The program still runs to its end, and ShaderPixelRun reports the kill
    // through its return value.
    bool killed;
};

// The value of constant register `index`: the program's def, else the caller's, else 0.
template <int L> const float* ConstantRow(const Frame<L>& f, int64_t index)
{
    static const float kZero[4] = {0, 0, 0, 0};
    // Relative addressing can produce a negative or very large index, so the range has to be
    // checked before defSlot is indexed.
    if (index < 0 || index >= kShaderMaxVertexConstants) {
        return kZero;
    }
    // A negative slot means the program has no def for this register. Slot 2 starts at
    // immediates[8], as each def holds four floats.
    const int16_t slot = f.program->defSlot[index];
    if (slot >= 0) {
        return &f.program->immediates[static_cast<size_t>(slot) * 4];
    }
    return index < f.constantCount ? f.constants[index] : kZero;
}

// Fills the lanes of every constant operand of the program.
template <int L> void Prepare(const Frame<L>& f, float* lanes)
{
    const std::vector<VmPrepared>& prepared = f.program->prepared;
    for (size_t i = 0; i < prepared.size(); ++i) {
        const VmPrepared& p = prepared[i];
        // Immediates are read by row directly, while other operands go through ConstantRow so that
        // a def overrides the caller's value.
        const float* row = p.bank == VmBank::Immediate
                               ? &f.program->immediates[static_cast<size_t>(p.index) * 4]
                               : ConstantRow(f, p.index);
        for (int k = 0; k < 4; ++k) {
            float v = row[p.swizzle[k]];
            // The clamp has to come before the modifier. A constant of 1.5 under Bias becomes 1
            // and then 0.5; in the reverse order it would end up as 1.
            if (f.pixel) {
                v = v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v; // ps_1_x constants lie in [-1, 1]
            }
            if (p.mod != 0) {
                v = ApplyMod(p.mod, v);
            }
            for (int l = 0; l < L; ++l) {
                // Operand i starts at float i * 4 * L. Fetch computes the same offset from the
                // operand's `prepared` number, so the two must change together.
                lanes[(i * 4 + k) * L + l] = v;
            }
        }
    }
}

// Lane kernels: restrict-qualified so each loop becomes a few vector instructions.
template <int L, typename Fn> OLAI_INLINE void Lanes1(float* __restrict r, const float* __restrict a, Fn fn)
{
    // The restrict qualifiers promise that r does not overlap a source. Code that stores straight
    // into a register must therefore not read the component it is writing through one of these
    // kernels.
    for (int l = 0; l < L; ++l) {
        r[l] = fn(a[l]);
    }
}

template <int L, typename Fn>
OLAI_INLINE void Lanes2(float* __restrict r, const float* __restrict a, const float* __restrict b, Fn fn)
{
    for (int l = 0; l < L; ++l) {
        r[l] = fn(a[l], b[l]);
    }
}

template <int L, typename Fn>
OLAI_INLINE void Lanes3(float* __restrict r, const float* __restrict a, const float* __restrict b,
                        const float* __restrict c, Fn fn)
{
    for (int l = 0; l < L; ++l) {
        r[l] = fn(a[l], b[l], c[l]);
    }
}

template <int L>
OLAI_INLINE void Dot3(float* __restrict r, const float* __restrict a0, const float* __restrict a1,
                      const float* __restrict a2, const float* __restrict b0, const float* __restrict b1,
                      const float* __restrict b2)
{
    for (int l = 0; l < L; ++l) {
        // The products are added from left to right. Regrouping them could change the last bits of
        // the result, as float addition is not associative.
        r[l] = a0[l] * b0[l] + a1[l] * b1[l] + a2[l] * b2[l];
    }
}

template <int L>
OLAI_INLINE void Dot4(float* __restrict r, const float* __restrict a0, const float* __restrict a1,
                      const float* __restrict a2, const float* __restrict a3, const float* __restrict b0,
                      const float* __restrict b1, const float* __restrict b2, const float* __restrict b3)
{
    for (int l = 0; l < L; ++l) {
        r[l] = a0[l] * b0[l] + a1[l] * b1[l] + a2[l] * b2[l] + a3[l] * b3[l];
    }
}

// r = a . b over N = 3 or 4 components, for every batch. A constant
// operand (the rows of a transform, a light direction) is loaded once for
// all batches; products commute exactly, so it may be either one.
template <int L, int N>
OLAI_INLINE void DotBatches(int batches, float* r, ptrdiff_t rs, const Ref& varying, const Ref& other)
{
    // Puts a constant operand into b, where the fast path looks for it. A dp3 with c0 first and v0
    // second is swapped; if both are constant, b.stride is already 0 and a simply rereads the same
    // lanes for each batch.
    const bool swap = varying.stride == 0 && other.stride != 0;
    const Ref& a = swap ? other : varying;
    const Ref& b = swap ? varying : other;
    if (b.stride == 0) {
        float c[4][L];
        for (int k = 0; k < N; ++k) {
            for (int l = 0; l < L; ++l) {
                c[k][l] = b.p[k][l];
            }
        }
        for (int i = 0; i < batches; ++i) {
            const ptrdiff_t x = i * a.stride;
            if constexpr (N == 4) {
                Dot4<L>(r + i * rs, a.p[0] + x, a.p[1] + x, a.p[2] + x, a.p[3] + x, c[0], c[1], c[2], c[3]);
            } else {
                Dot3<L>(r + i * rs, a.p[0] + x, a.p[1] + x, a.p[2] + x, c[0], c[1], c[2]);
            }
        }
        return;
    }
    for (int i = 0; i < batches; ++i) {
        const ptrdiff_t x = i * a.stride;
        const ptrdiff_t y = i * b.stride;
        if constexpr (N == 4) {
            Dot4<L>(r + i * rs, a.p[0] + x, a.p[1] + x, a.p[2] + x, a.p[3] + x, b.p[0] + y, b.p[1] + y,
                    b.p[2] + y, b.p[3] + y);
        } else {
            Dot3<L>(r + i * rs, a.p[0] + x, a.p[1] + x, a.p[2] + x, b.p[0] + y, b.p[1] + y, b.p[2] + y);
        }
    }
}

// Resolves source `s` (row offset `row` for matrix instructions) for every
// batch of the group; modified registers and relative reads are computed
// into `scratch` ([component][batch][lane]).
template <int L> OLAI_INLINE void Fetch(const Frame<L>& f, const VmSrc& s, int row, float* scratch, Ref* out)
{
    const int n = f.batches;
    switch (s.bank) {
    case VmBank::Temp:
    case VmBank::Input: {
        // `row` selects consecutive registers, so a matrix held in temporaries or inputs starting
        // at register 4 takes its third row from register 6.
        const float* reg =
            s.bank == VmBank::Temp ? f.temps + (s.index + row) * 4 * L : f.inputs + (s.index + row) * 4 * L;
        out->stride = s.bank == VmBank::Temp ? f.tempStride : f.ioStride;
        for (int k = 0; k < 4; ++k) {
            // A swizzle costs no copying here, only a different choice of pointers: .wzyx lists
            // the four component addresses in reverse.
            out->p[k] = reg + s.swizzle[k] * L;
        }
        // An unmodified operand is read in place from the register, so it sees whatever has been
        // stored there by the time the kernel runs.
        if (s.mod == 0) {
            return;
        }
        for (int k = 0; k < 4; ++k) {
            if (!((s.needed >> k) & 1)) {
                continue;
            }
            float* dst = scratch + k * kGroup * L;
            for (int b = 0; b < n; ++b) {
                // Negation gets its own loop so that the switch in ApplyMod stays out of it.
                if (s.mod == static_cast<uint8_t>(ShaderSrcMod::Neg)) {
                    Lanes1<L>(dst + b * L, out->p[k] + b * out->stride, [](float x) { return -x; });
                } else {
                    const uint8_t mod = s.mod;
                    Lanes1<L>(dst + b * L, out->p[k] + b * out->stride,
                              [mod](float x) { return ApplyMod(mod, x); });
                }
            }
            out->p[k] = dst;
        }
        // Scratch holds batches side by side, so the stride shrinks from the register's to L.
        // Components outside `needed` still point into the register, where this stride is wrong,
        // so they must not be read.
        out->stride = L;
        return;
    }
    case VmBank::Const:
    case VmBank::Immediate: {
        // Rows of a constant matrix must occupy consecutive prepared operands, since `row` is
        // added to the operand number and not to a register number.
        const float* lanes = f.prepared + (s.prepared + row) * 4 * L;
        for (int k = 0; k < 4; ++k) {
            out->p[k] = lanes + k * L;
        }
        out->stride = 0;
        return;
    }
    case VmBank::ConstRel: {
        // Only programs with defs within reach of relative reads need the slower lookup per lane;
        // the others index the caller's table directly.
        const bool defs = f.program->hasRelativeDefs;
        for (int k = 0; k < 4; ++k) {
            out->p[k] = scratch + k * kGroup * L;
            if (!((s.needed >> k) & 1)) {
                continue;
            }
            const int c = s.swizzle[k];
            for (int b = 0; b < n; ++b) {
                const int32_t* a = f.a0[b][s.relComponent];
                float* dst = scratch + (k * kGroup + b) * L;
                for (int l = 0; l < L; ++l) {
                    // Each vertex has its own a0, so every lane looks up its own row. With a0.x =
                    // 3, a base of 10 and row 1, the lane reads constant 14. The sum is done in 64
                    // bits so that it cannot wrap before the range check.
                    const int64_t index = static_cast<int64_t>(a[l]) + s.index + row;
                    float v = 0.0f;
                    if (defs) {
                        v = ConstantRow(f, index)[c];
                    } else if (index >= 0 && index < f.constantCount) {
                        v = f.constants[index][c];
                    }
                    // Any nonzero modifier code counts as negation on this path.
                    dst[l] = s.mod ? -v : v;
                }
            }
        }
        out->stride = L;
        return;
    }
    default:
        for (int k = 0; k < 4; ++k) {
            out->p[k] = scratch;
        }
        out->stride = 0;
        return;
    }
}

template <int L> void Sample(Frame<L>& f, int stage, float u, float v, float w, float rgba[4])
{
    // Cleared first so that a missing sampler yields zero in all four channels, alpha included.
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    if (f.state->sample != nullptr) {
        f.state->sample(f.state->user, stage, u, v, w, rgba);
    }
}

// Texture-addressing instructions of ps_1_x (one lane, one batch).
template <int L> void Texture(Frame<L>& f, const VmInst& in, float* const res[4])
{
    // Compute calls Texture for every lane count, so the template must also compile for vertex
    // shaders; there the whole body drops out.
    if constexpr (L == 1) {
        // Texture registers lie in the temporaries from kVmTextureBase onward, and the
        // destination's position among them names the stage as well as the coordinate set.
        const int stage = in.dst.index - kVmTextureBase;
        const float* tc = f.pixelInputs->texcoord[stage];
        float rgba[4] = {0, 0, 0, 0};
        switch (in.op) {
        case VmOp::Tex:
            Sample(f, stage, tc[0], tc[1], tc[2], rgba);
            break;
        case VmOp::TexCoord:
            for (int c = 0; c < 3; ++c) {
                // Coordinates are clamped to [0, 1] on their way into a register: (1.5, -0.2, 0.3)
                // becomes (1, 0, 0.3) with alpha 1.
                rgba[c] = tc[c] < 0.0f ? 0.0f : tc[c] > 1.0f ? 1.0f : tc[c];
            }
            rgba[3] = 1.0f;
            break;
        case VmOp::TexKill:
            // The test is strict, so a coordinate of exactly zero keeps the pixel.
            if (tc[0] < 0.0f || tc[1] < 0.0f || tc[2] < 0.0f) {
                f.killed = true;
            }
            for (int c = 0; c < 4; ++c) {
                // A result is stored for this instruction as for the others, so the destination's
                // present contents are handed back to leave it unchanged.
                rgba[c] = f.temps[in.dst.index * 4 + c];
            }
            break;
        case VmOp::TexBem:
        case VmOp::TexBemL: {
            const float* bump = f.temps + in.src[0].index * 4;
            const float* m = f.state->bumpEnvMat[stage];
            const float du = bump[0];
            const float dv = bump[1];
            // The source's first two components, multiplied by a 2x2 matrix, shift the
            // coordinates. With m = {0.1, 0, 0, 0.1}, du = 0.5 and dv = -0.5, the point (0.2, 0.4)
            // is sampled at (0.25, 0.35).
            Sample(f, stage, tc[0] + m[0] * du + m[2] * dv, tc[1] + m[1] * du + m[3] * dv, tc[2], rgba);
            if (in.op == VmOp::TexBemL) {
                // Luminance comes from the third component and is clamped before use: 0.5 with
                // scale 2 and offset 0.25 gives 1.25, then 1. It scales colour only; alpha stays
                // as sampled.
                float lum = bump[2] * f.state->bumpEnvLScale[stage] + f.state->bumpEnvLOffset[stage];
                lum = lum < 0.0f ? 0.0f : lum > 1.0f ? 1.0f : lum;
                for (int c = 0; c < 3; ++c) {
                    rgba[c] *= lum;
                }
            }
            break;
        }
        default:
            break;
        }
        for (int c = 0; c < 4; ++c) {
            res[c][0] = rgba[c];
        }
    } else {
        (void)f;
        (void)in;
        (void)res;
    }
}

// Computes instruction `in` for every batch of the group into the
// components of its write mask at r (r.p[k] + batch x r.stride).
template <int L> void Compute(Frame<L>& f, const VmInst& in, float* const r[4], ptrdiff_t rs)
{
    // One area per source, each with room for four components of a full group. Fetch may leave
    // Refs pointing in here, so they are valid only during this call.
    float scratch[3][4 * kGroup * L];
    Ref s[3];
    const uint8_t mask = in.dst.mask;
    const int n = f.batches;
    switch (in.op) {
    case VmOp::Tex:
    case VmOp::TexCoord:
    case VmOp::TexBem:
    case VmOp::TexBemL:
    case VmOp::TexKill:
        Texture(f, in, r);
        return;
    case VmOp::M4x4:
    case VmOp::M4x3:
    case VmOp::M3x4:
    case VmOp::M3x3:
    case VmOp::M3x2: {
        // In the names as used here, the first digit is the length of each dot product and the
        // second is the number of rows: M4x3 makes three results from four-component products.
        const int columns = in.op == VmOp::M4x4 || in.op == VmOp::M4x3 ? 4 : 3;
        const int rows = in.op == VmOp::M4x4 || in.op == VmOp::M3x4 ? 4 : in.op == VmOp::M3x2 ? 2 : 3;
        Fetch(f, in.src[0], 0, scratch[0], &s[0]);
        for (int row = 0; row < rows; ++row) {
            if ((mask >> row) & 1) {
                // Each row can reuse the same scratch area because DotBatches consumes it before
                // the next Fetch. The vector is fetched once, above the loop, so its register must
                // not change while the rows are written.
                Fetch(f, in.src[1], row, scratch[1], &s[1]);
                if (columns == 4) {
                    DotBatches<L, 4>(n, r[row], rs, s[0], s[1]);
                } else {
                    DotBatches<L, 3>(n, r[row], rs, s[0], s[1]);
                }
            }
        }
        return;
    }
    default:
        break;
    }
    for (int i = 0; i < in.sources; ++i) {
        Fetch(f, in.src[i], 0, scratch[i], &s[i]);
    }
    const Ref& a = s[0];
    const Ref& b = s[1];
    const Ref& c = s[2];
    int first = 0;
    // Stops at 3 at the latest, so `first` is a valid index into r even for an empty mask.
    while (first < 3 && !((mask >> first) & 1)) {
        ++first;
    }
    // Component-wise instructions: component k of the result from component k of each source.
    auto each1 = [&](auto fn) {
        for (int k = 0; k < 4; ++k) {
            if ((mask >> k) & 1) {
                for (int i = 0; i < n; ++i) {
                    Lanes1<L>(r[k] + i * rs, a.p[k] + i * a.stride, fn);
                }
            }
        }
    };
    auto each2 = [&](auto fn) {
        for (int k = 0; k < 4; ++k) {
            if ((mask >> k) & 1) {
                for (int i = 0; i < n; ++i) {
                    Lanes2<L>(r[k] + i * rs, a.p[k] + i * a.stride, b.p[k] + i * b.stride, fn);
                }
            }
        }
    };
    auto each3 = [&](auto fn) {
        for (int k = 0; k < 4; ++k) {
            if ((mask >> k) & 1) {
                for (int i = 0; i < n; ++i) {
                    Lanes3<L>(r[k] + i * rs, a.p[k] + i * a.stride, b.p[k] + i * b.stride,
                              c.p[k] + i * c.stride, fn);
                }
            }
        }
    };
    // One value per lane, computed into the first written component and copied to the others.
    auto replicate = [&]() {
        // Copying spares a repeat of costly functions such as pow or log2 for each written
        // component.
        for (int k = first + 1; k < 4; ++k) {
            if ((mask >> k) & 1) {
                for (int i = 0; i < n; ++i) {
                    std::memcpy(r[k] + i * rs, r[first] + i * rs, sizeof(float) * L);
                }
            }
        }
    };
    auto scalar1 = [&](auto fn) {
        for (int i = 0; i < n; ++i) {
            // Scalar sources are read from the fourth component. A single-component swizzle such
            // as .x fills all four pointers, so p[3] is then the selected one.
            Lanes1<L>(r[first] + i * rs, a.p[3] + i * a.stride, fn);
        }
        replicate();
    };
    // Instructions that write fixed components: one lane at a time.
    auto lanes = [&](auto fn) {
        for (int i = 0; i < n; ++i) {
            for (int l = 0; l < L; ++l) {
                const ptrdiff_t x = i * a.stride + l;
                const ptrdiff_t y = i * b.stride + l;
                float out[4];
                fn(a.p, b.p, x, y, out);
                for (int k = 0; k < 4; ++k) {
                    // All four components are stored whatever the mask says. That is harmless in
                    // the held buffer, which Write masks, but an instruction of this kind may go
                    // straight to a register only if it writes the full mask.
                    r[k][i * rs + l] = out[k];
                }
            }
        }
    };
    switch (in.op) {
    case VmOp::Mov:
    case VmOp::Mova:
        // Mova needs no rounding here; Write converts to an integer when the destination is the
        // address register.
        each1([](float x) { return x; });
        return;
    case VmOp::Add:
        each2([](float x, float y) { return x + y; });
        return;
    case VmOp::Sub:
        each2([](float x, float y) { return x - y; });
        return;
    case VmOp::Mul:
        each2([](float x, float y) { return x * y; });
        return;
    case VmOp::Mad:
        each3([](float x, float y, float z) { return x * y + z; });
        return;
    case VmOp::Min:
        // A comparison with NaN is false, so if either operand is NaN the result is y. Max behaves
        // the same way. std::min would return x instead.
        each2([](float x, float y) { return x < y ? x : y; });
        return;
    case VmOp::Max:
        each2([](float x, float y) { return x >= y ? x : y; });
        return;
    case VmOp::Slt:
        each2([](float x, float y) { return x < y ? 1.0f : 0.0f; });
        return;
    case VmOp::Sge:
        each2([](float x, float y) { return x >= y ? 1.0f : 0.0f; });
        return;
    case VmOp::Frc:
        // Using floor keeps the result non-negative for negative input: -0.25 gives 0.75.
        each1([](float x) { return x - std::floor(x); });
        return;
    case VmOp::Lrp:
        // The first source is the weight of the second: x = 0.25, y = 8, z = 4 gives 5.
        each3([](float x, float y, float z) { return x * (y - z) + z; });
        return;
    case VmOp::Abs:
        each1([](float x) { return std::fabs(x); });
        return;
    case VmOp::Sgn:
        each1([](float x) { return x < 0.0f ? -1.0f : x > 0.0f ? 1.0f : 0.0f; });
        return;
    case VmOp::Cnd:
        // Exactly 0.5 selects the third source, whereas Cmp below selects the second source at
        // exactly zero.
        each3([](float x, float y, float z) { return x > 0.5f ? y : z; });
        return;
    case VmOp::Cmp:
        each3([](float x, float y, float z) { return x >= 0.0f ? y : z; });
        return;
    case VmOp::Dp3:
        DotBatches<L, 3>(n, r[first], rs, a, b);
        replicate();
        return;
    case VmOp::Dp4:
        DotBatches<L, 4>(n, r[first], rs, a, b);
        replicate();
        return;
    case VmOp::Rcp:
        scalar1([](float x) { return Rcp(x); });
        return;
    case VmOp::Rsq:
        scalar1([](float x) { return Rsq(x); });
        return;
    case VmOp::Exp:
        scalar1([](float x) { return std::exp2(x); });
        return;
    case VmOp::Log:
        scalar1([](float x) { return Log2Abs(x); });
        return;
    case VmOp::ExppScalar:
        scalar1([](float x) { return Partial(std::exp2(x)); });
        return;
    case VmOp::LogpScalar:
        // Zero is tested here so that -FLT_MAX bypasses Partial, which would clear its low
        // mantissa bits and return a different number.
        scalar1([](float x) { return x != 0.0f ? Partial(Log2Abs(x)) : -FLT_MAX; });
        return;
    case VmOp::Pow:
        for (int i = 0; i < n; ++i) {
            Lanes2<L>(r[first] + i * rs, a.p[3] + i * a.stride, b.p[3] + i * b.stride,
                      [](float x, float y) { return std::pow(std::fabs(x), y); });
        }
        replicate();
        return;
    case VmOp::ExppFull:
        lanes([](const float* const* x, const float* const*, ptrdiff_t i, ptrdiff_t, float* out) {
            // Splits the exponent into whole and fractional parts. An input of 2.5 gives 4, 0.5,
            // about 5.6568 and 1; since floor rounds down, -0.5 gives 0.5 and 0.5 in the first
            // two.
            const float w = x[3][i];
            const float v = std::floor(w);
            out[0] = std::exp2(v);
            out[1] = w - v;
            out[2] = Partial(std::exp2(w));
            out[3] = 1.0f;
        });
        return;
    case VmOp::LogpFull:
        lanes([](const float* const* x, const float* const*, ptrdiff_t i, ptrdiff_t, float* out) {
            const float v = std::fabs(x[3][i]);
            out[3] = 1.0f;
            // Zero needs its own results, because its exponent field is 0 and the bit arithmetic
            // below would report -127.
            if (v == 0.0f) {
                out[0] = -FLT_MAX;
                out[1] = 1.0f;
                out[2] = -FLT_MAX;
                return;
            }
            uint32_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            // Replacing the exponent field with 127 leaves the mantissa as a float in [1, 2). For
            // 12, which is 1.5 x 8, the outputs are 3, 1.5, about 3.585 and 1.
            const uint32_t mantissa = (bits & 0x7FFFFFu) | 0x3F800000u;
            out[0] = static_cast<float>(static_cast<int>((bits >> 23) & 0xFF) - 127);
            std::memcpy(&out[1], &mantissa, sizeof mantissa);
            out[2] = Partial(std::log2(v));
        });
        return;
    case VmOp::Lit:
        lanes([](const float* const* x, const float* const*, ptrdiff_t i, ptrdiff_t, float* out) {
            constexpr float kMaxPower = 127.9961f;
            float power = x[3][i];
            // The exponent is limited in both directions before use, so a power of 200 is computed
            // as 127.9961.
            power = power < -kMaxPower ? -kMaxPower : power > kMaxPower ? kMaxPower : power;
            out[0] = 1.0f;
            out[1] = 0.0f;
            out[2] = 0.0f;
            out[3] = 1.0f;
            // The power term needs both x and y positive, so a surface facing away gets none and
            // pow sees only positive bases. An input of (0.5, 0.8, any, 2) gives (1, 0.5, 0.64,
            // 1).
            if (x[0][i] > 0.0f) {
                out[1] = x[0][i];
                if (x[1][i] > 0.0f) {
                    out[2] = std::pow(x[1][i], power);
                }
            }
        });
        return;
    case VmOp::Dst:
        lanes([](const float* const* x, const float* const* y, ptrdiff_t i, ptrdiff_t j, float* out) {
            out[0] = 1.0f;
            // Given (any, d*d, d*d, any) and (any, 1/d, any, 1/d), the result is (1, d, d*d, 1/d),
            // the terms of a distance attenuation.
            out[1] = x[1][i] * y[1][j];
            out[2] = x[2][i];
            out[3] = y[3][j];
        });
        return;
    case VmOp::Crs:
        lanes([](const float* const* x, const float* const* y, ptrdiff_t i, ptrdiff_t j, float* out) {
            // Right-handed cross product: the x axis crossed with the y axis gives (0, 0, 1).
            out[0] = x[1][i] * y[2][j] - x[2][i] * y[1][j];
            out[1] = x[2][i] * y[0][j] - x[0][i] * y[2][j];
            out[2] = x[0][i] * y[1][j] - x[1][i] * y[0][j];
            out[3] = 0.0f;
        });
        return;
    case VmOp::Nrm:
        lanes([](const float* const* x, const float* const*, ptrdiff_t i, ptrdiff_t, float* out) {
            const float length2 = x[0][i] * x[0][i] + x[1][i] * x[1][i] + x[2][i] * x[2][i];
            // A zero vector stays zero rather than becoming 0 x infinity.
            const float scale = length2 != 0.0f ? 1.0f / std::sqrt(length2) : 0.0f;
            // The fourth component is scaled too, though it does not count toward the length: (3,
            // 0, 4, 10) has scale 0.2 and becomes (0.6, 0, 0.8, 2).
            for (int k = 0; k < 4; ++k) {
                out[k] = x[k][i] * scale;
            }
        });
        return;
    case VmOp::SinCos:
        lanes([](const float* const* x, const float* const*, ptrdiff_t i, ptrdiff_t, float* out) {
            // Cosine goes to x and sine to y, with the angle in radians taken from the fourth
            // source component.
            out[0] = std::cos(x[3][i]);
            out[1] = std::sin(x[3][i]);
            out[2] = 0.0f;
            out[3] = 0.0f;
        });
        return;
    default:
        return;
    }
}

// The four component pointers and batch stride of a destination register.
template <int L> float* DestinationBase(Frame<L>& f, const VmDst& d, ptrdiff_t* stride)
{
    // Any bank other than Output resolves to the temporaries. Write deals with the address
    // register before calling this, and a direct instruction must not target it, as it would land
    // in a temporary.
    if (d.bank == VmBank::Output) {
        *stride = f.ioStride;
        return f.outputs + d.index * 4 * L;
    }
    *stride = f.tempStride;
    return f.temps + d.index * 4 * L;
}

// Writes the masked components of res ([component][batch][lane]) into the
// destination, with the result shift, saturation and (pixel shaders) the
// register range.
template <int L> void Write(Frame<L>& f, const VmInst& in, const float* res)
{
    const VmDst& d = in.dst;
    const int n = f.batches;
    // Address writes return early, so shift, saturation and the pixel range do not apply to them.
    if (d.bank == VmBank::Addr) {
        for (int c = 0; c < 4; ++c) {
            if ((d.mask >> c) & 1) {
                for (int i = 0; i < n; ++i) {
                    for (int l = 0; l < L; ++l) {
                        f.a0[i][c][l] = AddressRound(res[(c * kGroup + i) * L + l]);
                    }
                }
            }
        }
        return;
    }
    ptrdiff_t stride = 0;
    float* base = DestinationBase(f, d, &stride);
    // A shift of 2 multiplies by 4, and any negative shift halves.
    const float scale = d.shift == 0 ? 1.0f : d.shift > 0 ? static_cast<float>(1 << d.shift) : 0.5f;
    const float range = f.pixel ? f.state->maxValue : FLT_MAX;
    for (int c = 0; c < 4; ++c) {
        if (!((d.mask >> c) & 1)) {
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const float* from = res + (c * kGroup + i) * L;
            float* to = base + i * stride + c * L;
            for (int l = 0; l < L; ++l) {
                float v = from[l] * scale;
                if (d.saturate) {
                    // Saturation follows the scaling: 0.7 with shift 1 becomes 1.4 and is then cut
                    // to 1. Saturating first would let 1.4 through.
                    v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
                }
                if (f.pixel) {
                    v = v < -range ? -range : v > range ? range : v;
                }
                to[l] = v;
            }
        }
    }
}

template <int L> void Execute(Frame<L>& f)
{
    const VmInst* code = f.program->code.data();
    const size_t count = f.program->code.size();
    // Two buffers, so that both halves of a co-issued pair can be held before either is stored.
    float res[2][4 * kGroup * L];
    float* const held[2][4] = {
        {res[0], res[0] + kGroup * L, res[0] + 2 * kGroup * L, res[0] + 3 * kGroup * L},
        {res[1], res[1] + kGroup * L, res[1] + 2 * kGroup * L, res[1] + 3 * kGroup * L}};
    for (size_t i = 0; i < count; ++i) {
        const VmInst& in = code[i];
        // A direct instruction skips Write, and with it shift, saturation, range and masking. It
        // also stores one component before reading the next: mov r0.xy, r0.yx run this way would
        // put the old y into both, so such overlaps must go through the held buffer.
        if (in.direct) {
            ptrdiff_t stride = 0;
            float* base = DestinationBase(f, in.dst, &stride);
            float* const target[4] = {base, base + L, base + 2 * L, base + 3 * L};
            Compute(f, in, target, stride);
            continue;
        }
        Compute(f, in, held[0], L);
        // The pair is recognised only from its first half, and a direct first half has already
        // left through the continue above, so an instruction with a co-issued partner must not be
        // marked direct.
        if (i + 1 < count && code[i + 1].coissue) {
            // Co-issued pairs read their sources before either writes.
            Compute(f, code[i + 1], held[1], L);
            // Stored in program order, so if both halves write the same component the second one
            // wins.
            Write(f, in, res[0]);
            Write(f, code[i + 1], res[1]);
            ++i;
        } else {
            Write(f, in, res[0]);
        }
    }
}

// Zeroes what the program reads before writing, in every batch of the group.
template <int L> void ResetState(Frame<L>& f)
{
    for (int i = 0; i < f.batches; ++i) {
        // An entry is slot x 4 + component, so multiplying by L gives its first lane. The
        // temporaries start uninitialised and later hold the previous group's values; other slots
        // are deliberately left alone.
        for (uint16_t entry : f.program->zeroFirst) {
            for (int l = 0; l < L; ++l) {
                f.temps[i * f.tempStride + entry * L + l] = 0.0f;
            }
        }
        if (f.program->addrReadFirst != 0) {
            // Clears all four address components in every lane, whichever of them the program
            // reads first.
            std::memset(f.a0[i], 0, sizeof f.a0[i]);
        }
    }
}

// Indexed by output register, then component. RunGroup takes values from here for partly written
// outputs, and ShaderVertexRun for outputs the program does not write at all.
constexpr float kOutputDefaults[kShaderOutputCount][4] = {
    {0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1},
    {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 0}, {0, 0, 0, 0},
};

// Sets the unwritten components of the outputs the program writes to their
// defaults, then runs the program on the group.
OLAI_INLINE void RunGroup(Frame<kShaderLanes>& f, ShaderVertexBatch* group)
{
    // An entry packs the output number above a two-bit component: 6 means output 1, component 2.
    // The defaults go in before Execute so that the program's own writes land on top of them.
    for (uint16_t entry : f.program->outputDefaults) {
        const float value = kOutputDefaults[entry >> 2][entry & 3];
        for (int i = 0; i < f.batches; ++i) {
            float* lanes = group[i].output[entry >> 2].v[entry & 3];
            for (int l = 0; l < kShaderLanes; ++l) {
                lanes[l] = value;
            }
        }
    }
    Execute(f);
}

#if OLAI_SHADER_WIDE
// RunGroup compiled for AVX2, every lane loop one instruction wide.
// Multiplies and adds are never fused (-ffp-contract=off), so every value
// is the one the SSE2 build computes.
__attribute__((target("avx2"), flatten)) void RunGroupWide(Frame<kShaderLanes>& f, ShaderVertexBatch* group)
{
    // The flatten attribute pulls the whole call tree into this function. A callee left out of
    // line would be compiled for the baseline instruction set instead of AVX2.
    RunGroup(f, group);
}
#endif

// Zero or less means no limit. Relaxed access is enough because no other data is published through
// this value.
std::atomic<int> g_vectorBits{0};

// True when the AVX2 executor runs: the processor has it and ShaderSetVectorBits allows it.
bool UseWide()
{
#if OLAI_SHADER_WIDE
    // The processor is queried once, on the first call, and the answer is kept.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const int bits = g_vectorBits.load(std::memory_order_relaxed);
    // A setting of 128 forces the baseline build, while 0 or 256 allows AVX2 where the processor
    // has it.
    return avx2 && (bits <= 0 || bits >= 256);
#else
    return false;
#endif
}

// Constant lanes live on the stack for typical programs, on the heap for large ones.
template <int L> class PreparedLanes
{
  public:
    explicit PreparedLanes(size_t count)
    {
        if (count > kLocal) {
            // This allocation can throw when memory runs out; the vertex entry point catches that
            // through UnlessOutOfMemory.
            heap_.resize(count * 4 * L);
        }
    }
    // An empty heap_ means the local array is in use. The pointer lasts as long as this object,
    // and the lanes hold no meaningful values until Prepare fills them.
    float* data() { return heap_.empty() ? local_ : heap_.data(); }

  private:
    // With eight lanes this is 48 x 4 x 8 = 1536 floats, or 6 KB of stack.
    static constexpr size_t kLocal = 48;
    float local_[kLocal * 4 * L];
    std::vector<float> heap_;
};

} // namespace

// Takes effect from the next run: ShaderVertexRunBatches reads the setting once, before its first
// group.
void ShaderSetVectorBits(int bits)
{
    g_vectorBits.store(bits, std::memory_order_relaxed);
}

// Returns false for a missing or pixel program, null batches or a negative count; a count of zero
// succeeds without touching a batch. Outputs the program does not write at all keep the caller's
// values, unlike in ShaderVertexRun.
bool ShaderVertexRunBatches(const ShaderProgram* program, const float (*constants)[4], int constantCount,
                            ShaderVertexBatch* batches, int batchCount)
{
    if (program == nullptr || program->pixel || batches == nullptr || batchCount < 0) {
        return false;
    }
    // A long program's constants go on the heap; the batches keep their outputs
    // when that memory is not there.
    return UnlessOutOfMemory(false, [&] {
        constexpr int L = kShaderLanes;
        // Sized for the largest program, but tempStride below packs batches by the program's own
        // tempCount, which must not exceed kVmTempSlots.
        float temps[kGroup * kVmTempSlots * 4 * L];
        int32_t a0[kGroup][4][L];
        Frame<L> f;
        f.program = program;
        f.temps = temps;
        f.tempStride = program->tempCount * 4 * L;
        // Strides are counted in floats, so the batch structure's size must be a whole multiple of
        // sizeof(float).
        f.ioStride = static_cast<ptrdiff_t>(sizeof(ShaderVertexBatch) / sizeof(float));
        f.a0 = a0;
        f.constants = constants;
        // A null table or a negative count becomes 0, so those constants read as zero unless the
        // program defines them.
        f.constantCount =
            constants == nullptr ? 0 : std::min(std::max(constantCount, 0), kShaderMaxVertexConstants);
        f.pixel = false;
        f.state = nullptr;
        f.pixelInputs = nullptr;
        f.killed = false;
        PreparedLanes<L> prepared(program->prepared.size());
        // Uses the program, constant and pixel fields set above. Direct constant operands are
        // fixed here for the whole call, while relative reads go back to the caller's table, so
        // the table must stay unchanged during the run.
        Prepare(f, prepared.data());
        f.prepared = prepared.data();
        const bool wide = UseWide();
        for (int first = 0; first < batchCount; first += kGroup) {
            ShaderVertexBatch* group = batches + first;
            f.batches = std::min(kGroup, batchCount - first);
            f.inputs = &group->input[0].v[0][0];
            f.outputs = &group->output[0].v[0][0];
            // Has to run for each group, since the temporaries and a0 still hold the previous
            // group's values.
            ResetState(f);
#if OLAI_SHADER_WIDE
            if (wide) {
                RunGroupWide(f, group);
                continue;
            }
#endif
            RunGroup(f, group);
        }
        return true;
    });
}

bool ShaderVertexRun(const ShaderProgram* program, const float (*constants)[4], int constantCount,
                     ShaderVertexBatch* batch)
{
    if (program == nullptr || program->pixel || batch == nullptr) {
        return false;
    }
    // Fills outputs the program does not write at all; those it writes in part get their remaining
    // components from RunGroup.
    for (int o = 0; o < kShaderOutputCount; ++o) {
        if (program->outputWritten[o] == 0) {
            for (int c = 0; c < 4; ++c) {
                for (int l = 0; l < kShaderLanes; ++l) {
                    batch->output[o].v[c][l] = kOutputDefaults[o][c];
                }
            }
        }
    }
    return ShaderVertexRunBatches(program, constants, constantCount, batch, 1);
}

// Returns true if the pixel is kept. False means either a missing or non-pixel program, in which
// case `result` is untouched, or a killed pixel, for which `result` is still filled in.
bool ShaderPixelRun(const ShaderProgram* program, const ShaderPixelState& state,
                    const ShaderPixelInputs& inputs, float result[4])
{
    if (program == nullptr || !program->pixel) {
        return false;
    }
    float temps[kVmTempSlots * 4];
    // The two colour inputs laid out as registers with one lane per component, so Fetch can
    // address them like vertex inputs.
    float colours[2 * 4];
    for (int i = 0; i < 2; ++i) {
        for (int c = 0; c < 4; ++c) {
            colours[i * 4 + c] = inputs.color[i][c];
        }
    }
    int32_t a0[kGroup][4][1] = {};
    Frame<1> f;
    f.program = program;
    f.batches = 1;
    f.temps = temps;
    // With a single batch the strides are only ever multiplied by zero.
    f.tempStride = kVmTempSlots * 4;
    f.inputs = colours;
    f.outputs = nullptr;
    f.ioStride = 0;
    f.a0 = a0;
    f.constants = state.constants;
    f.constantCount = state.constants == nullptr ? 0 : kShaderPixelConstants;
    // Turns on the [-1, 1] clamp of constants in Prepare and the maxValue clamp in Write.
    f.pixel = true;
    f.state = &state;
    f.pixelInputs = &inputs;
    f.killed = false;
    PreparedLanes<1> prepared(program->prepared.size());
    Prepare(f, prepared.data());
    f.prepared = prepared.data();
    ResetState(f);
    temps[0] = temps[1] = temps[2] = temps[3] = 0.0f; // r0 is the result even if unwritten
    Execute(f);
    for (int c = 0; c < 4; ++c) {
        const float v = temps[c];
        // The comparison is arranged so that NaN fails it and becomes 0 instead of reaching the
        // caller.
        result[c] = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    }
    return !f.killed;
}
