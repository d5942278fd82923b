// Nodal shape functions of the element types and their derivatives with
// respect to the reference coordinates.
//
// Volume routines (a, b, c, out): shape routines write node_count values N_i
// in node order; derivative routines write node after node the triple
// {dN/da, dN/db, dN/dc}. Surface routines (u, v, out) write node_count values
// or the pairs {dN/du, dN/dv}. All routines are pure and write their whole
// output on every call; points outside the element give the polynomial's (or
// for pyramids the rational function's) values there. The pyramids use the
// collapsed coordinates a' = a / (1 - c), b' = b / (1 - c), taken as 0 at the
// apex c = 1, so they are finite everywhere.
#pragma once

void hexa8_shape(double a, double b, double c, double* N);
void hexa8_derivatives(double a, double b, double c, double* dN);
void hexa20_shape(double a, double b, double c, double* N);
void hexa20_derivatives(double a, double b, double c, double* dN);
void hexa27_shape(double a, double b, double c, double* N);
void hexa27_derivatives(double a, double b, double c, double* dN);
void prism6_shape(double a, double b, double c, double* N);
void prism6_derivatives(double a, double b, double c, double* dN);
void prism15_shape(double a, double b, double c, double* N);
void prism15_derivatives(double a, double b, double c, double* dN);
void tetra4_shape(double a, double b, double c, double* N);
void tetra4_derivatives(double a, double b, double c, double* dN);
void tetra10_shape(double a, double b, double c, double* N);
void tetra10_derivatives(double a, double b, double c, double* dN);
void pyramid5_shape(double a, double b, double c, double* N);
void pyramid5_derivatives(double a, double b, double c, double* dN);
void pyramid13_shape(double a, double b, double c, double* N);
void pyramid13_derivatives(double a, double b, double c, double* dN);

void quad4_shape(double u, double v, double* N);
void quad4_derivatives(double u, double v, double* dN);
void quad8_shape(double u, double v, double* N);
void quad8_derivatives(double u, double v, double* dN);
void quad9_shape(double u, double v, double* N);
void quad9_derivatives(double u, double v, double* dN);
void triangle3_shape(double u, double v, double* N);
void triangle3_derivatives(double u, double v, double* dN);
void triangle6_shape(double u, double v, double* N);
void triangle6_derivatives(double u, double v, double* dN);

// Quadratic Lagrange factors on the nodes -1, 0, +1 of [-1, 1], selected by
// the node position p: L_{-1}(t) = t (t - 1)/2, L_0(t) = 1 - t^2,
// L_{+1}(t) = t (t + 1)/2; lagrange3_derivative is dL_p/dt.
double lagrange3(double p, double t);
double lagrange3_derivative(double p, double t);
