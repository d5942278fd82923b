// The sliding extension of the system matrix on two blocks of tetrahedra
// joined at the plane x = h: the interface edges carry the added unknowns,
// so the regular rows plus the extension must equal the assembly of the
// same links over one pattern (the conforming system at zero slip), for
// any thread count; THETA scales the couplings when the sliding option is
// used; disconnected variables get identity rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "boundary/sliding_faces.h"
#include "fem/element_fixture.h"
#include "io/thread_settings.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "io/theta_weights.h"
#include "matrix/assemble_matrices.h"
#include "matrix/calculate_element_matrices.h"
#include "matrix/element_matrix_file.h"
#include "matrix/matrix_profile.h"
#include "matrix/matrix_services.h"
#include "matrix/sliding_assembly.h"
#include "matrix/sliding_matrix.h"
#include "matrix/sparse_matrix.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"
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
bool isotropic_conductor(const _V_ELEMENT*, double sigma[9]) {
  for (int k = 0; k < 9; ++k) sigma[k] = k % 4 == 0 ? 3.0 : 0.0;
  return true;
}
bool dielectric(const _V_ELEMENT*, double eps[9], double eps_imag[9]) {
  for (int k = 0; k < 9; ++k) eps[k] = SIGMA[k] * 1e-11, eps_imag[k] = 0.0;
  return true;
}
bool no_permittivity(const _V_ELEMENT*, double*, double*) { return false; }
bool rigid(const _V_ELEMENT*) { return false; }
int32_t yes(_V_MATERIAL_REF) { return 1; }
int32_t no(_V_MATERIAL_REF) { return 0; }

// Lower pattern of every link pair of each element over n unknowns.
_MATRIX_PROFILE* element_pattern(int32_t n) {
  std::vector<std::map<int32_t, bool>> rows(static_cast<size_t>(n));
  for (int32_t e = 0; e < no_v_elements; ++e)
    for (int32_t r = 0; r < 6; ++r)
      for (int32_t c = 0; c < 6; ++c) {
        const _UNKNOWN_LIST* a = v_elements[e].edges[r]->unknowns;
        const _UNKNOWN_LIST* b = v_elements[e].edges[c]->unknowns;
        for (uint32_t k = 0; a != nullptr && k < a->count; ++k)
          for (uint32_t l = 0; b != nullptr && l < b->count; ++l)
            if (b->links[l].unknown <= a->links[k].unknown)
              rows[a->links[k].unknown - 1][b->links[l].unknown] = true;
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

// Dense symmetric form of rows 0 .. rows - 1 of a lower pattern.
std::vector<double> dense(int32_t size, int32_t rows, const int32_t* row_start, const int32_t* columns,
                          const double* values) {
  std::vector<double> d(static_cast<size_t>(size) * size, 0.0);
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t k = row_start[i]; k < row_start[i + 1]; ++k) {
      const int32_t j = columns[k] - 1;
      d[static_cast<size_t>(i) * size + j] += values[k];
      if (j != i) d[static_cast<size_t>(j) * size + i] += values[k];
    }
  return d;
}

}  // namespace

