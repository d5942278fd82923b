// Temperature-dependent magnets (MAGNET INPUT_TYPE 5) in the gapped iron
// core of examples/magnet-gapped-core, run as users run them, with the
// element temperatures from "temperature.dat".
//
// The iron halves sit at nearly constant magnetic potential, so the magnet
// works into one external permeance P of the core, its gap and the
// leakage, which the linear magnet of the example measures. A magnet whose
// curves at every temperature are straight lines of one recoil
// permeability mu_r is a linear magnet of remanence Br(T), and carries the
// load-line flux density B = Br(T) P / (P + Pm), Pm = mu0 mu_r A / lm.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gmsh_results.h"
#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

constexpr double MU0 = 1.2566370614359173e-6;
constexpr double kMur = 1.05;

struct JobRun {
  double magnet_b = NAN;  // mean B_y over the magnet (T)
  std::map<int32_t, Vec> b;
  std::map<int32_t, Vec> magnetization;  // the MAGNET record (B - mu0 H)
  std::map<int32_t, Cell> cells;
};

// A curve of remanence br falling with the recoil slope mu0 mu_r to its
// knee at b_knee, then with slope mu0 3 down past B = 0; b_knee = 0: the
// straight line of slope mu0 mu_r from -br to br.
Json::Value curve(int32_t id, double temperature, double br, double b_knee, double mu_r) {
  Json::Value c;
  c["BH_CURVE_ID"] = id;
  c["TEMPERATURE"] = temperature;
  if (b_knee <= 0.0) {
    for (double h : {-2.0 * br / (MU0 * mu_r), 0.0}) c["data"]["H"].append(h);
    for (double b : {-br, br}) c["data"]["B"].append(b);
    return c;
  }
  const double hk = -(br - b_knee) / (MU0 * mu_r);
  const double h0 = hk - b_knee / (MU0 * 3.0);
  for (double h : {h0 - 1e5, h0, hk, 0.0}) c["data"]["H"].append(h);
  for (double b : {-MU0 * 3.0 * 1e5, 0.0, b_knee, br}) c["data"]["B"].append(b);
  return c;
}

class TemperatureMagnetJob : public JobFolderTest {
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

  static void nonlinear(Json::Value* job) {
    (*job)["2_Analysis_Type"]["NON_LINEAR"] = 1;
    Json::Value& nl = (*job)["5_Convergence_Conditions"]["5_2_Nonlinear_Convergence_Condition"];
    nl["NON_LINEAR_CONV"] = 1e-10;
    nl["NO_ITERATIONS"] = 60;
    (*job)["10_3_Post_Files"]["MAGNETIZATION"] = 1;
  }

  static Json::Value part(int32_t type, double mu) {
    Json::Value p;
    p["MAT_ID"] = 1;
    p["TYPE"] = type;
    p["MU"] = mu;
    for (double m : {0.0, 3.0, 0.0}) p["MXYZ"].append(m);  // a direction only
    return p;
  }

  // The magnet as a kind-9 magnet on the set of curves (a TYPE 1 set).
  static Json::Value temperature_magnet(Json::Value job, int32_t type, double mu,
                                        const std::vector<Json::Value>& curves) {
    nonlinear(&job);
    Json::Value p = part(type, mu);
    p["TEMP_DEPEND_BH_MAGNET_CURVE_ID"] = 7;
    Json::Value& magnet = job["17_Field_Source"][0]["MAGNET"];
    magnet["INPUT_TYPE"] = 5;
    magnet["data"] = Json::Value(Json::arrayValue);
    magnet["data"].append(p);
    Json::Value set;
    set["TYPE"] = 1;
    set["CURVE_ID"] = 7;
    for (const Json::Value& c : curves) set["BH_curve"].append(c);
    job["20_5_TempDepend_Magnet_BH_Curve"].append(set);
    return job;
  }

  // The magnet as a kind-8 magnet on one curve.
  static Json::Value curve_magnet(Json::Value job, int32_t type, Json::Value c) {
    nonlinear(&job);
    Json::Value p = part(type, kMur);
    p["BH_MAGNET_CURVE_ID"] = 1;
    Json::Value& magnet = job["17_Field_Source"][0]["MAGNET"];
    magnet["INPUT_TYPE"] = 4;
    magnet["data"] = Json::Value(Json::arrayValue);
    magnet["data"].append(p);
    c.removeMember("TEMPERATURE");
    c["BH_MAGNET_CURVE_ID"] = 1;
    c.removeMember("BH_CURVE_ID");
    job["20_4_Magnet_BH_Curve"].append(c);
    return job;
  }

  // "temperature.dat" with one temperature for the magnet material.
  void material_temperature(double t) {
    std::ostringstream out;
    out << "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n1 1 1 0 0 0\n"
        << "* IDS *\n1\n* TIME * IDS *\n0.0 " << t << "\n";
    write_text_file(path("temperature.dat"), out.str());
  }

  JobRun run(const Json::Value& job) {
    write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));
    JobRun r;
    const int32_t code = run_batch_job(folder());
    EXPECT_EQ(code, 0) << read_text_file(path("stderr"));
    if (code != 0) return r;
    r.cells = cells_of(read_text_file(path("post_geom")));
    r.b = element_flux_density(read_text_file(path("magnetic")));
    if (std::filesystem::exists(path("magnetization")))
      r.magnetization =
          element_vectors(read_text_file(path("magnetization")), "MAGNET-elemental-vector");
    double sum = 0.0, count = 0.0;
    for (const auto& [tag, cell] : r.cells) {
      const auto b = r.b.find(tag);
      if (cell.entity != 1 || b == r.b.end()) continue;
      sum += b->second.y;
      count += 1.0;
    }
    r.magnet_b = sum / count;
    return r;
  }
};

