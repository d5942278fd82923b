// Block "14_Periodic_Boundary_Conditions": the periodic-condition table in
// both forms, and the sector symmetry of the evaluation points.
#include "boundary/periodic_conditions.h"

#include <cmath>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "boundary/sliding_faces.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/geometry_input.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "io/release_number.h"

namespace {

// Builds mesh_settings.periodic_conditions from JSON or cards and derives the sector count for
// output from its first entry. Each form learns the kind of the first condition, checks the table
// size, allocates once through alloc_periodic_conditions and then fills entries from the position
// that call returned. read_periodic_transform supplies each entry's geometry, and
// read_slide_conditions takes over for sliding conditions. The sector symmetry comes last because
// it reads the finished entry 0.
constexpr double pi = 3.14159265358979323846;
const char* const block_name = "14_Periodic_Boundary_Conditions";

// The answer depends on geometry_kind, analysis_type and add_symmetry, which must be settled
// before the table is sized. Both the size and the start position rest on this test, so the
// settings must not change between the two calls. With geometry_kind 1 and neither an electric nor
// a thermal analysis, the entry is made only when add_symmetry is 0.
bool implicit_entry_wanted() {
  if (geometry_kind != 1 && geometry_kind != 2) return false;
  return analysis_type.analysis_electric != 0 || analysis_type.analysis_thermal != 0 ||
         add_symmetry == 0;
}

bool fitness_valid(double f) { return f >= 0.0 && f < 0.5; }

// ---- card form ----

// One further condition after the first card; returns false when its card
// fails its check.
bool read_further_card(bool sliding, int32_t* cyclic, int32_t* symmetry, int32_t* mesh_no,
                       int32_t* slide_ndiv, int32_t* slide_mat_id, double* fitness,
                       int32_t* slide_option) {
  if (sliding) {
    int32_t ignored = 0;
    write_card_heading("* CYCLIC  *  SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS *\n");
    // Seven values are read although the heading names five: the sixth is the slide option and the
    // last is dropped.
    read_card_values(input_card_file, "%d %d %d %d %lf %d %d", cyclic, symmetry, slide_ndiv,
                     slide_mat_id, fitness, slide_option, &ignored);
    *mesh_no = 0;
    if (*cyclic < 1 || *cyclic > 3 || !is_flag(*symmetry)) return false;
    // A negative division or material passes only when the material is -1, and the fitness is then
    // not tested. Division 5 with material -1 passes; division -1 with material 5 fails.
    if (*slide_ndiv < 0 || *slide_mat_id < 0) return *slide_mat_id == -1;
    return fitness_valid(*fitness);
  }
  write_card_heading("* CYCLIC     *  SYMMETRICITY * MESH_NO *\n");
  read_card_values(input_card_file, "%d %d %d", cyclic, symmetry, mesh_no);
  // Kind 0, or MESH_NO 1 or 2, passes at once. Otherwise the kind must lie in 1..4, with SYMMETRY
  // 0 or 1 and MESH_NO 0.
  return *cyclic == 0 || *mesh_no == 1 || *mesh_no == 2 ||
         (*cyclic >= 1 && *cyclic <= 4 && is_flag(*symmetry) && *mesh_no == 0);
}

void record_condition(Json::Value& element, int32_t cyclic, int32_t symmetry, int32_t mesh_no) {
  element["CYCLIC"] = cyclic;
  element["SYMMETRY"] = symmetry;
  // The converted document keeps the meshed model a card condition is
  // restricted to.
  if (mesh_no != 0) element["MESH_NO"] = mesh_no;
}

void read_card_form() {
  // The card layout depends on this switch, so it is taken once and holds for the first card and
  // all further ones.
  const bool sliding = analysis_type.motion_sliding != 0;
  int32_t cyclic = 0, symmetry = 0, slide_ndiv = 0, slide_mat_id = 0, line_input = 0;
  int32_t n_cyclic = 0, slide_option = 0;
  double fitness = 0.0;
  write_card_heading(
      "* CYCLIC  *  SYMMETRICITY * SLIDE_NDIV * SLIDE_MAT_ID * FITTNESS * LINE_INPUT * N_CYCLIC "
      "* SLIDE_OPTION *\n");
  read_card_values(input_card_file, "%d %d %d %d %lf %d %d %d", &cyclic, &symmetry, &slide_ndiv,
                   &slide_mat_id, &fitness, &line_input, &n_cyclic, &slide_option);
  // Further cards after a condition of kind 0 would have no entry to go to.
  if (n_cyclic < 0 || (cyclic == 0 && n_cyclic > 1)) card_error(input_card_file);
  if (sliding) {
    if (cyclic < 1 || cyclic > 3 || !is_flag(symmetry) || !is_flag(line_input))
      card_error(input_card_file);
    // Unlike on a further card, zero is not enough here: division and material must both be
    // positive unless the material is -1, in which case the fitness is not tested.
    if (slide_ndiv <= 0 || slide_mat_id <= 0) {
      if (slide_mat_id != -1) card_error(input_card_file);
    } else if (!fitness_valid(fitness)) {
      card_error(input_card_file);
    }
    sliding_faces.line_input = line_input;
    sliding_faces.scaling_kept = 0;
    sliding_faces.nonconformal_table = 0;
  } else {
    if (cyclic != 0 && (cyclic < 1 || cyclic > 5 || !is_flag(symmetry)))
      card_error(input_card_file);
    // Without sliding the surface values on the first card have no use, and they are cleared
    // whatever the card held.
    slide_ndiv = slide_mat_id = 0;
    fitness = 0.0;
  }
  // N_CYCLIC 0 still means the one condition on the first card.
  const int32_t m = n_cyclic == 0 ? 1 : n_cyclic;
  // The size includes the implicit entry, so a layered model has room for one condition fewer. The
  // check precedes the allocation because an entry's index has only two bits.
  if (periodic_table_size(cyclic, m) > MAX_PERIODIC_CONDITIONS) card_error(input_card_file);
  // s is 1 when an implicit entry occupies position 0, otherwise 0; condition k then lives at s +
  // k.
  const int32_t s = alloc_periodic_conditions(cyclic, m);

  Json::Value list(Json::arrayValue), scratch, slide_list(Json::arrayValue);
  for (int32_t k = 0; k < m; ++k) {
    int32_t mesh_no = 0;
    if (k > 0 && !read_further_card(sliding, &cyclic, &symmetry, &mesh_no, &slide_ndiv,
                                    &slide_mat_id, &fitness, &slide_option))
      card_error(input_card_file);
    // A first card of kind 0 got no entry from the allocation, so the loop must stop before it
    // forms a pointer at s + k. The list stays empty and no PERIODIC_CONDITION is recorded.
    if (k == 0 && cyclic == 0) break;
    _PERIODIC_CONDITION* entry = &mesh_settings.periodic_conditions[s + k];
    Json::Value& element = list[k];
    record_condition(element, cyclic, symmetry, mesh_no);
    // The transform's cards directly follow the condition's card, so they are consumed before the
    // sliding data and before the next condition's card.
    read_periodic_transform(s + k, cyclic, entry, symmetry, mesh_no, element, scratch);
    if (sliding) {
      read_slide_conditions(slide_mat_id, slide_ndiv, fitness, entry, slide_option, slide_list,
                            scratch);
      if (!slide_list.empty()) element["SLIDE_CONDITION"] = slide_list;
    }
  }
  if (!list.empty()) input_json[block_name]["PERIODIC_CONDITION"] = list;
}

// ---- JSON form ----

void read_json_slide_condition(const Json::Value& element, _PERIODIC_CONDITION* entry,
                               Json::Value& echo_element) {
  // This is a copy, so whatever the slide reader does to it leaves the input element unchanged.
  Json::Value slide = element["SLIDE_CONDITION"];
  if (!slide.isArray()) json_block_error("SLIDE_CONDITION");
  // In JSON the presence of SLIDE_CONDITION switches sliding on, whereas the card form needs the
  // switch set beforehand to know its card layout.
  analysis_type.motion_sliding = 1;
  sliding_faces.scaling_kept = 0;
  sliding_faces.nonconformal_table = 0;
  // An empty array is replaced by an empty object, so the lookups below find nothing and the
  // defaults apply.
  const Json::Value first = slide.empty() ? Json::Value(Json::objectValue) : slide[0];
  int32_t slide_ndiv = 0, slide_option = 0, slide_mat_id = -1;
  // Without SLIDE_NDIV the division comes from MOVING_DIRECTION_MAT_ID and option 1 is set. An
  // element holding only MOVING_DIRECTION_MAT_ID 7 gives slide_ndiv 7, slide_option 1 and
  // slide_mat_id -1.
  if (!json_int_key(first, "SLIDE_NDIV", &slide_ndiv)) {
    slide_ndiv = 0;
    json_int_key(first, "MOVING_DIRECTION_MAT_ID", &slide_ndiv);
    slide_option = 1;
  }
  if (!json_int_key(first, "SLIDE_MAT_ID", &slide_mat_id)) slide_mat_id = -1;
  double fitness = 0.0;
  if (first.isObject() && first.isMember("FITNESS")) {
    fitness = json_expression_value(first, "FITNESS");
    if (!fitness_valid(fitness)) json_block_error("FITNESS");
  }
  read_slide_conditions(slide_mat_id, slide_ndiv, fitness, entry, slide_option, slide,
                        echo_element);
}

void read_json_form() {
  const Json::Value& root = input_json;
  const bool block_given = root.isObject() && root.isMember(block_name);
  if (block_given && !root[block_name].isObject())
    json_type_error(block_name, "the block is not an object");
  const bool given = block_given && root[block_name].isMember("PERIODIC_CONDITION");
  // The empty array is a named object so that the reference below has something to bind to for the
  // rest of the function.
  const Json::Value none(Json::arrayValue);
  const Json::Value& conditions = given ? root[block_name]["PERIODIC_CONDITION"] : none;
  if (!conditions.isArray() && !conditions.isNull()) json_block_error("PERIODIC_CONDITION");
  // No conditions: a layered model still gets its implicit entry, as its
  // card form does.
  if (conditions.empty()) {
    // A count of 0 also frees the table of an earlier reading.
    alloc_periodic_conditions(0, 0);
    return;
  }
  const int32_t n = static_cast<int32_t>(conditions.size());
  Json::Value& input_list = input_json[block_name]["PERIODIC_CONDITION"];
  Json::Value echo_list(Json::arrayValue);
  int32_t s = 0;
  for (int32_t k = 0; k < n; ++k) {
    Json::Value& element = input_list[k];
    if (!element.isObject()) json_block_error("PERIODIC_CONDITION");
    Json::Value echo_element(Json::objectValue);
    int32_t cyclic = 0, symmetry = 0, mesh_no = 0;
    if (!json_int_key(element, "CYCLIC", &cyclic))
      json_fatal_error("No CYCLIC keys found.", element);
    if (cyclic < 1 || cyclic > 5) json_block_error("CYCLIC");
    echo_element["CYCLIC"] = element["CYCLIC"];
    if (json_int_key(element, "SYMMETRY", &symmetry)) {
      if (!is_flag(symmetry)) json_block_error("SYMMETRY");
      echo_element["SYMMETRY"] = element["SYMMETRY"];
    }
    if (json_int_key(element, "MESH_NO", &mesh_no)) {
      if (mesh_no < 0) json_block_error("MESH_NO");
      echo_element["MESH_NO"] = element["MESH_NO"];
    }
    // The table is allocated only at the first condition, once its kind is known. Allocating again
    // for a later one would free the entries already filled.
    if (k == 0) {
      if (periodic_table_size(cyclic, n) > MAX_PERIODIC_CONDITIONS)
        json_key_error(
            "%s holds more conditions than the four a partner can tell apart (a layered model's "
            "implicit condition counted).",
            "PERIODIC_CONDITION");
      s = alloc_periodic_conditions(cyclic, n);
    }
    _PERIODIC_CONDITION* entry = &mesh_settings.periodic_conditions[s + k];
    read_periodic_transform(s + k, cyclic, entry, symmetry, mesh_no, element, echo_element);
    if (element.isMember("SLIDE_CONDITION"))
      read_json_slide_condition(element, entry, echo_element);
    echo_list.append(echo_element);
  }
  echo_json[block_name]["PERIODIC_CONDITION"] = echo_list;
}

// The sector count of the flux density at points and of coil forces.
void set_sector_symmetry() {
  // Leaving early at one of these tests keeps periodic_output_expansion as it was.
  if (input_release_number < 8.2) return;
  if (print_output.b_integ != 1 && post_file_coil_force == 0) return;
  if (mesh_settings.periodic_condition_count == 0) return;
  // Entry 0 is the implicit entry when there is one, so a layered rotational model gets its sector
  // count from delta_theta rather than from a condition of the input.
  const _PERIODIC_CONDITION& first = mesh_settings.periodic_conditions[0];
  if (first.kind != 2 && first.kind != 3) return;
  _PERIODIC_OUTPUT_EXPANSION& e = periodic_output_expansion;
  // The 0.1 keeps rounding from losing a sector when the number is cut to an integer: for 60
  // degrees a quotient of 5.9999999 becomes 6.0999999 and gives 6. The negated comparison below
  // also catches NaN, and it must precede the cast, which is undefined for a value out of range.
  const double count = 2.0 * pi / first.angle + 0.1;
  // A sliver of an angle gives more sectors than a count can hold.
  if (!(count < 2147483647.0))
    fail_invalid_argument("The rotation of the first periodic condition (" +
                          std::to_string(first.angle * 180.0 / pi) +
                          " degrees) is too small to count its sectors.\n");
  const int32_t sectors = static_cast<int32_t>(count);
  // The sign carries the antiperiodic case: 60 degrees gives 6 with symmetry 0 and -6 with
  // symmetry 1.
  e.rotation_count = first.symmetry == 1 ? -sectors : sectors;
  e.x_symmetry = e.y_symmetry = 0;
  if (first.kind == 3) {
    e.z_symmetry = 0;
    e.periodic_flag = 1;
  } else {
    e.periodic_flag = 0;
  }
}

}  // namespace

