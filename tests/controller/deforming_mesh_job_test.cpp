// Whole jobs with a deforming mesh: a U core with a permanent magnet in its
// yoke, an iron armature across its legs that the DEFORM_MOTION moves
// rigidly down (closing the gap), the air of the gap and above the armature
// deforming, each spanned by one control volume element. The control
// elements carry a weight that is linear across each layer, so the deformed
// mesh is the mesh meshed afresh with the armature moved: every step must
// give the energy of that mesh solved as a static job of its own.
#include <gtest/gtest.h>

#include <json/json.h>

#include <map>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/native_disp_record.h"

namespace {

constexpr double kGap = 0.004;    // m, the gap of the mesh as read

// The y lines of the grid for a gap g: air below the core, the yoke, the
// legs, the gap (2 cells), the armature, the air above (2 cells).
std::vector<double> y_lines(double g) {
  const double a = 0.03, t = 0.01, top = 0.06;
  return {-0.02, 0.0, 0.01, 0.02, a, a + 0.5 * g, a + g, a + g + t,
          0.5 * (a + g + t + top), top};
}

// Material of cell (i, j): 2 air, 1 magnet (yoke middle), 3 core, 5 gap,
// 4 armature, 6 air above it.
int cell_material(int i, int j) {
  if (j == 0) return 2;
  if (j == 1) return i == 0 || i == 5 ? 2 : (i == 2 || i == 3 ? 1 : 3);
  if (j <= 3) return i == 1 || i == 4 ? 3 : 2;
  if (j <= 5) return 5;
  if (j == 6) return 4;
  return 6;
}

// The native mesh; with control elements, two hexahedra of material 9 over
// the gap layers and over the air above the armature.
std::string core_mesh(double g, bool control_elements, bool control_above = true) {
  const int nx = 6, nz = 2;
  const std::vector<double> y = y_lines(g);
  const int ny = static_cast<int>(y.size()) - 1;
  auto id = [&](int i, int j, int k) { return (k * (ny + 1) + j) * (nx + 1) + i + 1; };
  std::ostringstream out;
  out.precision(17);
  out << "GRID\n";
  for (int k = 0; k <= nz; ++k)
    for (int j = 0; j <= ny; ++j)
      for (int i = 0; i <= nx; ++i) out << id(i, j, k) << ' ' << 0.01 * i << ' ' << y[j] << ' ' << 0.01 * k << '\n';
  out << "-1\nCONC\n";
  int number = 0;
  auto hexa = [&](int material, int i0, int i1, int j0, int j1, int k0, int k1) {
    out << ++number << " 308 " << material << ' ' << id(i0, j0, k0) << ' ' << id(i1, j0, k0) << ' '
        << id(i1, j1, k0) << ' ' << id(i0, j1, k0) << ' ' << id(i0, j0, k1) << ' '
        << id(i1, j0, k1) << ' ' << id(i1, j1, k1) << ' ' << id(i0, j1, k1) << '\n';
  };
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) hexa(cell_material(i, j), i, i + 1, j, j + 1, k, k + 1);
  if (control_elements) {
    hexa(9, 0, nx, 4, 6, 0, nz);
    if (control_above) hexa(9, 0, nx, 7, 9, 0, nz);
  }
  out << "-1\n";
  return out.str();
}

const char* const kControl = R"(, "CONTROL_ELEM_MAT_ID": 9)";

