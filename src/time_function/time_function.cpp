// The time-function table: records, lookup by TIME_ID, value and derivative by kind.
#include "time_function/time_function.h"

#include <cmath>
#include <cstring>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "parser/formula.h"
#include "time_function/motion_services.h"

// Keeps a job's time functions in one growing array and evaluates them. Records are appended with
// a kind and a parameter record, and found again by a linear scan over their ids. Value and
// derivative requests switch on the kind and go to the analytic, table, simulator-link, motion or
// formula code. Each append may move the array, so pointers into it should be taken once it is
// complete. free_time_functions returns the shared state to its starting values, so a new table
// can follow.
_TIME_FUNCTION_TABLE time_functions = {0, nullptr, 0, 0};
int32_t psim_coupling = 0;

static constexpr double TWO_PI = 2.0 * 3.141592653589793;

_TIME_FUNCTION* add_time_function() {
  const int32_t count = time_functions.time_function_count;
  time_functions.functions = static_cast<_TIME_FUNCTION*>(
      checked_realloc(time_functions.functions,
                      sizeof(_TIME_FUNCTION) * static_cast<size_t>(count + 1), __FILE__, __LINE__));
  _TIME_FUNCTION* f = &time_functions.functions[count];
  // A record of any kind starts zeroed, so the harmonic description of the kinds that have
  // none reads 0 rather than leftover memory.
  std::memset(static_cast<void*>(f), 0, sizeof *f);
  // Raised only after the record is zeroed, so a loop over the table cannot meet an uninitialised
  // kind or pointer.
  time_functions.time_function_count = count + 1;
  return f;
}

_TIME_FUNCTION* find_time_function(int32_t time_id) {
  if (time_id == 0) return nullptr;
  for (int32_t i = 0; i < time_functions.time_function_count; ++i)
    if (time_functions.functions[i].time_id == time_id) return &time_functions.functions[i];
  // No return follows, so this call must not come back. An unknown id is an error here, whereas
  // find_psim_time_function answers null.
  fail_invalid_argument("Time Evolution ID " + std::to_string(time_id) + " is not found.");
}

_TIME_FUNCTION* find_psim_time_function(int32_t psim_in) {
  if (psim_in == 0) return nullptr;
  for (int32_t i = 0; i < time_functions.time_function_count; ++i) {
    _TIME_FUNCTION* f = &time_functions.functions[i];
    // The kind is tested first because parameters is a union: psim is the valid member only for a
    // link record.
    if (f->kind == TIME_PSIM_LINK && f->parameters.psim->PSIM_IN == psim_in) return f;
  }
  return nullptr;
}

// ---- Analytic functions ----

static double analytic_value(const _TIME_ANALYTIC& a, double t) {
  double f = a.C0 + a.C1 * t;
  // A zero coefficient skips its term because TEXP or TCYCLE may then be 0: at t = 0 the exponent
  // would be 0/0, and 0 times NaN would still spoil the sum.
  if (a.C2 != 0.0) f += a.C2 * std::exp(-t / a.TEXP);
  if (a.C3 != 0.0) f += a.C3 * std::sin(TWO_PI * t / a.TCYCLE);
  if (a.C4 != 0.0) f += a.C4 * std::cos(TWO_PI * t / a.TCYCLE);
  if (a.C5 != 0.0) f += a.C5 * std::exp(-t / a.TEXP) * std::sin(TWO_PI * t / a.TCYCLE);
  if (a.C6 != 0.0) f += a.C6 * std::exp(-t / a.TEXP) * std::cos(TWO_PI * t / a.TCYCLE);
  return f;
}

