// Nonlinear magnets (MAGNET INPUT_TYPE 4) in the gapped iron core of
// examples/magnet-gapped-core, run as users run them.
//
// The iron halves sit at nearly constant magnetic potential, so the magnet
// works into one external permeance P of the core, its gap and the
// leakage, which a linear magnet of the same geometry measures: as a flux
// source Br A beside its own permeance Pm = mu0 mu_r A / lm it carries
// Phi = Br A P / (P + Pm). A magnet on a curve then works where that load
// line meets the curve. Taken out of the core (the core's materials made
// air) the flat magnet drives itself below its knee and loses remanence;
// put back in the core from the stored state it works on its recoil lines,
// exactly as a linear magnet whose elements carry the remanence left.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gmsh_results.h"
#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

constexpr double MU0 = 1.2566370614359173e-6;
constexpr double kBr = 1.2, kMur = 1.05, kA = 0.02 * 0.02, kLm = 0.01;

struct CoreResult {
  double magnet_b = NAN;           // mean B_y over the magnet (T)
  double gap_b = NAN;              // mean B_y over the gap
  std::map<int32_t, Vec> b;        // element B by tag
  std::vector<int32_t> magnet;     // the magnet's element tags, ascending
  std::vector<double> energies;    // region rows, then the total
  std::vector<std::vector<double>> forces;
  std::vector<int32_t> owners;     // the magnet elements of the state file, in its order
  std::vector<double> losses;      // their remanence losses at the last stored step
};

// A curve of remanence Br falling with the recoil slope mu0 mu_r to its
// knee at b_knee, then with slope mu0 mu_low down past B = 0.
Json::Value knee_curve(double b_knee, double mu_low) {
  const double hk = -(kBr - b_knee) / (MU0 * kMur);
  const double h0 = hk - b_knee / (MU0 * mu_low);
  Json::Value curve;
  curve["BH_MAGNET_CURVE_ID"] = 1;
  for (double h : {h0 - 1e5, h0, hk, 0.0}) curve["data"]["H"].append(h);
  for (double b : {-MU0 * mu_low * 1e5, 0.0, b_knee, kBr}) curve["data"]["B"].append(b);
  return curve;
}

class NonlinearMagnetJob : public JobFolderTest {
 protected:
  const std::string from = QVX_SOURCE_DIR "/examples/magnet-gapped-core/";

  bool mesh() {
    std::ostringstream command;
    command << "cd '" << folder() << "' && gmsh -3 -format msh41 -setnumber h_core 0.008 '" << from
            << "magnet_core.geo' -o pre_geom.msh >/dev/null 2>&1";
    return std::system(command.str().c_str()) == 0;
  }

  static Json::Value example() {
    Json::Value job;
    std::istringstream text(read_text_file(QVX_SOURCE_DIR "/examples/magnet-gapped-core/job.json"));
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
    return job;
  }

  // The example's magnet as a nonlinear magnet of type on curve.
  static Json::Value nonlinear(Json::Value job, int32_t type, const Json::Value& curve) {
    job["2_Analysis_Type"]["NON_LINEAR"] = 1;
    Json::Value& nl = job["5_Convergence_Conditions"]["5_2_Nonlinear_Convergence_Condition"];
    nl["NON_LINEAR_CONV"] = 1e-9;
    nl["NO_ITERATIONS"] = 60;
    Json::Value part;
    part["MAT_ID"] = 1;
    part["TYPE"] = type;
    part["BH_MAGNET_CURVE_ID"] = 1;
    part["MU"] = kMur;
    for (double m : {0.0, 5.0, 0.0}) part["MXYZ"].append(m);  // a direction only
    Json::Value& magnet = job["17_Field_Source"][0]["MAGNET"];
    magnet["INPUT_TYPE"] = 4;
    magnet["data"] = Json::Value(Json::arrayValue);
    magnet["data"].append(part);
    job["20_4_Magnet_BH_Curve"].append(curve);
    return job;
  }

  static void core_in_air(Json::Value* job) {
    Json::Value& materials = (*job)["16_Material_Properties"]["16_1_3D_Element_Properties"];
    for (int k : {2, 3}) materials[k]["MagneticProperty"]["MU"] = 1.0;
  }

