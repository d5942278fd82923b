// Benchmark: ICCG and block ICCG on the edge-element curl-curl matrix of a
// magnetic block (relative permeability 1000) in air, meshed as n x n x n
// cubes cut into six tetrahedra (n = 67: about 2.1 million edge unknowns,
// no gauge, right-hand side in the range of the matrix).
//
// In one run it measures the triad bandwidth of 1, 4 and 16 threads over as
// many bytes as the kernels move, and reports against it:
//   matvec     one symmetric product (best of 10 passes); ratio = time /
//              (bytes / bandwidth)
//   iteration  one ICCG iteration (1 thread: the serial solver; 4 and 16:
//              block ICCG; best of 4 solves of 15 iterations); ratio = time
//              / bound of one product plus the two triangular solves; with
//              by_size the factor over heads_factor_block_count blocks, the same
//              iterates on every team, one thread included
// The bandwidth is the best triad pass of the team size, the triad passes
// interleaved with the kernels' passes.
//   solve      iterations and seconds to a relative residual of 1e-8, with
//              and without AMD ordering and diagonal scaling (block ICCG on
//              16 threads, serial ICCG on 1)
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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
#include "matrix/ordering.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "solver/block_iccg.h"
#include "solver/head_ordered_blocks.h"
#include "solver/iccg_real.h"
#include "solver/solver_kernels.h"
#include "solver/thread_blocks.h"
#include "solver/triangular_solves.h"
#include "support/tetra_mesh.h"

