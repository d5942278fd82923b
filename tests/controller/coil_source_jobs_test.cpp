// Whole jobs driven by COIL sources (coil elements in free space), checked
// against closed forms and against the same coil meshed: a circular
// filament loop above a permeable half-space, whose field in the half-space
// is that of the loop scaled by 2 mu_r / (1 + mu_r) (the image solution of
// a plane interface), and the free-space field when the half-space is air,
// while above it the field is the loop's own plus that of its image,
// (mu_r - 1) / (mu_r + 1) I at the mirrored place; a round winding over an aluminium disc at AC as coil elements and as a
// surface-defined coil on the same mesh, and a race-track winding the same
// way over a plate (and, as a surface-defined coil in air, against the
// Biot-Savart law of its winding).
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <complex>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "post/result_mesh.h"
#include "support/batch_job.h"
#include "support/coil_inductance_forms.h"
#include "support/gauss_legendre.h"
#include "support/job_fixture.h"
#include "support/listed_results.h"
#include "support/ogrid_mesh.h"

namespace {

constexpr double mu0 = 4e-7 * M_PI;

// A_phi of a filament loop of radius R at height 0 carrying I, at (r, z):
// mu0 I / (pi k) sqrt(R / r) ((1 - k^2 / 2) K(k) - E(k)),
// k^2 = 4 R r / ((R + r)^2 + z^2).
double loop_a_phi(double R, double I, double r, double z) {
  const double k2 = 4 * R * r / ((R + r) * (R + r) + z * z);
  const double k = std::sqrt(k2);
  return mu0 * I / (M_PI * k) * std::sqrt(R / r) *
         ((1 - 0.5 * k2) * std::comp_ellint_1(k) - std::comp_ellint_2(k));
}

// The flux of the loop through the quarter square [0, c]^2 at height z, as
// the circulation of A round it: only the sides x = c and y = c carry A . dl
// = A_phi c / r.
double loop_square_flux(double R, double I, double c, double z) {
  std::vector<double> s, w;
  gauss_legendre(24, 0.0, c, s, w);
  double flux = 0.0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double r = std::hypot(c, s[i]);
    flux += 2 * w[i] * loop_a_phi(R, I, r, z) * c / r;
  }
  return flux;
}

// The quarter model (x, y >= 0; B.n = 0 on x = 0 and y = 0) of a loop of
// radius 1.5 units at z = 0 over a half-space z < -1 unit of material 3
// (region code 0), the air above in the coil's region (material 2,
// POTENTIAL 1). The mesh reaches 60 units in cells that grow away from the
// loop; node layers at z = -1, -1.5 and -2 units hold flux loops in the
// half-space, z = 1 unit one in the coil's region (where the listed flux is
// the reaction's plus the coil's own).
struct LOOP_MESH {
  OGRID grid;
  std::vector<int32_t> loop_layers;
};

LOOP_MESH loop_mesh(int32_t m, double unit) {
  LOOP_MESH mesh;
  OGRID& g = mesh.grid;
  g.core = 0.5 * unit;
  g.core_cells = 2 * m;
  g.blend_cells = m;
  const std::vector<double> reach = {3, 4, 5.5, 7.5, 10.5, 15, 21, 30, 42, 60};
  std::vector<double> radii = subdivided({1, 3}, 4 * m), outside = subdivided(reach, m);
  radii.insert(radii.end(), outside.begin() + 1, outside.end());
  std::vector<double> below = subdivided({1, 3}, 4 * m), above = subdivided({-1, 1, 3}, 4 * m);
  below.insert(below.end(), outside.begin() + 1, outside.end());
  above.insert(above.end(), outside.begin() + 1, outside.end());
  std::vector<double> heights;
  for (size_t k = below.size(); k-- > 1;) heights.push_back(-below[k]);
  heights.insert(heights.end(), above.begin(), above.end());
  for (double& r : radii) r *= unit;
  for (double& z : heights) z *= unit;
  g.radii = radii;
  g.heights = heights;
  g.material = [unit](double, double z) { return z < -unit ? 3 : 2; };
  for (double depth : {-1.0, -1.5, -2.0, 1.0})
    for (size_t k = 0; k < heights.size(); ++k)
      if (std::fabs(heights[k] - depth * unit) < 1e-9) mesh.loop_layers.push_back(static_cast<int32_t>(k));
  return mesh;
}

std::string loop_job(const LOOP_MESH& mesh, double radius, double current, double mu) {
  std::ostringstream loops;
  for (size_t i = 0; i < mesh.loop_layers.size(); ++i)
    loops << (i > 0 ? ", " : "") << ogrid_core_loop(mesh.grid, mesh.loop_layers[i]);
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {"STATIC": 1},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"MAG_FLUX": {"LOOP_NODES": [)"
      << loops.str() << R"(]}},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-6,
      "DIRICHLET_PLANE": {"CXYZ": [[1, 0, 0, 0, 0], [0, 1, 0, 0, 0]]}},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": )"
      << mu << R"(}}]},
    "17_Field_Source": [{"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [
      {"type": "LOOP", "CURRENT": )"
      << current << R"(, "RADIUS": )" << radius << R"(, "CENTER_Z": 0}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0}]})";
  return out.str();
}

void replace_once(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

class CoilSourceJobTest : public JobFolderTest {
 protected:
  std::string run(const std::string& mesh, const std::string& job) {
    write_text_file(path("pre_geom"), mesh);
    write_text_file(path("job.json"), job);
    EXPECT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
    return read_text_file(path("output"));
  }
  // An AC run with three flux loops and the phases 0 and 90 degrees: the
  // loops' flux phasors and the cycle-averaged Joule loss.
  void run_ac_plate(const std::string& mesh, const std::string& job, std::vector<std::complex<double>>* flux,
                    double* loss) {
    const std::string output = run(mesh, job);
    const std::vector<double> at0 = flux_loop_table(output, 0), at90 = flux_loop_table(output, 1);
    ASSERT_EQ(at0.size(), 3u) << output;
    ASSERT_EQ(at90.size(), 3u) << output;
    for (size_t i = 0; i < 3; ++i) flux->emplace_back(at0[i], -at90[i]);
    const std::vector<double> heat = values_after(output, "Total Joule heatin loss in regions", 1);
    ASSERT_EQ(heat.size(), 2u) << output;
    *loss = 0.5 * (heat[0] + heat[1]);
  }
};

// Relative errors of the flux at z = -1, -1.5, -2 units in the half-space,
// air and iron alike: m = 1, 4.9e-3 3.4e-3 2.2e-2; m = 2, 1.4e-3 1.5e-3
// 5.2e-3 (ratios 2.3 to 4.2: about second order). At z = 1 unit, above it,
// the coil's own flux plus the reaction's: air 6.0e-4, 1.7e-4; iron 4.3e-3,
// 1.1e-3. The iron's flux over the air's in the half-space is the image
// factor 2 mu_r / (1 + mu_r) to 1e-4: both share the mesh's error.
TEST_F(CoilSourceJobTest, LoopOverAPermeableHalfSpaceHasTheImageField) {
  const double unit = 0.01, radius = 1.5 * unit, current = 1000.0;
  const double heights[4] = {-1.0 * unit, -1.5 * unit, -2.0 * unit, 1.0 * unit};
  const double mus[2] = {1.0, 1000.0};
  std::vector<double> flux[2][2];
  for (int32_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(mus[c]);
    const double below = 2 * mus[c] / (1 + mus[c]), image = (mus[c] - 1) / (mus[c] + 1);
    std::vector<double> errors[2];
    for (int32_t m = 1; m <= 2; ++m) {
      SCOPED_TRACE(m);
      const LOOP_MESH mesh = loop_mesh(m, unit);
      ASSERT_EQ(mesh.loop_layers.size(), 4u);
      const std::string output = run(ogrid_mesh_text(mesh.grid), loop_job(mesh, radius, current, mus[c]));
      flux[c][m - 1] = flux_loop_table(output);
      ASSERT_EQ(flux[c][m - 1].size(), 4u) << output;
      for (size_t i = 0; i < 4; ++i) {
        const double z = heights[i], side = 0.5 * unit;
        const double reference =
            z < 0 ? below * loop_square_flux(radius, current, side, z)
                  : loop_square_flux(radius, current, side, z) +
                        image * loop_square_flux(radius, current, side, z + 2 * unit);
        errors[m - 1].push_back(std::fabs(flux[c][m - 1][i] / reference - 1.0));
      }
    }
    const double bounds[4] = {2e-3, 2e-3, 7e-3, 2e-3};
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(heights[i]);
      EXPECT_LT(errors[1][i], bounds[i]);
      EXPECT_GT(errors[0][i] / errors[1][i], 2.0);
    }
  }
  for (size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(flux[1][1][i] / flux[0][1][i], 2000.0 / 1001.0, 5e-4) << heights[i];
}

// The same loop over the half-space with its air as scalar region
// (POTENTIAL 1): the coil's normal flux through the faces of its region
// (toward the half-space and the outer boundary) drives omega, B = B_coil -
// grad omega in the air, and the half-space sees the image field. Relative
// flux errors at z = -1, -1.5, -2 units: air m = 1: 1.2e-2, 3.4e-3, 1.9e-2;
// m = 2: 4.4e-3, 1.7e-3, 4.5e-3. Iron (mu_r 1000), m = 2: 1.6e-2, 3.6e-3,
// 8.3e-4: on the iron's face the reaction nearly cancels the coil's
// tangential field, so there the error is that of omega's gradient against
// the coil's whole field (on the coarse mesh the iron job's solve stalls
// near 2e-5 and ends with exit 3).
TEST_F(CoilSourceJobTest, LoopOverAHalfSpaceThroughScalarAirHasTheImageField) {
  const double unit = 0.01, radius = 1.5 * unit, current = 1000.0;
  const double heights[3] = {-1.0 * unit, -1.5 * unit, -2.0 * unit};
  struct Case {
    double mu;
    int32_t m;
    double bounds[3];
  };
  const Case cases[] = {{1.0, 1, {2e-2, 6e-3, 3e-2}},
                        {1.0, 2, {6e-3, 3e-3, 6e-3}},
                        {1000.0, 2, {2e-2, 5e-3, 2e-3}}};
  double air[2][3];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mu);
    SCOPED_TRACE(c.m);
    const double below = 2 * c.mu / (1 + c.mu);
    LOOP_MESH mesh = loop_mesh(c.m, unit);
    mesh.loop_layers.resize(3);  // a loop in the scalar air has no edges
    std::string job = loop_job(mesh, radius, current, c.mu);
    const std::string geometry = R"("12_Geometry")";
    job.replace(job.find(geometry), geometry.size(),
                R"("3_Potential_Gauge_Conditions": {"POTENTIAL": 1}, "12_Geometry")");
    const std::vector<double> flux = flux_loop_table(run(ogrid_mesh_text(mesh.grid), job));
    ASSERT_EQ(flux.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const double reference = below * loop_square_flux(radius, current, 0.5 * unit, heights[i]);
      const double error = std::fabs(flux[i] / reference - 1.0);
      EXPECT_LT(error, c.bounds[i]) << heights[i];
      if (c.mu == 1.0) air[c.m - 1][i] = error;
    }
  }
  for (size_t i = 0; i < 3; ++i) EXPECT_GT(air[0][i] / air[1][i], 1.5) << heights[i];
}

// A coil drives its scalar region through the region's faces alone, so
// its conductor must lie in elements of its own region code: one in the
// half-space (POTENTIAL 0) listed a flux of 0.0058 times the right one
// with exit 0. The quarter mesh holds a quarter of the whole loop, the
// rest lies outside the mesh and passes; so does a bar that stays in the
// air. A loop or a bar reaching into the half-space is refused when the
// matrices are made, naming the entry, its element and what to change.
TEST_F(CoilSourceJobTest, ACoilOutsideItsScalarRegionIsRefused) {
  const double unit = 0.01;
  struct Case {
    const char* name;
    std::string entry;
    int32_t exit_code;
  };
  const auto loop_at = [unit](double z) {
    std::ostringstream e;
    e.precision(17);
    e << R"({"type": "LOOP", "CURRENT": 1000, "RADIUS": )" << 1.5 * unit << R"(, "CENTER_Z": )" << z
      << "}";
    return e.str();
  };
  const auto bar_to = [unit](double z) {
    std::ostringstream e;
    e.precision(17);
    e << R"({"type": "GCE", "CURRENT": 1000, "S_XYZ": [)" << 2 * unit << ", " << 2 * unit << ", "
      << 0.5 * unit << R"(], "E_XYZ": [)" << 2 * unit << ", " << 2 * unit << ", " << z * unit
      << R"(], "W1_XYZ": [)" << 0.1 * unit << R"(, 0, 0], "W2_XYZ": [0, )" << 0.1 * unit << R"(, 0]})";
    return e.str();
  };
  const Case cases[] = {{"the loop in the air, three quarters outside the mesh", loop_at(0.0), 0},
                        {"a bar in the air", bar_to(-0.5), 0},
                        {"the loop in the half-space", loop_at(-2 * unit), 2},
                        {"a bar reaching into the half-space", bar_to(-1.5), 2}};
  const LOOP_MESH mesh = loop_mesh(1, unit);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string job = loop_job(mesh, 1.5 * unit, 1000.0, 1.0);
    const size_t from = job.find(R"({"type": "LOOP")");
    job.replace(from, job.find('}', from) + 1 - from, c.entry);
    replace_once(job, R"("12_Geometry")",
                 R"("3_Potential_Gauge_Conditions": {"POTENTIAL": 1}, "12_Geometry")");
    replace_once(job, R"("SOLVE_EQUATION": 1, "POST_PROCESSING": 1)",
                 R"("SOLVE_EQUATION": 0, "POST_PROCESSING": 0)");
    write_text_file(path("pre_geom"), ogrid_mesh_text(mesh.grid));
    write_text_file(path("job.json"), job);
    EXPECT_EQ(run_batch_job(folder()), c.exit_code) << read_text_file(path("stderr"));
    if (c.exit_code == 0) continue;
    const std::string errors = read_text_file(path("stderr"));
    EXPECT_NE(errors.find("COIL SERIES_ID 1 element 1: its conductor passes through the point ("),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("(MAT_ID 3, region code 0) outside the coil's region (region code 1): "
                          "the coil acts on the mesh only through the faces of its region"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("Give the material around the coil the coil's POTENTIAL code 1, or move "
                          "the coil into its region."),
              std::string::npos)
        << errors;
  }
}

// examples/race-track-iron-scalar, run as users run it on 1 and 4 threads:
// the force on the coil from the plate's magnetization and the nodal force
// on the plate are action and reaction (0.13 % apart on the example's
// mesh). Its system is singular (omega free up to a constant); without
// REGULARIZATION its residual stalled near 1e-6 on every thread count, so
// one thread passed and four did not. Both converge now, four threads in
// at most 1.2 times the iterations of one, and agree on the forces.
TEST_F(CoilSourceJobTest, ScalarAirCoilAndIronPlateFeelActionAndReaction) {
  const std::string from = QVX_SOURCE_DIR "/examples/race-track-iron-scalar/";
  Json::Value job;
  std::istringstream text(read_text_file(from + "job.json"));
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
  double coil_at[2] = {0.0, 0.0};
  int32_t iterations[2] = {0, 0};
  const int32_t threads[2] = {1, 4};
  for (int32_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(threads[t]);
    job["4_Shape_Function_Order_Added_Features"]["PARALLEL_NO"] = threads[t];
    const std::string output = run(read_text_file(from + "pre_geom"),
                                   Json::writeString(Json::StreamWriterBuilder(), job));
    iterations[t] = solve_iterations(read_text_file(path("convergence_history.json")));
    double coil = 0.0;
    const size_t table = output.find("*** COIL Forces");
    ASSERT_NE(table, std::string::npos);
    std::istringstream rows(output.substr(table));
    std::string line;
    std::getline(rows, line), std::getline(rows, line);
    while (std::getline(rows, line)) {
      std::istringstream row(line);
      int32_t series = 0, division = 0;
      std::string type;
      double F[3];
      if (!(row >> series >> type >> division >> F[0] >> F[1] >> F[2])) break;
      coil += F[2];
    }
    const size_t regions = output.find("Nodal force and torque in regions");
    ASSERT_NE(regions, std::string::npos);
    std::istringstream region_rows(output.substr(regions));
    std::getline(region_rows, line), std::getline(region_rows, line);
    double Fz = 0.0;
    while (std::getline(region_rows, line)) {
      std::istringstream row(line);
      int32_t mat = 0;
      double F[3];
      if (!(row >> mat >> F[0] >> F[1] >> F[2])) break;
      if (mat == 3) Fz = F[2];
    }
    ASSERT_LT(coil, 0.0);
    EXPECT_NEAR(4 * Fz / -coil, 1.0, 5e-3) << coil << " " << Fz;
    coil_at[t] = coil;
  }
  ASSERT_GT(iterations[0], 0);
  EXPECT_LE(iterations[1], 1.2 * iterations[0]) << iterations[0] << " " << iterations[1];
  EXPECT_NEAR(coil_at[1] / coil_at[0], 1.0, 1e-5);
}

// What the solve cannot take or the post-processing cannot list with a coil
// ends the job with a message saying what to change (exit code 1 for the
// input, 2 for the model).
TEST_F(CoilSourceJobTest, JobsTheCoilCannotDriveOrListAreRefused) {
  const double unit = 0.01;
  const LOOP_MESH mesh = loop_mesh(1, unit);
  struct Case {
    const char* name;
    std::string from, to;
    const char* message;
    int32_t code = 2;
    int32_t ac = 0;  // the AC value of an AC run
    const char* curves = nullptr;  // a B-H curve block: the run is made nonlinear
  };
  const Case cases[] = {
      {"no material in the coil's region", R"("POTENTIAL": 1, )", "",
       "COIL SERIES_ID 1: POTENTIAL 0 gives the region code 1, which no volume material carries", 1},
      {"the coil in the region of the materials without POTENTIAL", R"("COIL": {"SERIES_ID": 1,)",
       R"("COIL": {"SERIES_ID": 1, "POTENTIAL": 4,)",
       "COIL SERIES_ID 1: the coil's region code is 0"},
      {"a conductor in the coil's region at AC",
       R"({"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}})",
       R"({"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1},
           "ElectricProperty": {"conductivity": {"SIGMA": 1e6}}})",
       "COIL SERIES_ID 1: volume element", 2, 1},
      {"a current supply of a CIRCUIT without CALC_IND", R"("CENTER_Z": 0}]}}],)",
       R"("CENTER_Z": 0}]}}, {"CIRCUIT": {"SERIES_IDS": [1], "INDUCTANCE_MATRIX": {"IN_IND": 2},
         "RESISTANCE_MATRIX": {"IN_RES": 2}, "CONNECTION_MATRIX": {"IN_CON": 1},
         "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 0, "TIME_ID": 1}]}}],)",
       "COIL SERIES_ID 1 is driven by a CIRCUIT or NETWORK: its circuit equation needs the inductance of its "
       "winding, which is computed only with CALC_IND 1."},
      {"a nonlinear material in the coil's region",
       R"({"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}})",
       R"({"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"BH_CURVE_ID": 1}})",
       "has a nonlinear magnetic law and lies in the coil's region", 2, 0,
       R"("20_BH_Curve": [{"BH_CURVE_ID": 1, "data": {"H": [0, 1000, 1e6], "B": [0, 1.2566, 1256.6]}}],)"},
      {"the post file of the regularization potential without a post format", R"("12_Geometry")",
       R"("3_Potential_Gauge_Conditions": {"REGULARIZATION": 2}, "12_Geometry")",
       "REGULARIZATION 2 of block \"3_Potential_Gauge_Conditions\" writes the post file "
       "\"regularization\" in the POST_DATA_FILE format, and the job chooses none", 1},
      {"a full-wave AC run", R"("11_Print_Output": {)", R"("11_Print_Output": {)",
       "With COIL sources, the electric-field terms of the analysis would miss", 2, 4},
      {"a full-wave AC run without post-processing", R"("POST_PROCESSING": 1})",
       R"("POST_PROCESSING": 0})", "COIL SERIES_ID 1: the electric-field terms of this analysis", 2,
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string job = loop_job(mesh, 1.5 * unit, 1000.0, 1000.0);
    const size_t at = job.find(c.from);
    ASSERT_NE(at, std::string::npos);
    job.replace(at, c.from.size(), c.to);
    if (c.curves != nullptr) {
      job.insert(job.find('{') + 1, c.curves);
      job.replace(job.find(R"("STATIC": 1)"), 11, R"("STATIC": 1, "NON_LINEAR": 1)");
    }
    if (c.ac != 0) {
      const std::string steps = R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},)";
      job.replace(job.find(steps), steps.size(),
                  R"("8_2_Calculation_Frequency": {"FREQUENCY": 50, "INITIAL_PHASE": 0, "LAST_PHSE": 0, "PHASE_INTERVAL": 90},)");
      job.replace(job.find(R"("STATIC": 1)"), 11, "\"AC\": " + std::to_string(c.ac));
    }
    write_text_file(path("pre_geom"), ogrid_mesh_text(mesh.grid));
    write_text_file(path("job.json"), job);
    EXPECT_EQ(run_batch_job(folder()), c.code);
    const std::string errors = read_text_file(path("stderr"));
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
}

