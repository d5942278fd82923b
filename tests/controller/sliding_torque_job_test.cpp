// The torque on a turning iron rotor in the field of a current-driven
// stator coil, one quarter of a machine joined at a sliding face. With
// fixed currents and linear materials the torque is the derivative of the
// co-energy (here the energy) over the rotor angle, T = dW'/dtheta, so the
// nodal torque listed at one angle must match the central difference of the
// energies of the static runs at the neighbouring angles. Off the sliding
// grid the interface adds an energy error of its own, which must fall at
// second order with the pitch; on the grid the field is that of one
// conforming mesh.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/sliding_ring_mesh.h"

namespace {

constexpr double height = 0.01, theta0 = 7.5;  // degrees
// Radial bands of the stator (air lining, coil layer, iron back) and of
// the rotor (iron yoke, tooth layer, air lining); the gap face at 0.04.
const std::vector<double> stator_bands = {0.04, 0.044, 0.05, 0.06},
                          rotor_bands = {0.02, 0.03, 0.036, 0.04};

struct MESH_SIZE {
  int32_t na;  // cells round the quarter, the sliding pitch 90 / na degrees
  int32_t rf;  // cells across each radial band
};

double cell_centre_angle(int32_t j, int32_t na) { return 90.0 * (j + 0.5) / na; }

// With iron_lining the rotor's layer at the gap face is iron too; with
// magnet_rotor the tooth layer is a ring of magnets, one material per cell
// (100 + j).
bool iron_lining = false, magnet_rotor = false;
// With coil_at_face the coil's sides reach the sliding face (the stator's
// air lining takes their materials).
bool coil_at_face = false;

// Stator: the coil's go side (material 6) at 15-30 degrees, its return (7)
// at 60-75, in air; iron back (1) behind them. Beside a magnet rotor the
// coil's layer is iron too (a smooth stator).
int32_t stator_material(int32_t band, int32_t j, int32_t na) {
  if (band == 0 && !coil_at_face) return 2;
  if (band == 2 || magnet_rotor) return 1;
  const double a = cell_centre_angle(j, na);
  return a > 15 && a < 30 ? 6 : a > 60 && a < 75 ? 7 : 2;
}
// Rotor at rest, turned by shift cells: an iron yoke (5) and one iron
// tooth (4) at 22.5-45 degrees, a layer of air from the gap face.
int32_t rotor_material(int32_t band, int32_t j, int32_t na, int32_t shift) {
  if (band == 0) return 5;
  if (band == 1 && magnet_rotor) return 100 + ((j - shift) % na + na) % na;
  if (band == 2) return iron_lining ? 5 : 2;
  const double a = cell_centre_angle(((j - shift) % na + na) % na, na);
  return a > 22.5 && a < 45 ? 4 : 2;
}

// Hexahedra on the bands (rf cells across each), ndiv around; with line
// the sliding face's cross line at angle 0 on the outer radius.
std::string sector_mesh(const MESH_SIZE& s, const std::vector<const std::vector<double>*>& parts,
                        int32_t shift, bool line) {
  std::vector<double> radii;
  std::vector<int32_t> band_of, part_of;
  for (size_t p = 0; p < parts.size(); ++p) {
    const std::vector<double>& b = *parts[p];
    for (size_t k = 0; k + 1 < b.size(); ++k)
      for (int32_t q = 0; q < s.rf; ++q) {
        radii.push_back(b[k] + (b[k + 1] - b[k]) * q / s.rf);
        band_of.push_back(static_cast<int32_t>(k));
        part_of.push_back(static_cast<int32_t>(p));
      }
  }
  radii.push_back(parts.back()->back());
  const int32_t na = s.na;
  SLIDING_RING ring = sliding_ring(radii, na, false, M_PI / 2, height);
  ring.material = [&](int32_t i, int32_t j, int32_t) {
    const bool rotor = parts[static_cast<size_t>(part_of[static_cast<size_t>(i)])] == &rotor_bands;
    const int32_t band = band_of[static_cast<size_t>(i)];
    return rotor ? rotor_material(band, j, na, shift) : stator_material(band, j, na);
  };
  ring.cross_line = line ? static_cast<int32_t>(radii.size()) - 1 : -1;
  return sliding_ring_mesh(ring);
}

// Static load steps at the angles first + k step (degrees), k = 1 .. steps.
// The coil's two sides carry their current along z from the element's
// face 1 to face 2 and back, the same current per element on every mesh
// (the listed figures are compared only as ratios).
struct STEPS {
  bool sliding = true;
  int32_t count = 1;
  double first = 0.0, step = 0.0;  // degrees
  double current = 1000.0;         // per element
  bool nonlinear = false;          // iron of the B-H curve below in place of MU 1000
  int32_t method = 0;              // NON_LINEAR_METHOD
  int32_t non_linear = 1;          // NON_LINEAR of the nonlinear iron
  int32_t iterations = 40;         // NO_ITERATIONS
  double relaxation = 1.0;         // RELAXATION
  bool transient = false;          // TRANSIENT 1 with THETA 1, a step of 1 s per position
  bool gap_b = false;              // GAP_B of block 11
};

std::string iron(int32_t mat, bool nonlinear) {
  return "{\"MAT_ID\": " + std::to_string(mat) + ", \"MagneticProperty\": " +
         (nonlinear ? "{\"BH_CURVE_ID\": 1}}" : "{\"MU\": 1000}}");
}

std::string torque_job(const MESH_SIZE& s, const STEPS& c) {
  const bool sliding = c.sliding;
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << (c.transient ? R"("TRANSIENT": 1)" : R"("STATIC": 1)") << R"(, "NON_LINEAR": )"
      << (c.nonlinear ? c.non_linear : 0) << R"(},
    "5_Convergence_Conditions": {"ICCG_CONV": 1e-10, "THETA": 1,
      "5_2_Nonlinear_Convergence_Condition": {"NON_LINEAR_CONV": 1e-6, "NO_ITERATIONS": )"
      << c.iterations << R"(, "RELAXATION": )" << c.relaxation << R"(,
                                                      "NON_LINEAR_METHOD": )"
      << c.method << R"(}},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [)"
      << c.count << R"(], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
      << c.count << R"(, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2)"
      << (sliding ? R"(, "NO_MESH": 2)" : "") << R"(},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1, "FORCE_NODAL": {"TYPE": 1})"
      << (c.gap_b ? R"(, "GAP_B": 1)" : "") << R"(},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7},
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 90)"
      << (sliding ? R"(, "SLIDE_CONDITION": [{"SLIDE_NDIV": )" + std::to_string(s.na) +
                        R"(, "SLIDE_MAT_ID": 9}])"
                  : std::string())
      << R"(}]},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      )" << iron(1, c.nonlinear) << ", " << iron(4, c.nonlinear) << ", " << iron(5, c.nonlinear)
      << R"(, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 6, "MagneticProperty": {"MU": 1}}, {"MAT_ID": 7, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [{"ELMCUR": {"SERIES_ID": 1, "data": [
      {"MAT_ID": 6, "IN_SURFACE": 1, "OUT_SURFACE": 2, "CURRENT": )"
      << c.current << R"(, "SIGMA": 1e6},
      {"MAT_ID": 7, "IN_SURFACE": 2, "OUT_SURFACE": 1, "CURRENT": )"
      << c.current << R"(, "SIGMA": 1e6}]}}],
    "18_Time_Function": [{"TIME_ID": 2, "OPTION": 0, "C0": )"
      << c.first << R"(, "C1": )" << c.step << R"(, "TEXP": 0}],
    "20_BH_Curve": [{"BH_CURVE_ID": 1, "data": {
      "H": [0, 100, 200, 500, 1000, 5000, 20000, 100000],
      "B": [0, 0.6, 1.0, 1.35, 1.5, 1.7, 1.85, 2.0]}}])"
      << (sliding ? R"(, "19_Motion": [{"type": "SLIDE_MOTION",
                       "motion_data": {"MOTION_ID": 1, "PHI_TIME_ID": 2}}])"
                  : "")
      << "}";
  return out.str();
}

