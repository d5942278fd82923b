// Nonlinear assembly on a saturated tetrahedral mesh: the Jacobian against
// a finite difference of the residual, the parallel forms against the
// serial ones for 1 to 16 threads, the fixed-point store walked per thread,
// a linear law through the nonlinear routines, and the method checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "basic/allocation.h"
#include "fem/element_fixture.h"
#include "fem/element_geometry.h"
#include "io/analysis_type.h"
#include "io/gauss_points.h"
#include "io/potential_gauge.h"
#include "io/solver_settings.h"
#include "io/theta_weights.h"
#include "io/thread_settings.h"
#include "matrix/assemble_non_linear_matrix.h"
#include "matrix/conductivity_update.h"
#include "matrix/lamination_matrices.h"
#include "matrix/matrix_profile.h"
#include "matrix/matrix_services.h"
#include "matrix/non_linear_element_matrix.h"
#include "matrix/scatter_kernels.h"
#include "mesh/meshed_model.h"
#include "potential/node_potentials.h"
#include "potential/unknown_list.h"
#include "property/bh_curve.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "solver/system_equation.h"
#include "support/tetra_mesh.h"

namespace {

// Equals 1 / (4 pi 1e-7). The linear callback puts it on the tensor diagonal, and the linear-law
// test uses it as the slope of a straight H(B) curve.
constexpr double NU_AIR = 795774.7154594767;

int32_t material_id(const _V_ELEMENT* e) { return e->material.property->mat_id; }
// Answers for the linear material alone. For any other kind it returns false and leaves both
// tensors unwritten, so the caller may read them only after true.
bool air(const _V_ELEMENT* e, double nu[9], double nu_imag[9]) {
  if (e->material.property->magnetic->kind != MAGNETIC_LINEAR) return false;
  // The tensors are row-major 3x3, so k = 0, 4 and 8 are the diagonal; the imaginary part is zero
  // throughout.
  for (int k = 0; k < 9; ++k) nu[k] = k % 4 == 0 ? NU_AIR : 0.0, nu_imag[k] = 0.0;
  return true;
}
bool none(const _V_ELEMENT*, double*) { return false; }
bool none2(const _V_ELEMENT*, double*, double*) { return false; }
bool rigid(const _V_ELEMENT*) { return false; }

// Row-major square matrix that starts at zero, so a pair (i, j) without an entry in the profile
// reads as an exact 0 when compared with a finite difference.
struct Dense {
  int32_t n;
  std::vector<double> a;
  explicit Dense(int32_t size) : n(size), a(static_cast<size_t>(size) * size, 0.0) {}
  double& at(int32_t i, int32_t j) { return a[static_cast<size_t>(i) * n + j]; }
};

}  // namespace

