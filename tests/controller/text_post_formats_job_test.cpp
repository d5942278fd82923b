// The DC bar of the conductor jobs post-processed in each post-processor
// format that has no outside reader here: its mesh file holds the bar's
// cells and nodes, and its current-density record the same values per
// element as the native record of the same step (J = I / A = 1e6 A/m2 along
// the bar, Q = J^2 / sigma in the conductor, zero elsewhere).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/conductor_bar.h"
#include "support/job_fixture.h"

namespace {

std::string bar_job(const std::string& post_format, const std::string& output_keys = "",
                    const std::string& mesh_format = "2") {
  return R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": 1},
    "2_Analysis_Type": {"STATIC": 1},
    "3_Potential_Gauge_Conditions": {"REGULARIZATION": 0},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": )" +
         mesh_format + R"(},
    "10_2_Output_Files": {"POST_DATA_FILE": ")" +
         post_format + "\"" + output_keys + R"(},
    "10_3_Post_Files": {"MESH": 1, "CURRENT": 1},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 0.0001},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1}}, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [
      {"DCCURR": {"SERIES_ID": 1, "MAT_IDS": [1], "SIGMA": [2e6], "SMAT_ID": 7, "CURRENT": 100}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0}]})";
}

constexpr double missing = std::numeric_limits<double>::quiet_NaN();
// Per element: Jx, Jy, Jz, |J|, Q (NaN where the format writes no column).
using ROWS = std::map<int32_t, std::array<double, 5>>;

std::array<double, 5> no_values() { return {missing, missing, missing, missing, missing}; }

// The EVAL rows of the native record (rows of zeros are not written).
ROWS native_rows(const std::string& text) {
  ROWS rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line) && line.rfind("EVAL", 0) != 0) {
  }
  for (int32_t id; std::getline(in, line) && (std::istringstream(line) >> id) && id > 0;) {
    std::istringstream row(line);
    std::array<double, 5> v;
    row >> id >> v[0] >> v[1] >> v[2] >> v[3] >> v[4];
    rows[id] = v;
  }
  return rows;
}

// Dataset 56: after its eight head lines, pairs of an "id 6" line and a line
// of values, up to the delimiter.
ROWS ideas_rows(const std::string& text) {
  ROWS rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line) && line != "    56") {
  }
  for (int32_t k = 0; k < 8; ++k) std::getline(in, line);
  while (std::getline(in, line) && line != "    -1") {
    int32_t id = 0;
    std::istringstream(line) >> id;
    std::getline(in, line);
    std::istringstream values(line);
    std::array<double, 5> v = no_values();
    for (double& x : v) values >> x;
    rows[id] = v;
  }
  return rows;
}

// The elemental results of "CURR": the vector gives columns 1-3, scalar c
// column c.
ROWS gid_rows(const std::string& text) {
  ROWS rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Result \"CURR-elemental-", 0) != 0) continue;
    const bool vector = line.find("-vector\"") != std::string::npos;
    const int32_t column = vector ? 1 : std::stoi(line.substr(line.find("-scalar-") + 8));
    std::getline(in, line);  // Values
    while (std::getline(in, line) && line != "End Values") {
      std::istringstream row(line);
      int32_t id;
      row >> id;
      auto found = rows.find(id);
      if (found == rows.end()) found = rows.emplace(id, no_values()).first;
      for (int32_t c = column; c < column + (vector ? 3 : 1); ++c) row >> found->second[c - 1];
    }
  }
  return rows;
}

// The element blocks (code 11) of "CURR" in the step frame: a header line
// per component, then (id, value) pairs three to a line up to an empty line.
ROWS velmo_rows(const std::string& text) {
  static const char* const labels[] = {"J-X", "J-Y", "J-Z", "J-SQR", "Q"};
  ROWS rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() != 31 || line.substr(10, 8) != "      11") continue;
    std::string label;
    std::istringstream(line.substr(0, 8)) >> label;
    int32_t column = -1;
    for (int32_t c = 0; c < 5; ++c)
      if (label == labels[c]) column = c;
    if (column < 0) continue;
    while (std::getline(in, line) && !line.empty())
      for (size_t at = 0; at + 21 <= line.size(); at += 21) {
        const int32_t id = std::stoi(line.substr(at, 8));
        auto found = rows.find(id);
        if (found == rows.end()) found = rows.emplace(id, no_values()).first;
        found->second[static_cast<size_t>(column)] = std::stod(line.substr(at + 8, 13));
      }
  }
  return rows;
}

