// Whole jobs across a nonconformal face (QUAD_TRI 2): a box whose lower half
// in z is meshed with hexahedra and upper half with tetrahedra, the two
// meeting at z = L/2 with different divisions along x and no shared nodes.
// The parts are joined through the face's interface grid.
#include <gtest/gtest.h>

#include <json/json.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

constexpr double kL = 0.02;  // m, the box's edge

// The box [0, L]^3: below z = L/2 nx x ny x nz hexahedra (MAT_ID 1), above
// it mx x ny x nz cells of six tetrahedra each (MAT_ID 2), the two blocks
// with nodes of their own. mx == nx with tetra == false gives one block of
// hexahedra through the whole box (the conforming reference).
// material (optional) gives the MAT_ID of a cell by its centre instead.
using CELL_MATERIAL = int (*)(double x, double y, double z);
std::string box_mesh(int nx, int mx, int ny, int nz, bool tetra = true,
                     CELL_MATERIAL material = nullptr) {
  const double half = 0.5 * kL;
  std::ostringstream out;
  out.precision(17);
  out << "GRID\n";
  const bool one_block = !tetra && mx == nx;
  auto lower = [&](int i, int j, int k) { return (k * (ny + 1) + j) * (nx + 1) + i + 1; };
  const int lower_count = (nx + 1) * (ny + 1) * (nz + 1);
  auto upper = [&](int i, int j, int k) {
    if (one_block) return lower(i, j, k + nz);
    return lower_count + (k * (ny + 1) + j) * (mx + 1) + i + 1;
  };
  const int lower_layers = one_block ? 2 * nz : nz;
  for (int k = 0; k <= lower_layers; ++k)
    for (int j = 0; j <= ny; ++j)
      for (int i = 0; i <= nx; ++i)
        out << lower(i, j, k) << ' ' << kL * i / nx << ' ' << kL * j / ny << ' ' << half * k / nz
            << '\n';
  if (!one_block)
    for (int k = 0; k <= nz; ++k)
      for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= mx; ++i)
          out << upper(i, j, k) << ' ' << kL * i / mx << ' ' << kL * j / ny << ' '
              << half + half * k / nz << '\n';
  out << "-1\nCONC\n";
  int number = 0;
  auto hexa = [&](auto id, int material, int i, int j, int k) {
    out << ++number << " 308 " << material << ' ' << id(i, j, k) << ' ' << id(i + 1, j, k) << ' '
        << id(i + 1, j + 1, k) << ' ' << id(i, j + 1, k) << ' ' << id(i, j, k + 1) << ' '
        << id(i + 1, j, k + 1) << ' ' << id(i + 1, j + 1, k + 1) << ' ' << id(i, j + 1, k + 1)
        << '\n';
  };
  // Six tetrahedra from corner (0,0,0) to (1,1,1), one per order in which
  // the axes are stepped; each turned to a positive volume.
  auto six_tetra = [&](auto id, int material, int i, int j, int k) {
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& o : orders) {
      std::array<std::array<int, 3>, 4> c{};
      for (int s = 0; s < 3; ++s) {
        c[s + 1] = c[s];
        c[s + 1][o[s]] = 1;
      }
      auto d = [&](int a, int b) { return c[a][b] - c[0][b]; };
      const int det = d(1, 0) * (d(2, 1) * d(3, 2) - d(2, 2) * d(3, 1)) -
                      d(1, 1) * (d(2, 0) * d(3, 2) - d(2, 2) * d(3, 0)) +
                      d(1, 2) * (d(2, 0) * d(3, 1) - d(2, 1) * d(3, 0));
      if (det < 0) std::swap(c[2], c[3]);
      out << ++number << " 304 " << material;
      for (const auto& p : c) out << ' ' << id(i + p[0], j + p[1], k + p[2]);
      out << '\n';
    }
  };
  for (int k = 0; k < lower_layers; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i)
        hexa(lower,
             material != nullptr ? material(kL * (i + 0.5) / nx, kL * (j + 0.5) / ny,
                                            half * (k + 0.5) / nz)
                                 : (k < nz ? 1 : 2),
             i, j, k);
  if (!one_block)
    for (int k = 0; k < nz; ++k)
      for (int j = 0; j < ny; ++j)
        for (int i = 0; i < mx; ++i) {
          const int m = material != nullptr ? material(kL * (i + 0.5) / mx, kL * (j + 0.5) / ny,
                                                       half + half * (k + 0.5) / nz)
                                            : 2;
          if (tetra)
            six_tetra(upper, m, i, j, k);
          else
            hexa(upper, m, i, j, k);
        }
  out << "-1\n";
  return out.str();
}

