// Whole jobs on round geometry (quarter-cylinder O-grid meshes) checked
// against closed forms: the field on the axis of a finite thick solenoid in
// air; a conducting rod in an infinitely long solenoid, the field diffusing
// into it after a current step, and its field and Joule loss at AC.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/gauss_legendre.h"
#include "support/job_fixture.h"
#include "support/ogrid_mesh.h"

namespace {

using complex = std::complex<double>;
constexpr double mu0 = 4e-7 * M_PI;

// ---- The finite thick solenoid ------------------------------------------
//
// Current density J (anticlockwise seen from +z) between the radii a and b
// and the heights z1 and z2. On the axis, summing the loops' fields
// mu0 I r^2 / (2 (r^2 + u^2)^(3/2)) over r and over z, with
// int_a^b dr / sqrt(r^2 + u^2) = ln((b + sqrt(b^2 + u^2)) / (a + sqrt(a^2 + u^2))):
//   Bz(z) = mu0 J / 2 [F(z - z1) - F(z - z2)],  F(u) = u ln(...)
// F is odd and grows with u, so Bz > 0 between the ends and tends, for a thin
// winding (b - a) J = K, to the sheet's mu0 K / 2 [cos + cos].
struct THICK_SOLENOID {
  double a, b, z1, z2, J;
};

complex axis_term(const THICK_SOLENOID& s, complex u) {
  return u * std::log((s.b + std::sqrt(s.b * s.b + u * u)) / (s.a + std::sqrt(s.a * s.a + u * u)));
}

// Bz on the axis at z, continued to complex z.
complex axis_field(const THICK_SOLENOID& s, complex z) {
  return 0.5 * mu0 * s.J * (axis_term(s, z - s.z1) - axis_term(s, z - s.z2));
}

// Bz off the axis inside the bore, where it is an axisymmetric harmonic
// function: Whittaker's integral of its axis values,
//   Bz(r, z) = 1/pi int_0^pi Bz(0, z + i r cos t) dt,
// by the midpoint rule, exponentially accurate for the periodic integrand;
// the continuation has no branch point while r < a.
double bore_field(const THICK_SOLENOID& s, double r, double z) {
  constexpr int32_t n = 64;
  double sum = 0.0;
  for (int32_t k = 0; k < n; ++k)
    sum += axis_field(s, complex(z, r * std::cos(M_PI * (k + 0.5) / n))).real();
  return sum / n;
}

// The flux of Bz through the square [0, c]^2 at height z.
double square_flux(const THICK_SOLENOID& s, double c, double z) {
  std::vector<double> x, w;
  gauss_legendre(12, 0.0, c, x, w);
  double flux = 0.0;
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = 0; j < x.size(); ++j)
      flux += w[i] * w[j] * bore_field(s, std::hypot(x[i], x[j]), z);
  return flux;
}

// The winding (material 1) between radii 1 and 2 units and heights -2 and 2
// in air (material 2); unit 1 cm. One eighth of it is meshed (x, y, z >= 0):
// B.n = 0 on the planes x = 0 and y = 0 and far outside (FAR_BOUNDARY_CONDITION
// 0), H.t = 0 on the plane z = 0 (a Neumann plane). The winding's faces are
// surface-defined coil faces, u = 0 on its inner face (11) and s on its outer
// (13), v = 0 on z = 0 (14) and K on z = 2 (12), so J = grad v x grad u
// circulates about z with the coil's current through every cut of half the
// winding. The air reaches 60 units, in cells that grow away from the
// winding: at 60 units the boundary's own error is about 2e-5 (it falls as
// the distance cubed, as a dipole's). Node layers and rings of the coarse
// mesh split in m.
struct FINITE_SOLENOID_MESH {
  OGRID grid;
  std::vector<int32_t> loop_layers;  // the layers at z = 0, 1, 2, 3 units
};

