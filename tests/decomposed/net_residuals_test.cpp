// The residuals that open a pass of the decomposed engine: bus flags exactly
// above the network tolerance (none under $FULL_UPDATE), the raw residuals
// kept as the newest history column and the discretised ones against them,
// latent systems and units, the two-ports, and NaN reports whether or not
// the continuous trace is on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/search.hpp"
#include "decomposed/engine_support.hpp"
#include "decomposed_test_support.hpp"
#include "network/network_equations.hpp"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

class NetResiduals : public comptest::EquipmentTest {
 protected:
  void start(const std::string& records) {
    ASSERT_NO_FATAL_FAILURE(dectest::start_case(c_, records));
    std::fill(FCOMP.begin(), FCOMP.end(), 0.0);
  }
  void TearDown() override {
    set_default_settings();
    SETTINGS_mp_ERROR_FLAG = false;
    comptest::EquipmentTest::TearDown();
  }
  // Largest mismatch of bus b as the network equations give it now.
  static double bus_mismatch(std::int32_t b) {
    std::vector<double> f(NETMISM.size());
    COMP_NET_MISM(NET_TOPO_mp_BUSSUBNET[b], f.data(), XCOMP.data(), ADXCOMP.data());
    return std::max(std::abs(f[2 * b - 1]), std::abs(f[2 * b]));
  }
  dectest::StartedCase c_;
};

// A voltage step at L upsets L and its neighbours; with NETTOL set to L's
// own mismatch, L is not flagged (equal is not above) but a bus above it is.
TEST_F(NetResiduals, BusFlagsExactlyAboveTheTolerance) {
  ASSERT_NO_FATAL_FAILURE(start(dectest::twoport_case()));
  const std::int32_t l = searn("L"), m = searn("M"), g = searn("G");
  VOLTAGE_mp_VX[l] += 0.02;
  const double at_l = bus_mismatch(l), at_m = bus_mismatch(m);
  ASSERT_GT(at_l, at_m);
  ASSERT_GT(at_m, 1e-6);

  NETTOL = at_m;
  PAR_NET_RESIDUALS();
  EXPECT_TRUE(BUSJACUPD[l]);
  EXPECT_FALSE(BUSJACUPD[m]);
  EXPECT_FALSE(BUSJACUPD[g]);
  EXPECT_EQ(SUBNETMISM[0], at_l);

  std::fill(BUSJACUPD.begin(), BUSJACUPD.end(), 0);
  NETTOL = 1e-12;
  FULL_UPDATE = 1;
  PAR_NET_RESIDUALS();
  for (std::int32_t b = 1; b <= NBBUS; ++b) EXPECT_FALSE(BUSJACUPD[b]) << b;
}

// At the accepted point the raw residuals become the newest history column;
// by the trapezoidal rule each differential residual is then twice its raw
// value (f plus the same f of the history), each algebraic one its raw
// value. A latent unit is not evaluated: zeros throughout.
TEST_F(NetResiduals, HistoryColumnAndDiscretisedResiduals) {
  ASSERT_NO_FATAL_FAILURE(start(dectest::subnets_case()));
  INT_SCHEME.assign("TR");
  set_integration_formula();
  const std::int32_t g3 = searm("G3"), ld = SYNC_mp_NBSYNC + SEARCH_MOD_mp_SEARI("LD"),
                     ad = SYNC_mp_NBSYNC + SEARCH_MOD_mp_SEARI("AD");
  for (std::int32_t b = 1; b <= NBBUS; ++b) VOLTAGE_mp_VY[b] += 0.01;  // residuals away from zero
  INJACTIVE[ad] = 0;
  for (std::int32_t j = 0; j < nx_of(ad); ++j) FINJ_H[3][UDIM_mp_ADXINJ[ad - SYNC_mp_NBSYNC] + j] = 7.0;
  NBRESEVAL = 0;
  PAR_NET_RESIDUALS();
  EXPECT_EQ(NBRESEVAL, NB_INJECTIONS - 2);  // all but the latent AD and the VFAULT injector out of service

  auto check = [](std::int32_t u, const double* raw, const std::int32_t* eqtyp) {
    bool some_differential = false;
    for (std::int32_t j = 0; j < nx_of(u); ++j) {
      const double f = FCOMP[ADXCOMP[u] + j];
      if (eqtyp[j] > 0) {
        some_differential = true;
        EXPECT_NEAR(f, 2.0 * raw[j], 1e-12 * std::max(1.0, std::abs(f))) << u << " eq " << j + 1;
      } else {
        EXPECT_EQ(f, raw[j]) << u << " eq " << j + 1;
      }
    }
    EXPECT_TRUE(some_differential) << u;
    EXPECT_EQ(MAXCOMPMISM[u], decomp::largest_abs(FCOMP.data(), ADXCOMP[u], ADXCOMP[u + 1] - 1));
    EXPECT_GT(MAXCOMPMISM[u], 0.0) << u;
  };
  check(g3, &FSYNC_H[3][ADXSYNC[g3]], &EQTYPSYNC[ADXSYNC[g3]]);
  const std::int32_t i = ld - SYNC_mp_NBSYNC;
  check(ld, &FINJ_H[3][UDIM_mp_ADXINJ[i]], &EQTYPINJ[UDIM_mp_ADXINJ[i]]);
  for (std::int32_t j = 0; j < nx_of(ad); ++j) {
    EXPECT_EQ(FCOMP[ADXCOMP[ad] + j], 0.0);
    EXPECT_EQ(FINJ_H[3][UDIM_mp_ADXINJ[ad - SYNC_mp_NBSYNC] + j], 0.0);
  }
  EXPECT_EQ(MAXCOMPMISM[ad], 0.0);
}

