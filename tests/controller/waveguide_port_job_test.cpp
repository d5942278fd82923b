// A waveguide port through the console program: a section of rectangular
// guide (A = 20 mm, B = 10 mm, length L = 30 mm, air), its walls and its
// far end held by B.n = 0 planes (n x A = 0: perfect conductors), fed at
// z = 0 by a TE10 port on a current supply of 1 A. The port sees the
// shorted section as the reactance j Z_TE tan(beta L) of transmission-line
// theory; with MATCHING 1 the mode's wave impedance Z_TE is the supply's
// source resistance, so the supply voltage is (Z_TE + j Z_TE tan(beta L)) I.
// Below cut-off the mode decays as exp(-alpha z): the section is the
// inductance (omega mu0 / alpha) tanh(alpha L), and the matched port adds
// its own j omega mu0 / alpha as self-inductance. A voltage supply drives
// the current that this impedance gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

constexpr double PI = 3.141592653589793;
constexpr double C0 = 299792458.0;
constexpr double MU0 = 4e-7 * PI;
constexpr double A = 0.02, B = 0.01, L = 0.03;

// Hexahedra of the section, cells of A / nx, B / ny and L / nz; the faces
// z = 0 are the port (surface id 5).
std::string guide_mesh(int32_t nx, int32_t ny, int32_t nz) {
  auto node = [&](int32_t i, int32_t j, int32_t k) { return (k * (ny + 1) + j) * (nx + 1) + i + 1; };
  std::ostringstream out;
  out.precision(17);
  out << "GRID\n";
  for (int32_t k = 0; k <= nz; ++k)
    for (int32_t j = 0; j <= ny; ++j)
      for (int32_t i = 0; i <= nx; ++i)
        out << node(i, j, k) << " " << i * A / nx << " " << j * B / ny << " " << k * L / nz << "\n";
  out << "-1\nCONC\n";
  int32_t e = 0;
  for (int32_t k = 0; k < nz; ++k)
    for (int32_t j = 0; j < ny; ++j)
      for (int32_t i = 0; i < nx; ++i) {
        out << ++e << " 308 1";
        for (int32_t layer = 0; layer < 2; ++layer)
          out << " " << node(i, j, k + layer) << " " << node(i + 1, j, k + layer) << " "
              << node(i + 1, j + 1, k + layer) << " " << node(i, j + 1, k + layer);
        out << "\n";
      }
  for (int32_t j = 0; j < ny; ++j)
    for (int32_t i = 0; i < nx; ++i)
      out << ++e << " 204 5 " << node(i, j, 0) << " " << node(i + 1, j, 0) << " "
          << node(i + 1, j + 1, 0) << " " << node(i, j + 1, 0) << "\n";
  out << "-1\n";
  return out.str();
}

std::string guide_job(double frequency, int32_t matching, int32_t supply) {
  char f[32];
  std::snprintf(f, sizeof f, "%.17g", frequency);
  return std::string(R"j({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": 1},
    "2_Analysis_Type": {"AC": 4},
    "8_2_Calculation_Frequency": {"FREQUENCY": )j") +
         f + R"j(, "INITIAL_PHASE": 0, "LAST_PHSE": 90, "PHASE_INTERVAL": 90},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "12_Geometry": {"GEOMETRY": 0, "COORDINATE": [{"COORD_ID": 1, "TYPE": 1,
      "XYZ0": [0.01, 0.005, 0], "EX_XYZ": [1, 0, 0], "EZ_XYZ": [0, 0, 1]}]},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 1, "DISTANCE_JUDGE": 1e-6,
      "DIRICHLET_PLANE": {"CXYZ": [[1, 0, 0, 0, 0], [1, 0, 0, 0.02, 0], [0, 1, 0, 0, 0],
                                   [0, 1, 0, 0.01, 0], [0, 0, 1, 0.03, 0]]}},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1}, "ElectricProperty": {"permittivity": {"EPS": 1}}}],
      "16_2_2D_Element_Properties": [{"SMAT_ID": 5}]},
    "17_Field_Source": [
      {"WGMODE": {"SERIES_ID": 1, "SMAT_ID": 5, "COORD_ID": 1, "TYPE": 1, "MATCHING": )j" +
         std::to_string(matching) + R"j(,
                  "TE(0)_T(1)": 0, "A": 0.02, "B": 0.01, "M": 1, "N": 0}},
      {"CIRCUIT": {"SERIES_IDS": [1], "CONNECTION_MATRIX": {"IN_CON": 1},
                   "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": )j" +
         std::to_string(supply) + R"j(, "TIME_ID": 1}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1, "PHASE": 0}]})j";
}