FINITE_SOLENOID_MESH finite_solenoid_mesh(int32_t m, double unit) {
  const std::vector<double> far = {2, 2.5, 3, 4, 5.5, 7.5, 10.5, 15, 21, 30, 42, 60};
  FINITE_SOLENOID_MESH mesh;
  OGRID& g = mesh.grid;
  g.core = 0.5 * unit;
  g.core_cells = 4 * m;
  g.blend_cells = 2 * m;
  std::vector<double> radii = subdivided({1, 2}, 4 * m), outside = subdivided(far, m);
  radii.insert(radii.end(), outside.begin() + 1, outside.end());
  std::vector<double> heights = subdivided({0, 2}, 8 * m);
  heights.insert(heights.end(), outside.begin() + 1, outside.end());
  for (double& r : radii) r *= unit;
  for (double& z : heights) z *= unit;
  g.radii = radii;
  g.heights = heights;
  g.material = [unit](double r, double z) {
    return r > unit && r < 2 * unit && z < 2 * unit ? 1 : 2;
  };
  mesh.loop_layers = {0, 4 * m, 8 * m, 10 * m};
  return mesh;
}

std::string finite_solenoid_job(const FINITE_SOLENOID_MESH& mesh, double current) {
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
      "NEUMANN_PLANE": {"CXYZ": [[0, 0, 1, 0, 0]]}},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1}}, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [{"SDEFCOIL": {"SERIES_ID": 1, "data": [{"MAT_ID": 1,
      "SMAT_IDS": [11, 12, 13, 14], "CURRENT": )"
      << current << R"(}]}}],
    "18_Time_Function": []})";
  return out.str();
}

class RoundCoilJobTest : public JobFolderTest {
 protected:
  std::string run(const std::string& mesh, const std::string& job) {
    write_text_file(path("pre_geom"), mesh);
    write_text_file(path("job.json"), job);
    EXPECT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
    return read_text_file(path("output"));
  }
};

TEST_F(RoundCoilJobTest, FiniteThickSolenoidHasTheClosedFormFieldOnItsAxis) {
  const double unit = 0.01, J = 1e6;
  const THICK_SOLENOID exact{unit, 2 * unit, -2 * unit, 2 * unit, J};
  // Half the winding's section carries the coil's current.
  const double current = J * unit * 2 * unit;
  const double side = 0.5 * unit, heights[4] = {0, unit, 2 * unit, 3 * unit};
  std::vector<std::vector<double>> errors;
  for (int32_t m : {1, 2}) {
    SCOPED_TRACE(m);
    const FINITE_SOLENOID_MESH mesh = finite_solenoid_mesh(m, unit);
    const std::string output =
        run(ogrid_mesh_text(mesh.grid, {{1, 11, 12, 13, 14}}), finite_solenoid_job(mesh, current));
    const std::vector<double> flux = flux_loop_table(output);
    ASSERT_EQ(flux.size(), 4u) << output;
    errors.emplace_back();
    for (size_t i = 0; i < 4; ++i) {
      const double reference = square_flux(exact, side, heights[i]);
      errors.back().push_back(std::fabs(flux[i] / reference - 1.0));
    }
  }
  // Relative errors at z = 0, 1, 2, 3 units: h = 2.5 mm in the winding,
  // 1.4e-3 6.8e-4 2.0e-3 3.4e-2; h = 1.25 mm, 3.1e-4 1.4e-4 5.4e-4 8.8e-3
  // (ratios 4.4 4.9 3.6 3.9: second order). The far boundary at 60 units
  // adds about 2e-5 (1.5e-4 at 30 units; it falls as the distance cubed).
  const double bounds[4] = {5e-4, 5e-4, 1e-3, 1.2e-2};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_LT(errors[1][i], bounds[i]) << heights[i];
    EXPECT_GT(errors[0][i] / errors[1][i], 3.0) << heights[i];
  }
}

