// The force and iron-loss records of the post files, written by the post
// pass of an AC job over a stored phasor on small hexahedral grids, read
// back and held against known answers: the Maxwell pull between two iron
// blocks, the force I L x B on a current sheet, and the Steinmetz loss of a
// uniform field; then the face rows of thin conductors, and the
// surface-force file of a buffered format.
#include "post/force_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fem/element_fixture.h"
#include "hex_grid.h"
#include "io/analysis_type.h"
#include "io/execution_control.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/initial_conditions.h"
#include "io/mesh_input_settings.h"
#include "io/post_settings.h"
#include "io/potential_gauge.h"
#include "io/print_output.h"
#include "io/time_axis.h"
#include "mesh/meshed_model.h"
#include "post/forces.h"
#include "post/gmsh_writer.h"
#include "post/h5_writer.h"
#include "post/iron_loss.h"
#include "post/post_driver.h"
#include "post/post_writers.h"
#include "post/result_mesh.h"
#include "post/solutions_file.h"
#include "potential/node_potentials.h"
#include "potential/potentials_file.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"
#include "property/surface_material.h"

namespace {

using namespace hex_grid;

const std::string scripts = std::string(QVX_SOURCE_DIR) + "/tests/post/";

// Rows of one native result block: id -> values.
using Rows = std::map<int32_t, std::vector<double>>;

// The blocks of a native record file, in order, each from its head word
// ("EVAL" element rows, "STRE" node rows) to "-1".
std::vector<std::pair<std::string, Rows>> native_blocks(const std::string& text) {
  std::vector<std::pair<std::string, Rows>> blocks;
  std::istringstream in(text);
  std::string line;
  Rows* rows = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("EVAL", 0) == 0 || line.rfind("STRE", 0) == 0) {
      blocks.push_back({line.substr(0, 4), {}});
      rows = &blocks.back().second;
      continue;
    }
    if (line == "      -1") {
      rows = nullptr;
      continue;
    }
    if (rows == nullptr) continue;
    std::istringstream fields(line);
    int32_t id;
    fields >> id;
    double v;
    std::vector<double>& values = (*rows)[id];
    while (fields >> v) values.push_back(v);
  }
  return blocks;
}

// Sum of the first three values of the rows whose id is in ids (all rows
// when ids is empty).
std::vector<double> row_sum(const Rows& rows, const std::vector<int32_t>& ids = {}) {
  std::vector<double> sum(3, 0.0);
  for (const auto& [id, v] : rows) {
    if (!ids.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
    for (size_t s = 0; s < 3; ++s) sum[s] += v[s];
  }
  return sum;
}

// Parses the lines of h5_rows.py.
Rows parse_rows(const std::string& text) {
  Rows rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int32_t id;
    if (!(fields >> id)) continue;
    double v;
    while (fields >> v) rows[id].push_back(v);
  }
  return rows;
}

class ForceRecordsTest : public ElementLibraryTest {
 protected:
  std::vector<_MAT_PROPERTY> materials;
  _PROPERTY_TENSOR conductivity{};
  HexGrid grid;
  std::vector<double> a, a_imaginary;
  static constexpr double omega = 2 * M_PI * 50;

