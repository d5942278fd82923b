// AC runs of a turned rotor: a machine whose stator rings are turned into
// themselves by one sliding pitch, a rotor with an iron yoke and a
// conducting bar, in the uniform alternating field of a coil (UNIF) across
// the axis. The rotor stands at the angle its motion gives at time 0 for
// the whole solve.
//  - The rotor and the field turned by one pitch give the unturned field
//    turned: the same losses and energies at every phase, B of a rotor
//    element turned with it, B of a stator cell that of the cell a pitch
//    behind, turned.
//  - At angle 0 the sliding interface joins matching nodes, so the model
//    equals the same machine meshed as one conforming body.
//  - A rotor slipping at s sees the field change at s times the frequency:
//    its eddy currents are those of the conforming body with s sigma in
//    the bar, and its loss s times that body's (J^2 / sigma with J equal);
//    the eddy-current part of its iron's loss goes with the square of the
//    slip frequency.
#include <gtest/gtest.h>
#include <json/json.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/sliding_ring_mesh.h"

namespace {

constexpr int32_t ndiv = 24;  // cells round the machine: the pitch is 15 degrees
constexpr double pitch = 2 * M_PI / ndiv, height = 0.01, sigma = 2e6;
const std::vector<double> rotor_radii = {0.02, 0.03, 0.035, 0.04},
                          stator_radii = {0.04, 0.045, 0.06};

// Rotor ring 0 an iron yoke (4), ring 1 the bar (3) in cell 1 and air (2)
// elsewhere, ring 2 air. Stator: an air lining (5) and the coil's region
// (1, air), the same in every cell.
// With bar_at_face the bar reaches the sliding face (ring 2 of cell 1 too);
// with stator_conductor the stator's lining conducts in cell 5 (6).
bool bar_at_face = false, stator_conductor = false;
int32_t rotor_material(int32_t i, int32_t j) {
  if (i == 0) return 4;
  if (i == 1 || bar_at_face) return j == 1 ? 3 : 2;
  return 2;
}
int32_t stator_material(int32_t i, int32_t j) {
  if (i == 0) return stator_conductor && j == 5 ? 6 : 5;
  return 1;
}
// The conforming body: the rotor's rings and the stator's on one mesh.
int32_t body_material(int32_t i, int32_t j) {
  return i < 3 ? rotor_material(i, j) : stator_material(i - 3, j);
}
const std::vector<double> body_radii = {0.02, 0.03, 0.035, 0.04, 0.045, 0.06};

// Hexahedra on the radii, one layer round the whole turn; element (i, j)
// is j nr + i + 1. With line the cross line of the sliding face on the
// outer radius at angle 0.
// Cell layers along z: with more than one the coil's region has faces
// whose nodes are free, which the regularization (REGULARIZATION 1) solves for.
int32_t layers = 1;

std::string sector_mesh(const std::vector<double>& radii, int32_t (*material)(int32_t, int32_t),
                        bool line) {
  SLIDING_RING ring = sliding_ring(radii, ndiv, true, 2 * M_PI, height, layers);
  ring.material = [material](int32_t i, int32_t j, int32_t) { return material(i, j); };
  ring.cross_line = line ? static_cast<int32_t>(radii.size()) - 1 : -1;
  // The face at z = 0 under the bar (surface 21) takes the bar's current.
  auto node = [&](int32_t i, int32_t j) { return sliding_ring_node(ring, i, j, 0); };
  ring.extra.push_back({204, 21, {node(1, 1), node(1, 2), node(2, 2), node(2, 1)}});
  return sliding_ring_mesh(ring);
}

// angle: the rotor's position (degrees) at time 0 and the direction of the
// coil's field; slip: SUBERI; with sliding false the conforming body, its
// bar's conductivity bar_sigma.
// The yoke on a B-H curve (NON_LINEAR 1) in a field of 0.8 T, which
// saturates it, at the output phases of a whole period.
bool nonlinear_yoke = false;

// The bar's conductivity from a curve: sigma at 20 degrees, half of it at
// 120 (21_TempDepend_Sigma_Curve), the bar at 70 degrees in
// "temperature.dat".
bool bar_curve = false;

// The reduced system (SOLVER 10): the node potentials folded into the edge
// unknowns.
bool reduced_system = false;

// The cycle averages (AVERAGE 1): the energy, heat and iron loss only.
bool average = false;

// REGULARIZATION and POTENTIAL of block "3_Potential_Gauge_Conditions".
int32_t regularization = 0, potential = 0;

// initial: the entries of block 7_Initial_Conditions (none: a zero start).
std::string job(bool sliding, double angle, double slip, double bar_sigma,
                const std::string& initial = "") {
  const double field = nonlinear_yoke ? 0.8 : 0.1;
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "3_Potential_Gauge_Conditions": {"REGULARIZATION": )"
      << regularization << R"(, "POTENTIAL": )" << potential << R"(},
    "2_Analysis_Type": {"AC": 1)"
      << (nonlinear_yoke ? R"(, "NON_LINEAR": 1)" : "") << R"(},
    "5_Convergence_Conditions": {"ICCG_CONV": 1e-10)"
      << (reduced_system ? R"(, "SOLVER": 10)" : "")
      << (nonlinear_yoke ? R"(, "5_2_Nonlinear_Convergence_Condition": {"NON_LINEAR_CONV": 1e-9,
                                                                    "NO_ITERATIONS": 40})"
                         : "")
      << R"(},)"
      << (initial.empty() ? "" : "\n    \"7_Initial_Conditions\": {" + initial + "},") << R"(
    "8_2_Calculation_Frequency": {"FREQUENCY": 200, "INITIAL_PHASE": 0, )"
      << (nonlinear_yoke ? R"("LAST_PHSE": 360, "PHASE_INTERVAL": 45)"
                         : R"("LAST_PHSE": 90, "PHASE_INTERVAL": 90)")
      << R"(},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2)"
      << (sliding ? R"(, "NO_MESH": 2)" : "") << R"(},
    "10_2_Output_Files": {"POST_DATA_FILE": "JSON")"
      << (average ? R"(, "AVERAGE": 1)" : "") << R"(},
    "10_3_Post_Files": )"
      << (average ? R"({"MESH": 1})" : R"({"MESH": 1, "MAGNETIC": 1, "CURRENT": 1})") << R"(,
    "11_Print_Output": {"MAGNETIC_ENERGY": 1, "HEAT": 1,)"
      << (sliding && !average ? R"( "GAP_B": 1,)" : "")
      << (average ? "" : R"(
                        "CUR_FLUX": {"WRITE_OPTION": 1, "SURFACES": [21]},)") << R"(
                        "IRON_LOSS": {"TYPE": 1, "ALPHA": 2, "BETA": 2, "GAMMA": 2}},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7},
)"
      << (sliding ? R"(
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 360,
      "SLIDE_CONDITION": [{"SLIDE_NDIV": 24, "SLIDE_MAT_ID": 9}]}]},)"
                  : "")
      << R"(
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}}, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 1},
       "ElectricProperty": {"conductivity": {"SIGMA": )"
      << bar_sigma << (bar_curve ? R"(, "TEMP_DEPEND_SIGMA_ID": 1)" : "") << R"(}}},
      {"MAT_ID": 4, "MagneticProperty": {)"
      << (nonlinear_yoke ? R"("BH_CURVE_ID": 1)" : R"("MU": 500)")
      << R"(, "IRON_LOSS": {"KE": 0.5, "KH": 0}}},
      {"MAT_ID": 5, "MagneticProperty": {"MU": 1, "IRON_LOSS": {"KE": 0.5, "KH": 0.02}}})"
      << (stator_conductor ? R"(,
      {"MAT_ID": 6, "MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": 3e6}}})"
                           : "")
      << R"(]},
    "17_Field_Source": [{"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [{"type": "UNIF",
      "B_XYZ": [)"
      << field * std::cos(angle * M_PI / 180) << ", " << field * std::sin(angle * M_PI / 180)
      << R"(, 0]}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1, "PHASE": 0},
                         {"TIME_ID": 2, "OPTION": 0, "C0": )"
      << angle << R"(, "TEXP": 0}])";
  if (bar_curve)
    out << R"(,
    "21_TempDepend_Sigma_Curve": [{"SIGMA_CURVE_ID": 1, "data": {"TEMPERATURE": [20, 120],
      "SIGMA": [)" << bar_sigma << ", " << 0.5 * bar_sigma << "]}}]";
  if (nonlinear_yoke)
    out << R"(,
    "20_BH_Curve": [{"BH_CURVE_ID": 1, "data": {
      "H": [0, 100, 200, 500, 1000, 5000, 20000, 100000],
      "B": [0, 0.6, 1.0, 1.35, 1.5, 1.7, 1.85, 2.0]}}])";
  if (sliding)
    out << R"(,
    "19_Motion": [{"type": "SLIDE_MOTION", "motion_data": {"MOTION_ID": 1, "PHI_TIME_ID": 2,
                                                           "SUBERI": )"
        << slip << "}}]";
  out << "}";
  return out.str();
}

using Vector = std::array<double, 3>;
using PhaseRows = std::vector<std::map<int32_t, Vector>>;  // per phase, rows by element

Json::Value parse(const std::string& text) {
  Json::Value d;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(builder, in, &d, &errors)) << errors;
  return d;
}

