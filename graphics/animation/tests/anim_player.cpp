/*
 * Steps a keyframe player through small clips and compares it with values worked out by hand.
 * PlayerTest owns one two-node clip and one player for the stepping, wrapping and callback tests,
 * with Node0 and Node1 as the reference curves. The tests based directly on AnimTest build their
 * own clips and players for key order, refused arguments, the scheme registry, blending and
 * relative clips. Each test starts from the engine state that AnimTest::SetUp leaves, with scheme
 * 100 already registered.
 */
#include <cmath>

#include "graphics/animation/tests/animtesting.h"

namespace {

/// Node 0 and node 1 of TwoNodes() at time t in [0, 2].
float Node0(float t)
{
    // One formula is enough because node 0's keys 0, 10, 20 at 0, 1, 2 s lie on one line.
    return 10.0f * t;
}

float Node1(float t)
{
    // Two slopes meet at the key at 0.5 s, where both give 150. At 1.5 s the second gives 150 +
    // 150 * 1.0 / 1.5 = 250.
    return t <= 0.5f ? 100.0f + 100.0f * t : 150.0f + 150.0f * (t - 0.5f) / 1.5f;
}

// Passed as callback data, so that a test can count the calls and choose what the callback
// returns.
struct Counter
{
    int calls = 0;
    bool keep = true;
};

// Serves as both end and time callback. Returning the player keeps the callback installed, and
// returning null makes the player remove it.
AnimInterpolator* Count(AnimInterpolator* player, void* data)
{
    auto* counter = static_cast<Counter*>(data);
    ++counter->calls;
    return counter->keep ? player : nullptr;
}

class PlayerTest : public AnimTest
{
  protected:
    // The base set-up must run first, because the clip needs the engine started and the float
    // scheme registered.
    void SetUp() override
    {
        AnimTest::SetUp();
        animation = TwoNodes();
        player = AnimInterpolatorCreate(2, sizeof(FloatInterpKey));
        ASSERT_NE(AnimInterpolatorSetCurrentAnim(player, animation), nullptr);
    }
    // Releases in reverse order of creation: the player before the clip it plays, and both before
    // the base tears down.
    void TearDown() override
    {
        AnimInterpolatorDestroy(player);
        AnimationDestroy(animation);
        AnimTest::TearDown();
    }

    // Checks the clock and both nodes together. Node 1 gets the wider tolerance because its values
    // reach 300, where float rounding is coarser.
    void ExpectAt(float t)
    {
        EXPECT_FLOAT_EQ(player->currentTime, t);
        EXPECT_NEAR(Value(player, 0), Node0(t), 1e-4f) << "t=" << t;
        EXPECT_NEAR(Value(player, 1), Node1(t), 1e-3f) << "t=" << t;
    }

