// The digests of the blocks of the control input that a stored field
// depends on, and their record in the solution files.
#include "io/input_digest.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "basic/failure.h"
#include "basic/fnv_digest.h"
#include "io/blocked_io.h"
#include "io/input_keys.h"

namespace {

// A covered block and the keys of its top level a post run may change.
struct COVERED_BLOCK {
  // Doubles as the JSON key to look up and the name stored in the record, so it must fit
  // INPUT_DIGEST_MAX_NAME; the longest one here takes 46 of the 47 characters.
  const char* name;
  // Compared with the block's direct members only: a member of the same name deeper inside still
  // counts towards the digest.
  std::vector<const char*> passed_over;
};

// The row order is the order of the blocks in the record and in the list of differences. A new row
// makes every record written before it differ on that block, since the stored side does not hold
// it.
const COVERED_BLOCK covered_blocks[] = {
    {"2_Analysis_Type", {}},
    {"3_Potential_Gauge_Conditions", {}},
    {"4_Shape_Function_Order_Added_Features", {"PARALLEL_NO", "PARALLEL_OPTION"}},
    {"5_Convergence_Conditions",
     {"ICCG_CONV", "ACCEL_FACTOR", "DIV_FACTOR", "DIV_ITERATIONS", "SOLVER", "MAX_ITERATIONS",
      "5_2_Nonlinear_Convergence_Condition"}},
    {"6_Gaussian_Integral_Point", {}},
    {"7_Initial_Conditions", {}},
    {"8_Calculation_Step", {}},
    {"8_2_Calculation_Frequency", {"INITIAL_PHASE", "LAST_PHSE", "PHASE_INTERVAL"}},
    {"10_1_Input_Files", {"POST_DATA_FILE"}},
    {"12_Geometry", {}},
    {"13_Boundary_Conditions", {}},
    {"14_Periodic_Boundary_Conditions", {}},
    {"14_2_Regular_Mesh_Condition_for_STEADY_CURRENT", {}},
    {"15_Block_Mesh_Generation", {}},
    {"16_Material_Properties", {}},
    {"17_Field_Source", {}},
    {"18_Time_Function", {}},
    {"19_Motion", {}},
    {"20_BH_Curve", {}},
    {"20_2_TempDepend_BH_Curve", {}},
    {"20_3_Anisotropy2D_BH_Curve", {}},
    {"20_4_Magnet_BH_Curve", {}},
    {"20_5_TempDepend_Magnet_BH_Curve", {}},
    {"20_6_Magnetization_BH_Curve", {}},
    {"21_TempDepend_Sigma_Curve", {}},
};
constexpr int32_t covered_count =
    static_cast<int32_t>(sizeof(covered_blocks) / sizeof(covered_blocks[0]));
static_assert(covered_count <= INPUT_DIGEST_MAX_BLOCKS, "the record holds every covered block");

// FNV-1a over a canonical form of a JSON value: a type tag, then the value
// (numbers as doubles, -0 as 0; texts and names with their length; members
// in name order).
struct DIGEST : FNV1A_DIGEST {
  void tag(char t) { add(&t, 1); }
  void text(const std::string& s) {
    const uint64_t n = s.size();
    add(&n, sizeof n);
    add(s.data(), s.size());
  }
};

bool is_passed_over(const std::string& name, const std::vector<const char*>* passed_over);

// Feeds v to d depth first. The array [1, 2] goes in as '[', the count 2, then 'n' 1.0 and 'n'
// 2.0. The tags keep values of different kinds apart, so true, 1 and "1" give different input to
// the digest.
void add_value(DIGEST& d, const Json::Value& v, const std::vector<const char*>* passed_over) {
  if (v.isNull()) {
    d.tag('0');
  } else if (v.isBool()) {
    d.tag(v.asBool() ? 'T' : 'F');
  } else if (v.isNumeric()) {
    d.tag('n');
    double x = v.asDouble();
    // -0.0 compares equal to 0.0 but has another bit pattern, and the digest is taken over the
    // bytes.
    if (x == 0.0) x = 0.0;
    d.add(&x, sizeof x);
  } else if (v.isString()) {
    d.tag('s');
    d.text(v.asString());
  } else if (v.isArray()) {
    d.tag('[');
    const uint64_t n = v.size();
    d.add(&n, sizeof n);
    // The exceptions of a block end at its top level, hence the null list for elements here and
    // for members below.
    for (Json::ArrayIndex i = 0; i < v.size(); ++i) add_value(d, v[i], nullptr);
  } else {
    d.tag('{');
    std::vector<std::string> names = v.getMemberNames();
    // Sorting here makes the order explicit, so the digest depends on the names alone and not on
    // how the library hands them out.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (is_passed_over(name, passed_over)) continue;
      d.text(name);
      add_value(d, v[name], nullptr);
    }
    // An object writes no member count, because passed-over members would have to be left out of
    // it; this tag marks its end instead.
    d.tag('}');
  }
}

bool is_passed_over(const std::string& name, const std::vector<const char*>* passed_over) {
  if (name == input_comment_key) return true;
  return passed_over != nullptr &&
         std::any_of(passed_over->begin(), passed_over->end(),
                     [&](const char* key) { return name == key; });
}

