// COMP_INIT_XSYNC: the initial state of every in-service machine from the
// load flow, so that its ten residuals vanish at nominal speed; then its
// exciter and torque model initialise from the field voltage and the torque
// the machine needs.
//
// The q axis lies on E_Q = V + (RA + j(LL + Lmq)) I, and the saturation
// factor uses the air-gap voltage behind the leakage impedance, whose
// magnitude equals the magnetising flux in steady state.
#include <cmath>

#include "components/exc_model.hpp"
#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/sync_park.hpp"
#include "components/tor_model.hpp"
#include "core/settings.hpp"
#include "network/bus.hpp"

void COMP_INIT_XSYNC() {
  using namespace park;
  for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m) {
    if (INJBR[m] == 0) continue;
    const std::int32_t bus = INJ_mp_BUS_INJ[m];
    const std::int32_t a = ADXSYNC[m];
    double* x = &XSYNC_H[3][a];  // x[0] is state 1 of the block
    const double V = BUS_mp_MAGV0[bus], th = BUS_mp_PHAV0[bus];
    const double P = PSYNC0[m], Q = QSYNC0[m];

    x[iy - 1] = (P * std::sin(th) - Q * std::cos(th)) / V;
    x[ix - 1] = (P * std::cos(th) + Q * std::sin(th)) / V;

    // Current on the machine rating relative to the voltage phasor: g - j f.
    const double g = P / (V * SNOM[m]), f = Q / (V * SNOM[m]);
    const double er = V + RA[m] * g + LL[m] * f, ei = LL[m] * g - RA[m] * f;
    const double k = M[m] == 0.0 ? 1.0 : 1.0 + M[m] * std::pow(std::hypot(er, ei), N[m]);
    const double lmd = LMD[m] / k, lmq = LMQ[m] / k;

    const double dp = std::atan2(g * (LL[m] + lmq) - f * RA[m], V + g * RA[m] + f * (LL[m] + lmq));
    x[delta - 1] = th + dp;
    const double I1 = -(g * std::sin(dp) + f * std::cos(dp));
    const double I2 = g * std::cos(dp) - f * std::sin(dp);
    const double If = (V * std::cos(dp) + RA[m] * I2 - (LL[m] + lmd) * I1) / lmd;

    const double ad = lmd * (I1 + If), aq = lmq * I2;
    x[psi_ad - 1] = ad;
    x[psi_aq - 1] = aq;
    x[psi_f - 1] = LLF[m] * If + ad;
    x[psi_d1 - 1] = HASD1[m] * ad;
    x[psi_q1 - 1] = HASQ1[m] * aq;
    x[psi_q2 - 1] = HASQ2[m] * aq;
    x[omega - 1] = 1.0;

    // In steady state the field current in exciter units equals the field
    // voltage: the exciter gets this one value as both.
    const double efd0 = RF[m] * If / RF_IBRATIO[m];
    x[OUTPOSEXC[m] - 1] = efd0;
    const Slices sl = slices(m);
    const std::int32_t e = a + nb_states;
    INI_STAT_EXC_MODEL(m, EXCMODEL[m], SYNCNAME[m], V, P / SNOM[m], Q / SNOM[m], efd0, efd0, sl.prm_exc,
                       &EQTYPSYNC[e], &EQTCSYNC[e], x + nb_states, sl.z_exc);
    if (SETTINGS_mp_ERROR_FLAG) return;

    const double tm0 = (ad * I2 - aq * I1) * SNOM[m] / PNOM[m];
    x[OUTPOSTOR[m] - 1] = tm0;
    INI_STAT_TOR_MODEL(m, TORMODEL[m], SYNCNAME[m], PSYNC0[m] / PNOM[m], tm0, sl.prm_tor, &EQTYPSYNC[e + sl.nexc],
                       &EQTCSYNC[e + sl.nexc], x + nb_states + sl.nexc, sl.z_tor);
    if (SETTINGS_mp_ERROR_FLAG) return;

    // Written last: a model's own initialisation never sees them.
    constexpr std::int32_t types[nb_states] = {0, 0, 0, 0, psi_f, psi_d1, psi_q1, psi_q2, delta, omega};
    for (std::int32_t j = 0; j < nb_states; ++j) EQTYPSYNC[a + j] = types[j];
  }
}
