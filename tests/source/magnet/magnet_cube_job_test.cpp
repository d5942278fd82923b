// A uniformly magnetised cube in air (magnet_cube.geo), run as users run it:
// the flux density of the solve against the field of the magnet's two
// charged faces, its convergence with the mesh, the energy identity of a
// magnet without currents, and the same magnet given by every input type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gmsh_results.h"
#include "support/batch_job.h"
#include "support/gauss_legendre.h"
#include "support/job_fixture.h"

namespace {

constexpr double A = 0.01;  // half side of the cube (m)
constexpr double PI = 3.14159265358979323846;

// B of a magnet of polarization J (T) along z filling [-A, A]^3 at a point
// outside it: the faces z = +-A carry the charge +-J / mu0, so
// B = J / (4 pi) sum_faces s int (r - r') / |r - r'|^3 dA'.
Vec charged_faces_field(const Vec& r, double J) {
  static std::vector<double> x, w;
  if (x.empty()) gauss_legendre(32, -A, A, x, w);
  Vec B{0, 0, 0};
  for (const double s : {1.0, -1.0}) {
    for (size_t i = 0; i < x.size(); ++i)
      for (size_t j = 0; j < x.size(); ++j) {
        const double d[3] = {r.x - x[i], r.y - x[j], r.z - s * A};
        const double R = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const double f = s * w[i] * w[j] / (R * R * R);
        B.x += f * d[0], B.y += f * d[1], B.z += f * d[2];
      }
  }
  const double c = J / (4 * PI);
  return {c * B.x, c * B.y, c * B.z};
}

struct JobResult {
  bool ok = false;
  std::map<int32_t, Cell> cells;
  std::map<int32_t, Vec> B;
  std::map<int32_t, Vec> M;      // B - mu0 H of the MAGNET record
  std::vector<double> energies;  // per region, then the total
};

class MagnetCubeJob : public JobFolderTest {
 protected:
  bool mesh(double h) {
    std::ostringstream command;
    command << "cd '" << folder() << "' && gmsh -3 -format msh41 -setnumber h " << h << " '"
            << QVX_SOURCE_DIR << "/tests/source/magnet/magnet_cube.geo' -o pre_geom.msh "
            << ">/dev/null 2>&1";
    return std::system(command.str().c_str()) == 0;
  }

  // The job with the given MAGNET object (and COORDINATE entries).
  static std::string job(const std::string& magnet, const std::string& coordinates = "") {
    return R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
  "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                          "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
  "2_Analysis_Type": {"STATIC": 1},
  "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
  "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
  "10_1_Input_Files": {"INPUT_MESH_FILE": "GMSH", "UNIT": 0},
  "10_2_Output_Files": {"POST_DATA_FILE": "GMSH"},
  "10_3_Post_Files": {"MESH": 1, "MAGNETIC": 1, "MAGNETIZATION": 1},
  "11_Print_Output": {"MAGNETIC_ENERGY": 1},
  "12_Geometry": {"GEOMETRY": 0)" +
           (coordinates.empty() ? "" : ", \"COORDINATE\": " + coordinates) + R"(},
  "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-06},
  "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 2, "MagneticProperty": {"MU": 1}}]},
  "17_Field_Source": [{"MAGNET": )" +
           magnet + R"(}],
  "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0}]})";
  }

  JobResult run(const std::string& text) {
    JobResult r;
    write_text_file(path("job.json"), text);
    const int32_t code = run_batch_job(folder());
    EXPECT_EQ(code, 0) << read_text_file(path("stderr"));
    if (code != 0) return r;
    r.cells = cells_of(read_text_file(path("post_geom")));
    r.B = element_flux_density(read_text_file(path("magnetic")));
    r.M = element_vectors(read_text_file(path("magnetization")), "MAGNET-elemental-vector");
    r.energies = energy_rows(read_text_file(path("output")));
    r.ok = !r.B.empty() && r.energies.size() == 3;
    return r;
  }

  // Relative RMS difference of B to the charged-face field over the air
  // cells whose centres pass inside.
  template <typename F>
  static double field_error(const JobResult& r, F inside, int32_t* count) {
    double num = 0, den = 0;
    *count = 0;
    for (const auto& [tag, cell] : r.cells) {
      if (cell.entity != 2 || !inside(cell.centre)) continue;
      const auto b = r.B.find(tag);
      if (b == r.B.end()) continue;
      const Vec ref = charged_faces_field(cell.centre, 1.0);
      num += std::pow(b->second.x - ref.x, 2) + std::pow(b->second.y - ref.y, 2) +
             std::pow(b->second.z - ref.z, 2);
      den += ref.x * ref.x + ref.y * ref.y + ref.z * ref.z;
      ++*count;
    }
    return std::sqrt(num / den);
  }

  // Largest difference of the element flux densities of two runs over the
  // largest |B| of the first.
  static double largest_difference(const JobResult& a, const JobResult& b) {
    double d = 0, top = 0;
    for (const auto& [tag, v] : a.B) {
      const auto w = b.B.find(tag);
      if (w == b.B.end()) return INFINITY;
      d = std::max(d, std::hypot(v.x - w->second.x, v.y - w->second.y, v.z - w->second.z));
      top = std::max(top, std::hypot(v.x, v.y, v.z));
    }
    return d / top;
  }
};

const char* const uniform_magnet =
    R"({"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 0, "data": [{"MAT_ID": 1, "MXYZ": [0, 0, 1.0]}]})";

