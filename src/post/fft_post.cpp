// The FFT post pass of static and transient runs: spectra of the stored
// steps' field or forces, and the harmonic orders post-processed over their
// output phases.
#include "post/fft_post.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "boundary/sliding_face_helpers.h"
#include "basic/failure.h"
#include "basic/fft.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "mesh/meshed_model.h"
#include "option/dynamic_motion/motion.h"
#include "option/dynamic_motion/motion_block.h"
#include "option/dynamic_motion/motion_steps.h"
#include "post/force_records.h"
#include "post/forces.h"
#include "post/gap_flux_density.h"
#include "post/output_json.h"
#include "post/output_step.h"
#include "post/post_driver.h"
#include "post/post_files.h"
#include "post/post_services.h"
#include "post/rotor_frame.h"
#include "post/stored_steps.h"
#include "potential/node_potentials.h"
#include "source/coil/coil_source.h"
#include "source/coil/coil_source_vector.h"
#include "source/field_sources.h"
#include "source/source_services.h"

_FFT_BUFFERS fft_buffers = {nullptr, nullptr, nullptr, nullptr, 0};

int32_t alloc_fft_buffers(int32_t n) {
  free_fft_buffers();
  const size_t points = static_cast<size_t>(n > 1 ? n : 1);
  fft_buffers.points = n;
  fft_buffers.series = double_calloc(points, __FILE__, __LINE__);
  fft_buffers.spectrum = double_calloc(points, __FILE__, __LINE__);
  fft_buffers.frequencies = double_calloc(std::max<size_t>(points / 2, 1), __FILE__, __LINE__);
  fft_buffers.complex_work = double_calloc(2 * points, __FILE__, __LINE__);
  fft_work = QVX_CALLOC(_FFT_PLAN, 1);
  return setup_chirp_z(n, n);
}

void free_fft_buffers() {
  if (fft_work != nullptr) {
    free_chirp_z();
    free_and_null(&fft_work);
  }
  free_and_null(&fft_buffers.series);
  free_and_null(&fft_buffers.spectrum);
  free_and_null(&fft_buffers.frequencies);
  free_and_null(&fft_buffers.complex_work);
  fft_buffers.points = 0;
}

double series_spectrum(int32_t n, double T) {
  double* w = fft_buffers.complex_work;
  double* a = fft_buffers.spectrum;
  for (int32_t j = 0; j < n; ++j) {
    w[2 * j] = fft_buffers.series[j];
    w[2 * j + 1] = 0.0;
  }
  // In place X_k = (1/n) sum_j x_j e^(-2 pi i j k / n).
  chirp_z_transform(0, w);
  // One-sided amplitudes: A_0 = X_0, A_k = 2 X_k.
  for (int32_t k = 0; k < n / 2; ++k) {
    fft_buffers.frequencies[k] = T > 0.0 ? k / T : 0.0;
    const double scale = k == 0 ? 1.0 : 2.0;
    a[2 * k] = scale * w[2 * k];
    a[2 * k + 1] = scale * w[2 * k + 1];
  }
  if (n % 2 == 1) a[n - 1] = 0.0;
  return a[0];
}

void write_spectrum(_BLOCKED_FILE* file, const double* series, int32_t n, double T) {
  std::fill(fft_buffers.series, fft_buffers.series + n, 0.0);
  std::fill(fft_buffers.spectrum, fft_buffers.spectrum + n, 0.0);
  std::copy(series, series + n, fft_buffers.series);
  series_spectrum(n, T);
  blocked_fwrite(fft_buffers.spectrum, sizeof(double), static_cast<size_t>(n), file);
}

int64_t fft_chunk_rows(int32_t rows, int64_t row_length, int32_t* rows_out) {
  const int64_t limit = int64_t{1} << 26;
  int64_t r = rows;
  while (r * row_length > limit) r /= 2;
  if (r == 0) {
    *rows_out = 2;
    return 2 * row_length;
  }
  *rows_out = static_cast<int32_t>(r);
  return r * row_length;
}

bool fft_order_selected(int32_t k, int32_t* next_listed) {
  if (fft_output == nullptr || fft_output->order_count == 0 || fft_output->orders == nullptr)
    return true;
  if (*next_listed >= fft_output->order_count) return false;
  if (fft_output->orders[*next_listed] != static_cast<double>(k)) return false;
  ++*next_listed;
  return true;
}

