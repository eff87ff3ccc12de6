/*
 * Keeps the viewer's single state and everything that changes it. Menu entries are bound directly
 * to its fields, the input handlers flip flags and set turn and pan rates, and the iteration
 * display takes its counts from the context's pipeline. Nothing here steps the physics or moves a
 * camera: the caller reads the state each frame and acts on it. The functions share gView without
 * any locking, so they belong on one thread.
 */
#include "demo/physicsviewer.h"

#include <cmath>
#include <cstdio>

#include "framework/inputmanager.h"
#include "graphics/shared/skel/win/menu.h"
#include "graphics/shared/skel/win/shellinput.h"
#include "physics/physics.h"

namespace {

PhysicsViewState gView;

// "RENDER MODE" has one name per value: the range ends at the last name.
const char* const kRenderModeNames[kPhysicsViewRenderModes] = {"FACES", "EDGES", "WORLD-EDGES", "ATOM-EDGES"};

constexpr int32_t kKeyPause = '.';
constexpr int32_t kKeyFirstDisplay = '=';
constexpr int32_t kKeyWireframe = 'w';
// Text cells: left-aligned, counted from one row below the top.
constexpr int32_t kTopLeft = 1 | 4;
// A pointer jump (a warp, a window re-entered) is not a drag.
constexpr float kLargestMouseDelta = 50.0f;
constexpr int32_t kIterationLimit = 5000;
constexpr int32_t kIterationStep = 20;

// Null without a context or without a pipeline, so callers need just one test for both.
OlpPipeline* ViewPipeline()
{
    return gView.context != nullptr ? OlpContextGetPipeline(gView.context) : nullptr;
}

// Menu triggers: asked (1) they answer "available"; told (0) they pass the
// new limit on.
int32_t SetVelocityLimit(int32_t query)
{
    if (query == 0) {
        // Without a pipeline the new limit stays in gView alone. PhysicsViewReadLimits copies the
        // other way.
        if (OlpPipeline* pipeline = ViewPipeline())
            OlpPipelineSetMaxVelIterations(pipeline, uint32_t(gView.maxVelIterations));
    }
    return 1;
}

int32_t SetPositionLimit(int32_t query)
{
    if (query == 0) {
        if (OlpPipeline* pipeline = ViewPipeline())
            OlpPipelineSetMaxPosIterations(pipeline, uint32_t(gView.maxPosIterations));
    }
    return 1;
}

void SetKeyBit(int32_t key, bool down)
{
    // The top three bits of the code pick one of eight words, the low five the bit: 'w' is 119, so
    // word 3, bit 23. The mask keeps the index inside the array for any key value.
    const uint32_t code = uint32_t(key) & 0xFF;
    const uint32_t bit = 1u << (code & 31);
    if (down)
        gView.keysDown[code >> 5] |= bit;
    else
        gView.keysDown[code >> 5] &= ~bit;
}

// Left and right keys share one bit; 0 means the key is no modifier.
int32_t ModifierOf(int32_t key)
{
    if (key == kShellKeyLeftShift || key == kShellKeyRightShift)
        return kPhysicsViewShift;
    if (key == kShellKeyLeftControl || key == kShellKeyRightControl)
        return kPhysicsViewControl;
    return 0;
}

ShellEventResult KeyDown(int32_t key)
{
    switch (key) {
    case kKeyPause:
        // Flipped, not set: if the menu has already turned pause on, pressing the key gives 0 and
        // letting go gives 1 again.
        gView.pause = !gView.pause;
        return ShellEventHandled;
    case kKeyFirstDisplay:
        gView.displayFlags[0] = !gView.displayFlags[0];
        return ShellEventHandled;
    case kKeyWireframe:
        // Both flags take the opposite of flag 1, so they agree afterwards even if they differed:
        // 1 and 0 become 0 and 0.
        gView.displayFlags[1] = gView.displayFlags[2] = !gView.displayFlags[1];
        return ShellEventHandled;
    default:
        break;
    }
    if (const int32_t bit = ModifierOf(key)) {
        gView.modifiers |= bit;
        return ShellEventHandled;
    }
    return ShellEventNotHandled;
}

ShellEventResult KeyUp(int32_t key)
{
    // Holding "." pauses; letting go resumes.
    if (key == kKeyPause) {
        gView.pause = !gView.pause;
        return ShellEventHandled;
    }
    if (const int32_t bit = ModifierOf(key)) {
        gView.modifiers &= ~bit;
        return ShellEventHandled;
    }
    return ShellEventNotHandled;
}

void MouseMove(float dx, float dy)
{
    // The limit itself is already dropped: (30, 40) has length 50 and counts as no movement. The
    // switch still runs, so a held button gets zero rates and not those of the previous move.
    if (std::sqrt(dx * dx + dy * dy) >= kLargestMouseDelta)
        dx = dy = 0.0f;
    // Only the left button ever sets the mode, so it is 0 or 1; the pan and
    // combined modes stay for buttons that may set higher bits.
    switch (gView.buttonMode) {
    case 0:
        break;
    case 1:
        // A drag of 10 to the right gives a yaw rate of -5.
        gView.yawRate = dx * -0.5f;
        gView.pitchRate = dy * 0.5f;
        gView.rollRate = 0.0f;
        break;
    case 2:
        gView.pan[0] = dx * -0.1f;
        gView.pan[1] = 0.0f;
        gView.pan[2] = dy * -0.1f;
        break;
    default:
        gView.pitchRate = dy * 0.25f;
        gView.yawRate = dx * -0.25f;
        gView.pan[0] = dx * 0.1f;
        gView.pan[1] = dy * 0.1f;
        break;
    }
    // Only Shift alone gives full speed; with Control held too, modifiers is 3 and the factor is
    // 0.8. It is updated by mouse moves, not by the keys themselves.
    gView.speedFactor = gView.modifiers == kPhysicsViewShift ? 1.0f : 0.8f;
}

// A stick axis squared, keeping its sign.
float Squared(float value)
{
    // An axis at -0.5 gives -0.25, so small deflections act more gently while full ones keep their
    // strength.
    return value * std::fabs(value);
}

} // namespace

