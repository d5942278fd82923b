// The result files of the AC example's eddy-current rod: the field at phase
// 0 opens in ParaView with the field the coil drives, alone or as the first
// of several phases, and an averaged run that selects field records says in
// "check" why they get no step.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "post/result_mesh.h"
#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

const std::string example = std::string(QVX_SOURCE_DIR) + "/examples/ac-rod/";

class AcResultFilesTest : public JobFolderTest {
 protected:
  // The example's job in its own folder "name/" with HDF5 results of the
  // given records, AVERAGE and phases (degrees); returns the exit code.
  int32_t run_rod(const std::string& name, const Json::Value& records, int32_t average,
                  double last_phase) {
    const std::string folder = path(name + "/");
    std::filesystem::create_directories(folder);
    write_text_file(folder + "pre_geom", read_text_file(example + "pre_geom"));
    Json::Value job;
    std::istringstream text(read_text_file(example + "job.json"));
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
    job["10_2_Output_Files"]["POST_DATA_FILE"] = "HDF5";
    job["10_2_Output_Files"]["AVERAGE"] = average;
    job["10_3_Post_Files"] = records;
    Json::Value& phases = job["8_2_Calculation_Frequency"];
    phases["INITIAL_PHASE"] = 0.0;
    phases["LAST_PHSE"] = last_phase;
    phases["PHASE_INTERVAL"] = 90.0;
    write_text_file(folder + "job.json", Json::writeString(Json::StreamWriterBuilder(), job));
    return run_batch_job(folder);
  }

  static Json::Value records(bool fields) {
    Json::Value r;
    r["MESH"] = 1;
    if (fields) {
      r["MAGNETIC"] = 1;
      r["CURRENT"] = 1;
    }
    return r;
  }
};

// The part of the output of check_series.py about the file "file".
std::string file_part(const std::string& out, const std::string& file) {
  const size_t at = out.find("FILE " + file + "\n");
  if (at == std::string::npos) return "";
  return out.substr(at, out.find("FILE ", at + 1) - at);
}

// The largest |B| ParaView finds in the cells of the step at time "step" of
// the file "file" in the output of check_series.py; -1 when it finds none.
double largest_b(const std::string& out, const std::string& file, const std::string& step) {
  const std::string part = file_part(out, file);
  const size_t at = part.find("STEP " + step + "\n");
  if (at == std::string::npos) return -1.0;
  const std::string marker = "RANGE cell magnetic_magnitude ";
  const size_t range = part.find(marker, at);
  if (range == std::string::npos || range > part.find("STEP ", at + 1)) return -1.0;
  double low = 0.0, high = -1.0;
  std::sscanf(part.c_str() + range + marker.size(), "%lf %lf", &low, &high);
  return high;
}

// At phase 0 the coil carries its peak 1000 A, once round per 1 cm: between
// rod and winding |B| = mu0 1000 A / 1 cm. ParaView finds that field in the
// step at time 0, written alone (one step of time 0) or as the first of the
// phases 0 and 90 degrees (time 1/4 period of 50 Hz), where the coil
// current has gone. ParaView's Python takes a time of 0 for no time unless
// asked the right way; the series' step 0 then reads as empty.
TEST_F(AcResultFilesTest, FieldAtPhaseZeroOpensInParaview) {
  const std::string paraview = paraview_runner(false);
  if (paraview.empty())
    GTEST_SKIP() << "ParaView is not installed (Debian package python3-paraview)";
  ASSERT_EQ(run_rod("one", records(true), 0, 0.0), 0) << read_text_file(path("one/console_err"));
  ASSERT_EQ(run_rod("two", records(true), 0, 90.0), 0) << read_text_file(path("two/console_err"));
  const std::string one = path("one/post.xmf"), two = path("two/post.xmf");
  std::string out;
  ASSERT_EQ(
      run_tool(paraview + " " + QVX_SOURCE_DIR + "/tests/post/check_series.py " + one + " " + two,
               &out),
      0)
      << out;
  const double gap_b = 4e-7 * M_PI * 1000.0 / 0.01;
  EXPECT_NEAR(largest_b(out, one, "0"), gap_b, 0.05 * gap_b) << out;
  EXPECT_NEAR(largest_b(out, two, "0"), gap_b, 0.05 * gap_b) << out;
  // A quarter period later only the eddy currents of the rod, lagging the
  // coil's, keep a field.
  const double later = largest_b(out, two, "0.0050000000000000001");
  EXPECT_GT(later, 0.1 * gap_b) << out;
  EXPECT_LT(later, 0.9 * gap_b) << out;
  EXPECT_EQ(file_part(out, one).find("STEP 0.005"), std::string::npos) << out;
  EXPECT_NE(out.find("ARRAY cell current_vector 3 144"), std::string::npos) << out;
}

// AVERAGE writes the cycle averages of an AC run and no field of a phase:
// the job still ends normally (its averages are right), and "check" names
// the selected field records that get no step and how to have them written.
TEST_F(AcResultFilesTest, AveragedRunSaysWhyItWritesNoFieldSteps) {
  const struct {
    const char* name;
    bool fields;
    bool warned;
  } cases[] = {{"fields", true, true}, {"mesh", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run_rod(c.name, records(c.fields), 1, 90.0), 0)
        << read_text_file(path(std::string(c.name) + "/console_err"));
    const std::string check = read_text_file(path(std::string(c.name) + "/check"));
    const std::string warning =
        "AVERAGE 1 of \"10_2_Output_Files\": an AC run writes cycle averages only, so the records "
        "MAGNETIC, CURRENT of \"10_3_Post_Files\" get no step; they are written per phase with "
        "AVERAGE 0";
    EXPECT_EQ(check.find(warning) != std::string::npos, c.warned) << check;
    EXPECT_NE(read_text_file(path(std::string(c.name) + "/output"))
                  .find("Total Joule heatin loss ( 1 cycle average )"),
              std::string::npos);
  }
}

}  // namespace
