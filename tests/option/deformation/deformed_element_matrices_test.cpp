// The stiffness of deforming elements at their present shape, on 2 x 2 x 2
// cubes of tetrahedra with one unknown per edge: the same entries as the
// element scatter of the assembly, weighted by THETA and the region factor;
// a rigid translation given as a deformation leaves the matrix of the mesh
// as read; a uniform field in a stretched mesh stores the energy
// nu B^2 V' / 2 of the stretched volume; an element turned inside out is
// refused by its number.
#include "option/deformation/deformed_element_matrices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "fem/element_fixture.h"
#include "io/theta_weights.h"
#include "matrix/matrix_profile.h"
#include "matrix/matrix_services.h"
#include "matrix/non_linear_element_matrix.h"
#include "matrix/scatter_kernels.h"
#include "matrix/sparse_matrix.h"
#include "matrix/step_services.h"
#include "mesh/meshed_model.h"
#include "option/deformation/deform_set.h"
#include "option/deformation/mesh_deformation.h"
#include "option/dynamic_motion/motion.h"
#include "potential/unknown_list.h"
#include "property/mat_property.h"
#include "source/source_services.h"
#include "support/tetra_mesh.h"

namespace {

constexpr double NU = 795774.7154594767;  // 1 / mu0
constexpr double H = 0.01;

int32_t material_id(const _V_ELEMENT* e) { return e->material.property->mat_id; }
bool linear(const _V_ELEMENT*, double nu[9], double nu_imag[9]) {
  for (int k = 0; k < 9; ++k) nu[k] = k % 4 == 0 ? NU : 0.0, nu_imag[k] = 0.0;
  return true;
}
bool none(const _V_ELEMENT*, double*) { return false; }
bool none2(const _V_ELEMENT*, double*, double*) { return false; }
bool never(const _V_ELEMENT*) { return false; }

class DeformedElementMatrices : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    saved_ = matrix_material_queries;
    matrix_material_queries = {material_id, linear, none, none2, never};
    build_tetra_mesh(&mesh_, 2, 2, 2, H);
    material_.mat_id = 5;
    set_material_motion_kind(&material_, MOTION_KIND_DEFORMING);
    for (_V_ELEMENT& e : mesh_.elements) e.material.property = &material_;
    profile_ = create_matrix_profile(no_edges);
    profile_->kind = PROFILE_LOWER;
    build_matrix_profile(profile_);
    theta = 1.0;
    region_factor = 1.0;
  }
  void TearDown() override {
    free_deform_sets();
    free_matrix_profile(&profile_);
    matrix_material_queries = saved_;
    theta = 0.0;
    region_factor = 1.0;
    clear_tetra_mesh_view();
    free_unknown_list_pools();
    ElementLibraryTest::TearDown();
  }
  _SPARSE_MATRIX matrix(std::vector<double>* lower, std::vector<double>* upper = nullptr) {
    lower->assign(profile_->nnz, 0.0);
    _SPARSE_MATRIX m{};
    m.n = no_edges;
    m.nnz = profile_->nnz;
    m.profile = profile_;
    m.values = lower->data();
    m.scaled = m.factor_done = 1;
    if (upper != nullptr) {
      upper->assign(profile_->nnz, 0.0);
      m.upper_values = upper->data();
      m.asymmetric = 1;
    }
    return m;
  }
  std::vector<double> assembled() {
    std::vector<double> values;
    _SPARSE_MATRIX m = matrix(&values);
    assemble_deformed_element_matrices(&m);
    return values;
  }
  // The reference: every element matrix through the assembly's scatter.
  std::vector<double> scattered() {
    std::vector<double> values(profile_->nnz, 0.0);
    std::vector<double> K(21);
    for (const _V_ELEMENT& e : mesh_.elements) {
      int32_t size = 0;
      curl_curl_element_matrix(&e, K.data(), &size);
      const _UNKNOWN_LIST* lists[6];
      for (int i = 0; i < 6; ++i) lists[i] = e.edges[i]->unknowns;
      scatter_element_matrix(K.data(), values.data(), profile_->row_start, profile_->columns,
                             lists, nullptr, e.edge_directions, 6, 0, A_EDGE, A_EDGE);
    }
    return values;
  }
  // One set of every node, driven along x from 0 to 1 m, deformed by map.
  template <typename MAP>
  void deform_by(MAP map) {
    motion_ = _MOTION{};
    motion_.type = MOTION_DEFORM;
    motion_.direction_kind = 1;
    create_deform_sets(1);
    _DEFORM_SET& set = deform_sets.sets[0];
    set.motion = &motion_;
    set.position1 = 1.0;
    set.deform_count = 1;
    set.deform_mat_ids = int_calloc(1, __FILE__, __LINE__);
    set.deform_mat_ids[0] = material_.mat_id;
    mark_moving_nodes(no_v_elements, v_elements, no_nodes, nodes, 0, nullptr, 0, nullptr);
    build_deform_set_nodes(no_v_elements, v_elements, no_nodes, nodes);
    ASSERT_EQ(set.node_count, no_nodes);
    for (int32_t k = 0; k < set.node_count; ++k) map(&set.deformed[3 * k]);
    motion_.x = 1.0;
    deform_nodes();
  }
  // Energy a^T T a / 2 of the edge values of A = B/2 (-y, x, 0), a uniform
  // B along z, at the present node positions (exact for these edge functions).
  double uniform_field_energy(const std::vector<double>& values, double B) {
    std::vector<double> a(static_cast<size_t>(no_edges));
    for (int32_t i = 0; i < no_edges; ++i) {
      const MY_POINT& s = edges[i].start->position;
      const MY_POINT& t = edges[i].end->position;
      const double mx = 0.5 * (s.x + t.x), my = 0.5 * (s.y + t.y);
      a[static_cast<size_t>(edges[i].unknowns->links[0].unknown - 1)] = 0.5 * B * (-my * (t.x - s.x) + mx * (t.y - s.y));
    }
    double w = 0.0;
    for (int32_t r = 0; r < no_edges; ++r)
      for (int32_t p = profile_->row_start[r]; p < profile_->row_start[r + 1]; ++p) {
        const int32_t c = profile_->columns[p] - 1;
        w += (r == c ? 1.0 : 2.0) * a[r] * values[p] * a[c];
      }
    return 0.5 * w;
  }
  TetraMesh mesh_;
  _MAT_PROPERTY material_{};
  _MATRIX_MATERIAL_QUERIES saved_{};
  _MATRIX_PROFILE* profile_ = nullptr;
  _MOTION motion_{};
};

