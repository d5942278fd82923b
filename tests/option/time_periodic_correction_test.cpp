// The time-periodic correction: its phase options in both input forms, the
// correction step on known sequences, and what the solve refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/time_axis.h"
#include "io/work_file_seal.h"
#include "option/time_periodic_correction.h"
#include "source/source_services.h"
#include "support/input_fixture.h"

namespace {

class PhaseOptionsTest : public ControlInputTest {
 protected:
  void TearDown() override {
    free_time_axis();
    analysis_type = _ANALYSIS_TYPE{};
    input_card_file = delete_file(input_card_file);
    ControlInputTest::TearDown();
  }
  void start(int32_t sliding) {
    free_control_input();
    analysis_type = _ANALYSIS_TYPE{};
    analysis_type.analysis_transient = 1;
    analysis_type.motion_sliding = sliding;
  }
  void json(const std::string& tp_eec, int32_t sliding = 0) {
    start(sliding);
    write_text_file(path("job.json"),
                    R"({"8_Calculation_Step": {"INITIAL_TIME": 0, "NO_STEPS": [10],
                        "DELTA_TIME": [1e-3], "TP_EEC": {"N_CORRECT": -6, )" +
                        tp_eec + "}}}");
    ASSERT_TRUE(load_json_input("job.json", input_json));
    read_calculation_step();
  }
  void cards(const std::string& option, const std::string& rest, int32_t sliding = 0) {
    start(sliding);
    input_card_file = delete_file(input_card_file);
    write_text_file(path("job.dat"), "10 0 1e-3 1 0 -6 0 " + option + " 0 0 0\n" + rest);
    input_card_file = new_file("job.dat", 0);
    open_file(input_card_file, "r");
    read_calculation_step();
  }
  static std::vector<int32_t> table() {
    const _TP_EEC_OPTION_SETTINGS* s = tp_eec->option_settings;
    return std::vector<int32_t>(s->phase_ids, s->phase_ids + s->phases * s->ids_per_phase);
  }
  template <typename F>
  static std::string refusal(F call) {
    return failure_of<std::invalid_argument>(call);
  }
};

TEST_F(PhaseOptionsTest, JsonFillsThePhaseTableAndTheVariantsSettings) {
  // Polyphase: the frequency of the dq transform is not taken.
  json(R"("TP_EEC_OPTION": -3, "SOURCE_CORRECTION": -1, "FUNDAMENTAL_FREQUENCY": 50,
          "MAT_IDS_IN_PHASE": [[3, 4], [5, "2*3"], [8, 9]])");
  const _TP_EEC_OPTION_SETTINGS* s = tp_eec->option_settings;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->phases, 3);
  EXPECT_EQ(s->ids_per_phase, 2);
  EXPECT_EQ(table(), (std::vector<int32_t>{3, 4, 5, 6, 8, 9}));
  EXPECT_EQ(s->source_correction, -1);
  EXPECT_EQ(s->fundamental_frequency, 0.0);
  EXPECT_EQ(s->poles_in_mesh, 0);
  EXPECT_EQ(echo_json["8_Calculation_Step"]["TP_EEC"]["FUNDAMENTAL_FREQUENCY"].asDouble(), 50.0);
  // dq: the frequency as an expression, no poles read as one.
  json(R"("TP_EEC_OPTION": 4, "SOURCE_CORRECTION": 1, "FUNDAMENTAL_FREQUENCY": "25*2",
          "NO_POLES_IN_MESH": 0, "MAT_IDS_IN_PHASE": [[1], [2], [3], [4]])");
  s = tp_eec->option_settings;
  EXPECT_EQ(s->fundamental_frequency, 50.0);
  EXPECT_EQ(s->poles_in_mesh, 1);
  EXPECT_EQ(s->source_correction, 1);
}