  void SetUp() override {
    ElementLibraryTest::SetUp();
    // 1 air, 2 and 3 iron (mu_r 1000) with iron losses, 4 a conductor.
    materials.assign(4, _MAT_PROPERTY{});
    for (int32_t m = 0; m < 4; ++m) materials[static_cast<size_t>(m)].mat_id = m + 1;
    for (int32_t m = 1; m < 3; ++m) {
      _MAT_PROPERTY& iron = materials[static_cast<size_t>(m)];
      iron.magnetic = create_magnetic_property(MAGNETIC_LINEAR);
      static_cast<_PROPERTY_TENSOR*>(iron.magnetic->payload)->value = 1000.0 * MU0;
      Json::Value input, echo;
      input["IRON_LOSS"]["KE"] = 0.02 * m;
      input["IRON_LOSS"]["KH"] = 30.0;
      read_iron_loss_property(iron.magnetic, 1, input, echo);
    }
    conductivity.value = 1.0;
    materials[3].conductivity = &conductivity;
    materials[3].flags = MAT_CONDUCTOR | MAT_EDDY_CURRENT;
    mat_properties = materials.data();
    no_mat_ids = 4;
    mesh_symmetry_factor = 1.0;
    solutions_file = new_file("solutions", 1);
    output_file = new_file("output", 0);
    open_file(output_file, "w");
    execution_control.execute_solve_equation = 1;
    execution_control.execute_post_processing = 1;
    analysis_type.analysis_ac = 1;
    frequency = static_cast<_FREQUENCY*>(std::calloc(1, sizeof(_FREQUENCY)));
    frequency->angular_frequency = omega;
    elem_out = node_out = 1;
  }
  void TearDown() override {
    for (_BLOCKED_FILE** f :
         {&solutions_file, &output_file, &force_file, &force_j_b_file, &iron_loss_file})
      *f = delete_file(*f);
    free_print_output();
    free_post_writers();
    free_gmsh_writer();
    free_h5_writer();
    post_data_format = 0;
    post_file_force_nodal = post_file_force_j_b = post_file_iron_loss = 0;
    elem_out = node_out = 0;
    execution_control = {};
    free_analysis_type();
    std::free(frequency);
    frequency = nullptr;
    for (_MAT_PROPERTY& m : materials)
      if (m.magnetic != nullptr) {
        free_magnetic_property(m.magnetic);
        std::free(m.magnetic);
      }
    mat_properties = nullptr;
    no_mat_ids = 0;
    solution = second_solution = nullptr;
    reset_unknown_counts();
    reset_mesh_view();
    free_unknown_list_pools();
    ElementLibraryTest::TearDown();
  }

  _MAT_PROPERTY* material(int32_t id) { return &materials[static_cast<size_t>(id - 1)]; }

  void set_volumes() {
    for (_V_ELEMENT& e : grid.elements) {
      const MY_POINT p = e.nodes[0]->position, q = e.nodes[6]->position;
      e.volume = std::fabs((q.x - p.x) * (q.y - p.y) * (q.z - p.z));
    }
  }

  // The grid through the mesh slots of the writer table, as the post
  // geometry pass sends it.
  void send_grid_mesh(FILE* stream) {
    post_writers.write_header(stream, 1);
    post_writers.begin_nodes(stream);
    for (const _NODE& n : grid.nodes) post_writers.write_node(stream, n.number, n.position);
    post_writers.end_block(stream);
    post_writers.begin_elements(stream);
    for (const _V_ELEMENT& e : grid.elements) {
      int32_t numbers[8];
      for (int32_t k = 0; k < 8; ++k) numbers[k] = e.nodes[k]->number;
      post_writers.write_solid_element(stream, e.number, e.type, numbers,
                                       e.material.property->mat_id, e.volume);
    }
    post_writers.end_block(stream);
  }

  // Post format, then the writer set.
  void install(int32_t format) {
    post_data_format = format;
    install_post_writers();
  }

  // The stored phasor a + i a_imaginary and the AC pass at phase 0 only:
  // the field of a, the time derivative -omega a_imaginary.
  void run_pass() {
    // The post records of the job; a pass destroys them at its end.
    if (force_file == nullptr) force_file = new_file("force", 0);
    if (force_j_b_file == nullptr) force_j_b_file = new_file("force_J_B", 0);
    if (iron_loss_file == nullptr) iron_loss_file = new_file("iron_loss", 0);
    no_unknowns = no_unknowns_with_sliding = no_edges;
    std::vector<double> x(2 * a.size(), 0.0);
    for (size_t k = 0; k < a.size(); ++k) {
      x[2 * k] = a[k];
      x[2 * k + 1] = a_imaginary.empty() ? 0.0 : a_imaginary[k];
    }
    open_file(solutions_file, "w");
    write_potentials_file(solutions_file);
    write_solution_header();
    write_solution_record(1, 0.0, static_cast<int32_t>(x.size()), x.data(), solutions_file);
    close_file(solutions_file);
    post_processing();
  }

