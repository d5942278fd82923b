// Block "6_Gaussian_Integral_Point": point counts of the integration rules.
#include <cstdio>

#include "io/block_keys.h"
#include "io/card_reader.h"
#include "io/control_block_readers.h"
#include "io/files.h"
#include "io/gauss_points.h"
#include "io/json_input.h"
#include "io/shape_function_order.h"

// Keeps the point counts of the integration rules and sets them from one input block. JSON input
// starts from the table's defaults and overwrites what the block gives; card input is read,
// checked against the same table and entered into input_json. Both leave their values in the
// shared slots of card_values, from which the globals are copied.
int32_t points_in_1d = 3;
int32_t point_in_triangle = 7;
int32_t points_in_tetrahedron = 5;
int32_t mat_points = 0;

void free_gauss_points() {
  points_in_1d = 3;
  point_in_triangle = 7;
  points_in_tetrahedron = 5;
  mat_points = 0;
}

static const char* const GAUSS_BLOCK = "6_Gaussian_Integral_Point";

static bool line_points_allowed(double v) { return (v >= 1 && v <= 10) || v == 12; }
static bool triangle_points_allowed(double v) {
  return v == 1 || v == 3 || v == 4 || v == 6 || v == 7 || v == 12 || v == -3;
}

// MAT_POINTS defaults to 1 here, although the global is 0 until the block is read.
static const _BLOCK_KEY GAUSS_KEYS[] = {
    {"POINTS_IN_1D", BLOCK_KEY_INT, 0, 3, line_points_allowed},
    {"POINT_IN_TRIANGLE", BLOCK_KEY_INT, 1, 7, triangle_points_allowed},
    {"MAT_POINTS", BLOCK_KEY_INT, 2, 1, value_between<0, 1>},
};

int32_t read_gaussian_integral_point() {
  int32_t* v = card_values.ints;
  if (is_json_input()) {
    put_block_defaults(GAUSS_KEYS, 3);
    if (!input_json.isMember(GAUSS_BLOCK))
      print_message(
          "No '6_Gaussian_Integral_Point' key found in JSON. Use default parameters instead.\n");
    else
      read_json_block_keys(input_json[GAUSS_BLOCK], GAUSS_KEYS, 3, {GAUSS_BLOCK});
  } else {
    std::fputs("* POINTS_IN_1D * POINT_IN_TRIANGLE * MAT_POINTS * \n", card_echo_file);
    read_card_values(input_card_file, "%d %d %d", &v[0], &v[1], &v[2]);
    if (!block_values_allowed(GAUSS_KEYS, 3)) card_error(input_card_file);
    enter_block_values(GAUSS_KEYS, 3, input_json[GAUSS_BLOCK]);
  }
  points_in_1d = v[0];
  point_in_triangle = v[1];
  mat_points = v[2];
  // Uses edge_order, so the shape function block has to be read before this one.
  if (edge_order >= 2) points_in_tetrahedron = 4;
  return 0;
}
