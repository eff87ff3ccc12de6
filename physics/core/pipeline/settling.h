#pragma once
// Contacts whose friction had nothing to hold on to. Friction is bounded by
// the load the warm start carries over from the previous step, so in the
// first step of a contact (or after a step with no normal impulse) it holds
// nothing and the bodies slide freely; the next step's friction then takes
// back part of that slide. The velocities and accelerations of those two
// steps say nothing about rest: a ball set down on a 20 degree slope slides,
// then rolls at 3/7 of its true acceleration, both under the rest
// thresholds. The rest test waits for such a contact instead. A contact whose
// unheld slip stays under the rest acceleration (a body set down or landing
// on level ground), or that does not press (a body falling past a wall it
// touches, whose friction is rightly nothing), does not delay it.

#include <cstdint>

struct OlpContact;
struct OlpContactImpulse;
struct OlpDynArrays;
struct OlpIsland;
struct OlpIslandList;

/// Steps the rest test waits after an unheld slip: that step and the next.
constexpr uint16_t kOlpContactSettleSteps = 2;

/// Marks each contact of the islands not at rest whose friction had no load
/// this step but will have one the next (it pressed in this step's solve,
/// `impulses[i]` being the solved impulses of `contactBase[i]`), while the
/// linear accelerations of its two ends differed along the contact plane by
/// more than `restAcceleration` (m/s^2, the rest test's linear value): its
/// settling count becomes kOlpContactSettleSteps. Reads the accelerations
/// that the solve has just written.
void OlpContactsMarkUnheldSlips(const OlpIslandList* islands, const OlpContact* contactBase,
                                const OlpContactImpulse* impulses, const OlpDynArrays* arrays,
                                float restAcceleration);
/// True when a contact of the island is still settling.
bool OlpIslandSettling(const OlpIsland* island);