// Tells whether a block holds nothing that counts. A block with only "comment" or passed-over keys
// is empty, but one holding {"A": {}} is not, since member values are not looked into. A bare
// number or text is never empty.
bool is_empty_block(const Json::Value& v, const std::vector<const char*>& passed_over) {
  if (v.isNull()) return true;
  if (v.isArray()) return v.empty();
  if (!v.isObject()) return false;
  for (const std::string& name : v.getMemberNames())
    if (!is_passed_over(name, &passed_over)) return false;
  return true;
}

[[noreturn]] void damaged(_BLOCKED_FILE* file) {
  fail_runtime_error(std::string("file ") + file->name + " holds a damaged record of its input.");
}

// Takes the raw bytes of a T in the machine's own byte order, so T must be a plain type such as an
// integer. A short read ends in damaged, which does not return.
template <typename T>
T read_or_fail(_BLOCKED_FILE* file) {
  T value{};
  if (blocked_fread(&value, sizeof value, 1, file) != static_cast<int64_t>(sizeof value)) damaged(file);
  return value;
}

}  // namespace

_INPUT_DIGEST input_digest_of(const Json::Value& document) {
  // Zeroing matters: strncpy below writes no terminator for a name of full length, and the last
  // byte of each name is then already 0.
  _INPUT_DIGEST r{};
  r.count = covered_count;
  for (int32_t k = 0; k < covered_count; ++k) {
    const COVERED_BLOCK& block = covered_blocks[k];
    // Each block starts a fresh digest, so a change in one block cannot make another appear
    // changed.
    DIGEST d;
    const Json::Value* member =
        document.isObject() ? document.find(block.name, block.name + std::strlen(block.name))
                            : nullptr;
    // An absent block, an empty one and one of passed-over keys alone give
    // the same field (every key at its default).
    if (member != nullptr && !is_empty_block(*member, block.passed_over))
      add_value(d, *member, &block.passed_over);
    else
      d.tag('e');
    std::strncpy(r.blocks[k].name, block.name, INPUT_DIGEST_MAX_NAME);
    r.blocks[k].digest = d.h;
  }
  return r;
}

std::vector<std::string> input_digest_differences(const _INPUT_DIGEST& stored,
                                                  const _INPUT_DIGEST& present) {
  // Searches by name rather than by position, so records with different rows or row orders can
  // still be compared.
  auto find = [](const _INPUT_DIGEST& in, const char* name) -> const _INPUT_BLOCK_DIGEST* {
    for (int32_t k = 0; k < in.count; ++k)
      if (std::strcmp(in.blocks[k].name, name) == 0) return &in.blocks[k];
    return nullptr;
  };
  std::vector<std::string> differ;
  for (int32_t k = 0; k < present.count; ++k) {
    const _INPUT_BLOCK_DIGEST* s = find(stored, present.blocks[k].name);
    if (s == nullptr || s->digest != present.blocks[k].digest) differ.push_back(present.blocks[k].name);
  }
  // The first loop cannot see blocks that only stored holds; they follow here, after those of
  // present. A stored record with count 0 makes the first loop report every block of present.
  for (int32_t k = 0; k < stored.count; ++k)
    if (find(present, stored.blocks[k].name) == nullptr) differ.push_back(stored.blocks[k].name);
  return differ;
}

void write_input_digest(const _INPUT_DIGEST& digest, _BLOCKED_FILE* file) {
  blocked_fwrite(&digest.count, sizeof digest.count, 1, file);
  for (int32_t k = 0; k < digest.count; ++k) {
    const _INPUT_BLOCK_DIGEST& b = digest.blocks[k];
    // The terminator is not written; the reader puts it back from the length.
    const int32_t length = static_cast<int32_t>(std::strlen(b.name));
    blocked_fwrite(&length, sizeof length, 1, file);
    blocked_fwrite(b.name, 1, static_cast<size_t>(length), file);
    blocked_fwrite(&b.digest, sizeof b.digest, 1, file);
  }
}

_INPUT_DIGEST read_input_digest(_BLOCKED_FILE* file) {
  _INPUT_DIGEST r{};
  const int32_t count = read_or_fail<int32_t>(file);
  // The bound is checked before the loop, as count drives the writes into the fixed array
  // r.blocks. Zero is refused too: input_digest_of always fills in covered_count blocks.
  if (count < 1 || count > INPUT_DIGEST_MAX_BLOCKS) damaged(file);
  for (int32_t k = 0; k < count; ++k) {
    _INPUT_BLOCK_DIGEST& b = r.blocks[k];
    const int32_t length = read_or_fail<int32_t>(file);
    if (length < 1 || length > INPUT_DIGEST_MAX_NAME) damaged(file);
    if (blocked_fread(b.name, 1, static_cast<size_t>(length), file) != length) damaged(file);
    // Accepts 0x21 to 0x7e, so a blank is refused as well. Bytes from 0x80 up fail on either kind
    // of char: negative when it is signed, above 0x7e when it is not.
    for (int32_t i = 0; i < length; ++i)
      if (b.name[i] < 0x21 || b.name[i] > 0x7e) damaged(file);
    // With the largest length, 47, this is the last byte of the 48-byte name.
    b.name[length] = '\0';
    b.digest = read_or_fail<uint64_t>(file);
  }
  r.count = count;
  return r;
}
