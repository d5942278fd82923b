// Whole jobs on expanded meshes: the busbar's cross-section stacked into
// layers is the busbar turned over, so every printed result (resistance,
// energies, the flux through the same loop) is the busbar example's; a
// rotated rectangle holds the volume of its ring or sector, exactly, as the
// element volumes of a rotational model are taken about the axis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/listed_results.h"

namespace {

class ExpandedBusbarJobTest : public JobFolderTest {
 protected:
  std::string run_example(const std::string& name) {
    const std::string dir = path(name + "/");
    const std::string copy = "mkdir -p '" + dir + "' && cp '" QVX_SOURCE_DIR "/examples/" + name +
                             "/'* '" + dir + "'";
    EXPECT_EQ(std::system(copy.c_str()), 0);
    EXPECT_EQ(run_batch_job(dir), 0) << read_text_file(dir + "stderr");
    return read_text_file(dir + "output");
  }
};

TEST_F(ExpandedBusbarJobTest, GivesTheResultsOfTheBusbarItStandsFor) {
  const LISTED busbar = listed_results(run_example("busbar"), false);
  const LISTED expanded = listed_results(run_example("busbar-expanded"), false);
  ASSERT_FALSE(busbar.numbers.empty());
  EXPECT_EQ(listed_difference(busbar, expanded), "");
}

TEST_F(ExpandedBusbarJobTest, RotatedRectanglesHoldTheVolumeOfTheirRingOrSector) {
  constexpr double pi = 3.14159265358979323846;
  // r = 1..3, z = 0..1 in the x-z plane.
  const std::string mesh =
      "GRID\n1 1 0 0\n2 2 0 0\n3 3 0 0\n4 1 0 1\n5 2 0 1\n6 3 0 1\n-1\n"
      "CONC\n1 204 1 1 4 5 2\n2 204 1 2 3 6 5\n-1\n";
  struct CASE {
    const char* geometry;
    double volume;
  };
  const CASE cases[] = {{R"("GEOMETRY": 3, "DELTA_Z_THETA": 30)", pi * (9.0 - 1.0)},
                        {R"("GEOMETRY": 3, "DELTA_Z_THETA": 30, "NO_LAYERS": 3)", pi / 4 * 8.0},
                        {R"("GEOMETRY": 2, "DELTA_Z_THETA": 30)", pi / 12 * 8.0}};
  int32_t k = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.geometry);
    const std::string dir = path("ring" + std::to_string(k++) + "/");
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    write_text_file(dir + "pre_geom2D", mesh);
    write_text_file(dir + "job.json", std::string(R"({
  "0_Release_Number": {"RLS_NO": "R2025.11"},
  "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 0,
                          "SOLVE_EQUATION": 0, "POST_PROCESSING": 0},
  "2_Analysis_Type": {"STATIC": 1},
  "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
  "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
  "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
  "10_2_Output_Files": {"POST_DATA_FILE": "NATIVE"},
  "10_3_Post_Files": {"MESH": 1, "ELEM": 1},
  "12_Geometry": {)") + c.geometry + R"(},
  "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 0.0001},
  "16_Material_Properties": {"16_1_3D_Element_Properties": [
    {"MAT_ID": 1, "MagneticProperty": {"MU": 1}}]},
  "17_Field_Source": [],
  "18_Time_Function": []
})");
    ASSERT_EQ(run_batch_job(dir), 0) << read_text_file(dir + "stderr");
    std::istringstream rows(read_text_file(dir + "elem"));
    std::string line;
    std::getline(rows, line);  // the heading
    double sum = 0.0, volume = 0.0;
    int32_t number = 0;
    while (rows >> number >> volume >> line >> line >> line) sum += volume;
    EXPECT_NEAR(sum, c.volume, 1e-4 * c.volume);  // "elem" prints six digits
  }
}

}  // namespace
