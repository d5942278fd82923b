// The phase lists of the potential correction: the phases are mesh sectors
// (the elements of the MAT_IDs of each row of MAT_IDS_IN_PHASE) that are
// images of each other under a fraction of the first periodic condition's
// turn or shift, and position l of every phase list holds the edge unknown
// of its sector that is the image of the phase-0 edge unknown at l. The
// sectors lie in the moving mesh away from the sliding face, so their
// unknowns keep their edges from step to step.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "basic/geometry.h"
#include "basic/point_cells.h"
#include "fem/element_types.h"
#include "io/files.h"
#include "io/time_axis.h"
#include "mesh/mesh_records.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "option/dynamic_motion/motion.h"
#include "option/dynamic_motion/motion_block.h"
#include "option/time_periodic_correction.h"
#include "potential/unknown_list.h"
#include "property/mat_property.h"

namespace {

// What the matching needs: the shift of each phase and the mapping of the
// first periodic condition, with and without its image.
struct PHASE_SHIFTS {
  std::vector<double> shift;  // per phase: radians (rotation) or metres
  int32_t kind;               // PERIODIC_ROTATION, PERIODIC_TRANSLATION or 0
  int32_t axis;               // translation: 0 x, 1 y, 2 z
  int32_t flips;              // 1: order[j] odd negates the partner (SOURCE_CORRECTION -1)
  std::vector<int32_t> order;
  _PERIODIC_MAPPING mapping;  // through the periodic image
  _PERIODIC_MAPPING direct;   // no image: only coinciding points match
  int32_t antiperiodic;       // SYMMETRY 1 of the condition
};

PHASE_SHIFTS phase_shifts(const _TP_EEC_OPTION_SETTINGS* s) {
  PHASE_SHIFTS p{};
  const int32_t P = s->phases;
  p.order.resize(static_cast<size_t>(P));
  tp_eec_phase_order(P, s->source_correction < 0, p.order.data());
  p.flips = s->source_correction < 0 ? 1 : 0;
  p.shift.assign(static_cast<size_t>(P), 0.0);
  p.mapping.tolerance = distance_judge;
  const _MOTION* motion = motion_count > 0 ? &motion_table[0] : nullptr;
  if (motion != nullptr) {
    p.mapping.has_x = motion->x_function != nullptr;
    p.mapping.has_y = motion->y_function != nullptr;
    p.mapping.has_z = motion->z_function != nullptr;
    p.mapping.has_phi = motion->phi_function != nullptr;
  }
  p.axis = p.mapping.has_x ? 0 : p.mapping.has_y ? 1 : p.mapping.has_z ? 2 : 0;
  double base = 0.0;
  if (mesh_settings.periodic_condition_count > 0) {
    const _PERIODIC_CONDITION& c = mesh_settings.periodic_conditions[0];
    p.antiperiodic = c.symmetry != 0;
    if (c.kind == PERIODIC_ROTATION && p.mapping.has_phi) {
      p.kind = PERIODIC_ROTATION;
      base = c.angle;
    } else if (c.kind == PERIODIC_TRANSLATION) {
      p.kind = PERIODIC_TRANSLATION;
      const double d[3] = {c.dx, c.dy, c.dz};
      base = d[p.axis];
    }
    p.mapping.kind = p.kind;
    p.mapping.shift[0] = c.dx, p.mapping.shift[1] = c.dy, p.mapping.shift[2] = c.dz;
    p.mapping.angle = c.angle;
  }
  p.direct = p.mapping;
  p.direct.kind = 0;
  if (s->poles_in_mesh >= 4) base /= s->poles_in_mesh / 2;
  base /= P;
  for (int32_t j = 0; j < P; ++j)
    p.shift[static_cast<size_t>(j)] = p.order[static_cast<size_t>(j)] * base;
  return p;
}

// q moved by the shift of phase j.
void shifted(const PHASE_SHIFTS& p, int32_t j, const MY_POINT& q, double out[3]) {
  out[0] = q.x, out[1] = q.y, out[2] = q.z;
  const double phi = p.shift[static_cast<size_t>(j)];
  if (p.kind == PERIODIC_ROTATION) {
    out[0] = q.x * std::cos(phi) - q.y * std::sin(phi);
    out[1] = q.x * std::sin(phi) + q.y * std::cos(phi);
  } else if (p.kind == PERIODIC_TRANSLATION) {
    out[p.axis] += phi;
  }
}

// The phase-j elements whose centres are the image of phase-0 centre q,
// ascending in table order; none without a shift.
void image_elements(const PHASE_SHIFTS& p, const _POINT_CELLS& centres, int32_t j,
                    const MY_POINT& q, std::vector<int32_t>* found) {
  found->clear();
  if (p.kind == 0) return;
  double image[3];
  shifted(p, j, q, image);
  find_periodic_points(centres, image, &p.mapping, found);
}

// +1 or -1: edge is the image of phase0_edge, the same or the reverse way
// round; 0 not. An image found through the periodic condition's partner
// face takes the condition's sign (minus only when it is antiperiodic).
int32_t tp_eec_match_edge(const PHASE_SHIFTS& p, int32_t j, const _EDGE* edge,
                          const _EDGE* phase0_edge) {
  if (p.kind == 0) return 0;
  double a0[3], a1[3];
  shifted(p, j, phase0_edge->start->position, a0);
  shifted(p, j, phase0_edge->end->position, a1);
  const MY_POINT& b0 = edge->start->position;
  const MY_POINT& b1 = edge->end->position;
  const double e0[3] = {b0.x, b0.y, b0.z}, e1[3] = {b1.x, b1.y, b1.z};
  int32_t sense = same_edge_periodic(e0, e1, a0, a1, &p.direct);
  if (sense == 0) {
    sense = same_edge_periodic(e0, e1, a0, a1, &p.mapping);
    if (!p.antiperiodic) sense = -sense;
  }
  if (p.flips != 0 && p.order[static_cast<size_t>(j)] % 2 != 0) sense = -sense;
  return sense;
}

int32_t phase_of(const _TP_EEC_OPTION_SETTINGS* s, int32_t mat_id) {
  for (int32_t j = 0; j < s->phases; ++j)
    for (int32_t k = 0; k < s->ids_per_phase; ++k)
      if (s->phase_ids[static_cast<size_t>(j) * s->ids_per_phase + k] == mat_id) return j;
  return -1;
}

int32_t mat_id_of(const _V_ELEMENT& e) {
  return e.material.property != nullptr ? e.material.property->mat_id : 0;
}

// The element tables of the phases, in mesh order; phases of unequal counts
// end the job.
std::vector<std::vector<const _V_ELEMENT*>> phase_elements(const _TP_EEC_OPTION_SETTINGS* s) {
  std::vector<std::vector<const _V_ELEMENT*>> table(static_cast<size_t>(s->phases));
  int32_t mesh = -1;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    const int32_t j = phase_of(s, mat_id_of(e));
    if (j < 0) continue;
    // The edges at the sliding face take other unknowns at every step.
    if ((e.flags & V_ELEMENT_SLIDE) != 0)
      fail_invalid_argument("Volume element " + std::to_string(e.number) + " of MAT_ID " +
                            std::to_string(mat_id_of(e)) +
                            " (MAT_IDS_IN_PHASE of the potential correction) touches a sliding "
                            "face: the phases' elements must keep their edges, so put a layer of "
                            "elements of another material between them and the sliding face.\n");
    const int32_t index = v_element_mesh_index(&e);
    if (mesh >= 0 && index != mesh)
      fail_invalid_argument("The elements of MAT_IDS_IN_PHASE (the potential correction) lie in "
                            "two meshes (volume element " +
                            std::to_string(e.number) +
                            "): the phases must be sectors of one mesh, whose edge potentials "
                            "are taken in one frame.\n");
    mesh = index;
    table[static_cast<size_t>(j)].push_back(&e);
  }
  for (const std::vector<const _V_ELEMENT*>& phase : table)
    if (phase.size() != table[0].size() || table[0].empty())
      fail_logic_error("elements in properties are not polynominal.");
  return table;
}