  std::vector<int32_t> node_numbers_of(int32_t mat_id) const {
    std::vector<int32_t> ids;
    for (const _V_ELEMENT& e : grid.elements)
      if (e.material.property->mat_id == mat_id)
        for (int32_t k = 0; k < 8; ++k)
          if (std::find(ids.begin(), ids.end(), e.nodes[k]->number) == ids.end())
            ids.push_back(e.nodes[k]->number);
    return ids;
  }

  // Two iron blocks across a gap of 0.1 in a uniform B along z.
  void two_blocks() {
    grid.build(planes(0, 1, 2), planes(0, 2, 3), {0.0, 0.25, 0.5, 0.6, 0.85, 1.1},
               [&](const MY_POINT& c) {
                 return c.z < 0.5 ? material(2) : c.z > 0.6 ? material(3) : material(1);
               });
    set_volumes();
    a = grid.line_integrals(uniform(block_field));
  }

  // A current sheet |z| < d/2 with J = J0 x in B0 plus its own field.
  void current_sheet() {
    grid.build(planes(0, 1, 2), planes(0, 0.5, 1), {-0.6, -0.35, -0.1, 0.1, 0.35, 0.6},
               [&](const MY_POINT& c) {
                 return std::fabs(c.z) < sheet_d / 2 ? material(4) : material(1);
               });
    set_volumes();
    const VectorField applied = uniform(sheet_b0);
    a = grid.line_integrals([&](const MY_POINT& r, double A[3]) {
      applied(r, A);
      const double z = std::fabs(r.z), d = sheet_d;
      A[0] += z < d / 2 ? -MU0 * sheet_j0 * r.z * r.z / 2
                        : -MU0 * sheet_j0 * (d * d / 8 + d / 2 * (z - d / 2));
    });
    // dA/dt = -E = -J0/sigma x, as -omega a_imaginary.
    a_imaginary = grid.line_integrals([&](const MY_POINT&, double A[3]) {
      A[0] = sheet_j0 / conductivity.value / omega, A[1] = A[2] = 0.0;
    });
  }

  const double block_field[3] = {0.0, 0.0, 0.8};
  const double sheet_b0[3] = {0.2, 0.3, 0.5};
  const double sheet_j0 = 2.0e5, sheet_d = 0.2;
  double pull() const { return block_field[2] * block_field[2] / (2 * MU0) * 2.0; }  // area 2
  std::vector<double> sheet_force() const {
    const double IL = sheet_j0 * sheet_d * 0.5 * 1.0;
    return {0.0, -IL * sheet_b0[2], IL * sheet_b0[1]};
  }
};

