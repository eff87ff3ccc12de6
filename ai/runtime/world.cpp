/*
 * Builds an AI world from a configuration tree, runs its frames and tears it down, and keeps the
 * table of worlds and the entity callbacks shared by them. CreateWorldFromConfig picks a slot,
 * makes the world current and lets it read its configuration, which ends by creating the services.
 * The host then adds entities, calls Start once and Update per frame. Within a frame, entities and
 * services update first, and then the time manager decides which entities think. Entity
 * identifiers are indexes into the world's entity list, which is how the time manager's answers
 * lead back to entities.
 */
#include "ai/runtime/world.h"

#include "ai/runtime/action.h"
#include "ai/runtime/brain.h"
#include "ai/runtime/config_node.h"
#include "ai/runtime/data_source.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/runtime_state.h"
#include "ai/runtime/service.h"
#include "ai/runtime/team.h"
#include "ai/runtime/time_manager.h"
#include "ai/runtime/warning.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace Zelk {

// ---- Entity callbacks ------------------------------------------------------------

namespace {

// Growable list held as two parallel arrays: functions[i] and users[i] form one registration, so
// each change must touch both. The user pointers are not owned.
struct CallbackList
{
    AiEntityCallback* functions = nullptr;
    void** users = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;

    void Add(AiEntityCallback fn, void* user)
    {
        if (count == capacity) {
            uint32_t grown = capacity ? capacity * 2 : 16;
            auto* f = static_cast<AiEntityCallback*>(AiAlloc(sizeof(AiEntityCallback) * grown));
            auto* u = static_cast<void**>(AiAlloc(sizeof(void*) * grown));
            // The old arrays are untouched until both new ones exist. If either allocation fails,
            // the registration is dropped and the list stays as it was.
            if (!f || !u) {
                AiFree(f);
                AiFree(u);
                return;
            }
            for (uint32_t i = 0; i < count; ++i) {
                f[i] = functions[i];
                u[i] = users[i];
            }
            AiFree(functions);
            AiFree(users);
            functions = f;
            users = u;
            capacity = grown;
        }
        functions[count] = fn;
        users[count] = user;
        ++count;
    }

    void Remove(AiEntityCallback fn, void* user)
    {
        for (uint32_t i = 0; i < count; ++i) {
            if (functions[i] == fn && users[i] == user) {
                // Closing the gap by shifting, not by moving the last pair in, keeps the calls in
                // registration order. A pair added twice must be removed twice.
                for (uint32_t j = i + 1; j < count; ++j) {
                    functions[j - 1] = functions[j];
                    users[j - 1] = users[j];
                }
                --count;
                return;
            }
        }
    }

    void Call(CEntity* entity) const
    {
        // count and the arrays are read anew on each pass, so a callback registered by another
        // callback is called in the same round.
        for (uint32_t i = 0; i < count; ++i) {
            functions[i](entity, users[i]);
        }
    }

    void Clear()
    {
        // The list object outlives the world, so it goes back to its empty state, from which Add
        // can allocate again.
        AiFree(functions);
        AiFree(users);
        *this = CallbackList{};
    }
};

// Built on first use and shared by all worlds. Destroying a world empties it, so a host has to
// register again for the next one.
CallbackList& AddedCallbacks()
{
    static CallbackList list;
    return list;
}

CallbackList& RemovedCallbacks()
{
    static CallbackList list;
    return list;
}

bool IsKey(const CConfigNode* node, const char* key)
{
    return node->GetKey() && std::strcmp(node->GetKey(), key) == 0;
}

} // namespace

void RegisterEntityAddedCallback(CWorld*, AiEntityCallback fn, void* user)
{
    AddedCallbacks().Add(fn, user);
}

void UnregisterEntityAddedCallback(CWorld*, AiEntityCallback fn, void* user)
{
    AddedCallbacks().Remove(fn, user);
}

void RegisterEntityRemovedCallback(CWorld*, AiEntityCallback fn, void* user)
{
    RemovedCallbacks().Add(fn, user);
}

void UnregisterEntityRemovedCallback(CWorld*, AiEntityCallback fn, void* user)
{
    RemovedCallbacks().Remove(fn, user);
}

// ---- CWorld -----------------------------------------------------------------------

CWorld::CWorld(CDataSource* source) : m_source(source)
{
}

