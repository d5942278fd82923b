// Assembly of H and C: against a dense reference built here, K G = 0 on an
// assembled mesh, the same result for 1 to 16 threads, and the element
// matrix files refusing foreign, stale and short content.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

#include "fem/element_fixture.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "matrix/assemble_matrices.h"
#include "matrix/calculate_element_matrices.h"
#include "matrix/element_matrices.h"
#include "matrix/element_matrix_file.h"
#include "matrix/matrix_services.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "support/tetra_mesh.h"

namespace {

const double NU[9] = {3.0, 0.5, 0.0, 0.5, 2.0, 0.2, 0.0, 0.2, 1.5};
const double SIGMA[9] = {5.0, 1.0, 0.0, 1.0, 4.0, 0.5, 0.0, 0.5, 2.0};

int32_t material_id(const _V_ELEMENT*) { return 1; }
bool linear(const _V_ELEMENT*, double nu[9], double nu_imag[9]) {
  for (int k = 0; k < 9; ++k) nu[k] = NU[k], nu_imag[k] = 0.0;
  return true;
}
bool conductor(const _V_ELEMENT*, double sigma[9]) {
  for (int k = 0; k < 9; ++k) sigma[k] = SIGMA[k];
  return true;
}
bool no_permittivity(const _V_ELEMENT*, double*, double*) { return false; }
bool rigid(const _V_ELEMENT*) { return false; }
int32_t yes(_V_MATERIAL_REF) { return 1; }
int32_t no(_V_MATERIAL_REF) { return 0; }

// Lower pattern with every pair of unknowns of each element (edges only).
_MATRIX_PROFILE* element_pattern(int32_t n) {
  std::vector<std::map<int32_t, bool>> rows(n);
  for (int32_t e = 0; e < no_v_elements; ++e)
    for (int32_t r = 0; r < 6; ++r)
      for (int32_t c = 0; c < 6; ++c) {
        const _UNKNOWN_LIST* a = v_elements[e].edges[r]->unknowns;
        const _UNKNOWN_LIST* b = v_elements[e].edges[c]->unknowns;
        for (uint32_t k = 0; k < a->count; ++k)
          for (uint32_t l = 0; l < b->count; ++l)
            if (b->links[l].unknown <= a->links[k].unknown) rows[a->links[k].unknown - 1][b->links[l].unknown] = true;
      }
  _MATRIX_PROFILE* p = create_matrix_profile(n);
  p->kind = PROFILE_LOWER;
  std::vector<int32_t> columns;
  for (int32_t i = 0; i < n; ++i) {
    rows[i][i + 1] = true;
    for (const auto& entry : rows[i]) columns.push_back(entry.first);
    p->row_start[i + 1] = static_cast<int32_t>(columns.size());
  }
  p->nnz = static_cast<int32_t>(columns.size());
  p->columns = static_cast<int32_t*>(std::calloc(columns.size(), sizeof(int32_t)));
  std::copy(columns.begin(), columns.end(), p->columns);
  return p;
}

}  // namespace

