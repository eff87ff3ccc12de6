/*
 * Collects keyboard, mouse and pad events in one shared object, as held flags, latched presses,
 * axis values and a mouse delta that callers read between events. Static handlers forward each
 * shell event to the instance, and Update then runs once a frame to turn a latched left press into
 * that frame's click and to move the pointer. Mouse input has two sources, window messages and a
 * polled DirectInput device, and both write the same fields. Camera mode and raster size come in
 * through SetCameraState and decide how moves are measured and where the pointer may go.
 */
#include "framework/inputmanager.h"

#include <algorithm>
#include <cstring>

#include "framework/datafile.h"
#include "framework/directinputmouse.h"
#include "framework/engineerror.h"
#include "framework/framework.h"
#include "framework/screenquad.h"
#include "graphics/core/camera.h"
#include "graphics/core/image.h"
#include "graphics/core/instance.h"
#include "graphics/core/texture.h"
#include "graphics/shared/skel/win/shellinput.h"
#include "graphics/shared/skel/win/shellpath.h"
#include "platform/win32/cursor.h"

namespace {

// Returns the pointer by reference so that Instance can fill it and DestroyInstance can null it.
CInputManager*& TheInstance()
{
    static CInputManager* instance = nullptr;
    return instance;
}

/// Sets an axis on a press; on a release clears it only when it still holds
/// this key's value, so the other key of the pair keeps its effect.
void Axis(float& axis, float value, bool down)
{
    // With "x" as -1 and "z" as 1: press x, press z, release x. The axis holds 1, not -1, so the
    // release leaves it alone; releasing z then sets 0.
    if (down)
        axis = value;
    else if (axis == value)
        axis = 0.0f;
}

/// A stick axis with its dead zone: values strictly inside (-0.6, 0.6) are 0.
float DeadZone(float value)
{
    // The value is not rescaled outside the zone, so the output jumps: 0.59 gives 0 and 0.7 gives
    // 0.7.
    return (value > -0.6f && value < 0.6f) ? 0.0f : value;
}

} // namespace

CInputManager* CInputManager::Instance()
{
    // Made on first use. A call after DestroyInstance builds a fresh object, with none of the old
    // settings, device or texture.
    if (!TheInstance())
        TheInstance() = new CInputManager();
    return TheInstance();
}

void CInputManager::DestroyInstance()
{
    delete TheInstance();
    // Without this reset the next Instance call would return the deleted object.
    TheInstance() = nullptr;
}

ShellEventResult CInputManager::KeyboardHandler(ShellEvent event, void* parameter)
{
    if ((event != ShellEventKeyDown && event != ShellEventKeyUp) || !parameter)
        return ShellEventNotHandled;
    return Instance()->OnKey(event, static_cast<const ShellKeyRecord*>(parameter)->key);
}

ShellEventResult CInputManager::MouseHandler(ShellEvent event, void* parameter)
{
    // The record may be null here; OnMouse checks it only for moves, the one event that reads it.
    return Instance()->OnMouse(event, static_cast<const ShellMouseRecord*>(parameter));
}

ShellEventResult CInputManager::PadHandler(ShellEvent event, void* parameter)
{
    CInputManager* input = Instance();
    if (!parameter)
        return ShellEventNotHandled;
    switch (uint32_t(event)) {
    case ShellEventPadButtonDown:
        return input->OnPadDown(static_cast<const PadButtonRecord*>(parameter)->buttons);
    case ShellEventPadButtonUp:
        return input->OnPadUp(static_cast<const PadButtonRecord*>(parameter)->buttons);
    case ShellEventPadAnalogue: {
        const auto* turn = static_cast<const PadTurnRecord*>(parameter);
        // Turn replaces the value that the "x" and "z" keys also write, while pitch is added to
        // the vertical delta: a pitch of 0.5 adds 1.1, and it builds up until the delta is taken
        // or overwritten.
        input->m_turn = turn->turn;
        if (input->m_cameraExists && input->m_cameraMode == kCameraFps)
            input->m_deltaY += turn->pitch * 2.2f;
        return ShellEventHandled;
    }
    case ShellEventReserved26: {
        const auto* stick = static_cast<const PadStickRecord*>(parameter);
        // The stick writes the same two axes as the arrow keys, so the latest event wins, and a
        // centred stick sets both to 0.
        input->m_forward = DeadZone(stick->y);
        input->m_side = DeadZone(stick->x);
        return ShellEventHandled;
    }
    default:
        return ShellEventNotHandled;
    }
}

