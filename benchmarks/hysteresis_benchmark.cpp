// Cost of one hysteresis update per evaluation point: a point walks from
// its stored state to a new flux density and returns H with its tangent,
// as a Gauss point does once per nonlinear step. Each point owns its
// history (Jiles-Atherton: 4 doubles in the plane, 8 with the third axis
// and the energy sums in the element store; play model: one state vector
// per hysteron), so the threads share only read-only model data and
// the parallel rate should approach the serial rate times the thread
// count: "ratio_to_linear" is the measured speed-up divided by the thread
// count (1 is the bound), "bytes_per_point" the history a point keeps.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/gauss_points.h"
#include "mesh/mesh_records.h"
#include "property/jiles_atherton.h"
#include "property/jiles_atherton_state.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "property/play_model.h"
#include "property/play_model_law.h"
#include "property/play_model_state.h"

namespace {

constexpr int32_t POINTS = 1 << 14;

// Flux density of point p at step s: a rotating-and-pulsing field, each
// point with its own phase, so that histories differ.
void flux(int32_t p, int32_t s, double b[2]) {
  const double phase = 0.37 * p + 0.05 * s;
  b[0] = 1.3 * std::sin(phase);
  b[1] = 0.6 * std::sin(1.7 * phase + 0.4);
}

template <class Kernel>
void run(benchmark::State& state, Kernel& kernel, double bytes_per_point) {
  const int32_t threads = static_cast<int32_t>(state.range(0));
  int32_t step = 0;
  auto pass = [&](int32_t team_size) {
    double total = 0.0;
#pragma omp parallel num_threads(team_size) reduction(+ : total)
    {
      const int32_t team = omp_get_num_threads();
      const int32_t t = omp_get_thread_num();
      const int32_t chunk = (POINTS + team - 1) / team;
      const int32_t first = std::min(t * chunk, POINTS);
      const int32_t last = std::min((t + 1) * chunk, POINTS);
      for (int32_t p = first; p < last; ++p) total += kernel(t, p, step);
    }
    ++step;
    return total;
  };
  // The first pass leaves the demagnetised state (a long walk); the
  // serial rate of the ratio is measured on a later, typical pass.
  benchmark::DoNotOptimize(pass(1));
  const double t0 = omp_get_wtime();
  benchmark::DoNotOptimize(pass(1));
  const double serial = omp_get_wtime() - t0;
  double parallel_time = 0.0;
  int64_t passes = 0;
  for (auto _ : state) {
    const double start = omp_get_wtime();
    benchmark::DoNotOptimize(pass(threads));
    parallel_time += omp_get_wtime() - start;
    ++passes;
  }
  const double per_pass = parallel_time / static_cast<double>(passes);
  state.counters["ns_per_point"] = 1e9 * per_pass / POINTS;
  state.counters["ratio_to_linear"] = serial / per_pass / threads;
  state.counters["bytes_per_point"] = bytes_per_point;
  state.SetItemsProcessed(passes * POINTS);
}

void BM_JilesAthertonUpdate(benchmark::State& state) {
  _JA_PARAMETERS p{};
  p.ms_x = p.ms_y = 1.6e6;
  p.k_x = p.k_y = 400.0;
  p.c_x = p.c_y = 0.2;
  p.a_x = p.a_y = 1100.0;
  p.alpha_x = p.alpha_y = 1e-4;
  p.mu_z = 1.2566370614359173e-06;
  p.db_cal = static_cast<double>(state.range(1)) * 1e-3;
  std::vector<_JA_STEP> states(POINTS, _JA_STEP{});
  auto kernel = [&](int32_t, int32_t point, int32_t step) {
    double b[2], dmdb[4];
    flux(point, step, b);
    _JA_STEP& s = states[static_cast<size_t>(point)];
    jiles_atherton_advance(&p, b, &s, dmdb, nullptr);
    return s.h_x + dmdb[0];
  };
  run(state, kernel, 4 * sizeof(double));
}

// The same update through the element state store, as the solve runs it:
// the kind-6 callback of one element per point (one state per element,
// MAT_POINTS 0), committing, with H and the global 3 x 3 tangent.
// "bytes_per_point" is then the store's memory per element: its record and
// the element's place in the layout.
void BM_JilesAthertonElementStore(benchmark::State& state) {
  static _JA_PARAMETERS p{};
  p.ms_x = p.ms_y = 1.6e6;
  p.k_x = p.k_y = 400.0;
  p.c_x = p.c_y = 0.2;
  p.a_x = p.a_y = 1100.0;
  p.alpha_x = p.alpha_y = 1e-4;
  p.mu_z = 1.2566370614359173e-06;
  p.db_cal = static_cast<double>(state.range(1)) * 1e-3;
  static _MAGNETIC_PROPERTY law{};
  law.kind = MAGNETIC_JILES_ATHERTON;
  law.payload = &p;
  static _MAT_PROPERTY material{};
  material.mat_id = 1;
  material.magnetic = &law;
  static _V_ELEMENT_TYPE type{};
  std::vector<_V_ELEMENT> elements(POINTS, _V_ELEMENT{});
  for (_V_ELEMENT& e : elements) {
    e.type = &type;
    e.material.property = &material;
  }
  const int32_t saved = mat_points;
  mat_points = 0;
  allocate_jiles_atherton_state(POINTS, elements.data());
  set_jiles_atherton_update_mode(1);
  auto kernel = [&](int32_t, int32_t point, int32_t step) {
    double b[2], H[3], T[9];
    flux(point, step, b);
    const double B[3] = {b[0], b[1], 0.0};
    jiles_atherton_h_and_tensor(B, &elements[static_cast<size_t>(point)], 0.0, 0.0, 0.0, H, T);
    return H[0] + T[0];
  };
  run(state, kernel, sizeof(_JA_STATE) + sizeof(int64_t) + sizeof(int32_t));
  set_jiles_atherton_update_mode(0);
  free_jiles_atherton_state();
  mat_points = saved;
}

void BM_PlayModelUpdate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(1));
  PlayModel2d model(1, 2, 1, 2.0, 100.0, n);
  for (int i = 0; i < n; ++i) {
    PlayHysteron* h = model.getHysteron(i);
    std::vector<double> y(static_cast<size_t>(h->noPoints));
    for (int k = 0; k < h->noPoints; ++k) {
      const double s = -h->BsMinusZeta + 2.0 * k * h->dZeta;
      y[static_cast<size_t>(k)] = i == 0 ? 300.0 * s : -40.0 * std::tanh(2.0 * s) / n;
    }
    fill_standard_shape_table(h, 0, y.data());
  }
  model.allocateThreadWork(omp_get_max_threads());
  model.allocateAngleWeights(omp_get_max_threads());
  std::vector<double> histories(static_cast<size_t>(POINTS) * 2 * n, 0.0);
  auto kernel = [&](int32_t thread, int32_t point, int32_t step) {
    double x[2], y[2], T[9];
    flux(point, step, x);
    double* history = &histories[static_cast<size_t>(point) * 2 * n];
    model.copyStatesIn(thread, history);
    model.evaluate(thread, x, y);
    model.differentialTensor(thread, x, y, T);
    model.copyStatesOut(thread, history);
    return y[0] + T[0];
  };
  run(state, kernel, 2.0 * n * sizeof(double));
}

