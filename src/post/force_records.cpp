// LFOR and NFOR records and the surface-force file.
#include "post/force_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "basic/allocation.h"
#include "basic/coordinate_system.h"
#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/job_file_names.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "mesh/material_services.h"
#include "mesh/meshed_model.h"
#include "post/gid_writer.h"
#include "post/gmsh_writer.h"
#include "post/ideas_writer.h"
#include "post/post_files.h"
#include "post/post_services.h"
#include "post/rotor_frame.h"
#include "property/mat_property.h"
#include "property/surface_material.h"

// Writes element, face and node forces as post records. Each public writer describes its record in
// a FORCE_RECORD and hands it to write_force_record, which filters, scales and writes the rows
// through post_writers. These node marks limit the NFOR node rows, while surface_force_node_marks
// and surface_force_file serve a separate file for the SURFACE_FORCE faces. That file gets its
// geometry once when opened, and write_nodal_force_record then adds its rows step by step.
int32_t* nfor_node_marks = nullptr;
// One entry per node in the order of nodes. While it is null, write_surface_force_rows writes
// nothing.
int32_t* surface_force_node_marks = nullptr;
_BLOCKED_FILE* surface_force_file = nullptr;

namespace {

bool output_material(const _V_ELEMENT& e) {
  const _MAT_PROPERTY* m = e.material.property;
  return m != nullptr && (m->flags & MAT_OUTPUT) != 0;
}

// The rule for LFOR element rows: the material must be chosen for output and also carry the
// eddy-current flag. NFOR rows need only output_material.
bool conducting_output_material(const _V_ELEMENT& e) {
  const _MAT_PROPERTY* m = e.material.property;
  return m != nullptr && (m->flags & MAT_OUTPUT) != 0 && (m->flags & MAT_EDDY_CURRENT) != 0;
}

bool output_surface_material(const _S_ELEMENT& s) {
  const _SMAT_PROPERTY* m = s.material.property;
  return m != nullptr && (m->flags & SMAT_OUTPUT) != 0;
}

// Thin-conductor faces take part only in runs that are not static, whereas shell-coil faces count
// in static runs too.
bool thin_conductor_faces() { return analysis_type.analysis_static == 0 && no_thin_conductors > 0; }
bool shell_coil_faces() { return no_shell_coils > 0; }

// Without a SURFACE_FORCE list no face belongs to it, so no node gets marked.
bool in_surface_force_list(const _S_ELEMENT& s) {
  const _SMAT_ID_LIST* list = force_regions.surface_force;
  if (list == nullptr) return false;
  const int32_t id = s_element_surface_id(s);
  for (int32_t k = 0; k < list->smat_count; ++k)
    if (list->smat_ids[k] == id) return true;
  return false;
}

// The node must be an element of nodes: the result indexes the mark arrays directly.
size_t node_index(const _NODE* node) { return static_cast<size_t>(node - nodes); }

// The THICKNESS of a face's surface material (0 when it has none).
double face_thickness(const _S_ELEMENT& s) {
  const _SMAT_PROPERTY* m = s.material.property;
  if (m == nullptr || m->data == nullptr) return 0.0;
  // The type behind data depends on m->type, so the tag has to be tested before each cast.
  if (m->type == SMAT_THIN_CONDUCTOR)
    return static_cast<const _THIN_CONDUCTOR_PROPERTY*>(m->data)->thickness;
  if (m->type == SMAT_SHELL_COIL)
    return static_cast<const _SHELL_COIL_PROPERTY*>(m->data)->thickness;
  return 0.0;
}

// What sets one force record apart from the others of its family.
struct FORCE_RECORD {
  int32_t element_kind, node_kind;
  const char* element_heading;
  const char* node_heading;
  const char* name;
  int32_t code, vector_kind;
  bool nodal;      // NFOR: output-material elements and faces; else LFOR's
  bool densities;  // element and face rows over volume / area x THICKNESS
  bool amplitude;  // one value per row: the first of the entry's three
  bool turned;     // vectors in the post coordinate system at their point
};

// Whether rows are densities is read from post_file_force_j_b at each call. An amplitude record
// has one value per row, and its vector_kind is 0 instead of 2.
FORCE_RECORD lorentz_record(bool amplitude) {
  return {6,
          7,
          "ELEMENT - FX, FY, FZ, |F| _ JXB",
          "NODE - FX, FY, FZ, |F| _ JXB",
          "LFOR",
          60,
          amplitude ? 0 : 2,
          false,
          post_file_force_j_b == 2,
          amplitude,
          false};
}

// Here vector_kind stays 2 for amplitude records as well, unlike in lorentz_record.
FORCE_RECORD nodal_record(bool amplitude, bool turned) {
  return {8,
          9,
          "ELEMENT - FX, FY, FZ, |F| - NODAL",
          "NODE - FX, FY, FZ, |F| - NODAL",
          "NFOR",
          80,
          2,
          true,
          post_file_force_nodal == 2,
          amplitude,
          turned};
}

// Maps the local centre of the element type to global coordinates. The call also fills rec, which
// is not needed here.
MY_POINT element_centre(const _V_ELEMENT& e) {
  MY_POINT p;
  _ELEMENT_POINT_DATA rec;
  const double* c = e.type->center;
  element_local_to_global_ws(&e, c[0], c[1], c[2], &p, &rec);
  return p;
}

// Uses the stored centre if there is one, otherwise the mean of the node positions with equal
// weights, a quarter each for four nodes.
MY_POINT face_centre(const _S_ELEMENT& s) {
  if (s.center != nullptr) return *s.center;
  MY_POINT p{0.0, 0.0, 0.0};
  const int32_t n = s.type->node_count;
  for (int32_t k = 0; k < n; ++k) {
    p.x += s.nodes[k]->position.x / n;
    p.y += s.nodes[k]->position.y / n;
    p.z += s.nodes[k]->position.z / n;
  }
  return p;
}

// The row of one entry: {F, |F|} (or, for amplitude records, the first
// value), over divisor; false when the force is exactly 0. With turned
// and a post coordinate system, F in its axes at the point p() gives.
template <class POINT>
bool force_row(const FORCE_RECORD& r, const double* f, double divisor, POINT p, double row[4]) {
  // Only row[0] is set here, in step with columns(), which gives 1 for such records. The other
  // three places stay unset and must not be written.
  if (r.amplitude) {
    if (f[0] == 0.0) return false;
    row[0] = f[0] / divisor;
    return true;
  }
  double v[3] = {f[0], f[1], f[2]};
  // Taken before the turn, since changing to other axes keeps the length. A zero force returns
  // before any division, so it gives no row even if the divisor is 0. For F = (3, 4, 0) and
  // divisor 2 the row is 1.5, 2, 0, 2.5.
  const double magnitude = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (magnitude == 0.0) return false;
  if (r.turned && post_coordinate != nullptr && post_coordinate_id != 0) {
    // The point is worked out only when a vector is really turned, which is why the callers pass a
    // function and not a position.
    const MY_POINT at = p();
    const double point[3] = {at.x, at.y, at.z};
    double out[3];
    vector_to_local(post_coordinate, v, out, point);
    v[0] = out[0], v[1] = out[1], v[2] = out[2];
  }
  row[0] = v[0] / divisor, row[1] = v[1] / divisor, row[2] = v[2] / divisor;
  row[3] = magnitude / divisor;
  return true;
}

// Has to agree with the number of values force_row sets; it also sizes the step buffers and goes
// into the block headings.
int32_t columns(const FORCE_RECORD& r) { return r.amplitude ? 1 : 4; }

// The face rows of one face kind. A face's force is the entry at its
// position in the face list (every face of the kind counts), whether or
// not its surface material is written.
void write_face_rows(FILE* S, const FORCE_RECORD& r, int32_t kind, int32_t face_count,
                     const double* forces) {
  if (forces == nullptr) return;
  int32_t position = 0;
  // Stops after face_count faces of this kind, so the read never runs past the end of forces.
  for (int32_t i = 0; i < no_input_s_elements && position < face_count; ++i) {
    const _S_ELEMENT& s = input_s_elements[i];
    if (s.kind != kind) continue;
    // The position moves on before the output test. If it moved only for written faces, each face
    // after a skipped one would get the force of another: the second face must read from index 3
    // even if the first is left out.
    const double* f = forces + 3 * static_cast<size_t>(position++);
    // The J x B face lists hold only their own faces: every one is written.
    if (r.nodal && !output_surface_material(s)) continue;
    // Area times thickness is the face's volume: a force of 6 on area 0.5 with thickness 0.01
    // gives 6 / 0.005 = 1200.
    const double divisor = r.densities ? s.area * face_thickness(s) : 1.0;
    double row[4];
    if (!force_row(
            r, f, divisor, [&s] { return node_point_in_fixed_frame(*s.nodes[0], face_centre(s)); }, row))
      continue;
    post_writers.write_values_with_property(S, s.number, columns(r), row, s.type->native_code);
  }
}

// Node rows of the marked nodes (every node when marks is null).
void write_node_rows(FILE* S, const FORCE_RECORD& r, const double* node_forces,
                     const int32_t* marks) {
  // Forces are found by the node's position in nodes, three values each, and the node's number
  // only labels the row. Node values are not turned into densities, hence the divisor 1. A marked
  // node without force still gets no row.
  for (int32_t i = 0; i < no_nodes; ++i) {
    if (marks != nullptr && marks[i] == 0) continue;
    double row[4];
    const _NODE& node = nodes[i];
    if (!force_row(
            r, node_forces + 3 * static_cast<size_t>(i), 1.0, [&node] { return node_position_in_fixed_frame(node); },
            row))
      continue;
    post_writers.write_values(S, node.number, columns(r), row);
  }
}

// The I-DEAS form of the nodal-force rows: one dataset 2414 of the marked
// nodes with a force.
void write_ideas_force_dataset(FILE* S, const FORCE_RECORD& r, int32_t step, double time,
                               const double* node_forces, const int32_t* marks) {
  // Heading and width are fixed at four columns, so r must not be an amplitude record, for which
  // force_row would leave three of the values unset.
  ideas_begin_result(S, step, 9, time, "NODE - FX, FY, FZ, |F| - NODAL");
  for (int32_t i = 0; i < no_nodes; ++i) {
    if (marks != nullptr && marks[i] == 0) continue;
    double row[4];
    const _NODE& node = nodes[i];
    if (!force_row(
            r, node_forces + 3 * static_cast<size_t>(i), 1.0, [&node] { return node_position_in_fixed_frame(node); },
            row))
      continue;
    ideas_write_node_vector(S, node.number, 4, row);
  }
  post_writers.end_result_block(S);
}

// With SURFACE_FORCE regions the I-DEAS post geometry file takes the nodal
// forces of every output step as well, appended after its mesh.
void append_ideas_geometry_forces(const FORCE_RECORD& r, int32_t step, double time,
                                  const double* node_forces) {
  // Amplitude records stay out because the dataset always has four columns, and LFOR records
  // because only nodal forces belong in this file.
  if (post_data_format != MESH_FORMAT_IDEAS || force_regions.surface_force == nullptr ||
      !r.nodal || r.amplitude)
    return;
  // Append mode keeps the mesh and the earlier steps. The file is closed again below, so each
  // output step opens it anew.
  FILE* S = open_file(post_geom_file, "a");
  write_ideas_force_dataset(S, r, step, time, node_forces, nfor_node_marks);
  close_written_file(post_geom_file);
}

// An upper bound for the buffers, since the output filters come later: 1000 elements, 20
// thin-conductor and 5 shell-coil faces give 1025, or 1005 in a static run.
int32_t face_rows() {
  return no_v_elements + (thin_conductor_faces() ? no_thin_conductors : 0) + no_shell_coils;
}

// One force record: element rows (elements, then thin-conductor and
// shell-coil faces) with ELEM_OUT, node rows with NODE_OUT, write_step.
void write_force_record(_BLOCKED_FILE* file, const FORCE_RECORD& r, int32_t step, double time,
                        const double* element_forces, const double* thin, const double* shell,
                        const double* node_forces) {
  // The forces of a rotor come here in the fixed frame already; a deforming
  // mesh's would still need turning.
  if (r.turned && post_fft == 0 && analysis_type.motion_deform != 0) post_motion_missing();
  FILE* S = file->stream;
  const int32_t c = columns(r);
  const _POST_WRITERS& w = post_writers;
  // The writer calls keep a fixed order: buffers, begin_step, the result blocks, then write_step.
  // Buffered formats pass on their rows in that last call, so it is made even if both blocks are
  // switched off.
  w.alloc_step_buffers(face_rows(), c, no_nodes, c);
  w.begin_step(file, step, r.element_kind, time);
  if (elem_out == 1) {
    w.begin_element_results(S, step, r.element_kind, time, r.element_heading, c);
    for (int32_t i = 0; i < no_v_elements; ++i) {
      const _V_ELEMENT& e = v_elements[i];
      // NFOR takes each element of an output material, LFOR only the conducting ones.
      // element_forces has entries for all volume elements either way, so i stays the index.
      if (!(r.nodal ? output_material(e) : conducting_output_material(e))) continue;
      double row[4];
      if (!force_row(
              r, element_forces + 3 * static_cast<size_t>(i), r.densities ? e.volume : 1.0,
              [&e] { return element_point_in_fixed_frame(e, element_centre(e)); }, row))
        continue;
      w.write_values_with_property(S, e.number, c, row, e.type->native_code);
    }
    if (thin_conductor_faces())
      write_face_rows(S, r, S_KIND_THIN_CONDUCTOR, no_thin_conductors, thin);
    if (shell_coil_faces()) write_face_rows(S, r, S_KIND_SHELL_COIL, no_shell_coils, shell);
    w.end_result_block(S);
  }
  if (node_out == 1 && node_forces != nullptr) {
    // Makes the marks on first use only. Existing marks are taken as they are, so after a change
    // of mesh or output materials they have to be renewed by a direct call. LFOR passes null below
    // and writes all nodes with a force.
    if (r.nodal && nfor_node_marks == nullptr) mark_nodal_force_output_nodes();
    w.begin_node_results(S, step, r.node_kind, time, r.node_heading, c);
    write_node_rows(S, r, node_forces, r.nodal ? nfor_node_marks : nullptr);
    w.end_result_block(S);
    // Comes after the marks are made, because it filters its rows with nfor_node_marks.
    append_ideas_geometry_forces(r, step, time, node_forces);
  }
  w.write_step(file, step, r.name, r.code, r.vector_kind, time);
  std::fflush(S);
}

// Rows of the SURFACE_FORCE nodes in the surface-force file, ended by its
// own write_step so that buffered formats write them.
void write_surface_force_rows(int32_t step, double time, const double* node_forces) {
  _BLOCKED_FILE* G = surface_force_file;
  // Nothing is written unless the file is open and the marks exist, which is the normal case for
  // jobs without SURFACE_FORCE.
  if (G == nullptr || G->stream == nullptr || surface_force_node_marks == nullptr) return;
  const _POST_WRITERS& w = post_writers;
  // This file has no element rows, hence the zeros. The buffers are set up anew, so the main
  // record must have finished its write_step before.
  w.alloc_step_buffers(0, 0, no_nodes, 4);
  w.begin_step(G, step, 8, time);
  if (post_data_format == MESH_FORMAT_IDEAS) {
    write_ideas_force_dataset(G->stream, nodal_record(false, false), step, time, node_forces,
                              surface_force_node_marks);
  } else {
    w.begin_node_results(G->stream, step, 9, time, "NODE - FX, FY, FZ, |F| - NODAL", 4);
    write_node_rows(G->stream, nodal_record(false, false), node_forces, surface_force_node_marks);
    w.end_result_block(G->stream);
  }
  w.write_step(G, step, "NFOR", 80, 2, time);
  std::fflush(G->stream);
}

// At least one entry is allocated, so an empty mesh still gets an array and null keeps the meaning
// "not made yet".
int32_t* new_marks() {
  return int_calloc(static_cast<size_t>(no_nodes > 0 ? no_nodes : 1), __FILE__, __LINE__);
}

void mark_surface_force_nodes() {
  if (surface_force_node_marks == nullptr) return;
  // Clears the old marks first, since nodes of faces no longer in the list would otherwise stay
  // marked.
  std::fill(surface_force_node_marks, surface_force_node_marks + (no_nodes > 0 ? no_nodes : 1), 0);
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT& s = input_s_elements[i];
    if (!in_surface_force_list(s)) continue;
    for (int32_t k = 0; k < s.type->node_count; ++k)
      surface_force_node_marks[node_index(s.nodes[k])] = 1;
  }
}

}  // namespace

