// The results of a turned rotor: a quarter machine whose stator is turned
// into itself by one sliding pitch (uniform rings), and a rotor with a
// magnet and an iron piece that turns by one pitch per step from rest.
// Each step's field is then the step before turned by the pitch, so every
// listing and post file of a step must give the one before it turned: a
// rotor element keeps its number and its vector turns, a stator cell takes
// the vector of the cell a pitch behind it, turned. Results left in the
// rotor's own frame (the mesh stays where it was read) fail it at once.
#include <gtest/gtest.h>
#include <json/json.h>

#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/sliding_ring_mesh.h"

namespace {

constexpr int32_t ndiv = 6;  // cells round the quarter: the pitch is 15 degrees
constexpr double pitch = M_PI / 2 / ndiv, height = 0.01;
constexpr int32_t steps = 3;  // the rotor at 0, 15 and 30 degrees
const std::vector<double> stator_radii = {0.04, 0.045, 0.06},
                          rotor_radii = {0.02, 0.03, 0.035, 0.04};

// Stator: an air lining (5) at the face and an iron back (1), the same in
// every cell. Rotor: an iron yoke (4), a layer with a magnet (3) in cell 1,
// a conductor carrying a source current along z in cell 3 (6, iron) and
// back in cell 4 (7), air (2) elsewhere and along the face.
int32_t stator_material(int32_t i, int32_t) { return i == 0 ? 5 : 1; }
int32_t rotor_material(int32_t i, int32_t j) {
  if (i == 0) return 4;
  if (i == 1) return j == 1 ? 3 : j == 3 ? 6 : j == 4 ? 7 : 2;
  return 2;
}

// Hexahedra on the radii, one layer; element (i, j) is j nr + i + 1, node
// (i, j, k) is (k (ndiv + 1) + j) (nr + 1) + i + 1. With line the cross
// line on the outer radius at angle 0. With whole the mesh is the closed
// ring of four quarters (4 ndiv cells round, node rows 0 .. 4 ndiv - 1), the
// material of cell j that of cell j mod ndiv, offset by 10 per quarter
// (with quarters false: the material of cell j as it is).
std::string sector_mesh(const std::vector<double>& radii, int32_t (*material)(int32_t, int32_t),
                        bool line, bool whole = false, bool quarters = true) {
  const int32_t cells = whole ? 4 * ndiv : ndiv;
  SLIDING_RING ring = sliding_ring(radii, cells, whole, pitch * cells, height);
  ring.material = [=](int32_t i, int32_t j, int32_t) {
    return whole && !quarters ? material(i, j) : material(i, j % ndiv) + 10 * (j / ndiv);
  };
  ring.cross_line = line ? static_cast<int32_t>(radii.size()) - 1 : -1;
  return sliding_ring_mesh(ring);
}

// post_coordinate 0: global components; 1: a cylindrical system about z.
std::string job(int32_t disp, int32_t post_coordinate) {
  std::ostringstream out;
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {"STATIC": 1},
    "5_Convergence_Conditions": {"ICCG_CONV": 1e-10},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [)"
      << steps << R"(], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
      << steps << R"(, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2, "NO_MESH": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "JSON", "POST_COORDINATE": )"
      << post_coordinate << R"(},
    "10_3_Post_Files": {"MESH": 1, "MAGNETIC": 1, "MAGNETIZATION": 1, "FORCE_NODAL": 1,
                        "FORCE_J_B": 1, "DISP": )"
      << disp << R"(},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1, "FORCE_NODAL": {"TYPE": 1}, "FORCE_J_B": 1, "A": 1},
    "12_Geometry": {"GEOMETRY": 0, "COORDINATE": [{"COORD_ID": 1, "TYPE": 2, "XYZ0": [0, 0, 0],
                                                   "EX_XYZ": [1, 0, 0], "EZ_XYZ": [0, 0, 1]}]},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7},
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 90,
      "SLIDE_CONDITION": [{"SLIDE_NDIV": 6, "SLIDE_MAT_ID": 9}]}]},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1000}}, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 1.05}}, {"MAT_ID": 4, "MagneticProperty": {"MU": 500}},
      {"MAT_ID": 5, "MagneticProperty": {"MU": 1}}, {"MAT_ID": 6, "MagneticProperty": {"MU": 200}},
      {"MAT_ID": 7, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 0,
      "data": [{"MAT_ID": 3, "MXYZ": [0.9, 0.3, 0]}]}},
      {"ELMCUR": {"SERIES_ID": 2, "data": [
        {"MAT_ID": 6, "IN_SURFACE": 1, "OUT_SURFACE": 2, "CURRENT": 500, "SIGMA": 1e6},
        {"MAT_ID": 7, "IN_SURFACE": 2, "OUT_SURFACE": 1, "CURRENT": 500, "SIGMA": 1e6}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0},
                         {"TIME_ID": 2, "OPTION": 0, "C0": -15, "C1": 15, "TEXP": 0}],
    "19_Motion": [{"type": "SLIDE_MOTION", "motion_data": {"MOTION_ID": 1, "PHI_TIME_ID": 2}}]})";
  return out.str();
}

