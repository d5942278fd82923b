// Conductivity-temperature curves in whole jobs: the rod of
// examples/heating-bar heated by its own eddy currents against the closed
// form of adiabatic heating with a falling conductivity, converging to
// first order in the step; the conductivity matrices of transient steps and
// of an AC solve at a temperature against the same jobs with that
// temperature's constant conductivity and the AC closed form; the work file
// read back by post-processing; and the runs that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <complex>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../post/result_mesh.h"
#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

const std::string EXAMPLES = std::string(QVX_SOURCE_DIR) + "/examples/";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Rows of the "temperature" work file after its two header lines: time, then
// one temperature per element.
std::vector<std::vector<double>> temperature_rows(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  std::vector<std::vector<double>> rows;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> row;
    for (double v; fields >> v;) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

class ConductivityCurveJobTest : public JobFolderTest {
 protected:
  // Runs the example's job.json as edited in a fresh copy of its folder;
  // returns the exit code.
  int32_t run(const std::string& example, const std::string& job, const std::string& temperatures) {
    write_text_file(path("pre_geom"), read_text_file(EXAMPLES + example + "/pre_geom"));
    write_text_file(path("job.json"), job);
    std::remove(path("temperature").c_str());
    if (!temperatures.empty()) write_text_file(path("temperature.dat"), temperatures);
    return run_batch_job(folder());
  }
  void run_ok(const std::string& example, const std::string& job, const std::string& temperatures) {
    ASSERT_EQ(run(example, job, temperatures), 0) << read_text_file(path("stderr"));
    EXPECT_EQ(read_text_file(path("stderr")), "");
  }
  // The rod's temperatures of the last line of "temperature" of the
  // heating-bar job with steps steps over its 0.4 s (the curve edited as
  // given): those the last step's conductivity came from, i.e. after the
  // heating of the steps before it, at 0.4 s - dt.
  std::vector<double> heated(int32_t steps, const std::string& sigma) {
    std::string job = read_text_file(EXAMPLES + "heating-bar/job.json");
    job = replaced(job, R"("NO_STEPS": [40], "DELTA_TIME": [0.01])",
                   R"("NO_STEPS": [)" + std::to_string(steps) + R"(], "DELTA_TIME": [)" +
                       std::to_string(0.4 / steps) + "]");
    job = replaced(job, R"("OUTPUT_STEP_SET": [[10, 40, 10]])",
                   R"("OUTPUT_STEP_SET": [[)" + std::to_string(steps) + ", " +
                       std::to_string(steps) + ", 1]]");
    job = replaced(job, R"("SIGMA": [1e6, 0])", sigma);
    run_ok("heating-bar", job, read_text_file(EXAMPLES + "heating-bar/temperature.dat"));
    const std::vector<std::vector<double>> rows =
        temperature_rows(read_text_file(path("temperature")));
    // The start line, then one line per step, each with the time and the
    // same elements.
    EXPECT_EQ(rows.size(), static_cast<size_t>(steps + 1));
    for (const std::vector<double>& row : rows) EXPECT_EQ(row.size(), rows[0].size());
    if (rows.empty()) return {};
    return {rows.back().begin() + 1, rows.back().end()};
  }
};

// rho c dT/dt = sigma(T) r^2 (dB/dt)^2 / 4 at every radius of the rod: with a
// constant conductivity each element rises linearly, q t; with sigma0
// (1 - a (T - 20)) it rises by (1 - exp(-a q t)) / a. The explicit heating
// takes each step at its start's conductivity, so the error halves with the
// step.
TEST_F(ConductivityCurveJobTest, HeatedRodFollowsTheAdiabaticClosedFormToFirstOrder) {
  const double a = 1.0 / 80.0;
  const std::vector<double> flat = heated(40, R"("SIGMA": [1e6, 1e6])");
  // The rod's Joule power at a constant conductivity: sigma (dB/dt)^2
  // pi a^4 h / 32 for the quarter slice of height h.
  const std::vector<double> loss =
      values_after(read_text_file(path("output")), "Total Joule heatin loss in regions", 2);
  ASSERT_EQ(loss.size(), 1u);
  const double closed = 1e6 * 1e6 * M_PI * std::pow(0.02, 4) * 0.01 / 32.0;
  EXPECT_NEAR(loss[0], closed, 0.02 * closed);
  std::vector<double> mean_error;
  for (int32_t steps : {20, 40, 80}) {
    const std::vector<double> curve = heated(steps, R"("SIGMA": [1e6, 0])");
    ASSERT_EQ(curve.size(), flat.size());
    double error = 0.0;
    const double t = 0.4 - 0.4 / steps;
    for (size_t e = 0; e < flat.size(); ++e) {
      const double q = (flat[e] - 20.0) / (0.4 - 0.01);
      const double expected = (1.0 - std::exp(-a * q * t)) / a;
      // Within 1.5 % at 20 steps, less with more.
      EXPECT_NEAR(curve[e] - 20.0, expected, 0.015 * expected + 1e-9) << steps << " " << e;
      error += (curve[e] - 20.0 - expected) / static_cast<double>(flat.size());
    }
    mean_error.push_back(error);
  }
  EXPECT_GT(mean_error[0], 0.0);
  for (size_t k = 0; k + 1 < mean_error.size(); ++k) {
    const double ratio = mean_error[k] / mean_error[k + 1];
    EXPECT_GT(ratio, 1.6) << k;
    EXPECT_LT(ratio, 2.4) << k;
  }
}

// A rerun of post-processing alone reads the temperatures of the run back
// from "temperature"; without the file it is refused.
TEST_F(ConductivityCurveJobTest, PostProcessingAloneReadsTheRunsTemperatures) {
  const std::string job = read_text_file(EXAMPLES + "heating-bar/job.json");
  run_ok("heating-bar", job, read_text_file(EXAMPLES + "heating-bar/temperature.dat"));
  const std::vector<double> losses =
      values_after(read_text_file(path("output")), "Total Joule heatin loss in regions", 2);
  ASSERT_EQ(losses.size(), 4u);
  // The rod cools nothing and conducts less as it warms.
  for (size_t k = 0; k + 1 < losses.size(); ++k) EXPECT_GT(losses[k], losses[k + 1]);
  const std::string post_only = replaced(job, R"("PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                          "SOLVE_EQUATION": 1,)",
                                         R"("PRE_PROCESSING": 0, "MAKE_SYSTEM_MATRICES": 0,
                          "SOLVE_EQUATION": 0,)");
  write_text_file(path("job.json"), post_only);
  ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
  EXPECT_EQ(values_after(read_text_file(path("output")), "Total Joule heatin loss in regions", 2),
            losses);
  // A file cut short is refused naming it.
  const std::string work = read_text_file(path("temperature"));
  write_text_file(path("temperature"), work.substr(0, work.rfind('\n', work.size() - 2) + 1));
  EXPECT_NE(run_batch_job(folder()), 0);
  EXPECT_NE(read_text_file(path("stderr")).find("temperature"), std::string::npos);
  // So is the file of another run of the same model: its stamp is not the
  // stamp of this run's system equations.
  const size_t first_end = work.find('\n');
  const size_t stamp_at = work.rfind(' ', first_end) + 1;
  write_text_file(path("temperature"), work.substr(0, stamp_at) + "12345" + work.substr(first_end));
  EXPECT_EQ(run_batch_job(folder()), 2);
  EXPECT_NE(read_text_file(path("stderr")).find("file temperature does not belong to this run"),
            std::string::npos)
      << read_text_file(path("stderr"));
}