std::string job(double end_time, bool deforming, const std::string& motion_keys = kControl,
                const std::string& analysis = R"("STATIC": 1)") {
  std::ostringstream out;
  out.precision(17);
  const int steps = static_cast<int>(end_time + 0.5);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << analysis << R"(},
    "5_Convergence_Conditions": {"ICCG_CONV": 1e-10},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [)"
      << steps << R"(], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
      << steps << R"(, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1,
                        "FORCE_NODAL": {"TYPE": 2, "FORCE_REGIONS": [[4]]}},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-6},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1.05}},
      {"MAT_ID": 2, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 1000}},
      {"MAT_ID": 4, "MagneticProperty": {"MU": 1000})"
      << (deforming ? R"(, "is_RIGID": 1)" : "") << R"(},
      {"MAT_ID": 5, "MagneticProperty": {"MU": 1})"
      << (deforming ? R"(, "is_DEFORM": 1)" : "") << R"(},
      {"MAT_ID": 6, "MagneticProperty": {"MU": 1})"
      << (deforming ? R"(, "is_DEFORM": 1)" : "") << "}"
      << (deforming ? R"(, {"MAT_ID": 9, "MagneticProperty": {"MU": 1}})" : "") << R"(]},
    "17_Field_Source": [{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 0,
                         "data": [{"MAT_ID": 1, "MXYZ": [1.2, 0, 0]}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0},
      {"TIME_ID": 2, "OPTION": 1, "TIME": [0, 1, 10], "VALUE": [0.001, 0, -0.009]}])";
  if (deforming)
    out << R"(,
    "19_Motion": [{"type": "DEFORM_MOTION", "motion_data": {"MOTION_ID": 1, "Y_TIME_ID": 2},
                   "POSITIONS": [0, )"
        << R"(-0.002])" << motion_keys << "}]";
  out << "}";
  return out.str();
}

// The energy row of one material (MAT_ID) of "output.json", one value per
// output step. The total is 0 (no current flows, H is a gradient), so the
// rows of the materials are what the field is judged by.
std::vector<double> energies(const std::string& document, int material) {
  Json::Value root;
  EXPECT_TRUE(Json::Reader().parse(document, root));
  std::vector<double> values;
  for (const Json::Value& row : root["postData"]["magneticEnergy"]["magneticEnergyData"])
    if (row["propertyNum"].isInt() && row["propertyNum"].asInt() == material)
      for (const Json::Value& v : row["energy"]) values.push_back(v.asDouble());
  return values;
}

const int kMaterials[] = {1, 2, 3, 4, 5, 6};

// Fx, Fy, Fz of force region 1 (the armature) in every step's table of
// "output".
std::vector<std::vector<double>> armature_pulls(const std::string& output) {
  std::vector<std::vector<double>> pulls;
  const std::string title = "*** Nodal force and torque of force regions";
  for (size_t at = output.find(title); at != std::string::npos; at = output.find(title, at + 1)) {
    std::istringstream text(output.substr(at));
    std::string line;
    std::getline(text, line), std::getline(text, line), std::getline(text, line);
    std::istringstream row(line);
    int region = 0;
    std::vector<double> f(3, 0.0);
    row >> region >> f[0] >> f[1] >> f[2];
    EXPECT_EQ(region, 1) << line;
    pulls.push_back(f);
  }
  return pulls;
}

class DeformingMeshJobTest : public JobFolderTest {
 protected:
  int run(const std::string& mesh, const std::string& text) {
    write_text_file(path("pre_geom"), mesh);
    write_text_file(path("job.json"), text);
    return run_batch_job(folder());
  }
};

// The armature at y(t) = 1 mm (1 - t): steps 1 to 4 close the gap from 4 to
// 1 mm; the last step lies beyond POSITION1 (-2 mm), so the blend is used
// inside and outside [POSITION0, POSITION1].
TEST_F(DeformingMeshJobTest, EachStepEqualsTheDisplacedMeshSolvedAfresh) {
  ASSERT_EQ(run(core_mesh(kGap, true), job(4.0, true)), 0)
      << read_text_file(path("console_err"));
  const std::string document = read_text_file(path("output.json"));
  // The pull on the armature, one row per step.
  const std::vector<std::vector<double>> pulls = armature_pulls(read_text_file(path("output")));
  ASSERT_EQ(pulls.size(), 4u);
  std::vector<std::vector<double>> deformed;
  for (int m : kMaterials) {
    deformed.push_back(energies(document, m));
    ASSERT_EQ(deformed.back().size(), 4u) << m;
  }
  // Post-processing alone rebuilds the deformation from "deform_mesh" and
  // lists the same steps.
  std::string post_only = job(4.0, true);
  const std::string phases = R"("PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1)";
  post_only.replace(post_only.find(phases), phases.size(),
                    R"("PRE_PROCESSING": 0, "MAKE_SYSTEM_MATRICES": 0, "SOLVE_EQUATION": 0)");
  write_text_file(path("job.json"), post_only);
  ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
  const std::string again = read_text_file(path("output.json"));
  for (size_t m = 0; m < deformed.size(); ++m)
    EXPECT_EQ(energies(again, kMaterials[m]), deformed[m]) << "MAT_ID " << kMaterials[m];
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const double gap = kGap - 0.001 * (n - 1);
    ASSERT_EQ(run(core_mesh(gap, false), job(1.0, false)), 0)
        << read_text_file(path("console_err"));
    const std::string afresh = read_text_file(path("output.json"));
    // The solver's tolerance bounds the error of the whole field's energy,
    // not of each material's share: a small region's energy moves with the
    // thread count by more than 1e-8 of itself.
    std::vector<double> fresh_energies;
    double whole = 0.0;
    for (int m : kMaterials) {
      const std::vector<double> row = energies(afresh, m);
      ASSERT_EQ(row.size(), 1u);
      fresh_energies.push_back(row[0]);
      whole += std::fabs(row[0]);
    }
    for (size_t m = 0; m < deformed.size(); ++m)
      EXPECT_NEAR(deformed[m][static_cast<size_t>(n - 1)], fresh_energies[m], 1e-8 * whole)
          << "MAT_ID " << kMaterials[m];
    // The printed force (5 digits) is that of the fresh mesh.
    const std::vector<std::vector<double>> fresh = armature_pulls(read_text_file(path("output")));
    ASSERT_EQ(fresh.size(), 1u);
    const std::vector<double>& pull = pulls[static_cast<size_t>(n - 1)];
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(pull[c], fresh[0][c], 1e-4 * std::fabs(fresh[0][1]));
  }
  // The armature is pulled down onto the core, the harder the closer.
  for (size_t n = 0; n < pulls.size(); ++n) {
    EXPECT_LT(pulls[n][1], 0.0) << n;
    if (n > 0) {
      EXPECT_LT(pulls[n][1], 1.2 * pulls[n - 1][1]) << n;
    }
  }
  // The gap closes step by step: more of the magnet's flux crosses it, so
  // its mean energy density (B^2 / 2 mu0) rises.
  const std::vector<double>& gap = deformed[4];
  for (size_t n = 1; n < gap.size(); ++n)
    EXPECT_GT(gap[n] / (kGap - 0.001 * n), 1.2 * gap[n - 1] / (kGap - 0.001 * (n - 1))) << n;
}