    Animation* animation = nullptr;
    AnimInterpolator* player = nullptr;
};

TEST_F(PlayerTest, ForwardAndBackwardStepsGiveTheKeyValues)
{
    EXPECT_EQ(AnimationCountNodes(animation), 2);
    EXPECT_TRUE(AnimationKeysAreOrdered(animation));
    ExpectAt(0.0f);
    // The times fall both between keys and exactly on them: 0.5 is a key of node 1, 1.0 a key of
    // node 0, and 2.0 the last key of both.
    for (float t : {0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f}) {
        AnimInterpolatorSetCurrentTime(player, t);
        ExpectAt(t);
    }
    // Backwards the bracketing keys step back without a restart.
    for (float t : {1.75f, 0.9f, 0.3f}) {
        // The step from 1.75 to 0.9 goes back over node 0's key at 1 s, and the one to 0.3 over
        // node 1's key at 0.5 s. A null nextKey marks that the forward position has to be found
        // again.
        AnimInterpolatorSetCurrentTime(player, t);
        ExpectAt(t);
        EXPECT_EQ(player->nextKey, nullptr);
    }
    // The next forward step rebuilds them from the first keys.
    AnimInterpolatorAddTime(player, 1.2f);
    ExpectAt(1.5f);
}

TEST_F(PlayerTest, WrapsAtTheDurationWithOneEndCallbackPerStep)
{
    Counter ends;
    AnimInterpolatorSetEndCallback(player, Count, &ends);
    AnimInterpolatorAddTime(player, 0.5f);
    AnimInterpolatorAddTime(player, 1.5f); // exactly the remaining time
    // Landing exactly on the duration is not a wrap: the time stays 2.0 instead of becoming 0, and
    // the end callback is not called.
    ExpectAt(2.0f);
    EXPECT_EQ(ends.calls, 0);

    AnimInterpolatorAddTime(player, 0.25f);
    // 2.0 + 0.25 passes the end by 0.25, which becomes the new time.
    ExpectAt(0.25f);
    EXPECT_EQ(ends.calls, 1);

    // 3.5 durations at once: one call, time at the remainder.
    AnimInterpolatorAddTime(player, 7.0f);
    // 0.25 + 7.0 = 7.25, less three durations of 2 s, leaves 1.25. The three wraps still count as
    // one call.
    ExpectAt(1.25f);
    EXPECT_EQ(ends.calls, 2);

    // Backwards past 0 wraps too.
    AnimInterpolatorSubTime(player, 1.5f);
    // 1.25 - 1.5 = -0.25, and one duration added gives 1.75.
    ExpectAt(1.75f);
    EXPECT_EQ(ends.calls, 3);

    // A step of many millions of durations ends at once.
    AnimInterpolatorAddTime(player, 3.0e7f);
    // Floats near 3.0e7 are 2 apart, so the exact remainder is lost in rounding. Only the range
    // can be checked.
    EXPECT_GE(player->currentTime, 0.0f);
    EXPECT_LE(player->currentTime, 2.0f);
    EXPECT_EQ(ends.calls, 4);

    // Steps that are not finite or not positive change nothing.
    const float before = player->currentTime;
    // Each value goes through both directions, so that a negative step cannot act as a step the
    // other way.
    for (float dt : {0.0f, -1.0f, INFINITY, NAN}) {
        AnimInterpolatorAddTime(player, dt);
        AnimInterpolatorSubTime(player, dt);
    }
    // Exact equality also catches a NaN in the clock, since NaN never equals anything.
    EXPECT_EQ(player->currentTime, before);
    EXPECT_EQ(ends.calls, 4);

    // Two full durations force a wrap wherever the huge step left the time: from exactly 0 the
    // first step only lands on 2.0 and the second wraps. The count rises by one in either case,
    // because the null return removes the callback at its first call.
    ends.keep = false;
    AnimInterpolatorAddTime(player, 2.0f);
    AnimInterpolatorAddTime(player, 2.0f);
    EXPECT_EQ(ends.calls, 5);
    EXPECT_EQ(player->endCallback, nullptr);
}

TEST_F(PlayerTest, TimeCallbackFiresBothWaysAndIsRemovedOnNull)
{
    Counter passes;
    // The callback watches the moment 0.5 s, and a call is expected for a step that passes it in
    // either direction.
    AnimInterpolatorSetTimeCallback(player, Count, 0.5f, &passes);
    AnimInterpolatorAddTime(player, 0.3f);
    EXPECT_EQ(passes.calls, 0);
    AnimInterpolatorAddTime(player, 0.3f); // 0.3 -> 0.6
    EXPECT_EQ(passes.calls, 1);
    // 0.6 to 0.9 starts beyond 0.5, so nothing is passed.
    AnimInterpolatorAddTime(player, 0.3f);
    EXPECT_EQ(passes.calls, 1);
    AnimInterpolatorSubTime(player, 0.5f); // 0.9 -> 0.4
    EXPECT_EQ(passes.calls, 2);
    passes.keep = false;
    // 0.4 to 0.6 passes the moment a third time, and the null return removes the callback.
    AnimInterpolatorAddTime(player, 0.2f);
    EXPECT_EQ(passes.calls, 3);
    EXPECT_EQ(player->timeCallback, nullptr);
    // 0.6 to 0.4 passes 0.5 again, but there is no callback left to count it.
    AnimInterpolatorSubTime(player, 0.2f);
    EXPECT_EQ(passes.calls, 3);
}

TEST_F(AnimTest, ZeroDurationHoldsTimeZeroAndCountsOneWrap)
{
    // One node whose two keys both lie at time 0, so neither the key span nor the duration can be
    // used as a divisor.
    Animation* animation = Make({{-1, 0, 1}, {0, 0, 5}}, 0.0f);
    AnimInterpolator* player = AnimInterpolatorCreate(1, sizeof(FloatInterpKey));
    ASSERT_NE(AnimInterpolatorSetCurrentAnim(player, animation), nullptr);
    Counter ends;
    AnimInterpolatorSetEndCallback(player, Count, &ends);
    AnimInterpolatorAddTime(player, 1.0f);
    AnimInterpolatorSubTime(player, 1.0f);
    EXPECT_EQ(player->currentTime, 0.0f);
    EXPECT_EQ(Value(player, 0), 1.0f); // equal key times: key A holds
    // One call for the forward step and one for the backward step, though the time never leaves 0.
    EXPECT_EQ(ends.calls, 2);
    AnimInterpolatorDestroy(player);
    AnimationDestroy(animation);
}

// A key whose previous key no node is waiting for: the player stops
// advancing instead of searching forever, and the order check refuses it.
TEST_F(AnimTest, MalformedKeyOrderDoesNotHang)
{
    // Key 4 follows key 2 (node 0's second key) but key 5 follows key 2 too.
    Animation* animation =
        Make({{-1, 0, 0}, {-1, 0, 100}, {0, 1, 10}, {1, 0.5f, 150}, {2, 2, 300}, {2, 2, 20}}, 2.0f);
    EXPECT_FALSE(AnimationKeysAreOrdered(animation));
    AnimInterpolator* player = AnimInterpolatorCreate(2, sizeof(FloatInterpKey));
    // The player accepts the clip although the order check fails, so stepping itself has to cope
    // with the bad key.
    ASSERT_NE(AnimInterpolatorSetCurrentAnim(player, animation), nullptr);
    // Ten steps of 0.7 s make 7 s, more than three times through the 2 s clip. The values are not
    // checked; the point is that the loop ends.
    for (int i = 0; i < 10; ++i) {
        AnimInterpolatorAddTime(player, 0.7f);
    }
    AnimInterpolatorDestroy(player);
    AnimationDestroy(animation);
}

TEST_F(AnimTest, KeyOrderRules)
{
    // Every case lasts 1 s. The ordered one lists the first keys of all nodes, then their second
    // keys in the same node order, and each chain reaches the duration. Among the others, "second
    // keys swapped" gives key 0 two followers and key 1 none, and "later key follows a first key"
    // lets key 4 follow key 1, which key 3 already follows, while node 0 stops at 0.5 s.
    struct Case
    {
        const char* name;
        std::vector<KeySpec> keys;
        bool ordered;
    } cases[] = {
        {"two nodes", {{-1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, true},
        {"key 0 its own predecessor", {{0, 0, 0}, {0, 1, 0}}, false},
        {"second keys swapped", {{-1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 1, 0}}, false},
        {"later key follows a first key",
         {{-1, 0, 0}, {-1, 0, 0}, {0, 0.5f, 0}, {1, 1, 0}, {1, 1, 0}},
         false},
        {"chain ends before the duration", {{-1, 0, 0}, {0, 0.5f, 0}}, false},
        {"fewer than 2N keys", {{-1, 0, 0}, {-1, 0, 0}, {0, 1, 0}}, false},
    };
    for (const Case& c : cases) {
        Animation* animation = Make(c.keys, 1.0f);
        EXPECT_EQ(AnimationKeysAreOrdered(animation), c.ordered) << c.name;
        AnimationDestroy(animation);
    }
}

TEST_F(AnimTest, SetCurrentAnimRefusesAnimationsThatDoNotFit)
{
    Animation* animation = TwoNodes();
    // Room for three nodes does not match a clip of two.
    AnimInterpolator* wide = AnimInterpolatorCreate(3, sizeof(FloatInterpKey));
    EXPECT_EQ(AnimInterpolatorSetCurrentAnim(wide, animation), nullptr);
    EXPECT_EQ(TakeError(), (ErrorRecord{0, kErrorBadArgument}));
    // Room for the header alone leaves no space for the float value that the scheme's interpolated
    // keys carry.
    AnimInterpolator* narrow = AnimInterpolatorCreate(2, sizeof(AnimInterpKeyHeader));
    EXPECT_EQ(AnimInterpolatorSetCurrentAnim(narrow, animation), nullptr);
    AnimInterpolatorDestroy(wide);
    AnimInterpolatorDestroy(narrow);
    AnimationDestroy(animation);
}

TEST_F(AnimTest, RegistryRefusesDuplicatesOverflowAndUnknownTypes)
{
    // SetUp has already registered type 100, so the same id is refused with code 0.
    const AnimScheme duplicate = FloatScheme();
    EXPECT_EQ(AnimSchemeRegister(&duplicate), 0);
    EXPECT_EQ(TakeError(), (ErrorRecord{0x1B7, 0}));
    // Fifteen more ids join type 100 and fill the registry's 16 places.
    for (int32_t id = 1; id < 16; ++id) {
        const AnimScheme scheme = FloatScheme(id);
        ASSERT_EQ(AnimSchemeRegister(&scheme), 1) << id;
    }
    // The id is new, so only the lack of room can refuse it, with code 1 instead of the
    // duplicate's 0.
    const AnimScheme seventeenth = FloatScheme(17);
    EXPECT_EQ(AnimSchemeRegister(&seventeenth), 0);
    EXPECT_EQ(TakeError(), (ErrorRecord{0x1B7, 1}));
    EXPECT_EQ(AnimationCreate(99, 4, 0, 1.0f), nullptr);
    EXPECT_EQ(TakeError(), (ErrorRecord{0x1B7, 2}));
    AnimInterpolator* player = AnimInterpolatorCreate(1, sizeof(FloatInterpKey));
    EXPECT_EQ(AnimInterpolatorSetSchemeCallbacks(player, 99), nullptr);
    EXPECT_EQ(TakeError(), (ErrorRecord{0x1B7, 2}));
    AnimInterpolatorDestroy(player);

    // The toolkit's close empties the registry: a restart registers afresh.
    ASSERT_TRUE(EngineStop());
    ASSERT_TRUE(EngineStart());
    // The id that found no room before the restart is now accepted.
    const AnimScheme again = FloatScheme(17);
    EXPECT_EQ(AnimSchemeRegister(&again), 1);
}

TEST_F(AnimTest, BlendAddAndSubInterpolators)
{
    Animation* animation = TwoNodes();
    AnimInterpolator* a = AnimInterpolatorCreate(2, sizeof(FloatInterpKey));
    AnimInterpolator* b = AnimInterpolatorCreate(2, sizeof(FloatInterpKey));
    AnimInterpolator* out = AnimInterpolatorCreate(2, sizeof(FloatInterpKey));
    ASSERT_NE(AnimInterpolatorSetCurrentAnim(a, animation), nullptr);
    ASSERT_NE(AnimInterpolatorSetCurrentAnim(b, animation), nullptr);
    ASSERT_NE(AnimInterpolatorSetCurrentAnim(out, animation), nullptr);
    // Player a stays at time 0 with the values 0 and 100, which the sums below start from.
    AnimInterpolatorSetCurrentTime(b, 1.0f); // node 0: 10, node 1: 200

    // A quarter of the way from a to b: 0 + 10 * 0.25 = 2.5 and 100 + 100 * 0.25 = 125.
    AnimInterpolatorBlend(out, a, b, 0.25f);
    EXPECT_FLOAT_EQ(Value(out, 0), 2.5f);
    EXPECT_FLOAT_EQ(Value(out, 1), 125.0f);
    AnimInterpolatorAdd(out, a, b);
    EXPECT_FLOAT_EQ(Value(out, 0), 10.0f);
    EXPECT_FLOAT_EQ(Value(out, 1), 300.0f);
    ASSERT_EQ(AnimInterpolatorCopy(out, b), 1);
    EXPECT_FLOAT_EQ(Value(out, 1), 200.0f);

    // A sub-interpolator over node 1 only, holding 1000.
    AnimInterpolator* sub = AnimInterpolatorCreateSub(a, 1, 1, -1);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->isSubInterpolator, 1);
    // Key 0 of the sub-interpolator stands for node 1 of a, since its node range starts at 1.
    static_cast<FloatInterpKey*>(AnimInterpolatorGetInterpKey(sub, 0))->value = 1000.0f;
    AnimInterpolatorBlendSub(out, sub, b, 0.5f); // node 0 copied from b, node 1 blended
    // Node 0 lies outside the sub-interpolator's range, so b's 10 passes through unblended. Node 1
    // is halfway from 1000 to 200.
    EXPECT_FLOAT_EQ(Value(out, 0), 10.0f);
    EXPECT_FLOAT_EQ(Value(out, 1), 600.0f);
    AnimInterpolatorBlendSub(out, a, sub, 0.5f); // node 0 copied from a
    EXPECT_FLOAT_EQ(Value(out, 0), 0.0f);
    // Halfway from 100 to 1000. This also shows that the sub-interpolator has its own keys:
    // writing 1000 into it left a's node 1 at 100.
    EXPECT_FLOAT_EQ(Value(out, 1), 550.0f);
    AnimInterpolatorAddSub(out, b, sub); // node 1: 200 + 1000
    EXPECT_FLOAT_EQ(Value(out, 1), 1200.0f);
    // Into a sub-interpolator over the same node: its own node 0 takes the sum.
    AnimInterpolator* subOut = AnimInterpolatorCreateSub(out, 1, 1, -1);
    ASSERT_NE(subOut, nullptr);
    // The -1 is a marker that the sum must overwrite, so a call that writes nothing would be
    // noticed.
    static_cast<FloatInterpKey*>(AnimInterpolatorGetInterpKey(subOut, 0))->value = -1.0f;
    AnimInterpolatorAddSub(subOut, b, sub);
    EXPECT_FLOAT_EQ(Value(subOut, 0), 1200.0f);
    AnimInterpolatorDestroy(subOut);

    // Two nodes starting at node 1 would reach past the last node of a, so the range is refused.
    EXPECT_EQ(AnimInterpolatorCreateSub(a, 1, 2, -1), nullptr);
    AnimInterpolatorDestroy(sub);
    AnimInterpolatorDestroy(a);
    AnimInterpolatorDestroy(b);
    AnimInterpolatorDestroy(out);
    AnimationDestroy(animation);
}

TEST_F(AnimTest, MakeRelativeSubtractsThePoseAtTheTime)
{
    Animation* animation = TwoNodes();
    ASSERT_EQ(AnimationMakeRelative(animation, 2, 0.5f), 1);
    const auto* keys = static_cast<const FloatKey*>(animation->keys);
    // The pose at 0.5 s: node 0 at 5, node 1 at 150.
    const float expected[6] = {-5, -50, 5, 0, 150, 15};
    // Keys 0, 2 and 5 belong to node 0 and lose 5; keys 1, 3 and 4 belong to node 1 and lose 150.
    // Key 4, for example, goes from 300 to 150.
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(keys[i].value, expected[i]) << i;
    }
    AnimationDestroy(animation);
}

} // namespace

namespace {

// Interpolated keys start with pointers: an odd room (a size read from a
// file) is rounded up so that every node's key stays aligned.
TEST_F(AnimTest, OddKeyRoomKeepsNodesAligned)
{
    AnimInterpolator* player = AnimInterpolatorCreate(3, 27);
    ASSERT_NE(player, nullptr);
    // 27 goes up to the next multiple of 8. With a stride of 27, node 1's key would start at an
    // odd distance from node 0's.
    EXPECT_EQ(player->maxInterpKeySize, 32);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(AnimInterpolatorGetInterpKey(player, i)) % alignof(void*), 0u);
    }
    AnimInterpolatorDestroy(player);
    EXPECT_EQ(AnimInterpolatorCreate(3, 15), nullptr); // below the key header
    // A player needs at least one node, even when the key room is large enough.
    EXPECT_EQ(AnimInterpolatorCreate(0, 32), nullptr);
}

} // namespace
