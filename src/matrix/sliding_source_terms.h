// The magnets' terms on the interface rows of a sliding mesh. A magnet on
// an element at the sliding face drives the face's edges too, and those
// reach the interface unknowns through links that change with every
// position; the load vectors, made before the interface unknowns exist,
// hold the element's other edges only. These terms are added to a
// right-hand side through the links in force when they are called.
#pragma once

#include <cstdint>

// Whether a magnet drives an element at a sliding face.
bool magnet_at_sliding_face();

struct _V_ELEMENT;
// Whether a conductor source (ELMCUR, SDEFCOIL, PHICOIL, DCCURR) may give
// the element a current of its own: its terms at the face are not added.
bool conductor_source_at(const _V_ELEMENT* e);

// b[u - 1] += weight x the magnets' amplitudes at t x their element terms
// on the interface unknowns u > n of the links in force.
void add_sliding_magnet_terms(double* b, int32_t n, double t, double weight);

// The AC form: b holds (real, imaginary) pairs, each magnet takes the
// phasor of its time function.
void add_sliding_magnet_terms_complex(double* b, int32_t n);
