// The ring core of examples/ring-core-hysteresis, run as users run it: the
// B-H history of every element of the ring traces a loop whose area is the
// element's iron loss of a cycle, the losses of the ring add up to the
// energy the bar's current gives it over a cycle, the thread count changes
// nothing, and a run continued from a stored step goes on with the stored
// histories.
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

#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

// Debug code under the sanitizers runs these jobs tens of times slower: there
// the histories are compared over fewer steps and the two-period job is left
// to the normal build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr int32_t kSteps = kSanitized ? 4 : 12;
constexpr int32_t kFrom = kSteps / 2;

constexpr double PI = 3.141592653589793;
constexpr size_t SEAL_BYTES = 48;

// One record of the states file: in-plane B and H, third-axis B and H,
// co-energy and energy sums.
struct State {
  double b[2], h[2], bz, hz, coenergy, energy;
};
struct StoredStep {
  int32_t step;
  double time;
  std::vector<State> states;
};
struct StatesFile {
  int32_t elements = 0, mat_points = -1;
  std::vector<int32_t> points;
  std::vector<StoredStep> steps;
  std::string body;  // everything after the seal
};

template <class T>
T take(const std::string& bytes, size_t* at) {
  T value{};
  if (*at + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + *at, sizeof value);
  *at += sizeof value;
  return value;
}

// The layout written by the solve (magic, version, elements, MAT_POINTS,
// records, points per element, then the stored steps).
StatesFile read_states(const std::string& path) {
  StatesFile f;
  const std::string bytes = read_text_file(path);
  if (bytes.size() < SEAL_BYTES + 24) return f;
  f.body = bytes.substr(SEAL_BYTES);
  size_t at = SEAL_BYTES;
  take<int32_t>(bytes, &at);
  take<int32_t>(bytes, &at);
  f.elements = take<int32_t>(bytes, &at);
  f.mat_points = take<int32_t>(bytes, &at);
  const int64_t count = take<int64_t>(bytes, &at);
  for (int32_t i = 0; i < f.elements; ++i) f.points.push_back(take<int32_t>(bytes, &at));
  while (at + 12 + sizeof(State) * static_cast<size_t>(count) <= bytes.size()) {
    StoredStep s;
    s.step = take<int32_t>(bytes, &at);
    s.time = take<double>(bytes, &at);
    for (int64_t k = 0; k < count; ++k) s.states.push_back(take<State>(bytes, &at));
    f.steps.push_back(std::move(s));
  }
  return f;
}

struct Tetrahedron {
  double volume;
  double centre[3];
  double vertices[4][3];
};

// The tetrahedra of material mat in the order of the native mesh
// "pre_geom" that the converter wrote: their volumes and centroids.
std::vector<Tetrahedron> tetrahedra(const std::string& pre_geom, int32_t mat) {
  std::istringstream in(pre_geom);
  std::string line;
  std::getline(in, line);  // GRID
  std::map<int32_t, std::vector<double>> nodes;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    int32_t n = 0;
    double x, y, z;
    if (!(row >> n) || n < 0) break;
    row >> x >> y >> z;
    nodes[n] = {x, y, z};
  }
  std::getline(in, line);  // CONC
  std::vector<Tetrahedron> list;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    int32_t number = 0, type = 0, material = 0, v[4];
    if (!(row >> number) || number < 0) break;
    row >> type >> material >> v[0] >> v[1] >> v[2] >> v[3];
    if (type != 304 || material != mat) continue;
    const std::vector<double>& a = nodes[v[0]];
    double e[3][3];
    for (int k = 1; k < 4; ++k)
      for (int c = 0; c < 3; ++c) e[k - 1][c] = nodes[v[k]][c] - a[c];
    const double det = e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                       e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                       e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
    Tetrahedron t{std::fabs(det) / 6.0, {0.0, 0.0, 0.0}, {}};
    for (int k = 0; k < 4; ++k)
      for (int c = 0; c < 3; ++c) {
        t.centre[c] += 0.25 * nodes[v[k]][c];
        t.vertices[k][c] = nodes[v[k]][c];
      }
    list.push_back(t);
  }
  return list;
}

