// Running the network readers in-process on record texts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/get_settings.hpp"
#include "core/settings.hpp"
#include "components/sync.hpp"
#include "components/udim.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/connectivity.hpp"
#include "network/island.hpp"
#include "network/load.hpp"
#include "network/net_topo.hpp"
#include "network/shunt.hpp"
#include "network/net_jacob.hpp"
#include "network/network_readers.hpp"
#include "network/topology.hpp"
#include "support/log_capture.hpp"
#include "support/test_support.hpp"

namespace nettest {

// The network steps of the start-up, in chain order.
enum class Upto { network = 1, voltages, shunts, injections, dist_buses, imploads, zones };

// Loads the records of `files`, reads the settings and runs the network
// readers up to `last`, stopping at the first raised error flag.
inline void read_case(testsupport::LogCapture& log, const std::vector<std::string>& files, Upto last = Upto::zones,
                      bool interactive = false) {
  testsupport::load_records(log, files, interactive);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  GET_SETTINGS();
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  void (*const steps[])() = {GET_NETWORK, GET_INIT_VOLTAGES, GET_SHUNTS, COMP_INIT_BUS_INJEC,
                             ADD_DIST_BUSES, GET_IMPLOADS, GET_ZONES};
  for (int i = 0; i < static_cast<int>(last); ++i) {
    steps[i]();
    if (SETTINGS_mp_ERROR_FLAG) return;
  }
}

// The whole start-up chain from the network to the initial voltages, with
// the machines: every step in its order, stopping at the first raised error
// flag (the log tells which).
inline void build_case(testsupport::LogCapture& log, const std::vector<std::string>& files) {
  testsupport::load_records(log, files, false);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  GET_SETTINGS();
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  void (*const steps[])() = {GET_NETWORK,
                             GET_INIT_VOLTAGES,
                             GET_SHUNTS,
                             COMP_INIT_BUS_INJEC,
                             ADD_DIST_BUSES,
                             GET_SYNC_MACH,
                             GET_IMPLOADS,
                             GET_ZONES,
                             BUILD_NET_TOPOL_POINTERS,
                             BUILD_DDM_TOPOL_POINTERS,
                             SIMUL_METHODS_mp_STRUC_JACOB,
                             CONNECTIVITY_MOD_mp_CONNECTIVITY,
                             CONNECTIVITY_MOD_mp_CLEAR_NON_ENERG,
                             COMP_INIT_XSYNC,
                             COMP_INIT_VXVY};
  for (auto step : steps) {
    step();
    if (SETTINGS_mp_ERROR_FLAG) return;
  }
}

// Tables of two buses of the transmission network, both in island 1,
// joined by branch 1 ("BR", origin 1, extremity 2), with nothing else; the
// caller sets the branch's values.
inline void two_bus_tables() {
  SCHEME.assign("DE");
  MAXFAULT = 1e5;
  NET_FREQ_UPD = 0;
  NBBUS = 2, NBBRA = 1, NBSHUNT = 0, NBLOAD = 0;
  SYNC_mp_NBSYNC = 0, UDIM_mp_NBINJ = 0;
  NET_TOPO_mp_NBSUBNET = 0;
  NET_TOPO_mp_SBASES[0] = 100.0;
  SUBNETPTR[0] = 1, SUBNETPTR[1] = 3;
  for (std::int32_t q = 1; q <= 2; ++q) {
    NET_TOPO_mp_BUSSUBNET[q] = 0;
    GFAULT[q] = BFAULT[q] = YFAULT[q] = 0.0;
    DCBUS[q] = 0;
    ISLAND_mp_ISL[q] = 1;
  }
  BRANCH_mp_BRANAME[1].assign("BR");
  SYNCMODE[1].assign("S");
  BRANCH_mp_ORIGIN[1] = 1, BRANCH_mp_EXTREM[1] = 2;
}

inline std::string data_file(const std::string& name) { return testsupport::read_file(std::string(TEST_DATA_DIR) + "/" + name); }

using testsupport::contains;

}  // namespace nettest