// Per step the rows of the nodal-force table: material, Fx .. Tz.
std::vector<std::vector<std::pair<int32_t, std::vector<double>>>> force_tables(
    const std::string& output) {
  std::vector<std::vector<std::pair<int32_t, std::vector<double>>>> tables;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("*** Nodal force and torque in regions") == std::string::npos) continue;
    std::getline(in, line);
    tables.emplace_back();
    while (std::getline(in, line)) {
      std::istringstream row(line);
      int32_t mat = 0;
      std::vector<double> v(6);
      if (!(row >> mat)) break;
      for (double& x : v) row >> x;
      tables.back().emplace_back(mat, v);
    }
  }
  return tables;
}

class SlidingTorqueJobTest : public JobFolderTest {
 protected:
  // Runs the job; per step the model's co-energy to all digits (the sum of
  // the material rows of "output.json") and the tooth's Fx, Fy, Tz.
  void run(const MESH_SIZE& s, const STEPS& c, int32_t shift, std::vector<double>* energy,
           std::vector<std::vector<double>>* tooth) {
    if (c.sliding) {
      write_text_file(path("rotor_mesh"), sector_mesh(s, {&rotor_bands}, 0, true));
      write_text_file(path("pre_geom"), sector_mesh(s, {&stator_bands}, 0, false));
    } else {
      write_text_file(path("pre_geom"), sector_mesh(s, {&rotor_bands, &stator_bands}, shift, false));
    }
    write_text_file(path("job.json"), torque_job(s, c));
    ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(read_text_file(path("output.json")), root));
    const Json::Value& rows = root["postData"]["magneticEnergy"]["magneticEnergyData"];
    energy->clear();
    for (const Json::Value& m : rows) {
      if (m["propertyNum"].asInt() <= 0) continue;  // the total row
      const Json::Value& w = m["coenergy"];
      energy->resize(w.size(), 0.0);
      for (Json::ArrayIndex k = 0; k < w.size(); ++k) (*energy)[k] += w[k].asDouble();
    }
    tooth->clear();
    for (const auto& table : force_tables(read_text_file(path("output"))))
      for (const auto& [mat, v] : table)
        if (mat == 4) tooth->push_back({v[0], v[1], v[5]});
    ASSERT_EQ(tooth->size(), energy->size()) << read_text_file(path("output"));
  }
};