class Assembly : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    saved_ = matrix_material_queries;
    matrix_material_queries = {material_id, linear, conductor, no_permittivity, rigid};
    saved_mesh_ = mesh_settings.materials;
    mesh_settings.materials.has_conductivity = yes;
    mesh_settings.materials.has_permittivity = no;
    potential_without_phi = 1;
    element_h_matrices_file = new_file("element_h_matrices", 1);
    element_c_matrices_file = new_file("element_c_matrices", 1);
  }
  void TearDown() override {
    element_h_matrices_file = delete_file(element_h_matrices_file);
    element_c_matrices_file = delete_file(element_c_matrices_file);
    matrix_material_queries = saved_;
    mesh_settings.materials = saved_mesh_;
    potential_without_phi = 0;
    clear_tetra_mesh_view();
    free_unknown_list_pools();
    ElementLibraryTest::TearDown();
  }
  // Element matrices of the current view through the driver.
  void write_element_files() {
    _MESHED_MODEL model{};
    model.no_v_elements = no_v_elements;
    model.v_elements = v_elements;
    ASSERT_EQ(calculate_element_matrices(&model), 1);
  }
  // Spreads edge over its unknown and unknown second, half each.
  static void spread_over_two(_EDGE* edge, int32_t second) {
    edge->unknowns = grow_unknown_list(edge->unknowns, 1);
    edge->unknowns->links[0].coefficient = 0.5;
    edge->unknowns->links[1] = {0.5, second, A_EDGE};
  }
  // H of "element_h_matrices" on a team of threads.
  std::vector<double> assemble_h_on(const _MATRIX_PROFILE* p, int32_t threads) {
    open_file(element_h_matrices_file, "r");
    read_element_matrix_head(element_h_matrices_file, ELEMENT_MATRIX_H, no_v_elements);
    double* values = assemble_h_matrix_from(element_h_matrices_file, p, threads, nullptr);
    close_file(element_h_matrices_file);
    std::vector<double> out(values, values + p->nnz);
    std::free(values);
    return out;
  }
  TetraMesh mesh_;
  _MATRIX_MATERIAL_QUERIES saved_;
  _MESH_MATERIAL_QUERIES saved_mesh_;
};

// Two tetrahedra, one edge spread over two unknowns with coefficients 0.5
// and 0.5 and one edge linked twice to one unknown (a periodic image): the
// assembled lower triangle equals the dense sum of s_r s_c K(r, c) c_a c_b.
TEST_F(Assembly, TwoElementMatrixEqualsDenseReference) {
  build_tetra_mesh(&mesh_, 1, 1, 1, 0.5);
  no_v_elements = 2;
  const int32_t n = no_edges;
  _EDGE* shared = v_elements[0].edges[0];
  shared->unknowns = grow_unknown_list(shared->unknowns, 1);
  shared->unknowns->links[0].coefficient = 0.5;
  shared->unknowns->links[1] = {0.5, n, A_EDGE};
  _EDGE* twice = v_elements[1].edges[3];
  twice->unknowns = grow_unknown_list(twice->unknowns, 1);
  twice->unknowns->links[1] = twice->unknowns->links[0];
  twice->unknowns->links[0].coefficient = 0.25;
  twice->unknowns->links[1].coefficient = 0.75;
  write_element_files();

  std::vector<double> dense(static_cast<size_t>(n) * n, 0.0);
  std::vector<double> K(ELEMENT_H_BUFFER);
  for (int32_t e = 0; e < 2; ++e) {
    _ELEMENT_TENSORS t{};
    t.nu = NU;
    integrate_element_matrices(&v_elements[e], t, K.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 6; ++c) {
        const double s = (bit_test(v_elements[e].edge_directions, r) ? 1 : -1) *
                         (bit_test(v_elements[e].edge_directions, c) ? 1 : -1);
        const double k = K[packed_index(std::max(r, c), std::min(r, c))] * s;
        const _UNKNOWN_LIST* a = v_elements[e].edges[r]->unknowns;
        const _UNKNOWN_LIST* b = v_elements[e].edges[c]->unknowns;
        for (uint32_t i = 0; i < a->count; ++i)
          for (uint32_t j = 0; j < b->count; ++j)
            dense[(a->links[i].unknown - 1) * n + b->links[j].unknown - 1] +=
                k * a->links[i].coefficient * b->links[j].coefficient;
      }
  }
  _MATRIX_PROFILE* p = element_pattern(n);
  double* values = assemble_h_matrix(p, ELEMENT_MATRIX_H, nullptr);
  std::vector<double> assembled(dense.size(), 0.0);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = p->row_start[i]; k < p->row_start[i + 1]; ++k) {
      const int32_t j = p->columns[k] - 1;
      assembled[i * n + j] = assembled[j * n + i] = values[k];
    }
  double scale = 0;
  for (double v : dense) scale = std::max(scale, std::fabs(v));
  for (size_t k = 0; k < dense.size(); ++k) EXPECT_NEAR(assembled[k], dense[k], 1e-12 * scale) << k / n << " " << k % n;
  std::free(values);
  free_matrix_profile(&p);
}

