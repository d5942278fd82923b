// Growth of the radix-2 FFT, the chirp-z transform of arbitrary (prime)
// lengths and the radix-4 complex DFT; each should fit O(n log n).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "basic/fft.h"

static std::vector<double> signal_of(int64_t n) {
  std::vector<double> x(2 * n);
  for (int64_t i = 0; i < 2 * n; ++i) x[i] = std::sin(0.37 * i);
  return x;
}

static void BM_FftTransform(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  _FFT_PLAN plan = {};
  fft_init(&plan, n);
  std::vector<double> x = signal_of(n);
  for (auto _ : state) {
    fft_transform(&plan, 0, x.data());
    fft_transform(&plan, 1, x.data());
    benchmark::DoNotOptimize(x.data());
  }
  fft_free(&plan);
  state.SetComplexityN(n);
}
BENCHMARK(BM_FftTransform)->RangeMultiplier(4)->Range(64, 1 << 18)->Complexity(benchmark::oNLogN);

// Lengths just above powers of two (primes among them) are the dearest case:
// the convolution length is nearly four times n.
static void BM_ChirpZ(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  _FFT_PLAN plan = {};
  fft_work = &plan;
  setup_chirp_z(n, n);
  std::vector<double> x = signal_of(n);
  // Forward then reverse, so that repeated runs keep the values' scale (no
  // drift into subnormals).
  for (auto _ : state) {
    chirp_z_transform(0, x.data());
    chirp_z_transform(1, x.data());
    benchmark::DoNotOptimize(x.data());
  }
  free_chirp_z();
  fft_work = nullptr;
  state.SetComplexityN(n);
}
BENCHMARK(BM_ChirpZ)
    ->Arg(67)
    ->Arg(257)
    ->Arg(1031)
    ->Arg(4099)
    ->Arg(16411)
    ->Arg(65537)
    ->Arg(262147)
    ->Complexity(benchmark::oNLogN);

static void BM_ComplexDft(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  std::vector<int32_t> ip(2 + static_cast<size_t>(std::sqrt(n)) + 1, 0);
  std::vector<double> w(n / 2 + 1);
  const std::vector<double> input = signal_of(n);
  std::vector<double> x(input.size());
  // Unscaled transforms grow the values; each run starts from the input.
  for (auto _ : state) {
    std::copy(input.begin(), input.end(), x.begin());
    complex_dft(2 * n, -1, x.data(), ip.data(), w.data());
    benchmark::DoNotOptimize(x.data());
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_ComplexDft)->RangeMultiplier(4)->Range(64, 1 << 18)->Complexity(benchmark::oNLogN);

BENCHMARK_MAIN();
