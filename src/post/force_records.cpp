// LFOR and NFOR records and the surface-force file.
#include "post/force_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "mesh/meshed_model.h"
#include "post/gmsh_writer.h"
#include "post/post_services.h"
#include "property/mat_property.h"
#include "property/surface_material.h"

int32_t* nfor_node_marks = nullptr;
int32_t* surface_force_node_marks = nullptr;
_BLOCKED_FILE* surface_force_file = nullptr;

namespace {

bool output_material(const _V_ELEMENT& e) {
  const _MAT_PROPERTY* m = e.material.property;
  return m != nullptr && (m->flags & MAT_OUTPUT) != 0;
}

bool conducting_output_material(const _V_ELEMENT& e) {
  const _MAT_PROPERTY* m = e.material.property;
  return m != nullptr && (m->flags & MAT_OUTPUT) != 0 && (m->flags & MAT_EDDY_CURRENT) != 0;
}

bool output_surface_material(const _S_ELEMENT& s) {
  const _SMAT_PROPERTY* m = s.material.property;
  return m != nullptr && (m->flags & SMAT_OUTPUT) != 0;
}

bool thin_conductor_faces() { return analysis_type.analysis_static == 0 && no_thin_conductors > 0; }
bool shell_coil_faces() { return no_shell_coils > 0; }

bool in_surface_force_list(const _S_ELEMENT& s) {
  const _SMAT_ID_LIST* list = force_regions.surface_force;
  if (list == nullptr || s.material.property == nullptr) return false;
  for (int32_t k = 0; k < list->smat_count; ++k)
    if (list->smat_ids[k] == s.material.property->smat_id) return true;
  return false;
}

size_t node_index(const _NODE* node) { return static_cast<size_t>(node - nodes); }

// The THICKNESS of a face's surface material (0 when it has none).
double face_thickness(const _S_ELEMENT& s) {
  const _SMAT_PROPERTY* m = s.material.property;
  if (m == nullptr || m->data == nullptr) return 0.0;
  if (m->type == SMAT_THIN_CONDUCTOR) return static_cast<const _THIN_CONDUCTOR_PROPERTY*>(m->data)->thickness;
  if (m->type == SMAT_SHELL_COIL) return static_cast<const _SHELL_COIL_PROPERTY*>(m->data)->thickness;
  return 0.0;
}

// {F, |F|}, divided by divisor when it is not 1; false for a zero force.
bool force_row(const double* f, double divisor, double row[4]) {
  const double magnitude = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  if (magnitude == 0.0) return false;
  row[0] = f[0] / divisor, row[1] = f[1] / divisor, row[2] = f[2] / divisor;
  row[3] = magnitude / divisor;
  return true;
}

// The face rows of one face kind. A face's force is the entry at its
// position in the face list (every face of the kind counts), whether or
// not its surface material is written.
void write_face_rows(FILE* S, int32_t kind, int32_t face_count, const double* forces, bool densities,
                     bool only_output) {
  if (forces == nullptr) return;
  int32_t position = 0;
  for (int32_t i = 0; i < no_input_s_elements && position < face_count; ++i) {
    const _S_ELEMENT& s = input_s_elements[i];
    if (s.kind != kind) continue;
    const double* f = forces + 3 * static_cast<size_t>(position++);
    if (only_output && !output_surface_material(s)) continue;
    const double divisor = densities ? s.area * face_thickness(s) : 1.0;
    double row[4];
    if (!force_row(f, divisor, row)) continue;
    post_writers.write_values_with_property(S, s.number, 4, row, s.type->native_code);
  }
}

void write_face_rows_of_both(FILE* S, const double* thin, const double* shell, bool densities,
                             bool only_output) {
  if (thin_conductor_faces())
    write_face_rows(S, S_KIND_THIN_CONDUCTOR, no_thin_conductors, thin, densities, only_output);
  if (shell_coil_faces()) write_face_rows(S, S_KIND_SHELL_COIL, no_shell_coils, shell, densities, only_output);
}

// Node rows of the marked nodes (every node when marks is null).
void write_node_rows(FILE* S, const double* node_forces, const int32_t* marks) {
  for (int32_t i = 0; i < no_nodes; ++i) {
    if (marks != nullptr && marks[i] == 0) continue;
    double row[4];
    if (!force_row(node_forces + 3 * static_cast<size_t>(i), 1.0, row)) continue;
    post_writers.write_values(S, nodes[i].number, 4, row);
  }
}

int32_t face_rows() {
  return no_v_elements + (thin_conductor_faces() ? no_thin_conductors : 0) + no_shell_coils;
}

// Rows of the SURFACE_FORCE nodes in the surface-force file, ended by its
// own write_step so that buffered formats write them.
void write_surface_force_rows(int32_t step, double time, const double* node_forces) {
  _BLOCKED_FILE* G = surface_force_file;
  if (G == nullptr || G->stream == nullptr || surface_force_node_marks == nullptr) return;
  const _POST_WRITERS& w = post_writers;
  w.alloc_step_buffers(0, 0, no_nodes, 4);
  w.begin_step(G, step, 8, time);
  w.begin_node_results(G->stream, step, 9, time, "NODE - FX, FY, FZ, |F| - NODAL", 4);
  write_node_rows(G->stream, node_forces, surface_force_node_marks);
  w.end_result_block(G->stream);
  w.write_step(G, step, "NFOR", 80, 2, time);
  std::fflush(G->stream);
}

int32_t* new_marks() {
  return int_calloc(static_cast<size_t>(no_nodes > 0 ? no_nodes : 1), __FILE__, __LINE__);
}

void mark_surface_force_nodes() {
  if (surface_force_node_marks == nullptr) return;
  std::fill(surface_force_node_marks, surface_force_node_marks + (no_nodes > 0 ? no_nodes : 1), 0);
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT& s = input_s_elements[i];
    if (!in_surface_force_list(s)) continue;
    for (int32_t k = 0; k < s.type->node_count; ++k) surface_force_node_marks[node_index(s.nodes[k])] = 1;
  }
}

