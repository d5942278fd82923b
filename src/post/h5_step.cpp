// Step result datasets: one record of one output step per call.
#include "post/h5_step.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "io/analysis_type.h"
#include "io/files.h"
#include "io/job_file_names.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "post/h5_file.h"
#include "post/h5_writer.h"

namespace {

// Describes one output dataset: its name and unit attributes, and the zero-based column of the
// buffer row it comes from. write_column also uses the name as the dataset's name.
struct QUANTITY {
  const char* name;  // null: no attributes
  const char* unit;
  int32_t column;
};

bool is(const std::string& code, const char* c) { return code == c; }

// Options 1 and 2 give a force in newtons, the others a force density.
const char* force_unit(int32_t option) { return option == 1 || option == 2 ? "N" : "N/m^3"; }

bool conduction_analysis() {
  // Steers the labels of the ELEC record: the vector becomes a current density and the extra
  // scalar a loss. An AC run does not count as conduction here.
  return analysis_type.analysis_electric == 2 && analysis_type.analysis_static != 0 &&
         analysis_type.analysis_ac == 0;
}

// The vector of an ELEC record: E 2 the field E; E 1 the current density J
// of a conduction analysis, else the flux density D.
QUANTITY electric_vector() {
  if (post_file_e == 2) return {"ElectricFieldIntensity", "V/m", 0};
  // With other settings the vector is still written, but a null name makes label leave the
  // attributes out.
  if (post_file_e != 1) return {nullptr, "", 0};
  if (conduction_analysis()) return {"CurrentDensity", "A/m^2", 0};
  return {"ElectricFluxDensity", "C/m^2", 0};
}

// The element vector and magnitude of a record; name null when unnamed.
bool element_vector(const std::string& c, bool surface, QUANTITY* q) {
  *q = {nullptr, "", 0};
  // The return value says whether the record has a vector at all, and the name in q whether it
  // gets attributes. So BMAG on surface elements returns true with a null name: its vector and
  // magnitude are written without labels.
  if (is(c, "BMAG")) {
    if (!surface) *q = {"MagneticDensity", "T", 0};
    return true;
  }
  if (is(c, "CURR")) return *q = {"CurrentDensity", "A/m^2", 0}, true;
  if (is(c, "SCUR")) {
    if (surface) *q = {"SurfaceCurrentDensity", "A/m^2", 0};
    return true;
  }
  if (is(c, "LFOR")) {
    if (!surface) *q = {"LorentzForce", force_unit(post_file_force_j_b), 0};
    return true;
  }
  if (is(c, "NFOR")) return *q = {"NodalForce", force_unit(post_file_force_nodal), 0}, true;
  if (is(c, "MAGNET")) {
    // Only the options -1 and 1 have a vector. With option 2 the result is false, and element_list
    // supplies scalar columns instead.
    if (surface) return post_file_magnetization == -1 || post_file_magnetization == 1;
    if (post_file_magnetization == -1) return *q = {"MagneticIntensity", "A/m", 0}, true;
    if (post_file_magnetization == 1) return *q = {"Magnetization", "T", 0}, true;
    return false;
  }
  if (is(c, "ELEC")) {
    if (!surface) *q = electric_vector();
    return true;
  }
  if (is(c, "TEMP")) {
    if (!surface) *q = {"HeatFluxDensity", "W/m^2", 0};
    return true;
  }
  return false;
}

// The element extra scalar (column 4) of a record.
bool element_extra(const std::string& c, bool surface, QUANTITY* q) {
  // Column 4 is the fifth value of a row, after x, y, z and the magnitude. A BMAG record with
  // another post_file_magnetic falls through to false and gets no extra scalar. On false q is not
  // touched.
  if (is(c, "BMAG") && post_file_magnetic == 11) return *q = {"MagneticEnergy", "J/m^3", 4}, true;
  if (is(c, "CURR") || is(c, "SCUR")) return *q = {"JouleLoss", "W/m^3", 4}, true;
  // On surface elements the name is null, so write_column stores the values under its default
  // name, "Extra", without attributes.
  if (is(c, "ELEC")) {
    // The electro-static record, and that of the AC variants, carries the
    // energy density D . E / 2.
    const bool energy = analysis_type.analysis_electric != 0 && !conduction_analysis();
    *q = surface  ? QUANTITY{nullptr, "", 4}
         : energy ? QUANTITY{"ElectricEnergy", "J/m^3", 4}
                  : QUANTITY{"JouleLoss", "W/m^3", 4};
    return true;
  }
  return false;
}

// Scalar columns of the records that are not vectors. An empty list means none. The heat records
// return first, so their two names apply to solid and surface elements alike; for the other listed
// records a surface element gets only column 0, as "Scalar0".
std::vector<QUANTITY> element_list(const std::string& c, bool surface) {
  if (is(c, "HEAT")) return {{"HeatDensity", "W/m^3", 0}, {"Heat", "W", 1}};
  if (is(c, "SHET")) return {{"SurfaceHeatDensity", "W/m^3", 0}, {"SurfaceHeat", "W", 1}};
  const bool listed = is(c, "DISP") || is(c, "IRON_LOSS") || (is(c, "MAGNET") && post_file_magnetization == 2);
  if (!listed) return {};
  if (surface) return {{"Scalar0", "", 0}};
  if (is(c, "MAGNET")) return {{"DemagnetizationRate", "-", 0}, {"Permeance", "H", 1}};
  if (is(c, "DISP")) return {{"Scalar0", "", 0}};
  const int32_t type = print_output.iron_loss;
  // The iron loss columns depend on two settings. Type 1 gives losses per mass and type 2 per
  // volume, each with eddy current and hysteresis pairs; option 3 with type 2 has the hysteresis
  // pair only, now in columns 0 and 1. Other combinations give no scalars, so only the element ids
  // are written.
  if (post_file_iron_loss != 3 && type == 1)
    return {{"EddyCurrentLossPerKg", "W/kg", 0}, {"EddyCurrentLoss", "W", 1},
            {"HysteresisLossPerKg", "W/kg", 2}, {"HysteresisLoss", "W", 3}};
  if (post_file_iron_loss != 3 && type == 2)
    return {{"EddyCurrentLossDensity", "W/m^3", 0}, {"EddyCurrentLoss", "W", 1},
            {"HysteresisLossDensity", "W/m^3", 2}, {"HysteresisLoss", "W", 3}};
  if (post_file_iron_loss == 3 && type == 2)
    return {{"HysteresisLossDensity", "W/m^3", 0}, {"HysteresisLoss", "W", 1}};
  return {};
}

void label(hid_t file, const std::string& path, const QUANTITY& q) {
  // The dataset must be written before this call, because the attributes are attached to the
  // existing object at path. Both attributes are lists with one entry.
  if (q.name == nullptr) return;
  h5_write_string_list_attribute(file, path, "attribute", {q.name});
  h5_write_string_list_attribute(file, path, "unit", {q.unit});
}

// x, y, z and the magnitude of a row: column 3 when the row has it, else
// the length of the vector.
void vector_of(const double* row, int32_t columns, double* v, double* magnitude) {
  // Missing components count as zero: a row (3, 4) of two columns becomes (3, 4, 0) with magnitude
  // 5. A row of four or more columns keeps its own column 3, even where it differs from the length
  // of the vector.
  for (int32_t k = 0; k < 3; ++k) v[k] = k < columns ? row[k] : 0.0;
  *magnitude = columns >= 4 ? row[3] : std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
}

void write_vector_pair(hid_t file, const std::string& group, size_t rows,
                       const std::vector<const double*>& source, int32_t columns, const QUANTITY& q) {
  // Both arrays start at zero, so a null source, an element without a row, keeps a zero vector and
  // a zero magnitude.
  std::vector<double> vectors(rows * 3, 0.0), magnitudes(rows, 0.0);
  for (size_t i = 0; i < rows; ++i)
    if (source[i] != nullptr) vector_of(source[i], columns, &vectors[i * 3], &magnitudes[i]);
  h5_write_doubles(file, group + "/vector", vectors.data(), rows, 3);
  h5_write_doubles(file, group + "/magnitude", magnitudes.data(), rows);
  label(file, group + "/vector", q);
  label(file, group + "/magnitude", q);
}

void write_column(hid_t file, const std::string& group, size_t rows, const std::vector<const double*>& source,
                  int32_t columns, const QUANTITY& q, const char* default_name) {
  // Zeros stay where an element has no row, and also for a column the buffer does not have.
  // default_name serves only when q has no name.
  std::vector<double> values(rows, 0.0);
  for (size_t i = 0; i < rows; ++i)
    if (source[i] != nullptr && q.column < columns) values[i] = source[i][q.column];
  const std::string path = group + "/scalar/" + (q.name != nullptr ? q.name : default_name);
  h5_write_doubles(file, path, values.data(), rows);
  label(file, path, q);
}

// One element section: the rows of the buffer placed on the mesh's
// elements, zeros for an element without a row.
// With first_row >= 0 element i has row first_row + i; otherwise its row
// comes from row_of.
void write_element_section(hid_t file, const std::string& group, const std::vector<int32_t>& elements,
                           const std::unordered_map<int32_t, int32_t>& row_of, int64_t first_row,
                           const std::string& code, bool surface) {
  // A mesh without elements of this kind gets no group at all.
  if (elements.empty()) return;
  const _H5_VALUE_BUFFER& b = h5_writer_state.element_values;
  const size_t n = elements.size();
  std::vector<const double*> source(n, nullptr);
  const size_t width = static_cast<size_t>(b.columns);
  for (size_t i = 0; i < n; ++i) {
    if (first_row >= 0) {
      // Row r starts at value r * width. With first_row 100 and 5 columns, element 2 has row 102,
      // which starts at value 510. The pointers lead into the shared buffer, so it must not be
      // changed or emptied until the section is written.
      source[i] = b.values.data() + (static_cast<size_t>(first_row) + i) * width;
      continue;
    }
    const auto at = row_of.find(elements[i]);
    if (at != row_of.end()) source[i] = b.values.data() + static_cast<size_t>(at->second) * width;
  }
  h5_write_ints(file, group + "/elementID", elements.data(), n);
  // Reused by both calls below and read only where a call returned true.
  QUANTITY q;
  if (element_vector(code, surface, &q)) write_vector_pair(file, group, n, source, b.columns, q);
  if (element_extra(code, surface, &q)) write_column(file, group, n, source, b.columns, q, "Extra");
  // Entries beyond the buffer's width are left out here, so a narrow record gets fewer datasets
  // instead of columns of zeros.
  for (const QUANTITY& s : element_list(code, surface))
    if (s.column < b.columns) write_column(file, group, n, source, b.columns, s, "Scalar0");
}

void write_node_section(hid_t file, const std::string& group, const std::string& code) {
  const _H5_VALUE_BUFFER& b = h5_writer_state.node_values;
  const size_t n = static_cast<size_t>(b.count);
  std::vector<const double*> source(n);
  // Nodes keep the ids and the order of the buffer; unlike elements, they are not placed on the
  // mesh, so each source pointer is set.
  for (size_t i = 0; i < n; ++i) source[i] = b.values.data() + i * static_cast<size_t>(b.columns);
  // Creating a dataset that exists would fail, so the ids are written only when absent.
  if (!h5_link_exists(file, group + "/nodeID")) h5_write_ints(file, group + "/nodeID", b.ids.data(), n);
  const bool named = is(code, "DISP") || is(code, "BMAG") || is(code, "CURR") || is(code, "SCUR") ||
                     is(code, "LFOR") || is(code, "NFOR") || is(code, "ELEC");
  // The named codes take the vector branch at any width, others from three columns on. So TEMP
  // with one column is a plain temperature, and with five a heat flux vector with the temperature
  // in column 4. A record of another code with two columns gets its node ids only.
  if (named || b.columns >= 3) {
    QUANTITY q{nullptr, "", 0}, extra{nullptr, "", 4};
    if (is(code, "DISP")) q = {"Displacement", "m", 0};
    if (is(code, "BMAG")) q = {"MagneticDensity", "T", 0};
    if (is(code, "BMAG") && post_file_magnetic == 11) extra = {"MagneticFlux", "Wb", 4};
    if (is(code, "CURR")) q = {"CurrentDensity", "A/m^2", 0}, extra = {"JouleLoss", "W/m^3", 4};
    if (is(code, "SCUR")) q = {"SurfaceCurrentDensity", "A/m", 0}, extra = {"JouleLoss", "W/m^3", 4};
    if (is(code, "LFOR")) q = {"LorentzForce", force_unit(post_file_force_j_b), 0};
    if (is(code, "NFOR")) q = {"NodalForce", force_unit(post_file_force_nodal), 0};
    if (is(code, "ELEC")) q = electric_vector(), extra = {"ElectricPotential", "V", 4};
    if (is(code, "TEMP"))
      q = {"HeatFluxDensity", "W/m^2", 0}, extra = {"Temperature", "K", 4};
    write_vector_pair(file, group, n, source, b.columns, q);
    // The extra value is the fifth of the row, so narrower rows do not have it.
    if (extra.name != nullptr && b.columns >= 5) write_column(file, group, n, source, b.columns, extra, "");
  } else if (!is(code, "ELEC") && b.columns == 1) {
    const QUANTITY q = is(code, "TEMP") ? QUANTITY{"Temperature", "K", 0} : QUANTITY{"Scalar0", "", 0};
    write_column(file, group, n, source, b.columns, q, "");
  }
}

// 1: the buffer's rows are exactly the solid then the surface elements of
// the mesh, in order; 0 otherwise.
size_t rows_in_mesh_order(const _H5_VALUE_BUFFER& b, const _H5_MESH_SNAPSHOT& mesh) {
  const size_t solids = mesh.solid_ids.size(), surfaces = mesh.surface_ids.size();
  // The equal count also keeps the indices into b.ids below within its rows. With 3 solid and 2
  // surface elements, rows 0 to 2 are compared with the solids and rows 3 and 4 with the surfaces.
  if (static_cast<size_t>(b.count) != solids + surfaces) return 0;
  for (size_t i = 0; i < solids; ++i)
    if (b.ids[i] != mesh.solid_ids[i]) return 0;
  for (size_t i = 0; i < surfaces; ++i)
    if (b.ids[solids + i] != mesh.surface_ids[i]) return 0;
  return 1;
}

void write_step(const std::string& base, int32_t step, const std::string& code, double time) {
  // The file must already exist; it is opened again for each record and closed at the end. If
  // anything below throws, the H5Id destructor closes it without a check.
  H5Id file = h5_open_file(base + ".h5", true);
  const std::string group = "/postData/step_" + std::to_string(step);
  // A step number may occur once per file. The test comes before the group is created, so the step
  // already there is left as it was.
  if (h5_link_exists(file.get(), group))
    throw std::runtime_error("step " + std::to_string(step) + " is already in " + path_file_name(base) + ".h5");
  h5_ensure_group_path(file.get(), group);
  h5_write_scalar_double(file.get(), group + "/time", time);
  const _H5_VALUE_BUFFER& e = h5_writer_state.element_values;
  if (e.count >= 1) {
    const _H5_MESH_SNAPSHOT& mesh = h5_writer_state.analysis_mesh;
    // Element rows are placed by the ids of the mesh snapshot, so without one there is nothing to
    // place them on. A record of node values only does not need it.
    if (!mesh.present)
      throw std::runtime_error("the element results of " + code +
                               " need the analysis mesh (post_geom), which was not written");
    // The rows normally come in the mesh's own order: then no map is built.
    std::unordered_map<int32_t, int32_t> row_of;
    const size_t in_order = rows_in_mesh_order(e, mesh);
    if (in_order == 0) {
      row_of.reserve(static_cast<size_t>(e.count));
      // If an id occurs twice, the later row wins. A row whose id is not in the mesh is never
      // looked up and so is not written.
      for (int32_t r = 0; r < e.count; ++r) row_of[e.ids[static_cast<size_t>(r)]] = r;
    }
    // -1 sends write_element_section to the map. In mesh order the surface rows follow the solid
    // ones: with 1000 solid elements, surface element i has row 1000 + i.
    const int64_t solid_row = in_order != 0 ? 0 : -1;
    const int64_t surface_row = in_order != 0 ? static_cast<int64_t>(mesh.solid_ids.size()) : -1;
    write_element_section(file.get(), group + "/elementalData", mesh.solid_ids, row_of, solid_row, code, false);
    write_element_section(file.get(), group + "/elementalData2D", mesh.surface_ids, row_of, surface_row, code,
                          true);
  }
  if (h5_writer_state.node_values.count >= 1) write_node_section(file.get(), group + "/nodalData", code);
  // The checked close belongs to the write: a failure here raises like any other and reaches the
  // handler in h5_write_step.
  h5_close_file(&file, base + ".h5");
}

// The listing of the temperatures a run applied ("temperature_check") is
// written while the solve runs, before any analysis mesh exists, and its
// rows are only the elements and nodes that follow a temperature: so the
// rows keep their own ids, in their own file, outside the time series.
bool temperature_check_record(const _BLOCKED_FILE* file) {
  // A record without a file or a name is an ordinary one. The names are compared as text, not as
  // pointers.
  return file != nullptr && file->name != nullptr && std::strcmp(file->name, TEMPERATURE_CHECK_NAME) == 0;
}

void write_listed_column(hid_t file, const std::string& path, const _H5_VALUE_BUFFER& b, int32_t column,
                         const QUANTITY& q) {
  // Copies one column out of the row-wise buffer into a contiguous array. The caller must make
  // sure that column is below b.columns, as it is not checked here.
  std::vector<double> values(static_cast<size_t>(b.count), 0.0);
  const size_t width = static_cast<size_t>(b.columns);
  for (size_t r = 0; r < values.size(); ++r) values[r] = b.values[r * width + static_cast<size_t>(column)];
  h5_write_doubles(file, path, values.data(), values.size());
  label(file, path, q);
}

void write_check_step(const std::string& base, int32_t step, double time) {
  // The first record creates the file, truncating an older one; later records add their steps to
  // it. The flag is set only after the checked close, so a failed creation does not count as done.
  if (!h5_writer_state.temperature_check_created) {
    H5Id created = h5_create_file(base + ".h5");
    h5_close_file(&created, base + ".h5");
    h5_writer_state.temperature_check_created = true;
  }
  H5Id file = h5_open_file(base + ".h5", true);
  const std::string group = "/postData/step_" + std::to_string(step);
  if (h5_link_exists(file.get(), group))
    throw std::runtime_error("step " + std::to_string(step) + " is already in " + path_file_name(base) + ".h5");
  h5_ensure_group_path(file.get(), group);
  h5_write_scalar_double(file.get(), group + "/time", time);
  const QUANTITY temperature{"Temperature", "degC", 0};
  const _H5_VALUE_BUFFER& e = h5_writer_state.element_values;
  if (e.count >= 1 && e.columns >= 1) {
    const std::string at = group + "/elementalData";
    h5_write_ints(file.get(), at + "/elementID", e.ids.data(), static_cast<size_t>(e.count));
    write_listed_column(file.get(), at + "/scalar/Temperature", e, 0, temperature);
    // The conductivity is optional and present only when the rows have a second column.
    if (e.columns >= 2)
      write_listed_column(file.get(), at + "/scalar/ElectricConductivity", e, 1,
                          QUANTITY{"ElectricConductivity", "S/m", 1});
  }
  const _H5_VALUE_BUFFER& n = h5_writer_state.node_values;
  // Elements and nodes are written independently, so a record may hold either or both. Of the node
  // rows only column 0 is used.
  if (n.count >= 1 && n.columns >= 1) {
    const std::string at = group + "/nodalData";
    h5_write_ints(file.get(), at + "/nodeID", n.ids.data(), static_cast<size_t>(n.count));
    write_listed_column(file.get(), at + "/scalar/Temperature", n, 0, temperature);
  }
  h5_close_file(&file, base + ".h5");
}

}  // namespace

