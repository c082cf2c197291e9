/*
 * Computes, from the accepted-step voltages and column 3 of the state histories, the currents and
 * powers of branches, machines, shunts and impedance loads, a machine's transient EMFs, and the
 * power bases that scale per-unit results. branch_end_values does the branch work and pqbra only
 * unpacks it for C callers. The power form is derived from the same two currents as the current
 * form, so both forms describe one flow.
 */
#include "events/flows.hpp"

#include <cmath>

#include "hovrin_models.h"
#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "events/observ.hpp"
#include "network/branch.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/load.hpp"
#include "network/net_topo.hpp"
#include "network/shunt.hpp"
#include "network/voltage.hpp"

namespace {

struct Current {
  double ix = 0.0, iy = 0.0;
};

// The current of admittance y under the voltage (vx, vy).
Current through(Admittance y, double vx, double vy) { return {y.g * vx - y.b * vy, y.g * vy + y.b * vx}; }

}  // namespace

BranchEndValues branch_end_values(std::int32_t k, bool power) {
  const std::int32_t o = BRANCH_mp_ORIGIN[k], e = BRANCH_mp_EXTREM[k];
  const double vx1 = VOLTAGE_mp_VX_H[o], vy1 = VOLTAGE_mp_VY_H[o];
  const double vx2 = VOLTAGE_mp_VX_H[e], vy2 = VOLTAGE_mp_VY_H[e];
  Current c1, c2;
  if (BRANCH_mp_BRATYPE[k] == "link") {
    // The two-port carries the currents in its own states, whatever its
    // breaker and the branch data.
    const std::int32_t t = BRATWOP[k];
    // A link branch without a two-port gives zeros at both ends.
    if (t < 1) return {};
    // Starting one slot before the two-port's first state lets the 1-based positions POSIXORIG and
    // the others index x directly.
    const double* x = &TWOP_mp_XTWOP_H[3][TWOP_mp_ADXTWOP[t] - 1];
    c1 = {x[POSIXORIG[t]], x[POSIYORIG[t]]};
    c2 = {x[POSIXEXTR[t]], x[POSIYEXTR[t]]};
  } else {
    // The admittances of the network equations, so that the flows match the
    // mismatch for every breaker state.
    const bool co = BRANCH_mp_BRABR_ORIG[k] == 1, ce = BRANCH_mp_BRABR_EXTR[k] == 1;
    if (co || ce) {
      const BranchAdmittances y = branch_admittances(branch_params(k));
      if (co && ce) {
        // With both breakers closed, each end's current is its self-admittance times its own
        // voltage, minus the mutual term (ar, ai or er, ei) times the far voltage.
        const Current s1 = through(y.closed_orig, vx1, vy1), m1 = through({y.ar, y.ai}, vx2, vy2);
        const Current s2 = through(y.closed_extr, vx2, vy2), m2 = through({y.er, y.ei}, vx1, vy1);
        c1 = {s1.ix - m1.ix, s1.iy - m1.iy};
        c2 = {s2.ix - m2.ix, s2.iy - m2.iy};
      } else if (co) {
        c1 = through(y.open_extr, vx1, vy1);
      } else {
        c2 = through(y.open_orig, vx2, vy2);
      }
    }
  }
  if (!power) return {c1.ix, c1.iy, c2.ix, c2.iy};
  // S = V·conj(I): with v = (1, 0) and i = (0.5, −0.2), this gives P = 0.5 and Q = 0.2.
  return {vx1 * c1.ix + vy1 * c1.iy, vy1 * c1.ix - vx1 * c1.iy, vx2 * c2.ix + vy2 * c2.iy,
          vy2 * c2.ix - vx2 * c2.iy};
}

extern "C" void pqbra(const std::int32_t* ibra, double* a1, double* a2, double* a3, double* a4, const logical* form) {
  const std::int32_t k = *ibra;
  const bool power = form != nullptr ? *form != 0 : branch_default_power_form(k);
  const BranchEndValues v = branch_end_values(k, power);
  *a1 = v.a1, *a2 = v.a2, *a3 = v.a3, *a4 = v.a4;
}

