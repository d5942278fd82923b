// A magnetostatic job driven by each meshed-conductor source kind, through
// the console program's run: a bar of conductor across an air box (4 x 3 x
// 3 cells of 1 cm), its current entering and leaving through the outer
// boundary. The conductor's resistance L / (sigma A) where the kind has one,
// and a converged field solve.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "post/result_mesh.h"
#include "support/batch_job.h"
#include "support/conductor_bar.h"
#include "support/job_fixture.h"

namespace {

// post_format: "" for a job without post-processing, else the
// POST_DATA_FILE name of a job that post-processes its step.
// surface_materials: entries of "16_2_2D_Element_Properties", or "" for none.
std::string job(const std::string& source, int32_t regularization,
                const std::string& post_format = "", const std::string& surface_materials = "",
                const std::string& post_files = R"("MESH": 1, "MAGNETIC": 1, "CURRENT": 1)") {
  const std::string post = post_format.empty() ? "0" : "1";
  const std::string output_files =
      post_format.empty() ? ""
                          : R"("10_2_Output_Files": {"POST_DATA_FILE": ")" + post_format +
                                R"("}, "10_3_Post_Files": {)" + post_files + "},";
  return R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": )" +
         post + R"(},
    "2_Analysis_Type": {"STATIC": 1},
    "3_Potential_Gauge_Conditions": {"REGULARIZATION": )" +
         std::to_string(regularization) + R"(},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},)" +
         output_files + R"(
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 0.0001},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1}}, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}}])" +
         (surface_materials.empty()
              ? ""
              : R"(, "16_2_2D_Element_Properties": [)" + surface_materials + "]") +
         R"(},
    "17_Field_Source": [)" +
         source + R"(],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0}]})";
}