// A JSON text (a job, a post file) as a document.
Json::Value parsed(const std::string& text) {
  Json::Value d;
  std::istringstream in(text);
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &d, &errors)) << errors;
  return d;
}

// The job of the whole machine: four quarters of the quarter's materials
// (offset by 10 each), each quarter's magnetization turned with it, a
// sliding face round the whole turn.
std::string whole_job() {
  Json::Value d = parsed(job(1, 0));
  Json::Value& condition = d["14_Periodic_Boundary_Conditions"]["PERIODIC_CONDITION"][0];
  condition["ANGLE"] = 360;
  condition["SLIDE_CONDITION"][0]["SLIDE_NDIV"] = 4 * ndiv;
  Json::Value& materials = d["16_Material_Properties"]["16_1_3D_Element_Properties"];
  const Json::Value quarter = materials;
  for (int32_t q = 1; q < 4; ++q)
    for (Json::Value m : quarter) {
      m["MAT_ID"] = m["MAT_ID"].asInt() + 10 * q;
      materials.append(m);
    }
  for (Json::Value& source : d["17_Field_Source"]) {
    Json::Value& data = source.isMember("MAGNET") ? source["MAGNET"]["data"] : source["ELMCUR"]["data"];
    const Json::Value first = data;
    for (int32_t q = 1; q < 4; ++q)
      for (Json::Value entry : first) {
        entry["MAT_ID"] = entry["MAT_ID"].asInt() + 10 * q;
        if (entry.isMember("MXYZ")) {
          const double c = std::cos(q * M_PI / 2), s = std::sin(q * M_PI / 2);
          const double x = entry["MXYZ"][0].asDouble(), y = entry["MXYZ"][1].asDouble();
          entry["MXYZ"][0] = c * x - s * y;
          entry["MXYZ"][1] = s * x + c * y;
        }
        data.append(entry);
      }
  }
  d["10_3_Post_Files"] = Json::Value(Json::objectValue);
  d["10_3_Post_Files"]["MESH"] = 1;
  d["10_3_Post_Files"]["MAGNETIC"] = 1;
  return Json::writeString(Json::StreamWriterBuilder(), d);
}

using Vector = std::array<double, 3>;
// Per step, the vectors of a post file's element or node rows by number.
using StepRows = std::vector<std::map<int32_t, Vector>>;

StepRows post_rows(const std::string& text, const char* block) {
  Json::Value d;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(builder, in, &d, &errors)) << errors;
  StepRows rows;
  for (const Json::Value& step : d["postData"]) {
    rows.emplace_back();
    const Json::Value& data = step[block];
    const Json::Value& values = data["vectorPostData"][0]["vector"];
    for (Json::ArrayIndex r = 0; r < data["elementID"].size() + data["nodeID"].size(); ++r) {
      const Json::Value& id = data.isMember("elementID") ? data["elementID"][r] : data["nodeID"][r];
      if (id.isNull()) break;
      rows.back()[id.asInt()] = {values[r][0].asDouble(), values[r][1].asDouble(),
                                 values[r][2].asDouble()};
    }
  }
  return rows;
}

Vector turned(const Vector& v, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {c * v[0] - s * v[1], s * v[0] + c * v[1], v[2]};
}

double largest(const StepRows& rows) {
  double m = 0.0;
  for (const auto& step : rows)
    for (const auto& [id, v] : step) m = std::max(m, std::hypot(v[0], v[1], v[2]));
  return m;
}

class SlidingResultsJobTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    write_text_file(path("pre_geom"), sector_mesh(stator_radii, stator_material, false));
    write_text_file(path("rotor_mesh"), sector_mesh(rotor_radii, rotor_material, true));
  }
  void run(int32_t disp, int32_t post_coordinate) {
    write_text_file(path("job.json"), job(disp, post_coordinate));
    ASSERT_NE(std::getenv("QVX_BATCH"), nullptr);
    ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
  }
  // The rotor's numbers follow the stator's, shifted by the join to the
  // next thousand (the stator has fewer than 1000 elements and nodes).
  int32_t rotor_shift(const StepRows& rows) const {
    for (const auto& [id, v] : rows[0])
      if (id > 1000) return id - (id - 1) % 1000 - 1;
    return 0;
  }
};

// Element rows of a record in global components (turned: the rotor's by
// the pitch, the stator's cell from the cell a pitch behind) or in the
// cylindrical system (equal). The periodic condition carries the cell
// behind cell 0 round the quarter. The nodal forces of the stator cells at
// the periodic cuts (cells 0 and 5, and cell 1, whose cell behind is at
// the cut) are shared with the partner nodes across it: with cut_open
// those cells are left out. The rotor's cut turns with it.
void expect_turned_elements(const StepRows& rows, bool cylindrical, double tolerance,
                            const char* what, bool cut_open = false, bool stator = true) {
  SCOPED_TRACE(what);
  ASSERT_EQ(rows.size(), static_cast<size_t>(steps));
  const double scale = largest(rows);
  ASSERT_GT(scale, 0.0);
  int32_t rotor_rows = 0, stator_rows = 0;
  for (int32_t s = 1; s < steps; ++s)
    for (const auto& [id, v] : rows[static_cast<size_t>(s)]) {
      Vector expected;
      if (id > 1000) {
        const auto before = rows[static_cast<size_t>(s - 1)].find(id);
        ASSERT_NE(before, rows[static_cast<size_t>(s - 1)].end()) << id;
        expected = cylindrical ? before->second : turned(before->second, pitch);
        ++rotor_rows;
      } else {
        const int32_t j = (id - 1) / 2, i = (id - 1) % 2;
        if (cut_open && (j == 0 || j == 1 || j == ndiv - 1)) continue;
        const int32_t behind = j == 0 ? ndiv - 1 : j - 1;
        const auto before = rows[static_cast<size_t>(s - 1)].find(behind * 2 + i + 1);
        if (before == rows[static_cast<size_t>(s - 1)].end()) continue;
        expected = cylindrical ? before->second
                               : turned(before->second, pitch - (j == 0 ? M_PI / 2 : 0.0));
        ++stator_rows;
      }
      for (int32_t k = 0; k < 3; ++k)
        EXPECT_NEAR(v[static_cast<size_t>(k)], expected[static_cast<size_t>(k)], tolerance * scale)
            << "step " << s + 1 << " element " << id << " component " << k;
    }
  EXPECT_GT(rotor_rows, 0);
  if (stator) {
    EXPECT_GT(stator_rows, 0);
  }
}

