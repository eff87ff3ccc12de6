/*
 * Loads a stream file into memory and walks its chunks, printing the physics ones and naming the
 * rest. RunDump reads each chunk header and hands the types in the physics range to DumpChunk,
 * which reads the object or definition, prints it through PrintPart or PrintArticulated and frees
 * it again. RunDump then moves the stream to the end of the chunk, so the walk does not depend on
 * how much a reader consumed. A refused chunk sets the exit code to 1 but does not by itself end
 * the walk.
 */
#include "tools/physics-sim/dump.h"

#include <cstdio>
#include <iterator>
#include <vector>

#include "graphics/core/chunk.h"
#include "graphics/core/error.h"
#include "graphics/core/stream.h"
#include "physics/core/body/bodystream.h"
#include "physics/core/generic/generic.h"
#include "physics/core/ragdoll/ragdoll.h"
#include "tools/common/toolfiles.h"

namespace {

void PrintPart(uint32_t index, const OlpPart& part)
{
    std::printf("  part %u: %s, margin %.4f, mass %.4f, centre (%.4f, %.4f, %.4f), flags 0x%x\n", index,
                OlpVolumeGetTypeName(part.volume), double(part.volume->margin), double(part.mass),
                double(part.centre.x), double(part.centre.y), double(part.centre.z), part.flags);
}

// Ragdolls and generic objects share this printer, because both kinds of definition are passed as
// an OlpArtDef.
void PrintArticulated(const char* kind, const OlpArtDef* def)
{
    std::printf("%s: %u of %u parts, %u of %u joints, %u bones\n", kind, def->partCount, def->partCapacity,
                def->jointCount, def->jointCapacity, def->mappingCount);
    for (uint32_t i = 0; i < def->partCount; ++i) {
        PrintPart(i, def->parts[i]);
        // The bone arrays are indexed by part, so part i's key and bone sit at index i; a part
        // without a bone holds kOlpArtNoBone and gets no line.
        if (def->boneIndex[i] != kOlpArtNoBone) {
            std::printf("    key %u drives bone %u\n", def->boneKeys[i], def->boneIndex[i]);
        }
    }
    for (uint32_t j = 0; j < def->jointCount; ++j) {
        std::printf("  joint %u: parts %u and %u, flags 0x%x\n", j, OlpArtDefGetJointIndex(def, j, 1),
                    OlpArtDefGetJointIndex(def, j, 0), def->joints[j].flags);
    }
}

// Reads one physics chunk's body; false when the reader refused it.
bool DumpChunk(Stream* stream, uint32_t type, uint32_t size)
{
    // The three cases share one pattern. An object chunk is read as an object and its definition
    // is borrowed from it, while a definition chunk yields the definition directly. A failed read
    // of either kind leaves def null and returns false.
    switch (type) {
    case kOlpChunkBodyDef:
    case kOlpChunkBody: {
        OlpBody* body = type == kOlpChunkBody ? OlpBodyStreamRead(stream, size) : nullptr;
        OlpBodyDef* def = type == kOlpChunkBodyDef ? OlpBodyDefStreamRead(stream, size)
                          : body != nullptr        ? static_cast<OlpBodyDef*>(body->base.definition)
                                                   : nullptr;
        if (def == nullptr) {
            return false;
        }
        std::printf("%s:\n", type == kOlpChunkBody ? "body" : "body definition");
        PrintPart(0, def->part);
        // Only one of the two is freed here: the body when there is one, since def was merely
        // borrowed from it, or else the definition that was read on its own. Releasing def as well
        // as destroying the body would drop a reference this function never took.
        if (body != nullptr) {
            OlpBodyDestroy(body);
        } else {
            OlpBodyDefRelease(def);
        }
        return true;
    }
    case kOlpChunkRagdollDef:
    case kOlpChunkRagdoll: {
        OlpRagdoll* ragdoll = type == kOlpChunkRagdoll ? OlpRagdollStreamRead(stream, size) : nullptr;
        OlpRagdollDef* def = type == kOlpChunkRagdollDef ? OlpRagdollDefStreamRead(stream, size)
                             : ragdoll != nullptr ? static_cast<OlpRagdollDef*>(ragdoll->base.definition)
                                                  : nullptr;
        if (def == nullptr) {
            return false;
        }
        PrintArticulated(type == kOlpChunkRagdoll ? "ragdoll" : "ragdoll definition", def);
        // The same ownership rule as for bodies: a definition borrowed from a ragdoll is not
        // released separately.
        if (ragdoll != nullptr) {
            OlpRagdollDestroy(ragdoll);
        } else {
            OlpRagdollDefRelease(def);
        }
        return true;
    }
    // RunDump passes only types from kOlpChunkBodyDef to kOlpChunkGeneric, so the generic
    // definition and generic object end up here. For another type both pointers would stay null
    // and the result would be false.
    default: {
        OlpGenericObj* object = type == kOlpChunkGeneric ? OlpGenericObjStreamRead(stream, size) : nullptr;
        OlpGenericDef* def = type == kOlpChunkGenericDef ? OlpGenericDefStreamRead(stream, size)
                             : object != nullptr ? static_cast<OlpGenericDef*>(object->base.definition)
                                                 : nullptr;
        if (def == nullptr) {
            return false;
        }
        PrintArticulated(type == kOlpChunkGeneric ? "generic object" : "generic definition", def);
        if (object != nullptr) {
            OlpGenericObjDestroy(object);
        } else {
            OlpGenericDefRelease(def);
        }
        return true;
    }
    }
}

} // namespace

int RunDump(const std::string& path)
{
    // A physics stream of the largest scenes is a few megabytes.
    constexpr size_t kMaxStreamFileSize = 64u << 20;
    std::vector<uint8_t> bytes;
    std::string error;
    // The limit works out at 64 * 1,048,576 = 67,108,864 bytes.
    if (!ToolReadFile(path, kMaxStreamFileSize, &bytes, &error)) {
        std::fprintf(stderr, "physics-sim: %s\n", error.c_str());
        return 1;
    }
    // The stream reads from the vector's storage, so bytes must stay alive and unresized until
    // StreamClose.
    StreamMemory memory = {bytes.data(), bytes.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    if (stream == nullptr) {
        std::fprintf(stderr, "physics-sim: %s: cannot open a stream over its bytes\n", path.c_str());
        return 1;
    }
    int result = 0;
    uint32_t type = 0, size = 0, version = 0;
    while (StreamGetRemaining(stream) > 0 && ChunkHeaderRead(stream, &type, &size, &version, nullptr)) {
        // Taken after the header is read, so the difference further down counts body bytes only,
        // as size is compared with it.
        const int64_t before = StreamGetRemaining(stream);
        if (type >= kOlpChunkBodyDef && type <= kOlpChunkGeneric) {
            if (!DumpChunk(stream, type, size)) {
                ErrorRecord error;
                ErrorGet(&error);
                std::printf("chunk 0x%x of %u bytes: refused (error 0x%x)\n", type, size, error.code);
                result = 1;
            }
        } else {
            std::printf("chunk 0x%x of %u bytes, version 0x%x: not physics\n", type, size, version);
        }
        // Whatever the reader took, the next chunk starts after this one.
        const int64_t used = before - StreamGetRemaining(stream);
        // With a size of 100 and 40 bytes used, the remaining 60 are skipped. If more than size
        // was used, the position is already past the next header, and if the skip fails there is
        // nothing to land on; both end the walk.
        if (used > int64_t(size) ||
            (used < int64_t(size) && StreamSkip(stream, size_t(size - used)) == nullptr)) {
            break;
        }
    }
    StreamClose(stream, nullptr);
    return result;
}
