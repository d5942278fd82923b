// The field's FFT over the stored steps of a transient run with a turning
// rotor: a rotor with an iron yoke up to the sliding face, in a stator with
// an iron lining, both rings of 24 equal cells, in the uniform field of a
// coil (UNIF) that turns once per period; the window is that period.
//  - A rotor at rest behind the interface gives the harmonics of the
//    machine meshed as one conforming body.
//  - A turning rotor's orders hold its field in its own frame: element by
//    element, the discrete Fourier transform of the rotor's B of the listed
//    steps, turned back into the rotor's frame. The yoke's cells at the face
//    take their edges through each step's own interface.
//  - The force FFT of a salient rotor turning off the stator's nodes: each
//    node's orders are the harmonics of its per-step force in the fixed
//    frame, and each material's force and torque orders the harmonics of
//    its per-step rows (a rotor's torque follows its angle, not its nodes'
//    forces alone). So are its J x B forces, turned the same way.
//  - Beside either FFT the gap samples of each order phase are the
//    harmonics of the steps' gap samples, order 0 their mean.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <array>
#include <complex>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "post/result_mesh.h"
#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/native_disp_record.h"
#include "support/sliding_ring_mesh.h"

namespace {

constexpr int32_t ndiv = 24;  // cells round the machine, and steps of the period
constexpr double height = 0.01, frequency = 50;
const std::vector<double> rotor_radii = {0.02, 0.03, 0.035, 0.04},
                          stator_radii = {0.04, 0.045, 0.05, 0.06};
const std::vector<double> body_radii = {0.02, 0.03, 0.035, 0.04, 0.045, 0.05, 0.06};

// Rotor: the yoke (4) in every ring. Stator: air (2), the lining (5), the
// coil's region (1).
int32_t rotor_material(int32_t, int32_t) { return 4; }
// Air in half the inner ring: a rotor with two poles of its own.
int32_t salient_rotor_material(int32_t i, int32_t j) { return i == 0 && j % 12 < 6 ? 2 : 4; }
// The salient rotor's inner iron conducts (6), off the sliding face.
int32_t conducting_rotor_material(int32_t i, int32_t j) {
  return i == 0 ? (j % 12 < 6 ? 2 : 6) : 4;
}
int32_t stator_material(int32_t i, int32_t) { return i == 0 ? 2 : i == 1 ? 5 : 1; }
int32_t body_material(int32_t i, int32_t j) {
  return i < 3 ? rotor_material(i, j) : stator_material(i - 3, j);
}

std::string ring_mesh(const std::vector<double>& radii, int32_t (*material)(int32_t, int32_t),
                      bool line) {
  SLIDING_RING ring = sliding_ring(radii, ndiv, true, 2 * M_PI, height);
  ring.material = [material](int32_t i, int32_t j, int32_t) { return material(i, j); };
  ring.cross_line = line ? static_cast<int32_t>(radii.size()) - 1 : -1;
  return sliding_ring_mesh(ring);
}

// fft: the FFT of the period's steps, orders 1 and 2 at phases 0 and 90
// degrees; otherwise the MAGNETIC record of every step. turns: the rotor's
// speed in turns per period (sliding); without sliding the conforming body.
// forces: the nodal forces listed and in native records, the FFT of them
// (FFT_TYPE -1) in place of the field's.
std::string job(bool sliding, double turns, bool fft, bool forces = false) {
  const double period = 1.0 / frequency;
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {"TRANSIENT": 1},
    "5_Convergence_Conditions": {"ICCG_CONV": 1e-11, "THETA": 1},
    "8_Calculation_Step": {"INITIAL_TIME": 0, "NO_STEPS": [)"
      << ndiv << R"(], "DELTA_TIME": [)" << period / ndiv << R"(]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
      << ndiv << ", " << (fft ? ndiv : 1) << R"(]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2)"
      << (sliding ? R"(, "NO_MESH": 2)" : "") << R"(},
    "10_2_Output_Files": {"POST_DATA_FILE": )"
      << (forces ? R"("native", "NODE_OUT": 1, "ELEM_OUT": 0)" : R"("hdf5")") << R"(, "WIDE": 1)"
      << (fft ? std::string(R"(, "POST_FFT": {"FFT_TYPE": )") + (forces ? "-1" : "1") + R"(, "FREQUENCY": 50, "INITIAL_PHASE": 0,
        "LAST_PHSE": 90, "PHASE_INTERVAL": 90, "ORDERS": [1, 2]})"
              : std::string())
      << R"(},
    "10_3_Post_Files": )"
      << (forces ? R"({"FORCE_NODAL": 1})" : R"({"MESH": 1, "MAGNETIC": 1})") << R"(,
    "11_Print_Output": {"MAGNETIC_ENERGY": 1)"
      << (forces ? R"(, "FORCE_NODAL": {"TYPE": 1})" : "") << R"(},
    "12_Geometry": {"GEOMETRY": 0, "COORDINATE": [{"COORD_ID": 1, "TYPE": 2, "XYZ0": [0, 0, 0],
                                                   "EX_XYZ": [1, 0, 0], "EZ_XYZ": [0, 0, 1]}]},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7},
)" << (sliding ? R"(
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 360,
      "SLIDE_CONDITION": [{"SLIDE_NDIV": 24, "SLIDE_MAT_ID": 9}]}]},)"
                  : "")
      << R"(
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 2, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 4, "MagneticProperty": {"MU": 500}},
      {"MAT_ID": 5, "MagneticProperty": {"MU": 200}}]},
    "17_Field_Source": [
      {"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [{"type": "UNIF", "B_XYZ": [0.1, 0, 0]}]}},
      {"COIL": {"SERIES_ID": 2, "TIME_ID": 2, "data": [{"type": "UNIF", "B_XYZ": [0, 0.1, 0]}]}}],
    "18_Time_Function": [
      {"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1, "PHASE": 0, "TCYCLE": )"
      << period << R"(},
      {"TIME_ID": 2, "OPTION": 2, "AMPLITUDE": 1, "PHASE": -90, "TCYCLE": )"
      << period << R"(},
      {"TIME_ID": 3, "OPTION": 0, "C0": 0, "C1": )"
      << 360.0 * turns * frequency << R"(, "TEXP": 0}])";
  if (sliding)
    out << R"(,
    "19_Motion": [{"type": "SLIDE_MOTION", "motion_data": {"MOTION_ID": 1, "PHI_TIME_ID": 3}}])";
  out << "}";
  return out.str();
}

// Element vectors by step and id.
using RECORDS = std::map<int32_t, std::map<int32_t, std::vector<double>>>;

class SlidingFftJobTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    if (!python_has("h5py")) GTEST_SKIP() << "h5py is not installed (Debian package python3-h5py)";
  }
  // replace: a text of the job and what takes its place.
  std::string run(bool sliding, double turns, bool fft,
                  const std::pair<std::string, std::string>& replace = {}, int32_t exit_code = 0) {
    if (sliding) {
      write_text_file(path("pre_geom"), ring_mesh(stator_radii, stator_material, false));
      write_text_file(path("rotor_mesh"), ring_mesh(rotor_radii, rotor, true));
    } else {
      write_text_file(path("pre_geom"), ring_mesh(body_radii, body_material, false));
    }
    std::string text = job(sliding, turns, fft, forces);
    std::vector<std::pair<std::string, std::string>> replaces = also;
    replaces.push_back(replace);
    for (const auto& [what, by] : replaces) {
      if (what.empty()) continue;
      const size_t at = text.find(what);
      EXPECT_NE(at, std::string::npos) << what;
      if (at != std::string::npos) text.replace(at, what.size(), by);
    }
    write_text_file(path("job.json"), text);
    EXPECT_EQ(run_batch_job(folder()), exit_code) << read_text_file(path("stderr"));
    return read_text_file(path("output"));
  }
  RECORDS records(const std::string& file) {
    std::string out;
    EXPECT_EQ(run_tool("/usr/bin/python3 " + std::string(QVX_SOURCE_DIR) +
                           "/tests/post/h5_steps.py " + path(file) + " elementalData vector",
                       &out),
              0)
        << out;
    RECORDS b;
    std::istringstream lines(out);
    int32_t step = 0, id = 0;
    double v[3];
    while (lines >> step >> id >> v[0] >> v[1] >> v[2]) b[step][id] = {v[0], v[1], v[2]};
    return b;
  }
  int32_t (*rotor)(int32_t, int32_t) = rotor_material;
  bool forces = false;
  std::vector<std::pair<std::string, std::string>> also;  // more replacements of every run
};

