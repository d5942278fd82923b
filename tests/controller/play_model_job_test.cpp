// The ring core of examples/ring-core-play, run as users run it: every
// element of the ring runs round a closed B-H loop whose loss is the play
// model's own loss per cycle at the element's amplitude, the losses of the
// ring add up to the energy the bar's current gives it over a cycle, the
// thread count changes nothing, and a run continued from a stored step goes
// on with the stored histories.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "property/play_model.h"
#include "property/play_shape_file.h"
#include "support/batch_job.h"
#include "support/input_fixture.h"
#include "support/job_fixture.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr int32_t kSteps = kSanitized ? 4 : 12;
constexpr int32_t kFrom = kSteps / 2;

constexpr double PI = 3.141592653589793;
constexpr size_t SEAL_BYTES = 48;
constexpr double kAmplitude = 300.0;  // A, the example's bar current

// One record of the states file: B and H in the material frame, co-energy
// and energy sums (the play states follow all records of a step).
struct State {
  double b[3], h[3], coenergy, energy;
};
struct StoredStep {
  int32_t step;
  std::vector<State> states;
  std::vector<double> plays;
};
struct StatesFile {
  int32_t magic = 0, elements = 0, mat_points = -1;
  std::vector<StoredStep> steps;
};

template <class T>
T take(const std::string& bytes, size_t* at) {
  T value{};
  if (*at + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + *at, sizeof value);
  *at += sizeof value;
  return value;
}

// The layout the solve writes: magic, version, elements, MAT_POINTS,
// records, play values, (records, values) per element, then the steps.
StatesFile read_states(const std::string& path) {
  StatesFile f;
  const std::string bytes = read_text_file(path);
  if (bytes.size() < SEAL_BYTES + 32) return f;
  size_t at = SEAL_BYTES;
  f.magic = take<int32_t>(bytes, &at);
  take<int32_t>(bytes, &at);
  f.elements = take<int32_t>(bytes, &at);
  f.mat_points = take<int32_t>(bytes, &at);
  const int64_t count = take<int64_t>(bytes, &at);
  const int64_t values = take<int64_t>(bytes, &at);
  at += 8 * static_cast<size_t>(f.elements);
  const size_t step_bytes = 12 + sizeof(State) * static_cast<size_t>(count) + 8 * values;
  while (at + step_bytes <= bytes.size()) {
    StoredStep s;
    s.step = take<int32_t>(bytes, &at);
    take<double>(bytes, &at);
    for (int64_t k = 0; k < count; ++k) s.states.push_back(take<State>(bytes, &at));
    for (int64_t k = 0; k < values; ++k) s.plays.push_back(take<double>(bytes, &at));
    f.steps.push_back(std::move(s));
  }
  return f;
}

// Volumes of the tetrahedra of material mat in the order of "pre_geom".
std::vector<double> tetrahedron_volumes(const std::string& pre_geom, int32_t mat) {
  std::istringstream in(pre_geom);
  std::string line;
  std::getline(in, line);
  std::map<int32_t, std::vector<double>> nodes;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    int32_t n = 0;
    double x, y, z;
    if (!(row >> n) || n < 0) break;
    row >> x >> y >> z;
    nodes[n] = {x, y, z};
  }
  std::getline(in, line);
  std::vector<double> volumes;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    int32_t number = 0, type = 0, material = 0, v[4];
    if (!(row >> number) || number < 0) break;
    row >> type >> material >> v[0] >> v[1] >> v[2] >> v[3];
    if (type != 304 || material != mat) continue;
    double e[3][3];
    for (int k = 1; k < 4; ++k)
      for (int c = 0; c < 3; ++c) e[k - 1][c] = nodes[v[k]][c] - nodes[v[0]][c];
    const double det = e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                       e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                       e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
    volumes.push_back(std::fabs(det) / 6.0);
  }
  return volumes;
}

