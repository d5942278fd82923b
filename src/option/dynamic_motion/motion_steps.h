// The parts moved by their equation of motion in the time loop of a transient run: the
// field force on each part, the step of its equation with the position iterated where the
// part asks for it, the history of every step (the text file "motion", "motion.json") and
// the positions post-processing takes back for the stored steps.
//
// A part moved this way is either a set of COIL sources or the meshed part of a
// DEFORM_MOTION or SLIDE_MOTION. For coils their COIL_MOTION follows the DYNAMIC time
// function, and the force is the Lorentz force on their currents in the field of the other
// coils and, where the mesh holds magnetic, magnet or conducting materials, in the field of
// their magnetization and currents in the solved field. For a meshed part the DEFORM_MOTION
// follows it (the mesh deformed to each position) or the SLIDE_MOTION (the rotor's mesh
// turned against the fixed one at the sliding face), and the force is the nodal force of
// the solved field on the nodes of its marked materials, or for a turning part their torque
// about the motion's axis. Job thread only.
#pragma once

#include <cstdint>
#include <string>

struct _DYNAMIC_MOTION;
struct _TIME_FUNCTION;

// Why this job's dynamic motions cannot be solved (empty when they can): every dynamic
// motion must move coils (along x, y or z or turning, with MOTION_TYPE 1 and FORCE_TYPE 1)
// or, all of them, meshed parts of a DEFORM_MOTION along x, y or z or turning (MOTION_TYPE 0, its
// marked materials rigid in that motion) or of a SLIDE_MOTION (its marked materials in the
// mesh it moves, no CONST_DISPLACEMENT), in a transient run whose mesh holds no field the
// force cannot take in (surface materials, sources other than COIL and MAGNET, hysteresis
// laws with the position iterated), and no coupling to the outside circuit simulator.
std::string dynamic_motion_refusal();

// The field force on the part of motion at its present position (the motions evaluated
// there), along its direction and times REGION_FACTOR; stored in motion->force and
// returned. x is the field solution at that position (the mesh deformed there for a meshed
// part); it is read only when the force depends on the field (dynamic_force_needs_field:
// always for a meshed part) and may be null otherwise.
double motion_field_force(_DYNAMIC_MOTION* motion, const double* x);

// Whether the field force takes in the field of the mesh (magnetic, magnet or conducting
// materials), so that it depends on the solution and needs the whole mesh in the solve.
bool dynamic_force_needs_field();

// Step 0 at time t: the force at the initial positions in the initial field x0 (a run from a stored step: the state
// of that step from "old_motion"), the accepted state, the start of the work file "motion" and
// the first rows of the history.
// A mesh whose field acts on the coils also gets the mirror images of its field (a mesh on
// one side of x = 0, y = 0 or z = 0 is taken as half of a model mirrored there); periodic
// conditions end the job.
void start_dynamic_motions(double t, const double* x0);

// Advances every dynamic motion from t - dt to t: one step of its equation with the field
// force of the last position, or, with POSITION_ERROR, steps repeated with the force at the
// new position until the position changes by less than POSITION_ERROR. Leaves the motions
// evaluated at t. A position that does not settle ends the job through the failure
// protocol. A force that depends on the field is iterated after the solve instead
// (dynamic_motions_settled).
void advance_dynamic_motions(double t, double dt);

// After solve number `solves` (from 1) of the step from t - dt to t, with the solution x:
// where the force depends on the field and the position is iterated, the force at x and the
// step of the equation again; false when a position changed by POSITION_ERROR or more (the
// motions then stand at the new positions, and the step is to be solved again), true
// otherwise. A position that has not settled after 100 solves ends the job.
bool dynamic_motions_settled(double t, double dt, const double* x, int32_t solves);

// Runs at_previous(context) with every motion where it stood at the start of the step from
// t - dt to t (the dynamic motions at their accepted positions, the others at t - dt), then
// puts the motions back at t, also when at_previous ends the job.
void at_accepted_positions(double t, double dt, void (*at_previous)(void*), void* context);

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

// The position the run's history gives the DYNAMIC time function f at stored step n (from
// the solve of the same job or the work file "motion"); false when the history holds no such
// step.
bool dynamic_position_at_step(const _TIME_FUNCTION* f, int32_t n, double* position);

// Forgets the history (next job).
void free_dynamic_motion_history();
