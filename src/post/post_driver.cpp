// The post-processing phase: set-up, the per-step driver, and the passes
// over the stored steps of static, transient and AC runs.
#include "post/displacement_record.h"
#include "option/deformation/deform_mesh_preparation.h"
#include "option/deformation/mesh_deformation.h"
#include "post/post_driver.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "analysis/conductor_charges.h"
#include "analysis/dc_work_vector.h"
#include "matrix/step_services.h"
#include "analysis/scalar_analysis.h"
#include "basic/allocation.h"
#include "basic/failure.h"
#include "circuit/circuit_rhs.h"
#include "controller/gui_bridge.h"
#include "fem/element_geometry.h"
#include "io/analysis_type.h"
#include "io/execution_control.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/initial_conditions.h"
#include "io/post_settings.h"
#include "io/potential_gauge.h"
#include "io/print_output.h"
#include "io/time_axis.h"
#include "mesh/meshed_model.h"
#include "post/ac_averages.h"
#include "post/b_integration.h"
#include "post/coil_forces.h"
#include "post/element_energy.h"
#include "post/fft_post.h"
#include "post/field_records.h"
#include "post/field_values.h"
#include "post/gap_flux_density.h"
#include "post/flux_quantities.h"
#include "post/force_csv.h"
#include "post/force_records.h"
#include "post/forces.h"
#include "post/h5_writer.h"
#include "post/heat_averaging.h"
#include "source/magnet/magnetization_extremes.h"
#include "post/heat_records.h"
#include "post/iron_loss.h"
#include "post/output_json.h"
#include "post/output_step.h"
#include "post/post_files.h"
#include "post/post_services.h"
#include "option/dynamic_motion/motion_block.h"
#include "fem/element_types.h"
#include "post/rotor_frame.h"
#include "boundary/sliding_face_helpers.h"
#include "source/magnet/magnetization_output.h"
#include "post/post_writers.h"
#include "post/solution_services.h"
#include "post/solutions_file.h"
#include "post/solved_input.h"
#include "post/stored_steps.h"
#include "post/hysteresis_post_states.h"
#include "post/prostar_writer.h"
#include "post/velmo_writer.h"
#include "potential/compact_storage.h"
#include "potential/node_potentials.h"
#include "potential/potentials_file.h"
#include "potential/unknown_numbering.h"
#include "property/mat_property.h"
#include "property/material_sources.h"
#include "property/thin_conductor.h"
#include "source/field_sources.h"
#include "source/network/network_currents.h"
#include "source/network/network_results.h"
#include "source/network/network_model.h"
#include "source/network/network_rotor_parts.h"
#include "source/source_reports.h"
#include "source/source_services.h"
#include "source/source_vectors.h"
#include "property/temperature_depend/sigma_curves.h"
#include "property/temperature_depend/temperature.h"
#include "property/temperature_depend/temperature_file.h"
#include "analysis/temperature_steps.h"
#include "option/dynamic_motion/motion_steps.h"

double* element_heat = nullptr;
double* b_integ_values = nullptr;
// The coil-force parts of the COIL_FORCE post file (3 per part).
double* coil_force_points = nullptr;
double* material_heat = nullptr;
double total_heat = 0.0;

namespace {

FILE* listing() { return output_file != nullptr ? output_file->stream : nullptr; }

bool heat_selected() {
  return print_output.heat != 0 || (post_file_heat != 0 && post_data_format != 0);
}

bool force_selected() {
  return print_output.force_j_b != 0 || print_output.force_nodal != 0 ||
         (post_data_format != 0 && (post_file_force_j_b != 0 || post_file_force_nodal != 0));
}

// POST_FFT -1 keeps the force records out of the per-step files.
bool jxb_records_selected() { return post_data_format != 0 && post_file_force_j_b != 0 && post_fft != -1; }
bool nodal_force_records_selected() {
  return post_data_format != 0 && post_file_force_nodal != 0 && post_fft != -1;
}


void print_edge_potentials(FILE* out) {
  std::fprintf(out, "\n*** Edge potentials  **********************\n");
  for (int32_t i = 0; i < no_edges; ++i)
    std::fprintf(out, "  %8d  %14.5e\n", edges[i].number, edge_unknown_value(0, &edges[i]));
}

void print_node_potentials(FILE* out) {
  std::fprintf(out, "\n*** Node potentials  **********************\n");
  for (int32_t i = 0; i < no_nodes; ++i)
    std::fprintf(out, "  %8d  %14.5e\n", nodes[i].number, node_scalar_potential(&nodes[i], 0.0));
}



}  // namespace

