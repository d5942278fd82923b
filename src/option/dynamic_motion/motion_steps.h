// The parts moved by their equation of motion in the time loop of a transient run: the
// field force on each part, the step of its equation with the position iterated where the
// part asks for it, the history of every step (the text file "motion", "motion.json") and
// the positions post-processing takes back for the stored steps.
//
// A part moved this way is a set of COIL sources: their COIL_MOTION follows the DYNAMIC
// time function, and the force is the Lorentz force on their currents in the field of the
// other coils. Job thread only.
#pragma once

#include <cstdint>
#include <string>

struct _DYNAMIC_MOTION;

// Why this job's dynamic motions cannot be solved (empty when they can): every dynamic
// motion must move coils along x, y or z, with MOTION_TYPE 1 and FORCE_TYPE 1, in a
// transient run whose mesh holds no field of its own that would act on the coils
// (magnetic or conducting materials, magnets, currents in the mesh), and no coupling to
// the outside circuit simulator.
std::string dynamic_motion_refusal();

// The field force on the part of motion at its present position (the motions evaluated
// there), along its direction and times REGION_FACTOR; stored in motion->force and
// returned. The field solution x is not needed for coils in air and may be null.
double motion_field_force(_DYNAMIC_MOTION* motion, const double* x);

// Step 0 at time t: the force at the initial positions (a run from a stored step: the state
// of that step from "old_motion"), the accepted state, the start of the work file "motion" and
// the first rows of the history.
void start_dynamic_motions(double t);

// Advances every dynamic motion from t - dt to t: one step of its equation with the field
// force of the last position, or, with POSITION_ERROR, steps repeated with the force at the
// new position until the position changes by less than POSITION_ERROR. Leaves the motions
// evaluated at t. A position that does not settle ends the job through the failure
// protocol.
void advance_dynamic_motions(double t, double dt);

// After the solve of step n at t: the force at the new positions, the rows of "motion" and
// "motion.json".
void record_dynamic_motion_step(int32_t n, double t, const double* x);

// End of the loop: seals "motion" and writes "motion.json".
void end_dynamic_motions();

// The state of every dynamic motion at stored step `step` of "old_motion" (the "motion" of the
// stored run); returns the length of that step (its time minus the time of the row before, 0
// for the first). A missing file or step ends the job naming what to copy or rerun.
double read_old_motion(int32_t step);

// Post-processing of stored step n at time t: every dynamic motion takes the state the run had
// there, from the solve of the same job or, post-processing alone, from the work file
// "motion". A step the history does not hold ends the job.
void restore_dynamic_motion_step(int32_t n, double t);

// Forgets the history (next job).
void free_dynamic_motion_history();
