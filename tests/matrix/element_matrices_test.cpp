// Element matrices: the curl-curl matrix annihilates discrete gradients,
// conductivity matrices are symmetric positive (semi)definite, volumes are
// exact and positive, and the tetrahedron matches its closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fem/element_fixture.h"
#include "fem/element_geometry.h"
#include "matrix/element_matrices.h"
#include "matrix/matrix_services.h"

namespace {

const double A[9] = {1.2, 0.1, 0.0, 0.2, 1.0, 0.3, 0.0, -0.1, 1.9};
const double NU[9] = {3.0, 0.5, 0.0, 0.5, 2.0, 0.2, 0.0, 0.2, 1.5};
const double SIGMA[9] = {5.0, 1.0, 0.0, 1.0, 4.0, 0.5, 0.0, 0.5, 2.0};
const double IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

MY_POINT affine(const double* r) {
  return MY_POINT{A[0] * r[0] + A[1] * r[1] + A[2] * r[2] + 5, A[3] * r[0] + A[4] * r[1] + A[5] * r[2] - 1,
                  A[6] * r[0] + A[7] * r[1] + A[8] * r[2] + 2};
}

std::vector<double> unpack(const std::vector<double>& packed, int n) {
  std::vector<double> d(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) d[i * n + j] = d[j * n + i] = packed[packed_index(i, j)];
  return d;
}

std::vector<double> multiply(const std::vector<double>& M, const std::vector<double>& x) {
  const size_t n = x.size();
  std::vector<double> y(n, 0.0);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) y[i] += M[i * n + j] * x[j];
  return y;
}

double norm(const std::vector<double>& x) {
  double s = 0;
  for (double v : x) s += v * v;
  return std::sqrt(s);
}

// Cholesky of a dense SPD matrix; false when a pivot is not positive.
bool cholesky(std::vector<double> M, int n) {
  for (int j = 0; j < n; ++j) {
    double d = M[j * n + j];
    for (int k = 0; k < j; ++k) d -= M[j * n + k] * M[j * n + k];
    if (!(d > 0)) return false;
    d = std::sqrt(d);
    M[j * n + j] = d;
    for (int i = j + 1; i < n; ++i) {
      double s = M[i * n + j];
      for (int k = 0; k < j; ++k) s -= M[i * n + k] * M[j * n + k];
      M[i * n + j] = s / d;
    }
  }
  return true;
}

// Solves M x = b by Gaussian elimination with partial pivoting.
std::vector<double> solve(std::vector<double> M, std::vector<double> b) {
  const int n = static_cast<int>(b.size());
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(M[i * n + k]) > std::fabs(M[p * n + k])) p = i;
    for (int j = 0; j < n; ++j) std::swap(M[k * n + j], M[p * n + j]);
    std::swap(b[k], b[p]);
    for (int i = k + 1; i < n; ++i) {
      const double f = M[i * n + k] / M[k * n + k];
      for (int j = k; j < n; ++j) M[i * n + j] -= f * M[k * n + j];
      b[i] -= f * b[k];
    }
  }
  std::vector<double> x(n);
  for (int i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int j = i + 1; j < n; ++j) s -= M[i * n + j] * x[j];
    x[i] = s / M[i * n + i];
  }
  return x;
}

bool first_order_edges(const _V_ELEMENT_TYPE* t) {
  return t->index != TETRA_N10E18 && t->index != TETRA_N10E24 && t->index != HEXA_N20E36 &&
         t->index != HEXA_N27E54;
}

}  // namespace

class ElementMatrices : public ElementLibraryTest {};

