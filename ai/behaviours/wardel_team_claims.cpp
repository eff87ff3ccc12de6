// The escort team's claims on the floor round the VIP: where each member stops on its slot,
// the spare places of the members without one, and the frame's snapshot every member reads,
// so that what one member chooses does not depend on the order the members think in.
#include "ai/behaviours/escort_floor.h"
#include "ai/behaviours/escort_rest.h"
#include "ai/behaviours/wardel_team.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/world.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Zelk {

namespace {

// Cells of the spare field visited per frame at most: a few thousand ray casts.
constexpr int32_t kFieldBudget = 128;
// Cells the twin field visits per frame until the VIP's sides meet round the walls, for a few
// seconds of each stand where the VIP plugs an aisle: at 128 a crowd in a single-file aisle
// learnt of the walk round 4 s after the VIP's stop, and a spare of 16 or of 32 was left a walk
// of 0.5-0.9 m beyond free floor.
constexpr int32_t kRoundFieldBudget = 512;
// Metres: spare places a body width and kSpareMargin apart where bodies press on what they
// meet (they hold within a few centimetres of their places, and a body touching another drags
// it), and kSpareRestMargin apart where none does. Those land within a few millimetres of
// their places, so neighbours stay about a body width apart; a wider margin (1.5 cm, then
// 5 mm) left gaps a body fits in between the places along a shelf and in an aisle's mouth,
// and spares stood metres out beyond them.
constexpr float kSpareMargin = 0.06f;
constexpr float kSpareRestMargin = 0.001f;
// Metres beyond a body width (the VIP's half and an escort's) that the nearest spare place
// keeps from the VIP: the escorts' keep-out round it and a little.
constexpr float kVipRoom = 0.2f;
// The spare field reaches out to this many times the guard distance, and a spare's spacing
// further for each member: a corridor holds a spare every spacing along it.
constexpr float kSpareFarthest = 3.0f;
// A spare's cost of the place it walks to, against another: it changes places only for a
// matching clearly better.
constexpr double kKeepPlace = 0.5;
// Metres from its place within which a spare stands on it: its place is no longer matched.
constexpr float kSpareArrived = 0.1f;
// Seconds for which a spare keeps a place it was given, walking or not.
constexpr float kSpareKept = 2.0f;
// Spacings from a spare held back within which one standing on its place trades with it.
constexpr float kSpareTradeReach = 1.5f;
// Places a spare could not reach after which it stands on the nearest spot with room, and
// how far (spacings) it looks for one: bodies at rest all round it, it tried place after place
// for half a minute (two spares that walked through each other in an aisle's mouth, hemmed in
// by the guards and spares round them).
constexpr int32_t kHemmedTries = 2;
constexpr float kHemmedReach = 2.0f;
// Seconds between two spares' moves to a free place nearer the VIP.
constexpr float kSpareMoveEvery = 0.5f;
// Spacings from a free place within which a spare may move to it, walking straight past the
// bodies standing round it: at two, a spare that came in last, past a free place beside a
// guard in an aisle (shut to a spare while others still came in), stood 1.6 m beyond it in
// the aisle's mouth, where no place lies, for good.
constexpr float kSpareMoveReach = 3.0f;
// Spacings from a guard within which a spare farther out takes its point when the guard
// steps into a hole: across an aisle's mouth, the crowd beyond stands more than a body off.
constexpr float kSpareTakerReach = 4.0f;
// Metres less than a body's width that the room beside a body standing by its way must be
// for a spare to slide past it: bodies rest a few millimetres off their places and walls.
constexpr float kSqueezeSlack = 0.02f;
// Metres by which a spare's walk round the walls to a place past the VIP may be longer than
// its walk and the place's from the VIP (through the VIP, were it not there): about the walk
// round a body in the open. A spare farther round stands on its own side.
constexpr float kRoundSlack = 1.5f;
// Metres of walk from the VIP by which a spare sent round stands nearer than on its own side.
constexpr float kRoundGain = 0.5f;
// Free places packed beyond the spares' own: the holes a spare may move up to.
constexpr int32_t kHolesTried = 4;
// Metres of walk from the VIP by which a free place lies nearer than a spare's for it to move:
// a hole that only spares a little farther out stand beside moves out to the crowd's edge
// spare by spare (at 0.3 m, a corridor's crowd of 32 left a place 1 m nearer than its edge).
constexpr float kSpareBand = 0.1f;
// Spacings between the places of two spares next to each other in a file that shifts into a
// hole the crowd at rest seals off, and the most spares such a file holds.
constexpr float kShiftReach = 1.5f;
constexpr int32_t kShiftLongest = 8;
// A place short of the spacing from its neighbours tries the spots round it within its cell,
// kEaseSteps rings of a (2 kEaseSteps)th of a cell apart; the spot it takes keeps kEaseSlack
// metres beyond the spacing, as the sums in single precision round either way.
constexpr int32_t kEaseSteps = 2;
constexpr float kEaseSlack = 0.002f;
// The cost of a place a spare may not take (it could not reach it): beyond any walk.
constexpr double kNoPlace = 1e12;
// The cost added to a place the bodies at rest shut a spare off from: beyond any squared walk
// on a level (200 m a side), below kNoPlace. It takes one only where none other is left: the
// way may open as the others move, and a spare given no place walks to the VIP, into the crowd.
constexpr double kShutOffPlace = 1e6;

// True when `place` lies within `spacing` (horizontally) of one of `places`.
bool NearAnyOf(const std::vector<CVec3>& places, const CVec3& place, float spacing)
{
    for (const CVec3& p : places)
        if ((p - place).SquaredLengthXZ() < spacing * spacing)
            return true;
    return false;
}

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
    m_crowdPresses = std::find(m_presses.begin(), m_presses.end(), uint8_t(1)) != m_presses.end();
    m_positions.clear();
    m_still.clear();
    m_atRest.clear();
    for (auto it = GetMembers().Begin(); it.IsValid() && m_positions.size() < m_capacity; ++it) {
        const bool still = it.Item()->GetSpeed() == 0.0f;
        m_atRest.push_back(still && m_onTarget[m_positions.size()] ? 1 : 0);
        m_positions.push_back(it.Item()->GetPosition());
        m_still.push_back(still ? 1 : 0);
    }
    const float meter = GetOneMeter();
    const CVec3 vip = m_vip->GetPosition();
    if (m_vip->GetSpeed() != 0.0f) {
        m_spareField.Clear();
        m_roundField.Clear();
        ForgetStand();
        return;
    }
    // A new stand: a new field, and every spare chooses again.
    const float moved = kSpareCell * meter;
    if (!m_spareField.IsStarted() || (m_spareField.GetOrigin() - vip).SquaredLengthXZ() > moved * moved) {
        m_spareFarthest = kSpareFarthest * m_distanceToVip + float(m_capacity) * SpareSpacing();
        const float touching = 0.5f * (BodyWidthOf(m_vip, meter) + MemberWidth());
        m_spareField.Start(vip, MemberWidth(), SpareFirst(), m_spareFarthest, touching, meter);
        // Bodies that press on what they meet make their own way (SendSparesRoundVip).
        m_roundField.Clear();
        if (!m_crowdPresses)
            m_roundField.Start(vip, MemberWidth(), SpareFirst(), m_spareFarthest, touching, meter);
        ForgetStand();
        m_spareShort = true;
        std::fill(m_lanes.begin(), m_lanes.end(), uint8_t(0));
        std::fill(m_roundLanes.begin(), m_roundLanes.end(), uint8_t(0));
    }
    // Once every member stands still, the spares on their places, nobody walks through a door
    // any more: a spare may take a free place that shuts one beside a guard, for the rest of
    // the stand (on a warehouse the place in a cross aisle beside a guard's stop was left, and
    // nine spares of 32 stood 3.0-3.7 m from the VIP beyond it).
    if (!m_teamRested) {
        bool rested = true;
        for (size_t i = 0; i < m_positions.size() && rested; ++i)
            rested = (m_wantsSpare[i] ? m_atRest[i] : m_still[i]) != 0;
        m_teamRested = rested;
    }
    // The field grows only while the places it holds fall short of the spares: the walk out
    // to every place a team could want may reach tens of metres. Its twin grows on until the
    // floors of the VIP's sides meet round the walls, for the walks round (SendSparesRoundVip):
    // the spares' own floor stays as it was.
    if (m_spareShort)
        m_spareField.Grow(kFieldBudget);
    if (m_roundField.IsStarted() && !m_roundField.SidesMet())
        m_roundField.Grow(kRoundFieldBudget);
    // The side each member last stood on: a guard held beside the VIP stands on none.
    for (size_t i = 0; i < m_positions.size() && m_roundField.IsStarted(); ++i)
        if (const int32_t side = m_roundField.SideOf(m_positions[i]); side >= 0)
            m_memberSide[i] = side;
    ResolveSpares();
}

