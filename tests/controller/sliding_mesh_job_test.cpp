// A stator ring and a rotor inside it, one quarter of a machine (a
// periodic condition of a quarter turn about z), meshed separately and
// joined by a sliding face on the cylinder between them. The rotor's mesh
// gives the face's cross line as two-node line elements of SLIDE_MAT_ID.
// Pre-processing finds the face in both meshes, marks its edges and nodes
// and records it in "mesh_data", which every later run reads back.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/sliding_ring_mesh.h"

namespace {

constexpr int32_t ndiv = 6;  // divisions of the quarter turn on both sides
constexpr double gap_radius = 0.04, height = 0.01;

// A ring sector r_in .. r_out, 0 .. 90 degrees, z 0 .. height: nr cells
// across, ndiv around, one layer, hexahedra of material mat. With line the
// cross line at angle 0 on the gap radius is given as line elements of
// material 9 (one per layer, so nz of them).
std::string ring_mesh(double r_in, double r_out, int32_t nr, int32_t mat, bool line,
                      int32_t nz = 1) {
  std::vector<double> radii;
  for (int32_t i = 0; i <= nr; ++i) radii.push_back(r_in + (r_out - r_in) * i / nr);
  SLIDING_RING ring = sliding_ring(radii, ndiv, false, M_PI / 2, height, nz);
  ring.material = [mat](int32_t, int32_t, int32_t) { return mat; };
  if (line) ring.cross_line = r_in == gap_radius ? 0 : nr;
  return sliding_ring_mesh(ring);
}

std::string job_text(int32_t pre, int32_t later, int32_t slide_ndiv = ndiv,
                     const char* print = R"("MESH": 1)") {
  std::ostringstream out;
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": )"
      << pre << R"(, "MAKE_SYSTEM_MATRICES": )" << later << R"(,
                            "SOLVE_EQUATION": )"
      << later << R"(, "POST_PROCESSING": )" << later << R"(},
    "2_Analysis_Type": {"TRANSIENT": 1},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [3], "DELTA_TIME": [0.001]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 3, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2, "NO_MESH": 2},
    "11_Print_Output": {)"
      << print << R"(},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7},
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 90,
      "SLIDE_CONDITION": [{"SLIDE_NDIV": )"
      << slide_ndiv << R"(, "SLIDE_MAT_ID": 9}]}]},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1000}}, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 1, "TIME": [0, 1], "VALUE": [0, 15000]}],
    "19_Motion": [{"type": "SLIDE_MOTION", "motion_data": {"MOTION_ID": 1, "PHI_TIME_ID": 1}}]})";
  return out.str();
}

// The "slide" column of every row of the edge tables of the listing, one
// list per table (stator first).
std::vector<std::vector<int32_t>> slide_columns(const std::string& output) {
  std::vector<std::vector<int32_t>> tables;
  std::istringstream in(output);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.find("      No.      node         nod      cnd") != std::string::npos) {
      tables.emplace_back();
      inside = true;
      continue;
    }
    if (!inside) continue;
    std::istringstream row(line);
    std::string number;
    int32_t start, end, v[8];
    if (!(row >> number) || number.back() != ':') {
      inside = false;
      continue;
    }
    row >> start >> end;
    for (int32_t& x : v) row >> x;
    tables.back().push_back(v[5]);
  }
  return tables;
}

class SlidingMeshJobTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    write_text_file(path("pre_geom"), ring_mesh(gap_radius, 0.06, 2, 1, false));
    write_text_file(path("rotor_mesh"), ring_mesh(0.02, gap_radius, 2, 2, true));
  }
  int32_t run(const std::string& job) {
    write_text_file(path("job.json"), job);
    EXPECT_NE(std::getenv("QVX_BATCH"), nullptr);
    return run_batch_job(folder());
  }
};

// Each model has ndiv x 1 faces on the gap cylinder: 2 ndiv edges around
// and ndiv + 1 along z take the face's number, every other edge none. A
// later run reads the face back from "mesh_data" and lists the same mesh.
TEST_F(SlidingMeshJobTest, PreProcessingMarksTheFaceInBothMeshesAndALaterRunReadsItBack) {
  ASSERT_EQ(run(job_text(1, 0)), 0) << read_text_file(path("console_err"))
                                     << read_text_file(path("stderr"));
  const std::string first = read_text_file(path("output"));
  const std::vector<std::vector<int32_t>> tables = slide_columns(first);
  ASSERT_EQ(tables.size(), 2u) << first;
  for (const std::vector<int32_t>& slide : tables) {
    int32_t marked = 0;
    for (int32_t s : slide) {
      EXPECT_TRUE(s == 0 || s == 1) << s;
      marked += s;
    }
    EXPECT_EQ(marked, 2 * ndiv + ndiv + 1);
  }
  EXPECT_NE(read_text_file(path("check")).find("end of get_sliding_edge_from_line\n"),
            std::string::npos);
  ASSERT_EQ(run(job_text(0, 0)), 0) << read_text_file(path("stderr"));
  EXPECT_EQ(slide_columns(read_text_file(path("output"))), tables);
}

// The face of another input (its division count) is refused when
// "mesh_data" is read, and so is a solve that asks for the iron loss of
// the stored steps (IRON_LOSS), which is not followed into the turned rotor.
// Neither touches the stored mesh.
TEST_F(SlidingMeshJobTest, RefusesAFaceOfAnotherInputAndAnUnbuiltListing) {
  ASSERT_EQ(run(job_text(1, 0)), 0) << read_text_file(path("stderr"));
  const std::string stored = read_text_file(path("mesh_data"));
  EXPECT_NE(run(job_text(0, 0, ndiv * 2)), 0);
  EXPECT_NE(read_text_file(path("stderr")).find("mesh_data"), std::string::npos)
      << read_text_file(path("stderr"));
  for (int32_t pre : {1, 0}) {
    EXPECT_NE(run(job_text(pre, 1, ndiv, R"("IRON_LOSS": {"TYPE": 1, "FREQUENCY": 50})")), 0);
    EXPECT_NE(read_text_file(path("stderr"))
                  .find("A sliding-mesh job (SLIDE_MOTION of block \"19_Motion\") with "
                        "IRON_LOSS of block \"11_Print_Output\""),
              std::string::npos)
        << read_text_file(path("stderr"));
  }
  EXPECT_EQ(read_text_file(path("mesh_data")), stored);
}

