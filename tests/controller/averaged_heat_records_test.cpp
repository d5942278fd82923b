// The HEAT records of the averages over stored steps (AVERAGE of a
// transient run): one record per averaging interval, read back with h5py.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "post/result_mesh.h"
#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

const std::string example = std::string(QVX_SOURCE_DIR) + "/examples/transient-step/";

class AveragedHeatRecordsTest : public JobFolderTest {};

// The number after row in the first table "heading" at or after from.
double listed_value(const std::string& output, size_t from, const std::string& heading,
                    const std::string& row) {
  const size_t at = output.find(heading, from);
  if (at == std::string::npos) return -1.0;
  const size_t line = output.find(row, at);
  return line == std::string::npos ? -1.0
                                   : std::strtod(output.c_str() + line + row.size(), nullptr);
}

// The example's plate and conductor over its first 4 steps, averaged over
// the two intervals of 2 steps of the output set [1, 4, 2]: each interval's
// record holds the mean heat of the plate's cells and of the conductor,
// which add up to the interval's listed total: the plate's loss plus the
// conductor's. The record of an interval is its last step, at the interval's
// length (1 ms).
TEST_F(AveragedHeatRecordsTest, EachIntervalsRecordAddsUpToItsListedLosses) {
  if (!python_has("h5py")) GTEST_SKIP() << "h5py is not installed (Debian package python3-h5py)";
  write_text_file(path("pre_geom"), read_text_file(example + "pre_geom"));
  Json::Value job;
  std::istringstream text(read_text_file(example + "job.json"));
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
  job["10_2_Output_Files"]["POST_DATA_FILE"] = "HDF5";
  job["10_2_Output_Files"]["AVERAGE"] = 1;
  job["10_3_Post_Files"]["MESH"] = 1;
  job["10_3_Post_Files"]["HEAT"] = 1;
  Json::Value set(Json::arrayValue);
  for (int32_t v : {1, 4, 2}) set.append(v);
  job["8_Calculation_Step"]["NO_STEPS"][0] = 4;
  job["9_Output_Step"]["OUTPUT_STEP_SET"] = Json::Value(Json::arrayValue);
  job["9_Output_Step"]["OUTPUT_STEP_SET"].append(set);
  write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));
  ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
  // Per record "step heat-sum time", read with h5py in one go.
  std::string records;
  ASSERT_EQ(run_tool("/usr/bin/python3 -c \"import h5py\nf = h5py.File('" + path("heat.h5") +
                         "')\nfor s in (2, 4):\n g = f['/postData/step_%d' % s]\n"
                         " print(s, repr(float(g['elementalData/scalar/Heat'][()].sum())), "
                         "repr(float(g['time'][()])))\"",
                     &records),
            0)
      << records;
  std::istringstream in(records);
  const std::string output = read_text_file(path("output"));
  size_t from = 0;
  for (const int32_t step : {2, 4}) {
    SCOPED_TRACE(step);
    from = output.find("Averages over steps", from + 1);
    ASSERT_NE(from, std::string::npos) << output;
    // The table's total holds the plate's loss and the conductor's.
    const double listed_total =
        listed_value(output, from, "*** Total Joule heatin loss in regions", "Total      ");
    const double source = listed_value(output, from, "*** Joule loss in sources", "            1 ");
    const double plate = listed_total - source;
    ASSERT_GT(plate, 0.0) << output;
    ASSERT_GT(source, 0.0) << output;
    int32_t record = 0;
    double total = 0.0, time = 0.0;
    ASSERT_TRUE(in >> record >> total >> time) << records;
    EXPECT_EQ(record, step);
    // The listing prints five digits.
    EXPECT_NEAR(total, listed_total, 1e-4 * listed_total) << records;
    EXPECT_NEAR(time, 1e-3, 1e-12) << records;
  }
}

}  // namespace