TEST_F(SlidingResultsJobTest, EachStepIsTheStepBeforeTurnedByThePitchInEveryResult) {
  run(1, 0);
  // B and the magnetization B - mu0 H of every element, the nodal force on
  // every element, in global components.
  const StepRows b = post_rows(read_text_file(path("magnetic.json")), "elementalData");
  expect_turned_elements(b, false, 1e-6, "MAGNETIC");
  expect_turned_elements(post_rows(read_text_file(path("magnetization.json")), "elementalData"),
                         false, 1e-6, "MAGNETIZATION");
  expect_turned_elements(post_rows(read_text_file(path("force.json")), "elementalData"), false,
                         1e-5, "FORCE_NODAL", true);
  // J x B of the rotor's conductors (the stator carries no current).
  expect_turned_elements(post_rows(read_text_file(path("force_J_B.json")), "elementalData"),
                         false, 1e-5, "FORCE_J_B", false, false);
  // The rotor's node rows of B turn with it.
  const StepRows bn = post_rows(read_text_file(path("magnetic.json")), "nodalData");
  const int32_t shift = rotor_shift(b);
  ASSERT_GT(shift, 0);
  for (int32_t s = 1; s < steps; ++s)
    for (const auto& [id, v] : bn[static_cast<size_t>(s)]) {
      if (id < shift) continue;
      const Vector expected = turned(bn[static_cast<size_t>(s - 1)].at(id), pitch);
      for (int32_t k = 0; k < 3; ++k)
        EXPECT_NEAR(v[static_cast<size_t>(k)], expected[static_cast<size_t>(k)], 1e-6 * largest(bn))
            << "node " << id;
    }
  // DISP 1: each rotor node moved by the step's angle, (R - 1) p; the stator
  // does not move.
  const StepRows d = post_rows(read_text_file(path("disp.json")), "nodalData");
  ASSERT_EQ(d.size(), static_cast<size_t>(steps));
  EXPECT_TRUE(d[0].empty() || largest(StepRows{d[0]}) < 1e-12);
  const int32_t nr = 3, na = ndiv + 1;
  for (int32_t s = 1; s < steps; ++s) {
    EXPECT_EQ(d[static_cast<size_t>(s)].size(), static_cast<size_t>(2 * na * (nr + 1)));
    for (const auto& [id, v] : d[static_cast<size_t>(s)]) {
      ASSERT_GT(id, shift);
      const int32_t n = id - shift - 1, i = n % (nr + 1), j = (n / (nr + 1)) % na;
      const Vector p = {rotor_radii[static_cast<size_t>(i)] * std::cos(j * pitch),
                        rotor_radii[static_cast<size_t>(i)] * std::sin(j * pitch), 0.0};
      const Vector moved = turned(p, s * pitch);
      for (int32_t k = 0; k < 2; ++k)
        EXPECT_NEAR(v[static_cast<size_t>(k)], moved[static_cast<size_t>(k)] - p[static_cast<size_t>(k)],
                    1e-8)
            << "node " << id;
    }
  }
  // The listing: the rotor materials' nodal forces and the conductors'
  // J x B forces turn with the rotor, and their torques stay.
  const std::string output = read_text_file(path("output"));
  const struct {
    const char* title;
    std::vector<int32_t> materials;
  } tables[] = {{"*** Nodal force and torque in regions", {3, 4, 6, 7}},
                {"*** J x B force and torque in regions", {6, 7}}};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.title);
    const auto rows = force_tables(output, t.title);
    ASSERT_EQ(rows.size(), static_cast<size_t>(steps)) << output;
    for (int32_t s = 1; s < steps; ++s)
      for (int32_t mat : t.materials) {
        SCOPED_TRACE(mat);
        ASSERT_EQ(rows[static_cast<size_t>(s)].count(mat), 1u);
        const std::vector<double>& now = rows[static_cast<size_t>(s)].at(mat);
        const std::vector<double>& before = rows[static_cast<size_t>(s - 1)].at(mat);
        const Vector f = turned({before[0], before[1], before[2]}, pitch);
        const double size = std::hypot(before[0], before[1]);
        ASSERT_GT(size, 0.0);
        EXPECT_NEAR(now[0], f[0], 1e-3 * size);
        EXPECT_NEAR(now[1], f[1], 1e-3 * size);
        // The listing's five digits; the arm is at most 0.04 m.
        EXPECT_NEAR(now[5], before[5], 1e-3 * std::fabs(before[5]) + 1e-4 * size * 0.04);
      }
  }
}

