#pragma once
// The physics engine's shapes for its users: collision volumes of every
// kind (primitives, planes, aggregates, convex hulls, grids, triangle lists
// and the null volume), their dispatchers, surface coefficients, mass
// properties and parts, convex hulls built from points, and the edge data of
// static triangles on world sectors and geometries.

#include "physics/core/volume/aggregate.h"
#include "physics/core/volume/box.h"
#include "physics/core/volume/capsule.h"
#include "physics/core/volume/coefficients.h"
#include "physics/core/volume/convex.h"
#include "physics/core/volume/convexhull.h"
#include "physics/core/volume/cylinder.h"
#include "physics/core/volume/dispatch.h"
#include "physics/core/volume/grid.h"
#include "physics/core/volume/mass.h"
#include "physics/core/volume/nullvolume.h"
#include "physics/core/volume/part.h"
#include "physics/core/volume/plane.h"
#include "physics/core/volume/sphere.h"
#include "physics/core/volume/triangle.h"
#include "physics/core/volume/trilist.h"
#include "physics/core/volume/volume.h"
#include "physics/qhull/qhullbuild.h"
#include "physics/refpair/refpair.h"
