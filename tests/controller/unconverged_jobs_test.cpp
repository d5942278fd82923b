// Whole jobs whose solve does not converge, made from the bundled examples:
// each still post-processes the best iterate it has, says why in "output",
// "check" and "stderr", and ends with exit code 3; a transient run stops
// stepping at the step that failed; post-processing that iterate again in
// a later run ends with exit code 3 too.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

struct UNCONVERGED_JOB {
  const char* name;
  const char* example;  // folder of examples/ with job.json and its mesh
  const char* mesh;     // the mesh file of the example
  std::function<void(Json::Value&)> change;
  const char* message;  // the head of the failure message
  const char* numbers;  // what follows it
  const char* table;    // a result table of the post-processing
};

void PrintTo(const UNCONVERGED_JOB& job, std::ostream* out) { *out << job.name; }

const char* const kEnergy = "*** Total magnetic energy in regions";

// Makes the job nonlinear: material entry `entry` of block 16_1 on a B-H
// curve of electrical steel, NO_ITERATIONS iterations to 1e-5.
void put_on_bh_curve(Json::Value& job, int32_t entry, int32_t iterations) {
  job["2_Analysis_Type"]["NON_LINEAR"] = 1;
  Json::Value& curve = job["20_BH_Curve"][0];
  curve["BH_CURVE_ID"] = 1;
  const double h[] = {0, 100, 200, 500, 1000, 5000, 20000, 100000};
  const double b[] = {0, 0.6, 1.0, 1.35, 1.5, 1.7, 1.85, 2.0};
  for (size_t i = 0; i < 8; ++i) {
    curve["data"]["H"].append(h[i]);
    curve["data"]["B"].append(b[i]);
  }
  Json::Value& material = job["16_Material_Properties"]["16_1_3D_Element_Properties"][entry];
  material["MagneticProperty"] = Json::Value(Json::objectValue);
  material["MagneticProperty"]["BH_CURVE_ID"] = 1;
  Json::Value& conditions = job["5_Convergence_Conditions"]["5_2_Nonlinear_Convergence_Condition"];
  conditions["NON_LINEAR_CONV"] = 1e-5;
  conditions["NO_ITERATIONS"] = iterations;
}

// A B-H curve on the rod of the AC example makes its AC run nonlinear.
void nonlinear_rod(Json::Value& job, int32_t iterations) {
  job["8_2_Calculation_Frequency"]["LAST_PHSE"] = 360;
  put_on_bh_curve(job, 2, iterations);
}

const UNCONVERGED_JOB kJobs[] = {
    {"busbar_iteration_limit", "busbar", "pre_geom",
     [](Json::Value& job) { job["5_Convergence_Conditions"]["MAX_ITERATIONS"] = 2; },
     "The linear solve of step 1 did not converge: residual ",
     " after 2 iterations, tolerance 1.00000e-06.\nRaise MAX_ITERATIONS", kEnergy},
    // An element current between two faces across the bar is not
    // divergence-free, and without REGULARIZATION the system has no solution.
    {"busbar_element_current_without_regularization", "busbar", "pre_geom",
     [](Json::Value& job) {
       Json::Value part;
       part["MAT_ID"] = 1;
       part["IN_SURFACE"] = 3;
       part["OUT_SURFACE"] = 5;
       part["CURRENT"] = 100;
       part["SIGMA"] = 0;
       Json::Value source;
       source["ELMCUR"]["SERIES_ID"] = 3;
       source["ELMCUR"]["data"].append(part);
       job["17_Field_Source"] = Json::Value(Json::arrayValue);
       job["17_Field_Source"].append(source);
     },
     "The linear solve of step 1 did not converge: residual 1.00000e+00 after 0 iterations",
     "source currents that are divergence-free (REGULARIZATION 1)", kEnergy},
    // Rounding holds the residual above a tolerance this tight: the advice
    // is to loosen it, not to iterate longer.
    {"busbar_tolerance_below_rounding", "busbar", "pre_geom",
     [](Json::Value& job) { job["5_Convergence_Conditions"]["ICCG_CONV"] = 1e-17; },
     "The linear solve of step 1 did not converge: residual ",
     ", where rounding in the solve can hold it: if that is accurate enough, set ICCG_CONV of "
     "block \"5_Convergence_Conditions\" to it or above; otherwise raise MAX_ITERATIONS",
     kEnergy},
    {"busbar_bh_iteration_limit", "busbar-bh", "pre_geom",
     [](Json::Value& job) {
       job["5_Convergence_Conditions"]["5_2_Nonlinear_Convergence_Condition"]["NO_ITERATIONS"] = 3;
     },
     "The nonlinear iteration of step 1 did not converge: residual ",
     " after 3 iterations, tolerance 1.00000e-05.\nRaise NO_ITERATIONS", kEnergy},
    {"nonlinear_ac_iteration_limit", "ac-rod", "pre_geom",
     [](Json::Value& job) { nonlinear_rod(job, 3); },
     "The nonlinear AC iteration did not converge: residual ",
     " after 3 iterations, tolerance 1.00000e-05.\n", "*** Average magnetic energy in regions"},
    {"transient_iteration_limit", "transient-step", "pre_geom",
     [](Json::Value& job) { job["5_Convergence_Conditions"]["MAX_ITERATIONS"] = 2; },
     "The linear solve of step 1 did not converge: residual ", " after 2 iterations", kEnergy},
};

