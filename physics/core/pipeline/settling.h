#pragma once
// Contacts whose friction had nothing to hold on to. Friction is bounded by
// the load the warm start carries over from the previous step, so in the
// first step of a contact (or after a step with no normal impulse) it holds
// nothing and the bodies slide freely; the following steps' friction then
// takes back that slide. The velocities and accelerations of those steps say
// nothing about rest: a ball set down on a 20 degree slope slides, then
// rolls at 3/7 of its true acceleration, both under the rest thresholds; with
// friction barely enough for the roll it slides under them for many steps,
// the more the shorter the steps. The rest test waits for such a contact
// until its slip is taken back. A contact whose unheld slip stays under the
// rest acceleration (a body set down or landing on level ground), or that
// does not press (a body falling past a wall it touches, whose friction is
// rightly nothing), does not delay it.

#include <cstdint>

struct OlpContact;
struct OlpContactImpulse;
struct OlpDynArrays;
struct OlpIsland;
struct OlpIslandList;

/// Steps the rest test waits after an unheld slip, or after a step that
/// ended with that slip not yet taken back: that step and the next.
constexpr uint16_t kOlpContactSettleSteps = 2;
/// A slip is taken back when the surfaces slide past each other at no more
/// than this share of the rest acceleration times the step: what is left
/// then changes the next step's accelerations by no more than that share.
constexpr float kOlpContactSlipShare = 0.05f;

/// Marks the contacts of the islands not at rest that pressed in this step's
/// solve (`impulses[i]` being the solved impulses of `contactBase[i]`) and
/// have friction bounded by their load: those whose friction had no load
/// this step while the linear accelerations of their two ends differed along
/// the contact plane by more than `restAcceleration` (m/s^2, the rest test's
/// linear value), and those still settling whose surfaces still slip at a
/// point (kOlpContactSlipShare, `step` in seconds). Their settling count
/// becomes kOlpContactSettleSteps. Reads the velocities and accelerations
/// that the solve has just written.
void OlpContactsMarkUnheldSlips(const OlpIslandList* islands, const OlpContact* contactBase,
                                const OlpContactImpulse* impulses, const OlpDynArrays* arrays,
                                float restAcceleration, float step);
/// True when a contact of the island is still settling.
bool OlpIslandSettling(const OlpIsland* island);