// For every type with edge unknowns: the L2 projection x of grad phi onto the
// edge functions (phi linear, so the projection is exact) satisfies H x = 0;
// for first-order edges x is also the plain difference of the end values.
TEST_F(ElementMatrices, CurlCurlAnnihilatesGradientsOnEveryEdgeType) {
  for (int i = 0; i < v_element_type_count; i++) {
    _V_ELEMENT_TYPE* type = v_element_types[i];
    const int ne = type->edge_count, nn = type->node_count;
    if (ne == 0) continue;
    TestElement te(type, affine);
    std::vector<double> H(ELEMENT_H_BUFFER), M(ELEMENT_C_BUFFER);
    _ELEMENT_TENSORS t{};
    t.nu = NU;
    t.sigma = IDENTITY;
    t.with_nodes = true;
    const double volume = integrate_element_matrices(&te.element, t, H.data(), nullptr, M.data(), nullptr,
                                                     nullptr, nullptr);
    EXPECT_GT(volume, 0.0) << type->name;
    // b_j = int W_j . grad phi = sum_k phi_k C(E+k, j), phi = 0.3x - 0.7y + 1.1z.
    std::vector<double> phi(nn), b(ne, 0.0);
    for (int k = 0; k < nn; ++k) {
      const MY_POINT& p = te.nodes[k].position;
      phi[k] = 0.3 * p.x - 0.7 * p.y + 1.1 * p.z;
      for (int j = 0; j < ne; ++j) b[j] += phi[k] * M[packed_index(ne + k, j)];
    }
    std::vector<double> mass = unpack(std::vector<double>(M.begin(), M.begin() + packed_size(ne)), ne);
    const bool face_lines = type->index == TETRA_N10E18 || type->index == TETRA_N10E24;
    EXPECT_TRUE(face_lines || cholesky(mass, ne)) << type->name;
    if (face_lines) {
      // The three face-line functions of a face sum to zero: the last of
      // each face is left out, which keeps the space.
      for (int r = ne - 12; r < ne; ++r)
        if ((r - (ne - 12)) % 3 == 2) {
          for (int c = 0; c < ne; ++c) mass[r * ne + c] = mass[c * ne + r] = r == c ? 1.0 : 0.0;
          b[r] = 0.0;
        }
      EXPECT_TRUE(cholesky(mass, ne));
    }
    const std::vector<double> x = solve(mass, b);
    const std::vector<double> Hd = unpack(H, ne);
    EXPECT_LT(norm(multiply(Hd, x)), 1e-10 * norm(Hd) * norm(x)) << type->name;
    if (first_order_edges(type)) {
      for (int e = 0; e < ne; ++e)
        EXPECT_NEAR(x[e], phi[type->edge_nodes[e][1] - 1] - phi[type->edge_nodes[e][0] - 1], 1e-10) << type->name;
      // K G = 0 for any vertex values.
      std::vector<double> g(ne);
      for (int e = 0; e < ne; ++e) g[e] = std::sin(3.0 * type->edge_nodes[e][1]) - std::sin(3.0 * type->edge_nodes[e][0]);  // 1-based node numbers
      EXPECT_LT(norm(multiply(Hd, g)), 1e-12 * norm(Hd) * norm(g)) << type->name;
    }
  }
}

// The conductivity matrix with node rows: the edge block is positive
// definite, the whole matrix positive semidefinite with (grad phi, -phi) in
// its kernel (the current sigma (A + grad phi) of a pure gradient vanishes).
TEST_F(ElementMatrices, ConductivityMatrixIsPositiveWithTheGaugeKernel) {
  for (int index : {HEXA_N8E12, PRISM_N6E9, TETRA_N4E6, PYRAMID_N5E8}) {
    _V_ELEMENT_TYPE* type = v_element_types[index];
    const int ne = type->edge_count, nn = type->node_count;
    TestElement te(type, affine);
    std::vector<double> C(ELEMENT_C_BUFFER);
    _ELEMENT_TENSORS t{};
    t.sigma = SIGMA;
    t.with_nodes = true;
    integrate_element_matrices(&te.element, t, nullptr, nullptr, C.data(), nullptr, nullptr, nullptr);
    const std::vector<double> full = unpack(C, ne + nn);
    std::vector<double> edge_block(static_cast<size_t>(ne) * ne);
    for (int r = 0; r < ne; ++r)
      for (int c = 0; c < ne; ++c) edge_block[r * ne + c] = full[r * (ne + nn) + c];
    EXPECT_TRUE(cholesky(edge_block, ne)) << type->name;
    std::vector<double> v(ne + nn);
    for (int k = 0; k < nn; ++k) v[ne + k] = -std::cos(1.7 * k);
    for (int e = 0; e < ne; ++e) v[e] = -(v[ne + type->edge_nodes[e][1] - 1] - v[ne + type->edge_nodes[e][0] - 1]);
    EXPECT_LT(norm(multiply(full, v)), 1e-12 * norm(full) * norm(v)) << type->name;
  }
}