static double analytic_derivative(const _TIME_ANALYTIC& a, double t) {
  double df = a.C1;
  if (a.C2 != 0.0) df -= a.C2 * std::exp(-t / a.TEXP) / a.TEXP;
  // Leaves before the division below, since TCYCLE may be 0 when no periodic term is in use.
  if (a.C3 == 0.0 && a.C4 == 0.0 && a.C5 == 0.0 && a.C6 == 0.0) return df;
  const double w = TWO_PI / a.TCYCLE;
  if (a.C3 != 0.0) df += w * a.C3 * std::cos(w * t);
  if (a.C4 != 0.0) df -= w * a.C4 * std::sin(w * t);
  if (a.C5 != 0.0)
    df += a.C5 * std::exp(-t / a.TEXP) * (w * std::cos(w * t) - std::sin(w * t) / a.TEXP);
  if (a.C6 != 0.0)
    df += a.C6 * std::exp(-t / a.TEXP) * (-std::cos(w * t) / a.TEXP - w * std::sin(w * t));
  return df;
}

// ---- Tables ----

// Brings t into [0, CYCLE] the way repeated addition and subtraction of the period would:
// negative times come up to [0, CYCLE), times above CYCLE come down to (0, CYCLE], so a
// multiple of the period stays at the end of the period. The exact remainder is used so that
// late times cost nothing and infinite times cannot loop.
static double fold_into_period(double t, double cycle) {
  if (cycle <= 0.0 || !std::isfinite(t)) return t;
  if (t < 0.0) {
    // fmod keeps the sign of t: with a period of 2, t = -0.5 leaves -0.5 and gives 1.5, while t =
    // -4 leaves zero and gives 0.
    const double r = std::fmod(t, cycle);
    return r < 0.0 ? r + cycle : 0.0;
  }
  if (t > cycle) {
    const double r = std::fmod(t, cycle);
    return r == 0.0 ? cycle : r;
  }
  return t;
}

// Index d >= 1 of the segment [times[d-1], times[d]] used for t (linear scan, input order).
static int32_t table_segment(const _TIME_TABLE& table, double t) {
  // Needs at least two points. A time equal to a sample falls in the segment that ends there;
  // times before the first or after the last sample use the end segments, which the callers extend
  // linearly.
  if (t <= table.times[0]) return 1;
  for (int32_t i = 1; i < table.point_count; ++i)
    if (t <= table.times[i]) return i;
  return table.point_count - 1;
}

static double table_value(const _TIME_TABLE& table, double t, int32_t side) {
  // A table without a segment (fewer than two points) holds its one value.
  if (table.point_count < 2) return table.point_count == 1 ? table.values[0] : 0.0;
  const double h = table.time_epsilon / 2.0;
  const double shift = side == 1 ? h : (side == -1 ? -h : 0.0);
  // The shift is applied before folding so that it also works at the period's end: with CYCLE 2, t
  // = 2 stays at 2, but with side +1 it wraps to just after 0.
  const double folded = fold_into_period(t + shift, table.CYCLE);
  const int32_t d = table_segment(table, folded);
  const double step = table.times[d] - table.times[d - 1];
  // Two samples at one time: the later sample holds.
  if (step == 0.0) return table.values[d];
  // The shift only selects the segment and is taken out again here. With times 0, 1, 1, 2 and
  // values 0, 5, 8, 10, t = 1 gives 5 for side 0 or -1, and 8 for side +1.
  return table.values[d - 1] +
         (folded - shift - table.times[d - 1]) * (table.values[d] - table.values[d - 1]) / step;
}

static double table_derivative(const _TIME_TABLE& table, double t) {
  if (table.point_count < 2) return 0.0;
  // There is no side argument: at a corner this is the slope of the segment ending there.
  const int32_t d = table_segment(table, fold_into_period(t, table.CYCLE));
  const double step = table.times[d] - table.times[d - 1];
  if (step == 0.0) return 0.0;
  return (table.values[d] - table.values[d - 1]) / step;
}

// ---- Simulator links ----

static double psim_value(const _TIME_PSIM_LINK& link, double t) {
  const double step = link.sample_time_1 - link.sample_time_2;
  // Samples not yet apart in time (also before the first exchange): the latest sample holds.
  if (step == 0.0) return link.sample_value_2;
  // Times outside the two samples are extrapolated: samples (1, 10) and (2, 14) give 18 at t = 3.
  return ((link.sample_time_1 - t) * link.sample_value_2 +
          (t - link.sample_time_2) * link.sample_value_1) /
         step;
}

