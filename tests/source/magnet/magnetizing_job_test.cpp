// The magnet outputs of the gapped iron core of examples/magnet-gapped-core
// run as users run them: the magnetization that the magnet's field leaves
// in the core halves (MAGNETIZATION 4, with "initial_magnetization.dat"
// read back by a later job as INPUT_TYPE 1 magnets), and the averages over
// stored steps with a demagnetizable magnet, whose per-interval maxima of
// the demagnetization indicators are those of the per-step records.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gmsh_results.h"
#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

constexpr double MU0 = 1.2566370614359173e-6;

double norm(const Vec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// One element view of a Gmsh result file: its step and rows by tag.
struct View {
  std::string name;
  int32_t step = 0;
  std::map<int32_t, std::vector<double>> rows;
};

std::vector<View> element_views(const std::string& text) {
  std::vector<View> views;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line != "$ElementData") continue;
    View v;
    int32_t strings = 0, reals = 0, ints = 0, components = 0, count = 0;
    double time = 0.0;
    in >> strings >> std::ws;
    std::getline(in, v.name);
    in >> reals >> time >> ints >> v.step >> components >> count;
    for (int32_t r = 0; r < count; ++r) {
      int32_t tag = 0;
      std::vector<double> row(static_cast<size_t>(components));
      in >> tag;
      for (double& x : row) in >> x;
      v.rows[tag] = row;
    }
    views.push_back(v);
  }
  return views;
}

// The magnet's row (material 1, the first) of every magnetic-energy table
// of a listing, in order. (The total of a current-free field is 0.)
std::vector<double> magnet_energies(const std::string& output) {
  std::vector<double> rows;
  size_t at = 0;
  const std::string heading = "MAT No.       energy (J)";
  while ((at = output.find(heading, at)) != std::string::npos) {
    at = output.find('\n', at);
    if (at == std::string::npos) break;
    std::istringstream row(output.substr(at + 1, 200));
    int32_t mat = 0;
    double value = 0.0;
    if (row >> mat >> value && mat == 1) rows.push_back(value);
  }
  return rows;
}

class MagnetOutputJob : public JobFolderTest {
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
    job["11_Print_Output"].removeMember("FORCE_NODAL");
    return job;
  }

  static Json::Value parse(const std::string& text) {
    Json::Value v;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &v, nullptr)) << text;
    return v;
  }

  static void nonlinear(Json::Value* job) {
    (*job)["2_Analysis_Type"]["NON_LINEAR"] = 1;
    Json::Value& nl = (*job)["5_Convergence_Conditions"]["5_2_Nonlinear_Convergence_Condition"];
    nl["NON_LINEAR_CONV"] = 1e-9;
    nl["NO_ITERATIONS"] = 60;
  }

  bool run(const Json::Value& job) {
    write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));
    const int32_t code = run_batch_job(folder());
    EXPECT_EQ(code, 0) << read_text_file(path("stderr"));
    return code == 0;
  }
};

// Rows "element MAT_ID Mx My Mz |M| rate" of "initial_magnetization.dat".
struct Magnetized {
  int32_t mat_id;
  Vec m;
  double norm, rate;
};
std::map<int32_t, Magnetized> initial_magnetization(const std::string& text, std::string* time) {
  std::istringstream in(text);
  std::string heading;
  std::getline(in, *time);
  std::getline(in, heading);
  std::map<int32_t, Magnetized> rows;
  int32_t tag = 0;
  Magnetized r{};
  while (in >> tag >> r.mat_id >> r.m.x >> r.m.y >> r.m.z >> r.norm >> r.rate) rows[tag] = r;
  return rows;
}