// The nonconformal face at z = L/2: a translation along x whose period 2 L
// reaches past the box (the grid beyond it is used by no edge), divisions
// `division` over the period, the cross polyline along y in ny pieces.
std::string nonconformal_block(int division, int ny) {
  std::ostringstream out;
  out.precision(17);
  out << R"("14_Periodic_Boundary_Conditions": {"NONCONFORMAL_CONDITION": [{"TYPE": 1, "SYMMETRY": 0,
      "DXYZ": [)" << 2 * kL << R"(, 0, 0], "SURFACE_CONDITION": {"DIVISION": )" << division
      << R"(, "FITNESS": 0.01, "LINE_INPUT": {"MESH_NO": 0, "START_END_XYZ": [[0, 0, )"
      << 0.5 * kL << ", 0, " << kL << ", " << 0.5 * kL << R"(]], "DIVISION": [)" << ny
      << "]}}}]},";
  return out.str();
}

// quad_tri and the nonconformal block (empty: none); the sources and
// boundary condition as given.
std::string job(int quad_tri, const std::string& faces, const std::string& sources,
                int far_boundary, const std::string& prints) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {"STATIC": 1},
    "4_Shape_Function_Order_Added_Features": {"QUAD_TRI": )"
      << quad_tri << R"(},
    "5_Convergence_Conditions": {"ICCG_CONV": 1e-13},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1)"
      << prints << R"(},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": )"
      << far_boundary << R"(, "DISTANCE_JUDGE": 1e-7},)" << faces << R"(
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 2, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 50}}]},
    "17_Field_Source": [)"
      << sources << R"(],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0}]})";
  return out.str();
}

