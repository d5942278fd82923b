// The theta-method matrices against their formula per member code, a
// refused stale or short "system_matrices", an RL-like two-unknown system
// stepped with the right-hand side against its analytic transient, the
// load vectors of the sources and the coil-vector history.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "io/shape_function_order.h"
#include "io/theta_weights.h"
#include "io/time_axis.h"
#include "matrix/calculate_load_vector.h"
#include "matrix/make_r_t_matrices.h"
#include "matrix/matrix_profile.h"
#include "matrix/sparse_matrix.h"
#include "matrix/sparse_vector.h"
#include "matrix/system_matrix_layout.h"
#include "matrix/update_rhs_vector.h"
#include "potential/unknown_list.h"
#include "solver/system_equation.h"
#include "source/field_sources.h"
#include "support/job_fixture.h"
#include "time_function/time_function.h"

namespace {

// A full lower pattern of n rows (1-based columns, diagonal last).
_MATRIX_PROFILE* full_lower(int32_t n) {
  _MATRIX_PROFILE* p = create_matrix_profile(n);
  p->kind = PROFILE_LOWER;
  p->nnz = n * (n + 1) / 2;
  p->columns = static_cast<int32_t*>(std::calloc(p->nnz, sizeof(int32_t)));
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 1; j <= i + 1; ++j) p->columns[k++] = j;
    p->row_start[i + 1] = k;
  }
  return p;
}

std::vector<double> read_doubles(_BLOCKED_FILE* file, size_t count) {
  std::vector<double> v(count + 1);
  blocked_rewind(file);
  EXPECT_EQ(std::fread(v.data(), 8, v.size(), file->stream), count);
  v.resize(count);
  return v;
}

}  // namespace

class TimeStepMatrices : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    create_work_files();
    analysis_type = _ANALYSIS_TYPE{};
    analysis_type.analysis_transient = 1;
    phi_option = 0;
  }
  void TearDown() override {
    free_matrix_profile(&profile_);
    free_field_sources();
    free_cyclic_source_buffer();
    analysis_type = _ANALYSIS_TYPE{};
    phi_option = 1;
    theta = 0.0;
    calc_ind = 0;
    potential_option_c = 0;
    if (ce_matrix_members_file != nullptr)
      ce_matrix_members_file = delete_file(ce_matrix_members_file);
    finish_work_files();
    JobFolderTest::TearDown();
  }
  // "system_matrices" with H and C (and "ce_matrix_members" with codes),
  // as the matrix phase writes them; drop values short of the end.
  void write_system(const std::vector<double>& H, const std::vector<double>& C,
                    const std::vector<int32_t>& codes, int32_t drop = 0) {
    const _SYSTEM_LAYOUT_FLAGS flags = current_system_layout_flags();
    const std::vector<_SYSTEM_BLOCK_ENTRY> layout = system_matrix_layout(flags);
    ASSERT_EQ(layout.size(), 2u);
    open_file_replacing(system_matrices_file);
    write_matrix_profile(system_matrices_file, profile_, 0);
    write_system_layout_head(system_matrices_file, flags);
    write_system_block(system_matrices_file, layout[0], profile_->nnz, H.data(), nullptr, 1.0);
    write_system_block(system_matrices_file, layout[1], profile_->nnz - drop, C.data(), nullptr,
                       1.0);
    close_file_replacing(system_matrices_file);
    if (layout[1].members) {
      ce_matrix_members_file = new_file("ce_matrix_members", 1);
      open_file(ce_matrix_members_file, "w");
      blocked_fwrite(codes.data(), 4, codes.size(), ce_matrix_members_file);
      close_file(ce_matrix_members_file);
    }
  }
  _MATRIX_PROFILE* profile_ = nullptr;
};

