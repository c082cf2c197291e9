/*
 * Checks the tokenizer's search and conversion routines against fixed lines, with each case
 * listing every search in turn and ending on the search that finds nothing. In gap mode, blanks
 * and tabs split tokens and quotes group them. In separator mode, commas split the line, blanks
 * are ordinary characters, and two commas in a row give an empty token. Every search moves the
 * tokenizer's 1-based POS past what it read. The remaining tests cover setup, field layout,
 * restarting, the explicit modes, and the integer and real conversions.
 */
#include "core/tokenize.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One search result: the token, its length and POS after the search.
struct Step {
  std::string_view token;
  // -1 means nothing was found, and 0 means an empty field between two separators.
  std::int32_t length;
  // The tokenizer's 1-based position after the search; for example, "BUS" alone leaves 4, one past
  // its last character.
  std::int32_t pos;
};

struct Case {
  std::string_view line;
  std::vector<Step> steps;  // the last one is the search that finds nothing
};

// Blank and tab as gaps, no separators, and both quote kinds: the tokenizer the gap-mode cases
// use.
TOKENIZER program_tokenizer() {
  TOKENIZER t;
  TOKENIZE_mp_SET_TOKENIZER(t, " \t", "", "\"'");
  return t;
}

// No gaps, the comma as separator and only the single quote, so a double quote stays an ordinary
// character.
TOKENIZER comma_tokenizer() {
  TOKENIZER t;
  TOKENIZE_mp_SET_TOKENIZER(t, "", ",", "'");
  return t;
}

// Runs FIRST_TOKEN then NEXT_TOKEN once per expected step.
void expect_steps(TOKENIZER t, const Case& c) {
  SCOPED_TRACE(std::string("line [") + std::string(c.line) + "]");
  for (std::size_t k = 0; k < c.steps.size(); ++k) {
    SCOPED_TRACE("search " + std::to_string(k + 1));
    const Step& want = c.steps[k];
    // A value no search returns, so a call that leaves length unset fails the check.
    std::int32_t length = -99;
    const std::string_view got = k == 0 ? TOKENIZE_mp_FIRST_TOKEN(t, c.line, length)
                                        : TOKENIZE_mp_NEXT_TOKEN(t, c.line, length);
    EXPECT_EQ(length, want.length);
    EXPECT_EQ(got, want.token);
    EXPECT_EQ(t.POS, want.pos);
    // Empty results are skipped because their view may point anywhere.
    if (length > 0) {  // a view into the line, not into a copy
      EXPECT_GE(got.data(), c.line.data());
      EXPECT_LE(got.data() + got.size(), c.line.data() + c.line.size());
    }
  }
}

// In "  BUS  B1\t20.0", "BUS" covers positions 3 to 5, so POS becomes 6; after "20.0" it is 15,
// the line length plus one, and the failed search leaves it there.
TEST(Tokenizer, GapMode) {
  const Case cases[] = {
      {"  BUS  B1\t20.0", {{"BUS", 3, 6}, {"B1", 2, 10}, {"20.0", 4, 15}, {"", -1, 15}}},
      {"BUS", {{"BUS", 3, 4}, {"", -1, 4}}},
      {"", {{"", -1, 1}}},
      {"   ", {{"", -1, 1}}},
      {" \t ", {{"", -1, 1}}},
      {"a b   ", {{"a", 1, 2}, {"b", 1, 4}, {"", -1, 4}}},
      // quoted tokens end at a quote of either kind
      {"'a b' c", {{"a b", 3, 6}, {"c", 1, 8}, {"", -1, 8}}},
      {"\"a b\"c", {{"a b", 3, 6}, {"c", 1, 7}, {"", -1, 7}}},
      {"\"it's\"", {{"it", 2, 5}, {"s\"", 2, 7}, {"", -1, 7}}},
      {"'a\"b' c", {{"a", 1, 4}, {"b'", 2, 6}, {"c", 1, 8}, {"", -1, 8}}},
      // the character after the opening quote is never the closing one
      {"'' x", {{"' x", 3, 6}, {"", -1, 6}}},
      {"\"\"\" x", {{"\"", 1, 4}, {"x", 1, 6}, {"", -1, 6}}},
      // an unclosed quote takes the rest, trailing blanks included
      {"x 'ab  ", {{"x", 1, 2}, {"ab  ", 4, 9}, {"", -1, 9}}},
      // a quote as the last character opens nothing
      {"x '", {{"x", 1, 2}, {"", -1, 5}}},
      {"'", {{"", -1, 3}}},
      // quotes inside an unquoted token are ordinary
      {"a\"b c'", {{"a\"b", 3, 4}, {"c'", 2, 7}, {"", -1, 7}}},
  };
  for (const Case& c : cases) expect_steps(program_tokenizer(), c);
}

// In "a,,b" the first search stops past the first comma (POS 2), the second finds the empty field
// and stops past the second comma (POS 3), and a trailing comma yields no empty field.
TEST(Tokenizer, SeparatorMode) {
  const Case cases[] = {
      {"a,,b", {{"a", 1, 2}, {"", 0, 3}, {"b", 1, 5}, {"", -1, 5}}},
      {",a", {{"a", 1, 3}, {"", -1, 3}}},
      {"a,", {{"a", 1, 2}, {"", -1, 3}}},
      {",,", {{"", 0, 2}, {"", -1, 3}}},
      {",", {{"", -1, 2}}},
      {"", {{"", -1, 1}}},
      // blanks are ordinary characters here
      {" a , b ", {{" a ", 3, 4}, {" b ", 3, 8}, {"", -1, 8}}},
      {"'a,b',c", {{"a,b", 3, 6}, {"c", 1, 8}, {"", -1, 8}}},
      {"x,'ab", {{"x", 1, 2}, {"ab", 2, 7}, {"", -1, 7}}},
      {"x,'", {{"x", 1, 2}, {"", -1, 5}}},
  };
  for (const Case& c : cases) expect_steps(comma_tokenizer(), c);
}

