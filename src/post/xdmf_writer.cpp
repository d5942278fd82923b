// XDMF descriptions of the HDF5 writer set: one per mesh file, and the
// time series "post.xmf" over the analysis mesh and every result file.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "basic/failure.h"
#include "io/format_codes.h"
#include "io/job_file_names.h"
#include "io/post_settings.h"
#include "post/h5_file.h"
#include "post/h5_writer.h"

namespace {

// Builds XML text that points at datasets in HDF5 files instead of holding the numbers itself.
// Small helpers nest the tags into a string and put sends it to disk. A mesh description is
// written complete in one call, while the time series grows: each step call starts or extends the
// file and collects surface grids in h5_writer_state, and xdmf_close adds those and the closing
// tags. Until then the series is not well-formed XML. A step's results must already be in the HDF5
// files when its series call is made, since result datasets that are not found are left out.
bool hdf5_output() { return post_data_format == MESH_FORMAT_HDF5; }

void line(std::string& out, int indent, const std::string& text) {
  out.append(static_cast<size_t>(indent), ' ');
  out += text;
  out += '\n';
}

// The item's text joins file name and dataset path with a colon, as in
// "mesh.h5:/Mesh/Nodes/Coordinates". The dimensions come from the caller and are not checked here
// against the dataset.
void data_item(std::string& out, const char* type, const std::string& dims, const std::string& file,
               const std::string& path) {
  line(out, 8, std::string("<DataItem Format=\"HDF\" DataType=\"") + type + "\" Dimensions=\"" + dims + "\">");
  line(out, 10, file + ":" + path);
  line(out, 8, "</DataItem>");
}

// dims describes the connectivity array, not the element count: twelve two-node lines give "12 2",
// while a Mixed topology gives one total length.
void topology(std::string& out, const char* type, int64_t count, const std::string& dims, const std::string& file,
              const std::string& path) {
  line(out, 6, std::string("<Topology TopologyType=\"") + type + "\" NumberOfElements=\"" + std::to_string(count) +
                   "\">");
  data_item(out, "Int", dims, file, path);
  line(out, 6, "</Topology>");
}

void geometry(std::string& out, int64_t nodes, const std::string& file) {
  line(out, 6, "<Geometry GeometryType=\"XYZ\">");
  data_item(out, "Float", std::to_string(nodes) + " 3", file, "/Mesh/Nodes/Coordinates");
  line(out, 6, "</Geometry>");
}

// Values are matched to the grid by position, so the first number in dims has to be the element
// count for center "Cell" and the node count for "Node".
void attribute(std::string& out, const std::string& name, const char* kind, const char* center, const char* type,
               const std::string& dims, const std::string& file, const std::string& path) {
  line(out, 6, "<Attribute Name=\"" + name + "\" AttributeType=\"" + kind + "\" Center=\"" + center + "\">");
  data_item(out, type, dims, file, path);
  line(out, 6, "</Attribute>");
}

// Full precision: nearby small time steps stay apart.
std::string time_text(double t) {
  // The longest finite result has 24 characters, such as a negative number with 17 digits and a
  // three-digit exponent, so 40 leaves room.
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", t);
  return text;
}

// Writes or appends the text; a file that cannot be written ends the job.
void put(const std::string& name, const std::string& text, bool append) {
  FILE* f = std::fopen(name.c_str(), append ? "ab" : "wb");
  if (f == nullptr) fail_runtime_error("XDMF write error: cannot open " + path_file_name(name));
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first in the condition so that the file is closed even after a short write. Its
  // result counts too, because buffered text may fail to reach the disk only at this point.
  if (std::fclose(f) != 0 || !written)
    fail_runtime_error("XDMF write error: cannot write " + path_file_name(name));
}

void head(std::string& out) {
  line(out, 0, "<?xml version=\"1.0\" ?>");
  line(out, 0, "<Xdmf Version=\"3.0\">");
  line(out, 2, "<Domain>");
}

// The result attributes of one step on one section of the mesh.
void step_attributes(std::string& out, int32_t step, int64_t nodes, bool solid, int64_t count) {
  for (const std::string& base : h5_writer_state.post_base_paths) {
    const std::string name = base + ".h5";
    const std::string file = path_file_name(name);
    // Only the last extension is cut, so "field.v2.h5" gives the label "field.v2". The label
    // prefixes the attribute names and keeps results from differently named files apart.
    const std::string label = file.substr(0, file.find_last_of('.'));
    H5Id h5 = h5_open_file(name, false, true);
    // A result file that cannot be opened is left out of this step, and the remaining files are
    // still described.
    if (h5.get() < 0) continue;
    const std::string s = "/postData/step_" + std::to_string(step);
    const std::string g = s + (solid ? "/elementalData" : "/elementalData2D");
    const std::string n = s + "/nodalData";
    const std::string c = std::to_string(count), nn = std::to_string(nodes);
    if (count >= 1) {
      if (h5_link_exists(h5.get(), g + "/vector"))
        attribute(out, label + "_vector", "Vector", "Cell", "Float", c + " 3", file, g + "/vector");
      if (h5_link_exists(h5.get(), g + "/magnitude"))
        attribute(out, label + "_magnitude", "Scalar", "Cell", "Float", c, file, g + "/magnitude");
      for (const std::string& d : h5_dataset_names(h5.get(), g + "/scalar"))
        attribute(out, label + "_" + d, "Scalar", "Cell", "Float", c, file, g + "/scalar/" + d);
    }
    // Nodal results carry their own node list. They are attached only when it has as many rows as
    // the mesh has nodes; a file covering 80 of 100 nodes is skipped, since its rows could not
    // line up with the geometry.
    if (nodes > 0 && h5_dataset_rows(h5.get(), n + "/nodeID") == nodes) {
      if (h5_link_exists(h5.get(), n + "/vector"))
        attribute(out, label + "_nodal_vector", "Vector", "Node", "Float", nn + " 3", file, n + "/vector");
      if (h5_link_exists(h5.get(), n + "/magnitude"))
        attribute(out, label + "_nodal_magnitude", "Scalar", "Node", "Float", nn, file, n + "/magnitude");
      for (const std::string& d : h5_dataset_names(h5.get(), n + "/scalar"))
        attribute(out, label + "_nodal_" + d, "Scalar", "Node", "Float", nn, file, n + "/scalar/" + d);
    }
  }
}

// The mesh the steps refer to: the analysis mesh when it was written.
struct STEP_MESH {
  std::string file;
  // The two lengths are the sizes of the mixed connectivity arrays, which exceed the element
  // counts because each element takes several entries.
  int64_t nodes = 0, solids = 0, solid_length = 0, surfaces = 0, surface_length = 0;
};

STEP_MESH step_mesh() {
  STEP_MESH m;
  const _H5_MESH_SNAPSHOT& s = h5_writer_state.analysis_mesh;
  // Without a snapshot all counts stay zero, so the steps carry only their time and no surface
  // series is opened.
  if (!s.present) return m;
  m.file = path_file_name(s.base_path + ".h5");
  m.nodes = s.node_count;
  m.solids = static_cast<int64_t>(s.solid_ids.size());
  m.solid_length = s.solid_connectivity;
  m.surfaces = static_cast<int64_t>(s.surface_ids.size());
  m.surface_length = s.surface_connectivity;
  return m;
}

}  // namespace

