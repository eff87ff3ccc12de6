/*
 * Computes approximate square roots and inverse square roots from tables indexed by a float's own
 * bits, and builds vector lengths, normalisation and matrix transforms on top. Each root reduces
 * its argument to a 12-bit index, takes a mantissa entry from the table and adds back a halved
 * exponent. Tables and installed transform routines share one module data block in the engine
 * instance, found through the offset stored by VectorModuleAttach. VectorModuleOpen fills that
 * block and VectorModuleClose frees its tables; the roots and transforms check for an open module
 * on every call and otherwise fall back to direct computation.
 */
#include "graphics/core/vector.h"

#include <cmath>
#include <cstring>

#include "graphics/core/engine.h"
#include "graphics/core/error.h"
#include "graphics/core/freelist.h"
#include "graphics/core/matrix.h"
#include "graphics/core/pluginids.h"

namespace {

// 2048 mantissa steps for each of the two exponent parities; the 0xFFF mask in TableIndex depends
// on this size.
constexpr uint32_t kTableEntries = 4096;

// The module owns both tables. A non-null sqrtTable also serves as the sign that the module is
// open, so the two tables must be set and cleared together.
struct VectorModuleData
{
    uint32_t* sqrtTable;
    uint32_t* invSqrtTable;
    V3dTransformOneFunc transformPoint;
    V3dTransformManyFunc transformPoints;
    V3dTransformOneFunc transformVector;
    V3dTransformManyFunc transformVectors;
};

int32_t gVectorOffset = -1;

VectorModuleData* VectorData()
{
    return static_cast<VectorModuleData*>(EngineGetModuleData(gVectorOffset));
}

uint32_t FloatBits(float f)
{
    // Copying the bytes avoids the undefined behaviour of reading a float through an integer
    // pointer.
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float BitsFloat(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// Index of a float in the tables: mantissa bits 12..22 rounded at bit 11,
// plus the lowest exponent bit (which selects [1, 2) or [2, 4)).
uint32_t TableIndex(uint32_t bits)
{
    // 1.0 (0x3F800000) gives 2048 and 2.0 (0x40000000) gives 0. Rounding may carry into the
    // exponent: 0x3FFFFFFF, just below 2, also gives 0.
    return ((bits + 2048) >> 12) & 0xFFF;
}

// Entries 2048..4095 stand for [1, 2), entries 0..2047 for [2, 4); each holds
// the root's bits minus the exponent that the lookup adds back.
uint32_t SqrtEntry(uint32_t index)
{
    // k goes back to mantissa bits 12..22, so k = 1024 in the upper half stands for 1.5. Entry
    // 2048 is the root of 1.0, stored as 0x3F800000 - 0x1FC00000 = 0x1FC00000.
    const uint32_t k = index & 2047;
    return index >= 2048 ? FloatBits(std::sqrt(BitsFloat(0x3F800000u + k * 0x1000u))) - 0x1FC00000u
                         : FloatBits(std::sqrt(BitsFloat(0x40000000u + k * 0x1000u))) - 0x20000000u;
}

uint32_t InvSqrtEntry(uint32_t index)
{
    // The two subtracted constants are swapped compared with SqrtEntry, because VectorInvSqrt adds
    // back an inverted exponent.
    const uint32_t k = index & 2047;
    return index >= 2048 ? FloatBits(1.0f / std::sqrt(BitsFloat(0x3F800000u + k * 0x1000u))) - 0x20000000u
                         : FloatBits(1.0f / std::sqrt(BitsFloat(0x40000000u + k * 0x1000u))) - 0x1FC00000u;
}

/// The module's data while it is open, else null. Without it (a program that
/// uses the maths, as the physics engine does, with the engine not started)
/// a square root computes its table entry on the spot and the transforms
/// are the portable routines: the same results, only slower.
const VectorModuleData* OpenVectorData()
{
    if (EngineGetState() < kEngineStateOpened) {
        return nullptr;
    }
    // The block can exist while its tables do not, before a successful open or after a close, so
    // the engine state alone is not enough.
    const VectorModuleData* data = VectorData();
    return data->sqrtTable ? data : nullptr;
}

} // namespace

float VectorSqrt(float x)
{
    uint32_t b = FloatBits(x);
    // Without this exit, zero would use entry 0 and return a tiny non-zero number.
    if (b == 0) {
        return 0.0f;
    }
    const VectorModuleData* data = OpenVectorData();
    const uint32_t index = TableIndex(b);
    const uint32_t entry = data ? data->sqrtTable[index] : SqrtEntry(index);
    // The shift halves the exponent. The same 2048 as in TableIndex must be added, so that a
    // rounding carry reaches index and exponent alike. For 4.0 (0x40800000) the entry is
    // 0x1FC00000 and the exponent part 0x20400000, together 0x40000000, which is 2.0.
    return BitsFloat(entry + (((b + 2048) >> 1) & 0x3FC00000u));
}

float VectorInvSqrt(float x)
{
    uint32_t b = FloatBits(x);
    // Zero would otherwise give a huge factor, about 1.3e19.
    if (b == 0) {
        return 0.0f;
    }
    const VectorModuleData* data = OpenVectorData();
    const uint32_t index = TableIndex(b);
    const uint32_t entry = data ? data->invSqrtTable[index] : InvSqrtEntry(index);
    // Inverting the bits negates the exponent before it is halved. For 4.0 the entry 0x1F800000
    // plus 0x1F800000 makes 0x3F000000, which is 0.5.
    return BitsFloat(entry + ((~(b + 2048) >> 1) & 0x3FC00000u));
}

float V3dLength(const V3d* v)
{
    return VectorSqrt(v->x * v->x + v->y * v->y + v->z * v->z);
}

float V2dLength(const V2d* v)
{
    return VectorSqrt(v->x * v->x + v->y * v->y);
}

float V3dNormalize(V3d* out, const V3d* in)
{
    // Components small enough for their squares to underflow to 0 count as a zero vector. Both
    // roots are taken before out is written, so out may equal in.
    float s = in->x * in->x + in->y * in->y + in->z * in->z;
    float length = VectorSqrt(s);
    float factor = VectorInvSqrt(s);
    out->x = in->x * factor;
    out->y = in->y * factor;
    out->z = in->z * factor;
    if (length <= 0.0f) {
        ErrorRaise(kPluginIdCore, kErrorZeroLengthVector);
    }
    return length;
}

float V2dNormalize(V2d* out, const V2d* in)
{
    float s = in->x * in->x + in->y * in->y;
    float length = VectorSqrt(s);
    float factor = VectorInvSqrt(s);
    out->x = in->x * factor;
    out->y = in->y * factor;
    if (length <= 0.0f) {
        ErrorRaise(kPluginIdCore, kErrorZeroLengthVector);
    }
    return length;
}

float V3dNormalizeFast(V3d* out, const V3d* in)
{
    float factor = VectorInvSqrt(in->x * in->x + in->y * in->y + in->z * in->z);
    out->x = in->x * factor;
    out->y = in->y * factor;
    out->z = in->z * factor;
    return factor;
}

V3d* V3dTransformPointDefault(V3d* out, const V3d* in, const Matrix* m)
{
    // The copy keeps the inputs intact when out equals in, since out->x is written before the y
    // and z rows read p.x.
    V3d p = *in;
    out->x = p.x * m->right.x + p.y * m->up.x + p.z * m->at.x + m->pos.x;
    out->y = p.x * m->right.y + p.y * m->up.y + p.z * m->at.y + m->pos.y;
    out->z = p.x * m->right.z + p.y * m->up.z + p.z * m->at.z + m->pos.z;
    return out;
}

V3d* V3dTransformPointsDefault(V3d* out, const V3d* in, int32_t count, const Matrix* m)
{
    for (int32_t i = 0; i < count; ++i) {
        V3dTransformPointDefault(&out[i], &in[i], m);
    }
    return out;
}

V3d* V3dTransformVectorDefault(V3d* out, const V3d* in, const Matrix* m)
{
    V3d v = *in;
    out->x = v.x * m->right.x + v.y * m->up.x + v.z * m->at.x;
    out->y = v.x * m->right.y + v.y * m->up.y + v.z * m->at.y;
    out->z = v.x * m->right.z + v.y * m->up.z + v.z * m->at.z;
    return out;
}

V3d* V3dTransformVectorsDefault(V3d* out, const V3d* in, int32_t count, const Matrix* m)
{
    for (int32_t i = 0; i < count; ++i) {
        V3dTransformVectorDefault(&out[i], &in[i], m);
    }
    return out;
}

// The routine is looked up on each call, so a newly installed one takes effect from the next call.
V3d* V3dTransformPoint(V3d* out, const V3d* in, const Matrix* matrix)
{
    const VectorModuleData* data = OpenVectorData();
    return data ? data->transformPoint(out, in, matrix) : V3dTransformPointDefault(out, in, matrix);
}

V3d* V3dTransformPoints(V3d* out, const V3d* in, int32_t count, const Matrix* matrix)
{
    const VectorModuleData* data = OpenVectorData();
    return data ? data->transformPoints(out, in, count, matrix)
                : V3dTransformPointsDefault(out, in, count, matrix);
}

V3d* V3dTransformVector(V3d* out, const V3d* in, const Matrix* matrix)
{
    const VectorModuleData* data = OpenVectorData();
    return data ? data->transformVector(out, in, matrix) : V3dTransformVectorDefault(out, in, matrix);
}

V3d* V3dTransformVectors(V3d* out, const V3d* in, int32_t count, const Matrix* matrix)
{
    const VectorModuleData* data = OpenVectorData();
    return data ? data->transformVectors(out, in, count, matrix)
                : V3dTransformVectorsDefault(out, in, count, matrix);
}

int32_t VectorSetTransformFunctions(V3dTransformOneFunc point, V3dTransformManyFunc points,
                                    V3dTransformOneFunc vector, V3dTransformManyFunc vectors)
{
    // VectorModuleOpen calls this before the tables exist, when OpenVectorData would still answer
    // null, hence the direct access.
    VectorModuleData* data = VectorData();
    data->transformPoint = point ? point : V3dTransformPointDefault;
    data->transformPoints = points ? points : V3dTransformPointsDefault;
    data->transformVector = vector ? vector : V3dTransformVectorDefault;
    data->transformVectors = vectors ? vectors : V3dTransformVectorsDefault;
    return 1;
}

void VectorGetTransformFunctions(V3dTransformOneFunc* point, V3dTransformManyFunc* points,
                                 V3dTransformOneFunc* vector, V3dTransformManyFunc* vectors)
{
    const VectorModuleData* data = VectorData();
    if (point) {
        *point = data->transformPoint;
    }
    if (points) {
        *points = data->transformPoints;
    }
    if (vector) {
        *vector = data->transformVector;
    }
    if (vectors) {
        *vectors = data->transformVectors;
    }
}

namespace {

void* VectorModuleOpen(void* instance, int32_t /*offset*/, int32_t /*size*/)
{
    VectorModuleData* data = VectorData();
    *data = {};
    // Defaults go in first, so the routine pointers are valid even if a table allocation fails
    // below.
    VectorSetTransformFunctions(nullptr, nullptr, nullptr, nullptr);
    const uint32_t hint = 0x40000u | kPluginIdVector;
    data->sqrtTable = static_cast<uint32_t*>(MemoryAllocate(kTableEntries * sizeof(uint32_t), hint));
    if (!data->sqrtTable) {
        ErrorRaise(0, ErrorCode(kErrorOutOfMemory, kTableEntries * sizeof(uint32_t)));
        return nullptr;
    }
    for (uint32_t i = 0; i < kTableEntries; ++i) {
        data->sqrtTable[i] = SqrtEntry(i);
    }
    data->invSqrtTable = static_cast<uint32_t*>(MemoryAllocate(kTableEntries * sizeof(uint32_t), hint));
    if (!data->invSqrtTable) {
        // Dropping the first table keeps OpenVectorData answering null; otherwise VectorInvSqrt
        // would index a null table.
        MemoryFree(data->sqrtTable);
        data->sqrtTable = nullptr;
        ErrorRaise(0, ErrorCode(kErrorOutOfMemory, kTableEntries * sizeof(uint32_t)));
        return nullptr;
    }
    for (uint32_t i = 0; i < kTableEntries; ++i) {
        data->invSqrtTable[i] = InvSqrtEntry(i);
    }
    return instance;
}

void* VectorModuleClose(void* instance, int32_t /*offset*/, int32_t /*size*/)
{
    VectorModuleData* data = VectorData();
    MemoryFree(data->sqrtTable);
    MemoryFree(data->invSqrtTable);
    // Cleared pointers send later calls back to the direct computation instead of freed memory.
    data->sqrtTable = nullptr;
    data->invSqrtTable = nullptr;
    return instance;
}

} // namespace

int32_t VectorModuleAttach()
{
    // VectorData finds its block through this offset, so attaching must come before the module is
    // opened.
    gVectorOffset =
        EngineAttachPlugin(sizeof(VectorModuleData), kPluginIdVector, VectorModuleOpen, VectorModuleClose);
    return gVectorOffset;
}
