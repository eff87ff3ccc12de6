// Streams over memory, files, named files and caller functions.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "graphics/core/chunk.h"
#include "graphics/core/stream.h"
#include "graphics/core/tests/iotesting.h"

namespace {

using StreamTest = IoTest;

TEST_F(StreamTest, MemoryStreamGrowsWhileWrittenAndReadsBack)
{
    // With no StreamMemory given, the stream allocates its own block, which the close hands over
    // to the caller.
    Stream* stream = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
    ASSERT_NE(stream, nullptr);
    std::vector<uint8_t> data(700);
    for (size_t i = 0; i < data.size(); ++i) {
        // The pattern changes from byte to byte, so data lost or shifted when the block grows
        // shows up in the compare.
        data[i] = uint8_t(i * 7);
    }
    ASSERT_EQ(StreamWrite(stream, data.data(), 600), stream);
    // While the stream is open this length is the room in the block, not the bytes written: 600
    // does not fit in 512, so the block becomes 512 + 600 = 1112.
    EXPECT_EQ(stream->memory.length, 1112u) << "512 first, then grown by 600";
    ASSERT_EQ(StreamWrite(stream, data.data() + 600, 100), stream);
    EXPECT_EQ(stream->memory.length, 1112u);
    // Single bytes go on from 700 and pass the 1112 mark after 412 of them, so growth is also
    // tried with the smallest write.
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(StreamWrite(stream, "z", 1), stream);
    }
    StreamMemory written{};
    ASSERT_TRUE(StreamClose(stream, &written));
    // After the close the length is what was written, 600 + 100 + 2000, without the spare room.
    // The block now belongs to the test, which frees it at the end, once the reader is closed.
    ASSERT_EQ(written.length, 2700u);
    EXPECT_EQ(std::memcmp(written.block, data.data(), 700), 0);
    EXPECT_EQ(written.block[2699], 'z');

    Stream* reader = StreamOpen(kStreamMemory, kStreamRead, &written);
    ASSERT_NE(reader, nullptr);
    std::vector<uint8_t> back(700);
    EXPECT_EQ(StreamRead(reader, back.data(), 700), 700u);
    EXPECT_EQ(back, data);
    EXPECT_EQ(StreamGetRemaining(reader), 2000);
    // The pointer is a mark that must never be followed; the close has to leave the record as it
    // is.
    StreamMemory ignored{reinterpret_cast<uint8_t*>(1), 99};
    EXPECT_TRUE(StreamClose(reader, &ignored));
    EXPECT_EQ(ignored.length, 99u) << "a read stream hands nothing back";
    MemoryFree(written.block);
}

TEST_F(StreamTest, ShortMemoryReadRaisesEndOfStream)
{
    uint8_t four[4] = {1, 2, 3, 4};
    StreamMemory memory{four, 4};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    uint8_t buffer[10];
    // A short read does two things at once: it returns the 4 bytes it could get and raises an
    // end-of-stream error. Callers must compare the count with what they asked for.
    EXPECT_EQ(StreamRead(stream, buffer, 10), 4u);
    ErrorRecord error = TakeError();
    EXPECT_EQ(error.pluginId, 1u);
    EXPECT_EQ(error.code, kErrorCoreEndOfStream);
    EXPECT_EQ(StreamRead(stream, buffer, 10), 0u);
    EXPECT_EQ(StreamSkip(stream, 1), nullptr);
    StreamClose(stream, nullptr);
}

TEST_F(StreamTest, ASkipPastTheEndFromTheMiddleLeavesTheMemoryStreamAtItsEnd)
{
    uint8_t ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    StreamMemory memory{ten, 10};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(StreamSkip(stream, 4), stream);
    // From position 4 a skip of 7 would reach 11 of 10. It fails, yet the position moves to 10, so
    // a caller cannot go on reading from 4 after the failure.
    EXPECT_EQ(StreamSkip(stream, 7), nullptr);
    EXPECT_EQ(TakeError().code, kErrorCoreEndOfStream);
    EXPECT_EQ(StreamGetRemaining(stream), 0) << "not where the skip began";
    uint8_t byte = 0xAA;
    EXPECT_EQ(StreamRead(stream, &byte, 1), 0u);
    StreamClose(stream, nullptr);
}