bool phase_in_range(double phi, double last) {
  if (phi <= last) return true;
  if (last != 0.0) return std::fabs(phi / last - 1.0) < 1e-6;
  return std::fabs(phi) < 1e-20;
}

void print_step_banner(FILE* out, int32_t step, double time) {
  const std::string stars(104, '*');
  std::fprintf(out, "%s\n", stars.c_str());
  std::fprintf(out,
               "*                            Step No. %5d    Time %18.10e sec                    "
               "         *\n",
               step, time);
  std::fprintf(out, "%s\n\n", stars.c_str());
}

void setup_result_calculation() {
  json_set_post_data_list();
  if (mag_flux_loops.present != 0) setup_flux_loops();
  if (cur_flux_surfaces.write_option != 0) setup_current_flux_surfaces();
  if (print_output.b_integ != 0) {
    if (b_integ_points.input_mesh != 0) b_integ_missing();
    free_and_null(&b_integ_values);
    const int32_t n = b_integ_points.point_count;
    b_integ_values = double_calloc(3 * static_cast<size_t>(n > 0 ? n : 1), __FILE__, __LINE__);
  }
  if (post_data_format != 0 && post_file_force_nodal != 0) mark_nodal_force_output_nodes();
  if (force_selected()) {
    bind_force_signals();
    alloc_force_arrays();
  }
  // The surface-force file gets the geometry once and the rows of every
  // output step of the NFOR record.
  if (post_data_format != 0 && post_file_force_nodal != 0 && force_regions.surface_force != nullptr)
    open_surface_force_file(post_writers);
  if (force_csv_selected()) open_force_csv();
  refuse_unbuilt_post_output();
  if (post_data_format != 0 && post_file_coil_force != 0) {
    refuse_unusable_coil_force_request();
    free_and_null(&coil_force_points);
    const int32_t parts = count_coil_force_points();
    coil_force_points = double_calloc(3 * static_cast<size_t>(parts > 0 ? parts : 1), __FILE__, __LINE__);
  }
  if (heat_selected()) {
    free_and_null(&element_heat);
    free_and_null(&material_heat);
    const int64_t elements = static_cast<int64_t>(no_v_elements) + no_thin_conductors + no_shell_coils;
    element_heat = double_calloc(static_cast<size_t>(elements > 0 ? elements : 1), __FILE__, __LINE__);
    const int64_t materials = static_cast<int64_t>(no_mat_ids) + no_smat_ids;
    material_heat = double_calloc(static_cast<size_t>(materials > 0 ? materials : 1), __FILE__, __LINE__);
  }
  if (print_output.magnetic_energy != 0) alloc_magnetic_energy();
  if (print_output.magnetic_energy != 0 && electric_field_terms()) alloc_electric_energy();
  if (analysis_type.analysis_variant != 0) setup_conductor_surface_faces();
}

