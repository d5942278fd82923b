// The post geometry file and the element volume list.
#include "post/post_geometry.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "mesh/material_services.h"
#include "mesh/meshed_model.h"
#include "post/femap_writer.h"
#include "post/gid_writer.h"
#include "post/gmsh_writer.h"
#include "post/h5_writer.h"
#include "post/ideas_writer.h"
#include "post/json_post_writer.h"
#include "post/nastran_writer.h"
#include "post/post_services.h"
#include "post/velmo_writer.h"
#include "property/mat_property.h"
#include "source/coil/coil_bricks.h"
#include "source/field_sources.h"

namespace {

// An element without a property record is never output. write_element_volumes relies on this when
// it reads the property's mat_id without a test of its own.
bool output_volume(const _V_ELEMENT& e) {
  return e.material.property != nullptr && (e.material.property->flags & MAT_OUTPUT) != 0;
}

// The four kinds of surface that are written without a surface option. A surface of another kind
// needs post_surface_option to get into the file.
bool material_surface(const _S_ELEMENT& s) {
  return s.kind == S_KIND_IMPEDANCE || s.kind == S_KIND_GAP || s.kind == S_KIND_THIN_CONDUCTOR ||
         s.kind == S_KIND_SHELL_COIL;
}

// With post_surface_option set, every surface counts, whatever its kind or material flags. Without
// it both the kind and SMAT_OUTPUT are needed, so the flag on a surface of another kind has no
// effect.
bool output_surface(const _S_ELEMENT& s) {
  if (post_surface_option != 0) return true;
  return material_surface(s) && s.material.property != nullptr &&
         (s.material.property->flags & SMAT_OUTPUT) != 0;
}

// The elements and nodes to write of one model: all, or those of the output
// materials.
struct Selection {
  // One mark per record, at the record's index in the model's own array; nonzero means write. A
  // Selection therefore fits only the model it was made from.
  std::vector<char> node, volume, surface;
};

// Unrestricted, nodes and volumes start marked and the volume loop changes nothing. Surfaces start
// unmarked in both cases, because even an unrestricted file takes only the material surfaces
// unless the surface option is set. Restricted, everything starts unmarked and each chosen element
// brings its nodes with it, so no written element refers to a node left out of the file.
Selection select(const _MESHED_MODEL& m, bool restricted) {
  Selection s;
  s.node.assign(static_cast<size_t>(m.no_nodes), restricted ? 0 : 1);
  s.volume.assign(static_cast<size_t>(m.no_v_elements), restricted ? 0 : 1);
  s.surface.assign(static_cast<size_t>(m.no_input_s_elements), 0);
  auto mark_nodes = [&](_NODE* const* nodes_of, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
      // The distance from the start of the node array is the node's index. An index outside the
      // array is passed over, so the marks are never written out of bounds.
      const int64_t n = nodes_of[k] - m.nodes;
      if (n >= 0 && n < m.no_nodes) s.node[static_cast<size_t>(n)] = 1;
    }
  };
  for (int32_t i = 0; i < m.no_v_elements; ++i) {
    const _V_ELEMENT& e = m.v_elements[i];
    if (restricted && output_volume(e)) {
      s.volume[static_cast<size_t>(i)] = 1;
      mark_nodes(e.nodes, e.type->node_count);
    }
  }
  for (int32_t i = 0; i < m.no_input_s_elements; ++i) {
    const _S_ELEMENT& e = m.input_s_elements[i];
    const bool wanted =
        restricted ? output_surface(e) : (material_surface(e) || post_surface_option != 0);
    if (!wanted) continue;
    s.surface[static_cast<size_t>(i)] = 1;
    // Unrestricted, the node marks are already all set.
    if (restricted) mark_nodes(e.nodes, e.type->node_count);
  }
  return s;
}

// The positions of the marked records; none kept when every one is marked
// (the array slots then take the records as they stand).
struct Rows {
  // Filled only when some record is unmarked. When all is true it stays empty, and a reader must
  // go by count, position() and the null that list() returns.
  std::vector<int32_t> at;
  size_t count = 0;
  bool all = true;
  const int32_t* list() const { return all ? nullptr : at.data(); }
  size_t position(size_t row) const { return all ? row : static_cast<size_t>(at[row]); }
};

