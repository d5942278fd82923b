// End-of-job release of everything the element library owns.
#include "fem/element_library.h"

#include "fem/element_faces.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"

void free_element_library() {
  free_v_element_types();
  free_gauss_integration();
  free_face_pools();
  use_cartesian_jacobian();
}