// R = -(1 - THETA) H + C / dt and T = THETA H + C / dt; node-node entries
// (code 1) take dt C and edge-node entries (code 2, either side) C itself.
TEST_F(TimeStepMatrices, RAndTFollowTheThetaFormulaPerMemberCode) {
  profile_ = full_lower(3);
  const std::vector<double> H{4.0, -1.0, 3.0, 0.5, -2.0, 5.0};
  const std::vector<double> C{2.0, 0.5, 1.0, 0.25, 0.75, 3.0};
  struct Case {
    int32_t phi;
    double theta, dt;
    std::vector<int32_t> codes;
  };
  const Case cases[] = {{1, 0.6, 0.01, {0, 2, 1, -2, 2, 1}},
                        {0, 2.0 / 3.0, 0.2, {}},
                        {1, 1.0, 1.0, {0, 0, 0, 0, 0, 0}}};
  for (const Case& c : cases) {
    phi_option = c.phi;
    theta = c.theta;
    write_system(H, C, c.codes);
    std::vector<double> p(6), q(6);
    make_r_t_matrices(system_matrices_file, profile_, p.data(), q.data(), c.dt);
    const std::vector<double> R = read_doubles(system_r_matrix_file, 6),
                              T = read_doubles(system_t_matrix_file, 6);
    for (int k = 0; k < 6; ++k) {
      const int32_t code = c.codes.empty() ? 0 : std::abs(c.codes[k]);
      const double cc = code == 1 ? c.dt * C[k] : (code == 2 ? C[k] : C[k] / c.dt);
      EXPECT_DOUBLE_EQ(R[k], -(1.0 - c.theta) * H[k] + cc) << k;
      EXPECT_DOUBLE_EQ(T[k], c.theta * H[k] + cc) << k;
    }
    if (ce_matrix_members_file != nullptr)
      ce_matrix_members_file = delete_file(ce_matrix_members_file);
  }
  // The edge case of the formula: THETA 1 and dt 1 give R = C, T = H + C.
  {
    const std::vector<double> R = read_doubles(system_r_matrix_file, 6),
                              T = read_doubles(system_t_matrix_file, 6);
    for (int k = 0; k < 6; ++k) {
      EXPECT_DOUBLE_EQ(R[k], C[k]);
      EXPECT_DOUBLE_EQ(T[k], H[k] + C[k]);
    }
  }
}

// A "system_matrices" that ends early, or one written for another analysis,
// ends the job instead of combining values of another system.
TEST_F(TimeStepMatrices, ShortOrStaleSystemFileIsRefused) {
  profile_ = full_lower(3);
  theta = 0.5;
  const std::vector<double> H(6, 1.0), C(6, 2.0);
  std::vector<double> p(6), q(6);
  write_system(H, C, {}, 2);
  EXPECT_THROW(make_r_t_matrices(system_matrices_file, profile_, p.data(), q.data(), 0.1),
               std::runtime_error);
  close_file(system_matrices_file);
  write_system(H, C, {});
  analysis_type.analysis_transient = 0;
  analysis_type.analysis_ac = 1;
  try {
    make_r_t_matrices(system_matrices_file, profile_, p.data(), q.data(), 0.1);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "File system_matrices was written for another analysis.\n");
  }
}