// The rotor's element of its mesh's cell i across, j around: the second
// mesh's elements are numbered from 1001.
int32_t rotor_element(int32_t i, int32_t j) { return 1000 + j * 3 + i + 1; }

TEST_F(SlidingFftJobTest, RotorAtRestIsTheConformingBody) {
  const std::vector<double> body = total_energies(run(false, 0.0, true));
  const RECORDS body_orders[2] = {records("magnetic1.h5"), records("magnetic2.h5")};
  const std::vector<double> slid = total_energies(run(true, 0.0, true));
  const RECORDS slid_orders[2] = {records("magnetic1.h5"), records("magnetic2.h5")};
  // Orders 1 and 2, two phases each.
  ASSERT_EQ(body.size(), 4u);
  ASSERT_EQ(slid.size(), body.size());
  EXPECT_GT(body[0], 0.0);
  for (size_t i = 0; i < body.size(); ++i) EXPECT_NEAR(slid[i], body[i], 1e-6 * body[0]) << i;
  // Cell by cell: the body's cell (i, j) of its 6 across is the rotor's
  // cell (i, j), or the stator's (i - 3, j).
  for (int32_t k = 0; k < 2; ++k)
    for (int32_t phase = 1; phase <= 2; ++phase)
      for (int32_t i = 0; i < 6; ++i)
        for (int32_t j = 0; j < ndiv; ++j) {
          const int32_t id = i < 3 ? rotor_element(i, j) : j * 3 + (i - 3) + 1;
          const std::vector<double>& want = body_orders[k].at(phase).at(j * 6 + i + 1);
          const std::vector<double>& got = slid_orders[k].at(phase).at(id);
          for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], want[c], 1e-6 * 0.1) << k + 1 << " " << phase << " " << id;
        }
}

