// The matrix phase of the electric-potential formulations (analysis
// variants 1 to 6) on a small grid, half conductor and all dielectric, whose
// nodes carry gauge (2 to 5) or charge (6) unknowns besides their
// potentials. The
// element-matrix files hold random symmetric matrices, so no two blocks are
// alike. Every block of the variant's layout is read back from
// "system_matrices" and "ce_matrix_members" entry by entry against a dense
// assembly of the same element matrices (signs, link coefficients and the
// doubled diagonal of a shared unknown come from the plain assembly sum),
// sorted into sides and member codes by the kinds and order of the two
// unknowns. The AC driver combines what it reads into the complex system
// of the member codes; the transient driver reads the same files through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "controller/phase_drivers.h"
#include "fem/element_fixture.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/execution_control.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "io/theta_weights.h"
#include "matrix/ac_system_matrix.h"
#include "matrix/element_matrices.h"
#include "matrix/element_matrix_file.h"
#include "matrix/make_r_t_matrices.h"
#include "matrix/matrix_services.h"
#include "matrix/sparse_matrix.h"
#include "matrix/system_matrix_layout.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "support/tetra_mesh.h"

namespace {

using cd = std::complex<double>;
constexpr int32_t CONDUCTOR = 1, DIELECTRIC = 2;

int32_t material_of(const _V_ELEMENT* e) { return e->material.id; }
bool linear(const _V_ELEMENT*, double nu[9], double nu_imag[9]) {
  for (int k = 0; k < 9; ++k) nu[k] = k % 4 == 0 ? 2.0 : 0.0, nu_imag[k] = 0.0;
  return true;
}
bool conducting(const _V_ELEMENT* e, double sigma[9]) {
  for (int k = 0; k < 9; ++k) sigma[k] = k % 4 == 0 ? 5.0 : 0.0;
  return e->material.id == CONDUCTOR;
}
bool dielectric(const _V_ELEMENT*, double eps[9], double eps_imag[9]) {
  for (int k = 0; k < 9; ++k) eps[k] = k % 4 == 0 ? 3e-4 : 0.0, eps_imag[k] = 0.0;
  return true;
}
bool rigid(const _V_ELEMENT*) { return false; }
int32_t has_conductivity(_V_MATERIAL_REF m) { return m.id == CONDUCTOR; }
int32_t yes(_V_MATERIAL_REF) { return 1; }

enum UNKNOWN_KIND { EDGE_U, PHI_U, GAUGE_U, CHARGE_U };
enum SIDE { LOWER, UPPER, BOTH };

struct Entry {
  double lower = 0.0, upper = 0.0;
  int32_t member = 0;
};

struct VariantCase {
  int32_t variant;
  int32_t asymmetric;
  int32_t transient;
};

// One element file of random packed symmetric matrices, kept for the
// reference.
using Records = std::vector<std::vector<double>>;

// Dense n+1 square (1-based unknowns) of the plain assembly sum over the
// elements that take: G(u_a, u_b) += K(p, q) s_p s_q c_a c_b for every
// ordered pair of local unknowns and their links.
struct Dense {
  int32_t n = 0;
  std::vector<double> g;
  std::vector<char> touched;  // some element couples the two unknowns
  double operator()(int32_t i, int32_t j) const { return g[static_cast<size_t>(i) * (n + 1) + j]; }
  bool couples(int32_t i, int32_t j) const {
    return touched[static_cast<size_t>(i) * (n + 1) + j] != 0;
  }
};

Dense assemble_dense(const Records& records, int32_t n, bool nodes_only,
                     bool (*take)(const _V_ELEMENT&)) {
  Dense d;
  d.n = n;
  d.g.assign(static_cast<size_t>(n + 1) * (n + 1), 0.0);
  d.touched.assign(d.g.size(), 0);
  for (int32_t e = 0; e < no_v_elements; ++e) {
    const _V_ELEMENT& el = v_elements[e];
    if (!take(el)) continue;
    std::vector<const _UNKNOWN_LIST*> lists;
    std::vector<double> signs;
    if (!nodes_only)
      for (int32_t i = 0; i < el.type->edge_count; ++i) {
        lists.push_back(el.edges[i]->unknowns);
        signs.push_back(bit_test(el.edge_directions, i) ? 1.0 : -1.0);
      }
    for (int32_t k = 0; k < el.type->node_count; ++k) {
      lists.push_back(el.nodes[k]->unknowns);
      signs.push_back(1.0);
    }
    const std::vector<double>& K = records[static_cast<size_t>(e)];
    for (size_t p = 0; p < lists.size(); ++p)
      for (size_t q = 0; q < lists.size(); ++q) {
        if (lists[p] == nullptr || lists[q] == nullptr) continue;
        const double k = K[static_cast<size_t>(packed_index(std::max(p, q), std::min(p, q)))] *
                         signs[p] * signs[q];
        for (uint32_t a = 0; a < lists[p]->count; ++a)
          for (uint32_t b = 0; b < lists[q]->count; ++b) {
            const _UNKNOWN_LINK& la = lists[p]->links[a];
            const _UNKNOWN_LINK& lb = lists[q]->links[b];
            const size_t at = static_cast<size_t>(la.unknown) * (n + 1) + lb.unknown;
            d.g[at] += k * la.coefficient * lb.coefficient;
            d.touched[at] = 1;
          }
      }
  }
  return d;
}

bool every_element(const _V_ELEMENT&) { return true; }
bool conductor_element(const _V_ELEMENT& e) { return e.material.id == CONDUCTOR; }
bool dielectric_element(const _V_ELEMENT& e) { return e.material.id != CONDUCTOR; }

// Puts the reference value of entry (i, j) on its side with its member
// code, when some element of the reference couples the two unknowns.
void place(Entry* out, int32_t side, const Dense& source, int32_t i, int32_t j, int32_t member) {
  if (!source.couples(i, j)) return;
  const double value = source(i, j);
  if (side != UPPER) out->lower = value;
  if (side != LOWER) out->upper = value;
  out->member = member;
}

}  // namespace