TEST_F(PhaseOptionsTest, JsonRefusesWhatLeavesThePhasesUndefined) {
  const std::string rows3 = R"(, "MAT_IDS_IN_PHASE": [[3, 4], [5, 6], [8, 9]])";
  const struct {
    std::string tp_eec;
    int32_t sliding;
    std::string message;
  } cases[] = {
      {R"("TP_EEC_OPTION": -3, "SOURCE_CORRECTION": 1, "MAT_IDS_IN_PHASE": [[3], [4]])", 0,
       "MAT_IDS_IN_PHASE in 8_Calculation_Step keys has wrong setting."},
      {R"("TP_EEC_OPTION": -3, "SOURCE_CORRECTION": 1)", 0, "has wrong setting."},
      // A longer later row would lose its last ids, a shorter one lack some.
      {R"("TP_EEC_OPTION": -3, "SOURCE_CORRECTION": 1, "MAT_IDS_IN_PHASE": [[3, 4], [5, 6, 7], [8, 9]])",
       0, "every phase needs the same number of ids"},
      {R"("TP_EEC_OPTION": 3, "SOURCE_CORRECTION": 1)" + rows3, 0,
       "need to set FUNDAMENTAL_FREQUENCY > 0 for dq-TP-EEC!"},
      {R"("TP_EEC_OPTION": -3, "SOURCE_CORRECTION": 0)" + rows3, 0,
       "Potential correction (SOURCE_CORRECTION = 0) of Polynomial TP-EEC needs SLIDE_MOTION=ON!"},
      {R"("TP_EEC_OPTION": -3)" + rows3, 0, "needs SLIDE_MOTION=ON!"},
      {R"("TP_EEC_OPTION": -3, "SOURCE_CORRECTION": -2)" + rows3, 0, "check key SOURCE_CORRECTION"},
      // A value no reader would take.
      {R"("TP_EEC_OPTION": -3, "SOURCE_CORRECTION": 1.5)" + rows3, 1, "check key SOURCE_CORRECTION"},
      {R"("TP_EEC_OPTION": 3, "SOURCE_CORRECTION": 1, "FUNDAMENTAL_FREQUENCY": 50, "NO_POLES_IN_MESH": "two")" + rows3,
       0, "check key NO_POLES_IN_MESH"},
      {R"("TP_EEC_OPTION": 3, "SOURCE_CORRECTION": 1, "FUNDAMENTAL_FREQUENCY": -50)" + rows3, 0,
       "check key FUNDAMENTAL_FREQUENCY"},
      {R"("TP_EEC_OPTION": 3, "SOURCE_CORRECTION": 1, "FUNDAMENTAL_FREQUENCY": 50, "NO_POLES_IN_MESH": -2)" + rows3,
       0, "check key NO_POLES_IN_MESH"},
      // -1 selects no variant.
      {R"("TP_EEC_OPTION": -1)", 0, "check key TP_EEC_OPTION"},
  };
  for (const auto& c : cases)
    EXPECT_NE(refusal([&] { json(c.tp_eec, c.sliding); }).find(c.message), std::string::npos)
        << c.tp_eec;
  // The potential correction passes with sliding motion, -1 without.
  json(R"("TP_EEC_OPTION": -3, "SOURCE_CORRECTION": 0)" + rows3, 1);
  EXPECT_EQ(tp_eec->option_settings->source_correction, 0);
  json(R"("TP_EEC_OPTION": -3, "SOURCE_CORRECTION": -1)" + rows3, 0);
  EXPECT_EQ(tp_eec->option_settings->source_correction, -1);
}

TEST_F(PhaseOptionsTest, CardsTakeTenIdsToACardAndTheRestOnTheLast) {
  std::string ten = "1 2 3 4 5 6 7 8 9 10\n", five = "1 2 3 4 5\n";
  const std::string phase = ten + "* comment\n" + ten + five;
  cards("-2", "25 -1 50 0\n" + phase + phase);
  const _TP_EEC_OPTION_SETTINGS* s = tp_eec->option_settings;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->phases, 2);
  EXPECT_EQ(s->ids_per_phase, 25);
  EXPECT_EQ(s->phase_ids[24], 5);
  EXPECT_EQ(s->phase_ids[25], 1);
  EXPECT_EQ(s->fundamental_frequency, 0.0);
  EXPECT_EQ(input_json["8_Calculation_Step"]["TP_EEC"]["MAT_IDS_IN_PHASE"][1].size(), 25u);
  // dq: frequency and poles from the card.
  cards("3", "1 1 60 4\n7\n8\n9\n");
  EXPECT_EQ(tp_eec->option_settings->fundamental_frequency, 60.0);
  EXPECT_EQ(tp_eec->option_settings->poles_in_mesh, 4);
  EXPECT_EQ(table(), (std::vector<int32_t>{7, 8, 9}));

  const std::string card_error = "Error in card No.";
  for (const std::string& rest : std::vector<std::string>{"25 -1 0 0\n1 2 3 4 5 6 7 8 9\n" + ten + ten,  // a first card of nine ids
        "25 -1 0 0\n" + ten + ten + "1 2 3 4 5 6\n",    // the last card passes 25
        "2 -1 0 0\n1 0\n3 4\n",                          // an id 0
        "2 -1 0 0\n1 x\n3 4\n",                          // no number
        "0 -1 0 0\n",                                    // no ids
        "2 -2 0 0\n1 2\n3 4\n",                          // SOURCE_CORRECTION below -1
        "2 -1 0 -1\n1 2\n3 4\n",                         // negative poles
        std::string("2 -1 0 0\n1 2\n")})                 // the input ends
    EXPECT_NE(refusal([&] { cards("-2", rest); }), "no failure") << rest;
  EXPECT_NE(refusal([&] { cards("-2", "2 -1 0 0\n1 2 3\n3 4\n"); }).find(card_error),
            std::string::npos);
  EXPECT_NE(refusal([&] { cards("3", "1 1 0 0\n1\n2\n3\n"); })
                .find("need to set FUNDAMENTAL_FREQUENCY > 0 for dq-TP-EEC!"),
            std::string::npos);
}