std::vector<double> tetrahedron_volumes(const std::string& pre_geom, int32_t mat) {
  std::vector<double> volumes;
  for (const Tetrahedron& t : tetrahedra(pre_geom, mat)) volumes.push_back(t.volume);
  return volumes;
}

// The flux of the loop in every printed step.
std::vector<double> loop_fluxes(const std::string& output) {
  std::vector<double> flux;
  for (int32_t step = 0;; ++step) {
    const std::vector<double> row = flux_loop_table(output, step);
    if (row.size() != 1) break;
    flux.push_back(row[0]);
  }
  return flux;
}

// The histories of two runs agree, step by step from first, within what
// the Newton tolerance of the solves leaves open (NON_LINEAR_CONV 1e-4: some
// ten micro-tesla, and H to the differential reluctivity times that, at
// most a few A/m of the 5000 A/m of the peak).
void expect_same_histories(const StatesFile& a, const StatesFile& b, size_t b_first,
                           const std::string& what) {
  ASSERT_LE(a.steps.size() + b_first, b.steps.size()) << what;
  for (size_t k = 0; k < a.steps.size(); ++k) {
    const std::vector<State>& x = a.steps[k].states;
    const std::vector<State>& y = b.steps[k + b_first].states;
    ASSERT_EQ(x.size(), y.size()) << what;
    double db = 0.0, dh = 0.0, de = 0.0;
    for (size_t r = 0; r < x.size(); ++r) {
      db = std::fmax(db, std::fabs(x[r].b[0] - y[r].b[0]) + std::fabs(x[r].b[1] - y[r].b[1]));
      dh = std::fmax(dh, std::fabs(x[r].h[0] - y[r].h[0]) + std::fabs(x[r].h[1] - y[r].h[1]));
      de = std::fmax(de, std::fabs(x[r].energy - y[r].energy) / (1.0 + std::fabs(y[r].energy)));
    }
    EXPECT_LT(db, 2e-4) << what << ", step " << k;
    EXPECT_LT(dh, 5.0) << what << ", step " << k;
    EXPECT_LT(de, 1e-3) << what << ", step " << k;
  }
}

class RingCoreHysteresis : public JobFolderTest {
 protected:
  const std::string from = QVX_SOURCE_DIR "/examples/ring-core-hysteresis/";

  // The example's job with texts replaced, and its mesh, in the folder.
  void load_job(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::string job = read_text_file(from + "job.json");
    for (const auto& [old_text, new_text] : changes) {
      const size_t at = job.find(old_text);
      ASSERT_NE(at, std::string::npos) << old_text;
      job.replace(at, old_text.size(), new_text);
    }
    write_text_file(path("job.json"), job);
    write_text_file(path("pre_geom.msh"), read_text_file(from + "pre_geom.msh"));
  }

