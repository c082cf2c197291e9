// The controllers of the four-bus fixture grouped by what their updates
// share: a branch (its ratio, phase, breakers or flow), a unit, a shunt, a
// sub-network's latency flags, the end flag; each group in record order,
// the groups in the order of their first controllers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/dctl_groups.hpp"
#include "controller_test_support.hpp"

namespace {

using Groups = std::vector<std::vector<std::int32_t>>;

Groups groups_of(const ControllerGroups& g) {
  Groups out;
  for (std::int32_t k = 0; k < g.count(); ++k) out.emplace_back(g.group(k).begin(), g.group(k).end());
  return out;
}

class ControllerGroupsTest : public ctltest::ControllerTest {};

// T3 beside T2 from B to C: SC has two connection transformers.
const std::string t3 = "TRFO T3 B C 0 0.5 10. 0. 100. 200. 0 0 0 0 0 1 ;\n";
const std::string ltc_t2 = "DCTL LTC TA T2 C 1 90 110 21 0.01 30 10 ;\n";

}  // namespace

TEST_F(ControllerGroupsTest, ControllersSharingEquipmentShareAGroup) {
  struct Case {
    const char* what;
    std::string records;
    Groups groups;
  };
  const Case cases[] = {
      {"two tap changers of one transformer", ltc_t2 + "DCTL LTC2 TB T2 C 1 90 110 21 0.01 0.99 30 10 ;\n", {{1, 2}}},
      {"a tap changer and the protection of its transformer", ltc_t2 + "DCTL line_prot P 1.2 2 L1 T2 ;\n", {{1, 2}}},
      {"a protection of another branch", ltc_t2 + "DCTL line_prot P 1.2 1 L1 ;\n", {{1}, {2}}},
      {"a phase shifter and the protection of the branch it watches",
       "DCTL line_prot P 1.2 1 L1 ;\nDCTL PST PS T1 L1 1 -30 30 61 0.05 30 10 ;\n", {{1, 2}}},
      {"tap changers of two connections of one sub-network",
       t3 + ltc_t2 + "DCTL OLTC2 TB T3 C 1 90 110 21 0.01 0.99 30 10 0 0 1 1 ;\n", {{1, 2}}},
      {"a tap changer outside any sub-network",
       ltc_t2 + "DCTL LTCINV TB T1 A 1 90 110 21 0.01 1.0 20 5 ;\n", {{1}, {2}}},
      {"two protections of one machine, a chain through the protections of T2",
       "DCTL UVPROT U1 G G1 0.5 1. ;\n" + ltc_t2 + "DCTL UVPROT U2 A G1 0.5 1. ;\nDCTL line_prot P 1.2 1 T2 ;\n",
       {{1, 3}, {2, 4}}},
      {"a monitor raising the end flag and the report that reads it",
       "DCTL SIM_MINMAXVOLT MV 0.5 1.5 0. 1. ;\nDCTL RT R 1. ;\nDCTL VOLT_VAR VV 1. 3 ;\n", {{1, 3}, {2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(start(c.records)) << log_.text();
    ControllerGroups g;
    group_controllers(g);
    EXPECT_EQ(groups_of(g), c.groups);
    TearDown();
  }
}
