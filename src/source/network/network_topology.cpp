// Spanning tree, loops and unknowns of the network.
//
// Which elements become independent depends on the visiting order, which
// is kept fixed: the elements are walked newest first, each node's
// incident elements in input order, depth first. The walk keeps its own
// stack, so a long chain of elements cannot exhaust the thread's stack.
#include "source/network/network_topology.h"

#include <cstdio>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/solver_settings.h"
#include "post/solution_services.h"
#include "potential/unknown_list.h"
#include "source/field_sources.h"
#include "source/network/network_laws.h"
#include "source/network/network_model.h"
#include "source/source_services.h"
#include "time_function/time_function.h"

namespace {

// The incident elements of each node (by node_index), in input order.
std::vector<std::vector<_NETWORK_ELEMENT*>> incidence_lists() {
  std::vector<std::vector<_NETWORK_ELEMENT*>> lists(network->nodes.size());
  for (_NETWORK_ELEMENT* e : network->elements) {
    lists[e->node1->node_index].push_back(e);
    if (e->node2 != e->node1) lists[e->node2->node_index].push_back(e);
  }
  return lists;
}

_NETWORK_NODE* other_end(const _NETWORK_ELEMENT* e, const _NETWORK_NODE* n) {
  return e->node1 == n ? e->node2 : e->node1;
}

// A loop or link that the tree could not take: it closes a loop.
void mark_independent(_NETWORK_ELEMENT* e) { e->flags |= NETWORK_INDEPENDENT | NETWORK_VISITED; }

// Depth-first from start: an element joining two groups becomes a tree
// element and its far node joins the group; an element within one group
// (or made independent beforehand) becomes independent once its walk
// returns.
void span_tree(_NETWORK_NODE* start, const std::vector<std::vector<_NETWORK_ELEMENT*>>& incident) {
  struct Frame {
    _NETWORK_NODE* node;
    size_t next;
  };
  std::vector<Frame> stack{{start, 0}};
  auto finish_element = [](_NETWORK_ELEMENT* e) {
    const bool same = e->node1->group == e->node2->group;
    if ((same && (e->flags & NETWORK_VISITED) == 0) || (e->flags & NETWORK_INDEPENDENT) != 0)
      mark_independent(e);
  };
  while (!stack.empty()) {
    const size_t top = stack.size() - 1;
    _NETWORK_NODE* n = stack[top].node;
    const std::vector<_NETWORK_ELEMENT*>& list = incident[n->node_index];
    if (stack[top].next >= list.size()) {
      stack.pop_back();
      if (!stack.empty()) {
        Frame& parent = stack.back();
        finish_element(incident[parent.node->node_index][parent.next]);
        ++parent.next;
      }
      continue;
    }
    _NETWORK_ELEMENT* e = list[stack[top].next];
    const bool joins = e->node1->group != e->node2->group &&
                       (e->flags & (NETWORK_INDEPENDENT | NETWORK_VISITED)) == 0;
    if (!joins) {
      finish_element(e);
      ++stack[top].next;
      continue;
    }
    e->flags |= NETWORK_VISITED;
    _NETWORK_NODE* m = other_end(e, n);
    e->node1->group = n->group;
    e->node2->group = n->group;
    m->tree_element = e;
    m->parent = n;
    // V(m) = V(n) + the voltage of e from its NODE1 to its NODE2, the
    // terms of n taken over in reverse.
    m->voltage_dependence.clear();
    m->voltage_dependence.push_back({e, n == e->node1 ? 1.0 : -1.0});
    for (size_t k = n->voltage_dependence.size(); k-- > 0;)
      m->voltage_dependence.push_back(n->voltage_dependence[k]);
    stack.push_back({m, 0});
  }
}

// Adds c x loop of j to x's loop list; a coefficient that sums to 0 leaves
// the list.
void add_loop_entry(_NETWORK_ELEMENT* x, _NETWORK_ELEMENT* j, double c) {
  std::vector<_NETWORK_TERM>& list = x->loop_list;
  for (size_t k = 0; k < list.size(); ++k)
    if (list[k].element == j) {
      list[k].coefficient += c;
      if (list[k].coefficient == 0.0) list.erase(list.begin() + static_cast<std::ptrdiff_t>(k));
      return;
    }
  list.push_back({j, c});
}

// The tree path from node up to its tree's start node, each element with
// +1 when the path passes it from its NODE1 to its NODE2.
void add_path_to_root(_NETWORK_ELEMENT* j, _NETWORK_NODE* node, double sign) {
  for (_NETWORK_NODE* n = node; n->tree_element != nullptr; n = n->parent) {
    _NETWORK_ELEMENT* e = n->tree_element;
    add_loop_entry(e, j, sign * (n == e->node1 ? 1.0 : -1.0));
  }
}

void print_element_dependences(FILE* out) {
  const _NETWORK& nw = *network;
  std::fputs("      ", out);
  for (const _NETWORK_ELEMENT* e : nw.elements) std::fprintf(out, "%5d", e->id);
  std::fputs("\n", out);
  for (const _NETWORK_ELEMENT* j : nw.independent_elements) {
    std::fprintf(out, "%5d:", j->id);
    for (const _NETWORK_ELEMENT* e : nw.elements) {
      double c = 0.0;
      for (const _NETWORK_TERM& t : e->loop_list)
        if (t.element == j) c = t.coefficient;
      std::fprintf(out, "%5.0f", c);
    }
    std::fputs("\n", out);
  }
}

}  // namespace

