// A conductor flowing at constant speed v along x through a stationary
// field B_z(x) set up by the stationary magnetization of its cells (the
// mesh is the lab frame; the conductor moves through it). The strip is
// periodic along x over lambda, z-invariant (H x n = 0 on its faces in z)
// and two periods wide in y; the up-wind layers are its columns.
//
// - Faces in y held at potential 0 (the default PHI_BOUNDARY_CONDITION 0:
//   electrodes that short the strip): J = sigma v x B, J_y = -sigma v B_z,
//   exactly where the up-wind neighbour lies in the same half of the
//   square-wave field.
// - Insulated faces (PHI_BOUNDARY_CONDITION 1) in B_z = Br sin(k x): the
//   charges at the faces turn the current round, J = curl(psi z) with
//   psi = -(sigma v Br / k)(1 - cosh(k (y - w/2)) / cosh(k w / 2)) cos(k x);
//   the up-wind difference converges at first order.
// - At a magnetic Reynolds number of 12.6 the conductor drags the field
//   downstream, without wiggles.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "io/work_file_seal.h"
#include "support/job_fixture.h"
#include "support/listed_results.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double lambda = 0.1, width = 0.2, thick = 0.01, br = 1.0;
constexpr double inner_radius = 0.1;
constexpr int32_t pole_pairs = 4;

struct STRIP {
  int32_t nx = 16, ny = 16;  // nx columns over all periods
  int32_t periods = 1;       // periods of the field along the strip
  double strip_width = width;  // across the strip (y)
  double velocity = 1.0;
  double sigma = 1e3;
  int32_t potential = 2, phi_option = 1, phi_boundary = 0;
  int32_t threads = 0;  // PARALLEL_NO, 0: not given
  bool sine = false;  // B_z = Br sin(k x) by columns, else +-Br by halves
  // The strip bent round z into an annulus from inner_radius (y along r,
  // x along the angle): a sector of 360 / pole_pairs degrees turning at
  // VELOCITY degrees per second.
  bool disc = false;
  std::string convergence = R"("ICCG_CONV": 1e-12)";
  std::string analysis = R"("STEADY_CURRENT": 1)";
  std::string initial;  // block "7_Initial_Conditions", none when empty
  // Block 8: steps and their length; every step is written out.
  int32_t steps = 1;
  double delta_time = 1.0;
  int32_t time_diff = 0;  // TIME_DIFF of block 9, 0: not given
  bool regular = true;    // the strip moves in a region of block 14_2
  // H x n = 0 also on the faces in y, which leaves the tangential A there
  // free: an edge-only still run then keeps the faces insulated, as the
  // node potentials do.
  bool open_sides = false;
  // The magnetization's time functions (TIME_ID 1, and 2 when given): with
  // a second one the columns take Br sin(k x) under TIME_ID 1 and
  // Br cos(k x) under TIME_ID 2 (column means).
  std::string time_function = R"("OPTION": 0, "C0": 1, "TEXP": 0)";
  std::string second_time_function;
  std::string execution =
      R"("PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1, "POST_PROCESSING": 1)";
};

int32_t node_id(const STRIP& s, int32_t i, int32_t j, int32_t k) {
  return (k * (s.ny + 1) + j) * (s.nx + 1) + i + 1;
}
int32_t element_id(const STRIP& s, int32_t i, int32_t j) { return j * s.nx + i + 1; }
int32_t columns_per_period(const STRIP& s) { return s.nx / s.periods; }
double half_sign(const STRIP& s, int32_t i) {
  return i % columns_per_period(s) < columns_per_period(s) / 2 ? 1.0 : -1.0;
}

// On the disc y runs inward, so that the elements keep their orientation.
double node_x(const STRIP& s, int32_t i, int32_t j) {
  const double x = i * lambda / columns_per_period(s), y = j * s.strip_width / s.ny;
  return s.disc ? (inner_radius + s.strip_width - y) * std::cos(2 * pi * x / lambda / pole_pairs) : x;
}
double node_y(const STRIP& s, int32_t i, int32_t j) {
  const double x = i * lambda / columns_per_period(s), y = j * s.strip_width / s.ny;
  return s.disc ? (inner_radius + s.strip_width - y) * std::sin(2 * pi * x / lambda / pole_pairs) : y;
}

// One material per column, so that each column takes its own magnetization.
std::string strip_mesh(const STRIP& s) {
  std::ostringstream out;
  out.precision(17);
  out << "GRID\n";
  for (int32_t k = 0; k <= 1; ++k)
    for (int32_t j = 0; j <= s.ny; ++j)
      for (int32_t i = 0; i <= s.nx; ++i)
        out << node_id(s, i, j, k) << ' ' << node_x(s, i, j) << ' ' << node_y(s, i, j) << ' '
            << k * thick << '\n';
  out << "-1\nCONC\n";
  for (int32_t j = 0; j < s.ny; ++j)
    for (int32_t i = 0; i < s.nx; ++i)
      out << element_id(s, i, j) << " 308 " << i + 1 << ' ' << node_id(s, i, j, 0) << ' '
          << node_id(s, i + 1, j, 0) << ' ' << node_id(s, i + 1, j + 1, 0) << ' ' << node_id(s, i, j + 1, 0)
          << ' ' << node_id(s, i, j, 1) << ' ' << node_id(s, i + 1, j, 1) << ' '
          << node_id(s, i + 1, j + 1, 1) << ' ' << node_id(s, i, j + 1, 1) << '\n';
  out << "-1\n";
  return out.str();
}

