// The sliding-face steps of mesh input and of the mesh definition chain:
// which line elements the native reader keeps, the detection of the cross
// polyline once every model has its edges, and the copies of the model
// faces that lie on a sliding face.
#include <cstdint>
#include <string>

#include "basic/failure.h"
#include "basic/linked_list.h"
#include "boundary/sliding_faces.h"
#include "boundary/sliding_edges.h"
#include "io/analysis_type.h"
#include "io/shape_function_order.h"
#include "mesh/interface_services.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"

_SLIDING_FACES* interface_face_table() {
  return quad_tri == 2 ? &nonconformal_faces : &sliding_faces;
}

int32_t interface_line_input_wish() {
  if (quad_tri == 2) {
    // One table of line elements per mesh read: the two kinds of interface
    // would share the 102 elements of one mesh.
    if (analysis_type.motion_sliding != 0)
      fail_invalid_argument(
          "A sliding-mesh job (SLIDE_MOTION in block \"19_Motion\") with QUAD_TRI 2 of block "
          "\"4_Shape_Function_Order_Added_Features\": sliding faces and nonconformal faces in "
          "one job are not available in this build. Mesh the nonconformal parts with matching "
          "faces, or run the sliding mesh without QUAD_TRI 2.\n");
    reset_sliding_face_counts(&nonconformal_faces);
    return nonconformal_faces.line_input != 0 ? 0 : 1;
  }
  if (analysis_type.motion_sliding == 0) return 0;
  // Once for the whole chain: the counts of a model read earlier must
  // survive the reading of the next one.
  reset_sliding_face_counts(&sliding_faces);
  return sliding_faces.line_input != 0 ? 0 : 1;
}

int32_t keep_sliding_line_element(int32_t mat_id, void* mesh_index) {
  return count_sliding_face_entities(interface_face_table(), mat_id,
                                     *static_cast<int32_t*>(mesh_index));
}

// The sliding edges of every face of table (from its LINE_INPUT lines when
// it has them) chained into its cross polyline.
static void chain_cross_polylines(_MESHED_MODEL* models, _SLIDING_FACES* table) {
  int32_t count = 0;
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next) ++count;
  if (table->line_input != 0) get_sliding_edge_from_line(models, count, table);
  connect_sliding_edges(table);
}

// The nonconformal faces: their cross polylines (and moving-direction
// divisions) from the line elements or the LINE_INPUT lines, before
// define_surface looks for the model faces that lie on them.
static void prepare_nonconformal_faces(_MESHED_MODEL* models) {
  _SLIDING_FACES& table = nonconformal_faces;
  if (table.no_faces == 0)
    fail_invalid_argument(
        "QUAD_TRI 2 of block \"4_Shape_Function_Order_Added_Features\" joins the parts of the "
        "mesh at nonconformal faces, and the job gives none: give a NONCONFORMAL_CONDITION in "
        "block \"14_Periodic_Boundary_Conditions\", or set QUAD_TRI 0 or 1.\n");
  for (int32_t f = 0; f < table.no_faces; ++f) {
    const _SLIDING_FACE& face = table.faces[f];
    const int32_t kind = face.transform != nullptr ? face.transform->kind : 0;
    if (kind < 1 || kind > 3 || face.slide_ndiv < 1)
      fail_invalid_argument(
          "Nonconformal face " + std::to_string(f + 1) +
          " of NONCONFORMAL_CONDITION (block \"14_Periodic_Boundary_Conditions\") needs TYPE 1 "
          "(a translation: the face's length along DX, DY or DZ), 2 or 3 (a rotation: the "
          "face's angle) and a SURFACE_CONDITION with DIVISION of at least 1.\n");
  }
  for (int32_t f = 0; f < table.no_faces; ++f)
    if (table.faces[f].moving_direction_mat_id != 0)
      fail_invalid_argument(
          "Nonconformal face " + std::to_string(f + 1) +
          " takes its divisions from the line elements of MOVING_DIRECTION_MAT_ID: divisions "
          "along the moving direction from line elements are not available in this build. Give "
          "SMAT_ID or LINE_INPUT and the number of equal divisions as DIVISION.\n");
  chain_cross_polylines(models, &table);
  for (int32_t f = 0; f < table.no_faces; ++f)
    if (!(table.faces[f].pitch > 0.0))
      fail_invalid_argument("Nonconformal face " + std::to_string(f + 1) +
                            " has no length along its moving direction: give its transform a "
                            "DX, DY or DZ (TYPE 1) or an angle (TYPE 2 or 3) that is not 0.\n");
  write_check_message("end of get_sliding_edge_from_line\n");
}

void prepare_interface_tables(_MESHED_MODEL* models) {
  if (quad_tri == 2) {
    prepare_nonconformal_faces(models);
    return;
  }
  if (analysis_type.motion_sliding == 0) return;
  if (sliding_faces.no_faces == 0)
    fail_invalid_argument(
        "A sliding-mesh job (SLIDE_MOTION in block \"19_Motion\") needs the sliding face "
        "between its meshes: give a SLIDE_CONDITION in block "
        "\"14_Periodic_Boundary_Conditions\".\n");
  chain_cross_polylines(models, &sliding_faces);
  if (sliding_faces.surface_list != nullptr) free_linked_list(sliding_faces.surface_list);
  sliding_faces.surface_list =
      create_linked_list_with_buffer(1, static_cast<int32_t>(sizeof(_SLIDING_SURFACE_FACE)), nullptr);
  write_check_message("end of get_sliding_edge_from_line\n");
}

void add_sliding_surface_face(_NODE* const* corners, int32_t corner_count, _EDGE* const* face_edges,
                              int32_t edge_count, _V_ELEMENT* element, int32_t face,
                              int32_t mesh_index) {
  _LINKED_LIST* list = sliding_faces.surface_list;
  if (list == nullptr) return;
  _SLIDING_SURFACE_FACE* copy = reinterpret_cast<_SLIDING_SURFACE_FACE*>(new_list_node(list));
  copy->corner_count = corner_count < 4 ? corner_count : 4;
  copy->edge_count = edge_count < SLIDING_SURFACE_FACE_EDGES ? edge_count : SLIDING_SURFACE_FACE_EDGES;
  for (int32_t i = 0; i < 4; ++i) copy->corners[i] = i < copy->corner_count ? corners[i] : nullptr;
  for (int32_t i = 0; i < SLIDING_SURFACE_FACE_EDGES; ++i)
    copy->edges[i] = i < copy->edge_count ? face_edges[i] : nullptr;
  copy->element = element;
  copy->face = face;
  copy->mesh_index = mesh_index;
  list_array_push_front(list, &copy->link, 0);
}
