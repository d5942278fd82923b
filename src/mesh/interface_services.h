// What the mesh model asks of the boundary-interface subsystem (sliding and
// nonconformal faces, the sliding tree, impedance surfaces) and of the
// post-file writers (the boundary-surface output). Until those subsystems
// exist each of these ends the job with a logic error naming what is
// missing (controller/missing_subsystems.cpp).
#pragma once

#include <cstdint>

struct _MESHED_MODEL;
struct _NODE;

// The tree gauge of TREE_GAUGE 4 on the sliding surfaces.
void build_sliding_tree();

// Mesh input of a sliding or nonconformal (QUAD_TRI 2) run: whether 102
// line elements are wanted for the faces, after clearing the faces' counts.
int32_t interface_line_input_wish();

// The sliding and nonconformal steps of the definition chain (sliding edges
// from lines, edge chains, face lists) and of the surface definition (faces
// on sliding or nonconformal surfaces, impedance faces, nonconformal pairs).
void prepare_interface_tables(_MESHED_MODEL* models);
[[noreturn]] void interface_faces_missing();

// Mesh sources other than the native reader (mesh generation and format
// conversion, the two-dimensional expansion, the site readers) and the
// deformation sets of mesh motion.
void convert_mesh_to_native(const char* base_name);
// Keeps a copy of the foreign path a model's mesh is converted from in
// converted_mesh_path (post/post_writers.h).
void set_converted_mesh_path(const char* foreign_path);
void read_2d_to_3d_expansion();
void free_2d_to_3d_expansion();
void expand_2d_mesh(const char* name_2d, const char* name_3d, int32_t layer);
void read_site_geom_data(_MESHED_MODEL* model, int32_t format);

// The region output records of the flagged materials (AC/transient
// analysis variants) and the node partners of a converted MARC mesh.
void allocate_flagged_region_records();
void marc_read_servo_links();
