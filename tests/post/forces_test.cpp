// Forces, torques and iron losses against known answers on small hexahedral
// grids whose edge values are the line integrals of a given vector
// potential: the attraction across an air gap, the force on a current
// sheet in a uniform field (J x B and nodal forces), a body in a uniform
// field, a rotated sector against its full model, and the Steinmetz-type
// loss of a uniformly magnetised sheet.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/blocked_array.h"
#include "basic/coordinate_system.h"
#include "fem/element_fixture.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/mesh_input_settings.h"
#include "io/post_settings.h"
#include "io/potential_gauge.h"
#include "io/print_output.h"
#include "mesh/meshed_model.h"
#include "post/forces.h"
#include "post/iron_loss.h"
#include "potential/node_potentials.h"
#include "potential/unknown_list.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"
#include "hex_grid.h"

namespace {

using namespace hex_grid;

class ForcesTest : public ElementLibraryTest {
 protected:
  std::vector<_MAT_PROPERTY> materials;

  void SetUp() override {
    ElementLibraryTest::SetUp();
    // 1 air, 2 and 3 iron (mu_r 1000), 4 a conductor in air.
    materials.assign(4, _MAT_PROPERTY{});
    for (int32_t m = 0; m < 4; ++m) materials[static_cast<size_t>(m)].mat_id = m + 1;
    for (int32_t m = 1; m < 3; ++m) {
      materials[static_cast<size_t>(m)].magnetic = create_magnetic_property(MAGNETIC_LINEAR);
      static_cast<_PROPERTY_TENSOR*>(materials[static_cast<size_t>(m)].magnetic->payload)->value = 1000.0 * MU0;
    }
    conductivity.value = 1.0;
    materials[3].conductivity = &conductivity;
    mat_properties = materials.data();
    no_mat_ids = 4;
    mesh_symmetry_factor = 1.0;
    nodal_force_option = 0;
  }
  void TearDown() override {
    free_nodal_force_data(1);
    close_iron_loss_output();
    free_print_output();
    for (_MAT_PROPERTY& m : materials)
      if (m.magnetic != nullptr) {
        free_magnetic_property(m.magnetic);
        free(m.magnetic);
      }
    mat_properties = nullptr;
    no_mat_ids = 0;
    solution = second_solution = nullptr;
    mesh_symmetry_factor = 1.0;
    reset_mesh_view();
    free_unknown_list_pools();
    ElementLibraryTest::TearDown();
  }

  _MAT_PROPERTY* material(int32_t id) { return &materials[static_cast<size_t>(id - 1)]; }

  // FORCE_REGIONS with one material per region.
  void force_regions_of(const std::vector<int32_t>& ids) {
    force_regions.region_list = QVX_CALLOC(_FORCE_REGION_LIST, 1);
    force_regions.region_list->region_count = static_cast<int32_t>(ids.size());
    force_regions.region_list->region_table = QVX_CALLOC(_FORCE_REGION, ids.size());
    for (size_t r = 0; r < ids.size(); ++r) {
      _FORCE_REGION& region = force_regions.region_list->region_table[r];
      region.member_count = 1;
      region.members = QVX_CALLOC(_FORCE_REGION_MEMBER, 1);
      region.members[0].mat_id = ids[r];
    }
    resolve_force_region_materials();
  }

  void nodal_forces() {
    bind_force_signals();
    alloc_force_arrays();
    calculate_nodal_forces(node_nodal_force, element_nodal_force, thin_conductor_nodal_force,
                           shell_coil_nodal_force);
  }

  _PROPERTY_TENSOR conductivity{};
  HexGrid grid;
  std::vector<double> a, rate;
};

std::string read_all(FILE* f) {
  std::rewind(f);
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, f) != nullptr) text += buffer;
  return text;
}