TEST_F(StreamTest, AppendStartsAtTheEndAndGrowsTheCallersBlock)
{
    // Allocated with MemoryAllocate because the append stream grows this very block. Growing may
    // move it, so from here on the test uses and frees out.block and no longer touches block.
    auto* block = static_cast<uint8_t*>(MemoryAllocate(100, 0));
    std::memset(block, 'a', 100);
    StreamMemory memory{block, 100};
    Stream* stream = StreamOpen(kStreamMemory, kStreamAppend, &memory);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(StreamWrite(stream, "bc", 2), stream);
    StreamMemory out{};
    ASSERT_TRUE(StreamClose(stream, &out));
    EXPECT_EQ(out.length, 102u);
    EXPECT_EQ(out.block[99], 'a');
    EXPECT_EQ(out.block[100], 'b');
    MemoryFree(out.block);
}

TEST_F(StreamTest, SkipByZeroSucceedsOnEveryKind)
{
    PutFile("f.bin", "abc");
    FileSlot* file = FileSystemManagerFOpen("f.bin", "rb");
    uint8_t byte = 0;
    StreamMemory memory{&byte, 1};
    // The skip callback answers 0 and the other entries are null, so a skip by zero must succeed
    // regardless of that answer, and the close must manage without a close callback.
    StreamCallbacks callbacks{nullptr, nullptr, nullptr, [](void*, size_t) { return int32_t(0); }, nullptr};
    Stream* streams[] = {
        StreamOpen(kStreamFile, kStreamRead, file),
        StreamOpen(kStreamFileName, kStreamRead, "f.bin"),
        StreamOpen(kStreamMemory, kStreamRead, &memory),
        StreamOpen(kStreamCallbacks, kStreamRead, &callbacks),
    };
    for (Stream* stream : streams) {
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(StreamSkip(stream, 0), stream);
        EXPECT_TRUE(StreamClose(stream, nullptr));
    }
    // The position can still be asked for after the stream is closed, so closing the file remains
    // the caller's job.
    EXPECT_EQ(FileSystemManagerFTell(file), 0) << "a stream over an open file leaves it open";
    FileSystemManagerFClose(file);
}

TEST_F(StreamTest, BadKindAccessAndNamesFail)
{
    // No f.bin is put in place here, yet the error names the access and not the open: the access
    // is checked before the file is looked for.
    EXPECT_EQ(StreamOpen(kStreamFileName, 5, "f.bin"), nullptr);
    // Each error is taken right after the call that raised it, so the code belongs to that call.
    ErrorRecord error = TakeError();
    EXPECT_EQ(error.pluginId, 1u);
    EXPECT_EQ(error.code, kErrorCoreStreamAccess);
    EXPECT_EQ(StreamOpen(9, kStreamRead, nullptr), nullptr);
    EXPECT_EQ(TakeError().code, kErrorCoreStreamKind);
    EXPECT_EQ(StreamOpen(kStreamFileName, kStreamRead, "missing.bin"), nullptr);
    EXPECT_EQ(TakeError().code, kErrorFileOpen);
    EXPECT_EQ(StreamOpen(kStreamMemory, 7, nullptr), nullptr);
    EXPECT_EQ(TakeError().code, kErrorCoreStreamAccess);
    EXPECT_EQ(StreamOpen(kStreamFile, kStreamRead, nullptr), nullptr);
}