class TextPostFormatsJobTest : public JobFolderTest {
 protected:
  int run_job(const std::string& format, const std::string& output_keys = "",
              const std::string& mesh_format = "2") {
    if (mesh_format == "2") write_text_file(path("pre_geom"), conductor_bar_mesh());
    write_text_file(path("input.json"), bar_job(format, output_keys, mesh_format));
    const char* program = std::getenv("QVX_BATCH");
    EXPECT_NE(program, nullptr);
    const std::string command =
        "cd '" + folder() + "' && '" + program + "' -f input.json 2> console_err";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// Lines of text that match the pattern (a regular expression would do; the
// formats are fixed-column, so a prefix and a field count suffice).
// The element blocks of "CURR": vectors under title code 1 (Jx, Jy, Jz),
// scalars under 102 (Q); three title lines, rows up to "-1".
ROWS dravk_rows(const std::string& text) {
  ROWS rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const bool vectors = line.rfind("95       1 ", 0) == 0, q = line.rfind("94     102 ", 0) == 0;
    if (!vectors && !q) continue;
    std::getline(in, line);
    std::getline(in, line);
    while (std::getline(in, line) && line != "-1") {
      const int32_t id = std::stoi(line.substr(2, 8));
      auto found = rows.find(id);
      if (found == rows.end()) found = rows.emplace(id, no_values()).first;
      for (int32_t c = 0; c < (vectors ? 3 : 1); ++c)
        found->second[vectors ? c : 4] = std::stod(line.substr(28 + 13 * c, 13));
    }
  }
  return rows;
}

// The element rows between "START" and "END".
ROWS prostar_rows(const std::string& text) {
  ROWS rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line) && line.rfind("START ", 0) != 0) {
  }
  while (std::getline(in, line) && line != "END") {
    std::istringstream row(line);
    int32_t id = 0;
    row >> id;
    std::array<double, 5> v = no_values();
    for (double& x : v) row >> x;
    rows[id] = v;
  }
  return rows;
}

int32_t count_lines(const std::string& text, const std::function<bool(const std::string&)>& match) {
  std::istringstream in(text);
  int32_t n = 0;
  for (std::string line; std::getline(in, line);) n += match(line) ? 1 : 0;
  return n;
}

int32_t fields(const std::string& line) {
  std::istringstream in(line);
  int32_t n = 0;
  for (std::string f; in >> f;) ++n;
  return n;
}

