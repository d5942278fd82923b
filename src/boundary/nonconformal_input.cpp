// NONCONFORMAL_CONDITION: the nonconformal face table from JSON or cards.
// Each face owns its transform (table.owned_transforms), read by the
// periodic transform reader from the face's own keys or cards.
#include "boundary/nonconformal_input.h"

#include <cstdint>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "boundary/periodic_conditions.h"
#include "boundary/sliding_faces.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "io/shape_function_order.h"
#include "mesh/mesh_settings.h"

namespace {

// Fills the global table nonconformal_faces from a JSON array or from cards. Both forms size the
// table once through start_table, then give each face its surface data with set_surface, its
// transform with read_periodic_transform and, for line input, its lines with store_lines. The
// table must exist before a face is filled, because the face is written in place and the table's
// line_input flag steers how a card face is read. The JSON form copies what it took to echo_json,
// while the card form builds an equivalent JSON list and puts it into input_json.
const char* const block_name = "14_Periodic_Boundary_Conditions";
const char* const member_name = "NONCONFORMAL_CONDITION";

// The range is half open: 0.0 passes and 0.5 does not. A NaN fails the first comparison and is
// refused too.
bool fitness_valid(double f) { return f >= 0.0 && f < 0.5; }

// The face array and one transform per face, all zero.
void start_table(int32_t n, int32_t line_input) {
  _SLIDING_FACES& table = nonconformal_faces;
  free_sliding_faces(&table);
  table.nonconformal_table = 1;
  table.line_input = line_input;
  table.scaling_kept = 0;
  // One block holds the transforms of all n faces, and each face's transform pointer aims into it.
  // Moving or resizing this block later would leave those pointers dangling.
  table.owned_transforms = QVX_CALLOC(_PERIODIC_CONDITION, static_cast<size_t>(n));
  grow_sliding_faces(&table, n);
  for (int32_t i = 0; i < n; ++i) {
    _SLIDING_FACE& f = table.faces[i];
    // Face numbers count from 1 while the table index counts from 0, so the face at index 0 is
    // face 1.
    f.face_no = i + 1;
    f.nonconformal = 1;
    f.transform = &table.owned_transforms[i];
  }
}

// The moving switch does not store a material of its own: it repeats the division in
// moving_direction_mat_id. With division 8, both slide_ndiv and moving_direction_mat_id become 8
// when moving is true; otherwise the second is 0.
void set_surface(_SLIDING_FACE* face, int32_t division, int32_t smat_id, bool moving,
                 double fitness) {
  face->slide_ndiv = division;
  face->slide_mat_id = smat_id;
  face->moving_direction_mat_id = moving ? division : 0;
  face->fitness = fitness;
}

// Callers must pass rows of at least six values and one division per row, since both are indexed
// here without a check. Values after the sixth are ignored. The two arrays are allocated anew and
// replace the face's pointers, so this runs once per face after start_table.
void store_lines(_SLIDING_FACE* face, const std::vector<std::vector<double>>& rows,
                 const std::vector<int32_t>& divisions, int32_t mesh_no) {
  face->mesh_no = mesh_no;
  face->no_lines = static_cast<int32_t>(rows.size());
  face->lines = QVX_CALLOC(_SLIDE_LINE, rows.size());
  face->line_ndiv = QVX_CALLOC(int32_t, rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::vector<double>& r = rows[i];
    face->lines[i] = {{r[0], r[1], r[2]}, {r[3], r[4], r[5]}};
    face->line_ndiv[i] = divisions[i];
  }
}

// ---- JSON ----

// A member that is present must be an integer: a real or a text in its
// place would otherwise be passed over.
bool integer_member(const Json::Value& object, const char* key, int32_t* out) {
  // An absent key leaves *out untouched, so the caller's initial value serves as the default.
  if (!object.isObject() || !object.isMember(key)) return false;
  if (!json_int_key(object, key, out)) json_key_error("%s must be an integer.", key);
  return true;
}

void read_json_lines(_SLIDING_FACE* face, const Json::Value& lines, Json::Value& echo) {
  if (!lines.isObject()) json_key_error("%s must be an object.", "LINE_INPUT");
  int32_t mesh_no = 0;
  // MESH_NO may be left out and is then 0; the range test runs only when the key was found.
  if (integer_member(lines, "MESH_NO", &mesh_no) && mesh_no < 0) json_block_error("MESH_NO");
  std::vector<std::vector<double>> rows;
  std::vector<int32_t> divisions;
  json_double_array_2d(lines, "START_END_XYZ", rows);
  json_int_array(lines, "DIVISION", divisions);
  if (rows.empty()) json_key_error("%s holds no line.", "START_END_XYZ");
  for (const std::vector<double>& r : rows)
    if (r.size() < 6)
      json_key_error("%s: each line is six values, SX SY SZ EX EY EZ (m).", "START_END_XYZ");
  if (divisions.size() != rows.size())
    json_key_error("%s needs one division per line of START_END_XYZ.", "DIVISION");
  for (int32_t d : divisions)
    if (d < 0) json_block_error("DIVISION");
  // The echo takes the whole object as it was given, after the checks, rather than rebuilding it
  // from the parsed rows.
  echo["LINE_INPUT"] = lines;
  store_lines(face, rows, divisions, mesh_no);
}

// Face i is checked, written to the table and echoed in one pass. The surface part is handled
// before the transform, which is read from the same element, and the lines come last because their
// echo goes inside the surface echo.
void read_json_face(int32_t i, Json::Value& element, int32_t line_input, Json::Value& echo) {
  if (!element.isObject()) json_block_error(member_name);
  _SLIDING_FACE* face = &nonconformal_faces.faces[i];
  int32_t type = 0, symmetry = 0;
  if (!integer_member(element, "TYPE", &type))
    json_key_error("%s is missing: a nonconformal face needs the kind of its transform.", "TYPE");
  if (type < 1 || type > 5) json_block_error("TYPE");
  if (integer_member(element, "SYMMETRY", &symmetry) && !is_flag(symmetry))
    json_block_error("SYMMETRY");
  echo["TYPE"] = type;
  echo["SYMMETRY"] = symmetry;
  if (!element.isMember("SURFACE_CONDITION"))
    json_key_error("%s is missing: a nonconformal face without it joins nothing.",
                   "SURFACE_CONDITION");
  const Json::Value& s = element["SURFACE_CONDITION"];
  if (!s.isObject()) json_key_error("%s must be an object.", "SURFACE_CONDITION");
  int32_t division = 0, smat_id = 0, moving = 0;
  if (!integer_member(s, "DIVISION", &division))
    json_key_error("%s is missing: a nonconformal face needs its divisions.", "DIVISION");
  if (division < 1) json_block_error("DIVISION");
  // These three record whether a key is present, not what it holds. The test for a way to find the
  // surface uses presence, and the echo repeats only the keys that were given.
  const bool has_smat = integer_member(s, "SMAT_ID", &smat_id);
  const bool has_moving = integer_member(s, "MOVING_DIRECTION_MAT_ID", &moving);
  const bool has_lines = s.isMember("LINE_INPUT");
  if (!has_smat && !has_moving && !has_lines)
    json_fatal_error(
        "A nonconformal surface is found by SMAT_ID, by MOVING_DIRECTION_MAT_ID with DIVISION, "
        "or by LINE_INPUT; this SURFACE_CONDITION has none of them.",
        s);
  // line_input was taken from the first face, so a line face in a material table and a material
  // face in a line table both fail here.
  if (has_lines != (line_input == 1))
    json_key_error(
        "%s: every nonconformal face of the job is given the same way, by LINE_INPUT lines or "
        "by its surface material; these faces mix the two.",
        "LINE_INPUT");
  double fitness = 0.0;
  if (s.isMember("FITNESS")) {
    fitness = json_expression_value(s, "FITNESS");
    if (!fitness_valid(fitness)) json_block_error("FITNESS");
  }
  // Only zero or nonzero matters for MOVING_DIRECTION_MAT_ID. A value of 5 with DIVISION 12 stores
  // 12 in the face, while the echo keeps the 5.
  set_surface(face, division, smat_id, moving != 0, fitness);
  Json::Value& surface = echo["SURFACE_CONDITION"] = Json::Value(Json::objectValue);
  surface["DIVISION"] = division;
  if (has_smat) surface["SMAT_ID"] = smat_id;
  if (has_moving) surface["MOVING_DIRECTION_MAT_ID"] = moving;
  surface["FITNESS"] = fitness;
  // The transform goes into the face's own slot, so the periodic-condition table is not touched.
  // The reader keeps only the two low bits of i: the face at index 5 stores index 1. The face is
  // therefore reached through its transform pointer, not through that index.
  read_periodic_transform(i, type, &nonconformal_faces.owned_transforms[i], symmetry, 0, element,
                          echo);
  if (has_lines) read_json_lines(face, s["LINE_INPUT"], surface);
}

void read_json_form() {
  // Lookups go through a const reference because the non-const operator[] of Json::Value would
  // insert a null member for a missing key.
  const Json::Value& root = input_json;
  if (!root.isObject() || !root.isMember(block_name) || !root[block_name].isObject() ||
      !root[block_name].isMember(member_name))
    return;
  // This test comes after the search for the key, so a job without nonconformal faces passes with
  // any QUAD_TRI.
  if (quad_tri != 2)
    json_key_error(
        "%s is read only with QUAD_TRI 2 of block \"4_Shape_Function_Order_Added_Features\". Set "
        "QUAD_TRI 2 or remove the nonconformal faces.",
        member_name);
  Json::Value& list = input_json[block_name][member_name];
  if (!list.isArray()) json_block_error(member_name);
  const int32_t n = static_cast<int32_t>(list.size());
  if (n == 0) json_key_error("%s holds no face.", member_name);
  // One line-input flag serves the whole table, so every face must agree
  // with the first.
  const Json::Value& s0 = list[0].isObject() ? list[0]["SURFACE_CONDITION"] : Json::Value();
  // A first face that is no object, or has no usable SURFACE_CONDITION, counts as 0 here;
  // read_json_face then refuses it.
  const int32_t line_input = s0.isObject() && s0.isMember("LINE_INPUT") ? 1 : 0;
  start_table(n, line_input);
  Json::Value echo_list(Json::arrayValue);
  for (int32_t i = 0; i < n; ++i) {
    Json::Value echo(Json::objectValue);
    read_json_face(i, list[i], line_input, echo);
    echo_list.append(echo);
  }
  // The echo is stored once, after the whole list has been read.
  echo_json[block_name][member_name] = echo_list;
}

// ---- cards ----

void read_card_lines(_SLIDING_FACE* face, bool first_face, Json::Value& surface) {
  double sx = 0, sy = 0, sz = 0, ex = 0, ey = 0, ez = 0;
  int32_t mesh_no = 0, no_lines = 0, division = 0;
  write_card_heading(first_face ? "*    SX(m) *    SY(m)  *    SZ(m)  *    EX(m)  *    EY(m)  *    "
                                  "EZ(m)  * MESH_NO * NO_LINES * DIVISION *\n"
                                : "*    SX(m) *    SY(m)  *    SZ(m)  *    EX(m)  *    EY(m)  *    "
                                  "EZ(m)  * MESH_NO * NO_LINES * NO_DIVISION *\n");
  read_card_values(input_card_file, "%lf %lf %lf %lf %lf %lf %d %d %d", &sx, &sy, &sz, &ex, &ey,
                   &ez, &mesh_no, &no_lines, &division);
  if (mesh_no < 0 || no_lines < 0 || division < 0) card_error(input_card_file);
  // A count of 0 stands for the one line already on this card.
  if (no_lines == 0) no_lines = 1;
  // The first line came with the counts, so the other no_lines - 1 cards need seven numbers each:
  // 3 lines need 14 more. The product is formed in 64 bits because a large count would overflow
  // 32, and it is tested before the vectors grow.
  refuse_count_beyond_input(input_card_file, 7 * static_cast<int64_t>(no_lines - 1));
  std::vector<std::vector<double>> rows{{sx, sy, sz, ex, ey, ez}};
  std::vector<int32_t> divisions{division};
  for (int32_t k = 1; k < no_lines; ++k) {
    read_card_values(input_card_file, "%lf %lf %lf %lf %lf %lf %d", &sx, &sy, &sz, &ex, &ey, &ez,
                     &division);
    if (division < 0) card_error(input_card_file);
    rows.push_back({sx, sy, sz, ex, ey, ez});
    divisions.push_back(division);
  }
  // The object has the keys and nesting that read_json_lines expects. It is copied into surface
  // only after both arrays are filled.
  Json::Value lines(Json::objectValue);
  lines["MESH_NO"] = mesh_no;
  Json::Value& xyz = lines["START_END_XYZ"] = Json::Value(Json::arrayValue);
  Json::Value& div = lines["DIVISION"] = Json::Value(Json::arrayValue);
  for (size_t k = 0; k < rows.size(); ++k) {
    Json::Value row(Json::arrayValue);
    for (double v : rows[k]) row.append(v);
    xyz.append(row);
    div.append(divisions[k]);
  }
  surface["LINE_INPUT"] = lines;
  store_lines(face, rows, divisions, mesh_no);
}

// The face in the form the JSON reader takes back: a moving-direction face
// keeps its surface material beside the switch.
Json::Value card_face(int32_t i, int32_t type, int32_t symmetry, int32_t division,
                      int32_t smat_id, double fitness, int32_t div_option, Json::Value& scratch) {
  // On cards the transform's cards come before the line cards, so read_periodic_transform must run
  // before read_card_lines. In card mode the transform values are written into element, and
  // scratch only fills the echo parameter.
  _SLIDING_FACE* face = &nonconformal_faces.faces[i];
  set_surface(face, division, smat_id, div_option != 0, fitness);
  Json::Value element(Json::objectValue);
  element["TYPE"] = type;
  element["SYMMETRY"] = symmetry;
  read_periodic_transform(i, type, &nonconformal_faces.owned_transforms[i], symmetry, 0, element,
                          scratch);
  Json::Value& surface = element["SURFACE_CONDITION"] = Json::Value(Json::objectValue);
  surface["DIVISION"] = division;
  // A line-input face keeps its smat_id in the table but not in the recorded JSON, where
  // LINE_INPUT identifies it instead.
  if (nonconformal_faces.line_input == 0) surface["SMAT_ID"] = smat_id;
  if (div_option != 0) surface["MOVING_DIRECTION_MAT_ID"] = 1;
  surface["FITNESS"] = fitness;
  if (nonconformal_faces.line_input == 1)
    read_card_lines(face, i == 0, surface);
  return element;
}

// The first card describes face 1 and also carries LINE_INPUT and N_FACES for the whole table;
// later cards have neither. Everything on the first card is checked before start_table allocates
// anything.
void read_card_form() {
  int32_t type = 0, symmetry = 0, division = 0, smat_id = 0, line_input = 0, n_faces = 0;
  int32_t div_option = 0;
  double fitness = 0.0;
  write_card_heading(
      "* TYPE * SYMMETRY * DIVISION * SMAT_ID * FITTNESS * LINE_INPUT * N_FACES * DIV_OPTION *\n");
  read_card_values(input_card_file, "%d %d %d %d %lf %d %d %d", &type, &symmetry, &division,
                   &smat_id, &fitness, &line_input, &n_faces, &div_option);
  if (type < 1 || type > 3 || symmetry < -1 || symmetry > 1 || !is_flag(line_input))
    card_error(input_card_file);
  if (division >= 1 && smat_id >= 1) {
    if (!fitness_valid(fitness)) card_error(input_card_file);
  } else if (smat_id != -1) {
    card_error(input_card_file);
  }
  // The first card is face 1 itself; a face found by no material needs its
  // lines.
  if (n_faces < 1 || (smat_id == -1 && line_input != 1)) card_error(input_card_file);
  // Each further face has at least its own card of six values, so 4 faces need at least 18 more.
  // Transform and line cards come on top, which makes this a lower bound that stops an absurd
  // count before the allocation.
  refuse_count_beyond_input(input_card_file, 6 * static_cast<int64_t>(n_faces - 1));
  start_table(n_faces, line_input);
  Json::Value list(Json::arrayValue), scratch;
  list.append(card_face(0, type, symmetry, division, smat_id, fitness, div_option, scratch));
  for (int32_t k = 1; k < n_faces; ++k) {
    write_card_heading("* TYPE * SYMMETRICITY * DIVISION * SMAT_ID * FITNESS * DIV_OPTION *\n");
    read_card_values(input_card_file, "%d %d %d %d %lf %d", &type, &symmetry, &division, &smat_id,
                     &fitness, &div_option);
    // Further faces have no -1 form: each needs a division and a material of at least 1, even when
    // the table uses line input.
    if (type < 1 || type > 3 || symmetry < -1 || symmetry > 1 || division < 1 || smat_id < 1 ||
        !fitness_valid(fitness))
      card_error(input_card_file);
    list.append(card_face(k, type, symmetry, division, smat_id, fitness, div_option, scratch));
  }
  input_json[block_name][member_name] = list;
}

}  // namespace

int32_t read_nonconformal_condition() {
  // The table is emptied first, so faces of an earlier reading do not remain when this job gives
  // none.
  free_sliding_faces(&nonconformal_faces);
  nonconformal_faces.nonconformal_table = 1;
  if (is_json_input()) {
    // The JSON form tests QUAD_TRI itself so that it can refuse faces given without it. On cards
    // another QUAD_TRI simply means that no card is consumed here.
    read_json_form();
  } else if (quad_tri == 2) {
    read_card_form();
  }
  return 0;
}
