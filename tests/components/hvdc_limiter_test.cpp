// The limiter and tap control HVDC_LIM of a line-commutated link, through
// its routines (no dispatcher list names it), on an HVDC_LCC link HV1 from A
// to B of the three-bus case (two-ports take no sub-networks), with the
// link's accepted states set by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "components/builtin_controllers.hpp"
#include "components/dctl.hpp"
#include "components/twop.hpp"
#include "controller_test_support.hpp"

using ctltest::contains;

namespace {

const std::string link_record =
    "TWOP HVDC_LCC HV1 A B S 0. 0. -100. 0. 0. 0. 95. 0.\n"
    "  2 1 1 1 1 80 80 0.5 5 0.5 5 5 0 0.05 0.5 1 1 ;\n";

// nr min max step, ni min max step, alpha band, gamma band (deg), Vdc band
// (kV), delays, minimum alpha, current margin, minimum gamma.
const std::vector<std::string> limiter_fields = {"HV1", "0.9", "1.04", "0.02", "0.9", "1.1", "0.02", "10", "20",
                                                 "15", "30", "90", "110", "1", "1", "5", "0.05", "12"};

class HvdcLimiter : public ctltest::ControllerTest {
 protected:
  void SetUp() override {
    comptest::start_up(log_, comptest::three_bus(link_record));
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();
    open_traces();
    // No decomposed run in progress (an earlier test may have left the
    // engine's flags allocated): a Jacobian request is a whole one.
    DCTL_UNIT_JACUPD = {};
  }

  // Defines the limiter from `fields` into w; the error flag tells the outcome.
  void define(const std::vector<std::string>& fields) {
    std::vector<fchar<20>> f;
    for (const std::string& s : fields) f.push_back(make_fchar<20>(s));
    std::vector<char> names(100 * 10, ' ');
    nbw_ = 0;
    DEF_EQ_DCTL_HVDC_LIM(1, make_fchar<20>("LIM"), f, w_, nbw_, names.data());
  }
  void at(double t) {
    SIMTIME_mp_T_H[3] = t;
    UPD_W_DCTL_HVDC_LIM(1, w_);
  }
  static double& x(std::int32_t s) { return TWOP_mp_XTWOP_H[3][TWOP_mp_ADXTWOP[1] + s - 1]; }
  static double& prm(std::int32_t p) { return TWOP_mp_PRMTWOP[TWOP_mp_ADPRMTWOP[1] + p - 1]; }

  double w_[100] = {};
  std::int32_t nbw_ = 0;
};

const std::string name20 = fpad("HV1", 20);

}  // namespace

// A rectifier voltage exactly at the lagged V1 cos(alpha) shuts the link
// down (both modes 3, a fresh Jacobian requested); both voltages back above
// the lagged ones kept at shut-down restart it with the saved rectifier
// mode and the inverter in voltage control.
TEST_F(HvdcLimiter, ShutDownAndRestart) {
  define(limiter_fields);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();
  EXPECT_EQ(nbw_, 26);
  INI_STAT_DCTL_HVDC_LIM(1, w_);
  prm(2) = 2.0;  // constant power
  prm(3) = 2.0;  // gamma control
  const double v1f = x(19), v2f = x(21);
  x(18) = x(19) * std::cos(x(6));
  at(1.0);
  EXPECT_EQ(prm(2), 3.0);
  EXPECT_EQ(prm(3), 3.0);
  EXPECT_EQ(w_[22], 0.0);
  EXPECT_TRUE(END_DCTL_PASS());
  const std::string down = "t =    1.0000 DEL DCTL: HVDC " + std::string(17, ' ') + name20 + " SHUT DOWN\n";
  EXPECT_EQ(disc(), down);
  EXPECT_EQ(cont(), down);

  x(18) = v1f;  // not above the kept value: still down
  at(1.5);
  EXPECT_EQ(prm(2), 3.0);
  x(18) = v1f * 1.01;
  x(20) = v2f * 1.01;
  at(2.0);
  EXPECT_EQ(prm(2), 2.0);
  EXPECT_EQ(prm(3), 1.0);
  EXPECT_TRUE(END_DCTL_PASS());
  EXPECT_EQ(disc(), down + "t =    2.0000 DEL DCTL HVDC " + std::string(17, ' ') + name20 + " BACK IN OPERATION\n");
}

// alpha above its band with a delay of 1 s: nr rises at the first update
// more than 1 - 0.001 s after the timer started, then once a second, up to
// its maximum.
TEST_F(HvdcLimiter, RectifierRatioOnTheFiringAngle) {
  define(limiter_fields);
  INI_STAT_DCTL_HVDC_LIM(1, w_);
  ASSERT_GT(x(6) * 180.0 / 3.141592653589793, 20.0);  // the initial alpha lies above the band
  std::vector<double> rises;
  double nr = prm(16);
  for (int k = 0; k <= 1000; ++k) {
    at(2.0 + k / 100.0);
    if (prm(16) != nr) rises.push_back(2.0 + k / 100.0), nr = prm(16);
  }
  EXPECT_EQ(rises, (std::vector<double>{3.0, 4.0}));
  EXPECT_NEAR(prm(16), 1.04, 1e-12);
  EXPECT_TRUE(contains(disc(), "t =    3.0000 DEL DCTL HVDC " + std::string(17, ' ') + name20 +
                                   " LTC RECTIF: ALPHA CTL    N  1.000  1.020\n"))
      << disc();
  EXPECT_FALSE(END_DCTL_PASS());  // ratio steps ask for no fresh Jacobian
  double obs[2];
  EVAL_OBS_DCTL_HVDC_LIM(1, 0.0, w_, obs);
  EXPECT_EQ(obs[0], prm(16));
  EXPECT_EQ(obs[1], prm(17));
}

// Below the minimum firing angle the rectifier holds alphamin and the
// inverter takes the current control at Id less the margin.
TEST_F(HvdcLimiter, MinimumFiringAngle) {
  define(limiter_fields);
  INI_STAT_DCTL_HVDC_LIM(1, w_);
  x(6) = 4.0 * 3.141592653589793 / 180.0;
  at(1.0);
  EXPECT_EQ(prm(2), -1.0);
  EXPECT_EQ(prm(3), -1.0);
  EXPECT_NEAR(prm(32), 5.0 * 3.141592653589793 / 180.0, 1e-8);
  EXPECT_NEAR(prm(33), x(8) - 0.05, 1e-12);
  EXPECT_TRUE(contains(disc(), " ALPHA LOWER LIMITED TO  5.000 deg\n")) << disc();
  EXPECT_TRUE(contains(disc(), " Id REDUCED TO  0.450 kA\n")) << disc();
}

TEST_F(HvdcLimiter, RefusedRecords) {
  std::vector<std::string> short_fields = limiter_fields;
  short_fields.pop_back();
  define(short_fields);
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_TRUE(contains(log_.text(), "\nHVDC_LIM " + fpad("LIM", 20) + " has  17 fields instead of 18\n"))
      << log_.text();
  SETTINGS_mp_ERROR_FLAG = false;

  std::vector<std::string> unknown = limiter_fields;
  unknown[0] = "HV9";
  define(unknown);
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_TRUE(contains(log_.text(), "\nHVDC_LIM " + fpad("LIM", 20) + " involves an unknown HVDC link " +
                                        fpad("HV9", 20) + "\n"))
      << log_.text();
  EXPECT_FALSE(contains(log_.text(), "STOP CALL")) << log_.text();
}
