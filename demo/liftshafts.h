#pragma once
// The space the level's lift platforms sweep, from the floor under the bottom stop to a body's
// height over the top one and widened by a body's radius, as the escorts' collision queries
// see it: a box they do not walk
// into, stand in or see through, so that no escort stands under a platform (holding it up) or
// in its way. A segment that starts inside a shaft does not meet it: a body already there
// walks out.
#include "graphics/core/vector.h"

/// The fraction along a-b at which the segment enters the nearest shaft grown by `radius` on
/// every side, and the face's outward normal; false when it meets none.
bool LiftShaftHit(const V3d& a, const V3d& b, float radius, float* fraction, V3d* normal);
