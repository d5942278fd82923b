// The static and transient drivers of the solve phase: the set-up of a run
// (transient_initial), the time-step loop with its step 0
// (transient_calculation), one step (transient_time_step) and the release
// of everything the run made (transient_finish). A static run goes through
// the same loop and solves the stored static system at each step with the
// sources at the step's time; a transient run solves T x = R x_prev + f with
// the theta weights. Everything here runs on the job thread; the solvers
// and the assembly open their own parallel regions.
#pragma once

#include <cstdint>

struct _CLOCK;
struct _REAL_TIME_OUTPUT;
struct _SYSTEM_EQUATION;

// Unknowns of the stored system plus those the sliding interfaces add: the
// length of every step vector.
extern int32_t no_total_unknowns;
// Time at the end of the current step (INITIAL_TIME before the first), the
// step number counted over all groups (0 before the first) and the 1-based
// step within its group.
extern double current_time;
extern int32_t current_step;
extern int32_t group_step;

// Run-wide vectors of no_total_unknowns values, null outside a run:
// the initial solution and later the previous step's (step_vector, also
// reached as previous_solution), the current step's load, and the time
// derivative (x_new - x_old) / dt when a consumer needs it (second_solution
// of potential/node_potentials.h).
extern double* step_vector;
extern double* previous_solution;
extern double* load_buffer;
// The solution of the previous step as the field routines of a nonlinear
// step read it (the time derivative of the iterate).
extern double* step_solution;

// The table "output_real_time" of the run: opened after step 0, a line
// per step, released by transient_finish.
extern _REAL_TIME_OUTPUT real_time_output;

// The five stopwatches of the nonlinear iteration (ICCG, PRE_COND, MATRIX,
// ELEM_MATRIX, LINE_SERACH) and the twelve of the time loop; null outside a
// run.
constexpr int32_t ITERATION_CLOCK_COUNT = 5;
constexpr int32_t PHASE_TIMER_COUNT = 12;
// The time loop's stopwatch of moving the sliding interface (the links and
// rows of each step's position).
constexpr int32_t SLIDING_INTERFACE_TIMER = 5;
extern _CLOCK* iteration_clocks[ITERATION_CLOCK_COUNT];
extern _CLOCK* phase_timers[PHASE_TIMER_COUNT];

// 1 in the steps whose R and T were formed again: the reload functions then
// read the stored values; cleared otherwise.
extern int32_t matrix_reload_flag;

// Creates the run's system equation, stopwatches and vectors and leaves
// "system_matrices" open after its pattern head. Requests this build cannot
// serve (motions, circuits, the time-periodic correction, the analysis
// variants, temperature dependence) end the job with a logic error naming
// them, before anything is made.
void transient_initial();

// The step groups of the run: step 0, then every step in turn; writes the
// solution records to "solutions" and the phase timings to "check".
void transient_calculation();

// One step n (t the end of the step, dt its length, dt_prev the previous
// step's length); x the start value and result, *x_prev the previous
// solution (updated to x at the end), load the load buffer, first_step 1 in
// the first step of a group. A residual that is not finite ends the job with
// the runtime error "Residual has NaN" before the step writes anything.
// Returns the steps the loop goes back (N_BACK of the time-periodic
// correction: x is then the corrected start of the step after them), else 0.
int32_t transient_time_step(int32_t n, double* t, double* dt, double dt_prev, double* x,
                         double** x_prev, double* load, _SYSTEM_EQUATION* system,
                         int16_t first_step);

// Releases everything the three functions above made and writes the
// statistics line of the iteration stopwatches to "check". Safe after a
// run that failed half way.
void transient_finish();

// The AC driver: one complex solve at the angular frequency of the
// frequency record (or the nonlinear AC iteration), written as the single
// record {step 0, time 0.0, 2 no_total_unknowns values} of "solutions".
void AC_calculation();