// An existing array is reused at its old length, so free_surface_force_marks has to be called
// before no_nodes changes. A node is marked as soon as one output element or face touches it.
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
    // A face kind counts under the same conditions as its face rows in write_force_record, which
    // keeps node rows and face rows consistent.
    const bool face = (s.kind == S_KIND_THIN_CONDUCTOR && thin_conductor_faces()) ||
                      (s.kind == S_KIND_SHELL_COIL && shell_coil_faces());
    if (!face || !output_surface_material(s)) continue;
    for (int32_t k = 0; k < s.type->node_count; ++k) nfor_node_marks[node_index(s.nodes[k])] = 1;
  }
  // Renews the marks of the surface-force file together with the NFOR marks, so both refer to the
  // same mesh.
  if (force_regions.surface_force != nullptr) {
    if (surface_force_node_marks == nullptr) surface_force_node_marks = new_marks();
    mark_surface_force_nodes();
  }
}

// Resetting the pointers to null makes the next marking allocate arrays for the node count then
// valid.
void free_surface_force_marks() {
  free_and_null(&nfor_node_marks);
  free_and_null(&surface_force_node_marks);
}

void write_lorentz_force_record(_BLOCKED_FILE* file, int32_t step, double time,
                                const double* element_forces, const double* thin,
                                const double* shell, const double* node_forces) {
  write_force_record(file, lorentz_record(false), step, time, element_forces, thin, shell,
                     node_forces);
}