// The step on a run of scalar "fields": a record made as the block reader
// makes it.
class CorrectionStepTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    time_correction_file = new_file("time_correction_solutions", 1);
    create_step_groups(1);
    step_groups[0] = {100, 1e-3};
  }
  void TearDown() override {
    free_tp_eec_run_data();
    free_time_axis();
    time_correction_file = delete_file(time_correction_file);
    JobFolderTest::TearDown();
  }
  void make(int32_t n_correct, int32_t option = 1, int32_t max_corrections = 0,
            int32_t n_back = 0) {
    free_tp_eec_run_data();
    if (tp_eec != nullptr) {
      std::free(tp_eec);
      tp_eec = nullptr;
    }
    tp_eec = static_cast<_TP_EEC*>(std::calloc(1, sizeof(_TP_EEC)));
    tp_eec->period_steps = std::abs(n_correct);
    tp_eec->period_sign = n_correct > 0 ? 1 : -1;
    tp_eec->option = option;
    tp_eec->max_corrections = max_corrections;
    tp_eec->back_steps = n_back;
  }
  // Steps the sequence x_0, x_1, ... through the correction as the time
  // loop does; x_k the solution of step k from the corrected x_(k-1) given
  // by step(x_(k-1), k). Returns the corrected solutions.
  template <typename F>
  std::vector<double> run(int32_t steps, double x0, F step, std::vector<int32_t>* corrected) {
    tp_eec_start_run(1);
    std::vector<double> out{x0};
    double previous = x0;
    for (int32_t k = 1; k <= steps; ++k) {
      double x = step(previous, k);
      if (tp_eec_after_step(k, k * 1e-3, 1e-3, &previous, &x) != 0 && corrected != nullptr)
        corrected->push_back(k);
      out.push_back(x);
      previous = x;
    }
    return out;
  }
};

TEST_F(CorrectionStepTest, TheCycleEndBecomesHalfTheDifferenceOfTheSolutionsOneCycleApart) {
  make(-4);
  // x_k = 10 + k: after step 4 x = (14 - 10) / 2; the next cycle starts
  // from the corrected 2 and ends at 6: (6 - 2) / 2.
  std::vector<int32_t> corrected;
  const std::vector<double> x =
      run(8, 10.0, [](double, int32_t k) { return 10.0 + k; }, &corrected);
  EXPECT_EQ(x[3], 13.0);
  EXPECT_EQ(x[4], 2.0);
  EXPECT_EQ(x[8], (18.0 - 2.0) / 2.0);
  EXPECT_EQ(corrected, (std::vector<int32_t>{4, 8}));

  // A solution that reverses its sign each cycle stays as it is.
  make(-4);
  const std::vector<double> y =
      run(12, 1.0, [](double, int32_t k) { return (k / 4) % 2 == 0 ? 1.0 : -1.0; }, nullptr);
  for (int32_t k = 4; k <= 12; k += 4) EXPECT_EQ(y[k], (k / 4) % 2 == 0 ? 1.0 : -1.0) << k;

  // A decaying offset on a sign-reversing solution: x_(k+1) = q x_k with
  // the reversal every cycle; the offset d q^N is cut to d (q^N - 1) / 2.
  make(-2);
  const double d = 1.0;
  const std::vector<double> z = run(2, 5.0 + d, [&](double, int32_t k) {
    return k == 2 ? -5.0 + 0.8 * d : 0.0;
  }, nullptr);
  EXPECT_DOUBLE_EQ(z[2], -5.0 + d * (0.8 - 1.0) / 2.0);
}

