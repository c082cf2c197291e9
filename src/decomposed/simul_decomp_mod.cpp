/*
 * Holds the working data of the decomposed engine and the routines that size and free it.
 * allocate_working_data first releases any earlier tables. It then numbers the units (machines,
 * then injectors, then two-ports) and builds ADXCOMP, and sizes every per-unit, per-bus and
 * per-system table from the equipment and network counts. Next it fills the current selectors, the
 * connection buses and the two-port link blocks, and it ends by resetting the constants and
 * counters. release_working_data empties every table again, so the tables hold data only between
 * the two calls.
 */
#include "decomposed/simul_decomp_mod.hpp"

#include <algorithm>

#include "components/dctl.hpp"
#include "components/inj.hpp"
#include "components/pool_extent.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "components/unit_states.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "decomposed/engine_support.hpp"
#include "network/bus.hpp"
#include "network/net_topo.hpp"

std::int32_t NB_UNITS = 0;
std::int32_t NB_INJECTIONS = 0;
// 1-based starts of each unit's slice of XCOMP; entry NB_UNITS + 1 is one past the last state, so
// the state count is ADXCOMP[NB_UNITS + 1] - 1.
std::vector<std::int32_t> ADXCOMP;

std::vector<double> XCOMP, FCOMP, NETMISM;
BusMismatch BUS_MISMATCH;

std::vector<logical> SUBNETACTIVE, SUBNETJACUPD, SUBNOTCONV;
std::vector<double> SUBNETMISM, PREVNETMISM, MAXNETCORR;

std::vector<logical> BUSJACUPD, JACUPD, INJACTIVE, COMPSOLVE;
std::vector<std::int32_t> UNIT_ZCHANGED;
std::vector<double> MAXCOMPMISM, MAXCOMPCORR, PREVCOMPMISM;
SlabPool<double> SCHURRHS;

std::vector<std::int32_t> ZEXC_BAK, ZTOR_BAK, ZINJ_BAK, ZTWOP_BAK;
std::vector<std::int32_t> ZEXC_OLD, ZTOR_OLD, ZINJ_OLD, ZTWOP_OLD;
std::vector<std::int32_t> EQTYPSYNC_BAK, EQTYPINJ_BAK, EQTYPTWOP_BAK;
std::vector<double> EQTCSYNC_BAK, EQTCINJ_BAK, EQTCTWOP_BAK;
std::vector<double> PRMEXC_BAK, PRMTOR_BAK, PRMINJ_BAK, PRMTWOP_BAK;
std::vector<std::int32_t> NBZREP_SYNC, NBZREP_INJ, NBZREP_TWOP;

std::vector<double> LATINJVX, LATINJVY, LATINJIY, LATINJIX;
std::vector<double> LATPREV_INJ, LATMEAN_INJ, LATVAR_INJ;
SlabPool<double> LATPREV_CONN, LATMEAN_CONN, LATVAR_CONN;
SlabPool<double> LATVX, LATVY, LATTNVX, LATTNVY;

std::int32_t LD_INJ = 0;
SlabPool<double> AINJ;
SlabPool<std::int32_t> IPIVINJ;
SlabPool<double> CIYINJ, CIXINJ, WIYINJ, WIXINJ, BVXINJ, BVYINJ;
SlabPool<double> SCHURINJ;
std::int32_t LD_TWOP = 0;
SlabPool<double> ATWOP;
SlabPool<std::int32_t> IPIVTWOP;
SlabPool<double> CIYOTWOP, CIXOTWOP, CIYETWOP, CIXETWOP;
SlabPool<double> WIYOTWOP, WIXOTWOP, WIYETWOP, WIXETWOP;
SlabPool<double> BVXOTWOP, BVYOTWOP, BVXETWOP, BVYETWOP;
SlabPool<double> SCHURTWOP;

