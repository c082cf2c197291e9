// The machine services of the engines: discretised residual and its
// time-discretisation Jacobian term, the Jacobians with respect to the
// machine's states (analytic for the ten machine rows, forward differences
// for the controller rows) and to its bus voltage, and the discrete update.
//
// Every equation j of a block reads EQTC(j) dx_k/dt = f_j with k from
// EQTYPSYNC (0: algebraic). Controller models number k from their own first
// state; the offset to the block is added here. The discretised residual is
// r_j = f_j + (T/h)(a0 x_k + sum a(i) XH(k,i)) + sum b(i) FH(j,i).
#include <algorithm>
#include <array>
#include <cmath>

#include "components/exc_model.hpp"
#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/sync_park.hpp"
#include "components/tor_model.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "network/voltage.hpp"

namespace {

// Block position (1-based) of the state whose derivative equation j of
// machine m carries, 0 for an algebraic equation; and its time constant.
struct Derivative {
  std::int32_t k;
  double T;
};

Derivative derivative_of(std::int32_t m, std::int32_t j) {
  const std::int32_t e = ADXSYNC[m] + j - 1;
  const std::int32_t typ = EQTYPSYNC[e];
  if (typ <= 0) return {0, 0.0};
  if (j <= park::nb_states) return {typ, 1.0};  // the machine's own equations keep T = 1
  const std::int32_t offset = j <= park::nb_states + NBXEXC[m] ? park::nb_states : park::nb_states + NBXEXC[m];
  return {offset + typ, EQTCSYNC[e]};
}

// Forward-difference step for a quantity of value u.
double fd_step(double u) { return std::max(FIN_DIFFER[1] * std::abs(u), FIN_DIFFER[2]); }

// Column-major element (i, j), 1-based.
inline double& at(double* A, std::int32_t ld, std::int32_t i, std::int32_t j) {
  return A[(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * ld];
}

// Columns r0 + 1 .. r0 + n of a controller's rows for its own n states x,
// by one-sided differences against its residuals f0 at x; eval(states, f)
// evaluates the controller on a private copy.
template <std::size_t Cap, class Eval>
void own_state_columns(const double* x, std::int32_t n, std::int32_t r0, const std::array<double, Cap>& f0,
                       Eval eval, std::int32_t ld, double* A) {
  if (n <= 0) return;
  std::array<double, Cap> xp, f1;
  std::copy_n(x, std::min<std::size_t>(n, Cap), xp.begin());
  for (std::int32_t j = 1; j <= n; ++j) {
    const double base = xp[j - 1];
    const double du = fd_step(base);
    xp[j - 1] = base + du;
    eval(xp.data(), f1.data());
    xp[j - 1] = base;
    for (std::int32_t i = 1; i <= n; ++i) at(A, ld, r0 + i, r0 + j) += (f1[i - 1] - f0[i - 1]) / du;
  }
}

}  // namespace

void ALG_F_SYNC(std::int32_t m, const double& h, const double& a0, const double* b, const double* a, const double* x,
                double* f) {
  const std::int32_t n = sync_block_size(m), base = ADXSYNC[m];
  for (std::int32_t j = 1; j <= n; ++j) {
    const Derivative d = derivative_of(m, j);
    if (d.k == 0) continue;
    const std::int32_t xk = base + d.k - 1, ej = base + j - 1;
    f[j - 1] += (d.T / h) * (a0 * x[d.k - 1] + a[1] * XSYNC_H[1][xk] + a[2] * XSYNC_H[2][xk] + a[3] * XSYNC_H[3][xk]) +
                b[1] * FSYNC_H[1][ej] + b[2] * FSYNC_H[2][ej] + b[3] * FSYNC_H[3][ej];
  }
}

void ALG_A_SYNC(std::int32_t m, const double& h, const double& a0, std::int32_t, std::int32_t ld, double* A) {
  const std::int32_t n = sync_block_size(m);
  for (std::int32_t j = 1; j <= n; ++j) {
    const Derivative d = derivative_of(m, j);
    if (d.k != 0) at(A, ld, j, d.k) += a0 * d.T / h;
  }
}

void EVAL_A_SYNC(std::int32_t m, double t, double vx, double vy, const double* x, std::int32_t, std::int32_t ld,
                 double* A) {
  using namespace park;
  for (std::int32_t j = 1; j <= ld; ++j)
    for (std::int32_t i = 1; i <= ld; ++i) at(A, ld, i, j) = 0.0;

  const Point p = point(m, vx, vy, x);
  const double ad = x[psi_ad - 1], aq = x[psi_aq - 1], w = x[omega - 1];
  const double sn = SNOM[m], ra = RA[m], ll = LL[m], h2 = 2.0 * H[m];
  const double s = p.s, c = p.c, I1 = p.I1, I2 = p.I2, k = p.k, wn = p.wn;
  // d k / d psi = sigma psi; taken as 0 where S^(N/2 - 1) has no finite value.
  const double sigma = (M[m] == 0.0 || (p.S == 0.0 && N[m] < 2.0)) ? 0.0 : M[m] * N[m] * std::pow(p.S, N[m] / 2.0 - 1.0);
  const double hd1 = HASD1[m], hq1 = HASQ1[m], hq2 = HASQ2[m];
  auto A_ = [&](std::int32_t i, std::int32_t j) -> double& { return at(A, ld, i, j); };

  A_(1, iy) = -(ra * c + w * ll * s) / sn;
  A_(1, ix) = (ra * s - w * ll * c) / sn;
  A_(1, psi_aq) = -w;
  A_(1, delta) = p.vq + ra * I2 - w * ll * I1;
  A_(1, omega) = -(aq + ll * I2);

  A_(2, iy) = -(ra * s - w * ll * c) / sn;
  A_(2, ix) = -(ra * c + w * ll * s) / sn;
  A_(2, psi_ad) = w;
  A_(2, delta) = p.vd - ra * I1 - w * ll * I2;
  A_(2, omega) = ad + ll * I1;

  A_(3, iy) = -c / sn;
  A_(3, ix) = s / sn;
  A_(3, psi_ad) = 1.0 / LLF[m] + hd1 / LLD1[m] + (k + sigma * ad * ad) / LMD[m];
  A_(3, psi_aq) = sigma * ad * aq / LMD[m];
  A_(3, psi_f) = -1.0 / LLF[m];
  A_(3, psi_d1) = -hd1 / LLD1[m];
  A_(3, delta) = I2;

  A_(4, iy) = -s / sn;
  A_(4, ix) = -c / sn;
  A_(4, psi_ad) = sigma * ad * aq / LMQ[m];
  A_(4, psi_aq) = hq1 / LLQ1[m] + hq2 / LLQ2[m] + (k + sigma * aq * aq) / LMQ[m];
  A_(4, psi_q1) = -hq1 / LLQ1[m];
  A_(4, psi_q2) = -hq2 / LLQ2[m];
  A_(4, delta) = -I1;

  A_(5, psi_ad) = wn * RF[m] / LLF[m];
  A_(5, psi_f) = -wn * RF[m] / LLF[m];
  A_(5, OUTPOSEXC[m]) = wn * RF_IBRATIO[m];

  A_(6, psi_ad) = wn * RD1[m] * hd1 / LLD1[m];
  A_(6, psi_d1) = -wn * RD1[m] / LLD1[m];
  A_(7, psi_aq) = wn * RQ1[m] * hq1 / LLQ1[m];
  A_(7, psi_q1) = -wn * RQ1[m] / LLQ1[m];
  A_(8, psi_aq) = wn * RQ2[m] * hq2 / LLQ2[m];
  A_(8, psi_q2) = -wn * RQ2[m] / LLQ2[m];

  // The reference speed is held: the coupling through the centre of inertia
  // is not part of a machine's own Jacobian.
  A_(9, omega) = wn;

  A_(10, iy) = (aq * c - ad * s) / (h2 * sn);
  A_(10, ix) = -(ad * c + aq * s) / (h2 * sn);
  A_(10, psi_ad) = -I2 / h2;
  A_(10, psi_aq) = I1 / h2;
  A_(10, delta) = -(ad * I1 + aq * I2) / h2;
  A_(10, omega) = -D[m] / h2;
  A_(10, OUTPOSTOR[m]) = PNOM[m] / (h2 * sn);

  const Slices sl = slices(m);
  const double vxn = vx / sn, vyn = vy / sn;

  // Exciter rows, one-sided differences against the base evaluation.
  {
    const std::int32_t r0 = nb_states;  // rows and columns r0 + 1 .. r0 + nexc
    const double* xe = x + r0;
    std::array<double, mxxexc> f0, f1;
    exciter_residuals(m, sl, t, p.V, p.P, p.Q, w, p.Ifd, xe, f0.data());
    auto column = [&](double du, auto&& add) {
      for (std::int32_t i = 1; i <= sl.nexc; ++i) add(r0 + i, (f1[i - 1] - f0[i - 1]) / du);
    };
    double du = fd_step(p.P);
    exciter_residuals(m, sl, t, p.V, p.P + du, p.Q, w, p.Ifd, xe, f1.data());
    column(du, [&](std::int32_t i, double g) {
      A_(i, iy) += g * vyn;
      A_(i, ix) += g * vxn;
    });
    du = fd_step(p.Q);
    exciter_residuals(m, sl, t, p.V, p.P, p.Q + du, w, p.Ifd, xe, f1.data());
    column(du, [&](std::int32_t i, double g) {
      A_(i, iy) += -g * vxn;
      A_(i, ix) += g * vyn;
    });
    du = fd_step(w);
    exciter_residuals(m, sl, t, p.V, p.P, p.Q, w + du, p.Ifd, xe, f1.data());
    column(du, [&](std::int32_t i, double g) { A_(i, omega) += g; });
    du = fd_step(p.Ifd);
    const double cf = (RF[m] / RF_IBRATIO[m]) / LLF[m];
    exciter_residuals(m, sl, t, p.V, p.P, p.Q, w, p.Ifd + du, xe, f1.data());
    column(du, [&](std::int32_t i, double g) {
      A_(i, psi_ad) += -g * cf;
      A_(i, psi_f) += g * cf;
    });
    own_state_columns(xe, sl.nexc, r0, f0,
                      [&](const double* xs, double* f) { exciter_residuals(m, sl, t, p.V, p.P, p.Q, w, p.Ifd, xs, f); },
                      ld, A);
  }

  // Torque-model rows.
  {
    const std::int32_t r0 = nb_states + sl.nexc;
    const double* xt = x + r0;
    std::array<double, mxxtor> f0, f1;
    torque_residuals(m, sl, t, p.Pm, w, xt, f0.data());
    auto column = [&](double du, auto&& add) {
      for (std::int32_t i = 1; i <= sl.ntor; ++i) add(r0 + i, (f1[i - 1] - f0[i - 1]) / du);
    };
    double du = fd_step(w);
    torque_residuals(m, sl, t, p.Pm, w + du, xt, f1.data());
    column(du, [&](std::int32_t i, double g) { A_(i, omega) += g; });
    du = fd_step(p.Pm);
    torque_residuals(m, sl, t, p.Pm + du, w, xt, f1.data());
    const double vxp = vx / PNOM[m], vyp = vy / PNOM[m];
    column(du, [&](std::int32_t i, double g) {
      A_(i, iy) += g * vyp;
      A_(i, ix) += g * vxp;
    });
    own_state_columns(xt, sl.ntor, r0, f0,
                      [&](const double* xs, double* f) { torque_residuals(m, sl, t, p.Pm, w, xs, f); }, ld, A);
  }
}

void EVAL_B_SYNC(std::int32_t m, double t, double vx, double vy, const double* x, double* B1, double* B2) {
  using namespace park;
  const Point p = point(m, vx, vy, x);
  const Slices sl = slices(m);
  const std::int32_t n = sync_block_size(m);
  std::fill(B1, B1 + n, 0.0);
  std::fill(B2, B2 + n, 0.0);
  B1[0] = p.s, B2[0] = -p.c;
  B1[1] = -p.c, B2[1] = -p.s;

  const double iy_ = x[iy - 1], ix_ = x[ix - 1], w = x[omega - 1], sn = SNOM[m];
  {
    const std::int32_t r0 = nb_states;
    const double* xe = x + r0;
    std::array<double, mxxexc> f0, f1;
    exciter_residuals(m, sl, t, p.V, p.P, p.Q, w, p.Ifd, xe, f0.data());
    auto each = [&](double du, auto&& add) {
      for (std::int32_t i = 0; i < sl.nexc; ++i) add(r0 + i, (f1[i] - f0[i]) / du);
    };
    // At a zero voltage the magnitude has no direction: its term is left out.
    if (vx != 0.0 || vy != 0.0) {
      const double du = fd_step(p.V);
      exciter_residuals(m, sl, t, p.V + du, p.P, p.Q, w, p.Ifd, xe, f1.data());
      each(du, [&](std::int32_t i, double g) {
        B1[i] = g * vx / p.V;
        B2[i] = g * vy / p.V;
      });
    }
    double du = fd_step(p.P);
    exciter_residuals(m, sl, t, p.V, p.P + du, p.Q, w, p.Ifd, xe, f1.data());
    each(du, [&](std::int32_t i, double g) {
      B1[i] += g * ix_ / sn;
      B2[i] += g * iy_ / sn;
    });
    du = fd_step(p.Q);
    exciter_residuals(m, sl, t, p.V, p.P, p.Q + du, w, p.Ifd, xe, f1.data());
    each(du, [&](std::int32_t i, double g) {
      B1[i] += -g * iy_ / sn;
      B2[i] += g * ix_ / sn;
    });
  }
  {
    const std::int32_t r0 = nb_states + sl.nexc;
    const double* xt = x + r0;
    std::array<double, mxxtor> f0, f1;
    torque_residuals(m, sl, t, p.Pm, w, xt, f0.data());
    const double du = fd_step(p.Pm);
    torque_residuals(m, sl, t, p.Pm + du, w, xt, f1.data());
    for (std::int32_t i = 0; i < sl.ntor; ++i) {
      const double g = (f1[i] - f0[i]) / du;
      B1[r0 + i] = g * ix_ / PNOM[m];
      B2[r0 + i] = g * iy_ / PNOM[m];
    }
  }
}

void UPD_Z_SYNC(std::int32_t m, const double* x) {
  using namespace park;
  const std::int32_t bus = INJ_mp_BUS_INJ[m];
  const double t = SIMTIME_mp_T_H[3];
  const Point p = point(m, VOLTAGE_mp_VX[bus], VOLTAGE_mp_VY[bus], x);
  const Slices sl = slices(m);
  const double w = x[omega - 1];
  // The models receive private copies of their states.
  std::array<double, mxxexc> xe;
  std::array<double, mxxtor> xt;
  std::copy(x + nb_states, x + nb_states + sl.nexc, xe.begin());
  std::copy(x + nb_states + sl.nexc, x + nb_states + sl.nexc + sl.ntor, xt.begin());
  const std::int32_t e = sl.a + nb_states;
  UPD_Z_EXC_MODEL(m, EXCMODEL[m], SYNCNAME[m], t, p.V, p.P, p.Q, w, p.Ifd, sl.prm_exc, xe.data(), sl.z_exc,
                  &EQTYPSYNC[e], &EQTCSYNC[e]);
  UPD_Z_TOR_MODEL(m, TORMODEL[m], SYNCNAME[m], t, p.Pm, w, sl.prm_tor, xt.data(), sl.z_tor, &EQTYPSYNC[e + sl.nexc],
                  &EQTCSYNC[e + sl.nexc]);
}