// The core halves (materials 3 and 4) on a B-H curve, magnetized by the
// magnet's field along a straight magnetization curve RATE = |H| / H1
// with RECOIL_MU 2: every core element carries rate (B - 2 mu0 H), with H
// the material law's field at its B (the MAGNETIZATION -1 record of the
// same solve), capped at rate 1; no other element has a row. A later
// linear job that reads the file as the INPUT_TYPE 1 magnet of material 3
// (MU 1, so B - mu0 H is its M) finds those vectors element by element.
TEST_F(MagnetOutputJob, MagnetizationReachedFollowsTheCurveAndIsReadBackByTheNextJob) {
  ASSERT_TRUE(mesh());
  const double H1 = 400.0;
  Json::Value job = example();
  nonlinear(&job);
  Json::Value& materials = job["16_Material_Properties"]["16_1_3D_Element_Properties"];
  for (int k : {2, 3}) materials[k]["MagneticProperty"] = parse(R"({"BH_CURVE_ID": 1})");
  job["20_BH_Curve"] = parse(R"([{"BH_CURVE_ID": 1, "data": {
      "H": [0, 100, 300, 1000, 5000, 100000], "B": [0, 0.6, 1.1, 1.4, 1.65, 1.77]}}])");
  Json::Value field = job;
  field["10_3_Post_Files"]["MAGNETIZATION"] = -1;
  ASSERT_TRUE(run(field));
  const std::vector<View> h_views = element_views(read_text_file(path("magnetization")));
  ASSERT_EQ(h_views.size(), 2u);  // the vector and its magnitude
  const std::map<int32_t, std::vector<double>> H = h_views[0].rows;

  job["10_3_Post_Files"]["MAGNETIZATION"] = 4;
  job["20_6_Magnetization_BH_Curve"] = parse(R"([{"BH_CURVE_ID": 1, "REF_BH_CURVE_ID": 1,
      "data": {"H": [0, 400], "RATE": [0, 1], "RECOIL_MU": [2, 2]}}])");
  ASSERT_TRUE(run(job));
  const auto cells = cells_of(read_text_file(path("post_geom")));
  const auto B = element_flux_density(read_text_file(path("magnetic")));
  std::string time;
  const auto rows = initial_magnetization(read_text_file(path("initial_magnetization.dat")), &time);
  EXPECT_EQ(time, "Time= 1.00000e+00");
  const std::vector<View> views = element_views(read_text_file(path("magnetization")));
  ASSERT_EQ(views.size(), 3u);  // the vector, |M| and the rate
  EXPECT_EQ(views[2].name, "\"MAGNET-elemental-scalar-5\"");
  int32_t core = 0, capped = 0, of_material_3 = 0;
  for (const auto& [tag, cell] : cells) {
    const bool in_core = cell.entity == 3 || cell.entity == 4;
    const auto row = rows.find(tag);
    ASSERT_EQ(row != rows.end(), in_core) << "element " << tag << " of material " << cell.entity;
    if (!in_core) continue;
    ++core;
    of_material_3 += cell.entity == 3;
    const Magnetized& m = row->second;
    EXPECT_EQ(m.mat_id, cell.entity);
    const std::vector<double>& h = H.at(tag);
    const Vec& b = B.at(tag);
    const double habs = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    const double rate = std::min(1.0, habs / H1);
    capped += rate == 1.0;
    // Gmsh keeps five digits of B and H.
    EXPECT_NEAR(m.rate, rate, 3e-5 * rate + 1e-12) << tag;
    const Vec expect{rate * (b.x - 2 * MU0 * h[0]), rate * (b.y - 2 * MU0 * h[1]),
                     rate * (b.z - 2 * MU0 * h[2])};
    const double tol = 3e-5 * rate * norm(b) + 1e-12;
    EXPECT_NEAR(m.m.x, expect.x, tol) << tag;
    EXPECT_NEAR(m.m.y, expect.y, tol) << tag;
    EXPECT_NEAR(m.m.z, expect.z, tol) << tag;
    EXPECT_NEAR(views[2].rows.at(tag)[0], m.rate, 1e-5 * m.rate + 1e-12) << tag;
  }
  EXPECT_GT(core, 100);
  // Both branches of the curve are used: below H1 and capped above it.
  EXPECT_GT(capped, 0);
  EXPECT_LT(capped, core);

  Json::Value next = example();
  next["16_Material_Properties"]["16_1_3D_Element_Properties"][0]["MagneticProperty"]["MU"] = 1;
  next["16_Material_Properties"]["16_1_3D_Element_Properties"][2]["MagneticProperty"]["MU"] = 1;
  next["10_3_Post_Files"]["MAGNETIZATION"] = 1;
  next["17_Field_Source"][0]["MAGNET"] = parse(
      R"({"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 1, "MAT_ID": 3, "READ_OPTION": 1,
          "NO_ELEMS": )" + std::to_string(core) + "}");
  ASSERT_TRUE(run(next));
  const auto M = element_vectors(read_text_file(path("magnetization")), "MAGNET-elemental-vector");
  int32_t read_back = 0;
  for (const auto& [tag, r] : rows) {
    if (r.mat_id != 3) continue;
    ++read_back;
    const Vec& m = M.at(tag);
    const double tol = 1e-5 * r.norm + 1e-12;
    EXPECT_NEAR(m.x, r.m.x, tol) << tag;
    EXPECT_NEAR(m.y, r.m.y, tol) << tag;
    EXPECT_NEAR(m.z, r.m.z, tol) << tag;
  }
  EXPECT_EQ(read_back, of_material_3);
}

