// Unknown numbering of the edges and nodes of the current mesh view.
#include "potential/unknown_numbering.h"

#include <vector>

#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/potential_gauge.h"
#include "io/shape_function_order.h"
#include "mesh/material_services.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "mesh/partner_lists.h"
#include "option/thin_element.h"
#include "potential/first_visit_numbering.h"
#include "potential/potentials_file.h"

// Until the settings are filled in, outer nodes hold their scalar potential, and in mode 2 each
// outer edge that takes unknowns gets three numbers and the outer nodes get unknowns as well.
_FAR_BOUNDARY_TERMS far_boundary_terms = {0, 3, 1};
int32_t no_given_potentials = 0;

namespace {

// The per-call marks of the nodes.
struct _NODE_MARKS {
  // One entry per node, indexed by node_index; nonzero asks number_node_marks for that unknown.
  // The marks only state a wish: a number is given when a later pass visits the node.
  std::vector<int32_t> potential, gauge, charge;
};

int32_t variant() { return analysis_type.analysis_variant; }
bool variant_in(int32_t low, int32_t high) { return variant() >= low && variant() <= high; }
int32_t far_boundary() { return mesh_settings.far_boundary_condition; }
bool not_static() { return analysis_type.analysis_static == 0; }
bool steady_or_not_static() { return analysis_type.analysis_steady_current != 0 || not_static(); }
bool dielectric(const _NODE& n) { return (n.material_flags & NODE_DIELECTRIC) != 0; }
bool cnd(const _NODE& n) { return (n.material_flags & NODE_CND) != 0; }
bool bnd(const _NODE& n) { return (n.flags & NODE_BND) != 0; }
int32_t rgn(const _V_ELEMENT& e) {
  return static_cast<int32_t>((e.flags & V_ELEMENT_RGN_MASK) >> V_ELEMENT_RGN_SHIFT);
}
// POTENTIAL 1 or 3: elements of a nonzero potential region use OMEGA_NODE.
bool option_b() { return potential_option_b != 0; }
// POTENTIAL 4: no edge unknowns except those of the far boundary.
bool option_c() { return potential_option_c != 0; }

// Far-boundary sharing looks at this one condition alone; null means there are no partners to
// share with.
const _PERIODIC_CONDITION* first_condition() {
  return mesh_settings.periodic_condition_count > 0 ? &mesh_settings.periodic_conditions[0]
                                                    : nullptr;
}

// The pointer must point into the nodes table of the current view, since the result indexes the
// mark vectors.
int32_t node_index(const _NODE* node) { return static_cast<int32_t>(node - nodes); }

// Applies the rules to each node in a fixed order, where a later rule overwrites an earlier one,
// so the order of the blocks is part of the result. With honor_surface_current set, nodes on
// SUFCUR surfaces get no marks from their material, because they share the number of their surface
// instead.
void compute_node_marks(_NODE_MARKS* marks, bool honor_surface_current) {
  marks->potential.assign(no_nodes, 0);
  marks->gauge.assign(no_nodes, 0);
  marks->charge.assign(no_nodes, 0);
  const int32_t v = variant();
  const bool electric_variant = v != 0 || analysis_type.analysis_ac_4 != 0;
  const bool without_phi = potential_without_phi_input != 0;
  const int32_t phi_boundary = far_boundary_terms.phi_boundary_condition == 1 ? 1 : 0;
  for (int32_t i = 0; i < no_nodes; ++i) {
    const _NODE& n = nodes[i];
    int32_t& pot = marks->potential[i];
    int32_t& gauge = marks->gauge[i];
    int32_t& charge = marks->charge[i];
    const bool sc = (n.flags & NODE_SURFACE_CURRENT) != 0;
    const bool sc_here = honor_surface_current && sc;
    if (electric_variant && dielectric(n) && !sc_here) {
      pot = 1;
      if (variant_in(2, 5)) gauge = 1;
    }
    // A node on the interface of conductor and dielectric passes through both blocks; in variants
    // 2 and 3 this one takes back the gauge mark that the dielectric block has just set.
    if (cnd(n) && !sc_here) {
      pot = 1;
      if (v == 2 || v == 3) gauge = 0;
      if (v == 6) charge = 1;
    }
    // A purely static run has no electric potential. With static 1 and steady current 1 the mark
    // survives; with static 1 and steady current 0 it is cleared.
    if (analysis_type.analysis_static != 0 && analysis_type.analysis_steady_current == 0) pot = 0;
    if (without_phi) pot = 0;
    // Conductor nodes on sliding or nonconformal faces lose their potential here, but
    // compute_region_marks can give it back to those on a gap region.
    if (cnd(n) && (n.sliding_face != 0 || n.nonconformal_face != 0)) {
      pot = 0;
      if (variant_in(2, 4)) gauge = 0;
    }
    // Outer nodes take phi_boundary in place of the marks set so far. Mode 0 does this for every
    // outer node that gets here, mode 1 only for dielectric nodes of the electric variants, and
    // mode 2 leaves the marks alone.
    if (n.Bn0 == 0 && bnd(n) && !sc_here) {
      if (!without_phi && far_boundary() == 0) {
        pot = phi_boundary;
        if (variant_in(2, 4)) gauge = phi_boundary;
        if (v == 6) charge = 0;
      } else if (far_boundary() == 1 && !without_phi && electric_variant && dielectric(n)) {
        pot = phi_boundary;
        if (variant_in(2, 5)) gauge = phi_boundary;
      }
    }
    // With Bn0 equal to 2 the potential is dropped only on surface-current or conductor nodes, so
    // a purely dielectric node keeps it. With Bn0 equal to 1, below, it is dropped whatever the
    // material.
    if (n.Bn0 == 2) {
      if (sc || cnd(n)) {
        pot = 0;
        if (v == 2) gauge = 0;
      }
      if (variant_in(3, 5)) gauge = 0;
      if (v == 6) charge = 0;
    }
    if (n.Bn0 == 1) {
      pot = 0;
      if (variant_in(2, 5)) gauge = 0;
      if (v == 6) charge = 0;
    }
    // Variants 2 and 3 leave the conductors to V: their gauge terms skip
    // conducting elements. A conductor node on the outer boundary that took
    // a gauge variable back would have none of its own equations, and in
    // the Darwin variant it would cut the potential of the dielectric
    // there loose from the conductor's.
    if ((v == 2 || v == 3) && cnd(n) && !sc_here) gauge = 0;
  }
}

// The face nodes of the side of a gap region that has a volume element.
_NODE** region_side(const _S_REGION& region) {
  // Side a wins when both sides have an element. The region steps all choose their side through
  // this function, so they agree on which nodes stand for the region.
  if (region.element_a != nullptr) return region.nodes_a;
  if (region.element_b != nullptr) return region.nodes_b;
  return nullptr;
}

// Has to run after compute_node_marks, which resets the vectors and may have cleared the nodes
// that are marked again here. It only sets potential marks and never clears one.
void compute_region_marks(_NODE_MARKS* marks) {
  if (!steady_or_not_static()) return;
  for (int32_t r = 0; r < no_s_regions; ++r) {
    _NODE** side = region_side(s_regions[r]);
    if (side == nullptr) continue;
    for (int32_t k = 0; k < s_regions[r].surface->type->node_count; ++k) {
      const _NODE& n = *side[k];
      if (cnd(n) && (n.flags & (1u << 7)) == 0 && n.Bn0 == 0 && (!bnd(n) || far_boundary() != 0))
        marks->potential[node_index(&n)] = 1;
    }
  }
}

// Links from an earlier numbering would be taken for ones already given, and their entities would
// keep old numbers, so the lists are dropped before the first number is handed out.
void clear_all_lists() {
  for (int32_t i = 0; i < no_edges; ++i) edges[i].unknowns = nullptr;
  for (int32_t i = 0; i < no_nodes; ++i) nodes[i].unknowns = nullptr;
}

// A new number is taken only if neither the edge nor a partner has an A_EDGE link yet. The number
// is then written to the edge and its partners together, so whichever of them is visited next
// finds it.
int32_t number_edge(int32_t last, _EDGE* edge) {
  int32_t sign = 1;
  int32_t unknown = 0;
  const _UNKNOWN_LINK* found = find_edge_link_via_partners(edge, A_EDGE, &sign);
  if (found == nullptr) {
    unknown = ++last;
    edge->unknowns = merge_unknown_link(edge->unknowns, unknown, 1.0, A_EDGE, nullptr);
    sign = 1;
  } else {
    unknown = found->unknown;
    // Combines the sign of the partner relation with that of the link found: -1 and -1 give +1.
    // The cast relies on coefficients of 1 or -1; a fraction would be cut to 0.
    sign *= static_cast<int32_t>(found->coefficient);
  }
  set_edge_link_with_partners(edge, unknown, sign, A_EDGE);
  return last;
}

// Steps b and c for one element: its edges. settled (indexed by edge, may
// be null) marks the edges whose A_EDGE link is in place; they are skipped.
int32_t number_element_edges(int32_t last, const _V_ELEMENT& element,
                             std::vector<char>* settled = nullptr) {
  if (element.edges == nullptr) return last;
  for (int32_t k = 0; k < element.type->edge_count; ++k) {
    _EDGE* edge = element.edges[k];
    // An edge outside the view's table (none in a read mesh) is never marked.
    const size_t index = static_cast<size_t>(edge - edges);
    // An edge lying before the table gives a negative offset, which becomes a huge unsigned value,
    // so the one comparison covers both ends.
    const bool tracked = settled != nullptr && index < settled->size();
    if (tracked && (*settled)[index] != 0) continue;
    if (far_boundary() == 2 && (edge->flags & EDGE_BND) != 0)
      last = number_edge_unknown(last, edge, far_boundary_terms.no_be_terms);
    else if (!option_c() && edge_has_unknown(edge))
      last = number_edge(last, edge);
    else
      continue;
    // Only edges that really hold a link are marked. An edge refused by edge_has_unknown stays
    // unmarked and is simply tested again from the next element.
    if (tracked && find_unknown_link(edge->unknowns, A_EDGE) != nullptr) (*settled)[index] = 1;
  }
  return last;
}

// Step e for one node: the scalar unknowns its marks ask for.
int32_t number_node_marks(int32_t last, _NODE* node, const _NODE_MARKS& marks) {
  const int32_t i = node_index(node);
  // The order fixes the numbers: a node with potential and gauge marks, met first at last = 10 and
  // with no partner numbered, gets 11 for PHI_NODE and 12 for GAUGE_NODE.
  if (marks.potential[i] != 0) last = add_unknown_link(node, last, PHI_NODE);
  if (variant_in(2, 5) && marks.gauge[i] != 0) last = add_unknown_link(node, last, GAUGE_NODE);
  if (variant() == 6 && marks.charge[i] != 0) last = add_unknown_link(node, last, CHARGE_NODE);
  return last;
}

int32_t number_far_boundary_node(int32_t last, _NODE* node) {
  if (far_boundary_terms.be_normal != 0 && far_boundary() == 2 && bnd(*node))
    last = number_node_unknown(last, node, far_boundary_terms.no_be_terms);
  return last;
}

// Step 5: the region-mark nodes with a potential mark.
int32_t number_region_nodes(int32_t last, const _NODE_MARKS& marks) {
  // Steady-current runs without time dependence stop here although compute_region_marks has marked
  // their nodes; those marks are served later, when the element passes reach the nodes.
  if (!not_static()) return last;
  for (int32_t r = 0; r < no_s_regions; ++r) {
    _NODE** side = region_side(s_regions[r]);
    if (side == nullptr) continue;
    for (int32_t k = 0; k < s_regions[r].surface->type->node_count; ++k)
      if (marks.potential[node_index(side[k])] != 0)
        last = add_unknown_link(side[k], last, PHI_NODE);
  }
  return last;
}

// Step 6: the rotor elements of steady-current sliding runs first.
int32_t number_rotor_elements(int32_t last, const _NODE_MARKS* marks, bool edges_wanted) {
  // Needs steady current and sliding motion together; otherwise these elements get their numbers
  // in the ordinary element pass.
  if (analysis_type.analysis_steady_current == 0 || analysis_type.motion_sliding == 0) return last;
  for (int32_t e = 0; e < no_v_elements; ++e) {
    const _V_ELEMENT& element = v_elements[e];
    // Elements of mesh index 0 are left to the later passes.
    if (v_element_mesh_index(&element) == 0) continue;
    // The node pass switches edges off because define_unknowns_separate has already numbered them.
    // Elements of a nonzero region under option b get no edge numbers here, as in edge_pass.
    if (edges_wanted && !(option_b() && rgn(element) != 0))
      last = number_element_edges(last, element);
    if (marks == nullptr) continue;
    for (int32_t k = 0; k < element.type->node_count; ++k)
      if (marks->potential[node_index(element.nodes[k])] != 0)
        last = add_unknown_link(element.nodes[k], last, PHI_NODE);
  }
  return last;
}

// Step 8: the nodes of thin-conductor surfaces.
int32_t number_thin_conductor_nodes(int32_t last, const _NODE_MARKS& marks) {
  // Nodes already numbered from a volume element keep their links; new numbers go to marked nodes
  // that no earlier step has reached.
  if (no_thin_conductors <= 0) return last;
  for (int32_t s = 0; s < no_input_s_elements; ++s) {
    const _S_ELEMENT& element = input_s_elements[s];
    if (element.kind != S_KIND_THIN_CONDUCTOR) continue;
    for (int32_t k = 0; k < element.type->node_count; ++k)
      last = number_node_marks(last, element.nodes[k], marks);
  }
  return last;
}

// The new count (links of count numbers) that a far-boundary edge or node
// receives, or borrows from its partner of the first periodic condition.
template <class ENTITY, class ADD>
int32_t share_far_boundary_links(int32_t last, ENTITY* self, ENTITY* partner, int32_t sign,
                                 int32_t count, ADD add_to_partner) {
  // If the partner was numbered first, its A_EDGE links are copied with the sign applied and last
  // does not move. The copy stops after count links, or earlier if the partner has fewer.
  if (partner != nullptr && find_unknown_link(partner->unknowns, A_EDGE) != nullptr) {
    int32_t lent = 0;
    for (uint32_t k = 0; k < partner->unknowns->count && lent < count; ++k) {
      const _UNKNOWN_LINK link = partner->unknowns->links[k];
      if (link.code != A_EDGE) continue;
      self->unknowns = merge_unknown_link(self->unknowns, link.unknown, link.coefficient * sign,
                                          A_EDGE, nullptr);
      ++lent;
    }
    return last;
  }
  // Each new number goes to the partner at once, so its own later visit finds the link and
  // returns. With last = 20, count = 3 and sign -1 on an edge, the edge gets 21 to 23 with 1.0,
  // its partner the same numbers with -1.0, and 23 is returned.
  for (int32_t k = 0; k < count; ++k) {
    ++last;
    self->unknowns = merge_unknown_link(self->unknowns, last, 1.0, A_EDGE, nullptr);
    if (partner != nullptr) add_to_partner(partner, last);
  }
  return last;
}

// Walks the volume elements in table order, so that order decides the numbers. With marks null it
// numbers edges only, as the separate-node mode wants.
void edge_pass(int32_t* last, const _NODE_MARKS* marks) {
  // Where every visit gives or finds at most one link of its edge or node
  // (no OMEGA_NODE, gauge, charge or far-boundary terms), the pass is a
  // numbering by first visits, which the team does when the tables allow.
  if (far_boundary() != 2 && !option_b() && !variant_in(2, 6) &&
      number_by_first_visits(last, !option_c(), marks != nullptr ? marks->potential.data() : nullptr))
    return;
  // An edge that holds its A_EDGE link after one visit is settled: a later
  // visit finds that link and changes nothing, so it is passed over from a
  // dense mark instead of a walk to the edge's list (a cache miss each, and
  // every edge is visited by some six elements).
  std::vector<char> settled(static_cast<size_t>(no_edges), 0);
  // The edges an element eight on meets for the first time are asked for
  // while this one is numbered: each is a miss of its own otherwise.
  constexpr int32_t kAhead = 8;
  for (int32_t e = 0; e < no_v_elements; ++e) {
    // The prefetch is a hint and changes no result; the checks keep it from reading past the
    // element table or through a null edge list.
    if (e + kAhead < no_v_elements && v_elements[e + kAhead].edges != nullptr) {
      const _V_ELEMENT& ahead = v_elements[e + kAhead];
      for (int32_t k = 0; k < ahead.type->edge_count; ++k) {
        const size_t index = static_cast<size_t>(ahead.edges[k] - edges);
        if (index < settled.size() && settled[index] == 0) __builtin_prefetch(ahead.edges[k], 1);
      }
    }
    _V_ELEMENT& element = v_elements[e];
    // Must come before the edges of this element are numbered, because edge_has_unknown refuses a
    // function through the EDGE_ELIMINATED flag set here.
    eliminate_higher_order_edge_functions(&element);
    // In such an element the nodes carry OMEGA_NODE unknowns in place of the edge unknowns. An
    // edge shared with an element outside the region is still numbered from that side.
    const bool omega = option_b() && rgn(element) != 0;
    if (!omega) *last = number_element_edges(*last, element, &settled);
    if (marks == nullptr) continue;
    for (int32_t k = 0; k < element.type->node_count; ++k) {
      _NODE* node = element.nodes[k];
      // No OMEGA_NODE is given where Ht0 is set, nor on the outer boundary in mode 1.
      if (omega && node->Ht0 == 0 && !(bnd(*node) && far_boundary() == 1))
        *last = add_unknown_link(node, *last, OMEGA_NODE);
    }
    // A second loop over the nodes, so all new OMEGA_NODE numbers of an element come before its
    // potential, gauge and charge numbers.
    for (int32_t k = 0; k < element.type->node_count; ++k) {
      *last = number_node_marks(*last, element.nodes[k], *marks);
      *last = number_far_boundary_node(*last, element.nodes[k]);
    }
  }
}

// Steps 12 to 14 after the edge numbers are complete.
int32_t finish_edge_numbering(int32_t last) {
  // The thin-element merge works on finished edge numbers and returns a new count, so it has to
  // come before no_unknowns is stored. An exact 0.0 switches it off.
  if (thin_elem != 0.0)
    last = merge_thin_element_edges(no_v_elements, v_elements, no_edges, edges, last);
  no_unknowns = last;
  if (quad_tri != 0) last = constrain_nonconformal_edges(edges, last);
  return last;
}

}  // namespace

