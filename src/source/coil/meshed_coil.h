// Meshed coils: a winding whose conductor is a set of 8-node hexahedra of
// the coil mesh "COIL_geom" carrying a total current from each element's
// bottom face (nodes 0-3) to its top face (nodes 4-7). Within an element the
// current density is uniform, so A and B are closed-form sums over the
// element faces:
//   A = -mu0/(8 pi) J sum_f h_f I_f,   B = mu0/(4 pi) sum_f (J x n_f) I_f,
// with n_f the outward unit normal of face f, h_f the signed height of the
// point above it and I_f the integral of 1/R over it.
#pragma once

#include <cstdint>
#include <vector>

#include "fem/point.h"
#include "source/coil/coil_elements.h"

// Element kinds: 0 the four edges from the bottom to the top face are
// parallel and both end faces plane; 1 parallel edges, a warped end face
// (taken as two prisms); 2 edges that are not parallel.
enum COIL_HEXAHEDRON_KIND : int32_t {
  COIL_HEX_PLANE = 0,
  COIL_HEX_WARPED = 1,
  COIL_HEX_SKEW = 2,
};

// One hexahedron of a meshed coil: its number in the coil mesh, its kind,
// its node positions (coil-mesh coordinates, metres) and its current
// density (A/m^2).
struct _COIL_MESH_ELEMENT {
  int32_t number;
  int32_t kind;
  int32_t node_number[8];  // in the coil mesh; 0 for converted coils
  MY_POINT node[8];
  MY_POINT J;
};

class MESHED_COIL : public COIL_ELEMENT {
 public:
  int32_t mesh_id = 0;   // material number of its elements in the coil mesh
  double current = 0.0;  // A through every element's section
  std::vector<_COIL_MESH_ELEMENT> elements;
  const char* type_name() const override { return "MESHED"; }
  void A_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
  void B_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
};

// Kind of the hexahedron of node positions n (tolerance 0.001 on the length
// of the cross product of two unit vectors).
int32_t classify_coil_hexahedron(const MY_POINT n[8]);

// J = current e / S for kinds 0 and 1: e the unit vector from node 0 to
// node 4, S the signed area of the bottom face projected on the plane
// normal to e (its sign follows the sense of the bottom nodes, so a
// reversed bottom face reverses J and the face normals together).
MY_POINT uniform_coil_current_density(const MY_POINT n[8], double current);

// The global point x of the element at reference coordinates (u, v, w) in
// [-1, 1]^3 (the trilinear map of its nodes, w from the bottom face to the
// top) and the determinant det of the map's Jacobian. The element's J
// follows the sense of its bottom nodes, as its face normals do, so the
// current that flows is J sign(det): J det is the current density times
// the volume measure, the integrand of the flux linkage (A . J det) and of
// the force (J det x B) of a pick-up path.
double coil_hexahedron_point(const _COIL_MESH_ELEMENT& e, double u, double v, double w,
                             double x[3]);

// True when an edge of the element's faces is shorter than a millionth of
// its longest one: such a face has no normal.
bool coil_hexahedron_has_zero_edge(const MY_POINT n[8]);

// Polyhedron shapes of the face kernel.
enum COIL_POLYHEDRON : int32_t { COIL_POLY_HEXAHEDRON = 0, COIL_POLY_PRISM = 1 };

// Adds to A and/or B (either may be null) the field at p of the polyhedron
// of the given shape and node positions carrying the uniform J: hexahedron
// nodes as the 8-node type, prism nodes (0, 1, 2) bottom, (3, 4, 5) top.
void uniform_current_polyhedron_field(int32_t shape, const MY_POINT* nodes, const MY_POINT& J,
                                      const MY_POINT& p, double* A, double* B);

// Integral of 1/|x - p| over the plane polygon c[0..count-1] (3 or 4
// vertices); *normal gets its unit normal in the sense of the vertex order
// and *height the signed height n . (p - c[0]).
double polygon_inverse_distance_integral(const MY_POINT* c, int32_t count, const MY_POINT& p,
                                         MY_POINT* normal, double* height);

// A and/or B (either may be null) of every element at p, summed over a
// fixed split of the elements into contiguous slots, the slots handled by
// up to threads threads and added in slot order: the same result for any
// thread count. Inside a parallel region it runs on the calling thread.
void meshed_COIL_field(const MESHED_COIL& coil, const double p[3], double* A, double* B,
                       int32_t threads);

// ---- The coil mesh (coil_mesh_input.cpp; read_meshed_coils is declared
// with the other source services).

// read_meshed_coils reads "COIL_geom" (native format, the control input's unit) and gives
// every MESH entry of every COIL source its hexahedra, kinds and current
// densities. Refused (std::logic_error, naming the entry or element): a
// mesh input of another format than the native one; a MESH_ID that no
// element has; an element of the coil that is not an 8-node hexahedron
// ("Meshed_COIL: Element in COIL mesh is not linear hexahedral."), has a
// face edge of no length, has edges from its bottom to its top face that
// are not parallel (not built), or a bottom face of no area; a node an
// element names that the file lacks. The file's own errors are those of
// the native scan (io/native_geom_scan.h).