void resolve_network_time_functions() {
  if (network == nullptr) return;
  if (circuit_present != 0)
    fail_invalid_argument(
        "The field-source block holds both a CIRCUIT and a NETWORK: a job has one of them. "
        "Give the coils' circuit as the NETWORK (FEM elements), or drop the NETWORK.");
  const _ANALYSIS_TYPE& a = analysis_type;
  if (a.analysis_ac != 0 && (a.network_non_linear != 0 || a.analysis_non_linear != 0))
    fail_logic_error(
        "A NETWORK in a nonlinear AC run, and nonlinear network elements (D1, D2, EQ, TAB) in AC "
        "runs, are not available in this build: run them in a static analysis.\n");
  if (a.analysis_ac != 0 && network->has_variable_resistance != 0)
    fail_invalid_argument(
        "A NETWORK in an AC run holds a SWITCH or VR element, whose resistance changes in time: "
        "an AC run has no time steps for it. Give a constant R, or run a transient analysis.\n");
  if (a.analysis_transient == 1 && a.network_non_linear != 0 &&
      (a.analysis_non_linear != 0 || nonlinear_iteration == nullptr ||
       nonlinear_iteration->method != 0))
    fail_logic_error(
        "The nonlinear network elements (D1, D2, EQ, TAB) of a transient run are solved by "
        "Newton steps with linear materials only: nonlinear materials (NON_LINEAR) and "
        "NON_LINEAR_METHOD other than 0 beside them are not available in this build.\n");
  if (a.analysis_transient == 1 && network->has_variable_resistance != 0 &&
      (a.non_linear_any != 0 || a.analysis_non_linear != 0))
    fail_logic_error(
        "The switches and variable resistors of a NETWORK in a nonlinear transient run are not "
        "available in this build: give the materials linear laws, or drop the SWITCH and VR "
        "elements.\n");
  for (_NETWORK_ELEMENT* e : network->elements) {
    if (e->type == NETWORK_VPS || e->type == NETWORK_CPS || e->type == NETWORK_VR)
      e->time_function = find_time_function(e->time_id);
    if (e->type == NETWORK_SWITCH)
      e->switch_data->schedule.time_function = find_time_function(e->switch_data->schedule.time_id);
  }
}

void build_network_tree() {
  _NETWORK& nw = *network;
  // node_index and group count from the newest node.
  const int32_t count = static_cast<int32_t>(nw.nodes.size());
  for (int32_t i = 0; i < count; ++i) {
    _NETWORK_NODE* node = nw.nodes[static_cast<size_t>(count - 1 - i)];
    node->node_index = i;
    node->group = i;
    node->tree_element = nullptr;
    node->parent = nullptr;
    node->voltage_dependence.clear();
  }
  const std::vector<std::vector<_NETWORK_ELEMENT*>> incident = incidence_lists();
  for (_NETWORK_ELEMENT* e : nw.elements) {
    e->flags &= ~(NETWORK_INDEPENDENT | NETWORK_VISITED);
    if (e->type == NETWORK_CPS ||
        (e->type == NETWORK_VPS && (e->flags & NETWORK_HAS_INITIAL_CURRENT) != 0))
      e->flags |= NETWORK_INDEPENDENT;
  }
  for (size_t i = nw.elements.size(); i-- > 0;)
    if ((nw.elements[i]->flags & NETWORK_VISITED) == 0) span_tree(nw.elements[i]->node1, incident);
}

