// The magnet quantity per element (MAGNETIZATION of "10_3_Post_Files") and
// its MAGNET record of an output step.
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;
struct _V_ELEMENT;

// values[0..2] the quantity of the output mode over the element, values[3]
// its rate (0 but for mode 4): -1 H (A/m), 1 B - mu0 H (T), 2 the
// demagnetization indicators of a linear magnet's element (the shortfall
// 1 - B.M / |M|^2, the permeance coefficient -B.M / (mu0 H.M) and the
// remanence lost, 0), 3 (B.H - e, e, B.H / 2) (J/m3, e the co-energy
// density), 5 the diagonal of the differential reluctivity of a nonlinear
// law (summed over the points). Averages over the element's integration
// points with MAT_POINTS, else its value at the centre. Modes 0 and other
// values: zeros. Job thread only.
void element_magnetization_quantity(const _V_ELEMENT* element, double values[4]);

// The MAGNET record of an output step, written through the writer table:
// element rows {Q1, Q2, Q3, |Q|} (modes 2 and 3: the first three) of the
// output materials that are magnetic (MAT_MAGNETIC), with mode -1 also of
// the others (H = B / mu0); rows whose |Q| is 0 (mode 2: whose Q1 is 0)
// are left out. Vectors of modes -1 and 1 in the POST_COORDINATE system.
void write_magnetization_record(_BLOCKED_FILE* file, int32_t step, double time);
