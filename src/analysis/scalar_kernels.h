// Element kernels of the scalar-potential analyses: the packed stiffness
// of a volume element weighted by a material tensor, the nodal loads of a
// volume density, and the mass and load of a surface element. Packed
// matrices hold the lower triangle, entry (i, j <= i) at i(i+1)/2 + j. The
// surface kernels use the shared surface scratch (serial code only); the
// volume kernels are re-entrant.
#pragma once

struct _V_ELEMENT;
struct _S_ELEMENT;
struct _NODE;
struct _PROPERTY_TENSOR;

// K_ij = sum over the points of w det J (grad N_i)^T A (grad N_j), A the
// tensor at the point (null: K = 0). Returns the volume.
double scalar_element_matrix(const _V_ELEMENT* element, const _PROPERTY_TENSOR* tensor, double* K);

// grad of the node values (indexed as node_table) at local point (a, b, c):
// sum over the nodes of value_i grad N_i; the point's global position into
// position (may be null).
void element_potential_gradient(const _V_ELEMENT* element, const double* values,
                                const _NODE* node_table, double a, double b, double c,
                                double gradient[3], double position[3]);

// The sum of w det J over the element's rule.
double scalar_element_volume(const _V_ELEMENT* element);

// f_i = integral of density N_i over the element.
void element_load_vector(const _V_ELEMENT* element, double density, double* f);

// M_ij = h integral of N_i N_j over the surface element (packed).
void surface_mass_matrix(const _S_ELEMENT* element, double h, double* M);

// f_i = d integral of N_i over the surface element.
void surface_load_vector(const _S_ELEMENT* element, double d, double* f);

double surface_area(const _S_ELEMENT* element);

// integral of h (T - T_out) over the surface element, T from the node
// values (indexed as node_table).
double surface_transfer_heat(const _S_ELEMENT* element, double h, double out_temperature,
                             const double* values, const _NODE* node_table);

// The mean of the node values over the surface element.
double surface_mean_value(const _S_ELEMENT* element, const double* values, const _NODE* node_table);
