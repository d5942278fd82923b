// The readers of control blocks 0 to 7: what kind of analysis a job is and
// how it will be solved. Each reads its block from input_json in JSON mode
// (is_json_input) and echoes what it took to echo_json, or reads its value
// cards from input_card_file, echoes them to "check" and enters them into
// the converted document input_json. Each returns 0; every failure ends the
// job through the failure protocol (bad JSON values: json_block_error with
// the key, bad cards: card_error with the card number, both exit code 1).
// Job thread only, while the control input is read.
#pragma once

#include <cstdint>

// Block 0: the release text RLS_NO (at most 19 characters; cards: must
// start with R or r) into input_release_number through
// check_input_release_number. JSON: copies the input's "metaData" to the
// echo; cards: puts a new "metaData" into the converted document. A missing
// JSON block or RLS_NO: json_fatal_error.
int32_t read_release_number();

// Block 1: the four phase switches (0 or 1) into execution_control. JSON:
// every key is required ("No %s key found.") and must be an integer ("%s key
// is wrong."), both std::invalid_argument without a listing entry.
int32_t read_execution_control();

// Block 2 into analysis_type, then check_static_transient and
// set_motion_flags. JSON: MOTION comes from "19_Motion" and TEMP_DEPEND from
// the presence of a temperature-dependent curve block.
int32_t read_analysis_type();

// Block 3 into the globals of io/potential_gauge.h; creates cg_iteration
// and nonlinear_iteration between its two halves. Refuses POTENTIAL 4 in a
// steady-current analysis. Optional in JSON (two MESSAGE lines).
int32_t read_potential_gauge_conditions();

// Block 4 into io/shape_function_order.h and the thread settings; prints
// the thread count and priority to "check"; reads EDGE_HIGH_ORDER when
// edge_order is 2. Optional in JSON.
int32_t read_shape_function_order();

// Block 5 into cg_iteration and the theta weights. Refuses SOLVER codes that
// no solver of the run's system kind handles. Optional in JSON.
int32_t read_convergence_conditions();

// Block 5_2 (inside block 5 in JSON) into nonlinear_iteration. Optional in
// JSON; on cards its value card always follows block 5's.
int32_t read_nonlinear_convergence_condition();

// Block 6 into io/gauss_points.h. Optional in JSON.
int32_t read_gaussian_integral_point();

// Block 7 into io/initial_conditions.h. Optional in JSON.
int32_t read_initial_conditions();
