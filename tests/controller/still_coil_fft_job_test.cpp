// The FFT pass (POST_FFT) of a transient run with a still loop over iron whose current
// changes from step to step: driven by its time function, by the current supply of a
// CIRCUIT, or by the voltage supply of a CIRCUIT (its current then an unknown of the
// solve). Both passes are linear in the stored steps where they should be: order 0 of the
// field (FFT_TYPE 1) is the mean of the per-step values and order 1 at phase phi is
// Re(A1 e^(j phi)), A1 = (2/4) sum_n x_n e^(-j 2 pi n / 4), over the four steps' values x_n
// of the same run listed step by step; the force FFT (FFT_TYPE -1) does the same with the
// per-step nodal forces. The field is B_INTEG at points in the loop's region with the
// loop's own field listed, which follows the loop's current at the step. A loop rising
// over the iron, fed by a CIRCUIT or a NETWORK, gives the force FFT the same way, and,
// carrying its own time function, the field FFT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/native_disp_record.h"
#include "support/ogrid_mesh.h"

namespace {

constexpr double kUnit = 0.01, kDt = 0.002;

// A quarter model of air (material 2, the loop's region) over iron (material 3) below
// z = -1 unit.
std::string iron_mesh() {
  OGRID g;
  g.core = 0.5 * kUnit;
  g.core_cells = 1;
  g.blend_cells = 1;
  g.radii = {1 * kUnit, 2 * kUnit, 3 * kUnit, 6 * kUnit, 12 * kUnit, 25 * kUnit};
  g.heights = {-25 * kUnit, -8 * kUnit, -3 * kUnit, -1 * kUnit, 0.0,        1 * kUnit,
               3 * kUnit,   8 * kUnit,  25 * kUnit};
  g.material = [](double, double z) { return z < -kUnit ? 3 : 2; };
  return ogrid_mesh_text(g);
}

// The loop's current (or the supply's voltage) at steps 0 .. 9: no harmonic of four steps
// vanishes.
std::string step_values(int32_t time_id, double scale) {
  const double values[10] = {0, 1, 0.4, -0.3, 0.8, 1, 0.4, -0.3, 0.8, 1};
  std::ostringstream out;
  out.precision(17);
  out << R"({"TIME_ID": )" << time_id << R"(, "OPTION": 1, "TIME": [)";
  for (int n = 0; n < 10; ++n) out << (n > 0 ? ", " : "") << n * kDt;
  out << R"(], "VALUE": [)";
  for (int n = 0; n < 10; ++n) out << (n > 0 ? ", " : "") << scale * values[n];
  out << "]}";
  return out.str();
}

enum DRIVE { BY_TIME_FUNCTION, BY_CURRENT_SUPPLY, BY_VOLTAGE_SUPPLY, BY_NETWORK };

// motion: the COIL_MOTION that carries the loop (0: none).
std::string sources(DRIVE drive, int32_t motion = 0) {
  const std::string moved = motion != 0 ? R"(, "MOTION_ID": )" + std::to_string(motion) : std::string();
  const std::string path = R"(, {"type": "LOOP-", "CURRENT": 1, "RADIUS": 0.015,
      "CENTER_Z": 0, "RADIAL_W": 0.002, "AXIAL_W": 0.002,
      "INTEG": {"NDIV": 4, "INT_XYZ": [2, 2, 2]}})";
  if (drive == BY_TIME_FUNCTION)
    return R"({"COIL": {"SERIES_ID": 1, "TIME_ID": 1)" + moved + R"(, "data": [{"type": "LOOP",
      "CURRENT": 1, "RADIUS": 0.015, "CENTER_Z": 0}]}})";
  const std::string coil = R"({"COIL": {"SERIES_ID": 1, "TIME_ID": 0)" + moved +
                           R"(, "data": [{"type": "LOOP", "CURRENT": 1, "RADIUS": 0.015, "CENTER_Z": 0})" +
                           path + "]}}";
  // A voltage source closing the loop through 0.01 ohm, as the circuit's voltage supply.
  if (drive == BY_NETWORK)
    return coil + R"(, {"NETWORK": {"REGION_FACTOR": 4, "data": [
      {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": 0.01},
      {"type": "FEM", "ID": 3, "START": 3, "END": 1, "SERIES_ID": 1}]}})";
  return coil + R"(, {"CIRCUIT": {"SERIES_IDS": [1], "REGION_FACTOR": 4,
      "CONNECTION_MATRIX": {"IN_CON": 1}, "INDUCTANCE_MATRIX": {"IN_IND": 2},
      "RESISTANCE_MATRIX": {"IN_RES": 1, "MATRIX": [0.01]},
      "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": )" +
         (drive == BY_CURRENT_SUPPLY ? "0" : "1") + R"(, "TIME_ID": 1}]}})";
}

