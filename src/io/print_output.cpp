// Block "11_Print_Output": the print switches and the static-analysis rule.
#include "io/print_output.h"

#include <cstdio>

#include "basic/allocation.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "io/post_settings.h"

// Reads the print switches of block 11 from JSON or cards, checks their ranges, stores them in
// print_output and starts the readers of the requests that carry data. read_print_output clears
// the shared slots, picks the form and then applies the static rule to the result of either. The
// card form takes three switch cards first and the request cards after them, and rebuilds the
// block in input_json as it goes. Blocks 10_2 and 10_3 must have been read before, since
// post_file_coil_force and the FFT settings decide which cards follow.
_PRINT_OUTPUT print_output = {};

static const char* const block_name = "11_Print_Output";

// Node potentials mean nothing in a static magnetic run, nor does an
// average over a period.
static void apply_static_rule() {
  const _ANALYSIS_TYPE& a = analysis_type;
  // With V 2 in a static run, v ends as 0 if analysis_electric is 0 and stays 2 otherwise;
  // q_average is cleared in both cases. A steady-current run keeps both.
  if (a.analysis_static != 0 && a.analysis_steady_current == 0) {
    if (a.analysis_electric == 0) print_output.v = 0;
    print_output.q_average = 0;
  }
}

static void read_json_form() {
  if (!input_json.isMember(block_name)) {
    input_message("No '11_Print_Output' key found in JSON. Use default parameters instead.");
    return;
  }
  const Json::Value block = input_json[block_name];
  // Q_AVERAGE is read as well: the converted document of cards carries it.
  const struct {
    // A row's number is also its slot in card_values.ints. The lowest value is 0 for each key and
    // is written into the test below, so a key with negative values would need more than a new
    // row.
    const char* key;
    int32_t* field;
    int32_t high;
  } keys[] = {{"MESH", &print_output.mesh, 1},
              {"A", &print_output.a, 1},
              {"V", &print_output.v, 2},
              {"HEAT", &print_output.heat, 1},
              {"FORCE_J_B", &print_output.force_j_b, 1},
              {"MAGNETIC_ENERGY", &print_output.magnetic_energy, 1},
              {"GAP_B", &print_output.gap_b, 1},
              {"Q_AVERAGE", &print_output.q_average, 1}};
  constexpr int32_t count = sizeof(keys) / sizeof(keys[0]);
  bool taken[count] = {};
  for (int32_t i = 0; i < count; ++i) {
    taken[i] = json_int_key(block, keys[i].key, &card_values.ints[i]);
    if (taken[i] && (card_values.ints[i] < 0 || card_values.ints[i] > keys[i].high))
      json_block_error(keys[i].key);
  }
  for (int32_t i = 0; i < count; ++i)
    if (taken[i]) echo_json_key(block_name, keys[i].key);
  // Fields are stored once all keys have passed. Absent keys are stored too, from the slots
  // cleared in read_print_output.
  for (int32_t i = 0; i < count; ++i) *keys[i].field = card_values.ints[i];
  read_print_requests_json(block);
}

// Unsigned comparisons: a negative value fails every upper bound.
static bool at_most(int32_t value, uint32_t high) { return static_cast<uint32_t>(value) <= high; }