ShellEventResult CInputManager::OnKey(ShellEvent event, int32_t key)
{
    const bool down = event == ShellEventKeyDown;
    // Relies on the twelve function key codes being consecutive: they map to indices 0 to 11. Only
    // the press counts; a release is declined and leaves the flag set.
    if (key >= kShellKeyF1 && key < kShellKeyF1 + 12) {
        if (!down)
            return ShellEventNotHandled;
        m_function[key - kShellKeyF1] = 1;
        return ShellEventHandled;
    }
    switch (key) {
    case ' ':
        m_spaceHeld = down ? 1 : 0;
        // Or-ing in 0 on release keeps an earlier press, so a quick tap is still there for
        // TakeSpacePress after m_spaceHeld has gone back to 0.
        m_spacePressed |= down ? 1 : 0;
        return ShellEventHandled;
    case 'c':
        if (!down)
            return ShellEventNotHandled;
        m_cameraSwitch = 1;
        return ShellEventHandled;
    case 'x':
        Axis(m_turn, -1.0f, down);
        return ShellEventHandled;
    case 'z':
        Axis(m_turn, 1.0f, down);
        return ShellEventHandled;
    case kShellKeyUp:
        Axis(m_forward, 1.0f, down);
        return ShellEventHandled;
    case kShellKeyDown:
        Axis(m_forward, -1.0f, down);
        return ShellEventHandled;
    case kShellKeyLeft:
        Axis(m_side, 1.0f, down);
        return ShellEventHandled;
    case kShellKeyRight:
        Axis(m_side, -1.0f, down);
        return ShellEventHandled;
    case kShellKeyPad0:
        if (!down)
            return ShellEventNotHandled;
        m_keypad0 = 1;
        return ShellEventHandled;
    case kShellKeyTab:
        // A press, like "c": a tap between two frames still steps once.
        if (!down)
            return ShellEventNotHandled;
        m_tab = 1;
        return ShellEventHandled;
    case kShellKeyLeftShift:
        m_leftShift = down ? 1 : 0;
        return ShellEventHandled;
    case kShellKeyRightShift:
        m_rightShift = down ? 1 : 0;
        return ShellEventHandled;
    case kShellKeyLeftControl:
        m_leftControl = down ? 1 : 0;
        return ShellEventHandled;
    default:
        return ShellEventNotHandled;
    }
}

ShellEventResult CInputManager::OnMouse(ShellEvent event, const ShellMouseRecord* record)
{
    // While WindowMouse() is false the messages are declined, which keeps them from overwriting
    // the button and delta fields.
    if (!WindowMouse())
        return ShellEventNotHandled;
    switch (event) {
    case ShellEventLeftButtonDown:
        // Motion from before the press is dropped, so a drag starts from zero.
        m_deltaX = m_deltaY = 0.0f;
        m_leftHeld = 1;
        // Stays set through a button-up until Update takes it, so a click shorter than a frame
        // still counts.
        m_leftPressed = 1;
        return ShellEventHandled;
    case ShellEventLeftButtonUp:
        m_leftHeld = 0;
        return ShellEventHandled;
    case ShellEventRightButtonDown:
        m_deltaX = m_deltaY = 0.0f;
        m_rightHeld = 1;
        return ShellEventHandled;
    case ShellEventRightButtonUp:
        m_rightHeld = 0;
        return ShellEventHandled;
    case ShellEventMouseMove:
        if (!record)
            return ShellEventNotHandled;
        if (m_cameraExists && m_cameraMode == kCameraFps) {
            // First person: the cursor is held at the centre, so a move is
            // measured from there.
            m_deltaX = record->x - float(m_rasterWidth / 2);
            m_deltaY = record->y - float(m_rasterHeight / 2);
        } else {
            // Assigned, not added: of several moves between two reads, the last one's delta
            // remains.
            m_deltaX = record->dx;
            m_deltaY = record->dy;
        }
        m_pointerX = record->x;
        m_pointerY = record->y;
        return ShellEventHandled;
    default:
        return ShellEventNotHandled;
    }
}

