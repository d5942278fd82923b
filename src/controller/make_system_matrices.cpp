// The matrix phase: the unknowns are numbered, the pattern of the system is
// built and written to "system_matrices" with the value blocks the later
// phases need, and the "System matrix" report goes to "output".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "analysis/regular_mesh_pot.h"
#include "analysis/regular_mesh_region.h"
#include "analysis/scalar_analysis.h"
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "boundary/nonconformal_faces.h"
#include "boundary/far_boundary.h"
#include "circuit/circuit_coupling.h"
#include "fem/element_types.h"
#include "controller/phase_drivers.h"
#include "io/analysis_type.h"
#include "io/time_axis.h"
#include "io/background_writer.h"
#include "io/blocked_io.h"
#include "io/execution_control.h"
#include "io/files.h"
#include "io/job_file_names.h"
#include "io/potential_gauge.h"
#include "io/print_output.h"
#include "io/shape_function_order.h"
#include "io/thread_settings.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "property/material_sources.h"
#include "property/property_tensor.h"
#include "io/solver_settings.h"
#include "io/work_file_seal.h"
#include "matrix/assemble_matrices.h"
#include "matrix/element_matrix_file.h"
#include "matrix/matrix_profile.h"
#include "matrix/make_r_t_matrices.h"
#include "matrix/matrix_services.h"
#include "matrix/ordering.h"
#include "matrix/system_matrix_layout.h"
#include "matrix/thin_conductor_assembly.h"
#include "matrix/upwind_assembly.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "potential/potentials_file.h"
#include "property/temperature_depend/temperature.h"
#include "source/coil/source_edge_matrix.h"
#include "source/conductor_sources.h"
#include "source/field_sources.h"
#include "source/network/network_topology.h"
#include "source/source_services.h"
#include "source/source_vectors.h"
#include "source/surface_sources.h"
#include "source/waveguide_port.h"
#include "potential/unknown_listing.h"
#include "potential/unknown_numbering.h"
#include "potential/upwind_links.h"

namespace {

[[noreturn]] void step_missing(const std::string& what) {
  fail_logic_error(what + " is not available in this build.\n");
}

// With PHI_OPTION a surface-current series enters the network's rows with
// the weights of the potential form, which no job of this build checks.
void refuse_unbuilt_circuit_series() {
  if (network_present == 0 || phi_option == 0) return;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (s->state == nullptr || s->state->coupling == nullptr) continue;
    if (s->kind == SOURCE_SUFCUR) step_missing("A SUFCUR series as a FEM element of a NETWORK with PHI_OPTION 1");
  }
}

// POTENTIAL 1 and 3 give the elements of a nonzero potential region a
// magnetic scalar potential whose element matrix is that of air (grad N_k .
// grad N_m / mu0): a permeability, a curve, a magnetization, an iron loss
// or a conductivity there would be dropped from the solve with exit 0.
std::string scalar_region_material_fault(const _V_ELEMENT& e) {
  const _MAT_PROPERTY* m = e.material.property;
  if (m == nullptr) return "";
  if (m->source_kind == MATERIAL_SOURCE_MAGNET) return "is a magnet";
  if (m->conductivity != nullptr || mesh_settings.materials.conducting(e.material) != 0)
    return "conducts";
  return magnetic_law_fault_against_air(m->magnetic);
}