// Teams go first, then entities, then services and the time manager, so the latter two still exist
// while entities are destroyed. The callback lists are emptied last. Members may still be null
// here, because a world whose configuration was refused is deleted through this path too.
CWorld::~CWorld()
{
    if (m_teams) {
        while (m_teams->GetHead()) {
            CTeam* team = m_teams->GetHead()->item;
            // Unlinking first moves the head on and keeps the list from holding a pointer to a
            // deleted team.
            m_teams->Unlink(m_teams->GetHead());
            delete team;
        }
        delete m_teams;
        m_teams = nullptr;
    }
    // The loop takes the head each time and relies on DestroyEntity to remove the entity from the
    // list.
    while (m_entities && m_entities->GetHead()) {
        DestroyEntity(m_entities->GetHead()->item);
    }
    // Entities created but never added die with the world too.
    if (CFixedList<CEntity>* pool = RuntimeState().entityPool) {
        while (pool->GetHead()) {
            DestroyEntity(pool->GetHead()->item);
        }
    }
    for (uint32_t i = 0; i < m_serviceCount; ++i) {
        delete m_services[i];
    }
    AiFree(m_services);
    delete m_entities;
    CTimeManager::Destroy();
    AddedCallbacks().Clear();
    RemovedCallbacks().Clear();
}