PhaseRows element_rows(const std::string& text) {
  PhaseRows rows;
  const Json::Value d = parse(text);
  for (const Json::Value& step : d["postData"]) {
    rows.emplace_back();
    const Json::Value& data = step["elementalData"];
    const Json::Value& values = data["vectorPostData"][0]["vector"];
    for (Json::ArrayIndex r = 0; r < data["elementID"].size(); ++r)
      rows.back()[data["elementID"][r].asInt()] = {values[r][0].asDouble(), values[r][1].asDouble(),
                                                   values[r][2].asDouble()};
  }
  return rows;
}

// Per phase, the value of a material's row of a list of "output.json".
std::vector<double> material_values(const std::string& document, const char* list,
                                    const char* rows, const char* key, int32_t material) {
  std::vector<double> values;
  const Json::Value d = parse(document);
  for (const Json::Value& row : d["postData"][list][rows])
    if (row["propertyNum"].isInt() && row["propertyNum"].asInt() == material)
      for (const Json::Value& v : row[key]) values.push_back(v.asDouble());
  return values;
}

Vector turned(const Vector& v, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {c * v[0] - s * v[1], s * v[0] + c * v[1], v[2]};
}

double largest(const PhaseRows& rows) {
  double m = 0.0;
  for (const auto& phase : rows)
    for (const auto& [id, v] : phase) m = std::max(m, std::hypot(v[0], v[1], v[2]));
  return m;
}