class UnconvergedJobTest : public JobFolderTest,
                           public ::testing::WithParamInterface<UNCONVERGED_JOB> {};

TEST_P(UnconvergedJobTest, PostProcessesTheBestIterateAndEndsWithCodeThree) {
  const UNCONVERGED_JOB& c = GetParam();
  const std::string from = std::string(QVX_SOURCE_DIR "/examples/") + c.example + "/";
  write_text_file(path(c.mesh), read_text_file(from + c.mesh));
  Json::Value job;
  std::istringstream text(read_text_file(from + "job.json"));
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
  c.change(job);
  write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));

  EXPECT_EQ(run_batch_job(folder()), 3);
  const std::string error = read_text_file(path("stderr"));
  EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  EXPECT_NE(error.find(c.numbers), std::string::npos) << error;
  EXPECT_NE(read_text_file(path("console_err")).find(std::string("Runtime error: ") + c.message),
            std::string::npos);
  const std::string output = read_text_file(path("output"));
  const size_t said = output.find(c.message);
  EXPECT_NE(said, std::string::npos) << output;
  // The post-processing ran on the iterate the solve handed back.
  EXPECT_NE(output.find(c.table, said), std::string::npos) << output;
  EXPECT_NE(read_text_file(path("check")).find(c.message), std::string::npos);
  // The steps after a failed one are not solved.
  EXPECT_EQ(output.find("----- Time step     2"), std::string::npos);

  // Post-processing the same "solutions" again lists the same iterate and
  // ends as a failure as well.
  job["1_Execution_Control"]["PRE_PROCESSING"] = 0;
  job["1_Execution_Control"]["MAKE_SYSTEM_MATRICES"] = 0;
  job["1_Execution_Control"]["SOLVE_EQUATION"] = 0;
  write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));
  EXPECT_EQ(run_batch_job(folder()), 3) << read_text_file(path("console_err"));
  EXPECT_NE(
      read_text_file(path("stderr")).find("are the best iterate of a solve that did not converge"),
      std::string::npos)
      << read_text_file(path("stderr"));
  EXPECT_NE(read_text_file(path("output")).find(c.table), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Examples, UnconvergedJobTest, ::testing::ValuesIn(kJobs),
                         [](const ::testing::TestParamInfo<UNCONVERGED_JOB>& info) {
                           return std::string(info.param.name);
                         });

// The busbar on a B-H curve, its current a sine of one period over four
// static steps: a step whose source is numerically zero (the sine at a zero
// crossing) is solved toward the zero field from the previous step's field,
// not kept at that field because a zero right-hand side looks converged.
class NonlinearSineJob : public JobFolderTest {};