// The same winding whole in z in a small air box, a quarter of it meshed
// (x, y >= 0, B.n = 0 on both planes): air to `reach` units, the outer
// boundary closed (FAR_BOUNDARY_CONDITION 0, B.n = 0) or open through the
// far boundary centred on the winding (FAR_BOUNDARY_CONDITION 2). Layers at
// z = 0, 1, 2, 3 units for the loops.
FINITE_SOLENOID_MESH whole_solenoid_mesh(int32_t m, double unit, const std::vector<double>& reach) {
  FINITE_SOLENOID_MESH mesh;
  OGRID& g = mesh.grid;
  g.core = 0.5 * unit;
  g.core_cells = 4 * m;
  g.blend_cells = 2 * m;
  std::vector<double> radii = subdivided({1, 2}, 4 * m), outside = subdivided(reach, m);
  radii.insert(radii.end(), outside.begin() + 1, outside.end());
  std::vector<double> upper = subdivided({0, 2}, 8 * m);
  upper.insert(upper.end(), outside.begin() + 1, outside.end());
  std::vector<double> heights;
  for (size_t k = upper.size(); k-- > 1;) heights.push_back(-upper[k]);
  heights.insert(heights.end(), upper.begin(), upper.end());
  for (double& r : radii) r *= unit;
  for (double& z : heights) z *= unit;
  g.radii = radii;
  g.heights = heights;
  g.material = [unit](double r, double z) {
    return r > unit && r < 2 * unit && std::fabs(z) < 2 * unit ? 1 : 2;
  };
  const int32_t middle = static_cast<int32_t>(upper.size()) - 1;
  mesh.loop_layers = {middle, middle + 4 * m, middle + 8 * m, middle + 10 * m};
  return mesh;
}

std::string whole_solenoid_job(const FINITE_SOLENOID_MESH& mesh, double current, int32_t far) {
  std::string job = finite_solenoid_job(mesh, current);
  const std::string closed = R"("FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-6,
      "NEUMANN_PLANE": {"CXYZ": [[0, 0, 1, 0, 0]]}})";
  const std::string planes = R"("DISTANCE_JUDGE": 1e-6,
      "DIRICHLET_PLANE": {"CXYZ": [[1, 0, 0, 0, 0], [0, 1, 0, 0, 0]]}})";
  const std::string open = far == 2 ? R"("FAR_BOUNDARY_CONDITION": 2,
      "INFINITE_BOUNDARY_CONDITION": {"NO_BE_TERMS": 3, "BE_CENTER": [0, 0, 0]}, )"
                                    : R"("FAR_BOUNDARY_CONDITION": 0, )";
  const size_t at = job.find(closed);
  if (at == std::string::npos) return "";
  return job.replace(at, closed.size(), open + planes);
}

// Air to 4 units (twice the winding's radius): closed, the flux misses by
// 7 to 32 per cent; open through the far boundary it is within the mesh's
// own error (1.7e-3 1.1e-3 1.0e-3 3.0e-2 at z = 0, 1, 2, 3 units, as the
// 60-unit closed box: 1.4e-3 6.8e-4 2.0e-3 3.4e-2 on the eighth model), and
// agrees with the same winding closed at 60 units.
TEST_F(RoundCoilJobTest, FarBoundaryInASmallBoxGivesTheFieldOfTheOpenSpace) {
  const double unit = 0.01, J = 1e6;
  const THICK_SOLENOID exact{unit, 2 * unit, -2 * unit, 2 * unit, J};
  const double current = J * unit * 4 * unit;
  const double side = 0.5 * unit, heights[4] = {0, unit, 2 * unit, 3 * unit};
  struct Case {
    const char* name;
    std::vector<double> reach;
    int32_t far;
  };
  const Case cases[] = {{"small box, closed", {2, 2.5, 3, 4}, 0},
                        {"small box, far boundary", {2, 2.5, 3, 4}, 2},
                        {"large box, closed", {2, 2.5, 3, 4, 5.5, 7.5, 10.5, 15, 21, 30, 42, 60}, 0}};
  std::vector<double> flux[3], error[3];
  for (int32_t c = 0; c < 3; ++c) {
    SCOPED_TRACE(cases[c].name);
    const FINITE_SOLENOID_MESH mesh = whole_solenoid_mesh(1, unit, cases[c].reach);
    const std::string job = whole_solenoid_job(mesh, current, cases[c].far);
    ASSERT_FALSE(job.empty());
    flux[c] = flux_loop_table(run(ogrid_mesh_text(mesh.grid, {{1, 11, 12, 13, 14}}), job));
    ASSERT_EQ(flux[c].size(), 4u);
    for (size_t i = 0; i < 4; ++i) error[c].push_back(std::fabs(flux[c][i] / square_flux(exact, side, heights[i]) - 1));
  }
  const double bounds[4] = {3e-3, 3e-3, 3e-3, 4e-2};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(heights[i]);
    EXPECT_LT(error[1][i], bounds[i]);
    // Beyond the winding's end the mesh's own error is the larger share.
    EXPECT_GT(error[0][i], (i < 3 ? 20 : 5) * error[1][i]);
    EXPECT_NEAR(flux[1][i] / flux[2][i], 1.0, i < 3 ? 3e-3 : 1e-2);
  }
}