// ---- A round winding over an aluminium disc at AC ------------------------
//
// The winding (material 1) between radii 1 and 2 units and heights 0 and 1
// unit, the disc (material 3, SIGMA) of radius 3 units between heights -1.5
// and -0.5 units, air (material 2) to 60 units (or to far units); the
// quarter model as above. As coil elements the winding and the air are the
// coil's region (POTENTIAL 1) and the disc the rest; as a surface-defined
// coil every material has POTENTIAL 0. The coil element is a ring of
// rectangular section with the current spread evenly over it, as the
// surface-defined coil spreads it.
//
// The two forms meet the closed outer boundary (B . n = 0) differently: the
// surface-defined coil's field is all in the mesh, so the boundary holds its
// return flux inside, while the coil elements' own field is that of free
// space and the boundary holds only the reaction's normal flux. The held
// return flux is a nearly even field against the coil's near it, falling
// as (coil size / reach)^3, so the air reaches 60 units: at 15 units it cost
// the surface-defined coil 0.36 to 0.75 % of the flux through the plate and
// 1.6 % of its loss, a gap between the forms that refining left in place.
OGRID disc_mesh(int32_t m, double unit, double far = 60) {
  OGRID g;
  g.core = 0.5 * unit;
  g.core_cells = 2 * m;
  g.blend_cells = m;
  std::vector<double> reach;
  for (double r : {3.0, 4.0, 5.5, 7.5, 10.5, 15.0, 21.0, 30.0, 42.0, 60.0})
    if (r <= far) reach.push_back(r);
  std::vector<double> radii = subdivided({1, 2, 3}, 4 * m), outside = subdivided(reach, m);
  radii.insert(radii.end(), outside.begin() + 2, outside.end());
  std::vector<double> heights = subdivided({-3, -1.5, -0.5, 0, 1, 3}, 4 * m);
  std::vector<double> below, above(outside.begin() + 1, outside.end());
  for (size_t k = outside.size(); k-- > 1;) below.push_back(-outside[k]);
  heights.erase(heights.begin());
  heights.insert(heights.begin(), below.begin(), below.end());
  heights.insert(heights.end(), above.begin(), above.end());
  for (double& r : radii) r *= unit;
  for (double& z : heights) z *= unit;
  g.radii = radii;
  g.heights = heights;
  g.material = [unit](double r, double z) {
    if (r > unit && r < 2 * unit && z > 0 && z < unit) return 1;
    if (r < 3 * unit && z > -1.5 * unit && z < -0.5 * unit) return 3;
    return 2;
  };
  return g;
}

int32_t layer_at(const OGRID& g, double z) {
  for (size_t k = 0; k < g.heights.size(); ++k)
    if (std::fabs(g.heights[k] - z) < 1e-9) return static_cast<int32_t>(k);
  return -1;
}

// At f = 0 a static job, whose disc does not conduct, the surface-defined
// coil fed directly.
std::string disc_job(const OGRID& g, double unit, double current, double f, bool coil_elements) {
  const double sigma = 3.5e7;
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},)";
  if (f > 0)
    out << R"("2_Analysis_Type": {"AC": 1},
    "8_2_Calculation_Frequency": {"FREQUENCY": )"
        << f << R"(, "INITIAL_PHASE": 0, "LAST_PHSE": 90, "PHASE_INTERVAL": 90},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 2, 1]]},)";
  else
    out << R"("2_Analysis_Type": {"STATIC": 1},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},)";
  out << R"(
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"HEAT": 1, "MAG_FLUX": {"LOOP_NODES": [)";
  const double depths[3] = {-0.5, -1.0, -1.5};
  for (int32_t i = 0; i < 3; ++i)
    out << (i > 0 ? ", " : "") << ogrid_core_loop(g, layer_at(g, depths[i] * unit));
  const char* region = coil_elements ? R"("POTENTIAL": 1, )" : "";
  out << R"(]}},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7,
      "DIRICHLET_PLANE": {"CXYZ": [[1, 0, 0, 0, 0], [0, 1, 0, 0, 0]]}},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, )"
      << region << R"("MagneticProperty": {"MU": 1}},
      {"MAT_ID": 2, )"
      << region << R"("MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 1})";
  if (f > 0) out << R"(, "ElectricProperty": {"conductivity": {"SIGMA": )" << sigma << "}}";
  out << R"(}]},
    "17_Field_Source": [)";
  if (coil_elements) {
    out << R"({"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [{"type": "LOOP", "CURRENT": )"
        << current << R"(, "RADIUS": )" << 1.5 * unit << R"(, "CENTER_Z": )" << 0.5 * unit
        << R"(, "RADIAL_W": )" << unit << R"(, "AXIAL_W": )" << unit << R"(}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1, "PHASE": 0}]})";
  } else if (f == 0) {
    out << R"({"SDEFCOIL": {"SERIES_ID": 1, "data": [{"MAT_ID": 1,
      "SMAT_IDS": [11, 12, 13, 14], "CURRENT": )"
        << current << R"(}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0}]})";
  } else {
    out << R"({"SDEFCOIL": {"SERIES_ID": 1, "data": [{"MAT_ID": 1,
      "SMAT_IDS": [11, 12, 13, 14], "CURRENT": 1}]}},
      {"CIRCUIT": {"SERIES_IDS": [1], "INDUCTANCE_MATRIX": {"IN_IND": 2},
        "RESISTANCE_MATRIX": {"IN_RES": 2}, "CONNECTION_MATRIX": {"IN_CON": 1},
        "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 0, "TIME_ID": 1}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": )"
        << current << R"(, "PHASE": 0}]})";
  }
  return out.str();
}

// Differences of the coil elements from the surface-defined coil in the
// disc's flux at z = -0.5, -1, -1.5 units and in its loss (50 Hz; 200 Hz):
// m = 1, 1.6e-2 1.5e-2 2.4e-2, 5.9e-2 (3.3e-2 1.5e-2 2.1e-2, 5.8e-2);
// m = 2, 4.2e-3 3.6e-3 5.9e-3, 1.4e-2 (8.7e-3 3.9e-3 5.0e-3, 1.4e-2);
// m = 3 (by hand, 50 Hz), 1.9e-3 1.6e-3 2.6e-3, 6.4e-3: the gap closes at
// second order, the coil elements' loss steady (5.2048e-4, 5.2013e-4,
// 5.2012e-4 W at 50 Hz) and the surface-defined coil's rising to it
// (4.9138e-4, 5.1281e-4, 5.1684e-4 W) as its faceted winding converges.
TEST_F(CoilSourceJobTest, WindingOverADiscAtACAsCoilElementsAndAsASurfaceDefinedCoil) {
  const double unit = 0.01, current = 100.0;
  for (double f : {50.0, 200.0}) {
    SCOPED_TRACE(f);
    std::vector<std::complex<double>> flux[2][2];
    double loss[2][2] = {{0, 0}, {0, 0}};
    for (int32_t m = 1; m <= 2; ++m) {
      const OGRID g = disc_mesh(m, unit);
      for (int32_t c = 0; c < 2; ++c)
        run_ac_plate(ogrid_mesh_text(g, {{1, 11, 12, 13, 14}}), disc_job(g, unit, current, f, c == 0),
                     &flux[m - 1][c], &loss[m - 1][c]);
    }
    auto gap = [&](int32_t m, size_t i) { return std::abs(flux[m][0][i] / flux[m][1][i] - 1.0); };
    auto loss_gap = [&](int32_t m) { return std::fabs(loss[m][0] / loss[m][1] - 1.0); };
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_LT(gap(1, i), 1e-2);
      EXPECT_GT(gap(0, i) / gap(1, i), 3.0);
    }
    EXPECT_LT(loss_gap(1), 1.6e-2);
    EXPECT_GT(loss_gap(0) / loss_gap(1), 3.5);
  }
}

// ---- A race-track winding over an aluminium plate at AC --------------------
//
// The disc's O-grid opened along x = 0 by a straight part 2 units long: the
// winding becomes a race-track (straight sides 4 units, half circles of mean
// radius 1.5 units, section 1 x 1 unit), the disc a plate of the same
// outline 1 unit thick, 0.5 unit below the winding. As coil elements the
// winding is one RACE entry; as a surface-defined coil it is meshed with its
// four face sets on the arcs and on the straight part alike.
STADIUM race_track_mesh(int32_t m, double unit, double far = 60) {
  STADIUM s;
  s.grid = disc_mesh(m, unit, far);
  s.half_length = 2 * unit;
  s.straight_cells = 4 * m;
  return s;
}

std::string race_track_job(const STADIUM& s, double unit, double current, double f, bool coil_elements) {
  std::string job = disc_job(s.grid, unit, current, f, coil_elements);
  const double depths[3] = {-0.5, -1.0, -1.5};
  std::string loops;
  for (int32_t i = 0; i < 3; ++i)
    loops += (i > 0 ? ", " : "") + stadium_core_loop(s, layer_at(s.grid, depths[i] * unit));
  const std::string head = R"("LOOP_NODES": [)";
  const size_t at = job.find(head) + head.size();
  job.replace(at, job.find("]}}", at) - at, loops);
  if (coil_elements) {
    std::ostringstream race;
    race.precision(17);
    race << R"({"type": "RACE", "CURRENT": )" << current << R"(, "XYZ": [0, 0, )" << 0.5 * unit
         << R"(], "A": )" << s.half_length << R"(, "R": )" << 1.5 * unit << R"(, "W": )" << unit
         << R"(, "H": )" << unit << "}";
    const size_t from = job.find(R"({"type": "LOOP")");
    job.replace(from, job.find('}', from) + 1 - from, race.str());
  }
  return job;
}

// The flux of the race-track winding (centre height zc, straight sides from
// x = -a to a at y = +-R, half circles of mean radius R round (+-a, 0),
// section W x H, current I spread evenly over it, anticlockwise seen from
// +z) through the quarter core [0, a + core] x [0, core] at height z: the
// circulation of A = mu0 / (4 pi) int J / |p - q| dV round it, the volume
// integral by Gauss-Legendre rules over the section and along the winding.
double race_track_core_flux(double a, double R, double W, double H, double zc, double I, double core,
                            double z) {
  struct SOURCE {
    double q[3], jdv[2];
  };
  std::vector<SOURCE> sources;
  std::vector<double> rs, wr, zs, wz, xs, wx, ps, wp;
  gauss_legendre(10, R - W / 2, R + W / 2, rs, wr);
  gauss_legendre(10, zc - H / 2, zc + H / 2, zs, wz);
  gauss_legendre(160, -a, a, xs, wx);
  gauss_legendre(200, -M_PI / 2, M_PI / 2, ps, wp);
  const double J = I / (W * H);
  for (size_t i = 0; i < rs.size(); ++i)
    for (size_t k = 0; k < zs.size(); ++k) {
      const double dA = J * wr[i] * wz[k];
      for (double side : {1.0, -1.0})
        for (size_t n = 0; n < xs.size(); ++n)
          sources.push_back({{xs[n], side * rs[i], zs[k]}, {-side * dA * wx[n], 0.0}});
      for (double end : {1.0, -1.0})
        for (size_t n = 0; n < ps.size(); ++n) {
          const double phi = ps[n] + (end > 0 ? 0.0 : M_PI), dl = rs[i] * wp[n];
          sources.push_back({{end * a + rs[i] * std::cos(phi), rs[i] * std::sin(phi), zs[k]},
                             {-std::sin(phi) * dA * dl, std::cos(phi) * dA * dl}});
        }
    }
  auto potential = [&](double x, double y, int32_t axis) {
    double sum = 0.0;
    for (const SOURCE& s : sources)
      sum += s.jdv[axis] / std::sqrt((x - s.q[0]) * (x - s.q[0]) + (y - s.q[1]) * (y - s.q[1]) +
                                     (z - s.q[2]) * (z - s.q[2]));
    return 1e-7 * sum;
  };
  const double X = a + core, Y = core;
  std::vector<double> t, w;
  double flux = 0.0;
  gauss_legendre(24, 0.0, X, t, w);
  for (size_t i = 0; i < t.size(); ++i) flux += w[i] * (potential(t[i], 0.0, 0) - potential(t[i], Y, 0));
  gauss_legendre(24, 0.0, Y, t, w);
  for (size_t i = 0; i < t.size(); ++i) flux += w[i] * (potential(X, t[i], 1) - potential(0.0, t[i], 1));
  return flux;
}