void result_calculation(int32_t step, double time, double dt) {
  FILE* out = listing();
  if (out == nullptr) return;
  // The step's solution stays as it is until the step's results are out.
  build_edge_value_table();
  const ScopeExit drop_edge_values([] { free_edge_value_table(); });
  print_step_banner(out, step, time);
  json_add_step_time(step, time);
  collect_gap_flux_density(step, time);
  if (post_fft == 0) {
    if (analysis_type.analysis_thermal == 0) {
      print_sources_table();
      print_source_joule_loss();
    }
    // Moving coils need no turning: their field is evaluated where their
    // motions put them at the step's time. Sliding and deforming runs list
    // only what needs no turning (the input refused the rest).
  }
  if (print_output.a != 0) print_edge_potentials(out);
  if (print_output.v != 0 && analysis_type.analysis_static == 0) print_node_potentials(out);
  if (mag_flux_loops.present != 0) calculate_flux_loops(time);
  if (cur_flux_surfaces.write_option != 0) calculate_current_fluxes(time);
  if (surface_charges_listed()) {
    calculate_surface_charges();
    print_surface_charges(out);
  }
  if (print_output.b_integ != 0 && b_integ_values != nullptr) {
    B_by_v_element_integration(b_integ_values);
    append_b_integ_rows(b_integ_values);
  }
  if (heat_selected()) {
    total_heat = average_joule_heat_in_elements(v_elements, no_v_elements, element_heat,
                                                material_heat, dt);
    // Surface materials follow the volume materials in material_heat.
    if (no_thin_conductors > 0) {
      std::fill(material_heat + no_mat_ids, material_heat + no_mat_ids + no_smat_ids, 0.0);
      total_heat +=
          thin_conductor_joule_power(material_heat + no_mat_ids, element_heat + no_v_elements);
    }
    // The sources' losses are those print_source_joule_loss listed above.
    const bool sources_listed = post_fft == 0 && analysis_type.analysis_thermal == 0;
    print_total_joule_loss(out, total_heat, material_heat, material_heat + no_mat_ids,
                           sources_listed ? listed_source_joule_loss(1.0) : 0.0);
  }
  if (print_output.magnetic_energy != 0) {
    const double total = calculate_magnetic_energy(v_elements, no_v_elements);
    print_total_magnetic_energy(out, total);
    if (electric_field_terms())
      print_total_electric_energy(out, calculate_electric_energy(v_elements, no_v_elements));
  }
  // The force records of the post files take the forces of this step too.
  if (print_output.force_j_b != 0 || jxb_records_selected()) {
    calculate_force_J_B(element_force, thin_conductor_force, shell_coil_force, node_jxb_force);
    if (print_output.force_j_b != 0) print_total_jb_forces(out);
  }
  if (print_output.force_nodal != 0 || nodal_force_records_selected()) {
    calculate_nodal_forces(node_nodal_force, element_nodal_force, thin_conductor_nodal_force,
                           shell_coil_nodal_force);
    if (print_output.force_nodal != 0) {
      print_total_nodal_forces(out);
      if (force_regions.region_list != nullptr) print_region_forces(out);
      write_force_csv_rows(time);
    }
  }
  std::fflush(out);
}

void output_result_files(int32_t step, double time, double) {
  if (post_data_format == 0) return;
  build_edge_value_table();
  const ScopeExit drop_edge_values([] { free_edge_value_table(); });
  const VELMO_STEP_FRAME frame(step, time);
  if (post_file_magnetic != 0) write_flux_density_record(magnetic_file, step, time);
  if (post_file_current != 0) write_current_density_record(current_file, step, time);
  if (post_file_magnetization != 0) write_magnetization_record(magnetization_file, step, time);
  if (jxb_records_selected())
    write_lorentz_force_record(force_j_b_file, step, time, element_force, thin_conductor_force,
                               shell_coil_force, node_jxb_force);
  if (post_file_coil_force != 0 && coil_force_points != nullptr) {
    calculate_coil_forces(coil_force_points);
    output_coil_element_forces(coil_force_points, coil_force_file, step, time);
  }
  if (nodal_force_records_selected())
    write_nodal_force_record(force_file, step, time, node_nodal_force, element_nodal_force,
                             thin_conductor_nodal_force, shell_coil_nodal_force);
  // The record carries the conductor sources' heat besides the eddy heat
  // that result_calculation put into element_heat for this step.
  if (post_file_heat != 0 && element_heat != nullptr && analysis_type.analysis_thermal == 0) {
    if (analysis_type.analysis_electric != 2) add_source_joule_heat(element_heat);
    write_heat_record(heat_file, step, time, element_heat);
  }
  if (post_fft == 0 && post_file_disp != 0 &&
      (analysis_type.motion_deform != 0 || analysis_type.motion_coil != 0 ||
       analysis_type.motion_sliding != 0))
    write_displacement_record(disp_file, step, time);
  // The phases of the FFT orders repeat their step numbers order by order:
  // they are no time series.
  if (post_fft == 0) xdmf_write_time_series(step, time);
}

