// Benchmarks of the mesh input and definition phase on n x n x n cubes cut
// into six tetrahedra each:
//   BM_ReadAndDefineTetrahedralMesh  reading the native file and the whole
//       definition chain (edges, nodes, surfaces, element flags, tree
//       gauge); the time per tetrahedron should stay near constant;
//   BM_DefineEdgesScatteredNodes  edge numbering alone over a node table in
//       random order (as a mesh generator numbers its nodes), against the
//       bound of one sort of the element edges' node-pair keys in the same
//       run (ratio_to_bound = edge numbering time / sort time);
//   BM_GmshConversion  the Gmsh 4.1 converter on a generated .msh file,
//       against the bound of reading the file's bytes and finding its lines
//       (ratio_to_bound = conversion time / that time);
//   BM_Converter  every mesh converter (Gmsh, NASTRAN, ABAQUS, I-DEAS,
//       FEMAP, VELMO, MARC, ADVENTURE TetMesh, DRAVK) and the site readers
//       (NORVALIKA: 2,056,392 prisms; VRN) on a generated file of the
//       grid (2,058,000 tetrahedra) on 1, 4 and 16 threads, against reading
//       the same file's lines with getline in the same run (lines_ms, the
//       median of five reads: the page cache makes a single one noisy;
//       ratio_to_lines = convert_ms / lines_ms, to be at most 3); cpu_ms is
//       the CPU time of the whole process and job_cpu_ms that of the job
//       thread during the conversion (on a shared machine, what the job
//       thread does alone shows in job_cpu_ms / convert_ms), load the
//       one-minute load average when it ends;
//   BM_GmshReading  the mesh input of a Gmsh file on 1 and 8 threads: the
//       file parsed into lists (parse_ms) and the whole input of a model,
//       lists and native text (input_ms), against a plain line-reading
//       pass over the same file with getline in the same run (lines_ms;
//       parse_ratio, input_ratio = time / lines_ms);
//   BM_UnknownsAndPotentialsFile  reading "mesh_data" back, against reading
//       its bytes (mesh_read_ratio); the unknown numbering of a magnetostatic
//       run over the elements in a random order (as a mesh generator leaves
//       them), against one pass over the element edges into a dense mark
//       (number_ratio); writing the unknown-link file "potentials" and
//       reading it back, against writing and reading the same bytes in
//       large pieces (write_ratio, read_ratio).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "controller/run_settings.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/abaqus_to_native.h"
#include "io/adventure_tetmesh_to_native.h"
#include "io/dravk_to_native.h"
#include "io/analysis_type.h"
#include "io/femap_to_native.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/gmsh_reader.h"
#include "io/gmsh_to_native.h"
#include "io/ideas_to_native.h"
#include "io/marc_to_native.h"
#include "io/mesh_input_settings.h"
#include "io/nastran_to_native.h"
#include "io/native_geom_reader.h"
#include "io/native_geom_scan.h"
#include "io/site_geom_readers.h"
#include "io/thread_settings.h"
#include "io/velmo_to_native.h"
#include "mesh/mesh_data_file.h"
#include "mesh/mesh_definition.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "post/post_writers.h"
#include "potential/potentials_file.h"
#include "potential/unknown_list.h"
#include "potential/unknown_numbering.h"
#include "support/foreign_grid.h"
#include "support/native_grid.h"

