// Fuzz target: the play-model shape file "shape". A file that reads gives
// models whose every hysteron has its tables; each model is evaluated along
// a short path of inputs, its tangent and its losses taken, and the list
// is released.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "property/play_model.h"
#include "property/play_shape_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  fuzz_write_file("shape", data, size);
  _BLOCKED_FILE* shape = new_file("shape", 0);
  fuzz_outcome([&] {
    open_file(shape, "r");
    read_play_model_shapes(shape);
    for (BaseModel* m = play_model_list; m != nullptr; m = m->next) {
      if (m->getNoHysteron() < 1 || m->getThreadCount() < 1) std::abort();
      const double path[4][3] = {{0.3, 0.1, 0.0}, {-0.2, 0.4, 0.1}, {0.0, 0.0, 0.0}, {5.0, -1.0, 2.0}};
      double y[3], T[9];
      for (const double* x : path) {
        m->evaluate(0, x, y);
        m->differentialTensor(0, x, y, T);
      }
      m->alternatingLossAtAmplitude(0, 0.5 * m->getBs());
      m->rotationalLossWithLimit(0, 0.5 * m->getBs());
    }
  });
  free_play_model_list();
  delete_file(shape);
  free_card_reader();
  fuzz_clear_check();
  return 0;
}
