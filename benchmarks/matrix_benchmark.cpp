// Benchmark: profile and assembly of the curl-curl system matrix on
// first-order tetrahedral grids of n x n x n cubes cut into six tetrahedra
// (about 0.1, 1 and 4 million elements), at 1, 4 and 16 threads, and 2
// million at 1 and 16 threads.
//
// Reported per run: profile_s (build_matrix_profile), assembly_s (reading
// "element_h_matrices" and scattering it), bytes_per_nnz (pattern and
// values), speedup (against one thread, same size, same run) and
// bound_ratio: assembly time over the time to stream the element file and
// the value array once at the memory bandwidth measured in this run.
//
// Nonlinear assembly (Newton Jacobian and its vector, as every iteration of
// the nonlinear loop forms them) with iron in every tenth element, about
// 0.1 and 2 million elements at 1, 4 and 16 threads: nonlinear_s, ns per
// element (constant when the time is linear in the elements), speedup
// against one thread of the same size and ratio_to_linear = speedup /
// threads (1 is the bound).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controller/run_settings.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "io/thread_settings.h"
#include "matrix/assemble_matrices.h"
#include "matrix/assemble_non_linear_matrix.h"
#include "matrix/calculate_element_matrices.h"
#include "matrix/element_matrix_file.h"
#include "matrix/matrix_profile.h"
#include "matrix/matrix_services.h"
#include "matrix/ordering.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "potential/node_potentials.h"
#include "potential/unknown_list.h"
#include "property/bh_curve.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "support/tetra_mesh.h"
#include "benchmark_support.h"

namespace {

// Copy bandwidth (bytes read + written per second) with the given team.
double stream_bandwidth(int threads) {
  const size_t n = size_t{1} << 26;  // 512 MiB per array
  std::vector<double> a(n, 1.0), b(n, 0.0);
  double best = 0.0;
  for (int pass = 0; pass < 3; ++pass) {
    const auto start = std::chrono::steady_clock::now();
#pragma omp parallel for num_threads(threads) schedule(static)
    for (size_t i = 0; i < n; ++i) b[i] = a[i];
    best = std::max(best, 2.0 * 8.0 * n / seconds_since(start));
  }
  benchmark::DoNotOptimize(b.data());
  return best;
}

struct Case {
  int32_t n = 0;
  std::string folder;
  TetraMesh mesh;
  double element_file_bytes = 0;
};
std::unique_ptr<Case> current;
// One-thread times per size, for the speed-ups of the later runs.
std::map<int, double> profile_1, assembly_1;

void set_up(int32_t n) {
  if (current && current->n == n) return;
  if (current) {
    clear_tetra_mesh_view();
    free_unknown_list_pools();
    std::filesystem::remove_all(current->folder);
  }
  current = std::make_unique<Case>();
  current->n = n;
  current->folder = make_work_folder("qvx_matrix_bench_");
  work_directory = current->folder.c_str();
  write_cube_element_matrices(&current->mesh, n, 1e-3);
  current->element_file_bytes =
      static_cast<double>(std::filesystem::file_size(current->folder + "element_h_matrices"));
}

void BM_ProfileAndAssembly(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  set_up(n);
  parallel_threads = threads;
  double profile_s = 0, assembly_s = 0, bytes_per_nnz = 0;
  int64_t nnz = 0;
  for (auto _ : state) {
    _MATRIX_PROFILE* profile = create_matrix_profile(no_edges);
    profile->kind = PROFILE_LOWER;
    auto start = std::chrono::steady_clock::now();
    build_matrix_profile(profile);
    profile_s = seconds_since(start);
    start = std::chrono::steady_clock::now();
    open_file(element_h_matrices_file, "r");
    read_element_matrix_head(element_h_matrices_file, ELEMENT_MATRIX_H, no_v_elements);
    double* values = assemble_h_matrix_from(element_h_matrices_file, profile, threads, nullptr);
    close_file(element_h_matrices_file);
    assembly_s = seconds_since(start);
    nnz = profile->nnz;
    bytes_per_nnz = (12.0 * profile->nnz + 12.0 * (profile->n + 1)) / profile->nnz;
    benchmark::DoNotOptimize(values);
    std::free(values);
    free_matrix_profile(&profile);
  }
  if (threads == 1) {
    profile_1[n] = profile_s;
    assembly_1[n] = assembly_s;
  }
  static std::map<int, double> bandwidth;
  if (!bandwidth.count(threads)) bandwidth[threads] = stream_bandwidth(threads);
  const double bound = (current->element_file_bytes + 8.0 * nnz) / bandwidth[threads];
  state.counters["elements"] = no_v_elements;
  state.counters["nnz"] = static_cast<double>(nnz);
  state.counters["profile_s"] = profile_s;
  state.counters["assembly_s"] = assembly_s;
  state.counters["bytes_per_nnz"] = bytes_per_nnz;
  if (profile_1.count(n)) {
    state.counters["profile_speedup"] = profile_1[n] / profile_s;
    state.counters["assembly_speedup"] = assembly_1[n] / assembly_s;
  }
  state.counters["bound_ratio"] = assembly_s / bound;
}

std::map<int, double> non_linear_1;

// Iron of an isotropic B-H curve, bound to every tenth element.
struct Iron {
  std::vector<double> h{0, 100, 200, 400, 1000, 5000, 20000};
  std::vector<double> b{0, 0.8, 1.2, 1.45, 1.6, 1.8, 2.0};
  std::vector<double> w = std::vector<double>(7, 0.0);
  _BH_CURVE curve{};
  _MAT_PROPERTY material{};
  Iron() {
    curve = {1, 7, h.data(), b.data(), nullptr, w.data()};
    bh_curve_coenergy_table(&curve);
    material.mat_id = 2;
    material.magnetic = create_magnetic_property(MAGNETIC_BH_CURVE);
    static_cast<_CURVE_REF*>(material.magnetic->payload)->curve = &curve;
  }
  ~Iron() {
    free_magnetic_property(material.magnetic);
    std::free(material.magnetic);
  }
};

void BM_NonLinearAssembly(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  set_up(n);
  static Iron iron;
  for (int32_t e = 0; e < no_v_elements; ++e) v_elements[e].material.property = e % 10 == 0 ? &iron.material : nullptr;
  std::vector<double> x(no_edges);
  for (int32_t u = 0; u < no_edges; ++u) x[u] = 2e-3 * std::sin(0.37 * u + 0.1);
  solution = x.data();
  _MATRIX_PROFILE* profile = create_matrix_profile(no_edges);
  profile->kind = PROFILE_LOWER;
  build_matrix_profile(profile);
  std::vector<double> values(profile->nnz, 0.0), rhs(no_edges, 0.0);
  _SPARSE_MATRIX matrix{};
  matrix.n = no_edges;
  matrix.nnz = profile->nnz;
  matrix.profile = profile;
  matrix.values = values.data();
  parallel_threads = threads;
  alloc_thread_partial_arrays(threads, no_edges, profile->nnz, 1, 0);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    assemble_non_linear_matrix_openmp(&matrix, rhs.data(), nullptr, 0.5, -0.5, thread_partial_vectors.rhs, no_edges,
                                      thread_partial_vectors.values, profile->nnz);
    seconds = seconds_since(start);
    benchmark::DoNotOptimize(values.data());
  }
  free_thread_partial_arrays();
  free_matrix_profile(&profile);
  solution = nullptr;
  for (int32_t e = 0; e < no_v_elements; ++e) v_elements[e].material.property = nullptr;
  if (threads == 1) non_linear_1[n] = seconds;
  state.counters["elements"] = no_v_elements;
  state.counters["nonlinear_s"] = seconds;
  state.counters["ns_per_element"] = 1e9 * seconds / no_v_elements;
  if (non_linear_1.count(n)) {
    state.counters["speedup"] = non_linear_1[n] / seconds;
    state.counters["ratio_to_linear"] = non_linear_1[n] / seconds / threads;
  }
}

