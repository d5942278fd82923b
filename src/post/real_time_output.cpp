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
#include "source/network/network_currents.h"
#include "source/network/network_model.h"
#include "source/network/network_results.h"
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

// POTENTIAL 4 lines hold the step and time alone.
bool lists_network() { return potential_option_c == 0 && network_present != 0 && network != nullptr; }
bool lists_circuit() { return potential_option_c == 0 && circuit_present != 0; }

const char* network_type_label(const _NETWORK_ELEMENT* e) {
  switch (e->type) {
    case NETWORK_R:
      return "RESISTOR";
    case NETWORK_L:
      return "INDUCTOR";
    case NETWORK_C:
      return "CAPACITOR";
    case NETWORK_FEM:
      return e->source != nullptr ? source_kind_name(e->source->kind) : "FEM";
    case NETWORK_VPS:
      return "VOLTAGE_PS";
    case NETWORK_CPS:
      return "CURRENT_PS";
    case NETWORK_NONLINEAR:
      return "NONLINEAR_ELEM";
    case NETWORK_SWITCH:
      return "SWITCH";
    default:
      return "VR";
  }
}

// The three header lines name each value of a data line, in the lines'
// order, one 19-character column per value: line 0 the element, supply or
// source with its id, line 1 its kind, line 2 the quantity.
struct HEADER_COLUMNS {
  FILE* out;
  int32_t line;
};

void write_column(const HEADER_COLUMNS& h, const char* label, int64_t id, const char* kind,
                  const char* unit) {
  char text[64];
  if (h.line == 0)
    std::snprintf(text, sizeof text, "%s%lld", label, static_cast<long long>(id));
  const char* field = h.line == 0 ? text : h.line == 1 ? kind : unit;
  // A value column is 19 wide; a longer name still stays one word.
  std::fprintf(h.out, std::strlen(field) < 19 ? "%-19s" : "%s ", field);
}

void write_network_columns(const HEADER_COLUMNS& h) {
  for (const _NETWORK_ELEMENT* e : network->elements) {
    if (!network_element_listed(e)) continue;
    const char* kind = network_type_label(e);
    write_column(h, "Element-", e->id, kind, "Current(A)");
    write_column(h, "Element-", e->id, kind, "Voltage(V)");
    if (network_element_has_flux(e)) write_column(h, "Element-", e->id, kind, "Flux(Wb)");
  }
}

void write_circuit_columns(const HEADER_COLUMNS& h) {
  for (int32_t k = 0; k < circuit.no_power_supplies; ++k) {
    const _POWER_SUPPLY& p = circuit.power_supplies[k];
    const char* kind = p.type == SUPPLY_VOLTAGE_DRIVEN ? "VOLTAGE_GIVEN" : "CURRENT_GIVEN";
    write_column(h, "Power_Supply-", p.ps_id, kind, "Current(A)");
    write_column(h, "Power_Supply-", p.ps_id, kind, "Voltage(V)");
  }
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    const char* kind = source_kind_name(s->kind);
    if (!has_state_columns(s)) {
      write_column(h, "Field_Source-", s->series_id, kind, "Amplitude");
      continue;
    }
    write_column(h, "Field_Source-", s->series_id, kind, "Current(A)");
    write_column(h, "Field_Source-", s->series_id, kind, "Voltage(V)");
    write_column(h, "Field_Source-", s->series_id, kind, "Flux(Wb)");
  }
}

void write_header_line(FILE* out, int32_t line) {
  std::fputs(line == 2 ? kStepColumnsUnits : kStepColumnsStars, out);
  const HEADER_COLUMNS h{out, line};
  if (lists_network()) write_network_columns(h);
  if (lists_circuit()) write_circuit_columns(h);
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
  if (lists_network()) {
    update_network_currents(t, x);
    network_element_values(t, x, x_dot, window);
  }
  if (lists_circuit()) {
    update_circuit_currents(t, x);
    circuit_transient_step(t, x, x_dot, window);
  }
}

void write_network_values(FILE* out) {
  for (const _NETWORK_ELEMENT* e : network->elements) {
    if (!network_element_listed(e)) continue;
    std::fprintf(out, "%19.5e%19.5e", e->current, e->voltage);
    if (network_element_has_flux(e)) std::fprintf(out, "%19.5e", e->flux);
  }
}

void write_circuit_values(FILE* out) {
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

void write_real_time_line(const _REAL_TIME_OUTPUT* o, int32_t step, double t, const double* x) {
  FILE* out = o->file->stream;
  std::fprintf(out, "%5d %14.5e", step, t);
  if (lists_network() || lists_circuit()) {
    update_post_sources(t, x, o->derivative,
                        o->derivative != nullptr ? &o->rate_window : nullptr);
    if (lists_network()) write_network_values(out);
    if (lists_circuit()) write_circuit_values(out);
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
  for (int32_t line = 0; line < 3; ++line) write_header_line(out, line);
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
  if (m != last && (lists_network() || lists_circuit())) {
    set_source_amplitudes(time);
    if (lists_network()) update_network_currents(time, o->step_vectors[last]);
    if (lists_circuit()) update_circuit_currents(time, o->step_vectors[last]);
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