TEST_F(NonlinearSineJob, StepsAtAZeroCrossingOfTheSourceHaveNoField) {
  const std::string from = QVX_SOURCE_DIR "/examples/busbar-bh/";
  write_text_file(path("pre_geom"), read_text_file(from + "pre_geom"));
  Json::Value job;
  std::istringstream text(read_text_file(from + "job.json"));
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
  job["8_Calculation_Step"]["NO_STEPS"][0] = 4;
  job["8_Calculation_Step"]["DELTA_TIME"][0] = 0.25;
  job["9_Output_Step"]["OUTPUT_STEP_SET"][0][1] = 4;
  job["17_Field_Source"][0]["PHICOIL"]["data"][0]["CURRENT"] = 1;
  Json::Value circuit;
  circuit["SERIES_IDS"].append(1);
  circuit["CONNECTION_MATRIX"]["IN_CON"] = 1;
  Json::Value supply;
  supply["PS_ID"] = 1;
  supply["TYPE"] = 0;
  supply["TIME_ID"] = 1;
  circuit["POWER_SUPPLIES"].append(supply);
  job["17_Field_Source"][1]["CIRCUIT"] = circuit;
  Json::Value sine;
  sine["TIME_ID"] = 1;
  sine["OPTION"] = 2;
  sine["AMPLITUDE"] = 2000;
  sine["TCYCLE"] = 1.0;
  sine["PHASE"] = 0;
  job["18_Time_Function"].append(sine);
  write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));

  ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
  const std::string output = read_text_file(path("output"));
  std::vector<double> flux;
  double peak = 0.0;
  for (int32_t step = 0; step < 4; ++step) {
    const std::vector<double> loops = flux_loop_table(output, step);
    ASSERT_EQ(loops.size(), 1u) << output;
    flux.push_back(loops[0]);
    peak = std::max(peak, std::fabs(loops[0]));
  }
  ASSERT_GT(peak, 0.0);
  // Each step carries the peak current or none (its field within the
  // nonlinear tolerance of zero); one with none follows one with the peak.
  bool zero_after_peak = false;
  for (size_t k = 0; k < flux.size(); ++k) {
    const bool zero = std::fabs(flux[k]) < 1e-4 * peak;
    EXPECT_TRUE(zero || std::fabs(std::fabs(flux[k]) - peak) < 1e-4 * peak) << "step " << k + 1;
    if (zero && k > 0 && std::fabs(flux[k - 1]) > 0.5 * peak) zero_after_peak = true;
  }
  EXPECT_TRUE(zero_after_peak) << output;
}

}  // namespace

namespace {

// The Gmsh busbar meshed with second-order tetrahedra, the box around the
// bar on a B-H curve, solved with second-order edge elements and no tree gauge: the
// residual of such an ungauged system rises well above its best before it
// falls, which must not stop the solve. With the default solver settings
// the nonlinear iteration converges, and the energy agrees with the
// first-order solution of the same mesh (both approximate one field; they
// differ by the discretization, here about 0.3 %).
class UngaugedSecondOrderJob : public JobFolderTest {};

TEST_F(UngaugedSecondOrderJob, ConvergesWithTheDefaultSolverSettings) {
  if (std::system("command -v gmsh >/dev/null 2>&1") != 0) GTEST_SKIP() << "gmsh is not installed";
  const std::string from = QVX_SOURCE_DIR "/examples/gmsh-busbar/";
  write_text_file(path("busbar.geo"), read_text_file(from + "busbar.geo"));
  const std::string mesh = "cd '" + folder() +
                           "' && gmsh busbar.geo -3 -order 2 -format msh41 -o pre_geom.msh "
                           ">/dev/null 2>&1";
  ASSERT_EQ(std::system(mesh.c_str()), 0);
  Json::Value job;
  std::istringstream text(read_text_file(from + "job.json"));
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
  job["10_2_Output_Files"]["POST_DATA_FILE"] = "NONE";
  job.removeMember("10_3_Post_Files");
  put_on_bh_curve(job, 1, 30);

  std::vector<double> energies;
  for (const int32_t order : {1, 2}) {
    SCOPED_TRACE(order);
    job["4_Shape_Function_Order_Added_Features"]["NODE_ORDER"] = order;
    job["4_Shape_Function_Order_Added_Features"]["EDGE_ORDER"] = order;
    write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));
    ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
    const std::vector<double> energy = total_energies(read_text_file(path("output")));
    ASSERT_EQ(energy.size(), 1u);
    energies.push_back(energy[0]);
  }
  ASSERT_GT(energies[0], 0.0);
  EXPECT_NEAR(energies[1], energies[0], 0.01 * energies[0]);
}

}  // namespace