void CWardelTeam::ForgetStand()
{
    m_steppedInto.clear();
    m_shiftedInto.clear();
    m_teamRested = false;
    m_nextRoundSend = 0.0f;
    for (size_t i = 0; i < m_hasSpare.size(); ++i)
        m_hasSpare[i] = m_shuns[i] = m_pluggedByVip[i] = m_goesRound[i] = 0;
    std::fill(m_pluggedSide.begin(), m_pluggedSide.end(), -1);
    std::fill(m_memberSide.begin(), m_memberSide.end(), -1);
}

void CWardelTeam::ResolveSpares()
{
    const CVec3 vip = m_vip->GetPosition();
    const float spacing = SpareSpacing();
    m_spareOrder.clear();
    for (size_t i = 0; i < m_positions.size(); ++i) {
        if (!m_wantsSpare[i]) {
            m_hasSpare[i] = 0;
            continue;
        }
        const float walk = m_spareField.WalkTo(m_positions[i]);
        m_spareFrom[i] =
            walk >= 0.0f ? walk : m_spareFarthest + std::sqrt((m_positions[i] - vip).SquaredLengthXZ());
        m_spareOrder.push_back(int32_t(i));
    }
    // Nearest first: while the field still grows and holds fewer places than spares, the
    // nearest spares are placed.
    std::sort(m_spareOrder.begin(), m_spareOrder.end(), [this](int32_t a, int32_t b) {
        const float wa = m_spareFrom[size_t(a)], wb = m_spareFrom[size_t(b)];
        return wa < wb || (wa == wb && a < b);
    });
    // The places of the spares standing on them stay theirs while they are free; beyond them
    // a place for every spare walking (and one more for each that keeps off a place it could
    // not reach), and one more, the nearest left free.
    SplitFloorByRestingBodies();
    SendSparesRoundVip();
    int32_t shunning = 0;
    for (const int32_t member : m_spareOrder)
        shunning += std::min<int32_t>(m_shuns[size_t(member)], kShunsKept);
    const int32_t wanted = int32_t(m_spareOrder.size()) + shunning;
    PackSparePlaces(wanted + kHolesTried);
    TradeBlockedPlaces();
    // The walking spares and the free places are matched together, for the least sum over
    // the spares of the squared walk to its place (the difference of their walks from the
    // VIP, and the straight line between them): none then crosses another's way to its
    // place, nor walks to the far side of the VIP for a place that one nearer takes.
    m_matchRows.clear();
    m_matchColumns.clear();
    for (const int32_t member : m_spareOrder)
        if (m_wantsSpare[size_t(member)] &&
            std::find(m_packedBy.begin(), m_packedBy.end(), member) == m_packedBy.end())
            m_matchRows.push_back(member);
    for (size_t c = 0; c < m_packed.size() && int32_t(c) < wanted + m_shunnedPacked; ++c)
        if (m_packedBy[c] < 0)
            m_matchColumns.push_back(int32_t(c));
    const size_t rows = m_matchRows.size(), columns = m_matchColumns.size();
    m_matchCost.assign(rows * columns, 0.0);
    for (size_t r = 0; r < rows; ++r) {
        const size_t i = size_t(m_matchRows[r]);
        for (size_t c = 0; c < columns; ++c) {
            const CSparePlace& place = m_packed[size_t(m_matchColumns[c])];
            const double radial = double(m_spareFrom[i] - place.walk);
            double cost = radial * radial + double((m_positions[i] - place.position).SquaredLengthXZ());
            if (m_hasSpare[i] &&
                (vip + m_spareOffsets[i] - place.position).SquaredLengthXZ() < 0.25f * spacing * spacing)
                cost *= kKeepPlace;
            if (!CanReach(int32_t(i), place.position))
                cost += kShutOffPlace;
            if (Shuns(int32_t(i), place.position))
                cost = kNoPlace;
            m_matchCost[r * columns + c] = cost;
        }
    }
    const size_t placed = std::min(rows, columns);
    m_matching.Solve(m_matchCost, int32_t(placed), int32_t(columns));
    for (size_t r = 0; r < rows; ++r) {
        const size_t i = size_t(m_matchRows[r]);
        const int32_t c = r < placed ? m_matching.ColumnOf(int32_t(r)) : -1;
        m_hasSpare[i] = c >= 0 && m_matchCost[r * columns + size_t(c)] < kNoPlace ? 1 : 0;
        if (!m_hasSpare[i])
            continue;
        const CVec3 offset = m_packed[size_t(m_matchColumns[size_t(c)])].position - vip;
        if (!((offset - m_spareOffsets[i]).SquaredLengthXZ() < 0.25f * spacing * spacing))
            m_spareKept[i] = GetFrameStartTime() + kSpareKept;
        m_spareOffsets[i] = offset;
        m_packedBy[size_t(m_matchColumns[size_t(c)])] = int32_t(i);
    }
    MoveSpareInwards();
}

