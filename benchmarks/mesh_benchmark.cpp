// Benchmark: reading a native mesh file of n x n x n cubes cut into six
// tetrahedra each and running the definition chain over it (edges, nodes,
// surfaces, element flags, tree gauge). The time per tetrahedron should stay
// near constant as n grows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "controller/run_settings.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/files.h"
#include "io/mesh_input_settings.h"
#include "io/native_geom_reader.h"
#include "mesh/mesh_definition.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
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

}  // namespace

// 6 n^3 tetrahedra: 48,000 to 1,053,696.
BENCHMARK(BM_ReadAndDefineTetrahedralMesh)
    ->Arg(20)
    ->Arg(28)
    ->Arg(40)
    ->Arg(56)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
