// The Lorentz force on the pick-up entries of COIL sources (the "-" forms of
// LOOP, GCE, ARC, MESH and BRICK, and rectangle and race-track coils with
// an INTEG record): every entry is cut into its NDIV divisions and the force on each,
//   F = I int (dl x B) over the division, averaged over the section,
// is integrated in the total flux density: the field of the COIL sources of
// the request's COIL_SERIES at their present amplitudes plus the field of
// the magnetization and the currents of the request's MAT_IDS materials
// (the integral of B_integration_by_v_elements, with its symmetry images). Forces are in N,
// global frame, for the whole coil element as given (the coil elements
// describe the whole coil, whatever part of the model is meshed). The
// entries of a moving coil are taken where its COIL_MOTION puts them at
// the present time, in the field of the sources where theirs put them.
//
// A meshed pick-up coil (MESH-, BRICK-, or a "-" entry of a source with
// TO_MESHED_COIL) has the force F = int J x B dV on each of its
// hexahedra, whatever its NDIV.
//
// The force array holds three doubles per part: the COIL sources in table
// order, within a source its entries in list order, ndiv parts for a LOOP,
// GCE, ARC, RECT or RACE entry with ndiv > 0, one part per hexahedron for a
// meshed coil with ndiv > 0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct _BLOCKED_FILE;
struct _MOTION;

// The number of force parts of every COIL source.
int32_t count_coil_force_points();

// Ends the job through the failure protocol when the COIL_FORCE request
// (post file COIL_FORCE of "10_3_Post_Files" with the COIL_FORCE object of
// "11_Print_Output") would list forces that leave part of the field out or
// that nothing asks for: no post format, the averages over a period of a
// transient run (AVERAGE), no pick-up entry, neither a
// COIL_SERIES nor a MAT_IDS list, a COIL_SERIES id that names no COIL
// source, currents in the mesh whose field the force does not take in (a
// surface current or a conductor source in a STEADY_CURRENT run, a SUFCUR
// surface that touches no conductor, a conductor of a surface current or a
// conductor source, or a PHICOIL shell-coil surface material, missing from
// MAT_IDS),
// integration counts outside 1 .. 12, sources in a rotor. Nothing without
// the request.
void refuse_unusable_coil_force_request();

// Fills forces (3 x count_coil_force_points()) for the present step, lists
// them under "*** COIL Forces ***" in "output", appends them to the result
// document and writes the time and the evaluation count to "check".
void calculate_coil_forces(double* forces);

// The cycle average of an AC run's forces, 1/2 Re(I B*) per part, into
// forces (3 x count_coil_force_points()), listed as calculate_coil_forces
// lists them. set_phase(phi) puts the solution, the source amplitudes and
// the circuit currents into their state at the phase phi (radians); it is
// called for phi 0 and -pi/2 and leaves the last state in place.
void calculate_cycle_average_coil_forces(double* forces,
                                         const std::function<void(double phase)>& set_phase);

// The step's LFOR record of the meshed-coil element forces in "COIL_force":
// a row (FX, FY, FZ, |F|) per hexahedron of the meshed pick-up coils, by
// its coil-mesh number (from 1 within a converted coil), those of
// zero force left out.
void output_coil_element_forces(const double* forces, _BLOCKED_FILE* file, int32_t step,
                                double time);

// Why the force on the COIL sources that motion moves cannot be computed
// (empty when it can): each needs entries whose current can be integrated
// (LOOP, GCE, ARC) and none may lie in a rotor, and one at least must name
// the motion.
std::string moving_coil_force_refusal(const _MOTION* motion);

// The Lorentz force (N, global frame) on the COIL sources that motion moves,
// where it puts them, at their present amplitudes, in the field of every
// other COIL source (fixed or moved by other motions) and, with mesh_mirror
// (four values as in mesh_field_at_points), in the field of the mesh's
// magnetization and currents of the present solution, which holds the
// reaction of the mesh to these coils too. Their own field is left out: the
// forces of a rigid coil's parts on each other cancel.
void moving_coil_force(const _MOTION* motion, const int32_t* mesh_mirror, double force[3]);

// The torque (N m, global frame) of the same force about the point origin: the moment
// (x - origin) x dF of every integration point's share, where the motion puts it.
void moving_coil_torque(const _MOTION* motion, const int32_t* mesh_mirror, const double origin[3],
                        double torque[3]);
