// The play-model element states on a table of three elements (two of kind
// 7 around a linear one): the record layout and look-up, trial evaluations
// that leave the history alone against commits that advance it, the linear
// third axis and the tangent, and the states file read back whole or
// refused with a message.
#include "property/play_model_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/files.h"
#include "io/gauss_points.h"
#include "io/potential_gauge.h"
#include "mesh/mesh_records.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "property/play_model.h"
#include "property/play_model_law.h"
#include "property/play_model_state_file.h"
#include "property/play_shape_file.h"
#include "support/job_fixture.h"

namespace {

constexpr double MU0 = 1.2566370614359173e-6;

class PlayModelStates : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    saved_mat_points_ = mat_points;
    mat_points = 1;
    model_ = std::make_unique<PlayModel2d>(1, 2, 1, 2.0, 100.0, 4);
    for (int i = 0; i < 4; ++i) {
      PlayHysteron* h = model_->getHysteron(i);
      std::vector<double> y(static_cast<size_t>(h->noPoints));
      for (int k = 0; k < h->noPoints; ++k) {
        const double s = -h->BsMinusZeta + 2.0 * k * h->dZeta;
        y[static_cast<size_t>(k)] = i == 0 ? 800.0 * s + 200.0 * s * s * s : -50.0 * std::tanh(s);
      }
      fill_standard_shape_table(h, 0, y.data());
    }
    model_->allocateThreadWork(play_model_thread_count());
    model_->allocateAngleWeights(play_model_thread_count());
    p_.mu_z = 1000.0 * MU0;
    p_.db_cal = 0.01;
    p_.db_factor = 1.0;
    p_.play_id = 1;
    p_.model = model_.get();
    hysteresis_.kind = MAGNETIC_PLAY_MODEL;
    hysteresis_.payload = &p_;
    linear_.kind = MAGNETIC_LINEAR;
    iron_.mat_id = 5;
    iron_.magnetic = &hysteresis_;
    air_.mat_id = 1;
    air_.magnetic = &linear_;
    rule_.dimension = 3;
    rule_.point_count = 2;
    rule_.coordinates[0] = u_;
    rule_.coordinates[1] = v_;
    rule_.coordinates[2] = w_;
    rule_.weights = weights_;
    slot_ = &rule_;
    type_.gauss_rule = &slot_;
    _MAT_PROPERTY* materials[3] = {&iron_, &air_, &iron_};
    for (int i = 0; i < 3; ++i) {
      elements_[i] = _V_ELEMENT{};
      elements_[i].number = 10 + i;
      elements_[i].type = &type_;
      elements_[i].material.property = materials[i];
    }
    allocate_play_model_state(3, elements_);
  }
  void TearDown() override {
    free_play_model_state();
    mat_points = saved_mat_points_;
    matrix_asymmetric = 0;
    play_model_db_mode = 0;
    JobFolderTest::TearDown();
  }

  // H at B of element 0, point 1, with the tensor.
  void evaluate(double bx, double by, double bz, double H[3], double T[9]) {
    const double B[3] = {bx, by, bz};
    play_model_h_and_tensor(B, &elements_[0], u_[1], v_[1], w_[1], H, T);
  }
  void commit(double bx, double by, double bz) {
    double H[3], T[9];
    set_play_model_update_mode(1);
    evaluate(bx, by, bz, H, T);
    set_play_model_update_mode(0);
  }
  _PLAY_STATE& record() { return play_model_store.states[1]; }

  std::unique_ptr<PlayModel2d> model_;
  _PLAY_PARAMETERS p_{};
  _MAGNETIC_PROPERTY hysteresis_{}, linear_{};
  _MAT_PROPERTY iron_{}, air_{};
  double u_[2] = {0.25, 0.5}, v_[2] = {0.25, 0.125}, w_[2] = {0.25, 0.125}, weights_[2] = {1, 1};
  _GAUSS_RULE rule_{};
  _GAUSS_RULE* slot_ = nullptr;
  _V_ELEMENT_TYPE type_{};
  _V_ELEMENT elements_[3];
  int32_t saved_mat_points_ = 0;
};

