// A circuit-fed loop moving along the axis of a fixed loop, both in air. The fixed loop
// carries a constant current from a current supply; the moving loop is closed through a
// resistance by a supply of zero volts, so its current is driven by the motional EMF alone:
//   d(L I2 + M(z) I1)/dt + R I2 = 0,
// whose backward-Euler form (THETA 1, THETA_NETWORK 1) is the recurrence
//   I2(n) = (L I2(n-1) + (M(n-1) - M(n)) I1) / (L + R dt).
// L and M are the linkages of the loops' pick-up paths (2 x 2 Gauss points of a w x w
// section) with the filament field of the other loop: closed forms in complete elliptic
// integrals.
#include <gtest/gtest.h>

#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/ogrid_mesh.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kMu0 = 4e-7 * kPi;
constexpr double kRadius = 0.015, kSection = 0.001;
constexpr double kFixedCurrent = 1000.0;
// The moving loop starts kStart above the fixed one and rises at kSpeed.
constexpr double kStart = 0.01, kSpeed = 10.0, kStep = 2.5e-4;
constexpr int kSteps = 16;

// Mutual inductance of coaxial filaments of radii a and b at axial distance d.
double filament_mutual(double a, double b, double d) {
  const double k = std::sqrt(4.0 * a * b / ((a + b) * (a + b) + d * d));
  return kMu0 * std::sqrt(a * b) *
         ((2.0 / k - k) * std::comp_ellint_1(k) - 2.0 / k * std::comp_ellint_2(k));
}

// The linkage of a pick-up path at height z (its section's 2 x 2 Gauss points) with the
// filament of radius kRadius at height 0.
double path_linkage(double z) {
  const double g = 0.5 * kSection / std::sqrt(3.0);
  double sum = 0.0;
  for (double dr : {-g, g})
    for (double dz : {-g, g}) sum += 0.25 * filament_mutual(kRadius + dr, kRadius, z - dz);
  return sum;
}

// A quarter model of air reaching 20 cm: the coils' region (material 2) within 6 cm of the
// axis and 10 cm of the loops, material 3 outside.
std::string air_mesh() {
  OGRID g;
  g.core = 0.005;
  g.core_cells = 1;
  g.blend_cells = 1;
  g.radii = {0.01, 0.03, 0.06, 0.12, 0.2};
  g.heights = {-0.2, -0.1, -0.04, 0.0, 0.04, 0.1, 0.2};
  g.material = [](double r, double z) { return r < 0.06 && std::fabs(z) < 0.1 ? 2 : 3; };
  return ogrid_mesh_text(g);
}

// One turn carrying the series current, with its pick-up path over the section.
std::string loop(int series, int motion) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"COIL": {"SERIES_ID": )" << series << R"(, "TIME_ID": 0)"
      << (motion != 0 ? R"(, "MOTION_ID": )" + std::to_string(motion) : std::string())
      << R"(, "data": [{"type": "LOOP", "CURRENT": 1, "RADIUS": )" << kRadius
      << R"(, "CENTER_Z": 0}, {"type": "LOOP-", "CURRENT": 1, "RADIUS": )" << kRadius
      << R"(, "CENTER_Z": 0, "RADIAL_W": )" << kSection << R"(, "AXIAL_W": )" << kSection
      << R"(, "INTEG": {"NDIV": 4, "INT_XYZ": [2, 2, 2]}}]}})";
  return out.str();
}

struct JOB {
  double resistance = 6e-5;
  std::string analysis = R"("TRANSIENT": 1)";
  std::string circuit_series = "[1, 2]";
};

std::string job_text(const JOB& j) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << j.analysis << R"(},
    "4_Shape_Function_Order_Added_Features": {"CALC_IND": 1},
    "5_Convergence_Conditions": {"THETA": 1, "THETA_NETWORK": 1, "ICCG_CONV": 1e-8},
    "8_Calculation_Step": {"INITIAL_TIME": 0, "NO_STEPS": [)"
      << kSteps << R"(], "DELTA_TIME": [)" << kStep << R"(]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
      << kSteps << R"(, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-6,
      "DIRICHLET_PLANE": {"CXYZ": [[1, 0, 0, 0, 0], [0, 1, 0, 0, 0]]}},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [)"
      << loop(1, 0) << ", " << loop(2, 1) << R"(,
      {"CIRCUIT": {"SERIES_IDS": )"
      << j.circuit_series << R"(, "REGION_FACTOR": 1,
                   "CONNECTION_MATRIX": {"IN_CON": 1},
                   "INDUCTANCE_MATRIX": {"IN_IND": 2},
                   "RESISTANCE_MATRIX": {"IN_RES": 1, "MATRIX": [0, )"
      << j.resistance << R"(]},
                   "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 0, "TIME_ID": 1},
                                      {"PS_ID": 2, "TYPE": 1, "TIME_ID": 0}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 1, "TIME": [0, )"
      << kStep << R"(, 1], "VALUE": [0, )" << kFixedCurrent << ", " << kFixedCurrent << R"(]},
                         {"TIME_ID": 3, "OPTION": 0, "C0": )"
      << kStart << R"(, "C1": )" << kSpeed << R"(, "TEXP": 0}],
    "19_Motion": [{"type": "COIL_MOTION", "motion_data": {"MOTION_ID": 1, "Z_TIME_ID": 3}}]})";
  return out.str();
}