std::string magnet(const char* parts, const char* = nullptr) {
  return std::string(R"({"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 0, "data": [)") +
         parts + R"(]}})";
}

// The energy of one material (MAT_ID) in "output.json".
double energy(const std::string& document, int material) {
  Json::Value root;
  EXPECT_TRUE(Json::Reader().parse(document, root));
  for (const Json::Value& row : root["postData"]["magneticEnergy"]["magneticEnergyData"])
    if (row["propertyNum"].isInt() && row["propertyNum"].asInt() == material)
      return row["energy"][0].asDouble();
  ADD_FAILURE() << "no energy row for MAT_ID " << material;
  return 0.0;
}

// Node numbers of box_mesh: the lower block's node (i, j, k) and the upper
// block's, nx, mx, ny as there.
int lower_node(int nx, int ny, int i, int j, int k) { return (k * (ny + 1) + j) * (nx + 1) + i + 1; }
int upper_node(int nx, int mx, int ny, int nz, int i, int j, int k) {
  return (nx + 1) * (ny + 1) * (nz + 1) + (k * (ny + 1) + j) * (mx + 1) + i + 1;
}

// The loop of nodes round the cells [i0, i1] x [j0, j1] of a layer, given
// a node numbering: anticlockwise seen from +z, the last node the first.
template <class NODE>
std::string loop_row(NODE node, int i0, int i1, int j0, int j1) {
  std::ostringstream row;
  row << '[';
  for (int i = i0; i < i1; ++i) row << node(i, j0) << ", ";
  for (int j = j0; j < j1; ++j) row << node(i1, j) << ", ";
  for (int i = i1; i > i0; --i) row << node(i, j1) << ", ";
  for (int j = j1; j > j0; --j) row << node(i0, j) << ", ";
  row << node(i0, j0) << ']';
  return row.str();
}

class NonconformalJobTest : public JobFolderTest {
 protected:
  int run(const std::string& mesh, const std::string& text) {
    write_text_file(path("pre_geom"), mesh);
    write_text_file(path("job.json"), text);
    return run_batch_job(folder());
  }
};

// Patch test: the whole box is one magnet (MU 1) under the natural
// condition, so the field is B = M with H = 0 everywhere. The interface
// grid holds the tangential potential of that field exactly: the flux
// through node loops in the face, on either part's side of it, is M_z times
// the loop's area, and the energy (of H, zero for the exact field) is zero
// to round-off against the field's own scale M^2 V / (2 mu0), as on the
// conforming mesh.
TEST_F(NonconformalJobTest, AUniformFieldCrossesTheFaceExactly) {
  const double mz = 1.2;
  const std::string sources = magnet(
      R"({"MAT_ID": 1, "MXYZ": [0.3, -0.4, 1.2]}, {"MAT_ID": 2, "MXYZ": [0.3, -0.4, 1.2]})", nullptr);
  const double scale = (0.09 + 0.16 + mz * mz) * kL * kL * kL / (2 * 4e-7 * M_PI);
  ASSERT_EQ(run(box_mesh(4, 4, 4, 2, false), job(0, "", sources, 1, "")), 0)
      << read_text_file(path("console_err"));
  EXPECT_LT(std::fabs(energy(read_text_file(path("output.json")), 2)), 1e-12 * scale);
  const int ny = 4, nz = 2;
  for (const auto& d : std::vector<std::array<int, 3>>{{2, 3, 12}, {4, 3, 24}, {3, 5, 30}}) {
    const int nx = d[0], mx = d[1];
    SCOPED_TRACE(std::to_string(nx) + " hexahedra against " + std::to_string(mx));
    // Loops in the face: the whole face and one cell on each side.
    auto below = [&](int i, int j) { return lower_node(nx, ny, i, j, nz); };
    auto above = [&](int i, int j) { return upper_node(nx, mx, ny, nz, i, j, 0); };
    const std::string loops = R"(, "MAG_FLUX": {"LOOP_NODES": [)" + loop_row(below, 0, nx, 0, ny) +
                              ", " + loop_row(above, 0, mx, 0, ny) + ", " +
                              loop_row(below, 1, 2, 1, 2) + ", " + loop_row(above, 1, 2, 2, 3) +
                              "]}";
    ASSERT_EQ(run(box_mesh(nx, mx, ny, nz), job(2, nonconformal_block(d[2], ny), sources, 1, loops)),
              0)
        << read_text_file(path("console_err"));
    const std::vector<double> flux = flux_loop_table(read_text_file(path("output")));
    ASSERT_EQ(flux.size(), 4u);
    const double areas[4] = {kL * kL, kL * kL, kL * kL / (nx * ny), kL * kL / (mx * ny)};
    // The listing prints six digits.
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(flux[i], mz * areas[i], 1e-5 * mz * areas[i]) << i;
    const std::string document = read_text_file(path("output.json"));
    for (int material : {1, 2})
      EXPECT_LT(std::fabs(energy(document, material)), 1e-12 * scale) << material;
  }
}

// A magnet cube [L/4, 3L/4]^3 (MAT_ID 1, magnetised along z across the
// face) in iron (MAT_ID 3, MU 50), the whole box under the natural
// condition. Refined, the energy on the nonconformal meshes converges to
// the limit of the conforming hexahedral meshes, and the flux through the
// face is the same seen from either part.
int magnet_in_iron(double x, double y, double z) {
  auto inside = [](double c) { return c > 0.25 * kL && c < 0.75 * kL; };
  return inside(x) && inside(y) && inside(z) ? 1 : 3;
}

TEST_F(NonconformalJobTest, TheEnergyConvergesToTheConformingMeshesLimit) {
  const std::string sources = magnet(R"({"MAT_ID": 1, "MXYZ": [0, 0, 1.0]})");
  std::vector<double> conforming, joined;
  for (int level : {1, 2, 4}) {
    const int n = 4 * level;
    ASSERT_EQ(run(box_mesh(n, n, n, n / 2, false, magnet_in_iron), job(0, "", sources, 1, "")), 0)
        << read_text_file(path("console_err"));
    conforming.push_back(energy(read_text_file(path("output.json")), 3));
    // Hexahedra below, twice as many tetrahedral cells along x above.
    // Node loops in the face round the magnet's footprint and round a
    // quarter of the face, on lines both parts have: the flux through each
    // loop of the hexahedra is the flux through the same loop of the
    // tetrahedra, so no flux is lost in the face (a closed surface round it
    // holds zero net flux).
    auto below = [&](int i, int j) { return lower_node(n, n, i, j, n / 2); };
    auto above = [&](int i, int j) { return upper_node(n, 2 * n, n, n / 2, i, j, 0); };
    const std::string loops = R"(, "MAG_FLUX": {"LOOP_NODES": [)" +
                              loop_row(below, n / 4, 3 * n / 4, n / 4, 3 * n / 4) + ", " +
                              loop_row(above, n / 2, 3 * n / 2, n / 4, 3 * n / 4) + ", " +
                              loop_row(below, 0, n / 2, 0, n / 2) + ", " +
                              loop_row(above, 0, n, 0, n / 2) + "]}";
    ASSERT_EQ(run(box_mesh(n, 2 * n, n, n / 2, true, magnet_in_iron),
                  job(2, nonconformal_block(4 * n, n), sources, 1, loops)),
              0)
        << read_text_file(path("console_err"));
    joined.push_back(energy(read_text_file(path("output.json")), 3));
    const std::vector<double> flux = flux_loop_table(read_text_file(path("output")));
    ASSERT_EQ(flux.size(), 4u);
    EXPECT_GT(flux[0], 0.5 * 1.0 * 0.25 * kL * kL);  // most of the magnet's flux
    EXPECT_NEAR(flux[1], flux[0], 1e-5 * flux[0]);
    EXPECT_NEAR(flux[3], flux[2], 1e-5 * flux[0]);
    // Without currents and with H x n = 0 all round, the integral of H . B
    // over the box is zero: the magnet's listed energy is minus the iron's.
    EXPECT_NEAR(energy(read_text_file(path("output.json")), 1), -joined.back(),
                1e-9 * joined.back());
  }
  auto limit = [](const std::vector<double>& e) {
    const double r = (e[1] - e[0]) / (e[2] - e[1]);
    return e[2] + (e[2] - e[1]) / (r - 1.0);
  };
  const double reference = limit(conforming);
  std::vector<double> error;
  for (double e : joined) error.push_back(std::fabs(e - reference));
  const double order_1 = std::log2(error[0] / error[1]), order_2 = std::log2(error[1] / error[2]);
  std::printf("conforming %.8g %.8g %.8g limit %.8g\njoined %.8g %.8g %.8g orders %.3f %.3f\n",
              conforming[0], conforming[1], conforming[2], reference, joined[0], joined[1],
              joined[2], order_1, order_2);
  // The conforming meshes converge at about 1.3 (the magnet's corners); the
  // joined ones at the same order, each about as close to the limit as the
  // conforming mesh of its size.
  const double conforming_order = std::log2((conforming[0] - conforming[1]) /
                                            (conforming[1] - conforming[2]));
  EXPECT_GT(order_1, conforming_order - 0.2);
  EXPECT_GT(order_2, conforming_order - 0.2);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_LT(error[i], 1.3 * std::fabs(conforming[i] - reference)) << i;
}

// A coil's field through the face: a loop in the air of the lowest quarter
// of the box, its region (code 1), below air of code 0 up to the face and
// iron (MU 50) above it. The coil's field enters through its region's top
// and the iron's reaction crosses the face: on the joined meshes the iron's
// energy approaches the conforming meshes' as both are refined. A coil
// region that reaches the face itself is refused: the field enters a region
// through its faces toward the other materials, which the face is not.
int coil_region_air_iron(double, double, double z) { return z < 0.25 * kL ? 2 : (z < 0.5 * kL ? 1 : 3); }
int coil_region_up_to_the_face(double, double, double z) { return z < 0.5 * kL ? 2 : 3; }

TEST_F(NonconformalJobTest, ACoilsReactionCrossesTheFaceAsOnTheConformingMesh) {
  const std::string coil =
      R"({"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [{"type": "LOOP", "CURRENT": 1000,
          "RADIUS": 0.01, "CENTER_Z": 0.0025, "RADIAL_W": 0.002, "AXIAL_W": 0.002}]}})";
  auto coil_job = [&](int quad_tri, const std::string& faces, const std::string& prints = "") {
    std::string text = job(quad_tri, faces, coil, 1, prints);
    const std::string air = R"({"MAT_ID": 2, "MagneticProperty")";
    text.replace(text.find(air), air.size(), R"({"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty")");
    // The coil's tangential field on its region's faces, less its surface
    // gradient, keeps the load consistent with the gauge-free system.
    const std::string types = R"("2_Analysis_Type": {"STATIC": 1},)";
    text.replace(text.find(types), types.size(),
                 types + R"( "3_Potential_Gauge_Conditions": {"REGULARIZATION": 1},)");
    return text;
  };
  std::vector<double> conforming, joined;
  for (int n : {4, 8, 16}) {
    ASSERT_EQ(run(box_mesh(n, n, n, n / 2, false, coil_region_air_iron), coil_job(0, "")), 0)
        << read_text_file(path("console_err"));
    conforming.push_back(energy(read_text_file(path("output.json")), 3));
    // The same node loops in the face seen from either part (as for the
    // magnet above): the flux the coil drives through the face is not lost.
    auto below = [&](int i, int j) { return lower_node(n, n, i, j, n / 2); };
    auto above = [&](int i, int j) { return upper_node(n, 2 * n, n, n / 2, i, j, 0); };
    const std::string loops = R"(, "MAG_FLUX": {"LOOP_NODES": [)" +
                              loop_row(below, 0, n / 2, 0, n / 2) + ", " +
                              loop_row(above, 0, n, 0, n / 2) + ", " +
                              loop_row(below, n / 2, n, 0, n) + ", " +
                              loop_row(above, n, 2 * n, 0, n) + "]}";
    ASSERT_EQ(run(box_mesh(n, 2 * n, n, n / 2, true, coil_region_air_iron),
                  coil_job(2, nonconformal_block(4 * n, n), loops)),
              0)
        << read_text_file(path("console_err"));
    joined.push_back(energy(read_text_file(path("output.json")), 3));
    const std::vector<double> flux = flux_loop_table(read_text_file(path("output")));
    ASSERT_EQ(flux.size(), 4u);
    const double scale = std::max(std::fabs(flux[0]), std::fabs(flux[2]));
    EXPECT_GT(scale, 0.0);
    EXPECT_NEAR(flux[1], flux[0], 1e-5 * scale);
    EXPECT_NEAR(flux[3], flux[2], 1e-5 * scale);
  }
  std::printf("conforming %.8g %.8g %.8g\njoined %.8g %.8g %.8g\n", conforming[0], conforming[1],
              conforming[2], joined[0], joined[1], joined[2]);
  for (size_t i = 0; i < 3; ++i) EXPECT_GT(joined[i], 0.0);
  const double gap_coarse = std::fabs(joined[0] / conforming[0] - 1.0);
  const double gap_fine = std::fabs(joined[2] / conforming[2] - 1.0);
  EXPECT_LT(gap_fine, 0.5 * gap_coarse);
  EXPECT_LT(gap_fine, 0.02);

  EXPECT_EQ(run(box_mesh(4, 8, 4, 2, true, coil_region_up_to_the_face),
                coil_job(2, nonconformal_block(16, 4))),
            1);
  EXPECT_NE(read_text_file(path("console_err"))
                .find("which lies in the region of COIL sources (region code 1, the POTENTIAL of "
                      "its material)"),
            std::string::npos)
      << read_text_file(path("console_err"));
}