namespace {

FILE* listing() { return output_file != nullptr ? output_file->stream : nullptr; }

void check_line(const std::string& text) { write_check_message(text); }

bool jxb_selected() {
  return print_output.force_j_b != 0 || (post_data_format != 0 && post_file_force_j_b != 0);
}
bool nodal_selected() {
  return print_output.force_nodal != 0 || (post_data_format != 0 && post_file_force_nodal != 0);
}
// A turned rotor's torque follows its angle, not its nodes' forces alone:
// a sliding run's force record ends with each step's total rows.
bool nodal_totals_sampled() { return analysis_type.motion_sliding != 0 && nodal_selected(); }
std::vector<double> nodal_totals;
// The gap samples lie in the stator: each step's B there is a vector of the
// fixed frame, and the force FFT's record ends with them.
bool gap_sampled() { return analysis_type.motion_sliding != 0 && print_output.gap_b != 0; }
int64_t gap_value_count() { return gap_sampled() ? 3 * int64_t{gap_flux_density_point_count()} : 0; }
std::vector<double> gap_values;

// The window of the first output step set.
struct _FFT_WINDOW {
  int32_t points = 0;  // nFFT
  int32_t first_step = 0, last_step = 0;
  double length = 0.0;  // T
};

// The transform takes the samples as equally spaced: a window with a step
// that "solutions" lacks (RESTART_FILE_OPTION 1) would give a spectrum of
// the wrong frequencies.
void require_next_step(int32_t taken, int32_t previous_step, int32_t step) {
  if (taken == 0 || step == previous_step + 1) return;
  fail_logic_error("file solutions lacks step " + std::to_string(previous_step + 1) +
                   " of the FFT window: rerun the solve (SOLVE_EQUATION 1) with "
                   "RESTART_FILE_OPTION 0.\n");
}

[[noreturn]] void short_window(const _FFT_WINDOW& w, int32_t taken, int32_t last_read) {
  fail_logic_error("file solutions holds " + std::to_string(taken) +
                   " stored steps of the FFT window from step " + std::to_string(w.first_step) +
                   " to LAST_STEP " + std::to_string(w.last_step) + " (the last step read is " +
                   std::to_string(last_read) + "); STEP_INTERVAL asks for " +
                   std::to_string(w.points) +
                   ": solve more steps or lower STEP_INTERVAL of the first OUTPUT_STEP_SET.\n");
}

// A source of the window's samples, read once per pass of the conversion:
// rewind, then `points` vectors in time order.
struct _SAMPLE_SOURCE {
  void (*rewind)(void* context);
  const double* (*next)(void* context);
  void* context;
};

// The window's stored field vectors from "solutions"; the first full pass
// also gives the window length. In a sliding-mesh run the moving sides'
// edges take other interface unknowns at every position, so no one set of
// links gives their harmonics from those of the unknowns: each sample
// carries their values through its own step's links after the unknowns
// (sliding of them), and the orders give these edges unknowns of their own.
struct _FIELD_SAMPLES {
  _FFT_WINDOW* window;
  _STORED_STEPS steps;
  int32_t taken = 0, last_read = -1, previous_step = -1;
  double previous_time = 0.0, width = 0.0, length = 0.0;
  int32_t sliding = 0;
  std::vector<double> extended;  // unknowns + sliding values of the sample
  // The sources' amplitudes at each sample, source by source within a
  // sample: taken on the first pass.
  std::vector<double> amplitudes;
  // The moving coils' motion states at each sample (motion_table order), first pass.
  std::vector<_MOTION> places;
};

// The sample's unknowns followed by its moving-side edge values.
const double* with_sliding_edge_values(_FIELD_SAMPLES* s) {
  const int32_t n = s->steps.unknowns;
  std::copy(s->steps.present.begin(), s->steps.present.begin() + n, s->extended.begin());
  if (sliding_edge_values(&sliding_faces, s->steps.present.data(), n, s->extended.data() + n, 1) !=
      s->sliding)
    fail_logic_error("A moving-side edge of a sliding face at step " +
                     std::to_string(s->steps.step) +
                     " has no unknown list: its harmonics would be taken for another edge's.\n");
  return s->extended.data();
}

void field_rewind(void* c) {
  _FIELD_SAMPLES* s = static_cast<_FIELD_SAMPLES*>(c);
  close_stored_steps(&s->steps);
  open_stored_steps(&s->steps, STORED_LATEST);
  s->taken = 0;
  s->length = 0.0;
}

const double* field_next(void* c) {
  _FIELD_SAMPLES* s = static_cast<_FIELD_SAMPLES*>(c);
  const _FFT_WINDOW& w = *s->window;
  while (next_stored_step(&s->steps) == 1) {
    s->last_read = s->steps.step;
    if (s->steps.step > w.last_step) break;
    if (s->steps.step < w.first_step) continue;
    require_next_step(s->taken, s->previous_step, s->steps.step);
    s->previous_step = s->steps.step;
    build_stored_state(&s->steps);
    const size_t sources = static_cast<size_t>(std::max(field_sources.count, 0));
    if (s->amplitudes.size() < static_cast<size_t>(w.points) * sources) {
      if (field_sources.count > 0) set_source_amplitudes(s->steps.time);
      set_stored_step_currents(s->steps);
      for (int32_t i = 0; i < field_sources.count; ++i)
        s->amplitudes.push_back(field_source_at(i)->amplitude);
      // Moving coils stood where their motions put them at the step, those driven by the
      // field force where the run's history has them.
      if (analysis_type.motion_coil != 0) {
        if (analysis_type.dynamic_motion_on != 0)
          restore_dynamic_motion_step(s->steps.step, s->steps.time);
        update_motions(s->steps.time);
        s->places.insert(s->places.end(), motion_table, motion_table + motion_count);
      }
    }
    // T = the widths between the samples plus the last width once more:
    // n dt for equal steps.
    if (s->taken > 0) {
      s->width = s->steps.time - s->previous_time;
      s->length += s->width;
    }
    s->previous_time = s->steps.time;
    if (++s->taken == w.points) s->length += s->width;
    return s->sliding > 0 ? with_sliding_edge_values(s) : s->steps.present.data();
  }
  short_window(w, s->taken, s->last_read);
}

// Appends the spectra of `count` series (row r: value r of every sample) to
// out, in row order. Work buffers stay within the chunk rule: the samples
// are read once per pass of rows.
void convert_series_to_spectra(const _SAMPLE_SOURCE& source, int64_t count, int32_t n, double* T,
                               _BLOCKED_FILE* out, bool length_from_source) {
  int32_t rows = 0;
  const int64_t size =
      fft_chunk_rows(static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)), n, &rows);
  std::vector<double> work(static_cast<size_t>(size > 0 ? size : 1), 0.0);
  const int64_t passes = (count + rows - 1) / rows;
  check_line("convert_A_time_series_to_fft, size=" + std::to_string(rows) +
             ", n_loops=" + std::to_string(passes) + "\n");
  for (int64_t p = 0; p < passes; ++p) {
    const int64_t begin = p * rows, end = std::min<int64_t>(count, begin + rows);
    source.rewind(source.context);
    for (int32_t m = 0; m < n; ++m) {
      const double* v = source.next(source.context);
      for (int64_t r = begin; r < end; ++r) work[static_cast<size_t>((r - begin) * n + m)] = v[r];
    }
    if (p == 0 && length_from_source) *T = static_cast<_FIELD_SAMPLES*>(source.context)->length;
    for (int64_t r = begin; r < end; ++r) write_spectrum(out, work.data() + (r - begin) * n, n, *T);
  }
}

