// Timing, load, triad bandwidth and cube-grid element matrices for the benchmarks.
#include "benchmark_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "matrix/assemble_matrices.h"
#include "matrix/calculate_element_matrices.h"
#include "matrix/element_matrix_file.h"
#include "matrix/matrix_profile.h"
#include "matrix/matrix_services.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"

namespace {

int32_t material_id(const _V_ELEMENT*) { return 1; }
// The test k % 4 == 0 picks entries 0, 4 and 8, the diagonal of a 3 x 3 tensor stored in nine
// values, so the material is isotropic; the imaginary part is zero throughout.
bool air(const _V_ELEMENT*, double nu[9], double nu_imag[9]) {
  for (int k = 0; k < 9; ++k) nu[k] = (k % 4 == 0) ? 795774.7 : 0.0, nu_imag[k] = 0.0;
  return true;
}
bool none(const _V_ELEMENT*, double*) { return false; }
bool none2(const _V_ELEMENT*, double*, double*) { return false; }
bool rigid(const _V_ELEMENT*) { return false; }
int32_t no(_V_MATERIAL_REF) { return 0; }

}  // namespace

// Everything set here is global state, so it stays in force for each later benchmark in the
// process until something else overwrites it.
void set_up_air_job() {
  create_gauss_integration(3, 7, 5);
  set_v_element_types(1, 1, 0);
  matrix_material_queries = {material_id, air, none, none2, rigid};
  mesh_settings.materials.has_conductivity = no;
  mesh_settings.materials.has_permittivity = no;
  potential_without_phi = 1;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double load_average() {
  double load = -1.0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    // A failed conversion puts back -1, the same value that is returned when the file cannot be
    // opened.
    if (std::fscanf(f, "%lf", &load) != 1) load = -1.0;
    std::fclose(f);
  }
  return load;
}

double triad_pass(TriadMeter* meter, size_t n, int threads) {
  TriadMeter& t = *meter;
  if (t.a == nullptr) {
    t.n = n;
    t.a = static_cast<double*>(std::aligned_alloc(64, t.n * 8 + 64));
    t.b = static_cast<double*>(std::aligned_alloc(64, t.n * 8 + 64));
    t.c = static_cast<double*>(std::aligned_alloc(64, t.n * 8 + 64));
  }
  double *a = t.a, *b = t.b, *c = t.c;
  // The loops run over the stored size, not the argument, so a later call with a larger n stays
  // within the arrays of the first pass.
  const size_t count = t.n;
#pragma omp parallel for num_threads(threads) schedule(static)
  // Filling the arrays before the clock starts keeps page faults out of the timing. The same team
  // size and static schedule as the timed loop give each thread the same index range in both.
  for (size_t i = 0; i < count; ++i) a[i] = 0.0, b[i] = 1.0, c[i] = 2.0;
  const auto start = std::chrono::steady_clock::now();
#pragma omp parallel for num_threads(threads) schedule(static)
  for (size_t i = 0; i < count; ++i) a[i] = b[i] + 0.5 * c[i];
  // Each index moves three doubles, 24 bytes: 1,000,000 indices in 1 ms give 2.4e10 bytes per
  // second.
  const double rate = 24.0 * count / seconds_since(start);
  benchmark::DoNotOptimize(a);
  // A team size not seen before starts at 0.0 in the map, so its first rate is taken.
  t.best[threads] = std::max(t.best[threads], rate);
  return t.best[threads];
}

void release_triad_arrays(TriadMeter* meter) {
  std::free(meter->a);
  std::free(meter->b);
  std::free(meter->c);
  // Null pointers make the next triad_pass allocate again with its own n, and make a second
  // release harmless.
  meter->a = meter->b = meter->c = nullptr;
  meter->n = 0;
}

std::string make_work_folder(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
  // mkdtemp overwrites the six X characters in place, so it needs a writable buffer; the returned
  // pointer refers to pattern and is copied before pattern goes away.
  return std::string(mkdtemp(&pattern[0])) + "/";
}

void write_cube_element_matrices(TetraMesh* mesh, int32_t n, double cell) {
  build_tetra_mesh(mesh, n, n, n, cell);
  element_h_matrices_file = new_file("element_h_matrices", 1);
  element_c_matrices_file = new_file("element_c_matrices", 1);
  _MESHED_MODEL model{};
  model.no_v_elements = no_v_elements;
  model.v_elements = v_elements;
  calculate_element_matrices(&model);
}

// Call write_cube_element_matrices first: it sets the file read here and builds the mesh whose
// edge and element counts are used.
double* assemble_lower_h_matrix(_MATRIX_PROFILE** profile) {
  *profile = create_matrix_profile(no_edges);
  (*profile)->kind = PROFILE_LOWER;
  build_matrix_profile(*profile);
  open_file(element_h_matrices_file, "r");
  read_element_matrix_head(element_h_matrices_file, ELEMENT_MATRIX_H, no_v_elements);
  double* h = assemble_h_matrix_from(element_h_matrices_file, *profile, 16, nullptr);
  close_file(element_h_matrices_file);
  return h;
}
