// Iron losses of a transient run with a turning rotor, from the averages
// over one period: a rotor with an iron yoke in a stator with an iron
// lining, both rings of 24 equal cells, in the uniform field of a coil
// (UNIF) that turns once per period. The rotor turns by whole sliding
// pitches per step, so that every step is the machine of the first step
// turned: each part's field is a pure harmonic in its own frame.
//  - A rotor at rest through the interface is the machine meshed as one
//    conforming body: the same losses and energy.
//  - The stator sees the field turn at the frequency f whatever the rotor
//    does, so its loss stays that of the rotor at rest.
//  - The rotor sees it turn at (1 - s) f for a rotor turning at s f: at
//    s = 1 its loss vanishes, at s = -1 the eddy-current part (f^2) is four
//    times and the hysteresis part (f) twice that of the rotor at rest.
//  - The energy of every step is that of the first (the interface follows
//    the rotor at each stored step, not a step behind), in the averages and
//    in the listing of every step with either time difference.
//  - A run continued step by step from the stored run lists its steps.
//  - Iron at the sliding face loses as iron away from it: its field at each
//    stored step is taken through that step's interface.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/sliding_ring_mesh.h"

namespace {

constexpr int32_t ndiv = 24;  // cells round the machine: the pitch is 15 degrees
constexpr double pitch = 2 * M_PI / ndiv, height = 0.01, frequency = 50;
const std::vector<double> rotor_radii = {0.02, 0.03, 0.035, 0.04},
                          stator_radii = {0.04, 0.045, 0.05, 0.06};
const std::vector<double> body_radii = {0.02, 0.03, 0.035, 0.04, 0.045, 0.05, 0.06};

// Rotor: the yoke (4), then air (2). Stator: air (2), or the lining (5)
// when it is put against the face; the lining (5); the coil's region (1).
bool lining_at_face = false;
// The rotor's yoke grown to the face: every ring of the rotor iron.
bool yoke_at_face = false;
int32_t rotor_material(int32_t i, int32_t) { return i == 0 || yoke_at_face ? 4 : 2; }
int32_t stator_material(int32_t i, int32_t) {
  if (i == 0) return lining_at_face ? 5 : 2;
  return i == 1 ? 5 : 1;
}
int32_t body_material(int32_t i, int32_t j) {
  return i < 3 ? rotor_material(i, j) : stator_material(i - 3, j);
}

// Hexahedra on the radii, one layer round the whole turn; with line the
// cross line of the sliding face on the outer radius at angle 0.
std::string ring_mesh(const std::vector<double>& radii, int32_t (*material)(int32_t, int32_t),
                      bool line) {
  SLIDING_RING ring = sliding_ring(radii, ndiv, true, 2 * M_PI, height);
  ring.material = [material](int32_t i, int32_t j, int32_t) { return material(i, j); };
  ring.cross_line = line ? static_cast<int32_t>(radii.size()) - 1 : -1;
  return sliding_ring_mesh(ring);
}

// Not 0: the listing of every step with this TIME_DIFF in place of the
// averages.
int32_t per_step_time_diff = 0;

// Only the coil along x: the field alternates, and the energy changes from
// step to step.
bool alternating = false;
// Steps of one averaging interval (STEP_INTERVAL): ndiv is one period of
// the field.
int32_t averaged_steps = ndiv;

// The MAGNETIC record of every listed step in "magnetic.json".
bool magnetic_records = false;

// Not 0: the run continues the stored run of "old_solutions" from this step
// on, each step's solve started from the stored vector (DATA_TYPE 3).
int32_t continued_from = 0;

// turns: the rotor's speed in turns per period of the field (sliding);
// without sliding the conforming body.
std::string job(bool sliding, double turns) {
  const bool averaged = per_step_time_diff == 0;
  const int32_t steps = ndiv - continued_from;
  const double period = 1.0 / frequency;
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {"TRANSIENT": 1},
    "5_Convergence_Conditions": {"ICCG_CONV": 1e-11, "THETA": 1},
    "8_Calculation_Step": {"INITIAL_TIME": )"
      << continued_from * period / ndiv << R"(, "NO_STEPS": [)" << steps << R"(], "DELTA_TIME": [)"
      << period / ndiv << R"(]},)";
  if (continued_from != 0)
    out << R"(
    "7_Initial_Conditions": {"INITIAL_STEP": )"
        << continued_from << R"(, "DATA_TYPE": 3},)";
  out << R"(
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
      << steps << ", " << (averaged ? averaged_steps : 1) << "]]"
      << (averaged ? "" : ", \"TIME_DIFF\": " + std::to_string(per_step_time_diff)) << R"(},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2)"
      << (sliding ? R"(, "NO_MESH": 2)" : "") << R"(},
    "10_2_Output_Files": {"POST_DATA_FILE": )"
      << (magnetic_records ? R"("JSON")" : R"("NONE")") << R"(, "AVERAGE": )"
      << (averaged ? 1 : 0) << R"(, "WIDE": 1},)"
      << (magnetic_records ? R"(
    "10_3_Post_Files": {"MAGNETIC": 1},)" : "") << R"(
    "11_Print_Output": {"MAGNETIC_ENERGY": 1)"
      << (averaged ? R"(, "IRON_LOSS": {"TYPE": 1, "ALPHA": 2, "BETA": 2, "GAMMA": 2})" : "")
      << R"(},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7},
)"
      << (sliding ? R"(
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 360,
      "SLIDE_CONDITION": [{"SLIDE_NDIV": 24, "SLIDE_MAT_ID": 9}]}]},)"
                  : "")
      << R"(
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 2, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 4, "MagneticProperty": {"MU": 500, "IRON_LOSS": {"KE": 0.5, "KH": 0.02}}},
      {"MAT_ID": 5, "MagneticProperty": {"MU": 200, "IRON_LOSS": {"KE": 0.3, "KH": 0.01}}}]},
    "17_Field_Source": [
      {"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [{"type": "UNIF", "B_XYZ": [0.1, 0, 0]}]}})"
      << (alternating ? "" : R"(,
      {"COIL": {"SERIES_ID": 2, "TIME_ID": 2, "data": [{"type": "UNIF", "B_XYZ": [0, 0.1, 0]}]}})")
      << R"(],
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

struct Losses {
  std::map<int32_t, std::pair<double, double>> iron;  // per material: eddy, hysteresis
  double energy = NAN;                                // total of the averaged table
};

// The rows of the averaged iron-loss table, and the total of the averaged
// energy table.
Losses listed_losses(const std::string& output) {
  Losses r;
  std::istringstream in(
      output.substr(std::min(output.size(), output.find("Total iron loss in regions"))));
  std::string line;
  for (int32_t skip = 0; skip < 2 && std::getline(in, line); ++skip) {
  }
  while (std::getline(in, line)) {
    std::istringstream row(line);
    int32_t material;
    double eddy, hysteresis;
    if (!(row >> material >> eddy >> hysteresis)) break;
    r.iron[material] = {eddy, hysteresis};
  }
  const std::vector<double> energy = total_energies(output);
  if (energy.size() == 1) r.energy = energy[0];
  return r;
}

class SlidingIronLossJobTest : public JobFolderTest {
 protected:
  int32_t run(bool sliding, double turns) {
    if (sliding) {
      write_text_file(path("pre_geom"), ring_mesh(stator_radii, stator_material, false));
      write_text_file(path("rotor_mesh"), ring_mesh(rotor_radii, rotor_material, true));
    } else {
      write_text_file(path("pre_geom"), ring_mesh(body_radii, body_material, false));
    }
    write_text_file(path("job.json"), job(sliding, turns));
    return run_batch_job(folder());
  }
  Losses solved(bool sliding, double turns) {
    EXPECT_EQ(run(sliding, turns), 0) << read_text_file(path("stderr"));
    return listed_losses(read_text_file(path("output")));
  }
};

void expect_near(double got, double expected, double scale, const char* what) {
  EXPECT_NEAR(got, expected, 1e-6 * scale) << what;
}

TEST_F(SlidingIronLossJobTest, RotorAtRestIsTheConformingBody) {
  const Losses body = solved(false, 0.0);
  const Losses slid = solved(true, 0.0);
  for (const int32_t m : {4, 5}) {
    SCOPED_TRACE(m);
    ASSERT_EQ(body.iron.count(m), 1u);
    ASSERT_EQ(slid.iron.count(m), 1u);
    const auto [eddy, hysteresis] = body.iron.at(m);
    EXPECT_GT(eddy, 0.0);
    EXPECT_GT(hysteresis, 0.0);
    expect_near(slid.iron.at(m).first, eddy, eddy, "eddy-current part");
    expect_near(slid.iron.at(m).second, hysteresis, hysteresis, "hysteresis part");
  }
  EXPECT_GT(body.energy, 0.0);
  expect_near(slid.energy, body.energy, body.energy, "energy");
}

// s turns of the rotor per turn of the field: the rotor's iron sees the
// field turn 1 - s times per period, the stator's once.
TEST_F(SlidingIronLossJobTest, TurningRotorLosesAtTheFrequencyItSees) {
  const Losses rest = solved(true, 0.0);
  ASSERT_EQ(rest.iron.count(4), 1u);
  ASSERT_EQ(rest.iron.count(5), 1u);
  const auto [rotor_eddy, rotor_hysteresis] = rest.iron.at(4);
  const auto [stator_eddy, stator_hysteresis] = rest.iron.at(5);
  for (const double s : {1.0, -1.0}) {
    SCOPED_TRACE(s);
    const Losses turning = solved(true, s);
    ASSERT_EQ(turning.iron.count(5), 1u);
    expect_near(turning.iron.at(5).first, stator_eddy, stator_eddy, "stator, eddy-current part");
    expect_near(turning.iron.at(5).second, stator_hysteresis, stator_hysteresis,
                "stator, hysteresis part");
    // Each step is the machine of the first step turned.
    expect_near(turning.energy, rest.energy, rest.energy, "energy");
    const double f = 1.0 - s;
    const auto rotor = turning.iron.count(4) == 1 ? turning.iron.at(4) : std::pair{0.0, 0.0};
    expect_near(rotor.first, f * f * rotor_eddy, rotor_eddy, "rotor, eddy-current part");
    expect_near(rotor.second, f * rotor_hysteresis, rotor_hysteresis, "rotor, hysteresis part");
  }
}

// The listing of every step with the backward difference (TIME_DIFF 1)
// takes each step's interface: the energy of every step is that of the
// first, as with the central difference.
TEST_F(SlidingIronLossJobTest, BackwardDifferenceListsEachStepWithItsOwnInterface) {
  std::vector<double> energies[2];
  for (const int32_t scheme : {1, 3}) {
    per_step_time_diff = scheme;
    const int32_t code = run(true, 1.0);
    per_step_time_diff = 0;
    ASSERT_EQ(code, 0) << read_text_file(path("stderr"));
    energies[scheme == 1 ? 0 : 1] = total_energies(read_text_file(path("output")));
  }
  ASSERT_EQ(energies[0].size(), static_cast<size_t>(ndiv));
  ASSERT_EQ(energies[1].size(), static_cast<size_t>(ndiv));
  for (int32_t k = 0; k < ndiv; ++k) {
    EXPECT_NEAR(energies[0][k], energies[0][0], 1e-6 * energies[0][0]) << k;
    EXPECT_NEAR(energies[0][k], energies[1][k], 1e-6 * energies[0][0]) << k;
  }
}

using Vector = std::array<double, 3>;
struct Record {
  int32_t step = 0;
  std::map<int32_t, Vector> b;  // by element
};

// The MAGNETIC records of "magnetic.json", in their order.
std::vector<Record> magnetic_rows(const std::string& text) {
  Json::Value d;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(builder, in, &d, &errors)) << errors;
  std::vector<Record> records;
  for (const Json::Value& step : d["postData"]) {
    Record r;
    r.step = step["stepNum"].asInt();
    const Json::Value& data = step["elementalData"];
    const Json::Value& values = data["vectorPostData"][0]["vector"];
    for (Json::ArrayIndex k = 0; k < data["elementID"].size(); ++k)
      r.b[data["elementID"][k].asInt()] = {values[k][0].asDouble(), values[k][1].asDouble(),
                                           values[k][2].asDouble()};
    records.push_back(r);
  }
  return records;
}

Vector turned(const Vector& v, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {c * v[0] - s * v[1], s * v[0] + c * v[1], v[2]};
}

// The mean of two stored steps (TIME_DIFF 2) is the field that is linear in
// both: a stator element's B the mean of its B at the two steps, a rotor
// element's the mean of its B in its own frame, turned by the rotor's angle
// at the mid time. The rotor turns one pitch per step, so the faces link
// the two steps' interfaces differently; the elements at the face would
// take one step's links for both otherwise.
TEST_F(SlidingIronLossJobTest, MeanOfTwoStepsTakesEachStepWithItsOwnInterface) {
  alternating = true;
  magnetic_records = true;
  std::vector<Record> records[2];
  for (const int32_t scheme : {1, 2}) {
    per_step_time_diff = scheme;
    const int32_t code = run(true, 1.0);
    EXPECT_EQ(code, 0) << read_text_file(path("stderr"));
    records[scheme - 1] = magnetic_rows(read_text_file(path("magnetic.json")));
  }
  per_step_time_diff = 0;
  magnetic_records = false;
  alternating = false;
  std::map<int32_t, const Record*> backward;
  for (const Record& r : records[0]) backward[r.step] = &r;
  double scale = 0.0;
  for (const Record& r : records[0])
    for (const auto& [id, v] : r.b) scale = std::max(scale, std::hypot(v[0], v[1], v[2]));
  ASSERT_GT(scale, 0.0);
  ASSERT_GE(records[1].size(), static_cast<size_t>(ndiv - 1));
  size_t compared = 0;
  for (const Record& mean : records[1]) {
    if (backward.count(mean.step) == 0 || backward.count(mean.step - 1) == 0) continue;
    const Record& before = *backward.at(mean.step - 1);
    const Record& at = *backward.at(mean.step);
    for (const auto& [id, got] : mean.b) {
      const bool rotor = id >= 1000;
      // The coil's region (the stator's outer ring) adds the coil's own
      // field, taken at the mid time.
      if (!rotor && id % 3 == 0) continue;
      // A rotor element turns by half a pitch from each step to the mid time.
      const Vector a = rotor ? turned(before.b.at(id), pitch / 2) : before.b.at(id);
      const Vector b = rotor ? turned(at.b.at(id), -pitch / 2) : at.b.at(id);
      for (int32_t k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], 0.5 * (a[k] + b[k]), 1e-6 * scale)
            << "step " << mean.step << " element " << id << " component " << k;
      ++compared;
    }
  }
  // Per step the rotor's three rings and the stator's two inner ones.
  EXPECT_GE(compared, static_cast<size_t>(ndiv - 1) * 5 * ndiv);
}