// Fixture that owns one iron and one air material, a tetrahedral mesh and its lower profile. The
// library works through global pointers and settings, so SetUp and TearDown install and undo them,
// while build() connects the mesh, the potentials and the profile. A test has to call build()
// before it uses matrix(), residual_at() or max_b().
class NonLinearAssembly : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    // The query table is a global shared with other tests, so the old one is kept for TearDown to
    // put back.
    saved_ = matrix_material_queries;
    matrix_material_queries = {material_id, air, none, none2, rigid};
    // The curve holds bare pointers into h_, b_ and w_. These vectors must keep their storage as
    // long as the curve is in use, and 7 must match their length.
    curve_ = {1, 7, h_.data(), b_.data(), nullptr, w_.data()};
    bh_curve_coenergy_table(&curve_);
    iron_.mat_id = 2;
    iron_.magnetic = create_magnetic_property(MAGNETIC_BH_CURVE);
    // The payload is a curve reference only because the property was created as MAGNETIC_BH_CURVE;
    // the same cast on air_ would be wrong.
    static_cast<_CURVE_REF*>(iron_.magnetic->payload)->curve = &curve_;
    air_.mat_id = 1;
    air_.magnetic = create_magnetic_property(MAGNETIC_LINEAR);
    create_solver_settings();
    nonlinear_iteration->relaxation = 1.0;
    analysis_type.analysis_non_linear = 1;
    // A theta other than 1 makes the factor visible: with 1 a residual that lost or doubled it
    // would still agree with the Jacobian.
    theta = 0.5;
    parallel_threads = 1;
  }
  void TearDown() override {
    free_thread_partial_arrays();
    free_fix_point_storage();
    free_solver_settings();
    analysis_type = _ANALYSIS_TYPE{};
    mat_points = 0;
    matrix_asymmetric = 0;
    theta = 0.0;
    parallel_threads = 1;
    solution = nullptr;
    for (_MAT_PROPERTY* m : {&iron_, &air_}) {
      // Two steps per material: the library call releases what the property holds, then the struct
      // itself is freed.
      free_magnetic_property(m->magnetic);
      std::free(m->magnetic);
    }
    free_matrix_profile(&profile_);
    matrix_material_queries = saved_;
    clear_tetra_mesh_view();
    free_unknown_list_pools();
    ElementLibraryTest::TearDown();
  }

  // n^3 cubes of six tetrahedra; iron in every `every`-th element; the
  // potentials drive the iron well into saturation.
  void build(int32_t cubes, int32_t every) {
    // Gives 6 cubes^3 elements: 6 for one cube, 48 for two, 162 for three.
    build_tetra_mesh(&mesh_, cubes, cubes, cubes, 0.01);
    // Element 0 is iron for every value of `every`. With 1 the whole mesh is iron; with 1000 on a
    // mesh of 6 or 48 elements only element 0 is.
    for (int32_t e = 0; e < no_v_elements; ++e)
      v_elements[e].material.property = e % every == 0 ? &iron_ : &air_;
    // One unknown per edge, so n_ is both the order of the matrix and the length of x_.
    n_ = no_edges;
    x_.resize(n_);
    // Two unrelated frequencies give neighbouring edges different values, so the field varies from
    // element to element but is the same in each run. No value exceeds 0.03 in size.
    for (int32_t u = 0; u < n_; ++u)
      x_[u] = 0.02 * std::sin(0.37 * u + 0.1) + 0.01 * std::cos(1.3 * u);
    // The library reads the potentials through this pointer into x_'s buffer. Overwriting x_ at
    // the same length is seen at once; resizing it would leave the pointer dangling until it is
    // set again.
    solution = x_.data();
    profile_ = create_matrix_profile(n_);
    // The kind is set before the profile is built, as the tests read each row as columns up to the
    // diagonal.
    profile_->kind = PROFILE_LOWER;
    build_matrix_profile(profile_);
  }
  // Returns a matrix that borrows its storage: both value arrays live in the caller's vectors,
  // which must outlive it and not be resized. Each call zeroes the vectors, so passing a vector
  // again wipes the values of any earlier matrix built on it.
  _SPARSE_MATRIX matrix(std::vector<double>* lower, std::vector<double>* upper) {
    lower->assign(profile_->nnz, 0.0);
    _SPARSE_MATRIX m{};
    m.n = n_;
    m.nnz = profile_->nnz;
    m.profile = profile_;
    m.values = lower->data();
    // Passing an upper vector is what marks the matrix as asymmetric; with nullptr the matrix has
    // one triangle and upper_values stays null.
    if (upper != nullptr) {
      upper->assign(profile_->nnz, 0.0);
      m.upper_values = upper->data();
      m.asymmetric = 1;
    }
    return m;
  }
  // Expands the stored triangle to a full matrix. Slot p of row i stands for the pair (i, j) in
  // `lower` and for its mirror (j, i) in `upper`, so both arrays share one index.
  Dense dense_of(const std::vector<double>& lower, const std::vector<double>* upper) {
    Dense d(n_);
    for (int32_t i = 0; i < n_; ++i)
      for (int32_t p = profile_->row_start[i]; p < profile_->row_start[i + 1]; ++p) {
        // Profile columns are 1-based while rows and Dense indices are 0-based.
        const int32_t j = profile_->columns[p] - 1;
        d.at(i, j) = lower[p];
        // On the diagonal both writes hit the same element and this one wins, so with two
        // triangles the diagonal shown is the upper array's.
        d.at(j, i) = upper != nullptr ? (*upper)[p] : lower[p];
      }
    return d;
  }
  // Evaluates the residual at other potentials by swapping them into x_, which `solution` points
  // to, and then putting the old ones back. x has the length of x_, so the copy reuses the buffer
  // and the pointer stays valid. Passing x_ itself is harmless.
  std::vector<double> residual_at(const std::vector<double>& x) {
    std::vector<double> r(n_, 0.0), saved = x_;
    x_ = x;
    non_linear_residual(nullptr, r.data());
    x_ = saved;
    return r;
  }
  // Largest flux density over the mesh, sampled once per element at its centroid as the sum of
  // edge value times curl of the edge function.
  double max_b() {
    double a[54], top = 0.0;
    MY_POINT c[54];
    for (int32_t e = 0; e < no_v_elements; ++e) {
      const int32_t n = element_edge_values(&v_elements[e], a);
      element_edge_curls_ws(&v_elements[e], 0.25, 0.25, 0.25, c);
      double B[3] = {0, 0, 0};
      for (int32_t i = 0; i < n; ++i)
        B[0] += a[i] * c[i].x, B[1] += a[i] * c[i].y, B[2] += a[i] * c[i].z;
      top = std::max(top, std::sqrt(B[0] * B[0] + B[1] * B[1] + B[2] * B[2]));
    }
    return top;
  }

  // The curve bends hard near 1.6: the first 0.8 of B costs 100 in H, a slope of 125, while the
  // last 0.2 costs 15000, a slope of 75000. Points must stay in ascending order and pair up with
  // b_.
  std::vector<double> h_{0, 100, 200, 400, 1000, 5000, 20000};
  std::vector<double> b_{0, 0.8, 1.2, 1.45, 1.6, 1.8, 2.0};
  std::vector<double> w_ = std::vector<double>(7, 0.0);
  _BH_CURVE curve_{};
  _MAT_PROPERTY iron_{}, air_{};
  TetraMesh mesh_;
  _MATRIX_PROFILE* profile_ = nullptr;
  std::vector<double> x_;
  int32_t n_ = 0;
  _MATRIX_MATERIAL_QUERIES saved_;
};

