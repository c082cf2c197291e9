// The SEXS- and ST1A-based exciters of the built-in list (exc_SEXS,
// exc_ENTSOE_simp, exc_SEXS_IEEEST, exc_ST1A, exc_ST1A_IEEEST): their cases
// of the parametrised model test, and their behaviour against responses
// worked out by hand from their block diagrams.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "builtin_model_cases.hpp"
#include "core/settings.hpp"
#include "exciter_data.hpp"
#include "exciter_rig.hpp"
#include "support/log_capture.hpp"

using namespace builtin_cases;
using namespace exctest::data;
using exctest::ExciterRig;
using exctest::joined;
using exctest::listed;
using exctest::with;

namespace {

// TA TB KE TE EMIN EMAX
const std::vector<double> sexs = {1, 10, 100, 0.1, 0, 4};



// Proportional regulators: the field voltage falls by the gain times the
// rise of the measured voltage.
double proportional_to_measured(const std::vector<double>& k, const OperatingPoint& op, double d, double gain) {
  return op.out0 - gain * (compensated(op.V + d, op, k[0], k[1], k[2]) - compensated(op.V, op, k[0], k[1], k[2]));
}
double st1a_steady(const std::vector<double>& k, const OperatingPoint& op, double d) {
  return proportional_to_measured(k, op, d, k[12]);
}
double sexs_steady(const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - k[2] * d; }


const std::vector<std::string> st1a_names = {"Kv", "Rc",    "Xc",    "TR", "UEL", "VIMIN", "VIMAX", "VUEL",
                                             "TC", "TB",    "TC1",   "TB1", "KA", "TA",    "VAMIN", "VAMAX",
                                             "VRMIN", "VRMAX", "KC", "KF", "TF", "KLR", "ILR"};


const RegisterModelCases sexs_st1a_cases{
    {
        {"SEXS", "exc_SEXS", Kind::Exciter, sexs, full_load, sexs_steady},
        {"SEXS light load", "exc_SEXS", Kind::Exciter, sexs, light_load, sexs_steady},
        {"SEXS static lead-lag", "exc_SEXS", Kind::Exciter, {0, 0, 50, 0.2, -2, 4}, full_load, sexs_steady},
        // p1..p15: washouts, stabiliser gain and lead-lags, limits, regulator lead-lag, gain, exciter, limits
        {"ENTSOE_simp exciter", "exc_ENTSOE_simp", Kind::Exciter,
         {5, 5, 20, 0.2, 0.05, 0.2, 0.05, -0.1, 0.1, 1, 5, 100, 0.1, 0, 5}, full_load,
         [](const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - k[11] * d; }},
        {"ENTSOE_simp exciter without washouts", "exc_ENTSOE_simp", Kind::Exciter,
         {0, 0, 20, 0.2, 0.05, 0.2, 0.05, -0.1, 0.1, 1, 5, 80, 0.1, 0, 5}, light_load,
         [](const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - k[11] * d; }},
        {"ST1A", "exc_ST1A", Kind::Exciter, st1a, full_load, st1a_steady},
        // With lead-lags of unit gain the regulator's steady gain is -KA.
        {"ST1A neutral lead-lags", "exc_ST1A", Kind::Exciter, with(st1a, {{9, 2}, {10, 2}, {11, 0.5}, {12, 0.5}}),
         full_load, st1a_steady},
        {"ST1A compensated, UEL at 2", "exc_ST1A", Kind::Exciter,
         with(st1a, {{2, 0.01}, {3, 0.1}, {5, 2}, {8, -0.5}}), light_load, st1a_steady},
        {"ST1A UEL at 3, no rate feedback", "exc_ST1A", Kind::Exciter,
         with(st1a, {{5, 3}, {8, -1}, {20, 0}, {21, 0}}), full_load, st1a_steady},
        {"SEXS_IEEEST", "exc_SEXS_IEEEST", Kind::Exciter,
         joined(sexs, {1, 0.1, 0.01, 0.05, 0.002, 0.02, 0, 0.3, 0.05, 0.3, 0.05, 2, 2, 5, 0.1, -0.1, 1, 1}), full_load,
         sexs_steady},
        {"SEXS_IEEEST power input", "exc_SEXS_IEEEST", Kind::Exciter,
         joined(sexs, {3, 0.1, 0.01, 0.05, 0.02, 0.02, 0.001, 0.3, 0.05, 0.3, 0.05, 2, 2, 5, 0.1, -0.1, 0, 0}),
         light_load, sexs_steady},
        {"ST1A_IEEEST", "exc_ST1A_IEEEST", Kind::Exciter, joined(st1a, ieeest), full_load, st1a_steady},
        {"ST1A_IEEEST speed derivative, filters", "exc_ST1A_IEEEST", Kind::Exciter,
         joined(st1a, with(ieeest, {{1, 4}, {2, 0.1}, {3, 0.01}, {4, 0.05}, {5, 0.01}, {6, 0.02}, {7, 0.001},
                                    {17, 1}, {18, 1}})),
         light_load, st1a_steady},
        {"ST1A_IEEEST power input", "exc_ST1A_IEEEST", Kind::Exciter,
         joined(st1a, with(ieeest, {{1, 3}, {4, 0.05}})), full_load, st1a_steady},
        {"ST1A_IEEEST without stabiliser input", "exc_ST1A_IEEEST", Kind::Exciter,
         joined(st1a, with(ieeest, {{1, 2}})), light_load, st1a_steady},
    },
    {
        {"exc_SEXS", Kind::Exciter, 4, 1, 6, 1, 1, {"TA", "TB", "KE", "TE", "EMIN", "EMAX", "Vo"}, {"vf"}},
        {"exc_ENTSOE_simp", Kind::Exciter, 14, 2, 15, 1, 9, names_at(16, {{16, "Vo"}}), {"domega", "dvpss", "vf"}},
        {"exc_ST1A", Kind::Exciter, 21, 7, 23, 1, 1, joined<std::string>(st1a_names, {"VREF"}),
         {"VA", "Vc1", "Vc", "V1", "V2", "V3", "V4", "vf", "p", "q", "v", "VLRlim", "deltaV", "VREF", "VOEL"}},
        {"exc_SEXS_IEEEST", Kind::Exciter, 23, 2, 24, 1, 1,
         {"TA", "TB", "KE", "TE", "EMIN", "EMAX", "speedinput", "A1", "A2", "A3", "A4", "A5", "A6", "T1", "T2", "T3",
          "T4", "T5", "T6", "KS", "LSMAX", "LSMIN", "KS4", "TW4", "Vo"},
         {"vf"}},
        {"exc_ST1A_IEEEST", Kind::Exciter, 40, 8, 41, 1, 1,
         joined<std::string>(st1a_names, {"speedinput", "A1", "A2", "A3", "A4", "A5", "A6", "T1", "T2", "T3", "T4", "T5",
                                   "T6", "KS", "LSMIN", "LSMAX", "KS4", "TW4", "VREF"}),
         {"VA", "vf", "VOEL", "VSI1", "VSI3", "VSI4_0", "VSI4", "VS1", "VS2", "VS3", "VS4", "VS5", "VS6", "vothsg",
          "VREF"}},
    }};

}  // namespace