class SlidingMatrix : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    saved_ = matrix_material_queries;
    matrix_material_queries = {material_id, linear, conductor, no_permittivity, rigid};
    saved_mesh_ = mesh_settings.materials;
    mesh_settings.materials.has_conductivity = yes;
    mesh_settings.materials.has_permittivity = no;
    potential_without_phi = 1;
    potential_without_phi_input = 1;
    element_h_matrices_file = new_file("element_h_matrices", 1);
    element_c_matrices_file = new_file("element_c_matrices", 1);
    build_two_blocks();
  }
  void TearDown() override {
    free_sparse_matrix(&t_);
    element_h_matrices_file = delete_file(element_h_matrices_file);
    element_c_matrices_file = delete_file(element_c_matrices_file);
    if (element_e_matrices_file != nullptr) element_e_matrices_file = delete_file(element_e_matrices_file);
    matrix_material_queries = saved_;
    mesh_settings.materials = saved_mesh_;
    free_potential_gauge();
    free_sliding_faces(&sliding_faces);
    analysis_type = _ANALYSIS_TYPE{};
    theta = 1.0;
    clear_tetra_mesh_view();
    free_unknown_list_pools();
    ElementLibraryTest::TearDown();
  }

  // Two cubes side by side along x; the edges in the plane x = h take the
  // added unknowns n + m .. n + 1 (reversed), with alternating orientation,
  // the first of them through two half links (the doubled diagonal).
  void build_two_blocks() {
    const double h = 0.5;
    build_tetra_mesh(&mesh_, 2, 1, 1, h);
    std::vector<_EDGE*> interface, regular;
    for (int32_t e = 0; e < no_edges; ++e) {
      _EDGE* edge = &edges[e];
      const bool on = std::fabs(edge->start->position.x - h) < 1e-12 &&
                      std::fabs(edge->end->position.x - h) < 1e-12;
      (on ? interface : regular).push_back(edge);
    }
    n_ = static_cast<int32_t>(regular.size());
    m_ = static_cast<int32_t>(interface.size());
    for (int32_t k = 0; k < n_; ++k) regular[k]->unknowns->links[0] = {1.0, k + 1, A_EDGE};
    for (int32_t k = 0; k < m_; ++k) {
      _EDGE* edge = interface[k];
      edge->unknowns->links[0] = {k % 2 == 0 ? 1.0 : -1.0, n_ + m_ - k, A_EDGE};
      interface_.push_back(edge);
    }
    _UNKNOWN_LIST* first = interface_[0]->unknowns;
    first = grow_unknown_list(first, 1);
    first->links[0].coefficient = 0.5;
    first->links[1] = first->links[0];
    interface_[0]->unknowns = first;
    for (int32_t i = 0; i < no_v_elements; ++i)
      for (int32_t l = 0; l < 6; ++l)
        for (_EDGE* edge : interface_)
          if (v_elements[i].edges[l] == edge) v_elements[i].flags |= V_ELEMENT_SLIDE;
    _MESHED_MODEL model{};
    model.no_v_elements = no_v_elements;
    model.v_elements = v_elements;
    ASSERT_EQ(calculate_element_matrices(&model), 1);
    sliding_faces.no_added_unknowns = m_;
  }

  // The system as a job holds it: the regular pattern and values (the
  // interface edges carry no unknown then) with room for the extension.
  void make_system(int32_t room, int32_t asymmetric = 0) {
    std::vector<_UNKNOWN_LIST*> kept;
    for (_EDGE* edge : interface_) kept.push_back(edge->unknowns), edge->unknowns = nullptr;
    _MATRIX_PROFILE* p = element_pattern(n_);
    open_file(element_h_matrices_file, "r");
    read_element_matrix_head(element_h_matrices_file, ELEMENT_MATRIX_H, no_v_elements);
    double* values = assemble_h_matrix_from(element_h_matrices_file, p, 1, nullptr);
    close_file(element_h_matrices_file);
    for (size_t k = 0; k < kept.size(); ++k) interface_[k]->unknowns = kept[k];
    t_ = create_sparse_matrix(n_ + m_, p->nnz + room, asymmetric, 0);
    std::copy(p->row_start, p->row_start + n_ + 1, t_->profile->row_start);
    std::copy(p->columns, p->columns + p->nnz, t_->profile->columns);
    std::copy(values, values + p->nnz, t_->values);
    t_->profile->kind = PROFILE_LOWER;
    t_->profile->n = t_->n = n_;
    t_->profile->nnz = t_->nnz = p->nnz;
    set_profile_offdiagonal_counts(t_->profile);
    std::free(values);
    free_matrix_profile(&p);
  }

  // The conforming reference: every link over one pattern of n + m rows.
  std::vector<double> conforming(_BLOCKED_FILE* file, int32_t kind) {
    _MATRIX_PROFILE* p = element_pattern(n_ + m_);
    open_file(file, "r");
    read_element_matrix_head(file, kind, no_v_elements);
    std::vector<double> values(static_cast<size_t>(p->nnz));
    if (kind == ELEMENT_MATRIX_E) {
      assemble_e_matrix_from(file, p, values.data(), nullptr, nullptr, 1);
    } else if (kind == ELEMENT_MATRIX_H) {
      double* h = assemble_h_matrix_from(file, p, 1, nullptr);
      std::copy(h, h + p->nnz, values.begin());
      std::free(h);
    } else {
      assemble_c_matrix_from(file, p, values.data(), nullptr, nullptr, 1);
    }
    close_file(file);
    std::vector<double> d = dense(n_ + m_, n_ + m_, p->row_start, p->columns, values.data());
    free_matrix_profile(&p);
    return d;
  }

  std::vector<double> system_dense() const {
    return dense(n_ + m_, n_ + m_, t_->profile->row_start, t_->profile->columns, t_->values);
  }
  std::vector<double> view_values() const {
    return std::vector<double>(t_->sliding_view->values, t_->sliding_view->values + t_->sliding_view->nnz);
  }

  TetraMesh mesh_;
  std::vector<_EDGE*> interface_;
  int32_t n_ = 0, m_ = 0;
  _SPARSE_MATRIX* t_ = nullptr;
  _MATRIX_MATERIAL_QUERIES saved_;
  _MESH_MATERIAL_QUERIES saved_mesh_;
};