  // Runs the job on the given number of threads; its exit code.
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

// Two periods of 20 steps of 600 sin(2 pi 50 t) A. Over the second period
// every element runs round a closed loop; the trapezoid of H . dB over its
// stored steps is its loss density of the cycle, which the law's own sums
// (over sub-steps of DB_CAL) give within the difference of the two rules;
// the ring's loss, the loss densities times the volumes, is the energy the
// bar's current gives over the cycle, the integral of i dPhi of the loop
// round the ring's section (the air is linear and gives none back).
TEST_F(RingCoreHysteresis, ElementLoopsAddUpToTheEnergyOfACycle) {
  if (kSanitized) GTEST_SKIP() << "two periods of steps: run in the normal build";
  load_job({});
  ASSERT_EQ(run(4), 0) << read_text_file(path("stderr"));
  const StatesFile f = read_states(path("hysteresis_states"));
  ASSERT_EQ(f.steps.size(), 41u);
  ASSERT_EQ(f.mat_points, 0);
  const std::vector<double> volumes = tetrahedron_volumes(read_text_file(path("pre_geom")), 3);
  const size_t count = f.steps[0].states.size();
  ASSERT_EQ(volumes.size(), count);
  double ring_volume = 0.0;
  for (double v : volumes) ring_volume += v;
  EXPECT_NEAR(ring_volume, PI * (0.025 * 0.025 - 0.015 * 0.015) * 0.01, 1e-3 * ring_volume);

  double ring_loss = 0.0;
  for (size_t r = 0; r < count; ++r) {
    const State& start = f.steps[20].states[r];
    const State& end = f.steps[40].states[r];
    // The loop closes: B and H of the element return to where the cycle began.
    EXPECT_NEAR(end.b[0], start.b[0], 1e-5) << "record " << r;
    EXPECT_NEAR(end.b[1], start.b[1], 1e-5) << "record " << r;
    EXPECT_NEAR(end.h[0], start.h[0], 1e-2) << "record " << r;
    double area = 0.0, peak = 0.0;
    for (int32_t k = 21; k <= 40; ++k) {
      const State& a = f.steps[k - 1].states[r];
      const State& b = f.steps[k].states[r];
      for (int c = 0; c < 2; ++c) area += 0.5 * (a.h[c] + b.h[c]) * (b.b[c] - a.b[c]);
      peak = std::fmax(peak, std::hypot(b.b[0], b.b[1]));
    }
    const double loss = end.energy - start.energy;
    // A hysteresis loop, not a curve run up and down: a tenth of B_peak
    // times the coercive field at least (K = 400 A/m).
    EXPECT_GT(area, 0.1 * peak * 400.0) << "record " << r;
    EXPECT_NEAR(area, loss, 0.04 * loss) << "record " << r;
    ring_loss += loss * volumes[r];
  }
  const std::vector<double> flux = loop_fluxes(read_text_file(path("output")));
  ASSERT_EQ(flux.size(), 40u);
  double work = 0.0;
  for (int32_t k = 21; k <= 40; ++k) {
    const double i0 = 600.0 * std::sin(2.0 * PI * 50.0 * 0.001 * (k - 1));
    const double i1 = 600.0 * std::sin(2.0 * PI * 50.0 * 0.001 * k);
    work += 0.5 * (i0 + i1) * (flux[k - 1] - flux[k - 2]);
  }
  EXPECT_NEAR(std::fabs(work), ring_loss, 0.03 * ring_loss);

  // The averaging over the second period lists the ring's loss per second:
  // the energy the histories took in over the period, the loop areas times
  // the volumes, over the period's 20 ms.
  load_job(phases({{R"("OUTPUT_STEP_SET": [[1, 40, 1]])", R"("OUTPUT_STEP_SET": [[21, 40, 20]])"},
                   {R"("POST_DATA_FILE": "NONE")", R"("POST_DATA_FILE": "NONE", "AVERAGE": 1)"}},
                  false));
  ASSERT_EQ(run(4), 0) << read_text_file(path("stderr"));
  const Json::Value loss = row_of(output_json()["postData"]["ironLoss"]["ironLossData"], 3);
  ASSERT_EQ(loss["hysteresisLoss"].size(), 1u);
  const double q = loss["hysteresisLoss"][0].asDouble();
  EXPECT_NEAR(q * 0.02, ring_loss, 1e-9 * ring_loss);
  EXPECT_NEAR(q * 0.02, std::fabs(work), 0.03 * ring_loss);
  const std::vector<double> listed =
      values_after(read_text_file(path("output")), "Hysteresis loss of the Jiles-Atherton", 2);
  ASSERT_EQ(listed.size(), 1u) << read_text_file(path("output"));
  EXPECT_NEAR(listed[0], q, 1e-4 * q);
}

// Post-processing evaluates every stored step with the states the solve
// committed at it: the magnetic energy of the ring is the energy of its
// histories (the integral of H . dB, loss included) and its co-energy B . H
// less that; B at points is the field of the ring's magnetization
// M = B / mu0 - H of every element, dipoles M dV at the points of the
// element's integration rule, which an azimuthal magnetization, as of
// a toroid, leaves next to nothing of outside the iron; the bar's field
// pulls the ring the same way all round, so its net force vanishes. A
// post-processing run alone gives the same results on 1 and 4 threads.
TEST_F(RingCoreHysteresis, PostProcessingTakesTheStatesOfEachStoredStep) {
  constexpr double MU0 = 4e-7 * PI;
  const double points[4][3] = {
      {0.05, 0.05, 0.05}, {0.07, 0.05, 0.05}, {0.05, 0.05, 0.08}, {0.05, 0.02, 0.05}};
  std::vector<std::pair<std::string, std::string>> changes = steps(kSteps);
  changes.push_back({R"("MAGNETIC_ENERGY": 1,)",
                     R"("MAGNETIC_ENERGY": 1, "FORCE_NODAL": {"TYPE": 1},
      "B_INTEG": {"POINTS": [[0.05, 0.05, 0.05], [0.07, 0.05, 0.05], [0.05, 0.05, 0.08],
                             [0.05, 0.02, 0.05]], "MAT_IDS": [3]}, )"});
  load_job(changes);
  ASSERT_EQ(run(4), 0) << read_text_file(path("stderr"));
  const StatesFile f = read_states(path("hysteresis_states"));
  ASSERT_EQ(f.steps.size(), static_cast<size_t>(kSteps + 1));
  const std::vector<Tetrahedron> ring = tetrahedra(read_text_file(path("pre_geom")), 3);
  ASSERT_EQ(ring.size(), f.steps[0].states.size());
  const Json::Value solved = output_json()["postData"];
  const Json::Value energy = row_of(solved["magneticEnergy"]["magneticEnergyData"], 3);
  const Json::Value force = row_of(solved["forceNodal"]["forceNodalData"], 3);
  const Json::Value& b_integ = solved["binteg"]["magneticDensity"];
  ASSERT_EQ(energy["energy"].size(), static_cast<size_t>(kSteps));
  ASSERT_EQ(b_integ.size(), static_cast<size_t>(kSteps));
  for (int32_t k = 1; k <= kSteps; ++k) {
    const std::vector<State>& states = f.steps[static_cast<size_t>(k)].states;
    double W = 0.0, Wc = 0.0, mu0_m_peak = 0.0;
    double field[4][3] = {}, scale[4] = {};
    for (size_t r = 0; r < ring.size(); ++r) {
      const State& x = states[r];
      const double bh = x.b[0] * x.h[0] + x.b[1] * x.h[1] + x.bz * x.hz;
      W += x.energy * ring[r].volume;
      Wc += (bh - x.energy) * ring[r].volume;
      // The ring's frame: its first two axes are the model's y and z, the
      // third (linear, M = 0) the model's x.
      const double m[3] = {0.0, x.b[0] / MU0 - x.h[0], x.b[1] / MU0 - x.h[1]};
      mu0_m_peak = std::fmax(mu0_m_peak, MU0 * std::hypot(m[1], m[2]));
      // The default five-point rule of tetrahedra: the centre (weight -4/5
      // of the volume) and the points a third of the way from it to each
      // vertex (barycentric 1/2, 1/6, 1/6, 1/6; 9/20 each), whatever the
      // order of the nodes.
      for (int q = 0; q < 5; ++q) {
        double at[3];
        for (int c = 0; c < 3; ++c)
          at[c] = q == 0 ? ring[r].centre[c]
                         : 4.0 * ring[r].centre[c] / 6.0 + ring[r].vertices[q - 1][c] / 3.0;
        const double dv = (q == 0 ? -0.8 : 0.45) * ring[r].volume;
        for (int p = 0; p < 4; ++p) {
          double R[3], r2 = 0.0, pr = 0.0;
          for (int c = 0; c < 3; ++c) {
            R[c] = points[p][c] - at[c];
            r2 += R[c] * R[c];
            pr += MU0 * m[c] * dv * R[c];
          }
          const double d = std::sqrt(r2);
          for (int c = 0; c < 3; ++c) {
            const double term =
                (3.0 * pr * R[c] / (r2 * r2 * d) - MU0 * m[c] * dv / (r2 * d)) / (4.0 * PI);
            field[p][c] += term;
            scale[p] += std::fabs(term);
          }
        }
      }
    }
    const Json::ArrayIndex i = static_cast<Json::ArrayIndex>(k - 1);
    EXPECT_NEAR(energy["energy"][i].asDouble(), W, 1e-9 * W) << "step " << k;
    EXPECT_NEAR(energy["coenergy"][i].asDouble(), Wc, 1e-9 * W) << "step " << k;
    const double F = std::sqrt(std::pow(force["forceX"][i].asDouble(), 2) +
                               std::pow(force["forceY"][i].asDouble(), 2) +
                               std::pow(force["forceZ"][i].asDouble(), 2));
    // Against the energy over the ring's inner radius, the size of the
    // force on one side of it.
    EXPECT_LT(F, 1e-2 * W / 0.015) << "step " << k;
    const char* axes[3] = {"bx", "by", "bz"};
    for (int p = 0; p < 4; ++p)
      for (int c = 0; c < 3; ++c) {
        const double value = b_integ[i][axes[c]][static_cast<Json::ArrayIndex>(p)].asDouble();
        EXPECT_NEAR(value, field[p][c], 1e-9 * scale[p]) << "step " << k << " point " << p;
        EXPECT_LT(std::fabs(value), 1e-3 * mu0_m_peak) << "step " << k << " point " << p;
      }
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
}

// Post-processing refuses to evaluate a stored step without the states of
// exactly that step: without the file, and with the file of a later, shorter
// solve of the same model, which lacks the steps after its last.
TEST_F(RingCoreHysteresis, PostProcessingNeedsTheStatesOfEveryStep) {
  const std::vector<std::pair<std::string, std::string>> changes = steps(4);
  load_job(changes);
  ASSERT_EQ(run(4), 0) << read_text_file(path("stderr"));
  const std::string solutions = read_text_file(path("solutions"));
  const std::string states = read_text_file(path("hysteresis_states"));

  std::remove(path("hysteresis_states").c_str());
  load_job(phases(changes, false));
  EXPECT_NE(run(4), 0);
  EXPECT_NE(read_text_file(path("stderr"))
                .find("file hysteresis_states cannot be opened: rerun the solve"),
            std::string::npos)
      << read_text_file(path("stderr"));

  write_text_file(path("hysteresis_states"), states);
  load_job(phases(steps(2), true));
  ASSERT_EQ(run(4), 0) << read_text_file(path("stderr"));
  write_text_file(path("solutions"), solutions);
  load_job(phases(changes, false));
  EXPECT_NE(run(4), 0);
  EXPECT_NE(read_text_file(path("stderr"))
                .find("Step 3 of file hysteresis_states cannot be read"),
            std::string::npos)
      << read_text_file(path("stderr"));
}

// The histories are the elements' own, whichever thread evaluates them:
// 1, 3 and 4 threads give the same histories through the first turn of the
// field (step 6) and the zero crossing of the current (step 10; the
// sanitizer build goes to step 4). The
// parallel assembly adds the threads' parts in another order for another
// team, so the solves agree to their tolerance, not bit for bit.
TEST_F(RingCoreHysteresis, ThreadCountDoesNotChangeTheHistories) {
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

// A continuation from a stored step half-way (DATA_TYPE 3) takes the states of that
// step from "old_hysteresis_states" and walks the same histories on; without
// the file it ends naming it, and an altered file is refused.
TEST_F(RingCoreHysteresis, ContinuationGoesOnWithTheStoredHistories) {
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
                .find("copy the file hysteresis_states of the stored "
                      "run to old_hysteresis_states"),
            std::string::npos)
      << read_text_file(path("stderr"));

  write_text_file(path("old_hysteresis_states"), read_text_file(path("hysteresis_states")));
  load_job(continued);
  ASSERT_EQ(run(4), 0) << read_text_file(path("stderr"));
  const StatesFile part = read_states(path("hysteresis_states"));
  ASSERT_EQ(part.steps.size(), static_cast<size_t>(kSteps - kFrom + 1));
  expect_same_histories(part, whole, kFrom, "continued from step " + std::to_string(kFrom));

  // A states file altered after its run is refused before it is used.
  std::string other = read_text_file(path("old_hysteresis_states"));
  const int32_t one = 1;
  std::memcpy(&other[SEAL_BYTES + 12], &one, sizeof one);
  write_text_file(path("old_hysteresis_states"), other);
  load_job(continued);
  EXPECT_NE(run(4), 0);
  EXPECT_NE(read_text_file(path("stderr")).find("old_hysteresis_states"), std::string::npos)
      << read_text_file(path("stderr"));
}

}  // namespace
