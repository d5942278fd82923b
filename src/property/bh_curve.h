// B-H curves of nonlinear iron: the curve record, the job-wide curve table,
// the look-up by id, the co-energy table and the evaluations through which
// the material laws turn a flux density into a field strength, reluctivity,
// differential reluctivity tensor or co-energy density.
//
// A curve is a piecewise-linear table of n >= 2 points through the origin,
// with strictly ascending B and H (the readers refuse anything else). Inside
// the table H(B) is interpolated; beyond the last point the last segment is
// extended (no switch to the vacuum line). Differential outputs are clamped
// to the vacuum reluctivity 1/mu0 from above and replace a non-positive
// slope by it; H itself always follows the unclamped segment.
//
// Units: B in T, H in A/m, reluctivities in A/m per T, co-energy in J/m^3.
// Vectors are three doubles {x, y, z}.
// A tensor is nine doubles row by row, T[i][j] = dH_i/dB_j; every tensor
// returned here is symmetric.
//
// Threads: the table is filled while the control input is read and is
// read-only afterwards. Every evaluation reads the record and writes only the
// caller's outputs (no hint, no cache, no allocation), so the threads of a
// parallel assembly call them at the same time on the same curve.
#pragma once

#include <cstdint>

// 1/mu0 (mu0 = 4e-7 pi): the vacuum reluctivity that caps every clamped
// differential reluctivity.
constexpr double BH_VACUUM_RELUCTIVITY = 795774.7154594767;

struct _BH_CURVE {
  int32_t id;     // BH_CURVE_ID, at least 1
  int32_t count;  // number of points n, at least 2
  double* h;      // n field strengths, h[0] = 0, ascending
  double* b;      // n flux densities, b[0] = 0, ascending
  // Levels of the nonlinear surface impedance (n values) or null. Created
  // once during set-up through allocate_surface_impedance_table, never from
  // inside an evaluation, so parallel evaluations only read it.
  double* surface_impedance_table;
  double* coenergy;  // n cumulative co-energy densities, coenergy[0] = 0
};

// The curves of the block "20_BH_Curve" in input order.
extern int32_t bh_curve_count;
extern _BH_CURVE* bh_curves;

// A zero-filled table of count records (count 0: none); an earlier table is
// freed first.
void create_bh_curve_table(int32_t count);

// Appends one zero-filled record (bh_curve_count grows by one) and returns
// it: the section reader grows the table with the curves actually read, not
// with a count from a card. Records may move until the section is read.
_BH_CURVE* append_bh_curve_record();

// Releases every record's arrays and the table; the count becomes 0. A
// second call does nothing. The start state of a new job.
void free_bh_curve_table();

// The first record with that id, in input order. None: "BH_Curve ID <id>
// is not found." to the error stream and "check", std::invalid_argument.
_BH_CURVE* find_bh_curve(int32_t id);

// The checks every input form of a table passes: at least two points, the
// origin first, then strictly ascending H and B with finite values. Returns
// an empty text when the table is sound, else what is wrong with it
// ("point 3: B does not rise above the point before"), for the reader's
// report. h and b hold n values each.
const char* bh_table_fault(int32_t n, const double* h, const double* b, int32_t* point);

// True when the segment from (h0, b0) to (h1, b1) rises in H and B and
// both of its slopes, dH/dB and dB/dH, are finite and positive.
bool bh_segment_is_sound(double h0, double b0, double h1, double b1);

// coenergy[i] = coenergy[i-1] + (h[i] - h[i-1]) (b[i] + b[i-1]) / 2, 0 where
// b[i] = 0: the trapezoidal integral of B dH from the origin to h[i].
void bh_curve_coenergy_table(_BH_CURVE* curve);

// Zero-filled surface_impedance_table of count values, created when it does
// not exist yet; for the single-threaded set-up of the surface impedance.
double* allocate_surface_impedance_table(_BH_CURVE* curve);

// Segment i, 1 <= i <= n-1, for x in an ascending column v of n values:
// v[i-1] <= x < v[i] inside the table (a value on an interior point takes
// the segment above it), 1 below v[0], n-1 at or beyond v[n-1]. A binary
// search without hint.
int32_t find_table_interval(int32_t n, const double* v, double x);

// Scalar evaluations of a signed B (an orthotropic axis, the normal axis of
// a sheet); H is odd in B, the differential reluctivity and W even.
//   bh_curve_scalar_h:              H and the clamped dH/dB.
//   bh_curve_scalar_reluctivity:    H and the chord nu = H/|B| (h[1]/b[1] at
//                                   B = 0; not clamped).
//   bh_curve_scalar_h_and_coenergy: H and the co-energy density W.
void bh_curve_scalar_h(const _BH_CURVE* curve, double b, double* h, double* dh_db);
void bh_curve_scalar_reluctivity(const _BH_CURVE* curve, double b, double* h, double* nu);
void bh_curve_scalar_h_and_coenergy(const _BH_CURVE* curve, double b, double* h, double* w);

// Vector evaluations of B, with beta = |B| and nu = H(beta)/beta:
//   bh_curve_h_and_tensor: H = nu B, T = nu I + (nu_d - nu) B B^T / beta^2;
//     at B = 0: H = 0 and T = nu_d(0) I.
//   bh_curve_h_and_reluctivity: H and nu in each component (h[1]/b[1] at
//     B = 0; not clamped).
//   bh_curve_h_and_differential_reluctivity: H and nu_d(beta) in each
//     component.
//   bh_curve_h_and_coenergy: H and W(beta).
void bh_curve_h_and_tensor(const _BH_CURVE* curve, const double b[3], double h[3],
                           double tensor[9]);
void bh_curve_h_and_reluctivity(const _BH_CURVE* curve, const double b[3], double h[3],
                                double nu[3]);
void bh_curve_h_and_differential_reluctivity(const _BH_CURVE* curve, const double b[3], double h[3],
                                             double nu_d[3]);
void bh_curve_h_and_coenergy(const _BH_CURVE* curve, const double b[3], double h[3], double* w);

// The inverse: B for a field strength H and the tensor dH/dB there (nu_d
// not clamped), for the fixed-point mapping of the nonlinear iteration.
void bh_curve_b_and_reluctivity_tensor(const _BH_CURVE* curve, const double h[3], double b[3],
                                       double tensor[9]);

// Forms in q = B^2 for laminated cores:
//   bh_curve_reluctivity_of_b2: nu(q) and dnu/dq, floored so that the
//     differential reluctivity nu + 2 q dnu/dq stays non-negative, and
//     nu capped at the vacuum reluctivity (dnu/dq 0 there).
//   bh_curve_h_and_coenergy_of_b2: H(|B|) unsigned and W(|B|).
void bh_curve_reluctivity_of_b2(double q, const _BH_CURVE* curve, double* nu, double* dnu_dq);
void bh_curve_h_and_coenergy_of_b2(double q, const _BH_CURVE* curve, double* h, double* w);
