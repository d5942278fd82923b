// The "boundary_matrix" work file of the far boundary: written in the
// element-matrix phase, added to the stiffness matrix in the matrix phase
// with the same sums for any thread count, and refused when a face's matrix
// is missing, there twice or of another size.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "basic/blocked_array.h"
#include "boundary/boundary_conditions.h"
#include "boundary/far_boundary.h"
#include "fem/element_fixture.h"
#include "io/files.h"
#include "io/thread_settings.h"
#include "matrix/element_matrix_file.h"
#include "matrix/matrix_profile.h"
#include "potential/unknown_numbering.h"
#include "support/cube_surface.h"

namespace {

constexpr int32_t TERMS = 2;

class FarBoundaryFile : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    saved_terms_ = far_boundary_terms;
    saved_center_ = boundary_conditions.be_center;
    saved_threads_ = parallel_threads;
    far_boundary_terms.no_be_terms = TERMS;
    far_boundary_terms.be_normal = 1;
    boundary_conditions.be_center = {0.15, 0.15, 0.15};
    boundary_matrix_file = new_file("boundary_matrix", 1);
    build_cube_surface(&surface_, 3, 0.1, TERMS);
    profile_ = cube_surface_profile(surface_);
  }
  void TearDown() override {
    free_matrix_profile(&profile_);
    clear_cube_surface_view();
    boundary_matrix_file = delete_file(boundary_matrix_file);
    far_boundary_terms = saved_terms_;
    boundary_conditions.be_center = saved_center_;
    parallel_threads = saved_threads_;
    ElementLibraryTest::TearDown();
  }
  std::vector<double> assemble(int32_t threads) {
    parallel_threads = threads;
    std::vector<double> values(static_cast<size_t>(profile_->nnz), 0.0);
    make_boundary_matrix(profile_, values.data());
    return values;
  }
  // The matrix of face f (1-based) into matrix.
  void face_matrix(int32_t f, std::vector<double>* matrix) const {
    matrix->assign(1000, 0.0);
    int32_t count = 0;
    ASSERT_EQ(boundary_element_matrix(&surface_.faces[f - 1], far_boundary_settings(),
                                      matrix->data(), &count),
              1);
    matrix->resize(static_cast<size_t>(count));
  }

  CubeSurface surface_;
  _MATRIX_PROFILE* profile_ = nullptr;
  _FAR_BOUNDARY_TERMS saved_terms_{};
  MY_POINT saved_center_{};
  int32_t saved_threads_ = 1;
};

// x^T K x over the assembled lower triangle equals the sum over the faces of
// x_f^T K_f x_f, x_f the face's unknowns with its edge signs: the file
// carries every face once, in its entity order and with its signs.
TEST_F(FarBoundaryFile, AddsEveryFaceOnceTheSameForAnyThreadCount) {
  write_boundary_matrix_file();
  const std::vector<double> one = assemble(1);
  const std::vector<double> four = assemble(4);
  EXPECT_EQ(one, four);

  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> x(static_cast<size_t>(surface_.unknowns) + 1);
  for (double& v : x) v = value(random);
  double assembled = 0.0;
  for (int32_t i = 1; i <= profile_->n; ++i)
    for (int32_t k = profile_->row_start[i - 1]; k < profile_->row_start[i]; ++k) {
      const int32_t j = profile_->columns[k];
      assembled += (i == j ? 1.0 : 2.0) * one[static_cast<size_t>(k)] * x[i] * x[j];
    }
  double faces = 0.0;
  std::vector<double> K;
  for (const _S_ELEMENT& s : surface_.faces) {
    // The face's unknown vector in entity-block order: edges, then nodes.
    std::vector<double> xf;
    for (int32_t e = 0; e < 3; ++e) {
      const double sign = bit_test(&s.edge_directions, e) ? 1.0 : -1.0;
      for (int32_t k = 0; k < TERMS; ++k)
        xf.push_back(sign * x[s.edges[e]->unknowns->links[k].unknown]);
    }
    for (int32_t v = 0; v < 3; ++v)
      for (int32_t k = 0; k < TERMS; ++k) xf.push_back(x[s.nodes[v]->unknowns->links[k].unknown]);
    face_matrix(s.number, &K);
    // The record runs by entity pairs q <= p, then terms k, l (l <= k on
    // the diagonal block).
    size_t at = 0;
    const int32_t entities = static_cast<int32_t>(xf.size()) / TERMS;
    for (int32_t p = 0; p < entities; ++p)
      for (int32_t q = 0; q <= p; ++q)
        for (int32_t k = 0; k < TERMS; ++k)
          for (int32_t l = 0; l < (q < p ? TERMS : k + 1); ++l) {
            const double twice = p == q && k == l ? 1.0 : 2.0;
            faces += twice * K[at++] * xf[p * TERMS + k] * xf[q * TERMS + l];
          }
  }
  EXPECT_GT(faces, 0.0);
  EXPECT_NEAR(assembled, faces, 1e-12 * std::fabs(faces));
}

TEST_F(FarBoundaryFile, RefusesAFaceMissingTwiceOrOfAnotherSize) {
  struct Case {
    const char* name;
    int32_t number_of_5;  // the number record 5 is written under; 0: left out
    int32_t shorter_by;   // values cut from record 5
    const char* message;
  };
  const Case cases[] = {
      {"face 5 missing", 0, 0, "lacks the matrices of some outer faces."},
      {"face 4 twice", 4, 0, "holds the matrix of one outer face twice."},
      {"face 5 of another size", 5, 1, "holds a face matrix of another size"},
  };
  const int32_t total = static_cast<int32_t>(surface_.faces.size());
  std::vector<double> K;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_file_replacing(boundary_matrix_file);
    write_element_matrix_head(boundary_matrix_file, ELEMENT_MATRIX_BOUNDARY, total);
    for (int32_t f = 1; f <= total; ++f) {
      face_matrix(f, &K);
      const int32_t number = f == 5 ? c.number_of_5 : f;
      if (number == 0) continue;
      const int32_t count = static_cast<int32_t>(K.size()) - (f == 5 ? c.shorter_by : 0);
      write_element_matrix_record(boundary_matrix_file, number, count, K.data());
    }
    write_element_matrix_section_end(boundary_matrix_file);
    close_file_replacing(boundary_matrix_file);
    try {
      assemble(4);
      ADD_FAILURE() << "the damaged file was added";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    close_file(boundary_matrix_file);
  }
}

}  // namespace
