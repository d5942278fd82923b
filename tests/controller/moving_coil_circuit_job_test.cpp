// A circuit-fed loop moving along the axis of a fixed loop, both in air. The fixed loop
// carries a constant current from a current supply; the moving loop is closed through a
// resistance by a supply of zero volts (or, fed by a NETWORK, a current source drives the
// fixed loop and a resistor closes the moving one), so its current is driven by the
// motional EMF alone:
//   d(L I2 + M(z) I1)/dt + R I2 = 0,
// whose backward-Euler form (THETA 1, THETA_NETWORK 1) is the recurrence
//   I2(n) = (L I2(n-1) + (M(n-1) - M(n)) I1) / (L + R dt).
// L and M are the linkages of the loops' pick-up paths (2 x 2 Gauss points of a w x w
// section) with the filament field of the other loop: closed forms in complete elliptic
// integrals.
#include <gtest/gtest.h>

#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/ogrid_mesh.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kMu0 = 4e-7 * kPi;
constexpr double kRadius = 0.015, kSection = 0.001;
constexpr double kFixedCurrent = 1000.0;
// The moving loop starts kStart above the fixed one and rises at kSpeed.
constexpr double kStart = 0.01, kSpeed = 10.0, kStep = 2.5e-4;
constexpr int kSteps = 16;

// Mutual inductance of coaxial filaments of radii a and b at axial distance d.
double filament_mutual(double a, double b, double d) {
  const double k = std::sqrt(4.0 * a * b / ((a + b) * (a + b) + d * d));
  return kMu0 * std::sqrt(a * b) *
         ((2.0 / k - k) * std::comp_ellint_1(k) - 2.0 / k * std::comp_ellint_2(k));
}

// The linkage of a pick-up path at height z (its section's 2 x 2 Gauss points) with the
// filament of radius kRadius at height 0.
double path_linkage(double z) {
  const double g = 0.5 * kSection / std::sqrt(3.0);
  double sum = 0.0;
  for (double dr : {-g, g})
    for (double dz : {-g, g}) sum += 0.25 * filament_mutual(kRadius + dr, kRadius, z - dz);
  return sum;
}

// A quarter model reaching 20 cm: the coils' region of air (material 2) within 6 cm of the
// axis and 10 cm of the loops, material 3 outside (air, or iron whose field links the
// loops through their vectors).
std::string air_mesh() {
  OGRID g;
  g.core = 0.005;
  g.core_cells = 1;
  g.blend_cells = 1;
  g.radii = {0.01, 0.03, 0.06, 0.12, 0.2};
  g.heights = {-0.2, -0.1, -0.04, 0.0, 0.04, 0.1, 0.2};
  g.material = [](double r, double z) { return r < 0.06 && std::fabs(z) < 0.1 ? 2 : 3; };
  return ogrid_mesh_text(g);
}

// One turn carrying the series current (or its time function's), with its pick-up path over
// the section, at height z.
std::string loop(int series, int motion, double z = 0.0, int time_id = 0) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"COIL": {"SERIES_ID": )" << series << R"(, "TIME_ID": )" << time_id
      << (motion != 0 ? R"(, "MOTION_ID": )" + std::to_string(motion) : std::string())
      << R"(, "data": [{"type": "LOOP", "CURRENT": 1, "RADIUS": )" << kRadius << R"(, "CENTER_Z": )" << z
      << R"(}, {"type": "LOOP-", "CURRENT": 1, "RADIUS": )" << kRadius << R"(, "CENTER_Z": )" << z
      << R"(, "RADIAL_W": )" << kSection << R"(, "AXIAL_W": )" << kSection
      << R"(, "INTEG": {"NDIV": 4, "INT_XYZ": [2, 2, 2]}}]}})";
  return out.str();
}

// The AC run's frequency (phases 0 and 90 degrees) and the harmonic of 1000 A in place of
// the ramp.
constexpr double kFrequency = 50.0;
const char* const kAcBlocks = R"("8_2_Calculation_Frequency": {"FREQUENCY": 50, "INITIAL_PHASE": 0, "LAST_PHSE": 90,
      "PHASE_INTERVAL": 90},
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1000, "PHASE": 0}])";

