// The five camera mode steps. Each answers true when it ran; a step that
// cannot run sets the previous and the current mode itself and answers false.
#include <algorithm>
#include <cmath>

#include "framework/cameramanager.h"
#include "framework/cameratarget.h"
#include "framework/framelookat.h"
#include "framework/inputmanager.h"
#include "framework/vectorops.h"
#include "graphics/core/camera.h"
#include "graphics/core/frame.h"
#include "graphics/core/matrix.h"

namespace {

constexpr V3d kXAxis = {1.0f, 0.0f, 0.0f};
constexpr V3d kYAxis = {0.0f, 1.0f, 0.0f};

/// Free camera: degrees per pixel of mouse motion, world units per pixel
/// (times the scale) for panning and zooming, and the pitch limit.
constexpr float kFreeTurn = 0.2f;
constexpr float kFreeMove = 0.1f;
constexpr float kFreePitchLimit = 89.0f;
/// How far from the level's centre the free camera may go, in radii of the
/// level's box: from there the whole level is in view, a third of its width.
constexpr float kFreeReach = 2.0f;
constexpr float kDegreesPerRadian = 57.29578f;
/// How far before a surface in its way a free camera's move stops.
constexpr float kFreeWallGap = 0.3f;
/// Follow camera: world units per pixel (times the scale) of zoom; the
/// height of the target's chest (times the scale), where its line of sight to
/// the camera starts; the steps (degrees) by which the camera looks down
/// more steeply while a wall hides the target; how far in front of the wall
/// the camera then stays (times the near clip, across the wall).
constexpr float kFollowZoom = 0.04f;
constexpr float kFollowChest = 1.0f;
constexpr float kFollowPitchStep = 5.0f;
/// The flattest pitch (degrees) the follow camera takes to see the target
/// from under something above it: level with the target's chest.
constexpr float kFollowFlattest = 0.0f;
constexpr float kFollowWallClearance = 2.5f;
/// Below this cosine between the line of sight and the wall's normal the
/// clearance is measured as if at this cosine (a grazing line pulls in less).
constexpr float kFollowGrazing = 0.25f;
/// First-person camera: degrees of turn per pixel, pitch limit, pitch below
/// which no turn is applied, eye height (times the scale).
constexpr float kFpsTurn = -0.5f;
constexpr float kFpsPitchLimit = 80.0f;
constexpr float kFpsPitchDeadZone = 0.01f;
constexpr float kFpsEyeHeight = 1.6f;
/// Path camera: the look-ahead along the spline, the speed and the point at
/// which it hands over to the first-person camera.
constexpr float kPathLookAhead = 0.02f;
constexpr float kPathSpeed = 0.025f * 20.0f;
constexpr float kPathEnd = 0.9f;

/// The matrix with its three axes made unit length.
Matrix NormalizedAxes(const Matrix& m)
{
    Matrix out = m;
    out.right = V3dUnit(m.right);
    out.up = V3dUnit(m.up);
    out.at = V3dUnit(m.at);
    return out;
}

} // namespace

bool CCameraManager::FallBackToFree()
{
    m_previousMode = m_mode;
    m_mode = kFree;
    return false;
}

void CCameraManager::RestoreTarget()
{
    if (m_target && !m_targetWasHidden && !m_target->IsInWorld())
        m_target->SetInWorld(true);
}

bool CCameraManager::FreeStep()
{
    RestoreTarget();
    Frame* frame = GetCameraFrame();
    CInputManager* input = CInputManager::Instance();
    const bool rotate = input->IsLeftButtonHeld();
    const bool zoom = input->IsRightButtonHeld();
    if (!frame || (!rotate && !zoom))
        return true;
    float dx = 0.0f, dy = 0.0f;
    input->TakeMouseDelta(&dx, &dy);
    if (dx == 0.0f && dy == 0.0f)
        return true;
    const Matrix* m = FrameGetMatrix(frame);
    if (!input->IsLeftControlHeld()) {
        if (rotate)
            FreeRotate(dy * kFreeTurn, dx * kFreeTurn);
    } else if (rotate) {
        FreeMove(frame, V3dAdd(V3dScaled(V3dUnit(m->right), dx * m_scale * kFreeMove),
                               V3dScaled(V3dUnit(m->up), dy * m_scale * kFreeMove)));
    }
    if (zoom)
        FreeMove(frame, V3dScaled(V3dUnit(m->at), dy * m_scale * -kFreeMove));
    FrameUpdateObjects(frame);
    return true;
}

