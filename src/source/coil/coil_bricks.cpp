// The decomposition of coil elements into bricks and lines, their counts,
// and the conversion of coils into meshed coils of their bricks.
#include "source/coil/coil_bricks.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "basic/coordinate_system.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "mesh/meshed_model.h"
#include "option/dynamic_motion/motion.h"
#include "option/dynamic_motion/motion_block.h"
#include "post/post_writers.h"
#include "property/mat_property.h"
#include "source/coil/coil_assemblies.h"
#include "source/coil/coil_source.h"
#include "source/coil/meshed_coil.h"
#include "source/field_sources.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// An arc's placement: turned about x by beta, about z by alpha, then moved
// to center.
struct ARC_PLACE {
  // Angles are in radians. half_axial and half_radial are half widths, so callers divide the
  // element's full widths by 2; farc_lines passes 0 for both because place() reads just the center
  // and the two angles.
  double center[3], alpha, beta, radius, half_axial, half_radial, phi1, phi2;
};

// The turn about x comes first and the one about z works on its result, so swapping them would
// tilt the arc differently whenever both angles are non-zero. A point on the x axis is left alone
// by beta.
MY_POINT place(const ARC_PLACE& a, double x, double y, double z) {
  const double y1 = y * std::cos(a.beta) - z * std::sin(a.beta);
  const double z1 = y * std::sin(a.beta) + z * std::cos(a.beta);
  return {x * std::cos(a.alpha) - y1 * std::sin(a.alpha) + a.center[0],
          x * std::sin(a.alpha) + y1 * std::cos(a.alpha) + a.center[1], z1 + a.center[2]};
}

// Sections j = 0 .. n of corners (R - b, -a), (R - b, a), (R + b, a),
// (R + b, -a); brick j joins sections j and j + 1.
void arc_bricks(const ARC_PLACE& a, _COIL_BRICKS* out) {
  // A span that gives no segments leaves the output untouched, which also keeps the divisions by n
  // below away from zero.
  const int32_t n = arc_segment_count(a.phi2 - a.phi1);
  if (n == 0) return;
  // Cells hold indices into the whole node list, so the size before appending is the offset that
  // lets several parts share one _COIL_BRICKS.
  const int32_t base = static_cast<int32_t>(out->nodes.size());
  // u and t are read in pairs and go round the section corner by corner; changing one order alone
  // would make the brick faces cross themselves.
  const double u[4] = {a.radius - a.half_radial, a.radius - a.half_radial, a.radius + a.half_radial,
                       a.radius + a.half_radial};
  const double t[4] = {-a.half_axial, a.half_axial, a.half_axial, -a.half_axial};
  // n bricks need n + 1 sections. A full circle therefore gets 25 sections for 24 bricks, the last
  // one lying on the first with nodes of its own.
  for (int32_t j = 0; j <= n; ++j) {
    const double phi = a.phi1 + j * (a.phi2 - a.phi1) / n;
    for (int k = 0; k < 4; ++k) out->nodes.push_back(place(a, u[k] * std::cos(phi), u[k] * std::sin(phi), t[k]));
  }
  for (int32_t j = 0; j < n; ++j) {
    std::array<int32_t, 8> cell;
    // Four nodes per section make k = 0 .. 3 section j and k = 4 .. 7 section j + 1; for j = 2 the
    // cell holds base + 8 to base + 15. Nodes 0 to 3 are thus the face where the current direction
    // of rising phi enters.
    for (int k = 0; k < 8; ++k) cell[k] = base + 4 * j + k;
    out->cells.push_back(cell);
  }
}

