#pragma once
// The physics engine's face for its users: a context (its parameters, its
// manager and pipeline), the objects created in it (bodies on body
// definitions, ragdolls, generic objects) and the joints between them, the
// step, and the queries of dynamics states, contacts and the manager's
// pools. Shapes are built through physics/shapes.h. Objects are created and
// destroyed through their own functions; a context is destroyed last.

#include "physics/core/body/body.h"
#include "physics/core/body/bodyatomic.h"
#include "physics/core/body/bodydef.h"
#include "physics/core/contact/contact.h"
#include "physics/core/context/context.h"
#include "physics/core/context/contextparams.h"
#include "physics/core/dyn/dyn.h"
#include "physics/core/generic/generic.h"
#include "physics/core/joint/joint.h"
#include "physics/core/joint/jointdef.h"
#include "physics/core/manager/manager.h"
#include "physics/core/manager/pools.h"
#include "physics/core/object/object.h"
#include "physics/core/pipeline/pipeline.h"
#include "physics/core/ragdoll/ragdoll.h"