TEST_F(PlayModelStates, RecordsFollowTheElementsAndTheirPoints) {
  const _PLAY_MODEL_STORE& s = play_model_store;
  ASSERT_EQ(s.count, 4);
  ASSERT_EQ(s.state_values, 4 * 8);  // 4 hysterons of 2 components each
  EXPECT_EQ(play_model_record(&elements_[0], u_[0], v_[0], w_[0]), &s.states[0]);
  EXPECT_EQ(play_model_record(&elements_[2], u_[1], v_[1], w_[1]), &s.states[3]);
  EXPECT_EQ(play_model_record_states(&s.states[3]), s.hysteron_states + 24);
  EXPECT_EQ(play_model_record(&elements_[1], u_[0], v_[0], w_[0]), nullptr);
  EXPECT_EQ(play_model_record(&elements_[0], 0.3, v_[0], w_[0]), nullptr);
  for (int64_t k = 0; k < s.state_values; ++k) EXPECT_EQ(s.hysteron_states[k], 0.0);
  mat_points = 0;
  allocate_play_model_state(3, elements_);
  EXPECT_EQ(play_model_store.count, 2);
  EXPECT_EQ(play_model_record(&elements_[2], 9.0, 9.0, 9.0), &play_model_store.states[1]);
}

// Trial fields walk from the committed record and leave it; a commit
// stores B, H, the play states and the energy of the walk. Along a line
// from the demagnetised state the walk's sub-steps change nothing: H is
// the model's output for one step to B.
TEST_F(PlayModelStates, TrialsLeaveTheHistoryCommitsAdvanceIt) {
  double H[3], T[9], H2[3], T2[9];
  evaluate(0.6, 0.8, 0.1, H, T);
  evaluate(0.6, 0.8, 0.1, H2, T2);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(H[k], H2[k]);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(T[k], T2[k]);
  EXPECT_EQ(record().b[0], 0.0);
  EXPECT_EQ(record().energy_sum, 0.0);

  std::vector<double> zero(8, 0.0);
  model_->copyStatesIn(0, zero.data());
  const double x[2] = {0.6, 0.8};
  double y[2];
  model_->evaluate(0, x, y);
  EXPECT_NEAR(H[0], y[0], 1e-9 * std::fabs(y[0]));
  EXPECT_NEAR(H[1], y[1], 1e-9 * std::fabs(y[1]));
  // The linear third axis of MU_Z 1000: H_z and its row and column.
  EXPECT_DOUBLE_EQ(H[2], 0.1 / (1000.0 * MU0));
  EXPECT_DOUBLE_EQ(T[8], 1.0 / (1000.0 * MU0));
  for (int k : {2, 5, 6, 7}) EXPECT_EQ(T[k], 0.0);
  EXPECT_EQ(T[1], T[3]);

  commit(0.6, 0.8, 0.1);
  EXPECT_EQ(record().b[0], 0.6);
  EXPECT_EQ(record().b[2], 0.1);
  EXPECT_DOUBLE_EQ(record().h[0], H[0]);
  EXPECT_GT(record().energy_sum, 0.0);
  const double* states = play_model_record_states(&record());
  double moved = 0.0;
  for (int k = 0; k < 8; ++k) moved += std::fabs(states[k]);
  EXPECT_GT(moved, 0.0);
  // The same B again: no walk, the same H, and a commit changes nothing.
  const double energy = record().energy_sum;
  evaluate(0.6, 0.8, 0.1, H2, T2);
  EXPECT_DOUBLE_EQ(H2[0], H[0]);
  commit(0.6, 0.8, 0.1);
  EXPECT_EQ(record().energy_sum, energy);
}

