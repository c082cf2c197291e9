// The network mismatch bus by bus against COMP_NET_MISM system by system:
// the same values to the last bit, with sub-networks and their connections,
// a two-port, branches open at one end, a fault admittance, a solid fault,
// the island speeds in the admittances, and buses taken in any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "core/search.hpp"
#include "decomposed_test_support.hpp"
#include "network/branch.hpp"
#include "network/frequency.hpp"
#include "network/network_equations.hpp"

namespace {

class BusMismatchTest : public comptest::EquipmentTest {
 protected:
  void TearDown() override {
    set_default_settings();
    SETTINGS_mp_ERROR_FLAG = false;
    comptest::EquipmentTest::TearDown();
  }
};

// Every bus of the case, system by system and bus by bus (in reverse
// order), compared entry by entry.
void expect_same_mismatch() {
  std::vector<double> by_system(2 * static_cast<std::size_t>(NBBUS) + 1, 0.0), by_bus(by_system.size(), -1.0);
  for (std::int32_t s = 0; s <= NET_TOPO_mp_NBSUBNET; ++s)
    COMP_NET_MISM(s, by_system.data(), XCOMP.data(), ADXCOMP.data());
  BusMismatch m;
  m.build();
  for (std::int32_t i = 0; i < m.inner_count(); ++i) m.refresh_inner(i);
  for (std::int32_t q = NBBUS; q >= 1; --q) m.evaluate(q, by_bus.data(), XCOMP.data(), ADXCOMP.data());
  for (std::size_t i = 1; i < by_system.size(); ++i)
    EXPECT_EQ(by_bus[i], by_system[i]) << "row " << i << ", bus " << BUS_mp_BUSNAME[(i + 1) / 2].str();
}

TEST_F(BusMismatchTest, SameValuesAsTheSystemEvaluation) {
  struct Case {
    const char* name;
    std::string records;
    const char* faulted;   // a solid fault
    const char* admitted;  // a fault admittance
    const char* opened;    // a branch open at its extremity
  };
  const Case cases[] = {
      {"sub-networks", dectest::subnets_case(), "S2", "B", "LS12"},
      {"two-port", dectest::twoport_case(), "L", "M", "LLB"},
      {"ten buses", inttest::data_file("ten_bus.dat"), "H3", "H2", "L12"},
  };
  for (const Case& k : cases) {
    for (const bool speeds : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (speeds ? ", island speeds" : ""));
      dectest::StartedCase c;
      ASSERT_NO_FATAL_FAILURE(dectest::start_case(c, k.records));
      // Some voltage and state away from the initial point.
      for (std::int32_t q = 1; q <= NBBUS; ++q) VOLTAGE_mp_VX[q] *= 1.0 + 1e-3 * q;
      for (std::size_t j = 1; j < XCOMP.size(); ++j) XCOMP[j] *= 1.0 + 1e-4 * static_cast<double>(j % 7);
      NET_FREQ_UPD = speeds;
      for (std::int32_t i = 1; i <= ISLAND_mp_NBISL; ++i) FREQUENCY_mp_OMEGACOI[3][i] = 1.0 + 0.01 * i;
      expect_same_mismatch();

      const std::int32_t f = searn(k.faulted), a = searn(k.admitted), br = searb(k.opened);
      ASSERT_GT(f * a * br, 0);
      YFAULT[f] = MAXFAULT;
      GFAULT[a] = 0.5;
      BFAULT[a] = -3.0;
      YFAULT[a] = 3.0;
      BRANCH_mp_BRABR_EXTR[br] = 0;
      expect_same_mismatch();
      BRANCH_mp_BRABR_EXTR[br] = 1;
      BRANCH_mp_BRABR_ORIG[br] = 0;
      expect_same_mismatch();
      YFAULT[f] = YFAULT[a] = GFAULT[a] = BFAULT[a] = 0.0;
      BRANCH_mp_BRABR_ORIG[br] = 1;
      NET_FREQ_UPD = 0;
      set_omegacoi(1.0);
    }
  }
}

}  // namespace