// The quarter with its periodic condition is the whole machine: at each
// step the whole model's four copies of a material hold four times the
// quarter's energy and torque, and the flux density of the whole model's
// first quarter is the quarter model's, element by element.
TEST_F(SlidingResultsJobTest, QuarterModelWithItsPeriodicConditionIsTheWholeMachine) {
  run(1, 0);
  const std::string quarter_output = read_text_file(path("output"));
  const StepRows quarter_b = post_rows(read_text_file(path("magnetic.json")), "elementalData");
  write_text_file(path("pre_geom"), sector_mesh(stator_radii, stator_material, false, true));
  write_text_file(path("rotor_mesh"), sector_mesh(rotor_radii, rotor_material, true, true));
  write_text_file(path("job.json"), whole_job());
  ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
  const std::string whole_output = read_text_file(path("output"));
  const StepRows whole_b = post_rows(read_text_file(path("magnetic.json")), "elementalData");
  ASSERT_EQ(whole_b.size(), static_cast<size_t>(steps));
  // Flux density: the quarter's element (i, j) is the whole's (i, j) of
  // quarter 0, in both meshes (the rotor's numbers shifted alike).
  const double scale = largest(quarter_b);
  const int32_t quarter_shift = rotor_shift(quarter_b), whole_shift = rotor_shift(whole_b);
  ASSERT_GT(quarter_shift, 0);
  ASSERT_GT(whole_shift, 0);
  for (int32_t s = 0; s < steps; ++s)
    for (const auto& [id, v] : quarter_b[static_cast<size_t>(s)]) {
      const int32_t in_whole = id > quarter_shift ? id - quarter_shift + whole_shift : id;
      const auto w = whole_b[static_cast<size_t>(s)].find(in_whole);
      ASSERT_NE(w, whole_b[static_cast<size_t>(s)].end()) << id;
      for (int32_t k = 0; k < 3; ++k)
        EXPECT_NEAR(w->second[static_cast<size_t>(k)], v[static_cast<size_t>(k)], 1e-5 * scale)
            << "step " << s + 1 << " element " << id;
    }
  // Torques of the bodies inside the quarter (the yoke is cut by it).
  for (const char* title :
       {"*** Nodal force and torque in regions", "*** J x B force and torque in regions"}) {
    SCOPED_TRACE(title);
    const auto quarter = force_tables(quarter_output, title), whole = force_tables(whole_output, title);
    ASSERT_EQ(whole.size(), quarter.size());
    for (size_t s = 0; s < quarter.size(); ++s)
      for (int32_t mat : {3, 6, 7}) {
        if (quarter[s].count(mat) == 0) continue;
        double sum = 0.0;
        for (int32_t q = 0; q < 4; ++q) sum += whole[s].at(mat + 10 * q)[5];
        EXPECT_NEAR(sum, 4 * quarter[s].at(mat)[5], 1e-3 * std::fabs(sum)) << mat;
      }
  }
}

// Cogging: a whole machine, a two-pole rotor (an iron yoke 4 and two
// magnet arcs of 105 degrees, 3 and 8, magnetized along their axes at 82.5
// and 262.5 degrees) in a stator of six slots (air in every fourth cell of
// the tooth layer, centred at 22.5 + 60 k degrees: a slot pitch of 60),
// turned one sliding pitch (15 degrees) per step through 120 degrees. The
// torque on the stator's iron (the rotor's, reversed: one body, counted
// once) repeats after the slot pitch; at 0 and 30 degrees the pole axes lie
// on a slot and a tooth centre (no torque), and 15 and 45 degrees are
// mirror images, so its mean over the pitch is zero.
int32_t slotted_stator(int32_t i, int32_t j) { return i == 0 ? 5 : i == 1 && j % 4 == 1 ? 5 : 1; }
int32_t two_pole_rotor(int32_t i, int32_t j) {
  if (i == 0) return 4;
  if (i == 1 && j >= 2 && j < 9) return 3;
  if (i == 1 && j >= 14 && j < 21) return 8;
  return 2;
}