// The cross line given in two pieces chains into one; a rotor whose line
// elements lie on no face edge of the mesh (a line material no face names)
// is refused by the detection.
TEST_F(SlidingMeshJobTest, ChainsALineOfTwoPiecesAndRefusesAMeshWithoutTheLine) {
  write_text_file(path("pre_geom"), ring_mesh(gap_radius, 0.06, 2, 1, false, 2));
  write_text_file(path("rotor_mesh"), ring_mesh(0.02, gap_radius, 2, 2, true, 2));
  ASSERT_EQ(run(job_text(1, 0)), 0) << read_text_file(path("stderr"));
  for (const std::vector<int32_t>& slide : slide_columns(read_text_file(path("output")))) {
    int32_t marked = 0;
    for (int32_t s : slide) marked += s;
    EXPECT_EQ(marked, 3 * ndiv + 2 * (ndiv + 1));
  }
  write_text_file(path("rotor_mesh"), ring_mesh(0.02, gap_radius, 2, 2, false));
  write_text_file(path("pre_geom"), ring_mesh(gap_radius, 0.06, 2, 1, false));
  EXPECT_NE(run(job_text(1, 0)), 0);
  EXPECT_NE(read_text_file(path("stderr")).find("Sliding edges do not detect by MAT_ID=9"),
            std::string::npos)
      << read_text_file(path("stderr"));
}

}  // namespace

// The static field of a magnet in the stator and an iron tooth in the
// rotor, both a cell away from the gap (air cells line it on both sides).
// The rotor turns 15 degrees, one division of the sliding grid, per load
// step. At every multiple of the pitch the nodes of both sides meet again,
// so the sliding mesh must give exactly the field of one conforming mesh
// whose rotor materials are shifted by as many cells (the periodic
// condition wraps them round the quarter). Without currents the integral
// of B . H over the model vanishes: the magnet's negative row balances the
// rest.
namespace {

const double magnet_radii[3] = {0.04, 0.05, 0.06}, tooth_radii[3] = {0.02, 0.03, 0.04};

// Rotor cell (i across, j around) at rest; stator cells.
int32_t tooth_material(int32_t i, int32_t j) { return i == 0 && j == 1 ? 4 : 2; }
int32_t magnet_material(int32_t i, int32_t j) {
  if (i == 0) return 2;
  return j == 2 || j == 3 ? 3 : 1;
}

// Hexahedra on the radii (cells radii.size() - 1 across), materials by
// cell; with line the cross line on the outer radius at angle 0.
std::string sector_mesh(const std::vector<double>& radii, int32_t (*material)(int32_t, int32_t),
                        int32_t shift, bool line) {
  SLIDING_RING ring = sliding_ring(radii, ndiv, false, M_PI / 2, height);
  ring.material = [=](int32_t i, int32_t j, int32_t) {
    return material(i, ((j - shift) % ndiv + ndiv) % ndiv);
  };
  ring.cross_line = line ? static_cast<int32_t>(radii.size()) - 1 : -1;
  return sliding_ring_mesh(ring);
}

// The conforming model: rotor and stator cells in one mesh, the rotor's
// shifted by shift cells.
int32_t conforming_shift = 0;
int32_t conforming_material(int32_t i, int32_t j) {
  return i < 2 ? tooth_material(i, ((j - conforming_shift) % ndiv + ndiv) % ndiv)
               : magnet_material(i - 2, j);
}

std::string static_job(bool sliding, int32_t steps, bool forces = false) {
  std::ostringstream out;
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {"STATIC": 1},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [)"
      << steps << R"(], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
      << steps << R"(, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2)"
      << (sliding ? R"(, "NO_MESH": 2)" : "") << R"(},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1)"
      << (forces ? R"(, "FORCE_NODAL": {"TYPE": 1})" : "") << R"(},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7},
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 90)"
      << (sliding ? R"(, "SLIDE_CONDITION": [{"SLIDE_NDIV": 6, "SLIDE_MAT_ID": 9}])" : "")
      << R"(}]},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1000}}, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 1.05}}, {"MAT_ID": 4, "MagneticProperty": {"MU": 1000}}]},
    "17_Field_Source": [{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 0,
      "data": [{"MAT_ID": 3, "MXYZ": [0.7, 0.7, 0]}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0},
                         {"TIME_ID": 2, "OPTION": 0, "C0": 0, "C1": 15, "TEXP": 0}])"
      << (sliding ? R"(, "19_Motion": [{"type": "SLIDE_MOTION",
                       "motion_data": {"MOTION_ID": 1, "PHI_TIME_ID": 2}}])"
                  : "")
      << "}";
  return out.str();
}

// Per energy table of the listing (one per step): the rows of materials 1
// to 4, then the total.
std::vector<std::vector<double>> energy_rows(const std::string& output) {
  std::vector<std::vector<double>> tables;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("*** Total magnetic energy in regions") == std::string::npos) continue;
    std::getline(in, line);
    std::vector<double> rows;
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::string first;
      double value = 0.0;
      if (!(row >> first >> value)) break;
      rows.push_back(value);
      if (first == "Total") break;
    }
    tables.push_back(rows);
  }
  return tables;
}

// Per nodal-force table of the listing (one per step): per material row
// Fx, Fy, Fz, Tx, Ty, Tz.
std::vector<std::vector<std::vector<double>>> force_rows(const std::string& output) {
  std::vector<std::vector<std::vector<double>>> tables;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("*** Nodal force and torque in regions") == std::string::npos) continue;
    std::getline(in, line);
    tables.emplace_back();
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::string first;
      std::vector<double> v(6);
      if (!(row >> first) || first == "Total") break;
      for (double& x : v) row >> x;
      tables.back().push_back(v);
    }
  }
  return tables;
}

class SlidingStaticJobTest : public JobFolderTest {
 protected:
  std::vector<std::vector<double>> run(const std::string& job) {
    write_text_file(path("job.json"), job);
    EXPECT_NE(std::getenv("QVX_BATCH"), nullptr);
    EXPECT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
    return energy_rows(read_text_file(path("output")));
  }
};

