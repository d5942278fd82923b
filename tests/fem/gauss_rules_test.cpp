// Integration rules: exactness by degree, weight sums, the active set.
#include "fem/gauss_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

#include "fem/point_tables.h"
#include "support/job_fixture.h"

namespace {

// Supplies the factorials of the closed-form simplex and pyramid integrals below. Any n up to 1
// gives 1, so the constant monomial needs no special case.
double factorial(int n) { return n <= 1 ? 1.0 : n * factorial(n - 1); }

// Integral of x^p over [-1, 1].
double line_moment(int p) { return p % 2 ? 0.0 : 2.0 / (p + 1); }

// Sums weight times f over the points, with coordinates stored as [axis][point]. An axis beyond
// the rule's dimension is passed as 0 and its array is never read, so the same three-argument f
// serves line, surface and volume rules.
double apply(const _GAUSS_RULE* rule, const std::function<double(double, double, double)>& f) {
  double sum = 0;
  for (int i = 0; i < rule->point_count; i++) {
    const double x = rule->coordinates[0][i];
    const double y = rule->dimension > 1 ? rule->coordinates[1][i] : 0.0;
    const double z = rule->dimension > 2 ? rule->coordinates[2][i] : 0.0;
    sum += rule->weights[i] * f(x, y, z);
  }
  return sum;
}

// Owns one rule and frees it at the end of the scope, so each loop pass below can build new rules
// without a matching free call.
struct RulePtr {
  _GAUSS_RULE* rule;
  explicit RulePtr(_GAUSS_RULE* r) : rule(r) {}
  ~RulePtr() { free_gauss_rule(rule); }
};

TEST(GaussRules, LegendreTensorRulesAreExactToDegree2nMinus1) {
  for (int n = 1; n <= 12; n++) {
    RulePtr line(gauss_line_rule(n)), quad(gauss_quad_rule(n)), hexa(gauss_hexa_rule(n));
    const int d = 2 * n - 1;
    for (int p = 0; p <= d; p++) {
      EXPECT_NEAR(apply(line.rule, [&](double x, double, double) { return std::pow(x, p); }),
                  line_moment(p), 1e-13)
          << "n=" << n << " p=" << p;
      // q tops the x and y powers up to total degree d, while r is at most n - 1, so no single
      // axis goes past degree d. For n = 2, d = 3 and p = 2 this gives q = 1 and r = 1.
      const int q = d - p, r = p / 2;
      EXPECT_NEAR(apply(quad.rule, [&](double x, double y,
                                       double) { return std::pow(x, p) * std::pow(y, q); }),
                  line_moment(p) * line_moment(q), 1e-13);
      EXPECT_NEAR(apply(hexa.rule,
                        [&](double x, double y, double z) {
                          return std::pow(x, q) * std::pow(y, p) * std::pow(z, r);
                        }),
                  line_moment(q) * line_moment(p) * line_moment(r), 1e-13);
    }
    // Not exact one degree higher (x^2n), which shows the rule is Gauss's.
    EXPECT_GT(
        std::fabs(apply(line.rule, [&](double x, double, double) { return std::pow(x, 2 * n); }) -
                  line_moment(2 * n)),
        1e-12);
  }
}

TEST(GaussRules, SimplexRulesMatchMonomialIntegralsToTheirDegree) {
  struct Case {
    int selector, degree, points;
  };
  // The selector is not simply the point count: -3 and 3 pick two separate three-point rules, both
  // of degree 2, so the expected count has its own field.
  const Case triangles[] = {{1, 1, 1}, {-3, 2, 3}, {3, 2, 3},  {4, 3, 4},
                            {6, 4, 6}, {7, 5, 7},  {12, 6, 12}};
  for (const Case& c : triangles) {
    RulePtr rule(gauss_triangle_rule(c.selector));
    EXPECT_EQ(rule.rule->point_count, c.points);
    // Runs over each monomial up to the degree; integration is linear, so these cover every
    // polynomial of that degree. On the unit triangle the exact value is a! b! / (a+b+2)!: 1/2,
    // the area, for a = b = 0, and 1/24 for a = b = 1.
    for (int a = 0; a <= c.degree; a++)
      for (int b = 0; a + b <= c.degree; b++)
        EXPECT_NEAR(apply(rule.rule, [&](double x, double y,
                                         double) { return std::pow(x, a) * std::pow(y, b); }),
                    factorial(a) * factorial(b) / factorial(a + b + 2), 1e-13)
            << "triangle " << c.selector << " a=" << a << " b=" << b;
  }
  const Case tetrahedra[] = {{1, 1, 1}, {4, 2, 4}, {5, 3, 5}};
  for (const Case& c : tetrahedra) {
    RulePtr rule(gauss_tetra_rule(c.selector));
    EXPECT_EQ(rule.rule->point_count, c.points);
    // The same formula with one more axis: the divisor becomes (a+b+d+3)!, which gives the volume
    // 1/6 for the constant and 1/24 for x alone.
    for (int a = 0; a <= c.degree; a++)
      for (int b = 0; a + b <= c.degree; b++)
        for (int d = 0; a + b + d <= c.degree; d++)
          EXPECT_NEAR(apply(rule.rule,
                            [&](double x, double y, double z) {
                              return std::pow(x, a) * std::pow(y, b) * std::pow(z, d);
                            }),
                      factorial(a) * factorial(b) * factorial(d) / factorial(a + b + d + 3), 1e-14)
              << "tetrahedron " << c.selector;
  }
}

TEST(GaussRules, PrismAndPyramidProductRulesAreExactToTheirDegree) {
  for (int n = 1; n <= 4; n++) {
    // The prism rule is the product of a 7-point triangle rule and an n-point line rule, hence 7 *
    // n points and separate degree limits: a + b up to 5 in the triangle and r up to 2n - 1 along
    // z.
    RulePtr prism(gauss_prism_rule(n, 7));
    EXPECT_EQ(prism.rule->point_count, 7 * n);
    for (int a = 0; a <= 5; a++)
      for (int b = 0; a + b <= 5; b++)
        for (int r = 0; r <= 2 * n - 1; r++)
          EXPECT_NEAR(apply(prism.rule,
                            [&](double x, double y, double z) {
                              return std::pow(x, a) * std::pow(y, b) * std::pow(z, r);
                            }),
                      factorial(a) * factorial(b) / factorial(a + b + 2) * line_moment(r), 1e-13);
  }
  // Pyramid: integral of a^p b^q c^r = I_p I_q r! (p+q+2)! / (p+q+r+3)!; the
  // collapsed n-point rule is exact to degree 2n - 3, the one-point rule to 1.
  for (int n = 1; n <= 6; n++) {
    RulePtr pyramid(gauss_pyramid_rule(n));
    // The one-point case is set apart because 2n - 3 would be -1 there and the loops would check
    // nothing. For n = 3 the degree is 3.
    const int degree = n == 1 ? 1 : 2 * n - 3;
    for (int p = 0; p <= degree; p++)
      for (int q = 0; p + q <= degree; q++)
        for (int r = 0; p + q + r <= degree; r++) {
          // For p = q = r = 0 this is 2 * 2 * 2! / 3! = 4/3, the volume. For r = 1 alone it is 4 *
          // 2! / 4! = 1/3, which divided by the volume puts the centroid at height 1/4.
          const double exact = line_moment(p) * line_moment(q) * factorial(r) *
                               factorial(p + q + 2) / factorial(p + q + r + 3);
          EXPECT_NEAR(apply(pyramid.rule,
                            [&](double x, double y, double z) {
                              return std::pow(x, p) * std::pow(y, q) * std::pow(z, r);
                            }),
                      exact, 1e-13)
              << "n=" << n << " p=" << p << " q=" << q << " r=" << r;
        }
  }
}

TEST(GaussRules, EveryRuleOfEverySetHasTheWeightSumOfItsShape) {
  struct Case {
    int n1d, ntri, ntet;
  };
  // Each row mixes a line count with unrelated triangle and tetrahedron selectors, since a set
  // takes the three independently.
  const Case sets[] = {{1, 1, 1}, {2, -3, 4}, {3, 7, 5}, {4, 12, 5}, {10, 6, 4}, {12, 4, 1}};
  for (const Case& c : sets) {
    _GAUSS_SET* set = create_gauss_set(c.n1d, c.ntri, c.ntet);
    // Integrating the constant 1 adds up the weights, which must equal the measure of the
    // reference shape: 2, 4 and 8 for the [-1, 1] shapes, and 0.5 * 2 = 1 for the prism.
    auto sum = [](const _GAUSS_RULE* r) {
      return apply(r, [](double, double, double) { return 1.0; });
    };
    EXPECT_NEAR(sum(set->line), 2.0, 1e-14);
    EXPECT_NEAR(sum(set->quadrilateral), 4.0, 1e-14);
    EXPECT_NEAR(sum(set->hexahedron), 8.0, 1e-13);
    EXPECT_NEAR(sum(set->triangle), 0.5, 1e-14);
    EXPECT_NEAR(sum(set->prism), 1.0, 1e-14);
    EXPECT_NEAR(sum(set->tetrahedron), 1.0 / 6.0, 1e-14);
    EXPECT_NEAR(sum(set->pyramid), 4.0 / 3.0, 1e-14) << "n1d=" << c.n1d;
    free_gauss_set(set);
  }
}

TEST(GaussRules, DefaultSetPointCountsAndOnePointSetPlacement) {
  _GAUSS_SET* set = create_gauss_set(3, 7, 5);
  // With three points per line the tensor rules have 3, 9 and 27 points. The prism has 7 * 3 = 21,
  // and the pyramid 27, as many as the hexahedron.
  EXPECT_EQ(set->line->point_count, 3);
  EXPECT_EQ(set->quadrilateral->point_count, 9);
  EXPECT_EQ(set->hexahedron->point_count, 27);
  EXPECT_EQ(set->triangle->point_count, 7);
  EXPECT_EQ(set->prism->point_count, 21);
  EXPECT_EQ(set->tetrahedron->point_count, 5);
  EXPECT_EQ(set->pyramid->point_count, 27);
  free_gauss_set(set);

  set = create_gauss_set(1, 1, 1);
  // Exact comparison works here because the single weight is a product of 2s, which doubles hold
  // without rounding.
  EXPECT_EQ(set->hexahedron->weights[0], 8.0);
  EXPECT_EQ(set->quadrilateral->weights[0], 4.0);
  EXPECT_DOUBLE_EQ(set->triangle->coordinates[0][0], 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(set->tetrahedron->coordinates[2][0], 0.25);
  // The one-point pyramid rule sits at the centroid with the whole volume.
  EXPECT_DOUBLE_EQ(set->pyramid->coordinates[2][0], 0.25);
  EXPECT_DOUBLE_EQ(set->pyramid->weights[0], 4.0 / 3.0);
  free_gauss_set(set);

  // Three triangle points times two line points give six equal weights, which add up to the
  // prism's volume of 1.
  RulePtr prism(gauss_prism_rule(2, -3));
  // ASSERT rather than EXPECT, so a wrong count ends the test before the loop reads weights that
  // may not exist.
  ASSERT_EQ(prism.rule->point_count, 6);
  for (int i = 0; i < 6; i++) EXPECT_DOUBLE_EQ(prism.rule->weights[i], 1.0 / 6.0);
}

class GaussSetTest : public JobFolderTest {
 protected:
  // The global set and the active slots outlive a test, and the swap test below ends with a set
  // still in place. Clearing them here keeps one test's rules from reaching the next, even when a
  // test stops early.
  void TearDown() override {
    free_gauss_integration();
    JobFolderTest::TearDown();
  }
};

TEST_F(GaussSetTest, SelectorsOutsideTheTablesAreReported) {
  struct Case {
    // Deferring the build in a function lets the throw happen inside EXPECT_THROW instead of while
    // the table is being filled. The free call around each build runs only if no exception is
    // thrown.
    std::function<void()> build;
    const char* message;
  };
  const Case cases[] = {
      {[] { free_gauss_rule(gauss_line_rule(13)); },
       "Gauss-Legendre rule of 13 points is not available.\n"},
      {[] { free_gauss_rule(gauss_triangle_rule(5)); },
       "Triangle integration rule 5 is not available.\n"},
      {[] { free_gauss_rule(gauss_tetra_rule(2)); },
       "Tetrahedron integration rule 2 is not available.\n"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(c.build(), std::logic_error);
    EXPECT_NE(stderr_text().find(c.message), std::string::npos) << c.message;
  }
  // Zero points is not an error: the result is an empty rule that still has to be freed.
  RulePtr empty(gauss_hexa_rule(0));
  EXPECT_EQ(empty.rule->point_count, 0);
}

TEST_F(GaussSetTest, PrivateSetIsSwappedInAndTheGlobalSetRestoredBeforeItIsFreed) {
  // Creating the global set also puts its rules into the active slots, so the slot functions
  // return the very same pointers, not copies.
  _GAUSS_SET* global = create_gauss_integration(3, 7, 5);
  EXPECT_EQ(global_gauss_set, global);
  EXPECT_EQ(*hexa_rule_slot(), global->hexahedron);
  EXPECT_EQ(*triangle_rule_slot(), global->triangle);
  EXPECT_EQ(active_gauss_rules[GAUSS_SLOT_LINE], global->line);

  // Building a private set leaves the slots alone; only activate_gauss_set switches them over.
  _GAUSS_SET* one_point = create_gauss_set(1, 1, 1);
  activate_gauss_set(one_point);
  EXPECT_EQ((*pyramid_rule_slot())->point_count, 1);
  // Freeing a set that sits in the slots would leave them dangling.
  EXPECT_THROW(free_gauss_set(one_point), std::logic_error);
  // Takes the address of the pointer so that it can null it, leaving the caller no stale pointer
  // to free again. The refused free above must leave the set intact, as it is still used here.
  restore_global_gauss_set(&one_point);
  EXPECT_EQ(one_point, nullptr);
  EXPECT_EQ(*pyramid_rule_slot(), global->pyramid);
  EXPECT_EQ(*prism_rule_slot(), global->prism);
  EXPECT_EQ(*tetra_rule_slot(), global->tetrahedron);
  EXPECT_EQ(*quad_rule_slot(), global->quadrilateral);

  free_gauss_integration();
  for (int k = 0; k < GAUSS_SLOT_COUNT; k++) EXPECT_EQ(active_gauss_rules[k], nullptr);
  EXPECT_EQ(global_gauss_set, nullptr);
  // A second job starts clean, also after a job that never freed its set.
  create_gauss_integration(2, 3, 4);
  // Two points per line give 2^3 = 8 for the hexahedron. The next create call follows without a
  // free, and the slots must then show the new one-point set.
  EXPECT_EQ((*hexa_rule_slot())->point_count, 8);
  create_gauss_integration(1, 1, 1);
  EXPECT_EQ((*hexa_rule_slot())->point_count, 1);
}

}  // namespace
