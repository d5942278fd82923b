// Block "13_Boundary_Conditions" in both forms, and the planes implied by a
// layered two-dimensional model.
#include "boundary/boundary_conditions.h"

#include <json/json.h>

#include <cmath>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "boundary/sliding_faces.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/geometry_input.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "mesh/boundary_planes.h"
#include "mesh/boundary_planes_input.h"
#include "mesh/mesh_records.h"
#include "mesh/mesh_settings.h"
#include "potential/unknown_numbering.h"

// Reads the boundary condition block from cards or JSON and stores it in global records:
// mesh_settings, far_boundary_terms, distance_judge and boundary_conditions. Both forms keep one
// order: far-boundary code, infinite-boundary data for code 2, distance_judge, bn0 planes with the
// symmetry planes added, ht0 planes, A0 lines and surface pairs. The order counts, because the
// line check uses distance_judge and the symmetry planes extend the bn0 list. The card form also
// writes its values to input_json, while the JSON form copies accepted members to echo_json.
// free_boundary_conditions releases the pairs and resets the records.
_BOUNDARY_CONDITIONS boundary_conditions = {};

namespace {

const char* const block_name = "13_Boundary_Conditions";

bool far_code_valid(int32_t v) { return v >= 0 && v <= 3; }
bool be_terms_valid(int32_t v) { return v >= 0 && v <= MAX_BE_TERMS; }
bool normal_valid(int32_t v) { return v == -1 || v == 0; }
// Zero must not pass: a0_line_valid would then accept a line whose two points are equal.
bool distance_valid(double v) { return std::isfinite(v) && v > 0.0; }

void set_distance_judge(double value) { distance_judge = value; }

// The two points of an A0 line must give it a direction: points within the
// model's coincidence tolerance are one point.
bool a0_line_valid(const double* line) {
  const double dx = line[3] - line[0], dy = line[4] - line[1], dz = line[5] - line[2];
  // Squared lengths are compared, which saves the root. With distance_judge 0.001, points 0.0005
  // apart give 2.5e-7, below 1e-6, and are refused; a NaN or infinite coordinate makes d2
  // non-finite and is refused as well.
  const double d2 = dx * dx + dy * dy + dz * dz;
  return std::isfinite(d2) && d2 >= distance_judge * distance_judge;
}

void set_a0_lines(const std::vector<double>& values) {
  // Six values make a line, start point then end point, so 12 values give 2 lines. Both callers
  // pass a multiple of six.
  const int32_t n = static_cast<int32_t>(values.size() / 6);
  free_and_null(&mesh_settings.a0_lines);
  mesh_settings.a0_line_count = n;
  if (n == 0) return;
  mesh_settings.a0_lines = QVX_CALLOC(double, values.size());
  for (size_t i = 0; i < values.size(); ++i) mesh_settings.a0_lines[i] = values[i];
}

// An empty list still gets a record, with count 0 and null pairs, so a null
// pair_surfaces_condition means that the condition was not given at all.
void set_pairs(const std::vector<_SURFACE_PAIR>& pairs) {
  _PAIR_SURFACES* list = QVX_CALLOC(_PAIR_SURFACES, 1);
  list->count = static_cast<int32_t>(pairs.size());
  if (!pairs.empty()) {
    list->pairs = QVX_CALLOC(_SURFACE_PAIR, pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) list->pairs[i] = pairs[i];
  }
  boundary_conditions.pair_surfaces_condition = list;
}

void set_exempt_ids(const std::vector<int32_t>& ids, int32_t** holder, int32_t* count) {
  free_and_null(holder);
  *count = static_cast<int32_t>(ids.size());
  // With no ids the holder stays null and the count 0, so the two agree.
  if (ids.empty()) return;
  *holder = QVX_CALLOC(int32_t, ids.size());
  for (size_t i = 0; i < ids.size(); ++i) (*holder)[i] = ids[i];
}

// ---- card form ----

void read_card_form() {
  int32_t* v = card_values.ints;
  double* r = card_values.reals;
  Json::Value& out = input_json[block_name];
  write_card_heading("* FAR_BOUNDARY_CONDITION * PHI_BOUNDARY_CONDITION * PAIR_SURFACES *\n");
  read_card_values(input_card_file, "%d %d %d", &v[0], &v[1], &v[2]);
  if (!far_code_valid(v[0]) || !is_flag(v[1]) || !is_flag(v[2])) card_error(input_card_file);
  // These two codes are needed again after more cards have been read: far decides whether the
  // infinite-boundary card follows, and pair_surfaces whether pair cards come at the end.
  const int32_t far = v[0], pair_surfaces = v[2];
  mesh_settings.far_boundary_condition = far;
  far_boundary_terms.phi_boundary_condition = v[1];
  out["FAR_BOUNDARY_CONDITION"] = far;
  out["PHI_BOUNDARY_CONDITION"] = v[1];

  if (far == 2) {
    write_card_heading("* NO_BE_TERMS * BE_CENTER X(m), Y(m), Z(m) * NORMAL *\n");
    read_card_values(input_card_file, "%d %lf %lf %lf %d", &v[3], &r[0], &r[1], &r[2], &v[4]);
    if (!be_terms_valid(v[3]) || !normal_valid(v[4])) card_error(input_card_file);
    far_boundary_terms.no_be_terms = v[3];
    boundary_conditions.be_center = {r[0], r[1], r[2]};
    // Only -1 changes be_normal; 0 leaves it at the value it already has.
    if (v[4] == -1) far_boundary_terms.be_normal = 0;
    Json::Value& infinite = out["INFINITE_BOUNDARY_CONDITION"];
    infinite["NO_BE_TERMS"] = v[3];
    Json::Value center(Json::arrayValue);
    for (int32_t k = 0; k < 3; ++k) center.append(r[k]);
    infinite["BE_CENTER"] = center;
    infinite["NORMAL"] = v[4];
  }

  write_card_heading("* DISTANCE_JUDGE(m) *\n");
  read_card_values(input_card_file, "%lf", &r[3]);
  if (!distance_valid(r[3])) card_error(input_card_file);
  set_distance_judge(r[3]);
  out["DISTANCE_JUDGE"] = r[3];

  mesh_settings.bn0_planes = read_boundary_planes(input_card_file, BN0_PLANES_HEADING, out);
  // This must follow the assignment of bn0_planes, which would otherwise overwrite the added
  // planes.
  add_symmetry_planes();
  mesh_settings.ht0_planes = read_boundary_planes(input_card_file, HT0_PLANES_HEADING, out);

  write_card_heading("* NO_A0_LINES *\n");
  read_card_values(input_card_file, "%d", &v[5]);
  if (v[5] < 0) card_error(input_card_file);
  std::vector<double> lines;
  for (int32_t i = 0; i < v[5]; ++i) {
    if (i == 0)
      write_card_heading(
          "*    SX(m) *    SY(m)  *    SZ(m)  *    EX(m)  *    EY(m)  *    EZ(m)  *\n");
    read_card_values(input_card_file, "%lf %lf %lf %lf %lf %lf", &r[4], &r[5], &r[6], &r[7], &r[8],
                     &r[9]);
    if (!a0_line_valid(&r[4])) card_error(input_card_file);
    // The end of the range is one past r[9], so the six values of this card are appended.
    lines.insert(lines.end(), &r[4], &r[10]);
  }
  set_a0_lines(lines);
  if (!lines.empty()) {
    Json::Value flat(Json::arrayValue);
    for (double x : lines) flat.append(x);
    out["A0_LINES"] = flat;
  }

  if (pair_surfaces != 1) return;
  write_card_heading("* NO_PAIRS *\n");
  read_card_values(input_card_file, "%d", &v[6]);
  if (v[6] < 0) card_error(input_card_file);
  std::vector<_SURFACE_PAIR> pairs;
  // rows starts as null and becomes an array with the first append, so a count of 0 is written as
  // null and not as an empty array.
  Json::Value rows(Json::nullValue);
  for (int32_t i = 0; i < v[6]; ++i) {
    if (i == 0) write_card_heading("* SURFACE_NO1 * SURFACE_NO2 *\n");
    read_card_values(input_card_file, "%d %d", &v[7], &v[8]);
    if (v[7] < 1 || v[8] < 1) card_error(input_card_file);
    pairs.push_back({v[7], v[8]});
    Json::Value row(Json::arrayValue);
    row.append(v[7]);
    row.append(v[8]);
    rows.append(row);
  }
  set_pairs(pairs);
  out["PAIR_SURFACES_CONDITION"] = rows;
}

// ---- JSON form ----

// An optional member that must be an object when given.
bool object_member(const Json::Value& block, const char* key) {
  // An absent member is not an error here; only one of the wrong type is.
  if (!block.isMember(key)) return false;
  if (!block[key].isObject()) json_block_error(key);
  return true;
}

void echo_nested(const char* object, const char* key) {
  echo_json[block_name][object][key] = input_json[block_name][object][key];
}

void read_infinite_boundary(const Json::Value& block) {
  const char* const object = "INFINITE_BOUNDARY_CONDITION";
  if (!object_member(block, object)) return;
  const Json::Value& infinite = block[object];
  // The default stands when the key is missing. That case gives a message and no echo, so the echo
  // holds only what the input gave.
  int32_t terms = DEFAULT_NO_BE_TERMS;
  if (json_int_key(infinite, "NO_BE_TERMS", &terms)) {
    if (!be_terms_valid(terms)) json_block_error("NO_BE_TERMS");
    echo_nested(object, "NO_BE_TERMS");
  } else {
    write_failure_message("No NO_BE_TERMS keys found.\n");
  }
  far_boundary_terms.no_be_terms = terms;
  std::vector<double> center;
  json_double_array(infinite, "BE_CENTER", center);
  // Without a whole centre the far-boundary expansion has no origin.
  if (center.size() != 3) json_block_error("BE_CENTER");
  boundary_conditions.be_center = {center[0], center[1], center[2]};
  echo_nested(object, "BE_CENTER");
  // A missing NORMAL acts like 0 and leaves be_normal alone.
  int32_t normal = 0;
  if (json_int_key(infinite, "NORMAL", &normal)) {
    if (!normal_valid(normal)) json_block_error("NORMAL");
    if (normal == -1) far_boundary_terms.be_normal = 0;
    echo_nested(object, "NORMAL");
  }
}

// DIRICHLET_PLANE or NEUMANN_PLANE: the rows of CXYZ, normalised, and the
// exempted ids under ids_key.
_PLANE_LIST* read_plane_object(const Json::Value& block, const char* object, const char* ids_key,
                               int32_t** ids_holder, int32_t* ids_count) {
  // Null means that the object was absent; an object without rows gives a list with count 0.
  if (!object_member(block, object)) return nullptr;
  const Json::Value& planes = block[object];
  std::vector<std::vector<double>> rows;
  json_double_array_2d(planes, "CXYZ", rows);
  // The size test comes first because the others index the row. The fifth number is cut to int32_t
  // below, and converting a double outside that range is undefined, so the cut value is tested:
  // 2147483647.5 passes as 2147483647, while 2147483648 is refused. The negated form refuses NaN
  // too, since comparisons with it are false.
  for (const std::vector<double>& row : rows)
    if (row.size() != 5 || !plane_normal_valid(row[0], row[1], row[2]) ||
        !(std::trunc(row[4]) >= -2147483648.0 && std::trunc(row[4]) <= 2147483647.0))
      json_block_error("CXYZ");
  _PLANE_LIST* list = QVX_CALLOC(_PLANE_LIST, 1);
  list->count = static_cast<int32_t>(rows.size());
  if (!rows.empty()) {
    list->planes = QVX_CALLOC(_PLANE, rows.size());
    for (size_t p = 0; p < rows.size(); ++p) {
      const std::vector<double>& w = rows[p];
      list->planes[p] = normalized_plane(w[0], w[1], w[2], w[3], static_cast<int32_t>(w[4]));
    }
    echo_nested(object, "CXYZ");
  }
  // The ids do not depend on the rows: they are stored even when CXYZ is empty. Without the key
  // the holder and count are left untouched, while an empty array clears them.
  if (planes.isMember(ids_key)) {
    std::vector<int32_t> ids;
    json_int_array(planes, ids_key, ids);
    set_exempt_ids(ids, ids_holder, ids_count);
    if (!ids.empty()) echo_nested(object, ids_key);
  }
  return list;
}

void read_json_form() {
  if (!input_json.isMember(block_name))
    json_fatal_error("No '13_Boundary_Conditions' key found in JSON.", input_json);
  const Json::Value& block = input_json[block_name];
  if (!block.isObject()) json_type_error(block_name, "the block is not an object");
  int32_t far = 0;
  // This key and DISTANCE_JUDGE are required; PHI_BOUNDARY_CONDITION may be left out and then
  // counts as 0.
  if (!json_int_key(block, "FAR_BOUNDARY_CONDITION", &far))
    json_fatal_error("No FAR_BOUNDARY_CONDITION keys found.", block);
  if (!far_code_valid(far)) json_block_error("FAR_BOUNDARY_CONDITION");
  mesh_settings.far_boundary_condition = far;
  echo_json_key(block_name, "FAR_BOUNDARY_CONDITION");
  int32_t phi = 0;
  if (json_int_key(block, "PHI_BOUNDARY_CONDITION", &phi)) {
    // The range of the card form: any other value would silently act as 0.
    if (!is_flag(phi)) json_block_error("PHI_BOUNDARY_CONDITION");
    echo_json_key(block_name, "PHI_BOUNDARY_CONDITION");
  }
  far_boundary_terms.phi_boundary_condition = phi;
  if (far == 2) read_infinite_boundary(block);

  if (!block.isMember("DISTANCE_JUDGE")) json_fatal_error("No DISTANCE_JUDGE keys found.", block);
  const double judge = json_expression_value(block, "DISTANCE_JUDGE");
  if (!distance_valid(judge)) json_block_error("DISTANCE_JUDGE");
  set_distance_judge(judge);
  echo_json_key(block_name, "DISTANCE_JUDGE");

  // The exemptions cross over: ids given with the Dirichlet planes go to the ht0 members, and
  // those given with the Neumann planes, read further down, go to the bn0 members.
  mesh_settings.bn0_planes =
      read_plane_object(block, "DIRICHLET_PLANE", "NEUMANN_SMAT_IDS",
                        &mesh_settings.ht0_ids_of_bn0_block, &mesh_settings.ht0_ids_count);
  // CXYZ has been echoed by now, so the planes added here do not appear in the echo.
  add_symmetry_planes();
  mesh_settings.ht0_planes =
      read_plane_object(block, "NEUMANN_PLANE", "DIRICHLET_SMAT_IDS",
                        &mesh_settings.bn0_ids_of_ht0_block, &mesh_settings.bn0_ids_count);

  std::vector<double> lines;
  json_double_array(block, "A0_LINES", lines);
  // Whole groups of six must be ensured before the loop, which looks at six values from each i.
  // With 13 values the last step would start at 12 and read past the end.
  if (lines.size() % 6 != 0) json_block_error("A0_LINES");
  for (size_t i = 0; i < lines.size(); i += 6)
    if (!a0_line_valid(&lines[i])) json_block_error("A0_LINES");
  set_a0_lines(lines);
  if (!lines.empty()) echo_json_key(block_name, "A0_LINES");

  // The key itself takes the part of the card form's PAIR_SURFACES flag: when it is present, even
  // with no rows, a record is created.
  if (block.isMember("PAIR_SURFACES_CONDITION")) {
    std::vector<std::vector<int32_t>> rows;
    json_int_array_2d(block, "PAIR_SURFACES_CONDITION", rows);
    std::vector<_SURFACE_PAIR> pairs;
    for (const std::vector<int32_t>& row : rows) {
      if (row.size() != 2 || row[0] < 1 || row[1] < 1) json_block_error("PAIR_SURFACES_CONDITION");
      pairs.push_back({row[0], row[1]});
    }
    set_pairs(pairs);
    if (!pairs.empty()) echo_json_key(block_name, "PAIR_SURFACES_CONDITION");
  }
}

}  // namespace

