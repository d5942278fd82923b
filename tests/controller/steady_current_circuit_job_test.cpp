// A coil fed through a CIRCUIT or a NETWORK beside the up-wind matrix of a
// steady-current run: a 1000-turn loop 1.5 cm above the middle of the
// turning-ring mesh's ring, 40 ohm, under a 40 V step. The time-stepped run of a ring that does
// not move is the ordinary transient run of the same model and formulation
// (node potentials in the ring, PHI_OPTION 1), step for step; over a ring
// that does not conduct the supply current follows the backward-Euler R-L
// recurrence of the model's own inductance; a turning ring settles to the
// static run, which carries V / R and the field of that current fed into
// the coil directly. The same supply and resistance as a NETWORK loop feed
// the coil as the circuit does; a resistor divider shares the supply's
// current between the coil and a resistor by Ohm's law.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/turning_ring_mesh.h"

namespace {

constexpr double kVolts = 40.0, kOhms = 40.0, kStep = 1e-4;

struct RING_RUN {
  bool steady = true;      // STEADY_CURRENT, else an ordinary run
  bool transient = true;   // TRANSIENT 1
  bool circuit = true;     // else the coil carries kVolts / kOhms itself
  bool network = false;    // the supply and resistance as a NETWORK loop
  bool divider = false;    // the network: 20 ohm, then 40 ohm and the coil beside 60 ohm
  int32_t solver = 0;      // SOLVER
  double sigma = 1e7;      // of the ring
  double velocity = 0.0;   // of the ring, degrees per second (static runs: -360)
  double step = 1e-4;      // s
  int32_t steps = 3;
  int32_t tree_gauge = 0, regularization = 0;
  double theta_network = 0.0;  // 0: not given (0.5)
};

std::string job(const RING_RUN& r) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << (r.steady ? (r.transient ? R"("STEADY_CURRENT": 1, "TRANSIENT": 1)" : R"("STEADY_CURRENT": 1)")
                   : R"("TRANSIENT": 1)")
      << R"(},
    "3_Potential_Gauge_Conditions": {"POTENTIAL": 2, "PHI_OPTION": 1, "TREE_GAUGE": )"
      << r.tree_gauge << R"(, "REGULARIZATION": )" << r.regularization << R"(},
    "4_Shape_Function_Order_Added_Features": {"CALC_IND": 1},
    "5_Convergence_Conditions": {"THETA": 1, "SOLVER": )" << r.solver
      << (r.solver != 0 ? R"(, "DIV_FACTOR": 100)" : "") << R"(, "ICCG_CONV": )"
      << (r.transient && r.velocity == 0.0 ? "1e-10" : "1e-9");
  if (r.theta_network != 0.0) out << R"(, "THETA_NETWORK": )" << r.theta_network;
  out << R"(},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [)"
      << r.steps << R"(], "DELTA_TIME": [)" << (r.transient ? r.step : 1.0) << R"(]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )" << r.steps << R"(, 1]], "TIME_DIFF": 1},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"HEAT": 1},
    "12_Geometry": {"GEOMETRY": 0, "COORDINATE": [{"COORD_ID": 1, "TYPE": 1,
      "XYZ0": [0.06, 0, 0], "EX_XYZ": [1, 0, 0], "EZ_XYZ": [0, 0, 1]}]},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-6},)";
  if (r.steady)
    out << R"(
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 360}]},
    "14_2_Regular_Mesh_Condition_for_STEADY_CURRENT": [
      {"VELOCITY": )" << (r.transient ? r.velocity : -360.0) << R"(, "REGULAR_NDIV": 48, "REGULAR_MAT_IDS": [3]}],)";
  out << R"(
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 1},
       "ElectricProperty": {"conductivity": {"SIGMA": )"
      << r.sigma << R"(}}}]},
    "17_Field_Source": [{"COIL": {"SERIES_ID": 1, "TIME_ID": )" << (r.circuit ? 0 : 1)
      << R"(, "data": [
      {"type": "LOOP", "COORD_ID": 1, "CURRENT": 1000, "RADIUS": 0.015, "CENTER_Z": 0.015,
       "RADIAL_W": 0.004, "AXIAL_W": 0.004},
      {"type": "LOOP-", "COORD_ID": 1, "CURRENT": 1000, "RADIUS": 0.015, "CENTER_Z": 0.015,
       "RADIAL_W": 0.004, "AXIAL_W": 0.004, "INTEG": {"NDIV": 12, "INT_XYZ": [4, 4, 4]}}]}})";
  if (r.network && r.divider)
    out << R"(,
      {"NETWORK": {"REGION_FACTOR": 1, "data": [
        {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
        {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": 20},
        {"type": "R", "ID": 4, "START": 3, "END": 4, "RESISTANCE": 40},
        {"type": "FEM", "ID": 3, "START": 4, "END": 1, "SERIES_ID": 1},
        {"type": "R", "ID": 5, "START": 3, "END": 1, "RESISTANCE": 60}]}})";
  else if (r.network)
    out << R"(,
      {"NETWORK": {"REGION_FACTOR": 1, "data": [
        {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
        {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": )"
        << kOhms << R"(},
        {"type": "FEM", "ID": 3, "START": 3, "END": 1, "SERIES_ID": 1}]}})";
  else if (r.circuit)
    out << R"(,
      {"CIRCUIT": {"SERIES_IDS": [1], "CONNECTION_MATRIX": {"IN_CON": 1},
        "INDUCTANCE_MATRIX": {"IN_IND": 2}, "RESISTANCE_MATRIX": {"IN_RES": 1, "MATRIX": [)"
        << kOhms << R"(]},
        "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 1, "TIME_ID": 1}]}})";
  out << R"(],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": )"
      << (r.circuit || r.network ? kVolts : kVolts / kOhms) << R"(, "TEXP": 0}]})";
  return out.str();
}

struct RESULTS {
  std::vector<double> current;  // of the supply, per step
  std::vector<double> coil;     // of the coil's series, per step
  std::vector<double> loss;     // of the ring, per step
  std::vector<double> voltage;  // across the coil's series, per step
  double inductance = NAN;      // of the pick-up path, listed by CALC_IND
  std::vector<std::vector<double>> elements;  // of the network's elements, in input order
};

class SteadyCurrentCircuitJob : public JobFolderTest {
 protected:
  RESULTS run(const RING_RUN& r) {
    write_text_file(path("pre_geom"), turning_ring_mesh(48));
    write_text_file(path("job.json"), job(r));
    EXPECT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
    Json::Value root;
    RESULTS out;
    if (!Json::Reader().parse(read_text_file(path("output.json")), root)) return out;
    const Json::Value& circuit = root["postData"]["circuit"];
    for (const Json::Value& v : circuit["powerSourceData"][0]["current"])
      out.current.push_back(v.asDouble());
    for (const Json::Value& v : circuit["sourceData"][0]["current"]) out.coil.push_back(v.asDouble());
    for (const Json::Value& e : circuit["networkData"]) {
      out.elements.emplace_back();
      for (const Json::Value& v : e["current"]) out.elements.back().push_back(v.asDouble());
    }
    for (const Json::Value& v : root["postData"]["heat"]["heatData"][0]["heat"])
      out.loss.push_back(v.asDouble());
    for (const Json::Value& v : root["postData"]["circuit"]["sourceData"][0]["voltage"])
      out.voltage.push_back(v.asDouble());
    const std::string listing = read_text_file(path("output"));
    const std::string line = "Series No. 1 -- No. 1 :";
    const size_t at = listing.find(line);
    if (at != std::string::npos) out.inductance = std::atof(listing.c_str() + at + line.size());
    return out;
  }
};

// Every step of x within the relative tolerance of y's.
void expect_steps_alike(const std::vector<double>& x, const std::vector<double>& y,
                        double tolerance) {
  ASSERT_EQ(x.size(), y.size());
  for (size_t n = 0; n < x.size(); ++n) {
    SCOPED_TRACE(n + 1);
    EXPECT_NEAR(x[n] / y[n], 1.0, tolerance);
  }
}

}  // namespace

TEST_F(SteadyCurrentCircuitJob, AStillRingStepsAsTheOrdinaryTransientRun) {
  RING_RUN still;
  RING_RUN ordinary;
  ordinary.steady = false;
  const RESULTS a = run(still);
  const RESULTS b = run(ordinary);
  ASSERT_EQ(a.current.size(), 3u);
  ASSERT_EQ(b.current.size(), 3u);
  ASSERT_EQ(a.loss.size(), 3u);
  expect_steps_alike(a.current, b.current, 1e-9);
  expect_steps_alike(a.loss, b.loss, 1e-8);
  EXPECT_GT(a.current[0], 0.0);
  EXPECT_GT(a.loss[0], 1e-3);  // the ring's eddy currents, 5.7e-2 W at the first step
  std::printf("still ring: I = %.9e, %.9e, %.9e A (ordinary run %.9e, %.9e, %.9e A)\n",
              a.current[0], a.current[1], a.current[2], b.current[0], b.current[1], b.current[2]);
}

// Over a ring that does not conduct (its eddy currents hold 1e-9 of the flux
// back) the supply current follows the backward-Euler recurrence (THETA_NETWORK
// 1) of L dI/dt + R I = V from I = 0, I_n = (V dt + L I_(n-1)) / (L + R dt),
// with L the pick-up path's inductance (CALC_IND) up to the field's
// discretisation, whatever the tree gauge and the regularization; the
// series' listed voltage R I + dPhi/dt is the supply's. The ring's surface
// edges, where the loop's potential enters the ring's whole one, once went
// into the tree first: L came out 11.7 % high with TREE_GAUGE 0 and 6.4 %
// with 1. Found: L 6.7e-4 above the path's, within 1e-5 in every row.
TEST_F(SteadyCurrentCircuitJob, OverARingThatDoesNotConductTheCurrentRisesAsAnRLCircuit) {
  struct Row {
    bool steady;
    int32_t tree_gauge, regularization;
  };
  const Row rows[] = {{true, 0, 0}, {false, 0, 0}, {false, 0, 1}, {false, 1, 1}, {false, -1, 1}};
  double first = NAN;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << (row.steady ? "STEADY_CURRENT" : "TRANSIENT") << " TREE_GAUGE "
                                    << row.tree_gauge << " REGULARIZATION " << row.regularization);
    RING_RUN insulating;
    insulating.steady = row.steady;
    insulating.sigma = 1e-3;
    insulating.steps = 4;
    insulating.tree_gauge = row.tree_gauge;
    insulating.regularization = row.regularization;
    insulating.theta_network = 1.0;
    const RESULTS r = run(insulating);
    ASSERT_EQ(r.current.size(), 4u);
    ASSERT_EQ(r.voltage.size(), 4u);
    // I1 = V dt / (L + R dt) gives the model's inductance.
    const double L = kVolts * kStep / r.current[0] - kOhms * kStep;
    EXPECT_NEAR(L / r.inductance, 1.0, 2e-3);
    if (std::isnan(first)) first = L;
    EXPECT_NEAR(L / first, 1.0, 3e-5);
    for (size_t n = 0; n < r.current.size(); ++n) {
      SCOPED_TRACE(n + 1);
      EXPECT_NEAR(r.voltage[n] / kVolts, 1.0, 1e-9);
      if (n == 0) continue;
      const double next = (kVolts * kStep + L * r.current[n - 1]) / (L + kOhms * kStep);
      EXPECT_NEAR(r.current[n] / next, 1.0, 1e-6);
    }
    std::printf("insulating ring: L = %.9e H (path %.6e H); I = %.9e, %.9e, %.9e, %.9e A\n", L,
                r.inductance, r.current[0], r.current[1], r.current[2], r.current[3]);
  }
}