void farc_lines(const FARC_ELEMENT& f, _COIL_BRICKS* out) {
  const int32_t n = arc_segment_count(f.phi2 - f.phi1);
  if (n == 0) return;
  const ARC_PLACE a = {{f.center[0], f.center[1], f.center[2]}, f.alpha, f.beta, f.radius, 0, 0,
                       f.phi1, f.phi2};
  const int32_t base = static_cast<int32_t>(out->nodes.size());
  for (int32_t j = 0; j <= n; ++j) {
    const double phi = f.phi1 + j * (f.phi2 - f.phi1) / n;
    out->nodes.push_back(place(a, f.radius * std::cos(phi), f.radius * std::sin(phi), 0.0));
  }
  // Neighbouring lines share their common node, so n lines use n + 1 nodes. Slots 2 to 7 are
  // fillers that must not be read as nodes.
  for (int32_t j = 0; j < n; ++j) out->cells.push_back({base + j, base + j + 1, 0, 0, 0, 0, 0, 0});
  // The flag covers the whole _COIL_BRICKS, so lines and bricks must not be gathered in the same
  // one; the callers here start a fresh one for each entry.
  out->lines = true;
}

// The section is the bar's own: the parts of w1 and w2 normal to the axis
// (and w2 normal to w1), as its kernels take it, so that a bar whose width
// vectors lean along its axis keeps its field when it is meshed.
void bar_brick(const GENERAL_CURRENT_ELEMENT& g, _COIL_BRICKS* out) {
  const int32_t base = static_cast<int32_t>(out->nodes.size());
  const double signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  double w1[3], w2[3];
  for (int k = 0; k < 3; ++k) {
    // The first three frame values give the direction of w1 and the next three that of w2, each
    // scaled by its half width, so a sign of -1 or 1 reaches a side of the section.
    w1[k] = g.half_w1 * g.frame[k];
    w2[k] = g.half_w2 * g.frame[3 + k];
  }
  // The start face goes in before the end face with the same corner order, so node k + 4 lies
  // straight along the bar from node k.
  for (const double* end : {g.start, g.end})
    for (const auto& s : signs)
      out->nodes.push_back({end[0] + s[0] * w1[0] + s[1] * w2[0],
                            end[1] + s[0] * w1[1] + s[1] * w2[1],
                            end[2] + s[0] * w1[2] + s[1] * w2[2]});
  std::array<int32_t, 8> cell;
  for (int k = 0; k < 8; ++k) cell[k] = base + k;
  out->cells.push_back(cell);
}

// The parts of an assembly are bars and arcs.
void part_bricks(const COIL_ELEMENT* part, _COIL_BRICKS* out) {
  // Parts carry no type code, so their class is found at run time; a part of another class adds
  // nothing.
  if (const auto* g = dynamic_cast<const GENERAL_CURRENT_ELEMENT*>(part)) {
    bar_brick(*g, out);
  } else if (const auto* a = dynamic_cast<const ARC_ELEMENT*>(part)) {
    coil_entry_bricks(a, COIL_TYPE_ARC, out);
  }
}

}  // namespace

int32_t arc_segment_count(double span) {
  // Written as a negated comparison so that NaN is turned away along with zero and negative spans.
  if (!(span > 0.0) || !std::isfinite(span)) return 0;
  double step = 30.0 * kPi / 180.0;
  int32_t n = 0;
  do {
    step /= 2;
    n = static_cast<int32_t>(span / step + 0.9999);
    // Resetting the step to the exact division makes the next halving double n. A span of 50
    // degrees gives 50 / 15 = 3.33, hence n = 4 and a step of 12.5; that is below 6, so the step
    // becomes 6.25 and n = 8. A span of 100 degrees gives 7 at once.
    step = span / n;
  } while (n < 6);
  return n;
}

