// Iron losses: the coefficients of a material's IRON_LOSS record, the
// Steinmetz-type loss of each element at a frequency, their sums per
// material and the loss tables of "output".
//
// Loss density of an element with flux-density amplitude Bm (the largest
// |B(t)| of the element's field B_re cos(wt) - B_im sin(wt)) at frequency f,
// with the exponents ALPHA, BETA, GAMMA of the IRON_LOSS request:
//   eddy-current part  q_e = KE f^ALPHA Bm^BETA   (W/m^3)
//   hysteresis part    q_h = KH f Bm^GAMMA        (W/m^3)
// With the default exponents 2 these are the classical eddy-current loss
// (f Bm)^2 and a hysteresis loss of one loop per cycle. An orthotropic
// record (KE_XY) takes the amplitudes of the components along the axes of
// its coordinate system, each with the coefficient of its axis.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <cstdio>

#include "basic/coordinate_system.h"
#include "mesh/mesh_records.h"
#include "property/magnetic_property.h"

struct _BLOCKED_FILE;

struct _IRON_LOSS {
  const _COORDINATE_SYSTEM* coordinate;  // axes of the KE_XY coefficients
  int32_t code;                          // 1 KE/KH, 2 KE_XY/KH_XY
  double ke[3];                          // per axis; code 1 the same three
  double kh[3];
  double thickness;    // m; 0 for a solid material
  int32_t one_d_type;  // 1D_TYPE: the sheet model, set when THICKNESS is given
};

// Reads "IRON_LOSS" of the material's "MagneticProperty" object into a new
// record in property->iron_loss (an earlier one is freed). Code 1: "KE" and
// "KH" (default 0), code 2: "KE_XY" and "KH_XY" ([x, y] or [x, y, z]) with
// "COORDINATE" (a COORD_ID, default 0); "THICKNESS" (> 0) and "1D_TYPE".
// Negative coefficients or thickness end the job with the key error.
void read_iron_loss_property(_MAGNETIC_PROPERTY* property, int32_t code, const Json::Value& input,
                             Json::Value& echo);
int32_t iron_loss_one_d_type(const void* iron_loss);

// Loss of one element (W): eddy-current and hysteresis parts at frequency f
// from the real and imaginary edge values. Re-entrant.
// coil_re, coil_im: the amplitudes (one per field source) at which the
// coils' own field joins the real and imaginary parts in a coil's region
// (both null: none).
void element_iron_loss(const _V_ELEMENT* element, const _IRON_LOSS* loss, double f,
                       const double* re, const double* im, double* eddy, double* hysteresis,
                       const double* coil_re, const double* coil_im);

// Per element (2 values: eddy, hysteresis) and per material (2 values).
extern double* element_iron_loss_values;
extern double* material_iron_loss;
extern int32_t iron_loss_element_count;  // elements with an iron-loss record

// Counts the iron-loss elements and allocates the arrays (orders: the
// number of harmonic orders the arrays are summed over, at least 1); with
// the IRON_LOSS post file selected also opens "iron_loss" with its header
// (file kind 107).
void open_iron_loss_output(int32_t orders);
// Releases the "iron_loss" record (when the post file is selected; the
// reference is cleared) and frees the arrays.
void close_iron_loss_output();
// Frees the arrays only.
void free_iron_loss_arrays();

// The IRON_LOSS record of the present arrays: one row per output-material
// element with an iron-loss record and a non-zero loss, {q_e, Q_e, q_h,
// Q_h} (q the element's density in W/m^3, Q its loss in W times the mesh
// symmetry factor); with IRON_LOSS 3 of the post files only {q_h, Q_h}.
void write_iron_loss_record(_BLOCKED_FILE* file, int32_t step, double time);

// Adds the loss of every iron-loss element for the complex vector x ((re,
// im) pairs; null: solution and second_solution) at frequency f into the
// arrays; returns the total (W). Parallel over the elements. phasor: x is
// an AC solution, whose coil part is the phasor of the coils' time
// functions (in a coil's region the coils' field joins both parts).
double accumulate_iron_loss(double f, const double* x, bool phasor);
// Elements whose edge values are given as phasors of their own, in place
// of the values their edges' links take from x: element i's edge_count
// (re, im) pairs, in its local edge order and signed by its edge
// directions, start at pair offset[i] of pairs (-1: from x). The arrays
// belong to the caller.
struct _OWN_EDGE_PHASORS {
  const int64_t* offset;  // no_v_elements entries
  const double* pairs;
};

// The same with the coils' part given: coil_re and coil_im (one per field
// source in table order, or both null for none) are the phasor x holds on
// the boundary edges of the coils' regions. own: elements that take their
// edge phasors from it (null: none).
double accumulate_iron_loss_with_coils(double f, const double* x, const double* coil_re,
                                       const double* coil_im,
                                       const _OWN_EDGE_PHASORS* own = nullptr);

// AC: zeroes the arrays, accumulates at f, writes the IRON_LOSS record when
// the post file is selected (step OUTPUT_STEP_NO + order_index, time 1/f)
// and prints the cycle-average table "Total iron loss in regions"; returns
// the total. The order index is 1. The table is printed once; the result
// document gets its rows once per output step (output_steps: the phases of
// a run without AVERAGE, 1 with it).
double ac_iron_loss(int32_t order_index, double f, const double* x, int32_t output_steps);
// One harmonic order of the FFT pass: accumulates at f (the arrays are
// zeroed by open_iron_loss_output and hold the sum over the orders).
// coil_re and coil_im: the harmonic's phasor of every field source's
// amplitude (null: no coil part).
double fft_iron_loss(int32_t order_index, double f, const double* x, const double* coil_re,
                     const double* coil_im, const _OWN_EDGE_PHASORS* own = nullptr);

// Whether the element has an iron-loss record (its material's IRON_LOSS).
bool element_has_iron_loss(const _V_ELEMENT& element);

// "Total iron loss" table: Q_current and Q_hysteresis per material and
// their total, each times mesh_symmetry_factor.
void print_total_iron_loss(FILE* stream);
