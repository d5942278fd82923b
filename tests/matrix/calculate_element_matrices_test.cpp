// The element-matrix step on the job's threads: the work files are the same
// bytes for any thread count, and bad elements are reported in element order.
#include "matrix/calculate_element_matrices.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fem/element_fixture.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "io/thread_settings.h"
#include "matrix/element_matrices.h"
#include "matrix/element_matrix_file.h"
#include "matrix/matrix_services.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "support/job_fixture.h"
#include "support/tetra_mesh.h"

namespace {

int32_t material_id(const _V_ELEMENT*) { return 1; }
// A reluctivity and a conductivity that vary from element to element, so
// that records written out of order would differ.
bool linear(const _V_ELEMENT* e, double nu[9], double nu_imag[9]) {
  for (int k = 0; k < 9; ++k) nu[k] = nu_imag[k] = 0.0;
  nu[0] = nu[4] = nu[8] = 1.0 + 0.01 * e->number;
  return true;
}
bool conductor(const _V_ELEMENT* e, double sigma[9]) {
  for (int k = 0; k < 9; ++k) sigma[k] = 0.0;
  sigma[0] = sigma[4] = sigma[8] = 2.0 + 0.03 * e->number;
  return true;
}
bool no_permittivity(const _V_ELEMENT*, double*, double*) { return false; }
bool rigid(const _V_ELEMENT*) { return false; }
int32_t yes(_V_MATERIAL_REF) { return 1; }
int32_t no(_V_MATERIAL_REF) { return 0; }

class ElementMatrixStep : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    saved_ = matrix_material_queries;
    matrix_material_queries = {material_id, linear, conductor, no_permittivity, rigid};
    saved_mesh_ = mesh_settings.materials;
    mesh_settings.materials.has_conductivity = yes;
    mesh_settings.materials.has_permittivity = no;
    element_h_matrices_file = new_file("element_h_matrices", 1);
    element_c_matrices_file = new_file("element_c_matrices", 1);
    saved_threads_ = parallel_threads;
    build_tetra_mesh(&mesh_, 4, 3, 3, 0.25);  // 216 elements
    model_.no_v_elements = no_v_elements;
    model_.v_elements = v_elements;
  }
  void TearDown() override {
    parallel_threads = saved_threads_;
    element_h_matrices_file = delete_file(element_h_matrices_file);
    element_c_matrices_file = delete_file(element_c_matrices_file);
    matrix_material_queries = saved_;
    mesh_settings.materials = saved_mesh_;
    clear_tetra_mesh_view();
    free_unknown_list_pools();
    ElementLibraryTest::TearDown();
  }
  // The two files after a run on threads threads; result the step's.
  std::pair<std::string, std::string> run(int32_t threads, int32_t* result) {
    parallel_threads = threads;
    *result = calculate_element_matrices(&model_);
    return {read_text_file(path("element_h_matrices")), read_text_file(path("element_c_matrices"))};
  }
  TetraMesh mesh_;
  _MESHED_MODEL model_{};
  _MATRIX_MATERIAL_QUERIES saved_;
  _MESH_MATERIAL_QUERIES saved_mesh_;
  int32_t saved_threads_ = 1;
};

TEST_F(ElementMatrixStep, FilesAreTheSameBytesForAnyThreadCount) {
  int32_t result = 0;
  const auto serial = run(1, &result);
  ASSERT_EQ(result, 1);
  ASSERT_GT(serial.first.size(), 216u * 21 * 8);
  for (int32_t threads : {2, 7, 16}) {
    const auto parallel = run(threads, &result);
    ASSERT_EQ(result, 1);
    EXPECT_TRUE(parallel.first == serial.first) << threads << " threads, element_h_matrices";
    EXPECT_TRUE(parallel.second == serial.second) << threads << " threads, element_c_matrices";
  }
}

// Turned inside out, two elements far apart in the table (and so on
// different threads) have negative volumes: both are reported, in element
// order, and the step fails.
TEST_F(ElementMatrixStep, BadElementsAreReportedInElementOrder) {
  for (int32_t bad : {200, 3}) std::swap(v_elements[bad].nodes[0], v_elements[bad].nodes[1]);
  int32_t result = 1;
  run(7, &result);
  EXPECT_EQ(result, 0);
  const std::string text = stderr_text();
  const std::string first =
      "**** Volume of the element No. " + std::to_string(v_elements[3].number) + " ";
  const std::string second =
      "**** Volume of the element No. " + std::to_string(v_elements[200].number) + " ";
  ASSERT_NE(text.find(first), std::string::npos) << text;
  ASSERT_NE(text.find(second), std::string::npos) << text;
  EXPECT_LT(text.find(first), text.find(second));
  EXPECT_NE(text.find("is negative"), std::string::npos);
}


// A mesh of many batches: each batch is written on a helper thread while the
// team computes the next one into the other buffers. Every record comes in
// element order and holds what the element routine gives for that element
// (elements at the batch seams too), on one thread and on several.
TEST_F(ElementMatrixStep, ManyBatchesAreWrittenInElementOrder) {
  clear_tetra_mesh_view();
  build_tetra_mesh(&mesh_, 24, 16, 12, 0.05);  // 27648 elements
  model_.no_v_elements = no_v_elements;
  model_.v_elements = v_elements;
  const int32_t n = no_v_elements;
  std::vector<double> h(ELEMENT_H_BUFFER), c(ELEMENT_C_BUFFER), e(ELEMENT_C_BUFFER), q(ELEMENT_Q_BUFFER),
      hi(ELEMENT_C_BUFFER), ei(ELEMENT_C_BUFFER), record(ELEMENT_H_BUFFER);
  std::string serial;
  for (int32_t threads : {1, 3}) {
    int32_t result = 0;
    const auto files = run(threads, &result);
    ASSERT_EQ(result, 1);
    if (threads == 1) serial = files.first;
    EXPECT_TRUE(files.first == serial) << threads << " threads";
    open_file(element_h_matrices_file, "r");
    read_element_matrix_head(element_h_matrices_file, ELEMENT_MATRIX_H, n);
    int32_t expected = 0, number = 0, count = 0;
    while (read_element_matrix_record(element_h_matrices_file, n, record.data(), ELEMENT_H_BUFFER, &number,
                                      &count)) {
      ASSERT_EQ(number, ++expected) << threads << " threads";
      if (number % 4831 != 1 && number != n) continue;
      _V_ELEMENT* element = &v_elements[number - 1];
      int32_t nh = 0, nc = 0, ne = 0, nq = 0, nhi = 0, nei = 0;
      ASSERT_TRUE(element->type->element_matrices(element, h.data(), c.data(), e.data(), q.data(), hi.data(),
                                                  ei.data(), &nh, &nc, &ne, &nq, &nhi, &nei));
      ASSERT_EQ(count, nh);
      for (int32_t k = 0; k < nh; ++k) ASSERT_EQ(record[k], h[k]) << "element " << number << ", value " << k;
    }
    EXPECT_EQ(expected, n);
    close_file(element_h_matrices_file);
  }
}

}  // namespace