// The surface-defined race-track in air (static, the plate's material
// without conductivity), its flux through the core loops at z = -0.5, -1,
// -1.5 units against the Biot-Savart law of its winding. With the air to 60
// units: m = 1, 6.4e-3 1.8e-3 8.9e-3; m = 2, 1.6e-3 2.2e-4 2.0e-3; m = 3
// (by hand) 6.9e-4 1.2e-4 9.2e-4: second order. The closed boundary nearer
// takes from each loop the same flux, that of an even field against the
// coil's (the held return flux): 0.94e-9 Wb at 15 units (0.36 to 0.74 %
// of the loops' flux), 0.11e-9 Wb at 30, 8 times less, as the reaction of a
// closed boundary to a dipole falls with the cube of its reach (a sphere of
// radius 15 units, B . n = 0, would hold 1.4e-9 Wb against this coil's
// moment of 0.193 A m^2).
TEST_F(CoilSourceJobTest, RaceTrackInAirAsASurfaceDefinedCoilHasTheBiotSavartFlux) {
  const double unit = 0.01, current = 100.0;
  const double depths[3] = {-0.5, -1.0, -1.5};
  double reference[3];
  for (int32_t i = 0; i < 3; ++i)
    reference[i] = race_track_core_flux(2 * unit, 1.5 * unit, unit, unit, 0.5 * unit, current, 0.5 * unit,
                                        depths[i] * unit);
  struct CASE {
    int32_t m;
    double far;
  };
  const CASE cases[4] = {{1, 60}, {2, 60}, {2, 30}, {2, 15}};
  std::vector<double> flux[4];
  for (int32_t c = 0; c < 4; ++c) {
    SCOPED_TRACE(cases[c].far);
    STADIUM s = race_track_mesh(cases[c].m, unit, cases[c].far);
    std::string job = race_track_job(s, unit, current, 0.0, false);
    flux[c] = flux_loop_table(run(stadium_mesh_text(s, {{1, 11, 12, 13, 14}}), job));
    ASSERT_EQ(flux[c].size(), 3u);
  }
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(depths[i]);
    const double coarse = std::fabs(flux[0][i] / reference[i] - 1), fine = std::fabs(flux[1][i] / reference[i] - 1);
    EXPECT_LT(fine, 2.5e-3);
    EXPECT_GT(coarse / fine, 3.0);
    // The flux the nearer boundaries take, even over the loops and falling
    // as the cube of the reach.
    const double held15 = flux[1][i] - flux[3][i], held30 = flux[1][i] - flux[2][i];
    EXPECT_NEAR(held15 / (flux[1][0] - flux[3][0]), 1.0, 0.03);
    EXPECT_GT(held15 / std::fabs(reference[i]), 3e-3);
    EXPECT_NEAR(held15 / held30, 8.0, 1.5);
  }
}

// The gap between the two forms in the plate's flux through the core loop at
// its top, middle and bottom and in its cycle-averaged loss (50 Hz; 200 Hz):
// m = 1, 1.0e-2 4.0e-3 6.4e-3, 2.2e-2 (2.0e-2 8.7e-3 5.0e-3, 2.4e-2);
// m = 2, 2.6e-3 9.1e-4 1.4e-3, 5.0e-3 (5.1e-3 2.3e-3 9.7e-4, 5.3e-3);
// by hand at 50 Hz, m = 3, 1.1e-3 4.2e-4 6.7e-4, 2.3e-3; m = 4, 6.3e-4
// 2.5e-4 4.2e-4, 1.4e-3: the gap closes at about second order (the losses,
// coil elements / surface-defined coil, in W: 2.0186e-3 / 1.9754e-3,
// 2.0020e-3 / 1.9921e-3, 1.9994e-3 / 1.9948e-3, 1.9984e-3 / 1.9957e-3).
// With the air to 15 units the gap stopped at 1.6 % of loss (see
// disc_mesh).
TEST_F(CoilSourceJobTest, RaceTrackOverAPlateAtACAsCoilElementsAndAsASurfaceDefinedCoil) {
  const double unit = 0.01, current = 100.0;
  // Debug code under the sanitizers runs these jobs tens of times slower:
  // there the second frequency is left to the normal build.
#if defined(__SANITIZE_ADDRESS__)
  const std::vector<double> frequencies = {50.0};
#else
  const std::vector<double> frequencies = {50.0, 200.0};
#endif
  for (double f : frequencies) {
    SCOPED_TRACE(f);
    std::vector<std::complex<double>> flux[2][2];
    double loss[2][2] = {{0, 0}, {0, 0}};
    for (int32_t m = 1; m <= 2; ++m) {
      const STADIUM s = race_track_mesh(m, unit);
      for (int32_t c = 0; c < 2; ++c)
        run_ac_plate(stadium_mesh_text(s, {{1, 11, 12, 13, 14}}), race_track_job(s, unit, current, f, c == 0),
                     &flux[m - 1][c], &loss[m - 1][c]);
    }
    auto gap = [&](int32_t m, size_t i) { return std::abs(flux[m][0][i] / flux[m][1][i] - 1.0); };
    auto loss_gap = [&](int32_t m) { return std::fabs(loss[m][0] / loss[m][1] - 1.0); };
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_LT(gap(1, i), 6e-3);
      EXPECT_GT(gap(0, i) / gap(1, i), 3.0);
    }
    EXPECT_LT(loss_gap(1), 6.5e-3);
    EXPECT_GT(loss_gap(0) / loss_gap(1), 3.0);
  }
}

}  // namespace

// ---- The coil's own field in the post-processing ---------------------------
namespace {

// B of a filament loop of radius R at height 0 carrying I, at (r, z):
// B_z = mu0 I / (2 pi q) (K + (R^2 - r^2 - z^2) / p E),
// B_r = mu0 I z / (2 pi r q) (-K + (R^2 + r^2 + z^2) / p E),
// q = sqrt((R + r)^2 + z^2), p = (R - r)^2 + z^2.
void loop_b(double R, double I, double r, double z, double* Br, double* Bz) {
  const double q = std::sqrt((R + r) * (R + r) + z * z), p = (R - r) * (R - r) + z * z;
  const double k = std::sqrt(4 * R * r) / q;
  const double K = std::comp_ellint_1(k), E = std::comp_ellint_2(k);
  *Bz = mu0 * I / (2 * M_PI * q) * (K + (R * R - r * r - z * z) / p * E);
  *Br = r > 0 ? mu0 * I * z / (2 * M_PI * r * q) * (-K + (R * R + r * r + z * z) / p * E) : 0.0;
}

// The rows of the comma-separated flux-density table (MAGNETIC 3): element
// centre and B.
struct B_ROW {
  double x, y, z, B[3];
};
std::vector<B_ROW> flux_density_rows(const std::string& text) {
  std::vector<B_ROW> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<double> v;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ','))
      if (!cell.empty()) v.push_back(std::strtod(cell.c_str(), nullptr));
    // No, Prop.No, X, Y, Z, Bx, By, Bz, |B|.
    if (v.size() == 9 && line.find("No") == std::string::npos)
      rows.push_back({v[2], v[3], v[4], {v[5], v[6], v[7]}});
  }
  return rows;
}

}  // namespace

// The magnetic energy of a ring of square section 0.4 units wide in air,
// the coil's region above z = -1 unit (where the solution holds the
// reaction only, about 94 % of the energy), the total-potential region
// below: 1/2 L I^2 of the quarter model, L by integration over the ring's
// section. Without the coil's own field the region's energy would be
// nearly nothing. Relative errors m = 1, 2, 3: 2.7e-3, 8.5e-3, 4.0e-3; they
// follow where the cell faces cut the ring's surface (the element rules
// integrate the kink of B^2 there), not the mesh size alone.
TEST_F(CoilSourceJobTest, TheEnergyOfARingInAirIsHalfLISquared) {
  const double unit = 0.01, radius = 1.5 * unit, width = 0.4 * unit, current = 1000.0;
  const double L = ring_self_inductance(radius, width, width);
  const double reference = 0.25 * 0.5 * L * current * current;
  for (int32_t m = 1; m <= 2; ++m) {
    SCOPED_TRACE(m);
    const LOOP_MESH mesh = loop_mesh(m, unit);
    std::string job = loop_job(mesh, radius, current, 1.0);
    const std::string print = R"("11_Print_Output": {)";
    job.replace(job.find(print), print.size(), R"("11_Print_Output": {"MAGNETIC_ENERGY": 1, )");
    const std::string loop = R"("CENTER_Z": 0})";
    std::ostringstream ring;
    ring << R"("CENTER_Z": 0, "RADIAL_W": )" << width << R"(, "AXIAL_W": )" << width << "}";
    job.replace(job.find(loop), loop.size(), ring.str());
    const std::vector<double> energies = total_energies(run(ogrid_mesh_text(mesh.grid), job));
    ASSERT_EQ(energies.size(), 1u);
    EXPECT_LT(std::fabs(energies[0] / reference - 1.0), 1e-2);
  }
}

// The ring of the test above in air at AC (50 Hz, the time function's
// phasor 1 at 30 degrees): the solution is the static one times the phasor,
// so the energy at the phase phi is the static energy times cos^2(phi + 30
// degrees), the cycle average (AVERAGE 1) half the static energy, and the
// Steinmetz loss of the air in the coil's region with exponents 2 is
// (KE f^2 + KH f) int |B_peak|^2 dV = (KE f^2 + KH f) 2 mu0 W_air, W_air the
// static energy of that material. Each of them takes the coil's own field
// there at its part of the phasor (without it the region, which holds
// most of the energy, would hold the reaction's only). Agreement to 1e-5.
TEST_F(CoilSourceJobTest, ACEnergiesAndIronLossOfARingInAirFollowItsStaticField) {
  const double unit = 0.01, radius = 1.5 * unit, width = 0.4 * unit, current = 1000.0;
  const double f = 50.0, ke = 0.5, kh = 0.02;
  const LOOP_MESH mesh = loop_mesh(1, unit);
  std::string job = loop_job(mesh, radius, current, 1.0);
  const std::string loop = R"("CENTER_Z": 0})";
  std::ostringstream ring;
  ring << R"("CENTER_Z": 0, "RADIAL_W": )" << width << R"(, "AXIAL_W": )" << width << "}";
  job.replace(job.find(loop), loop.size(), ring.str());
  const std::string print = R"("11_Print_Output": {)";
  job.replace(job.find(print), print.size(), print + R"("MAGNETIC_ENERGY": 1, )");
  // The energy records of the document: material 2, then the total.
  auto energies = [&](int32_t property) {
    Json::Value root;
    EXPECT_TRUE(Json::Reader().parse(read_text_file(path("output.json")), root));
    std::vector<double> values;
    for (const Json::Value& r : root["postData"]["magneticEnergy"]["magneticEnergyData"])
      if (r["propertyNum"].asInt() == property)
        for (const Json::Value& v : r["energy"]) values.push_back(v.asDouble());
    return values;
  };
  run(ogrid_mesh_text(mesh.grid), job);
  const std::vector<double> total = energies(0), air = energies(2);
  ASSERT_EQ(total.size(), 1u);
  ASSERT_EQ(air.size(), 1u);
  std::string ac = job;
  const std::string steps = R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},)";
  ac.replace(ac.find(steps), steps.size(),
             R"("8_2_Calculation_Frequency": {"FREQUENCY": 50, "INITIAL_PHASE": 0, "LAST_PHSE": 90, "PHASE_INTERVAL": 90},)");
  ac.replace(ac.find(R"("STATIC": 1)"), 11, R"("AC": 1)");
  const std::string function = R"({"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0})";
  ac.replace(ac.find(function), function.size(), R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1, "PHASE": 30})");
  std::string phases = ac;
  phases.replace(phases.find(print), print.size(),
                 print + R"("IRON_LOSS": {"TYPE": 1, "FREQUENCY": 50, "ALPHA": 2, "BETA": 2, "GAMMA": 2}, )");
  const std::string air_law = R"("POTENTIAL": 1, "MagneticProperty": {"MU": 1})";
  phases.replace(phases.find(air_law), air_law.size(),
                 R"("POTENTIAL": 1, "MagneticProperty": {"MU": 1, "IRON_LOSS": {"KE": 0.5, "KH": 0.02}})");
  run(ogrid_mesh_text(mesh.grid), phases);
  const std::vector<double> at_phases = energies(0);
  ASSERT_EQ(at_phases.size(), 2u);
  EXPECT_NEAR(at_phases[0] / total[0], 0.75, 1e-5);
  EXPECT_NEAR(at_phases[1] / total[0], 0.25, 1e-5);
  Json::Value root;
  ASSERT_TRUE(Json::Reader().parse(read_text_file(path("output.json")), root));
  double loss = NAN;
  for (const Json::Value& r : root["postData"]["ironLoss"]["ironLossData"])
    if (r["propertyNum"].asInt() == 2) loss = r["jouleLoss"][0].asDouble();
  EXPECT_NEAR(loss / ((ke * f * f + kh * f) * 2 * mu0 * air[0]), 1.0, 1e-5);
  std::string averaged = ac;
  averaged.replace(averaged.find(R"("NONE"})"), 7, R"("NONE", "AVERAGE": 1})");
  run(ogrid_mesh_text(mesh.grid), averaged);
  const std::vector<double> average = energies(0);
  ASSERT_EQ(average.size(), 1u);
  EXPECT_NEAR(average[0] / total[0], 0.5, 1e-5);
}

// The same ring driven in a transient run by cos(2 pi 50 t + 30 degrees)
// over one period of 8 steps, the iron loss of the averages over the
// period (AVERAGE 1) with exponents 2 on the air of the coil's region and
// on the air below it: without conductors every step is the static field
// times the cosine, so the harmonic of order 1 is the static field times
// the phasor exactly and each material loses (KE f^2 + KH f) 2 mu0 W, W its
// static energy, the orders above nothing. The region's material takes the
// harmonic of the coil's field from the harmonic of its amplitudes; the
// material below carries the whole potential. Agreement to 1e-6.
TEST_F(CoilSourceJobTest, TransientIronLossOfARingInAirFollowsItsStaticField) {
  const double unit = 0.01, radius = 1.5 * unit, width = 0.4 * unit, current = 1000.0;
  const double f = 50.0, ke = 0.5, kh = 0.02;
  const LOOP_MESH mesh = loop_mesh(1, unit);
  std::string job = loop_job(mesh, radius, current, 1.0);
  const std::string loop = R"("CENTER_Z": 0})";
  std::ostringstream ring;
  ring << R"("CENTER_Z": 0, "RADIAL_W": )" << width << R"(, "AXIAL_W": )" << width << "}";
  job.replace(job.find(loop), loop.size(), ring.str());
  const std::string print = R"("11_Print_Output": {)";
  job.replace(job.find(print), print.size(), print + R"("MAGNETIC_ENERGY": 1, )");
  run(ogrid_mesh_text(mesh.grid), job);
  Json::Value root;
  ASSERT_TRUE(Json::Reader().parse(read_text_file(path("output.json")), root));
  double static_energy[4] = {NAN, NAN, NAN, NAN};
  for (const Json::Value& r : root["postData"]["magneticEnergy"]["magneticEnergyData"])
    if (r["propertyNum"].asInt() == 2 || r["propertyNum"].asInt() == 3)
      static_energy[r["propertyNum"].asInt()] = r["energy"][0].asDouble();
  std::string transient = job;
  // Backward Euler: without conductors the midpoint rule would carry the
  // start from A = 0 on as an alternating error.
  transient.replace(transient.find(R"("STATIC": 1)"), 11,
                    R"("TRANSIENT": 1}, "5_Convergence_Conditions": {"THETA": 1)");
  const std::string steps = R"("NO_STEPS": [1], "DELTA_TIME": [1.0]},)";
  transient.replace(transient.find(steps), steps.size(), R"("NO_STEPS": [8], "DELTA_TIME": [0.0025]},)");
  const std::string set = R"("OUTPUT_STEP_SET": [[1, 1, 1]])";
  transient.replace(transient.find(set), set.size(), R"("OUTPUT_STEP_SET": [[1, 8, 8]])");
  transient.replace(transient.find(R"("NONE"})"), 7, R"("NONE", "AVERAGE": 1})");
  transient.replace(transient.find(print), print.size(),
                    print + R"("IRON_LOSS": {"TYPE": 1, "ALPHA": 2, "BETA": 2, "GAMMA": 2}, )");
  for (const char* law : {R"("POTENTIAL": 1, "MagneticProperty": {"MU": 1})",
                          R"("MAT_ID": 3, "MagneticProperty": {"MU": 1)"}) {
    const std::string from = law;
    transient.replace(transient.find(from), from.size(),
                      from.substr(0, from.size() - (from.back() == '}' ? 1 : 0)) +
                          R"(, "IRON_LOSS": {"KE": 0.5, "KH": 0.02})" + (from.back() == '}' ? "}" : ""));
  }
  const std::string function = R"({"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0})";
  transient.replace(transient.find(function), function.size(),
                    R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1, "PHASE": 30, "TCYCLE": 0.02})");
  run(ogrid_mesh_text(mesh.grid), transient);
  ASSERT_TRUE(Json::Reader().parse(read_text_file(path("output.json")), root));
  double loss[4] = {NAN, NAN, NAN, NAN};
  for (const Json::Value& r : root["postData"]["ironLoss"]["ironLossData"]) {
    const int32_t id = r["propertyNum"].asInt();
    if (id == 2 || id == 3) loss[id] = r["jouleLoss"][0].asDouble() + r["hysteresisLoss"][0].asDouble();
  }
  for (int32_t id : {2, 3}) {
    SCOPED_TRACE(id);
    EXPECT_NEAR(loss[id] / ((ke * f * f + kh * f) * 2 * mu0 * static_energy[id]), 1.0, 1e-6);
  }
}

