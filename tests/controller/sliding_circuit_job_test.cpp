// A stator coil fed by a voltage supply through a resistance (a CIRCUIT),
// beside a conducting iron rotor behind a sliding face: a quarter machine,
// rings of cells about the axis. Switching the supply on drives eddy
// currents in the rotor whose flux the coil links through the sliding
// face, so the supply current follows the field on both sides of it.
// Known answers: with the rotor at rest the nodes of both sides meet, so
// the current history is that of the same machine meshed as one conforming
// body; every ring is uniform round the axis and the coil's field has no
// azimuthal part, so a rotor turning by one division a step (its nodes
// meeting the stator's again at every step) sees the same field and gives
// the same history.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/sliding_ring_mesh.h"

namespace {

constexpr int32_t ndiv = 6, layers = 4;
constexpr double height = 0.04, dt = 5e-4;
constexpr int32_t steps = 8;

// Rotor: conducting iron (4), an air lining (5). Stator: an air lining (5),
// the coil's region (2), an iron yoke (1).
const std::vector<double> rotor_radii = {0.02, 0.03, 0.04}, stator_radii = {0.04, 0.05, 0.06, 0.07},
                          body_radii = {0.02, 0.03, 0.04, 0.05, 0.06, 0.07};
const std::vector<int32_t> rotor_rings = {4, 5}, stator_rings = {5, 2, 1},
                           body_rings = {4, 5, 5, 2, 1};

// The winding's feed: 1 V through 1 ohm.
const char* const circuit_feed = R"("CIRCUIT": {"SERIES_IDS": [1], "REGION_FACTOR": 4,
        "CONNECTION_MATRIX": {"IN_CON": 1}, "INDUCTANCE_MATRIX": {"IN_IND": 2},
        "RESISTANCE_MATRIX": {"IN_RES": 1, "MATRIX": [1]},
        "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 1, "TIME_ID": 1}]})";
const char* const network_feed = R"("NETWORK": {"REGION_FACTOR": 4, "data": [
      {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": 1},
      {"type": "FEM", "ID": 3, "START": 3, "END": 1, "SERIES_ID": 1}]})";

struct MODEL {
  bool sliding = true;
  double degrees_per_second = 0.0;  // the rotor's speed
  std::string analysis = R"("TRANSIENT": 1)";
  std::string theta = R"("THETA": 1, "THETA_NETWORK": 1)";
  // The steps, or the frequency and phases of an AC run.
  std::string calculation = R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [8],
                               "DELTA_TIME": [5e-4]})";
  std::string supply = R"("OPTION": 0, "C0": 1, "TEXP": 0)";  // the supply's time function
  const char* feed = circuit_feed;
  int32_t potential = 0;       // POTENTIAL of block 3: 2 gives the rotor's iron node potentials
  // With segment > 0 only the cells offset .. offset + segment - 1 round the
  // rotor's iron conduct (the rest is iron of material 6), so the eddy
  // currents turn at the segment's ends; degrees: the rotor's angle at 0.
  int32_t segment = 0, offset = 0;
  double degrees = 0.0;
  // With yoke_cells > 0 only the first cells of the stator's yoke are iron
  // (the rest air), so the field depends on where the segment stands.
  int32_t yoke_cells = 0;
  // The properties of the rotor's iron cells (4) and of the rest of a
  // segmented ring (6).
  std::string rotor_iron = R"("MagneticProperty": {"MU": 100},
       "ElectricProperty": {"conductivity": {"SIGMA": 1e6}})";
  std::string rest_of_ring = R"("MagneticProperty": {"MU": 100})";
  std::vector<int32_t> stator = stator_rings, rotor = rotor_rings;  // the sliding run's rings
  std::string yoke = R"("MagneticProperty": {"MU": 1000})";
  std::string curves;  // blocks after the time functions
  std::string more_sources, more_time_functions;  // leading block 17 entries, trailing block 18 ones
  double slip = 1.0;  // SUBERI: the rotor's conductors see the slip frequency of an AC run
  bool heat = false;  // the Joule heat listed too
  int32_t average = 0, average_steps = 1;  // AVERAGE of block 10_2 over intervals of so many steps
};

