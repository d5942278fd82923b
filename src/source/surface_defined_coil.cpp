// Surface-defined coils (SDEFCOIL): a solid conductor bounded by four face
// sets. Two nodal coil potentials u and v, fixed on the faces and spread
// through the conductor by distance interpolation, give J = grad v x grad u,
// which is divergence-free and carries CURRENT through every cross-section.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/solver_settings.h"
#include "io/thread_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "property/mat_property.h"
#include "source/conductor_sources.h"
#include "source/field_sources.h"
#include "source/source_services.h"
#include "source/source_values.h"

namespace {

constexpr double UNSET = -999999.0;
constexpr double FAR = 999999.0;

MY_POINT sub(const MY_POINT& a, const MY_POINT& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const MY_POINT& a, const MY_POINT& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
MY_POINT cross(const MY_POINT& a, const MY_POINT& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
MY_POINT scaled(const MY_POINT& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
MY_POINT add(const MY_POINT& a, const MY_POINT& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// Surface elements whose stored id is a plain surface id (not a record).
bool plain_surface_kind(int32_t kind) {
  return kind != S_KIND_IMPEDANCE && kind != S_KIND_GAP && kind != S_KIND_THIN_CONDUCTOR &&
         kind != S_KIND_SHELL_COIL;
}

// One surface element of a face set; reversed when its node order makes
// (B - A) x (C - A) point away from the conductor.
struct FACE {
  const _S_ELEMENT* element;
  bool reversed;
};

int32_t corner_count(const _S_ELEMENT* s) { return s->type->index == TRIANGLE_N3E3 ||
                                                       s->type->index == TRIANGLE_N6E3 ||
                                                       s->type->index == TRIANGLE_N6E6 ||
                                                       s->type->index == TRIANGLE_N6E9
                                                   ? 3
                                                   : 4; }

[[noreturn]] void report_face(const _CONDUCTOR_SOURCE* data, const _SDEFCOIL_PART& part,
                              int32_t face, const std::string& why) {
  fail_logic_error(" *** Error in SDEFCOIL( " + std::to_string(data->series_id) + "-th series, " +
                   std::to_string(part.part_number) + "-th part, " + std::to_string(face) +
                   "-th face)\n      " + why + "\n");
}

// Keeps of each face set the faces that bound an element of the part, each
// oriented toward that element: one set may tag the faces of several parts,
// as a mesh with one surface group per face kind of a many-legged coil does.
// A set left without a face of the part is refused.
void keep_part_faces(const _CONDUCTOR_SOURCE* data, const _SDEFCOIL_PART& part,
                     const _MAT_PROPERTY* material, const std::vector<int32_t>& elements,
                     std::vector<FACE> (&sets)[4]) {
  // The part's elements (indices in table order) around each node: one
  // list per node of the table, counted first and then filled, so building
  // it is linear in the part and allocates two arrays.
  const size_t node_total = static_cast<size_t>(no_nodes > 0 ? no_nodes : 0);
  auto index_of = [node_total](const _NODE* node) {
    const ptrdiff_t i = node - nodes;
    QVX_CHECK(i >= 0 && static_cast<size_t>(i) < node_total);
    return static_cast<size_t>(i);
  };
  std::vector<int32_t> first(node_total + 1, 0);
  for (const int32_t e : elements) {
    const _V_ELEMENT* element = &v_elements[e];
    for (int32_t k = 0; k < element->type->node_count; ++k) ++first[index_of(element->nodes[k]) + 1];
  }
  for (size_t i = 0; i < node_total; ++i) first[i + 1] += first[i];
  std::vector<const _V_ELEMENT*> around(static_cast<size_t>(first[node_total]));
  {
    std::vector<int32_t> next(first.begin(), first.end() - 1);
    for (const int32_t e : elements) {
      const _V_ELEMENT* element = &v_elements[e];
      for (int32_t k = 0; k < element->type->node_count; ++k)
        around[static_cast<size_t>(next[index_of(element->nodes[k])]++)] = element;
    }
  }
  for (int32_t n = 0; n < 4; ++n) {
    std::vector<FACE> kept;
    kept.reserve(sets[n].size());
    for (const FACE& f : sets[n]) {
      const _S_ELEMENT* s = f.element;
      const int32_t corners = corner_count(s);
      const _V_ELEMENT* owner = nullptr;
      const size_t at = index_of(s->nodes[0]);
      for (int32_t j = first[at]; j < first[at + 1]; ++j) {
        const _V_ELEMENT* element = around[static_cast<size_t>(j)];
        int32_t hits = 0;
        for (int32_t i = 0; i < corners; ++i)
          for (int32_t k = 0; k < element->type->node_count; ++k)
            if (element->nodes[k] == s->nodes[i]) {
              ++hits;
              break;
            }
        if (hits == corners) {
          owner = element;
          break;
        }
      }
      if (owner == nullptr) continue;
      MY_POINT centre = {0.0, 0.0, 0.0};
      for (int32_t k = 0; k < owner->type->node_count; ++k)
        centre = add(centre, owner->nodes[k]->position);
      centre = scaled(centre, 1.0 / owner->type->node_count);
      const MY_POINT& A = s->nodes[0]->position;
      const MY_POINT normal = cross(sub(s->nodes[1]->position, A), sub(s->nodes[2]->position, A));
      kept.push_back({s, dot(normal, sub(centre, A)) < 0.0});
    }
    if (kept.empty())
      report_face(data, part, n + 1,
                  "No surface element of SMAT_ID " + std::to_string(part.smat_ids[n]) +
                      " bounds an element of the coil (MAT_ID " + std::to_string(material->mat_id) +
                      "): the face set must hold this coil's face.");
    sets[n].swap(kept);
  }
}

// u runs from face 1 to face 3 and v from face 4 to face 2, so each pair
// must be opposite faces of the part: a pair with a common node gives
// crossed potentials and a wrong current with no other sign of it.
void refuse_adjacent_face_pairs(const _CONDUCTOR_SOURCE* data, const _SDEFCOIL_PART& part,
                                const std::vector<FACE> (&sets)[4]) {
  for (int32_t first = 0; first < 2; ++first) {
    const int32_t second = first + 2;
    std::unordered_set<const _NODE*> on_first;
    for (const FACE& f : sets[first])
      for (int32_t j = 0; j < f.element->type->node_count; ++j)
        on_first.insert(f.element->nodes[j]);
    for (const FACE& f : sets[second])
      for (int32_t j = 0; j < f.element->type->node_count; ++j) {
        const _NODE* node = f.element->nodes[j];
        if (on_first.count(node) == 0) continue;
        report_face(data, part, first + 1,
                    "Faces " + std::to_string(first + 1) + " and " + std::to_string(second + 1) +
                        " (SMAT_IDs " + std::to_string(part.smat_ids[first]) + " and " +
                        std::to_string(part.smat_ids[second]) + ") share node " +
                        std::to_string(node->number) +
                        ": faces 1 and 3, and faces 2 and 4, must be opposite faces of the coil.\n"
                        "      Give SMAT_IDS in the order: a face, a face next to it, the face "
                        "opposite the first, the face opposite the second (for a coil leg: inner, "
                        "top, outer, bottom).");
      }
  }
}

_UNKNOWN_LINK* link_of(_NODE* node, int32_t code) {
  _UNKNOWN_LINK* last = nullptr;
  if (node->unknowns == nullptr) return nullptr;
  for (uint32_t j = 0; j < node->unknowns->count; ++j)
    if (node->unknowns->links[j].code == code) last = &node->unknowns->links[j];
  return last;
}

void add_potential_links(_NODE* node, int32_t code_u) {
  if (link_of(node, code_u) != nullptr) return;
  node->unknowns = grow_unknown_list(node->unknowns, 2);
  _UNKNOWN_LINK* l = &node->unknowns->links[node->unknowns->count - 2];
  // The unknown number of a potential link is never used; 1 keeps the
  // link a valid entry of the potentials file.
  l[0] = {UNSET, 1, code_u};
  l[1] = {UNSET, 1, code_u + 1};
}

// elements: the indices of the part's volume elements (its material's) in
// table order.
void setup_part(const _CONDUCTOR_SOURCE* data, int32_t k, const std::vector<int32_t>& elements) {
  const _SDEFCOIL_PART& part = data->sdefcoil[k];
  _DOMAIN_ENTRY* entry = &data->list.entries[k];
  collect_domain_nodes_of(entry, elements);
  std::vector<FACE> sets[4];
  int32_t matches = 0;
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT* s = &input_s_elements[i];
    if (!plain_surface_kind(s->kind)) continue;
    for (int32_t n = 0; n < 4; ++n)
      if (s->material.code == part.smat_ids[n]) {
        sets[n].push_back({s, false});
        ++matches;
      }
  }
  if (no_input_s_elements == 0 || matches <= 3) {
    free_domain_nodes(entry);
    fail_logic_error("SDEFCOIL: SMATs are not found!\n");
  }
  std::vector<COIL_TRIANGLE_GRID> grids;
  try {
    keep_part_faces(data, part, entry->key_material, elements, sets);
    refuse_adjacent_face_pairs(data, part, sets);
    grids.reserve(4);
    for (const std::vector<FACE>& set : sets) {
      std::vector<COIL_TRIANGLE> triangles;
      for (const FACE& f : set) append_face_triangles(f.element, f.reversed, triangles);
      grids.emplace_back(std::move(triangles), distance_judge);
    }
  } catch (...) {
    free_domain_nodes(entry);
    throw;
  }
  const double s = std::sqrt(std::fabs(part.current));
  const double K = s != 0.0 ? part.current / s : 0.0;
  const int32_t code_u = 2 * part.part_number + 9998, code_v = code_u + 1;
  const _DOMAIN_NODES* list = entry->domain_nodes;
  for (int32_t i = 0; i < list->count; ++i) add_potential_links(list->nodes[i], code_u);
  // Faces 1 to 4 in order; a node on two faces keeps the later value.
  const int32_t codes[4] = {code_u, code_v, code_u, code_v};
  const double values[4] = {0.0, K, s, 0.0};
  for (int32_t n = 0; n < 4; ++n)
    for (const FACE& f : sets[n])
      for (int32_t j = 0; j < f.element->type->node_count; ++j) {
        _NODE* node = f.element->nodes[j];
        add_potential_links(node, code_u);
        for (uint32_t m = 0; m < node->unknowns->count; ++m)
          if (node->unknowns->links[m].code == codes[n]) node->unknowns->links[m].coefficient = values[n];
      }
  // Each node is its own: the threads share only the read-only grids. The
  // first face found unreachable (lowest node) is reported after the loop.
  const int32_t count = list->count;
  int32_t far_node = count, far_face = 0;
#pragma omp parallel for schedule(dynamic, 256) num_threads(parallel_threads > 0 ? parallel_threads : 1)
  for (int32_t i = 0; i < count; ++i) {
    _NODE* node = list->nodes[i];
    for (uint32_t m = 0; m < node->unknowns->count; ++m) {
      _UNKNOWN_LINK& link = node->unknowns->links[m];
      if (link.coefficient != UNSET || (link.code != code_u && link.code != code_v)) continue;
      const bool is_u = link.code == code_u;
      const int32_t zero_face = is_u ? 1 : 4, top_face = is_u ? 3 : 2;
      const double d0 = grids[zero_face - 1].nearest(node->position);
      const double d1 = grids[top_face - 1].nearest(node->position);
      if (d0 == FAR || d1 == FAR) {
#pragma omp critical(qvx_sdefcoil_far_face)
        if (i < far_node) {
          far_node = i;
          far_face = d0 == FAR ? zero_face : top_face;
        }
        break;
      }
      link.coefficient = d0 / (d1 + d0) * (is_u ? s : K);
    }
  }
  free_domain_nodes(entry);
  if (far_node < count) report_face(data, part, far_face, "Possibly, the face is inverted.");
}

}  // namespace

double distance_to_triangle(const MY_POINT& a, const MY_POINT& b, const MY_POINT& c,
                            const MY_POINT& p, double tolerance) {
  const MY_POINT ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
  // A unit normal, so the tolerance is a length: the height of p over the
  // plane, not that height times twice the triangle's area.
  MY_POINT n = cross(ab, ac);
  const double length = std::sqrt(dot(n, n));
  if (length == 0.0) return UNSET;
  n = scaled(n, 1.0 / length);
  if (dot(n, ap) < -tolerance) return UNSET;
  // The nearest point of the triangle by its Voronoi regions.
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  MY_POINT q;
  if (d1 <= 0.0 && d2 <= 0.0) {
    q = a;
  } else {
    const MY_POINT bp = sub(p, b);
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    const MY_POINT cp = sub(p, c);
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    const double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
    if (d3 >= 0.0 && d4 <= d3) {
      q = b;
    } else if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) {
      q = add(a, scaled(ab, d1 / (d1 - d3)));
    } else if (d6 >= 0.0 && d5 <= d6) {
      q = c;
    } else if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) {
      q = add(a, scaled(ac, d2 / (d2 - d6)));
    } else if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0) {
      q = add(b, scaled(sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    } else {
      const double denominator = 1.0 / (va + vb + vc);
      q = add(a, add(scaled(ab, vb * denominator), scaled(ac, vc * denominator)));
    }
  }
  const MY_POINT r = sub(p, q);
  return std::sqrt(dot(r, r));
}

void append_face_triangles(const _S_ELEMENT* face, bool reversed, std::vector<COIL_TRIANGLE>& out) {
  _NODE* const* n = face->nodes;
  const int32_t corners = corner_count(face);
  for (int32_t t = 0; t + 2 <= corners - 1; ++t) {
    const MY_POINT& B = n[t + 1]->position;
    const MY_POINT& C = n[t + 2]->position;
    out.push_back(reversed ? COIL_TRIANGLE{n[0]->position, C, B}
                           : COIL_TRIANGLE{n[0]->position, B, C});
  }
}

namespace {

// floor((x - origin) / cell) clamped to the grid; monotone in x, so a
// triangle filed by its bounding box is filed in the cell of each of its points.
int32_t cell_index(double x, double origin, double cell, int32_t count) {
  const double t = std::floor((x - origin) / cell);
  if (!(t > 0.0)) return 0;
  if (t >= static_cast<double>(count - 1)) return count - 1;
  return static_cast<int32_t>(t);
}

double component(const MY_POINT& p, int32_t axis) {
  return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

}  // namespace

COIL_TRIANGLE_GRID::COIL_TRIANGLE_GRID(std::vector<COIL_TRIANGLE> triangles, double tolerance)
    : triangles_(std::move(triangles)), tolerance_(tolerance) {
  cell_start_.assign(2, 0);
  if (triangles_.empty()) return;
  double lo[3], hi[3], size_sum = 0.0;
  for (int32_t i = 0; i < 3; ++i) lo[i] = hi[i] = component(triangles_[0].a, i);
  for (const COIL_TRIANGLE& t : triangles_) {
    double size = 0.0, tlo[3], thi[3];
    for (int32_t i = 0; i < 3; ++i) {
      const double u = component(t.a, i), v = component(t.b, i), w = component(t.c, i);
      tlo[i] = std::min({u, v, w});
      thi[i] = std::max({u, v, w});
      lo[i] = std::min(lo[i], tlo[i]);
      hi[i] = std::max(hi[i], thi[i]);
      size = std::max(size, thi[i] - tlo[i]);
      magnitude_ = std::max({magnitude_, std::fabs(tlo[i]), std::fabs(thi[i])});
    }
    box_lo_.push_back({tlo[0], tlo[1], tlo[2]});
    box_hi_.push_back({thi[0], thi[1], thi[2]});
    size_sum += size;
  }
  const double count = static_cast<double>(triangles_.size());
  double largest = 0.0;
  for (int32_t i = 0; i < 3; ++i) largest = std::max(largest, hi[i] - lo[i]);
  // Cells as large as a mean triangle hold O(1) triangles each.
  double h = size_sum / count;
  if (!(h > 0.0)) h = largest > 0.0 ? largest : 1.0;
  // A few small triangles in a wide set would ask for a huge, nearly empty
  // grid: at most about eight cells per triangle.
  const double cap = 8.0 * count + 64.0;
  for (;;) {
    double cells = 1.0;
    for (int32_t i = 0; i < 3; ++i) cells *= std::floor((hi[i] - lo[i]) / h) + 1.0;
    if (cells <= cap) break;
    h *= std::max(1.1, std::cbrt(cells / cap));
  }
  cell_ = h;
  origin_ = {lo[0], lo[1], lo[2]};
  for (int32_t i = 0; i < 3; ++i) n_[i] = static_cast<int32_t>(std::floor((hi[i] - lo[i]) / h)) + 1;
  const size_t cells = static_cast<size_t>(n_[0]) * n_[1] * n_[2];
  // Two passes over the bounding-box cell ranges: counts, then places.
  cell_start_.assign(cells + 1, 0);
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t k = 0; k < triangles_.size(); ++k) {
      const COIL_TRIANGLE& t = triangles_[k];
      int32_t from[3], to[3];
      for (int32_t i = 0; i < 3; ++i) {
        const double u = component(t.a, i), v = component(t.b, i), w = component(t.c, i);
        from[i] = cell_index(std::min({u, v, w}), component(origin_, i), h, n_[i]);
        to[i] = cell_index(std::max({u, v, w}), component(origin_, i), h, n_[i]);
      }
      for (int32_t x = from[0]; x <= to[0]; ++x)
        for (int32_t y = from[1]; y <= to[1]; ++y)
          for (int32_t z = from[2]; z <= to[2]; ++z) {
            const size_t c = (static_cast<size_t>(x) * n_[1] + y) * n_[2] + z;
            if (pass == 0)
              ++cell_start_[c + 1];
            else
              items_[static_cast<size_t>(cell_start_[c]++)] = static_cast<int32_t>(k);
          }
    }
    if (pass == 0) {
      for (size_t c = 0; c < cells; ++c) cell_start_[c + 1] += cell_start_[c];
      items_.resize(static_cast<size_t>(cell_start_[cells]));
    } else {
      // The placing pass advanced every start to the next cell's start.
      for (size_t c = cells; c > 0; --c) cell_start_[c] = cell_start_[c - 1];
      cell_start_[0] = 0;
    }
  }
}

double COIL_TRIANGLE_GRID::nearest(const MY_POINT& p) const {
  double best = FAR;
  if (triangles_.empty()) return best;
  int32_t c[3], reach = 0;
  for (int32_t i = 0; i < 3; ++i) {
    c[i] = cell_index(component(p, i), component(origin_, i), cell_, n_[i]);
    reach = std::max({reach, c[i], n_[i] - 1 - c[i]});
  }
  // A triangle whose bounding box is farther than the best distance cannot
  // improve it; the slack, far above the rounding of a computed distance,
  // keeps the skip from changing the minimum.
  const double slack =
      1e-9 * (magnitude_ + std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}));
  const auto visit = [&](int32_t x, int32_t y, int32_t z) {
    const size_t cell = (static_cast<size_t>(x) * n_[1] + y) * n_[2] + z;
    const double limit = best + slack;
    for (int32_t k = cell_start_[cell]; k < cell_start_[cell + 1]; ++k) {
      const size_t index = static_cast<size_t>(items_[static_cast<size_t>(k)]);
      const MY_POINT& bl = box_lo_[index];
      const MY_POINT& bh = box_hi_[index];
      const double gx = std::max({bl.x - p.x, 0.0, p.x - bh.x});
      const double gy = std::max({bl.y - p.y, 0.0, p.y - bh.y});
      const double gz = std::max({bl.z - p.z, 0.0, p.z - bh.z});
      if (gx * gx + gy * gy + gz * gz > limit * limit) continue;
      const COIL_TRIANGLE& t = triangles_[index];
      const double d = distance_to_triangle(t.a, t.b, t.c, p, tolerance_);
      if (d > 0.0 && d < best) best = d;
    }
  };
  // p's distance to the box of the cells, less the slack: a point of a
  // cell r rings out differs from p by at least this outside part plus
  // (r - 1) cells along some axis, so it lies at least
  // sqrt(outside^2 + ((r - 1) cell)^2) from p. A node of a coil lies off the
  // flat grid of a face by about the coil's thickness: the outside part
  // ends its search after two rings, where the cell count alone would walk
  // that thickness in rings of cells.
  double outside2 = 0.0;
  for (int32_t i = 0; i < 3; ++i) {
    const double lo = component(origin_, i), hi = lo + n_[i] * cell_, x = component(p, i);
    const double gap = std::max({lo - x, 0.0, x - hi});
    outside2 += gap * gap;
  }
  const double outside = std::max(0.0, std::sqrt(outside2) - slack);
  for (int32_t r = 0; r <= reach; ++r) {
    // The small margin covers the rounding of the cell indices, so the
    // minimum stays exact.
    const double lateral = std::max(0.0, (r - 1.001) * cell_);
    if (best <= std::sqrt(outside * outside + lateral * lateral)) break;
    const int32_t x0 = std::max(0, c[0] - r), x1 = std::min(n_[0] - 1, c[0] + r);
    const int32_t y0 = std::max(0, c[1] - r), y1 = std::min(n_[1] - 1, c[1] + r);
    const int32_t z0 = std::max(0, c[2] - r), z1 = std::min(n_[2] - 1, c[2] + r);
    for (int32_t x = x0; x <= x1; ++x)
      for (int32_t y = y0; y <= y1; ++y) {
        if (std::abs(x - c[0]) == r || std::abs(y - c[1]) == r) {
          for (int32_t z = z0; z <= z1; ++z) visit(x, y, z);
        } else {
          if (c[2] - r >= 0) visit(x, y, c[2] - r);
          if (c[2] + r < n_[2]) visit(x, y, c[2] + r);
        }
      }
  }
  return best;
}