// The type code alone decides the static_cast, so it must match the real class of the element;
// whoever replaces an element must change its code too. Nodes stay in the entry's local frame, and
// callers apply the coordinate system.
void coil_entry_bricks(const COIL_ELEMENT* element, int32_t type, _COIL_BRICKS* out) {
  switch (type) {
    case COIL_TYPE_LOOP: {
      const auto* l = static_cast<const Z_SYMMETRIC_LOOP*>(element);
      // A loop is an arc without turns, centred on the z axis and running from -pi to pi.
      arc_bricks({{0, 0, l->center_z}, 0, 0, l->radius, l->axial_w / 2, l->radial_w / 2, -kPi, kPi},
                 out);
      break;
    }
    case COIL_TYPE_ARC: {
      const auto* a = static_cast<const ARC_ELEMENT*>(element);
      arc_bricks({{a->center[0], a->center[1], a->center[2]}, a->alpha, a->beta, a->radius,
                  a->axial_w / 2, a->radial_w / 2, a->phi1, a->phi2},
                 out);
      break;
    }
    case COIL_TYPE_GCE:
      bar_brick(*static_cast<const GENERAL_CURRENT_ELEMENT*>(element), out);
      break;
    case COIL_TYPE_FGCE: {
      const auto* f = static_cast<const FGENERAL_CURRENT_ELEMENT*>(element);
      const int32_t base = static_cast<int32_t>(out->nodes.size());
      out->nodes.push_back({f->start[0], f->start[1], f->start[2]});
      out->nodes.push_back({f->end[0], f->end[1], f->end[2]});
      out->cells.push_back({base, base + 1, 0, 0, 0, 0, 0, 0});
      out->lines = true;
      break;
    }
    case COIL_TYPE_FARC:
      farc_lines(*static_cast<const FARC_ELEMENT*>(element), out);
      break;
    case COIL_TYPE_RECT:
    case COIL_TYPE_RACE: {
      const auto* c = static_cast<const EM_COIL_Assembly*>(element);
      // Each part appends behind the previous one, with no merging of nodes where a bar meets an
      // arc.
      for (int32_t k = 0; k < c->part_count; ++k) part_bricks(c->parts[k], out);
      break;
    }
    case COIL_TYPE_BRICK: {
      const auto* k = static_cast<const BRICK_ELEMENT*>(element);
      const int32_t base = static_cast<int32_t>(out->nodes.size());
      for (const double* face : {k->corner_s, k->corner_e})
        for (int c = 0; c < 4; ++c) out->nodes.push_back({face[3 * c], face[3 * c + 1], face[3 * c + 2]});
      std::array<int32_t, 8> cell;
      for (int c = 0; c < 8; ++c) cell[c] = base + c;
      out->cells.push_back(cell);
      break;
    }
    case COIL_TYPE_MESH:
      // Elements that touch still get eight nodes each, so the node count is 8 times the element
      // count.
      for (const _COIL_MESH_ELEMENT& e : static_cast<const MESHED_COIL*>(element)->elements) {
        const int32_t base = static_cast<int32_t>(out->nodes.size());
        for (const MY_POINT& p : e.node) out->nodes.push_back(p);
        std::array<int32_t, 8> cell;
        for (int k = 0; k < 8; ++k) cell[k] = base + k;
        out->cells.push_back(cell);
      }
      break;
    default:
      break;
  }
}

void count_coil_bricks(int32_t* cells, int32_t* nodes) {
  *cells = 0;
  *nodes = 0;
  // Runs the real decomposition and takes its sizes, so the counts follow any change in
  // coil_entry_bricks without a second set of formulas.
  for (int32_t s = 0; s < field_sources.count; ++s) {
    const _FIELD_SOURCE* source = field_source_at(s);
    if (source->kind != SOURCE_COIL || source->kind_data == nullptr) continue;
    const auto* coil = static_cast<const _COIL_SOURCE*>(source->kind_data);
    for (int32_t i = 0; i < coil->element_count; ++i) {
      _COIL_BRICKS b;
      coil_entry_bricks(coil->entries[i].element, coil->element_types[i], &b);
      *cells += static_cast<int32_t>(b.cells.size());
      *nodes += static_cast<int32_t>(b.nodes.size());
    }
  }
}