// The play-model update through the element state store, as the solve
// runs it: the kind-7 callback of one element per point, committing, with
// H and the global 3 x 3 tangent. "bytes_per_point" is the store's memory
// per element: its record, its hysteron states and its place in the layout.
void BM_PlayModelElementStore(benchmark::State& state) {
  const int n = static_cast<int>(state.range(1));
  PlayModel2d model(1, 2, 1, 2.0, 100.0, n);
  for (int i = 0; i < n; ++i) {
    PlayHysteron* h = model.getHysteron(i);
    std::vector<double> y(static_cast<size_t>(h->noPoints));
    for (int k = 0; k < h->noPoints; ++k) {
      const double s = -h->BsMinusZeta + 2.0 * k * h->dZeta;
      y[static_cast<size_t>(k)] = i == 0 ? 300.0 * s : -40.0 * std::tanh(2.0 * s) / n;
    }
    fill_standard_shape_table(h, 0, y.data());
  }
  model.allocateThreadWork(omp_get_max_threads());
  model.allocateAngleWeights(omp_get_max_threads());
  static _PLAY_PARAMETERS p{};
  p.mu_z = 1.2566370614359173e-06;
  p.db_cal = 0.05;
  p.db_factor = 1.0;
  p.model = &model;
  static _MAGNETIC_PROPERTY law{};
  law.kind = MAGNETIC_PLAY_MODEL;
  law.payload = &p;
  static _MAT_PROPERTY material{};
  material.mat_id = 1;
  material.magnetic = &law;
  static _V_ELEMENT_TYPE type{};
  std::vector<_V_ELEMENT> elements(POINTS, _V_ELEMENT{});
  for (_V_ELEMENT& e : elements) {
    e.type = &type;
    e.material.property = &material;
  }
  const int32_t saved = mat_points;
  mat_points = 0;
  allocate_play_model_state(POINTS, elements.data());
  set_play_model_update_mode(1);
  auto kernel = [&](int32_t, int32_t point, int32_t step) {
    double b[2], H[3], T[9];
    flux(point, step, b);
    const double B[3] = {b[0], b[1], 0.0};
    play_model_h_and_tensor(B, &elements[static_cast<size_t>(point)], 0.0, 0.0, 0.0, H, T);
    return H[0] + T[0];
  };
  run(state, kernel,
      sizeof(_PLAY_STATE) + 2.0 * n * sizeof(double) + 2 * sizeof(int64_t) + 2 * sizeof(int32_t));
  set_play_model_update_mode(0);
  free_play_model_state();
  mat_points = saved;
}

}  // namespace

// Threads; DB_CAL in mT (50 mT: about one sub-step per update here).
BENCHMARK(BM_JilesAthertonUpdate)
    ->Args({1, 50})
    ->Args({2, 50})
    ->Args({4, 50})
    ->Args({1, 5})
    ->UseRealTime();
// Threads; DB_CAL in mT.
BENCHMARK(BM_JilesAthertonElementStore)
    ->Args({1, 50})
    ->Args({4, 50})
    ->Args({1, 5})
    ->Args({4, 5})
    ->UseRealTime();
// Threads; hysterons.
BENCHMARK(BM_PlayModelUpdate)
    ->Args({1, 32})
    ->Args({2, 32})
    ->Args({4, 32})
    ->Args({1, 128})
    ->Args({4, 128})
    ->UseRealTime();
// Threads; hysterons (sub-steps of 50 mT).
BENCHMARK(BM_PlayModelElementStore)->Args({1, 32})->Args({4, 32})->UseRealTime();
BENCHMARK_MAIN();
