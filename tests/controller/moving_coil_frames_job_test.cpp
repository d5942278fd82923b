// One eddy-current problem seen from two frames. A loop above a conducting
// ring turns about the ring's axis at a constant rate in a transient run
// (COIL_MOTION); in a steady-current run the loop stands still and the ring
// turns the other way (an up-wind region of block 14_2). The mesh is a stack
// of identical sectors, one per step of the turning loop, so backward Euler
// in the ring's frame and the up-wind difference in the loop's frame are the
// same discrete equations: once the switch-on currents of the transient run
// have died away, every step carries the loss and the energy of the steady
// run. The post-processing takes the backward difference the solve took
// (TIME_DIFF 1). Without a tree gauge the air's system is singular and the
// coil's load keeps a part outside its range: a filament loop is solved with
// a tree gauge, a wound rectangle with REGULARIZATION 1, which removes that
// part at every position of the turning coil.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/turning_ring_mesh.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kSectors = 48;  // 7.5 degrees each
constexpr double kTurnRate = 360.0;  // degrees per second
constexpr int32_t kSteps = 12;  // a quarter turn
constexpr double kStep = 360.0 / kSectors / kTurnRate;

// A flux loop of mesh edges round the patch of the plane z = 1 cm between
// radii of 5 and 7 cm and 75 to 105 degrees, under the coil at its last
// position; the coil's own potential along the edges inside its region
// counts where the coil then stands.
std::string flux_loop() {
  const int32_t nr = 11, k = 7;  // the mesh's radii; the plane z = 1 cm
  auto node = [&](int32_t i, int32_t j) { return (k * nr + j) * kSectors + i + 1; };
  std::vector<int32_t> path;
  for (int32_t j = 4; j < 6; ++j) path.push_back(node(10, j));
  for (int32_t i = 10; i < 14; ++i) path.push_back(node(i, 6));
  for (int32_t j = 6; j > 4; --j) path.push_back(node(14, j));
  for (int32_t i = 14; i >= 10; --i) path.push_back(node(i, 4));
  std::ostringstream out;
  out << '[';
  for (size_t n = 0; n < path.size(); ++n) out << (n > 0 ? ", " : "") << path[n];
  out << ']';
  return out.str();
}

struct COIL_CASE {
  const char* name;
  bool wound;  // a rectangle of 4 x 4 mm section, else a filament loop
};

// The job of either frame: a 1000 ampere-turn coil of about 1.5 cm radius
// whose centre stands 1.5 cm above the ring's middle radius. The still coil
// stands where the turning one ends, 90 degrees on: the energy of the coil's
// own field, integrated over the elements, depends on where the coil lies on
// the mesh by a few parts in 1e7.
enum FRAME { STILL_COIL_TURNING_RING, TURNING_COIL, MESH_TURNING_BACK };

std::string job(const COIL_CASE& c, FRAME frame) {
  const bool steady = frame == STILL_COIL_TURNING_RING;
  const double start = steady ? kPi / 2 : 0.0;
  const double x = 0.06 * std::cos(start), y = 0.06 * std::sin(start);
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << (steady ? R"("STEADY_CURRENT": 1)" : R"("TRANSIENT": 1)") << R"(},
    "3_Potential_Gauge_Conditions": {"POTENTIAL": 2, "PHI_OPTION": 1, )"
      << (c.wound ? R"("TREE_GAUGE": -1, "REGULARIZATION": 1)" : R"("TREE_GAUGE": 0)") << R"(},
    "5_Convergence_Conditions": {"THETA": 1, "ICCG_CONV": 1e-10},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [)"
      << (steady ? 1 : kSteps) << R"(], "DELTA_TIME": [)" << (steady ? 1.0 : kStep) << R"(]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )"
      << (steady ? 1 : kSteps) << R"(, 1]], "TIME_DIFF": 1},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1, "HEAT": 1, "MAG_FLUX": {"LOOP_NODES": [)"
      << flux_loop() << R"(]}},
    "12_Geometry": {"GEOMETRY": 0, "COORDINATE": [{"COORD_ID": 1, "TYPE": 1,
      "XYZ0": [)" << x << ", " << y << R"(, 0], "EX_XYZ": [1, 0, 0], "EZ_XYZ": [0, 0, 1]}]},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-6},)";
  if (steady)
    out << R"(
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 360}]},
    "14_2_Regular_Mesh_Condition_for_STEADY_CURRENT": [{"VELOCITY": )"
        << -kTurnRate << R"(, "REGULAR_NDIV": )" << kSectors << R"(, "REGULAR_MAT_IDS": [3]}],)";
  out << R"(
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 1},
       "ElectricProperty": {"conductivity": {"SIGMA": 1e7}}}]},
    "17_Field_Source": [{"COIL": {"SERIES_ID": 1, "TIME_ID": 1)"
      << (frame == TURNING_COIL ? R"(, "MOTION_ID": 1)" : "") << R"(, "data": [)";
  if (c.wound)
    out << R"({"type": "RECT", "CURRENT": 1000, "XYZ": [)" << x << ", " << y
        << R"(, 0.015], "A": 0.005, "B": 0.005, "R": 0.005, "W": 0.004, "H": 0.004})";
  else
    out << R"({"type": "LOOP", "COORD_ID": 1, "CURRENT": 1000, "RADIUS": 0.015, "CENTER_Z": 0.015})";
  out << R"(]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0})";
  // The coil's angle in degrees: the turn rate times t (the mesh's against
  // the coil: minus that).
  if (!steady)
    out << R"(,
      {"TIME_ID": 2, "OPTION": 0, "C0": 0, "C1": )"
        << (frame == TURNING_COIL ? kTurnRate : -kTurnRate) << R"(, "TEXP": 0}],
    "19_Motion": [{"type": ")"
        << (frame == TURNING_COIL ? "COIL_MOTION" : "MESH_MOTION_for_COIL")
        << R"(", "motion_data": {"MOTION_ID": 1, "PHI_TIME_ID": 2}}]})";
  else
    out << "]}";
  return out.str();
}