// The ring turning once a second (the up-wind layers of block 14_2): the
// static run carries V / R, the field of that current fed into the coil
// directly, and the time-stepped run from I = 0 settles to both (the coil's
// L / R is 1 ms, the ring's diffusion time about 2 ms).
TEST_F(SteadyCurrentCircuitJob, ATurningRingSettlesToTheStaticRunOfTheSupplyVoltageOverTheResistance) {
  RING_RUN fed;
  fed.transient = false, fed.steps = 1;
  RING_RUN given = fed;
  given.circuit = false;
  RING_RUN stepped;
  stepped.velocity = -360.0, stepped.step = 2e-3, stepped.steps = 14;
  const RESULTS a = run(fed);
  const RESULTS b = run(given);
  const RESULTS c = run(stepped);
  ASSERT_EQ(a.current.size(), 1u);
  ASSERT_EQ(a.loss.size(), 1u);
  ASSERT_EQ(b.loss.size(), 1u);
  ASSERT_EQ(c.current.size(), 14u);
  ASSERT_EQ(c.loss.size(), 14u);
  EXPECT_NEAR(a.current[0], kVolts / kOhms, 1e-12);
  EXPECT_GT(b.loss[0], 1e-4);  // sigma (omega r B)^2 over the ring: 4.41e-4 W
  EXPECT_NEAR(a.loss[0] / b.loss[0], 1.0, 1e-9);
  // The switch-on: the ring's currents hold the flux back, so the first step
  // (0.983 A, 0.21 W) carries more than the trapezoidal step of the path's
  // inductance alone, V dt / (L + R dt / 2) = 0.978 A, and less than V / R.
  EXPECT_GT(c.current[0], kVolts * 2e-3 / (c.inductance + kOhms * 1e-3));
  EXPECT_LT(c.current[0], 0.99 * kVolts / kOhms);
  EXPECT_GT(c.loss[0], 100 * b.loss[0]);
  EXPECT_NEAR(c.current[13] / (kVolts / kOhms), 1.0, 1e-7);
  EXPECT_NEAR(c.loss[13] / b.loss[0], 1.0, 1e-5);
  std::printf("turning ring: static %.9e W; stepped I = %.9e A, %.9e W at step 1, %.9e A, %.9e W "
              "at step 14\n",
              b.loss[0], c.current[0], c.loss[0], c.current[13], c.loss[13]);
}