// The energy of a closed alternating cycle is the model's loss per cycle,
// and the tangent of a walk going on along its line is dH/dB by central
// differences (the walk ends on B, its sub-steps of 10 mT).
TEST_F(PlayModelStates, CycleEnergyIsTheLossAndTheTangentTheSlope) {
  for (double b : {1.2, -1.2}) commit(b, 0.0, 0.0);
  const double start = record().energy_sum;
  for (int i = 1; i <= 40; ++i) commit(1.2 * std::cos(3.141592653589793 * i / 20.0) * -1.0, 0.0, 0.0);
  EXPECT_NEAR(record().energy_sum - start, model_->alternatingLossAtAmplitude(0, 1.2),
              2e-3 * model_->alternatingLossAtAmplitude(0, 1.2));
  // Rising from -1.2: H along x by differences at 0.3 T.
  double H[3], T[9], Hp[3], Hm[3];
  const double h = 1e-4;
  evaluate(0.3, 0.0, 0.0, H, T);
  evaluate(0.3 + h, 0.0, 0.0, Hp, T);
  evaluate(0.3 - h, 0.0, 0.0, Hm, T);
  double T0[9];
  evaluate(0.3, 0.0, 0.0, H, T0);
  EXPECT_NEAR(T0[0], (Hp[0] - Hm[0]) / (2.0 * h), 0.02 * std::fabs(T0[0]));
}

TEST_F(PlayModelStates, SubStepFollowsTheFactorAndTheMode) {
  p_.db_factor = 4.0;
  EXPECT_DOUBLE_EQ(play_model_sub_step(&p_), 0.04);
  play_model_db_mode = 1;
  EXPECT_DOUBLE_EQ(play_model_sub_step(&p_), 0.01);
  play_model_db_mode = -1;
  EXPECT_DOUBLE_EQ(play_model_sub_step(&p_), 0.01);
}

TEST_F(PlayModelStates, StatesFileReadsBackOrIsRefused) {
  _BLOCKED_FILE* file = new_file("states", 1);
  commit(0.5, 0.0, 0.0);
  open_play_model_state_file(file, 0.0);
  commit(0.9, 0.2, 0.0);
  write_play_model_states(file, 3, 0.003);
  const double b3 = record().b[0], p3 = play_model_record_states(&record())[2];
  close_file_replacing(file);
  const std::string intact = read_text_file(path("states"));
  // head 16 + counts 16 + 3 x 8 layout, then per step 12 + 4 x 64 + 32 x 8 bytes.
  ASSERT_EQ(intact.size(), 56u + 2u * 524u);

  const auto read = [&](int32_t step, double* time) {
    open_file(file, "r");
    read_play_model_states(file, step, time);
    close_file(file);
  };
  double time = -1.0;
  read(0, &time);
  EXPECT_EQ(time, 0.0);
  EXPECT_EQ(record().b[0], 0.5);
  read(3, &time);
  EXPECT_EQ(time, 0.003);
  EXPECT_EQ(record().b[0], b3);
  EXPECT_EQ(play_model_record_states(&record())[2], p3);

  const auto with = [&](size_t at, const void* bytes, size_t size) {
    std::string s = intact;
    std::memcpy(&s[at], bytes, size);
    return s;
  };
  const int32_t four = 4, zero = 0, two = 2;
  const int64_t five = 5;
  const double nan = std::nan("");
  const struct {
    std::string bytes;
    int32_t step;
    const char* says;
  } rows[] = {
      {with(0, "QVJA", 4), 3, "is not a file of play-model hysteresis states"},
      {with(8, &four, 4), 3, "4 volume elements, this model 3"},
      {with(12, &zero, 4), 3, "MAT_POINTS 0, this run 1"},
      {with(16, &five, 8), 3, "5 evaluation points"},
      {with(32 + 8 + 4, &two, 4), 3, "volume element 2 has another number"},
      {intact.substr(0, intact.size() - 8), 3, "is cut short"},
      {intact.substr(0, 20), 3, "is cut short"},
      {with(56 + 524 + 12 + 4 * 64 + 8, &nan, 8), 3, "not a number at step 3"},
      {intact, 2, "Step 2 of file states cannot be read."},
  };
  for (const auto& row : rows) {
    write_text_file(path("states"), row.bytes);
    try {
      read(row.step, &time);
      ADD_FAILURE() << row.says << ": no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(row.says), std::string::npos) << e.what();
    }
    close_file(file);
    EXPECT_EQ(record().b[0], b3) << row.says;
  }
  delete_file(file);
}

