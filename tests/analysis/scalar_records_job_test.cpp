// The post records of the scalar-potential analyses, written by whole jobs
// and read back by the tools users open them with (h5py, meshio), against
// closed forms: the uniform field V / d of a plate capacitor, the current
// density sigma V / (r theta) of a quarter ring with its Joule heat V I, and
// the temperatures of a heated slab; and the post inputs these analyses
// refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "post/result_mesh.h"
#include "scalar_job_fixture.h"

namespace {

const std::string scripts = std::string(QVX_SOURCE_DIR) + "/tests/post/";

// The job with a post format, the element and node switches, and block
// "10_3_Post_Files" with MESH 1 and post_files (its further members, e.g.
// "\"E\": 2"); output_files adds members to "10_2_Output_Files".
std::string with_post(std::string input, const char* format, int elem_out, int node_out,
                      const std::string& post_files, const std::string& output_files = "") {
  const std::string none = R"("POST_DATA_FILE": "NONE")";
  input.replace(input.find(none), none.size(),
                std::string(R"("POST_DATA_FILE": ")") + format + R"(", "ELEM_OUT": )" +
                    std::to_string(elem_out) + R"(, "NODE_OUT": )" + std::to_string(node_out) +
                    R"(, "WIDE": 1)" + output_files + R"(}, "10_3_Post_Files": {"MESH": 1, )" +
                    post_files);
  return input;
}

// Rows "id v1 v2 ..." of h5_rows.py, by id.
std::map<int, std::vector<double>> h5_rows(const std::string& file, const std::string& group,
                                           const std::string& datasets) {
  std::string out;
  std::map<int, std::vector<double>> rows;
  EXPECT_EQ(run_tool("/usr/bin/python3 " + scripts + "h5_rows.py " + file + " " + group + " " + datasets,
                     &out),
            0)
      << out;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int id = 0;
    if (!(fields >> id)) continue;
    std::vector<double>& row = rows[id];
    for (double v; fields >> v;) row.push_back(v);
  }
  return rows;
}

// The "attribute" and "unit" of an HDF5 dataset, as "name unit".
std::string h5_label(const std::string& file, const std::string& dataset) {
  std::string out;
  run_tool("/usr/bin/python3 -c \"import h5py; d = h5py.File('" + file + "')['" + dataset +
               "']; print(d.attrs['attribute'][0].decode() if isinstance(d.attrs['attribute'][0], "
               "bytes) else d.attrs['attribute'][0], d.attrs['unit'][0])\"",
           &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool h5_has(const std::string& file, const std::string& group) {
  std::string out;
  run_tool("/usr/bin/python3 -c \"import h5py; print('" + group + "' in h5py.File('" + file + "'))\"",
           &out);
  return out.find("True") != std::string::npos;
}

const std::string plates =
    R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "POT_OR_CHARGE": 1, "TIME_ID": 1}},
       {"EPOTSUF": {"SERIES_ID": 2, "SMAT_ID": 8, "POT_OR_CHARGE": 1, "TIME_ID": 2}})";