// Takes node_forces before element_forces, unlike write_lorentz_force_record. All arrays have the
// same type, so swapped arguments would compile without a message.
void write_nodal_force_record(_BLOCKED_FILE* file, int32_t step, double time,
                              const double* node_forces, const double* element_forces,
                              const double* thin, const double* shell) {
  write_force_record(file, nodal_record(false, false), step, time, element_forces, thin, shell,
                     node_forces);
  // Only this writer feeds the surface-force file; the order and amplitude writers leave it alone.
  write_surface_force_rows(step, time, node_forces);
}

void write_lorentz_force_order_record(_BLOCKED_FILE* file, int32_t order, double phase_time,
                                      const double* node_forces, const double* element_forces,
                                      const double* thin, const double* shell) {
  FORCE_RECORD r = lorentz_record(false);
  // The order record differs from the step record in this one value, 0 instead of 2; rows and
  // columns are the same.
  r.vector_kind = 0;
  write_force_record(file, r, order, phase_time, element_forces, thin, shell, node_forces);
}

// The order takes the place of the step number and the frequency that of the time. Each row holds
// one value, the first of its entry's three.
void write_lorentz_force_amplitude_record(_BLOCKED_FILE* file, int32_t order, double frequency,
                                          const double* element_forces, const double* thin,
                                          const double* shell, const double* node_forces) {
  write_force_record(file, lorentz_record(true), order, frequency, element_forces, thin, shell,
                     node_forces);
}

