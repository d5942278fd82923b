// Benchmark: the load vector of one COIL source of 100 thick straight bars
// (a square winding of 25 bars a side round an iron block, as in the
// iron-block case) on a tetrahedral model: n^3 cubes of the unit box cut into
// six tetrahedra each (n = 70 by default: 2.06 million tetrahedra; set
// QVX_COIL_VECTOR_N), the block [0.3, 0.7]^3 in region code 0 and the rest
// in the coil's region. Its source edges are the edges on the block's
// surface; each costs one line integral of the coil's A (the line rule of the
// job, 3 points) and the coupling product. The vector is timed on 1 and 16
// threads (QVX_COIL_VECTOR_THREADS in place of 16) and must come out bit for
// bit the same; the run prints both times with the machine's load average.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "benchmark_support.h"
#include "fem/gauss_rules.h"
#include "io/thread_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "source/coil/coil_source.h"
#include "source/coil/coil_source_vector.h"
#include "source/coil/source_edge_matrix.h"
#include "support/tetra_mesh.h"

namespace {

int32_t cells() {
  const char* text = std::getenv("QVX_COIL_VECTOR_N");
  return text != nullptr ? std::max(4, std::atoi(text)) : 70;
}

bool on_block_surface(const MY_POINT& p) {
  const double lo = 0.3, hi = 0.7, eps = 1e-9;
  const bool inside = p.x > lo - eps && p.x < hi + eps && p.y > lo - eps && p.y < hi + eps &&
                      p.z > lo - eps && p.z < hi + eps;
  const bool face = std::fabs(p.x - lo) < eps || std::fabs(p.x - hi) < eps || std::fabs(p.y - lo) < eps ||
                    std::fabs(p.y - hi) < eps || std::fabs(p.z - lo) < eps || std::fabs(p.z - hi) < eps;
  return inside && face;
}

struct Model {
  TetraMesh mesh;
  _COIL_SOURCE* coil = nullptr;
  _SOURCE_EDGE_MATRIX matrix{};
  std::vector<int32_t> row_pointers;
  int32_t n = 0, source_edges = 0;
};

// The block's region and source edges; every other element is in the
// coil's region (code 1), those touching a source edge are source-adjacent.
void mark_regions(Model* m) {
  for (_V_ELEMENT& e : m->mesh.elements) {
    MY_POINT c{0, 0, 0};
    for (int32_t k = 0; k < 4; ++k) {
      c.x += 0.25 * e.nodes[k]->position.x;
      c.y += 0.25 * e.nodes[k]->position.y;
      c.z += 0.25 * e.nodes[k]->position.z;
    }
    const bool block = c.x > 0.3 && c.x < 0.7 && c.y > 0.3 && c.y < 0.7 && c.z > 0.3 && c.z < 0.7;
    e.flags = (e.flags & ~V_ELEMENT_RGN_MASK) | ((block ? 0u : 1u) << V_ELEMENT_RGN_SHIFT);
  }
  int32_t k = 0;
  for (_EDGE& edge : m->mesh.edges) {
    if (!on_block_surface(edge.start->position) || !on_block_surface(edge.end->position)) continue;
    const MY_POINT mid{0.5 * (edge.start->position.x + edge.end->position.x),
                       0.5 * (edge.start->position.y + edge.end->position.y),
                       0.5 * (edge.start->position.z + edge.end->position.z)};
    if (!on_block_surface(mid)) continue;
    edge.flags |= 1u << EDGE_INT_SHIFT;
    edge.unknowns = grow_unknown_list(edge.unknowns, 1);
    edge.unknowns->links[edge.unknowns->count - 1] = {-1.0, ++k, A_EDGE_SOURCE};
  }
  m->source_edges = k;
  for (_V_ELEMENT& e : m->mesh.elements) {
    if (v_element_rgn(&e) == 0) continue;
    for (int32_t j = 0; j < 6; ++j)
      if ((e.edges[j]->flags & EDGE_INT_MASK) != 0) e.flags |= 1u << V_ELEMENT_INT_SHIFT;
  }
}

// 25 bars a side of a square frame of half-width 0.25 round the block's
// axis, each of section 10 x 40 mm, 100 A.
void make_coil(Model* m) {
  const int32_t count = 100;
  _COIL_SOURCE* coil = new_coil_source(count);
  coil->element_types = static_cast<int32_t*>(std::calloc(count, sizeof(int32_t)));
  coil->entries = static_cast<_FIELD_PARAMETER*>(std::calloc(count, sizeof(_FIELD_PARAMETER)));
  coil->region = 1;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t side = i / 25, k = i % 25;
    const double t0 = -0.25 + 0.02 * k, t1 = t0 + 0.02, h = 0.25;
    double s[3], e[3];
    switch (side) {
      case 0: s[0] = h, s[1] = t0, e[0] = h, e[1] = t1; break;
      case 1: s[0] = -t0, s[1] = h, e[0] = -t1, e[1] = h; break;
      case 2: s[0] = -h, s[1] = -t0, e[0] = -h, e[1] = -t1; break;
      default: s[0] = t0, s[1] = -h, e[0] = t1, e[1] = -h; break;
    }
    auto* bar = new GENERAL_CURRENT_ELEMENT();
    bar->current = 100.0;
    for (int32_t c = 0; c < 2; ++c) bar->start[c] = s[c] + 0.5, bar->end[c] = e[c] + 0.5;
    bar->start[2] = bar->end[2] = 0.5;
    bar->w1[2] = 0.02;
    bar->w2[side % 2 == 0 ? 0 : 1] = 0.005;
    complete_gce_geometry(bar);
    coil->entries[i] = {bar, &global_coordinate, 0, 0, 0, 0};
    coil->element_types[i] = COIL_TYPE_GCE;
  }
  m->coil = coil;
}

