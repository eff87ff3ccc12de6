// The physics viewer's menu, key, mouse and pad handling and its iteration
// display, on the view state alone (and one small context for the menu's
// iteration limits).
#include <gtest/gtest.h>

#include <string>

#include "demo/physicsviewer.h"
#include "framework/inputmanager.h"
#include "graphics/core/tests/mathstesting.h"
#include "graphics/shared/skel/win/menu.h"
#include "graphics/shared/skel/win/shellinput.h"
#include "physics/core/pipeline/scenes/scenes.h"
#include "physics/physics.h"

namespace {

// The view state and the menu are global, so both ends of a test reset the view and the end closes
// the menu; otherwise entries or flags would carry over into the next test.
class PhysicsViewer : public ::testing::Test
{
  protected:
    void SetUp() override { PhysicsViewReset(); }
    void TearDown() override
    {
        MenuClose();
        PhysicsViewReset();
    }
    static ShellEventResult Key(int32_t key, bool down)
    {
        ShellKeyRecord record{0, key};
        return PhysicsViewKeyboardHandler(down ? ShellEventKeyDown : ShellEventKeyUp, &record);
    }
    static ShellEventResult Move(float dx, float dy)
    {
        // The handler gets a fixed position and varying deltas, so what the tests see comes from
        // the deltas.
        ShellMouseRecord record{100.0f, 100.0f, dx, dy, 0, 0};
        return PhysicsViewMouseHandler(ShellEventMouseMove, &record);
    }
    // Goes straight to the menu's handler, past the viewer's own keys, where the same letter could
    // mean something else.
    static ShellEventResult MenuKey(int32_t key)
    {
        ShellKeyRecord record{0, key};
        return MenuKeyboardHandler(ShellEventKeyDown, &record);
    }
    // Bound once, before SetUp runs; a reset changes the state in place, so the reference stays
    // good.
    PhysicsViewState& view = PhysicsView();
};

TEST_F(PhysicsViewer, MenuHasItsSevenEntriesAndRenderModeStopsAtItsLastName)
{
    ASSERT_EQ(PhysicsViewAddMenu(), 1);
    const char* const labels[] = {"RENDER MODE", "DRAW CONTACTS", "PAUSE",       "SINGLE STEP",
                                  "SHOW ITER",   "MAX VEL ITER",  "MAX POS ITER"};
    // The shortcuts are listed in capitals, yet the lower-case keys pressed below work too. A 0
    // marks an entry without a shortcut.
    const int32_t shortcuts[] = {'M', 'C', 'P', 'S', 'I', 0, 0};
    ASSERT_EQ(MenuEntryCount(), 7);
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_STREQ(MenuEntryLabel(i), labels[i]);
        EXPECT_EQ(MenuEntryShortcut(i), shortcuts[i]) << labels[i];
    }
    // Four names, four values: the last one is named and one more wraps to the first.
    view.renderMode = kPhysicsViewAtomEdges;
    EXPECT_NE(MenuEntryText(0).find("ATOM-EDGES"), std::string::npos) << MenuEntryText(0);
    MenuSetMode(kMenuShown);
    // Left and right act on the current entry, so the test makes sure that it is RENDER MODE
    // before pressing.
    ASSERT_EQ(MenuCurrentEntry(), 0);
    EXPECT_EQ(MenuKey(kShellKeyRight), ShellEventHandled);
    EXPECT_EQ(view.renderMode, kPhysicsViewFaces);
    // The toggles' shortcuts.
    MenuKey('p');
    MenuKey('c');
    // Both toggles start at 0 after the reset, so one press each gives 1.
    EXPECT_EQ(view.pause, 1);
    EXPECT_EQ(view.drawContacts, 1);
}

// Takes the started engine as its base because it builds a real pipeline scene, which the other
// viewer tests do without.
class PhysicsViewerLimits : public StartedEngineTest
{
  protected:
    // The order matters: the menu and the view let go first, since the view was given the scene's
    // context, then the scene is freed while the engine still runs. The base TearDown is hidden by
    // this one and has to be called by name.
    void TearDown() override
    {
        MenuClose();
        PhysicsViewReset();
        scene.reset();
        StartedEngineTest::TearDown();
    }
    // A pointer, because the fixture is constructed before SetUp starts the engine; the test body
    // makes the scene once that is done.
    std::unique_ptr<PipelineScene> scene;
};

