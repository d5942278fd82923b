// A coil turned by the torque of the field: a round coil in the uniform field of a UNIF source,
// free to turn about a diameter. The torque on a plane coil in a uniform field is m x B with
// m = I pi (R^2 + w^2 / 12) (the mean area over its radial width w), -m B sin(phi) about the
// turning axis; the coil swings as a pendulum whose period is 4 K(sin(phi0 / 2)) sqrt(J / m B)
// for a start at rest at phi0 (K the complete elliptic integral of the first kind).
#include <gtest/gtest.h>

#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRadius = 0.01, kWidth = 0.002, kCurrent = 100.0, kField = 0.5;
// The box of air is 9 cm wide; the coil and the turning axis (global x) pass through its centre.
constexpr int kCells = 6;
constexpr double kCell = 0.015, kCentre = 0.5 * kCells * kCell;
constexpr double kMoment = kCurrent * kPi * (kRadius * kRadius + kWidth * kWidth / 12.0);
// Moment of inertia: a small swing takes 20 ms.
constexpr double kSmallPeriod = 0.02;
constexpr double kInertia = kMoment * kField * kSmallPeriod * kSmallPeriod / (4 * kPi * kPi);

double pendulum_period(double start_degrees) {
  // K(k) by the arithmetic-geometric mean.
  const double k = std::sin(start_degrees * kPi / 360.0);
  double a = 1.0, b = std::sqrt(1.0 - k * k);
  for (int i = 0; i < 20; ++i) {
    const double m = 0.5 * (a + b);
    b = std::sqrt(a * b);
    a = m;
  }
  return 4.0 * (kPi / (2.0 * a)) * std::sqrt(kInertia / (kMoment * kField));
}

// kCells^3 cubes; the coil's region (material 2, where its field is taken) the inner 4^3.
std::string box_mesh() {
  std::ostringstream out;
  out.precision(9);
  auto node = [](int i, int j, int k) { return (k * (kCells + 1) + j) * (kCells + 1) + i + 1; };
  out << "GRID\n";
  for (int k = 0; k <= kCells; ++k)
    for (int j = 0; j <= kCells; ++j)
      for (int i = 0; i <= kCells; ++i)
        out << node(i, j, k) << " " << i * kCell << " " << j * kCell << " " << k * kCell << "\n";
  out << "-1\nCONC\n";
  int number = 0;
  for (int k = 0; k < kCells; ++k)
    for (int j = 0; j < kCells; ++j)
      for (int i = 0; i < kCells; ++i) {
        auto inner = [](int c) { return c >= 1 && c < kCells - 1; };
        out << ++number << " 308 " << (inner(i) && inner(j) && inner(k) ? 2 : 3);
        for (int c = 0; c < 8; ++c) {
          const int di = (c == 1 || c == 2 || c == 5 || c == 6) ? 1 : 0;
          const int dj = (c == 2 || c == 3 || c == 6 || c == 7) ? 1 : 0;
          out << " " << node(i + di, j + dj, k + c / 4);
        }
        out << "\n";
      }
  out << "-1\n";
  return out.str();
}

struct JOB {
  double start = 90.0;  // degrees
  int steps = 40;
  double step = 0.0005;
  // The inertia as a constant MASS, or as a POSITION_DEPEND_MASS table of the same value.
  bool mass_table = false;
};

