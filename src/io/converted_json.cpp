// Converted-JSON echo of the control input and JSON listings in "check".
#include "io/converted_json.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "basic/failure.h"
#include "controller/run_settings.h"
#include "io/files.h"
#include "io/json_input.h"

// Two outlets for the control input once it has been read. JSON input is listed as styled text in
// "check", while card input becomes a JSON file in the job folder, its name derived from the card
// file's. The listing needs "check" open for writing and is silently skipped otherwise; the file
// does not depend on it.
static FILE* check_stream() {
  return check_file != nullptr && check_file->state == FILE_WRITING ? check_file->stream : nullptr;
}

void print_json(const Json::Value& value) {
  FILE* check = check_stream();
  if (check == nullptr) return;
  Json::StyledWriter writer;
  const std::string text = writer.write(value);
  std::fwrite(text.data(), 1, text.size(), check);
  std::fputc('\n', check);
}

std::string converted_json_name(const std::string& input_name) {
  const size_t folder_end = input_name.find_last_of("/\\");
  const size_t base_start = folder_end == std::string::npos ? 0 : folder_end + 1;
  const size_t dot = input_name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot >= base_start;
  return (has_extension ? input_name.substr(0, dot) : input_name) + ".json";
}

bool is_foreign_document(const std::string& name) {
  std::ifstream in(std::string(work_directory) + name, std::ios::binary);
  if (!in) return false;
  std::ostringstream whole;
  whole << in.rdbuf();
  // The whole file is searched as plain text, not parsed, so a damaged JSON file without the
  // marker also counts as foreign.
  return whole.str().find(converted_document_comment) == std::string::npos;
}

static void write_document(const Json::Value& document, const std::string& name) {
  const std::string path = std::string(work_directory) + name;
  const std::string temporary = path + ".part";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  if (!out) fail_logic_error("file " + name + " cannot be opened.");

  Json::StreamWriterBuilder builder;
  // Comments attached to values are dropped here, so the marker is_foreign_document looks for must
  // reach the file as an ordinary value.
  builder["commentStyle"] = "None";
  // 17 significant digits give every double back exactly when read again.
  builder["precisionType"] = "significant";
  builder["precision"] = 17;
  std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  writer->write(document, &out);
  out << '\n';
  // Closing first pushes out buffered text, so a full disk shows in the stream state tested next;
  // the rename is tried only when that state is good.
  out.close();
  if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    fail_logic_error("file " + name + " cannot be written.");
  }
}

void write_converted_json(const Json::Value& document, const Json::Value& echo,
                          std::string input_name) {
  if (is_json_input())
    print_json(echo);
  else
    write_document(document, converted_json_name(input_name));
  if (FILE* check = check_stream()) std::fflush(check);
}
