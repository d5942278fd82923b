// The electric network of the field-source block: numbered nodes joined by
// two-terminal elements (resistors, inductors, capacitors, coils of the
// field model, sources, switches, nonlinear elements) and the mutual
// inductances between elements.
//
// Owner of the one network of a job (`network`, null without one). The
// readers (network_json_input, network_card_input) build it while the
// source block is read; the topology (network_topology.h) fills the loop
// structure; free_network at the end of the job restores the start state.
//
// Orders. The element list is kept in input order (elements[0] read
// first); "newest first" lookups walk it from its end, so with repeated IDs
// the element read last wins, and the ID check reports the first repeated ID
// counted from the newest element. The node list keeps creation order;
// node_index counts from the newest node. Job thread only.
//
// Sign convention: voltages count against the current (a resistor has
// V = -R I, a voltage source V = f(t)); units H, F, ohm, A, V, s.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct _FIELD_SOURCE;
struct _TIME_FUNCTION;
struct _UNKNOWN_LIST;
struct _XY_TABLE;
struct _NONLINEAR_ELEMENT;
struct _SWITCH;

enum NETWORK_ELEMENT_TYPE : int32_t {
  NETWORK_R = 0,
  NETWORK_L = 1,
  NETWORK_C = 2,
  NETWORK_FEM = 3,
  NETWORK_VPS = 4,
  NETWORK_CPS = 5,
  NETWORK_NONLINEAR = 6,
  NETWORK_SWITCH = 9,
  NETWORK_VR = 10,
};

enum NETWORK_ELEMENT_FLAG : int32_t {
  NETWORK_INDEPENDENT = 1,
  NETWORK_VISITED = 2,
  NETWORK_HAS_INITIAL_CURRENT = 4,
  NETWORK_ROTOR = 8,
  NETWORK_WRITE_OUTPUT = 16,
};

// Marks an initial voltage that was not given.
constexpr double NETWORK_VOLTAGE_UNSET = 1e30;

struct _NETWORK_ELEMENT;

// One {element, coefficient} entry of a loop list or a voltage dependence.
struct _NETWORK_TERM {
  _NETWORK_ELEMENT* element;
  double coefficient;  // +1 or -1
};

struct _NETWORK_NODE {
  int32_t node_id;     // the number given in the input (NODE1/NODE2, "START"/"END")
  int32_t node_index;  // 0-based, counted from the newest node (topology)
  int32_t group;       // spanning-tree membership (topology)
  // The tree element through which the tree reached this node and the node
  // it came from; null at a tree's start node (topology).
  _NETWORK_ELEMENT* tree_element;
  _NETWORK_NODE* parent;
  // V(node) - V(start node) as a signed sum of tree-element voltages.
  std::vector<_NETWORK_TERM> voltage_dependence;
};

struct _NETWORK_ELEMENT {
  int32_t id;          // unique; the internal resistor of a CPS1 carries -ID
  int32_t index;       // creation rank, 0-based
  int32_t loop_index;  // loop unknown among the independent non-CPS elements; -1 none
  int32_t type;        // NETWORK_ELEMENT_TYPE
  int32_t flags;       // NETWORK_ELEMENT_FLAG bits
  _NETWORK_NODE* node1;
  _NETWORK_NODE* node2;
  // Type data. value: R and CPS1 resistor resistance, L inductance, C
  // capacitance. time_id / time_function: VR, VPS, CPS. source: FEM.
  double value;
  int32_t time_id;
  _TIME_FUNCTION* time_function;
  _FIELD_SOURCE* source;
  _NONLINEAR_ELEMENT* nonlinear;  // owned
  _SWITCH* switch_data;           // owned
  // The loops through this element (topology): element current =
  // sum coefficient x loop current of the independent element.
  std::vector<_NETWORK_TERM> loop_list;
  _UNKNOWN_LIST* coupling_list;  // LINK_CODE 7 links; pool-owned; null without unknowns
  _UNKNOWN_LIST* voltage_list;   // C only: its LINK_CODE 8 unknown
  double current;       // A (AC: real part); a VPS read with SETI holds its initial current
  double voltage;       // V (AC: real part)
  double flux;          // Wb, L and FEM
  double current_rate;  // A/s
  double current_imag;
  double voltage_imag;
  double initial_voltage;  // NETWORK_VOLTAGE_UNSET when not given
};

