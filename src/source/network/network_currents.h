// The element currents of the network: those driven by the current sources
// alone, those of a solution of the field system, and the network of a
// static run solved by itself (a Newton iteration on the loop currents with
// the loop-resistance matrix).
//
// Loop currents and element currents are per parallel region; VPS and CPS
// currents are reported for all regions (divided by
// region_parallel_inverse). Every operation returns at once without a
// network. Job thread only.
#pragma once

// Every current 0, then each CPS at f(t) region_parallel_inverse carried
// around its loop.
void apply_network_source_currents(double t);

// Static runs: solve_network_dc(t). Otherwise the source currents plus the
// loop currents of x (unknown u at x[u - 1]). Then the VPS and CPS currents
// for all regions and every FEM element's current into its source's state.
void update_network_currents(double t, const double* x);

// The DC network at t: inductors short, capacitors open, switches and
// variable resistors at their resistance just before t. Linear networks take one solve;
// nonlinear ones iterate until the largest correction is below 1e-10 of the
// largest accumulated correction (or is 0). A loop without resistance, and
// an iteration that has not settled after 200 steps, end the job naming the
// network (std::logic_error / std::runtime_error).
void solve_network_dc(double t);

// Static load vector: solve_network_dc(t), then rhs += I(e) s_k for every
// FEM element e of source k.
void add_static_network_currents(double t, double* rhs);
