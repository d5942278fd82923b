// The post passes over stored solutions on one brick: the AC phase mode
// gives the real part of the phasor at 0 degrees and minus its imaginary
// part at 90; the static pass lists the energy 1/2 B0^2/mu0 V and the flux
// of a loop; a missing AC record ends the job; the integral averages of a
// phasor field against their closed forms.
#include "post/post_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "field_fixture.h"
#include "io/analysis_type.h"
#include "io/execution_control.h"
#include "io/files.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "io/time_axis.h"
#include "mesh/meshed_model.h"
#include "post/solutions_file.h"
#include "potential/node_potentials.h"
#include "potential/potentials_file.h"
#include "post/ac_averages.h"
#include "post/iron_loss.h"
#include "post/output_step.h"
#include "post/post_writers.h"
#include "io/format_codes.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"

namespace {

using namespace field_fixture;

MY_POINT brick(const double* x) {
  return {0.01 * (x[0] + 1), 0.02 * (x[1] + 1), 0.015 * (x[2] + 1)};
}

TEST(AcPhaseFields, PhasorAtZeroAndNinetyDegrees) {
  const double x[4] = {2.0, 3.0, -1.0, 0.5};
  double field[2], rate[2];
  const double omega = 100.0;
  ac_phase_fields(2, x, 0.0, omega, nullptr, field, rate);
  EXPECT_DOUBLE_EQ(field[0], 2.0);
  EXPECT_DOUBLE_EQ(field[1], -1.0);
  EXPECT_DOUBLE_EQ(rate[0], -omega * 3.0);
  ac_phase_fields(2, x, M_PI / 2, omega, nullptr, field, rate);
  EXPECT_NEAR(field[0], -3.0, 1e-15);
  EXPECT_NEAR(field[1], -0.5, 1e-15);
  EXPECT_NEAR(rate[0], -omega * 2.0, 1e-12);
  const uint8_t mask[2] = {1, 0};  // unknown 2 is a node scalar potential
  ac_phase_fields(2, x, 0.0, omega, mask, field, rate);
  EXPECT_DOUBLE_EQ(rate[1], -1.0);
}

class PostDriverTest : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    solutions_file = new_file("solutions", 1);
    output_file = new_file("output", 0);
    execution_control.execute_solve_equation = 1;
    execution_control.execute_post_processing = 1;
    open_file(output_file, "w");
    brick_ = new FieldElement(v_element_types[HEXA_N8E12], brick);
    nodes = brick_->nodes.data(), no_nodes = 8;
    edges = brick_->edges.data(), no_edges = 12;
    v_elements = &brick_->element, no_v_elements = 1;
    no_unknowns = no_unknowns_with_sliding = 12;
    ids_ = {5, 6, 7, 8, 5};
    loop_ = _FLUX_LOOP{0, 5, ids_.data(), loop_edges_, signs_};
    mag_flux_loops = {1, 0, 1, &loop_, nullptr, &flux_};
  }
  void TearDown() override {
    solutions_file = delete_file(solutions_file);
    output_file = delete_file(output_file);
    mag_flux_loops = {};
    print_output = {};
    execution_control = {};
    delete brick_;
    nodes = nullptr, edges = nullptr, v_elements = nullptr;
    no_nodes = no_edges = no_v_elements = 0;
    reset_unknown_counts();
    free_analysis_type();
    post_initial_phase = post_last_phase = post_phase_interval = 0.0;
    std::free(frequency);
    frequency = nullptr;
    free_unknown_list_pools();
    ElementLibraryTest::TearDown();
  }
  void write_solutions(const std::vector<double>& values, bool with_record = true) {
    open_file(solutions_file, "w");
    write_potentials_file(solutions_file);
    write_solution_header();
    if (with_record)
      write_solution_record(1, 0.0, static_cast<int32_t>(values.size()), values.data(),
                            solutions_file);
    close_file(solutions_file);
  }
  std::string listing() {
    std::fflush(output_file->stream);
    return read_text_file(path("output"));
  }
  double loop_flux(const double* b) {
    const MY_POINT p5 = brick_->nodes[4].position, p7 = brick_->nodes[6].position;
    const double area = (p7.x - p5.x) * (p7.y - p5.y);  // the top face, normal +z
    return b[2] * area;
  }
  FieldElement* brick_ = nullptr;
  std::vector<int32_t> ids_;
  _FLUX_LOOP loop_{};
  _EDGE* loop_edges_[4] = {};
  int32_t signs_[4] = {};
  double flux_ = 0.0;
};