// 100 turns (CURRENT 100 per unit series current) with a pick-up path over
// the section.
std::string job_text(const MODEL& m) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << m.analysis << R"(},
    "3_Potential_Gauge_Conditions": {"POTENTIAL": )"
      << m.potential << R"(},
    "4_Shape_Function_Order_Added_Features": {"CALC_IND": 1},
    "5_Convergence_Conditions": {)"
      << m.theta << R"(, "ICCG_CONV": 1e-11},
    )" << m.calculation
      << R"(,
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
      << steps << ", " << m.average_steps << R"(]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2)"
      << (m.sliding ? R"(, "NO_MESH": 2)" : "") << R"(},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE", "AVERAGE": )" << m.average << R"(},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1)" << (m.heat ? R"(, "HEAT": 1)" : "") << R"(},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7},
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 90)"
      << (m.sliding ? R"(, "SLIDE_CONDITION": [{"SLIDE_NDIV": 6, "SLIDE_MAT_ID": 9}])" : "")
      << R"(}]},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, )" << m.yoke << R"(},
      {"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 4, )" << m.rotor_iron << R"(},
      {"MAT_ID": 5, "MagneticProperty": {"MU": 1}}, {"MAT_ID": 6, )" << m.rest_of_ring << R"(}]},
    "17_Field_Source": [{"COIL": {"SERIES_ID": 1, "TIME_ID": 0, "data": [
      {"type": "LOOP", "CURRENT": 100, "RADIUS": 0.055, "CENTER_Z": 0.02},
      {"type": "LOOP-", "CURRENT": 100, "RADIUS": 0.055, "CENTER_Z": 0.02, "RADIAL_W": 0.004,
       "AXIAL_W": 0.004, "INTEG": {"NDIV": 4, "INT_XYZ": [2, 2, 2]}}]}},
      )" << m.more_sources << "{"
      << m.feed << "}],\n"
      << R"(    "18_Time_Function": [{"TIME_ID": 1, )" << m.supply << R"(},
                         {"TIME_ID": 2, "OPTION": 0, "C0": )"
      << m.degrees << R"(, "C1": )"
      << m.degrees_per_second << R"(, "TEXP": 0})" << m.more_time_functions << "]" << m.curves;
  if (m.sliding)
    out << R"(, "19_Motion": [{"type": "SLIDE_MOTION",
                       "motion_data": {"MOTION_ID": 1, "PHI_TIME_ID": 2, "SUBERI": )"
        << m.slip << "}}]";
  out << "}";
  return out.str();
}

// An AC run at 50 Hz of the supply's amplitude, and a static run of its
// value.
MODEL ac_model() {
  MODEL ac;
  ac.analysis = R"("AC": 1)";
  ac.calculation = R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1]},
    "8_2_Calculation_Frequency": {"FREQUENCY": 50, "INITIAL_PHASE": 0, "LAST_PHSE": 90,
                                  "PHASE_INTERVAL": 90})";
  ac.supply = R"("OPTION": 2, "AMPLITUDE": 1, "PHASE": 0)";
  return ac;
}
MODEL static_model() {
  MODEL fixed;
  fixed.analysis = R"("STATIC": 1)";
  fixed.calculation = R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1]})";
  return fixed;
}
// The static run with the yoke on a B-H curve (NON_LINEAR 1), fed 1 kA.
MODEL saturated_model() {
  MODEL m = static_model();
  m.analysis = R"("STATIC": 1, "NON_LINEAR": 1)";
  m.theta = R"("THETA": 1, "5_2_Nonlinear_Convergence_Condition": {"NON_LINEAR_CONV": 1e-10,
                                                                    "NO_ITERATIONS": 60})";
  m.yoke = R"("MagneticProperty": {"BH_CURVE_ID": 1})";
  m.curves = R"(,
    "20_BH_Curve": [{"BH_CURVE_ID": 1, "data": {
      "H": [0, 100, 200, 500, 1000, 5000, 20000, 100000],
      "B": [0, 0.6, 1.0, 1.35, 1.5, 1.7, 1.85, 2.0]}}])";
  m.supply = R"("OPTION": 0, "C0": 1000, "TEXP": 0)";
  return m;
}

