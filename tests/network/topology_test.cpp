// Incidence lists, the lists of the network systems, the connection and
// link branches of sub-networks, and the layout of the Jacobian structure.
#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "core/search.hpp"
#include "core/settings.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/net_jacob.hpp"
#include "network/net_topo.hpp"
#include "network/network_equations.hpp"
#include "network/island.hpp"
#include "network/load.hpp"
#include "network/shunt.hpp"
#include "network/topology.hpp"
#include "network/voltage.hpp"
#include "network_test_support.hpp"

using nettest::contains;
using testsupport::LogCapture;

namespace {

// The branch numbers of the list of bus b, in list order.
std::vector<std::int32_t> branches_at(std::int32_t b) {
  std::vector<std::int32_t> out;
  for (std::int32_t e = BRAHEAD[b]; e != 0; e = BRANEXT[e]) out.push_back(BRAENTRY[e]);
  return out;
}

std::vector<std::int32_t> column(const std::int32_t* count, const std::int32_t (*list)[mxbra + 1], std::int32_t s) {
  return {list[s] + 1, list[s] + count[s] + 1};
}

// A transmission network of 400 kV buses T1..T3 and sub-network SN1 of
// 150 kV buses S1, S2 (base 50 MVA), joined by the transformers in `ties`.
std::string subnet_case(const std::string& ties, const std::string& extra = "") {
  std::string s =
      "$S_BASE 100. ;\nFNOM 50. ;\n"
      "BUS T1 400. ;\nBUS T2 400. ;\nBUS T3 400. ;\nBUS S1 150. ;\nBUS S2 150. ;\n"
      "SUBNET SN1 50. S1 S2 ;\n"
      "LINE L12 T1 T2 4. 40. 100. 1000. 1 ;\nLINE L23 T2 T3 4. 40. 100. 1000. 1 ;\n"
      "LINE LS S1 S2 1. 8. 10. 200. 1 ;\n";
  s += ties + extra;
  for (const char* b : {"T1", "T2", "T3", "S1", "S2"}) s += std::string("LFRESV ") + b + " 1. 0. ;\n";
  return s;
}

std::string tie(const std::string& name, const std::string& t, const std::string& s, int breaker = 1) {
  return "TRFO " + name + " " + t + " " + s + " 0 0.5 12. 0. 100. 300. 0 0 0 0 0 " + std::to_string(breaker) + " ;\n";
}

}  // namespace

TEST(Topology, ListsWithoutSubNetworks) {
  LogCapture log;
  nettest::build_case(log, {nettest::data_file("ten_bus.dat") + "LINE LOOP H4 H4 1. 10. 0. 100. 1 ;\n"});
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  const std::int32_t h1 = searn("H1"), h4 = searn("H4"), h3 = searn("H3");
  // Most recent end first; a branch from a bus to itself is there twice.
  EXPECT_EQ(branches_at(h1), (std::vector<std::int32_t>{12, 5, 2, -1}));
  const std::int32_t loop = searb("LOOP");
  EXPECT_EQ(branches_at(h4), (std::vector<std::int32_t>{-loop, loop, -5, -4}));
  // Shunt lists from the highest-numbered shunt of the bus down.
  EXPECT_EQ(SHUNT_mp_ADAD_SHU[h3], sears("C1"));
  EXPECT_EQ(SHUNT_mp_AD_SHU[sears("C1")], 0);

  std::vector<std::int32_t> all(NBBRA);
  for (std::int32_t k = 1; k <= NBBRA; ++k) all[k - 1] = k;
  EXPECT_EQ(column(NBSUBNETBRA, SUBNETBRA, 0), all);
  EXPECT_EQ(SUBNETLINKPTR[1], NBBRA + 1);
  EXPECT_EQ(NBSUBNETCOMP[0], 1);
  EXPECT_EQ(NBDEVBUS[searn("G1")], 1);

  // Structure: 4 entries per bus, then 8 per branch, all in system 0.
  EXPECT_EQ(JAC_PTR[0], 1);
  EXPECT_EQ(NBNZNET, 4 * NBBUS + 8 * NBBRA);
  EXPECT_EQ(JAC_PTR[1], NBNZNET + 1);
  // The machine's block (12 states) adds 12 * 14 + 2 entries after them.
  EXPECT_EQ(NBNZEL - NBNZNET, 12 * 14 + 2);
  const std::int32_t g = searn("G1");
  EXPECT_EQ(JAC_IROW[NBNZEL - 1], 2 * g - 1);
  EXPECT_EQ(JAC_ICOL[NBNZEL - 1], 2 * NBBUS + 1);
  EXPECT_EQ(JAC_IROW[NBNZEL], 2 * g);
  EXPECT_EQ(JAC_ICOL[NBNZEL], 2 * NBBUS + 2);
}