void CWardelTeam::TradeBlockedPlaces()
{
    // A spare that could not reach its place is most often held back by one standing on a
    // place beside it, in its way: the two trade. The one standing walks on to the place the
    // other could not reach (it stood between them), the one held back steps onto the place
    // beside it. Nobody walks through the others, and no pocket of standing spares keeps a
    // spare inside it.
    const float spacing = SpareSpacing();
    const float now = GetFrameStartTime();
    const CVec3 vip = m_vip->GetPosition();
    for (const int32_t member : m_spareOrder) {
        const size_t i = size_t(member);
        if (!m_blocked[i])
            continue;
        m_blocked[i] = 0;
        CVec3 spot;
        if (m_shuns[i] >= kHemmedTries && RoomNear(member, spot)) {
            m_packed.push_back({spot, m_spareField.WalkTo(spot)});
            m_packedBy.push_back(member);
            m_hasSpare[i] = 1;
            m_spareOffsets[i] = spot - vip;
            m_spareKept[i] = now + kSpareKept;
            continue;
        }
        const CVec3 wanted = m_shunned[i * kShunsKept + (m_shuns[i] + kShunsKept - 1) % kShunsKept];
        const float away = (wanted - m_positions[i]).SquaredLengthXZ();
        size_t best = m_packed.size();
        float bestDistance = kSpareTradeReach * spacing * kSpareTradeReach * spacing;
        for (size_t c = 0; c < m_packed.size(); ++c) {
            // One in its way: beside it and nearer to the place it could not reach, and not held
            // back from that place itself (two spares short of a place past a guard in a maze's
            // door handed it to each other and back for 40 s, and ended 0.3 m apart).
            const float distance = (m_packed[c].position - m_positions[i]).SquaredLengthXZ();
            if (m_packedBy[c] >= 0 && m_packedBy[c] != member && distance < bestDistance &&
                (m_packed[c].position - wanted).SquaredLengthXZ() < away && !Shuns(m_packedBy[c], wanted)) {
                best = c;
                bestDistance = distance;
            }
        }
        if (best == m_packed.size()) {
            GuardTradesWithBlocked(member, wanted);
            continue;
        }
        // The one held back stands where it is until the other has left its place (the host
        // does not part two bodies): the place is then matched again, to it as the nearest.
        const size_t other = size_t(m_packedBy[best]);
        m_packedBy[best] = member;
        m_hasSpare[i] = 1;
        m_spareOffsets[i] = m_positions[i] - vip;
        m_spareKept[i] = now + kSpareKept;
        // The other takes the place given up, where it is still free; else it is matched anew.
        m_hasSpare[other] = 0;
        bool free = IsSparePlaceFree(wanted, spacing);
        for (size_t c = 0; c < m_packed.size() && free; ++c)
            free = (m_packed[c].position - wanted).SquaredLengthXZ() >= spacing * spacing;
        if (free) {
            m_packed.push_back({wanted, m_spareField.WalkTo(wanted)});
            m_packedBy.push_back(int32_t(other));
            m_hasSpare[other] = 1;
            m_spareOffsets[other] = wanted - vip;
            m_spareKept[other] = now + kSpareKept;
        }
    }
}

void CWardelTeam::GuardTradesWithBlocked(int32_t member, const CVec3& wanted)
{
    // Once a stand for each place: one the guard could not reach either would pass between
    // the two back and forth.
    const float spacing = SpareSpacing();
    if (NearAnyOf(m_steppedInto, wanted, spacing))
        return;
    // In its way: within a body width of its line to the place, which it is short of by more.
    const size_t i = size_t(member);
    const float width = MemberWidth();
    if ((wanted - m_positions[i]).SquaredLengthXZ() <= width * width)
        return;
    int32_t guard = -1;
    float guardDistance = kSpareTradeReach * spacing * kSpareTradeReach * spacing;
    for (size_t g = 0; g < m_positions.size(); ++g) {
        if (!RestsOnStop(g, spacing))
            continue;
        const float distance = (m_positions[g] - m_positions[i]).SquaredLengthXZ();
        if (distance < guardDistance && DistanceToSegment(m_positions[g], m_positions[i], wanted) < width &&
            WalksStraightTo(int32_t(g), wanted)) {
            guard = int32_t(g);
            guardDistance = distance;
        }
    }
    if (guard < 0)
        return;
    // The place, packed again as a free one since it was shunned, or added where still free.
    size_t c = 0;
    while (c < m_packed.size() &&
           (m_packed[c].position - wanted).SquaredLengthXZ() >= 0.25f * spacing * spacing)
        ++c;
    if (c == m_packed.size()) {
        if (!IsSparePlaceFree(wanted, spacing) || !ApartFromPacked(wanted, spacing))
            return;
        m_packed.push_back({wanted, m_spareField.WalkTo(wanted)});
        m_packedBy.push_back(-1);
    }
    if (m_packedBy[c] >= 0)
        return;
    GuardTakesPlace(guard, member, c);
}

bool CWardelTeam::RoomNear(int32_t member, CVec3& spot) const
{
    const CVec3 from = m_positions[size_t(member)];
    const float spacing = SpareSpacing(), least = spacing * spacing;
    const float step = kSpareCell * GetOneMeter();
    const float reach = kHemmedReach * spacing;
    const int32_t cells = int32_t(std::ceil(reach / step));
    // The member's own place is not among the packed ones: it was shunned.
    const auto apart = [&](const CVec3& p) {
        if (Shuns(member, p) || !ApartFromPacked(p, spacing))
            return false;
        for (size_t j = 0; j < m_positions.size(); ++j)
            if (int32_t(j) != member && (m_positions[j] - p).SquaredLengthXZ() < least)
                return false;
        return true;
    };
    // The nearest spot on a grid of the field's cells round where it stands that is a free place
    // by the rules its place is kept by: a spot beside a guard's door, taken away again on the
    // next frame, was given back every 2 s, and the crowd of 32 on a warehouse never came to
    // rest. Those rules are tried last, after the ray between: they may cast rays of their own.
    float best = -1.0f;
    for (int32_t i = -cells; i <= cells; ++i)
        for (int32_t j = -cells; j <= cells; ++j) {
            const CVec3 p = from + CVec3(float(i) * step, 0.0f, float(j) * step);
            const float distance = (p - from).SquaredLengthXZ();
            if (distance <= reach * reach && (best < 0.0f || distance < best) && apart(p) &&
                m_spareField.WalkTo(p) >= 0.0f && m_spareField.SpareFits(p) && !WallBetween(from, p) &&
                IsSparePlaceFree(p, spacing)) {
                best = distance;
                spot = p;
            }
        }
    return best >= 0.0f;
}

void CWardelTeam::MoveSpareInwards()
{
    // Now and then the spare nearest to a free place, of those a band or more farther out,
    // moves to it: places that others left since they were given would otherwise stay empty
    // while spares stand farther out. One at a time, and only from beside it, so that none
    // walks through the others standing: the place it leaves is filled in turn from farther
    // out. The nearest free place first; one that no spare can take (behind the VIP in a
    // single-file aisle, or past a guard) is passed over for the next, else it held every
    // spare of the crowd where it stood. A spare moves only where it walks straight past the
    // bodies standing round it: one sent round a guard's corner to a hole failed, was given its
    // old place back and sent again, every 4 s for half a minute. So walking straight, it moves
    // to a place it once could not reach as well: in a single-file aisle a spare found stuck on
    // its first step kept off the place a body ahead of it, the guard stepped into it instead,
    // and the file behind the guard was never filled again.
    const float now = GetFrameStartTime();
    if (now < m_nextSpareMove)
        return;
    m_nextSpareMove = now + kSpareMoveEvery;
    const float band = kSpareBand * GetOneMeter();
    const float reach = kSpareMoveReach * SpareSpacing();
    bool first = true;
    for (size_t free = 0; free < m_packed.size(); ++free) {
        if (m_packedBy[free] >= 0)
            continue;
        const CSparePlace& hole = m_packed[free];
        int32_t best = -1;
        float bestDistance = 0.0f;
        for (size_t c = 0; c < m_packed.size(); ++c) {
            const int32_t member = m_packedBy[c];
            if (member < 0 || m_packed[c].walk < hole.walk + band)
                continue;
            const float distance = (m_positions[size_t(member)] - hole.position).SquaredLengthXZ();
            if (distance > reach * reach || (best >= 0 && distance >= bestDistance) ||
                !WalksStraightTo(member, hole.position))
                continue;
            best = member;
            bestDistance = distance;
        }
        if (best >= 0) {
            m_spareOffsets[size_t(best)] = hole.position - m_vip->GetPosition();
            m_spareKept[size_t(best)] = now + kSpareKept;
            return;
        }
        // Bodies that press on one another make their own way past a guard, shoving it.
        if (first && !m_crowdPresses && GuardStepsIntoHole(free))
            return;
        first = false;
        if (!m_crowdPresses && ShiftSparesIntoHole(free))
            return;
    }
    StepSpareInwards();
}

