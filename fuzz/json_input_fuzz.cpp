// Fuzz target: a control input as a JSON document, loaded and read by the
// program's own run start and input driver, then every member of every
// block read through the value and array access of the block readers.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "io/json_input.h"

// One access as a block reader makes it: the JSON library's exceptions
// reported as the input driver reports them for a reader.
template <typename F>
static void access(const std::string& block_name, F call) {
  fuzz_outcome([&] {
    try {
      call();
    } catch (const Json::Exception& e) {
      json_type_error(block_name, e.what());
    }
  });
}

// Each access the block readers make, on one member of a block; a failure
// of one does not hide the others.
static void read_member(const Json::Value& block, const std::string& block_name,
                        const std::string& key) {
  access(block_name, [&] { json_expression_value(block, key); });
  access(block_name, [&] { json_text_form(block[key]); });
  access(block_name, [&] {
    std::vector<int32_t> out;
    json_int_array(block, key, out);
  });
  access(block_name, [&] {
    std::vector<double> out;
    json_double_array(block, key, out);
  });
  access(block_name, [&] {
    std::vector<std::vector<int32_t>> out;
    json_int_array_2d(block, key, out);
  });
  access(block_name, [&] {
    std::vector<std::vector<double>> out;
    json_double_array_2d(block, key, out);
  });
  access(block_name, [&] { echo_json_key(block_name, key); });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_write_file("input.json", data, size);
  fuzz_read_control_input("input.json");
  // Every member also through the access functions every block reader uses,
  // also those of blocks no reader of this build takes.
  bool loaded = false;
  fuzz_outcome([&] {
    fuzz_start_job("input.json");
    loaded = is_json_input();
  });
  const Json::Value& root = input_json;
  if (loaded && root.isObject()) {
    for (const std::string& block_name : root.getMemberNames()) {
      const Json::Value& block = root[block_name];
      access(block_name, [&] { echo_json_block(block_name); });
      if (!block.isObject()) continue;
      for (const std::string& key : block.getMemberNames()) read_member(block, block_name, key);
    }
  }
  fuzz_end_job();
  return 0;
}