// The integrated scheme: one system holding every entry.
TEST(Topology, IntegratedSchemeOwnsTheWholeList) {
  LogCapture log;
  nettest::build_case(log, {"$SCHEME IN ;\n" + nettest::data_file("ten_bus.dat")});
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  EXPECT_EQ(JAC_PTR[0], 1);
  EXPECT_EQ(JAC_PTR[1], NBNZEL + 1);
  EXPECT_EQ(integrated_state_count(), 12);
}

TEST(Topology, SubNetworkConnectionsAndLinks) {
  struct Case {
    const char* what;
    std::string ties;
    std::vector<std::int32_t> groups;
    std::vector<std::string> links;  // name, origin, extremity
  } cases[] = {
      {"three transmission buses", tie("C1", "T1", "S1") + tie("C2", "T2", "S1") + tie("C3", "T3", "S2"), {1, 2, 3},
       {"SN1_ 1- 2 T1 T2", "SN1_ 1- 3 T1 T3", "SN1_ 2- 3 T2 T3"}},
      {"two at one bus", tie("C1", "T1", "S1") + tie("C2", "T1", "S2") + tie("C3", "T2", "S1"), {1, 1, 3},
       {"SN1_ 1- 3 T1 T2", "SN1_ 2- 3 T1 T2"}},
      {"all at one bus", tie("C1", "T1", "S1") + tie("C2", "T1", "S2") + tie("C3", "T1", "S1"), {1, 1, 1}, {}},
      {"five connections", tie("C1", "T1", "S1") + tie("C2", "T1", "S2") + tie("C3", "T1", "S1") +
                               tie("C4", "T1", "S2") + tie("C5", "T1", "S1"),
       {1, 1, 1, 1, 1}, {}},
  };
  for (const Case& c : cases) {
    LogCapture log;
    nettest::build_case(log, {subnet_case(c.ties)});
    ASSERT_TRUE(contains(log.text(), "No energized island")) << c.what << log.text();
    ASSERT_EQ(NET_TOPO_mp_NBSUBNET, 1) << c.what;
    const std::int32_t n = static_cast<std::int32_t>(c.groups.size());
    ASSERT_EQ(NET_TOPO_mp_NBSUBNETCONN[1], n) << c.what;
    for (std::int32_t i = 1; i <= n; ++i) {
      EXPECT_EQ(CONNGROUP[1][i], c.groups[i - 1]) << c.what << i;
      const std::int32_t k = NET_TOPO_mp_SUBNETCONN[1][i];
      const std::string name = std::string(BRANCH_mp_BRANAME[k].trim());
      EXPECT_EQ(name, std::string(1, 'C') + std::to_string(i)) << c.what;
      EXPECT_EQ(TNBUSCONN[1][i], BRANCH_mp_ORIGIN[k]) << c.what;
    }
    // Links are the last branches and the last of column 0; LS is the only
    // branch of the sub-network.
    const std::int32_t nlinks = static_cast<std::int32_t>(c.links.size());
    const std::int32_t first_link = NBBRA - nlinks + 1;
    for (std::int32_t i = 0; i < nlinks; ++i) {
      const std::int32_t k = first_link + i;
      EXPECT_EQ(std::string(BRANCH_mp_BRANAME[k].trim()) + " " + std::string(BUS_mp_BUSNAME[BRANCH_mp_ORIGIN[k]].trim()) +
                    " " + std::string(BUS_mp_BUSNAME[BRANCH_mp_EXTREM[k]].trim()),
                c.links[i])
          << c.what;
      EXPECT_TRUE(BRANCH_mp_BRATYPE[k] == "link");
      EXPECT_EQ(SUBNETBRA[0][NBSUBNETBRA[0] - nlinks + 1 + i], k);
    }
    EXPECT_EQ(column(NBSUBNETBRA, SUBNETBRA, 1), std::vector<std::int32_t>{searb("LS")}) << c.what;
    // Column 0: L12, L23, the connections, the links.
    EXPECT_EQ(NBSUBNETBRA[0], 2 + n + nlinks) << c.what;
    EXPECT_EQ(SUBNETLINKPTR[1], 3) << c.what;
    EXPECT_EQ(SUBNETLINKPTR[2], 3 + nlinks) << c.what;

    // System 0: 3 buses and 2 lines plus the links; sub-network 1 starts
    // right after, its rows counted from 1 again.
    EXPECT_EQ(JAC_PTR[1] - JAC_PTR[0], 4 * 3 + 8 * (2 + nlinks)) << c.what;
    EXPECT_EQ(JAC_PTR[2] - JAC_PTR[1], 4 * 2 + 8) << c.what;
    EXPECT_EQ(JAC_IROW[JAC_PTR[1]], 1);
    EXPECT_EQ(JAC_IROW[JAC_PTR[2] - 1], 4);
  }
}