TEST_F(DeformedElementMatrices, AddsTheElementScatterWeightedByThetaAndRegionFactor) {
  const std::vector<double> reference = scattered();
  theta = 2.0 / 3.0;
  region_factor = 1.5;
  std::vector<double> lower, upper;
  _SPARSE_MATRIX m = matrix(&lower, &upper);
  assemble_deformed_element_matrices(&m);
  EXPECT_EQ(m.scaled, 0);
  EXPECT_EQ(m.factor_done, 0);
  for (int32_t p = 0; p < profile_->nnz; ++p) {
    EXPECT_NEAR(lower[p], reference[p] * (2.0 / 3.0) * 1.5, 1e-9 * std::fabs(reference[p]) + 1e-6);
    EXPECT_EQ(upper[p], lower[p]);
  }
  // Rigid, fixed and both-bits materials add nothing.
  for (int32_t kind : {MOTION_KIND_RIGID, MOTION_KIND_FIXED, 3}) {
    set_material_motion_kind(&material_, kind);
    for (double v : assembled()) EXPECT_EQ(v, 0.0);
  }
}

// Two links of one edge naming the same unknown count twice on its
// diagonal; a link of another code adds nothing.
TEST_F(DeformedElementMatrices, SharedUnknownsAndOtherLinkCodes) {
  const std::vector<double> plain = assembled();
  _UNKNOWN_LIST* list = edges[0].unknowns;
  const int32_t u = list->links[0].unknown;
  _UNKNOWN_LINK kept = list->links[0];
  _UNKNOWN_LIST doubled{};
  _UNKNOWN_LINK links[2] = {{0.5, u, A_EDGE}, {0.5, u, A_EDGE}};
  doubled.count = 2;
  doubled.links = links;
  edges[0].unknowns = &doubled;
  const int32_t d = locate_matrix_entry(u, u, profile_->row_start, profile_->columns);
  // (0.5 + 0.5)^2 K: the pair of different links twice, each link once.
  EXPECT_NEAR(assembled()[d], plain[d], 1e-9 * plain[d]);
  links[1].code = A_EDGE_GIVEN;
  EXPECT_NEAR(assembled()[d], 0.25 * plain[d], 1e-9 * plain[d]);
  edges[0].unknowns = list;
  list->links[0] = kept;
}

