// The control blocks of the exciter family (components/model_blocks.hpp):
// the bypass threshold, the initial and switching rules of the limiters and
// gates, and the forms of the second-order filter.
#include <gtest/gtest.h>

#include <cstdint>

#include "components/model_blocks.hpp"

namespace {

using blocks::margin;

// The single-precision 0.005: a time constant just under it is bypassed,
// 0.005 itself (above it in double precision) is not.
TEST(ExciterBlocks, BypassThreshold) {
  struct Case {
    double T;
    bool bypassed;
  };
  for (const Case& c : {Case{0.0, true}, Case{0.0049, true}, Case{0.004999999, true}, Case{0.005, false},
                        Case{0.0051, false}}) {
    EXPECT_EQ(blocks::bypassed(c.T), c.bypassed) << c.T;
    // Lead-lag with TC = 0 from u = 1, lag state and output at 0: a bypassed
    // one passes u, an active one is the lag form.
    EXPECT_EQ(blocks::lead_lag_output(1.0, 0.0, 0.0, 0.0, c.T), c.bypassed ? 1.0 : 0.0) << c.T;
    EXPECT_EQ(blocks::washout_output(1.0, 0.25, 0.0, c.T, 2.0), c.bypassed ? 2.0 : 1.5) << c.T;
  }
  // A derivative block without gain contributes nothing, even with T = 0.
  EXPECT_EQ(blocks::derivative_output(1.0, 0.5, 0.0, 0.0, 0.0), 0.0);
  EXPECT_EQ(blocks::derivative_output(1.0, 0.5, 0.0, 2.0, 0.004), 500.0);
  EXPECT_EQ(blocks::derivative_output(1.0, 0.5, 0.0, 2.0, 0.5), 2.0);
}

// Windup limiter: with the margin both thresholds lie 1e-6 above their
// limit (an input at the lower limit is held there, one at the upper limit
// is free); without it values compare directly.
TEST(ExciterBlocks, WindupLimiterStart) {
  struct Case {
    double u, m;
    std::int32_t z;
  };
  const double lo = 0.0, hi = 1.0;
  for (const Case& c : {Case{0.0, margin, -1}, Case{0.5e-6, margin, -1}, Case{2e-6, margin, 0}, Case{1.0, margin, 0},
                        Case{1.0 + 2e-6, margin, 1}, Case{1.0 + 0.5e-6, margin, 0}, Case{0.0, 0.0, 0},
                        Case{-1e-12, 0.0, -1}, Case{1.0 + 1e-12, 0.0, 1}})
    EXPECT_EQ(blocks::initial_windup(c.u, lo, hi, c.m), c.z) << c.u << " margin " << c.m;
}

TEST(ExciterBlocks, WindupLimiterSwitching) {
  struct Case {
    std::int32_t from;
    double u, m;
    std::int32_t to;
  };
  const Case cases[] = {
      {0, 0.5, margin, 0},        {0, 1.0 + 2e-6, margin, 1}, {0, 0.5e-6, margin, -1}, {1, 1.0 + 0.5e-6, margin, 0},
      {1, 1.0 + 2e-6, margin, 1}, {-1, 2e-6, margin, 0},      {-1, 0.5e-6, margin, -1}, {1, 1.0 - 1e-12, 0.0, 0},
      {-1, 1e-12, 0.0, 0},        {-1, 0.0, 0.0, -1},
      // From one limit a step goes back to free only, never to the other.
      {1, -5.0, margin, 0},
  };
  for (const Case& c : cases) {
    std::int32_t z = c.from;
    blocks::update_windup(z, c.u, 0.0, 1.0, c.m);
    EXPECT_EQ(z, c.to) << "from " << c.from << " at " << c.u << " margin " << c.m;
  }
}

// Non-windup limit: it can start beyond its limit (held, algebraic) and is
// released as soon as its rate points back inside, by any amount.
TEST(ExciterBlocks, NonWindupLimit) {
  EXPECT_EQ(blocks::initial_limit(1.0, 0.0, 1.0), 0);
  EXPECT_EQ(blocks::initial_limit(1.0 + 1e-12, 0.0, 1.0), 1);
  EXPECT_EQ(blocks::nonwindup_eqtyp(1, 9), 0);
  std::int32_t z = 1;
  blocks::update_nonwindup(z, 1.2, 1e-9, 0.0, 1.0);  // still pushing up
  EXPECT_EQ(z, 1);
  blocks::update_nonwindup(z, 1.2, -1e-9, 0.0, 1.0);
  EXPECT_EQ(z, 0);
  EXPECT_EQ(blocks::nonwindup_eqtyp(z, 9), 9);
  blocks::update_nonwindup(z, -0.1, 5.0, 0.0, 1.0);  // below: the lower limit is tested first
  EXPECT_EQ(z, -1);
}

// Gates: a high-value gate whose option is not selected (-9999) keeps the
// main path; a low-value gate fed the absent limiter signal 99999 starts on
// the regulator and stays there.
TEST(ExciterBlocks, Gates) {
  EXPECT_EQ(blocks::initial_high_gate(-9999.0, -9999.0 + 2e-6), 2);
  EXPECT_EQ(blocks::initial_high_gate(0.5, 0.5), 1);  // b - a < margin: the option input
  std::int32_t z = 2;
  for (double b : {-100.0, 0.0, 5.0}) {
    blocks::update_high_gate(z, -9999.0, b);
    EXPECT_EQ(z, 2) << b;
  }
  z = 1;
  blocks::update_high_gate(z, 0.5, 0.5 + 2e-6);
  EXPECT_EQ(z, 2);
  blocks::update_high_gate(z, 0.5 + 2e-6 + 0.5e-6, 0.5 + 2e-6);  // within the margin: stays
  EXPECT_EQ(z, 2);

  EXPECT_EQ(blocks::initial_low_gate(3.0, 99999.0), 1);
  EXPECT_EQ(blocks::initial_low_gate(3.0, 3.0), 2);  // strict test at the start
  z = 1;
  for (double a : {0.0, 50.0, 99999.0}) {
    blocks::update_low_gate(z, a, 99999.0);
    EXPECT_EQ(z, 1) << a;
  }
  blocks::update_low_gate(z, 3.0, 2.0);
  EXPECT_EQ(z, 2);
  blocks::update_low_gate(z, 2.0 - 0.5e-6, 2.0);
  EXPECT_EQ(z, 2);
  EXPECT_EQ(blocks::gate(1, 1.0, 2.0, 0.5), 0.5);
  EXPECT_EQ(blocks::gate(2, 1.0, 2.0, 0.5), 1.5);
}

// Limited integrator between lo = 0 and hi = 1: its residual by state and
// bypass, its start, and its switching with and without margin; captured
// with the lower limit tested first, released by the sign of its input
// (integrating) or by the input coming back inside (bypassed).
TEST(ExciterBlocks, LimitedIntegrator) {
  const double lo = 0.0, hi = 1.0, T = 2.0, Tb = 0.001;
  EXPECT_EQ(blocks::limited_integrator(0, 0.5, 0.3, lo, hi, T), 0.3);
  EXPECT_EQ(blocks::limited_integrator(0, 0.5, 0.3, lo, hi, Tb), 0.3 - 0.5);
  EXPECT_EQ(blocks::limited_integrator(1, 1.5, 0.3, lo, hi, T), 0.5);
  EXPECT_EQ(blocks::limited_integrator(-1, 0.5, 0.3, lo, hi, Tb), 0.5);
  EXPECT_EQ(blocks::limited_integrator_eqtyp(0, 11, T), 11);
  EXPECT_EQ(blocks::limited_integrator_eqtyp(0, 11, Tb), 0);
  EXPECT_EQ(blocks::limited_integrator_eqtyp(1, 11, T), 0);

  struct Case {
    std::int32_t from;
    double x, u, T, m;
    std::int32_t to;
  };
  const Case cases[] = {
      // Capture: lower first, so inverted limits (x below lo and above hi) hold the lower.
      {0, 0.5e-6, 1.0, T, margin, -1},
      {0, 1.0 + 2e-6, 1.0, T, margin, 1},
      {0, 1.0 + 0.5e-6, 1.0, T, margin, 0},
      {0, 0.0, 1.0, T, 0.0, 0},
      {0, -1e-12, 1.0, T, 0.0, -1},
      // Release while integrating: by the sign of the input.
      {1, 1.0, -1e-9, T, margin, 0},
      {1, 1.0, 1e-9, T, margin, 1},
      {-1, 0.0, 1e-9, T, margin, 0},
      // Release when bypassed: the input back within the margin above the limit.
      {1, 1.0, 1.0 + 2e-6, Tb, margin, 1},
      {1, 1.0, 1.0 + 0.5e-6, Tb, margin, 0},
      {-1, 0.0, 2e-6, Tb, margin, 0},
      {-1, 0.0, 0.5e-6, Tb, margin, -1},
      {-1, 0.0, 1e-12, Tb, 0.0, 0},
  };
  for (const Case& c : cases) {
    std::int32_t z = c.from;
    blocks::update_limited_integrator(z, c.x, c.u, lo, hi, c.T, c.m);
    EXPECT_EQ(z, c.to) << "from " << c.from << " x " << c.x << " u " << c.u << " T " << c.T << " m " << c.m;
  }
  std::int32_t z = 0;
  blocks::update_limited_integrator(z, -0.5, 0.0, 1.0, 0.0, T, margin);
  EXPECT_EQ(z, -1);
}

// Second-order filter: the full form, its lead-lag reduction when d is
// bypassed, and the unit gain when c is too; each steady at its initial
// state under a constant input, with the equation types of its form.
TEST(ExciterBlocks, SecondOrderFilter) {
  struct Case {
    blocks::Filter2 k;
    std::int32_t eqtyp[3];
    double eqtc[3];
  };
  const Case cases[] = {
      {{0.2, 0.01, 0.5, 0.04}, {7, 8, 0}, {1.0, 0.04, -1}},
      {{0.2, 0.01, 0.5, 0.004}, {7, 0, 0}, {0.5, -1, -1}},
      {{0.2, 0.01, 0.004, 0.004}, {0, 0, 0}, {-1, -1, -1}},
  };
  const double u = 0.7;
  for (const Case& c : cases) {
    std::int32_t eqtyp[3] = {-5, -5, -5};
    double eqtc[3] = {-1, -1, -1};
    c.k.equations(7, eqtyp, eqtc);
    double f[3];
    c.k.residuals(u, c.k.initial_w1(u), 0.0, u, f);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(eqtyp[i], c.eqtyp[i]) << c.k.d << " " << i;
      EXPECT_EQ(eqtc[i], c.eqtc[i]) << c.k.d << " " << i;
      EXPECT_NEAR(f[i], 0.0, 1e-15) << c.k.d << " " << i;
    }
  }
  // The lead-lag reduction leaves b out: (1 + a s)/(1 + c s), output a u - c y + (c - a) w1.
  double f[3];
  blocks::Filter2{0.2, 0.01, 0.5, 0.004}.residuals(1.0, 0.0, 0.0, 0.0, f);
  EXPECT_NEAR(f[2], 0.2, 1e-15);
}

}  // namespace
