// COMP_NET_JACOB: the network Jacobian of one system, the bus admittance
// matrix in real 2x2 form with breakers, faults and dead buses applied.
#include <algorithm>

#include "core/settings.hpp"
#include "network/island.hpp"
#include "network/load.hpp"
#include "network/net_jacob.hpp"
#include "network/network_equations.hpp"
#include "network/shunt.hpp"

using neteq::closed;
using neteq::solidly_faulted;

namespace {

// The four values of Y(g, b) in structure order, scaled by f.
void add_y(double* block, Admittance y, double f = 1.0) {
  block[0] += f * y.b;
  block[1] += f * y.g;
  block[2] += f * y.g;
  block[3] -= f * y.b;
}

void set_y(double* block, Admittance y, double f = 1.0) {
  std::fill(block, block + 4, 0.0);
  add_y(block, y, f);
}

void set_identity(double* block) {
  block[0] = 1.0;
  block[1] = 0.0;
  block[2] = 0.0;
  block[3] = 1.0;
}

// A system's slice: its bus blocks, then its branch blocks.
struct Slice {
  std::int32_t isub;
  double* bus_blocks;  // 4 values per local bus

  double* bus(std::int32_t q) const { return bus_blocks + 4 * (local_bus(q, isub) - 1); }
  bool holds(std::int32_t q) const { return NET_TOPO_mp_BUSSUBNET[q] == isub; }
};

void internal_branch(const Slice& s, std::int32_t k, double* entries) {
  if (neteq::is_link(k)) return;
  const bool co = closed(BRANCH_mp_BRABR_ORIG[k]), ce = closed(BRANCH_mp_BRABR_EXTR[k]);
  if (!co && !ce) return;
  const std::int32_t o = BRANCH_mp_ORIGIN[k], e = BRANCH_mp_EXTREM[k];
  // Only this system's call sees an internal branch: its kept admittances
  // are never touched by two calls at once.
  const BranchAdmittances y = kept_branch_admittances(k);
  if (co && ce) {
    if (!solidly_faulted(o)) {
      add_y(s.bus(o), y.closed_orig);
      set_y(entries, {-y.ar, -y.ai});
    }
    if (!solidly_faulted(e)) {
      add_y(s.bus(e), y.closed_extr);
      set_y(entries + 4, {-y.er, -y.ei});
    }
  } else if (co) {
    if (!solidly_faulted(o)) add_y(s.bus(o), y.open_extr);
  } else if (!solidly_faulted(e)) {
    add_y(s.bus(e), y.open_orig);
  }
}

// Connection n of sub-network sub: the diagonal term of its end in isub
// (on isub's base) and the coupling block isub owns.
void connection_branch(const Slice& s, std::int32_t sub, std::int32_t n) {
  const std::int32_t k = NET_TOPO_mp_SUBNETCONN[sub][n];
  if (neteq::is_link(k)) return;
  const bool co = closed(BRANCH_mp_BRABR_ORIG[k]), ce = closed(BRANCH_mp_BRABR_EXTR[k]);
  if (!co && !ce) return;
  const std::int32_t o = BRANCH_mp_ORIGIN[k], e = BRANCH_mp_EXTREM[k];
  const double f = NET_TOPO_mp_SBASES[0] / NET_TOPO_mp_SBASES[s.isub];
  const bool origin_here = s.holds(o);
  const BranchAdmittances y = branch_admittances(branch_params(k));
  if (co && ce) {
    const std::int32_t here = origin_here ? o : e;
    if (!solidly_faulted(here)) add_y(s.bus(here), origin_here ? y.closed_orig : y.closed_extr, f);
    if (solidly_faulted(o) || solidly_faulted(e)) return;
    const Admittance coupling = origin_here ? Admittance{-y.ar, -y.ai} : Admittance{-y.er, -y.ei};
    set_y(SUBNETCPL[sub][n][s.isub == 0 ? 0 : 1], coupling, f);
  } else if (co) {
    if (origin_here && !solidly_faulted(o)) add_y(s.bus(o), y.open_extr, f);
  } else if (!origin_here && !solidly_faulted(e)) {
    add_y(s.bus(e), y.open_orig, f);
  }
}

}  // namespace

void COMP_NET_JACOB(const std::int32_t& isub) {
  const std::int32_t first = JAC_PTR[isub];
  // In the integrated scheme system 0's slice runs on over the component
  // blocks; those values are the engine's, not ours to clear.
  std::fill(JAC_VAL + first, JAC_VAL + std::min(JAC_PTR[isub + 1], NBNZNET + 1), 0.0);
  const std::int32_t buses = SUBNETPTR[isub + 1] - SUBNETPTR[isub];
  const Slice s{isub, JAC_VAL + first};

  // Internal branches own 8 entries each, in list order, whatever their
  // state; connection branches in column 0 own none.
  double* entries = JAC_VAL + first + 4 * buses;
  for (std::int32_t i = 1; i <= NBSUBNETBRA[isub]; ++i) {
    const std::int32_t k = SUBNETBRA[isub][i];
    if (!s.holds(BRANCH_mp_ORIGIN[k]) || !s.holds(BRANCH_mp_EXTREM[k])) continue;
    internal_branch(s, k, entries);
    entries += 8;
  }

  if (NET_TOPO_mp_NBSUBNET >= 1) {
    const std::int32_t from = isub == 0 ? 1 : isub, to = isub == 0 ? NET_TOPO_mp_NBSUBNET : isub;
    const int side = isub == 0 ? 0 : 1;
    for (std::int32_t sub = from; sub <= to; ++sub)
      for (std::int32_t n = 1; n <= mxsubnetconn; ++n) std::fill(SUBNETCPL[sub][n][side], SUBNETCPL[sub][n][side] + 4, 0.0);
    for (std::int32_t sub = from; sub <= to; ++sub)
      for (std::int32_t n = 1; n <= NET_TOPO_mp_NBSUBNETCONN[sub]; ++n) connection_branch(s, sub, n);
  }

  const std::int32_t q0 = SUBNETPTR[isub], q1 = SUBNETPTR[isub + 1];
  for (std::int32_t q = q0; q < q1; ++q)
    if (neteq::fault_admittance(q)) add_y(s.bus(q), {GFAULT[q], BFAULT[q]});
  for (std::int32_t i = 1; i <= NBSUBNETSHU[isub]; ++i) {
    const std::int32_t sh = SUBNETSHU[isub][i];
    if (closed(SHUNT_mp_SHUBR[sh]) && !solidly_faulted(SHUBUS[sh])) add_y(s.bus(SHUBUS[sh]), {0.0, SHUNT_mp_BSH[sh]});
  }
  for (std::int32_t i = 1; i <= NBSUBNETLOAD[isub]; ++i) {
    const std::int32_t l = SUBNETLOAD[isub][i];
    if (closed(LOADBR[l]) && !solidly_faulted(LOADBUS[l])) add_y(s.bus(LOADBUS[l]), {GLOAD[l], -BLOAD[l]});
  }
  // Replacements come after every addition, so nothing added survives on
  // the block of a solidly faulted or dead bus.
  for (std::int32_t q = q0; q < q1; ++q)
    if (solidly_faulted(q)) set_identity(s.bus(q));
  for (std::int32_t q = q0; q < q1; ++q) {
    if (ISLAND_mp_ISL[q] == 0)
      set_identity(s.bus(q));
    else if (DCBUS[q])
      s.bus(q)[1] += 1606.0;  // Jacobian only: it shapes the Newton steps of DC buses, not their solution
  }
}