struct AcResults {
  PhaseRows b, j;
  std::vector<double> bar_heat, energy, bar_current;
  std::map<int32_t, double> iron_loss;  // per material
  // Of a sliding run, per phase the gap points of "motorGapB.json" in
  // their order: theta (degrees), br, btheta, bz.
  std::vector<std::vector<std::array<double, 4>>> gap;
};

std::vector<std::vector<std::array<double, 4>>> gap_rows(const std::string& text) {
  std::vector<std::vector<std::array<double, 4>>> rows;
  const Json::Value gap = parse(text)["postData"]["gapB"];
  const Json::Value& theta = gap["position"]["theta"];
  for (const Json::Value& step : gap["magneticDensity"]) {
    rows.emplace_back();
    for (Json::ArrayIndex k = 0; k < theta.size(); ++k)
      rows.back().push_back({theta[k].asDouble(), step["br"][k].asDouble(),
                             step["btheta"][k].asDouble(), step["bz"][k].asDouble()});
  }
  return rows;
}

// The rows of the cycle-average iron-loss table, by material.
std::map<int32_t, double> iron_loss_rows(const std::string& output) {
  std::map<int32_t, double> rows;
  std::istringstream in(output.substr(std::min(output.size(), output.find("Total iron loss  in regions"))));
  std::string line;
  for (int32_t skip = 0; skip < 3 && std::getline(in, line); ++skip) {
  }
  while (std::getline(in, line)) {
    std::istringstream row(line);
    int32_t material;
    double q;
    if (!(row >> material >> q)) break;
    rows[material] = q;
  }
  return rows;
}

class SlidingAcJobTest : public JobFolderTest {
 protected:
  AcResults run(bool sliding, double angle, double slip, double bar_sigma,
                const std::string& initial = "") {
    if (sliding) {
      write_text_file(path("pre_geom"), sector_mesh(stator_radii, stator_material, false));
      write_text_file(path("rotor_mesh"), sector_mesh(rotor_radii, rotor_material, true));
    } else {
      write_text_file(path("pre_geom"), sector_mesh(body_radii, body_material, false));
    }
    write_text_file(path("job.json"), job(sliding, angle, slip, bar_sigma, initial));
    if (bar_curve) write_text_file(path("temperature.dat"), "1 1 1 0 0 0\n3\n0.0 70.0\n");
    AcResults r;
    EXPECT_NE(std::getenv("QVX_BATCH"), nullptr);
    EXPECT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
    if (average) {
      const std::string document = read_text_file(path("output.json"));
      r.bar_heat = material_values(document, "heat", "heatData", "heat", 3);
      r.iron_loss = iron_loss_rows(read_text_file(path("output")));
      return r;
    }
    r.b = element_rows(read_text_file(path("magnetic.json")));
    r.j = element_rows(read_text_file(path("current.json")));
    const std::string document = read_text_file(path("output.json"));
    r.bar_heat = material_values(document, "heat", "heatData", "heat", 3);
    r.energy = output_json_totals(document, "magneticEnergy", "magneticEnergyData", "energy");
    r.bar_current = values_after(read_text_file(path("output")), "*** Current fluxes through surfaces", 1);
    r.iron_loss = iron_loss_rows(read_text_file(path("output")));
    if (sliding) r.gap = gap_rows(read_text_file(path("motorGapB.json")));
    return r;
  }
};