std::int32_t CPL_ROWS = 0;
SlabPool<double> CPLROWY, CPLROWX, CPLCOLVX, CPLCOLVY;
SlabPool<double> CPLROWYT, CPLROWXT, CPLCOLVYT, CPLCOLVXT;
SlabPool<double> SUBNETRED, SUBNETRHS;
SlabPool<std::int32_t> SUBBUSCONN;
std::vector<std::int32_t> TWOP_LINK_BLOCK;

logical PAR_SUBNETS = 0;
double TNEXT = 0.0;
logical JAC_REFRESH = 0;
std::int32_t NSTEP_RESTART = 0;
logical HRESET = 0;
double TSTEP_PREV = 0.0;
logical AT_HBAR = 1;
std::int32_t NBSTEP_ACC = 1;
logical REDO_STEP = 0;
logical Z_CHANGED = 0;
logical FIRST_ITER = 1;
double T_LAST_OBS = 0.0;
double T_LAST_PLOT = 0.0;
double LATENTTOL_PREV = 0.0;
double T_BREAK = 0.0;
std::int32_t NBZCHG_EXC = 0, NBZCHG_TOR = 0, NBZCHG_INJ = 0, NBZCHG_TWOP = 0;
std::int64_t NBCOMP_SUB = 0;
std::int64_t NSOL_STEP = 0;

double NETMISM_MAX = 0.0, NETMISM_PREV = 0.0, INJMISM_MAX = 0.0, INJMISM_PREV = 0.0, INJCORR_MAX = 0.0,
       NETCORR_MAX = 0.0;
std::int32_t ITER_NET = 0, ITER_INJ = 0, ITER_NETJAC = 0, ITER_INJJAC = 0, NBHIGHMISM = 0;
std::int64_t NBINJJAC_MARK = 0, NBSUBFACT_MARK = 0, NBNETFACT_MARK = 0, NBINJSOLVE_MARK = 0;

std::int64_t NBINJJAC = 0, NBNETFACT = 0, NBSUBFACT = 0, NBINJSOLVE = 0, NBNETSOLVE = 0, NBSUBSOLVE = 0,
             NBRESEVAL = 0;
std::int64_t TOT_NETEVAL = 0, TOT_SUBEVAL = 0, TOT_NETJAC = 0, TOT_SUBJAC = 0, TOT_NETSOL = 0, TOT_SUBSOL = 0,
             TOT_INJJAC = 0, TOT_INJSOL = 0, TOT_INJEVAL = 0;
double CPU_TIME_START = 0.0, CPU_TIME_END = 0.0, PROF_T0 = 0.0;
// Sized 11 + 1 so it is indexed 1..11 with slot 0 spare.
double PROF_TIME[11 + 1] = {};

// These initializers count only before the first allocation; write_constants sets the same values
// again at every allocate_working_data.
double ITER_TARGET = 5.0, ITER_BAND = 2.0, ITER_FACTOR = 2.0, ITER_LAST = 0.0;
std::int32_t MAXITER = 40, NBHIGHMISM_MAX = 20, NETJAC_PERIOD = 5, INJJAC_PERIOD = 8, ZREP_MAX = 5;

