/*
 * Loads the navigation graphs named in the configuration, with their additional data, and answers
 * lookups by name, by graph address and by data class. Each graph and its data belong to one
 * entry, and deleting the entry deletes them all. Init runs the base Init first, then sizes the A*
 * memory for the largest graph in the table unless ReadParameter met an explicit size. A graph
 * that cannot be loaded fails its parameter, while refused additional data is only left out with a
 * warning. The last navigation error carries the cause between these steps, so it is cleared
 * before each load.
 */
#include "ai/navigation/graph_manager.h"

#include "ai/navigation/astar.h"
#include "ai/navigation/constraint.h"
#include "ai/navigation/heuristic.h"
#include "ai/navigation/nav_error.h"
#include "ai/navigation/nav_files.h"
#include "ai/navigation/nav_host.h"
#include "ai/navigation/spatial_graph.h"
#include "ai/runtime/config_node.h"
#include "ai/runtime/data_source.h"
#include "ai/runtime/warning.h"
#include "ai/runtime/world.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Zelk {

namespace {

CGlobalService* Create()
{
    return new CGraphManager();
}

// The second value is the square of the first, so the two must change together. Init replaces both
// with values scaled to the world's unit.
float g_tolerance = 0.1f;
float g_tolerance2 = 0.01f;

bool IsOn(const char* text)
{
    return ConfigToInt(text, 0) != 0;
}

// A graph or its data that could not be had for want of memory is not
// refused as wrong: memory running out ends the load as it does anywhere
// (std::bad_alloc, to the program's handler).
void ThrowIfOutOfMemory()
{
    if (NavGetLastError() == ENavError::NoMemory)
        throw std::bad_alloc();
}

// Warns that the additional data `node` of graph `name` is left out, naming its block.
// A block that its file lacks or cuts short is the source's to report (the host does,
// as the file's damage): what the data's reader made of the bytes it got would come
// first and name the wrong cause.
void WarnDataLeftOut(const char* name, CConfigNode* node)
{
    CWorld* world = GetCurrentWorld();
    const CDataSource* source = world != nullptr ? world->GetDataSource() : nullptr;
    // Empty damage text means that the source found nothing wrong with the block, so the refusal
    // is the reader's own and is reported here.
    if (source != nullptr && source->GetBlockDamage()[0] != '\0') {
        return;
    }
    char block[320] = "its raw data";
    if (source != nullptr) {
        source->DescribeBlock(NavFindRawData(node), block, sizeof block);
    }
    AiWarning("%s: graph \"%s\": its %s data is refused (%s); left out", block, name,
              node->GetChildValue("Class"), NavGetLastErrorText());
}

} // namespace

const CGlobalServiceClassRecord& CGraphManager::Record()
{
    // Constructed at the first call, so static initialisers in other source files can already ask
    // for it.
    static CGlobalServiceClassRecord record("CGraphManager", &Create);
    return record;
}

namespace {
// Registers the record before main even when nothing asks for it by function.
const CGlobalServiceClassRecord& s_record = CGraphManager::Record();
} // namespace

float NavGetPositionTolerance()
{
    return g_tolerance;
}
float NavGetPositionTolerance2()
{
    return g_tolerance2;
}

// Takes over the graph, which the destructor deletes. The name must not be null.
CGraphEntry::CGraphEntry(const char* name, CSpatialGraph* graph, bool updateWithPathObjects)
    : m_graph(graph), m_updateWithPathObjects(updateWithPathObjects)
{
    std::strncpy(m_name, name, kNameSize - 1);
}

CGraphEntry::~CGraphEntry()
{
    // The data objects were created over the graph, so they go before it.
    for (uint32_t i = 0; i < m_dataCount; ++i)
        delete m_data[i];
    delete m_graph;
}

// Ownership passes only when this returns true; on false the caller still has to delete the
// object, as ReadGraph does.
bool CGraphEntry::AddAdditionalData(CGraphAdditionalData* data)
{
    if (m_dataCount >= kMaxAdditionalData)
        return false;
    m_data[m_dataCount++] = data;
    return true;
}

CGraphManager::~CGraphManager()
{
    for (CGraphEntry* entry : m_entries)
        delete entry;
    AstarMemoryFree();
}

const CClassRecord* CGraphManager::GetClassRecord() const
{
    return &s_record;
}

// The cast relies on the lookup going by this class's own record. Null when there is no current
// world.
CGraphManager* CGraphManager::FindInCurrentWorld()
{
    CWorld* world = GetCurrentWorld();
    return world != nullptr ? static_cast<CGraphManager*>(world->FindGlobalService(&s_record)) : nullptr;
}

