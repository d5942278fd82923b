// Block "12_Geometry": two-dimensional expansion settings, then the
// coordinate systems and the post-processing coordinate system.
#include "io/geometry_input.h"

#include <cmath>
#include <cstdio>

#include "basic/coordinate_system.h"
#include "fem/element_geometry.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "io/mesh_input_settings.h"
#include "io/post_settings.h"

// Turns one input block, given as JSON or as a card, into the expansion globals below. Both forms
// fill the same slots of card_values, which read_geometry zeroes first, and both check them with
// geometry_values_valid. read_geometry then derives the globals from the slots, reads the
// coordinate systems and looks up the post-processing one. free_geometry puts the start state
// back.
int32_t geometry_kind = 0;
double delta_z = 0.0;
double delta_theta = 0.0;
int32_t no_layers = 0;
int32_t add_symmetry = 0;
double pitch = 0.0;
double pitch_cos = 1.0;
double pitch_sin = 0.0;

static const char* const block_name = "12_Geometry";
static constexpr double pi = 3.14159265358979323846;

// The two enums overlap because they index separate arrays: the first card_values.ints, the second
// card_values.reals.
enum : int32_t { SLOT_GEOMETRY = 0, SLOT_NO_LAYERS = 1, SLOT_ADD_SYMMETRY = 2 };
enum : int32_t { SLOT_DELTA = 0, SLOT_PITCH = 1 };

// Kinds 1 to 3 step by DELTA_Z_THETA: a zero step stacks every layer on the
// first and leaves elements without volume.
static bool geometry_values_valid() {
  const int32_t kind = card_values.ints[SLOT_GEOMETRY];
  const double delta = card_values.reals[SLOT_DELTA];
  if (kind == 0 || kind == 4) return true;
  // A kind outside 0 to 4 also fails here, which is the card form's only range check; a NaN step
  // fails because the comparison is false.
  return kind >= 1 && kind <= 3 && delta > 0.0;
}

static void read_json_form() {
  if (!input_json.isMember(block_name))
    json_fatal_error("No '12_Geometry' key found in JSON.", input_json);
  const Json::Value block = input_json[block_name];
  int32_t* v = card_values.ints;
  double* r = card_values.reals;
  if (!json_int_key(block, "GEOMETRY", &v[SLOT_GEOMETRY]))
    json_fatal_error("No GEOMETRY keys found.", block);
  if (v[SLOT_GEOMETRY] < 0 || v[SLOT_GEOMETRY] > 4) json_block_error("GEOMETRY");
  if (block.isMember("DELTA_Z_THETA")) {
    r[SLOT_DELTA] = json_expression_value(block, "DELTA_Z_THETA");
    // Written as a negation so that NaN is refused along with negative steps.
    if (!(r[SLOT_DELTA] >= 0.0)) json_block_error("DELTA_Z_THETA");
  }
  // A missing DELTA_Z_THETA has left the slot at zero, so kinds 1 to 3 are refused here.
  if (!geometry_values_valid()) json_block_error("DELTA_Z_THETA");
  const bool layers = json_int_key(block, "NO_LAYERS", &v[SLOT_NO_LAYERS]);
  const bool symmetry = json_int_key(block, "ADD_SYMMETRY", &v[SLOT_ADD_SYMMETRY]);
  const bool has_pitch = json_number_key(block, "PITCH", &r[SLOT_PITCH]);
  echo_json_key(block_name, "GEOMETRY");
  echo_json_key(block_name, "DELTA_Z_THETA");
  if (layers) echo_json_key(block_name, "NO_LAYERS");
  if (symmetry) echo_json_key(block_name, "ADD_SYMMETRY");
  if (has_pitch) echo_json_key(block_name, "PITCH");
}

static void read_card_form() {
  int32_t* v = card_values.ints;
  double* r = card_values.reals;
  write_card_heading(
      "* GEOMETRY * DELTA_Z(m) or DELTA_THETA(deg)* NO_LAYERS * ADD_SYMMETRY * PITCH(M) *\n");
  read_card_values(input_card_file, "%d %lf %d  %d %lf", &v[SLOT_GEOMETRY], &r[SLOT_DELTA],
                   &v[SLOT_NO_LAYERS], &v[SLOT_ADD_SYMMETRY], &r[SLOT_PITCH]);
  if (!geometry_values_valid()) card_error(input_card_file);
  // Card values are stored under the JSON key names; the optional ones only when nonzero.
  Json::Value& out = input_json[block_name];
  out["GEOMETRY"] = v[SLOT_GEOMETRY];
  out["DELTA_Z_THETA"] = r[SLOT_DELTA];
  if (v[SLOT_NO_LAYERS] != 0) out["NO_LAYERS"] = v[SLOT_NO_LAYERS];
  if (v[SLOT_ADD_SYMMETRY] != 0) out["ADD_SYMMETRY"] = v[SLOT_ADD_SYMMETRY];
  if (r[SLOT_PITCH] != 0.0) out["PITCH"] = r[SLOT_PITCH];
}

int32_t read_geometry() {
  // Optional keys that are absent must read as zero, not as values left by an earlier card.
  for (int32_t i = 0; i <= SLOT_ADD_SYMMETRY; ++i) card_values.ints[i] = 0;
  card_values.reals[SLOT_DELTA] = card_values.reals[SLOT_PITCH] = 0.0;
  if (is_json_input())
    read_json_form();
  else
    read_card_form();
  const int32_t* v = card_values.ints;
  const double* r = card_values.reals;
  // A meshless run still reads and checks the block, but kind 0 skips both branches below.
  geometry_kind = meshless != 0 ? 0 : v[SLOT_GEOMETRY];
  // An absent ADD_SYMMETRY is zero here and so gives 1.
  add_symmetry = v[SLOT_ADD_SYMMETRY] != -1 ? 1 : 0;
  if (geometry_kind == 1) {
    delta_z = r[SLOT_DELTA];
    pitch = r[SLOT_PITCH];
    // Without a pitch there is no twist: 2 pi dz / 0 has no angle.
    const double turn = pitch != 0.0 ? 2.0 * pi * delta_z / pitch : 0.0;
    // For example, a step of 0.05 with a pitch of 0.2 is a quarter turn: cosine 0 and sine 1, up
    // to rounding.
    pitch_cos = std::cos(turn);
    pitch_sin = std::sin(turn);
  } else if (geometry_kind == 2 || geometry_kind == 3) {
    // Degrees to radians: 90 becomes about 1.5708.
    delta_theta = r[SLOT_DELTA] * pi / 180.0;
    no_layers = v[SLOT_NO_LAYERS];
    if (metric_mod != -1) use_cylindrical_jacobian();
  }
  read_coordinates_text();
  // Follows the reading of the coordinate systems, since the lookup needs them.
  post_coordinate = find_coordinate(post_coordinate_id);
  return 0;
}

void free_geometry() {
  geometry_kind = 0;
  delta_z = 0.0;
  delta_theta = 0.0;
  no_layers = 0;
  add_symmetry = 0;
  pitch = 0.0;
  pitch_cos = 1.0;
  pitch_sin = 0.0;
  // Cleared because free_coordinates below frees the table it was looked up in.
  post_coordinate = nullptr;
  use_cartesian_jacobian();
  free_coordinates();
}
