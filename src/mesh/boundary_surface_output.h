// The boundary-surface output: the faces that bound each meshed model
// (boundary planes, conductor interfaces, periodic pairs, outer faces) as
// surface elements of the post format, each carrying its face code as its
// property, so a post-processor shows where every boundary condition acts.
//
// Job thread only. One file "boundary_surface" per job: opened by
// prepare_output_boundary_surfaces, one block per model, closed by
// end_output_boundary_surfaces, which also restores the start state (face
// code base and face counter 0).
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/surface_definition.h"

struct _NODE;

// One boundary face: corners in outward order and its face code.
struct _BOUNDARY_FACE {
  _NODE* corners[4];
  int32_t corner_count;
  int32_t code;
};

// Opens "boundary_surface" (HDF5 collects its mesh instead) and writes the
// format's header. A post format whose boundary output this build lacks
// ends the job with a logic error naming it.
void prepare_output_boundary_surfaces();
// One model's faces, newest last in faces (written newest first): their
// corner nodes in node-table order, then one surface element per face
// numbered on from the previous models; every code goes into property_set.
// HDF5 writes the mesh collected so far to "boundary_surface.h5".
void output_boundary_faces(const std::vector<_BOUNDARY_FACE>& faces, _FACE_CODE_SET* property_set);
// Property blocks of the codes in property_set (FEMAP only).
void write_boundary_surfaces_set(const _FACE_CODE_SET& property_set);
// The Gmsh sections of the collected faces and their physical groups.
void write_boundary_surfaces_gmsh(const _FACE_CODE_SET& property_set);
// Finishes and closes the file; face code base and face counter to 0.
void end_output_boundary_surfaces();
