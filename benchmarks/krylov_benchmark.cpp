// Benchmark: COCG, COCR and complex BiCGSTAB on the complex symmetric AC
// edge-element system K + j omega sigma M of a conducting block in air at
// 50 Hz. The box of n x n x n cubes (1 cm, six tetrahedra each; n = 39:
// about 430,000 edge unknowns, no gauge) holds a non-magnetic block in its
// middle third whose conductivity puts the skin depth at a tenth of the
// block's side. The right-hand side lies in the range of the matrix.
//
// In one run it measures the triad bandwidth of 1, 4, 8 and 16 threads
// over the bytes of one complex product, and reports per solver and thread
// count:
//   iteration_ms  time of one iteration (the best of five runs of 80
//                 iterations less the best of five of 20); by_size 1: COCG and COCR over the factor
//                 blocks the size gives, as a job's solve on two threads
//                 or more, else one block per thread;
//   bound_ms      the bytes one iteration must move (matrix, factor and
//                 vector passes, counted below) over the triad bandwidth;
//   ratio         iteration_ms / bound_ms;
//   precond_ms    one whole-matrix preconditioner solve on one thread;
//   iterations / solve_s  the solve to a relative residual of 1e-8.
// Every row also gives the load average of the machine when it ran
// (load_1min), since a shared machine bends the thread scaling.
// QVX_KRYLOV_BENCH_CUBES overrides n (a quick check).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "benchmark_support.h"
#include "controller/run_settings.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "io/solver_settings.h"
#include "io/thread_settings.h"
#include "matrix/assemble_matrices.h"
#include "matrix/calculate_element_matrices.h"
#include "matrix/element_matrix_file.h"
#include "matrix/incomplete_cholesky.h"
#include "matrix/matrix_profile.h"
#include "matrix/matrix_services.h"
#include "matrix/sparse_matrix.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "solver/complex_iccg.h"
#include "solver/head_ordered_blocks.h"
#include "solver/ilu_bicgstab.h"
#include "solver/incomplete_ldu.h"
#include "solver/solver_kernels.h"
#include "solver/thread_blocks.h"
#include "solver/triangular_solves.h"
#include "support/tetra_mesh.h"

