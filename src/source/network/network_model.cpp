// The network record: nodes by number, elements by ID, the table set, and
// its release.
#include "source/network/network_model.h"

#include <cstdio>
#include <string>
#include <unordered_map>

#include "basic/failure.h"
#include "basic/xy_table.h"
#include "io/files.h"
#include "source/network/network_laws.h"
#include "source/source_services.h"

// The job's single network: null before create_network and again after free_network, so functions
// that may run without one test it first.
_NETWORK* network = nullptr;
int32_t network_present = 0;

namespace {

// Message to "stderr" and "check" without a line end, then the exception.
[[noreturn]] void report_invalid(const std::string& text) { fail_invalid_argument(text); }

// A node goes into both containers: the vector is what free_network releases from, and the map is
// what finds it by number.
_NETWORK_NODE* new_node(int32_t number) {
  _NETWORK_NODE* node = new _NETWORK_NODE{};
  node->node_id = number;
  network->nodes.push_back(node);
  network->node_by_number[number] = node;
  return node;
}

}  // namespace

void create_network() {
  if (network != nullptr)
    report_invalid(
        "The field-source block holds a second NETWORK entry; a job has one network: give all "
        "its elements in one NETWORK entry.");
  network = new _NETWORK{};
  // Changes together with the pointer; free_network resets the flag even if there is no network to
  // release.
  network_present = 1;
}

// The element is not part of the network until add_network_element is called, and until then
// free_network does not release it.
_NETWORK_ELEMENT* new_network_element(int32_t id, int32_t type) {
  _NETWORK_ELEMENT* e = new _NETWORK_ELEMENT{};
  e->id = id;
  e->type = type;
  e->loop_index = -1;
  // These types start from a marker value in place of 0, which keeps an initial voltage given as 0
  // distinct from none given.
  const bool unset = type == NETWORK_R || type == NETWORK_C || type == NETWORK_VR ||
                     type == NETWORK_SWITCH || type == NETWORK_NONLINEAR;
  e->initial_voltage = unset ? NETWORK_VOLTAGE_UNSET : 0.0;
  return e;
}

void bind_element_nodes(_NETWORK_ELEMENT* element, int32_t number1, int32_t number2) {
  const auto known = [](int32_t number) {
    const auto it = network->node_by_number.find(number);
    return it == network->node_by_number.end() ? nullptr : it->second;
  };
  // Both numbers are looked up before any node is made. If START and END are both 3 and node 3 is
  // new, both lookups give null, and the test on equal numbers below then reuses node1 where a
  // second node 3 would otherwise appear.
  element->node1 = known(number1);
  element->node2 = known(number2);
  if (element->node1 == nullptr) element->node1 = new_node(number1);
  if (element->node2 == nullptr)
    element->node2 = number2 == number1 ? element->node1 : new_node(number2);
}

void add_network_element(_NETWORK_ELEMENT* element, bool write_output) {
  // Taken before the push, so index equals the element's position in the vector.
  element->index = static_cast<int32_t>(network->elements.size());
  if (write_output) element->flags |= NETWORK_WRITE_OUTPUT;
  network->elements.push_back(element);
  // A repeated ID overwrites the map entry, so lookups find the newest element while the vector
  // keeps both. check_network_element_ids therefore works on the vector.
  network->element_by_id[element->id] = element;
}

_NETWORK_ELEMENT* find_network_element(int32_t id) {
  if (network == nullptr) return nullptr;
  const auto it = network->element_by_id.find(id);
  return it == network->element_by_id.end() ? nullptr : it->second;
}

_NETWORK_ELEMENT* require_network_element(int32_t id) {
  _NETWORK_ELEMENT* e = find_network_element(id);
  if (e == nullptr)
    report_invalid("Network element ID=" + std::to_string(id) + " cannot be found.");
  return e;
}

void check_network_element_ids() {
  // Newest first, the first element whose ID an older element has too.
  const std::vector<_NETWORK_ELEMENT*>& list = network->elements;
  std::unordered_map<int32_t, size_t> oldest;
  // emplace leaves an existing key alone, so each ID keeps its lowest position. For IDs 5, 7, 5, 7
  // the scan from the end starts at position 3, finds 7 first seen at 1, and reports 7.
  for (size_t k = 0; k < list.size(); ++k) oldest.emplace(list[k]->id, k);
  // The test comes before the decrement, so the unsigned index ends cleanly at 0 and an empty list
  // does nothing.
  for (size_t j = list.size(); j-- > 0;)
    if (oldest[list[j]->id] < j)
      fail_logic_error("NETWORK ID " + std::to_string(list[j]->id) +
                       " is overlapped in input file!");
}

// The loop does not stop at a match, so with equal IDs the last table wins.
_XY_TABLE* find_network_table(int32_t table_id) {
  _XY_TABLE* found = nullptr;
  if (network == nullptr) return nullptr;
  for (_XY_TABLE* t : network->tables)
    if (t->id == table_id) found = t;
  return found;
}

// Old tables are set aside and not freed, because TAB laws may still point to them. Needs an
// existing network.
void replace_network_tables(std::vector<_XY_TABLE*> tables) {
  for (_XY_TABLE* t : network->tables) network->retired_tables.push_back(t);
  network->tables = std::move(tables);
}

const char* network_type_name(int32_t type) {
  switch (type) {
    case NETWORK_R:
      return "R";
    case NETWORK_L:
      return "L";
    case NETWORK_C:
      return "C";
    case NETWORK_FEM:
      return "FEM";
    case NETWORK_VPS:
      return "VPS";
    case NETWORK_CPS:
      return "CPS";
    case NETWORK_NONLINEAR:
      return "NONLINEAR";
    case NETWORK_SWITCH:
      return "SWITCH";
    case NETWORK_VR:
      return "VR";
    default:
      return "?";
  }
}

// Gives the wording used in messages, for example "C element ID=4".
std::string network_element_name(const _NETWORK_ELEMENT* element) {
  return std::string(network_type_name(element->type)) +
         " element ID=" + std::to_string(element->id);
}

void free_network() {
  if (network == nullptr) {
    network_present = 0;
    return;
  }
  // Elements own their law and switch data, so those go first. Laws only borrow their tables,
  // which are freed afterwards, the retired ones included.
  for (_NETWORK_ELEMENT* e : network->elements) {
    free_nonlinear_element(&e->nonlinear);
    free_switch(&e->switch_data);
    delete e;
  }
  for (_NETWORK_NODE* node : network->nodes) delete node;
  for (_MUTUAL_INDUCTANCE* m : network->mutual_inductances) delete m;
  for (_XY_TABLE* t : network->tables) free_xy_table(&t);
  for (_XY_TABLE* t : network->retired_tables) free_xy_table(&t);
  delete network;
  network = nullptr;
  network_present = 0;
}