// The complex vector of every order k = 0 .. n/2 - 1 of the `count` spectra
// in file, handed to order_op(k, f, V, context) in order; orders are
// gathered in passes within the chunk rule, the file re-read per pass.
void for_each_order(_BLOCKED_FILE* file, int64_t count, int32_t n, double T,
                    void (*order_op)(int32_t, double, const double*, void*), void* context) {
  const int32_t K = n / 2;
  int32_t rows = 0;
  const int64_t size = fft_chunk_rows(K, 2 * count, &rows);
  std::vector<double> orders(static_cast<size_t>(size > 0 ? size : 1), 0.0);
  std::vector<double> spectrum(static_cast<size_t>(n), 0.0);
  const int32_t passes = (K + rows - 1) / rows;
  check_line("result_calculation, size=" + std::to_string(K) +
             ", row_limits=" + std::to_string(rows) + ", n_loops=" + std::to_string(passes) + "\n");
  for (int32_t q = 0; q < passes; ++q) {
    const int32_t k0 = q * rows, k1 = std::min(K, k0 + rows);
    open_file(file, "r");
    for (int64_t l = 0; l < count; ++l) {
      blocked_fread_exact(spectrum.data(), sizeof(double), static_cast<size_t>(n), file);
      for (int32_t k = k0; k < k1; ++k) {
        double* V = orders.data() + static_cast<size_t>(k - k0) * 2 * static_cast<size_t>(count);
        V[2 * l] = spectrum[static_cast<size_t>(2 * k)];
        V[2 * l + 1] = spectrum[static_cast<size_t>(2 * k + 1)];
      }
    }
    close_file(file);
    for (int32_t k = k0; k < k1; ++k)
      order_op(k, T > 0.0 ? k / T : 0.0,
               orders.data() + static_cast<size_t>(k - k0) * 2 * static_cast<size_t>(count),
               context);
  }
}

void print_order_line(FILE* out, int32_t running) {
  const std::string stars(104, '*');
  std::fprintf(out, "%s\n", stars.c_str());
  std::fprintf(out,
               "*                            Order No. %5d                                        "
               "                     *\n",
               running);
}