class SlidingCircuitJobTest : public JobFolderTest {
 protected:
  static std::string mesh(const std::vector<double>& radii, const std::vector<int32_t>& rings,
                          bool cross_line, const MODEL& m) {
    if (m.segment == 0)
      return sliding_ring_sector_mesh(radii, rings, ndiv, M_PI / 2, height, layers, cross_line);
    SLIDING_RING ring = sliding_ring(radii, ndiv, false, M_PI / 2, height, layers);
    ring.material = [&rings, &m](int32_t i, int32_t j, int32_t) {
      const int32_t r = rings[static_cast<size_t>(i)];
      if (r == 1 && m.yoke_cells > 0 && j >= m.yoke_cells) return 5;
      return r == 4 && (j < m.offset || j >= m.offset + m.segment) ? 6 : r;
    };
    ring.cross_line = cross_line ? static_cast<int32_t>(radii.size()) - 1 : -1;
    return sliding_ring_mesh(ring);
  }
  struct RUN {
    int32_t code;
    std::string errors;
    std::vector<double> current;  // the winding's, per output step
    std::vector<double> energy;   // the total magnetic energy, per output step
    std::vector<double> heat;     // the total Joule heat, with MODEL::heat
  };
  RUN run(const MODEL& m) {
    if (m.sliding) {
      write_text_file(path("pre_geom"), mesh(stator_radii, m.stator, false, m));
      write_text_file(path("rotor_mesh"), mesh(rotor_radii, m.rotor, true, m));
    } else {
      write_text_file(path("pre_geom"), mesh(body_radii, body_rings, false, m));
    }
    write_text_file(path("job.json"), job_text(m));
    RUN r{run_batch_job(folder()), read_text_file(path("stderr")), {}, {}, {}};
    const std::string json = read_text_file(path("output.json"));
    if (r.code == 0) r.energy = output_json_totals(json, "magneticEnergy", "magneticEnergyData", "energy");
    if (r.code == 0 && m.heat) r.heat = output_json_totals(json, "heat", "heatData", "heat");
    Json::Value document;
    std::istringstream text(json);
    if (r.code == 0 && Json::parseFromStream(Json::CharReaderBuilder(), text, &document, nullptr))
      for (const Json::Value& v : document["postData"]["circuit"]["sourceData"][0]["current"])
        r.current.push_back(v.asDouble());
    return r;
  }
  // The conforming body, the machine sliding with its rotor at degrees
  // (turning at speed), and the sliding machine under POTENTIAL 0.
  struct RUNS {
    RUN body, sliding, edges;
  };
  RUNS runs_against_body(const MODEL& body, double degrees, double speed,
                         const char* sliding_solver = nullptr) {
    RUNS r;
    r.body = run(body);
    MODEL slid = body;
    if (sliding_solver != nullptr) slid.theta = sliding_solver;
    slid.sliding = true;
    slid.offset = 0;
    slid.degrees = degrees;
    slid.degrees_per_second = speed;
    r.sliding = run(slid);
    slid.potential = 0;
    r.edges = run(slid);
    return r;
  }
  // Currents within current_tolerance of the expected history's scale,
  // energies and heats within energy_tolerance of each value.
  static void expect_near_run(const RUN& r, const RUN& expected, double current_tolerance,
                              double energy_tolerance) {
    ASSERT_EQ(r.code, 0) << r.errors;
    ASSERT_EQ(r.current.size(), expected.current.size());
    const double scale = std::fabs(expected.current.back()) + std::fabs(expected.current[0]);
    for (size_t i = 0; i < r.current.size(); ++i)
      EXPECT_NEAR(r.current[i], expected.current[i], current_tolerance * scale)
          << "value " << i + 1;
    ASSERT_EQ(r.energy.size(), expected.energy.size());
    for (size_t i = 0; i < r.energy.size(); ++i)
      EXPECT_NEAR(r.energy[i], expected.energy[i], energy_tolerance * expected.energy[i])
          << "value " << i + 1;
    ASSERT_EQ(r.heat.size(), expected.heat.size());
    for (size_t i = 0; i < r.heat.size(); ++i)
      EXPECT_NEAR(r.heat[i], expected.heat[i], energy_tolerance * expected.heat[i])
          << "heat " << i + 1;
  }
};