// The loop rising, driven by the field force, or still over the mesh moved against it.
enum MOTION { STILL, RISING, DRIVEN, MESH_FALLING };

// The height of the loop: rising at 1 m/s, or starting so and pulled back towards the iron
// by the field force on its current (a DYNAMIC time function); or that of the mesh against
// the still loop, falling at 1 m/s.
std::string height_function(MOTION motion) {
  if (motion == RISING) return R"({"TIME_ID": 2, "OPTION": 0, "C0": 0, "C1": 1, "TEXP": 0})";
  if (motion == MESH_FALLING) return R"({"TIME_ID": 2, "OPTION": 0, "C0": 0, "C1": -1, "TEXP": 0})";
  return R"({"TIME_ID": 2, "OPTION": 3, "DYNAMIC": {"INITIAL_POSITION": 0, "INITIAL_VELOCITY": 1,
      "POSITION_ERROR": 1e-10, "LOWER_LIMIT": -1, "UPPER_LIMIT": 1, "MASS": 0.005,
      "FORCE_INTEGRATION_REGION": {"MOTION_TYPE": 1, "REGION_FACTOR": 1, "FORCE_TYPE": 1}}})";
}

// Four steps; interval 1 lists every step, interval 4 makes them the FFT window. A moving
// loop rises by 2 mm a step, towards the iron's side away from it.
std::string job(DRIVE drive, int32_t interval, const std::string& fft, int moving = STILL) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {"TRANSIENT": 1},
    "4_Shape_Function_Order_Added_Features": {"CALC_IND": )" << (moving == MESH_FALLING ? 0 : 1) << R"(},
    "5_Convergence_Conditions": {"THETA": 1, "THETA_NETWORK": 1, "ICCG_CONV": 1e-9},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [4], "DELTA_TIME": [)"
      << kDt << R"(]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 4, )"
      << interval << R"(]], "TIME_DIFF": 1},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "native", "NODE_OUT": 1, "ELEM_OUT": 0)"
      << fft << R"(},
    "10_3_Post_Files": {"FORCE_NODAL": 1},
    "11_Print_Output": {"B_INTEG": {"X_SYMMETRY": 1, "Y_SYMMETRY": 1, "MAT_IDS": [3],
      "COIL_SERIES": [1], "POINTS": [[0.005, 0.005, 0.01], [0.02, 0.003, 0.005],
                                     [0.0, 0.0, -0.005]]}},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-6,
      "DIRICHLET_PLANE": {"CXYZ": [[1, 0, 0, 0, 0], [0, 1, 0, 0, 0]]}},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 1000}}]},
    "17_Field_Source": [)"
      << sources(drive, moving == RISING || moving == DRIVEN ? 1 : 0) << R"(],
    "18_Time_Function": [)"
      << step_values(1, drive == BY_VOLTAGE_SUPPLY || drive == BY_NETWORK ? 1.0 : 1000.0)
      << (moving != STILL ? ", " + height_function(static_cast<MOTION>(moving)) + R"(],
    "19_Motion": [{"type": ")" + (moving == MESH_FALLING ? "MESH_MOTION_for_COIL" : "COIL_MOTION") +
                                R"(", "motion_data": {"MOTION_ID": 1, "Z_TIME_ID": 2}}]})"
                          : std::string("]}"));
  return out.str();
}

