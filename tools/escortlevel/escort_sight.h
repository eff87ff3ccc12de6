// What an eye sees across an escort level's boxes and past its area's edges (walls
// too). The boxes stand from the floor
// to 3 m, above every eye and target of the escorts, so sight is decided in the
// plane: a line is seen when no box touches it (a box it only grazes hides
// nothing, as with the host's line test). Looking from one eye sorts the boxes
// into narrow sectors of direction round it, so that each line is tested against
// the few boxes in its own sector, nearest first, instead of every box.
#pragma once
#include "tools/escortlevel/escort_level.h"
#include <cstdint>
#include <vector>

namespace Zelk {

class CSpatialGraph;

class CEscortSight
{
  public:
    explicit CEscortSight(const CEscortLevel& level);
    /// Looks from `eye`: later Sees calls ask about lines from it.
    void LookFrom(const CVec3& eye);
    /// True when no box stands on the line from the eye to p (x and z only).
    bool Sees(const CVec3& p) const;
    /// For the access ways: seen[j] = 1 when the graph's node j is seen from node i, from
    /// its position to node j's or to one of the points half a metre beside it, across
    /// the line (the access-way generator's targets; its raised ones see no more over
    /// boxes of 3 m). seen[i] is 0; seen is resized to the graph's node count.
    void SeenFromNode(const CSpatialGraph& graph, int32_t i, std::vector<uint8_t>& seen);

  private:
    struct Entry
    {
        float nearest; // distance from the eye to the box
        int32_t box;
    };
    int Sector(float dx, float dz) const;

    std::vector<CVec3> m_min, m_max;
    CVec3 m_eye;
    std::vector<std::vector<Entry>> m_sectors;
};

} // namespace Zelk
