// The site mesh readers NORVALIKA (a triangle mesh extruded into one layer
// of prisms) and VRN (nodes and solid elements): numbers separated by white
// space, across lines, read into the lists of the native reader and built
// as it builds them. The numbers are indexed first, so that runs of records
// of one shape are read on the job's threads and appended in file order;
// a record a run cannot take is read on the job thread, which meets the
// first refusal in file order as a reading from the start would.
#include "io/site_geom_readers.h"

#include <algorithm>
#include <string>

#include "basic/failure.h"
#include "controller/run_settings.h"
#include "io/files.h"
#include "io/foreign_mesh_text.h"
#include "io/foreign_numbers.h"
#include "io/foreign_record_runs.h"
#include "io/format_codes.h"
#include "io/native_geom_reader.h"
#include "io/thread_settings.h"
#include "mesh/interface_services.h"
#include "mesh/mesh_pools.h"
#include "mesh/meshed_model.h"

namespace {

// The records a part of a run read: element node offsets count from the
// part's own numbers.
struct SITE_RECORDS {
  std::vector<_NATIVE_NODE_ENTRY> nodes;
  std::vector<_NATIVE_ELEMENT_ENTRY> elements;
  std::vector<int32_t> numbers;
  std::vector<int32_t> positions;  // 1-based element positions of a material list
  struct MARK {
    size_t nodes, elements, numbers, positions;
  };
  MARK mark() const { return {nodes.size(), elements.size(), numbers.size(), positions.size()}; }
  void back_to(const MARK& m) {
    nodes.resize(m.nodes);
    elements.resize(m.elements);
    numbers.resize(m.numbers);
    positions.resize(m.positions);
  }
  void clear() { back_to({0, 0, 0, 0}); }
};

typedef std::vector<SITE_RECORDS> SITE_PARTS;

void append_records(_NATIVE_MESH_LISTS* lists, const SITE_RECORDS& part) {
  lists->nodes.insert(lists->nodes.end(), part.nodes.begin(), part.nodes.end());
  const int32_t base = static_cast<int32_t>(lists->element_node_numbers.size());
  for (_NATIVE_ELEMENT_ENTRY e : part.elements) {
    e.first_node += base;
    lists->elements.push_back(e);
  }
  lists->element_node_numbers.insert(lists->element_node_numbers.end(), part.numbers.begin(),
                                     part.numbers.end());
}

void add_element(const _NUMBER_CURSOR& c, SITE_RECORDS* part, int32_t number, int32_t code,
                 int32_t mat_id, int64_t line) {
  _NATIVE_ELEMENT_ENTRY e;
  e.number = number;
  e.code = code;
  e.mat_id = mat_id;
  e.first_node = static_cast<int32_t>(part->numbers.size());
  e.line = static_cast<int32_t>(std::min<int64_t>(line > 0 ? line : c.at.line_number, INT32_MAX));
  part->elements.push_back(e);
}

// Reads count records of stride numbers each, all of one shape:
// convert(cursor, record, part) takes the record or refuses it (a card
// error), append(part) hands records on in order. Runs go to the threads;
// the record a run stops at is read here, and its refusal ends the job.
template <class CONVERT, class APPEND>
void read_records(_NUMBER_CURSOR* c, int64_t count, int64_t stride, SITE_PARTS* slots,
                  const CONVERT& convert, const APPEND& append) {
  for (int64_t done = 0; done < count;) {
    done += convert_number_records(c, done, std::min(count - done, numbers_left(*c) / stride),
                                   stride, slots, convert, append);
    if (done == count) return;
    SITE_RECORDS& one = slots->front();
    one.clear();
    convert(c, done, one);
    append(one);
    ++done;
  }
}

void read_norvalika(_NUMBER_CURSOR* c, _NATIVE_MESH_LISTS* lists, SITE_PARTS* slots) {
  int32_t nodes = next_number_int(c, "the node count");
  int32_t elements = next_number_int(c, "the element count");
  if (nodes == -1) {
    nodes = next_number_int(c, "the node count");
    elements = next_number_int(c, "the element count");
  }
  if (nodes < 0 || elements < 0) foreign_card_error(c->at, "a count is below 0");
  auto append = [lists](const SITE_RECORDS& part) { append_records(lists, part); };
  // Millimetres in the plane; the layer is 1 m thick. Room for what the
  // file can hold, not for what the count says.
  lists->nodes.reserve(2 * static_cast<size_t>(std::min<int64_t>(nodes, numbers_left(*c) / 2)));
  read_records(
      c, nodes, 2, slots,
      [](_NUMBER_CURSOR* r, int64_t record, SITE_RECORDS& part) {
        const double x = next_number_real(r, "x") / 1000.0;
        const double y = next_number_real(r, "y") / 1000.0;
        part.nodes.push_back({static_cast<int32_t>(record + 1), x, y, 0.0});
        return true;
      },
      append);
  // Every node read: the upper layer fits in the numbers of the file.
  lists->nodes.resize(2 * static_cast<size_t>(nodes));
  _NATIVE_NODE_ENTRY* all = lists->nodes.data();
#pragma omp parallel for num_threads(std::max(parallel_threads, 1)) if (nodes > 65536)
  for (int32_t i = 0; i < nodes; ++i) all[nodes + i] = {nodes + i + 1, all[i].x, all[i].y, 1.0};

  const int64_t room = std::min<int64_t>(elements, numbers_left(*c) / 3);
  lists->elements.reserve(static_cast<size_t>(room));
  lists->element_node_numbers.reserve(6 * static_cast<size_t>(room));
  read_records(
      c, elements, 3, slots,
      [nodes](_NUMBER_CURSOR* r, int64_t record, SITE_RECORDS& part) {
        int32_t corner[3];
        for (int32_t& k : corner) {
          k = next_number_int(r, "a triangle node");
          if (k < 1 || k > nodes)
            foreign_card_error(r->at, "triangle node " + std::to_string(k) + " is not one of the " +
                                          std::to_string(nodes) + " nodes");
        }
        add_element(*r, &part, static_cast<int32_t>(record + 1), 306, 1, 0);
        for (int32_t k : corner) part.numbers.push_back(k);
        for (int32_t k : corner) part.numbers.push_back(k + nodes);
        return true;
      },
      append);
  for (int32_t material = 2; material <= 3; ++material) {
    next_number_int(c, "the material list");
    const int32_t count = next_number_count(c, "the count of a material list");
    read_records(
        c, count, 1, slots,
        [elements](_NUMBER_CURSOR* r, int64_t, SITE_RECORDS& part) {
          const int32_t position = next_number_int(r, "an element position");
          if (position < 1 || position > elements)
            foreign_card_error(r->at, "element position " + std::to_string(position) +
                                          " is not one of the " + std::to_string(elements) +
                                          " elements");
          part.positions.push_back(position);
          return true;
        },
        [lists, material](const SITE_RECORDS& part) {
          for (int32_t position : part.positions)
            lists->elements[static_cast<size_t>(position - 1)].mat_id = material;
        });
  }
}

// One VRN element into part. With run_count above 0, false (part as it
// was) when the element has another node count.
bool read_vrn_element(_NUMBER_CURSOR* c, int32_t run_count, SITE_RECORDS* part) {
  const int32_t number = next_number_int(c, "an element number");
  const int64_t line = c->at.line_number;
  const int32_t count = next_number_int(c, "an element's node count");
  if (run_count > 0 && count != run_count) return false;
  const int32_t mat_id = next_number_int(c, "an element's material");
  next_number_int(c, "an element's fourth integer");
  if (count != 4 && count != 6 && count != 8 && count != 20)
    foreign_card_error(c->at, "element " + std::to_string(number) + " has " +
                                  std::to_string(count) +
                                  " nodes: the solid elements have 4, 6, 8 or 20");
  int32_t nodes[20];
  for (int32_t k = 0; k < count; ++k) nodes[k] = next_number_int(c, "an element node");
  add_element(*c, part, number, 300 + count, mat_id, line);
  part->numbers.insert(part->numbers.end(), nodes, nodes + count);
  return true;
}

void read_vrn(_NUMBER_CURSOR* c, _NATIVE_MESH_LISTS* lists, SITE_PARTS* slots) {
  const int32_t nodes = next_number_count(c, "the node count");
  auto append = [lists](const SITE_RECORDS& part) { append_records(lists, part); };
  lists->nodes.reserve(static_cast<size_t>(std::min<int64_t>(nodes, numbers_left(*c) / 5)));
  read_records(
      c, nodes, 5, slots,
      [](_NUMBER_CURSOR* r, int64_t, SITE_RECORDS& part) {
        const int32_t number = next_number_int(r, "a node number");
        next_number_int(r, "the node's second integer");
        const double x = next_number_real(r, "x"), y = next_number_real(r, "y");
        part.nodes.push_back({number, x, y, next_number_real(r, "z")});
        return true;
      },
      append);
  const int32_t elements = next_number_count(c, "the element count");
  next_number_int(c, "the element header's second integer");
  next_number_int(c, "the element header's third integer");
  // An element takes eight numbers at least; its nodes all but four.
  const int64_t room = std::min<int64_t>(elements, numbers_left(*c) / 8);
  lists->elements.reserve(static_cast<size_t>(room));
  lists->element_node_numbers.reserve(static_cast<size_t>(numbers_left(*c) - 4 * room));
  // Each element read here gives the node count of the run that follows
  // it: the elements of one node count go to the threads.
  for (int64_t done = 0; done < elements;) {
    SITE_RECORDS& one = slots->front();
    one.clear();
    read_vrn_element(c, 0, &one);
    append(one);
    ++done;
    const int32_t count = one.elements.back().code - 300;
    const int64_t stride = 4 + count;
    done += convert_number_records(
        c, done, std::min<int64_t>(elements - done, numbers_left(*c) / stride), stride, slots,
        [count](_NUMBER_CURSOR* r, int64_t, SITE_RECORDS& part) {
          return read_vrn_element(r, count, &part);
        },
        append);
  }
}

}  // namespace