// The job with a loop of 1 kA in the window between the legs (the air of
// MAT_ID 2 as its region, which no deformation reaches), its axis along z
// at x = 3 cm, y = loop_y; with motion the loop rises 1 mm a step from
// there (COIL_MOTION, TIME_ID 3), else it stands at loop_y.
std::string with_loop(std::string text, double loop_y, bool motion) {
  auto replace = [&text](const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  std::ostringstream frame;
  frame.precision(17);
  frame << R"("12_Geometry": {"GEOMETRY": 0, "COORDINATE": [{"COORD_ID": 1, "TYPE": 1,
      "XYZ0": [0.03, )" << loop_y << R"(, 0], "EX_XYZ": [1, 0, 0], "EZ_XYZ": [0, 0, 1]}]})";
  replace(R"("12_Geometry": {"GEOMETRY": 0})", frame.str());
  // The region meets the outer faces, where the loop's own field leaves a
  // divergent part in its load that the regularization takes out.
  replace(R"("5_Convergence_Conditions": {)",
          R"("3_Potential_Gauge_Conditions": {"REGULARIZATION": 1},
    "5_Convergence_Conditions": {"THETA": 1, )");
  replace(R"({"MAT_ID": 2, "MagneticProperty": {"MU": 1}})",
          R"({"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}})");
  replace(R"("17_Field_Source": [)",
          std::string(R"("17_Field_Source": [{"COIL": {"SERIES_ID": 2, "TIME_ID": 1)") +
              (motion ? R"(, "MOTION_ID": 2)" : "") +
              R"(, "data": [{"type": "LOOP", "COORD_ID": 1, "CURRENT": 1000, "RADIUS": 0.004,
        "CENTER_Z": 0.01, "RADIAL_W": 0.001, "AXIAL_W": 0.004}]}}, )");
  replace(R"("VALUE": [0.001, 0, -0.009]})",
          R"("VALUE": [0.001, 0, -0.009]},
      {"TIME_ID": 3, "OPTION": 0, "C0": 0, "C1": 0.001, "TEXP": 0})");
  if (motion)
    replace(R"("19_Motion": [)",
            R"("19_Motion": [{"type": "COIL_MOTION", "motion_data": {"MOTION_ID": 2, "Y_TIME_ID": 3}}, )");
  return text;
}

// The loop rising in the window while the armature closes the gap: each
// load step of a static run, and each backward-Euler step of a transient
// one (nothing conducts), is the mesh meshed afresh with the armature moved and the
// loop standing where the step puts it.
TEST_F(DeformingMeshJobTest, AMovingCoilBesideTheDeformationIsTheFreshMeshWithTheCoilThere) {
  constexpr double kLoopY = 0.015;
  std::vector<std::vector<double>> stepped;
  for (const char* analysis : {R"("STATIC": 1)", R"("TRANSIENT": 1)"}) {
    SCOPED_TRACE(analysis);
    ASSERT_EQ(run(core_mesh(kGap, true), with_loop(job(4.0, true, kControl, analysis), kLoopY, true)),
              0)
        << read_text_file(path("console_err"));
    const std::string document = read_text_file(path("output.json"));
    std::vector<std::vector<double>> rows;
    for (int m : kMaterials) {
      rows.push_back(energies(document, m));
      ASSERT_EQ(rows.back().size(), 4u) << m;
    }
    if (stepped.empty()) {
      stepped = rows;
      continue;
    }
    for (size_t m = 0; m < rows.size(); ++m)
      for (size_t n = 0; n < 4; ++n)
        EXPECT_NEAR(rows[m][n], stepped[m][n], 1e-8 * std::fabs(stepped[1][n]))
            << "MAT_ID " << kMaterials[m] << " step " << n + 1;
  }
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const double gap = kGap - 0.001 * (n - 1);
    double whole = 0.0;
    std::vector<double> fresh;
    for (double y : {kLoopY + 0.001 * n, kLoopY}) {
      ASSERT_EQ(run(core_mesh(gap, false), with_loop(job(1.0, false), y, false)), 0)
          << read_text_file(path("console_err"));
      const std::string afresh = read_text_file(path("output.json"));
      std::vector<double> energy;
      for (int m : kMaterials) {
        const std::vector<double> row = energies(afresh, m);
        ASSERT_EQ(row.size(), 1u);
        energy.push_back(row[0]);
      }
      if (!fresh.empty()) {
        // The loop left where it was read gives another field.
        EXPECT_GT(std::fabs(energy[1] - fresh[1]), 1e-4 * whole);
        break;
      }
      fresh = energy;
      for (double e : energy) whole += std::fabs(e);
    }
    for (size_t m = 0; m < stepped.size(); ++m)
      EXPECT_NEAR(stepped[m][static_cast<size_t>(n - 1)], fresh[m], 1e-8 * whole)
          << "MAT_ID " << kMaterials[m];
  }
}