bool CWardelTeam::ShiftSparesIntoHole(size_t hole)
{
    // A hole the crowd at rest seals off (by a door's jamb, every spare beyond it standing in
    // the door; in a pocket between a guard, a wall and the spares): none farther out walks
    // straight to it, and spares stood up to 1.4 m of walk beyond it for good. A file of spares
    // shifts along instead, each into the place of the one ahead, the first into the hole, and
    // the last leaves a place a band farther out than the hole. Only spares at rest on their
    // places join it (it shifts while others still come in: shifting only once every spare stood
    // still, a crowd by a door settled 21.9 s after the VIP's stop), once a stand for each hole.
    const CSparePlace target = m_packed[hole];
    const float spacing = SpareSpacing();
    if (NearAnyOf(m_shiftedInto, target.position, spacing))
        return false;
    const float reach = kShiftReach * spacing;
    const float band = kSpareBand * GetOneMeter();
    // Breadth first from the hole: a spare joins the file when it walks straight to the place
    // that the last one to join leaves (that one's body aside).
    m_shiftInto.assign(m_packed.size(), -1);
    m_shiftLength.assign(m_packed.size(), 0);
    // The file ends at the place farthest out that it reaches: the hole it leaves there is
    // filled from farther out still, or is the crowd's edge. Ended at the first place a band
    // farther out, the hole moved out a band at a time, a shift every few seconds: a warehouse
    // crowd of 32 settled 21.1 s after the VIP's stop, two spares 7 m out past free floor.
    size_t end = m_packed.size();
    m_shiftQueue.assign(1, hole);
    for (size_t next = 0; next < m_shiftQueue.size(); ++next) {
        const size_t c = m_shiftQueue[next];
        for (size_t d = 0; d < m_packed.size(); ++d) {
            const int32_t member = m_packedBy[d];
            if (member < 0 || d == hole || m_shiftInto[d] >= 0 || !m_atRest[size_t(member)] ||
                (m_positions[size_t(member)] - m_packed[c].position).SquaredLengthXZ() > reach * reach ||
                !WalksStraightTo(member, m_packed[c].position, m_packedBy[c]))
                continue;
            m_shiftInto[d] = int32_t(c);
            m_shiftLength[d] = m_shiftLength[c] + 1;
            if (m_packed[d].walk >= target.walk + band &&
                (end == m_packed.size() || m_packed[d].walk > m_packed[end].walk))
                end = d;
            if (m_shiftLength[d] < kShiftLongest)
                m_shiftQueue.push_back(d);
        }
    }
    if (end == m_packed.size())
        return false;
    const float kept = GetFrameStartTime() + kSpareKept;
    for (size_t e = end; e != hole; e = size_t(m_shiftInto[e])) {
        const size_t by = size_t(m_packedBy[e]);
        m_spareOffsets[by] = m_packed[size_t(m_shiftInto[e])].position - m_vip->GetPosition();
        m_spareKept[by] = kept;
    }
    m_shiftedInto.push_back(target.position);
    return true;
}

void CWardelTeam::StepSpareInwards()
{
    // The free places lie on the field's cells, a spacing from the places taken: a spare that
    // stands a little short of the spacing from a nearer spot keeps it from being one. Between
    // a guard in an aisle's mouth and a spare beside it, the spot in front of the aisle lay
    // half a body from the spare and a walk of 0.6 m nearer the VIP, and the spare stood on.
    // The spares step nearest first, all at once, each into the room the one before it left:
    // a file in an aisle closes up in one go rather than spare by spare. They step while the
    // others still come in: stepping only once the team rested, the crowd moved again after
    // it, and a 21 m warehouse's crowd of 32 settled 31 s after the VIP's stop.
    const float spacing = SpareSpacing(), least = spacing * spacing;
    const float band = kSpareBand * GetOneMeter();
    const float step = kSpareCell * GetOneMeter();
    const int32_t cells = int32_t(std::ceil(spacing / step));
    const float width = MemberWidth();
    m_onPlace.assign(m_positions.size(), 0);
    for (const int32_t member : m_packedBy)
        if (member >= 0)
            m_onPlace[size_t(member)] = 1;
    for (size_t c = 0; c < m_packed.size(); ++c) {
        const int32_t member = m_packedBy[c];
        if (member < 0 || !m_atRest[size_t(member)])
            continue;
        const CVec3 from = m_packed[c].position;
        CSparePlace best{from, m_packed[c].walk - band};
        for (int32_t i = -cells; i <= cells; ++i)
            for (int32_t j = -cells; j <= cells; ++j) {
                const CVec3 p = from + CVec3(float(i) * step, 0.0f, float(j) * step);
                if ((p - from).SquaredLengthXZ() > least)
                    continue;
                const float walk = m_spareField.WalkTo(p);
                if (walk < 0.0f || walk >= best.walk)
                    continue;
                bool apart = ApartFromPacked(p, spacing, c);
                // Bodies on no place (the guards) stand where they stand.
                for (size_t k = 0; k < m_positions.size() && apart; ++k)
                    apart = m_onPlace[k] || (m_positions[k] - p).SquaredLengthXZ() >= least;
                if (apart && m_spareField.RoomForSpare(p) && IsSparePlaceFree(p, spacing) &&
                    BodyWalksStraight(from, p, 0.5f * width))
                    best = {p, walk};
            }
        if (best.walk < m_packed[c].walk - band) {
            m_spareOffsets[size_t(member)] = best.position - m_vip->GetPosition();
            m_spareKept[size_t(member)] = GetFrameStartTime() + kSpareKept;
            m_packed[c] = best;
        }
    }
}