// The view lies behind the parent's arrays: positions found in the parent's
// pattern address it, each row ends with its diagonal, row_counts hold the
// off-diagonal counts.
TEST_F(SlidingMatrix, PatternLiesBehindTheParentsArrays) {
  make_system(1000);
  build_sliding_profile(t_);
  const _SPARSE_MATRIX* v = t_->sliding_view;
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->n, m_);
  EXPECT_EQ(v->values, t_->values + t_->nnz);
  EXPECT_EQ(v->profile->row_start[0], t_->nnz);
  EXPECT_GT(v->nnz, m_);
  for (int32_t r = 0; r < m_; ++r) {
    const int32_t* rs = v->profile->row_start;
    EXPECT_EQ(v->profile->columns[rs[r + 1] - 1 - rs[0]], n_ + r + 1);
    EXPECT_EQ(v->profile->row_counts[r], rs[r + 1] - rs[r] - 1);
    EXPECT_EQ(locate_matrix_entry(n_ + r + 1, n_ + r + 1, t_->profile->row_start, t_->profile->columns),
              rs[r + 1] - 1);
  }
  EXPECT_EQ(t_->modified, 1);
}

TEST_F(SlidingMatrix, PatternBeyondTheRoomIsRefused) {
  make_system(3);
  try {
    build_sliding_profile(t_);
    FAIL() << "no refusal";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("room for 3"), std::string::npos) << e.what();
  }
}

// The strongest check: regular rows plus extension equal the conforming
// assembly of the same links, for H and for C / dt, and the extension
// values are the same bits for any thread count.
TEST_F(SlidingMatrix, ExtensionEqualsTheConformingAssemblyForAnyThreadCount) {
  make_system(1000);
  build_sliding_profile(t_);
  const std::vector<double> regular(t_->values, t_->values + t_->nnz);
  assemble_sliding_elements(t_, 1.0, 1);
  EXPECT_EQ(t_->sliding_view->applied_factor, 1.0);
  const std::vector<double> reference = conforming(element_h_matrices_file, ELEMENT_MATRIX_H);
  const std::vector<double> assembled = system_dense();
  double scale = 0.0;
  for (double x : reference) scale = std::max(scale, std::fabs(x));
  ASSERT_GT(scale, 0.0);
  for (size_t k = 0; k < reference.size(); ++k)
    ASSERT_NEAR(assembled[k], reference[k], 1e-12 * scale) << k / (n_ + m_) << " " << k % (n_ + m_);
  EXPECT_EQ(std::vector<double>(t_->values, t_->values + t_->nnz), regular);

  const std::vector<double> serial = view_values();
  for (int32_t threads : {2, 3, 8}) {
    std::fill(t_->sliding_view->values, t_->sliding_view->values + t_->sliding_view->nnz, 0.0);
    open_file(element_h_matrices_file, "r");
    read_element_matrix_head(element_h_matrices_file, ELEMENT_MATRIX_H, no_v_elements);
    assemble_sliding_from(element_h_matrices_file, t_, SLIDING_H, 0.0, 1.0, threads);
    close_file(element_h_matrices_file);
    EXPECT_EQ(view_values(), serial) << threads;
  }
  // Every later position re-assembles from the kept records on the job's
  // threads: the same bits for any team.
  const int32_t job_threads = parallel_threads;
  for (int32_t threads : {1, 2, 3, 8}) {
    parallel_threads = threads;
    assemble_sliding_elements(t_, 1.0, 1);
    EXPECT_EQ(view_values(), serial) << "kept records, " << threads << " threads";
  }
  parallel_threads = job_threads;

  // C / dt over the same extension (the regular rows replaced by C's).
  const double dt = 0.01;
  assemble_sliding_c(t_, dt, 1.0, 1);
  EXPECT_EQ(t_->sliding_view->applied_factor, -1.0);
  const std::vector<double> c = conforming(element_c_matrices_file, ELEMENT_MATRIX_C);
  const std::vector<double> with_c = system_dense();
  const int32_t size = n_ + m_;
  double c_scale = 0.0;
  for (double x : c) c_scale = std::max(c_scale, std::fabs(x) / dt);
  for (int32_t i = n_; i < size; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      const size_t k = static_cast<size_t>(i) * size + j;
      ASSERT_NEAR(with_c[k], c[k] / dt, 1e-12 * c_scale)
          << i << " " << j;
    }
}

