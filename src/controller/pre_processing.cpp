// The pre-processing phase: the mesh of every meshed model is read and
// defined and goes to "mesh_data"; every run then takes its mesh from that
// file and lists it.
#include "option/deformation/deform_mesh_preparation.h"
#include <cstdio>
#include <stdexcept>
#include <string>

#include "analysis/scalar_analysis.h"
#include "analysis/temperature_steps.h"
#include "basic/failure.h"
#include "controller/phase_drivers.h"
#include "fem/element_types.h"
#include "boundary/sliding_edges.h"
#include "boundary/sliding_faces.h"
#include "io/analysis_type.h"
#include "io/print_output.h"
#include "io/execution_control.h"
#include "io/files.h"
#include "io/geometry_input.h"
#include "io/native_geom_reader.h"
#include "io/post_settings.h"
#include "io/shape_function_order.h"
#include "io/work_file_seal.h"
#include "matrix/calculate_element_matrices.h"
#include "post/coil_forces.h"
#include "source/network/network_topology.h"
#include "property/gap_processing.h"
#include "property/temperature_depend/temperature.h"
#include "io/time_axis.h"
#include "property/surface_material.h"
#include "property/thin_conductor.h"
#include "mesh/block_mesh.h"
#include "io/2D_to_3D/expansion_input.h"
#include "option/dynamic_motion/motion_block.h"
#include "mesh/interface_services.h"
#include "mesh/material_services.h"
#include "mesh/mesh_data_file.h"
#include "mesh/mesh_definition.h"
#include "mesh/mesh_listing.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "mesh/surface_definition.h"
#include "post/post_geometry.h"
#include "post/post_writers.h"
#include "property/mat_property.h"
#include "source/field_sources.h"
#include "source/source_services.h"

namespace {

void progress(const char* line) { write_check_message(line); }

// A fixed edge (B . n = 0) of a nonconformal face that crosses the face's
// rows, or lies along a row of a face without a periodic image, would leave
// the grid's value there free where the mesh holds it at zero: the tangential
// field at that boundary would not be held.
void refuse_fixed_nonconformal_lines(_MESHED_MODEL* models) {
  const bool far = mesh_settings.far_boundary_condition != 0;
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next)
    for (const _EDGE* e = m->edges; e != nullptr; e = e->next) {
      const int32_t f = e->nonconformal_face;
      if (f <= 0 || f > nonconformal_faces.no_faces) continue;
      if ((e->flags & EDGE_BN0) == 0 && (far || (e->flags & EDGE_BND) == 0)) continue;
      const _SLIDING_FACE* face = &nonconformal_faces.faces[f - 1];
      const bool sector = face->transform != nullptr && face->transform->symmetry == -1;
      if (!sector && cross_point_index(e->start->position, face) ==
                         cross_point_index(e->end->position, face))
        continue;
      fail_invalid_argument(
          "Nonconformal face " + std::to_string(f) + " meets a boundary where B . n = 0 (the "
          "edge from node " + std::to_string(e->start->number) + " to node " +
          std::to_string(e->end->number) + " is held at zero) across its moving direction: "
          "the interface grid cannot hold its field at zero there in this build. Let the face "
          "end on boundaries with the natural condition (FAR_BOUNDARY_CONDITION 1 or a "
          "NEUMANN_PLANE), or on B . n = 0 boundaries only along its rows.\n");
    }
}