TEST_F(SlidingStaticJobTest, RotorTurnedByWholePitchesGivesTheConformingFieldOfTheShiftedRotor) {
  constexpr int32_t steps = 3;
  const std::vector<double> tooth(tooth_radii, tooth_radii + 3),
      magnet(magnet_radii, magnet_radii + 3);
  write_text_file(path("pre_geom"), sector_mesh(magnet, magnet_material, 0, false));
  write_text_file(path("rotor_mesh"), sector_mesh(tooth, tooth_material, 0, true));
  const std::vector<std::vector<double>> sliding = run(static_job(true, steps));
  ASSERT_EQ(sliding.size(), static_cast<size_t>(steps)) << read_text_file(path("output"));
  std::remove(path("rotor_mesh").c_str());
  const std::vector<double> whole = {0.02, 0.03, 0.04, 0.05, 0.06};
  for (int32_t k = 0; k < steps; ++k) {
    SCOPED_TRACE(k + 1);
    conforming_shift = k + 1;
    write_text_file(path("pre_geom"), sector_mesh(whole, conforming_material, 0, false));
    const std::vector<std::vector<double>> conforming = run(static_job(false, 1));
    ASSERT_EQ(conforming.size(), 1u);
    ASSERT_EQ(sliding[k].size(), 5u);
    ASSERT_EQ(conforming[0].size(), 5u);
    // The listing prints five digits; the solver stops at 1e-7 (ICCG_CONV).
    for (size_t m = 0; m < 4; ++m)
      EXPECT_NEAR(sliding[k][m], conforming[0][m], 2e-5 * std::fabs(conforming[0][m])) << m + 1;
    EXPECT_NEAR(sliding[k][4], 0.0, 1e-5 * std::fabs(sliding[k][1]));
  }
  // The magnet and its magnetization are symmetric about 45 degrees: the
  // tooth at 30-45 (step 1) and at 45-60 degrees (step 2) are mirror images.
  // At 60-75 degrees (step 3) its energy differs, so the comparison is not
  // blind to the position.
  EXPECT_NEAR(sliding[1][3], sliding[0][3], 2e-5 * std::fabs(sliding[0][3]));
  EXPECT_GT(std::fabs(sliding[2][3] - sliding[0][3]), 1e-2 * std::fabs(sliding[0][3]));
}

// The nodal forces of the rotor are found in its own mesh, which stays
// where it was read, and turned into the fixed frame: at whole pitches the
// rotor tooth's force and torque are those of the conforming mesh with the
// tooth shifted. The tooth's torque repeats after the quarter turn (the
// pole pitch: steps 1 and 7), changes sign in the mirror image about the
// magnet's 45 degrees (the tooth at 30-45 and 45-60 degrees), and its
// mean over the pitch is zero.
TEST_F(SlidingStaticJobTest, RotorForcesAreTurnedIntoTheFixedFrameAndTheTorqueIsPeriodic) {
  constexpr int32_t steps = 7;
  const std::vector<double> tooth(tooth_radii, tooth_radii + 3),
      magnet(magnet_radii, magnet_radii + 3);
  write_text_file(path("pre_geom"), sector_mesh(magnet, magnet_material, 0, false));
  write_text_file(path("rotor_mesh"), sector_mesh(tooth, tooth_material, 0, true));
  run(static_job(true, steps, true));
  const auto sliding = force_rows(read_text_file(path("output")));
  ASSERT_EQ(sliding.size(), static_cast<size_t>(steps)) << read_text_file(path("output"));
  for (const auto& table : sliding) ASSERT_EQ(table.size(), 4u);
  auto tz = [&](int32_t step) { return sliding[static_cast<size_t>(step - 1)][3][5]; };
  const double scale = std::fabs(tz(1));
  ASSERT_GT(scale, 0.0);
  EXPECT_NEAR(tz(7), tz(1), 1e-3 * scale);
  EXPECT_NEAR(tz(2), -tz(1), 1e-2 * scale);
  double mean = 0.0;
  for (int32_t k = 1; k <= 6; ++k) mean += tz(k) / 6.0;
  EXPECT_NEAR(mean, 0.0, 1e-2 * scale);

  std::remove(path("rotor_mesh").c_str());
  const std::vector<double> whole = {0.02, 0.03, 0.04, 0.05, 0.06};
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k + 1);
    conforming_shift = k + 1;
    write_text_file(path("pre_geom"), sector_mesh(whole, conforming_material, 0, false));
    run(static_job(false, 1, true));
    const auto conforming = force_rows(read_text_file(path("output")));
    ASSERT_EQ(conforming.size(), 1u);
    ASSERT_EQ(conforming[0].size(), 4u);
    const std::vector<double>& c = conforming[0][3];
    const std::vector<double>& t = sliding[static_cast<size_t>(k)][3];
    const double f = std::hypot(c[0], c[1]);
    for (size_t s = 0; s < 2; ++s) EXPECT_NEAR(t[s], c[s], 1e-3 * f) << "F" << s;
    EXPECT_NEAR(t[5], c[5], 1e-3 * std::fabs(c[5]) + 1e-4 * scale) << "Tz";
  }
}

// Magnets on the elements at the sliding face: the stator's magnet in its
// cells at the gap, beside iron there, and in the "both" cases a rotor
// magnet (material 5, its magnetization in the rotor's frame) in the
// rotor's cell at the gap too. Their terms on the face's edges reach the
// interface unknowns through the links of each position.
struct FACE_MAGNETS {
  const char* name;
  bool rotor_magnet;
  int32_t analysis;  // 0 static, 1 transient (THETA 1/2), 2 AC
};
constexpr double rotor_m[2] = {0.5, -0.3};  // the rotor magnet's MXYZ at rest

// With rotor_conductor the rotor's cell at the face beside its magnet
// conducts (7), and the stator is smooth: iron at the face, air behind.
bool rotor_conductor = false;
int32_t face_stator_material(int32_t i, int32_t j) {
  if (rotor_conductor) return i == 0 ? 1 : 2;
  return magnet_material(1 - i, j);
}
bool face_rotor_magnet = false;
// With face_conductor the stator's iron at the face (1) conducts; with
// plain_rotor the rotor is an iron ring in air, the same at every angle;
// held >= 0 holds the sliding rotor at that many pitches.
bool face_conductor = false, plain_rotor = false;
int32_t held = -1;
int32_t face_rotor_material(int32_t i, int32_t j) {
  if (plain_rotor) return i == 0 ? 4 : 2;
  if (rotor_conductor && i == 1 && j == 2) return 7;
  return face_rotor_magnet && i == 1 && j == 1 ? 5 : tooth_material(i, j);
}
int32_t face_conforming_material(int32_t i, int32_t j) {
  return i < 2 ? face_rotor_material(i, ((j - conforming_shift) % ndiv + ndiv) % ndiv)
               : face_stator_material(i - 2, j);
}

