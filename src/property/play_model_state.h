// The element states of play-model materials (magnetic-property kind 7) and
// the law's callback that reads and advances them.
//
// One history record per evaluation point of every kind-7 volume element
// (one per element with "MAT_POINTS" 0, else one per point of the element
// type's active rule, in rule order), found from the element's place in the
// table and the point's reference coordinates, as the Jiles-Atherton
// records are (property/jiles_atherton_state.h): whichever thread of
// whichever pass evaluates an element reaches the same record.
//
// A record holds the committed flux density and field strength in the
// material frame, the sums of co-energy and energy increments, and the
// play states of all hysterons of the material's model. The callbacks
// evaluate from the committed record without changing it; only a pass in
// update mode commits, and the drivers run one at each step's solution.
#pragma once

#include <cstdint>

struct _V_ELEMENT;

struct _PLAY_STATE {
  double b[3];  // flux density of the last commit, material frame (T)
  double h[3];  // field strength there, material frame (A/m)
  double coenergy_sum;
  double energy_sum;  // integral of H . dB along the path (J/m^3)
};

struct _PLAY_MODEL_STORE {
  _PLAY_STATE* states;      // count records
  int64_t count;
  double* hysteron_states;  // the play states of all records, concatenated
  int64_t state_values;
  int64_t* state_first;     // per record: its first play-state value
  int64_t* first;           // per volume element: its first record, -1 when not kind 7
  int32_t* points;          // per volume element: its number of records
  int32_t* widths;          // per volume element: play-state values of one record
  const _V_ELEMENT* table;
  int32_t elements;
  int32_t update_mode;
};
extern _PLAY_MODEL_STORE play_model_store;

// Builds the records over the n volume elements of table, all zero (the run
// starts demagnetised); releases an earlier store first.
void allocate_play_model_state(int32_t n, const _V_ELEMENT* table);
// Releases the store; the start state.
void free_play_model_state();
void set_play_model_update_mode(int32_t mode);

// The record of element at reference point (u, v, w), or null; its play
// states through play_model_record_states.
_PLAY_STATE* play_model_record(const _V_ELEMENT* element, double u, double v, double w);
double* play_model_record_states(const _PLAY_STATE* record);

// The kind-7 h_and_tensor callback: H in global components and dH/dB
// (row-major, symmetrised unless the system is asymmetric) at B, walked
// from the point's committed record in sub-steps of DB_CAL (times
// DB_FACTOR while the solve takes coarse steps: whole steps and a shorter
// last one, so that H is continuous in B), or in -DB_FACTOR equal steps. In
// update mode the walked state is committed and the energy sums grow by
// the trapezoid of the walk. A call without a record is an internal error.
void play_model_h_and_tensor(const double B[3], const _V_ELEMENT* element, double u, double v,
                             double w, double H[3], double* tensor);

// The post-processing side of the records (loaded from the states of a
// stored step): H at B, walked from the point's record without changing it,
// and the energy density of the point's history, the integral of H . dB from
// the demagnetised state (J/m^3: the stored sum plus the walk). With B the
// field the record was committed at, the walk is empty and H is the
// record's. Never commits.
void play_model_point_energy(const double B[3], const _V_ELEMENT* element, double u, double v,
                             double w, double H[3], double* energy);
// The kind-7 h_and_coenergy callback: H as above and B . H minus the energy
// density, so that the callers' B . H - w' is the energy of the history.
void play_model_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u, double v,
                               double w, double H[3], double* coenergy);

// Whether a play-model material of the table takes coarse sub-steps
// (DB_FACTOR above 1) while play_model_db_mode is 0.
bool play_model_coarse_sub_steps();

// The sub-step length and count of a change of length D (T) for the
// parameters, as the callback walks it: n whole steps of length (the last
// shorter when D is not a whole multiple), or for a negative DB_FACTOR
// equal steps. Exposed for the tests.
struct _PLAY_PARAMETERS;
double play_model_sub_step(const _PLAY_PARAMETERS* p);
