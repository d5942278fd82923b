// The flux density at the B_INTEG evaluation points (block
// "11_Print_Output"), integrated over the volume elements: each magnetic
// element of the listed materials contributes the field of its
// polarization P = B - mu0 H as a volume of dipoles,
//   B(p) = 1/(4 pi) int [3 (P . R) R / |R|^5 - P / |R|^3] dV,  R = p - q,
// and each element that carries a current (eddy currents of AC and
// transient runs, conduction currents with STEADY_CURRENT, and the current
// of the conductor sources ELMCUR, SDEFCOIL, PHICOIL and DCCURR, at an AC
// phase their circuit's current at the phase) that of its current by the
// Biot-Savart law,
//   B(p) = mu0/(4 pi) int J x R / |R|^3 dV,
// with the active Gauss rules, and each shell-coil face of a listed surface
// material that of the sheet current K = J THICK of its PHICOIL parts,
//   B(p) = mu0/(4 pi) int K x R / |R|^3 dA,
// plus the field of the listed coil series.
// A model of one part of a symmetric whole (X_SYMMETRY, Y_SYMMETRY,
// Z_SYMMETRY, ROTATIONAL_SYMMETRY of the request, or the sectors of the
// first periodic condition) adds the fields of the part's images, so that
// the values are those of the whole model.
#pragma once

#include <cstdint>
#include <vector>

#include "fem/point.h"

struct _FIELD_SOURCE;

// The COIL sources of the request's COIL_SERIES list, in list order. An id
// that names no COIL source ends the job naming the request ("B_INTEG" or
// "COIL_FORCE"): its field would be left out.
std::vector<const _FIELD_SOURCE*> listed_coil_series(const char* request);

// B at one global point (mode 1: the finite-element part of the coil
// forces; the same integral). Parallel over the elements.
void B_integration_by_v_elements(int32_t mode, const MY_POINT& point, double B[3]);

// The field of the whole mesh at n points (three values per point into B): the
// polarization of every magnetic element other than air and the current of every
// element and shell-coil face that carries one, as above, with the images that images gives: the mirrors
// through x = 0, y = 0 and z = 0 (images[0..2]: -1, 0, 1 as X_SYMMETRY, Y_SYMMETRY,
// Z_SYMMETRY) and the turns about z of a sector model (images[3]: n sectors of 360 / n
// degrees, -n with neighbouring sectors of opposite field, 0 or 1 none). The COIL
// sources are not in it. Parallel over the elements; reads the solution the element
// values are taken from (`solution`, `second_solution` for the eddy currents).
void mesh_field_at_points(const int32_t images[4], const MY_POINT* points, int32_t n, double* B);

// B at every B_INTEG point into values (three per point), and the table
// "B by v_element integration (T)" in "output".
void B_by_v_element_integration(double* values);

// The points and their values (three per point) as one step of the B_INTEG
// rows of "output.json".
void append_b_integ_rows(const double* values);