// The supply current and voltage of the "Power Sources" rows at the phases
// 0 and 90 degrees: Re and -Im of each.
std::vector<double> supply_rows(const std::string& output) {
  std::vector<double> voltages;
  for (size_t at = output.find("***  Power Sources"); at != std::string::npos;
       at = output.find("***  Power Sources", at + 1)) {
    std::istringstream rows(output.substr(at));
    std::string line;
    std::getline(rows, line);
    std::getline(rows, line);
    int32_t id = 0;
    double current = 0, voltage = 0;
    if (rows >> id >> current >> voltage) voltages.insert(voltages.end(), {current, voltage});
  }
  return voltages;
}

class WaveguidePortJob : public JobFolderTest {
 protected:
  // Re and Im of the supply's voltage (supply 0, current driven) or current
  // (supply 1, voltage driven) on the mesh of cells h / refinement.
  std::vector<double> run(double frequency, int32_t matching, int32_t refinement,
                          int32_t supply = 0) {
    write_text_file(path("pre_geom"), guide_mesh(8 * refinement, 4 * refinement, 12 * refinement));
    write_text_file(path("job.json"), guide_job(frequency, matching, supply));
    EXPECT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
    const std::vector<double> v = supply_rows(read_text_file(path("output")));
    EXPECT_EQ(v.size(), 4u);
    const size_t k = supply == 0 ? 1 : 0;
    return v.size() == 4 ? std::vector<double>{v[k], -v[k + 2]} : std::vector<double>{0, 0};
  }
};

// Above cut-off (10 GHz; TE10 cuts off at 7.49 GHz): Z_TE = 569.06 ohm,
// X = Z_TE tan(beta L) = 928.41 ohm; the reactance converges to it at
// second order (errors -10.1 %, -2.7 %), the resistance is Z_TE, and
// without MATCHING the lossless section has none. Below cut-off (5 GHz) the
// whole voltage is reactive: (omega mu0 / alpha) (1 + tanh(alpha L)).
TEST_F(WaveguidePortJob, ShortedGuideSectionGivesTheReactanceOfTheLineTheory) {
  const double f = 1e10, omega = 2 * PI * f, k0 = omega / C0;
  const double beta = std::sqrt(k0 * k0 - (PI / A) * (PI / A));
  const double z_te = MU0 * omega / beta, x = z_te * std::tan(beta * L);
  double errors[2];
  for (const int32_t refinement : {1, 2}) {
    const std::vector<double> v = run(f, 1, refinement);
    EXPECT_NEAR(v[0], z_te, 1e-5 * z_te);
    errors[refinement - 1] = std::fabs(v[1] - x) / x;
  }
  EXPECT_LT(errors[1], 0.035);
  EXPECT_GT(errors[0] / errors[1], 3.0) << errors[0] << " " << errors[1];
  // A voltage supply of 1 V drives the current 1 V / (R + j X) of the same
  // mesh's impedance, through the coupling rows of the port's series.
  const std::vector<double> z = run(f, 1, 2);
  const std::vector<double> i = run(f, 1, 2, 1);
  const double z2 = z[0] * z[0] + z[1] * z[1];
  EXPECT_NEAR(i[0], z[0] / z2, 1e-4 / std::sqrt(z2));
  EXPECT_NEAR(i[1], -z[1] / z2, 1e-4 / std::sqrt(z2));
  const std::vector<double> unmatched = run(f, 0, 2);
  EXPECT_LT(std::fabs(unmatched[0]), 1e-3 * x);
  EXPECT_NEAR(unmatched[1], x, 0.035 * x);

  const double f_low = 5e9, w_low = 2 * PI * f_low, k_low = w_low / C0;
  const double alpha = std::sqrt((PI / A) * (PI / A) - k_low * k_low);
  const double z_low = MU0 * w_low / alpha;
  const std::vector<double> low = run(f_low, 1, 2);
  EXPECT_LT(std::fabs(low[0]), 1e-3 * z_low);
  EXPECT_NEAR(low[1], z_low * (1 + std::tanh(alpha * L)), 0.02 * z_low);
}

}  // namespace