// A run continued step by step from the stored run (DATA_TYPE 3) starts
// each step's solve from the stored vector, interface values included: it
// lists the stored run's steps without an iteration.
TEST_F(SlidingIronLossJobTest, ContinuesAStoredRunStepByStep) {
  alternating = true;
  per_step_time_diff = 3;
  const int32_t whole = run(true, 1.0);
  const std::vector<double> stored = total_energies(read_text_file(path("output")));
  ASSERT_EQ(std::system(("cp '" + path("solutions") + "' '" + path("old_solutions") + "'").c_str()),
            0);
  continued_from = ndiv / 2;
  const int32_t continued = run(true, 1.0);
  continued_from = 0;
  per_step_time_diff = 0;
  alternating = false;
  ASSERT_EQ(whole, 0);
  ASSERT_EQ(continued, 0) << read_text_file(path("stderr"));
  const std::string output = read_text_file(path("output"));
  EXPECT_NE(output.find("Total number of ICCG interations:      0 "), std::string::npos) << output;
  const std::vector<double> again = total_energies(output);
  ASSERT_EQ(stored.size(), static_cast<size_t>(ndiv));
  ASSERT_EQ(again.size(), static_cast<size_t>(ndiv / 2));
  EXPECT_GT(std::fabs(stored[ndiv / 2] - stored[ndiv / 2 + 3]), 0.1 * stored[ndiv / 2]);
  for (int32_t k = 0; k < ndiv / 2; ++k)
    EXPECT_NEAR(again[k], stored[ndiv / 2 + k], 1e-9 * stored[ndiv / 2 + k]) << k;
}

