// BUILD_NET_TOPOL_POINTERS and BUILD_DDM_TOPOL_POINTERS with its internal
// SUBNET_BRA_TOPO.
#include "network/topology.hpp"

#include <algorithm>
#include <iterator>
#include <string>

#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/settings.hpp"
#include "network/net_topo.hpp"
#include "network/reader_support.hpp"
#include "network/zones.hpp"

namespace {

// NBBRA as the readers left it, before any link branch.
std::int32_t branches_without_links = 0;

constexpr const char* subnet_tag = "subnet_bra_topo";

// Machines of every zone, following the zone's bus list; false when the
// pooled list would pass its capacity (nothing is written beyond it).
bool list_zone_machines() {
  ZONES_mp_ADZONSYNC[1] = 1;
  std::int32_t next = 1;
  for (std::int32_t z = 1; z <= NBZON; ++z) {
    for (std::int32_t i = ZONES_mp_ADZONBUS[z]; i < ZONES_mp_ADZONBUS[z + 1]; ++i)
      for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m) {
        if (INJ_mp_BUS_INJ[m] != ZONES_mp_ZONBUS[i]) continue;
        if (next > mxzonsync) return false;
        ZONES_mp_ZONSYNC[next++] = m;
      }
    ZONES_mp_ADZONSYNC[z + 1] = next;
  }
  return true;
}

void append(std::int32_t* count, std::int32_t (*list)[mxbra + 1], std::int32_t s, std::int32_t k) {
  list[s][++count[s]] = k;
}

// The link branch joining the transmission-side buses of connections n and
// m of sub-network s. Its name is the sub-network's name, "_", n and "-", m
// (each in two characters), cut to 20 characters.
void add_link(std::int32_t s, std::int32_t n, std::int32_t m) {
  const std::int32_t k = ++NBBRA;
  const std::string name = std::string(SUBNETNAME[s].trim()) + "_" + ff::I(n, 2) + "-" + ff::I(m, 2);
  BRANCH_mp_BRANAME[k].assign(name.substr(0, 20));
  BRANCH_mp_BRATYPE[k].assign("link");
  SYNCMODE[k].assign("S");
  BRANCH_mp_ORIGIN[k] = TNBUSCONN[s][n];
  BRANCH_mp_EXTREM[k] = TNBUSCONN[s][m];
  BRANCH_mp_BRABR_ORIG[k] = BRANCH_mp_BRABR_EXTR[k] = 1;
  BRANCH_mp_MAGN[k] = 1.0;
  BRAPHASE[k] = 0.0;
  GSER_OE[k] = BSER_OE[k] = GSER_EO[k] = BSER_EO[k] = 0.0;
  BSH_ORIG[k] = BSH_EXTR[k] = GSH_ORIG[k] = GSH_EXTR[k] = 0.0;
  BRATWOP[k] = 0;
}

void SUBNET_BRA_TOPO() {
  const std::int32_t nsub = NET_TOPO_mp_NBSUBNET;
  for (std::int32_t s = 1; s <= nsub; ++s) {
    NET_TOPO_mp_NBSUBNETCONN[s] = 0;
    for (std::int32_t n = 0; n <= mxsubnetconn; ++n) {
      NET_TOPO_mp_SUBNETCONN[s][n] = TNBUSCONN[s][n] = CONNGROUP[s][n] = 0;
    }
    SUBNETLINKPTR[s] = 0;
  }
  std::fill(NBSUBNETBRA, NBSUBNETBRA + nsub + 1, 0);

  // No link exists yet here: after the readers of a start-up, and after
  // drop_link_branches for a restore.
  branches_without_links = NBBRA;

  std::int32_t connections = 0;
  for (std::int32_t k = 1; k <= NBBRA; ++k) {
    const std::int32_t so = NET_TOPO_mp_BUSSUBNET[BRANCH_mp_ORIGIN[k]];
    const std::int32_t se = NET_TOPO_mp_BUSSUBNET[BRANCH_mp_EXTREM[k]];
    if (so == se) {
      append(NBSUBNETBRA, SUBNETBRA, so, k);
      continue;
    }
    if (so != 0 && se != 0) {
      // Nothing gives a branch between two sub-networks a meaning: each
      // sub-network is joined to the transmission network only.
      netread::fail(subnet_tag, "Branch " + std::string(BRANCH_mp_BRANAME[k].trim()) +
                                    " connects two sub-networks; a sub-network may only connect to the TN");
      return;
    }
    const std::int32_t s = std::max(so, se);
    const std::int32_t n = ++NET_TOPO_mp_NBSUBNETCONN[s];
    if (n > mxsubnetconn) {
      netread::fail(subnet_tag,
                    "You have exceeded maximum number of sub-network connections (mxsubnetconn) in SUBNET " +
                        std::string(SUBNETNAME[s].trim()));
      return;
    }
    NET_TOPO_mp_SUBNETCONN[s][n] = k;
    TNBUSCONN[s][n] = so < 1 ? BRANCH_mp_ORIGIN[k] : BRANCH_mp_EXTREM[k];
    ++connections;
    append(NBSUBNETBRA, SUBNETBRA, 0, k);
  }

  if (nsub > 0) {
    for (std::int32_t s = 1; s <= nsub; ++s)
      for (std::int32_t n = 1; n <= mxsubnetconn; ++n) CONNGROUP[s][n] = n;
    for (std::int32_t s = 1; s <= nsub; ++s) {
      const std::int32_t count = NET_TOPO_mp_NBSUBNETCONN[s];
      if (count == 0) {
        netread::fail(subnet_tag, "Could not find any branch connecting SUBNET " + std::string(SUBNETNAME[s].trim()) +
                                      " to the TN");
        return;
      }
      for (std::int32_t n = 1; n < count; ++n) {
        if (CONNGROUP[s][n] != n) continue;
        for (std::int32_t m = n + 1; m <= count; ++m)
          if (TNBUSCONN[s][m] == TNBUSCONN[s][n]) CONNGROUP[s][m] = n;
      }
      SUBNETLINKPTR[s] = NBSUBNETBRA[0] - connections + 1;
      // Only m's group is tested: every connection n gets a link to each
      // later connection m that is first at its transmission bus.
      for (std::int32_t n = 1; n < count; ++n)
        for (std::int32_t m = n + 1; m <= count; ++m) {
          if (CONNGROUP[s][m] != m) continue;
          if (NBBRA >= mxbra) {
            netread::fail(subnet_tag, netread::more_than(mxbra, " branches (including switches). Increase mxbra"));
            return;
          }
          add_link(s, n, m);
          append(NBSUBNETBRA, SUBNETBRA, 0, NBBRA);
          fio::write_line(fio::STDOUT_UNIT, " added link: " + ff::I(NBBRA, 12) + " it is the: " +
                                                ff::I(NBSUBNETBRA[0] - connections, 12));
        }
    }
  }
  SUBNETLINKPTR[nsub + 1] = NBSUBNETBRA[0] - connections + 1;
}

}  // namespace

