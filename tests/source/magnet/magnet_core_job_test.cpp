// The magnet in a gapped iron core of examples/magnet-gapped-core, run as
// users run it. The iron halves are at nearly constant magnetic potential,
// so the magnet works into one external permeance P (the gap, its fringe
// and the leakage between the halves): as a flux source Br A beside its own
// permeance Pm = mu0 mu_r A / lm it carries Phi = Br A P / (P + Pm). The
// permeance found with one recoil permeability predicts the magnet's flux
// with another, and the gap's share of it stays the same.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "gmsh_results.h"
#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

constexpr double MU0 = 1.2566370614359173e-6;

struct CoreResult {
  double magnet_b = NAN;  // mean B_y over the magnet (T)
  double gap_b = NAN;     // mean B_y over the gap
  std::vector<double> energies;
  std::vector<std::vector<double>> forces;  // Fx .. Tz of the two halves
};

class MagnetCoreJob : public JobFolderTest {
 protected:
  const std::string from = QVX_SOURCE_DIR "/examples/magnet-gapped-core/";

  bool mesh() {
    std::ostringstream command;
    command << "cd '" << folder() << "' && gmsh -3 -format msh41 -setnumber h_core 0.006 '" << from
            << "magnet_core.geo' -o pre_geom.msh >/dev/null 2>&1";
    return std::system(command.str().c_str()) == 0;
  }

  // The example's job with the magnet's recoil permeability mu_r; with
  // threads > 0 its core on a B-H curve, solved on that many threads.
  CoreResult run(double mu_r, int32_t threads = 0) {
    Json::Value job;
    std::istringstream text(read_text_file(from + "job.json"));
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
    Json::Value& materials = job["16_Material_Properties"]["16_1_3D_Element_Properties"];
    materials[0]["MagneticProperty"]["MU"] = mu_r;
    if (threads > 0) {
      job["2_Analysis_Type"]["NON_LINEAR"] = 1;
      job["4_Shape_Function_Order_Added_Features"]["PARALLEL_NO"] = threads;
      Json::Value& nl = job["5_Convergence_Conditions"]["5_2_Nonlinear_Convergence_Condition"];
      nl["NON_LINEAR_CONV"] = 1e-6;
      nl["NO_ITERATIONS"] = 40;
      for (int k : {2, 3}) {
        materials[k]["MagneticProperty"].removeMember("MU");
        materials[k]["MagneticProperty"]["BH_CURVE_ID"] = 1;
      }
      Json::Value curve;
      curve["BH_CURVE_ID"] = 1;
      for (double h : {0.0, 100.0, 200.0, 500.0, 1000.0, 5000.0, 20000.0, 100000.0})
        curve["data"]["H"].append(h);
      for (double b : {0.0, 0.6, 1.0, 1.35, 1.5, 1.7, 1.85, 2.0}) curve["data"]["B"].append(b);
      job["20_BH_Curve"].append(curve);
    }
    write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));
    CoreResult r;
    const int32_t code = run_batch_job(folder());
    EXPECT_EQ(code, 0) << read_text_file(path("stderr"));
    if (code != 0) return r;
    const auto cells = cells_of(read_text_file(path("post_geom")));
    const auto B = element_flux_density(read_text_file(path("magnetic")));
    double sum[6] = {0, 0, 0, 0, 0, 0};
    for (const auto& [tag, cell] : cells) {
      const auto b = B.find(tag);
      if (b == B.end() || (cell.entity != 1 && cell.entity != 5)) continue;
      sum[cell.entity] += b->second.y;
      sum[cell.entity - 1] += 1;
    }
    r.magnet_b = sum[1] / sum[0];
    r.gap_b = sum[5] / sum[4];
    const std::string output = read_text_file(path("output"));
    r.energies = energy_rows(output);
    r.forces = region_force_rows(output);
    return r;
  }
};