class VariantMatrixPhase : public ElementLibraryTest,
                           public ::testing::WithParamInterface<VariantCase> {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    const VariantCase c = GetParam();
    saved_ = matrix_material_queries;
    saved_mesh_ = mesh_settings.materials;
    matrix_material_queries = {material_of, linear, conducting, dielectric, rigid};
    mesh_settings.materials.has_conductivity = has_conductivity;
    mesh_settings.materials.has_permittivity = yes;
    analysis_type.analysis_ac = c.transient ? 0 : 1;
    analysis_type.analysis_transient = c.transient;
    analysis_type.analysis_variant = c.variant;
    matrix_asymmetric = c.asymmetric;
    phi_option = 1;
    potential_without_phi = potential_without_phi_input = 0;
    execution_control.execute_make_system_matrices = 1;
    create_work_files();
    open_file(output_file, "w");
    // The cubes at x < 0.25 conduct; every node is a dielectric node.
    build_tetra_mesh(&mesh_, 2, 2, 2, 0.25);
    for (_EDGE& e : mesh_.edges) e.unknowns = nullptr;
    for (_NODE& n : mesh_.nodes) {
      n.unknowns = nullptr;
      n.material_flags = NODE_DIELECTRIC;
    }
    for (_V_ELEMENT& e : mesh_.elements) {
      double x = 0.0;
      for (int32_t k = 0; k < 4; ++k) x += e.nodes[k]->position.x / 4.0;
      e.material.id = x < 0.25 ? CONDUCTOR : DIELECTRIC;
      if (e.material.id == CONDUCTOR)
        for (int32_t k = 0; k < 4; ++k) e.nodes[k]->material_flags |= NODE_CND;
    }
    std::mt19937 random(20261219u + static_cast<uint32_t>(c.variant));
    write_records(element_h_matrices_file, ELEMENT_MATRIX_H, 21, &random, nullptr);
    write_records(element_c_matrices_file, ELEMENT_MATRIX_C, 55, &random, &c_);
    write_records(element_e_matrices_file, ELEMENT_MATRIX_E, 55, &random, &e_);
    if (c.variant == 6) write_records(element_q_matrices_file, ELEMENT_MATRIX_Q, 10, &random, &q_);
  }
  void TearDown() override {
    finish_work_files();
    clear_tetra_mesh_view();
    free_unknown_list_pools();
    matrix_material_queries = saved_;
    mesh_settings.materials = saved_mesh_;
    matrix_asymmetric = 0;
    potential_without_phi = potential_without_phi_input = 0;
    phi_option = saved_phi_option_;
    free_analysis_type();
    execution_control.execute_make_system_matrices = 0;
    ElementLibraryTest::TearDown();
  }

  void write_records(_BLOCKED_FILE* file, int32_t kind, int32_t size, std::mt19937* random,
                     Records* keep) {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    open_file_replacing(file);
    write_element_matrix_head(file, kind, no_v_elements);
    for (int32_t e = 0; e < no_v_elements; ++e) {
      std::vector<double> record(static_cast<size_t>(size));
      for (double& x : record) x = value(*random);
      write_element_matrix_record(file, e + 1, size, record.data());
      if (keep != nullptr) keep->push_back(record);
    }
    write_element_matrix_section_end(file);
    close_file_replacing(file);
  }

  // The kind of every unknown, from the links the phase numbered.
  std::vector<int32_t> unknown_kinds(int32_t n) const {
    std::vector<int32_t> kind(static_cast<size_t>(n + 1), -1);
    for (int32_t i = 0; i < no_edges; ++i)
      if (edges[i].unknowns != nullptr)
        for (uint32_t k = 0; k < edges[i].unknowns->count; ++k)
          kind[edges[i].unknowns->links[k].unknown] = EDGE_U;
    for (int32_t i = 0; i < no_nodes; ++i)
      if (nodes[i].unknowns != nullptr)
        for (uint32_t k = 0; k < nodes[i].unknowns->count; ++k) {
          const _UNKNOWN_LINK& l = nodes[i].unknowns->links[k];
          kind[l.unknown] =
              l.code == GAUGE_NODE ? GAUGE_U : (l.code == CHARGE_NODE ? CHARGE_U : PHI_U);
        }
    return kind;
  }

  Records c_, e_, q_;
  int32_t saved_phi_option_ = phi_option;

 private:
  _MATRIX_MATERIAL_QUERIES saved_;
  _MESH_MATERIAL_QUERIES saved_mesh_;
  TetraMesh mesh_;
};