// NFOR node rows summed over the nodes of each block give its pull
// B^2 A / (2 mu0), the same as the listed region force; IRON_LOSS rows give
// the Steinmetz densities of the uniform field and add up to the listed
// total loss.
TEST_F(ForceRecordsTest, NativeNodalForceAndIronLossRecordsHoldTheListedValues) {
  two_blocks();
  install(MESH_FORMAT_NATIVE);
  post_file_force_nodal = 1;
  post_file_iron_loss = 1;
  print_output.iron_loss = 1;
  iron_loss_settings = {50.0, 2.0, 2.0, 2.0};
  force_regions.region_list = nullptr;
  print_output.force_nodal = 1;
  run_pass();

  const auto force = native_blocks(read_text_file(path("force")));
  ASSERT_EQ(force.size(), 2u);
  EXPECT_EQ(force[0].first, "EVAL");
  EXPECT_EQ(force[1].first, "STRE");
  const double scale = pull();
  const std::vector<double> upper = row_sum(force[1].second, node_numbers_of(3));
  const std::vector<double> lower = row_sum(force[1].second, node_numbers_of(2));
  EXPECT_NEAR(upper[2], -scale, 1e-5 * scale);  // native text keeps 6 digits
  EXPECT_NEAR(lower[2], scale, 1e-5 * scale);
  // Element rows share each node's force among its elements: together they
  // are the node rows' total, and every row carries its magnitude.
  const std::vector<double> elements = row_sum(force[0].second), all = row_sum(force[1].second);
  for (size_t s = 0; s < 3; ++s) EXPECT_NEAR(elements[s], all[s], 1e-5 * scale);
  for (const auto& [id, v] : force[0].second) {
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(v[3], std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1e-5 * v[3]) << id;
  }

  // Iron loss: q_e = KE f^2 B^2, q_h = KH f B^2 in every iron element.
  const auto loss = native_blocks(read_text_file(path("iron_loss")));
  ASSERT_EQ(loss.size(), 1u);
  const double b2 = 0.64, f = 50.0;
  double total = 0.0;
  int32_t rows = 0;
  for (const _V_ELEMENT& e : grid.elements) {
    const int32_t m = e.material.property->mat_id;
    const auto row = loss[0].second.find(e.number);
    if (m == 1) {
      EXPECT_EQ(row, loss[0].second.end()) << e.number;
      continue;
    }
    ASSERT_NE(row, loss[0].second.end()) << e.number;
    ++rows;
    const double qe = 0.02 * (m - 1) * f * f * b2, qh = 30.0 * f * b2;
    const std::vector<double>& v = row->second;
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(v[0], qe, 1e-5 * qe);
    EXPECT_NEAR(v[1], qe * e.volume, 1e-5 * qe * e.volume);
    EXPECT_NEAR(v[2], qh, 1e-5 * qh);
    EXPECT_NEAR(v[3], qh * e.volume, 1e-5 * qh * e.volume);
    total += v[1] + v[3];
  }
  EXPECT_EQ(rows, 24);
  char listed[64];
  std::snprintf(listed, sizeof listed, "        Total      %11.4e\n", total);
  std::fflush(output_file->stream);
  EXPECT_NE(read_text_file(path("output")).find(listed), std::string::npos) << listed;
  // The record is released with its stream at the end of the pass.
  EXPECT_EQ(iron_loss_file, nullptr);
}

// LFOR: element rows of the conducting sheet add up to I L x B0, and so do
// the node shares; with FORCE_J_B 2 the element rows are densities.
TEST_F(ForceRecordsTest, NativeLorentzForceRecordGivesILxB) {
  current_sheet();
  install(MESH_FORMAT_NATIVE);
  const std::vector<double> expected = sheet_force();
  const double scale = 0.5 * sheet_j0 * sheet_d * 0.5;
  for (const int32_t setting : {1, 2}) {
    post_file_force_j_b = setting;
    run_pass();
    const auto blocks = native_blocks(read_text_file(path("force_J_B")));
    ASSERT_EQ(blocks.size(), 2u);
    const Rows& element_rows = blocks[0].second;
    // Only the conductor's elements: 2 of the 10.
    EXPECT_EQ(element_rows.size(), 2u);
    std::vector<double> sum(3, 0.0);
    for (const auto& [id, v] : element_rows) {
      const double volume = grid.elements[static_cast<size_t>(id - 1)].volume;
      EXPECT_EQ(grid.elements[static_cast<size_t>(id - 1)].material.property->mat_id, 4);
      for (size_t s = 0; s < 3; ++s) sum[s] += setting == 2 ? v[s] * volume : v[s];
    }
    const std::vector<double> nodes_sum = row_sum(blocks[1].second);
    for (size_t s = 0; s < 3; ++s) {
      EXPECT_NEAR(sum[s], expected[s], 1e-5 * scale) << setting << " " << s;
      EXPECT_NEAR(nodes_sum[s], expected[s], 1e-5 * scale) << setting << " " << s;
    }
  }
}