// THETA = 2/3 with the sliding option in use (a face with node entries):
// T's extension holds 2/3 of the H couplings; without the option, all of
// them. A disconnected variable's row becomes an identity row although it
// had couplings.
TEST_F(SlidingMatrix, ThetaScalesTheCouplingsAndDisconnectedRowsBecomeIdentityRows) {
  make_system(1000);
  _SLIDING_FACE* face = grow_sliding_faces(&sliding_faces, 1);
  face->no_interface_unknowns = face->no_interface_variables = m_;
  theta = 2.0 / 3.0;
  set_sliding_matrix(t_, nullptr, 0.01, 0);
  const std::vector<double> full = view_values();
  face->has_node_entries = 1;
  set_sliding_matrix(t_, nullptr, 0.01, 0);
  const std::vector<double> scaled = view_values();
  ASSERT_EQ(full.size(), scaled.size());
  double largest = 0.0;
  for (size_t k = 0; k < full.size(); ++k) {
    EXPECT_NEAR(scaled[k], full[k] * 2.0 / 3.0, 1e-15 * std::fabs(full[k])) << k;
    largest = std::max(largest, std::fabs(full[k]));
  }
  ASSERT_GT(largest, 0.0);

  const int32_t flagged = 2;
  face->disconnected = static_cast<int32_t*>(std::calloc(static_cast<size_t>(m_), sizeof(int32_t)));
  face->disconnected[flagged] = 1;
  set_sliding_matrix(t_, nullptr, 0.01, 0);
  const _SPARSE_MATRIX* v = t_->sliding_view;
  const int32_t* rs = v->profile->row_start;
  ASSERT_GT(rs[flagged + 1] - rs[flagged], 1);  // it had couplings
  for (int32_t r = 0; r < m_; ++r)
    for (int32_t p = rs[r] - rs[0]; p < rs[r + 1] - rs[0]; ++p) {
      const bool diagonal = p == rs[r + 1] - 1 - rs[0];
      if (r == flagged)
        EXPECT_EQ(v->values[p], diagonal ? 1.0 : 0.0) << p;
      else
        EXPECT_EQ(v->values[p], scaled[static_cast<size_t>(p)]) << r << " " << p;
    }
}