// The magnetization of column i: the column mean of Br sin(k x), or +-Br.
double column_field(const STRIP& s, int32_t i) {
  if (!s.sine) return half_sign(s, i) * br;
  const double k = 2 * pi / lambda, h = lambda / columns_per_period(s);
  return br * (std::cos(k * i * h) - std::cos(k * (i + 1) * h)) / (k * h);
}
// The column mean of Br cos(k x).
double column_cosine(const STRIP& s, int32_t i) {
  const double k = 2 * pi / lambda, h = lambda / columns_per_period(s);
  return br * (std::sin(k * (i + 1) * h) - std::sin(k * i * h)) / (k * h);
}

std::string job(const STRIP& s) {
  std::ostringstream out;
  out.precision(17);
  std::ostringstream ids, materials, magnets, cosines;
  for (int32_t i = 1; i <= s.nx; ++i) {
    cosines << (i > 1 ? ", " : "") << R"({"MAT_ID": )" << i << R"(, "MXYZ": [0, 0, )" << column_cosine(s, i - 1)
            << "]}";
    ids << (i > 1 ? ", " : "") << i;
    materials << (i > 1 ? ", " : "") << R"({"MAT_ID": )" << i
              << R"(, "MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": )"
              << s.sigma << "}}}";
    magnets << (i > 1 ? ", " : "") << R"({"MAT_ID": )" << i << R"(, "MXYZ": [0, 0, )"
            << column_field(s, i - 1) << "]}";
  }
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {)"
      << s.execution << R"(},
    "2_Analysis_Type": {)"
      << s.analysis << R"(},)";
  if (!s.initial.empty()) out << R"(
    "7_Initial_Conditions": {)" << s.initial << "},";
  if (s.threads != 0) out << R"(
    "4_Shape_Function_Order_Added_Features": {"PARALLEL_NO": )" << s.threads << "},";
  out << R"(
    "3_Potential_Gauge_Conditions": {"POTENTIAL": )"
      << s.potential << R"(, "PHI_OPTION": )" << s.phi_option << R"(},
    "5_Convergence_Conditions": {)"
      << s.convergence << R"(},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [)" << s.steps << R"(], "DELTA_TIME": [)"
      << s.delta_time << R"(]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )" << s.steps << R"(, 1]])"
      << (s.time_diff != 0 ? R"(, "TIME_DIFF": )" + std::to_string(s.time_diff) : std::string()) << R"(},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NATIVE"},
    "10_3_Post_Files": {"MAGNETIC": 1, "CURRENT": 1},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "PHI_BOUNDARY_CONDITION": )"
      << s.phi_boundary << R"(, "DISTANCE_JUDGE": 1e-6,
      "NEUMANN_PLANE": {"CXYZ": [[0, 0, 1, 0, 0], [0, 0, 1, )"
      << thick << ", 0]"
      << (s.open_sides ? ", [0, 1, 0, 0, 0], [0, 1, 0, " + std::to_string(s.strip_width) + ", 0]" : std::string())
      << R"(]}},
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [)"
      << (s.disc ? R"({"CYCLIC": 2, "ANGLE": )" + std::to_string(360 / pole_pairs) + "}"
                 : R"({"CYCLIC": 1, "DXYZ": [)" + std::to_string(s.periods * lambda) + ", 0, 0]}")
      << "]},";
  if (s.regular)
    out << R"(
    "14_2_Regular_Mesh_Condition_for_STEADY_CURRENT": [{"VELOCITY": )"
        << s.velocity << R"(, "REGULAR_NDIV": )" << s.nx << R"(, "REGULAR_MAT_IDS": [)" << ids.str() << "]}],";
  out << R"(
    "16_Material_Properties": {"16_1_3D_Element_Properties": [)"
      << materials.str() << R"(]},
    "17_Field_Source": [{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 0, "data": [)"
      << magnets.str() << "]}}";
  if (!s.second_time_function.empty())
    out << R"(, {"MAGNET": {"SERIES_ID": 2, "TIME_ID": 2, "INPUT_TYPE": 0, "data": [)" << cosines.str() << "]}}";
  out << R"(],
    "18_Time_Function": [{"TIME_ID": 1, )" << s.time_function << "}";
  if (!s.second_time_function.empty()) out << R"(, {"TIME_ID": 2, )" << s.second_time_function << "}";
  out << "]}";
  return out.str();
}

using ROWS = std::map<int32_t, std::vector<double>>;

class SteadyCurrentJob : public JobFolderTest {
 protected:
  int run(const STRIP& s) {
    write_text_file(path("pre_geom"), strip_mesh(s));
    write_text_file(path("input.json"), job(s));
    const char* program = std::getenv("QVX_BATCH");
    EXPECT_NE(program, nullptr);
    const std::string command = "cd '" + folder() + "' && '" + program + "' -f input.json 2> console_err";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The element rows (first three values) of a native post file.
  ROWS element_rows(const std::string& name) {
    std::istringstream in(read_text_file(path(name)));
    std::string line;
    while (std::getline(in, line) && line.rfind("EVAL", 0) != 0) {
    }
    ROWS rows;
    for (int32_t id; std::getline(in, line) && (std::istringstream(line) >> id) && id > 0;) {
      std::istringstream values(line);
      std::vector<double> v(3);
      values >> id >> v[0] >> v[1] >> v[2];
      rows[id] = v;
    }
    return rows;
  }
  // The element rows of every stored step, in step order.
  std::vector<ROWS> step_rows(const std::string& name) {
    std::istringstream in(read_text_file(path(name)));
    std::vector<ROWS> steps;
    bool wanted = false;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("STEP", 0) == 0) {
        steps.emplace_back();
        wanted = true;
        continue;
      }
      if (line.rfind("EVAL", 0) != 0 || !wanted || steps.empty()) continue;
      wanted = false;  // the first section of a step holds the element rows
      for (int32_t id; std::getline(in, line) && (std::istringstream(line) >> id) && id > 0;) {
        std::istringstream values(line);
        std::vector<double> v(3);
        values >> id >> v[0] >> v[1] >> v[2];
        steps.back()[id] = v;
      }
    }
    return steps;
  }
  static std::vector<double> at(const ROWS& rows, int32_t e) {
    const auto it = rows.find(e);
    return it != rows.end() ? it->second : std::vector<double>{0.0, 0.0, 0.0};
  }
};

}  // namespace

TEST_F(SteadyCurrentJob, BetweenElectrodesTheCurrentIsSigmaVCrossB) {
  struct CASE {
    const char* name;
    double velocity;
    int32_t potential, phi_option;
  };
  const CASE cases[] = {{"forward", 1.0, 2, 1},           {"backward", -1.0, 2, 1},
                        {"layered potential", 1.0, 2, 0}, {"layered potential backward", -2.0, 2, 0},
                        {"still: the static field", 0.0, 2, 1}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    STRIP s;
    s.velocity = c.velocity, s.potential = c.potential, s.phi_option = c.phi_option;
    ASSERT_EQ(run(s), 0) << read_text_file(path("console_err"));
    const ROWS B = element_rows("magnetic"), J = element_rows("current");
    double worst = 0.0;
    for (int32_t j = 0; j < s.ny; ++j)
      for (int32_t i = 0; i < s.nx; ++i) {
        const int32_t up = c.velocity >= 0 ? (i + s.nx - 1) % s.nx : (i + 1) % s.nx;
        const int32_t e = element_id(s, i, j);
        // The flux density of the magnetization: mu0 sigma v lambda ~ 1e-4.
        EXPECT_NEAR(at(B, e)[2], half_sign(s, i) * br, 1e-3) << e;
        if (half_sign(s, up) != half_sign(s, i)) continue;
        const double expected = -s.sigma * c.velocity * half_sign(s, i) * br;
        worst = std::fmax(worst, std::fabs(at(J, e)[1] - expected));
        EXPECT_NEAR(at(J, e)[1], expected, 1e-3 * s.sigma * br) << e;
        EXPECT_NEAR(at(J, e)[0], 0.0, 1e-3 * s.sigma * br) << e;
      }
    std::printf("%s: largest |J_y + sigma v B_z| = %.2e A/m2 (sigma v Br = %.0f)\n", c.name, worst,
                s.sigma * std::fabs(c.velocity) * br);
  }
}

TEST_F(SteadyCurrentJob, InsulatedEdgesTurnTheCurrentAtFirstOrder) {
  const double k = 2 * pi / lambda;
  std::vector<double> errors;
  for (int32_t n : {8, 16, 32}) {
    STRIP s;
    s.nx = s.ny = n, s.phi_boundary = 1, s.sine = true;
    ASSERT_EQ(run(s), 0) << read_text_file(path("console_err"));
    const ROWS J = element_rows("current");
    double error = 0.0, norm = 0.0;
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) {
        const double x = (i + 0.5) * lambda / n, y = (j + 0.5) * width / n - width / 2;
        const double c = std::cosh(k * width / 2), a = s.sigma * s.velocity * br;
        const double jx = a * std::sinh(k * y) / c * std::cos(k * x);
        const double jy = -a * std::sin(k * x) * (1 - std::cosh(k * y) / c);
        const std::vector<double> fe = at(J, element_id(s, i, j));
        error += (fe[0] - jx) * (fe[0] - jx) + (fe[1] - jy) * (fe[1] - jy);
        norm += jx * jx + jy * jy;
      }
    errors.push_back(std::sqrt(error / norm));
    std::printf("%d x %d columns: relative L2 error of J %.4f\n", n, n, errors.back());
  }
  // The up-wind difference of the potentials is first order along the motion.
  EXPECT_LT(errors[0], 0.45);
  for (size_t m = 1; m < errors.size(); ++m) {
    const double order = std::log2(errors[m - 1] / errors[m]);
    EXPECT_GT(order, 0.9) << m;
    EXPECT_LT(order, 1.1) << m;
  }
}

// A disc (an annulus a < r < b, insulated rims) turning at omega through
// the stationary field B_z = Br sin(p theta): v x B = omega r B_z r^. With
// J = curl(psi z), psi = f(r) cos(p theta), f'' + f'/r - p^2 f / r^2 =
// sigma omega Br p and f(a) = f(b) = 0:
//   f = C r^2 + A r^p + B r^-p, C = sigma omega Br p / (4 - p^2),
//   J_r = -(p / r) f sin(p theta), J_theta = -f' cos(p theta).
// The up-wind difference along the turn converges at first order.
TEST_F(SteadyCurrentJob, ATurningDiscCarriesTheClosedFormCurrentAtFirstOrder) {
  const double omega = 5.0, a = inner_radius, b = inner_radius + width;
  const int32_t p = pole_pairs;
  std::vector<double> errors;
  for (int32_t n : {8, 16, 32}) {
    STRIP s;
    s.disc = true, s.nx = s.ny = n, s.phi_boundary = 1, s.sine = true;
    s.velocity = omega * 180.0 / pi;  // degrees per second
    s.convergence = R"("ICCG_CONV": 1e-10)";
    ASSERT_EQ(run(s), 0) << read_text_file(path("console_err"));
    const ROWS J = element_rows("current");
    const double c = s.sigma * omega * br * p / (4.0 - p * p);
    // A a^p + B a^-p = -C a^2, A b^p + B b^-p = -C b^2.
    const double det = std::pow(a / b, p) - std::pow(b / a, p);
    const double ca = -c * a * a, cb = -c * b * b;
    const double A = (ca * std::pow(b, -p) - cb * std::pow(a, -p)) / det;
    const double B = (std::pow(a, p) * cb - std::pow(b, p) * ca) / det;
    double error = 0.0, norm = 0.0;
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) {
        const double theta = (i + 0.5) * 2 * pi / p / n, r = b - (j + 0.5) * width / n;
        const double f = c * r * r + A * std::pow(r, p) + B * std::pow(r, -p);
        const double df = 2 * c * r + p * A * std::pow(r, p - 1) - p * B * std::pow(r, -p - 1);
        const double jr = -p / r * f * std::sin(p * theta), jt = -df * std::cos(p * theta);
        const double jx = jr * std::cos(theta) - jt * std::sin(theta);
        const double jy = jr * std::sin(theta) + jt * std::cos(theta);
        const std::vector<double> fe = at(J, element_id(s, i, j));
        error += (fe[0] - jx) * (fe[0] - jx) + (fe[1] - jy) * (fe[1] - jy);
        norm += jx * jx + jy * jy;
      }
    errors.push_back(std::sqrt(error / norm));
    std::printf("disc, %d layers x %d rings: relative L2 error of J %.4f\n", n, n, errors.back());
  }
  for (size_t m = 1; m < errors.size(); ++m) {
    const double order = std::log2(errors[m - 1] / errors[m]);
    EXPECT_GT(order, 0.85) << m;
    EXPECT_LT(order, 1.15) << m;
  }
  EXPECT_LT(errors.back(), 0.15);
}

TEST_F(SteadyCurrentJob, AFastConductorDragsTheFieldDownstreamWithoutWiggles) {
  for (double v : {10.0, -10.0}) {
    SCOPED_TRACE(v);
    STRIP s;
    s.velocity = v, s.sigma = 1e6, s.phi_boundary = 1;  // mu0 sigma |v| lambda = 12.6
    ASSERT_EQ(run(s), 0) << read_text_file(path("console_err"));
    const ROWS B = element_rows("magnetic");
    for (int32_t j : {0, s.ny / 2 - 1}) {
      // Within each half |B_z| grows along the motion, cell by cell.
      for (int32_t i = 1; i < s.nx; ++i) {
        if (half_sign(s, i - 1) != half_sign(s, i)) continue;
        const double from = std::fabs(at(B, element_id(s, i - 1, j))[2]);
        const double to = std::fabs(at(B, element_id(s, i, j))[2]);
        EXPECT_GT(v > 0 ? to - from : from - to, 0.0) << i << ", " << j;
      }
      // The field is only moved: its mean over a half stays near Br.
      double mean = 0.0;
      for (int32_t i = 0; i < s.nx / 2; ++i) mean += at(B, element_id(s, i, j))[2] / (s.nx / 2);
      EXPECT_NEAR(mean, br, 0.15) << j;
    }
  }
}

TEST_F(SteadyCurrentJob, RegularMeshPotHoldsTheLayersOfAConvergedSolveOnly) {
  STRIP s;
  ASSERT_EQ(run(s), 0) << read_text_file(path("console_err"));
  std::istringstream file(read_text_file(path("regular_mesh_pot")));
  int32_t regions = 0, layers = 0, base_nodes = 0, base_edges = 0;
  ASSERT_TRUE(static_cast<bool>(file >> regions >> layers >> base_nodes >> base_edges));
  // The base layer x = 0: 17 x 2 nodes, 16 x 2 edges along y and 17 along z.
  EXPECT_EQ(regions, 1);
  EXPECT_EQ(layers, s.nx);
  EXPECT_EQ(base_nodes, 34);
  EXPECT_EQ(base_edges, 49);
  int32_t values = 0;
  for (double v; file >> v;) ++values;
  EXPECT_EQ(values, layers * (base_nodes + base_edges));

  // A solve cut short: exit 3, and no file a later run could start from.
  s.convergence = R"("ICCG_CONV": 1e-12, "MAX_ITERATIONS": 2)";
  EXPECT_EQ(run(s), 3);
  EXPECT_NE(read_text_file(path("output")).find("did not converge"), std::string::npos);
  EXPECT_FALSE(std::ifstream(path("regular_mesh_pot")).good());
}

// The up-wind assembly runs on the job's threads: the two triangles of the
// steady-current matrix are the same bits for one thread and four, forward
// (up-wind images) and backward (down-wind images, layered potentials).
TEST_F(SteadyCurrentJob, TheMatrixIsTheSameBitsForAnyThreadCount) {
  const struct {
    const char* name;
    double velocity;
    int32_t phi_option;
  } cases[] = {{"forward", 1.0, 1}, {"backward, layered potential", -2.0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> matrix[2];
    const int32_t threads[2] = {1, 4};
    for (int32_t k = 0; k < 2; ++k) {
      STRIP s;
      s.velocity = c.velocity, s.phi_option = c.phi_option, s.threads = threads[k];
      s.execution = R"("PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 0, "POST_PROCESSING": 0)";
      ASSERT_EQ(run(s), 0) << read_text_file(path("console_err"));
      // The head ties the file to its run; the two triangles follow it.
      const std::string bytes = read_text_file(path("system_t_matrix"));
      ASSERT_GE(bytes.size(), static_cast<size_t>(WORK_FILE_SEAL_BYTES));
      const size_t body = bytes.size() - WORK_FILE_SEAL_BYTES;
      ASSERT_EQ(body % 16, 0u);
      matrix[k].resize(body / 8);
      std::memcpy(matrix[k].data(), bytes.data() + WORK_FILE_SEAL_BYTES, body);
    }
    ASSERT_EQ(matrix[0].size(), matrix[1].size());
    ASSERT_FALSE(matrix[0].empty());
    const size_t nnz = matrix[0].size() / 2;
    int32_t differing = 0, asymmetric = 0;
    for (size_t p = 0; p < matrix[0].size(); ++p)
      if (std::memcmp(&matrix[0][p], &matrix[1][p], sizeof(double)) != 0) ++differing;
    for (size_t p = 0; p < nnz; ++p)
      if (matrix[0][p] != matrix[0][nnz + p]) ++asymmetric;
    EXPECT_EQ(differing, 0) << "of " << matrix[0].size() << " entries";
    // The motion makes the triangles differ, so the comparison covers it.
    EXPECT_GT(asymmetric, 0);
  }
  // A refusal met by one thread of the team ends the job as on one thread.
  STRIP still;
  still.velocity = 0.0, still.phi_option = 0, still.threads = 4;
  EXPECT_EQ(run(still), 1);
  EXPECT_NE(read_text_file(path("console_err")).find("Set PHI_OPTION 1"), std::string::npos);
}

TEST_F(SteadyCurrentJob, WhatTheSolveDoesNotServeIsRefused) {
  STRIP still;
  still.velocity = 0.0, still.phi_option = 0;
  STRIP stepped;  // the nonlinear iteration would rebuild the matrix without the up-wind rows
  stepped.analysis = R"("STEADY_CURRENT": 1, "TRANSIENT": 1, "NON_LINEAR": 1)";
  // PHI_OPTION 1 under the default THETA (2/3) and TIME_DIFF (3).
  STRIP drifting;
  drifting.analysis = R"("STEADY_CURRENT": 1, "TRANSIENT": 1)";
  STRIP central = drifting;  // THETA 1 alone is not enough
  central.convergence = R"("ICCG_CONV": 1e-12, "THETA": 1)";
  STRIP solve_alone;  // right after a whole run in the same folder
  solve_alone.execution =
      R"("PRE_PROCESSING": 0, "MAKE_SYSTEM_MATRICES": 0, "SOLVE_EQUATION": 1, "POST_PROCESSING": 0)";
  const struct {
    const char* name;
    const STRIP& strip;
    int exit;
    const char* says;
  } cases[] = {
      {"solve without the matrix phase", solve_alone, 2, "SOLVE_EQUATION without MAKE_SYSTEM_MATRICES"},
      {"still conductor, layered potentials", still, 1, "Set PHI_OPTION 1"},
      {"time-stepped, nonlinear", stepped, 2, "NON_LINEAR in a STEADY_CURRENT run with TRANSIENT"},
      {"time-stepped, THETA 2/3", drifting, 1, "needs THETA 1"},
      {"time-stepped, central differences", central, 1, "Set THETA 1 and TIME_DIFF 1, or PHI_OPTION 0"},
  };
  ASSERT_EQ(run(STRIP{}), 0) << read_text_file(path("console_err"));
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.strip), c.exit) << c.name;
    EXPECT_NE(read_text_file(path("console_err")).find(c.says), std::string::npos)
        << c.name << ": " << read_text_file(path("console_err"));
  }
}