TEST_F(PhysicsViewerLimits, IterationLimitsGoToThePipeline)
{
    scene = std::make_unique<PipelineScene>(2);
    ASSERT_NE(scene->context, nullptr);
    PhysicsViewReset();
    // Set after the reset and before the limits are read, which come from this context's pipeline.
    PhysicsView().context = scene->context;
    PhysicsViewReadLimits();
    EXPECT_EQ(PhysicsView().maxVelIterations, int32_t(scene->pipeline->maxVelIterations));
    EXPECT_EQ(PhysicsView().maxPosIterations, int32_t(scene->pipeline->maxPosIterations));
    ASSERT_EQ(PhysicsViewAddMenu(), 1);
    MenuSetMode(kMenuShown);
    ShellKeyRecord down{0, kShellKeyDown}, right{0, kShellKeyRight}, left{0, kShellKeyLeft};
    // Five presses from entry 0 lead to entry 5, MAX VEL ITER.
    for (int i = 0; i < 5; ++i)
        MenuKeyboardHandler(ShellEventKeyDown, &down);
    ASSERT_EQ(MenuCurrentEntry(), 5);
    MenuKeyboardHandler(ShellEventKeyDown, &right);
    // The new limit is in the pipeline as soon as the key is handled, with no step in between.
    EXPECT_EQ(scene->pipeline->maxVelIterations, 320u);
    MenuKeyboardHandler(ShellEventKeyDown, &down);
    MenuKeyboardHandler(ShellEventKeyDown, &left);
    EXPECT_EQ(scene->pipeline->maxPosIterations, 80u);
    // Checked again, because changing the position limit must leave the velocity limit alone.
    EXPECT_EQ(scene->pipeline->maxVelIterations, 320u);
}

TEST_F(PhysicsViewer, KeysToggleAndReleasePause)
{
    // "." pauses while held: down then up leaves pause as it was.
    for (int32_t before : {0, 1}) {
        // Both starting values are tried because release flips pause back and does not clear it: 0
        // goes to 1 and back to 0, 1 goes to 0 and back to 1.
        view.pause = before;
        EXPECT_EQ(Key('.', true), ShellEventHandled);
        EXPECT_EQ(view.pause, !before);
        EXPECT_EQ(Key('.', false), ShellEventHandled);
        EXPECT_EQ(view.pause, before);
    }
    EXPECT_EQ(Key('=', true), ShellEventHandled);
    EXPECT_EQ(view.displayFlags[0], 0);
    // Makes the two flags differ: flag 1 is 1 and flag 2 is 0. The press writes the negation of
    // flag 1 to both, giving 0 and 0; had each flipped by itself, flag 2 would now be 1.
    view.displayFlags[2] = 0;
    EXPECT_EQ(Key('w', true), ShellEventHandled);
    EXPECT_EQ(view.displayFlags[1], 0);
    EXPECT_EQ(view.displayFlags[2], 0) << "both take the negation of the second";
    Key('w', true);
    EXPECT_EQ(view.displayFlags[1], 1);
    EXPECT_EQ(view.displayFlags[2], 1);
    // Modifiers: shift bit 0, control bit 1, either key of each.
    EXPECT_EQ(Key(kShellKeyRightShift, true), ShellEventHandled);
    EXPECT_EQ(Key(kShellKeyLeftControl, true), ShellEventHandled);
    EXPECT_EQ(view.modifiers, kPhysicsViewShift | kPhysicsViewControl);
    // Releasing control clears only its own bit, so shift is still held.
    Key(kShellKeyLeftControl, false);
    EXPECT_EQ(view.modifiers, kPhysicsViewShift);
    // Other keys are left to others, but the key-down set records them.
    EXPECT_EQ(Key('q', true), ShellEventNotHandled);
    // The set has 32 keys to a word: 'q' is 113, which is bit 17 of word 3.
    EXPECT_NE(view.keysDown['q' >> 5] & (1u << ('q' & 31)), 0u);
    EXPECT_EQ(Key('q', false), ShellEventNotHandled);
    EXPECT_EQ(view.keysDown['q' >> 5] & (1u << ('q' & 31)), 0u);
    // '=' acts on the press alone, unlike '.', whose release is handled too.
    EXPECT_EQ(Key('=', false), ShellEventNotHandled);
}

TEST_F(PhysicsViewer, MouseDragTurnsTheViewAndIgnoresJumps)
{
    EXPECT_EQ(Move(10.0f, 4.0f), ShellEventHandled);
    EXPECT_EQ(view.yawRate, 0.0f) << "no button, no turn";
    // Button events need no record, so null is passed.
    EXPECT_EQ(PhysicsViewMouseHandler(ShellEventLeftButtonDown, nullptr), ShellEventHandled);
    EXPECT_EQ(view.buttonMode, 1);
    const struct
    {
        // Yaw is minus half of dx and pitch half of dy: 10 and 4 give -5 and 2. A dx of 30 counts
        // as a jump and sets both rates to 0 instead of keeping the last ones, while -29 still
        // turns. A dy of 40 is accepted in the third case, so it was dx that stopped the second.
        float dx, dy, yaw, pitch;
    } cases[] = {{10.0f, 4.0f, -5.0f, 2.0f}, {30.0f, 40.0f, 0.0f, 0.0f}, {-29.0f, 40.0f, 14.5f, 20.0f}};
    for (const auto& c : cases) {
        Move(c.dx, c.dy);
        EXPECT_FLOAT_EQ(view.yawRate, c.yaw) << c.dx << ", " << c.dy;
        EXPECT_FLOAT_EQ(view.pitchRate, c.pitch) << c.dx << ", " << c.dy;
        EXPECT_EQ(view.rollRate, 0.0f);
    }
    // Speed: 1.0 with shift alone, 0.8 otherwise.
    const struct
    {
        int32_t modifiers;
        float factor;
    } speeds[] = {{kPhysicsViewShift, 1.0f},
                  {0, 0.8f},
                  {kPhysicsViewShift | kPhysicsViewControl, 0.8f},
                  {kPhysicsViewControl, 0.8f}};
    for (const auto& s : speeds) {
        // The factor is worked out during a move, so the modifiers are set first and a small move
        // follows.
        view.modifiers = s.modifiers;
        Move(1.0f, 1.0f);
        EXPECT_FLOAT_EQ(view.speedFactor, s.factor) << s.modifiers;
    }
    PhysicsViewMouseHandler(ShellEventLeftButtonUp, nullptr);
    EXPECT_EQ(view.buttonMode, 0);
    int32_t wheel = 1;
    EXPECT_EQ(PhysicsViewMouseHandler(ShellEventMouseWheel, &wheel), ShellEventNotHandled);
}