// The rotor's element numbers follow the stator's, shifted by the join to
// the next thousand.
int32_t rotor_element(int32_t i, int32_t j) { return 1000 + j * 3 + i + 1; }

void expect_same_list(const std::vector<double>& got, const std::vector<double>& expected,
                      double factor, const char* what, double tolerance = 1e-6) {
  SCOPED_TRACE(what);
  ASSERT_EQ(got.size(), 2u);
  ASSERT_EQ(expected.size(), 2u);
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_GT(std::fabs(expected[k]), 0.0);
    EXPECT_NEAR(got[k], factor * expected[k], tolerance * std::fabs(factor * expected[k])) << k;
  }
}

TEST_F(SlidingAcJobTest, RotorTurnedByOnePitchGivesTheFieldTurnedByThePitch) {
  const AcResults still = run(true, 0.0, 1.0, sigma);
  const AcResults moved = run(true, 15.0, 1.0, sigma);
  expect_same_list(moved.bar_heat, still.bar_heat, 1.0, "bar heat");
  expect_same_list(moved.energy, still.energy, 1.0, "energy");
  expect_same_list(moved.bar_current, still.bar_current, 1.0, "current through the bar's face", 1e-4);
  for (int32_t m : {4, 5}) {
    ASSERT_EQ(still.iron_loss.count(m), 1u) << m;
    EXPECT_NEAR(moved.iron_loss.at(m), still.iron_loss.at(m), 1e-3 * still.iron_loss.at(m)) << m;
  }
  ASSERT_EQ(still.b.size(), 2u);
  ASSERT_EQ(moved.b.size(), 2u);
  const double scale = largest(still.b);
  ASSERT_GT(scale, 0.0);
  for (size_t p = 0; p < 2; ++p) {
    for (int32_t j = 0; j < ndiv; ++j)
      for (int32_t i = 0; i < 3; ++i) {
        const Vector expected = turned(still.b[p].at(rotor_element(i, j)), pitch);
        const Vector& got = moved.b[p].at(rotor_element(i, j));
        for (int32_t k = 0; k < 3; ++k)
          EXPECT_NEAR(got[k], expected[k], 1e-6 * scale) << "phase " << p << " rotor " << i << j;
      }
    // A stator cell takes the cell a pitch behind it, round the turn.
    for (int32_t j = 0; j < ndiv; ++j)
      for (int32_t i = 0; i < 2; ++i) {
        const int32_t behind = j == 0 ? ndiv - 1 : j - 1;
        const Vector expected =
            turned(still.b[p].at(behind * 2 + i + 1), pitch);
        const Vector& got = moved.b[p].at(j * 2 + i + 1);
        for (int32_t k = 0; k < 3; ++k)
          EXPECT_NEAR(got[k], expected[k], 1e-6 * scale) << "phase " << p << " stator " << i << j;
      }
  }
  // The gap samples of every phase (GAP_B): B of the stator's cells at the
  // face, in polar components, which the pitch moves by one point; each is
  // the B of its cell in the MAGNETIC record.
  ASSERT_EQ(still.gap.size(), 2u);
  ASSERT_EQ(moved.gap.size(), 2u);
  for (size_t p = 0; p < 2; ++p) {
    ASSERT_EQ(still.gap[p].size(), static_cast<size_t>(ndiv));
    ASSERT_EQ(moved.gap[p].size(), static_cast<size_t>(ndiv));
    for (int32_t k = 0; k < ndiv; ++k) {
      const auto& a = still.gap[p][static_cast<size_t>(k)];
      const auto& b = moved.gap[p][static_cast<size_t>((k + 1) % ndiv)];
      for (int32_t c = 1; c < 4; ++c)
        EXPECT_NEAR(b[c], a[c], 1e-6 * scale) << "phase " << p << " point " << k;
      const double t = a[0] * M_PI / 180;
      const int32_t cell = (static_cast<int32_t>(std::lround(t / pitch - 0.5)) + ndiv) % ndiv;
      const Vector& cell_b = still.b[p].at(cell * 2 + 1);
      EXPECT_NEAR(a[1] * std::cos(t) - a[2] * std::sin(t), cell_b[0], 1e-7 * scale) << k;
      EXPECT_NEAR(a[1] * std::sin(t) + a[2] * std::cos(t), cell_b[1], 1e-7 * scale) << k;
    }
  }
}