// At 7.5 degrees, on the sliding grid of both meshes (the pitch 3.75 and
// 1.875 degrees, the radial cells refined with it): the central difference
// of the energy over one pitch either side, against the listed torque of
// the tooth, 9.3e-4 and -2.1e-3 relative (5.04e-3 N m on the coarser mesh). Off the grid, half
// a pitch either side, the energy exceeds the mean of its grid neighbours
// by 4.2e-3 and 1.03e-3 of it (order 2.0; 1.65e-2 at a 7.5-degree pitch).
// At 7.5 degrees the conforming mesh with the tooth shifted by as many cells
// gives the same energy and tooth force.
TEST_F(SlidingTorqueJobTest, CoilDrivenTorqueIsTheCoEnergyDerivativeAndTheInterfaceConverges) {
  const MESH_SIZE sizes[] = {{24, 1}, {48, 2}};
  std::vector<double> excess;
  for (const MESH_SIZE& s : sizes) {
    SCOPED_TRACE(s.na);
    const double pitch = 90.0 / s.na, half = pitch / 2;
    std::vector<double> w;
    std::vector<std::vector<double>> tooth;
    // Angles theta0 - pitch, - half, theta0, + half, + pitch.
    STEPS turning;
    turning.count = 5;
    turning.first = theta0 - pitch - half;
    turning.step = half;
    run(s, turning, 0, &w, &tooth);
    ASSERT_EQ(w.size(), 5u);
    const double dw = (w[4] - w[0]) / (2 * pitch * M_PI / 180), tz = tooth[2][2];
    std::printf("pitch %.4g deg: dW/dtheta %.6e, listed Tz %.6e, off-grid excess %.3e %.3e\n",
                pitch, dw, tz, w[1] / ((w[0] + w[2]) / 2) - 1, w[3] / ((w[2] + w[4]) / 2) - 1);
    EXPECT_GT(std::fabs(tz), 0.0);
    EXPECT_NEAR(dw, tz, 1e-2 * std::fabs(tz));
    excess.push_back(w[1] / ((w[0] + w[2]) / 2) - 1);
    EXPECT_GT(excess.back(), 0.0);

    std::vector<double> wc;
    std::vector<std::vector<double>> toothc;
    const int32_t shift = static_cast<int32_t>(std::lround(theta0 / pitch));
    STEPS conforming;
    conforming.sliding = false;
    run(s, conforming, shift, &wc, &toothc);
    ASSERT_EQ(wc.size(), 1u);
    EXPECT_NEAR(w[2], wc[0], 1e-7 * wc[0]);
    const double f = std::hypot(toothc[0][0], toothc[0][1]);
    for (size_t c = 0; c < 2; ++c) EXPECT_NEAR(tooth[2][c], toothc[0][c], 1e-4 * f) << c;
    EXPECT_NEAR(tooth[2][2], toothc[0][2], 1e-4 * std::fabs(toothc[0][2]));
  }
  EXPECT_NEAR(std::log2(excess[0] / excess[1]), 2.0, 0.15);
}