// The circuit's supply and resistance as a network loop: the still ring
// steps and the turning ring's static run carry the same coil current and
// ring loss as under the CIRCUIT.
TEST_F(SteadyCurrentCircuitJob, ANetworkLoopFeedsTheCoilAsTheCircuitDoes) {
  RING_RUN still;
  RING_RUN still_loop = still;
  still_loop.network = true;
  RING_RUN turning;
  turning.transient = false, turning.steps = 1;
  RING_RUN turning_loop = turning;
  turning_loop.network = true;
  const RESULTS a = run(still), b = run(still_loop);
  const RESULTS c = run(turning), d = run(turning_loop);
  ASSERT_EQ(a.coil.size(), 3u);
  ASSERT_EQ(b.coil.size(), 3u);
  ASSERT_EQ(b.loss.size(), 3u);
  expect_steps_alike(b.coil, a.coil, 1e-9);
  expect_steps_alike(b.loss, a.loss, 1e-8);
  ASSERT_EQ(d.coil.size(), 1u);
  ASSERT_EQ(d.loss.size(), 1u);
  ASSERT_EQ(c.loss.size(), 1u);
  EXPECT_NEAR(d.coil[0], kVolts / kOhms, 1e-12);
  EXPECT_NEAR(d.loss[0] / c.loss[0], 1.0, 1e-9);
  std::printf("network loop: still ring I = %.9e, %.9e, %.9e A (circuit %.9e, %.9e, %.9e A); "
              "turning ring %.9e W (circuit %.9e W)\n",
              b.coil[0], b.coil[1], b.coil[2], a.coil[0], a.coil[1], a.coil[2], d.loss[0],
              c.loss[0]);
}

