// The real-time circuit table "output_real_time" of static and transient
// runs: its three header lines and one flushed line per time step.
#include "post/real_time_output.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "circuit/circuit_data.h"
#include "circuit/circuit_rhs.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/job_file_names.h"
#include "io/potential_gauge.h"
#include "post/initial_solution.h"
#include "post/output_step.h"
#include "source/field_sources.h"
#include "source/source_reports.h"
#include "source/source_services.h"

namespace {

// The first 28 characters of the header lines: the step and time columns.
constexpr char kStepColumnsStars[] = "******** *********          ";
constexpr char kStepColumnsUnits[] = "Step     time               ";

bool transient_with_derivative() {
  return analysis_type.analysis_transient != 0 && potential_option_c == 0;
}

// The window n: TIME_DIFF where the lines carry time derivatives; else 2
// for POTENTIAL 4 with moving coils and 1 otherwise.
int32_t window_length() {
  if (transient_with_derivative()) return time_diff >= 1 && time_diff <= 3 ? time_diff : 3;
  return potential_option_c != 0 && analysis_type.motion_coil != 0 ? 2 : 1;
}

// Sources that carry a circuit state of their own (current, voltage and
// flux columns): those the Sources listing shows with their state, but
// DCCURR, whose lines hold one value.
bool has_state_columns(const _FIELD_SOURCE* s) {
  return s->kind != SOURCE_DCCURR && source_lists_circuit_state(s);
}

// The id columns also name DCCURR sources.
bool has_id_columns(const _FIELD_SOURCE* s) { return source_lists_circuit_state(s); }

int32_t decimal_digits(int64_t id) {
  int32_t d = 1;
  for (int64_t v = id < 0 ? -id : id; v >= 10; v /= 10) ++d;
  return d;
}

// "<label><id>" padded to the 19 characters of a "%19.5e" value, count
// times: the label and a six-character field hold the id.
void write_id_columns(FILE* out, const char* label, int64_t id, int32_t count) {
  const int32_t pad = 6 - decimal_digits(id);
  for (int32_t k = 0; k < count; ++k)
    std::fprintf(out, "%s%lld%*s", label, static_cast<long long>(id), pad > 0 ? pad : 0, "");
}

void write_source_kind_label(FILE* out, const _FIELD_SOURCE* s) {
  switch (s->kind) {
    case SOURCE_COIL:
    case SOURCE_ELMCUR:
    case SOURCE_SUFCUR:
    case SOURCE_SDEFCOIL:
    case SOURCE_PHICOIL:
      std::fprintf(out, "%-19s", source_kind_name(s->kind));
      break;
    default:
      break;
  }
}

void write_real_time_id_header(FILE* out) {
  std::fputs(kStepColumnsStars, out);
  if (circuit_present != 0) {
    for (int32_t i = 0; i < field_sources.count; ++i) {
      const _FIELD_SOURCE* s = field_source_at(i);
      if (has_id_columns(s)) write_id_columns(out, "Field_Source-", s->series_id, 3);
    }
    for (int32_t k = 0; k < circuit.no_power_supplies; ++k)
      write_id_columns(out, "Power_Supply-", circuit.power_supplies[k].ps_id, 2);
  }
  std::fputc('\n', out);
}

void write_real_time_kind_header(FILE* out) {
  std::fputs(kStepColumnsStars, out);
  if (circuit_present != 0) {
    for (int32_t k = 0; k < circuit.no_power_supplies; ++k) {
      const char* label = circuit.power_supplies[k].type == SUPPLY_VOLTAGE_DRIVEN
                              ? "VOLTAGE_GIVEN      "
                              : "CURRENT_GIVEN      ";
      std::fputs(label, out);
      std::fputs(label, out);
    }
    for (int32_t i = 0; i < field_sources.count; ++i)
      for (int32_t k = 0; k < 3; ++k) write_source_kind_label(out, field_source_at(i));
  }
  std::fputc('\n', out);
}

void write_real_time_unit_header(FILE* out) {
  std::fputs(kStepColumnsUnits, out);
  if (circuit_present != 0) {
    for (int32_t k = 0; k < circuit.no_power_supplies; ++k)
      std::fputs("Current(A)         Voltage(V)         ", out);
    for (int32_t i = 0; i < field_sources.count; ++i)
      std::fputs("Current(A)         Voltage(V)         Flux(Wb)           ", out);
  }
  std::fputc('\n', out);
}

void flush_or_fail(_BLOCKED_FILE* file) {
  if (std::fflush(file->stream) != 0 || std::ferror(file->stream) != 0)
    fail_runtime_error(std::string("write error in file ") + file->name + "\n");
}

// The source amplitudes and circuit state at time t from the solution x,
// as the stored-step post pass sets them before listing a step.
void update_post_sources(double t, const double* x, const double* x_dot,
                         const _DIFFERENCE_WINDOW* window) {
  set_source_amplitudes(t);
  update_circuit_currents(t, x);
  circuit_transient_step(t, x, x_dot, window);
}

void write_real_time_line(const _REAL_TIME_OUTPUT* o, int32_t step, double t, const double* x) {
  FILE* out = o->file->stream;
  std::fprintf(out, "%5d %14.5e", step, t);
  if (potential_option_c == 0 && circuit_present != 0) {
    update_post_sources(t, x, o->derivative,
                        o->derivative != nullptr ? &o->rate_window : nullptr);
    for (int32_t k = 0; k < circuit.no_power_supplies; ++k)
      std::fprintf(out, "%19.5e%19.5e", circuit.power_supplies[k].current,
                   circuit.power_supplies[k].voltage);
    for (int32_t i = 0; i < field_sources.count; ++i) {
      const _FIELD_SOURCE* s = field_source_at(i);
      if (!has_state_columns(s)) {
        std::fprintf(out, "%19.5e", s->amplitude);
        continue;
      }
      const _SOURCE_STATE zero = {};
      const _SOURCE_STATE& st = s->state != nullptr ? *s->state : zero;
      std::fprintf(out, "%19.5e%19.5e%19.5e", st.current, st.voltage, st.flux);
    }
  }
  std::fputc('\n', out);
  flush_or_fail(o->file);
}

void copy_unknowns(const _REAL_TIME_OUTPUT* o, const double* from, double* to) {
  if (o->unknowns > 0) std::memcpy(to, from, sizeof(double) * static_cast<size_t>(o->unknowns));
}

}  // namespace

