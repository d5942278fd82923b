// Numbering of the interface unknowns of the sliding faces and the links of
// the mesh edges and nodes of a side to them at a position.
#include "boundary/sliding_interface.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "boundary/sliding_grid.h"
#include "io/analysis_type.h"
#include "mesh/mesh_records.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "option/dynamic_motion/motion.h"
#include "potential/unknown_list.h"

namespace {

// Builds the unknowns of a grid between the two sides of each sliding face and expresses mesh
// edges and nodes as weighted sums of them. update_sliding_interface numbers the rows and has to
// run first; setup_sliding_faces derives each face's base from the counts stored there, starting
// from the same unknown count. It gathers the links of a side entry by entry, edges before nodes,
// and compact turns them into the lists the mesh points at. The side-0 pass also flags the grid
// unknowns left unused, which the side-1 pass reads.
constexpr double pi = 3.14159265358979323846;

int32_t open_extra(const _SLIDING_FACE& face) {
  return face.nonconformal != 0 && face.transform != nullptr && face.transform->symmetry == -1 ? 1
                                                                                               : 0;
}

bool with_node_rows(const _SLIDING_FACE& face) {
  return face.has_node_entries != 0 || analysis_type.analysis_variant != 0;
}

int32_t kind_of(const _SLIDING_FACE& face) {
  return face.transform != nullptr ? face.transform->kind : 0;
}
int32_t symmetry_of(const _SLIDING_FACE& face) {
  return face.transform != nullptr ? face.transform->symmetry : 0;
}

// The rows are windows into interface_links, so the four arrays go together. Lists already
// compacted hold copies of the links and stay readable, but they carry the old numbers until their
// side is linked again.
void free_rows(_SLIDING_FACE* face) {
  free_and_null(&face->interface_links);
  free_and_null(&face->s_edge_rows);
  free_and_null(&face->cross_edge_rows);
  free_and_null(&face->node_rows);
}

// ---- linking ----

// The links of the entries of one side, gathered into one array.
struct _SIDE_LINKS {
  std::vector<_UNKNOWN_LINK> links;
  std::vector<uint32_t> starts;  // first link of each entry, and the end
};

// Adds x times the row entry to the entry being built, merging with a link
// of the same unknown and code.
void add_link(_SIDE_LINKS* out, const _UNKNOWN_LINK& entry, double x) {
  // Unknown 0 marks a slot that was not numbered, such as the spare last slot of an open
  // cross-edge row. It must not reach a list, since the reader of the link records refuses
  // unknowns below 1.
  if (x == 0.0 || entry.unknown == 0) return;
  const double c = x * entry.coefficient;
  // The search begins at the last recorded start, so only links of the current entry merge. The
  // caller has to push a new start after each entry, or neighbouring entries would run together.
  for (size_t i = out->starts.back(); i < out->links.size(); ++i)
    if (out->links[i].unknown == entry.unknown && out->links[i].code == entry.code) {
      out->links[i].coefficient += c;
      return;
    }
  out->links.push_back({c, entry.unknown, entry.code});
}

struct _FACE_CONTEXT {
  const _SLIDING_FACE* face;
  _SLIDING_SETUP_STATE state;
  // Divisions per period, strips between cross points, and the transform's kind and symmetry, both
  // 0 when the face has no transform.
  int32_t f, n, kind, symmetry;
  bool sector;  // nonconformal without a periodic image: no wrap
  // Null during the side-0 pass, while the flags are still being built; slot_disconnected then
  // reports no unknown as disconnected.
  const int32_t* disconnected;
  int32_t no_slots;
  int32_t base;  // unknown number before the face's first interface unknown
};

// Division k of a row (s-edge row or strip) mapped into the first period:
// each period passed flips the sign for an antiperiodic face, and for kind 3
// mirrors the row (and negates a strip once more).
struct _WRAPPED {
  int32_t k, row;
  double sign;
};
// Only counts down, so k should already be 0 or more, which place arranges, and f must be positive
// for the loop to end. A negative k passes through and is dropped by the callers' range checks.
// With f = 10, n = 4, kind 3 and symmetry 1, strip 1 at k = 13 becomes strip 2 at k = 3 with sign
// +1, because the antiperiodic flip and the strip's own negation cancel.
_WRAPPED wrap(const _FACE_CONTEXT& c, int32_t k, int32_t row, bool strip) {
  _WRAPPED w = {k, row, 1.0};
  if (c.sector) return w;
  while (w.k >= c.f) {
    w.k -= c.f;
    if (c.symmetry == 1) w.sign = -w.sign;
    if (c.kind == 3) {
      w.row = strip ? c.n - 1 - w.row : c.n - w.row;
      if (strip) w.sign = -w.sign;
    }
  }
  return w;
}

// A null result covers both a row outside the grid and an inactive row, whose count stays 0.
// link_edge also uses it to decide whether an edge can be laid along its row.
const _UNKNOWN_LIST* s_row(const _FACE_CONTEXT& c, int32_t row) {
  if (row < 0 || row > c.n) return nullptr;
  const _UNKNOWN_LIST* r = &c.face->s_edge_rows[row];
  return r->count != 0 ? r : nullptr;
}

// An active row has exactly f links and no closing entry, since wrap has brought k below f. On a
// sector face, where nothing wraps, a k at or past f is dropped here.
void add_s_edge(_SIDE_LINKS* out, const _FACE_CONTEXT& c, int32_t row, int32_t k, double x) {
  const _WRAPPED w = wrap(c, k, row, false);
  const _UNKNOWN_LIST* r = s_row(c, w.row);
  if (r == nullptr || w.k < 0 || w.k >= static_cast<int32_t>(r->count)) return;
  add_link(out, r->links[w.k], w.sign * x);
}

void add_cross(_SIDE_LINKS* out, const _FACE_CONTEXT& c, int32_t strip, int32_t k, double x) {
  const _WRAPPED w = wrap(c, k, strip, true);
  if (w.row < 0 || w.row >= c.n) return;
  const _UNKNOWN_LIST& r = c.face->cross_edge_rows[w.row];
  if (w.k < 0 || w.k >= static_cast<int32_t>(r.count)) return;
  add_link(out, r.links[w.k], w.sign * x);
}

// Also works for a closing entry, which carries the unknown number of the entry it repeats and so
// shares its flag.
bool slot_disconnected(const _FACE_CONTEXT& c, const _UNKNOWN_LINK& entry) {
  if (c.disconnected == nullptr || entry.unknown == 0) return false;
  int32_t slot = entry.unknown - c.base - 1;
  if (slot < 0 || slot >= c.no_slots) slot = 0;
  return c.disconnected[slot] != 0;
}

// A cross edge on a division line whose own grid edge no side-0 edge uses:
// shared between the nearest used grid edges of the row on both sides,
// each by its nearness (linear interpolation along the row).
void add_cross_on_line(_SIDE_LINKS* out, const _FACE_CONTEXT& c, int32_t strip, int32_t k,
                       double sign) {
  const _WRAPPED w = wrap(c, k, strip, true);
  if (w.row < 0 || w.row >= c.n) return;
  const _UNKNOWN_LIST& r = c.face->cross_edge_rows[w.row];
  const int32_t count = static_cast<int32_t>(r.count);
  if (w.k < 0 || w.k >= count) return;
  if (!slot_disconnected(c, r.links[w.k])) {
    add_link(out, r.links[w.k], w.sign * sign);
    return;
  }
  int32_t left = w.k - 1, right = w.k + 1;
  while (left >= 0 && slot_disconnected(c, r.links[left])) --left;
  while (right < count && slot_disconnected(c, r.links[right])) ++right;
  const bool has_left = left >= 0, has_right = right < count;
  // No entry of the row is in use, so the edge keeps its own unknown and its weight is not lost.
  if (!has_left && !has_right) {
    add_link(out, r.links[w.k], w.sign * sign);
    return;
  }
  // With a used edge on one side only, that edge takes the full weight.
  if (!has_left || !has_right) {
    add_link(out, r.links[has_left ? left : right], w.sign * sign);
    return;
  }
  // Each neighbour is weighted by the distance to the other one: k = 5 with left = 3 and right = 6
  // has dl = 2 and dr = 1, which gives 1/3 to the left and 2/3 to the right.
  const double dl = w.k - left, dr = right - w.k;
  add_link(out, r.links[left], w.sign * sign * dr / (dl + dr));
  add_link(out, r.links[right], w.sign * sign * dl / (dl + dr));
}

// Shifts both ends together by whole double periods until neither is negative, because wrap can
// only count down. The step is two periods since the sign flips and the mirroring in wrap undo
// themselves after two passes, which leaves the links unchanged. With period 10 the pair (-3, 1)
// becomes (17, 21).
void place(const _FACE_CONTEXT& c, double* x0, double* x1) {
  if (c.sector) return;
  const double two = 2.0 * c.face->period;
  if (!(two > 0.0)) return;
  if (*x0 < 0.0 || *x1 < 0.0) {
    const double low = std::fmin(*x0, *x1);
    const double periods = std::ceil(-low / two);
    *x0 += periods * two;
    *x1 += periods * two;
  }
  // Both ends must have reached two periods; shifting when only one has would make the other
  // negative again.
  if (*x0 >= two && *x1 >= two) {
    const double periods = std::floor(std::fmin(*x0, *x1) / two);
    *x0 -= periods * two;
    *x1 -= periods * two;
  }
}

// The weights are the shares of the mesh edge that run along the grid edges around it, negative
// where it runs against them. The ends are placed first so that, on a face that wraps, the index
// arithmetic starts from positions that are not negative.
void link_edge(_SIDE_LINKS* out, const _FACE_CONTEXT& c, const _SLIDING_EDGE_ENTRY& e) {
  const double d = c.state.displacement;
  const _SLIDING_FACE& face = *c.face;
  int32_t m = e.start_index, t = e.end_index;
  double x0 = e.start_s + d, x1 = e.end_s + d;
  place(c, &x0, &x1);
  const double tol = c.state.tolerance;
  // Case A: along the moving direction on one cross point.
  if (m == t && s_row(c, m) != nullptr) {
    double sign = 1.0;
    if (x1 < x0) {
      std::swap(x0, x1);
      sign = -1.0;
    }
    const _DIVISION_POSITION p0 = locate_division(&face, c.state, x0);
    const _DIVISION_POSITION p1 = locate_division(&face, c.state, x1);
    // Each division contributes the fraction covered: an edge from 2.25 to 4.5 divisions gets the
    // weights 0.75, 1 and 0.5. An end exactly on a line leaves an empty last piece, which the
    // comparison of to and from drops.
    for (int32_t k = p0.k; k <= p1.k; ++k) {
      const double from = k == p0.k ? p0.a : 0.0;
      const double to = k == p1.k ? p1.a : 1.0;
      if (to > from) add_s_edge(out, c, m, k, sign * (to - from));
    }
    return;
  }
  // Case B: across the moving direction (or from an end on the axis).
  const bool first_axis = face.first_on_axis != 0 && (m == 0 || t == 0);
  const bool last_axis = face.last_on_axis != 0 && (m == c.n || t == c.n);
  // The two coordinates count as equal up to tol pitches. An edge that touches the axis comes here
  // however far its coordinates differ, and takes the coordinate of its other end.
  if (std::fabs(x0 - x1) <= tol * face.pitch || first_axis || last_axis) {
    int32_t strip = std::min(m, t);
    double sign = m < t ? 1.0 : -1.0, x = x0;
    if (first_axis) {
      strip = 0;
      if (m == 0) {
        x = x1;
        sign = 1.0;
      } else {
        x = x0;
        sign = -1.0;
      }
    } else if (last_axis) {
      if (t == c.n) {
        x = x0;
        sign = 1.0;
        strip = c.n - 1;
      } else {
        x = x1;
        sign = -1.0;
        strip = c.n - 1;
      }
    }
    const _DIVISION_POSITION p = locate_division(&face, c.state, x);
    // Between two lines the edge is shared by nearness, 1 - a to line k and a to line k + 1. Only
    // a fraction of exactly 0 leads to the search for a used neighbour.
    if (p.a != 0.0) {
      add_cross(out, c, strip, p.k, sign * (1.0 - p.a));
      add_cross(out, c, strip, p.k + 1, sign * p.a);
    } else {
      add_cross_on_line(out, c, strip, p.k, sign);
    }
    return;
  }
  // Case C: oblique, pieces of each division it crosses.
  double sign = 1.0;
  if (x1 < x0) {
    std::swap(x0, x1);
    // The cross points have to swap with the coordinates, or the cross fractions below would run
    // from the wrong end.
    std::swap(m, t);
    sign = -1.0;
  }
  const _DIVISION_POSITION p0 = locate_division(&face, c.state, x0);
  const _DIVISION_POSITION p1 = locate_division(&face, c.state, x1);
  // Measured in divisions rather than in s, so table divisions of unequal width count alike. An
  // edge without extent here gets no links.
  const double width = (p1.k - p0.k) + p1.a - p0.a;
  if (!(width > 0.0)) return;
  const int32_t lower = std::min(m, t), upper = std::max(m, t);
  double covered = 0.0;
  for (int32_t k = p0.k; k <= p1.k; ++k) {
    const double from = k == p0.k ? p0.a : 0.0;
    const double to = k == p1.k ? p1.a : 1.0;
    const double w = to - from;
    if (!(w > 0.0)) continue;
    // Cross fraction 0 at the lower cross point.
    double c0 = covered / width, c1 = (covered + w) / width;
    covered += w;
    if (m > t) {
      c0 = 1.0 - c0;
      c1 = 1.0 - c1;
    }
    const double c_mid = 0.5 * (c0 + c1), a_mid = 0.5 * (from + to), dc = c1 - c0;
    add_s_edge(out, c, lower, k, sign * w * (1.0 - c_mid));
    add_s_edge(out, c, upper, k, sign * w * c_mid);
    add_cross(out, c, lower, k, sign * dc * (1.0 - a_mid));
    add_cross(out, c, lower, k + 1, sign * dc * a_mid);
  }
}

// A node that takes no potential still gets an empty entry, because the caller pushes its start
// regardless. The cross-point check comes after that test, so only a node that needs links can
// fail it.
void link_node(_SIDE_LINKS* out, const _FACE_CONTEXT& c, const _SLIDING_NODE_ENTRY& e) {
  const _SLIDING_FACE& face = *c.face;
  if (face.node_rows == nullptr) return;
  const bool takes =
      (e.node->material_flags & NODE_CND) != 0 || analysis_type.analysis_variant != 0;
  if (!takes) return;
  if (e.index < 0)
    fail_logic_error("A node of sliding face " + std::to_string(face.face_no) +
                     " lies on no cross point of the face, so its potential cannot be linked to "
                     "the interface grid.\n");
  // place works on a pair of ends, so a single point passes a copy of itself as the second.
  double x = e.s + c.state.displacement, unused = x;
  place(c, &x, &unused);
  _DIVISION_POSITION p = locate_division(&face, c.state, x);
  int32_t q = e.index;
  if (face.last_on_axis != 0 && q == c.n) q = c.n - 1;
  while (!c.sector && p.k >= c.f) {
    p.k -= c.f;
    if (c.kind == 3) q = c.n - q;
  }
  const bool pairs = analysis_type.analysis_variant == 5;
  const _UNKNOWN_LIST& row = face.node_rows[q];
  // With pairs, line k owns slots 2k and 2k + 1, a PHI_NODE and a GAUGE_NODE unknown, and both
  // take the same weight. On a face that wraps, line k + 1 = f is answered by the closing entry of
  // the row, so no second wrap is needed.
  auto add_node = [&](int32_t k, double weight) {
    const int32_t at = pairs ? 2 * k : k;
    if (at < 0 || at >= static_cast<int32_t>(row.count)) return;
    add_link(out, row.links[at], weight);
    if (pairs && at + 1 < static_cast<int32_t>(row.count)) add_link(out, row.links[at + 1], weight);
  };
  if (p.a == 0.0) {
    add_node(p.k, 1.0);
  } else {
    add_node(p.k, 1.0 - p.a);
    add_node(p.k + 1, p.a);
  }
}

// Entries must come in the side's order, edges first, because the index alone decides which mesh
// record gets which header. Starts of {0, 3, 3, 5} give counts 3, 0 and 2, the empty entry with
// null links. Once the old headers are freed, the mesh pointers are stale until the last loop sets
// them again.
void compact(_SLIDING_SIDE* side, const _SIDE_LINKS& built) {
  const size_t entries = built.starts.size() - 1;
  free_and_null(&side->link_lists);
  free_and_null(&side->links);
  side->no_links = static_cast<int32_t>(built.links.size());
  side->link_lists = QVX_CALLOC(_UNKNOWN_LIST, entries);
  side->links = QVX_CALLOC(_UNKNOWN_LINK, built.links.size());
  for (size_t i = 0; i < built.links.size(); ++i) side->links[i] = built.links[i];
  for (size_t i = 0; i < entries; ++i) {
    _UNKNOWN_LIST& list = side->link_lists[i];
    list.count = built.starts[i + 1] - built.starts[i];
    list.links = list.count != 0 ? side->links + built.starts[i] : nullptr;
    if (i < static_cast<size_t>(side->no_edges))
      side->edges[i].edge->unknowns = &list;
    else
      side->nodes[i - static_cast<size_t>(side->no_edges)].node->unknowns = &list;
  }
}

// Displacement of the face linked last, kept across calls for keep_displacement. A side-0 pass
// sets it to 0, and a face that is passed over leaves it alone.
double shared_displacement = 0.0;

}  // namespace