// 40 V over 20 ohm and then the coil's branch (40 ohm) beside 60 ohm: the
// supply carries 40 / (20 + 24) A, of which 60 % takes the coil's branch,
// in the static run and in the time-stepped run of the turning ring once its
// coil and ring have settled; the ring's loss is that of the coil current
// given directly, which scales it by the current squared.
TEST_F(SteadyCurrentCircuitJob, AResistorNetworkSharesTheCurrentByOhmsLaw) {
  const double supply = kVolts / (20.0 + 40.0 * 60.0 / 100.0);
  const double coil = 0.6 * supply, shunt = 0.4 * supply;
  RING_RUN fed;
  fed.transient = false, fed.steps = 1, fed.network = true, fed.divider = true;
  RING_RUN given = fed;
  given.network = false, given.circuit = false;  // 1 A in the coil
  RING_RUN stepped = fed;
  stepped.transient = true, stepped.velocity = -360.0, stepped.step = 2e-3, stepped.steps = 14;
  // Backward Euler in the loops too: the loop of the supply and the 60 ohm
  // has no inductance, and the trapezoidal weight would list its current
  // alternating about the right one from step to step.
  stepped.theta_network = 1.0;
  const RESULTS a = run(fed), b = run(given), c = run(stepped);
  ASSERT_EQ(a.coil.size(), 1u);
  ASSERT_EQ(a.elements.size(), 5u);
  ASSERT_EQ(a.loss.size(), 1u);
  ASSERT_EQ(b.loss.size(), 1u);
  ASSERT_EQ(c.coil.size(), 14u);
  ASSERT_EQ(c.elements.size(), 5u);
  EXPECT_NEAR(a.coil[0], coil, 1e-12);
  EXPECT_NEAR(std::fabs(a.elements[0][0]), supply, 1e-12);  // VPS
  EXPECT_NEAR(std::fabs(a.elements[4][0]), shunt, 1e-12);   // the 60 ohm
  EXPECT_NEAR(a.loss[0] / (coil * coil * b.loss[0]), 1.0, 1e-8);
  // The coil's L / R of 0.7 ms behind 55 ohm and the ring's 2 ms have died
  // out after 28 ms.
  EXPECT_LT(c.coil[0], 0.95 * coil);
  EXPECT_NEAR(c.coil[13] / coil, 1.0, 1e-6);
  EXPECT_NEAR(std::fabs(c.elements[4][13]) / shunt, 1.0, 1e-6);
  std::printf("divider: coil %.12e A (Ohm %.12e A), shunt %.12e A; stepped coil %.9e A at step "
              "1, %.12e A at step 14\n",
              a.coil[0], coil, a.elements[4][0], c.coil[0], c.coil[13]);
}