// The one writer that asks for turned vectors: they come out in the axes of the post coordinate
// system if one is set.
void write_nodal_force_order_record(_BLOCKED_FILE* file, int32_t order, double phase_time,
                                    const double* node_forces, const double* element_forces,
                                    const double* thin, const double* shell) {
  write_force_record(file, nodal_record(false, true), order, phase_time, element_forces, thin,
                     shell, node_forces);
}

// Turning is off because force_row returns a single amplitude before it reaches the turn.
void write_nodal_force_amplitude_record(_BLOCKED_FILE* file, int32_t order, double frequency,
                                        const double* element_forces, const double* thin,
                                        const double* shell, const double* node_forces) {
  write_force_record(file, nodal_record(true, false), order, frequency, element_forces, thin, shell,
                     node_forces);
}

// Writes the mesh of the SURFACE_FORCE faces alone: first their nodes, then the faces. Does
// nothing while the file is not open.
void write_surface_force_nodes(_POST_WRITERS T) {
  _BLOCKED_FILE* G = surface_force_file;
  if (G == nullptr || G->stream == nullptr) return;
  // Marks the nodes here, before any NFOR record may have done so. The later rows use the same
  // marks, so they refer only to nodes this mesh contains.
  if (surface_force_node_marks == nullptr) surface_force_node_marks = new_marks();
  mark_surface_force_nodes();
  FILE* S = G->stream;
  T.begin_nodes(S);
  // Going through the marks and not the faces writes a node shared by several faces just once.
  for (int32_t i = 0; i < no_nodes; ++i)
    if (surface_force_node_marks[i] != 0) T.write_node(S, nodes[i].number, nodes[i].position);
  T.end_block(S);
  T.begin_elements(S);
  GMSH_PROPERTY_MAP properties;
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT& s = input_s_elements[i];
    if (!in_surface_force_list(s)) continue;
    int32_t numbers[9];
    // The local array has nine places, so no more than nine node numbers are copied.
    const int32_t n = s.type->node_count < 9 ? s.type->node_count : 9;
    for (int32_t k = 0; k < n; ++k) numbers[k] = s.nodes[k]->number;
    const int32_t id = s_element_surface_id(s);
    T.write_surface_element(S, s.number, s.type, numbers, id);
    // Keyed by surface id, so an id has one entry however many faces carry it.
    properties[id] = 2;
  }
  T.end_block(S);
  // The Gmsh set collects the geometry; its sections close the mesh part of
  // the file (nothing in other formats).
  gmsh_write_names_entities(S, properties);
  gmsh_write_nodes_elements(S);
  gid_write_mesh(G);
  std::fflush(S);
}

void open_surface_force_file(_POST_WRITERS writers) {
  if (force_regions.surface_force == nullptr || post_data_format == 0) return;
  if (post_data_format == MESH_FORMAT_HDF5)
    fail_logic_error(
        "The surface-force file (SURFACE_FORCE of FORCE_NODAL) is not available in the "
        "hdf5 post format.\n");
  // Closes an earlier surface-force file before its pointer is overwritten. This follows the
  // checks, so a call that returns early or fails leaves that file as it was.
  close_surface_force_file();
  surface_force_file = new_file(SURFACE_FORCE_NAME, 0);
  FILE* stream = open_file(surface_force_file, "w");
  writers.write_header(stream, 113);
  if (post_data_format == MESH_FORMAT_IDEAS) ideas_write_units_cs(stream);
  // The geometry goes in once, after the header and, for I-DEAS, the units; the force rows of the
  // output steps follow it.
  write_surface_force_nodes(writers);
}

void close_surface_force_file() { surface_force_file = close_post_file(surface_force_file); }
