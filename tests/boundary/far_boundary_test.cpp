// The far-boundary element matrix: its term tables, the energy of the
// exterior it stands for, its term structure, and the geometry it refuses.
#include "boundary/far_boundary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "matrix/element_matrices.h"
#include "mesh/mesh_records.h"
#include "support/gauss_legendre.h"

namespace {

constexpr double mu0 = 4e-7 * M_PI;

TEST(FarBoundaryTerms, TablesHoldTheirRationalValues) {
  struct Entry {
    char table;
    int32_t k, l;
    double value;
  };
  const Entry entries[] = {
      {'A', 0, 0, 1.0 / 3},  {'A', 1, 0, 1.0 / 5}, {'A', 9, 0, 1.0 / 21},   {'B', 0, 0, 1.0 / 3},
      {'B', 1, 1, 2.0 / 5},  {'B', 3, 3, 4.0 / 9}, {'B', 9, 9, 10.0 / 21},  {'B', 5, 2, 1.0},
      {'B', 2, 5, 0.0},      {'C', 0, 0, 1.0 / 3}, {'C', 0, 1, 1.0},        {'C', 0, 9, 1.0},
      {'C', 1, 0, 1.0},      {'C', 1, 1, 3.8},     {'C', 1, 2, 5.0},        {'C', 1, 7, 5.0},
      {'C', 2, 2, 65.0 / 7}, {'C', 2, 3, 11.0},    {'C', 9, 9, 2179.0 / 21}};
  for (const Entry& e : entries) {
    SCOPED_TRACE(testing::Message() << e.table << "[" << e.k << "][" << e.l << "]");
    const double got = e.table == 'A'   ? be_term_a(e.k)
                       : e.table == 'B' ? be_term_b(e.k, e.l)
                                        : be_term_c(e.k, e.l);
    EXPECT_NEAR(got, e.value, 1e-15 * std::max(1.0, e.value));
  }
  for (int32_t k = 0; k < 10; ++k)
    for (int32_t l = 0; l < 10; ++l) EXPECT_EQ(be_term_c(k, l), be_term_c(l, k));
}

class FarBoundaryMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    // Eight points a side: the face integrals below are then exact to
    // round-off against the references.
    create_gauss_integration(8, 7, 5);
    set_v_element_types(1, 1, 0);
  }
  void TearDown() override {
    free_v_element_types();
    free_gauss_integration();
  }

  // A face of the given type on the corners, all edges along their
  // reference direction.
  struct Face {
    std::vector<_NODE> nodes;
    std::vector<_NODE*> refs;
    _S_ELEMENT element{};
  };
  static void make_face(Face* f, int32_t type, const std::vector<MY_POINT>& corners) {
    f->nodes.assign(corners.size(), _NODE{});
    f->refs.clear();
    for (size_t k = 0; k < corners.size(); ++k) {
      f->nodes[k].position = corners[k];
      f->nodes[k].number = static_cast<int32_t>(k) + 1;
      f->refs.push_back(&f->nodes[k]);
    }
    f->element.type = s_element_types[type];
    f->element.nodes = f->refs.data();
    f->element.edge_directions = 0xffffffffu;
  }
};

struct P3 {
  double v[3];
};
P3 operator+(P3 a, P3 b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2]}}; }
P3 operator*(P3 a, double f) { return {{a.v[0] * f, a.v[1] * f, a.v[2] * f}}; }
P3 cross(P3 a, P3 b) {
  return {{a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2],
           a.v[0] * b.v[1] - a.v[1] * b.v[0]}};
}
double dot(P3 a, P3 b) { return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2]; }