namespace {

// The reference blocks of the formulation, by the kinds (and numbers) of
// the two unknowns of a pattern entry: i the row (higher), j the column.
struct References {
  Dense conductors, permittivity, dielectrics, charges;
};

Entry expected_entry(int32_t block, const VariantCase& c, const References& r, int32_t ki,
                     int32_t kj, int32_t i, int32_t j) {
  Entry out;
  auto pair_of = [&](int32_t a, int32_t b) { return (ki == a && kj == b) || (ki == b && kj == a); };
  // The unknown of kind k of the entry, and whether it is the row.
  auto row_is = [&](int32_t k) { return ki == k; };
  const bool asym = c.asymmetric != 0;
  // A non-symmetric AC system keeps the permittivity terms in both
  // triangles.
  const bool mirrored = asym && !c.transient;
  switch (block) {
    case BLOCK_C2: {
      const Dense& g = r.conductors;
      if (pair_of(EDGE_U, GAUGE_U)) {
        // AC: the A row, column gauge; transient: the transpose.
        const bool lower = c.transient ? row_is(GAUGE_U) : row_is(EDGE_U);
        place(&out, lower ? LOWER : UPPER, g, i, j, lower ? 2 : -2);
      } else if (pair_of(GAUGE_U, GAUGE_U)) {
        place(&out, BOTH, g, i, j, 1);
      } else if (pair_of(GAUGE_U, PHI_U)) {
        place(&out, row_is(PHI_U) ? LOWER : UPPER, g, i, j, -1);
      }
      break;
    }
    case BLOCK_E2:
    case BLOCK_E2_GAUGE: {
      const Dense& g = c.variant <= 3 ? r.dielectrics : r.permittivity;
      if (pair_of(EDGE_U, GAUGE_U)) {
        place(&out, (c.variant == 3 || c.variant == 5 || mirrored) && asym ? BOTH : LOWER, g, i, j, 2);
      } else if (pair_of(GAUGE_U, GAUGE_U)) {
        if (c.variant == 4)
          place(&out, BOTH, r.dielectrics, i, j, 1);
        else
          place(&out, asym ? BOTH : LOWER, g, i, j, 1);
      } else if (pair_of(GAUGE_U, PHI_U)) {
        if (c.variant == 3) place(&out, BOTH, g, i, j, 3);
        if (c.variant == 4) place(&out, BOTH, g, i, j, -1);
        if (c.variant == 5 && asym && !mirrored) place(&out, UPPER, g, i, j, -1);
      }
      break;
    }
    case BLOCK_E3:
      if (pair_of(EDGE_U, CHARGE_U)) place(&out, mirrored ? BOTH : LOWER, r.permittivity, i, j, -2);
      if (pair_of(CHARGE_U, PHI_U)) place(&out, mirrored ? BOTH : LOWER, r.permittivity, i, j, -3);
      break;
    case BLOCK_Q:
      if (pair_of(CHARGE_U, CHARGE_U)) place(&out, BOTH, r.charges, i, j, 1);
      if (pair_of(CHARGE_U, PHI_U) && !mirrored) place(&out, UPPER, r.charges, i, j, -1);
      break;
    default:
      break;
  }
  return out;
}

// What one entry of a block adds to the lower (L) and upper (U) complex
// system of a variant at angular frequency w; v and v2 the lower and upper
// values (v2 = v for a single block).
void expected_terms(int32_t block, const VariantCase& c, int32_t code, double v, double v2,
                    double w, cd* L, cd* U) {
  const cd j(0.0, 1.0);
  switch (block) {
    case BLOCK_H:
      *L += v, *U += v;
      break;
    case BLOCK_C:
      if (code == 1)
        *L -= j * v / w, *U -= j * v2 / w;
      else if (code == 2 || code == -2)
        *L += v, *U += v2;
      else
        *L += j * w * v, *U += j * w * v2;
      break;
    case BLOCK_E:
      if (code == 2) *L += j * w * v, *U += j * w * v2;
      if (code == 1) *L += v, *U += v2;
      break;
    case BLOCK_E2:
      if (c.variant == 2) {
        if (code == 2) *L += j * w * v, *U += j * w * v2;
        if (code == 1) *L -= j * w * v, *U -= j * w * v2;
      } else if (c.variant == 3) {
        if (code == 1) *L += v, *U += v2;
        if (code == 2) *L += j * w * v, *U += j * w * v;
        if (code == 3) *L += v, *U += v;
        if (code == -3) *L += v2, *U += v2;
        if (code == -2) *L += j * w * v2, *U += j * w * v2;
      } else {
        if (code == 1) *L -= v, *U -= v2;
        if (code == 2) *L -= j * w * v, *U -= j * w * v2;
      }
      break;
    case BLOCK_C2:
      if (code == 1) *L += v, *U += v2;
      if (code == -1) *L -= j * v / w, *U -= j * v2 / w;
      if (code == 2) *L += v, *U += j * w * v;
      if (code == -2) *L += j * w * v2, *U += v2;
      break;
    case BLOCK_E2_GAUGE:
      if (code == -1) *L += v, *U += v2;
      if (code == 2 || code == 1) *L += j * w * v, *U += j * w * v2;
      break;
    case BLOCK_E3:
      if (code == -3) *L -= j * v / w, *U -= j * v2 / w;
      if (code == -2) *L += v, *U += v2;
      break;
    case BLOCK_Q:
      if (code == -1) *L -= v, *U -= v2;
      if (code == 1) *L -= j * v / w, *U -= j * v2 / w;
      break;
    default:
      break;
  }
}

bool formulation_block(int32_t block) {
  return block == BLOCK_E2 || block == BLOCK_C2 || block == BLOCK_E2_GAUGE || block == BLOCK_E3 ||
         block == BLOCK_Q;
}

}  // namespace