// Two runs walk the same histories, step by step from first, within what
// NON_LINEAR_CONV 1e-4 leaves open.
void expect_same_histories(const StatesFile& a, const StatesFile& b, size_t b_first,
                           const std::string& what) {
  ASSERT_LE(a.steps.size() + b_first, b.steps.size()) << what;
  for (size_t k = 0; k < a.steps.size(); ++k) {
    const StoredStep& x = a.steps[k];
    const StoredStep& y = b.steps[k + b_first];
    ASSERT_EQ(x.states.size(), y.states.size()) << what;
    ASSERT_EQ(x.plays.size(), y.plays.size()) << what;
    double db = 0.0, dh = 0.0, dp = 0.0;
    for (size_t r = 0; r < x.states.size(); ++r)
      for (int c = 0; c < 2; ++c) {
        db = std::fmax(db, std::fabs(x.states[r].b[c] - y.states[r].b[c]));
        dh = std::fmax(dh, std::fabs(x.states[r].h[c] - y.states[r].h[c]));
      }
    for (size_t v = 0; v < x.plays.size(); ++v) dp = std::fmax(dp, std::fabs(x.plays[v] - y.plays[v]));
    EXPECT_LT(db, 2e-4) << what << ", step " << k;
    EXPECT_LT(dh, 2.0) << what << ", step " << k;
    EXPECT_LT(dp, 2e-4) << what << ", step " << k;
  }
}

class RingCorePlay : public ControlInputTest {
 protected:
  const std::string from = QVX_SOURCE_DIR "/examples/ring-core-play/";

  void TearDown() override {
    free_play_model_list();
    ControlInputTest::TearDown();
  }

  void load_job(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::string job = read_text_file(from + "job.json");
    for (const auto& [old_text, new_text] : changes) {
      const size_t at = job.find(old_text);
      ASSERT_NE(at, std::string::npos) << old_text;
      job.replace(at, old_text.size(), new_text);
    }
    write_text_file(path("job.json"), job);
    for (const char* name : {"pre_geom.msh", "shape"})
      write_text_file(path(name), read_text_file(from + name));
  }

  int32_t run(int32_t threads) {
    const char* before = std::getenv("OMP_NUM_THREADS");
    const std::string saved = before != nullptr ? before : "";
    setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    const int32_t code = run_batch_job(folder());
    if (before != nullptr)
      setenv("OMP_NUM_THREADS", saved.c_str(), 1);
    else
      unsetenv("OMP_NUM_THREADS");
    return code;
  }

  // The changes with the phases of a post-processing of the folder's
  // stored run alone (solve: SOLVE_EQUATION 1 and POST_PROCESSING 0).
  static std::vector<std::pair<std::string, std::string>> phases(
      std::vector<std::pair<std::string, std::string>> changes, bool solve) {
    changes.push_back({R"("PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,)",
                       R"("PRE_PROCESSING": 0, "MAKE_SYSTEM_MATRICES": 0,)"});
    changes.push_back({R"("SOLVE_EQUATION": 1, "POST_PROCESSING": 1)",
                       solve ? R"("SOLVE_EQUATION": 1, "POST_PROCESSING": 0)"
                             : R"("SOLVE_EQUATION": 0, "POST_PROCESSING": 1)"});
    return changes;
  }

  Json::Value output_json() const {
    Json::Value doc;
    std::istringstream text(read_text_file(path("output.json")));
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &doc, nullptr));
    return doc;
  }

  // The row of material mat in a list of per-material rows.
  static Json::Value row_of(const Json::Value& rows, int32_t mat) {
    for (const Json::Value& row : rows)
      if (row["propertyNum"].isInt() && row["propertyNum"].asInt() == mat) return row;
    ADD_FAILURE() << "no row of material " << mat;
    return Json::Value();
  }

  static std::vector<std::pair<std::string, std::string>> steps(int32_t n) {
    return {{R"("NO_STEPS": [40])", "\"NO_STEPS\": [" + std::to_string(n) + "]"},
            {R"("OUTPUT_STEP_SET": [[1, 40, 1]])",
             "\"OUTPUT_STEP_SET\": [[1, " + std::to_string(n) + ", 1]]"}};
  }
};