TEST_F(MagnetCoreJob, RecoilPermeabilitySetsTheOperatingPointOfTheCircuit) {
  ASSERT_TRUE(mesh());
  const double Br = 1.2, A = 0.02 * 0.02, lm = 0.01, g = 0.002;
  const CoreResult low = run(1.05), high = run(2.0);
  ASSERT_EQ(low.energies.size(), 6u);
  ASSERT_EQ(high.energies.size(), 6u);
  // The flux runs up through the magnet and down through the gap.
  EXPECT_GT(low.magnet_b, 0.5);
  EXPECT_LT(low.gap_b, -0.2);
  // Below the magnetic-circuit value without leakage or fringe,
  // Br (lm / mu_r) / (lm / mu_r + g + l / mu_iron) = 0.97 T: the halves
  // leak and the gap fringes (measured 0.43 T).
  const double ideal = Br * (lm / 1.05) / (lm / 1.05 + g + 0.24 / 1000);
  EXPECT_LT(-low.gap_b, ideal);
  const double P = MU0 * 1.05 * A / lm * low.magnet_b / (Br - low.magnet_b);
  const double Pm = MU0 * 2.0 * A / lm;
  // Measured: 1.0127 predicted, 1.0132 computed; shares 0.3917 and 0.3911.
  EXPECT_NEAR(high.magnet_b, Br * P / (P + Pm), 0.005 * high.magnet_b);
  EXPECT_NEAR(high.gap_b / high.magnet_b, low.gap_b / low.magnet_b, 0.005);
  for (const CoreResult* r : {&low, &high}) {
    // Without currents H is a gradient and B solenoidal: the integral of
    // B . H over all space vanishes.
    EXPECT_NEAR(r->energies[5], 0.0, 1e-9 * std::fabs(r->energies[0]));
    // The gap's energy is about B^2 / (2 mu0) times its volume.
    EXPECT_NEAR(r->energies[4], r->gap_b * r->gap_b / (2 * MU0) * A * g, 0.05 * r->energies[4]);
    // The halves attract each other across the gap and the magnet with
    // equal and opposite forces (the field is even about y = 0).
    ASSERT_EQ(r->forces.size(), 2u);
    ASSERT_EQ(r->forces[0].size(), 6u);
    EXPECT_LT(r->forces[0][1], 0.0);
    EXPECT_NEAR(r->forces[0][1], -r->forces[1][1], 0.03 * std::fabs(r->forces[0][1]));
  }
}

// A magnet drives an iron core on a B-H curve: the nonlinear iteration
// converges to the same field on one thread and on four.
TEST_F(MagnetCoreJob, NonlinearCoreGivesTheSameFieldOnAnyThreadCount) {
  ASSERT_TRUE(mesh());
  const CoreResult one = run(1.05, 1), four = run(1.05, 4);
  ASSERT_FALSE(std::isnan(one.gap_b));
  ASSERT_FALSE(std::isnan(four.gap_b));
  // The preconditioner's thread blocks differ with the thread count, so the
  // solves agree to the iterations' tolerances (measured 3e-6), not to
  // round-off.
  EXPECT_NEAR(four.gap_b, one.gap_b, 2e-5 * std::fabs(one.gap_b));
  EXPECT_NEAR(four.magnet_b, one.magnet_b, 2e-5 * one.magnet_b);
  ASSERT_EQ(one.forces.size(), 2u);
  ASSERT_EQ(four.forces.size(), 2u);
  EXPECT_NEAR(four.forces[0][1], one.forces[0][1], 1e-4 * std::fabs(one.forces[0][1]));
  // The curve's iron (mu_r near 4775 below 0.6 T) leaves the magnet more of
  // its flux for the gap than the example's mu_r 1000: measured 0.4495 T
  // against 0.432 T (0.4502 T with a linear core of mu_r 4775).
  const CoreResult linear = run(1.05);
  EXPECT_GT(std::fabs(one.gap_b), std::fabs(linear.gap_b));
  EXPECT_LT(std::fabs(one.gap_b), 1.05 * std::fabs(linear.gap_b));
}

}  // namespace