// Marks {0,1,1,0,1} give count 3, at {1,2,4} and position(1) = 2. With no records at all, count
// equals the size 0, so all is true and list() is null with a count of 0.
Rows marked_rows(const std::vector<char>& marks) {
  Rows r;
  // Counting the zeros makes any nonzero mark count as set, the same test as in the loop below, so
  // count and the length of at agree.
  r.count = marks.size() - static_cast<size_t>(std::count(marks.begin(), marks.end(), 0));
  r.all = r.count == marks.size();
  if (r.all) return r;
  r.at.reserve(r.count);
  for (size_t i = 0; i < marks.size(); ++i)
    if (marks[i] != 0) r.at.push_back(static_cast<int32_t>(i));
  return r;
}

// The volumes go out in one array call, the surfaces one by one after them, all within a single
// element block.
void write_elements(FILE* out, const _MESHED_MODEL& m, const Selection& s, const _POST_WRITERS& w) {
  std::vector<int32_t> numbers(MAX_ELEMENT_NODES);
  w.begin_elements(out);
  const Rows volumes = marked_rows(s.volume);
  // The ids lie in the order of the written rows, not of the model's elements: mats[r] belongs to
  // the element at volumes.position(r). The array slot reads them by row.
  std::vector<int32_t> mats(volumes.count);
  for (size_t r = 0; r < mats.size(); ++r) {
    const _V_ELEMENT& e = m.v_elements[volumes.position(r)];
    // An element without a property is written under its material id. add_properties makes the
    // same choice, so the ids in the element records and in the property list match.
    mats[r] = e.material.property != nullptr ? e.material.property->mat_id : e.material.id;
  }
  w.write_solid_element_array(w, out, m.v_elements, volumes.list(),
                              static_cast<int32_t>(volumes.count), mats.data());
  for (int32_t i = 0; i < m.no_input_s_elements; ++i) {
    if (s.surface[static_cast<size_t>(i)] == 0) continue;
    const _S_ELEMENT& e = m.input_s_elements[i];
    for (int32_t k = 0; k < e.type->node_count; ++k)
      numbers[static_cast<size_t>(k)] = e.nodes[k]->number;
    w.write_surface_element(out, e.number, e.type, numbers.data(), s_element_surface_id(e));
  }
  w.end_block(out);
}

// The property of every written element with its dimension: the Gmsh
// physical groups.
void add_properties(const _MESHED_MODEL& m, const Selection& s, GMSH_PROPERTY_MAP* properties) {
  for (int32_t i = 0; i < m.no_v_elements; ++i) {
    if (s.volume[static_cast<size_t>(i)] == 0) continue;
    const _V_ELEMENT& e = m.v_elements[i];
    (*properties)[e.material.property != nullptr ? e.material.property->mat_id : e.material.id] = 3;
  }
  for (int32_t i = 0; i < m.no_input_s_elements; ++i)
    if (s.surface[static_cast<size_t>(i)] != 0)
      (*properties)[s_element_surface_id(m.input_s_elements[i])] = 2;
}

// A single coil source is enough. A nonzero post_coil_option leaves the coils out whatever the
// sources are.
bool coil_bricks_wanted() {
  if (post_coil_option != 0) return false;
  for (int32_t i = 0; i < field_sources.count; ++i)
    if (field_source_at(i)->kind == SOURCE_COIL) return true;
  return false;
}

}  // namespace

