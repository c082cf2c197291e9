// Injector INDMACH2 (six-routine form): an induction motor with two rotor
// circuits, stator without flux transients, a quadratic load torque and a
// shunt compensation at its terminals.
//
//   motor current  imx = BSH vy - ix,  imy = -iy - BSH vx
//   D = Xr1 (Xm + Xr2) + Xm Xr2,  Xp = Xm Xr1 Xr2 / D
//   stator   0 = Rs im - V + w (Xp (psi1/Xr1 + psi2/Xr2) + (Xs + Xp) im) (rotated)
//   rotor k  dpsik/dt = wN (coupled rotor circuits, slip w - wr)
//   speed    2H dwr/dt = Te - TM0 (A wr^2 + B wr + C)
//
// States: 1 iy, 2 ix, 3 psi1y, 4 psi1x, 5 psi2y, 6 psi2x, 7 wr. Discrete: 1
// stalled (-1) or running (0). Parameters: data SNOM (MVA), Rs, Xs, Xm, Rr1,
// Xr1, Rr2, Xr2, H, A, B, LF (impedances and H brought to the system base at
// initialisation); derived BSH, TM0 on the system base.
#include <cminpack.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "components/basic_models.hpp"
#include "components/induction_machine.hpp"
#include "components/model_blocks.hpp"

namespace {
enum Prm { Sn = 1, Rs, Xs, Xm, Rr1, Xr1, Rr2, Xr2, H, A, B, LF, BSH, TM0 };
enum State { iy = 1, ix, psi1y, psi1x, psi2y, psi2x, wr };

using P1 = blocks::Vec1<const double>;
using Vec7 = std::array<double, 7>;

// The equations of the unknowns u = (BSH, TM0, psi1y, psi1x, psi2y, psi2x,
// wr) at the fixed injected current (ix, iy): stator (2), rotor (4, with
// wN) and the accelerating torque Te - Tm (without 1/2H).
struct Motor {
  double rs, xs, xm, rr1, xr1, rr2, xr2, a, b, d, xp, wn;
  double vx, vy, ix, iy;

  Motor(const P1& p, double vx_, double vy_, double ix_, double iy_)
      : rs(p(Rs)),
        xs(p(Xs)),
        xm(p(Xm)),
        rr1(p(Rr1)),
        xr1(p(Xr1)),
        rr2(p(Rr2)),
        xr2(p(Xr2)),
        a(p(A)),
        b(p(B)),
        d(p(Xr1) * (p(Xm) + p(Xr2)) + p(Xm) * p(Xr2)),
        xp(p(Xm) * p(Xr1) * p(Xr2) / d),
        wn(indmach::nominal_speed()),
        vx(vx_),
        vy(vy_),
        ix(ix_),
        iy(iy_) {}

  double load(double w) const { return a * w * w + b * w + (1.0 - a - b); }

  Vec7 residuals(const Vec7& u, double omega) const {
    const double mx = u[0] * vy - ix, my = -iy - u[0] * vx;
    const double p1y = u[2], p1x = u[3], p2y = u[4], p2x = u[5], w = u[6], s = omega - w;
    const double te = xp * ((p1x * my - p1y * mx) / xr1 + (p2x * my - p2y * mx) / xr2);
    return {rs * my - vy + omega * xp * (p1x / xr1 + p2x / xr2) + omega * (xs + xp) * mx,
            rs * mx - vx - omega * xp * (p1y / xr1 + p2y / xr2) - omega * (xs + xp) * my,
            wn * (-p1y * rr1 * (xm + xr2) / d - p1x * s + p2y * rr1 * xm / d + rr1 * xp * my / xr1),
            wn * (p1y * s - p1x * rr1 * (xm + xr2) / d + p2x * rr1 * xm / d + rr1 * xp * mx / xr1),
            wn * (-p2y * rr2 * (xm + xr1) / d - p2x * s + p1y * rr2 * xm / d + rr2 * xp * my / xr2),
            wn * (p2y * s - p2x * rr2 * (xm + xr1) / d + p1x * rr2 * xm / d + rr2 * xp * mx / xr2),
            te - u[1] * load(w)};
  }
};

double largest_abs(const Vec7& v) {
  double m = 0.0;
  for (double e : v) m = std::isfinite(e) ? std::max(m, std::abs(e)) : std::nan("");
  return m;
}

// hybrd1's tolerance bounds the relative change of u, which leaves residuals
// of order 1e-6 in the rotor equations: a few Newton steps on a
// forward-difference Jacobian make the start steady to rounding. A step is
// kept only when it lowers the largest residual.
void refine(const Motor& m, Vec7& u) {
  Vec7 r = m.residuals(u, 1.0);
  for (int iter = 0; iter < 3; ++iter) {
    std::array<double, 49> J{};
    for (int j = 0; j < 7; ++j) {
      Vec7 w = u;
      const double d = 1e-7 * std::max(1.0, std::abs(u[j]));
      w[j] += d;
      const Vec7 rw = m.residuals(w, 1.0);
      for (int i = 0; i < 7; ++i) J[i + 7 * j] = (rw[i] - r[i]) / d;
    }
    Vec7 step = r;
    for (double& e : step) e = -e;
    indmach::lu_solve(7, J.data(), step.data());
    Vec7 next = u;
    for (int i = 0; i < 7; ++i) next[i] += step[i];
    const Vec7 rn = m.residuals(next, 1.0);
    if (!(largest_abs(rn) < largest_abs(r))) return;
    u = next, r = rn;
  }
}

// INI_STAT_INJ_INDMACH2_ip_FCN: the residuals hybrd1 drives to zero, a
// closure over the motor being initialised.
int INI_STAT_INJ_INDMACH2_ip_FCN(void* closure, int, const double* u, double* fvec, int) {
  const Motor& m = *static_cast<const Motor*>(closure);
  Vec7 v;
  std::copy_n(u, 7, v.begin());
  const Vec7 r = m.residuals(v, 1.0);
  std::copy(r.begin(), r.end(), fvec);
  return 0;
}
}  // namespace

