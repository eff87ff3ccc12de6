/*
 * Checks how frame hierarchies are listed, written as a frame-list chunk and read back. A test
 * builds frames, WriteHierarchy turns them into bytes, the bytes are inspected or patched in
 * place, and ReadHierarchy makes new frames from them, which the test then has to destroy. The
 * tests share the engine instance: its dirty list shows which roots still wait for FrameSyncDirty,
 * and world matrices are read after that call. A second fixture runs the engine on counting
 * memory, so that the live allocations after a refused read can be compared with those before it.
 */
#include <climits>
#include <cstring>
#include <vector>

#include "graphics/core/engine.h"
#include "graphics/core/framelist.h"
#include "graphics/core/tests/chunktesting.h"
#include "graphics/core/tests/mathstesting.h"

namespace {

using FrameListTest = StartedEngineTest;

// Walks the circular list from its head, which is a sentinel and no frame, until it comes round
// again. Links are compared by address with the one embedded in the frame. On an empty list the
// head points to itself and the answer is false.
bool OnDirtyList(Frame* frame)
{
    LinkList* head = &EngineGetInstance()->dirtyFrames;
    for (LinkList* link = head->next; link != head; link = link->next) {
        if (link == &frame->dirtyLink) {
            return true;
        }
    }
    return false;
}

// The list exists just for the write: deinitialising it leaves the frames alone, and callers go on
// to use and destroy them. A list that cannot be initialised gives empty bytes.
Bytes WriteHierarchy(Frame* root)
{
    FrameList list;
    if (!FrameListInitialize(&list, root)) {
        return {};
    }
    Bytes bytes = WriteBytes([&](Stream* s) { return FrameListStreamWrite(&list, s) != nullptr; });
    FrameListDeinitialize(&list);
    return bytes;
}

// Reads a frame-list chunk; the list's frames, or an empty vector on failure.
std::vector<Frame*> ReadHierarchy(const Bytes& bytes)
{
    // Zeroed because StreamFindChunk can fail before the reader has touched the list, and the
    // failure branch below looks at list.frames.
    FrameList list{};
    bool ok = ReadBytes<bool>(bytes, [&](Stream* s) {
        return StreamFindChunk(s, kChunkFrameList, nullptr, nullptr) &&
               FrameListStreamRead(s, &list) != nullptr;
    });
    if (!ok) {
        EXPECT_EQ(list.frames, nullptr);
        return {};
    }
    // The pointers are copied out first, since the array goes with the list; the frames themselves
    // live on.
    std::vector<Frame*> frames(list.frames, list.frames + list.count);
    FrameListDeinitialize(&list);
    return frames;
}

// FrameAddChild puts a new child in front, so adding c, b, a gives a, b, c. After a run of
// siblings the last one's children come first, which is why c1 and c11 stand ahead of a1. A parent
// still precedes its children, as parent indices in the chunk require.
TEST_F(FrameListTest, OrderPutsSiblingsBeforeTheirChildren)
{
    // root: children a, b, c in list order; a has a1, c has c1 which has c11.
    Frame* root = FrameCreate();
    Frame *a = FrameCreate(), *b = FrameCreate(), *c = FrameCreate();
    Frame *a1 = FrameCreate(), *c1 = FrameCreate(), *c11 = FrameCreate();
    FrameAddChild(root, c);
    FrameAddChild(root, b);
    FrameAddChild(root, a);
    FrameAddChild(a, a1);
    FrameAddChild(c, c1);
    FrameAddChild(c1, c11);
    FrameList list;
    ASSERT_EQ(FrameListInitialize(&list, root), &list);
    EXPECT_EQ(std::vector<Frame*>(list.frames, list.frames + list.count),
              (std::vector<Frame*>{root, a, b, c, c1, c11, a1}));
    int32_t index = -1;
    EXPECT_EQ(FrameListFindFrame(&list, c11, &index), 1);
    // Counting from zero: root 0, a 1, b 2, c 3, c1 4, c11 5.
    EXPECT_EQ(index, 5);
    Frame* stranger = FrameCreate();
    EXPECT_EQ(FrameListFindFrame(&list, stranger, &index), 0);
    FrameListDeinitialize(&list);
    FrameDestroy(stranger);
    FrameSyncDirty();
    FrameDestroyHierarchy(root);
}

// Pins the byte layout the other tests patch by offset: a 12-byte chunk header, a 12-byte struct
// header, the count at 24, then 56 bytes per frame from 28. A frame holds twelve floats, its
// parent index at +48 and its flags at +52. The extension header follows the last frame.
TEST_F(FrameListTest, SingleFrameWritesCountOneAndParentNone)
{
    Frame* f = FrameCreate();
    V3d t = {1, 2, 3};
    FrameTranslate(f, &t, kCombineReplace);
    FrameSyncDirty();
    Bytes bytes = WriteHierarchy(f);
    // A hand-made list over the local pointer, used just to ask for the size; it owns nothing, so
    // it is not deinitialised. The size leaves out the chunk's own header, hence the added 12: 12
    // + 84 = 96 bytes.
    FrameList list = {&f, 1};
    ASSERT_EQ(bytes.size(), 12 + FrameListStreamGetSize(&list));
    EXPECT_EQ(GetU32(bytes, 0), 0xEu);
    EXPECT_EQ(GetU32(bytes, 4), 16u + 56 + 12);
    EXPECT_EQ(GetU32(bytes, 16), 4u + 56);
    EXPECT_EQ(GetU32(bytes, 24), 1u);               // count
    EXPECT_EQ(GetF32(bytes, 28 + 40), 2.0f);        // pos.y
    EXPECT_EQ(GetU32(bytes, 28 + 48), 0xFFFFFFFFu); // parent -1
    EXPECT_EQ(GetU32(bytes, 28 + 52), 3u);          // flags
    EXPECT_EQ(GetU32(bytes, 28 + 56), 3u);          // extension chunk, empty
    EXPECT_EQ(GetU32(bytes, 28 + 60), 0u);
    FrameDestroy(f);

    std::vector<Frame*> frames = ReadHierarchy(bytes);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(OnDirtyList(frames[0]));
    EXPECT_EQ(frames[0]->modelling.pos.z, 3.0f);
    EXPECT_EQ(frames[0]->modelling.flags, kMatrixFlagsOrthonormal);
    FrameSyncDirty();
    EXPECT_EQ(FrameGetLTM(frames[0])->pos.y, 2.0f);
    FrameDestroy(frames[0]);
}

// The stored flags word is the frame's own, identity bit included, but the
// reader trusts only the axes: an identity frame reads back orthonormal
// without that bit, so only a list read back once writes the same bytes again.
TEST_F(FrameListTest, IdentityBitIsWrittenButNotReadBack)
{
    Frame* fresh = FrameCreate();
    const Bytes first = WriteHierarchy(fresh);
    FrameDestroy(fresh);
    EXPECT_EQ(GetU32(first, 28 + 52), 0x20003u);
    std::vector<Frame*> read = ReadHierarchy(first);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->modelling.flags, kMatrixFlagsOrthonormal);
    const Bytes second = WriteHierarchy(read[0]);
    FrameDestroy(read[0]);
    EXPECT_EQ(GetU32(second, 28 + 52), kMatrixFlagsOrthonormal);
    Bytes expected = first;
    // The word is little-endian, so 0x20003 is stored as 03 00 02 00 and its third byte, at 52 +
    // 2, holds the bit.
    expected[28 + 54] = 0; // the identity bit, 0x20000
    EXPECT_EQ(second, expected) << "nothing else changes";
    read = ReadHierarchy(second);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(WriteHierarchy(read[0]), second);
    FrameDestroy(read[0]);
}