TEST_F(SlidingFftJobTest, TurningRotorGivesTheSpectrumOfItsOwnField) {
  // -1: a pitch a step against the field, order 2 in the rotor's frame;
  // 0.5: half a pitch a step, between the stator's nodes.
  for (const double turns : {-1.0, 0.5}) {
    SCOPED_TRACE(turns);
    run(true, turns, false);
    const RECORDS steps = records("magnetic.h5");
    ASSERT_EQ(steps.size(), static_cast<size_t>(ndiv));
    run(true, turns, true);
    const RECORDS one = records("magnetic1.h5"), two = records("magnetic2.h5");
    ASSERT_EQ(one.size(), 2u);
    ASSERT_EQ(two.size(), 2u);
    double peak = 0.0;
    int32_t compared = 0;
    // Every cell of the rotor, those at the face (i = 2) among them.
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t j = 0; j < ndiv; ++j) {
        const int32_t id = rotor_element(i, j);
        std::complex<double> A[2][3];
        for (int32_t n = 0; n < ndiv; ++n) {
          ASSERT_EQ(steps.at(n + 1).count(id), 1u) << id;
          const std::vector<double>& B = steps.at(n + 1).at(id);
          // Back into the rotor's frame by the step's angle.
          const double theta = 2 * M_PI * turns * (n + 1) / ndiv;
          const double own[3] = {std::cos(theta) * B[0] + std::sin(theta) * B[1],
                                 -std::sin(theta) * B[0] + std::cos(theta) * B[1], B[2]};
          for (int32_t k = 1; k <= 2; ++k)
            for (int32_t c = 0; c < 3; ++c)
              A[k - 1][c] += 2.0 / ndiv * own[c] * std::polar(1.0, -2 * M_PI * k * n / ndiv);
        }
        for (int32_t k = 1; k <= 2; ++k) {
          const RECORDS& order = k == 1 ? one : two;
          for (int32_t c = 0; c < 3; ++c) {
            // Phase 0 lists Re A, phase 90 degrees -Im A.
            const std::complex<double> got(order.at(1).at(id)[static_cast<size_t>(c)],
                                           -order.at(2).at(id)[static_cast<size_t>(c)]);
            peak = std::max(peak, std::abs(A[k - 1][c]));
            EXPECT_LT(std::abs(got - A[k - 1][c]), 1e-6 * 0.1) << id << " " << k << " " << c;
          }
        }
        ++compared;
      }
    EXPECT_EQ(compared, 3 * ndiv);
    EXPECT_GT(peak, 0.01);
  }
}