// The flux-density rows of a filament loop in the coil's region and below
// it: in air the loop's own field everywhere (the coil's region adding the
// coil's field to the reaction); over the permeable half-space the loop's
// field plus that of its image above the interface. Compared at the element
// centres between 0.5 and 4 units from the filament, by the largest error
// over the largest field there (m = 2): air 4.3e-3 below, 2.8e-3 above;
// iron 7.6e-3 in the iron's cells, 4.2e-3 above. Without the coil's field
// in its region the error above is 0.9; without the coil's part taken off
// the region's boundary edges, whose unknowns are the whole potential, the
// cells next to the boundary are off by 0.9 too.
TEST_F(CoilSourceJobTest, FluxDensityRowsHoldTheCoilsOwnFieldInItsRegion) {
  const double unit = 0.01, radius = 1.5 * unit, current = 1000.0;
  for (const double mu : {1.0, 1000.0}) {
    SCOPED_TRACE(mu);
    const double image = (mu - 1) / (mu + 1), below = 2 * mu / (1 + mu);
    const LOOP_MESH mesh = loop_mesh(2, unit);
    std::string job = loop_job(mesh, radius, current, mu);
    job.replace(job.find(R"({"POST_DATA_FILE": "NONE"})"), 26,
                R"({"POST_DATA_FILE": "GMSH"}, "10_3_Post_Files": {"MAGNETIC": 3})");
    run(ogrid_mesh_text(mesh.grid), job);
    const std::vector<B_ROW> rows = flux_density_rows(read_text_file(path("magnetic")));
    ASSERT_GT(rows.size(), 100u);
    double largest = 0.0, worst[2] = {0.0, 0.0};
    size_t counted[2] = {0, 0};
    for (const B_ROW& row : rows) {
      const double r = std::hypot(row.x, row.y);
      const double d = std::hypot(r - radius, row.z);
      if (d < 0.5 * unit || d > 4 * unit || r < 1e-9) continue;
      const bool above = row.z > -unit;
      if (mu > 1 && std::fabs(row.z + unit) < 0.3 * unit) continue;  // the interface's cells
      double Br, Bz;
      loop_b(radius, current, r, row.z, &Br, &Bz);
      if (above) {
        double Bri, Bzi;
        loop_b(radius, image * current, r, row.z + 2 * unit, &Bri, &Bzi);
        Br += Bri, Bz += Bzi;
      } else {
        Br *= below, Bz *= below;
      }
      const double expected[3] = {Br * row.x / r, Br * row.y / r, Bz};
      double error = 0.0;
      for (int32_t k = 0; k < 3; ++k) error = std::max(error, std::fabs(row.B[k] - expected[k]));
      largest = std::max(largest, std::hypot(Br, Bz));
      worst[above ? 1 : 0] = std::max(worst[above ? 1 : 0], error);
      ++counted[above ? 1 : 0];
    }
    ASSERT_GT(counted[0], 20u);
    ASSERT_GT(counted[1], 20u);
    EXPECT_LT(worst[1] / largest, 1.5e-2);
    EXPECT_LT(worst[0] / largest, 1.5e-2);
  }
}

// B_INTEG above the permeable half-space: the field of the iron's
// magnetization (integrated over its elements and their mirror images in x
// = 0 and y = 0) plus the listed coil's own field is the loop's field plus
// its image's, (mu_r - 1) / (mu_r + 1) I at z = -2 units. A COIL_SERIES id
// that names no COIL source is refused. Errors (m = 1) 1.2e-3 to 1.8e-3
// of |B|.
TEST_F(CoilSourceJobTest, BIntegAddsTheListedCoilsFieldToTheIronsMagnetization) {
  const double unit = 0.01, radius = 1.5 * unit, current = 1000.0, mu = 1000.0;
  const double points[4][3] = {{0.5, 0.5, 1.0}, {2.0, 0.3, 1.0}, {1.5, 1.5, 2.0}, {0.0, 0.0, 3.0}};
  const LOOP_MESH mesh = loop_mesh(1, unit);
  std::ostringstream request;
  request << R"("11_Print_Output": {"B_INTEG": {"X_SYMMETRY": 1, "Y_SYMMETRY": 1, "MAT_IDS": [3], "COIL_SERIES": [SERIES], "POINTS": [)";
  for (int32_t k = 0; k < 4; ++k)
    request << (k > 0 ? ", " : "") << "[" << points[k][0] * unit << ", " << points[k][1] * unit << ", "
            << points[k][2] * unit << "]";
  request << "]}, ";
  const std::string print = R"("11_Print_Output": {)";
  std::string job = loop_job(mesh, radius, current, mu);
  job.replace(job.find(print), print.size(), request.str());
  std::string listed = job;
  listed.replace(listed.find("SERIES]"), 6, "1");
  const std::string output = run(ogrid_mesh_text(mesh.grid), listed);
  const size_t table = output.find("*** B by v_element integration (T)");
  ASSERT_NE(table, std::string::npos) << output;
  std::istringstream rows(output.substr(table));
  std::string line;
  std::getline(rows, line);
  std::getline(rows, line);
  const double image = (mu - 1) / (mu + 1);
  for (int32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    int32_t number = 0;
    double p[3], B[3], magnitude;
    rows >> number >> p[0] >> p[1] >> p[2] >> B[0] >> B[1] >> B[2] >> magnitude;
    ASSERT_EQ(number, k + 1);
    const double r = std::hypot(p[0], p[1]);
    double Br, Bz, Bri, Bzi;
    loop_b(radius, current, r, p[2], &Br, &Bz);
    loop_b(radius, image * current, r, p[2] + 2 * unit, &Bri, &Bzi);
    Br += Bri, Bz += Bzi;
    const double expected[3] = {r > 0 ? Br * p[0] / r : 0.0, r > 0 ? Br * p[1] / r : 0.0, Bz};
    const double size = std::hypot(Br, Bz);
    for (int32_t c = 0; c < 3; ++c) EXPECT_NEAR(B[c], expected[c], 5e-3 * size) << c;
  }
  std::string unknown = job;
  unknown.replace(unknown.find("SERIES]"), 6, "7");
  write_text_file(path("job.json"), unknown);
  EXPECT_EQ(run_batch_job(folder()), 1);
  const std::string errors = read_text_file(path("stderr"));
  EXPECT_NE(errors.find("COIL_SERIES 7 names no COIL source"), std::string::npos) << errors;
}

// The nodal force on the permeable half-space under the filament loop: the
// pull between the loop and its image, (mu_r - 1) / (mu_r + 1) I at the
// mirrored place 2 units below, F = I I' dM/ds (M of coaxial loops a
// distance s apart, its derivative by central differences), a quarter of it
// on the quarter model. The half-space's surface nodes take their force
// from the air elements too, which lie in the coil's region. Relative
// errors m = 1, 2: 1.5e-2, 4.7e-3 (0.1016 N on the quarter).
TEST_F(CoilSourceJobTest, NodalForceOnTheHalfSpaceIsThePullOfTheImage) {
  const double unit = 0.01, radius = 1.5 * unit, current = 1000.0, mu = 1000.0;
  const double image = (mu - 1) / (mu + 1), s = 2 * unit, h = 1e-3 * unit;
  const double dM = (coaxial_mutual_inductance(radius, radius, s + h) -
                     coaxial_mutual_inductance(radius, radius, s - h)) / (2 * h);
  const double reference = -0.25 * current * image * current * dM;
  double errors[2];
  for (int32_t m = 1; m <= 2; ++m) {
    SCOPED_TRACE(m);
    const LOOP_MESH mesh = loop_mesh(m, unit);
    std::string job = loop_job(mesh, radius, current, mu);
    const std::string print = R"("11_Print_Output": {)";
    job.replace(job.find(print), print.size(), R"("11_Print_Output": {"FORCE_NODAL": {"TYPE": 1}, )");
    const std::string output = run(ogrid_mesh_text(mesh.grid), job);
    const size_t table = output.find("*** Nodal force and torque in regions");
    ASSERT_NE(table, std::string::npos) << output;
    std::istringstream rows(output.substr(table));
    std::string line;
    double F[3] = {NAN, NAN, NAN};
    while (std::getline(rows, line)) {
      std::istringstream row(line);
      std::string first;
      if (row >> first && first == "3") {
        row >> F[0] >> F[1] >> F[2];
        break;
      }
    }
    errors[m - 1] = std::fabs(F[2] / reference - 1.0);
    // The mirror halves cancel the pulls across the planes of symmetry.
    EXPECT_LT(std::fabs(F[0]), 5e-3 * reference);
    EXPECT_LT(std::fabs(F[1]), 5e-3 * reference);
  }
  EXPECT_LT(errors[1], 1e-2);
  EXPECT_GT(errors[0] / errors[1], 2.0);
}

// ---- Meshed coils in the solve.

// A ring of rectangular section (radii r_in..r_out, heights z_lo..z_hi)
// as n hexahedra of material 5 in the native mesh format: sector k has its
// bottom face in the half-plane at angle 2 pi k / n and its top face in the
// next, so the current runs counter-clockwise seen from +z.
std::string ring_coil_mesh(int32_t n, double r_in, double r_out, double z_lo, double z_hi) {
  std::ostringstream out;
  out.precision(17);
  out << "GRID\n";
  const double r[4] = {r_in, r_out, r_out, r_in}, z[4] = {z_lo, z_lo, z_hi, z_hi};
  for (int32_t k = 0; k < n; ++k) {
    const double phi = 2 * M_PI * k / n;
    for (int32_t c = 0; c < 4; ++c)
      out << 4 * k + c + 1 << ' ' << r[c] * std::cos(phi) << ' ' << r[c] * std::sin(phi) << ' '
          << z[c] << '\n';
  }
  out << "-1\nCONC\n";
  for (int32_t k = 0; k < n; ++k) {
    const int32_t next = (k + 1) % n;
    out << k + 1 << " 308 5";
    for (int32_t c = 0; c < 4; ++c) out << ' ' << 4 * k + c + 1;
    for (int32_t c = 0; c < 4; ++c) out << ' ' << 4 * next + c + 1;
    out << '\n';
  }
  out << "-1\n";
  return out.str();
}

// The job of loop_job with its COIL source's data replaced.
std::string coil_data_job(const LOOP_MESH& mesh, const std::string& source) {
  std::string job = loop_job(mesh, 0.015, 1000.0, 1000.0);
  const size_t from = job.find(R"("17_Field_Source")"), to = job.find(R"("18_Time_Function")");
  return job.replace(from, to - from, R"("17_Field_Source": [)" + source + "],\n    ");
}

// The same thick ring over the iron half-space as a kernel LOOP, as its
// TO_MESHED_COIL conversion and as MESH coils of n = 16, 24, 32, 64 sectors
// read from "COIL_geom", on one field mesh: the field mesh's error is
// common to all, so the flux differences are the coil's own, those of the
// inscribed polygons. They fall as 1 / n^2: from n = 32 to 64 by 4.00 to
// 4.02 at the four layers (-1.4e-4, -2.1e-3, -3.4e-3, -7.1e-4 at n = 32),
// and the conversion (24 bricks of the same polygon) gives the flux of the
// MESH coil of 24 sectors.
TEST_F(CoilSourceJobTest, MeshedRingGivesTheFieldOfTheLoopAndConverges) {
  const LOOP_MESH mesh = loop_mesh(1, 0.01);
  ASSERT_EQ(mesh.loop_layers.size(), 4u);
  const std::string field_mesh = ogrid_mesh_text(mesh.grid);
  const std::string loop =
      R"({"type": "LOOP", "CURRENT": 1000, "RADIUS": 0.015, "CENTER_Z": 0, "RADIAL_W": 0.004, "AXIAL_W": 0.004})";
  const std::string head = R"({"COIL": {"SERIES_ID": 1, "TIME_ID": 1, )";
  const std::vector<double> kernel =
      flux_loop_table(run(field_mesh, coil_data_job(mesh, head + R"("data": [)" + loop + "]}}")));
  ASSERT_EQ(kernel.size(), 4u);
  const std::vector<double> converted = flux_loop_table(
      run(field_mesh, coil_data_job(mesh, head + R"("TO_MESHED_COIL": 1, "data": [)" + loop + "]}}")));
  ASSERT_EQ(converted.size(), 4u);
  const std::string meshed = head + R"("data": [{"type": "MESH", "CURRENT": 1000, "MESH_ID": 5}]}})";
  const int32_t sectors[4] = {16, 24, 32, 64};
  double differences[4][4];
  for (int32_t s = 0; s < 4; ++s) {
    SCOPED_TRACE(sectors[s]);
    write_text_file(path("COIL_geom"), ring_coil_mesh(sectors[s], 0.013, 0.017, -0.002, 0.002));
    const std::vector<double> flux = flux_loop_table(run(field_mesh, coil_data_job(mesh, meshed)));
    ASSERT_EQ(flux.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      differences[s][i] = flux[i] / kernel[i] - 1.0;
      if (sectors[s] == 24) {
        EXPECT_NEAR(converted[i] / flux[i], 1.0, 1e-5) << i;
      }
    }
  }
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(std::fabs(differences[3][i]), 1e-3);
    EXPECT_GT(differences[0][i] / differences[2][i], 3.8);
    EXPECT_NEAR(differences[2][i] / differences[3][i], 4.0, 0.2);
  }
}

// The post file "COIL_current" of a MESH ring of 16 sectors: one row per
// coil-mesh element with J = I / S along the sector's chord (S the section
// across it, the meridian section times cos(pi / 16)) and |J|; with Gmsh
// the coil mesh is in the file and meshio reads both back.
TEST_F(CoilSourceJobTest, MeshedCoilCurrentDensitiesAreWrittenForViewers) {
  const LOOP_MESH mesh = loop_mesh(1, 0.01);
  const int32_t n = 16;
  write_text_file(path("COIL_geom"), ring_coil_mesh(n, 0.013, 0.017, -0.002, 0.002));
  std::string job = coil_data_job(
      mesh, R"({"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [{"type": "MESH", "CURRENT": 1000, "MESH_ID": 5}]}})");
  job.replace(job.find(R"("POST_DATA_FILE": "NONE")"), 24, R"("POST_DATA_FILE": "GMSH")");
  run(ogrid_mesh_text(mesh.grid), job);
  if (!python_has("meshio, numpy")) {
    ADD_FAILURE() << "meshio is not installed (python3-meshio)";
    return;
  }
  const std::string script = path("read_coil_current.py");
  write_text_file(script, R"(import sys, meshio, numpy as np
m = meshio.read(sys.argv[1], file_format="gmsh")
cells = [c for c in m.cells if c.type == "hexahedron"]
J = np.concatenate(m.cell_data["CURR-elemental-vector"])
size = np.concatenate(m.cell_data["CURR-elemental-scalar-4"])
n = len(J)
phi = 2 * np.pi * (np.arange(n) + 0.5) / n
expected = 1000 / (0.004 * 0.004 * np.cos(np.pi / n))
chord = np.stack([-np.sin(phi), np.cos(phi), 0 * phi], axis=1) * expected
centre = m.points[cells[0].data].mean(axis=1)
print("elements", sum(len(c.data) for c in cells), n)
print("J %.3e" % (np.abs(J - chord).max() / expected))
print("size %.3e" % (np.abs(size - expected).max() / expected))
print("centres %.3e" % np.abs(np.hypot(centre[:, 0], centre[:, 1]) - 0.015 * np.cos(np.pi / n)).max())
)");
  std::string out;
  ASSERT_EQ(run_tool("/usr/bin/python3 " + script + " " + path("COIL_current"), &out), 0) << out;
  std::istringstream lines(out);
  std::string word;
  int32_t cells = 0, rows = 0;
  double j_error = 1.0, size_error = 1.0, centre_error = 1.0;
  lines >> word >> cells >> rows >> word >> j_error >> word >> size_error >> word >> centre_error;
  EXPECT_EQ(cells, n) << out;
  EXPECT_EQ(rows, n) << out;
  EXPECT_LT(j_error, 1e-5) << out;
  EXPECT_LT(size_error, 1e-5) << out;
  EXPECT_LT(centre_error, 1e-9) << out;
}

