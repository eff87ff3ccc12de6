/*
 * Implements a tree of configuration nodes, each owning its name, key and value strings and its
 * children, together with helpers that turn value text into numbers. Children sit in a growing
 * pointer array in the order they were added, and searches return the first match. Changing a
 * string or growing the array allocates the new memory before releasing the old, so a failed
 * allocation leaves the node as it was.
 */
#include "ai/runtime/config_node.h"

#include "graphics/core/numbertext.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace Zelk {

namespace {

// The copy is made before the old text is freed, so text may point into the field being replaced.
// A null text clears the field and succeeds.
bool ReplaceText(char*& field, const char* text)
{
    char* copy = nullptr;
    if (text) {
        copy = AiStrDup(text);
        if (!copy) {
            return false;
        }
    }
    AiFree(field);
    field = copy;
    return true;
}

// Two nulls do not count as equal, so a node without a key or name is never matched by a search.
bool Same(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

} // namespace

CConfigNode::CConfigNode(const CConfigNode& other)
{
    *this = other;
}

// Copies the whole subtree: AddChildCopy uses the copy constructor, which comes back here for each
// child.
CConfigNode& CConfigNode::operator=(const CConfigNode& other)
{
    if (this == &other) {
        return *this;
    }
    Clear();
    m_rawDataSize = other.m_rawDataSize;
    // Only the pointer is copied, so both nodes refer to the same raw data; Clear does not free
    // it.
    m_rawData = other.m_rawData;
    m_name = AiStrDup(other.m_name);
    m_key = AiStrDup(other.m_key);
    m_value = AiStrDup(other.m_value);
    for (uint32_t i = 0; i < other.m_childCount; ++i) {
        AddChildCopy(*other.m_children[i]);
    }
    return *this;
}

CConfigNode::~CConfigNode()
{
    Clear();
}

void CConfigNode::Clear()
{
    ClearChildren();
    AiFree(m_children);
    m_children = nullptr;
    // Must be reset along with the pointer, or the next AppendChild would see free room and write
    // through null.
    m_childCapacity = 0;
    AiFree(m_name);
    AiFree(m_key);
    AiFree(m_value);
    m_name = m_key = m_value = nullptr;
}

bool CConfigNode::SetName(const char* text)
{
    return ReplaceText(m_name, text);
}

bool CConfigNode::SetKey(const char* text)
{
    return ReplaceText(m_key, text);
}

bool CConfigNode::SetValue(const char* text)
{
    return ReplaceText(m_value, text);
}

CConfigNode* CConfigNode::GetChild(uint32_t index) const
{
    return index < m_childCount ? m_children[index] : nullptr;
}

CConfigNode* CConfigNode::FindChild(const char* key) const
{
    for (uint32_t i = 0; key && i < m_childCount; ++i) {
        if (Same(m_children[i]->m_key, key)) {
            return m_children[i];
        }
    }
    return nullptr;
}

// Null means either that no child has the key or that the child found has no value.
const char* CConfigNode::GetChildValue(const char* key) const
{
    const CConfigNode* child = FindChild(key);
    return child ? child->m_value : nullptr;
}

CConfigNode* CConfigNode::FindChildByName(const char* name) const
{
    for (uint32_t i = 0; name && i < m_childCount; ++i) {
        if (Same(m_children[i]->m_name, name)) {
            return m_children[i];
        }
    }
    return nullptr;
}

CConfigNode* CConfigNode::FindNamedChild(const char* key, const char* name) const
{
    for (uint32_t i = 0; key && name && i < m_childCount; ++i) {
        if (Same(m_children[i]->m_key, key) && Same(m_children[i]->m_name, name)) {
            return m_children[i];
        }
    }
    return nullptr;
}

// Takes ownership only on success; on false the caller still has to delete child. Capacity goes 0,
// 8, 16, 32 and so on.
bool CConfigNode::AppendChild(CConfigNode* child)
{
    if (m_childCount == m_childCapacity) {
        uint32_t capacity = m_childCapacity ? m_childCapacity * 2 : 8;
        auto* grown = static_cast<CConfigNode**>(AiAlloc(sizeof(CConfigNode*) * capacity));
        if (!grown) {
            return false;
        }
        if (m_childCount) {
            std::memcpy(grown, m_children, sizeof(CConfigNode*) * m_childCount);
        }
        AiFree(m_children);
        m_children = grown;
        m_childCapacity = capacity;
    }
    m_children[m_childCount++] = child;
    return true;
}

CConfigNode* CConfigNode::AddChild()
{
    auto* child = new CConfigNode;
    if (child && !AppendChild(child)) {
        delete child;
        return nullptr;
    }
    return child;
}

CConfigNode* CConfigNode::AddChildCopy(const CConfigNode& node)
{
    auto* child = new CConfigNode(node);
    if (child && !AppendChild(child)) {
        delete child;
        return nullptr;
    }
    return child;
}

// Deletes the child as well as unlinking it, so the pointer is dead afterwards. A node that is not
// a direct child is left alone.
void CConfigNode::RemoveChild(CConfigNode* child)
{
    for (uint32_t i = 0; i < m_childCount; ++i) {
        if (m_children[i] == child) {
            // Closes the gap and keeps the order: removing index 1 of 5 moves 5 - 1 - 1 = 3
            // pointers down.
            std::memmove(m_children + i, m_children + i + 1, sizeof(CConfigNode*) * (m_childCount - i - 1));
            --m_childCount;
            delete child;
            return;
        }
    }
}

// Keeps the array and its capacity for reuse; Clear is what frees it.
void CConfigNode::ClearChildren()
{
    for (uint32_t i = 0; i < m_childCount; ++i) {
        delete m_children[i];
    }
    m_childCount = 0;
}

void DeleteConfigNode(CConfigNode* node)
{
    delete node;
}

CConfigNode* AddConfigChild(CConfigNode* node, const char* name, const char* key, const char* value)
{
    if (!node) {
        return nullptr;
    }
    CConfigNode* child = node->AddChild();
    // Any of the three texts may be null. If a copy fails, the half-filled child is removed again,
    // so the parent gains either a complete child or none.
    if (child && !(child->SetName(name) && child->SetKey(key) && child->SetValue(value))) {
        node->RemoveChild(child);
        return nullptr;
    }
    return child;
}

namespace {

locale_t CLocale()
{
    // Created once on first use and kept, so parsing needs no change to the process locale.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

} // namespace

int32_t ConfigToInt(const char* text, int32_t fallback)
{
    // The read's result is ignored: fallback is what remains when the reader stores nothing.
    int32_t value = fallback;
    NumberTextReadInt(text, &value);
    return value;
}

float ConfigToFloat(const char* text, float fallback)
{
    float value = fallback;
    NumberTextReadFloat(text, &value);
    return value;
}

bool ConfigIsNonFiniteNumber(const char* text)
{
    if (!text) {
        return false;
    }
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // Read as the float it becomes: 1e39 overflows to infinity.
    char* end = nullptr;
    // The C locale fixes the decimal point as a dot, whatever locale the host has set.
    const float value = strtof_l(text, &end, CLocale());
    if (end == text) {
        return false;
    }
    while (*end != 0 && blank(*end)) {
        ++end;
    }
    // The number must be the entire text apart from blanks around it: "nan " gives true, while
    // "nan x" and "1.5" give false.
    return *end == 0 && !std::isfinite(value);
}

} // namespace Zelk