// The values of every "B by v_element integration" table of the listing, table by table.
std::vector<std::vector<double>> b_integ_tables(const std::string& output) {
  std::vector<std::vector<double>> tables;
  const std::string title = "*** B by v_element integration (T)";
  for (size_t at = output.find(title); at != std::string::npos;
       at = output.find(title, at + title.size())) {
    std::istringstream rows(output.substr(at));
    std::string line;
    std::getline(rows, line);
    std::getline(rows, line);
    std::vector<double> values;
    for (int32_t k = 0; k < 3; ++k) {
      int32_t number = 0;
      double p[3], B[3], magnitude;
      rows >> number >> p[0] >> p[1] >> p[2] >> B[0] >> B[1] >> B[2] >> magnitude;
      if (!rows || number != k + 1) break;
      values.insert(values.end(), B, B + 3);
    }
    tables.push_back(values);
  }
  return tables;
}

// Order 0 and order 1 at the phases 0, 90, 180, 270 degrees of four samples.
struct HARMONICS {
  double mean = 0.0, phase[4] = {0.0, 0.0, 0.0, 0.0};
};
HARMONICS harmonics(const double x[4]) {
  HARMONICS h;
  double re = 0.0, im = 0.0;
  for (int n = 0; n < 4; ++n) {
    h.mean += x[n] / 4;
    re += 0.5 * x[n] * std::cos(M_PI * n / 2);
    im -= 0.5 * x[n] * std::sin(M_PI * n / 2);
  }
  for (int p = 0; p < 4; ++p) h.phase[p] = re * std::cos(M_PI * p / 2) - im * std::sin(M_PI * p / 2);
  return h;
}

// The B_INTEG tables of the field FFT (order 0, then order 1 at four phases) against the
// harmonics of the four per-step tables, to the listing's digits.
void expect_harmonics_of_steps(const std::vector<std::vector<double>>& steps,
                               const std::vector<std::vector<double>>& orders) {
  ASSERT_EQ(steps.size(), 4u);
  ASSERT_EQ(orders.size(), 5u);
  double largest = 0.0;
  for (const auto& s : steps) {
    ASSERT_EQ(s.size(), 9u);
    for (double v : s) largest = std::max(largest, std::fabs(v));
  }
  ASSERT_GT(largest, 0.0);
  for (size_t i = 0; i < 9; ++i) {
    const double x[4] = {steps[0][i], steps[1][i], steps[2][i], steps[3][i]};
    const HARMONICS h = harmonics(x);
    ASSERT_EQ(orders[0].size(), 9u);
    EXPECT_NEAR(orders[0][i], h.mean, 1e-4 * largest) << i;
    for (int p = 0; p < 4; ++p)
      EXPECT_NEAR(orders[1 + p][i], h.phase[p], 1e-4 * largest) << i << " phase " << p;
  }
}