// What "COIL_current" cannot hold ends the job before the solve with a
// message saying what to change; the native file has one row per element.
TEST_F(CoilSourceJobTest, CoilCurrentFileFormatsAndSharedElements) {
  const LOOP_MESH mesh = loop_mesh(1, 0.01);
  write_text_file(path("COIL_geom"), ring_coil_mesh(16, 0.013, 0.017, -0.002, 0.002));
  const std::string entry = R"({"type": "MESH", "CURRENT": 1000, "MESH_ID": 5})";
  auto job = [&](const std::string& format, const std::string& data) {
    std::string text =
        coil_data_job(mesh, R"({"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [)" + data + "]}}");
    return text.replace(text.find(R"("NONE")"), 6, "\"" + format + "\"");
  };
  write_text_file(path("pre_geom"), ogrid_mesh_text(mesh.grid));
  struct Case {
    const char* format;
    std::string data;
    const char* message;
  };
  const Case cases[] = {
      {"HDF5", entry, "\"COIL_current\" of the current densities of MESH coils is not available in the POST_DATA_FILE format HDF5"},
      {"GMSH", entry + ", " + entry, "element No. 1 of COIL_geom belongs to two MESH entries (MESH_ID 5 and 5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    write_text_file(path("job.json"), job(c.format, c.data));
    EXPECT_EQ(run_batch_job(folder()), 2);
    const std::string errors = read_text_file(path("console_err"));
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
  write_text_file(path("job.json"), job("NATIVE", entry));
  ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
  std::istringstream file(read_text_file(path("COIL_current")));
  std::string line;
  std::vector<int32_t> numbers;
  bool rows = false;
  const double size = 1000 / (0.004 * 0.004 * std::cos(M_PI / 16));
  while (std::getline(file, line)) {
    if (line.rfind("EVAL", 0) == 0) rows = true;
    std::istringstream row(line);
    int32_t number = 0;
    double values[4];
    if (!rows || !(row >> number >> values[0] >> values[1] >> values[2] >> values[3])) continue;
    numbers.push_back(number);
    EXPECT_NEAR(values[3] / size, 1.0, 1e-5) << line;
  }
  EXPECT_EQ(numbers.size(), 16u) << read_text_file(path("COIL_current"));
  EXPECT_EQ(numbers.back(), 16);
}

// ---- A ring driven by a voltage supply through a CIRCUIT --------------------
namespace {

// The ring of square section 0.4 units wide of the energy test above, in
// the quarter model, one turn, wound as the pick-up path of its quarter (an
// ARC- from 0 to 90 degrees) and fed through a CIRCUIT (REGION_FACTOR 4, so
// that the quarter's flux is the whole ring's) by supply 1: a voltage
// supply (TYPE 1) of time function 1 through the external resistance
// resistance. analysis, steps and the time function replace those of the
// loop job.
struct RING_CIRCUIT {
  bool pick_up = true;  // false: the ring without its ARC- path
  double mu = 1.0;
  double resistance = 1e-3;
  int32_t supply_type = 1;
  std::string analysis = R"("STATIC": 1)";
  std::string steps;  // empty: the static step of the loop job
  std::string output_steps = "[[1, 1, 1]]";
  std::string time_function = R"({"TIME_ID": 1, "OPTION": 0, "C0": 1e-3, "TEXP": 0})";
  std::string convergence;  // "5_Convergence_Conditions" keys
  int32_t potential = 0;     // 1 or 3: the air, the coil's region, as scalar region
  int32_t regularization = 0;
};

constexpr double ring_unit = 0.01, ring_radius = 1.5 * ring_unit, ring_width = 0.4 * ring_unit;

std::string ring_circuit_job(const LOOP_MESH& mesh, const RING_CIRCUIT& c) {
  std::string job = loop_job(mesh, ring_radius, 1.0, c.mu);
  std::ostringstream coil;
  coil.precision(17);
  coil << R"("CENTER_Z": 0, "RADIAL_W": )" << ring_width << R"(, "AXIAL_W": )" << ring_width << "}";
  if (c.pick_up)
    coil << R"(, {"type": "ARC-", "CURRENT": 1, "XYZ": [0, 0, 0], "RADIUS": )" << ring_radius
         << R"(, "RADIAL_W": )" << ring_width << R"(, "AXIAL_W": )" << ring_width
         << R"(, "ALPHA": 0, "BETA": 0, "PHI1": 0, "PHI2": 90, "INTEG": {"NDIV": 3, "INT_XYZ": [6, 6, 3]}})";
  coil << R"(]}},
      {"CIRCUIT": {"SERIES_IDS": [1], "REGION_FACTOR": 4, "INDUCTANCE_MATRIX": {"IN_IND": 2},
        "RESISTANCE_MATRIX": {"IN_RES": 1, "MATRIX": [)"
       << c.resistance << R"(]}, "CONNECTION_MATRIX": {"IN_CON": 1},
        "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": )"
       << c.supply_type << R"(, "TIME_ID": 1}]}}],)";
  replace_once(job, R"("CENTER_Z": 0}]}}],)", coil.str());
  replace_once(job, R"("COIL": {"SERIES_ID": 1, "TIME_ID": 1,)", R"("COIL": {"SERIES_ID": 1, "TIME_ID": 0,)");
  replace_once(job, R"("2_Analysis_Type": {"STATIC": 1},)",
               R"("2_Analysis_Type": {)" + c.analysis +
                   R"(}, "4_Shape_Function_Order_Added_Features": {"CALC_IND": 1},
                   "5_Convergence_Conditions": {)" +
                   c.convergence + "},");
  if (!c.steps.empty())
    replace_once(job, R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},)",
                 c.steps);
  replace_once(job, R"("OUTPUT_STEP_SET": [[1, 1, 1]])", R"("OUTPUT_STEP_SET": )" + c.output_steps);
  replace_once(job, R"({"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0})", c.time_function);
  if (c.potential != 0 || c.regularization != 0)
    replace_once(job, R"("12_Geometry")",
                 R"("3_Potential_Gauge_Conditions": {"POTENTIAL": )" + std::to_string(c.potential) +
                     R"(, "REGULARIZATION": )" + std::to_string(c.regularization) + R"(}, "12_Geometry")");
  return job;
}

// The loop mesh without the flux loop in the air, which a scalar region
// has no edges for.
LOOP_MESH ring_mesh(int32_t m, int32_t potential) {
  LOOP_MESH mesh = loop_mesh(m, ring_unit);
  if (potential != 0) mesh.loop_layers.resize(3);
  return mesh;
}

// Series 1's row of each "Sources" table: current, voltage, flux.
struct SERIES_ROW {
  double current, voltage, flux;
};
std::vector<SERIES_ROW> series_rows(const std::string& output) {
  std::vector<SERIES_ROW> rows;
  for (size_t at = output.find("***  Sources   "); at != std::string::npos;
       at = output.find("***  Sources   ", at + 1)) {
    std::istringstream lines(output.substr(at));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    int32_t id = 0;
    SERIES_ROW r{};
    if (lines >> id >> r.current >> r.voltage >> r.flux && id == 1) rows.push_back(r);
  }
  return rows;
}

// The ring's inductance over the half-space of mu: its own plus the mutual
// inductance with its image, (mu - 1) / (mu + 1) at the mirrored place 2
// units below it (the section's effect on the mutual part is of the order
// (w / 2 units)^2 / 24, 2e-3 of it).
double ring_over_half_space_inductance(double mu) {
  return ring_self_inductance(ring_radius, ring_width, ring_width) +
         (mu - 1) / (mu + 1) * coaxial_mutual_inductance(ring_radius, ring_radius, 2 * ring_unit);
}

}  // namespace

// A static run solves the circuit by its resistance (I = V / R) and lists
// the flux the ring links, L I: in air its self-inductance, over the iron
// half-space that plus the image's mutual inductance. Relative errors m =
// 1, 2: air 4.2e-4, 8.8e-5; iron 5.4e-4, 4.8e-4 (the iron's includes the
// image's section, about 2e-4 of the whole). With the air as scalar region
// (POTENTIAL 1 or 3, alike without conductors) the winding's flux is its
// own L I, the load vector's flux of the solution and minus the coil's own
// field energy outside the air: air 1.0e-3, 2.6e-4 (second order); iron
// m = 2 1.1e-3; on the coarse mesh the iron's solve stalls without
// REGULARIZATION and converges with it.
TEST_F(CoilSourceJobTest, AVoltageDrivenRingLinksItsInductanceTimesTheCircuitCurrent) {
  struct Case {
    int32_t potential;
    double mu;
    int32_t m, regularization;
    double bound;
  };
  const Case cases[] = {{0, 1, 1, 0, 1.5e-3}, {0, 1, 2, 0, 1e-3}, {0, 1000, 1, 0, 1.5e-3}, {0, 1000, 2, 0, 1e-3},
                        {1, 1, 1, 0, 1.5e-3}, {1, 1, 2, 0, 4e-4},  {1, 1000, 2, 0, 1.5e-3}, {1, 1000, 1, 1, 3e-3},
                        {3, 1, 2, 0, 4e-4},   {3, 1000, 2, 1, 1.5e-3}};
  double scalar_air[2] = {0, 0};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "POTENTIAL " << k.potential << " mu " << k.mu << " m " << k.m
                                    << " REGULARIZATION " << k.regularization);
    const double L = ring_over_half_space_inductance(k.mu);
    const LOOP_MESH mesh = ring_mesh(k.m, k.potential);
    RING_CIRCUIT c;
    c.mu = k.mu;
    c.potential = k.potential;
    c.regularization = k.regularization;
    const std::string output = run(ogrid_mesh_text(mesh.grid), ring_circuit_job(mesh, c));
    const std::vector<SERIES_ROW> rows = series_rows(output);
    ASSERT_EQ(rows.size(), 1u) << output;
    EXPECT_NEAR(rows[0].current, 1.0, 1e-12);
    const double error = rows[0].flux / rows[0].current / L - 1.0;
    EXPECT_LT(std::fabs(error), k.bound);
    if (k.potential == 1 && k.mu == 1.0) scalar_air[k.m - 1] = std::fabs(error);
  }
  EXPECT_GT(scalar_air[0] / scalar_air[1], 3.0);
}

// A voltage step of V through R: with no conductor the field follows the
// current at once and the circuit equation L dI/dt + R I = V, integrated
// with THETA_NETWORK t, gives the recurrence L (I_n - I_n-1) + dt R (t I_n +
// (1 - t) I_n-1) = dt V from I_0 = 0. L taken from step 1 must be the
// static run's flux over current and give every later step; each step's
// listed flux is L I_n. Found: L within 3e-6 of the static one, the
// currents within the listing's six digits of the recurrence.
TEST_F(CoilSourceJobTest, AVoltageStepDrivesTheRingAlongTheRLRecurrence) {
  const LOOP_MESH mesh = loop_mesh(1, ring_unit);
  RING_CIRCUIT c;
  const std::vector<SERIES_ROW> statics = series_rows(run(ogrid_mesh_text(mesh.grid), ring_circuit_job(mesh, c)));
  ASSERT_EQ(statics.size(), 1u);
  const double L_static = statics[0].flux / statics[0].current;
  const double V = 1e-3, R = c.resistance, dt = 1e-5;
  const int32_t steps = 6;
  struct Case {
    double theta, theta_network;
  };
  for (const Case& k : {Case{1.0, 1.0}, Case{1.0, 0.5}, Case{0.5, 0.5}}) {
    SCOPED_TRACE(testing::Message() << "THETA " << k.theta << " THETA_NETWORK " << k.theta_network);
    c.analysis = R"("STATIC": 0, "TRANSIENT": 1)";
    c.steps = R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [6], "DELTA_TIME": [1e-5]},)";
    c.output_steps = "[[1, 6, 1]]";
    std::ostringstream weights;
    weights << R"("THETA": )" << k.theta << R"(, "THETA_NETWORK": )" << k.theta_network;
    c.convergence = weights.str();
    const std::vector<SERIES_ROW> rows = series_rows(run(ogrid_mesh_text(mesh.grid), ring_circuit_job(mesh, c)));
    ASSERT_EQ(rows.size(), static_cast<size_t>(steps));
    const double t = k.theta_network;
    const double L = dt * V / rows[0].current - t * dt * R;
    EXPECT_NEAR(L / L_static, 1.0, 1e-4);
    double I = 0.0;
    for (int32_t n = 0; n < steps; ++n) {
      SCOPED_TRACE(n + 1);
      I = ((L - (1 - t) * dt * R) * I + dt * V) / (L + t * dt * R);
      EXPECT_NEAR(rows[n].current / I, 1.0, 1e-5);
      EXPECT_NEAR(rows[n].flux / (L * rows[n].current), 1.0, 1e-4);
    }
  }
}

// At AC the supply current is V / (R + j w L) with the static run's L: the
// listed currents at the phases 0 and 90 degrees are Re I and -Im I. The
// same with the air as scalar region (POTENTIAL 1), and there the voltage
// step of a transient run follows the R-L recurrence of that L (THETA 1,
// THETA_NETWORK 0.5).
TEST_F(CoilSourceJobTest, AnACVoltageDrivesTheRingThroughItsImpedance) {
  for (int32_t potential : {0, 1}) {
    SCOPED_TRACE(potential);
    const LOOP_MESH mesh = ring_mesh(1, potential);
    RING_CIRCUIT c;
    c.potential = potential;
    const std::vector<SERIES_ROW> statics = series_rows(run(ogrid_mesh_text(mesh.grid), ring_circuit_job(mesh, c)));
    ASSERT_EQ(statics.size(), 1u);
    const double L = statics[0].flux / statics[0].current, V = 1e-3, f = 4000.0, R = c.resistance;
    RING_CIRCUIT ac = c;
    ac.analysis = R"("AC": 1)";
    ac.steps = R"("8_2_Calculation_Frequency": {"FREQUENCY": 4000, "INITIAL_PHASE": 0, "LAST_PHSE": 90, "PHASE_INTERVAL": 90},)";
    ac.output_steps = "[[1, 2, 1]]";
    ac.time_function = R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1e-3, "PHASE": 0})";
    const std::vector<SERIES_ROW> rows = series_rows(run(ogrid_mesh_text(mesh.grid), ring_circuit_job(mesh, ac)));
    ASSERT_EQ(rows.size(), 2u);
    const std::complex<double> I = V / std::complex<double>(R, 2 * M_PI * f * L);
    EXPECT_NEAR(rows[0].current / I.real(), 1.0, 1e-5);
    EXPECT_NEAR(rows[1].current / -I.imag(), 1.0, 1e-5);
    if (potential == 0) {
      // The cycle averages would miss the coil's own field in the air.
      std::string job = ring_circuit_job(mesh, ac);
      replace_once(job, R"("POST_DATA_FILE": "NONE")", R"("POST_DATA_FILE": "NONE", "AVERAGE": 1)");
      replace_once(job, R"("11_Print_Output": {)", R"("11_Print_Output": {"MAGNETIC_ENERGY": 1, )");
      write_text_file(path("job.json"), job);
      EXPECT_EQ(run_batch_job(folder()), 2);
      EXPECT_NE(read_text_file(path("stderr")).find("is driven by a CIRCUIT or NETWORK: the cycle averages"),
                std::string::npos)
          << read_text_file(path("stderr"));
      continue;
    }
    RING_CIRCUIT step = c;
    step.analysis = R"("STATIC": 0, "TRANSIENT": 1)";
    step.steps = R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [4], "DELTA_TIME": [1e-5]},)";
    step.output_steps = "[[1, 4, 1]]";
    step.convergence = R"("THETA": 1, "THETA_NETWORK": 0.5)";
    const std::vector<SERIES_ROW> transient = series_rows(run(ogrid_mesh_text(mesh.grid), ring_circuit_job(mesh, step)));
    ASSERT_EQ(transient.size(), 4u);
    const double dt = 1e-5, t = 0.5;
    double current = 0.0;
    for (size_t n = 0; n < transient.size(); ++n) {
      SCOPED_TRACE(n + 1);
      current = ((L - (1 - t) * dt * R) * current + dt * V) / (L + t * dt * R);
      EXPECT_NEAR(transient[n].current / current, 1.0, 1e-5);
      EXPECT_NEAR(transient[n].flux / (L * transient[n].current), 1.0, 1e-4);
    }
  }
}

// The ring as the FEM element of a NETWORK: a voltage source (ID 1) and a
// resistor of c.resistance (ID 2) in a loop with the coil (ID 3).
std::string ring_network_job(const LOOP_MESH& mesh, const RING_CIRCUIT& c) {
  std::string job = ring_circuit_job(mesh, c);
  const size_t from = job.find(R"({"CIRCUIT")");
  const size_t to = job.find("}]}}],", from) + 4;
  std::ostringstream network;
  network.precision(17);
  network << R"({"NETWORK": {"REGION_FACTOR": 4, "data": [
      {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": )"
          << c.resistance << R"(},
      {"type": "FEM", "ID": 3, "START": 3, "END": 1, "SERIES_ID": 1}]}})";
  job.replace(from, to - from, network.str());
  return job;
}

// The coil's rows (ID 3) of each "Network elements" table: current,
// voltage, flux.
std::vector<SERIES_ROW> network_coil_rows(const std::string& output) {
  std::vector<SERIES_ROW> rows;
  for (size_t at = output.find("***  Network elements"); at != std::string::npos;
       at = output.find("***  Network elements", at + 1)) {
    std::istringstream lines(output.substr(at));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      std::istringstream row(line);
      int32_t id = 0;
      SERIES_ROW r{};
      if (!(row >> id >> r.current >> r.voltage)) break;
      if (id == 3 && row >> r.flux) rows.push_back(r);
    }
  }
  return rows;
}

