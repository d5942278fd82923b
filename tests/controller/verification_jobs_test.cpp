// Whole jobs through the console program checked against answers known
// without the solver: the resistance of a bar between electrodes, the
// magnetic energy of that bar in its box against the series solution at two
// mesh sizes, the static limit of a transient run after a current step, and
// a B-H curve that is a straight line against the linear material it
// describes, and the infinitely long solenoid, air-cored and with an iron
// rod on a B-H curve, and the field diffusing into a conducting rod after a
// current step.
//
// The geometry is the busbar of examples/: a box of cells of h metres, a
// conductor (material 1) through it along x, fed through its end faces
// (surface 7 at x = L; the current enters at x = 0), air (material 2) and a
// plate (material 3) parallel to the conductor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/solenoid_job.h"

namespace {

struct BOX_GRID {
  int32_t nx, ny, nz;
  double h;
  // Material of cell (j, k) of a cross-section; the same along x.
  std::function<int32_t(int32_t j, int32_t k)> material;
};

int32_t grid_node(const BOX_GRID& g, int32_t i, int32_t j, int32_t k) {
  return (k * (g.ny + 1) + j) * (g.nx + 1) + i + 1;
}

// Hexahedra, and the conductor's end faces at x = L as surface 7.
std::string box_mesh(const BOX_GRID& g) {
  std::ostringstream out;
  out.precision(17);
  out << "GRID\n";
  for (int32_t k = 0; k <= g.nz; ++k)
    for (int32_t j = 0; j <= g.ny; ++j)
      for (int32_t i = 0; i <= g.nx; ++i)
        out << grid_node(g, i, j, k) << " " << i * g.h << " " << j * g.h << " " << k * g.h << "\n";
  out << "-1\nCONC\n";
  int32_t n = 0;
  auto node = [&g](int32_t i, int32_t j, int32_t k) { return grid_node(g, i, j, k); };
  for (int32_t k = 0; k < g.nz; ++k)
    for (int32_t j = 0; j < g.ny; ++j)
      for (int32_t i = 0; i < g.nx; ++i)
        out << ++n << " 308 " << g.material(j, k) << " " << node(i, j, k) << " "
            << node(i + 1, j, k) << " " << node(i + 1, j + 1, k) << " " << node(i, j + 1, k) << " "
            << node(i, j, k + 1) << " " << node(i + 1, j, k + 1) << " " << node(i + 1, j + 1, k + 1)
            << " " << node(i, j + 1, k + 1) << "\n";
  for (int32_t k = 0; k < g.nz; ++k)
    for (int32_t j = 0; j < g.ny; ++j)
      if (g.material(j, k) == 1)
        out << ++n << " 204 7 " << node(g.nx, j, k) << " " << node(g.nx, j + 1, k) << " "
            << node(g.nx, j + 1, k + 1) << " " << node(g.nx, j, k + 1) << "\n";
  out << "-1\n";
  return out.str();
}

struct JOB_SETTINGS {
  std::string analysis = R"("STATIC": 1)";
  std::string steps = R"("NO_STEPS": [1], "DELTA_TIME": [1.0])";
  std::string output_steps = "[[1, 1, 1]]";
  std::string convergence;  // members of "5_Convergence_Conditions"
  std::string plate = R"("MagneticProperty": {"MU": 1})";
  std::string print = R"("MAGNETIC_ENERGY": 1)";
  std::string extra;  // further blocks, each with its leading comma
  double current = 1.0;
};

std::string job_text(const JOB_SETTINGS& s) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << s.analysis << "},\n";
  if (!s.convergence.empty()) out << R"("5_Convergence_Conditions": {)" << s.convergence << "},\n";
  out << R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, )" << s.steps << R"(},
    "9_Output_Step": {"OUTPUT_STEP_SET": )"
      << s.output_steps << R"(},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {)"
      << s.print << R"(},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-6},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1}}, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, )"
      << s.plate << R"(}]},
    "17_Field_Source": [{"PHICOIL": {"SERIES_ID": 1, "data": [{"MAT_IDS": [1], "SMAT_ID": 7,
      "CURRENT": )"
      << s.current << R"(, "SIGMA": 5.8e7}]}}],
    "18_Time_Function": [])"
      << s.extra << "}";
  return out.str();
}

// The last number on the line that holds marker (first such line).
double number_ending(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  if (at == std::string::npos) return NAN;
  const size_t end = text.find('\n', at);
  std::istringstream line(text.substr(at + marker.size(), end - at - marker.size()));
  double value = NAN;
  std::string word;
  while (line >> word) {
    char* stop = nullptr;
    const double v = std::strtod(word.c_str(), &stop);
    if (stop != word.c_str() && *stop == '\0') value = v;
  }
  return value;
}

double total_energy(const std::string& output) {
  const std::vector<double> values = total_energies(output);
  return values.empty() ? NAN : values.front();
}

class VerificationJobTest : public JobFolderTest {
 protected:
  // Runs the job in the test folder; returns "output" when the job ended
  // normally, and fails the test otherwise.
  std::string run(const BOX_GRID& grid, const JOB_SETTINGS& settings) {
    write_text_file(path("pre_geom"), box_mesh(grid));
    write_text_file(path("job.json"), job_text(settings));
    EXPECT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
    return read_text_file(path("output"));
  }
};

constexpr double sigma_bar = 5.8e7;

// A bar of 4 x 1 x 1 units in a box of 4 x 3 x 3, at two mesh sizes: the
// potential problem's solution is linear along the bar, which the elements
// hold exactly, so R = L / (sigma A) at round-off on the coarse mesh already
// and on the fine one.
TEST_F(VerificationJobTest, BarBetweenElectrodesHasResistanceLOverSigmaA) {
  const double unit = 0.01;
  for (int32_t m : {1, 2}) {
    SCOPED_TRACE(m);
    BOX_GRID grid{4 * m, 3 * m, 3 * m, unit / m,
                  [m](int32_t j, int32_t k) { return j / m == 1 && k / m == 1 ? 1 : 2; }};
    const std::string output = run(grid, JOB_SETTINGS{});
    const double r = number_ending(output, "Phi_coil resistance (calculated from conductance )");
    const double exact = (4 * unit) / (sigma_bar * unit * unit);
    EXPECT_NEAR(r / exact, 1.0, 1e-5) << output;
    // At 1 A the Joule loss of the source is the resistance.
    const std::vector<double> loss = values_after(output, "*** Joule loss in sources", 1);
    ASSERT_EQ(loss.size(), 1u);
    EXPECT_NEAR(loss[0] / exact, 1.0, 1e-4);
  }
}

// The field of the bar of the resistance case, 3 x 3 cm box, 1 x 1 cm bar
// in its middle, 1 A: the walls hold A_x = 0 and the current is uniform and
// along x, so A = A_x(y, z) solves the two-dimensional Poisson problem of a
// rectangle. Its energy per length, (1/2) int A J dS, is the double sine
// series below. The edge elements' energy error falls as h^2: halving h
// divides it by four.
double rectangle_bar_energy_per_length(double width, double a, double b, double current) {
  const double mu0 = 4e-7 * M_PI;
  const double J = current / ((b - a) * (b - a));
  double sum = 0.0;
  for (int32_t m = 1; m < 600; ++m) {
    const double km = m * M_PI / width;
    const double sm = (std::cos(km * a) - std::cos(km * b)) / km;
    if (std::fabs(sm) < 1e-300) continue;
    for (int32_t n = 1; n < 600; ++n) {
      const double kn = n * M_PI / width;
      const double sn = (std::cos(kn * a) - std::cos(kn * b)) / kn;
      const double j_mn = 4.0 / (width * width) * J * sm * sn;
      sum += mu0 * j_mn * j_mn / (km * km + kn * kn);
    }
  }
  return 0.5 * sum * width * width / 4.0;
}

TEST_F(VerificationJobTest, BarFieldEnergyConvergesAtSecondOrder) {
  const double unit = 0.01;
  const double exact = unit * rectangle_bar_energy_per_length(3 * unit, unit, 2 * unit, 1.0);
  std::vector<double> errors;
  for (int32_t m : {4, 8}) {
    SCOPED_TRACE(m);
    BOX_GRID grid{m, 3 * m, 3 * m, unit / m,
                  [m](int32_t j, int32_t k) { return j / m == 1 && k / m == 1 ? 1 : 2; }};
    errors.push_back(std::fabs(total_energy(run(grid, JOB_SETTINGS{})) / exact - 1.0));
  }
  // h = 2.5 mm: 1.8 %; h = 1.25 mm: 0.44 %.
  EXPECT_LT(errors[0], 0.025);
  const double ratio = errors[0] / errors[1];
  EXPECT_GT(ratio, 3.5) << errors[0] << " " << errors[1];
  EXPECT_LT(ratio, 4.5) << errors[0] << " " << errors[1];
}

// The busbar cross-section: conductor at j = 1, k = 1..2; plate at j = 4,
// k = 1..2; 4 x 6 x 4 cells of 1 cm. The loop between them (x = 1..2 cm,
// y = 3..4 cm, z = 2 cm) measures the field in the gap.
BOX_GRID busbar_grid() {
  return BOX_GRID{4, 6, 4, 0.01, [](int32_t j, int32_t k) {
                    if (k < 1 || k > 2) return 2;
                    return j == 1 ? 1 : j == 4 ? 3 : 2;
                  }};
}

const char* const busbar_loop = R"("MAG_FLUX": {"LOOP_NODES": [[87, 88, 93, 92, 87]]})";

// After a current step, the eddy currents of a conducting plate decay and
// the field settles at the static one: the plate's Joule loss falls at every
// step until it is gone, the screened field of the first step holds less
// energy than the static field, and the energy of the last step is the
// static energy. 20 backward Euler steps of 1 ms: the slowest plate mode
// decays in a few milliseconds. (Energy, not a loop flux: a loop that
// touches a conductor sees the conductor's own gauge of A.)
TEST_F(VerificationJobTest, FieldAfterCurrentStepSettlesAtTheStaticField) {
  JOB_SETTINGS statics;
  statics.current = 100.0;
  const double static_energy = total_energy(run(busbar_grid(), statics));
  ASSERT_GT(static_energy, 0.0);

  JOB_SETTINGS transient = statics;
  transient.analysis = R"("TRANSIENT": 1)";
  transient.convergence = R"("THETA": 1)";
  transient.steps = R"("NO_STEPS": [20], "DELTA_TIME": [0.001])";
  transient.output_steps = "[[1, 20, 1]]";
  transient.plate =
      R"("MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": 3.5e7}})";
  transient.print = R"("MAGNETIC_ENERGY": 1, "HEAT": 1)";
  const std::string output = run(busbar_grid(), transient);
  const std::vector<double> energy = total_energies(output);
  const std::vector<double> loss = values_after(output, "Total Joule heatin loss in regions", 1);
  ASSERT_EQ(loss.size(), 20u) << output;
  EXPECT_GT(loss[0], 0.0);
  for (size_t n = 1; n < loss.size(); ++n)
    if (loss[n - 1] > 1e-6 * loss[0]) {
      EXPECT_LT(loss[n], loss[n - 1]) << n;
    }
  EXPECT_LT(loss.back(), 1e-6 * loss[0]);
  ASSERT_EQ(energy.size(), 20u) << output;
  EXPECT_LT(energy[0], 0.99 * static_energy);
  EXPECT_NEAR(energy.back() / static_energy, 1.0, 1e-3);
}

// A B-H curve that is the straight line B = 1000 mu0 H, solved by Newton
// iterations, must give the field of the linear material MU 1000: the same
// energy and gap flux.
TEST_F(VerificationJobTest, StraightBHCurveSolvedByNewtonIsTheLinearMaterial) {
  JOB_SETTINGS linear;
  linear.current = 100.0;
  linear.plate = R"("MagneticProperty": {"MU": 1000})";
  linear.print = std::string(R"("MAGNETIC_ENERGY": 1, )") + busbar_loop;
  const std::string linear_output = run(busbar_grid(), linear);

  JOB_SETTINGS curve = linear;
  const double mu = 1000 * 4e-7 * M_PI;
  std::ostringstream bh;
  bh.precision(17);
  bh << R"(, "20_BH_Curve": [{"BH_CURVE_ID": 1, "data": {"H": [0, 1000, 1e6], "B": [0, )"
     << mu * 1000 << ", " << mu * 1e6 << "]}}]";
  curve.analysis = R"("STATIC": 1, "NON_LINEAR": 1)";
  curve.convergence = R"("5_2_Nonlinear_Convergence_Condition": {"NON_LINEAR_CONV": 1e-6,
      "NO_ITERATIONS": 10, "NON_LINEAR_METHOD": 0})";
  curve.plate = R"("MagneticProperty": {"BH_CURVE_ID": 1})";
  curve.extra = bh.str();
  const std::string output = run(busbar_grid(), curve);

  const double w_linear = total_energy(linear_output);
  const double w_curve = total_energy(output);
  EXPECT_NEAR(w_curve / w_linear, 1.0, 1e-4) << output;
  const std::vector<double> flux_linear = values_after(linear_output, "flux (Wb)", 0);
  const std::vector<double> flux_curve = values_after(output, "flux (Wb)", 0);
  ASSERT_EQ(flux_curve.size(), 1u);
  ASSERT_EQ(flux_linear.size(), 1u);
  EXPECT_NEAR(flux_curve[0] / flux_linear[0], 1.0, 1e-4);
  // The inner solves stop at a tolerance relative to the outer error, so the
  // outer iterations converge linearly even here; they must converge
  // before their limit.
  const double iterations = number_ending(output, "Total number of nonlinear interations:");
  EXPECT_GE(iterations, 2.0) << output;
  EXPECT_LT(iterations, 10.0) << output;
}