// The eighth model of the winding (H.t = 0 on the plane z = 0 through
// BE_CENTER, B.n = 0 on x = 0 and y = 0) in the small box with the far
// boundary: the faces of the Neumann plane are no outer faces, and the
// far-boundary terms of the edges and nodes on its rim take the natural
// condition there, so the flux is the open-space one as for the whole model
// (every far-boundary unknown of the rim sits in the matrices of the outer
// faces next to the plane).
TEST_F(RoundCoilJobTest, FarBoundaryTakesASymmetryPlaneOfTheNormalFieldThroughItsCentre) {
  const double unit = 0.01, J = 1e6;
  const THICK_SOLENOID exact{unit, 2 * unit, -2 * unit, 2 * unit, J};
  const double current = J * unit * 2 * unit;
  const double side = 0.5 * unit, heights[4] = {0, unit, 2 * unit, 3 * unit};
  FINITE_SOLENOID_MESH mesh = finite_solenoid_mesh(1, unit);
  // Air to 4 units only.
  mesh.grid.radii.resize(mesh.grid.radii.size() - 8);
  mesh.grid.heights.resize(mesh.grid.heights.size() - 8);
  ASSERT_NEAR(mesh.grid.radii.back(), 4 * unit, 1e-12);
  ASSERT_NEAR(mesh.grid.heights.back(), 4 * unit, 1e-12);
  std::string job = finite_solenoid_job(mesh, current);
  const std::string closed = R"("FAR_BOUNDARY_CONDITION": 0,)";
  const size_t at = job.find(closed);
  ASSERT_NE(at, std::string::npos);
  job.replace(at, closed.size(), R"("FAR_BOUNDARY_CONDITION": 2,
      "INFINITE_BOUNDARY_CONDITION": {"NO_BE_TERMS": 3, "BE_CENTER": [0, 0, 0]},
      "DIRICHLET_PLANE": {"CXYZ": [[1, 0, 0, 0, 0], [0, 1, 0, 0, 0]]},)");
  const std::vector<double> flux = flux_loop_table(run(ogrid_mesh_text(mesh.grid, {{1, 11, 12, 13, 14}}), job));
  ASSERT_EQ(flux.size(), 4u);
  // 1.7e-3 1.1e-3 1.0e-3 3.0e-2 at z = 0, 1, 2, 3 units, as the whole model.
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(flux[i] / square_flux(exact, side, heights[i]), 1.0, i < 3 ? 3e-3 : 4e-2) << heights[i];
}

// ---- The conducting rod in an infinitely long solenoid ------------------
//
// A rod of radius a (material 3) in a winding (material 1) between radii r1
// and r2, air (material 2) between them and outside to r3; the rod's surface
// is the first circle of nodes, so that ring g.blend_cells. One layer of
// height H. H.t = 0 on the layer's planes makes the solenoid infinite, and on
// the outer cylinder, where B is zero; B.n = 0 on the planes of symmetry
// x = 0 and y = 0 (DIRICHLET_PLANE). The winding carries its current I once
// round per height H, so B = mu0 I / H between rod and winding.
struct ROD_IN_SOLENOID {
  double unit;  // a = 1, r1 = 1.5, r2 = 2, r3 = 2.5 units
  int32_t m;    // the coarse mesh's cells split in m
};