TEST_F(SlidingResultsJobTest, CoggingTorqueRepeatsWithTheSlotPitchAndHasZeroMean) {
  const std::vector<double> stator = {0.04, 0.042, 0.05, 0.06};
  write_text_file(path("pre_geom"), sector_mesh(stator, slotted_stator, false, true, false));
  write_text_file(path("rotor_mesh"), sector_mesh(rotor_radii, two_pole_rotor, true, true, false));
  Json::Value d;
  std::istringstream in(job(1, 0));
  Json::CharReaderBuilder builder;
  std::string errors;
  ASSERT_TRUE(Json::parseFromStream(builder, in, &d, &errors)) << errors;
  constexpr int32_t positions = 9;
  d["8_Calculation_Step"]["NO_STEPS"][0] = positions;
  d["9_Output_Step"]["OUTPUT_STEP_SET"][0][1] = positions;
  Json::Value& condition = d["14_Periodic_Boundary_Conditions"]["PERIODIC_CONDITION"][0];
  condition["ANGLE"] = 360;
  condition["SLIDE_CONDITION"][0]["SLIDE_NDIV"] = 4 * ndiv;
  Json::Value magnet = d["16_Material_Properties"]["16_1_3D_Element_Properties"][2];
  magnet["MAT_ID"] = 8;
  d["16_Material_Properties"]["16_1_3D_Element_Properties"].append(magnet);
  d["17_Field_Source"].resize(1);
  Json::Value& data = d["17_Field_Source"][0]["MAGNET"]["data"];
  const double axis = 82.5 * M_PI / 180;
  data[0]["MXYZ"][0] = std::cos(axis);
  data[0]["MXYZ"][1] = std::sin(axis);
  Json::Value south = data[0];
  south["MAT_ID"] = 8;
  south["MXYZ"][0] = -std::cos(axis);
  south["MXYZ"][1] = -std::sin(axis);
  data.append(south);
  d.removeMember("10_2_Output_Files");
  d.removeMember("10_3_Post_Files");
  write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), d));
  ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
  const auto tables =
      force_tables(read_text_file(path("output")), "*** Nodal force and torque in regions");
  ASSERT_EQ(tables.size(), static_cast<size_t>(positions));
  std::vector<double> tz;
  double largest_tz = 0.0;
  for (const auto& t : tables) {
    ASSERT_EQ(t.count(1), 1u);
    tz.push_back(-t.at(1)[5]);
    largest_tz = std::max(largest_tz, std::fabs(tz.back()));
  }
  ASSERT_GT(largest_tz, 0.0);
  // The listing's five digits.
  const double tolerance = 1e-4 * largest_tz;
  double mean = 0.0;
  for (int32_t k = 0; k < 4; ++k) mean += tz[static_cast<size_t>(k)] / 4;
  EXPECT_NEAR(mean, 0.0, tolerance);
  EXPECT_NEAR(tz[0], 0.0, tolerance);
  EXPECT_NEAR(tz[2], 0.0, tolerance);
  EXPECT_GT(std::fabs(tz[1]), 0.5 * largest_tz);
  for (int32_t k = 0; k + 4 < positions; ++k)
    EXPECT_NEAR(tz[static_cast<size_t>(k + 4)], tz[static_cast<size_t>(k)], tolerance) << k;
  for (double t : tz) std::printf("cogging torque %.5e N m\n", t);
}

// B_INTEG at points given in the fixed frame: the rotor's dipoles and
// currents act where it has turned to, the quarter's images (the periodic
// condition's four sectors) make the whole machine. At each step the field
// at a point turned by the pitch is the field of the step before at the
// point, turned. Points in the rotor's air ring, the stator's lining and
// outside the model, at 5 and 20 degrees and a pitch on.
std::vector<std::vector<Vector>> b_integ_tables(const std::string& output) {
  std::vector<std::vector<Vector>> tables;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("*** B by v_element integration (T)") == std::string::npos) continue;
    std::getline(in, line);
    tables.emplace_back();
    while (std::getline(in, line)) {
      std::istringstream row(line);
      int32_t number;
      double p[3], b[3];
      if (!(row >> number >> p[0] >> p[1] >> p[2] >> b[0] >> b[1] >> b[2])) break;
      tables.back().push_back({b[0], b[1], b[2]});
    }
  }
  return tables;
}

TEST_F(SlidingResultsJobTest, FluxDensityAtFixedPointsIsTheStepBeforeTurnedByThePitch) {
  Json::Value d = parsed(job(1, 0));
  const std::vector<double> radii = {0.0375, 0.0425, 0.07};
  const std::vector<double> angles = {5, 20, 35};  // degrees: 5 and 20, and a pitch on
  Json::Value& b_integ = d["11_Print_Output"]["B_INTEG"];
  b_integ["B_INTEG_WIDE"] = 2;
  for (int32_t m = 1; m <= 7; ++m) b_integ["MAT_IDS"].append(m);
  for (double r : radii)
    for (double a : angles) {
      Json::Value point(Json::arrayValue);
      point.append(r * std::cos(a * M_PI / 180));
      point.append(r * std::sin(a * M_PI / 180));
      point.append(height / 2);
      b_integ["POINTS"].append(point);
    }
  d.removeMember("10_2_Output_Files");
  d.removeMember("10_3_Post_Files");
  write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), d));
  ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
  const auto tables = b_integ_tables(read_text_file(path("output")));
  ASSERT_EQ(tables.size(), static_cast<size_t>(steps));
  double scale = 0.0;
  for (const auto& t : tables) {
    ASSERT_EQ(t.size(), radii.size() * angles.size());
    for (const Vector& v : t) scale = std::max(scale, std::hypot(v[0], v[1], v[2]));
  }
  ASSERT_GT(scale, 0.0);
  for (int32_t s = 1; s < steps; ++s)
    for (size_t r = 0; r < radii.size(); ++r)
      for (size_t a = 0; a + 1 < angles.size(); ++a) {
        const Vector expected = turned(tables[static_cast<size_t>(s - 1)][r * angles.size() + a], pitch);
        const Vector& got = tables[static_cast<size_t>(s)][r * angles.size() + a + 1];
        for (int32_t k = 0; k < 3; ++k)
          EXPECT_NEAR(got[static_cast<size_t>(k)], expected[static_cast<size_t>(k)], 1e-6 * scale)
              << "step " << s + 1 << " radius " << radii[r] << " angle " << angles[a + 1];
      }
}

