// Edge bases of every type: tangential moments along the edges, curls against
// finite differences, the mapping by K, and the exact-sequence property.
#include "fem/edge_basis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "element_fixture.h"
#include "fem/gauss_tables.h"

namespace {

// Checks the edge functions of every registered volume and surface element type against properties
// they must have, with no stored reference data except a few point values. A small wrapper gives
// volume and surface types one interface, so that the same loops run over both and receive
// functions and curls as 3-vectors. The line moments along the element edges are the central
// quantity: they are tested directly, and the gradient test solves a linear system built from
// them. Passing this identity array as the inverse Jacobian makes the volume routines return
// values on the reference element. The element types must be registered before the list of bases
// is built, which the shared fixture does ahead of each test.
const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Reference basis of a volume or surface type at x as 3-vectors.
struct Basis {
  // One of v and s is set and the other is null; v is tested first, so the accessors fall through
  // to s only for surface types.
  const _V_ELEMENT_TYPE* v = nullptr;
  const _S_ELEMENT_TYPE* s = nullptr;
  int edges() const { return v ? v->edge_count : s->edge_count; }
  int dimension() const { return v ? 3 : 2; }
  const int32_t (*edge_nodes() const)[2] { return v ? v->edge_nodes : s->edge_nodes; }
  // Takes a zero-based index, while the edge_nodes tables count from 1, so callers subtract 1.
  // Surface nodes get z = 0, which lets the moment integral use three components for both kinds.
  std::vector<double> node(int i) const {
    if (v) return {v->node_coords[i][0], v->node_coords[i][1], v->node_coords[i][2]};
    return {s->node_coords[i][0], s->node_coords[i][1], 0.0};
  }
  std::vector<MY_POINT> values(const double* x) const {
    std::vector<MY_POINT> W(edges());
    if (v) {
      v->edge_basis(x[0], x[1], x[2], identity, W.data());
    } else {
      // Surface functions arrive as packed pairs: function e occupies w[2 * e] and w[2 * e + 1].
      std::vector<double> w(2 * edges());
      s->edge_basis(x[0], x[1], w.data());
      for (int e = 0; e < edges(); e++) W[e] = {w[2 * e], w[2 * e + 1], 0.0};
    }
    return W;
  }
  // Curls; surface curls are put in the z component.
  std::vector<MY_POINT> curls(const double* x) const {
    std::vector<MY_POINT> C(edges());
    if (v) {
      v->edge_curls(x[0], x[1], x[2], identity, C.data());
    } else {
      std::vector<double> c(edges());
      s->edge_curls(x[0], x[1], c.data());
      for (int e = 0; e < edges(); e++) C[e] = {0.0, 0.0, c[e]};
    }
    return C;
  }
  const char* name() const { return v ? v->name : s->name; }
};

// Volume types come first, then surface types, each in registration order. The list holds pointers
// into the type library, so it must not outlive the registered types.
std::vector<Basis> all_bases() {
  std::vector<Basis> list;
  for (int i = 0; i < v_element_type_count; i++) list.push_back({v_element_types[i], nullptr});
  for (int i = 0; i < s_element_type_count; i++) list.push_back({nullptr, s_element_types[i]});
  return list;
}

// M[j][i] = tangential integral of function i along edge j (start -> end).
std::vector<std::vector<double>> moment_matrix(const Basis& b) {
  const int n = b.edges();
  // The row at index 11 is used with 12 points. A Gauss-Legendre rule of that size integrates
  // polynomials up to degree 23 exactly, so quadrature error does not blur the 1e-13 checks.
  const GAUSS_LEGENDRE_ROW& row = gauss_legendre_table[11];
  std::vector<std::vector<double>> M(n, std::vector<double>(n, 0.0));
  for (int j = 0; j < n; j++) {
    const auto p = b.node(b.edge_nodes()[j][0] - 1), q = b.node(b.edge_nodes()[j][1] - 1);
    // t is left unnormalised on purpose: with x = p + s t and s in [0, 1], the line element is t
    // ds, so W . t already contains the edge length.
    const double t[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    for (int g = 0; g < 12; g++) {
      // Moves the rule from [-1, 1] to [0, 1]: an abscissa of 0 becomes s = 0.5, and halving the
      // weights makes them sum to 1 instead of 2.
      const double s = (1 + row.abscissae[g]) / 2, w = row.weights[g] / 2;
      const double x[3] = {p[0] + s * t[0], p[1] + s * t[1], p[2] + s * t[2]};
      const auto W = b.values(x);
      for (int i = 0; i < n; i++) M[j][i] += w * (W[i].x * t[0] + W[i].y * t[1] + W[i].z * t[2]);
    }
  }
  return M;
}

// Recognises by name the sets whose last functions belong to lines on the faces. Their moment
// matrix is not the identity, so both the moment test and the gradient test treat them separately.
bool second_order_simplex(const Basis& b) {
  const char* names[] = {"TETRA_N10E18", "TETRA_N10E24", "TRIANGLE_N6E6", "TRIANGLE_N6E9"};
  for (const char* n : names)
    if (std::string(b.name()) == n) return true;
  return false;
}

using EdgeBasis = ElementLibraryTest;

// Each function should have moment 1 along its own edge and 0 along the others, which makes the
// moment matrix the identity. The second-order simplex sets satisfy this only on the rows of their
// corner edges, so their remaining rows get weaker conditions.
TEST_F(EdgeBasis, TangentialMomentsAlongTheEdges) {
  for (const Basis& b : all_bases()) {
    const auto M = moment_matrix(b);
    const int n = b.edges();
    if (!second_order_simplex(b)) {
      for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
          EXPECT_NEAR(M[j][i], i == j ? 1.0 : 0.0, 1e-13)
              << b.name() << " f" << i + 1 << " e" << j + 1;
      continue;
    }
    // Corner or half edges come first, then the face lines (3 per face).
    const int lines = b.v ? 12 : 3, corners = n - lines;
    // The columns run over all n functions, so this also requires the face-line functions to have
    // no moment along the corner edges.
    for (int j = 0; j < corners; j++)
      for (int i = 0; i < n; i++) EXPECT_NEAR(M[j][i], i == j ? 1.0 : 0.0, 1e-13) << b.name();
    for (int i = corners; i < n; i++) {
      EXPECT_NEAR(M[i][i], 0.5, 1e-13) << b.name();
      double row = 0;  // 1/2 on its own line, -1/4 on the two others of its face
      // The sum covers the face lines of all faces, so 1/2 - 1/4 - 1/4 gives 0 only if the
      // contributions from other faces cancel or vanish as well. The two values of -1/4 are not
      // tested one by one.
      for (int j = corners; j < n; j++) row += M[j][i];
      EXPECT_NEAR(row, 0.0, 1e-13) << b.name();
    }
  }
}

// Uses central differences of the basis values as an independent source for the curls. Their
// truncation error falls with h * h = 1e-12 and rounding contributes roughly 1e-16 / 1e-6 = 1e-10,
// so a tolerance of 1e-8 leaves room for both.
TEST_F(EdgeBasis, CurlsAgreeWithFiniteDifferences) {
  const double points[3][3] = {{0.15, 0.2, 0.3}, {0.3, 0.1, -0.4}, {0.05, 0.6, 0.1}};
  for (const Basis& b : all_bases()) {
    for (const auto& x : points) {
      const auto C = b.curls(x);
      const double h = 1e-6;
      // Indexed first by the direction of differentiation, then by edge. For surface types dW[2]
      // stays empty, because the loop below stops at dimension() = 2.
      std::vector<std::vector<MY_POINT>> dW(3);  // dW/dx_s
      for (int s = 0; s < b.dimension(); s++) {
        double xp[3] = {x[0], x[1], x[2]}, xm[3] = {x[0], x[1], x[2]};
        xp[s] += h;
        xm[s] -= h;
        const auto Wp = b.values(xp), Wm = b.values(xm);
        dW[s].resize(b.edges());
        for (int e = 0; e < b.edges(); e++)
          dW[s][e] = {(Wp[e].x - Wm[e].x) / (2 * h), (Wp[e].y - Wm[e].y) / (2 * h),
                      (Wp[e].z - Wm[e].z) / (2 * h)};
      }
      for (int e = 0; e < b.edges(); e++) {
        // The z component dWy/dx - dWx/dy needs derivatives in the first two directions only, so
        // it is the one component that surface types share.
        const double cz = dW[0][e].y - dW[1][e].x;
        EXPECT_NEAR(C[e].z, cz, 1e-8) << b.name() << " edge " << e + 1;
        // Surface types must leave here: the two remaining components read dW[2], which has no
        // entries for them.
        if (!b.v) continue;
        EXPECT_NEAR(C[e].x, dW[1][e].z - dW[2][e].y, 1e-8) << b.name() << " edge " << e + 1;
        EXPECT_NEAR(C[e].y, dW[2][e].x - dW[0][e].z, 1e-8) << b.name() << " edge " << e + 1;
      }
    }
  }
}

// Compares the functions mapped by a general K with reference functions mapped by hand. The basis
// has to transform as K^T w, which preserves tangential moments, and the curl as J c / det, which
// preserves flux. J is not symmetric, so a transposed K or J would show up. Only volume types take
// part, since the surface routines have no K argument.
TEST_F(EdgeBasis, GeneralInverseJacobianMapsBasisAndCurls) {
  const double J[9] = {2.0, 0.3, -0.1, 0.2, 1.5, 0.4, -0.3, 0.1, 0.8};
  double K[9];
  // Expanded along the first row: 2.32 - 0.084 - 0.047 = 2.189. It is nonzero, so the inverse
  // below exists.
  const double det = J[0] * (J[4] * J[8] - J[5] * J[7]) - J[1] * (J[3] * J[8] - J[5] * J[6]) +
                     J[2] * (J[3] * J[7] - J[4] * J[6]);
  // K is the transposed cofactor matrix over det, stored by rows like J. The transposition
  // matters: K[1] is (-0.01 - 0.24) / 2.189, about -0.114, while K[3] is (-0.12 - 0.16) / 2.189,
  // about -0.128.
  K[0] = (J[4] * J[8] - J[5] * J[7]) / det;
  K[1] = (J[2] * J[7] - J[1] * J[8]) / det;
  K[2] = (J[1] * J[5] - J[2] * J[4]) / det;
  K[3] = (J[5] * J[6] - J[3] * J[8]) / det;
  K[4] = (J[0] * J[8] - J[2] * J[6]) / det;
  K[5] = (J[2] * J[3] - J[0] * J[5]) / det;
  K[6] = (J[3] * J[7] - J[4] * J[6]) / det;
  K[7] = (J[1] * J[6] - J[0] * J[7]) / det;
  K[8] = (J[0] * J[4] - J[1] * J[3]) / det;
  const double x[3] = {0.2, 0.15, 0.3};
  for (int i = 0; i < v_element_type_count; i++) {
    const _V_ELEMENT_TYPE* t = v_element_types[i];
    const int n = t->edge_count;
    std::vector<MY_POINT> W0(n), C0(n), W(n), C(n);
    t->edge_basis(x[0], x[1], x[2], identity, W0.data());
    t->edge_curls(x[0], x[1], x[2], identity, C0.data());
    t->edge_basis(x[0], x[1], x[2], K, W.data());
    t->edge_curls(x[0], x[1], x[2], K, C.data());
    for (int e = 0; e < n; e++) {
      const double w[3] = {W0[e].x, W0[e].y, W0[e].z}, c[3] = {C0[e].x, C0[e].y, C0[e].z};
      double kw[3], jc[3];
      // K is read down its columns and J along its rows, which is what makes the first product K^T
      // w and the second J c.
      for (int r = 0; r < 3; r++) {
        kw[r] = K[r] * w[0] + K[3 + r] * w[1] + K[6 + r] * w[2];  // K^T w
        jc[r] = (J[3 * r] * c[0] + J[3 * r + 1] * c[1] + J[3 * r + 2] * c[2]) / det;
      }
      EXPECT_NEAR(W[e].x, kw[0], 1e-13) << t->name;
      EXPECT_NEAR(W[e].y, kw[1], 1e-13);
      EXPECT_NEAR(W[e].z, kw[2], 1e-13);
      EXPECT_NEAR(C[e].x, jc[0], 1e-12) << t->name;
      EXPECT_NEAR(C[e].y, jc[1], 1e-12);
      EXPECT_NEAR(C[e].z, jc[2], 1e-12);
    }
  }
}

// Solves A x = b by Gaussian elimination with partial pivoting.
std::vector<double> solve(std::vector<std::vector<double>> A, std::vector<double> b) {
  const int n = static_cast<int>(b.size());
  // A and b are copies, so elimination may overwrite them while the caller keeps its matrix for
  // the next right-hand side. A must be regular, because the pivot is used as a divisor.
  for (int k = 0; k < n; k++) {
    int p = k;
    for (int i = k + 1; i < n; i++)
      if (std::fabs(A[i][k]) > std::fabs(A[p][k])) p = i;
    // The right-hand side is swapped together with the matrix row; otherwise b[k] would belong to
    // a different equation.
    std::swap(A[k], A[p]);
    std::swap(b[k], b[p]);
    for (int i = k + 1; i < n; i++) {
      const double f = A[i][k] / A[k][k];
      for (int j = k; j < n; j++) A[i][j] -= f * A[k][j];
      b[i] -= f * b[k];
    }
  }
  std::vector<double> x(n);
  // Back substitution runs upwards because x[i] needs the unknowns with larger indices. For i = n
  // - 1 the inner loop is empty and x[i] is simply b[i] / A[i][i].
  for (int i = n - 1; i >= 0; i--) {
    double s = b[i];
    for (int j = i + 1; j < n; j++) s -= A[i][j] * x[j];
    x[i] = s / A[i][i];
  }
  return x;
}

// The gradient of every nodal function of the element's geometry (of its
// first-order twin when the edge set is first order) is reproduced by the
// edge functions whose coefficients are its edge moments, with zero curl.
// The three face-line functions 4 L_k w_ij of a face triangle sum to zero
// (L1 w23 + L2 w31 + L3 w12 = 0), so in the second-order simplex sets the last
// line of each face is left out and the moments fix the others. The 18-edge
// tetrahedron and the 6-edge triangle, whose corner functions are
// (2 (L_i + L_j) - 1) w_ij, do not contain these gradients and are skipped.
TEST_F(EdgeBasis, GradientsOfNodalFunctionsLieInTheEdgeSpace) {
  const double points[3][3] = {{0.15, 0.2, 0.3}, {0.3, 0.1, -0.4}, {0.05, 0.6, 0.1}};
  for (const Basis& b : all_bases()) {
    if (std::string(b.name()) == "TETRA_N10E18" || std::string(b.name()) == "TRIANGLE_N6E6")
      continue;
    auto M = moment_matrix(b);
    const int n = b.edges();
    std::vector<bool> dropped(n, false);
    // Marks the third line of each face. With n = 24 the face lines start at index 12, so 14, 17,
    // 20 and 23 are dropped; with n = 9 they start at 6 and only 8 is dropped.
    if (second_order_simplex(b))
      for (int i = n - (b.v ? 12 : 3); i < n; i++) dropped[i] = (i - (n - (b.v ? 12 : 3))) % 3 == 2;
    // Replaces the row and column of a dropped function by those of the identity. Without this the
    // dependent face functions would make M singular and solve would divide by a vanishing pivot.
    // Together with the zero put into g, it forces the coefficient to 0 and decouples the other
    // equations.
    for (int i = 0; i < n; i++)
      if (dropped[i])
        for (int j = 0; j < n; j++) M[i][j] = M[j][i] = i == j ? 1.0 : 0.0;
    // Chooses the geometry whose nodal gradients the edge set is expected to contain. Volume types
    // carry an explicit edge order, while surface types are judged by having at most 4 edges. A
    // null b.v or b.s stays null, so vt also tells the code below which kind it is handling.
    const _V_ELEMENT_TYPE* vt = b.v && b.v->edge_order == 1 ? b.v->linear_type : b.v;
    const _S_ELEMENT_TYPE* st = b.s && b.s->edge_count <= 4 ? b.s->linear_type : b.s;
    const int nodes = vt ? vt->node_count : st->node_count;
    for (int k = 0; k < nodes; k++) {
      // Evaluates nodal function k at a reference point. The buffer of 27 values fits the largest
      // element, the 27-node hexahedron.
      auto value = [&](const std::vector<double>& x) {
        std::vector<double> N(27);
        if (vt)
          vt->shape_functions(x[0], x[1], x[2], N.data());
        else
          st->shape_functions(x[0], x[1], N.data());
        return N[k];
      };
      // The moment of a gradient along an edge is the end value minus the start value, so no
      // quadrature is needed. If function k is 1 at the edge's end and 0 at its start, g[j] is 1;
      // if it vanishes at both, g[j] is 0.
      std::vector<double> g(n);
      for (int j = 0; j < n; j++)
        g[j] = dropped[j] ? 0.0
                          : value(b.node(b.edge_nodes()[j][1] - 1)) -
                                value(b.node(b.edge_nodes()[j][0] - 1));
      const auto c = solve(M, g);
      for (const auto& x : points) {
        // 81 entries are 27 nodes times 3 derivatives. The values are packed by node, so node k
        // starts at 3 * k for volumes and at 2 * k for surfaces.
        std::vector<double> dN(81);
        double grad[3] = {0, 0, 0};
        if (vt) {
          vt->shape_derivatives(x[0], x[1], x[2], dN.data());
          for (int s = 0; s < 3; s++) grad[s] = dN[3 * k + s];
        } else {
          st->shape_derivatives(x[0], x[1], dN.data());
          for (int s = 0; s < 2; s++) grad[s] = dN[2 * k + s];
        }
        const auto W = b.values(x);
        const auto C = b.curls(x);
        double sum[3] = {0, 0, 0}, curl[3] = {0, 0, 0};
        for (int e = 0; e < n; e++) {
          sum[0] += c[e] * W[e].x, sum[1] += c[e] * W[e].y, sum[2] += c[e] * W[e].z;
          curl[0] += c[e] * C[e].x, curl[1] += c[e] * C[e].y, curl[2] += c[e] * C[e].z;
        }
        // For surface types the third component compares 0 with 0 in the sum, while the curl check
        // is meaningful there because surface curls are stored in z.
        for (int s = 0; s < 3; s++) {
          EXPECT_NEAR(sum[s], grad[s], 1e-12) << b.name() << " node " << k + 1;
          EXPECT_NEAR(curl[s], 0.0, 1e-12) << b.name() << " node " << k + 1;
        }
      }
    }
  }
}

// Pins values that can be worked out by hand, so that an error shared by the basis and the curl
// routines, or a change of sign or scale, still becomes visible.
TEST_F(EdgeBasis, KnownValues) {
  MY_POINT W[12], C[12];
  hexa12_edge_basis(0, 0, 0, identity, W);
  hexa12_edge_curls(0, 0, 0, identity, C);
  for (int e = 0; e < 12; e++) {
    // The hexahedron's edges come in groups of four per axis: e / 4 is 0 for edges 0 to 3, 1 for 4
    // to 7 and 2 for 8 to 11, which selects the unit vector of that axis from the identity rows.
    const double* direction = &identity[3 * (e / 4)];
    // A lowest-order function along x has the form (1 +- y)(1 +- z) / 8. It is 1/8 at the centre
    // and 1/2 on its own edge, and with edge length 2 the moment is 1.
    EXPECT_DOUBLE_EQ(W[e].x * direction[0] + W[e].y * direction[1] + W[e].z * direction[2], 0.125);
    // Such a function has two transverse derivatives of size 1/8 at the centre, so the length of
    // its curl is sqrt(1/64 + 1/64) = sqrt(2) / 8.
    EXPECT_DOUBLE_EQ(point_norm(&C[e]), std::sqrt(2.0) / 8);
  }
  double c[4];
  quad4_edge_curls(0.3, -0.7, c);
  // By Stokes' theorem the curl integrated over the square equals the moment on the boundary,
  // which is 1 in size. Spread over the reference area 4 this gives 0.25, with the sign showing
  // whether the edge runs with or against the counter-clockwise boundary.
  EXPECT_DOUBLE_EQ(c[0], 0.25);
  EXPECT_DOUBLE_EQ(c[1], -0.25);
  EXPECT_DOUBLE_EQ(c[2], -0.25);
  EXPECT_DOUBLE_EQ(c[3], 0.25);
  triangle3_edge_curls(0.2, 0.1, c);
  // The same argument with the reference triangle's area 1/2 gives 1 / 0.5 = 2. All three are
  // positive because the edges follow one another counter-clockwise.
  for (int e = 0; e < 3; e++) EXPECT_DOUBLE_EQ(c[e], 2.0);
  // The point (0, 0, 1) is the apex of the reference pyramid. Only finiteness is required of the
  // curls there, whereas the basis must take fixed values: a table row for the first four
  // functions and zero for the other four.
  pyramid8_edge_basis(0, 0, 1, identity, W);
  pyramid8_edge_curls(0, 0, 1, identity, C);
  const double apex[4][3] = {
      {-0.25, -0.25, -0.25}, {0.25, -0.25, -0.25}, {0.25, 0.25, -0.25}, {-0.25, 0.25, -0.25}};
  for (int e = 0; e < 8; e++) {
    EXPECT_DOUBLE_EQ(W[e].x, e < 4 ? apex[e][0] : 0.0);
    EXPECT_DOUBLE_EQ(W[e].y, e < 4 ? apex[e][1] : 0.0);
    EXPECT_DOUBLE_EQ(W[e].z, e < 4 ? apex[e][2] : 0.0);
    EXPECT_TRUE(std::isfinite(C[e].x) && std::isfinite(C[e].y) && std::isfinite(C[e].z));
  }
}

}  // namespace