// SEXS with a static lead-lag after a voltage drop: the field voltage rises
// as a first-order lag with time constant TE towards vf0 + KE dV. Backward
// Euler gives the lag the factor 1 / (1 + h / TE) per step, which the run
// must follow. A larger drop aims above EMAX: the field voltage stops at
// EMAX, held by its limit, close to the time the lag would cross it.
TEST(SexsExciter, FirstOrderRiseAndClamp) {
  const double KE = 50, TE = 0.5, EMAX = 3, vf0 = 2.0, h = 0.005;
  const std::vector<double> data = {0, 0, KE, TE, 0, EMAX};
  for (double drop : {0.01, 0.03}) {
    ExciterRig r(listed("exc_SEXS"));
    r.init(data, 1.0, 0.8, 0.3, vf0, vf0);
    r.V = 1.0 - drop;
    const double target = vf0 + KE * drop;
    double lag = vf0, crossed = -1.0;
    for (int n = 1; n <= 600; ++n) {
      ASSERT_TRUE(r.step(h));
      lag = target + (lag - target) / (1.0 + h / TE);
      if (crossed < 0.0 && r.z[0] == 1) crossed = n * h;
      ASSERT_NEAR(r.out(), std::min(lag, EMAX), 1e-9) << "t = " << n * h;
    }
    if (target < EMAX) {
      EXPECT_EQ(r.z[0], 0);
      EXPECT_NEAR(r.out(), target, 1e-2);
    } else {
      EXPECT_EQ(r.z[0], 1);
      EXPECT_EQ(r.eqtyp[3], 0);  // the exciter equation is held algebraic
      EXPECT_NEAR(crossed, TE * std::log((target - vf0) / (target - EMAX)), 0.02);
    }
  }
}