OGRID rod_mesh(const ROD_IN_SOLENOID& r) {
  OGRID g;
  const double u = r.unit;
  g.core = 0.5 * u;
  g.core_cells = 4 * r.m;
  g.blend_cells = 2 * r.m;
  g.radii = subdivided({u, 1.5 * u, 2 * u, 2.5 * u}, 2 * r.m);
  g.heights = {0.0, 0.125 * u / r.m};
  g.material = [u](double radius, double) {
    return radius < u ? 3 : radius > 1.5 * u && radius < 2 * u ? 1 : 2;
  };
  return g;
}

struct ROD_JOB {
  std::string analysis = R"("STATIC": 1)";
  // The blocks of the run's time axis.
  std::string steps =
      R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]})";
  std::string rod = R"("MagneticProperty": {"MU": 1})";
  std::string sources;  // the "17_Field_Source" list after the winding, with its leading comma
  std::string time_functions;
  std::string print;  // further "11_Print_Output" members, each with its leading comma
  std::string output_files = R"("POST_DATA_FILE": "NONE")";
  std::string output_steps = "[[1, 1, 1]]";
  std::string blocks;  // further top-level blocks, each with its trailing comma
  double current = 1.0;
};

std::string rod_job(const OGRID& g, const ROD_JOB& s) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << s.analysis << "},\n"
      << s.blocks << s.steps << R"(,
    "9_Output_Step": {"OUTPUT_STEP_SET": )"
      << s.output_steps << R"(},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {)"
      << s.output_files << R"(},
    "11_Print_Output": {"MAG_FLUX": {"LOOP_NODES": [)"
      << ogrid_core_loop(g, 0) << ", " << ogrid_ring_loop(g, g.blend_cells, 0) << "]}" << s.print
      << R"(},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 1, "DISTANCE_JUDGE": 1e-7,
      "DIRICHLET_PLANE": {"CXYZ": [[1, 0, 0, 0, 0], [0, 1, 0, 0, 0]]}},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1}}, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, )"
      << s.rod << R"(}]},
    "17_Field_Source": [{"SDEFCOIL": {"SERIES_ID": 1, "data": [{"MAT_ID": 1,
      "SMAT_IDS": [11, 12, 13, 14], "CURRENT": )"
      << s.current << "}]}}" << s.sources << R"(],
    "18_Time_Function": [)"
      << s.time_functions << "]}";
  return out.str();
}

// After a current step the field diffuses into the rod from its surface,
// where B is B0 at once: B / B0 = 1 - sum 2 J0(alpha_n r / a) / (alpha_n J1(alpha_n))
// exp(-lambda_n t), alpha_n the zeros of J0, lambda_n = alpha_n^2 / (mu0 sigma a^2),
// and the flux through the rod over B0 pi a^2 is 1 - sum 4 / alpha_n^2 exp(-lambda_n t).
// Backward Euler takes each mode by (1 + lambda_n dt)^-k in place of the
// exponential, so against that discrete series only the mesh's error is left.
double rod_step_flux_ratio(double a, double sigma, double dt, int32_t steps) {
  double sum = 0.0;
  for (int32_t n = 1; n <= 4000; ++n) {
    // McMahon's first terms, then Newton's steps on J0 (J0' = -J1).
    const double beta = (n - 0.25) * M_PI;
    double alpha = beta + 1.0 / (8.0 * beta);
    for (int32_t i = 0; i < 3; ++i)
      alpha += std::cyl_bessel_j(0.0, alpha) / std::cyl_bessel_j(1.0, alpha);
    const double lambda = alpha * alpha / (mu0 * sigma * a * a);
    sum += 4.0 / (alpha * alpha) * std::pow(1.0 + lambda * dt, -steps);
  }
  return 1.0 - sum;
}

TEST_F(RoundCoilJobTest, FluxDiffusesIntoARoundRodAsTheBesselSeries) {
  const double unit = 0.01, current = 100.0, sigma = 1e6;
  const double tau = mu0 * sigma * unit * unit / (2.404825557695773 * 2.404825557695773);
  const double dt = tau / 5;
  std::vector<std::vector<double>> errors;
  for (int32_t m : {1, 2}) {
    SCOPED_TRACE(m);
    const OGRID g = rod_mesh({unit, m});
    ROD_JOB s;
    s.current = current;
    s.analysis = R"("TRANSIENT": 1)";
    std::ostringstream steps;
    steps.precision(17);
    steps << R"("5_Convergence_Conditions": {"THETA": 1},
      "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [5], "DELTA_TIME": [)"
          << dt << "]}";
    s.steps = steps.str();
    s.output_steps = "[[1, 5, 1]]";
    std::ostringstream rod;
    rod << R"("MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": )"
        << sigma << "}}";
    s.rod = rod.str();
    const double b0 = mu0 * current / g.heights[1];
    const std::string output = run(ogrid_mesh_text(g, {{1, 11, 12, 13, 14}}), rod_job(g, s));
    errors.emplace_back();
    for (int32_t k = 1; k <= 5; ++k) {
      const std::vector<double> flux = flux_loop_table(output, k - 1);
      ASSERT_EQ(flux.size(), 2u) << output;
      const double ratio = flux[1] / (b0 * M_PI * unit * unit / 4);
      errors.back().push_back(std::fabs(ratio - rod_step_flux_ratio(unit, sigma, dt, k)));
    }
  }
  // Flux over its final value minus the series, per step: h = 1.25 mm,
  // -0.024 -0.016 -0.014 -0.012 -0.011; h = 0.625 mm, -0.0063 -0.0040 -0.0034
  // -0.0030 -0.0028 (ratios 3.7 4.1 4.1 4.0 4.0: second order). The later
  // steps' error is mostly the static one of the polygonal rod.
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_LT(errors[1][k], 0.01) << k;
    EXPECT_GT(errors[0][k] / errors[1][k], 3.3) << k;
  }
}

// J0 and J1 of a complex argument by their power series,
//   J0(z) = sum (-1)^k (z/2)^2k / (k!)^2,  J1(z) = sum (-1)^k (z/2)^(2k+1) / (k! (k+1)!),
// summed until the terms no longer change the sum (|z| of a few units here).
void bessel_j0_j1(complex z, complex* j0, complex* j1) {
  const complex q = -0.25 * z * z;
  complex t0 = 1.0, t1 = 0.5 * z;
  *j0 = t0;
  *j1 = t1;
  for (int32_t k = 1; k < 200; ++k) {
    t0 *= q / static_cast<double>(k * k);
    t1 *= q / static_cast<double>(k * (k + 1));
    *j0 += t0;
    *j1 += t1;
    if (std::abs(t0) < 1e-17 * std::abs(*j0) && std::abs(t1) < 1e-17 * std::abs(*j1)) break;
  }
}

// The phasor field in a rod of radius a and conductivity sigma whose surface
// field is B0 (e^{j w t}): Bz'' + Bz' / r = j w mu0 sigma Bz, so
// Bz(r) = B0 J0(k r) / J0(k a) with k^2 = -j w mu0 sigma, k = (1 - j) / delta,
// delta = sqrt(2 / (w mu0 sigma)).
struct AC_ROD {
  double a, sigma, omega;
  complex k() const { return complex(1.0, -1.0) / std::sqrt(2.0 / (omega * mu0 * sigma)); }
};

// Flux through the disc of radius rho <= a over B0: with
// int_0^x t J0(t) dt = x J1(x), 2 pi rho J1(k rho) / (k J0(k a)).
complex rod_flux_ratio(const AC_ROD& rod, double rho) {
  complex j0a, j1a, j0, j1;
  bessel_j0_j1(rod.k() * rod.a, &j0a, &j1a);
  bessel_j0_j1(rod.k() * rho, &j0, &j1);
  return 2.0 * M_PI * rho * j1 / (rod.k() * j0a);
}

// Flux through the square [0, c]^2 over B0, c < a: Gauss rule of B / B0.
complex rod_square_flux_ratio(const AC_ROD& rod, double c) {
  std::vector<double> x, w;
  gauss_legendre(16, 0.0, c, x, w);
  complex j0a, j1a, j0, j1;
  bessel_j0_j1(rod.k() * rod.a, &j0a, &j1a);
  complex flux = 0.0;
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = 0; j < x.size(); ++j) {
      bessel_j0_j1(rod.k() * std::hypot(x[i], x[j]), &j0, &j1);
      flux += w[i] * w[j] * j0 / j0a;
    }
  return flux;
}

// Cycle-average Joule loss per unit length for |B0| = 1: the current density
// is J = -(1/mu0) dBz/dr = B0 k J1(k r) / (mu0 J0(k a)) along phi, and the
// power that flows in through the surface, -Re(E_phi H_z*) / 2 times 2 pi a,
// with E_phi = J / sigma at r = a and H_z = B0 / mu0, is
//   P' = -pi a |B0|^2 / (sigma mu0^2) Re(k J1(k a) / J0(k a)).
// At low frequency (J1/J0 = x/2 + x^3/16) this is pi sigma w^2 B0^2 a^4 / 16,
// the loss of the induced E = w B0 r / 2.
double rod_loss_per_length(const AC_ROD& rod) {
  complex j0a, j1a;
  bessel_j0_j1(rod.k() * rod.a, &j0a, &j1a);
  return -M_PI * rod.a / (rod.sigma * mu0 * mu0) * (rod.k() * j1a / j0a).real();
}

// A rod of aluminium-like sigma at 200 Hz (delta = 6.0 mm, a / delta = 1.66)
// in the winding, driven through a CIRCUIT by a current-driven supply of
// amplitude I and phase 0 (time function OPTION 2 at the AC frequency): B0 =
// mu0 I / H at the rod's surface. The phasor is read from the fields the
// post-processing writes at the phases 0 and 90 degrees, Re(x e^{j phi}):
// x = F(0) - j F(90). The instantaneous loss is its mean plus a term in
// cos(2 w t + p), which takes opposite values at phases 90 degrees apart: the
// losses at the two phases average to the cycle's mean.
TEST_F(RoundCoilJobTest, ConductingRodAtACHasTheBesselFieldAndJouleLoss) {
  const double unit = 0.01, current = 100.0, sigma = 3.5e7, f = 200.0;
  const AC_ROD exact{unit, sigma, 2 * M_PI * f};
  std::vector<std::vector<double>> errors;
  for (int32_t m : {1, 2}) {
    SCOPED_TRACE(m);
    const OGRID g = rod_mesh({unit, m});
    ROD_JOB s;
    s.current = 1.0;
    s.analysis = R"("AC": 1)";
    std::ostringstream steps;
    steps.precision(17);
    steps << R"("8_2_Calculation_Frequency": {"FREQUENCY": )" << f
          << R"(, "INITIAL_PHASE": 0, "LAST_PHSE": 90, "PHASE_INTERVAL": 90})";
    s.steps = steps.str();
    s.output_steps = "[[1, 2, 1]]";
    std::ostringstream rod;
    rod << R"("MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": )"
        << sigma << "}}";
    s.rod = rod.str();
    s.sources = R"(, {"CIRCUIT": {"SERIES_IDS": [1], "INDUCTANCE_MATRIX": {"IN_IND": 2},
        "RESISTANCE_MATRIX": {"IN_RES": 2}, "CONNECTION_MATRIX": {"IN_CON": 1},
        "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 0, "TIME_ID": 1}]}})";
    std::ostringstream supply;
    supply.precision(17);
    supply << R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": )" << current << R"(, "PHASE": 0})";
    s.time_functions = supply.str();
    s.print = R"(, "HEAT": 1)";
    const double height = g.heights[1], b0 = mu0 * current / height;
    const std::string output = run(ogrid_mesh_text(g, {{1, 11, 12, 13, 14}}), rod_job(g, s));
    const std::vector<double> at0 = flux_loop_table(output, 0), at90 = flux_loop_table(output, 1);
    ASSERT_EQ(at0.size(), 2u) << output;
    ASSERT_EQ(at90.size(), 2u) << output;
    const complex square(at0[0], -at90[0]), rod_flux(at0[1], -at90[1]);
    const complex square_exact = b0 * rod_square_flux_ratio(exact, g.core);
    const complex rod_exact = 0.25 * b0 * rod_flux_ratio(exact, unit);
    const std::vector<double> loss = values_after(output, "Total Joule heatin loss in regions", 1);
    ASSERT_EQ(loss.size(), 2u) << output;
    const double loss_exact = 0.25 * height * b0 * b0 * rod_loss_per_length(exact);
    errors.push_back({std::abs(square / square_exact - 1.0), std::abs(rod_flux / rod_exact - 1.0),
                      std::fabs(0.5 * (loss[0] + loss[1]) / loss_exact - 1.0)});
  }
  // Relative errors of the core square's flux, the rod's flux and the loss:
  // h = 1.25 mm, 1.6e-2 1.5e-2 1.6e-2; h = 0.625 mm, 3.9e-3 3.8e-3 4.0e-3
  // (ratios 4.0 4.0 3.9: second order).
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_LT(errors[1][i], 6e-3) << i;
    EXPECT_GT(errors[0][i] / errors[1][i], 3.3) << i;
  }
}