void setup_sdefcoil_sources() {
  // The elements of every part, found in one walk of the mesh.
  std::vector<const _CONDUCTOR_SOURCE*> coils;
  std::vector<const _MAT_PROPERTY*> materials;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* source = field_source_at(i);
    if (source->kind != SOURCE_SDEFCOIL) continue;
    const _CONDUCTOR_SOURCE* data = conductor_source(source);
    if (data == nullptr) continue;
    coils.push_back(data);
    for (int32_t k = 0; k < data->part_count; ++k) materials.push_back(data->list.entries[k].key_material);
  }
  if (coils.empty()) return;
  const std::vector<std::vector<int32_t>> elements = elements_of_materials(materials);
  size_t next = 0;
  for (const _CONDUCTOR_SOURCE* data : coils)
    for (int32_t k = 0; k < data->part_count; ++k) setup_part(data, k, elements[next++]);
}

void sdefcoil_point_current(_FIELD_SOURCE* source, const void* part_record, double scale,
                            const _V_ELEMENT* element, double a, double b, double c,
                            const double*, double* current_density, double* joule_density,
                            int32_t regularize) {
  const auto* part = static_cast<const _SDEFCOIL_PART*>(part_record);
  const int32_t code_u = 2 * part->part_number + 9998, code_v = code_u + 1;
  MY_POINT gradients[MAX_ELEMENT_NODES];
  element_global_gradients_ws(element, a, b, c, gradients);
  MY_POINT gu = {0.0, 0.0, 0.0}, gv = {0.0, 0.0, 0.0};
  for (int32_t i = 0; i < element->type->node_count; ++i) {
    const _UNKNOWN_LINK* u = link_of(element->nodes[i], code_u);
    const _UNKNOWN_LINK* v = link_of(element->nodes[i], code_v);
    if (u != nullptr) gu = add(gu, scaled(gradients[i], u->coefficient));
    if (v != nullptr) gv = add(gv, scaled(gradients[i], v->coefficient));
  }
  const MY_POINT j = scaled(cross(gv, gu), scale);
  double J[3] = {j.x, j.y, j.z};
  if (regularize != 0 && cg_iteration != nullptr && cg_iteration->regularization != 0)
    subtract_regularization_gradient(source, element, a, b, c, scale, J);
  for (int i = 0; i < 3; ++i) current_density[i] = J[i];
  *joule_density = part->sigma != 0.0 ? (J[0] * J[0] + J[1] * J[1] + J[2] * J[2]) / part->sigma : 0.0;
}