// The same history to solver tolerance, fed by a CIRCUIT supply or by a
// NETWORK's source and resistor, backward Euler or the circuit rows on the
// trapezoidal rule (THETA_NETWORK 0.5).
TEST_F(SlidingCircuitJobTest, WindingCurrentIsThatOfTheConformingBodyAtRestAndTurning) {
  for (const char* feed : {circuit_feed, network_feed})
    for (const char* theta : {R"("THETA": 1, "THETA_NETWORK": 1)", R"("THETA": 1, "THETA_NETWORK": 0.5)"}) {
      SCOPED_TRACE(std::string(feed) + theta);
      MODEL body;
      body.sliding = false;
      body.feed = feed;
      body.theta = theta;
      const RUN expected = run(body);
      ASSERT_EQ(expected.code, 0) << expected.errors;
      ASSERT_EQ(expected.current.size(), static_cast<size_t>(steps));
      // The current rises toward V / R = 1 A, held back by the rotor's eddy
      // currents as well as the winding's inductance.
      for (int32_t i = 1; i < steps; ++i) EXPECT_GT(expected.current[i], expected.current[i - 1]);
      EXPECT_GT(expected.current[0], 0.0);
      EXPECT_LT(expected.current.back(), 1.0);
      for (double speed : {0.0, 15.0 / dt}) {
        SCOPED_TRACE("rotor at " + std::to_string(speed) + " degrees per second");
        MODEL slid = body;
        slid.sliding = true;
        slid.degrees_per_second = speed;
        const RUN got = run(slid);
        ASSERT_EQ(got.code, 0) << got.errors;
        ASSERT_EQ(got.current.size(), expected.current.size());
        for (size_t i = 0; i < got.current.size(); ++i)
          EXPECT_NEAR(got.current[i], expected.current[i], 1e-8 * expected.current.back())
              << "step " << i + 1;
      }
    }
}

// Node potentials in a segment of the rotor's iron (POTENTIAL 2, A-phi),
// away from the face behind its air lining: the eddy currents turn at the
// segment's ends. At rest, and turned by one division and held there (the
// interface's links off angle 0), the history is that of the conforming
// body of the same formulation with the segment where the rotor has put
// it; the turning ring, all of it conducting, still sees the field of the
// ring at rest; AC and static runs give the body's current. The edge space
// holds the gradients of the node functions, so edge unknowns alone
// (POTENTIAL 0) give the same fields: a node coupling lost or misplaced
// would not. The reduced AC system (SOLVER 10, 11) folds the node
// potentials into the edge unknowns and solves the interface rows behind
// the held node rows: the same current as the body's full system.
TEST_F(SlidingCircuitJobTest, RotorWithNodePotentialsGivesTheCurrentOfTheConformingBody) {
  MODEL ac = ac_model();
  MODEL fixed = static_model();
  const struct {
    const MODEL* analysis;
    int32_t segment, body_offset;
    double degrees, speed;
    const char* sliding_solver;
  } cases[] = {{nullptr, 3, 0, 0.0, 0.0, nullptr},
               {nullptr, 3, 1, 15.0, 0.0, nullptr},
               {nullptr, 0, 0, 0.0, 15.0 / dt, nullptr},
               {&ac, 3, 1, 15.0, 0.0, nullptr},
               {&ac, 3, 1, 15.0, 0.0, R"("SOLVER": 10)"},
               {&ac, 3, 1, 15.0, 0.0, R"("SOLVER": 11)"},
               {&fixed, 3, 1, 15.0, 0.0, nullptr}};
  for (const auto& c : cases) {
    MODEL body = c.analysis != nullptr ? *c.analysis : MODEL{};
    SCOPED_TRACE(body.analysis + ", segment " + std::to_string(c.segment) + " at " +
                 std::to_string(c.degrees) + " degrees, " + std::to_string(c.speed) +
                 " degrees per second" + (c.sliding_solver != nullptr ? c.sliding_solver : ""));
    body.sliding = false;
    body.potential = 2;
    body.segment = c.segment;
    body.offset = c.body_offset;
    // The reduced solve's post-processing takes the edge values as a + grad phi: its
    // node potentials must be 0, or the segment's heat would be wrong.
    body.heat = c.sliding_solver != nullptr;
    const RUNS r = runs_against_body(body, c.degrees, c.speed, c.sliding_solver);
    if (body.heat) {
      ASSERT_FALSE(r.body.heat.empty());
      EXPECT_GT(r.body.heat[0], 0.0);
    }
    ASSERT_EQ(r.body.code, 0) << r.body.errors;
    ASSERT_FALSE(r.body.current.empty());
    expect_near_run(r.sliding, r.body, 1e-8, 1e-8);
    expect_near_run(r.edges, r.body, 1e-8, 1e-8);
  }
}