class MovingCoilCircuitJobTest : public JobFolderTest {
 protected:
  int run(const JOB& j) {
    write_text_file(path("pre_geom"), air_mesh());
    write_text_file(path("job.json"), job_text(j));
    return run_batch_job(folder());
  }
  // "Series No. 2 -- No. 1 : L (H)" of every listing in "output", in order.
  std::vector<double> listed(const std::string& pair) {
    std::vector<double> values;
    std::istringstream output(read_text_file(path("output")));
    for (std::string line; std::getline(output, line);) {
      const size_t at = line.find(pair);
      if (at != std::string::npos) values.push_back(std::stod(line.substr(at + pair.size())));
    }
    return values;
  }
};

TEST_F(MovingCoilCircuitJobTest, TheMovingLoopsCurrentFollowsTheRecurrenceOfItsChangingMutual) {
  JOB j;
  ASSERT_EQ(run(j), 0) << read_text_file(path("console_err"));
  // The start position's listing, then one per step.
  const std::vector<double> mutual = listed("Series No. 2 -- No. 1 :");
  const std::vector<double> self = listed("Series No. 2 -- No. 2 :");
  ASSERT_EQ(mutual.size(), static_cast<size_t>(kSteps) + 1);
  ASSERT_EQ(self.size(), mutual.size());
  for (int k = 0; k <= kSteps; ++k) {
    SCOPED_TRACE(k);
    const double expected = path_linkage(kStart + kSpeed * k * kStep);
    EXPECT_NEAR(mutual[k], expected, 6e-6 * expected);
    EXPECT_NEAR(self[k], self[0], 6e-6 * self[0]);
  }
  Json::Value document;
  std::istringstream text(read_text_file(path("output.json")));
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &document, nullptr));
  const Json::Value& supplies = document["postData"]["circuit"]["powerSourceData"];
  ASSERT_EQ(supplies.size(), 2u);
  const Json::Value& current = supplies[1]["current"];
  ASSERT_GE(current.size(), static_cast<Json::ArrayIndex>(kSteps));
  const double L = path_linkage(0.0), R = j.resistance, dt = kStep;
  double expected = 0.0, largest = 0.0;
  std::vector<double> errors;
  for (int k = 1; k <= kSteps; ++k) {
    const double m0 = path_linkage(kStart + kSpeed * (k - 1) * dt), m1 = path_linkage(kStart + kSpeed * k * dt);
    const double i0 = k > 1 ? kFixedCurrent : 0.0;
    expected = (L * expected + m0 * i0 - m1 * kFixedCurrent) / (L + R * dt);
    const double got = current[static_cast<Json::ArrayIndex>(current.size() - kSteps + k - 1)].asDouble();
    largest = std::max(largest, std::fabs(expected));
    errors.push_back(got - expected);
  }
  for (int k = 0; k < kSteps; ++k) EXPECT_NEAR(errors[k], 0.0, 1e-3 * largest) << k + 1;
  // The loop's "Sources" row: its flux linkage where it stands, L I2 + M I1 (the mesh's
  // share, the air's field on its coarse cells, stays within a few 1e-4 of the largest),
  // and its voltage R I2 + dPhi/dt, which the supply holds at 0: the motional EMF is in it.
  const Json::Value& loop_row = document["postData"]["circuit"]["sourceData"][1];
  ASSERT_EQ(loop_row["flux"].size(), current.size());
  std::vector<double> fluxes;
  double largest_flux = 0.0;
  for (int k = 1; k <= kSteps; ++k) {
    const auto at = static_cast<Json::ArrayIndex>(current.size() - kSteps + k - 1);
    fluxes.push_back(L * current[at].asDouble() + path_linkage(kStart + kSpeed * k * dt) * kFixedCurrent);
    largest_flux = std::max(largest_flux, std::fabs(fluxes.back()));
  }
  for (int k = 1; k <= kSteps; ++k) {
    SCOPED_TRACE(k);
    const auto at = static_cast<Json::ArrayIndex>(current.size() - kSteps + k - 1);
    EXPECT_NEAR(loop_row["flux"][at].asDouble(), fluxes[k - 1], 1e-3 * largest_flux);
    EXPECT_NEAR(loop_row["voltage"][at].asDouble(), 0.0, 1e-4 * R * largest);
  }
}

// What the circuit of moving coils does not follow is refused before the matrices are
// built, naming it.
TEST_F(MovingCoilCircuitJobTest, UnbuiltRunKindsAreRefusedNamingWhatToRemove) {
  struct CASE {
    const char* analysis;
    const char* names;
  } cases[] = {
      {R"("STATIC": 1)", "an analysis other than TRANSIENT"},
      {R"("TRANSIENT": 1, "NON_LINEAR": 1)", "NON_LINEAR"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.analysis);
    JOB j;
    j.analysis = c.analysis;
    EXPECT_EQ(run(j), 2);
    const std::string err = read_text_file(path("stderr"));
    EXPECT_NE(err.find("circuit-driven coils beside COIL_MOTION are built for linear transient runs only"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(std::string(c.names) + " with them is not available in this build"), std::string::npos)
        << err;
  }
}

}  // namespace