void read_sdefcoil(_FIELD_SOURCE* source, int32_t parts, int32_t* part_counter, Json::Value& data,
                   Json::Value& echo) {
  const bool json = is_json_input();
  _CONDUCTOR_SOURCE* kind = create_conductor_source(source, parts);
  if (!json)
    write_card_heading(
        "* MAT_ID * S_MAT_ID1 * S_MAT_ID2 * S_MAT_ID3 * S_MAT_ID4 * CURRENT *  SIGMA  * CAL_Je *\n");
  for (int32_t i = 0; i < parts; ++i) {
    int32_t mat_id = 0, cal_je = 0, ids[4] = {0, 0, 0, 0};
    double current = 0.0, sigma = 0.0;
    if (json) {
      const Json::Value& object = data[i];
      Json::Value& out = echo[i];
      if (!object.isObject() || !json_int_member(object, "MAT_ID", &mat_id))
        json_fatal_error(" No MAT_ID keys found.", object);
      if (mat_id < 1) json_range_error("MAT_ID", mat_id, "at least 1");
      std::vector<int32_t> list;
      json_int_array(object, "SMAT_IDS", list);
      // Four positive face ids, as the card form always has.
      if (list.size() < 4) json_block_error("SMAT_IDS");
      for (int n = 0; n < 4; ++n) {
        ids[n] = list[static_cast<size_t>(n)];
        if (ids[n] < 1) json_block_error("SMAT_IDS");
      }
      if (object.isMember("CURRENT")) current = json_expression_value(object, "CURRENT");
      if (object.isMember("SIGMA")) {
        sigma = json_expression_value(object, "SIGMA");
        if (!(sigma >= 0.0)) json_range_error("SIGMA", sigma, "0 or more");
      }
      if (json_int_member(object, "CAL_Je", &cal_je) && cal_je != 0 && cal_je != 1)
        json_range_error("CAL_Je", cal_je, "0 or 1");
      for (const char* key : {"MAT_ID", "SMAT_IDS", "CURRENT", "SIGMA", "CAL_Je"})
        if (object.isMember(key)) out[key] = object[key];
    } else {
      read_card_values(input_card_file, "%d %d %d %d %d %lf %lf %d", &mat_id, &ids[0], &ids[1],
                       &ids[2], &ids[3], &current, &sigma, &cal_je);
      if (mat_id < 1 || ids[0] < 1 || ids[1] < 1 || ids[2] < 1 || ids[3] < 1 || !(sigma >= 0.0) ||
          (cal_je != 0 && cal_je != 1))
        card_error(input_card_file);
      Json::Value object;
      object["MAT_ID"] = mat_id;
      for (int n = 0; n < 4; ++n) object["SMAT_IDS"].append(ids[n]);
      object["CURRENT"] = current;
      object["SIGMA"] = sigma;
      object["CAL_Je"] = cal_je;
      data.append(object);
    }
    _SDEFCOIL_PART& part = kind->sdefcoil[i];
    part.part_number = ++*part_counter;
    for (int n = 0; n < 4; ++n) part.smat_ids[n] = ids[n];
    part.current = current;
    part.sigma = sigma;
    _MAT_PROPERTY* material = source_material(source, "MAT_ID", mat_id);
    kind->list.entries[i].key_material = material;
    kind->list.entries[i].parts[0].mat_ids = {mat_id};
    kind->list.entries[i].parts[0].reference = &part;
    if (cal_je == 0) remove_coil_material_conductivity(material, "SDEFCOIL");
  }
}