class SolenoidJobTest : public VerificationJobTest {
 protected:
  std::string run_solenoid(const SOLENOID_GRID& g, const SOLENOID_SETTINGS& s) {
    write_text_file(path("pre_geom"), solenoid_mesh(g));
    write_text_file(path("job.json"), solenoid_job(g, s));
    EXPECT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
    return read_text_file(path("output"));
  }
};

// The current per height is the same at any cut of the winding, and the
// field it drives in the rod and the air outside is uniform, which the
// elements hold: B in the rod is mu0 I / H to the solver's tolerance at both
// mesh sizes, and no flux passes outside.
TEST_F(SolenoidJobTest, AirSolenoidHasMu0NIInsideAndNoFieldOutside) {
  const double unit = 0.01, current = 100.0;
  const double b0 = 4e-7 * M_PI * current / unit;
  for (int32_t m : {1, 2}) {
    SCOPED_TRACE(m);
    const SOLENOID_GRID g{m, unit};
    SOLENOID_SETTINGS s;
    s.current = current;
    const std::string output = run_solenoid(g, s);
    const std::vector<double> flux = flux_loop_table(output);
    ASSERT_EQ(flux.size(), 2u) << output;
    const double inside = flux[0] / (4 * unit * unit);
    // The listing holds six figures.
    EXPECT_NEAR(inside / b0, 1.0, 2e-5) << output;
    EXPECT_LT(std::fabs(flux[1] / (unit * unit)), 1e-6 * b0) << output;
  }
}