// A step solve that does not converge ends the stepping: the steps kept are
// post-processed (the work file holds their temperatures, its header their
// count), and the job ends with the solve's own message and exit code 3.
TEST_F(ConductivityCurveJobTest, AStepThatDoesNotConvergeEndsTheHeatedRunNamingTheSolve) {
  const std::string job =
      replaced(read_text_file(EXAMPLES + "heating-bar/job.json"), R"("ICCG_CONV": 1e-10})",
               R"("ICCG_CONV": 1e-10, "MAX_ITERATIONS": 4})");
  EXPECT_EQ(run("heating-bar", job, read_text_file(EXAMPLES + "heating-bar/temperature.dat")), 3);
  const std::string stderr_text = read_text_file(path("stderr"));
  EXPECT_NE(stderr_text.find("The linear solve of step 1 did not converge"), std::string::npos)
      << stderr_text;
  EXPECT_EQ(stderr_text.find("file temperature"), std::string::npos) << stderr_text;
  const std::string work = read_text_file(path("temperature"));
  const std::vector<std::vector<double>> rows = temperature_rows(work);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(std::stoi(work), 2);
}

// With a native post format the run lists the temperatures and
// conductivities of every step in "temperature_check": each conductivity is
// the curve's at its temperature, and the file read back as the
// temperature input (its native time-series layout) of a run without
// heating gives the heated run's steps, whose losses are those listed.
TEST_F(ConductivityCurveJobTest, TemperatureCheckListsEachStepAndReadsBackAsTheInput) {
  std::string job = read_text_file(EXAMPLES + "heating-bar/job.json");
  job = replaced(job, R"("POST_DATA_FILE": "NONE")", R"("POST_DATA_FILE": "NATIVE")");
  run_ok("heating-bar", job, read_text_file(EXAMPLES + "heating-bar/temperature.dat"));
  const std::vector<double> heated_losses =
      values_after(read_text_file(path("output")), "Total Joule heatin loss in regions", 2);
  const std::string check = read_text_file(path("temperature_check"));
  std::istringstream in(check);
  int32_t steps = 0, rows = 0;
  bool in_block = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("STEP", 0) == 0) ++steps, in_block = false;
    if (line.rfind("EVAL", 0) == 0) {
      in_block = true;
      continue;
    }
    std::istringstream f(line);
    int32_t element = 0;
    double T = 0.0, sigma = 0.0;
    if (in_block && (f >> element >> T >> sigma)) {
      ++rows;
      // Printed to six digits.
      EXPECT_NEAR(sigma, 1e6 * (1.0 - (T - 20.0) / 80.0), 20.0) << line;
    }
  }
  EXPECT_EQ(steps, 40);
  EXPECT_EQ(rows, 40 * 48);
  // No heating: the temperatures come from the listing of the heated run.
  write_text_file(path("temperature.dat"), "40 0 48 0 1 1\n" + check);
  std::string replay = replaced(job, R"("DENSITY": 2000,)", "");
  replay = replaced(replay, R"(, "HEAT_CAPACITY": [500, 500])", "");
  run_ok("heating-bar", replay, "");
  EXPECT_EQ(values_after(read_text_file(path("output")), "Total Joule heatin loss in regions", 2),
            heated_losses);
}

