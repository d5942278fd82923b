// The bar fixture of the temperature tests.
#include "temperature_fixture.h"

#include "basic/allocation.h"
#include "property/temperature_depend/temperature_dependent_nonlinear.h"
#include "property/temperature_depend/temperature_file.h"

// Prepares the global tables the temperature code reads and builds a small mesh by hand to run it
// on. make_bar stores addresses of entries in mat_properties, so make_materials has to run first
// whenever a material index is not negative. TearDown releases the tables and clears the analysis
// flags, so one test's settings do not reach the next.
void TemperatureTest::SetUp() {
  ControlInputTest::SetUp();
  create_gauss_integration(3, 7, 5);
  set_v_element_types(1, 1, 0);
  analysis_type = _ANALYSIS_TYPE{};
  analysis_type.analysis_transient = 1;
  analysis_type.analysis_temp_depend = 1;
}

// The base class goes last here because it goes first in SetUp, so its state outlasts everything
// released above it.
void TemperatureTest::TearDown() {
  free_temperature_tables();
  close_temperature_file();
  free_sigma_curves();
  free_tdep_bh_curves();
  free_material_tables();
  analysis_type = _ANALYSIS_TYPE{};
  free_v_element_types();
  free_gauss_integration();
  ControlInputTest::TearDown();
}

void TemperatureTest::make_materials() {
  create_material_table(2);
  _MAT_PROPERTY& conductor = mat_properties[0];
  conductor.mat_id = 1;
  conductor.conductivity = QVX_CALLOC(_PROPERTY_TENSOR, 1);
  conductor.conductivity->value_type = PROPERTY_REAL;
  conductor.conductivity->value = 1.0;
  conductor.temperature_flags = MAT_TEMPERATURE_SIGMA;
  conductor.sigma_curve_link = QVX_CALLOC(_SIGMA_CURVE_LINK, 1);
  conductor.sigma_curve_link->id = 7;
  mat_properties[1].mat_id = 2;
}

void TemperatureTest::make_bar(const std::vector<int32_t>& materials) {
  const size_t n = materials.size();
  _V_ELEMENT_TYPE* type = v_element_types[HEXA_N8E12];
  nodes_.assign(4 * (n + 1), _NODE{});
  for (size_t i = 0; i <= n; ++i)
    for (int32_t k = 0; k < 4; ++k) {
      _NODE& node = nodes_[4 * i + static_cast<size_t>(k)];
      node.number = static_cast<int32_t>(4 * i) + k + 1;
      node.position = {static_cast<double>(i), (k == 1 || k == 2) ? 1.0 : 0.0, k >= 2 ? 1.0 : 0.0};
    }
  elements_.assign(n, _V_ELEMENT{});
  element_nodes_.assign(n, std::vector<_NODE*>(8));
  for (size_t i = 0; i < n; ++i) {
    // Reference order of the hexahedron: the face x = i, then x = i + 1.
    const size_t a = 4 * i, b = 4 * (i + 1);
    // For i = 0 this gives node numbers 1, 5, 6, 2 at z = 0 and then 4, 8, 7, 3 above them at z =
    // 1.
    const size_t order[8] = {a, b, b + 1, a + 1, a + 3, b + 3, b + 2, a + 2};
    // The elements point into nodes_, so nodes_ must not be resized until make_bar rebuilds both.
    for (int32_t k = 0; k < 8; ++k) element_nodes_[i][static_cast<size_t>(k)] = &nodes_[order[k]];
    _V_ELEMENT& e = elements_[i];
    e.number = 101 + static_cast<int32_t>(i);
    e.type = type;
    e.nodes = element_nodes_[i].data();
    e.volume = 1.0;
    e.material.property = materials[i] >= 0 ? &mat_properties[materials[i]] : nullptr;
  }
}
