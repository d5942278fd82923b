// The formula compiler: refused texts with their exact messages, warnings that let compiling
// go on, the limits of names, entries and expressions, and the echo of entries to "check".
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "parser/formula_fixture.h"

namespace {

// One refused input and the complete text its exception must carry; the table below feeds each
// pair through compile.
struct Refusal {
  const char* text;
  const char* message;  // the whole text of the logic error
};

// An entry ends with ';' and the whole text with ';;'. The quoted entry in a message keeps a
// single ';', so "f(t) = ;;" is reported as "f(t) = ;". A text that never reaches ';;' counts as
// empty, even if its one entry, such as "f(t) = t;", is well formed. Where a valid f follows the
// faulty entry, the message still quotes the faulty one.
const Refusal kRefusals[] = {
    {"f(x) = x x;;",
     "*** Parser error: ';' expected in function definition entry:\t\t\tf(x) = x x;"},
    {"2 = 3; f(t) = t;;", "*** Parser error: Incorrect function definition entry:\t\t\t2 = 3;"},
    {"f() = 1;;", "*** Parser error: Incorrect function definition entry:\t\t\tf() = 1;"},
    {"g(a,b,c,d,e,f) = a; f(t) = t;;",
     "*** Parser error: The function definition contains too many variables:\t\t\tg(a,b,c,d,e,f) "
     "= a;"},
    {"f(t) = ;;", "*** Parser error: Function definition expected after '=':\t\t\tf(t) = ;"},
    {"a = 1/0; f(t) = a;;",
     "*** Parser error: Undefined value in function definition entry:\t\t\ta = 1/0;"},
    {"a = ; f(t) = a;;",
     "*** Parser error: Constant expression expected in this function definition entry:\t\t\ta "
     "= ;"},
    {"f(t) = t^2;;", "\n     Use '**' for power-function.\n"},
    {"f(t) = 1.5e;;",
     "\n*** Parser error: Error in function definition entry:\n\t\t\tf(t) = 1.5e;\nExpecting "
     "exponent.\n"},
    {"f(t) = t @ 1;;",
     "\n*** Parser error: Error in function definition entry:\n\t\t\tf(t) = t @ 1;\nInvalid "
     "character: '@'\n"},
    {"f(t) = t ~ 1;;",
     "*** Parser error: Invalid character '~' in function definition entry:\t\t\tf(t) = t ~ 1;"},
    {"f(t) = t | 1;;",
     "*** Parser error: Invalid character '|' in function definition entry:\t\t\tf(t) = t | 1;"},
    {"f(t) = t > 1;;",
     "*** Parser error: nvalid character '>' in function definition entry:\t\t\tf(t) = t > 1;"},
    {"f(t) = (t + 1;;",
     "*** Parser error: ')' expected in function definition entry:\t\t\tf(t) = (t + 1;"},
    {"f(t) = sin(t;;", "*** ')' expected in function definition entry:\t\t\tf(t) = sin(t;"},
    {"f(t) = g(t;;",
     "*** Parser error: ')' expected in function definition entry:\t\t\tf(t) = g(t;"},
    {"f(t) = 2 * ;;", "*** Parser error: Invalid function definition entry:\t\t\tf(t) = 2 * ;"},
    {"f(t) = {1, 2;;",
     "*** Parser error: No matching '}' in function definition entry:\t\t\tf(t) = {1, 2;"},
    {"f(t) = {1 2};;",
     "*** Parser error: Invalid complex constant in function definition entry:\t\t\tf(t) = {1 "
     "2};"},
    {"f(t) = t;",
     "*** Parser error: Error from the parser: \n \t\t\t Empty function definition found.\n"},
    {"f(t) = t",
     "*** Parser error: Error from the parser: \n \t\t\t Empty function definition found.\n"},
    {"", "*** Parser error: Error from the parser: \n \t\t\t Empty function definition found.\n"},
    {"f(t) = t; a = 1;;",
     "*** Parser error: The last entry must define the main function:\t\t\ta = 1;"},
};

TEST_F(FormulaTest, RefusedTextsStopWithTheirMessage) {
  for (const Refusal& r : kRefusals) {
    // All rows share one assertion, so the trace is what names the failing text.
    SCOPED_TRACE(r.text);
    // Compared as a whole, so a changed tab, line break or letter in a message fails the row.
    EXPECT_EQ(logic_error_of([&] { compile(r.text); }), r.message);
  }
  // Reports reach both listings.
  EXPECT_NE(check_text().find("Invalid character: '@'"), std::string::npos);
  EXPECT_NE(stderr_text().find("Invalid character: '@'"), std::string::npos);
}

// For '^' the exception holds only the hint about '**'; the entry itself has to be looked up in
// the error stream.
TEST_F(FormulaTest, CaretWritesItsOwnLineToTheErrorStreamFirst) {
  logic_error_of([&] { compile("f(t) = t^2;;"); });
  EXPECT_NE(stderr_text().find("\n*** Parser error: Invalid character '^' in function definition "
                               "entry:\n \t\t\t f(t) = t^2;"),
            std::string::npos);
}

TEST_F(FormulaTest, NamesHoldAtMostFortyNineCharacters) {
  const std::string name49(49, 'a');
  // The name is used in the definition and again in f, so 2 * 3 = 6 also shows that the lookup
  // finds a name of full length.
  compile(name49 + " = 2; f(t) = " + name49 + " * t;;");
  EXPECT_EQ(value_at(3), 6.0);
  const std::string name50(50, 'a');
  // One character more is refused at the definition, although f never uses the name.
  EXPECT_EQ(logic_error_of([&] { compile(name50 + " = 2; f(t) = t;;"); }),
            "*** Parser error: 'str' buffer overflow in 'copy_str()'.\n");
}

TEST_F(FormulaTest, AnEntryOverOneHundredNinetyNineCharactersIsRefused) {
  // 199 characters with the ';' compile.
  std::string body = "f(t) = t";
  while (body.size() < 198) body += "+1";
  // The start has 8 characters and 95 times "+1" brings it to exactly 198, so the cut changes
  // nothing here. From a start of odd length the loop would stop at 199 and the cut would leave a
  // trailing '+', which the next line blanks out to keep the expression valid.
  body.resize(198);
  if (body.back() == '+') body.back() = ' ';
  compile(body + ";;");
  EXPECT_TRUE(std::isfinite(value_at(0)));
  // Blanks count towards the length: 8 + 200 characters and the ';' make 209.
  const std::string longer = "f(t) = t" + std::string(200, ' ') + ";;";
  const std::string message = logic_error_of([&] { compile(longer); });
  // Position 0 means the message begins with this text; the rest of the long quoted entry is left
  // open.
  EXPECT_EQ(message.rfind("*** Parser error: Function definition entry longer than 199 "
                          "characters:\t\t\tf(t) = t",
                          0),
            0u)
      << message;
}

TEST_F(FormulaTest, OneHundredExpressionsCompileAndTheNextIsRefused) {
  std::string text;
  // c0 to c98 are 99 expressions and f is the hundredth, so c98 + 1 = 99 proves that the last
  // constant was kept.
  for (int i = 0; i < 99; ++i) text += "c" + std::to_string(i) + "=" + std::to_string(i) + ";";
  compile(text + "f(t) = c98 + t;;");
  EXPECT_EQ(value_at(1), 99.0);
  text += "c99=1;";
  // With c99 added, f becomes expression 101, which is why the message quotes f and not c99.
  EXPECT_EQ(logic_error_of([&] { compile(text + "f(t) = t;;"); }),
            "*** Parser error: Allocation problem for the function definition entry: \t\t\tf(t) "
            "= t;");
}

TEST_F(FormulaTest, ShadowedBuiltinWarnsAndTheBuiltinWins) {
  compile("sin(x) = x; f(t) = sin(t);;");
  // The user's sin would return 1 here, the built-in about 0.84, so the value tells which one ran.
  EXPECT_DOUBLE_EQ(value_at(1), std::sin(1.0));
  EXPECT_NE(stderr_text().find("\nParser warning : User defined function 'sin' shadowed by "
                               "built-in function of the same name.\n"),
            std::string::npos);
}

TEST_F(FormulaTest, ExternVariableWarnsAndUsesTheCallersValue) {
  compile("g(x) = x*t; f(t) = g(2);;");
  // t is missing from g's variable list, so g(2) takes it from the evaluation point: 2 * 1.5 = 3.
  EXPECT_EQ(value_at(1.5), 3.0);
  EXPECT_NE(check_text().find("\n*** Parser warning: At entry: \n\t\t\tg(x) = x*t;\n The 'extern' "
                              "variable 't' does not appear in the function's variables list.\n   "
                              "However, the computation will be performed with the externally "
                              "provided 't's.\n"),
            std::string::npos);
}

TEST_F(FormulaTest, DifferentArgumentCountWarns) {
  compile("g(x) = 2*x; f(t) = g(t, 1);;");
  // The surplus argument is ignored and x is bound to the first one: 2 * 3 = 6, where binding the
  // second would give 2.
  EXPECT_EQ(value_at(3), 6.0);
  EXPECT_NE(stderr_text().find("The function 'g' was defined with a different number of "
                               "variables.\nThe result is correct iff the ORDER is compatible."),
            std::string::npos);
}

TEST_F(FormulaTest, LaterDefinitionsReplaceEarlierOnes) {
  compile("a = 1; g(x) = x; a = 5; g(x) = 10*x; f(t) = a + g(t);;");
  // The later pair gives 5 + 10 * 2 = 25; the earlier pair would give 1 + 2 = 3.
  EXPECT_EQ(value_at(2), 25.0);
}

TEST_F(FormulaTest, EntriesAreEchoedToCheckOneALine) {
  compile("  a = 2;   g(x) = x*a; f(t) = g(t);;");
  // Blanks before an entry are dropped and those inside it stay; the last entry keeps its ';;'.
  // Equality also requires that a compile without warnings writes nothing else to this listing.
  EXPECT_EQ(check_text(), "a = 2;\ng(x) = x*a;\nf(t) = g(t);;\n");
}

TEST_F(FormulaTest, CommentMarkEndsTheTokensOfItsEntryInADirectText) {
  // The mark hides "doubled" from the expression but not the closing ';;', without which the text
  // would be refused as empty.
  compile("f(t) = 2*t # doubled;;");
  EXPECT_EQ(value_at(4), 8.0);
}

TEST_F(FormulaTest, FailedCompilesLeaveTheMachineUsable) {
  // Each round fails in the middle of an expression, after g has been defined and called, so state
  // left behind by a failure would pile up over three rounds before the valid compile.
  for (int i = 0; i < 3; ++i) logic_error_of([&] { compile("g(x) = x; a = g(1) + ; f(t) = t;;"); });
  compile("f(t) = t + 1;;");
  EXPECT_EQ(value_at(1), 2.0);
}

}  // namespace