// A COIL source's field enters the materials of its region through the
// region's faces toward the others; a nonconformal face is no such face, so
// a coil region reaching one would leave the coil's field out there.
void refuse_coil_regions_at_nonconformal_faces(_MESHED_MODEL* models) {
  if (field_sources.coil_source_present == 0) return;
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next)
    for (int32_t i = 0; i < m->no_v_elements; ++i) {
      const _V_ELEMENT* e = &m->v_elements[i];
      const int32_t code = v_element_rgn(e);
      if (code == 0 || e->edges == nullptr) continue;
      for (int32_t k = 0; k < e->type->edge_count; ++k) {
        const int32_t f = e->edges[k]->nonconformal_face;
        if (f <= 0) continue;
        fail_invalid_argument(
            "Nonconformal face " + std::to_string(f) + " bounds volume element " +
            std::to_string(e->number) + ", which lies in the region of COIL sources (region code " +
            std::to_string(code) + ", the POTENTIAL of its material): a coil's field enters its "
            "region through the region's faces toward the other materials, and a nonconformal "
            "face is none of them. Keep the face between materials of POTENTIAL 0, e.g. with a "
            "layer of such elements between the coil's region and the face.\n");
      }
    }
}

// Both parts at a nonconformal face are side 0 of its interface grid, at
// zero displacement; the face table then travels behind the joints in
// "mesh_data".
void setup_nonconformal_faces(_MESHED_MODEL* models) {
  // The scalar analyses number node values, and the parts at a nonconformal
  // face share no nodes: they would be solved apart.
  if (scalar_analysis_selected())
    fail_invalid_argument(
        "QUAD_TRI 2 of block \"4_Shape_Function_Order_Added_Features\" joins parts through edge "
        "unknowns: the electric, conduction and heat analyses (STATIC 2, 3 and 4) at a "
        "nonconformal face are not available in this build. Mesh the parts with matching "
        "faces.\n");
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next)
    setup_sliding_mesh_model(m, &nonconformal_faces);
  for (int32_t f = 0; f < nonconformal_faces.no_faces; ++f)
    if (nonconformal_faces.faces[f].has_node_entries != 0)
      fail_invalid_argument(
          "Nonconformal face " + std::to_string(f + 1) +
          " of NONCONFORMAL_CONDITION (block \"14_Periodic_Boundary_Conditions\") lies on a "
          "conductor or carries node potentials: the nodes' potentials at a nonconformal face "
          "are not available in this build. Put a layer of non-conducting elements between the "
          "conductor and the face.\n");
  refuse_fixed_nonconformal_lines(models);
  refuse_coil_regions_at_nonconformal_faces(models);
  progress("end of the nonconformal face set-up\n");
}

// NODE_ORDER 2 gives second-order elements only where the mesh has them
// (EDGE_ORDER 2) or where the conversion puts them, on the elements that
// carry nodal potentials (EDGE_ORDER 1). A mesh that stays first order
// throughout runs first order; the job says so in "check" and on the
// console's standard error, and goes on.
void report_first_order_mesh(const _MESHED_MODEL* models) {
  if (node_order != 2) return;
  for (const _MESHED_MODEL* model = models; model != nullptr; model = model->next)
    for (int32_t i = 0; i < model->no_v_elements; ++i) {
      const _V_ELEMENT_TYPE* type = model->v_elements[i].type;
      if (type->linear_type != type) return;
    }
  const std::string why =
      edge_order == 1
          ? "only the elements that carry nodal potentials are converted (conductors with "
            "POTENTIAL 2 to 4, electric analyses)"
          : "a first-order mesh is not converted with EDGE_ORDER 2";
  const std::string text = " *** warning *** NODE_ORDER 2 with EDGE_ORDER " +
                           std::to_string(edge_order) +
                           ": every volume element stays of first order, so the job runs with "
                           "first-order elements (" +
                           why + "). Give a mesh of second-order elements, or NODE_ORDER 1.\n";
  write_check_message(text);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

// Steps 6 to 14: the mesh definition and what follows it up to "mesh_data".
void define_and_write_mesh(_MESHED_MODEL* models) {
  // The element matrices and "mesh_data" of this mesh share a new stamp.
  start_mesh_lineage();
  define_mesh(models);
  progress("end of define_mesh\n");
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next)
    refuse_thin_conductors_between_conductors(m);
  report_first_order_mesh(models);
  if (analysis_type.motion_deform == 1) locate_deform_mesh_nodes(models);
  if (analysis_type.analysis_temp_depend) {
    refuse_unbuilt_temperature_uses();
    refuse_unserved_conductivity_curves();
    prepare_element_temperatures(models, initial_time);
  }
  if (calculate_element_matrices(models) == 0) {
    // Every bad element has been reported; the job stops here.
    // The mesh goes to the post files first, so that the bad elements can be
    // looked at where they are.
    if (post_file_mesh != 0 && post_data_format != 0) {
      mark_output_materials();
      output_geom_file(models, post_writers);
    }
    const std::string text =
        "error in calculate_element_matrices: the elements listed above have a zero, negative or "
        "undefined volume. A negative volume means an element's nodes are given in mirrored order: "
        "number them as its element type asks, or mesh the model again; a zero one means its "
        "corners coincide or lie in one plane.\n";
    write_failure_message(text);
    throw std::logic_error(text);
  }
  progress("end of calculate_element_matrices\n");
  if (gap_element_used) {
    for (_MESHED_MODEL* m = models; m != nullptr; m = m->next) gap_processing(m);
    progress("end of gap_processing\n");
  }
  if (analysis_type.motion_sliding == 1)
    for (_MESHED_MODEL* m = models; m != nullptr; m = m->next)
      setup_sliding_mesh_model(m, &sliding_faces);
  if (quad_tri == 2) setup_nonconformal_faces(models);
  if (quad_tri != 0) close_file(nonconformal_edge_file);
  output_mesh_data(models);
}

}  // namespace

