// A full-wave AC job (AC 4) through the console program: a winding in a
// dielectric-filled box whose walls hold no tangential field, so no power
// leaves it and the winding's supply sees a pure reactance. The complex
// Poynting theorem fixes that reactance by the stored energies:
// Im(V I*) / 2 = 2 w (Wm - We). The displacement current of the dielectric
// carries the electric energy We; without it (AC 1) the reactance is 2 w Wm
// alone. Stored as an asymmetric system (MATRIX_ASYMMETRICITY) the same
// symmetric system gives the same answer.
//
// A conducting tube cut along its length by a slit of dielectric is a ring
// closed by a capacitor: in the uniform AC field of the infinite solenoid
// its current is EMF / (R + j w L + 1 / (j w C)), carried across the slit
// by the displacement current alone.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/batch_job.h"
#include "support/conductor_bar.h"
#include "support/job_fixture.h"
#include "support/solenoid_job.h"

namespace {

constexpr double FREQUENCY = 4e7;

// The winding of the bar on a current supply of 100 A; every material a
// dielectric of relative permittivity 1e4, so that at 40 MHz the box is
// near its first resonance and the electric energy is a large part of the
// stored energy.
std::string job(int32_t ac, int32_t asymmetric) {
  return R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": 1},
    "2_Analysis_Type": {"AC": )" +
         std::to_string(ac) + R"(},
    "3_Potential_Gauge_Conditions": {"MATRIX_ASYMMETRICITY": )" +
         std::to_string(asymmetric) + R"(},
    "8_2_Calculation_Frequency": {"FREQUENCY": 4e7, "INITIAL_PHASE": 0, "LAST_PHSE": 90,
                                  "PHASE_INTERVAL": 90},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 0.0001},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1}, "ElectricProperty": {"permittivity": {"EPS": 1e4}}},
      {"MAT_ID": 2, "MagneticProperty": {"MU": 1}, "ElectricProperty": {"permittivity": {"EPS": 1e4}}}]},
    "17_Field_Source": [
      {"SDEFCOIL": {"SERIES_ID": 4, "data": [{"MAT_ID": 1, "SMAT_IDS": [11, 12, 13, 14],
                    "CURRENT": 1, "SIGMA": 2e6}]}},
      {"CIRCUIT": {"SERIES_IDS": [4], "CONNECTION_MATRIX": {"IN_CON": 1},
                   "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 0, "TIME_ID": 1}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 100, "PHASE": 0}]})";
}

class FullWaveJob : public JobFolderTest {
 protected:
  int run() {
    const char* program = std::getenv("QVX_BATCH");
    EXPECT_NE(program, nullptr);
    const std::string command =
        "cd '" + folder() + "' && '" + program + "' -f input.json 2> console_err";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// The totals of the integral averages: magnetic and electric energy (J).
bool integral_average_totals(const std::string& output, double* wm, double* we) {
  const size_t table = output.find("*** Integral average quantities in regions");
  if (table == std::string::npos) return false;
  const size_t total = output.find("Total", table);
  if (total == std::string::npos) return false;
  std::istringstream row(output.substr(total + 5));
  return static_cast<bool>(row >> *wm >> *we);
}

}  // namespace

TEST_F(FullWaveJob, SupplyReactanceFollowsTheStoredMagneticAndElectricEnergy) {
  const double w = 2.0 * M_PI * FREQUENCY;
  const int32_t runs[][2] = {{4, 0}, {4, 1}, {1, 0}};
  for (const auto& run_case : runs) {
    const int32_t ac = run_case[0];
    SCOPED_TRACE(ac);
    SCOPED_TRACE(run_case[1]);
    write_text_file(path("pre_geom"), conductor_bar_mesh());
    write_text_file(path("input.json"), job(ac, run_case[1]));
    ASSERT_EQ(run(), 0) << read_text_file(path("console_err"));
    Json::Value document;
    std::istringstream text(read_text_file(path("output.json")));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &document, nullptr));
    const Json::Value& supply = document["postData"]["circuit"]["powerSourceData"][0];
    const double current = supply["current"][0].asDouble();
    const double reactive = 0.5 * std::fabs(supply["voltage"][1].asDouble()) * current;
    ASSERT_DOUBLE_EQ(current, 100.0);
    double wm = 0.0, we = 0.0;
    if (ac == 4) {
      const std::string output = read_text_file(path("output"));
      ASSERT_TRUE(integral_average_totals(output, &wm, &we)) << output;
      // Near resonance the displacement current stores a good part of the
      // energy, so the check sees it.
      EXPECT_GT(we, 0.2 * wm);
    } else {
      // The plain AC run lists no electric energy: its average magnetic
      // energy is the one printed per phase at the peak, halved.
      const std::string output = read_text_file(path("output"));
      const size_t table = output.find("*** Total magnetic energy in regions");
      ASSERT_NE(table, std::string::npos) << output;
      std::istringstream row(output.substr(output.find("Total", table + 10) + 5));
      ASSERT_TRUE(static_cast<bool>(row >> wm)) << output;
      wm *= 0.5;
    }
    // The listed energies carry five digits.
    EXPECT_NEAR(reactive / (2.0 * w * (wm - we)), 1.0, 1e-4) << reactive;
  }
}

namespace {

// The tube: a square of side 2 units inside the winding, walls w = m / 4
// cells (a quarter unit) thick, the hole air; the slit crosses the wall at
// y = 3 units over one quarter unit in x, filled with material 4 (a
// dielectric) or with the tube's conductor (3).
SOLENOID_GRID slit_tube_grid(int32_t m, double unit, bool slit) {
  SOLENOID_GRID g{m, unit};
  const int32_t w = m / 4;
  g.inside = [m, w, slit](int32_t i, int32_t j) {
    const int32_t a = i - 3 * m, b = j - 3 * m;
    const bool wall = a < w || a >= 2 * m - w || b < w || b >= 2 * m - w;
    if (!wall) return 2;
    if (b < w && i >= 4 * m && i < 4 * m + w) return slit ? 4 : 3;
    return 3;
  };
  return g;
}

struct SLIT_RUN {
  int32_t m;
  int32_t ac;
  bool slit;
  double eps_scale;
};

}  // namespace

class SlitTubeJob : public JobFolderTest {
 protected:
  static constexpr double UNIT = 0.01, SIGMA = 10.0, EPS_R = 1e4, CURRENT = 1.0;
  // The cycle-average Joule loss of the tube (W).
  double tube_loss(const SLIT_RUN& r, double frequency) {
    const SOLENOID_GRID g = slit_tube_grid(r.m, UNIT, r.slit);
    write_text_file(path("pre_geom"), solenoid_mesh(g));
    SOLENOID_SETTINGS s;
    s.analysis = R"("AC": )" + std::to_string(r.ac);
    std::ostringstream rod, slit;
    rod.precision(17);
    slit.precision(17);
    rod << R"("MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": )"
        << SIGMA << "}}";
    s.rod = rod.str();
    slit
        << R"(, {"MAT_ID": 4, "MagneticProperty": {"MU": 1}, "ElectricProperty": {"permittivity": {"EPS": )"
        << EPS_R * r.eps_scale << "}}}";
    s.materials = slit.str();
    use_solenoid_ac_supply(&s, frequency, CURRENT);
    write_text_file(path("job.json"), solenoid_job(g, s));
    EXPECT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
    return listed_joule_loss(read_text_file(path("output")));
  }
};

// The slit's reactance X = 1 / (w C) - w L, C = eps t H / d (wall
// thickness t, height H, slit width d), is known exactly; the tube's
// resistance R and EMF are those of a thick square wall, known only
// roughly. The ring current's loss is EMF^2 R / (2 (R^2 + X^2)), so
// 1 / loss is linear in X^2: two permittivities fix the line (and with it R
// and the EMF), two more must lie on it. The local eddy currents of the
// walls, the loss left when the slit is an insulator (AC 1, no displacement
// current), add to every run and are taken off first.
TEST_F(SlitTubeJob, DisplacementCurrentCarriesTheRingCurrentThroughTheSlitCapacitor) {
  const double t = UNIT / 4, d = UNIT / 4, H = UNIT, inner = 1.5 * UNIT, outer = 2 * UNIT;
  const double eps = EPS_R * 8.8541878128e-12, mu0 = 4e-7 * M_PI;
  const double middle = (inner + outer) / 2, L = mu0 * middle * middle / H;
  // Resistance of the slit tube along its inner and its outer edge: the
  // current runs between the two, nearer the inner one.
  const double R_inner = (4 * inner - d) / (SIGMA * t * H),
               R_outer = (4 * outer - d) / (SIGMA * t * H);
  // 1 / (w C) equals the midline resistance at this frequency.
  const double w = 2 * d / (eps * t * H * (R_inner + R_outer)), frequency = w / (2 * M_PI);
  const int32_t m = 4;
  const double open = tube_loss({m, 1, true, 1.0}, frequency);
  const double closed = tube_loss({m, 4, false, 1.0}, frequency);
  ASSERT_FALSE(std::isnan(open) || std::isnan(closed)) << read_text_file(path("output"));
  // Without displacement current the slit stops the ring current.
  EXPECT_LT(open, 0.05 * closed);
  const double scales[] = {0.5, 1.0, 2.0, 4.0};
  double x2[4], inverse[4];
  for (int32_t k = 0; k < 4; ++k) {
    const double gap = tube_loss({m, 4, true, scales[k]}, frequency);
    ASSERT_FALSE(std::isnan(gap)) << read_text_file(path("output"));
    const double X = d / (w * eps * scales[k] * t * H) - w * L;
    x2[k] = X * X;
    inverse[k] = 1.0 / (gap - open);
  }
  const double slope = (inverse[0] - inverse[1]) / (x2[0] - x2[1]),
               intercept = inverse[1] - slope * x2[1];
  for (int32_t k = 2; k < 4; ++k)
    EXPECT_NEAR(inverse[k] / (intercept + slope * x2[k]), 1.0, 5e-3) << k;
  // 1 / loss = 2 (R^2 + X^2) / (EMF^2 R): the line's R and EMF are the
  // tube's, the EMF that of the solenoid's uniform field B = mu0 I / H
  // through the midline square.
  const double R = std::sqrt(intercept / slope), emf = std::sqrt(2.0 / (slope * R));
  EXPECT_GT(R, R_inner);
  EXPECT_LT(R, 0.5 * (R_inner + R_outer));
  EXPECT_NEAR(emf / (w * mu0 * CURRENT / H * middle * middle), 1.0, 0.03);
}