std::string job_text(const JOB& j) {
  std::ostringstream out;
  out.precision(17);
  std::ostringstream mass;
  mass.precision(17);
  if (j.mass_table)
    mass << R"("POSITION_DEPEND_MASS": {"POSITION": [-360, 0, 360], "MASS": [)" << kInertia << ", "
         << kInertia << ", " << kInertia << "]}";
  else
    mass << R"("MASS": )" << kInertia;
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": 1},
    "2_Analysis_Type": {"TRANSIENT": 1},
    "5_Convergence_Conditions": {"THETA": 1, "THETA_MOTION": 0.5, "ICCG_CONV": 1e-7},
    "8_Calculation_Step": {"INITIAL_TIME": 0, "NO_STEPS": [)"
      << j.steps << R"(], "DELTA_TIME": [)" << j.step << R"(]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )" << j.steps << R"(, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1},
    "12_Geometry": {"GEOMETRY": 0, "COORDINATE": [
      {"COORD_ID": 1, "TYPE": 1, "XYZ0": [)"
      << kCentre << ", " << kCentre << ", " << kCentre << R"(], "EX_XYZ": [0, 1, 0], "EZ_XYZ": [1, 0, 0]},
      {"COORD_ID": 2, "TYPE": 1, "XYZ0": [)"
      << kCentre << ", " << kCentre << ", " << kCentre << R"(], "EX_XYZ": [1, 0, 0], "EZ_XYZ": [0, 0, 1]}]},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-6},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [
      {"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [{"type": "UNIF", "B_XYZ": [0, 0, )"
      << kField << R"(]}]}},
      {"COIL": {"SERIES_ID": 2, "TIME_ID": 1, "MOTION_ID": 1, "data": [{"type": "LOOP",
        "COORD_ID": 2, "CURRENT": )"
      << kCurrent << R"(, "RADIUS": )" << kRadius << R"(, "CENTER_Z": 0, "RADIAL_W": )" << kWidth
      << R"(, "AXIAL_W": )" << kWidth << R"(}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0},
      {"TIME_ID": 3, "OPTION": 3, "DYNAMIC": {"INITIAL_POSITION": )"
      << j.start << R"(, "INITIAL_VELOCITY": 0, "POSITION_ERROR": 1e-10,
        "LOWER_LIMIT": -999, "UPPER_LIMIT": 999, )"
      << mass.str() << R"(,
        "FORCE_INTEGRATION_REGION": {"MOTION_TYPE": 1, "REGION_FACTOR": 1, "FORCE_TYPE": 1}}}],
    "19_Motion": [{"type": "COIL_MOTION", "motion_data": {"MOTION_ID": 1, "PHI_TIME_ID": 3,
                                                          "COORD_ID": 1}}]})";
  return out.str();
}

struct HISTORY {
  std::vector<double> time, angle, speed, torque;
};

class TurningCoilJobTest : public JobFolderTest {
 protected:
  HISTORY run(const JOB& j) {
    HISTORY h;
    write_text_file(path("pre_geom"), box_mesh());
    write_text_file(path("job.json"), job_text(j));
    const int rc = run_batch_job(folder());
    EXPECT_EQ(rc, 0) << read_text_file(path("console_err"));
    if (rc != 0) return h;
    Json::Value root;
    EXPECT_TRUE(Json::Reader().parse(read_text_file(path("motion.json")), root));
    const Json::Value& m = root["motionData"][0];
    for (Json::ArrayIndex k = 0; k < root["timeStep"]["time"].size(); ++k) {
      h.time.push_back(root["timeStep"]["time"][k].asDouble());
      h.angle.push_back(m["position"][k].asDouble());
      h.speed.push_back(m["velocity"][k].asDouble());
      h.torque.push_back(m["force"][k].asDouble());
    }
    return h;
  }
};

// The time between the first two zero crossings of the angle (half a period), each found by
// the cubic through the crossing interval's end values and slopes.
double half_period(const HISTORY& h) {
  std::vector<double> crossings;
  for (size_t k = 1; k < h.angle.size() && crossings.size() < 2; ++k) {
    if ((h.angle[k - 1] > 0) == (h.angle[k] > 0)) continue;
    const double dt = h.time[k] - h.time[k - 1];
    const double x0 = h.angle[k - 1], x1 = h.angle[k];
    const double m0 = h.speed[k - 1] * dt, m1 = h.speed[k] * dt;
    // Hermite cubic on s in [0, 1], solved by bisection.
    auto at = [&](double s) {
      const double s2 = s * s, s3 = s2 * s;
      return (2 * s3 - 3 * s2 + 1) * x0 + (s3 - 2 * s2 + s) * m0 + (-2 * s3 + 3 * s2) * x1 +
             (s3 - s2) * m1;
    };
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 60; ++i) {
      const double mid = 0.5 * (lo + hi);
      ((at(mid) > 0) == (x0 > 0) ? lo : hi) = mid;
    }
    crossings.push_back(h.time[k - 1] + 0.5 * (lo + hi) * dt);
  }
  return crossings.size() == 2 ? crossings[1] - crossings[0] : NAN;
}

TEST_F(TurningCoilJobTest, ACoilTurningInAUniformFieldSwingsWithThePendulumsPeriod) {
  for (double start : {10.0, 90.0}) {
    SCOPED_TRACE(start);
    const double period = pendulum_period(start);
    double errors[2] = {0, 0};
    for (int r = 0; r < 2; ++r) {
      JOB j;
      j.start = start;
      const int per_period = r == 0 ? 40 : 80;
      j.step = period / per_period;
      j.steps = per_period * 5 / 4;
      const HISTORY h = run(j);
      ASSERT_EQ(h.angle.size(), static_cast<size_t>(j.steps + 1));
      EXPECT_EQ(h.angle[0], start);
      // Every row's torque is m x B where the coil stood: it turns the coil back to phi = 0.
      for (size_t k = 0; k < h.angle.size(); ++k)
        EXPECT_NEAR(h.torque[k], -kMoment * kField * std::sin(h.angle[k] * kPi / 180.0),
                    1e-9 * kMoment * kField)
            << "row " << k;
      // It swings through to the other side as far as it started (within the scheme's error).
      double lowest = 0.0;
      for (double a : h.angle) lowest = std::min(lowest, a);
      EXPECT_NEAR(lowest, -start, 0.02 * start);
      errors[r] = std::fabs(2.0 * half_period(h) / period - 1.0);
    }
    // The trapezoidal weights: second order in the step.
    EXPECT_NEAR(std::log2(errors[0] / errors[1]), 2.0, 0.3) << errors[0] << " " << errors[1];
    EXPECT_LT(errors[1], 2e-3);
  }
}

// A moment of inertia tabulated over the angle enters the equation per degree once, as the
// constant one does: the same value as a table gives the same swing.
TEST_F(TurningCoilJobTest, AnInertiaTableOfTheSameValueGivesTheSameSwing) {
  JOB constant;
  constant.step = pendulum_period(90.0) / 40;
  constant.steps = 20;
  const HISTORY a = run(constant);
  JOB table = constant;
  table.mass_table = true;
  const HISTORY b = run(table);
  ASSERT_EQ(a.angle.size(), 21u);
  ASSERT_EQ(b.angle.size(), 21u);
  for (size_t k = 0; k < a.angle.size(); ++k) EXPECT_NEAR(b.angle[k], a.angle[k], 1e-9) << k;
}

}  // namespace