// Iron at the sliding face takes the field of each stored step through
// that step's links, in its own mesh, however the face's edges change
// their unknowns: the stator's lining against the face of a rotor at rest
// loses as in the conforming body, and a rotor of iron up to the face
// loses at the frequency it sees as it turns (nothing turning with the
// field; against it four times the eddy-current and twice the hysteresis
// part), as the yoke away from the face does.
TEST_F(SlidingIronLossJobTest, IronAtTheSlidingFaceLosesAsIronAwayFromIt) {
  lining_at_face = true;
  const Losses body = solved(false, 0.0);
  const Losses slid = solved(true, 0.0);
  lining_at_face = false;
  for (const int32_t m : {4, 5}) {
    SCOPED_TRACE(m);
    ASSERT_EQ(body.iron.count(m), 1u);
    ASSERT_EQ(slid.iron.count(m), 1u);
    const auto [eddy, hysteresis] = body.iron.at(m);
    expect_near(slid.iron.at(m).first, eddy, eddy, "eddy-current part");
    expect_near(slid.iron.at(m).second, hysteresis, hysteresis, "hysteresis part");
  }
  yoke_at_face = true;
  const Losses rest = solved(true, 0.0);
  std::vector<Losses> turning;
  for (const double s : {1.0, -1.0}) turning.push_back(solved(true, s));
  yoke_at_face = false;
  ASSERT_EQ(rest.iron.count(4), 1u);
  const auto [rotor_eddy, rotor_hysteresis] = rest.iron.at(4);
  EXPECT_GT(rotor_hysteresis, 0.0);
  for (size_t k = 0; k < turning.size(); ++k) {
    const double f = k == 0 ? 0.0 : 2.0;
    SCOPED_TRACE(f);
    const Losses& t = turning[k];
    const auto rotor = t.iron.count(4) == 1 ? t.iron.at(4) : std::pair{0.0, 0.0};
    expect_near(rotor.first, f * f * rotor_eddy, rotor_eddy, "rotor, eddy-current part");
    expect_near(rotor.second, f * rotor_hysteresis, rotor_hysteresis, "rotor, hysteresis part");
    expect_near(t.energy, rest.energy, rest.energy, "energy");
  }
}