// The IEEEST output right after a speed step, before any lag has moved:
// the gains of the two lead-lags (T1/T2, T3/T4) and of the derivative block
// (KS T5/T6) times the input, which is the step itself (speed deviation),
// KS4/TW4 times it (speed derivative), or nothing (power, held constant).
TEST(IeeestStabiliser, OutputRightAfterASpeedStep) {
  struct Case {
    const char* entry;
    double speedinput;
    std::int32_t out_state;
  };
  const double dw = 1e-4, KS4 = 0.5, TW4 = 2.0;
  const double chain = 10.0 * (3.0 / 3.0) * (0.3 / 0.05) * (0.3 / 0.05);  // KS T5/T6 T1/T2 T3/T4
  for (const Case& c : {Case{"exc_ST1A_IEEEST", 1, 28}, Case{"exc_ST1A_IEEEST", 4, 28},
                        Case{"exc_ST1A_IEEEST", 3, 28}, Case{"exc_SEXS_IEEEST", 1, 14}}) {
    SCOPED_TRACE(std::string(c.entry) + " speedinput " + std::to_string(c.speedinput));
    const bool st1a_based = std::string(c.entry) == "exc_ST1A_IEEEST";
    std::vector<double> pss = with(ieeest, {{1, c.speedinput}, {17, KS4}, {18, TW4}});
    if (!st1a_based) std::swap(pss[14], pss[15]);  // SEXS_IEEEST reads LSMAX first
    ExciterRig r(listed(c.entry));
    r.init(joined(st1a_based ? st1a : sexs, pss), 1.0, 0.8, 0.3, 2.0, 2.0);
    ASSERT_LT(comptest::max_abs(r.residuals()), 1e-10);
    r.w = 1.0 + dw;
    ASSERT_TRUE(r.step(1e-7));
    const double input = c.speedinput == 1 ? dw : c.speedinput == 4 ? KS4 / TW4 * dw : 0.0;
    EXPECT_NEAR(r.x[c.out_state - 1], chain * input, 1e-5 * chain * dw);
    if (c.speedinput == 4) {
      // The derivative input then decays with TW4.
      const double h = 0.01;
      double expected = KS4 / TW4 * dw;
      for (int n = 0; n < 100; ++n) {
        ASSERT_TRUE(r.step(h));
        expected /= 1.0 + h / TW4;
      }
      EXPECT_NEAR(r.observable("VSI4"), expected, 1e-9);
    }
  }
}