// K = dF/da: every column of the assembled Jacobian equals the central
// difference of the residual F (non_linear_residual gives -theta F), and
// the Jacobian's vector is F itself; for the Newton forms with and without
// MAT_POINTS, symmetric and with both triangles.
TEST_F(NonLinearAssembly, JacobianIsTheDerivativeOfTheResidual) {
  // 48 elements, all iron, so each entry of the matrix depends on the nonlinear law.
  build(2, 1);
  // At low field the tangent and the secant of the curve are much closer, and a wrong derivative
  // term could slip under the tolerance.
  ASSERT_GT(max_b(), 1.6) << "the fixture must reach saturation";
  for (int32_t points : {0, 1})
    for (bool both : {false, true}) {
      mat_points = points;
      matrix_asymmetric = both ? 1 : 0;
      std::vector<double> lower, upper, rhs(n_, 0.0);
      _SPARSE_MATRIX m = matrix(&lower, both ? &upper : nullptr);
      if (both)
        assemble_non_linear_asymmetric_matrix(&m, rhs.data(), nullptr, 1.0, 1.0);
      else
        assemble_non_linear_matrix(&m, rhs.data(), nullptr, 1.0, 1.0);
      Dense K = dense_of(lower, both ? &upper : nullptr);
      const std::vector<double> r0 = residual_at(x_);
      // Largest entry of K, used as the yardstick for the differences. A tolerance relative to
      // each entry would fail on entries near zero, where the rounding of the difference quotient
      // dominates.
      double scale = 0.0;
      for (int32_t i = 0; i < n_; ++i) {
        EXPECT_NEAR(rhs[i], -r0[i] / theta, 1e-9 * (1.0 + std::fabs(rhs[i])));
        for (int32_t j = 0; j < n_; ++j) scale = std::max(scale, std::fabs(K.at(i, j)));
      }
      // A compromise for central differences: the truncation error falls with eps squared, while
      // rounding in rp - rm grows as 1 / eps.
      const double eps = 1e-7;
      // Each column costs two full residual passes, so every third one is tested, against all of
      // its rows.
      for (int32_t j = 0; j < n_; j += 3) {
        std::vector<double> xp = x_, xm = x_;
        xp[j] += eps;
        xm[j] -= eps;
        const std::vector<double> rp = residual_at(xp), rm = residual_at(xm);
        for (int32_t i = 0; i < n_; ++i)
          EXPECT_NEAR(K.at(i, j), -(rp[i] - rm[i]) / (2 * eps * theta), 1e-5 * scale)
              << "entry " << i << "," << j << " points " << points << " both " << both;
      }
    }
  matrix_asymmetric = 0;
}