class ConductorJobTest : public JobFolderTest {
 protected:
  // QvexBatch in the job folder, one process per job; its standard error in
  // "console_err".
  int run() {
    const char* program = std::getenv("QVX_BATCH");
    EXPECT_NE(program, nullptr);
    const std::string command =
        "cd '" + folder() + "' && '" + program + "' -f input.json 2> console_err";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// Each meshed-conductor source in the bar, and the resistance it lists.
struct SOURCE_ROW {
  const char* name;
  const char* source;
  const char* resistance;
  int32_t regularization;
  double end_current;  // through the bar's end, surface 7 (0: not along the bar)
};
const SOURCE_ROW source_rows[] = {
    {"DCCURR",
     R"({"DCCURR": {"SERIES_ID": 1, "MAT_IDS": [1], "SIGMA": [2e6], "SMAT_ID": 7, "CURRENT": 100}})",
     // L / (sigma A) = 0.04 / (2e6 x 1e-4)
     "**** DC_current resistance (calculated from conductance ) of source series ID 1 is  "
     "2.00000e-04",
     0, 100},
    {"PHICOIL",
     R"({"PHICOIL": {"SERIES_ID": 2, "data": [{"MAT_IDS": [1], "SMAT_ID": 7, "CURRENT": 1, "SIGMA": 2e6}]}})",
     // Joule power at 1 A: the resistance.
     "**** Phi_coil resistance (calculated from conductance ) of source series ID 2 is  "
     "2.00000e-04",
     0, 1},
    {"ELMCUR",
     R"({"ELMCUR": {"SERIES_ID": 3, "data": [{"MAT_ID": 1, "IN_SURFACE": 6, "OUT_SURFACE": 4, "CURRENT": 1, "SIGMA": 2e6}]}})",
     "**** Internal resistance (calculated from conductance ) of source series ID 3 is  "
     "2.00000e-04",
     0, 1},
    {"ELMCUR regularized",
     R"({"ELMCUR": {"SERIES_ID": 3, "data": [{"MAT_ID": 1, "IN_SURFACE": 6, "OUT_SURFACE": 4, "CURRENT": 1, "SIGMA": 2e6}]}})",
     "**** Internal resistance (calculated from conductance ) of source series ID 3 is  "
     "2.00000e-04",
     1, 1},
    {"SDEFCOIL",
     R"({"SDEFCOIL": {"SERIES_ID": 4, "data": [{"MAT_ID": 1, "SMAT_IDS": [11, 12, 13, 14], "CURRENT": -1, "SIGMA": 2e6}]}})",
     "**** S_def_coil resistance (calculated from conductance ) of source series ID 4 is  "
     "2.00000e-04",
     0, 0},
    {"SDEFCOIL regularized",
     R"({"SDEFCOIL": {"SERIES_ID": 4, "data": [{"MAT_ID": 1, "SMAT_IDS": [11, 12, 13, 14], "CURRENT": -1, "SIGMA": 2e6}]}})",
     "**** S_def_coil resistance (calculated from conductance ) of source series ID 4 is  "
     "2.00000e-04",
     1, 0},
};

// The current through the bar's end (CUR_FLUX) is the source's own current
// in a static run, which has no eddy currents.
TEST_F(ConductorJobTest, MagnetostaticJobRunsWithEachConductorSource) {
  for (const SOURCE_ROW& row : source_rows) {
    SCOPED_TRACE(row.name);
    write_text_file(path("pre_geom"), conductor_bar_mesh());
    std::string text = job(row.source, row.regularization);
    const std::string post = R"("POST_PROCESSING": 0)";
    text.replace(text.find(post), post.size(), R"("POST_PROCESSING": 1)");
    const std::string geometry = R"("12_Geometry")";
    text.replace(text.find(geometry), geometry.size(),
                 R"("11_Print_Output": {"CUR_FLUX": {"WRITE_OPTION": 1, "SURFACES": [7, -7]}}, )" +
                     geometry);
    write_text_file(path("input.json"), text);
    const int code = run();
    EXPECT_EQ(code, 0) << read_text_file(path("console_err"));
    const std::string output = read_text_file(path("output"));
    EXPECT_NE(output.find(row.resistance), std::string::npos) << output;
    // The field solve has a source term and converges.
    const size_t step = output.find("----- Time step     1");
    ASSERT_NE(step, std::string::npos) << output;
    EXPECT_NE(output.find("*** ICCG converges ***", step), std::string::npos) << output;
    // Only the field solve counts: the regularization of a current that is
    // already divergence-free may well have a zero right-hand side.
    const std::string check = read_text_file(path("check"));
    const size_t field_step = check.find("----- Time step     1");
    ASSERT_NE(field_step, std::string::npos);
    EXPECT_EQ(check.find("RHS of equation=0", field_step), std::string::npos);
    EXPECT_EQ(output.find("--- Calculation of regularization potential -----") != std::string::npos,
              row.regularization != 0);
    const std::vector<double> through = values_after(output, "Current fluxes through surfaces", 1);
    ASSERT_EQ(through.size(), 1u) << output;
    const std::vector<double> back = values_after(output, "Current fluxes through surfaces", 2);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_NEAR(back[0], -through[0], 1e-12 + 1e-9 * std::fabs(through[0]));
    if (row.end_current != 0.0) {
      EXPECT_NEAR(std::fabs(through[0]), row.end_current, 1e-5 * row.end_current);
    }
  }
}

// A PHICOIL whose MAT_IDS name a shell coil alone: the bar's y = h side
// (surface 11, 4 cm long, 1 cm wide) made a sheet of THICKNESS 1 mm between
// its electrode edge on face 7 and the grounded boundary x = 0. Its
// resistance L / (SIGMA THICK W) = 2e-3 ohm, and at 1 A the loss I^2 R in
// the sources' Joule loss; the field solve has the sheet's current as its
// source, and the current record lists the sheet's faces.
TEST_F(ConductorJobTest, PhiCoilShellPartHasTheSheetsResistanceAndLoss) {
  const char* source =
      R"({"PHICOIL": {"SERIES_ID": 2, "data": [{"MAT_IDS": [11], "SMAT_ID": 7, "CURRENT": 1, "SIGMA": 2e6}]}})";
  const std::string shell = R"({"SMAT_ID": 7}, {"SMAT_ID": 11, "SHELL_COIL": {"THICKNESS": 1e-3}})";
  write_text_file(path("pre_geom"), conductor_bar_mesh());
  write_text_file(path("input.json"),
                  job(source, 0, "native", shell, R"("MESH": 1, "MAGNETIC": 1, "CURRENT": 1)"));
  ASSERT_EQ(run(), 0) << read_text_file(path("console_err"));
  const std::string output = read_text_file(path("output"));
  EXPECT_NE(
      output.find("**** Phi_coil resistance (calculated from conductance ) of source series ID 2 "
                  "is  2.00000e-03"),
      std::string::npos)
      << output;
  EXPECT_NE(output.find("*** ICCG converges ***", output.find("----- Time step     1")),
            std::string::npos)
      << output;
  // The sheet's current is the field solve's source.
  const std::string check = read_text_file(path("check"));
  const size_t field_step = check.find("----- Time step     1");
  ASSERT_NE(field_step, std::string::npos);
  EXPECT_EQ(check.find("RHS of equation=0", field_step), std::string::npos);
  const size_t table = output.find("*** Joule loss in sources");
  ASSERT_NE(table, std::string::npos) << output;
  std::istringstream row(output.substr(output.find('\n', output.find("Q (W)", table))));
  int32_t id = 0;
  double loss = 0.0;
  EXPECT_TRUE(static_cast<bool>(row >> id >> loss)) << output.substr(table, 400);
  EXPECT_EQ(id, 2);
  EXPECT_NEAR(loss, 2e-3, 1e-7);
  // The current record's rows of the four sheet faces: J = I / (W THICK)
  // = 1e5 A/m2 along x, Q = J^2 / SIGMA; no other element carries current.
  std::istringstream current(read_text_file(path("current")));
  std::string line;
  while (std::getline(current, line) && line.rfind("EVAL", 0) != 0) {
  }
  int32_t rows = 0;
  for (int32_t face;
       std::getline(current, line) && (std::istringstream(line) >> face) && face > 0;) {
    std::istringstream values(line);
    double J[3], magnitude, Q;
    values >> face >> J[0] >> J[1] >> J[2] >> magnitude >> Q;
    EXPECT_NEAR(std::fabs(J[0]), 1e5, 1e-6 * 1e5) << line;
    EXPECT_NEAR(magnitude, 1e5, 1e-6 * 1e5) << line;
    EXPECT_NEAR(Q, 1e10 / 2e6, 1e-6 * 5e3) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 4);

  // The same record in the HDF5 result file, read back with h5py: the
  // surface rows hold the sheet's four faces and zeros elsewhere.
  if (!python_has("h5py")) GTEST_SKIP() << "h5py is not installed (Debian package python3-h5py)";
  std::string out;
  run_tool("rm -rf '" + folder() + "'/*", &out);
  write_text_file(path("pre_geom"), conductor_bar_mesh());
  write_text_file(path("input.json"),
                  job(source, 0, "hdf5", shell, R"("MESH": 1, "MAGNETIC": 1, "CURRENT": 1)"));
  ASSERT_EQ(run(), 0) << read_text_file(path("console_err"));
  ASSERT_EQ(
      run_tool("/usr/bin/python3 " + std::string(QVX_SOURCE_DIR) + "/tests/post/h5_rows.py " +
                   path("current.h5") + " /postData/step_1/elementalData2D vector scalar/JouleLoss",
               &out),
      0)
      << out;
  std::istringstream h5(out);
  rows = 0;
  for (std::string row; std::getline(h5, row);) {
    std::istringstream values(row);
    int32_t face = 0;
    double J[3], Q;
    ASSERT_TRUE(static_cast<bool>(values >> face >> J[0] >> J[1] >> J[2] >> Q)) << out;
    if (Q == 0.0) continue;
    EXPECT_NEAR(std::hypot(J[0], J[1], J[2]), 1e5, 1e-6 * 1e5) << row;
    EXPECT_NEAR(Q, 5e3, 1e-6 * 5e3) << row;
    ++rows;
  }
  EXPECT_EQ(rows, 4) << out;
}

// The sheet of PhiCoilShellPartHasTheSheetsResistanceAndLoss covered by one
// part carrying 1 A, and by two parts of 1 A each: the sheet carries their
// sum, 2 A. The CURRENT record's face rows hold J = I / (W THICK), Q =
// J^2 / SIGMA; the HEAT record's face rows hold the same Q and powers Q*V
// that add up to the listed source loss I^2 L / (SIGMA THICK W).
TEST_F(ConductorJobTest, PhiCoilShellFacesCarryTheSumOfTheirPartsInTheRecords) {
  const std::string shell = R"({"SMAT_ID": 7}, {"SMAT_ID": 11, "SHELL_COIL": {"THICKNESS": 1e-3}})";
  const std::string part = R"({"MAT_IDS": [11], "SMAT_ID": 7, "CURRENT": 1, "SIGMA": 2e6})";
  const struct {
    const char* name;
    std::string parts;
    double current;
  } cases[] = {{"one part", part, 1.0}, {"two parts on one sheet", part + ", " + part, 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = R"({"PHICOIL": {"SERIES_ID": 2, "data": [)" + c.parts + "]}}";
    write_text_file(path("pre_geom"), conductor_bar_mesh());
    write_text_file(path("input.json"),
                    job(source, 0, "native", shell, R"("MESH": 1, "CURRENT": 1, "HEAT": 1)"));
    ASSERT_EQ(run(), 0) << read_text_file(path("console_err"));
    const double J = c.current / (1e-2 * 1e-3), Q = J * J / 2e6;
    const double loss = c.current * c.current * 4e-2 / (2e6 * 1e-3 * 1e-2);
    const std::string output = read_text_file(path("output"));
    const size_t table = output.find("*** Joule loss in sources");
    ASSERT_NE(table, std::string::npos) << output;
    std::istringstream listed(output.substr(output.find('\n', output.find("Q (W)", table))));
    int32_t id = 0;
    double listed_loss = 0.0;
    EXPECT_TRUE(static_cast<bool>(listed >> id >> listed_loss)) << output.substr(table, 400);
    EXPECT_NEAR(listed_loss, loss, 1e-4 * loss);
    // Rows after the record's EVAL line: id, then the values.
    auto rows = [&](const std::string& file) {
      std::map<int32_t, std::vector<double>> r;
      std::istringstream text(read_text_file(path(file)));
      std::string line;
      while (std::getline(text, line) && line.rfind("EVAL", 0) != 0) {
      }
      for (int32_t face;
           std::getline(text, line) && (std::istringstream(line) >> face) && face > 0;) {
        std::istringstream values(line);
        values >> face;
        for (double v; values >> v;) r[face].push_back(v);
      }
      return r;
    };
    const auto current = rows("current"), heat = rows("heat");
    EXPECT_EQ(current.size(), 4u);
    for (const auto& [face, v] : current) {
      ASSERT_EQ(v.size(), 5u) << face;
      EXPECT_NEAR(v[3], J, 1e-6 * J) << face;
      EXPECT_NEAR(v[4], Q, 1e-6 * Q) << face;
    }
    ASSERT_EQ(heat.size(), 4u);
    double total = 0.0;
    for (const auto& [face, v] : heat) {
      ASSERT_EQ(v.size(), 2u) << face;
      EXPECT_NEAR(v[0], Q, 1e-6 * Q) << face;
      total += v[1];
    }
    EXPECT_NEAR(total, loss, 1e-6 * loss);
  }
}

// The J x B force of the sheet's current, one row per sheet face in the
// FORCE_J_B record. With the bar beside it (above the sheet) carrying I2
// the same way, the part of the sheet's force that follows I2 pulls it
// towards the bar (+y) while the bar is pulled towards the sheet (-y);
// reversing I2 reverses that part; the sheet's current along x has no
// force along x.
TEST_F(ConductorJobTest, PhiCoilShellCurrentFeelsTheJxBForce) {
  const std::string shell = R"({"SMAT_ID": 7}, {"SMAT_ID": 11, "SHELL_COIL": {"THICKNESS": 1e-3}})";
  // Sum of Fy over the sheet's face rows and over the bar's element rows
  // (the bar is the only conductor among the 36 elements).
  struct FORCES {
    double sheet_y = 0.0, bar_y = 0.0, largest_x = 0.0;  // largest |Fx| of a sheet face
    int32_t faces = 0;
    double nodal_sheet_y = 0.0;  // Fy over the sheet's face rows of the nodal forces
    int32_t nodal_faces = 0;
  };
  auto forces = [&](double bar_current) {
    const std::string source =
        R"({"PHICOIL": {"SERIES_ID": 2, "data": [{"MAT_IDS": [11], "SMAT_ID": 7, "CURRENT": 1, "SIGMA": 2e6}, {"MAT_IDS": [1], "SMAT_ID": 7, "CURRENT": )" +
        std::to_string(bar_current) + R"(, "SIGMA": 2e6}]}})";
    write_text_file(path("pre_geom"), conductor_bar_mesh());
    write_text_file(path("input.json"),
                    job(source, 0, "native", shell,
                        R"("MESH": 1, "MAGNETIC": 1, "FORCE_J_B": 1, "FORCE_NODAL": 1)"));
    EXPECT_EQ(run(), 0) << read_text_file(path("console_err"));
    FORCES f;
    for (const char* file : {"force_J_B", "force"}) {
      const bool nodal = std::string(file) == "force";
      std::istringstream text(read_text_file(path(file)));
      std::string line;
      while (std::getline(text, line) && line.rfind("EVAL", 0) != 0) {
      }
      for (int32_t row; std::getline(text, line) && (std::istringstream(line) >> row) && row > 0;) {
        std::istringstream values(line);
        double F[3];
        values >> row >> F[0] >> F[1] >> F[2];
        if (nodal) {
          if (row > 36) f.nodal_sheet_y += F[1], ++f.nodal_faces;
        } else if (row > 36) {
          f.largest_x = std::max(f.largest_x, std::fabs(F[0]));
          f.sheet_y += F[1];
          ++f.faces;
        } else {
          f.bar_y += F[1];
        }
      }
    }
    return f;
  };
  const FORCES alone = forces(0.0), parallel = forces(100.0), opposite = forces(-100.0);
  EXPECT_EQ(alone.faces, 4);
  EXPECT_EQ(parallel.faces, 4);
  const double pull = parallel.sheet_y - alone.sheet_y;
  EXPECT_GT(pull, 0.0);
  EXPECT_NEAR(opposite.sheet_y - alone.sheet_y, -pull, 1e-6 * pull);
  // The bar's own share (I2 squared) does not turn with I2.
  EXPECT_LT(parallel.bar_y - opposite.bar_y, 0.0);
  for (const FORCES& f : {alone, parallel, opposite}) EXPECT_LT(f.largest_x, 1e-3 * pull);
  // The nodal forces of the sheet's nodes carry the same pull (the Maxwell
  // stress on the sheet's two sides jumps with its current), shared over its
  // face rows: the part that turns with the bar's current is the J x B one.
  EXPECT_EQ(parallel.nodal_faces, 4);
  const double nodal_pull = (parallel.nodal_sheet_y - opposite.nodal_sheet_y) / 2;
  EXPECT_NEAR(nodal_pull, pull, 0.05 * pull);
}

// The surfaces a source names (the electrode 7, the coil faces 11 to 14)
// declared as surface materials with only their SMAT_ID, as a user lists the
// surface groups of a mesh: each source still finds them and gives the same
// resistance as without the declaration.
TEST_F(ConductorJobTest, SourcesFindTheSurfacesTheJobAlsoDeclaresAsSurfaceMaterials) {
  const std::string declared =
      R"({"SMAT_ID": 7}, {"SMAT_ID": 11}, {"SMAT_ID": 12}, {"SMAT_ID": 13}, {"SMAT_ID": 14})";
  for (const SOURCE_ROW& row : source_rows) {
    // ELMCUR names no surface; the regularization does not look for one.
    if (std::string(row.name).rfind("ELMCUR", 0) == 0 || row.regularization != 0) continue;
    SCOPED_TRACE(row.name);
    write_text_file(path("pre_geom"), conductor_bar_mesh());
    write_text_file(path("input.json"), job(row.source, row.regularization, "", declared));
    EXPECT_EQ(run(), 0) << read_text_file(path("console_err"));
    const std::string output = read_text_file(path("output"));
    EXPECT_NE(output.find(row.resistance), std::string::npos) << output;
    EXPECT_NE(output.find("*** ICCG converges ***", output.find("----- Time step     1")),
              std::string::npos)
        << output;
  }
}

// A DC bar of 1 cm^2 section, 4 cm long, sigma 2e6, carrying 100 A,
// post-processed in each post format: its Joule loss I^2 L / (sigma A) =
// 2 W, its current density I / A = 1e6 A/m2 with Q = J^2 / sigma, and the
// mesh, boundary-surface and result files open in the tools users open
// them with (66 outer faces of the 4 x 3 x 3 box, 36 cells).
TEST_F(ConductorJobTest, PostProcessedDcBarListsJouleLossAndWritesResultFiles) {
  const char* source =
      R"({"DCCURR": {"SERIES_ID": 1, "MAT_IDS": [1], "SIGMA": [2e6], "SMAT_ID": 7, "CURRENT": 100}})";
  const std::string scripts = std::string(QVX_SOURCE_DIR) + "/tests/post/";
  for (const char* format : {"hdf5", "gmsh", "native"}) {
    SCOPED_TRACE(format);
    std::string out;
    run_tool("rm -rf '" + folder() + "'/*", &out);
    write_text_file(path("pre_geom"), conductor_bar_mesh());
    write_text_file(path("input.json"), job(source, 0, format));
    ASSERT_EQ(run(), 0) << read_text_file(path("console_err"));
    const std::string check = read_text_file(path("check"));
    EXPECT_NE(check.find("end of end_output_boundary_surfaces"), std::string::npos) << check;
    if (std::string(format) == "hdf5") {
      if (!python_has("meshio, h5py")) {
        ADD_FAILURE() << "meshio with h5py is not installed (python3-meshio, python3-h5py)";
        continue;
      }
      ASSERT_EQ(run_tool("/usr/bin/python3 " + scripts + "check_cells.py " +
                             path("boundary_surface.xmf") + " -1",
                         &out),
                0)
          << out;
      EXPECT_NE(out.find("quad 66"), std::string::npos) << out;
      ASSERT_EQ(run_tool("/usr/bin/python3 " + scripts + "check_cells.py " + path("post_geom.xmf") +
                             " -1",
                         &out),
                0)
          << out;
      EXPECT_NE(out.find("hexahedron 36"), std::string::npos) << out;
      const std::string paraview = paraview_runner(false);
      if (paraview.empty()) {
        std::printf("ParaView is not installed: the post.xmf check is skipped\n");
        continue;
      }
      ASSERT_EQ(run_tool(paraview + " " + scripts + "check_series.py " + path("post.xmf"), &out), 0)
          << out;
      EXPECT_NE(out.find("ARRAY cell magnetic_vector 3 36"), std::string::npos) << out;
    } else if (std::string(format) == "gmsh") {
      if (run_tool("command -v gmsh", &out) != 0) {
        std::printf("gmsh is not installed: the gmsh checks are skipped\n");
        continue;
      }
      // A result file is a view on the mesh file that precedes it.
      for (const std::string& files :
           {path("boundary_surface"), path("post_geom") + " " + path("magnetic")})
        EXPECT_EQ(run_tool("gmsh -v 2 -check " + files, &out), 0) << files << "\n" << out;
      const std::string surfaces = read_text_file(path("boundary_surface"));
      EXPECT_NE(surfaces.find("$PhysicalNames\n1\n2 3 \"Surface3\"\n"), std::string::npos)
          << surfaces;
    } else {
      EXPECT_NE(read_text_file(path("boundary_surface")).size(), 0u);
      const std::string output = read_text_file(path("output"));
      EXPECT_NE(output.find("*** Joule loss in sources  **********************\n"
                            "        ID No.       Q (W)\n"
                            "            1       2.0000e+00\n"
                            "       (    1 )     2.0000e+00\n"),
                std::string::npos)
          << output;
      // The element rows of the bar (the conductor's four cells): id, Jx,
      // Jy, Jz, |J|, Q.
      std::istringstream current(read_text_file(path("current")));
      std::string line;
      while (std::getline(current, line) && line.rfind("EVAL", 0) != 0) {
      }
      int32_t rows = 0;
      for (int32_t id; std::getline(current, line) && (std::istringstream(line) >> id) && id > 0;) {
        std::istringstream row(line);
        double J[3], magnitude, Q;
        row >> id >> J[0] >> J[1] >> J[2] >> magnitude >> Q;
        EXPECT_NEAR(magnitude, 1e6, 1e-6 * 1e6) << line;
        EXPECT_NEAR(std::fabs(J[0]), 1e6, 1e-6 * 1e6) << line;
        EXPECT_NEAR(Q, 1e12 / 2e6, 1e-6 * 5e5) << line;
        ++rows;
      }
      EXPECT_EQ(rows, 4);
    }
  }
}

// The HEAT record of the DC bar in each post format: its rows {Q, Q V} add
// up to the bar's Joule loss, 2 W, every heated cell with Q = J^2 / sigma =
// 5e5 W/m3; HEAT 2 writes the plain table of the cells' centres and Q. The
// loss is the conductor source's: the record carries the sources' heat.
TEST_F(ConductorJobTest, DcBarHeatRecordHoldsTheJouleLossInEachFormat) {
  const char* source =
      R"({"DCCURR": {"SERIES_ID": 1, "MAT_IDS": [1], "SIGMA": [2e6], "SMAT_ID": 7, "CURRENT": 100}})";
  const std::string scripts = std::string(QVX_SOURCE_DIR) + "/tests/post/";
  const struct {
    const char* format;
    const char* heat;
  } cases[] = {{"hdf5", "1"}, {"gmsh", "1"}, {"native", "1"}, {"native", "2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " HEAT " + c.heat);
    std::string out;
    run_tool("rm -rf '" + folder() + "'/*", &out);
    write_text_file(path("pre_geom"), conductor_bar_mesh());
    write_text_file(path("input.json"),
                    job(source, 0, c.format, "", std::string(R"("MESH": 1, "HEAT": )") + c.heat));
    ASSERT_EQ(run(), 0) << read_text_file(path("console_err"));
    // Rows "id Q h" (h the heat, or -1 in the table, which gives none).
    std::string rows;
    const std::string text = read_text_file(path("heat"));
    if (std::string(c.format) == "hdf5") {
      if (!python_has("h5py")) {
        ADD_FAILURE() << "h5py is not installed (python3-h5py)";
        continue;
      }
      ASSERT_EQ(run_tool("/usr/bin/python3 " + scripts + "h5_rows.py " + path("heat.h5") +
                             " /postData/step_1/elementalData scalar/HeatDensity scalar/Heat",
                         &rows),
                0)
          << rows;
    } else if (std::string(c.format) == "gmsh") {
      if (run_tool("command -v gmsh", &out) == 0) {
        EXPECT_EQ(run_tool("gmsh -v 2 -check " + path("post_geom") + " " + path("heat"), &out), 0)
            << out;
      }
      // The views of the two columns, one row "id value" per heated cell.
      std::map<int32_t, std::vector<double>> views;
      for (const char* view : {"\"HEAT-elemental-scalar-1\"", "\"HEAT-elemental-scalar-2\""}) {
        const size_t at = text.find(view);
        ASSERT_NE(at, std::string::npos) << text;
        std::istringstream in(text.substr(at, text.find("$EndElementData", at) - at));
        std::string line;
        for (int32_t skip = 0; skip < 7; ++skip) std::getline(in, line);
        for (int32_t id; in >> id;) {
          double v;
          in >> v;
          views[id].push_back(v);
        }
      }
      for (const auto& [id, v] : views)
        rows +=
            std::to_string(id) + " " + std::to_string(v[0]) + " " + std::to_string(v.at(1)) + "\n";
    } else if (std::string(c.heat) == "1") {
      std::istringstream in(text);
      std::string line;
      while (std::getline(in, line) && line.rfind("EVAL", 0) != 0) {
      }
      while (std::getline(in, line) && (std::istringstream(line) >> std::ws).peek() != '-')
        rows += line + "\n";
    } else {
      // "Time=", the heading, then id, MAT_ID, x, y, z, Q.
      EXPECT_EQ(text.rfind("Time=", 0), 0u) << text;
      std::istringstream in(text);
      std::string line;
      std::getline(in, line);
      std::getline(in, line);
      while (std::getline(in, line) && !line.empty()) {
        std::istringstream row(line);
        int32_t id, mat_id;
        double x, y, z, q;
        row >> id >> mat_id >> x >> y >> z >> q;
        EXPECT_EQ(mat_id, 1) << line;
        rows += std::to_string(id) + " " + std::to_string(q) + " -1\n";
      }
    }
    std::istringstream in(rows);
    double total = 0.0;
    int32_t cells = 0;
    for (int32_t id; in >> id;) {
      double q, h;
      in >> q >> h;
      if (q == 0.0) continue;
      EXPECT_NEAR(q, 1e12 / 2e6, 1e-6 * 5e5) << id;
      total += h;
      ++cells;
    }
    EXPECT_EQ(cells, 4) << rows << text;
    if (std::string(c.heat) == "1") {
      EXPECT_NEAR(total, 2.0, 1e-6) << rows;
    }
  }
}

// The current density of the bar's four cells ("current", native rows: id,
// Jx, Jy, Jz, |J|, Q), one value per row.
std::vector<double> bar_current_magnitudes(const std::string& text) {
  std::istringstream current(text);
  std::string line;
  while (std::getline(current, line) && line.rfind("EVAL", 0) != 0) {
  }
  std::vector<double> magnitudes;
  for (int32_t id; std::getline(current, line) && (std::istringstream(line) >> id) && id > 0;) {
    std::istringstream row(line);
    double J[3], magnitude;
    row >> id >> J[0] >> J[1] >> J[2] >> magnitude;
    magnitudes.push_back(magnitude);
  }
  return magnitudes;
}

// A straight bar's coil current is already free of divergence: its
// regularization potential is zero and leaves J = I / A = 1e4 A/m2 in every
// cell, in the whole run and in a rerun of the post-processing alone, both
// of which take the potential back from "potentials".
TEST_F(ConductorJobTest, RegularizedBarKeepsItsUniformCurrentDensity) {
  const char* const sources[] = {
      R"({"ELMCUR": {"SERIES_ID": 3, "data": [{"MAT_ID": 1, "IN_SURFACE": 6, "OUT_SURFACE": 4, "CURRENT": 1, "SIGMA": 2e6}]}})",
      R"({"SDEFCOIL": {"SERIES_ID": 4, "data": [{"MAT_ID": 1, "SMAT_IDS": [11, 12, 13, 14], "CURRENT": -1, "SIGMA": 2e6}]}})",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    write_text_file(path("pre_geom"), conductor_bar_mesh());
    const std::string whole = job(source, 1, "native");
    const std::string phases =
        R"("PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1)";
    std::string post_only = whole;
    post_only.replace(post_only.find(phases), phases.size(),
                      R"("PRE_PROCESSING": 0, "MAKE_SYSTEM_MATRICES": 0, "SOLVE_EQUATION": 0)");
    for (const std::string& input : {whole, post_only}) {
      SCOPED_TRACE(input == whole ? "whole run" : "post only");
      write_text_file(path("input.json"), input);
      ASSERT_EQ(run(), 0) << read_text_file(path("console_err"));
      const std::vector<double> magnitudes =
          bar_current_magnitudes(read_text_file(path("current")));
      EXPECT_EQ(magnitudes.size(), 4u);
      for (double magnitude : magnitudes) EXPECT_NEAR(magnitude, 1e4, 1e-5 * 1e4);
    }
  }
}

// A DCCURR job whose post-processing stops part-way (a flux loop through a
// node the mesh does not have, which only the mesh can tell) still ends
// through the failure protocol: the conductivity its post pass lent to the
// material is given back, so the end of the job does not release it twice
// (the sanitizer build sees the second release).
TEST_F(ConductorJobTest, DcBarWhosePostProcessingStopsEndsCleanly) {
  const char* source =
      R"({"DCCURR": {"SERIES_ID": 1, "MAT_IDS": [1], "SIGMA": [2e6], "SMAT_ID": 7, "CURRENT": 100}})";
  std::string input = job(source, 0, "native");
  const std::string geometry = R"("12_Geometry")";
  input.replace(
      input.find(geometry), geometry.size(),
      R"("11_Print_Output": {"MAG_FLUX": {"LOOP_NODES": [[1, 2, 99999]]}}, "12_Geometry")");
  write_text_file(path("pre_geom"), conductor_bar_mesh());
  write_text_file(path("input.json"), input);
  EXPECT_EQ(run(), 1) << read_text_file(path("console_err"));
  EXPECT_EQ(read_text_file(path("console_err")),
            "Invalid argument error: Node No.99999 of flux loop 1 is not found.\n")
      << read_text_file(path("console_err"));
  EXPECT_NE(read_text_file(path("check")).find("*** ICCG converges ***"), std::string::npos);
}

// The conduction problem of a PHICOIL source is solved by ICCG whatever
// SOLVER the field solve takes; a code whose matrix carries no incomplete
// factor crashed it.
TEST_F(ConductorJobTest, ConductionSolveRunsWithEverySymmetricSolverCode) {
  const char* source =
      R"({"PHICOIL": {"SERIES_ID": 2, "data": [{"MAT_IDS": [1], "SMAT_ID": 7, "CURRENT": 1, "SIGMA": 2e6}]}})";
  for (const char* solver : {"0", "1", "2", "3", "4"}) {
    SCOPED_TRACE(solver);
    std::string input = job(source, 0);
    const std::string steps = R"("8_Calculation_Step")";
    input.replace(
        input.find(steps), steps.size(),
        std::string(R"("5_Convergence_Conditions": {"SOLVER": )") + solver + "},\n    " + steps);
    write_text_file(path("pre_geom"), conductor_bar_mesh());
    write_text_file(path("input.json"), input);
    EXPECT_EQ(run(), 0) << read_text_file(path("console_err"));
  }
}

// The card form of a DC bar job and the document converted from it run the
// same job: the converted document holds only keys the JSON readers take
// (no "data" beside the DCCURR keys), and both give the bar's resistance
// and the same magnetic energy.
TEST_F(ConductorJobTest, CardJobAndItsConvertedDocumentGiveTheSameRun) {
  std::string cards = read_text_file(std::string(QVX_SOURCE_DIR) + "/examples/minimal/input.dat");
  const std::pair<const char*, const char*> changes[] = {
      {"* SOLVE_EQUATION * POST_PROCESSING *\n0 0", "* SOLVE_EQUATION * POST_PROCESSING *\n1 1"},
      {"1 0 0 0 1000 0 0 0 0 0", "1 0 0 0 1 0 0 0 0 0"},
      {"2 0 0 5.8e7 1 0 0 0 0 0", "2 0 0 0 1 0 0 0 0 0"},
      {"SOURCE\nEND", "SOURCE\nDCCURR 1 1 0\n1 7 100 2e6 0\nEND"},
      {"MAGNETIC_ENERGY * IRON_LOSS *\n0 0 0 0", "MAGNETIC_ENERGY * IRON_LOSS *\n0 0 1 0"},
      // The bar's current leaves through the outer boundary (FAR_BOUNDARY_CONDITION 0).
      {"PAIR_SURFACES *\n1 0 0", "PAIR_SURFACES *\n0 0 0"},
  };
  for (const auto& [from, to] : changes) {
    const size_t at = cards.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    cards.replace(at, std::string(from).size(), to);
  }
  const char* resistance =
      "**** DC_current resistance (calculated from conductance ) of source series ID 1 is  "
      "2.00000e-04";
  const char* program = std::getenv("QVX_BATCH");
  ASSERT_NE(program, nullptr);
  write_text_file(path("pre_geom"), conductor_bar_mesh());
  write_text_file(path("job.dat"), cards);
  std::string command = "cd '" + folder() + "' && '" + program + "' -f job.dat 2> console_err";
  ASSERT_EQ(std::system(command.c_str()), 0) << read_text_file(path("console_err"));
  const std::string card_output = read_text_file(path("output"));
  EXPECT_NE(card_output.find(resistance), std::string::npos) << card_output;

  const std::string converted = read_text_file(path("job.json"));
  EXPECT_NE(converted.find("\"DCCURR\""), std::string::npos);
  EXPECT_EQ(converted.find("\"data\""), std::string::npos) << converted;
  write_text_file(path("input.json"), converted);
  ASSERT_EQ(run(), 0) << read_text_file(path("console_err"));
  const std::string json_output = read_text_file(path("output"));
  EXPECT_NE(json_output.find(resistance), std::string::npos) << json_output;
  const std::vector<double> card_energy = total_energies(card_output);
  ASSERT_EQ(card_energy.size(), 1u);
  EXPECT_GT(card_energy[0], 0.0);
  EXPECT_EQ(total_energies(json_output), card_energy);
}

}  // namespace