namespace {

// QVX_SOLVER_BENCH_CUBES overrides the grid size (for a quick check).
int32_t cubes() {
  const char* text = std::getenv("QVX_SOLVER_BENCH_CUBES");
  return text != nullptr ? std::max(2, std::atoi(text)) : 67;
}
constexpr double kMu0 = 4e-07 * 3.141592653589793;

// Iron in the middle third of the box, air elsewhere.
double box_edge = 1.0;
int32_t material_id(const _V_ELEMENT*) { return 1; }
bool reluctivity(const _V_ELEMENT* e, double nu[9], double nu_imag[9]) {
  MY_POINT c{0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    c.x += 0.25 * e->nodes[k]->position.x;
    c.y += 0.25 * e->nodes[k]->position.y;
    c.z += 0.25 * e->nodes[k]->position.z;
  }
  const double lo = box_edge / 3.0, hi = 2.0 * box_edge / 3.0;
  const bool iron = c.x > lo && c.x < hi && c.y > lo && c.y < hi && c.z > lo && c.z < hi;
  const double v = 1.0 / (kMu0 * (iron ? 1000.0 : 1.0));
  for (int k = 0; k < 9; ++k) nu[k] = (k % 4 == 0) ? v : 0.0, nu_imag[k] = 0.0;
  return true;
}
bool none(const _V_ELEMENT*, double*) { return false; }
bool none2(const _V_ELEMENT*, double*, double*) { return false; }
bool rigid(const _V_ELEMENT*) { return false; }
int32_t no(_V_MATERIAL_REF) { return 0; }

// A symmetric system in the solver storage, with its factor.
struct System {
  int32_t n = 0;
  std::vector<int32_t> rowptr, counts, cols;
  std::vector<double> values, factor, inverse_pivots, b;
  _SYMMETRIC_SYSTEM view() const {
    return {n,
            rowptr.data(),
            counts.data(),
            cols.data(),
            values.data(),
            factor.data(),
            inverse_pivots.data()};
  }
  int64_t nnz() const { return static_cast<int64_t>(values.size()); }
};

std::unique_ptr<System> natural;
std::string folder;

void assemble() {
  if (natural) return;
  create_gauss_integration(3, 7, 5);
  set_v_element_types(1, 1, 0);
  matrix_material_queries = {material_id, reluctivity, none, none2, rigid};
  mesh_settings.materials.has_conductivity = no;
  mesh_settings.materials.has_permittivity = no;
  potential_without_phi = 1;
  folder = make_work_folder("qvx_solver_bench_");
  work_directory = folder.c_str();
  static TetraMesh mesh;
  const int32_t n = cubes();
  box_edge = 1e-2 * n;
  write_cube_element_matrices(&mesh, n, 1e-2);
  _MATRIX_PROFILE* profile = nullptr;
  double* values = assemble_lower_h_matrix(&profile);
  set_profile_offdiagonal_counts(profile);
  natural = std::make_unique<System>();
  System& s = *natural;
  s.n = profile->n;
  s.rowptr.assign(profile->row_start, profile->row_start + s.n + 1);
  s.counts.assign(profile->row_counts, profile->row_counts + s.n);
  s.cols.assign(profile->columns, profile->columns + profile->nnz);
  s.values.assign(values, values + profile->nnz);
  std::free(values);
  free_matrix_profile(&profile);
  // b = A y: consistent with the singular (ungauged) matrix.
  std::vector<double> y(static_cast<size_t>(s.n));
  for (int32_t i = 0; i < s.n; ++i)
    y[static_cast<size_t>(i)] = std::sin(0.001 * i) + 0.5 * std::cos(0.37 * i);
  s.b.resize(static_cast<size_t>(s.n));
  symmetric_matrix_vector_product(s.n, s.rowptr.data(), s.counts.data(), s.cols.data(),
                                  s.values.data(), y.data(), s.b.data());
  s.factor.assign(s.values.size(), 0.0);
  s.inverse_pivots.assign(static_cast<size_t>(s.n), 0.0);
}

// The system renumbered by AMD.
std::unique_ptr<System> amd_ordered() {
  const System& s = *natural;
  std::vector<int32_t> full(2 * s.cols.size()), full_start(static_cast<size_t>(s.n) + 1),
      counts(static_cast<size_t>(s.n) + 1), perm(static_cast<size_t>(s.n));
  std::copy(s.cols.begin(), s.cols.end(), full.begin());
  build_full_pattern(s.n, full.data(), s.rowptr.data(), full_start.data(), counts.data());
  int32_t connections = 0;
  amd_ordering(s.n, full_start[static_cast<size_t>(s.n)], full_start.data(), full.data(),
               perm.data(), &connections);
  auto o = std::make_unique<System>();
  o->n = s.n;
  o->cols.resize(s.cols.size());
  o->rowptr.resize(static_cast<size_t>(s.n) + 1);
  build_permuted_profile(s.n, perm.data(), s.cols.data(), s.rowptr.data(), o->cols.data(),
                         o->rowptr.data(), counts.data());
  o->counts.resize(static_cast<size_t>(s.n));
  for (int32_t i = 0; i < s.n; ++i)
    o->counts[static_cast<size_t>(i)] = o->rowptr[i + 1] - o->rowptr[i] - 1;
  o->values.assign(s.values.size(), 0.0);
  for (int32_t r = 0; r < s.n; ++r)
    for (int32_t k = s.rowptr[r]; k < s.rowptr[r + 1]; ++k)
      o->values[static_cast<size_t>(locate_matrix_entry(
          perm[static_cast<size_t>(r)], perm[static_cast<size_t>(s.cols[k] - 1)], o->rowptr.data(),
          o->cols.data()))] = s.values[static_cast<size_t>(k)];
  o->b.resize(s.b.size());
  permute_vector(s.n, perm.data(), s.b.data(), o->b.data(), 1);
  o->factor.assign(o->values.size(), 0.0);
  o->inverse_pivots.assign(static_cast<size_t>(s.n), 0.0);
  return o;
}

// Bytes one symmetric product moves: values and columns once, row starts
// and counts, x read, y written (the scattered y is counted once).
double product_bytes(const System& s) { return 12.0 * s.nnz() + 8.0 * s.n + 16.0 * s.n; }
// One triangular sweep: factor and columns once, z read and written, r or
// the pivots read.
double sweep_bytes(const System& s) { return 12.0 * s.nnz() + 8.0 * s.n + 24.0 * s.n; }

// Triad a = b + s c with the team over as many bytes as one product moves
// (three arrays), one timed pass; the largest bandwidth seen for a team
// size is kept. The kernels interleave their passes with triad passes and
// keep their best pass too, so that both figures come from the quietest
// moments of a shared machine.
TriadMeter triad;

double triad_pass(int threads) {
  return ::triad_pass(&triad, static_cast<size_t>(product_bytes(*natural) / 24.0), threads);
}

double triad_bandwidth(int threads) {
  for (int pass = 0; pass < 5; ++pass) triad_pass(threads);
  return triad.best[threads];
}

void BM_Triad(benchmark::State& state) {
  assemble();
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) state.counters["GB_per_s"] = triad_bandwidth(threads) / 1e9;
  state.counters["load_avg"] = load_average();
}