// The lowest-order tetrahedron in closed form: curl W_ab = 2 grad l_a x
// grad l_b, constant, so H_ij = V curl W_i . nu curl W_j.
TEST_F(ElementMatrices, TetrahedronCurlCurlMatchesClosedForm) {
  _V_ELEMENT_TYPE* type = v_element_types[TETRA_N4E6];
  TestElement te(type, affine);
  std::vector<double> H(ELEMENT_H_BUFFER);
  _ELEMENT_TENSORS t{};
  t.nu = NU;
  const double volume = integrate_element_matrices(&te.element, t, H.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
  // Barycentric gradients: rows of the inverse of [x1-x0, x2-x0, x3-x0].
  const MY_POINT* p[4] = {&te.nodes[0].position, &te.nodes[1].position, &te.nodes[2].position, &te.nodes[3].position};
  double J[9], K[9];
  for (int c = 0; c < 3; ++c) {
    J[0 * 3 + c] = p[c + 1]->x - p[0]->x;
    J[1 * 3 + c] = p[c + 1]->y - p[0]->y;
    J[2 * 3 + c] = p[c + 1]->z - p[0]->z;
  }
  const double det = invert_3x3(J, K);
  EXPECT_NEAR(volume, std::fabs(det) / 6.0, 1e-12);
  MY_POINT grad[4];
  for (int k = 1; k < 4; ++k) grad[k] = {K[(k - 1) * 3], K[(k - 1) * 3 + 1], K[(k - 1) * 3 + 2]};
  grad[0] = {-(grad[1].x + grad[2].x + grad[3].x), -(grad[1].y + grad[2].y + grad[3].y),
             -(grad[1].z + grad[2].z + grad[3].z)};
  MY_POINT curl[6];
  for (int e = 0; e < 6; ++e) {
    const MY_POINT& a = grad[type->edge_nodes[e][0] - 1];
    const MY_POINT& b = grad[type->edge_nodes[e][1] - 1];
    curl[e] = {2 * (a.y * b.z - a.z * b.y), 2 * (a.z * b.x - a.x * b.z), 2 * (a.x * b.y - a.y * b.x)};
  }
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j <= i; ++j) {
      const MY_POINT s = {NU[0] * curl[i].x + NU[1] * curl[i].y + NU[2] * curl[i].z,
                          NU[3] * curl[i].x + NU[4] * curl[i].y + NU[5] * curl[i].z,
                          NU[6] * curl[i].x + NU[7] * curl[i].y + NU[8] * curl[i].z};
      const double expected = volume * (curl[j].x * s.x + curl[j].y * s.y + curl[j].z * s.z);
      EXPECT_NEAR(H[packed_index(i, j)], expected, 1e-10 * std::fabs(H[0])) << i << " " << j;
    }
}