TEST_F(DeformingMeshJobTest, ADeformationThatTurnsAnElementInsideOutIsRefusedNamingIt) {
  // Step 6 puts the armature 1 mm into the legs: the gap elements fold
  // over (step 5 closes the gap, its elements are flat).
  EXPECT_NE(run(core_mesh(kGap, true), job(6.0, true)), 0);
  const std::string err = read_text_file(path("console_err"));
  EXPECT_NE(err.find("turns element No."), std::string::npos) << err;
  EXPECT_NE(err.find("of MAT_ID 5"), std::string::npos) << err;
}

// The DISP record lists every moving node with its way from the mesh as
// read: the armature's nodes the whole motion y(t), those inside the two
// stretched layers the part their control weight gives (half on the middle
// grid line), the box's top nothing.
TEST_F(DeformingMeshJobTest, TheDispRecordHoldsEachMovingNodesWay) {
  std::string text = job(4.0, true);
  const std::string files = R"("10_2_Output_Files": {"POST_DATA_FILE": "NONE"},)";
  text.replace(text.find(files), files.size(),
               R"("10_2_Output_Files": {"POST_DATA_FILE": "NATIVE"},
    "10_3_Post_Files": {"DISP": 1},)");
  ASSERT_EQ(run(core_mesh(kGap, true), text), 0) << read_text_file(path("console_err"));
  const auto steps = displacement_steps(read_text_file(path("disp")));
  ASSERT_EQ(steps.size(), 4u);
  // y line j of the grid (7 x 10 x 3 nodes) and its share of the motion.
  const std::map<int, double> share = {{5, 0.5}, {6, 1.0}, {7, 1.0}, {8, 0.5}, {9, 0.0}};
  for (size_t n = 0; n < steps.size(); ++n) {
    SCOPED_TRACE(n + 1);
    const double y = 0.001 * (1.0 - static_cast<double>(n + 1));
    EXPECT_EQ(steps[n].size(), 5u * 7u * 3u);
    for (const auto& [j, w] : share)
      for (int k = 0; k <= 2; ++k)
        for (int i = 0; i <= 6; ++i) {
          const int node = (k * 10 + j) * 7 + i + 1;
          const auto row = steps[n].find(node);
          ASSERT_NE(row, steps[n].end()) << node;
          EXPECT_NEAR(row->second[0], 0.0, 1e-9) << node;
          EXPECT_NEAR(row->second[1], w * y, 1e-8) << node;
          EXPECT_NEAR(row->second[2], 0.0, 1e-9) << node;
        }
  }
}

// Without CONTROL_ELEM_MAT_ID the user gives the deformed mesh: "deform_mesh"
// in the mesh input format, the model meshed at POSITION1 (2 mm down).
// Every step equals the run whose control volume elements compute the same
// state; a node the file leaves out, and a "deform_mesh" that a run with
// control volume elements computed, end pre-processing naming the file.
TEST_F(DeformingMeshJobTest, ADeformedMeshGivenByTheUserDrivesTheSameSteps) {
  ASSERT_EQ(run(core_mesh(kGap, true), job(4.0, true)), 0) << read_text_file(path("console_err"));
  const std::string computed = read_text_file(path("output.json"));
  EXPECT_NE(run(core_mesh(kGap, false), job(4.0, true, "")), 0);
  std::string err = read_text_file(path("console_err"));
  EXPECT_NE(err.find("File deform_mesh holds the deformed mesh that a run with control volume"),
            std::string::npos)
      << err;
  const std::string deformed = core_mesh(kGap - 0.002, false);
  write_text_file(path("deform_mesh"), deformed);
  ASSERT_EQ(run(core_mesh(kGap, false), job(4.0, true, "")), 0) << read_text_file(path("console_err"));
  const std::string given = read_text_file(path("output.json"));
  for (int m : kMaterials) {
    const std::vector<double> a = energies(computed, m), b = energies(given, m);
    ASSERT_EQ(a.size(), 4u) << m;
    ASSERT_EQ(b.size(), 4u) << m;
    for (size_t n = 0; n < 4; ++n) EXPECT_NEAR(b[n], a[n], 1e-8 * std::fabs(a[n])) << m << " " << n;
  }
  // Node 40 (the first of the gap's middle line) left out of the file.
  const size_t line = deformed.find("\n40 ");
  ASSERT_NE(line, std::string::npos);
  write_text_file(path("deform_mesh"),
                  deformed.substr(0, line) + deformed.substr(deformed.find('\n', line + 1)));
  EXPECT_NE(run(core_mesh(kGap, false), job(4.0, true, "")), 0);
  err = read_text_file(path("console_err"));
  EXPECT_NE(err.find("Node data for ID=40 is not found in deform_mesh"), std::string::npos) << err;
}