bool CGraphManager::Init(CConfigNode* node)
{
    if (node == nullptr)
        return false;
    // Cleared before the base Init so that a value from an earlier Init does not count as given.
    m_astarMemoryGiven = false;
    if (!CGlobalService::Init(node))
        return false;
    // With graphs of 200 and 500 nodes and no explicit size, the memory is made for 500. An
    // explicit 300 is kept and only brings the warning. Without graphs, nodes is 0 and nothing is
    // allocated.
    const CGraphEntry* largest = nullptr;
    for (const CGraphEntry* entry : m_entries)
        if (!largest || entry->GetGraph()->GetNodeArraySize() > largest->GetGraph()->GetNodeArraySize())
            largest = entry;
    const int32_t nodes = largest ? largest->GetGraph()->GetNodeArraySize() : 0;
    if (!m_astarMemoryGiven && nodes > 0 && !AstarMemoryInit(nodes))
        return false;
    // A search needs a record per node of its graph: with less, every path
    // request on the larger graphs fails, and the agents stand still.
    if (m_astarMemoryGiven && AstarMemoryCapacity() < nodes)
        AiWarning("graph manager: \"AstarMemory\" %d is below the %d nodes of graph \"%s\": no path can be "
                  "searched on it",
                  AstarMemoryCapacity(), nodes, largest->GetName());
    const float oneMeter = NavOneMeter();
    // A tenth of a metre: with 100 units to the metre the tolerance is 10 and its square 100.
    g_tolerance = 0.1f * oneMeter;
    g_tolerance2 = g_tolerance * g_tolerance;
    return true;
}

bool CGraphManager::ReadParameter(CConfigNode* child)
{
    const char* key = child != nullptr ? child->GetKey() : nullptr;
    if (key == nullptr)
        return false;
    if (std::strcmp(key, "Graph") == 0)
        return ReadGraph(child);
    if (std::strcmp(key, "AstarMemory") == 0) {
        // Set before the allocation is tried; it tells Init to leave the chosen size alone.
        m_astarMemoryGiven = true;
        return AstarMemoryInit(ConfigToInt(child->GetValue(), 0));
    }
    NavSetError(ENavError::BadArgument, "unknown graph manager parameter");
    return false;
}

// Checks the element's layout before anything is loaded, then loads the graph, then its additional
// data in child order. It returns false for a bad layout, a repeated name or a graph that cannot
// be read.
bool CGraphManager::ReadGraph(CConfigNode* child)
{
    // The graph's name is the element's name (<Graph "name">) or, for a leaf-style
    // definition, its value.
    const char* name = child->GetName() != nullptr ? child->GetName() : child->GetValue();
    CConfigNode* rawData = child->FindChild("RawData");
    if (name == nullptr || rawData == nullptr) {
        NavSetError(ENavError::BadArgument, "graph without a name or without RawData");
        return false;
    }
    // Raw-data blocks of an ".AIS" file are read strictly forwards: the graph's
    // block must come before the blocks of its additional data.
    for (uint32_t i = 0; i < child->GetChildCount(); ++i) {
        // Only children ahead of RawData are looked at, since the loop ends there.
        CConfigNode* c = child->GetChild(i);
        if (c == rawData)
            break;
        if (c->GetKey() != nullptr && std::strcmp(c->GetKey(), "AdditionalData") == 0) {
            NavSetError(ENavError::BadArgument, "a graph's RawData must come before its AdditionalData");
            return false;
        }
    }
    // LoadGraph refuses a repeated name as well, but sets no error text; this test supplies it.
    if (GetGraph(name) != nullptr) {
        NavSetError(ENavError::BadArgument, "graph name given twice");
        return false;
    }
    // An out-of-memory error left by earlier work would otherwise make ThrowIfOutOfMemory throw
    // for this load.
    NavClearError();
    CGraphEntry* entry = LoadGraph(name, rawData, IsOn(child->GetChildValue("UpdateWithPathObjects")));
    if (entry == nullptr) {
        ThrowIfOutOfMemory();
        return false;
    }
    // Without the key the graph keeps the radius it has. A value of 5 with 100 units to the metre
    // sets 500.
    if (const char* coverage = child->GetChildValue("CoverageDistance"))
        entry->GetGraph()->SetSearchRadius(ConfigToFloat(coverage, 0.0f) * NavOneMeter());

    for (uint32_t i = 0; i < child->GetChildCount(); ++i) {
        CConfigNode* c = child->GetChild(i);
        if (c->GetKey() == nullptr || std::strcmp(c->GetKey(), "AdditionalData") != 0)
            continue;
        // An unknown class, or one without a creator, is passed over without a warning and the
        // load goes on.
        const CGraphDataClassRecord* record = CGraphDataClassRecord::Find(c->GetChildValue("Class"));
        if (record == nullptr || record->GetCreator() == nullptr)
            continue;
        // Beyond 32 objects the extra children are left out.
        if (entry->GetAdditionalDataCount() >= CGraphEntry::kMaxAdditionalData)
            break;
        CGraphAdditionalData* data = record->GetCreator()(entry->GetGraph());
        if (data == nullptr)
            continue;
        NavClearError();
        if (!data->Init(c)) {
            // Deleted first because ThrowIfOutOfMemory may not return. The warning after it still
            // reads the error that Init left.
            delete data;
            ThrowIfOutOfMemory();
            WarnDataLeftOut(name, c);
        } else if (!entry->AddAdditionalData(data)) {
            delete data;
        }
    }
    return true;
}