struct JOB {
  double resistance = 6e-5;
  std::string analysis = R"("TRANSIENT": 1)";
  std::string circuit_series = "[1, 2]";
  bool network = false;
  std::string network_extra;  // more entries of the network's "data"
  // In place of the resistor 13 closing FEM 12 (nodes 1 and 3), an element of its own.
  std::string closing;
  std::string extra_sources;  // more entries of "17_Field_Source"
  bool still = false;          // the second loop without its COIL_MOTION, at kStart
  // The first loop carries time function 1 itself; the circuit or network feeds the second
  // alone.
  bool own_time_function = false;
  // In place of the time functions and blocks 8 and 9 (an AC run's harmonic and frequency).
  std::string ac_blocks;
  double outer_mu = 1.0;
  double tolerance = 1e-8;
  double theta = 1.0;  // THETA and THETA_NETWORK
  // The forces on the moving loop's pick-up path in the fixed loop's field and the mesh's.
  bool coil_force = false;
};

// The same two windings fed by a CIRCUIT (the current supply into series 1, a supply of 0 V
// closing series 2 through the resistance) or by a NETWORK (a current source into FEM 11,
// the resistor 13 closing FEM 12).
std::string feed(const JOB& j) {
  std::ostringstream out;
  out.precision(17);
  if (j.network && j.own_time_function) {
    out << R"({"NETWORK": {"REGION_FACTOR": 1, "data": [
      {"type": "R", "ID": 13, "START": 1, "END": 3, "RESISTANCE": )"
        << j.resistance << R"(},
      {"type": "FEM", "ID": 12, "START": 3, "END": 1, "SERIES_ID": 2}]}})";
    return out.str();
  }
  if (j.network) {
    out << R"({"NETWORK": {"REGION_FACTOR": 1, "data": [
      {"type": "CPS", "ID": 10, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "FEM", "ID": 11, "START": 2, "END": 1, "SERIES_ID": 1},
      )";
    if (j.closing.empty())
      out << R"({"type": "R", "ID": 13, "START": 1, "END": 3, "RESISTANCE": )" << j.resistance << "}";
    else
      out << j.closing;
    out << R"(,
      {"type": "FEM", "ID": 12, "START": 3, "END": 1, "SERIES_ID": 2})"
        << j.network_extra << "]}}";
    return out.str();
  }
  if (j.own_time_function) {
    out << R"({"CIRCUIT": {"SERIES_IDS": [2], "REGION_FACTOR": 1, "CONNECTION_MATRIX": {"IN_CON": 1},
                   "INDUCTANCE_MATRIX": {"IN_IND": 2},
                   "RESISTANCE_MATRIX": {"IN_RES": 1, "MATRIX": [)"
        << j.resistance << R"(]}, "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 1, "TIME_ID": 0}]}})";
    return out.str();
  }
  out << R"({"CIRCUIT": {"SERIES_IDS": )" << j.circuit_series << R"(, "REGION_FACTOR": 1,
                   "CONNECTION_MATRIX": {"IN_CON": 1},
                   "INDUCTANCE_MATRIX": {"IN_IND": 2},
                   "RESISTANCE_MATRIX": {"IN_RES": 1, "MATRIX": [0, )"
      << j.resistance << R"(]},
                   "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 0, "TIME_ID": 1},
                                      {"PS_ID": 2, "TYPE": 1, "TIME_ID": 0}]}})";
  return out.str();
}