// The node records of block 403 of a neutral file: number -> (x, y, z).
std::map<int, std::vector<double>> neutral_nodes(const std::string& text) {
  std::map<int, std::vector<double>> nodes;
  std::istringstream in(text);
  std::string line;
  bool block = false;
  while (std::getline(in, line)) {
    if (line == "   403") {
      block = true;
      continue;
    }
    if (line == "   -1") {
      block = false;
      continue;
    }
    if (!block) continue;
    std::vector<double> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, ',');)
      if (!field.empty()) fields.push_back(std::stod(field));
    EXPECT_EQ(fields.size(), 14u) << line;
    if (fields.size() == 14u) nodes[static_cast<int>(fields[0])] = {fields[11], fields[12], fields[13]};
  }
  return nodes;
}

// FEMAP_out 1 writes the deformed state of every moving node to
// "deform.neu": the model meshed at POSITION1 (2 mm down), to the printed
// digits; with a deformed mesh of the user's own it is refused.
TEST_F(DeformingMeshJobTest, FemapOutWritesTheDeformedNodesForInspection) {
  ASSERT_EQ(run(core_mesh(kGap, true), job(1.0, true, std::string(kControl) + R"(, "FEMAP_out": 1)")),
            0)
      << read_text_file(path("console_err"));
  const auto written = neutral_nodes(read_text_file(path("deform.neu")));
  EXPECT_EQ(written.size(), 5u * 7u * 3u);  // the moving grid lines j = 5 to 9
  std::istringstream mesh(core_mesh(kGap - 0.002, false));
  std::string line;
  std::getline(mesh, line);
  size_t compared = 0;
  for (int id; std::getline(mesh, line) && std::istringstream(line) >> id && id > 0;) {
    std::istringstream row(line);
    double x = 0, y = 0, z = 0;
    row >> id >> x >> y >> z;
    const auto at = written.find(id);
    if (at == written.end()) continue;
    ++compared;
    EXPECT_NEAR(at->second[0], x, 1e-7) << id;
    EXPECT_NEAR(at->second[1], y, 1e-7) << id;
    EXPECT_NEAR(at->second[2], z, 1e-7) << id;
  }
  EXPECT_EQ(compared, written.size());
  write_text_file(path("deform_mesh"), core_mesh(kGap - 0.002, false));
  EXPECT_NE(run(core_mesh(kGap, false), job(1.0, true, R"(, "FEMAP_out": 1)")), 0);
  const std::string err = read_text_file(path("console_err"));
  EXPECT_NE(err.find("is your own file already. Give FEMAP_out 0."), std::string::npos) << err;
}

// A transient job of steps 5 ms steps: the armature conducting (sigma),
// the magnet ramped up over 20 ms (ramp) or switched on at the start, the
// DEFORM_MOTION driven by the time function motion (the deformed run) or
// absent (a mesh meshed at that gap).
std::string transient_job(bool deforming, const std::string& motion, int steps = 4,
                          const std::string& sigma = "2e5", bool ramp = true) {
  std::string text = job(steps, deforming, kControl, R"("TRANSIENT": 1)");
  auto edit = [&](const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  edit(R"("DELTA_TIME": [1.0])", R"("DELTA_TIME": [0.005])");
  if (ramp)
    edit(R"({"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0})",
         R"({"TIME_ID": 1, "OPTION": 0, "C0": 0, "C1": 50, "TEXP": 0})");
  edit(R"({"TIME_ID": 2, "OPTION": 1, "TIME": [0, 1, 10], "VALUE": [0.001, 0, -0.009]})",
       R"({"TIME_ID": 2, )" + motion + "}");
  edit(R"("MAGNETIC_ENERGY": 1,)", R"("MAGNETIC_ENERGY": 1, "HEAT": 1,)");
  const std::string armature = R"({"MAT_ID": 4, "MagneticProperty": {"MU": 1000})";
  edit(armature, armature + R"(, "ElectricProperty": {"conductivity": {"SIGMA": )" + sigma + "}}");
  return text;
}