std::string formatted(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%13.5e", v);
  return text;
}

TEST_F(PostDriverTest, AcPhaseModeGivesRealAndMinusImaginaryPart) {
  analysis_type.analysis_ac = 1;
  frequency = static_cast<_FREQUENCY*>(std::calloc(1, sizeof(_FREQUENCY)));
  frequency->angular_frequency = 2 * M_PI * 50;
  post_initial_phase = 0.0, post_last_phase = 90.0, post_phase_interval = 90.0;
  // Real part: the moments of B0; imaginary part: those of -3 B0.
  std::vector<double> x(24);
  for (int k = 0; k < 12; k++) x[2 * k] = brick_->x[k], x[2 * k + 1] = -3.0 * brick_->x[k];
  write_solutions(x);
  post_processing();
  const std::string text = listing();
  const double b_im[3] = {-3 * B0[0], -3 * B0[1], -3 * B0[2]};
  const size_t first = text.find(formatted(std::fabs(loop_flux(B0))));
  const size_t second = text.find(formatted(-loop_flux(b_im)).substr(1));
  EXPECT_NE(text.find("Step No.     1"), std::string::npos);
  EXPECT_NE(text.find("Step No.     2"), std::string::npos);
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_NEAR(flux_, -loop_flux(b_im), 1e-12);  // the last phase, 90 degrees
}

TEST_F(PostDriverTest, MissingAcRecordEndsTheJob) {
  analysis_type.analysis_ac = 1;
  frequency = static_cast<_FREQUENCY*>(std::calloc(1, sizeof(_FREQUENCY)));
  frequency->angular_frequency = 1.0;
  write_solutions({}, false);
  EXPECT_THROW(post_processing(), std::runtime_error);
  EXPECT_NE(check_text().find("file solutions holds no AC solution."), std::string::npos);
}

TEST_F(PostDriverTest, StaticPassListsEnergyAndFlux) {
  analysis_type.analysis_static = 1;
  print_output.magnetic_energy = 1;
  write_solutions(brick_->x);
  post_processing();
  const std::string text = listing();
  const double b2 = B0[0] * B0[0] + B0[1] * B0[1] + B0[2] * B0[2];
  const double volume = 0.02 * 0.04 * 0.03;
  char energy[32];
  std::snprintf(energy, sizeof energy, "Total     %11.4e", 0.5 * b2 / MU0 * volume);
  EXPECT_NE(text.find("*** Total magnetic energy in regions"), std::string::npos) << text;
  EXPECT_NE(text.find(energy), std::string::npos) << text;
  EXPECT_NEAR(flux_, loop_flux(B0), 1e-15);
}

// A pass that fails part-way must not leave the run's solution pointers on
// its own vectors: the next job in the process would free them again.
TEST_F(PostDriverTest, FailedPassLeavesNoSolutionPointerBehind) {
  analysis_type.analysis_static = 1;
  write_solutions(brick_->x);
  const std::string name = path("solutions");
  const std::string whole = read_text_file(name);
  write_text_file(name, whole.substr(0, whole.size() - 8));
  EXPECT_ANY_THROW(post_processing());
  EXPECT_EQ(solution, nullptr);
  EXPECT_EQ(second_solution, nullptr);
}

}  // namespace