// The three switch cards reuse the same slots, so each card's values must be checked and stored
// before the next card is read.
static void read_card_form() {
  int32_t* v = card_values.ints;
  Json::Value& out = input_json[block_name];
  write_card_heading("*   MESH   *   A   *   V   *   B   *   B_INTEG *    J_Q  *\n");
  read_card_values(input_card_file, "%d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  if (!at_most(v[0], 1) || !at_most(v[1], 1) || !at_most(v[2], 2) || !at_most(v[3], 1) ||
      !at_most(v[4], 3) || !at_most(v[5], 1))
    card_error(input_card_file);
  print_output.mesh = v[0];
  print_output.a = v[1];
  print_output.v = v[2];
  print_output.gap_b = 0;
  // One column holds both the switch and the print width: 0 is off, 1 turns it on with width 0,
  // and 3 turns it on with width 2.
  if (v[4] > 0) {
    print_output.b_integ = 1;
    print_output.b_integ_width = v[4] - 1;
  }
  // A switch of 0 is left out, as the JSON form takes an absent key for 0.
  if (v[0] != 0) out["MESH"] = v[0];
  if (v[1] != 0) out["A"] = v[1];
  if (v[2] != 0) out["V"] = v[2];

  write_card_heading("*  Q_AVERAGE * HEAT  *  MAG_FLUX  * CUR_FLUX *\n");
  read_card_values(input_card_file, "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]);
  if (!at_most(v[0], 1) || !at_most(v[1], 1) || !at_most(v[2], 1) || !at_most(v[3], 2))
    card_error(input_card_file);
  print_output.q_average = v[0];
  print_output.heat = v[1];
  // These two go straight into the request records; their readers set them back to 0 when the
  // count card that follows says 0.
  mag_flux_loops.present = v[2];
  cur_flux_surfaces.write_option = v[3];
  if (v[0] != 0) out["Q_AVERAGE"] = v[0];
  out["HEAT"] = v[1];

  write_card_heading("* FORCE_J_B * FORCE_NODAL * MAGNETIC_ENERGY * IRON_LOSS *\n");
  read_card_values(input_card_file, "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]);
  // -2 needs a test of its own: as an unsigned number it is 4294967294 and fails at_most.
  if (!at_most(v[0], 1) || !at_most(v[1], 3) || !at_most(v[2], 1) ||
      !(at_most(v[3], 3) || v[3] == -2))
    card_error(input_card_file);
  print_output.force_j_b = v[0];
  print_output.force_nodal = v[1];
  print_output.magnetic_energy = v[2];
  print_output.iron_loss = v[3];
  if (v[0] != 0) out["FORCE_J_B"] = v[0];
  if (v[1] != 0) out["FORCE_NODAL"]["TYPE"] = v[1];
  if (v[2] != 0) out["MAGNETIC_ENERGY"] = v[2];
  if (v[3] != 0) out["IRON_LOSS"]["TYPE"] = v[3];

  // The calls follow the order of the cards in the file. Moving one, or changing its condition,
  // makes a reader take the cards of another request.
  if (mag_flux_loops.present == 1) read_flux_loops();
  if (cur_flux_surfaces.write_option != 0) read_current_flux_request();
  if (print_output.b_integ == 1 || post_file_coil_force != 0) read_b_integ();
  if (print_output.force_nodal == 2) read_force_regions();
  if (print_output.force_nodal == 3) read_surface_force();
  if (print_output.iron_loss == 1) read_iron_loss_request();
}

int32_t read_print_output() {
  for (int32_t i = 0; i < CARD_INT_SLOTS; ++i) card_values.ints[i] = 0;
  if (is_json_input())
    read_json_form();
  else
    read_card_form();
  // Runs after the converted document is filled, so V and Q_AVERAGE stay there as given even when
  // the rule clears them here.
  apply_static_rule();
  return 0;
}

// Arrays are freed from the inside out, and a record is reset after its arrays are gone, because
// its counts and pointers are needed to reach them.
void free_print_output() {
  print_output = _PRINT_OUTPUT{};
  // With read option 2 loop_count is positive but loops is null, hence the second condition.
  for (int32_t i = 0; i < mag_flux_loops.loop_count && mag_flux_loops.loops != nullptr; ++i) {
    free_and_null(&mag_flux_loops.loops[i].node_ids);
    free_and_null(&mag_flux_loops.loops[i].loop_edges);
    free_and_null(&mag_flux_loops.loops[i].loop_edge_signs);
  }
  free_and_null(&mag_flux_loops.loops);
  free_and_null(&mag_flux_loops.loop_surfaces);
  free_and_null(&mag_flux_loops.loop_fluxes);
  mag_flux_loops = _MAG_FLUX_LOOPS{};
  free_and_null(&cur_flux_surfaces.surfaces);
  free_and_null(&cur_flux_surfaces.surface_currents);
  cur_flux_surfaces = _CUR_FLUX_SURFACES{};
  free_and_null(&b_integ_points.points);
  free_and_null(&b_integ_points.mat_ids);
  free_and_null(&b_integ_points.coil_series_ids);
  free_and_null(&b_integ_points.mesh_points);
  b_integ_points = _B_INTEG_POINTS{};
  periodic_output_expansion = _PERIODIC_OUTPUT_EXPANSION{};
  if (_FORCE_REGION_LIST* list = force_regions.region_list) {
    for (int32_t i = 0; i < list->region_count; ++i) {
      free_and_null(&list->region_table[i].members);
      free_and_null(&list->region_table[i].element_list);
      free_and_null(&list->region_table[i].node_list);
    }
    free_and_null(&list->region_table);
    free_and_null(&force_regions.region_list);
  }
  if (force_regions.surface_force != nullptr) {
    free_and_null(&force_regions.surface_force->smat_ids);
    free_and_null(&force_regions.surface_force);
  }
  iron_loss_settings = _IRON_LOSS_SETTINGS{};
}
