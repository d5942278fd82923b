// Test support of the whole jobs of the scalar-potential analyses (see
// scalar_job_fixture.h).
#include "scalar_job_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <utility>

#include "support/batch_job.h"
#include "support/ogrid_mesh.h"

// The rows of the first sources listing of "output".
std::vector<ROW> source_rows(const std::string& output) {
  std::vector<ROW> rows;
  size_t at = output.find("***  Sources");
  if (at == std::string::npos) return rows;
  at = output.find('\n', output.find('\n', at) + 1) + 1;
  std::istringstream in(output.substr(at));
  std::string line;
  while (std::getline(in, line)) {
    ROW r{};
    if (std::sscanf(line.c_str(), "%d %lf %lf", &r.id, &r.value, &r.flow) != 3) break;
    rows.push_back(r);
  }
  return rows;
}

// A box of nx x ny x nz hexahedra of side h (material 1), with the quads of
// its z = 0 face (SMAT 7) and its top face (SMAT 8).
std::string box_mesh(int nx, int ny, int nz, double h) {
  auto id = [&](int i, int j, int k) { return (k * (ny + 1) + j) * (nx + 1) + i + 1; };
  std::ostringstream out;
  out.precision(17);
  out << "GRID\n";
  for (int k = 0; k <= nz; ++k)
    for (int j = 0; j <= ny; ++j)
      for (int i = 0; i <= nx; ++i) out << id(i, j, k) << " " << i * h << " " << j * h << " " << k * h << "\n";
  out << "-1\nCONC\n";
  int e = 0;
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i)
        out << ++e << " 308 1 " << id(i, j, k) << " " << id(i + 1, j, k) << " "
            << id(i + 1, j + 1, k) << " " << id(i, j + 1, k) << " " << id(i, j, k + 1) << " "
            << id(i + 1, j, k + 1) << " " << id(i + 1, j + 1, k + 1) << " " << id(i, j + 1, k + 1)
            << "\n";
  for (int side = 0; side < 2; ++side) {
    const int k = side == 0 ? 0 : nz;
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i)
        out << ++e << " 204 " << 7 + side << " " << id(i, j, k) << " " << id(i + 1, j, k) << " "
            << id(i + 1, j + 1, k) << " " << id(i, j + 1, k) << "\n";
  }
  out << "-1\n";
  return out.str();
}

// The JSON list of the element ids 1..n.
std::string id_list(int n) {
  std::string s = "[";
  for (int i = 1; i <= n; ++i) s += std::to_string(i) + (i < n ? ", " : "]");
  return s;
}

// A quarter annulus a < r < b of one layer of height t (material 1; the core
// inside r = a material 2): m cells across the ring, 2 m along the quarter
// circle. Faces: 7 at r = a, 8 at r = b, 9 on the y = 0 plane and 10 on the
// x = 0 plane (the ring's two ends).
std::string quarter_ring_mesh(double a, double b, double t, int m, int* elements) {
  OGRID g;
  g.core = 0.5 * a;
  g.core_cells = m;
  g.blend_cells = 1;
  g.radii = subdivided({a, b}, m);
  g.heights = {0.0, t};
  g.material = [a](double r, double) { return r > a ? 1 : 2; };
  std::string text = ogrid_mesh_text(g, {{1, 7, 0, 8, 0}});
  text.resize(text.size() - 3);  // "-1\n"
  std::ostringstream out;
  const int first = ogrid_ring_count(g) - 1 - m;  // ring of r = a
  int e = 900000;
  for (int q = first; q < first + m; ++q) {
    out << ++e << " 204 9 " << ogrid_ring_node(g, q, 0, 0) << " " << ogrid_ring_node(g, q + 1, 0, 0)
        << " " << ogrid_ring_node(g, q + 1, 0, 1) << " " << ogrid_ring_node(g, q, 0, 1) << "\n";
    out << ++e << " 204 10 " << ogrid_ring_node(g, q, 2 * m, 0) << " "
        << ogrid_ring_node(g, q + 1, 2 * m, 0) << " " << ogrid_ring_node(g, q + 1, 2 * m, 1) << " "
        << ogrid_ring_node(g, q, 2 * m, 1) << "\n";
  }
  if (elements != nullptr) *elements = (m * m + 2 * m * (ogrid_ring_count(g) - 1));
  return text + out.str() + "-1\n";
}