std::string job_text(const JOB& j) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << j.analysis << R"(},
    "4_Shape_Function_Order_Added_Features": {"CALC_IND": 1},
    "5_Convergence_Conditions": {"THETA": )"
      << j.theta << R"(, "THETA_NETWORK": )" << j.theta << R"(, "ICCG_CONV": )" << j.tolerance << R"(},
    )";
  if (j.ac_blocks.empty())
    out << R"("8_Calculation_Step": {"INITIAL_TIME": 0, "NO_STEPS": [)" << kSteps << R"(], "DELTA_TIME": [)"
        << kStep << R"(]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
        << kSteps << R"(, 1]]},)";
  else
    out << j.ac_blocks << ",";
  out << R"(
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": )"
      << (j.coil_force ? R"("NATIVE"}, "10_3_Post_Files": {"COIL_FORCE": 1},
    "11_Print_Output": {"COIL_FORCE": {"COIL_SERIES": [1], "MAT_IDS": [3], "X_SYMMETRY": 1, "Y_SYMMETRY": 1}},)"
                       : R"("NONE"},)")
      << R"(
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-6,
      "DIRICHLET_PLANE": {"CXYZ": [[1, 0, 0, 0, 0], [0, 1, 0, 0, 0]]}},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": )" << j.outer_mu << R"(}}]},
    "17_Field_Source": [)"
      << loop(1, 0, 0.0, j.own_time_function ? 1 : 0) << ", "
      << (j.still ? loop(2, 0, kStart) : loop(2, 1)) << j.extra_sources << ", " << feed(j) << "]";
  if (!j.ac_blocks.empty()) {
    out << "}";
    return out.str();
  }
  out << R"(,
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 1, "TIME": [0, )"
      << kStep << R"(, 1], "VALUE": [0, )" << kFixedCurrent << ", " << kFixedCurrent << R"(]},
                         {"TIME_ID": 3, "OPTION": 0, "C0": )"
      << kStart << R"(, "C1": )" << kSpeed << R"(, "TEXP": 0}])";
  if (!j.still) out << R"(,
    "19_Motion": [{"type": "COIL_MOTION", "motion_data": {"MOTION_ID": 1, "Z_TIME_ID": 3}}])";
  out << "}";
  return out.str();
}

class MovingCoilCircuitJobTest : public JobFolderTest {
 protected:
  int run(const JOB& j) {
    write_text_file(path("pre_geom"), air_mesh());
    write_text_file(path("job.json"), job_text(j));
    return run_batch_job(folder());
  }
  // "Series No. 2 -- No. 1 : L (H)" of every listing in "output", in order.
  std::vector<double> listed(const std::string& pair) {
    std::vector<double> values;
    std::istringstream output(read_text_file(path("output")));
    for (std::string line; std::getline(output, line);) {
      const size_t at = line.find(pair);
      if (at != std::string::npos) values.push_back(std::stod(line.substr(at + pair.size())));
    }
    return values;
  }
};

// The moving loop's current, flux linkage and voltage at each listed step, and the force on
// its pick-up path, from "output.json" of a run fed by a CIRCUIT (supply 2, series 2) or a
// NETWORK (FEM 12). The voltage is the series' R I + dPhi/dt of a circuit, and the element's
// -R_coil I - dPhi/dt of a network.
struct LOOP_STEPS {
  std::vector<double> current, flux, voltage, force;
};

LOOP_STEPS loop_steps(const std::string& document, bool network) {
  Json::Value root;
  std::istringstream text(document);
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &root, nullptr));
  const Json::Value& post = root["postData"];
  const auto values = [](const Json::Value& a) {
    std::vector<double> v;
    for (const Json::Value& x : a) v.push_back(x.asDouble());
    return v;
  };
  LOOP_STEPS steps;
  if (network) {
    for (const Json::Value& row : post["circuit"]["networkData"])
      if (row["serialNum"].asInt() == 12) {
        steps.current = values(row["current"]);
        steps.flux = values(row["flux"]);
        steps.voltage = values(row["voltage"]);
      }
  } else {
    steps.current = values(post["circuit"]["powerSourceData"][1]["current"]);
    steps.flux = values(post["circuit"]["sourceData"][1]["flux"]);
    steps.voltage = values(post["circuit"]["sourceData"][1]["voltage"]);
  }
  for (const Json::Value& row : post["coilForce"]["coilForceData"]) {
    const Json::Value& z = row["forceZ"];
    if (steps.force.empty()) steps.force.assign(z.size(), 0.0);
    for (Json::ArrayIndex n = 0; n < z.size() && n < steps.force.size(); ++n) steps.force[n] += z[n].asDouble();
  }
  // The last kSteps entries are the steps (a circuit's rows may start with the start time).
  for (std::vector<double>* v : {&steps.current, &steps.flux, &steps.voltage, &steps.force})
    if (v->size() > static_cast<size_t>(kSteps)) v->erase(v->begin(), v->end() - kSteps);
  return steps;
}