// The rotor's harmonics are taken in its own frame: an interval that is a
// period of the sources but not of the rotor's turn (or the reverse) would
// list a loss of a field that does not repeat. Refused before the solve.
TEST_F(SlidingIronLossJobTest, RefusesAnIntervalThatIsNoPeriodInBothFrames) {
  struct Case {
    bool sliding;
    int32_t steps;
    double turns;
    const char* message;
  };
  const Case cases[] = {
      // The conforming body, no sliding mesh: the iron loss's harmonics
      // still need a period.
      {false, ndiv / 2, 0.0,
       "is not a period of the field in the fixed frame: the time function TIME_ID 1 of source "
       "SERIES_ID 1 is"},
      {true, ndiv, 0.5,
       "is not a period of the field in the rotor's frame: SLIDE_MOTION MOTION_ID 1 turns the "
       "rotor by 180 degrees from time 0.000833333333 over it, no whole multiple of the sliding "
       "face's repeat angle of 360 degrees"},
      {true, ndiv / 2, 0.0,
       "is not a period of the field in the fixed frame: the time function TIME_ID 1 of source "
       "SERIES_ID 1 is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    averaged_steps = c.steps;
    const int32_t code = run(c.sliding, c.turns);
    averaged_steps = ndiv;
    EXPECT_NE(code, 0);
    const std::string stderr_text = read_text_file(path("stderr"));
    EXPECT_NE(stderr_text.find(c.message), std::string::npos) << stderr_text;
    EXPECT_NE(stderr_text.find("Choose the STEP_INTERVAL of the first OUTPUT_STEP_SET"),
              std::string::npos);
    EXPECT_EQ(read_text_file(path("output")).find("Total iron loss"), std::string::npos);
  }
}

}  // namespace
