// Name lookups: the first match of a scan from the lowest index, whatever
// the hash index behind them has seen of the tables.
#include <gtest/gtest.h>

#include <string>

#include "core/search.hpp"
#include "events/disturb.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/load.hpp"
#include "network/net_topo.hpp"
#include "network/shunt.hpp"

namespace {

// Refills the bus table as a reader does, telling the lookups.
void set_buses(std::initializer_list<const char*> names) {
  NBBUS = 0;
  for (const char* n : names) BUS_mp_BUSNAME[++NBBUS].assign(n);
  search_index_changed(SearchTable::bus);
}

}  // namespace

TEST(Search, BusLookups) {
  set_buses({"A", "B", "A", "LONGNAME_18_CHARSX"});
  struct Case {
    std::string name;
    std::int32_t found;
  } cases[] = {
      {"A", 1},  {"B  ", 2}, {"b", 0}, {"C", 0}, {"LONGNAME_18_CHARSX", 4},
      // A name past 18 characters is no bus, not the bus of its first 18.
      {"LONGNAME_18_CHARSXY", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(searn(c.name), c.found) << c.name;
    std::string padded = fpad(c.name, 20);
    std::int32_t i = -7;
    searn(padded.data(), &i, padded.size());
    EXPECT_EQ(i, c.found) << c.name;
  }

  // Entries appended, renamed in place (with notice) or refilled after a
  // count reset are found where the table now has them.
  BUS_mp_BUSNAME[++NBBUS].assign("E");
  EXPECT_EQ(searn("E"), 5);
  BUS_mp_BUSNAME[1].assign("Z");
  search_index_changed(SearchTable::bus);
  EXPECT_EQ(searn("A"), 3);
  EXPECT_EQ(searn("Z"), 1);
  // A refill without notice is seen: through the lower count, or through
  // the last indexed entry no longer being what the index holds.
  NBBUS = 0;
  EXPECT_EQ(searn("E"), 0);
  BUS_mp_BUSNAME[++NBBUS].assign("Q");
  EXPECT_EQ(searn("Q"), 1);
  BUS_mp_BUSNAME[1].assign("R");
  EXPECT_EQ(searn("R"), 1);
  EXPECT_EQ(searn("Q"), 0);
  // Swapped entries are found at their new place even without notice.
  set_buses({"A", "B"});
  EXPECT_EQ(searn("B"), 2);
  BUS_mp_BUSNAME[1].assign("B");
  BUS_mp_BUSNAME[2].assign("A");
  EXPECT_EQ(searn("B"), 1);
  EXPECT_EQ(searn("A"), 2);
}

TEST(Search, OtherTables) {
  NBBRA = 2;
  BRANCH_mp_BRANAME[1].assign("L1");
  BRANCH_mp_BRANAME[2].assign("TWENTY_CHARACTERS_XX");
  search_index_changed(SearchTable::branch);
  // A longer argument is compared on its first 20 characters.
  EXPECT_EQ(searb("TWENTY_CHARACTERS_XXYY"), 2);
  EXPECT_EQ(searb("L2"), 0);
  NBSHUNT = 1;
  SHUNT_mp_SHUNAME[1].assign("S1");
  search_index_changed(SearchTable::shunt);
  EXPECT_EQ(sears("S1"), 1);
  NBLOAD = 1;
  LOADNAME[1].assign("M_B1");
  search_index_changed(SearchTable::load);
  EXPECT_EQ(searl("M_B1"), 1);
  EXPECT_EQ(searl("M_B2"), 0);

  NET_TOPO_mp_NBSUBNET = 1;
  SUBNETNAME[0].assign("transm");
  SUBNETNAME[1].assign("SN");
  search_index_changed(SearchTable::subnet);
  std::int32_t s = 9;
  searsubnet("transm", &s, 6);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(searsubnet("SN"), 1);
  EXPECT_EQ(searsubnet("XX"), -1);
  NET_TOPO_mp_NBSUBNET = 0;
  EXPECT_EQ(searsubnet("SN"), -1);
}

TEST(Search, FaultedBus) {
  set_buses({"A", "B", "C"});
  for (std::int32_t b = 1; b <= 3; ++b) YFAULT[b] = 0.0;
  DISTURB_mp_VFAULT_INJ_NUM = 0;
  std::int32_t k = -1;
  sear_fault_bus(&k);
  EXPECT_EQ(k, 0);
  YFAULT[3] = 2.0;
  YFAULT[2] = 1e-9;
  EXPECT_EQ(sear_fault_bus(), 2);
  YFAULT[2] = YFAULT[3] = 0.0;
}
