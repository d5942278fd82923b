// A stator ring and a rotor inside it, one quarter of a machine (a
// periodic condition of a quarter turn about z), meshed separately and
// joined by a sliding face on the cylinder between them. The rotor's mesh
// gives the face's cross line as two-node line elements of SLIDE_MAT_ID.
// Pre-processing finds the face in both meshes, marks its edges and nodes
// and records it in "mesh_data", which every later run reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

constexpr int32_t ndiv = 6;  // divisions of the quarter turn on both sides
constexpr double gap_radius = 0.04, height = 0.01;

// A ring sector r_in .. r_out, 0 .. 90 degrees, z 0 .. height: nr cells
// across, ndiv around, one layer, hexahedra of material mat. With line the
// cross line at angle 0 on the gap radius is given as line elements of
// material 9 (one per layer, so nz of them).
std::string ring_mesh(double r_in, double r_out, int32_t nr, int32_t mat, bool line,
                      int32_t nz = 1) {
  const int32_t na = ndiv + 1, nrad = nr + 1;
  auto node = [&](int32_t i, int32_t j, int32_t k) { return (k * na + j) * nrad + i + 1; };
  std::ostringstream out;
  out.precision(17);
  out << "GRID\n";
  for (int32_t k = 0; k <= nz; ++k)
    for (int32_t j = 0; j < na; ++j)
      for (int32_t i = 0; i < nrad; ++i) {
        const double r = r_in + (r_out - r_in) * i / nr, a = M_PI / 2 * j / ndiv;
        out << node(i, j, k) << " " << r * std::cos(a) << " " << r * std::sin(a) << " "
            << height * k / nz << "\n";
      }
  out << "-1\nCONC\n";
  int32_t e = 0;
  for (int32_t k = 0; k < nz; ++k)
    for (int32_t j = 0; j < ndiv; ++j)
      for (int32_t i = 0; i < nr; ++i) {
        out << ++e << " 308 " << mat;
        for (int32_t dk = 0; dk <= 1; ++dk)
          for (const auto& [di, dj] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}})
            out << " " << node(i + di, j + dj, k + dk);
        out << "\n";
      }
  const int32_t at_gap = r_in == gap_radius ? 0 : nr;
  for (int32_t k = 0; line && k < nz; ++k)
    out << ++e << " 102 9 " << node(at_gap, 0, k) << " " << node(at_gap, 0, k + 1) << "\n";
  out << "-1\n";
  return out.str();
}

std::string job_text(int32_t pre, int32_t later, int32_t slide_ndiv = ndiv) {
  std::ostringstream out;
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": )"
      << pre << R"(, "MAKE_SYSTEM_MATRICES": )" << later << R"(,
                            "SOLVE_EQUATION": )"
      << later << R"(, "POST_PROCESSING": )" << later << R"(},
    "2_Analysis_Type": {"TRANSIENT": 1},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [3], "DELTA_TIME": [0.001]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 3, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2, "NO_MESH": 2},
    "11_Print_Output": {"MESH": 1},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7},
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 90,
      "SLIDE_CONDITION": [{"SLIDE_NDIV": )"
      << slide_ndiv << R"(, "SLIDE_MAT_ID": 9}]}]},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1000}}, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 1, "TIME": [0, 1], "VALUE": [0, 15000]}],
    "19_Motion": [{"type": "SLIDE_MOTION", "motion_data": {"MOTION_ID": 1, "PHI_TIME_ID": 1}}]})";
  return out.str();
}

// The "slide" column of every row of the edge tables of the listing, one
// list per table (stator first).
std::vector<std::vector<int32_t>> slide_columns(const std::string& output) {
  std::vector<std::vector<int32_t>> tables;
  std::istringstream in(output);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.find("      No.      node         nod      cnd") != std::string::npos) {
      tables.emplace_back();
      inside = true;
      continue;
    }
    if (!inside) continue;
    std::istringstream row(line);
    std::string number;
    int32_t start, end, v[8];
    if (!(row >> number) || number.back() != ':') {
      inside = false;
      continue;
    }
    row >> start >> end;
    for (int32_t& x : v) row >> x;
    tables.back().push_back(v[5]);
  }
  return tables;
}

class SlidingMeshJobTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    write_text_file(path("pre_geom"), ring_mesh(gap_radius, 0.06, 2, 1, false));
    write_text_file(path("rotor_mesh"), ring_mesh(0.02, gap_radius, 2, 2, true));
  }
  int32_t run(const std::string& job) {
    write_text_file(path("job.json"), job);
    EXPECT_NE(std::getenv("QVX_BATCH"), nullptr);
    return run_batch_job(folder());
  }
};

// Each model has ndiv x 1 faces on the gap cylinder: 2 ndiv edges around
// and ndiv + 1 along z take the face's number, every other edge none. A
// later run reads the face back from "mesh_data" and lists the same mesh.
TEST_F(SlidingMeshJobTest, PreProcessingMarksTheFaceInBothMeshesAndALaterRunReadsItBack) {
  ASSERT_EQ(run(job_text(1, 0)), 0) << read_text_file(path("console_err"))
                                     << read_text_file(path("stderr"));
  const std::string first = read_text_file(path("output"));
  const std::vector<std::vector<int32_t>> tables = slide_columns(first);
  ASSERT_EQ(tables.size(), 2u) << first;
  for (const std::vector<int32_t>& slide : tables) {
    int32_t marked = 0;
    for (int32_t s : slide) {
      EXPECT_TRUE(s == 0 || s == 1) << s;
      marked += s;
    }
    EXPECT_EQ(marked, 2 * ndiv + ndiv + 1);
  }
  EXPECT_NE(read_text_file(path("check")).find("end of get_sliding_edge_from_line\n"),
            std::string::npos);
  ASSERT_EQ(run(job_text(0, 0)), 0) << read_text_file(path("stderr"));
  EXPECT_EQ(slide_columns(read_text_file(path("output"))), tables);
}

// The face of another input (its division count) is refused when
// "mesh_data" is read, and so is a solve: it would need the coupling the
// build does not have. Neither touches the stored mesh.
TEST_F(SlidingMeshJobTest, RefusesAFaceOfAnotherInputAndEveryPhaseAfterPreProcessing) {
  ASSERT_EQ(run(job_text(1, 0)), 0) << read_text_file(path("stderr"));
  const std::string stored = read_text_file(path("mesh_data"));
  EXPECT_NE(run(job_text(0, 0, ndiv * 2)), 0);
  EXPECT_NE(read_text_file(path("stderr")).find("mesh_data"), std::string::npos)
      << read_text_file(path("stderr"));
  for (int32_t pre : {1, 0}) {
    EXPECT_NE(run(job_text(pre, 1)), 0);
    EXPECT_NE(read_text_file(path("stderr")).find("past pre-processing"), std::string::npos)
        << read_text_file(path("stderr"));
  }
  EXPECT_EQ(read_text_file(path("mesh_data")), stored);
}

// The cross line given in two pieces chains into one; a rotor whose line
// elements lie on no face edge of the mesh (a line material no face names)
// is refused by the detection.
TEST_F(SlidingMeshJobTest, ChainsALineOfTwoPiecesAndRefusesAMeshWithoutTheLine) {
  write_text_file(path("pre_geom"), ring_mesh(gap_radius, 0.06, 2, 1, false, 2));
  write_text_file(path("rotor_mesh"), ring_mesh(0.02, gap_radius, 2, 2, true, 2));
  ASSERT_EQ(run(job_text(1, 0)), 0) << read_text_file(path("stderr"));
  for (const std::vector<int32_t>& slide : slide_columns(read_text_file(path("output")))) {
    int32_t marked = 0;
    for (int32_t s : slide) marked += s;
    EXPECT_EQ(marked, 3 * ndiv + 2 * (ndiv + 1));
  }
  write_text_file(path("rotor_mesh"), ring_mesh(0.02, gap_radius, 2, 2, false));
  write_text_file(path("pre_geom"), ring_mesh(gap_radius, 0.06, 2, 1, false));
  EXPECT_NE(run(job_text(1, 0)), 0);
  EXPECT_NE(read_text_file(path("stderr")).find("Sliding edges do not detect by MAT_ID=9"),
            std::string::npos)
      << read_text_file(path("stderr"));
}

}  // namespace
