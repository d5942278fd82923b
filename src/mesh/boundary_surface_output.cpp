// The boundary-surface output through the post-writer table.
#include "mesh/boundary_surface_output.h"

#include "fem/element_types.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "mesh/interface_services.h"
#include "mesh/meshed_model.h"
#include "post/femap_writer.h"
#include "post/gid_writer.h"
#include "post/gmsh_writer.h"
#include "post/h5_writer.h"
#include "post/json_post_writer.h"
#include "post/post_writers.h"
#include "post/velmo_writer.h"

namespace {

// Shared by every output_boundary_faces call between prepare and end: after a first model with 10
// faces, the second model's first face is number 11.
int32_t boundary_face_counter = 0;

bool hdf5_output() { return post_data_format == MESH_FORMAT_HDF5; }
// HDF5 and JSON collect the mesh in the writer; no text file is opened.
bool collected_output() { return hdf5_output() || post_data_format == MESH_FORMAT_JSON; }

FILE* boundary_stream() { return collected_output() ? nullptr : boundary_output_file->stream; }

}  // namespace

void prepare_output_boundary_surfaces() {
  boundary_face_counter = 0;
  // Opened before the header call, because boundary_stream() takes the stream from
  // boundary_output_file.
  if (!collected_output()) open_file(boundary_output_file, "w");
  post_writers.write_header(boundary_stream(), 3);
  velmo_begin_mesh_file(boundary_output_file);
}

void output_boundary_faces(const std::vector<_BOUNDARY_FACE>& faces, _FACE_CODE_SET* property_set) {
  if (hdf5_output()) h5_set_case_name("boundary_surface");
  json_open_mesh_file(boundary_output_file->name);
  FILE* out = boundary_stream();
  const _POST_WRITERS& w = post_writers;
  // One flag per node-table position, so a corner shared by several faces is written once: two
  // triangles with a common edge have six corners but give four nodes.
  std::vector<char> marked(static_cast<size_t>(no_nodes), 0);
  // The pointer difference is the index into marked, so every corner must point into the current
  // nodes table.
  for (const _BOUNDARY_FACE& f : faces)
    for (int32_t k = 0; k < f.corner_count; ++k) marked[static_cast<size_t>(f.corners[k] - nodes)] = 1;
  w.begin_nodes(out);
  for (int32_t i = 0; i < no_nodes; ++i)
    if (marked[static_cast<size_t>(i)] != 0) w.write_node(out, nodes[i].number, nodes[i].position);
  w.end_block(out);
  const _S_ELEMENT_TYPE* triangle = find_surface_type(TRIANGLE_N3E3);
  const _S_ELEMENT_TYPE* quadrilateral = find_surface_type(QUAD_N4E4);
  int32_t numbers[4];
  w.begin_elements(out);
  // The test compares r before lowering it: three faces are visited as 2, 1, 0, and an empty
  // vector ends at once although r is unsigned.
  for (size_t r = faces.size(); r-- > 0;) {
    const _BOUNDARY_FACE& f = faces[r];
    for (int32_t k = 0; k < f.corner_count; ++k) numbers[k] = f.corners[k]->number;
    // Any corner count other than 3 is written as a quadrilateral; numbers has room for four
    // corners at most.
    w.write_surface_element(out, ++boundary_face_counter, f.corner_count == 3 ? triangle : quadrilateral,
                            numbers, f.code);
    property_set->insert(f.code);
  }
  w.end_block(out);
  h5_write_mesh();
  write_mesh_json();
}

// Writes to the file's stream without testing the format, so the text file must be open: call it
// after prepare_output_boundary_surfaces and before end_output_boundary_surfaces.
void write_boundary_surfaces_set(const _FACE_CODE_SET& property_set) {
  FEMAP_PROPERTY_MAP properties;
  for (int32_t code : property_set) properties[code] = 2;
  femap_write_properties(boundary_output_file->stream, properties);
}

void write_boundary_surfaces_gmsh(const _FACE_CODE_SET& property_set) {
  if (post_data_format != MESH_FORMAT_GMSH) return;
  GMSH_PROPERTY_MAP properties;
  for (int32_t code : property_set) properties[code] = 2;
  gmsh_write_names_entities(boundary_output_file->stream, properties);
  gmsh_write_nodes_elements(boundary_output_file->stream);
}

void end_output_boundary_surfaces() {
  // The closing parts are written while the file is still open, so the close comes last; HDF5 and
  // JSON opened no file here and need only the resets below.
  if (!collected_output()) {
    gid_write_mesh(boundary_output_file);
    velmo_end_mesh_file(boundary_output_file);
    post_writers.finish_file(boundary_output_file);
    close_written_file(boundary_output_file);
  }
  face_code_base = 0;
  boundary_face_counter = 0;
}