namespace {

template <class T>
void sized(std::vector<T>& v, std::int32_t n, T value = T{}) {
  // Makes n + 1 slots so indices 1..n are usable with slot 0 spare; for example n = 3 gives 4
  // entries. A negative n is clamped to 0, which leaves the single unused slot.
  v.assign(static_cast<std::size_t>(std::max(n, 0)) + 1, value);
}

// The sub-network-side bus of connection k of sub-network s.
std::int32_t subnet_side_bus(std::int32_t s, std::int32_t k) {
  // Takes the end of the connection branch that lies in s. If the origin is in s it is returned,
  // otherwise the extremity. For a branch whose origin is in system 0 and whose extremity is in
  // sub-network 2, s = 2 gives the extremity.
  const std::int32_t br = NET_TOPO_mp_SUBNETCONN[s][k];
  const std::int32_t o = BRANCH_mp_ORIGIN[br];
  return NET_TOPO_mp_BUSSUBNET[o] == s ? o : BRANCH_mp_EXTREM[br];
}

// Position of branch k among the branch blocks of system s (the branches
// with both ends in s, in the system's list order), 0 when it has none.
std::int32_t branch_block(std::int32_t s, std::int32_t k) {
  std::int32_t p = 0;
  for (std::int32_t i = 1; i <= NBSUBNETBRA[s]; ++i) {
    const std::int32_t b = SUBNETBRA[s][i];
    // Branches with an end outside s are skipped without advancing p. For a list [b7 internal, b9
    // connection, b4 internal], k = 4 gives 2.
    if (NET_TOPO_mp_BUSSUBNET[BRANCH_mp_ORIGIN[b]] != s || NET_TOPO_mp_BUSSUBNET[BRANCH_mp_EXTREM[b]] != s) continue;
    ++p;
    if (b == k) return p;
  }
  // Also reached when k is absent from the list or is a connection branch.
  return 0;
}

// -1 at the current states of every unit: a machine's iy and ix are its
// states 1 and 2, an injector's and a two-port's those its model declared.
void set_current_selectors() {
  for (std::int32_t u = 1; u <= NB_INJECTIONS; ++u) {
    const bool machine = u <= SYNC_mp_NBSYNC;
    // j is computed for machines too, but only injectors read it.
    const std::int32_t j = u - SYNC_mp_NBSYNC;
    // The model positions are 1-based and the slabs are 0-based pointers, hence the - 1. All other
    // entries stay at the zero written by allocate.
    CIYINJ[u][(machine ? 1 : POSIYINJ[j]) - 1] = -1.0;
    CIXINJ[u][(machine ? 2 : POSIXINJ[j]) - 1] = -1.0;
  }
  // A two-port gets four selectors: iy and ix at its origin and at its extremity.
  for (std::int32_t tp = 1; tp <= NBTWOP; ++tp) {
    CIYOTWOP[tp][POSIYORIG[tp] - 1] = -1.0;
    CIXOTWOP[tp][POSIXORIG[tp] - 1] = -1.0;
    CIYETWOP[tp][POSIYEXTR[tp] - 1] = -1.0;
    CIXETWOP[tp][POSIXEXTR[tp] - 1] = -1.0;
  }
}

void write_constants() {
  ITER_TARGET = 5.0;
  ITER_BAND = 2.0;
  ITER_FACTOR = 2.0;
  ITER_LAST = 0.0;
  MAXITER = 40;
  NBHIGHMISM_MAX = 20;
  MISM_RATIO_INJ = 100.0;
  MISM_RATIO_NET = 100.0;
  MISM_ALARM = 1.0;
  // The network Jacobian period is 3 under FULL_UPDATE and 5 otherwise.
  NETJAC_PERIOD = FULL_UPDATE ? 3 : 5;
  INJJAC_PERIOD = 8;
  ZREP_MAX = 5;
  // Starts below any time value, so the first write compares as later than the last one.
  T_LAST_OBS = T_LAST_PLOT = decomp::most_negative;
  // Loops over the systems run in parallel only when parallel runs are on and at least one
  // sub-network exists.
  PAR_SUBNETS = PARALLEL_ON && NET_TOPO_mp_NBSUBNET >= 1;

  // Run totals and per-attempt counters restart at zero, so each run reports only its own work.
  NBINJJAC = NBNETFACT = NBSUBFACT = NBINJSOLVE = NBNETSOLVE = NBSUBSOLVE = NBRESEVAL = 0;
  TOT_NETEVAL = TOT_SUBEVAL = TOT_NETJAC = TOT_SUBJAC = TOT_NETSOL = TOT_SUBSOL = 0;
  TOT_INJJAC = TOT_INJSOL = TOT_INJEVAL = 0;
  CPU_TIME_START = CPU_TIME_END = PROF_T0 = 0.0;
  std::fill(std::begin(PROF_TIME), std::end(PROF_TIME), 0.0);
  NBZCHG_EXC = NBZCHG_TOR = NBZCHG_INJ = NBZCHG_TWOP = 0;
  NSOL_STEP = 0;
}

}  // namespace

