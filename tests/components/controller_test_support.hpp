// The discrete controllers on the four-bus fixture three_bus_ctl.dat (G, A,
// B, C; T1 from G to A, T2 from B to C, C alone in the sub-network SC whose
// connection is T2): the start-up chain, the controllers' initialisation,
// updates at chosen times with chosen voltages, and the two traces.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "component_test_support.hpp"
#include "components/dctl.hpp"
#include "core/fileio.hpp"
#include "core/search.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "core/units.hpp"
#include "network/voltage.hpp"
#include "support/log_capture.hpp"
#include "support/test_support.hpp"

namespace ctltest {

inline std::string fixture(const std::string& extra) { return nettest::data_file("three_bus_ctl.dat") + extra; }

class ControllerTest : public comptest::EquipmentTest {
 protected:
  void TearDown() override {
    if (SETTINGS_mp_DISP_DISC) fio::close(UNITS_mp_DISC);
    if (SETTINGS_mp_DISP_CONT) fio::close(UNITS_mp_OUT);
    SETTINGS_mp_DISP_DISC = SETTINGS_mp_DISP_CONT = 0;
    SIMTIME_mp_T_H[3] = 0.0;
    comptest::EquipmentTest::TearDown();
  }

  // Reads the fixture with `records` appended and initialises the
  // controllers; false (the log in the test's failure) when anything is
  // refused.
  bool start(const std::string& records) {
    comptest::start_up(log_, fixture(records));
    if (SETTINGS_mp_ERROR_FLAG) return false;
    INI_STAT_DCTL();
    return !SETTINGS_mp_ERROR_FLAG;
  }

  void open_traces() {
    UNITS_mp_DISC = fio::open((log_.dir() / "disc.trace").string(), fio::Status::Replace, fio::Action::Write);
    UNITS_mp_OUT = fio::open((log_.dir() / "cont.trace").string(), fio::Status::Replace, fio::Action::Write);
    SETTINGS_mp_DISP_DISC = SETTINGS_mp_DISP_CONT = 1;
  }
  std::string disc() {
    fio::flush(UNITS_mp_DISC);
    return testsupport::read_file(log_.dir() / "disc.trace");
  }
  std::string cont() {
    fio::flush(UNITS_mp_OUT);
    return testsupport::read_file(log_.dir() / "cont.trace");
  }

  // Working variable `slot` of controller c.
  static double& w(std::int32_t c, std::int32_t slot) { return WDCTL[ADWDCTL[c] + slot - 1]; }

  // One update of controller c at time t (s), a pass of its own.
  static void update(std::int32_t c, double t) {
    SIMTIME_mp_T_H[3] = t;
    BEGIN_DCTL_PASS();
    UPD_W_DCTL(c);
  }

  // Sets both voltage pairs of bus b to magnitude v, keeping the angle, as
  // after an accepted step.
  static void set_voltage(std::int32_t b, double v) {
    const double a = std::atan2(VOLTAGE_mp_VY[b], VOLTAGE_mp_VX[b]);
    VOLTAGE_mp_VX[b] = VOLTAGE_mp_VX_H[b] = v * std::cos(a);
    VOLTAGE_mp_VY[b] = VOLTAGE_mp_VY_H[b] = v * std::sin(a);
  }

  testsupport::LogCapture log_;
};

using testsupport::contains;

// n right-aligned in w columns, as the count in a refusal line.
inline std::string I(std::size_t n, int w) {
  const std::string s = std::to_string(n);
  return std::string(static_cast<std::size_t>(w) > s.size() ? w - s.size() : 0, ' ') + s;
}

}  // namespace ctltest
