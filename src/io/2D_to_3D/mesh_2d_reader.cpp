// The two-dimensional native mesh file of an expansion.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/2D_to_3D/mesh_2d.h"
#include "io/card_reader.h"
#include "io/native_geom_reader.h"

namespace {

// Lines, nodes and elements a section may hold.
constexpr int64_t SECTION_MAX = 100000000;
// What lies past this length is cut off before the line is split, yet the line still counts as
// one.
constexpr size_t LINE_MAX_LENGTH = 2000;

struct FILE_CLOSER {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Reading state shared by all sections of one file. stream is borrowed and closed by
// translate_2D_to_3D; buffer belongs to this object, so a READER must not be copied, or the buffer
// would be freed twice.
struct READER {
  FILE* stream = nullptr;
  const char* name = nullptr;
  int64_t line_number = 0;
  bool comma = false;  // a comma header was seen: every later section is comma form
  double unit = 1.0;
  char* buffer = nullptr;
  size_t capacity = 0;
  std::string line;
  ~READER() { std::free(buffer); }

  bool next_line() {
    const std::ptrdiff_t n = read_line(&buffer, &capacity, stream);
    if (n < 0) return false;
    ++line_number;
    line.assign(buffer, std::min(static_cast<size_t>(n), LINE_MAX_LENGTH));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
  }
  // Names the line read last, which for an element over several lines is the one where reading
  // stopped, not its first.
  [[noreturn]] void refuse(const char* what) const {
    fail_runtime_error("Line " + std::to_string(line_number) + " of file " + name + " is not " +
                       what + ".\n");
  }
};

// The words of a line; in comma form commas separate as blanks do.
std::vector<std::string> words_of(const std::string& line, bool comma) {
  std::string text = line;
  if (comma) std::replace(text.begin(), text.end(), ',', ' ');
  return split_card(text, ' ');
}

// A line without characters counts as blank too; between sections such a line ends the file.
bool blank(const std::string& line) {
  return std::all_of(line.begin(), line.end(),
                     [](unsigned char c) { return std::isspace(c) != 0; });
}

// Cutting to four characters drops what is glued to the keyword: "grid,1" gives "GRID".
std::string keyword_of(const std::string& line) {
  const std::vector<std::string> words = split_card(line, ' ');
  if (words.empty()) return std::string();
  std::string k = words[0].substr(0, 4);
  for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

void read_nodes(READER& r, std::vector<_NODE>* nodes) {
  for (int64_t count = 0; count < SECTION_MAX && r.next_line(); ++count) {
    const std::vector<std::string> w = words_of(r.line, r.comma);
    if (w.empty()) continue;
    int32_t number = 0;
    if (!card_parse_int(w[0], &number)) r.refuse("a node line");
    // Tested before the word count, because the closing line may hold only the -1. The end of the
    // file closes the section as well, without a report.
    if (number == -1) return;
    double x[3] = {0.0, 0.0, 0.0};
    if (w.size() < 4) r.refuse("a node line");
    for (int32_t d = 0; d < 3; ++d)
      if (!card_parse_real(w[static_cast<size_t>(d + 1)], &x[d])) r.refuse("a node line");
    _NODE n{};
    n.number = number;
    // The factor in force now is applied, so a later UNIT line leaves these nodes unchanged; with
    // MM, 250 becomes 0.25.
    n.position = {x[0] * r.unit, x[1] * r.unit, x[2] * r.unit};
    nodes->push_back(n);
  }
}

// Elements may run over several lines; what follows the last node number
// on its line is passed over.
void read_elements(READER& r, std::vector<_ELEMENT_2D>* elements,
                   std::vector<std::vector<int32_t>>* numbers) {
  for (int64_t count = 0; count < SECTION_MAX && r.next_line(); ++count) {
    std::vector<std::string> w = words_of(r.line, r.comma);
    std::vector<int32_t> v;
    // needed is the total length of v, not an increment: code 203 asks for 1, 3 and then 6
    // numbers. Used words are erased from w, so the next call goes on where this one stopped, on
    // whichever line that is. The end of the file inside an element is refused.
    auto take = [&](size_t needed) {
      size_t k = 0;
      while (v.size() < needed) {
        if (k == w.size()) {
          if (!r.next_line()) r.refuse("an element");
          w = words_of(r.line, r.comma);
          k = 0;
          continue;
        }
        int32_t value = 0;
        if (!card_parse_int(w[k++], &value)) r.refuse("an element");
        v.push_back(value);
      }
      w.erase(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(k));
    };
    if (w.empty()) continue;
    take(1);
    if (v[0] == -1) return;
    take(3);
    const int32_t code = v[1];
    // code % 100 is the node count, so 200 and 300, which would have no nodes, are refused.
    if (code < 101 || code > 399 || code % 100 == 0) r.refuse("an element");
    take(3 + static_cast<size_t>(code % 100));
    elements->push_back({v[0], code, v[2], {}});
    // Pushed in step with elements, so numbers[e] belongs to elements[e]. The numbers stay
    // unresolved here because a CONC section may come before the GRID section.
    numbers->push_back(std::vector<int32_t>(v.begin() + 3, v.end()));
  }
}

}  // namespace

// Reads every section first and turns node numbers into table indices only afterwards. mesh must
// come in empty, since numbers is counted from element 0.
void translate_2D_to_3D(const std::string& path, const char* name, _MESH_2D* mesh) {
  std::unique_ptr<FILE, FILE_CLOSER> stream(std::fopen(path.c_str(), "r"));
  if (stream == nullptr) fail_logic_error(std::string("file ") + name + " cannot be opened.\n");
  READER r;
  r.stream = stream.get();
  r.name = name;
  std::vector<std::vector<int32_t>> numbers;
  while (r.next_line()) {
    if (blank(r.line)) break;
    const std::string key = keyword_of(r.line);
    const std::string head = trim_string(r.line);
    if (key == "UNIT") {
      const std::vector<std::string> w = split_card(r.line, ' ');
      std::string unit = w.size() > 1 ? w[1].substr(0, 2) : std::string();
      for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      r.unit = unit == "MM" ? 0.001 : 1.0;
    } else if (key == "GRID") {
      // Set before read_nodes, so that the lines of this very section are already split at commas.
      if (head.compare(0, 5, "GRID,") == 0 || head.compare(0, 5, "grid,") == 0) r.comma = true;
      read_nodes(r, &mesh->nodes);
    } else if (key == "CONC") {
      if (head.compare(0, 5, "CONC,") == 0 || head.compare(0, 5, "conc,") == 0) r.comma = true;
      read_elements(r, &mesh->elements, &numbers);
    }
  }
  const int32_t count = static_cast<int32_t>(mesh->nodes.size());
  if (count > 0) check_duplicate_nodes(mesh->nodes.data(), count);
  // The last node has the largest number only because the table is in ascending order by now.
  mesh->largest_node = count > 0 ? mesh->nodes.back().number : 0;
  for (size_t e = 0; e < mesh->elements.size(); ++e) {
    _ELEMENT_2D& element = mesh->elements[e];
    mesh->largest_element = std::max(mesh->largest_element, element.number);
    for (int32_t number : numbers[e]) {
      const int32_t k = count > 0 ? find_node_index(mesh->nodes.data(), 0, count - 1, number) : -1;
      // An index whose node carries another number counts as not found.
      if (k < 0 || mesh->nodes[static_cast<size_t>(k)].number != number)
        fail_logic_error("Node " + std::to_string(number) + " is not found for element No. " +
                         std::to_string(element.number) + " in translate_2D_to_3D\n");
      // An index, not a number: reordering the node table after this would break the elements.
      element.nodes.push_back(k);
    }
  }
}
