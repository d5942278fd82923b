// The post-processing of stored transient steps as whole jobs: the time
// derivative by TIME_DIFF over the stored steps, whichever of them the solve
// kept.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "post/result_mesh.h"
#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/native_disp_record.h"
#include "support/solenoid_job.h"

namespace {

class StoredStepPostTest : public JobFolderTest {
 protected:
  std::string run_solenoid(const SOLENOID_GRID& g, const SOLENOID_SETTINGS& s) {
    write_text_file(path("pre_geom"), solenoid_mesh(g));
    write_text_file(path("job.json"), solenoid_job(g, s));
    EXPECT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
    return read_text_file(path("output"));
  }
};

// The "Total" rows of the Joule-loss tables, in the order listed.
std::vector<double> joule_losses(const std::string& output) {
  const std::string heading = "Total Joule heatin loss in regions";
  std::vector<double> totals;
  for (size_t at = output.find(heading); at != std::string::npos;
       at = output.find(heading, at + 1)) {
    const size_t row = output.find("Total", at + heading.size());
    if (row == std::string::npos) break;
    totals.push_back(std::stod(output.substr(row + 5, 40)));
  }
  return totals;
}

// A current step into the conducting rod of the solenoid, listed at steps
// 2, 5 and 8. With RESTART_FILE_OPTION 1 the solve stores only the output
// steps and the steps their time derivative takes, and the losses are those
// of the run that stored every step, for TIME_DIFF 1 (backward difference)
// and 3 (central). The eddy currents die away, so the rate falls from step
// to step and the central difference, the mean of the backward differences
// at n and n + 1, gives the smaller loss, except at the last step of the
// run.
TEST_F(StoredStepPostTest, LossesOfStoredOutputStepsAreThoseOfTheRunThatStoredAll) {
  const double unit = 0.01, sigma = 1e6, L = 2 * unit;
  const double tau = 4e-7 * M_PI * sigma * L * L / (2 * M_PI * M_PI);
  const SOLENOID_GRID g{1, unit};
  SOLENOID_SETTINGS s;
  s.current = 100.0;
  s.analysis = R"("TRANSIENT": 1)";
  s.convergence = R"("THETA": 1)";
  std::ostringstream steps, rod;
  steps.precision(17);
  steps << R"("NO_STEPS": [8], "DELTA_TIME": [)" << tau / 5 << "]";
  s.steps = steps.str();
  rod << R"("MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": )"
      << sigma << "}}";
  s.rod = rod.str();
  s.print = R"("HEAT": 1, )";
  s.output_files = R"("POST_DATA_FILE": "NONE", "WIDE": 1)";
  std::vector<double> by_scheme[4];
  for (int32_t time_diff : {1, 3}) {
    for (int32_t restart : {0, 1}) {
      SCOPED_TRACE(time_diff);
      SCOPED_TRACE(restart);
      s.output_steps = "[[2, 8, 3]], \"TIME_DIFF\": " + std::to_string(time_diff) +
                       ", \"RESTART_FILE_OPTION\": " + std::to_string(restart);
      const std::string output = run_solenoid(g, s);
      const std::vector<double> q = joule_losses(output);
      ASSERT_EQ(q.size(), 3u) << output;
      if (restart == 0) {
        by_scheme[time_diff] = q;
        continue;
      }
      for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(q[k], by_scheme[time_diff][k], 1e-9 * q[k]) << k;
    }
  }
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_LT(by_scheme[3][k], by_scheme[1][k]) << k;
    EXPECT_GT(by_scheme[3][k], 0.1 * by_scheme[1][k]) << k;
  }
  // Step 8 ends the run: it has no step after it and keeps its backward
  // difference.
  EXPECT_NEAR(by_scheme[3][2], by_scheme[1][2], 1e-12 * by_scheme[1][2]);
}

