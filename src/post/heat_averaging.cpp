// Averages of Joule heat, source losses, magnetic energy and iron loss over
// the stored steps of a period.
#include "post/heat_averaging.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "circuit/circuit_rhs.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/initial_conditions.h"
#include "io/mesh_input_settings.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "mesh/meshed_model.h"
#include "option/deformation/deform_mesh_preparation.h"
#include "option/deformation/mesh_deformation.h"
#include "option/dynamic_motion/motion_block.h"
#include "option/dynamic_motion/motion_steps.h"
#include "fem/element_types.h"
#include "post/element_energy.h"
#include "post/field_values.h"
#include "post/h5_writer.h"
#include "post/heat_records.h"
#include "post/hysteresis_post_states.h"
#include "post/iron_loss.h"
#include "post/output_json.h"
#include "post/output_step.h"
#include "post/post_files.h"
#include "post/post_services.h"
#include "post/average_period.h"
#include "post/solution_services.h"
#include "post/stored_steps.h"
#include "post/velmo_writer.h"
#include "property/mat_property.h"
#include "property/material_input.h"
#include "property/thin_conductor.h"
#include "source/field_sources.h"
#include "source/magnet/magnetization_extremes.h"
#include "source/source_reports.h"
#include "source/source_services.h"

namespace {

// Q_AVERAGE asks for the averaged Joule-heat table; HEAT does too.
bool heat_selected() {
  return print_output.q_average != 0 || print_output.heat != 0 ||
         (post_file_heat != 0 && post_data_format != 0);
}

// The HEAT record of every interval, its elements' mean heat.
bool heat_record_selected() { return post_file_heat != 0 && post_data_format != 0; }

// The maxima of the magnets' demagnetization indicators over each interval.
bool extremes_selected() { return post_data_format != 0 && post_file_magnetization == 2; }

// What the averaging cannot evaluate in this build ends the job before any
// step is read.
void refuse_missing_pieces() {
  if (averaged_iron_loss_selected() && print_output.iron_loss != 1)
    heat_averaging_missing("the iron losses of IRON_LOSS types other than 1");
  if (print_output.magnetic_energy != 0 && electric_field_terms())
    heat_averaging_missing("the electric energies");
}

bool any_source_loss() {
  for (int32_t i = 0; i < field_sources.count; ++i)
    if (field_source_at(i)->joule_loss != 0.0) return true;
  return false;
}

void print_interval_banner(FILE* out, int32_t first, int32_t last, double span) {
  const std::string stars(104, '*');
  char text[160];
  std::snprintf(text, sizeof text, "*              Averages over steps %5d to %5d    Period %18.10e sec",
                first, last, span);
  std::string line(text);
  line.resize(103, ' ');
  std::fprintf(out, "%s\n%s*\n%s\n\n", stars.c_str(), line.c_str(), stars.c_str());
}

// Sums of one interval.
struct _INTERVAL_SUMS {
  int32_t steps = 0;
  int32_t first_step = 0;
  double start_time = 0.0;  // time of the stored step before the first
  double heat = 0.0, energy = 0.0;
  std::vector<double> material_heat, material_energy, material_coenergy;
  std::vector<double> step_material_heat, element_scratch;
  // With the HEAT record: the heat per element summed over the interval's
  // steps (the sources' included), and one step's eddy heat.
  std::vector<double> element_heat, step_element_heat;
  // The stored vectors of the interval and their times, for the iron loss.
  std::vector<double> samples, sample_times;
  // With COIL sources: every field source's amplitude at each stored step,
  // the coils' part that the samples hold on their regions' boundaries.
  std::vector<double> sample_amplitudes;
  // The iron-loss elements at a sliding face: their edges take other
  // unknowns at each position, so each step's edge values are kept per
  // element, in the element's own mesh and frame. own_offset: where an
  // element's values start in a step's own_width values (-1: none).
  std::vector<int32_t> own_elements;
  std::vector<int64_t> own_offset;
  int64_t own_width = 0;
  std::vector<double> own_samples;
  bool half = false;  // AVERAGE -1: the first half of a period
  // Jiles-Atherton materials: the energy of their histories at the stored
  // step before the interval; at its end the difference is the loss.
  std::vector<double> history_start, history_end;
};

void clear_sums(_INTERVAL_SUMS* s) {
  s->steps = 0;
  s->heat = s->energy = 0.0;
  s->samples.clear();
  s->sample_times.clear();
  s->sample_amplitudes.clear();
  s->own_samples.clear();
  std::fill(s->material_heat.begin(), s->material_heat.end(), 0.0);
  std::fill(s->material_energy.begin(), s->material_energy.end(), 0.0);
  std::fill(s->element_heat.begin(), s->element_heat.end(), 0.0);
  std::fill(s->material_coenergy.begin(), s->material_coenergy.end(), 0.0);
  clear_source_joule_loss();
}

void add_step(_INTERVAL_SUMS* s, const _STORED_STEPS& step) {
  const double dt = step.dt;
  const size_t materials = static_cast<size_t>(no_mat_ids > 0 ? no_mat_ids : 0);
  const bool record = heat_record_selected();
  if (heat_selected()) {
    s->heat += average_joule_heat_in_elements(v_elements, no_v_elements,
                                              record ? s->step_element_heat.data() : nullptr,
                                              s->step_material_heat.data(), dt);
    // The surface materials (thin conductors) follow the volume materials.
    double* surface = s->step_material_heat.data() + materials;
    std::fill(surface, surface + no_smat_ids, 0.0);
    // The faces' powers follow the elements' in the record's heat array.
    if (no_thin_conductors > 0)
      s->heat += thin_conductor_joule_power(
          surface, record ? s->step_element_heat.data() + no_v_elements : nullptr);
    for (size_t k = 0; k < materials + static_cast<size_t>(no_smat_ids); ++k)
      s->material_heat[k] += s->step_material_heat[k];
    const size_t rows =
        static_cast<size_t>(no_v_elements) + static_cast<size_t>(no_thin_conductors);
    for (size_t e = 0; record && e < rows; ++e) s->element_heat[e] += s->step_element_heat[e];
  }
  if (analysis_type.analysis_thermal == 0)
    add_source_joule_heat(record ? s->element_heat.data() : s->element_scratch.data());
  if (print_output.magnetic_energy != 0) {
    s->energy += calculate_magnetic_energy(v_elements, no_v_elements);
    for (size_t k = 0; k < materials; ++k) {
      s->material_energy[k] += magnetic_energy_per_material[k];
      s->material_coenergy[k] += magnetic_coenergy_per_material[k];
    }
  }
  if (averaged_iron_loss_selected()) {
    s->samples.insert(s->samples.end(), step.present.begin(), step.present.begin() + step.unknowns);
    s->sample_times.push_back(step.time);
    // Each with the links of the step it was solved at.
    const size_t first = s->own_samples.size();
    s->own_samples.resize(first + static_cast<size_t>(s->own_width), 0.0);
    for (const int32_t e : s->own_elements)
      element_edge_values_of(&v_elements[e], step.present.data(),
                             s->own_samples.data() + first + s->own_offset[static_cast<size_t>(e)]);
    if (field_sources.coil_source_present != 0)
      for (int32_t i = 0; i < field_sources.count; ++i)
        s->sample_amplitudes.push_back(field_source_at(i)->amplitude);
  }
  ++s->steps;
}

bool hysteresis_material(int32_t k) {
  const _MAGNETIC_PROPERTY* law = mat_properties[k].magnetic;
  return law != nullptr &&
         (law->kind == MAGNETIC_JILES_ATHERTON || law->kind == MAGNETIC_PLAY_MODEL);
}

// sum_n w_n x_n of one slot of L samples (slot j of sample n at
// samples[n stride + j]) with the complex weights w_n (pairs).
void weighted_sample_sum(const std::vector<double>& weights, int32_t L, const double* samples,
                         size_t stride, size_t j, double* re, double* im) {
  *re = *im = 0.0;
  for (int32_t n = 0; n < L; ++n) {
    const double x = samples[static_cast<size_t>(n) * stride + j];
    *re += weights[2 * static_cast<size_t>(n)] * x;
    *im += weights[2 * static_cast<size_t>(n) + 1] * x;
  }
}

// Iron loss of the interval as the sum of the Steinmetz-type losses of its
// harmonics. The L stored vectors x_n at times t_n of a period T starting
// at t_0 give the phasor of order k (x = Re(V e^{j k w t}), w = 2 pi / T)
//   V_k = (2 / L) sum_n x_n e^{-j k w (t_n - t_0)},
// halved at k = L/2. Over the first half of a period (AVERAGE -1) T is
// twice the interval and the field is taken as half-wave symmetric,
// x(t + T/2) = -x(t): the even orders vanish and the odd ones take the
// same sum over the half.
void print_interval_iron_loss(FILE* out, const _INTERVAL_SUMS& s, int32_t unknowns, bool half,
                              int32_t step) {
  const int32_t L = s.steps;
  const double span = s.sample_times.back() - s.start_time;
  const double T = (half ? 2.0 : 1.0) * span;
  const int32_t orders = half ? L : L / 2;
  std::fill(element_iron_loss_values, element_iron_loss_values + 2 * static_cast<size_t>(std::max(no_v_elements, 1)), 0.0);
  std::fill(material_iron_loss, material_iron_loss + 2 * static_cast<size_t>(std::max(no_mat_ids, 1)), 0.0);
  if (T > 0.0) {
    std::vector<double> V(2 * static_cast<size_t>(unknowns > 0 ? unknowns : 1), 0.0);
    std::vector<double> weights(2 * static_cast<size_t>(L), 0.0);
    // The coils' part of harmonic k is the same sum over the sources'
    // amplitudes; in a coil's region its field joins the harmonic's.
    const size_t sources = s.sample_amplitudes.empty() ? 0 : static_cast<size_t>(field_sources.count);
    std::vector<double> coil_re(sources, 0.0), coil_im(sources, 0.0);
    const size_t own_width = static_cast<size_t>(s.own_width);
    std::vector<double> own_pairs(2 * own_width, 0.0);
    const _OWN_EDGE_PHASORS own{s.own_offset.data(), own_pairs.data()};
    for (int32_t k = 1; k <= orders; ++k) {
      if (half && k % 2 == 0) continue;
      if (half && k == L) continue;  // beyond the orders that 2L samples resolve
      const double scale = !half && 2 * k == L ? 1.0 / L : 2.0 / L;
      for (int32_t n = 0; n < L; ++n) {
        const double theta = 2.0 * M_PI * k * (s.sample_times[static_cast<size_t>(n)] - s.start_time) / T;
        weights[2 * static_cast<size_t>(n)] = scale * std::cos(theta);
        weights[2 * static_cast<size_t>(n) + 1] = -scale * std::sin(theta);
      }
      // Each thread sums the samples of its own unknowns, in sample order.
#pragma omp parallel
      {
        const int32_t threads = omp_get_num_threads(), t = omp_get_thread_num();
        const int32_t chunk = (unknowns + threads - 1) / threads;
        const int32_t begin = std::min(t * chunk, unknowns), end = std::min((t + 1) * chunk, unknowns);
        for (int32_t i = begin; i < end; ++i)
          weighted_sample_sum(weights, L, s.samples.data(), static_cast<size_t>(unknowns),
                              static_cast<size_t>(i), &V[2 * static_cast<size_t>(i)],
                              &V[2 * static_cast<size_t>(i) + 1]);
      }
      for (size_t i = 0; i < sources; ++i)
        weighted_sample_sum(weights, L, s.sample_amplitudes.data(), sources, i, &coil_re[i],
                            &coil_im[i]);
      // The same sum over each own element's edge values.
      for (size_t j = 0; j < own_width; ++j)
        weighted_sample_sum(weights, L, s.own_samples.data(), own_width, j, &own_pairs[2 * j],
                            &own_pairs[2 * j + 1]);
      fft_iron_loss(k, k / T, V.data(), sources > 0 ? coil_re.data() : nullptr,
                    sources > 0 ? coil_im.data() : nullptr, own_width > 0 ? &own : nullptr);
    }
  }
  // A hysteresis material's hysteresis loss is that of its loops.
  const double f = mesh_symmetry_factor != 0.0 ? mesh_symmetry_factor : 1.0;
  for (int32_t k = 0; hysteresis_post_states_open() && k < no_mat_ids; ++k)
    if (hysteresis_material(k))
      material_iron_loss[2 * k + 1] = s.history_end[static_cast<size_t>(k)] / f;
  print_total_iron_loss(out);
  if (post_file_iron_loss != 0 && post_data_format != 0) {
    const VELMO_STEP_FRAME frame(step, span);
    write_iron_loss_record(iron_loss_file, step, span);
  }
}

// The loss of the hysteresis materials over the interval: the energy
// their histories took in, int H . dB dV from the step before the interval
// to its last step, over the span. Over a whole period the field returns to
// where it started and the stored part with it, so this is the area of the
// B-H loops times the volumes per period. With the iron loss listed, it is
// the hysteresis loss of these materials there too (their loop, not the
// coefficients of a Steinmetz-type law), else it fills the result
// document's iron-loss rows of its own.
void print_hysteresis_loss(FILE* out, _INTERVAL_SUMS* s, double span) {
  hysteresis_energy_per_material(s->history_end.data());
  const double f = mesh_symmetry_factor != 0.0 ? mesh_symmetry_factor : 1.0;
  const bool in_iron_loss = averaged_iron_loss_selected();
  std::fprintf(out, jiles_atherton_used != 0
                       ? "\n*** Hysteresis loss of the Jiles-Atherton materials  **********************\n"
                       : "\n*** Hysteresis loss of the play-model materials  **************************\n");
  std::fprintf(out, "        MAT No.       Q (W)\n");
  double total = 0.0;
  for (int32_t k = 0; k < no_mat_ids; ++k) {
    const size_t i = static_cast<size_t>(k);
    const double q = span > 0.0 ? f * (s->history_end[i] - s->history_start[i]) / span : 0.0;
    s->history_end[i] = q;
    if (!in_iron_loss) json_add_iron_loss(k, mat_properties[k].mat_id, {0.0, q});
    if (!hysteresis_material(k)) continue;
    total += q;
    std::fprintf(out, "         %4d      ", mat_properties[k].mat_id);
    std::fprintf(out, post_wide != 0 ? "%16.8e" : "%11.4e", q);
    std::fputc('\n', out);
  }
  if (!in_iron_loss) json_add_iron_loss(no_mat_ids, 0, {0.0, total});
  std::fprintf(out, "        Total      ");
  std::fprintf(out, post_wide != 0 ? "%16.8e" : "%11.4e", total);
  std::fprintf(out, "\n\n");
}

void print_interval(FILE* out, _INTERVAL_SUMS* s, int32_t last_step, double end_time, int32_t unknowns) {
  const double factor = 1.0 / s->steps;
  const double span = end_time - s->start_time;
  print_interval_banner(out, output_step_no + s->first_step, output_step_no + last_step, span);
  json_add_step_time(output_step_no + last_step, span);
  const size_t materials = static_cast<size_t>(no_mat_ids > 0 ? no_mat_ids : 0);
  if (heat_selected()) {
    for (size_t k = 0; k < materials + static_cast<size_t>(no_smat_ids); ++k)
      s->step_material_heat[k] = factor * s->material_heat[k];
    const bool sources_listed = analysis_type.analysis_thermal == 0 && any_source_loss();
    print_total_joule_loss(out, factor * s->heat, s->step_material_heat.data(),
                           s->step_material_heat.data() + materials,
                           sources_listed ? listed_source_joule_loss(factor) : 0.0);
  }
  if (analysis_type.analysis_thermal == 0 && any_source_loss()) print_source_joule_loss_scaled(factor);
  if (print_output.magnetic_energy != 0) {
    for (size_t k = 0; k < materials; ++k) {
      magnetic_energy_per_material[k] = factor * s->material_energy[k];
      magnetic_coenergy_per_material[k] = factor * s->material_coenergy[k];
    }
    print_total_magnetic_energy(out, factor * s->energy);
  }
  if (hysteresis_post_states_open()) print_hysteresis_loss(out, s, span);
  if (averaged_iron_loss_selected())
    print_interval_iron_loss(out, *s, unknowns, s->half, output_step_no + last_step);
  if (heat_record_selected()) {
    for (double& h : s->element_heat) h *= factor;
    const VELMO_STEP_FRAME frame(output_step_no + last_step, span);
    write_heat_record(heat_file, output_step_no + last_step, span, s->element_heat.data());
    xdmf_write_time_series(output_step_no + last_step, span);
  }
  std::fflush(out);
}

}  // namespace

