// Benchmark: writing the results of a job on n x n x n cubes cut into six
// tetrahedra (n = 70: about 2.06 million elements, 357 911 nodes) through
// the output-writer table:
//   Hdf5Mesh   the analysis mesh: "post_geom.h5" and its description
//   Hdf5Step   one output step of B (4 values per element, a vector per
//              node) into "magnetic.h5" and its "post.xmf" entry
//   GmshMesh   the same mesh as Gmsh 4.1 text, for comparison
//   JsonMesh, JsonStep, NastranMesh, AbaqusMesh, AbaqusStep, HyperviewStep,
//   FemapMesh, FemapStep   the mesh and the step of B in the other post
//              formats (text: the bound is the same bytes written raw)
//   Text/NAME  the mesh and one such step in the text formats of the
//              outside post-processors (IDEAS, GID, VELMO, PROSTAR: the
//              step only, DRAVK), into one file
// The mesh goes through the array slots (21, 22) as the post geometry
// sends it, the step values row by row.
// The bound is writing the same number of bytes raw (one fwrite of a
// buffer of the size of the datasets, flushed): ratio = time / raw time,
// the raw time the median of five such writes in the same run (each into a
// new file, as every timed write) and each
// writer's time the median of its three runs. The text
// writers format on QVX_RESULT_BENCH_THREADS threads (default: all
// processors), as a job's PARALLEL_NO sets them. Files go to QVX_RESULT_BENCH_DIR (default
// /tmp). QVX_RESULT_BENCH_CUBES overrides n. QVX_RESULT_BENCH_KEEP=1 keeps
// the last file of each text writer as "written.<format code>" (to compare
// the bytes of two builds), and QVX_RESULT_BENCH_WIDE sets WIDE.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "controller/run_settings.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "io/thread_settings.h"
#include "mesh/meshed_model.h"
#include "io/files.h"
#include "post/gmsh_writer.h"
#include "post/json_post_writer.h"
#include "post/gid_writer.h"
#include "post/prostar_writer.h"
#include "post/velmo_writer.h"
#include "post/h5_writer.h"
#include "post/post_writers.h"
#include "support/tetra_mesh.h"