// A saturated rotor: the same machine with iron of a B-H curve and ten
// times the current (the same total current on both meshes), solved by the
// Newton iteration with the interface rows in its linear part. Each
// position converges, and a transient run steps through the static fields;
// at 7.5 degrees the field is that of the conforming mesh, and the tooth's
// torque, 22 % below the linear torque of that current
// (saturation), is the central difference of the co-energy over one pitch
// either side: 1.24e-2 and 3.7e-3 relative at pitches of 3.75 and 1.875
// degrees (5.0e-4 at 0.9375).
TEST_F(SlidingTorqueJobTest, SaturatedRotorTorqueIsTheCoEnergyDerivativeAndEqualsTheConformingMesh) {
  const MESH_SIZE sizes[] = {{24, 1}, {48, 2}};
  std::vector<double> differences;
  for (const MESH_SIZE& s : sizes) {
    SCOPED_TRACE(s.na);
    const double pitch = 90.0 / s.na;
    STEPS turning;
    turning.count = 3;
    turning.first = theta0 - 2 * pitch;
    turning.step = pitch;
    turning.current = 10000.0 * 24 / (s.na * s.rf);
    turning.nonlinear = true;
    std::vector<double> w, wc, wl;
    std::vector<std::vector<double>> tooth, toothc, toothl;
    run(s, turning, 0, &w, &tooth);
    ASSERT_EQ(w.size(), 3u);
    const std::string output = read_text_file(path("output"));
    EXPECT_NE(output.find("Non_linear iteration No.    3"), std::string::npos) << output;
    const double dw = (w[2] - w[0]) / (2 * pitch * M_PI / 180), tz = tooth[1][2];
    std::printf("saturated, pitch %.4g deg: dW'/dtheta %.6e, listed Tz %.6e\n", pitch, dw, tz);
    differences.push_back(std::fabs(dw / tz - 1));
    EXPECT_LT(differences.back(), 2e-2);
    if (differences.size() > 1) continue;

    STEPS conforming = turning;
    conforming.sliding = false;
    conforming.count = 1;
    run(s, conforming, static_cast<int32_t>(std::lround(theta0 / pitch)), &wc, &toothc);
    ASSERT_EQ(wc.size(), 1u);
    EXPECT_NEAR(w[1], wc[0], 1e-6 * wc[0]);
    const double f = std::hypot(toothc[0][0], toothc[0][1]);
    for (size_t c = 0; c < 2; ++c) EXPECT_NEAR(tooth[1][c], toothc[0][c], 1e-4 * f) << c;
    EXPECT_NEAR(tooth[1][2], toothc[0][2], 1e-4 * std::fabs(toothc[0][2]));

    STEPS linear = turning;
    linear.nonlinear = false;
    run(s, linear, 0, &wl, &toothl);
    ASSERT_EQ(toothl.size(), 3u);
    EXPECT_LT(tz, 0.9 * toothl[1][2]);

    // Without conductors a backward-Euler step is the static field at its
    // position: the transient Newton iteration over the interface rows.
    STEPS stepping = turning;
    stepping.transient = true;
    std::vector<double> wt;
    std::vector<std::vector<double>> tootht;
    run(s, stepping, 0, &wt, &tootht);
    ASSERT_EQ(wt.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(wt[k], w[k], 1e-8 * w[k]) << "step " << k + 1;
      EXPECT_NEAR(tootht[k][2], tooth[k][2], 1e-4 * std::fabs(tooth[k][2])) << "step " << k + 1;
    }
  }
  EXPECT_LT(differences[1], differences[0] / 2);
}

// The other forms of the iteration over the interface rows: the
// fixed-point iteration of METHOD 3 and the one linearised step of
// NON_LINEAR 3 and -3. A saturated rotor at rest on the sliding grid gives,
// step by step, the conforming mesh's field of the same form (NON_LINEAR 3
// steps on from the previous step's field, so its three steps are three
// secant passes, each a finished step), in transient and static runs.
// Turning off the grid, METHOD 1 and 3 converge to the Newton fields.
TEST_F(SlidingTorqueJobTest, OtherFormsOfTheIterationTakeTheInterfaceRows) {
  const MESH_SIZE s{24, 1};
  const double pitch = 90.0 / s.na;
  const struct {
    int32_t non_linear, method;
    bool transient;
  } forms[] = {{1, 3, true}, {3, 0, true}, {-3, 0, true}, {1, 3, false}, {3, 0, false}};
  for (const auto& f : forms) {
    SCOPED_TRACE("NON_LINEAR " + std::to_string(f.non_linear) + " METHOD " +
                 std::to_string(f.method) + (f.transient ? " transient" : " static"));
    STEPS rest;
    rest.transient = f.transient;
    rest.nonlinear = true;
    rest.non_linear = f.non_linear;
    rest.method = f.method;
    rest.iterations = 100;
    // Undamped, the fixed-point map of this iron oscillates (in the
    // conforming mesh too).
    if (f.method == 3) rest.relaxation = 0.5;
    rest.count = 3;
    rest.first = theta0;
    rest.current = 10000.0 * 24 / (s.na * s.rf);
    std::vector<double> w, wc;
    std::vector<std::vector<double>> tooth, toothc;
    run(s, rest, 0, &w, &tooth);
    STEPS conforming = rest;
    conforming.sliding = false;
    run(s, conforming, static_cast<int32_t>(std::lround(theta0 / pitch)), &wc, &toothc);
    ASSERT_EQ(w.size(), 3u);
    ASSERT_EQ(wc.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(w[k], wc[k], 1e-6 * wc[k]) << "step " << k + 1;
      EXPECT_NEAR(tooth[k][2], toothc[k][2], 1e-4 * std::fabs(toothc[k][2])) << "step " << k + 1;
    }
    std::printf("NON_LINEAR %d METHOD %d at rest: W' %.9e %.9e %.9e (conforming %.9e)\n",
                f.non_linear, f.method, w[0], w[1], w[2], wc[2]);
  }
  STEPS turning;
  turning.transient = true;
  turning.nonlinear = true;
  turning.iterations = 100;
  turning.count = 3;
  turning.first = theta0 - 2 * pitch;
  turning.step = pitch / 2;  // off the sliding grid
  // A third of the current of the rest runs: the secant iteration of
  // METHOD 1 cycles between two fields at the full current.
  turning.current = 3000.0 * 24 / (s.na * s.rf);
  const int32_t methods[] = {0, 1, 3};
  std::vector<std::vector<double>> w(3);
  std::vector<std::vector<std::vector<double>>> torque(3);
  for (size_t m = 0; m < 3; ++m) {
    turning.method = methods[m];
    turning.relaxation = methods[m] == 0 ? 1.0 : 0.5;
    run(s, turning, 0, &w[m], &torque[m]);
    ASSERT_EQ(w[m].size(), 3u);
    // The iron is off the straight part of its curve.
    if (m == 0) {
      EXPECT_NE(read_text_file(path("output")).find("Non_linear iteration No.    3"),
                std::string::npos);
    }
  }
  for (size_t m = 1; m < 3; ++m)
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(w[m][k], w[0][k], 1e-6 * w[0][k]) << "method " << methods[m] << " step " << k + 1;
      EXPECT_NEAR(torque[m][k][2], torque[0][k][2], 1e-3 * std::fabs(torque[0][k][2]))
          << "method " << methods[m] << " step " << k + 1;
    }
  std::printf("turning, W' of METHOD 0, 1, 3 at step 3: %.9e %.9e %.9e\n", w[0][2], w[1][2],
              w[2][2]);
}