// Only whether first_cyclic is 0 matters, not which kind it is. Kind 2 with 3 conditions and an
// implicit entry gives 4; kind 0 without an implicit entry gives 0.
int32_t periodic_table_size(int32_t first_cyclic, int32_t count) {
  return (first_cyclic == 0 ? 0 : count) + (implicit_entry_wanted() ? 1 : 0);
}

int32_t alloc_periodic_conditions(int32_t first_cyclic, int32_t count) {
  free_and_null(&mesh_settings.periodic_conditions);
  // The count is cleared together with the pointer, so the early return for an empty table leaves
  // both consistent.
  mesh_settings.periodic_condition_count = 0;
  const int32_t n = periodic_table_size(first_cyclic, count);
  if (n == 0) return 0;
  mesh_settings.periodic_conditions = QVX_CALLOC(_PERIODIC_CONDITION, static_cast<size_t>(n));
  mesh_settings.periodic_condition_count = n;
  if (!implicit_entry_wanted()) return 0;
  // Only the geometry is set here; index, symmetry and mesh_no stay 0 from the zeroed allocation.
  // delta_theta goes straight to cos and sin, so it must already be in radians, unlike the ANGLE
  // of a condition.
  _PERIODIC_CONDITION& implicit = mesh_settings.periodic_conditions[0];
  if (geometry_kind == 1) {
    implicit.kind = implicit.cyclic_type = 1;
    implicit.dz = delta_z;
  } else {
    implicit.kind = implicit.cyclic_type = 2;
    implicit.angle = delta_theta;
    implicit.cos_angle = std::cos(delta_theta);
    implicit.sin_angle = std::sin(delta_theta);
  }
  return 1;
}

int32_t read_periodic_conditions() {
  if (is_json_input())
    read_json_form();
  else
    read_card_form();
  // Runs after either form, since an implicit entry can call for sector symmetry even when the
  // input gave no condition.
  set_sector_symmetry();
  return 0;
}
