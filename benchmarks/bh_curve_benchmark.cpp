// Evaluations per second of the B-H curve laws at the integration points of
// a nonlinear assembly: the isotropic tensor for tables of growing length,
// the two-dimensional vector tensor, and the parallel evaluation of one
// curve by all threads, with its ratio to perfect scaling (the bound:
// threads x the serial rate measured in the same run).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "property/aniso2d_law.h"

namespace {

// A smooth saturating table of n points: B = 2 tanh(H / 2000).
struct Table {
  std::vector<double> h, b, w;
  _BH_CURVE curve{};
  explicit Table(int32_t n) : h(n), b(n), w(n) {
    for (int32_t k = 0; k < n; ++k) {
      h[k] = 50000.0 * k * k / ((n - 1.0) * (n - 1.0));
      b[k] = 2.0 * std::tanh(h[k] / 2000.0) + 1.2566370614359173e-06 * h[k];
    }
    curve = {1, n, h.data(), b.data(), nullptr, w.data()};
    bh_curve_coenergy_table(&curve);
  }
};

// Flux densities that wander over the table as an iteration's would.
double sweep(int64_t i) { return 2.3 * std::fabs(std::sin(1e-3 * static_cast<double>(i))); }

void BM_IsotropicTensor(benchmark::State& state) {
  Table t(static_cast<int32_t>(state.range(0)));
  double h[3], tensor[9], sum = 0.0;
  int64_t i = 0;
  for (auto _ : state) {
    const double beta = sweep(i++);
    const double b[3] = {0.6 * beta, -0.64 * beta, 0.48 * beta};
    bh_curve_h_and_tensor(&t.curve, b, h, tensor);
    sum += tensor[0];
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IsotropicTensor)->Arg(16)->Arg(64)->Arg(256);

void BM_VectorTensor(benchmark::State& state) {
  const int32_t n_b = 20, n_theta = 19;
  std::vector<double> b(n_b);
  std::vector<std::vector<double>> hr(n_theta, std::vector<double>(n_b)), ht = hr;
  std::vector<double*> hr_rows, ht_rows;
  for (int32_t j = 0; j < n_b; ++j) b[j] = 0.1 * j;
  for (int32_t k = 0; k < n_theta; ++k) {
    for (int32_t j = 1; j < n_b; ++j) {
      hr[k][j] = (100.0 + 10.0 * k) * b[j] * (1 + b[j] * b[j]);
      ht[k][j] = (k == 0 || k == n_theta - 1) ? 0.0 : 5.0 * b[j];
    }
    hr_rows.push_back(hr[k].data());
    ht_rows.push_back(ht[k].data());
  }
  _BH_CURVE_2D curve{1,
                     n_b,
                     n_theta,
                     1.5707963267948966 / (n_theta - 1),
                     hr_rows.data(),
                     ht_rows.data(),
                     b.data(),
                     hr[0][1] / b[1],
                     hr[n_theta - 1][1] / b[1]};
  _ANISO2D_PARAMETERS law{};
  law.coordinate = &global_coordinate;
  law.curve_2d = &curve;
  law.mu_z = 1.2566370614359173e-06;
  double h[3], tensor[9], sum = 0.0;
  int64_t i = 0;
  for (auto _ : state) {
    const double beta = sweep(i);
    const double angle = 0.37 * static_cast<double>(i++);
    const double bv[3] = {beta * std::cos(angle), beta * std::sin(angle), 0.01};
    aniso2d_h_and_tensor_at(&law, bv, nullptr, h, tensor);
    sum += tensor[0];
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VectorTensor);

// One pass of count evaluations, split into contiguous thread blocks as
// the assembly splits its elements; returns seconds.
double pass(const _BH_CURVE* curve, int64_t count, int threads, std::vector<double>* sums) {
  const auto start = std::chrono::steady_clock::now();
#pragma omp parallel num_threads(threads)
  {
    const int nt = omp_get_num_threads(), t = omp_get_thread_num();
    const int64_t chunk = (count + nt - 1) / nt;
    const int64_t end = std::min((t + 1) * chunk, count);
    double h[3], tensor[9], sum = 0.0;
    for (int64_t i = t * chunk; i < end; ++i) {
      const double beta = sweep(i);
      const double b[3] = {0.6 * beta, -0.64 * beta, 0.48 * beta};
      bh_curve_h_and_tensor(curve, b, h, tensor);
      sum += tensor[0];
    }
    (*sums)[t] = sum;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ParallelIsotropicTensor(benchmark::State& state) {
  Table t(64);
  const int threads = static_cast<int>(state.range(0));
  const int64_t count = 1 << 20;
  std::vector<double> sums(static_cast<size_t>(threads));
  double serial = 0.0, parallel = 0.0;
  for (auto _ : state) {
    serial += pass(&t.curve, count, 1, &sums);
    parallel += pass(&t.curve, count, threads, &sums);
  }
  benchmark::DoNotOptimize(sums);
  state.counters["parallel_per_second"] =
      static_cast<double>(count) * static_cast<double>(state.iterations()) / parallel;
  // Speed-up over the serial pass of the same run, and its ratio to the
  // bound of perfect scaling.
  state.counters["speedup"] = serial / parallel;
  state.counters["ratio_to_bound"] = serial / parallel / threads;
}
BENCHMARK(BM_ParallelIsotropicTensor)->Arg(2)->Arg(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