TEST_F(StreamTest, RoundTripThroughARealFile)
{
    // Though ".." would lead back to the root, the path is not shortened first: without a data
    // directory the open fails.
    Stream* out = StreamOpen(kStreamFileName, kStreamWrite, "data\\..\\round.bin");
    ASSERT_EQ(out, nullptr) << "a directory that does not exist";
    EXPECT_EQ(TakeError().code, kErrorFileOpen);
    std::filesystem::create_directories(root / "data");
    out = StreamOpen(kStreamFileName, kStreamWrite, "data\\round.bin");
    ASSERT_NE(out, nullptr);
    const int32_t ints[] = {1, -2, 0x7FFFFFFF};
    const float reals[] = {1.5f, -0.25f};
    // The header is given the body size up front, 3 * 4 + 2 * 4 = 20 bytes, and must match what
    // the next two writes add. With the 12-byte header the file has 32.
    ASSERT_TRUE(ChunkHeaderWriteCurrent(out, kChunkStruct, sizeof(ints) + sizeof(reals)));
    ASSERT_TRUE(StreamWriteInt32(out, ints, sizeof(ints)));
    ASSERT_TRUE(StreamWriteReal(out, reals, sizeof(reals)));
    ASSERT_TRUE(StreamClose(out, nullptr));
    EXPECT_EQ(std::filesystem::file_size(root / "data/round.bin"), 12u + 12u + 8u);

    // Differs from the written name in case and in the slash, and must still find the file on a
    // case-sensitive system.
    Stream* in = StreamOpen(kStreamFileName, kStreamRead, "DATA/Round.bin");
    ASSERT_NE(in, nullptr);
    uint32_t size = 0;
    uint32_t version = 0;
    ASSERT_TRUE(StreamFindChunk(in, kChunkStruct, &size, &version));
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(version, 0x37002u);
    int32_t intsBack[3];
    float realsBack[2];
    ASSERT_TRUE(StreamReadInt32(in, intsBack, sizeof(intsBack)));
    ASSERT_TRUE(StreamReadReal(in, realsBack, sizeof(realsBack)));
    // Compares bits, so the integers and floats must survive the trip unchanged.
    EXPECT_EQ(std::memcmp(ints, intsBack, sizeof(ints)), 0);
    EXPECT_EQ(std::memcmp(reals, realsBack, sizeof(reals)), 0);
    EXPECT_EQ(StreamGetRemaining(in), 0);
    EXPECT_EQ(StreamSkip(in, 1), nullptr) << "skipping past the end of a file fails";
    EXPECT_EQ(TakeError().code, kErrorCoreEndOfStream);
    EXPECT_TRUE(StreamClose(in, nullptr));
}

// A named file written through a stream is whole or absent: a write that
// fails (the file-size limit, a full device) or a writer that gives up keeps
// the old file, leaves no temporary, and the close or write names the
// system's reason.
TEST_F(StreamTest, FailedNamedFileWriteKeepsTheOldFile)
{
    const std::string old = "the old file";
    enum Failure
    {
        kSizeLimit,
        kAbandoned,
        kFull
    };
    struct Case
    {
        const char* name;
        Failure failure;
        int reason;
    };
    // /dev/full is a Linux device whose writes fail with ENOSPC. It has no old contents and lies
    // outside the root, so the file checks leave it out. The 0 for the abandoned case is not read.
    const Case cases[] = {
        {"out.bin", kSizeLimit, EFBIG},
        {"out.bin", kAbandoned, 0},
        {"/dev/full", kFull, ENOSPC},
    };
    for (const Case& c : cases) {
        const bool device = c.failure == kFull;
        if (!device)
            std::ofstream(root / c.name, std::ios::binary) << old;
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // Passing the size limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write returns EFBIG instead.
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        Stream* out = StreamOpen(kStreamFileName, kStreamWrite, c.name);
        ASSERT_NE(out, nullptr) << c.name;
        // Lowered after the open, so that the failure falls on the write. Just the soft limit
        // changes, since a process may raise that again up to its hard limit without privileges.
        if (c.failure == kSizeLimit) {
            rlimit none = saved;
            none.rlim_cur = 0;
            setrlimit(RLIMIT_FSIZE, &none);
        }
        const std::vector<uint8_t> bytes(100000, 0x5a);
        const bool wrote = StreamWrite(out, bytes.data(), bytes.size()) != nullptr;
        // The limit and the signal handler belong to the whole process, so both are put back
        // before any check can leave the test. The close below must still report EFBIG with the
        // limit lifted, which means the stream has to remember its failed write.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        if (c.failure == kAbandoned) {
            EXPECT_TRUE(wrote);
            // Takes the place of StreamClose for a writer that gives up: all bytes were accepted,
            // and still the old file must stay.
            StreamAbandon(out);
        } else {
            EXPECT_FALSE(wrote) << c.name;
            EXPECT_EQ(TakeError().systemReason, c.reason) << c.name;
            EXPECT_FALSE(StreamClose(out, nullptr)) << c.name;
            const ErrorRecord closed = TakeError();
            EXPECT_EQ(closed.code, kErrorWrite) << c.name;
            EXPECT_EQ(closed.systemReason, c.reason) << c.name;
        }
        if (!device) {
            std::ifstream in(root / c.name, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old) << c.name;
            size_t entries = 0;
            // The root may hold the old file and nothing else; a temporary would show up as a
            // second entry.
            for (const auto& entry : std::filesystem::directory_iterator(root)) {
                EXPECT_EQ(entry.path().filename(), c.name) << "a temporary file left behind";
                ++entries;
            }
            EXPECT_EQ(entries, 1u);
        }
    }
    // A file that cannot be opened names the system's reason too.
    EXPECT_EQ(StreamOpen(kStreamFileName, kStreamWrite, "absent/out.bin"), nullptr);
    const ErrorRecord error = TakeError();
    EXPECT_EQ(error.code, kErrorFileOpen);
    EXPECT_EQ(error.systemReason, ENOENT);
}