// The Gmsh views of NFOR: the node vectors summed over a block give its
// pull; gmsh reads mesh and views without a warning.
TEST_F(ForceRecordsTest, GmshNodalForceViewsHoldTheBlockPull) {
  two_blocks();
  install(MESH_FORMAT_GMSH);
  post_file_force_nodal = 1;
  run_pass();
  const std::string text = read_text_file(path("force"));
  const size_t at = text.find("\"NFOR-nodal-vector\"");
  ASSERT_NE(at, std::string::npos) << text;
  std::istringstream in(text.substr(at));
  std::string line;
  for (int k = 0; k < 8; ++k) std::getline(in, line);  // name, real tag, time, integer tags
  Rows rows;
  int32_t id;
  double x, y, z;
  while (in >> id >> x >> y >> z) rows[id] = {x, y, z};
  // The views keep six digits per value, and the rows of a block partly
  // cancel.
  const double scale = pull();
  EXPECT_NEAR(row_sum(rows, node_numbers_of(3))[2], -scale, 1e-4 * scale);
  EXPECT_NEAR(row_sum(rows, node_numbers_of(2))[2], scale, 1e-4 * scale);

  std::string out;
  if (run_tool("command -v gmsh", &out) != 0)
    GTEST_SKIP() << "gmsh is not installed (Debian package gmsh)";
  // The mesh part as the post geometry pass writes it.
  char* data = nullptr;
  size_t size = 0;
  FILE* mesh = open_memstream(&data, &size);
  send_grid_mesh(mesh);
  gmsh_write_names_entities(mesh, {{1, 3}, {2, 3}, {3, 3}});
  gmsh_write_nodes_elements(mesh);
  std::fclose(mesh);
  const std::string header = "$MeshFormat\n4.1 0 8\n$EndMeshFormat\n";
  write_text_file(path("all.msh"), std::string(data, size) + text.substr(header.size()));
  std::free(data);
  ASSERT_EQ(run_tool("gmsh -v 4 -check " + path("all.msh"), &out), 0) << out;
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
}

// The HDF5 result files of the current sheet and the iron blocks, read with
// h5py: the LFOR element vectors add up to I L x B0, the NFOR node vectors
// of a block to its pull, and the IRON_LOSS densities are the Steinmetz
// values.
TEST_F(ForceRecordsTest, Hdf5RecordsHoldTheForcesAndLosses) {
  if (!python_has("h5py")) GTEST_SKIP() << "h5py is not installed (Debian package python3-h5py)";
  const std::string rows = "/usr/bin/python3 " + scripts + "h5_rows.py ";
  std::string out;
  install(MESH_FORMAT_HDF5);
  auto write_mesh = [&] {
    h5_set_case_name("post_geom");
    send_grid_mesh(nullptr);
    h5_write_mesh();
  };

  current_sheet();
  write_mesh();
  post_file_force_j_b = 1;
  run_pass();
  ASSERT_EQ(run_tool(rows + path("force_J_B.h5") + " /postData/step_1/elementalData vector", &out),
            0)
      << out;
  const Rows lorentz = parse_rows(out);
  EXPECT_EQ(lorentz.size(), grid.elements.size());  // every element of the mesh, zeros where no row
  const std::vector<double> expected = sheet_force(), sum = row_sum(lorentz);
  for (size_t s = 0; s < 3; ++s) EXPECT_NEAR(sum[s], expected[s], 1e-9 * sheet_j0 * sheet_d) << s;
  post_file_force_j_b = 0;
  free_h5_writer();
  a_imaginary.clear();

  install(MESH_FORMAT_HDF5);
  two_blocks();
  write_mesh();
  post_file_force_nodal = 1;
  post_file_iron_loss = 1;
  print_output.iron_loss = 2;  // the densities per volume
  iron_loss_settings = {50.0, 2.0, 2.0, 2.0};
  // Only the loss type 1 is built.
  EXPECT_THROW(run_pass(), std::logic_error);
  print_output.iron_loss = 1;
  run_pass();
  ASSERT_EQ(run_tool(rows + path("force.h5") + " /postData/step_1/nodalData vector", &out), 0)
      << out;
  const Rows nodal = parse_rows(out);
  EXPECT_NEAR(row_sum(nodal, node_numbers_of(3))[2], -pull(), 1e-9 * pull());
  EXPECT_NEAR(row_sum(nodal, node_numbers_of(2))[2], pull(), 1e-9 * pull());
  ASSERT_EQ(
      run_tool(
          rows + path("iron_loss.h5") +
              " /postData/step_1/elementalData scalar/EddyCurrentLossPerKg scalar/HysteresisLoss",
          &out),
      0)
      << out;
  const Rows loss = parse_rows(out);
  ASSERT_EQ(loss.size(), grid.elements.size());
  for (const _V_ELEMENT& e : grid.elements) {
    const int32_t m = e.material.property->mat_id;
    const std::vector<double>& v = loss.at(e.number);
    const double qe = m == 1 ? 0.0 : 0.02 * (m - 1) * 2500 * 0.64,
                 qh = m == 1 ? 0.0 : 30.0 * 50 * 0.64;
    EXPECT_NEAR(v[0], qe, 1e-12 * (qe + 1)) << e.number;
    EXPECT_NEAR(v[1], qh * e.volume, 1e-12 * (qh + 1)) << e.number;
  }
}