TEST_F(MovingCoilCircuitJobTest, TheMovingLoopsCurrentFollowsTheRecurrenceOfItsChangingMutual) {
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "NETWORK" : "CIRCUIT");
    JOB j;
    j.network = network;
    ASSERT_EQ(run(j), 0) << read_text_file(path("stderr"));
    // The start position's listing, then one per step.
    const std::vector<double> mutual = listed("Series No. 2 -- No. 1 :");
    const std::vector<double> self = listed("Series No. 2 -- No. 2 :");
    ASSERT_EQ(mutual.size(), static_cast<size_t>(kSteps) + 1);
    ASSERT_EQ(self.size(), mutual.size());
    for (int k = 0; k <= kSteps; ++k) {
      SCOPED_TRACE(k);
      const double expected = path_linkage(kStart + kSpeed * k * kStep);
      EXPECT_NEAR(mutual[k], expected, 6e-6 * expected);
      EXPECT_NEAR(self[k], self[0], 6e-6 * self[0]);
    }
    const LOOP_STEPS got = loop_steps(read_text_file(path("output.json")), network);
    ASSERT_EQ(got.current.size(), static_cast<size_t>(kSteps));
    ASSERT_EQ(got.flux.size(), got.current.size());
    ASSERT_EQ(got.voltage.size(), got.current.size());
    const double L = path_linkage(0.0), R = j.resistance, dt = kStep;
    double expected = 0.0, largest = 0.0;
    std::vector<double> errors;
    for (int k = 1; k <= kSteps; ++k) {
      const double m0 = path_linkage(kStart + kSpeed * (k - 1) * dt), m1 = path_linkage(kStart + kSpeed * k * dt);
      const double i0 = k > 1 ? kFixedCurrent : 0.0;
      expected = (L * expected + m0 * i0 - m1 * kFixedCurrent) / (L + R * dt);
      largest = std::max(largest, std::fabs(expected));
      errors.push_back(got.current[static_cast<size_t>(k - 1)] - expected);
    }
    for (int k = 0; k < kSteps; ++k) EXPECT_NEAR(errors[k], 0.0, 1e-3 * largest) << k + 1;
    // The loop's flux linkage where it stands, L I2 + M I1 (the mesh's share, the air's
    // field on its coarse cells, stays within a few 1e-4 of the largest), and its voltage:
    // a circuit's R I2 + dPhi/dt, which the supply holds at 0, a network element's -dPhi/dt,
    // the resistor's R I2. The motional EMF is in both.
    double largest_flux = 0.0;
    for (int k = 1; k <= kSteps; ++k)
      largest_flux = std::max(largest_flux, std::fabs(L * got.current[static_cast<size_t>(k - 1)] +
                                                      path_linkage(kStart + kSpeed * k * dt) * kFixedCurrent));
    for (int k = 1; k <= kSteps; ++k) {
      SCOPED_TRACE(k);
      const size_t at = static_cast<size_t>(k - 1);
      const double flux = L * got.current[at] + path_linkage(kStart + kSpeed * k * dt) * kFixedCurrent;
      EXPECT_NEAR(got.flux[at], flux, 1e-3 * largest_flux);
      EXPECT_NEAR(got.voltage[at], network ? R * got.current[at] : 0.0, 1e-4 * R * largest);
    }
  }
}