bool CWardelTeam::WalksStraightTo(int32_t member, const CVec3& to, int32_t leaving)
{
    // A body slides along one it meets: it is held back by one standing in its way, or by two
    // on either side of its way with less than a body width between them.
    const CVec3 from = m_positions[size_t(member)];
    const float width = MemberWidth();
    const CVec3 along = to - from;
    m_beside.clear();
    for (size_t j = 0; j < m_positions.size(); ++j) {
        if (int32_t(j) == member || int32_t(j) == leaving || !m_still[j])
            continue;
        const float off = DistanceToSegment(m_positions[j], from, to);
        if (off < 0.5f * width)
            return false;
        if (off < width)
            m_beside.push_back(j);
    }
    for (const size_t a : m_beside)
        for (const size_t b : m_beside) {
            const CVec3 pa = m_positions[a] - from, pb = m_positions[b] - from;
            const bool across = (along.x * pa.z - along.z * pa.x) * (along.x * pb.z - along.z * pb.x) < 0.0f;
            if (across && (m_positions[a] - m_positions[b]).SquaredLengthXZ() < 4.0f * width * width)
                return false;
        }
    // Nor past the standing VIP: a spare moved up to a hole on the VIP's far side, 1.3 m off,
    // could not pass it, was given its place back and moved again, for a minute and more.
    if (!OnOwnSide(from, to))
        return false;
    // Nor does it slide past one beside its way where a wall stands as near on the other side:
    // a spare sent to a hole beside a guard in a 1.6 m aisle, the guard's square less than a
    // body width off the shelf, walked round the guard instead, and the aisle's file closed up
    // hole by hole, every 8 s, for half a minute. The walls are tried last: their tests cast
    // rays, and this runs for spares and free places twice a second.
    const float squeeze = width - kSqueezeSlack * GetOneMeter();
    for (const size_t b : m_beside) {
        const CVec3 body = m_positions[b];
        const CVec3 at = NearestOnSegment(body, from, to);
        const float off = std::sqrt((at - body).SquaredLengthXZ());
        if (off > 0.0f && !BodyFits(body + (at - body) * (width / off), 0.5f * squeeze))
            return false;
    }
    return BodyWalksStraight(from, to, 0.5f * width);
}

bool CWardelTeam::RestsOnStop(size_t member, float spacing) const
{
    return !m_wantsSpare[member] && !(m_memberOffsets[member] == CVec3()) && m_still[member] &&
           m_claimHas[member] &&
           (m_positions[member] - m_vip->GetPosition() - m_claimOffsets[member]).SquaredLengthXZ() <=
               0.25f * spacing * spacing;
}

bool CWardelTeam::GuardStepsIntoHole(size_t hole)
{
    const CVec3 vip = m_vip->GetPosition();
    CSparePlace place = m_packed[hole];
    const float spacing = SpareSpacing();
    // Once a stand for each hole: one the guard that stepped in could not reach (past the VIP
    // standing in a single-file aisle's mouth) would pass between two guards back and forth.
    if (NearAnyOf(m_steppedInto, place.position, spacing))
        return false;
    const float takerReach = kSpareTakerReach * spacing;
    const float band = kSpareBand * GetOneMeter();
    // The guard nearest the place, standing on its stop farther out, within the guard distance,
    // that walks straight to it: one 2 m off, across a crates crowd, pressed through it, and
    // files of spares shifted in behind it for 10 s.
    int32_t guard = -1;
    float guardDistance = m_distanceToVip * m_distanceToVip;
    float guardWalk = 0.0f;
    for (size_t i = 0; i < m_positions.size(); ++i) {
        const float distance = (m_positions[i] - place.position).SquaredLengthXZ();
        if (!RestsOnStop(i, spacing) || distance > guardDistance)
            continue;
        const float walk = m_spareField.WalkTo(m_positions[i]);
        // Nor past the standing VIP, as a spare moving up: guards at their points in a cross
        // aisle stepped into the holes beyond the VIP in its aisle, one after another, pressed on
        // it and gave them up.
        if (walk < place.walk + band || !OnOwnSide(m_positions[i], place.position) ||
            !WalksStraightTo(int32_t(i), place.position))
            continue;
        guard = int32_t(i);
        guardDistance = distance;
        guardWalk = walk;
    }
    if (guard < 0)
        return false;
    // The spare nearest the guard, on a place farther out than it, that walks straight to the
    // guard's stop: a crates crowd's guard handed its point to one 2 m off across the crowd,
    // which pressed through it for 8 s, and the lane it kept sent five spares off their places.
    const CVec3 stop = m_positions[size_t(guard)];
    size_t taker = m_packed.size();
    float takerDistance = takerReach * takerReach;
    for (size_t c = 0; c < m_packed.size(); ++c) {
        const int32_t member = m_packedBy[c];
        if (member < 0 || m_packed[c].walk < guardWalk)
            continue;
        const float distance = (m_positions[size_t(member)] - stop).SquaredLengthXZ();
        if (distance < takerDistance && WalksStraightTo(member, stop, guard)) {
            taker = c;
            takerDistance = distance;
        }
    }
    if (taker == m_packed.size())
        return false;
    // The spare that takes the point claims the point itself until it has found its stop
    // there: a hole found free of the guard's stop a hair nearer the point than the spacing
    // (0.6003 m) was taken from the guard again on the next frame, and stayed empty for good.
    // It moves off the point by what it is short, where that is a small part of a cell. Where
    // the spares round it leave no such spot, the point moves instead, onto where the guard
    // rests (a guard comes to rest within its goal of the point): a hole found a spacing from
    // the guard, 4 cm off its point, lay 0.589 m from the point and stayed empty for good, and
    // seven spares of 32 stood a walk of a metre beyond it.
    // A guard whose stop settled aside from its point (out of an aisle's mouth) hands that stop
    // on with the point, and the spare claims it at once: a hole a spacing from the stop but
    // 0.44 m from the point was never stepped into, and two spares of 16 stood a walk of a
    // metre beyond it.
    CVec3& offset = m_memberOffsets[size_t(guard)];
    const CVec3 point = vip + offset;
    const CVec3 restOffset = m_claimOffsets[size_t(guard)];
    const CVec3 rest = vip + restOffset;
    const float goal = kSlotGoal * GetOneMeter();
    const bool aside = (rest - point).SquaredLengthXZ() > goal * goal &&
                       (place.position - rest).SquaredLengthXZ() >= spacing * spacing;
    const float gap = std::sqrt((place.position - point).SquaredLengthXZ());
    if (gap < spacing && !aside) {
        if (spacing - gap > goal)
            return false;
        const CVec3 off = point + (place.position - point) * (spacing / gap);
        if (IsSparePlaceFree(off, spacing) && ApartFromPacked(off, spacing, hole) &&
            m_spareField.RoomForSpare(off))
            m_packed[hole].position = off;
        else if ((rest - point).SquaredLengthXZ() <= goal * goal &&
                 (place.position - rest).SquaredLengthXZ() >= spacing * spacing)
            offset = CVec3(rest.x - vip.x, offset.y, rest.z - vip.z);
        else
            return false;
    }
    const int32_t spare = m_packedBy[taker];
    const uint8_t pulled = m_claimPulled[size_t(guard)];
    m_packedBy[taker] = -1;
    GuardTakesPlace(guard, spare, hole);
    if (aside) {
        m_stopOffsets[size_t(spare)] = m_claimOffsets[size_t(spare)] = restOffset;
        m_stopPulled[size_t(spare)] = m_claimPulled[size_t(spare)] = pulled;
        m_hasStop[size_t(spare)] = m_claimHas[size_t(spare)] = 1;
    }
    return true;
}

void CWardelTeam::GuardTakesPlace(int32_t guard, int32_t spare, size_t place)
{
    const CVec3 position = m_packed[place].position;
    m_steppedInto.push_back(position);
    HandGuardPoint(guard, spare);
    m_hasSpare[size_t(spare)] = 0;
    m_packedBy[place] = guard;
    m_hasSpare[size_t(guard)] = 1;
    m_spareOffsets[size_t(guard)] = position - m_vip->GetPosition();
    m_spareKept[size_t(guard)] = GetFrameStartTime() + kSpareKept;
}

