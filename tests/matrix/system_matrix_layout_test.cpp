// The system-matrices layout: every analysis variant and symmetry writes and
// reads back the same blocks in the same forms, member blocks follow the
// blocks that carry them, and a file of another analysis is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "io/blocked_io.h"
#include "io/files.h"
#include "matrix/system_matrix_layout.h"
#include "support/job_fixture.h"

class SystemMatrixLayout : public JobFolderTest {};

// The matrix phase packs each block on the team and writes it whole: the
// file must hold what the serial piecewise write gives, across its pieces
// and for any team.
TEST_F(SystemMatrixLayout, PackedBlocksAreTheBytesOfTheSerialWrite) {
  const int32_t nnz = 9001;  // more than two write pieces
  std::vector<double> lower(nnz), upper(nnz);
  for (int32_t k = 0; k < nnz; ++k) lower[k] = 1.0 / (k + 1), upper[k] = -3.0 * k;
  _SYSTEM_LAYOUT_FLAGS f{};
  f.magnetic = 1;
  f.variant = 3;
  const _SYSTEM_BLOCK_ENTRY single{BLOCK_H, 0, 0}, pair{BLOCK_C, 1, 0};
  _BLOCKED_FILE* serial = new_file("serial", 1);
  open_file(serial, "w");
  write_system_layout_head(serial, f);
  write_system_block(serial, single, nnz, lower.data(), nullptr, 2.5);
  write_system_block(serial, pair, nnz, lower.data(), upper.data(), 2.5);
  write_system_block(serial, pair, nnz, lower.data(), nullptr, 2.5);
  delete_file(serial);
  for (int32_t threads : {1, 3}) {
    _BLOCKED_FILE* packed = new_file("packed", 1);
    open_file(packed, "w");
    int32_t head[SYSTEM_LAYOUT_HEAD_WORDS];
    pack_system_layout_head(f, head);
    blocked_fwrite(head, 4, SYSTEM_LAYOUT_HEAD_WORDS, packed);
    std::vector<double> out(2 * static_cast<size_t>(nnz));
    pack_system_block(single, nnz, lower.data(), nullptr, 2.5, threads, out.data());
    blocked_fwrite(out.data(), 8, static_cast<size_t>(nnz), packed);
    for (const double* up : std::vector<const double*>{upper.data(), nullptr}) {
      pack_system_block(pair, nnz, lower.data(), up, 2.5, threads, out.data());
      blocked_fwrite(out.data(), 8, out.size(), packed);
    }
    delete_file(packed);
    EXPECT_EQ(read_text_file(path("packed")), read_text_file(path("serial"))) << threads << " threads";
  }
}