// The sliding run turns the rotor 15 degrees per step from 15 at t = 1 (AC:
// held at 15); the conforming body has the rotor's cells shifted by shift
// and its magnetization turned with them. Transient: the magnets ramp with
// t from 0, so that with no conductor each step is the static field of its
// position and strength; the body is static at the strength of the step.
std::string face_magnet_job(const FACE_MAGNETS& c, bool sliding, int32_t steps, int32_t shift) {
  const double a = shift * M_PI / 12;
  const double mx = rotor_m[0] * std::cos(a) - rotor_m[1] * std::sin(a),
               my = rotor_m[0] * std::sin(a) + rotor_m[1] * std::cos(a);
  const bool transient = c.analysis == 1 && (sliding || face_conductor || rotor_conductor),
             ac = c.analysis == 2;
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << (ac ? R"("AC": 1)" : transient ? R"("TRANSIENT": 1)" : R"("STATIC": 1)") << R"(},
    "5_Convergence_Conditions": {"ICCG_CONV": 1e-11, "THETA": )"
      << (transient && !rotor_conductor ? 0.5 : 1.0) << R"(},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [)"
      << steps << R"(], "DELTA_TIME": [1.0]},
    "8_2_Calculation_Frequency": {"FREQUENCY": 50, "INITIAL_PHASE": 0, "LAST_PHSE": 90,
                                  "PHASE_INTERVAL": 90},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
      << steps << R"(, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2)"
      << (sliding ? R"(, "NO_MESH": 2)" : "") << R"(},
    "10_2_Output_Files": {"POST_DATA_FILE": "JSON"},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1, "HEAT": 1},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7},
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 90)"
      << (sliding ? R"(, "SLIDE_CONDITION": [{"SLIDE_NDIV": 6, "SLIDE_MAT_ID": 9}])" : "")
      << R"(}]},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1000})"
      << (face_conductor ? R"(, "ElectricProperty": {"conductivity": {"SIGMA": 1e9}})" : "")
      << R"(}, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 1.05}}, {"MAT_ID": 4, "MagneticProperty": {"MU": 1000}},
      {"MAT_ID": 5, "MagneticProperty": {"MU": 1.1}})"
      << (rotor_conductor ? R"(, {"MAT_ID": 7, "MagneticProperty": {"MU": 1},
                               "ElectricProperty": {"conductivity": {"SIGMA": 1e9}}})"
                          : "")
      << R"(]},
    "17_Field_Source": [{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 0,
      "data": [{"MAT_ID": 3, "MXYZ": [0.7, 0.7, 0]}, {"MAT_ID": 5, "MXYZ": [)"
      << (sliding ? rotor_m[0] : mx) << ", " << (sliding ? rotor_m[1] : my) << R"(, 0]}]}}],
    "18_Time_Function": [)"
      << (ac ? R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1, "PHASE": 30})"
             : transient ? R"({"TIME_ID": 1, "OPTION": 0, "C0": 0, "C1": 1, "TEXP": 0})"
                         : R"({"TIME_ID": 1, "OPTION": 0, "C0": )" +
                               std::to_string(c.analysis == 1 && !face_conductor ? shift : 1) +
                               R"(, "TEXP": 0})")
      << R"(,
                         {"TIME_ID": 2, "OPTION": 0, "C0": )"
      << (ac ? 15 : held >= 0 ? 15 * held : 0) << R"(, "C1": )" << (ac || held >= 0 ? 0 : 15)
      << R"(, "TEXP": 0}])"
      << (sliding ? std::string(R"(, "19_Motion": [{"type": "SLIDE_MOTION",
                       "motion_data": {"MOTION_ID": 1, "PHI_TIME_ID": 2)") +
                        (ac ? R"(, "SUBERI": 1)" : "") + "}}]"
                  : std::string())
      << "}";
  return out.str();
}

// Per material of "output.json", the energy of every step (or phase), or
// with heat the Joule heat.
std::map<int32_t, std::vector<double>> material_energies(const std::string& document,
                                                         bool heat = false) {
  std::map<int32_t, std::vector<double>> rows;
  Json::Value root;
  EXPECT_TRUE(Json::Reader().parse(document, root));
  const Json::Value& list = heat ? root["postData"]["heat"]["heatData"]
                                 : root["postData"]["magneticEnergy"]["magneticEnergyData"];
  for (const Json::Value& m : list) {
    if (!m["propertyNum"].isInt() || m["propertyNum"].asInt() <= 0) continue;
    for (const Json::Value& w : m[heat ? "heat" : "energy"])
      rows[m["propertyNum"].asInt()].push_back(w.asDouble());
  }
  return rows;
}

// Every value of got against expected, within tolerance times the largest.
void expect_same_rows(const std::map<int32_t, std::vector<double>>& got,
                      const std::map<int32_t, std::vector<double>>& expected, double tolerance) {
  ASSERT_EQ(got.size(), expected.size());
  double scale = 0.0;
  for (const auto& [mat, w] : expected)
    for (double v : w) scale = std::max(scale, std::fabs(v));
  ASSERT_GT(scale, 0.0);
  for (const auto& [mat, w] : expected) {
    ASSERT_EQ(got.at(mat).size(), w.size()) << mat;
    for (size_t p = 0; p < w.size(); ++p)
      EXPECT_NEAR(got.at(mat)[p], w[p], tolerance * scale) << "material " << mat << " value " << p;
  }
}

// At whole pitches the nodes of both sides meet: every material's energy
// is the conforming body's with the rotor shifted as far, to the solver's
// tolerance.
TEST_F(SlidingStaticJobTest, MagnetsAtTheFaceGiveTheConformingFieldOfTheTurnedRotor) {
  const FACE_MAGNETS cases[] = {{"stator magnet, static", false, 0},
                                {"both sides, static", true, 0},
                                {"both sides, transient", true, 1},
                                {"both sides, AC", true, 2}};
  const std::vector<double> tooth(tooth_radii, tooth_radii + 3),
      magnet(magnet_radii, magnet_radii + 3), whole = {0.02, 0.03, 0.04, 0.05, 0.06};
  for (const FACE_MAGNETS& c : cases) {
    SCOPED_TRACE(c.name);
    face_rotor_magnet = c.rotor_magnet;
    const int32_t steps = c.analysis == 2 ? 1 : 3;
    write_text_file(path("pre_geom"), sector_mesh(magnet, face_stator_material, 0, false));
    write_text_file(path("rotor_mesh"), sector_mesh(tooth, face_rotor_material, 0, true));
    write_text_file(path("job.json"), face_magnet_job(c, true, steps, 0));
    ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
    const auto slid = material_energies(read_text_file(path("output.json")));
    std::remove(path("rotor_mesh").c_str());
    for (int32_t k = 0; k < steps; ++k) {
      SCOPED_TRACE(k + 1);
      conforming_shift = k + 1;
      write_text_file(path("pre_geom"), sector_mesh(whole, face_conforming_material, 0, false));
      write_text_file(path("job.json"), face_magnet_job(c, false, 1, k + 1));
      ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
      const auto body = material_energies(read_text_file(path("output.json")));
      ASSERT_EQ(slid.size(), body.size());
      double scale = 0.0;
      for (const auto& [mat, w] : body)
        for (double v : w) scale = std::max(scale, std::fabs(v));
      ASSERT_GT(scale, 0.0);
      for (const auto& [mat, w] : body) {
        const std::vector<double>& s = slid.at(mat);
        const size_t per = w.size();  // AC: the phases, else one step
        ASSERT_EQ(s.size(), per * static_cast<size_t>(steps)) << mat;
        for (size_t p = 0; p < per; ++p)
          EXPECT_NEAR(s[static_cast<size_t>(k) * per + p], w[p], 1e-8 * scale)
              << "material " << mat << " value " << p;
      }
    }
  }
  face_rotor_magnet = false;
  conforming_shift = 0;
}

// The stator's iron at the face conducts, and the magnets ramp up from
// rest, driving eddy currents in it: its conductivity terms enter the
// interface rows at every position, through the stator's links, which stay
// where they are. Held one pitch on, the run is the conforming body's with
// the rotor shifted one cell, step by step; turning one pitch per step, a
// rotor that looks the same at every angle gives the body's at rest.
TEST_F(SlidingStaticJobTest, StatorConductorAtTheFaceGivesTheEddyCurrentsOfTheConformingBody) {
  const std::vector<double> tooth(tooth_radii, tooth_radii + 3),
      magnet(magnet_radii, magnet_radii + 3), whole = {0.02, 0.03, 0.04, 0.05, 0.06};
  const FACE_MAGNETS c{"transient", false, 1};
  face_conductor = true;
  for (const bool turning : {false, true}) {
    SCOPED_TRACE(turning ? "turning" : "held");
    plain_rotor = turning;
    held = turning ? -1 : 1;
    write_text_file(path("pre_geom"), sector_mesh(magnet, face_stator_material, 0, false));
    write_text_file(path("rotor_mesh"), sector_mesh(tooth, face_rotor_material, 0, true));
    write_text_file(path("job.json"), face_magnet_job(c, true, 3, 0));
    ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
    const std::string slid = read_text_file(path("output.json"));
    std::remove(path("rotor_mesh").c_str());
    conforming_shift = turning ? 0 : 1;
    write_text_file(path("pre_geom"), sector_mesh(whole, face_conforming_material, 0, false));
    write_text_file(path("job.json"), face_magnet_job(c, false, 3, conforming_shift));
    ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
    const std::string body = read_text_file(path("output.json"));
    expect_same_rows(material_energies(slid), material_energies(body), 1e-8);
    const auto heat = material_energies(body, true);
    ASSERT_EQ(heat.count(1), 1u);
    EXPECT_GT(heat.at(1).back(), 0.0);
    expect_same_rows(material_energies(slid, true), heat, 1e-8);
    if (turning) continue;
    // Its eddy currents (1e9 S/m: a diffusion time of many steps) hold back
    // the magnets' field in the iron, 2 % of its energy at step 1 against
    // the body without them at the strength of step 1.
    face_conductor = false;
    write_text_file(path("job.json"), face_magnet_job(c, false, 3, conforming_shift));
    face_conductor = true;
    ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
    const double held_back = material_energies(body).at(1)[0],
                 free = material_energies(read_text_file(path("output.json"))).at(1)[0];
    std::printf("iron's energy at step 1: %.6e J with its eddy currents, %.6e J without\n",
                held_back, free);
    EXPECT_LT(held_back, 0.99 * free);
  }
  face_conductor = plain_rotor = false;
  held = -1;
  conforming_shift = 0;
}

// A conductor of the turning rotor at the face, beside the rotor's magnet
// ramping up from rest, in a smooth stator: in the rotor's frame nothing
// changes as it turns, so every step is the conforming body's at rest. The
// step's previous field enters the conductor's rows at the new position's
// links, its columns at the previous one's.
TEST_F(SlidingStaticJobTest, TurningRotorsConductorAtTheFaceStepsAsTheBodyAtRest) {
  const std::vector<double> tooth(tooth_radii, tooth_radii + 3),
      magnet(magnet_radii, magnet_radii + 3), whole = {0.02, 0.03, 0.04, 0.05, 0.06};
  const FACE_MAGNETS c{"transient", true, 1};
  rotor_conductor = face_rotor_magnet = true;
  // The rate of the listed heat through each step's links: backward and
  // central differences, and the averages over intervals of two steps.
  const std::pair<const char*, const char*> schemes[] = {
      {R"("OUTPUT_STEP_SET": [[1, 4, 1]], "TIME_DIFF": 1)", ""},
      {R"("OUTPUT_STEP_SET": [[1, 4, 1]], "TIME_DIFF": 3)", ""},
      {R"("OUTPUT_STEP_SET": [[1, 4, 2]], "TIME_DIFF": 3)", R"(, "AVERAGE": 1)"}};
  // An average needs sources periodic over its interval: the magnet is
  // switched on at the start instead of ramping, its field then dying into
  // the conductor, and the rotor turns a quarter over each interval.
  for (const auto& [output, average] : schemes) {
    SCOPED_TRACE(std::string(output) + average);
    auto with_scheme = [output = output, average = average](std::string job) {
      const std::string steps = R"("OUTPUT_STEP_SET": [[1, 4, 1]])", file = R"("JSON")";
      job.replace(job.find(steps), steps.size(), output);
      const std::string ramp = R"("C0": 0, "C1": 1)";
      const std::string turn = R"("C1": 15,)";
      if (*average != 0) {
        job.replace(job.find(ramp), ramp.size(), R"("C0": 1, "C1": 0)");
        // A quarter turn, the face's repeat angle, over each interval.
        if (job.find(turn) != std::string::npos)
          job.replace(job.find(turn), turn.size(), R"("C1": 45,)");
      }
      return job.replace(job.find(file), file.size(), file + average);
    };
    write_text_file(path("pre_geom"), sector_mesh(magnet, face_stator_material, 0, false));
    write_text_file(path("rotor_mesh"), sector_mesh(tooth, face_rotor_material, 0, true));
    write_text_file(path("job.json"), with_scheme(face_magnet_job(c, true, 4, 0)));
    ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
    const std::string slid = read_text_file(path("output.json"));
    std::remove(path("rotor_mesh").c_str());
    conforming_shift = 0;
    write_text_file(path("pre_geom"), sector_mesh(whole, face_conforming_material, 0, false));
    write_text_file(path("job.json"), with_scheme(face_magnet_job(c, false, 4, 0)));
    ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
    const std::string body = read_text_file(path("output.json"));
    expect_same_rows(material_energies(slid), material_energies(body), 1e-8);
    const auto heat = material_energies(body, true);
    ASSERT_EQ(heat.count(7), 1u);
    EXPECT_GT(heat.at(7).back(), 0.0);
    expect_same_rows(material_energies(slid, true), heat, 1e-8);
  }
  rotor_conductor = face_rotor_magnet = false;
}

// Refused at the sliding face: the node potentials of a conductor, a
// turning rotor's conductor under THETA other than 1, and a magnet beside
// the stored sources of a CYCLE.
TEST_F(SlidingStaticJobTest, RefusesAConductorAtTheInterfaceAndAFaceMagnetUnderACycle) {
  const std::vector<double> tooth(tooth_radii, tooth_radii + 3),
      magnet(magnet_radii, magnet_radii + 3);
  write_text_file(path("pre_geom"), sector_mesh(magnet, face_stator_material, 0, false));
  write_text_file(path("rotor_mesh"), sector_mesh(tooth, tooth_material, 0, true));
  const FACE_MAGNETS c{"stator", false, 1};
  std::string cycled = face_magnet_job(c, true, 3, 0);
  face_conductor = true;
  std::string nodes = face_magnet_job(c, true, 3, 0);
  face_conductor = false;
  const std::string gauge = R"("5_Convergence_Conditions")";
  nodes.replace(nodes.find(gauge), gauge.size(),
                R"("3_Potential_Gauge_Conditions": {"POTENTIAL": 2}, "5_Convergence_Conditions")");
  const std::string steps = R"("DELTA_TIME": [1.0])";
  cycled.replace(cycled.find(steps), steps.size(), R"("DELTA_TIME": [1.0], "CYCLE": 2)");
  const std::pair<std::string, const char*> jobs[] = {
      {nodes, "touches a sliding face and conducts: the node potentials (POTENTIAL 2)"},
      {cycled, "A magnet touches a sliding face while CYCLE of block \"8_Calculation_Step\""}};
  for (const auto& [text, message] : jobs) {
    SCOPED_TRACE(message);
    write_text_file(path("job.json"), text);
    EXPECT_EQ(run_batch_job(folder()), 2);
    EXPECT_NE(read_text_file(path("stderr")).find(message), std::string::npos)
        << read_text_file(path("stderr"));
  }
  rotor_conductor = true;
  std::string half = face_magnet_job(FACE_MAGNETS{"transient", true, 1}, true, 3, 0);
  write_text_file(path("rotor_mesh"), sector_mesh(tooth, face_rotor_material, 0, true));
  rotor_conductor = false;
  std::string mean = half;
  half.replace(half.find(R"("THETA": 1)"), 10, R"("THETA": 0.5)");
  const std::string output = R"("OUTPUT_STEP_SET": [[1, 3, 1]])";
  mean.replace(mean.find(output), output.size(), output + R"(, "TIME_DIFF": 2)");
  const std::pair<std::string, const char*> turning[] = {
      {half, "in transient runs with THETA other than 1"},
      {mean, "in transient runs with the mean of two steps (TIME_DIFF 2"}};
  for (const auto& [text, message] : turning) {
    SCOPED_TRACE(message);
    write_text_file(path("job.json"), text);
    EXPECT_EQ(run_batch_job(folder()), 2);
    EXPECT_NE(read_text_file(path("stderr"))
                  .find(std::string("touches a sliding face and conducts: conductors of a turning "
                                    "rotor at the sliding face ") +
                        message),
              std::string::npos)
        << read_text_file(path("stderr"));
  }
}

// The coils stand in the fixed frame, and a coil's region in the rotor
// would take their field where the rotor was read: refused.
TEST_F(SlidingStaticJobTest, RefusesACoilRegionInTheRotor) {
  const std::vector<double> tooth(tooth_radii, tooth_radii + 3),
      magnet(magnet_radii, magnet_radii + 3);
  write_text_file(path("pre_geom"), sector_mesh(magnet, magnet_material, 0, false));
  write_text_file(path("rotor_mesh"), sector_mesh(tooth, tooth_material, 0, true));
  std::string job = static_job(true, 1);
  const std::string tooth_iron = R"({"MAT_ID": 4, "MagneticProperty")";
  job.replace(job.find(tooth_iron), tooth_iron.size(),
              R"({"MAT_ID": 4, "POTENTIAL": 1, "MagneticProperty")");
  const std::string sources = R"("17_Field_Source": [)";
  job.replace(job.find(sources), sources.size(),
              sources + R"({"COIL": {"SERIES_ID": 2, "TIME_ID": 1, "POTENTIAL": 1,
                "data": [{"type": "UNIF", "B_XYZ": [0, 0, 0.1]}]}}, )");
  write_text_file(path("job.json"), job);
  EXPECT_NE(run_batch_job(folder()), 0);
  EXPECT_NE(read_text_file(path("stderr"))
                .find("of a turning rotor lies in a coil's region (a POTENTIAL region code) while "
                      "COIL sources are given"),
            std::string::npos)
      << read_text_file(path("stderr"));
}