// Decides from the flags and settings alone, without looking at existing links. The
// EDGE_ELIMINATED flag must therefore be in place before the first call for an edge.
bool edge_has_unknown(const _EDGE* edge) {
  const uint32_t f = edge->flags;
  if ((f & EDGE_BN0) != 0) return false;
  // Outer edges are held only in mode 0; in modes 1 and 2 they go on to the remaining tests.
  if ((f & EDGE_BND) != 0 && far_boundary() == 0) return false;
  if (edge->slide != 0 && analysis_type.motion_sliding == 1) return false;
  if (edge->nonconformal_face != 0 && quad_tri == 2) return false;
  if ((f & (EDGE_LAYERED | EDGE_NONCONFORMAL_INSIDE)) != 0) return false;
  if ((edge->extra_flags & EDGE_ELIMINATED) != 0) return false;
  // Tree edges normally have no unknown, and this is the one exception: a tree edge in a
  // conductor, when the conductor rule allows it.
  if ((f & EDGE_TREE) != 0) return (f & EDGE_CND) != 0 && conductor_tree_edges_keep_unknowns();
  return true;
}

bool conductor_tree_edges_keep_unknowns() {
  // Reads potential_without_phi, while the node marks read potential_without_phi_input; the two
  // are separate variables and must not be swapped.
  return steady_or_not_static() && potential_without_phi != 0;
}