// Handles one button per call. A direction button acts as a drag, setting a constant delta and
// holding the matching mouse button; it is reported as handled even when PadMovesPointer() refuses
// it.
ShellEventResult CInputManager::OnPadDown(uint32_t buttons)
{
    const bool free = m_cameraMode == kCameraFree;
    // The first set bit in this order decides.
    if (buttons & kPadUp) {
        if (PadMovesPointer()) {
            m_leftHeld = 1;
            m_deltaY = free ? -8.0f : 2.0f;
        }
    } else if (buttons & kPadDown) {
        if (PadMovesPointer()) {
            m_leftHeld = 1;
            m_deltaY = free ? 8.0f : -2.0f;
        }
    } else if (buttons & kPadRight) {
        if (PadMovesPointer()) {
            m_leftHeld = 1;
            m_deltaX = free ? 8.0f : 2.0f;
        }
    } else if (buttons & kPadLeft) {
        if (PadMovesPointer()) {
            m_leftHeld = 1;
            m_deltaX = free ? -8.0f : -2.0f;
        }
    } else if (buttons & kPadShoulderUp) {
        if (PadMovesPointer()) {
            m_rightHeld = 1;
            m_deltaY = -10.0f;
        }
    } else if (buttons & kPadShoulderDown) {
        if (PadMovesPointer()) {
            m_rightHeld = 1;
            m_deltaY = 10.0f;
        }
    } else if (buttons & kPadHelp) {
        m_function[0] = 1;
    } else if (buttons & kPadSelect) {
        // Select stands for both Space and a held left button. It does not set m_leftPressed, so
        // Update makes no click from it.
        m_spaceHeld = 1;
        m_spacePressed = 1;
        m_leftHeld = 1;
    } else if (buttons & kPadAim) {
        m_leftShift = 1;
    } else if (buttons & kPadCamera) {
        m_cameraSwitch = 1;
    } else {
        return ShellEventNotHandled;
    }
    return ShellEventHandled;
}

ShellEventResult CInputManager::OnPadUp(uint32_t buttons)
{
    const bool free = m_cameraMode == kCameraFree;
    if (buttons & (kPadUp | kPadDown)) {
        if (PadMovesPointer()) {
            // Up pushes y negative in Free mode and positive otherwise; Down the other way.
            const bool negative = ((buttons & kPadUp) != 0) == free;
            // Clears the delta only if it still has the released button's sign. In Free mode, Up
            // sets -8 and a later Down sets 8; releasing Up then finds 8 and leaves it.
            if (negative ? m_deltaY < 0.0f : m_deltaY > 0.0f)
                m_deltaY = 0.0f;
            // The left button stays held while the other axis still has a delta, so letting go of
            // one of two directions does not end the drag.
            if (m_deltaX == 0.0f)
                m_leftHeld = 0;
        }
    } else if (buttons & (kPadRight | kPadLeft)) {
        if (PadMovesPointer()) {
            // Right is positive and Left negative in every camera mode (8 or 2), so no mode test
            // is needed here.
            if ((buttons & kPadRight) ? m_deltaX > 0.0f : m_deltaX < 0.0f)
                m_deltaX = 0.0f;
            if (m_deltaY == 0.0f)
                m_leftHeld = 0;
        }
    } else if (buttons & (kPadShoulderUp | kPadShoulderDown)) {
        if (PadMovesPointer()) {
            m_rightHeld = 0;
            m_deltaY = 0.0f;
        }
    } else if (buttons & kPadSelect) {
        m_spaceHeld = 0;
        m_leftHeld = 0;
    } else if (buttons & kPadAim) {
        m_leftShift = 0;
    } else {
        // Releases of kPadHelp and kPadCamera end here, since their presses only set flags that a
        // release must not clear.
        return ShellEventNotHandled;
    }
    return ShellEventHandled;
}

bool CInputManager::OnStart(const char* element, const char** attributes)
{
    // Other elements are accepted and ignored; only a "MouseMode" whose value cannot be read can
    // make this false.
    if (std::strcmp(element, "MouseMode") != 0)
        return true;
    return ReadIntAttribute("Value", AttributePair(attributes, 0), &m_mouseMode);
}

// Must be kept up to date when the camera or window changes: the mode selects how OnMouse measures
// a move, and the size gives the centre and the pointer's limits.
void CInputManager::SetCameraState(bool exists, int32_t mode, int32_t width, int32_t height)
{
    m_cameraExists = exists;
    m_cameraMode = mode;
    m_rasterWidth = width;
    m_rasterHeight = height;
}

// Reading empties the delta, so a second reader before new input gets zeros.
void CInputManager::TakeMouseDelta(float* dx, float* dy)
{
    *dx = m_deltaX;
    *dy = m_deltaY;
    m_deltaX = m_deltaY = 0.0f;
}

CInputManager::~CInputManager()
{
    ReleasePointer();
}

bool CInputManager::InitPointer(bool startScreen)
{
    // Other mouse modes need neither the device nor the pointer picture, so there is nothing to
    // fail.
    if (m_mouseMode != 0)
        return true;
    if (!m_mouse)
        m_mouse = new CDirectInputMouse();
    // With a start screen the device is not created yet; CHud::Update turns it on through
    // SetDirectInputActive when the page is dismissed.
    if (!startScreen && m_directInputActive)
        m_mouse->Create();
    char* path = ShellMakeNativePath("MODELS/TEXTURES/");
    ImageSetPath(path ? path : "MODELS/TEXTURES/");
    ShellFreePath(path);
    m_pointerTexture = TextureRead("POINTER.BMP", "POINTER.BMP");
    if (!m_pointerTexture) {
        // "not found" only when it is not there: an empty, unreadable or
        // damaged picture is named with its reason.
        ReportEngineError(PictureReadFailure("POINTER.BMP").c_str());
        // The mouse object is kept on failure; ReleasePointer or the destructor frees it.
        return false;
    }
    return true;
}