// Each set is stored blank-padded to ten characters with its real length in the matching count,
// and POS goes back to 1 whatever it held.
TEST(Tokenizer, SetTokenizerCopiesSetsAndCounts) {
  TOKENIZER t;
  t.POS = 42;
  TOKENIZE_mp_SET_TOKENIZER(t, " \t", "", "\"'");
  EXPECT_EQ(t.POS, 1);
  EXPECT_EQ(t.GAPS.view(), std::string_view(" \t        "));
  EXPECT_EQ(t.SEPARS.view(), std::string_view("          "));
  EXPECT_EQ(t.QUOTES.view(), std::string_view("\"'        "));
  EXPECT_EQ(t.NGAPS, 2);
  EXPECT_EQ(t.NSEPARS, 0);
  EXPECT_EQ(t.NQUOTES, 2);
}

// The fields must keep this order in memory.
TEST(Tokenizer, FieldOrderIsFixed) {
  EXPECT_LT(offsetof(TOKENIZER, POS), offsetof(TOKENIZER, GAPS));
  EXPECT_LT(offsetof(TOKENIZER, GAPS), offsetof(TOKENIZER, SEPARS));
  EXPECT_LT(offsetof(TOKENIZER, SEPARS), offsetof(TOKENIZER, QUOTES));
  EXPECT_LT(offsetof(TOKENIZER, QUOTES), offsetof(TOKENIZER, NGAPS));
  EXPECT_LT(offsetof(TOKENIZER, NGAPS), offsetof(TOKENIZER, NSEPARS));
  EXPECT_LT(offsetof(TOKENIZER, NSEPARS), offsetof(TOKENIZER, NQUOTES));
}

// FIRST_TOKEN starts again from position 1 even after the line has been used up.
TEST(Tokenizer, FirstTokenRestarts) {
  TOKENIZER t = program_tokenizer();
  std::int32_t length = 0;
  const std::string_view line = "one two";
  TOKENIZE_mp_FIRST_TOKEN(t, line, length);
  TOKENIZE_mp_NEXT_TOKEN(t, line, length);
  TOKENIZE_mp_NEXT_TOKEN(t, line, length);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(TOKENIZE_mp_FIRST_TOKEN(t, line, length), "one");
  EXPECT_EQ(t.POS, 4);
}

// The explicit searches use the mode they name, whatever the gap count says.
TEST(Tokenizer, ExplicitModesIgnoreNgaps) {
  TOKENIZER t = program_tokenizer();
  std::int32_t length = 0;
  const std::string_view line = "one two";
  // With no separators the separator search takes everything up to the end.
  t.POS = 1;
  EXPECT_EQ(TOKENIZE_mp_NEXT_TOKEN_SEPARS(t, line, length), "one two");
  EXPECT_EQ(t.POS, 8);

  TOKENIZER c = comma_tokenizer();
  c.POS = 1;
  EXPECT_EQ(TOKENIZE_mp_NEXT_TOKEN_GAPS(c, "a,b", length), "a,b");
  EXPECT_EQ(length, 3);
}

// A failed read leaves the value untouched: status 5010 for text that is not a number, -1 for
// blank text.
TEST(Tokenizer, Str2Int) {
  struct IntCase {
    std::string_view text;
    std::int32_t status;
    std::int32_t value;
  };
  const IntCase cases[] = {
      {"42", 0, 42},
      {"-7 ", 0, -7},
      {"x", 5010, -777},  // unchanged
      {"  ", -1, -777},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    std::int32_t value = -777;
    std::int32_t iostat = -99;
    TOKENIZE_mp_STR2INT(c.text, value, iostat);
    EXPECT_EQ(iostat, c.status);
    EXPECT_EQ(value, c.value);
  }
}

// The value is set to zero before reading, so a failure leaves 0.0; "1.5d-3" uses the D exponent
// and reads as 0.0015.
TEST(Tokenizer, Str2DpStartsFromZero) {
  struct RealCase {
    std::string_view text;
    std::int32_t status;
    double value;
  };
  const RealCase cases[] = {
      {"1.5d-3", 0, 0.0015},
      {"20.0", 0, 20.0},
      {"abc", 5010, 0.0},
      {"", -1, 0.0},
      {",", 0, 0.0},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    double value = -777.0;
    std::int32_t iostat = -99;
    TOKENIZE_mp_STR2DP(c.text, value, iostat);
    EXPECT_EQ(iostat, c.status);
    EXPECT_EQ(value, c.value);
  }
}

// The value is right-justified in ten characters, and any value needing eleven, such as
// -1000000000, becomes ten asterisks.
TEST(Tokenizer, Int2Str10) {
  struct FormatCase {
    std::int32_t value;
    std::string_view text;
  };
  const FormatCase cases[] = {
      {42, "        42"},
      {0, "         0"},
      {-1, "        -1"},
      {2147483647, "2147483647"},
      {-999999999, "-999999999"},
      {-1000000000, "**********"},
      {INT32_MIN, "**********"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(TOKENIZE_mp_INT2STR10(c.value), c.text) << c.value;
}

}  // namespace