// At angle 0 the interface joins matching nodes: the sliding model is the
// conforming body. With slip s the bar's currents are the body's with
// s sigma and its loss s times the body's.
TEST_F(SlidingAcJobTest, RotorAtRestThroughTheInterfaceIsTheConformingBodyAtEverySlip) {
  for (const double slip : {1.0, 0.25}) {
    SCOPED_TRACE(slip);
    const AcResults body = run(false, 0.0, 1.0, slip * sigma);
    const AcResults slid = run(true, 0.0, slip, sigma);
    expect_same_list(slid.bar_heat, body.bar_heat, slip, "bar heat");
    expect_same_list(slid.energy, body.energy, 1.0, "energy");
    expect_same_list(slid.bar_current, body.bar_current, 1.0, "current through the bar's face", 1e-4);
    // The iron loss of the rotor's yoke, all of eddy-current type (f^2),
    // is that of the slip frequency; the stator's lining sees the field's.
    ASSERT_EQ(body.iron_loss.count(4), 1u);
    ASSERT_EQ(body.iron_loss.count(5), 1u);
    EXPECT_NEAR(slid.iron_loss.at(4), slip * slip * body.iron_loss.at(4), 1e-3 * body.iron_loss.at(4));
    EXPECT_NEAR(slid.iron_loss.at(5), body.iron_loss.at(5), 1e-3 * body.iron_loss.at(5));
    std::printf("slip %.2f: bar loss %.6e / %.6e W, current %.5e / %.5e A (phase 0), yoke iron "
                "loss %.4e / %.4e W (sliding / body)\n",
                slip, slid.bar_heat.at(0), body.bar_heat.at(0), slid.bar_current.at(0),
                body.bar_current.at(0), slid.iron_loss.at(4), body.iron_loss.at(4));
    for (const auto& [rows, what] : {std::pair{&AcResults::b, "B"}, {&AcResults::j, "J"}}) {
      SCOPED_TRACE(what);
      const PhaseRows& a = slid.*rows;
      const PhaseRows& e = body.*rows;
      ASSERT_EQ(a.size(), 2u);
      ASSERT_EQ(e.size(), 2u);
      const double scale = largest(e);
      ASSERT_GT(scale, 0.0);
      for (size_t p = 0; p < 2; ++p)
        for (int32_t j = 0; j < ndiv; ++j)
          for (int32_t i = 0; i < 5; ++i) {
            const int32_t in_slid = i < 3 ? rotor_element(i, j) : j * 2 + (i - 3) + 1;
            const auto got = a[p].find(in_slid);
            const auto expected = e[p].find(j * 5 + i + 1);
            if (expected == e[p].end()) continue;  // no current outside the conductors
            ASSERT_NE(got, a[p].end()) << in_slid;
            for (int32_t k = 0; k < 3; ++k)
              EXPECT_NEAR(got->second[k], expected->second[k], 1e-6 * scale)
                  << "phase " << p << " ring " << i << " cell " << j;
          }
    }
  }
}

// Conductors at the sliding face: the bar reaching the face from the rotor
// and a conducting cell of the stator's lining. Their eddy currents enter
// the interface rows: at angle 0 the model is the conforming body (the bar
// slipping at s, the body's bar with s sigma: s times its heat, its
// current density and the stator cell's heat the same, per phase and in
// the cycle averages), and the bar turned by one pitch with the field
// gives the same heat and energy.
TEST_F(SlidingAcJobTest, ConductorsAtTheFaceAreTheConformingBodyAndTurnWithThePitch) {
  bar_at_face = true;
  stator_conductor = true;
  const auto cell_heat = [this] {
    return material_values(read_text_file(path("output.json")), "heat", "heatData", "heat", 6);
  };
  for (const bool averages : {false, true})
    for (const double slip : {1.0, 0.25}) {
      SCOPED_TRACE(testing::Message() << "slip " << slip << (averages ? ", averages" : ""));
      average = averages;
      const AcResults body = run(false, 0.0, 1.0, slip * sigma);
      const std::vector<double> body_cell = cell_heat();
      const AcResults slid = run(true, 0.0, slip, sigma);
      const std::vector<double> slid_cell = cell_heat();
      average = false;
      const size_t rows = averages ? 1u : 2u;
      ASSERT_EQ(body.bar_heat.size(), rows);
      ASSERT_EQ(slid.bar_heat.size(), rows);
      ASSERT_EQ(body_cell.size(), rows);
      ASSERT_EQ(slid_cell.size(), rows);
      for (size_t k = 0; k < rows; ++k) {
        EXPECT_GT(body.bar_heat[k], 0.0);
        EXPECT_NEAR(slid.bar_heat[k], slip * body.bar_heat[k], 1e-6 * slip * body.bar_heat[k]) << k;
        EXPECT_NEAR(slid_cell[k], body_cell[k], 1e-6 * body_cell[k]) << k;
      }
      if (averages) continue;
      expect_same_list(slid.energy, body.energy, 1.0, "energy");
      // The bar's current density at the face and inside, in the rotor's ring 1 and 2 of cell 1.
      ASSERT_EQ(slid.j.size(), 2u);
      ASSERT_EQ(body.j.size(), 2u);
      const double scale = largest(body.j);
      ASSERT_GT(scale, 0.0);
      for (size_t p = 0; p < 2; ++p)
        for (int32_t i = 1; i < 3; ++i) {
          const Vector& got = slid.j[p].at(rotor_element(i, 1));
          const Vector& expected = body.j[p].at(5 + i + 1);
          for (int32_t k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], expected[k], 1e-6 * scale) << "phase " << p << " ring " << i;
        }
    }
  stator_conductor = false;
  const AcResults still = run(true, 0.0, 0.25, sigma);
  const AcResults moved = run(true, 15.0, 0.25, sigma);
  expect_same_list(moved.bar_heat, still.bar_heat, 1.0, "turned bar heat");
  expect_same_list(moved.energy, still.energy, 1.0, "turned energy");
  bar_at_face = false;
}

