// Step size and integration formula of the integrated scheme: the restart
// steps, the largest step, the iteration-count rule, the clipping to the next
// disturbance, and the coefficients of each formula checked on the
// polynomials it must integrate exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "integrated/integrated_engine.hpp"

using integrated::Engine;

namespace {

class StepControl : public ::testing::Test {
 protected:
  void SetUp() override {
    set_default_settings();
    SIMTIME_mp_T_H[1] = SIMTIME_mp_T_H[2] = SIMTIME_mp_T_H[3] = 0.0;
    e_.TNEXT = 10.0;
    e_.H_PREV = TSTEP = hbar;
  }
  void TearDown() override { set_default_settings(); }

  // A new step as the time loop takes it: restart count, size, formula,
  // and the rebuild of the Jacobian when one is asked for.
  double next_step() {
    ++e_.NSTEP_RESTART;
    e_.REFRESH_JAC = 0;
    integrated::choose_step_size(e_);
    integrated::set_formula_coefficients(e_);
    if (e_.REFRESH_JAC) e_.JAC_A0 = INTCOEF0, e_.JAC_H = TSTEP;
    return TSTEP;
  }
  // Acceptance of the step just taken.
  void accept() {
    SIMTIME_mp_T_H[3] += TSTEP;
    e_.H_PREV = TSTEP;
  }

  Engine e_;
};

}  // namespace

// The first three steps of a run with the defaults: hmin and hmin by
// backward Euler, then hbar by the variable-step formula with hp = 0.001 and
// h = 0.01. The coefficients must integrate x = t^2 exactly over the three
// points (its derivative being the residual f = 2 t): with T = 1 the
// discretised equation f(t_n) + (a0 x_n + a2 x_{n-2} + a3 x_{n-1}) / h = 0.
TEST_F(StepControl, RestartThenLargestStep) {
  EXPECT_EQ(next_step(), hmin);
  EXPECT_EQ(INTCOEF0, -1.0);
  EXPECT_TRUE(e_.REFRESH_JAC);  // hmin differs from the initial hbar
  accept();
  EXPECT_EQ(next_step(), hmin);
  EXPECT_EQ(INTCOEF0, -1.0);
  EXPECT_EQ(INTCOEF_X[3], 1.0);
  EXPECT_FALSE(e_.REFRESH_JAC);  // the same size as the accepted step
  accept();
  EXPECT_EQ(next_step(), hbar);
  EXPECT_DOUBLE_EQ(INTCOEF0, -21.0 / 11.0);
  EXPECT_EQ(INTCOEF_X[1], 0.0);
  EXPECT_DOUBLE_EQ(INTCOEF_X[2], -100.0 / 11.0);
  EXPECT_DOUBLE_EQ(INTCOEF_X[3], 11.0);
  EXPECT_EQ(INTCOEF_F[1] + INTCOEF_F[2] + INTCOEF_F[3], 0.0);

  // Exactness on t^2 with points 0.001, 0.002 and 0.012.
  const double t1 = 0.001, t2 = 0.002, t3 = 0.012;
  const double r = 2.0 * t3 + (INTCOEF0 * t3 * t3 + INTCOEF_X[2] * t1 * t1 + INTCOEF_X[3] * t2 * t2) / TSTEP;
  EXPECT_NEAR(r, 0.0, 1e-12);
  EXPECT_TRUE(e_.REFRESH_JAC);
  accept();

  // The next step keeps h, but its formula is that of equal steps: the
  // Jacobian built with the ratio 10 is rebuilt once, then kept.
  EXPECT_EQ(next_step(), hbar);
  EXPECT_DOUBLE_EQ(INTCOEF0, -1.5);
  EXPECT_TRUE(e_.REFRESH_JAC);
  accept();
  EXPECT_EQ(next_step(), hbar);
  EXPECT_FALSE(e_.REFRESH_JAC);
}

// The trapezoidal rule after a restart: two backward-Euler steps, then
// x_n - x_{n-1} = h (f_n + f_{n-1}) / 2, in the residual form
// f_n + F3 + (-2 x_n + 2 X3) / h = 0.
TEST_F(StepControl, TrapezoidalAfterTwoBackwardEulerSteps) {
  INT_SCHEME.assign("TR");
  next_step();
  EXPECT_EQ(INTCOEF0, -1.0);
  accept();
  next_step();
  EXPECT_EQ(INTCOEF0, -1.0);
  accept();
  next_step();
  EXPECT_EQ(INTCOEF0, -2.0);
  EXPECT_EQ(INTCOEF_X[3], 2.0);
  EXPECT_EQ(INTCOEF_F[3], 1.0);
  EXPECT_EQ(INTCOEF_X[1] + INTCOEF_X[2] + INTCOEF_F[1] + INTCOEF_F[2], 0.0);

  INT_SCHEME.assign("BE");  // at any count
  next_step();
  EXPECT_EQ(INTCOEF0, -1.0);
  EXPECT_EQ(INTCOEF_F[3], 0.0);
  INT_SCHEME.assign("XX");  // an unknown code keeps what is in force
  next_step();
  EXPECT_EQ(INTCOEF0, -1.0);
}

// The iteration-count rule once a failure has cleared AT_HBAR, from
// h = 0.004, and the clipping of rules 2 and 3 to the next disturbance.
TEST_F(StepControl, SizesFromIterationsAndClipping) {
  struct Case {
    const char* what;
    bool at_hbar;
    double nit_forced;
    std::int32_t nit;
    double d;  // time left to the next disturbance
    double step;
  } cases[] = {
      {"0 iterations", false, 0.0, 0, 1.0, 0.01},
      {"2 iterations", false, 0.0, 2, 1.0, 0.01},
      {"4 iterations", false, 0.0, 4, 1.0, 0.005},
      {"6 iterations, dead band", false, 0.0, 6, 1.0, 0.004},
      {"10 iterations", false, 0.0, 10, 1.0, 0.0028},
      {"a failure imposes 14", false, 14.0, 2, 1.0, 0.002},
      {"largest step", true, 0.0, 20, 1.0, 0.01},
      {"largest step clipped", true, 0.0, 0, 0.0025, 0.0025},
      {"largest step, break within hmin", true, 0.0, 0, 0.0004, 0.001},
      {"iteration rule clipped", false, 0.0, 2, 0.0025, 0.0025},
      {"iteration rule, break within hmin", false, 0.0, 2, 0.0004, 0.001},
  };
  for (const Case& c : cases) {
    SIMTIME_mp_T_H[3] = 1.0;
    e_.TNEXT = 1.0 + c.d;
    e_.NSTEP_RESTART = 5;
    e_.AT_HBAR = c.at_hbar;
    e_.NIT_FORCED = c.nit_forced;
    e_.NIT_STEP = c.nit;
    e_.H_PREV = TSTEP = 0.004;
    e_.REFRESH_JAC = 0;
    integrated::choose_step_size(e_);
    EXPECT_NEAR(TSTEP, c.step, 1e-15) << c.what;
    EXPECT_EQ(e_.NIT_FORCED, 0.0) << c.what;  // used once
    EXPECT_EQ(e_.REFRESH_JAC != 0, std::abs(TSTEP - 0.004) > 1e-15) << c.what;
  }

  // A reset asks for hmin without clipping, and only once.
  e_.TNEXT = 1.0004;
  e_.H_RESET = 1;
  e_.AT_HBAR = 1;
  integrated::choose_step_size(e_);
  EXPECT_EQ(TSTEP, hmin);
  EXPECT_FALSE(e_.H_RESET);
}