// The scalar potential carries no circulation of H: a current that a loop
// through the scalar region circles would be lost from the field there
// with exit 0. Currents of conductor sources enter and leave conductors
// that air surrounds, and eddy currents run round rings, so both are
// refused beside a scalar region until the region is known to be linked by
// none of them.
void refuse_currents_beside_scalar_regions(int32_t element_number) {
  const std::string head =
      "POTENTIAL " + std::to_string(potential_without_phi != 0 ? 1 : 3) +
      " of block \"3_Potential_Gauge_Conditions\" gives the elements of a nonzero POTENTIAL "
      "region (element " + std::to_string(element_number) +
      ") a magnetic scalar potential, which carries no circulation of H: ";
  const std::string fix = ".\nSet POTENTIAL to " +
                          std::string(potential_without_phi != 0 ? "0" : "2") +
                          ", or give every material POTENTIAL 0.\n";
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (s->kind == SOURCE_MAGNET || s->kind == SOURCE_COIL) continue;
    fail_logic_error(head + "the currents of the " + source_kind_name(s->kind) + " source SERIES_ID " +
                     std::to_string(s->series_id) +
                     " would lose their field in it wherever a loop through it circles them" + fix);
  }
  if (analysis_type.analysis_ac == 0 && analysis_type.analysis_transient == 0) return;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (v_element_rgn(&e) != 0 || e.material.property == nullptr) continue;
    if (e.material.property->conductivity == nullptr) continue;
    fail_logic_error(head + "the eddy currents of element " + std::to_string(e.number) + " (MAT_ID " +
                     std::to_string(e.material.property->mat_id) +
                     ") would lose their field in it wherever a loop through it circles them" + fix);
  }
}

// omega takes the outer boundary's condition from its nodes: under
// FAR_BOUNDARY_CONDITION 1 every outer node is held at 0 (H x n = 0), also
// on a B . n = 0 plane, where the edge unknowns keep the flux along the
// plane; the far-boundary elements and the outer conductor of 2 and 3 do
// not reach the node potentials at all.
void refuse_scalar_regions_on_unheld_boundaries() {
  const int32_t far = mesh_settings.far_boundary_condition;
  if (far == 0) return;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (v_element_rgn(&e) == 0) continue;
    for (int32_t k = 0; k < e.type->node_count; ++k) {
      const _NODE* node = e.nodes[k];
      if ((node->flags & NODE_BND) == 0 || (far == 1 && node->Bn0 == 0)) continue;
      fail_logic_error(
          "POTENTIAL " + std::to_string(potential_without_phi != 0 ? 1 : 3) +
          " of block \"3_Potential_Gauge_Conditions\" gives the elements of a nonzero POTENTIAL "
          "region a magnetic scalar potential, but node " + std::to_string(node->number) +
          " of element " + std::to_string(e.number) + " lies on the outer boundary" +
          (far == 1 ? std::string(" and on a B . n = 0 plane, where FAR_BOUNDARY_CONDITION 1 would "
                                  "hold the potential at 0 (H x n = 0) instead")
                    : " of FAR_BOUNDARY_CONDITION " + std::to_string(far) +
                          ", which the scalar potential does not take") +
          ".\nUse FAR_BOUNDARY_CONDITION 0 (B . n = 0 on the outer boundary, NEUMANN_PLANE for "
          "H x n = 0), or give the materials on that boundary POTENTIAL 0.\n");
    }
  }
}

void refuse_scalar_potential_regions() {
  if (potential_option_b == 0) return;
  int32_t first = 0;
  for (int32_t i = 0; i < no_v_elements && first == 0; ++i)
    if (v_element_rgn(&v_elements[i]) != 0) first = v_elements[i].number;
  if (first == 0) return;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (v_element_rgn(&e) == 0) continue;
    const std::string fault = scalar_region_material_fault(e);
    if (fault.empty()) continue;
    fail_logic_error(
        "POTENTIAL " + std::to_string(potential_without_phi != 0 ? 1 : 3) +
        " of block \"3_Potential_Gauge_Conditions\" gives the elements of a nonzero POTENTIAL "
        "region a magnetic scalar potential in air, but element " + std::to_string(e.number) +
        " (MAT_ID " + std::to_string(e.material.property->mat_id) + ") " + fault +
        ".\nGive that material POTENTIAL 0, or set POTENTIAL to " +
        std::string(potential_without_phi != 0 ? "0" : "2") + ".\n");
  }
  // The reduced system folds node potentials into the edge unknowns as
  // gradients; a scalar region has no edges to take them, so its rows and
  // the coil's field there would drop out of the solve with exit 0.
  if (cg_iteration != nullptr && cg_iteration->reduced_system != 0)
    fail_logic_error(
        "POTENTIAL " + std::to_string(potential_without_phi != 0 ? 1 : 3) +
        " of block \"3_Potential_Gauge_Conditions\" gives the elements of a nonzero POTENTIAL "
        "region (element " + std::to_string(first) + ") a magnetic scalar potential, whose node "
        "rows the reduced system (SOLVER 10 or 11 of block \"5_Convergence_Conditions\") leaves "
        "out of its solve.\nSet SOLVER to 0 or 1, or POTENTIAL to " +
        std::string(potential_without_phi != 0 ? "0" : "2") + ".\n");
  refuse_currents_beside_scalar_regions(first);
  refuse_scalar_regions_on_unheld_boundaries();
}