// Does nothing when the edge already has an A_EDGE link, so it can be called from every element
// that contains the edge.
int32_t number_edge_unknown(int32_t last, _EDGE* edge, int32_t count) {
  if (option_c() || !edge_has_unknown(edge) || find_unknown_link(edge->unknowns, A_EDGE) != nullptr)
    return last;
  const _PERIODIC_CONDITION* condition = first_condition();
  _EDGE* partner = nullptr;
  int32_t sign = 1;
  // The first call only asks whether a partner exists; the second also fetches the orientation
  // sign. Symmetry 1 reverses it, so an orientation of -1 then ends as +1.
  if (condition != nullptr && get_cyclic_edge(edge, condition, nullptr) != nullptr) {
    partner = get_cyclic_edge(edge, condition, &sign);
    if (condition->symmetry == 1) sign = -sign;
  }
  return share_far_boundary_links(last, edge, partner, sign, count, [sign](_EDGE* p, int32_t u) {
    // A sign of -1 is its own inverse, so the same factor serves for lending to the partner and
    // for borrowing from it.
    p->unknowns = merge_unknown_link(p->unknowns, u, sign, A_EDGE, nullptr);
  });
}

int32_t number_node_unknown(int32_t last, _NODE* node, int32_t count) {
  const _PERIODIC_CONDITION* condition = first_condition();
  if (node->Bn0 != 0 || find_unknown_link(node->unknowns, A_EDGE) != nullptr) return last;
  // For cyclic type 2, nodes on the axis get no such unknowns.
  if (condition != nullptr && condition->cyclic_type == 2 && node_on_axis(node)) return last;
  _NODE* partner = condition != nullptr ? node_find_related(node, 0, 1) : nullptr;
  const int32_t sign = condition != nullptr && condition->symmetry == 1 ? -1 : 1;
  return share_far_boundary_links(
      last, node, partner, sign, count, [condition](_NODE* p, int32_t u) {
        // The partner's link is built from the condition itself with coefficient 1.0, whereas
        // links borrowed from a partner are multiplied by the sign computed above.
        p->unknowns = add_periodic_unknown_link(condition, p->unknowns, A_EDGE, u, 1.0);
      });
}

