// The force on coil elements from the currents of meshed-conductor sources,
// through the console program: a straight pick-up bar (GCE-, 1 A along +x)
// 3 cm above the conductor bar of the shared bar mesh (1 cm square section,
// 4 cm along x, material 1), in the field of the bar's current alone
// (COIL_FORCE with MAT_IDS [1]). The reference is the Biot-Savart law of a
// straight bar of uniform current density, integrated in the test by
// Gauss-Legendre rules over the bar's section and along the pick-up with
// the closed form of a straight filament segment; each kind of conductor
// source carries the same current along the bar, so all agree with it, at
// one thread and at four.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/conductor_bar.h"
#include "support/gauss_legendre.h"
#include "support/job_fixture.h"

namespace {

constexpr double mu0 = 4e-7 * M_PI;
// The bar: x in [0, L], y and z in [h, 2 h].
constexpr double h = 0.01, L = 0.04;
// The pick-up's line: y = 1.5 h, z = 1.5 h + d.
constexpr double d = 0.03;

// Bz and By at (x, y, z) of a filament from (0, y0, z0) to (L, y0, z0)
// carrying I along +x: B = mu0 I / (4 pi rho) (cos a2 - cos a1) round the
// filament, rho the distance from its line.
void filament_b(double y0, double z0, double x, double y, double z, double* By, double* Bz) {
  const double dy = y - y0, dz = z - z0, rho2 = dy * dy + dz * dz;
  const double s = (L - x) / std::sqrt((L - x) * (L - x) + rho2) + x / std::sqrt(x * x + rho2);
  const double f = mu0 / (4 * M_PI * rho2) * s;
  // x^ x (0, dy, dz) = (0, -dz, dy).
  *By = -f * dz;
  *Bz = f * dy;
}

// The force on the pick-up (1 A along +x) from the bar at 1 A along +x:
// F = int x^ dx x B = (0, -Bz, By) dx, B averaged over the bar's section.
void reference_force(double F[3]) {
  std::vector<double> s, ws, x, wx;
  gauss_legendre(12, h, 2 * h, s, ws);
  gauss_legendre(48, 0.0, L, x, wx);
  F[0] = F[1] = F[2] = 0.0;
  for (size_t i = 0; i < s.size(); ++i)
    for (size_t j = 0; j < s.size(); ++j)
      for (size_t k = 0; k < x.size(); ++k) {
        double By, Bz;
        filament_b(s[i], s[j], x[k], 1.5 * h, 1.5 * h + d, &By, &Bz);
        const double w = ws[i] * ws[j] / (h * h) * wx[k];
        F[1] -= w * Bz;
        F[2] += w * By;
      }
}

// An AC run at 50 Hz: the phases from 0 by interval to last (degrees), or
// with average their cycle average; the pick-up's time function the phasor
// e^(j pickup_phase).
struct AC_RUN {
  double pickup_phase = 0.0;
  double last = 0.0;
  double interval = 90.0;
  bool average = false;
};

std::string ac_blocks(const AC_RUN& ac) {
  std::ostringstream out;
  out << R"("8_2_Calculation_Frequency": {"FREQUENCY": 50, "INITIAL_PHASE": 0, "LAST_PHSE": )"
      << ac.last << R"(, "PHASE_INTERVAL": )" << ac.interval << "},";
  return out.str();
}

std::string output_files(const AC_RUN* ac) {
  return ac != nullptr && ac->average
             ? R"("10_2_Output_Files": {"POST_DATA_FILE": "NATIVE", "AVERAGE": 1},)"
             : R"("10_2_Output_Files": {"POST_DATA_FILE": "NATIVE"},)";
}

std::string time_function(int32_t id, const AC_RUN* ac, double phase) {
  std::ostringstream out;
  out << R"({"TIME_ID": )" << id;
  if (ac != nullptr)
    out << R"(, "OPTION": 2, "AMPLITUDE": 1, "PHASE": )" << phase << "}";
  else
    out << R"(, "OPTION": 0, "C0": 1, "TEXP": 0})";
  return out.str();
}

// circuit: the SERIES_ID of a conductor source fed by a CIRCUIT of one
// current supply, the phasor 1 A of time function 2 (AC runs take
// conductor sources through a circuit), or 0.
// sigma: the conductivity of the bar's material (0: none).
// pickup: the entries of COIL 9 (empty: the GCE- bar 3 cm above the bar).
// surfaces: the bar's surface materials (face 7 the electrode, 11 its
// y = h side as a shell coil of 1 mm).
const char* const shell_surfaces =
    R"({"SMAT_ID": 7}, {"SMAT_ID": 11, "SHELL_COIL": {"THICKNESS": 1e-3}})";

std::string force_job(const std::string& source, int32_t threads, const std::string& mat_ids,
                      const AC_RUN* ac = nullptr, int32_t circuit = 0, double sigma = 0.0,
                      const std::string& pickup = "", bool surfaces = false) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << (ac ? R"("AC": 1)" : R"("STATIC": 1)") << R"(},
    "4_Shape_Function_Order_Added_Features": {"PARALLEL_NO": )"
      << threads << "},\n"
      << (ac ? ac_blocks(*ac)
             : R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},)")
      << R"(
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    )" << output_files(ac) << R"(
    "10_3_Post_Files": {"COIL_FORCE": 1},
    "11_Print_Output": {"COIL_FORCE": {"MAT_IDS": )"
      << mat_ids << R"(}},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 0.0001},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1})"
      << (sigma > 0.0 ? R"(, "ElectricProperty": {"conductivity": {"SIGMA": )" + std::to_string(sigma) + "}}"
                      : std::string())
      << R"(},
      {"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}}])"
      << (surfaces ? std::string(R"(, "16_2_2D_Element_Properties": [)") + shell_surfaces + "]" : "")
      << R"(},
    "17_Field_Source": [)"
      << source << R"(,
      {"COIL": {"SERIES_ID": 9, "TIME_ID": 1, "data": [)";
  if (pickup.empty())
    out << R"(
        {"type": "GCE-", "CURRENT": 1, "S_XYZ": [0, )"
        << 1.5 * h << ", " << 1.5 * h + d << R"(], "E_XYZ": [)" << L << ", " << 1.5 * h << ", "
        << 1.5 * h + d << R"(], "W1_XYZ": [0, 5e-5, 0], "W2_XYZ": [0, 0, 5e-5],
         "INTEG": {"NDIV": 4, "INT_XYZ": [2, 2, 8]}})";
  else
    out << pickup;
  out << "]}}";
  if (circuit != 0)
    out << R"(,
      {"CIRCUIT": {"SERIES_IDS": [)" << circuit << R"(],
                   "INDUCTANCE_MATRIX": {"IN_IND": 2}, "RESISTANCE_MATRIX": {"IN_RES": 2},
                   "CONNECTION_MATRIX": {"IN_CON": 1},
                   "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 0, "TIME_ID": 2}]}})";
  out << R"(],
    "18_Time_Function": [)"
      << time_function(1, ac, ac != nullptr ? ac->pickup_phase : 0.0);
  if (circuit != 0) out << ", " << time_function(2, ac, 0.0);
  out << "]}";
  return out.str();
}

// Two straight bars along x, of length Lc and 0.2 mm square section, at
// y = 0 and z = 0.1 and 0.1 + dc (outside the mesh), each a COIL source
// with its field entry (GCE) and its pick-up (GCE-, 4 divisions) on the
// same line: A (SERIES_ID 1) 100 A at the phase 0, B (SERIES_ID 2) 50 A at
// phase_b. Each pick-up lies in the field of both (its own pulls it
// nowhere). The mesh's bar conducts (an AC solve needs a conductor); its
// eddy currents are not in the force (no MAT_IDS).
constexpr double Lc = 0.2, dc = 0.02, Ia = 100.0, Ib = 50.0;

std::string coil_pair_job(const AC_RUN& ac) {
  std::ostringstream out;
  out.precision(17);
  auto bar = [&](int32_t id, double z, double current) {
    std::ostringstream b;
    b.precision(17);
    const std::string line = R"("S_XYZ": [0, 0, )" + std::to_string(z) + R"(], "E_XYZ": [)" +
                             std::to_string(Lc) + ", 0, " + std::to_string(z) +
                             R"(], "W1_XYZ": [0, 1e-4, 0], "W2_XYZ": [0, 0, 1e-4])";
    b << R"({"COIL": {"SERIES_ID": )" << id << R"(, "TIME_ID": )" << id << R"(, "data": [
        {"type": "GCE", "CURRENT": )" << current << ", " << line << R"(},
        {"type": "GCE-", "CURRENT": )" << current << ", " << line
      << R"(, "INTEG": {"NDIV": 4, "INT_XYZ": [2, 2, 8]}}]}})";
    return b.str();
  };
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": 1},
    "2_Analysis_Type": {"AC": 1},
    )" << ac_blocks(ac) << R"(
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    )" << output_files(&ac) << R"(
    "10_3_Post_Files": {"COIL_FORCE": 1},
    "11_Print_Output": {"COIL_FORCE": {"COIL_SERIES": [1, 2]}},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 0.0001},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1},
       "ElectricProperty": {"conductivity": {"SIGMA": 1e6}}},
      {"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [)"
      << bar(1, 0.1, Ia) << ",\n      " << bar(2, 0.1 + dc, Ib) << R"(],
    "18_Time_Function": [)"
      << time_function(1, &ac, 0.0) << ", " << time_function(2, &ac, ac.pickup_phase) << "]}";
  return out.str();
}

class ConductorForceJobTest : public JobFolderTest {
 protected:
  int run(const std::string& job, const std::string& mesh = conductor_bar_mesh()) {
    write_text_file(path("pre_geom"), mesh);
    write_text_file(path("input.json"), job);
    const char* program = std::getenv("QVX_BATCH");
    EXPECT_NE(program, nullptr);
    const std::string command =
        "cd '" + folder() + "' && '" + program + "' -f input.json 2> console_err";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The sum of the forces of the division rows first .. first + 3 (one
  // pick-up's) at the listed step (from 0) in "output.json"; false when
  // the document holds another count of rows or steps.
  bool total_force(double F[3], int32_t step = 0, uint32_t first = 0, uint32_t rows_expected = 4,
                   uint32_t steps_expected = 1) {
    Json::Value root;
    if (!Json::Reader().parse(read_text_file(path("output.json")), root)) return false;
    const Json::Value& rows = root["postData"]["coilForce"]["coilForceData"];
    if (rows.size() != rows_expected) return false;
    F[0] = F[1] = F[2] = 0.0;
    const char* names[3] = {"forceX", "forceY", "forceZ"};
    for (uint32_t r = first; r < first + 4; ++r)
      for (int32_t i = 0; i < 3; ++i) {
        const Json::Value& values = rows[r][names[i]];
        if (values.size() != steps_expected) return false;
        F[i] += values[step].asDouble();
      }
    return true;
  }
};

// Each kind with the current it carries along +x: ELMCUR from its IN face
// (x = 0) to its OUT face (x = L), DCCURR and PHICOIL from their electrode
// (face 7, x = L) to the grounded end x = 0, SDEFCOIL round its side faces.
struct KIND_ROW {
  const char* name;
  const char* source;
  double current;
  int32_t series;
};
const KIND_ROW kind_rows[] = {
    {"ELMCUR",
     R"({"ELMCUR": {"SERIES_ID": 3, "data": [{"MAT_ID": 1, "IN_SURFACE": 6, "OUT_SURFACE": 4, "CURRENT": 250, "SIGMA": 2e6}]}})",
     250.0, 3},
    {"DCCURR",
     R"({"DCCURR": {"SERIES_ID": 1, "MAT_IDS": [1], "SIGMA": [2e6], "SMAT_ID": 7, "CURRENT": 100}})",
     -100.0, 1},
    {"PHICOIL",
     R"({"PHICOIL": {"SERIES_ID": 2, "data": [{"MAT_IDS": [1], "SMAT_ID": 7, "CURRENT": 40, "SIGMA": 2e6}]}})",
     -40.0, 2},
    {"SDEFCOIL",
     R"({"SDEFCOIL": {"SERIES_ID": 4, "data": [{"MAT_ID": 1, "SMAT_IDS": [11, 12, 13, 14], "CURRENT": -60, "SIGMA": 2e6}]}})",
     60.0, 4},
};

// A PHICOIL part on the bar's y = h side alone, a sheet of 1 cm from its
// electrode edge on face 7 to the grounded end x = 0: the current along -x.
const KIND_ROW shell_row = {
    "PHICOIL shell",
    R"({"PHICOIL": {"SERIES_ID": 2, "data": [{"MAT_IDS": [11], "SMAT_ID": 7, "CURRENT": 40, "SIGMA": 2e6}]}})",
    -40.0, 2};

// The pull of the sheet x in [0, L], y = h, z in [h, 2 h] (current I
// along +x) on the pick-up, as reference_force for the bar.
void sheet_reference_force(double F[3]) {
  std::vector<double> s, ws, x, wx;
  gauss_legendre(12, h, 2 * h, s, ws);
  gauss_legendre(48, 0.0, L, x, wx);
  F[0] = F[1] = F[2] = 0.0;
  for (size_t j = 0; j < s.size(); ++j)
    for (size_t k = 0; k < x.size(); ++k) {
      double By, Bz;
      filament_b(h, s[j], x[k], 1.5 * h, 1.5 * h + d, &By, &Bz);
      const double w = ws[j] / h * wx[k];
      F[1] -= w * Bz;
      F[2] += w * By;
    }
}

// The plate of conductor_plate_mesh, x in [0, L], y in [0, 3 h], z in
// [h, 2 h], fills the mesh along x and y: its y = 3 h side is the
// electrode (face 7) and its y = 0 side is grounded on the outer boundary,
// so its current runs along -y and repeats along x.
// The pick-up across the plate: x = L / 2, z = 1.5 h + d, y in [0, 3 h].
constexpr double plate_width = 3 * h, plate_pickup_z = 1.5 * h + d;

// Fz on the pick-up (1 A along +y) from the plate at 1 A along +y, each
// filament of its section the closed form of a straight segment from y = 0
// to the plate's width: B = f (dz, 0, -dx) at the pick-up, dF = y^ x B dy.
double plate_reference_force() {
  std::vector<double> xs, wxs, zs, wzs, y, wy;
  gauss_legendre(24, 0.0, L, xs, wxs);
  gauss_legendre(12, h, 2 * h, zs, wzs);
  gauss_legendre(48, 0.0, plate_width, y, wy);
  double Fz = 0.0;
  for (size_t i = 0; i < xs.size(); ++i)
    for (size_t j = 0; j < zs.size(); ++j)
      for (size_t k = 0; k < y.size(); ++k) {
        const double dx = 0.5 * L - xs[i], dz = plate_pickup_z - zs[j], rho2 = dx * dx + dz * dz;
        const double w = plate_width - y[k];
        const double f = mu0 / (4 * M_PI * rho2) *
                         (w / std::sqrt(w * w + rho2) + y[k] / std::sqrt(y[k] * y[k] + rho2));
        Fz -= wxs[i] * wzs[j] / (L * h) * wy[k] * f * dz;
      }
  return Fz;
}

}  // namespace

// Parallel currents attract: the pick-up is pulled down towards the bar
// (Fz < 0) with no x or y part, by I1 I2 times the reference; the element
// integral of the bar's current (the Gauss points of its four cells) agrees
// to 1e-5 (7.4e-7 for every kind), and four threads give the one-thread
// force to round-off.
TEST_F(ConductorForceJobTest, ForceOfAConductorSourceOnAParallelBarIsTheBiotSavartPull) {
  double reference[3];
  reference_force(reference);
  ASSERT_LT(reference[2], 0.0);
  // Filaments 3 cm apart, 4 cm long: mu0 / (2 pi d) (sqrt(L^2 + d^2) - d);
  // the bar's square section adds 0.5 %.
  EXPECT_NEAR(reference[2], -mu0 / (2 * M_PI * d) * (std::hypot(L, d) - d), 1e-2 * std::fabs(reference[2]));
  for (const KIND_ROW& row : kind_rows) {
    SCOPED_TRACE(row.name);
    double one[3] = {NAN, NAN, NAN};
    for (int32_t threads : {1, 4}) {
      SCOPED_TRACE(threads);
      ASSERT_EQ(run(force_job(row.source, threads, "[1]")), 0) << read_text_file(path("console_err"));
      double F[3];
      ASSERT_TRUE(total_force(F)) << read_text_file(path("output"));
      const double expected = row.current * reference[2];
      EXPECT_NEAR(F[2], expected, 1e-5 * std::fabs(expected));
      EXPECT_LT(std::hypot(F[0], F[1]), 1e-6 * std::fabs(expected));
      if (threads == 1) {
        for (int32_t i = 0; i < 3; ++i) one[i] = F[i];
      } else {
        for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(F[i], one[i], 1e-12 * std::fabs(expected));
      }
    }
  }
}

// A STEADY_CURRENT run (the bar at rest and conducting) solves the
// conductor sources' currents as the static run does: the pick-up feels the
// same Biot-Savart pull.
TEST_F(ConductorForceJobTest, InASteadyCurrentRunAConductorSourcePullsAsInAStaticRun) {
  double reference[3];
  reference_force(reference);
  for (const KIND_ROW& row : kind_rows) {
    SCOPED_TRACE(row.name);
    std::string steady = force_job(row.source, 1, "[1]", nullptr, 0, 2e6);
    steady.replace(steady.find(R"("STATIC": 1)"), 11,
                   R"("STEADY_CURRENT": 1}, "3_Potential_Gauge_Conditions": {"POTENTIAL": 2)");
    ASSERT_EQ(run(steady), 0) << read_text_file(path("console_err"));
    double F[3];
    ASSERT_TRUE(total_force(F)) << read_text_file(path("output"));
    const double expected = row.current * reference[2];
    EXPECT_NEAR(F[2], expected, 1e-5 * std::fabs(expected));
    EXPECT_LT(std::hypot(F[0], F[1]), 1e-6 * std::fabs(expected));
  }
  // A surface current fed into the bar is refused there when the input is
  // read: the run would have passed it over and listed no current.
  std::string sufcur = force_job(R"({"SUFCUR": {"SERIES_ID": 5, "TIME_ID": 1, "SMAT_ID": 7, "CURRENT": 100}})",
                                 1, "[1]", nullptr, 0, 2e6);
  sufcur.replace(sufcur.find(R"("STATIC": 1)"), 11,
                 R"("STEADY_CURRENT": 1}, "3_Potential_Gauge_Conditions": {"POTENTIAL": 2, "PHI_OPTION": 1)");
  EXPECT_EQ(run(sufcur), 1);
  const std::string errors = read_text_file(path("console_err"));
  EXPECT_NE(errors.find("SUFCUR cannot be used in a STEADY_CURRENT run: feed the conductor "
                        "through the electrodes of a DCCURR or PHICOIL source."),
            std::string::npos)
      << errors;
}

// The bar moving along itself (a periodic stack of its four cells, block
// 14_2) in a STEADY_CURRENT run: an ELMCUR or SDEFCOIL source drops the
// conductivity of its material, so the moving bar carries the source's
// current alone and pulls the pick-up as at rest, whatever the velocity.
// DCCURR and PHICOIL need their electrode off the periodic faces that the
// motion's stack takes.
TEST_F(ConductorForceJobTest, InASteadyCurrentRunAMovingConductorSourcePullsAsAtRest) {
  double reference[3];
  reference_force(reference);
  const auto moving = [](const KIND_ROW& row, double velocity) {
    std::ostringstream motion;
    motion << R"("14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 1, "DXYZ": [)"
           << L << R"(, 0, 0]}]},
    "14_2_Regular_Mesh_Condition_for_STEADY_CURRENT": [{"VELOCITY": )"
           << velocity << R"(, "REGULAR_NDIV": 4, "REGULAR_MAT_IDS": [1]}],
    "16_Material_Properties")";
    std::string job = force_job(row.source, 1, "[1]", nullptr, 0, 2e6);
    job.replace(job.find(R"("STATIC": 1)"), 11,
                R"("STEADY_CURRENT": 1}, "3_Potential_Gauge_Conditions": {"POTENTIAL": 2)");
    const std::string materials = R"("16_Material_Properties")";
    job.replace(job.find(materials), materials.size(), motion.str());
    return job;
  };
  for (const KIND_ROW& row : {kind_rows[0], kind_rows[3]}) {
    for (double velocity : {10.0, -10.0}) {
      SCOPED_TRACE(testing::Message() << row.name << " VELOCITY " << velocity);
      ASSERT_EQ(run(moving(row, velocity)), 0) << read_text_file(path("console_err"));
      double F[3];
      ASSERT_TRUE(total_force(F)) << read_text_file(path("output"));
      const double expected = row.current * reference[2];
      EXPECT_NEAR(F[2], expected, 1e-5 * std::fabs(expected));
      EXPECT_LT(std::hypot(F[0], F[1]), 1e-6 * std::fabs(expected));
    }
  }
  EXPECT_EQ(run(moving(kind_rows[1], 10.0)), 2);
  EXPECT_NE(read_text_file(path("console_err"))
                .find("DCCURR SERIES_ID 1: the electrode (SMAT 7) lies on a face of periodic "
                      "condition 1"),
            std::string::npos)
      << read_text_file(path("console_err"));
}

// DCCURR and PHICOIL fed through an electrode that runs along the motion:
// the plate moves along x, where its mesh repeats, and its electrode side
// crosses the periodic planes, whose partner nodes hold the same electrode
// potential. Its current along -y, uniform along x, pulls the pick-up across
// it as the static run on the same mesh does and by the Biot-Savart law.
TEST_F(ConductorForceJobTest, InASteadyCurrentRunAMovingPlateFedAlongItsMotionPullsAsAtRest) {
  const double reference = plate_reference_force();
  std::ostringstream pickup;
  pickup.precision(17);
  pickup << R"(
        {"type": "GCE-", "CURRENT": 1, "S_XYZ": [)" << 0.5 * L << ", 0, " << plate_pickup_z
         << R"(], "E_XYZ": [)" << 0.5 * L << ", " << plate_width << ", " << plate_pickup_z
         << R"(], "W1_XYZ": [5e-5, 0, 0], "W2_XYZ": [0, 0, 5e-5],
         "INTEG": {"NDIV": 4, "INT_XYZ": [2, 2, 8]}})";
  const auto job = [&](const KIND_ROW& row, double velocity) {
    std::string text = force_job(row.source, 1, "[1]", nullptr, 0, 2e6, pickup.str());
    // At rest too the x ends are periodic: as outer faces they would be
    // grounded and draw a share of the current.
    std::ostringstream motion;
    motion << R"("14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 1, "DXYZ": [)"
           << L << R"(, 0, 0]}]},)";
    if (velocity != 0.0) {
      motion << R"(
    "14_2_Regular_Mesh_Condition_for_STEADY_CURRENT": [{"VELOCITY": )"
             << velocity << R"(, "REGULAR_NDIV": 4, "REGULAR_MAT_IDS": [1]}],)";
      text.replace(text.find(R"("STATIC": 1)"), 11,
                   R"("STEADY_CURRENT": 1}, "3_Potential_Gauge_Conditions": {"POTENTIAL": 2)");
    }
    motion << R"(
    "16_Material_Properties")";
    const std::string materials = R"("16_Material_Properties")";
    text.replace(text.find(materials), materials.size(), motion.str());
    return text;
  };
  for (const KIND_ROW& row : {kind_rows[1], kind_rows[2]}) {
    double at_rest[3] = {0.0, 0.0, 0.0};
    for (double velocity : {0.0, 10.0, -10.0}) {
      SCOPED_TRACE(testing::Message() << row.name << " VELOCITY " << velocity);
      ASSERT_EQ(run(job(row, velocity), conductor_plate_mesh()), 0)
          << read_text_file(path("console_err"));
      double F[3];
      ASSERT_TRUE(total_force(F)) << read_text_file(path("output"));
      const double expected = row.current * reference;
      EXPECT_NEAR(F[2], expected, 1e-5 * std::fabs(expected));
      EXPECT_LT(std::hypot(F[0], F[1]), 1e-6 * std::fabs(expected));
      if (velocity == 0.0) std::copy(F, F + 3, at_rest);
      EXPECT_NEAR(F[2], at_rest[2], 1e-9 * std::fabs(expected));
    }
  }
}

// The sheet current of a PHICOIL shell-coil part: its faces' field pushes
// the pick-up by the Biot-Savart law of the sheet, at one thread and four.
TEST_F(ConductorForceJobTest, ShellCoilSheetPushesThePickUpByTheBiotSavartLaw) {
  double reference[3];
  sheet_reference_force(reference);
  ASSERT_LT(reference[2], 0.0);
  const double expected = shell_row.current * reference[2];
  for (int32_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    ASSERT_EQ(run(force_job(shell_row.source, threads, "[11]", nullptr, 0, 0.0, "", true)), 0)
        << read_text_file(path("console_err"));
    double F[3];
    ASSERT_TRUE(total_force(F)) << read_text_file(path("output"));
    // Opposite currents: the pick-up is pushed away from the sheet, which
    // lies below its line and beside it (y = h against 1.5 h).
    EXPECT_NEAR(F[2], expected, 1e-5 * std::fabs(expected));
    EXPECT_NEAR(F[1], shell_row.current * reference[1], 1e-5 * std::fabs(expected));
    EXPECT_LT(std::fabs(F[0]), 1e-6 * std::fabs(expected));
  }
}

// The sheet (current I along -x, length L) at the middle of a Helmholtz
// pair (two loops of radius R, R apart, axis z), whose field B is uniform
// over it to (4 cm / R)^4. The sheet feels F = int K x B dA = I L B y. Its
// current closes outside the model, so the pair's reaction is that of an
// open current element on closed loops: of I1 dl1 x (I2 dl2 x r) / r^3
// only -(dl1 . dl2) r / r^3 survives the loop integral (the other term is
// the derivative of 1 / r along the loop), which gives
//   F = -mu0 I I1 L R^2 / (4 r^3) y per loop, r^2 = R^2 + (R / 2)^2,
// -I L B / 2 y for the pair. The pair's pick-ups lie in the sheet's field
// alone (MAT_IDS [11], no COIL_SERIES).
TEST_F(ConductorForceJobTest, SheetInTheUniformFieldOfAHelmholtzPairPushesItsLoopsByHalfOfILB) {
  constexpr double R = 0.5, I_loop = 100.0, I_sheet = 40.0;
  const double B = std::pow(0.8, 1.5) * mu0 * I_loop / R;
  std::ostringstream pickup;
  pickup.precision(17);
  for (int32_t side : {-1, 1}) {
    if (side > 0) pickup << ",";
    pickup << R"({"type": "ARC-", "CURRENT": )" << I_loop << R"(, "XYZ": [)" << 0.5 * L << ", "
           << h << ", " << 1.5 * h + side * 0.5 * R << R"(], "RADIUS": )" << R
           << R"(, "RADIAL_W": 1e-4, "AXIAL_W": 1e-4, "ALPHA": 0, "BETA": 0, "PHI1": -180,
              "PHI2": 180, "INTEG": {"NDIV": 16, "INT_XYZ": [2, 2, 4]}})";
  }
  ASSERT_EQ(run(force_job(shell_row.source, 2, "[11]", nullptr, 0, 0.0, pickup.str(), true)), 0)
      << read_text_file(path("console_err"));
  Json::Value root;
  ASSERT_TRUE(Json::Reader().parse(read_text_file(path("output.json")), root));
  const Json::Value& rows = root["postData"]["coilForce"]["coilForceData"];
  ASSERT_EQ(rows.size(), 32u);
  double F[3] = {0.0, 0.0, 0.0};
  const char* names[3] = {"forceX", "forceY", "forceZ"};
  for (const Json::Value& row : rows)
    for (int32_t i = 0; i < 3; ++i) F[i] += row[names[i]][0].asDouble();
  const double expected = -0.5 * I_sheet * L * B;
  EXPECT_NEAR(F[1], expected, 1e-5 * std::fabs(expected));
  EXPECT_LT(std::hypot(F[0], F[2]), 1e-5 * std::fabs(expected));
}

// A current the element integral would leave out is refused before the
// solve, naming what to change.
TEST_F(ConductorForceJobTest, CurrentsOutsideTheForceIntegralAreRefused) {
  struct Case {
    const char* source;
    const char* mat_ids;
    bool ac;
    const char* message;
    int32_t circuit = 0;
  };
  const AC_RUN one_phase;
  const Case cases[] = {
      {kind_rows[0].source, "[2]", false,
       "SERIES_ID 3 drives a current in material 1, which MAT_IDS does not list"},
      // The bar conducts in the rows that name a circuit.
      {R"({"SUFCUR": {"SERIES_ID": 5, "TIME_ID": 1, "SMAT_ID": 7, "CURRENT": 1}})", "[1]", true,
       "SERIES_ID 5 (SUFCUR) feeds its current through surface 7, which touches no conductor"},
      {R"({"SUFCUR": {"SERIES_ID": 5, "SMAT_ID": 7, "CURRENT": 1}})", "[2]", true,
       "SERIES_ID 5 (SUFCUR) drives a current in material 1, which MAT_IDS does not list", 5},
      {R"({"SUFCUR2": {"SERIES_ID": 6, "data": [{"MAT_IDS": [1], "SMAT_ID": 7, "CURRENT": 1}]}})", "[2]", true,
       "SERIES_ID 6 (SUFCUR2) drives a current in material 1, which MAT_IDS does not list", 6},
      // At AC a conductor source takes its current from a circuit alone.
      {kind_rows[1].source, "[1]", true,
       "DCCURR SERIES_ID 1 has no current in this AC run: an AC run feeds a conductor source "
       "through a CIRCUIT or NETWORK. Name SERIES_ID 1 in SERIES_IDS of a CIRCUIT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(run(force_job(c.source, 1, c.mat_ids, c.ac ? &one_phase : nullptr, c.circuit, c.circuit != 0 ? 1e4 : 0.0)), 1);
    const std::string errors = read_text_file(path("console_err"));
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
  // A shell-coil part's sheet enters through its surface material.
  EXPECT_EQ(run(force_job(shell_row.source, 1, "[1]", nullptr, 0, 0.0, "", true)), 1);
  const std::string shell_errors = read_text_file(path("console_err"));
  EXPECT_NE(shell_errors.find("SERIES_ID 2 (PHICOIL) carries a sheet current in shell-coil surface "
                              "material 11, which MAT_IDS does not list"),
            std::string::npos)
      << shell_errors;
  // The averages over a period of a transient run hold no forces.
  std::string job = force_job(kind_rows[0].source, 1, "[1]");
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {R"("STATIC": 1)", R"("TRANSIENT": 1)"},
           {R"("POST_DATA_FILE": "NATIVE")", R"("POST_DATA_FILE": "NATIVE", "AVERAGE": 1)"}})
    job.replace(job.find(from), from.size(), to);
  EXPECT_EQ(run(job), 1);
  const std::string errors = read_text_file(path("console_err"));
  EXPECT_NE(errors.find("AVERAGE 1 of \"10_2_Output_Files\" lists the averages over a period of a "
                        "transient run, which hold no coil forces"),
            std::string::npos)
      << errors;
}

// At AC a CIRCUIT feeds the bar with 1 A at the phase 0 (cos phi at the
// phase phi) and the pick-up's current is cos(phi + 30 deg): at each listed
// phase the pull is the static one times cos phi cos(phi + 30 deg), of
// either sign, for every kind of conductor source and for a SUFCUR2 part. Its cycle average (AVERAGE 1) is
// 1/2 Re(I1 I2*): half the static pull of the peak currents in phase, none
// in quadrature. B_INTEG at AC takes the bar's current alike: at 0 and 60
// degrees it is the Biot-Savart field of the bar times cos phi.
TEST_F(ConductorForceJobTest, AtACTheForceOfAConductorSourceFollowsItsPhase) {
  double reference[3];
  reference_force(reference);
  AC_RUN phases;
  phases.pickup_phase = 30.0;
  phases.last = 120.0;
  phases.interval = 60.0;
  // A SUFCUR2 part feeds its current into the bar, whose conduction current
  // it is (the bar conducts, at a skin depth of 7 m).
  std::vector<KIND_ROW> rows(std::begin(kind_rows), std::end(kind_rows));
  rows.push_back({"SUFCUR2",
                  R"({"SUFCUR2": {"SERIES_ID": 6, "data": [{"MAT_IDS": [1], "SMAT_ID": 7, "CURRENT": 40}]}})",
                  -40.0, 6});
  // A SUFCUR surface feeds the conductor behind it alike.
  rows.push_back({"SUFCUR", R"({"SUFCUR": {"SERIES_ID": 6, "SMAT_ID": 7, "CURRENT": 40}})", -40.0, 6});
  for (const KIND_ROW& row : rows) {
    SCOPED_TRACE(row.name);
    const double sigma = row.series == 6 ? 1e4 : 0.0;
    ASSERT_EQ(run(force_job(row.source, 2, "[1]", &phases, row.series, sigma)), 0)
        << read_text_file(path("console_err"));
    const double peak = row.current * reference[2];
    for (int32_t step = 0; step < 3; ++step) {
      SCOPED_TRACE(step);
      const double phi = step * 60.0 * M_PI / 180.0;
      double F[3];
      ASSERT_TRUE(total_force(F, step, 0, 4, 3)) << read_text_file(path("output"));
      EXPECT_NEAR(F[2], peak * std::cos(phi) * std::cos(phi + M_PI / 6), 1e-5 * std::fabs(peak));
      EXPECT_LT(std::hypot(F[0], F[1]), 1e-6 * std::fabs(peak));
    }
  }
  const double peak = kind_rows[0].current * reference[2];
  for (double pickup_phase : {0.0, 90.0}) {
    SCOPED_TRACE(pickup_phase);
    AC_RUN average;
    average.pickup_phase = pickup_phase;
    average.average = true;
    ASSERT_EQ(run(force_job(kind_rows[0].source, 1, "[1]", &average, kind_rows[0].series)), 0)
        << read_text_file(path("console_err"));
    double F[3];
    ASSERT_TRUE(total_force(F)) << read_text_file(path("output"));
    EXPECT_NEAR(F[2], 0.5 * peak * std::cos(pickup_phase * M_PI / 180.0), 1e-5 * std::fabs(peak));
    EXPECT_LT(std::hypot(F[0], F[1]), 1e-6 * std::fabs(peak));
  }

  // The bar's field 3 cm above its middle against the Biot-Savart law of
  // its uniform current.
  std::string job = force_job(kind_rows[0].source, 1, "[1]", &phases, kind_rows[0].series);
  const std::string post = R"("10_3_Post_Files": {"COIL_FORCE": 1},)";
  job.erase(job.find(post), post.size());
  const std::string request = R"("COIL_FORCE": {"MAT_IDS": [1]})";
  const double p[3] = {0.5 * L, 1.5 * h, 1.5 * h + d};
  std::ostringstream points;
  points.precision(17);
  points << R"("B_INTEG": {"POINTS": [[)" << p[0] << ", " << p[1] << ", " << p[2]
         << R"(]], "MAT_IDS": [1]})";
  job.replace(job.find(request), request.size(), points.str());
  ASSERT_EQ(run(job), 0) << read_text_file(path("console_err"));
  std::vector<double> s, ws;
  gauss_legendre(12, h, 2 * h, s, ws);
  double By = 0.0;
  for (size_t i = 0; i < s.size(); ++i)
    for (size_t j = 0; j < s.size(); ++j) {
      double by, bz;
      filament_b(s[i], s[j], p[0], p[1], p[2], &by, &bz);
      By += ws[i] * ws[j] / (h * h) * by * kind_rows[0].current;
    }
  Json::Value root;
  ASSERT_TRUE(Json::Reader().parse(read_text_file(path("output.json")), root));
  const Json::Value& binteg = root["postData"]["binteg"];
  ASSERT_FALSE(binteg.isNull()) << read_text_file(path("output.json"));
  const std::string document = Json::FastWriter().write(binteg);
  SCOPED_TRACE(document);
  std::vector<double> listed;
  for (const Json::Value& step : binteg["magneticDensity"]) listed.push_back(step["by"][0].asDouble());
  ASSERT_EQ(listed.size(), 3u);
  for (int32_t step = 0; step < 3; ++step)
    EXPECT_NEAR(listed[step], By * std::cos(step * M_PI / 3), 1e-5 * std::fabs(By));
}

// Two parallel bars of coil elements at AC against the closed form of two
// filaments, mu0 Ia Ib / (2 pi d) (sqrt(L^2 + d^2) - d): at each phase the
// pull times cos phi cos(phi + 30 deg), its cycle average half that of the
// peaks in phase and none in quadrature; each bar's force is the other's
// with the opposite sign.
TEST_F(ConductorForceJobTest, TwoCoilBarsAtACPullByTheClosedFormWithEqualReactions) {
  const double F0 = mu0 * Ia * Ib / (2 * M_PI * dc) * (std::hypot(Lc, dc) - dc);
  struct Case {
    double pickup_phase;
    bool average;
    std::vector<double> factors;  // per listed step
  };
  const double c30 = std::cos(M_PI / 6), c90 = 0.0, c150 = std::cos(5 * M_PI / 6);
  const Case cases[] = {
      {30.0, false, {c30, 0.5 * c90, -0.5 * c150}},
      {0.0, true, {0.5}},
      {90.0, true, {0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pickup_phase);
    SCOPED_TRACE(c.average);
    AC_RUN ac;
    ac.pickup_phase = c.pickup_phase;
    ac.average = c.average;
    ac.last = c.average ? 0.0 : 120.0;
    ac.interval = 60.0;
    ASSERT_EQ(run(coil_pair_job(ac)), 0) << read_text_file(path("console_err"));
    const uint32_t steps = static_cast<uint32_t>(c.factors.size());
    for (uint32_t step = 0; step < steps; ++step) {
      SCOPED_TRACE(step);
      double Fa[3], Fb[3];
      ASSERT_TRUE(total_force(Fa, step, 0, 8, steps)) << read_text_file(path("output"));
      ASSERT_TRUE(total_force(Fb, step, 4, 8, steps));
      // A lies below B: parallel currents pull it up.
      EXPECT_NEAR(Fa[2], F0 * c.factors[step], 1e-5 * F0);
      for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(Fa[i] + Fb[i], 0.0, 1e-9 * F0);
      EXPECT_LT(std::hypot(Fa[0], Fa[1]), 1e-6 * F0);
    }
  }
}

// A DCCURR bar fed by a CIRCUIT at AC carries the source's current alone:
// its material's SIGMA is the source's, lent for the post-processing, and
// gives no eddy current. At each phase phi the source's heat is R i^2 with
// R = L / (sigma h^2) and i = I cos phi, material 1 lists none of its
// own and the heat total holds the source's (one row in the document). The J x B force on the bar is its pull on itself: next to nothing
// (Newton's third law; 3e-8 of mu0 I^2 on this mesh), and bilinear in the
// current, so at phi it is the force at 0 times cos^2 phi. An eddy current
// from the lent SIGMA added 1.1e-4 of the heat at 60 degrees and bent the
// force off cos^2 phi by 6e-3.
TEST_F(ConductorForceJobTest, AtACADccurrBarCarriesItsSourceCurrentAlone) {
  AC_RUN phases;
  phases.last = 120.0;
  phases.interval = 60.0;
  const KIND_ROW& row = kind_rows[1];
  std::string job = force_job(row.source, 2, "[1]", &phases, row.series);
  const std::string print = R"("11_Print_Output": {)";
  job.replace(job.find(print), print.size(), print + R"("HEAT": 1, "FORCE_J_B": 1, )");
  ASSERT_EQ(run(job), 0) << read_text_file(path("console_err"));
  Json::Value root;
  ASSERT_TRUE(Json::Reader().parse(read_text_file(path("output.json")), root));
  const Json::Value& post_data = root["postData"];
  SCOPED_TRACE(Json::FastWriter().write(post_data["heat"]) +
               Json::FastWriter().write(post_data["forceJB"]));
  const double R = L / (2e6 * h * h), I = row.current;
  const Json::Value& sources = post_data["heat"]["sourceHeatData"];
  const Json::Value& materials = post_data["heat"]["heatData"];
  const Json::Value& forces = post_data["forceJB"]["forceJBData"];
  // One row for the one source (its sub-region is in the listing only).
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0]["sourceNum"].asInt(), row.series);
  ASSERT_FALSE(materials.empty());
  ASSERT_FALSE(forces.empty());
  const char* names[3] = {"forceX", "forceY", "forceZ"};
  for (int32_t step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    const double c = std::cos(step * M_PI / 3), q = R * I * I * c * c;
    for (const Json::Value& r : sources) EXPECT_NEAR(r["heat"][step].asDouble(), q, 1e-9 * R * I * I);
    // The total holds the source's heat, the materials none.
    for (const Json::Value& r : materials)
      EXPECT_NEAR(r["heat"][step].asDouble(), r["propertyNum"] == "total" ? q : 0.0, 1e-9 * R * I * I)
          << r["propertyNum"];
    for (const Json::Value& r : forces) {
      double peak = 0.0;
      for (const char* name : names) peak = std::max(peak, std::fabs(r[name][0].asDouble()));
      EXPECT_LT(peak, 1e-6 * mu0 * I * I);
      for (const char* name : names)
        EXPECT_NEAR(r[name][step].asDouble(), r[name][0].asDouble() * c * c, 1e-6 * peak) << name;
    }
  }
}