void BM_MatVec(benchmark::State& state) {
  assemble();
  const System& s = *natural;
  const int32_t threads = static_cast<int32_t>(state.range(0));
  _BLOCK_PRODUCT_WORK* work = create_block_product_work(s.n, s.rowptr.data(), s.counts.data(),
                                                        s.cols.data(), 1, threads, 0);
  std::vector<double> x(s.b), y(static_cast<size_t>(s.n));
  double best = 1e30;
  for (auto _ : state) {
    for (int pass = 0; pass < 10; ++pass) {
      triad_pass(threads);
      const auto start = std::chrono::steady_clock::now();
#pragma omp parallel num_threads(threads)
      {
        const int32_t t = omp_get_thread_num();
        const _ROW_BLOCK b = thread_row_block(s.n, threads, t);
        product_axpy_openmp(work, s.rowptr.data(), s.counts.data(), s.cols.data(), s.values.data(),
                            x.data(), y.data(), t, b.first, b.end);
      }
      best = std::min(best, seconds_since(start));
    }
  }
  free_block_product_work(&work);
  const double bound = product_bytes(s) / triad.best[threads];
  state.counters["unknowns"] = s.n;
  state.counters["nnz_lower"] = static_cast<double>(s.nnz());
  state.counters["matvec_ms"] = 1e3 * best;
  state.counters["bound_ms"] = 1e3 * bound;
  state.counters["ratio"] = best / bound;
}

_CG_ITERATION settings_for(double tol, int32_t max_iterations) {
  _CG_ITERATION c{};
  c.iccg_conv = tol;
  c.div_factor = 10.0;
  c.div_iterations = 1000000;
  c.accel_factor = 1.0;
  c.solver = 0;
  c.recompute_reference_norm = 1;
  c.max_iterations = max_iterations;
  return c;
}

void factorise(System& s, int32_t blocks, double* seconds, double* alpha) {
  *alpha = 1.0;
  const auto start = std::chrono::steady_clock::now();
  if (blocks == 1)
    incomplete_cholesky_arrays(s.n, s.rowptr.data(), s.counts.data(), s.cols.data(),
                               s.values.data(), s.factor.data(), s.inverse_pivots.data(), alpha, 0);
  else {
    BlockHeadsHolder heads{
        create_block_heads(s.n, s.rowptr.data(), s.counts.data(), s.cols.data(), blocks)};
    incomplete_cholesky_heads_arrays(heads.heads, s.rowptr.data(), s.counts.data(), s.cols.data(),
                                     s.values.data(), s.factor.data(), s.inverse_pivots.data(),
                                     alpha, 0);
  }
  *seconds = seconds_since(start);
}

