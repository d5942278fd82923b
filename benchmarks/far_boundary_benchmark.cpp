// Benchmark: the far-boundary (FAR_BOUNDARY_CONDITION 2) matrix work
// against the volume's on the same model: a cube of n x n x n cells cut
// into six tetrahedra each, whose outer boundary has 12 n^2 triangles;
// n = 29, 58 and 116 give about 10k, 40k and 160k outer faces.
//
// BM_FarBoundary (faces, threads), three terms per edge and node
// (NO_BE_TERMS 3, NORMAL 1), BE_CENTER the cube's centre:
//   matrices_s   write_boundary_matrix_file (the element matrices on the
//                job's threads and the "boundary_matrix" file),
//   compute_s    the element matrices alone (no file), on the same team,
//   scatter_s    make_boundary_matrix (reading the file and adding it),
//   file_bytes, far_nnz and far_unknowns: what the far boundary adds,
//   matrices_, compute_ and scatter_speedup against the one-thread run of
//                the same size in this run, ratio_to_linear = compute
//                speedup / threads (1 is the bound; the file is written by
//                one thread, so matrices_s is bound by its bytes).
// BM_Volume (n, threads): the element matrices of the volume
// (calculate_element_matrices) and the assembly of H, the rest of the
// job's matrix work on the same cube, with its element file bytes and nnz;
// 116 (9.4 million tetrahedra) is left out, the volume time is linear in
// the elements (ns_per_element).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "benchmark_support.h"
#include "boundary/boundary_conditions.h"
#include "boundary/far_boundary.h"
#include "controller/run_settings.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "io/thread_settings.h"
#include "matrix/calculate_element_matrices.h"
#include "matrix/matrix_profile.h"
#include "matrix/matrix_services.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "potential/unknown_numbering.h"
#include "support/cube_surface.h"
#include "support/tetra_mesh.h"

namespace {

constexpr int32_t TERMS = 3;

struct Surface {
  int32_t n = 0;
  std::string folder;
  CubeSurface faces;
  _MATRIX_PROFILE* profile = nullptr;
  ~Surface() {
    free_matrix_profile(&profile);
    clear_cube_surface_view();
    std::filesystem::remove_all(folder);
  }
};

struct Setup {
  Setup() { set_up_air_job(); }
  ~Setup() {
    free_v_element_types();
    free_gauss_integration();
  }
};

std::unique_ptr<Setup> setup;
std::unique_ptr<Surface> surface;
std::map<int32_t, double> matrices_1, compute_1, scatter_1;

void set_up_surface(int32_t n) {
  if (!setup) setup = std::make_unique<Setup>();
  if (surface && surface->n == n) return;
  surface.reset();
  surface = std::make_unique<Surface>();
  surface->folder = make_work_folder("qvx_far_bench_");
  work_directory = surface->folder.c_str();
  boundary_matrix_file = new_file("boundary_matrix", 1);
  const double h = 1e-3;
  surface->n = n;
  build_cube_surface(&surface->faces, n, h, TERMS);
  surface->profile = cube_surface_profile(surface->faces);
  far_boundary_terms.no_be_terms = TERMS;
  far_boundary_terms.be_normal = 1;
  boundary_conditions.be_center = {0.5 * n * h, 0.5 * n * h, 0.5 * n * h};
}

void BM_FarBoundary(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  set_up_surface(n);
  parallel_threads = threads;
  double matrices_s = 0, scatter_s = 0, compute_s = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    write_boundary_matrix_file();
    matrices_s = seconds_since(start);
    std::vector<double> values(static_cast<size_t>(surface->profile->nnz), 0.0);
    start = std::chrono::steady_clock::now();
    make_boundary_matrix(surface->profile, values.data());
    scatter_s = seconds_since(start);
    benchmark::DoNotOptimize(values.data());
    // The matrices alone, without the file: what the threads share.
    start = std::chrono::steady_clock::now();
    const _FAR_BOUNDARY_SETUP far = far_boundary_settings();
    const int32_t count = static_cast<int32_t>(surface->faces.faces.size());
#pragma omp parallel num_threads(threads)
    {
      std::vector<double> out(
          static_cast<size_t>(boundary_matrix_size(&surface->faces.faces[0], far)));
      int32_t size = 0;
#pragma omp for schedule(static)
      for (int32_t f = 0; f < count; ++f)
        boundary_element_matrix(&surface->faces.faces[static_cast<size_t>(f)], far, out.data(),
                                &size);
      benchmark::DoNotOptimize(out.data());
    }
    compute_s = seconds_since(start);
  }
  if (threads == 1) matrices_1[n] = matrices_s, compute_1[n] = compute_s, scatter_1[n] = scatter_s;
  state.counters["faces"] = no_global_s_elements;
  state.counters["far_unknowns"] = surface->faces.unknowns;
  state.counters["far_nnz"] = surface->profile->nnz;
  state.counters["file_bytes"] =
      static_cast<double>(std::filesystem::file_size(surface->folder + "boundary_matrix"));
  state.counters["matrices_s"] = matrices_s;
  state.counters["scatter_s"] = scatter_s;
  state.counters["compute_s"] = compute_s;
  if (matrices_1.count(n)) {
    state.counters["matrices_speedup"] = matrices_1[n] / matrices_s;
    state.counters["compute_speedup"] = compute_1[n] / compute_s;
    state.counters["scatter_speedup"] = scatter_1[n] / scatter_s;
    state.counters["ratio_to_linear"] = compute_1[n] / compute_s / threads;
  }
  state.counters["load"] = load_average();
}

std::map<int32_t, double> volume_1;

void BM_Volume(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  surface.reset();
  if (!setup) setup = std::make_unique<Setup>();
  const std::string folder = make_work_folder("qvx_far_volume_");
  work_directory = folder.c_str();
  parallel_threads = threads;
  double element_s = 0, assembly_s = 0, bytes = 0;
  int32_t nnz = 0;
  for (auto _ : state) {
    TetraMesh mesh;
    auto start = std::chrono::steady_clock::now();
    write_cube_element_matrices(&mesh, n, 1e-3);
    element_s = seconds_since(start);
    bytes = static_cast<double>(std::filesystem::file_size(folder + "element_h_matrices"));
    _MATRIX_PROFILE* profile = nullptr;
    start = std::chrono::steady_clock::now();
    double* h = assemble_lower_h_matrix(&profile);
    assembly_s = seconds_since(start);
    nnz = profile->nnz;
    std::free(h);
    free_matrix_profile(&profile);
    clear_tetra_mesh_view();
    free_unknown_list_pools();
  }
  if (threads == 1) volume_1[n] = element_s;
  state.counters["elements"] = 6.0 * n * n * n;
  state.counters["element_s"] = element_s;
  state.counters["assembly_s"] = assembly_s;
  state.counters["ns_per_element"] = 1e9 * element_s / (6.0 * n * n * n);
  state.counters["element_file_bytes"] = bytes;
  state.counters["nnz"] = nnz;
  if (volume_1.count(n)) state.counters["element_speedup"] = volume_1[n] / element_s;
  state.counters["load"] = load_average();
  std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_FarBoundary)
    ->ArgsProduct({{29, 58, 116}, {1, 4, 16}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_Volume)
    ->ArgsProduct({{29, 58}, {1, 16}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK_MAIN();
