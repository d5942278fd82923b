// Gmsh 4.1 ASCII reading: the file in memory with its lines indexed, the
// small sections read in file order, the node and element lines parsed on
// the job's threads.
#include "io/gmsh_reader.h"


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "basic/failure.h"
#include "io/gmsh_to_native.h"
#include "io/parallel_lines.h"

namespace {

// The reported fault is the first in file order (parallel_lines.h).
using GMSH_FAULT = _LINE_FAULT;

void note_fault(GMSH_FAULT* fault, int64_t line, int32_t rank, const std::string& what) {
  note_line_fault(fault, line, rank, what);
}

// The fields of one line, read left to right; a fault is noted, not thrown,
// so that the parallel passes can keep the first one.
struct LINE_FIELDS {
  const char* cursor;
  int64_t line;
  GMSH_FAULT* fault;
};

bool noted(LINE_FIELDS& f, const std::string& what) {
  note_fault(f.fault, f.line, 0, what);
  return false;
}

// Integers are read by hand, as strtoll reads them (leading white space,
// a sign, decimal digits): strtoll was a fifth of the conversion time.
bool int64_of(LINE_FIELDS& f, const char* what, int64_t* value) {
  const char* p = f.cursor;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f') ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return noted(f, std::string("expected an integer (") + what + ")");
  uint64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (v > (static_cast<uint64_t>(INT64_MAX) - digit) / 10)
      return noted(f, std::string("integer outside the 64-bit range (") + what + ")");
    v = v * 10 + digit;
  }
  f.cursor = p;
  *value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

bool count_of(LINE_FIELDS& f, const char* what, int32_t* value) {
  int64_t v = 0;
  if (!int64_of(f, what, &v)) return false;
  if (v < 0 || v > INT32_MAX) return noted(f, std::string("count out of range (") + what + ")");
  *value = static_cast<int32_t>(v);
  return true;
}

bool tag_of(LINE_FIELDS& f, const char* what, int32_t* value) {
  int64_t v = 0;
  if (!int64_of(f, what, &v)) return false;
  if (v < INT32_MIN || v > INT32_MAX)
    return noted(f, std::string(what) + " outside the 32-bit range");
  *value = static_cast<int32_t>(v);
  return true;
}

bool positive_tag_of(LINE_FIELDS& f, const char* what, int32_t* value) {
  int64_t v = 0;
  if (!int64_of(f, what, &v)) return false;
  if (v <= 0 || v > INT32_MAX)
    return noted(
        f, std::string(what) + " " + std::to_string(v) + " is not a tag from 1 to 2147483647");
  *value = static_cast<int32_t>(v);
  return true;
}

bool real_of(LINE_FIELDS& f, const char* what, double* value) {
  char* end = nullptr;
  *value = std::strtod(f.cursor, &end);
  if (end == f.cursor) return noted(f, std::string("expected a number (") + what + ")");
  f.cursor = end;
  return true;
}

// One reading: the file with each line ended by '\0' in place of its '\n',
// the start of every line, the position of the next line and the entity
// table.
struct GMSH_READING {
  std::string path;
  _LINE_TEXT text;
  int64_t next = 0;  // index of the next line
  const char* line = nullptr;
  const char* cursor = nullptr;
  int64_t line_number = 0;  // 1-based number of the current line
  // Gmsh numbers entities per dimension: surface 1 and volume 1 are two
  // entities, so the key is (dimension, tag).
  std::map<std::pair<int32_t, int32_t>, int32_t> entity_physical;
  int32_t threads = 1;
};

[[noreturn]] void fail_at(const GMSH_READING& r, int64_t line, const std::string& what) {
  fail_invalid_argument("GMSH_to_NATIVE: " + what + " (file " + r.path + ", line " +
                        std::to_string(line) + ")\n");
}

[[noreturn]] void fail(const GMSH_READING& r, const std::string& what) {
  fail_at(r, r.line_number, what);
}

int64_t line_count(const GMSH_READING& r) { return text_line_count(r.text); }

const char* line_text(const GMSH_READING& r, int64_t index) { return text_line(r.text, index); }

void load_file(GMSH_READING& r) {
  if (!read_line_text(r.path.c_str(), r.threads, false, "GMSH_to_NATIVE", &r.text))
    fail_logic_error("file " + r.path + " cannot be opened.\n");
}

// The next line, or false at the end of the file.
bool next_line(GMSH_READING& r) {
  if (r.next >= line_count(r)) return false;
  r.line = line_text(r, r.next);
  r.cursor = r.line;
  r.line_number = ++r.next;
  return true;
}

void require_line(GMSH_READING& r, const char* section) {
  if (!next_line(r)) fail(r, std::string("the file ends inside section ") + section);
}

bool starts_with(const GMSH_READING& r, const char* head) {
  return std::strncmp(r.line, head, std::strlen(head)) == 0;
}

void skip_through(GMSH_READING& r, const char* end_marker) {
  for (;;) {
    if (!next_line(r)) fail(r, std::string("no ") + end_marker + " line");
    if (starts_with(r, end_marker)) return;
  }
}

// The fields of the current line for the serial sections: a fault ends the
// reading at once.
template <class READ, class T>
T field(GMSH_READING& r, READ read, const char* what) {
  GMSH_FAULT fault;
  LINE_FIELDS f{r.cursor, r.line_number, &fault};
  T value{};
  if (!read(f, what, &value)) fail(r, fault.what);
  r.cursor = f.cursor;
  return value;
}

int64_t int64_field(GMSH_READING& r, const char* what) {
  return field<decltype(&int64_of), int64_t>(r, int64_of, what);
}
int32_t count_field(GMSH_READING& r, const char* what) {
  return field<decltype(&count_of), int32_t>(r, count_of, what);
}
int32_t tag_field(GMSH_READING& r, const char* what) {
  return field<decltype(&tag_of), int32_t>(r, tag_of, what);
}
double real_field(GMSH_READING& r, const char* what) {
  return field<decltype(&real_of), double>(r, real_of, what);
}

void read_format(GMSH_READING& r) {
  for (;;) {
    if (!next_line(r)) {
      r.line_number = 0;
      fail(r, "$MeshFormat section not found");
    }
    if (starts_with(r, "$MeshFormat")) break;
  }
  require_line(r, "$MeshFormat");
  char word[16] = {0};
  if (std::sscanf(r.line, "%15s", word) != 1) fail(r, "no version in $MeshFormat");
  const std::string version = word;
  // 4.0 lays out entities and nodes differently: read as 4.1 it would give
  // a wrong mesh without any error.
  const bool supported = version.compare(0, 2, "4.") == 0 && std::strtod(word, nullptr) >= 4.1;
  if (!supported) fail(r, "only Gmsh format 4.1 is supported (found version: " + version + ")");
  r.cursor = r.line;
  while (*r.cursor == ' ' || *r.cursor == '\t') ++r.cursor;
  while (*r.cursor != '\0' && *r.cursor != ' ' && *r.cursor != '\t') ++r.cursor;
  const int64_t file_type = int64_field(r, "file type");
  if (file_type != 0) fail(r, "binary Gmsh files are not supported; save the mesh as ASCII");
  skip_through(r, "$EndMeshFormat");
}

void read_physical_names(GMSH_READING& r) {
  // A physical name names its tag; the tag itself is the material id.
  require_line(r, "$PhysicalNames");
  const int32_t count = count_field(r, "number of physical names");
  for (int32_t i = 0; i < count; ++i) require_line(r, "$PhysicalNames");
  skip_through(r, "$EndPhysicalNames");
}

void read_entities(GMSH_READING& r) {
  require_line(r, "$Entities");
  int32_t counts[4];
  for (int32_t d = 0; d < 4; ++d) counts[d] = count_field(r, "number of entities");
  for (int32_t dim = 0; dim < 4; ++dim) {
    for (int32_t i = 0; i < counts[dim]; ++i) {
      require_line(r, "$Entities");
      const int32_t tag = tag_field(r, "entity tag");
      const int32_t box_values = dim == 0 ? 3 : 6;
      for (int32_t k = 0; k < box_values; ++k) real_field(r, "entity bounds");
      const int32_t physical_count = count_field(r, "number of physical tags");
      if (physical_count > 0) r.entity_physical[{dim, tag}] = tag_field(r, "physical tag");
    }
  }
  skip_through(r, "$EndEntities");
}

// A block of lines parsed in parallel: its lines start at first_line (an
// index), lines of them are in the file (fewer than the block needs when
// the file ends inside it), and its records start at first_record of the
// lists; stored is false when its records are not kept (an element type
// that is passed over, or a block the file cuts short).
struct LINE_BLOCK {
  int64_t first_line;
  int64_t lines;
  int64_t records;
  int64_t first_record;
  int64_t first_value;  // node numbers of elements: the first index
  const int32_t* map;   // element blocks: the native node map, null to pass over
  int32_t code;
  int32_t material;
  bool stored;
};

// Runs parse(block, k, fields) over every line of the blocks on the
// threads, each thread a contiguous run of lines; the first fault in file
// order, if any, is left in fault.
template <class PARSE>
void parse_blocks(const GMSH_READING& r, const std::vector<LINE_BLOCK>& blocks, PARSE parse,
                  GMSH_FAULT* fault) {
  std::vector<int64_t> start(blocks.size() + 1, 0);
  for (size_t b = 0; b < blocks.size(); ++b) start[b + 1] = start[b] + blocks[b].lines;
  parallel_line_runs(
      start.back(), r.threads, 4096,
      [&](int64_t begin, int64_t end, GMSH_FAULT* mine) {
        size_t b = static_cast<size_t>(std::upper_bound(start.begin(), start.end(), begin) -
                                       start.begin()) -
                   1;
        for (int64_t i = begin; i < end; ++i) {
          while (i >= start[b + 1]) ++b;
          const LINE_BLOCK& block = blocks[b];
          const int64_t k = i - start[b];
          const int64_t index = block.first_line + k;
          LINE_FIELDS f{line_text(r, index), index + 1, mine};
          parse(block, k, f);
        }
      },
      fault);
}

void read_nodes(GMSH_READING& r, _GMSH_MESH* mesh) {
  require_line(r, "$Nodes");
  const int32_t block_count = count_field(r, "number of node blocks");
  count_field(r, "number of nodes");
  mesh->has_nodes = true;
  // The block heads, read in file order; the lines of a block are passed
  // over here and parsed below. A fault of the heads waits until the lines
  // before it have been parsed.
  GMSH_FAULT fault;
  std::vector<LINE_BLOCK> blocks;
  int64_t nodes = 0;
  for (int32_t b = 0; b < block_count; ++b) {
    if (!next_line(r)) {
      note_fault(&fault, r.line_number, 1, "the file ends inside section $Nodes");
      break;
    }
    LINE_FIELDS f{r.cursor, r.line_number, &fault};
    int64_t header[4];
    bool ok = true;
    for (int64_t& v : header) ok = ok && int64_of(f, "node block header", &v);
    if (!ok) break;
    const int64_t n = header[3];
    if (n < 0 || n > INT32_MAX) {
      noted(f, "node count of a block out of range");
      break;
    }
    // A block header cannot size anything by its count alone: the lines
    // must be in the file.
    const int64_t lines = std::min(2 * n, line_count(r) - r.next);
    const bool whole = lines == 2 * n;
    blocks.push_back({r.next, lines, n, nodes, 0, nullptr, 0, 0, whole});
    if (whole) nodes += n;
    r.next += lines;
    r.line_number = r.next;
    if (!whole) {
      note_fault(&fault, r.line_number, 1, "the file ends inside section $Nodes");
      break;
    }
  }
  if (fault.line == INT64_MAX) {
    for (;;) {
      if (!next_line(r)) {
        note_fault(&fault, r.line_number, 1, "no $EndNodes line");
        break;
      }
      if (starts_with(r, "$EndNodes")) break;
    }
  }
  std::vector<_NATIVE_NODE_ENTRY>& list = mesh->lists.nodes;
  list.resize(static_cast<size_t>(nodes));
  // Line k of a block of n nodes: the tag of node k below n, else the
  // coordinates of node k - n.
  parse_blocks(
      r, blocks,
      [&list](const LINE_BLOCK& block, int64_t k, LINE_FIELDS& f) {
        const bool tag_line = k < block.records;
        const int64_t node = block.first_record + (tag_line ? k : k - block.records);
        _NATIVE_NODE_ENTRY scratch;
        _NATIVE_NODE_ENTRY& entry = block.stored ? list[static_cast<size_t>(node)] : scratch;
        if (tag_line) {
          positive_tag_of(f, "node tag", &entry.number);
        } else {
          real_of(f, "node x", &entry.x) && real_of(f, "node y", &entry.y) &&
              real_of(f, "node z", &entry.z);
        }
      },
      &fault);
  if (fault.line != INT64_MAX) fail_at(r, fault.line, fault.what);
}

void read_elements(GMSH_READING& r, _GMSH_MESH* mesh) {
  require_line(r, "$Elements");
  const int32_t block_count = count_field(r, "number of element blocks");
  count_field(r, "number of elements");
  mesh->has_elements = true;
  GMSH_FAULT fault;
  std::vector<LINE_BLOCK> blocks;
  int64_t elements = 0, values = 0;
  for (int32_t b = 0; b < block_count; ++b) {
    if (!next_line(r)) {
      note_fault(&fault, r.line_number, 1, "the file ends inside section $Elements");
      break;
    }
    LINE_FIELDS f{r.cursor, r.line_number, &fault};
    int32_t dim = 0, entity = 0, type = 0, count = 0;
    if (!(tag_of(f, "entity dimension", &dim) && tag_of(f, "entity tag", &entity) &&
          tag_of(f, "element type", &type) &&
          count_of(f, "number of elements in the block", &count)))
      break;
    int32_t code = 0;
    const int32_t* map = gmsh_native_node_map(type, &code);
    if (map == nullptr && dim >= 2) {
      noted(f, "element type " + std::to_string(type) + " is not supported");
      break;
    }
    const auto found = r.entity_physical.find({dim, entity});
    const int32_t material = found != r.entity_physical.end() ? found->second : 1;
    const int64_t lines = std::min<int64_t>(count, line_count(r) - r.next);
    const bool whole = lines == count;
    // Lines of other types are passed over unread.
    if (map != nullptr)
      blocks.push_back({r.next, lines, count, elements, values, map, code, material, whole});
    if (map != nullptr && whole) {
      elements += count;
      values += static_cast<int64_t>(count) * (code % 100);
    }
    r.next += lines;
    r.line_number = r.next;
    if (!whole) {
      note_fault(&fault, r.line_number, 1, "the file ends inside section $Elements");
      break;
    }
  }
  if (fault.line == INT64_MAX) {
    for (;;) {
      if (!next_line(r)) {
        note_fault(&fault, r.line_number, 1, "no $EndElements line");
        break;
      }
      if (starts_with(r, "$EndElements")) break;
    }
  }
  // The entries name their first node by a 32-bit index.
  if (values > INT32_MAX - 64) fail_runtime_error("Too many element nodes in the mesh file.\n");
  std::vector<_NATIVE_ELEMENT_ENTRY>& list = mesh->lists.elements;
  std::vector<int32_t>& numbers = mesh->lists.element_node_numbers;
  list.resize(static_cast<size_t>(elements));
  numbers.resize(static_cast<size_t>(values));
  parse_blocks(
      r, blocks,
      [&list, &numbers](const LINE_BLOCK& block, int64_t k, LINE_FIELDS& f) {
        const int32_t nodes = block.code % 100;
        int32_t element = 0;
        int32_t tags[20];
        if (!positive_tag_of(f, "element tag", &element)) return;
        for (int32_t i = 0; i < nodes; ++i)
          if (!positive_tag_of(f, "element node tag", &tags[i])) return;
        if (!block.stored) return;
        const int64_t first = block.first_value + k * nodes;
        for (int32_t i = 0; i < nodes; ++i)
          numbers[static_cast<size_t>(first + i)] = tags[block.map[i]];
        list[static_cast<size_t>(block.first_record + k)] = {element, block.code, block.material,
                                                             static_cast<int32_t>(first), 0};
      },
      &fault);
  if (fault.line != INT64_MAX) fail_at(r, fault.line, fault.what);
}

// The first line of each element in the native text written from the
// lists: the node header, the nodes and their end line, then the element
// header; a record breaks its line after its 5th and 13th node.
void number_native_lines(_GMSH_MESH* mesh) {
  int64_t line = mesh->has_nodes ? static_cast<int64_t>(mesh->lists.nodes.size()) + 4 : 2;
  for (_NATIVE_ELEMENT_ENTRY& e : mesh->lists.elements) {
    e.line = static_cast<int32_t>(std::min<int64_t>(line, INT32_MAX));
    const int32_t nodes = e.code % 100;
    line += nodes <= 5 ? 1 : nodes <= 13 ? 2 : 3;
  }
}

}  // namespace

void read_gmsh_file(const char* path, int32_t threads, _GMSH_MESH* mesh) {
  mesh->lists.nodes.clear();
  mesh->lists.elements.clear();
  mesh->lists.element_node_numbers.clear();
  mesh->lists.comma_form = 0;
  mesh->has_nodes = mesh->has_elements = false;
  GMSH_READING r;
  r.path = path;
  r.threads = std::max<int32_t>(1, threads);
  load_file(r);
  read_format(r);
  bool nodes_done = false;
  while (!nodes_done) {
    if (!next_line(r)) return;
    if (starts_with(r, "$PhysicalNames")) {
      read_physical_names(r);
    } else if (starts_with(r, "$Entities")) {
      read_entities(r);
    } else if (starts_with(r, "$Nodes")) {
      read_nodes(r, mesh);
      nodes_done = true;
    }
  }
  for (;;) {
    if (!next_line(r)) return;
    if (starts_with(r, "$Elements")) break;
  }
  read_elements(r, mesh);
  number_native_lines(mesh);
}
