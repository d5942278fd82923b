// The weights of the theta time integration (block "5_Convergence_Conditions")
// for the field equations, circuits and networks and the equation of motion.
#pragma once

#include <cstdint>

struct _THETA_WEIGHTS {
  int32_t mode;                    // 0 or 1: how the derived weights are formed
  double theta;                    // THETA in force
  double theta_network;            // THETA_NETWORK in force
  double theta_motion;             // THETA_MOTION in force
  double current_weight;           // derived: current-step terms of the circuit coupling
  double current_network_weight;   // derived: current-step terms carrying THETA_NETWORK
  double previous_weight;          // derived: previous-step terms
  double previous_network_weight;  // derived: previous-step terms carrying THETA_NETWORK
};

extern _THETA_WEIGHTS theta_weights;
// THETA in force: 1 in static analyses, 2/3 when not given.
extern double theta;
// THETA_NETWORK and THETA_MOTION in force: 0.5 when not given.
extern double theta_network;
extern double theta_motion;

// With a = weights->theta and b = weights->theta_network: mode 0 gives
// a, a b, a, (1 - b) a; mode 1 gives a, b, a - 1, 1 - b (current, current
// network, previous, previous network); any other mode changes nothing.
void update_theta_weights(_THETA_WEIGHTS* weights);

// Restores the start state: every weight 0.
void free_theta_weights();