// Magnetic scalar potentials (POTENTIAL 1, 3) in the coil's region of the
// stator, behind the stator's air lining: the region's node unknowns are
// regular rows and the interface rows couple edge unknowns only. The
// scalar potential carries no circulation of H, so the rotor does not
// conduct (the eddy currents are refused beside a scalar region, sliding
// or not); a segment of iron in an air ring makes the field depend on the
// rotor's angle. Held at 15 degrees the history is that of the conforming
// body of the same formulation with the segment shifted one cell, and
// turning one division a step it is that of the rotor at rest, as the
// stator and its coil look the same from every division. POTENTIAL 0
// takes the coil's current on the coarse mesh's edges, where the scalar
// region takes its field whole, so the two agree only to the mesh's error
// (currents within 5 %, energies within 30 % on this coarse mesh), sliding
// or not: the check catches a lost coil, not the formulation's error. The saturated yoke's iteration
// reloads the regular rows, the scalar ones among them.
TEST_F(SlidingCircuitJobTest, CoilRegionOfScalarPotentialsGivesTheCurrentOfTheConformingBody) {
  MODEL ac = ac_model();
  MODEL fixed = static_model();
  MODEL saturated = saturated_model();
  const struct {
    const MODEL* analysis;
    int32_t body_offset;
    double degrees, speed;
  } cases[] = {{nullptr, 0, 0.0, 0.0},
               {nullptr, 1, 15.0, 0.0},
               {nullptr, 0, 0.0, 15.0 / dt},
               {&ac, 1, 15.0, 0.0},
               {&fixed, 1, 15.0, 0.0},
               {&saturated, 1, 15.0, 0.0}};
  for (int32_t potential : {1, 3})
    for (const auto& c : cases) {
      MODEL body = c.analysis != nullptr ? *c.analysis : MODEL{};
      SCOPED_TRACE("POTENTIAL " + std::to_string(potential) + ", " + body.analysis + " at " +
                   std::to_string(c.degrees) + " degrees, " + std::to_string(c.speed) +
                   " degrees per second");
      body.sliding = false;
      body.potential = potential;
      body.segment = 3;
      body.offset = c.body_offset;
      body.rotor_iron = R"("MagneticProperty": {"MU": 100})";
      body.rest_of_ring = R"("MagneticProperty": {"MU": 1})";
      const RUNS r = runs_against_body(body, c.degrees, c.speed);
      ASSERT_EQ(r.body.code, 0) << r.body.errors;
      ASSERT_FALSE(r.body.current.empty());
      expect_near_run(r.sliding, r.body, 1e-8, 1e-8);
      expect_near_run(r.edges, r.body, 0.1, 0.35);
    }
}

// A scalar region at the face (its nodes would need interface rows of
// their own) or in the rotor, the rotor's eddy currents beside a scalar
// region, the conductors' current alone (POTENTIAL 4), and the reduced AC
// solve beside scalar regions (it leaves their node rows out, sliding or
// not) are refused before anything is solved.
TEST_F(SlidingCircuitJobTest, RefusesTheNodePotentialsNotBuiltBesideASlidingMesh) {
  MODEL reduced = ac_model();
  reduced.theta = R"("SOLVER": 11)";
  reduced.potential = 1;
  MODEL reduced_body = reduced;
  reduced_body.sliding = false;
  MODEL reduced_phi = ac_model();
  reduced_phi.theta = R"("SOLVER": 10)";
  reduced_phi.potential = 3;
  MODEL at_face = static_model(), in_rotor = static_model(), eddy, alone;
  at_face.potential = 1;
  at_face.stator = {2, 2, 1};
  in_rotor.potential = 3;
  in_rotor.rotor = {2, 5};
  eddy.potential = 1;
  alone.potential = 4;
  const std::vector<std::pair<MODEL, const char*>> cases = {
      // Not built without the sliding mesh either: the coil's region would
      // drop out of the solve.
      {reduced, "a magnetic scalar potential, whose node rows the reduced system (SOLVER 10 or "
                "11 of block \"5_Convergence_Conditions\") leaves out of its solve.\nSet SOLVER "
                "to 0 or 1, or POTENTIAL to 0.\n"},
      {reduced_body, "whose node rows the reduced system"},
      {reduced_phi, "POTENTIAL 3 of block \"3_Potential_Gauge_Conditions\" gives the elements of a "
                    "nonzero POTENTIAL region (element "},
      {at_face, "touches a sliding face: scalar potentials at the sliding interface are not "
                "available in this build"},
      {in_rotor, "of a turning rotor lies in a region of magnetic scalar potentials"},
      {eddy, "would lose their field in it wherever a loop through it circles them"},
      {alone, "with POTENTIAL 4 (it solves for the conductors' current alone in the coils' "
              "given field, with no field unknowns for the sliding face to join; for the eddy "
              "currents of a turning rotor set POTENTIAL 2"}};
  for (const auto& [model, message] : cases) {
    SCOPED_TRACE(message);
    const RUN refused = run(model);
    EXPECT_EQ(refused.code, 2) << refused.errors;
    EXPECT_NE(refused.errors.find(message), std::string::npos) << refused.errors;
  }
}