// A static run gives the loop V / R and the coil's flux L I with L its
// inductance over the air (the closed form as for the CIRCUIT); a voltage
// step in a transient run follows the R-L recurrence of that L, and at AC
// the loop carries V / (R + j w L). With POTENTIAL 1 as well (the air as
// scalar region).
TEST_F(CoilSourceJobTest, ANetworkDrivesTheRingAsItsFemElement) {
  for (int32_t potential : {0, 1}) {
    SCOPED_TRACE(potential);
    const LOOP_MESH mesh = ring_mesh(1, potential);
    RING_CIRCUIT c;
    c.potential = potential;
    const double V = 1e-3, R = c.resistance;
    const std::vector<SERIES_ROW> statics =
        network_coil_rows(run(ogrid_mesh_text(mesh.grid), ring_network_job(mesh, c)));
    ASSERT_EQ(statics.size(), 1u);
    EXPECT_NEAR(statics[0].current, V / R, 1e-9);
    const double L = statics[0].flux / statics[0].current;
    EXPECT_NEAR(L / ring_over_half_space_inductance(1.0), 1.0, 1.5e-3);
    RING_CIRCUIT step = c;
    step.analysis = R"("STATIC": 0, "TRANSIENT": 1)";
    step.steps = R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [4], "DELTA_TIME": [1e-5]},)";
    step.output_steps = "[[1, 4, 1]]";
    step.convergence = R"("THETA": 1, "THETA_NETWORK": 0.5)";
    const std::vector<SERIES_ROW> rows =
        network_coil_rows(run(ogrid_mesh_text(mesh.grid), ring_network_job(mesh, step)));
    ASSERT_EQ(rows.size(), 4u);
    const double dt = 1e-5, t = 0.5;
    double I = 0.0;
    for (size_t n = 0; n < rows.size(); ++n) {
      SCOPED_TRACE(n + 1);
      I = ((L - (1 - t) * dt * R) * I + dt * V) / (L + t * dt * R);
      EXPECT_NEAR(rows[n].current / I, 1.0, 1e-5);
      EXPECT_NEAR(rows[n].flux / (L * rows[n].current), 1.0, 1e-4);
    }
    RING_CIRCUIT ac = c;
    ac.analysis = R"("AC": 1)";
    ac.steps = R"("8_2_Calculation_Frequency": {"FREQUENCY": 4000, "INITIAL_PHASE": 0, "LAST_PHSE": 90, "PHASE_INTERVAL": 90},)";
    ac.output_steps = "[[1, 2, 1]]";
    ac.time_function = R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1e-3, "PHASE": 0})";
    const std::vector<SERIES_ROW> phases =
        network_coil_rows(run(ogrid_mesh_text(mesh.grid), ring_network_job(mesh, ac)));
    ASSERT_EQ(phases.size(), 2u);
    const std::complex<double> Z(R, 2 * M_PI * 4000.0 * L), current = V / Z;
    EXPECT_NEAR(phases[0].current / current.real(), 1.0, 1e-5);
    EXPECT_NEAR(phases[1].current / -current.imag(), 1.0, 1e-5);
  }
}

// CALC_IND 1 without a circuit still lists the inductance of the pick-up
// path in the field of the ring: the quarter path (ARC- over 90 degrees)
// links a quarter of the ring's self-inductance (closed form, found 2.5e-6
// apart: the listing's digits), with no REGION_FACTOR to scale it.
TEST_F(CoilSourceJobTest, CalcIndAloneListsThePickUpPathsInductance) {
  const LOOP_MESH mesh = loop_mesh(1, ring_unit);
  std::string job = ring_circuit_job(mesh, RING_CIRCUIT{});
  const size_t from = job.rfind(',', job.find(R"({"CIRCUIT")"));
  job.erase(from, job.find("}]}}],", from) + 4 - from);
  replace_once(job, R"("COIL": {"SERIES_ID": 1, "TIME_ID": 0,)", R"("COIL": {"SERIES_ID": 1, "TIME_ID": 1,)");
  const std::string output = run(ogrid_mesh_text(mesh.grid), job);
  const size_t at = output.find("Series No. 1 -- No. 1 :");
  ASSERT_NE(at, std::string::npos) << output;
  const double listed = std::strtod(output.c_str() + at + 23, nullptr);
  EXPECT_NEAR(4 * listed / ring_self_inductance(ring_radius, ring_width, ring_width), 1.0, 2e-5);
}

// A COIL series whose circuit equation would lack the coil's own
// inductance is refused when the system is set up, naming what to change.
TEST_F(CoilSourceJobTest, CircuitDrivenCoilsWithoutTheirInductanceAreRefused) {
  const LOOP_MESH mesh = loop_mesh(1, ring_unit);
  struct Case {
    const char* name;
    bool pick_up;
    std::string from, to;
    const char* message;
  };
  const Case cases[] = {
      {"CALC_IND 0", true, R"("CALC_IND": 1)", R"("CALC_IND": 0)",
       "which is computed only with CALC_IND 1. Set CALC_IND 1 in block"},
      {"no pick-up path", false, "", "",
       "it has no pick-up path, so its own inductance would be 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RING_CIRCUIT ring;
    ring.pick_up = c.pick_up;
    std::string job = ring_circuit_job(mesh, ring);
    if (!c.from.empty()) replace_once(job, c.from, c.to);
    write_text_file(path("pre_geom"), ogrid_mesh_text(mesh.grid));
    write_text_file(path("job.json"), job);
    EXPECT_EQ(run_batch_job(folder()), 2);
    const std::string errors = read_text_file(path("stderr"));
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
}

// A second scalar region (material 3, POTENTIAL 2, air) below the ring's
// own, kept from it by a layer of air with edge unknowns (material 4, z in
// [-1.5, -1] units): the circuit takes the flux of the solution across the
// layer's faces and leaves the ring's inductance in air. Relative errors
// against the closed form m = 1, 2: 6.9e-5, 1.2e-5; the same mesh with
// material 3 in POTENTIAL 0: 1.1e-3, 2.6e-4. A second ring in the second
// region (COIL POTENTIAL 2, 2.5 units below, on a supply of 0 V) links the
// coaxial mutual inductance times the first ring's current through the
// solution alone, as series of different codes have no inductance between
// them: 2.5e-4 off the closed form at m = 1. Where the two scalar regions
// touch, the face's node potentials would be shared and the coil's
// tangential field would jump there: refused when the mesh is defined,
// with or without a circuit.
TEST_F(CoilSourceJobTest, CircuitDrivenRingsBesideASecondScalarRegionLinkTheirInductances) {
  const double L = ring_over_half_space_inductance(1.0);
  const auto layered = [](LOOP_MESH* mesh, bool layer) {
    mesh->grid.material = [layer](double, double z) {
      return z < -1.5 * ring_unit ? 3 : z < -ring_unit ? (layer ? 4 : 3) : 2;
    };
  };
  const auto job_of = [](const LOOP_MESH& mesh, int32_t second, bool layer) {
    RING_CIRCUIT c;
    c.potential = 1;
    std::string job = ring_circuit_job(mesh, c);
    replace_once(
        job, R"("MAT_ID": 3, "MagneticProperty")",
        R"("MAT_ID": 3, "POTENTIAL": )" + std::to_string(second) + R"(, "MagneticProperty")");
    if (layer)
      replace_once(job, R"({"MAT_ID": 3,)",
                   R"({"MAT_ID": 4, "MagneticProperty": {"MU": 1}}, {"MAT_ID": 3,)");
    return job;
  };
  for (int32_t m = 1; m <= 2; ++m) {
    SCOPED_TRACE(m);
    LOOP_MESH mesh = ring_mesh(m, 1);
    mesh.loop_layers.clear();
    layered(&mesh, true);
    double inductance[2];
    for (int32_t second : {2, 0}) {
      const std::vector<SERIES_ROW> rows =
          series_rows(run(ogrid_mesh_text(mesh.grid), job_of(mesh, second, true)));
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_NEAR(rows[0].current, 1.0, 1e-12);
      inductance[second / 2] = rows[0].flux / rows[0].current;
    }
    EXPECT_NEAR(inductance[1] / L, 1.0, 3e-4);
    EXPECT_NEAR(inductance[1] / inductance[0], 1.0, m == 1 ? 1.5e-3 : 4e-4);
  }
  LOOP_MESH mesh = ring_mesh(1, 1);
  mesh.loop_layers.clear();
  layered(&mesh, true);
  {
    std::string job = job_of(mesh, 2, true);
    const double z = -2.5 * ring_unit;
    std::ostringstream ring, resistances;
    ring.precision(17);
    ring
        << R"({"COIL": {"SERIES_ID": 2, "TIME_ID": 0, "POTENTIAL": 2, "data": [
        {"type": "LOOP", "CURRENT": 1, "RADIUS": )"
        << ring_radius << R"(, "CENTER_Z": )" << z << R"(, "RADIAL_W": )" << ring_width
        << R"(, "AXIAL_W": )" << ring_width << R"(},
        {"type": "ARC-", "CURRENT": 1, "XYZ": [0, 0, )"
        << z << R"(], "RADIUS": )" << ring_radius << R"(, "RADIAL_W": )" << ring_width
        << R"(, "AXIAL_W": )" << ring_width
        << R"(, "ALPHA": 0, "BETA": 0, "PHI1": 0, "PHI2": 90, "INTEG": {"NDIV": 3, "INT_XYZ": [6, 6, 3]}}]}},
      {"CIRCUIT")";
    replace_once(job, R"({"CIRCUIT")", ring.str());
    replace_once(job, R"("SERIES_IDS": [1])", R"("SERIES_IDS": [1, 2])");
    resistances.precision(17);
    resistances << RING_CIRCUIT{}.resistance;
    replace_once(job, "[" + resistances.str() + "]",
                 "[" + resistances.str() + ", " + resistances.str() + "]");
    replace_once(job, R"("TYPE": 1, "TIME_ID": 1}])",
                 R"("TYPE": 1, "TIME_ID": 1}, {"PS_ID": 2, "TYPE": 1, "TIME_ID": 0}])");
    const std::string output = run(ogrid_mesh_text(mesh.grid), job);
    const size_t at = output.rfind("***  Sources   ");
    ASSERT_NE(at, std::string::npos) << output;
    std::istringstream lines(output.substr(at));
    std::string line;
    std::getline(lines, line), std::getline(lines, line), std::getline(lines, line);
    int32_t id = 0;
    SERIES_ROW second{};
    ASSERT_TRUE(lines >> id >> second.current >> second.voltage >> second.flux) << output;
    EXPECT_EQ(id, 2);
    EXPECT_NEAR(second.current, 0.0, 1e-12);
    EXPECT_NEAR(second.flux / coaxial_mutual_inductance(ring_radius, ring_radius, -z), 1.0, 1e-3);
  }
  layered(&mesh, false);
  for (bool circuit : {true, false}) {
    SCOPED_TRACE(circuit);
    std::string job = job_of(mesh, 2, false);
    if (!circuit) {
      job = loop_job(mesh, ring_radius, 1.0, 1.0);
      replace_once(job, R"("MAT_ID": 3, "MagneticProperty")",
                   R"("MAT_ID": 3, "POTENTIAL": 2, "MagneticProperty")");
      replace_once(job, R"("12_Geometry")",
                   R"("3_Potential_Gauge_Conditions": {"POTENTIAL": 3}, "12_Geometry")");
    }
    write_text_file(path("pre_geom"), ogrid_mesh_text(mesh.grid));
    write_text_file(path("job.json"), job);
    EXPECT_EQ(run_batch_job(folder()), 1);
    const std::string errors = read_text_file(path("stderr"));
    EXPECT_NE(errors.find(std::string("(MAT_ID 2, POTENTIAL region code 1) and ")),
              std::string::npos)
        << errors;
    EXPECT_NE(
        errors.find(
            std::string("(MAT_ID 3, region code 2) share a face: two scalar-potential regions of "
                        "different codes must not touch under POTENTIAL ") +
            (circuit ? "1" : "3") + " of block"),
        std::string::npos)
        << errors;
  }
}

// ---- Forces on coil elements ------------------------------------------------
namespace {

struct COIL_FORCE_ROW {
  int32_t series = 0;
  std::string kind;
  int32_t division = 0;
  double F[3] = {NAN, NAN, NAN};
};

// The rows of the last "*** COIL Forces" table of the listing.
std::vector<COIL_FORCE_ROW> coil_force_rows(const std::string& output) {
  std::vector<COIL_FORCE_ROW> rows;
  const size_t table = output.rfind("*** COIL Forces");
  if (table == std::string::npos) return rows;
  std::istringstream lines(output.substr(table));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    COIL_FORCE_ROW row;
    std::istringstream cells(line);
    if (!(cells >> row.series >> row.kind >> row.division >> row.F[0] >> row.F[1] >> row.F[2])) break;
    rows.push_back(row);
  }
  return rows;
}

// The job of coil_data_job with the force request: the COIL_FORCE post file
// in the native format and the COIL_FORCE object of the print block.
std::string coil_force_job(const LOOP_MESH& mesh, double mu, const std::string& sources,
                           const std::string& request, const std::string& prints = "") {
  std::string job = coil_data_job(mesh, sources);
  job.replace(job.find(R"("NONE"})"), 7, R"("NATIVE"}, "10_3_Post_Files": {"COIL_FORCE": 1})");
  const std::string print = R"("11_Print_Output": {)";
  job.replace(job.find(print), print.size(), print + prints + R"("COIL_FORCE": )" + request + ", ");
  const std::string iron = R"("MAT_ID": 3, "MagneticProperty": {"MU": 1000})";
  if (mu != 1000.0) {
    std::ostringstream m;
    m << R"("MAT_ID": 3, "MagneticProperty": {"MU": )" << mu << "}";
    job.replace(job.find(iron), iron.size(), m.str());
  }
  return job;
}

}  // namespace

// Pick-up entries in the field of a COIL source alone (air everywhere): the
// axial force on a loop coaxial with the field loop is I1 I2 dM/dz (M of
// coaxial filament loops by elliptic integrals, its derivative by central
// differences), with Gauss boxes of 3 and 5 points along each division;
// the force on a straight bar is I int dl x B of the loop's closed-form
// field along it (the bar's section is small enough to be a filament). A
// pick-up entry carries no field: it sees only the listed source. The rows
// of an entry are its divisions, numbered from 1, and add up to the whole
// force; the result document holds the same rows. Loops agree to 1e-7, the
// bar to 1.3e-6 (its section).
TEST_F(CoilSourceJobTest, ForcesOnPickUpLoopsAndBarsInTheFieldOfCoilElements) {
  const double unit = 0.01, current = 1000.0, R = 1.5 * unit;
  const LOOP_MESH mesh = loop_mesh(1, unit);
  std::ostringstream sources;
  sources.precision(17);
  const double L = 4 * unit, y = 0.5 * unit, h = 2 * unit, w = 5e-5;
  sources << R"({"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [
      {"type": "LOOP", "CURRENT": 1000, "RADIUS": )" << R << R"(, "CENTER_Z": 0},
      {"type": "LOOP-", "CURRENT": 200, "RADIUS": )" << unit << R"(, "CENTER_Z": )" << 0.8 * unit
          << R"(, "INTEG": {"NDIV": 4, "INT_XYZ": [1, 1, 3]}},
      {"type": "LOOP-", "CURRENT": -50, "RADIUS": )" << 2 * unit << R"(, "CENTER_Z": )" << -0.5 * unit
          << R"(, "INTEG": {"NDIV": 3, "INT_XYZ": [1, 1, 5]}},
      {"type": "GCE-", "CURRENT": 100, "S_XYZ": [)" << -L / 2 << ", " << y << ", " << h
          << R"(], "E_XYZ": [)" << L / 2 << ", " << y << ", " << h << R"(], "W1_XYZ": [0, )" << w
          << R"(, 0], "W2_XYZ": [0, 0, )" << w << R"(], "INTEG": {"NDIV": 4, "INT_XYZ": [2, 2, 6]}}]}})";
  auto dM_dz = [](double a, double b, double z) {
    const double e = 1e-6 * a;
    return (coaxial_mutual_inductance(a, b, z + e) - coaxial_mutual_inductance(a, b, z - e)) / (2 * e);
  };
  // x^ dx x B = (0, -Bz, By) dx along the bar.
  double bar[3] = {0, 0, 0};
  std::vector<double> xs, ws;
  gauss_legendre(64, -L / 2, L / 2, xs, ws);
  for (size_t i = 0; i < xs.size(); ++i) {
    const double r = std::hypot(xs[i], y);
    double Br, Bz;
    loop_b(R, current, r, h, &Br, &Bz);
    bar[1] -= 100 * ws[i] * Bz;
    bar[2] += 100 * ws[i] * Br * y / r;
  }
  struct Case {
    const char* kind;
    int32_t rows;
    double expected[3];
  };
  const Case cases[] = {{"LOOP", 4, {0, 0, current * 200 * dM_dz(R, unit, 0.8 * unit)}},
                        {"LOOP", 3, {0, 0, current * -50 * dM_dz(R, 2 * unit, -0.5 * unit)}},
                        {"GCE", 4, {bar[0], bar[1], bar[2]}}};
  const std::string job = coil_force_job(mesh, 1.0, sources.str(), R"({"COIL_SERIES": [1]})");
  const std::vector<COIL_FORCE_ROW> rows = coil_force_rows(run(ogrid_mesh_text(mesh.grid), job));
  ASSERT_EQ(rows.size(), 11u) << read_text_file(path("output"));
  // The listing's five digits are checked against the document's full ones.
  const std::string document = read_text_file(path("output.json"));
  Json::Value root;
  ASSERT_TRUE(Json::Reader().parse(document, root));
  const Json::Value& data = root["postData"]["coilForce"]["coilForceData"];
  ASSERT_EQ(data.size(), 11u) << document;
  size_t at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(at);
    double sum[3] = {0, 0, 0};
    for (int32_t k = 0; k < c.rows; ++k, ++at) {
      EXPECT_EQ(rows[at].series, 1);
      EXPECT_EQ(rows[at].kind, c.kind);
      EXPECT_EQ(rows[at].division, k + 1);
      EXPECT_EQ(data[static_cast<int>(at)]["coilType"].asString(), c.kind);
      EXPECT_EQ(data[static_cast<int>(at)]["divisionNum"].asInt(), k + 1);
      const char* names[3] = {"forceX", "forceY", "forceZ"};
      for (int32_t i = 0; i < 3; ++i) {
        const double F = data[static_cast<int>(at)][names[i]][0].asDouble();
        EXPECT_NEAR(rows[at].F[i], F, 1e-5 * std::fabs(F) + 1e-12);
        sum[i] += F;
      }
    }
    const double size = std::hypot(c.expected[0], c.expected[1], c.expected[2]);
    for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(sum[i], c.expected[i], 2e-5 * size) << c.kind << i;
  }
}

// A pick-up loop on the field loop over the permeable half-space, in the
// field of the iron's magnetization alone (MAT_IDS, the mirror images in x
// = 0 and y = 0 giving the whole half-space): the pull of the image,
// F = I I' dM/ds at s = 2 units, on the whole loop; the nodal force on the
// iron of the quarter model is the reaction, a quarter of it with the
// opposite sign. Relative errors against the image pull: m = 1, 2
// coil 2.0e-2, 5.2e-3; iron 1.5e-2, 4.7e-3 (about second order).
TEST_F(CoilSourceJobTest, ForceOnALoopOverIronIsThePullOfTheImageAndTheIronsReaction) {
  const double unit = 0.01, radius = 1.5 * unit, current = 1000.0, mu = 1000.0;
  const double image = (mu - 1) / (mu + 1), s = 2 * unit, h = 1e-3 * unit;
  const double dM = (coaxial_mutual_inductance(radius, radius, s + h) -
                     coaxial_mutual_inductance(radius, radius, s - h)) / (2 * h);
  const double reference = current * image * current * dM;
  std::ostringstream sources;
  sources.precision(17);
  sources << R"({"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [
      {"type": "LOOP", "CURRENT": 1000, "RADIUS": )" << radius << R"(, "CENTER_Z": 0},
      {"type": "LOOP-", "CURRENT": 1000, "RADIUS": )" << radius
          << R"(, "CENTER_Z": 0, "INTEG": {"NDIV": 2, "INT_XYZ": [1, 1, 2]}}]}})";
  double errors[2][2];
  for (int32_t m = 1; m <= 2; ++m) {
    SCOPED_TRACE(m);
    const LOOP_MESH mesh = loop_mesh(m, unit);
    const std::string job = coil_force_job(mesh, mu, sources.str(),
                                           R"({"X_SYMMETRY": 1, "Y_SYMMETRY": 1, "MAT_IDS": [3]})",
                                           R"("FORCE_NODAL": {"TYPE": 1}, )");
    const std::string output = run(ogrid_mesh_text(mesh.grid), job);
    const std::vector<COIL_FORCE_ROW> rows = coil_force_rows(output);
    ASSERT_EQ(rows.size(), 2u) << output;
    double F[3] = {0, 0, 0};
    for (const COIL_FORCE_ROW& row : rows)
      for (int32_t i = 0; i < 3; ++i) F[i] += row.F[i];
    const size_t table = output.find("*** Nodal force and torque in regions");
    ASSERT_NE(table, std::string::npos) << output;
    std::istringstream lines(output.substr(table));
    std::string line;
    double iron = NAN;
    while (std::getline(lines, line)) {
      std::istringstream row(line);
      std::string first;
      double fx, fy;
      if (row >> first && first == "3" && row >> fx >> fy >> iron) break;
    }
    errors[m - 1][0] = std::fabs(F[2] / reference - 1.0);
    errors[m - 1][1] = std::fabs(-4 * iron / reference - 1.0);
    EXPECT_LT(std::hypot(F[0], F[1]), 1e-3 * std::fabs(reference));
  }
  EXPECT_LT(errors[1][0], 1e-2);
  EXPECT_LT(errors[1][1], 1e-2);
  EXPECT_GT(errors[0][0] / errors[1][0], 2.0);
}

// The loop over a conducting half-space (sigma 3.5e7 S/m, mu_r 1) at
// 50 Hz, phases 0 and 60 degrees, the pick-up on the loop itself in the field of the half-space's
// eddy currents (MAT_IDS [3], the quarter model's images by X_SYMMETRY and
// Y_SYMMETRY): at each phase its force equals the reverse of the
// half-space's nodal force (action and reaction, both at that phase's
// currents), converging with the mesh (m = 1, 2: phase 0 4.1e-2, 1.3e-2;
// phase 60 4.4e-3, 9.3e-4), and at the current's peak the half-space repels
// the loop. Without the eddy currents' field the force would be zero
// (mu_r 1: no magnetization).
TEST_F(CoilSourceJobTest, ForceOfEddyCurrentsOnALoopIsTheReactionOnTheConductorAtAC) {
  const double unit = 0.01, radius = 1.5 * unit;
  std::ostringstream sources;
  sources.precision(17);
  sources << R"({"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [
      {"type": "LOOP", "CURRENT": 1000, "RADIUS": )" << radius << R"(, "CENTER_Z": 0},
      {"type": "LOOP-", "CURRENT": 1000, "RADIUS": )" << radius
          << R"(, "CENTER_Z": 0, "INTEG": {"NDIV": 2, "INT_XYZ": [1, 1, 2]}}]}})";
  double errors[2][2];
  for (int32_t m = 1; m <= 2; ++m) {
    SCOPED_TRACE(m);
    const LOOP_MESH mesh = loop_mesh(m, unit);
    std::string job = coil_force_job(mesh, 1.0, sources.str(),
                                     R"({"X_SYMMETRY": 1, "Y_SYMMETRY": 1, "MAT_IDS": [3]})",
                                     R"("FORCE_NODAL": {"TYPE": 1}, )");
    const std::string plate = R"("MAT_ID": 3, "MagneticProperty": {"MU": 1})";
    job.replace(job.find(plate), plate.size(),
                plate + R"(, "ElectricProperty": {"conductivity": {"SIGMA": 3.5e7}})");
    const std::string steps = R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},)";
    job.replace(job.find(steps), steps.size(),
                R"("8_2_Calculation_Frequency": {"FREQUENCY": 50, "INITIAL_PHASE": 0, "LAST_PHSE": 60, "PHASE_INTERVAL": 60},)");
    job.replace(job.find(R"("STATIC": 1)"), 11, R"("AC": 1)");
    const std::string function = R"({"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0})";
    job.replace(job.find(function), function.size(), R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1, "PHASE": 0})");
    const std::string output = run(ogrid_mesh_text(mesh.grid), job);
    // Per phase: the coil's rows after its heading, the half-space's row in
    // the nodal table after it.
    size_t from = 0;
    for (int32_t phase = 0; phase < 2; ++phase) {
      SCOPED_TRACE(phase);
      from = output.find("*** COIL Forces", from + 1);
      ASSERT_NE(from, std::string::npos) << output;
      const size_t next = output.find("*** COIL Forces", from + 1);
      const std::string part = output.substr(from, next == std::string::npos ? std::string::npos : next - from);
      const std::vector<COIL_FORCE_ROW> rows = coil_force_rows(part);
      ASSERT_EQ(rows.size(), 2u) << part;
      double F[3] = {0, 0, 0};
      for (const COIL_FORCE_ROW& row : rows)
        for (int32_t i = 0; i < 3; ++i) F[i] += row.F[i];
      // The nodal table of the same phase comes before its coil forces.
      const size_t table = output.rfind("*** Nodal force and torque in regions", from);
      ASSERT_NE(table, std::string::npos) << output;
      std::istringstream lines(output.substr(table, from - table));
      std::string line;
      double reaction = NAN;
      while (std::getline(lines, line)) {
        std::istringstream row(line);
        std::string first;
        double fx, fy;
        if (row >> first && first == "3" && row >> fx >> fy >> reaction) break;
      }
      // At the current's peak the in-phase part of the eddy currents pushes.
      if (phase == 0) {
        EXPECT_GT(F[2], 0.0);
      }
      EXPECT_LT(std::hypot(F[0], F[1]), 1e-3 * std::fabs(F[2]));
      errors[m - 1][phase] = std::fabs(-4 * reaction / F[2] - 1.0);
    }
  }
  for (int32_t phase = 0; phase < 2; ++phase) {
    EXPECT_LT(errors[1][phase], 3e-2);
    EXPECT_GT(errors[0][phase] / errors[1][phase], 2.0);
  }
}