  CoreResult run(const Json::Value& job) {
    write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));
    CoreResult r;
    const int32_t code = run_batch_job(folder());
    EXPECT_EQ(code, 0) << read_text_file(path("stderr"));
    if (code != 0) return r;
    const auto cells = cells_of(read_text_file(path("post_geom")));
    r.b = element_flux_density(read_text_file(path("magnetic")));
    double sum[6] = {0, 0, 0, 0, 0, 0};
    for (const auto& [tag, cell] : cells) {
      if (cell.entity == 1) r.magnet.push_back(tag);
      const auto b = r.b.find(tag);
      if (b == r.b.end() || (cell.entity != 1 && cell.entity != 5)) continue;
      sum[cell.entity] += b->second.y;
      sum[cell.entity - 1] += 1;
    }
    r.magnet_b = sum[1] / sum[0];
    r.gap_b = sum[5] / sum[4];
    const std::string output = read_text_file(path("output"));
    r.energies = energy_rows(output);
    r.forces = region_force_rows(output);
    // The state file after its 48-byte seal: magic, version, magnet
    // elements n, MAT_POINTS, int64 states, n x (element number, states),
    // then per stored step (step, time, states x (b_along, knee, loss)).
    // The field of a first-order element is uniform, so every state of an
    // element holds the same loss: its first one stands for it.
    const std::string states = read_text_file(path("demagnetization_solution"));
    int32_t n = 0;
    int64_t count = 0;
    if (states.size() >= 72) {
      std::memcpy(&n, states.data() + 56, 4);
      std::memcpy(&count, states.data() + 64, 8);
    }
    const size_t record = 12 + 24 * static_cast<size_t>(count);
    if (n > 0 && states.size() >= 72 + 8 * static_cast<size_t>(n) + record) {
      const char* at = states.data() + states.size() - record + 12;
      int64_t first = 0;
      for (int32_t k = 0; k < n; ++k) {
        int32_t owner[2] = {0, 0};
        std::memcpy(owner, states.data() + 72 + 8 * k, 8);
        r.owners.push_back(owner[0]);
        double loss = 0.0;
        std::memcpy(&loss, at + 24 * first + 16, 8);
        r.losses.push_back(loss);
        first += owner[1];
      }
    }
    return r;
  }
};