static double psim_derivative(const _TIME_PSIM_LINK& link) {
  const double step = link.sample_time_1 - link.sample_time_2;
  if (step == 0.0) return 0.0;
  return (link.sample_value_1 - link.sample_value_2) / step;
}

// ---- Evaluation ----

double time_function_value(double t, const _TIME_FUNCTION* f, int32_t side) {
  if (f == nullptr) return 0.0;
  switch (f->kind) {
    case TIME_ANALYTIC:
      return analytic_value(*f->parameters.analytic, t);
    case TIME_TABLE:
      return table_value(*f->parameters.table, t, side);
    case TIME_DYNAMIC:
      // t plays no part here: the motion record supplies its current position.
      return dynamic_motion_position(f->parameters.dynamic);
    case TIME_PSIM_LINK:
      return psim_value(*f->parameters.psim, t);
    case TIME_FORMULA: {
      double unused = 0.0;
      return evaluate_parsed_function(f->parameters.formula, &t, nullptr, nullptr, nullptr, nullptr,
                                      &unused);
    }
    default:
      QVX_CHECK(false && "time function of unknown kind");
  }
  return 0.0;
}

double time_function_derivative(double t, const _TIME_FUNCTION* f) {
  if (f == nullptr) return 0.0;
  switch (f->kind) {
    case TIME_ANALYTIC:
      return analytic_derivative(*f->parameters.analytic, t);
    case TIME_TABLE:
      return table_derivative(*f->parameters.table, t);
    case TIME_DYNAMIC:
      return dynamic_motion_velocity(f->parameters.dynamic);
    case TIME_PSIM_LINK:
      return psim_derivative(*f->parameters.psim);
    case TIME_FORMULA: {
      double derivative = 0.0;
      evaluate_parsed_function(f->parameters.formula, &t, nullptr, nullptr, nullptr, "t",
                               &derivative);
      return derivative;
    }
    default:
      QVX_CHECK(false && "time function of unknown kind");
  }
  return 0.0;
}

double time_function_rate(double t, const _TIME_FUNCTION* f, const _DIFFERENCE_WINDOW* window) {
  if (window == nullptr) return time_function_derivative(t, f);
  double rate = 0.0;
  // t is not used on this path. For a table rising from 0 to 1 over one second and then flat,
  // times 1.1 and 0.9 with weights 5 and -5 give 0.5, where the slope at 1.1 is 0.
  for (int32_t k = 0; k < window->count; ++k)
    rate += window->weights[k] * time_function_value(window->times[k], f, 0);
  return rate;
}

void free_time_functions(int32_t* count) {
  for (int32_t i = 0; i < time_functions.time_function_count; ++i) {
    _TIME_FUNCTION& f = time_functions.functions[i];
    switch (f.kind) {
      case TIME_FORMULA:
        free_parsed_functions(&f.parameters.formula);
        break;
      case TIME_DYNAMIC:
        // free_dynamic_motion releases only the contents, so the record itself follows. The
        // pointer is still null if reading stopped before it was stored.
        if (f.parameters.dynamic != nullptr) free_dynamic_motion(f.parameters.dynamic);
        free_and_null(&f.parameters.dynamic);
        break;
      case TIME_TABLE:
        if (f.parameters.table != nullptr) {
          free_and_null(&f.parameters.table->times);
          free_and_null(&f.parameters.table->values);
        }
        free_and_null(&f.parameters.table);
        break;
      case TIME_PSIM_LINK:
        free_and_null(&f.parameters.psim);
        break;
      // Also takes a record still marked with kind 2, left when read_harmonic stopped before
      // changing the kind.
      default:
        free_and_null(&f.parameters.analytic);
        break;
    }
  }
  free_and_null(&time_functions.functions);
  // The motion list refers to records just released above, so it must be emptied too.
  clear_dynamic_motions();
  time_functions = _TIME_FUNCTION_TABLE{0, nullptr, 0, 0};
  if (count != nullptr) *count = 0;
  psim_coupling = 0;
  free_parser_stack();
}
