// Benchmark: one post-processing step (magnetic energy, Joule heat and the
// largest flux-density increment over every element) on n x n x n cubes cut
// into six tetrahedra (n = 70: about 2.06 million elements), conducting
// linear iron everywhere, for 1, 4 and 16 threads. The step has no bound in
// bandwidth (it is arithmetic on each element's own data); the bound it is
// held to is linear scaling: ratio = time x threads / time of one thread
// (1.0 is perfect), measured in the same run. QVX_POST_BENCH_CUBES
// overrides n.
//
// BM_Forces: the force pass of one output step on the same model (J x B of
// every element, the virtual-work nodal forces with their serial scatter to
// the nodes, the sums of one force region), with the same ratio. Its cost
// against the solve: compare step_s with solve_s of solver_benchmark at the
// same n.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "basic/allocation.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "mesh/meshed_model.h"
#include "post/element_energy.h"
#include "post/field_values.h"
#include "post/forces.h"
#include "io/print_output.h"
#include "potential/node_potentials.h"
#include "potential/unknown_list.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "support/tetra_mesh.h"

namespace {

int32_t cubes() {
  const char* text = std::getenv("QVX_POST_BENCH_CUBES");
  return text != nullptr ? std::max(2, std::atoi(text)) : 70;
}

struct Model {
  TetraMesh mesh;
  _MAT_PROPERTY iron{};
  _PROPERTY_TENSOR sigma{};
  std::vector<double> x, rate, heat;
  Model() {
    create_gauss_integration(3, 7, 5);
    set_v_element_types(1, 1, 0);
    const int32_t n = cubes();
    build_tetra_mesh(&mesh, n, n, n, 1.0 / n);
    iron.magnetic = create_magnetic_property(MAGNETIC_LINEAR);
    static_cast<_PROPERTY_TENSOR*>(iron.magnetic->payload)->value = 1000 * 4e-7 * M_PI;
    sigma.value = 1e7;
    iron.conductivity = &sigma;
    mat_properties = &iron;
    no_mat_ids = 1;
    for (_V_ELEMENT& e : mesh.elements) e.material.property = &iron;
    // A uniform field and a uniform dA/dt: edge moments of 1/2 B x r.
    x.resize(mesh.edges.size());
    rate.resize(mesh.edges.size());
    for (size_t i = 0; i < mesh.edges.size(); ++i) {
      const MY_POINT p = mesh.edges[i].start->position, q = mesh.edges[i].end->position;
      const double mx = (p.x + q.x) / 2, my = (p.y + q.y) / 2;
      x[i] = 0.5 * (-my * (q.x - p.x) + mx * (q.y - p.y));
      rate[i] = 50.0 * x[i];
    }
    solution = x.data();
    second_solution = rate.data();
    heat.resize(mesh.elements.size());
    alloc_magnetic_energy();
  }
};

Model& model() {
  static Model* m = new Model();
  return *m;
}

std::map<int, double> seconds_of;

double post_step() {
  Model& m = model();
  const auto start = std::chrono::steady_clock::now();
  double total = calculate_magnetic_energy(v_elements, no_v_elements);
  double per_material[1];
  total += average_joule_heat_in_elements(v_elements, no_v_elements, m.heat.data(), per_material, 0.0);
  int32_t count = 0, element = 0;
  double max = 0.0;
  max_delta_B(v_elements, no_v_elements, m.x.data(), 1.0, 0.1, &count, &max, &element);
  benchmark::DoNotOptimize(total);
  benchmark::DoNotOptimize(max);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PostStep(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  model();
  omp_set_num_threads(threads);
  double best = 1e300;
  for (auto _ : state) best = std::min(best, post_step());
  seconds_of[threads] = best;
  state.counters["elements"] = no_v_elements;
  state.counters["step_s"] = best;
  state.counters["ns_per_element"] = 1e9 * best / no_v_elements;
  if (seconds_of.count(1)) state.counters["ratio"] = best * threads / seconds_of[1];
}

}  // namespace

std::map<int, double> force_seconds_of;

double jxb_seconds = 0.0;

double force_step() {
  const auto start = std::chrono::steady_clock::now();
  calculate_force_J_B(element_force, thin_conductor_force, shell_coil_force, node_jxb_force);
  const auto middle = std::chrono::steady_clock::now();
  calculate_nodal_forces(node_nodal_force, element_nodal_force, thin_conductor_nodal_force,
                         shell_coil_nodal_force);
  benchmark::DoNotOptimize(region_force[0]);
  jxb_seconds = std::chrono::duration<double>(middle - start).count();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Forces(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  model();
  if (force_regions.region_list == nullptr) {
    // One force region: the iron.
    model().iron.mat_id = 1;
    force_regions.region_list = QVX_CALLOC(_FORCE_REGION_LIST, 1);
    force_regions.region_list->region_count = 1;
    force_regions.region_list->region_table = QVX_CALLOC(_FORCE_REGION, 1);
    force_regions.region_list->region_table[0].member_count = 1;
    force_regions.region_list->region_table[0].members = QVX_CALLOC(_FORCE_REGION_MEMBER, 1);
    force_regions.region_list->region_table[0].members[0].mat_id = 1;
    resolve_force_region_materials();
    bind_force_signals();
    alloc_force_arrays();
    force_step();  // the region's lists are built on first use
  }
  omp_set_num_threads(threads);
  double best = 1e300;
  double jxb = 0.0;
  for (auto _ : state) {
    const double t = force_step();
    if (t < best) best = t, jxb = jxb_seconds;
  }
  force_seconds_of[threads] = best;
  state.counters["jxb_s"] = jxb;
  state.counters["nodal_s"] = best - jxb;
  state.counters["elements"] = no_v_elements;
  state.counters["step_s"] = best;
  state.counters["ns_per_element"] = 1e9 * best / no_v_elements;
  if (force_seconds_of.count(1)) state.counters["ratio"] = best * threads / force_seconds_of[1];
}

BENCHMARK(BM_PostStep)->Arg(1)->Arg(4)->Arg(16)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK(BM_Forces)->Arg(1)->Arg(4)->Arg(16)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
