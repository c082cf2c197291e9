// The start-up chain of the equipment on the three-bus fixture, shared by
// the injector, two-port and controller tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "components/dctl.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "run/get_settings.hpp"
#include "run/kalmir.hpp"
#include "core/settings.hpp"
#include "network/connectivity.hpp"
#include "network/net_jacob.hpp"
#include "network/network_readers.hpp"
#include "network/network_test_support.hpp"
#include "network/topology.hpp"
#include "support/log_capture.hpp"

namespace comptest {

// The three-bus case (G 1, A 2, B 3) with machine G1 at G and the records
// `extra` appended.
inline std::string three_bus(const std::string& extra) { return nettest::data_file("three_bus_sync.dat") + extra; }

// Every start-up step from the network to the two-ports' initialisation,
// in the program's order, stopping at the first raised error flag.
inline void start_up(testsupport::LogCapture& log, const std::string& records, bool interactive = false) {
  testsupport::load_records(log, {records}, interactive);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  GET_SETTINGS();
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  run_startup_chain(false);
  // Every record of the fixtures has a reader that takes it.
  EXPECT_EQ(log.text().find("are not known, thus skipped"), std::string::npos) << log.text();
}

// Tests that read equipment leave no injector, two-port or controller
// behind for the tests that follow in the same process.
class EquipmentTest : public testing::Test {
 protected:
  void TearDown() override {
    UDIM_mp_NBINJ = 0;
    NBTWOP = 0;
    NBDCTL = 0;
  }
};

}  // namespace comptest
