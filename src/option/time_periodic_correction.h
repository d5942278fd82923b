// The time-periodic explicit error correction of transient runs: every
// correction cycle of |N_CORRECT| steps the solutions one cycle apart are
// compared and the newest one is corrected, so that the run reaches its
// periodic steady state in fewer periods.
//
// The full correction (TP_EEC_OPTION 0) solves a correction system built
// from the step matrices at every cycle end of a sign-reversing cycle
// (N_CORRECT < 0, half a period). The simplified variant
// (TP_EEC_OPTION 1) of a sign-reversing cycle sets the solution at the
// cycle end to half the difference of the two solutions, which removes the
// part of the field that does not reverse its sign (the decaying run-in)
// and leaves a solution that does reverse it unchanged. The record lives in
// io/time_axis.h (`tp_eec`); the phase options of the polyphase and dq
// variants are read here into `_TP_EEC_OPTION_SETTINGS`.
#pragma once

#include <cstdint>
#include <vector>

struct _SPARSE_MATRIX;

// The phase options of TP_EEC_OPTION 3 or more (dq) and -2 or less
// (polyphase), made by read_tp_eec; owned by tp_eec->option_settings.
struct _TP_EEC_OPTION_SETTINGS {
  int32_t phases;          // |TP_EEC_OPTION|
  int32_t ids_per_phase;   // NO_MAT_IDS_IN_PHASE
  int32_t* phase_ids;      // phases x ids_per_phase, row j = phase j
  int32_t source_correction;     // SOURCE_CORRECTION: -1 or 0 potential, 1 and more source
  double fundamental_frequency;  // Hz; 0 unless TP_EEC_OPTION >= 3
  int32_t poles_in_mesh;         // NO_POLES_IN_MESH (0 read as 1); 0 unless TP_EEC_OPTION >= 3
  // The run's phase lists, made by tp_eec_setup_phase_lists.
  int32_t list_length;   // positions per phase
  int32_t* phase_lists;  // phases x list_length 0-based unknowns; -1 none
  double* phase_matrix;  // phases x phases, row-major
  double* dq_work;       // one per run unknown
  // The potential correction's polarity of each run unknown: +1 or -1 for
  // a listed edge potential (against the phase-0 edge it stands for), 0
  // unlisted; null for the source correction (all +1).
  int8_t* unknown_sign;
};

// Releases tp_eec->option_settings with its table (no-op when absent).
void free_tp_eec_option_settings();

// ---- The polyphase and dq corrections (time_periodic_correction_phases.cpp).
// The phase lists of the source correction for n unknowns: position l of
// phase j is the l-th source-current unknown of the series of row j of
// MAT_IDS_IN_PHASE, ids in row order (every listed series of a conductor
// kind fed by a voltage-driven CIRCUIT supply). A series that is missing,
// of another kind, or whose current the run does not solve for, and phases
// of unequal length end the job naming the fault; the phase matrix is
// listed to "check".
void tp_eec_setup_phase_lists(int32_t n);
// Stores the phase lists (one per phase, all of one length; -1 no unknown),
// an unknown listed twice in one phase kept at its first position only,
// makes the phase matrix (the power-invariant Park transform at angle 0 for
// TP_EEC_OPTION 3, else -1 below the diagonal and +1 elsewhere), lists it
// to "check" and allocates the dq work for n unknowns.
void tp_eec_store_phase_lists(const std::vector<std::vector<int32_t>>& lists, int32_t n);

// ---- The potential correction (time_periodic_correction_potentials.cpp).
// The phase lists of the edge potentials of a sliding-mesh run: phase j is
// the elements of the MAT_IDs of row j of MAT_IDS_IN_PHASE, and position l
// of phase j the edge unknown that is the image, turned or shifted by
// order[j] x (the first periodic condition's ANGLE or DX/DY/DZ along the
// motion, over NO_POLES_IN_MESH / 2 from 4 poles on, over the phase count),
// of the phase-0 edge unknown at l; unknown_sign holds its polarity. Phases
// of unequal element counts ("elements in properties are not polynominal.")
// or unmatched edges ("potentials in elements are not polynomial.[0]: ...")
// end the job, as do phase elements at the sliding face or in two meshes.
void tp_eec_polynomial_setup(int32_t n);
// Phase order: order[j] = j, or interleaved (0 2 1 for three phases, 0 2 4
// 1 3 5 for six) when SOURCE_CORRECTION is -1.
void tp_eec_phase_order(int32_t phases, bool interleaved, int32_t* order);
// The part of tp_eec_after_step of TP_EEC_OPTION 3 or more and -2 or less;
// correction_term holds the change added to x after a correction.
int32_t tp_eec_phase_after_step(int32_t step, double t, double dt, const double* x_start, double* x);
// The Park transform at time t (phases x phases, row-major): rows
// sqrt(2/P) cos(theta_i), -sqrt(2/P) sin(theta_i), theta_i = 2 pi f t - 2 pi i / P,
// for three phases a third row of sqrt(1/3); further rows 0.
void tp_eec_park_matrix(double t, int32_t phases, double frequency, double* D);
// Releases the phase lists; nothing when absent.
void free_tp_eec_phase_lists();