// On the axis above the magnet, beside it, and over the whole shell round
// it; the error falls with the mesh size h at first order (B is constant
// in each first-order cell). Without currents, H is a gradient and B is
// solenoidal, so the integral of B . H over all space vanishes: the
// magnet's share balances the air's.
TEST_F(MagnetCubeJob, FieldMatchesTheChargedFacesAndConvergesWithTheMesh) {
  const auto axis = [](const Vec& c) {
    return std::hypot(c.x, c.y) < 0.3 * A && c.z > 1.3 * A && c.z < 2.5 * A;
  };
  const auto side = [](const Vec& c) {
    return c.x > 1.3 * A && c.x < 2.5 * A && std::fabs(c.y) < 0.3 * A && std::fabs(c.z) < 0.8 * A;
  };
  const auto shell = [](const Vec& c) {
    const double m = std::max({std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)});
    return m > 1.3 * A && m < 2.5 * A;
  };
  double shell_error[2];
  const double sizes[2] = {0.004, 0.0025};
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(mesh(sizes[k]));
    const JobResult r = run(job(uniform_magnet));
    ASSERT_TRUE(r.ok);
    int32_t n_axis = 0, n_side = 0, n_shell = 0;
    const double e_axis = field_error(r, axis, &n_axis), e_side = field_error(r, side, &n_side);
    shell_error[k] = field_error(r, shell, &n_shell);
    EXPECT_GT(n_axis, 10);
    EXPECT_GT(n_side, 50);
    // Measured: 13 %, 15 %, 16 % at h = 4 mm; 7 %, 9 %, 9 % at 2.5 mm.
    const double bound = k == 0 ? 0.18 : 0.11;
    EXPECT_LT(e_axis, bound) << "h = " << sizes[k];
    EXPECT_LT(e_side, bound) << "h = " << sizes[k];
    EXPECT_LT(shell_error[k], bound) << "h = " << sizes[k];
    // Regions 1 (magnet) and 2 (air), then the total.
    EXPECT_GT(r.energies[1], 0.5);
    EXPECT_NEAR(r.energies[0], -r.energies[1], 1e-6 * r.energies[1]);
    EXPECT_NEAR(r.energies[2], 0.0, 1e-6 * r.energies[1]);
  }
  const double order = std::log(shell_error[0] / shell_error[1]) / std::log(sizes[0] / sizes[1]);
  EXPECT_GT(order, 0.8) << shell_error[0] << " -> " << shell_error[1];
}