// Plates at 1 V (z = 0) and 0 V (z = d = 5 cm) over EPS 4 with natural side
// faces: E = V / d along z in every element, D = eps E, the energy density
// eps E^2 / 2, and phi = V (1 - z / d) at every node, whatever the mesh.
// E 2 writes the field, E 1 the flux density; with ELEM_OUT 0 only the node
// rows are written.
TEST_F(ScalarJobTest, PlateCapacitorRecordsHoldTheUniformField) {
  if (!python_has("h5py")) GTEST_SKIP() << "h5py is not installed (Debian package python3-h5py)";
  const int nx = 4, ny = 3, nz = 5;
  const double h = 0.01, d = nz * h, eps = 4 * kEps0, E = 1.0 / d;
  struct CASE {
    int e, elem_out;
    double vector;  // expected z component
    const char* label;
  };
  const CASE cases[] = {{2, 1, E, "ElectricFieldIntensity V/m"},
                        {1, 0, eps * E, "ElectricFluxDensity C/m^2"}};
  for (const CASE& c : cases) {
    SCOPED_TRACE("E " + std::to_string(c.e));
    const std::vector<ROW> rows = run(
        box_mesh(nx, ny, nz, h),
        with_post(job(2, 1, R"({"MAT_ID": 1, "ElectricProperty": {"permittivity": {"EPS": 4}}})", plates),
                  "HDF5", c.elem_out, 1, "\"E\": " + std::to_string(c.e)));
    ASSERT_EQ(rows.size(), 2u);
    const std::string file = path("electric.h5");
    const std::string step = "/postData/step_1/";
    EXPECT_EQ(h5_has(file, step + "elementalData"), c.elem_out == 1);
    if (c.elem_out == 1) {
      const auto elements = h5_rows(file, step + "elementalData", "vector magnitude scalar/ElectricEnergy");
      ASSERT_EQ(elements.size(), static_cast<size_t>(nx * ny * nz));
      for (const auto& [id, v] : elements) {
        ASSERT_EQ(v.size(), 5u);
        EXPECT_NEAR(v[0], 0.0, 1e-9 * E) << id;
        EXPECT_NEAR(v[1], 0.0, 1e-9 * E) << id;
        EXPECT_NEAR(v[2] / c.vector, 1.0, 1e-9) << id;
        EXPECT_NEAR(v[3] / c.vector, 1.0, 1e-9) << id;
        EXPECT_NEAR(v[4] / (0.5 * eps * E * E), 1.0, 1e-9) << id;
      }
      EXPECT_EQ(h5_label(file, step + "elementalData/scalar/ElectricEnergy"), "ElectricEnergy J/m^3");
    }
    const auto node_rows = h5_rows(file, step + "nodalData", "vector scalar/ElectricPotential");
    ASSERT_EQ(node_rows.size(), static_cast<size_t>((nx + 1) * (ny + 1) * (nz + 1)));
    for (const auto& [id, v] : node_rows) {
      ASSERT_EQ(v.size(), 4u);
      const int k = (id - 1) / ((nx + 1) * (ny + 1));
      EXPECT_NEAR(v[2] / c.vector, 1.0, 1e-9) << id;
      EXPECT_NEAR(v[3], 1.0 - k * h / d, 1e-9) << id;
    }
    EXPECT_EQ(h5_label(file, step + "nodalData/vector"), c.label);
  }
}

// The AC variant's records at the output phases 0 and 90 degrees of plates
// driven by 2 V at phase 30 degrees over EPS 4, SIGMA 2e-4: in every element
// E(t) = Re(V e^(j p)) / d along z, the CURR record J = sigma E(t) with
// J . E, the ELEC record D = eps E(t) with eps E(t)^2 / 2.
TEST_F(ScalarJobTest, AcRecordsFollowTheRealFieldOfEachPhase) {
  if (!python_has("h5py")) GTEST_SKIP() << "h5py is not installed (Debian package python3-h5py)";
  const int nx = 4, ny = 3, nz = 5;
  const double d = nz * 0.01, eps = 4 * kEps0, sigma = 2e-4, V = 2.0, phase = 30 * kPi / 180;
  run(box_mesh(nx, ny, nz, 0.01),
      with_post(ac_job(3, 1e6,
                       R"({"MAT_ID": 1, "ElectricProperty": {"permittivity": {"EPS": 4}, "conductivity": {"SIGMA": 2e-4}}})",
                       R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "POT_OR_CHARGE": 1, "TIME_ID": 3}},
                          {"EPOTSUF": {"SERIES_ID": 2, "SMAT_ID": 8, "POT_OR_CHARGE": 1}})",
                       {{V, 30}}),
                "HDF5", 1, 1, R"("E": 1, "CURRENT": 1)"));
  for (int step : {1, 2}) {
    SCOPED_TRACE(step);
    const double E = V * std::cos(phase + (step - 1) * kPi / 2) / d;
    const std::string group = "/postData/step_" + std::to_string(step) + "/elementalData";
    const auto current = h5_rows(path("current.h5"), group, "vector magnitude scalar/JouleLoss");
    const auto flux = h5_rows(path("electric.h5"), group, "vector magnitude scalar/ElectricEnergy");
    ASSERT_EQ(current.size(), static_cast<size_t>(nx * ny * nz));
    ASSERT_EQ(flux.size(), current.size());
    for (const auto& [id, v] : current) {
      ASSERT_EQ(v.size(), 5u);
      EXPECT_NEAR(v[2], sigma * E, 1e-9 * sigma * V / d) << id;
      EXPECT_NEAR(v[4], sigma * E * E, 1e-9 * sigma * V * V / (d * d)) << id;
      const std::vector<double>& w = flux.at(id);
      ASSERT_EQ(w.size(), 5u);
      EXPECT_NEAR(w[2], eps * E, 1e-9 * eps * V / d) << id;
      EXPECT_NEAR(w[4], 0.5 * eps * E * E, 1e-9 * eps * V * V / (d * d)) << id;
    }
  }
}