void report(const _MATRIX_PROFILE* profile, bool reduced) {
  FILE* out = output_file->stream;
  std::fprintf(out, "                      *****************  System matrix    ***************** \n\n");
  if (reduced) {
    std::fprintf(out, "                         Number of unknowns                      = %9d\n", profile->reduced_n);
    std::fprintf(out, "                         Number of non_zero elements             = %9d\n", profile->reduced_nnz);
    std::fprintf(out, "\n");
    std::fprintf(out, "                         Number of folded unknowns               = %9d\n",
                 profile->n - profile->reduced_n);
    std::fprintf(out, "                         Number of folded non_zeros              = %9d\n",
                 profile->nnz - profile->reduced_nnz);
  } else {
    std::fprintf(out, "                         Number of unknowns                      = %9d\n", no_unknowns);
    std::fprintf(out, "                         Number of non_zero elements             = %9d\n", profile->nnz);
  }
  std::fprintf(out, "%s\n\n\n", std::string(97, '*').c_str());
  std::fflush(out);
}

// A field without unknowns is zero whatever the sources: every edge is held
// by a boundary condition, most often because DISTANCE_JUDGE puts every
// node on a plane. Ends the job saying which conditions hold the edges.
void refuse_model_without_unknowns() {
  const uint32_t held_far = mesh_settings.far_boundary_condition == 0 ? EDGE_BND : 0u;
  int32_t bn0 = 0, far = 0, tree = 0;
  for (int32_t i = 0; i < no_edges; ++i) {
    const uint32_t flags = edges[i].flags;
    bn0 += (flags & EDGE_BN0) != 0;
    far += (flags & EDGE_BN0) == 0 && (flags & held_far) != 0;
    tree += (flags & (EDGE_BN0 | held_far)) == 0 && (flags & EDGE_TREE) != 0;
  }
  char judge[32];
  std::snprintf(judge, sizeof judge, "%g", distance_judge);
  fail_logic_error(
      "The model has no unknowns, so its field would be zero: of its " + std::to_string(no_edges) +
      " edges, " + std::to_string(bn0) + " lie on Bn = 0 planes, " + std::to_string(far) +
      " on the outer boundary (FAR_BOUNDARY_CONDITION " +
      std::to_string(mesh_settings.far_boundary_condition) + ") and " + std::to_string(tree) +
      " are tree edges. Check FAR_BOUNDARY_CONDITION, the planes and DISTANCE_JUDGE (" + judge +
      " m) of block \"13_Boundary_Conditions\": every node nearer to a plane "
      "than DISTANCE_JUDGE lies on it.\n");
}