// A start from "regular_mesh_pot" (DATA_TYPE 2 with MULTI). The file holds
// the edge potentials; the node unknowns start from 0. From the stored
// layers the first residual of the solve is a fraction of the one from zero
// (1), and the restart gives the unbroken run's current. A strip of two
// periods (32 layers) starts from the one-period file repeated twice
// (MULTI 2) and equals its own unbroken run, which is the one-period field
// twice over.
TEST_F(SteadyCurrentJob, ARestartFromTheLayerFileEqualsTheUnbrokenRun) {
  // The relative residual of the start, as the listing gives it.
  auto first_residual = [&] {
    const std::string text = read_text_file(path("output"));
    const size_t at = text.find("No.       Error");
    double value = -1.0;
    int32_t iteration = -1;
    if (at != std::string::npos) std::istringstream(text.substr(text.find('\n', at))) >> iteration >> value;
    EXPECT_EQ(iteration, 0);
    return value;
  };
  const struct {
    const char* name;
    int32_t phi_option;
    double fraction;  // of the residual from zero, at most
  } options[] = {{"current balance", 1, 0.15}, {"layered potential", 0, 0.01}};
  for (const auto& o : options) {
    SCOPED_TRACE(o.name);
    STRIP one;
    one.phi_option = o.phi_option;
    ASSERT_EQ(run(one), 0) << read_text_file(path("console_err"));
    const ROWS unbroken = element_rows("current");
    const double cold = first_residual();
    const std::string stored = read_text_file(path("regular_mesh_pot"));

    STRIP two = one;
    two.nx = 32, two.periods = 2;
    ASSERT_EQ(run(two), 0) << read_text_file(path("console_err"));
    const ROWS unbroken_two = element_rows("current");

    const double tolerance = 1e-6 * one.sigma * br;
    const struct {
      const char* name;
      STRIP strip;
      int32_t multi;
      const ROWS& expected;
    } cases[] = {{"same layers", one, 1, unbroken}, {"twice the layers", two, 2, unbroken_two}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      write_text_file(path("regular_mesh_pot"), stored);
      STRIP s = c.strip;
      s.initial = R"("DATA_TYPE": 2, "MULTI": )" + std::to_string(c.multi);
      ASSERT_EQ(run(s), 0) << read_text_file(path("console_err"));
      const double warm = first_residual();
      EXPECT_LT(warm, o.fraction * cold);
      const ROWS J = element_rows("current");
      ASSERT_EQ(J.size(), c.expected.size());
      double worst = 0.0;
      for (const auto& [e, v] : c.expected)
        for (int32_t d = 0; d < 3; ++d) worst = std::fmax(worst, std::fabs(at(J, e)[d] - v[d]));
      EXPECT_LT(worst, tolerance);
      std::printf("%s, %s: first residual %.3e (from zero %.3e), largest |J - J_unbroken| %.2e A/m2\n",
                  o.name, c.name, warm, cold, worst);
    }
    // The two-period field is the one-period field twice over.
    for (int32_t j = 0; j < one.ny; ++j)
      for (int32_t i = 0; i < two.nx; ++i)
        EXPECT_NEAR(at(unbroken_two, element_id(two, i, j))[1],
                    at(unbroken, element_id(one, i % one.nx, j))[1], tolerance);
  }
}

