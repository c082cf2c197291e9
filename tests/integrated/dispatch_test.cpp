// Parameter ramps as the integrated engine applies them at the end time of
// each step, and the dispatch of the component operations by kind tag.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "components/dctl.hpp"
#include "events/chgprm.hpp"
#include "integrated_test_support.hpp"

using testsupport::LogCapture;

namespace {

void add_ramp(char kind, std::int32_t iprm, double t0, double t1, double v0, double v1) {
  ++NBCHGPRM;
  CHGPRM_TYPE.push_back(make_fchar<1>(std::string(1, kind)));
  CHGPRM_IPRM.push_back(iprm);
  CHGPRM_T0.push_back(t0);
  CHGPRM_T1.push_back(t1);
  CHGPRM_V0.push_back(v0);
  CHGPRM_V1.push_back(v1);
  CHGPRM_DONE.push_back(0);
}

}  // namespace

// A ramp 1 -> 3 over 2 s from t = 1 (an exciter parameter), two ramps on
// one injector parameter, the later winning, and a zero-length ramp (a
// controller working variable) created at t = 2 as its event applies; each
// evaluated at successive step ends.
TEST(IntegratedRamps, ValuesAtStepEnds) {
  const double saved_exc = SYNC_mp_PRMEXC[7], saved_w = WDCTL[3], saved_inj = UDIM_mp_PRMINJ[5];
  CHGPRM_mp_RESET();
  add_ramp('e', 7, 1.0, 3.0, 1.0, 3.0);
  add_ramp('i', 5, 0.0, 4.0, 0.0, 4.0);
  add_ramp('i', 5, 0.0, 4.0, 10.0, 14.0);
  SYNC_mp_PRMEXC[7] = 1.0;
  WDCTL[3] = -1.0;

  struct Case {
    double t, exc, w, inj;
    bool done_exc;
  } cases[] = {
      {1.5, 1.5, -1.0, 11.5, false},
      {2.001, 2.001, 5.0, 12.001, false},
      {3.0, 3.0, 5.0, 13.0, true},
      {3.5, 3.0, 5.0, 13.5, true},
  };
  for (const Case& c : cases) {
    if (c.t > 2.0 && NBCHGPRM == 3) add_ramp('d', 3, 2.0, 2.0, -1.0, 5.0);
    UPDATE_PRM(c.t);
    EXPECT_NEAR(SYNC_mp_PRMEXC[7], c.exc, 1e-12) << c.t;
    EXPECT_DOUBLE_EQ(WDCTL[3], c.w) << c.t;
    EXPECT_NEAR(UDIM_mp_PRMINJ[5], c.inj, 1e-12) << c.t;
    EXPECT_EQ(CHGPRM_DONE[1] != 0, c.done_exc) << c.t;
    if (NBCHGPRM == 4) {
      EXPECT_TRUE(CHGPRM_DONE[4]) << c.t;
    }
  }
  // Finished ramps no longer write.
  SYNC_mp_PRMEXC[7] = 9.0;
  UPDATE_PRM(5.0);
  EXPECT_EQ(SYNC_mp_PRMEXC[7], 9.0);

  CHGPRM_mp_RESET();
  SYNC_mp_PRMEXC[7] = saved_exc, WDCTL[3] = saved_w, UDIM_mp_PRMINJ[5] = saved_inj;
}

// Each wrapper reaches the machine routine for "SYNC", the injector routine
// (with the injection turned into the injector number) for "UDIM", and
// nothing for another tag.
using IntegratedDispatch = comptest::EquipmentTest;

TEST_F(IntegratedDispatch, ByKindTag) {
  LogCapture log;
  ASSERT_NO_FATAL_FAILURE(inttest::build_case(log, inttest::five_bus()));
  const std::int32_t k = SYNC_mp_NBSYNC + 1, bus = INJ_mp_BUS_INJ[k];
  ASSERT_EQ(INJTYPE[k], "UDIM");
  const double vx = VOLTAGE_mp_VX[bus] * 0.97, vy = VOLTAGE_mp_VY[bus] + 0.01, t = 0.5;
  const std::int32_t n = inj_block_size(1);
  std::vector<double> x(&XINJ_H[3][UDIM_mp_ADXINJ[1]], &XINJ_H[3][UDIM_mp_ADXINJ[2]]);
  x[2] *= 1.1;

  std::vector<double> f(n, 7.0), f_direct(n, 7.0);
  EVAL_F(k, bus, INJTYPE[k], t, vx, vy, x.data(), f.data());
  EVAL_F_INJ(1, t, bus, vx, vy, x.data(), f_direct.data());
  EXPECT_EQ(f, f_direct);
  const double b[4] = {0, 0.1, 0.2, 0.3}, a[4] = {0, 0.4, 0.5, 0.6};
  ALG_F(k, INJTYPE[k], 0.01, -1.5, b, a, x.data(), f.data());
  ALG_F_INJ(1, 0.01, -1.5, b, a, x.data(), f_direct.data());
  EXPECT_EQ(f, f_direct);
  std::vector<double> A(n * n, 0.0), A_direct(n * n, 0.0), B(2 * n), B_direct(2 * n);
  EVAL_A(k, INJTYPE[k], t, bus, vx, vy, x.data(), n, n, A.data());
  ALG_A(k, INJTYPE[k], 0.01, -1.5, n, n, A.data());
  EVAL_A_INJ(1, t, bus, vx, vy, x.data(), n, n, A_direct.data());
  ALG_A_INJ(1, 0.01, -1.5, n, n, A_direct.data());
  EXPECT_EQ(A, A_direct);
  EVAL_B(k, INJTYPE[k], t, bus, vx, vy, x.data(), B.data(), B.data() + n);
  EVAL_B_INJ(1, t, bus, vx, vy, x.data(), B_direct.data(), B_direct.data() + n);
  EXPECT_EQ(B, B_direct);

  const std::int32_t m = 1, nm = sync_block_size(m), gbus = INJ_mp_BUS_INJ[m];
  std::vector<double> xm(&XSYNC_H[3][ADXSYNC[1]], &XSYNC_H[3][ADXSYNC[2]]);
  std::vector<double> fm(nm), fm_direct(nm);
  EVAL_F(m, gbus, INJTYPE[m], t, vx, vy, xm.data(), fm.data());
  EVAL_F_SYNC(m, t, vx, vy, xm.data(), fm_direct.data());
  EXPECT_EQ(fm, fm_direct);

  const fchar<4> other = make_fchar<4>("TWOP");
  std::vector<double> untouched(n, 7.0), g(n, 7.0), Ag(n * n, 7.0), Bg(2 * n, 7.0);
  EVAL_F(k, bus, other, t, vx, vy, x.data(), g.data());
  ALG_F(k, other, 0.01, -1.5, b, a, x.data(), g.data());
  EVAL_A(k, other, t, bus, vx, vy, x.data(), n, n, Ag.data());
  ALG_A(k, other, 0.01, -1.5, n, n, Ag.data());
  EVAL_B(k, other, t, bus, vx, vy, x.data(), Bg.data(), Bg.data() + n);
  EXPECT_EQ(g, untouched);
  EXPECT_EQ(Ag, std::vector<double>(n * n, 7.0));
  EXPECT_EQ(Bg, std::vector<double>(2 * n, 7.0));
}