void h5_write_step(_BLOCKED_FILE* file, int32_t step, const char* code, int32_t, int32_t,
                   double time) {
  // Decided before any lookup by code, because these records go to a fixed file and the code plays
  // no part in them.
  if (temperature_check_record(file)) {
    const std::string base = h5_directory_prefix() + TEMPERATURE_CHECK_NAME;
    try {
      write_check_step(base, step, time);
    } catch (const std::exception& e) {
      h5_fail_write("HDF5 post data write error", base + ".h5", e);
    }
    // Both buffers are replaced by empty ones once the record is written, so its rows cannot get
    // into the next record. Whoever fills them must do so before each call.
    h5_writer_state.element_values = _H5_VALUE_BUFFER{};
    h5_writer_state.node_values = _H5_VALUE_BUFFER{};
    return;
  }
  std::string base = h5_post_file_for_record(code);
  if (base.empty()) {
    // A record the post files did not announce still gets its own file,
    // so that no solved result is lost at the end of a run.
    h5_create_post_file((h5_result_name(code) + h5_writer_state.record_suffix).c_str());
    base = h5_post_file_for_record(code);
  }
  try {
    // The exceptions of the HDF5 layer and those of write_step itself meet in this one handler,
    // which adds the file name to the report.
    write_step(base, step, code, time);
  } catch (const std::exception& e) {
    h5_fail_write("HDF5 post data write error", base + ".h5", e);
  }
  // Emptied only after the write, since the sections read the values through pointers into these
  // buffers.
  h5_writer_state.element_values = _H5_VALUE_BUFFER{};
  h5_writer_state.node_values = _H5_VALUE_BUFFER{};
}