// What an order cannot give of a turned rotor is refused when the input is
// read (exit 2), naming what to change: the forces beside the field's FFT
// (quadratic in the field: no order's field gives their harmonics), and
// beside the force FFT the J x B table it does not list and a cylindrical
// post coordinate system, whose axes at a rotor's entry turn with it.
TEST_F(SlidingFftJobTest, RefusesWhatNeedsTheRotorsPositionAtEveryStep) {
  const std::string energy = R"("MAGNETIC_ENERGY": 1)";
  const struct {
    bool force_fft;  // the force FFT of the nodal forces, not the field's FFT
    std::pair<std::string, std::string> replace;
    std::string message;
  } cases[] = {
      {false, {energy, energy + R"(, "FORCE_NODAL": {"TYPE": 1})"}, "take the force FFT, FFT_TYPE -1"},
      {false, {R"("MAGNETIC": 1)", R"("MAGNETIC": 1, "FORCE_J_B": 1)"},
       "or the force records of block \"10_3_Post_Files\""},
      {true, {energy, energy + R"(, "FORCE_J_B": 1)"}, "(its orders list no J x B table)"},
      // COORD_ID 1 is cylindrical.
      {true, {R"("WIDE": 1)", R"("WIDE": 1, "POST_COORDINATE": 1)"},
       "in a cylindrical POST_COORDINATE system"}};
  for (const auto& [force_fft, replace, message] : cases) {
    SCOPED_TRACE(replace.second);
    forces = force_fft;
    run(true, 0.0, true, replace, 2);
    const std::string text = read_text_file(path("stderr"));
    EXPECT_NE(text.find("A sliding-mesh job (SLIDE_MOTION of block \"19_Motion\") "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(message), std::string::npos) << text;
  }
}

// The rows (Fx, Fy, Fz, Tx, Ty, Tz) of each material in every "Nodal force
// and torque in regions" table of the listing, table by table.
std::vector<std::map<int32_t, std::vector<double>>> material_force_tables(const std::string& text) {
  std::vector<std::map<int32_t, std::vector<double>>> tables;
  const std::string title = "*** Nodal force and torque in regions";
  for (size_t at = text.find(title); at != std::string::npos; at = text.find(title, at + 1)) {
    std::istringstream rows(text.substr(at));
    std::string line;
    std::getline(rows, line);
    std::getline(rows, line);
    std::map<int32_t, std::vector<double>> table;
    while (std::getline(rows, line)) {
      std::istringstream row(line);
      int32_t material = 0;
      std::vector<double> v(6);
      if (!(row >> material >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5])) break;
      table[material] = v;
    }
    tables.push_back(table);
  }
  return tables;
}