TEST_F(DeformedElementMatrices, RigidTranslationKeepsTheMatrixOfTheMeshAsRead) {
  const std::vector<double> before = assembled();
  deform_by([](double* p) {
    p[0] += 0.37;
    p[1] -= 0.021;
    p[2] += 0.004;
  });
  EXPECT_NEAR(nodes[0].position.x, 0.37, 1e-15);
  const std::vector<double> after = assembled();
  double largest = 0.0;
  for (double v : before) largest = std::max(largest, std::fabs(v));
  for (int32_t p = 0; p < profile_->nnz; ++p) EXPECT_NEAR(after[p], before[p], 1e-10 * largest);
  restore_original_nodes();
  EXPECT_EQ(nodes[0].position.x, 0.0);
}

TEST_F(DeformedElementMatrices, UniformFieldInAStretchedMeshStoresTheEnergyOfItsVolume) {
  const double B = 1.2;
  const double volume = 8.0 * H * H * H;
  EXPECT_NEAR(uniform_field_energy(assembled(), B), 0.5 * NU * B * B * volume, 1e-9 * NU * volume);
  for (double s : {1.25, 0.6}) {
    SCOPED_TRACE(s);
    deform_by([s](double* p) { p[0] *= s; });
    const double w = uniform_field_energy(assembled(), B);
    EXPECT_NEAR(w, 0.5 * NU * B * B * s * volume, 1e-9 * NU * volume);
    restore_original_nodes();
  }
}

// The assembly's question whether an element belongs to a deforming set.
TEST_F(DeformedElementMatrices, ElementsOfTheSetsDeformingListsDeform) {
  EXPECT_FALSE(element_in_deforming_set(&v_elements[0]));  // no set yet
  deform_by([](double*) {});
  EXPECT_TRUE(element_in_deforming_set(&v_elements[0]));
  set_material_motion_kind(&material_, MOTION_KIND_RIGID);
  EXPECT_FALSE(element_in_deforming_set(&v_elements[0]));
  restore_original_nodes();
}

TEST_F(DeformedElementMatrices, RefusesAnElementTurnedInsideOutNamingIt) {
  // The node at the centre of the block is pushed through the far face.
  deform_by([](double* p) {
    if (std::fabs(p[0] - H) < 1e-12 && std::fabs(p[1] - H) < 1e-12 && std::fabs(p[2] - H) < 1e-12)
      p[0] = 3.0 * H;
  });
  std::vector<double> values;
  _SPARSE_MATRIX m = matrix(&values);
  try {
    assemble_deformed_element_matrices(&m);
    ADD_FAILURE() << "no failure";
  } catch (const std::invalid_argument& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("Mesh deformation turns element No. "), std::string::npos) << what;
    EXPECT_NE(what.find(" of MAT_ID 5 inside out"), std::string::npos) << what;
  }
}

}  // namespace