// The flat magnet out of its core (the demagnetization example) below its
// knee, with the upper core half a linear magnet of M = 0.4 T f(t) along
// -y over four static steps: the opposing field rises, falls and rises
// again, and the magnet's states lose remanence step by step. The averages
// over the intervals {1, 2} and {3, 4} list the mean of the per-step
// magnetic energies (each step with its own magnet states), and the
// interval's MAGNET record holds, per element of the two magnets, the largest of the
// per-step indicators of its steps: the maxima start afresh in each
// interval.
TEST_F(MagnetOutputJob, AveragesOverStepsTakeEachStepsMagnetStatesAndItsIndicatorMaxima) {
  ASSERT_TRUE(mesh());
  Json::Value job;
  {
    std::istringstream text(
        read_text_file(QVX_SOURCE_DIR "/examples/magnet-demagnetization/job.json"));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
  }
  job["8_Calculation_Step"]["NO_STEPS"][0] = 4;
  job["17_Field_Source"].append(parse(R"({"MAGNET": {"SERIES_ID": 2, "TIME_ID": 2,
      "INPUT_TYPE": 0, "data": [{"MAT_ID": 3, "MXYZ": [0, -0.4, 0]}]}})"));
  job["18_Time_Function"].append(parse(
      R"({"TIME_ID": 2, "OPTION": 1, "TIME": [0, 1, 2, 3, 4], "VALUE": [0, 1, 0.3, 0.6, 1.2]})"));
  job["9_Output_Step"]["OUTPUT_STEP_SET"] = parse("[[1, 4, 1]]");
  ASSERT_TRUE(run(job));
  const std::vector<View> steps = element_views(read_text_file(path("magnetization")));
  ASSERT_EQ(steps.size(), 4u);
  const std::vector<double> step_energy = magnet_energies(read_text_file(path("output")));
  ASSERT_EQ(step_energy.size(), 4u);
  // The steps of an interval differ, so that each mean is a mean.
  EXPECT_GT(std::fabs(step_energy[0] - step_energy[1]), 1e-3 * std::fabs(step_energy[0]));
  EXPECT_GT(std::fabs(step_energy[2] - step_energy[3]), 1e-3 * std::fabs(step_energy[2]));

  job["10_2_Output_Files"]["AVERAGE"] = 1;
  job["9_Output_Step"]["OUTPUT_STEP_SET"] = parse("[[1, 4, 2]]");
  job["10_3_Post_Files"]["MAGNETIC"] = 0;
  ASSERT_TRUE(run(job));
  const std::vector<View> maxima = element_views(read_text_file(path("magnetization")));
  ASSERT_EQ(maxima.size(), 2u);
  const std::vector<double> mean_energy = magnet_energies(read_text_file(path("output")));
  ASSERT_EQ(mean_energy.size(), 2u);
  for (int32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const View &first = steps[static_cast<size_t>(2 * k)], &second = steps[static_cast<size_t>(2 * k + 1)];
    EXPECT_EQ(maxima[static_cast<size_t>(k)].step, second.step);
    const double mean = 0.5 * (step_energy[static_cast<size_t>(2 * k)] + step_energy[static_cast<size_t>(2 * k + 1)]);
    EXPECT_NEAR(mean_energy[static_cast<size_t>(k)], mean, 1.5e-4 * std::fabs(mean));  // four digits listed
    const auto& rows = maxima[static_cast<size_t>(k)].rows;
    ASSERT_EQ(rows.size(), first.rows.size());
    int32_t from_first = 0;
    for (const auto& [tag, q] : rows) {
      const std::vector<double>& a = first.rows.at(tag);
      const std::vector<double>& b = second.rows.at(tag);
      for (size_t i = 0; i < 3; ++i) {
        const double floor = i < 2 ? 1e-30 : 0.0;
        const double expect = std::max({a[i], b[i], floor});
        EXPECT_NEAR(q[i], expect, 1e-5 * std::fabs(expect)) << tag << " q" << i + 1;
      }
      from_first += a[0] > b[0];
    }
    // The first interval's strongest opposing field is at its first step.
    if (k == 0) {
      EXPECT_GT(from_first, 0);
    }
  }
}

}  // namespace