// Requests the force pass could not honour end the job before the solve,
// saying what to change.
TEST_F(CoilSourceJobTest, CoilForceRequestsThatWouldListWrongForcesAreRefused) {
  const LOOP_MESH mesh = loop_mesh(1, 0.01);
  write_text_file(path("pre_geom"), ogrid_mesh_text(mesh.grid));
  const std::string field = R"({"type": "LOOP", "CURRENT": 1000, "RADIUS": 0.015, "CENTER_Z": 0})";
  const std::string pick_up =
      R"({"type": "LOOP-", "CURRENT": 1, "RADIUS": 0.01, "CENTER_Z": 0.005, "INTEG": {"NDIV": 2, "INT_XYZ": [1, 1, 2]}})";
  auto source = [](const std::string& data) {
    return R"({"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [)" + data + "]}}";
  };
  struct Case {
    const char* name;
    std::string job;
    const char* message;
  };
  std::string no_format = coil_force_job(mesh, 1.0, source(field + ", " + pick_up), R"({"COIL_SERIES": [1]})");
  no_format.replace(no_format.find(R"("NATIVE")"), 8, R"("NONE")");
  std::string both = coil_force_job(mesh, 1.0, source(field + ", " + pick_up), R"({"COIL_SERIES": [1]})",
                                    R"("B_INTEG": {"MAT_IDS": [3]}, )");
  const Case cases[] = {
      {"no post format", no_format, "choose a POST_DATA_FILE format"},
      {"no pick-up", coil_force_job(mesh, 1.0, source(field), R"({"COIL_SERIES": [1]})"),
       "no COIL source has an entry with divisions"},
      {"no field", coil_force_job(mesh, 1.0, source(field + ", " + pick_up), "{}"),
       "neither COIL_SERIES nor MAT_IDS is given"},
      {"unknown series", coil_force_job(mesh, 1.0, source(field + ", " + pick_up), R"({"COIL_SERIES": [4]})"),
       "COIL_SERIES 4 names no COIL source"},
      {"both requests", both, "COIL_FORCE and B_INTEG share one request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text_file(path("job.json"), c.job);
    EXPECT_NE(run_batch_job(folder()), 0);
    const std::string errors = read_text_file(path("console_err")) + read_text_file(path("stderr"));
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    EXPECT_EQ(read_text_file(path("output")).find("*** COIL Forces"), std::string::npos);
  }
}