void CWardelTeam::PackSparePlaces(int32_t count)
{
    const float now = GetFrameStartTime();
    const float spacing = SpareSpacing();
    const CVec3 vip = m_vip->GetPosition();
    const CVec3 shift = vip - m_spareField.GetOrigin();
    m_packed.clear();
    m_packedBy.clear();
    // The places of the spares that stand on them, were given them a moment ago or walk round
    // the walls to them, while they are free; the spares nearest the VIP first.
    const float arrived = kSpareArrived * GetOneMeter();
    for (const int32_t member : m_spareOrder) {
        const size_t i = size_t(member);
        const CVec3 p = vip + m_spareOffsets[i];
        const bool away = (m_positions[i] - p).SquaredLengthXZ() > arrived * arrived;
        if (!m_hasSpare[i] || !away)
            m_goesRound[i] = 0;
        if (!m_hasSpare[i] || (away && now >= m_spareKept[i] && !m_goesRound[i]))
            continue;
        // One at rest on its place keeps it while a stop beside it comes no nearer than a
        // guard's goal inside the spacing: a guard resting a few centimetres off its stop claims
        // where it stands now and then, and the spare beside it was sent off and back twice a
        // second to the end of the run.
        const bool rests = m_atRest[i] && (m_positions[i] - p).SquaredLengthXZ() <= arrived * arrived;
        const float stopsApart = rests ? spacing - kSlotGoal * GetOneMeter() : spacing;
        m_hasSpare[i] = IsSparePlaceFree(p, stopsApart) && ApartFromPacked(p, spacing) ? 1 : 0;
        m_goesRound[i] &= m_hasSpare[i];
        if (m_hasSpare[i]) {
            m_packed.push_back({p, m_spareField.WalkTo(p)});
            m_packedBy.push_back(member);
        }
    }
    // Then the nearest free places by walk from the VIP, a spacing apart: the free floor
    // filled from the VIP outwards. Once the spares all stand at rest, a place a little short
    // of the spacing between them eases within its cell into a hole they leave; while they
    // still come in, places packed that tight close the lanes between them.
    bool atRest = !m_crowdPresses;
    for (const int32_t member : m_spareOrder)
        atRest = atRest && m_atRest[size_t(member)];
    // A place beyond the VIP from a spare still to be placed whose way the VIP plugged is no
    // place for it, nor one that every spare still to be placed keeps off (Shuns): one more is
    // packed further out. A spare that stalled a little short of its place, the crowd at rest,
    // kept off the only free places (its own and the one beside it) and stood with none for
    // 20 s, pressing on the crowd.
    m_toPlace.clear();
    for (const int32_t member : m_spareOrder)
        if (std::find(m_packedBy.begin(), m_packedBy.end(), member) == m_packedBy.end())
            m_toPlace.push_back(member);
    const auto noneFor = [this](const CVec3& p) {
        bool all = !m_toPlace.empty();
        for (const int32_t member : m_toPlace) {
            if (VipPluggedWay(member, m_positions[size_t(member)], p))
                return true;
            all = all && GaveUpNear(member, p);
        }
        return all;
    };
    m_shunnedPacked = 0;
    for (const CSparePlace& candidate : m_spareField.GetPlaces()) {
        if (int32_t(m_packed.size()) >= count + m_shunnedPacked)
            break;
        CVec3 p = candidate.position + shift;
        if ((IsSparePlaceFree(p, spacing) && ApartFromPacked(p, spacing)) ||
            (atRest && EaseApart(p, spacing))) {
            m_packed.push_back({p, candidate.walk});
            m_packedBy.push_back(-1);
            if (noneFor(p))
                ++m_shunnedPacked;
        }
    }
    m_spareShort = int32_t(m_packed.size()) < count + m_shunnedPacked;
}

void CWardelTeam::SplitFloorByRestingBodies()
{
    // Bodies at rest hold where they stand: a spare shut off from a place by a row of them
    // (the crowd across an aisle's mouth) pressed on them, place after place, and the crowd
    // settled half a minute after the VIP's stop. The VIP stands as one of them. A body
    // passes between two at rest only a width apart from both; the split leaves out a cell
    // less, so that a place a spacing from one is never taken for lying under it. Bodies that
    // press on what they meet make their own way: their crowd moves on (the demo's characters,
    // matched as if shut off, stood up to 5.1 m from the VIP rather than 4.7 m).
    m_spareRegion.assign(m_positions.size(), -1);
    if (m_crowdPresses)
        return;
    m_restingBodies.assign(1, m_vip->GetPosition());
    for (size_t i = 0; i < m_positions.size(); ++i)
        if (m_atRest[i])
            m_restingBodies.push_back(m_positions[i]);
    m_spareField.SplitByBodies(m_restingBodies, MemberWidth() - kSpareCell * GetOneMeter());
    for (const int32_t member : m_spareOrder)
        m_spareRegion[size_t(member)] = m_spareField.RegionOf(m_positions[size_t(member)]);
}

bool CWardelTeam::CanReach(int32_t member, const CVec3& place) const
{
    // Where either lies on no region (walking beyond the field, or at rest, or pressed inside
    // another body), or the floor was not split, the split tells nothing.
    const int32_t from = m_spareRegion[size_t(member)];
    const int32_t to = from < 0 ? -1 : m_spareField.RegionOf(place);
    return from < 0 || to < 0 || from == to;
}

bool CWardelTeam::ApartFromPacked(const CVec3& point, float spacing, size_t except) const
{
    for (size_t c = 0; c < m_packed.size(); ++c)
        if (c != except && (m_packed[c].position - point).SquaredLengthXZ() < spacing * spacing)
            return false;
    return true;
}

bool CWardelTeam::EaseApart(CVec3& point, float spacing) const
{
    // The field's places lie on its cells or against a wall: a gap between bodies that holds
    // one more with a little room may hold no cell a spacing from them all, and the spares
    // farther out would stand there for good. A place short of the spacing by less than half a
    // cell moves within its cell, on a finer grid, to the nearest spot clear of its neighbours,
    // where they are members standing on their places or stops. Not off a member still
    // walking: a guard comes to rest a few centimetres from its stop, and the place would be
    // lost again; and a crowd on the move packed that tight leaves its members no room to pass
    // one another to their places.
    const float step = kSpareCell * GetOneMeter() / float(2 * kEaseSteps);
    const float reach = std::sqrt(2.0f) * float(kEaseSteps) * step;
    const CVec3 vip = m_vip->GetPosition();
    bool eased = true;
    const auto near = [&](const CVec3& other, bool firm) {
        const float distance = std::sqrt((point - other).SquaredLengthXZ());
        if (distance < spacing && (!firm || distance + reach < spacing))
            eased = false;
    };
    const float arrived = kSpareArrived * GetOneMeter();
    for (size_t c = 0; c < m_packed.size(); ++c) {
        const int32_t by = m_packedBy[c];
        near(m_packed[c].position,
             by >= 0 && m_still[size_t(by)] &&
                 (m_positions[size_t(by)] - m_packed[c].position).SquaredLengthXZ() <= arrived * arrived);
    }
    // A claimed stop is firm where its member stands still, its stop found.
    const auto firm = [this](size_t i) { return i < m_still.size() && m_still[i] && m_claimHas[i]; };
    CVec3 stop;
    for (size_t i = 0; i < m_memberOffsets.size(); ++i)
        if (ClaimedStop(i, stop))
            near(vip + stop, firm(i));
    if (!eased)
        return false;
    // A guard resting a few centimetres off its stop claims where it stands now and then: a
    // place eased clear of the stop alone lay 0.57 m from its body, was lost whenever the claim
    // moved, and the guard that stepped into it was sent elsewhere.
    const auto clearOfGuards = [&](const CVec3& p, float apart) {
        for (size_t i = 0; i < m_memberOffsets.size(); ++i)
            if (!m_wantsSpare[i] && firm(i) && (m_positions[i] - p).SquaredLengthXZ() < apart * apart)
                return false;
        return true;
    };
    // Ring by ring out from the place, so that it moves as little as it must.
    const float clear = spacing + kEaseSlack * GetOneMeter();
    for (int32_t ring = 1; ring <= kEaseSteps; ++ring)
        for (int32_t i = -ring; i <= ring; ++i)
            for (int32_t j = -ring; j <= ring; ++j) {
                if (std::max(std::abs(i), std::abs(j)) != ring)
                    continue;
                const CVec3 moved = point + CVec3(float(i) * step, 0.0f, float(j) * step);
                if (IsSparePlaceFree(moved, clear) && ApartFromPacked(moved, clear) &&
                    clearOfGuards(moved, clear) && m_spareField.RoomForSpare(moved) &&
                    !WallBetween(point, moved)) {
                    point = moved;
                    return true;
                }
            }
    return false;
}