TEST_F(PhysicsViewer, PadButtonsAndSticks)
{
    // The extra bit 1 has no action checked here; it shows that the handler stores the whole
    // button mask.
    PadButtonRecord buttons{{0, 0}, kPhysicsViewPadDisplay | kPhysicsViewPadStep | 1};
    EXPECT_EQ(PhysicsViewPadHandler(ShellEventPadButtonDown, &buttons), ShellEventHandled);
    EXPECT_EQ(view.padButtons, kPhysicsViewPadDisplay | kPhysicsViewPadStep | 1u);
    // One press of the display button flips all three flags, which the reset had left at 1.
    EXPECT_EQ(view.displayFlags[0], 0);
    EXPECT_EQ(view.displayFlags[1], 0);
    EXPECT_EQ(view.displayFlags[2], 0);
    EXPECT_EQ(view.singleStep, 1);
    // The record names the buttons released, not those still held, so only bit 1 leaves the mask.
    PadButtonRecord released{{0, 0}, 1};
    PhysicsViewPadHandler(ShellEventPadButtonUp, &released);
    EXPECT_EQ(view.padButtons, kPhysicsViewPadDisplay | kPhysicsViewPadStep);

    PadStickRecord left{0.5f, -0.5f};
    EXPECT_EQ(PhysicsViewPadHandler(ShellEventPadAnalogue, &left), ShellEventHandled);
    // The stored stick is halved and its x negated: 0.5 becomes -0.25, and y goes from -0.5 to
    // -0.25. The yaw and pitch rates take the raw 0.5 and -0.5.
    EXPECT_FLOAT_EQ(view.leftStick[0], -0.25f);
    EXPECT_FLOAT_EQ(view.leftStick[1], -0.25f);
    EXPECT_FLOAT_EQ(view.yawRate, 0.5f);
    EXPECT_FLOAT_EQ(view.pitchRate, -0.5f);
    PadStickRecord right{-1.0f, 0.5f};
    // The right stick arrives under this event. Its x is negated but not halved, so -1 becomes 1,
    // while y is halved from 0.5 to 0.25.
    EXPECT_EQ(PhysicsViewPadHandler(ShellEventReserved26, &right), ShellEventHandled);
    EXPECT_FLOAT_EQ(view.rightStick[0], 1.0f);
    EXPECT_FLOAT_EQ(view.rightStick[1], 0.25f);
    EXPECT_EQ(PhysicsViewPadHandler(ShellEventKeyDown, &buttons), ShellEventNotHandled);
    EXPECT_EQ(PhysicsViewPadHandler(ShellEventReserved27, &buttons), ShellEventNotHandled);
}

TEST_F(PhysicsViewer, IterationMaximaArePublishedEveryEleventhFrame)
{
    // Frames 1 to 10 gather, frame 11 publishes the largest and starts again.
    for (int32_t frame = 1; frame <= 10; ++frame) {
        // The two peaks fall in different frames, 70 in frame 4 and 30 in frame 7, so each count
        // must keep its own maximum.
        PhysicsViewCountIterations(frame == 4 ? 70 : 5, frame == 7 ? 30 : 2);
        EXPECT_EQ(view.published[0], 0) << frame;
    }
    PhysicsViewCountIterations(1, 1);
    EXPECT_EQ(view.published[0], 70);
    EXPECT_EQ(view.published[1], 30);
    for (int32_t frame = 1; frame <= 10; ++frame)
        PhysicsViewCountIterations(3, 4);
    EXPECT_EQ(view.published[0], 70) << "held until the next period ends";
    PhysicsViewCountIterations(3, 4);
    // 3 is below the old 70, so it can appear only if the maxima were cleared when the first
    // period ended.
    EXPECT_EQ(view.published[0], 3);
    EXPECT_EQ(view.published[1], 4);
}

} // namespace

// The menu's library carries the shell's dispatcher, which asks the program.
ShellEventResult AppEventHandler(ShellEvent, void*)
{
    // Defined outside the unnamed namespace, because the library's call can only link to a
    // function with external linkage.
    return ShellEventNotHandled;
}
