// The Jiles-Atherton element states on a table of three elements (two of
// kind 6 around a linear one): the record layout and look-up, trial
// evaluations that leave the history alone against commits that advance it,
// and the states file read back whole or refused with a message.
#include "property/jiles_atherton_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/files.h"
#include "io/gauss_points.h"
#include "mesh/mesh_records.h"
#include "property/jiles_atherton.h"
#include "property/jiles_atherton_state_file.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "support/job_fixture.h"

namespace {

constexpr double MU0 = 1.2566370614359173e-6;

class JilesAthertonStates : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    saved_mat_points_ = mat_points;
    mat_points = 1;
    p_.ms_x = p_.ms_y = 1.6e6;
    p_.k_x = p_.k_y = 400.0;
    p_.c_x = p_.c_y = 0.2;
    p_.a_x = p_.a_y = 1100.0;
    p_.alpha_x = p_.alpha_y = 1e-4;
    p_.mu_z = 2.0 * MU0;
    p_.db_cal = 0.01;
    hysteresis_.kind = MAGNETIC_JILES_ATHERTON;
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
    allocate_jiles_atherton_state(3, elements_);
  }
  void TearDown() override {
    free_jiles_atherton_state();
    mat_points = saved_mat_points_;
    JobFolderTest::TearDown();
  }

  // H at B of element 0, point 1, with the tensor.
  void evaluate(double bx, double by, double bz, double H[3], double T[9]) {
    const double B[3] = {bx, by, bz};
    jiles_atherton_h_and_tensor(B, &elements_[0], u_[1], v_[1], w_[1], H, T);
  }

  _JA_PARAMETERS p_{};
  _MAGNETIC_PROPERTY hysteresis_{}, linear_{};
  _MAT_PROPERTY iron_{}, air_{};
  double u_[2] = {0.25, 0.5}, v_[2] = {0.25, 0.125}, w_[2] = {0.25, 0.125}, weights_[2] = {1, 1};
  _GAUSS_RULE rule_{};
  _GAUSS_RULE* slot_ = nullptr;
  _V_ELEMENT_TYPE type_{};
  _V_ELEMENT elements_[3];
  int32_t saved_mat_points_ = 0;
};

TEST_F(JilesAthertonStates, RecordsFollowTheElementsAndTheirPoints) {
  const _JA_STORE& s = jiles_atherton_store;
  ASSERT_EQ(s.count, 4);
  EXPECT_EQ(jiles_atherton_record(&elements_[0], u_[0], v_[0], w_[0]), &s.states[0]);
  EXPECT_EQ(jiles_atherton_record(&elements_[0], u_[1], v_[1], w_[1]), &s.states[1]);
  EXPECT_EQ(jiles_atherton_record(&elements_[2], u_[0], v_[0], w_[0]), &s.states[2]);
  EXPECT_EQ(jiles_atherton_record(&elements_[2], u_[1], v_[1], w_[1]), &s.states[3]);
  // No record: a linear element, a point that is not one of the rule's, an
  // element of another table.
  EXPECT_EQ(jiles_atherton_record(&elements_[1], u_[0], v_[0], w_[0]), nullptr);
  EXPECT_EQ(jiles_atherton_record(&elements_[0], 0.3, v_[0], w_[0]), nullptr);
  _V_ELEMENT stranger = elements_[0];
  EXPECT_EQ(jiles_atherton_record(&stranger, u_[0], v_[0], w_[0]), nullptr);
  // One record per element with MAT_POINTS 0.
  mat_points = 0;
  allocate_jiles_atherton_state(3, elements_);
  EXPECT_EQ(jiles_atherton_store.count, 2);
  EXPECT_EQ(jiles_atherton_record(&elements_[2], 9.0, 9.0, 9.0), &jiles_atherton_store.states[1]);
}