void drop_link_branches() { NBBRA = branches_without_links; }

void BUILD_NET_TOPOL_POINTERS() {
  std::fill(std::begin(BRAHEAD), std::end(BRAHEAD), 0);
  std::fill(std::begin(BRANEXT), std::end(BRANEXT), 0);
  std::fill(std::begin(BRAENTRY), std::end(BRAENTRY), 0);
  for (std::int32_t k = 1; k <= NBBRA; ++k) {
    const std::int32_t eo = 2 * k - 1, ee = 2 * k;
    BRAENTRY[eo] = k;
    BRAENTRY[ee] = -k;
    BRANEXT[eo] = BRAHEAD[BRANCH_mp_ORIGIN[k]];
    BRAHEAD[BRANCH_mp_ORIGIN[k]] = eo;
    BRANEXT[ee] = BRAHEAD[BRANCH_mp_EXTREM[k]];
    BRAHEAD[BRANCH_mp_EXTREM[k]] = ee;
  }

  std::fill(std::begin(SHUNT_mp_AD_SHU), std::end(SHUNT_mp_AD_SHU), 0);
  std::fill(std::begin(SHUNT_mp_ADAD_SHU), std::end(SHUNT_mp_ADAD_SHU), 0);
  for (std::int32_t s = 1; s <= NBSHUNT; ++s) {
    SHUNT_mp_AD_SHU[s] = SHUNT_mp_ADAD_SHU[SHUBUS[s]];
    SHUNT_mp_ADAD_SHU[SHUBUS[s]] = s;
  }

  if (!list_zone_machines())
    netread::fail("build_net_topol_pointers",
                  "more than " + ff::I(mxzonsync, 6) + " machines in all zones. Increase mxzonsync");
}

namespace {

// The injection lists of the systems and the device counts of the buses.
void list_injections() {
  const std::int32_t nsub = NET_TOPO_mp_NBSUBNET;
  std::fill(NBSUBNETCOMP, NBSUBNETCOMP + nsub + 1, 0);
  std::fill(NBDEVBUS + 1, NBDEVBUS + NBBUS + 1, 0);
  // Injections: the machines, then the injectors (injection NBSYNC + i).
  const std::int32_t injections = SYNC_mp_NBSYNC + UDIM_mp_NBINJ;
  for (std::int32_t k = 1; k <= injections; ++k) {
    const std::int32_t b = INJ_mp_BUS_INJ[k];
    ++NBDEVBUS[b];
    const std::int32_t s = NET_TOPO_mp_BUSSUBNET[b];
    SUBNETCOMP[s][++NBSUBNETCOMP[s]] = k;
  }
  // Two-port terminals count as devices but are listed in no system.
  for (std::int32_t t = 1; t <= NBTWOP; ++t) {
    ++NBDEVBUS[TWOPORIG[t]];
    ++NBDEVBUS[TWOPEXTR[t]];
  }
}

}  // namespace

bool follow_injection_systems() {
  for (std::int32_t s = 0; s <= NET_TOPO_mp_NBSUBNET; ++s)
    for (std::int32_t i = 1; i <= NBSUBNETCOMP[s]; ++i)
      if (NET_TOPO_mp_BUSSUBNET[INJ_mp_BUS_INJ[SUBNETCOMP[s][i]]] != s) {
        list_injections();
        return true;
      }
  return false;
}

void BUILD_DDM_TOPOL_POINTERS() {
  SUBNET_BRA_TOPO();
  if (SETTINGS_mp_ERROR_FLAG) return;

  const std::int32_t nsub = NET_TOPO_mp_NBSUBNET;
  std::fill(NBSUBNETSHU, NBSUBNETSHU + nsub + 1, 0);
  std::fill(NBSUBNETLOAD, NBSUBNETLOAD + nsub + 1, 0);
  list_injections();
  for (std::int32_t k = 1; k <= NBSHUNT; ++k) {
    const std::int32_t s = NET_TOPO_mp_BUSSUBNET[SHUBUS[k]];
    SUBNETSHU[s][++NBSUBNETSHU[s]] = k;
  }
  for (std::int32_t k = 1; k <= NBLOAD; ++k) {
    const std::int32_t s = NET_TOPO_mp_BUSSUBNET[LOADBUS[k]];
    SUBNETLOAD[s][++NBSUBNETLOAD[s]] = k;
  }
}
