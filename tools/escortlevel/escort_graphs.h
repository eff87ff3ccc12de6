// The navigation graphs laid over an escort level, at the height of the bodies'
// middle.
//  - The grids (BuildEscortGridGraph): points spacing apart from the area's
//    corner, joined to their 8 neighbours where the host's box world lets a
//    body walk.
//  - The move graph (BuildEscortMoveGraph), on which the escorts walk: the 1 m
//    grid, plus strings of points on the midline of every opening between two
//    boxes (or a box and the area's edge) that is a body wide or more but too
//    narrow to be sure of holding a grid line, so that a door passes wherever it
//    lies, whatever the level's origin. It reads the level's boxes only.
//  - The ways graph (BuildEscortWaysGraph), on which the team finds its access
//    ways: laid as the move graph is, with a grid whose spacing grows with the
//    area (so that its points stay about kWaysGridPoints) and strings on every
//    opening that grid may miss, so that its size follows the openings and a
//    200 m level stays within the 16-bit arc indices of access-ways data. Each
//    gap through a wall keeps its middle and its string's two ends exactly, so
//    that a way in through it points where the gap lies.
#pragma once
#include "tools/escortlevel/escort_level.h"

namespace Zelk {

class CSpatialGraph;

/// Height above the floor of the entities' positions and of the graphs' nodes (metres):
/// the middle of the 1.8 m bodies, where the demo's entity class puts an entity, so
/// that distances between entities and nodes are measured at one height.
inline constexpr float kEscortBodyMiddle = 0.9f;
/// The widest opening between boxes that gets a string of points on its midline
/// (metres): wider ones always hold a line of the 1 m grid with a body's room to
/// spare on both sides.
inline constexpr float kNarrowOpening = 2.5f;
/// What the move graph keeps between a body's edge and a box (metres): the host's
/// walls stop a body that touches them. In an opening too narrow to keep it and
/// kLeastMoveGraphMargin more on both sides, the string on its midline keeps a quarter
/// of the room beside the body, however little: an opening a body passes stays passable.
inline constexpr float kMoveGraphMargin = 0.01f;
inline constexpr float kLeastMoveGraphMargin = 0.002f;

/// Least spacing of the ways graph's grid (metres), and the number of grid points over
/// the area beyond which its spacing grows.
inline constexpr float kWaysGridLeast = 2.0f;
inline constexpr float kWaysGridPoints = 2500.0f;

/// Adds a grid of `spacing` over the level's area to `out`: the points whose arcs to
/// their neighbours a body of kEscortBodyRadius may walk in the host's current box world
/// (the world must hold the level's boxes), kept when they stand `clearance` or more from
/// every box and have an arc to another kept point. False when no point is left.
bool BuildEscortGridGraph(const CEscortLevel& level, float spacing, float clearance, CSpatialGraph& out);
/// Adds the move graph to `out`: no point closer to a box or the area's edge than a body's
/// half width (plus kMoveGraphMargin, less on an opening too narrow for it), every arc
/// clear for the body on its whole length.
/// False when no point is left.
bool BuildEscortMoveGraph(const CEscortLevel& level, CSpatialGraph& out);
/// The spacing of the ways graph's grid over the level (metres).
float EscortWaysGraphSpacing(const CEscortLevel& level);
/// Adds the ways graph to `out`, with the move graph's rules for points and arcs. False
/// when no point is left.
bool BuildEscortWaysGraph(const CEscortLevel& level, CSpatialGraph& out);

} // namespace Zelk