// Numbers the unknowns of the magnetic formulation (steps 4 to 10). When
// the system's pattern is known once the unknowns are ordered, *ordered
// receives it (the caller frees it); otherwise *ordered stays null.
void number_unknowns(bool reduced, _MATRIX_PROFILE** ordered) {
  const _ANALYSIS_TYPE& a = analysis_type;
  if (a.analysis_electric || a.analysis_thermal)
    step_missing("The matrix phase of electric and thermal analyses");
  if (a.analysis_steady_current) {
    if (reduced) step_missing("The reduced system (REDUCED_SYSTEM) of a STEADY_CURRENT run");
    if (no_thin_conductors != 0)
      step_missing("Thin conductors in a STEADY_CURRENT run (their up-wind terms)");
    // A CIRCUIT's or NETWORK's rows enter both triangles of the
    // time-stepped matrix, and a still conductor then steps as in the
    // ordinary transient run; a static run solves the network's loops by
    // themselves and carries their currents.
    // The layer tables mark the shared layer edges, which the numbering
    // passes over.
    build_regular_mesh();
    connect_regular_mesh_regions();
  }
  no_unknowns = reduced ? define_unknowns_separate() : define_unknowns();
  if (!reduced && no_unknowns == 0) refuse_model_without_unknowns();
  if (cg_iteration != nullptr && cg_iteration->ordering != 0 && !a.motion_sliding && quad_tri != 2 &&
      no_unknowns > 0) {
    // The unknowns are renumbered on the mirrored pattern before the real
    // one is built. The variables of nonconformal faces keep their numbers:
    // their unused ones are found by number for the identity rows.
    _MATRIX_PROFILE* full = create_matrix_profile(no_unknowns);
    full->kind = PROFILE_FULL_SYMMETRIC;
    build_matrix_profile(full);
    int32_t* permutation = int_calloc(static_cast<size_t>(no_unknowns), __FILE__, __LINE__);
    int32_t* work = int_calloc(4 * static_cast<size_t>(no_unknowns), __FILE__, __LINE__);
    order_matrix_profile(full, cg_iteration->ordering, permutation, work);
    // A pattern of the mesh's cliques alone is the ordered one renumbered,
    // unless later steps add unknowns or links to it (checked below): it is
    // not gathered from the cliques a second time.
    if (!reduced && !a.analysis_steady_current && matrix_profile_from_mesh_alone()) {
      *ordered = create_matrix_profile(no_unknowns);
      (*ordered)->kind = PROFILE_LOWER;
      permuted_lower_profile(full, permutation, parallel_threads, *ordered);
    }
    free_and_null(&permutation);
    free_and_null(&work);
    free_matrix_profile(&full);
  }
  // The neighbours' unknowns in their final numbers.
  if (a.analysis_steady_current) {
    define_upwind_links();
    record_regular_mesh_unknowns();
  }
  // The coil potentials and conduction potentials live in the node links,
  // which the potentials file keeps for the later phases.
  setup_sdefcoil_sources();
  solve_phi_coil_sources();
  solve_dccurr_sources();
  write_sufcur_load_vectors(no_unknowns);
  if (cg_iteration != nullptr && cg_iteration->regularization != 0) {
    count_conductor_regularization_unknowns();
  }
  const int32_t before_circuit = no_unknowns;
  no_unknowns = number_circuit_current_unknowns(no_unknowns);
  // The network's loop currents and capacitor voltages follow the circuit's.
  no_unknowns = number_network_unknowns(no_unknowns);
  circuit_unknown_count = no_unknowns - before_circuit;
  if (circuit_unknown_count != 0) refuse_unbuilt_circuit_series();
  refuse_unsupported_coil_coupling();
  no_edge_unknowns = reduced ? no_unknowns : 0;
  if (reduced && network_present != 0 && a.analysis_static != 1)
    step_missing("A NETWORK with the reduced system (REDUCED_SYSTEM)");
  if (reduced) {
    no_unknowns = define_node_unknowns(no_unknowns);
    if (no_unknowns == circuit_unknown_count) refuse_model_without_unknowns();
  }
  // The source edges take their links once every unknown is numbered.
  if (field_sources.coil_source_present != 0) {
    refuse_coil_regions_without_interface();
    // A scalar-potential region has no edges: the coil acts through the
    // faces of its region alone, and the work file carries only the
    // regularization system of those faces, when it is asked for.
    if (potential_option_b == 0 || (cg_iteration != nullptr && cg_iteration->regularization != 0))
      setup_source_edge_matrix(no_unknowns);
  }
  // Circuit, network and node unknowns, and the coupling lists of sources
  // they bring, are cliques the ordered pattern lacks.
  if (*ordered != nullptr && (no_unknowns != (*ordered)->n || !matrix_profile_from_mesh_alone()))
    free_matrix_profile(ordered);
  if (print_output.mesh) print_unknown_links(check_file->stream);
}

