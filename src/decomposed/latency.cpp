// Latency detection of the decomposed engine: injections and sub-networks
// whose apparent power sits still are declared latent and stop being
// solved; one that moves again is made active.
//
// Each watched object's power S passes through two first-order filters of
// time constant LAT_TCONST, integrated exactly over the step for an input
// linear within it: its mean m and the variance v of S about m. An active
// object turns latent when sqrt(v) < latenttol; a latent one wakes when S
// leaves its frozen mean by more than latenttol.
#include <algorithm>
#include <cmath>

#include "components/inj.hpp"
#include "components/udim.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/engine_support.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "events/flows.hpp"
#include "network/branch.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/net_topo.hpp"
#include "network/voltage.hpp"

using namespace decomp;

namespace {

struct Filter {
  double E, G;

  // The filters of one object with previous input prev, mean m, variance v
  // and new input S.
  void update(double& prev, double& m, double& v, double S) const {
    const double d = prev - m;
    const double m_new = E * m + (1.0 - E) * S + (E - G) * (S - prev);
    const double e2 = (S - m_new) * (S - m_new);
    v = E * v + (1.0 - E) * e2 + (E - G) * (e2 - d * d);
    m = m_new;
    prev = S;
  }
};

Filter filter_for_step() {
  if (LAT_TCONST <= 0.0) return {0.0, 0.0};
  const double a = TSTEP / LAT_TCONST, E = std::exp(-a);
  return {E, (1.0 - E) / a};
}

double start_variance() { return (2.0 * latenttol) * (2.0 * latenttol); }

void restart(double& prev, double& m, double& v, double S) {
  prev = m = S;
  v = start_variance();
}

// A latent machine turns at its island's speed.
void hold_island_speed(std::int32_t u) {
  if (!(INJTYPE[u] == "SYNC")) return;
  XCOMP[ADXCOMP[u] + 9] = omegacoi(ISLAND_mp_ISL[INJ_mp_BUS_INJ[u]]);
}

void injection(std::int32_t u, bool init, const Filter& f) {
  if (INJBR[u] != 1) return;
  const InjectionPoint p = injection_point(u);
  const double S = p.apparent_power();
  if (init) restart(LATPREV_INJ[u], LATMEAN_INJ[u], LATVAR_INJ[u], S);
  if (!INJACTIVE[u]) {
    hold_island_speed(u);
    if (std::abs(S - LATMEAN_INJ[u]) > latenttol) {
      INJACTIVE[u] = COMPSOLVE[u] = JACUPD[u] = 1;
      restart(LATPREV_INJ[u], LATMEAN_INJ[u], LATVAR_INJ[u], S);
    }
    return;
  }
  f.update(LATPREV_INJ[u], LATMEAN_INJ[u], LATVAR_INJ[u], S);
  if (std::sqrt(LATVAR_INJ[u]) < latenttol) {
    INJACTIVE[u] = 0;
    LATINJIX[u] = p.ix;
    LATINJIY[u] = p.iy;
    LATINJVX[u] = p.vx;
    LATINJVY[u] = p.vy;
    hold_island_speed(u);
    JACUPD[u] = 1;
  }
}

void set_units(std::int32_t s, logical active) {
  for (std::int32_t k = 1; k <= NBSUBNETCOMP[s]; ++k) {
    const std::int32_t j = SUBNETCOMP[s][k];
    INJACTIVE[j] = COMPSOLVE[j] = active;
    JACUPD[j] = 1;
  }
}

void subnetwork(std::int32_t s, bool init, const Filter& f) {
  bool quiet = true;
  for (std::int32_t c = 1; c <= NET_TOPO_mp_NBSUBNETCONN[s]; ++c) {
    const double S = connection_power(s, c);
    double& prev = LATPREV_CONN[s][c - 1];
    double& m = LATMEAN_CONN[s][c - 1];
    double& v = LATVAR_CONN[s][c - 1];
    if (init) restart(prev, m, v, S);
    if (!SUBNETACTIVE[s]) {
      if (std::abs(S - m) > latenttol) {
        SUBNETACTIVE[s] = SUBNETJACUPD[s] = 1;
        set_units(s, 1);
        quiet = false;
      }
      continue;
    }
    f.update(prev, m, v, S);
    if (std::sqrt(v) < latenttol) {
      LATTNVX[s][c - 1] = VOLTAGE_mp_VX[TNBUSCONN[s][c]];
      LATTNVY[s][c - 1] = VOLTAGE_mp_VY[TNBUSCONN[s][c]];
    } else {
      quiet = false;
    }
  }
  if (!quiet || !SUBNETACTIVE[s]) return;
  SUBNETACTIVE[s] = 0;
  for (std::int32_t b = SUBNETPTR[s]; b < SUBNETPTR[s + 1]; ++b) {
    LATVX[s][b - SUBNETPTR[s]] = VOLTAGE_mp_VX[b];
    LATVY[s][b - SUBNETPTR[s]] = VOLTAGE_mp_VY[b];
  }
  SUBNETJACUPD[s] = 1;
  set_units(s, 0);
}

}  // namespace

double connection_power(std::int32_t s, std::int32_t c) {
  const std::int32_t k = NET_TOPO_mp_SUBNETCONN[s][c];
  const BranchEndValues v = branch_end_values(k, true);
  return NET_TOPO_mp_BUSSUBNET[BRANCH_mp_ORIGIN[k]] == s ? std::hypot(v.a3, v.a4) : std::hypot(v.a1, v.a2);
}

InjectionPoint injection_point(std::int32_t u) {
  const std::int32_t b = INJ_mp_BUS_INJ[u];
  const double* x = &XCOMP[ADXCOMP[u]];
  InjectionPoint p{0.0, 0.0, VOLTAGE_mp_VX[b], VOLTAGE_mp_VY[b]};
  if (u <= SYNC_mp_NBSYNC) {
    p.iy = x[0], p.ix = x[1];
  } else {
    const std::int32_t i = u - SYNC_mp_NBSYNC;
    p.ix = x[POSIXINJ[i] - 1], p.iy = x[POSIYINJ[i] - 1];
  }
  return p;
}

void SIMUL_DECOMPOSED_ip_UPDATE_LATENCY(bool restart_filters) {
  const Filter f = filter_for_step();
  const std::int32_t m = NB_INJECTIONS, nsub = NET_TOPO_mp_NBSUBNET;
  region(fork_light(m), [&] {
    static_loop(1, m, subnet_chunk(), [&](std::int32_t u) { injection(u, restart_filters, f); });
    barrier();
    if (LAT_SUBNETS && nsub >= 1)
      static_loop(1, nsub, subnet_chunk(), [&](std::int32_t s) { subnetwork(s, restart_filters, f); });
    gather_fp_exceptions();
  });
}