void output_geom_file(_MESHED_MODEL* models, _POST_WRITERS w) {
  const int32_t f = post_data_format;
  // HDF5 and JSON collect the mesh through the slots and write
  // "post_geom.h5" or "post_geom.json".
  const bool hdf5 = f == MESH_FORMAT_HDF5;
  // For these two formats no file is opened here and the slots receive a null stream, so their
  // writers must not print to it.
  const bool collected = hdf5 || f == MESH_FORMAT_JSON;
  if (hdf5) h5_set_case_name("post_geom");
  json_open_mesh_file(post_geom_file->name);
  FILE* out = collected ? nullptr : open_file(post_geom_file, "w");
  w.write_header(out, 1);
  // Written between the header and the first node block, and only when there are surface forces.
  if (f == MESH_FORMAT_IDEAS && force_regions.surface_force != nullptr) ideas_write_units_cs(out);
  velmo_begin_mesh_file(post_geom_file);
  const bool restricted = output_mat_count != 0;
  GMSH_PROPERTY_MAP properties;
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next) {
    // Made anew for each model, since the marks are indices into that model's arrays.
    const Selection s = select(*m, restricted);
    w.begin_nodes(out);
    // Nodes form a block of their own, closed before the elements that refer to them.
    const Rows nodes = marked_rows(s.node);
    w.write_node_array(w, out, m->nodes, nodes.list(), static_cast<int32_t>(nodes.count));
    w.end_block(out);
    write_elements(out, *m, s, w);
    // For other formats the models add nothing to the map.
    if (f == MESH_FORMAT_GMSH || f == MESH_FORMAT_NASTRAN || f == MESH_FORMAT_FEMAP)
      add_properties(*m, s, &properties);
  }
  // The coils follow the mesh, their nodes and cells numbered after it.
  if (coil_bricks_wanted()) write_coil_bricks(out, w, 1, 1, &properties);
  // Nothing was opened for these formats, so they leave before the steps that finish and close the
  // file.
  if (collected) {
    h5_write_mesh();
    write_mesh_json();
    return;
  }
  // The property lists come after the model loop and the coils, when the map is complete. None of
  // these calls is guarded by the format here; they run for each format that reaches this point.
  femap_write_properties(out, properties);
  nastran_write_properties(out, properties);
  gmsh_write_names_entities(out, properties);
  gmsh_write_nodes_elements(out);
  gid_write_mesh(post_geom_file);
  velmo_end_mesh_file(post_geom_file);
  // The closing part of the format must be written while the file is still open.
  w.finish_file(post_geom_file);
  close_written_file(post_geom_file);
}

void write_element_volumes(_MESHED_MODEL* models) {
  FILE* out = open_file(elem_file, "w");
  const bool plain = post_file_elem == 1;
  std::fputs(plain ? "      No  Volume(m**3)    X(m)         Y(m)        Z(m)\n"
                   : "      No   Prop.No  Volume(m**3)    X(m)         Y(m)        Z(m)\n",
             out);
  const bool csv = post_data_format == MESH_FORMAT_NATIVE_CSV;
  // Ids are 8 wide, or 12 with post_wide 2; any nonzero post_wide gives values 8 decimals. A
  // volume of 0.001 with post_wide 0 prints as 1.00000e-03 in 13 columns. These formats serve the
  // plain list only.
  const char* id_format = csv ? "%d, " : post_wide == 2 ? "%12d" : "%8d";
  const char* value_format = csv ? "%16.8e, " : post_wide != 0 ? "%16.8e" : "%13.5e";
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next) {
    for (int32_t i = 0; i < m->no_v_elements; ++i) {
      const _V_ELEMENT& e = m->v_elements[i];
      if (!output_volume(e)) continue;
      MY_POINT c = {0, 0, 0};
      // A stored centre is taken as it is. Otherwise the local centre of the element type is
      // mapped to global coordinates; rec is filled on the way and not used further.
      if (e.center != nullptr) {
        c = *e.center;
      } else {
        _ELEMENT_POINT_DATA rec;
        element_local_to_global_ws(&e, e.type->center[0], e.type->center[1], e.type->center[2], &c,
                                   &rec);
      }
      const double values[4] = {e.volume, c.x, c.y, c.z};
      if (plain) {
        std::fprintf(out, id_format, e.number);
        for (double v : values) std::fprintf(out, value_format, v);
        std::fputc('\n', out);
      } else {
        // Calls the shared function directly, not the slot of the format, so the list looks the
        // same whichever writer set is installed. The property is not null here, as output_volume
        // has passed.
        write_value_line(out, e.number, e.material.property->mat_id, 4, values, 0);
      }
    }
  }
  close_written_file(elem_file);
}