// Appends every A_EDGE unknown of edge (0-based) with polarity sense times
// the sign of its link's coefficient.
void append_edge_unknowns(const _EDGE* edge, int32_t sense, int32_t n, std::vector<int32_t>* list,
                          int8_t* sign) {
  const _UNKNOWN_LIST* unknowns = edge->unknowns;
  for (uint32_t i = 0; unknowns != nullptr && i < unknowns->count; ++i) {
    const _UNKNOWN_LINK& link = unknowns->links[i];
    if (link.code != A_EDGE || link.unknown < 1 || link.unknown > n) continue;
    const int32_t s = link.coefficient < 0.0 ? -sense : sense;
    sign[link.unknown - 1] = static_cast<int8_t>(s);
    list->push_back(link.unknown - 1);
  }
}

}  // namespace

void tp_eec_phase_order(int32_t phases, bool interleaved, int32_t* order) {
  for (int32_t j = 0; j < phases; ++j) order[j] = j;
  if (!interleaved) return;
  int32_t pos = 0;
  for (int32_t v = 0; v < phases; ++v) {
    order[pos] = v;
    const int32_t next = pos + phases % 2 + phases / 2;
    pos = next < phases ? next : pos - phases + phases / 2 + 1;
  }
}

void tp_eec_polynomial_setup(int32_t n) {
  _TP_EEC_OPTION_SETTINGS* s = tp_eec->option_settings;
  QVX_CHECK(s != nullptr && s->source_correction <= 0);
  free_tp_eec_phase_lists();
  const int32_t P = s->phases;
  const std::vector<std::vector<const _V_ELEMENT*>> table = phase_elements(s);
  const PHASE_SHIFTS shifts = phase_shifts(s);
  s->unknown_sign = QVX_CALLOC(int8_t, static_cast<size_t>(n > 0 ? n : 1));
  std::vector<std::vector<int32_t>> lists(static_cast<size_t>(P));
  for (const _V_ELEMENT* e : table[0])
    for (int32_t k = 0; e->edges != nullptr && k < e->type->edge_count; ++k)
      append_edge_unknowns(e->edges[k], 1, n, &lists[0], s->unknown_sign);
  // The centres of each phase in cells, so that the images of a phase-0
  // element are looked up, not searched for among all the phase's elements.
  std::vector<_POINT_CELLS> centres(static_cast<size_t>(P));
  for (int32_t j = 1; j < P; ++j) {
    const std::vector<const _V_ELEMENT*>& phase = table[static_cast<size_t>(j)];
    std::vector<double> xyz;
    xyz.reserve(3 * phase.size());
    for (const _V_ELEMENT* e : phase) xyz.insert(xyz.end(), {e->center->x, e->center->y, e->center->z});
    build_point_cells(xyz.data(), static_cast<int32_t>(phase.size()), &shifts.mapping,
                      &centres[static_cast<size_t>(j)]);
  }
  int32_t matched = 0;
  std::vector<int32_t> images;
  for (const _V_ELEMENT* e0 : table[0])
    for (int32_t j = 1; j < P; ++j) {
      image_elements(shifts, centres[static_cast<size_t>(j)], j, *e0->center, &images);
      for (int32_t index : images) {
        const _V_ELEMENT* e = table[static_cast<size_t>(j)][static_cast<size_t>(index)];
        for (int32_t a = 0; e0->edges != nullptr && a < e0->type->edge_count; ++a) {
          if (e0->edges[a]->unknowns == nullptr) continue;
          for (int32_t b = 0; e->edges != nullptr && b < e->type->edge_count; ++b) {
            if (e->edges[b]->unknowns == nullptr) continue;
            const int32_t sense = tp_eec_match_edge(shifts, j, e->edges[b], e0->edges[a]);
            if (sense == 0) continue;
            ++matched;
            append_edge_unknowns(e->edges[b], sense, n, &lists[static_cast<size_t>(j)],
                                 s->unknown_sign);
            break;
          }
        }
      }
    }
  std::fprintf(check_file->stream, "\npotential_index0 No.=%d\n", matched);
  for (const std::vector<int32_t>& list : lists)
    std::fprintf(check_file->stream, "%d\n", static_cast<int32_t>(list.size()));
  for (int32_t j = 1; j < P; ++j)
    if (lists[static_cast<size_t>(j)].size() != lists[0].size())
      fail_logic_error("potentials in elements are not polynomial.[0]: " +
                       std::to_string(lists[0].size()) + " != [" + std::to_string(j) + "] :" +
                       std::to_string(lists[static_cast<size_t>(j)].size()));
  tp_eec_store_phase_lists(lists, n);
}