// A transient run through the face: nothing conducts, so each step's field
// is the static one under THETA 1. Under the default THETA 2/3 the run
// starts from zero with the magnet already on, and the theta step carries
// that jump on as x_k = (1 - (-1/2)^k) x_static: the iron's energy, square
// in the field, is (1 - (-1/2)^k)^2 times the static one.
TEST_F(NonconformalJobTest, ATransientRunThroughTheFaceFollowsTheThetaStepOfTheStaticField) {
  const std::string mesh = box_mesh(4, 8, 4, 2, true, magnet_in_iron);
  const std::string face = nonconformal_block(16, 4);
  const std::string sources = magnet(R"({"MAT_ID": 1, "MXYZ": [0, 0, 1.0]})");
  ASSERT_EQ(run(mesh, job(2, face, sources, 1, "")), 0) << read_text_file(path("console_err"));
  const double still = energy(read_text_file(path("output.json")), 3);
  ASSERT_GT(still, 0.0);
  auto transient = [&](const char* theta) {
    std::string text = job(2, face, sources, 1, "");
    auto replace = [&](const std::string& from, const std::string& to) {
      const size_t at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    };
    replace(R"("STATIC": 1)", R"("TRANSIENT": 1)");
    replace(R"("ICCG_CONV": 1e-13)", std::string(R"("ICCG_CONV": 1e-13)") + theta);
    replace(R"("NO_STEPS": [1], "DELTA_TIME": [1.0])", R"("NO_STEPS": [3], "DELTA_TIME": [1e-3])");
    replace(R"("OUTPUT_STEP_SET": [[1, 1, 1]])", R"("OUTPUT_STEP_SET": [[1, 3, 1]])");
    write_text_file(path("job.json"), text);
  };
  auto iron_energies = [&]() {
    std::vector<double> steps;
    Json::Value root;
    EXPECT_TRUE(Json::Reader().parse(read_text_file(path("output.json")), root));
    for (const Json::Value& row : root["postData"]["magneticEnergy"]["magneticEnergyData"])
      if (row["propertyNum"].isInt() && row["propertyNum"].asInt() == 3)
        for (const Json::Value& e : row["energy"]) steps.push_back(e.asDouble());
    return steps;
  };
  transient(R"(, "THETA": 1)");
  ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
  std::vector<double> steps = iron_energies();
  ASSERT_EQ(steps.size(), 3u);
  for (double e : steps) EXPECT_NEAR(e / still, 1.0, 1e-8);
  transient("");
  ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
  steps = iron_energies();
  ASSERT_EQ(steps.size(), 3u);
  for (int k = 1; k <= 3; ++k) {
    const double factor = 1.0 - std::pow(-0.5, k);
    EXPECT_NEAR(steps[k - 1] / still, factor * factor, 1e-8) << "step " << k;
  }
}