// Over iron, whose field links the loops through their vectors, a NETWORK feeding the two
// windings gives the moving loop the current, flux linkage and force of the same windings
// fed by a CIRCUIT, step by step. The trapezoidal rule (THETA 0.5) weights the terms of
// the previous positions as much as those of the new ones.
TEST_F(MovingCoilCircuitJobTest, ANetworkFeedsTheMovingLoopAsACircuitDoesOverIron) {
  JOB j;
  j.theta = 0.5;
  j.outer_mu = 1000.0;
  j.tolerance = 1e-12;
  j.coil_force = true;
  ASSERT_EQ(run(j), 0) << read_text_file(path("stderr"));
  const LOOP_STEPS circuit = loop_steps(read_text_file(path("output.json")), false);
  j.network = true;
  ASSERT_EQ(run(j), 0) << read_text_file(path("stderr"));
  const LOOP_STEPS network = loop_steps(read_text_file(path("output.json")), true);
  const auto largest = [](const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
  };
  ASSERT_EQ(circuit.current.size(), static_cast<size_t>(kSteps));
  ASSERT_EQ(circuit.force.size(), circuit.current.size());
  for (const std::vector<double>* v : {&network.current, &network.flux, &network.voltage, &network.force})
    ASSERT_EQ(v->size(), circuit.current.size());
  const double current = largest(circuit.current), flux = largest(circuit.flux), force = largest(circuit.force);
  for (int k = 0; k < kSteps; ++k) {
    SCOPED_TRACE(k + 1);
    const size_t at = static_cast<size_t>(k);
    EXPECT_NEAR(network.current[at], circuit.current[at], 1e-9 * current);
    EXPECT_NEAR(network.flux[at], circuit.flux[at], 1e-9 * flux);
    // Both the change of the linkage over the step: the circuit's R I2 + dPhi/dt, the
    // network element's -dPhi/dt.
    EXPECT_NEAR(network.voltage[at], j.resistance * circuit.current[at] - circuit.voltage[at],
                1e-9 * j.resistance * current);
    EXPECT_NEAR(network.force[at], circuit.force[at], 1e-9 * force);
  }
}

// A diode (D1) closes the moving loop in place of the resistor: the network's Newton steps
// take the coils' terms where they stand, so the current follows the recurrence of the
// resistor's case with the resistance of the diode's branch, chosen by the sign of the
// current it gives. A diode of one resistance both ways gives the resistor's currents.
TEST_F(MovingCoilCircuitJobTest, ADiodeClosingTheMovingLoopFollowsTheRecurrenceOfItsBranch) {
  JOB j;
  j.network = true;
  j.tolerance = 1e-10;
  ASSERT_EQ(run(j), 0) << read_text_file(path("stderr"));
  const LOOP_STEPS resistor = loop_steps(read_text_file(path("output.json")), true);
  ASSERT_EQ(resistor.current.size(), static_cast<size_t>(kSteps));
  double largest = 0.0;
  for (double i : resistor.current) largest = std::max(largest, std::fabs(i));
  const auto diode = [&](double forward, double reverse) {
    std::ostringstream out;
    out.precision(17);
    out << R"({"type": "D1", "ID": 13, "START": 1, "END": 3, "R1": )" << forward << R"(, "R2": )"
        << reverse << "}";
    return out.str();
  };
  j.closing = diode(j.resistance, j.resistance);
  ASSERT_EQ(run(j), 0) << read_text_file(path("stderr"));
  const LOOP_STEPS same = loop_steps(read_text_file(path("output.json")), true);
  ASSERT_EQ(same.current.size(), resistor.current.size());
  for (int k = 0; k < kSteps; ++k) EXPECT_NEAR(same.current[k], resistor.current[k], 1e-8 * largest) << k + 1;
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "blocking the first current" : "passing the first current");
    const double pass = j.resistance, block = 20.0 * j.resistance;
    j.closing = reversed ? diode(block, pass) : diode(pass, block);
    ASSERT_EQ(run(j), 0) << read_text_file(path("stderr"));
    const LOOP_STEPS got = loop_steps(read_text_file(path("output.json")), true);
    ASSERT_EQ(got.current.size(), static_cast<size_t>(kSteps));
    const double L = path_linkage(0.0), dt = kStep;
    double expected = 0.0;
    int sign_changes = 0;
    for (int k = 1; k <= kSteps; ++k) {
      const double m0 = path_linkage(kStart + kSpeed * (k - 1) * dt), m1 = path_linkage(kStart + kSpeed * k * dt);
      const double i0 = k > 1 ? kFixedCurrent : 0.0;
      const double drive = L * expected + m0 * i0 - m1 * kFixedCurrent;
      const double before = expected;
      // The diode carries FEM 12's current I2 (its R1 for I2 > 0).
      for (const double r : {pass, block}) {
        expected = drive / (L + r * dt);
        const bool forward = (expected > 0.0) != reversed;
        if (forward == (r == pass)) break;
      }
      if (k > 1 && (expected < 0.0) != (before < 0.0)) ++sign_changes;
      EXPECT_NEAR(got.current[static_cast<size_t>(k - 1)], expected, 1e-3 * largest) << k;
    }
    // Both branches are taken.
    EXPECT_GE(sign_changes, 1);
  }
}