// Three thin-conductor faces on the bottom of the two-block grid, the
// first of a surface material that is not written: the face arrays hold
// one entry per face of the list.
class ForceFaceRowsTest : public ForceRecordsTest {
 protected:
  std::vector<_SMAT_PROPERTY> surface_materials;
  _THIN_CONDUCTOR_PROPERTY sheet{};
  std::vector<_S_ELEMENT> faces;
  std::vector<_NODE*> face_nodes;
  std::vector<double> node_forces, element_forces, thin;

  void SetUp() override {
    ForceRecordsTest::SetUp();
    two_blocks();
    sheet.thickness = 0.01;
    // 11 not written, 12 written.
    surface_materials = {{11, SMAT_THIN_CONDUCTOR, &sheet, 0},
                         {12, SMAT_THIN_CONDUCTOR, &sheet, SMAT_OUTPUT}};
    for (_MAT_PROPERTY& m : materials) m.flags |= MAT_OUTPUT;
    faces.assign(3, _S_ELEMENT{});
    face_nodes.assign(12, nullptr);
    // The bottom cells: x in [0, 0.5] / [0.5, 1], y in [0, 2/3] / [2/3, 4/3].
    const int32_t corners[3][4] = {{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}};
    for (int32_t f = 0; f < 3; ++f) {
      _S_ELEMENT& face = faces[static_cast<size_t>(f)];
      face.number = 101 + f;
      face.kind = S_KIND_THIN_CONDUCTOR;
      face.type = find_surface_type(QUAD_N4E4);
      face.material.property = &surface_materials[f == 0 ? 0 : 1];
      face.nodes = &face_nodes[4 * static_cast<size_t>(f)];
      for (int32_t k = 0; k < 4; ++k)
        face.nodes[k] = &grid.nodes[static_cast<size_t>(corners[f][k])];
      face.area = 0.5 * 2.0 / 3.0;
    }
    input_s_elements = faces.data();
    no_input_s_elements = 3;
    no_thin_conductors = 3;
    node_forces.assign(3 * grid.nodes.size(), 0.0);
    element_forces.assign(3 * grid.elements.size(), 0.0);
    node_forces[3 * 4 + 2] = 7.0;  // node 5, inside the bottom face
    thin = {1.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 3.0};
  }
  void TearDown() override {
    force_regions.surface_force = nullptr;
    free_surface_force_marks();
    close_surface_force_file();
    input_s_elements = nullptr;
    no_input_s_elements = no_thin_conductors = 0;
    ForceRecordsTest::TearDown();
  }
  // The element block of one NFOR record written to "force".
  Rows nodal_record_faces() {
    if (force_file == nullptr) force_file = new_file("force", 0);
    open_file(force_file, "w");
    write_nodal_force_record(force_file, 1, 0.0, node_forces.data(), element_forces.data(),
                             thin.data(), nullptr);
    close_file(force_file);
    const auto blocks = native_blocks(read_text_file(path("force")));
    return blocks.empty() ? Rows{} : blocks[0].second;
  }
};