// The regularization of the coil's load solves a surface problem of its
// own beside the field, which holds no interface rows: at rest the sliding
// model is the regularized conforming body.
TEST_F(SlidingAcJobTest, RegularizedCoilAtRestIsTheRegularizedConformingBody) {
  for (const int32_t p : {0, 2}) {
    SCOPED_TRACE(p);
    layers = 3;
    regularization = 1;
    potential = p;
    const AcResults body = run(false, 0.0, 1.0, sigma);
    const AcResults slid = run(true, 0.0, 1.0, sigma);
    layers = 1;
    regularization = 0;
    potential = 0;
    EXPECT_NE(read_text_file(path("output")).find("Calculation of regularization potential"),
              std::string::npos);
    expect_same_list(slid.bar_heat, body.bar_heat, 1.0, "bar heat");
    expect_same_list(slid.energy, body.energy, 1.0, "energy");
    expect_same_list(slid.bar_current, body.bar_current, 1.0, "current through the bar's face",
                     1e-4);
  }
}

// The cycle averages of a slipping rotor: the bar's heat is the mean of
// its heat at two phases a quarter period apart, and s times the conforming
// body's with s sigma; its yoke's iron loss is the per-phase run's.
TEST_F(SlidingAcJobTest, CycleAveragesTakeTheRotorsSlipFrequency) {
  constexpr double slip = 0.25;
  // 7.5 degrees: the interface between the stator's nodes.
  const AcResults phases = run(true, 7.5, slip, sigma);
  ASSERT_EQ(phases.bar_heat.size(), 2u);
  average = true;
  const AcResults body = run(false, 0.0, 1.0, slip * sigma);
  const AcResults slid_at_rest = run(true, 0.0, slip, sigma);
  const AcResults slid = run(true, 7.5, slip, sigma);
  average = false;
  ASSERT_EQ(body.bar_heat.size(), 1u);
  ASSERT_EQ(slid_at_rest.bar_heat.size(), 1u);
  ASSERT_EQ(slid.bar_heat.size(), 1u);
  EXPECT_GT(body.bar_heat[0], 0.0);
  EXPECT_NEAR(slid_at_rest.bar_heat[0], slip * body.bar_heat[0], 1e-6 * slip * body.bar_heat[0]);
  const double mean = 0.5 * (phases.bar_heat[0] + phases.bar_heat[1]);
  EXPECT_NEAR(slid.bar_heat[0], mean, 1e-6 * mean);
  for (const int32_t material : {4, 5}) {
    ASSERT_EQ(slid.iron_loss.count(material), 1u);
    EXPECT_NEAR(slid.iron_loss.at(material), phases.iron_loss.at(material),
                1e-6 * phases.iron_loss.at(material));
  }
}

