// The file "regular_mesh_pot".
#include "analysis/regular_mesh_pot.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "analysis/regular_mesh_region.h"
#include "basic/failure.h"
#include "basic/fnv_digest.h"
#include "controller/run_settings.h"
#include "basic/allocation.h"
#include "io/files.h"
#include "mesh/mesh_records.h"
#include "potential/unknown_list.h"
#include "solver/unconverged_solve.h"

namespace {

// The file is plain text, one item to a line: the region count; then for each region its layers,
// base nodes, base edges, transverse values and parallel values; then one base_layer line per
// region. write_regular_mesh_pot and parse_regular_mesh_pot must keep to the same order.
const char* const file_name = "regular_mesh_pot";

// For faults in the content of the file itself. The text passed in continues the sentence "file
// regular_mesh_pot ...", so it starts with a verb and has no final stop. A file that is sound but
// does not fit this run is reported separately by read_regular_mesh_pot.
[[noreturn]] void refuse(const std::string& what) {
  fail_runtime_error(std::string("file ") + file_name + " " + what +
                     ".\nRerun the STEADY_CURRENT job whose potentials it should hold; it writes "
                     "the file after its solve.\n");
}

// A forward cursor over words separated by white space. It keeps a reference, so the text must
// outlive it. The typed readers below either return a checked value or refuse the file, so the
// parser needs no error paths of its own.
struct Tokens {
  const std::string& text;
  size_t at = 0;
  // An upper bound on the words left: each takes at least one character and, except the last, a
  // separator. The five characters "1 2 3" give 5 / 2 + 1 = 3. The parser compares counts with it
  // before sizing its vectors, so a damaged count cannot ask for huge memory.
  int64_t left_bound() const { return static_cast<int64_t>((text.size() - at) / 2 + 1); }
  // Returns false at the end of the text and then leaves the token as it was. The casts to
  // unsigned char matter because std::isspace is undefined for negative values other than EOF.
  bool next(std::string* token) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at >= text.size()) return false;
    const size_t start = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    *token = text.substr(start, at - start);
    return true;
  }
  int32_t count(const char* what, int32_t least) {
    std::string token;
    if (!next(&token)) refuse(std::string("ends before its ") + what);
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(token.c_str(), &end, 10);
    // The whole word must be a number, so "3.5" and "12x" are refused. errno catches values beyond
    // long, and the last test those beyond int32_t where long is wider.
    if (*end != '\0' || errno != 0 || v < least || v > INT32_MAX)
      refuse(std::string("holds \"") + token + "\" where its " + what + " (a whole number of at least " +
             std::to_string(least) + ") should stand");
    return static_cast<int32_t>(v);
  }
  // "base_layer" and 16 hexadecimal digits.
  uint64_t digest() {
    std::string word, token;
    if (!next(&word)) refuse("ends before the record of its base layers");
    if (word != "base_layer" || !next(&token) || token.size() != 16 ||
        token.find_first_not_of("0123456789abcdef") != std::string::npos)
      refuse("holds \"" + word.substr(0, 40) + "\" where the record of a base layer (base_layer and 16 hexadecimal digits) should stand");
    // Sixteen hexadecimal digits fill exactly 64 bits, so after the checks above the conversion
    // can neither overflow nor stop early. Capital digits are refused, as the writer prints lower
    // case.
    return std::strtoull(token.c_str(), nullptr, 16);
  }
  double value() {
    std::string token;
    if (!next(&token)) refuse("is cut short: it ends before its last value");
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    // Overflow returns an infinity, so the finite test covers it together with the words "inf" and
    // "nan".
    if (*end != '\0' || !std::isfinite(v)) refuse("holds \"" + token + "\" where a potential should stand");
    return v;
  }
};

std::string read_whole_file(_BLOCKED_FILE* record) {
  std::string text;
  char chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, record->stream)) > 0) text.append(chunk, got);
  // std::fread returns 0 both at the end and on an error; without this test a failed read would
  // pass for a shorter file.
  if (std::ferror(record->stream)) refuse("cannot be read");
  return text;
}

