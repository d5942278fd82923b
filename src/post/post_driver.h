// The post-processing phase and its per-step driver: for every output step
// of a static, transient or AC run the listing results of the quantities
// selected in block "11_Print_Output" (energies, Joule loss, flux loops,
// current fluxes) and the field records of the post files.
//
// Job thread only; the quantities called here fork their own OpenMP teams.
#pragma once

#include <cstdint>
#include <cstdio>

// Per-step buffers, created by setup_result_calculation and released by
// free_result_calculation: Joule heat per volume element (then per
// thin-conductor and shell-coil face), per material (then per surface
// material), and the step's total.
extern double* element_heat;
extern double* material_heat;
extern double total_heat;
// The flux density at the B_INTEG points (three per point).
extern double* b_integ_values;

void setup_result_calculation();
// The listing results of one output step (step already offset by
// OUTPUT_STEP_NO, time in s, dt the step length).
void result_calculation(int32_t step, double time, double dt);
// The field records of one output step; nothing with post format 0.
void output_result_files(int32_t step, double time, double dt);
void free_result_calculation();

// The banner of an output step in the listing.
void print_step_banner(FILE* stream, int32_t step, double time);

// The loop test of the output phases of an AC run (radians): phi is still
// an output phase up to last.
bool phase_in_range(double phi, double last);

// The real field of a stored phasor x ((re, im) pairs of n unknowns) at
// phase phi: solution[i] = a cos phi - b sin phi; second_solution[i] =
// -omega (a sin phi + b cos phi), the time derivative, except where mask
// is given and 0 (node scalar potentials), which take the real field too.
void ac_phase_fields(int32_t n, const double* x, double phi, double omega, const uint8_t* mask,
                     double* real_field, double* rate);

// The post pass of an AC run over the stored phasor: phase mode (AVERAGE 0)
// one output step per phase angle, average mode the cycle averages. A
// "solutions" file whose record cannot be read ends the job.
void AC_output_control();

struct _STORED_STEPS;
// The currents of the circuits and networks at a built stored step, from
// its unknowns and its time; after set_source_amplitudes of that time,
// whose zero the circuit-driven sources' currents are added to.
void set_stored_step_currents(const _STORED_STEPS& steps);
// The post pass of a static or transient run over the stored steps of
// "solutions": every selected output step.
void transient_output_control();

// The whole post-processing phase of a job.
void post_processing();