// The uniform magnet given as a vector in a turned Cartesian system, as
// one vector per element (in the input and from the magnetization file)
// and as formulas: the same load, so the same field up to round-off. A
// sine series and the formula of the same series agree as well.
TEST_F(MagnetCubeJob, EveryInputTypeGivesTheSameMagnet) {
  ASSERT_TRUE(mesh(0.005));
  const JobResult reference = run(job(uniform_magnet));
  ASSERT_TRUE(reference.ok);
  // Local x along global z: the vector (1, 0, 0) there is global (0, 0, 1).
  const std::string turned = R"([{"COORD_ID": 4, "TYPE": 1, "XYZ0": [0.01, 0.02, 0.03],
                                   "EX_XYZ": [0, 0, 1], "EZ_XYZ": [1, 1, 0]}])";
  std::ostringstream rows, file;
  int32_t magnet_cells = 0;
  file << "Time=  0.00000e+00\n   No   Prop.No        Mx(T)        My(T)        Mz(T)        "
          "|M|(T)      Rate\n";
  for (const auto& [tag, cell] : cells_of(read_text_file(path("pre_geom.msh")))) {
    if (cell.entity != 1) continue;
    rows << (magnet_cells++ == 0 ? "" : ", ") << R"({"ELEM_ID": )" << tag
         << R"(, "MXYZ": [0, 0, 1]})";
    file << tag << " 1 0.0 0.0 1.0 1.0 0.0\n";
  }
  file << "-1\n";
  write_text_file(path("magnets.dat"), file.str());
  ASSERT_GT(magnet_cells, 20);
  const struct {
    const char* name;
    std::string job;
  } variants[] = {
      {"turned frame",
       job(R"({"SERIES_ID": 1, "TIME_ID": 1, "data": [{"MAT_ID": 1, "COORD_ID": 4, "MXYZ": [1, 0, 0]}]})",
           turned)},
      {"element list",
       job(R"({"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 1, "MAT_ID": 1, "data": [)" +
           rows.str() + "]}")},
      {"magnetization file",
       job(R"({"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 1, "MAT_ID": 1, "READ_OPTION": 1,
               "NO_ELEMS": )" +
           std::to_string(magnet_cells) +
           R"(, "INITIAL_MAGNETIZATION_FILE_NAME": "magnets.dat"})")},
      {"formulas", job(R"({"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 3, "NO_ELEMS": 1,
                "FUNCTION_MX": "f(x,y,z) = 0*x;;", "FUNCTION_MY": "f(x,y,z) = 0;;",
                "FUNCTION_MZ": "f(x,y,z) = 1 + 0*y;;", "data": [{"MAT_ID": 1}]})")},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    const JobResult r = run(v.job);
    ASSERT_TRUE(r.ok);
    EXPECT_LT(largest_difference(reference, r), 1e-8);
  }
  // sin(theta - 30 deg) with one pole pair, theta the angle of the cell's
  // centre about the frame's axis.
  const JobResult series = run(job(R"({"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 2, "NO_POLES": 2,
      "ANGLE": 30, "ORDERS": [1], "AMPLITUDES": [1.0], "data": [{"MAT_ID": 1, "MXYZ": [0, 0, 1]}]})"));
  const JobResult formula = run(job(R"({"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 3,
      "FUNCTION_MX": "f(x,y,z) = 0;;", "FUNCTION_MY": "f(x,y,z) = 0;;",
      "FUNCTION_MZ": "f(x,y,z) = sin(atan2(y, x) - 0.5235987755982988);;", "data": [{"MAT_ID": 1}]})"));
  ASSERT_TRUE(series.ok && formula.ok);
  EXPECT_LT(largest_difference(series, formula), 1e-8);
  // B - mu0 H of the magnet record is the magnetization itself (MU 1), of
  // each magnet cell at its centre, and zero in the air.
  int32_t checked = 0;
  for (const auto& [tag, cell] : series.cells) {
    // Rows of zero are left out; the record prints six digits.
    const auto m = series.M.find(tag), u = reference.M.find(tag);
    const Vec sm = m != series.M.end() ? m->second : Vec{0, 0, 0};
    const Vec um = u != reference.M.end() ? u->second : Vec{0, 0, 0};
    const Vec& c = cell.centre;
    const double mz = cell.entity == 1 ? std::sin(std::atan2(c.y, c.x) - PI / 6) : 0.0;
    EXPECT_NEAR(sm.z, mz, 1e-5) << tag;
    EXPECT_NEAR(std::hypot(sm.x, sm.y), 0.0, 1e-5) << tag;
    EXPECT_NEAR(um.z, cell.entity == 1 ? 1.0 : 0.0, 1e-5) << tag;
    checked += cell.entity == 1 ? 1 : 0;
  }
  EXPECT_GT(checked, 20);
  EXPECT_GT(largest_difference(series, reference), 0.1);
}