// Has to run before compute_node_marks is called with honor_surface_current set, since that reads
// the flag. The node flags are only set here, never cleared.
void mark_surface_current_nodes() {
  _SOURCE_SURFACE_LINK* entries = nullptr;
  const int32_t n = sufcur_surface_entries(&entries);
  for (int32_t k = 0; k < n; ++k) {
    entries[k].on_region = 0;
    for (int32_t s = 0; s < no_input_s_elements; ++s) {
      // Gap surfaces are passed over here; number_region_surface_currents matches entries through
      // the region surfaces and sets on_region again where one fits.
      const _S_ELEMENT& element = input_s_elements[s];
      if (element.kind == S_KIND_GAP || s_element_surface_id(element) != entries[k].surface_id)
        continue;
      for (int32_t j = 0; j < element.type->node_count; ++j)
        element.nodes[j]->flags |= NODE_SURFACE_CURRENT;
    }
  }
}

int32_t number_surface_current_unknowns(int32_t last, int32_t code) {
  _SOURCE_SURFACE_LINK* entries = nullptr;
  const int32_t n = sufcur_surface_entries(&entries);
  if (n == 0) return last;
  // Shared by all entries: a node on the edge between two SUFCUR surfaces takes the number of the
  // first and is skipped for the second.
  std::vector<char> linked(no_nodes, 0);
  const bool dielectric_too = analysis_type.analysis_ac_4 != 0 || variant() != 0;
  for (int32_t k = 0; k < n; ++k) {
    bool first = true;
    for (int32_t s = 0; s < no_input_s_elements; ++s) {
      const _S_ELEMENT& element = input_s_elements[s];
      if (element.kind == S_KIND_GAP || s_element_surface_id(element) != entries[k].surface_id)
        continue;
      // The number is drawn at the first matching surface element, so an entry without one uses
      // none up. With last = 40 and two entries of which only the second matches, that one gets
      // 41.
      if (first) {
        ++last;
        entries[k].links = merge_unknown_link(entries[k].links, last, 1.0, code, nullptr);
        first = false;
      }
      for (int32_t j = 0; j < element.type->node_count; ++j) {
        _NODE* node = element.nodes[j];
        const int32_t i = node_index(node);
        // Nodes in neither a conductor nor, where it counts, a dielectric stay without a link even
        // though they lie on the surface.
        if (linked[i] != 0 || !(cnd(*node) || (dielectric_too && dielectric(*node)))) continue;
        node->unknowns = merge_unknown_link(node->unknowns, last, 1.0, code, nullptr);
        linked[i] = 1;
      }
    }
  }
  return last;
}

