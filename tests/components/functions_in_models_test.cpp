/*
 * Checks the helper functions the built-in models call: tolerant number and label comparisons,
 * active and reactive power from voltage and current components, the load-compensated voltage, the
 * rectifier characteristic and its inverse, the exponential saturation curve, limiters, switches,
 * piecewise characteristics and the initial values of reactive-current branches. Each test feeds
 * fixed inputs and compares the result with a value worked out by hand. The last test captures the
 * log to check the stop message and the global error flag that each misuse or limit failure
 * produces.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "components/functions_in_models.hpp"
#include "core/settings.hpp"
#include "support/log_capture.hpp"

using testsupport::LogCapture;

namespace {

// The expected values must widen the same float constants to double, because a double literal such
// as 0.433 differs from the float one by far more than the 1e-15 tolerance used below.
constexpr double f433 = static_cast<double>(0.433f);  // the rectifier's single-precision constants
constexpr double f577 = static_cast<double>(0.577f);
constexpr double f1732 = static_cast<double>(1.732f);

// These wrappers let the cases pass literals to the pointer and length interfaces; both results
// are 1.0 for a match and 0.0 otherwise, as the tests read them.
double eq(double a, double b) { return equal(&a, &b); }
double eqs(const std::string& a, const std::string& b) { return equalstr(a.data(), b.data(), a.size(), b.size()); }

}  // namespace

TEST(ModelHelpers, TolerantComparisons) {
  // A difference of 5e-7 counts as equal and one of 2e-6 does not, so the comparison tolerance
  // lies between the two.
  EXPECT_EQ(eq(1.0, 1.0000005), 1.0);
  EXPECT_EQ(eq(1.0, 1.000002), 0.0);
  EXPECT_EQ(eq(-2.0, -2.0), 1.0);

  // Only the first letter counts, so "CUSTOM" passes for "COI".
  EXPECT_EQ(eqs("COI", "CUSTOM"), 1.0);
  EXPECT_EQ(eqs("SYN", "COI"), 0.0);
  // Two blank labels match each other, case matters, and a blank does not match a letter.
  EXPECT_EQ(eqs("   ", "   "), 1.0);
  EXPECT_EQ(eqs("c", "C"), 0.0);
  EXPECT_EQ(eqs(" ", "C"), 0.0);
}

TEST(ModelHelpers, PowersAndCompensatedVoltage) {
  const double vx = 1.0, vy = 0.2, ix = 0.5, iy = -0.3;
  // The active power is vx ix + vy iy = 0.5 - 0.06 = 0.44, and the reactive power is vy ix - vx iy
  // = 0.1 + 0.3 = 0.4.
  EXPECT_DOUBLE_EQ(ppower(&vx, &vy, &ix, &iy), 1.0 * 0.5 + 0.2 * -0.3);
  EXPECT_DOUBLE_EQ(FUNCTIONS_IN_MODELS_mp_QPOWER(vx, vy, ix, iy), 0.2 * 0.5 - 1.0 * -0.3);

  // |Kv V + (Rc + j Xc) (P - j Q) / V| for V = 1.05, P = 0.8, Q = 0.3.
  const double V = 1.05, P = 0.8, Q = 0.3, Kv = 1.0, Rc = 0.01, Xc = 0.1;
  // Expanding (Rc + j Xc)(P - j Q) / V gives these parts: re = 1.05 + (0.008 + 0.03) / 1.05 ≈
  // 1.0862 and im = (0.08 - 0.003) / 1.05 ≈ 0.0733.
  const double re = Kv * V + (Rc * P + Xc * Q) / V;
  const double im = (Xc * P - Rc * Q) / V;
  EXPECT_NEAR(vcomp(&V, &P, &Q, &Kv, &Rc, &Xc), std::hypot(re, im), 1e-14);
}

TEST(ModelHelpers, RectifierRegimes) {
  struct Case {
    double a, VE, b, expected;
  };
  // Each case is the first argument a, VE, b and the expected output. For example, a = 0.5 gives
  // sqrt(0.75 - 0.25) ≈ 0.7071, and a = 0.8 gives 1.732 × 0.2 ≈ 0.3464. The boundary case a =
  // 0.433 must use the float constant so that it lands on the linear branch.
  const Case cases[] = {
      {0.0, 1.3, 1.0, 1.3},                                 // no load current: no regulation
      {f433, 1.0, 1.0, 1.0 - f577 * f433},                  // IN exactly 0.433 is still the linear branch
      {0.2, 1.5, 1.0, 1.5 - f577 * 0.2},                    // linear
      {0.5, 1.0, 1.0, std::sqrt(0.75 - 0.25)},              // elliptic
      {0.8, 1.0, 1.0, f1732 * (1.0 - 0.8)},                 // linear towards the short circuit
      {2.0, 1.0, 1.0, 0.0},                                 // IN >= 1
      {1.0, 1.0, 1.0, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(FUNCTIONS_IN_MODELS_mp_VRECTIF(c.a, c.VE, c.b), c.expected, 1e-15) << c.a << " " << c.VE;

  // The inverse gives back the excitation voltage in each of the three regimes.
  for (const Case& c : {cases[2], cases[3], cases[4]}) {
    const double vb = FUNCTIONS_IN_MODELS_mp_VRECTIF(c.a, c.VE, c.b);
    EXPECT_NEAR(FUNCTIONS_IN_MODELS_mp_VINRECTIF(c.a, vb, c.b), c.VE, 1e-12);
  }
}

TEST(ModelHelpers, SaturationCurves) {
  // The exponential curve through (3, 0.1) and (4, 0.3).
  EXPECT_NEAR(FUNCTIONS_IN_MODELS_mp_SATUR(3.0, 3.0, 0.1, 4.0, 0.3), 0.1, 1e-15);
  EXPECT_NEAR(FUNCTIONS_IN_MODELS_mp_SATUR(4.0, 3.0, 0.1, 4.0, 0.3), 0.3, 1e-14);
  // X is the exponent for which 0.1 (V / 3)^X passes through both points: 0.1 (4/3)^X = 0.3 gives
  // X = ln 3 / ln(4/3) ≈ 3.82.
  const double X = std::log(0.1 / 0.3) / std::log(3.0 / 4.0);
  EXPECT_NEAR(FUNCTIONS_IN_MODELS_mp_SATUR(3.5, 3.0, 0.1, 4.0, 0.3), 0.1 * std::pow(3.5 / 3.0, X), 1e-14);
  // Equal abscissae, a zero input and a negative ordinate each give 0 instead of a curve value.
  EXPECT_EQ(FUNCTIONS_IN_MODELS_mp_SATUR(3.5, 3.0, 0.1, 3.0, 0.3), 0.0);
  EXPECT_EQ(FUNCTIONS_IN_MODELS_mp_SATUR(0.0, 3.0, 0.1, 4.0, 0.3), 0.0);
  EXPECT_EQ(FUNCTIONS_IN_MODELS_mp_SATUR(3.5, 3.0, -0.1, 4.0, 0.3), 0.0);
}

TEST(ModelHelpers, LimitersSwitchesAndCharacteristics) {
  struct Case {
    double got, expected;
  };
  // The deadband subtracts the edge it crosses, so -0.5 gives -0.4. SWITCH already picks its
  // second value with a selector of 0.9999999. The X57 ramp runs from 0 at 0.2 to 1 at 0.6, so 0.3
  // gives 0.1 / 0.4 = 0.25. On the piecewise limit, 0.65 and 1.2 are each halfway along a slope
  // and give 0.5.
  const Case cases[] = {
      {FUNCTIONS_IN_MODELS_mp_SATURATION(-2.0, -1.0, 1.0), -1.0},
      {FUNCTIONS_IN_MODELS_mp_SATURATION(1.0, -1.0, 1.0), 1.0},
      {FUNCTIONS_IN_MODELS_mp_SATURATION(0.3, -1.0, 1.0), 0.3},
      {FUNCTIONS_IN_MODELS_mp_SATURATION(1.5, -1.0, 1.0), 1.0},
      {FUNCTIONS_IN_MODELS_mp_DEADBAND(-0.5, -0.1, 0.1), -0.4},
      {FUNCTIONS_IN_MODELS_mp_DEADBAND(0.1, -0.1, 0.1), 0.0},
      {FUNCTIONS_IN_MODELS_mp_DEADBAND(0.5, -0.1, 0.1), 0.4},
      {FUNCTIONS_IN_MODELS_mp_SWITCH(2.0, 3.0, 1.0), 2.0},
      {FUNCTIONS_IN_MODELS_mp_SWITCH(2.0, 3.0, 0.9999999), 3.0},
      {FUNCTIONS_IN_MODELS_mp_MINBATTERY(2.0, -3.0), -3.0},
      {FUNCTIONS_IN_MODELS_mp_SWITCHX55YFPLLBATTERY(5.0, 1.0, 1.0), 0.0},
      {FUNCTIONS_IN_MODELS_mp_SWITCHX55YFPLLBATTERY(5.0, 1.0, 0.5), 5.0},
      {FUNCTIONS_IN_MODELS_mp_FCNX57BATTERY(0.2, 0.2, 0.6), 0.0},
      {FUNCTIONS_IN_MODELS_mp_FCNX57BATTERY(0.3, 0.2, 0.6), 0.25},
      {FUNCTIONS_IN_MODELS_mp_FCNX57BATTERY(0.6, 0.2, 0.6), 1.0},
      // Piecewise-linear limit through (0.5, 0), (0.8, 1), (1.1, 1), (1.3, 0).
      {FUNCTIONS_IN_MODELS_mp_FCNVDLSBATTERY(0.5, 0.8, 1.1, 1.3, 0.0, 1.0, 1.0, 0.0, 0.2), 0.0},
      {FUNCTIONS_IN_MODELS_mp_FCNVDLSBATTERY(0.5, 0.8, 1.1, 1.3, 0.0, 1.0, 1.0, 0.0, 0.65), 0.5},
      {FUNCTIONS_IN_MODELS_mp_FCNVDLSBATTERY(0.5, 0.8, 1.1, 1.3, 0.0, 1.0, 1.0, 0.0, 0.8), 1.0},
      {FUNCTIONS_IN_MODELS_mp_FCNVDLSBATTERY(0.5, 0.8, 1.1, 1.3, 0.0, 1.0, 1.0, 0.0, 1.2), 0.5},
      {FUNCTIONS_IN_MODELS_mp_FCNVDLSBATTERY(0.5, 0.8, 1.1, 1.3, 0.0, 1.0, 1.0, 0.0, 2.0), 0.0},
      {FUNCTIONS_IN_MODELS_mp_FCNIQRSBATTERY(-0.5, 0.7, 0.0, "Iqrmin"), -1e9},
      {FUNCTIONS_IN_MODELS_mp_FCNIQRSBATTERY(-0.5, 0.7, 0.0, "Iqrmax"), 1e9},
      {FUNCTIONS_IN_MODELS_mp_FCNIQRSBATTERY(-0.5, 0.7, 0.2, "Iqrmax"), 0.7},
      {FUNCTIONS_IN_MODELS_mp_FCNIQRSBATTERY(-0.5, 0.7, -0.2, "Iqrmin"), -0.5},
      {FUNCTIONS_IN_MODELS_mp_FCNIQRSBATTERY(-0.5, 0.7, -0.2, "Iqrmax"), 1e9},
      {FUNCTIONS_IN_MODELS_mp_INIREEC_AX45YX24(1.0, 0.6, 2.0, "x24"), 0.6},
      {FUNCTIONS_IN_MODELS_mp_INIREEC_AX45YX24(1.0, 0.6, 2.0, "x45"), 0.3},
      {FUNCTIONS_IN_MODELS_mp_INIREEC_AX45YX24(0.0, 0.6, 2.0, "x24"), 1.2},
      {FUNCTIONS_IN_MODELS_mp_INIREEC_AX45YX24(0.0, 0.6, 2.0, "x45"), 0.6},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_NEAR(cases[i].got, cases[i].expected, 1e-15) << "case " << i;
}

TEST(ModelHelpers, ReactiveBranchInitialValues) {
  // c = 0.4, d = 0.8, e = 0.6, f = 0.1 in the three cases A (f1 != 1),
  // B (f1 = 1, f2 != 1) and C (f1 = f2 = 1).
  struct Case {
    const char* name;
    double a, b, c;
  };
  const double c = 0.4, d = 0.8, e = 0.6, f = 0.1;
  // The three columns are the results for the first two arguments (0, 0), (1, 0) and (1, 1). For
  // example, x25 in case A is 0.1 + 0.4 × 0.8 = 0.42, and x41 in case C is 0.6 / 0.8 = 0.75.
  const Case cases[] = {
      {"x38", 0, c, c},           {"x52", 0, c, c},         {"x40", 0, 0, 0},
      {"x34", 0, d, d},           {"x51", 0, 0, d},         {"x30", 0, 0, e},
      {"x29", c * d, d - f, e},   {"x25", f + c * d, d, f + e}, {"x41", c, (d - f) / d, e / d},
  };
  for (const Case& k : cases) {
    EXPECT_DOUBLE_EQ(FUNCTIONS_IN_MODELS_mp_INI_BRANCH_Q_REECA(0.0, 0.0, c, d, e, f, k.name), k.a) << k.name;
    EXPECT_DOUBLE_EQ(FUNCTIONS_IN_MODELS_mp_INI_BRANCH_Q_REECA(1.0, 0.0, c, d, e, f, k.name), k.b) << k.name;
    EXPECT_DOUBLE_EQ(FUNCTIONS_IN_MODELS_mp_INI_BRANCH_Q_REECA(1.0, 1.0, c, d, e, f, k.name), k.c) << k.name;
  }
  // The battery table is the same with f = 0.
  EXPECT_DOUBLE_EQ(FUNCTIONS_IN_MODELS_mp_INI_BRANCH_Q_BATTERY(1.0, 0.0, c, d, e, "x29"), d);
  EXPECT_DOUBLE_EQ(FUNCTIONS_IN_MODELS_mp_INI_BRANCH_Q_BATTERY(1.0, 1.0, c, d, e, "x39"), e / d);

  EXPECT_EQ(FUNCTIONS_IN_MODELS_mp_FCNVERIFICLIMIREEC_A("wt", 1.0, -1.0, 0.2, 1.1, 0.5, 0.8, 1.2, 1.0), 0.0);
  EXPECT_EQ(FUNCTIONS_IN_MODELS_mp_FCNVERIFICLIMIBATTERY("bess", 1.0, -1.0, 0.2, 1.1, -0.5, 0.8, 1.2, 1.0), -1.1);
}

// A misused label or an initial state outside its limits is a stop message
// (the limit checks name the unit after the text) and a raised error flag;
// the process goes on, since the program may be embedded.
TEST(ModelHelpers, MisuseAndLimitFailuresRaiseTheErrorFlag) {
  struct Case {
    void (*call)();
    const char* tag;
    const char* line;
  };
  // Each case pairs a call with the routine name in the stop header and the message line. The
  // padded unit name "bess  " appears as "bess", so the name is trimmed before it is printed.
  const Case cases[] = {
      {[] { FUNCTIONS_IN_MODELS_mp_FCNIQRSBATTERY(0.0, 0.0, 0.0, "Iqr"); }, "fcnIqrsBattery",
       "fcnIqrsBattery called with wrong value of STRINGIq"},
      {[] { FUNCTIONS_IN_MODELS_mp_INIREEC_AX45YX24(1.0, 0.0, 1.0, "x46"); }, "IniREEC_Ax45Yx24",
       "IniREEC_Ax45Yx24 called with wrong value of STROUTPUT"},
      {[] { FUNCTIONS_IN_MODELS_mp_INI_BRANCH_Q_REECA(1.0, 1.0, 0, 0, 0, 0, "x99"); }, "Ini_Branch_Q_REECA",
       "Ini_Branch_Q_REECA called with wrong value of STRINGOUTPUT"},
      {[] { FUNCTIONS_IN_MODELS_mp_INI_BRANCH_Q_BATTERY(1.0, 1.0, 0, 0, 0, "x25"); }, "Ini_Branch_Q_Battery",
       "Ini_Branch_Q_Battery called with wrong value of STRINGOUTPUT"},
      {[] { FUNCTIONS_IN_MODELS_mp_FCNVERIFICLIMIREEC_A("wt", 1.0, -1.0, 1.5, 1.1, 0.5, 0.8, 1.2, 1.0); },
       "fcnVerificLimiREEC_A", "Battery initiated with wrong value of Iq wt"},
      {[] { FUNCTIONS_IN_MODELS_mp_FCNVERIFICLIMIREEC_A("wt", 1.0, -1.0, 0.2, 1.1, -0.5, 0.8, 1.2, 1.0); },
       "fcnVerificLimiREEC_A", "Battery initiated with wrong value of Ip wt"},
      {[] { FUNCTIONS_IN_MODELS_mp_FCNVERIFICLIMIBATTERY("bess  ", 1.0, -1.0, 0.2, 1.1, -0.5, 0.8, 1.2, 0.5); },
       "fcnVerificLimiBattery", "Battery initiated with a voltage dip bess"},
  };
  for (const Case& c : cases) {
    // A fresh capture per case makes the compared text hold only that call's output.
    LogCapture log;
    c.call();
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << c.line;
    EXPECT_EQ(log.text(), "STOP CALL FROM " + std::string(c.tag) + ": \n" + c.line + "\n");
  }
  LogCapture log;
  // This is the same battery check as the voltage-dip case, with its last argument at 1.0 instead
  // of 0.5; it logs nothing and leaves the flag down.
  EXPECT_EQ(FUNCTIONS_IN_MODELS_mp_FCNVERIFICLIMIBATTERY("bess", 1.0, -1.0, 0.2, 1.1, -0.5, 0.8, 1.2, 1.0), -1.1);
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_EQ(log.text(), "");
}