// Starting states the regulators must take, each from its own rule.
TEST(St1aAndSexsExciters, StartingStates) {
  struct Case {
    const char* label;
    const char* entry;
    std::vector<double> data;
    OperatingPoint op;
    std::int32_t index;  // 1-based
    enum { Z, Residual } what;
    double expected;
  };
  const std::vector<double> st1a_ieeest = joined(st1a, ieeest);
  const Case cases[] = {
      // The reference leaves out the under-excitation signal at the summing point.
      {"UEL 1 offsets the summing point", "exc_ST1A", with(st1a, {{5, 1}, {8, 0.1}}), full_load, 4,
       Case::Residual, -0.1},
      {"KLR 0 rests the clamp at 0", "exc_ST1A", with(st1a, {{22, 0}}), full_load, 4, Case::Z, -1},
      // A field current above ILR: the clamp starts free at 0, its input positive.
      {"active field-current limiter", "exc_ST1A", with(st1a, {{23, 1.5}}), full_load, 13, Case::Residual,
       -4.5 * 0.5},
      {"error above VIMAX", "exc_ST1A", with(st1a, {{7, 0.005}}), full_load, 1, Case::Z, 1},
      {"field voltage at EMAX exactly", "exc_SEXS", with(sexs, {{6, 2.0}}), full_load, 1, Case::Z, 0},
      {"field voltage above EMAX", "exc_SEXS", with(sexs, {{6, 1.9}}), full_load, 1, Case::Z, 1},
      {"limit 0 with margin", "exc_ST1A_IEEEST", with(st1a_ieeest, {{38, 0}}), full_load, 8, Case::Z, -1},
      {"limit 0 without margin", "exc_SEXS_IEEEST",
       joined(sexs, {1, 0, 0, 0, 0, 0, 0, 0.3, 0.05, 0.3, 0.05, 3, 3, 10, 0.1, 0, 0, 0}), full_load, 2, Case::Z, 0},
      {"no over-excitation limiter", "exc_ST1A", st1a, full_load, 6, Case::Z, 1},
      {"UEL 2 below the error", "exc_ST1A", with(st1a, {{5, 2}, {8, 0.0}}), full_load, 2, Case::Z, 2},
      {"UEL 2 above the error", "exc_ST1A", with(st1a, {{5, 2}, {8, 0.5}}), full_load, 2, Case::Z, 1},
  };
  for (const Case& c : cases) {
    ExciterRig r(listed(c.entry));
    r.init(c.data, c.op.V, c.op.P, c.op.Q, c.op.ifd, c.op.out0);
    if (c.what == Case::Z)
      EXPECT_EQ(r.z[c.index - 1], c.expected) << c.label;
    else
      EXPECT_NEAR(r.residuals()[c.index - 1], c.expected, 1e-12) << c.label;
  }
}

// A lead-lag just below the bypass threshold passes its input; its lag
// equation keeps carrying the lag state with EQTC = TB.
TEST(St1aAndSexsExciters, LeadLagBypass) {
  for (double TB : {0.0049, 0.005}) {
    ExciterRig r(listed("exc_ST1A"));
    r.init(with(st1a, {{9, 0.02}, {10, TB}}), 1.0, 0.8, 0.3, 2.0, 2.0);
    EXPECT_EQ(r.eqtyp[6], 19);
    EXPECT_EQ(r.eqtc[6], TB);
    std::vector<double> x = r.x;
    x[5] += 0.01;  // V2, the lead-lag's input
    const double f = r.residuals(x)[7];
    if (TB < 0.005)
      EXPECT_NEAR(f, 0.01, 1e-15) << TB;  // V2 - V3
    else
      EXPECT_NEAR(f, 0.02 * 0.01, 1e-15) << TB;  // TC V2 + (TB - TC) xl - TB V3
  }
}

// A gain the model divides by is refused at initialisation, naming the
// machine, instead of filling the states with infinities.
TEST(St1aAndSexsExciters, ZeroDivisorsAreRefused) {
  struct Case {
    const char* entry;
    std::vector<double> data;
    const char* parameter;
  };
  const Case cases[] = {
      {"exc_ST1A", with(st1a, {{13, 0}}), "KA"},
      {"exc_ST1A", with(st1a, {{21, 0}}), "TF"},
      {"exc_SEXS", with(sexs, {{3, 0}}), "KE"},
      {"exc_ST1A_IEEEST", joined(st1a, with(ieeest, {{13, 0}})), "T6"},
      {"exc_ST1A_IEEEST", joined(st1a, with(ieeest, {{17, 1}, {18, 0}})), "TW4"},
  };
  for (const Case& c : cases) {
    testsupport::LogCapture log;
    ExciterRig r(listed(c.entry));
    r.init(c.data, 1.0, 0.8, 0.3, 2.0, 2.0);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << c.entry << " " << c.parameter;
    EXPECT_NE(log.text().find(std::string("Machine GEN_TEST: parameter ") + c.parameter +
                              " of the exciter is zero, and the model divides by it"),
              std::string::npos)
        << log.text();
  }
  // A derivative block without gain needs no time constant.
  testsupport::LogCapture log;
  ExciterRig r(listed("exc_ST1A"));
  r.init(with(st1a, {{20, 0}, {21, 0}}), 1.0, 0.8, 0.3, 2.0, 2.0);
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_LT(comptest::max_abs(r.residuals()), 1e-12);
}