// The coil's load vector and the element fields take each local edge's
// direction from the element: with half the elements running their edges
// against the global ones the field is the same, mu0 I / H along +z.
TEST_F(SolenoidJobTest, ElementsWithReversedEdgesGiveTheSameField) {
  const double unit = 0.01, current = 100.0;
  SOLENOID_GRID g{2, unit};
  g.turned = true;
  SOLENOID_SETTINGS s;
  s.current = current;
  const std::vector<double> flux = flux_loop_table(run_solenoid(g, s));
  ASSERT_EQ(flux.size(), 2u);
  EXPECT_NEAR(flux[0] / (4 * unit * unit) / (4e-7 * M_PI * current / unit), 1.0, 2e-5);
  EXPECT_LT(std::fabs(flux[1]), 1e-6 * std::fabs(flux[0]));
}

// The same with an iron rod on a B-H curve, solved by Newton iterations:
// H in the rod is still I / H, whatever the iron, so B there is the curve's
// B at that H. 100 A over 1 cm is 10^4 A/m, a point of the table, where
// every interpolation of the curve gives the tabled 1.7 T.
TEST_F(SolenoidJobTest, IronRodOnBHCurveHasTheCurvesBAtHEqualNI) {
  const double unit = 0.01;
  for (int32_t m : {1, 2}) {
    SCOPED_TRACE(m);
    const SOLENOID_GRID g{m, unit};
    SOLENOID_SETTINGS s;
    s.current = 100.0;
    s.analysis = R"("STATIC": 1, "NON_LINEAR": 1)";
    s.convergence = R"("5_2_Nonlinear_Convergence_Condition": {"NON_LINEAR_CONV": 1e-8,
        "NO_ITERATIONS": 30, "NON_LINEAR_METHOD": 0})";
    s.rod = R"("MagneticProperty": {"BH_CURVE_ID": 1})";
    s.extra = R"(, "20_BH_Curve": [{"BH_CURVE_ID": 1, "data": {
        "H": [0, 200, 1000, 10000, 100000], "B": [0, 1.0, 1.4, 1.7, 1.9]}}])";
    const std::string output = run_solenoid(g, s);
    const std::vector<double> flux = flux_loop_table(output);
    ASSERT_EQ(flux.size(), 2u) << output;
    EXPECT_NEAR(flux[0] / (4 * unit * unit) / 1.7, 1.0, 2e-5) << output;
    EXPECT_LT(std::fabs(flux[1] / (unit * unit)), 1e-5) << output;
  }
}