// Plays the far end of a callback stream: writes keeps the size of each piece, bytes the data, and
// readPosition marks how much has been read back.
struct Recorder
{
    std::vector<size_t> writes;
    std::string bytes;
    size_t readPosition = 0;
    bool closed = false;
};

TEST_F(StreamTest, CallbackStreamAndRealPieces)
{
    Recorder recorder;
    StreamCallbacks callbacks{
        [](void* data) { static_cast<Recorder*>(data)->closed = true; },
        [](void* data, void* buffer, size_t n) {
            auto* r = static_cast<Recorder*>(data);
            // Hands out no more than is left, down to 0 at the end. The short count is how the
            // stream learns that the data has run out.
            size_t count = std::min(n, r->bytes.size() - r->readPosition);
            std::memcpy(buffer, r->bytes.data() + r->readPosition, count);
            r->readPosition += count;
            return count;
        },
        [](void* data, const void* buffer, size_t n) {
            auto* r = static_cast<Recorder*>(data);
            r->writes.push_back(n);
            r->bytes.append(static_cast<const char*>(buffer), n);
            // A negative answer on purpose: the write must still count as a success.
            return int32_t(-1);
        },
        [](void* data, size_t n) {
            static_cast<Recorder*>(data)->readPosition += n;
            return int32_t(1);
        },
        &recorder,
    };
    Stream* stream = StreamOpen(kStreamCallbacks, kStreamWrite, &callbacks);
    std::vector<float> reals(150, 2.0f);
    ASSERT_EQ(StreamWriteReal(stream, reals.data(), 600), stream) << "negative answers are success";
    // StreamWriteReal passes its data on in pieces of at most 256 bytes: 600 = 256 + 256 + 88.
    EXPECT_EQ(recorder.writes, (std::vector<size_t>{256, 256, 88}));
    // A callback stream cannot know how much is left and answers -1, so callers must not take the
    // result for a size.
    EXPECT_EQ(StreamGetRemaining(stream), -1);
    std::vector<float> back(150);
    // Reads from a stream opened for writing: with callbacks the access does not stop the other
    // direction.
    EXPECT_EQ(StreamReadReal(stream, back.data(), 600), stream);
    EXPECT_EQ(back, reals);
    EXPECT_EQ(StreamReadReal(stream, back.data(), 4), nullptr) << "nothing left";
    EXPECT_TRUE(StreamClose(stream, nullptr));
    EXPECT_TRUE(recorder.closed);
}

TEST_F(StreamTest, StreamsOnCallerRecordsAndBeforeStart)
{
    uint8_t data[2] = {7, 8};
    StreamMemory memory{data, 2};
    Stream record;
    // Sets up a stream in a record on the stack instead of one from StreamOpen; StreamClose ends
    // both kinds.
    ASSERT_EQ(StreamInit(&record, false, kStreamMemory, kStreamRead, &memory), &record);
    uint8_t byte = 0;
    EXPECT_EQ(StreamRead(&record, &byte, 1), 1u);
    EXPECT_TRUE(StreamClose(&record, nullptr));
    // Streams cannot be opened while the engine is stopped. It is started again so that whatever
    // follows the test body finds it running.
    EngineStop();
    EXPECT_EQ(StreamOpen(kStreamMemory, kStreamWrite, nullptr), nullptr);
    EXPECT_TRUE(EngineStart());
}

} // namespace