// What a start from the layer file refuses, saying what to rerun or set.
TEST_F(SteadyCurrentJob, ALayerFileThatDoesNotFitTheRunIsRefused) {
  STRIP one;
  ASSERT_EQ(run(one), 0) << read_text_file(path("console_err"));
  const std::string stored = read_text_file(path("regular_mesh_pot"));
  STRIP wider = one;  // the same counts on another base layer
  wider.strip_width = 1.5 * width;
  STRIP two;
  two.nx = 32, two.periods = 2;
  STRIP transient = one;
  transient.analysis = R"("TRANSIENT": 1)";
  const struct {
    const char* name;
    STRIP strip;
    std::string file;  // written before the run; none when empty
    const char* initial;
    int exit;
    const char* says;
  } cases[] = {
      {"short", one, stored.substr(0, stored.find('\n', stored.size() / 2) + 1), R"("DATA_TYPE": 2, "MULTI": 1)", 3, "regular_mesh_pot is cut short"},
      {"another mesh", wider, stored, R"("DATA_TYPE": 2, "MULTI": 1)", 2, "was written for another mesh"},
      {"layers that MULTI does not fill", two, stored, R"("DATA_TYPE": 2, "MULTI": 3)", 1,
       "Set REGULAR_NDIV to MULTI times the stored layers"},
      {"no file", one, "", R"("DATA_TYPE": 2, "MULTI": 1)", 2, "regular_mesh_pot cannot be opened"},
      {"a run that is not STEADY_CURRENT", transient, stored, R"("DATA_TYPE": 2, "MULTI": 1)", 2,
       "in a run that is not STEADY_CURRENT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(path("regular_mesh_pot").c_str());
    if (!c.file.empty()) write_text_file(path("regular_mesh_pot"), c.file);
    STRIP s = c.strip;
    s.initial = c.initial;
    EXPECT_EQ(run(s), c.exit);
    EXPECT_NE(read_text_file(path("console_err")).find(c.says), std::string::npos)
        << read_text_file(path("console_err"));
  }
}

// A time-stepped steady-current run (TRANSIENT 1): the magnetization is
// switched on at t = 0 under a strip flowing at a magnetic Reynolds number
// of 12.6 (insulated faces). Backward Euler on T = H_upwind + C / dt,
// R = C / dt has the fixed point H_upwind x = f, so the current tends to
// the static steady-current run's (TRANSIENT 0), and the switch-on current
// (largest at the first step, where the conductor opposes the new field)
// dies away as the field diffuses in. The field Br sin(k x) is its own
// mirror image about x = lambda / 4, so the strip moving backward carries
// at every step the mirror image of |J| moving forward, and both forms of
// the node potentials give the same current (backward Euler, THETA 1).
TEST_F(SteadyCurrentJob, ASwitchedOnFieldSettlesToTheSteadyCurrent) {
  const struct {
    const char* name;
    double velocity;
    int32_t phi_option;
  } cases[] = {{"forward", 10.0, 1},
               {"backward", -10.0, 1},
               {"layered potential", 10.0, 0},
               {"layered potential backward", -10.0, 0}};
  std::vector<std::vector<ROWS>> runs;
  STRIP s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s = STRIP{};
    s.velocity = c.velocity, s.phi_option = c.phi_option, s.sigma = 1e6, s.phi_boundary = 1, s.sine = true;
    s.convergence = R"("ICCG_CONV": 1e-10, "THETA": 1)";
    s.time_diff = 1;
    ASSERT_EQ(run(s), 0) << read_text_file(path("console_err"));
    const ROWS steady = element_rows("current");
    s.analysis = R"("STEADY_CURRENT": 1, "TRANSIENT": 1)";
    s.steps = 60, s.delta_time = 2e-4;  // 12 ms, about 37 diffusion times mu0 sigma / k^2
    ASSERT_EQ(run(s), 0) << read_text_file(path("console_err"));
    const std::vector<ROWS> steps = step_rows("current");
    ASSERT_EQ(steps.size(), static_cast<size_t>(s.steps));
    double scale = 0.0;
    for (const auto& [e, v] : steady) scale = std::fmax(scale, std::hypot(v[0], v[1]));
    std::vector<double> gap;  // the largest |J(step) - J_steady| of each step
    for (const ROWS& rows : steps) {
      ASSERT_EQ(rows.size(), steady.size());
      double worst = 0.0;
      for (const auto& [e, v] : steady)
        worst = std::fmax(worst, std::hypot(at(rows, e)[0] - v[0], at(rows, e)[1] - v[1]));
      gap.push_back(worst / scale);
    }
    // The switch-on current is of the size of the steady one; it decays
    // without coming back.
    EXPECT_GT(gap[0], 0.1);
    // Until it reaches the solves' tolerance (ICCG_CONV 1e-10 gives J to
    // about 1e-6).
    for (size_t k = 10; k < gap.size(); ++k) {
      if (gap[k - 10] > 1e-5) {
        EXPECT_LT(gap[k], gap[k - 10]) << k;
      }
    }
    EXPECT_LT(gap.back(), 1e-5);
    std::printf("%s: |J - J_steady| / max|J_steady| at steps 1, 10, 30, 60: %.2e %.2e %.2e %.2e\n",
                c.name, gap[0], gap[9], gap[29], gap.back());
    runs.push_back(steps);
  }
  ASSERT_EQ(runs.size(), 4u);
  const int32_t n = s.nx;
  double mirror = 0.0, forms = 0.0, scale = 0.0;
  for (size_t step = 0; step < runs[0].size(); ++step)
    for (int32_t j = 0; j < s.ny; ++j)
      for (int32_t i = 0; i < n; ++i) {
        const int32_t e = element_id(s, i, j), m = element_id(s, ((n / 2 - 1 - i) % n + n) % n, j);
        auto size = [&](size_t run, int32_t id) {
          const std::vector<double> v = at(runs[run][step], id);
          return std::hypot(v[0], v[1]);
        };
        scale = std::fmax(scale, size(0, e));
        mirror = std::fmax(mirror, std::fabs(size(0, e) - size(1, m)));
        mirror = std::fmax(mirror, std::fabs(size(2, e) - size(3, m)));
        forms = std::fmax(forms, std::fabs(size(0, e) - size(2, e)));
      }
  std::printf("largest |J| differences over all steps, of max |J| %.3e: mirror %.2e, the two node forms %.2e\n",
              scale, mirror / scale, forms / scale);
  EXPECT_LT(mirror, 1e-6 * scale);
  EXPECT_LT(forms, 1e-6 * scale);
}