// A static run of the solenoid over three load steps, its winding's current
// rising 100 A a step from a current supply: each load step is a state of
// its own, so the conducting rod carries no eddy current at any of them
// (the difference of the steps' fields is no rate). Averaged over the three
// steps (AVERAGE 1) the period is the three steps' length.
TEST_F(StoredStepPostTest, StaticLoadStepsCarryNoEddyCurrentAndAverageOverTheirWholeLength) {
  const SOLENOID_GRID g{1, 0.01};
  SOLENOID_SETTINGS s;
  s.steps = R"("NO_STEPS": [3], "DELTA_TIME": [1.0])";
  s.output_steps = "[[1, 3, 1]]";
  s.rod = R"("MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": 1e6}})";
  s.print = R"("HEAT": 1, "MAGNETIC_ENERGY": 1, )";
  s.output_files = R"("POST_DATA_FILE": "NONE", "WIDE": 1)";
  s.sources = R"(, {"CIRCUIT": {"SERIES_IDS": [1], "INDUCTANCE_MATRIX": {"IN_IND": 2},
      "RESISTANCE_MATRIX": {"IN_RES": 2}, "CONNECTION_MATRIX": {"IN_CON": 1},
      "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 0, "TIME_ID": 1}]}})";
  s.time_functions = R"({"TIME_ID": 1, "OPTION": 0, "C0": 0, "C1": 100, "TEXP": 0})";
  const std::string steps = run_solenoid(g, s);
  const std::vector<double> heat =
      output_json_totals(read_text_file(path("output.json")), "heat", "heatData", "heat");
  const std::vector<double> energy = total_energies(steps);
  ASSERT_EQ(heat.size(), 3u) << steps;
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(heat[k], 0.0) << "step " << k + 1;
  // The steps do differ: the energy goes with the square of the current.
  ASSERT_EQ(energy.size(), 3u) << steps;
  EXPECT_NEAR(energy[2], 9.0 * energy[0], 1e-4 * energy[2]);
  s.output_steps = "[[1, 3, 3]]";
  s.output_files = R"("POST_DATA_FILE": "NONE", "WIDE": 1, "AVERAGE": 1)";
  const std::string output = run_solenoid(g, s);
  const size_t banner = output.find("Period");
  ASSERT_NE(banner, std::string::npos) << output;
  EXPECT_DOUBLE_EQ(std::stod(output.substr(banner + 6, 30)), 3.0);
}

}  // namespace

namespace {

// The air-cored solenoid driven by I(t) = I0 cos(2 pi t / P), 8 steps of
// P / 8: B in the rod follows the current, so the FFT of the window of
// steps 1-8 holds the one harmonic of order 1, amplitude mu0 I0 / H over
// the rod, at phase 45 degrees (the window starts at t = P / 8), and
// nothing at orders 0, 2 and 3.
SOLENOID_SETTINGS cosine_solenoid(double unit, double current, double period) {
  SOLENOID_SETTINGS s;
  s.analysis = R"("TRANSIENT": 1)";
  // Backward Euler in the field and the circuit: the midpoint rule would
  // start an alternating error at the switch-on.
  s.convergence = R"("THETA": 1, "THETA_NETWORK": 1)";
  std::ostringstream steps, cosine;
  steps.precision(17);
  steps << R"("NO_STEPS": [8], "DELTA_TIME": [)" << period / 8 << "]";
  s.steps = steps.str();
  s.output_steps = "[[1, 8, 8]]";
  // The coil's one turn carries the supply current.
  s.sources = R"(, {"CIRCUIT": {"SERIES_IDS": [1], "INDUCTANCE_MATRIX": {"IN_IND": 2},
      "RESISTANCE_MATRIX": {"IN_RES": 2}, "CONNECTION_MATRIX": {"IN_CON": 1},
      "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 0, "TIME_ID": 1}]}})";
  cosine.precision(17);
  cosine << R"({"TIME_ID": 1, "OPTION": 0, "C0": 0, "C4": )" << current
         << R"(, "TEXP": 0, "TCYCLE": )" << period << "}";
  s.time_functions = cosine.str();
  (void)unit;
  return s;
}

TEST_F(StoredStepPostTest, FieldFftOfAPureHarmonicHasItsAmplitudeAtItsOrderOnly) {
  const double unit = 0.01, current = 100.0, period = 0.008;
  const double flux0 = 4e-7 * M_PI * current / unit * (2 * unit) * (2 * unit);
  const SOLENOID_GRID g{1, unit};
  SOLENOID_SETTINGS s = cosine_solenoid(unit, current, period);
  s.output_files = R"("POST_DATA_FILE": "NONE", "POST_FFT": {"FFT_TYPE": 1, "FREQUENCY": 125,
      "INITIAL_PHASE": 0, "LAST_PHSE": 315, "PHASE_INTERVAL": 45})";
  const std::string output = run_solenoid(g, s);
  // Order 0 at one phase, orders 1-3 at 8 phases each.
  std::vector<std::vector<double>> tables;
  for (int32_t k = 0; k < 25; ++k) tables.push_back(flux_loop_table(output, k));
  ASSERT_EQ(tables[24].size(), 2u) << output;
  EXPECT_TRUE(flux_loop_table(output, 25).empty());
  for (int32_t k = 0; k < 25; ++k) {
    const int32_t order = k == 0 ? 0 : 1 + (k - 1) / 8, phase = k == 0 ? 0 : (k - 1) % 8;
    const double want = order == 1 ? flux0 * std::cos(M_PI / 4 * (phase + 1)) : 0.0;
    EXPECT_NEAR(tables[static_cast<size_t>(k)][0], want, 1e-6 * flux0) << order << " " << phase;
    EXPECT_NEAR(tables[static_cast<size_t>(k)][1], 0.0, 1e-6 * flux0) << order << " " << phase;
  }
  EXPECT_NE(output.find("*                            Order No.     3"), std::string::npos);
}

}  // namespace