// Trial fields walk from the committed state and leave it; a commit walks
// it on, so the same B then finds no change and the reversible tangent.
TEST_F(JilesAthertonStates, OnlyCommitsAdvanceTheHistory) {
  double H1[3], T1[9], H2[3], T2[9];
  evaluate(0.8, 0.3, 0.1, H1, T1);
  evaluate(0.8, 0.3, 0.1, H2, T2);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(H1[k], H2[k]);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(T1[k], T2[k]);
  const _JA_STATE& r = jiles_atherton_store.states[1];
  EXPECT_EQ(r.b_x, 0.0);
  EXPECT_EQ(r.energy_sum, 0.0);
  // The symmetric tensor of the global frame, the third axis linear.
  EXPECT_DOUBLE_EQ(T1[1], T1[3]);
  EXPECT_DOUBLE_EQ(T1[8], 1.0 / p_.mu_z);
  EXPECT_DOUBLE_EQ(H1[2], 0.1 / p_.mu_z);

  set_jiles_atherton_update_mode(1);
  evaluate(0.8, 0.3, 0.1, H2, T2);
  set_jiles_atherton_update_mode(0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(H1[k], H2[k]);
  EXPECT_EQ(r.b_x, 0.8);
  EXPECT_EQ(r.b_y, 0.3);
  EXPECT_EQ(r.h_x, H1[0]);
  // The walk stored energy: H . dB along it is positive and below B . H.
  EXPECT_GT(r.energy_sum, 0.0);
  EXPECT_LT(r.energy_sum, 0.8 * H1[0] + 0.3 * H1[1] + 0.1 * H1[2]);
  EXPECT_NEAR(r.energy_sum + r.coenergy_sum, 0.8 * H1[0] + 0.3 * H1[1] + 0.1 * H1[2],
              1e-9 * r.energy_sum);
  // The other records are untouched.
  EXPECT_EQ(jiles_atherton_store.states[0].b_x, 0.0);
  EXPECT_EQ(jiles_atherton_store.states[2].b_x, 0.0);

  double H3[3], T3[9];
  evaluate(0.8, 0.3, 0.1, H3, T3);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(H3[k], H1[k], 1e-9 * std::fabs(H1[0]));
  // No change of B: only the reversible part, no coupling of the axes.
  EXPECT_NEAR(T3[1], 0.0, 1e-9 * T3[0]);
  EXPECT_GT(T3[0], T1[0]);
}

// H as a function of B has no jumps where the number of DB_CAL steps of the
// walk changes: a change of B by 1e-9 T across the step length moves H by
// about the slope times 1e-9.
TEST_F(JilesAthertonStates, FieldIsContinuousAcrossTheStepLength) {
  double below[3], above[3], T[9];
  for (double length : {0.01, 0.05, 0.3}) {
    evaluate(length - 1e-9, 0.0, 0.0, below, T);
    evaluate(length + 1e-9, 0.0, 0.0, above, T);
    EXPECT_NEAR(above[0] - below[0], 2e-9 * T[0], 1e-9 * T[0]) << length;
  }
}

// The B-driven law without a root ends through the failure protocol naming
// the material.
TEST_F(JilesAthertonStates, LawWithoutARootEndsTheJob) {
  p_.alpha_x = p_.alpha_y = 0.5;
  double H[3], T[9];
  try {
    evaluate(0.5, 0.0, 0.0, H, T);
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Material 5"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Lower ALPHA"), std::string::npos) << e.what();
  }
}

// The states file: steps 0 and 3 written, each read back into the store;
// a file of another layout, cut short, holding a value that is not a
// number, or without the step asked for is refused and the store kept.
TEST_F(JilesAthertonStates, StatesFileReadsBackOrIsRefused) {
  _BLOCKED_FILE* file = new_file("states", 1);
  jiles_atherton_store.states[1].b_x = 0.5;
  open_jiles_atherton_state_file(file, 0.0);
  jiles_atherton_store.states[1].b_x = 0.75;
  jiles_atherton_store.states[3].energy_sum = 42.0;
  write_jiles_atherton_states(file, 3, 0.003);
  close_file_replacing(file);
  const std::string intact = read_text_file(path("states"));
  // head 16 + count 8 + 3 points 12, then per step 12 + 4 x 64 bytes.
  ASSERT_EQ(intact.size(), 36u + 2u * 268u);

  const auto read = [&](int32_t step, double* time) {
    open_file(file, "r");
    read_jiles_atherton_states(file, step, time);
    close_file(file);
  };
  double time = -1.0;
  read(0, &time);
  EXPECT_EQ(time, 0.0);
  EXPECT_EQ(jiles_atherton_store.states[1].b_x, 0.5);
  EXPECT_EQ(jiles_atherton_store.states[3].energy_sum, 0.0);
  read(3, &time);
  EXPECT_EQ(time, 0.003);
  EXPECT_EQ(jiles_atherton_store.states[1].b_x, 0.75);
  EXPECT_EQ(jiles_atherton_store.states[3].energy_sum, 42.0);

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
      {with(0, "XXXX", 4), 3, "is not a file of hysteresis states"},
      {with(8, &four, 4), 3, "4 volume elements, this model 3"},
      {with(12, &zero, 4), 3, "MAT_POINTS 0, this run 1"},
      {with(16, &five, 8), 3, "5 evaluation points, this model 4"},
      {with(24 + 4, &two, 4), 3, "volume element 2 has another number"},
      {intact.substr(0, intact.size() - 8), 3, "is cut short"},
      {intact.substr(0, 20), 3, "is cut short"},
      {with(36 + 268 + 12 + 64 + 16, &nan, 8), 3, "not a number at step 3"},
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
    EXPECT_EQ(jiles_atherton_store.states[1].b_x, 0.75) << row.says;
  }
  delete_file(file);
}