void xdmf_write_mesh() {
  if (!hdf5_output()) return;
  const _H5_MESH& m = h5_writer_state.mesh;
  const std::string file = path_file_name(h5_writer_state.mesh_base_path + ".h5");
  const int64_t nodes = static_cast<int64_t>(m.node_ids.size());
  const std::string nn = std::to_string(nodes);
  std::string out;
  head(out);
  // Groups 0 and 1 hold point and line elements. Each has a fixed node count per element, so it
  // gets its own grid with a two-dimensional connectivity instead of joining a mixed one.
  for (int32_t g = 0; g < 2; ++g) {
    const _H5_ELEMENT_GROUP& grp = m.groups[g];
    if (grp.element_ids.empty()) continue;
    const _H5_ELEMENT_KIND& k = h5_element_kinds[g];
    const std::string count = std::to_string(grp.element_ids.size());
    const std::string base = std::string("/Mesh/Elements/") + (g == 0 ? "0D/" : "1D/") + k.name;
    line(out, 4, std::string("<Grid Name=\"") + k.name + "\" GridType=\"Uniform\">");
    topology(out, g == 0 ? "Polyvertex" : "Polyline", static_cast<int64_t>(grp.element_ids.size()),
             count + " " + std::to_string(k.nodes), file, base + "/Connectivity");
    geometry(out, nodes, file);
    attribute(out, "NodeID", "Scalar", "Node", "Int", nn, file, "/Mesh/Nodes/NodeID");
    attribute(out, "ElementID", "Scalar", "Cell", "Int", count, file, base + "/ElementID");
    if (!grp.property_ids.empty())
      attribute(out, "PropertyID", "Scalar", "Cell", "Int", count, file, base + "/PropertyID");
    line(out, 4, "</Grid>");
  }
  // The first pass covers the solid groups and the second the surface groups; each pass merges its
  // groups into a single mixed grid.
  for (int32_t solid = 1; solid >= 0; --solid) {
    int64_t count = 0, length = 0;
    const int32_t first = solid ? H5_FIRST_SOLID_GROUP : H5_FIRST_SURFACE_GROUP;
    const int32_t end = solid ? H5_GROUP_COUNT : H5_SURFACE_GROUP_END;
    for (int32_t g = first; g < end; ++g) {
      count += static_cast<int64_t>(m.groups[g].element_ids.size());
      // In a mixed connectivity each element is its type code followed by its nodes, hence the 1.
      // Ten 4-node and five 8-node elements give 10 * 5 + 5 * 9 = 95 entries.
      length += static_cast<int64_t>(m.groups[g].element_ids.size()) * (1 + h5_element_kinds[g].nodes);
    }
    if (count == 0) continue;
    const std::string base = solid ? "/Mesh/Elements/Mixed3D" : "/Mesh/Elements/Mixed2D";
    const std::string suffix = solid ? "" : "2D";
    const std::string c = std::to_string(count);
    line(out, 4, std::string("<Grid Name=\"") + (solid ? "Vol3D" : "Surf2D") + "\" GridType=\"Uniform\">");
    topology(out, "Mixed", count, std::to_string(length), file, base + "/Connectivity");
    geometry(out, nodes, file);
    attribute(out, "elem_id" + suffix, "Scalar", "Cell", "Int", c, file, base + "/ElementID");
    attribute(out, "elem_type" + suffix, "Scalar", "Cell", "Int", c, file, base + "/ElementType");
    attribute(out, "prop_id" + suffix, "Scalar", "Cell", "Int", c, file, base + "/PropertyID");
    line(out, 4, "</Grid>");
  }
  line(out, 2, "</Domain>");
  line(out, 0, "</Xdmf>");
  // The mesh file is replaced whole, so writing the same mesh again leaves no old text behind.
  put(h5_writer_state.mesh_base_path + ".xmf", out, false);
}

