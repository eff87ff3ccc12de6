// Where a guard that sees none of its ways from its point may stand instead: the places
// round the VIP on a square grid, from the nearest to a given point outwards, that the team
// offers (an escort reaches them as it reaches a guard point, with room for a body) and that
// see the ways from every sight place round them (escort_rest.h). What a cell offers and what it sees are
// found once per placement of the guards, whatever the team size being tried, so that the search costs a few
// ray casts a cell at most.
#pragma once
#include "ai/runtime/vec3.h"
#include <cstdint>
#include <functional>
#include <vector>

namespace Zelk {

/// Metres between the cells of the search.
inline constexpr float kSightSearchCell = 0.25f;

class CGuardSightSearch
{
  public:
    /// True when a guard may stand at the place.
    using COffers = std::function<bool(const CVec3&)>;

    /// Starts a search round the VIP at v: cells `nearest` to `farthest` from it (world units)
    /// that `offers` allows; `ways` is the number of way indices Find is asked about.
    void Start(const CVec3& v, float nearest, float farthest, float meter, int32_t ways, COffers offers);
    /// Drops what was found (the guards are placed again).
    void Clear();
    bool IsStarted() const { return m_started; }
    /// The place within `within` of the VIP nearest `from` that sees the most of the `count`
    /// ways (positions `ways`, indices `ids` below the Start count), and at least one, at
    /// `apart` or more from each of the `taken` stops; false when no place sees any. `seen`
    /// gets how many it sees.
    bool Find(const CVec3& from, float within, const CVec3* ways, const int32_t* ids, int32_t count,
              const CVec3* taken, int32_t takenCount, float apart, CVec3& place, int32_t& seen);

  private:
    CVec3 CellPosition(int32_t cell) const;
    /// `offers` of the cell, asked once.
    bool Offers(int32_t cell);
    /// True when the cell sees the way from every sight place round it.
    bool Sees(int32_t cell, int32_t id, const CVec3& way);

    bool m_started = false;
    CVec3 m_vip;
    COffers m_offers;
    float m_meter = 1.0f;
    float m_cell = 0.0f;
    int32_t m_side = 0;
    int32_t m_ways = 0;
    std::vector<int32_t> m_order;   // the cells within the ring
    std::vector<uint8_t> m_offered; // per cell: 0 not known, 1 no, 2 yes
    std::vector<uint8_t> m_sees;    // per cell and way: 0 not known, 1 no, 2 yes
};

} // namespace Zelk