namespace {

// Callers rely on this not returning: they clean up before the call and have no path after it. The
// element number in the message counts from 1, the index i from 0.
[[noreturn]] void refuse_entry(const _FIELD_SOURCE* source, int32_t i, const std::string& why) {
  fail_logic_error("COIL SERIES_ID " + std::to_string(source->series_id) + " element " +
                   std::to_string(i + 1) + ": TO_MESHED_COIL " + why + "\n");
}

// The meshed coil of an entry's bricks, their nodes in global coordinates.
MESHED_COIL* meshed_from_bricks(const _FIELD_SOURCE* source, int32_t i, const _FIELD_PARAMETER& entry,
                                const _COIL_BRICKS& bricks, double current) {
  // Held by a raw pointer until it is returned, when the caller takes ownership; the refusal below
  // has to delete it first.
  auto* coil = new MESHED_COIL();
  coil->current = current;
  for (const auto& cell : bricks.cells) {
    _COIL_MESH_ELEMENT e{};
    e.number = static_cast<int32_t>(coil->elements.size()) + 1;
    for (int k = 0; k < 8; ++k) {
      const MY_POINT& p = bricks.nodes[static_cast<size_t>(cell[k])];
      const double local[3] = {p.x, p.y, p.z};
      double global[3];
      // Points are made global before the brick is classified and its current density computed, so
      // both results belong to the frame in which the nodes are stored.
      point_to_global(entry.coordinate_system, local, global);
      e.node[k] = {global[0], global[1], global[2]};
    }
    // A brick with a zero edge is given the skew kind without being classified, so both defects
    // share one refusal. An arc of zero radial width, for example, puts corners 0 and 3 on the
    // same point.
    e.kind = coil_hexahedron_has_zero_edge(e.node) ? COIL_HEX_SKEW : classify_coil_hexahedron(e.node);
    if (e.kind == COIL_HEX_SKEW) {
      delete coil;
      refuse_entry(source, i, "finds a brick without a section or with edges along the current "
                              "that are not parallel: the element cannot be meshed.");
    }
    e.J = uniform_coil_current_density(e.node, current);
    coil->elements.push_back(e);
  }
  return coil;
}

// Valid just for the four types convert_coils_to_meshed lets through: the default branch treats
// whatever is left as a GCE, so a type newly admitted there needs its own case here.
double element_current(const COIL_ELEMENT* element, int32_t type) {
  switch (type) {
    case COIL_TYPE_LOOP:
      return static_cast<const Z_SYMMETRIC_LOOP*>(element)->current;
    case COIL_TYPE_ARC:
      return static_cast<const ARC_ELEMENT*>(element)->current;
    case COIL_TYPE_BRICK:
      return static_cast<const BRICK_ELEMENT*>(element)->current;
    default:
      return static_cast<const GENERAL_CURRENT_ELEMENT*>(element)->current;
  }
}

}  // namespace