// The R side of a step: R's extension shares T's pattern and holds C / dt
// after a new position; with the sliding option the reset keeps the
// -(1 - THETA) H part of the theta step besides C / dt, so that T and R
// together weigh H by THETA and 1 - THETA as the regular rows do.
TEST_F(SlidingMatrix, RHoldsTheConductivityAndTheThetaComplement) {
  make_system(1000);
  _SPARSE_MATRIX* r = static_cast<_SPARSE_MATRIX*>(std::calloc(1, sizeof(_SPARSE_MATRIX)));
  *r = *t_;
  r->sliding_view = nullptr;
  r->values = static_cast<double*>(std::calloc(static_cast<size_t>(t_->capacity), sizeof(double)));
  _SLIDING_FACE* face = grow_sliding_faces(&sliding_faces, 1);
  face->no_interface_unknowns = face->no_interface_variables = m_;
  const double dt = 0.02;
  set_sliding_matrix(t_, r, dt, 0);
  ASSERT_NE(r->sliding_view, nullptr);
  EXPECT_EQ(r->sliding_view->nnz, t_->sliding_view->nnz);
  EXPECT_EQ(r->sliding_view->values, r->values + r->nnz);
  EXPECT_EQ(r->sliding_view->applied_factor, -1.0);
  const std::vector<double> h = view_values();
  const std::vector<double> c(r->sliding_view->values, r->sliding_view->values + r->sliding_view->nnz);
  // A step of another length: C / dt scales with it.
  assemble_sliding_r_blocks(r, 2 * dt);
  for (size_t k = 0; k < c.size(); ++k) EXPECT_NEAR(r->sliding_view->values[k], c[k] / 2, 1e-15 * std::fabs(c[k]));
  // Without the sliding option the reset leaves R alone.
  reset_sliding_r_matrix(r, dt);
  for (size_t k = 0; k < c.size(); ++k) EXPECT_NEAR(r->sliding_view->values[k], c[k] / 2, 1e-15 * std::fabs(c[k]));
  face->has_node_entries = 1;
  theta = 0.6;
  reset_sliding_r_matrix(r, dt);
  double largest = 0.0;
  for (size_t k = 0; k < c.size(); ++k) {
    EXPECT_NEAR(r->sliding_view->values[k], c[k] - 0.4 * h[k], 1e-13 * (std::fabs(c[k]) + std::fabs(h[k]))) << k;
    largest = std::max(largest, std::fabs(h[k]) * std::fabs(c[k]));
  }
  EXPECT_GT(largest, 0.0);
  free_sparse_matrix_copy(&r);
}

// The time-periodic correction of an asymmetric matrix: without a mask both
// triangles take L x; with every interface unknown marked 1 and the
// regular ones 0, interface-interface pairs take L on both sides and
// interface-regular pairs L x below and L above.
TEST_F(SlidingMatrix, PeriodicCorrectionFollowsTheMaskRule) {
  make_system(1000, 1);
  build_sliding_profile(t_);
  assemble_sliding_elements(t_, 1.0, 1);
  const std::vector<double> l = view_values();
  const _SPARSE_MATRIX* v = t_->sliding_view;
  std::vector<unsigned char> mask(static_cast<size_t>(n_ + m_), 0);
  for (int32_t i = n_; i < n_ + m_; ++i) mask[static_cast<size_t>(i)] = 1;
  const double x = -0.5;
  for (const bool masked : {false, true}) {
    std::fill(v->values, v->values + v->nnz, 0.0);
    std::fill(v->upper_values, v->upper_values + v->nnz, 0.0);
    assemble_sliding_elements_periodic(t_, x, masked ? mask.data() : nullptr);
    for (int32_t p = 0; p < v->nnz; ++p) {
      const bool both_interface = v->profile->columns[p] > n_;
      const double lower = masked && both_interface ? l[p] : l[p] * x;
      const double upper = masked ? l[p] : l[p] * x;
      EXPECT_DOUBLE_EQ(v->values[p], lower) << masked << " " << p;
      EXPECT_DOUBLE_EQ(v->upper_values[p], upper) << masked << " " << p;
    }
  }
}

