// The element states of Jiles-Atherton materials (magnetic-property kind 6)
// and the law's callbacks that read and advance them.
//
// One history record per evaluation point of every kind-6 volume element:
// one per element (its reference centre) with "MAT_POINTS" 0, else one per
// point of the element type's active integration rule, in rule order. The
// records of element i lie before those of every later element.
//
// A record is found from the element's place in the volume-element table
// and, with one record per integration point, from the point's reference
// coordinates (the rule's own values, compared exactly). Nothing depends on
// which thread evaluates an element or on the order of the elements within
// a pass, so a serial pass, a parallel pass of any team size and the
// residual and Jacobian passes all address the same records.
//
// Protocol: the callbacks evaluate trial fields from the committed record
// without changing it; only a pass run in update mode (between parallel
// regions: set_jiles_atherton_update_mode) commits, and the drivers run one
// such pass at the solution of each accepted step.
#pragma once

#include <cstdint>

struct _V_ELEMENT;

// The history of one evaluation point in the material's local frame: the
// last committed in-plane B and H, the third-axis B and H, and the sums of
// co-energy and energy increments over the history (J/m^3, trapezoidal).
// energy_sum is the integral of H . dB along the path: over a closed cycle
// it is the loss density of the cycle.
struct _JA_STATE {
  double b_x, b_y;
  double h_x, h_y;
  double b_z, h_z;
  double coenergy_sum;
  double energy_sum;
};

struct _JA_STORE {
  _JA_STATE* states;  // count records, zero (demagnetised) at allocation
  int64_t count;
  int64_t* first;           // per volume element: its first record, -1 when not kind 6
  int32_t* points;          // per volume element: its number of records
  const _V_ELEMENT* table;  // the volume-element table the records follow
  int32_t elements;
  int32_t update_mode;  // non-zero: h_and_tensor commits the advanced state
};
extern _JA_STORE jiles_atherton_store;

// Builds the record layout over the n volume elements of table and
// allocates the zeroed records (the run starts demagnetised); releases an
// earlier store first. Allocation failure ends the job.
void allocate_jiles_atherton_state(int32_t n, const _V_ELEMENT* table);
// Releases the store; the start state.
void free_jiles_atherton_state();
void set_jiles_atherton_update_mode(int32_t mode);

// The record of element at reference point (u, v, w), or null when the
// element has no record there (no store, not kind 6, a point that is not
// one of its evaluation points).
_JA_STATE* jiles_atherton_record(const _V_ELEMENT* element, double u, double v, double w);

// The kind-6 h_and_tensor callback: H in global components and the 3 x 3
// differential reluctivity dH/dB (row-major, symmetrised unless the system
// is asymmetric) at B, walked from the point's committed state in steps no
// longer than DB_CAL. In update mode the walked state is committed and the
// energy sums grow by the trapezoid of the walk. A state where the B-driven
// law has no root ends the job through the failure protocol naming the
// material; a call without a record is an internal error.
void jiles_atherton_h_and_tensor(const double B[3], const _V_ELEMENT* element, double u, double v,
                                 double w, double H[3], double* tensor);

// The post-processing side of the records (loaded from the states of a
// stored step): H at B, walked from the point's record without changing it,
// and the energy density of the point's history, the integral of H . dB from
// the demagnetised state (J/m^3: the stored sum plus the walk). With B the
// field the record was committed at, the walk is empty and H is the
// record's. Ends the job as h_and_tensor does.
void jiles_atherton_point_energy(const double B[3], const _V_ELEMENT* element, double u, double v,
                                 double w, double H[3], double* energy);
// The kind-6 h_and_coenergy callback: H as above and B . H minus the energy
// density, so that the callers' B . H - w' is the energy of the history.
void jiles_atherton_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u,
                                   double v, double w, double H[3], double* coenergy);