const char* const kHeldDown = R"("OPTION": 0, "C0": -0.001, "TEXP": 0)";
const char* const kJouleLoss = "Total Joule heatin loss in regions";

// Held at 1 mm down the deformed mesh is the mesh meshed at a 3 mm gap, so
// every step of the transient run (THETA 2/3: the explicit part of the step
// carries the deforming elements' stiffness too) equals that mesh's run.
TEST_F(DeformingMeshJobTest, ATransientRunHeldAtAPositionEqualsTheDisplacedMeshAfresh) {
  ASSERT_EQ(run(core_mesh(kGap, true), transient_job(true, kHeldDown)), 0)
      << read_text_file(path("console_err"));
  const std::string document = read_text_file(path("output.json"));
  const std::vector<double> loss =
      values_after(read_text_file(path("output")), kJouleLoss, 2);
  ASSERT_EQ(run(core_mesh(kGap - 0.001, false), transient_job(false, kHeldDown)), 0)
      << read_text_file(path("console_err"));
  const std::string afresh = read_text_file(path("output.json"));
  for (int m : kMaterials) {
    const std::vector<double> deformed = energies(document, m), fresh = energies(afresh, m);
    ASSERT_EQ(deformed.size(), 4u) << m;
    ASSERT_EQ(fresh.size(), 4u) << m;
    for (size_t n = 0; n < 4; ++n)
      EXPECT_NEAR(deformed[n], fresh[n], 1e-7 * std::fabs(fresh[n])) << "MAT_ID " << m << " step " << n;
  }
  const std::vector<double> fresh_loss =
      values_after(read_text_file(path("output")), kJouleLoss, 2);
  ASSERT_EQ(loss.size(), 4u);
  ASSERT_EQ(fresh_loss.size(), 4u);
  for (size_t n = 0; n < 4; ++n) {
    EXPECT_GT(fresh_loss[n], 0.0) << n;
    EXPECT_NEAR(loss[n], fresh_loss[n], 1e-4 * fresh_loss[n]) << n;
  }
  // A deforming conductor would keep the conductivity of the mesh as read.
  std::string text = transient_job(true, kHeldDown);
  const std::string gap = R"({"MAT_ID": 5, "MagneticProperty": {"MU": 1})";
  text.replace(text.find(gap), gap.size(),
               gap + R"(, "ElectricProperty": {"conductivity": {"SIGMA": 1e3}})");
  EXPECT_NE(run(core_mesh(kGap, true), text), 0);
  const std::string err = read_text_file(path("console_err"));
  EXPECT_NE(err.find("the deforming MAT_ID 5 conducts"), std::string::npos) << err;
}

// The armature carried down through the magnet's field: once the
// switch-on currents have died away (30 steps of 5 ms: the stiff modes of
// THETA 2/3 halve each step), its eddy currents are those of its motion, sigma v dA/dy, so their
// loss at a position grows with the square of the speed (twice the way in
// the same time: four times the loss), and vanishes where it stands still.
TEST_F(DeformingMeshJobTest, AMovingConductorsLossGrowsWithTheSquareOfItsSpeed) {
  std::vector<std::vector<double>> losses;
  for (const char* way : {"-0.0001", "-0.0002"}) {
    const std::string motion =
        std::string(R"("OPTION": 1, "TIME": [0, 0.15, 0.2], "VALUE": [0, 0, )") + way + "]";
    ASSERT_EQ(run(core_mesh(kGap, true), transient_job(true, motion, 40, "2e2", false)), 0)
        << read_text_file(path("console_err"));
    losses.push_back(values_after(read_text_file(path("output")), kJouleLoss, 2));
    ASSERT_EQ(losses.back().size(), 40u);
  }
  // At rest before the motion; the twice as fast armature passes each
  // position in half the steps.
  EXPECT_LT(losses[0][28], 1e-6 * losses[0][31]);
  for (size_t k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(losses[1][29 + k] / losses[0][29 + 2 * k], 4.0, 4e-3);
  }
}