TEST_F(SystemMatrixLayout, EveryVariantRoundTrips) {
  const int32_t nnz = 5;
  for (int32_t variant = 0; variant <= 6; ++variant)
    for (int32_t asymmetric : {0, 1})
      for (int32_t transient : {0, 1}) {
        _SYSTEM_LAYOUT_FLAGS f{};
        f.magnetic = 1;
        f.dynamic = 1;
        f.transient = transient;
        f.asymmetric = asymmetric;
        f.variant = variant;
        f.complex_material = 1;
        f.phi_option = variant != 0;
        const std::vector<_SYSTEM_BLOCK_ENTRY> layout = system_matrix_layout(f);
        _BLOCKED_FILE* file = new_file("system_matrices", 1);
        open_file(file, "w");
        write_system_layout_head(file, f);
        for (size_t b = 0; b < layout.size(); ++b) {
          std::vector<double> lower(nnz), upper(nnz);
          for (int k = 0; k < nnz; ++k) lower[k] = 10.0 * b + k, upper[k] = -lower[k];
          write_system_block(file, layout[b], nnz, lower.data(), asymmetric ? upper.data() : nullptr, 2.0);
        }
        delete_file(file);
        file = new_file("system_matrices", 1);
        open_file(file, "r");
        read_system_layout_head(file, f);
        for (size_t b = 0; b < layout.size(); ++b) {
          std::vector<double> lower(nnz), upper(nnz);
          read_system_block(file, layout[b], nnz, lower.data(), upper.data());
          for (int k = 0; k < nnz; ++k) {
            EXPECT_EQ(lower[k], 2.0 * (10.0 * b + k));
            // Pairs of a symmetric system repeat the lower value.
            if (layout[b].pair) {
              EXPECT_EQ(upper[k], asymmetric ? -lower[k] : lower[k]);
            }
          }
          // H, HI and C3 never have member codes; the others follow PHI_OPTION.
          const bool coded = layout[b].block != BLOCK_C3 && layout[b].block != BLOCK_H && layout[b].block != BLOCK_HI;
          EXPECT_EQ(layout[b].members, coded ? f.phi_option : 0) << system_block_name(layout[b].block);
        }
        double extra;
        EXPECT_EQ(blocked_fread(&extra, 8, 1, file), 0) << "variant " << variant;
        delete_file(file);
        // Variants 4 and 6 always write pairs; C3 only in asymmetric transient runs.
        for (const _SYSTEM_BLOCK_ENTRY& e : layout) {
          if (e.block == BLOCK_C2 || e.block == BLOCK_E3 || e.block == BLOCK_Q) {
            EXPECT_EQ(e.pair, 1);
          }
          if (e.block == BLOCK_C3) {
            EXPECT_TRUE(transient && asymmetric);
          }
        }
        // Every variant carries E: in variant 6 without it the potential of
        // the dielectric had no equation.
        const bool has_e = std::any_of(layout.begin(), layout.end(),
                                       [](const _SYSTEM_BLOCK_ENTRY& e) { return e.block == BLOCK_E; });
        EXPECT_EQ(has_e, variant != 0) << "variant " << variant;
      }
}

TEST_F(SystemMatrixLayout, StaticAndPotentialFourLayouts) {
  _SYSTEM_LAYOUT_FLAGS f{};
  f.magnetic = 1;
  std::vector<_SYSTEM_BLOCK_ENTRY> layout = system_matrix_layout(f);
  ASSERT_EQ(layout.size(), 1u);
  EXPECT_EQ(layout[0].block, BLOCK_H);
  f.dynamic = f.potential_c = 1;
  layout = system_matrix_layout(f);
  ASSERT_FALSE(layout.empty());
  EXPECT_EQ(layout[0].block, BLOCK_C);
  f = {};
  f.magnetic = f.steady_current = f.complex_material = 1;
  layout = system_matrix_layout(f);
  ASSERT_EQ(layout.size(), 3u);
  EXPECT_EQ(layout[0].block, BLOCK_HI);
  EXPECT_EQ(layout[1].block, BLOCK_UPWIND_LOWER);
}

TEST_F(SystemMatrixLayout, RefusesAFileOfAnotherAnalysisOrCutShort) {
  _SYSTEM_LAYOUT_FLAGS f{};
  f.magnetic = f.dynamic = f.transient = 1;
  _BLOCKED_FILE* file = new_file("system_matrices", 1);
  open_file(file, "w");
  write_system_layout_head(file, f);
  const double v[3] = {1, 2, 3};
  write_system_block(file, system_matrix_layout(f)[0], 3, v, nullptr, 1.0);
  delete_file(file);
  _SYSTEM_LAYOUT_FLAGS other = f;
  other.asymmetric = 1;
  file = new_file("system_matrices", 1);
  open_file(file, "r");
  EXPECT_THROW(read_system_layout_head(file, other), std::runtime_error);
  blocked_rewind(file);
  read_system_layout_head(file, f);
  double r[4];
  EXPECT_THROW(read_system_block(file, system_matrix_layout(f)[0], 4, r, nullptr), std::runtime_error);
  delete_file(file);
}
