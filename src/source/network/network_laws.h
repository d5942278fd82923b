// The laws of the network elements whose voltage is not a constant times
// the current: nonlinear elements V(I) (D1, D2, EQ, TAB) and switches whose
// resistance follows a schedule of ON intervals.
//
// Sign convention: a passive element has V = -R I, so a resistor-like curve
// has a negative slope dV/dI. Job thread only (the EQ formula shares the
// formula machine).
#pragma once

#include <cstdint>
#include <string>

#include "parser/formula_types.h"

struct _XY_TABLE;
struct _TIME_FUNCTION;

// The variable of an EQ element's formula: the element current in A.
constexpr const char* NETWORK_CURRENT_VARIABLE = "I";

struct _NONLINEAR_ELEMENT;
typedef void (*NONLINEAR_CURVE)(_NONLINEAR_ELEMENT* law, double current, double* voltage,
                                double* slope);

struct _NONLINEAR_ELEMENT {
  double parameter1;           // D1: R1; D2: V0
  double parameter2;           // D1: R2; D2: I0
  _PARSED_FUNCTIONS* formula;  // EQ; owned
  const _XY_TABLE* table;      // TAB; owned by the network's table set
  int32_t hint;                // TAB interval hint
  NONLINEAR_CURVE curve;
};

// D1: V = -R I with R = R1 for I > 0, else R2.
_NONLINEAR_ELEMENT* create_d1_element(double r1, double r2);
// D2: V = -V0 ln((I + I0) / I0), continued along its tangent below
// I = -0.99 I0, so the law is finite with a continuous slope for every I.
_NONLINEAR_ELEMENT* create_d2_element(double v0, double i0);
// EQ: the formula text in the variable "I" (a compile error ends the job
// in the formula parser).
_NONLINEAR_ELEMENT* create_eq_element(const std::string& text);
_NONLINEAR_ELEMENT* create_eq_element(_PARSED_FUNCTIONS* compiled);
// TAB: linear interpolation of the voltage column, extrapolated along the
// end intervals.
_NONLINEAR_ELEMENT* create_tab_element(const _XY_TABLE* table);

// V(I) and dV/dI.
void call_nonlinear_element(_NONLINEAR_ELEMENT* law, double current, double* voltage,
                            double* slope);

void free_nonlinear_element(_NONLINEAR_ELEMENT** holder);

struct _SWITCH_SCHEDULE {
  int32_t count;  // ON intervals
  double* on_times;
  double* off_times;
  double cycle;      // period; 0: no repetition
  int32_t phase_op;  // 1: times were given in degrees of one cycle
  int32_t time_id;   // 0: the clock is the time
  _TIME_FUNCTION* time_function;
  double edge_shift;  // 1e-10 x the shortest non-zero interval
};

struct _SWITCH {
  double on_resistance;
  double off_resistance;
  _SWITCH_SCHEDULE schedule;
};

// A switch with count intervals (times copied). phase_op 1 turns degrees of
// one cycle into times; the edge shift is set here.
_SWITCH* create_switch(double on_res, double off_res, double cycle, int32_t phase_op,
                       int32_t time_id, int32_t count, const double* on_times,
                       const double* off_times);

// The first rule of a switch that its values break, or empty: ON_RES >= 0,
// OFF_RES >= ON_RES, CYCLE >= 0, PHASE_OP 0 or 1 (1 needs CYCLE > 0),
// TIME_ID >= 0, each interval OFF_TIME > ON_TIME, and each interval after
// the previous one's OFF_TIME.
std::string switch_rule_broken(double on_res, double off_res, double cycle, int32_t phase_op,
                               int32_t time_id, int32_t count, const double* on_times,
                               const double* off_times);

// The resistance at t. side -1: just before t, +1: just after, 0: at t.
// With a time function the clock is its value at t (side +1); a periodic
// schedule folds the clock into [0, cycle]; ON when the clock lies in an
// interval, both ends included.
double switch_resistance_at(const _SWITCH* sw, double t, int32_t side);

void free_switch(_SWITCH** holder);
