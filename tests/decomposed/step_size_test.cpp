// Step size and integration formula of the decomposed scheme: one table of
// the size choices (restart, reset, largest step, iteration rule, clipping
// to the next break), and the formulas checked on the polynomials they must
// integrate exactly.
#include <gtest/gtest.h>

#include <string>

#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/simul_decomp_mod.hpp"

namespace {

struct SizeCase {
  const char* what;
  std::int32_t restarts;   // NSTEP_RESTART at the choice
  bool hreset, at_hbar;
  double h0;               // TSTEP of the previous attempt
  double hp;               // TSTEP_PREV
  std::int64_t net_solves; // NBNETSOLVE of the previous step
  double iter_last;        // ITER_LAST
  double to_break;         // T_BREAK - t
  double h;                // expected TSTEP
  bool refresh;            // expected JAC_REFRESH
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.what; }

// Defaults: hbar 0.01, hmin 0.001.
const SizeCase size_cases[] = {
    {"first step of a run", 1, false, true, 0.01, 0.01, 0, 0.0, 10.0, 0.001, true},
    {"a restart keeps a failure's count", 1, false, false, 0.004, 0.004, 2, 14.0, 10.0, 0.001, true},
    {"second step after a restart, same size", 2, false, true, 0.001, 0.001, 0, 0.0, 10.0, 0.001, false},
    {"reset overrides the largest step and the break", 7, true, true, 0.01, 0.01, 0, 0.0, 0.0004, 0.001, true},
    {"largest step held", 3, false, true, 0.001, 0.001, 3, 0.0, 10.0, 0.01, true},
    {"largest step clipped to the break", 9, false, true, 0.01, 0.01, 3, 0.0, 0.004, 0.004, true},
    {"largest step, break closer than hmin", 9, false, true, 0.01, 0.01, 3, 0.0, 0.0004, 0.001, true},
    {"no network iteration grows five times", 9, false, false, 0.001, 0.001, 0, 0.0, 10.0, 0.005, true},
    {"two iterations grow 2.5 times", 9, false, false, 0.002, 0.002, 2, 0.0, 10.0, 0.005, true},
    {"growth capped at hbar", 9, false, false, 0.004, 0.004, 1, 0.0, 10.0, 0.01, true},
    {"six iterations keep the step", 9, false, false, 0.004, 0.004, 6, 0.0, 10.0, 0.004, false},
    {"seven iterations keep the step", 9, false, false, 0.004, 0.004, 7, 0.0, 10.0, 0.004, false},
    {"ten iterations shrink to 0.7", 9, false, false, 0.004, 0.004, 10, 0.0, 10.0, 0.0028, true},
    {"shrinking stops at hmin", 9, false, false, 0.001, 0.001, 30, 0.0, 10.0, 0.001, false},
    {"a failure's count 14 halves the step", 9, false, false, 0.004, 0.004, 2, 14.0, 10.0, 0.002, true},
    {"iteration rule clipped to the break", 9, false, false, 0.004, 0.004, 6, 0.0, 0.0025, 0.0025, true},
    {"break at hmin exactly takes hmin", 9, false, false, 0.004, 0.004, 6, 0.0, 0.001, 0.001, true},
    {"break closer than hmin takes hmin", 9, false, false, 0.004, 0.004, 6, 0.0, 0.0002, 0.001, true},
};

class StepSize : public ::testing::TestWithParam<SizeCase> {
 protected:
  void SetUp() override { set_default_settings(); }
  void TearDown() override { set_default_settings(); }
};

TEST_P(StepSize, ChoosesTheTableSize) {
  const SizeCase& c = GetParam();
  SIMTIME_mp_T_H[3] = 2.0;
  NSTEP_RESTART = c.restarts;
  HRESET = c.hreset;
  AT_HBAR = c.at_hbar;
  TSTEP = c.h0;
  TSTEP_PREV = c.hp;
  NBNETSOLVE = c.net_solves;
  ITER_LAST = c.iter_last;
  T_BREAK = SIMTIME_mp_T_H[3] + c.to_break;
  JAC_REFRESH = 0;

  choose_step_size();

  EXPECT_NEAR(TSTEP, c.h, 1e-15) << c.what;
  EXPECT_EQ(JAC_REFRESH != 0, c.refresh) << c.what;
  EXPECT_FALSE(HRESET) << c.what;
  // The count of a failure is used once; a restart step leaves it alone.
  if (c.restarts > 2 && !c.hreset && !c.at_hbar) {
    EXPECT_EQ(ITER_LAST, 0.0) << c.what;
  }
  if (c.restarts <= 2 || c.hreset) {
    EXPECT_EQ(ITER_LAST, c.iter_last) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StepSize, ::testing::ValuesIn(size_cases));

// With the defaults and no failure: 0.001, 0.001 by backward Euler, then
// 0.01 by the variable-step formula with hp = 0.001.
TEST(StepSizeRun, RestartStepsThenLargestStep) {
  set_default_settings();
  SIMTIME_mp_T_H[3] = 0.0;
  NSTEP_RESTART = 0;
  HRESET = 0;
  AT_HBAR = 1;
  TSTEP = TSTEP_PREV = hbar;
  T_BREAK = 10.0;
  std::vector<double> steps;
  for (int i = 0; i < 4; ++i) {
    ++NSTEP_RESTART;
    choose_step_size();
    set_integration_formula();
    steps.push_back(TSTEP);
    EXPECT_EQ(INTCOEF0 == -1.0, i < 2) << i;
    SIMTIME_mp_T_H[3] += TSTEP;
    TSTEP_PREV = TSTEP;
  }
  EXPECT_EQ(steps, (std::vector<double>{0.001, 0.001, 0.01, 0.01}));
}

// A formula is right when the discretised residual of T dx/dt = f vanishes
// for the polynomials it integrates exactly: with T = 1 and f = x', for the
// points t_{n-1} = -hp, t_n = 0, t_{n+1} = h,
//   f(h) + b3 f(0) + (a0 x(h) + a2 x(-hp) + a3 x(0)) / h = 0.
double residual(double (*x)(double), double (*f)(double), double h, double hp) {
  return f(h) + INTCOEF_F[3] * f(0.0) + INTCOEF_F[2] * f(-hp) +
         (INTCOEF0 * x(h) + INTCOEF_X[2] * x(-hp) + INTCOEF_X[3] * x(0.0) + INTCOEF_X[1] * 0.0) / h;
}

double line(double t) { return 3.0 - 2.0 * t; }
double line_rate(double) { return -2.0; }
double parabola(double t) { return 1.0 + 4.0 * t - 7.0 * t * t; }
double parabola_rate(double t) { return 4.0 - 14.0 * t; }

TEST(StepFormula, EachSchemeIntegratesItsPolynomialsExactly) {
  set_default_settings();
  const double h = 0.004, hp = 0.0025;
  TSTEP = h;
  TSTEP_PREV = hp;
  NSTEP_RESTART = 5;

  INT_SCHEME.assign("BE");
  set_integration_formula();
  EXPECT_NEAR(residual(line, line_rate, h, hp), 0.0, 1e-12);
  EXPECT_GT(std::abs(residual(parabola, parabola_rate, h, hp)), 1e-3);

  INT_SCHEME.assign("TR");
  set_integration_formula();
  EXPECT_NEAR(residual(parabola, parabola_rate, h, hp), 0.0, 1e-12);
  EXPECT_EQ(INTCOEF_F[3], 1.0);

  INT_SCHEME.assign("BD");
  set_integration_formula();
  EXPECT_NEAR(residual(parabola, parabola_rate, h, hp), 0.0, 1e-11);
  EXPECT_EQ(INTCOEF_X[1], 0.0);
  EXPECT_EQ(INTCOEF_F[1] + INTCOEF_F[2] + INTCOEF_F[3], 0.0);

  // Within two steps of a restart every scheme is backward Euler.
  INT_SCHEME.assign("TR");
  NSTEP_RESTART = 2;
  set_integration_formula();
  EXPECT_EQ(INTCOEF0, -1.0);
  EXPECT_EQ(INTCOEF_F[3], 0.0);

  // An unknown scheme keeps the coefficients in force.
  NSTEP_RESTART = 5;
  INT_SCHEME.assign("BD");
  set_integration_formula();
  const double a0 = INTCOEF0;
  INT_SCHEME.assign("XX");
  set_integration_formula();
  EXPECT_EQ(INTCOEF0, a0);
  set_default_settings();
}

}  // namespace