Model& model() {
  static Model m;
  if (m.coil != nullptr) return m;
  set_up_air_job();
  const int32_t n = cells();
  build_tetra_mesh(&m.mesh, n, n, n, 1.0 / n);
  mark_regions(&m);
  make_coil(&m);
  m.n = 0;
  for (const _EDGE& edge : m.mesh.edges)
    for (uint32_t l = 0; edge.unknowns != nullptr && l < edge.unknowns->count; ++l)
      if (edge.unknowns->links[l].code == A_EDGE) m.n = std::max(m.n, edge.unknowns->links[l].unknown);
  // The coupling pattern is the matrix phase's; an empty one of the right
  // shape keeps the pass over the source edges and the product.
  m.row_pointers.assign(static_cast<size_t>(m.n) + 1, 0);
  m.matrix = {m.n, m.source_edges, 0, m.row_pointers.data(), nullptr, nullptr};
  std::printf("coil source vector: %zu tetrahedra, %d unknowns, %d source edges, 100 bars; load "
              "average %.1f\n",
              m.mesh.elements.size(), m.n, m.source_edges, load_average());
  return m;
}

std::vector<double> vector_on(int32_t threads, double* seconds) {
  Model& m = model();
  parallel_threads = threads;
  std::vector<double> q(static_cast<size_t>(m.n)), a(static_cast<size_t>(m.source_edges) + 1);
  std::vector<int32_t> marks(m.mesh.edges.size());
  const auto start = std::chrono::steady_clock::now();
  coil_source_load_vector(m.n, m.coil, q.data(), &m.matrix, a.data(), marks.data());
  *seconds = seconds_since(start);
  return q;
}

void BM_CoilSourceVector(benchmark::State& state) {
  const int32_t threads = static_cast<int32_t>(state.range(0));
  double one = 0.0, many = 0.0;
  const std::vector<double> reference = vector_on(1, &one);
  for (auto _ : state) {
    const std::vector<double> q = vector_on(threads, &many);
    state.SetIterationTime(many);
    if (std::memcmp(q.data(), reference.data(), q.size() * sizeof(double)) != 0)
      state.SkipWithError("the vector depends on the thread count");
  }
  state.counters["one_thread_s"] = one;
  state.counters["load_average"] = load_average();
}

int32_t many_threads() {
  const char* text = std::getenv("QVX_COIL_VECTOR_THREADS");
  return text != nullptr ? std::max(1, std::atoi(text)) : 16;
}

}  // namespace

BENCHMARK(BM_CoilSourceVector)->Arg(1)->Arg(many_threads())->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
