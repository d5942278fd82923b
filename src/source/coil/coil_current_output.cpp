// The post file "COIL_current": the current density of every coil-mesh
// element of the MESH coils, at unit source amplitude, written once before
// the solve so that a viewer shows where the windings' current flows.
#include <cmath>
#include <string>
#include <map>
#include <unordered_map>

#include "basic/failure.h"
#include "fem/element_types.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "post/gmsh_writer.h"
#include "post/post_writers.h"
#include "source/coil/coil_source.h"
#include "source/coil/meshed_coil.h"
#include "source/field_sources.h"
#include "source/source_services.h"

namespace {

constexpr int32_t kFileKind = 106;
constexpr int32_t kHexahedronCode = 308;

// The MESH entries read from the coil mesh that carry current; converted
// coils (MESH_ID 0) have no elements of "COIL_geom" to show.
template <typename VISIT>
void for_each_coil_mesh_entry(VISIT visit) {
  for (int32_t s = 0; s < field_sources.count; ++s) {
    const _FIELD_SOURCE* source = field_source_at(s);
    if (source->kind != SOURCE_COIL || source->kind_data == nullptr) continue;
    const auto* coil = static_cast<const _COIL_SOURCE*>(source->kind_data);
    for (int32_t i = 0; i < coil->element_count; ++i) {
      if (coil->element_types[i] != COIL_TYPE_MESH) continue;
      const auto* meshed = static_cast<const MESHED_COIL*>(coil->entries[i].element);
      if (meshed->mesh_id != 0 && coil->entries[i].ndiv == 0) visit(*meshed);
    }
  }
}

// The formats whose writer set can hold the file: the native ones (rows by
// coil-mesh element number, the mesh being "COIL_geom" itself) and Gmsh
// (the coil mesh goes into the file).
bool writable_format(int32_t format) {
  return format == MESH_FORMAT_NATIVE || format == MESH_FORMAT_NATIVE_CSV ||
         format == MESH_FORMAT_NATIVE_TOVRA || format == MESH_FORMAT_GMSH;
}

// A Gmsh viewer needs the coil mesh in the same file as its rows.
void write_gmsh_coil_mesh(FILE* S, const _POST_WRITERS& w) {
  std::map<int32_t, MY_POINT> nodes;
  for_each_coil_mesh_entry([&](const MESHED_COIL& coil) {
    for (const _COIL_MESH_ELEMENT& e : coil.elements)
      for (int k = 0; k < 8; ++k) nodes.emplace(e.node_number[k], e.node[k]);
  });
  w.begin_nodes(S);
  for (const auto& [number, position] : nodes) w.write_node(S, number, position);
  w.end_block(S);
  w.begin_elements(S);
  const _V_ELEMENT_TYPE* type = find_volume_type_by_code(kHexahedronCode);
  GMSH_PROPERTY_MAP properties;
  for_each_coil_mesh_entry([&](const MESHED_COIL& coil) {
    for (const _COIL_MESH_ELEMENT& e : coil.elements)
      w.write_solid_element(S, e.number, type, e.node_number, coil.mesh_id, 0.0);
    properties[coil.mesh_id] = 3;
  });
  w.end_block(S);
  gmsh_write_names_entities(S, properties);
  gmsh_write_nodes_elements(S);
}

}  // namespace

void output_coil_current_density() {
  if (field_sources.meshed_coil_present == 0 || post_data_format == 0) return;
  if (!writable_format(post_data_format))
    fail_logic_error(
        "The post file \"COIL_current\" of the current densities of MESH coils is not available "
        "in the POST_DATA_FILE format " + std::string(format_table[post_data_format].name) +
        " in this build: use GMSH or a native format (NATIVE, NATIVE_CSV) for a job with MESH "
        "coils, or NONE.\n");
  // Rows are keyed by element number, so an element in two entries would
  // show one of its current densities only.
  std::unordered_map<int32_t, int32_t> owner;
  int32_t rows = 0;
  for_each_coil_mesh_entry([&](const MESHED_COIL& coil) {
    for (const _COIL_MESH_ELEMENT& e : coil.elements) {
      const auto [at, fresh] = owner.emplace(e.number, coil.mesh_id);
      if (!fresh)
        fail_logic_error("Meshed_COIL: element No. " + std::to_string(e.number) +
                         " of COIL_geom belongs to two MESH entries (MESH_ID " +
                         std::to_string(at->second) + " and " + std::to_string(coil.mesh_id) +
                         "); \"COIL_current\" holds one current density per element. Give "
                         "each MESH entry its own MESH_ID.\n");
      ++rows;
    }
  });
  _BLOCKED_FILE* file = new_file("COIL_current", 0);
  FILE* S = open_file(file, "w");
  const _POST_WRITERS& w = post_writers;
  w.write_header(S, kFileKind);
  if (post_data_format == MESH_FORMAT_GMSH) write_gmsh_coil_mesh(S, w);
  w.alloc_step_buffers(rows, 4, 0, 4);
  w.begin_step(file, 1, 1, 0.0);
  w.begin_element_results(S, 1, 1, 0.0, "ELEMENT - JX, JY, JZ, |J|, Q", 4);
  for_each_coil_mesh_entry([&](const MESHED_COIL& coil) {
    for (const _COIL_MESH_ELEMENT& e : coil.elements) {
      // The field kernel pairs J with the face normals of the node order, so
      // a bottom face running clockwise seen from the top holds -J; the
      // current itself always runs from the bottom face to the top one.
      const MY_POINT up = {e.node[4].x - e.node[0].x, e.node[4].y - e.node[0].y,
                           e.node[4].z - e.node[0].z};
      const double along = e.J.x * up.x + e.J.y * up.y + e.J.z * up.z;
      const double sense = along * coil.current < 0.0 ? -1.0 : 1.0;
      const double size = std::sqrt(e.J.x * e.J.x + e.J.y * e.J.y + e.J.z * e.J.z);
      const double row[4] = {sense * e.J.x, sense * e.J.y, sense * e.J.z, size};
      w.write_values_with_property(S, e.number, 4, row, kHexahedronCode);
    }
  });
  w.end_result_block(S);
  w.write_step(file, 1, "CURR", 10, 2, 0.0);
  close_written_file(file);
  delete_file(file);
}