// The output phases of one order: phi from INITIAL_PHASE to LAST_PHSE by
// PHASE_INTERVAL (degrees), with the loop test of the AC pass; the
// zero-frequency order (the mean) has one phase, at time 0.
template <class PHASE_OP>
void for_each_phase(double omega, PHASE_OP phase_op) {
  if (omega == 0.0) {
    phase_op(1, 0.0, 0.0);
    return;
  }
  double phi = post_initial_phase * M_PI / 180.0;
  const double last = post_last_phase * M_PI / 180.0;
  const double interval = post_phase_interval * M_PI / 180.0;
  for (int32_t step = 1;; ++step) {
    const bool in_range = phi <= last || (last != 0.0 && std::fabs(phi / last - 1.0) < 1e-6) ||
                          (last == 0.0 && std::fabs(phi) < 1e-20);
    if (!in_range) break;
    phase_op(step, phi, phi / omega);
    if (!(interval > 0.0)) break;
    phi += interval;
  }
}

struct _ORDER_PASS {
  int32_t next_listed = 0;  // position in the ORDERS list
  int32_t running = 0;      // output orders so far
  int64_t count = 0;        // values per sample
  std::vector<double> field, rate;
  // The spectrum of each source's amplitude over the samples (n values per
  // source, the layout of a field spectrum) and the amplitudes of a phase.
  std::vector<double> source_spectra, amplitudes;
  // Moving coils: the spectra of the unit samples (sample m's at m * n), the
  // motion states of every sample (motion_count per sample) and the samples'
  // amplitudes (the sources' within a sample).
  std::vector<double> unit_spectra;
  std::vector<_MOTION> places;
  std::vector<double> sample_amplitudes;
};

// The spectra of the sources' amplitude series (samples of count values).
std::vector<double> amplitude_spectra(const std::vector<double>& samples, int32_t count,
                                      int32_t n, double T) {
  std::vector<double> spectra(static_cast<size_t>(count) * static_cast<size_t>(n), 0.0);
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t m = 0; m < n; ++m)
      fft_buffers.series[m] = samples[static_cast<size_t>(m) * count + static_cast<size_t>(i)];
    std::fill(fft_buffers.spectrum, fft_buffers.spectrum + n, 0.0);
    series_spectrum(n, T);
    std::copy(fft_buffers.spectrum, fft_buffers.spectrum + n,
              spectra.begin() + static_cast<ptrdiff_t>(i) * n);
  }
  return spectra;
}

// The weights of the samples in order k at phase phi (the rule of the unknowns), times each
// sample's amplitude, and the places of a moving coil's motion at the samples.
void set_moving_coil_places(_ORDER_PASS* pass, int32_t k, double phi) {
  const size_t points = static_cast<size_t>(fft_buffers.points);
  const size_t sources = static_cast<size_t>(std::max(field_sources.count, 0));
  const size_t motions = static_cast<size_t>(std::max(motion_count, 0));
  // A mesh moved against the coils moves every coil against it, still ones too.
  const _MOTION* mesh = analysis_type.motion_deform == 0 ? global_motion : nullptr;
  std::vector<double> weights(points);
  std::vector<_MOTION> places, mesh_places(mesh != nullptr ? points : 0);
  for (size_t n = 0; n < mesh_places.size(); ++n)
    mesh_places[n] = pass->places[n * motions + static_cast<size_t>(mesh - motion_table)];
  for (size_t i = 0; i < sources; ++i) {
    const _FIELD_SOURCE* s = field_source_at(static_cast<int32_t>(i));
    if (s->kind != SOURCE_COIL || s->kind_data == nullptr) continue;
    const auto* coil = static_cast<const _COIL_SOURCE*>(s->kind_data);
    if (coil->motion == nullptr && mesh == nullptr) continue;
    const size_t m = coil->motion != nullptr ? static_cast<size_t>(coil->motion - motion_table) : 0;
    QVX_CHECK(m < motions);
    places.assign(coil->motion != nullptr ? points : 0, _MOTION{});
    for (size_t n = 0; n < points; ++n) {
      const double* u = pass->unit_spectra.data() + n * points + 2 * static_cast<size_t>(k);
      weights[n] = (u[0] * std::cos(phi) - u[1] * std::sin(phi)) *
                   pass->sample_amplitudes[n * sources + i];
      if (!places.empty()) places[n] = pass->places[n * motions + m];
    }
    set_coil_places(coil, places, mesh_places, weights);
    pass->amplitudes[i] = 1.0;
  }
}

