// A model with fourfold rotational symmetry about z, solved whole and as
// one quarter whose cut planes x = 0 and y = 0 are joined by a periodic
// condition (rotation by 90 degrees): the nodal-force torque on the iron
// pieces of the quarter, times the mesh symmetry factor 4, is the torque of
// the whole model. Four conductors along z carry the current, the iron
// pieces sit off their symmetry lines so that they are pulled round. The
// flux density of the iron's polarization at points of the quarter, with
// the images of the other three sectors added, is that of the whole model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

// Cells of h on [-n h, n h]^2 (whole) or [0, n h]^2 (quarter), one layer
// of height h along z.
constexpr int32_t n = 6;
constexpr double h = 0.01;

// Material of a cell of the first quadrant by its indices (0 .. n-1):
// 1 conductor, 3 iron, 2 air.
int32_t quadrant_material(int32_t i, int32_t j) {
  if (i == 1 && j == 3) return 1;
  if (i == 4 && (j == 1 || j == 2)) return 3;
  return 2;
}

// Any cell: turned into the first quadrant by quarter turns (x, y) ->
// (y, -x), which keep the pattern of a fourfold symmetric model. With anti
// the conductors of the sectors an odd number of turns away are MAT_ID 4,
// which carries the opposite current (an antiperiodic model).
int32_t cell_material(int32_t i, int32_t j, bool anti = false) {
  // Cell (i, j) of the whole grid has its centre at ((i - n + 0.5) h, ...).
  int32_t a = i - n, b = j - n;  // lower-left corner in cells
  int32_t turns = 0;
  for (; turns < 4 && !(a >= 0 && b >= 0); ++turns) {
    // (x, y) -> (y, -x) on the cell whose lower-left corner is (a, b).
    const int32_t na = b, nb = -a - 1;
    a = na, b = nb;
  }
  const int32_t material = quadrant_material(a, b);
  return anti && material == 1 && turns % 2 == 1 ? 4 : material;
}

std::string sector_mesh(bool whole, bool anti = false) {
  const int32_t first = whole ? 0 : n, cells = whole ? 2 * n : n;
  const int32_t side = cells + 1;
  auto node = [&](int32_t i, int32_t j, int32_t k) { return (k * side + j) * side + i + 1; };
  std::ostringstream out;
  out.precision(17);
  out << "GRID\n";
  for (int32_t k = 0; k <= 1; ++k)
    for (int32_t j = 0; j < side; ++j)
      for (int32_t i = 0; i < side; ++i)
        out << node(i, j, k) << " " << (first + i - n) * h << " " << (first + j - n) * h << " "
            << k * h << "\n";
  out << "-1\nCONC\n";
  int32_t e = 0;
  for (int32_t j = 0; j < cells; ++j)
    for (int32_t i = 0; i < cells; ++i)
      out << ++e << " 308 " << cell_material(first + i, first + j, anti) << " " << node(i, j, 0) << " "
          << node(i + 1, j, 0) << " " << node(i + 1, j + 1, 0) << " " << node(i, j + 1, 0) << " "
          << node(i, j, 1) << " " << node(i + 1, j, 1) << " " << node(i + 1, j + 1, 1) << " "
          << node(i, j + 1, 1) << "\n";
  // The conductors' top faces: the electrode (the current leaves through
  // the bottom faces, which lie on the outer boundary).
  for (int32_t j = 0; j < cells; ++j)
    for (int32_t i = 0; i < cells; ++i)
      if (const int32_t m = cell_material(first + i, first + j, anti); m == 1 || m == 4)
        out << ++e << (m == 1 ? " 204 7 " : " 204 8 ") << node(i, j, 1) << " " << node(i + 1, j, 1) << " "
            << node(i + 1, j + 1, 1) << " " << node(i, j + 1, 1) << "\n";
  out << "-1\n";
  return out.str();
}