namespace {

double force_component(const FORCE_RECORD& record, int32_t node, size_t c) {
  const auto at = record.find(node);
  return at == record.end() ? 0.0 : at->second[c];
}

// The winding's magnetic pressure goes with I^2 = I0^2 (1 + cos 2 w t) / 2:
// the force FFT of the window gives at order 0 the mean of the per-step
// forces, at order 2 an amplitude as large, and nothing at orders 1 and 3.
// Node by node, from the NFOR records of the native format: the order
// records over the phases, and with AVERAGE the amplitude records, one per
// order, whose value is the length of the amplitude vector.
TEST_F(StoredStepPostTest, ForceFftOrderZeroIsTheMeanForceAndOrderTwoAsLarge) {
  const double unit = 0.01, current = 100.0, period = 0.008;
  const SOLENOID_GRID g{1, unit};
  SOLENOID_SETTINGS s = cosine_solenoid(unit, current, period);
  s.extra = R"(, "10_3_Post_Files": {"FORCE_NODAL": 1})";
  s.output_steps = "[[1, 8, 1]]";
  s.output_files = R"("POST_DATA_FILE": "native", "NODE_OUT": 1, "ELEM_OUT": 0)";
  run_solenoid(g, s);
  const std::vector<FORCE_RECORD> steps = native_force_records(read_text_file(path("force")));
  ASSERT_EQ(steps.size(), 8u);
  const int32_t nodes = g.node(g.cells(), g.cells(), g.m);
  std::vector<std::vector<double>> mean(static_cast<size_t>(nodes) + 1,
                                        std::vector<double>(3, 0.0));
  double largest = 0.0;
  for (const FORCE_RECORD& step : steps)
    for (int32_t n = 1; n <= nodes; ++n)
      for (size_t c = 0; c < 3; ++c) {
        mean[static_cast<size_t>(n)][c] += force_component(step, n, c) / 8;
        largest = std::max(largest, std::fabs(force_component(step, n, c)));
      }
  ASSERT_GT(largest, 0.0);

  s.output_steps = "[[1, 8, 8]]";
  s.output_files = R"("POST_DATA_FILE": "native", "NODE_OUT": 1, "ELEM_OUT": 0,
      "POST_FFT": {"FFT_TYPE": -1, "FREQUENCY": 125, "INITIAL_PHASE": 0, "LAST_PHSE": 315,
                   "PHASE_INTERVAL": 45})";
  run_solenoid(g, s);
  std::vector<std::vector<FORCE_RECORD>> orders;
  for (int32_t k = 0; k < 4; ++k)
    orders.push_back(native_force_records(read_text_file(path("force" + std::to_string(k)))));
  ASSERT_EQ(orders[0].size(), 1u);
  for (size_t k = 1; k < 4; ++k) ASSERT_EQ(orders[k].size(), 8u) << k;
  const double tolerance = 1e-5 * largest;  // the records' 6 digits
  for (int32_t n = 1; n <= nodes; ++n)
    for (size_t c = 0; c < 3; ++c) {
      const double m = mean[static_cast<size_t>(n)][c];
      EXPECT_NEAR(force_component(orders[0][0], n, c), m, tolerance) << n << " " << c;
      double peak = 0.0;
      for (const FORCE_RECORD& phase : orders[2])
        peak = std::max(peak, std::fabs(force_component(phase, n, c)));
      EXPECT_NEAR(peak, std::fabs(m), tolerance) << n << " " << c;
      for (size_t k : {1u, 3u})
        for (const FORCE_RECORD& phase : orders[k])
          EXPECT_NEAR(force_component(phase, n, c), 0.0, tolerance) << k << " " << n;
    }