// step -> element -> {temperature, conductivity}
using LISTING = std::map<int, std::map<int, std::vector<double>>>;

// The native listing: steps in order from 1, rows "element T sigma".
LISTING native_listing(const std::string& text) {
  LISTING listing;
  std::istringstream in(text);
  int step = 0;
  bool in_block = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("STEP", 0) == 0) ++step, in_block = false;
    if (line.rfind("EVAL", 0) == 0) {
      in_block = true;
      continue;
    }
    std::istringstream f(line);
    int element = 0;
    double T = 0.0, sigma = 0.0;
    if (in_block && (f >> element >> T >> sigma)) listing[step][element] = {T, sigma};
  }
  return listing;
}

// The element views of a Gmsh result file: "$ElementData", one string tag
// (the view), one real tag (the time), three integer tags (step, components,
// rows), then "id value" rows. Views TEMP-elemental-scalar-1 and -2 give
// the columns; any other element view is a fault of the listing.
LISTING gmsh_listing(const std::string& text) {
  LISTING listing;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line != "$ElementData") continue;
    int tags = 0, step = 0, components = 0, rows = 0;
    std::string view;
    double time = 0.0;
    in >> tags >> std::ws;
    std::getline(in, view);
    in >> tags >> time >> tags >> step >> components >> rows;
    EXPECT_EQ(components, 1) << view;
    const int column = view == "\"TEMP-elemental-scalar-1\"" ? 0 : view == "\"TEMP-elemental-scalar-2\"" ? 1 : -1;
    EXPECT_NE(column, -1) << view;
    for (int r = 0; r < rows; ++r) {
      int id = 0;
      double value = 0.0;
      in >> id >> value;
      std::vector<double>& row = listing[step][id];
      row.resize(2, 0.0);
      if (column >= 0) row[static_cast<size_t>(column)] = value;
    }
  }
  return listing;
}

// The steps of one dataset of "temperature_check.h5", read by h5py.
void add_h5_column(LISTING* listing, const std::string& file, const char* dataset, size_t column) {
  std::string out;
  ASSERT_EQ(run_tool("/usr/bin/python3 " + std::string(QVX_SOURCE_DIR) + "/tests/post/h5_steps.py " + file +
                         " elementalData " + dataset,
                     &out),
            0)
      << out;
  std::istringstream in(out);
  int step = 0, id = 0;
  double value = 0.0;
  while (in >> step >> id >> value) {
    std::vector<double>& row = (*listing)[step][id];
    row.resize(2, 0.0);
    row[column] = value;
  }
}

void expect_same_listing(const LISTING& native, const LISTING& other, const char* format) {
  ASSERT_EQ(other.size(), native.size()) << format;
  for (const auto& [step, rows] : native) {
    const auto at = other.find(step);
    ASSERT_NE(at, other.end()) << format << " step " << step;
    ASSERT_EQ(at->second.size(), rows.size()) << format << " step " << step;
    for (const auto& [element, row] : rows) {
      const auto e = at->second.find(element);
      ASSERT_NE(e, at->second.end()) << format << " step " << step << " element " << element;
      // Both text listings print six digits.
      EXPECT_NEAR(e->second[0], row[0], 1e-5 * std::fabs(row[0])) << format << " step " << step;
      EXPECT_NEAR(e->second[1], row[1], 1e-5 * std::fabs(row[1])) << format << " step " << step;
    }
  }
}