void convert_coils_to_meshed() {
  for (int32_t s = 0; s < field_sources.count; ++s) {
    const _FIELD_SOURCE* source = field_source_at(s);
    if (source->kind != SOURCE_COIL || source->kind_data == nullptr) continue;
    auto* coil = static_cast<_COIL_SOURCE*>(source->kind_data);
    if (coil->to_meshed_coil == 0) continue;
    for (int32_t i = 0; i < coil->element_count; ++i) {
      const int32_t type = coil->element_types[i];
      // MESH is not in this list, so an entry already converted is passed over if the function
      // runs again.
      if (type != COIL_TYPE_LOOP && type != COIL_TYPE_GCE && type != COIL_TYPE_ARC &&
          type != COIL_TYPE_BRICK)
        continue;
      // Must be a reference, since the element and coordinate system are replaced in place.
      _FIELD_PARAMETER& entry = coil->entries[i];
      // A pick-up path stays one: its hexahedra are not divided further.
      if (entry.ndiv != 0) entry.ndiv = 1;
      // Tested ahead of the decomposition so that a filament loop gets a message naming the widths
      // to change instead of the general one about bricks.
      if (type == COIL_TYPE_LOOP) {
        const auto* l = static_cast<const Z_SYMMETRIC_LOOP*>(entry.element);
        if (!(l->radial_w > 0.0) || !(l->axial_w > 0.0))
          refuse_entry(source, i,
                       "cannot mesh a filament LOOP (RADIAL_W or AXIAL_W 0): give it a section.");
      }
      _COIL_BRICKS bricks;
      coil_entry_bricks(entry.element, type, &bricks);
      MESHED_COIL* meshed =
          meshed_from_bricks(source, i, entry, bricks, element_current(entry.element, type));
      // The old element is deleted after the meshed coil is complete: a refusal throws before this
      // point and leaves the entry intact. Entries converted earlier stay converted.
      delete entry.element;
      entry.element = meshed;
      // The nodes are already global; keeping the entry's own system would transform them a second
      // time.
      entry.coordinate_system = &global_coordinate;
      // Changed together with the pointer, because coil_entry_bricks casts by this code.
      coil->element_types[i] = COIL_TYPE_MESH;
    }
  }
}

// ---- The coil cells of the post files.

int32_t first_coil_number(int32_t largest) { return largest < 1 ? 1 : (largest / 1000 + 1) * 1000 + 1; }

namespace {

// The node numbers and global at-rest positions of every coil node, in the
// order and numbering of write_coil_bricks, with the coil's motion.
template <class VISIT>
void for_each_coil_node(VISIT visit) {
  if (field_sources.coil_source_present == 0) return;
  int32_t largest_node = 0;
  for (const _MESHED_MODEL* m = meshed_models; m != nullptr; m = m->next)
    largest_node = std::max(largest_node, m->max_node_number);
  // Numbering starts in a fresh block of a thousand: a largest mesh node of 2345 gives 3001, and
  // 1000 gives 2001.
  int32_t N = first_coil_number(largest_node);
  for (int32_t s = 0; s < field_sources.count; ++s) {
    const _FIELD_SOURCE* source = field_source_at(s);
    if (source->kind != SOURCE_COIL || source->kind_data == nullptr) continue;
    const auto* coil = static_cast<const _COIL_SOURCE*>(source->kind_data);
    for (int32_t i = 0; i < coil->element_count; ++i) {
      const _FIELD_PARAMETER& entry = coil->entries[i];
      _COIL_BRICKS b;
      coil_entry_bricks(entry.element, coil->element_types[i], &b);
      for (size_t k = 0; k < b.nodes.size(); ++k) {
        const double local[3] = {b.nodes[k].x, b.nodes[k].y, b.nodes[k].z};
        double global[3];
        point_to_global(entry.coordinate_system, local, global);
        visit(N + static_cast<int32_t>(k), MY_POINT{global[0], global[1], global[2]}, coil->motion);
      }
      // Advances by all nodes of the entry whatever the visitor did with them, so a visitor that
      // skips nodes still sees the same numbers as one that writes them.
      N += static_cast<int32_t>(b.nodes.size());
    }
  }
}

}  // namespace