namespace {

int32_t cubes() {
  const char* text = std::getenv("QVX_KRYLOV_BENCH_CUBES");
  return text != nullptr ? std::max(3, std::atoi(text)) : 39;
}
constexpr double kPi = 3.141592653589793;
constexpr double kMu0 = 4e-07 * kPi;
constexpr double kOmega = 2.0 * kPi * 50.0;
constexpr double kCell = 1e-2;

double box_edge = 1.0, block_sigma = 0.0;

bool in_block(const _V_ELEMENT* e) {
  MY_POINT c{0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    c.x += 0.25 * e->nodes[k]->position.x;
    c.y += 0.25 * e->nodes[k]->position.y;
    c.z += 0.25 * e->nodes[k]->position.z;
  }
  const double lo = box_edge / 3.0, hi = 2.0 * box_edge / 3.0;
  return c.x > lo && c.x < hi && c.y > lo && c.y < hi && c.z > lo && c.z < hi;
}
int32_t material_id(const _V_ELEMENT*) { return 1; }
bool reluctivity(const _V_ELEMENT*, double nu[9], double nu_imag[9]) {
  for (int k = 0; k < 9; ++k) nu[k] = (k % 4 == 0) ? 1.0 / kMu0 : 0.0, nu_imag[k] = 0.0;
  return true;
}
bool conductivity(const _V_ELEMENT* e, double sigma[9]) {
  if (!in_block(e)) return false;
  for (int k = 0; k < 9; ++k) sigma[k] = (k % 4 == 0) ? block_sigma : 0.0;
  return true;
}
bool none2(const _V_ELEMENT*, double*, double*) { return false; }
bool rigid(const _V_ELEMENT*) { return false; }
int32_t no(_V_MATERIAL_REF) { return 0; }

// The complex system in both storages, with the factors of both methods.
struct AcSystem {
  int32_t n = 0;
  std::vector<int32_t> rowptr, counts, cols, cols0;
  std::vector<double> values, factor, inverse_pivots, L, U, b;
  _MATRIX_PROFILE profile{};
  _SPARSE_MATRIX matrix{};
  int64_t nnz() const { return static_cast<int64_t>(cols.size()); }
  void link() {
    profile.n = n;
    profile.nnz = static_cast<int32_t>(nnz());
    profile.columns = cols.data();
    profile.row_counts = counts.data();
    profile.row_start = rowptr.data();
    matrix.n = n;
    matrix.nnz = profile.nnz;
    matrix.complex_values = 1;
    matrix.profile = &profile;
    matrix.values = values.data();
    matrix.factor = factor.data();
    matrix.inverse_pivots = inverse_pivots.data();
  }
};

std::unique_ptr<AcSystem> ac;
std::string folder;
double ic_seconds = 0.0, ilu_seconds = 0.0, assembly_seconds = 0.0;

void assemble() {
  if (ac) return;
  const auto start = std::chrono::steady_clock::now();
  create_gauss_integration(3, 7, 5);
  set_v_element_types(1, 1, 0);
  matrix_material_queries = {material_id, reluctivity, conductivity, none2, rigid};
  mesh_settings.materials.has_conductivity = no;
  mesh_settings.materials.has_permittivity = no;
  potential_without_phi = 1;
  folder = make_work_folder("qvx_krylov_bench_");
  work_directory = folder.c_str();
  static TetraMesh mesh;
  const int32_t n = cubes();
  box_edge = kCell * n;
  // Skin depth delta = sqrt(2 / (omega mu0 sigma)) = side / 10.
  const double delta = box_edge / 3.0 / 10.0;
  block_sigma = 2.0 / (kOmega * kMu0 * delta * delta);
  write_cube_element_matrices(&mesh, n, kCell);
  _MATRIX_PROFILE* profile = nullptr;
  double* h = assemble_lower_h_matrix(&profile);
  std::vector<double> c(static_cast<size_t>(profile->nnz), 0.0);
  open_file(element_c_matrices_file, "r");
  read_element_matrix_head(element_c_matrices_file, ELEMENT_MATRIX_C, no_v_elements);
  assemble_c_matrix_from(element_c_matrices_file, profile, c.data(), nullptr, nullptr, 16);
  close_file(element_c_matrices_file);
  set_profile_offdiagonal_counts(profile);
  ac = std::make_unique<AcSystem>();
  AcSystem& s = *ac;
  s.n = profile->n;
  s.rowptr.assign(profile->row_start, profile->row_start + s.n + 1);
  s.counts.assign(profile->row_counts, profile->row_counts + s.n);
  s.cols.assign(profile->columns, profile->columns + profile->nnz);
  for (int32_t col : s.cols) s.cols0.push_back(col - 1);
  const size_t nnz = s.cols.size();
  s.values.resize(2 * nnz);
  for (size_t k = 0; k < nnz; ++k) {
    s.values[2 * k] = h[k];
    s.values[2 * k + 1] = kOmega * c[k];
  }
  std::free(h);
  free_matrix_profile(&profile);
  assembly_seconds = seconds_since(start);
  // b = A y: in the range of the ungauged matrix.
  std::vector<double> y(2 * static_cast<size_t>(s.n));
  for (int32_t i = 0; i < s.n; ++i) {
    y[2 * static_cast<size_t>(i)] = std::sin(0.001 * i) + 0.5 * std::cos(0.37 * i);
    y[2 * static_cast<size_t>(i) + 1] = 0.3 * std::cos(0.002 * i);
  }
  s.b.resize(y.size());
  symmetric_matrix_vector_product_complex(s.n, s.rowptr.data(), s.counts.data(), s.cols.data(),
                                          s.values.data(), y.data(), s.b.data());
  s.factor.assign(2 * nnz, 0.0);
  s.inverse_pivots.assign(2 * static_cast<size_t>(s.n), 0.0);
  double alpha = 1.0;
  auto t0 = std::chrono::steady_clock::now();
  incomplete_cholesky_complex_arrays(s.n, s.rowptr.data(), s.counts.data(), s.cols.data(),
                                     s.values.data(), s.factor.data(), s.inverse_pivots.data(),
                                     &alpha, 0, 0);
  ic_seconds = seconds_since(t0);
  // The non-symmetric storage of the same matrix: upper = lower.
  s.L.assign(2 * nnz, 0.0);
  s.U.assign(2 * nnz, 0.0);
  alpha = 1.0;
  t0 = std::chrono::steady_clock::now();
  incomplete_ldu_complex(s.n, static_cast<int32_t>(nnz), s.rowptr.data(), s.counts.data(),
                         s.cols0.data(), s.values.data(), s.values.data(), s.L.data(), s.U.data(),
                         &alpha, 0);
  ilu_seconds = seconds_since(t0);
  s.link();
}

// Bytes per pass: a complex vector of n values.
double vector_bytes() { return 16.0 * ac->n; }
// One complex symmetric product: values and columns once, row starts and
// counts, x read, y cleared and written.
double product_bytes() { return 20.0 * ac->nnz() + 8.0 * ac->n + 3.0 * vector_bytes(); }
// One complex incomplete-Cholesky solve: factor and columns in both sweeps,
// the pivots, r read, z written and read back.
double ic_solve_bytes() { return 2.0 * 20.0 * ac->nnz() + 3.0 * vector_bytes() + 16.0 * ac->n; }
// The non-symmetric product streams both value arrays; the LDU solve L and U.
double asymmetric_product_bytes() { return 36.0 * ac->nnz() + 8.0 * ac->n + 2.0 * vector_bytes(); }
double ilu_solve_bytes() { return 2.0 * 20.0 * ac->nnz() + 4.0 * vector_bytes(); }

// Vector passes per iteration, counted from the loops of each method (a
// read or a write of one vector is one pass); the product and the
// preconditioner solve carry three each (above), the rest is added here.
double iteration_bytes(int32_t code) {
  switch (code) {
    case 0:  // 16 in all: the product reads z and p, writes p and q; the
             // forward sweep reads x, p, r, q and writes x, r, z; the
             // pivots read and write z; the backward sweep z twice and r
      return product_bytes() + ic_solve_bytes() + 10.0 * vector_bytes();
    case 12:  // 22 in all: the forward sweep reads z, p, w, q and writes p,
              // q, u; the pivots read and write u; the backward sweep u
              // twice and q; the product reads x, p, r, q, z, u and writes
              // x, r, z, w
      return product_bytes() + ic_solve_bytes() + 16.0 * vector_bytes();
    default:  // BiCGSTAB: two products, two LDU solves and 21 passes: p
              // update 4, r^.v 2, x/r update 6, t^H s with t^H t 2, x/r
              // update with |r|^2 and r^.r 7
      return 2.0 * (asymmetric_product_bytes() + ilu_solve_bytes()) + 21.0 * vector_bytes();
  }
}

// Best of five triad passes over as many bytes as one product moves, taken
// once per team size; the arrays are freed again before the solvers run.
TriadMeter triad;
double triad_bandwidth(int threads) {
  if (triad.best.count(threads)) return triad.best[threads];
  const size_t n = static_cast<size_t>(product_bytes() / 24.0);
  for (int pass = 0; pass < 5; ++pass) triad_pass(&triad, n, threads);
  release_triad_arrays(&triad);
  return triad.best[threads];
}

_CG_ITERATION settings_for(int32_t code, double tol, int32_t max_iterations) {
  _CG_ITERATION c{};
  c.iccg_conv = tol;
  c.div_factor = 10.0;
  c.div_iterations = 1000000;
  c.accel_factor = 1.0;
  c.solver = code;
  c.recompute_reference_norm = 1;
  c.max_iterations = max_iterations;
  return c;
}

// The incomplete-Cholesky factor the complex solvers sweep over blocks
// row blocks: the serial one for one, else with their heads last;
// refactorised when the block count changes.
int32_t factor_blocks = 1;
void factor_for(int32_t blocks) {
  AcSystem& s = *ac;
  if (blocks == factor_blocks) return;
  double alpha = 1.0;
  if (blocks == 1) {
    incomplete_cholesky_complex_arrays(s.n, s.rowptr.data(), s.counts.data(), s.cols.data(),
                                       s.values.data(), s.factor.data(), s.inverse_pivots.data(),
                                       &alpha, 0, 0);
  } else {
    BlockHeadsHolder heads{
        create_block_heads(s.n, s.rowptr.data(), s.counts.data(), s.cols.data(), blocks)};
    incomplete_cholesky_complex_heads_arrays(heads.heads, s.rowptr.data(), s.counts.data(),
                                             s.cols.data(), s.values.data(), s.factor.data(),
                                             s.inverse_pivots.data(), &alpha, 0, 0);
  }
  factor_blocks = blocks;
}

// Runs the solver of the code on threads threads; returns seconds. by_size:
// COCG and COCR over the factor blocks the size gives, as a job's solve
// from two threads on, else over one block per thread.
double run(int32_t code, int32_t threads, _CG_ITERATION* c, bool by_size = false) {
  AcSystem& s = *ac;
  if (code == 0 || code == 12) factor_for(by_size ? heads_factor_block_count(s.n) : threads);
  parallel_on = threads > 1 ? 1 : 0;
  parallel_threads = threads;
  factor_blocks_by_size = by_size ? 1 : 0;
  std::vector<double> x(2 * static_cast<size_t>(s.n), 0.0), w(18 * static_cast<size_t>(s.n));
  const auto start = std::chrono::steady_clock::now();
  switch (code) {
    case 0:
      iccg_complex(s.n, &s.matrix, s.b.data(), x.data(), w.data(), c);
      break;
    case 12:
      ic_cocr_complex_code12(s.n, &s.matrix, s.b.data(), x.data(), w.data(), c);
      break;
    default:
      ilubcgstab_complex(s.n, static_cast<int32_t>(s.nnz()), s.cols0.data(), s.counts.data(),
                         s.rowptr.data(), s.values.data(), s.values.data(), s.L.data(), s.U.data(),
                         x.data(), s.b.data(), w.data(), c);
  }
  const double seconds = seconds_since(start);
  parallel_on = 0;
  parallel_threads = 1;
  factor_blocks_by_size = 0;
  return seconds;
}

double preconditioner_seconds(int32_t code) {
  AcSystem& s = *ac;
  std::vector<double> z(s.b.size());
  double best = 1e30;
  for (int pass = 0; pass < 5; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    if (code == 6)
      ilu_solve_complex(s.n, s.rowptr.data(), s.cols0.data(), s.counts.data(), s.L.data(),
                        s.U.data(), s.b.data(), z.data());
    else
      ic_solve_complex(s.n, s.rowptr.data(), s.cols.data(), s.counts.data(), s.factor.data(),
                       s.inverse_pivots.data(), s.b.data(), z.data());
    best = std::min(best, seconds_since(start));
  }
  return best;
}

void BM_AcSystem(benchmark::State& state) {
  for (auto _ : state) assemble();
  state.counters["unknowns"] = ac->n;
  state.counters["nnz_lower"] = static_cast<double>(ac->nnz());
  state.counters["sigma_MS_per_m"] = block_sigma / 1e6;
  state.counters["assembly_s"] = assembly_seconds;
  state.counters["ic_factor_s"] = ic_seconds;
  state.counters["ilu_factor_s"] = ilu_seconds;
}

void BM_Triad(benchmark::State& state) {
  assemble();
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) state.counters["GB_per_s"] = triad_bandwidth(threads) / 1e9;
}