// What the set-up cannot honour ends the job before anything is solved,
// naming what to change; a stored mesh with its face table solves again
// without pre-processing to the same energy.
TEST_F(NonconformalJobTest, WhatTheFaceCannotJoinIsRefused) {
  const std::string sources = magnet(R"({"MAT_ID": 1, "MXYZ": [0, 0, 1.0]})");
  const std::string mesh = box_mesh(4, 8, 4, 2, true, magnet_in_iron);
  const std::string face = nonconformal_block(16, 4);
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  struct ROW {
    const char* what;
    std::string job;
    const char* message;
  };
  const ROW rows[] = {
      {"no faces", job(2, "", sources, 1, ""), "and the job gives none"},
      {"a line off the mesh's rows",
       replaced(job(2, face, sources, 1, ""), "\"START_END_XYZ\": [[0, 0, 0.01",
                "\"START_END_XYZ\": [[0, 0, 0.012"),
       "covers no face of the mesh"},
      {"B . n = 0 across the moving direction", job(2, face, sources, 0, ""),
       "meets a boundary where B . n = 0"},
      {"divisions from line elements",
       replaced(job(2, face, sources, 1, ""), "\"FITNESS\": 0.01",
                "\"FITNESS\": 0.01, \"MOVING_DIRECTION_MAT_ID\": 5"),
       "MOVING_DIRECTION_MAT_ID"},
      {"the parts left apart", job(0, "", sources, 1, ""), "meet without matching faces"},
      {"a periodic boundary across the face",
       replaced(job(2, face, sources, 1, ""), "{\"NONCONFORMAL_CONDITION\"",
                "{\"PERIODIC_CONDITION\": [{\"CYCLIC\": 1, \"DXYZ\": [0, 0.02, 0]}], "
                "\"NONCONFORMAL_CONDITION\""),
       "reaches a periodic boundary"},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_NE(run(mesh, row.job), 0);
    const std::string err = read_text_file(path("console_err"));
    EXPECT_NE(err.find(row.message), std::string::npos) << err;
    EXPECT_EQ(read_text_file(path("output.json")).find("magneticEnergyData"), std::string::npos);
  }
  // The face table travels in "mesh_data": the later phases alone read it.
  ASSERT_EQ(run(mesh, job(2, face, sources, 1, "")), 0) << read_text_file(path("console_err"));
  const double first = energy(read_text_file(path("output.json")), 3);
  write_text_file(path("job.json"), replaced(job(2, face, sources, 1, ""), "\"PRE_PROCESSING\": 1",
                                             "\"PRE_PROCESSING\": 0"));
  ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
  EXPECT_EQ(energy(read_text_file(path("output.json")), 3), first);
}

}  // namespace
