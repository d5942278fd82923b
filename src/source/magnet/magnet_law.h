// The law shared by the nonlinear magnets (kind 8) and the temperature-
// dependent magnets (kind 9): once a point's curve values at b = e . B'
// are known, both give H and its tangent alike.
//
// Along the magnetization direction e (per axis a of the part's frame with
// e_a != 0) H_a = nu (B'_a - r e_a), across it (e_a = 0) H_a = nu0 B'_a. On
// the curve r is r_curve and nu the chord nu_c, so that e . H is the curve's
// own field strength hc; on a recoil line r = br - loss and nu = 1 / mu_r.
#pragma once

#include <cstdint>

struct _COORDINATE_SYSTEM;
struct _MAGNET_INPUT;
struct _V_ELEMENT;

struct _MAGNET_LAW_POINT {
  const _COORDINATE_SYSTEM* frame;  // the part's system
  double at[3];
  const double* point;  // at, or null when the frame needs no point
  double Bl[3];         // B in the frame
  const double* e;      // unit magnetization in the frame
  double nu0;           // 1 / (mu0 MU), across the magnetization
  int32_t type;         // NONLINEAR_MAGNET_TYPE
  double b;             // e . B'
  // Filled by the kind's own curve step:
  double br;       // remanence, where recoil lines start
  double r_curve;  // r of the curve branch (br, or where the tangent meets H = 0)
  double hc;       // the curve's H at b
  double nu_d;     // dH/dB of the curve at b
  double nu_c;     // the reluctivity of the curve branch, nu_c (b - r_curve) = hc
  double mu_r;     // recoil slope dB/dH, H/m
};

// Frame, B' and b of a point of element at (u, v, w) of the given part.
void magnet_law_frame(const double B[3], const _V_ELEMENT* element, double u, double v, double w,
                      const _MAGNET_INPUT* part, const double direction[3], double permeability,
                      int32_t type, _MAGNET_LAW_POINT* q);

// H (global) and dH/dB (diagonal in the part's frame, turned global); a
// TYPE 1 point reads (and in update mode commits) its magnet state.
void magnet_law_h_and_tensor(const _MAGNET_LAW_POINT& q, const _V_ELEMENT* element, double u,
                             double v, double w, double H[3], double* tensor);

// H (global) and the co-energy density B . H / 2.
void magnet_law_h_and_coenergy(const _MAGNET_LAW_POINT& q, const double B[3],
                               const _V_ELEMENT* element, double u, double v, double w, double H[3],
                               double* coenergy);