void CCameraManager::FreeMove(Frame* frame, const V3d& offset)
{
    // A long drag moves many metres in one frame: the camera stops short of
    // the floor or wall in its way rather than passing through it, the gap
    // measured across the surface (a slanting move stops as far off it).
    const V3d from = FrameGetMatrix(frame)->pos;
    V3d move = offset;
    float fraction = 1.0f;
    V3d normal{};
    const float length = std::sqrt(V3dDot(move, move));
    if (length > 0.0f && ViewBlocked(from, V3dAdd(from, move), &fraction, &normal)) {
        const float across = std::max(std::abs(V3dDot(move, normal)) / length, kFollowGrazing);
        move = V3dScaled(move, std::max(fraction * length - kFreeWallGap * m_scale / across, 0.0f) / length);
    }
    move = V3dScaled(move, FreeReachFraction(from, move));
    FrameTranslate(frame, &move, kCombinePostConcat);
}

float CCameraManager::FreeReachFraction(const V3d& from, const V3d& move) const
{
    if (!m_hasLevelBox)
        return 1.0f;
    // The sphere of the reach around the level's centre; a camera already
    // outside it (placed there) may move anywhere but further out.
    const V3d centre = V3dScaled(V3dAdd(m_levelBox.sup, m_levelBox.inf), 0.5f);
    const V3d half = V3dSub(m_levelBox.sup, centre);
    const V3d offset = V3dSub(from, centre);
    const float reach =
        std::max(kFreeReach * std::sqrt(V3dDot(half, half)), std::sqrt(V3dDot(offset, offset)));
    // The largest t in [0, 1] with |offset + t move| <= reach.
    const float a = V3dDot(move, move), b = V3dDot(offset, move);
    const float c = V3dDot(offset, offset) - reach * reach;
    if (a == 0.0f)
        return 1.0f;
    const float t = (-b + std::sqrt(std::max(b * b - a * c, 0.0f))) / a;
    return std::clamp(t, 0.0f, 1.0f);
}

void CCameraManager::FreeRotate(float pitch, float yaw)
{
    // The pitch is the view's own, above (+) or below (-) the horizon, so
    // that a camera placed looking down (or left pitched by another mode)
    // still stops short of straight down: the step is cut at the limits.
    Frame* frame = GetCameraFrame();
    const V3d at = V3dUnit(FrameGetMatrix(frame)->at);
    m_freePitch = std::asin(std::clamp(at.y, -1.0f, 1.0f)) * kDegreesPerRadian;
    const float turned = std::clamp(m_freePitch + pitch, -kFreePitchLimit, kFreePitchLimit);
    const float step = turned - m_freePitch;
    m_freePitch = turned;
    const V3d position = FrameGetMatrix(frame)->pos;
    const V3d toOrigin = V3dScaled(position, -1.0f);
    FrameTranslate(frame, &toOrigin, kCombinePostConcat);
    const V3d right = V3dUnit(FrameGetMatrix(frame)->right);
    FrameRotate(frame, &right, -step, kCombinePostConcat);
    FrameRotate(frame, &kYAxis, yaw, kCombinePostConcat);
    FrameTranslate(frame, &position, kCombinePostConcat);
}