// The energy integral of the field that edge values x stand for with one
// term: x = c + rho r(u, v), rho >= 1, and the covariant components
// A_u = f(rho) sum x_e W_e,u, A_v = f(rho) sum x_e W_e,v, A_rho = 0 with
// f = 1/rho. B = (curl in (u, v, rho)) mapped by the columns of the map's
// Jacobian over its determinant; integral of |B|^2 / mu0 over the exterior,
// rho = 1/s by Gauss-Legendre in s and in (u, v), the face curl by central
// differences of the edge basis. Written from the map alone, apart from the
// element routine.
double exterior_energy(const _S_ELEMENT& s, const MY_POINT& center, const std::vector<double>& x) {
  const _S_ELEMENT_TYPE* type = s.type;
  const int32_t nn = type->node_count, ne = type->edge_count;
  std::vector<double> gx, gw;
  const int32_t n = 24;
  gauss_legendre(n, 0.0, 1.0, gx, gw);
  std::vector<double> N(nn), dN(2 * nn), W(2 * ne), Wp(2 * ne), Wm(2 * ne);
  auto field = [&](double u, double v, double* au, double* av) {
    type->edge_basis(u, v, W.data());
    *au = *av = 0;
    for (int32_t e = 0; e < ne; ++e) *au += x[e] * W[2 * e], *av += x[e] * W[2 * e + 1];
  };
  const double h = 1e-5;
  double energy = 0.0;
  // The quadrilaterals' reference square [-1, 1]^2.
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      const double u = 2 * gx[i] - 1, v = 2 * gx[j] - 1, w = 4 * gw[i] * gw[j];
      type->shape_functions(u, v, N.data());
      type->shape_derivatives(u, v, dN.data());
      P3 r{{-center.x, -center.y, -center.z}}, tu{{0, 0, 0}}, tv{{0, 0, 0}};
      for (int32_t k = 0; k < nn; ++k) {
        const P3 p{{s.nodes[k]->position.x, s.nodes[k]->position.y, s.nodes[k]->position.z}};
        r = r + p * N[k];
        tu = tu + p * dN[2 * k];
        tv = tv + p * dN[2 * k + 1];
      }
      double au, av, aup, aum, avp, avm, dummy;
      field(u, v, &au, &av);
      field(u, v + h, &aup, &dummy);
      field(u, v - h, &aum, &dummy);
      field(u + h, v, &dummy, &avp);
      field(u - h, v, &dummy, &avm);
      const double face_curl = (avp - avm) / (2 * h) - (aup - aum) / (2 * h);
      for (int32_t k = 0; k < n; ++k) {
        const double sv = gx[k], rho = 1.0 / sv, drho = gw[k] / (sv * sv);
        const double f = 1.0 / rho, df = -1.0 / (rho * rho);
        // Columns of the Jacobian: rho t_u, rho t_v, r.
        const P3 ju = tu * rho, jv = tv * rho;
        const double J = dot(cross(ju, jv), r);
        // curl = (d_v A_rho - d_rho A_v, d_rho A_u - d_u A_rho, d_u A_v - d_v A_u)
        const P3 B = (ju * (-df * av) + jv * (df * au) + r * (f * face_curl)) * (1.0 / J);
        energy += w * drho * std::fabs(J) * dot(B, B) / mu0;
      }
    }
  return energy;
}

double quadratic_form(const std::vector<double>& K, const std::vector<double>& x) {
  double sum = 0;
  size_t at = 0;
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = 0; j <= i; ++j, ++at) sum += K[at] * x[i] * x[j] * (i == j ? 1.0 : 2.0);
  return sum;
}

// One term, edges only: x^T K x is the energy of the exterior field of the
// edge values, for a tilted face seen off-centre and the same face listed
// the other way round (the swept volume counts positive either way).
TEST_F(FarBoundaryMatrix, OneTermGivesTheEnergyOfTheExteriorField) {
  const MY_POINT center{0.1, -0.05, 0.02};
  const std::vector<MY_POINT> corners = {
      {-0.3, -0.25, 1.0}, {0.35, -0.3, 1.1}, {0.3, 0.4, 0.9}, {-0.25, 0.3, 1.05}};
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    std::vector<MY_POINT> order = corners;
    if (reversed) std::swap(order[1], order[3]);
    Face face;
    make_face(&face, QUAD_N4E4, order);
    _FAR_BOUNDARY_SETUP setup{1, 0, center};
    std::vector<double> K(64);
    int32_t count = 0;
    ASSERT_EQ(boundary_element_matrix(&face.element, setup, K.data(), &count), 1);
    ASSERT_EQ(count, 10);
    K.resize(10);
    for (int32_t trial = 0; trial < 3; ++trial) {
      std::vector<double> x(4);
      for (double& v : x) v = value(random);
      const double reference = exterior_energy(face.element, center, x);
      EXPECT_NEAR(quadratic_form(K, x), reference, 1e-7 * reference);
    }
  }
}