// range(0): solver code (0 COCG, 12 COCR, 6 BiCGSTAB); range(1): threads;
// range(2): 1 for the factor blocks by size (COCG and COCR).
void BM_Iteration(benchmark::State& state) {
  assemble();
  const int32_t code = static_cast<int32_t>(state.range(0));
  const int32_t threads = static_cast<int32_t>(state.range(1));
  const bool by_size = state.range(2) != 0;
  double per_iteration = 0.0;
  for (auto _ : state) {
    // The difference of the best long and the best short run: the set-up
    // of a solve (the team, the heads of the blocks) cancels, and the best
    // of five passes those a shared machine slowed.
    double t = 1e30, t_short = 1e30;
    int32_t iterations = 0;
    for (int round = 0; round < 5; ++round) {
      _CG_ITERATION c = settings_for(code, 1e-30, 80), short_run = settings_for(code, 1e-30, 20);
      t = std::min(t, run(code, threads, &c, by_size));
      t_short = std::min(t_short, run(code, threads, &short_run, by_size));
      iterations = c.total_iterations - short_run.total_iterations;
    }
    per_iteration = (t - t_short) / std::max(1, iterations);
  }
  const double bound = iteration_bytes(code) / triad_bandwidth(threads);
  const double precond = preconditioner_seconds(code);
  state.counters["iteration_ms"] = 1e3 * per_iteration;
  state.counters["bound_ms"] = 1e3 * bound;
  state.counters["ratio"] = per_iteration / bound;
  state.counters["precond_ms"] = 1e3 * precond;
  state.counters["load_1min"] = load_average();
}