// A second COIL in the winding's region carrying its own harmonic and fed
// by no supply: both coils stand in the stator, so its current runs at the
// run's frequency whatever the rotor's slip, and the winding's supply row
// takes its flux as it would a current supply's of the same circuit. The
// rotor at rest is the conforming body; at half slip the rotor's eddy
// currents change the winding's current, the same for either feed.
TEST_F(SlidingCircuitJobTest, UnfedCoilBesideTheWindingInAcDrivesItAsACurrentSupplyWould) {
  const std::string second = R"({"COIL": {"SERIES_ID": 2, "TIME_ID": %, "data": [
      {"type": "LOOP", "CURRENT": 100, "RADIUS": 0.055, "CENTER_Z": 0.01},
      {"type": "LOOP-", "CURRENT": 100, "RADIUS": 0.055, "CENTER_Z": 0.01, "RADIAL_W": 0.004,
       "AXIAL_W": 0.004, "INTEG": {"NDIV": 4, "INT_XYZ": [2, 2, 2]}}]}}, )";
  const std::string harmonic = R"(, {"TIME_ID": 3, "OPTION": 2, "AMPLITUDE": 2, "PHASE": 30})";
  auto with_second = [&](MODEL m, bool own) {
    std::string coil = second;
    coil.replace(coil.find('%'), 1, own ? "3" : "0");
    m.more_sources = coil;
    m.more_time_functions = harmonic;
    return m;
  };
  // The second coil as series 2 of the circuit, driven by a current supply
  // of the same harmonic.
  const std::string supplied = R"("CIRCUIT": {"SERIES_IDS": [1, 2], "REGION_FACTOR": 4,
        "CONNECTION_MATRIX": {"IN_CON": 1}, "INDUCTANCE_MATRIX": {"IN_IND": 2},
        "RESISTANCE_MATRIX": {"IN_RES": 1, "MATRIX": [1, 0]},
        "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 1, "TIME_ID": 1},
                           {"PS_ID": 2, "TYPE": 0, "TIME_ID": 3}]})";
  MODEL body = with_second(ac_model(), true);
  body.sliding = false;
  const RUN expected = run(body);
  ASSERT_EQ(expected.code, 0) << expected.errors;
  ASSERT_FALSE(expected.current.empty());
  for (double slip : {1.0, 0.5}) {
    SCOPED_TRACE("SUBERI " + std::to_string(slip));
    MODEL slid = body;
    slid.sliding = true;
    slid.slip = slip;
    const RUN own = run(slid);
    ASSERT_EQ(own.code, 0) << own.errors;
    MODEL fed = with_second(slid, false);
    fed.feed = supplied.c_str();
    const RUN by_supply = run(fed);
    ASSERT_EQ(by_supply.code, 0) << by_supply.errors;
    ASSERT_EQ(own.current.size(), expected.current.size());
    for (size_t i = 0; i < own.current.size(); ++i) {
      EXPECT_NEAR(own.current[i], by_supply.current[i], 1e-7 * std::fabs(by_supply.current[i]))
          << "value " << i;
      if (slip == 1.0) {
        EXPECT_NEAR(own.current[i], expected.current[i], 1e-8) << "value " << i;
      }
    }
    // The second coil's flux is really in the winding's row.
    MODEL alone = slid;
    alone.more_sources.clear();
    alone.more_time_functions.clear();
    const RUN without = run(alone);
    ASSERT_EQ(without.code, 0) << without.errors;
    EXPECT_GT(std::fabs(own.current[0] - without.current[0]), 1e-3 * std::fabs(without.current[0]));
  }
}

