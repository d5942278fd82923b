// The averages over a period of a turning rotor (AVERAGE of
// "10_2_Output_Files" in a transient sliding-mesh run) take each element's
// harmonics from its unknowns in its own mesh, so the averaging interval
// must be a period of the field in the fixed frame and in the rotor's.
#pragma once

// Checks every averaging interval of the first output step set, at each of
// its stored steps t: every field source's time function takes one interval
// later the value it has at t (AVERAGE 1), or minus it (AVERAGE -1, the
// interval a half period), and every SLIDE_MOTION has turned its rotor by a
// whole multiple of the sliding face's repeat angle (its periodic
// condition's ANGLE, twice that of an antiperiodic one), so that the rotor
// stands where the stator looks as it did at t. Does nothing outside
// transient sliding-mesh runs with AVERAGE. A failed check ends the job
// through fail_invalid_argument, naming the interval, what does not come
// back and the step interval to change.
void refuse_averaging_interval_of_no_common_period();
