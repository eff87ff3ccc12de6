/*
 * Joins a texture dictionary and a world into one file and adds edge data to the world on the way.
 * The headers must show that each input is exactly one chunk; the world is then read into an
 * object, prepared and turned back into bytes, while the dictionary's bytes pass through
 * unchanged. DemoWorldAttach has to run first, since it registers the edge data. The output is
 * written last, so an input that fails leaves it untouched.
 */
#include "tools/make-demo-data/demoworld.h"

#include <cstdint>
#include <vector>

#include "graphics/core/chunk.h"
#include "graphics/core/error.h"
#include "graphics/core/memory.h"
#include "graphics/core/stream.h"
#include "graphics/core/streambytes.h"
#include "graphics/core/texture.h"
#include "graphics/scene/world.h"
#include "graphics/toolkit2d/imagetexdict.h"
#include "physics/refpair/refpair.h"
#include "tools/common/toolfiles.h"
#include "tools/scenebuild/nameonlytexture.h"

// Larger than any file of the sample data set.
static constexpr size_t kReadLimit = 256u << 20;

namespace {

constexpr uint32_t kChunkHeaderSize = 12;
constexpr uint32_t kChunkWorld = 0x0B;

uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// True when the bytes are exactly one chunk of that type (header and body).
bool IsOneChunk(const std::vector<uint8_t>& bytes, uint32_t type)
{
    // The size test guards the two header reads, which do no range check of their own. The length
    // stored at byte 4 leaves out the 12 header bytes, so a file of 112 bytes must say 100;
    // trailing bytes make the check fail.
    return bytes.size() >= kChunkHeaderSize && ReadU32(bytes, 0) == type &&
           uint64_t(ReadU32(bytes, 4)) == uint64_t(bytes.size() - kChunkHeaderSize);
}

// The object the chunk holds, read by `read`; null when it does not read.
template <typename T> T* ReadChunk(std::vector<uint8_t>& bytes, uint32_t type, T* (*read)(Stream*))
{
    // The stream reads out of the caller's vector, which must not change until the stream is
    // closed.
    StreamMemory memory{bytes.data(), bytes.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    if (!stream)
        return nullptr;
    T* object = StreamFindChunk(stream, type, nullptr, nullptr) ? read(stream) : nullptr;
    StreamClose(stream, nullptr);
    return object;
}

// The world with its edge data computed, as a world chunk; empty on failure.
std::vector<uint8_t> WorldWithEdgeData(World* world)
{
    std::vector<uint8_t> bytes;
    if (!OlpRefPairPrepareWorld(world))
        return bytes;
    return StreamWrittenBytes([&](Stream* s) { return WorldStreamWrite(world, s) != nullptr; });
}

std::string EngineError()
{
    ErrorRecord error;
    ErrorGet(&error);
    return "error " + std::to_string(error.pluginId) + ":" + std::to_string(error.code);
}

} // namespace

bool DemoWorldAttach()
{
    return OlpRefPairRegister() == 1;
}

bool DemoWorldWrite(const std::string& textures, const std::string& world, const std::string& out,
                    std::string& error)
{
    std::vector<uint8_t> dictionaryBytes;
    std::vector<uint8_t> worldBytes;
    if (!ToolReadFile(textures, kReadLimit, &dictionaryBytes, &error) ||
        !ToolReadFile(world, kReadLimit, &worldBytes, &error))
        return false;
    if (!IsOneChunk(dictionaryBytes, kChunkImageTexDictionary)) {
        error = textures + ": not one texture dictionary chunk";
        return false;
    }
    if (!IsOneChunk(worldBytes, kChunkWorld)) {
        error = world + ": not one world chunk";
        return false;
    }
    // Its materials keep their textures' names: the images are in the dictionary.
    const TextureReadCallback previous = TextureGetReadCallback();
    // This callback is a global setting, so the earlier one is put back right after the read,
    // whether or not a world came out of it.
    TextureSetReadCallback(SceneNameOnlyTexture);
    World* read = ReadChunk(worldBytes, kChunkWorld, WorldStreamRead);
    TextureSetReadCallback(previous);
    std::vector<uint8_t> withEdges;
    if (read) {
        withEdges = WorldWithEdgeData(read);
        WorldDestroy(read);
    }
    // Empty bytes stand for either failure; whether a world was read decides which message is
    // given.
    if (withEdges.empty()) {
        error = world + (read ? ": the edge data cannot be computed" : ": the world does not read") + " (" +
                EngineError() + ")";
        return false;
    }
    // The dictionary stays in front because a loader looks for it before it looks for the world.
    dictionaryBytes.insert(dictionaryBytes.end(), withEdges.begin(), withEdges.end());
    return ToolWriteFile(out, dictionaryBytes.data(), dictionaryBytes.size(), &error);
}