// The conductivity re-assembly from the present material (no file) equals
// the one from "element_c_matrices" written for the same conductivity.
TEST_F(SlidingMatrix, PresentConductivityGivesTheStoredConductivityTerms) {
  matrix_material_queries.conductivity = isotropic_conductor;
  _MAT_PROPERTY material{};
  _PROPERTY_TENSOR sigma{};
  sigma.value = 3.0;
  material.conductivity = &sigma;
  for (int32_t i = 0; i < no_v_elements; ++i) v_elements[i].material.property = &material;
  _MESHED_MODEL model{};
  model.no_v_elements = no_v_elements;
  model.v_elements = v_elements;
  ASSERT_EQ(calculate_element_matrices(&model), 1);
  make_system(1000);
  build_sliding_profile(t_);
  const double dt = 0.05;
  assemble_sliding_c(t_, dt, 1.0, 1);
  const std::vector<double> stored = view_values();
  assemble_sliding_non_linear(t_, dt, 1.0, 1);
  EXPECT_EQ(t_->sliding_view->applied_factor, -1.0);
  const std::vector<double> present = view_values();
  double largest = 0.0;
  for (size_t k = 0; k < stored.size(); ++k) {
    EXPECT_NEAR(present[k], stored[k], 1e-12 * std::fabs(stored[k]) + 1e-300) << k;
    largest = std::max(largest, std::fabs(stored[k]));
  }
  EXPECT_GT(largest, 0.0);
}

// Full-wave AC: the permittivity's edge couplings of the extension equal
// the conforming E times b / dt; the gauge member adds nothing to a system
// of edge unknowns only.
TEST_F(SlidingMatrix, PermittivityCouplingsEqualTheConformingAssembly) {
  analysis_type.analysis_ac_4 = 1;
  matrix_material_queries.permittivity = dielectric;
  mesh_settings.materials.has_permittivity = yes;
  element_e_matrices_file = new_file("element_e_matrices", 1);
  _MESHED_MODEL model{};
  model.no_v_elements = no_v_elements;
  model.v_elements = v_elements;
  ASSERT_EQ(calculate_element_matrices(&model), 1);
  make_system(1000);
  build_sliding_profile(t_);
  const double dt = 1e-3, b = 0.75;
  assemble_sliding_e(t_, dt, b, 1);
  const std::vector<double> e = conforming(element_e_matrices_file, ELEMENT_MATRIX_E);
  const std::vector<double> assembled = system_dense();
  const int32_t size = n_ + m_;
  double scale = 0.0;
  for (double x : e) scale = std::max(scale, std::fabs(x) * b / dt);
  ASSERT_GT(scale, 0.0);
  for (int32_t i = n_; i < size; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      const size_t k = static_cast<size_t>(i) * size + j;
      ASSERT_NEAR(assembled[k], e[k] * b / dt, 1e-12 * scale) << i << " " << j;
    }
  const std::vector<double> before = view_values();
  assemble_sliding_e_2(t_, dt, b, 0);
  EXPECT_EQ(view_values(), before);
}

// Nonconformal variables sit in the last regular rows before the trailing
// circuit unknowns: with 7 rows, 1 trailing unknown and faces of 2 and 3
// variables, variable 1 of the first face is row 2 (0-based); its row keeps
// its couplings and gets diagonal 1.
TEST(SlidingDisconnected, NonconformalVariablesGetAUnitDiagonal) {
  _SPARSE_MATRIX* a = create_sparse_matrix(7, 13, 0, 0);
  const int32_t rs[8] = {0, 1, 3, 5, 7, 9, 11, 13};
  const int32_t cols[13] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7};
  std::copy(rs, rs + 8, a->profile->row_start);
  std::copy(cols, cols + 13, a->profile->columns);
  for (int32_t k = 0; k < 13; ++k) a->values[k] = 5.0;
  _SLIDING_FACES table{};
  _SLIDING_FACE* faces = grow_sliding_faces(&table, 2);
  faces[0].no_interface_variables = 2;
  faces[1].no_interface_variables = 3;
  faces[0].disconnected = static_cast<int32_t*>(std::calloc(2, sizeof(int32_t)));
  faces[1].disconnected = static_cast<int32_t*>(std::calloc(3, sizeof(int32_t)));
  faces[0].disconnected[1] = 1;
  faces[1].disconnected[2] = 1;
  set_disconnected_variables(&table, a, 1);
  const std::vector<double> expected = {5, 5, 5, 5, 1, 5, 5, 5, 5, 5, 1, 5, 5};
  EXPECT_EQ(std::vector<double>(a->values, a->values + 13), expected);
  EXPECT_EQ(a->modified, 1);
  table.faces[0].disconnected[0] = 1;
  EXPECT_THROW(set_face_disconnected_variables(&table, 0, a, 6), std::logic_error);
  free_sliding_faces(&table);
  free_sparse_matrix(&a);
}