CSpatialGraph* CGraphManager::GetGraph(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (const CGraphEntry* entry : m_entries)
        if (std::strcmp(entry->GetName(), name) == 0)
            return entry->GetGraph();
    return nullptr;
}

CGraphEntry* CGraphManager::FindEntry(const CSpatialGraph* graph) const
{
    for (CGraphEntry* entry : m_entries)
        if (entry->GetGraph() == graph)
            return entry;
    return nullptr;
}

// Compares record addresses, so only the exact class matches, not one derived from it. If a graph
// has two objects of one class, the first loaded is returned; it stays owned by the entry.
CGraphAdditionalData* CGraphManager::GetAdditionalData(const CSpatialGraph* graph,
                                                       const CClassRecord* record) const
{
    if (graph == nullptr || record == nullptr)
        return nullptr;
    for (const CGraphEntry* entry : m_entries) {
        if (entry->GetGraph() != graph)
            continue;
        for (uint32_t i = 0; i < entry->GetAdditionalDataCount(); ++i)
            if (entry->GetAdditionalData(i)->GetClassRecord() == record)
                return entry->GetAdditionalData(i);
    }
    return nullptr;
}

CGraphEntry* CGraphManager::LoadGraph(const char* name, CConfigNode* rawData, bool updateWithPathObjects)
{
    if (name == nullptr || GetGraph(name) != nullptr)
        return nullptr;
    CSpatialGraph* graph = new CSpatialGraph();
    // The runtime's new can answer null, hence the test before the read. Until an entry exists the
    // graph belongs to this method, which deletes it on each failure.
    if (graph == nullptr || !graph->ReadFromWorldFiles(rawData)) {
        delete graph;
        return nullptr;
    }
    CGraphEntry* entry = new CGraphEntry(name, graph, updateWithPathObjects);
    if (entry == nullptr) {
        delete graph;
        return nullptr;
    }
    m_entries.push_back(entry);
    return entry;
}

// On true the manager owns the graph and will delete it, so it must come from new; on false it
// stays the caller's. The A* memory keeps its present size.
bool CGraphManager::AddGraph(const char* name, CSpatialGraph* graph, bool updateWithPathObjects)
{
    if (name == nullptr || graph == nullptr || GetGraph(name) != nullptr)
        return false;
    CGraphEntry* entry = new CGraphEntry(name, graph, updateWithPathObjects);
    if (entry == nullptr)
        return false;
    m_entries.push_back(entry);
    return true;
}

// Deletes the graph and its additional data, so pointers obtained from earlier lookups must not be
// used afterwards. Returning right after the erase avoids stepping an invalid iterator.
bool CGraphManager::RemoveGraph(const char* name)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (name != nullptr && std::strcmp((*it)->GetName(), name) == 0) {
            delete *it;
            m_entries.erase(it);
            return true;
        }
    return false;
}

// Compares addresses without reading the graph.
bool CGraphManager::HasGraph(const CSpatialGraph* graph) const
{
    return graph != nullptr && FindEntry(graph) != nullptr;
}

// Null when there is no current world, no manager in it, or no such data on the graph.
CGraphAdditionalData* FindGraphData(const CSpatialGraph* graph, const CClassRecord* record)
{
    CGraphManager* manager = CGraphManager::FindInCurrentWorld();
    return manager != nullptr ? manager->GetAdditionalData(graph, record) : nullptr;
}

bool CheckPathFinderRegistered()
{
    const CServiceClassRecord* record = CServiceClassRecord::Find("CPathFinder");
    return record != nullptr && record->GetIndex() >= 0;
}

// Looks the classes up by their registered names and stops at the first that is absent or has no
// slot. A class renamed in its registration must be renamed here too, or the check fails.
bool CheckGraphDataClassesRegistered()
{
    const auto registered = [](const CClassRecord* record) {
        return record != nullptr && record->GetIndex() >= 0;
    };
    for (const char* name : {"CAstarData", "CAccessWaysData", "CFindNearestData", "CPathCostData"})
        if (!registered(CGraphDataClassRecord::Find(name)))
            return false;
    for (const char* name : {"CHeuristicEuclidianDistance", "CPathCostHeuristic", "CZeroHeuristic"})
        if (!registered(CHeuristicClassRecord::Find(name)))
            return false;
    for (const char* name : {"CConstraint", "CConstraintConeVisionStealthPath", "CConstraintPointToFleePath",
                             "CConstraintShortestPath", "CConstraintStealthPath"})
        if (!registered(CConstraintClassRecord::Find(name)))
            return false;
    return registered(CEntityClassRecord::Find("CPathObject")) &&
           registered(CGraphWrapperClassRecord::Find("CGraphWrapper")) &&
           registered(CGlobalServiceClassRecord::Find("CPathObjectManager")) &&
           registered(CGlobalServiceClassRecord::Find("CGraphManager"));
}

} // namespace Zelk
