// The sliding-face steps of mesh input and of the mesh definition chain:
// which line elements the native reader keeps, the detection of the cross
// polyline once every model has its edges, and the copies of the model
// faces that lie on a sliding face.
#include <cstdint>
#include <string>

#include "basic/failure.h"
#include "basic/linked_list.h"
#include "boundary/sliding_edges.h"
#include "io/analysis_type.h"
#include "io/shape_function_order.h"
#include "mesh/interface_services.h"
#include "mesh/meshed_model.h"

int32_t interface_line_input_wish() {
  if (quad_tri == 2) nonconformal_faces_missing();
  if (analysis_type.motion_sliding == 0) return 0;
  // Once for the whole chain: the counts of a model read earlier must
  // survive the reading of the next one.
  reset_sliding_face_counts(&sliding_faces);
  return sliding_faces.line_input != 0 ? 0 : 1;
}

int32_t keep_sliding_line_element(int32_t mat_id, void* mesh_index) {
  return count_sliding_face_entities(&sliding_faces, mat_id, *static_cast<int32_t*>(mesh_index));
}

void prepare_interface_tables(_MESHED_MODEL* models) {
  if (quad_tri == 2) nonconformal_faces_missing();
  if (analysis_type.motion_sliding == 0) return;
  if (sliding_faces.no_faces == 0)
    fail_invalid_argument(
        "A sliding-mesh job (SLIDE_MOTION in block \"19_Motion\") needs the sliding face "
        "between its meshes: give a SLIDE_CONDITION in block "
        "\"14_Periodic_Boundary_Conditions\".\n");
  int32_t count = 0;
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next) ++count;
  if (sliding_faces.line_input != 0) get_sliding_edge_from_line(models, count, &sliding_faces);
  connect_sliding_edges(&sliding_faces);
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