// L di/dt + R i = f for two coupled loops (L = I, R = [[2, -1], [-1, 2]],
// f = (1, 0) from a COIL source of constant amplitude) stepped with T x(n) =
// R_theta x(n-1) + b: the Crank-Nicolson steps follow
// x(t) = R^-1 f + exp(-R t) (x0 - R^-1 f) to O(dt^2).
TEST_F(TimeStepMatrices, RlSystemFollowsItsAnalyticTransient) {
  profile_ = full_lower(2);
  theta = 0.5;
  const double dt = 0.01;
  write_system({2.0, -1.0, 2.0}, {1.0, 0.0, 1.0}, {});
  std::vector<double> p(3), q(3);
  make_r_t_matrices(system_matrices_file, profile_, p.data(), q.data(), dt);
  const std::vector<double> T = read_doubles(system_t_matrix_file, 3);

  _TIME_ANALYTIC constant{};
  constant.C0 = 1.0;
  constant.TCYCLE = 1.0;
  _TIME_FUNCTION f{};
  f.kind = TIME_ANALYTIC;
  f.parameters.analytic = &constant;
  _FIELD_SOURCE* coil = add_field_source();
  coil->kind = SOURCE_COIL;
  coil->time_function = &f;
  coil->load_vector = sparse_vector_single(0, 1.0);
  _FIELD_SOURCE* driven = add_field_source();  // fed by a circuit: no term here
  driven->kind = SOURCE_COIL;
  driven->circuit_driven = 1;
  driven->time_function = &f;
  driven->load_vector = sparse_vector_single(1, 5.0);

  _SPARSE_MATRIX t_matrix{}, r_matrix{};
  std::vector<double> r_values(3);
  t_matrix.n = r_matrix.n = 2;
  t_matrix.nnz = r_matrix.nnz = 3;
  t_matrix.profile = r_matrix.profile = profile_;
  t_matrix.values = const_cast<double*>(T.data());
  r_matrix.values = r_values.data();
  _SYSTEM_EQUATION* system = create_system_equation_for(&t_matrix, 0);
  system->r_matrix = &r_matrix;
  std::vector<double> x{0.0, 0.0}, b(2);
  for (int32_t step = 1; step <= 100; ++step) {
    update_rhs_vector(2, x.data(), b.data(), step * dt, dt, dt, system, 0);
    // T x = b, 2 x 2 lower storage (T11, T21, T22).
    const double det = T[0] * T[2] - T[1] * T[1];
    x = {(T[2] * b[0] - T[1] * b[1]) / det, (T[0] * b[1] - T[1] * b[0]) / det};
  }
  // Modes: (1, 1) decays with 1, (1, -1) with 3; R^-1 f = (2/3, 1/3).
  const double t = 1.0, s = std::exp(-t), r = std::exp(-3 * t);
  const double c1 = -0.5, c2 = -1.0 / 6.0;  // x0 - R^-1 f = c1 (1, 1) + c2 (1, -1)
  EXPECT_NEAR(x[0], 2.0 / 3.0 + c1 * s + c2 * r, 1e-5);
  EXPECT_NEAR(x[1], 1.0 / 3.0 + c1 * s - c2 * r, 1e-5);
  system->r_matrix = nullptr;
  free_system_equation(&system);
}

// Static and transient source terms: amplitude x load vector for the free
// sources, nothing for a circuit-driven one, the rate with POTENTIAL 4; a
// meshed-conductor source adds its vector as built (its part currents).
TEST_F(TimeStepMatrices, LoadVectorAtTimeSumsTheFreeSources) {
  _TIME_ANALYTIC ramp{};
  ramp.C0 = 1.0;
  ramp.C1 = 2.0;
  ramp.TCYCLE = 1.0;
  _TIME_FUNCTION f{};
  f.kind = TIME_ANALYTIC;
  f.parameters.analytic = &ramp;
  const double dense[3] = {1.0, 0.0, 2.0};
  for (int16_t driven : {0, 1}) {
    _FIELD_SOURCE* s = add_field_source();
    s->kind = SOURCE_COIL;
    s->time_function = &f;
    s->circuit_driven = driven;
    s->load_vector = sparse_vector_from_dense(3, dense);
  }
  _FIELD_SOURCE* other = add_field_source();  // ELMCUR: amplitude 1, whatever its time function
  other->kind = SOURCE_ELMCUR;
  other->time_function = &f;
  other->load_vector = sparse_vector_from_dense(3, dense);
  std::vector<double> rhs(3, 7.0);
  load_vector_at_time(2.0, 3, rhs.data());
  EXPECT_DOUBLE_EQ(rhs[0], 5.0 + 1.0);
  EXPECT_DOUBLE_EQ(rhs[1], 0.0);
  EXPECT_DOUBLE_EQ(rhs[2], 10.0 + 2.0);
  potential_option_c = 1;
  load_vector_at_time(2.0, 3, rhs.data());
  EXPECT_DOUBLE_EQ(rhs[0], 2.0 + 1.0);
  EXPECT_DOUBLE_EQ(rhs[2], 4.0 + 2.0);
}