class StillCoilFftJobTest : public JobFolderTest {
 protected:
  std::string run(const std::string& text) {
    write_text_file(path("pre_geom"), mesh);
    write_text_file(path("job.json"), text);
    EXPECT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err")) << read_text_file(path("stderr"));
    return read_text_file(path("output"));
  }
  // Runs the force FFT of text and counts the node components whose order 0 or order 1 at
  // a phase differs from the harmonics of the per-step nodal forces step_forces.
  int32_t force_order_misses(const std::vector<FORCE_RECORD>& step_forces, const std::string& text) {
    run(text);
    const std::vector<FORCE_RECORD> mean = native_force_records(read_text_file(path("force0")));
    const std::vector<FORCE_RECORD> first = native_force_records(read_text_file(path("force1")));
    EXPECT_EQ(mean.size(), 1u);
    EXPECT_EQ(first.size(), 4u);
    if (mean.size() != 1u || first.size() != 4u || step_forces.size() != 4u) return -1;
    const auto component = [](const FORCE_RECORD& r, int32_t node, size_t k) {
      const auto at = r.find(node);
      return at == r.end() ? 0.0 : at->second[k];
    };
    double strongest = 0.0;
    for (const FORCE_RECORD& s : step_forces)
      for (const auto& [node, f] : s)
        for (double v : f) strongest = std::max(strongest, std::fabs(v));
    EXPECT_GT(strongest, 0.0);
    const double tolerance = 1e-5 * strongest;  // the records' 6 digits
    int32_t failed = 0;
    for (const auto& [node, f] : step_forces[0])
      for (size_t k = 0; k < 3; ++k) {
        double x[4];
        for (int n = 0; n < 4; ++n) x[n] = component(step_forces[static_cast<size_t>(n)], node, k);
        const HARMONICS h = harmonics(x);
        failed += std::fabs(component(mean[0], node, k) - h.mean) > tolerance;
        for (int p = 0; p < 4; ++p)
          failed += std::fabs(component(first[static_cast<size_t>(p)], node, k) - h.phase[p]) >
                    tolerance;
      }
    return failed;
  }
  std::string mesh = iron_mesh();
};

const char* const kPhases =
    R"("FREQUENCY": 125, "INITIAL_PHASE": 0, "LAST_PHSE": 270, "PHASE_INTERVAL": 90})";

TEST_F(StillCoilFftJobTest, TheOrdersAreTheHarmonicsOfTheStepsWhateverDrivesTheLoop) {
  const struct {
    const char* name;
    DRIVE drive;
  } cases[] = {{"a time function", BY_TIME_FUNCTION},
               {"the current supply of a CIRCUIT", BY_CURRENT_SUPPLY},
               {"the voltage supply of a CIRCUIT", BY_VOLTAGE_SUPPLY}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::vector<double>> steps = b_integ_tables(run(job(c.drive, 1, "")));
    const std::vector<FORCE_RECORD> step_forces =
        native_force_records(read_text_file(path("force")));
    ASSERT_EQ(steps.size(), 4u);
    ASSERT_EQ(step_forces.size(), 4u);

    // The field: one table for order 0, four for order 1.
    const std::vector<std::vector<double>> orders = b_integ_tables(
        run(job(c.drive, 4, std::string(R"(, "POST_FFT": {"FFT_TYPE": 1, )") + kPhases)));
    expect_harmonics_of_steps(steps, orders);

    // The forces, node by node.
    EXPECT_EQ(force_order_misses(step_forces, job(c.drive, 4, std::string(R"(, "POST_FFT": {"FFT_TYPE": -1, )") + kPhases)), 0);
  }
}

