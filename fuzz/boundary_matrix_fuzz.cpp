// Fuzz target: the far-boundary "boundary_matrix" work file as the matrix
// phase reads it back (it may come from an earlier run in the job folder),
// added over the twelve triangles of a cube's surface. The first byte picks
// the settings the file is read against: NO_BE_TERMS (bits 0-1: 0 to 3) and
// NORMAL (bit 2); the rest of the input is the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "boundary/boundary_conditions.h"
#include "boundary/far_boundary.h"
#include "fuzz_support.h"
#include "io/files.h"
#include "io/thread_settings.h"
#include "matrix/matrix_profile.h"
#include "potential/unknown_numbering.h"
#include "support/cube_surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_job_folder();
  fuzz_open_check();
  fuzz_element_library_for(1);
  const int32_t terms = data[0] & 3;
  far_boundary_terms.no_be_terms = terms;
  far_boundary_terms.be_normal = (data[0] & 4) != 0 ? 1 : 0;
  boundary_conditions.be_center = {0.5, 0.5, 0.5};
  parallel_threads = 2;
  CubeSurface surface;
  build_cube_surface(&surface, 1, 1.0, terms);
  _MATRIX_PROFILE* profile = cube_surface_profile(surface);
  std::vector<double> values(static_cast<size_t>(profile->nnz) + 1, 0.0);
  fuzz_write_file("boundary_matrix", data + 1, size - 1);
  boundary_matrix_file = new_file("boundary_matrix", 1);
  fuzz_outcome([&] { make_boundary_matrix(profile, values.data()); });
  boundary_matrix_file = delete_file(boundary_matrix_file);
  free_matrix_profile(&profile);
  clear_cube_surface_view();
  fuzz_clear_check();
  return 0;
}