// A quarter ring a < r < b (SIGMA 5.8e7, thickness t) between its end faces
// at 1 V and 0 V: J = sigma V / (r pi / 2) around the ring. Element rows at
// the centres (from "elem") against it; the core (no SIGMA) writes zeros and
// its inner nodes get no row. The HEAT record's element heats add up to the
// power V I of the listed current (phi^T K phi is the same sum).
TEST_F(ScalarJobTest, QuarterRingCurrentDensityFollowsSigmaVOverRTheta) {
  if (!python_has("h5py")) GTEST_SKIP() << "h5py is not installed (Debian package python3-h5py)";
  const double a = 0.01, b = 0.02, t = 0.004, sigma = 5.8e7;
  const int m = 8;
  int elements = 0;
  const std::string mesh = quarter_ring_mesh(a, b, t, m, &elements);
  const std::vector<ROW> rows = run(
      mesh,
      with_post(job(3, 1,
                    R"({"MAT_ID": 1, "ElectricProperty": {"conductivity": {"SIGMA": 5.8e7}}}, {"MAT_ID": 2})",
                    R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 9, "POT_OR_CHARGE": 1, "TIME_ID": 1}},
                       {"EPOTSUF": {"SERIES_ID": 2, "SMAT_ID": 10, "POT_OR_CHARGE": 1, "TIME_ID": 2}})"),
                "HDF5", 1, 1, R"("E": 1, "HEAT": 1, "ELEM": 1)"));
  ASSERT_EQ(rows.size(), 2u);
  const double current = rows[0].flow;

  // The element centres: "No Volume X Y Z".
  std::map<int, std::vector<double>> centres;
  std::istringstream elem(read_text_file(path("elem")));
  std::string line;
  std::getline(elem, line);
  while (std::getline(elem, line)) {
    std::istringstream fields(line);
    int id = 0;
    double volume = 0, x = 0, y = 0, z = 0;
    if (fields >> id >> volume >> x >> y >> z) centres[id] = {x, y, z};
  }
  ASSERT_EQ(centres.size(), static_cast<size_t>(elements));
  const std::string step = "/postData/step_1/";
  const auto J = h5_rows(path("electric.h5"), step + "elementalData", "vector scalar/JouleLoss");
  ASSERT_EQ(J.size(), centres.size());
  double worst = 0.0;
  int in_ring = 0;
  for (const auto& [id, v] : J) {
    const std::vector<double>& c = centres.at(id);
    const double r = std::hypot(c[0], c[1]);
    if (r < a) {  // the core
      for (double x : v) EXPECT_EQ(x, 0.0) << id;
      continue;
    }
    ++in_ring;
    const double expected = sigma / (r * 0.5 * kPi);
    const double radial = (v[0] * c[0] + v[1] * c[1]) / r;
    const double around = (v[1] * c[0] - v[0] * c[1]) / r;  // along +theta
    worst = std::max(worst, std::fabs(std::fabs(around) / expected - 1.0));
    EXPECT_LT(std::fabs(radial), 0.01 * expected) << id;
    EXPECT_NEAR(v[2], 0.0, 1e-9 * expected) << id;
    EXPECT_NEAR(v[3] / (around * around / sigma), 1.0, 1e-3) << id;  // J . E = J^2 / sigma
  }
  std::printf("ring J at element centres: largest error %.3e over %d elements\n", worst, in_ring);
  EXPECT_EQ(in_ring, 2 * m * m);
  EXPECT_LT(worst, 3e-3);
  EXPECT_EQ(h5_label(path("electric.h5"), step + "elementalData/vector"), "CurrentDensity A/m^2");

  // No node of the core's inside has a row; the core's rim (r = a) has.
  const auto node_rows = h5_rows(path("electric.h5"), step + "nodalData", "scalar/ElectricPotential");
  EXPECT_EQ(node_rows.size(), static_cast<size_t>((m + 1) * (2 * m + 1) * 2));

  const auto heat = h5_rows(path("heat.h5"), step + "elementalData", "scalar/HeatDensity scalar/Heat");
  double total = 0.0;
  for (const auto& [id, v] : heat) total += v[1];
  EXPECT_NEAR(total / (1.0 * current), 1.0, 1e-6);
}