// On a 3 x 3 x 3 grid the assembled curl-curl matrix maps every discrete
// gradient (end value minus start value of each edge) to zero, and the
// result is the same for every thread count, down to the last bit, also
// when the team is larger than the number of elements.
TEST_F(Assembly, AssembledCurlCurlAnnihilatesGradientsForAnyThreadCount) {
  build_tetra_mesh(&mesh_, 3, 3, 3, 0.1);
  write_element_files();
  _MATRIX_PROFILE* p = element_pattern(no_edges);
  open_file(element_h_matrices_file, "r");
  read_element_matrix_head(element_h_matrices_file, ELEMENT_MATRIX_H, no_v_elements);
  double* reference = assemble_h_matrix_from(element_h_matrices_file, p, 1, nullptr);
  close_file(element_h_matrices_file);
  std::vector<double> phi(no_nodes), x(no_edges), y(no_edges, 0.0);
  for (int32_t k = 0; k < no_nodes; ++k) phi[k] = std::sin(1.3 * k) + 0.1 * k;
  for (int32_t e = 0; e < no_edges; ++e)
    x[e] = phi[edges[e].end->number - 1] - phi[edges[e].start->number - 1];
  double scale = 0, xnorm = 0;
  for (int32_t i = 0; i < no_edges; ++i) {
    const int32_t d = p->row_start[i + 1] - 1;
    for (int32_t k = p->row_start[i]; k < d; ++k) {
      y[i] += reference[k] * x[p->columns[k] - 1];
      y[p->columns[k] - 1] += reference[k] * x[i];
    }
    y[i] += reference[d] * x[i];
    scale = std::max(scale, std::fabs(reference[d]));
    xnorm = std::max(xnorm, std::fabs(x[i]));
  }
  for (int32_t i = 0; i < no_edges; ++i) EXPECT_NEAR(y[i], 0.0, 1e-12 * scale * xnorm);

  for (int32_t threads : {2, 3, 16}) {
    const std::vector<double> values = assemble_h_on(p, threads);
    for (int32_t k = 0; k < p->nnz; ++k) ASSERT_EQ(values[k], reference[k]) << threads;
  }
  std::free(reference);
  free_matrix_profile(&p);
}

// Elements whose edges each carry one plain link are added by a shortcut
// over the edge table; the others by the walk over their lists. Both must
// give the bits of the walk alone (no edge table in view), on any team.
TEST_F(Assembly, ShortcutOfPlainEdgesGivesTheBitsOfTheListWalk) {
  build_tetra_mesh(&mesh_, 3, 3, 2, 0.1);
  const int32_t n = no_edges;
  // One edge over two unknowns, one given a coefficient of -1: the elements
  // holding them take the walk.
  spread_over_two(v_elements[7].edges[2], n);
  v_elements[20].edges[4]->unknowns->links[0].coefficient = -1.0;
  write_element_files();
  _MATRIX_PROFILE* p = element_pattern(n);
  _EDGE* const table = edges;
  edges = nullptr;
  const std::vector<double> walked = assemble_h_on(p, 1);
  edges = table;
  for (int32_t threads : {1, 4}) {
    const std::vector<double> values = assemble_h_on(p, threads);
    for (int32_t k = 0; k < p->nnz; ++k) ASSERT_EQ(values[k], walked[k]) << threads << " " << k;
  }
  free_matrix_profile(&p);
}