// After a current step the field diffuses into a conducting rod of side L
// from its surface, where B is mu0 I / H at once. Its flux is the double
// sine series of the square, each mode decaying at
// lambda = pi^2 (m^2 + n^2) / (mu0 sigma L^2); backward Euler takes each mode
// by (1 + lambda dt)^-k, so against that discrete series the error left is
// the mesh's, and it shrinks as h does.
double square_rod_flux_ratio(double L, double sigma, double dt, int32_t steps) {
  const double mu0 = 4e-7 * M_PI;
  double sum = 0.0;
  for (int32_t m = 1; m < 400; m += 2)
    for (int32_t n = 1; n < 400; n += 2) {
      const double lambda = M_PI * M_PI * (m * m + n * n) / (mu0 * sigma * L * L);
      sum += 64.0 / (std::pow(M_PI, 4) * m * m * n * n) * std::pow(1.0 + lambda * dt, -steps);
    }
  return 1.0 - sum;
}

TEST_F(SolenoidJobTest, FluxDiffusesIntoAConductingRodAsTheSquaresSeries) {
  const double unit = 0.01, current = 100.0, sigma = 1e6, L = 2 * unit;
  const double b0 = 4e-7 * M_PI * current / unit;
  const double tau = 4e-7 * M_PI * sigma * L * L / (2 * M_PI * M_PI);  // slowest mode
  const double dt = tau / 5;
  // Flux over the steady flux minus the series, per step (h = 5 mm, then
  // 2.5 mm): -0.064 -0.043 -0.029 -0.021 -0.015, then -0.020 -0.010 -0.0065
  // -0.0046 -0.0034; steep at the first step, second order by the fifth.
  std::vector<std::vector<double>> errors;
  for (int32_t m : {2, 4}) {
    SCOPED_TRACE(m);
    const SOLENOID_GRID g{m, unit};
    SOLENOID_SETTINGS s;
    s.current = current;
    s.analysis = R"("TRANSIENT": 1)";
    s.convergence = R"("THETA": 1)";
    std::ostringstream steps;
    steps.precision(17);
    steps << R"("NO_STEPS": [5], "DELTA_TIME": [)" << dt << "]";
    s.steps = steps.str();
    s.output_steps = "[[1, 5, 1]]";
    std::ostringstream rod;
    rod << R"("MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": )"
        << sigma << "}}";
    s.rod = rod.str();
    const std::string output = run_solenoid(g, s);
    errors.emplace_back();
    for (int32_t k = 1; k <= 5; ++k) {
      const std::vector<double> flux = flux_loop_table(output, k - 1);
      ASSERT_EQ(flux.size(), 2u) << output;
      errors.back().push_back(
          std::fabs(flux[0] / (L * L * b0) - square_rod_flux_ratio(L, sigma, dt, k)));
    }
  }
  for (size_t k = 0; k < 5; ++k) EXPECT_LT(errors[1][k], 0.5 * errors[0][k]) << k;
  EXPECT_LT(errors[1][4], 0.005);
  EXPECT_GT(errors[0][4] / errors[1][4], 3.5);
}

