// A winding in the rotor (an ELMCUR conductor pair marked IN_ROTOR 1) fed by
// a voltage supply through a resistance (a CIRCUIT), a quarter machine on a
// sliding mesh whose stator rings are the same all round and hold no
// conductor. Known answers:
//  - AC at slip s: the rotor's supply and its field run at s times the
//    frequency; the stator, without conductors, is the same at any
//    frequency, so the winding current and the field's energy are those of
//    the machine meshed as one conforming body, locked, at s times the
//    frequency. Turned by one division the rotor gives the same, the stator
//    being the same a division on.
//  - A NETWORK loop through the rotor's winding and a stator winding in
//    series at slip 1: both sides run at the run's frequency, one linear
//    system, the machine meshed as one conforming body.
//  - Transient: a rotor turning by one division a step meets a stator that
//    looks the same at every step, so its winding current follows the
//    history of the locked conforming body.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/sliding_ring_mesh.h"

namespace {

constexpr int32_t ndiv = 6;  // cells round the quarter: the pitch is 15 degrees
constexpr double pitch_degrees = 15, height = 0.01, frequency = 50, dt = 2e-4;
constexpr int32_t steps = 6;
const std::vector<double> rotor_radii = {0.02, 0.03, 0.035, 0.04},
                          stator_radii = {0.04, 0.045, 0.06},
                          body_radii = {0.02, 0.03, 0.035, 0.04, 0.045, 0.06};

// Rotor: an iron yoke (4), the winding's go (6) in cell 2 and return (7) in
// cell 3 of the middle ring, air (2) elsewhere. Stator: an air lining (5)
// and an iron back (1).
int32_t rotor_material(int32_t i, int32_t j) {
  if (i == 0) return 4;
  if (i == 1) return j == 2 ? 6 : j == 3 ? 7 : 2;
  return 2;
}
int32_t stator_material(int32_t i, int32_t) { return i == 0 ? 5 : 1; }
int32_t body_material(int32_t i, int32_t j) {
  return i < 3 ? rotor_material(i, j) : stator_material(i - 3, j);
}
// A stator winding of its own in the iron back, off the sliding face: go (8)
// and return (9) across from the rotor's.
int32_t wound_stator_material(int32_t i, int32_t j) {
  return i == 1 && j == 2 ? 8 : i == 1 && j == 3 ? 9 : stator_material(i, j);
}
int32_t wound_body_material(int32_t i, int32_t j) {
  return i < 3 ? rotor_material(i, j) : wound_stator_material(i - 3, j);
}

// Cell layers along z: with more than one the winding has nodes off the
// end faces, whose regularization potential (REGULARIZATION 1) is solved for.
int32_t layers = 1;

std::string mesh(const std::vector<double>& radii, int32_t (*material)(int32_t, int32_t),
                 bool line) {
  SLIDING_RING ring = sliding_ring(radii, ndiv, false, M_PI / 2, height, layers);
  ring.material = [material](int32_t i, int32_t j, int32_t) { return material(i, j); };
  ring.cross_line = line ? static_cast<int32_t>(radii.size()) - 1 : -1;
  return sliding_ring_mesh(ring);
}

// The winding's feed: 1 V through 0.1 mohm, by a CIRCUIT or a NETWORK.
const char* const circuit_feed = R"("CIRCUIT": {"SERIES_IDS": [1], "REGION_FACTOR": 4,
        "CONNECTION_MATRIX": {"IN_CON": 1}, "INDUCTANCE_MATRIX": {"IN_IND": 2},
        "RESISTANCE_MATRIX": {"IN_RES": 1, "MATRIX": [1e-4]},
        "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 1, "TIME_ID": 1}]})";
const char* const network_feed = R"("NETWORK": {"REGION_FACTOR": 4, "data": [
      {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": 1e-4},
      {"type": "FEM", "ID": 3, "START": 3, "END": 1, "SERIES_ID": 1}]})";
// A network whose rotor loop (with an inductor) is coupled by a mutual
// inductance to a loop of its own in the stator's frame.
const char* const coupled_network_feed = R"("NETWORK": {"REGION_FACTOR": 4, "data": [
      {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": 1e-4},
      {"type": "L", "ID": 7, "START": 3, "END": 6, "INDUCTANCE": 1e-6},
      {"type": "FEM", "ID": 3, "START": 6, "END": 1, "SERIES_ID": 1},
      {"type": "VPS", "ID": 4, "START": 4, "END": 5, "TIME_ID": 1},
      {"type": "L", "ID": 5, "START": 5, "END": 4, "INDUCTANCE": 1e-3},
      {"type": "M", "ID": 8, "L1_ID": 7, "L2_ID": 5, "MUTUAL_INDUCTANCE": 1e-7}]})";

// One loop through the rotor's winding (series 1) and the stator's (2).
const char* const series_network_feed = R"("NETWORK": {"REGION_FACTOR": 4, "data": [
      {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": 1e-4},
      {"type": "FEM", "ID": 3, "START": 3, "END": 4, "SERIES_ID": 1},
      {"type": "FEM", "ID": 4, "START": 4, "END": 1, "SERIES_ID": 2}]})";