// Time functions 1 (1.0) and 2 (0.0), then one constant per entry of
// constants: TIME_ID 3, 4, ...
std::string job(int statik, int far, const std::string& materials, const std::string& sources,
                const std::vector<double>& constants, const std::string& extra) {
  std::string functions;
  for (size_t i = 0; i < constants.size(); ++i) {
    char text[160];
    std::snprintf(text, sizeof text, R"(, {"TIME_ID": %d, "OPTION": 0, "C0": %.17g, "TEXP": 0})",
                  static_cast<int>(i) + 3, constants[i]);
    functions += text;
  }
  return R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": 1},
    "2_Analysis_Type": {"STATIC": )" +
         std::to_string(statik) + R"(},
    "5_Convergence_Conditions": {"ICCG_CONV": 1e-12},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},)" +
         extra + R"(
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": )" +
         std::to_string(far) + R"(, "DISTANCE_JUDGE": 1e-7},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [)" +
         materials + R"(]},
    "17_Field_Source": [)" +
         sources + R"(],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0},
                         {"TIME_ID": 2, "OPTION": 0, "C0": 0, "TEXP": 0})" +
         functions + "]}";
}

// The static job turned into the AC variant at frequency f: its step
// blocks give way to "8_2_Calculation_Frequency" with the output phases,
// functions are the OPTION 2 phasors (AMPLITUDE, PHASE in degrees) of
// TIME_ID 3, 4, ...
std::string ac_job(int statik, double f, const std::string& materials, const std::string& sources,
                   const std::vector<std::pair<double, double>>& phasors, const std::string& extra,
                   const char* phases) {
  std::string input = job(statik, 1, materials, sources, {}, extra);
  auto replace = [&](const std::string& from, const std::string& to) {
    const size_t at = input.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    input.replace(at, from.size(), to);
  };
  replace("\"STATIC\": " + std::to_string(statik) + "}",
          "\"STATIC\": " + std::to_string(statik) + ", \"AC\": 1}");
  char block[200];
  std::snprintf(block, sizeof block, R"("8_2_Calculation_Frequency": {"FREQUENCY": %.17g, %s},)", f, phases);
  replace(R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},)", block);
  // An AC run reads no output steps.
  replace(R"("9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},)", "");
  std::string functions;
  for (size_t i = 0; i < phasors.size(); ++i) {
    char text[160];
    std::snprintf(text, sizeof text, R"(, {"TIME_ID": %d, "OPTION": 2, "AMPLITUDE": %.17g, "PHASE": %.17g})",
                  static_cast<int>(i) + 3, phasors[i].first, phasors[i].second);
    functions += text;
  }
  replace(R"({"TIME_ID": 2, "OPTION": 0, "C0": 0, "TEXP": 0})",
          R"({"TIME_ID": 2, "OPTION": 0, "C0": 0, "TEXP": 0})" + functions);
  return input;
}

// The JSON list of n ones.
std::string ones(int n) {
  std::string s = "[";
  for (int i = 1; i <= n; ++i) s += i < n ? "1, " : "1]";
  return s;
}

std::vector<ROW> ScalarJobTest::run(const std::string& mesh, const std::string& input) {
  write_text_file(path("pre_geom"), mesh);
  write_text_file(path("job.json"), input);
  const int code = run_batch_job(folder());
  EXPECT_EQ(code, 0) << read_text_file(path("stderr"));
  return source_rows(read_text_file(path("output")));
}

int ScalarJobTest::refused(const std::string& mesh, const std::string& input, std::string* message) {
  write_text_file(path("pre_geom"), mesh);
  write_text_file(path("job.json"), input);
  const int code = run_batch_job(folder());
  *message = read_text_file(path("stderr"));
  return code;
}