void write_coil_bricks(FILE* stream, const _POST_WRITERS& w, int32_t write_elements,
                       int32_t write_nodes, std::map<int32_t, int32_t>* group_kinds) {
  if (field_sources.coil_source_present == 0) return;
  int32_t largest_node = 0, largest_element = 0, group = 0;
  for (const _MESHED_MODEL* m = meshed_models; m != nullptr; m = m->next) {
    largest_node = std::max(largest_node, m->max_node_number);
    largest_element = std::max(largest_element, m->max_element_number);
  }
  // Starting from the largest material number keeps the coil groups, numbered upward from there,
  // apart from those of the mesh.
  for (int32_t i = 0; i < no_mat_ids; ++i) group = std::max(group, mat_properties[i].mat_id);
  for (int32_t i = 0; i < no_smat_ids; ++i) group = std::max(group, smat_properties[i].smat_id);
  const int32_t N0 = first_coil_number(largest_node), E0 = first_coil_number(largest_element);
  const _V_ELEMENT_TYPE* hexahedron = find_volume_type_by_code(308);
  QVX_CHECK(hexahedron != nullptr);
  if (write_nodes != 0) {
    w.begin_nodes(stream);
    for_each_coil_node([&](int32_t number, const MY_POINT& p, const _MOTION*) {
      w.write_node(stream, number, p);
    });
    w.end_block(stream);
    // The group counter advances in every pass that runs.
    for (int32_t s = 0; s < field_sources.count; ++s) {
      const _FIELD_SOURCE* source = field_source_at(s);
      if (source->kind == SOURCE_COIL && source->kind_data != nullptr) ++group;
    }
  }
  if (write_elements != 0) {
    w.begin_elements(stream);
    // The cell pass keeps its own N and must walk sources and entries in the same order as
    // for_each_coil_node, or cells would refer to the wrong nodes.
    int32_t N = N0, E = E0;
    for (int32_t s = 0; s < field_sources.count; ++s) {
      const _FIELD_SOURCE* source = field_source_at(s);
      if (source->kind != SOURCE_COIL || source->kind_data == nullptr) continue;
      // With a largest material number of 5 and two coil sources, a call for cells alone uses
      // groups 6 and 7; a call that also wrote nodes has already counted to 7 and uses 8 and 9.
      ++group;
      const auto* coil = static_cast<const _COIL_SOURCE*>(source->kind_data);
      for (int32_t i = 0; i < coil->element_count; ++i) {
        const _FIELD_PARAMETER& entry = coil->entries[i];
        _COIL_BRICKS b;
        coil_entry_bricks(entry.element, coil->element_types[i], &b);
        for (const auto& cell : b.cells) {
          int32_t numbers[8];
          // For a line cell, slots 2 to 7 just become N and carry no meaning.
          for (int k = 0; k < 8; ++k) numbers[k] = N + cell[k];
          if (b.lines) {
            w.write_line_element(stream, E, numbers, group);
            // emplace keeps a value already present while the solid branch overwrites, so a group
            // mixing lines and solids ends as 3 in either order of entries.
            if (group_kinds != nullptr) group_kinds->emplace(group, 1);
          } else {
            w.write_solid_element(stream, E, hexahedron, numbers, group, 0.0);
            if (group_kinds != nullptr) (*group_kinds)[group] = 3;
          }
          ++E;
        }
        N += static_cast<int32_t>(b.nodes.size());
      }
    }
    w.end_block(stream);
  }
  // The null test matters: fflush on a null pointer would flush all open output streams.
  if (stream != nullptr) std::fflush(stream);
}


void write_displaced_coil_bricks(FILE* stream, const _POST_WRITERS& w) {
  for_each_coil_node([&](int32_t number, const MY_POINT& p, const _MOTION* motion) {
    // This condition has to stay the same as the one in count_moving_coil_brick_nodes, or that
    // count no longer equals the number of vectors written.
    if (motion == nullptr && global_motion == nullptr) return;
    // Drawn with the mesh, a coil moves by its own motion and against the
    // mesh's (MESH_MOTION_for_COIL).
    double q[3] = {p.x, p.y, p.z};
    // The coil's own motion is applied first and the mesh motion is then undone on the result; for
    // motions that include rotation the order changes the outcome.
    move_point(q, motion);
    move_point_back(q, global_motion);
    w.write_node_vector(stream, number, MY_POINT{q[0] - p.x, q[1] - p.y, q[2] - p.z});
  });
}

int32_t count_moving_coil_brick_nodes() {
  int32_t count = 0;
  for_each_coil_node([&](int32_t, const MY_POINT&, const _MOTION* motion) {
    if (motion != nullptr || global_motion != nullptr) ++count;
  });
  return count;
}