// Each written face gets its own entry: face 102 the second, 103 the third
// (an index that counted only written faces gave 102 the first face's
// force); densities divide by area times THICKNESS; a static run writes no
// thin-conductor faces; LFOR writes every face of its list.
TEST_F(ForceFaceRowsTest, FaceRowsReadTheirOwnEntryOfTheFaceList) {
  install(MESH_FORMAT_NATIVE);
  analysis_type.analysis_ac = 1;
  post_file_force_nodal = 1;
  Rows rows = nodal_record_faces();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[102], (std::vector<double>{0.0, 2.0, 0.0, 2.0}));
  EXPECT_EQ(rows[103], (std::vector<double>{0.0, 0.0, 3.0, 3.0}));

  post_file_force_nodal = 2;
  rows = nodal_record_faces();
  const double divisor = faces[1].area * sheet.thickness;
  EXPECT_NEAR(rows[102][1], 2.0 / divisor, 1e-5 * 2.0 / divisor);

  analysis_type.analysis_static = 1;
  analysis_type.analysis_ac = 0;
  EXPECT_TRUE(nodal_record_faces().empty());
  analysis_type.analysis_static = 0;

  post_file_force_j_b = 1;
  if (force_j_b_file == nullptr) force_j_b_file = new_file("force_J_B", 0);
  open_file(force_j_b_file, "w");
  write_lorentz_force_record(force_j_b_file, 1, 0.0, element_forces.data(), thin.data(), nullptr,
                             node_forces.data());
  close_file(force_j_b_file);
  const auto lorentz = native_blocks(read_text_file(path("force_J_B")));
  ASSERT_EQ(lorentz.size(), 2u);
  EXPECT_EQ(lorentz[0].second.size(), 3u);
  EXPECT_EQ(lorentz[0].second.at(101), (std::vector<double>{1.0, 0.0, 0.0, 1.0}));
}

// The surface-force file of a buffered format (Gmsh): the nodes and faces
// of the SURFACE_FORCE material, then at every NFOR record a view of the
// forces of its nodes only. Without a write_step of their own those rows
// stayed in the buffers and the file had no view.
TEST_F(ForceFaceRowsTest, SurfaceForceFileOfABufferedFormatGetsItsRows) {
  install(MESH_FORMAT_GMSH);
  analysis_type.analysis_ac = 1;
  post_file_force_nodal = 1;
  _SMAT_ID_LIST list{1, nullptr};
  int32_t ids[1] = {12};
  list.smat_ids = ids;
  force_regions.surface_force = &list;
  node_forces[3 * 0 + 0] = 5.0;  // node 1: on face 101 only (material 11)
  mark_nodal_force_output_nodes();
  open_surface_force_file(post_writers);
  ASSERT_NE(surface_force_file, nullptr);
  nodal_record_faces();
  close_surface_force_file();
  const std::string text = read_text_file(path("surface_force"));
  // Faces 102 and 103 with their 7 nodes; node 5 is one of them, node 1 not.
  EXPECT_NE(text.find("$Nodes\n1 7 2 8\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n2 12 3 2\n102 "), std::string::npos) << text;
  const size_t view = text.find("\"NFOR-nodal-vector\"");
  ASSERT_NE(view, std::string::npos) << text;
  EXPECT_NE(
      text.find("\n1\n         5   0.00000e+00   0.00000e+00   7.00000e+00\n$EndNodeData", view),
      std::string::npos)
      << text;
  // The force record itself keeps both nodes.
  const std::string force = read_text_file(path("force"));
  EXPECT_NE(force.find("\n2\n         1   5.00000e+00"), std::string::npos) << force;
  std::string out;
  if (run_tool("command -v gmsh", &out) != 0)
    GTEST_SKIP() << "gmsh is not installed (Debian package gmsh)";
  write_text_file(path("surface_force.msh"), text);
  ASSERT_EQ(run_tool("gmsh -v 4 -check " + path("surface_force.msh"), &out), 0) << out;
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
}

// A SURFACE_FORCE id may name a plain surface of the mesh (no surface
// material, or one declared by its SMAT_ID alone): its faces are found by
// that id, where reading the id as a material record crashed the job.
TEST_F(ForceFaceRowsTest, SurfaceForceListFindsPlainSurfacesByTheirId) {
  install(MESH_FORMAT_NATIVE);
  post_file_force_nodal = 1;
  faces[0].kind = S_KIND_PLAIN;
  faces[0].material.property = nullptr;
  faces[0].material.code = 7;
  _SMAT_ID_LIST list{1, nullptr};
  int32_t ids[1] = {7};
  list.smat_ids = ids;
  force_regions.surface_force = &list;
  mark_nodal_force_output_nodes();
  ASSERT_NE(surface_force_node_marks, nullptr);
  std::vector<int32_t> marked;
  for (int32_t i = 0; i < no_nodes; ++i)
    if (surface_force_node_marks[i] != 0) marked.push_back(i);
  EXPECT_EQ(marked, (std::vector<int32_t>{0, 1, 3, 4}));
}