struct _MUTUAL_INDUCTANCE {
  double value;  // H, either sign
  _NETWORK_ELEMENT* element1;
  _NETWORK_ELEMENT* element2;
};

// The flux linkage of each FEM element (by element index) at a step the solve of moving
// coils recorded, and the part of its voltage that the change of that linkage gives.
struct _NETWORK_MOVING_STEP {
  double time;
  std::vector<double> flux, emf;
};

struct _NETWORK {
  int32_t loop_count;         // loop-current unknowns (topology)
  int32_t independent_count;  // independent elements (topology)
  int32_t has_variable_resistance;
  int32_t fem_count;                                    // FEM elements read
  std::vector<_NETWORK_NODE*> nodes;                    // owned, creation order
  std::vector<_NETWORK_ELEMENT*> elements;              // owned, input order
  std::vector<_NETWORK_ELEMENT*> independent_elements;  // input order (topology)
  std::vector<_MUTUAL_INDUCTANCE*> mutual_inductances;  // owned, input order
  std::vector<_XY_TABLE*> tables;                       // owned, the table set in force
  std::vector<_XY_TABLE*> retired_tables;  // owned: replaced sets whose tables TAB elements keep
  // Lookups: the node of each number, the newest element of each ID.
  std::unordered_map<int32_t, _NETWORK_NODE*> node_by_number;
  std::unordered_map<int32_t, _NETWORK_ELEMENT*> element_by_id;
  // Beside moving coils, each solved step in order (post-processing has neither each
  // step's vectors and inductances nor the change of the linkage between steps).
  std::vector<_NETWORK_MOVING_STEP> moving_steps;
};

extern _NETWORK* network;

// A new empty network; network_present 1. A job has one network: a second
// NETWORK entry ends the job ("The field-source block holds a second NETWORK
// entry; ...", std::invalid_argument).
void create_network();

// A zeroed element of type with id, initial voltage unset for R, C, VR,
// SWITCH and NONLINEAR, and loop_index -1; not yet in the network.
_NETWORK_ELEMENT* new_network_element(int32_t id, int32_t type);

// Binds the element's ends to the nodes numbered number1 and number2,
// creating the nodes met for the first time (equal numbers bind both ends
// to one node).
void bind_element_nodes(_NETWORK_ELEMENT* element, int32_t number1, int32_t number2);

// Appends the element: index = the element count, WRITE_OUTPUT set when
// write_output is true.
void add_network_element(_NETWORK_ELEMENT* element, bool write_output);

// The newest element with this ID, or null.
_NETWORK_ELEMENT* find_network_element(int32_t id);

// The newest element with this ID; none: "Network element ID=<id> cannot be
// found." to "stderr" and "check", std::invalid_argument.
_NETWORK_ELEMENT* require_network_element(int32_t id);

// Two elements with one ID: "NETWORK ID <id> is overlapped in input file!"
// (the first, counted from the newest element, that repeats further down),
// std::logic_error.
void check_network_element_ids();

// The table of the set in force with this id (the last such), or null.
_XY_TABLE* find_network_table(int32_t table_id);

// Makes tables the table set in force; the replaced set stays alive for the
// TAB elements that use it.
void replace_network_tables(std::vector<_XY_TABLE*> tables);

// "R", "L", ..., the input keyword of an element type (nonlinear: "NONLINEAR").
const char* network_type_name(int32_t type);

// "<kind> element ID=<id>": how a report names an element.
std::string network_element_name(const _NETWORK_ELEMENT* element);

// Releases the whole network (nothing without one): network null,
// network_present 0. The field sources and time functions are not owned.
void free_network();