namespace {

// The force tables of a static step: a single element in a uniform field
// pulls on nothing (its shape functions sum to one), so the totals are 0.
TEST_F(PostDriverTest, StaticPassListsTheForceTables) {
  analysis_type.analysis_static = 1;
  print_output.force_j_b = 1;
  print_output.force_nodal = 1;
  write_solutions(brick_->x);
  post_processing();
  const std::string text = listing();
  EXPECT_NE(text.find("*** J x B force and torque in regions"), std::string::npos) << text;
  EXPECT_NE(text.find("*** Nodal force and torque in regions"), std::string::npos) << text;
  EXPECT_NE(text.find("        Total     0.0000e+00   0.0000e+00   0.0000e+00"), std::string::npos) << text;
}

// AC iron loss of IRON_LOSS 1: the cycle-average table of the brick, whose
// field B0 cos(wt) has the amplitude |B0|.
TEST_F(PostDriverTest, AcIronLossTable) {
  _MAT_PROPERTY iron{};
  iron.mat_id = 3;
  iron.magnetic = create_magnetic_property(MAGNETIC_LINEAR);
  static_cast<_PROPERTY_TENSOR*>(iron.magnetic->payload)->value = 1000 * MU0;
  Json::Value input, echo;
  input["IRON_LOSS"]["KE"] = 0.02;
  input["IRON_LOSS"]["KH"] = 30.0;
  read_iron_loss_property(iron.magnetic, 1, input, echo);
  mat_properties = &iron;
  no_mat_ids = 1;
  brick_->element.material.property = &iron;
  print_output.iron_loss = 1;
  iron_loss_settings = {50.0, 2.0, 2.0, 2.0};
  analysis_type.analysis_ac = 1;
  frequency = static_cast<_FREQUENCY*>(std::calloc(1, sizeof(_FREQUENCY)));
  frequency->angular_frequency = 2 * M_PI * 50;
  std::vector<double> x(24, 0.0);
  for (int k = 0; k < 12; k++) x[2 * k] = brick_->x[k];
  write_solutions(x);
  post_processing();
  const std::string text = listing();
  const double b2 = B0[0] * B0[0] + B0[1] * B0[1] + B0[2] * B0[2];
  const double volume = 0.02 * 0.04 * 0.03;
  const double q = (0.02 * 2500 * b2 + 30.0 * 50 * b2) * volume;
  char total[64];
  std::snprintf(total, sizeof total, "        Total      %11.4e\n", q);
  EXPECT_NE(text.find("***      Total iron loss  in regions  ( 1 cycle average )"), std::string::npos) << text;
  EXPECT_NE(text.find(total), std::string::npos) << text << total;
  brick_->element.material.property = nullptr;
  mat_properties = nullptr;
  no_mat_ids = 0;
  iron_loss_settings = {};
  free_magnetic_property(iron.magnetic);
  std::free(iron.magnetic);
}

// Integral averages of the phasor A = (1 - 3j) 1/2 B0 x r in a brick of
// linear, conducting, dielectric material: with E = -j omega A the cycle
// averages are W_m = 1/4 nu |B0|^2 |1 - 3j|^2 V, Q = 1/2 sigma omega^2
// |1 - 3j|^2 int |A0|^2 dV and W_e = 1/4 eps omega^2 |1 - 3j|^2 int |A0|^2
// dV, the last two exact under the brick's rule (|A0|^2 is quadratic).
TEST_F(PostDriverTest, IntegralAveragesOfAPhasorFieldInABrick) {
  const double mu = 2 * MU0, sigma = 5e6, eps = 3 * EPS0, omega = 2 * M_PI * 50;
  _MAT_PROPERTY block{};
  block.mat_id = 4;
  block.magnetic = create_magnetic_property(MAGNETIC_LINEAR);
  static_cast<_PROPERTY_TENSOR*>(block.magnetic->payload)->value = mu;
  _PROPERTY_TENSOR conductivity{}, permittivity{};
  conductivity.value_type = permittivity.value_type = PROPERTY_REAL;
  conductivity.value = sigma;
  permittivity.value = eps;
  block.conductivity = &conductivity;
  block.permittivity = &permittivity;
  mat_properties = &block;
  no_mat_ids = 1;
  brick_->element.material.property = &block;
  std::vector<double> x(24);
  for (int k = 0; k < 12; k++) x[2 * k] = brick_->x[k], x[2 * k + 1] = -3.0 * brick_->x[k];

  // int |B0 x r|^2 dV = sum_ij (|B0|^2 d_ij - B0_i B0_j) int r_i r_j dV over
  // [0, 0.02] x [0, 0.04] x [0, 0.03].
  const double L[3] = {0.02, 0.04, 0.03}, volume = L[0] * L[1] * L[2];
  const double b2 = B0[0] * B0[0] + B0[1] * B0[1] + B0[2] * B0[2];
  double cross2 = 0.0;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      const double moment = volume * L[i] * L[j] / (i == j ? 3.0 : 4.0);
      cross2 += ((i == j ? b2 : 0.0) - B0[i] * B0[j]) * moment;
    }
  const double a2 = 10.0 * 0.25 * cross2;  // int (|A_re|^2 + |A_im|^2) dV
  const double wm = 0.25 * b2 * 10.0 * volume / mu;
  const double q = 0.5 * sigma * omega * omega * a2;
  const double we = 0.25 * eps * omega * omega * a2;