// One eddy-current problem in two frames. The strip flows at v through the
// field Br sin(k x) sin(w t) of the lab (TRANSIENT 1 of a STEADY_CURRENT
// run); in the strip's own frame x' = x - v t the same conductor stands
// still under Br sin(k (x' + v t)) sin(w t) = Br [sin(k x') cos(k v t) +
// cos(k x') sin(k v t)] sin(w t), an ordinary transient run (no regular
// mesh, edge unknowns alone). Both start from rest; whenever the strip has
// moved a whole number m of columns, lab column i + m holds what column i
// holds in the strip's frame. The motional and the transformer parts of
// the current are of one size (w = k v / 2, magnetic Reynolds number 1.3),
// and the up-wind difference and backward Euler (dt a quarter column) make
// the two frames agree to first order in the column width. The faces in y
// are insulated and H x n = 0 there (open_sides).
TEST_F(SteadyCurrentJob, AMovingStripEqualsTheStillStripUnderTheTravellingField) {
  const double v = 1.0, k = 2 * pi / lambda, w = k * v / 2;
  auto formula = [](const char* a, double ka, const char* b, double kb) {
    std::ostringstream f;
    f.precision(17);
    f << R"("OPTION": 11, "MATH_EQ": "f(t) = )" << a << "(" << ka << "*t)*" << b << "(" << kb << "*t);;\"";
    return f.str();
  };
  std::vector<double> errors;
  for (int32_t n : {8, 16, 32}) {
    STRIP moving;
    moving.nx = n, moving.ny = 8, moving.sine = true, moving.phi_boundary = 1, moving.sigma = 1e7;
    moving.velocity = v, moving.steps = 4 * n, moving.delta_time = lambda / n / v / 4, moving.time_diff = 1;
    moving.convergence = R"("ICCG_CONV": 1e-10, "THETA": 1)";
    moving.analysis = R"("STEADY_CURRENT": 1, "TRANSIENT": 1)";
    moving.time_function = formula("sin", w, "cos", 0.0);
    moving.open_sides = true;
    ASSERT_EQ(run(moving), 0) << read_text_file(path("console_err"));
    const std::vector<ROWS> lab = step_rows("current");

    STRIP still = moving;
    still.regular = false, still.potential = 0, still.phi_option = 0, still.velocity = 0.0;
    still.analysis = R"("TRANSIENT": 1)";
    still.time_function = formula("cos", k * v, "sin", w);
    still.second_time_function = formula("sin", k * v, "sin", w);
    ASSERT_EQ(run(still), 0) << read_text_file(path("console_err"));
    const std::vector<ROWS> own = step_rows("current");
    ASSERT_EQ(lab.size(), own.size());
    ASSERT_EQ(lab.size(), static_cast<size_t>(4 * n));

    double error = 0.0, norm = 0.0;
    for (int32_t m = 1; m <= n; ++m) {
      const ROWS& a = lab[static_cast<size_t>(4 * m - 1)];
      const ROWS& b = own[static_cast<size_t>(4 * m - 1)];
      for (int32_t j = 0; j < moving.ny; ++j)
        for (int32_t i = 0; i < n; ++i) {
          const std::vector<double> ja = at(a, element_id(moving, (i + m) % n, j));
          const std::vector<double> jb = at(b, element_id(still, i, j));
          error += (ja[0] - jb[0]) * (ja[0] - jb[0]) + (ja[1] - jb[1]) * (ja[1] - jb[1]);
          norm += jb[0] * jb[0] + jb[1] * jb[1];
        }
    }
    errors.push_back(std::sqrt(error / norm));
    std::printf("%d columns: relative L2 difference of J between the frames over one pass %.4f\n", n,
                errors.back());
  }
  for (size_t m = 1; m < errors.size(); ++m) {
    const double order = std::log2(errors[m - 1] / errors[m]);
    EXPECT_GT(order, 0.8) << m;
    EXPECT_LT(order, 1.3) << m;
  }
  EXPECT_LT(errors.back(), 0.2);
}
