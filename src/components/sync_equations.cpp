// Residuals of a synchronous machine and its two controllers: a Park model
// in per unit of the machine rating, stator algebraic in the rotor frame,
// saturated magnetising inductances, field and up to three damper windings,
// swing equations; the injected current (network base) is a state.
#include <array>
#include <cmath>

#include "components/exc_model.hpp"
#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/sync_park.hpp"
#include "components/tor_model.hpp"
#include "core/settings.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"

namespace park {

// Rotates the network-frame current (states ix, iy, on the network base) and the bus voltage (vx,
// vy) into the rotor frame by the angle delta, and divides the currents by SNOM to put them on the
// machine rating. With delta = 0 (s = 0, c = 1), I1 = iy/SNOM, I2 = ix/SNOM, vd = -vy and vq = vx.
Point point(std::int32_t m, double vx, double vy, const double* x) {
  Point p{};
  const double iy_ = x[iy - 1], ix_ = x[ix - 1];
  const double ad = x[psi_ad - 1], aq = x[psi_aq - 1];
  p.s = std::sin(x[delta - 1]);
  p.c = std::cos(x[delta - 1]);
  p.I1 = (iy_ * p.c - ix_ * p.s) / SNOM[m];
  p.I2 = (ix_ * p.c + iy_ * p.s) / SNOM[m];
  p.vd = vx * p.s - vy * p.c;
  p.vq = vx * p.c + vy * p.s;
  p.S = ad * ad + aq * aq;
  // k scales the inverse magnetising inductances in f[2] and f[3]; M = 0 gives exactly 1. With M =
  // 0.1, N = 6 and S = 1.21: k = 1 + 0.1 * 1.21^3 = 1.1771561.
  p.k = M[m] == 0.0 ? 1.0 : 1.0 + M[m] * std::pow(p.S, N[m] / 2.0);
  p.wn = 2.0 * SETTINGS_mp_PI * FREQUENCY_mp_FNOM;
  // The island table has a row for island 0, so a machine at a dead bus
  // reads a defined speed.
  p.wref = coi_frame() ? omegacoi(ISLAND_mp_ISL[INJ_mp_BUS_INJ[m]]) : 1.0;
  p.V = std::sqrt(vx * vx + vy * vy);
  // The same network-base power pe gives P on the machine rating and Pm on the turbine rating.
  const double pe = ix_ * vx + iy_ * vy;
  p.P = pe / SNOM[m];
  p.Q = (ix_ * vy - iy_ * vx) / SNOM[m];
  p.Ifd = field_current(m, x[psi_f - 1], ad);
  p.Pm = pe / PNOM[m];
  return p;
}

// f[0], f[1] and the flux balances f[2], f[3] carry no wn factor. A zero HASD1, HASQ1 or HASQ2
// drops that damper's terms from the balances and leaves its own residual acting on its flux
// alone.
void residuals(std::int32_t m, const Point& p, const double* x, double* f) {
  const double ad = x[psi_ad - 1], aq = x[psi_aq - 1], pf = x[psi_f - 1];
  const double d1 = x[psi_d1 - 1], q1 = x[psi_q1 - 1], q2 = x[psi_q2 - 1];
  const double w = x[omega - 1];
  // The field voltage and the mechanical torque are states of the same block, at the exciter's and
  // the torque model's output positions (1-based).
  const double efd = x[OUTPOSEXC[m] - 1], tm = x[OUTPOSTOR[m] - 1];
  const double hd1 = HASD1[m], hq1 = HASQ1[m], hq2 = HASQ2[m];
  f[0] = p.vd - RA[m] * p.I1 - w * (aq + LL[m] * p.I2);
  f[1] = -p.vq - RA[m] * p.I2 + w * (ad + LL[m] * p.I1);
  f[2] = (1.0 / LLF[m] + hd1 / LLD1[m] + p.k / LMD[m]) * ad - pf / LLF[m] - hd1 * d1 / LLD1[m] - p.I1;
  f[3] = (hq1 / LLQ1[m] + hq2 / LLQ2[m] + p.k / LMQ[m]) * aq - hq1 * q1 / LLQ1[m] - hq2 * q2 / LLQ2[m] - p.I2;
  f[4] = p.wn * (RF_IBRATIO[m] * efd - RF[m] * (pf - ad) / LLF[m]);
  f[5] = -p.wn * RD1[m] * (d1 - hd1 * ad) / LLD1[m];
  f[6] = -p.wn * RQ1[m] * (q1 - hq1 * aq) / LLQ1[m];
  f[7] = -p.wn * RQ2[m] * (q2 - hq2 * aq) / LLQ2[m];
  f[8] = p.wn * (w - p.wref);
  // The torque on the turbine rating is moved to the machine rating: tm = 1, PNOM = 90, SNOM = 100
  // gives 0.9. The electrical torque is ad * I2 - aq * I1.
  f[9] = (tm * PNOM[m] / SNOM[m] - D[m] * (w - p.wref) - (ad * p.I2 - aq * p.I1)) / (2.0 * H[m]);
}

Slices slices(std::int32_t m) {
  return {&SYNC_mp_PRMEXC[ADPRMEXC[m]], &SYNC_mp_PRMTOR[ADPRMTOR[m]], &ZEXC[ADZEXC[m]], &ZTOR[ADZTOR[m]],
          ADXSYNC[m], NBXEXC[m], NBXTOR[m]};
}

void exciter_residuals(std::int32_t m, const Slices& sl, double t, double V, double P, double Q, double w, double Ifd,
                       const double* xe, double* fe) {
  // xs holds mxxexc values, so nexc must not exceed mxxexc.
  std::array<double, mxxexc> xs;
  std::copy(xe, xe + sl.nexc, xs.begin());
  EVAL_F_EXC_MODEL(m, EXCMODEL[m], SYNCNAME[m], t, V, P, Q, w, Ifd, sl.prm_exc, xs.data(), sl.z_exc, fe);
}

void torque_residuals(std::int32_t m, const Slices& sl, double t, double Pm, double w, const double* xt, double* ft) {
  std::array<double, mxxtor> xs;
  std::copy(xt, xt + sl.ntor, xs.begin());
  EVAL_F_TOR_MODEL(m, TORMODEL[m], SYNCNAME[m], t, Pm, w, sl.prm_tor, xs.data(), sl.z_tor, ft);
}

}  // namespace park

void EVAL_F_PARK(std::int32_t m, double vx, double vy, const double* x, double* f) {
  park::residuals(m, park::point(m, vx, vy, x), x, f);
}

// The block is laid out as nb_states machine states, then nexc exciter states, then the
// torque-model states, and f follows the same layout.
void EVAL_F_SYNC(std::int32_t m, double t, double vx, double vy, const double* x, double* f) {
  using namespace park;
  const Point p = point(m, vx, vy, x);
  residuals(m, p, x, f);
  const Slices sl = slices(m);
  const double w = x[omega - 1];
  exciter_residuals(m, sl, t, p.V, p.P, p.Q, w, p.Ifd, x + nb_states, f + nb_states);
  torque_residuals(m, sl, t, p.Pm, w, x + nb_states + sl.nexc, f + nb_states + sl.nexc);
}
