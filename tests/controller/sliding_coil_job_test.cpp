// A coil (COIL LOOP about the axis) whose region lies in the stator of a
// quarter machine with a sliding mesh, the rotor at rest. At angle 0 the
// nodes of both sides of the sliding face meet, so the field must be that
// of the same machine meshed as one conforming body, under every outer
// condition: equal where the solve converges (closed boundary), and the
// same refusal of the solve where it cannot (an all-natural boundary holds
// no field: the system is singular), never an internal assembly error.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/sliding_ring_mesh.h"

namespace {

constexpr int32_t ndiv = 6, layers = 2;  // two layers: the loop's axial field has room
constexpr double height = 0.01;

// Rings on the radii, materials by ring; with line the cross line of the
// sliding face on the outer radius at angle 0 (one line element a layer).
std::string sector_mesh(const std::vector<double>& radii, const std::vector<int32_t>& rings,
                        bool line) {
  return sliding_ring_sector_mesh(radii, rings, ndiv, M_PI / 2, height, layers, line);
}

// Rotor: iron (4), an air lining (5). Stator: an air lining (5), the coil's
// region (2, air), an iron yoke (1). The loop lies in the coil's region.
const std::vector<double> rotor_radii = {0.02, 0.03, 0.04}, stator_radii = {0.04, 0.05, 0.06, 0.07},
                          body_radii = {0.02, 0.03, 0.04, 0.05, 0.06, 0.07};
const std::vector<int32_t> rotor_rings = {4, 5}, stator_rings = {5, 2, 1},
                           body_rings = {4, 5, 5, 2, 1};

std::string coil_job(bool sliding, int32_t far) {
  std::ostringstream out;
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {"STATIC": 1},
    "5_Convergence_Conditions": {"ICCG_CONV": 1e-10},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2)"
      << (sliding ? R"(, "NO_MESH": 2)" : "") << R"(},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": )"
      << far << R"(, "DISTANCE_JUDGE": 1e-7},
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 90)"
      << (sliding ? R"(, "SLIDE_CONDITION": [{"SLIDE_NDIV": 6, "SLIDE_MAT_ID": 9}])" : "")
      << R"(}]},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1000}},
      {"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 4, "MagneticProperty": {"MU": 1000}}, {"MAT_ID": 5, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [{"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [{"type": "LOOP",
      "CURRENT": 1000, "RADIUS": 0.055, "CENTER_Z": 0.005, "RADIAL_W": 0.004, "AXIAL_W": 0.004}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0},
                         {"TIME_ID": 2, "OPTION": 0, "C0": 0, "TEXP": 0}])"
      << (sliding ? R"(, "19_Motion": [{"type": "SLIDE_MOTION",
                       "motion_data": {"MOTION_ID": 1, "PHI_TIME_ID": 2}}])"
                  : "")
      << "}";
  return out.str();
}

// The rows of the first magnetic-energy table of the listing, by material.
std::map<int32_t, double> energy_by_material(const std::string& output) {
  std::map<int32_t, double> rows;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line))
    if (line.find("*** Total magnetic energy in regions") != std::string::npos) break;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream row(line);
    int32_t material = 0;
    double value = 0.0;
    if (!(row >> material >> value)) break;
    rows[material] = value;
  }
  return rows;
}

class SlidingCoilJobTest : public JobFolderTest {
 protected:
  struct RUN {
    int32_t code;
    std::string output, errors, document;
  };
  RUN run(bool sliding, int32_t far) {
    if (sliding) {
      write_text_file(path("pre_geom"), sector_mesh(stator_radii, stator_rings, false));
      write_text_file(path("rotor_mesh"), sector_mesh(rotor_radii, rotor_rings, true));
    } else {
      write_text_file(path("pre_geom"), sector_mesh(body_radii, body_rings, false));
    }
    write_text_file(path("job.json"), coil_job(sliding, far));
    const int32_t code = run_batch_job(folder());
    return {code, read_text_file(path("output")), read_text_file(path("stderr")),
            read_text_file(path("output.json"))};
  }
};

// Closed boundary: the coil's field reaches through the gap into the rotor
// (its iron and lining carry energy), and every region's energy and the
// total at full precision are the conforming body's.
TEST_F(SlidingCoilJobTest, CoilBesideTheSlidingFaceGivesTheFieldOfOneConformingBody) {
  const RUN body = run(false, 0);
  ASSERT_EQ(body.code, 0) << body.errors;
  const RUN slid = run(true, 0);
  ASSERT_EQ(slid.code, 0) << slid.errors;
  const std::map<int32_t, double> expected = energy_by_material(body.output),
                                  got = energy_by_material(slid.output);
  ASSERT_EQ(expected.size(), 4u) << body.output;
  EXPECT_GT(expected.at(4), 0.0);
  EXPECT_GT(expected.at(5), 0.0);
  ASSERT_EQ(got.size(), expected.size()) << slid.output;
  for (const auto& [material, energy] : expected)
    EXPECT_NEAR(got.at(material), energy, 1e-4 * energy) << "MAT_ID " << material;
  const std::vector<double> total_body =
      output_json_totals(body.document, "magneticEnergy", "magneticEnergyData", "energy");
  const std::vector<double> total_slid =
      output_json_totals(slid.document, "magneticEnergy", "magneticEnergyData", "energy");
  ASSERT_EQ(total_body.size(), 1u);
  ASSERT_EQ(total_slid.size(), 1u);
  EXPECT_NEAR(total_slid[0], total_body[0], 1e-8 * total_body[0]);
}

// Natural outer faces (1) and the outside as conductor region 1 (3) leave
// this static model without a condition that holds the field: the body
// and the sliding model both end with the solve's non-convergence (exit 3)
// and its advice, not with an internal matrix-location error.
TEST_F(SlidingCoilJobTest, NaturalOuterFacesEndBothModelsWithTheSolveRefusal) {
  for (int32_t far : {1, 3})
    for (bool sliding : {false, true}) {
      const RUN r = run(sliding, far);
      EXPECT_EQ(r.code, 3) << "FAR " << far << " sliding " << sliding << r.errors;
      EXPECT_NE(r.errors.find("The linear solve of step 1 did not converge"), std::string::npos)
          << r.errors;
      EXPECT_EQ(r.errors.find("Location error"), std::string::npos) << r.errors;
    }
}

}  // namespace