// The reduced AC system solves the edge rows alone, the node potentials of
// the rod folded into its edge unknowns (a* = a + grad phi): B = curl a and
// E = -jw (a + grad phi) do not change, so the fluxes and the loss of the
// A-phi system with all its unknowns come out again. The winding is driven
// by a voltage-driven supply, whose circuit row joins the edge rows.
TEST_F(RoundCoilJobTest, ReducedACSystemGivesTheFieldsAndLossOfTheFullSystem) {
  const OGRID g = rod_mesh({0.01, 1});
  std::vector<std::vector<double>> results;
  for (const char* solver : {"0", "10"}) {
    ROD_JOB s;
    s.analysis = R"("AC": 1)";
    s.steps = R"("8_2_Calculation_Frequency": {"FREQUENCY": 200, "INITIAL_PHASE": 0,
                     "LAST_PHSE": 90, "PHASE_INTERVAL": 90})";
    s.output_steps = "[[1, 2, 1]]";
    s.blocks = std::string(R"("3_Potential_Gauge_Conditions": {"POTENTIAL": 2},
          "5_Convergence_Conditions": {"ICCG_CONV": 1e-10, "SOLVER": )") +
               solver + "},\n";
    s.rod = R"("MagneticProperty": {"MU": 1},
                 "ElectricProperty": {"conductivity": {"SIGMA": 3.5e7}})";
    s.sources = R"(, {"CIRCUIT": {"SERIES_IDS": [1],
          "INDUCTANCE_MATRIX": {"IN_IND": 2}, "RESISTANCE_MATRIX": {"IN_RES": 2},
          "CONNECTION_MATRIX": {"IN_CON": 1},
          "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 1, "TIME_ID": 1}]}})";
    s.time_functions = R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 2e-3, "PHASE": 0})";
    s.print = R"(, "HEAT": 1)";
    const std::string output = run(ogrid_mesh_text(g, {{1, 11, 12, 13, 14}}), rod_job(g, s));
    // The rod's nodes carry potentials in the full system and are the
    // folded unknowns of the reduced one.
    const size_t at = output.find("Number of folded unknowns");
    EXPECT_EQ(at != std::string::npos, std::string(solver) == "10");
    if (at != std::string::npos) {
      EXPECT_GT(std::atoi(output.c_str() + output.find('=', at) + 1), 0) << output;
    }
    std::vector<double> r = flux_loop_table(output, 0);
    const std::vector<double> at90 = flux_loop_table(output, 1);
    const std::vector<double> loss = values_after(output, "Total Joule heatin loss in regions", 1);
    ASSERT_EQ(r.size(), 2u) << output;
    ASSERT_EQ(at90.size(), 2u) << output;
    ASSERT_EQ(loss.size(), 2u) << output;
    r.insert(r.end(), at90.begin(), at90.end());
    r.insert(r.end(), loss.begin(), loss.end());
    results.push_back(r);
  }
  for (size_t i = 0; i < results[0].size(); ++i) {
    const double scale =
        i < 4 ? std::hypot(results[0][i % 2], results[0][i % 2 + 2]) : std::fabs(results[0][i]);
    EXPECT_GT(scale, 0.0) << i;
    EXPECT_NEAR(results[1][i], results[0][i], 1e-6 * scale) << i;
  }
}

}  // namespace