  integral_average_quantities(omega, x.data());
  std::string text = listing();
  EXPECT_NE(text.find("\n*** Integral average quantities in regions  **********************\n"
                      "        MAT No.  magnetic energy (J)   electric_energy(J)   Joule loss(W)\n"),
            std::string::npos)
      << text;
  int id = 0;
  double row[3] = {}, total[3] = {};
  const size_t at = text.find("MAT No.");
  ASSERT_EQ(std::sscanf(text.c_str() + text.find('\n', at) + 1, "%d %le %le %le", &id, &row[0], &row[1], &row[2]), 4);
  ASSERT_EQ(std::sscanf(text.c_str() + text.find("Total", at), "Total %le %le %le", &total[0], &total[1], &total[2]), 3);
  EXPECT_EQ(id, 4);
  const double want[3] = {wm, we, q};
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR(row[k], want[k], 1e-5 * want[k]) << k;
    EXPECT_NEAR(total[k], want[k], 1e-5 * want[k]) << k;
  }

  // The AC pass of an electric-variant run lists them too.
  analysis_type.analysis_ac = 1;
  analysis_type.analysis_variant = 2;
  frequency = static_cast<_FREQUENCY*>(std::calloc(1, sizeof(_FREQUENCY)));
  frequency->angular_frequency = omega;
  write_solutions(x);
  EXPECT_NO_THROW(post_processing());
  text = listing();
  EXPECT_NE(text.find("Integral average quantities", text.find("Integral average quantities") + 1),
            std::string::npos);
  brick_->element.material.property = nullptr;
  mat_properties = nullptr;
  no_mat_ids = 0;
  free_magnetic_property(block.magnetic);
  std::free(block.magnetic);
}