// Field FFT: order k as an AC solution at f = k / T, over its phases.
void field_order(int32_t k, double f, const double* V, void* c) {
  _ORDER_PASS* pass = static_cast<_ORDER_PASS*>(c);
  if (!fft_order_selected(k, &pass->next_listed)) return;
  FILE* out = listing();
  const double omega = 2.0 * M_PI * f;
  const int32_t n = static_cast<int32_t>(pass->count);
  open_fft_order_files(k);
  const size_t points = static_cast<size_t>(fft_buffers.points);
  for_each_phase(omega, [&](int32_t step, double phi, double time) {
    ac_phase_fields(n, V, phi, omega, nullptr, pass->field.data(), pass->rate.data());
    // The orders of a static run's load steps are no field changing in
    // time: its conductors carry no eddy current at any order.
    if (analysis_type.analysis_static != 0) std::fill(pass->rate.begin(), pass->rate.end(), 0.0);
    // A coil's own field in its region, and every value that follows a
    // source's amplitude, takes the same harmonic of that amplitude as the
    // field takes of the unknowns.
    if (!pass->amplitudes.empty()) {
      for (size_t i = 0; i < pass->amplitudes.size(); ++i) {
        const double* a = pass->source_spectra.data() + i * points + 2 * static_cast<size_t>(k);
        pass->amplitudes[i] = a[0] * std::cos(phi) - a[1] * std::sin(phi);
      }
      // A moving coil's own field at this phase is the same weighted sum of its fields at
      // the samples' places, each at the sample's amplitude; its amplitude is then 1.
      if (!pass->unit_spectra.empty()) set_moving_coil_places(pass, k, phi);
      set_source_amplitude_values(pass->amplitudes.data());
    }
    if (out != nullptr) print_order_line(out, pass->running);
    result_calculation(step, time, time);
    output_result_files(step, time, time);
  });
  close_fft_order_files();
  ++pass->running;
}

// The groups of a force record, in file order.
struct _FORCE_GROUP {
  double* values;
  int64_t count;  // doubles
};

std::vector<_FORCE_GROUP> force_groups() {
  std::vector<_FORCE_GROUP> groups;
  if (jxb_selected()) {
    groups.push_back(
        {thin_conductor_force, 3 * static_cast<int64_t>(std::max(no_thin_conductors, 0))});
    groups.push_back({shell_coil_force, 3 * static_cast<int64_t>(std::max(no_shell_coils, 0))});
    groups.push_back({element_force, 3 * static_cast<int64_t>(std::max(no_v_elements, 0))});
    if (node_out != 0)
      groups.push_back({node_jxb_force, 3 * static_cast<int64_t>(std::max(no_nodes, 0))});
  }
  if (nodal_selected())
    groups.push_back({node_nodal_force, 3 * static_cast<int64_t>(std::max(no_nodes, 0))});
  if (nodal_totals_sampled()) {
    nodal_totals.resize(static_cast<size_t>(nodal_force_total_count()));
    groups.push_back({nodal_totals.data(), static_cast<int64_t>(nodal_totals.size())});
  }
  if (gap_sampled()) {
    gap_values.resize(static_cast<size_t>(gap_value_count()));
    groups.push_back({gap_values.data(), static_cast<int64_t>(gap_values.size())});
  }
  return groups;
}

// |F_a|^2 + |F_b|^2 of count force triples into the first component of out.
void first_component_amplitude(const double* a, const double* b, int64_t count, double* out) {
  for (int64_t i = 0; i < count; ++i) {
    const double* x = a + 3 * i;
    const double* y = b + 3 * i;
    out[3 * i] = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + y[0] * y[0] + y[1] * y[1] +
                           y[2] * y[2]);
  }
}