// The records of the force FFT: NFOR order records give their vectors in
// the post coordinate system, amplitude records one value per row (the
// first of the entry's three, a density by the same rule), and LFOR order
// records mark no vector, so Gmsh gets scalar views only.
TEST_F(ForceFaceRowsTest, ForceFftRecordsTurnVectorsAndKeepFirstValues) {
  install(MESH_FORMAT_NATIVE);
  analysis_type.analysis_ac = 1;
  post_file_force_nodal = 2;
  element_forces[0] = 1.0, element_forces[1] = 2.0, element_forces[2] = 3.0;
  node_forces[0] = 5.0;  // node 1
  if (force_file == nullptr) force_file = new_file("force", 0);
  auto record = [&](auto writer) {
    open_file(force_file, "w");
    writer();
    close_file(force_file);
    return native_blocks(read_text_file(path("force")));
  };
  // Axes y, z, x: (Fx, Fy, Fz) -> (Fy, Fz, Fx).
  _COORDINATE_SYSTEM turned{7,        COORDINATE_CARTESIAN, {0.0, 0.0, 0.0}, {0, 1, 0}, {0, 0, 1},
                            {1, 0, 0}};
  post_coordinate = &turned;
  post_coordinate_id = 7;
  auto order = record([&] {
    write_nodal_force_order_record(force_file, 3, 0.25, node_forces.data(), element_forces.data(),
                                   thin.data(), nullptr);
  });
  post_coordinate = nullptr;
  post_coordinate_id = 0;
  ASSERT_EQ(order.size(), 2u);
  const double volume = grid.elements[0].volume;
  const std::vector<double>& e1 = order[0].second.at(1);
  EXPECT_NEAR(e1[0], 2.0 / volume, 1e-5 * 2.0 / volume);
  EXPECT_NEAR(e1[2], 1.0 / volume, 1e-5 * 1.0 / volume);
  EXPECT_NEAR(e1[3], std::sqrt(14.0) / volume, 1e-5 * 4.0 / volume);
  EXPECT_EQ(order[1].second.at(5), (std::vector<double>{0.0, 7.0, 0.0, 7.0}));
  EXPECT_EQ(order[1].second.at(1), (std::vector<double>{0.0, 0.0, 5.0, 5.0}));

  auto amplitude = record([&] {
    write_nodal_force_amplitude_record(force_file, 3, 150.0, element_forces.data(), thin.data(),
                                       nullptr, node_forces.data());
  });
  ASSERT_EQ(amplitude.size(), 2u);
  EXPECT_EQ(amplitude[0].second.size(), 1u);  // faces 102, 103 have a first value of 0
  EXPECT_NEAR(amplitude[0].second.at(1).at(0), 1.0 / volume, 1e-5 / volume);
  EXPECT_EQ(amplitude[1].second, (Rows{{1, {5.0}}}));

  free_post_writers();
  free_gmsh_writer();
  install(MESH_FORMAT_GMSH);
  post_file_force_j_b = 1;
  if (force_j_b_file == nullptr) force_j_b_file = new_file("force_J_B", 0);
  open_file(force_j_b_file, "w");
  write_lorentz_force_order_record(force_j_b_file, 3, 0.25, node_forces.data(),
                                   element_forces.data(), thin.data(), nullptr);
  write_nodal_force_amplitude_record(force_j_b_file, 3, 150.0, element_forces.data(), thin.data(),
                                     nullptr, node_forces.data());
  close_file(force_j_b_file);
  const std::string views = read_text_file(path("force_J_B"));
  EXPECT_EQ(views.find("\"LFOR-elemental-vector\""), std::string::npos) << views;
  EXPECT_NE(views.find("\"LFOR-elemental-scalar-1\""), std::string::npos) << views;
  EXPECT_NE(views.find("\"LFOR-nodal-scalar-4\""), std::string::npos) << views;
  EXPECT_NE(views.find("\"NFOR-nodal-vector\""), std::string::npos) << views;
}

}  // namespace