namespace {

int32_t never(_V_MATERIAL_REF) { return 0; }

void BM_ReadAndDefineTetrahedralMesh(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  char pattern[] = "/tmp/qvx_mesh_bench_XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string folder = std::string(made) + "/";
  if (!write_native_grid(folder + "pre_geom", n, n, n, true)) {
    state.SkipWithError("mesh file not written");
    return;
  }
  work_directory = folder.c_str();
  check_file = new_file("check", 0);
  open_file(check_file, "w");
  create_gauss_integration(3, 7, 5);
  set_v_element_types(1, 1, 0);
  reset_mesh_settings();
  mesh_settings.materials = {never, never, never, never};
  mesh_count = 1;
  for (auto _ : state) {
    create_mesh_pools();
    meshed_models = create_meshed_models();
    _BLOCKED_FILE* file = new_file("pre_geom", 0);
    read_native_geom_data(meshed_models, file, 0, 0, mesh_pools.node_lists);
    delete_file(file);
    define_mesh(meshed_models);
    benchmark::DoNotOptimize(meshed_models->no_edges);
    free_meshed_models_if_any();
    reset_mesh_view();
    free_mesh_pools();
  }
  state.counters["tetrahedra"] = 6.0 * n * n * n;
  state.SetItemsProcessed(state.iterations() * 6 * int64_t(n) * n * n);
  free_v_element_types();
  free_gauss_integration();
  reset_mesh_settings();
  check_file = delete_file(check_file);
  std::filesystem::remove_all(folder);
}

// A temporary job folder with "check" open and the element library ready.
struct BENCH_JOB {
  std::string folder;
  bool ok = false;
  BENCH_JOB() {
    // Under TMPDIR when set: a folder in memory (/dev/shm) keeps the disk's
    // write-back out of the figures.
    const char* under = std::getenv("TMPDIR");
    std::string pattern = std::string(under != nullptr && *under != '\0' ? under : "/tmp") +
                          "/qvx_mesh_bench_XXXXXX";
    const char* made = mkdtemp(pattern.data());
    if (made == nullptr) return;
    folder = std::string(made) + "/";
    work_directory = folder.c_str();
    check_file = new_file("check", 0);
    open_file(check_file, "w");
    create_gauss_integration(3, 7, 5);
    set_v_element_types(1, 1, 0);
    reset_mesh_settings();
    mesh_settings.materials = {never, never, never, never};
    mesh_count = 1;
    ok = true;
  }
  ~BENCH_JOB() {
    if (!ok) return;
    free_v_element_types();
    free_gauss_integration();
    reset_mesh_settings();
    check_file = delete_file(check_file);
    std::filesystem::remove_all(folder);
  }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU seconds of clock (CLOCK_PROCESS_CPUTIME_ID, CLOCK_THREAD_CPUTIME_ID).
double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Moves the model's nodes to a random order of the table (fixed seed),
// keeping every element's nodes.
void scatter_nodes(_MESHED_MODEL* model) {
  const int32_t n = model->no_nodes;
  std::vector<int32_t> place(static_cast<size_t>(n));
  std::iota(place.begin(), place.end(), 0);
  std::shuffle(place.begin(), place.end(), std::mt19937(12345));
  _NODE* moved = static_cast<_NODE*>(std::calloc(static_cast<size_t>(n), sizeof(_NODE)));
  for (int32_t i = 0; i < n; ++i) moved[place[i]] = model->nodes[i];
  for (int32_t i = 0; i < model->no_v_elements; ++i) {
    _V_ELEMENT& e = model->v_elements[i];
    for (int32_t k = 0; k < e.type->node_count; ++k)
      e.nodes[k] = &moved[place[e.nodes[k] - model->nodes]];
  }
  std::free(model->nodes);
  model->nodes = moved;
}

// The bound: the node-pair keys of every element edge, sorted once.
double edge_key_sort_seconds() {
  std::vector<uint64_t> keys;
  const auto start = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    for (int32_t k = 0; k < e.type->edge_count; ++k) {
      const uint64_t a = static_cast<uint64_t>(e.nodes[e.type->edge_nodes[k][0] - 1] - nodes);
      const uint64_t b = static_cast<uint64_t>(e.nodes[e.type->edge_nodes[k][1] - 1] - nodes);
      keys.push_back(a < b ? a << 32 | b : b << 32 | a);
    }
  }
  std::sort(keys.begin(), keys.end());
  benchmark::DoNotOptimize(keys.data());
  return seconds_since(start);
}

// Writes the n x n x n grid of tetrahedra into the job's folder and reads it
// into fresh meshed models; false (the benchmark skipped) when it cannot.
bool read_grid_models(const BENCH_JOB& job, int32_t n, benchmark::State& state) {
  if (!job.ok || !write_native_grid(job.folder + "pre_geom", n, n, n, true)) {
    state.SkipWithError("mesh file not written");
    return false;
  }
  create_mesh_pools();
  meshed_models = create_meshed_models();
  _BLOCKED_FILE* file = new_file("pre_geom", 0);
  read_native_geom_data(meshed_models, file, 0, 0, mesh_pools.node_lists);
  delete_file(file);
  return true;
}

void BM_DefineEdgesScatteredNodes(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  BENCH_JOB job;
  if (!read_grid_models(job, n, state)) return;
  scatter_nodes(meshed_models);
  load_mesh_view(meshed_models);
  double edges_s = 0, bound_s = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    define_edges();
    edges_s += seconds_since(start);
    benchmark::DoNotOptimize(no_edges);
    state.PauseTiming();
    bound_s += edge_key_sort_seconds();
    free_blocked_array(&mesh_pools.edges);
    free_blocked_array(&mesh_pools.edge_lists);
    create_mesh_pools();
    state.ResumeTiming();
  }
  state.counters["tetrahedra"] = 6.0 * n * n * n;
  state.counters["edges_ms"] = 1e3 * edges_s / state.iterations();
  state.counters["bound_ms"] = 1e3 * bound_s / state.iterations();
  state.counters["ratio_to_bound"] = edges_s / bound_s;
  free_meshed_models_if_any();
  reset_mesh_view();
  free_mesh_pools();
}