// The same result for every team size, also with fewer elements than
// threads squared (6 elements on 16 threads), for the Jacobian, its vector
// and the residual; and twice in a row (the value slices come back zero).
TEST_F(NonLinearAssembly, ParallelEqualsSerialForEveryThreadCount) {
  // One cube gives 6 elements with iron at 0 and 3; three give 162 with 54 of iron.
  for (int32_t cubes : {1, 3}) {
    build(cubes, 3);
    // The vectors start from non-zero values, so the parallel forms must also treat what the
    // caller's vector already holds as the serial ones do.
    std::vector<double> ref_lower, ref_upper, ref_rhs(n_, 1.0), ref_res(n_, 0.5);
    _SPARSE_MATRIX ref = matrix(&ref_lower, &ref_upper);
    matrix_asymmetric = 0;
    assemble_non_linear_matrix(&ref, ref_rhs.data(), nullptr, 0.5, -0.5);
    std::vector<double> ref_asym_rhs(n_, 1.0);
    std::vector<double> asym_lower, asym_upper;
    _SPARSE_MATRIX ref_asym = matrix(&asym_lower, &asym_upper);
    assemble_non_linear_asymmetric_matrix(&ref_asym, ref_asym_rhs.data(), nullptr, 0.5, -0.5);
    non_linear_residual(nullptr, ref_res.data());
    for (int32_t threads : {1, 2, 3, 4, 7, 16}) {
      parallel_threads = threads;
      alloc_thread_partial_arrays(threads, n_, profile_->nnz, 1, 1);
      // The second pass reuses the thread slices without a new allocation, so anything left in
      // them by the first would be added twice and show up in the sums.
      for (int repeat = 0; repeat < 2; ++repeat) {
        std::vector<double> lower, upper, rhs(n_, 1.0), res(n_, 0.5);
        _SPARSE_MATRIX m = matrix(&lower, nullptr);
        assemble_non_linear_matrix_openmp(&m, rhs.data(), nullptr, 0.5, -0.5,
                                          thread_partial_vectors.rhs, n_,
                                          thread_partial_vectors.values, profile_->nnz);
        std::vector<double> a_rhs(n_, 1.0);
        // This zeroes asym_lower and asym_upper, the same buffers ref_asym points to. The first
        // serial values are gone from here on, and only ref_asym_rhs survives as a reference.
        _SPARSE_MATRIX a = matrix(&asym_lower, &asym_upper);
        assemble_non_linear_asymmetric_matrix_openmp(
            &a, a_rhs.data(), nullptr, 0.5, -0.5, thread_partial_vectors.rhs, n_,
            thread_partial_asymmetric_values.lower, thread_partial_asymmetric_values.upper,
            profile_->nnz);
        non_linear_residual_openmp(nullptr, res.data());
        // Serial values are computed again in buffers of their own, because the earlier ones were
        // overwritten above.
        std::vector<double> check_lower, check_upper;
        _SPARSE_MATRIX serial_asym = matrix(&check_lower, &check_upper);
        std::vector<double> serial_rhs(n_, 1.0);
        assemble_non_linear_asymmetric_matrix(&serial_asym, serial_rhs.data(), nullptr, 0.5, -0.5);
        // The comparison allows a small relative error, as adding the element parts in another
        // order per team changes the rounding.
        for (int32_t p = 0; p < profile_->nnz; ++p) {
          EXPECT_NEAR(lower[p], ref_lower[p], 1e-9 * (1 + std::fabs(ref_lower[p]))) << threads;
          EXPECT_NEAR(asym_lower[p], check_lower[p], 1e-9 * (1 + std::fabs(check_lower[p])))
              << threads;
          EXPECT_NEAR(asym_upper[p], check_upper[p], 1e-9 * (1 + std::fabs(check_upper[p])))
              << threads;
        }
        for (int32_t u = 0; u < n_; ++u) {
          EXPECT_NEAR(rhs[u], ref_rhs[u], 1e-9 * (1 + std::fabs(ref_rhs[u]))) << threads;
          EXPECT_NEAR(a_rhs[u], ref_asym_rhs[u], 1e-9 * (1 + std::fabs(ref_asym_rhs[u])))
              << threads;
          EXPECT_NEAR(res[u], ref_res[u], 1e-9 * (1 + std::fabs(ref_res[u]))) << threads;
        }
      }
    }
    // The slices are sized by n_ and nnz of this mesh, and build() overwrites profile_, so both
    // are released before the next mesh. The global view is cleared before mesh_ is replaced,
    // since it refers to the old one.
    free_thread_partial_arrays();
    parallel_threads = 1;
    free_matrix_profile(&profile_);
    clear_tetra_mesh_view();
    free_unknown_list_pools();
    mesh_ = TetraMesh();
  }
}