// REGULARIZATION 1 removes from each coil's load vector the surface-gradient
// part of its tangential field on the region faces, which only the
// discretisation puts there and which the curl-curl system cannot absorb:
// the loop over air and over iron keeps its image field (the flux in the
// half-space and above it against the closed form, the same as without
// regularization to the latter's solve tolerance, since a gradient changes
// no flux: 5e-6 at ICCG_CONV 1e-6), and the
// regularized system solves to ICCG_CONV 1e-10, where the unregularized one
// stalls near 2e-9 and the job ends as not converged (exit code 3).
TEST_F(CoilSourceJobTest, RegularizedCoilVectorsKeepTheImageFieldAndSolveTightly) {
  const double unit = 0.01, radius = 1.5 * unit, current = 1000.0;
  const double heights[4] = {-1.0 * unit, -1.5 * unit, -2.0 * unit, 1.0 * unit};
  const double bounds[4] = {2e-3, 2e-3, 7e-3, 2e-3};
  const LOOP_MESH mesh = loop_mesh(2, unit);
  write_text_file(path("pre_geom"), ogrid_mesh_text(mesh.grid));
  auto job = [&](double mu, int32_t regularization, const char* tolerance) {
    std::string text = loop_job(mesh, radius, current, mu);
    // REGULARIZATION 2 writes its post file in the native format.
    if (regularization == 2)
      text.replace(text.find(R"("POST_DATA_FILE": "NONE")"), 24, R"("POST_DATA_FILE": "NATIVE")");
    const std::string at = R"("12_Geometry")";
    text.replace(text.find(at), at.size(),
                 R"("3_Potential_Gauge_Conditions": {"REGULARIZATION": )" + std::to_string(regularization) +
                     R"(}, "5_Convergence_Conditions": {"ICCG_CONV": )" + tolerance +
                     R"(, "MAX_ITERATIONS": 3000}, )" + at);
    write_text_file(path("job.json"), text);
    return run_batch_job(folder());
  };
  for (double mu : {1.0, 1000.0}) {
    SCOPED_TRACE(mu);
    const double below = 2 * mu / (1 + mu), image = (mu - 1) / (mu + 1);
    ASSERT_EQ(job(mu, 0, "1e-6"), 0) << read_text_file(path("console_err"));
    const std::vector<double> plain = flux_loop_table(read_text_file(path("output")));
    ASSERT_EQ(job(mu, 1, "1e-10"), 0) << read_text_file(path("console_err"));
    const std::string output = read_text_file(path("output"));
    EXPECT_NE(output.find("--- Calculation of regularization potential -----"), std::string::npos);
    const std::vector<double> flux = flux_loop_table(output);
    ASSERT_EQ(flux.size(), 4u) << output;
    ASSERT_EQ(plain.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(heights[i]);
      const double z = heights[i], side = 0.5 * unit;
      const double reference = z < 0 ? below * loop_square_flux(radius, current, side, z)
                                     : loop_square_flux(radius, current, side, z) +
                                           image * loop_square_flux(radius, current, side, z + 2 * unit);
      EXPECT_LT(std::fabs(flux[i] / reference - 1.0), bounds[i]);
      EXPECT_NEAR(flux[i] / plain[i], 1.0, 2e-5);
    }
    // REGULARIZATION 2 solves the same system and writes the potential of
    // the last solve: the region's faces, the field at each face centre
    // (the native element block, a row per face numbered above 1000000)
    // and the potential at its nodes (the node block), some of it not
    // zero.
    ASSERT_EQ(job(mu, 2, "1e-10"), 0) << read_text_file(path("console_err"));
    const std::vector<double> written = flux_loop_table(read_text_file(path("output")));
    ASSERT_EQ(written.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(written[i], flux[i], 1e-12 * std::fabs(flux[i]));
    const std::string post = read_text_file(path("regularization"));
    const size_t fields = post.find("\nEVAL"), potential = post.find("\nSTRE");
    ASSERT_NE(fields, std::string::npos) << post.substr(post.size() > 2000 ? post.size() - 2000 : 0);
    ASSERT_NE(potential, std::string::npos);
    auto block_rows = [&](size_t at, int32_t columns, int32_t* nonzero) {
      std::istringstream rows(post.substr(at + 1));
      std::string line;
      std::getline(rows, line);
      int32_t count = 0;
      for (int32_t id; std::getline(rows, line);) {
        std::istringstream cells(line);
        if (!(cells >> id) || id < 1) break;
        for (int32_t k = 0; k < columns; ++k) {
          double v = NAN;
          cells >> v;
          EXPECT_TRUE(std::isfinite(v)) << line;
          if (v != 0.0) ++*nonzero;
        }
        if (columns == 4) {
          EXPECT_GT(id, 1000000) << line;
        }
        ++count;
      }
      return count;
    };
    int32_t nonzero_fields = 0, nonzero_potentials = 0;
    EXPECT_GT(block_rows(fields, 4, &nonzero_fields), 0);
    EXPECT_GT(block_rows(potential, 1, &nonzero_potentials), 0);
    EXPECT_GT(nonzero_fields, 0);
    EXPECT_GT(nonzero_potentials, 0);
    EXPECT_EQ(job(mu, 0, "1e-10"), 3);
    EXPECT_NE(read_text_file(path("console_err")).find("did not converge"), std::string::npos);
  }
}

// A ring of n = 8 hexahedral sectors (radii 13 to 17 mm, 4 mm high) as a
// meshed pick-up coil, 3 A counter-clockwise, in the uniform field Bz =
// 0.5 T of a UNIF source: once as a MESH- entry of the sectors of
// "COIL_geom", once as eight BRICK- entries of the same sectors. The force
// on each sector (COIL_FORCE, one row per hexahedron) is I l x B with l
// the mean chord 2 sin(pi / n) (a + b) / 2: outward along the sector's
// bisector (the ring is stretched, as a loop whose moment is along the
// field), the ring's net force zero, exact with two Gauss points. The
// element rows of the "COIL_force" LFOR record carry the same |F| by
// hexahedron number.
TEST_F(CoilSourceJobTest, MeshedPickUpRingFeelsTheHoopForceOfAUniformField) {
  const int32_t n = 8;
  const double a = 0.013, b = 0.017, z0 = -0.002, z1 = 0.002, I = 3.0, B = 0.5;
  const LOOP_MESH mesh = loop_mesh(1, 0.01);
  write_text_file(path("COIL_geom"), ring_coil_mesh(n, a, b, z0, z1));
  std::ostringstream bricks;
  bricks.precision(17);
  const double r[4] = {a, b, b, a}, z[4] = {z0, z0, z1, z1};
  for (int32_t k = 0; k < n; ++k) {
    bricks << (k > 0 ? ", " : "") << R"({"type": "BRICK-", "CURRENT": )" << I;
    for (int32_t face = 0; face < 2; ++face) {
      const double phi = 2 * M_PI * (k + face) / n;
      for (int32_t c = 0; c < 4; ++c)
        bricks << R"(, ")" << (face == 0 ? "S" : "E") << c + 1 << R"(_XYZ": [)" << r[c] * std::cos(phi)
               << ", " << r[c] * std::sin(phi) << ", " << z[c] << "]";
    }
    bricks << R"(, "INTEG": {"NDIV": 1, "INT_XYZ": [2, 2, 2]}})";
  }
  const std::string sources =
      R"({"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [{"type": "UNIF", "B_XYZ": [0, 0, 0.5]}]}},
      {"COIL": {"SERIES_ID": 2, "TIME_ID": 1, "data": [{"type": "MESH-", "CURRENT": 3, "MESH_ID": 5,
        "INTEG": {"NDIV": 4, "INT_XYZ": [2, 2, 2]}}]}},
      {"COIL": {"SERIES_ID": 3, "TIME_ID": 1, "data": [)" + bricks.str() + "]}}";
  const std::string job = coil_force_job(mesh, 1.0, sources, R"({"COIL_SERIES": [1]})");
  const std::string output = run(ogrid_mesh_text(mesh.grid), job);
  const double hoop = I * B * 2 * std::sin(M_PI / n) * (a + b) / 2;
  const std::vector<COIL_FORCE_ROW> rows = coil_force_rows(output);
  ASSERT_EQ(rows.size(), 2u * n) << output;
  Json::Value root;
  ASSERT_TRUE(Json::Reader().parse(read_text_file(path("output.json")), root));
  const Json::Value& data = root["postData"]["coilForce"]["coilForceData"];
  ASSERT_EQ(data.size(), 2u * n);
  for (int32_t k = 0; k < 2 * n; ++k) {
    SCOPED_TRACE(k);
    // The MESH- entry numbers its sectors 1 to 8; each BRICK- entry has one.
    EXPECT_EQ(rows[k].series, k < n ? 2 : 3);
    EXPECT_EQ(rows[k].kind, "MESH");
    EXPECT_EQ(rows[k].division, k < n ? k + 1 : 1);
    const double bisector = M_PI * (2 * (k % n) + 1) / n;
    const double expected[3] = {hoop * std::cos(bisector), hoop * std::sin(bisector), 0.0};
    const char* names[3] = {"forceX", "forceY", "forceZ"};
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_NEAR(data[k][names[i]][0].asDouble(), expected[i], 1e-9 * hoop) << names[i];
  }

  // "COIL_force": the LFOR record's rows of the MESH- sectors (numbers 1 to
  // 8 of the coil mesh) and of the bricks (each its hexahedron 1), |F| the
  // hoop force.
  std::istringstream record(read_text_file(path("COIL_force")));
  std::string line;
  int32_t element_rows = 0;
  while (std::getline(record, line)) {
    std::istringstream cells(line);
    int32_t number = 0;
    double F[4];
    if (!(cells >> number >> F[0] >> F[1] >> F[2] >> F[3]) || number < 1) continue;
    std::string rest;
    if (cells >> rest) continue;
    EXPECT_NEAR(F[3], hoop, 1e-4 * hoop) << line;
    ++element_rows;
  }
  EXPECT_EQ(element_rows, 2 * n) << read_text_file(path("COIL_force"));
}

// ---- POTENTIAL 4: the conductors' current under the coil's own field -------
//
// A filament loop (radius 1.5 units, 0.5 unit above the disc's top) ramped
// at dI/dt over the disc of disc_mesh. Under POTENTIAL 4 the conductor
// carries node potentials only and the current is sigma (-dA/dt - grad V),
// A the coil's own potential: the run leaves out the eddy currents' own
// field. By symmetry no charge gathers, V = 0 and E = -dI/dt a_phi, so the
// quarter disc's loss is sigma (dI/dt)^2 (pi / 2) int int a_phi^2 r dr dz,
// a the potential per unit current.
std::string dc_coil_job(const OGRID& g, double unit, double sigma, double rate, int32_t potential,
                        const std::string& extra = "") {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {"STATIC": 0, "TRANSIENT": 1},
    "3_Potential_Gauge_Conditions": {"POTENTIAL": )"
      << potential << R"(},
    "5_Convergence_Conditions": {"THETA": 1},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [2], "DELTA_TIME": [1e-3]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 2, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"HEAT": 1)"
      << extra << R"(},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7,
      "DIRICHLET_PLANE": {"CXYZ": [[1, 0, 0, 0, 0], [0, 1, 0, 0, 0]]}},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 1},
       "ElectricProperty": {"conductivity": {"SIGMA": )"
      << sigma << R"(}}}]},
    "17_Field_Source": [{"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [
      {"type": "LOOP", "CURRENT": 1, "RADIUS": )"
      << 1.5 * unit << R"(, "CENTER_Z": 0}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 0, "C1": )"
      << rate << R"(, "TEXP": 0}]})";
  (void)g;
  return out.str();
}

// The same job driven by a race-track (straight parts 2 units, half circles
// of mean radius 1.5 units, section 1 x 1 unit, centred 0.5 unit above the
// disc's top) in place of the loop.
std::string dc_race_track_job(const OGRID& g, double unit, double sigma, double rate, int32_t potential) {
  std::string job = dc_coil_job(g, unit, sigma, rate, potential);
  std::ostringstream race;
  race.precision(17);
  race << R"({"type": "RACE", "CURRENT": 1, "XYZ": [0, 0, )" << 0.5 * unit << R"(], "A": )" << unit
       << R"(, "R": )" << 1.5 * unit << R"(, "W": )" << unit << R"(, "H": )" << unit << "}";
  const size_t from = job.find(R"({"type": "LOOP")");
  job.replace(from, job.find('}', from) + 1 - from, race.str());
  return job;
}

// The quarter disc (r < 3, -1.5 < z < -0.5 units; the loop at z = 0) under
// a loop current rising at rate: its loss with V = 0.
double dc_disc_loss(double unit, double sigma, double rate) {
  std::vector<double> r, wr, z, wz;
  double loss = 0.0;
  // The integrand is smooth over the disc: 3 x 2 panels of 16 points.
  for (int32_t pr = 0; pr < 3; ++pr)
    for (int32_t pz = 0; pz < 2; ++pz) {
      gauss_legendre(16, pr * unit, (pr + 1) * unit, r, wr);
      gauss_legendre(16, (-1.5 + 0.5 * pz) * unit, (-1.0 + 0.5 * pz) * unit, z, wz);
      for (size_t i = 0; i < r.size(); ++i)
        for (size_t k = 0; k < z.size(); ++k) {
          const double a = loop_a_phi(1.5 * unit, 1.0, r[i], z[k]);
          loss += wr[i] * wz[k] * r[i] * a * a;
        }
    }
  return sigma * rate * rate * 0.5 * M_PI * loss;
}

TEST_F(CoilSourceJobTest, UnderPotential4ARampedLoopDrivesTheDiscsCurrentByItsOwnField) {
  const double unit = 0.01, sigma = 3.5e7, rate = 1e4;
  const double expected = dc_disc_loss(unit, sigma, rate);
  double loss[2] = {0, 0};
  for (int32_t m = 1; m <= 2; ++m) {
    SCOPED_TRACE(m);
    const OGRID g = disc_mesh(m, unit, 15);
    const std::string output = run(ogrid_mesh_text(g), dc_coil_job(g, unit, sigma, rate, 4));
    const std::vector<double> heat = values_after(output, "Total Joule heatin loss in regions", 1);
    ASSERT_EQ(heat.size(), 2u) << output;
    // A linear ramp: the same current at both steps.
    EXPECT_NEAR(heat[1], heat[0], 1e-9 * heat[0]);
    loss[m - 1] = heat[1];
  }
  const double e1 = loss[0] / expected - 1, e2 = loss[1] / expected - 1;
  std::printf("dc loss %.6e %.6e expected %.6e (errors %.3e %.3e)\n", loss[0], loss[1], expected, e1, e2);
  EXPECT_LT(std::fabs(e2), 1e-2);
  EXPECT_GT(std::fabs(e1 / e2), 3.0);
}

// A race-track over the round disc: its field is not round, charge gathers
// at the rim and grad V carries a part of the current, which only a right
// load vector balances. Under a steady ramp the eddy currents are steady, so
// their own field does not change and adds nothing to E: the full A-V
// formulation (POTENTIAL 2) gives the same loss once its start-up (mu0 sigma
// d^2 = 1.3e-6 s at 1e4 S/m) has passed. Gaps P4 / P2 - 1: m = 1, 3.0e-3;
// m = 2, 7.8e-4 (both forms share the conductor's mesh; their coil fields
// differ in discretisation).
TEST_F(CoilSourceJobTest, UnderPotential4ARaceTrackOverTheDiscLosesWhatTheFullFormulationLoses) {
  const double unit = 0.01, sigma = 1e5, rate = 1e4;
  double gap[2] = {0, 0};
  for (int32_t m = 1; m <= 2; ++m) {
    SCOPED_TRACE(m);
    const OGRID g = disc_mesh(m, unit, 15);
    double loss[2] = {0, 0};
    for (int32_t k = 0; k < 2; ++k) {
      SCOPED_TRACE(k == 0 ? "POTENTIAL 4" : "POTENTIAL 0");
      const std::string output = run(ogrid_mesh_text(g), dc_race_track_job(g, unit, sigma, rate, k == 0 ? 4 : 0));
      const std::vector<double> heat = values_after(output, "Total Joule heatin loss in regions", 1);
      ASSERT_EQ(heat.size(), 2u) << output;
      loss[k] = heat[1];
    }
    gap[m - 1] = loss[0] / loss[1] - 1;
    std::printf("race-track loss P4 %.6e P0 %.6e gap %.3e\n", loss[0], loss[1], gap[m - 1]);
  }
  EXPECT_LT(std::fabs(gap[1]), 2e-3);
  EXPECT_GT(std::fabs(gap[0] / gap[1]), 2.5);
}

// The race-track job of POTENTIAL 4 as another analysis: analysis holds the
// keys of block 2, steps the step or frequency block, function the time
// function's keys after its TIME_ID.
std::string dc_race_track_as(std::string job, const std::string& analysis, const std::string& steps,
                             const std::string& function) {
  const auto swap = [&job](const std::string& from_key, char close, const std::string& to) {
    const size_t from = job.find(from_key);
    job.replace(from, job.find(close, from) + 1 - from, to);
  };
  swap(R"("STATIC": 0)", '}', analysis + "}");
  swap(R"("8_Calculation_Step")", '}', steps);
  swap(R"("OPTION": 0)", '}', function + "}");
  return job;
}

// Under POTENTIAL 4 an AC run solves the node potentials of the transient
// step for the coil's rate at each instant, so the race-track over the disc
// (whose rim gathers charge: grad V carries a part of the current) loses at
// the phase phi sin^2 (phi + PHASE) times the transient loss under a ramp at
// omega times the phasor's amplitude: its node potentials are in phase with
// the coil's rate (node potentials a factor omega off, as from the phasor of the
// amplitude in place of its rate, move the loss by 0.8 %).
TEST_F(CoilSourceJobTest, UnderPotential4AnACRunLosesAtEachPhaseWhatARampAtThatRateLoses) {
  const double unit = 0.01, sigma = 3.5e7, omega = 2.0 * M_PI * 50.0;
  const OGRID g = disc_mesh(1, unit, 15);
  const std::string job = dc_race_track_job(g, unit, sigma, 1.0, 4);
  const auto losses = [&](const std::string& analysis, const std::string& step_block,
                          const std::string& function, size_t count) {
    const std::string output = run(ogrid_mesh_text(g), dc_race_track_as(job, analysis, step_block, function));
    const std::vector<double> heat = values_after(output, "Total Joule heatin loss in regions", 1);
    EXPECT_EQ(heat.size(), count) << output;
    return heat;
  };
  std::ostringstream ramp;
  ramp.precision(17);
  ramp << R"("OPTION": 0, "C0": 0, "C1": )" << omega << R"(, "TEXP": 0)";
  const std::vector<double> at_rate =
      losses(R"("STATIC": 0, "TRANSIENT": 1)",
             R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [2], "DELTA_TIME": [1e-3]})",
             ramp.str(), 2);
  const std::vector<double> ac =
      losses(R"("AC": 1)",
             R"("8_2_Calculation_Frequency": {"FREQUENCY": 50, "INITIAL_PHASE": 0, "LAST_PHSE": 90, "PHASE_INTERVAL": 30})",
             R"("OPTION": 2, "AMPLITUDE": 1, "PHASE": 30)", 4);
  if (at_rate.size() != 2 || ac.size() != 4) return;
  const double peak = at_rate[1];
  for (size_t k = 0; k < 4; ++k) {
    const double s = std::sin(static_cast<double>(k + 1) * M_PI / 6.0);
    // The listing gives five digits.
    EXPECT_NEAR(ac[k], s * s * peak, 1e-4 * peak) << "phase " << 30 * k;
  }
}

// Under POTENTIAL 4 a static run solves for nothing, and a magnetic law the
// coil's free-space field never meets would be passed over: both end the
// job before the solve, naming what to change.
TEST_F(CoilSourceJobTest, UnderPotential4WhatTheRunWouldPassOverIsRefused) {
  const double unit = 0.01;
  const OGRID g = disc_mesh(1, unit, 15);
  struct Case {
    const char* name;
    std::string from, to;
    const char* says;
  };
  const Case cases[] = {
      {"a static run", R"("STATIC": 0, "TRANSIENT": 1)", R"("STATIC": 1)",
       "a static run drives no current in the conductors"},
      {"a permeable disc", R"({"MAT_ID": 3, "MagneticProperty": {"MU": 1})",
       R"({"MAT_ID": 3, "MagneticProperty": {"MU": 1000})",
       "has a permeability other than that of air (MU 1), which the run would leave out"},
      {"an iron curve in the air", R"({"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}})",
       R"({"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"BH_CURVE_ID": 1}})",
       "has a nonlinear or anisotropic magnetic law"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string job = dc_race_track_job(g, unit, 1e5, 1e4, 4);
    const size_t at = job.find(c.from);
    ASSERT_NE(at, std::string::npos);
    job.replace(at, c.from.size(), c.to);
    // A linear run takes a curve's material as air: the curve needs NON_LINEAR.
    if (c.to.find("BH_CURVE_ID") != std::string::npos) {
      job.insert(job.find('{') + 1,
                 R"("20_BH_Curve": [{"BH_CURVE_ID": 1, "data": {"H": [0, 1000, 1e6], "B": [0, 1.2, 2.5]}}],)");
      job.replace(job.find(R"("TRANSIENT": 1)"), 14, R"("TRANSIENT": 1, "NON_LINEAR": 1)");
    }
    write_text_file(path("pre_geom"), ogrid_mesh_text(g));
    write_text_file(path("job.json"), job);
    EXPECT_EQ(run_batch_job(folder()), 2);
    const std::string message = read_text_file(path("stderr"));
    EXPECT_NE(message.find("COIL SERIES_ID 1: under POTENTIAL 4"), std::string::npos) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
}