// Two iron blocks across a gap of 0.1 with a uniform normal flux density:
// each is pulled towards the other with B^2 A / (2 mu0).
TEST_F(ForcesTest, IronBlocksAcrossAGapAttractWithTheMaxwellPressure) {
  const double B[3] = {0.0, 0.0, 0.8};
  grid.build(planes(0, 1, 2), planes(0, 2, 3), {0.0, 0.25, 0.5, 0.6, 0.85, 1.1}, [&](const MY_POINT& c) {
    return c.z < 0.5 ? material(2) : c.z > 0.6 ? material(3) : material(1);
  });
  a = grid.line_integrals(uniform(B));
  solution = a.data();
  force_regions_of({3, 2});
  nodal_forces();
  const double pressure = B[2] * B[2] / (2 * MU0), area = 2.0;
  EXPECT_NEAR(region_force[2], -pressure * area, 1e-9 * pressure * area);
  EXPECT_NEAR(region_force[8], pressure * area, 1e-9 * pressure * area);
  for (int s : {0, 1, 6, 7}) EXPECT_NEAR(region_force[s], 0.0, 1e-9 * pressure);
  EXPECT_NEAR(force_total[2], 0.0, 1e-9 * pressure);

  // In a post coordinate system with axes y, z, x the pull is the second
  // component, and the torque is taken about the system's origin.
  _COORDINATE_SYSTEM turned{7, COORDINATE_CARTESIAN, {0.5, 1.0, 0.0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
  post_coordinate = &turned;
  post_coordinate_id = 7;
  calculate_nodal_forces(node_nodal_force, element_nodal_force, nullptr, nullptr);
  post_coordinate = nullptr;
  post_coordinate_id = 0;
  EXPECT_NEAR(region_force[1], -pressure * area, 1e-9 * pressure * area);
  // The block is centred on the origin's line x = 0.5, y = 1: no torque.
  for (int s : {3, 4, 5}) EXPECT_NEAR(region_force[s], 0.0, 1e-9 * pressure * area) << s;

  // The listing of the region forces: the symmetry factor multiplies every
  // value of a half model.
  mesh_symmetry_factor = 2.0;
  calculate_nodal_forces(node_nodal_force, element_nodal_force, thin_conductor_nodal_force,
                         shell_coil_nodal_force);
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  print_region_forces(f);
  const std::string text = read_all(f);
  std::fclose(f);
  char fz[32];
  std::snprintf(fz, sizeof fz, " %12.4e", -2 * pressure * area);
  EXPECT_NE(text.find("*** Nodal force and torque of force regions"), std::string::npos) << text;
  const size_t row = text.find("\n            1  ");
  ASSERT_NE(row, std::string::npos) << text;
  // Fx and Fy are round-off; Fz is the third column.
  EXPECT_EQ(text.substr(row + 16 + 2 * 13, 13), fz) << text;
}

// A current sheet |z| < d/2 with J = J0 x in a uniform B0, its own field
// added: the J x B integral and the nodal forces both give I L x B0.
TEST_F(ForcesTest, CurrentSheetInAUniformFieldGivesILxB) {
  const double B0[3] = {0.2, 0.3, 0.5}, J0 = 2.0e5, d = 0.2;
  grid.build(planes(0, 1, 2), planes(0, 0.5, 1), {-0.6, -0.35, -0.1, 0.1, 0.35, 0.6},
             [&](const MY_POINT& c) { return std::fabs(c.z) < d / 2 ? material(4) : material(1); });
  const VectorField applied = uniform(B0);
  a = grid.line_integrals([&](const MY_POINT& r, double A[3]) {
    applied(r, A);
    // curl B = mu0 J: B_y = -mu0 J0 z inside, -+ mu0 J0 d/2 outside.
    const double z = std::fabs(r.z);
    A[0] += z < d / 2 ? -MU0 * J0 * r.z * r.z / 2 : -MU0 * J0 * (d * d / 8 + d / 2 * (z - d / 2));
  });
  // E = J0 / sigma along x from dA/dt = -E.
  rate = grid.line_integrals([&](const MY_POINT&, double A[3]) {
    A[0] = -J0 / conductivity.value, A[1] = A[2] = 0.0;
  });
  solution = a.data();
  second_solution = rate.data();
  force_regions_of({4});
  print_output.force_j_b = 1;
  nodal_forces();
  calculate_force_J_B(element_force, thin_conductor_force, shell_coil_force, node_jxb_force);
  const double IL = J0 * d * 0.5 * 1.0;  // current through the y-z section, times the length in x
  const double expected[3] = {0.0, -IL * B0[2], IL * B0[1]};
  const double scale = IL * 0.5;
  for (int s = 0; s < 3; ++s) {
    EXPECT_NEAR(material_jxb_force[6 * 3 + s], expected[s], 1e-9 * scale) << s;
    EXPECT_NEAR(region_force[s], expected[s], 1e-9 * scale) << s;
  }
  // The node shares of the J x B forces add up to the element forces.
  double sum[3] = {0, 0, 0};
  for (int32_t n = 0; n < no_nodes; ++n)
    for (int s = 0; s < 3; ++s) sum[s] += node_jxb_force[3 * n + s];
  for (int s = 0; s < 3; ++s) EXPECT_NEAR(sum[s], expected[s], 1e-9 * scale);

  // The force record of a step: the J x B triples of the elements (no thin
  // conductors, no node rows without NODE_OUT), then the nodal triples; the
  // tables printed from the record's node forces are those of the step.
  const double region_z = region_force[2];
  solutions_force_file = new_file("solutions_force", 1);
  open_file(solutions_force_file, "w");
  force_J_B_to_file(element_force, thin_conductor_force, shell_coil_force, node_jxb_force);
  nodal_forces_to_file(node_nodal_force);
  close_file(solutions_force_file);
  open_file(solutions_force_file, "r");
  std::vector<double> jxb(3 * static_cast<size_t>(no_v_elements)), nodal(3 * static_cast<size_t>(no_nodes));
  blocked_fread_exact(jxb.data(), sizeof(double), jxb.size(), solutions_force_file);
  blocked_fread_exact(nodal.data(), sizeof(double), nodal.size(), solutions_force_file);
  EXPECT_EQ(blocked_fread(jxb.data(), 1, 1, solutions_force_file), 0);  // nothing more
  close_file(solutions_force_file);
  solutions_force_file = delete_file(solutions_force_file);
  for (int32_t i = 0; i < 3 * no_v_elements; ++i) EXPECT_EQ(jxb[static_cast<size_t>(i)], element_force[i]);
  std::fill(region_force, region_force + 6, 0.0);
  print_nodal_forces_from_file(nodal.data(), element_nodal_force, nullptr, nullptr);
  EXPECT_EQ(region_force[2], region_z);

  // The parallel pass gives the same forces on one thread and on four.
  const std::vector<double> many(node_nodal_force, node_nodal_force + 3 * no_nodes);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  calculate_nodal_forces(node_nodal_force, element_nodal_force, nullptr, nullptr);
  omp_set_num_threads(threads);
  for (int32_t k = 0; k < 3 * no_nodes; ++k) EXPECT_EQ(node_nodal_force[k], many[static_cast<size_t>(k)]);
}

// An iron body inside air: in a uniform field the forces of its nodes sum
// to zero; in a harmonic field (curl-free and divergence-free in the air)
// to zero within the discretisation error.
TEST_F(ForcesTest, IsolatedBodyInAirHasNoNetForce) {
  grid.build(planes(0, 1, 4), planes(0, 1, 4), planes(0, 1, 4), [&](const MY_POINT& c) {
    const bool inside = std::fabs(c.x - 0.5) < 0.25 && std::fabs(c.y - 0.5) < 0.25 && std::fabs(c.z - 0.5) < 0.25;
    return inside ? material(2) : material(1);
  });
  force_regions_of({2});
  const double B[3] = {0.3, -0.7, 1.1};
  a = grid.line_integrals(uniform(B));
  solution = a.data();
  nodal_forces();
  const double scale = (B[0] * B[0] + B[1] * B[1] + B[2] * B[2]) / (2 * MU0) * 0.25;  // pressure x face
  for (int s = 0; s < 3; ++s) EXPECT_NEAR(region_force[s], 0.0, 1e-10 * scale);

  // A_z = x^2 - y^2 about the body's centre: B = (-2y, -2x, 0) T/m.
  a = grid.line_integrals([](const MY_POINT& r, double A[3]) {
    const double x = r.x - 0.5, y = r.y - 0.5;
    A[0] = A[1] = 0.0, A[2] = x * x - y * y;
  });
  solution = a.data();
  calculate_nodal_forces(node_nodal_force, element_nodal_force, nullptr, nullptr);
  const double local = 0.25 * 0.25 / (2 * MU0) * 0.25;  // the pressure of B ~ 0.5 on one face
  for (int s = 0; s < 3; ++s) EXPECT_NEAR(region_force[s], 0.0, 1e-9 * local) << s;
}

// A quarter of a model with fourfold rotational symmetry, times its
// symmetry factor 4, has the torque of the full model.
TEST_F(ForcesTest, SectorTorqueTimesSymmetryFactorEqualsFullModel) {
  const VectorField field = [](const MY_POINT& r, double A[3]) {
    const double x = r.x, y = r.y, r2 = x * x + y * y;
    A[0] = A[1] = 0.0;
    A[2] = 0.3 * (x * x * x * x - 6 * x * x * y * y + y * y * y * y) + 0.5 * (4 * x * x * x * y - 4 * x * y * y * y) +
           0.2 * r2;
  };
  auto body = [&](const MY_POINT& c) {
    return std::fabs(c.x) < 0.5 && std::fabs(c.y) < 0.5 ? material(2) : material(1);
  };
  const std::vector<double> zs = {0.0, 0.4};
  grid.build({-1, -0.5, -0.25, 0, 0.25, 0.5, 1}, {-1, -0.5, -0.25, 0, 0.25, 0.5, 1}, zs, body);
  a = grid.line_integrals(field);
  solution = a.data();
  force_regions_of({2});
  nodal_forces();
  const double full = region_force[5];
  EXPECT_GT(std::fabs(full), 1e4);  // a torque to compare
  free_nodal_force_data(1);
  free_print_output();
  free_unknown_list_pools();

  HexGrid quarter;
  quarter.build({0, 0.25, 0.5, 1}, {0, 0.25, 0.5, 1}, zs, body);
  a = quarter.line_integrals(field);
  solution = a.data();
  force_regions_of({2});
  mesh_symmetry_factor = 4.0;
  nodal_forces();
  EXPECT_NEAR(region_force[5], full, 1e-9 * std::fabs(full));
}

// A sheet magnetised uniformly with amplitude Bm at 50 Hz: the eddy-current
// and hysteresis parts of the loss against their formulas.
TEST_F(ForcesTest, SteinmetzLossOfAUniformlyMagnetisedSheet) {
  Json::Value input, echo;
  input["IRON_LOSS"]["KE"] = 0.05;
  input["IRON_LOSS"]["KH"] = 40.0;
  read_iron_loss_property(material(2)->magnetic, 1, input, echo);
  EXPECT_EQ(echo["IRON_LOSS"]["KH"].asDouble(), 40.0);
  iron_loss_settings = {50.0, 1.5, 2.2, 1.8};
  grid.build(planes(0, 0.4, 2), planes(0, 0.3, 3), planes(0, 0.01, 1),
             [&](const MY_POINT&) { return material(2); });
  // B(t) = Bre cos wt - Bim sin wt with Bim normal to Bre: amplitude |Bre|.
  const double Bre[3] = {1.2, 0.5, 0.0}, Bim[3] = {-0.2, 0.48, 0.0};
  const std::vector<double> re = grid.line_integrals(uniform(Bre)), im = grid.line_integrals(uniform(Bim));
  std::vector<double> x(2 * re.size());
  for (size_t k = 0; k < re.size(); ++k) x[2 * k] = re[k], x[2 * k + 1] = im[k];
  open_iron_loss_output(1);
  EXPECT_EQ(iron_loss_element_count, 6);
  const double total = ac_iron_loss(1, 50.0, x.data(), 1);
  const double V = 0.4 * 0.3 * 0.01, Bm = 1.3, f = 50.0;
  const double eddy = 0.05 * std::pow(f, 1.5) * std::pow(Bm, 2.2) * V;
  const double hysteresis = 40.0 * f * std::pow(Bm, 1.8) * V;
  EXPECT_NEAR(material_iron_loss[2], eddy, 1e-10 * eddy);
  EXPECT_NEAR(material_iron_loss[3], hysteresis, 1e-10 * hysteresis);
  EXPECT_NEAR(total, eddy + hysteresis, 1e-10 * total);

  mesh_symmetry_factor = 8.0;
  FILE* f_out = std::tmpfile();
  ASSERT_NE(f_out, nullptr);
  print_total_iron_loss(f_out);
  const std::string text = read_all(f_out);
  std::fclose(f_out);
  char row[128];
  std::snprintf(row, sizeof row, "            2     %11.4e    %11.4e", 8 * eddy, 8 * hysteresis);
  EXPECT_NE(text.find(row), std::string::npos) << text << "\n" << row;
}

TEST_F(ForcesTest, BadIronLossCoefficientsAndRegionMaterialsAreRefused) {
  Json::Value input, echo;
  input["IRON_LOSS"]["KE"] = -1.0;
  EXPECT_THROW(read_iron_loss_property(material(2)->magnetic, 1, input, echo), std::invalid_argument);
  input["IRON_LOSS"]["KE"] = 1.0;
  input["IRON_LOSS"]["THICKNESS"] = 0.0;
  EXPECT_THROW(read_iron_loss_property(material(2)->magnetic, 1, input, echo), std::invalid_argument);
  EXPECT_THROW(force_regions_of({9}), std::invalid_argument);
}

}  // namespace
