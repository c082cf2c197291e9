// Expected outcomes are those of gfortran 12 for
// `read(text, *, iostat=ios) var` with var preset to a marker value, so that
// a marker in the table means the read left the variable alone.
#include "core/listdirected.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace {

// The expected value wherever a read overflows the range of a double, as in "1e400", or names
// infinity in any letter case.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Tables use -kNaN to require a NaN whose sign bit is set, which expect_same_double checks
// separately from the NaN itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Same value, and same sign for zeros and NaNs.
void expect_same_double(double actual, double expected) {
  // A NaN compares unequal even to itself, so EXPECT_EQ would fail for every NaN case; only the
  // NaN-ness of the result is compared here.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
  } else {
    EXPECT_EQ(actual, expected);
  }
  // Checked in both branches, because 0.0 and -0.0 compare equal: "-0.0" and "-1e-400" must yield
  // a negative zero, and "-nan" a NaN with the sign bit set.
  EXPECT_EQ(std::signbit(actual), std::signbit(expected));
}

// Status 0 means a value or a null item was read, -1 means the text held only blanks, and 5010
// means the text was not a valid integer.
TEST(ListDirectedRead, Integer) {
  // No case expects -777 as a real result, so finding it afterwards shows that read_int did not
  // assign the variable.
  constexpr std::int32_t kUnchanged = -777;
  struct Case {
    std::string_view text;
    int status;
    std::int32_t value;
  };
  // A value ending at a separator is accepted, but trailing letters fail the whole item ("42abc").
  // A repeat count must be an unsigned positive integer no greater than 200000000, and "3*" with
  // nothing after it is a null item. The 32-bit bounds are exact: 2147483647 and -2147483648 are
  // read, while one past either gives 5010.
  const Case cases[] = {
      // plain values
      {"42", 0, 42},
      {"  42", 0, 42},
      {"-42", 0, -42},
      {"+42", 0, 42},
      {"-0", 0, 0},
      {"00042", 0, 42},
      {"\t42", 0, 42},
      {"\r42", 0, 42},
      {"42\r", 0, 42},
      // range of a 4-byte integer
      {"2147483647", 0, 2147483647},
      {"2147483648", 5010, kUnchanged},
      {"-2147483648", 0, INT32_MIN},
      {"-2147483649", 5010, kUnchanged},
      {"99999999999", 5010, kUnchanged},
      {"0000000000000000042", 0, 42},
      // the value ends at a separator
      {"42 7", 0, 42},
      {"42,7", 0, 42},
      {"42/", 0, 42},
      {"42;5", 0, 42},
      {"42\t9", 0, 42},
      {"42,", 0, 42},
      // not an integer
      {"1.5", 5010, kUnchanged},
      {"1e3", 5010, kUnchanged},
      {"abc", 5010, kUnchanged},
      {"42abc", 5010, kUnchanged},
      {"+", 5010, kUnchanged},
      {"-", 5010, kUnchanged},
      {"--5", 5010, kUnchanged},
      {"+-5", 5010, kUnchanged},
      {"0x10", 5010, kUnchanged},
      {"'42'", 5010, kUnchanged},
      // null items and end of text
      {"", -1, kUnchanged},
      {"   ", -1, kUnchanged},
      {"\t", -1, kUnchanged},
      {",42", 0, kUnchanged},
      {"  ,  5", 0, kUnchanged},
      {"/", 0, kUnchanged},
      {";42", 0, kUnchanged},
      {"3*", 0, kUnchanged},
      {"3* 5", 0, kUnchanged},
      {"3*,7", 0, kUnchanged},
      {"3*/", 0, kUnchanged},
      // repeat counts
      {"3*7", 0, 7},
      {"1*-5", 0, -5},
      {"2*+5", 0, 5},
      {"3*7,1", 0, 7},
      {"200000000*7", 0, 7},
      {"200000001*7", 5010, kUnchanged},
      {"0*7", 5010, kUnchanged},
      {"00*5", 5010, kUnchanged},
      {"*7", 5010, kUnchanged},
      {"+3*7", 5010, kUnchanged},
      {"3 *7", 0, 3},
      {"2**5", 5010, kUnchanged},
      {"3*7*2", 5010, kUnchanged},
      {"3*1.5", 5010, kUnchanged},
      {"2*-", 5010, kUnchanged},
  };
  for (const Case& c : cases) {
    // The brackets make leading or trailing blanks, tabs and carriage returns visible in a failure
    // message.
    SCOPED_TRACE(std::string("text [") + std::string(c.text) + "]");
    // The marker is reset for every case, so a value written by one case cannot satisfy the next.
    std::int32_t v = kUnchanged;
    EXPECT_EQ(ld::read_int(c.text, v), c.status);
    EXPECT_EQ(v, c.value);
  }
}