// The solve to 1e-8 from x = 0.
void BM_Solve(benchmark::State& state) {
  assemble();
  const int32_t code = static_cast<int32_t>(state.range(0));
  const int32_t threads = static_cast<int32_t>(state.range(1));
  _CG_ITERATION c{};
  double seconds = 0.0;
  for (auto _ : state) {
    c = settings_for(code, 1e-8, 0);
    seconds = run(code, threads, &c);
  }
  state.counters["iterations"] = c.total_iterations;
  state.counters["best_iteration"] = c.iterations;
  state.counters["residual"] = c.final_residual;
  state.counters["converged"] = c.solve_status;
  state.counters["solve_s"] = seconds;
  state.counters["iteration_ms"] = 1e3 * seconds / std::max(1, c.total_iterations);
  state.counters["load_1min"] = load_average();
}

}  // namespace

BENCHMARK(BM_AcSystem)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Triad)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Iteration)
    ->ArgNames({"code", "threads", "by_size"})
    ->ArgsProduct({{0, 12, 6}, {1, 4, 8, 16}, {0}})
    ->ArgsProduct({{0, 12}, {1, 4, 8, 16}, {1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_Solve)
    ->ArgNames({"code", "threads"})
    ->ArgsProduct({{0, 12, 6}, {1, 4, 8, 16}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!folder.empty()) std::filesystem::remove_all(folder);
  return 0;
}