// In an AC run a linear magnet is a source like a coil: its magnetization
// times the phasor A e^(j PHASE) of its time function. Without conductors
// the phasor field is the static field times that phasor, at any
// frequency: the field at a phase is A cos(phase + PHASE) times the static
// field, B - mu0 H of the magnet record that factor times M, and the cycle
// average of the energies A^2 / 2 times the static ones (the magnet's
// share still balancing the air's).
TEST_F(MagnetCubeJob, LinearMagnetInAnAcRunIsThePhasorOfTheStaticMagnet) {
  ASSERT_TRUE(mesh(0.005));
  const JobResult reference = run(job(uniform_magnet));
  ASSERT_TRUE(reference.ok);
  const std::string harmonic = R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 2, "PHASE": 60})";
  const auto ac = [&](const std::string& phases, int average, const std::string& function) {
    std::string text = job(uniform_magnet);
    const auto swap = [&](const std::string& from, const std::string& to) {
      const size_t at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    };
    swap(R"("STATIC": 1)", R"("AC": 1)");
    swap(R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]})",
         R"("8_2_Calculation_Frequency": {"FREQUENCY": 50, )" + phases + "}");
    swap(R"({"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0})", function);
    if (average != 0) {
      swap(R"("POST_DATA_FILE": "GMSH")", R"("POST_DATA_FILE": "GMSH", "AVERAGE": 1)");
      swap(R"("MAGNETIC": 1, "MAGNETIZATION": 1)", R"("MAGNETIC": 0)");
    }
    return text;
  };
  // The same harmonic as the cosine term of an OPTION 0 function at the AC
  // period.
  const std::string cosine =
      R"({"TIME_ID": 1, "OPTION": 0, "C0": 0, "C4": 2, "TEXP": 0, "TCYCLE": 0.02, "PHASE4": 60})";
  const double factor[3] = {2 * std::cos(PI / 3), 2 * std::cos(PI / 3 + PI / 2),
                            2 * std::cos(PI / 3 + PI / 2)};
  const char* phases[3] = {R"("INITIAL_PHASE": 0, "LAST_PHSE": 0, "PHASE_INTERVAL": 90)",
                           R"("INITIAL_PHASE": 90, "LAST_PHSE": 90, "PHASE_INTERVAL": 90)",
                           R"("INITIAL_PHASE": 90, "LAST_PHSE": 90, "PHASE_INTERVAL": 90)"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(phases[k]);
    write_text_file(path("job.json"), ac(phases[k], 0, k < 2 ? harmonic : cosine));
    ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
    const auto B = element_flux_density(read_text_file(path("magnetic")));
    const auto M =
        element_vectors(read_text_file(path("magnetization")), "MAGNET-elemental-vector");
    double d = 0, top = 0;
    for (const auto& [tag, b] : reference.B) {
      const auto w = B.find(tag);
      ASSERT_NE(w, B.end()) << tag;
      d = std::max(d, std::hypot(w->second.x - factor[k] * b.x, w->second.y - factor[k] * b.y,
                                 w->second.z - factor[k] * b.z));
      top = std::max(top, std::fabs(factor[k]) * std::hypot(b.x, b.y, b.z));
    }
    // Both solves stop at the iterative solver's tolerance (measured 4e-6
    // at 90 degrees).
    EXPECT_LT(d / top, 3e-5);
    int32_t magnet_cells = 0;
    for (const auto& [tag, cell] : reference.cells) {
      if (cell.entity != 1) continue;
      const auto m = M.find(tag);
      ASSERT_NE(m, M.end()) << tag;
      EXPECT_NEAR(m->second.z, factor[k], 1e-5 * std::fabs(factor[k])) << tag;
      EXPECT_NEAR(std::hypot(m->second.x, m->second.y), 0.0, 1e-5) << tag;
      ++magnet_cells;
    }
    EXPECT_GT(magnet_cells, 20);
  }
  write_text_file(path("job.json"), ac(phases[0], 1, harmonic));
  ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
  const auto average = energy_rows(read_text_file(path("output")));
  ASSERT_EQ(average.size(), 3u);
  // The table prints four digits.
  for (int k = 0; k < 2; ++k)
    EXPECT_NEAR(average[k], 2.0 * reference.energies[k], 2e-4 * reference.energies[1]);
  EXPECT_NEAR(average[2], 0.0, 2e-4 * reference.energies[1]);
  // A static magnet (the constant 1 of its time function) has no phasor:
  // the solve would pass it over.
  write_text_file(path("job.json"),
                  ac(phases[0], 0, R"({"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0})"));
  EXPECT_NE(run_batch_job(folder()), 0);
  EXPECT_NE(read_text_file(path("stderr")).find("TIME_ID 1 is not a harmonic at the AC frequency"),
            std::string::npos)
      << read_text_file(path("stderr"));
  // Nor can a magnet's load carry a complex recoil permeability.
  std::string lossy = ac(phases[0], 0, harmonic);
  lossy.replace(lossy.find(R"("AC": 1)"), 7, R"("AC": 2)");
  lossy.replace(
      lossy.find(R"({"MAT_ID": 1, "MagneticProperty": {"MU": 1}})"),
      std::string(R"({"MAT_ID": 1, "MagneticProperty": {"MU": 1}})").size(),
      R"({"MAT_ID": 1, "MagneticProperty": {"MU_COMPLEX": {"MU_Re": 1.05, "MU_Im": 0.1}}})");
  write_text_file(path("job.json"), lossy);
  EXPECT_NE(run_batch_job(folder()), 0);
  EXPECT_NE(read_text_file(path("stderr")).find("Magnet MAT_ID 1 has a complex permeability"),
            std::string::npos)
      << read_text_file(path("stderr"));
}