// phi_function decides which reading applies: phi is converted from degrees, otherwise period_axis
// picks x, y or z and so has to be 0, 1 or 2.
double sliding_side_position(const _SLIDING_FACE* face, const _MESHED_MODEL* model) {
  const _MOTION* motion = model != nullptr ? model->motion : nullptr;
  if (motion == nullptr) return 0.0;
  if (motion->phi_function != nullptr) return motion->phi * pi / 180.0;
  const double t[3] = {motion->x, motion->y, motion->z};
  return t[face->period_axis];
}

int32_t update_sliding_interface(int32_t first, _SLIDING_FACES* table) {
  // Counted in 64 bits so that going past the 32-bit limit shows up in the test after the loop.
  int64_t r = first;
  const bool pairs = analysis_type.analysis_variant == 5;
  for (int32_t i = 0; i < table->no_faces; ++i) {
    _SLIDING_FACE& face = table->faces[i];
    free_rows(&face);
    const int32_t f = face.slide_ndiv, n = face.no_sliding_edges, e = open_extra(face);
    const int64_t start = r;
    const bool nodes = with_node_rows(face);
    const int64_t node_width = (f + 1) * (pairs ? 2 : 1);
    // One block holds the links of all rows, and next hands out windows of it. Inactive rows take
    // no window, so the total can exceed what is used. With f = 4, n = 2, e = 0 and no node rows
    // it is 12 + 10 = 22.
    const int64_t total =
        int64_t{n + 1} * f + int64_t{n} * (f + e + 1) + (nodes ? int64_t{n + 1} * node_width : 0);
    face.interface_links = QVX_CALLOC(_UNKNOWN_LINK, static_cast<size_t>(total));
    face.s_edge_rows = QVX_CALLOC(_UNKNOWN_LIST, static_cast<size_t>(n) + 1);
    face.cross_edge_rows = QVX_CALLOC(_UNKNOWN_LIST, static_cast<size_t>(n));
    if (nodes) face.node_rows = QVX_CALLOC(_UNKNOWN_LIST, static_cast<size_t>(n) + 1);
    _UNKNOWN_LINK* next = face.interface_links;
    // A closed chain without end_periodicity repeats row 0 with sign +1.
    const int32_t end_sign = face.end_periodicity != 0 ? face.end_periodicity : 1;
    const bool repeat_last = face.end_periodicity != 0 || face.closed_chain != 0;
    for (int32_t l = 0; l <= n; ++l) {
      _UNKNOWN_LIST& row = face.s_edge_rows[l];
      if ((l == 0 && face.first_row_active == 0) || (l == n && face.last_row_active == 0)) continue;
      row.links = next;
      row.count = static_cast<uint32_t>(f);
      next += f;
      // Row 0 is already built at this point, so its numbers are copied and no new unknown is
      // spent. If row 0 is inactive, there is nothing to copy and row n gets unknowns of its own.
      if (l == n && repeat_last && face.s_edge_rows[0].count != 0) {
        for (int32_t k = 0; k < f; ++k) {
          row.links[k] = face.s_edge_rows[0].links[k];
          row.links[k].coefficient *= end_sign;
        }
        continue;
      }
      for (int32_t k = 0; k < f; ++k) row.links[k] = {1.0, static_cast<int32_t>(++r), A_EDGE};
    }
    for (int32_t s = 0; s < n; ++s) {
      _UNKNOWN_LIST& row = face.cross_edge_rows[s];
      row.links = next;
      row.count = static_cast<uint32_t>(f + e + 1);
      next += f + e + 1;
      // The last slot, f + e, is left out here. With e = 0 the closing step below fills it; with e
      // = 1 it keeps unknown 0 and add_link ignores it.
      for (int32_t k = 0; k < f + e; ++k) row.links[k] = {1.0, static_cast<int32_t>(++r), A_EDGE};
    }
    for (int32_t l = 0; nodes && l <= n; ++l) {
      _UNKNOWN_LIST& row = face.node_rows[l];
      row.links = next;
      row.count = static_cast<uint32_t>(node_width);
      next += node_width;
      const int32_t own = static_cast<int32_t>(node_width) - (pairs ? 2 : 1);
      if (l == n && repeat_last) {
        for (int32_t k = 0; k < own; ++k) {
          row.links[k] = face.node_rows[0].links[k];
          row.links[k].coefficient *= end_sign;
        }
        continue;
      }
      for (int32_t k = 0; k < own; k += pairs ? 2 : 1) {
        row.links[k] = {1.0, static_cast<int32_t>(++r), PHI_NODE};
        if (pairs) row.links[k + 1] = {1.0, static_cast<int32_t>(++r), GAUGE_NODE};
      }
    }
    // Closing entries at the period boundary.
    if (e == 0) {
      const int32_t kind = kind_of(face), sym = symmetry_of(face);
      // The closing step waits until the rows are numbered, since for kind 3 the partner strip n -
      // 1 - s can come after s. For a strip the sign equals one pass of wrap: kind 3 with symmetry
      // 1 flips twice and gives +1.
      const double kept = kind == 3 ? (sym == 1 ? 1.0 : -1.0) : (sym == 1 ? -1.0 : 1.0);
      for (int32_t s = 0; s < n; ++s) {
        const int32_t partner = kind == 3 ? n - 1 - s : s;
        _UNKNOWN_LINK& closing = face.cross_edge_rows[s].links[f];
        closing = face.cross_edge_rows[partner].links[0];
        closing.coefficient *= kept;
      }
      for (int32_t l = 0; nodes && l <= n; ++l) {
        const int32_t partner = kind == 3 ? n - l : l;
        const int32_t at = pairs ? 2 * f : f;
        for (int32_t p = 0; p < (pairs ? 2 : 1); ++p) {
          face.node_rows[l].links[at + p] = face.node_rows[partner].links[p];
          face.node_rows[l].links[at + p].coefficient *= kept;
        }
      }
    }
    // setup_sliding_faces adds these counts up to find each face's base, so they must cover
    // exactly the numbers handed out in this loop.
    face.no_interface_unknowns = static_cast<int32_t>(r - start);
    if (face.sides[1] != nullptr) free_and_null(&face.sides[1]->older_links);
  }
  if (r > INT32_MAX)
    fail_runtime_error("The sliding interface unknowns overflow the unknown count.\n");
  table->no_added_unknowns = static_cast<int32_t>(r - first);
  return static_cast<int32_t>(r);
}