// The Gmsh and HDF5 jobs list the temperatures and conductivities the
// native job lists, for every step and element; Gmsh as two scalar views
// (never a vector of a temperature and a conductivity).
TEST_F(ConductivityCurveJobTest, GmshAndHdf5JobsListTheTemperaturesOfTheNativeJob) {
  if (!python_has("h5py")) GTEST_SKIP() << "h5py is not installed";
  const std::string job = read_text_file(EXAMPLES + "heating-bar/job.json");
  const std::string temperatures = read_text_file(EXAMPLES + "heating-bar/temperature.dat");
  const auto with_format = [&](const char* format) {
    return replaced(job, R"("POST_DATA_FILE": "NONE")", std::string(R"("POST_DATA_FILE": ")") + format + "\"");
  };
  run_ok("heating-bar", with_format("NATIVE"), temperatures);
  const LISTING native = native_listing(read_text_file(path("temperature_check")));
  ASSERT_EQ(native.size(), 40u);
  EXPECT_EQ(native.at(40).size(), 48u);

  run_ok("heating-bar", with_format("GMSH"), temperatures);
  const std::string gmsh = read_text_file(path("temperature_check"));
  EXPECT_EQ(gmsh.rfind("$MeshFormat\n4.1 0 8\n$EndMeshFormat\n", 0), 0u);
  EXPECT_EQ(gmsh.find("vector"), std::string::npos);
  expect_same_listing(native, gmsh_listing(gmsh), "GMSH");

  std::remove(path("temperature_check").c_str());
  run_ok("heating-bar", with_format("HDF5"), temperatures);
  EXPECT_FALSE(std::ifstream(path("temperature_check")).good());
  LISTING h5;
  add_h5_column(&h5, path("temperature_check.h5"), "scalar/Temperature", 0);
  add_h5_column(&h5, path("temperature_check.h5"), "scalar/ElectricConductivity", 1);
  expect_same_listing(native, h5, "HDF5");
  // The listing stays out of the time series the viewer opens.
  EXPECT_EQ(read_text_file(path("post.xmf")).find("temperature_check"), std::string::npos);
}

// Curve at 70 degrees: sigma 3.0e7 between 3.5e7 at 20 and 2.5e7 at 120.
const char* const CURVE_MATERIAL = R"("SIGMA": 3.5e7, "TEMP_DEPEND_SIGMA_ID": 1}})";
const char* const CURVE_BLOCK = R"("21_TempDepend_Sigma_Curve": [{"SIGMA_CURVE_ID": 1,
    "data": {"TEMPERATURE": [20, 120], "SIGMA": [3.5e7, 2.5e7]}}],
  "18_Time_Function": [)";
const char* const AT_70 = "1 1 1 0 0 0\n3\n0.0 70.0\n";

std::string with_curve(const std::string& job) {
  return replaced(replaced(job, R"("SIGMA": 3.5e7}})", CURVE_MATERIAL), R"("18_Time_Function": [)",
                  CURVE_BLOCK);
}

// Every step's R and T carry the conductivity of the temperatures: the
// supply current of switch-on, set by the rod's eddy currents, is that of
// the rod with the constant conductivity of 70 degrees.
TEST_F(ConductivityCurveJobTest, TransientStepsTakeTheConductivityOfTheirTemperatures) {
  const std::string job = read_text_file(EXAMPLES + "switch-on/job.json");
  auto currents = [&] {
    std::vector<double> r;
    std::istringstream in(read_text_file(path("output_real_time")));
    for (std::string line; std::getline(in, line);) {
      std::istringstream f(line);
      int32_t step = 0;
      double time = 0.0, current = 0.0;
      if (f >> step >> time >> current) r.push_back(current);
    }
    return r;
  };
  run_ok("switch-on", with_curve(job), AT_70);
  const std::vector<double> curve = currents();
  run_ok("switch-on", replaced(job, R"("SIGMA": 3.5e7})", R"("SIGMA": 3.0e7})"), "");
  const std::vector<double> constant = currents();
  run_ok("switch-on", job, "");
  const std::vector<double> cold = currents();
  ASSERT_EQ(curve.size(), 20u);
  ASSERT_EQ(constant.size(), curve.size());
  ASSERT_EQ(cold.size(), curve.size());
  for (size_t k = 0; k < curve.size(); ++k)
    EXPECT_NEAR(curve[k], constant[k], 1e-5 * std::fabs(constant[k])) << k;
  // The colder rod holds the current back more (992.8 A at step 20).
  EXPECT_LT(cold.back(), constant.back() - 0.5);
}