// The loop moving over the iron: rising, fed by a CIRCUIT's current or voltage supply or by
// a NETWORK, or carrying its own time function and driven by the field force. The force
// pass puts the loop where it stood at each step (a driven loop where the run's history
// has it) with the current it carried there, so its orders are the harmonics of the
// per-step nodal forces.
TEST_F(StillCoilFftJobTest, TheForceOrdersOfAFedOrDrivenMovingLoopAreTheHarmonicsOfItsSteps) {
  const struct {
    const char* name;
    DRIVE drive;
    MOTION motion;
  } cases[] = {{"the current supply of a CIRCUIT", BY_CURRENT_SUPPLY, RISING},
               {"the voltage supply of a CIRCUIT", BY_VOLTAGE_SUPPLY, RISING},
               {"a NETWORK", BY_NETWORK, RISING},
               {"driven by the field force", BY_TIME_FUNCTION, DRIVEN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run(job(c.drive, 1, "", c.motion));
    const std::vector<FORCE_RECORD> step_forces = native_force_records(read_text_file(path("force")));
    ASSERT_EQ(step_forces.size(), 4u);
    EXPECT_EQ(force_order_misses(step_forces, job(c.drive, 4, std::string(R"(, "POST_FFT": {"FFT_TYPE": -1, )") + kPhases, c.motion)), 0);
  }
}

// The largest difference of two runs' per-step B_INTEG values, and their largest value.
std::pair<double, double> step_difference(const std::vector<std::vector<double>>& a,
                                          const std::vector<std::vector<double>>& b) {
  double largest = 0.0, difference = 0.0;
  for (size_t n = 0; n < a.size() && n < b.size(); ++n)
    for (size_t i = 0; i < a[n].size() && i < b[n].size(); ++i) {
      largest = std::max(largest, std::fabs(a[n][i]));
      difference = std::max(difference, std::fabs(a[n][i] - b[n][i]));
    }
  return {difference, largest};
}

// The loop moving over the iron while its current changes, as in the force pass: the
// field's orders take each stored step with the loop where it stood, with the current it
// carried, its own field at the points in its region too, so order 0 is again the mean of
// the per-step values and order 1 their harmonic.
TEST_F(StillCoilFftJobTest, TheFieldOrdersOfAMovingLoopAreTheHarmonicsOfItsSteps) {
  const struct {
    const char* name;
    DRIVE drive;
    MOTION motion;
  } cases[] = {{"its own time function", BY_TIME_FUNCTION, RISING},
               {"the current supply of a CIRCUIT", BY_CURRENT_SUPPLY, RISING},
               {"the voltage supply of a CIRCUIT", BY_VOLTAGE_SUPPLY, RISING},
               {"a NETWORK", BY_NETWORK, RISING},
               {"driven by the field force", BY_TIME_FUNCTION, DRIVEN},
               {"still over the mesh moved against it", BY_TIME_FUNCTION, MESH_FALLING}};
  std::vector<std::vector<double>> rising;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::vector<double>> steps = b_integ_tables(run(job(c.drive, 1, "", c.motion)));
    const std::vector<std::vector<double>> orders = b_integ_tables(
        run(job(c.drive, 4, std::string(R"(, "POST_FFT": {"FFT_TYPE": 1, )") + kPhases, c.motion)));
    expect_harmonics_of_steps(steps, orders);
    if (c.drive == BY_TIME_FUNCTION && c.motion == RISING) rising = steps;
    // The force moves the driven loop otherwise than the rising one. The mesh falling under
    // the still loop sees what it sees of the rising loop, orders too.
    if (c.motion == DRIVEN) {
      const auto [difference, largest] = step_difference(steps, rising);
      EXPECT_GT(difference, 0.01 * largest);
    }
    if (c.drive == BY_TIME_FUNCTION && c.motion == MESH_FALLING) {
      const auto [difference, largest] = step_difference(steps, rising);
      EXPECT_LT(difference, 1e-4 * largest);
    }
  }
  // The still loop's steps: the motion changes them.
  const auto [moved, largest] = step_difference(rising, b_integ_tables(run(job(BY_TIME_FUNCTION, 1, ""))));
  EXPECT_GT(moved, 0.05 * largest);
}

// The coil forces' pick-up paths of a moving loop would stand in one place at an order of
// the field: refused when the input is read.
TEST_F(StillCoilFftJobTest, TheFieldOrdersOfAMovingLoopsCoilForcesAreRefused) {
  std::string text = job(BY_TIME_FUNCTION, 4, std::string(R"(, "POST_FFT": {"FFT_TYPE": 1, )") + kPhases, RISING);
  const std::string files = R"("FORCE_NODAL": 1})";
  ASSERT_NE(text.find(files), std::string::npos);
  text.replace(text.find(files), files.size(), R"("FORCE_NODAL": 1, "COIL_FORCE": 1})");
  write_text_file(path("pre_geom"), mesh);
  write_text_file(path("job.json"), text);
  EXPECT_EQ(run_batch_job(folder()), 2);
  EXPECT_NE(read_text_file(path("stderr")).find("moving coils in the FFT pass of the field (FFT_TYPE 1) "
                                                "beside the coil forces (COIL_FORCE) is not available"),
            std::string::npos)
      << read_text_file(path("stderr"));
}

}  // namespace