// Post-processing reads the states that a solve over a part of the mesh
// (its two iron elements) wrote into a store over the whole mesh: the
// records agree element by element, whatever the elements without states;
// a file whose records would land on other elements is refused. The loaded
// record gives H and the energy of its history at its own B, and a trial
// B walks on from it without changing it.
TEST_F(JilesAthertonStates, PostProcessingReadsTheStatesOfAnotherViewOfTheMesh) {
  _V_ELEMENT part[2] = {elements_[0], elements_[2]};
  allocate_jiles_atherton_state(2, part);
  for (int r = 0; r < 4; ++r) {
    _JA_STATE& x = jiles_atherton_store.states[r];
    x = {0.5 + 0.1 * r, 0.25, 100.0 * (r + 1), 50.0, 0.125, 0.125 / p_.mu_z, 0.0, 0.0};
    x.energy_sum = 40.0 + r;
    x.coenergy_sum = x.b_x * x.h_x + x.b_y * x.h_y + x.b_z * x.h_z - x.energy_sum;
  }
  const _JA_STATE written = jiles_atherton_store.states[3];
  _BLOCKED_FILE* file = new_file("states", 1);
  open_jiles_atherton_state_file(file, 0.0);
  write_jiles_atherton_states(file, 4, 0.004);
  close_file_replacing(file);
  const std::string intact = read_text_file(path("states"));

  allocate_jiles_atherton_state(3, elements_);
  double time = -1.0;
  open_file(file, "r");
  read_jiles_atherton_states_by_records(file, 4, &time);
  close_file(file);
  EXPECT_EQ(time, 0.004);
  const _JA_STATE loaded = jiles_atherton_store.states[3];
  EXPECT_EQ(std::memcmp(&loaded, &written, sizeof loaded), 0);

  // Element 2 (the second iron element), point 1 is record 3; the frame is
  // the global one.
  double H[3], w = 0.0;
  const double B[3] = {loaded.b_x, loaded.b_y, loaded.b_z};
  jiles_atherton_point_energy(B, &elements_[2], u_[1], v_[1], w_[1], H, &w);
  EXPECT_EQ(H[0], loaded.h_x);
  EXPECT_EQ(H[1], loaded.h_y);
  EXPECT_DOUBLE_EQ(H[2], loaded.h_z);
  EXPECT_DOUBLE_EQ(w, loaded.energy_sum);
  jiles_atherton_h_and_coenergy(B, &elements_[2], u_[1], v_[1], w_[1], H, &w);
  EXPECT_NEAR(w, loaded.coenergy_sum, 1e-12 * loaded.energy_sum);
  // A trial field further along x takes in energy (H . dB > 0 along the
  // walk) and leaves the record as it was.
  const double further[3] = {loaded.b_x + 0.05, loaded.b_y, loaded.b_z};
  jiles_atherton_point_energy(further, &elements_[2], u_[1], v_[1], w_[1], H, &w);
  EXPECT_GT(w, loaded.energy_sum);
  EXPECT_GT(H[0], loaded.h_x);
  EXPECT_EQ(std::memcmp(&jiles_atherton_store.states[3], &loaded, sizeof loaded), 0);

  // Layout: head 16, count 8, then the points of the part's 2 elements.
  const int32_t one = 1, three = 3;
  std::string moved = intact;
  std::memcpy(&moved[24], &one, 4);
  std::memcpy(&moved[28], &three, 4);
  write_text_file(path("states"), moved);
  try {
    open_file(file, "r");
    read_jiles_atherton_states_by_records(file, 4, &time);
    ADD_FAILURE() << "records of other elements read";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("its element 1 has states that no element of this "
                                         "model has in its place"),
              std::string::npos)
        << e.what();
  }
  close_file(file);
  EXPECT_EQ(std::memcmp(&jiles_atherton_store.states[3], &loaded, sizeof loaded), 0);
  delete_file(file);
}

}  // namespace