// The level-set ordering of a cube of m^3 nodes coupled to their 26
// neighbours, numbered at random (m 110: 1.3 million nodes, 35 million
// pattern entries, like the unknowns of 2 million tetrahedra): seconds and the speedup against
// the one-thread run of the same size.
void BM_LevelSetOrdering(benchmark::State& state) {
  const int32_t m = static_cast<int32_t>(state.range(0));
  const int32_t threads = static_cast<int32_t>(state.range(1));
  static int32_t built = -1;
  static std::vector<int32_t> start, columns;
  static std::map<int32_t, double> one_thread;
  if (built != m) {
    // The nodes numbered at random, as the unknowns of a real mesh are far
    // from grid order: every step of the sweep is then a load from memory.
    std::vector<int32_t> number(static_cast<size_t>(m) * m * m), node(number.size());
    std::iota(number.begin(), number.end(), 0);
    std::shuffle(number.begin(), number.end(), std::mt19937(7));
    for (size_t v = 0; v < number.size(); ++v) node[static_cast<size_t>(number[v])] = static_cast<int32_t>(v);
    start.assign(1, 0);
    columns.clear();
    for (int32_t w = 0; w < m * m * m; ++w) {
      const int32_t v = node[static_cast<size_t>(w)];
      const int32_t i = v % m, j = (v / m) % m, k = v / (m * m);
      for (int32_t dk = -1; dk <= 1; ++dk)
        for (int32_t dj = -1; dj <= 1; ++dj)
          for (int32_t di = -1; di <= 1; ++di) {
            const int32_t a = i + di, b = j + dj, c = k + dk;
            if (a >= 0 && a < m && b >= 0 && b < m && c >= 0 && c < m)
              columns.push_back(number[static_cast<size_t>(a + m * (b + m * c))] + 1);
          }
      std::sort(columns.begin() + start.back(), columns.end());
      start.push_back(static_cast<int32_t>(columns.size()));
    }
    built = m;
  }
  const int32_t n = m * m * m;
  std::vector<int32_t> permutation(static_cast<size_t>(n)), work(3 * static_cast<size_t>(n));
  parallel_threads = threads;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    int32_t connections = 0;
    connectivity_ordering(n, start.data(), columns.data(), permutation.data(), &connections,
                          work.data());
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  parallel_threads = 1;
  if (threads == 1) one_thread[m] = seconds;
  state.counters["ordering_s"] = seconds;
  if (one_thread.count(m) != 0) state.counters["speedup"] = one_thread[m] / seconds;
}

}  // namespace

// Sizes outermost, so that each grid is built once and its one-thread run
// comes first.
BENCHMARK(BM_ProfileAndAssembly)
    ->Args({26, 1})->Args({26, 4})->Args({26, 16})
    ->Args({55, 1})->Args({55, 4})->Args({55, 16})
    ->Args({69, 1})->Args({69, 16})  // about 2 million: the aim of 2 s on 16 cores
    ->Args({87, 1})->Args({87, 4})->Args({87, 16})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK(BM_NonLinearAssembly)
    ->Args({26, 1})->Args({26, 4})->Args({26, 16})
    ->Args({69, 1})->Args({69, 4})->Args({69, 16})
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK(BM_LevelSetOrdering)
    ->Args({110, 1})->Args({110, 4})->Args({110, 8})->Args({110, 16})
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  set_up_air_job();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (current) std::filesystem::remove_all(current->folder);
  return 0;
}