// Force FFT with AVERAGE on: the amplitude records of order k (the order
// standing for the step, its frequency for the time). J x B: every
// component's amplitude |A|, the first one of each entry then the length of
// the amplitude vector; nodal forces: the nodal-force tables of the real and
// of the imaginary parts, each entry's first component sqrt(|F_re|^2 +
// |F_im|^2).
void force_order_amplitudes(int32_t k, double f, const double* V, _ORDER_PASS* pass) {
  FILE* out = listing();
  if (out != nullptr) {
    print_order_line(out, pass->running);
    print_step_banner(out, k, f);
  }
  json_add_step_time(k, f);
  // The J x B groups come first, then the nodal forces and their totals,
  // then the gap samples.
  const int64_t totals = nodal_totals_sampled() ? nodal_force_total_count() : 0;
  const int64_t gap = gap_value_count();
  const int64_t nodal_at = pass->count - gap - totals -
                           (nodal_selected() ? 3 * static_cast<int64_t>(std::max(no_nodes, 0)) : 0);
  if (post_data_format != 0 && post_file_force_j_b != 0) {
    int64_t at = 0;
    for (const _FORCE_GROUP& g : force_groups()) {
      if (at >= nodal_at) break;
      for (int64_t i = 0; i < g.count; ++i, ++at)
        g.values[i] = std::hypot(V[2 * at], V[2 * at + 1]);
      // The length of the entry's amplitude vector stands first.
      for (int64_t i = 0; i + 2 < g.count; i += 3)
        g.values[i] = std::sqrt(g.values[i] * g.values[i] + g.values[i + 1] * g.values[i + 1] +
                                g.values[i + 2] * g.values[i + 2]);
    }
    write_lorentz_force_amplitude_record(force_j_b_file, k, f, element_force, thin_conductor_force,
                                         shell_coil_force, node_jxb_force);
  }
  if (post_data_format != 0 && post_file_force_nodal != 0) {
    const int64_t n = 3 * static_cast<int64_t>(std::max(no_nodes, 0));
    const int64_t e = 3 * static_cast<int64_t>(std::max(no_v_elements, 0));
    const int64_t t = 3 * static_cast<int64_t>(std::max(no_thin_conductors, 0));
    const int64_t sc = 3 * static_cast<int64_t>(std::max(no_shell_coils, 0));
    std::vector<double> node_part[2], element_part[2], thin_part[2], shell_part[2];
    for (int32_t part = 0; part < 2; ++part) {
      for (int64_t i = 0; i < n; ++i) node_nodal_force[i] = V[2 * (nodal_at + i) + part];
      nodal_totals.resize(static_cast<size_t>(totals));
      for (int64_t i = 0; i < totals; ++i)
        nodal_totals[static_cast<size_t>(i)] = V[2 * (nodal_at + n + i) + part];
      print_nodal_forces_from_file(node_nodal_force, element_nodal_force,
                                   thin_conductor_nodal_force, shell_coil_nodal_force,
                                   totals > 0 ? nodal_totals.data() : nullptr);
      node_part[part].assign(node_nodal_force, node_nodal_force + n);
      element_part[part].assign(element_nodal_force, element_nodal_force + e);
      if (thin_conductor_nodal_force != nullptr)
        thin_part[part].assign(thin_conductor_nodal_force, thin_conductor_nodal_force + t);
      if (shell_coil_nodal_force != nullptr)
        shell_part[part].assign(shell_coil_nodal_force, shell_coil_nodal_force + sc);
    }
    first_component_amplitude(node_part[0].data(), node_part[1].data(), n / 3, node_nodal_force);
    first_component_amplitude(element_part[0].data(), element_part[1].data(), e / 3,
                              element_nodal_force);
    if (!thin_part[0].empty())
      first_component_amplitude(thin_part[0].data(), thin_part[1].data(), t / 3,
                                thin_conductor_nodal_force);
    if (!shell_part[0].empty())
      first_component_amplitude(shell_part[0].data(), shell_part[1].data(), sc / 3,
                                shell_coil_nodal_force);
    write_nodal_force_amplitude_record(force_file, k, f, element_nodal_force,
                                       thin_conductor_nodal_force, shell_coil_nodal_force,
                                       node_nodal_force);
  }
  // The gap samples of the order: each listed component's amplitude |A|.
  if (gap > 0) collect_gap_flux_density_amplitudes(k, f, V + 2 * (pass->count - gap));
  if (out != nullptr) std::fflush(out);
  ++pass->running;
}

// Force FFT: the forces of order k at each output phase, Re A cos phi -
// Im A sin phi per component, listed and written as order records.
void force_order(int32_t k, double f, const double* V, void* c) {
  _ORDER_PASS* pass = static_cast<_ORDER_PASS*>(c);
  if (post_average != 0) {
    force_order_amplitudes(k, f, V, pass);
    return;
  }
  if (!fft_order_selected(k, &pass->next_listed)) return;
  FILE* out = listing();
  const double omega = 2.0 * M_PI * f;
  const std::vector<_FORCE_GROUP> groups = force_groups();
  open_fft_order_files(k);
  for_each_phase(omega, [&](int32_t step, double phi, double time) {
    const double cs = std::cos(phi), sn = std::sin(phi);
    int64_t at = 0;
    for (const _FORCE_GROUP& g : groups)
      for (int64_t i = 0; i < g.count; ++i, ++at) g.values[i] = V[2 * at] * cs - V[2 * at + 1] * sn;
    if (out != nullptr) {
      print_order_line(out, pass->running);
      print_step_banner(out, step, time);
    }
    json_add_step_time(step, time);
    if (post_data_format != 0 && post_file_force_j_b != 0)
      write_lorentz_force_order_record(force_j_b_file, step, time, node_jxb_force, element_force,
                                       thin_conductor_force, shell_coil_force);
    if (print_output.force_j_b != 0 && out != nullptr) {
      sum_material_jxb_forces(element_force);
      print_total_jb_forces(out);
    }
    if (nodal_selected()) {
      print_nodal_forces_from_file(node_nodal_force, element_nodal_force,
                                   thin_conductor_nodal_force, shell_coil_nodal_force,
                                   nodal_totals_sampled() ? nodal_totals.data() : nullptr);
      if (post_data_format != 0 && post_file_force_nodal != 0)
        write_nodal_force_order_record(force_file, step, time, node_nodal_force,
                                       element_nodal_force, thin_conductor_nodal_force,
                                       shell_coil_nodal_force);
    }
    if (gap_sampled()) collect_gap_flux_density_values(step, time, gap_values.data());
    if (out != nullptr) std::fflush(out);
  });
  close_fft_order_files();
  ++pass->running;
}