void DEF_EQ_INJ_INDMACH2(std::int32_t, std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                         char* PRMNAME, std::int32_t& iypos, std::int32_t& ixpos) {
  indmach::declare(7, 12, NBX, NBZ, NBDATA, NBPRM, PRMNAME, iypos, ixpos);
}

void DEF_OBS_INJ_INDMACH2(std::int32_t, std::int32_t& NBOBS, char* OBSNAME) {
  indmach::declare_observables(NBOBS, OBSNAME, "TM0");
}

void INI_STAT_INJ_INDMACH2(std::int32_t, const fchar<20>& name, double vx, double vy, double, double* prm,
                           std::int32_t* EQTYP, double* x, std::int32_t* z, double sbase) {
  const blocks::Vec1<double> p{prm}, s{x};
  const double P = blocks::injected_p(vx, vy, s(ix), s(iy));
  if (p(Sn) == 0.0) {
    if (p(LF) == 0.0) {
      indmach::stop_start_up(" Induction machine " + std::string(name.view()) + " has both SNOM and LF equal to zero");
      return;
    }
    p(Sn) = std::abs(P) * sbase / p(LF);
  }
  for (std::int32_t k : {Rs, Xs, Rr2, Rr1, Xr1, Xr2, Xm}) p(k) *= sbase / p(Sn);
  p(H) *= p(Sn) / sbase;
  const Motor m(P1{prm}, vx, vy, s(ix), s(iy));
  Vec7 u = {0.0,
            -P,
            -p(Xr1) * vx / (2.0 * m.xp),
            p(Xr1) * vy / (2.0 * m.xp),
            -p(Xr2) * vx / (2.0 * m.xp),
            p(Xr2) * vy / (2.0 * m.xp),
            1.0};
  Vec7 fvec{};
  std::array<double, 200> work{};
  hybrd1(INI_STAT_INJ_INDMACH2_ip_FCN, const_cast<Motor*>(&m), 7, u.data(), fvec.data(), 1e-4, work.data(), 200);
  const double largest = largest_abs(m.residuals(u, 1.0));
  if (!(largest <= 1e-4)) {  // also a NaN
    indmach::stop_start_up("INDMACH2 " + std::string(name.view()) + " iterative initialization of states failed.");
    return;
  }
  refine(m, u);
  p(BSH) = u[0], p(TM0) = u[1];
  for (std::int32_t k = psi1y; k <= wr; ++k) s(k) = u[k - 1];
  for (std::int32_t k = 1; k <= 7; ++k) EQTYP[k - 1] = k <= ix ? 0 : k;
  z[0] = 0;
}

void EVAL_F_INJ_INDMACH2(std::int32_t, const fchar<20>&, double, std::int32_t, double vx, double vy, double omega,
                         const double* prm, const double* x, const std::int32_t* z, double* f, double) {
  const P1 p{prm}, s{x};
  const Motor m(p, vx, vy, s(ix), s(iy));
  const Vec7 r = m.residuals({p(BSH), p(TM0), s(psi1y), s(psi1x), s(psi2y), s(psi2x), s(wr)}, omega);
  std::copy_n(r.begin(), 6, f);
  f[6] = z[0] == 0 ? r[6] / (2.0 * p(H)) : s(wr);
}

// A stalled motor restarts once its free acceleration turns positive.
void UPD_Z_INJ_INDMACH2(std::int32_t, const fchar<20>&, double, double vx, double vy, double omega, double* prm,
                        const double* x, std::int32_t* z, std::int32_t* EQTYP, double) {
  const P1 p{prm}, s{x};
  if (z[0] == 0) {
    if (s(wr) < 0.0) {
      z[0] = -1;
      EQTYP[wr - 1] = 0;
    }
    return;
  }
  const Motor m(p, vx, vy, s(ix), s(iy));
  const Vec7 r = m.residuals({p(BSH), p(TM0), s(psi1y), s(psi1x), s(psi2y), s(psi2x), s(wr)}, omega);
  if (r[6] / (2.0 * p(H)) > 0.0) {
    z[0] = 0;
    EQTYP[wr - 1] = wr;
  }
}

void EVAL_OBS_INJ_INDMACH2(std::int32_t, const fchar<20>&, double, double vx, double vy, double, const double* prm,
                           const double* x, const std::int32_t*, double* obs, double) {
  const P1 p{prm}, s{x};
  indmach::observables(vx, vy, s(ix), s(iy), p(BSH), s(wr), obs);
  obs[4] = p(TM0);
}