void read_site_mesh_lists(const char* path, int32_t format, _NATIVE_MESH_LISTS* lists) {
  const char* converter =
      format == MESH_FORMAT_NORVALIKA ? "read_NORVALIKA_geom_data" : "read_VRN_geom_data";
  *lists = _NATIVE_MESH_LISTS();
  lists->comma_form = 0;
  _FOREIGN_LINES file;
  if (!open_foreign_lines(&file, converter, path))
    fail_logic_error("file " + std::string(path) + " cannot be opened.");
  _NUMBER_INDEX index;
  index_foreign_numbers(file, &index);
  // Element node offsets are 32-bit, as in the native lists.
  if (number_total(index) > INT32_MAX)
    fail_invalid_argument(std::string(converter) + ": file " + path + " holds " +
                          std::to_string(number_total(index)) +
                          " numbers, more than a mesh of this format can (2147483647): split "
                          "the model into meshes of fewer nodes and elements.");
  _NUMBER_CURSOR c;
  open_number_cursor(&c, file, index);
  SITE_PARTS slots(1);
  if (format == MESH_FORMAT_NORVALIKA)
    read_norvalika(&c, lists, &slots);
  else
    read_vrn(&c, lists, &slots);
}

void read_site_geom_data(_MESHED_MODEL* model, int32_t format) {
  _BLOCKED_FILE* file = new_mesh_file(0, format);
  const std::string name = file->name;
  delete_file(file);
  const std::string path = std::string(work_directory) + name;
  _NATIVE_MESH_LISTS lists;
  read_site_mesh_lists(path.c_str(), format, &lists);
  build_native_geom_model(model, lists, name.c_str(), 0, mesh_pools.node_lists);
}