  s.output_files = R"("POST_DATA_FILE": "native", "NODE_OUT": 1, "ELEM_OUT": 0, "AVERAGE": 1,
      "POST_FFT": {"FFT_TYPE": -1, "FREQUENCY": 125})";
  run_solenoid(g, s);
  const auto amplitudes = native_amplitude_records(read_text_file(path("force")));
  ASSERT_EQ(amplitudes.size(), 4u);
  for (int32_t n = 1; n <= nodes; ++n) {
    const std::vector<double>& m = mean[static_cast<size_t>(n)];
    const double length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    auto amplitude = [&](size_t k) {
      const auto at = amplitudes[k].find(n);
      return at == amplitudes[k].end() ? 0.0 : at->second;
    };
    EXPECT_NEAR(amplitude(0), length, 2 * tolerance) << n;
    EXPECT_NEAR(amplitude(2), length, 2 * tolerance) << n;
    EXPECT_NEAR(amplitude(1), 0.0, 2 * tolerance) << n;
    EXPECT_NEAR(amplitude(3), 0.0, 2 * tolerance) << n;
  }
}

// The force FFT's J x B tables of the listing (FORCE_J_B of block 11): the
// materials' forces and torques are linear in the elements' forces, so the
// table of order 0 is the mean of the steps' tables.
TEST_F(StoredStepPostTest, ForceFftListsTheJxBTablesOfItsOrders) {
  const double unit = 0.01, current = 100.0, period = 0.008;
  const SOLENOID_GRID g{1, unit};
  SOLENOID_SETTINGS s = cosine_solenoid(unit, current, period);
  s.print = R"("FORCE_J_B": 1, )";
  s.output_steps = "[[1, 8, 1]]";
  const char* const title = "*** J x B force and torque in regions";
  const auto steps = force_tables(run_solenoid(g, s), title);
  ASSERT_EQ(steps.size(), 8u);
  std::map<int32_t, std::vector<double>> mean;
  double largest = 0.0;
  for (const auto& table : steps)
    for (const auto& [mat, row] : table) {
      std::vector<double>& m = mean.emplace(mat, std::vector<double>(6, 0.0)).first->second;
      for (size_t c = 0; c < 6; ++c) {
        m[c] += row[c] / 8;
        largest = std::max(largest, std::fabs(row[c]));
      }
    }
  ASSERT_GT(largest, 0.0);
  const double tolerance = 1e-5 * largest;  // the listing's digits
  auto expect_table = [&](const std::map<int32_t, std::vector<double>>& table, double scale) {
    for (const auto& [mat, m] : mean)
      for (size_t c = 0; c < 6; ++c) {
        const auto at = table.find(mat);
        const double listed = at == table.end() ? 0.0 : at->second[c];
        EXPECT_NEAR(listed, scale * m[c], tolerance) << mat << " " << c;
      }
  };
  s.output_steps = "[[1, 8, 8]]";
  s.output_files = R"("POST_DATA_FILE": "NONE", "POST_FFT": {"FFT_TYPE": -1, "FREQUENCY": 125,
      "INITIAL_PHASE": 0, "LAST_PHSE": 315, "PHASE_INTERVAL": 45})";
  const auto orders = force_tables(run_solenoid(g, s), title);
  ASSERT_EQ(orders.size(), 1u + 3 * 8) << "order 0 at one phase, orders 1 to 3 at eight";
  expect_table(orders[0], 1.0);

}

}  // namespace

