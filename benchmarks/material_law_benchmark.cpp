// Cost of one material-law evaluation (H and dH/dB) per kind, serial and
// across the OpenMP team as parallel assembly calls them. The laws keep
// everything per call, so the parallel rate should approach the serial
// rate times the thread count; "ratio_to_linear" is the measured speed-up
// divided by the thread count (1 is the bound).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "mesh/mesh_records.h"
#include "property/bh_curve.h"
#include "property/mat_property.h"
#include "property/packing.h"

namespace {

// Times a material law by evaluating it over a fixed set of flux points, first once on the calling
// thread and then repeatedly on an OpenMP team. The struct builds one material with its curve,
// frame and element; run_law creates it, splits the points over the team and turns the times into
// counters. The team shares that one case read-only. The case holds pointers into its own members
// (curve into h, b and w; payload to curve and frame), so it must stay where it was constructed
// and not be copied.
struct _LAW_CASE {
  _MAT_PROPERTY material{};
  _V_ELEMENT element{};
  std::vector<double> h{0, 100, 200, 400, 1000, 5000, 20000};
  std::vector<double> b{0, 0.8, 1.2, 1.45, 1.6, 1.8, 2.0};
  std::vector<double> w = std::vector<double>(7, 0.0);
  _BH_CURVE curve{};
  _COORDINATE_SYSTEM frame{};

  explicit _LAW_CASE(int32_t kind) {
    // The 7 is the length of h, b and w and has to change with them.
    curve = {1, 7, h.data(), b.data(), nullptr, w.data()};
    bh_curve_coenergy_table(&curve);
    const double ex[3] = {1.0, 1.0, 0.0}, ez[3] = {0.0, 0.3, 1.0};
    frame.type = COORDINATE_CARTESIAN;
    set_coordinate_axes(&frame, ex, ez);
    material.magnetic = create_magnetic_property(kind);
    void* payload = material.magnetic->payload;
    if (kind == MAGNETIC_BH_CURVE) static_cast<_CURVE_REF*>(payload)->curve = &curve;
    if (kind == MAGNETIC_PACKING) {
      auto* P = static_cast<_PACKING*>(payload);
      P->factor = 0.95;
      P->coordinate = &frame;
      P->direction[2] = 1.0;
      P->curve.curve = &curve;
    }
    if (kind == MAGNETIC_ORTHOTROPIC) {
      auto* o = static_cast<_ORTHOTROPIC_BH*>(payload);
      o->coordinate = &frame;
      o->curve_x.curve = &curve;
      o->mu_y = 100 * MU0;
      o->mu_z = 10 * MU0;
    }
    element.material.property = &material;
  }
  ~_LAW_CASE() {
    // The frame is a member of this struct, not a heap block, so the payload lets go of it before
    // the property is freed.
    if (material.magnetic->kind == MAGNETIC_PACKING)
      static_cast<_PACKING*>(material.magnetic->payload)->coordinate = nullptr;
    free_magnetic_property(material.magnetic);
    std::free(material.magnetic);
  }
};

constexpr int32_t POINTS = 1 << 16;

std::vector<double> flux_points() {
  std::vector<double> B(3 * POINTS);
  // Each component stays within 1.1, so the magnitude of B is at most 1.1 * sqrt(3) = 1.91, below
  // the curve's last point at 2.0.
  for (int32_t i = 0; i < 3 * POINTS; ++i) B[i] = 1.1 * std::sin(0.731 * i + 0.2);
  return B;
}

// Sum of every output so that no evaluation is optimised away.
double evaluate(const _LAW_CASE& c, const double* B, int32_t first, int32_t last) {
  double sum = 0.0;
  double H[3], T[9];
  for (int32_t p = first; p < last; ++p) {
    c.material.magnetic->h_and_tensor(B + 3 * p, &c.element, 0, 0, 0, H, T);
    sum += H[0] + T[4];
  }
  return sum;
}

void run_law(benchmark::State& state, int32_t kind) {
  _LAW_CASE c(kind);
  const std::vector<double> B = flux_points();
  const int32_t threads = static_cast<int32_t>(state.range(0));
  // Serial rate of the same points, measured in this run, for the ratio.
  const double t0 = omp_get_wtime();
  benchmark::DoNotOptimize(evaluate(c, B.data(), 0, POINTS));
  const double serial = omp_get_wtime() - t0;
  double parallel_time = 0.0;
  int64_t passes = 0;
  for (auto _ : state) {
    const double start = omp_get_wtime();
    double total = 0.0;
#pragma omp parallel num_threads(threads) reduction(+ : total)
    {
      // The runtime may grant fewer threads than requested, so the split uses the actual team
      // size.
      const int32_t team = omp_get_num_threads();
      const int32_t t = omp_get_thread_num();
      // Rounded up so that no point is left over: a team of 3 gets chunks of 21846, and the last
      // range, 43692 to 65538, is cut to 65536.
      const int32_t chunk = (POINTS + team - 1) / team;
      const int32_t first = std::min(t * chunk, POINTS);
      const int32_t last = std::min((t + 1) * chunk, POINTS);
      total += evaluate(c, B.data(), first, last);
    }
    benchmark::DoNotOptimize(total);
    // The time includes starting the team and the reduction, not just the evaluations.
    parallel_time += omp_get_wtime() - start;
    ++passes;
  }
  const double per_pass = parallel_time / static_cast<double>(passes);
  state.counters["ns_per_point"] = 1e9 * per_pass / POINTS;
  // For example, 8 ms serial and 2.5 ms per pass on 4 threads give 3.2 / 4 = 0.8.
  state.counters["ratio_to_linear"] = serial / per_pass / threads;
  state.SetItemsProcessed(passes * POINTS);
}

void BM_IsotropicCurveLaw(benchmark::State& state) { run_law(state, MAGNETIC_BH_CURVE); }
void BM_PackingLaw(benchmark::State& state) { run_law(state, MAGNETIC_PACKING); }
void BM_OrthotropicLaw(benchmark::State& state) { run_law(state, MAGNETIC_ORTHOTROPIC); }

}  // namespace

// Arg is the thread count; wall time is used because the default CPU time counts only the main
// thread.
BENCHMARK(BM_IsotropicCurveLaw)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();
BENCHMARK(BM_PackingLaw)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();
BENCHMARK(BM_OrthotropicLaw)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();
BENCHMARK_MAIN();
