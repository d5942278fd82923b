// Edge (curl-conforming) basis functions of the element types and their curls.
//
// Volume routines take K, the inverse Jacobian, as 9 doubles row-major, row k
// the global gradient of reference coordinate k. Every function has the form
// W = sum_k w_k grad xi_k, so W = K^T w, and its curl is
// sum_k (curl_ref w)_k C_k with the cofactor rows C0 = grad b x grad c,
// C1 = grad c x grad a, C2 = grad a x grad b (= J curl_ref w / det J).
// They write edge_count MY_POINT vectors in global components.
//
// Surface routines work in reference components: edge_basis writes the pairs
// (W_u, W_v), edge_curls one scalar dW_v/du - dW_u/dv per edge.
//
// Basis function e runs from the first to the second node of edge_nodes[e];
// the orientation of the shared mesh edge is applied by the callers as a
// factor +1 or -1. All routines are pure and allocate nothing, so parallel
// assembly threads call them freely.
#pragma once

#include <cstdint>

#include "fem/point.h"

void hexa12_edge_basis(double a, double b, double c, const double K[9], MY_POINT* W);
void hexa12_edge_curls(double a, double b, double c, const double K[9], MY_POINT* C);
void hexa36_edge_basis(double a, double b, double c, const double K[9], MY_POINT* W);
void hexa36_edge_curls(double a, double b, double c, const double K[9], MY_POINT* C);
void hexa54_edge_basis(double a, double b, double c, const double K[9], MY_POINT* W);
void hexa54_edge_curls(double a, double b, double c, const double K[9], MY_POINT* C);
void prism9_edge_basis(double a, double b, double c, const double K[9], MY_POINT* W);
void prism9_edge_curls(double a, double b, double c, const double K[9], MY_POINT* C);
void tetra6_edge_basis(double a, double b, double c, const double K[9], MY_POINT* W);
void tetra6_edge_curls(double a, double b, double c, const double K[9], MY_POINT* C);
void tetra18_edge_basis(double a, double b, double c, const double K[9], MY_POINT* W);
void tetra18_edge_curls(double a, double b, double c, const double K[9], MY_POINT* C);
void tetra24_edge_basis(double a, double b, double c, const double K[9], MY_POINT* W);
void tetra24_edge_curls(double a, double b, double c, const double K[9], MY_POINT* C);
void pyramid8_edge_basis(double a, double b, double c, const double K[9], MY_POINT* W);
void pyramid8_edge_curls(double a, double b, double c, const double K[9], MY_POINT* C);

void quad4_edge_basis(double u, double v, double* W);
void quad4_edge_curls(double u, double v, double* c);
void quad10_edge_basis(double u, double v, double* W);
void quad10_edge_curls(double u, double v, double* c);
void quad12_edge_basis(double u, double v, double* W);
void quad12_edge_curls(double u, double v, double* c);
void triangle3_edge_basis(double u, double v, double* W);
void triangle3_edge_curls(double u, double v, double* c);
void triangle6_edge_basis(double u, double v, double* W);
void triangle6_edge_curls(double u, double v, double* c);
void triangle9_edge_basis(double u, double v, double* W);
void triangle9_edge_curls(double u, double v, double* c);

// Cofactor matrix of M (row-major): row i is the cross product of the other
// two rows in cyclic order (row 0 = M1 x M2, row 1 = M2 x M0, row 2 = M0 x M1).
// Returns out[2][2] = M00 M11 - M01 M10.
double cofactor_matrix_3x3(const double M[9], double out[9]);

// Curls of the three direction groups of n hexahedral edge functions s grad x
// from their reference gradients g (per edge ds/da, ds/db, ds/dc; the first n
// edges run along a, the next n along b, the last n along c) and the cofactor
// rows Cof: group a ds/dc C1 - ds/db C2, group b ds/da C2 - ds/dc C0, group c
// ds/db C0 - ds/da C1. Writes 3 n curls.
void hexa_edge_curls_from_gradients(int32_t n, const double* g, const double Cof[9], MY_POINT* out);
