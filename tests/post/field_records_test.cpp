// BMAG and CURR records of one brick through a recording writer table:
// the uniform B0 at the centre and at every node, sigma E0 and sigma |E0|^2
// of a uniform E, the Ht = 0 projection with a plane given unnormalised.
#include "post/field_records.h"

#include <gtest/gtest.h>

#include <string>
#include <stdexcept>
#include <vector>

#include "field_fixture.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "mesh/boundary_planes.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "post/h5_file.h"
#include "post/h5_writer.h"
#include "post/post_writers.h"
#include "potential/node_potentials.h"
#include "property/mat_property.h"

namespace {

using namespace field_fixture;

// Runs the flux-density and current-density record functions on one hexahedral brick and checks
// the rows they hand to the writer table. The fixture swaps three table slots for functions that
// append to file-scope variables, so a test calls a record function and then inspects what was
// captured. Mesh, solution and output settings reach the record functions through globals, which
// SetUp points at the brick and TearDown resets. The captured rows accumulate, so a test clears
// them before it writes another record. The HDF5 test reinstalls the table for its own format and
// reads the values back from the result files instead.
struct Row {
  int32_t id;
  std::vector<double> values;
};
std::vector<Row> element_rows, node_rows;
std::string step_name;
// Holds the code of the last step written; SetUp clears the rows and the name but not this value.
int32_t step_code = 0;

// Copies the n values, so a captured row does not depend on the caller's buffer after the call
// returns.
void element_row(FILE*, int32_t id, int32_t n, const double* v, int32_t) {
  element_rows.push_back({id, std::vector<double>(v, v + n)});
}
void node_row(FILE*, int32_t id, int32_t n, const double* v) {
  node_rows.push_back({id, std::vector<double>(v, v + n)});
}
// Each call overwrites the previous step. A null name becomes an empty string, because
// constructing a std::string from a null pointer is undefined.
void step_end(_BLOCKED_FILE*, int32_t, const char* name, int32_t code, int32_t, double) {
  step_name = name != nullptr ? name : "";
  step_code = code;
}

class FieldRecordsTest : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    // The table is filled first and three of its slots are replaced afterwards; the others keep
    // what the installation put there.
    install_post_writers();
    post_writers.write_values_with_property = element_row;
    post_writers.write_values = node_row;
    post_writers.write_step = step_end;
    element_rows.clear(), node_rows.clear(), step_name.clear();
    file_ = new_file("record", 0);
    open_file(file_, "w");
    brick_ = new FieldElement(v_element_types[HEXA_N8E12]);
    // These globals point into storage owned by brick_, so they are valid only until TearDown
    // deletes it. The counts 8 and 12 match the nodes and edges of HEXA_N8E12.
    nodes = brick_->nodes.data(), no_nodes = 8;
    edges = brick_->edges.data(), no_edges = 12;
    v_elements = &brick_->element, no_v_elements = 1;
    // Selects the material for output; a test that clears this flag expects no rows at all.
    material_.flags = MAT_OUTPUT;
    brick_->element.material.property = &material_;
    solution = brick_->x.data();
    elem_out = node_out = 1;
    post_data_format = 2;
  }
  void TearDown() override {
    file_ = delete_file(file_);
    delete brick_;
    nodes = nullptr, edges = nullptr, v_elements = nullptr;
    no_nodes = no_edges = no_v_elements = 0;
    // second_solution may still point at a vector local to a test body, which is already destroyed
    // when TearDown runs.
    solution = second_solution = nullptr;
    free_plane_list(&mesh_settings.ht0_planes);
    free_post_settings();
    free_post_writers();
    free_analysis_type();
    free_unknown_list_pools();
    ElementLibraryTest::TearDown();
  }
  _BLOCKED_FILE* file_ = nullptr;
  FieldElement* brick_ = nullptr;
  _MAT_PROPERTY material_{};
};