struct MODEL {
  bool sliding = true;
  bool ac = true;
  double hertz = frequency;    // the AC frequency
  double slip = 1.0;           // SUBERI
  double angle = 0.0;          // the rotor's angle at time 0 (degrees)
  double speed = 0.0;          // degrees per second
  const char* feed = circuit_feed;
  int32_t regularization = 0;  // REGULARIZATION
  bool stator_winding = false;  // series 2 in the stator's iron back
};

std::string job(const MODEL& m) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << (m.ac ? R"("AC": 1)" : R"("TRANSIENT": 1)") << R"(},
    "3_Potential_Gauge_Conditions": {"REGULARIZATION": )" << m.regularization << R"(},
    "5_Convergence_Conditions": {"THETA": 1, "THETA_NETWORK": 1, "ICCG_CONV": 1e-11},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [)"
      << (m.ac ? 1 : steps) << R"(], "DELTA_TIME": [)" << dt << R"(]},)";
  if (m.ac)
    out << R"(
    "8_2_Calculation_Frequency": {"FREQUENCY": )"
        << m.hertz << R"(, "INITIAL_PHASE": 0, "LAST_PHSE": 90, "PHASE_INTERVAL": 90},)";
  out << R"(
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
      << (m.ac ? 1 : steps) << R"(, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2)"
      << (m.sliding ? R"(, "NO_MESH": 2)" : "") << R"(},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7},
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 90)"
      << (m.sliding ? R"(, "SLIDE_CONDITION": [{"SLIDE_NDIV": 6, "SLIDE_MAT_ID": 9}])" : "")
      << R"(}]},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1000}}, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 4, "MagneticProperty": {"MU": 500}}, {"MAT_ID": 5, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 6, "MagneticProperty": {"MU": 1}}, {"MAT_ID": 7, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 8, "MagneticProperty": {"MU": 1}}, {"MAT_ID": 9, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [{"ELMCUR": {"SERIES_ID": 1, )"
      << (m.sliding ? R"("IN_ROTOR": 1, )" : "") << R"("data": [
        {"MAT_ID": 6, "IN_SURFACE": 1, "OUT_SURFACE": 2, "CURRENT": 100, "SIGMA": 1e9},
        {"MAT_ID": 7, "IN_SURFACE": 2, "OUT_SURFACE": 1, "CURRENT": 100, "SIGMA": 1e9}]}},)"
      << (m.stator_winding ? R"(
      {"ELMCUR": {"SERIES_ID": 2, "data": [
        {"MAT_ID": 8, "IN_SURFACE": 1, "OUT_SURFACE": 2, "CURRENT": 100, "SIGMA": 1e9},
        {"MAT_ID": 9, "IN_SURFACE": 2, "OUT_SURFACE": 1, "CURRENT": 100, "SIGMA": 1e9}]}},)"
                           : "")
      << R"(
      {)" << m.feed << R"(}],
    "18_Time_Function": [{"TIME_ID": 1, )"
      << (m.ac ? R"("OPTION": 2, "AMPLITUDE": 1, "PHASE": 0)" : R"("OPTION": 0, "C0": 1, "TEXP": 0)")
      << R"(},
                         {"TIME_ID": 2, "OPTION": 0, "C0": )"
      << m.angle << R"(, "C1": )" << m.speed << R"(, "TEXP": 0}])";
  if (m.sliding)
    out << R"(,
    "19_Motion": [{"type": "SLIDE_MOTION", "motion_data": {"MOTION_ID": 1, "PHI_TIME_ID": 2,
                                                           "SUBERI": )"
        << m.slip << "}}]";
  out << "}";
  return out.str();
}

class SlidingRotorWindingJobTest : public JobFolderTest {
 protected:
  struct RUN {
    std::vector<double> current;  // the supply's current per output value
    std::vector<double> energy;   // the total magnetic energy per output value
  };
  RUN run(const MODEL& m, int32_t exit_code = 0) {
    if (m.sliding) {
      write_text_file(path("pre_geom"), mesh(stator_radii,
                                             m.stator_winding ? wound_stator_material : stator_material,
                                             false));
      write_text_file(path("rotor_mesh"), mesh(rotor_radii, rotor_material, true));
    } else {
      write_text_file(path("pre_geom"),
                      mesh(body_radii, m.stator_winding ? wound_body_material : body_material, false));
    }
    write_text_file(path("job.json"), job(m));
    RUN r;
    EXPECT_EQ(run_batch_job(folder()), exit_code) << read_text_file(path("stderr"));
    const std::string json = read_text_file(path("output.json"));
    r.energy = output_json_totals(json, "magneticEnergy", "magneticEnergyData", "energy");
    Json::Value document;
    std::istringstream text(json);
    if (Json::parseFromStream(Json::CharReaderBuilder(), text, &document, nullptr))
      for (const Json::Value& v : document["postData"]["circuit"]["sourceData"][0]["current"])
        r.current.push_back(v.asDouble());
    return r;
  }
};

void expect_same(const std::vector<double>& got, const std::vector<double>& expected,
                 double tolerance, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(got.size(), expected.size());
  double scale = 0.0;
  for (double v : expected) scale = std::max(scale, std::fabs(v));
  ASSERT_GT(scale, 0.0);
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], expected[i], tolerance * scale) << "value " << i;
}