// Flux loops follow mesh edges: a loop of the rotor's nodes turns with it
// and keeps its flux, a loop of the stator's takes the flux of the loop a
// pitch behind at the step before. Each loop spans a radial plane through
// the model's height at node row j.
TEST_F(SlidingResultsJobTest, FluxLoopsOfBothMeshesFollowTheTurnedField) {
  Json::Value d;
  std::istringstream in(job(1, 0));
  Json::CharReaderBuilder builder;
  std::string errors;
  ASSERT_TRUE(Json::parseFromStream(builder, in, &d, &errors)) << errors;
  const auto loop = [](int32_t first, int32_t rings, int32_t j, int32_t shift, int32_t nr) {
    auto node = [&](int32_t i, int32_t k) { return shift + (k * (ndiv + 1) + j) * (nr + 1) + i + 1; };
    Json::Value row(Json::arrayValue);
    for (int32_t i = first; i <= first + rings; ++i) row.append(node(i, 0));
    for (int32_t i = first + rings; i >= first; --i) row.append(node(i, 1));
    row.append(node(first, 0));
    return row;
  };
  Json::Value& loops = d["11_Print_Output"]["MAG_FLUX"]["LOOP_NODES"];
  for (int32_t j = 1; j <= 3; ++j) loops.append(loop(0, 2, j, 0, 2));  // stator, rows 1 to 3
  loops.append(loop(1, 2, 2, 1000, 3));                               // rotor, row 2
  d.removeMember("10_2_Output_Files");
  d.removeMember("10_3_Post_Files");
  write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), d));
  ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
  const std::string output = read_text_file(path("output"));
  std::vector<std::vector<double>> flux;
  double scale = 0.0;
  for (int32_t s = 0; s < steps; ++s) {
    flux.push_back(flux_loop_table(output, s));
    ASSERT_EQ(flux.back().size(), 4u) << output;
    for (double f : flux.back()) scale = std::max(scale, std::fabs(f));
  }
  ASSERT_GT(scale, 0.0);
  // The listing's five digits.
  for (int32_t s = 1; s < steps; ++s) {
    for (int32_t j = 1; j < 3; ++j)
      EXPECT_NEAR(flux[static_cast<size_t>(s)][static_cast<size_t>(j)],
                  flux[static_cast<size_t>(s - 1)][static_cast<size_t>(j - 1)], 1e-4 * scale)
          << "step " << s + 1 << " stator row " << j + 1;
    EXPECT_NEAR(flux[static_cast<size_t>(s)][3], flux[static_cast<size_t>(s - 1)][3], 1e-4 * scale)
        << "step " << s + 1 << " rotor";
  }
  EXPECT_GT(std::fabs(flux[0][3]), 1e-3 * scale);
  for (const auto& f : flux) std::printf("fluxes %.5e %.5e %.5e %.5e Wb\n", f[0], f[1], f[2], f[3]);
}