void check_format() {
  if (post_data_format == MESH_FORMAT_DRAVK) dravk_blocks_missing();
}

}  // namespace

void mark_nodal_force_output_nodes() {
  if (nfor_node_marks == nullptr) nfor_node_marks = new_marks();
  std::fill(nfor_node_marks, nfor_node_marks + (no_nodes > 0 ? no_nodes : 1), 0);
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (!output_material(e)) continue;
    for (int32_t k = 0; k < e.type->node_count; ++k) nfor_node_marks[node_index(e.nodes[k])] = 1;
  }
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT& s = input_s_elements[i];
    const bool face = (s.kind == S_KIND_THIN_CONDUCTOR && thin_conductor_faces()) ||
                      (s.kind == S_KIND_SHELL_COIL && shell_coil_faces());
    if (!face || !output_surface_material(s)) continue;
    for (int32_t k = 0; k < s.type->node_count; ++k) nfor_node_marks[node_index(s.nodes[k])] = 1;
  }
  if (force_regions.surface_force != nullptr) {
    if (surface_force_node_marks == nullptr) surface_force_node_marks = new_marks();
    mark_surface_force_nodes();
  }
}

void free_surface_force_marks() {
  free_and_null(&nfor_node_marks);
  free_and_null(&surface_force_node_marks);
}

void write_lorentz_force_record(_BLOCKED_FILE* file, int32_t step, double time,
                                const double* element_forces, const double* thin,
                                const double* shell, const double* node_forces) {
  check_format();
  FILE* S = file->stream;
  const bool densities = post_file_force_j_b == 2;
  const _POST_WRITERS& w = post_writers;
  w.alloc_step_buffers(face_rows(), 4, no_nodes, 4);
  w.begin_step(file, step, 6, time);
  if (elem_out == 1) {
    w.begin_element_results(S, step, 6, time, "ELEMENT - FX, FY, FZ, |F| _ JXB", 4);
    for (int32_t i = 0; i < no_v_elements; ++i) {
      const _V_ELEMENT& e = v_elements[i];
      if (!conducting_output_material(e)) continue;
      double row[4];
      if (!force_row(element_forces + 3 * static_cast<size_t>(i), densities ? e.volume : 1.0, row)) continue;
      w.write_values_with_property(S, e.number, 4, row, e.type->native_code);
    }
    // The face lists of the J x B forces hold only their own faces: every
    // face is written.
    write_face_rows_of_both(S, thin, shell, densities, false);
    w.end_result_block(S);
  }
  if (node_out == 1 && node_forces != nullptr) {
    w.begin_node_results(S, step, 7, time, "NODE - FX, FY, FZ, |F| _ JXB", 4);
    write_node_rows(S, node_forces, nullptr);
    w.end_result_block(S);
  }
  w.write_step(file, step, "LFOR", 60, 2, time);
  std::fflush(S);
}

