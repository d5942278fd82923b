// The iron loss of the averages of a transient run (AVERAGE of
// "10_2_Output_Files") takes each element's harmonics from its stored steps,
// so the averaging interval must be a period of the field: in the fixed
// frame, and with a turning rotor in the rotor's too, as its elements take
// every result from their unknowns in its own mesh.
#pragma once

#include <cstdint>

// Checks every averaging interval of the first output step set, at each of
// its stored steps t: every time function that drives the field (a field
// source's, a CIRCUIT supply's, a NETWORK element's) takes one interval
// later the value it has at t (AVERAGE 1), or minus it (AVERAGE -1, the
// interval a half period), and every SLIDE_MOTION has turned its rotor by a
// whole multiple of the sliding face's repeat angle (its periodic
// condition's ANGLE, twice that of an antiperiodic one), so that the rotor
// stands where the stator looks as it did at t, and every moving coil (or
// mesh moving against the coils) stands where it stood at t. With the iron
// loss, an element with an iron loss in a moving coil's region is refused:
// the coil's own field there does not scale with its amplitude. Does nothing outside
// transient runs with AVERAGE, nor without a sliding mesh unless the
// averages take the iron loss. A failed check ends the job through
// fail_invalid_argument, naming the interval, what does not come back and
// the step interval to change. A motion driven by the field force (DYNAMIC)
// is checked against the run's history, only when history_known is set
// (post-processing; the solve's start knows no positions yet): each step's
// position within DISTANCE_JUDGE of the one an interval later, or earlier
// where the run ends first.
void refuse_averaging_interval_of_no_common_period(int32_t history_known);

// The time of step n of the run's time axis (0 the initial time); steps
// beyond the last group keep its length, as an interval's period reaches
// past the run's end.
double step_time(int32_t n);
