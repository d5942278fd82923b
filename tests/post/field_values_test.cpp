// Field kernels against known answers: a uniform flux density B0 from the
// edge values of A = 1/2 B0 x r on every element type, its magnetic energy
// against 1/2 B0^2/mu V and against 1/2 x^T K x of the element matrix, and
// the largest flux-density increment.
#include "post/field_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fem/element_fixture.h"
#include "fem/element_geometry.h"
#include "fem/gauss_tables.h"
#include "matrix/element_matrices.h"
#include "post/element_energy.h"
#include "potential/node_potentials.h"
#include "potential/unknown_list.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"

namespace {

const double B0[3] = {0.3, -0.7, 1.1};

// A = 1/2 B0 x r.
void vector_potential(const MY_POINT& r, double A[3]) {
  A[0] = 0.5 * (B0[1] * r.z - B0[2] * r.y);
  A[1] = 0.5 * (B0[2] * r.x - B0[0] * r.z);
  A[2] = 0.5 * (B0[0] * r.y - B0[1] * r.x);
}

// A general affine map: stretched, sheared, turned and moved.
MY_POINT affine(const double* x) {
  return {0.02 + 0.011 * x[0] + 0.002 * x[1] - 0.001 * x[2],
          -0.01 + 0.001 * x[0] + 0.009 * x[1] + 0.002 * x[2],
          0.03 + 0.0015 * x[0] - 0.001 * x[1] + 0.013 * x[2]};
}

bool second_order_simplex(const _V_ELEMENT_TYPE* t) {
  return std::string(t->name) == "TETRA_N10E18" || std::string(t->name) == "TETRA_N10E24";
}

std::vector<double> solve_dense(std::vector<std::vector<double>> M, std::vector<double> b) {
  const size_t n = b.size();
  for (size_t c = 0; c < n; c++) {
    size_t p = c;
    for (size_t r = c + 1; r < n; r++)
      if (std::fabs(M[r][c]) > std::fabs(M[p][c])) p = r;
    std::swap(M[c], M[p]);
    std::swap(b[c], b[p]);
    for (size_t r = 0; r < n; r++) {
      if (r == c) continue;
      const double f = M[r][c] / M[c][c];
      for (size_t k = c; k < n; k++) M[r][k] -= f * M[c][k];
      b[r] -= f * b[c];
    }
  }
  for (size_t c = 0; c < n; c++) b[c] /= M[c][c];
  return b;
}

// One element of a type with its own edges, each with one unknown of its
// local number, all edges running as the element's.
struct FieldElement : TestElement {
  std::vector<_EDGE> edges;
  std::vector<_EDGE*> edge_ptrs;
  std::vector<double> x;

  explicit FieldElement(_V_ELEMENT_TYPE* type)
      : TestElement(type, affine), edges(type->edge_count), edge_ptrs(type->edge_count) {
    for (int k = 0; k < type->edge_count; k++) {
      edges[k] = _EDGE{};
      edges[k].number = k + 1;
      edges[k].start = node_ptrs[type->edge_nodes[k][0] - 1];
      edges[k].end = node_ptrs[type->edge_nodes[k][1] - 1];
      edges[k].unknowns = new_unknown_list(1);
      edges[k].unknowns->links[0] = {1.0, k + 1, A_EDGE};
      edge_ptrs[k] = &edges[k];
      element.edge_directions[k / 32] |= 1u << (k % 32);
    }
    element.edges = edge_ptrs.data();
    set_uniform_field();
  }