// A moving coil's two vectors need not share a pattern: their mean is
// merged by unknown. On one pattern, (2, 4) and (4, 8) give (3, 6).
TEST(CoilVectors, MeanMergesByUnknown) {
  _SPARSE_VECTOR* a = create_sparse_vector(2);
  _SPARSE_VECTOR* b = create_sparse_vector(2);
  a->index[0] = 0, a->index[1] = 1, a->value[0] = 2, a->value[1] = 4;
  b->index[0] = 0, b->index[1] = 1, b->value[0] = 4, b->value[1] = 8;
  _SPARSE_VECTOR* same = sparse_vector_mean(a, b);
  ASSERT_EQ(same->n, 2);
  EXPECT_DOUBLE_EQ(same->value[0], 3.0);
  EXPECT_DOUBLE_EQ(same->value[1], 6.0);
  b->index[0] = 1, b->index[1] = 4;
  _SPARSE_VECTOR* moved = sparse_vector_mean(a, b);
  ASSERT_EQ(moved->n, 3);
  const int32_t index[3] = {0, 1, 4};
  const double value[3] = {1.0, 4.0, 4.0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(moved->index[k], index[k]);
    EXPECT_DOUBLE_EQ(moved->value[k], value[k]);
  }
  for (_SPARSE_VECTOR* v : {a, b, same, moved}) free_sparse_vector(v);
}

// History rotation of transient runs with CALC_IND: m = 3 turns slots
// (a, b, c) into (b, c, a); m = 1 exchanges slots 0 and 1.
TEST_F(TimeStepMatrices, CoilVectorHistoryRotates) {
  calc_ind = 1;
  _FIELD_SOURCE* coil = add_field_source();
  coil->kind = SOURCE_COIL;
  _SPARSE_VECTOR* v[3];
  for (int k = 0; k < 3; ++k) coil->coil_vectors[k] = v[k] = sparse_vector_single(k, 1.0);
  shift_coil_vector_history(3);
  EXPECT_EQ(coil->coil_vectors[0], v[1]);
  EXPECT_EQ(coil->coil_vectors[1], v[2]);
  EXPECT_EQ(coil->coil_vectors[2], v[0]);
  shift_coil_vector_history(1);
  EXPECT_EQ(coil->coil_vectors[0], v[2]);
  EXPECT_EQ(coil->coil_vectors[1], v[1]);
  // The history ends with the run; an aliased slot is released once.
  coil->coil_vectors[3] = coil->coil_vectors[1];
  free_load_vectors();
  for (_SPARSE_VECTOR* slot : coil->coil_vectors) EXPECT_EQ(slot, nullptr);
}

// Scalar potentials of nodes (codes 2, 3, 13) are masked; what only edges
// and other node links reach stays 1.
TEST(NonPhiMask, MasksNodeScalarPotentials) {
  std::vector<_NODE> nodes(2);
  nodes[0].unknowns = add_unknown_link_entry(nullptr, GAUGE_NODE, 2, 1.0);
  nodes[1].unknowns = add_unknown_link_entry(nullptr, OMEGA_NODE, 3, 1.0);
  nodes[1].unknowns = add_unknown_link_entry(nodes[1].unknowns, PHI_NODE, 4, 1.0);
  unsigned char* mask = non_phi_unknown_mask(5, 2, nodes.data());
  const unsigned char expected[5] = {1, 0, 1, 0, 1};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(mask[k], expected[k]) << k;
  std::free(mask);
  free_unknown_list_pools();
}