// What the circuit or network of moving coils does not follow is refused before the matrices are
// built, naming it.
TEST_F(MovingCoilCircuitJobTest, UnbuiltRunKindsAreRefusedNamingWhatToRemove) {
  struct CASE {
    const char* analysis;
    bool network;
    const char* network_extra;
    const char* names;
  } cases[] = {
      {R"("STATIC": 1)", false, "", "an analysis other than TRANSIENT"},
      {R"("TRANSIENT": 1, "NON_LINEAR": 1)", false, "", "NON_LINEAR"},
      {R"("STATIC": 1)", true, "", "an analysis other than TRANSIENT"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.analysis);
    JOB j;
    j.analysis = c.analysis;
    j.network = c.network;
    j.network_extra = c.network_extra;
    EXPECT_EQ(run(j), 2);
    const std::string err = read_text_file(path("stderr"));
    EXPECT_NE(err.find("circuit-driven coils beside COIL_MOTION are built for linear transient runs only"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(std::string(c.names) + " with them is not available in this build"), std::string::npos)
        << err;
  }
}

// A third loop carrying its own time function in the loops' region: the circuit or network
// rows of moving coils would miss the flux of its field through the fed windings, so it is
// refused there.
TEST_F(MovingCoilCircuitJobTest, ALoopOfItsOwnTimeFunctionInTheFedLoopsRegionIsRefused) {
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "NETWORK" : "CIRCUIT");
    JOB j;
    j.network = network;
    j.extra_sources = R"(, {"COIL": {"SERIES_ID": 3, "TIME_ID": 1, "data": [{"type": "LOOP",
        "CURRENT": 1, "RADIUS": 0.02, "CENTER_Z": -0.02}]}})";
    EXPECT_EQ(run(j), 2);
    EXPECT_NE(read_text_file(path("stderr")).find("COIL SERIES_ID 3 carries its own time function in the "
                                                  "same region"),
              std::string::npos)
        << read_text_file(path("stderr"));
  }
}

// The second loop's current, flux linkage and voltage at each listed step (and phase): its
// circuit supply (the only one when the first loop is not fed) and series, or its network
// element 12.
LOOP_STEPS second_loop(const std::string& document, bool network, bool own) {
  Json::Value root;
  std::istringstream text(document);
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &root, nullptr));
  const Json::Value& circuit = root["postData"]["circuit"];
  LOOP_STEPS steps;
  const auto take = [&](const Json::Value& row, bool current) {
    if (current)
      for (const Json::Value& x : row["current"]) steps.current.push_back(x.asDouble());
    for (const Json::Value& x : row["flux"]) steps.flux.push_back(x.asDouble());
    for (const Json::Value& x : row["voltage"]) steps.voltage.push_back(x.asDouble());
  };
  if (network) {
    for (const Json::Value& row : circuit["networkData"])
      if (row["serialNum"].asInt() == 12) take(row, true);
    return steps;
  }
  for (const Json::Value& x : circuit["powerSourceData"][own ? 0 : 1]["current"])
    steps.current.push_back(x.asDouble());
  for (const Json::Value& row : circuit["sourceData"])
    if (row["serialNum"].asInt() == 2) take(row, false);
  return steps;
}