// Two periods of 20 steps. Over the second period every element of the
// ring closes its loop; its B stays on one line (the ring is
// axisymmetric), so its loss of the cycle, the law's own sum of H . dB
// over its sub-steps, is the model's loss of an alternating input of the
// element's peak B, sum over the hysterons of -4 zeta_i f_i(b - zeta_i).
// The ring's loss, the losses times the volumes, is the energy the bar's
// current gives over the cycle, the integral of i dPhi of the loop round
// the ring's section; and that integral, taken over the stored steps as
// the solve took them, is the trapezoid of V H . dB over the same steps.
TEST_F(RingCorePlay, ElementLossesAreTheModelsAndAddUpToTheEnergyOfACycle) {
  if (kSanitized) GTEST_SKIP() << "two periods of steps: run in the normal build";
  load_job({});
  ASSERT_EQ(run(4), 0) << read_text_file(path("stderr"));
  const StatesFile f = read_states(path("hysteresis_states"));
  ASSERT_EQ(f.magic, 0x4d505651);
  ASSERT_EQ(f.steps.size(), 41u);
  const std::vector<double> volumes = tetrahedron_volumes(read_text_file(path("pre_geom")), 3);
  const size_t count = f.steps[0].states.size();
  ASSERT_EQ(volumes.size(), count);

  read_play_model_shapes(card_file("shape", read_text_file(from + "shape")));
  BaseModel* model = find_play_model(1);
  ASSERT_NE(model, nullptr);

  double ring_loss = 0.0, ring_area = 0.0, worst = 0.0;
  for (size_t r = 0; r < count; ++r) {
    const State& start = f.steps[20].states[r];
    const State& end = f.steps[40].states[r];
    for (int c = 0; c < 2; ++c) {
      EXPECT_NEAR(end.b[c], start.b[c], 5e-4) << "record " << r;
      EXPECT_NEAR(end.h[c], start.h[c], 1.0) << "record " << r;
    }
    double area = 0.0, peak = 0.0;
    for (int32_t k = 21; k <= 40; ++k) {
      const State& a = f.steps[k - 1].states[r];
      const State& b = f.steps[k].states[r];
      for (int c = 0; c < 2; ++c) area += 0.5 * (a.h[c] + b.h[c]) * (b.b[c] - a.b[c]);
      peak = std::fmax(peak, std::hypot(b.b[0], b.b[1]));
    }
    const double loss = end.energy - start.energy;
    // A loop, not a curve run up and down: the coercive field is some 300 A/m.
    EXPECT_GT(area, 0.3 * peak * 300.0) << "record " << r;
    const double expected = model->alternatingLossAtAmplitude(0, peak);
    EXPECT_NEAR(loss, expected, 0.01 * expected) << "record " << r << ", peak " << peak;
    worst = std::fmax(worst, std::fabs(loss - expected) / expected);
    ring_loss += loss * volumes[r];
    ring_area += area * volumes[r];
  }
  std::vector<double> flux;
  const std::string output = read_text_file(path("output"));
  for (int32_t step = 0;; ++step) {
    const std::vector<double> row = flux_loop_table(output, step);
    if (row.size() != 1) break;
    flux.push_back(row[0]);
  }
  ASSERT_EQ(flux.size(), 40u);
  double work = 0.0;
  for (int32_t k = 21; k <= 40; ++k) {
    const double i0 = kAmplitude * std::sin(2.0 * PI * 50.0 * 0.001 * (k - 1));
    const double i1 = kAmplitude * std::sin(2.0 * PI * 50.0 * 0.001 * k);
    work += 0.5 * (i0 + i1) * (flux[k - 1] - flux[k - 2]);
  }
  EXPECT_NEAR(std::fabs(work), ring_loss, 0.03 * ring_loss);
  EXPECT_NEAR(std::fabs(work), ring_area, 1e-3 * ring_area);
  std::printf("worst element loss against the model's %.3g; ring %.6g J, i dPhi %.6g J\n", worst,
              ring_loss, std::fabs(work));

  // The averaging over the second period lists the ring's loss per second:
  // the energy the histories took in over the period, the loop losses times
  // the volumes, over the period's 20 ms.
  load_job(phases({{R"("OUTPUT_STEP_SET": [[1, 40, 1]])", R"("OUTPUT_STEP_SET": [[21, 40, 20]])"},
                   {R"("POST_DATA_FILE": "NONE")", R"("POST_DATA_FILE": "NONE", "AVERAGE": 1)"}},
                  false));
  ASSERT_EQ(run(4), 0) << read_text_file(path("stderr"));
  const Json::Value row = row_of(output_json()["postData"]["ironLoss"]["ironLossData"], 3);
  ASSERT_EQ(row["hysteresisLoss"].size(), 1u);
  const double q = row["hysteresisLoss"][0].asDouble();
  EXPECT_NEAR(q * 0.02, ring_loss, 1e-9 * ring_loss);
  EXPECT_NEAR(q * 0.02, std::fabs(work), 0.03 * ring_loss);
  const std::vector<double> listed =
      values_after(read_text_file(path("output")), "Hysteresis loss of the play-model", 2);
  ASSERT_EQ(listed.size(), 1u) << read_text_file(path("output"));
  EXPECT_NEAR(listed[0], q, 1e-4 * q);
}