void OBSERV_MOD_mp_PQSYNC(const std::int32_t& m, double& P, double& Q) {
  P = Q = 0.0;
  if (INJBR[m] == 0) return;
  const std::int32_t b = INJ_mp_BUS_INJ[m];
  const double vx = VOLTAGE_mp_VX_H[b], vy = VOLTAGE_mp_VY_H[b];
  // The machine's states hold iy first and ix in the next slot.
  const double iy = XSYNC_H[3][ADXSYNC[m]], ix = XSYNC_H[3][ADXSYNC[m] + 1];
  P = vx * ix + vy * iy;
  Q = vy * ix - vx * iy;
}

void OBSERV_MOD_mp_QSHUNT(const std::int32_t& s, double& Q) {
  const std::int32_t b = SHUBUS[s];
  // Q = V²·BSH while the shunt is in service, and zero otherwise.
  Q = SHUNT_mp_SHUBR[s] != 0
          ? (VOLTAGE_mp_VX_H[b] * VOLTAGE_mp_VX_H[b] + VOLTAGE_mp_VY_H[b] * VOLTAGE_mp_VY_H[b]) * SHUNT_mp_BSH[s]
          : 0.0;
}

void OBSERV_MOD_mp_PQLOAD(const std::int32_t& l, double& P, double& Q) {
  P = Q = 0.0;
  if (LOADBR[l] == 0) return;
  const std::int32_t b = LOADBUS[l];
  const double v2 = VOLTAGE_mp_VX_H[b] * VOLTAGE_mp_VX_H[b] + VOLTAGE_mp_VY_H[b] * VOLTAGE_mp_VY_H[b];
  P = GLOAD[l] * v2;
  Q = BLOAD[l] * v2;
}

void OBSERV_MOD_mp_COMPUTE_EPQ_EPD(const std::int32_t& m, double psiad, double psiaq, double psif, double psiq1,
                                   double& Epq, double& Epd) {
  // Without saturation (M = 0) the factor is 1 whatever N, as in the
  // machine's equations: zero times an infinite power is not a number.
  const double k = M[m] == 0.0 ? 1.0 : 1.0 / (1.0 + M[m] * std::pow(std::sqrt(psiad * psiad + psiaq * psiaq), N[m]));
  Epq = psif * LMD[m] * k / (LLF[m] + LMD[m] * k);
  Epd = -psiq1 * LLQ1[m] / (LMQ[m] * k + LLQ1[m]);
}

double bus_sbase(std::int32_t b) { return NET_TOPO_mp_SBASES[NET_TOPO_mp_BUSSUBNET[b]]; }

double branch_power_base(std::int32_t k) {
  const std::int32_t o = BRANCH_mp_ORIGIN[k], e = BRANCH_mp_EXTREM[k];
  // A branch between two systems uses the base of system 0.
  return NET_TOPO_mp_BUSSUBNET[o] == NET_TOPO_mp_BUSSUBNET[e] ? bus_sbase(o) : NET_TOPO_mp_SBASES[0];
}

TwopEnds twop_ends_accepted(std::int32_t tp) {
  TwopEnds e;
  e.bus1 = TWOPORIG[tp], e.bus2 = TWOPEXTR[tp];
  e.vx1 = VOLTAGE_mp_VX_H[e.bus1], e.vy1 = VOLTAGE_mp_VY_H[e.bus1];
  e.vx2 = VOLTAGE_mp_VX_H[e.bus2], e.vy2 = VOLTAGE_mp_VY_H[e.bus2];
  // Each end takes the omegacoi value of its own island, so the two ends can differ when they lie
  // in separate islands.
  e.omega1 = omegacoi(ISLAND_mp_ISL[e.bus1]), e.omega2 = omegacoi(ISLAND_mp_ISL[e.bus2]);
  e.sbase1 = bus_sbase(e.bus1), e.sbase2 = bus_sbase(e.bus2);
  return e;
}