  // Edge moments of A: the line integrals along the (straight) edges. The
  // second-order simplex sets weigh their face lines by the moment matrix
  // of the basis, so there the values solve M x = g, the last line of each
  // face (the three sum to zero) left at 0.
  void set_uniform_field() {
    const _V_ELEMENT_TYPE* t = element.type;
    const int n = t->edge_count;
    std::vector<double> g(n);
    for (int k = 0; k < n; k++) {
      const MY_POINT p = edges[k].start->position, q = edges[k].end->position;
      const MY_POINT mid = {(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2};
      double A[3];
      vector_potential(mid, A);  // A is linear: the midpoint rule is exact
      g[k] = A[0] * (q.x - p.x) + A[1] * (q.y - p.y) + A[2] * (q.z - p.z);
    }
    x = g;
    if (!second_order_simplex(t)) return;
    const double identity_k[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const GAUSS_LEGENDRE_ROW& row = gauss_legendre_table[11];
    std::vector<std::vector<double>> M(n, std::vector<double>(n, 0.0));
    std::vector<MY_POINT> W(n);
    for (int j = 0; j < n; j++) {
      const double* p = t->node_coords[t->edge_nodes[j][0] - 1];
      const double* q = t->node_coords[t->edge_nodes[j][1] - 1];
      const double d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
      for (int gp = 0; gp < 12; gp++) {
        const double s = (1 + row.abscissae[gp]) / 2, w = row.weights[gp] / 2;
        t->edge_basis(p[0] + s * d[0], p[1] + s * d[1], p[2] + s * d[2], identity_k, W.data());
        for (int i = 0; i < n; i++) M[j][i] += w * (W[i].x * d[0] + W[i].y * d[1] + W[i].z * d[2]);
      }
    }
    const int lines = 12, corners = n - lines;
    for (int i = corners; i < n; i++)
      if ((i - corners) % 3 == 2) {
        for (int j = 0; j < n; j++) M[i][j] = M[j][i] = i == j ? 1.0 : 0.0;
        g[i] = 0.0;
      }
    x = solve_dense(M, g);
  }
};

class FieldValuesTest : public ElementLibraryTest {
 protected:
  void TearDown() override {
    solution = nullptr;
    free_unknown_list_pools();
    ElementLibraryTest::TearDown();
  }
};

TEST_F(FieldValuesTest, UniformFieldOnEveryElementType) {
  const double points[3][3] = {{0.1, 0.2, 0.3}, {0.25, 0.1, 0.05}, {-0.3, 0.4, 0.2}};
  for (int i = 0; i < v_element_type_count; i++) {
    _V_ELEMENT_TYPE* type = v_element_types[i];
    FieldElement f(type);
    solution = f.x.data();
    double B[3];
    element_B_from_values(&f.element, f.x.data(), B);
    for (int s = 0; s < 3; s++) EXPECT_NEAR(B[s], B0[s], 1e-10) << type->name << " centre";
    for (const auto& p : points) {
      // Keep the points inside the reference shapes of the simplices and pyramids.
      element_B_at_local_point(&f.element, std::fabs(p[0]) / 2, std::fabs(p[1]) / 2,
                               std::fabs(p[2]) / 2, B);
      for (int s = 0; s < 3; s++) EXPECT_NEAR(B[s], B0[s], 1e-10) << type->name;
    }
  }
}

// Energy of the uniform field: 1/2 B0^2/mu V for vacuum and for a linear
// material, and 1/2 x^T K x with the element's curl-curl matrix.
TEST_F(FieldValuesTest, MagneticEnergyOfAUniformField) {
  const double b2 = B0[0] * B0[0] + B0[1] * B0[1] + B0[2] * B0[2];
  _MAT_PROPERTY iron{};
  iron.magnetic = create_magnetic_property(MAGNETIC_LINEAR);
  static_cast<_PROPERTY_TENSOR*>(iron.magnetic->payload)->value = 500.0 * MU0;
  for (int i = 0; i < v_element_type_count; i++) {
    _V_ELEMENT_TYPE* type = v_element_types[i];
    FieldElement f(type);
    solution = f.x.data();
    const double nu[9] = {1 / MU0, 0, 0, 0, 1 / MU0, 0, 0, 0, 1 / MU0};
    _ELEMENT_TENSORS tensors{};
    tensors.nu = nu;
    std::vector<double> H(ELEMENT_H_BUFFER);
    const double volume =
        integrate_element_matrices(&f.element, tensors, H.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
    double W, Wc;
    element_magnetic_energy(&f.element, &W, &Wc);
    const double expected = 0.5 * b2 / MU0 * volume;
    EXPECT_NEAR(W, expected, 1e-9 * expected) << type->name;
    EXPECT_NEAR(Wc, expected, 1e-9 * expected) << type->name;
    double xKx = 0.0;
    const int n = type->edge_count;
    for (int r = 0; r < n; r++)
      for (int c = 0; c < n; c++)
        xKx += f.x[r] * H[packed_index(std::max(r, c), std::min(r, c))] * f.x[c];
    EXPECT_NEAR(W, 0.5 * xKx, 1e-9 * expected) << type->name;

    f.element.material.property = &iron;
    element_magnetic_energy(&f.element, &W, &Wc);
    EXPECT_NEAR(W, expected / 500.0, 1e-9 * expected / 500.0) << type->name;
  }
  free_magnetic_property(iron.magnetic);
  std::free(iron.magnetic);
}

TEST_F(FieldValuesTest, LargestIncrementAmongNonlinearElements) {
  _MAT_PROPERTY air{}, iron{};
  air.magnetic = create_magnetic_property(MAGNETIC_LINEAR);
  iron.magnetic = create_magnetic_property(MAGNETIC_BH_CURVE);
  _V_ELEMENT_TYPE* type = v_element_types[HEXA_N8E12];
  FieldElement a(type), b(type), c(type);
  a.element.material.property = &air;
  b.element.material.property = &iron;
  c.element.material.property = &iron;
  a.element.number = 1, b.element.number = 2, c.element.number = 3;
  for (double& v : c.x) v *= 2.0;  // 2 B0
  std::vector<_V_ELEMENT> elements = {a.element, b.element, c.element};
  // Each element reads its increment through its own edges' unknowns 1..12;
  // give c a vector of its own by scaling its links.
  for (auto& e : c.edges) e.unknowns->links[0].coefficient = 2.0;
  int32_t count = 0, element = 0;
  double max = 0.0;
  const double b0 = std::sqrt(B0[0] * B0[0] + B0[1] * B0[1] + B0[2] * B0[2]);
  max_delta_B(elements.data(), 3, b.x.data(), 0.5, 0.6 * b0, &count, &max, &element);
  EXPECT_NEAR(max, b0, 1e-12);  // 0.5 |2 B0| of element 3
  EXPECT_EQ(element, 3);
  EXPECT_EQ(count, 1);  // element 2 gives 0.5 b0 < 0.6 b0; air is not counted
  FILE* s = std::tmpfile();
  print_max_delta_B(s, count, 0.0, 0);
  std::rewind(s);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, s), nullptr);
  EXPECT_STREQ(line, "Max delta B = 0.0\n");
  std::fclose(s);
  for (_MAT_PROPERTY* m : {&air, &iron}) {
    free_magnetic_property(m->magnetic);
    std::free(m->magnetic);
  }
}

}  // namespace