class MovingCoilFramesJobTest : public JobFolderTest {
 protected:
  std::string run(const COIL_CASE& c, FRAME frame) {
    write_text_file(path("pre_geom"), turning_ring_mesh(kSectors));
    write_text_file(path("job.json"), job(c, frame));
    EXPECT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
    listing = read_text_file(path("output"));
    return read_text_file(path("output.json"));
  }
  std::string listing;  // "output" of the last run
};

}  // namespace

TEST_F(MovingCoilFramesJobTest, ACoilTurningOverARingEqualsTheRingTurningUnderTheCoil) {
  for (const COIL_CASE& c : {COIL_CASE{"filament loop, tree gauge", false},
                             COIL_CASE{"wound rectangle, regularized", true}}) {
    SCOPED_TRACE(c.name);
    const std::string still_coil = run(c, STILL_COIL_TURNING_RING);
    const std::vector<double> flux = flux_loop_table(listing);
    const std::vector<double> loss = output_json_totals(still_coil, "heat", "heatData", "heat");
    const std::vector<double> energy =
        output_json_totals(still_coil, "magneticEnergy", "magneticEnergyData", "energy");
    ASSERT_EQ(loss.size(), 1u);
    ASSERT_EQ(energy.size(), 1u);
    ASSERT_GT(loss[0], 1e-4);  // sigma (omega r B)^2 over the ring: a few tenths of a mW

    const std::string turning_coil = run(c, TURNING_COIL);
    const std::vector<double> last_flux = flux_loop_table(listing, kSteps - 1);
    const std::vector<double> half_way_flux = flux_loop_table(listing, kSteps / 2 - 1);
    const std::vector<double> losses =
        output_json_totals(turning_coil, "heat", "heatData", "heat");
    const std::vector<double> energies =
        output_json_totals(turning_coil, "magneticEnergy", "magneticEnergyData", "energy");
    ASSERT_EQ(losses.size(), static_cast<size_t>(kSteps));
    ASSERT_EQ(energies.size(), static_cast<size_t>(kSteps));
    // The switch-on currents fall about twentyfold a step.
    EXPECT_GT(std::fabs(losses[0] / loss[0] - 1), 0.5);
    for (int32_t n = 8; n < kSteps; ++n) {
      SCOPED_TRACE(n + 1);
      EXPECT_NEAR(losses[n] / loss[0], 1.0, 1e-7);
    }
    EXPECT_NEAR(energies[kSteps - 1] / energy[0], 1.0, 1e-9);
    ASSERT_EQ(flux.size(), 1u);
    ASSERT_EQ(last_flux.size(), 1u);
    ASSERT_EQ(half_way_flux.size(), 1u);
    EXPECT_GT(std::fabs(flux[0]), 1e-7);
    EXPECT_NEAR(last_flux[0] / flux[0], 1.0, 1e-5);  // the listing holds six digits
    // Half-way, with the coil at 45 degrees, the patch holds much less.
    EXPECT_LT(std::fabs(half_way_flux[0]), 0.5 * std::fabs(flux[0]));
    // The mesh turning back under the still coil (MESH_MOTION_for_COIL) is the
    // coil turning over the still mesh, its field seen in the mesh's frame.
    if (!c.wound) {
      const std::string turning_mesh = run(c, MESH_TURNING_BACK);
      const std::vector<double> mesh_flux = flux_loop_table(listing, kSteps - 1);
      const std::vector<double> mesh_losses =
          output_json_totals(turning_mesh, "heat", "heatData", "heat");
      const std::vector<double> mesh_energies =
          output_json_totals(turning_mesh, "magneticEnergy", "magneticEnergyData", "energy");
      ASSERT_EQ(mesh_losses.size(), losses.size());
      ASSERT_EQ(mesh_energies.size(), energies.size());
      for (size_t n = 0; n < losses.size(); ++n) {
        EXPECT_NEAR(mesh_losses[n] / losses[n], 1.0, 1e-9) << n + 1;
        EXPECT_NEAR(mesh_energies[n] / energies[n], 1.0, 1e-12) << n + 1;
      }
      ASSERT_EQ(mesh_flux.size(), 1u);
      EXPECT_NEAR(mesh_flux[0] / last_flux[0], 1.0, 1e-5);
    }
    std::printf("%s: steady loss %.10e W, energy %.10e J, flux %.10e Wb; turning at step %d: "
                "%.10e W, %.10e J, %.10e Wb (half-way %.4e Wb)\n",
                c.name, loss[0], energy[0], flux[0], kSteps, losses[kSteps - 1],
                energies[kSteps - 1], last_flux[0], half_way_flux[0]);
  }
}
