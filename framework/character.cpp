// Characters: the table, the profile, and the update in its fourteen steps.
#include "framework/character.h"

#include <algorithm>
#include <cstdio>

#include "framework/animationcommand.h"
#include "framework/animationfile.h"
#include "framework/cameramanager.h"
#include "framework/characterprofile.h"
#include "framework/engineerror.h"
#include "framework/framework.h"
#include "framework/inputmanager.h"
#include "framework/physicsworld.h"
#include "framework/weapon.h"
#include "graphics/core/frame.h"

namespace {

// Dying: 200 death-timer units a second, one 0.98 shrink per unit, dead past 100.
constexpr float kDeathRate = 200.0f;
constexpr float kDeathEnd = 100.0f;
// At death 100 or more of these have been applied, and 0.98 to the power 100 is about 0.13, so the
// character ends at roughly an eighth of its size.
constexpr float kShrinkScale = 490.0f; // SetScale(490) multiplies the frame by 0.98
constexpr float kChangeInterval = 0.1f;
constexpr float kBotAimInterval = 0.25f;
constexpr float kTurnRate = 200.0f; // degrees per second at full turn input
constexpr float kFirstPersonSpeed = 3.0f;
constexpr float kPlayerHit = 1.5f;
constexpr float kBotHit = 5.0f;
// Offset of the middle-front pose inside an aim group, measured in one group and added to the
// start of whichever group is in use, so the groups must list their poses in the same order.
constexpr int32_t kMiddleFront = kAnimIdleAimMiddleFront - kAnimIdleAimUpLeft;

// The entries are borrowed pointers packed at the front: slots below count are filled. The table
// never deletes a character.
struct CharacterTable
{
    CCharacter* entries[CCharacter::kMaxCharacters] = {};
    int32_t count = 0;
};

CharacterTable& Table()
{
    // Built on the first call, so a character constructed during static initialisation still finds
    // a ready table.
    static CharacterTable table;
    return table;
}

void ReportMissingAnimation()
{
    ReportEngineError("Animation is missing in character profile\n please check your .ANM data");
}

bool InFirstPerson()
{
    const CCameraManager* cameras = Framework().cameraManager;
    return cameras && cameras->GetMode() == CCameraManager::kFps;
}

} // namespace

CCharacter::CCharacter()
{
    CharacterTable& table = Table();
    // A character beyond the limit is left out without a message; Count, Get and BodyAt then do
    // not see it, and the destructor copes with not finding it.
    if (table.count < kMaxCharacters)
        table.entries[table.count++] = this;
}

CCharacter::~CCharacter()
{
    CharacterTable& table = Table();
    CCharacter** end = table.entries + table.count;
    CCharacter** found = std::find(table.entries, end, this);
    if (found != end) {
        // Closing the gap keeps the order but shifts later indices: removing entry 1 of 4 moves 2
        // and 3 down to 1 and 2 and clears slot 3. An index held across a deletion may therefore
        // name another character.
        std::copy(found + 1, end, found);
        table.entries[--table.count] = nullptr;
    }
    delete m_weapon;
}

int32_t CCharacter::Count()
{
    return Table().count;
}

CCharacter* CCharacter::Get(int32_t index)
{
    const CharacterTable& table = Table();
    return index >= 0 && index < table.count ? table.entries[index] : nullptr;
}

bool CCharacter::BodyAt(const V3d* point)
{
    // A camera there shows the inside of the body: widened by a near clip.
    constexpr float kBodyRadius = 0.5f;
    constexpr float kBodyHeight = 2.0f;
    const CPhysicsWorld* worlds = Framework().physicsWorld;
    const float radius = kBodyRadius * (worlds ? worlds->GetScale() : 1.0f);
    const float height = kBodyHeight * (worlds ? worlds->GetScale() : 1.0f);
    for (int32_t i = 0; i < Count(); ++i) {
        const CCharacter* character = Get(i);
        Frame* frame = character ? character->GetFrame() : nullptr;
        // A character taken out of the world does not count, so the first-person camera's hidden
        // target is no obstacle.
        if (!frame || !character->IsInWorld())
            continue;
        const V3d& feet = FrameGetLTM(frame)->pos;
        const float dx = point->x - feet.x, dz = point->z - feet.z;
        // An upright cylinder along world y, whatever way the character leans. At scale 1 it has
        // radius 0.5 and reaches from 0.5 below the feet to 2 above them.
        if (dx * dx + dz * dz < radius * radius && point->y > feet.y - radius && point->y < feet.y + height)
            return true;
    }
    return false;
}