// Started from its own stored solution (the rotor's and the interface's
// unknowns among it), the solve has converged before its first iteration
// and lists the same results.
// The bar at 70 degrees conducts 3/4 of sigma; slipping at s, its
// currents are those of the conforming body with s times that.
TEST_F(SlidingAcJobTest, SlippingBarTakesTheConductivityOfItsTemperature) {
  constexpr double slip = 0.25;
  const AcResults body = run(false, 0.0, 1.0, slip * 0.75 * sigma);
  bar_curve = true;
  const AcResults slid = run(true, 0.0, slip, sigma);
  bar_curve = false;
  expect_same_list(slid.bar_heat, body.bar_heat, slip, "bar heat");
  expect_same_list(slid.energy, body.energy, 1.0, "energy");
  expect_same_list(slid.bar_current, body.bar_current, 1.0, "current through the bar's face", 1e-4);
  ASSERT_EQ(slid.j.size(), 2u);
  ASSERT_EQ(body.j.size(), 2u);
  const double scale = largest(body.j);
  ASSERT_GT(scale, 0.0);
  for (size_t p = 0; p < 2; ++p) {
    const Vector& got = slid.j[p].at(rotor_element(1, 1));
    const Vector& expected = body.j[p].at(5 + 1 + 1);
    for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], expected[k], 1e-6 * scale) << p;
  }
}

TEST_F(SlidingAcJobTest, StartsFromAStoredSolutionWithItsInterfaceValues) {
  const AcResults first = run(true, 15.0, 0.25, sigma);
  const std::string copy = "cp '" + path("solutions") + "' '" + path("old_solutions") + "'";
  ASSERT_EQ(std::system(copy.c_str()), 0);
  const AcResults again = run(true, 15.0, 0.25, sigma, R"("INITIAL_STEP": 1, "DATA_TYPE": 1)");
  const std::string output = read_text_file(path("output"));
  EXPECT_NE(output.find("initial_solution is read from file old_solutions"), std::string::npos);
  EXPECT_NE(output.find("Total number of ICCG interations:      0 "), std::string::npos) << output;
  expect_same_list(again.bar_heat, first.bar_heat, 1.0, "bar heat", 1e-9);
  expect_same_list(again.energy, first.energy, 1.0, "energy", 1e-9);
  for (int32_t m : {4, 5}) {
    ASSERT_EQ(first.iron_loss.count(m), 1u) << m;
    EXPECT_EQ(again.iron_loss.at(m), first.iron_loss.at(m)) << m;
  }
}

// A saturated yoke (NON_LINEAR 1) in a rotor at rest through the interface
// is the conforming body's, at the slip as in the linear run: the same
// field at every phase, the bar's loss s times the body's with s sigma.
TEST_F(SlidingAcJobTest, NonlinearRotorAtRestIsTheConformingBody) {
  constexpr double slip = 0.25;
  nonlinear_yoke = true;
  const AcResults body = run(false, 0.0, 1.0, slip * sigma);
  const AcResults slid = run(true, 0.0, slip, sigma);
  nonlinear_yoke = false;
  ASSERT_EQ(body.b.size(), 9u);
  ASSERT_EQ(slid.b.size(), 9u);
  ASSERT_EQ(slid.energy.size(), body.energy.size());
  ASSERT_EQ(slid.bar_heat.size(), body.bar_heat.size());
  for (size_t p = 0; p < body.energy.size(); ++p) {
    EXPECT_NEAR(slid.energy[p], body.energy[p], 1e-6 * std::fabs(body.energy[p])) << p;
    EXPECT_NEAR(slid.bar_heat[p], slip * body.bar_heat[p],
                1e-6 * (body.bar_heat[0] + slip * body.bar_heat[p]))
        << p;
  }
  ASSERT_EQ(body.iron_loss.count(4), 1u);
  EXPECT_NEAR(slid.iron_loss.at(4), slip * slip * body.iron_loss.at(4),
              1e-3 * body.iron_loss.at(4));
  const double scale = largest(body.b);
  double yoke = 0.0;
  for (size_t p = 0; p < body.b.size(); ++p)
    for (int32_t j = 0; j < ndiv; ++j) {
      const Vector& e = body.b[p].at(j * 5 + 1);
      yoke = std::max(yoke, std::hypot(e[0], e[1], e[2]));
      for (int32_t i = 0; i < 5; ++i) {
        const int32_t in_slid = i < 3 ? rotor_element(i, j) : j * 2 + (i - 3) + 1;
        const Vector& expected = body.b[p].at(j * 5 + i + 1);
        const Vector& got = slid.b[p].at(in_slid);
        for (int32_t k = 0; k < 3; ++k)
          EXPECT_NEAR(got[k], expected[k], 1e-6 * scale)
              << "phase " << p << " ring " << i << " cell " << j;
      }
    }
  EXPECT_GT(yoke, 1.35);  // beyond the knee of the curve
}