// A latent network system is skipped whole: its mismatch entries, its
// units' slices and its SUBNETMISM entry keep what they held.
TEST_F(NetResiduals, LatentSystemIsSkipped) {
  ASSERT_NO_FATAL_FAILURE(start(dectest::subnets_case()));
  const std::int32_t s = searsubnet("SN2"), ad = SYNC_mp_NBSYNC + SEARCH_MOD_mp_SEARI("AD");
  std::fill(NETMISM.begin(), NETMISM.end(), 3.0);
  SUBNETMISM[s] = 0.0;
  SUBNETACTIVE[s] = 0;
  PAR_NET_RESIDUALS();
  for (std::int32_t k = 2 * SUBNETPTR[s] - 1; k <= 2 * SUBNETPTR[s + 1] - 2; ++k) EXPECT_EQ(NETMISM[k], 3.0);
  EXPECT_NE(NETMISM[1], 3.0);
  EXPECT_EQ(SUBNETMISM[s], 0.0);
  for (std::int32_t j = 0; j < nx_of(ad); ++j) EXPECT_EQ(FCOMP[ADXCOMP[ad] + j], 0.0);
}

// NaN in a bus's mismatch (both entries) and in a unit's residuals: one
// line per entry naming the system, bus or unit and equation, and the error
// flag, with the continuous trace off.
TEST_F(NetResiduals, NaNsAreReportedWithTheTraceOff) {
  ASSERT_NO_FATAL_FAILURE(start(dectest::subnets_case()));
  ASSERT_FALSE(SETTINGS_mp_DISP_CONT);
  const std::int32_t d2 = searn("D2"), ld = SYNC_mp_NBSYNC + SEARCH_MOD_mp_SEARI("LD");
  VOLTAGE_mp_VX[d2] = nan;
  XCOMP[ADXCOMP[ld] + 2] = nan;  // the restoring load's third state
  SIMTIME_mp_T_H[3] = 0.25;
  PAR_NET_RESIDUALS();
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  const std::string log = c_.log.text();
  const std::string line = "\nt =    0.2500--- MISM NaN in DN: SN2 BUS: D2\n";
  const std::size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(line, first + 1), std::string::npos) << log;
  EXPECT_NE(log.find("\nt =    0.2500--- DERIV NaN: INJ LD eq:   "), std::string::npos) << log;
}

// Two-ports at the opening: their raw residuals kept in FTWOP_H's newest
// column, the discretised ones in FCOMP, and MAXCOMPMISM.
TEST_F(NetResiduals, TwoPortOpeningResiduals) {
  ASSERT_NO_FATAL_FAILURE(start(dectest::twoport_case()));
  for (std::int32_t b = 1; b <= NBBUS; ++b) VOLTAGE_mp_VY[b] += 0.01;
  INT_SCHEME.assign("TR");
  set_integration_formula();
  opening_twoport_residuals();
  const std::int32_t u = NB_INJECTIONS + 1;
  bool moved = false;
  for (std::int32_t j = 0; j < nx_of(u); ++j) {
    const double raw = FTWOP_H[3][TWOP_mp_ADXTWOP[1] + j];
    moved = moved || raw != 0.0;
    const double expect = EQTYPTWOP[TWOP_mp_ADXTWOP[1] + j] > 0 ? 2.0 * raw : raw;
    EXPECT_NEAR(FCOMP[ADXCOMP[u] + j], expect, 1e-12) << j;
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(MAXCOMPMISM[u], decomp::largest_abs(FCOMP.data(), ADXCOMP[u], ADXCOMP[u + 1] - 1));
}

}  // namespace
