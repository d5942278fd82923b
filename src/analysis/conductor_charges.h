// The surface charges of conductors in the analysis variants: one record
// per conducting material, holding the conductor-interface faces of that
// material, and the listing of the charge each conductor carries at an
// output step.
//
// A face is taken from the dielectric element on its outer side: the charge
// of a conductor is the flux of D = eps E that leaves it into the
// dielectric, and inside a good conductor eps E is next to nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct _V_ELEMENT;
struct _S_ELEMENT;

struct _CONDUCTOR_CHARGE_RECORD {
  int32_t mat_id;
  std::vector<const _V_ELEMENT*> elements;  // the dielectric element of each face
  std::vector<int32_t> faces;               // its face index (normal out of it)
  std::vector<const _S_ELEMENT*> surfaces;  // the conductor-interface elements
  std::vector<double> face_charges;         // C, refilled by every listing
  double charge;                            // C, the total of the last listing
};

// The records of the job, in material-table order (empty outside the
// analysis variants).
extern std::vector<_CONDUCTOR_CHARGE_RECORD> conductor_charge_records;

// One empty record per conducting material, in material-table order; a
// second call starts afresh.
void allocate_flagged_region_records();
// Fills the face lists from the conductor-interface surface elements (code
// 1001) of the current mesh view: each face joins the record of the MAT_ID
// of its conducting neighbour, and "check" gets the face count of every
// record. Creates the records first when the mesh came from "mesh_data" (no
// surface definition in this job). A face without both neighbours ends the
// job (logic error).
void setup_conductor_surface_faces();
void free_conductor_charge_records();

// The flux int F . n dA of a field through face k of e, n the outward
// normal of e, over the face type's rule; field gets the reference point,
// the global point and the context. Re-entrant when field is.
typedef void (*FACE_FIELD)(const _V_ELEMENT* e, const double local[3], const double point[3],
                           double out[3], const void* context);
double element_face_flux(const _V_ELEMENT* e, int32_t k, FACE_FIELD field, const void* context);

// The charge leaving the conductor through face k of the dielectric element
// e (C), with the present solution: -int D . n dA, n the outward normal of
// e. 0 for a null element or a material without permittivity. Re-entrant.
double element_surface_charge(const _V_ELEMENT* e, int32_t k);

// Fills face_charges and charge of every record with the present solution,
// and lists them ("******  Surface charges on conductors  ***...", one row
// per record).
void calculate_surface_charges();
void print_surface_charges(FILE* out);
// The listing of an averaged AC run: the charge of each record as a phasor,
// Q(t) = Re((re + j im) e^(j w t)); re and im hold one value per record.
void print_surface_charge_phasors(FILE* out, const std::vector<double>& re,
                                  const std::vector<double>& im);

// Ends the job when this run cannot list sound charges: without the
// electric scalar potential of the dielectric (POTENTIAL 0 and 1) E there
// is the gauged -dA/dt alone (input error, naming POTENTIAL 2); AC 3, -3,
// -4 and -6 are refused as not built (their E in the dielectric, or their
// solve, depends on the tree gauge). AC -2 and -5 list. Runs when the
// control input has been read, before anything is solved; returns 0.
int32_t check_surface_charge_listing();
// A run of an analysis variant (AC or transient): the charges are listed
// at every output step.
bool surface_charges_listed();