// Runs a solve: serial ICCG for one block, block ICCG on threads threads
// otherwise (the factor over blocks blocks).
double run_solve(System& s, int32_t threads, int32_t blocks, _CG_ITERATION* c) {
  std::vector<double> x(static_cast<size_t>(s.n), 0.0), w(8 * static_cast<size_t>(s.n));
  const auto start = std::chrono::steady_clock::now();
  if (blocks == 1)
    iccg_real_system(s.view(), s.b.data(), x.data(), w.data(), c);
  else
    block_iccg_real_system(s.view(), s.b.data(), x.data(), w.data(), c, threads, blocks);
  return seconds_since(start);
}

void BM_IccgIteration(benchmark::State& state) {
  assemble();
  System& s = *natural;
  const int32_t threads = static_cast<int32_t>(state.range(0));
  // by_size: the factor over the blocks the size gives, on any team.
  const int32_t blocks = state.range(1) != 0 ? heads_factor_block_count(s.n) : threads;
  double factor_s = 0, alpha = 1, per_iteration = 0;
  factorise(s, blocks, &factor_s, &alpha);
  per_iteration = 1e30;
  for (auto _ : state) {
    for (int round = 0; round < 4; ++round) {
      triad_pass(threads);
      // The difference of a long and a short run: the set-up of a solve
      // (the heads of the blocks) cancels.
      _CG_ITERATION c = settings_for(1e-30, 60), short_run = settings_for(1e-30, 15);
      const double t = run_solve(s, threads, blocks, &c),
                   t_short = run_solve(s, threads, blocks, &short_run);
      per_iteration =
          std::min(per_iteration,
                   (t - t_short) / std::max(1, c.total_iterations - short_run.total_iterations));
    }
  }
  const double bound = (product_bytes(s) + 2.0 * sweep_bytes(s)) / triad.best[threads];
  state.counters["factor_s"] = factor_s;
  state.counters["shift"] = alpha;
  state.counters["iteration_ms"] = 1e3 * per_iteration;
  state.counters["bound_ms"] = 1e3 * bound;
  state.counters["ratio"] = per_iteration / bound;
}