// Post-processing evaluates every stored step with the states the solve
// committed at it: the magnetic energy of the ring is the energy of its
// histories (the integral of H . dB, loss included) and its co-energy B . H
// less that; the azimuthal magnetization of the ring, as of a toroid, leaves
// next to nothing of its field outside the iron, and the bar's field pulls
// the ring the same way all round, so its net force vanishes. A
// post-processing run alone gives the same results on 1 and 4 threads, and
// without the states file it ends saying to rerun the solve.
TEST_F(RingCorePlay, PostProcessingTakesTheStatesOfEachStoredStep) {
  constexpr double MU0 = 4e-7 * PI;
  std::vector<std::pair<std::string, std::string>> changes = steps(kSteps);
  changes.push_back({R"("MAGNETIC_ENERGY": 1,)",
                     R"("MAGNETIC_ENERGY": 1, "FORCE_NODAL": {"TYPE": 1},
      "B_INTEG": {"POINTS": [[0.05, 0.05, 0.05], [0.07, 0.05, 0.05], [0.05, 0.05, 0.08],
                             [0.05, 0.02, 0.05]], "MAT_IDS": [3]}, )"});
  load_job(changes);
  ASSERT_EQ(run(4), 0) << read_text_file(path("stderr"));
  const StatesFile f = read_states(path("hysteresis_states"));
  ASSERT_EQ(f.steps.size(), static_cast<size_t>(kSteps + 1));
  const std::vector<double> volumes = tetrahedron_volumes(read_text_file(path("pre_geom")), 3);
  ASSERT_EQ(volumes.size(), f.steps[0].states.size());
  const Json::Value solved = output_json()["postData"];
  const Json::Value energy = row_of(solved["magneticEnergy"]["magneticEnergyData"], 3);
  const Json::Value force = row_of(solved["forceNodal"]["forceNodalData"], 3);
  const Json::Value& b_integ = solved["binteg"]["magneticDensity"];
  ASSERT_EQ(energy["energy"].size(), static_cast<size_t>(kSteps));
  ASSERT_EQ(b_integ.size(), static_cast<size_t>(kSteps));
  for (int32_t k = 1; k <= kSteps; ++k) {
    const std::vector<State>& states = f.steps[static_cast<size_t>(k)].states;
    double W = 0.0, Wc = 0.0, mu0_m_peak = 0.0;
    for (size_t r = 0; r < volumes.size(); ++r) {
      const State& x = states[r];
      const double bh = x.b[0] * x.h[0] + x.b[1] * x.h[1] + x.b[2] * x.h[2];
      W += x.energy * volumes[r];
      Wc += (bh - x.energy) * volumes[r];
      mu0_m_peak = std::fmax(mu0_m_peak, std::hypot(x.b[0] - MU0 * x.h[0], x.b[1] - MU0 * x.h[1]));
    }
    const Json::ArrayIndex i = static_cast<Json::ArrayIndex>(k - 1);
    EXPECT_GT(W, 0.0) << "step " << k;
    EXPECT_NEAR(energy["energy"][i].asDouble(), W, 1e-9 * W) << "step " << k;
    EXPECT_NEAR(energy["coenergy"][i].asDouble(), Wc, 1e-9 * W) << "step " << k;
    const double F = std::sqrt(std::pow(force["forceX"][i].asDouble(), 2) +
                               std::pow(force["forceY"][i].asDouble(), 2) +
                               std::pow(force["forceZ"][i].asDouble(), 2));
    // Against the energy over the ring's inner radius, the size of the
    // force on one side of it.
    EXPECT_LT(F, 1e-2 * W / 0.015) << "step " << k;
    for (const char* axis : {"bx", "by", "bz"})
      for (Json::ArrayIndex p = 0; p < 4; ++p)
        EXPECT_LT(std::fabs(b_integ[i][axis][p].asDouble()), 1e-3 * mu0_m_peak)
            << "step " << k << " point " << p;
  }

  // Post-processing alone, on 1 and 4 threads, from the same stored run.
  load_job(phases(changes, false));
  for (int32_t threads : {1, 4}) {
    ASSERT_EQ(run(threads), 0) << threads << " threads: " << read_text_file(path("stderr"));
    const Json::Value again = output_json()["postData"];
    const Json::Value e = row_of(again["magneticEnergy"]["magneticEnergyData"], 3);
    const Json::Value g = row_of(again["forceNodal"]["forceNodalData"], 3);
    for (Json::ArrayIndex i = 0; i < static_cast<Json::ArrayIndex>(kSteps); ++i) {
      const double w = energy["energy"][i].asDouble();
      EXPECT_NEAR(e["energy"][i].asDouble(), w, 1e-12 * w) << threads << " threads";
      EXPECT_NEAR(e["coenergy"][i].asDouble(), energy["coenergy"][i].asDouble(), 1e-12 * w);
      for (const char* axis : {"forceX", "forceY", "forceZ"})
        EXPECT_NEAR(g[axis][i].asDouble(), force[axis][i].asDouble(), 1e-9 * w / 0.015)
            << threads << " threads, " << axis;
      for (const char* axis : {"bx", "by", "bz"})
        for (Json::ArrayIndex p = 0; p < 4; ++p)
          EXPECT_NEAR(again["binteg"]["magneticDensity"][i][axis][p].asDouble(),
                      b_integ[i][axis][p].asDouble(), 1e-15)
              << threads << " threads";
    }
  }

  std::remove(path("hysteresis_states").c_str());
  EXPECT_NE(run(4), 0);
  EXPECT_NE(read_text_file(path("stderr"))
                .find("file hysteresis_states cannot be opened: rerun the solve"),
            std::string::npos)
      << read_text_file(path("stderr"));
}

// 1, 3 and 4 threads give the same histories (to the Newton tolerance: the
// parallel assembly adds the threads' parts in another order).
TEST_F(RingCorePlay, ThreadCountDoesNotChangeTheHistories) {
  load_job(steps(kSteps));
  StatesFile reference;
  for (int32_t threads : {1, 3, 4}) {
    ASSERT_EQ(run(threads), 0) << threads << " threads: " << read_text_file(path("stderr"));
    const StatesFile f = read_states(path("hysteresis_states"));
    ASSERT_EQ(f.steps.size(), static_cast<size_t>(kSteps + 1));
    if (threads == 1)
      reference = f;
    else
      expect_same_histories(f, reference, 0, std::to_string(threads) + " threads");
  }
}

// A continuation from a stored step half-way takes that step's states from
// "old_hysteresis_states" and walks the same histories on; without the
// file it ends naming it, and an altered file is refused.
TEST_F(RingCorePlay, ContinuationGoesOnWithTheStoredHistories) {
  load_job(steps(kSteps));
  ASSERT_EQ(run(4), 0) << read_text_file(path("stderr"));
  const StatesFile whole = read_states(path("hysteresis_states"));
  ASSERT_EQ(whole.steps.size(), static_cast<size_t>(kSteps + 1));
  write_text_file(path("old_solutions"), read_text_file(path("solutions")));

  std::vector<std::pair<std::string, std::string>> continued = steps(kSteps - kFrom);
  continued.push_back({R"("8_Calculation_Step": {"INITIAL_TIME": 0.0)",
                       "\"7_Initial_Conditions\": {\"INITIAL_STEP\": " + std::to_string(kFrom) +
                           ", \"DATA_TYPE\": 3},\n  \"8_Calculation_Step\": {\"INITIAL_TIME\": 0.00" +
                           std::to_string(kFrom)});
  load_job(continued);
  EXPECT_NE(run(4), 0);
  EXPECT_NE(read_text_file(path("stderr"))
                .find("copy the file hysteresis_states of the stored run to old_hysteresis_states"),
            std::string::npos)
      << read_text_file(path("stderr"));

  write_text_file(path("old_hysteresis_states"), read_text_file(path("hysteresis_states")));
  load_job(continued);
  ASSERT_EQ(run(4), 0) << read_text_file(path("stderr"));
  const StatesFile part = read_states(path("hysteresis_states"));
  ASSERT_EQ(part.steps.size(), static_cast<size_t>(kSteps - kFrom + 1));
  expect_same_histories(part, whole, kFrom, "continued from step " + std::to_string(kFrom));

  // Another element count in the layout: refused before it is used.
  std::string other = read_text_file(path("old_hysteresis_states"));
  const int32_t one = 1;
  std::memcpy(&other[SEAL_BYTES + 8], &one, sizeof one);
  write_text_file(path("old_hysteresis_states"), other);
  load_job(continued);
  EXPECT_NE(run(4), 0);
  EXPECT_NE(read_text_file(path("stderr")).find("old_hysteresis_states"), std::string::npos)
      << read_text_file(path("stderr"));
}

}  // namespace
