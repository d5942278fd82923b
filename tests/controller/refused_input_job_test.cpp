// Input that a job used to pass over, run as users run it: the bundled busbar
// jobs with one change each. A model that would compute nothing, or a result
// this build cannot give, ends through the failure protocol with a message
// that says what to fix, before any step is solved; a first-order mesh under
// NODE_ORDER 2 runs and says so.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

std::string example_file(const std::string& example, const std::string& name) {
  return read_text_file(std::string(QVX_SOURCE_DIR) + "/examples/" + example + "/" + name);
}

// text with its first from replaced by to; empty when from is missing.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) return "";
  return text.replace(at, from.size(), to);
}

const char* const PERIODIC_THROUGH_ELECTRODE =
    "PHICOIL SERIES_ID 1: the electrode (SMAT 7) lies on a face of periodic condition 1 (node 45), which "
    "cannot hold the electrode potential and repeat it on the partner face. Place the periodic "
    "planes so that they do not pass through the electrode.\n";

struct RefusedJob {
  const char* name;
  const char* example;
  std::vector<std::pair<std::string, std::string>> edits;  // of job.json
  int32_t code;
  std::string message;  // what "stderr" and the console report
};

const std::vector<RefusedJob>& refused_jobs() {
  static const std::vector<RefusedJob> jobs = {
      {"every node on a Bn = 0 plane",
       "busbar",
       {{R"("DISTANCE_JUDGE": 0.0001)",
         R"("DISTANCE_JUDGE": 1.0, "DIRICHLET_PLANE": {"CXYZ": [[0, 0, 1, 0, 0]]})"}},
       2,
       "The model has no unknowns, so its field would be zero: of its 430 edges, 430 lie on Bn = "
       "0 planes, 0 on the outer boundary (FAR_BOUNDARY_CONDITION 0) and 0 are tree edges. Check "
       "FAR_BOUNDARY_CONDITION, the planes and DISTANCE_JUDGE (1 m) of block "
       "\"13_Boundary_Conditions\": every node "
       "nearer to a plane than DISTANCE_JUDGE lies on it.\n"},
      {"gap element",
       "busbar",
       {{R"("MU": 1000}}]},)",
         R"("MU": 1000}}],
          "16_2_2D_Element_Properties": [{"SMAT_ID": 9, "GAP_ELEMENT": {"THICKNESS": 0.001}}]},)"}},
       2,
       "Gap elements are not available in this build: surface material SMAT_ID 9 is a "
       "GAP_ELEMENT. Remove it from the input; its faces are then plain faces.\n"},
      {"NON_LINEAR 2 in a static run",
       "busbar-bh",
       {{R"("NON_LINEAR": 1)", R"("NON_LINEAR": 2)"}},
       1,
       "NON_LINEAR 2 (nonlinear surface impedances) is for AC runs only: a static or transient "
       "run with B-H curves takes NON_LINEAR 1.\n"},
      {"periodic planes through the electrode",
       "busbar",
       {{R"("13_Boundary_Conditions")",
         R"("14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [
             {"CYCLIC": 1, "DXYZ": [0.04, 0, 0]}]}, "13_Boundary_Conditions")"}},
       2,
       PERIODIC_THROUGH_ELECTRODE},
      {"anti-periodic planes through the electrode",
       "busbar",
       {{R"("13_Boundary_Conditions")",
         R"("14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [
             {"CYCLIC": 1, "SYMMETRY": 1, "DXYZ": [0.04, 0, 0]}]}, "13_Boundary_Conditions")"}},
       2,
       PERIODIC_THROUGH_ELECTRODE},
      // The ends of the bar lie on the outer boundary, which grounds them
      // only while the potential is held there.
      {"conductor without a grounded node",
       "busbar",
       {{R"("FAR_BOUNDARY_CONDITION": 0)", R"("FAR_BOUNDARY_CONDITION": 1)"}},
       2,
       "PHICOIL SERIES_ID 1: no node of the conductor fed through the electrode (SMAT 7) is grounded, so its "
       "current cannot leave it. The current leaves through nodes on the outer boundary (with "
       "FAR_BOUNDARY_CONDITION 0) or on a Bn = 0 plane.\n"},
      {"post records that are not written",
       "busbar",
       {{R"("CURRENT": 1})", R"("CURRENT": 1, "HEAT": 1, "MAGNETIZATION": 1})"}},
       2,
       "The post records MAGNETIZATION, HEAT of block \"10_3_Post_Files\" are not available in "
       "this build: set them to 0.\n"},
      {"iron losses of a static step",
       "busbar",
       {{R"("MAGNETIC_ENERGY": 1,)", R"("MAGNETIC_ENERGY": 1, "IRON_LOSS": {"TYPE": 1},)"}},
       2,
       "The iron losses of stored steps, of IRON_LOSS types other than 1 and the iron_loss post "
       "records is not available in this build.\n"},
  };
  return jobs;
}

