// The free floor round a standing VIP, for the escorts without a guard point: a walk from
// the VIP over a square grid of cells (Dijkstra's order, eight neighbours), each cell a place
// a body walks through when it fits there and steps to from its neighbour without a wall
// between. The cells where a body may rest (RoomForBody) from a first walk out are the spare
// places, listed in the order of their walk. It is grown a bounded number of cells per
// frame, so that its cost stays flat whatever the level, and found once per stand of the
// VIP for every spare alike.
#pragma once
#include "ai/runtime/vec3.h"
#include <cstddef>
#include <cstdint>
#include <queue>
#include <vector>

namespace Zelk {

/// Metres from the VIP to the nearest spare place at the least: room for it to turn and step
/// off without pushing an escort.
inline constexpr float kSpareFirst = 0.9f;
/// Metres between two cells of the field.
inline constexpr float kSpareCell = 0.1f;

/// A place found: its position and the walk to it from the VIP (world units).
struct CSparePlace
{
    CVec3 position;
    float walk = 0.0f;
};

class CSpareField
{
  public:
    /// Starts a field round the VIP at v for bodies `width` wide, with places from a walk of
    /// `first` out to one of `farthest` (world units); a field wider than the grid's limit
    /// is cut to its middle. `touching`: how far from v the middle of a body touching the VIP
    /// lies (its half width and the VIP's).
    void Start(const CVec3& v, float width, float first, float farthest, float touching, float meter);
    /// Drops the field (the VIP walks).
    void Clear();
    /// Visits at most `budget` more cells; true when the field is complete.
    bool Grow(int32_t budget);
    bool IsStarted() const { return m_started; }
    bool IsComplete() const { return m_started && m_open.empty(); }
    const CVec3& GetOrigin() const { return m_origin; }
    /// The spare places found so far, in the order of their walk.
    const std::vector<CSparePlace>& GetPlaces() const { return m_places; }
    /// The walk found so far from the VIP to p: the least over p's cell and the eight round it
    /// (a body pressed to a wall stands in a cell too narrow to walk through) plus the step
    /// from that cell; negative when none is known.
    float WalkTo(const CVec3& p) const;
    /// A spare may rest at p: clear of walls by its half width and kSpareWallMargin, and out
    /// of doorways.
    bool RoomForSpare(const CVec3& p) const;
    /// A spare's body fits at p, clear of walls by its half width and kSpareWallMargin
    /// (doorways or not).
    bool SpareFits(const CVec3& p) const;
    /// The side of the VIP from which the walk found to p leaves it: one per stretch of the
    /// directions round the VIP where a body touching it fits, so that a walk from one side to
    /// another passes through the VIP (or round the walls); -1 when not known.
    int32_t SideOf(const CVec3& p) const;
    /// The shortest walk found from the VIP out by side `a` and back in by side `b` round the
    /// walls; negative before their floors meet (or on one side). Less the walks from the VIP to
    /// two spots on the two sides, the walk round from one to the other (exact where each lies
    /// on its side's way out to where the floors meet, as along an aisle; else shorter).
    float LoopWalk(int32_t a, int32_t b) const;
    /// The floors of every two sides of the VIP were found to meet (true with one side).
    bool SidesMet() const;
    /// How many sides the VIP has (stretches of directions where a body touching it fits).
    int32_t GetSideCount() const { return m_sideCount; }
    /// Splits the floor found so far into the regions that `bodies` standing on it leave: a
    /// cell within `reach` of one is no floor. Nothing to do when neither the bodies nor the
    /// floor changed since the last call.
    void SplitByBodies(const std::vector<CVec3>& bodies, float reach);
    /// The region of p (of the floor found, the bodies of the last split aside); -1 where p
    /// lies on none, within a body's reach or beyond the field.
    int32_t RegionOf(const CVec3& p) const;

  private:
    struct COpen
    {
        float walk;
        int32_t cell;
        bool operator>(const COpen& other) const
        {
            return walk > other.walk || (walk == other.walk && cell > other.cell);
        }
    };
    CVec3 CellPosition(int32_t cell) const;
    /// The grid column x and row z of the cell nearest p (outside the grid where p lies beyond).
    void GridOf(const CVec3& p, int32_t& x, int32_t& z) const;
    /// The direction (0 .. kVipDirections - 1) of p from the VIP.
    int32_t DirectionOf(const CVec3& p) const;
    /// Of p's cell and the eight round it on the grid, the one of least `cost` (a cell's cost,
    /// negative where it does not count); -1 when none counts.
    template <typename Cost> int32_t LeastCellRound(const CVec3& p, Cost cost) const;
    /// The known cell of p or round it through which the walk to p is shortest; -1 when none.
    int32_t NearestKnownCell(const CVec3& p) const;
    /// m_sides from a body touching the VIP in each direction.
    void MeasureSides();
    /// Notes the loops round the walls that `cell`, just found, closes with the floor of
    /// another side beside it (m_meets).
    void MeetSides(int32_t cell);
    /// The place for the cell at p: moved up to the walls within a cell of where a body may
    /// rest, as far as it keeps room for the body.
    CVec3 AgainstWalls(const CVec3& p) const;
    /// The cell at p, where a body fits but not with kSpareWallMargin to a wall, moved off the
    /// walls along x and z by what it lacks.
    CVec3 OffWalls(const CVec3& p) const;
    /// The distance from q to the first wall along `axis` (a unit vector) within `reach`;
    /// negative when there is none.
    float WallAlong(const CVec3& q, const CVec3& axis, float reach) const;

    bool m_started = false;
    CVec3 m_origin;
    float m_width = 0.0f;
    float m_meter = 1.0f;
    float m_cell = 0.0f;
    float m_first = 0.0f;
    float m_farthest = 0.0f;
    int32_t m_side = 0;         // cells along each side; the VIP at the middle one
    std::vector<float> m_walk;  // per cell: the walk found, negative while none
    std::vector<int8_t> m_exit; // per cell: the direction its walk left the VIP by, -1 while none
    float m_touching = 0.0f;
    std::vector<int8_t> m_sides; // per direction: its side, -1 where a body touching the VIP meets a wall
    int32_t m_sideCount = 0;
    // Per pair of sides (a row each): the shortest loop found out by one and in by the other,
    // -1 while none.
    std::vector<float> m_meets;
    std::vector<uint8_t> m_done;
    std::vector<uint8_t> m_floor;      // per cell: a body walks through it (visited so far)
    std::vector<int32_t> m_region;     // per cell: its region of the last split, negative for none
    std::vector<CVec3> m_splitBodies;  // the bodies of the last split
    size_t m_visited = 0;              // cells of the floor visited so far
    size_t m_splitCells = 0;           // m_visited at the last split
    int32_t m_floorLow[2] = {0, 0};    // the least x and z of the floor's cells
    int32_t m_floorHigh[2] = {-1, -1}; // the greatest
    std::vector<int32_t> m_flood;      // the cells still to visit while splitting
    std::priority_queue<COpen, std::vector<COpen>, std::greater<COpen>> m_open;
    std::vector<CSparePlace> m_places;
};

} // namespace Zelk