// Fixed-point form: the first assembly maps from a stored H of 0, so H =
// RELAXATION T(0) B; every thread walks its own slots, so the parallel
// pass leaves the store (seen through the residual) as the serial one.
TEST_F(NonLinearAssembly, FixedPointStoreIsWalkedPerThread) {
  // Every second of the 48 elements is iron, which gives the 24 elements with slots checked below.
  build(2, 2);
  nonlinear_iteration->method = 3;
  nonlinear_iteration->relaxation = 0.7;
  mat_points = 1;
  alloc_fix_point_store(no_v_elements, v_elements);
  // Kind-1 elements times the rule's points.
  EXPECT_EQ(fix_point_slot_count(), 24 * (*v_elements[0].type->gauss_rule)->point_count);
  std::vector<double> serial_lower, serial_res(n_, 0.0);
  _SPARSE_MATRIX s = matrix(&serial_lower, nullptr);
  // The slots are handed out in element order from the cursor, so an assembly has to start with it
  // at the first slot.
  reset_fix_point_cursor();
  assemble_non_linear_matrix(&s, nullptr, nullptr, 1.0, 0.0);
  non_linear_residual(nullptr, serial_res.data());

  // A fresh store puts every H back to 0. Without it the parallel pass would relax from the H the
  // serial pass had left, and the two could not agree.
  free_fix_point_storage();
  alloc_fix_point_store(no_v_elements, v_elements);
  parallel_threads = 5;
  alloc_thread_partial_arrays(5, n_, profile_->nnz, 1, 0);
  std::vector<double> lower, res(n_, 0.0);
  _SPARSE_MATRIX m = matrix(&lower, nullptr);
  reset_fix_point_cursor();
  // No vector is asked for: the target and the per-thread vector slices are null and the vector
  // factor is 0, so only matrix values are assembled.
  assemble_non_linear_matrix_openmp(&m, nullptr, nullptr, 1.0, 0.0, nullptr, 0,
                                    thread_partial_vectors.values, profile_->nnz);
  non_linear_residual_openmp(nullptr, res.data());
  for (int32_t p = 0; p < profile_->nnz; ++p)
    EXPECT_NEAR(lower[p], serial_lower[p], 1e-9 * (1 + std::fabs(serial_lower[p])));
  for (int32_t u = 0; u < n_; ++u)
    EXPECT_NEAR(res[u], serial_res[u], 1e-9 * (1 + std::fabs(serial_res[u])));

  // The stored H of an element is one relaxed step from 0: 0.7 T(0) B.
  double a[54], B[3] = {0, 0, 0}, H[3], T[9], B0[3];
  MY_POINT c[54];
  const _V_ELEMENT* e = &v_elements[0];
  const int32_t ne = element_edge_values(e, a);
  element_edge_curls_ws(e, 0.25, 0.25, 0.25, c);
  for (int32_t i = 0; i < ne; ++i)
    B[0] += a[i] * c[i].x, B[1] += a[i] * c[i].y, B[2] += a[i] * c[i].z;
  // A cursor of its own at slot 0 reads the first stored point without moving the shared one.
  // Element 0 is iron, so that slot is its own.
  _FIX_POINT_CURSOR first{0};
  fix_point_map(iron_.magnetic, e, B0, H, T, &first);
  double zero[3] = {0, 0, 0}, T0[9], Bz[3];
  // The law is evaluated at H = 0 to get the tensor the first step used; the flux density it also
  // returns is not needed.
  iron_.magnetic->b_and_tensor(zero, e, 0, 0, 0, Bz, T0);
  for (int r = 0; r < 3; ++r)
    EXPECT_NEAR(H[r], 0.7 * (T0[3 * r] * B[0] + T0[3 * r + 1] * B[1] + T0[3 * r + 2] * B[2]),
                1e-6 * (1 + std::fabs(H[r])));
  nonlinear_iteration->method = 0;
}