class RefusedInputJobTest : public JobFolderTest {
 protected:
  void write_job(const std::string& example, const std::string& job) {
    write_text_file(path("job.json"), job);
    write_text_file(path("pre_geom"), example_file(example, "pre_geom"));
  }
};

TEST_F(RefusedInputJobTest, EachEndsThroughTheFailureProtocolNamingWhatToFix) {
  for (const RefusedJob& row : refused_jobs()) {
    SCOPED_TRACE(row.name);
    std::string job = example_file(row.example, "job.json");
    for (const auto& edit : row.edits) job = replaced(job, edit.first, edit.second);
    ASSERT_FALSE(job.empty());
    write_job(row.example, job);
    EXPECT_EQ(run_batch_job(folder()), row.code);
    const std::string kind = row.code == 1 ? "Invalid argument error: " : "Logic error: ";
    EXPECT_EQ(read_text_file(path("console_err")), kind + row.message + "\n");
    EXPECT_EQ(read_text_file(path("stderr")), row.message + kind + row.message + "\n");
    EXPECT_NE(read_text_file(path("check")).find(row.message), std::string::npos);
    // Each is refused before the first step is solved.
    EXPECT_EQ(read_text_file(path("output")).find("----- Time step"), std::string::npos);
  }
}

// An element code that no element type has would drop the element and leave
// a hole in the model: the mesh line is reported instead.
TEST_F(RefusedInputJobTest, NativeMeshElementOfUnknownCodeNamesItsLine) {
  const std::string mesh = example_file("busbar", "pre_geom");
  const std::string first = "\n1 308 2 ";
  const size_t at = mesh.find(first);
  ASSERT_NE(at, std::string::npos);
  int32_t line = 2;  // the element's line: one after the newline before it
  for (size_t i = 0; i < at; ++i) line += mesh[i] == '\n';
  write_text_file(path("job.json"), example_file("busbar", "job.json"));
  write_text_file(path("pre_geom"), replaced(mesh, first, "\n1 307 2 "));
  EXPECT_EQ(run_batch_job(folder()), 1);
  EXPECT_EQ(read_text_file(path("console_err")), "Invalid argument error: Error in card No." +
                                                     std::to_string(line) +
                                                     " in file pre_geom\n Job stops.\n\n");
}

// NODE_ORDER 2 on a first-order mesh runs with first-order elements (the
// conversion serves the elements with nodal potentials only): the job gives
// the first-order result, exit code 0 and an empty "stderr", and says so.
TEST_F(RefusedInputJobTest, FirstOrderMeshUnderNodeOrderTwoRunsAndSaysSo) {
  const std::string plain = example_file("busbar", "job.json");
  write_job("busbar", plain);
  ASSERT_EQ(run_batch_job(folder()), 0);
  const std::vector<double> first_order = total_energies(read_text_file(path("output")));
  ASSERT_EQ(first_order.size(), 1u);
  for (const char* edge_order : {"1", "2"}) {
    SCOPED_TRACE(edge_order);
    write_job("busbar", replaced(plain, R"("2_Analysis_Type")",
                                 std::string(R"("4_Shape_Function_Order_Added_Features": {)") +
                                     R"("NODE_ORDER": 2, "EDGE_ORDER": )" + edge_order +
                                     R"(}, "2_Analysis_Type")"));
    EXPECT_EQ(run_batch_job(folder()), 0);
    const std::string notice = " *** warning *** NODE_ORDER 2 with EDGE_ORDER " +
                               std::string(edge_order) +
                               ": every volume element stays of first order, so the job runs "
                               "with first-order elements (";
    EXPECT_EQ(read_text_file(path("console_err")).rfind(notice, 0), 0u)
        << read_text_file(path("console_err"));
    EXPECT_NE(read_text_file(path("check")).find(notice), std::string::npos);
    EXPECT_EQ(read_text_file(path("stderr")), "");
    EXPECT_EQ(total_energies(read_text_file(path("output"))), first_order);
  }
}

}  // namespace