// Needs the node marks: a partner of a linked node loses its potential mark.
static int32_t number_region_surface_currents(_NODE_MARKS* marks) {
  _SOURCE_SURFACE_LINK* entries = nullptr;
  const int32_t n = sufcur_surface_entries(&entries);
  // Counting starts at 0 and not from a given number, so this must be the first step to hand out
  // numbers after the lists are cleared.
  int32_t last = 0;
  for (int32_t k = 0; k < n; ++k) {
    bool first = true;
    for (int32_t r = 0; r < no_s_regions; ++r) {
      const _S_REGION& region = s_regions[r];
      if (s_element_surface_id(*region.surface) != entries[k].surface_id) continue;
      if (first) {
        ++last;
        entries[k].links = merge_unknown_link(entries[k].links, last, 1.0, PHI_NODE, nullptr);
        entries[k].on_region = 1;
        first = false;
      }
      const int32_t count = region.surface->type->node_count;
      _NODE** side = region_side(region);
      // An entry whose region has no volume element on either side keeps its number, but no node
      // is linked to it.
      if (side == nullptr) continue;
      for (int32_t j = 0; j < count; ++j) {
        _NODE* node = side[j];
        // A node that already has a PHI_NODE link, say from a neighbouring region, keeps it.
        if (!cnd(*node) || find_unknown_link(node->unknowns, PHI_NODE) != nullptr) continue;
        node->unknowns = merge_unknown_link(node->unknowns, last, 1.0, PHI_NODE, nullptr);
        const _NODE* partner = node_find_related(node, 0, 1);
        // Without this the periodic partner would still be marked and would ask for a potential of
        // its own in the later steps.
        if (partner != nullptr && marks != nullptr) marks->potential[node_index(partner)] = 0;
      }
      // With elements on both sides the links went to side a, so the conductor nodes of side b
      // lose their marks and get no separate potential through them.
      if (region.element_a != nullptr && region.element_b != nullptr && marks != nullptr)
        for (int32_t j = 0; j < count; ++j)
          if (cnd(*region.nodes_b[j])) marks->potential[node_index(region.nodes_b[j])] = 0;
    }
  }
  return last;
}