// A post-processing run combines the stored field with the sources of its
// own input: a magnet whose PHASE changed after the solve would list the
// energies of another field. It is refused naming the block; the same input
// lists exactly the whole run's numbers, and another output phase (a post
// request) the field at that phase: cos(90 + 60) / cos(60) = -sqrt(3) times
// the field at phase 0.
TEST_F(MagnetCubeJob, PostProcessingRefusesAFieldSolvedFromAnotherInput) {
  ASSERT_TRUE(mesh(0.005));
  const auto ac = [&](const std::string& phase, const std::string& output_phase, int solve) {
    std::string text = job(uniform_magnet);
    const auto swap = [&](const std::string& from, const std::string& to) {
      const size_t at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    };
    swap(R"("STATIC": 1)", R"("AC": 1)");
    swap(R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]})",
         R"("8_2_Calculation_Frequency": {"FREQUENCY": 50, "INITIAL_PHASE": )" + output_phase +
             R"(, "LAST_PHSE": )" + output_phase + R"(, "PHASE_INTERVAL": 90})");
    swap(R"({"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0})",
         R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 1, "PHASE": )" + phase + "}");
    if (solve == 0)
      swap(R"("PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                          "SOLVE_EQUATION": 1)",
           R"("PRE_PROCESSING": 0, "MAKE_SYSTEM_MATRICES": 0, "SOLVE_EQUATION": 0)");
    return text;
  };
  const JobResult whole = run(ac("60", "0", 1));
  ASSERT_TRUE(whole.ok);

  write_text_file(path("job.json"), ac("30", "0", 0));
  EXPECT_EQ(run_batch_job(folder()), 2);
  EXPECT_NE(read_text_file(path("stderr"))
                .find("The stored solutions were solved from another input: block "
                      "18_Time_Function differs. Run the solve phase again (SOLVE_EQUATION 1), "
                      "or restore the input it was solved with.\n"),
            std::string::npos)
      << read_text_file(path("stderr"));

  const JobResult same = run(ac("60", "0", 0));
  ASSERT_TRUE(same.ok);
  EXPECT_EQ(same.energies, whole.energies);
  EXPECT_EQ(largest_difference(whole, same), 0.0);

  const JobResult later = run(ac("60", "90", 0));
  ASSERT_TRUE(later.ok);
  JobResult scaled = whole;
  const double f = -std::sqrt(3.0);
  for (auto& [tag, b] : scaled.B) b = {f * b.x, f * b.y, f * b.z};
  // The result file prints six digits.
  EXPECT_LT(largest_difference(scaled, later), 1e-5);
}

}  // namespace
