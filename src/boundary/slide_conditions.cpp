// SLIDE_CONDITION of a periodic condition: the sliding faces it gives, in
// the inline form (one face whose values the periodic reader took) and in
// the list form, from JSON or from cards, with their LINE_INPUT lines.
#include <cstdio>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "boundary/sliding_faces.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/json_keys.h"

namespace {

// The upper bound is excluded: 0.0 and 0.49 pass, 0.5 fails. A NaN fails both comparisons and is
// refused too. The two list readers call this; the inline readers store the fitness they are
// handed.
bool fitness_valid(double f) { return f >= 0.0 && f < 0.5; }

// Common start of a face for all four readers. The entry pointer is stored, not copied, so the
// condition must stay at its address for as long as the face is used. A null line_ndiv matters
// later: connect_sliding_edges then chains mesh edges instead of dividing the lines. Fields not
// set here, such as mesh_no and lines, keep what grow_sliding_faces left in them.
void start_face(_SLIDING_FACE* face, int32_t face_no, int32_t ndiv, int32_t mat, double fitness,
                const _PERIODIC_CONDITION* entry) {
  face->face_no = face_no;
  face->slide_ndiv = ndiv;
  face->slide_mat_id = mat;
  face->moving_direction_mat_id = 0;
  face->fitness = fitness;
  face->nonconformal = 0;
  face->transform = entry;
  face->line_ndiv = nullptr;
}

// The interface grid needs a division count along the moving direction; a
// face given by a moving-direction material has none (its SLIDE_NDIV place
// holds the material id), and a SLIDE_CONDITION face never gets division
// points from the mesh.
const char* const moving_direction_refusal =
    "A sliding face given by a moving-direction material (%s) has no division count for its "
    "interface grid. Give SLIDE_NDIV with SLIDE_MAT_ID or LINE_INPUT.";

// The flag picks which card the message names, the face's own card or the condition card, so that
// the user looks at the right column.
void refuse_moving_direction_card(bool face_card) {
  fail_invalid_argument(std::string(face_card ? "A sliding face given by a moving-direction "
                                                "material (DIV_OPTION of its card)"
                                              : "A sliding face given by a moving-direction "
                                                "material (SLIDE_OPTION of the condition card)") +
                        " has no division count for its interface grid. Give SLIDE_NDIV with "
                        "SLIDE_MAT_ID or LINE_INPUT.\n");
}

// All faces of a table are found the same way: by the line elements of
// their materials, or by LINE_INPUT lines.
// (Cards carry one LINE_INPUT column for the whole block, so only JSON
// conditions can differ.)
void refuse_mixed_routes(int32_t line_input, int32_t faces_before, int32_t route_before) {
  // The caller passes the count and route it saved before overwriting table.line_input. With no
  // earlier face the old flag means nothing, so either route is accepted; with 2 faces stored
  // under route 0, a condition of route 1 is an error.
  if (faces_before == 0 || line_input == route_before) return;
  json_key_error(
      "%s: every sliding face of the job is given the same way, by LINE_INPUT lines or by "
      "SLIDE_MAT_ID; this condition mixes them with an earlier one.",
      "LINE_INPUT");
}

// Every row must hold at least six values, which both callers ensure before the call; values after
// the sixth are ignored. With no rows no_lines is 0, and the edge detection later stops with its
// LINE_INPUT failure.
void store_lines(_SLIDING_FACE* face, const std::vector<std::vector<double>>& rows,
                 int32_t mesh_no) {
  face->mesh_no = mesh_no;
  face->no_lines = static_cast<int32_t>(rows.size());
  face->lines = QVX_CALLOC(_SLIDE_LINE, rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::vector<double>& r = rows[i];
    face->lines[i] = {{r[0], r[1], r[2]}, {r[3], r[4], r[5]}};
  }
}

// ---- JSON ----

void read_json_lines(_SLIDING_FACE* face, const Json::Value& element, Json::Value& converted) {
  if (!element.isObject() || !element.isMember("LINE_INPUT")) return;
  const Json::Value& l = element["LINE_INPUT"];
  int32_t mesh_no = 0;
  // MESH_NO may be left out; mesh_no then stays 0, which is the index of the first model.
  if (json_int_key(l, "MESH_NO", &mesh_no) && mesh_no < 0) json_block_error("MESH_NO");
  std::vector<std::vector<double>> rows;
  if (l.isObject()) json_double_array_2d(l, "START_END_XYZ", rows);
  // The lengths are checked before store_lines, which reads r[0] to r[5] without looking at the
  // size.
  for (const std::vector<double>& r : rows)
    if (r.size() < 6)
      json_key_error("%s: each line is six values, SX SY SZ EX EY EZ (m).", "START_END_XYZ");
  Json::Value copy(Json::objectValue);
  // Looking up a missing key in a const value yields null, so an omitted MESH_NO is echoed as null
  // and not as the 0 that is used.
  copy["MESH_NO"] = l["MESH_NO"];
  copy["START_END_XYZ"] = l["START_END_XYZ"];
  converted["LINE_INPUT"] = copy;
  store_lines(face, rows, mesh_no);
}

// The object test comes first because isMember may only be asked of an object or null; a plain
// number in the list simply counts as having no lines.
bool has_line_input(const Json::Value& element) {
  return element.isObject() && element.isMember("LINE_INPUT");
}

// One face whose numbers arrive as arguments; the list element is consulted only for LINE_INPUT.
// The list may be empty: the const index then gives null, has_line_input is false, and the face
// goes the SLIDE_MAT_ID route.
void read_json_inline(int32_t slide_mat_id, int32_t slide_ndiv, double fitness,
                      const _PERIODIC_CONDITION* entry, int32_t slide_option,
                      const Json::Value& slide_list, Json::Value& echo_element) {
  _SLIDING_FACES& table = sliding_faces;
  const Json::Value& first = slide_list[0];
  if (slide_option != 0) json_key_error(moving_direction_refusal, "MOVING_DIRECTION_MAT_ID");
  if (slide_ndiv < 1) json_block_error("SLIDE_NDIV");
  // Both values are saved before the next line overwrites line_input and before the table grows,
  // since the route check compares against the state left by earlier conditions.
  const int32_t before = table.no_faces, route = table.line_input;
  table.line_input = has_line_input(first) ? 1 : 0;
  refuse_mixed_routes(table.line_input, before, route);
  _SLIDING_FACE* face = grow_sliding_faces(&table, 1);
  // face_no counts within one condition, so it starts at 1 here whatever the table already holds.
  start_face(face, 1, slide_ndiv, slide_mat_id, fitness, entry);
  Json::Value converted(Json::objectValue);
  converted["SLIDE_NDIV"] = slide_ndiv;
  // With LINE_INPUT the material plays no part in finding the edges, so the echo leaves it out.
  if (table.line_input == 0) converted["SLIDE_MAT_ID"] = slide_mat_id;
  converted["FITNESS"] = fitness;
  if (table.line_input == 1) read_json_lines(face, first, converted);
  echo_element["SLIDE_CONDITION"].append(converted);
}

// Every face takes its values from its own element; the values passed for the inline form are not
// used. The first element fixes the route for the whole condition.
void read_json_list(const _PERIODIC_CONDITION* entry, const Json::Value& slide_list,
                    Json::Value& echo_element) {
  _SLIDING_FACES& table = sliding_faces;
  const int32_t n = static_cast<int32_t>(slide_list.size());
  if (n < 1) json_key_error("%s holds no sliding face.", "SLIDE_CONDITION");
  const int32_t before = table.no_faces, route = table.line_input;
  table.line_input = has_line_input(slide_list[0]) ? 1 : 0;
  refuse_mixed_routes(table.line_input, before, route);
  // Index of the first new face. With 2 faces already in the table and n = 3, the new ones take
  // indices 2 to 4 and the face numbers 1 to 3.
  const int32_t first = table.no_faces;
  grow_sliding_faces(&table, n);
  for (int32_t i = 0; i < n; ++i) {
    const Json::Value& e = slide_list[i];
    if (!e.isObject()) json_block_error("SLIDE_CONDITION");
    int32_t ndiv = 0, mat = 0, moving = 0;
    double fitness = 0.0;
    const bool has_ndiv = json_int_key(e, "SLIDE_NDIV", &ndiv);
    if (has_ndiv && ndiv < 1) json_block_error("SLIDE_NDIV");
    const bool has_mat = json_int_key(e, "SLIDE_MAT_ID", &mat);
    // The moving-direction key is looked at only when SLIDE_MAT_ID is absent, and a value of 0
    // counts as not given. This stands before the SLIDE_NDIV test so that such a face gets the
    // message that explains the refusal, not one about a missing key.
    if (!has_mat && json_int_key(e, "MOVING_DIRECTION_MAT_ID", &moving) && moving != 0)
      json_key_error(moving_direction_refusal, "MOVING_DIRECTION_MAT_ID");
    if (!has_ndiv)
      json_key_error("%s is missing: a sliding face needs its divisions.", "SLIDE_NDIV");
    const bool has_fitness = e.isMember("FITNESS");
    if (has_fitness) {
      // FITNESS may be an expression, so it is evaluated before the range test. The echo keeps the
      // text as given, and an omitted key leaves 0.0.
      fitness = json_expression_value(e, "FITNESS");
      if (!fitness_valid(fitness)) json_block_error("FITNESS");
    }
    if (table.line_input == 0 && has_line_input(e))
      json_key_error(
          "%s is given for a later face only: every face of the list takes "
          "LINE_INPUT when the first one does.",
          "LINE_INPUT");
    if (table.line_input == 0 && !has_mat)
      json_key_error(
          "%s is missing: a sliding face is found by its line elements or by "
          "LINE_INPUT.",
          "SLIDE_MAT_ID");
    Json::Value converted(Json::objectValue);
    converted["SLIDE_NDIV"] = e["SLIDE_NDIV"];
    // The other branch is reached only on the LINE_INPUT route, where the moving-direction key is
    // either 0 or absent; an absent one is echoed as null.
    if (has_mat)
      converted["SLIDE_MAT_ID"] = e["SLIDE_MAT_ID"];
    else
      converted["MOVING_DIRECTION_MAT_ID"] = e["MOVING_DIRECTION_MAT_ID"];
    if (has_fitness) converted["FITNESS"] = e["FITNESS"];
    // The address is taken from the table after it has grown, so it refers to the current array.
    _SLIDING_FACE* face = &table.faces[first + i];
    start_face(face, i + 1, ndiv, mat, fitness, entry);
    if (table.line_input == 1) read_json_lines(face, e, converted);
    echo_element["SLIDE_CONDITION"].append(converted);
  }
}

// ---- cards ----

void read_card_lines(_SLIDING_FACE* face, Json::Value& converted) {
  double sx = 0, sy = 0, sz = 0, ex = 0, ey = 0, ez = 0;
  int32_t mesh_no = 0, no_lines = 0;
  write_card_heading(
      "*    SX(m) *    SY(m)  *    SZ(m)  *    EX(m)  *    EY(m)  *    EZ(m)  * MESH_NO * "
      "NO_LINES *\n");
  read_card_values(input_card_file, "%lf %lf %lf %lf %lf %lf %d %d", &sx, &sy, &sz, &ex, &ey, &ez,
                   &mesh_no, &no_lines);
  if (mesh_no < 0 || no_lines < 0) card_error(input_card_file);
  // A count of 0 means the one line already read from this card, so it is treated as 1.
  if (no_lines == 0) no_lines = 1;
  // Each further line is a card of its own: a count beyond what the file
  // can hold is a card error, not an allocation.
  refuse_count_beyond_input(input_card_file, 6 * static_cast<int64_t>(no_lines - 1));
  // The first line is already in hand, so the loop starts at 1: NO_LINES = 4 reads three more
  // cards, the 18 values checked for above.
  std::vector<std::vector<double>> rows;
  rows.push_back({sx, sy, sz, ex, ey, ez});
  for (int32_t k = 1; k < no_lines; ++k) {
    read_card_values(input_card_file, "%lf %lf %lf %lf %lf %lf", &sx, &sy, &sz, &ex, &ey, &ez);
    rows.push_back({sx, sy, sz, ex, ey, ez});
  }
  Json::Value line(Json::objectValue);
  line["MESH_NO"] = mesh_no;
  // xyz refers to the member inside line, so the rows appended below land there. line is copied
  // into converted only after they are complete.
  Json::Value& xyz = line["START_END_XYZ"] = Json::Value(Json::arrayValue);
  for (const std::vector<double>& r : rows) {
    Json::Value row(Json::arrayValue);
    for (double v : r) row.append(v);
    xyz.append(row);
  }
  converted["LINE_INPUT"] = line;
  store_lines(face, rows, mesh_no);
}

// The route is read from the table and is not set by any card reader here, so it must be in place
// before they run.
Json::Value card_converted(int32_t ndiv, int32_t mat, double fitness) {
  Json::Value converted(Json::objectValue);
  converted["SLIDE_NDIV"] = ndiv;
  if (sliding_faces.line_input == 0) converted["SLIDE_MAT_ID"] = mat;
  converted["FITNESS"] = fitness;
  return converted;
}

void read_card_inline(int32_t slide_mat_id, int32_t slide_ndiv, double fitness,
                      const _PERIODIC_CONDITION* entry, int32_t slide_option,
                      Json::Value& slide_list) {
  if (slide_option != 0) refuse_moving_direction_card(false);
  _SLIDING_FACES& table = sliding_faces;
  _SLIDING_FACE* face = grow_sliding_faces(&table, 1);
  start_face(face, 1, slide_ndiv, slide_mat_id, fitness, entry);
  Json::Value converted = card_converted(slide_ndiv, slide_mat_id, fitness);
  if (table.line_input == 1) read_card_lines(face, converted);
  slide_list.append(converted);
}

// The cards come in a fixed order: the face count, then for each face its own card followed
// directly by its line cards.
void read_card_list(const _PERIODIC_CONDITION* entry, Json::Value& slide_list) {
  _SLIDING_FACES& table = sliding_faces;
  int32_t n = 0;
  write_card_heading("* NUMBER_SLIDING_FACES *\n");
  read_card_values(input_card_file, "%d", &n);
  if (n < 1) card_error(input_card_file);
  // Each face takes at least four values, so 10 faces need 40. The product is formed in 64 bits so
  // that a huge count cannot overflow before it is refused, and the check precedes the growth of
  // the table.
  refuse_count_beyond_input(input_card_file, 4 * static_cast<int64_t>(n));
  const int32_t first = table.no_faces;
  grow_sliding_faces(&table, n);
  for (int32_t i = 0; i < n; ++i) {
    int32_t ndiv = 0, mat = 0, option = 0;
    double fitness = 0.0;
    write_card_heading("* SLIDE_NDIV * SLIDE_MAT_ID * FITNESS * DIV_OPTION *\n");
    read_card_values(input_card_file, "%d %d %lf %d", &ndiv, &mat, &fitness, &option);
    // A material number of at least 1 is required even on the LINE_INPUT route, where the echo
    // then omits it.
    if (ndiv < 1 || mat < 1 || !fitness_valid(fitness)) card_error(input_card_file);
    if (option != 0) refuse_moving_direction_card(true);
    _SLIDING_FACE* face = &table.faces[first + i];
    start_face(face, i + 1, ndiv, mat, fitness, entry);
    Json::Value converted = card_converted(ndiv, mat, fitness);
    if (table.line_input == 1) read_card_lines(face, converted);
    slide_list.append(converted);
  }
}

}  // namespace