// The parts of one block ICCG iteration with the factor over the blocks
// the size gives, each against its bound on the same team: the product
// over the vector chunks, the preconditioning sweep (both ways) over the
// factor's blocks, and the heads the sweep reaches through their lists.
void BM_IterationParts(benchmark::State& state) {
  assemble();
  System& s = *natural;
  const int32_t threads = static_cast<int32_t>(state.range(0));
  const int32_t blocks = heads_factor_block_count(s.n), chunks = vector_chunk_count(s.n);
  double factor_s = 0, alpha = 1;
  factorise(s, blocks, &factor_s, &alpha);
  BlockHeadsHolder heads{
      create_block_heads(s.n, s.rowptr.data(), s.counts.data(), s.cols.data(), blocks)};
  HeadsFactorHolder sweep{create_heads_factor(heads.heads, s.rowptr.data(), s.counts.data(),
                                              s.cols.data(), s.factor.data(),
                                              s.inverse_pivots.data(), 1, threads)};
  _BLOCK_PRODUCT_WORK* work = create_block_product_work(s.n, s.rowptr.data(), s.counts.data(),
                                                        s.cols.data(), 1, chunks, 0);
  const int32_t product_team = std::min(threads, chunks), sweep_team = std::min(threads, blocks);
  std::vector<double> x(s.b), y(static_cast<size_t>(s.n)), z(static_cast<size_t>(s.n));
  double product_best = 1e30, sweep_best = 1e30;
  for (auto _ : state) {
    for (int pass = 0; pass < 10; ++pass) {
      triad_pass(threads);
      auto start = std::chrono::steady_clock::now();
#pragma omp parallel num_threads(product_team)
      {
        const int32_t t = omp_get_thread_num(), team = omp_get_num_threads();
        for (int32_t u = t; u < chunks; u += team) {
          const _ROW_BLOCK b = thread_row_block(s.n, chunks, u);
          product_axpy_local(work, s.rowptr.data(), s.counts.data(), s.cols.data(),
                             s.values.data(), x.data(), y.data(), u, b.first, b.end);
        }
#pragma omp barrier
        for (int32_t u = t; u < chunks; u += team) {
          const _ROW_BLOCK b = thread_row_block(s.n, chunks, u);
          product_axpy_gather(work, y.data(), u, b.first, b.end);
        }
      }
      product_best = std::min(product_best, seconds_since(start));
      start = std::chrono::steady_clock::now();
#pragma omp parallel num_threads(sweep_team)
      heads_solve_team(sweep.factor, y.data(), z.data(), omp_get_thread_num(),
                       omp_get_num_threads());
      sweep_best = std::min(sweep_best, seconds_since(start));
    }
  }
  free_block_product_work(&work);
  const _BLOCK_HEADS* h = heads.heads;
  const int32_t head_count = s.n - h->body_first[h->blocks];
  const int32_t last_group = h->phases > 0 ? (h->phases - 1) * h->blocks : 0;
  const double bandwidth = triad.best[threads];
  state.counters["blocks"] = blocks;
  state.counters["phases"] = h->phases;
  state.counters["heads_pct"] = 100.0 * head_count / s.n;
  state.counters["last_phase_heads"] =
      h->phases > 0 ? h->group_first[h->phases * h->blocks] - h->group_first[last_group] : 0;
  state.counters["list_entries"] = h->list_start[head_count];
  // The body sweeps wait for the largest body.
  int32_t largest_body = 0;
  for (int32_t u = 0; u < h->blocks; ++u)
    largest_body = std::max(largest_body, h->body_first[u + 1] - h->body_first[u]);
  state.counters["largest_body_per_mean"] =
      largest_body / (static_cast<double>(h->body_first[h->blocks]) / h->blocks);
  state.counters["product_ms"] = 1e3 * product_best;
  state.counters["product_ratio"] = product_best / (product_bytes(s) / bandwidth);
  state.counters["sweep_ms"] = 1e3 * sweep_best;
  state.counters["sweep_ratio"] = sweep_best / (2.0 * sweep_bytes(s) / bandwidth);
}

void BM_Solve(benchmark::State& state) {
  assemble();
  const bool amd = state.range(0) != 0, scaled = state.range(1) != 0;
  const int32_t threads = static_cast<int32_t>(state.range(2));
  std::unique_ptr<System> ordered;
  if (amd) ordered = amd_ordered();
  System s = amd ? *ordered : *natural;
  if (scaled) {
    std::vector<double> scale(static_cast<size_t>(s.n));
    scale_symmetric_arrays(s.n, s.rowptr.data(), s.counts.data(), s.cols.data(), s.values.data(),
                           scale.data());
    for (int32_t i = 0; i < s.n; ++i) s.b[static_cast<size_t>(i)] *= scale[static_cast<size_t>(i)];
  }
  double factor_s = 0, alpha = 1, solve_s = 0;
  _CG_ITERATION c{};
  for (auto _ : state) {
    factorise(s, threads, &factor_s, &alpha);
    c = settings_for(1e-8, 0);
    solve_s = run_solve(s, threads, threads, &c);
  }
  state.counters["iterations"] = c.total_iterations;
  state.counters["residual"] = c.final_residual;
  state.counters["converged"] = c.solve_status;
  state.counters["factor_s"] = factor_s;
  state.counters["solve_s"] = solve_s;
  state.counters["total_s"] = factor_s + solve_s;
}

}  // namespace

BENCHMARK(BM_Triad)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MatVec)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_IccgIteration)
    ->ArgNames({"threads", "by_size"})
    ->ArgsProduct({{1, 4, 8, 16}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_IterationParts)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_Solve)
    ->ArgNames({"amd", "scaling", "threads"})
    ->ArgsProduct({{0, 1}, {0, 1}, {16, 1}})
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