TEST_F(FieldRecordsTest, FluxDensityRecordOfAUniformField) {
  post_file_magnetic = 1;
  write_flux_density_record(file_, 3, 0.5);
  const double b0 = std::sqrt(B0[0] * B0[0] + B0[1] * B0[1] + B0[2] * B0[2]);
  ASSERT_EQ(element_rows.size(), 1u);
  // A flux-density row holds the three components followed by the magnitude.
  ASSERT_EQ(element_rows[0].values.size(), 4u);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(element_rows[0].values[k], B0[k], 1e-10);
  EXPECT_NEAR(element_rows[0].values[3], b0, 1e-10);
  ASSERT_EQ(node_rows.size(), 8u);
  for (const Row& r : node_rows)
    for (int k = 0; k < 3; k++) EXPECT_NEAR(r.values[k], B0[k], 1e-10);
  EXPECT_EQ(step_name, "BMAG");
  EXPECT_EQ(step_code, 30);

  // A node on a Ht = 0 plane keeps only the normal part, whatever the
  // length of the plane's stored normal.
  element_rows.clear(), node_rows.clear();
  const MY_POINT p = brick_->nodes[0].position;
  // The plane 2z - 2 p.z = 0 passes through node 0 with a normal of length 2. Projecting with that
  // normal unscaled would multiply the z component by 2 * 2 = 4, so the expected value B0[2] shows
  // that the length drops out.
  mesh_settings.ht0_planes = add_plane(nullptr, 0.0, 0.0, 2.0, -2.0 * p.z);
  brick_->nodes[0].Ht0 = 1;
  write_flux_density_record(file_, 3, 0.5);
  ASSERT_EQ(node_rows.size(), 8u);
  EXPECT_NEAR(node_rows[0].values[0], 0.0, 1e-12);
  EXPECT_NEAR(node_rows[0].values[2], B0[2], 1e-10);
  // The magnitude has to follow the projected vector, so it is |B0[2]| and not the length of the
  // full B0.
  EXPECT_NEAR(node_rows[0].values[3], std::fabs(B0[2]), 1e-10);

  // Elements of materials not selected for output give no rows.
  element_rows.clear(), node_rows.clear();
  material_.flags = 0;
  write_flux_density_record(file_, 3, 0.5);
  EXPECT_TRUE(element_rows.empty());
  EXPECT_TRUE(node_rows.empty());
  EXPECT_EQ(step_name, "BMAG");
}

// The record of a uniform field through the HDF5 writer set: the brick's
// B and every node's B in "magnetic.h5", named and with units, and the step
// in "post.xmf".
TEST_F(FieldRecordsTest, FluxDensityRecordInTheHdf5ResultFile) {
  post_file_magnetic = 1;
  post_data_format = MESH_FORMAT_HDF5;
  // The format is set before this call, and the new table replaces the recording functions that
  // SetUp put in. From here on the results are checked in the files, not in element_rows and
  // node_rows.
  install_post_writers();
  h5_set_case_name("post_geom");
  // The mesh goes through the same writer slots as in a job, with a null stream because the HDF5
  // output does not use one here. It is written before the result file is created and the record
  // is sent.
  post_writers.write_header(nullptr, 1);
  for (int32_t i = 0; i < no_nodes; ++i) post_writers.write_node(nullptr, nodes[i].number, nodes[i].position);
  post_writers.begin_elements(nullptr);
  std::vector<int32_t> numbers;
  for (int32_t k = 0; k < 8; ++k) numbers.push_back(brick_->element.nodes[k]->number);
  // The last two arguments are the material id and the element volume; neither is checked by this
  // test.
  post_writers.write_solid_element(nullptr, brick_->element.number, brick_->element.type, numbers.data(), 1, 1.0);
  h5_write_mesh();
  h5_create_post_file("magnetic");
  write_flux_density_record(file_, 3, 0.5);
  xdmf_write_time_series(3, 0.5);
  xdmf_close();
  H5Id file = h5_open_file(path("magnetic.h5"), false);
  double b[3] = {0, 0, 0}, nodal[8][3] = {};
  H5Id set(H5Dopen2(file.get(), "/postData/step_3/elementalData/vector", H5P_DEFAULT));
  ASSERT_GE(H5Dread(set.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, b), 0);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(b[k], B0[k], 1e-10);
  H5Id node_set(H5Dopen2(file.get(), "/postData/step_3/nodalData/vector", H5P_DEFAULT));
  // H5Dread with H5S_ALL copies the whole dataset, so the row count is asserted first: nodal has
  // room for exactly 8 rows of 3 doubles.
  ASSERT_EQ(h5_dataset_rows(file.get(), "/postData/step_3/nodalData/vector"), 8);
  ASSERT_GE(H5Dread(node_set.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, nodal), 0);
  for (const auto& v : nodal)
    for (int k = 0; k < 3; k++) EXPECT_NEAR(v[k], B0[k], 1e-10);
  const std::string series = read_text_file(path("post.xmf"));
  EXPECT_NE(series.find("<Attribute Name=\"magnetic_nodal_vector\" AttributeType=\"Vector\" Center=\"Node\">"),
            std::string::npos)
      << series;
  EXPECT_NE(series.find("magnetic.h5:/postData/step_3/elementalData/magnitude"), std::string::npos);
  // TearDown does not release the HDF5 writer, so the test that used it does.
  free_h5_writer();
}