// A steady-current run moves conductors through a fixed mesh, a sliding
// rotor its mesh: a STEADY_CURRENT job with a sliding mesh is refused,
// naming what to use instead.
TEST_F(SlidingStaticJobTest, RefusesASteadyCurrentRun) {
  const std::vector<double> tooth(tooth_radii, tooth_radii + 3),
      magnet(magnet_radii, magnet_radii + 3);
  write_text_file(path("pre_geom"), sector_mesh(magnet, magnet_material, 0, false));
  write_text_file(path("rotor_mesh"), sector_mesh(tooth, tooth_material, 0, true));
  std::string job = static_job(true, 1);
  const std::string analysis = R"("2_Analysis_Type": {"STATIC": 1},)";
  job.replace(job.find(analysis), analysis.size(),
              R"("2_Analysis_Type": {"STEADY_CURRENT": 1},
    "3_Potential_Gauge_Conditions": {"POTENTIAL": 2},
    "14_2_Regular_Mesh_Condition_for_STEADY_CURRENT": [{"VELOCITY": 15, "REGULAR_NDIV": 6, "REGULAR_MAT_IDS": [1]}],)");
  write_text_file(path("job.json"), job);
  EXPECT_EQ(run_batch_job(folder()), 2);
  const std::string stderr_text = read_text_file(path("stderr"));
  EXPECT_NE(stderr_text.find("in STEADY_CURRENT runs (a steady-current run moves its conductors "
                             "through a fixed mesh"),
            std::string::npos)
      << stderr_text;
  EXPECT_NE(stderr_text.find("drop the SLIDE_MOTION and give its region a VELOCITY, for a rotor "
                             "whose mesh turns take TRANSIENT 1 or AC 1 with the SLIDE_MOTION"),
            std::string::npos)
      << stderr_text;
}

}  // namespace

