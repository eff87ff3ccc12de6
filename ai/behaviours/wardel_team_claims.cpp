// The escort team's claims on the floor round the VIP: where each member stops on its slot,
// the spare places of the members without one, and the frame's snapshot every member reads,
// so that what one member chooses does not depend on the order the members think in.
#include "ai/behaviours/escort_rest.h"
#include "ai/behaviours/wardel_team.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/world.h"
#include <algorithm>
#include <cmath>

namespace Zelk {

namespace {

// Cells of the spare field visited per frame at most: a few thousand ray casts.
constexpr int32_t kFieldBudget = 64;
// Metres: spare places a body width and this margin apart (spares hold within a few
// centimetres of their places, so that two neighbours stay more than a body width apart).
constexpr float kSpareMargin = 0.06f;
// Metres beyond a body width (the VIP's half and an escort's) that the nearest spare place
// keeps from the VIP: the escorts' keep-out round it and a little.
constexpr float kVipRoom = 0.2f;
// The spare field reaches out to this many times the guard distance.
constexpr float kSpareFarthest = 3.0f;
// A spare's cost of the place it holds, against another: it changes places only for a
// matching clearly better than the one it walks by.
constexpr double kKeepPlace = 0.8;
// The cost of a place a spare may not take (it could not reach it): beyond any walk.
constexpr double kNoPlace = 1e12;

} // namespace

void CWardelTeam::ResolveClaims()
{
    const float now = GetFrameStartTime();
    if (now == m_claimsTime || m_vip == nullptr)
        return;
    m_claimsTime = now;
    m_claimOffsets = m_stopOffsets;
    m_claimHas = m_hasStop;
    m_claimPulled = m_stopPulled;
    m_positions.clear();
    m_still.clear();
    for (auto it = GetMembers().Begin(); it.IsValid() && m_positions.size() < m_capacity; ++it) {
        m_positions.push_back(it.Item()->GetPosition());
        m_still.push_back(it.Item()->GetSpeed() == 0.0f ? 1 : 0);
    }
    const float meter = GetOneMeter();
    const CVec3 vip = m_vip->GetPosition();
    if (m_vip->GetSpeed() != 0.0f) {
        m_spareField.Clear();
        for (size_t i = 0; i < m_hasSpare.size(); ++i)
            m_hasSpare[i] = m_shuns[i] = 0;
        return;
    }
    // A new stand: a new field, and every spare chooses again.
    const float moved = kSpareCell * meter;
    if (!m_spareField.IsStarted() || (m_spareField.GetOrigin() - vip).SquaredLengthXZ() > moved * moved) {
        m_spareFarthest = kSpareFarthest * m_distanceToVip;
        m_spareField.Start(vip, MemberWidth(), SpareFirst(), m_spareFarthest, meter);
        for (size_t i = 0; i < m_hasSpare.size(); ++i)
            m_hasSpare[i] = m_shuns[i] = 0;
    }
    m_spareField.Grow(kFieldBudget);
    ResolveSpares();
}

void CWardelTeam::ResolveSpares()
{
    const CVec3 vip = m_vip->GetPosition();
    const float spacing = SpareSpacing();
    m_spareOrder.clear();
    int32_t shunning = 0;
    for (size_t i = 0; i < m_positions.size(); ++i) {
        if (!m_wantsSpare[i]) {
            m_hasSpare[i] = 0;
            continue;
        }
        const float walk = m_spareField.WalkTo(m_positions[i]);
        m_spareFrom[i] =
            walk >= 0.0f ? walk : m_spareFarthest + std::sqrt((m_positions[i] - vip).SquaredLengthXZ());
        m_spareOrder.push_back(int32_t(i));
        shunning += m_shuns[i];
    }
    // Nearest first: while the field still grows and holds fewer places than spares, the
    // nearest spares are placed.
    std::sort(m_spareOrder.begin(), m_spareOrder.end(), [this](int32_t a, int32_t b) {
        const float wa = m_spareFrom[size_t(a)], wb = m_spareFrom[size_t(b)];
        return wa < wb || (wa == wb && a < b);
    });
    PackSparePlaces(int32_t(m_spareOrder.size()) + shunning);
    // The spares and the places are matched together, for the least sum over the spares of
    // the squared walk to its place (the difference of their walks from the VIP, and the
    // straight line between them): none then crosses another's way to its place, nor walks
    // to the far side of the VIP for a place that one nearer takes.
    const int32_t rows = int32_t(m_spareOrder.size()), columns = int32_t(m_packed.size());
    m_matchCost.assign(size_t(rows) * size_t(columns), 0.0);
    for (int32_t r = 0; r < rows; ++r) {
        const size_t i = size_t(m_spareOrder[size_t(r)]);
        for (int32_t c = 0; c < columns; ++c) {
            const CSparePlace& place = m_packed[size_t(c)];
            const double radial = double(m_spareFrom[i] - place.walk);
            double cost = radial * radial + double((m_positions[i] - place.position).SquaredLengthXZ());
            if (m_hasSpare[i] &&
                (vip + m_spareOffsets[i] - place.position).SquaredLengthXZ() < 0.25f * spacing * spacing)
                cost *= kKeepPlace;
            if (m_shuns[i] && (place.position - m_shunned[i]).SquaredLengthXZ() < spacing * spacing)
                cost = kNoPlace;
            m_matchCost[size_t(r) * size_t(columns) + size_t(c)] = cost;
        }
    }
    const int32_t placed = std::min(rows, columns);
    m_matching.Solve(m_matchCost, placed, columns);
    for (int32_t r = 0; r < rows; ++r) {
        const size_t i = size_t(m_spareOrder[size_t(r)]);
        const int32_t c = r < placed ? m_matching.ColumnOf(r) : -1;
        m_hasSpare[i] = c >= 0 && m_matchCost[size_t(r) * size_t(columns) + size_t(c)] < kNoPlace ? 1 : 0;
        if (m_hasSpare[i])
            m_spareOffsets[i] = m_packed[size_t(c)].position - vip;
    }
}

void CWardelTeam::PackSparePlaces(int32_t count)
{
    // The nearest free places by walk from the VIP, a spare's spacing apart: the free floor
    // filled from the VIP outwards.
    const float spacing = SpareSpacing();
    const CVec3 shift = m_vip->GetPosition() - m_spareField.GetOrigin();
    m_packed.clear();
    for (const CSparePlace& candidate : m_spareField.GetPlaces()) {
        if (int32_t(m_packed.size()) >= count)
            break;
        const CVec3 p = candidate.position + shift;
        bool free = IsSparePlaceFree(p, spacing);
        for (size_t k = 0; k < m_packed.size() && free; ++k)
            free = (m_packed[k].position - p).SquaredLengthXZ() >= spacing * spacing;
        if (free)
            m_packed.push_back({p, candidate.walk});
    }
}

float CWardelTeam::SpareSpacing() const
{
    return MemberWidth() + kSpareMargin * GetOneMeter();
}

float CWardelTeam::SpareFirst() const
{
    return std::fmax(kSpareFirst * GetOneMeter(), MemberWidth() + kVipRoom * GetOneMeter());
}

void CWardelTeam::SetSpareWanted(int32_t member, bool wanted)
{
    if (member >= 0 && size_t(member) < m_wantsSpare.size())
        m_wantsSpare[size_t(member)] = wanted ? 1 : 0;
}

bool CWardelTeam::GetSpareOffset(int32_t member, CVec3& offset) const
{
    if (member < 0 || size_t(member) >= m_hasSpare.size() || !m_hasSpare[size_t(member)])
        return false;
    offset = m_spareOffsets[size_t(member)];
    return true;
}

void CWardelTeam::ShunSparePlace(int32_t member)
{
    if (member < 0 || size_t(member) >= m_hasSpare.size() || !m_hasSpare[size_t(member)] || m_vip == nullptr)
        return;
    m_shunned[size_t(member)] = m_vip->GetPosition() + m_spareOffsets[size_t(member)];
    m_shuns[size_t(member)] = 1;
    m_hasSpare[size_t(member)] = 0;
}

void CWardelTeam::SetStopOffset(int32_t member, const CVec3& offset, bool pulled)
{
    if (member < 0 || size_t(member) >= m_hasStop.size())
        return;
    m_stopOffsets[size_t(member)] = offset;
    m_hasStop[size_t(member)] = 1;
    m_stopPulled[size_t(member)] = pulled ? 1 : 0;
}

void CWardelTeam::DropStopOffset(int32_t member)
{
    if (member >= 0 && size_t(member) < m_hasStop.size())
        m_hasStop[size_t(member)] = 0;
}

bool CWardelTeam::IsStopTaken(const CVec3& point, int32_t member, bool pulled, float spacing) const
{
    if (m_vip == nullptr)
        return false;
    const CVec3 vip = m_vip->GetPosition();
    for (size_t i = 0; i < m_claimHas.size(); ++i) {
        if (int32_t(i) == member || !m_claimHas[i])
            continue;
        const bool first = m_claimPulled[i] == (pulled ? 1 : 0) ? int32_t(i) < member : pulled;
        if (first && (point - vip - m_claimOffsets[i]).SquaredLengthXZ() < spacing * spacing)
            return true;
    }
    return false;
}

bool CWardelTeam::IsSparePlaceFree(const CVec3& point, float spacing) const
{
    const CVec3 vip = m_vip->GetPosition();
    const float least = spacing * spacing;
    const float first = SpareFirst();
    if ((point - vip).SquaredLengthXZ() < first * first)
        return false;
    for (size_t i = 0; i < m_memberOffsets.size(); ++i) {
        if (m_wantsSpare[i])
            continue;
        // A member's guard point counts until it has found where it stops (short of a wall,
        // aside, or on a free place instead).
        const CVec3& stop = m_claimHas[i] ? m_claimOffsets[i] : m_memberOffsets[i];
        if ((m_claimHas[i] || !(m_memberOffsets[i] == CVec3())) &&
            (point - vip - stop).SquaredLengthXZ() < least)
            return false;
    }
    return true;
}

} // namespace Zelk