// A linear law passed through the Newton routine (T = nu I, H = nu B)
// gives the curl-curl matrix, and a vector equal to that matrix times a.
TEST_F(NonLinearAssembly, LinearLawThroughTheNewtonRoutineIsTheCurlCurlMatrix) {
  build(1, 1);
  _MAT_PROPERTY vacuum{};
  vacuum.mat_id = 3;
  vacuum.magnetic = create_magnetic_property(MAGNETIC_BH_CURVE);
  // Two points make a straight line: H = 1e6 at B = 1e6 / NU_AIR, about 1.257, so H / B is NU_AIR
  // everywhere on it, and tangent and secant are the same.
  std::vector<double> h{0, 1e6}, b{0, 1e6 / NU_AIR}, w{0, 0};
  _BH_CURVE line{9, 2, h.data(), b.data(), nullptr, w.data()};
  bh_curve_coenergy_table(&line);
  static_cast<_CURVE_REF*>(vacuum.magnetic->payload)->curve = &line;
  for (int32_t points : {0, 1}) {
    mat_points = points;
    _V_ELEMENT* e = &v_elements[2];
    // 1485 = 54 * 55 / 2, the packed lower triangle that belongs to 54 edge values.
    double K[1485], f[54], L[1485], g[54], a[54];
    int32_t size = 0, lsize = 0;
    // The same element is computed twice, first as linear air for the reference L and g, then with
    // the straight curve. Only the property pointer changes between the two.
    e->material.property = &air_;
    curl_curl_element_matrix(e, L, &lsize);
    curl_curl_element_vector(e, g);
    e->material.property = &vacuum;
    non_linear_element_matrix(e, K, f, &size, 1.0, nullptr);
    ASSERT_EQ(size, lsize);
    const int32_t n = element_edge_values(e, a);
    for (int32_t k = 0; k < size; ++k) EXPECT_NEAR(K[k], L[k], 1e-6 * std::fabs(L[0]));
    for (int32_t j = 0; j < n; ++j) {
      double La = 0.0;
      // The triangle is packed by rows, so (j, k) with j >= k sits at j(j+1)/2 + k, and the other
      // half is read by swapping: (2, 1) and (1, 2) both give index 4.
      for (int32_t k = 0; k < n; ++k)
        La += L[j >= k ? j * (j + 1) / 2 + k : k * (k + 1) / 2 + j] * a[k];
      EXPECT_NEAR(f[j], La, 1e-6 * (1 + std::fabs(La)));
      // Tighter than the check on f, since the linear vector goes through no curve lookup.
      EXPECT_NEAR(g[j], La, 1e-9 * (1 + std::fabs(La)));
    }
    // The element goes back to a fixture material before `vacuum`, a local, is freed and leaves
    // scope.
    e->material.property = &air_;
  }
  free_magnetic_property(vacuum.magnetic);
  std::free(vacuum.magnetic);
}

// Element chunks: 10 elements on 4 threads take 3, 3, 3, 1; 9 on 4 leave
// the last thread none; bounds never pass the count.
TEST(NonLinearChunks, ChunksCoverTheElementsOnce) {
  // Each case is the element count, the thread count and the largest chunk allowed.
  const int32_t cases[][3] = {{10, 4, 3}, {9, 4, 3}, {6, 16, 1}, {0, 3, 0}};
  for (const auto& c : cases) {
    // End of the last non-empty chunk. Each new chunk must begin exactly there, which rules out
    // gaps and overlaps; empty chunks are skipped, so 0 elements end with next still 0.
    int32_t next = 0;
    for (int32_t t = 0; t < c[1]; ++t) {
      int32_t b = 0, e = 0;
      element_chunk(c[0], c[1], t, &b, &e);
      EXPECT_LE(e, c[0]);
      EXPECT_LE(e - b, c[2]);
      if (b < e) {
        EXPECT_EQ(b, next);
        next = e;
      }
    }
    EXPECT_EQ(next, c[0]);
  }
  // The first three threads take [0,3), [3,6) and [6,9), so the fourth must get an empty range and
  // not one that runs backwards.
  int32_t b = 0, e = 0;
  element_chunk(9, 4, 3, &b, &e);
  EXPECT_EQ(b, e);
}