void open_real_time_output(_REAL_TIME_OUTPUT* o, int32_t unknowns, double initial_time,
                           const double* initial_solution) {
  free_real_time_output(o);
  o->unknowns = unknowns;
  o->window = window_length();
  const bool derivative = transient_with_derivative();
  o->kept = derivative && o->window < 2 ? 2 : o->window;
  const size_t size = static_cast<size_t>(unknowns > 0 ? unknowns : 1);
  if (derivative) o->derivative = double_calloc(size, __FILE__, __LINE__);
  for (int32_t k = 0; k < o->kept; ++k) {
    o->step_vectors[k] = double_calloc(size, __FILE__, __LINE__);
    o->step_times[k] = initial_time;
    o->step_numbers[k] = 0;
  }
  copy_unknowns(o, initial_solution, o->step_vectors[o->kept - 1]);

  o->file = new_file(REAL_TIME_OUTPUT_NAME, 0);
  FILE* out = open_file(o->file, "w");
  write_real_time_id_header(out);
  write_real_time_kind_header(out);
  write_real_time_unit_header(out);
  flush_or_fail(o->file);
}

void write_real_time_step(_REAL_TIME_OUTPUT* o, int32_t step, double time, const double* solution) {
  if (o->file == nullptr) return;
  // The oldest vector becomes the newest.
  const int32_t last = o->kept - 1;
  double* reused = o->step_vectors[0];
  for (int32_t k = 0; k < last; ++k) {
    o->step_vectors[k] = o->step_vectors[k + 1];
    o->step_times[k] = o->step_times[k + 1];
    o->step_numbers[k] = o->step_numbers[k + 1];
  }
  o->step_vectors[last] = reused;
  copy_unknowns(o, solution, reused);
  o->step_times[last] = time;
  o->step_numbers[last] = step;

  // The kept times are those the steps were solved at (step 0 at the
  // initial time), also across a change of step length.
  if (step < o->window - 1) return;
  if (o->derivative != nullptr) {
    solution_value_and_derivative(o->kept == 3 ? 3 : 1, o->unknowns, o->step_times, o->step_vectors,
                                  o->derivative, nullptr);
    o->rate_window = solution_difference_window(o->kept == 3 ? 3 : 1, o->step_times);
  }
  // The written step: the newest for windows of 1 and 2, the middle of 3.
  const int32_t m = o->kept == 3 ? 1 : last;
  write_real_time_line(o, o->step_numbers[m], o->step_times[m], o->step_vectors[m]);
  // The time step left the sources at the newest step; its successor
  // starts from them.
  if (m != last && potential_option_c == 0 && circuit_present != 0) {
    set_source_amplitudes(time);
    update_circuit_currents(time, o->step_vectors[last]);
  }
}

void finish_real_time_output(_REAL_TIME_OUTPUT* o) {
  // Only the window of three holds back its newest step; step 0 has no line.
  if (o->file == nullptr || o->kept != 3 || o->step_numbers[2] < 1) return;
  if (o->derivative != nullptr) {
    solution_value_and_derivative(1, o->unknowns, o->step_times + 1, o->step_vectors + 1,
                                  o->derivative, nullptr);
    o->rate_window = solution_difference_window(1, o->step_times + 1);
  }
  write_real_time_line(o, o->step_numbers[2], o->step_times[2], o->step_vectors[2]);
}

void free_real_time_output(_REAL_TIME_OUTPUT* o) {
  if (o == nullptr) return;
  o->file = delete_file(o->file);
  for (double*& v : o->step_vectors) free_and_null(&v);
  free_and_null(&o->derivative);
  *o = _REAL_TIME_OUTPUT{};
}

void shift_real_time_steps(_REAL_TIME_OUTPUT* o, const double* correction) {
  if (o->file == nullptr || correction == nullptr) return;
  for (int32_t k = 0; k < o->kept; ++k)
    for (int32_t u = 0; u < o->unknowns; ++u) o->step_vectors[k][u] += correction[u];
}
