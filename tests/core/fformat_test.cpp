// Expected fields are what gfortran 12 prints for the same descriptor and
// value, write(*,'("[",<descriptor>,"]")') value, so these tables are the
// record of the Fortran program's output that ours must reproduce.
#include "core/fformat.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct RealCase {
  const char* desc;  // as written in a format: "F9.4", "E12.4E3", ...
  double v;
  const char* want;
};

std::string edit(const char* desc, double v) {
  std::size_t n = 0;
  while (std::isalpha(static_cast<unsigned char>(desc[n]))) ++n;
  const std::string_view name(desc, n);
  int w = 0, d = 0, e = 0;
  std::sscanf(desc + n, "%d.%dE%d", &w, &d, &e);
  if (name == "F") return ff::F(v, w, d);
  if (name == "E") return ff::E(v, w, d, e);
  if (name == "ES") return ff::ES(v, w, d, e);
  if (name == "EN") return ff::EN(v, w, d, e);
  if (name == "G") return ff::G(v, w, d, e);
  ADD_FAILURE() << "no such descriptor in the table: " << desc;
  return {};
}

std::string show(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

void expect_fields(std::span<const RealCase> cases) {
  for (const RealCase& c : cases) EXPECT_EQ(edit(c.desc, c.v), c.want) << c.desc << " of " << show(c.v);
}

TEST(FortranFormat, FixedPoint) {
  static constexpr RealCase cases[] = {
      {"F9.4", 1.5, "   1.5000"},
      {"F9.4", 123.456, " 123.4560"},
      {"F9.4", -0.001, "  -0.0010"},
      // Correctly rounded from the binary value: exact ties go to even,
      // -0.005 lies above its tie.
      {"F5.2", 0.125, " 0.12"},
      {"F5.2", 0.375, " 0.38"},
      {"F3.0", 2.5, " 2."},
      {"F3.0", 1.5, " 2."},
      {"F3.0", 0.5, " 0."},
      {"F5.2", -0.005, "-0.01"},
      {"F4.3", 0.0005, ".001"},
      // The zero before the point goes only when needed, and never for d = 0.
      {"F4.3", 0.5, ".500"},
      {"F5.3", -0.5, "-.500"},
      {"F4.3", -0.0, "****"},
      {"F3.0", 0.0, " 0."},
      {"F2.0", 0.4, "0."},
      {"F1.0", 0.0, "*"},
      {"F2.0", -0.0, "**"},
      // A negative value keeps its sign when it rounds to zero.
      {"F5.2", -0.001, "-0.00"},
      {"F5.2", -0.0, "-0.00"},
      {"F3.0", -0.4, "-0."},
      // Carry into a new integer digit, then overflow.
      {"F9.4", 9.99995, "  10.0000"},
      {"F5.2", 9.9999, "10.00"},
      {"F4.1", 99.96, "****"},
      {"F4.1", -9.96, "****"},
      {"F5.2", 123.456, "*****"},
      {"F9.4", 1e+100, "*********"},
      {"F9.4", 1e-100, "   0.0000"},
      {"F9.4", 5e-310, "   0.0000"},
      {"F30.1", 1e+22, "     10000000000000000000000.0"},
      {"F30.1", -1e+25, " -10000000000000000905969664.0"},
      // F0.d: minimal width, which drops the optional zero.
      {"F0.3", 0.5, ".500"},
      {"F0.3", -0.5, "-.500"},
      {"F0.0", 0.5, "0."},
      {"F0.0", -0.5, "-0."},
      {"F0.3", -0.0, "-.000"},
      {"F0.1", 1e+22, "10000000000000000000000.0"},
      {"F0.3", 123.0, "123.000"},
  };
  expect_fields(cases);
}

TEST(FortranFormat, Exponent) {
  static constexpr RealCase cases[] = {
      {"E11.4", 1e-05, " 0.1000E-04"},
      {"E11.4", 0.001, " 0.1000E-02"},
      {"E11.4", 0.0005, " 0.5000E-03"},
      {"E11.4", 0.0, " 0.0000E+00"},
      {"E11.4", -0.0, "-0.0000E+00"},
      {"E11.4", 123.456, " 0.1235E+03"},
      {"E11.4", -1.0, "-0.1000E+01"},
      {"E11.4", 0.125, " 0.1250E+00"},
      {"E30.20", 0.1, "    0.10000000000000000555E+00"},
      // Rounding carries into the exponent.
      {"E11.4", 9.99995, " 0.1000E+02"},
      {"E11.4", 9.9999, " 0.1000E+02"},
      {"E8.1", 9.5, " 0.1E+02"},
      // The optional zero, then asterisks.
      {"E10.4", 1e10, "0.1000E+11"},
      {"E9.4", 1e10, ".1000E+11"},
      {"E10.3E3", -1.0, "-.100E+001"},
      {"E7.2", 0.5, ".50E+00"},
      {"E6.1", -3.0, "******"},
      // Three exponent digits drop the letter; a carry can cross 99.
      {"E11.4", 1e-99, " 0.1000E-98"},
      {"E11.4", 1e-100, " 0.1000E-99"},
      {"E11.4", 1e+100, " 0.1000+101"},
      {"E11.4", 9.99995e+99, " 0.1000+101"},
      {"E11.4", -1e+300, "-0.1000+301"},
      {"E11.4", 5e-310, " 0.5000-309"},
      {"E11.4", 5e-324, " 0.4941-323"},
      // Ee: exactly e digits with the letter, asterisks when they do not suffice.
      {"E12.4E1", 1e-10, "   0.1000E-9"},
      {"E12.4E1", 1e10, "************"},
      {"E12.4E1", -3.0, "  -0.3000E+1"},
      {"E12.4E2", 1e-99, "  0.1000E-98"},
      {"E12.4E2", 1e+100, "************"},
      {"E12.4E3", 1e+100, " 0.1000E+101"},
      {"E12.4E4", 1.0, "0.1000E+0001"},
      {"E10.3E3", 0.0, "0.000E+000"},
      {"E10.3E3", 1e-100, "0.100E-099"},
  };
  expect_fields(cases);
}

TEST(FortranFormat, Scientific) {
  static constexpr RealCase cases[] = {
      {"ES11.4", 123.456, " 1.2346E+02"},
      {"ES11.4", 0.1, " 1.0000E-01"},
      {"ES11.4", 0.0, " 0.0000E+00"},
      {"ES11.4", -0.001, "-1.0000E-03"},
      {"ES11.4", 9.99995, " 1.0000E+01"},
      {"ES11.4", 9.99995e+99, " 1.0000+100"},
      {"ES11.4", 1e-100, " 1.0000-100"},
      {"ES10.0", 9.5, "    1.E+01"},
      {"ES10.0", 0.5, "    5.E-01"},
      {"ES6.0", 1.0, "1.E+00"},
      {"ES6.0", -3.0, "******"},
      {"ES10.3E1", 7.9e-10, "**********"},
      {"ES12.3E3", 1e-05, "  1.000E-005"},
  };
  expect_fields(cases);
}

TEST(FortranFormat, Engineering) {
  static constexpr RealCase cases[] = {
      {"EN12.3", 0.1, " 100.000E-03"},
      {"EN12.3", 1e-05, "  10.000E-06"},
      {"EN12.3", 123.456, " 123.456E+00"},
      {"EN12.3", 0.0, "   0.000E+00"},
      {"EN12.3", -0.0, "  -0.000E+00"},
      // A carry adds a digit before the point, or moves to the next group.
      {"EN12.3", 9.9996, "  10.000E+00"},
      {"EN12.3", 99.9996, " 100.000E+00"},
      {"EN12.3", 999.9994, " 999.999E+00"},
      {"EN12.3", 999.9996, "   1.000E+03"},
      {"EN12.3", -999.9996, "  -1.000E+03"},
      {"EN12.3", 0.0099996, "  10.000E-03"},
      {"EN10.0", 999.5, "    1.E+03"},
      {"EN10.0", 9.5, "   10.E+00"},
      {"EN10.0", 0.5, "  500.E-03"},
      {"EN4.0", 0.5, "****"},
      {"EN12.3", 1e+100, "  10.000E+99"},
      {"EN12.3", 1e-100, " 100.000-102"},
      {"EN12.3", 1e+300, "   1.000+300"},
      {"EN14.3E3", 1e-05, "   10.000E-006"},
      {"EN12.3E1", 7.9e-10, "************"},
      // gfortran counts the digits from an exponent judged in binary, which
      // misjudges values just under a power of ten and subnormals; the
      // digits are then cut or padded with zeros instead of rounded.
      {"EN40.23", 1e-12, "         999.99999999999997988664800E-15"},
      {"EN35.19", 1e-14, "          9.9999999999999999881E-15"},
      {"EN24.14", -1e+24, "   -1.00000000000000E+24"},
      {"EN19.0", 9.63e-321, "             9.-321"},
      {"EN19.0", 9.6e-310, "             1.-309"},
  };
  expect_fields(cases);
}

TEST(FortranFormat, General) {
  static constexpr RealCase cases[] = {
      {"G11.4", 0.0, "  0.000    "},
      {"G10.3E3", 0.0, " 0.00     "},
      {"G11.4", -0.0, " -0.000    "},
      {"G11.4", 1.0, "  1.000    "},
      {"G11.4", 123.456, "  123.5    "},
      {"G11.4", 9.99995, "  10.00    "},
      {"G11.4", -0.001, "-0.1000E-02"},
      {"G11.4", 1e+100, " 0.1000+101"},
      // The 0.1 and 10**d boundaries, judged after rounding to d digits.
      {"G10.3", 0.09999, " 0.100    "},
      {"G12.4", 0.09999, "  0.9999E-01"},
      {"G12.4", 0.099995, "  0.1000    "},
      {"G10.3", 0.1, " 0.100    "},
      {"G10.3", 999.95, " 0.100E+04"},
      {"G12.4", 999.95, "   1000.    "},
      {"G12.4", 999.949, "   999.9    "},
      {"G12.4", 9999.5, "  0.1000E+05"},
      {"G9.1", 5.0, "   5.    "},
      {"G10.4", -99.995, "-100.0    "},
      {"G15.5E3", 0.099995, "   0.99995E-001"},
      {"G15.5E3", 999.95, "    999.95     "},
      {"G15.5E3", 1e15, "   0.10000E+016"},
      {"G10.1E1", 7.9e-10, "    0.8E-9"},
      // An F part that does not fit fills the whole field with asterisks.
      {"G8.3", 0.1, ".100    "},
      {"G7.3", 0.1, "*******"},
      {"G8.3", -5.0, "********"},
      {"G3.1", 1.0, "***"},
      // gfortran compares the binary value with binary bounds, so values
      // stored just under a rounding boundary (0.95 is 0.9499...) take the
      // wider F form although they round down.
      {"G9.1", 0.95, "   1.    "},
      {"G13.4", 9.9995, "    10.00    "},
      {"G24.5", -99.9995, "             -100.00    "},
  };
  expect_fields(cases);
}

TEST(FortranFormat, NonFinite) {
  static constexpr RealCase cases[] = {
      {"F2.0", kInf, "**"},
      {"F3.0", kInf, "Inf"},
      {"F3.0", -kInf, "***"},
      {"F4.0", -kInf, "-Inf"},
      {"F7.0", kInf, "    Inf"},
      {"F8.0", kInf, "Infinity"},
      {"F8.0", -kInf, "    -Inf"},
      {"F9.0", -kInf, "-Infinity"},
      {"F2.0", kNaN, "**"},
      {"F3.0", kNaN, "NaN"},
      {"F5.2", -kNaN, "  NaN"},
      {"F0.3", kInf, "Inf"},
      {"F0.3", -kInf, "-Inf"},
      {"F0.0", kNaN, "NaN"},
      {"E11.4", kInf, "   Infinity"},
      {"ES11.4", -kInf, "  -Infinity"},
      {"EN12.3", kNaN, "         NaN"},
      {"G11.4", -kInf, "  -Infinity"},
      {"G10.3E3", kInf, "  Infinity"},
  };
  expect_fields(cases);
}

TEST(FortranFormat, Integer) {
  struct Case {
    int w, m;  // m < 0: plain Iw
    long long v;
    const char* want;
  };
  static constexpr Case cases[] = {
      {10, -1, 42, "        42"},
      {10, -1, -1000000000, "**********"},
      {10, -1, 2147483647, "2147483647"},
      {1, -1, 5, "5"},
      {1, -1, -5, "*"},
      {3, -1, -5, " -5"},
      {20, -1, LLONG_MIN, "-9223372036854775808"},
      {20, -1, LLONG_MAX, " 9223372036854775807"},
      {5, 3, -5, " -005"},
      {4, 3, -5, "-005"},
      {3, 3, -5, "***"},
      {12, 10, -1000000000, " -1000000000"},
      {12, 10, LLONG_MAX, "************"},
      {5, 0, 0, "     "},
      {5, 0, 5, "    5"},
      {3, 3, 0, "000"},
      {0, -1, -5, "-5"},
      {0, -1, 0, "0"},
      {0, -1, LLONG_MIN, "-9223372036854775808"},
      {0, 0, 0, " "},
      {0, 0, 42, "42"},
      {0, 4, -7, "-0007"},
  };
  for (const Case& c : cases) {
    const std::string got = c.m < 0 ? ff::I(c.v, c.w) : ff::I(c.v, c.w, c.m);
    EXPECT_EQ(got, c.want) << "I" << c.w << (c.m < 0 ? "" : ".") << (c.m < 0 ? std::string() : std::to_string(c.m))
                           << " of " << c.v;
  }
}

TEST(FortranFormat, TextLogicalAndBlanks) {
  EXPECT_EQ(ff::A("abc", 5), "  abc");
  EXPECT_EQ(ff::A("abc", 3), "abc");
  EXPECT_EQ(ff::A("abc", 2), "ab");
  EXPECT_EQ(ff::L(true, 1), "T");
  EXPECT_EQ(ff::L(false, 4), "   F");
  EXPECT_EQ(ff::X(5), "     ");
}

TEST(FortranFormat, ListDirectedReal) {
  struct Case {
    double v;
    const char* want;
  };
  static constexpr Case cases[] = {
      {0.0, "   0.0000000000000000     "},
      {-0.0, "  -0.0000000000000000     "},
      {1.0, "   1.0000000000000000     "},
      {-1.0, "  -1.0000000000000000     "},
      {10.0, "   10.000000000000000     "},
      {0.1, "  0.10000000000000001     "},
      {-0.1, " -0.10000000000000001     "},
      {0.95, "  0.94999999999999996     "},
      {0.3333333333333333, "  0.33333333333333331     "},
      {123456.789, "   123456.78900000000     "},
      {1e15, "   1000000000000000.0     "},
      {1e+16, "   10000000000000000.     "},
      {9.999999999999998e+16, "   99999999999999984.     "},
      // Below 0.1 and from 1e17 on: one digit before the point, E+ddd.
      {0.01, "   1.0000000000000000E-002"},
      {0.09999999999999999, "   9.9999999999999992E-002"},
      {1e+17, "   1.0000000000000000E+017"},
      {1e+99, "   9.9999999999999997E+098"},
      {1e-300, "   1.0000000000000000E-300"},
      {-1e+300, "  -1.0000000000000001E+300"},
      {5e-324, "   4.9406564584124654E-324"},
      {1.7976931348623157e+308, "   1.7976931348623157E+308"},
      {kInf, "                  Infinity"},
      {-kInf, "                 -Infinity"},
      {kNaN, "                       NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(ff::list_real(c.v), c.want) << show(c.v);
}

TEST(FortranFormat, ListDirectedInteger) {
  struct Case {
    long long v;
    const char* want;
  };
  static constexpr Case cases[] = {
      {0, "           0"},
      {5, "           5"},
      {-5, "          -5"},
      {2147483647, "  2147483647"},
      {-2147483648LL, " -2147483648"},
      // Beyond 32 bits, as gfortran prints an integer(8).
      {2147483648LL, "           2147483648"},
      {-2147483649LL, "          -2147483649"},
      {LLONG_MIN, " -9223372036854775808"},
      {LLONG_MAX, "  9223372036854775807"},
  };
  for (const Case& c : cases) EXPECT_EQ(ff::list_int(c.v), c.want) << c.v;
}

TEST(FortranFormat, ListDirectedRecordJoinsItems) {
  // write(*,*) 1, 'abc', 2.0d0, 'x', 'y', 3 — a character item right after
  // another one gets no separator, so 'y' is appended as plain text.
  const std::string record = ff::list_int(1) + ff::list_str("abc") + ff::list_real(2.0) +
                             ff::list_str("x") + "y" + ff::list_int(3);
  EXPECT_EQ(record, "           1 abc   2.0000000000000000      xy           3");
}

TEST(FortranFormat, FieldsWiderThanInternalBuffers) {
  // 1e300 as stored, all 301 integer digits.
  const std::string digits1e300 =
      "100000000000000005250476025520442024870446858110815915491585411551180245798890819578637137508044"
      "786404370444383288387817694252323536043057564479218478670698284838720092657580373783023379478809"
      "005936895323497079994508111903896764088007465274278014249457925878882005684283811566947219638686"
      "5459400540160";
  EXPECT_EQ(ff::F(-1e300, 420, 2), std::string(115, ' ') + "-" + digits1e300 + ".00");
  EXPECT_EQ(ff::F(0.5, 0, 400), std::string(".5") + std::string(399, '0'));
  // A double's expansion ends; further requested digits are zeros.
  const std::string third = "333333333333333314829616256247390992939472198486328125";
  EXPECT_EQ(ff::E(1.0 / 3, 805, 800), std::string(".").append(third).append(800 - third.size(), '0').append("E+00"));
}

TEST(FortranFormat, InputGfortranRejectsGivesAsterisksOrNothing) {
  // gfortran stops with a run-time error on these; we fill the field.
  EXPECT_EQ(ff::E(1.0, 10, 0), "**********");
  EXPECT_EQ(ff::G(1.0, 10, 0), "**********");
  EXPECT_EQ(ff::I(0, 2, 3), "**");
  EXPECT_EQ(ff::I(5, 2, 3), "**");
  // No width, no characters.
  EXPECT_EQ(ff::F(1.0, -1, 2), "");
  EXPECT_EQ(ff::E(1.0, 0, 2), "");
  EXPECT_EQ(ff::A("abc", 0), "");
  EXPECT_EQ(ff::L(true, 0), "");
  EXPECT_EQ(ff::X(-1), "");
}

}  // namespace
