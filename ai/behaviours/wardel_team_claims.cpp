// The escort team's claims on the floor round the VIP: where each member stops on its slot,
// the spare places of the members without one, and the frame's snapshot every member reads,
// so that what one member chooses does not depend on the order the members think in.
#include "ai/behaviours/escort_rest.h"
#include "ai/behaviours/wardel_team.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/world.h"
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
// Metres: the bands of the walk from the VIP; a spare takes a place in the nearest band with
// a free one, and in it the one nearest to itself.
constexpr float kSpareBand = 0.2f;
// The spare field reaches out to this many times the guard distance.
constexpr float kSpareFarthest = 3.0f;
// Seconds between the spares' looks for a nearer place (places others left since).
constexpr float kSpareRecheck = 1.0f;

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
        m_spareField.Start(vip, MemberWidth(), SpareFirst(), kSpareFarthest * m_distanceToVip, meter);
        for (size_t i = 0; i < m_hasSpare.size(); ++i)
            m_hasSpare[i] = m_shuns[i] = 0;
    }
    m_spareField.Grow(kFieldBudget);
    ResolveSpares();
}

void CWardelTeam::ResolveSpares()
{
    const float meter = GetOneMeter();
    const CVec3 vip = m_vip->GetPosition();
    const float now = GetFrameStartTime();
    const bool recheck = now >= m_nextSpareCheck;
    if (recheck)
        m_nextSpareCheck = now + kSpareRecheck;
    for (size_t i = 0; i < m_positions.size(); ++i) {
        const int32_t member = int32_t(i);
        if (!m_wantsSpare[i]) {
            m_hasSpare[i] = 0;
            continue;
        }
        if (m_hasSpare[i] && !IsPlaceFree(vip + m_spareOffsets[i], member, SpareSpacing()))
            m_hasSpare[i] = 0;
        // Now and then a spare looks for a place a band nearer the VIP than its own: places
        // that others left since it chose would otherwise stay empty.
        CSparePlace place;
        const float from = m_hasSpare[i] && recheck ? m_spareWalks[i] - kSpareBand * meter : -1.0f;
        if ((!m_hasSpare[i] || from >= 0.0f) && FindSparePlace(member, m_positions[i], from, place) &&
            (!m_hasSpare[i] || place.walk < from)) {
            m_spareOffsets[i] = place.position - vip;
            m_spareWalks[i] = place.walk;
            m_hasSpare[i] = 1;
        }
    }
}

bool CWardelTeam::FindSparePlace(int32_t member, const CVec3& at, float farther, CSparePlace& place) const
{
    const float meter = GetOneMeter();
    const float spacing = SpareSpacing(), band = kSpareBand * meter;
    const CVec3 shift = m_vip->GetPosition() - m_spareField.GetOrigin();
    bool found = false;
    float bestBand = 0.0f, bestDistance = 0.0f;
    for (const CSparePlace& candidate : m_spareField.GetPlaces()) {
        const float b = std::floor(candidate.walk / band);
        if (found && b > bestBand)
            break;
        if (farther >= 0.0f && candidate.walk >= farther)
            break;
        const CVec3 p = candidate.position + shift;
        const float distance = (p - at).SquaredLengthXZ();
        if ((found && distance >= bestDistance) ||
            (m_shuns[size_t(member)] &&
             (p - m_shunned[size_t(member)]).SquaredLengthXZ() < spacing * spacing) ||
            !IsPlaceFree(p, member, spacing))
            continue;
        place = {p, candidate.walk};
        found = true;
        bestBand = b;
        bestDistance = distance;
    }
    return found;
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

bool CWardelTeam::IsPlaceFree(const CVec3& point, int32_t member, float spacing) const
{
    if (m_vip == nullptr)
        return false;
    const CVec3 vip = m_vip->GetPosition();
    const float least = spacing * spacing;
    const float first = SpareFirst();
    if ((point - vip).SquaredLengthXZ() < first * first)
        return false;
    for (size_t i = 0; i < m_memberOffsets.size(); ++i) {
        if (int32_t(i) == member)
            continue;
        // A member's guard point counts until it has found where it stops (short of a wall,
        // aside, or on a free place instead).
        if (!m_claimHas[i] && !m_hasSpare[i] && !(m_memberOffsets[i] == CVec3()) && !m_wantsSpare[i] &&
            (point - vip - m_memberOffsets[i]).SquaredLengthXZ() < least)
            return false;
        if (m_hasSpare[i] && (point - vip - m_spareOffsets[i]).SquaredLengthXZ() < least)
            return false;
        if (m_claimHas[i] && (point - vip - m_claimOffsets[i]).SquaredLengthXZ() < least)
            return false;
    }
    return true;
}

} // namespace Zelk
