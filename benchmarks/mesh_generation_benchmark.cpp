// Benchmark: the two mesh sources that replace a native mesh file.
//
// BM_GmshToNative converts Gmsh 4.1 files (QVX_GMSH_FILES, a colon-separated
// list; by default gmsh meshes the iron-block case at two sizes into a
// temporary folder) and BM_GmshMeshInput also reads the result into a meshed
// model. Their bound is reading the same file's bytes once (fread, line
// count), measured in the same run: "x_read" is the time over that bound.
// BM_BlockMesh generates block meshes of about a million elements; its bound
// is writing the bytes of the tables it fills (node and element records,
// node-pointer lists), "x_fill" the time over it. Every benchmark reports
// elements per second and "peak_MB", the growth of the process's resident
// high-water mark during the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controller/run_settings.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/files.h"
#include "io/gmsh_to_native.h"
#include "io/mesh_input_settings.h"
#include "io/native_geom_reader.h"
#include "io/shape_function_order.h"
#include "mesh/block_mesh.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_records.h"
#include "mesh/meshed_model.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Resident-set figures of /proc/self/status in MB; the high-water mark is
// reset first so that it measures one run.
double status_mb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, std::strlen(key), key) == 0)
      return std::atof(line.c_str() + std::strlen(key) + 1) / 1024.0;
  return 0.0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct JOB_FOLDER {
  std::string folder;
  JOB_FOLDER() {
    char pattern[] = "/tmp/qvx_meshgen_bench_XXXXXX";
    const char* made = mkdtemp(pattern);
    folder = made != nullptr ? std::string(made) + "/" : std::string("/tmp/");
    work_directory = folder.c_str();
    check_file = new_file("check", 0);
    open_file(check_file, "w");
  }
  ~JOB_FOLDER() {
    check_file = delete_file(check_file);
    std::filesystem::remove_all(folder);
  }
};

JOB_FOLDER& job() {
  static JOB_FOLDER j;
  return j;
}

std::vector<std::string>& gmsh_files() {
  static std::vector<std::string> files;
  if (!files.empty()) return files;
  if (const char* list = std::getenv("QVX_GMSH_FILES")) {
    std::string all = list;
    for (size_t start = 0; start <= all.size();) {
      const size_t end = all.find(':', start);
      const std::string one =
          all.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!one.empty()) files.push_back(one);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return files;
  }
  const char* geo = "/work/shared/cases/iron-block/iron_block.geo";
  for (const char* scale : {"1.0", "0.48"}) {
    const std::string out = job().folder + "iron_block_" + scale + ".msh";
    const std::string command = std::string("gmsh ") + geo + " -3 -clscale " + scale +
                                " -format msh41 -v 0 -o " + out + " >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) files.push_back(out);
  }
  return files;
}

// Elements of the file by its "$Elements" header, and its size in bytes.
void file_figures(const std::string& path, double* elements, double* bytes) {
  std::ifstream in(path);
  std::string line;
  *elements = 0;
  while (std::getline(in, line))
    if (line.rfind("$Elements", 0) == 0 && std::getline(in, line)) {
      long long blocks = 0, count = 0;
      std::sscanf(line.c_str(), "%lld %lld", &blocks, &count);
      *elements = static_cast<double>(count);
      break;
    }
  *bytes = static_cast<double>(std::filesystem::file_size(path));
}

// The bound: the file read once, its lines counted.
double read_bound_seconds(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0.0;
  std::vector<char> buffer(1 << 20);
  size_t lines = 0, n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
    for (const char* p = buffer.data();
         (p = static_cast<const char*>(std::memchr(p, '\n', buffer.data() + n - p))) != nullptr;
         ++p)
      ++lines;
  std::fclose(f);
  benchmark::DoNotOptimize(lines);
  return seconds_since(start);
}

