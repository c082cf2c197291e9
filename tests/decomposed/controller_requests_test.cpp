// What the controllers ask of the decomposed engine during a run: the
// HVDC link limiter, which rewrites the control modes of its link, has the
// link's Jacobian block renewed at the next pass, and nothing else.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "components/builtin_controllers.hpp"
#include "components/dctl.hpp"
#include "components/dctl_model.hpp"
#include "components/twop.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "engine_run_support.hpp"
#include "support/test_support.hpp"

using dectest::EngineRun;
using dectest::lines_of;

namespace {

using testsupport::contains;

// The limiter has no place in the dispatchers' lists: controller 1 is given
// it as a one-routine entry that forwards its updates.
extern "C" void hvdc_lim_entry(const int32_t* no, const char*, const int32_t* mode, const char*, const char*,
                               double* w, const int32_t*, int32_t*, char*, int32_t*, char*, const double*, double*,
                               size_t, size_t, size_t, size_t, size_t) {
  if (*mode == 5) UPD_W_DCTL_HVDC_LIM(*no, w);
}

// Controller 1 made the limiter of `link` with `fields`, initialised at the
// load-flow point; undone when the object goes.
class LimiterEntry {
 public:
  explicit LimiterEntry(const std::vector<std::string>& fields) {
    std::vector<fchar<20>> f;
    for (const std::string& s : fields) f.push_back(make_fchar<20>(s));
    std::vector<char> names(100 * 10, ' ');
    std::int32_t nbw = 0;
    NBDCTL = 1;
    DCTLMODEL[1] = make_fchar<20>("HVDC_LIM");
    DCTLNAME[1] = make_fchar<20>("LIM");
    DCTLON[1] = 1;
    ADWDCTL[1] = 1;
    DEF_EQ_DCTL_HVDC_LIM(1, DCTLNAME[1], f, &WDCTL[1], nbw, names.data());
    ADWDCTL[2] = 1 + nbw;
    INI_STAT_DCTL_HVDC_LIM(1, &WDCTL[1]);
    DCTLPTR[1] = hvdc_lim_entry;
  }
  ~LimiterEntry() {
    DCTLPTR[1] = nullptr;
    NBDCTL = 0;
  }
};

}  // namespace

// A fault at the rectifier's bus A (alpha0 near 60 degrees, so that the
// link still has a solution at the faulted voltage): at the first update
// after it the measured voltage lies below the lagged one times cos alpha
// and the limiter shuts the link down. With fixed backward-Euler steps the
// step after the fault's renews nothing by itself, so its first iteration
// shows what the request renewed: one unit block, the link's, and no
// network factorisation. Blocked, the link carries no current. Cleared at
// 1.5 s, the voltages rise above the lagged ones kept at the shut-down and
// the link is back in operation, again with its block alone renewed, and
// its current returns to the set point.
TEST(ControllerRequests, LimiterRenewsItsLinkBlockOnly) {
  EngineRun run(inttest::data_file("three_bus_sync.dat") +
                "TWOP HVDC_LCC HV1 A B S 0. 0. -100. 0. 0. 0. 95. 0.\n"
                "  2 1 1 1 1 150 80 0.5 5 0.5 5 5 0 0.05 0.5 1 1 ;\n");
  if (::testing::Test::HasFatalFailure()) return;
  // Bands wide enough for the ratios and modes never to move.
  const LimiterEntry limiter({"HV1", "0.9", "1.1", "0.02", "0.9", "1.1", "0.02", "0", "90", "0", "90", "0", "1000",
                              "100", "100", "1", "0.05", "1"});
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << run.log();
  const std::string fixed_steps = "0.0 CONTINUE SOLVER BE 0.002 0.002 0. ALL\n";
  ASSERT_EQ(run.start(fixed_steps + "1.0 FAULT BUS A 0. 400.\n1.5 CLEAR BUS A\n2.0 STOP\n", 1.2), 112) << run.log();
  const auto state = [](std::int32_t s) { return TWOP_mp_XTWOP_H[3][TWOP_mp_ADXTWOP[1] + s - 1]; };
  EXPECT_EQ(TWOP_mp_PRMTWOP[TWOP_mp_ADPRMTWOP[1] + 1], 3.0);  // rec_ctl: blocked
  EXPECT_NEAR(state(8), 0.0, 1e-9);                           // Id (kA)
  EXPECT_NEAR(state(14), 0.0, 1e-6);                          // P1 (MW)
  ASSERT_EQ(run.resume(), 0) << run.log();

  const std::vector<std::string> trace = lines_of(run.trace());
  const std::string name = std::string(17, ' ') + fpad("HV1", 20);
  for (const std::string& action :
       {" DEL DCTL: HVDC " + name + " SHUT DOWN", " DEL DCTL HVDC " + name + " BACK IN OPERATION"}) {
    SCOPED_TRACE(action);
    // The action's line, then the first two lines of the step it precedes.
    std::size_t i = 0;
    while (i + 2 < trace.size() && !contains(trace[i], action)) ++i;
    ASSERT_LT(i + 2, trace.size()) << "not on the trace";
    const std::string& net = trace[i + 1];
    const std::string& units = trace[i + 2];
    EXPECT_EQ(net.substr(0, 39), trace[i].substr(0, 13) + " + 0.0020 : net it  0 NET ") << net;
    // No network factorisation: the 13 columns after the mismatch are blank.
    ASSERT_GE(net.size(), 73u);
    EXPECT_EQ(net.substr(60, 13), std::string(13, ' ')) << net;
    ASSERT_GE(units.size(), 73u);
    EXPECT_EQ(units.substr(25, 15), "inj it  0 INJ  ") << units;
    EXPECT_EQ(units.substr(63, 10), "    1  JU ") << units;
  }
  EXPECT_FALSE(contains(run.log(), "Divergence")) << run.log();
  EXPECT_EQ(TWOP_mp_PRMTWOP[TWOP_mp_ADPRMTWOP[1] + 1], 1.0);  // rec_ctl back in current control
  EXPECT_EQ(TWOP_mp_PRMTWOP[TWOP_mp_ADPRMTWOP[1] + 2], 1.0);  // inv_ctl in voltage control
  EXPECT_NEAR(state(8), 0.5, 1e-3);                           // Id back at Idset, 10 lags of Tp later
}