// With three terms and the nodes: the leading term's block is the one-term
// matrix; a node pair has only its diagonal terms; the record is 300 values.
TEST_F(FarBoundaryMatrix, TermBlocksFollowTheEntityOrder) {
  Face face;
  make_face(&face, QUAD_N4E4,
            {{-0.5, -0.5, 1.0}, {0.5, -0.5, 1.0}, {0.5, 0.5, 1.2}, {-0.5, 0.5, 1.0}});
  const MY_POINT center{0, 0, 0};
  std::vector<double> one(36), three(300);
  int32_t n1 = 0, n3 = 0;
  ASSERT_EQ(boundary_element_matrix(&face.element, {1, 1, center}, one.data(), &n1), 1);
  ASSERT_EQ(boundary_element_matrix(&face.element, {3, 1, center}, three.data(), &n3), 1);
  EXPECT_EQ(n1, 36);  // 8 entities
  EXPECT_EQ(n3, 300);
  // Entry ((p, k), (q, l)) of the three-term record.
  auto at = [&](int32_t p, int32_t k, int32_t q, int32_t l) {
    // Pairs before (p, q): p (p + 1) / 2 + q of them, each 9 values but the
    // diagonal pairs 6.
    int32_t before = 0;
    for (int32_t pp = 0; pp <= p; ++pp)
      for (int32_t qq = 0; qq <= pp; ++qq) {
        if (pp == p && qq == q) {
          const int32_t inside = q < p ? k * 3 + l : k * (k + 1) / 2 + l;
          return three[static_cast<size_t>(before + inside)];
        }
        before += qq < pp ? 9 : 6;
      }
    return 0.0 / 0.0;
  };
  for (int32_t p = 0; p < 8; ++p)
    for (int32_t q = 0; q <= p; ++q) {
      SCOPED_TRACE(testing::Message() << "pair " << p << ", " << q);
      const double ref = one[static_cast<size_t>(packed_index(p, q))];
      EXPECT_NEAR(at(p, 0, q, 0), ref, 1e-12 * std::fabs(ref) + 1e-300);
      if (p >= 4 && q >= 4)
        for (int32_t k = 0; k < 3; ++k)
          for (int32_t l = 0; l < (q < p ? 3 : k); ++l)
            if (k != l) {
              EXPECT_EQ(at(p, k, q, l), 0.0);
            }
    }
  // A node pair's diagonal terms go as A[k]: the same SS for every k.
  EXPECT_NEAR(at(5, 2, 5, 2) / at(5, 0, 5, 0), be_term_a(2) / be_term_a(0), 1e-12);
  EXPECT_GT(at(5, 0, 5, 0), 0.0);
}

// Moving the centre and the face together changes nothing; growing both by
// s divides the entries by s (energy ~ A^2 L, edge values ~ A L).
TEST_F(FarBoundaryMatrix, DependsOnTheFaceSeenFromTheCentreAndScalesAsOneOverLength) {
  const std::vector<MY_POINT> corners = {
      {-0.3, -0.25, 1.0}, {0.35, -0.3, 1.1}, {0.3, 0.4, 0.9}, {-0.25, 0.3, 1.05}};
  const MY_POINT shift{3.0, -2.0, 5.0};
  const double s = 2.5;
  std::vector<MY_POINT> moved, grown;
  for (const MY_POINT& p : corners) {
    moved.push_back({p.x + shift.x, p.y + shift.y, p.z + shift.z});
    grown.push_back({p.x * s, p.y * s, p.z * s});
  }
  Face a, b, c;
  make_face(&a, QUAD_N4E4, corners);
  make_face(&b, QUAD_N4E4, moved);
  make_face(&c, QUAD_N4E4, grown);
  std::vector<double> ka(300), kb(300), kc(300);
  int32_t n = 0;
  ASSERT_EQ(boundary_element_matrix(&a.element, {3, 1, {0, 0, 0}}, ka.data(), &n), 1);
  ASSERT_EQ(boundary_element_matrix(&b.element, {3, 1, shift}, kb.data(), &n), 1);
  ASSERT_EQ(boundary_element_matrix(&c.element, {3, 1, {0, 0, 0}}, kc.data(), &n), 1);
  double largest = 0;
  for (double v : ka) largest = std::max(largest, std::fabs(v));
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_NEAR(kb[i], ka[i], 1e-11 * largest) << i;
    EXPECT_NEAR(kc[i] * s, ka[i], 1e-11 * largest) << i;
  }
}

// A face in a plane through the centre (a symmetry plane) sweeps nothing and
// gets zeros; a face that the centre sees edge-on in part, or from both
// sides, is refused; no terms give an empty matrix.
TEST_F(FarBoundaryMatrix, FacesTheRaysDoNotSweepAreZeroOrRefused) {
  struct Case {
    const char* name;
    std::vector<MY_POINT> corners;
    int32_t terms;
    int32_t swept;
    int32_t size;
  };
  const Case cases[] = {
      {"in a plane through the centre",
       {{0, 0, 0.5}, {1, 0, 0.5}, {1, 0, 1.5}, {0, 0, 1.5}},
       3,
       1,
       300},
      // z = 0.2 + x y: n . r = 0.2 - x y changes sign towards two corners.
      {"seen from both sides",
       {{-1, -1, 1.2}, {1, -1, -0.8}, {1, 1, 1.2}, {-1, 1, -0.8}},
       3,
       0,
       300},
      {"no terms", {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Face face;
    make_face(&face, QUAD_N4E4, c.corners);
    std::vector<double> K(300, 7.0);
    int32_t n = -1;
    EXPECT_EQ(boundary_element_matrix(&face.element, {c.terms, 1, {0, 0, 0}}, K.data(), &n),
              c.swept);
    EXPECT_EQ(n, c.size);
    if (c.swept) {
      for (int32_t i = 0; i < n; ++i) EXPECT_EQ(K[i], 0.0);
    }
  }
}

}  // namespace