// Node by node, the stator's and the rotor's (ids above 1000): the force
// components of orders 1 and 2 (phase 0 Re A, phase 90 degrees -Im A)
// against the harmonics of the per-step records. Returns the mismatches and
// the rotor's nodes.
std::pair<int32_t, int32_t> harmonic_mismatches(const std::vector<FORCE_RECORD>& step_nodes,
                                                const std::vector<FORCE_RECORD> (&order_nodes)[2]) {
  double strongest = 0.0;
  for (const FORCE_RECORD& r : step_nodes)
    for (const auto& [node, f] : r)
      for (double v : f) strongest = std::max(strongest, std::fabs(v));
  EXPECT_GT(strongest, 0.0);
  const auto component = [](const FORCE_RECORD& r, int32_t node, size_t c) {
    const auto at = r.find(node);
    return at == r.end() ? 0.0 : at->second[c];
  };
  int32_t failed = 0, rotor_nodes = 0;
  for (const auto& [node, f] : step_nodes[0]) {
    rotor_nodes += node > 1000;
    for (size_t c = 0; c < 3; ++c) {
      std::vector<double> x;
      for (const FORCE_RECORD& r : step_nodes) x.push_back(component(r, node, c));
      for (int32_t k = 1; k <= 2; ++k) {
        std::complex<double> A = 0.0;
        for (size_t n = 0; n < x.size(); ++n)
          A += 2.0 / static_cast<double>(x.size()) * x[n] *
               std::polar(1.0, -2 * M_PI * k * static_cast<double>(n) / static_cast<double>(x.size()));
        const std::complex<double> got(component(order_nodes[k - 1][0], node, c),
                                       -component(order_nodes[k - 1][1], node, c));
        failed += std::abs(got - A) > 1e-5 * strongest;  // the records' digits
      }
    }
  }
  return {failed, rotor_nodes};
}

TEST_F(SlidingFftJobTest, TurningRotorsForceOrdersAreTheHarmonicsOfItsStepForces) {
  rotor = salient_rotor_material;
  forces = true;
  // Half a pitch a step: the rotor's nodes stand between the stator's at
  // every other step.
  const double turns = 0.5;
  const auto steps = material_force_tables(run(true, turns, false));
  const std::vector<FORCE_RECORD> step_nodes = native_force_records(read_text_file(path("force")));
  ASSERT_EQ(steps.size(), static_cast<size_t>(ndiv));
  ASSERT_EQ(step_nodes.size(), static_cast<size_t>(ndiv));
  const auto orders = material_force_tables(run(true, turns, true));
  // Orders 1 and 2 at phases 0 and 90 degrees.
  ASSERT_EQ(orders.size(), 4u);
  const std::vector<FORCE_RECORD> order_nodes[2] = {
      native_force_records(read_text_file(path("force1"))),
      native_force_records(read_text_file(path("force2")))};
  ASSERT_EQ(order_nodes[0].size(), 2u);
  ASSERT_EQ(order_nodes[1].size(), 2u);
  // Phase 0 lists Re A, phase 90 degrees -Im A, A = (2/n) sum x_n e^(-j 2 pi k n / n).
  const auto harmonic = [](const std::vector<double>& x, int32_t k) {
    std::complex<double> A = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
      A += 2.0 / static_cast<double>(x.size()) * x[n] *
           std::polar(1.0, -2 * M_PI * k * static_cast<double>(n) / static_cast<double>(x.size()));
    return A;
  };

  // The rotor's (4) and the stator lining's (5) rows; the rotor's torque
  // about the axis is the one that follows the rotor's saliency.
  double torque_peak = 0.0;
  for (const int32_t material : {4, 5})
    for (size_t c = 0; c < 6; ++c) {
      std::vector<double> x;
      for (const auto& table : steps) {
        ASSERT_EQ(table.count(material), 1u) << material;
        x.push_back(table.at(material)[c]);
      }
      double largest = 0.0;
      for (const auto& table : steps)
        for (size_t s = c < 3 ? 0 : 3; s < (c < 3 ? 3u : 6u); ++s)
          largest = std::max(largest, std::fabs(table.at(material)[s]));
      if (material == 4 && c == 5)
        for (double v : x) torque_peak = std::max(torque_peak, std::fabs(v));
      for (int32_t k = 1; k <= 2; ++k) {
        const std::complex<double> A = harmonic(x, k);
        const auto& at0 = orders[static_cast<size_t>(2 * (k - 1))];
        const auto& at90 = orders[static_cast<size_t>(2 * (k - 1) + 1)];
        const double re = at0.count(material) ? at0.at(material)[c] : 0.0;
        const double im = at90.count(material) ? -at90.at(material)[c] : 0.0;
        EXPECT_LT(std::abs(std::complex<double>(re, im) - A), 1e-6 * largest + 1e-15)
            << "material " << material << " component " << c << " order " << k;
      }
    }
  EXPECT_GT(torque_peak, 0.0);

  const auto [failed, rotor_nodes] = harmonic_mismatches(step_nodes, order_nodes);
  EXPECT_GT(rotor_nodes, 0);
  EXPECT_EQ(failed, 0);

  // A Cartesian post system has the same axes at every step: the order
  // records, which give the forces in its axes, are the harmonics of the
  // steps' forces turned into them (e1 = (0.8, 0.6, 0), e2 = (-0.6, 0.8, 0)).
  also = {{R"("EX_XYZ": [1, 0, 0], "EZ_XYZ": [0, 0, 1]}]})",
           R"("EX_XYZ": [1, 0, 0], "EZ_XYZ": [0, 0, 1]},
              {"COORD_ID": 2, "TYPE": 1, "XYZ0": [0, 0, 0], "EX_XYZ": [0.8, 0.6, 0],
               "EZ_XYZ": [0, 0, 1]}]})"},
          {R"("WIDE": 1)", R"("WIDE": 1, "POST_COORDINATE": 2)"}};
  std::vector<FORCE_RECORD> local_steps = step_nodes;
  for (FORCE_RECORD& r : local_steps)
    for (auto& [node, f] : r) f = {0.8 * f[0] + 0.6 * f[1], -0.6 * f[0] + 0.8 * f[1], f[2]};
  run(true, turns, true);
  const std::vector<FORCE_RECORD> local_orders[2] = {
      native_force_records(read_text_file(path("force1"))),
      native_force_records(read_text_file(path("force2")))};
  const auto [local_failed, local_rotor_nodes] = harmonic_mismatches(local_steps, local_orders);
  EXPECT_GT(local_rotor_nodes, 0);
  EXPECT_EQ(local_failed, 0);
  // (In the global axes they would not be.)
  EXPECT_GT(harmonic_mismatches(step_nodes, local_orders).first, 0);
}

