// Release identity and the title banner at the head of "output".
#include "controller/release.h"

#include <cstring>
#include <string>

const char* const RELEASE_PRODUCT_TAG = "QVEX";
const char* const RELEASE_VERSION = "2025.11";
const int RELEASE_BUILD_NUMBER = 2;
const char* const RELEASE_WORD_SIZE = " 64bit";
const char* const RELEASE_DATE = "January 5, 2026";
const char* const RELEASE_MAKER = "Tervane";

// Framed lines are 91 characters: four blanks, "**", 82 characters of
// content, "**" and one blank.
static constexpr int FRAME_CONTENT = 82;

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
  const size_t left = (width - names.size() - 2) / 2;
  std::string content = std::string(left, '*') + " " + names + " ";
  content.resize(width, '*');
  std::fprintf(stream, "    *%s * \n", content.c_str());
}

// The product tag in block letters, ten rows, each letter drawn with itself.
static const char* const BLOCK_Q[10] = {
    " QQQQQQQ ", "QQ     QQ", "QQ     QQ", "QQ     QQ", "QQ     QQ",
    "QQ     QQ", "QQ  Q  QQ", "QQ   Q QQ", " QQQQQQQ ", "       QQ"};
static const char* const BLOCK_V[10] = {
    "VV     VV", "VV     VV", "VV     VV", "VV     VV", " VV   VV ",
    " VV   VV ", "  VV VV  ", "  VV VV  ", "   VVV   ", "    V    "};
static const char* const BLOCK_E[10] = {
    "EEEEEEEEE", "EE       ", "EE       ", "EE       ", "EEEEEEE  ",
    "EEEEEEE  ", "EE       ", "EE       ", "EE       ", "EEEEEEEEE"};
static const char* const BLOCK_X[10] = {
    "XX     XX", " XX   XX ", "  XX XX  ", "   XXX   ", "   XXX   ",
    "   XXX   ", "   XXX   ", "  XX XX  ", " XX   XX ", "XX     XX"};

void print_title_banner(FILE* stream, const char* start_date) {
  const std::string empty(FRAME_CONTENT, ' ');
  std::fputs("\n\n", stream);
  top_line(stream);
  framed_line(stream, empty);
  const char* const* letters[4] = {BLOCK_Q, BLOCK_V, BLOCK_E, BLOCK_X};
  for (int row = 0; row < 10; ++row) {
    std::string line;
    for (int k = 0; k < 4; ++k) line += (k ? "    " : "") + std::string(letters[k][row]);
    framed_line(stream, line);
  }
  framed_line(stream, empty);
  top_line(stream);
  framed_line(stream, empty);
  framed_line(stream, "Three-dimensional finite-element solver for low-frequency electromagnetic fields");
  framed_line(stream, RELEASE_MAKER);
  framed_line(stream, "QvexBatch console program and Velquorant windowed program");
  framed_line(stream, "Magnetostatics, AC and transient eddy currents, motion and circuits");
  framed_line(stream, "Scalar-potential, electro-static and steady heat-conduction analyses");
  std::fprintf(stream, "    %s \n", std::string(86, '*').c_str());
  std::fprintf(stream, "%s\n", std::string(91, ' ').c_str());
  std::fprintf(stream,
               "                        %s %s.%d %s  %s                                           \n",
               RELEASE_PRODUCT_TAG, RELEASE_VERSION, RELEASE_BUILD_NUMBER,
               RELEASE_WORD_SIZE, RELEASE_DATE);
  std::fprintf(stream, "  %s has started at %s \n\n", RELEASE_PRODUCT_TAG, start_date);
}