bool CCharacter::ApplyProfile(const char* profileName, const V3d& position)
{
    // Looked up before anything is changed, so an unknown name leaves the character with its
    // former profile, model and weapon.
    CCharacterProfile* profile = FindCharacterProfile(profileName);
    if (!profile) {
        char text[512];
        std::snprintf(
            text, sizeof text,
            "Can not find character profile definition '%s'\nplease check the 'Characters' section in "
            "your XML file",
            profileName ? profileName : "");
        ReportEngineError(text);
        return false;
    }
    m_profile = profile;
    Load(profile->clumpFile);
    SetScale(profile->scale);
    Init(position);
    SetModelScale(profile->scale);
    GetMotion().SetProfileValues(profile->scale, profile->sphereRadius, profile->slideIntensity,
                                 profile->slideCreaseY, profile->accuracy, profile->gravity);
    delete m_weapon;
    m_weapon = new CWeapon();
    m_weapon->Init(this);
    return true;
}

void CCharacter::SetPosition(const V3d& position)
{
    GetMotion().SetPosition(position);
    CSceneObject::SetPosition(position);
}

bool CCharacter::Unload()
{
    if (m_weapon) {
        m_weapon->Release();
        delete m_weapon;
        m_weapon = nullptr;
    }
    // The player hands its commands back; a placeholder never reached it.
    if (m_currentCommand && !m_currentCommand->entries[0].animation)
        ReleaseCommand(m_currentCommand);
    // Dropped in both cases, since a played command belongs to the player. The next update with a
    // profile acquires a fresh placeholder.
    m_currentCommand = nullptr;
    return CAnimatedObject::Unload();
}

void CCharacter::GetMuzzle(V3d* point, V3d* up, V3d* at, V3d* right) const
{
    if (m_weapon)
        m_weapon->GetMuzzle(point, up, at, right);
}

void CCharacter::SetAimTarget(const V3d& point)
{
    if (m_weapon)
        m_weapon->SetAimTarget(true, &point);
    // Kept even without a weapon: UpdateAim poses a bot from this point, while for the player it
    // picks a new one under the pointer.
    m_aimTarget = point;
}

void CCharacter::RenderShots() const
{
    if (m_weapon)
        m_weapon->RenderBullets();
}

// The profile's forward speed for the mode, whatever the inputs are; modes other than walk and run
// give 0.
float CCharacter::GetCurrentSpeed() const
{
    if (!m_profile)
        return 0.0f;
    if (m_mode == kModeWalk)
        return m_profile->forwardWalkSpeed;
    if (m_mode == kModeRun)
        return m_profile->forwardRunSpeed;
    return 0.0f;
}

void CCharacter::TakeHit()
{
    // Only the health changes here. Dying starts in the next Update, when UpdateDying finds it at
    // zero.
    m_health -= m_playerControlled ? kPlayerHit : kBotHit;
    if (m_health < 0.0f)
        m_health = 0.0f;
}

void CCharacter::SetInputs(float forward, float side, float turn)
{
    m_forward = forward;
    m_side = side;
    m_turn = turn;
}

void CCharacter::UpdateDying(float dt)
{
    if (m_health <= 0.0f && !m_dead) {
        m_deathTimer += dt * kDeathRate;
        // Whole timer units already shrunk are remembered in m_deathSteps, so the shrinking does
        // not depend on the frame rate. With dt 0.004 the timer goes 0.8, 1.6: no shrink in the
        // first update, one in the second.
        const int32_t steps = int32_t(m_deathTimer);
        for (int32_t i = m_deathSteps; i < steps; ++i)
            SetScale(kShrinkScale);
        if (m_deathTimer > kDeathEnd)
            m_dead = true;
        m_deathSteps = steps;
    }
    if (m_dead) {
        m_forward = m_side = m_turn = 0.0f;
        m_fireRequest = false;
    }
}