// AC: every free source needs its amplitude and phase; one without a time
// function that no circuit drives ends the job naming its series.
TEST_F(TimeStepMatrices, AcSourceWithoutTimeFunctionIsRefused) {
  analysis_type.analysis_transient = 0;
  analysis_type.analysis_ac = 1;
  _TIME_FUNCTION f{};
  f.amplitude = 2.0;
  f.phase = 0.5;
  _FIELD_SOURCE* s = add_field_source();
  s->kind = SOURCE_COIL;
  s->time_function = &f;
  s->load_vector = sparse_vector_single(1, 3.0);
  std::vector<double> rhs(4, 9.0);
  circuit_load_vector_complex(100.0, 2, rhs.data());
  EXPECT_DOUBLE_EQ(rhs[0], 0.0);
  EXPECT_DOUBLE_EQ(rhs[2], 6.0 * std::cos(0.5));
  EXPECT_DOUBLE_EQ(rhs[3], 6.0 * std::sin(0.5));
  _FIELD_SOURCE* bare = add_field_source();
  bare->kind = SOURCE_MAGNET;
  bare->series_id = 7;
  try {
    circuit_load_vector_complex(100.0, 2, rhs.data());
    ADD_FAILURE() << "accepted";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "No set Field_sources in CIRCUIT or NETWORK, id=7\n");
  }
}

// CYCLE 2: the first cycle stores the source sums, later steps replay them
// from "cyclic_source" (step 3 rewinds to the sum of step 1).
TEST_F(TimeStepMatrices, CyclicSourcesReplayTheFirstCycle) {
  _TIME_ANALYTIC ramp{};
  ramp.C1 = 1.0;
  ramp.TCYCLE = 1.0;
  _TIME_FUNCTION f{};
  f.kind = TIME_ANALYTIC;
  f.parameters.analytic = &ramp;
  _FIELD_SOURCE* s = add_field_source();
  s->kind = SOURCE_COIL;
  s->time_function = &f;
  s->load_vector = sparse_vector_single(0, 1.0);
  const int32_t saved_cycle = cycle;
  cycle = 2;
  open_file(cyclic_source_file, "w+");
  const double expected[] = {1.0, 2.0, 1.0, 2.0, 1.0};
  for (int32_t k = 1; k <= 5; ++k) {
    std::vector<double> b(2, 0.0);
    add_cyclic_source_rhs(2, b.data(), k, 10.0 * k, 0.5, 1);
    EXPECT_DOUBLE_EQ(b[0], 0.5 * (k <= 2 ? 10.0 * k : 10.0 * expected[k - 1])) << k;
  }
  close_file(cyclic_source_file);
  cycle = saved_cycle;
}

// R x uses both triangles when R holds them (steady current), and a run
// without R (POTENTIAL 4) is told so instead of reading a null matrix.
TEST_F(TimeStepMatrices, RightHandSideTakesWhatRHolds) {
  profile_ = full_lower(2);
  std::vector<double> lower{2.0, -1.0, 3.0}, upper{2.0, 4.0, 3.0};
  _SPARSE_MATRIX r{}, t{};
  r.n = t.n = 2;
  r.nnz = t.nnz = 3;
  r.profile = t.profile = profile_;
  r.values = lower.data();
  r.upper_values = upper.data();
  r.asymmetric = 1;
  r.loaded = 1;
  t.values = lower.data();
  _SYSTEM_EQUATION* system = create_system_equation_for(&t, 0);
  system->r_matrix = &r;
  analysis_type.analysis_steady_current = 1;
  theta = 1.0;
  std::vector<double> x{1.0, 2.0}, b(2);
  // The R file is read again on every load: it holds R of both triangles.
  open_file(system_r_matrix_file, "w+");
  blocked_fwrite(lower.data(), 8, 3, system_r_matrix_file);
  blocked_fwrite(upper.data(), 8, 3, system_r_matrix_file);
  std::fflush(system_r_matrix_file->stream);
  update_rhs_vector(2, x.data(), b.data(), 1.0, 0.1, 0.1, system, 1);
  EXPECT_DOUBLE_EQ(b[0], 2.0 * 1.0 + 4.0 * 2.0);
  EXPECT_DOUBLE_EQ(b[1], -1.0 * 1.0 + 3.0 * 2.0);
  analysis_type.analysis_steady_current = 0;
  potential_option_c = 1;
  EXPECT_THROW(update_rhs_vector(2, x.data(), b.data(), 1.0, 0.1, 0.1, system, 1),
               std::logic_error);
  system->r_matrix = nullptr;
  free_system_equation(&system);
}

