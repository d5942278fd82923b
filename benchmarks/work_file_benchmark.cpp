// Benchmark: sealing and checking a work file of 256 MiB (as the matrix
// phase seals "system_matrices" and every later phase checks it), at 1, 4,
// 8 and 16 threads.
//
// Reported per run: seal_s (the checksum pass of close_file_replacing, the
// file in the page cache), check_s (opening the file for reading, which
// checks its seal), speedup of the check against the one-thread run, and
// bound_ratio: check_s over the time to stream the file's bytes once at the
// triad bandwidth of the same team, measured in this run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "benchmark_support.h"
#include "controller/run_settings.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/thread_settings.h"
#include "io/work_file_seal.h"

namespace {

constexpr size_t kFileBytes = size_t{256} << 20;

std::string folder;
TriadMeter triad;

void BM_WorkFileSeal(benchmark::State& state) {
  const int32_t threads = static_cast<int32_t>(state.range(0));
  static std::map<int32_t, double> one_thread;
  if (folder.empty()) {
    folder = make_work_folder("qvx_work_file_");
    work_directory = folder.c_str();
  }
  std::vector<unsigned char> data(kFileBytes);
  for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<unsigned char>(k * 2654435761u >> 11);
  start_mesh_lineage();
  start_system_lineage();
  _BLOCKED_FILE* file = new_file("system_matrices", 1);
  file->role = WORK_FILE_OF_SYSTEM;
  parallel_threads = threads;
  double seal = 0.0, check = 0.0;
  for (auto _ : state) {
    open_file_replacing(file);
    blocked_fwrite(data.data(), 1, data.size(), file);
    auto t0 = std::chrono::steady_clock::now();
    close_file_replacing(file);
    seal = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    open_file(file, "r");
    check = seconds_since(t0);
    close_file(file);
  }
  parallel_threads = 1;
  delete_file(file);
  const double rate = triad_pass(&triad, size_t{1} << 25, threads);
  if (threads == 1) one_thread[threads] = check;
  state.counters["seal_s"] = seal;
  state.counters["check_s"] = check;
  if (one_thread.count(1) != 0) state.counters["speedup"] = one_thread[1] / check;
  state.counters["bound_ratio"] = check / (static_cast<double>(kFileBytes) / rate);
  state.counters["load"] = load_average();
}

}  // namespace

BENCHMARK(BM_WorkFileSeal)
    ->Arg(1)->Arg(4)->Arg(8)->Arg(16)
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  release_triad_arrays(&triad);
  if (!folder.empty()) std::filesystem::remove_all(folder);
  return 0;
}