TEST_F(SlidingFftJobTest, TurningRotorsJxBForceOrdersAreTheHarmonicsOfItsStepForces) {
  rotor = conducting_rotor_material;
  forces = true;
  also = {{R"({"FORCE_NODAL": 1})", R"({"FORCE_NODAL": 1, "FORCE_J_B": 1})"},
          {R"({"MAT_ID": 5, "MagneticProperty": {"MU": 200}})",
           R"({"MAT_ID": 5, "MagneticProperty": {"MU": 200}},
              {"MAT_ID": 6, "MagneticProperty": {"MU": 500},
               "ElectricProperty": {"conductivity": {"SIGMA": 1e6}}})"}};
  const double turns = 0.5;
  run(true, turns, false);
  const std::vector<FORCE_RECORD> step_nodes =
      native_force_records(read_text_file(path("force_J_B")));
  ASSERT_EQ(step_nodes.size(), static_cast<size_t>(ndiv));
  run(true, turns, true);
  const std::vector<FORCE_RECORD> order_nodes[2] = {
      native_force_records(read_text_file(path("force_J_B1"))),
      native_force_records(read_text_file(path("force_J_B2")))};
  ASSERT_EQ(order_nodes[0].size(), 2u);
  ASSERT_EQ(order_nodes[1].size(), 2u);
  const auto [failed, rotor_nodes] = harmonic_mismatches(step_nodes, order_nodes);
  EXPECT_GT(rotor_nodes, 0);
  EXPECT_EQ(failed, 0);
}

// Per record of "motorGapB.json", the gap points' (br, btheta, bz) in
// their order.
std::vector<std::vector<std::array<double, 3>>> gap_records(const std::string& text) {
  Json::Value d;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(builder, in, &d, &errors)) << errors;
  std::vector<std::vector<std::array<double, 3>>> records;
  for (const Json::Value& step : d["postData"]["gapB"]["magneticDensity"]) {
    records.emplace_back();
    for (Json::ArrayIndex k = 0; k < step["br"].size(); ++k)
      records.back().push_back(
          {step["br"][k].asDouble(), step["btheta"][k].asDouble(), step["bz"][k].asDouble()});
  }
  return records;
}