TEST(ListDirectedRead, Real) {
  constexpr double kUnchanged = -777.0;
  struct Case {
    std::string_view text;
    int status;
    double value;
  };
  // An exponent may drop its letter once a sign follows the mantissa ("1.0+3" is 1000), and q or Q
  // is accepted like e or d. A text with no mantissa digits, such as ".", still stores 0.0
  // alongside status 5010, which is why the value is checked even on failure.
  const Case cases[] = {
      // forms of the mantissa
      {"1", 0, 1.0},
      {"1.", 0, 1.0},
      {"1.0", 0, 1.0},
      {".5", 0, 0.5},
      {"-.5", 0, -0.5},
      {"+.5", 0, 0.5},
      {"00.5", 0, 0.5},
      {"-0.0", 0, -0.0},
      {"0.1", 0, 0.1},
      {"12345678901234567890", 0, 1.2345678901234567e+19},
      // exponents
      {"1e-3", 0, 0.001},
      {"1.0D-3", 0, 0.001},
      {"-2.5E+01", 0, -25.0},
      {"1.5d-3", 0, 0.0015},
      {"1.5q2", 0, 150.0},
      {"1.5Q2", 0, 150.0},
      {"1.0q-3", 0, 0.001},
      {"1.0+3", 0, 1000.0},
      {"1.0-3", 0, 0.001},
      {"1+3", 0, 1000.0},
      {"1.e3", 0, 1000.0},
      {".5e-3", 0, 0.0005},
      {"1.5e003", 0, 1500.0},
      {"+1.e+1", 0, 10.0},
      // beyond the range of a double
      {"1e400", 0, kInf},
      {"-1e400", 0, -kInf},
      {"1e-400", 0, 0.0},
      {"-1e-400", 0, -0.0},
      {"4.9e-324", 0, 5e-324},
      {"2e-324", 0, 0.0},
      {"1.7976931348623159e308", 0, kInf},
      {"1e99999999999", 0, kInf},
      {"1e-99999999999", 0, 0.0},
      {"0e99999999999", 0, 0.0},
      {"1000e306", 0, kInf},
      {"0.001e311", 0, 1e+308},
      {"0.01e-322", 0, 0.0},
      {"123456789012e-335", 0, 0.0},
      // malformed exponents
      {"1.0e", 5010, kUnchanged},
      {"1.0e+", 5010, kUnchanged},
      {"1e", 5010, kUnchanged},
      {"1E+", 5010, kUnchanged},
      {"1.0+", 5010, kUnchanged},
      {"1.0e 3", 5010, kUnchanged},
      {"1.0E-3X", 5010, kUnchanged},
      {"1.0e+3+", 5010, kUnchanged},
      {"1.0e+-3", 5010, kUnchanged},
      {"1.0de3", 5010, kUnchanged},
      {"1e3.5", 5010, kUnchanged},
      // not a number
      {"abc", 5010, kUnchanged},
      {"e3", 5010, kUnchanged},
      {"1.5.2", 5010, kUnchanged},
      {"1..5", 5010, kUnchanged},
      {".5.", 5010, kUnchanged},
      {"..5", 5010, kUnchanged},
      {"-.x", 5010, kUnchanged},
      {"1.0x", 5010, kUnchanged},
      {"+", 5010, kUnchanged},
      {"-", 5010, kUnchanged},
      {"1.5*2", 5010, kUnchanged},
      {".inf", 5010, kUnchanged},
      // no digits: gfortran stores 0 and reports the error
      {".", 5010, 0.0},
      {"-.", 5010, 0.0},
      {".e3", 5010, 0.0},
      {"-.e3", 5010, 0.0},
      {".d3", 5010, 0.0},
      {".+3", 5010, 0.0},
      {"2*.", 5010, 0.0},
      // infinity and NaN
      {"inf", 0, kInf},
      {"INF", 0, kInf},
      {"-inf", 0, -kInf},
      {"+inf", 0, kInf},
      {"Infinity", 0, kInf},
      {"iNfInItY", 0, kInf},
      {"-infinity", 0, -kInf},
      {"infin", 5010, kUnchanged},
      {"infinit", 5010, kUnchanged},
      {"infinityx", 5010, kUnchanged},
      {"infx", 5010, kUnchanged},
      {"inf(", 5010, kUnchanged},
      {"inf1", 5010, kUnchanged},
      {"in", 5010, kUnchanged},
      {"nan", 0, kNaN},
      {"NaN", 0, kNaN},
      {"-nan", 0, -kNaN},
      {"nan()", 0, kNaN},
      {"nan(abc)", 0, kNaN},
      {"nan(a_b)", 0, kNaN},
      {"nan(()", 0, kNaN},
      {"nan(", 5010, kUnchanged},
      {"nan(a b)", 5010, kUnchanged},
      {"nan(a,b)", 5010, kUnchanged},
      {"nan(/)", 5010, kUnchanged},
      {"nan((a))", 5010, kUnchanged},
      {"nan()x", 5010, kUnchanged},
      {"nan)", 5010, kUnchanged},
      {"nana", 5010, kUnchanged},
      {"n", 5010, kUnchanged},
      {"2*-inf", 0, -kInf},
      {"1*nan(x)", 0, kNaN},
      {"inf,", 0, kInf},
      {"nan(x)/", 0, kNaN},
      // the value ends at a separator
      {"  2.5,3", 0, 2.5},
      {"1.5 2.5", 0, 1.5},
      {"1.5/", 0, 1.5},
      {"1.5;3", 0, 1.5},
      {"1,5", 0, 1.0},
      {"1.0 e3", 0, 1.0},
      {"1.0 +3", 0, 1.0},
      {"inf 5", 0, kInf},
      {"1.5\r", 0, 1.5},
      {"\t1.5\t", 0, 1.5},
      // null items, end of text and repeat counts
      {"", -1, kUnchanged},
      {"  ", -1, kUnchanged},
      {",1.5", 0, kUnchanged},
      {"/", 0, kUnchanged},
      {"3*", 0, kUnchanged},
      {"3*,", 0, kUnchanged},
      {"2*2.5", 0, 2.5},
      {"0*5", 5010, kUnchanged},
      {"2*-", 5010, kUnchanged},
      {"2*+", 5010, kUnchanged},
      {"200000001*7", 5010, kUnchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text [") + std::string(c.text) + "]");
    double v = kUnchanged;
    // The status and the stored value are checked separately, because some failing texts still
    // change the variable.
    EXPECT_EQ(ld::read_real(c.text, v), c.status);
    expect_same_double(v, c.value);
  }
}

// Each text carries more than 70 digits or zeros, so read_real must handle mantissas longer than
// any fixed-size number buffer.
TEST(ListDirectedRead, RealTextsLongerThanANumberBuffer) {
  struct Case {
    std::string text;
    double value;
  };
  // Worked values: 79 zeros after the point followed by a 1 make 1e-80, and scaled by e80 that
  // gives 1.0. Seventy zeros then a 1 give 1e-71, which times 1e-300 underflows to 0. A 1 followed
  // by seventy zeros is 1e70, which times 1e300 overflows to infinity.
  const Case cases[] = {
      {"0." + std::string(79, '0') + "1e80", 1.0},
      {"1" + std::string(80, '0') + "e-80", 1.0},
      {"-" + std::string(90, '0') + "1.5", -1.5},
      {"0." + std::string(70, '0') + "1e-300", 0.0},
      {"1" + std::string(70, '0') + "e300", kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double v = -777.0;
    // Status 0 is required for all five texts, including the ones that underflow or overflow.
    EXPECT_EQ(ld::read_real(c.text, v), 0);
    expect_same_double(v, c.value);
  }
}

// The numbers of the program's input: what read_real takes, except values
// that are not finite, which are not valid numbers and leave the variable.
TEST(ListDirectedRead, NumbersAreFinite) {
  constexpr double kUnchanged = -777.0;
  struct Case {
    std::string_view text;
    int status;
    double value;
  };
  // "1e400" is rejected here although read_real turns it into infinity, so overflow counts as a
  // bad value for read_number. Empty text and a lone comma still report end of text and a null
  // item.
  const Case cases[] = {
      {"1.5d-3", 0, 0.0015}, {"-2.5e300", 0, -2.5e300}, {"", ld::kEndOfText, kUnchanged},
      {",", 0, kUnchanged},  {"nan", ld::kBadValue, kUnchanged}, {"-NaN(x)", ld::kBadValue, kUnchanged},
      {"Infinity", ld::kBadValue, kUnchanged}, {"-inf", ld::kBadValue, kUnchanged},
      {"1e400", ld::kBadValue, kUnchanged}, {"-1.0d999", ld::kBadValue, kUnchanged},
      {"abc", ld::kBadValue, kUnchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    double v = kUnchanged;
    EXPECT_EQ(ld::read_number(c.text, v), c.status);
    // No expected value is a NaN, so plain equality is enough, and the marker shows that a
    // rejected value left the variable untouched.
    EXPECT_EQ(v, c.value);
  }
}

TEST(ListDirectedRead, Logical) {
  // 7 is neither the true value 1 nor the false value 0, so a read that leaves the variable
  // untouched cannot be mistaken for either result.
  constexpr logical kUnchanged = 7;
  struct Case {
    std::string_view text;
    int status;
    logical value;
  };
  // Only the letter after an optional leading dot decides the value; everything after it up to a
  // separator is skipped, so "Fred" is false. A digit, sign, quote or blank in front of the letter
  // is a bad value, as in "1T", "-T" and ". T".
  const Case cases[] = {
      // true and false
      {"T", 0, 1},
      {"F", 0, 0},
      {"t", 0, 1},
      {"f", 0, 0},
      {".T", 0, 1},
      {".F", 0, 0},
      {".TRUE.", 0, 1},
      {".FALSE.", 0, 0},
      {"TRUE", 0, 1},
      {"False", 0, 0},
      {".t.", 0, 1},
      {"  .f", 0, 0},
      {"\tT", 0, 1},
      // anything up to a separator follows the letter
      {"Tx", 0, 1},
      {"T1", 0, 1},
      {"T.x", 0, 1},
      {".T..", 0, 1},
      {"T=1", 0, 1},
      {"T)", 0, 1},
      {"T'", 0, 1},
      {"Fred", 0, 0},
      {"tabc def", 0, 1},
      {"T*", 0, 1},
      {"T-", 0, 1},
      {"T,F", 0, 1},
      {"T/", 0, 1},
      {"T;", 0, 1},
      {"F\r", 0, 0},
      // not a logical
      {"1", 5010, kUnchanged},
      {"0", 5010, kUnchanged},
      {"x", 5010, kUnchanged},
      {".", 5010, kUnchanged},
      {"..", 5010, kUnchanged},
      {".x", 5010, kUnchanged},
      {". T", 5010, kUnchanged},
      {"=T", 5010, kUnchanged},
      {"'T'", 5010, kUnchanged},
      {"*T", 5010, kUnchanged},
      {"+T", 5010, kUnchanged},
      {"-T", 5010, kUnchanged},
      {".1", 5010, kUnchanged},
      {"1T", 5010, kUnchanged},
      {"12T", 5010, kUnchanged},
      {"1.T", 5010, kUnchanged},
      // null items and end of text
      {"", -1, kUnchanged},
      {"  ", -1, kUnchanged},
      {",T", 0, kUnchanged},
      {"/", 0, kUnchanged},
      {";T", 0, kUnchanged},
      {"2*", 0, kUnchanged},
      {"2* T", 0, kUnchanged},
      {"3*;", 0, kUnchanged},
      // repeat counts
      {"2*T", 0, 1},
      {"1*F", 0, 0},
      {"12*T", 0, 1},
      {"2*.T", 0, 1},
      {"2*x", 5010, kUnchanged},
      {"0*T", 5010, kUnchanged},
      {"2*2*T", 5010, kUnchanged},
      {"200000001*T", 5010, kUnchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text [") + std::string(c.text) + "]");
    logical v = kUnchanged;
    // The status is checked before the value, so a failing case shows both the status mismatch and
    // whether the variable was written.
    EXPECT_EQ(ld::read_logical(c.text, v), c.status);
    EXPECT_EQ(v, c.value);
  }
}

TEST(ListDirectedRead, Character) {
  // Eight characters long, so it differs from every six-character result a successful read would
  // store.
  const std::string kMarker = "previous";
  struct Case {
    std::string_view text;
    std::size_t len;
    int status;
    const char* value;  // nullptr: the variable keeps its value
  };
  // The result is always exactly len characters: shorter text is padded with blanks and longer
  // text is cut, quoted or not. Unquoted text ends at a blank, tab, carriage return, comma, slash
  // or semicolon. Inside quotes a doubled matching quote stands for one quote, and a carriage
  // return is dropped. An unclosed quote takes the rest of the text, but a closing quote followed
  // by anything other than a separator fails with 5010.
  const Case cases[] = {
      // unquoted
      {"abc", 6, 0, "abc   "},
      {"  abc", 6, 0, "abc   "},
      {"\tab", 6, 0, "ab    "},
      {"abc def", 6, 0, "abc   "},
      {"abc,def", 6, 0, "abc   "},
      {"abc/def", 6, 0, "abc   "},
      {"abc;def", 6, 0, "abc   "},
      {"a\tb", 6, 0, "a     "},
      {"ab\rc", 6, 0, "ab    "},
      {"a'b", 6, 0, "a'b   "},
      {"a\"b", 6, 0, "a\"b   "},
      {"a*b", 6, 0, "a*b   "},
      {"*abc", 6, 0, "*abc  "},
      {"ab'cd'", 6, 0, "ab'cd'"},
      {"12", 6, 0, "12    "},
      {"1 2", 6, 0, "1     "},
      {"99999999999", 6, 0, "999999"},
      {"-5", 6, 0, "-5    "},
      {"+5*x", 6, 0, "+5*x  "},
      {"1.5", 6, 0, "1.5   "},
      {"12abc", 6, 0, "12abc "},
      {"1a*b", 6, 0, "1a*b  "},
      // padding and truncation
      {"abcdefghij", 6, 0, "abcdef"},
      {"abcdefghij", 12, 0, "abcdefghij  "},
      {"'abcdefghij'", 6, 0, "abcdef"},
      {"ab", 0, 0, ""},
      // quoted
      {"'abc'", 6, 0, "abc   "},
      {"\"abc\"", 6, 0, "abc   "},
      {"'a b'", 6, 0, "a b   "},
      {"'a,b'", 6, 0, "a,b   "},
      {"'a/b'", 6, 0, "a/b   "},
      {"'a;b'", 6, 0, "a;b   "},
      {"'it''s'", 6, 0, "it's  "},
      {"\"say \"\"hi\"\"\"", 12, 0, "say \"hi\"    "},
      {"'a\"b'", 6, 0, "a\"b   "},
      {"\"'\"", 6, 0, "'     "},
      {"\"''\"", 6, 0, "''    "},
      {"'a\"\"b'", 6, 0, "a\"\"b  "},
      {"''", 6, 0, "      "},
      {"\"\"", 6, 0, "      "},
      {"' '", 6, 0, "      "},
      {"'a\rb'", 6, 0, "ab    "},
      {"  'a b'", 6, 0, "a b   "},
      // unclosed quotes take the rest of the text
      {"'abc", 6, 0, "abc   "},
      {"'", 6, 0, "      "},
      {"\"", 6, 0, "      "},
      {"'a''", 6, 0, "a'    "},
      {"'''", 6, 0, "'     "},
      {"  'abc  ", 12, 0, "abc         "},
      {"'a b", 6, 0, "a b   "},
      // the closing quote must end the value
      {"'abc' x", 6, 0, "abc   "},
      {"'abc',x", 6, 0, "abc   "},
      {"'abc'/", 6, 0, "abc   "},
      {"'abc';x", 6, 0, "abc   "},
      {"'a'\t", 6, 0, "a     "},
      {"'abc'x", 6, 5010, nullptr},
      {"'a'b'", 6, 5010, nullptr},
      {"'abc'(", 6, 5010, nullptr},
      {"'a' '", 6, 0, "a     "},
      // null items and end of text
      {"", 6, -1, nullptr},
      {"  ", 6, -1, nullptr},
      {",abc", 6, 0, nullptr},
      {"/", 6, 0, nullptr},
      {"2*", 6, 0, nullptr},
      {"1*", 6, 0, nullptr},
      {"12*", 6, 0, nullptr},
      {"5*/", 6, 0, nullptr},
      {"2*,x", 6, 0, nullptr},
      {";a", 6, 0, nullptr},
      // repeat counts
      {"2*abc", 6, 0, "abc   "},
      {"2*'a b'", 6, 0, "a b   "},
      {"3*x", 6, 0, "x     "},
      {"2*x*", 6, 0, "x*    "},
      {"2*2*x", 6, 0, "2*x   "},
      {"2*''", 6, 0, "      "},
      {"2*'", 6, 0, "      "},
      {"2*'a'b", 6, 5010, nullptr},
      {"0*abc", 6, 5010, nullptr},
      {"0*", 6, 5010, nullptr},
      {"99999999999*x", 6, 5010, nullptr},
      {"200000001*x", 6, 5010, nullptr},
  };
  for (const Case& c : cases) {
    // The length goes into the trace as well, because some texts appear with two different
    // lengths.
    SCOPED_TRACE(std::string("text [") + std::string(c.text) + "] len " + std::to_string(c.len));
    std::string v = kMarker;
    EXPECT_EQ(ld::read_char(c.text, v, c.len), c.status);
    // A null expected value means the read must leave the variable as the marker, whether the
    // status is 0 for a null item, -1, or 5010.
    EXPECT_EQ(v, c.value ? std::string(c.value) : kMarker);
  }
}

}  // namespace
