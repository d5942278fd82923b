// Combination of the stored real blocks into the complex AC system.
#include "matrix/ac_system_matrix.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "boundary/surface_impedance_terms.h"
#include "circuit/circuit_coupling.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/job_file_names.h"
#include "io/potential_gauge.h"
#include "matrix/sliding_matrix.h"
#include "matrix/step_services.h"
#include "matrix/system_matrix_layout.h"
#include "property/surface_material.h"
#include "source/network/network_equations.h"
#include "source/source_services.h"

namespace {

// Real and imaginary part of entry k of an interleaved array.
inline double& re(double* v, int32_t k) { return v[2 * k]; }
inline double& im(double* v, int32_t k) { return v[2 * k + 1]; }

// One stored block. A block without a second value reads lower for it,
// and member codes are held only where the combination reads them: the
// copies would add 12 bytes per entry to the peak of the solve phase.
struct _AC_BLOCK {
  std::vector<double> lower;
  std::vector<double> upper_store;  // the pair's second value, or empty
  std::vector<int32_t> member_store;
  const double* upper = nullptr;     // upper_store, or lower
  const int32_t* members = nullptr;  // the codes (0 when the file has none); null when unread
};

void read_block(_BLOCKED_FILE* file, const _SYSTEM_BLOCK_ENTRY& entry, int32_t nnz,
                bool codes_read, _AC_BLOCK* block) {
  const size_t count = static_cast<size_t>(nnz);
  block->lower.assign(count, 0.0);
  if (entry.pair)
    block->upper_store.assign(count, 0.0);
  else
    std::vector<double>().swap(block->upper_store);
  read_system_block(file, entry, nnz, block->lower.data(),
                    entry.pair ? block->upper_store.data() : nullptr);
  block->upper = entry.pair ? block->upper_store.data() : block->lower.data();
  if (entry.members || codes_read) {
    block->member_store.assign(count, 0);
  } else {
    std::vector<int32_t>().swap(block->member_store);
  }
  if (entry.members) {
    if (ce_matrix_members_file == nullptr)
      ce_matrix_members_file = new_file(CE_MATRIX_MEMBERS_NAME, 1);
    blocked_fread_exact(block->member_store.data(), 4, count, ce_matrix_members_file);
  }
  block->members = entry.members || codes_read ? block->member_store.data() : nullptr;
}

// The C block: j w C, or by member code with PHI_OPTION.
void add_c_block(const _AC_BLOCK& c, double w, int32_t nnz, bool asym, double* lo, double* up) {
  for (int32_t k = 0; k < nnz; ++k) {
    const double v = c.lower[k], v2 = c.upper[k];
    if (phi_option == 0) {
      im(lo, k) += w * v;
      if (asym) im(up, k) += w * v2;
      continue;
    }
    switch (c.members[k]) {
      case 1:
        if (asym) {
          re(lo, k) += v;
          re(up, k) += v;
        } else {
          im(lo, k) -= v / w;
        }
        break;
      case 2:
        if (asym) {
          re(up, k) += v;
          im(lo, k) += w * v;
        } else {
          re(lo, k) += v;
        }
        break;
      case -2:
        if (asym) {
          im(up, k) += w * v;
          re(lo, k) += v;
        } else {
          re(lo, k) += v;
        }
        break;
      default:
        im(lo, k) += w * v;
        if (asym) im(up, k) += w * v;
    }
  }
}

// The full-wave block of AC 4: - w^2 E, or by member code.
void add_full_wave_block(const _AC_BLOCK& e, double w, int32_t nnz, bool asym, double* lo,
                         double* up) {
  for (int32_t k = 0; k < nnz; ++k) {
    const double v = e.lower[k], v2 = e.upper[k];
    const int32_t code = phi_option != 0 ? e.members[k] : 0;
    if (code == 2) {
      im(lo, k) += w * v;
      if (asym) im(up, k) += w * v2;
    } else if (code == 1) {
      re(lo, k) += v;
      if (asym) re(up, k) += v2;
    } else {
      re(lo, k) -= w * w * v;
      if (asym) re(up, k) -= w * w * v2;
    }
  }
}

// The analysis variants combine each block by member code through a short
// table of actions: add sign x scale x (v or v') to one part of L or U,
// v the lower and v' the upper value of the entry. Codes without an
// action of their own take the OTHER actions, when the table has any.
enum AC_PART : int8_t { RE_L, IM_L, RE_U, IM_U };
enum AC_SCALE : int8_t { BY_ONE, BY_W, BY_INV_W };
constexpr int32_t OTHER = INT32_MIN;

struct _AC_ACTION {
  int32_t code;
  int8_t part;        // AC_PART
  int8_t from_upper;  // 1: v'
  int8_t scale;       // AC_SCALE
  int8_t sign;
};

// H, HI and C: the H of an asymmetric system goes to both sides. In C both
// sides of an edge-node coupling (2 and -2) take the same form: its entries
// differ only in which unknown is numbered first.
const _AC_ACTION VARIANT_H[] = {{OTHER, RE_L, 0, BY_ONE, 1}, {OTHER, RE_U, 0, BY_ONE, 1}};
const _AC_ACTION VARIANT_HI[] = {{OTHER, IM_L, 0, BY_ONE, 1}, {OTHER, IM_U, 0, BY_ONE, 1}};
const _AC_ACTION VARIANT_C[] = {{1, IM_L, 0, BY_INV_W, -1}, {1, IM_U, 1, BY_INV_W, -1},
                                {2, RE_L, 0, BY_ONE, 1},    {2, RE_U, 1, BY_ONE, 1},
                                {-2, RE_L, 0, BY_ONE, 1},   {-2, RE_U, 1, BY_ONE, 1},
                                {OTHER, IM_L, 0, BY_W, 1},  {OTHER, IM_U, 1, BY_W, 1}};
const _AC_ACTION VARIANT_E[] = {
    {2, IM_L, 0, BY_W, 1}, {2, IM_U, 1, BY_W, 1}, {1, RE_L, 0, BY_ONE, 1}, {1, RE_U, 1, BY_ONE, 1}};
const _AC_ACTION VARIANT_EI[] = {{2, RE_L, 0, BY_W, 1},
                                 {2, RE_U, 0, BY_W, 1},
                                 {1, IM_L, 0, BY_ONE, -1},
                                 {1, IM_U, 0, BY_ONE, -1}};
const _AC_ACTION E2_OF_2[] = {
    {2, IM_L, 0, BY_W, 1}, {2, IM_U, 1, BY_W, 1}, {1, IM_L, 0, BY_W, -1}, {1, IM_U, 1, BY_W, -1}};
const _AC_ACTION E2_OF_3[] = {{1, RE_L, 0, BY_ONE, 1},  {1, RE_U, 1, BY_ONE, 1},
                              {2, IM_L, 0, BY_W, 1},    {2, IM_U, 0, BY_W, 1},
                              {3, RE_L, 0, BY_ONE, 1},  {3, RE_U, 0, BY_ONE, 1},
                              {-3, RE_L, 1, BY_ONE, 1}, {-3, RE_U, 1, BY_ONE, 1},
                              {-2, IM_L, 1, BY_W, 1},   {-2, IM_U, 1, BY_W, 1}};
const _AC_ACTION E2_OF_5[] = {
    {1, RE_L, 0, BY_ONE, -1}, {1, RE_U, 1, BY_ONE, -1}, {2, IM_L, 0, BY_W, -1}, {2, IM_U, 1, BY_W, -1}};
const _AC_ACTION E2_OF_5_COMPLEX[] = {{2, IM_L, 0, BY_W, -1}, {1, RE_L, 0, BY_ONE, -1}};
const _AC_ACTION E2I_OF_5[] = {{2, RE_L, 0, BY_W, -1}, {1, IM_L, 0, BY_ONE, 1}};
// Variant 4 in the conductors: the gauge variable g takes V's part in the
// A rows (sigma grad g) and in the continuity rows (j w sigma A + sigma grad
// g); the V rows hold g as they hold V, - sigma g / (j w), so that V is 0
// there. Taken real, as one V row term among terms over j w, it gave the
// split ring 154 W against the 0.246 W of the other variants.
const _AC_ACTION C2_OF_4[] = {{1, RE_L, 0, BY_ONE, 1},      {1, RE_U, 1, BY_ONE, 1},
                              {2, RE_L, 0, BY_ONE, 1},      {2, IM_U, 0, BY_W, 1},
                              {-2, IM_L, 1, BY_W, 1},       {-2, RE_U, 1, BY_ONE, 1},
                              {-1, IM_L, 0, BY_INV_W, -1}, {-1, IM_U, 1, BY_INV_W, -1}};
const _AC_ACTION E2_OF_4[] = {{-1, RE_L, 0, BY_ONE, 1}, {-1, RE_U, 1, BY_ONE, 1},
                              {2, IM_L, 0, BY_W, 1},    {2, IM_U, 1, BY_W, 1},
                              {1, IM_L, 0, BY_W, 1},    {1, IM_U, 1, BY_W, 1}};
const _AC_ACTION E3_OF_6[] = {{-3, IM_L, 0, BY_INV_W, -1},
                              {-3, IM_U, 1, BY_INV_W, -1},
                              {-2, RE_L, 0, BY_ONE, 1},
                              {-2, RE_U, 1, BY_ONE, 1}};
const _AC_ACTION Q_OF_6[] = {{-1, RE_L, 0, BY_ONE, -1},
                             {-1, RE_U, 1, BY_ONE, -1},
                             {1, IM_L, 0, BY_INV_W, -1},
                             {1, IM_U, 1, BY_INV_W, -1}};

struct _AC_ACTIONS {
  const _AC_ACTION* list;
  int32_t count;
};
template <size_t N>
constexpr _AC_ACTIONS actions(const _AC_ACTION (&list)[N]) {
  return {list, static_cast<int32_t>(N)};
}

// The actions of one block of the variant path; none for a block that
// adds nothing.
_AC_ACTIONS variant_actions(int32_t block, const _SYSTEM_LAYOUT_FLAGS& f) {
  switch (block) {
    case BLOCK_H:
      return actions(VARIANT_H);
    case BLOCK_HI:
      return actions(VARIANT_HI);
    case BLOCK_C:
      return actions(VARIANT_C);
    case BLOCK_E:
      return actions(VARIANT_E);
    case BLOCK_EI:
      return actions(VARIANT_EI);
    case BLOCK_E2:
      if (f.variant == 2) return actions(E2_OF_2);
      if (f.variant == 3) return actions(E2_OF_3);
      if (f.complex_material) return actions(E2_OF_5_COMPLEX);
      return actions(E2_OF_5);
    case BLOCK_E2I:
      return actions(E2I_OF_5);
    case BLOCK_C2:
      return actions(C2_OF_4);
    case BLOCK_E2_GAUGE:
      return actions(E2_OF_4);
    case BLOCK_E3:
      return actions(E3_OF_6);
    case BLOCK_Q:
      return actions(Q_OF_6);
    default:
      return {nullptr, 0};
  }
}

void add_variant_block(const _AC_BLOCK& b, _AC_ACTIONS table, double w, int32_t nnz, double* lo,
                       double* up) {
  const double scales[3] = {1.0, w, 1.0 / w};
  for (int32_t k = 0; k < nnz; ++k) {
    const int32_t code = b.members[k];
    bool matched = false;
    for (int32_t pass = 0; pass < 2 && !matched; ++pass) {
      for (int32_t i = 0; i < table.count; ++i) {
        const _AC_ACTION& a = table.list[i];
        if (pass == 0 ? a.code != code : a.code != OTHER) continue;
        matched = true;
        double* target = a.part == RE_L || a.part == IM_L ? lo : up;
        if (target == nullptr) continue;  // a symmetric system keeps no upper side
        const double v = a.from_upper ? b.upper[k] : b.lower[k];
        (a.part == RE_L || a.part == RE_U ? re(target, k) : im(target, k)) +=
            a.sign * scales[a.scale] * v;
      }
    }
  }
}

}  // namespace