// The averages over a period (AVERAGE) take each stored step in its deformed shape: the
// energies of every material and the armature's Joule heat over four steps of the armature
// closing the gap are the means of the steps' values (TIME_DIFF 1, the difference the
// averages take).
TEST_F(DeformingMeshJobTest, TheAveragesTakeEachStepInItsDeformedShape) {
  std::string per_step = transient_job(true, R"("OPTION": 1, "TIME": [0, 0.02], "VALUE": [0, -0.002])");
  const std::string forces = R"(,
                        "FORCE_NODAL": {"TYPE": 2, "FORCE_REGIONS": [[4]]}})";
  per_step.replace(per_step.find(forces), forces.size(), "}");
  std::string averaged = per_step;
  const std::string steps = R"("OUTPUT_STEP_SET": [[1, 4, 1]])";
  per_step.replace(per_step.find(steps), steps.size(), std::string(steps) + R"(, "TIME_DIFF": 1)");
  averaged.replace(averaged.find(steps), steps.size(), R"("OUTPUT_STEP_SET": [[1, 4, 4]])");
  const std::string files = R"("POST_DATA_FILE": "NONE")";
  averaged.replace(averaged.find(files), files.size(), R"("POST_DATA_FILE": "NONE", "AVERAGE": 1)");
  ASSERT_EQ(run(core_mesh(kGap, true), per_step), 0) << read_text_file(path("console_err"));
  const std::string listed = read_text_file(path("output.json"));
  ASSERT_EQ(run(core_mesh(kGap, true), averaged), 0) << read_text_file(path("console_err"));
  const std::string mean = read_text_file(path("output.json"));
  for (int m : kMaterials) {
    SCOPED_TRACE(m);
    const std::vector<double> e = energies(listed, m), e_mean = energies(mean, m);
    ASSERT_EQ(e.size(), 4u);
    ASSERT_EQ(e_mean.size(), 1u);
    const double expected = (e[0] + e[1] + e[2] + e[3]) / 4;
    EXPECT_NEAR(e_mean[0], expected, 1e-9 * std::fabs(expected));
  }
  // The gap's energy changes as it closes.
  const std::vector<double> gap = energies(listed, 5);
  EXPECT_GT(std::fabs(gap[3] - gap[0]), 0.1 * std::fabs(gap[0]));
  const std::vector<double> q = output_json_totals(listed, "heat", "heatData", "heat");
  const std::vector<double> q_mean = output_json_totals(mean, "heat", "heatData", "heat");
  ASSERT_EQ(q.size(), 4u);
  ASSERT_EQ(q_mean.size(), 1u);
  const double expected = (q[0] + q[1] + q[2] + q[3]) / 4;
  EXPECT_GT(expected, 0.0);
  EXPECT_NEAR(q_mean[0], expected, 1e-9 * expected);
}

// The core and the armature of a job made nonlinear: a saturating curve
// (1.5 T at 1000 A/m) and Newton iterations to 1e-9.
std::string nonlinear(std::string text) {
  auto edit = [&](const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  edit(R"("2_Analysis_Type": {)", R"("2_Analysis_Type": {"NON_LINEAR": 1, )");
  edit(R"("5_Convergence_Conditions": {"ICCG_CONV": 1e-10})",
       R"("5_Convergence_Conditions": {"ICCG_CONV": 1e-11, "5_2_Nonlinear_Convergence_Condition":
         {"NON_LINEAR_CONV": 1e-9, "NO_ITERATIONS": 60, "NON_LINEAR_METHOD": 0}})");
  for (const char* id : {"3", "4"})
    edit(std::string(R"({"MAT_ID": )") + id + R"(, "MagneticProperty": {"MU": 1000})",
         std::string(R"({"MAT_ID": )") + id + R"(, "MagneticProperty": {"BH_CURVE_ID": 1})");
  edit(R"("18_Time_Function": [)", R"("20_BH_Curve": [{"BH_CURVE_ID": 1, "data": {
    "H": [0, 100, 200, 500, 1000, 5000, 20000, 100000],
    "B": [0, 0.6, 1.0, 1.35, 1.5, 1.7, 1.85, 2.0]}}],
    "18_Time_Function": [)");
  return text;
}