void CCharacter::ReadPlayerInput(float* k)
{
    CInputManager* input = CInputManager::Instance();
    m_side = input->GetSide();
    m_forward = input->GetForward();
    // Later tests override earlier ones: left shift turns walk or run into standing aim, and first
    // person turns any of them back into walk.
    m_mode = input->IsRightShiftHeld() ? kModeRun : kModeWalk;
    m_turn = input->GetTurn();
    if (input->IsLeftShiftHeld())
        m_mode = kModeStandAim;
    m_fireRequest = input->IsSpaceHeld();
    if (InFirstPerson()) {
        *k = kFirstPersonSpeed;
        m_fireRequest = input->IsLeftButtonHeld();
        m_mode = kModeWalk;
    }
    if (input->TakeKeypad0())
        m_jumpRequest = true;
}

bool CCharacter::PickUnderPointer(V3d* point) const
{
    CCameraManager* cameras = Framework().cameraManager;
    V3d normal;
    return cameras && cameras->PickUnderPointer(point, &normal, nullptr);
}

// Null when the pool is empty; callers then leave the current animation playing and try again in a
// later update.
CAnimationCommand* CCharacter::TakeCommand()
{
    CAnimationCommand* command = AcquireCommand(kAnimationCommandBlend);
    if (!command)
        ReportEngineError("No more animation command in animation command pool\n increase "
                          "MAX_ANIMATION_COMMANDS to \n(max characters in game) * 3");
    return command;
}

const CAnimationFile* CCharacter::CurrentFirstAnimation() const
{
    return m_currentCommand ? m_currentCommand->entries[0].animation : nullptr;
}

bool CCharacter::Issue(CAnimationCommand* command)
{
    // A refused command goes straight back to the pool and the current one stays. Once accepted,
    // the command is the player's to return, and m_currentCommand only refers to it.
    if (!GetPlayer().Play(command)) {
        ReleaseCommand(command);
        return false;
    }
    // The first placeholder never reaches the player: give it back here.
    if (m_currentCommand && !m_currentCommand->entries[0].animation)
        ReleaseCommand(m_currentCommand);
    m_currentCommand = command;
    return true;
}

// True asks the caller to play the single pose in `fallback`; false means the aim was handled
// here, even if nothing new was issued.
bool CCharacter::UpdateAim(float dt, CharacterAnimation* fallback)
{
    const CharacterAnimation group = AimGroup(m_mode);
    if (m_playerControlled) {
        PickUnderPointer(&m_aimTarget);
        if (m_weapon)
            m_weapon->SetAimTarget(true, &m_aimTarget);
    }
    AimBlend blend;
    Frame* frame = GetFrame();
    if (!m_weapon || !frame ||
        !ComputeAimBlend(*FrameGetMatrix(frame), m_profile->scale, m_aimTarget, group, &blend)) {
        *fallback = CharacterAnimation(group + kMiddleFront);
        return true;
    }
    CAnimationFile* files[4];
    for (int32_t i = 0; i < 4; ++i)
        files[i] = m_profile->animations[blend.animations[i]];

    if (m_playerControlled) {
        CAnimationCommand* current = m_currentCommand;
        bool same = current && current->entryCount == 4;
        for (int32_t i = 0; same && i < 4; ++i)
            same = current->entries[i].animation == files[i];
        // With the same four animations only the weights are rewritten, inside the playing
        // command, so the pose follows the pointer every frame without using up commands.
        if (same) {
            for (int32_t i = 0; i < 4; ++i)
                current->entries[i].weight = blend.weights[i];
            return false;
        }
    } else {
        // A bot gets a new blend only once more than 0.25 s has built up; until then its current
        // animation runs on.
        m_aimBlendTimer += dt;
        if (!(m_aimBlendTimer > kBotAimInterval))
            return false;
        m_aimBlendTimer = 0.0f;
    }
    // Checked before a command is taken, so there is none to give back on this path.
    if (!files[0] || !files[1] || !files[2] || !files[3]) {
        ReportMissingAnimation();
        return false;
    }
    if (CAnimationCommand* command = TakeCommand()) {
        for (int32_t i = 0; i < 4; ++i)
            command->SetEntry(i, files[i], blend.weights[i]);
        Issue(command);
    }
    return false;
}