// A slide_mat_id above 0 selects the inline form, -1 the list form, and other values give no face.
// For JSON, slide_list is input and the faces go to echo_element; for cards, slide_list itself
// receives the converted faces.
void read_slide_conditions(int32_t slide_mat_id, int32_t slide_ndiv, double fitness,
                           const _PERIODIC_CONDITION* entry, int32_t slide_option,
                           Json::Value& slide_list, Json::Value& echo_element) {
  const bool json = is_json_input();
  // The list is reset before the early returns, so with cards the caller gets an empty array, not
  // old content, when there is no sliding face.
  if (!json) slide_list = Json::Value(Json::arrayValue);
  if (analysis_type.motion_sliding != 1) return;
  if (slide_mat_id <= 0 && slide_mat_id != -1) return;
  if (json) {
    if (!slide_list.isArray()) json_block_error("SLIDE_CONDITION");
    // A positive material with two or more list elements is read as a list: id 5 with three
    // elements gives three faces, all from the list.
    if (slide_mat_id > 0 && slide_list.size() <= 1)
      read_json_inline(slide_mat_id, slide_ndiv, fitness, entry, slide_option, slide_list,
                       echo_element);
    else
      read_json_list(entry, slide_list, echo_element);
    return;
  }
  if (slide_mat_id > 0)
    read_card_inline(slide_mat_id, slide_ndiv, fitness, entry, slide_option, slide_list);
  else
    read_card_list(entry, slide_list);
}