// With saturating iron (the armature moves rigidly) every static step and
// every step of a transient run held at a position equal the mesh meshed at
// that gap, each solved afresh; a deforming nonlinear material is refused.
TEST_F(DeformingMeshJobTest, NonlinearIronFollowsTheDeformedMesh) {
  ASSERT_EQ(run(core_mesh(kGap, true), nonlinear(job(4.0, true))), 0)
      << read_text_file(path("console_err"));
  const std::string document = read_text_file(path("output.json"));
  // The iron saturates: Newton takes several iterations in every step.
  const std::string listing = read_text_file(path("output"));
  size_t iterations = 0;
  for (size_t at = listing.find("Non_linear iteration No."); at != std::string::npos;
       at = listing.find("Non_linear iteration No.", at + 1))
    ++iterations;
  EXPECT_GE(iterations, 12u);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(run(core_mesh(kGap - 0.001 * (n - 1), false), nonlinear(job(1.0, false))), 0)
        << read_text_file(path("console_err"));
    const std::string afresh = read_text_file(path("output.json"));
    for (int m : kMaterials) {
      const std::vector<double> deformed = energies(document, m), row = energies(afresh, m);
      ASSERT_EQ(deformed.size(), 4u) << m;
      ASSERT_EQ(row.size(), 1u) << m;
      EXPECT_NEAR(deformed[static_cast<size_t>(n - 1)], row[0], 1e-6 * std::fabs(row[0])) << m;
    }
  }
  ASSERT_EQ(run(core_mesh(kGap, true), nonlinear(transient_job(true, kHeldDown))), 0)
      << read_text_file(path("console_err"));
  const std::string held = read_text_file(path("output.json"));
  ASSERT_EQ(run(core_mesh(kGap - 0.001, false), nonlinear(transient_job(false, kHeldDown))), 0)
      << read_text_file(path("console_err"));
  const std::string fresh = read_text_file(path("output.json"));
  for (int m : kMaterials) {
    const std::vector<double> a = energies(held, m), b = energies(fresh, m);
    ASSERT_EQ(a.size(), 4u) << m;
    ASSERT_EQ(b.size(), 4u) << m;
    for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(a[k], b[k], 1e-6 * std::fabs(b[k])) << m << " " << k;
  }
  std::string text = nonlinear(job(1.0, true));
  const std::string gap = R"({"MAT_ID": 5, "MagneticProperty": {"MU": 1})";
  text.replace(text.find(gap), gap.size(), R"({"MAT_ID": 5, "MagneticProperty": {"BH_CURVE_ID": 1})");
  EXPECT_NE(run(core_mesh(kGap, true), text), 0);
  const std::string err = read_text_file(path("console_err"));
  EXPECT_NE(err.find("the deforming MAT_ID 5 is nonlinear"), std::string::npos) << err;
}

// What the deforming solve does not follow is refused before anything is
// solved, naming what to change.
TEST_F(DeformingMeshJobTest, RefusesWhatItCannotDeform) {
  const struct {
    std::string keys, analysis, message;
  } rows[] = {
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.keys + " " + row.analysis);
    EXPECT_NE(run(core_mesh(kGap, true), job(1.0, true, row.keys, row.analysis)), 0);
    const std::string err = read_text_file(path("console_err"));
    EXPECT_NE(err.find(row.message), std::string::npos) << err;
  }
  // Control elements missing altogether, and missing over the air above
  // the armature.
  EXPECT_NE(run(core_mesh(kGap, false), job(1.0, true)), 0);
  EXPECT_NE(read_text_file(path("console_err")).find("has no element of CONTROL_ELEM_MAT_ID 9"),
            std::string::npos)
      << read_text_file(path("console_err"));
  EXPECT_NE(run(core_mesh(kGap, true, false), job(1.0, true)), 0);
  EXPECT_NE(read_text_file(path("console_err")).find("lies in no control volume element (MAT_ID 9)"),
            std::string::npos)
      << read_text_file(path("console_err"));
  // A magnet in the moving armature: its load would stay where the mesh was
  // read.
  std::string text = job(1.0, true);
  const std::string magnet = R"("data": [{"MAT_ID": 1,)";
  text.replace(text.find(magnet), magnet.size(), R"("data": [{"MAT_ID": 4,)");
  EXPECT_NE(run(core_mesh(kGap, true), text), 0);
  const std::string err = read_text_file(path("console_err"));
  EXPECT_NE(err.find("SERIES_ID 1 with its load in moving or deforming elements"), std::string::npos)
      << err;
  // Beside the deformation the coils move by a COIL_MOTION of their own
  // time functions only.
  const std::string loop =
      with_loop(job(1.0, true, kControl, R"("TRANSIENT": 1)"), 0.015, true);
  const std::string rising = R"({"TIME_ID": 3, "OPTION": 0, "C0": 0, "C1": 0.001, "TEXP": 0})";
  const std::string driven = R"({"TIME_ID": 3, "OPTION": 3, "DYNAMIC": {"INITIAL_POSITION": 0,
      "INITIAL_VELOCITY": 0, "POSITION_ERROR": 1e-9, "LOWER_LIMIT": -1, "UPPER_LIMIT": 1,
      "MASS": 1, "FORCE_INTEGRATION_REGION": {"MOTION_TYPE": 1, "REGION_FACTOR": 1,
      "FORCE_TYPE": 1}}})";
  const struct {
    std::string from, to;
  } coil_rows[] = {{R"("type": "COIL_MOTION")", R"("type": "MESH_MOTION_for_COIL")"},
                   {rising, driven}};
  for (const auto& row : coil_rows) {
    SCOPED_TRACE(row.to);
    std::string refused = loop;
    ASSERT_NE(refused.find(row.from), std::string::npos);
    refused.replace(refused.find(row.from), row.from.size(), row.to);
    EXPECT_NE(run(core_mesh(kGap, true), refused), 0);
    const std::string why = read_text_file(path("console_err"));
    EXPECT_NE(why.find("beside a deforming mesh (DEFORM_MOTION) is not available"), std::string::npos)
        << why;
  }
}

}  // namespace