// Transient runs of the same machine. The rotor turns at constant speed
// (15 degrees a millisecond unless a test says otherwise), so each step
// sees the rotor at a new position and the interface rows of a step mix the
// field terms of two positions.
namespace {

struct TransientCase {
  int32_t steps = 3;
  double dt = 0.001;
  double theta = 0.0;          // 0: the default
  double speed = 15000.0;      // degrees per second
  double sigma = 0.0;          // conductivity of the rotor's inner ring (material 5)
  // The ring's conductivity from a curve: sigma at 20 degrees, half of it
  // at 120 (21_TempDepend_Sigma_Curve).
  bool sigma_curve = false;
  std::string magnet = R"("OPTION": 1, "TIME": [0, 1], "VALUE": [0, 1000])";
  int32_t initial_step = -1;
  int32_t data_type = 0;
  double initial_time = 0.0;
};

// The rotor's inner cells: the tooth, or with a conductor a conducting ring
// (material 5) that holds the tooth's place and runs round the quarter.
bool conducting_rotor = false;
int32_t rotor_material(int32_t i, int32_t j) {
  if (conducting_rotor && i == 0) return j == 1 ? 4 : 5;
  return tooth_material(i, j);
}

std::string transient_job(const TransientCase& c) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {"TRANSIENT": 1},
    "5_Convergence_Conditions": {"ICCG_CONV": 1e-10)"
      << (c.theta != 0.0 ? ", \"THETA\": " + std::to_string(c.theta) : std::string()) << R"(},
    "7_Initial_Conditions": {"INITIAL_STEP": )"
      << c.initial_step << R"(, "DATA_TYPE": )" << c.data_type << R"(},
    "8_Calculation_Step": {"INITIAL_TIME": )"
      << c.initial_time << R"(, "NO_STEPS": [)" << c.steps << R"(], "DELTA_TIME": [)" << c.dt
      << R"(]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
      << c.steps << R"(, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2, "NO_MESH": 2},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7},
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 90,
      "SLIDE_CONDITION": [{"SLIDE_NDIV": 6, "SLIDE_MAT_ID": 9}]}]},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1000}}, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 1.05}}, {"MAT_ID": 4, "MagneticProperty": {"MU": 1000}})"
      << (c.sigma > 0.0 ? R"(, {"MAT_ID": 5, "MagneticProperty": {"MU": 1},
       "ElectricProperty": {"conductivity": {"SIGMA": )" +
                              std::to_string(c.sigma) +
                              (c.sigma_curve ? R"(, "TEMP_DEPEND_SIGMA_ID": 1)" : "") + "}}}"
                        : std::string())
      << R"(]},)";
  if (c.sigma_curve)
    out << R"(
    "21_TempDepend_Sigma_Curve": [{"SIGMA_CURVE_ID": 1, "data": {"TEMPERATURE": [20, 120],
      "SIGMA": [)" << c.sigma << ", " << 0.5 * c.sigma << R"(]}}],)";
  out << R"(
    "17_Field_Source": [{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 0,
      "data": [{"MAT_ID": 3, "MXYZ": [0.7, 0.7, 0]}]}}],
    "18_Time_Function": [{"TIME_ID": 1, )"
      << c.magnet << R"(},
                         {"TIME_ID": 2, "OPTION": 0, "C0": 0, "C1": )"
      << c.speed << R"(, "TEXP": 0}],
    "19_Motion": [{"type": "SLIDE_MOTION", "motion_data": {"MOTION_ID": 1, "PHI_TIME_ID": 2}}]})";
  return out.str();
}