// Fed by a CIRCUIT, whose rotor supplies take the slip, or by a NETWORK,
// whose part wired to the rotor's series runs at the slip frequency.
TEST_F(SlidingRotorWindingJobTest, AcWindingAtSlipIsTheLockedBodyAtTheSlipFrequency) {
  for (const char* feed : {circuit_feed, network_feed})
  for (const double slip : {1.0, 0.1}) {
    SCOPED_TRACE(std::string(feed) + " slip " + std::to_string(slip));
    MODEL body;
    body.sliding = false;
    body.hertz = slip * frequency;
    body.feed = feed;
    const RUN expected = run(body);
    for (const double angle : {0.0, pitch_degrees}) {
      SCOPED_TRACE(angle);
      MODEL slid;
      slid.slip = slip;
      slid.angle = angle;
      slid.feed = feed;
      const RUN got = run(slid);
      expect_same(got.current, expected.current, 1e-7, "winding current");
      expect_same(got.energy, expected.energy, 1e-7, "energy");
    }
  }
  // The slip frequency matters: the locked body at the full frequency
  // draws another current.
  MODEL full;
  full.sliding = false;
  const RUN at_full = run(full);
  MODEL slow = full;
  slow.hertz = 0.1 * frequency;
  const RUN at_slip = run(slow);
  ASSERT_FALSE(at_full.current.empty());
  ASSERT_EQ(at_slip.current.size(), at_full.current.size());
  // (8.04 A against 49.5 A at phase 0.)
  EXPECT_GT(std::fabs(at_slip.current[0] - at_full.current[0]), 0.5 * std::fabs(at_full.current[0]));
  // A mutual inductance between the rotor's loop and a stator loop would
  // join two frequencies: refused when the solve starts.
  MODEL coupled;
  coupled.slip = 0.1;
  coupled.feed = coupled_network_feed;
  run(coupled, 2);
  const std::string errors = read_text_file(path("stderr"));
  EXPECT_NE(errors.find("whose mutual inductances join a rotor part to a stator part"),
            std::string::npos)
      << errors;
}

TEST_F(SlidingRotorWindingJobTest, NetworkLoopThroughBothSidesAtSlipOneIsTheLockedBody) {
  MODEL body;
  body.sliding = false;
  body.feed = series_network_feed;
  body.stator_winding = true;
  const RUN expected = run(body);
  MODEL slid = body;
  slid.sliding = true;
  const RUN got = run(slid);
  expect_same(got.current, expected.current, 1e-7, "loop current");
  expect_same(got.energy, expected.energy, 1e-7, "energy");
  // The stator's winding carries the loop's current: without it the loop
  // draws another.
  MODEL rotor_only;
  rotor_only.sliding = false;
  rotor_only.feed = network_feed;
  const RUN alone = run(rotor_only);
  ASSERT_EQ(alone.current.size(), expected.current.size());
  EXPECT_GT(std::fabs(alone.current[0] - expected.current[0]), 1e-3 * std::fabs(alone.current[0]));
  // At another slip the loop would carry two frequencies: refused when the
  // input is read.
  slid.slip = 0.5;
  run(slid, 2);
  const std::string errors = read_text_file(path("stderr"));
  EXPECT_NE(errors.find("at a SUBERI other than 1"), std::string::npos) << errors;
}

TEST_F(SlidingRotorWindingJobTest, TransientWindingTurningByADivisionAStepIsTheLockedBody) {
  MODEL body;
  body.sliding = false;
  body.ac = false;
  const RUN expected = run(body);
  ASSERT_EQ(expected.current.size(), static_cast<size_t>(steps));
  for (int32_t i = 1; i < steps; ++i) EXPECT_GT(expected.current[i], expected.current[i - 1]);
  MODEL slid;
  slid.ac = false;
  slid.speed = pitch_degrees / dt;
  const RUN got = run(slid);
  expect_same(got.current, expected.current, 1e-8, "winding current");
  expect_same(got.energy, expected.energy, 1e-7, "energy");
}

// The regularized winding current takes a node problem of its own beside
// the field solve, which holds no interface rows: at rest the sliding model
// is the regularized conforming body.
TEST_F(SlidingRotorWindingJobTest, RegularizedWindingAtRestIsTheRegularizedBody) {
  layers = 3;
  for (const bool ac : {true, false}) {
    SCOPED_TRACE(ac ? "AC" : "transient");
    MODEL body;
    body.sliding = false;
    body.ac = ac;
    body.regularization = 1;
    const RUN expected = run(body);
    MODEL slid = body;
    slid.sliding = true;
    const RUN got = run(slid);
    EXPECT_NE(read_text_file(path("output")).find("Calculation of regularization potential"),
              std::string::npos);
    expect_same(got.current, expected.current, 1e-7, "winding current");
    expect_same(got.energy, expected.energy, 1e-7, "energy");
  }
  layers = 1;
}

}  // namespace
