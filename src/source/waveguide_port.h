// Waveguide ports (WGMODE sources of the full-wave AC analysis): the mode
// of a rectangular guide or a coaxial line on a port surface, its
// transverse field pattern (unit integral of |F|^2 over the cross-section),
// the port's load vector and the mode's wave impedance, which becomes the
// port's source resistance or self-inductance for the circuit equations.
#pragma once

#include <json/json.h>

#include <cstdint>

#include "fem/point.h"

struct _COORDINATE_SYSTEM;
struct _FIELD_SOURCE;
struct _S_ELEMENT;
struct _SPARSE_VECTOR;
struct _FIELD_SOURCES;

constexpr int32_t PORT_RECTANGULAR = 1;
constexpr int32_t PORT_COAXIAL = 2;
constexpr int32_t MODE_TE = 0, MODE_TM = 1, MODE_TEM = 2;

struct _WAVEGUIDE_MODE {
  int32_t mode;  // MODE_TE, MODE_TM or MODE_TEM
  double A;      // rectangular: width along e1 (m); coaxial: inner radius (m)
  double B;      // rectangular: height along e2 (m); coaxial: outer radius (m)
  int32_t M;     // mode index along A
  int32_t N;     // mode index along B
};

struct _WAVEGUIDE_PORT;
typedef void (*PORT_FIELD_ROUTINE)(const _WAVEGUIDE_PORT* port, const MY_POINT* point,
                                   MY_POINT* field);
typedef _SPARSE_VECTOR* (*PORT_LOAD_ROUTINE)(const _S_ELEMENT* surfaces, int32_t count,
                                             int32_t n_sys, const _WAVEGUIDE_PORT* port,
                                             double* buffer);
typedef double (*PORT_IMPEDANCE_ROUTINE)(_WAVEGUIDE_PORT* port, double omega);

// The kind data of a WGMODE source; owned by the source.
struct _WAVEGUIDE_PORT {
  int32_t surface_id;  // SMAT_ID of the port face
  const _COORDINATE_SYSTEM* coordinates;
  int32_t type;        // PORT_RECTANGULAR or PORT_COAXIAL
  int32_t matching;    // MATCHING 0 or 1
  int32_t evanescent;  // 1: below cut-off at the last impedance asked
  uint32_t series_id;  // for the reports
  _WAVEGUIDE_MODE* mode;
  PORT_FIELD_ROUTINE field;
  PORT_LOAD_ROUTINE load;
  PORT_IMPEDANCE_ROUTINE impedance;
};

// A port has no time function of its own: its current comes from a
// CIRCUIT supply. A WGMODE series that no CIRCUIT drives ends the job
// naming it (input error), after the whole source block is read.
void check_waveguide_ports_after_block();

// Pattern of a rectangular guide at a global point: the TE or TM field of
// order (M, N) in the plane of e1 and e2, the frame's origin at the centre
// of the A x B cross-section.
void rectangular_port_field(const _WAVEGUIDE_PORT* port, const MY_POINT* point, MY_POINT* field);
// Pattern of the TEM mode of a coaxial line, the frame's origin on its
// axis: circumferential, of magnitude 1 / (r sqrt(2 pi ln(B / A))).
void coaxial_port_field(const _WAVEGUIDE_PORT* port, const MY_POINT* point, MY_POINT* field);

// Wave impedance (ohm) at the angular frequency omega; sets the evanescent
// flag. TE: mu0 omega / beta; TM: beta / (omega eps0), negative below
// cut-off. A TE mode exactly at cut-off (beta 0) ends the job naming the
// series.
double rectangular_port_impedance(_WAVEGUIDE_PORT* port, double omega);
// The coaxial TEM mode: sqrt(mu0 / eps0) at every frequency.
double coaxial_port_impedance(_WAVEGUIDE_PORT* port, double omega);

// The integrals over one surface element of (edge basis j) . (n x F) into
// v[j], and with with_nodes of grad N_i . (n x F) into v[ne + i], negated;
// n the unit normal along t_u x t_v.
void port_element_vector(const _WAVEGUIDE_PORT* port, const _S_ELEMENT* element, double* v,
                         int32_t with_nodes);

// Whether a surface element is a face of the port surface surface_id: its
// plain surface id (the kinds without a surface-material record) is it.
bool waveguide_port_face(const _S_ELEMENT& face, int32_t surface_id);

// The port's load vector over the n_sys unknowns from the surface elements
// that carry the port's SMAT_ID as their plain id (buffer: n_sys doubles of
// scratch), scaled by region_factor. A port surface with no such element,
// or one whose element has no edges, ends the job naming the series.
_SPARSE_VECTOR* port_load_vector(const _S_ELEMENT* surfaces, int32_t count, int32_t n_sys,
                                 const _WAVEGUIDE_PORT* port, double* buffer);

// Reports the impedance of every WGMODE source to "output" and stores it
// (0 without MATCHING) as the source's resistance, or as Z / omega on the
// source's diagonal of the coil inductance matrix when the mode is
// evanescent.
void print_waveguide_impedances(_FIELD_SOURCES* sources, double omega);