// Nonlinear iron and a conductor's current (ELMCUR) touching the sliding
// face, and the Newton form that keeps a matrix of its own (built for no
// run), are refused before the solve; so is GAP_B
// without a sliding mesh.
TEST_F(SlidingTorqueJobTest, RefusesNonlinearIronAtTheFaceAndTheUnfollowedNonlinearForms) {
  const MESH_SIZE s{12, 1};
  const struct {
    bool lining;
    int32_t method;
    const char* message;
    bool coil = false;
  } cases[] = {
      {true, 0, "touches a sliding face and has a nonlinear material (a B-H curve)"},
      {false, 2, "with NON_LINEAR_METHOD 2 ("},
      {false, 0, "touches a sliding face and carries a source (a coil's region or a conductor's "
                 "current)", true},
  };
  for (const auto& r : cases) {
    SCOPED_TRACE(r.message);
    iron_lining = r.lining;
    coil_at_face = r.coil;
    STEPS c;
    c.nonlinear = true;
    c.method = r.method;
    write_text_file(path("rotor_mesh"), sector_mesh(s, {&rotor_bands}, 0, true));
    write_text_file(path("pre_geom"), sector_mesh(s, {&stator_bands}, 0, false));
    write_text_file(path("job.json"), torque_job(s, c));
    iron_lining = coil_at_face = false;
    EXPECT_NE(run_batch_job(folder()), 0);
    EXPECT_NE(read_text_file(path("stderr")).find(r.message), std::string::npos)
        << read_text_file(path("stderr"));
  }
  // The gap flux density of a job without a sliding mesh.
  STEPS conforming;
  conforming.sliding = false;
  conforming.gap_b = true;
  write_text_file(path("pre_geom"), sector_mesh(s, {&rotor_bands, &stator_bands}, 0, false));
  write_text_file(path("job.json"), torque_job(s, conforming));
  EXPECT_EQ(run_batch_job(folder()), 1);
  EXPECT_NE(read_text_file(path("stderr")).find("and this job has no SLIDE_MOTION"),
            std::string::npos)
      << read_text_file(path("stderr"));
}

// A magnet rotor in a smooth stator: the cells of the rotor's middle layer
// (r 30-36 mm) are magnetized radially, M = M0 cos(4 theta) r at each
// cell's centre angle (eight poles, one period per quarter), iron inside
// (r < 30 mm) and outside the air gap (r > 44 mm). GAP_B lists B at the
// centres of the stator's gap elements (r 40-44 mm).
constexpr int32_t poles = 4;  // pole pairs
constexpr double m0 = 1.0 / (4e-7 * M_PI);  // 1 T of remanence

// With ramp the magnets grow as twice the time (the steps at 1, 2, 3 s), the iron
// follows the B-H curve and the run is transient with the given THETA (0:
// static).
struct MAGNET_RUN {
  bool ramp = false, nonlinear = false;
  double theta = 0.0;
};