// N_BACK 2 of a cycle of 4 on x_k = x_(k-1) + 1, as the time loop steps it:
// the solution at cycle position 2 is kept, the steps after it are neither
// stored nor listed, and at the cycle end the loop goes back to that step
// with the kept solution plus the correction -(x_start + x_end) / 2.
TEST_F(CorrectionStepTest, TheRollBackSolvesTheLastStepsOfACycleAgainFromTheCorrectedField) {
  struct STORED {
    int32_t step;
    double x;
  };
  const auto loop = [&](int32_t last) {
    make(-4, 1, 0, 2);
    total_steps = last;
    tp_eec_start_run(1);
    std::vector<STORED> stored;
    double previous = 10.0;
    for (int32_t step = 1; step <= last; ++step) {
      double x = previous + 1.0;
      if (!tp_eec_holds_step(step)) stored.push_back({step, x});
      const int32_t result = tp_eec_after_step(step, step * 1e-3, 1e-3, &previous, &x);
      if (result > 1) step -= result - 1;
      previous = x;
    }
    return stored;
  };
  // 10 + 1, + 2 kept; at step 4 (14) the loop goes back to step 2 with
  // 12 - (10 + 14) / 2 = 0, then every cycle from 0: 1, 2 kept, back to 0.
  const std::vector<STORED> stored = loop(10);
  ASSERT_EQ(stored.size(), 10u);
  const double expected[] = {11, 12, 1, 2, 1, 2, 1, 2, 1, 2};
  for (int32_t k = 0; k < 10; ++k) {
    EXPECT_EQ(stored[k].step, k + 1);
    EXPECT_EQ(stored[k].x, expected[k]) << k + 1;
  }
  // A cycle that would end after the run keeps its steps: the run's last
  // step 9 lies in the cycle of steps 7 to 10.
  const std::vector<STORED> short_run = loop(9);
  ASSERT_EQ(short_run.size(), 9u);
  EXPECT_EQ(short_run[8].step, 9);
  EXPECT_EQ(short_run[8].x, 3.0);
  total_steps = 0;
}

TEST_F(CorrectionStepTest, MaxNoCorrectionAppliesExactlyThatMany) {
  make(-2, 1, 2);
  std::vector<int32_t> corrected;
  run(10, 100.0, [](double, int32_t k) { return 100.0 + k; }, &corrected);
  EXPECT_EQ(corrected, (std::vector<int32_t>{2, 4}));
}

TEST_F(CorrectionStepTest, ACorrectionThatGrowsIsNotAppliedAndSwitchesTheCorrectionOff) {
  make(-1);
  // Cycle ends give c = -(x_start + x_end) / 2; the solver steps below make
  // the corrections 0.2^0.5, then 0.6^0.5 in size, then anything.
  const double c1 = std::sqrt(0.2), c2 = std::sqrt(0.6);
  std::vector<int32_t> corrected;
  const std::vector<double> x = run(
      4, 0.0,
      [&](double previous, int32_t k) {
        if (k == 1) return -2.0 * c1 - previous;  // c = -(x0 + x1)/2 = c1
        if (k == 2) return -2.0 * c2 - previous;
        return 3.0;
      },
      &corrected);
  EXPECT_EQ(corrected, (std::vector<int32_t>{1}));
  EXPECT_EQ(tp_eec->converged, 1);
  EXPECT_EQ(x[2], -2.0 * c2 - x[1]);  // as solved
  EXPECT_EQ(x[4], 3.0);
  EXPECT_NE(check_text().find("   Converge Simplified TP-EEC. no need to correct anymore\n"),
            std::string::npos);
}

TEST_F(CorrectionStepTest, TheSolveRefusesWhatThisBuildCannotCorrect) {
  const struct {
    int32_t n_correct, option, max_corrections, n_back, nonlinear, network;
    const char* message;
  } cases[] = {
      {-10, 0, 0, 0, 1, 0, "The full time-periodic correction of nonlinear runs"},
      // The network's rows enter the correction matrix (what changes within
      // the cycle is refused when the run starts).
      {-10, 0, 0, 0, 0, 1, "no failure"},
      {10, 0, 0, 0, 0, 0, "TP_EEC_OPTION 0 corrects over half a period in this build"},
      {-10, 0, 3, 0, 0, 0, "set MAX_NO_CORRECTION 0"},
      {-10, 1, 0, 10, 0, 0, "give N_BACK less than |N_CORRECT|"},
      {-10, 0, 0, 12, 0, 0, "give N_BACK less than |N_CORRECT|"},
      {-10, 1, 0, 2, 0, 1, "The roll-back of the time-periodic correction (N_BACK) in runs with a NETWORK"},
      {10, 1, 0, 0, 0, 0, "give N_CORRECT as minus the steps of half a period"},
  };
  for (const auto& c : cases) {
    make(c.n_correct, c.option, c.max_corrections, c.n_back);
    analysis_type.non_linear_any = c.nonlinear;
    network_present = c.network;
    std::string what = "no failure";
    try {
      refuse_unbuilt_tp_eec();
    } catch (const std::exception& e) {
      what = e.what();
    }
    analysis_type.non_linear_any = 0;
    network_present = 0;
    EXPECT_NE(what.find(c.message), std::string::npos) << what;
  }
  make(-10, 0);
  EXPECT_NO_THROW(refuse_unbuilt_tp_eec());
  make(-10, 0, 0, 9);
  EXPECT_NO_THROW(refuse_unbuilt_tp_eec());
  // The steps solved again would read the start values of the discarded ones.
  tp_step = 10;
  std::string what = "no failure";
  try {
    refuse_unbuilt_tp_eec();
  } catch (const std::logic_error& e) {
    what = e.what();
  }
  tp_step = 0;
  EXPECT_NE(what.find("The periodic start value (TP_STEP) together with the roll-back of N_BACK"),
            std::string::npos)
      << what;
  make(-10);
  create_step_groups(2);
  step_groups[0] = {10, 1e-3};
  step_groups[1] = {10, 2e-3};
  EXPECT_THROW(refuse_unbuilt_tp_eec(), std::invalid_argument);
  step_groups[1].delta_time = 1e-3;
  EXPECT_NO_THROW(refuse_unbuilt_tp_eec());
}