TEST(Topology, SubNetworkRefusals) {
  struct Case {
    const char* what;
    std::string data;
    std::string line;
    const char* tag = "subnet_bra_topo";
  } cases[] = {
      {"sixth connection",
       subnet_case(tie("C1", "T1", "S1") + tie("C2", "T1", "S2") + tie("C3", "T1", "S1") + tie("C4", "T1", "S2") +
                   tie("C5", "T1", "S1") + tie("C6", "T2", "S1")),
       "You have exceeded maximum number of sub-network connections (mxsubnetconn) in SUBNET SN1"},
      {"no connection", subnet_case("", "BUS S3 150. ;\nSUBNET SN2 100. S3 ;\nLFRESV S3 1. 0. ;\n" + tie("C1", "T1", "S1")),
       "Could not find any branch connecting SUBNET SN2 to the TN"},
      {"between sub-networks",
       subnet_case(tie("C1", "T1", "S1"), "BUS S3 150. ;\nSUBNET SN2 100. S3 ;\nLFRESV S3 1. 0. ;\n"
                                          "LINE LSS S1 S3 1. 8. 10. 200. 1 ;\n"),
       "Branch LSS connects two sub-networks; a sub-network may only connect to the TN"},
      // Distribution buses are numbered after the last sub-network, outside
      // the bus range of the transmission network.
      {"distribution bus", subnet_case(tie("C1", "T1", "S1"), "DIST_TRANSFO D1 T1 0 0 0. 0. 20. 0. 10. 0. 0. 100. 1.0 0. ;\n"),
       "distribution transformers (DIST_TRANSFO) cannot be used together with sub-networks", "struc_net_jacob"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    nettest::build_case(log, {c.data});
    EXPECT_TRUE(contains(log.text(), "STOP CALL FROM " + std::string(c.tag) + ": \n\n" + c.line + "\n"))
        << c.what << log.text();
  }
}

// The coupling blocks of a connection branch: the transmission block on the
// system base, the sub-network block on the sub-network's base (50 MVA, so
// twice the values), both zero once an end is open; the open tie then hangs
// on its closed end as a shunt.
TEST(Topology, ConnectionCouplingBlocks) {
  LogCapture log;
  nettest::build_case(log, {subnet_case(tie("C1", "T1", "S1"))});
  ASSERT_EQ(NET_TOPO_mp_NBSUBNET, 1);
  const std::int32_t k = searb("C1");
  const std::complex<double> y(GSER_OE[k], BSER_OE[k]);
  const double n = BRANCH_mp_MAGN[k];
  for (std::int32_t q = 1; q <= NBBUS; ++q) ISLAND_mp_ISL[q] = 1;
  for (std::int32_t l = 1; l <= NBLOAD; ++l) LOADBR[l] = 0;  // the mismatch loads of the flat voltages
  for (std::int32_t s = 0; s <= 1; ++s) COMP_NET_JACOB(s);
  const double expected_t[4] = {-y.imag() / n, -y.real() / n, -y.real() / n, y.imag() / n};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(SUBNETCPL[1][1][0][i], expected_t[i], 1e-12) << i;
    EXPECT_NEAR(SUBNETCPL[1][1][1][i], 2.0 * expected_t[i], 1e-12) << i;
  }

  // Each system's mismatch is its own slice times its voltages plus the
  // coupling block times the voltage across the tie.
  for (std::int32_t q = 1; q <= NBBUS; ++q) {
    VOLTAGE_mp_VX[q] = 1.0 - 0.01 * q;
    VOLTAGE_mp_VY[q] = -0.03 * q;
  }
  const std::int32_t t1 = searn("T1"), s1_bus = searn("S1");
  const std::int32_t ends[2][2] = {{t1, s1_bus}, {s1_bus, t1}};  // (rows of, columns of) per system
  for (std::int32_t s = 0; s <= 1; ++s) {
    std::vector<double> F(2 * NBBUS + 1, 0.0);
    const double x[1] = {};
    const std::int32_t adx[1] = {};
    COMP_NET_MISM(s, F.data(), x, adx);
    std::vector<double> expected(2 * NBBUS + 1, 0.0);
    for (std::int32_t e = JAC_PTR[s]; e < JAC_PTR[s + 1]; ++e) {
      const std::int32_t row = SUBNETPTR[s] - 1 + (JAC_IROW[e] + 1) / 2, col = SUBNETPTR[s] - 1 + (JAC_ICOL[e] + 1) / 2;
      const double v = JAC_ICOL[e] % 2 ? VOLTAGE_mp_VX[col] : VOLTAGE_mp_VY[col];
      expected[2 * row - (JAC_IROW[e] % 2)] += JAC_VAL[e] * v;
    }
    const double* cpl = SUBNETCPL[1][1][s];
    const std::int32_t r = ends[s][0], c = ends[s][1];
    expected[2 * r - 1] += cpl[0] * VOLTAGE_mp_VX[c] + cpl[1] * VOLTAGE_mp_VY[c];
    expected[2 * r] += cpl[2] * VOLTAGE_mp_VX[c] + cpl[3] * VOLTAGE_mp_VY[c];
    for (std::int32_t q = SUBNETPTR[s]; q < SUBNETPTR[s + 1]; ++q) {
      EXPECT_NEAR(F[2 * q - 1], expected[2 * q - 1], 1e-12) << s << " bus " << q;
      EXPECT_NEAR(F[2 * q], expected[2 * q], 1e-12) << s << " bus " << q;
    }
  }

  BRANCH_mp_BRABR_ORIG[k] = 0;
  for (std::int32_t s = 0; s <= 1; ++s) COMP_NET_JACOB(s);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(SUBNETCPL[1][1][0][i], 0.0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(SUBNETCPL[1][1][1][i], 0.0);
  // S1's block: its line LS plus the open tie seen from S1 (no shunt at the
  // open origin: nothing but the inner shunt, which is 0), on base 50 MVA.
  const std::int32_t ls = searb("LS");
  const double b_s1 = BSER_OE[ls] + BSH_ORIG[ls];
  const std::int32_t s1 = local_bus(searn("S1"), 1);
  EXPECT_NEAR(JAC_VAL[JAC_PTR[1] + 4 * (s1 - 1)], b_s1, 1e-12);
}