void expect_same_field(const CoreResult& a, const CoreResult& b, double tolerance) {
  ASSERT_EQ(a.b.size(), b.b.size());
  double peak = 0.0, worst = 0.0;
  for (const auto& [tag, v] : a.b) {
    const Vec& w = b.b.at(tag);
    peak = std::fmax(peak, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    worst = std::fmax(worst, std::fabs(v.x - w.x) + std::fabs(v.y - w.y) + std::fabs(v.z - w.z));
  }
  EXPECT_LT(worst, tolerance * peak);
}

// A demagnetizable magnet whose working points all stay above the knee is
// a linear magnet of its recoil permeability: the same field, energies and
// forces, and no remanence lost. On a curve whose lower branch carries the
// working point, the magnet works where the core's load line meets it.
TEST_F(NonlinearMagnetJob, MagnetOnItsCurveWorksWhereTheLoadLineMeetsIt) {
  ASSERT_TRUE(mesh());
  const CoreResult linear = run(example());
  const CoreResult above = run(nonlinear(example(), 1, knee_curve(0.8, 3.0)));
  ASSERT_FALSE(std::isnan(linear.magnet_b));
  ASSERT_FALSE(std::isnan(above.magnet_b));
  // The nonlinear iteration stops at its tolerance, not at round-off.
  expect_same_field(linear, above, 5e-5);
  ASSERT_EQ(above.energies.size(), linear.energies.size());
  for (size_t k = 0; k < linear.energies.size(); ++k)
    EXPECT_NEAR(above.energies[k], linear.energies[k], 1e-5 * std::fabs(linear.energies[0]));
  ASSERT_EQ(above.forces.size(), 2u);
  EXPECT_NEAR(above.forces[0][1], linear.forces[0][1], 1e-5 * std::fabs(linear.forces[0][1]));
  ASSERT_EQ(above.losses.size(), above.magnet.size());
  EXPECT_EQ(above.owners, above.magnet);
  for (double loss : above.losses) EXPECT_NEAR(loss, 0.0, 1e-12);

  // The knee at 1.15 T puts the working point on the branch of slope
  // mu0 3, whose line meets H = 0 at Bs = 1.15 + 3 mu0 |Hk|: the magnet is
  // then a flux source Bs A beside its permeance mu0 3 A / lm.
  const CoreResult low = run(nonlinear(example(), 0, knee_curve(1.15, 3.0)));
  const double P = MU0 * kMur * kA / kLm * linear.magnet_b / (kBr - linear.magnet_b);
  const double bs = 1.15 + 3.0 * (kBr - 1.15) / kMur;
  const double Ps = MU0 * 3.0 * kA / kLm;
  const double predicted = bs * P / (P + Ps);
  EXPECT_LT(low.magnet_b, 1.15);
  EXPECT_NEAR(low.magnet_b, predicted, 0.01 * predicted)
      << "load line " << predicted << ", computed " << low.magnet_b;
  // The gap takes the same share of the magnet's flux.
  EXPECT_NEAR(low.gap_b / low.magnet_b, linear.gap_b / linear.magnet_b, 0.01);
}

// Out of its core the magnet falls below its knee and loses remanence; a
// run from that stored step with the core back in place finds it on its
// recoil lines: the field of a linear magnet whose elements carry
// Br - loss, weaker than the fresh magnet's.
TEST_F(NonlinearMagnetJob, DemagnetizedStateCarriesIntoTheNextRun) {
  ASSERT_TRUE(mesh());
  Json::Value in_air = nonlinear(example(), 1, knee_curve(0.8, 3.0));
  core_in_air(&in_air);
  in_air["11_Print_Output"].removeMember("FORCE_NODAL");
  const CoreResult demagnetized = run(in_air);
  ASSERT_EQ(demagnetized.losses.size(), demagnetized.magnet.size());
  double lost = 0.0;
  for (double loss : demagnetized.losses) {
    EXPECT_GE(loss, 0.0);
    lost = std::fmax(lost, loss);
  }
  // Below 0.8 T on the branch of slope mu0 3 a point loses
  // b - Hc mu0 mu_r short of Br: tenths of a tesla.
  EXPECT_LT(demagnetized.magnet_b, 0.8);
  EXPECT_GT(lost, 0.1);

  write_text_file(path("old_solutions"), read_text_file(path("solutions")));
  write_text_file(path("old_demagnetization_solution"),
                  read_text_file(path("demagnetization_solution")));
  Json::Value back = nonlinear(example(), 1, knee_curve(0.8, 3.0));
  back["7_Initial_Conditions"]["INITIAL_STEP"] = 1;
  back["7_Initial_Conditions"]["DATA_TYPE"] = 0;
  const CoreResult recoiled = run(back);
  ASSERT_EQ(recoiled.losses.size(), demagnetized.losses.size());
  // Back in the core every point rises on its recoil line: nothing more
  // is lost.
  for (size_t k = 0; k < recoiled.losses.size(); ++k)
    EXPECT_NEAR(recoiled.losses[k], demagnetized.losses[k], 1e-12);

  Json::Value equivalent = example();
  Json::Value& magnet = equivalent["17_Field_Source"][0]["MAGNET"];
  magnet["INPUT_TYPE"] = 1;
  magnet["MAT_ID"] = 1;
  magnet["NO_ELEMS"] = static_cast<int>(demagnetized.magnet.size());
  magnet["data"] = Json::Value(Json::arrayValue);
  for (size_t k = 0; k < demagnetized.owners.size(); ++k) {
    Json::Value row;
    row["ELEM_ID"] = demagnetized.owners[k];
    for (double m : {0.0, kBr - demagnetized.losses[k], 0.0}) row["MXYZ"].append(m);
    magnet["data"].append(row);
  }
  const CoreResult linear = run(equivalent);
  expect_same_field(linear, recoiled, 5e-5);
  const CoreResult fresh = run(example());
  EXPECT_LT(recoiled.magnet_b, fresh.magnet_b - 0.05);
}

// A run from a stored step of a model with demagnetizable magnets needs
// their states: without "old_demagnetization_solution" it is refused.
TEST_F(NonlinearMagnetJob, RestartWithoutTheStoredStatesIsRefused) {
  ASSERT_TRUE(mesh());
  const Json::Value job = nonlinear(example(), 1, knee_curve(0.8, 3.0));
  ASSERT_FALSE(std::isnan(run(job).magnet_b));
  write_text_file(path("old_solutions"), read_text_file(path("solutions")));
  Json::Value again = job;
  again["7_Initial_Conditions"]["INITIAL_STEP"] = 1;
  write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), again));
  EXPECT_NE(run_batch_job(folder()), 0);
  EXPECT_NE(read_text_file(path("stderr")).find("old_demagnetization_solution"),
            std::string::npos);
}

}  // namespace