// The bound: the file's bytes read into memory and its lines found.
double read_lines_seconds(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return 0;
  std::vector<char> buffer(size_t{1} << 22);
  int64_t lines = 0;
  for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
    for (const char* p = buffer.data();
         (p = static_cast<const char*>(std::memchr(p, '\n', buffer.data() + got - p))); ++p)
      ++lines;
  }
  std::fclose(in);
  benchmark::DoNotOptimize(lines);
  return seconds_since(start);
}

void BM_GmshConversion(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  BENCH_JOB job;
  const std::string foreign = job.folder + "pre_geom.msh", native = job.folder + "pre_geom";
  if (!job.ok || !write_gmsh_grid(foreign, n)) {
    state.SkipWithError("mesh file not written");
    return;
  }
  double convert_s = 0, bound_s = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int32_t error = 0;
    char line[112] = {0};
    GMSH_to_NATIVE(foreign.c_str(), native.c_str(), &error, line);
    convert_s += seconds_since(start);
    state.PauseTiming();
    bound_s += read_lines_seconds(foreign);
    state.ResumeTiming();
  }
  state.counters["tetrahedra"] = 6.0 * n * n * n;
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(foreign)) / 1e6;
  state.counters["convert_ms"] = 1e3 * convert_s / state.iterations();
  state.counters["bound_ms"] = 1e3 * bound_s / state.iterations();
  state.counters["ratio_to_bound"] = convert_s / bound_s;
}

// A plain line-reading pass: every line of the file read in turn.
double getline_seconds(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return 0;
  char* line = nullptr;
  size_t capacity = 0;
  int64_t bytes = 0;
  for (ssize_t n; (n = ::getline(&line, &capacity, in)) >= 0;) bytes += n;
  std::free(line);
  std::fclose(in);
  benchmark::DoNotOptimize(bytes);
  return seconds_since(start);
}

// The median of five getline passes over path.
double median_lines_seconds(const std::string& path) {
  std::vector<double> reads;
  for (int32_t k = 0; k < 5; ++k) reads.push_back(getline_seconds(path));
  std::sort(reads.begin(), reads.end());
  return reads[2];
}