std::string job_text(bool whole, bool anti = false) {
  std::ostringstream out;
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {"STATIC": 1},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2, "NO_MESH_SYMMETRY": )"
      << (whole ? 1 : 4) << R"(},
    "10_2_Output_Files": {"POST_DATA_FILE": "NATIVE"},
    "10_3_Post_Files": {"MESH": 1, "FORCE_NODAL": 1},
    "11_Print_Output": {"FORCE_NODAL": {"TYPE": 2, "FORCE_REGIONS": [[3]]},
                        "B_INTEG": {"POINTS": [[0.015, 0.035, 0.005], [0.045, 0.005, 0.002]],
                                    "MAT_IDS": [3]}},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-6},)";
  if (!whole)
    out << R"("14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 90)"
        << (anti ? ", \"SYMMETRY\": 1" : "") << "}]},";
  out << R"("16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1}}, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 1000}}, {"MAT_ID": 4, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [{"PHICOIL": {"SERIES_ID": 1, "data": [{"MAT_IDS": [1], "SMAT_ID": 7,
      "CURRENT": )"
      << (whole ? (anti ? 200.0 : 400.0) : 100.0) << R"(, "SIGMA": 5.8e7})"
      << (whole && anti ? R"(, {"MAT_IDS": [4], "SMAT_ID": 8, "CURRENT": -200.0, "SIGMA": 5.8e7})"
                        : "")
      << R"(]}}],
    "18_Time_Function": []})";
  return out.str();
}

// Fx .. Tz of region 1 in the region-force table.
std::vector<double> region_row(const std::string& output) {
  const size_t table = output.find("*** Nodal force and torque of force regions");
  if (table == std::string::npos) return {};
  std::istringstream rows(output.substr(table));
  std::string line;
  while (std::getline(rows, line)) {
    std::istringstream row(line);
    int32_t region = 0;
    std::vector<double> values;
    double v;
    if (!(row >> region) || region != 1) continue;
    while (row >> v) values.push_back(v);
    if (values.size() == 6) return values;
  }
  return {};
}

// BX, BY, BZ of every row of the B_INTEG table.
std::vector<double> b_integ_rows(const std::string& output) {
  std::vector<double> values;
  const size_t table = output.find("*** B by v_element integration (T)");
  if (table == std::string::npos) return values;
  std::istringstream rows(output.substr(table));
  std::string line;
  std::getline(rows, line);
  std::getline(rows, line);
  while (std::getline(rows, line) && line.find_first_not_of(' ') != std::string::npos) {
    std::istringstream row(line);
    double v[8];
    for (double& x : v) row >> x;
    values.insert(values.end(), v + 4, v + 7);
  }
  return values;
}

// Tz about the origin of the NFOR node rows ("STRE" block of the native
// record file) of the nodes of the iron cells.
double record_torque(const std::string& record, bool whole) {
  const int32_t first = whole ? 0 : n, cells = whole ? 2 * n : n, side = cells + 1;
  std::vector<bool> iron_node(static_cast<size_t>(2 * side * side + 1), false);
  for (int32_t j = 0; j < cells; ++j)
    for (int32_t i = 0; i < cells; ++i)
      if (cell_material(first + i, first + j) == 3)
        for (int32_t k = 0; k <= 1; ++k)
          for (int32_t dj = 0; dj <= 1; ++dj)
            for (int32_t di = 0; di <= 1; ++di)
              iron_node[static_cast<size_t>((k * side + j + dj) * side + i + di + 1)] = true;
  std::istringstream in(record.substr(record.find("STRE")));
  std::string line;
  std::getline(in, line);
  double torque = 0.0;
  while (std::getline(in, line) && line != "      -1") {
    std::istringstream row(line);
    int32_t id;
    double f[3];
    row >> id >> f[0] >> f[1] >> f[2];
    if (!iron_node[static_cast<size_t>(id)]) continue;
    const int32_t i = (id - 1) % side, j = (id - 1) / side % side;
    const double x = (first + i - n) * h, y = (first + j - n) * h;
    torque += x * f[1] - y * f[0];
  }
  return torque;
}

// The quarter's torque and flux densities (outputs[1]) against the whole
// model's (outputs[0]); the listing prints five digits.
void expect_quarter_gives_whole(const std::string outputs[2]) {
  const std::vector<double> whole = region_row(outputs[0]), quarter = region_row(outputs[1]);
  ASSERT_EQ(whole.size(), 6u) << outputs[0];
  ASSERT_EQ(quarter.size(), 6u) << outputs[1];
  EXPECT_NEAR(quarter[5], whole[5], 2e-4 * std::fabs(whole[5]));
  const std::vector<double> whole_b = b_integ_rows(outputs[0]),
                            quarter_b = b_integ_rows(outputs[1]);
  ASSERT_EQ(whole_b.size(), 6u);
  ASSERT_EQ(quarter_b.size(), 6u);
  double largest = 0.0;
  for (double b : whole_b) largest = std::max(largest, std::fabs(b));
  EXPECT_GT(largest, 1e-6);
  for (size_t k = 0; k < whole_b.size(); ++k)
    EXPECT_NEAR(quarter_b[k], whole_b[k], 2e-4 * largest) << k;
}

class PeriodicSectorJobTest : public JobFolderTest {
 protected:
  std::string run(bool whole) {
    write_text_file(path("pre_geom"), sector_mesh(whole));
    write_text_file(path("job.json"), job_text(whole));
    EXPECT_NE(std::getenv("QVX_BATCH"), nullptr);
    EXPECT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
    return read_text_file(path("output"));
  }
};

TEST_F(PeriodicSectorJobTest, QuarterWithPeriodicCutPlanesHasTheTorqueOfTheWholeModel) {
  const std::string whole_output = run(true);
  const std::vector<double> whole = region_row(whole_output);
  ASSERT_EQ(whole.size(), 6u) << whole_output;
  EXPECT_NEAR(record_torque(read_text_file(path("force")), true), whole[5],
              1e-4 * std::fabs(whole[5]));
  const std::string quarter_output = run(false);
  const std::vector<double> quarter = region_row(quarter_output);
  ASSERT_EQ(quarter.size(), 6u) << quarter_output;
  // The whole model pulls its four pieces round; their forces cancel.
  const double torque = whole[5];
  EXPECT_GT(std::fabs(torque), 1e-7) << whole_output;
  EXPECT_NEAR(whole[0], 0.0, 1e-6 * std::fabs(torque) / h);
  EXPECT_NEAR(whole[1], 0.0, 1e-6 * std::fabs(torque) / h);
  // The node rows of the NFOR record give the listed torque (the quarter's
  // rows are its own forces, the listing multiplies them by 4).
  EXPECT_NEAR(record_torque(read_text_file(path("force")), false) * 4, quarter[5],
              1e-4 * std::fabs(torque));
  // The listing prints five digits. (Without the periodic condition the
  // quarter's cut planes are walls, and its torque even changes sign.)
  EXPECT_NEAR(quarter[5], torque, 2e-4 * std::fabs(torque)) << whole_output << quarter_output;
  const std::vector<double> whole_b = b_integ_rows(whole_output),
                            quarter_b = b_integ_rows(quarter_output);
  ASSERT_EQ(whole_b.size(), 6u) << whole_output;
  ASSERT_EQ(quarter_b.size(), 6u) << quarter_output;
  double largest = 0.0;
  for (double b : whole_b) largest = std::max(largest, std::fabs(b));
  EXPECT_GT(largest, 1e-6);
  for (size_t k = 0; k < whole_b.size(); ++k)
    EXPECT_NEAR(quarter_b[k], whole_b[k], 2e-4 * largest) << k;
}

// Gap faces ("204 40 n1 n2 n3 n4" rows, numbered from 9001) of the quarter
// or the whole mesh: the quarter's faces on the plane x = i h for
// j0 <= j < j1, and on the plane y = j h for i0 <= i < i1 (cell indices of
// the quarter, 0 at the cut planes); the whole mesh has them in each of its
// four sectors.
struct GAP_FACES {
  int32_t x_plane, j0, j1;
  int32_t y_plane, i0, i1;
};

std::string with_gap_faces(bool whole, const GAP_FACES& gap, bool anti = false) {
  const int32_t cells = whole ? 2 * n : n, side = cells + 1, shift = whole ? n : 0;
  auto node = [&](int32_t i, int32_t j, int32_t k, int32_t turns) {
    // The quarter's (i, j) in the whole grid, turned by quarter turns
    // (x, y) -> (-y, x) about its centre.
    i += shift, j += shift;
    for (int32_t t = 0; t < turns; ++t) {
      const int32_t ni = 2 * n - j, nj = i;
      i = ni, j = nj;
    }
    return std::to_string((k * side + j) * side + i + 1);
  };
  std::ostringstream faces;
  int32_t e = 9000;
  for (int32_t turns = 0; turns < (whole ? 4 : 1); ++turns) {
    for (int32_t j = gap.j0; j < gap.j1; ++j)
      faces << ++e << " 204 40 " << node(gap.x_plane, j, 0, turns) << " "
            << node(gap.x_plane, j + 1, 0, turns) << " " << node(gap.x_plane, j + 1, 1, turns)
            << " " << node(gap.x_plane, j, 1, turns) << "\n";
    for (int32_t i = gap.i0; i < gap.i1; ++i)
      faces << ++e << " 204 40 " << node(i, gap.y_plane, 0, turns) << " "
            << node(i + 1, gap.y_plane, 0, turns) << " " << node(i + 1, gap.y_plane, 1, turns)
            << " " << node(i, gap.y_plane, 1, turns) << "\n";
  }
  std::string mesh = sector_mesh(whole, anti);
  mesh.insert(mesh.rfind("-1\n"), faces.str());
  return mesh;
}

// The job with surface material 40 a gap of THICKNESS d and MU mu, and with
// z_planes the faces z = 0 and h also given as B.n = 0 planes (so that a
// gap's rim on them counts as inside).
std::string job_with_gap(bool whole, double d, double mu, bool z_planes = false,
                         bool anti = false) {
  std::string job = job_text(whole, anti);
  const std::string materials_end = "\"MU\": 1}}]},";
  job.replace(job.find(materials_end), materials_end.size(),
              "\"MU\": 1}}], \"16_2_2D_Element_Properties\": [{\"SMAT_ID\": 7}, {\"SMAT_ID\": 8}, "
              "{\"SMAT_ID\": 40, \"GAP_ELEMENT\": {\"THICKNESS\": " +
                  std::to_string(d) + ", \"MU\": " + std::to_string(mu) + "}}]},");
  if (z_planes) {
    const std::string far = "\"DISTANCE_JUDGE\": 1e-6}";
    job.replace(job.find(far), far.size(),
                "\"DISTANCE_JUDGE\": 1e-6, \"DIRICHLET_PLANE\": {\"CXYZ\": [[0, 0, 1, 0, 0], "
                "[0, 0, 1, 0.01, 0]]}}");
  }
  return job;
}

// A gap whose rim lies on the periodic boundary: the faces x = 2 h,
// 0 <= y < 3 h, across the flux that the conductor drives round the iron,
// end on the cut plane y = 0. Rim nodes are shared, so the quarter needs no
// more than without the gap: its torque and flux densities, with the mesh
// symmetry factor 4, are those of the whole model with the gap in each
// sector. The 5 mm gap changes the torque by 4.5 %, the quarter matches the
// whole to the listing's five digits.
TEST_F(PeriodicSectorJobTest, GapEndingOnThePeriodicBoundaryGivesTheWholeModelsTorque) {
  const GAP_FACES gap{2, 0, 3, 0, 0, 0};
  const std::vector<double> plain = region_row(run(true));
  ASSERT_EQ(plain.size(), 6u);
  std::string outputs[2];
  for (const bool whole : {true, false}) {
    write_text_file(path("pre_geom"), with_gap_faces(whole, gap));
    write_text_file(path("job.json"), job_with_gap(whole, 0.005, 1));
    ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
    outputs[whole ? 0 : 1] = read_text_file(path("output"));
  }
  const std::vector<double> whole = region_row(outputs[0]);
  ASSERT_EQ(whole.size(), 6u) << outputs[0];
  EXPECT_GT(std::fabs(whole[5] - plain[5]), 0.03 * std::fabs(plain[5]));
  expect_quarter_gives_whole(outputs);
}

// Gap faces in the periodic boundary (the cells 1 <= j < 3 of the cut plane
// x = 0, whose far side is the element beyond the partner face y = 0), and
// gap faces running on across it (the faces y = 5 h from x = 0 and their
// continuation in the neighbouring sector, the faces x = 5 h from y = 0;
// the planes z = 0 and h given as B.n = 0 planes, so that the nodes on the
// cut are inside the surface and copied per side, the copies joined to the
// copies of their partners): the quarter gives the torque and the flux
// densities of the whole model with the gap in every sector, periodic and
// antiperiodic (the whole model's neighbouring conductors then carry
// opposite currents).
TEST_F(PeriodicSectorJobTest, GapSurfaceInOrAcrossThePeriodicBoundaryGivesTheWholeModel) {
  struct GAP_CASE {
    const char* name;
    GAP_FACES faces;
    bool z_planes, anti;
  };
  for (const GAP_CASE& c :
       {GAP_CASE{"in the cut plane", {0, 1, 3, 0, 0, 0}, false, false},
        GAP_CASE{"across the cut plane", {5, 0, 2, 5, 0, 2}, true, false},
        GAP_CASE{"antiperiodic, in the cut plane", {0, 1, 3, 0, 0, 0}, false, true},
        GAP_CASE{"antiperiodic, across the cut plane", {5, 0, 2, 5, 0, 2}, true, true}}) {
    SCOPED_TRACE(c.name);
    std::string outputs[2];
    for (const bool whole : {true, false}) {
      write_text_file(path("pre_geom"), with_gap_faces(whole, c.faces, c.anti));
      write_text_file(path("job.json"), job_with_gap(whole, 0.005, 1, c.z_planes, c.anti));
      ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
      outputs[whole ? 0 : 1] = read_text_file(path("output"));
    }
    expect_quarter_gives_whole(outputs);
  }
}

}  // namespace