void allocate_working_data() {
  // Releasing first lets a second call, after an abandoned paused run, start from empty tables.
  release_working_data();
  const std::int32_t ns = SYNC_mp_NBSYNC, ni = UDIM_mp_NBINJ, nt = NBTWOP, nsub = NET_TOPO_mp_NBSUBNET;
  NB_INJECTIONS = ns + ni;
  NB_UNITS = NB_INJECTIONS + nt;
  const std::int32_t n = NB_UNITS, m = NB_INJECTIONS;

  combined_state_starts(ADXCOMP);
  // If three units have 3, 4 and 2 states, ADXCOMP is 1, 4, 8, 10 and nx = 9.
  const std::int32_t nx = ADXCOMP[n + 1] - 1;
  sized(XCOMP, nx);
  sized(FCOMP, nx);
  // Two entries per bus, hence 2 NBBUS.
  sized(NETMISM, 2 * NBBUS);
  BUS_MISMATCH.build();

  // Per-system tables have nsub + 1 entries because system 0 is the transmission network; they are
  // assigned directly, not through sized. Every system starts active.
  SUBNETACTIVE.assign(static_cast<std::size_t>(nsub) + 1, 1);
  SUBNETJACUPD.assign(static_cast<std::size_t>(nsub) + 1, 0);
  SUBNOTCONV.assign(static_cast<std::size_t>(nsub) + 1, 0);
  SUBNETMISM.assign(static_cast<std::size_t>(nsub) + 1, 0.0);
  PREVNETMISM.assign(static_cast<std::size_t>(nsub) + 1, 0.0);
  MAXNETCORR.assign(static_cast<std::size_t>(nsub) + 1, 0.0);

  sized<logical>(BUSJACUPD, NBBUS, 0);
  sized<logical>(JACUPD, n, 0);
  DCTL_UNIT_JACUPD = JACUPD;  // controllers' requests for a unit's new block
  // Every unit starts active and iterated.
  sized<logical>(INJACTIVE, n, 1);
  sized<logical>(COMPSOLVE, n, 1);
  sized(UNIT_ZCHANGED, n);
  sized(MAXCOMPMISM, n);
  sized(MAXCOMPCORR, n);
  sized(PREVCOMPMISM, n);
  SCHURRHS.allocate(n, 4);

  // The backup copies are sized to the used part of each model pool, not to its full capacity.
  const std::int32_t nzexc = used_entries(ns, ADZEXC), nztor = used_entries(ns, ADZTOR),
                     nzinj = used_entries(ni, ADZINJ), nztwop = used_entries(nt, ADZTWOP);
  for (auto* v : {&ZEXC_BAK, &ZEXC_OLD}) sized(*v, nzexc);
  for (auto* v : {&ZTOR_BAK, &ZTOR_OLD}) sized(*v, nztor);
  for (auto* v : {&ZINJ_BAK, &ZINJ_OLD}) sized(*v, nzinj);
  for (auto* v : {&ZTWOP_BAK, &ZTWOP_OLD}) sized(*v, nztwop);
  const std::int32_t nxs = used_entries(ns, ADXSYNC), nxi = used_entries(ni, UDIM_mp_ADXINJ),
                     nxt = used_entries(nt, TWOP_mp_ADXTWOP);
  sized(EQTYPSYNC_BAK, nxs);
  sized(EQTYPINJ_BAK, nxi);
  sized(EQTYPTWOP_BAK, nxt);
  sized(EQTCSYNC_BAK, nxs);
  sized(EQTCINJ_BAK, nxi);
  sized(EQTCTWOP_BAK, nxt);
  sized(PRMEXC_BAK, used_entries(ns, ADPRMEXC));
  sized(PRMTOR_BAK, used_entries(ns, ADPRMTOR));
  sized(PRMINJ_BAK, used_entries(ni, UDIM_mp_ADPRMINJ));
  sized(PRMTWOP_BAK, used_entries(nt, TWOP_mp_ADPRMTWOP));
  sized(NBZREP_SYNC, ns);
  sized(NBZREP_INJ, ni);
  sized(NBZREP_TWOP, nt);

  for (auto* v : {&LATINJVX, &LATINJVY, &LATINJIY, &LATINJIX, &LATPREV_INJ, &LATMEAN_INJ, &LATVAR_INJ}) sized(*v, m);
  for (auto* p : {&LATPREV_CONN, &LATMEAN_CONN, &LATVAR_CONN, &LATTNVX, &LATTNVY}) p->allocate(nsub, mxsubnetconn);
  LATVX.allocate(nsub, MXSUBNETSIZE);
  LATVY.allocate(nsub, MXSUBNETSIZE);

  // With no injections the leading dimension is 0, so every injection slab is empty. Otherwise
  // each block uses MAXNX even for smaller units: MAXNX = 6 gives 36 doubles of A per injection.
  LD_INJ = m > 0 ? MAXNX : 0;
  AINJ.allocate(m, LD_INJ * LD_INJ);
  IPIVINJ.allocate(m, LD_INJ);
  for (auto* p : {&CIYINJ, &CIXINJ, &WIYINJ, &WIXINJ, &BVXINJ, &BVYINJ}) p->allocate(m, LD_INJ);
  SCHURINJ.allocate(m, 4);
  LD_TWOP = nt > 0 ? MAXNXTWOP : 0;
  ATWOP.allocate(nt, LD_TWOP * LD_TWOP);
  IPIVTWOP.allocate(nt, LD_TWOP);
  for (auto* p : {&CIYOTWOP, &CIXOTWOP, &CIYETWOP, &CIXETWOP, &WIYOTWOP, &WIXOTWOP, &WIYETWOP, &WIXETWOP, &BVXOTWOP,
                  &BVYOTWOP, &BVXETWOP, &BVYETWOP})
    p->allocate(nt, LD_TWOP);
  // 16 values per two-port are four 2x2 blocks.
  SCHURTWOP.allocate(nt, 16);
  // Must follow the allocations above, because it writes into the freshly zeroed selector slabs.
  set_current_selectors();

  // Two rows per sub-network bus. MXSUBNETSIZE = 10 and mxsubnetconn = 5 give 20 rows x 5 columns,
  // that is 100 values per coupling slab.
  CPL_ROWS = nsub > 0 ? 2 * MXSUBNETSIZE : 0;
  for (auto* p : {&CPLROWY, &CPLROWX, &CPLCOLVX, &CPLCOLVY, &CPLROWYT, &CPLROWXT, &CPLCOLVYT, &CPLCOLVXT})
    p->allocate(nsub, CPL_ROWS * mxsubnetconn);
  SUBNETRED.allocate(nsub, 4 * mxsubnetconn);
  SUBNETRHS.allocate(nsub, 2 * mxsubnetconn);
  // One extra slot per sub-network so connections can be indexed from 1.
  SUBBUSCONN.allocate(nsub, mxsubnetconn + 1);
  for (std::int32_t s = 1; s <= nsub; ++s)
    for (std::int32_t k = 1; k <= NET_TOPO_mp_NBSUBNETCONN[s]; ++k) SUBBUSCONN[s][k] = subnet_side_bus(s, k);
  sized(TWOP_LINK_BLOCK, nt);
  // A two-port with TWOPBRA 0 keeps 0, and the link block is searched in the system of its origin
  // bus.
  for (std::int32_t tp = 1; tp <= nt; ++tp)
    if (TWOPBRA[tp] != 0) TWOP_LINK_BLOCK[tp] = branch_block(NET_TOPO_mp_BUSSUBNET[TWOPORIG[tp]], TWOPBRA[tp]);

  // The machines and injections minus the count NBSUBNETCOMP holds for system 0.
  NBCOMP_SUB = static_cast<std::int64_t>(m) - NBSUBNETCOMP[0];
  // Called last, so constants and counters are reset after every table exists.
  write_constants();
}