// A converter (range 1: the form of write_foreign_grid, 7 Gmsh, 8 DRAVK, 9
// NORVALIKA, 10 VRN: the site readers into the native lists) on the
// grid (range 0) on range 2 threads, against reading the file's lines.
void BM_Converter(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int32_t form = static_cast<int32_t>(state.range(1));
  const int32_t threads = static_cast<int32_t>(state.range(2));
  BENCH_JOB job;
  const std::string native = job.folder + "pre_geom";
  static const char* const extensions[11] = {".nas", ".inp", ".unv", ".neu", ".vlm", ".dat",
                                             ".msh", ".msh", ".dvk", ".nrv", ".vrn"};
  static const char* const names[11] = {"NASTRAN", "ABAQUS", "IDEAS", "FEMAP",
                                        "VELMO",   "MARC",   "ADVENTURE", "GMSH",
                                        "DRAVK",   "NORVALIKA", "VRN"};
  static const MESH_CONVERTER converters[9] = {
      NASTRAN_to_NATIVE, abaqus_to_native,
      ideas_to_native,   femap_to_native,
      velmo_to_native,   MARC_to_NATIVE,
      Adventure_TetMesh_to_NATIVE, GMSH_to_NATIVE,
      read_dravk_mesh};
  const std::string foreign = native + extensions[form];
  // The site readers read their numbers into the native lists: that is
  // their conversion.
  const int32_t site_format = form == 9 ? MESH_FORMAT_NORVALIKA : MESH_FORMAT_VRN;
  const bool written = form == 7   ? write_gmsh_grid(foreign, n)
                       : form >= 9 ? write_site_grid(foreign, n, site_format)
                                   : write_foreign_grid(foreign, n, form == 8 ? 7 : form);
  if (!job.ok || !written) {
    state.SkipWithError("mesh file not written");
    return;
  }
  state.SetLabel(names[form]);
  const int32_t saved_threads = parallel_threads;
  parallel_threads = threads;
  double convert_s = 0, lines_s = 0, cpu_s = 0, job_cpu_s = 0;
  for (auto _ : state) {
    const double cpu0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double job0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    int32_t error = 0;
    char line[112] = {0};
    if (form >= 9) {
      _NATIVE_MESH_LISTS lists;
      read_site_mesh_lists(foreign.c_str(), site_format, &lists);
      benchmark::DoNotOptimize(lists.elements.data());
    } else {
      converters[form](foreign.c_str(), native.c_str(), &error, line);
    }
    convert_s += seconds_since(start);
    job_cpu_s += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - job0;
    cpu_s += cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    state.PauseTiming();
    lines_s += median_lines_seconds(foreign);
    state.ResumeTiming();
  }
  parallel_threads = saved_threads;
  state.counters["tetrahedra"] = 6.0 * n * n * n;
  state.counters["threads"] = threads;
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(foreign)) / 1e6;
  state.counters["convert_ms"] = 1e3 * convert_s / state.iterations();
  state.counters["cpu_ms"] = 1e3 * cpu_s / state.iterations();
  state.counters["job_cpu_ms"] = 1e3 * job_cpu_s / state.iterations();
  state.counters["lines_ms"] = 1e3 * lines_s / state.iterations();
  state.counters["ratio_to_lines"] = convert_s / lines_s;
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
}