int32_t number_region_surface_current_unknowns() { return number_region_surface_currents(nullptr); }

// These numbers form a series of their own from 1, kept in no_given_potentials, and do not count
// towards the unknowns in last.
void number_given_edge_links() {
  _SOURCE_SURFACE_LINK* sources = nullptr;
  const int32_t n = mpotsuf_sources(&sources);
  no_given_potentials = 0;
  for (int32_t k = 0; k < n; ++k) {
    // A source without its flag shares the number before it; the first
    // source has none to share and takes a number of its own.
    if (sources[k].given != 0 || no_given_potentials == 0) ++no_given_potentials;
    // Given flags of 1, 0, 1 produce the numbers 1, 1, 2, and flags of 0, 0, 1 produce the same.
    sources[k].links =
        merge_unknown_link(sources[k].links, no_given_potentials, 1.0, A_EDGE_GIVEN, nullptr);
    for (int32_t s = 0; s < no_input_s_elements; ++s) {
      const _S_ELEMENT& element = input_s_elements[s];
      if (element.edges == nullptr || s_element_surface_id(element) != sources[k].surface_id)
        continue;
      for (int32_t j = 0; j < element.type->edge_count; ++j) {
        _EDGE* edge = element.edges[j];
        // Edges with EDGE_BN0 take no given value, and an edge touched by several sources keeps
        // the link of the first.
        if ((edge->flags & EDGE_BN0) != 0 ||
            find_unknown_link(edge->unknowns, A_EDGE_GIVEN) != nullptr)
          continue;
        edge->unknowns =
            merge_unknown_link(edge->unknowns, no_given_potentials, 1.0, A_EDGE_GIVEN, nullptr);
      }
    }
  }
}