// The slab of the heat-conduction job test in Gmsh files, read by meshio:
// the node temperatures are the closed form T = T_out + q L / h + q (L^2 -
// z^2) / (2 k) (linear elements are exact at the nodes in one dimension),
// and the heat flux at an inner node, the mean of the two layers' secant
// gradients, is q z exactly.
TEST_F(ScalarJobTest, HeatedSlabTemperatureRecordMatchesTheClosedForm) {
  if (!python_has("meshio")) GTEST_SKIP() << "meshio is not installed (Debian package python3-meshio)";
  const double q = 2e6, k = 15.0, h = 500.0, T_out = 20.0, L = 0.05;
  const int nx = 2, nz = 10;
  const std::vector<ROW> rows = run(
      box_mesh(nx, nx, nz, L / nz),
      with_post(job(4, 1, R"({"MAT_ID": 1, "thermal_properties": {"THERMAL_CONDUCTIVITY": 15}})",
                    R"({"TEMPSUF": {"SERIES_ID": 1, "SMAT_ID": 8, "TYPE": 1, "TRANSFER_COEFF": 500,
                                    "OUT_TEMPERATURE": 20}},
                       {"HEATVOL": {"SERIES_ID": 2, "TIME_ID": 3, "TYPE": 0, "ELEM_IDS": )" +
                        id_list(nx * nx * nz) + R"(, "HEATS": )" + ones(nx * nx * nz) + "}}",
                    {q}),
                "GMSH", 1, 1, R"("HEAT": 1)"));
  ASSERT_EQ(rows.size(), 2u);
  auto read = [&](const char* view) {
    std::string out;
    EXPECT_EQ(run_tool("/usr/bin/python3 " + scripts + "msh_rows.py " + path("post_geom") + " " +
                           path("heat") + " " + view,
                       &out),
              0)
        << out;
    std::vector<std::vector<double>> points;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::vector<double> p;
      for (double v; fields >> v;) p.push_back(v);
      if (p.size() >= 4) points.push_back(p);
    }
    return points;
  };
  const auto T = read("TEMP-nodal-scalar-5");
  ASSERT_EQ(T.size(), static_cast<size_t>((nx + 1) * (nx + 1) * (nz + 1)));
  for (const auto& p : T) {
    const double z = p[2];
    const double exact = T_out + q * L / h + q * (L * L - z * z) / (2 * k);
    EXPECT_NEAR(p[3] / exact, 1.0, 1e-5) << "z " << z;  // the file's 6 digits
  }
  const auto flux = read("TEMP-nodal-vector");
  int inner = 0;
  for (const auto& p : flux) {
    const double z = p[2];
    if (z < 0.5 * L / nz || z > L - 0.5 * L / nz) continue;
    ++inner;
    EXPECT_NEAR(p[5] / (q * z), 1.0, 1e-5) << "z " << z;
    EXPECT_NEAR(p[3], 0.0, 1e-6 * q * L);
    EXPECT_NEAR(p[4], 0.0, 1e-6 * q * L);
  }
  EXPECT_EQ(inner, (nx + 1) * (nx + 1) * (nz - 1));
}

// Post inputs these analyses have nothing to write for end the job when
// the input is read, naming what to change.
TEST_F(ScalarJobTest, RefusesPostRecordsTheAnalysesDoNotWrite) {
  const std::string heat = R"({"MAT_ID": 1, "thermal_properties": {"THERMAL_CONDUCTIVITY": 1}})";
  const std::string tempsuf = R"({"TEMPSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "TIME_ID": 1}})";
  const std::string sigma = R"({"MAT_ID": 1, "ElectricProperty": {"conductivity": {"SIGMA": 1}}})";
  struct CASE {
    const char* name;
    int statik;
    std::string materials, sources;
    const char* format;
    std::string post_files;
    const char* message;
    std::string output_files = "";
  };
  const CASE cases[] = {
      {"current density of conduction", 3, sigma, plates, "HDF5", R"("CURRENT": 1)",
       "The post records CURRENT of \"10_3_Post_Files\" have nothing to write in the conduction"},
      {"magnetic records", 2, R"({"MAT_ID": 1})", plates, "GMSH", R"("MAGNETIC": 1, "FORCE_J_B": 1)",
       "The post records MAGNETIC, FORCE_J_B of"},
      {"heat of the electro-static field", 2, R"({"MAT_ID": 1})", plates, "GMSH", R"("HEAT": 1)",
       "The post records HEAT of"},
      {"heat table of heat conduction", 4, heat, tempsuf, "GMSH", R"("HEAT": 2)",
       "HEAT 2 (the plain heat table)"},
      {"heat table in HDF5", 3, sigma, plates, "HDF5", R"("HEAT": 2)",
       "cannot be written to the result files of post format HDF5"},
      {"electric field of heat conduction", 4, heat, tempsuf, "GMSH", R"("E": 1)",
       "E of \"10_3_Post_Files\" has no record in the steady heat-conduction analysis"},
      {"averages", 3, sigma, plates, "GMSH", R"("E": 1)", "POST_FFT and AVERAGE", R"(, "AVERAGE": 1)"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    EXPECT_EQ(refused(box_mesh(1, 1, 1, 0.01),
                      with_post(job(c.statik, 1, c.materials, c.sources), c.format, 1, 1, c.post_files,
                                c.output_files),
                      &message),
              1)
        << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

}  // namespace
