// The force records of the post files: LFOR (J x B forces of conducting
// elements, thin-conductor and shell-coil faces, and their node shares) and
// NFOR (nodal forces by virtual work), written through the output-writer
// table, and the surface-force file that FORCE_NODAL with SURFACE_FORCE
// asks for (the nodes and faces of the listed surface materials, then the
// nodal-force rows of those nodes at every output step).
//
// The force arrays are those of post/forces.h, three doubles per entry;
// face arrays hold one entry per face of their face list (the input
// surface elements of kind 5, resp. 8, in input order), whether the face
// is written or not.
//
// Job thread only, outside every parallel region. The marks and the
// surface-force file live from their set-up in a post pass to
// free_surface_force_marks / close_surface_force_file.
#pragma once

#include <cstdint>

#include "post/post_writers.h"

struct _BLOCKED_FILE;

// Per node (table order): 1 when the node is written in NFOR rows / in the
// surface-force file; null until mark_nodal_force_output_nodes.
extern int32_t* nfor_node_marks;
extern int32_t* surface_force_node_marks;

// The record "surface_force"; null unless open_surface_force_file made it.
extern _BLOCKED_FILE* surface_force_file;

// Sets both mark arrays (the second only with a SURFACE_FORCE list):
// nfor_node_marks for the nodes of output-material volume elements and of
// the thin-conductor (not in a static run) and shell-coil faces of output
// surface materials; surface_force_node_marks for the nodes of the input
// surface elements whose surface material is in the SURFACE_FORCE list.
void mark_nodal_force_output_nodes();
void free_surface_force_marks();

// LFOR of one step: element rows {F, |F|} of output-material elements with
// the conductive flag, then the thin-conductor (not static) and shell-coil
// faces of their face lists, then node rows of node_forces; rows whose
// force is exactly 0 are left out. With |FORCE_J_B| 2 element and face rows
// are densities (N/m^3: over the element volume, or the face area times
// its THICKNESS).
void write_lorentz_force_record(_BLOCKED_FILE* file, int32_t step, double time,
                                const double* element_forces, const double* thin,
                                const double* shell, const double* node_forces);

// NFOR of one step: element rows of output-material elements, face rows of
// the faces of output surface materials (each read at its position in its
// face list), node rows of the nodes in nfor_node_marks; density rule of
// |FORCE_NODAL|. With a surface-force file open, the same node rows of the
// SURFACE_FORCE nodes go there as a record of their own.
void write_nodal_force_record(_BLOCKED_FILE* file, int32_t step, double time,
                              const double* node_forces, const double* element_forces,
                              const double* thin, const double* shell);

// The records of the force FFT, one per harmonic order and output phase
// (order records) or per order (amplitude records), the order standing for
// the step and the phase time or the frequency for the time; rows and
// selection as in the records above. LFOR order records mark no vector
// (vector kind 0). NFOR order records give their vectors in the post
// coordinate system, turned at the element centre, face centre or node.
// Amplitude records have one value per row: the first of the entry's
// three, a density by the same rule.
void write_lorentz_force_order_record(_BLOCKED_FILE* file, int32_t order, double phase_time,
                                      const double* node_forces, const double* element_forces,
                                      const double* thin, const double* shell);
void write_lorentz_force_amplitude_record(_BLOCKED_FILE* file, int32_t order, double frequency,
                                          const double* element_forces, const double* thin,
                                          const double* shell, const double* node_forces);
void write_nodal_force_order_record(_BLOCKED_FILE* file, int32_t order, double phase_time,
                                    const double* node_forces, const double* element_forces,
                                    const double* thin, const double* shell);
void write_nodal_force_amplitude_record(_BLOCKED_FILE* file, int32_t order, double frequency,
                                        const double* element_forces, const double* thin,
                                        const double* shell, const double* node_forces);

// Creates and opens "surface_force" with its header (file kind 113) and
// its geometry (write_surface_force_nodes through writers, the caller's
// copy of the table). Needs the marks. The HDF5 format has no place for
// the file: a SURFACE_FORCE list there ends the job with a logic error.
void open_surface_force_file(_POST_WRITERS writers);
// The nodes and faces of the SURFACE_FORCE surface materials into the
// surface-force file, through writers.
void write_surface_force_nodes(_POST_WRITERS writers);
// Closes and destroys the record; nothing when there is none.
void close_surface_force_file();
