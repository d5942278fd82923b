// Benchmark: the flux density of 1,000 coil elements at 1,000,000 points
// (coil_entries_field) on 16 threads, against the same evaluation on one
// thread measured in the same run on a sixteenth of the points (the cost per
// element-point pair does not depend on the point count). The bound is
// linear scaling: ratio = one-thread time per pair / (16 x the 16-thread
// time per pair), 1.0 perfect. The elements are a mix that a winding model
// holds: 400 thick bars (closed form: every point lies well within the
// line-approximation limit), 300 filament arcs and 300 filament loops, in a
// 1 m box of points around them.
//
// BM_CoilKindCost: one thread, 20,000 points near one element of each kind
// (within a few widths of it), the time per pair of each kind: the thick
// loop and arc integrate their section over the azimuth and cost the most.
// QVX_COIL_BENCH_POINTS overrides the point count of BM_CoilField.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "source/coil/coil_elements.h"
#include "source/coil/coil_field.h"

namespace {

int64_t point_count() {
  const char* text = std::getenv("QVX_COIL_BENCH_POINTS");
  return text != nullptr ? std::max<int64_t>(16, std::atoll(text)) : 1000000;
}

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A deterministic spread of n points in [-0.5, 0.5]^3.
std::vector<double> box_points(int64_t n, double half) {
  std::vector<double> p(3 * n);
  uint64_t s = 12345;
  for (double& v : p) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    v = half * (2.0 * static_cast<double>(s >> 11) / 9007199254740992.0 - 1.0);
  }
  return p;
}

struct ElementList {
  std::vector<std::unique_ptr<COIL_ELEMENT>> owned;
  std::vector<_FIELD_PARAMETER> entries;
  std::vector<int32_t> types;
  void add(COIL_ELEMENT* e, int32_t type) {
    owned.emplace_back(e);
    entries.push_back({e, &global_coordinate, 0, 0, 0, 0});
    types.push_back(type);
  }
};

ElementList mixed_elements() {
  ElementList list;
  for (int i = 0; i < 1000; ++i) {
    const double t = 0.37 * i, x = 0.3 * std::sin(t), y = 0.3 * std::cos(1.3 * t),
                 z = 0.3 * std::sin(0.7 * t);
    if (i % 10 < 4) {
      auto* g = new GENERAL_CURRENT_ELEMENT();
      g->current = 100;
      const double s[3] = {x, y, z}, e[3] = {x + 0.05, y + 0.02, z - 0.03};
      for (int k = 0; k < 3; ++k) {
        g->start[k] = s[k];
        g->end[k] = e[k];
      }
      g->w1[2] = 0.005;
      g->w2[1] = 0.004;
      g->w2[0] = -0.002;
      complete_gce_geometry(g);
      list.add(g, COIL_TYPE_GCE);
    } else if (i % 10 < 7) {
      auto* a = new FARC_ELEMENT();
      a->current = 100;
      a->center[0] = x;
      a->center[1] = y;
      a->center[2] = z;
      a->radius = 0.05;
      a->alpha = t;
      a->beta = 0.5 * t;
      a->phi1 = 0.0;
      a->phi2 = 1.5;
      list.add(a, COIL_TYPE_FARC);
    } else {
      auto* l = new Z_SYMMETRIC_LOOP();
      l->current = 100;
      l->radius = 0.05 + 0.1 * std::fabs(x);
      l->center_z = z;
      list.add(l, COIL_TYPE_LOOP);
    }
  }
  return list;
}

double run(const ElementList& list, const std::vector<double>& points, int64_t n, int threads,
           std::vector<double>& b) {
  const auto start = std::chrono::steady_clock::now();
  coil_entries_field(list.entries.data(), list.types.data(),
                     static_cast<int32_t>(list.types.size()), n, points.data(), nullptr, b.data(),
                     threads);
  return seconds(start);
}