double field_difference(const JobRun& a, const JobRun& b) {
  EXPECT_EQ(a.b.size(), b.b.size());
  double peak = 0.0, worst = 0.0;
  for (const auto& [tag, v] : a.b) {
    const Vec& w = b.b.at(tag);
    peak = std::fmax(peak, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    worst = std::fmax(worst, std::fabs(v.x - w.x) + std::fabs(v.y - w.y) + std::fabs(v.z - w.z));
  }
  return worst / peak;
}

// At the temperature of one of its curves the magnet is the nonlinear
// magnet of that curve, at the lower and at the upper end of an interval,
// on a curve whose knee carries the working point.
TEST_F(TemperatureMagnetJob, AtACurveTemperatureTheMagnetIsTheMagnetOfThatCurve) {
  ASSERT_TRUE(mesh());
  const Json::Value cold = curve(11, 20.0, 1.2, 1.15, kMur);
  const Json::Value hot = curve(12, 120.0, 1.0, 0.97, kMur);
  const Json::Value job = temperature_magnet(example(), 1, kMur, {cold, hot});
  for (const auto& [t, own] : {std::make_pair(20.0, cold), std::make_pair(120.0, hot)}) {
    SCOPED_TRACE(t);
    material_temperature(t);
    const JobRun tdep = run(job);
    const JobRun single = run(curve_magnet(example(), 1, own));
    ASSERT_FALSE(std::isnan(tdep.magnet_b));
    ASSERT_FALSE(std::isnan(single.magnet_b));
    EXPECT_LT(field_difference(tdep, single), 1e-9);
    std::printf("T %g: field difference %.2e of the peak, mean B %.6f T\n", t,
                field_difference(tdep, single), tdep.magnet_b);
    // The working point lies below the knee.
    EXPECT_LT(tdep.magnet_b, own["data"]["B"][2].asDouble());
  }
}

// Between and beyond its temperatures a magnet of straight curves of one
// recoil permeability is the linear magnet of the interpolated (or
// extrapolated) remanence: its flux density follows the load line.
TEST_F(TemperatureMagnetJob, BetweenTheCurvesTheMagnetFollowsTheLoadLineOfItsRemanence) {
  ASSERT_TRUE(mesh());
  const JobRun linear = run(example());  // Br 1.2 T, MU 1.05
  ASSERT_FALSE(std::isnan(linear.magnet_b));
  const double A = 0.02 * 0.02, lm = 0.01, pm = MU0 * kMur * A / lm;
  const double P = pm * linear.magnet_b / (1.2 - linear.magnet_b);
  const Json::Value job = temperature_magnet(
      example(), 0, kMur, {curve(11, 20.0, 1.2, 0.0, kMur), curve(12, 120.0, 1.0, 0.0, kMur)});
  for (const auto& [t, br] : {std::make_pair(70.0, 1.1), std::make_pair(170.0, 0.9)}) {
    SCOPED_TRACE(t);
    material_temperature(t);
    const JobRun r = run(job);
    const double predicted = br * P / (P + pm);
    EXPECT_NEAR(r.magnet_b, predicted, 1e-6 * predicted);
    std::printf("T %g: load line %.7f T, computed %.7f T\n", t, predicted, r.magnet_b);
  }
}

// Each element takes the remanence of its own temperature from the file:
// with curves of slope mu0 and MU 1 the magnetization B - mu0 H of every
// element is Br(T_e) along the magnetization, whatever field it sits in.
TEST_F(TemperatureMagnetJob, ElementTemperaturesFromTheFileGiveEachElementItsRemanence) {
  ASSERT_TRUE(mesh());
  const Json::Value job = temperature_magnet(
      example(), 0, 1.0, {curve(11, 50.0, 1.3, 0.0, 1.0), curve(12, 150.0, 0.9, 0.0, 1.0)});
  // The magnet's element numbers, from a first run at one temperature.
  material_temperature(50.0);
  std::vector<int32_t> magnet;
  for (const auto& [tag, cell] : run(job).cells)
    if (cell.entity == 1) magnet.push_back(tag);
  ASSERT_GT(magnet.size(), 10u);
  // Temperatures 0 to 190 over the elements; the set is given at 50 and
  // 150 (Br 1.3 and 0.9 T), so both ends extrapolate.
  std::map<int32_t, double> temperature;
  std::ostringstream ids, values;
  ids << "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n1 0 " << magnet.size()
      << " 0 0 0\n* IDS *\n";
  values << "* TIME * VALUES *\n0.0";
  for (size_t k = 0; k < magnet.size(); ++k) {
    temperature[magnet[k]] = 10.0 * static_cast<double>(k % 20);
    ids << magnet[k] << (k % 10 == 9 || k + 1 == magnet.size() ? "\n" : " ");
    values << " " << temperature[magnet[k]]
           << ((k + 1) % 10 == 0 || k + 1 == magnet.size() ? "\n" : "");
  }
  write_text_file(path("temperature.dat"), ids.str() + values.str());
  const JobRun r = run(job);
  ASSERT_FALSE(r.magnetization.empty());
  double worst = 0.0;
  for (int32_t tag : magnet) {
    const Vec& m = r.magnetization.at(tag);
    const double br = 1.3 - 0.4 * (temperature[tag] - 50.0) / 100.0;
    worst = std::fmax(worst, std::fabs(m.y - br) + std::fabs(m.x) + std::fabs(m.z));
  }
  EXPECT_LT(worst, 1e-9);
  std::printf("%zu elements, largest |M - Br(T) e| %.2e T\n", magnet.size(), worst);
}

}  // namespace