// Post-processing reads the states that a solve over a part of the mesh
// (its two iron elements) wrote into a store over the whole mesh: the
// records agree element by element, whatever the elements without states;
// a file whose records would land on other elements is refused. The loaded
// record gives H and the energy of its history at its own B, and a trial
// B walks on from it without changing it.
TEST_F(PlayModelStates, PostProcessingReadsTheStatesOfAnotherViewOfTheMesh) {
  _V_ELEMENT part[2] = {elements_[0], elements_[2]};
  allocate_play_model_state(2, part);
  set_play_model_update_mode(1);
  double H[3], T[9];
  const double B1[3] = {0.9, 0.2, 0.05};
  play_model_h_and_tensor(B1, &part[1], u_[1], v_[1], w_[1], H, T);
  set_play_model_update_mode(0);
  const _PLAY_STATE written = play_model_store.states[3];
  const std::vector<double> plays(play_model_record_states(&play_model_store.states[3]),
                                  play_model_record_states(&play_model_store.states[3]) + 8);
  _BLOCKED_FILE* file = new_file("states", 1);
  open_play_model_state_file(file, 0.0);
  write_play_model_states(file, 4, 0.004);
  close_file_replacing(file);
  const std::string intact = read_text_file(path("states"));

  allocate_play_model_state(3, elements_);
  double time = -1.0;
  open_file(file, "r");
  read_play_model_states_by_records(file, 4, &time);
  close_file(file);
  EXPECT_EQ(time, 0.004);
  const _PLAY_STATE loaded = play_model_store.states[3];
  EXPECT_EQ(std::memcmp(&loaded, &written, sizeof loaded), 0);
  const double* loaded_plays = play_model_record_states(&play_model_store.states[3]);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(loaded_plays[k], plays[static_cast<size_t>(k)]);

  // Element 2 (the second iron element), point 1 is record 3; the frame is
  // the global one.
  double w = 0.0, G[3];
  play_model_point_energy(B1, &elements_[2], u_[1], v_[1], w_[1], G, &w);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(G[k], H[k], 1e-9 * std::fabs(H[0]));
  EXPECT_DOUBLE_EQ(w, loaded.energy_sum);
  play_model_h_and_coenergy(B1, &elements_[2], u_[1], v_[1], w_[1], G, &w);
  EXPECT_NEAR(w, B1[0] * G[0] + B1[1] * G[1] + B1[2] * G[2] - loaded.energy_sum,
              1e-12 * loaded.energy_sum);
  // A trial field further along x takes in energy (H . dB > 0 along the
  // walk) and leaves the record as it was.
  const double further[3] = {B1[0] + 0.05, B1[1], B1[2]};
  play_model_point_energy(further, &elements_[2], u_[1], v_[1], w_[1], G, &w);
  EXPECT_GT(w, loaded.energy_sum);
  EXPECT_GT(G[0], H[0]);
  EXPECT_EQ(std::memcmp(&play_model_store.states[3], &loaded, sizeof loaded), 0);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(loaded_plays[k], plays[static_cast<size_t>(k)]);

  // Layout: head 16, counts 16, then (records, values) of the part's 2
  // elements; element 1 given 1 record where the model's has 2.
  const int32_t one = 1;
  std::string moved = intact;
  std::memcpy(&moved[32], &one, 4);
  write_text_file(path("states"), moved);
  try {
    open_file(file, "r");
    read_play_model_states_by_records(file, 4, &time);
    ADD_FAILURE() << "records of other elements read";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("its element 1 has states that no element of this "
                                         "model has in its place"),
              std::string::npos)
        << e.what();
  }
  close_file(file);
  EXPECT_EQ(std::memcmp(&play_model_store.states[3], &loaded, sizeof loaded), 0);
  delete_file(file);
}

}  // namespace
