// Local coordinate systems: the table of the COORDINATE list, look-up by
// COORD_ID and the transforms of points, vectors and tensors between a
// local system and the global frame.
//
// A system's axes e1, e2, e3 are a right-handed orthonormal frame given in
// global components; R is the matrix whose rows are e1, e2, e3, so local
// components are R (p - origin) and global ones origin + R^T p. A
// cylindrical system uses the same axes: the polar angle runs in the e1-e2
// plane from e1 towards e2 and e3 is the cylinder axis.
//
// Points and vectors are three doubles {x, y, z}; tensors nine doubles, row
// by row. Inputs and outputs may not overlap unless a function says so.
// The table is filled once while the control input is read and is read-only
// afterwards; the transforms keep no state and may run in any thread.
#pragma once

#include <cstdint>

enum COORDINATE_TYPE : int32_t {
  COORDINATE_GLOBAL = 0,  // every transform is the identity
  COORDINATE_CARTESIAN = 1,
  COORDINATE_CYLINDRICAL = 2,
};

struct _COORDINATE_SYSTEM {
  int32_t coord_id;  // COORD_ID: 1 or more from the input, 0 the global system
  int32_t type;      // COORDINATE_TYPE
  double origin[3];  // in global coordinates
  double e1[3];      // unit axes in global components
  double e2[3];
  double e3[3];
};

// The global system {0, 0, origin 0, identity axes}; not part of the table.
extern const _COORDINATE_SYSTEM global_coordinate;

// The table of the input's systems, in input order.
extern int32_t coordinate_count;
extern _COORDINATE_SYSTEM* coordinate_systems;

// A zero-filled table of count records (count 0: none); an earlier table is
// freed first.
void create_coordinate_table(int32_t count);

// Frees the table and sets the count to 0.
void free_coordinates();

// Fills the axes of system from the input's EX and EZ directions:
// e3 = EZ/|EZ|; e1 = the part of EX normal to e3, normalised; e2 = e3 x e1.
// Returns false, leaving the axes untouched, when EZ is zero or not finite,
// or EX has no part normal to EZ (zero, or parallel to EZ): such input
// defines no frame.
bool set_coordinate_axes(_COORDINATE_SYSTEM* system, const double ex[3], const double ez[3]);

// 0: the global system. Otherwise the first table record with that
// COORD_ID. An id in neither: "Coordinate ID <id> is not found." to the
// error stream and "check", std::invalid_argument. The pointer stays valid
// until free_coordinates.
const _COORDINATE_SYSTEM* find_coordinate(int32_t id);

// out = origin + R^T p (the local point taken as Cartesian for every type);
// the global type copies.
void point_to_global(const _COORDINATE_SYSTEM* system, const double local[3], double out[3]);
// out = R (p - origin); the global type copies.
void point_to_local(const _COORDINATE_SYSTEM* system, const double point[3], double out[3]);

// out = R v. A cylindrical system with a point (global coordinates) turns
// the first two components into radial and tangential ones at that point;
// on the axis the radial direction is e1. The global type copies.
void vector_to_local(const _COORDINATE_SYSTEM* system, const double vector[3], double out[3],
                     const double* point);
// The inverse of vector_to_local; a null system copies.
void vector_to_global(const _COORDINATE_SYSTEM* system, const double local[3], double out[3],
                      const double* point);

// out = A^T T A, where the rows of A are the global images of the local unit
// axes (for a cylindrical system with a point: the radial, tangential and
// axial directions there). The global type copies.
void tensor_to_global(const _COORDINATE_SYSTEM* system, const double local[9], double out[9],
                      const double* point);
// The inverse: out = A T A^T.
void tensor_to_local(const _COORDINATE_SYSTEM* system, const double tensor[9], double out[9],
                     const double* point);

// In place: a global point becomes (r, theta, z) of system, theta = atan2 in
// radians, whatever the system's type says; and back.
void point_to_local_cylindrical(const _COORDINATE_SYSTEM* system, double point[3]);
void cylindrical_point_to_global(const _COORDINATE_SYSTEM* system, double point[3]);

// Fills out as a Cartesian frame whose third axis is the unit global image
// of direction (vector_to_global with system and point); the first axis is
// normal to it, (c, 0, -a) normalised when |c| > 0.5, else (-b, a, 0)
// normalised, with (a, b, c) the unit third axis; second = third x first.
// COORD_ID and origin of out are left as they were. A zero or non-finite
// direction ends the job: "A zero direction defines no coordinate frame."
// (std::invalid_argument).
void frame_from_axis(const _COORDINATE_SYSTEM* system, const double direction[3],
                     _COORDINATE_SYSTEM* out, const double* point);

// A cylindrical system: returns system, direction untouched. Otherwise a new
// record (checked allocation) from frame_from_axis(system, direction, record,
// null) with the origin of system (of the global system when null); the
// caller's direction[0] is then set to 1.0. A result other than system is
// the caller's, released with std::free.
const _COORDINATE_SYSTEM* frame_for_direction(const _COORDINATE_SYSTEM* system,
                                              double direction[3]);