void xdmf_write_time_series(int32_t step, double time) {
  if (!hdf5_output()) return;
  _H5_WRITER_STATE& s = h5_writer_state;
  const STEP_MESH mesh = step_mesh();
  const bool surfaces = mesh.surfaces > 0;
  std::string out;
  const bool first = !s.xdmf_series_started;
  if (first) {
    head(out);
    // With surfaces present, a spatial collection encloses two temporal ones, volumes and
    // surfaces. The volume series goes straight to the file while the surface series waits in
    // memory, because the two cannot be interleaved in one XML file.
    if (surfaces) {
      line(out, 4, "<Grid GridType=\"Collection\" CollectionType=\"Spatial\">");
      s.xdmf_surface_series.clear();
      line(s.xdmf_surface_series, 4, "<Grid Name=\"TimeSeries\" GridType=\"Collection\" CollectionType=\"Temporal\">");
    }
    line(out, 4, "<Grid Name=\"TimeSeries\" GridType=\"Collection\" CollectionType=\"Temporal\">");
  }
  const std::string name = "<Grid Name=\"Step_" + std::to_string(step) + "\" GridType=\"Uniform\">";
  const std::string when = "<Time Value=\"" + time_text(time) + "\" />";
  // The step's grid is written even when the mesh has no solids; it then holds only the time.
  line(out, 2, name);
  line(out, 4, when);
  if (mesh.solids > 0 && mesh.solid_length > 0) {
    topology(out, "Mixed", mesh.solids, std::to_string(mesh.solid_length), mesh.file,
             "/Mesh/Elements/Mixed3D/Connectivity");
    geometry(out, mesh.nodes, mesh.file);
    const std::string c = std::to_string(mesh.solids);
    attribute(out, "elem_type", "Scalar", "Cell", "Int", c, mesh.file, "/Mesh/Elements/Mixed3D/ElementType");
    attribute(out, "elem_id", "Scalar", "Cell", "Int", c, mesh.file, "/Mesh/Elements/Mixed3D/ElementID");
    attribute(out, "prop_id", "Scalar", "Cell", "Int", c, mesh.file, "/Mesh/Elements/Mixed3D/PropertyID");
    step_attributes(out, step, mesh.nodes, true, mesh.solids);
  }
  line(out, 2, "</Grid>");
  std::string surface;
  // The surface grid repeats the step's name and time, so both series run over the same time
  // values.
  if (surfaces && mesh.surface_length > 0) {
    line(surface, 2, name);
    line(surface, 4, when);
    topology(surface, "Mixed", mesh.surfaces, std::to_string(mesh.surface_length), mesh.file,
             "/Mesh/Elements/Mixed2D/Connectivity");
    geometry(surface, mesh.nodes, mesh.file);
    attribute(surface, "elem_type2D", "Scalar", "Cell", "Int", std::to_string(mesh.surfaces), mesh.file,
              "/Mesh/Elements/Mixed2D/ElementType");
    step_attributes(surface, step, mesh.nodes, false, mesh.surfaces);
    line(surface, 2, "</Grid>");
  }
  // The name is fixed once and kept in the state, so later steps and xdmf_close append to the same
  // file.
  if (s.xdmf_base_path.empty()) s.xdmf_base_path = h5_directory_prefix() + XDMF_SERIES_BASE_NAME;
  // The first step truncates the file and later ones append. The started flag is set only after
  // this write has succeeded.
  put(s.xdmf_base_path + ".xmf", out, !first);
  s.xdmf_series_started = true;
  s.xdmf_surface_series += surface;
}

