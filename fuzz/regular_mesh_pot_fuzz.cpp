// Fuzz target: the text of the work file "regular_mesh_pot", which a later
// run reads to start from the layers of an earlier one. Whatever is read
// must hold the values its counts promise, each finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "analysis/regular_mesh_pot.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzz_outcome([&] {
    const std::vector<_REGULAR_MESH_POT_REGION> regions = parse_regular_mesh_pot(text);
    for (const _REGULAR_MESH_POT_REGION& r : regions) {
      if (r.layers < 1 || r.base_nodes < 0 || r.base_edges < 0) std::abort();
      if (r.transverse.size() != static_cast<size_t>(r.layers) * static_cast<size_t>(r.base_edges) ||
          r.parallel.size() != static_cast<size_t>(r.layers) * static_cast<size_t>(r.base_nodes))
        std::abort();
      for (double v : r.transverse)
        if (!std::isfinite(v)) std::abort();
      for (double v : r.parallel)
        if (!std::isfinite(v)) std::abort();
    }
  });
  return 0;
}