// The nodal matrix of a ten-node tetrahedron has the quadratic gradients
// integrated: its rows sum to zero (constants are in the kernel) and phi =
// x^2 gives phi^T M phi = -int |grad x^2|^2 / mu0 = -int 4x^2 / mu0.
TEST_F(ElementMatrices, TenNodeTetrahedronNodalMatrixIsIntegrated) {
  _V_ELEMENT_TYPE* type = v_element_types[TETRA_N10E6];
  auto unit = [](const double* r) { return MY_POINT{r[0], r[1], r[2]}; };
  TestElement te(type, unit);
  std::vector<double> M(ELEMENT_Q_BUFFER);
  int32_t n = 0;
  ASSERT_EQ(v_element_node_matrix(&te.element, M.data(), &n), 1);
  EXPECT_EQ(n, 55);
  EXPECT_NEAR(te.element.volume, 1.0 / 6.0, 1e-14);
  const std::vector<double> D = unpack(M, 10);
  std::vector<double> ones(10, 1.0), phi(10);
  EXPECT_LT(norm(multiply(D, ones)), 1e-9 * norm(D));
  for (int k = 0; k < 10; ++k) phi[k] = te.nodes[k].position.x * te.nodes[k].position.x;
  const std::vector<double> Mphi = multiply(D, phi);
  double energy = 0;
  for (int k = 0; k < 10; ++k) energy += phi[k] * Mphi[k];
  // int_T 4 x^2 over the unit tetrahedron = 4 / 60.
  EXPECT_NEAR(energy, -(4.0 / 60.0) / (4e-07 * 3.141592653589793), 1e-6 * std::fabs(energy));
}

namespace {
int32_t material_seven(const _V_ELEMENT*) { return 7; }
bool linear_nu(const _V_ELEMENT*, double nu[9], double nu_imag[9]) {
  for (int k = 0; k < 9; ++k) nu[k] = NU[k], nu_imag[k] = 0.0;
  return true;
}
bool no_tensor(const _V_ELEMENT*, double*) { return false; }
bool no_tensor_pair(const _V_ELEMENT*, double*, double*) { return false; }
bool not_deforming(const _V_ELEMENT*) { return false; }
}  // namespace

// A collapsed, inverted or undefined element is reported with its number and
// material; only a non-zero volume lists the nodes. The routine returns 0.
TEST_F(ElementMatrices, BadVolumesAreReportedAndRefused) {
  const _MATRIX_MATERIAL_QUERIES saved = matrix_material_queries;
  matrix_material_queries = {material_seven, linear_nu, no_tensor, no_tensor_pair, not_deforming};
  const double nan = std::nan("");
  struct Case {
    double scale;
    const char* word;
    bool nodes;
  };
  for (const Case& c : {Case{0.0, "zero", false}, Case{-1.0, "negative", true}, Case{nan, "not a number", true}}) {
    _V_ELEMENT_TYPE* type = v_element_types[TETRA_N4E6];
    TestElement te(type, [&](const double* r) { return MY_POINT{c.scale * r[0], r[1], r[2]}; });
    MY_POINT centre{0.1, 0.2, 0.3};
    te.element.number = 12;
    te.element.center = &centre;
    std::vector<double> H(ELEMENT_C_BUFFER), C(ELEMENT_C_BUFFER), E(ELEMENT_C_BUFFER), Q(ELEMENT_C_BUFFER),
        HI(ELEMENT_C_BUFFER), EI(ELEMENT_C_BUFFER);
    int32_t nH, nC, nE, nQ, nHI, nEI;
    EXPECT_EQ(v_element_matrices(&te.element, H.data(), C.data(), E.data(), Q.data(), HI.data(), EI.data(), &nH,
                                 &nC, &nE, &nQ, &nHI, &nEI),
              0)
        << c.word;
    const std::string expected = std::string("**** Volume of the element No. 12:(0.100000, 0.200000, 0.300000) is ") +
                                 c.word + " in Material ID = 7. ****\n";
    const std::string check = check_text();
    EXPECT_NE(check.find(expected), std::string::npos) << check;
    EXPECT_EQ(check.find(expected + " Node IDs =   1   2   3   4\n") != std::string::npos, c.nodes) << c.word;
  }
  matrix_material_queries = saved;
}