// The force records of the window's steps, one after the other, and the
// window length.
struct _FORCE_SAMPLES {
  _BLOCKED_FILE* file;
  std::vector<double> record;
};

void force_rewind(void* c) {
  _FORCE_SAMPLES* s = static_cast<_FORCE_SAMPLES*>(c);
  close_file(s->file);
  open_file(s->file, "r");
}

const double* force_next(void* c) {
  _FORCE_SAMPLES* s = static_cast<_FORCE_SAMPLES*>(c);
  blocked_fread_exact(s->record.data(), sizeof(double), s->record.size(), s->file);
  return s->record.data();
}

// The solution pointers of the pass point into its own vectors; they are
// put back on every way out.
struct _BORROWED_SOLUTION {
  ~_BORROWED_SOLUTION() {
    solution = nullptr;
    second_solution = nullptr;
  }
};

// The forces of every stored step of the window, with the time derivative
// by TIME_DIFF, into "solutions_force"; returns the window length.
double force_steps(_FFT_WINDOW* w, _BLOCKED_FILE* file) {
  open_file(file, "w");
  solutions_force_file = file;
  _STORED_STEPS steps;
  open_stored_steps(&steps, run_stored_step_scheme());
  // A rotor's J x B forces come out in its own frame: turned, as the nodal
  // forces are, by its angle at the step.
  const FORCE_FFT_STEP_RESULTS fixed_frame;
  int32_t taken = 0, last_read = -1, previous_step = -1;
  double previous_time = 0.0, width = 0.0, length = 0.0;
  while (taken < w->points && next_stored_step(&steps) == 1) {
    if (!steps.ready) continue;
    last_read = steps.step;
    if (steps.step > w->last_step) break;
    if (steps.step < w->first_step) continue;
    require_next_step(taken, previous_step, steps.step);
    previous_step = steps.step;
    check_line("calculate_forces_transient step_no=" + std::to_string(steps.step) + "\n");
    build_stored_state(&steps);
    if (field_sources.count > 0) set_source_amplitudes(steps.time);
    // Moving coils pull and push where they stood at the step, and a
    // rotor's forces turn into the fixed frame by its angle at the step.
    if (analysis_type.dynamic_motion_on != 0) restore_dynamic_motion_step(steps.step, steps.time);
    if (analysis_type.motion_coil != 0 || analysis_type.motion_sliding != 0)
      update_motions(steps.time);
    // A circuit-fed coil pulls with the current of the step.
    set_stored_step_currents(steps);
    if (taken > 0) {
      width = steps.time - previous_time;
      length += width;
    }
    previous_time = steps.time;
    if (jxb_selected())
      force_J_B_to_file(element_force, thin_conductor_force, shell_coil_force, node_jxb_force);
    if (nodal_selected()) nodal_forces_to_file(node_nodal_force);
    if (nodal_totals_sampled()) {
      nodal_totals.resize(static_cast<size_t>(nodal_force_total_count()));
      copy_nodal_force_totals(nodal_totals.data());
      blocked_fwrite(nodal_totals.data(), sizeof(double), nodal_totals.size(), file);
    }
    if (gap_sampled()) {
      gap_values.resize(static_cast<size_t>(gap_value_count()));
      gap_flux_density_values(gap_values.data());
      blocked_fwrite(gap_values.data(), sizeof(double), gap_values.size(), file);
    }
    ++taken;
  }
  close_stored_steps(&steps);
  close_written_file(file);
  solutions_force_file = nullptr;
  if (taken < w->points) short_window(*w, taken, last_read);
  return length + width;
}

// Releases the pass's work records on every way out.
struct _WORK_RECORDS {
  _BLOCKED_FILE* spectra = nullptr;
  _BLOCKED_FILE* forces = nullptr;
  ~_WORK_RECORDS() {
    if (solutions_force_file == forces) solutions_force_file = nullptr;
    spectra = delete_file(spectra);
    forces = delete_file(forces);
    free_fft_buffers();
  }
};

}  // namespace