// Cycle-average loss of a rod of radius a per length in a long coil:
// pi a H0^2 / sigma Re(k J1(k a) / J0(k a)), k = (1 - j) / delta.
std::complex<double> bessel_j(int32_t order, std::complex<double> z) {
  std::complex<double> term = order == 0 ? 1.0 : z / 2.0, sum = term;
  for (int32_t m = 1; m < 60; ++m) {
    term *= -(z * z / 4.0) / (static_cast<double>(m) * (m + order));
    sum += term;
  }
  return sum;
}

TEST_F(ConductivityCurveJobTest, AcLossAtATemperatureIsTheLossOfItsConductivity) {
  const std::string job = read_text_file(EXAMPLES + "ac-rod/job.json");
  const char* const heading = "Total Joule heatin loss ( 1 cycle average ) in regions";
  run_ok("ac-rod", with_curve(job), AT_70);
  const std::vector<double> curve = values_after(read_text_file(path("output")), heading, 3);
  run_ok("ac-rod", replaced(job, R"("SIGMA": 3.5e7})", R"("SIGMA": 3.0e7})"), "");
  const std::vector<double> constant = values_after(read_text_file(path("output")), heading, 3);
  ASSERT_EQ(curve.size(), 1u);
  EXPECT_EQ(curve, constant);
  const double mu0 = 4e-7 * M_PI, w = 2.0 * M_PI * 50.0, sigma = 3.0e7, radius = 0.02;
  const std::complex<double> k =
      std::complex<double>(1.0, -1.0) / std::sqrt(2.0 / (w * mu0 * sigma));
  const double per_length =
      std::fabs(M_PI * radius * 1e5 * 1e5 / sigma *
                (k * bessel_j(1, k * radius) / bessel_j(0, k * radius)).real());
  // The quarter slice of 1 cm: 2.258 W (2.323 W at 3.5e7, 20 degrees).
  const double closed = per_length * 0.01 / 4.0;
  EXPECT_NEAR(curve[0], closed, 0.01 * closed);
}

struct REFUSED_CASE {
  const char* label;
  const char* example;  // with the curve added to material 3, except heating-bar
  std::vector<std::pair<std::string, std::string>> edits;
  const char* temperatures;
  const char* message;
};

void PrintTo(const REFUSED_CASE& c, std::ostream* os) { *os << c.label; }

class ConductivityCurveRefusalTest : public ConductivityCurveJobTest,
                                     public ::testing::WithParamInterface<REFUSED_CASE> {};

TEST_P(ConductivityCurveRefusalTest, IsRefusedNamingTheMaterialAndWhatToChange) {
  const REFUSED_CASE& c = GetParam();
  std::string job = read_text_file(EXAMPLES + c.example + "/job.json");
  if (std::string(c.example) != "heating-bar") job = with_curve(job);
  for (const auto& edit : c.edits) job = replaced(job, edit.first, edit.second);
  EXPECT_NE(run(c.example, job, c.temperatures), 0);
  const std::string err = read_text_file(path("stderr"));
  EXPECT_NE(err.find("Material 3 follows a conductivity-temperature curve"), std::string::npos)
      << err;
  EXPECT_NE(err.find(c.message), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ConductivityCurveRefusalTest,
    ::testing::Values(
        REFUSED_CASE{"static", "transient-step", {{R"("TRANSIENT": 1)", R"("STATIC": 1)"}}, AT_70,
                     "a static field does not depend on the conductivity"},
        REFUSED_CASE{"ac_heating", "ac-rod",
                     {{R"("SIGMA": [3.5e7, 2.5e7]}}])",
                       R"("SIGMA": [3.5e7, 2.5e7], "HEAT_CAPACITY": [385, 385]},
                          "DENSITY": 8900}])"}},
                     AT_70, "an AC run solves once"},
        // Each time point of the table would overwrite the heated temperatures.
        REFUSED_CASE{"heating_over_a_table_in_time", "heating-bar", {},
                     "2 1 1 0 0 0\n3\n0.0 20.0\n1.0 20.0\n",
                     "time points, each of which would replace them"}),
    [](const ::testing::TestParamInfo<REFUSED_CASE>& info) {
      return std::string(info.param.label);
    });

}  // namespace