void CInputManager::SetDirectInputActive(bool active)
{
    // Has no effect before InitPointer has made the mouse object; the flag keeps its value too.
    if (m_mouseMode != 0 || !m_mouse)
        return;
    m_directInputActive = active ? 1 : 0;
    m_mouse->Recreate(active);
}

// Both pointers are nulled, so the destructor's call after an explicit one does nothing.
bool CInputManager::ReleasePointer()
{
    delete m_mouse; // releases its device
    m_mouse = nullptr;
    if (m_pointerTexture) {
        TextureDestroy(m_pointerTexture);
        m_pointerTexture = nullptr;
    }
    return true;
}

void CInputManager::Update(float)
{
    // This frame's click: a left press since the last update, from the
    // window's messages or (below) the DirectInput mouse.
    m_click = m_leftPressed;
    // Cleared before the mode test, so in every mode a press yields a click for one update only.
    m_leftPressed = 0;
    if (m_mouseMode != 0)
        return;
    // The device's values replace whatever delta the window messages left.
    if (m_mouse && m_mouse->HasDevice()) {
        m_mouse->Update();
        m_deltaX = m_mouse->GetDeltaX();
        m_deltaY = m_mouse->GetDeltaY();
        // Acts on changes only, so holding the button gives one click, and the motion of the frame
        // in which it went down is discarded.
        if (m_mouse->LeftChanged()) {
            m_leftHeld = m_mouse->LeftDown() ? 1 : 0;
            if (m_leftHeld) {
                m_deltaX = m_deltaY = 0.0f;
                m_click = 1;
            }
        }
        if (m_mouse->RightChanged()) {
            m_rightHeld = m_mouse->RightDown() ? 1 : 0;
            if (m_rightHeld)
                m_deltaX = m_deltaY = 0.0f;
        }
    }
    // The pointer lives on the main camera's raster; without one it stays.
    if (!m_cameraExists)
        return;
    if (m_cameraMode == kCameraFps) {
        m_pointerX = float(m_rasterWidth / 2);
        m_pointerY = float(m_rasterHeight / 2);
        return;
    }
    // With the DirectInput mouse switched off (the start screen), the window's
    // mouse messages put the pointer where the system cursor is; their deltas
    // added again would run it away from the cursor.
    if (!m_directInputActive)
        return;
    // Moves at twice the delta and stops at the raster's edges: at width 640, a pointer at 630
    // with a delta of 10 would reach 650 and is held at 640. The delta itself is left for
    // TakeMouseDelta.
    m_pointerX = std::clamp(m_pointerX + 2.0f * m_deltaX, 0.0f, float(m_rasterWidth));
    m_pointerY = std::clamp(m_pointerY + 2.0f * m_deltaY, 0.0f, float(m_rasterHeight));
}

void CInputManager::RecentreCursor()
{
    // While the DirectInput mouse is in use, the system cursor is left alone.
    if (m_mouseMode == 0 && m_directInputActive)
        return;
    const FrameworkGlobals& globals = Framework();
    // An inactive window must not pull the cursor away from another program.
    if (!globals.active || !m_cameraExists)
        return;
    POINT centre = {m_rasterWidth / 2, m_rasterHeight / 2};
    // SetCursorPos takes screen coordinates, while the raster's centre is relative to the window's
    // client area.
    ClientToScreen(globals.window, &centre);
    SetCursorPos(centre.x, centre.y);
    m_cursorRecentred = 1;
}

void CInputManager::RenderPointer()
{
    if (m_mouseMode != 0 || Framework().paused || m_cameraMode == kCameraFps || m_cameraMode == kCameraPath)
        return;
    const Camera* camera = EngineGetInstance()->currentCamera;
    if (!camera)
        return;
    // Whole pixels keep the picture sharp; the 16-pixel quad is centred on the pointer, so an x of
    // 100.7 becomes 100 and the left edge is at 92.
    const float x = float(int32_t(m_pointerX));
    const float y = float(int32_t(m_pointerY));
    ScreenQuadSet(m_pointerQuad, x - 8.0f, y - 8.0f, 16.0f, 16.0f, ScreenNearZ(), camera->nearPlane,
                  0xFFFFFFFF);
    ScreenBeginOverlay();
    if (m_pointerTexture)
        ScreenSetRaster(TextureGetRaster(m_pointerTexture));
    ScreenQuadDraw(m_pointerQuad);
    // Leaves depth on for whatever is drawn next, as CHud::Render does.
    ScreenSetDepth(true);
}