// The "Total" rows of every table under heading, in the order listed.
std::vector<double> table_totals(const std::string& output, const std::string& heading) {
  std::vector<double> totals;
  for (size_t at = output.find(heading); at != std::string::npos;
       at = output.find(heading, at + 1)) {
    const size_t row = output.find("Total", at + heading.size());
    if (row == std::string::npos) break;
    totals.push_back(std::stod(output.substr(row + 5, 40)));
  }
  return totals;
}

// A current step into the conducting rod, listed step by step and then
// averaged over stored steps: every average is the mean of the per-step
// values of its interval, for whole periods (AVERAGE 1: steps 1-4 and 5-8
// of the set {1, 8, 4}) and first halves (AVERAGE -1: steps 1-2 and 5-6).
// The Joule loss falls while the flux diffuses in and the energy rises, so
// a wrong interval or a missing step would move the means.
TEST_F(SolenoidJobTest, AveragesOverStoredStepsAreTheMeansOfThePerStepValues) {
  const double unit = 0.01, sigma = 1e6, L = 2 * unit;
  const double tau = 4e-7 * M_PI * sigma * L * L / (2 * M_PI * M_PI);
  const SOLENOID_GRID g{2, unit};
  SOLENOID_SETTINGS s;
  s.current = 100.0;
  s.analysis = R"("TRANSIENT": 1)";
  s.convergence = R"("THETA": 1)";
  std::ostringstream steps;
  steps.precision(17);
  steps << R"("NO_STEPS": [8], "DELTA_TIME": [)" << tau / 5 << "]";
  s.steps = steps.str();
  std::ostringstream rod;
  rod << R"("MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": )"
      << sigma << "}}";
  s.rod = rod.str();
  s.print = R"("HEAT": 1, "MAGNETIC_ENERGY": 1, )";
  const std::string heat = "Total Joule heatin loss in regions";
  const std::string energy = "Total magnetic energy in regions";

  s.output_files = R"("POST_DATA_FILE": "NONE", "WIDE": 1)";
  // The averages weigh every step with its backward difference, which the
  // per-step listing takes with TIME_DIFF 1.
  s.output_steps = R"([[1, 8, 1]], "TIME_DIFF": 1)";
  const std::string per_step = run_solenoid(g, s);
  const std::vector<double> q = table_totals(per_step, heat), w = table_totals(per_step, energy);
  ASSERT_EQ(q.size(), 8u) << per_step;
  ASSERT_EQ(w.size(), 8u);
  EXPECT_GT(q[0], 2 * q[7]);
  EXPECT_GT(w[7], w[0]);

  // The set {1, 12, 4} asks for a third period, steps 9-12, that the run
  // did not store: the listing says so after the two it could average.
  const struct {
    int32_t average;
    const char* set;
    int32_t first[2], length;
    bool short_of_steps;
  } cases[] = {{1, "[[1, 8, 4]]", {1, 5}, 4, false},
               {-1, "[[1, 8, 4]]", {1, 5}, 2, false},
               {1, "[[1, 12, 4]]", {1, 5}, 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    SCOPED_TRACE(c.average);
    s.output_files =
        R"("POST_DATA_FILE": "NONE", "WIDE": 1, "AVERAGE": )" + std::to_string(c.average);
    s.output_steps = c.set;
    const std::string averaged = run_solenoid(g, s);
    const std::vector<double> qa = table_totals(averaged, heat),
                              wa = table_totals(averaged, energy);
    ASSERT_EQ(qa.size(), 2u) << averaged;
    ASSERT_EQ(wa.size(), 2u);
    EXPECT_EQ(averaged.find("Step No."), std::string::npos);
    for (int32_t k = 0; k < 2; ++k) {
      double qm = 0.0, wm = 0.0;
      for (int32_t n = 0; n < c.length; ++n) {
        qm += q[static_cast<size_t>(c.first[k] - 1 + n)] / c.length;
        wm += w[static_cast<size_t>(c.first[k] - 1 + n)] / c.length;
      }
      EXPECT_NEAR(qa[static_cast<size_t>(k)], qm, 1e-7 * qm) << k;
      EXPECT_NEAR(wa[static_cast<size_t>(k)], wm, 1e-7 * wm) << k;
      char banner[80];
      std::snprintf(banner, sizeof banner, "Averages over steps %5d to %5d", c.first[k],
                    c.first[k] + c.length - 1);
      EXPECT_NE(averaged.find(banner), std::string::npos) << banner;
    }
    EXPECT_EQ(averaged.find("time step 9 cannot be read from file_solutions") != std::string::npos,
              c.short_of_steps);
  }
}

}  // namespace
