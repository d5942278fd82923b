// The part records of the conductor sources whose current flows in meshed
// conductors (ELMCUR, SDEFCOIL, PHICOIL, DCCURR), the kind data that holds
// them, and what the kinds share: the part look-ups of the load vectors, the
// removal of a coil material's own conductivity, and the release.
//
// The kind data of each of these kinds is a _CONDUCTOR_SOURCE whose first
// member is the domain list the material binding reads (one entry per part:
// ELMCUR and SDEFCOIL by key material, PHICOIL by its member ids, DCCURR by
// the material as the part item's reference). Created by the part readers
// while the source block is read, released with the source table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh/domain_lists.h"
#include "mesh/mesh_records.h"

struct _FIELD_SOURCE;
struct _PROPERTY_TENSOR;
struct _MAGNET_INPUT;

struct _ELMCUR_PART {
  int32_t in_surface;   // local face (1-based) through which the current enters
  int32_t out_surface;  // local face through which it leaves
  double current;       // A per element, or A/m2 normal to the IN face (OPTION 1)
  double sigma;         // S/m, Joule loss only; 0: none
  int32_t option;       // the source's OPTION
};

struct _SDEFCOIL_PART {
  int32_t part_number;  // 1, 2, ... over every SDEFCOIL part of the block
  int32_t smat_ids[4];  // faces 1 (u = 0), 2 (v = K), 3 (u = s), 4 (v = 0)
  double current;       // A; its sign sets the direction
  double sigma;         // S/m, Joule loss only
};

struct _PHI_COIL_PART {
  int32_t part_number;                // 1, 2, ... over every PHICOIL part of the block
  int32_t electrode;                  // surface-material id of the electrode
  double current;                     // A
  double sigma;                       // S/m, Joule loss only
  _MAT_PROPERTY* material;            // the last volume material of MAT_IDS (CAL_Je check)
  std::vector<int32_t>* volume_ids;   // owned
  std::vector<int32_t>* surface_ids;  // owned: shell-coil surface materials of MAT_IDS
};

struct _DCCURR_PART {
  int32_t part_number;  // 1, 2, ... over every DCCURR part of the block
  _MAT_PROPERTY* material;
  int32_t electrode;                   // the first part's SMAT_ID; 0 in the others
  double current;                      // the first part's CURRENT, copied into every part
  _PROPERTY_TENSOR* conductivity;      // isotropic SIGMA, owned
  _PROPERTY_TENSOR* own_conductivity;  // the material's own, kept while SIGMA is lent
  double loss;  // Joule loss in its material, W, accumulated by the post-processing
};

struct _CONDUCTOR_SOURCE {
  _DOMAIN_LIST list;  // first member: the binding reads it as the kind data
  int32_t kind;
  int32_t series_id;
  int32_t part_count;
  _ELMCUR_PART* elmcur;
  _SDEFCOIL_PART* sdefcoil;
  _PHI_COIL_PART* phi_coil;
  _DCCURR_PART* dccurr;
  _MAGNET_INPUT* magnets;  // MAGNET: one record per entry, owned
  int32_t magnet_count;
};

// A new kind data of parts parts for source (kind and series from it), with
// its domain list of parts zero entries, each with one part item; attached
// to the source, whose joule_loss is cleared.
_CONDUCTOR_SOURCE* create_conductor_source(_FIELD_SOURCE* source, int32_t parts);

// The kind data of a conductor source (null when none).
_CONDUCTOR_SOURCE* conductor_source(const _FIELD_SOURCE* source);

// CAL_Je 0 on a material with a conductivity: " *** warning *** SIGMA of
// <kind> MAT_ID=<id> should be zero! set to be zero to continue." to
// "check", the conductivity released and its two marks cleared. The
// material is non-conductive for the rest of the run.
void remove_coil_material_conductivity(_MAT_PROPERTY* material, const char* kind_name);

// Refuses a repeated id in ids (a repeated material would carry its
// current twice): JSON json_block_error(key), cards card_error.
void refuse_repeated_ids(const std::vector<int32_t>& ids, bool json, const char* key);

// ---- Element current (ELMCUR).
// f x (e_out - e_in) in values[0 .. edge_count - 1] for the part in element
// (f = scale x CURRENT, times the IN face's area with OPTION 1).
void elmcur_edge_current_density(const _ELMCUR_PART* part, const _V_ELEMENT* element, double scale,
                                 double* values);
// Sets values (edge_count of the type) to e_out - e_in; false when the type
// has no face-pair table (no ELMCUR part can lie in such an element).
bool face_pair_current(int32_t type_index, int32_t in_face, int32_t out_face, double* values);

// ---- Surface-defined coil (SDEFCOIL).
// The coil potentials u, v of every part of every SDEFCOIL source into the
// node links (codes 2k + 9998, 2k + 9999); runs once in the matrix phase.
void setup_sdefcoil_sources();
// Distance of p to triangle abc, or -999999 when p lies behind it (more than
// tolerance, a length in m, on the side opposite to (b - a) x (c - a)).
double distance_to_triangle(const MY_POINT& a, const MY_POINT& b, const MY_POINT& c,
                            const MY_POINT& p, double tolerance);

// The triangles of a coil face: (1, 2, 3) and (1, 3, 4) of a quadrilateral,
// turned over (second and third corners swapped) for a reversed face.
struct COIL_TRIANGLE {
  MY_POINT a, b, c;
};
void append_face_triangles(const _S_ELEMENT* face, bool reversed, std::vector<COIL_TRIANGLE>& out);

// The smallest positive distance_to_triangle from a point to a triangle set,
// through a uniform grid of cubic cells so that a query meets O(1)
// triangles: built once per face set, queried once per coil node.
class COIL_TRIANGLE_GRID {
 public:
  COIL_TRIANGLE_GRID(std::vector<COIL_TRIANGLE> triangles, double tolerance);
  // 999999 when no triangle gives a positive distance (p behind them all).
  double nearest(const MY_POINT& p) const;

 private:
  std::vector<COIL_TRIANGLE> triangles_;
  std::vector<int32_t> cell_start_;  // cell c holds items_[cell_start_[c] .. cell_start_[c + 1])
  std::vector<int32_t> items_;
  std::vector<MY_POINT> box_lo_, box_hi_;  // bounding box of each triangle
  double magnitude_ = 0.0;                 // largest |coordinate| of the triangles
  MY_POINT origin_ = {0.0, 0.0, 0.0};
  double cell_ = 1.0;
  int32_t n_[3] = {1, 1, 1};
  double tolerance_;
};

// ---- Regularization of ELMCUR and SDEFCOIL current densities (link code
// 1000 + the source's index, numbered per source).
// Numbers the regularization unknowns of every such source (matrix phase,
// with REGULARIZATION on); a conductor without a held node holds its first.
void count_conductor_regularization_unknowns();
// J -= scale x grad psi at the point when element belongs to the source.
void subtract_regularization_gradient(const _FIELD_SOURCE* source, const _V_ELEMENT* element,
                                      double a, double b, double c, double scale, double J[3]);

// ---- Conduction problems (PHICOIL, DCCURR): every part, every source.
void solve_phi_coil_sources();
void solve_dccurr_sources();
// CURRENT of a DCCURR source (0 without parts).
double dccurr_source_current(const _FIELD_SOURCE* source);