// A law without the callback the field method needs is refused before any
// assembly, naming the method, the material and its law.
TEST_F(NonLinearAssembly, MethodWithoutItsCallbackIsRefused) {
  // The copies are shallow: table[1].magnetic is the same object as iron_.magnetic, so the changes
  // made below through iron_ reach the checked table.
  _MAT_PROPERTY table[2] = {air_, iron_};
  _MAT_PROPERTY* saved_table = mat_properties;
  const int32_t saved_count = no_mat_ids;
  mat_properties = table;
  no_mat_ids = 2;
  MAGNETIC_LAW saved_law = iron_.magnetic->h_and_reluctivity;
  // With the complete law all four methods pass, so the refusals below come from the changes made
  // to it.
  for (int32_t method : {0, 1, 2, 3}) {
    nonlinear_iteration->method = method;
    EXPECT_NO_THROW(check_non_linear_method_laws()) << method;
  }
  iron_.magnetic->h_and_reluctivity = nullptr;
  nonlinear_iteration->method = 1;
  try {
    check_non_linear_method_laws();
    ADD_FAILURE() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(),
                 "NON_LINEAR_METHOD=1 cannot be used with the magnetic law of MAT_ID=2 "
                 "(MagneticProperty type 1).\n");
  }
  iron_.magnetic->h_and_reluctivity = saved_law;
  // The callback is back in place by now, so this refusal of method 3 depends on the kind alone.
  iron_.magnetic->kind = MAGNETIC_ORTHOTROPIC;
  nonlinear_iteration->method = 3;
  EXPECT_THROW(check_non_linear_method_laws(), std::invalid_argument);
  // The payload is still a curve reference, so the kind has to match it again before TearDown
  // frees the property.
  iron_.magnetic->kind = MAGNETIC_BH_CURVE;
  nonlinear_iteration->method = 0;
  mat_properties = saved_table;
  no_mat_ids = saved_count;
}

// Conductivity exchange of a time step: the store T carries exactly the
// part last added to S, so two updates leave S = S0 + K_c / dt, T = K_c /
// dt, and M gains K_c / dt each time; without changing conductors S keeps
// its values.
TEST_F(NonLinearAssembly, ConductivityUpdateReplacesTheStoredPart) {
  build(1, 1000);
  const int32_t saved_phi = potential_without_phi;
  potential_without_phi = 1;
  _PROPERTY_TENSOR sigma{};
  sigma.value_type = PROPERTY_REAL;
  sigma.value = 2.5e6;
  _MAT_PROPERTY copper{};
  copper.mat_id = 5;
  // Borrowed from air_, which frees it in TearDown; releasing it here as well would free it twice.
  copper.magnetic = air_.magnetic;
  copper.conductivity = &sigma;
  std::vector<double> s_values, t_values, m_values;
  _SPARSE_MATRIX S = matrix(&s_values, nullptr), T = matrix(&t_values, nullptr),
                 M = matrix(&m_values, nullptr);
  // A different value in each slot, so a part added at the wrong position cannot go unnoticed.
  for (int32_t p = 0; p < profile_->nnz; ++p) {
    s_values[p] = 1.0 + p;
    m_values[p] = 2.0 * p;
  }
  const std::vector<double> s0 = s_values, m0 = m_values;
  const double dt = 1e-3;
  // No material is a changing conductor yet, so nothing may be added, and the comparison is exact.
  update_c_matrix(&M, &S, &T, dt);
  for (int32_t p = 0; p < profile_->nnz; ++p) {
    EXPECT_EQ(s_values[p], s0[p]);
    EXPECT_EQ(t_values[p], 0.0);
  }

  copper.flags = 2u << MAT_MOTION_SHIFT;  // deforming conductor
  v_elements[1].material.property = &copper;
  // The first update finds T = 0 and adds K_c / dt to S. The second takes that stored part out
  // before adding the new one, so S does not reach S0 + 2 K_c / dt, whereas M collects both.
  update_c_matrix(&M, &S, &T, dt);
  update_c_matrix(&M, &S, &T, dt);
  // Independent reference: the conductivity matrix of this one element scattered into the same
  // profile, not yet divided by dt.
  std::vector<double> reference(profile_->nnz, 0.0);
  double K[3321];
  conductivity_element_matrix(&v_elements[1], &sigma, K, 3321);
  const _UNKNOWN_LIST* lists[6];
  for (int k = 0; k < 6; ++k) lists[k] = v_elements[1].edges[k]->unknowns;
  scatter_element_matrix(K, reference.data(), profile_->row_start, profile_->columns, lists,
                         nullptr, v_elements[1].edge_directions, 6, 0, A_EDGE, PHI_NODE);
  double top = 0.0;
  for (double r : reference) top = std::max(top, std::fabs(r));
  // An all-zero reference would let every check below pass without testing anything.
  ASSERT_GT(top, 0.0);
  for (int32_t p = 0; p < profile_->nnz; ++p) {
    const double kc = reference[p] / dt;
    EXPECT_NEAR(t_values[p], kc, 1e-12 * top / dt);
    EXPECT_NEAR(s_values[p], s0[p] + kc, 1e-12 * top / dt);
    EXPECT_NEAR(m_values[p], m0[p] + 2 * kc, 1e-12 * top / dt);
  }
  potential_without_phi = saved_phi;
}