// The reduced system solves the edge rows with the interface rows behind
// them (a sliding mesh has no node potentials to fold): the losses, the
// energy, the current through the bar's face and B on both sides of the
// face are those of the full system, the rotor turned off the stator's
// nodes and slipping, with a linear yoke and with a saturated one.
TEST_F(SlidingAcJobTest, ReducedSystemGivesTheResultsOfTheFullSystem) {
  for (const bool nonlinear : {false, true}) {
    SCOPED_TRACE(nonlinear ? "NON_LINEAR 1" : "linear");
    nonlinear_yoke = nonlinear;
    const AcResults full = run(true, 7.5, 0.25, sigma);
    reduced_system = true;
    const AcResults reduced = run(true, 7.5, 0.25, sigma);
    reduced_system = false;
    nonlinear_yoke = false;
    const std::string output = read_text_file(path("output"));
    const size_t at = output.find("Number of folded unknowns");
    ASSERT_NE(at, std::string::npos) << output;
    EXPECT_EQ(std::atoi(output.c_str() + output.find('=', at) + 1), 0);
    const size_t phases = nonlinear ? 9u : 2u;
    ASSERT_EQ(full.energy.size(), phases);
    ASSERT_EQ(reduced.energy.size(), phases);
    ASSERT_EQ(reduced.bar_heat.size(), phases);
    for (size_t p = 0; p < phases; ++p) {
      EXPECT_NEAR(reduced.energy[p], full.energy[p], 1e-6 * std::fabs(full.energy[p])) << p;
      EXPECT_NEAR(reduced.bar_heat[p], full.bar_heat[p],
                  1e-6 * (full.bar_heat[0] + full.bar_heat[p]))
          << p;
    }
    ASSERT_EQ(reduced.bar_current.size(), full.bar_current.size());
    for (size_t p = 0; p < full.bar_current.size(); ++p)
      EXPECT_NEAR(reduced.bar_current[p], full.bar_current[p],
                  1e-4 * std::fabs(full.bar_current[0]) + 1e-4 * std::fabs(full.bar_current[p]))
          << p;
    for (int32_t m : {4, 5}) {
      ASSERT_EQ(full.iron_loss.count(m), 1u) << m;
      EXPECT_NEAR(reduced.iron_loss.at(m), full.iron_loss.at(m), 1e-3 * full.iron_loss.at(m)) << m;
    }
    ASSERT_EQ(full.b.size(), phases);
    ASSERT_EQ(reduced.b.size(), phases);
    const double scale = largest(full.b);
    ASSERT_GT(scale, 0.0);
    for (size_t p = 0; p < phases; ++p) {
      ASSERT_EQ(reduced.b[p].size(), full.b[p].size());
      for (const auto& [id, expected] : full.b[p]) {
        const Vector& got = reduced.b[p].at(id);
        for (int32_t k = 0; k < 3; ++k)
          EXPECT_NEAR(got[k], expected[k], 1e-6 * scale) << "phase " << p << " element " << id;
      }
    }
  }
}

// The interface rows are made once from the linear element matrices: a
// B-H curve on an element at the face (the rotor's air) is refused before
// the solve, as in the time-stepped runs.
TEST_F(SlidingAcJobTest, RefusesABHCurveAtTheSlidingFace) {
  write_text_file(path("pre_geom"), sector_mesh(stator_radii, stator_material, false));
  write_text_file(path("rotor_mesh"), sector_mesh(rotor_radii, rotor_material, true));
  nonlinear_yoke = true;
  std::string text = job(true, 0.0, 0.25, sigma);
  nonlinear_yoke = false;
  const std::string air = R"({"MAT_ID": 2, "MagneticProperty": {"MU": 1}})";
  ASSERT_NE(text.find(air), std::string::npos);
  text.replace(text.find(air), air.size(),
               R"({"MAT_ID": 2, "MagneticProperty": {"BH_CURVE_ID": 1}})");
  write_text_file(path("job.json"), text);
  EXPECT_EQ(run_batch_job(folder()), 2);
  EXPECT_NE(read_text_file(path("stderr"))
                .find("touches a sliding face and has a nonlinear material (a B-H curve)"),
            std::string::npos)
      << read_text_file(path("stderr"));
}

// SUBERI defaults to 0, which would leave the rotor's bar without current.
TEST_F(SlidingAcJobTest, RefusesAConductingRotorWithoutSlip) {
  write_text_file(path("pre_geom"), sector_mesh(stator_radii, stator_material, false));
  write_text_file(path("rotor_mesh"), sector_mesh(rotor_radii, rotor_material, true));
  write_text_file(path("job.json"), job(true, 0.0, 0.0, sigma));
  EXPECT_NE(run_batch_job(folder()), 0);
  EXPECT_NE(read_text_file(path("stderr")).find("conducts in a rotor of an AC run, and its "
                                                "SLIDE_MOTION (MOTION_ID 1 of block \"19_Motion\") "
                                                "gives SUBERI 0"),
            std::string::npos)
      << read_text_file(path("stderr"));
}

}  // namespace