void write_nodal_force_record(_BLOCKED_FILE* file, int32_t step, double time,
                              const double* node_forces, const double* element_forces,
                              const double* thin, const double* shell) {
  check_format();
  FILE* S = file->stream;
  const bool densities = post_file_force_nodal == 2;
  const _POST_WRITERS& w = post_writers;
  w.alloc_step_buffers(face_rows(), 4, no_nodes, 4);
  w.begin_step(file, step, 8, time);
  if (elem_out == 1) {
    w.begin_element_results(S, step, 8, time, "ELEMENT - FX, FY, FZ, |F| - NODAL", 4);
    for (int32_t i = 0; i < no_v_elements; ++i) {
      const _V_ELEMENT& e = v_elements[i];
      if (!output_material(e)) continue;
      double row[4];
      if (!force_row(element_forces + 3 * static_cast<size_t>(i), densities ? e.volume : 1.0, row)) continue;
      w.write_values_with_property(S, e.number, 4, row, e.type->native_code);
    }
    write_face_rows_of_both(S, thin, shell, densities, true);
    w.end_result_block(S);
  }
  if (node_out == 1) {
    if (nfor_node_marks == nullptr) mark_nodal_force_output_nodes();
    w.begin_node_results(S, step, 9, time, "NODE - FX, FY, FZ, |F| - NODAL", 4);
    write_node_rows(S, node_forces, nfor_node_marks);
    w.end_result_block(S);
  }
  w.write_step(file, step, "NFOR", 80, 2, time);
  std::fflush(S);
  write_surface_force_rows(step, time, node_forces);
}

void write_surface_force_nodes(_POST_WRITERS T) {
  _BLOCKED_FILE* G = surface_force_file;
  if (G == nullptr || G->stream == nullptr) return;
  if (surface_force_node_marks == nullptr) surface_force_node_marks = new_marks();
  mark_surface_force_nodes();
  FILE* S = G->stream;
  T.begin_nodes(S);
  for (int32_t i = 0; i < no_nodes; ++i)
    if (surface_force_node_marks[i] != 0) T.write_node(S, nodes[i].number, nodes[i].position);
  T.end_block(S);
  T.begin_elements(S);
  GMSH_PROPERTY_MAP properties;
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT& s = input_s_elements[i];
    if (!in_surface_force_list(s)) continue;
    int32_t numbers[9];
    const int32_t n = s.type->node_count < 9 ? s.type->node_count : 9;
    for (int32_t k = 0; k < n; ++k) numbers[k] = s.nodes[k]->number;
    T.write_surface_element(S, s.number, s.type, numbers, s.material.property->smat_id);
    properties[s.material.property->smat_id] = 2;
  }
  T.end_block(S);
  // The Gmsh set collects the geometry; its sections close the mesh part of
  // the file (nothing in other formats).
  gmsh_write_names_entities(S, properties);
  gmsh_write_nodes_elements(S);
  std::fflush(S);
}

void open_surface_force_file(_POST_WRITERS writers) {
  if (force_regions.surface_force == nullptr || post_data_format == 0) return;
  if (post_data_format == MESH_FORMAT_HDF5)
    fail_logic_error("The surface-force file (SURFACE_FORCE of FORCE_NODAL) is not available in the "
                     "hdf5 post format.\n");
  close_surface_force_file();
  surface_force_file = new_file("surface_force", 0);
  FILE* stream = open_file(surface_force_file, "w");
  writers.write_header(stream, 113);
  write_surface_force_nodes(writers);
}

void close_surface_force_file() { surface_force_file = delete_file(surface_force_file); }