void setup_sliding_faces(int32_t no_unknowns, _SLIDING_FACES* table, bool initial,
                         bool rotate_previous, bool keep_displacement) {
  if (rotate_previous)
    fail_logic_error(
        "The stored link generations of a moving side under an equation of motion are not "
        "available in this build.\n");
  int32_t base = no_unknowns;
  char line[96];
  for (int32_t i = 0; i < table->no_faces; ++i) {
    _SLIDING_FACE& face = table->faces[i];
    const int32_t face_base = base;
    // The base advances before a face can be passed over; otherwise the slots of the faces after
    // it would be shifted.
    base += face.no_interface_unknowns;
    _SLIDING_SIDE* side = face.sides[initial ? 0 : 1];
    if (side == nullptr || face.s_edge_rows == nullptr) continue;
    double d = 0.0;
    if (!initial) {
      if (face.sides[0] == nullptr)
        fail_logic_error("Sliding face " + std::to_string(face.face_no) +
                         " has a moving side and no fixed side to move against.\n");
      // Both sides may move. The grid stays with side 0, so side 1 is shifted by the difference of
      // the two positions.
      d = keep_displacement ? shared_displacement
                            : sliding_side_position(&face, face.sides[1]->model) -
                                  sliding_side_position(&face, face.sides[0]->model);
      std::snprintf(line, sizeof line, "displacement=%e\n", d);
      write_check_message(line);
    }
    const int32_t f = face.slide_ndiv, n = face.no_sliding_edges;
    const bool nodes = with_node_rows(face);
    int32_t v_n = nodes ? (n + 1) * (f + 1) : 0;
    if (nodes) {
      std::snprintf(line, sizeof line, "no_defined_variables_on_nodes (before) = %d\n", v_n);
      write_check_message(line);
      if (analysis_type.analysis_variant == 5) {
        v_n *= 2;
        std::snprintf(line, sizeof line, "no_defined_variables_on_nodes (after) = %d\n", v_n);
        write_check_message(line);
      }
    }
    if (initial) {
      free_and_null(&face.disconnected);
      // Closing lines and repeated rows are counted too, so there can be more slots than numbered
      // unknowns. The flags of such surplus slots stay 1 and enter the counts written below.
      face.no_interface_variables =
          v_n + n * (f + 1) + (n + face.first_row_active + face.last_row_active - 1) * f;
      face.disconnected = QVX_CALLOC(int32_t, static_cast<size_t>(face.no_interface_variables));
    }
    const _FACE_CONTEXT c = {&face,
                             sliding_setup_state(&face, d),
                             f,
                             n,
                             kind_of(face),
                             symmetry_of(face),
                             open_extra(face) != 0,
                             initial ? nullptr : face.disconnected,
                             face.no_interface_variables,
                             face_base};
    _SIDE_LINKS built;
    built.links.reserve(static_cast<size_t>(side->no_edges + side->no_nodes) * 4);
    built.starts.reserve(static_cast<size_t>(side->no_edges + side->no_nodes) + 1);
    // add_link reads the last start, so this 0 has to be there before the first entry is built.
    built.starts.push_back(0);
    for (int32_t k = 0; k < side->no_edges; ++k) {
      link_edge(&built, c, side->edges[k]);
      built.starts.push_back(static_cast<uint32_t>(built.links.size()));
    }
    const size_t edge_links = built.links.size();
    auto slot_of = [&](int32_t unknown) {
      int32_t slot = unknown - face_base - 1;
      return slot < 0 || slot >= face.no_interface_variables ? 0 : slot;
    };
    if (initial && face.disconnected != nullptr) {
      // Slots start out as disconnected, and each one named by an edge link is cleared. The nodes
      // are linked later, so this first count still includes any node slots.
      for (int32_t k = 0; k < face.no_interface_variables; ++k) face.disconnected[k] = 1;
      for (size_t k = 0; k < edge_links; ++k)
        face.disconnected[slot_of(built.links[k].unknown)] = 0;
      int32_t left = 0;
      for (int32_t k = 0; k < face.no_interface_variables; ++k) left += face.disconnected[k];
      std::snprintf(line, sizeof line, "no_defined_variables = %d\n", face.no_interface_variables);
      write_check_message(line);
      std::snprintf(line, sizeof line, "no_disconnect_edge_variables = %d\n", left);
      write_check_message(line);
    }
    for (int32_t k = 0; k < side->no_nodes && side->nodes != nullptr; ++k) {
      link_node(&built, c, side->nodes[k]);
      built.starts.push_back(static_cast<uint32_t>(built.links.size()));
    }
    // For analysis variant 0 the moving side clears node flags as well. Nothing sets them again
    // before the next initial pass, so the cleared flags add up over successive positions.
    if (v_n != 0 && face.disconnected != nullptr &&
        (initial || analysis_type.analysis_variant == 0)) {
      for (size_t k = edge_links; k < built.links.size(); ++k)
        face.disconnected[slot_of(built.links[k].unknown)] = 0;
      if (initial) {
        int32_t left = 0;
        for (int32_t k = 0; k < face.no_interface_variables; ++k) left += face.disconnected[k];
        std::snprintf(line, sizeof line, "no_disconnect_variables = %d\n", left);
        write_check_message(line);
      }
    }
    compact(side, built);
    shared_displacement = d;
  }
}

// With no faces in the table the answer rests on the analysis variant alone.
bool sliding_option_used() {
  if (analysis_type.analysis_variant != 0) return true;
  for (int32_t i = 0; i < sliding_faces.no_faces; ++i)
    if (sliding_faces.faces[i].has_node_entries != 0) return true;
  return false;
}
