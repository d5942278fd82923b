// Nonlinear network laws V(I) and switch schedules.
#include "source/network/network_laws.h"

#include <cmath>
#include <string>

#include "basic/allocation.h"
#include "basic/xy_table.h"
#include "parser/formula.h"
#include "time_function/time_function.h"

namespace {

// The zeroed struct leaves formula and table null for the laws that do not use them. The hint
// starts at 1 and only matters to tab_voltage.
_NONLINEAR_ELEMENT* new_law(NONLINEAR_CURVE curve) {
  _NONLINEAR_ELEMENT* law = new _NONLINEAR_ELEMENT{};
  law->curve = curve;
  law->hint = 1;
  return law;
}

// Both branches give 0 V at zero current, so the voltage is continuous while the slope jumps;
// exactly 0 A takes R2. With R1 = 1 and R2 = 100, 2 A gives -2 V and slope -1, and -2 A gives 200
// V and slope -100.
void d1_voltage(_NONLINEAR_ELEMENT* law, double current, double* voltage, double* slope) {
  const double r = current > 0.0 ? law->parameter1 : law->parameter2;
  *voltage = -(r * current);
  *slope = -r;
}

// Below I = -0.99 I0 the logarithm would approach its pole; the tangent
// there keeps the law and its slope continuous.
void d2_voltage(_NONLINEAR_ELEMENT* law, double current, double* voltage, double* slope) {
  const double v0 = law->parameter1;
  const double i0 = law->parameter2;
  // I0 must be positive, as limit + I0 equals 0.01 I0 and is a divisor below. With V0 = 0.5 and I0
  // = 1 the limit is -0.99; a current of -1.99 lies 1 below it and gives about 52.3 V with slope
  // -50.
  const double limit = (-1.0 + 0.01) * i0;
  if (current > limit) {
    *voltage = -(v0 * std::log((current + i0) / i0));
    *slope = -(v0 / (current + i0));
  } else {
    *voltage = -(v0 * (std::log((limit + i0) / i0) + (current - limit) / (limit + i0)));
    *slope = -(v0 / (limit + i0));
  }
}

// The formula yields V itself and no sign is changed here, so a resistor-like law carries its own
// minus: "-5*I" gives -10 V and slope -5 at 2 A.
void eq_voltage(_NONLINEAR_ELEMENT* law, double current, double* voltage, double* slope) {
  double derivative = 0.0;
  *voltage = evaluate_parsed_function(law->formula, &current, nullptr, nullptr, nullptr,
                                      NETWORK_CURRENT_VARIABLE, &derivative);
  *slope = derivative;
}

// The hint lives in the law and its address is passed on, which is why the curve takes a law that
// is not const.
void tab_voltage(_NONLINEAR_ELEMENT* law, double current, double* voltage, double* slope) {
  double s = 0.0;
  *voltage = xy_table_value(law->table, &law->hint, current, &s, 2);
  *slope = s;
}

}  // namespace

_NONLINEAR_ELEMENT* create_d1_element(double r1, double r2) {
  _NONLINEAR_ELEMENT* law = new_law(d1_voltage);
  law->parameter1 = r1;
  law->parameter2 = r2;
  return law;
}

_NONLINEAR_ELEMENT* create_d2_element(double v0, double i0) {
  _NONLINEAR_ELEMENT* law = new_law(d2_voltage);
  law->parameter1 = v0;
  law->parameter2 = i0;
  return law;
}

_NONLINEAR_ELEMENT* create_eq_element(const std::string& text) {
  return create_eq_element(parse_function_definition_text(text.c_str(), NETWORK_CURRENT_VARIABLE,
                                                          nullptr, nullptr, nullptr));
}

// The law takes over the compiled formula, and free_nonlinear_element releases it; the caller must
// not free it as well.
_NONLINEAR_ELEMENT* create_eq_element(_PARSED_FUNCTIONS* compiled) {
  _NONLINEAR_ELEMENT* law = new_law(eq_voltage);
  law->formula = compiled;
  return law;
}

// The table is only borrowed. It outlives the law even when the table set is replaced, because
// replace_network_tables keeps old tables until free_network.
_NONLINEAR_ELEMENT* create_tab_element(const _XY_TABLE* table) {
  _NONLINEAR_ELEMENT* law = new_law(tab_voltage);
  law->table = table;
  return law;
}

void call_nonlinear_element(_NONLINEAR_ELEMENT* law, double current, double* voltage,
                            double* slope) {
  law->curve(law, current, voltage, slope);
}

void free_nonlinear_element(_NONLINEAR_ELEMENT** holder) {
  if (*holder == nullptr) return;
  free_parsed_functions(&(*holder)->formula);
  delete *holder;
  *holder = nullptr;
}