class SlidingTransientJobTest : public SlidingStaticJobTest {
 protected:
  void write_meshes(bool conductor) {
    conducting_rotor = conductor;
    const std::vector<double> tooth(tooth_radii, tooth_radii + 3),
        magnet(magnet_radii, magnet_radii + 3);
    write_text_file(path("pre_geom"), sector_mesh(magnet, magnet_material, 0, false));
    write_text_file(path("rotor_mesh"), sector_mesh(tooth, rotor_material, 0, true));
  }
  // The energy of material mat at the last step, to all digits (from
  // "output.json"; the listing prints five).
  double last_energy_of(int32_t mat) {
    Json::Value root;
    EXPECT_TRUE(Json::Reader().parse(read_text_file(path("output.json")), root));
    for (const Json::Value& m : root["postData"]["magneticEnergy"]["magneticEnergyData"])
      if (m["propertyNum"].asInt() == mat) return m["energy"][m["energy"].size() - 1].asDouble();
    ADD_FAILURE() << "no energy of material " << mat;
    return 0.0;
  }
};

// Without conductors the field of a step is the static field at the step's
// position and source. The magnet ramps up from zero, so the start state
// (no field) is the static one, and the theta weighting of the field
// equations keeps every step static only when the right-hand side takes
// the H terms of the previous step at the previous position: the rows of
// the interface mix the two positions. The default THETA (2/3) and the
// Crank-Nicolson weight 1/2 both make this visible; backward Euler (1)
// would hide it.
TEST_F(SlidingTransientJobTest, WithoutConductorsEveryStepIsTheStaticFieldAtItsPosition) {
  write_meshes(false);
  const std::vector<std::vector<double>> stat = run(static_job(true, 3));
  ASSERT_EQ(stat.size(), 3u) << read_text_file(path("output"));
  for (double theta : {0.0, 0.5}) {
    SCOPED_TRACE(theta);
    TransientCase c;
    c.theta = theta;
    const std::vector<std::vector<double>> tran = run(transient_job(c));
    ASSERT_EQ(tran.size(), 3u) << read_text_file(path("output"));
    for (size_t k = 0; k < 3; ++k) {
      // The magnet holds k + 1 times the static one: energies scale with
      // its square.
      const double s = (k + 1.0) * (k + 1.0);
      ASSERT_EQ(tran[k].size(), stat[k].size());
      for (size_t m = 0; m < 4; ++m)
        EXPECT_NEAR(tran[k][m], s * stat[k][m], 2e-5 * std::fabs(s * stat[k][m]))
            << "step " << k + 1 << " material " << m + 1;
    }
  }
}