// The comma-separated table needs a text stream; the binary writers keep
// none, and writing to it would crash the job after its solve.
TEST_F(FieldRecordsTest, CommaSeparatedFluxDensityNeedsATextResultFile) {
  post_file_magnetic = 3;
  // This file is created as binary and never opened, so the exception has to come from the kind of
  // file.
  _BLOCKED_FILE* binary = new_file("binary", 1);
  EXPECT_THROW(write_flux_density_record(binary, 1, 0.0), std::invalid_argument);
  delete_file(binary);
  EXPECT_NE(check_text().find("MAGNETIC 3"), std::string::npos);
}

TEST_F(FieldRecordsTest, CurrentDensityRecordOfAUniformField) {
  analysis_type.analysis_transient = 1;
  _PROPERTY_TENSOR sigma{};
  sigma.value = 5.0e6;
  material_.conductivity = &sigma;
  const double E0[3] = {0.3, 0.1, -0.2};
  // Unknowns 1 to 12 belong to the edges and 13 to 20 to the nodes. The edge part stays zero, so
  // dA/dt contributes nothing and E comes from the nodal potential alone.
  std::vector<double> rate(12 + 8, 0.0);
  for (int i = 0; i < 8; i++) {
    _NODE& n = brick_->nodes[i];
    n.unknowns = new_unknown_list(1);
    // Unknown numbers start at 1 while rate is indexed from 0: node 0 gets unknown 13, whose value
    // is rate[12].
    n.unknowns->links[0] = {1.0, 12 + i + 1, PHI_NODE};
    // The nodal potential is V = -E0 . r, so E = -grad V equals E0 throughout the brick.
    rate[12 + i] = -(E0[0] * n.position.x + E0[1] * n.position.y + E0[2] * n.position.z);
  }
  second_solution = rate.data();
  write_current_density_record(file_, 1, 0.0);
  const double e2 = E0[0] * E0[0] + E0[1] * E0[1] + E0[2] * E0[2];
  ASSERT_EQ(element_rows.size(), 1u);
  for (int k = 0; k < 3; k++)
    EXPECT_NEAR(element_rows[0].values[k], sigma.value * E0[k], 1e-6 * sigma.value);
  // Entry 4 is the loss density sigma |E|^2. Here |E0|^2 = 0.09 + 0.01 + 0.04 = 0.14, which gives
  // 5e6 * 0.14 = 7e5.
  EXPECT_NEAR(element_rows[0].values[4], sigma.value * e2, 1e-6 * sigma.value * e2);
  ASSERT_EQ(node_rows.size(), 8u);
  EXPECT_EQ(node_rows[0].values.size(), 5u);
  // One component at one node is sampled: 5e6 * 0.1 = 5e5.
  EXPECT_NEAR(node_rows[5].values[1], sigma.value * E0[1], 1e-6 * sigma.value);
  EXPECT_EQ(step_name, "CURR");
  EXPECT_EQ(step_code, 10);

  // A static run without steady current has no eddy current: no rows.
  element_rows.clear(), node_rows.clear();
  // The analysis kinds are separate flags, so the transient one is cleared before the static one
  // is set.
  analysis_type.analysis_transient = 0;
  analysis_type.analysis_static = 1;
  write_current_density_record(file_, 1, 0.0);
  EXPECT_TRUE(element_rows.empty());
  EXPECT_TRUE(node_rows.empty());
}

}  // namespace
