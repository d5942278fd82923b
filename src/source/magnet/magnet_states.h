// The demagnetization memory of TYPE 1 nonlinear magnets: one state per
// evaluation point of every volume element whose material is a kind-8
// magnet of TYPE 1 (one per element with "MAT_POINTS" 0, else one per
// point of the element type's integration rule, in rule order; the states
// of element i lie before those of every later element).
//
// The state-owning elements are kept in ascending element number, whatever
// the order or extent of the volume-element table they were found in (the
// solve and the post-processing see different views of the mesh); a state
// is found from the element's place in that table and the point's
// reference coordinates, so a serial pass, a parallel pass of any team size
// and the residual and Jacobian passes all address the same states. The laws only read the states; a pass in update mode
// (set_magnet_update_mode, between parallel regions) commits the operating
// point of every state, and the drivers run one such pass at the solution
// each step ends with. So the demagnetization of a step shows in the
// states stored with that step, and the next step starts from it.
#pragma once

#include <cstdint>

struct _V_ELEMENT;

struct _MAGNET_STATE {
  double b_along;         // B along the magnetization at the last commit (2.0 before any)
  double knee;            // the knee level: below it the point leaves its recoil line
  double remanence_loss;  // Br minus the remanence of the point's recoil line (T)
};

struct _MAGNET_STATE_STORE {
  _MAGNET_STATE* states;  // count records
  int64_t count;
  int64_t* first;           // per volume element: its first state, -1 when none
  int32_t* points;          // per volume element: its number of states
  const _V_ELEMENT* table;  // the volume-element table the store was built over
  int32_t elements;
  int32_t owners;          // state-owning elements
  int32_t* owner_numbers;  // their element numbers, ascending
  int32_t* owner_points;   // their numbers of states
  int32_t update_mode;     // non-zero: the laws commit the operating point
};
extern _MAGNET_STATE_STORE magnet_state_store;

// The level of a state that was never committed: every operating point
// below it lies on the curve.
constexpr double MAGNET_STATE_UNSET = 2.0;

// True when some material is a TYPE 1 kind-8 magnet (the run keeps states).
bool magnet_states_needed();

// Builds the layout over the n volume elements of table and allocates the
// states {2.0, 2.0, 0}; releases an earlier store first.
void allocate_magnet_states(int32_t n, const _V_ELEMENT* table);
// Releases the store; the start state.
void free_magnet_states();
void set_magnet_update_mode(int32_t mode);

// The state of element at reference point (u, v, w), or null (no store, an
// element without states, a point that is not one of its points).
_MAGNET_STATE* magnet_state_record(const _V_ELEMENT* element, double u, double v, double w);

// The state of element at point (u, v, w), which the TYPE 1 laws need: a
// missing one is an internal error (logic error naming the element).
_MAGNET_STATE* required_magnet_state(const _V_ELEMENT* element, double u, double v, double w);
