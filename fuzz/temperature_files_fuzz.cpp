// Fuzz target: the temperature files of a job folder read for a bar of two
// hexahedra whose conductor needs temperatures. The first byte picks the
// file: 0 "temperature.dat", 1 "temperature.bdf", 2 the "temperature" work
// file of an earlier run; the rest of the bytes are its text. A file that
// reads is interpolated in time and queried for every element.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "basic/allocation.h"
#include "fem/element_types.h"
#include "fuzz_support.h"
#include "io/analysis_type.h"
#include "io/release_number.h"
#include "mesh/mesh_records.h"
#include "property/mat_property.h"
#include "property/temperature_depend/sigma_curves.h"
#include "property/temperature_depend/temperature.h"
#include "property/temperature_depend/temperature_file.h"

namespace {

struct Bar {
  std::vector<_NODE> nodes = std::vector<_NODE>(12);
  std::vector<_V_ELEMENT> elements = std::vector<_V_ELEMENT>(2);
  std::vector<_NODE*> links = std::vector<_NODE*>(16);
};

void make_bar(Bar* bar) {
  for (int32_t i = 0; i < 12; ++i) {
    bar->nodes[static_cast<size_t>(i)] = _NODE{};
    bar->nodes[static_cast<size_t>(i)].number = i + 1;
  }
  for (int32_t e = 0; e < 2; ++e) {
    const int32_t a = 4 * e, b = 4 * (e + 1);
    const int32_t order[8] = {a, b, b + 1, a + 1, a + 3, b + 3, b + 2, a + 2};
    for (int32_t k = 0; k < 8; ++k) bar->links[static_cast<size_t>(8 * e + k)] = &bar->nodes[static_cast<size_t>(order[k])];
    _V_ELEMENT& v = bar->elements[static_cast<size_t>(e)];
    v = _V_ELEMENT{};
    v.number = 101 + e;
    v.type = v_element_types[HEXA_N8E12];
    v.nodes = &bar->links[static_cast<size_t>(8 * e)];
    v.volume = 1.0;
    v.material.property = &mat_properties[0];
  }
}

void make_materials() {
  create_material_table(1);
  _MAT_PROPERTY& m = mat_properties[0];
  m.mat_id = 1;
  m.conductivity = QVX_CALLOC(_PROPERTY_TENSOR, 1);
  m.conductivity->value_type = PROPERTY_REAL;
  m.temperature_flags = MAT_TEMPERATURE_SIGMA;
  m.sigma_curve_link = QVX_CALLOC(_SIGMA_CURVE_LINK, 1);
  m.sigma_curve_link->id = 7;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  fuzz_element_library_for(1);
  analysis_type = {};
  analysis_type.analysis_temp_depend = 1;
  input_release_number = 12.0;
  make_materials();
  Bar bar;
  make_bar(&bar);
  const int32_t which = size > 0 ? data[0] % 3 : 0;
  const uint8_t* text = size > 0 ? data + 1 : data;
  const size_t length = size > 0 ? size - 1 : 0;
  static const char* const names[3] = {"temperature.dat", "temperature.bdf", "temperature"};
  fuzz_write_file("temperature.dat", nullptr, 0);
  // Only the file picked is there; "temperature.dat" is tried first.
  std::remove((fuzz_folder() + "temperature.dat").c_str());
  std::remove((fuzz_folder() + "temperature.bdf").c_str());
  fuzz_write_file(names[which], text, length);
  fuzz_outcome([&] {
    if (which == 2) {
      read_temperature_file(2, bar.elements.data());
    } else {
      init_element_temperatures(2, bar.elements.data(), 12, bar.nodes.data());
      set_initial_element_temperatures();
    }
    for (double t : {-1.0, 0.0, 0.5, 1e6}) {
      interpolate_temperatures_in_time(t);
      for (const _V_ELEMENT& e : bar.elements) (void)element_temperature(&e);
    }
  });
  free_temperature_tables();
  close_temperature_file();
  free_material_tables();
  analysis_type = {};
  fuzz_clear_check();
  return 0;
}