void free_result_calculation() {
  free_conductor_charge_records();
  if (mag_flux_loops.present != 0) free_flux_loops();
  free_current_flux_data();
  free_and_null(&b_integ_values);
  free_and_null(&coil_force_points);
  free_and_null(&element_heat);
  free_and_null(&material_heat);
  free_magnetic_energy();
  free_electric_energy();
  free_nodal_force_data(1);
  close_surface_force_file();
  close_force_csv();
  close_iron_loss_output();
  free_magnetization_extremes();
}

void ac_phase_fields(int32_t n, const double* x, double phi, double omega, const uint8_t* mask,
                     double* real_field, double* rate) {
  const double c = std::cos(phi), s = std::sin(phi);
  for (int32_t i = 0; i < n; ++i) {
    const double a = x[2 * static_cast<size_t>(i)], b = x[2 * static_cast<size_t>(i) + 1];
    real_field[i] = a * c - b * s;
    rate[i] = mask != nullptr && mask[i] == 0 ? real_field[i] : -omega * (a * s + b * c);
  }
}
// The field kernels read the run's solution pointers; during a pass they point
// into vectors owned by the pass. The guard puts them back on every way out,
// so a job that fails in its post-processing leaves no pointer into freed
// storage for the next job of the same process to free again.
struct BorrowedSolutionPointers {
  bool owns_given = false;
  ~BorrowedSolutionPointers() {
    solution = nullptr;
    second_solution = nullptr;
    if (owns_given) given_potentials = nullptr;
  }
};


namespace {
// The length of the solve's step n (numbered from 1 through the step groups; a run continued
// from a stored step is refused beside what needs it).
double solved_step_length(int32_t n) {
  int32_t first = 1;
  for (int32_t g = 0; g < step_group_count; ++g) {
    if (n < first + step_groups[g].no_steps || g + 1 == step_group_count)
      return step_groups[g].delta_time;
    first += step_groups[g].no_steps;
  }
  fail_logic_error("The run has no time steps.\n");
}

// The work vector and the coils' values by edge of a POTENTIAL 4 pass.
void release_coil_values_by_edge() {
  free_dc_work_vector();
  for (int32_t i = 0; i < field_sources.count; ++i)
    if (field_source_at(i)->kind == SOURCE_COIL && field_source_at(i)->kind_data != nullptr)
      free_coil_work_array(field_source_at(i));
}

// A rotor's conductors see the field change at the slip frequency: the
// time derivative of its own unknowns takes the slip of its SLIDE_MOTION.
// Empty when no rotor slips.
std::vector<double> rotor_slip_of_unknowns(int32_t n) {
  std::vector<double> slip;
  if (analysis_type.motion_sliding == 0) return slip;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    const double factor = rotor_frequency_factor(e);
    if (factor == 1.0) continue;
    if (slip.empty()) slip.assign(static_cast<size_t>(n > 0 ? n : 1), 1.0);
    const auto mark = [&](const _UNKNOWN_LIST* list) {
      for (uint32_t k = 0; list != nullptr && k < list->count; ++k) {
        const int32_t u = list->links[k].unknown;
        // The interface unknowns are the gap's, in neither frame: a rotor's
        // element takes them at its slip where it reads them (element_E_at_point).
        if (u >= 1 && u <= no_unknowns && u <= n) slip[static_cast<size_t>(u - 1)] = factor;
      }
    };
    for (int32_t j = 0; e.edges != nullptr && j < e.type->edge_count; ++j) mark(e.edges[j]->unknowns);
    for (int32_t j = 0; j < e.type->node_count; ++j) mark(e.nodes[j]->unknowns);
  }
  // So do the loops of a network's part that feeds a rotor series.
  const std::vector<uint8_t> rotor = network_rotor_elements();
  for (size_t i = 0; i < rotor.size() && analysis_type.analysis_ac != 0; ++i) {
    if (rotor[i] == 0) continue;
    if (slip.empty()) slip.assign(static_cast<size_t>(n > 0 ? n : 1), 1.0);
    const _NETWORK_ELEMENT* e = network->elements[i];
    for (const _UNKNOWN_LIST* list : {e->coupling_list, e->voltage_list})
      for (uint32_t k = 0; list != nullptr && k < list->count; ++k) {
        const int32_t u = list->links[k].unknown;
        if (u >= 1 && u <= n) slip[static_cast<size_t>(u - 1)] = first_sliding_motion_slip();
      }
  }
  return slip;
}
}  // namespace

