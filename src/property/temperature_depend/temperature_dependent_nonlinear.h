// Temperature-dependent B-H curve sets (magnetic law kind 5): B-H curves
// given at two or more temperatures and a table of the flux density BM at one
// field strength HM over temperature. An element at temperature T is
// evaluated on the working curve blended from the two curves whose
// temperatures bracket T, with the weight the BM table gives:
//   w = (BM(T) - BM(T_lo)) / (BM(T_hi) - BM(T_lo)),
//   B_i = w U.B_i + (1 - w) L.B_i, W_i likewise (co-energy tables blended);
// equal BM at both ends: the lower curve. Outside the curve temperatures the
// end pair is blended with w < 0 or w > 1.
//
// Threads: every thread of a parallel assembly has its own working curve per
// set (slot omp_get_thread_num()), rebuilt only when that thread meets
// another temperature, so parallel and serial evaluations agree exactly. The
// sets are read-only otherwise.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <vector>

#include "property/bh_curve.h"

struct _V_ELEMENT;

struct _TDEP_BM_TABLE {
  int32_t no_bm_data;
  double hm;  // A/m; kept with the table, not used by the blend
  double* temperatures;
  double* bm;  // T
};

// One thread's working curve of a set.
struct _TDEP_WORKING_CURVE {
  _BH_CURVE curve;  // h: the set's shared column (type 0) or own room (type 1)
  double last_temperature;  // -999.0 until first built
};

struct _TDEP_BH_CURVE {
  int32_t bh_curve_id;
  int32_t no_curves;
  int32_t no_data;  // type 0: points of every curve; type 1: room of a working curve
  double* temperatures;  // no_curves, ascending
  double* h_values;      // type 0: the shared H column
  _BH_CURVE* curves;     // no_curves
  _TDEP_BM_TABLE bm_table;
  int32_t type;  // 0 one H column, 1 a curve of its own per temperature
  int32_t working_count;
  _TDEP_WORKING_CURVE* working;  // working_count slots
};

extern _TDEP_BH_CURVE* tdep_bh_curves;
extern int32_t tdep_bh_curve_count;

// A zero-filled array of count sets (the readers fill them); an earlier one
// is freed first.
void create_tdep_bh_curves(int32_t count);
// After a set's curves and table are filled: checks the invariants the blend
// needs (at least two ascending curve temperatures, sound curves, a table of
// at least two ascending temperatures with positive BM) and makes the working
// curves of every thread. A fault: json_block_error naming key in JSON input,
// card_error in card input (json false).
void finish_tdep_bh_curve(_TDEP_BH_CURVE* set, bool json, const char* key);

// Makes slot's working curve the set's curve at temperature T (nothing when
// the slot was last built at exactly T).
void interpolate_bh_curve_at_temperature(double T, _TDEP_BH_CURVE* set, int32_t slot);

// The kind-5 material laws (arguments of MAGNETIC_LAW).
void tdep_bh_h_and_tensor(const double B[3], const _V_ELEMENT* element, double u, double v,
                          double w, double H[3], double* tensor);
void tdep_bh_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u, double v,
                            double w, double H[3], double* coenergy);

// The block reader: count sets from the JSON array input (echo receives what
// is read) or, in card input, from the control input's cards.
void read_temperature_dependent_bh_curves(int32_t count, const Json::Value& input,
                                          Json::Value& echo);

void free_tdep_bh_curves();

// count values gathered card by card from the control input's cards, each
// card echoed; fixed: a card that leaves the list short holds exactly first
// values (the list's first card) or 10 (a later one). A card that takes the
// list beyond count, a short card of another length or a value that is not
// a number: card_error.
std::vector<double> read_card_value_list(int32_t count, int32_t first, bool fixed);