// A 1-D diffusion slab (u_t = u_xx on [0, 1], u = 0 at both ends, N
// interior nodes, stiffness H and lumped mass C = h I): the mode sin(pi x)
// is an eigenvector of the discrete system, so each theta step multiplies
// it by g = (1 - (1 - THETA) lambda dt) / (1 + THETA lambda dt) exactly,
// and its amplitude follows exp(-pi^2 t) to the accuracy of the mesh.
TEST_F(TimeStepMatrices, DiffusionSlabFollowsItsAnalyticDecay) {
  const int32_t N = 20;
  const double h = 1.0 / (N + 1), dt = 1e-3;
  theta = 0.5;
  profile_ = full_lower(N);
  std::vector<double> H(profile_->nnz, 0.0), C(profile_->nnz, 0.0);
  for (int32_t i = 0; i < N; ++i) {
    const int32_t diagonal = profile_->row_start[i + 1] - 1;
    H[diagonal] = 2.0 / h;
    C[diagonal] = h;
    if (i > 0) H[diagonal - 1] = -1.0 / h;
  }
  write_system(H, C, {});
  std::vector<double> p(profile_->nnz), q(profile_->nnz);
  make_r_t_matrices(system_matrices_file, profile_, p.data(), q.data(), dt);
  const std::vector<double> T = read_doubles(system_t_matrix_file, profile_->nnz);
  _SPARSE_MATRIX t_matrix{}, r_matrix{};
  std::vector<double> r_values(profile_->nnz);
  t_matrix.n = r_matrix.n = N;
  t_matrix.nnz = r_matrix.nnz = profile_->nnz;
  t_matrix.profile = r_matrix.profile = profile_;
  t_matrix.values = const_cast<double*>(T.data());
  r_matrix.values = r_values.data();
  _SYSTEM_EQUATION* system = create_system_equation_for(&t_matrix, 0);
  system->r_matrix = &r_matrix;
  const double pi = 3.141592653589793;
  std::vector<double> x(N), b(N), mode(N);
  for (int32_t i = 0; i < N; ++i) x[i] = mode[i] = std::sin(pi * (i + 1) * h);
  const int32_t steps = 100;
  for (int32_t step = 1; step <= steps; ++step) {
    update_rhs_vector(N, x.data(), b.data(), step * dt, dt, dt, system, 0);
    // Tridiagonal T x = b (Thomas).
    std::vector<double> diag(N), lower(N), rhs = b;
    for (int32_t i = 0; i < N; ++i) {
      diag[i] = T[profile_->row_start[i + 1] - 1];
      lower[i] = i > 0 ? T[profile_->row_start[i + 1] - 2] : 0.0;
    }
    for (int32_t i = 1; i < N; ++i) {
      const double m = lower[i] / diag[i - 1];
      diag[i] -= m * lower[i];
      rhs[i] -= m * rhs[i - 1];
    }
    x[N - 1] = rhs[N - 1] / diag[N - 1];
    for (int32_t i = N - 2; i >= 0; --i) x[i] = (rhs[i] - lower[i + 1] * x[i + 1]) / diag[i];
  }
  const double lambda = 2.0 / (h * h) * (1.0 - std::cos(pi * h));
  const double g = (1.0 - (1.0 - theta) * lambda * dt) / (1.0 + theta * lambda * dt);
  const double t = steps * dt;
  for (int32_t i = 0; i < N; ++i) {
    EXPECT_NEAR(x[i], std::pow(g, steps) * mode[i], 1e-12) << i;
    EXPECT_NEAR(x[i], std::exp(-pi * pi * t) * mode[i], 2e-3 * mode[i]) << i;
  }
  system->r_matrix = nullptr;
  free_system_equation(&system);
}