// The first A_EDGE unknown of a slot's edge, 0 for none.
int32_t slot_unknown(const _EDGE* edge) {
  // Unknowns are numbered from 1, which leaves 0 free to mean that the edge is missing or has no
  // A_EDGE unknown.
  const _UNKNOWN_LINK* link = edge != nullptr ? find_unknown_link(edge->unknowns, A_EDGE) : nullptr;
  return link != nullptr ? link->unknown : 0;
}

// FNV-1a over the base layer and the layer after it: the node positions
// rounded to DISTANCE_JUDGE (the distance within which nodes count as the
// same place) and the positions each base edge joins. With MULTI the later
// run has more layers on the same base layer, so the layer count is left
// out.
uint64_t base_layer_digest(const _REGULAR_MESH_REGION& r) {
  FNV1A_DIGEST digest;
  auto add = [&](int64_t v) { digest.add_int64(v); };
  // Keeps the division below defined when DISTANCE_JUDGE is not positive.
  const double judge = distance_judge > 0.0 ? distance_judge : 1e-9;
  // Places are hashed as whole multiples of the judge distance: with 1e-6, a coordinate of
  // 0.0123456 is 12345.6 steps and enters as 12346.
  auto add_place = [&](double v) { add(static_cast<int64_t>(std::llround(v / judge))); };
  add(r.nodes_per_layer);
  add(r.transverse_per_layer);
  for (int32_t row = 0; row <= 1 && row <= r.layers; ++row)
    for (int32_t j = 0; j < r.nodes_per_layer; ++j) {
      const _NODE* node = r.nodes[static_cast<size_t>(row) * static_cast<size_t>(r.nodes_per_layer) + static_cast<size_t>(j)];
      if (node == nullptr) {
        // A place without a node still enters the digest, so a gap and a node at the same position
        // of the table give different input.
        add(INT64_MIN);
        continue;
      }
      add_place(node->position.x);
      add_place(node->position.y);
      add_place(node->position.z);
    }
  for (int32_t i = 0; i < r.transverse_per_layer; ++i) {
    add(r.transverse[i].first);
    add(r.transverse[i].second);
  }
  return digest.h;
}

// True for a run without regions as well, which can then write and read a file that holds just the
// count 0.
bool unknowns_recorded() {
  for (int32_t g = 0; g < regular_mesh_regions.count; ++g)
    if (regular_mesh_regions.records[g].transverse_unknowns == nullptr) return false;
  return true;
}

[[noreturn]] void refuse_without_matrix_phase() {
  fail_logic_error(
      std::string("The file ") + file_name +
      " takes its layers from the tables of the regular meshes, which the system-matrix phase "
      "builds: run MAKE_SYSTEM_MATRICES in the same job as SOLVE_EQUATION in a STEADY_CURRENT run.\n");
}

}  // namespace

std::vector<_REGULAR_MESH_POT_REGION> parse_regular_mesh_pot(const std::string& text) {
  Tokens in{text};
  const int32_t count = in.count("region count", 0);
  // Every region needs at least its three counts.
  if (count > in.left_bound() / 3) refuse("names " + std::to_string(count) + " regions, more than it can hold");
  std::vector<_REGULAR_MESH_POT_REGION> regions(static_cast<size_t>(count));
  for (_REGULAR_MESH_POT_REGION& r : regions) {
    r.layers = in.count("number of layers (NDIV)", 1);
    r.base_nodes = in.count("base node count", 0);
    r.base_edges = in.count("base edge count", 0);
    // The product is taken in 64 bits, which holds it even when all three counts are at the
    // int32_t maximum. For 2 layers of 3 nodes and 4 edges it is 2 * (3 + 4) = 14: 8 transverse
    // values, then 6 parallel ones.
    const int64_t values = static_cast<int64_t>(r.layers) * (static_cast<int64_t>(r.base_nodes) + r.base_edges);
    if (values > in.left_bound())
      refuse("gives a region of " + std::to_string(r.layers) + " layers of " + std::to_string(r.base_edges) +
             " transverse and " + std::to_string(r.base_nodes) + " parallel edges, more values than it holds");
    r.transverse.resize(static_cast<size_t>(r.layers) * static_cast<size_t>(r.base_edges));
    r.parallel.resize(static_cast<size_t>(r.layers) * static_cast<size_t>(r.base_nodes));
    for (double& v : r.transverse) v = in.value();
    for (double& v : r.parallel) v = in.value();
  }
  // The digests stand after the values of all regions, so they need a second pass over the
  // regions.
  for (_REGULAR_MESH_POT_REGION& r : regions) r.base_layer_digest = in.digest();
  std::string extra;
  if (in.next(&extra)) refuse("holds more than its " + std::to_string(count) + " regions (\"" + extra.substr(0, 40) + "\")");
  // A file cut within its last value would still parse.
  if (text.empty() || text.back() != '\n') refuse("is cut short: its last line has no end");
  return regions;
}