// The order matters: inputs settle the mode, the mode settles animation and speeds, and the speeds
// must reach the motion before the base class update moves the character. The weapon comes last,
// after that move.
void CCharacter::Update(float dt)
{
    // 1-3: dying, then the player's own input (which still reaches a dead player).
    UpdateDying(dt);
    float k = 1.0f;
    if (m_playerControlled)
        ReadPlayerInput(&k);

    MovementChoice choice;
    if (m_profile) {
        // 4: the first "previous" command, never played.
        if (!m_currentCommand)
            m_currentCommand = AcquireCommand(kAnimationCommandBlend);
        // 5-8: the animation this update wants.
        bool changed = false;
        CharacterAnimation wanted = kAnimIdle;
        if (m_mode == kModeCrouchAim || m_mode == kModeStandAim) {
            // The entry count matters too: a four-way blend may start with the very animation
            // wanted here, yet must give way to the single pose.
            if (UpdateAim(dt, &wanted))
                changed = m_profile->animations[wanted] != CurrentFirstAnimation() || !m_currentCommand ||
                          m_currentCommand->entryCount != 1;
        } else {
            choice = ChooseMovement(m_mode, m_forward, m_side, k, m_profile->scale);
            wanted = choice.animation;
            changed = m_profile->animations[wanted] != CurrentFirstAnimation();
        }
        // 9: at most one change every 0.1 s.
        m_changeTimer += dt;
        // The timer also runs while nothing changes, so a change after a calm spell is immediate.
        // With dt 0.03 the next one can come in the fourth update, at 0.12. Blends issued by
        // UpdateAim are not held back by this.
        if (changed && m_changeTimer > kChangeInterval) {
            // Reset even if the change then fails, which limits a missing animation's error report
            // to this interval.
            m_changeTimer = 0.0f;
            CAnimationFile* file = m_profile->animations[wanted];
            if (!file) {
                ReportMissingAnimation();
            } else if (CAnimationCommand* command = TakeCommand()) {
                command->SetEntry(0, file, 1.0f);
                command->speed = choice.animationSpeed;
                Issue(command);
            }
        }
    }
    // 10-11: jump, speeds and turn.
    if (m_jumpRequest)
        GetMotion().RequestJump();
    const bool aiming = m_mode == kModeCrouchAim || m_mode == kModeStandAim;
    // Aiming characters stand still: both speeds and the turn passed to the motion are zero, and
    // m_choice records the zeroed values.
    if (aiming)
        choice = MovementChoice{choice.animation, choice.animationSpeed, 0.0f, 0.0f};
    m_choice = choice;
    GetMotion().SetSpeeds(choice.forwardSpeed, choice.sideSpeed, aiming ? 0.0f : m_turn * kTurnRate);
    // 12: motion, then animation.
    CAnimatedObject::Update(dt);
    // 13: the weapon.
    if (m_weapon) {
        if (!m_playerControlled || !InFirstPerson()) {
            // Relies on the numeric order of the modes: those below kModeAlert cannot fire. First
            // person skips this test.
            m_weapon->SetFireRequest(m_fireRequest && m_mode >= kModeAlert);
        } else {
            V3d point;
            if (PickUnderPointer(&point))
                m_weapon->SetAimTarget(true, &point);
            m_weapon->SetHandHeld(false);
            m_weapon->SetFireRequest(m_fireRequest);
        }
        m_weapon->Update(dt);
        // Restores the default after the first-person branch, which switches it off for a single
        // weapon update.
        m_weapon->SetHandHeld(true);
        // The weapon's aim lasts one update, so it must be set again before each; m_aimTarget
        // itself is kept.
        m_weapon->SetAimTarget(false, nullptr);
    }
    // 14.
    m_fireRequest = false;
    m_jumpRequest = false;
}
