// Temperature-dependent magnet curve sets (block
// "20_5_TempDepend_Magnet_BH_Curve"): one magnet demagnetization curve at
// each of two or more ascending temperatures, with the remanence of every
// curve. A quantity of the magnet at temperature T blends the two curves
// whose temperatures bracket T: curve k with w = (T - T[k-1]) / (T[k] -
// T[k-1]), curve k-1 with 1 - w; outside the temperatures the end pair is
// extrapolated linearly (w < 0 or w > 1).
//
// Every curve of a set is a sound magnet curve (source/magnet/
// magnet_bh_curve.h): H and B rising from its coercive end to the
// remanence point (0, Br > 0). The table is filled while the control input
// is read and is read-only afterwards, also from the threads of a parallel
// assembly.
#pragma once

#include <json/json.h>

#include <cstdint>

#include "source/magnet/magnet_bh_curve.h"

struct _TDEP_REMANENCE_TABLE {
  int32_t count;         // no_curves
  double* temperatures;  // count, own copy
  double* remanence;     // count, T: B at H = 0 of each curve as read
};

struct _TDEP_MAGNET_CURVE {
  int32_t bh_curve_id;       // the set's id, at least 1
  int32_t no_curves;         // temperatures (and curves), at least 2
  int32_t no_data;           // TYPE 0: points of every curve; TYPE 1: points of the first
  double* temperatures;      // no_curves, strictly ascending
  double* h_values;          // TYPE 0: the shared H column; TYPE 1: null
  _MAGNET_BH_CURVE* curves;  // no_curves; curve k at temperatures[k]
  _TDEP_REMANENCE_TABLE remanence_table;
  int32_t type;  // 0 one H column for all curves, 1 a curve of its own per temperature
};

extern _TDEP_MAGNET_CURVE* tdep_magnet_curves;
extern int32_t tdep_magnet_curve_count;

// Reads count sets (JSON: the block's array input, echoed into echo; card
// input: the next cards, whose JSON image becomes the block of the control
// input document). Every failure ends the job: card_error for the card
// layout, json_fatal_error / json_block_error for JSON members, and
// std::invalid_argument naming the set for curves the laws cannot evaluate
// (fewer than two temperatures, temperatures not ascending, unsound points).
void read_temperature_dependent_magnet_curves(int32_t count, const Json::Value& input,
                                              Json::Value& echo);

// The first set with bh_curve_id id; none: "Temparature_Dependent_BH_curve ID
// <id> is not found\n" (std::invalid_argument).
const _TDEP_MAGNET_CURVE* find_tdep_magnet_curve(int32_t id);

// The interval k (1 .. no_curves-1) of T, clamped to the end intervals, and
// the weight *w of curve k. Re-entrant.
int32_t tdep_magnet_interval(const _TDEP_MAGNET_CURVE* set, double T, double* w);

// The set's remanence at T (linear over the remanence table, extrapolated
// from its end intervals). Re-entrant.
double tdep_magnet_remanence(const _TDEP_MAGNET_CURVE* set, double T);

// Releases the table; the start state.
void free_tdep_magnet_curves();