void AC_output_control() {
  if (frequency == nullptr) fail_logic_error("The AC post-processing has no frequency.");
  const double omega = frequency->angular_frequency;
  open_file(solutions_file, "r");
  if (analysis_type.motion_sliding != 0)
    read_potentials_file(solutions_file);
  else
    check_solution_unknowns(solutions_file);
  const int32_t n = no_unknowns_with_sliding;
  check_solved_input(read_solution_header(solutions_file));
  std::vector<double> x(2 * static_cast<size_t>(n > 0 ? n : 1), 0.0);
  std::vector<double> real_field(static_cast<size_t>(n > 0 ? n : 1), 0.0);
  std::vector<double> rate(real_field.size(), 0.0);
  int32_t stored_step = 0;
  double stored_time = 0.0;
  // A zero field post-processed as if it were the solution would be a
  // plainly wrong result: a missing record ends the job.
  // A moving-coil run's record follows its source values.
  if ((analysis_type.motion_coil != 0 && read_stored_step_extra(no_source_values, nullptr) != 1) ||
      read_solution_record(&stored_step, &stored_time, 2 * n, x.data(), solutions_file) == 0)
    fail_runtime_error("file solutions holds no AC solution.");
  if (analysis_type.motion_sliding != 0) read_sliding_links(solutions_file);
  close_file(solutions_file);
  // POTENTIAL 4 keeps no source values: its coils' rate drives the current.
  if (no_source_values > 0 && potential_option_c == 0) post_sources_missing();
  // POTENTIAL 4: the coils' dA/dt at each phase on every edge drives the
  // current density, beside the node potentials V the solve gave.
  const bool dc_work = potential_option_c != 0 && field_sources.coil_source_present != 0;
  const ScopeExit release_dc_work([dc_work] {
    if (dc_work) release_coil_values_by_edge();
  });
  if (dc_work) fill_coil_values_by_edge();
  // The rotor and the moving coils stand where the solve put them, at every output phase.
  if (analysis_type.motion_sliding != 0 || analysis_type.motion_coil != 0) update_motions(0.0);
  const std::vector<double> slip = rotor_slip_of_unknowns(n);
  // Node scalar potentials of PHI_OPTION take the real field in place of a
  // time derivative (the Darwin variant's gauge variable with them).
  const std::vector<uint8_t> mask = present_potential_mask(n);
  // An electric-variant run lists its integral averages first. The surface
  // charges of conductors belong to the analysis variants only: the
  // full-wave run (AC 4) has no conductor charge records.
  if (electric_field_terms()) {
    integral_average_quantities(omega, x.data());
  }
  open_result_files();
  // The gap samples of every output phase, the rotor where the solve put it.
  if (analysis_type.motion_sliding != 0 && print_output.gap_b != 0)
    init_gap_flux_density_samples();
  // Only the Steinmetz-type loss of IRON_LOSS 1 is built: the other loss
  // types, and the post records without a loss type, end the job here.
  const bool iron_loss = print_output.iron_loss != 0 || (post_file_iron_loss != 0 && post_data_format != 0);
  if (iron_loss && print_output.iron_loss != 1) iron_loss_missing();
  std::vector<double> given;
  BorrowedSolutionPointers borrowed;
  if (given_potentials == nullptr && no_given_potentials > 0) {
    given.assign(static_cast<size_t>(no_given_potentials), 0.0);
    given_potentials = given.data();
    borrowed.owns_given = true;
  }
  solution = real_field.data();
  second_solution = rate.data();
  const double dt = step_groups != nullptr ? step_groups[0].delta_time : 0.0;
  FILE* out = listing();
  // The real field of the phasor solution at the phase phi, with the
  // sources and supplies of that instant: an OPTION 2 time function,
  // AMPLITUDE cos(omega t + PHASE), gives its value at phi / omega, and the
  // circuit-driven sources the real part of their current's phasor.
  const auto set_phase = [&](double phi) {
    ac_phase_fields(n, x.data(), phi, omega, mask.empty() ? nullptr : mask.data(),
                    real_field.data(), rate.data());
    for (size_t i = 0; i < slip.size(); ++i) rate[i] *= slip[i];
    const double time = phi / omega;
    if (field_sources.count > 0) set_source_amplitudes(time);
    if (dc_work) dc_source_phasor_rate_vector(omega, phi, no_edges);
    if (circuit_present != 0) {
      update_circuit_currents(time, real_field.data());
      circuit_transient_step(time, real_field.data(), rate.data(), nullptr);
    }
    if (network_present != 0) {
      set_source_amplitudes(time);
      update_network_currents(time, real_field.data());
      network_element_values(time, real_field.data(), rate.data(), nullptr);
    }
  };
  // The output steps the cycle-average iron loss stands for.
  int32_t phase_steps = 1;
  if (post_average == 0) {
    double phi = post_initial_phase * M_PI / 180.0;
    const double last = post_last_phase * M_PI / 180.0;
    const double interval = post_phase_interval * M_PI / 180.0;
    int32_t step = 1;
    phase_steps = 0;
    while (phase_in_range(phi, last)) {
      ++phase_steps;
      set_phase(phi);
      const double time = phi / omega;
      gui_show_step(output_step_no + step);
      result_calculation(output_step_no + step, time, dt);
      output_result_files(output_step_no + step, time, dt);
      // A phase interval that does not advance would never leave the loop.
      if (!(interval > 0.0)) break;
      phi += interval;
      ++step;
    }
  } else {
    // The averaged document keeps the frequency in place of the times.
    json_add_step_time(output_step_no + 1, omega / (2.0 * M_PI));
    // The energies are averaged also when no heat is asked for.
    const bool coil_forces = post_file_coil_force != 0 && coil_force_points != nullptr;
    const bool heat_record = heat_selected() && post_file_heat != 0 && post_data_format != 0;
    if (out != nullptr && (heat_selected() || print_output.magnetic_energy != 0 || coil_forces)) {
      const double period = 2.0 * M_PI / omega;
      const int32_t step = output_step_no + 1;
      print_step_banner(out, step, period);
      // The records of the averaged step share one step of the post file.
      std::optional<VELMO_STEP_FRAME> frame;
      if (heat_record || coil_forces) frame.emplace(step, period);
      if (heat_selected()) {
        std::vector<double> per_material(static_cast<size_t>(no_mat_ids + no_smat_ids + 1), 0.0);
        std::vector<double> per_element(
            static_cast<size_t>(no_v_elements + no_thin_conductors + no_shell_coils + 1), 0.0);
        double total = element_joule_heat_ac(v_elements, no_v_elements, omega, x.data(),
                                             per_material.data(), per_element.data());
        // Surface materials follow the volume materials in per_material.
        if (no_thin_conductors > 0)
          total += thin_conductor_losses(omega, x.data(), per_material.data() + no_mat_ids,
                                         per_element.data() + no_v_elements);
        // The sources' cycle-average heat joins the elements' heat for the
        // HEAT record, and the total.
        _AC_SOLUTION_DATA ac = {};
        const ScopeExit release_ac([&] { free_ac_solution_data(&ac); });
        prepare_ac_solution_data(omega, n, x.data(), &ac);
        const double sources = source_joule_loss_cycle_average(per_element.data(), &ac);
        print_average_joule_loss(out, total, sources, per_material.data());
        print_source_joule_loss_cycle_average();
        if (heat_record) write_heat_record(heat_file, step, period, per_element.data());
        average_impedance_losses(out, omega, x.data());
      }
      if (print_output.magnetic_energy != 0) {
        print_average_magnetic_energy(out, omega, x.data());
        if (electric_field_terms()) print_average_electric_energy(out, omega, x.data());
      }
      if (coil_forces) {
        calculate_cycle_average_coil_forces(coil_force_points, set_phase);
        output_coil_element_forces(coil_force_points, coil_force_file, step, period);
      }
      if (frame) xdmf_write_time_series(step, period);
      std::fflush(out);
    }
    // A charge averages to zero over a cycle: the averaged run lists its
    // phasor, the charges at the phases 0 and -90 degrees.
    if (out != nullptr && surface_charges_listed()) {
      std::vector<double> re, im;
      for (const double phi : {0.0, -M_PI / 2.0}) {
        set_phase(phi);
        calculate_surface_charges();
        for (const _CONDUCTOR_CHARGE_RECORD& r : conductor_charge_records)
          (phi == 0.0 ? re : im).push_back(r.charge);
      }
      print_surface_charge_phasors(out, re, im);
      std::fflush(out);
    }
  }
  if (iron_loss) {
    const double f = iron_loss_settings.loss_frequency > 0.0 ? iron_loss_settings.loss_frequency
                                                              : omega / (2.0 * M_PI);
    open_iron_loss_output(1);
    ac_iron_loss(1, f, x.data(), phase_steps);
  }
  end_result_files();
  free_result_calculation();
}