namespace {

bool pairs_functions(int32_t type) {
  return biro_style != 0 && (type == TETRA_N10E24 || type == HEXA_N20E36);
}
bool faces_functions(int32_t type) {
  return eliminate_higher_order_edges != 0 && (type == TETRA_N10E18 || type == TETRA_N10E24);
}

}  // namespace

// Tests only the edge pointer, the type and the settings, so it is cheap enough to ask for every
// element.
bool may_eliminate_edge_functions(const _V_ELEMENT* element) {
  const int32_t type = element->type->index;
  return element->edges != nullptr && (pairs_functions(type) || faces_functions(type));
}

void eliminate_higher_order_edge_functions(_V_ELEMENT* element) {
  // Most elements have no function to eliminate: decided before their edges
  // are looked at, which would cost a cache miss per edge.
  if (!may_eliminate_edge_functions(element)) return;
  const int32_t type = element->type->index;
  const bool paired = pairs_functions(type);
  const bool faced = faces_functions(type);
  // One edge with a bit of EDGE_INT_MASK leaves the whole element as it is; the check runs to the
  // end before anything is marked.
  for (int32_t k = 0; k < element->type->edge_count; ++k)
    if ((element->edges[k]->flags & EDGE_INT_MASK) != 0) return;
  // The tables below count nodes and functions from 1, so both helpers subtract 1 before indexing.
  auto number = [element](int32_t position) { return element->nodes[position - 1]->number; };
  auto eliminate = [element](int32_t function) {
    // Setting the flag again changes nothing, so the edge pass and the node pass may both run over
    // the same element.
    element->edges[function - 1]->extra_flags |= EDGE_ELIMINATED;
  };
  if (paired) {
    // {node a, node b, function 1, function 2} per element edge.
    static const int32_t tetra[6][4] = {{1, 2, 1, 2}, {1, 3, 3, 4},  {1, 4, 5, 6},
                                        {2, 3, 7, 8}, {3, 4, 9, 10}, {4, 2, 11, 12}};
    static const int32_t hexa[12][4] = {{1, 2, 1, 5},   {4, 3, 2, 6},   {8, 7, 3, 7},
                                        {5, 6, 4, 8},   {1, 4, 13, 17}, {5, 8, 14, 18},
                                        {6, 7, 15, 19}, {2, 3, 16, 20}, {1, 5, 25, 29},
                                        {2, 6, 26, 30}, {3, 7, 27, 31}, {4, 8, 28, 32}};
    const int32_t(*pairs)[4] = type == TETRA_N10E24 ? tetra : hexa;
    const int32_t count = type == TETRA_N10E24 ? 6 : 12;
    for (int32_t p = 0; p < count; ++p) {
      // The function on the side of the larger node number goes. With numbers 17 and 9 at
      // positions 1 and 2 of a tetrahedron, function 1 is eliminated; with 9 and 17 it is function
      // 2.
      if (number(pairs[p][0]) > number(pairs[p][1])) eliminate(pairs[p][2]);
      if (number(pairs[p][1]) > number(pairs[p][0])) eliminate(pairs[p][3]);
    }
  }
  if (faced) {
    static const int32_t faces[4][3] = {{5, 6, 8}, {6, 7, 9}, {7, 5, 10}, {10, 8, 9}};
    // Face functions follow the edge functions, three per face: 7 to 18 in TETRA_N10E18 and 13 to
    // 24 in TETRA_N10E24.
    const int32_t first = type == TETRA_N10E18 ? 7 : 13;
    for (int32_t f = 0; f < 4; ++f) {
      const int32_t p = number(faces[f][0]), q = number(faces[f][1]), r = number(faces[f][2]);
      const int32_t f1 = first + 3 * f;
      // One function of the three goes, chosen by the largest number. In TETRA_N10E24 the first
      // face has functions 13 to 15; numbers 30, 12, 25 eliminate 15, a largest q eliminates 13,
      // and any other case 14.
      if (p > q && p > r)
        eliminate(f1 + 2);
      else if (q > p && q > r)
        eliminate(f1);
      else
        eliminate(f1 + 1);
    }
  }
}