// In a cylindrical output system the turned field has the same components
// where it has been turned to: no rotation in the comparison, so the
// points at which the system is taken must be where the rotor stands.
// DISP -1 gives the stator's nodes their way in the rotor's frame, p - R p.
TEST_F(SlidingResultsJobTest, CylindricalComponentsAreTakenWhereTheRotorStands) {
  run(-1, 1);
  expect_turned_elements(post_rows(read_text_file(path("magnetic.json")), "elementalData"), true,
                         1e-6, "MAGNETIC");
  expect_turned_elements(post_rows(read_text_file(path("magnetization.json")), "elementalData"),
                         true, 1e-6, "MAGNETIZATION");
  const StepRows d = post_rows(read_text_file(path("disp.json")), "nodalData");
  ASSERT_EQ(d.size(), static_cast<size_t>(steps));
  const int32_t nr = 2, na = ndiv + 1;
  EXPECT_EQ(d[2].size(), static_cast<size_t>(2 * na * (nr + 1)));
  for (const auto& [id, v] : d[2]) {
    ASSERT_LE(id, 2 * na * (nr + 1));
    const int32_t n = id - 1, i = n % (nr + 1), j = (n / (nr + 1)) % na;
    const Vector p = {stator_radii[static_cast<size_t>(i)] * std::cos(j * pitch),
                      stator_radii[static_cast<size_t>(i)] * std::sin(j * pitch), 0.0};
    const Vector moved = turned(p, 2 * pitch);
    for (int32_t k = 0; k < 2; ++k)
      EXPECT_NEAR(v[static_cast<size_t>(k)], p[static_cast<size_t>(k)] - moved[static_cast<size_t>(k)], 1e-8)
          << "node " << id;
  }
}

// The differential reluctivity of a saturating rotor yoke (MAGNETIZATION 5)
// in the fixed frame: the rotor turned by a quarter turn, a period of the
// quarter model, gives the tensor of the unturned rotor turned, R T R^T,
// whose diagonal holds the unturned yy, xx and zz terms.
TEST_F(SlidingResultsJobTest, ReluctivityTensorOfATurnedRotorIsInTheFixedFrame) {
  Json::Value d = parsed(job(0, 0));
  d["2_Analysis_Type"]["NON_LINEAR"] = 1;
  d["8_Calculation_Step"]["NO_STEPS"][0] = 2;
  d["9_Output_Step"]["OUTPUT_STEP_SET"][0][1] = 2;
  d["10_3_Post_Files"] = Json::Value(Json::objectValue);
  d["10_3_Post_Files"]["MESH"] = 1;
  d["10_3_Post_Files"]["MAGNETIZATION"] = 5;
  d["11_Print_Output"] = Json::Value(Json::objectValue);
  d["11_Print_Output"]["MAGNETIC_ENERGY"] = 1;
  for (Json::Value& m : d["16_Material_Properties"]["16_1_3D_Element_Properties"])
    if (m["MAT_ID"].asInt() == 4) m["MagneticProperty"] = parsed(R"({"BH_CURVE_ID": 1})");
  Json::Value& angle = d["18_Time_Function"][1];
  angle["C0"] = -90;
  angle["C1"] = 90;
  d["20_BH_Curve"] = parsed(R"([{"BH_CURVE_ID": 1, "data": {
      "H": [0, 20, 60, 150, 400, 1000, 5000, 100000],
      "B": [0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.4]}}])");
  write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), d));
  ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
  // The record's rows hold Q1, Q2, Q3 and |Q| as scalars.
  const Json::Value record = parsed(read_text_file(path("magnetization.json")));
  StepRows rows;
  for (const Json::Value& step : record["postData"]) {
    rows.emplace_back();
    const Json::Value& data = step["elementalData"];
    const Json::Value& values = data["scalarPostData"][0]["scalar"];
    for (Json::ArrayIndex r = 0; r < data["elementID"].size(); ++r)
      rows.back()[data["elementID"][r].asInt()] = {values[r][0].asDouble(), values[r][1].asDouble(),
                                                   values[r][2].asDouble()};
  }
  ASSERT_EQ(rows.size(), 2u);
  const double scale = largest(rows);
  ASSERT_GT(scale, 0.0);
  int32_t compared = 0;
  double anisotropy = 0.0;
  for (const auto& [id, v] : rows[0]) {
    if (id < 1000) continue;
    ASSERT_EQ(rows[1].count(id), 1u) << id;
    const Vector& now = rows[1].at(id);
    // To the nonlinear iteration's tolerance: the yoke's cell beside the
    // magnet is far up its curve.
    EXPECT_NEAR(now[0], v[1], 1e-4 * std::fabs(v[1])) << id;
    EXPECT_NEAR(now[1], v[0], 1e-4 * std::fabs(v[0])) << id;
    EXPECT_NEAR(now[2], v[2], 1e-4 * std::fabs(v[2])) << id;
    anisotropy = std::max(anisotropy, std::fabs(v[0] - v[1]));
    ++compared;
  }
  EXPECT_EQ(compared, ndiv);  // the yoke's cells
  EXPECT_GT(anisotropy, 1e-2 * scale);
}

}  // namespace