namespace {

// The BMAG records of the field FFT in the HDF5 format, one result file per
// listed harmonic order, read back with h5py: at order 1 every element's
// field is its field at the peak times cos(phi + 45 deg), the rod's B_z at
// the peak being mu0 I0 / H; at order 2 every element has B = 0.
TEST_F(StoredStepPostTest, Hdf5OrderRecordsHoldTheHarmonicField) {
  if (!python_has("h5py")) GTEST_SKIP() << "h5py is not installed (Debian package python3-h5py)";
  const double unit = 0.01, current = 100.0, period = 0.008;
  const double b0 = 4e-7 * M_PI * current / unit;
  const SOLENOID_GRID g{1, unit};
  SOLENOID_SETTINGS s = cosine_solenoid(unit, current, period);
  s.extra = R"(, "10_3_Post_Files": {"MESH": 1, "MAGNETIC": 1})";
  s.output_files = R"("POST_DATA_FILE": "hdf5", "POST_FFT": {"FFT_TYPE": 1, "FREQUENCY": 125,
      "INITIAL_PHASE": 0, "LAST_PHSE": 315, "PHASE_INTERVAL": 45, "ORDERS": [1, 2]})";
  run_solenoid(g, s);
  // The element vectors of every phase (1-based step) of one order, by step
  // and id.
  auto order_rows = [&](int32_t order) {
    std::string out;
    EXPECT_EQ(
        run_tool("/usr/bin/python3 " + std::string(QVX_SOURCE_DIR) + "/tests/post/h5_steps.py " +
                     path("magnetic" + std::to_string(order) + ".h5") + " elementalData vector",
                 &out),
        0)
        << out;
    std::map<int32_t, std::map<int32_t, std::vector<double>>> b;
    std::istringstream lines(out);
    int32_t step = 0, id = 0;
    double v[3];
    while (lines >> step >> id >> v[0] >> v[1] >> v[2]) b[step][id] = {v[0], v[1], v[2]};
    return b;
  };
  const auto first = order_rows(1), second = order_rows(2);
  ASSERT_EQ(first.size(), 8u);
  ASSERT_EQ(second.size(), 8u);
  // Elements in mesh order: cell (i, j) of the one layer is element 8 j + i + 1.
  const auto& peak = first.at(8);  // phi = 315 deg
  ASSERT_EQ(peak.size(), 64u);
  int32_t rod = 0;
  for (const auto& [id, b] : peak)
    if (g.material((id - 1) % 8, (id - 1) / 8) == 3) {
      EXPECT_NEAR(b[2], b0, 1e-6 * b0) << id;
      ++rod;
    }
  EXPECT_EQ(rod, 4);
  for (int32_t phase = 0; phase < 8; ++phase) {
    const double factor = std::cos(M_PI / 4 * (phase + 1));
    const auto &one = first.at(phase + 1), &two = second.at(phase + 1);
    ASSERT_EQ(one.size(), 64u);
    ASSERT_EQ(two.size(), 64u);
    for (const auto& [id, b] : peak)
      for (size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(one.at(id)[c], factor * b[c], 1e-6 * b0) << phase << " " << id;
        EXPECT_NEAR(two.at(id)[c], 0.0, 1e-6 * b0) << phase << " " << id;
      }
  }
  // Orders not listed get no file.
  EXPECT_TRUE(read_text_file(path("magnetic0.h5")).empty());
  EXPECT_TRUE(read_text_file(path("magnetic3.h5")).empty());
}

}  // namespace