// A conducting ring in the rotor, a cell inside the gap, turning through the
// magnet's field while the magnet ramps up: its eddy currents weigh the
// field of every later step. The energy at a fixed time converges with the
// step length at the order of the theta weight: first for backward Euler,
// second for Crank-Nicolson, through positions off the sliding grid (32 to
// 128 steps of 0.94 to 0.23 degrees; the coarser steps are not yet in the
// asymptotic range: 0.59 and 3.95 from 4, 8 and 16 steps).
TEST_F(SlidingTransientJobTest, EddyCurrentsOfATurningRotorConvergeAtTheOrderOfTheTheta) {
  write_meshes(true);
  constexpr double end_time = 0.002;
  const struct {
    double theta;
    double order;
  } cases[] = {{1.0, 1.0}, {0.5, 2.0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.theta);
    std::vector<double> air;
    for (int32_t steps : {32, 64, 128}) {
      TransientCase c;
      c.theta = k.theta;
      c.sigma = 1e7;
      c.steps = steps;
      c.dt = end_time / steps;
      const std::vector<std::vector<double>> tables = run(transient_job(c));
      ASSERT_EQ(tables.size(), static_cast<size_t>(steps)) << read_text_file(path("output"));
      air.push_back(last_energy_of(2));
    }
    const double order = std::log2((air[0] - air[1]) / (air[1] - air[2]));
    std::printf("theta %g: air energy %.9e %.9e %.9e, order %.3f\n", k.theta, air[0], air[1],
                air[2], order);
    EXPECT_NEAR(order, k.order, 0.1);
  }
}

// Each step's conductivity comes from the ring's temperature (70 degrees
// in "temperature.dat": 3/4 of sigma on the curve) and enters the step's
// system beside the interface rows of its position: the turning rotor's
// eddy currents are those of the ring with the constant conductivity of
// that temperature.
TEST_F(SlidingTransientJobTest, TurningRotorTakesTheConductivityOfItsTemperature) {
  write_meshes(true);
  TransientCase c;
  c.sigma = 1e7;
  c.steps = 4;
  c.sigma_curve = true;
  write_text_file(path("temperature.dat"), "1 1 1 0 0 0\n5\n0.0 70.0\n");
  const std::vector<std::vector<double>> curve = run(transient_job(c));
  std::vector<double> energies;
  for (int32_t m = 1; m <= 5; ++m) energies.push_back(last_energy_of(m));
  c.sigma_curve = false;
  c.sigma = 0.75e7;
  const std::vector<std::vector<double>> constant = run(transient_job(c));
  // To the solver's tolerance, not only the listing's digits.
  for (int32_t m = 1; m <= 5; ++m)
    EXPECT_NEAR(last_energy_of(m), energies[m - 1], 1e-8 * std::fabs(energies[m - 1])) << m;
  c.sigma = 1e7;
  const std::vector<std::vector<double>> cold = run(transient_job(c));
  ASSERT_EQ(curve.size(), 4u) << read_text_file(path("output"));
  ASSERT_EQ(constant.size(), 4u);
  ASSERT_EQ(cold.size(), 4u);
  double changed = 0.0;
  for (size_t k = 0; k < 4; ++k)
    for (size_t m = 0; m < constant[k].size(); ++m) {
      EXPECT_NEAR(curve[k][m], constant[k][m], 2e-5 * std::fabs(constant[k][m]))
          << "step " << k + 1 << " row " << m + 1;
      changed = std::max(changed, std::fabs(cold[k][m] - constant[k][m]) /
                                      std::max(std::fabs(constant[k][m]), 1e-300));
    }
  // The cold ring holds the field back more: the comparison sees sigma.
  EXPECT_GT(changed, 1e-3);
}

// A run started from a stored step goes on exactly as the unbroken run: the
// interface values of the stored step belong to the rotor's position at its
// time, which the start takes from INITIAL_TIME. Another start time, and a
// step-by-step continuation, are refused.
TEST_F(SlidingTransientJobTest, ARunStartedFromAStoredStepEqualsTheUnbrokenRun) {
  write_meshes(true);
  TransientCase whole;
  whole.sigma = 1e7;
  whole.steps = 4;
  const std::vector<std::vector<double>> unbroken = run(transient_job(whole));
  ASSERT_EQ(unbroken.size(), 4u) << read_text_file(path("output"));
  std::vector<double> last;
  for (int32_t m = 1; m <= 5; ++m) last.push_back(last_energy_of(m));
  write_text_file(path("old_solutions"), read_text_file(path("solutions")));
  TransientCase rest = whole;
  rest.steps = 2;
  rest.initial_step = 2;
  rest.initial_time = 2 * whole.dt;
  const std::vector<std::vector<double>> continued = run(transient_job(rest));
  ASSERT_EQ(continued.size(), 2u) << read_text_file(path("output"));
  for (size_t k = 0; k < 2; ++k)
    for (size_t m = 0; m < unbroken[k + 2].size(); ++m)
      EXPECT_NEAR(continued[k][m], unbroken[k + 2][m], 2e-5 * std::fabs(unbroken[k + 2][m]))
          << "step " << k + 3 << " row " << m + 1;
  // To the solver's tolerance (ICCG_CONV 1e-10), not only the listing's digits.
  for (int32_t m = 1; m <= 5; ++m)
    EXPECT_NEAR(last_energy_of(m), last[m - 1], 1e-8 * std::fabs(last[m - 1])) << m;

  const struct {
    double initial_time;
    int32_t data_type;
    const char* message;
  } refused[] = {
      {0.0, 0, "stored at time 0.002, but its INITIAL_TIME is 0: the interface values"},
      {0.0, 3, "stored at time 0.002, but its INITIAL_TIME is 0: the interface values"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.message);
    rest.initial_time = r.initial_time;
    rest.data_type = r.data_type;
    write_text_file(path("job.json"), transient_job(rest));
    EXPECT_NE(run_batch_job(folder()), 0);
    EXPECT_NE(read_text_file(path("stderr")).find(r.message), std::string::npos)
        << read_text_file(path("stderr"));
  }
}
}  // namespace