// Two still loops, the second closed through R by a supply of 0 V (or a network's resistor).
// The first carries the ramp of time function 1 itself, outside the circuit or network: the
// circuit or loop row takes the flux of its field through the second as that of the same
// loop fed by a current supply of the circuit (current source of the network), under
// backward Euler and the trapezoidal rule, and the current follows the closed form of
// backward Euler,
//   I2(1) = -M I1 / (L + R dt),  I2(n) = L I2(n-1) / (L + R dt),
// and the listed voltage closes the loop at every step.
TEST_F(MovingCoilCircuitJobTest, AStillLoopOfItsOwnTimeFunctionDrivesTheCircuitAsACurrentSupplyWould) {
  const double L = path_linkage(0.0), M = path_linkage(kStart), flux_scale = M * kFixedCurrent;
  for (const bool network : {false, true})
    for (const double theta : {1.0, 0.5}) {
      SCOPED_TRACE(std::string(network ? "NETWORK " : "CIRCUIT ") + std::to_string(theta));
      LOOP_STEPS got[2];
      for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "own time function" : "current supply");
        JOB j;
        j.network = network;
        j.still = true;
        j.own_time_function = own;
        j.theta = theta;
        ASSERT_EQ(run(j), 0) << read_text_file(path("stderr"));
        got[own] = second_loop(read_text_file(path("output.json")), network, own);
        ASSERT_GE(got[own].current.size(), static_cast<size_t>(kSteps));
        ASSERT_EQ(got[own].flux.size(), got[own].current.size());
        ASSERT_EQ(got[own].voltage.size(), got[own].current.size());
        if (theta != 1.0) continue;
        const double R = j.resistance, dt = kStep;
        double expected = -M * kFixedCurrent / (L + R * dt);
        const double largest = std::fabs(expected);
        const std::vector<double>& current = got[own].current;
        for (int k = 1; k <= kSteps; ++k) {
          EXPECT_NEAR(current[current.size() - kSteps + k - 1], expected, 1e-3 * largest) << k;
          expected *= L / (L + R * dt);
        }
        // The loop's listed voltage, the circuit's R I2 + dPhi/dt or the network element's
        // -dPhi/dt, with the central difference of the listing (TIME_DIFF 3): each step's
        // dPhi/dt is -R I2 of the backward-Euler step that ends at it, so the listing
        // gives the mean of two steps' -R I2 (the last step's own). Step 1 ends the ramp,
        // whose slope the central difference halves as it halves the currents' rate.
        const std::vector<double>& voltage = got[own].voltage;
        for (int k = 1; k <= kSteps; ++k) {
          const size_t at = current.size() - kSteps + k - 1;
          const double emf =
              -R * (k < kSteps ? 0.5 * (current[at] + current[at + 1]) : current[at]);
          EXPECT_NEAR(voltage[at], network ? -emf : R * current[at] + emf, 1e-4 * R * largest)
              << k;
        }
      }
      ASSERT_EQ(got[0].current.size(), got[1].current.size());
      double largest = 0.0;
      for (double i : got[0].current) largest = std::max(largest, std::fabs(i));
      for (size_t k = 0; k < got[0].current.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(got[1].current[k], got[0].current[k], 1e-6 * largest);
        EXPECT_NEAR(got[1].flux[k], got[0].flux[k], 1e-6 * flux_scale);
        EXPECT_NEAR(got[1].voltage[k], got[0].voltage[k], 1e-6 * flux_scale / kStep);
      }
    }
}

// The same loops in an AC run: the second loop's current is -j w M I1 / (R + j w L) whether
// the first carries the harmonic itself or takes it from a current supply of the circuit
// (current source of the network); the rows at phases 0 and 90 degrees are its real part and
// minus its imaginary part.
TEST_F(MovingCoilCircuitJobTest, AStillLoopOfItsOwnHarmonicDrivesTheCircuitAsACurrentSupplyWould) {
  const double w = 2 * kPi * kFrequency, L = path_linkage(0.0), M = path_linkage(kStart);
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "NETWORK" : "CIRCUIT");
    JOB j;
    const double R = j.resistance;
    // -j w M I1 / (R + j w L) = -w M I1 (w L + j R) / (R^2 + w^2 L^2).
    const double scale = w * M * kFixedCurrent / (R * R + w * w * L * L);
    const double expected[2] = {-scale * w * L, scale * R};  // at 0 and 90 degrees
    LOOP_STEPS got[2];
    for (const bool own : {false, true}) {
      SCOPED_TRACE(own ? "own harmonic" : "current supply");
      j.network = network;
      j.analysis = R"("AC": 1)";
      j.ac_blocks = kAcBlocks;
      j.still = true;
      j.own_time_function = own;
      ASSERT_EQ(run(j), 0) << read_text_file(path("stderr"));
      got[own] = second_loop(read_text_file(path("output.json")), network, own);
      ASSERT_EQ(got[own].current.size(), 2u);
      ASSERT_EQ(got[own].flux.size(), 2u);
      for (int k = 0; k < 2; ++k)
        EXPECT_NEAR(got[own].current[k], expected[k], 2e-3 * std::hypot(expected[0], expected[1])) << k;
    }
    // The loop's flux linkage at each phase, L I2 + M I1 + b . a, and its voltage.
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(got[1].current[k], got[0].current[k], 1e-6 * std::hypot(expected[0], expected[1])) << k;
      EXPECT_NEAR(got[1].flux[k], got[0].flux[k], 1e-6 * M * kFixedCurrent) << k;
      EXPECT_NEAR(got[1].voltage[k], got[0].voltage[k], 1e-6 * w * M * kFixedCurrent) << k;
    }
  }
}

}  // namespace