std::string magnet_rotor_job(const MESH_SIZE& s, int32_t steps, double step,
                             const MAGNET_RUN& k = MAGNET_RUN{}) {
  std::ostringstream materials, parts;
  materials.precision(17);
  parts.precision(17);
  for (int32_t j = 0; j < s.na; ++j) {
    const double a = cell_centre_angle(j, s.na) * M_PI / 180, m = std::cos(poles * a);
    materials << R"(, {"MAT_ID": )" << 100 + j << R"(, "MagneticProperty": {"MU": 1}})";
    parts << (j > 0 ? ", " : "") << R"({"MAT_ID": )" << 100 + j << R"(, "MXYZ": [)"
          << m * std::cos(a) << ", " << m * std::sin(a) << ", 0]}";
  }
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << (k.theta > 0.0 ? R"("TRANSIENT": 1)" : R"("STATIC": 1)") << R"(, "NON_LINEAR": )"
      << (k.nonlinear ? 1 : 0) << R"(},
    "5_Convergence_Conditions": {"ICCG_CONV": 1e-10, "THETA": )"
      << (k.theta > 0.0 ? k.theta : 1.0) << R"(,
      "5_2_Nonlinear_Convergence_Condition": {"NON_LINEAR_CONV": 1e-8, "NO_ITERATIONS": 40}},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [)"
      << steps << R"(], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
      << steps << R"(, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2, "NO_MESH": 2},
    "11_Print_Output": {"GAP_B": 1, "MAGNETIC_ENERGY": 1},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7},
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 90,
      "SLIDE_CONDITION": [{"SLIDE_NDIV": )"
      << s.na << R"(, "SLIDE_MAT_ID": 9}]}]},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      )" << iron(1, k.nonlinear) << ", " << iron(5, k.nonlinear)
      << R"(, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}})" << materials.str() << R"(]},
    "17_Field_Source": [{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 0, "data": [)"
      << parts.str() << R"(]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, )"
      << (k.ramp ? R"("C0": 0, "C1": 2)" : R"("C0": 1)") << R"(, "TEXP": 0},
                         {"TIME_ID": 2, "OPTION": 0, "C0": )"
      << -step << R"(, "C1": )" << step << R"(, "TEXP": 0}],
    "20_BH_Curve": [{"BH_CURVE_ID": 1, "data": {
      "H": [0, 100, 200, 500, 1000, 5000, 20000, 100000],
      "B": [0, 0.6, 1.0, 1.35, 1.5, 1.7, 1.85, 2.0]}}],
    "19_Motion": [{"type": "SLIDE_MOTION", "motion_data": {"MOTION_ID": 1, "PHI_TIME_ID": 2}}]})";
  return out.str();
}

// The closed form for infinitely permeable iron at r = a and r = c and the
// magnet ring a .. b of M_r = m0 cos(p theta): the scalar potential
// psi = f(r) cos(p theta) (H = -grad psi) solves div grad psi = div M, so
// f = A r + C1 r^p + D1 r^-p in the magnet (A = m0 / (1 - p^2)) and
// f = C2 r^p + D2 r^-p in the air, with f(a) = f(c) = 0, f and the radial
// flux density mu0 (M_r - f') continuous at b. Returns B_r, B_theta in the
// air at (r, theta).
void closed_form_gap_b(double r, double theta, double* br, double* bt) {
  const double a = 0.03, b = 0.036, c = 0.044, p = poles, mu0 = 4e-7 * M_PI;
  const double A = m0 / (1 - p * p);
  // Unknowns C1, D1, C2, D2: four linear equations, solved by elimination.
  double m[4][5] = {
      {std::pow(a, p), std::pow(a, -p), 0, 0, -A * a},
      {0, 0, std::pow(c, p), std::pow(c, -p), 0},
      {std::pow(b, p), std::pow(b, -p), -std::pow(b, p), -std::pow(b, -p), -A * b},
      {p * std::pow(b, p - 1), -p * std::pow(b, -p - 1), -p * std::pow(b, p - 1),
       p * std::pow(b, -p - 1), m0 - A},
  };
  for (int32_t k = 0; k < 4; ++k) {
    int32_t pivot = k;
    for (int32_t i = k + 1; i < 4; ++i)
      if (std::fabs(m[i][k]) > std::fabs(m[pivot][k])) pivot = i;
    std::swap(m[k], m[pivot]);
    for (int32_t i = 0; i < 4; ++i) {
      if (i == k) continue;
      const double f = m[i][k] / m[k][k];
      for (int32_t j = k; j < 5; ++j) m[i][j] -= f * m[k][j];
    }
  }
  const double C2 = m[2][4] / m[2][2], D2 = m[3][4] / m[3][3];
  const double f = C2 * std::pow(r, p) + D2 * std::pow(r, -p);
  const double df = p * C2 * std::pow(r, p - 1) - p * D2 * std::pow(r, -p - 1);
  *br = -mu0 * df * std::cos(p * theta);
  *bt = mu0 * p * f / r * std::sin(p * theta);
}

