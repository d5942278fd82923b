// The circuit of a static run, solved by itself: the voltage-driven
// supplies see only the supply resistance R, and every supply current then
// drives the field as a known source current. Job thread only; every
// operation returns at once without a circuit.
#pragma once

// Inverts the resistance block of the voltage-driven supplies into
// circuit.static_inverse (nothing without such a supply). A singular block
// ends the job (std::logic_error).
void setup_static_circuit();

// Every supply's voltage (V_k(t), value before a jump) and current at t:
// current-driven I_k(t), voltage-driven from the static inverse (set up here
// when it is missing).
void solve_static_circuit(double t);

// solve_static_circuit, then rhs += current x region_parallel_inverse x b_k
// for every supply.
void add_static_circuit_currents(double t, double* rhs);

// Releases circuit.static_inverse and circuit.static_rhs.
void free_circuit_work();