bool averaged_iron_loss_selected() {
  return print_output.iron_loss != 0 || (post_file_iron_loss != 0 && post_data_format != 0);
}

_AVERAGING_INTERVALS averaging_intervals(int32_t average) {
  QVX_CHECK(output_step_sets.set_count > 0 && output_step_sets.sets != nullptr);
  const _OUTPUT_STEP_SET& set = output_step_sets.sets[0];
  _AVERAGING_INTERVALS r;
  r.first_step = set.initial_step;
  r.period = std::max(1, set.step_interval);
  r.length = average == -1 ? std::max(1, r.period / 2) : r.period;
  r.count = 1;
  while (static_cast<int64_t>(r.first_step) + static_cast<int64_t>(r.count) * r.period + r.length - 1 <=
         set.last_step)
    ++r.count;
  return r;
}

int32_t averaging_interval_of(const _AVERAGING_INTERVALS& r, int32_t step) {
  if (step < r.first_step) return -1;
  const int64_t offset = static_cast<int64_t>(step) - r.first_step;
  const int64_t k = offset / r.period;
  if (k >= r.count || offset % r.period >= r.length) return -1;
  return static_cast<int32_t>(k);
}

void heat_averaging() {
  refuse_missing_pieces();
  refuse_averaging_interval_of_no_common_period(1);
  FILE* out = output_file != nullptr ? output_file->stream : nullptr;
  if (out == nullptr) return;
  const _AVERAGING_INTERVALS intervals = averaging_intervals(post_average);
  _INTERVAL_SUMS sums;
  sums.half = post_average == -1;
  const size_t materials = static_cast<size_t>(no_mat_ids > 0 ? no_mat_ids : 1);
  // Heat: the volume materials, then the surface materials.
  const size_t heat_slots = static_cast<size_t>(no_mat_ids) + static_cast<size_t>(no_smat_ids) + 1;
  sums.material_heat.assign(heat_slots, 0.0);
  sums.material_energy.assign(materials, 0.0);
  sums.material_coenergy.assign(materials, 0.0);
  sums.step_material_heat.assign(heat_slots, 0.0);
  const int64_t elements = static_cast<int64_t>(no_v_elements) + no_thin_conductors + no_shell_coils;
  sums.element_scratch.assign(static_cast<size_t>(elements > 0 ? elements : 1), 0.0);
  if (heat_record_selected()) {
    sums.element_heat.assign(sums.element_scratch.size(), 0.0);
    sums.step_element_heat.assign(sums.element_scratch.size(), 0.0);
  }
  if (print_output.magnetic_energy != 0 && magnetic_energy_per_material == nullptr) alloc_magnetic_energy();
  clear_source_joule_loss();
  // The loss arrays, and the "iron_loss" file when selected, serve every
  // interval.
  if (averaged_iron_loss_selected()) {
    open_iron_loss_output(1);
    if (analysis_type.motion_sliding != 0) {
      sums.own_offset.assign(static_cast<size_t>(std::max(no_v_elements, 1)), -1);
      for (int32_t e = 0; e < no_v_elements; ++e)
        if ((v_elements[e].flags & V_ELEMENT_SLIDE) != 0 && element_has_iron_loss(v_elements[e])) {
          sums.own_offset[static_cast<size_t>(e)] = sums.own_width;
          sums.own_width += v_elements[e].type->edge_count;
          sums.own_elements.push_back(e);
        }
    }
  }
  // The only record files of an averaged run: field records of single
  // steps are refused with the input.
  const bool extremes = extremes_selected();
  const bool records = heat_record_selected() || extremes;
  if (records) open_result_files();
  struct ExtremesScope {
    bool on;
    explicit ExtremesScope(bool selected) : on(selected) {
      if (on) allocate_magnetization_extremes();
    }
    ~ExtremesScope() {
      if (on) free_magnetization_extremes();
    }
  } extremes_scope(extremes);

  // The reader turns AVERAGE -2 into -1 on its first entry; the setting
  // itself comes back afterwards, also when the pass fails.
  struct RestoredSetting {
    int32_t value = post_average;
    ~RestoredSetting() { post_average = value; }
  } average;
  post_average = -2;
  // Each step of a period weighs with its backward difference, so that the
  // differences of one period span it whole, whatever TIME_DIFF says.
  const int32_t scheme =
      run_stored_step_scheme() == STORED_LATEST ? STORED_LATEST : STORED_BACKWARD;
  // A deforming mesh takes each stored step in the shape of that step.
  if (analysis_type.motion_deform != 0) start_mesh_deformation();
  const ScopeExit restore_nodes([] {
    if (analysis_type.motion_deform != 0) restore_original_nodes();
  });
  _STORED_STEPS steps;
  open_stored_steps(&steps, scheme);
  HysteresisPostStates states;
  sums.history_start.assign(materials, 0.0);
  sums.history_end.assign(materials, 0.0);
  int32_t listed = 0, open_interval = -1, last_read = -1;
  while (next_stored_step(&steps) == 1) {
    const int32_t k = steps.ready ? averaging_interval_of(intervals, steps.step) : -1;
    if (k >= 0) {
      build_stored_state(&steps);
      if (k != open_interval) {
        clear_sums(&sums);
        open_interval = k;
        sums.first_step = steps.step;
        // The interval spans its first step whole: a first stored step, or
        // any load step of a static run, has no stored step before it to
        // take the step's length from.
        sums.start_time = steps.dt != 0.0 ? steps.time - steps.dt : step_time(steps.step - 1);
        // The histories at the stored step before the interval (the run's
        // step 0 before the first stored step of a static run).
        if (hysteresis_post_states_open()) {
          const bool before = steps.filled >= 2;
          load_hysteresis_post_states(before ? steps.slot_step[steps.filled - 2] : 0,
                                      before ? steps.slot_time[steps.filled - 2] : std::nan(""));
          hysteresis_energy_per_material(sums.history_start.data());
        }
      }
      load_hysteresis_post_states(steps.step, steps.time);
      if (field_sources.count > 0) set_source_amplitudes(steps.time);
      // Moving coils add their field where they stood at the step, and a deforming mesh has
      // the step's shape; parts driven by the field force stood where the run's history
      // puts them.
      if (analysis_type.dynamic_motion_on != 0) restore_dynamic_motion_step(steps.step, steps.time);
      if (analysis_type.motion_coil != 0 || analysis_type.motion_deform != 0)
        update_motions(steps.time);
      if (analysis_type.motion_deform != 0) deform_nodes();
      // Circuit series carry the supply currents of the step.
      update_circuit_currents(steps.time, steps.present.data());
      add_step(&sums, steps);
      if (extremes) update_magnetization_extremes();
      const int32_t last = intervals.first_step + k * intervals.period + intervals.length - 1;
      if (steps.step == last) {
        print_interval(out, &sums, last, steps.time, steps.unknowns);
        if (extremes) write_magnetization_extremes(magnetization_file, output_step_no + last, steps.time);
        ++listed;
        open_interval = -1;
      }
    }
    last_read = steps.step;
    if (listed == intervals.count) break;
  }
  close_stored_steps(&steps);
  const bool read_any = post_average == -1;
  if (listed < intervals.count) {
    const int32_t missing_step = read_any && last_read >= 0 ? last_read + 1 : intervals.first_step;
    std::fprintf(out, "\n****  time step %d cannot be read from file_solutions ****\n", missing_step);
    std::fflush(out);
  }
  clear_source_joule_loss();
  if (averaged_iron_loss_selected()) close_iron_loss_output();
  if (records) end_result_files();
}