// The patched bytes keep the flags word of a fresh frame, which claims an orthonormal matrix. The
// expected flags therefore have to come from the nine axis numbers. The mirrored cases have unit,
// perpendicular axes but determinant -1; the sheared one has right · up = 0.2.
TEST_F(FrameListTest, OnlyRightHandedOrthonormalMatricesKeepTheirFlags)
{
    Frame* fresh = FrameCreate();
    const Bytes plain = WriteHierarchy(fresh);
    FrameDestroy(fresh);
    const float c = 0.8f, s = 0.6f; // a rotation about z
    struct Case
    {
        const char* name;
        float rows[9]; ///< right, up, at
        uint32_t flags;
    } cases[] = {
        {"rotated", {c, s, 0, -s, c, 0, 0, 0, 1}, kMatrixFlagsOrthonormal},
        {"mirrored in x", {-1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
        {"rotated and mirrored", {c, s, 0, -s, c, 0, 0, 0, -1}, 0},
        {"scaled by 1.2", {1.2f, 0, 0, 0, 1.2f, 0, 0, 0, 1.2f}, 0},
        {"sheared", {1, 0.2f, 0, 0, 1, 0, 0, 0, 1}, 0},
    };
    for (const Case& k : cases) {
        Bytes bytes = plain;
        for (int i = 0; i < 9; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &k.rows[i], 4);
            PutU32(bytes, 28 + 4 * size_t(i), bits);
        }
        std::vector<Frame*> read = ReadHierarchy(bytes);
        ASSERT_EQ(read.size(), 1u) << k.name;
        EXPECT_EQ(read[0]->modelling.flags, k.flags) << k.name;
        FrameDestroy(read[0]);
    }
}

TEST_F(FrameListTest, HierarchyRoundTrip)
{
    Frame* root = FrameCreate();
    Frame* arm = FrameCreate();
    Frame* hand = FrameCreate();
    Frame* other = FrameCreate();
    FrameAddChild(root, arm);
    FrameAddChild(arm, hand);
    FrameAddChild(root, other);
    V3d axis = {0, 0, 1}, t = {0, 2, 0}, s = {2, 1, 1};
    FrameRotate(arm, &axis, 90, kCombineReplace);
    FrameTranslate(hand, &t, kCombineReplace);
    FrameScale(other, &s, kCombineReplace); // not normal: flags 0
    FrameSyncDirty();
    Bytes bytes = WriteHierarchy(root);
    // Copied by value, because the matrix belongs to a frame that is destroyed on the next line.
    Matrix handWorld = *FrameGetLTM(hand);
    FrameDestroyHierarchy(root);

    std::vector<Frame*> frames = ReadHierarchy(bytes);
    ASSERT_EQ(frames.size(), 4u);
    Frame* newRoot = frames[0];
    EXPECT_EQ(FrameCount(newRoot), 4);
    // Since other was added last, it comes before arm: the list is root, other, arm, hand.
    EXPECT_EQ(FrameGetParent(frames[1]), newRoot); // other (first in list order)
    EXPECT_EQ(frames[1]->modelling.flags, 0u);
    EXPECT_EQ(frames[2]->modelling.flags, kMatrixFlagsOrthonormal); // arm
    EXPECT_EQ(FrameGetParent(frames[3]), frames[2]);
    EXPECT_EQ(FrameGetRoot(frames[3]), newRoot);
    EXPECT_TRUE(OnDirtyList(newRoot));
    FrameSyncDirty();
    const Matrix* world = FrameGetLTM(frames[3]);
    EXPECT_NEAR(world->pos.x, handWorld.pos.x, 1e-6f);
    EXPECT_NEAR(world->pos.y, handWorld.pos.y, 1e-6f);
    FrameDestroyHierarchy(newRoot);
}

TEST_F(FrameListTest, ReadingWithoutUpdateLeavesRootsClean)
{
    Frame* root = FrameCreate();
    FrameAddChild(root, FrameCreate());
    FrameSyncDirty();
    Bytes bytes = WriteHierarchy(root);
    FrameDestroyHierarchy(root);
    FrameListSetUpdateOnRead(0);
    std::vector<Frame*> frames = ReadHierarchy(bytes);
    // The setting is global, so it is put back before the first ASSERT, which could leave the test
    // early and pass the changed setting on to later tests.
    FrameListSetUpdateOnRead(1);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_FALSE(OnDirtyList(frames[0]));
    EXPECT_EQ(FrameGetParent(frames[1]), frames[0]);
    FrameDestroyHierarchy(frames[0]);
}

// Readers run on an engine whose frames each take a block of their own, so
// that a leaked frame shows as a live allocation.
class FrameListMemoryTest : public StartedEngineTest
{
  protected:
    // Replaces the base fixture's SetUp without calling it, so the engine starts once, on the
    // counting table. The free-list parameters are changed while the engine is stopped, here and
    // in TearDown. TakeError drops whatever the start left pending.
    void SetUp() override
    {
        CountingMemory::Reset();
        FrameSetFreeListCreateParams(1, 0);
        ASSERT_TRUE(EngineTestStart(CountingMemory::Table()));
        TakeError();
    }
    void TearDown() override
    {
        EngineTestShutdown();
        FrameSetFreeListCreateParams(50, 1);
        EXPECT_EQ(CountingMemory::live, 0);
    }
    // A chain, root to child to grandchild, so the stored parents are -1, 0 and 1.
    Bytes ThreeFrames()
    {
        Frame* root = FrameCreate();
        Frame* child = FrameCreate();
        FrameAddChild(root, child);
        FrameAddChild(child, FrameCreate());
        FrameSyncDirty();
        Bytes bytes = WriteHierarchy(root);
        FrameDestroyHierarchy(root);
        return bytes;
    }
};

TEST_F(FrameListMemoryTest, BadParentIndicesAreRefused)
{
    Bytes good = ThreeFrames();
    const size_t parentOfThird = 28 + 2 * 56 + 48;
    ASSERT_EQ(GetU32(good, parentOfThird), 1u);
    const int64_t liveBefore = CountingMemory::live;
    // A parent must be -1 or the index of an earlier frame. For the third frame, 2 is itself, 3 is
    // the count, and -2 is just below the value for no parent.
    for (int32_t bad : {2, 3, 100, -2, INT_MIN, INT_MAX}) {
        Bytes bytes = good;
        PutU32(bytes, parentOfThird, uint32_t(bad));
        EXPECT_TRUE(ReadHierarchy(bytes).empty()) << bad;
        EXPECT_EQ(TakeError(), (ErrorRecord{0, kErrorRead})) << bad;
        EXPECT_EQ(CountingMemory::live, liveBefore) << bad;
        EXPECT_TRUE(LinkListIsEmpty(&EngineGetInstance()->dirtyFrames));
    }
    std::vector<Frame*> frames = ReadHierarchy(good);
    ASSERT_EQ(frames.size(), 3u);
    FrameDestroyHierarchy(frames[0]);
}

// A matrix places every frame below it: any of its twelve numbers that is
// not finite refuses the list, and the refusal names its offset.
TEST_F(FrameListMemoryTest, NonFiniteMatrixNumbersAreRefusedAtTheirOffset)
{
    Bytes good = ThreeFrames();
    const int64_t liveBefore = CountingMemory::live;
    for (size_t field = 0; field < 12; ++field) {
        for (uint32_t bits : kNotFiniteBits) {
            Bytes bytes = good;
            // Offsets count from the start of the stream, headers included: field 0 is at 84 and
            // field 11 at 128.
            const size_t offset = 28 + 56 + 4 * field; // the second frame's matrix
            PutU32(bytes, offset, bits);
            EXPECT_TRUE(ReadHierarchy(bytes).empty()) << field;
            EXPECT_EQ(TakeError(), (ErrorRecord{0, kErrorRead})) << field;
            EXPECT_EQ(TakeRefusedOffset(), int64_t(offset)) << field;
            EXPECT_EQ(CountingMemory::live, liveBefore) << field;
        }
    }
    std::vector<Frame*> frames = ReadHierarchy(good);
    ASSERT_EQ(frames.size(), 3u);
    // After a read that refused nothing the offset is -2, so no earlier refusal lingers.
    EXPECT_EQ(TakeRefusedOffset(), -2);
    FrameDestroyHierarchy(frames[0]);
}

TEST_F(FrameListMemoryTest, TruncatedAndOversizedCountsFailCleanly)
{
    Bytes good = ThreeFrames();
    const int64_t liveBefore = CountingMemory::live;
    // Cuts at every length short of the full one, so even a missing byte in the trailing extension
    // chunk must refuse the list and free the frames already made.
    for (size_t length = 0; length < good.size(); ++length) {
        Bytes cut(good.begin(), good.begin() + length);
        EXPECT_TRUE(ReadHierarchy(cut).empty()) << length;
        EXPECT_EQ(CountingMemory::live, liveBefore) << length;
    }
    TakeError();
    // The struct chunk's size still says three frames, so a count of 4 is already refused. The
    // large counts would overflow 32-bit arithmetic when multiplied by 56.
    for (uint32_t count : {4u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Bytes bytes = good;
        PutU32(bytes, 24, count);
        EXPECT_TRUE(ReadHierarchy(bytes).empty()) << count;
        EXPECT_EQ(TakeError(), (ErrorRecord{0, kErrorRead})) << count;
        EXPECT_EQ(CountingMemory::live, liveBefore) << count;
    }
    // A struct chunk that claims more bytes than there are.
    Bytes bytes = good;
    // Here size and count agree, 4 + 56 * 50 = 2804 bytes, so comparing the two cannot catch it;
    // the stream holds just three frames.
    PutU32(bytes, 16, 4 + 56 * 50);
    PutU32(bytes, 24, 50);
    EXPECT_TRUE(ReadHierarchy(bytes).empty());
    EXPECT_EQ(CountingMemory::live, liveBefore);
}

} // namespace
