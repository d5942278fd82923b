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

// ac: at 50 Hz, the time function a phasor of amplitude 1.
std::string force_job(const std::string& source, int32_t threads, const std::string& mat_ids,
                      bool ac = false) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << (ac ? R"("AC": 1)" : R"("STATIC": 1)") << R"(},
    "4_Shape_Function_Order_Added_Features": {"PARALLEL_NO": )"
      << threads << "},\n"
      << (ac ? R"("8_2_Calculation_Frequency": {"FREQUENCY": 50, "INITIAL_PHASE": 0, "LAST_PHSE": 0, "PHASE_INTERVAL": 90},)"
             : R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},)")
      << R"(
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NATIVE"},
    "10_3_Post_Files": {"COIL_FORCE": 1},
    "11_Print_Output": {"COIL_FORCE": {"MAT_IDS": )"
      << mat_ids << R"(}},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 0.0001},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [)"
      << source << R"(,
      {"COIL": {"SERIES_ID": 9, "TIME_ID": 1, "data": [
        {"type": "GCE-", "CURRENT": 1, "S_XYZ": [0, )"
      << 1.5 * h << ", " << 1.5 * h + d << R"(], "E_XYZ": [)" << L << ", " << 1.5 * h << ", "
      << 1.5 * h + d << R"(], "W1_XYZ": [0, 5e-5, 0], "W2_XYZ": [0, 0, 5e-5],
         "INTEG": {"NDIV": 4, "INT_XYZ": [2, 2, 8]}}]}}],
    "18_Time_Function": [)"
      << (ac ? R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1, "PHASE": 0})"
             : R"({"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0})")
      << "]}";
  return out.str();
}

class ConductorForceJobTest : public JobFolderTest {
 protected:
  int run(const std::string& job) {
    write_text_file(path("pre_geom"), conductor_bar_mesh());
    write_text_file(path("input.json"), job);
    const char* program = std::getenv("QVX_BATCH");
    EXPECT_NE(program, nullptr);
    const std::string command =
        "cd '" + folder() + "' && '" + program + "' -f input.json 2> console_err";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The sum of the pick-up's division forces in "output.json".
  bool total_force(double F[3]) {
    Json::Value root;
    if (!Json::Reader().parse(read_text_file(path("output.json")), root)) return false;
    const Json::Value& rows = root["postData"]["coilForce"]["coilForceData"];
    if (rows.size() != 4u) return false;
    F[0] = F[1] = F[2] = 0.0;
    const char* names[3] = {"forceX", "forceY", "forceZ"};
    for (const Json::Value& row : rows)
      for (int32_t i = 0; i < 3; ++i) F[i] += row[names[i]][0].asDouble();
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
};
const KIND_ROW kind_rows[] = {
    {"ELMCUR",
     R"({"ELMCUR": {"SERIES_ID": 3, "data": [{"MAT_ID": 1, "IN_SURFACE": 6, "OUT_SURFACE": 4, "CURRENT": 250, "SIGMA": 2e6}]}})",
     250.0},
    {"DCCURR",
     R"({"DCCURR": {"SERIES_ID": 1, "MAT_IDS": [1], "SIGMA": [2e6], "SMAT_ID": 7, "CURRENT": 100}})",
     -100.0},
    {"PHICOIL",
     R"({"PHICOIL": {"SERIES_ID": 2, "data": [{"MAT_IDS": [1], "SMAT_ID": 7, "CURRENT": 40, "SIGMA": 2e6}]}})",
     -40.0},
    {"SDEFCOIL",
     R"({"SDEFCOIL": {"SERIES_ID": 4, "data": [{"MAT_ID": 1, "SMAT_IDS": [11, 12, 13, 14], "CURRENT": -60, "SIGMA": 2e6}]}})",
     60.0},
};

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

// A current the element integral would leave out is refused before the
// solve, naming what to change.
TEST_F(ConductorForceJobTest, CurrentsOutsideTheForceIntegralAreRefused) {
  struct Case {
    const char* source;
    const char* mat_ids;
    bool ac;
    const char* message;
  };
  const Case cases[] = {
      {kind_rows[0].source, "[2]", false,
       "SERIES_ID 3 drives a current in material 1, which MAT_IDS does not list"},
      {kind_rows[1].source, "[1]", true,
       "SERIES_ID 1 drives a current in the mesh: in AC and STEADY_CURRENT runs"},
      {R"({"SUFCUR": {"SERIES_ID": 5, "TIME_ID": 1, "SMAT_ID": 7, "CURRENT": 1}})", "[1]", true,
       "SERIES_ID 5 (SUFCUR) drives a current in the mesh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(run(force_job(c.source, 1, c.mat_ids, c.ac)), 1);
    const std::string errors = read_text_file(path("console_err"));
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
  // B_INTEG at AC would leave the bar's current out of its integral alike.
  std::string job = force_job(kind_rows[1].source, 1, "[1]", true);
  const std::string post = R"("10_3_Post_Files": {"COIL_FORCE": 1},)";
  job.erase(job.find(post), post.size());
  const std::string request = R"("COIL_FORCE": {"MAT_IDS": [1]})";
  job.replace(job.find(request), request.size(), R"("B_INTEG": {"POINTS": [[0.01, 0.02, 0.03]], "MAT_IDS": [1]})");
  EXPECT_EQ(run(job), 1);
  const std::string errors = read_text_file(path("console_err"));
  EXPECT_NE(errors.find("B_INTEG of block \"11_Print_Output\": SERIES_ID 1 drives a current in material 1 of "
                        "MAT_IDS, whose field the integral does not take in an AC run"),
            std::string::npos)
      << errors;
}