void set_stored_step_currents(const _STORED_STEPS& steps) {
  if (circuit_present != 0) {
    update_circuit_currents(steps.time, steps.present.data());
    circuit_transient_step(steps.time, steps.present.data(), steps.rate.data(),
                           stored_rate_window(steps));
  }
  if (network_present != 0) {
    update_network_currents(steps.time, steps.present.data());
    network_element_values(steps.time, steps.present.data(),
                           analysis_type.analysis_static != 0 ? nullptr : steps.rate.data(),
                           stored_rate_window(steps));
  }
}

void transient_output_control() {
  if (analysis_type.motion_coil != 0 && analysis_type.analysis_transient == 0 &&
      analysis_type.analysis_static == 0)
    post_motion_missing();
  // AVERAGE replaces the per-step listing by the averages over a period.
  if (post_average != 0) {
    heat_averaging();
    write_output_json();
    free_result_calculation();
    return;
  }
  // Iron losses of stored steps come from the FFT pass or the heat
  // averaging.
  if (print_output.iron_loss != 0 || post_file_iron_loss != 0) iron_loss_missing();
  if (analysis_type.motion_deform != 0) start_mesh_deformation();
  const ScopeExit restore_nodes([] {
    if (analysis_type.motion_deform != 0) restore_original_nodes();
  });
  _STORED_STEPS steps;
  open_stored_steps(&steps, run_stored_step_scheme());
  // POTENTIAL 4: the coils' dA/dt on every edge drives the current density.
  const bool dc_work = potential_option_c != 0 && field_sources.coil_source_present != 0;
  const ScopeExit release_dc_work([dc_work] {
    if (dc_work) release_coil_values_by_edge();
  });
  if (dc_work) fill_coil_values_by_edge();
  HysteresisPostStates states;
  open_result_files();
  if (analysis_type.motion_sliding != 0 && print_output.gap_b != 0)
    init_gap_flux_density_samples();
  while (next_stored_step(&steps) == 1) {
    if (!steps.ready) continue;
    if (analysis_type.analysis_static != 0 || is_output_step(steps.step) != 0) {
      build_stored_state(&steps);
      load_hysteresis_states_of(steps);
      if (field_sources.count > 0) set_source_amplitudes(steps.time);
      if (dc_work && analysis_type.motion_coil != 0)
        dc_moving_coil_rate_vector(steps.time - solved_step_length(steps.step), steps.time,
                                   no_edges);
      else if (dc_work)
        dc_source_derivative_vector(steps.time, no_edges);
      if (analysis_type.dynamic_motion_on != 0) restore_dynamic_motion_step(steps.step, steps.time);
      if (analysis_type.motion_present != 0) update_motions(steps.time);
      if (analysis_type.motion_deform != 0) deform_nodes();
      set_stored_step_currents(steps);
      if (analysis_type.analysis_temp_depend != 0) interpolate_temperatures_in_time(steps.time);
      gui_show_step(output_step_no + steps.step);
      result_calculation(output_step_no + steps.step, steps.time, steps.dt);
      output_result_files(output_step_no + steps.step, steps.time, steps.dt);
      if (analysis_type.analysis_temp_depend != 0) keep_previous_temperatures();
    }
  }
  close_stored_steps(&steps);
  end_result_files();
  free_result_calculation();
}