namespace {

int32_t cubes() {
  const char* text = std::getenv("QVX_RESULT_BENCH_CUBES");
  return text != nullptr ? std::max(2, std::atoi(text)) : 70;
}

std::string folder() {
  const char* text = std::getenv("QVX_RESULT_BENCH_DIR");
  return std::string(text != nullptr ? text : "/tmp") + "/";
}

int32_t threads() {
  const char* text = std::getenv("QVX_RESULT_BENCH_THREADS");
  const int32_t processors = std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
  return text != nullptr ? std::max(1, std::atoi(text)) : processors;
}

struct Model {
  TetraMesh mesh;
  std::string dir = folder();
  Model() {
    parallel_threads = threads();
    if (const char* wide = std::getenv("QVX_RESULT_BENCH_WIDE")) post_wide = std::atoi(wide);
    create_gauss_integration(3, 7, 5);
    set_v_element_types(1, 1, 0);
    const int32_t n = cubes();
    build_tetra_mesh(&mesh, n, n, n, 1.0 / n);
    work_directory = dir.c_str();
  }
};

Model& model() {
  static Model m;
  return m;
}

// The last file of a writer, kept for comparing builds or removed.
void keep_or_remove(const std::string& path, int32_t format) {
  const char* keep = std::getenv("QVX_RESULT_BENCH_KEEP");
  if (keep != nullptr && std::atoi(keep) != 0)
    std::rename(path.c_str(), (folder() + "written." + std::to_string(format)).c_str());
  else
    std::remove(path.c_str());
}

// The mesh as the post geometry sends it: the nodes and the elements as
// arrays of the model's records, the properties one per element.
void send_mesh_arrays(const TetraMesh& m, FILE* stream) {
  post_writers.begin_nodes(stream);
  post_writers.write_node_array(post_writers, stream, m.nodes.data(), nullptr,
                                static_cast<int32_t>(m.nodes.size()));
  post_writers.end_block(stream);
  post_writers.begin_elements(stream);
  const std::vector<int32_t> properties(m.elements.size(), 1);
  post_writers.write_solid_element_array(post_writers, stream, m.elements.data(), nullptr,
                                         static_cast<int32_t>(m.elements.size()), properties.data());
  post_writers.end_block(stream);
}

void send_mesh(const TetraMesh& m, FILE* stream = nullptr) {
  post_writers.write_header(stream, 0);
  send_mesh_arrays(m, stream);
}

void send_step(const TetraMesh& m, FILE* stream = nullptr) {
  post_writers.alloc_step_buffers(static_cast<int32_t>(m.elements.size()), 4,
                                  static_cast<int32_t>(m.nodes.size()), 3);
  for (const _V_ELEMENT& e : m.elements) {
    const double v[4] = {0.1, 0.2, 1.0 + 1e-7 * e.number, 1.02};
    post_writers.write_values_with_property(stream, e.number, 4, v, 1);
  }
  for (const _NODE& n : m.nodes) post_writers.write_node_vector(stream, n.number, {0.0, 0.1, n.position.z});
}

// The clocks of one run: the wall, the CPU of the calling thread (what runs
// serially: the callers' slot calls, the kept arrays, the stream) and the
// CPU of every thread. On a shared machine the wall time swings with the
// load; the CPU times say what the writer itself costs.
struct RUN_CLOCK {
  std::chrono::steady_clock::time_point wall;
  double thread_cpu, process_cpu;
};
struct RUN_TIMES {
  double wall, thread_cpu, process_cpu;
};

double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

RUN_CLOCK run_clock() {
  return {std::chrono::steady_clock::now(), cpu_seconds(CLOCK_THREAD_CPUTIME_ID),
          cpu_seconds(CLOCK_PROCESS_CPUTIME_ID)};
}

RUN_TIMES since(const RUN_CLOCK& start) {
  const RUN_CLOCK now = run_clock();
  return {std::chrono::duration<double>(now.wall - start.wall).count(), now.thread_cpu - start.thread_cpu,
          now.process_cpu - start.process_cpu};
}

// The middle of the times of the runs, clock by clock: the first write of a
// file of this size often waits while the page cache makes room, so one run
// alone says more about the machine than about the writer (the raw write is
// measured the same way).
RUN_TIMES median(const std::vector<RUN_TIMES>& runs) {
  if (runs.empty()) return {0.0, 0.0, 0.0};
  const auto middle = [&runs](double RUN_TIMES::*clock) {
    std::vector<double> v;
    for (const RUN_TIMES& r : runs) v.push_back(r.*clock);
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  return {middle(&RUN_TIMES::wall), middle(&RUN_TIMES::thread_cpu), middle(&RUN_TIMES::process_cpu)};
}

// Seconds to write bytes raw to a file of the folder: the median of five
// writes, as one write swings with the page cache by a factor of two or more
// on a shared machine.
RUN_TIMES raw_seconds(size_t bytes) {
  std::vector<char> buffer(bytes, 1);
  const std::string name = folder() + "raw.bin";
  std::vector<RUN_TIMES> seconds;
  for (int run = 0; run < 5; ++run) {
    const RUN_CLOCK start = run_clock();
    FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(buffer.data(), 1, buffer.size(), f);
    std::fflush(f);
    std::fclose(f);
    seconds.push_back(since(start));
    std::remove(name.c_str());
  }
  return median(seconds);
}

// Every timed write goes to a new file, as the raw write does: rewriting the
// file of the run before would time the kernel freeing its pages too.
void remove_before_run(const std::string& path) { std::remove(path.c_str()); }

// write_s, raw_s and ratio_to_raw: the wall times; thread_cpu_s: the
// calling thread's CPU, and cpu_ratio the same over the raw write's CPU (the
// bound of the serial share whatever the load); all_cpu_s: every thread's.
void report(benchmark::State& state, size_t bytes, const RUN_TIMES& each) {
  const RUN_TIMES raw_times = raw_seconds(bytes);
  const double raw = raw_times.wall, seconds_each = each.wall;
  state.counters["elements"] = static_cast<double>(model().mesh.elements.size());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["write_s"] = seconds_each;  // the timed write alone, without set-up
  state.counters["raw_s"] = raw;
  state.counters["ratio_to_raw"] = seconds_each / raw;
  state.counters["thread_cpu_s"] = each.thread_cpu;
  state.counters["all_cpu_s"] = each.process_cpu;
  state.counters["cpu_ratio"] = raw_times.thread_cpu > 0.0 ? each.thread_cpu / raw_times.thread_cpu : 0.0;
}

void BM_Hdf5Mesh(benchmark::State& state) {
  Model& m = model();
  post_data_format = MESH_FORMAT_HDF5;
  install_post_writers();
  std::vector<RUN_TIMES> times;
  for (auto _ : state) {
    const RUN_CLOCK start = run_clock();
    h5_set_case_name("post_geom");
    send_mesh(m.mesh);
    h5_write_mesh();
    times.push_back(since(start));
  }
  // Node ids and coordinates, per element id, connectivity and property.
  const size_t bytes = m.mesh.nodes.size() * 28 + m.mesh.elements.size() * (4 * 4 + 4 * 4 + 4 * 4);
  report(state, bytes, median(times));
}
BENCHMARK(BM_Hdf5Mesh)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Hdf5Step(benchmark::State& state) {
  Model& m = model();
  post_data_format = MESH_FORMAT_HDF5;
  install_post_writers();
  h5_set_case_name("post_geom");
  send_mesh(m.mesh);
  h5_write_mesh();
  std::vector<RUN_TIMES> times;
  int32_t step = 0;
  for (auto _ : state) {
    free_h5_writer();  // a fresh result file per run: a step is written once
    install_post_writers();
    h5_set_case_name("post_geom");
    send_mesh(m.mesh);
    h5_write_mesh();
    h5_create_post_file("magnetic");
    const RUN_CLOCK start = run_clock();
    send_step(m.mesh);
    ++step;
    post_writers.write_step(nullptr, step, "BMAG", 20, 2, 1e-3 * step);
    xdmf_write_time_series(step, 1e-3 * step);
    times.push_back(since(start));
  }
  xdmf_close();
  // element id, vector, magnitude; node id, vector, magnitude
  const size_t bytes = m.mesh.elements.size() * (4 + 24 + 8) + m.mesh.nodes.size() * (4 + 24 + 8);
  report(state, bytes, median(times));
}
BENCHMARK(BM_Hdf5Step)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_GmshMesh(benchmark::State& state) {
  Model& m = model();
  post_data_format = MESH_FORMAT_GMSH;
  install_post_writers();
  const std::string name = m.dir + "post_geom.msh";
  std::vector<RUN_TIMES> times;
  size_t bytes = 0;
  for (auto _ : state) {
    remove_before_run(name);
    const RUN_CLOCK start = run_clock();
    FILE* f = std::fopen(name.c_str(), "w");
    send_mesh(m.mesh, f);
    gmsh_write_names_entities(f, {{1, 3}});
    gmsh_write_nodes_elements(f);
    bytes = static_cast<size_t>(std::ftell(f));
    std::fclose(f);
    times.push_back(since(start));
  }
  report(state, bytes, median(times));
}
BENCHMARK(BM_GmshMesh)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A mesh output of a text format into "post_geom" of the folder.
void text_mesh(benchmark::State& state, int32_t format) {
  Model& m = model();
  post_data_format = format;
  install_post_writers();
  const std::string name = m.dir + "post_geom";
  std::vector<RUN_TIMES> times;
  size_t bytes = 0;
  for (auto _ : state) {
    remove_before_run(name);
    const RUN_CLOCK start = run_clock();
    FILE* f = std::fopen(name.c_str(), "w");
    send_mesh(m.mesh, f);
    bytes = static_cast<size_t>(std::ftell(f));
    std::fclose(f);
    times.push_back(since(start));
  }
  keep_or_remove(name, format);
  report(state, bytes, median(times));
}

// One output step of B of a text format into the record "magnetic".
void text_step(benchmark::State& state, int32_t format) {
  Model& m = model();
  post_data_format = format;
  install_post_writers();
  std::vector<RUN_TIMES> times;
  size_t bytes = 0;
  _BLOCKED_FILE* file = new_file("magnetic", 0);
  for (auto _ : state) {
    remove_before_run(m.dir + "magnetic");
    const RUN_CLOCK start = run_clock();
    FILE* f = open_file(file, "w");
    post_writers.alloc_step_buffers(static_cast<int32_t>(m.mesh.elements.size()), 4,
                                    static_cast<int32_t>(m.mesh.nodes.size()), 3);
    post_writers.begin_step(file, 1, 3, 1e-3);
    post_writers.begin_element_results(f, 1, 3, 1e-3, "ELEMENT - BX, BY, BZ, |B|", 4);
    send_step(m.mesh, f);
    post_writers.write_step(file, 1, "BMAG", 30, 2, 1e-3);
    bytes = static_cast<size_t>(std::ftell(f));
    close_written_file(file);
    times.push_back(since(start));
  }
  file = delete_file(file);
  keep_or_remove(m.dir + "magnetic", 100 + format);
  report(state, bytes, median(times));
}

void BM_NastranMesh(benchmark::State& state) { text_mesh(state, MESH_FORMAT_NASTRAN); }
BENCHMARK(BM_NastranMesh)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
void BM_AbaqusMesh(benchmark::State& state) { text_mesh(state, MESH_FORMAT_ABAQUS); }
BENCHMARK(BM_AbaqusMesh)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
void BM_FemapMesh(benchmark::State& state) { text_mesh(state, MESH_FORMAT_FEMAP); }
BENCHMARK(BM_FemapMesh)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
void BM_AbaqusStep(benchmark::State& state) { text_step(state, MESH_FORMAT_ABAQUS); }
BENCHMARK(BM_AbaqusStep)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
void BM_HyperviewStep(benchmark::State& state) { text_step(state, MESH_FORMAT_HYPERVIEW); }
BENCHMARK(BM_HyperviewStep)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
void BM_FemapStep(benchmark::State& state) { text_step(state, MESH_FORMAT_FEMAP); }
BENCHMARK(BM_FemapStep)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_JsonMesh(benchmark::State& state) {
  Model& m = model();
  post_data_format = MESH_FORMAT_JSON;
  install_post_writers();
  std::vector<RUN_TIMES> times;
  for (auto _ : state) {
    remove_before_run(m.dir + "post_geom.json");
    const RUN_CLOCK start = run_clock();
    json_open_mesh_file("post_geom");
    send_mesh(m.mesh);
    write_mesh_json();
    times.push_back(since(start));
  }
  report(state, std::filesystem::file_size(m.dir + "post_geom.json"), median(times));
}
BENCHMARK(BM_JsonMesh)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_JsonStep(benchmark::State& state) {
  Model& m = model();
  post_data_format = MESH_FORMAT_JSON;
  install_post_writers();
  std::vector<RUN_TIMES> times;
  _BLOCKED_FILE* file = new_file("magnetic", 0);
  for (auto _ : state) {
    remove_before_run(m.dir + "magnetic.json");
    const RUN_CLOCK start = run_clock();
    json_post_open("magnetic");
    post_writers.alloc_step_buffers(static_cast<int32_t>(m.mesh.elements.size()), 4,
                                    static_cast<int32_t>(m.mesh.nodes.size()), 3);
    post_writers.begin_step(file, 1, 3, 1e-3);
    send_step(m.mesh);
    post_writers.write_step(file, 1, "BMAG", 30, 2, 1e-3);
    json_post_close();
    times.push_back(since(start));
  }
  file = delete_file(file);
  free_json_post_writer();
  report(state, std::filesystem::file_size(m.dir + "magnetic.json"), median(times));
}
BENCHMARK(BM_JsonStep)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// The mesh through every slot with the stream (the text formats write
// while they are called).
void send_mesh_text(const TetraMesh& m, FILE* f) {
  post_writers.write_header(f, 1);
  send_mesh_arrays(m, f);
}

void send_step_text(const TetraMesh& m, _BLOCKED_FILE* file) {
  FILE* f = file->stream;
  const _POST_WRITERS& w = post_writers;
  w.alloc_step_buffers(static_cast<int32_t>(m.elements.size()), 4, static_cast<int32_t>(m.nodes.size()), 4);
  w.begin_step(file, 1, 3, 1e-3);
  w.begin_element_results(f, 1, 3, 1e-3, "ELEMENT - BX, BY, BZ, |B|", 4);
  for (const _V_ELEMENT& e : m.elements) {
    const double v[4] = {0.1, 0.2, 1.0 + 1e-7 * e.number, 1.02};
    w.write_values_with_property(f, e.number, 4, v, 304);
  }
  w.end_result_block(f);
  w.begin_node_results(f, 1, 4, 1e-3, "NODE - BX, BY, BZ, |B|", 4);
  for (const _NODE& n : m.nodes) {
    const double v[4] = {0.0, 0.1, n.position.z, 0.5};
    w.write_values(f, n.number, 4, v);
  }
  w.end_result_block(f);
  w.write_step(file, 1, "BMAG", 30, 2, 1e-3);
}

void BM_Text(benchmark::State& state, int32_t format) {
  Model& m = model();
  post_data_format = format;
  install_post_writers();
  if (format == MESH_FORMAT_PROSTAR) install_prostar_writer();
  const std::string name = m.dir + "case.post.msh";
  std::vector<RUN_TIMES> times;
  size_t bytes = 0;
  for (auto _ : state) {
    _BLOCKED_FILE* file = new_file("case.post.msh", 0);
    remove_before_run(name);
    const RUN_CLOCK start = run_clock();
    FILE* f = open_file(file, "w");
    velmo_begin_mesh_file(file);
    if (format != MESH_FORMAT_PROSTAR) send_mesh_text(m.mesh, f);
    gid_write_mesh(file);
    velmo_end_mesh_file(file);
    send_step_text(m.mesh, file);
    bytes = static_cast<size_t>(std::ftell(f));
    post_writers.finish_file(file);
    close_written_file(file);
    times.push_back(since(start));
    delete_file(file);
  }
  keep_or_remove(name, 200 + format);
  free_gid_writer();
  report(state, bytes, median(times));
}
BENCHMARK_CAPTURE(BM_Text, IDEAS, MESH_FORMAT_IDEAS)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Text, GID, MESH_FORMAT_GID)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Text, VELMO, MESH_FORMAT_VELMO)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Text, PROSTAR, MESH_FORMAT_PROSTAR)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Text, DRAVK, MESH_FORMAT_DRAVK)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