// The averages of a static run (AVERAGE 1) over its load steps, the rotor
// turning one division a step: each step's field is taken with the
// interface where the rotor stood, so the averaged energy is the mean of
// the conforming bodies with the segment where each step put it, and the
// averaged energy and heat are the means of the steps' listings (no heat:
// a static run's conductors carry no eddy current).
TEST_F(SlidingCircuitJobTest, StaticAveragesAreTheMeansOfTheLoadSteps) {
  // Step k at time k turns the rotor to 15 k degrees: the segment k cells on.
  constexpr int32_t positions = 3;
  MODEL body = static_model();
  body.calculation = R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [3], "DELTA_TIME": [1]})";
  body.sliding = false;
  body.segment = 3;
  body.rest_of_ring = R"("MagneticProperty": {"MU": 1})";
  body.yoke_cells = 2;
  body.heat = true;
  std::vector<double> body_energy;
  for (int32_t k = 0; k < positions; ++k) {
    body.offset = k + 1;
    const RUN r = run(body);
    ASSERT_EQ(r.code, 0) << r.errors;
    ASSERT_FALSE(r.energy.empty());
    body_energy.push_back(r.energy[0]);
  }
  // The segment's place matters.
  EXPECT_GT(std::fabs(body_energy[1] - body_energy[0]), 1e-4 * body_energy[0]);
  MODEL slid = body;
  slid.offset = 0;
  slid.sliding = true;
  slid.degrees_per_second = 15.0;
  const RUN steps = run(slid);
  ASSERT_EQ(steps.code, 0) << steps.errors;
  ASSERT_EQ(steps.energy.size(), static_cast<size_t>(positions));
  ASSERT_EQ(steps.heat.size(), static_cast<size_t>(positions));
  slid.average = 1;
  slid.average_steps = positions;
  const RUN averaged = run(slid);
  ASSERT_EQ(averaged.code, 0) << averaged.errors;
  ASSERT_EQ(averaged.energy.size(), 1u);
  ASSERT_EQ(averaged.heat.size(), 1u);
  double body_mean = 0.0, energy_mean = 0.0, heat_mean = 0.0;
  for (int32_t k = 0; k < positions; ++k) {
    body_mean += body_energy[static_cast<size_t>(k)] / positions;
    energy_mean += steps.energy[static_cast<size_t>(k)] / positions;
    heat_mean += steps.heat[static_cast<size_t>(k)] / positions;
  }
  EXPECT_NEAR(averaged.energy[0], body_mean, 1e-8 * body_mean);
  EXPECT_NEAR(averaged.energy[0], energy_mean, 1e-12 * energy_mean);
  // The load steps are states of their own: the rotor's conducting segment
  // carries no eddy current, however far the rotor turned between them.
  for (int32_t k = 0; k < positions; ++k)
    EXPECT_EQ(steps.heat[static_cast<size_t>(k)], 0.0) << "step " << k + 1;
  EXPECT_EQ(averaged.heat[0], heat_mean);
}

// An AC run at 50 Hz (the rotor at rest: SUBERI 1) gives the winding
// current of the conforming body, and a static run (the supply's V / R)
// its field.
TEST_F(SlidingCircuitJobTest, AcAndStaticRunsGiveTheCurrentOfTheConformingBody) {
  MODEL ac = ac_model();
  MODEL fixed = static_model();
  for (const MODEL& model : {ac, fixed})
    for (const char* feed : {circuit_feed, network_feed}) {
      SCOPED_TRACE(model.analysis + feed);
      MODEL body = model;
      body.sliding = false;
      body.feed = feed;
      const RUN expected = run(body);
      ASSERT_EQ(expected.code, 0) << expected.errors;
      ASSERT_FALSE(expected.current.empty());
      MODEL slid = body;
      slid.sliding = true;
      const RUN got = run(slid);
      ASSERT_EQ(got.code, 0) << got.errors;
      ASSERT_EQ(got.current.size(), expected.current.size());
      for (size_t i = 0; i < got.current.size(); ++i)
        EXPECT_NEAR(got.current[i], expected.current[i], 1e-8) << "value " << i;
      ASSERT_EQ(got.energy.size(), expected.energy.size());
      for (size_t i = 0; i < got.energy.size(); ++i) {
        EXPECT_GT(expected.energy[i], 0.0);
        EXPECT_NEAR(got.energy[i], expected.energy[i], 1e-8 * expected.energy[i]) << "value " << i;
      }
    }
}

}  // namespace