// A location error inside a worker thread reaches the caller as the
// runtime error it is, and the thread slices are left zero for the next
// assembly.
TEST_F(NonLinearAssembly, ErrorInAWorkerThreadReachesTheCaller) {
  build(2, 1);
  // The complete profile is kept for its nnz, which sizes the slices, and is freed by hand at the
  // end; TearDown frees the diagonal one through profile_.
  _MATRIX_PROFILE* full = profile_;
  profile_ = create_matrix_profile(n_);  // the diagonal only: every coupling is missing
  profile_->kind = PROFILE_LOWER;
  profile_->nnz = n_;
  profile_->columns = static_cast<int32_t*>(std::calloc(n_, sizeof(int32_t)));
  // Row i covers the single slot [i, i + 1) and holds its own 1-based column i + 1.
  for (int32_t i = 0; i < n_; ++i) {
    profile_->columns[i] = i + 1;
    profile_->row_start[i + 1] = i + 1;
  }
  parallel_threads = 4;
  // The slices are as long as the full profile although the matrix has just n_ values; the
  // assembly call passes the same stride, and the two must agree.
  alloc_thread_partial_arrays(4, n_, full->nnz, 1, 0);
  std::vector<double> lower, rhs(n_, 0.0);
  _SPARSE_MATRIX m = matrix(&lower, nullptr);
  EXPECT_THROW(assemble_non_linear_matrix_openmp(&m, rhs.data(), nullptr, 1.0, 1.0,
                                                 thread_partial_vectors.rhs, n_,
                                                 thread_partial_vectors.values, full->nnz),
               std::runtime_error);
  for (int32_t k = 0; k < 3 * full->nnz; ++k) ASSERT_EQ(thread_partial_vectors.values[k], 0.0) << k;
  for (int32_t k = 0; k < 3 * n_; ++k) ASSERT_EQ(thread_partial_vectors.rhs[k], 0.0) << k;
  free_matrix_profile(&full);
}

// The discrete gradient maps node potentials to edge values: G phi is
// phi(end) - phi(start) on every edge, so a linear phi gives the edge's
// projection on the gradient, and each row holds -1 and +1 once.
TEST_F(NonLinearAssembly, GradientMatrixIsTheNodeToEdgeIncidence) {
  build(2, 1000);
  // Node unknowns follow the edge unknowns: node i gets n_ + 1 + i, numbers being 1-based.
  for (int32_t i = 0; i < no_nodes; ++i)
    nodes[i].unknowns = add_unknown_link_entry(nullptr, PHI_NODE, n_ + 1 + i, 1.0);
  _SPARSE_MATRIX main_matrix{};
  // The first n_ unknowns are the edges. Gradient columns count from there, so node i ends up in
  // column i + 1, which is why phi is read at column - 1.
  main_matrix.reduced_n = n_;
  _SYSTEM_EQUATION system{};
  system.matrix = &main_matrix;
  _GRADIENT_MATRIX* g = gradient_matrix(0, &system);
  ASSERT_EQ(main_matrix.gradient_matrix, g);
  ASSERT_EQ(g->nnz, 2 * n_);
  std::vector<double> phi(no_nodes);
  // phi has the constant gradient (3, 0, -2), so the expected edge value is 3 dx - 2 dz.
  for (int32_t i = 0; i < no_nodes; ++i)
    phi[i] = 3.0 * nodes[i].position.x - 2.0 * nodes[i].position.z;
  for (int32_t r = 0; r < n_; ++r) {
    double sum = 0.0, value = 0.0;
    for (int32_t p = g->profile->row_start[r]; p < g->profile->row_start[r + 1]; ++p) {
      sum += g->values[p];
      value += g->values[p] * phi[g->profile->columns[p] - 1];
    }
    const _EDGE& e = edges[r];
    // Exact, because -1 and +1 cancel without rounding.
    EXPECT_EQ(sum, 0.0);
    EXPECT_NEAR(value,
                3.0 * (e.end->position.x - e.start->position.x) -
                    2.0 * (e.end->position.z - e.start->position.z),
                1e-12);
  }
  // The system and its matrix are locals that no library call cleans up, so the gradient matrix is
  // taken apart here: values, profile, then the struct.
  free_and_null(&g->values);
  free_matrix_profile(&g->profile);
  std::free(g);
  for (int32_t i = 0; i < no_nodes; ++i) nodes[i].unknowns = nullptr;
}