// What the post-processing needs when earlier phases were switched off.
void prepare_post_processing() {
  const _EXECUTION_CONTROL& run = execution_control;
  if (run.execute_solve_equation == 0) {
    if (run.execute_make_system_matrices == 0) {
      open_file(potentials_file, "r");
      read_potentials_file(potentials_file);
      close_file(potentials_file);
      read_source_vectors(no_unknowns);
    }
    link_materials_to_sources();
  } else if ((analysis_type.analysis_ac != 0 || analysis_type.motion_coil != 0) &&
             field_sources.count > 0) {
    read_source_vectors(no_unknowns);
  }
  reload_mesh_and_potentials();
  mark_output_materials();
  if (analysis_type.analysis_temp_depend != 0) {
    refuse_unbuilt_temperature_uses();
    // Relinks the reloaded mesh view, or builds the table when no earlier
    // phase ran in this job; each stored step interpolates it at its time.
    if (run_heats_conductors() != 0) {
      // The run raised its temperatures step by step: each stored step
      // takes those its conductivity came from.
      update_all_temperature_dependent_sigma();
      read_temperature_file(no_v_elements, v_elements);
    } else {
      init_element_temperatures(no_v_elements, v_elements, no_nodes, nodes);
    }
    update_all_temperature_dependent_sigma();
  }
  if (post_data_format == MESH_FORMAT_PROSTAR) install_prostar_writer();
  for (int32_t i = 0; i < field_sources.count; ++i)
    if (field_source_at(i)->kind == SOURCE_DCCURR) restore_dccurr_electrode_values(field_source_at(i));
}

// The DCCURR materials give back the SIGMA lent for the pass on every way
// out of it: both the material and the source would otherwise release it at
// the end of the job, also of a job whose post-processing failed.
struct LentDccurrConductivities {
  bool lent = false;  // set once the preparation has lent them
  ~LentDccurrConductivities() {
    if (!lent) return;
    for (int32_t i = 0; i < field_sources.count; ++i)
      if (field_source_at(i)->kind == SOURCE_DCCURR) clear_dccurr_electrode_values(field_source_at(i));
  }
};

void post_processing() {
  if (execution_control.execute_post_processing == 0) return;
  if (scalar_analysis_selected()) {
    if (post_data_format == MESH_FORMAT_PROSTAR) install_prostar_writer();
    print_scalar_results();
    return;
  }
  LentDccurrConductivities dccurr;
  // A pass that fails leaves no table file open for the next job.
  struct ClosedForceTables {
    ~ClosedForceTables() { close_force_csv(); }
  } force_tables;
  prepare_post_processing();
  dccurr.lent = true;
  setup_result_calculation();
  if (analysis_type.analysis_ac != 0) {
    AC_output_control();
  } else if (post_fft != 0) {
    transient_output_fft_control();
  } else {
    transient_output_control();
  }
  close_result_files();
}