// The ranges follow the unit numbering. With NBSYNC = 3 and NBINJ = 2, u = 4 is injector 1 and u =
// 6 is two-port 1.
std::string unit_name(std::int32_t u) {
  if (u <= SYNC_mp_NBSYNC) return SYNCNAME[u].str();
  if (u <= NB_INJECTIONS) return UDIM_mp_INJNAME[u - SYNC_mp_NBSYNC].str();
  return TWOP_mp_TWOPNAME[u - NB_INJECTIONS].str();
}

void release_working_data() {
  DCTL_UNIT_JACUPD = {};
  ADXCOMP = {};
  for (auto* v : {&XCOMP, &FCOMP, &NETMISM, &SUBNETMISM, &PREVNETMISM, &MAXNETCORR, &MAXCOMPMISM, &MAXCOMPCORR,
                  &PREVCOMPMISM, &EQTCSYNC_BAK, &EQTCINJ_BAK, &EQTCTWOP_BAK, &PRMEXC_BAK, &PRMTOR_BAK, &PRMINJ_BAK,
                  &PRMTWOP_BAK, &LATINJVX, &LATINJVY, &LATINJIY, &LATINJIX, &LATPREV_INJ, &LATMEAN_INJ, &LATVAR_INJ})
    *v = {};
  for (auto* v : {&SUBNETACTIVE, &SUBNETJACUPD, &SUBNOTCONV, &BUSJACUPD, &JACUPD, &INJACTIVE, &COMPSOLVE}) *v = {};
  for (auto* v : {&UNIT_ZCHANGED, &ZEXC_BAK, &ZTOR_BAK, &ZINJ_BAK, &ZTWOP_BAK, &ZEXC_OLD, &ZTOR_OLD, &ZINJ_OLD,
                  &ZTWOP_OLD, &EQTYPSYNC_BAK, &EQTYPINJ_BAK, &EQTYPTWOP_BAK, &NBZREP_SYNC, &NBZREP_INJ, &NBZREP_TWOP,
                  &TWOP_LINK_BLOCK})
    *v = {};
  for (auto* p : {&SCHURRHS, &LATPREV_CONN, &LATMEAN_CONN, &LATVAR_CONN, &LATVX, &LATVY, &LATTNVX, &LATTNVY, &AINJ,
                  &CIYINJ, &CIXINJ, &WIYINJ, &WIXINJ, &BVXINJ, &BVYINJ, &SCHURINJ, &ATWOP, &CIYOTWOP, &CIXOTWOP,
                  &CIYETWOP, &CIXETWOP, &WIYOTWOP, &WIXOTWOP, &WIYETWOP, &WIXETWOP, &BVXOTWOP, &BVYOTWOP, &BVXETWOP,
                  &BVYETWOP, &SCHURTWOP, &CPLROWY, &CPLROWX, &CPLCOLVX, &CPLCOLVY, &CPLROWYT, &CPLROWXT, &CPLCOLVYT,
                  &CPLCOLVXT, &SUBNETRED, &SUBNETRHS})
    p->release();
  for (auto* p : {&IPIVINJ, &IPIVTWOP, &SUBBUSCONN}) p->release();
  // With the counts at zero, any loop over 1..NB_UNITS runs no iterations until the next
  // allocation.
  NB_UNITS = NB_INJECTIONS = 0;
}