void BM_GmshReading(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int32_t threads = static_cast<int32_t>(state.range(1));
  BENCH_JOB job;
  const std::string foreign = job.folder + "pre_geom.msh", native = job.folder + "pre_geom";
  if (!job.ok || !write_gmsh_grid(foreign, n)) {
    state.SkipWithError("mesh file not written");
    return;
  }
  const int32_t saved_threads = parallel_threads;
  parallel_threads = threads;
  double parse_s = 0, input_s = 0, lines_s = 0;
  for (auto _ : state) {
    lines_s += getline_seconds(foreign);
    auto start = std::chrono::steady_clock::now();
    _GMSH_MESH mesh;
    read_gmsh_file(foreign.c_str(), threads, &mesh);
    parse_s += seconds_since(start);
    benchmark::DoNotOptimize(mesh.lists.elements.data());
    start = std::chrono::steady_clock::now();
    _NATIVE_MESH_LISTS lists;
    read_gmsh_as_native_lists(foreign.c_str(), native.c_str(), "pre_geom", 1.0, &lists);
    input_s += seconds_since(start);
    benchmark::DoNotOptimize(lists.elements.data());
  }
  parallel_threads = saved_threads;
  const double runs = static_cast<double>(state.iterations());
  state.counters["tetrahedra"] = 6.0 * n * n * n;
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(foreign)) / 1e6;
  state.counters["lines_ms"] = 1e3 * lines_s / runs;
  state.counters["parse_ms"] = 1e3 * parse_s / runs;
  state.counters["input_ms"] = 1e3 * input_s / runs;
  state.counters["parse_ratio"] = parse_s / lines_s;
  state.counters["input_ratio"] = input_s / lines_s;
}

// The grid's one material (MAT_ID 1) as "mesh_data" stores it; no surface
// materials.
int32_t one_material() { return 1; }
int32_t first_position(_V_MATERIAL_REF) { return 0; }
_V_MATERIAL_REF id_one(int32_t) {
  _V_MATERIAL_REF m;
  m.id = 1;
  return m;
}
int32_t id_of(_V_MATERIAL_REF m) { return m.id; }
int32_t no_surface_materials() { return 0; }
int32_t no_surface_position(const _SMAT_PROPERTY*) { return -1; }
_SMAT_PROPERTY* no_surface_at(int32_t) { return nullptr; }

// The element table in a random order (fixed seed).
void shuffle_elements(_MESHED_MODEL* model) {
  std::shuffle(model->v_elements, model->v_elements + model->no_v_elements, std::mt19937(2468));
}

// The bound of the numbering: every element edge looked up in a dense mark.
double edge_mark_pass_seconds() {
  std::vector<char> mark(static_cast<size_t>(no_edges), 0);
  const auto start = std::chrono::steady_clock::now();
  int32_t first = 0;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    for (int32_t k = 0; k < e.type->edge_count; ++k) {
      char& m = mark[static_cast<size_t>(e.edges[k] - edges)];
      first += m == 0;
      m = 1;
    }
  }
  benchmark::DoNotOptimize(first);
  return seconds_since(start);
}

// The bounds of the file: its bytes written from memory and read back into
// memory, in pieces of 4 MB.
void file_bytes_seconds(const std::string& path, double* write_s, double* read_s) {
  const size_t size = std::filesystem::file_size(path);
  std::vector<char> bytes(size, 1);
  const std::string copy = path + ".bytes";
  auto start = std::chrono::steady_clock::now();
  FILE* out = std::fopen(copy.c_str(), "wb");
  for (size_t at = 0; out != nullptr && at < size; at += size_t{1} << 22)
    std::fwrite(bytes.data() + at, 1, std::min(size - at, size_t{1} << 22), out);
  if (out != nullptr) std::fclose(out);
  *write_s += seconds_since(start);
  start = std::chrono::steady_clock::now();
  FILE* in = std::fopen(path.c_str(), "rb");
  for (size_t at = 0; in != nullptr && at < size; at += size_t{1} << 22)
    benchmark::DoNotOptimize(
        std::fread(bytes.data() + at, 1, std::min(size - at, size_t{1} << 22), in));
  if (in != nullptr) std::fclose(in);
  *read_s += seconds_since(start);
  std::filesystem::remove(copy);
}