TEST_F(SlidingFftJobTest, GapSamplesOfTheOrdersAreTheHarmonicsOfTheStepsSamples) {
  rotor = salient_rotor_material;
  const double turns = 0.5;
  const std::string energy = R"("MAGNETIC_ENERGY": 1)";
  for (const bool force_fft : {false, true}) {
    SCOPED_TRACE(force_fft ? "force FFT" : "field FFT");
    forces = force_fft;
    also = {{energy, energy + R"(, "GAP_B": 1)"}};
    run(true, turns, false);
    const auto steps = gap_records(read_text_file(path("motorGapB.json")));
    ASSERT_EQ(steps.size(), static_cast<size_t>(ndiv));
    ASSERT_FALSE(steps[0].empty());
    // Order 0 at its one phase, order 1 at 0 and 90 degrees.
    also.push_back({R"("ORDERS": [1, 2])", R"("ORDERS": [0, 1])"});
    run(true, turns, true);
    const auto orders = gap_records(read_text_file(path("motorGapB.json")));
    ASSERT_EQ(orders.size(), 3u);
    double peak = 0.0;
    for (const auto& step : steps)
      for (const auto& b : step)
        for (double v : b) peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.01);
    int32_t failed = 0;
    for (size_t p = 0; p < steps[0].size(); ++p)
      for (size_t c = 0; c < 3; ++c) {
        std::complex<double> mean = 0.0, A = 0.0;
        for (int32_t n = 0; n < ndiv; ++n) {
          const double x = steps[static_cast<size_t>(n)].at(p)[c];
          mean += x / static_cast<double>(ndiv);
          A += 2.0 / ndiv * x * std::polar(1.0, -2 * M_PI * n / ndiv);
        }
        failed += std::fabs(orders[0].at(p)[c] - mean.real()) > 1e-7 * peak;
        // Phase 0 lists Re A, phase 90 degrees -Im A.
        failed += std::abs(std::complex<double>(orders[1].at(p)[c], -orders[2].at(p)[c]) - A) >
                  1e-7 * peak;
      }
    EXPECT_EQ(failed, 0);
  }
  // Averaged, the force FFT lists every order once (step: the order), each
  // component's amplitude |A_k|. The rotor turns with the field here, a
  // period in both frames.
  forces = true;
  also = {{energy, energy + R"(, "GAP_B": 1)"}};
  run(true, 1.0, false);
  const auto steps = gap_records(read_text_file(path("motorGapB.json")));
  ASSERT_EQ(steps.size(), static_cast<size_t>(ndiv));
  also.push_back({R"("WIDE": 1)", R"("WIDE": 1, "AVERAGE": 1)"});
  // The averages list no per-step forces: the records take the orders.
  also.push_back({R"(, "FORCE_NODAL": {"TYPE": 1})", ""});
  run(true, 1.0, true);
  const auto amplitudes = gap_records(read_text_file(path("motorGapB.json")));
  ASSERT_EQ(amplitudes.size(), static_cast<size_t>(ndiv / 2));
  int32_t failed = 0;
  double largest = 0.0;
  for (size_t p = 0; p < steps[0].size(); ++p)
    for (size_t c = 0; c < 3; ++c)
      for (int32_t k = 0; k <= 2; ++k) {
        std::complex<double> A = 0.0;
        for (int32_t n = 0; n < ndiv; ++n)
          A += (k == 0 ? 1.0 : 2.0) / ndiv * steps[static_cast<size_t>(n)].at(p)[c] *
               std::polar(1.0, -2 * M_PI * k * n / ndiv);
        largest = std::max(largest, std::abs(A));
        failed += std::fabs(amplitudes[static_cast<size_t>(k)].at(p)[c] - std::abs(A)) >
                  1e-7 * std::max(std::abs(A), 0.01);
      }
  EXPECT_GT(largest, 0.01);
  EXPECT_EQ(failed, 0);
}

}  // namespace