void pre_processing() {
  // A sliding-mesh job past this phase was refused when its motion block
  // was read.
  refuse_sliding_phases();
  if (print_output.gap_b != 0 && analysis_type.motion_sliding == 0)
    fail_invalid_argument("GAP_B of block \"11_Print_Output\" lists the flux density in the gap "
                          "of a sliding mesh, and this job has no SLIDE_MOTION (block "
                          "\"19_Motion\"): remove GAP_B.\n");
  refuse_unbuilt_scalar_requests();
  // Sources and circuit supplies name their time functions by TIME_ID until
  // here; every later phase reads the functions themselves.
  resolve_source_time_functions();
  analyse_network();
  refuse_conductor_sources_without_supply();
  refuse_unbuilt_coil_source_uses();
  refuse_coil_sources_with_electric_terms();
  if (execution_control.execute_pre_processing != 0) output_coil_current_density();
  free_meshed_models_if_any();
  meshed_models = create_meshed_models();
  _MESHED_MODEL* models = meshed_models;
  const int32_t pre = execution_control.execute_pre_processing;
  if (pre != 0) {
    create_mesh_pools();
    input_mesh_data(models);
    progress("end of input_mesh_data\n");
    attach_user_defined_magnetic_properties();
    bind_materials_to_elements(models);
    if (surface_material_kinds_used()) {
      for (_MESHED_MODEL* m = models; m != nullptr; m = m->next) set_s_region(m);
      progress("end of set_s_region\n");
    }
    if (pre > 0)
      define_and_write_mesh(models);
    else
      free_pre_processing_tables(models);  // the model comes from an earlier "mesh_data"
    free_mesh_pools();
  } else if (execution_control.execute_post_processing != 0) {
    free_block_mesh_input();
    if (geometry_kind == 4) {
      read_2d_to_3d_expansion();
      free_2d_to_3d_expansion();
    }
  }
  input_mesh_file(models);
  print_mesh(models);
  refuse_unusable_coil_force_request();
  std::fflush(check_file->stream);
  if (post_file_mesh != 0 && post_data_format != 0) {
    mark_output_materials();
    output_geom_file(models, post_writers);
    progress("finish output_geom_file\n");
  }
  if (post_file_elem != 0 && post_data_format != 0) {
    mark_output_materials();
    write_element_volumes(models);
  }
}