void transient_output_fft_control() {
  QVX_CHECK(output_step_sets.set_count > 0 && output_step_sets.sets != nullptr);
  const _OUTPUT_STEP_SET& set = output_step_sets.sets[0];
  _FFT_WINDOW w;
  w.points = set.step_interval;
  w.first_step = set.initial_step;
  w.last_step = set.last_step;
  check_line("nFFTPoints=" + std::to_string(w.points) + "\n");
  _WORK_RECORDS work;
  if (alloc_fft_buffers(w.points) != 0)
    fail_runtime_error("The FFT of " + std::to_string(w.points) +
                       " points cannot be set up: too little memory.\n");
  _BORROWED_SOLUTION borrowed;
  _ORDER_PASS pass;
  // The gap samples of every order phase (the order and its frequency with
  // AVERAGE), listed in "motorGapB.json".
  if (gap_sampled()) init_gap_flux_density_samples();
  if (post_fft != -1) {
    // The field: one spectrum per unknown.
    work.spectra = new_file("solutions_fft", 1);
    open_file(work.spectra, "w");
    check_line("FFT started\n");
    _FIELD_SAMPLES samples;
    samples.window = &w;
    const _SAMPLE_SOURCE source{field_rewind, field_next, &samples};
    open_stored_steps(&samples.steps, STORED_LATEST);
    const int32_t unknowns = samples.steps.unknowns;
    if (analysis_type.motion_sliding != 0) samples.sliding = moving_side_edge_count(&sliding_faces);
    samples.extended.assign(samples.sliding > 0 ? static_cast<size_t>(unknowns + samples.sliding) : 0,
                            0.0);
    const int64_t N = int64_t{unknowns} + samples.sliding;
    convert_series_to_spectra(source, N, w.points, &w.length, work.spectra, true);
    if (field_sources.count > 0) {
      pass.source_spectra =
          amplitude_spectra(samples.amplitudes, field_sources.count, w.points, w.length);
      pass.amplitudes.assign(static_cast<size_t>(field_sources.count), 0.0);
    }
    if (analysis_type.motion_coil != 0 && field_sources.count > 0) {
      std::vector<double> unit(static_cast<size_t>(w.points) * static_cast<size_t>(w.points),
                               0.0);
      for (int32_t m = 0; m < w.points; ++m)
        unit[static_cast<size_t>(m) * static_cast<size_t>(w.points) + static_cast<size_t>(m)] =
            1.0;
      pass.unit_spectra = amplitude_spectra(unit, w.points, w.points, w.length);
      pass.places = std::move(samples.places);
      pass.sample_amplitudes = samples.amplitudes;
    }
    close_stored_steps(&samples.steps);
    close_written_file(work.spectra);
    // The orders hold the moving-side edges' harmonics after the unknowns';
    // the rotor's stay in its own frame.
    if (samples.sliding > 0) assign_sliding_edge_unknowns(&sliding_faces, unknowns);
    check_line("result_calculation_fft started\n");
    pass.count = N;
    pass.field.assign(static_cast<size_t>(N > 0 ? N : 1), 0.0);
    pass.rate.assign(pass.field.size(), 0.0);
    solution = pass.field.data();
    second_solution = pass.rate.data();
    for_each_order(work.spectra, N, w.points, w.length, field_order, &pass);
    clear_coil_places();
  } else if (jxb_selected() || nodal_selected() || gap_sampled()) {
    check_line("force transient started\n");
    work.forces = new_file("solutions_force", 1);
    w.length = force_steps(&w, work.forces);
    check_line("FFT force started\n");
    int64_t R = 0;
    for (const _FORCE_GROUP& g : force_groups()) R += g.count;
    _FORCE_SAMPLES samples{work.forces, std::vector<double>(static_cast<size_t>(R))};
    work.spectra = new_file("solutions_force_fft", 1);
    open_file(work.spectra, "w");
    open_file(work.forces, "r");
    const _SAMPLE_SOURCE source{force_rewind, force_next, &samples};
    convert_series_to_spectra(source, R, w.points, &w.length, work.spectra, false);
    close_file(work.forces);
    close_written_file(work.spectra);
    check_line("result_calculation_force_fft started\n");
    pass.count = R;
    // Averaged, every order's amplitude record goes into the kind's one file.
    if (post_average != 0) open_fft_amplitude_files();
    for_each_order(work.spectra, R, w.points, w.length, force_order, &pass);
    if (post_average != 0) end_fft_amplitude_files();
  }
  write_output_json();
  write_gap_b_json();
  free_result_calculation();
}