TEST_P(VariantMatrixPhase, EveryBlockIsAssembledWrittenAndReadBackWithTheSameValues) {
  const VariantCase c = GetParam();
  make_system_matrices();
  open_file(system_matrices_file, "r");
  _MATRIX_PROFILE* profile = read_matrix_profile(system_matrices_file, nullptr, 0);
  const int32_t n = profile->n, nnz = profile->nnz;
  const _SYSTEM_LAYOUT_FLAGS flags = current_system_layout_flags();
  read_system_layout_head(system_matrices_file, flags);
  const std::vector<_SYSTEM_BLOCK_ENTRY> layout = system_matrix_layout(flags);
  const std::vector<int32_t> kind = unknown_kinds(n);
  const int32_t special = c.variant == 6 ? CHARGE_U : GAUGE_U;
  if (c.variant != 1) {
    ASSERT_GT(std::count(kind.begin(), kind.end(), special), 0)
        << "no formulation unknowns numbered";
  }

  References refs;
  refs.conductors = assemble_dense(c_, n, false, conductor_element);
  refs.permittivity = assemble_dense(e_, n, false, every_element);
  refs.dielectrics = assemble_dense(e_, n, false, dielectric_element);
  if (c.variant == 6) refs.charges = assemble_dense(q_, n, true, every_element);

  open_file(ce_matrix_members_file, "r");
  struct Block {
    _SYSTEM_BLOCK_ENTRY entry;
    std::vector<double> lower, upper;
    std::vector<int32_t> members;
  };
  std::vector<Block> blocks;
  int32_t formulation_blocks = 0;
  for (const _SYSTEM_BLOCK_ENTRY& entry : layout) {
    Block b{entry, std::vector<double>(nnz), std::vector<double>(nnz),
            std::vector<int32_t>(nnz, 0)};
    read_system_block(system_matrices_file, entry, nnz, b.lower.data(),
                      entry.pair ? b.upper.data() : nullptr);
    if (!entry.pair) b.upper = b.lower;
    if (entry.members) {
      ASSERT_EQ(std::fread(b.members.data(), 4, nnz, ce_matrix_members_file->stream),
                static_cast<size_t>(nnz));
    }
    if (formulation_block(entry.block)) {
      ++formulation_blocks;
      std::vector<int32_t> seen;
      for (int32_t row = 1; row <= n; ++row)
        for (int32_t p = profile->row_start[row - 1]; p < profile->row_start[row]; ++p) {
          const int32_t col = profile->columns[p];
          const Entry x = expected_entry(entry.block, c, refs, kind[row], kind[col], row, col);
          const double tolerance = 1e-12 * (1.0 + std::fabs(x.lower) + std::fabs(x.upper));
          EXPECT_NEAR(b.lower[p], x.lower, tolerance)
              << system_block_name(entry.block) << " " << row << "," << col;
          if (entry.pair) {
            EXPECT_NEAR(b.upper[p], x.upper, tolerance)
                << system_block_name(entry.block) << " " << row << "," << col;
          }
          EXPECT_EQ(b.members[p], x.member)
              << system_block_name(entry.block) << " " << row << "," << col;
          if (x.member != 0 && std::find(seen.begin(), seen.end(), x.member) == seen.end())
            seen.push_back(x.member);
        }
      // Both sides and every coupling kind of the block occur on this grid
      // (a non-symmetric AC system keeps only the charge-charge part of Q).
      const bool charges_only = entry.block == BLOCK_Q && c.asymmetric && !c.transient;
      EXPECT_GE(seen.size(), charges_only ? 1u : 2u) << system_block_name(entry.block);
    }
    blocks.push_back(std::move(b));
  }
  close_file(ce_matrix_members_file);
  EXPECT_EQ(formulation_blocks, c.variant == 4 || c.variant == 6 ? 2 : (c.variant == 1 ? 0 : 1));

  if (c.transient) {
    // The transient driver takes the same files (their size must be the
    // layout's to the byte) and its step matrix T is theta H, plus C by
    // member code (node-node dt v, edge-node v, else v / dt), plus the
    // variant's first block after C and, in variant 5, minus E2 behind it
    // (code 1: v, code 2: v / dt).
    const double dt = 1e-3;
    std::vector<double> p(nnz), q(nnz);
    make_r_t_matrices(system_matrices_file, profile, p.data(), q.data(), dt);
    const bool pairs = c.asymmetric != 0;
    std::vector<double> t(static_cast<size_t>(nnz) * (pairs ? 2 : 1));
    // The step files stay open for the solver layer.
    blocked_rewind(system_t_matrix_file);
    blocked_fread_exact(t.data(), 8, t.size(), system_t_matrix_file);
    auto by_code = [dt](int32_t code, double v, bool c_block) {
      const int32_t m = std::abs(code);
      if (c_block) return m == 1 ? dt * v : (m == 2 ? v : v / dt);
      return code == 1 ? v : (code == 2 ? v / dt : 0.0);
    };
    for (int32_t k = 0; k < nnz; ++k)
      for (int32_t side = 0; side < (pairs ? 2 : 1); ++side) {
        double expected = 0.0, scale = 0.0;
        int32_t after_c = 0;
        for (const Block& b : blocks) {
          const double v = side == 0 ? b.lower[k] : b.upper[k];
          if (b.entry.block == BLOCK_H) expected += theta * v;
          if (b.entry.block == BLOCK_C)
            expected += by_code(b.members[k], v, true), after_c = 1;
          else if (after_c > 0 && b.entry.block != BLOCK_C3 && after_c <= (c.variant == 5 ? 2 : 1))
            expected += (after_c++ == 2 ? -1.0 : 1.0) * by_code(b.members[k], v, false);
          scale += std::fabs(v) / dt;
        }
        EXPECT_NEAR(t[static_cast<size_t>(side) * nnz + k], expected, 1e-12 * (1.0 + scale))
            << k << " " << side;
      }
  } else {
    const double w = 2.0 * M_PI * 50.0;
    _SPARSE_MATRIX* matrix = create_sparse_matrix(n, nnz, c.asymmetric, 1);
    blocked_rewind(system_matrices_file);
    skip_matrix_profile(system_matrices_file, 0);
    make_ac_system_matrix(system_matrices_file, w, matrix);
    for (int32_t k = 0; k < nnz; ++k) {
      cd L = 0.0, U = 0.0;
      double scale = 1.0;
      for (const Block& b : blocks) {
        expected_terms(b.entry.block, c, b.members[k], b.lower[k], b.upper[k], w, &L, &U);
        scale += std::fabs(b.lower[k]) * w + std::fabs(b.upper[k]) * w;
      }
      EXPECT_NEAR(matrix->values[2 * k], L.real(), 1e-12 * scale) << k;
      EXPECT_NEAR(matrix->values[2 * k + 1], L.imag(), 1e-12 * scale) << k;
      if (c.asymmetric) {
        EXPECT_NEAR(matrix->upper_values[2 * k], U.real(), 1e-12 * scale) << k;
        EXPECT_NEAR(matrix->upper_values[2 * k + 1], U.imag(), 1e-12 * scale) << k;
      }
    }
    free_sparse_matrix(&matrix);
  }
  close_file(system_matrices_file);
  free_matrix_profile(&profile);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, VariantMatrixPhase,
    ::testing::Values(VariantCase{2, 0, 0}, VariantCase{2, 1, 0}, VariantCase{3, 0, 0},
                      VariantCase{3, 1, 0}, VariantCase{4, 0, 0}, VariantCase{4, 1, 0},
                      VariantCase{5, 0, 0}, VariantCase{5, 1, 0}, VariantCase{6, 0, 0},
                      VariantCase{6, 1, 0}, VariantCase{1, 0, 0}, VariantCase{1, 0, 1},
                      VariantCase{1, 1, 1}, VariantCase{3, 1, 1}, VariantCase{4, 1, 1},
                      VariantCase{5, 0, 1}, VariantCase{5, 1, 1}),
    [](const ::testing::TestParamInfo<VariantCase>& info) {
      return std::string(info.param.transient ? "Transient" : "Ac") +
             std::to_string(info.param.variant) +
             (info.param.asymmetric ? "Asymmetric" : "Symmetric");
    });