bool WorldTaskCountInRange(const char* text)
{
    // Whole: "2e9" would otherwise be read as 2 tasks.
    char* end = nullptr;
    // strtoll saturates on overflow, so a huge number still fails the range test. Text without
    // digits leaves end at text and is refused; "12 " passes, since trailing blanks are skipped.
    // text must not be null.
    const long long tasks = std::strtoll(text, &end, 10);
    while (end != text && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n'))
        ++end;
    return end != text && *end == '\0' && tasks >= 0 && tasks <= kMaxTaskLimit;
}

// A false return can leave lists and the time manager already made; nothing is undone here, the
// destructor releases them. A service that cannot be made does not refuse the world.
bool CWorld::ReadConfiguration(CConfigNode* root)
{
    m_config = root;
    if (!root) {
        return false;
    }
    const char* maxEntity = root->GetChildValue("MaxEntity");
    if (!maxEntity) {
        return false;
    }
    m_entityLimit = static_cast<uint32_t>(ConfigToInt(maxEntity));
    if (const char* maxTeam = root->GetChildValue("MaxTeam")) {
        const int32_t teams = ConfigToInt(maxTeam);
        if (teams < 0 || teams > kMaxTeamLimit) {
            AiWarning("world: \"MaxTeam\" %s is outside 0..%d (it would reserve %.0f bytes for team slots)",
                      maxTeam, kMaxTeamLimit, double(teams) * double(sizeof(void*) * 4));
            return false;
        }
        m_teamLimit = static_cast<uint32_t>(teams);
        m_teams = new CFixedList<CTeam>(m_teamLimit);
        // A capacity other than the requested one means that the slots could not be reserved.
        if (!m_teams || m_teams->GetCapacity() != m_teamLimit) {
            return false;
        }
    }
    const char* oneMeter = root->GetChildValue("OneMeter");
    if (!oneMeter) {
        return false;
    }
    m_oneMeter = ConfigToFloat(oneMeter);
    // Written as a negation so that NaN, which fails every comparison, is refused too. Infinity
    // would pass the comparison, hence the second test on the text.
    if (!(m_oneMeter > 0.0f) || ConfigIsNonFiniteNumber(oneMeter)) {
        AiWarning("world: \"OneMeter\" %s is not a positive finite number of world units", oneMeter);
        return false;
    }
    // Unsigned comparison: a negative configured limit is lowered to the runtime's.
    if (m_entityLimit > AiGetSettings().entityLimit) {
        m_entityLimit = AiGetSettings().entityLimit;
    }
    m_entities = new CFixedList<CEntity>(m_entityLimit);
    if (!m_entities || m_entities->GetCapacity() != m_entityLimit) {
        return false;
    }

    CConfigNode* timeMgt = root->FindChild("TimeMgt");
    // The listed tasks are counted to serve as fallback capacities: three "Aperiodic" children and
    // one "Periodic" child give 3 and 1 unless the "Max..." keys say otherwise.
    int32_t aperiodic = 0, periodic = 0;
    for (uint32_t i = 0; timeMgt && i < timeMgt->GetChildCount(); ++i) {
        aperiodic += IsKey(timeMgt->GetChild(i), "Aperiodic");
        periodic += IsKey(timeMgt->GetChild(i), "Periodic");
    }
    // Each task slot is a record of its own: a count beyond the limit is a
    // request for gigabytes, refused before anything is reserved.
    for (const char* key : {"MaxAperiodicTask", "MaxPeriodicTask"}) {
        const char* text = root->GetChildValue(key);
        if (text && !WorldTaskCountInRange(text)) {
            AiWarning("world: \"%s\" %s is not a whole number within 0..%d", key, text, kMaxTaskLimit);
            return false;
        }
    }
    aperiodic = ConfigToInt(root->GetChildValue("MaxAperiodicTask"), aperiodic);
    periodic = ConfigToInt(root->GetChildValue("MaxPeriodicTask"), periodic);
    CTimeManager::SetCapacities(aperiodic, periodic);
    CTimeManager* timeManager = CTimeManager::Get();
    if (!timeManager) {
        return false;
    }
    const char* tpf = root->GetChildValue("Tpf");
    if (!tpf) {
        return false;
    }
    // The fallback of -1 lies in the refused range, and the negated test below catches NaN as
    // well.
    const float budget = ConfigToFloat(tpf, -1.0f);
    if (!(budget >= 0.0f)) {
        AiWarning("world: \"Tpf\" %s is not a finite number of milliseconds of 0 or more", tpf);
        return false;
    }
    // The key is in milliseconds and the manager takes seconds: 5 becomes 0.005.
    timeManager->SetFrameBudget(budget * 0.001f);
    timeManager->ReadTaskTable(timeMgt);
    // Services come last, so that the entity and team lists, the unit of length and the task table
    // are in place when their Init runs.
    CreateGlobalServices(root);
    return true;
}

// Follows each wanted name to its definition, then to its class record and creator. A failure at
// any stage leaves out that one service and goes on. The order under "GlobalServices" becomes the
// order of creation, start, update and lookup.
void CWorld::CreateGlobalServices(CConfigNode* root)
{
    CConfigNode* wanted = root->FindChild("GlobalServices");
    CConfigNode* library = root->FindChild("Services");
    if (!wanted || !library) {
        return;
    }
    // Runs before any service is created and only warns. The text goes through "%s" so that a
    // percent sign in a name is not taken as a format.
    CheckRawDataOrder(
        root, [](const char* text, void*) { AiWarning("%s", text); }, nullptr);
    for (uint32_t i = 0; i < wanted->GetChildCount(); ++i) {
        CConfigNode* entry = wanted->GetChild(i);
        if (!IsKey(entry, "Service") || !entry->GetValue()) {
            continue;
        }
        const char* name = entry->GetValue();
        CConfigNode* definition = library->FindNamedChild("Service", name);
        if (!definition) {
            LeaveOut("world service \"%s\" has no definition under \"Services\"%s; left out", name, "");
            continue;
        }
        const char* className = definition->GetChildValue("Class");
        CGlobalServiceClassRecord* record = CGlobalServiceClassRecord::Find(className);
        if (!record || !record->GetCreator()) {
            LeaveOut("world service \"%s\": unknown class \"%s\"; left out", name,
                     className ? className : "");
            continue;
        }
        CGlobalService* service = record->GetCreator()();
        // The world owns the service only once it has been added; until then a refused one must be
        // deleted here.
        if (service && service->Init(definition)) {
            AddGlobalService(service);
        } else {
            LeaveOut("world service \"%s\" (%s) refused its definition; left out", name, className);
            delete service;
        }
    }
}

// format must take exactly two strings, the name first.
void CWorld::LeaveOut(const char* format, const char* name, const char* className)
{
    // Sized like m_leftOut, so the copy below cannot cut the text a second time.
    char text[sizeof m_leftOut];
    std::snprintf(text, sizeof text, format, name, className);
    // A raw-data block that the source lacks or cuts short is the host's to
    // report: a service refused after it would be warned of first, for the
    // wrong cause.
    if (m_source == nullptr || m_source->GetBlockDamage()[0] == '\0') {
        AiWarning("%s", text);
    }
    // Only the first text is kept, even when its warning was held back above; later ones leave it
    // alone.
    if (m_leftOut[0] == 0) {
        std::snprintf(m_leftOut, sizeof m_leftOut, "%s", text);
    }
}

void CWorld::Start()
{
    if (m_started) {
        return;
    }
    // Set before the loops, so a Start called from within one of them returns at once. Entities
    // added later are not started by this method.
    m_started = true;
    for (auto it = m_entities->Begin(); it.IsValid(); ++it) {
        CEntity* entity = it.Item();
        entity->Start();
        if (entity->GetBrain()) {
            entity->GetBrain()->Start(); // already started through the entity: does nothing
        }
    }
    for (uint32_t i = 0; i < m_serviceCount; ++i) {
        m_services[i]->Start();
    }
}

void CWorld::Update()
{
    CTimeManager* timeManager = CTimeManager::Peek();
    // Without a time manager, entities and services still update, but no entity thinks in this
    // frame.
    if (timeManager) {
        timeManager->BeginFrame();
    }
    for (auto it = m_entities->Begin(); it.IsValid(); ++it) {
        it.Item()->Update();
    }
    for (uint32_t i = 0; i < m_serviceCount; ++i) {
        m_services[i]->Update();
    }
    if (!timeManager) {
        return;
    }
    // A negative identifier ends the round. An identifier whose node is no longer in use gives a
    // null entity and is skipped.
    for (int32_t id = timeManager->NextEntity(); id >= 0; id = timeManager->NextEntity()) {
        CEntity* entity = m_entities->ItemAt(static_cast<uint32_t>(id));
        CBrain* brain = entity ? entity->GetBrain() : nullptr;
        // The order of the tests matters: Think runs for each brain handed out, and its decisions
        // are applied only when it answers true and an action set exists.
        if (brain && brain->Think() && brain->GetActionSet()) {
            brain->GetActionSet()->Apply(entity);
        }
    }
    timeManager->EndFrame();
}

bool CWorld::AddEntity(CEntity* entity)
{
    if (!entity || !m_entities || m_entities->IsFull()) {
        return false;
    }
    // The entity keeps its node, which lets RemoveEntity unlink it without a search. The link is
    // set before the callbacks run, so they see the entity already in this world.
    auto node = m_entities->Insert(entity);
    entity->SetWorldLink(this, node.GetNode());
    AddedCallbacks().Call(entity);
    return true;
}

bool CWorld::RemoveEntity(CEntity* entity)
{
    if (!entity || !entity->GetWorldNode() || entity->GetWorld() != this) {
        return false;
    }
    // Callbacks run while the entity still has its world, node and teams. Afterwards it is only
    // detached, not destroyed.
    RemovedCallbacks().Call(entity);
    // Membership is recorded on both sides, so the team drops the entity and the entity drops the
    // team. LeaveTeam shortens the list, which is why the head is read again each time.
    while (entity->GetTeams() && entity->GetTeams()->GetHead()) {
        CTeam* team = entity->GetTeams()->GetHead()->item;
        team->RemoveMember(entity);
        entity->LeaveTeam(team);
    }
    m_entities->Unlink(entity->GetWorldNode());
    entity->SetWorldLink(nullptr, nullptr);
    return true;
}

CEntity* CWorld::FindEntity(const char* name) const
{
    // Testing name in the loop condition makes a null name find nothing.
    for (auto it = m_entities->Begin(); name && it.IsValid(); ++it) {
        if (std::strcmp(it.Item()->GetName(), name) == 0) {
            return it.Item();
        }
    }
    return nullptr;
}

CEntity* CWorld::GetEntityById(int32_t id) const
{
    // Negative identifiers are refused before the cast, which would turn -1 into 4294967295.
    return id >= 0 && m_entities ? m_entities->ItemAt(static_cast<uint32_t>(id)) : nullptr;
}

// Takes ownership in every case: if the array cannot grow, the service is deleted, so a caller
// must not use the pointer afterwards without looking it up. Capacity runs 8, 16, 32 and so on.
void CWorld::AddGlobalService(CGlobalService* service)
{
    if (!service) {
        return;
    }
    if (m_serviceCount == m_serviceCapacity) {
        uint32_t grown = m_serviceCapacity ? m_serviceCapacity * 2 : 8;
        auto* services = static_cast<CGlobalService**>(AiAlloc(sizeof(CGlobalService*) * grown));
        if (!services) {
            delete service;
            return;
        }
        for (uint32_t i = 0; i < m_serviceCount; ++i) {
            services[i] = m_services[i];
        }
        AiFree(m_services);
        m_services = services;
        m_serviceCapacity = grown;
    }
    m_services[m_serviceCount++] = service;
}

CGlobalService* CWorld::FindGlobalService(const CClassRecord* record) const
{
    for (uint32_t i = 0; i < m_serviceCount; ++i) {
        // IsA also accepts derived classes, so with several matches the earliest added service
        // wins, even over a later exact match.
        if (m_services[i]->GetClassRecord()->IsA(record)) {
            return m_services[i];
        }
    }
    return nullptr;
}

CGlobalService* CWorld::FindGlobalServiceExact(const CClassRecord* record) const
{
    for (uint32_t i = 0; i < m_serviceCount; ++i) {
        if (m_services[i]->GetClassRecord() == record) {
            return m_services[i];
        }
    }
    return nullptr;
}

// ---- The world table ------------------------------------------------------------------

CWorld* CreateWorldFromConfig(CConfigNode* root, CDataSource* source)
{
    AiRuntimeGlobals& g = RuntimeState();
    if (!g.initialised || !g.worldTable) {
        return nullptr;
    }
    uint32_t slot = 0;
    // Takes the lowest free slot, so slots of destroyed worlds are used again.
    while (slot < g.settings.worldLimit && g.worldTable[slot]) {
        ++slot;
    }
    if (slot == g.settings.worldLimit) {
        return nullptr; // every slot is taken
    }
    uint32_t usedBefore = g.usedWorldSlots;
    // usedWorldSlots is one past the highest slot taken: with slots 0 and 1 in use, a new world
    // raises it from 2 to 3, and a refused configuration puts it back to 2.
    if (slot >= g.usedWorldSlots) {
        g.usedWorldSlots = slot + 1;
    }
    auto* world = new CWorld(source);
    if (world) {
        // Made current before the configuration is read, so services can reach the world through
        // GetCurrentWorld during Init. The table entry follows only on success, which keeps
        // UpdateAllWorlds away from a half-built world.
        g.currentWorld = world;
        if (world->ReadConfiguration(root)) {
            world->SetSlot(slot);
            g.worldTable[slot] = world;
            return world;
        }
        delete world;
    }
    // After a failure there is no current world at all; a previous one is not restored.
    g.currentWorld = nullptr;
    g.usedWorldSlots = usedBefore;
    return nullptr;
}

bool DestroyWorld(CWorld* world)
{
    if (!world) {
        return false;
    }
    AiRuntimeGlobals& g = RuntimeState();
    uint32_t slot = world->GetSlot();
    // The pointer is compared because a world's slot number starts at 0: one that was never
    // entered in the table must not clear another world's entry.
    if (g.worldTable && slot < g.settings.worldLimit && g.worldTable[slot] == world) {
        g.worldTable[slot] = nullptr;
    }
    // The world stays current until its destructor has finished, so code run by the teardown can
    // still find it.
    delete world;
    g.currentWorld = nullptr;
    return true;
}

CWorld* GetCurrentWorld()
{
    return RuntimeState().currentWorld;
}

CEntity* GetEntityById(int32_t id)
{
    CWorld* world = GetCurrentWorld();
    return world ? world->GetEntityById(id) : nullptr;
}

float GetOneMeter()
{
    CWorld* world = GetCurrentWorld();
    return world ? world->GetOneMeter() : 0.0f;
}

float GetFrameStartTime()
{
    return CTimeManager::GetFrameStartTime();
}

void UpdateAllWorlds()
{
    AiRuntimeGlobals& g = RuntimeState();
    // A missing table ends the loop at once, so calling this without one does nothing.
    for (uint32_t i = 0; g.worldTable && i < g.settings.worldLimit; ++i) {
        if (g.worldTable[i]) {
            g.worldTable[i]->Update();
        }
    }
}

void AiDestroyAllWorldsAndEntities()
{
    AiRuntimeGlobals& g = RuntimeState();
    for (uint32_t i = 0; g.worldTable && i < g.settings.worldLimit; ++i) {
        if (g.worldTable[i]) {
            DestroyWorld(g.worldTable[i]);
        }
    }
    // Each world's destructor already empties the pool; this loop matters when entities exist but
    // no world does.
    while (g.entityPool && g.entityPool->GetHead()) {
        DestroyEntity(g.entityPool->GetHead()->item);
    }
}

} // namespace Zelk