bool CCameraManager::FollowStep()
{
    Frame* targetFrame = m_target ? m_target->GetCameraFrame() : nullptr;
    Frame* frame = GetCameraFrame();
    if (!targetFrame || !frame)
        return FallBackToFree();
    RestoreTarget();
    CInputManager* input = CInputManager::Instance();
    float dx = 0.0f, dy = 0.0f;
    if (input->IsLeftButtonHeld()) {
        input->TakeMouseDelta(&dx, &dy);
        m_followYaw -= dx;
        m_followPitch = std::clamp(m_followPitch + dy, m_minVAngle, m_maxVAngle);
    }
    if (input->IsRightButtonHeld()) {
        input->TakeMouseDelta(&dx, &dy);
        m_followDistance =
            std::clamp(m_followDistance + dy * m_scale * kFollowZoom, m_minDistance, m_maxDistance);
    }
    // The camera orbits the target. When something stands between the
    // target's chest and the camera, the camera looks down more steeply, up
    // to the steepest follow angle; under something above the target (a
    // raised lift) it looks along more flatly instead, down to level. Where
    // no pitch gives a clear line, it takes the one that leaves it furthest
    // from the chest and comes in along that line to just in front of what
    // blocks it, never into a character's body. The pitch the user set is
    // kept for when the view is clear again.
    const Matrix target = NormalizedAxes(*FrameGetLTM(targetFrame));
    const V3d chest = V3dAdd(target.pos, V3dScaled(target.up, kFollowChest * m_scale));
    const float steepest = std::max(m_followPitch, m_maxVAngle);
    const float flattest = std::min(m_followPitch, kFollowFlattest);
    float bestPitch = m_followPitch, bestKeep = -1.0f;
    V3d best{};
    bool found = false;
    const auto tryPitch = [&](float pitch) {
        bool clear = false;
        const float keep = PlaceFollowInView(frame, target, chest, pitch, &clear);
        const V3d at = FrameGetMatrix(frame)->pos;
        if (InBody(at))
            return;
        found = clear;
        if (clear || keep > bestKeep) {
            bestKeep = keep;
            bestPitch = pitch;
            best = at;
        }
    };
    tryPitch(m_followPitch);
    for (float pitch = m_followPitch; !found && pitch < steepest;) {
        pitch = std::min(pitch + kFollowPitchStep, steepest);
        tryPitch(pitch);
    }
    for (float pitch = m_followPitch; !found && pitch > flattest;) {
        pitch = std::max(pitch - kFollowPitchStep, flattest);
        tryPitch(pitch);
    }
    PlaceFollowCamera(frame, target, bestPitch);
    if (bestKeep >= 0.0f) {
        FrameGetMatrix(frame)->pos = best;
    } else {
        bool clear = false; // every place is in a body: the user's pitch, as near as it can be
        PlaceFollowInView(frame, target, chest, bestPitch, &clear);
    }
    FrameUpdateObjects(frame);
    return true;
}

float CCameraManager::PlaceFollowInView(Frame* frame, const Matrix& target, const V3d& chest, float pitch,
                                        bool* clear)
{
    PlaceFollowCamera(frame, target, pitch);
    Matrix* m = FrameGetMatrix(frame);
    const V3d line = V3dSub(m->pos, chest);
    const float length = std::sqrt(V3dDot(line, line));
    float fraction = 1.0f;
    V3d wall = {0.0f, 0.0f, 0.0f};
    *clear = length == 0.0f || !ViewBlocked(chest, m->pos, &fraction, &wall);
    if (*clear)
        return length;
    const V3d along = V3dScaled(line, 1.0f / length);
    const float across = std::max(std::abs(V3dDot(along, wall)), kFollowGrazing);
    const float keep = std::max(fraction * length - kFollowWallClearance * m_nearClip / across, 0.0f);
    m->pos = V3dAdd(chest, V3dScaled(along, keep));
    return keep;
}

