// Block "15_Block_Mesh_Generation": the block-mesh description and the
// division ratios of its segments.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "io/mesh_input_settings.h"
#include "io/shape_function_order.h"
#include "mesh/block_mesh.h"

// Reads the description of a box mesh from a JSON document or a card file, checks it and keeps it
// in the global block_mesh_input. Bounds are stored before counts are read, because each count is
// checked against the length of its segment. The mesh size is checked before a ratio array is
// allocated, and the ratios come last since their form depends on the signs of the counts and on
// RATIO_TYPE. JSON settings, bounds and counts are echoed to echo_json, while card values are
// gathered in a JSON object that ends up in input_json. The ratio arrays stay on the heap until
// the free or reset function releases them.
_BLOCK_MESH_INPUT block_mesh_input = {};

namespace {

const char* const block_name = "15_Block_Mesh_Generation";
const char* const wrong_key = "Wrong 15_Block_Mesh_Generation key found.";

const char* const group1_keys[4] = {"ELEMENT_TYPE", "DIVISION_TYPE", "RATIO_TYPE", "HYBRID"};
// Largest accepted value for the key at the same index of group1_keys; the smallest is 0, so
// ELEMENT_TYPE takes 0 to 3 and HYBRID takes 0 or 1.
const int32_t group1_limits[4] = {3, 2, 1, 1};

// Entry s of counts and ratios belongs to the segment between bounds s and s + 1, so counts[1]
// divides the stretch from bounds[1] to bounds[2]. counts_fit_bounds relies on this pairing.
struct AXIS_KEYS {
  const char* bounds[4];
  const char* counts[3];
  const char* ratios[3];
  const char* bound_heading;
  const char* count_heading;
};

// Indexed by axis number in the order of axis_record: 0 is X, 1 is Y, 2 is Z.
const AXIS_KEYS axis_keys[3] = {
    {{"X_AIR_LOWER", "X_MAT_LOWER", "X_MAT_UPPER", "X_AIR_UPPER"},
     {"XDIV_AIR_LOWER", "XDIV_MAT", "XDIV_AIR_UPPER"},
     {"XDIV_AIR_LOWER_DIVISION", "XDIV_MAT_DIVISION", "XDIV_AIR_UPPER_DIVISION"},
     "* X_AIR_LOWER  * X_MAT_LOWER * X_MAT_UPPER * X_AIR_UPPER *\n",
     "*  XDIV_AIR_LOWER * XDIV_MAT  * XDIV_AIR_UPPER *\n"},
    {{"Y_AIR_LOWER", "Y_MAT_LOWER", "Y_MAT_UPPER", "Y_AIR_UPPER"},
     {"YDIV_AIR_LOWER", "YDIV_MAT", "YDIV_AIR_UPPER"},
     {"YDIV_AIR_LOWER_DIVISION", "YDIV_MAT_DIVISION", "YDIV_AIR_UPPER_DIVISION"},
     "* Y_AIR_LOWER  * Y_MAT_LOWER * Y_MAT_UPPER * Y_AIR_UPPER *\n",
     "*  YDIV_AIR_LOWER * YDIV_MAT  * YDIV_AIR_UPPER *\n"},
    {{"Z_AIR_LOWER", "Z_MAT_LOWER", "Z_MAT_UPPER", "Z_AIR_UPPER"},
     {"ZDIV_AIR_LOWER", "ZDIV_MAT", "ZDIV_AIR_UPPER"},
     {"ZDIV_AIR_LOWER_DIVISION", "ZDIV_MAT_DIVISION", "ZDIV_AIR_UPPER_DIVISION"},
     "* Z_AIR_LOWER  * Z_MAT_LOWER * Z_MAT_UPPER * YZAIR_UPPER *\n",
     "*  ZDIV_AIR_LOWER * ZDIV_MAT  * ZDIV_AIR_UPPER *\n"},
};

_BLOCK_MESH_AXIS* axis_record(int32_t a) {
  return a == 0 ? &block_mesh_input.X : a == 1 ? &block_mesh_input.Y : &block_mesh_input.Z;
}

bool group1_in_range(int32_t k, int32_t value) { return value >= 0 && value <= group1_limits[k]; }

// Finite bounds in order; a NaN fails every comparison.
bool bounds_in_order(const double* b) {
  // Tested before the order, since an infinite outer bound would pass the comparisons below.
  for (int32_t k = 0; k < 4; ++k)
    if (!std::isfinite(b[k])) return false;
  // Equal neighbours are allowed and make an empty segment: 0, 0, 1, 1 leaves only the middle one.
  return b[0] <= b[1] && b[1] <= b[2] && b[2] <= b[3];
}

// A segment with divisions needs a length, and a segment with a length
// needs divisions: a count of 0 there would shift every later point. The
// count also stays small enough for its ratio array.
bool counts_fit_bounds(const double* bounds, const int32_t* counts, int32_t* bad) {
  for (int32_t s = 0; s < 3; ++s) {
    // The sign of a count only selects how its ratios are given, so the size is what matters here.
    // Widening first keeps the absolute value of INT32_MIN representable.
    const int64_t n = std::llabs(static_cast<int64_t>(counts[s]));
    const bool has_length = bounds[s + 1] > bounds[s];
    // The two flags are equal exactly when count and length disagree: bounds 0 and 2 with count 0
    // give true == true, bounds 1 and 1 with count 5 give false == false.
    if (n > MAX_SEGMENT_DIVISIONS || (n == 0) == has_length) {
      *bad = s;
      return false;
    }
  }
  return true;
}

// The values must come in the order of group1_keys.
void store_group1(const int32_t* v) {
  block_mesh_input.ELEMENT_TYPE = v[0];
  block_mesh_input.DIVISION_TYPE = v[1];
  block_mesh_input.RATIO_TYPE = v[2];
  block_mesh_input.HYBRID = v[3];
}

void store_bounds(int32_t a, const double* r) {
  _BLOCK_MESH_AXIS* axis = axis_record(a);
  axis->AIR_LOWER = r[0];
  axis->MAT_LOWER = r[1];
  axis->MAT_UPPER = r[2];
  axis->AIR_UPPER = r[3];
}

void store_counts(int32_t a, const int32_t* v) {
  _BLOCK_MESH_AXIS* axis = axis_record(a);
  axis->DIV_AIR_LOWER = v[0];
  axis->DIV_MAT = v[1];
  axis->DIV_AIR_UPPER = v[2];
}

// Fetches the bounds from the stored record, because the bounds loop reuses card_values.reals for
// each axis and only those of Z are left there when the counts are read.
const double* bounds_of(int32_t a, double* out) {
  const _BLOCK_MESH_AXIS* axis = axis_record(a);
  out[0] = axis->AIR_LOWER;
  out[1] = axis->MAT_LOWER;
  out[2] = axis->MAT_UPPER;
  out[3] = axis->AIR_UPPER;
  return out;
}

void read_json_groups(const Json::Value& block) {
  int32_t* v = card_values.ints;
  double* r = card_values.reals;
  for (int32_t k = 0; k < 4; ++k) {
    // A false result from json_int_key is accepted for these four keys, with 0 set beforehand. For
    // the bounds and counts below the same result is a fatal error.
    v[k] = 0;
    if (json_int_key(block, group1_keys[k], &v[k]) && !group1_in_range(k, v[k]))
      json_block_error(group1_keys[k]);
  }
  // Reading through a const Json::Value does not create a missing key; it yields null, which is
  // then what the echo shows.
  for (int32_t k = 0; k < 4; ++k) echo_json[block_name][group1_keys[k]] = block[group1_keys[k]];
  store_group1(v);
  for (int32_t a = 0; a < 3; ++a) {
    for (int32_t k = 0; k < 4; ++k) {
      r[k] = 0.0;
      if (!json_number_key(block, axis_keys[a].bounds[k], &r[k]))
        json_fatal_error(wrong_key, input_json);
    }
    if (!bounds_in_order(r)) json_fatal_error(wrong_key, input_json);
    for (const char* key : axis_keys[a].bounds) echo_json[block_name][key] = block[key];
    store_bounds(a, r);
  }
  for (int32_t a = 0; a < 3; ++a) {
    for (int32_t k = 0; k < 3; ++k) {
      v[k] = 0;
      if (!json_int_key(block, axis_keys[a].counts[k], &v[k]))
        json_fatal_error(wrong_key, input_json);
    }
    double bounds[4];
    int32_t bad = 0;
    // On failure bad holds the first segment that does not fit, which selects the key named in the
    // error.
    if (!counts_fit_bounds(bounds_of(a, bounds), v, &bad))
      json_block_error(axis_keys[a].counts[bad]);
    for (const char* key : axis_keys[a].counts) echo_json[block_name][key] = block[key];
    store_counts(a, v);
  }
}

// The card order is fixed: one card of settings, three of bounds for X, Y and Z, then three of
// counts. Values enter block and block_mesh_input only after their own check has passed.
void read_card_groups(Json::Value& block) {
  int32_t* v = card_values.ints;
  double* r = card_values.reals;
  write_card_heading("* ELEMENT_TYPE * DIVISION_TYPE * RATIO_TYPE * HYBRID *\n");
  read_card_values(input_card_file, "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]);
  for (int32_t k = 0; k < 4; ++k)
    if (!group1_in_range(k, v[k])) card_error(input_card_file);
  for (int32_t k = 0; k < 4; ++k) block[group1_keys[k]] = v[k];
  store_group1(v);
  for (int32_t a = 0; a < 3; ++a) {
    write_card_heading(axis_keys[a].bound_heading);
    read_card_values(input_card_file, "%lf %lf %lf %lf", &r[0], &r[1], &r[2], &r[3]);
    if (!bounds_in_order(r)) card_error(input_card_file);
    for (int32_t k = 0; k < 4; ++k) block[axis_keys[a].bounds[k]] = r[k];
    store_bounds(a, r);
  }
  for (int32_t a = 0; a < 3; ++a) {
    write_card_heading(axis_keys[a].count_heading);
    read_card_values(input_card_file, "%d %d %d", &v[0], &v[1], &v[2]);
    double bounds[4];
    int32_t bad = 0;
    if (!counts_fit_bounds(bounds_of(a, bounds), v, &bad)) card_error(input_card_file);
    for (int32_t k = 0; k < 3; ++k) block[axis_keys[a].counts[k]] = v[k];
    store_counts(a, v);
  }
}

// Cells along one axis. Negative counts add their size, so -4, 10 and 3 give 17.
int64_t axis_cells(const _BLOCK_MESH_AXIS& a) {
  return std::llabs(static_cast<int64_t>(a.DIV_AIR_LOWER)) +
         std::llabs(static_cast<int64_t>(a.DIV_MAT)) +
         std::llabs(static_cast<int64_t>(a.DIV_AIR_UPPER));
}

// Node and element counts in 64 bits: the mesh tables number both in 32.
void check_mesh_size() {
  const _BLOCK_MESH_INPUT& b = block_mesh_input;
  const int64_t nx = axis_cells(b.X), ny = axis_cells(b.Y), nz = axis_cells(b.Z);
  // A row of nx cells has nx + 1 corner points: 10 cells on each axis give 11 * 11 * 11 = 1331.
  const int64_t corners = (nx + 1) * (ny + 1) * (nz + 1);
  // A grid with midpoints has (2nx + 1)(2ny + 1)(2nz + 1) points, fewer than 8 * corners. With 10
  // cells on each axis that is 9261 against 10648.
  const int64_t nodes = node_order == 2 ? 8 * corners : corners;  // bounds every second-order grid
  // Six elements are counted per cell whatever ELEMENT_TYPE is, so the limit is reached above
  // 357913941 cells.
  const int64_t elements = 6 * nx * ny * nz;
  if (nodes > INT32_MAX || elements > INT32_MAX)
    fail_invalid_argument(
        "The divisions of 15_Block_Mesh_Generation give more than 2147483647 nodes or "
        "elements.\n");
  // HYBRID meets a material hexahedron face with two air triangles, which no
  // edge element can join. It acts only on the first-order hexahedron,
  // tetrahedron and pyramid paths, and only where both kinds of cell exist.
  const bool quadratic_path =
      node_order == 2 && (b.ELEMENT_TYPE == 0 || (b.ELEMENT_TYPE == 2 && b.DIVISION_TYPE == 0));
  const int64_t material = std::llabs(static_cast<int64_t>(b.X.DIV_MAT)) *
                           std::llabs(static_cast<int64_t>(b.Y.DIV_MAT)) *
                           std::llabs(static_cast<int64_t>(b.Z.DIV_MAT));
  const int64_t cells = nx * ny * nz;
  // With no material cells, or with nothing but material cells, the two kinds never meet and
  // HYBRID 1 is accepted.
  if (b.HYBRID == 1 && b.ELEMENT_TYPE != 1 && !quadratic_path && material > 0 && material < cells)
    fail_invalid_argument(
        "HYBRID 1 of 15_Block_Mesh_Generation joins each hexahedron face of the material box "
        "to two triangles of the air cells, which edge elements cannot join. Use HYBRID 0 "
        "(for example ELEMENT_TYPE 3, pyramids and tetrahedra).\n");
}

// Card form of an explicit list: values gathered over data lines (comment
// lines between them), no line carrying values beyond the last one needed.
void read_ratio_list_cards(int32_t n, double* out, Json::Value& block, const char* key) {
  write_card_heading("* DIVISION_RATIO *\n");
  FILE* stream = input_card_file->stream;
  char* line = nullptr;
  size_t capacity = 0;
  int32_t filled = 0;
  // card_error leaves by exception, so the line buffer has to be released before the call.
  auto fail_card = [&line]() {
    std::free(line);
    card_error(input_card_file);
  };
  // For n = 5, lines of 3 and 2 values complete the list, while lines of 3 and 3 fail at the sixth
  // value.
  while (filled < n) {
    const std::ptrdiff_t length = stream != nullptr ? read_line(&line, &capacity, stream) : -1;
    // Counted before the line is examined, so a missing or bad line is already included when
    // card_error runs. Comment lines count too.
    ++input_card_file->card_counter;
    if (length < 0) fail_card();
    std::string text(line, static_cast<size_t>(length));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The text is not trimmed yet, so only an asterisk in the first column marks a comment.
    if (!text.empty() && text[0] == '*') continue;
    write_card_heading(text + "\n");
    for (const std::string& token : split_card(trim_string(text), ' ')) {
      double value = 0.0;
      // Writing !(value > 0.0) instead of value <= 0.0 also refuses a NaN.
      if (filled >= n || !card_parse_real(token, &value) || !(value > 0.0)) fail_card();
      out[filled++] = value;
    }
  }
  std::free(line);
  Json::Value list(Json::arrayValue);
  for (int32_t k = 0; k < n; ++k) list.append(out[k]);
  block[key] = list;
}

// JSON input has one DIVISION_POW_RATIO that serves each graded segment, whereas card input
// supplies a separate card per graded segment, recorded under that segment's own key.
double power_ratio(Json::Value& block, const char* key) {
  double p = 0.0;
  if (is_json_input()) {
    if (!json_number_key(block, "DIVISION_POW_RATIO", &p) || !(p > 0.0) || !std::isfinite(p))
      json_block_error("DIVISION_POW_RATIO");
    return p;
  }
  write_card_heading("* DIVISION_POW_RATIO *\n");
  read_card_values(input_card_file, "%lf", &card_values.reals[0]);
  p = card_values.reals[0];
  if (!(p > 0.0)) card_error(input_card_file);
  block[key] = p;
  return p;
}

}  // namespace

// Returns an array of |count| relative lengths that the caller must free, or null for a count of
// 0. A positive count gives equal divisions; a negative one gives graded divisions, from a power
// ratio when RATIO_TYPE is 1 and from an explicit list otherwise. So -3 with RATIO_TYPE 0 needs a
// list of three values. RATIO_TYPE must already be stored.
double* read_division_ratios(int32_t count, const char* key, Json::Value& block) {
  if (count == 0) return nullptr;
  // The range has to hold before the negation below, since INT32_MIN has no positive counterpart.
  QVX_CHECK(count >= -MAX_SEGMENT_DIVISIONS && count <= MAX_SEGMENT_DIVISIONS);
  const int32_t n = count < 0 ? -count : count;
  double* out = double_calloc(static_cast<size_t>(n), "mesh/block_mesh/generate_block_mesh", 0);
  try {
    if (count > 0) {
      for (int32_t k = 0; k < n; ++k) out[k] = 1.0;
    } else if (block_mesh_input.RATIO_TYPE == 1) {
      // The last division is P times the first: entry k = r^k, r = P^(1/(n-1)).
      const double p = power_ratio(block, key);
      // A single division has no step, and 1.0 / (n - 1) would divide by zero. For p = 8 and n =
      // 4, r is 2 and the entries become 1, 2, 4, 8.
      const double r = n > 1 ? std::pow(p, 1.0 / (n - 1)) : 1.0;
      out[0] = 1.0;
      for (int32_t k = 1; k < n; ++k) out[k] = out[k - 1] * r;
    } else if (is_json_input()) {
      std::vector<double> list;
      json_double_array(block, key, list);
      // An exact match keeps the copy below inside list and fills the whole of out.
      if (static_cast<int32_t>(list.size()) != n) json_fatal_error(wrong_key, block);
      // A zero or negative relative length folds the grid back on itself.
      for (double value : list)
        if (!(value > 0.0) || !std::isfinite(value)) json_block_error(key);
      for (int32_t k = 0; k < n; ++k) out[k] = list[static_cast<size_t>(k)];
    } else {
      read_ratio_list_cards(n, out, block, key);
    }
  } catch (...) {
    // The caller has not received the pointer yet, so it must be freed here before the error
    // travels on.
    std::free(out);
    throw;
  }
  return out;
}

int32_t read_block_mesh_input() {
  if (input_mesh_format != 0 || meshless != 0) return 0;
  Json::Value block(Json::objectValue);
  if (is_json_input()) {
    if (!input_json.isMember(block_name))
      json_fatal_error("No 15_Block_Mesh_Generation key found.", input_json);
    // Works on a copy, so input_json itself is not changed through block.
    block = input_json[block_name];
    if (!block.isObject()) json_fatal_error(wrong_key, input_json);
    read_json_groups(block);
  } else {
    read_card_groups(block);
  }
  check_mesh_size();
  // This order is also the order of the ratio cards: X, Y, Z, and within an axis lower air,
  // material, upper air. Counts of 0 or more take no card. Each pointer is stored at once, so
  // arrays already built stay reachable if a later segment fails.
  for (int32_t a = 0; a < 3; ++a) {
    _BLOCK_MESH_AXIS* axis = axis_record(a);
    axis->DIV_AIR_LOWER_DIVISION =
        read_division_ratios(axis->DIV_AIR_LOWER, axis_keys[a].ratios[0], block);
    axis->DIV_MAT_DIVISION = read_division_ratios(axis->DIV_MAT, axis_keys[a].ratios[1], block);
    axis->DIV_AIR_UPPER_DIVISION =
        read_division_ratios(axis->DIV_AIR_UPPER, axis_keys[a].ratios[2], block);
  }
  // Done last so that the ratios added by read_division_ratios are included.
  if (!is_json_input()) input_json[block_name] = block;
  return 0;
}

// Releases only the ratio arrays; settings, bounds and counts keep their values.
void free_block_mesh_input() {
  if (input_mesh_format != 0) return;
  for (int32_t a = 0; a < 3; ++a) {
    _BLOCK_MESH_AXIS* axis = axis_record(a);
    free_and_null(&axis->DIV_AIR_LOWER_DIVISION);
    free_and_null(&axis->DIV_MAT_DIVISION);
    free_and_null(&axis->DIV_AIR_UPPER_DIVISION);
  }
}

// Unlike free_block_mesh_input, this runs whatever input_mesh_format is and clears the settings as
// well.
void reset_block_mesh_input() {
  for (int32_t a = 0; a < 3; ++a) {
    _BLOCK_MESH_AXIS* axis = axis_record(a);
    free_and_null(&axis->DIV_AIR_LOWER_DIVISION);
    free_and_null(&axis->DIV_MAT_DIVISION);
    free_and_null(&axis->DIV_AIR_UPPER_DIVISION);
  }
  // Must follow the loop, because it overwrites the array pointers.
  block_mesh_input = _BLOCK_MESH_INPUT{};
}