struct GAP_SAMPLE {
  std::vector<double> r, theta;                 // per point, degrees
  std::vector<std::vector<double>> br, btheta;  // per step, per point
};

GAP_SAMPLE read_gap_b(const std::string& text) {
  GAP_SAMPLE g;
  Json::Value root;
  EXPECT_TRUE(Json::Reader().parse(text, root));
  const Json::Value& gap = root["postData"]["gapB"];
  for (const Json::Value& v : gap["position"]["r"]) g.r.push_back(v.asDouble());
  for (const Json::Value& v : gap["position"]["theta"]) g.theta.push_back(v.asDouble());
  for (const Json::Value& step : gap["magneticDensity"]) {
    g.br.emplace_back();
    g.btheta.emplace_back();
    for (const Json::Value& v : step["br"]) g.br.back().push_back(v.asDouble());
    for (const Json::Value& v : step["btheta"]) g.btheta.back().push_back(v.asDouble());
  }
  return g;
}

// B_r and B_theta at the gap points against the closed form: the largest
// error over the points relative to the largest |B_r|. A turn by one pitch
// moves the field by one point (the smooth stator), to the solver's
// tolerance. Measured: 2.3e-2, 4.7e-3, 8.9e-4 at pitches of 3.75, 1.875
// and 0.9375 degrees (the radial cells refined with them): order 2.3, 2.4.
TEST_F(SlidingTorqueJobTest, GapFluxDensityOfAMagnetRotorIsTheClosedFormAndTurnsWithIt) {
  const MESH_SIZE sizes[] = {{24, 1}, {48, 2}, {96, 4}};
  std::vector<double> errors;
  magnet_rotor = true;
  for (const MESH_SIZE& s : sizes) {
    SCOPED_TRACE(s.na);
    write_text_file(path("rotor_mesh"), sector_mesh(s, {&rotor_bands}, 0, true));
    write_text_file(path("pre_geom"), sector_mesh(s, {&stator_bands}, 0, false));
    write_text_file(path("job.json"), magnet_rotor_job(s, 2, 90.0 / s.na));
    ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
    const GAP_SAMPLE g = read_gap_b(read_text_file(path("motorGapB.json")));
    const size_t n = static_cast<size_t>(s.na);  // the layer at the sliding face
    ASSERT_EQ(g.r.size(), n);
    ASSERT_EQ(g.br.size(), 2u);
    double largest = 0.0, error = 0.0, radial = 0.0;
    for (size_t k = 0; k < n; ++k) {
      double br, bt;
      closed_form_gap_b(g.r[k], g.theta[k] * M_PI / 180, &br, &bt);
      largest = std::max(largest, std::fabs(br));
      error = std::max({error, std::fabs(g.br[0][k] - br), std::fabs(g.btheta[0][k] - bt)});
      if (k > 0) {
        EXPECT_GE(g.theta[k], g.theta[k - 1]);
      }
    }
    errors.push_back(error / largest);
    std::printf("gap B, pitch %.4g deg: |B_r| up to %.4f T, error %.3e\n", 90.0 / s.na, largest,
                errors.back());
    // Step 2, turned by one pitch: the field of step 1 one point on.
    for (size_t k = 0; k < n; ++k) {
      const size_t from = (k + n - 1) % n;
      EXPECT_NEAR(g.br[1][k], g.br[0][from], 1e-6 * largest) << k;
      EXPECT_NEAR(g.btheta[1][k], g.btheta[0][from], 1e-6 * largest) << k;
      radial = std::max(radial, std::fabs(g.br[0][k]));
    }
    EXPECT_GT(radial, 0.1);
  }
  magnet_rotor = false;
  for (size_t k = 1; k < errors.size(); ++k) {
    const double order = std::log2(errors[k - 1] / errors[k]);
    std::printf("gap B order %.3f\n", order);
    EXPECT_GT(order, 1.7);
  }
}

