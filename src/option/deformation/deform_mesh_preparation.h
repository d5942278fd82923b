// Pre-processing of a deforming job: the deformed state of every moving
// node, computed once from the control volume elements and kept in the
// sealed node file "deform_mesh" for the solve and post-processing phases.
//
// The control volume elements (material CONTROL_ELEM_MAT_ID of the model
// MESH_NO) only carry the weights across the deforming region: they are
// taken out of the model when its mesh is read, so they get no edges, no
// unknowns and no matrices.
#pragma once

#include <cstdint>

struct _MESHED_MODEL;

// Refuses the deformation modes this build cannot prepare (the smoothing
// mode, CONTROL_ELEM_MAT_ID -1), naming the key to change.
void refuse_unbuilt_deform_modes();

// Takes the control volume elements of every set out of the model's
// volume-element table (they are kept by node number until
// locate_deform_mesh_nodes). A set whose control material has no element
// in its model is refused.
void set_aside_control_volume_elements(_MESHED_MODEL* model);

// The node classification and the deformed positions of every set, written
// to "deform_mesh"; the node unknown lists used for the weights are
// released again. With a deformed mesh given by the user (CONTROL_ELEM_MAT_ID
// 0) the file is the user's: it is read as the solve reads it, so that a
// node it lacks ends pre-processing. Runs after the mesh is defined.
void locate_deform_mesh_nodes(_MESHED_MODEL* models);

// Drops the set-aside control volume elements.
void free_control_volume_elements();

// The run-time start of a phase that moves the nodes (the solve and the
// post-processing phase): the moving mark and every set's two states from
// "deform_mesh", over the current mesh view. restore_original_nodes ends it.
void start_mesh_deformation();