// Works out the marks in the same way as define_node_unknowns but leaves the lists and numbers
// untouched. Nodes in neither conductor nor dielectric usually have no mark either, so they count
// as held.
std::vector<char> nodes_holding_their_potential() {
  const bool electric_variant = variant() != 0 || analysis_type.analysis_ac_4 != 0;
  if (!electric_variant || potential_without_phi_input != 0 || !not_static()) return {};
  _NODE_MARKS marks;
  compute_node_marks(&marks, false);
  compute_region_marks(&marks);
  std::vector<char> held(static_cast<size_t>(no_nodes), 0);
  for (int32_t i = 0; i < no_nodes; ++i) held[static_cast<size_t>(i)] = marks.potential[i] == 0;
  return held;
}

// Flags the surface nodes first because the marks depend on them, and clears the lists before any
// number is given. The region surface currents come next, as they count from 0 and still clear
// marks that the following steps read. Each later step carries last on, so moving one changes the
// numbers.
int32_t define_unknowns() {
  mark_surface_current_nodes();
  _NODE_MARKS marks;
  compute_node_marks(&marks, true);
  compute_region_marks(&marks);
  clear_all_lists();
  int32_t last = number_region_surface_currents(&marks);
  last = number_region_nodes(last, marks);
  last = number_rotor_elements(last, &marks, true);
  edge_pass(&last, &marks);
  last = number_thin_conductor_nodes(last, marks);
  last = number_surface_current_unknowns(last, PHI_NODE_GIVEN);
  number_given_edge_links();
  return finish_edge_numbering(last);
}

// Passes null marks throughout, so the element steps number edges only. Nodes still receive links
// from the SUFCUR surfaces, and the rest of their unknowns come from define_node_unknowns.
int32_t define_unknowns_separate() {
  mark_surface_current_nodes();
  clear_all_lists();
  int32_t last = number_region_surface_currents(nullptr);
  last = number_rotor_elements(last, nullptr, true);
  edge_pass(&last, nullptr);
  last = number_surface_current_unknowns(last, PHI_NODE_GIVEN);
  number_given_edge_links();
  return finish_edge_numbering(last);
}

// Does not clear the lists, which would wipe out the edge links. Surface-current nodes are marked
// like the others here, because honor_surface_current is false.
int32_t define_node_unknowns(int32_t last) {
  _NODE_MARKS marks;
  compute_node_marks(&marks, false);
  compute_region_marks(&marks);
  last = number_region_nodes(last, marks);
  last = number_rotor_elements(last, &marks, false);
  for (int32_t e = 0; e < no_v_elements; ++e) {
    _V_ELEMENT& element = v_elements[e];
    // Repeats the marking done in the edge pass; it gives the same flags and does not affect the
    // node numbers.
    eliminate_higher_order_edge_functions(&element);
    for (int32_t k = 0; k < element.type->node_count; ++k) {
      last = number_node_marks(last, element.nodes[k], marks);
      last = number_far_boundary_node(last, element.nodes[k]);
    }
  }
  last = number_thin_conductor_nodes(last, marks);
  // Replaces the value stored by the edge pass with the count reached after the nodes.
  no_unknowns = last;
  return last;
}