PhysicsViewState& PhysicsView()
{
    return gView;
}

void PhysicsViewReset()
{
    // Assigns into the same object, so the field addresses given to the menu stay valid.
    gView = PhysicsViewState{};
}

int32_t PhysicsViewAddMenu()
{
    // The & does not cut the sequence short: every entry is tried even after one fails, and one
    // failure leaves the result 0.
    int32_t added = 1;
    added &= MenuAddInt("RENDER MODE_M", &gView.renderMode, nullptr, 0, kPhysicsViewRenderModes - 1, 1,
                        kRenderModeNames);
    added &= MenuAddToggle("DRAW CONTACTS_C", &gView.drawContacts, nullptr);
    added &= MenuAddToggle("PAUSE_P", &gView.pause, nullptr);
    added &= MenuAddToggle("SINGLE STEP_S", &gView.singleStep, nullptr);
    added &= MenuAddToggle("SHOW ITER_I", &gView.showIterations, nullptr);
    added &= MenuAddInt("MAX VEL ITER", &gView.maxVelIterations, SetVelocityLimit, 0, kIterationLimit,
                        kIterationStep, nullptr);
    added &= MenuAddInt("MAX POS ITER", &gView.maxPosIterations, SetPositionLimit, 0, kIterationLimit,
                        kIterationStep, nullptr);
    return added;
}

void PhysicsViewReadLimits()
{
    // Without a pipeline the menu keeps the values it has.
    if (const OlpPipeline* pipeline = ViewPipeline()) {
        gView.maxVelIterations = int32_t(pipeline->maxVelIterations);
        gView.maxPosIterations = int32_t(pipeline->maxPosIterations);
    }
}

ShellEventResult PhysicsViewKeyboardHandler(ShellEvent event, void* param)
{
    const auto* record = static_cast<const ShellKeyRecord*>(param);
    // The record is read only after the event is known to be a key event, since other events may
    // carry something else in param.
    if (record == nullptr || (event != ShellEventKeyDown && event != ShellEventKeyUp))
        return ShellEventNotHandled;
    const bool down = event == ShellEventKeyDown;
    // Recorded for every key, including those then answered as not handled.
    SetKeyBit(record->key, down);
    return down ? KeyDown(record->key) : KeyUp(record->key);
}