// The torque from the Maxwell stress in the gap, T = (h r^2 / mu0) sum of
// B_r B_theta dtheta over the gap samples (GAP_B, the stator's air layer at
// the sliding face, where curl H = 0 makes r^2 B_r B_theta r-free), against
// the nodal-force torque of the tooth at 7.5 degrees (the yoke, a ring cut
// by the periodic faces, lists only a small torque of its cut nodes, which
// changes sign between the meshes). The gap samples are element centres:
// the two torques agree to the discretisation, 7.8e-2, 1.8e-2 and 4.6e-3
// at pitches of 3.75, 1.875 and 0.9375 degrees (order 2.1, 2.0).
TEST_F(SlidingTorqueJobTest, NodalTorqueOfTheRotorIsTheMaxwellStressTorqueInTheGap) {
  const MESH_SIZE sizes[] = {{24, 1}, {48, 2}, {96, 4}};
  std::vector<double> gaps;
  for (const MESH_SIZE& s : sizes) {
    SCOPED_TRACE(s.na);
    STEPS at;
    at.first = theta0 - 90.0 / s.na;
    at.step = 90.0 / s.na;
    at.gap_b = true;
    write_text_file(path("rotor_mesh"), sector_mesh(s, {&rotor_bands}, 0, true));
    write_text_file(path("pre_geom"), sector_mesh(s, {&stator_bands}, 0, false));
    write_text_file(path("job.json"), torque_job(s, at));
    ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
    const GAP_SAMPLE g = read_gap_b(read_text_file(path("motorGapB.json")));
    ASSERT_EQ(g.br.size(), 1u);
    ASSERT_EQ(g.r.size(), static_cast<size_t>(s.na));
    const double mu0 = 4e-7 * M_PI, dtheta = M_PI / 2 / s.na;
    double maxwell = 0.0;
    for (size_t k = 0; k < g.r.size(); ++k)
      maxwell += height * g.r[k] * g.r[k] / mu0 * g.br[0][k] * g.btheta[0][k] * dtheta;
    double nodal = 0.0;
    const auto tables = force_tables(read_text_file(path("output")));
    ASSERT_EQ(tables.size(), 1u);
    for (const auto& [mat, v] : tables[0])
      if (mat == 4) nodal = v[5];
    ASSERT_GT(std::fabs(nodal), 0.0);
    gaps.push_back(std::fabs(maxwell / nodal - 1));
    std::printf("pitch %.4g deg: Maxwell-stress torque %.6e, nodal torque %.6e, %.3e apart\n",
                90.0 / s.na, maxwell, nodal, gaps.back());
  }
  for (size_t k = 1; k < gaps.size(); ++k) EXPECT_GT(std::log2(gaps[k - 1] / gaps[k]), 1.7) << k;
  EXPECT_LT(gaps.back(), 1e-2);
}

// The transient Newton iteration of a turning rotor with THETA 1/2: the
// magnets ramp up from zero and no conductor carries eddy currents, so each
// step is the static field at its position and magnet strength only when
// the interface rows of the previous position and the nonlinear terms of
// the previous step both enter its right-hand side with 1 - THETA.
TEST_F(SlidingTorqueJobTest, TransientNonlinearStepsOfATurningMagnetRotorAreTheStaticFields) {
  const MESH_SIZE s{24, 1};
  magnet_rotor = true;
  write_text_file(path("rotor_mesh"), sector_mesh(s, {&rotor_bands}, 0, true));
  write_text_file(path("pre_geom"), sector_mesh(s, {&stator_bands}, 0, false));
  magnet_rotor = false;
  // Per run: the co-energy of each material per step, and B_r per step.
  std::vector<std::map<int32_t, std::vector<double>>> energies;
  std::vector<GAP_SAMPLE> gaps;
  for (double theta : {0.0, 0.5}) {
    MAGNET_RUN k;
    k.ramp = true;
    k.nonlinear = true;
    k.theta = theta;
    // Half a pitch per step: the positions lie off the sliding grid.
    write_text_file(path("job.json"), magnet_rotor_job(s, 3, 90.0 / s.na / 2, k));
    ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(read_text_file(path("output.json")), root));
    energies.emplace_back();
    for (const Json::Value& m : root["postData"]["magneticEnergy"]["magneticEnergyData"])
      for (const Json::Value& w : m["coenergy"])
        energies.back()[m["propertyNum"].asInt()].push_back(w.asDouble());
    gaps.push_back(read_gap_b(read_text_file(path("motorGapB.json"))));
  }
  ASSERT_EQ(energies[0].size(), energies[1].size());
  for (const auto& [mat, w] : energies[0]) {
    ASSERT_EQ(w.size(), 3u) << mat;
    for (size_t n = 0; n < 3; ++n)
      EXPECT_NEAR(energies[1][mat][n], w[n], 1e-6 * std::fabs(energies[0][2][n]))
          << "material " << mat << " step " << n + 1;
  }
  ASSERT_EQ(gaps[0].br.size(), 3u);
  ASSERT_EQ(gaps[1].br.size(), 3u);
  for (size_t n = 0; n < 3; ++n)
    for (size_t p = 0; p < gaps[0].br[n].size(); ++p)
      EXPECT_NEAR(gaps[1].br[n][p], gaps[0].br[n][p], 1e-6) << "step " << n + 1 << " point " << p;
  // The iron saturates as the magnets grow: the air's co-energy at three
  // times the magnetization is well below nine times the first step's.
  const std::vector<double>& air = energies[0][2];
  std::printf("air co-energy per step: %.6e %.6e %.6e\n", air[0], air[1], air[2]);
  EXPECT_LT(air[2], 0.8 * 9 * air[0]);
}

}  // namespace