TEST_F(TextPostFormatsJobTest, BarCurrentDensityMatchesTheNativeRecordInEveryFormat) {
  ASSERT_EQ(run_job("native"), 0) << read_text_file(path("console_err"));
  const ROWS native = native_rows(read_text_file(path("current")));
  ASSERT_EQ(native.size(), 4u);  // the conductor's cells
  for (const auto& [id, v] : native) {
    EXPECT_NEAR(v[3], 1e6, 1e-6 * 1e6) << id;
    EXPECT_NEAR(v[4], 1e12 / 2e6, 1e-6 * 5e5) << id;
  }
  const struct {
    const char* name;
    const char* output_keys;  // more keys of "10_2_Output_Files"
    const char* mesh_file;    // null: the format writes no mesh
    const char* result_file;
    ROWS (*rows)(const std::string&);
    // 36 hexahedra and 80 nodes of the 4 x 3 x 3 box in the mesh file.
    std::function<bool(const std::string&)> element, node;
    // What the format's layout asks beyond its rows, on (mesh, results).
    std::function<void(const std::string&, const std::string&)> layout;
  } formats[] = {
      {"IDEAS", "", "post_geom", "current", ideas_rows,
       [](const std::string& l) { return fields(l) == 6 && l.substr(10, 10) == "       115"; },
       [](const std::string& l) {
         return fields(l) == 4 && l.size() == 40 && l.substr(30) == "        15";
       },
       [](const std::string& mesh, const std::string&) {
         EXPECT_EQ(mesh.rfind("    -1\n   151\n", 0), 0u);
         EXPECT_NE(mesh.find("    -1\n  2411\n"), std::string::npos);
         EXPECT_NE(mesh.find("    -1\n  2412\n"), std::string::npos);
       }},
      {"GID", "", "case.post.msh", "case.post.res", gid_rows,
       [](const std::string& l) { return fields(l) == 10; },
       [](const std::string& l) {
         return fields(l) == 4 && std::isdigit(static_cast<unsigned char>(l[0]));
       },
       [](const std::string&, const std::string& results) {
         EXPECT_EQ(results.rfind("GiD Post Results File 1.0\n", 0), 0u);
       }},
      {"VELMO", "", "post_geom", "post.vlm", velmo_rows,
       [](const std::string& l) { return l.size() == 24 && l.substr(8, 8) == "    3080"; },
       [](const std::string& l) { return l.size() == 47; },
       [](const std::string& mesh, const std::string& results) {
         // The title, then the header record with the file's 80 nodes and
         // 36 elements; the step frame of step 1 at time 1.
         EXPECT_EQ(mesh.rfind("ORBAL7-Q OUTPUT" + std::string(61, ' ') +
                                  "EXPA\n"
                                  "      80      36       8     999       0       2       1\n",
                              0),
                   0u)
             << mesh.substr(0, 200);
         EXPECT_EQ(results.rfind("       1  1.00000e+00       0       2  0.00000e+00\n", 0), 0u)
             << results.substr(0, 200);
         EXPECT_EQ(results.substr(results.size() - 3), "\n!\n");
       }},
      {"DRAVK", "", "post_geom", "current", dravk_rows,
       [](const std::string& l) { return l.size() == 80 && l.substr(10, 6) == "   308"; },
       [](const std::string& l) { return l.size() == 80 && l.substr(26, 8) == "  000000"; },
       [](const std::string& mesh, const std::string& results) {
         for (const std::string* file : {&mesh, &results}) {
           EXPECT_EQ(file->rfind(" 1\nVERSION 2025.1 DATE ", 0), 0u) << file->substr(0, 100);
           EXPECT_EQ(file->substr(file->size() - 7), "\n-1\n99\n");
         }
         EXPECT_NE(mesh.find(" ***** Velquorant Results *****\n 3\n \n12\n"), std::string::npos);
       }},
      {"PROSTAR", R"(, "NODE_OUT": 0)", nullptr, "current", prostar_rows, nullptr, nullptr,
       [](const std::string&, const std::string& results) {
         EXPECT_EQ(results.rfind("START                1    5 ELEMENT - JX, JY, JZ, |J|, Q\n", 0),
                   0u)
             << results.substr(0, 200);
         EXPECT_EQ(results.substr(results.size() - 5), "\nEND\n");
       }},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    ASSERT_EQ(run_job(f.name, f.output_keys), 0) << read_text_file(path("console_err"));
    const std::string mesh = f.mesh_file != nullptr ? read_text_file(path(f.mesh_file)) : "";
    if (f.mesh_file != nullptr) {
      EXPECT_EQ(count_lines(mesh, f.element), 36) << mesh.substr(0, 2000);
      EXPECT_EQ(count_lines(mesh, f.node), 80) << mesh.substr(0, 2000);
    }
    const std::string results = read_text_file(path(f.result_file));
    f.layout(mesh, results);
    const ROWS rows = f.rows(results);
    EXPECT_EQ(rows.size(), native.size());
    for (const auto& [id, v] : rows) {
      const auto n = native.find(id);
      for (size_t c = 0; c < 5; ++c) {
        if (std::isnan(v[c])) continue;
        const double expected = n != native.end() ? n->second[c] : 0.0;
        EXPECT_NEAR(v[c], expected, 1e-5 * std::fabs(expected) + 1e-9)
            << "element " << id << " column " << c;
      }
    }
  }
}