// What this build cannot correct ends the job before the first step,
// naming it: the full correction of a repeating cycle and of nonlinear
// runs other than NON_LINEAR 1 with THETA 1 (hysteresis and magnet states,
// networks with switches, variable resistors or nonlinear elements:
// tp_eec_start_run), the potential correction outside sliding-mesh runs
// or with a phase order its variant does not fit, N_BACK of N_CORRECT
// steps or more or beside what a roll-back cannot
// take back (TP_STEP, a NETWORK, temperatures, hysteresis states), and the
// simplified correction of a repeating cycle (N_CORRECT > 0), which would
// turn a periodic solution into zero. In a sliding-mesh run the full
// correction needs the rotor at rest and the simplified one a motion that
// repeats over the cycle.
void refuse_unbuilt_tp_eec();

// The run vectors of the correction for n unknowns and a fresh
// "time_correction_solutions" (start of the time loop); step_in_cycle 0.
// The full correction with hysteresis or magnet states ends the job.
void tp_eec_start_run(int32_t n);

// Called after each solved step (number step, time t, length dt) with the
// step's start value x_start and its solution x (n values each, n as given
// to tp_eec_start_run). At the end of a cycle the correction is added to x
// in place, so that the next step starts from the corrected field (the
// stored step keeps the field as solved). Returns 0 when x is unchanged, 1
// when x was corrected, and 1 + N_BACK when x became the solution of N_BACK
// steps before plus the correction: the loop then goes back N_BACK steps and
// solves them again from the corrected field.
int32_t tp_eec_after_step(int32_t step, double t, double dt, const double* x_start, double* x);

// With N_BACK: true when the step about to be handed to tp_eec_after_step
// lies after the solution kept for the roll-back in a cycle that will be
// rolled back; such a step is solved again, so it is neither stored nor
// listed now.
bool tp_eec_holds_step(int32_t step);
// The roll-back's parts of every variant: keeps x at cycle position
// N - N_BACK; at the cycle end sets x to that solution plus c, records c as
// added after its step and returns 1 + N_BACK.
void tp_eec_keep_back_solution(const double* x);
int32_t tp_eec_roll_back(int32_t step, const double* c, double* x);

// ---- The full correction (time_periodic_correction_matrix.cpp).
// w0 .. w5 of a cycle of steps steps, sign +1 repeating, -1 reversing:
// -1, +-1, N, -N or 2 - N, N, 0 or 2. The correction matrix is w2 T + w3 R
// and its right-hand side w0 R x(0) + w1 R x(N).
void tp_eec_weights(int32_t steps, int32_t sign, double* w);
// The correction matrix on the pattern of the system matrix s, its solve
// record and vectors (start of the time loop, TP_EEC_OPTION 0).
void tp_eec_open_full_correction(const _SPARSE_MATRIX* s);
// Releases what tp_eec_open_full_correction made; nothing when absent.
void free_tp_eec_full_correction();
// The full correction's part of tp_eec_after_step. A correction solve that
// does not converge is noted (the job ends as a failure) and not applied.
int32_t tp_eec_full_after_step(int32_t step, double t, double dt, const double* x_start,
                               double* x);

// Releases the run vectors and closes (seals) "time_correction_solutions"
// (end of the time loop).
void free_tp_eec_run_data();

// True when the run corrects (and so writes and reads
// "time_correction_solutions").
bool tp_eec_corrects_run();

// The solve's side of "time_correction_solutions": opened (replacing an
// earlier one only once this one is whole) for n unknowns, one record per
// applied correction with the step after which it was added, sealed when
// closed. close_tp_eec_correction_file does nothing unless it is open for
// writing.
void open_tp_eec_correction_file(int32_t n);
void write_tp_eec_correction(int32_t step, const double* c, int32_t n);
void close_tp_eec_correction_file();

// Post-processing's side: open_tp_eec_corrections opens and checks the file
// for n unknowns (damaged, foreign or of another model: the job ends naming
// it). add_tp_eec_corrections adds every correction added after a step in
// [from_step, to_step) to each of the count vectors in slots (n values
// each), and passes over the ones before from_step, so that a window of
// stored steps that reaches to_step continues the corrected field.
void open_tp_eec_corrections(int32_t n);
void add_tp_eec_corrections(int32_t from_step, int32_t to_step, std::vector<double>* slots,
                            int32_t count);
void close_tp_eec_corrections();

// A restart from stored step step of "old_solutions" written by a corrected
// run: adds to x (n values) the correction that run added after that step,
// from "old_time_correction_solutions" (same form as
// "time_correction_solutions"), if it added one, and keeps the number of
// corrections it added up to that step in tp_eec->restored_corrections
// (when the run corrects). A missing, damaged or foreign file, or one of
// another unknown count, ends the job naming it.
void add_old_tp_eec_correction(int32_t step, double* x, int32_t n);
