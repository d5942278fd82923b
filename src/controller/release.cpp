// Release identity and the title banner at the head of "output".
#include "controller/release.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basic/failure.h"

// Turns the release text of the control input into a number that thresholds can be compared with,
// and prints the program's own release in a framed banner. The last text given is kept in one
// static string, so a later call with null recomputes the number from it until the text is
// cleared. The banner is built from two line helpers that centre their content to a fixed width,
// and it takes its identity from the constants below. The two halves share no state.
const char* const RELEASE_PRODUCT_TAG = "QVEX";
const char* const RELEASE_VERSION = "2025.11";
const int RELEASE_BUILD_NUMBER = 2;
// The leading blank is part of the value, so the version line shows two blanks between the build
// number and the word size.
const char* const RELEASE_WORD_SIZE = " 64bit";
const char* const RELEASE_DATE = "January 5, 2026";
const char* const RELEASE_MAKER = "Tervane";

static std::string kept_release_text;

static bool is_old_style(const std::string& text) {
  return !text.empty() && (text[0] == 'r' || text[0] == 'R');
}

double check_input_release_number(const char* text) {
  if (text != nullptr) {
    kept_release_text = text;
    // atof reads the leading number and gives 0 for a word, which the lower bound then refuses;
    // isfinite is needed because "inf" would pass that bound.
    const double whole = std::atof(kept_release_text.c_str());
    if (!is_old_style(kept_release_text) && !(std::isfinite(whole) && whole >= 2024.0))
      fail_invalid_argument(
          "Please add release Number larger than 2024.05 at initial of input file.");
  }
  // Besides answering for a missing release, this return guarantees at least one character, so the
  // + 1 below stays within the string.
  if (kept_release_text.empty()) return 0.0;
  // Skips the r or R, or the first digit of a year: "2024.05" is read as "024.05" and gives 24.05.
  const double rest = std::atof(kept_release_text.c_str() + 1);
  if (is_old_style(kept_release_text)) return rest;
  // Dropping the leading digit counts the years from 2000 only below 3000;
  // past that it would rank a newer release below the old ones.
  const double whole = std::atof(kept_release_text.c_str());
  // For "3001" the rest would be just 1, while the subtraction gives 1001.
  return whole < 3000.0 ? rest : whole - 2000.0;
}

void free_release_text() { kept_release_text.clear(); }

// Framed lines are 91 characters: four blanks, "**", 82 characters of
// content, "**" and one blank.
static constexpr int FRAME_CONTENT = 82;

// Centres content in the frame: longer text is cut at 82 characters, and with an odd number of
// spare columns the extra blank goes to the right.
static void framed_line(FILE* stream, const std::string& content) {
  std::string text = content.substr(0, FRAME_CONTENT);
  const size_t left = (FRAME_CONTENT - text.size()) / 2;
  text = std::string(left, ' ') + text;
  text.resize(FRAME_CONTENT, ' ');
  std::fprintf(stream, "    **%s** \n", text.c_str());
}

static void top_line(FILE* stream) {
  std::string names;
  for (int i = 0; i < 7; ++i) names += (i ? " " : "") + std::string(RELEASE_PRODUCT_TAG);
  // 83 characters between "*" and " *": the names centred in asterisks.
  const size_t width = 83;
  // Seven four-letter tags and six blanks make 34 characters, so left is (83 - 34 - 2) / 2 = 23,
  // and the resize below fills the right side with 24 asterisks.
  const size_t left = (width - names.size() - 2) / 2;
  std::string content = std::string(left, '*') + " " + names + " ";
  content.resize(width, '*');
  std::fprintf(stream, "    *%s * \n", content.c_str());
}

// The product tag in block letters, ten rows, each letter drawn with itself.
static const char* const BLOCK_Q[10] = {" QQQQQQQ ", "QQ     QQ", "QQ     QQ", "QQ     QQ",
                                        "QQ     QQ", "QQ     QQ", "QQ  Q  QQ", "QQ   Q QQ",
                                        " QQQQQQQ ", "       QQ"};
static const char* const BLOCK_V[10] = {"VV     VV", "VV     VV", "VV     VV", "VV     VV",
                                        " VV   VV ", " VV   VV ", "  VV VV  ", "  VV VV  ",
                                        "   VVV   ", "    V    "};
static const char* const BLOCK_E[10] = {"EEEEEEEEE", "EE       ", "EE       ", "EE       ",
                                        "EEEEEEE  ", "EEEEEEE  ", "EE       ", "EE       ",
                                        "EE       ", "EEEEEEEEE"};
static const char* const BLOCK_X[10] = {"XX     XX", " XX   XX ", "  XX XX  ", "   XXX   ",
                                        "   XXX   ", "   XXX   ", "   XXX   ", "  XX XX  ",
                                        " XX   XX ", "XX     XX"};

void print_title_banner(FILE* stream, const char* start_date) {
  const std::string empty(FRAME_CONTENT, ' ');
  std::fputs("\n\n", stream);
  top_line(stream);
  framed_line(stream, empty);
  // The letters are fixed drawings, so a change of RELEASE_PRODUCT_TAG alters the top lines but
  // not this block.
  const char* const* letters[4] = {BLOCK_Q, BLOCK_V, BLOCK_E, BLOCK_X};
  for (int row = 0; row < 10; ++row) {
    std::string line;
    // Four letters of 9 columns and three gaps of 4 give 48 characters, which framed_line sets
    // between 17 blanks on each side. This relies on every row string being padded to 9.
    for (int k = 0; k < 4; ++k) line += (k ? "    " : "") + std::string(letters[k][row]);
    framed_line(stream, line);
  }
  framed_line(stream, empty);
  top_line(stream);
  framed_line(stream, empty);
  framed_line(stream,
              "Three-dimensional finite-element solver for low-frequency electromagnetic fields");
  framed_line(stream, RELEASE_MAKER);
  framed_line(stream, "QvexBatch console program and Velquorant windowed program");
  framed_line(stream, "Magnetostatics, AC and transient eddy currents, motion and circuits");
  framed_line(stream, "Scalar-potential, electro-static and steady heat-conduction analyses");
  // Four blanks, 86 asterisks and one blank match the 91 characters of the framed lines.
  std::fprintf(stream, "    %s \n", std::string(86, '*').c_str());
  std::fprintf(stream, "%s\n", std::string(91, ' ').c_str());
  std::fprintf(
      stream,
      "                        %s %s.%d %s  %s                                           \n",
      RELEASE_PRODUCT_TAG, RELEASE_VERSION, RELEASE_BUILD_NUMBER, RELEASE_WORD_SIZE, RELEASE_DATE);
  std::fprintf(stream, "  %s has started at %s \n\n", RELEASE_PRODUCT_TAG, start_date);
}