float CWardelTeam::SpareSpacing() const
{
    return MemberWidth() + (m_crowdPresses ? kSpareMargin : kSpareRestMargin) * GetOneMeter();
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

void CWardelTeam::SetMemberOnTarget(int32_t member, bool onTarget)
{
    if (member >= 0 && size_t(member) < m_onTarget.size())
        m_onTarget[size_t(member)] = onTarget ? 1 : 0;
}

void CWardelTeam::SetMemberPresses(int32_t member, bool presses)
{
    if (member >= 0 && size_t(member) < m_presses.size())
        m_presses[size_t(member)] = presses ? 1 : 0;
}

bool CWardelTeam::GetSpareOffset(int32_t member, CVec3& offset) const
{
    if (member < 0 || size_t(member) >= m_hasSpare.size() || !m_hasSpare[size_t(member)])
        return false;
    offset = m_spareOffsets[size_t(member)];
    return true;
}

void CWardelTeam::ShunSparePlace(int32_t member, bool pluggedByVip)
{
    // Where bodies press on what they meet, a spare keeps its place: the crowd that held it
    // back moves on. Given another each time, the demo's crowd of 39 spread out to 8 m from the
    // VIP, place after place shunned, until the VIP's next step gave every spare a fresh choice.
    if (member < 0 || size_t(member) >= m_hasSpare.size() || !m_hasSpare[size_t(member)] ||
        m_vip == nullptr || m_crowdPresses)
        return;
    // The places it could not reach, the oldest forgotten first: one that cannot reach two
    // places by turns does not walk back and forth between them.
    uint8_t& shuns = m_shuns[size_t(member)];
    const CVec3 place = m_vip->GetPosition() + m_spareOffsets[size_t(member)];
    m_shunned[size_t(member) * kShunsKept + shuns % kShunsKept] = place;
    shuns = uint8_t(shuns < 2 * kShunsKept ? shuns + 1 : kShunsKept + 1);
    m_hasSpare[size_t(member)] = 0;
    m_goesRound[size_t(member)] = 0;
    // Held by the VIP, not by a spare in its way: a trade would send that spare into the VIP
    // as well. In an aisle the VIP plugs, a spare from its north end was given place after
    // place beyond it, each a walk of a metre or two through the VIP, and stood pressed on it
    // for 17 s before it took one on its own side.
    m_blocked[size_t(member)] = pluggedByVip ? 0 : 1;
    m_pluggedByVip[size_t(member)] |= pluggedByVip ? 1 : 0;
    if (const int32_t side = pluggedByVip ? m_spareField.SideOf(place) : -1; side >= 0)
        m_pluggedSide[size_t(member)] = side;
}

void CWardelTeam::OpenLane(int32_t member)
{
    if (member >= 0 && size_t(member) < m_lanes.size())
        m_lanes[size_t(member)] = 1;
}

void CWardelTeam::OpenRoundLane(int32_t member, const CVec3& next)
{
    if (member >= 0 && size_t(member) < m_roundLanes.size()) {
        m_roundLanes[size_t(member)] = 1;
        m_roundLaneEnds[size_t(member)] = next;
    }
}

void CWardelTeam::CloseRoundLane(int32_t member)
{
    if (member >= 0 && size_t(member) < m_roundLanes.size())
        m_roundLanes[size_t(member)] = 0;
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

bool CWardelTeam::Shuns(int32_t member, const CVec3& place) const
{
    return VipPluggedWay(member, m_positions[size_t(member)], place) || GaveUpNear(member, place);
}

bool CWardelTeam::GaveUpNear(int32_t member, const CVec3& place) const
{
    const float spacing = SpareSpacing();
    const int32_t kept = std::min<int32_t>(m_shuns[size_t(member)], kShunsKept);
    for (int32_t k = 0; k < kept; ++k)
        if ((place - m_shunned[size_t(member) * kShunsKept + size_t(k)]).SquaredLengthXZ() <
            spacing * spacing)
            return true;
    return false;
}

bool CWardelTeam::IsSparePlaceFree(const CVec3& point, float spacing) const
{
    const CVec3 vip = m_vip->GetPosition();
    const float least = spacing * spacing;
    const float first = SpareFirst();
    if ((point - vip).SquaredLengthXZ() < first * first)
        return false;
    const float width = MemberWidth(), half = 0.5f * width, lane = kStopsApart * GetOneMeter();
    const float near = m_distanceToVip * m_distanceToVip;
    const bool nearVip = (point - vip).SquaredLengthXZ() < near;
    CVec3 stop;
    for (size_t i = 0; i < m_memberOffsets.size(); ++i) {
        if (!ClaimedStop(i, stop))
            continue;
        // A spare beside a guard in a door would shut it to bodies that press on nothing; those
        // that press make their own way past (and the door's rays, cast for every cell near a
        // stop, slowed the demo's crowd threefold).
        if ((point - vip - stop).SquaredLengthXZ() < least ||
            (!m_crowdPresses && !m_teamRested && BodiesCloseWay(point, vip + stop, half, lane)))
            return false;
        // A guard held among the spares round the VIP on its walk to its stop keeps a lane
        // through them: one following close behind the VIP, its point on the far side, was shut
        // inside the spares' rings round it and stood there, 4 m short of its point.
        if (m_lanes[i] && nearVip && (m_positions[i] - vip - stop).SquaredLengthXZ() > least &&
            DistanceToSegment(point, m_positions[i], vip + stop) < width)
            return false;
        // One walking round the VIP, where it plugs the way, has the spares step off its next
        // step: a crowd of 32 standing round an aisle's mouth held such a guard until it gave
        // up and took a point on its own side, which saw none of its ways.
        if (m_roundLanes[i] && nearVip &&
            DistanceToSegment(point, m_positions[i], m_roundLaneEnds[i]) < width)
            return false;
    }
    return true;
}

bool CWardelTeam::ClaimedStop(size_t member, CVec3& offset) const
{
    if (m_wantsSpare[member])
        return false;
    // A member's guard point counts until it has found where it stops (short of a wall,
    // aside, or on a free place instead).
    offset = m_claimHas[member] ? m_claimOffsets[member] : m_memberOffsets[member];
    return m_claimHas[member] || !(m_memberOffsets[member] == CVec3());
}

bool CWardelTeam::OnOwnSide(const CVec3& from, const CVec3& to) const
{
    // A spare held at the VIP stands within that reach of it already: only a line that comes
    // nearer the VIP than where it starts (by more than the lane) leads past it; measured
    // against the reach alone, every place would lie beyond the VIP for it.
    const CVec3 vip = m_vip->GetPosition();
    return DistanceToSegment(vip, from, to) >= PassingReach() ||
           !ComesNearer(vip, from, to, kPassLane * GetOneMeter());
}

bool CWardelTeam::VipPluggedWay(int32_t member, const CVec3& from, const CVec3& place) const
{
    // The straight line misses a place round a corner beyond the VIP: a spare held at the
    // VIP's back in a single-file aisle was given a place out of the aisle's far end and to
    // the side, pressed on the VIP again, and the spares behind it packed into one another.
    if (!m_pluggedByVip[size_t(member)])
        return false;
    if (!OnOwnSide(from, place))
        return true;
    const int32_t side = m_spareField.SideOf(from), placeSide = m_spareField.SideOf(place);
    if (placeSide < 0)
        return false;
    // One standing where the walks from the VIP are not known yet keeps off the side it was
    // kept from: in the cross aisle at the back of a VIP standing 1 m inside a 1.2 m aisle,
    // spares traded away from their places were given the holes beyond the VIP again, and the
    // crowd of 32 settled 23.6 s after the VIP's stop.
    return side >= 0 ? side != placeSide : placeSide == m_pluggedSide[size_t(member)];
}

void CWardelTeam::SendSparesRoundVip()
{
    // The VIP stopped in a single-file aisle, the spares that followed it in stood behind it in
    // a file out past the aisle's end, and the floor on its other side, a walk of 2.7 m from it,
    // stayed empty: none walks through the VIP, and one that pressed on it keeps to its own
    // side. Decided for the whole crowd: moved up one at a time, each spare sent round left a
    // hole that the next filled, and the crowd settled half a minute after the VIP's stop.
    const float now = GetFrameStartTime();
    if (m_crowdPresses || now < m_nextRoundSend || m_roundField.GetSideCount() < 2 ||
        !m_roundField.SidesMet())
        return;
    m_nextRoundSend = now + kSpareMoveEvery;
    const CVec3 vip = m_vip->GetPosition();
    const size_t sides = size_t(m_roundField.GetSideCount());
    // The spares by side; one sent round counts on the side it walks to.
    m_sideSpares.assign(sides, 0);
    m_sidePlaces.assign(sides, 0);
    m_sideListed.assign(sides, 0);
    int32_t known = 0;
    for (const int32_t member : m_spareOrder) {
        const size_t i = size_t(member);
        const int32_t side = m_roundField.SideOf(m_goesRound[i] ? vip + m_spareOffsets[i] : m_positions[i]);
        if (side >= 0) {
            ++m_sideSpares[size_t(side)];
            ++known;
        }
    }
    // The free places by walk from the VIP, a spacing apart: the first, one per spare, share
    // the spares out among the sides; listed on until every side has as many as there are
    // spares, for the places a spare may walk round to.
    const CVec3 shift = vip - m_roundField.GetOrigin();
    const float spacing = SpareSpacing();
    m_roundPlaces.clear();
    m_roundSides.clear();
    for (const CSparePlace& candidate : m_roundField.GetPlaces()) {
        if (*std::min_element(m_sideListed.begin(), m_sideListed.end()) >= known)
            break;
        const CVec3 p = candidate.position + shift;
        const int32_t side = m_roundField.SideOf(p);
        if (side < 0 || !IsSparePlaceFree(p, spacing))
            continue;
        bool apart = true;
        for (size_t c = 0; c < m_roundPlaces.size() && apart; ++c)
            apart = (m_roundPlaces[c].position - p).SquaredLengthXZ() >= spacing * spacing;
        if (!apart)
            continue;
        if (int32_t(m_roundPlaces.size()) < known)
            ++m_sidePlaces[size_t(side)];
        ++m_sideListed[size_t(side)];
        m_roundPlaces.push_back({p, candidate.walk});
        m_roundSides.push_back(side);
    }
    // Of a side's places, its own spares take the nearest (the ones sent round count on it), and
    // none within a spacing of a spare, or of the place one walks round to, is left.
    m_sideSurplus.assign(sides, 0);
    for (size_t side = 0; side < sides; ++side)
        m_sideSurplus[side] = std::max(0, m_sideSpares[side] - m_sidePlaces[side]);
    m_roundTaken.assign(m_roundPlaces.size(), 0);
    for (size_t side = 0; side < sides; ++side)
        for (size_t c = 0, seen = 0; c < m_roundPlaces.size() && int32_t(seen) < m_sideSpares[side]; ++c)
            if (m_roundSides[c] == int32_t(side)) {
                m_roundTaken[c] = 1;
                ++seen;
            }
    for (const int32_t member : m_spareOrder) {
        const size_t i = size_t(member);
        const CVec3 at = m_goesRound[i] ? vip + m_spareOffsets[i] : m_positions[i];
        for (size_t c = 0; c < m_roundPlaces.size(); ++c)
            if ((m_roundPlaces[c].position - at).SquaredLengthXZ() < spacing * spacing)
                m_roundTaken[c] = 1;
    }
    // The farthest out of a side with spares beyond its share walk round to the nearest place
    // left on another side that they stand farther out than by kRoundGain, where the walk round
    // is no longer than the two walks from the VIP and kRoundSlack. Sent by where the places of
    // a side's share end, spares bunched at the VIP's back in a 1.6 m aisle were sent on a walk
    // of 20 m round, and stood farther out than the floor they left.
    const float slack = kRoundSlack * GetOneMeter(), gain = kRoundGain * GetOneMeter();
    for (auto it = m_spareOrder.rbegin(); it != m_spareOrder.rend(); ++it) {
        const size_t i = size_t(*it);
        const int32_t from = m_roundField.SideOf(m_positions[i]);
        if (m_goesRound[i] || from < 0 || m_sideSurplus[size_t(from)] == 0)
            continue;
        // Its walk from the VIP: where it stands, or the place it walks to if farther out.
        const float own = std::fmax(m_roundField.WalkTo(m_positions[i]),
                                    m_hasSpare[i] ? m_roundField.WalkTo(vip + m_spareOffsets[i]) : 0.0f);
        --m_sideSurplus[size_t(from)];
        for (size_t c = 0; c < m_roundPlaces.size(); ++c) {
            const CSparePlace& place = m_roundPlaces[c];
            const int32_t to = m_roundSides[c];
            if (m_roundTaken[c] || to == from || place.walk + gain > own ||
                m_roundField.LoopWalk(from, to) - own - place.walk > own + place.walk + slack)
                continue;
            m_roundTaken[c] = 1;
            m_spareOffsets[i] = place.position - vip;
            m_spareKept[i] = now + kSpareKept;
            m_hasSpare[i] = 1;
            m_goesRound[i] = 1;
            break;
        }
    }
}

float CWardelTeam::PassingReach() const
{
    const float meter = GetOneMeter();
    return VipKeepOutRadius(BodyWidthOf(m_vip, meter), MemberWidth(), meter) + kPassLane * meter;
}

} // namespace Zelk
