// Where a guard that sees none of its ways from its point may stand instead: the places
// round the VIP on a square grid, from the nearest to a given point outwards, that the team
// offers (with room for a body), that a body walks to from the VIP over the grid (round a
// shelf's end into the next aisle, say) and that see the ways from every sight place round
// them (escort_rest.h). What a cell offers, whether it is walked to and what it sees are
// found once per placement of the guards, whatever the team size being tried, so that the
// search costs a few ray casts a cell at most. A way seen only through a slit (a gap far
// off, seen at a slant) is seen from a band of floor narrower than a cell's sight places:
// its bands are found once per placement too, from the way, by the lines it sends out.
#pragma once
#include "ai/runtime/vec3.h"
#include <cstdint>
#include <functional>
#include <vector>

namespace Zelk {

/// Metres between the cells of the search.
inline constexpr float kSightSearchCell = 0.25f;
/// How far from the VIP, in multiples of the search's farthest cells, the walk to a place
/// may lead: from the VIP's aisle out past the shelves' ends and back down the next one.
inline constexpr float kSightWalkReach = 2.0f;
/// Metres, at the far side of the search's farthest ring, between the lines from a way that
/// the search of its sight bands tries. A way 115 m off through the slits between boxes on an
/// open floor was seen from near the VIP along a band 1.3 cm wide there, which 3 cm missed.
inline constexpr float kSightLineStep = 0.01f;

class CGuardSightSearch
{
  public:
    /// True when a guard may stand at the place.
    using COffers = std::function<bool(const CVec3&)>;
    /// True when a body walks through the place.
    using CPasses = std::function<bool(const CVec3&)>;

    /// Starts a search round the VIP at v: cells `nearest` to `farthest` from it (world units)
    /// that `offers` allows and that a walk from the VIP reaches over cells `passes` allows,
    /// within kSightWalkReach times `farthest` of it; `ways` is the number of way indices Find
    /// is asked about.
    void Start(const CVec3& v, float nearest, float farthest, float meter, int32_t ways, COffers offers,
               CPasses passes);
    /// Drops what was found (the guards are placed again).
    void Clear();
    bool IsStarted() const { return m_started; }
    /// The place within `within` of the VIP nearest `from` that sees the most of the `count`
    /// ways (positions `ways`, indices `ids` below the Start count), and at least one, at
    /// `apart` or more from each of the `taken` stops, in clear line from the VIP where one
    /// that sees as many is, and that `allows` (when given) allows; false when no place sees
    /// any, or `least` of them. `seen` gets how many it sees.
    bool Find(const CVec3& from, float within, const CVec3* ways, const int32_t* ids, int32_t count,
              const CVec3* taken, int32_t takenCount, float apart, CVec3& place, int32_t& seen,
              const COffers& allows = nullptr, int32_t least = 1);
    /// The place within `within` of the VIP, on the middle line of the widest band of floor
    /// that sees the way at `way` (index `id`) through a slit (else on a line beside the middle,
    /// nearest it first), that offers room, is walked to (in clear line from the VIP where one
    /// is), lies `apart` or more from each of the `taken` stops and that `allows` (when given)
    /// allows; of the line's places, the nearest `from`. False when no band holds one.
    bool FindOnSightLine(const CVec3& from, float within, const CVec3& way, int32_t id, const CVec3* taken,
                         int32_t takenCount, float apart, CVec3& place, const COffers& allows = nullptr);
    /// For a way that no place round the VIP sees (a door far along the VIP's own wall, seen
    /// there only edge on): the place nearest the VIP within `within` of the way (on rings a
    /// cell apart round it) that sees the way from every sight place, offers room, lies in clear
    /// line from the VIP or from `from`, the access-ways node the way was seen from (on their
    /// side of the way), and `apart` or more from each of the `taken` stops; where none sees it
    /// from every sight place, the one that sees it from its middle and the most of them. False
    /// when none does.
    bool FindNearWay(const CVec3& way, const CVec3& from, int32_t id, float within, const CVec3* taken,
                     int32_t takenCount, float apart, CVec3& place);

  private:
    CVec3 CellPosition(int32_t cell) const;
    /// `offers` of the cell, asked once.
    bool Offers(int32_t cell);
    /// True when the walk from the VIP reaches the cell: the walk is taken on, breadth first,
    /// until it does or has nowhere left to go.
    bool Walked(int32_t cell);
    /// `passes` of the cell, asked once.
    bool Passes(int32_t cell);
    /// True when the cell sees the way from every sight place round it.
    bool Sees(int32_t cell, int32_t id, const CVec3& way);
    /// A band of floor seen from a way: the heading from the way of its middle line and its
    /// width (radians).
    struct CSightBand
    {
        float heading;
        float width;
    };
    /// The bands through which the way sees the ring's floor, widest first; found once.
    const std::vector<CSightBand>& BandsOf(int32_t id, const CVec3& way);
    /// Where the line from the way at `heading` enters the ring's outer circle, and leaves it;
    /// false when it passes by.
    bool LineThroughRing(const CVec3& way, float heading, float& in, float& out) const;
    /// True when the way sees where its line at `heading` enters the ring's outer circle.
    bool SeesRing(const CVec3& way, float heading) const;

    bool m_started = false;
    CVec3 m_vip;
    COffers m_offers;
    CPasses m_passes;
    float m_meter = 1.0f;
    float m_cell = 0.0f;
    float m_farthest = 0.0f;
    float m_nearest = 0.0f;
    int32_t m_side = 0; // cells along a side of the walk's square; the ring's lie in its middle
    int32_t m_ways = 0;
    std::vector<int32_t> m_order;   // the cells within the ring
    std::vector<uint8_t> m_offered; // per cell: 0 not known, 1 no, 2 yes
    std::vector<uint8_t> m_passed;  // per cell: 0 not known, 1 no, 2 yes
    std::vector<uint8_t> m_walked;  // per cell: 1 once the walk reached it
    std::vector<int32_t> m_front;   // the cells the walk reached whose neighbours it has not tried
    size_t m_frontNext = 0;         // the next of them to take on from
    std::vector<uint8_t> m_sees;    // per cell and way: 0 not known, 1 no, 2 yes
    std::vector<uint8_t> m_banded;  // per way: 1 once its bands are found
    std::vector<std::vector<CSightBand>> m_bands; // per way
    /// The places round a way that FindNearWay tries, nearest the VIP first, and per place
    /// the share of its sight places that see the way (0 where its middle does not, or it is
    /// no place to stand; negative while not known); laid out the first time the way is asked
    /// about, and again out to a farther reach.
    struct CNearWay
    {
        float within = 0.0f; // the reach they are laid out to
        std::vector<CVec3> places;
        std::vector<float> share;
    };
    std::vector<CNearWay> m_nearWays; // per way
};

} // namespace Zelk