// Flattens the unknown numbers of each region's edges, layer after layer, so that potentials can
// later be written and read by index alone. It needs the transverse, parallel and node tables in
// place and must run before write_regular_mesh_pot or read_regular_mesh_pot. Freeing the old
// arrays first lets it run again after a renumbering.
void record_regular_mesh_unknowns() {
  for (int32_t g = 0; g < regular_mesh_regions.count; ++g) {
    _REGULAR_MESH_REGION& r = regular_mesh_regions.records[g];
    std::free(r.transverse_unknowns);
    std::free(r.parallel_unknowns);
    const size_t m = static_cast<size_t>(r.layers) * static_cast<size_t>(r.transverse_per_layer);
    const size_t n = static_cast<size_t>(r.layers) * static_cast<size_t>(r.nodes_per_layer);
    // At least one element is requested because a zero-size allocation may return null, which
    // unknowns_recorded would take for a region not yet recorded.
    r.transverse_unknowns = QVX_CALLOC(int32_t, m > 0 ? m : 1);
    r.parallel_unknowns = QVX_CALLOC(int32_t, n > 0 ? n : 1);
    for (size_t k = 0; k < m; ++k) r.transverse_unknowns[k] = slot_unknown(r.transverse[k].edge);
    for (size_t k = 0; k < n; ++k) r.parallel_unknowns[k] = slot_unknown(r.parallel[k].edge);
    // Computed here, while the tables are at hand, and stored; the writer and the reader use the
    // stored value.
    r.base_layer_digest = base_layer_digest(r);
  }
}

void write_regular_mesh_pot(const double* x) {
  // A later run must not start from the potentials of a solve that did
  // not converge, nor from those of an earlier run.
  if (unconverged_solve_noted()) {
    // Removing the old file, rather than just skipping the write, makes a later run find none
    // instead of outdated potentials.
    std::remove((std::string(work_directory) + file_name).c_str());
    return;
  }
  if (!unknowns_recorded()) refuse_without_matrix_phase();
  _BLOCKED_FILE* record = new_file(file_name, 0);
  // Releases the file record on every way out of the function, including an exception.
  const ScopeExit release([&] { delete_file(record); });
  open_file_replacing(record);
  FILE* out = record->stream;
  std::fprintf(out, "%d\n", regular_mesh_regions.count);
  // Sixteen decimals in exponent form are 17 significant digits, enough to restore a double
  // exactly. An edge without an unknown is written as 0.0 so that the values after it keep their
  // places.
  auto put = [&](int32_t unknown) { std::fprintf(out, "%30.16e\n", unknown > 0 ? x[unknown - 1] : 0.0); };
  for (int32_t g = 0; g < regular_mesh_regions.count; ++g) {
    const _REGULAR_MESH_REGION& r = regular_mesh_regions.records[g];
    std::fprintf(out, "%d\n%d\n%d\n", r.layers, r.nodes_per_layer, r.transverse_per_layer);
    for (int32_t k = 0; k < r.layers * r.transverse_per_layer; ++k) put(r.transverse_unknowns[k]);
    for (int32_t k = 0; k < r.layers * r.nodes_per_layer; ++k) put(r.parallel_unknowns[k]);
  }
  for (int32_t g = 0; g < regular_mesh_regions.count; ++g)
    std::fprintf(out, "base_layer %016llx\n",
                 static_cast<unsigned long long>(regular_mesh_regions.records[g].base_layer_digest));
  close_file_replacing(record);
}

