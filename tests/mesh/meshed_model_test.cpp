/*
 * Builds the chain of meshed models for jobs with and without sliding motion, then shifts rotor
 * numbers above those of the mesh before them. The inputs travel through globals: a test sets
 * analysis_type and mesh_count before it calls create_meshed_models, and stores the result in
 * meshed_models, where the teardown finds it. Rotors must be renumbered in chain order, because a
 * shift is measured from the previous model's highest number after that model's own shift.
 */
#include "mesh/meshed_model.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "basic/allocation.h"
#include "io/analysis_type.h"
#include "io/mesh_input_settings.h"
#include "support/job_fixture.h"

namespace {

class MeshedModelTest : public JobFolderTest {
 protected:
  // These globals outlive a test, so the models are freed and the settings put back to their
  // defaults; a leftover motion_sliding or mesh_count would change what the next test creates.
  void TearDown() override {
    free_meshed_models_if_any();
    analysis_type = _ANALYSIS_TYPE();
    mesh_count = 0;
    JobFolderTest::TearDown();
  }
  // A model with nodes first .. last and elements first .. last.
  static void fill(_MESHED_MODEL* model, int32_t first, int32_t last) {
    // Both ends are included: 1 to 2500 gives 2500 entries.
    const int32_t n = last - first + 1;
    // Overwrites the pointers without freeing them, so a model that is filled a second time must
    // have both arrays released first.
    model->nodes = QVX_CALLOC(_NODE, n);
    model->v_elements = QVX_CALLOC(_V_ELEMENT, n);
    for (int32_t i = 0; i < n; ++i) {
      model->nodes[i].number = first + i;
      model->v_elements[i].number = first + i;
    }
    model->no_nodes = model->no_v_elements = n;
    model->min_node_number = model->min_element_number = first;
    model->max_node_number = model->max_element_number = last;
  }
};

TEST_F(MeshedModelTest, GlobalMeshWithoutSlidingMotion) {
  mesh_count = 3;
  meshed_models = create_meshed_models();
  EXPECT_STREQ(meshed_models[0].name, "Global Mesh");
  EXPECT_EQ(meshed_models[0].next, nullptr);
  EXPECT_EQ(stator_model, nullptr);
}

TEST_F(MeshedModelTest, StatorAndRotorsAreChainedAndNamed) {
  analysis_type.motion_sliding = 1;
  mesh_count = 3;
  meshed_models = create_meshed_models();
  // The models lie in one array and next points to the following entry, so indexing and walking
  // the chain reach the same models.
  EXPECT_EQ(stator_model, &meshed_models[0]);
  EXPECT_STREQ(meshed_models[0].name, "Stator Mesh");
  EXPECT_STREQ(meshed_models[1].name, "Rotor Mesh1");
  EXPECT_STREQ(meshed_models[2].name, "Rotor Mesh2");
  EXPECT_EQ(meshed_models[1].next, &meshed_models[2]);
  EXPECT_EQ(meshed_models[2].mesh_index, 2u);
  // Takes the address of the global so that it can be set to null, which leaves nothing for the
  // teardown to free twice.
  free_meshed_models(&meshed_models);
  EXPECT_EQ(meshed_models, nullptr);
  // A second job in the same process starts clean.
  mesh_count = 9;
  EXPECT_THROW(create_meshed_models(), std::logic_error);
}

TEST_F(MeshedModelTest, RotorNumbersShiftByWholeThousands) {
  analysis_type.motion_sliding = 1;
  mesh_count = 3;
  meshed_models = create_meshed_models();
  fill(&meshed_models[0], 1, 2500);
  fill(&meshed_models[1], 1, 400);
  fill(&meshed_models[2], 1, 10);
  // The shift is a multiple of 1000 that lifts the rotor's first number above the last one before
  // it. Here 1 must pass 2500, so 3000 is added: 1 becomes 3001 and 400 becomes 3400.
  renumber_rotor_mesh(&meshed_models[0], &meshed_models[1]);
  EXPECT_EQ(meshed_models[1].nodes[0].number, 3001);
  EXPECT_EQ(meshed_models[1].v_elements[399].number, 3400);
  EXPECT_EQ(meshed_models[1].node_number_offset, 3000);
  // The second rotor is compared with the shifted first rotor.
  renumber_rotor_mesh(&meshed_models[1], &meshed_models[2]);
  EXPECT_EQ(meshed_models[2].min_node_number, 4001);
  EXPECT_EQ(check_text(),
            "*** 3000 is added to node numbers of rotor mesh 1 ***\n"
            "*** 3000 is added to element numbers of rotor mesh 1 ***\n"
            "*** 4000 is added to node numbers of rotor mesh 2 ***\n"
            "*** 4000 is added to element numbers of rotor mesh 2 ***\n");
}

// Numbers of two files may lie anywhere in the 32-bit range: a shift that would carry the rotor
// out of it ends the job instead of wrapping around.
TEST_F(MeshedModelTest, RotorShiftBeyondTheIntegerRangeEndsTheJob) {
  analysis_type.motion_sliding = 1;
  mesh_count = 2;
  meshed_models = create_meshed_models();
  // Lifting -2000000000 above 2000000000 takes a shift of more than 4000000000, which is itself
  // beyond the 32-bit maximum of 2147483647.
  fill(&meshed_models[0], 1999999999, 2000000000);
  fill(&meshed_models[1], -2000000000, -1999999999);
  try {
    renumber_rotor_mesh(&meshed_models[0], &meshed_models[1]);
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Node numbers of rotor mesh 1 overflow when shifted above the mesh before it.\n");
  }
  // The range is checked before the first node is written, so the failed call leaves its number as
  // it was.
  EXPECT_EQ(meshed_models[1].nodes[0].number, -2000000000);
  // A shift that fits still applies.
  free_and_null(&meshed_models[1].nodes);
  free_and_null(&meshed_models[1].v_elements);
  fill(&meshed_models[1], -1000, 5000);
  renumber_rotor_mesh(&meshed_models[0], &meshed_models[1]);
  // Adding 2000001000 to -1000 would only equal the previous last number, 2000000000, so the next
  // thousand is taken: -1000 + 2000002000 = 2000001000.
  EXPECT_EQ(meshed_models[1].min_node_number, 2000001000);
}

TEST_F(MeshedModelTest, RenumberingCases) {
  // In the first case 1000 already lies above 999 and nothing is added. In the second, a shift of
  // exactly 1000 is enough, since 1001 is above 1000.
  struct CASE {
    int32_t previous_last, rotor_first, rotor_last, shifted_first;
  } cases[] = {{999, 1000, 1500, 1000}, {1000, 1, 400, 1001}, {2500, 1, 5, 3001}};
  for (const CASE& c : cases) {
    _MESHED_MODEL previous{}, rotor{};
    rotor.mesh_index = 1;
    fill(&previous, 1, c.previous_last);
    fill(&rotor, c.rotor_first, c.rotor_last);
    renumber_rotor_mesh(&previous, &rotor);
    EXPECT_EQ(rotor.nodes[0].number, c.shifted_first);
    EXPECT_EQ(rotor.min_element_number, c.shifted_first);
    // These two models are locals outside the global chain, so the teardown does not reach their
    // arrays.
    free_and_null(&previous.nodes);
    free_and_null(&previous.v_elements);
    free_and_null(&rotor.nodes);
    free_and_null(&rotor.v_elements);
  }
}

}  // namespace