void BM_UnknownsAndPotentialsFile(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  BENCH_JOB job;
  if (!read_grid_models(job, n, state)) return;
  define_mesh(meshed_models);
  mesh_data_file = new_file("mesh_data", 1);
  const _MESH_FILE_MATERIALS saved_materials = mesh_file_materials;
  mesh_file_materials = {one_material,         first_position,      id_one,       id_of,
                         no_surface_materials, no_surface_position, no_surface_at};
  output_mesh_data(meshed_models);
  free_mesh_pools();
  analysis_type.analysis_static = 1;
  _BLOCKED_FILE* potentials = new_file("potentials", 1);
  double mesh_s = 0, mesh_bound_s = 0, unused_s = 0;
  double number_s = 0, write_s = 0, read_s = 0, mark_s = 0, bytes_write_s = 0, bytes_read_s = 0;
  for (auto _ : state) {
    free_mesh_file_model(meshed_models);
    auto start = std::chrono::steady_clock::now();
    input_mesh_file(meshed_models);
    mesh_s += seconds_since(start);
    state.PauseTiming();
    file_bytes_seconds(job.folder + "mesh_data", &unused_s, &mesh_bound_s);
    shuffle_elements(meshed_models);
    state.ResumeTiming();
    start = std::chrono::steady_clock::now();
    no_unknowns = define_unknowns();
    number_s += seconds_since(start);
    start = std::chrono::steady_clock::now();
    open_file(potentials, "w");
    write_potentials_file(potentials);
    close_file(potentials);
    write_s += seconds_since(start);
    free_unknown_list_pools();
    start = std::chrono::steady_clock::now();
    open_file(potentials, "r");
    read_potentials_file(potentials);
    close_file(potentials);
    read_s += seconds_since(start);
    state.PauseTiming();
    mark_s += edge_mark_pass_seconds();
    file_bytes_seconds(job.folder + "potentials", &bytes_write_s, &bytes_read_s);
    free_compact_link_storage();
    state.ResumeTiming();
  }
  state.counters["edges"] = no_edges;
  state.counters["mesh_data_MB"] =
      static_cast<double>(std::filesystem::file_size(job.folder + "mesh_data")) / 1e6;
  state.counters["mesh_read_ms"] = 1e3 * mesh_s / state.iterations();
  state.counters["mesh_read_ratio"] = mesh_s / mesh_bound_s;
  state.counters["MB"] =
      static_cast<double>(std::filesystem::file_size(job.folder + "potentials")) / 1e6;
  state.counters["number_ms"] = 1e3 * number_s / state.iterations();
  state.counters["write_ms"] = 1e3 * write_s / state.iterations();
  state.counters["read_ms"] = 1e3 * read_s / state.iterations();
  state.counters["number_ratio"] = number_s / mark_s;
  state.counters["write_ratio"] = write_s / bytes_write_s;
  state.counters["read_ratio"] = read_s / bytes_read_s;
  delete_file(potentials);
  free_unknown_list_pools();
  reset_unknown_counts();
  analysis_type = _ANALYSIS_TYPE();
  free_mesh_file_model(meshed_models);
  free_mesh_file_tables();
  mesh_data_file = delete_file(mesh_data_file);
  mesh_file_materials = saved_materials;
  free_meshed_models_if_any();
  reset_mesh_view();
}

}  // namespace

BENCHMARK(BM_DefineEdgesScatteredNodes)
    ->Arg(28)
    ->Arg(56)
    ->Arg(70)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_GmshConversion)->Arg(28)->Arg(56)->Unit(benchmark::kMillisecond)->Iterations(2);
// 1,053,696 tetrahedra through each converter on 1 and 4 threads.
// 6 n^3 = 2,058,000 tetrahedra on 1, 4 and 16 threads.
BENCHMARK(BM_Converter)
    ->ArgsProduct({{70}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 4, 16}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
// 1,053,696 tetrahedra on 1 and 8 threads.
BENCHMARK(BM_GmshReading)
    ->Args({56, 1})
    ->Args({56, 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
// 6 n^3 tetrahedra: 131,712 to 1,053,696.
BENCHMARK(BM_UnknownsAndPotentialsFile)
    ->Arg(28)
    ->Arg(56)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// 6 n^3 tetrahedra: 48,000 to 1,053,696.
BENCHMARK(BM_ReadAndDefineTetrahedralMesh)
    ->Arg(20)
    ->Arg(28)
    ->Arg(40)
    ->Arg(56)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
