// The hysteresis states of the stored steps for post-processing
// (post/hysteresis_post_states.h).
#include "post/hysteresis_post_states.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/files.h"
#include "io/gauss_points.h"
#include "mesh/meshed_model.h"
#include "post/stored_steps.h"
#include "property/jiles_atherton_state.h"
#include "property/jiles_atherton_state_file.h"
#include "property/mat_property.h"
#include "property/play_model_state.h"
#include "property/play_model_state_file.h"
#include "property/material_input.h"

namespace {

// Supplies post-processing with the hysteresis states of one stored step at a time. Opening
// allocates the store of the model in use and opens the states file, loading fills that store for
// a step, and the energy sum reads whatever was loaded last. This flag turns true only once the
// file is open; while it is false, loading returns at once, so jobs without hysteresis materials
// can make the same calls.
bool states_open = false;

// The weight of record p of element e: its share of the element's volume.
double record_weight(const _V_ELEMENT* e, int32_t p) {
  const _GAUSS_RULE& rule = **e->type->gauss_rule;
  _ELEMENT_POINT_DATA rec;
  // With material points, each record stands for its own Gauss point and gets that point's weight
  // times the Jacobian determinant. Otherwise one record stands for the whole element, p is not
  // used, and the loop below sums the volume. In a unit cube with eight points of weight 1 and
  // determinant 0.125, that is 0.125 per record against 1.
  if (mat_points != 0) {
    const double det = element_jacobian_det(e, rule.coordinates[0][p], rule.coordinates[1][p],
                                            rule.coordinates[2][p], &rec);
    // The absolute value keeps the weight positive whichever way the element's nodes run.
    return rule.weights[p] * std::fabs(det);
  }
  double volume = 0.0;
  for (int32_t g = 0; g < rule.point_count; ++g)
    volume += rule.weights[g] * std::fabs(element_jacobian_det(e, rule.coordinates[0][g],
                                                               rule.coordinates[1][g],
                                                               rule.coordinates[2][g], &rec));
  return volume;
}

}  // namespace

void open_hysteresis_post_states() {
  // Closing first lets a second open start from an empty store and a closed file.
  close_hysteresis_post_states();
  if (jiles_atherton_used == 0 && play_model_used == 0) return;
  // One states file carries one model kind (the input refuses a mix).
  if (jiles_atherton_used != 0)
    allocate_jiles_atherton_state(no_v_elements, v_elements);
  else
    allocate_play_model_state(no_v_elements, v_elements);
  if (try_open_file(hysteresis_states_file, "r") == nullptr) {
    // Both stores are released before failing: if the failure leaves the HysteresisPostStates
    // constructor as an exception, that object's destructor does not run.
    free_jiles_atherton_state();
    free_play_model_state();
    fail_logic_error(std::string("Post-processing of a model with ") +
                     (jiles_atherton_used != 0 ? "Jiles-Atherton" : "play-model") +
                     " materials needs the hysteresis states of the stored steps, and file "
                     "hysteresis_states cannot be opened: rerun the solve (SOLVE_EQUATION 1), "
                     "which writes it with the file solutions.\n");
  }
  states_open = true;
}

void load_hysteresis_post_states(int32_t step, double time) {
  if (!states_open) return;
  // Reopening rewinds the record to its first byte after the seal.
  open_file(hysteresis_states_file, "r");
  double stored = 0.0;
  // The allocated store tells which model is in use, and its reader also returns the time recorded
  // with the step.
  if (jiles_atherton_store.first != nullptr)
    read_jiles_atherton_states_by_records(hysteresis_states_file, step, &stored);
  else
    read_play_model_states_by_records(hysteresis_states_file, step, &stored);
  // The times must match exactly, with no tolerance. The message prints 17 significant digits,
  // enough to tell any two different doubles apart.
  if (!std::isnan(time) && stored != time) {
    char text[96];
    std::snprintf(text, sizeof text, "%.17g s, file solutions at %.17g s", stored, time);
    fail_logic_error("file hysteresis_states holds step " + std::to_string(step) + " at " + text +
                     ": the two files come from different runs. Rerun the solve "
                     "(SOLVE_EQUATION 1).\n");
  }
}

void load_hysteresis_states_of(const _STORED_STEPS& steps) {
  // Only a mean that is not trailing takes the step and time of slot 0; the other cases use the
  // window's own step.
  if (steps.scheme == STORED_MEAN && !steps.trailing)
    load_hysteresis_post_states(steps.slot_step[0], steps.slot_time[0]);
  else
    load_hysteresis_post_states(steps.step, steps.time);
}

void hysteresis_energy_per_material(double* per_material) {
  // Clearing comes before the early return, so the caller gets zeros when no states are loaded.
  for (int32_t k = 0; k < no_mat_ids; ++k) per_material[k] = 0.0;
  const _JA_STORE& ja = jiles_atherton_store;
  const _PLAY_MODEL_STORE& play = play_model_store;
  const bool is_ja = ja.states != nullptr;
  if (!is_ja && play.states == nullptr) return;
  const int32_t elements = is_ja ? ja.elements : play.elements;
  const _V_ELEMENT* table = is_ja ? ja.table : play.table;
  for (int32_t i = 0; i < elements; ++i) {
    const int64_t first = is_ja ? ja.first[i] : play.first[i];
    // A negative start marks an element without records in the store.
    if (first < 0) continue;
    const _V_ELEMENT* e = &table[i];
    // The distance from the table's start is the material's index; the range test after it keeps
    // the sum inside per_material.
    const int64_t k = e->material.property - mat_properties;
    if (k < 0 || k >= no_mat_ids) continue;
    // An element's records are contiguous: a start of 16 with 8 points covers records 16 to 23.
    // Each contributes its energy density times its share of the volume.
    const int32_t points = is_ja ? ja.points[i] : play.points[i];
    for (int32_t p = 0; p < points; ++p)
      per_material[k] += (is_ja ? ja.states[first + p].energy_sum
                                : play.states[first + p].energy_sum) *
                         record_weight(e, p);
  }
}

bool hysteresis_post_states_open() { return states_open; }

void close_hysteresis_post_states() {
  // The file is closed only if it was opened, while the stores are freed in either case.
  if (states_open) close_file(hysteresis_states_file);
  states_open = false;
  free_jiles_atherton_state();
  free_play_model_state();
}