void xdmf_close() {
  if (!hdf5_output()) return;
  _H5_WRITER_STATE& s = h5_writer_state;
  if (s.xdmf_base_path.empty()) s.xdmf_base_path = h5_directory_prefix() + XDMF_SERIES_BASE_NAME;
  std::string out;
  const bool started = s.xdmf_series_started;
  // Without a started series the file is written whole and empty, so an
  // earlier run's "post.xmf" never gets closing tags appended.
  if (!started) {
    head(out);
    line(out, 4, "<Grid Name=\"TimeSeries\" GridType=\"Collection\" CollectionType=\"Temporal\">");
  } else if (step_mesh().surfaces > 0 && !s.xdmf_surface_series.empty()) {
    // Three closing tags balance the file here: this one ends the volume series, the one after the
    // buffered text ends the surface series, and the shared one below ends the spatial collection.
    // The choice depends on the mesh snapshot still having surfaces, as it had at the first step.
    line(out, 2, "</Grid>");
    out += s.xdmf_surface_series;
    line(out, 2, "</Grid>");
  }
  line(out, 2, "</Grid>");
  line(out, 2, "</Domain>");
  line(out, 0, "</Xdmf>");
  put(s.xdmf_base_path + ".xmf", out, started);
  // Clearing the flag makes a later step start a new file instead of appending after the closing
  // tags.
  s.xdmf_series_started = false;
  s.xdmf_surface_series.clear();
}