// The potential correction pairs the sectors of a sliding mesh, and its
// phase matrix holds only for the phase order it was made for.
TEST_F(CorrectionStepTest, ThePotentialCorrectionIsRefusedWhereItsPhasesDoNotFit) {
  const struct {
    int32_t sliding, n_correct, option, source_correction, n_back;
    const char* message;
  } cases[] = {
      {0, -4, -3, 0, 0, "of the sectors of a sliding mesh: it needs a SLIDE_MOTION"},
      {0, 2, 3, -1, 0, "of the sectors of a sliding mesh: it needs a SLIDE_MOTION"},
      {1, 4, -3, 0, 0, "give N_CORRECT as minus the steps of that cycle (N_CORRECT = 4)"},
      {1, -4, -3, -1, 0, "which only the dq correction of three phases (TP_EEC_OPTION 3) corrects"},
      {1, 2, 4, -1, 0, "which only the dq correction of three phases (TP_EEC_OPTION 3) corrects"},
      {1, 2, 3, 0, 1, "no failure"},
      {1, -4, -3, 0, 0, "no failure"},
      {1, 2, 3, -1, 0, "no failure"},
      {1, 4, 4, 0, 0, "no failure"},
  };
  for (const auto& c : cases) {
    make(c.n_correct, c.option, 0, c.n_back);
    tp_eec->option_settings = static_cast<_TP_EEC_OPTION_SETTINGS*>(std::calloc(1, sizeof(_TP_EEC_OPTION_SETTINGS)));
    tp_eec->option_settings->phases = std::abs(c.option);
    tp_eec->option_settings->source_correction = c.source_correction;
    analysis_type.motion_sliding = c.sliding;
    std::string what = "no failure";
    try {
      refuse_unbuilt_tp_eec();
    } catch (const std::exception& e) {
      what = e.what();
    }
    analysis_type.motion_sliding = 0;
    free_tp_eec_option_settings();
    EXPECT_NE(what.find(c.message), std::string::npos) << c.option << " " << what;
  }
}

// Sector j of the interleaved order stands order[j] sectors on: the
// odd-numbered ones are the reversed phases.
TEST(PhaseOrderTest, InterleavedOrdersOfThreeAndSixPhases) {
  int32_t order[6];
  tp_eec_phase_order(3, true, order);
  EXPECT_EQ(std::vector<int32_t>(order, order + 3), (std::vector<int32_t>{0, 2, 1}));
  tp_eec_phase_order(6, true, order);
  EXPECT_EQ(std::vector<int32_t>(order, order + 6), (std::vector<int32_t>{0, 2, 4, 1, 3, 5}));
  tp_eec_phase_order(4, false, order);
  EXPECT_EQ(std::vector<int32_t>(order, order + 4), (std::vector<int32_t>{0, 1, 2, 3}));
}

// The weights that make the correction's right-hand side vanish for a
// solution that repeats itself (or reverses its sign) after N steps.
TEST(CorrectionWeightsTest, RepeatingAndReversingCycles) {
  double w[6];
  tp_eec_weights(6, -1, w);
  EXPECT_EQ(std::vector<double>(w, w + 6), (std::vector<double>{-1, -1, 6, -4, 6, 2}));
  tp_eec_weights(6, 1, w);
  EXPECT_EQ(std::vector<double>(w, w + 6), (std::vector<double>{-1, 1, 6, -6, 6, 0}));
}

}  // namespace
