// The nonlinear AC iteration on the AC example's eddy-current rod: a rod
// whose B-H curve is the straight line of its linear permeability, and a
// run with nonlinear surface impedances but no impedance faces, give the
// linear run's results; a method that leaves the iterate unchanged is
// refused with what to set.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/listed_results.h"

namespace {

const std::string example = std::string(QVX_SOURCE_DIR) + "/examples/ac-rod/";

class NonlinearAcJobTest : public JobFolderTest {
 protected:
  static Json::Value example_job() {
    Json::Value job;
    std::istringstream text(read_text_file(example + "job.json"));
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
    // One period in four steps: the harmonic balance samples these phases.
    job["8_2_Calculation_Frequency"]["LAST_PHSE"] = 360.0;
    return job;
  }
  static Json::Value nonlinear(Json::Value job, int32_t mode, int32_t method) {
    job["2_Analysis_Type"]["NON_LINEAR"] = mode;
    Json::Value& c = job["5_Convergence_Conditions"]["5_2_Nonlinear_Convergence_Condition"];
    c["NON_LINEAR_CONV"] = 1e-6;
    c["NO_ITERATIONS"] = 20;
    c["NON_LINEAR_METHOD"] = method;
    return job;
  }
  // Runs the job in its own folder; the exit code, with the listing in
  // *output and the console's error text in *error.
  int32_t run(const std::string& name, const Json::Value& job, std::string* output,
              std::string* error = nullptr) {
    const std::string folder = path(name + "/");
    std::filesystem::create_directories(folder);
    write_text_file(folder + "pre_geom", read_text_file(example + "pre_geom"));
    write_text_file(folder + "job.json", Json::writeString(Json::StreamWriterBuilder(), job));
    const int32_t code = run_batch_job(folder);
    *output = read_text_file(folder + "output");
    if (error != nullptr) *error = read_text_file(folder + "console_err");
    return code;
  }
};

TEST_F(NonlinearAcJobTest, StraightCurveAndImpedanceRunsGiveTheLinearResults) {
  const Json::Value linear = example_job();
  std::string expected;
  ASSERT_EQ(run("linear", linear, &expected), 0) << expected;
  const LISTED reference = listed_results(expected, false);
  ASSERT_FALSE(reference.numbers.empty()) << expected;

  // B = mu0 H through the rod's range and far beyond it.
  Json::Value curve = nonlinear(linear, 1, 0);
  curve["16_Material_Properties"]["16_1_3D_Element_Properties"][2]["MagneticProperty"] =
      Json::Value(Json::objectValue);
  curve["16_Material_Properties"]["16_1_3D_Element_Properties"][2]["MagneticProperty"]
       ["BH_CURVE_ID"] = 1;
  Json::Value bh;
  bh["BH_CURVE_ID"] = 1;
  for (double h : {0.0, 1e4, 1e7}) {
    bh["data"]["H"].append(h);
    bh["data"]["B"].append(4e-7 * M_PI * h);
  }
  curve["20_BH_Curve"].append(bh);
  const Json::Value impedance = nonlinear(linear, 2, 0);
  for (const auto& [name, job] : {std::pair{"curve", curve}, std::pair{"impedance", impedance}}) {
    SCOPED_TRACE(name);
    std::string output;
    ASSERT_EQ(run(name, job, &output), 0) << output;
    EXPECT_EQ(listed_difference(reference, listed_results(output, false)), "") << output;
    EXPECT_EQ(output.find("Max non_linear iteration."), std::string::npos) << output;
  }
}

// What these would hand back is not the nonlinear answer: the iterate at
// its start value (every method but 0; the driver's own test covers the
// others), or a single solve without the B-H curves.
TEST_F(NonlinearAcJobTest, RunsThatComputeNothingNonlinearAreRefusedWithWhatToSet) {
  struct CASE {
    int32_t mode, method;
    std::string message;
  };
  const CASE cases[] = {
      {1, -1, "NON_LINEAR_METHOD -1 is not available in a nonlinear AC analysis: use 0"},
      {3, 0,
       "NON_LINEAR 3 (one linearised step) is not available in an AC analysis: use "
       "NON_LINEAR 1."},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.message);
    std::string output, error;
    const std::string name = "run" + std::to_string(c.mode) + "_" + std::to_string(c.method + 1);
    EXPECT_EQ(run(name, nonlinear(example_job(), c.mode, c.method), &output, &error), 1);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
