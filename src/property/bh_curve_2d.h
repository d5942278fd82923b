// Two-dimensional vector B-H curves of rolled sheets: H as a function of the
// magnitude |B| and the direction of B in the sheet plane, tabulated for
// NO_ANGLE_DATA directions equally spaced from the rolling axis (0 degrees)
// to the transverse axis (90 degrees). The table of the block
// "20_3_Anisotropy2D_BH_Curve", its reader, listing and look-up.
//
// Whatever the input form (rolling/transverse components, TYPE 0, or
// magnitude/angle, TYPE 1), a record holds H in the frame of B: hr the
// component parallel to B, ht the component perpendicular to it (positive
// towards the direction + 90 degrees). Along either axis H is parallel to
// B (ht 0), and at B = 0 both are 0.
//
// The table is filled while the control input is read and is read-only
// afterwards; records keep their addresses, since material payloads point
// to them. Evaluations (property/aniso2d_law.h) write nothing into it.
#pragma once

#include <json/json.h>

#include <cstdint>

struct _BH_CURVE_2D {
  int32_t BH_2D_ID;           // curve id, at least 1 (JSON "BH_CURVE_ID")
  int32_t NO_B_DATA;          // n_B flux densities, at least 2
  int32_t NO_ANGLE_DATA;      // n_theta directions, at least 2
  double angle_step;          // (pi/2) / (n_theta - 1), radians
  double** hr_table;          // [n_theta][n_B]: H parallel to B, A/m
  double** ht_table;          // [n_theta][n_B]: H perpendicular to B, A/m
  double* b_values;           // n_B flux densities in T: 0 first, strictly ascending
  double nu_rolling_zero;     // hr_table[0][1] / b_values[1], used at B = 0
  double nu_transverse_zero;  // hr_table[n_theta-1][1] / b_values[1]
};

extern int32_t no_2d_b_h;
extern _BH_CURVE_2D* bh_curves_2d;

// Reads count curves: from input_root["20_3_Anisotropy2D_BH_Curve"][i]
// (JSON input, with the keys used copied to the same element of echo_root)
// or from the next lines of the control-input card file (card input, with
// the JSON image written into input_root). count 0 reads nothing. Every
// input error ends the job through card_error, json_fatal_error or
// json_block_error; a table that is not n_B by n_theta values with B
// starting at 0 and strictly ascending is refused in either form. Each
// curve is listed to "check" after its conversion. An earlier table is
// freed first.
void read_bh_curves_2d(int32_t count, Json::Value& input_root, Json::Value& echo_root);

// The first record with that id. None: "B_H_curve2D No. <id> is not found."
// to the error stream and "check", std::invalid_argument.
_BH_CURVE_2D* find_bh_curve_2d(int32_t id);

// "Hr", the angle header and one line per B value, then "Htheta" and the
// same for ht_table, to "check".
void print_bh_curve_2d(const _BH_CURVE_2D* curve);

// Appends one zero-filled record (no_2d_b_h grows by one); the reader's
// way to grow the table with the curves actually read. Records may move
// until the block is read.
void append_bh_curve_2d_record();

// Releases every record's arrays and the table; the count becomes 0. A
// second call does nothing. The start state of a new job.
void free_bh_curve_2d_table();
