// The demagnetization curves of nonlinear permanent magnets: the table of
// block "20_4_Magnet_BH_Curve", its reader, the check and optional
// two-point extension of each curve with its recoil slope and energy
// table, the look-up by id and the segment evaluation the magnet laws use.
//
// A curve runs from its coercive end up to the remanence point at H = 0,
// H and B both strictly ascending; the last point is (0, Br). The reader
// refuses any other curve, so the evaluations never divide by zero and the
// bisection on B always finds its segment.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

struct _MAGNET_BH_CURVE {
  int32_t curve_id;          // BH_MAGNET_CURVE_ID, at least 1
  int32_t no_data;           // points n (the points given, plus 2 when extended)
  double* h_values;          // n, A/m; owned
  double* b_values;          // n, T; owned
  double* energy;            // n, J/m^3; owned (see check_magnet_curve)
  double recoil_slope;       // dB/dH of the last segment as read, H/m
  int32_t add_extend_point;  // 1: two points were put before the curve
};

extern _MAGNET_BH_CURVE* magnet_bh_curves;
extern int32_t magnet_bh_curve_count;

// Reads count curves (count >= 1) from input_document["20_4_Magnet_BH_Curve"]
// (JSON input) or from the next cards (card input, whose JSON image is
// entered into input_document), echoing into echo_document. Each curve is
// checked and extended by check_magnet_curve. Every failure ends the job
// (card_error, json_fatal_error, json_block_error; std::invalid_argument)
// naming the curve.
void read_magnet_bh_curves(int32_t count, Json::Value& input_document,
                           Json::Value& echo_document);

// Refuses (std::invalid_argument, the text starting with name) points that
// are not a sound magnet curve: fewer than two, unequal counts, values that
// are not numbers, H or B not strictly rising, a last point other than
// (0, Br > 0).
void refuse_unsound_magnet_points(const std::string& name, const std::vector<double>& h,
                                  const std::vector<double>& b);

// Extends curve (add_extend_point 1) by two points on the line parallel to
// the recoil line through (0, -Br), sets recoil_slope and builds the energy
// table energy[i] = energy[i+1] + (H[i+1] - H[i]) (B[i+1] - B[i]) / 2,
// restarting at 0 at every point with H = 0; traces to "check". An
// extension whose points would not lie before the curve is refused naming
// the curve (std::invalid_argument).
void check_magnet_curve(_MAGNET_BH_CURVE* curve);

// The curve with curve_id id; none: "Magnet_BH_curve ID <id> is not found."
// (std::invalid_argument).
const _MAGNET_BH_CURVE* find_magnet_bh_curve(int32_t id);

// The segment i (1 .. n-1) with B[i-1] <= b <= B[i], the first or last one
// beyond the ends (extended linearly), by bisection; re-entrant.
int32_t magnet_curve_segment(const _MAGNET_BH_CURVE* curve, double b);

// The curve's field strength at b on segment i (from magnet_curve_segment)
// and the segment's differential reluctivity dH/dB into *nu_d.
double magnet_curve_h(const _MAGNET_BH_CURVE* curve, int32_t i, double b, double* nu_d);

// Releases the table; the start state.
void free_magnet_bh_curves();