// The result is 0 for both forms; bad input is reported through the error functions and not
// through this value.
int32_t read_boundary_conditions() {
  if (is_json_input())
    read_json_form();
  else
    read_card_form();
  return 0;
}

void add_symmetry_planes() {
  if (analysis_type.analysis_electric != 0 || analysis_type.analysis_thermal != 0) return;
  if (add_symmetry == 0) return;
  // A reference, so that each list returned by add_plane is stored back in mesh_settings. The
  // pointer can be null here when the JSON block has no DIRICHLET_PLANE.
  _PLANE_LIST*& list = mesh_settings.bn0_planes;
  // Two planes normal to z bound the layer. Taking the last argument as d in ax + by + cz + d = 0,
  // they lie at z = 0 and z = delta_z.
  if (geometry_kind == 1) {
    list = add_plane(list, 0, 0, 1, 0);
    list = add_plane(list, 0, 0, 1, -delta_z);
  } else if (geometry_kind == 2) {
    // Both planes contain the z axis and stand half the angle, in radians, to either side of the x
    // axis. For delta_theta = 0.2, h is 0.1: the first normal gives y = -tan(0.1) x and the second
    // y = tan(0.1) x, so they enclose a wedge of 0.2.
    const double h = delta_theta / 2.0;
    list = add_plane(list, std::sin(h), std::cos(h), 0, 0);
    list = add_plane(list, -std::sin(h), std::cos(h), 0, 0);
  }
}

void free_boundary_conditions() {
  free_boundary_settings();
  // The sliding faces point at the periodic conditions released here.
  free_sliding_faces(&sliding_faces);
  free_sliding_faces(&nonconformal_faces);
  if (_PAIR_SURFACES* list = boundary_conditions.pair_surfaces_condition) {
    // The array goes before the record that holds its only pointer.
    free_and_null(&list->pairs);
    free_and_null(&boundary_conditions.pair_surfaces_condition);
  }
  boundary_conditions = _BOUNDARY_CONDITIONS{};
  // The readers clear be_normal but do not set it again, so this reset keeps a NORMAL of -1 from
  // carrying over into the next input.
  far_boundary_terms = {0, DEFAULT_NO_BE_TERMS, 1};
}