// Fills x from the stored potentials, laying the stored stack end to end as many times as repeats
// says. Entries of x that no recorded unknown points to keep their value, so the caller sets them
// beforehand. Region count, layer counts and base layer have to match before a region's values are
// copied.
void read_regular_mesh_pot(double* x, int32_t n, int32_t repeats) {
  if (!unknowns_recorded()) refuse_without_matrix_phase();
  _BLOCKED_FILE* record = new_file(file_name, 0);
  const ScopeExit release([&] { delete_file(record); });
  open_file(record, "r");
  const std::vector<_REGULAR_MESH_POT_REGION> stored = parse_regular_mesh_pot(read_whole_file(record));
  close_file(record);
  if (static_cast<int32_t>(stored.size()) != regular_mesh_regions.count)
    fail_invalid_argument(std::string("file ") + file_name + " holds " + std::to_string(stored.size()) +
                          " regular-mesh regions, this run has " + std::to_string(regular_mesh_regions.count) +
                          " in block \"14_2_Regular_Mesh_Condition_for_STEADY_CURRENT\".\n");
  for (int32_t g = 0; g < regular_mesh_regions.count; ++g) {
    const _REGULAR_MESH_REGION& r = regular_mesh_regions.records[g];
    const _REGULAR_MESH_POT_REGION& f = stored[static_cast<size_t>(g)];
    // Stored layers times repeats must equal this run's layers: 10 stored layers with MULTI 3 fit
    // a REGULAR_NDIV of 30 and nothing else. The product is taken in 64 bits so that a large MULTI
    // cannot wrap into a match.
    if (static_cast<int64_t>(f.layers) * repeats != r.layers || f.base_nodes != r.nodes_per_layer ||
        f.base_edges != r.transverse_per_layer)
      fail_invalid_argument(
          std::string("file ") + file_name + " holds region " + std::to_string(g + 1) + " as " +
          std::to_string(f.layers) + " layers of " + std::to_string(f.base_nodes) + " nodes and " +
          std::to_string(f.base_edges) + " edges; repeated MULTI " + std::to_string(repeats) +
          " times it does not fit this run's " + std::to_string(r.layers) + " layers of " +
          std::to_string(r.nodes_per_layer) + " nodes and " + std::to_string(r.transverse_per_layer) +
          " edges.\nSet REGULAR_NDIV to MULTI times the stored layers, on the same base layer.\n");
    // Equal counts do not prove an equal mesh. On a different base layer the values would land on
    // other edges without any sign of it.
    if (f.base_layer_digest != r.base_layer_digest)
      fail_logic_error(std::string("file ") + file_name + " was written for another mesh: region " +
                       std::to_string(g + 1) +
                       " has the same counts, but its base layer (the places of its nodes within "
                       "DISTANCE_JUDGE, the edges between them, and the layer after it) is not this "
                       "run's.\nRerun the STEADY_CURRENT job on this mesh's base layer to write the "
                       "file, or start without it (DATA_TYPE 0).\n");
    auto take = [&](int32_t unknown, double v) {
      // Skips edges recorded as 0, which have no unknown, and numbers beyond the n entries of x.
      if (unknown >= 1 && unknown <= n) x[unknown - 1] = v;
    };
    const size_t m = static_cast<size_t>(f.base_edges), b = static_cast<size_t>(f.base_nodes);
    for (int32_t c = 0; c < repeats; ++c)
      for (int32_t k = 0; k < f.layers; ++k) {
        // The layer in this run that takes stored layer k in copy c. With 10 stored layers, c = 2
        // and k = 3 give layer 23; with 4 base edges, its unknowns start at index 92 and take the
        // stored values from index 12.
        const size_t layer = static_cast<size_t>(c) * static_cast<size_t>(f.layers) + static_cast<size_t>(k);
        for (size_t i = 0; i < m; ++i) take(r.transverse_unknowns[layer * m + i], f.transverse[k * m + i]);
        for (size_t i = 0; i < b; ++i) take(r.parallel_unknowns[layer * b + i], f.parallel[k * b + i]);
      }
  }
}
