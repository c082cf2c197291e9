// COMP_INIT_BUS_INJEC: the power each bus must receive from its equipment
// for the network to be in balance at the load-flow voltages, and
// COMP_INIT_VXVY: the rectangular voltages the engines start from.
#include <algorithm>
#include <cmath>

#include "components/twop.hpp"
#include "components/udim.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/island.hpp"
#include "network/net_topo.hpp"
#include "network/network_readers.hpp"
#include "network/shunt.hpp"
#include "network/voltage.hpp"

namespace {

// A branch between two network systems is in per unit on the system base,
// the injections of its end buses on their own bases.
double end_factor(std::int32_t o, std::int32_t e, std::int32_t x) {
  const bool between_systems = NET_TOPO_mp_BUSSUBNET[o] != NET_TOPO_mp_BUSSUBNET[e];
  return between_systems && NET_TOPO_mp_BUSSUBNET[x] != 0 ? NET_TOPO_mp_SBASES[0] / bus_base(x) : 1.0;
}

void add_branch(std::int32_t k) {
  const std::int32_t o = BRANCH_mp_ORIGIN[k], e = BRANCH_mp_EXTREM[k];
  const double vo = BUS_mp_MAGV0[o], ve = BUS_mp_MAGV0[e];
  const double fo = end_factor(o, e, o), fe = end_factor(o, e, e);
  const bool closed_o = BRANCH_mp_BRABR_ORIG[k] == 1, closed_e = BRANCH_mp_BRABR_EXTR[k] == 1;
  if (closed_o && closed_e) {
    const BranchFlows f = branch_flows(k, vo, BUS_mp_PHAV0[o], ve, BUS_mp_PHAV0[e]);
    PBUS0[o] += fo * f.po;
    QBUS0[o] += fo * f.qo;
    PBUS0[e] += fe * f.pe;
    QBUS0[e] += fe * f.qe;
  } else if (closed_o || closed_e) {
    // One end open: the branch is a shunt at the other end.
    const BranchAdmittances y = branch_admittances(branch_params(k));
    const std::int32_t b = closed_o ? o : e;
    const double f = closed_o ? fo : fe;
    const Admittance a = closed_o ? y.open_extr : y.open_orig;
    const double v = BUS_mp_MAGV0[b];
    PBUS0[b] += f * a.g * v * v;
    QBUS0[b] -= f * a.b * v * v;
  }
}

}  // namespace

void COMP_INIT_BUS_INJEC() {
  std::fill(PBUS0 + 1, PBUS0 + NBBUS + 1, 0.0);
  std::fill(QBUS0 + 1, QBUS0 + NBBUS + 1, 0.0);
  for (std::int32_t k = 1; k <= NBBRA; ++k) add_branch(k);
  for (std::int32_t s = 1; s <= NBSHUNT; ++s) {
    if (SHUNT_mp_SHUBR[s] != 1) continue;
    const double v = BUS_mp_MAGV0[SHUBUS[s]];
    QBUS0[SHUBUS[s]] -= SHUNT_mp_BSH[s] * v * v;
  }
  std::copy(PBUS0 + 1, PBUS0 + NBBUS + 1, PMISM + 1);
  std::copy(QBUS0 + 1, QBUS0 + NBBUS + 1, QMISM + 1);
  // The bus powers are whole again: no injector or two-port has taken its
  // share, and none is counted until its reader has run on these buses.
  UDIM_mp_NBINJ = 0;
  NBTWOP = 0;
}

void COMP_INIT_VXVY() {
  for (std::int32_t b = 1; b <= NBBUS; ++b) {
    if (ISLAND_mp_ISL[b] == 0) {
      VOLTAGE_mp_VX[b] = VOLTAGE_mp_VY[b] = 0.0;
    } else {
      VOLTAGE_mp_VX[b] = BUS_mp_MAGV0[b] * std::cos(BUS_mp_PHAV0[b]);
      VOLTAGE_mp_VY[b] = BUS_mp_MAGV0[b] * std::sin(BUS_mp_PHAV0[b]);
    }
  }
  std::copy(std::begin(VOLTAGE_mp_VX), std::end(VOLTAGE_mp_VX), std::begin(VOLTAGE_mp_VX_H));
  std::copy(std::begin(VOLTAGE_mp_VY), std::end(VOLTAGE_mp_VY), std::begin(VOLTAGE_mp_VY_H));
}
