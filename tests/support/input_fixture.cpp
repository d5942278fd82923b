// Control-input test fixture: reader state reset and card files.
#include "support/input_fixture.h"

#include "io/card_reader.h"
#include "io/control_input.h"

// Layers the card reader's state on the job folder: the base SetUp must run first, since it opens
// the check_file whose stream takes the echo, and TearDown drops the card files before the base
// removes the folder.
void ControlInputTest::SetUp() {
  JobFolderTest::SetUp();
  free_control_input();
  set_echo_file(check_file->stream);
}

void ControlInputTest::TearDown() {
  card_file_ = delete_file(card_file_);
  input_card_file = delete_file(input_card_file);
  free_control_input();
  JobFolderTest::TearDown();
}

_BLOCKED_FILE* ControlInputTest::card_file(const std::string& name, const std::string& text) {
  card_file_ = delete_file(card_file_);
  write_text_file(path(name), text);
  card_file_ = new_file(name.c_str(), 0);
  open_file(card_file_, "r");
  return card_file_;
}