// "output_real_time" beside a circuit or network: each of the three header lines names one
// column per value of every line, and the values are those the listing gives at the step:
// the supplies' and fed loop's rows, the current, voltage and flux of each network element,
// and the time function's value for the loop that carries its own.
TEST_F(MovingCoilCircuitJobTest, EachRealTimeColumnIsNamedAndHoldsTheListedValue) {
  const auto words = [](const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
  };
  for (const bool network : {false, true})
    for (const bool own : {false, true}) {
      SCOPED_TRACE(std::string(network ? "NETWORK" : "CIRCUIT") + (own ? ", own" : ", supplied"));
      JOB j;
      j.network = network;
      j.still = true;
      j.own_time_function = own;
      ASSERT_EQ(run(j), 0) << read_text_file(path("stderr"));
      std::istringstream table(read_text_file(path("output_real_time")));
      std::vector<std::vector<std::string>> lines;
      for (std::string line; std::getline(table, line);) lines.push_back(words(line));
      ASSERT_EQ(lines.size(), 3u + kSteps);
      const size_t columns = lines[2].size();
      for (size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(lines[k].size(), columns) << k;
      // The listed rows in the header's order, from "output.json".
      Json::Value root;
      std::istringstream text(read_text_file(path("output.json")));
      ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &root, nullptr));
      const Json::Value& circuit = root["postData"]["circuit"];
      std::vector<std::pair<std::string, const Json::Value*>> listed;
      if (network) {
        for (const Json::Value& row : circuit["networkData"]) {
          const std::string id = "Element-" + std::to_string(row["serialNum"].asInt());
          listed.push_back({id, &row["current"]});
          listed.push_back({id, &row["voltage"]});
          if (row.isMember("flux")) listed.push_back({id, &row["flux"]});
        }
      } else {
        for (const Json::Value& row : circuit["powerSourceData"]) {
          const std::string id = "Power_Supply-" + std::to_string(row["serialNum"].asInt());
          listed.push_back({id, &row["current"]});
          listed.push_back({id, &row["voltage"]});
        }
        for (const Json::Value& row : circuit["sourceData"]) {
          const std::string id = "Field_Source-" + std::to_string(row["serialNum"].asInt());
          // The Sources listing gives the loop of its own time function that value alone.
          if (own && row["serialNum"].asInt() == 1) {
            listed.push_back({id, nullptr});
            continue;
          }
          listed.push_back({id, &row["current"]});
          if (row.isMember("voltage")) listed.push_back({id, &row["voltage"]});
          if (row.isMember("flux")) listed.push_back({id, &row["flux"]});
        }
      }
      ASSERT_EQ(listed.size() + 2, columns) << read_text_file(path("output_real_time"));
      for (size_t c = 0; c < listed.size(); ++c) {
        SCOPED_TRACE(listed[c].first);
        EXPECT_EQ(lines[0][c + 2], listed[c].first);
        if (listed[c].second == nullptr) {
          for (int k = 0; k < kSteps; ++k)
            EXPECT_DOUBLE_EQ(std::stod(lines[3 + k][c + 2]), kFixedCurrent) << "step " << k + 1;
          continue;
        }
        const Json::Value& values = *listed[c].second;
        ASSERT_GE(values.size(), static_cast<Json::ArrayIndex>(kSteps));
        const Json::ArrayIndex first = values.size() - kSteps;
        for (int k = 0; k < kSteps; ++k) {
          const double v = values[first + k].asDouble(), got = std::stod(lines[3 + k][c + 2]);
          EXPECT_NEAR(got, v, 1e-5 * std::fabs(v) + 1e-30) << "step " << k + 1;
        }
      }
    }
}