namespace {

// What the FFT pass cannot give ends the job through the failure protocol
// (exit 2) with a message that says what to change: a window longer than
// the stored steps, a window with a step the solve did not store
// (RESTART_FILE_OPTION 1 keeps the output steps and their neighbours: 0-2,
// 4-6, 8-10 here), and averages over cycles, which it does not build.
TEST_F(StoredStepPostTest, FftPassRefusesWhatItCannotGive) {
  const SOLENOID_GRID g{1, 0.01};
  const char* const fft = R"("POST_FFT": {"FFT_TYPE": 1, "FREQUENCY": 125, "INITIAL_PHASE": 0,
      "LAST_PHSE": 90, "PHASE_INTERVAL": 90})";
  const struct {
    const char* steps;
    const char* output_steps;
    const char* average;
    const char* message;
  } cases[] = {
      {R"("NO_STEPS": [6], "DELTA_TIME": [0.001])", "[[1, 8, 8]]", "",
       "file solutions holds 6 stored steps of the FFT window from step 1 to LAST_STEP 8 (the "
       "last step read is 6); STEP_INTERVAL asks for 8: solve more steps or lower STEP_INTERVAL "
       "of the first OUTPUT_STEP_SET.\n"},
      {R"("NO_STEPS": [12], "DELTA_TIME": [0.001])", R"([[1, 12, 4]], "RESTART_FILE_OPTION": 1)",
       "",
       "file solutions lacks step 3 of the FFT window: rerun the solve (SOLVE_EQUATION 1) with "
       "RESTART_FILE_OPTION 0.\n"},
      {R"("NO_STEPS": [8], "DELTA_TIME": [0.001])", "[[1, 8, 8]]", R"("AVERAGE": 1, )",
       "The FFT post-processing (POST_FFT) of the field's cycle averages (AVERAGE not 0 with "
       "FFT_TYPE 1) is not available in this build.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    SOLENOID_SETTINGS s = cosine_solenoid(0.01, 100.0, 0.008);
    s.steps = c.steps;
    s.output_steps = c.output_steps;
    s.output_files = std::string(R"("POST_DATA_FILE": "NONE", )") + c.average + fft;
    write_text_file(path("pre_geom"), solenoid_mesh(g));
    write_text_file(path("job.json"), solenoid_job(g, s));
    EXPECT_EQ(run_batch_job(folder()), 2);
    EXPECT_NE(read_text_file(path("stderr")).find(c.message), std::string::npos)
        << read_text_file(path("stderr"));
  }
}

}  // namespace

namespace {

// The FFT of the field over a static run's load steps (the winding's current
// a cosine of the step's time, the rod conducting): the orders are spectra
// of states, not of a field changing in time, so no order lists eddy heat
// in the rod.
TEST_F(StoredStepPostTest, FieldFftOfStaticLoadStepsListsNoEddyHeat) {
  const double unit = 0.01, current = 100.0, period = 0.008;
  const SOLENOID_GRID g{1, unit};
  SOLENOID_SETTINGS s = cosine_solenoid(unit, current, period);
  s.analysis = R"("STATIC": 1)";
  s.rod = R"("MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": 1e6}})";
  s.print = R"("HEAT": 1, )";
  s.output_files = R"("POST_DATA_FILE": "NONE", "POST_FFT": {"FFT_TYPE": 1, "FREQUENCY": 125,
      "INITIAL_PHASE": 0, "LAST_PHSE": 315, "PHASE_INTERVAL": 45})";
  const std::string output = run_solenoid(g, s);
  // Order 0 at one phase, orders 1-3 at 8 phases each.
  const std::vector<double> q = joule_losses(output);
  ASSERT_EQ(q.size(), 25u) << output;
  for (size_t k = 0; k < q.size(); ++k) EXPECT_EQ(q[k], 0.0) << "table " << k;
}

}  // namespace