void BM_CoilField(benchmark::State& state) {
  const ElementList list = mixed_elements();
  const int64_t n = point_count();
  const std::vector<double> points = box_points(n, 0.5);
  std::vector<double> b(3 * n);
  const int64_t n1 = n / 16;
  double t16 = 0.0, t1 = 0.0;
  for (auto _ : state) {
    t16 = run(list, points, n, 16, b);
    t1 = run(list, points, n1, 1, b);
  }
  const double pairs16 = 1000.0 * n, pairs1 = 1000.0 * n1;
  const double per16 = t16 / pairs16, per1 = t1 / pairs1;
  state.counters["t16_s"] = t16;
  state.counters["ns_per_pair_16"] = 1e9 * per16;
  state.counters["ns_per_pair_1"] = 1e9 * per1;
  state.counters["ratio"] = per1 / (16 * per16);
  std::printf(
      "coil field: 1000 elements x %lld points on 16 threads: %.2f s, %.3f ns per pair;"
      " one thread %.1f ns per pair; speed-up %.2f of 16, ratio %.3f\n",
      static_cast<long long>(n), t16, 1e9 * per16, 1e9 * per1, per1 / per16, per1 / (16 * per16));
}
BENCHMARK(BM_CoilField)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_CoilKindCost(benchmark::State& state) {
  struct Kind {
    const char* name;
    std::unique_ptr<COIL_ELEMENT> e;
    int32_t type;
  };
  std::vector<Kind> kinds;
  auto* g = new GENERAL_CURRENT_ELEMENT();
  g->current = 1;
  g->end[2] = 0.1;
  g->w1[0] = 0.005;
  g->w2[1] = 0.005;
  complete_gce_geometry(g);
  kinds.push_back({"GCE (thick bar)", std::unique_ptr<COIL_ELEMENT>(g), COIL_TYPE_GCE});
  auto* f = new FGENERAL_CURRENT_ELEMENT();
  f->current = 1;
  f->end[2] = 0.1;
  kinds.push_back({"FGCE (filament bar)", std::unique_ptr<COIL_ELEMENT>(f), COIL_TYPE_FGCE});
  auto* lf = new Z_SYMMETRIC_LOOP();
  lf->current = 1;
  lf->radius = 0.05;
  kinds.push_back({"LOOP (filament)", std::unique_ptr<COIL_ELEMENT>(lf), COIL_TYPE_LOOP});
  auto* lt = new Z_SYMMETRIC_LOOP(*lf);
  lt->radial_w = lt->axial_w = 0.01;
  kinds.push_back({"LOOP (thick)", std::unique_ptr<COIL_ELEMENT>(lt), COIL_TYPE_LOOP});
  auto* fa = new FARC_ELEMENT();
  fa->current = 1;
  fa->radius = 0.05;
  fa->phi2 = 1.5;
  kinds.push_back({"FARC (filament arc)", std::unique_ptr<COIL_ELEMENT>(fa), COIL_TYPE_FARC});
  auto* a = new ARC_ELEMENT();
  a->current = 1;
  a->radius = 0.05;
  a->axial_w = a->radial_w = 0.01;
  a->phi2 = 1.5;
  kinds.push_back({"ARC (thick)", std::unique_ptr<COIL_ELEMENT>(a), COIL_TYPE_ARC});
  const int64_t n = 20000;
  const std::vector<double> points = box_points(n, 0.1);
  std::vector<double> b(3 * n);
  for (auto _ : state) {
    for (Kind& k : kinds) {
      const _FIELD_PARAMETER entry = {k.e.get(), &global_coordinate, 0, 0, 0, 0};
      const auto start = std::chrono::steady_clock::now();
      coil_entries_field(&entry, &k.type, 1, n, points.data(), nullptr, b.data(), 1);
      const double per = seconds(start) / n;
      state.counters[k.name] = 1e9 * per;
      std::printf("%-22s %9.1f ns per point (one thread)\n", k.name, 1e9 * per);
    }
  }
}
BENCHMARK(BM_CoilKindCost)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