void build_network_loops() {
  _NETWORK& nw = *network;
  nw.independent_elements.clear();
  for (_NETWORK_ELEMENT* e : nw.elements) e->loop_list.clear();
  for (_NETWORK_ELEMENT* j : nw.elements) {
    if ((j->flags & NETWORK_INDEPENDENT) == 0) continue;
    nw.independent_elements.push_back(j);
    // The loop runs along j from its NODE1 to its NODE2 and back through
    // the tree: up from NODE2, down to NODE1. Elements on both ways cancel.
    add_loop_entry(j, j, 1.0);
    if (j->node1->group != j->node2->group) continue;  // reported by the listing
    add_path_to_root(j, j->node2, 1.0);
    add_path_to_root(j, j->node1, -1.0);
  }
  nw.independent_count = static_cast<int32_t>(nw.independent_elements.size());
  int32_t loops = 0;
  for (_NETWORK_ELEMENT* e : nw.elements) e->loop_index = -1;
  for (_NETWORK_ELEMENT* j : nw.independent_elements)
    if (j->type != NETWORK_CPS) j->loop_index = loops++;
  nw.loop_count = loops;
}

void print_network_structure(FILE* out) {
  const _NETWORK& nw = *network;
  std::fputs("******* Network structure ********************************************************\n",
             out);
  std::fprintf(out, "Number of independent elements = %d\n", nw.independent_count);
  std::fputs("Independent elements \n          No.      ID \n", out);
  int32_t k = 0;
  for (const _NETWORK_ELEMENT* j : nw.independent_elements)
    std::fprintf(out, "       %5d   %5d \n", ++k, j->id);
  std::fputs("Node voltage dependences\n  Node ID: Element IDs\n", out);
  for (size_t i = nw.nodes.size(); i-- > 0;) {
    const _NETWORK_NODE* node = nw.nodes[i];
    std::fprintf(out, "    %5d;", node->node_id);
    for (const _NETWORK_TERM& t : node->voltage_dependence)
      std::fprintf(out, "%s %5d  ", t.coefficient > 0.0 ? " +" : " -", t.element->id);
    std::fputs("\n", out);
  }
  std::fputs(" Element dependences \n", out);
  print_element_dependences(out);
  std::fputs("**********************************************************************************\n",
             out);
  std::fflush(out);
  for (const _NETWORK_ELEMENT* j : nw.independent_elements)
    if (j->node1->group != j->node2->group)
      fail_logic_error("The network element ( ID=" + std::to_string(j->id) +
                       " ) does not close a loop.");
  // An element that no loop passes would carry no current whatever the
  // sources: a voltage source there drives nothing, a FEM series stays dead.
  for (const _NETWORK_ELEMENT* e : nw.elements)
    if (e->loop_list.empty())
      fail_logic_error("The network element ( ID=" + std::to_string(e->id) +
                       " ) lies on no closed loop, so it would carry no current: connect both "
                       "its nodes into a loop of the network.");
}

void analyse_network() {
  if (network == nullptr) return;
  build_network_tree();
  build_network_loops();
  print_network_structure(
      output_file != nullptr && output_file->stream != nullptr ? output_file->stream : stdout);
}

int32_t number_network_unknowns(int32_t last) {
  if (network == nullptr || analysis_type.analysis_static == 1) return last;
  _NETWORK& nw = *network;
  for (_NETWORK_ELEMENT* j : nw.independent_elements) {
    if (j->type == NETWORK_CPS) continue;
    ++last;
    for (_NETWORK_ELEMENT* x : nw.elements)
      for (const _NETWORK_TERM& t : x->loop_list)
        if (t.element == j)
          x->coupling_list =
              add_unknown_link_entry(x->coupling_list, CIRCUIT_CURRENT, last, t.coefficient);
  }
  for (_NETWORK_ELEMENT* e : nw.elements) {
    if (e->type == NETWORK_FEM && e->coupling_list != nullptr && e->source->state != nullptr)
      e->source->state->coupling = copy_unknown_list(e->coupling_list);
    if (e->type == NETWORK_C)
      e->voltage_list = add_unknown_link_entry(nullptr, CAPACITOR_VOLTAGE, ++last, 1.0);
  }
  return last;
}

void apply_network_initial_values(double* x) {
  if (network == nullptr) return;
  for (const _NETWORK_ELEMENT* e : network->elements) {
    if (e->type == NETWORK_C && e->initial_voltage != NETWORK_VOLTAGE_UNSET &&
        e->voltage_list != nullptr)
      x[e->voltage_list->links[0].unknown - 1] = e->initial_voltage;
    if (e->type == NETWORK_VPS && (e->flags & NETWORK_HAS_INITIAL_CURRENT) != 0 &&
        e->coupling_list != nullptr)
      x[e->coupling_list->links[0].unknown - 1] = e->current;
  }
}

// A coil circuit has no initial values of its own; a network has.
void apply_circuit_initial_values(double* x) { apply_network_initial_values(x); }