void CCameraManager::PlaceFollowCamera(Frame* frame, const Matrix& target, float pitch)
{
    *FrameGetMatrix(frame) = target;
    FrameRotate(frame, &kYAxis, m_followYaw, kCombinePreConcat);
    FrameRotate(frame, &kXAxis, pitch, kCombinePreConcat);
    const Matrix* m = FrameGetMatrix(frame);
    const V3d back = V3dScaled(V3dUnit(m->at), -m_followDistance);
    FrameTranslate(frame, &back, kCombinePostConcat);
    const V3d raise = V3dScaled(V3dUnit(m->up), m_scale);
    FrameTranslate(frame, &raise, kCombinePostConcat);
}

bool CCameraManager::FpsStep()
{
    Frame* targetFrame = m_target ? m_target->GetCameraFrame() : nullptr;
    Frame* frame = GetCameraFrame();
    if (!targetFrame || !frame)
        return FallBackToFree();
    const bool entering = m_previousMode != kFps;
    // The eyes are inside the target: it leaves the world while seen from there.
    if (!m_targetWasHidden && m_target->IsInWorld())
        m_target->SetInWorld(false);
    CInputManager* input = CInputManager::Instance();
    float dx = 0.0f, dy = 0.0f;
    if (!entering) {
        input->TakeMouseDelta(&dx, &dy);
        if (dx != 0.0f) {
            m_followYaw = dx * kFpsTurn;
            FrameRotate(targetFrame, &kYAxis, m_followYaw, kCombinePreConcat);
        }
    } else {
        input->RecentreCursor();
        input->TakeMouseDelta(&dx, &dy);
        dy = 0.0f;
    }
    Matrix m = NormalizedAxes(*FrameGetLTM(targetFrame));
    if (entering) {
        m.right = {-1.0f, 0.0f, 0.0f};
        m.up = {0.0f, 1.0f, 0.0f};
        m.at = {0.0f, 0.0f, -1.0f};
    }
    m_fpsPitch = std::clamp(m_fpsPitch + dy, -kFpsPitchLimit, kFpsPitchLimit);
    const V3d position = m.pos;
    const V3d toOrigin = V3dScaled(position, -1.0f);
    MatrixTranslate(&m, &toOrigin, kCombinePostConcat);
    if (m_fpsPitch < -kFpsPitchDeadZone || m_fpsPitch > kFpsPitchDeadZone) {
        const V3d right = m.right;
        MatrixRotate(&m, &right, m_fpsPitch, kCombinePostConcat);
    }
    MatrixTranslate(&m, &position, kCombinePostConcat);
    const V3d raise = V3dScaled(V3dUnit(m.up), kFpsEyeHeight * m_scale);
    MatrixTranslate(&m, &raise, kCombinePostConcat);
    MatrixOrthoNormalize(FrameGetMatrix(frame), &m);
    FrameUpdateObjects(frame);
    input->RecentreCursor();
    return true;
}

bool CCameraManager::PathStep(float dt)
{
    Frame* frame = GetCameraFrame();
    V3d p, q;
    if (!frame || !m_path.Evaluate(m_pathT, &p, nullptr) ||
        !m_path.Evaluate(m_pathT + kPathLookAhead, &q, nullptr))
        return FallBackToFree();
    FrameLookAt(frame, &p, &q);
    // The flight plays once: t is never reset, so choosing Path again hands
    // over at the next update.
    m_pathT += dt * kPathSpeed;
    if (m_pathT >= kPathEnd) {
        m_previousMode = kPath;
        m_mode = kFps;
        return false;
    }
    return true;
}

bool CCameraManager::FixedStep()
{
    Frame* frame = GetCameraFrame();
    if (m_currentFixed >= m_fixedCount || !frame) {
        m_previousMode = kFixed;
        m_mode = kFree;
        return false;
    }
    const Matrix m = NormalizedAxes(*FrameGetMatrix(m_fixed[m_currentFixed].frame));
    MatrixOrthoNormalize(FrameGetMatrix(frame), &m);
    FrameUpdateObjects(frame);
    return true;
}