// Iron loss averaged over the stored steps of a period: the field of the
// brick is B0 (cos wt - 1/2 sin wt) + 1/5 B0 cos 3wt, sampled 8 times a
// period; its loss is that of the two harmonics, each by the Steinmetz-type
// formula at its frequency and amplitude (sqrt(5)/2 |B0| and |B0|/5). The
// field is half-wave symmetric, so its first half gives the same loss. The
// IRON_LOSS record of the period holds the same loss.
TEST_F(PostDriverTest, IronLossAveragedOverAPeriodIsTheSumOverItsHarmonics) {
  _MAT_PROPERTY iron{};
  iron.mat_id = 3;
  iron.magnetic = create_magnetic_property(MAGNETIC_LINEAR);
  static_cast<_PROPERTY_TENSOR*>(iron.magnetic->payload)->value = 1000 * MU0;
  Json::Value input, echo;
  input["IRON_LOSS"]["KE"] = 0.02;
  input["IRON_LOSS"]["KH"] = 30.0;
  read_iron_loss_property(iron.magnetic, 1, input, echo);
  mat_properties = &iron;
  no_mat_ids = 1;
  brick_->element.material.property = &iron;
  print_output.iron_loss = 1;
  const double alpha = 1.5, beta = 2.2, gamma = 1.8, f = 50.0, period = 1.0 / f;
  iron_loss_settings = {0.0, alpha, beta, gamma};
  post_wide = 1;
  const int32_t samples = 8;
  open_file(solutions_file, "w");
  write_potentials_file(solutions_file);
  write_solution_header();
  for (int32_t n = 0; n <= samples; ++n) {
    const double t = n * period / samples, w = 2 * M_PI * f;
    const double scale = std::cos(w * t) - 0.5 * std::sin(w * t) + 0.2 * std::cos(3 * w * t);
    std::vector<double> x(12);
    for (int k = 0; k < 12; k++) x[k] = scale * brick_->x[k];
    write_solution_record(n, t, 12, x.data(), solutions_file);
  }
  close_file(solutions_file);
  const double b0 = std::sqrt(B0[0] * B0[0] + B0[1] * B0[1] + B0[2] * B0[2]);
  const double volume = 0.02 * 0.04 * 0.03;
  auto steinmetz = [&](double fk, double bm) {
    return (0.02 * std::pow(fk, alpha) * std::pow(bm, beta) + 30.0 * fk * std::pow(bm, gamma)) * volume;
  };
  const double want = steinmetz(f, std::sqrt(1.25) * b0) + steinmetz(3 * f, 0.2 * b0);
  for (int32_t average : {1, -1}) {
    SCOPED_TRACE(average);
    // The first pass also writes the IRON_LOSS record of its interval.
    if (average == 1) {
      post_data_format = MESH_FORMAT_NATIVE;
      install_post_writers();
      post_file_iron_loss = 1;
      iron_loss_file = new_file("iron_loss", 0);
      iron.flags |= MAT_OUTPUT;
      brick_->element.volume = 0.02 * 0.04 * 0.03;
    }
    create_output_step_sets(1);
    output_step_sets.sets[0] = {1, samples, samples};
    post_average = average;
    std::fclose(std::fopen(path("output").c_str(), "w"));
    open_file(output_file, "w");
    post_processing();
    const std::string text = listing();
    const size_t table = text.find("*** Total iron loss in regions");
    ASSERT_NE(table, std::string::npos) << text;
    double q = 0.0;
    ASSERT_EQ(std::sscanf(text.c_str() + text.find("Q (W)", table), "Q (W) %le", &q), 1) << text;
    EXPECT_NEAR(q, want, 1e-7 * want);
    EXPECT_NE(text.find(average == 1 ? "steps     1 to     8" : "steps     1 to     4"), std::string::npos);
    if (average == 1) {
      EXPECT_EQ(iron_loss_file, nullptr);  // released at the end of the pass
      // Step: the interval's last; time: its length; the row {q_e, Q_e, q_h,
      // Q_h} of the brick.
      const std::string record = read_text_file(path("iron_loss"));
      int32_t step = 0, kind = 0, id = -1;
      double time = 0.0, row[4] = {};
      const size_t head = record.find("STEP"), values = record.find("EVAL");
      ASSERT_TRUE(head != std::string::npos && values != std::string::npos) << record;
      ASSERT_EQ(std::sscanf(record.c_str() + record.find('\n', head) + 1, "%d %d %le", &step, &kind, &time), 3);
      ASSERT_EQ(std::sscanf(record.c_str() + record.find('\n', values) + 1, "%d %le %le %le %le", &id, &row[0],
                            &row[1], &row[2], &row[3]),
                5)
          << record;
      EXPECT_EQ(step, samples);
      EXPECT_NEAR(time, period, 1e-12);
      EXPECT_NEAR(row[1] + row[3], want, 1e-7 * want);
      EXPECT_NEAR(row[0] * volume, row[1], 1e-7 * row[1]);
      post_file_iron_loss = 0;
      post_data_format = 0;
      free_post_writers();
    }
  }
  post_average = 0;
  post_wide = 0;
  free_output_steps();
  brick_->element.material.property = nullptr;
  mat_properties = nullptr;
  no_mat_ids = 0;
  iron_loss_settings = {};
  free_magnetic_property(iron.magnetic);
  std::free(iron.magnetic);
}

}  // namespace