// The pattern gathered through the sole unknowns of plain edges, with one
// edge over two unknowns among them, is the pattern of every link pair, as
// it is without an edge table in view.
TEST_F(Assembly, PatternThroughSoleUnknownsHoldsEveryLinkPair) {
  build_tetra_mesh(&mesh_, 3, 2, 2, 0.1);
  const int32_t n = no_edges;
  spread_over_two(v_elements[11].edges[1], n);
  _MATRIX_PROFILE* reference = element_pattern(n);
  _EDGE* const table = edges;
  for (_EDGE* view : {table, static_cast<_EDGE*>(nullptr)}) {
    edges = view;
    _MATRIX_PROFILE* p = create_matrix_profile(n);
    p->kind = PROFILE_LOWER;
    build_matrix_profile(p);
    edges = table;
    ASSERT_EQ(p->nnz, reference->nnz);
    for (int32_t i = 0; i <= n; ++i) ASSERT_EQ(p->row_start[i], reference->row_start[i]) << i;
    for (int32_t k = 0; k < p->nnz; ++k) ASSERT_EQ(p->columns[k], reference->columns[k]) << k;
    free_matrix_profile(&p);
  }
  free_matrix_profile(&reference);
}

TEST_F(Assembly, FewerElementsThanThreadsAgreeWithSerial) {
  build_tetra_mesh(&mesh_, 1, 1, 1, 1.0);
  no_v_elements = 2;
  write_element_files();
  _MATRIX_PROFILE* p = element_pattern(no_edges);
  std::vector<double> first;
  for (int32_t threads : {1, 16}) {
    std::vector<double> values(p->nnz), upper(p->nnz);
    std::vector<int32_t> members(p->nnz);
    open_file(element_c_matrices_file, "r");
    read_element_matrix_head(element_c_matrices_file, ELEMENT_MATRIX_C, no_v_elements);
    assemble_c_matrix_from(element_c_matrices_file, p, values.data(), upper.data(), members.data(), threads);
    close_file(element_c_matrices_file);
    if (first.empty()) first = values;
    EXPECT_EQ(values, first);
    EXPECT_EQ(upper, values);  // a symmetric C seen through the asymmetric storage
  }
  free_matrix_profile(&p);
}

TEST_F(Assembly, ElementFilesRefuseForeignStaleAndShortContent) {
  build_tetra_mesh(&mesh_, 1, 1, 1, 1.0);
  write_element_files();
  _MATRIX_PROFILE* p = element_pattern(no_edges);
  const std::string whole = read_text_file(path("element_h_matrices"));
  auto failure = [&](int32_t kind, int32_t elements) {
    std::string message;
    open_file(element_h_matrices_file, "r");
    try {
      read_element_matrix_head(element_h_matrices_file, kind, elements);
      std::free(assemble_h_matrix_from(element_h_matrices_file, p, 4, nullptr));
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    close_file(element_h_matrices_file);
    return message;
  };
  EXPECT_EQ(failure(ELEMENT_MATRIX_H, no_v_elements), "");
  EXPECT_NE(failure(ELEMENT_MATRIX_C, no_v_elements).find("another kind"), std::string::npos);
  EXPECT_NE(failure(ELEMENT_MATRIX_H, no_v_elements + 1).find("another mesh"), std::string::npos);
  write_text_file(path("element_h_matrices"), whole.substr(0, whole.size() - 4));  // no section end
  EXPECT_NE(failure(ELEMENT_MATRIX_H, no_v_elements).find("section end"), std::string::npos);
  write_text_file(path("element_h_matrices"), whole.substr(0, whole.size() - 12));  // inside a record
  EXPECT_NE(failure(ELEMENT_MATRIX_H, no_v_elements).find("section end"), std::string::npos);
  std::string bad = whole;
  bad[16] = 99;  // first record numbers an element that does not exist
  write_text_file(path("element_h_matrices"), bad);
  EXPECT_NE(failure(ELEMENT_MATRIX_H, no_v_elements).find("unknown element"), std::string::npos);
  bad = whole;
  bad[20] = 100;  // first record longer than any element matrix of its element
  write_text_file(path("element_h_matrices"), bad);
  EXPECT_FALSE(failure(ELEMENT_MATRIX_H, no_v_elements).empty());
  write_text_file(path("element_h_matrices"), "");
  EXPECT_NE(failure(ELEMENT_MATRIX_H, no_v_elements).find("does not hold"), std::string::npos);
  free_matrix_profile(&p);
}