void make_ac_system_matrix(_BLOCKED_FILE* file, double w, _SPARSE_MATRIX* matrix) {
  const _ANALYSIS_TYPE& a = analysis_type;
  if (a.analysis_electric || a.analysis_thermal)
    fail_logic_error("The AC system of electric analyses is not available in this build.\n");
  const _SYSTEM_LAYOUT_FLAGS flags = current_system_layout_flags();
  read_system_layout_head(file, flags);
  const int32_t nnz = matrix->nnz;
  const bool asym = matrix->asymmetric != 0;
  double* lo = matrix->values;
  double* up = asym ? matrix->upper_values : nullptr;
  std::memset(lo, 0, sizeof(double) * 2 * static_cast<size_t>(nnz));
  if (asym) std::memset(up, 0, sizeof(double) * 2 * static_cast<size_t>(nnz));
  if (phi_option != 0) {
    if (ce_matrix_members_file == nullptr)
      ce_matrix_members_file = new_file(CE_MATRIX_MEMBERS_NAME, 1);
    open_file(ce_matrix_members_file, "r");
  }

  _AC_BLOCK block;
  // The variant path and PHI_OPTION combine by member code.
  const bool codes_read = flags.variant != 0 || phi_option != 0;
  for (const _SYSTEM_BLOCK_ENTRY& entry : system_matrix_layout(flags)) {
    read_block(file, entry, nnz, codes_read, &block);
    if (flags.variant != 0) {
      add_variant_block(block, variant_actions(entry.block, flags), w, nnz, lo, up);
      continue;
    }
    switch (entry.block) {
      case BLOCK_H:
        for (int32_t k = 0; k < nnz; ++k) {
          re(lo, k) += block.lower[k];
          if (asym) re(up, k) += block.lower[k];
        }
        break;
      case BLOCK_HI:
        for (int32_t k = 0; k < nnz; ++k) {
          im(lo, k) += block.lower[k];
          if (asym) im(up, k) += block.lower[k];
        }
        break;
      case BLOCK_C:
        add_c_block(block, w, nnz, asym, lo, up);
        break;
      case BLOCK_E:
        if (flags.ac_4) add_full_wave_block(block, w, nnz, asym, lo, up);
        break;
      default:
        break;  // the companion blocks of AC 4 with complex materials add nothing here
    }
  }
  if (phi_option != 0) close_file(ce_matrix_members_file);
  // A rotor supply, and a network's part that feeds a rotor series, run at
  // the slip frequency of the first sliding motion.
  const double rotor = a.motion_sliding == 1 ? first_sliding_motion_slip() : 1.0;
  if (circuit_present != 0) {
    add_circuit_terms_to_ac_matrix(lo, matrix->profile, w, rotor);
    if (asym) add_circuit_terms_to_ac_matrix(up, matrix->profile, w, rotor);
  }
  if (network_present != 0) {
    add_network_terms_to_ac_matrix(lo, matrix->profile, w, rotor);
    if (asym) add_network_terms_to_ac_matrix(up, matrix->profile, w, rotor);
  }
  // The linear impedance faces belong to the system the nonlinear
  // iteration starts again from at every reassembly.
  if (surface_impedance_used != 0)
    add_surface_impedance_terms(w, matrix, IMPEDANCE_TERMS_LINEAR, nullptr);
  // The reduced solve of a sliding run (reduced_n set by the AC driver)
  // solves the interface rows behind the folded node rows, so these become
  // identity rows; made here, the nonlinear iteration's reloads keep them.
  if (a.motion_sliding != 0 && matrix->reduced_n > 0 && matrix->reduced_n < matrix->n)
    hold_folded_node_rows(matrix, matrix->reduced_n);
  if (a.analysis_non_linear != 0) {
    open_file_replacing(system_t_matrix_file);
    blocked_fwrite(lo, sizeof(double), 2 * static_cast<size_t>(nnz), system_t_matrix_file);
    if (asym)
      blocked_fwrite(up, sizeof(double), 2 * static_cast<size_t>(nnz), system_t_matrix_file);
    close_file_replacing(system_t_matrix_file);
  }
  matrix->loaded = 1;
  matrix->factor_done = 0;
  matrix->scaled = 0;
}
