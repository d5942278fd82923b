// The previous step's eddy-current term of a turning rotor's conductors at
// a sliding face. R x(n-1) takes R's interface rows at the previous
// position's links, rows and columns alike; the conductor's field of the
// previous step belongs in those columns, but its rows, the equations of
// the conductor's edges at the face, are the new position's. The term is
// taken out of the interface rows while the previous links are in force
// and put back once the step has set the new ones.
#pragma once

#include <cstdint>

// With the previous position's links: b[u - 1] -= the interface rows
// (u > n) of K a / dt of every turning conductor at the face, a its edge
// values of x; the terms are kept for the next call below.
void take_out_turning_conductor_rows(double* b, const double* x, int32_t n, double dt);

// With the new position's links: adds the kept terms to the interface rows,
// once.
void put_back_turning_conductor_rows(double* b, int32_t n);