// A pro-STAR record has no place for node rows: NODE_OUT 1 (the default)
// is refused when the input is read, before the solve.
TEST_F(TextPostFormatsJobTest, ProstarWithNodeRowsIsRefusedNamingTheKey) {
  EXPECT_EQ(run_job("PROSTAR"), 1);
  const std::string err = read_text_file(path("console_err"));
  EXPECT_NE(err.find("The PROSTAR post format writes element results only: set NODE_OUT 0"),
            std::string::npos)
      << err;
  EXPECT_EQ(read_text_file(path("output")).find("Time step"), std::string::npos);
}

// The bar's native mesh in the DRAVK layout: the node block 12 and the
// element block 13 in their fixed columns.
std::string dravk_bar_mesh() {
  std::istringstream in(conductor_bar_mesh());
  std::string line, out = "12\n";
  char text[256];
  std::getline(in, line);  // GRID
  while (std::getline(in, line) && line != "-1") {
    std::istringstream f(line);
    int32_t id;
    double x, y, z;
    f >> id >> x >> y >> z;
    std::snprintf(text, sizeof text, "  %8d       0       0  000000       %13.5e%13.5e%13.5e\n", id,
                  x, y, z);
    out += text;
  }
  out += "-1\n13\n";
  std::getline(in, line);  // CONC
  while (std::getline(in, line) && line != "-1") {
    std::istringstream f(line);
    int32_t id, code, mat, node;
    f >> id >> code >> mat;
    std::snprintf(text, sizeof text, "  %8d%6d%8d%8d", id, code, mat, mat);
    out += text;
    for (int32_t k = 0; f >> node; ++k) {
      if (k == 6) out += "\n        ";
      std::snprintf(text, sizeof text, "%8d", node);
      out += text;
    }
    out += "\n";
  }
  return out + "-1\n99\n";
}

// The bar meshed in DRAVK and converted when the job starts: the resistance
// L / (sigma A) and the current density of the native mesh.
TEST_F(TextPostFormatsJobTest, DravkMeshInputGivesTheNativeJobsResults) {
  ASSERT_EQ(run_job("native"), 0) << read_text_file(path("console_err"));
  const ROWS native = native_rows(read_text_file(path("current")));
  std::remove(path("pre_geom").c_str());
  write_text_file(path("pre_geom.dvk"), dravk_bar_mesh());
  ASSERT_EQ(run_job("native", "", "\"DRAVK\""), 0) << read_text_file(path("console_err"));
  EXPECT_NE(
      read_text_file(path("output"))
          .find(
              "**** DC_current resistance (calculated from conductance ) of source series ID 1 is  "
              "2.00000e-04"),
      std::string::npos);
  const ROWS converted = native_rows(read_text_file(path("current")));
  ASSERT_EQ(converted.size(), native.size());
  for (const auto& [id, v] : native)
    for (size_t c = 0; c < 5; ++c)
      EXPECT_NEAR(converted.at(id)[c], v[c], 1e-5 * std::fabs(v[c]) + 1e-6) << id << " " << c;
}

// The heat conduction of examples/heated-slab in DRAVK: its TEMP record has
// no DRAVK block, so the job is refused when the input is read.
TEST_F(TextPostFormatsJobTest, DravkHeatConductionIsRefusedBeforeTheSolve) {
  const std::string example = std::string(QVX_SOURCE_DIR) + "/examples/heated-slab/";
  std::string job = read_text_file(example + "job.json");
  const size_t at = job.find(R"("POST_DATA_FILE": "GMSH")");
  ASSERT_NE(at, std::string::npos);
  job.replace(at, 24, R"("POST_DATA_FILE": "DRAVK")");
  write_text_file(path("pre_geom"), read_text_file(example + "pre_geom"));
  write_text_file(path("input.json"), job);
  const char* program = std::getenv("QVX_BATCH");
  ASSERT_NE(program, nullptr);
  const std::string command =
      "cd '" + folder() + "' && '" + program + "' -f input.json 2> console_err";
  const int status = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
  const std::string err = read_text_file(path("console_err"));
  EXPECT_NE(
      err.find("The TEMP record of the heat conduction (HEAT of \"10_3_Post_Files\") has no result "
               "block in post format DRAVK"),
      std::string::npos)
      << err;
  EXPECT_EQ(read_text_file(path("output")).find("Time step"), std::string::npos);
}

}  // namespace