// The curl-curl values of "element_h_matrices" or "element_hi_matrices"
// into *h (the caller frees them, also when this ends the job). Only the
// stiffness matrix H holds the exterior's energy.
void assemble_stiffness(const _MATRIX_PROFILE* profile, int32_t kind, double** h) {
  std::vector<_SPARSE_VECTOR*> given;
  const ScopeExit release([&] {
    for (_SPARSE_VECTOR* v : given) free_sparse_vector(v);
  });
  *h = assemble_h_matrix(profile, kind, &given);
  set_nonconformal_identity_rows(profile, *h);
  for (_SPARSE_VECTOR* v : given)
    if (v->n != 0) step_missing("The load vectors of given edge potentials (MPOTSUF sources)");
  if (mesh_settings.far_boundary_condition == 2 && kind == ELEMENT_MATRIX_H) make_boundary_matrix(profile, *h);
}

}  // namespace

int32_t no_edge_unknowns = 0;

void make_system_matrices() {
  if (!execution_control.execute_make_system_matrices) return;
  if (scalar_analysis_selected()) {
    // "potentials", "system_matrices" and "load_vector" of this numbering.
    start_system_lineage();
    no_unknowns = number_scalar_unknowns();
    assemble_scalar_system();
    return;
  }
  // The magnet load vectors read each magnet's coordinate system, which
  // the binding supplies.
  link_materials_to_sources();
  const bool reduced = cg_iteration != nullptr && cg_iteration->reduced_system != 0;
  // Every file this phase writes belongs to this numbering of the unknowns.
  start_system_lineage();
  refuse_scalar_potential_regions();
  _MATRIX_PROFILE* profile = nullptr;
  const ScopeExit release_profile([&] { free_matrix_profile(&profile); });
  number_unknowns(reduced, &profile);
  if (profile == nullptr) {
    profile = create_matrix_profile(no_unknowns);
    profile->kind = PROFILE_LOWER;
    if (reduced) build_matrix_profile_alternative(profile, no_edge_unknowns);
    build_matrix_profile(profile);
  }
  write_and_reload_potentials();
  report(profile, reduced);

  const _SYSTEM_LAYOUT_FLAGS flags = current_system_layout_flags();
  const std::vector<_SYSTEM_BLOCK_ENTRY> layout = system_matrix_layout(flags);
  const int32_t nnz = profile->nnz;
  const int32_t threads = std::max<int32_t>(1, parallel_threads);
  // What the helper thread writes: the pattern, the layout head and one
  // packed block at a time, all unchanged until its writes are finished.
  // The writer is declared after them, so it joins before they are freed.
  _PROFILE_HEAD profile_head{};
  int32_t layout_head[SYSTEM_LAYOUT_HEAD_WORDS];
  double* packed = nullptr;
  double* packed_lower = nullptr;
  const ScopeExit release_packed([&] {
    free_and_null(&packed);
    free_and_null(&packed_lower);
  });
  _BACKGROUND_WRITER writer;
  open_file_replacing(system_matrices_file);
  queue_matrix_profile(&writer, system_matrices_file, profile, reduced ? 1 : 0, &profile_head);
  pack_system_layout_head(flags, layout_head);
  queue_background_write(&writer, system_matrices_file, layout_head, sizeof layout_head);
  if (flags.magnetic) {
    // The element temperatures of this mesh view; built here when
    // pre-processing did not run in this job.
    if (analysis_type.analysis_temp_depend != 0)
      init_element_temperatures(no_v_elements, v_elements, no_nodes, nodes);
    make_source_vectors(no_unknowns);
    // A port's wave impedance is the source resistance (or inductance) that
    // its supply sees.
    if (circuit_present != 0 && analysis_type.analysis_ac_4 != 0 && frequency != nullptr)
      print_waveguide_impedances(&field_sources, frequency->angular_frequency);
    assemble_circuit_impedance();
    // The conductor regularization potentials are link values set by the
    // source vectors; every later reader of the lists reads the file.
    if (cg_iteration != nullptr && cg_iteration->regularization != 0) rewrite_potentials_file();
  }
  const double factor = region_factor;
  double* values = nullptr;
  double* upper = nullptr;
  int32_t* members = nullptr;
  const ScopeExit release_arrays([&] {
    free_and_null(&values);
    free_and_null(&upper);
    free_and_null(&members);
  });
  // The value arrays are shared by the blocks that follow the pattern; the
  // member codes of each block follow the one before in "ce_matrix_members".
  auto allocate = [&](const _SYSTEM_BLOCK_ENTRY& entry) {
    if (values == nullptr) values = double_calloc(static_cast<size_t>(nnz), __FILE__, __LINE__);
    if (entry.pair && upper == nullptr)
      upper = double_calloc(static_cast<size_t>(nnz), __FILE__, __LINE__);
    if (entry.members && members == nullptr)
      members = int_calloc(static_cast<size_t>(nnz), __FILE__, __LINE__);
  };
  // The static matrix goes into "system_t_matrix" from the values written
  // here, so no later step reads it back.
  const int32_t t_blocks = flags.magnetic ? system_t_matrix_blocks() : 0;
  int32_t written_blocks = 0;
  bool t_open = false;
  auto write_values = [&](const _SYSTEM_BLOCK_ENTRY& entry, const double* lower, const double* up) {
    const size_t count = static_cast<size_t>(nnz > 0 ? nnz : 1);
    // The block before this one is out: its buffers may be packed again.
    finish_background_writes(&writer);
    if (packed == nullptr) {
      bool pairs = false;
      for (const _SYSTEM_BLOCK_ENTRY& e : layout) pairs = pairs || e.pair != 0;
      packed = double_calloc(pairs ? 2 * count : count, __FILE__, __LINE__);
    }
    pack_system_block(entry, nnz, lower, up, factor, threads, packed);
    const size_t bytes = 8 * static_cast<size_t>(nnz) * (entry.pair ? 2 : 1);
    queue_background_write(&writer, system_matrices_file, packed, bytes);
    if (written_blocks++ >= t_blocks) return;
    if (!t_open) {
      if (system_t_matrix_file == nullptr) system_t_matrix_file = new_file("system_t_matrix", 1);
      open_file_replacing(system_t_matrix_file);
      t_open = true;
    }
    const double* t_values = packed;
    if (entry.pair) {
      if (packed_lower == nullptr) packed_lower = double_calloc(count, __FILE__, __LINE__);
      pack_system_block(_SYSTEM_BLOCK_ENTRY{entry.block, 0, 0}, nnz, lower, nullptr, factor, threads,
                        packed_lower);
      t_values = packed_lower;
    }
    queue_background_write(&writer, system_t_matrix_file, t_values, 8 * static_cast<size_t>(nnz));
  };
  bool members_open = false;
  auto write_block = [&](const _SYSTEM_BLOCK_ENTRY& entry) {
    write_values(entry, values, entry.pair ? upper : nullptr);
    if (!entry.members) return;
    if (!members_open) {
      ce_matrix_members_file = new_file(CE_MATRIX_MEMBERS_NAME, 1);
      open_file(ce_matrix_members_file, "w");
      members_open = true;
    }
    blocked_fwrite(members, 4, static_cast<size_t>(nnz), ce_matrix_members_file);
  };
  for (const _SYSTEM_BLOCK_ENTRY& entry : layout) {
    switch (entry.block) {
      case BLOCK_H:
      case BLOCK_HI: {
        double* h = nullptr;
        const ScopeExit release_h([&] { free_and_null(&h); });
        assemble_stiffness(profile, entry.block == BLOCK_H ? ELEMENT_MATRIX_H : ELEMENT_MATRIX_HI, &h);
        write_values(entry, h, nullptr);
        break;
      }
      case BLOCK_UPWIND_LOWER: {
        // Both triangles start from the curl-curl matrix; the moving
        // conductors make them differ.
        double* h = nullptr;
        const ScopeExit release_h([&] { free_and_null(&h); });
        assemble_stiffness(profile, ELEMENT_MATRIX_H, &h);
        if (upper == nullptr) upper = double_calloc(static_cast<size_t>(nnz), __FILE__, __LINE__);
        std::memcpy(upper, h, sizeof(double) * static_cast<size_t>(nnz));
        assemble_c_matrix_with_up_wind(profile, h, upper);
        write_values(entry, h, nullptr);
        break;
      }
      case BLOCK_UPWIND_UPPER:
        write_values(entry, upper, nullptr);
        break;
      case BLOCK_C: {
        allocate(entry);
        // The steady-current C carries no member codes: its rows are the
        // rates of the up-wind rows' unknowns.
        if (analysis_type.analysis_steady_current != 0) {
          assemble_moving_frame_c_matrix(profile, values, upper);
          if (members != nullptr) std::memset(members, 0, sizeof(int32_t) * static_cast<size_t>(nnz));
          write_block(entry);
          break;
        }
        assemble_c_matrix(profile, values, upper, members);
        if (no_thin_conductors != 0)
          assemble_thin_conductor_matrices(profile, values, upper, members);
        write_block(entry);
        break;
      }
      case BLOCK_C3:
        allocate(entry);
        assemble_c_matrix_3(profile, values, upper);
        write_block(entry);
        break;
      case BLOCK_E:
      case BLOCK_EI:
        allocate(entry);
        assemble_e_matrix(profile, values, entry.pair ? upper : nullptr, members,
                          entry.block == BLOCK_E ? ELEMENT_MATRIX_E : ELEMENT_MATRIX_EI);
        write_block(entry);
        break;
      case BLOCK_E2:
      case BLOCK_E2I:
      case BLOCK_E2_GAUGE:
        allocate(entry);
        assemble_e_matrix_2(profile, values, entry.pair ? upper : nullptr, members,
                            entry.block == BLOCK_E2I ? ELEMENT_MATRIX_EI : ELEMENT_MATRIX_E);
        write_block(entry);
        break;
      case BLOCK_C2:
        allocate(entry);
        assemble_c_matrix_2(profile, values, upper, members);
        write_block(entry);
        break;
      case BLOCK_E3:
        allocate(entry);
        assemble_e_matrix_3(profile, values, upper, members);
        write_block(entry);
        break;
      case BLOCK_Q:
        allocate(entry);
        assemble_q_matrix(profile, values, upper, members);
        write_block(entry);
        break;
      default:
        step_missing(std::string("The assembly of the ") + system_block_name(entry.block) + " block");
    }
  }
  free_and_null(&values);
  free_and_null(&upper);
  free_and_null(&members);
  finish_background_writes(&writer);
  close_file_replacing(system_matrices_file);
  if (t_open) close_file_replacing(system_t_matrix_file);
  if (ce_matrix_members_file != nullptr) close_file(ce_matrix_members_file);
  free_matrix_profile(&profile);
  if (flags.magnetic) write_source_vectors(no_unknowns);
  // The links hold what the layer tables gave; the tables point into this
  // phase's mesh view.
  free_regular_mesh_tables();
}