void run_gmsh(benchmark::State& state, bool read_model) {
  const size_t index = static_cast<size_t>(state.range(0));
  if (index >= gmsh_files().size()) {
    state.SkipWithError("no such Gmsh file (gmsh missing or QVX_GMSH_FILES shorter)");
    return;
  }
  const std::string path = gmsh_files()[index];
  const std::string native = job().folder + "pre_geom";
  double elements = 0, bytes = 0;
  file_figures(path, &elements, &bytes);
  create_gauss_integration(3, 7, 5);
  set_v_element_types(1, 1, 0);
  double total = 0.0, bound = 0.0, peak = 0.0;
  for (auto _ : state) {
    bound += read_bound_seconds(path);
    const double base = status_mb("VmRSS:");
    reset_peak();
    const auto start = std::chrono::steady_clock::now();
    int32_t error = 0;
    char line[112] = {0};
    GMSH_to_NATIVE(path.c_str(), native.c_str(), &error, line);
    if (read_model) {
      create_mesh_pools();
      meshed_models = create_meshed_models();
      _BLOCKED_FILE* file = new_file("pre_geom", 0);
      read_native_geom_data(meshed_models, file, 0, 0, mesh_pools.node_lists);
      delete_file(file);
      benchmark::DoNotOptimize(meshed_models->no_v_elements);
    }
    const double seconds = seconds_since(start);
    total += seconds;
    peak = std::max(peak, status_mb("VmHWM:") - base);
    state.SetIterationTime(seconds);
    if (read_model) {
      free_meshed_models_if_any();
      reset_mesh_view();
      free_mesh_pools();
    }
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["elements"] = elements;
  state.counters["MB"] = bytes / 1e6;
  state.counters["elements_per_s"] = elements * runs / total;
  state.counters["MB_per_s"] = bytes / 1e6 * runs / total;
  state.counters["x_read"] = total / bound;
  state.counters["peak_MB"] = peak;
  free_v_element_types();
  free_gauss_integration();
}

void BM_GmshToNative(benchmark::State& state) { run_gmsh(state, false); }
void BM_GmshMeshInput(benchmark::State& state) { run_gmsh(state, true); }

void set_axis(_BLOCK_MESH_AXIS* axis, int32_t n) {
  axis->AIR_LOWER = 0.0;
  axis->MAT_LOWER = 0.25;
  axis->MAT_UPPER = 0.75;
  axis->AIR_UPPER = 1.0;
  const int32_t counts[3] = {n / 4, n - 2 * (n / 4), n / 4};
  int32_t* fields[3] = {&axis->DIV_AIR_LOWER, &axis->DIV_MAT, &axis->DIV_AIR_UPPER};
  double** arrays[3] = {&axis->DIV_AIR_LOWER_DIVISION, &axis->DIV_MAT_DIVISION,
                        &axis->DIV_AIR_UPPER_DIVISION};
  for (int32_t s = 0; s < 3; ++s) {
    *fields[s] = counts[s];
    *arrays[s] = static_cast<double*>(std::malloc(sizeof(double) * counts[s]));
    for (int32_t k = 0; k < counts[s]; ++k) (*arrays[s])[k] = 1.0;
  }
}

// Args: cells per axis, ELEMENT_TYPE, DIVISION_TYPE, NODE_ORDER.
void BM_BlockMesh(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  node_order = static_cast<int32_t>(state.range(3));
  create_gauss_integration(3, 7, 5);
  set_v_element_types(node_order, 1, 0);
  double total = 0.0, bound = 0.0, peak = 0.0, elements = 0.0;
  for (auto _ : state) {
    reset_block_mesh_input();
    block_mesh_input.ELEMENT_TYPE = static_cast<int32_t>(state.range(1));
    block_mesh_input.DIVISION_TYPE = static_cast<int32_t>(state.range(2));
    set_axis(&block_mesh_input.X, n);
    set_axis(&block_mesh_input.Y, n);
    set_axis(&block_mesh_input.Z, n);
    const double base = status_mb("VmRSS:");
    reset_peak();
    const auto start = std::chrono::steady_clock::now();
    meshed_models = create_meshed_models();
    generate_block_mesh(meshed_models);
    const double seconds = seconds_since(start);
    total += seconds;
    peak = std::max(peak, status_mb("VmHWM:") - base);
    state.SetIterationTime(seconds);
    const _MESHED_MODEL* m = meshed_models;
    elements = m->no_v_elements;
    int64_t pointers = 0;
    for (int32_t i = 0; i < m->no_v_elements; ++i) pointers += m->v_elements[i].type->node_count;
    const size_t table_bytes = sizeof(_NODE) * static_cast<size_t>(m->no_nodes) +
                               sizeof(_V_ELEMENT) * static_cast<size_t>(m->no_v_elements) +
                               sizeof(_NODE*) * static_cast<size_t>(pointers);
    free_meshed_models_if_any();
    reset_mesh_view();
    free_mesh_pools();
    // The bound: the same bytes allocated and written once (their release
    // is not timed, as the generator's is not).
    const auto fill = std::chrono::steady_clock::now();
    char* block = static_cast<char*>(std::malloc(table_bytes));
    std::memset(block, 1, table_bytes);
    benchmark::DoNotOptimize(block);
    bound += seconds_since(fill);
    std::free(block);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["elements"] = elements;
  state.counters["elements_per_s"] = elements * runs / total;
  state.counters["x_fill"] = total / bound;
  state.counters["peak_MB"] = peak;
  reset_block_mesh_input();
  free_v_element_types();
  free_gauss_integration();
  node_order = 1;
}

}  // namespace

BENCHMARK(BM_GmshToNative)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_GmshMeshInput)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// About a million elements each: hexahedra, five and six tetrahedra per
// cell, pyramids, twenty-node hexahedra; and a smaller grid for linearity.
BENCHMARK(BM_BlockMesh)
    ->Args({100, 0, 0, 1})
    ->Args({58, 2, 0, 1})
    ->Args({55, 2, 1, 1})
    ->Args({63, 3, 0, 1})
    ->Args({100, 0, 0, 2})
    ->Args({29, 2, 0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