std::string switch_rule_broken(double on_res, double off_res, double cycle, int32_t phase_op,
                               int32_t time_id, int32_t count, const double* on_times,
                               const double* off_times) {
  // The negated comparisons here and below also refuse NaN, which a plain "less than" would let
  // through.
  if (!(on_res >= 0.0)) return "ON_RES";
  if (!(off_res >= on_res)) return "OFF_RES";
  if (!(cycle >= 0.0) || !std::isfinite(cycle)) return "CYCLE";
  // Degrees are scaled by cycle / 360, so a zero cycle would collapse every time to 0.
  if (phase_op != 0 && (phase_op != 1 || !(cycle > 0.0))) return "PHASE_OP";
  if (time_id < 0) return "TIME_ID";
  for (int32_t i = 0; i < count; ++i) {
    if (!(off_times[i] > on_times[i]) || !std::isfinite(off_times[i]) ||
        !std::isfinite(on_times[i]))
      return "OFF_TIME";
    // The gap must be larger than zero: intervals 1 to 2 and 2 to 3 are refused, with ON_TIME
    // named.
    if (i > 0 && !(on_times[i] > off_times[i - 1])) return "ON_TIME";
  }
  return "";
}

_SWITCH* create_switch(double on_res, double off_res, double cycle, int32_t phase_op,
                       int32_t time_id, int32_t count, const double* on_times,
                       const double* off_times) {
  // The values are taken as already checked by switch_rule_broken. The time function pointer
  // starts null, so with a non-zero time_id it must be set before switch_resistance_at is called.
  _SWITCH* sw = new _SWITCH{};
  sw->on_resistance = on_res;
  sw->off_resistance = off_res;
  _SWITCH_SCHEDULE& s = sw->schedule;
  s.count = count;
  s.cycle = cycle;
  s.phase_op = phase_op;
  s.time_id = time_id;
  const size_t n = count > 0 ? static_cast<size_t>(count) : 1;
  s.on_times = double_calloc(n, __FILE__, __LINE__);
  s.off_times = double_calloc(n, __FILE__, __LINE__);
  // With a cycle of 0.02, an ON_TIME of 90 degrees becomes 0.005.
  const double scale = phase_op != 0 ? cycle / 360.0 : 1.0;
  for (int32_t i = 0; i < count; ++i) {
    s.on_times[i] = on_times[i] * scale;
    s.off_times[i] = off_times[i] * scale;
  }
  // The clock is moved past an edge by half the shift for side +-1, far
  // less than any interval of the schedule.
  double shortest = 1e10;
  auto take = [&shortest](double d) {
    if (d != 0.0 && d < shortest) shortest = d;
  };
  for (int32_t i = 0; i < count; ++i) take(s.off_times[i] - s.on_times[i]);
  for (int32_t i = 0; i + 1 < count; ++i) take(s.on_times[i + 1] - s.off_times[i]);
  // A repeating schedule also has gaps at the start and end of the cycle. For cycle 10 with ON
  // from 2 to 5 the lengths are 3, 2 and 5, so the shift becomes 2e-10. Gaps of zero are skipped
  // by take.
  if (cycle != 0.0 && count > 0) {
    take(s.on_times[0]);
    take(cycle - s.off_times[count - 1]);
  }
  s.edge_shift = shortest * 1e-10;
  return sw;
}

// In that example, t = 5 is ON for side 0 and -1 but OFF for side +1. With a time function the
// side has no effect.
double switch_resistance_at(const _SWITCH* sw, double t, int32_t side) {
  const _SWITCH_SCHEDULE& s = sw->schedule;
  double x = t;
  if (s.time_id != 0)
    x = time_function_value(t, s.time_function, 1);
  else if (side == -1)
    x = t - s.edge_shift / 2.0;
  else if (side == 1)
    x = t + s.edge_shift / 2.0;
  // Cycle 10 folds 23 to 3 and -1 to 9, while 10 itself stays 10. An infinite clock must skip
  // this, because subtracting cycles would never bring it down and the loop would not end.
  if (s.cycle != 0.0 && std::isfinite(x)) {
    // Whole cycles at once: a clock far from [0, cycle] is not walked there
    // cycle by cycle. The loops then settle round-off at the ends.
    if (x < 0.0 || x > s.cycle) x -= std::floor(x / s.cycle) * s.cycle;
    while (x < 0.0) x += s.cycle;
    while (x > s.cycle) x -= s.cycle;
  }
  for (int32_t i = 0; i < s.count; ++i)
    if (s.on_times[i] <= x && x <= s.off_times[i]) return sw->on_resistance;
  return sw->off_resistance;
}

void free_switch(_SWITCH** holder) {
  if (*holder == nullptr) return;
  free_and_null(&(*holder)->schedule.on_times);
  free_and_null(&(*holder)->schedule.off_times);
  delete *holder;
  *holder = nullptr;
}
