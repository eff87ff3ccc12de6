/*
 * Keeps a fixed table of sounds and answers which of them a listener hears. Slots are threaded by
 * index through next into two lists, free and active: AddSound takes one through AllocSound,
 * Update gives expired ones back through RemoveSound, and per-kind counts follow both moves. Init
 * must succeed before sounds can be added, since it allocates the table and publishes the manager
 * that EmitWorldSound uses. Allocation, counting and the public searches call Update first, so
 * they work on a list already purged for the frame.
 */
#include "ai/runtime/sound_manager.h"

#include "ai/runtime/attribute.h"
#include "ai/runtime/config_node.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/host.h"
#include "ai/runtime/world.h"

#include <cstring>
#include <limits>
#include <new>

namespace Zelk {

namespace {

struct SoundKindInfo
{
    uint32_t value;
    const char* key;
};

// The position in this array, not the bit value, indexes m_reserved and m_current: Danger is bit
// 32 but index 3, Carcass is bit 8 but index 4.
constexpr SoundKindInfo kKinds[] = {
#define ZELK_SOUND_KIND_INFO(name, value, key) {value, key},
    ZELK_SOUND_KINDS(ZELK_SOUND_KIND_INFO)
#undef ZELK_SOUND_KIND_INFO
};
static_assert(sizeof(kKinds) / sizeof(kKinds[0]) == kSoundKindCount, "one reservation per sound kind");

/// Reservation index of a kind value, -1 for anything that is not exactly one kind.
int KindIndex(uint32_t kind)
{
    for (int i = 0; i < kSoundKindCount; ++i) {
        if (kKinds[i].value == kind) {
            return i;
        }
    }
    return -1;
}

CSoundManager* g_manager = nullptr;

CGlobalService* CreateSoundManager()
{
    return new CSoundManager();
}

float Now()
{
    return GetFrameStartTime();
}

// A sound added at 10.0 for 0.5 seconds is expired at 10.5 but not at 10.4. The sentinel is tested
// first because -1 would otherwise look long past.
bool IsExpired(const CWorldSound& sound, float now)
{
    return sound.expiry != kSoundNeverExpires && !(sound.expiry > now);
}

/// The listener's hearing range per unit of intensity, or -1 without the attribute.
float HearingOf(const CEntity* listener)
{
    const auto* hearing = listener->GetAttribute<CEntityHearingAcuteness>();
    return hearing ? hearing->GetValue() : -1.0f;
}

int32_t SideOf(const CEntity* entity)
{
    const auto* side = entity ? entity->GetAttribute<CEntityTeamSide>() : nullptr;
    return side ? side->GetValue() : -1;
}

} // namespace

// The sound manager's record takes a class bit but does not add it to the class mask.
CGlobalServiceClassRecord CSoundManager::s_classRecord("CSoundManager", &CreateSoundManager, nullptr, true,
                                                       false);

CSoundManager::~CSoundManager()
{
    FreeTable();
    // Another manager may have completed Init since, and destroying this one must not unpublish
    // it.
    if (g_manager == this) {
        g_manager = nullptr;
    }
}

CSoundManager* CSoundManager::GetInstance()
{
    return g_manager;
}

// Init builds the slots with placement new, so they are destroyed by hand before AiFree. The loop
// needs the m_maxSounds the table was built with, hence Init calls this before resetting that
// value.
void CSoundManager::FreeTable()
{
    if (m_sounds) {
        for (int32_t i = 0; i < m_maxSounds; ++i) {
            m_sounds[i].~CWorldSound();
        }
        AiFree(m_sounds);
        m_sounds = nullptr;
    }
}

bool CSoundManager::ReadParameter(CConfigNode* node)
{
    if (!node || !node->GetKey() || !node->GetValue()) {
        return false;
    }
    if (std::strcmp(node->GetKey(), "MaxWorldSounds") == 0) {
        m_maxSounds = ConfigToInt(node->GetValue());
        return true;
    }
    for (int i = 0; i < kSoundKindCount; ++i) {
        if (std::strcmp(node->GetKey(), kKinds[i].key) == 0) {
            m_reserved[i] = ConfigToInt(node->GetValue());
            return true;
        }
    }
    return false;
}

bool CSoundManager::IsConfigValid() const
{
    if (m_maxSounds < 1) {
        return false;
    }
    // Summed in 64 bits, since reservations near the int32_t limit would overflow a 32-bit total.
    // A reservation of 0 is accepted and leaves that kind only unreserved slots.
    int64_t total = 0;
    for (int32_t reserved : m_reserved) {
        if (reserved < 0) {
            return false;
        }
        total += reserved;
    }
    return total <= m_maxSounds;
}

bool CSoundManager::Init(CConfigNode* node)
{
    FreeTable();
    m_maxSounds = 64;
    for (int32_t& reserved : m_reserved) {
        reserved = 1;
    }
    m_lastUpdate = Now();
    if (!node || !CGlobalService::Init(node) || !IsConfigValid()) {
        return false;
    }
    void* block = AiAlloc(sizeof(CWorldSound) * static_cast<std::size_t>(m_maxSounds));
    if (!block) {
        return false;
    }
    m_sounds = static_cast<CWorldSound*>(block);
    for (int32_t i = 0; i < m_maxSounds; ++i) {
        new (&m_sounds[i]) CWorldSound();
    }
    Reset();
    g_manager = this;
    return true;
}

void CSoundManager::Start()
{
    m_lastUpdate = Now();
    Reset();
}

void CSoundManager::Reset()
{
    for (int32_t i = 0; m_sounds && i < m_maxSounds; ++i) {
        m_sounds[i] = CWorldSound();
        m_sounds[i].next = i + 1 < m_maxSounds ? i + 1 : -1;
    }
    m_freeHead = m_sounds ? 0 : -1;
    m_activeHead = -1;
    for (int32_t& current : m_current) {
        current = 0;
    }
}

void CSoundManager::Update()
{
    const float now = Now();
    // Several methods call this, so repeated calls within one frame return here without walking
    // the list.
    if (m_lastUpdate == now) {
        return;
    }
    int32_t previous = -1;
    int32_t index = m_activeHead;
    while (index != -1) {
        // Read before RemoveSound, which relinks the slot into the free list; following its next
        // afterwards would walk free slots. After a removal previous stays put, since it now
        // precedes next.
        const int32_t next = m_sounds[index].next;
        if (IsExpired(m_sounds[index], now)) {
            RemoveSound(index, previous);
        } else {
            previous = index;
        }
        index = next;
    }
    m_lastUpdate = now;
}

int32_t CSoundManager::AllocSound(uint32_t kind)
{
    Update();
    const int kindIndex = KindIndex(kind);
    if (m_freeHead == -1 || kindIndex < 0) {
        return -1;
    }
    if (m_current[kindIndex] >= m_reserved[kindIndex]) {
        // Beyond its reservation a kind may only use slots that no reservation keeps.
        int64_t claimed = 0;
        // Each kind claims the larger of its count and its reservation. With the defaults, 64
        // slots and 1 reserved for each of seven kinds, one kind alone can reach 58 sounds: at 58
        // the claim is 58 + 6 = 64 and the next is refused, leaving one slot for each other kind.
        for (int i = 0; i < kSoundKindCount; ++i) {
            claimed += m_current[i] > m_reserved[i] ? m_current[i] : m_reserved[i];
        }
        if (claimed >= m_maxSounds) {
            return -1;
        }
    }
    const int32_t index = m_freeHead;
    m_freeHead = m_sounds[index].next;
    // Pushing at the head makes the active list run from newest to oldest, the order the searches
    // and CollectAudibleSounds follow.
    m_sounds[index].next = m_activeHead;
    m_activeHead = index;
    ++m_current[kindIndex];
    return index;
}

bool CSoundManager::AddSound(uint32_t kind, const CVec3& position, int32_t intensity, float duration,
                             CEntity* emitter)
{
    const int32_t index = AllocSound(kind);
    if (index < 0) {
        return false;
    }
    // AllocSound leaves the previous sound's fields in the slot, so all but next are written here.
    // RemoveSound later reads kind to lower the count that AllocSound raised.
    CWorldSound& sound = m_sounds[index];
    sound.position = position;
    sound.emitter = emitter;
    sound.kind = kind;
    sound.intensity = intensity;
    sound.expiry = Now() + duration;
    return true;
}

bool CSoundManager::EmitWorldSound(float x, float y, float z, uint32_t kind, int32_t intensity,
                                   float duration, const char* emitterName)
{
    if (!g_manager) {
        return false;
    }
    CWorld* world = GetCurrentWorld();
    CEntity* emitter = world && emitterName ? world->FindEntity(emitterName) : nullptr;
    return g_manager->AddSound(kind, CVec3(x, y, z), intensity, duration, emitter);
}

bool CSoundManager::RemoveSound(int32_t index, int32_t previous)
{
    if (!m_sounds || index < 0 || index >= m_maxSounds) {
        return false;
    }
    // The caller's predecessor must be the real one, else unlinking would corrupt both lists.
    int32_t before = -1;
    int32_t at = m_activeHead;
    // The step limit bounds the walk by the table size. A free slot is not on the active list, so
    // the walk ends at -1 and the call is refused, which keeps a slot from being freed twice.
    for (int32_t steps = 0; at != -1 && at != index && steps < m_maxSounds; ++steps) {
        before = at;
        at = m_sounds[at].next;
    }
    if (at != index || before != previous) {
        return false;
    }
    CWorldSound& sound = m_sounds[index];
    if (previous == -1) {
        m_activeHead = sound.next;
    } else {
        m_sounds[previous].next = sound.next;
    }
    sound.next = m_freeHead;
    m_freeHead = index;
    const int kindIndex = KindIndex(sound.kind);
    if (kindIndex >= 0 && m_current[kindIndex] > 0) {
        --m_current[kindIndex];
    }
    return true;
}

int32_t CSoundManager::GetSoundCount(int mode)
{
    Update();
    int32_t present = 0;
    for (int32_t current : m_current) {
        present += current;
    }
    if (mode == 1) {
        return m_maxSounds - present;
    }
    return mode == 2 ? present : 0;
}

CWorldSound* CSoundManager::GetSound(int32_t index) const
{
    return m_sounds && index >= 0 && index < m_maxSounds ? &m_sounds[index] : nullptr;
}

float CSoundManager::Loudness(const CEntity* listener, const CWorldSound& sound) const
{
    // Worked in double because the square of a large intensity exceeds int32_t: 50000 squared is
    // 2.5 billion.
    const double d2 = CVec3::SquaredDistance(sound.position, listener->GetPosition());
    const double i = sound.intensity;
    if (d2 == 0.0) {
        return sound.intensity > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    }
    return static_cast<float>(i * i / d2);
}

bool CSoundManager::IsAudible(const CEntity* listener, const CWorldSound& sound) const
{
    // Taken before the acuteness test, so a sound at the listener's own position is heard even
    // with acuteness 0.
    if (CVec3::SquaredDistance(sound.position, listener->GetPosition()) == 0.0f) {
        return sound.intensity > 0;
    }
    const float loudness = Loudness(listener, sound);
    const float h = HearingOf(listener);
    if (h < 0.0f) {
        return loudness > 0.0f;
    }
    // 1 / loudness is squared distance over squared intensity, so this tests distance < intensity
    // x h without a square root. Intensity 10 and h 2 give a range of 20: at 19, 3.61 < 4 is
    // heard; at 20, 4 < 4 is not. A loudness of 0 is rejected before the division.
    return loudness > 0.0f && 1.0f / loudness < h * h;
}

bool CSoundManager::CanHear(const CEntity* listener, const CWorldSound& sound) const
{
    // Only a sound still running is heard: a lasting sound (kSoundNeverExpires) stays in the
    // table for the loudest-sound searches and the collection, but never counts as heard.
    if (!listener || !(sound.expiry > Now())) {
        return false;
    }
    return IsAudible(listener, sound);
}

bool CSoundManager::IsEntityHeard(const CEntity* listener, const CEntity* emitter)
{
    Update();
    for (int32_t i = m_activeHead; i != -1; i = m_sounds[i].next) {
        if (m_sounds[i].emitter == emitter && CanHear(listener, m_sounds[i])) {
            return true;
        }
    }
    return false;
}

CEntity* CSoundManager::FindLoudest(const CEntity* listener, int32_t enemyOfSide)
{
    if (!listener) {
        return nullptr;
    }
    float best = 0.0f;
    CEntity* loudest = nullptr;
    for (int32_t i = m_activeHead; i != -1; i = m_sounds[i].next) {
        const CWorldSound& sound = m_sounds[i];
        if (!sound.emitter || sound.emitter == listener) {
            continue;
        }
        if (enemyOfSide != -1) {
            const int32_t side = SideOf(sound.emitter);
            if (side == -1 || side == enemyOfSide) {
                continue;
            }
        }
        const float loudness = Loudness(listener, sound);
        if (loudness > best) {
            best = loudness;
            loudest = sound.emitter;
        }
    }
    const float h = HearingOf(listener);
    // Testing the winner is enough: audibility only grows with loudness, so if the loudest is out
    // of range, the quieter ones are too.
    if (loudest && h >= 0.0f && !(1.0f / best < h * h)) {
        return nullptr;
    }
    return loudest;
}

CEntity* CSoundManager::FindLoudestEmitter(const CEntity* listener)
{
    Update();
    return FindLoudest(listener, -1);
}

CEntity* CSoundManager::FindLoudestEnemyEmitter(const CEntity* listener)
{
    Update();
    const int32_t side = SideOf(listener);
    // Passing -1 on would turn off the side filter in FindLoudest and let every side through, so a
    // listener without side stops here.
    return side == -1 ? nullptr : FindLoudest(listener, side);
}

const CWorldSound* CSoundManager::FindLoudestSoundAt(const CVec3& point)
{
    Update();
    double best = 0.0;
    bool atPoint = false;
    const CWorldSound* kept = nullptr;
    for (int32_t i = m_activeHead; i != -1; i = m_sounds[i].next) {
        const CWorldSound& sound = m_sounds[i];
        const double d2 = CVec3::SquaredDistance(sound.position, point);
        const double intensity = sound.intensity;
        if (d2 == 0.0) {
            // The ratio would divide by zero here, so best switches to plain intensity. The first
            // sound at the point replaces whatever was kept: with intensity 5 it beats one of
            // intensity 100 at distance 1, whose ratio is 10000. Afterwards only a stronger sound
            // at the point replaces it.
            if (!atPoint || intensity > best) {
                atPoint = true;
                best = intensity;
                kept = &sound;
            }
        } else if (!atPoint && intensity * intensity / d2 > best) {
            best = intensity * intensity / d2;
            kept = &sound;
        }
    }
    return kept;
}

int32_t CSoundManager::CollectAudibleSounds(const CEntity* listener, const CWorldSound** out,
                                            int32_t capacity, uint32_t kindMask)
{
    Update();
    if (!out || capacity < 1 || !listener) {
        return 0;
    }
    int32_t count = 0;
    for (int32_t i = m_activeHead; i != -1 && count < capacity; i = m_sounds[i].next) {
        // IsAudible is used rather than CanHear, so lasting sounds are included. The pointers
        // refer to table slots, whose contents change once a slot is reused.
        if ((m_sounds[i].kind & kindMask) != 0 && IsAudible(listener, m_sounds[i])) {
            out[count++] = &m_sounds[i];
        }
    }
    return count;
}

void CSoundManager::DrawSounds() const
{
    AiDrawPointAdapter draw = AiGetSettings().drawPoint;
    if (!draw) {
        return;
    }
    // No Update runs here, so sounds whose time ended since the last one are still drawn.
    for (int32_t i = m_activeHead; i != -1; i = m_sounds[i].next) {
        draw(m_sounds[i].position, 255, 255, 0);
    }
}

} // namespace Zelk
