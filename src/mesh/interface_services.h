// What the mesh model asks of the boundary-interface subsystem (sliding and
// nonconformal faces, the sliding tree, impedance surfaces) and of the
// post-file writers (the boundary-surface output). Those not built yet end
// the job with a logic error naming what is missing
// (controller/missing_subsystems.cpp).
#pragma once

#include <cstdint>

struct _MESHED_MODEL;
struct _NODE;
struct _EDGE;
struct _V_ELEMENT;

// The tree gauge of TREE_GAUGE 4 on the sliding surfaces.
void build_sliding_tree();

// Mesh input of a sliding run: clears the faces' line counts once before
// every model is read, and says whether the native reader keeps the 102
// line elements (the faces are not given by LINE_INPUT lines). The reader
// hands every 102 element to keep_sliding_line_element with a pointer to
// the int32_t mesh index of the model it reads (1: a face takes it).
int32_t interface_line_input_wish();
// The table whose faces take the line elements of the mesh read: the
// nonconformal faces with QUAD_TRI 2, else the sliding faces.
struct _SLIDING_FACES;
_SLIDING_FACES* interface_face_table();
int32_t keep_sliding_line_element(int32_t mat_id, void* mesh_index);

// The sliding step of the definition chain, once every model has its edges
// and nodes: the sliding edges from LINE_INPUT lines, chained into each
// face's cross polyline, and an empty surface_list for define_surface.
// A sliding-mesh job without SLIDE_CONDITION faces is refused here. With
// QUAD_TRI 2 the same for the nonconformal faces, which must exist and
// have a transform and divisions.
void prepare_interface_tables(_MESHED_MODEL* models);

// define_surface: a model face on sliding face N (its corners, edges,
// element, face index and the model's mesh index) goes to the front of the
// sliding table's surface_list.
void add_sliding_surface_face(_NODE* const* corners, int32_t corner_count, _EDGE* const* face_edges,
                              int32_t edge_count, _V_ELEMENT* element, int32_t face,
                              int32_t mesh_index);

// Mesh sources other than the native reader (mesh generation and format
// conversion, the site readers) and the deformation sets of mesh motion;
// the two-dimensional expansion is io/2D_to_3D.
void convert_mesh_to_native(const char* base_name);
// Keeps a copy of the foreign path a model's mesh is converted from in
// converted_mesh_path (post/post_writers.h).
void set_converted_mesh_path(const char* foreign_path);
void read_site_geom_data(_MESHED_MODEL* model, int32_t format);

// The region output records of the flagged materials (AC/transient
// analysis variants); the servo links of a converted MARC mesh are
// io/marc_servo_links.h.
void allocate_flagged_region_records();