ShellEventResult PhysicsViewMouseHandler(ShellEvent event, void* param)
{
    switch (event) {
    case ShellEventLeftButtonDown:
        gView.buttonMode |= 1;
        return ShellEventHandled;
    case ShellEventLeftButtonUp:
        gView.buttonMode &= ~1;
        return ShellEventHandled;
    case ShellEventMouseMove: {
        const auto* mouse = static_cast<const ShellMouseRecord*>(param);
        // Moves are passed on with no button held as well; the rates then stay as they are, but
        // the speed factor is refreshed.
        if (mouse != nullptr)
            MouseMove(mouse->dx, mouse->dy);
        return ShellEventHandled;
    }
    default:
        return ShellEventNotHandled;
    }
}

ShellEventResult PhysicsViewPadHandler(ShellEvent event, void* param)
{
    // The range test relies on the pad events being consecutive in ShellEvent. Events inside it
    // without a case of their own are still answered as handled.
    if (event < ShellEventPadButtonDown || event > ShellEventReserved26)
        return ShellEventNotHandled;
    if (param == nullptr)
        return ShellEventNotHandled;
    switch (event) {
    case ShellEventPadButtonDown: {
        const uint32_t buttons = static_cast<const PadButtonRecord*>(param)->buttons;
        gView.padButtons |= buttons;
        // Runs from right to left: all three flags take the opposite of flag 1, so {0, 1, 1}
        // becomes {0, 0, 0} and the next press gives {1, 1, 1}.
        if (buttons & kPhysicsViewPadDisplay)
            gView.displayFlags[1] = gView.displayFlags[2] = gView.displayFlags[0] = !gView.displayFlags[1];
        // A request, not a counter: two presses before the next step still ask for one.
        if (buttons & kPhysicsViewPadStep)
            gView.singleStep = 1;
        break;
    }
    case ShellEventPadButtonUp:
        gView.padButtons &= ~static_cast<const PadButtonRecord*>(param)->buttons;
        break;
    case ShellEventPadAnalogue: {
        const auto* stick = static_cast<const PadStickRecord*>(param);
        gView.leftStick[0] = -Squared(stick->x);
        gView.leftStick[1] = Squared(stick->y);
        // The two minus signs cancel: x = 0.5 is stored as -0.25 and gives a yaw rate of 0.5. Full
        // deflection gives 2.
        gView.yawRate = -2.0f * gView.leftStick[0];
        gView.pitchRate = 2.0f * gView.leftStick[1];
        break;
    }
    case ShellEventReserved26: {
        const auto* stick = static_cast<const PadStickRecord*>(param);
        // The right stick is only stored; it sets no rate here.
        gView.rightStick[0] = -Squared(stick->x);
        gView.rightStick[1] = Squared(stick->y);
        break;
    }
    default:
        break;
    }
    return ShellEventHandled;
}

void PhysicsViewCountIterations(int32_t velocity, int32_t position)
{
    // Maxima, not averages, so a single costly frame still shows in the published count.
    gView.periodMax[0] = velocity > gView.periodMax[0] ? velocity : gView.periodMax[0];
    gView.periodMax[1] = position > gView.periodMax[1] ? position : gView.periodMax[1];
    // With a period of 11, calls 1 to 10 leave here and the eleventh publishes.
    if (++gView.iterationFrame < kPhysicsViewIterationPeriod)
        return;
    gView.published[0] = gView.periodMax[0];
    gView.published[1] = gView.periodMax[1];
    // Cleared so that an old peak does not carry over into the next period.
    gView.periodMax[0] = gView.periodMax[1] = 0;
    gView.iterationFrame = 0;
}

void PrintIterations(Raster* charset)
{
    // Counted before the charset test, so the periods go on while nothing is printed. MaxB is the
    // velocity count and MaxA the position count; swapping them would swap the two printed rows.
    if (const OlpPipeline* pipeline = ViewPipeline())
        PhysicsViewCountIterations(int32_t(OlpPipelineGetStatisticMaxB(pipeline)),
                                   int32_t(OlpPipelineGetStatisticMaxA(pipeline)));
    if (charset == nullptr)
        return;
    char line[32];
    std::snprintf(line, sizeof line, "VELI: %3d", gView.published[0]);
    ShellPrintAligned(charset, line, 0, 1, kTopLeft);
    std::snprintf(line, sizeof line, "POSI: %3d", gView.published[1]);
    ShellPrintAligned(charset, line, 0, 2, kTopLeft);
}
