// Injector INDMACH1 (six-routine form): an induction motor with one rotor
// circuit, stator without flux transients, a quadratic load torque and a
// shunt compensation at its terminals.
//
//   motor current  imx = BSH vy - ix/S,  imy = -iy/S - BSH vx
//   stator         0 = Rs im - V + w (k psi + X' im) (rotated)
//   rotor flux     dpsi/dt = wN (-(Rr/Xrr) psi - j (w - wr) psi + Rr k im)
//   speed          2H dwr/dt = k (imy psix - imx psiy) - TM0 (A wr^2 + B wr + C)
//
// States: 1 iy, 2 ix, 3 psiy, 4 psix, 5 wr. Discrete: 1 stalled (-1) or
// running (0). Parameters: data SNOM, Rs, Xs, Xm, Rr, Xr, H, A, B, LF (Xs and
// Xr become the totals Xss, Xrr at initialisation, SNOM the rating S over
// the system base); derived BSH, TM0. Impedances, H, BSH and TM0 are on the
// motor rating.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "components/basic_models.hpp"
#include "components/induction_machine.hpp"
#include "components/model_blocks.hpp"
#include "core/settings.hpp"

namespace {
enum Prm { S = 1, Rs, Xss, Xm, Rr, Xrr, H, A, B, LF, BSH, TM0 };
enum State { iy = 1, ix, psiy, psix, wr };

using P1 = blocks::Vec1<const double>;

// The equations without their factors wN and 1/2H: stator (2), rotor (2)
// and the accelerating torque, for the unknowns u = (BSH, TM0, psiy, psix,
// wr) at the fixed injected current (ix, iy).
struct Motor {
  double rs, xm, rr, xrr, a, b, s, k, xp;
  double vx, vy, ix, iy;

  Motor(const P1& p, double vx_, double vy_, double ix_, double iy_)
      : rs(p(Rs)),
        xm(p(Xm)),
        rr(p(Rr)),
        xrr(p(Xrr)),
        a(p(A)),
        b(p(B)),
        s(p(S)),
        k(p(Xm) / p(Xrr)),
        xp(p(Xss) - p(Xm) * p(Xm) / p(Xrr)),
        vx(vx_),
        vy(vy_),
        ix(ix_),
        iy(iy_) {}

  double imx(double bsh) const { return bsh * vy - ix / s; }
  double imy(double bsh) const { return -iy / s - bsh * vx; }
  double load(double w) const { return a * w * w + b * w + (1.0 - a - b); }

  std::array<double, 5> residuals(const std::array<double, 5>& u, double omega) const {
    const double mx = imx(u[0]), my = imy(u[0]), py = u[2], px = u[3], w = u[4];
    return {rs * my - vy + omega * k * px + omega * xp * mx, rs * mx - vx - omega * k * py - omega * xp * my,
            -(rr / xrr) * py - (omega - w) * px + rr * k * my, (omega - w) * py - (rr / xrr) * px + rr * k * mx,
            k * (my * px - mx * py) - u[1] * load(w)};
  }

  // d residuals / du at the nominal speed, column-major.
  std::array<double, 25> jacobian(const std::array<double, 5>& u) const {
    const double mx = imx(u[0]), my = imy(u[0]), py = u[2], px = u[3], w = u[4];
    std::array<double, 25> J{};
    const auto at = [&J](int i, int j) -> double& { return J[(i - 1) + (j - 1) * 5]; };
    at(1, 1) = -rs * vx + xp * vy, at(1, 4) = k;
    at(2, 1) = rs * vy + xp * vx, at(2, 3) = -k;
    at(3, 1) = -rr * k * vx, at(3, 3) = -rr / xrr, at(3, 4) = -(1.0 - w), at(3, 5) = px;
    at(4, 1) = rr * k * vy, at(4, 3) = 1.0 - w, at(4, 4) = -rr / xrr, at(4, 5) = -py;
    at(5, 1) = k * (-vx * px - vy * py), at(5, 2) = -load(w), at(5, 3) = -k * mx, at(5, 4) = k * my;
    at(5, 5) = -u[1] * (2.0 * a * w + b);
    return J;
  }
};

// Newton iterations with a dense LU; false when ten do not converge.
bool solve_steady_state(const Motor& m, std::array<double, 5>& u) {
  constexpr int n = 5;
  for (int iter = 1; iter <= 10; ++iter) {
    std::array<double, 25> J = m.jacobian(u);
    std::array<double, 5> r = m.residuals(u, 1.0);
    for (double& e : r) e = -e;
    indmach::lu_solve(n, J.data(), r.data());
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
      u[i] += r[i];
      largest = std::max(largest, std::abs(r[i]));
    }
    if (largest <= 1e-4) return true;  // a NaN correction never passes
  }
  return false;
}
}  // namespace

void DEF_EQ_INJ_INDMACH1(std::int32_t, std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                         char* PRMNAME, std::int32_t& iypos, std::int32_t& ixpos) {
  indmach::declare(5, 10, NBX, NBZ, NBDATA, NBPRM, PRMNAME, iypos, ixpos);
}

void DEF_OBS_INJ_INDMACH1(std::int32_t, std::int32_t& NBOBS, char* OBSNAME) {
  indmach::declare_observables(NBOBS, OBSNAME, "Tm");
}

void INI_STAT_INJ_INDMACH1(std::int32_t, const fchar<20>& name, double vx, double vy, double, double* prm,
                           std::int32_t* EQTYP, double* x, std::int32_t* z, double sbase) {
  const blocks::Vec1<double> p{prm}, s{x};
  const double P = blocks::injected_p(vx, vy, s(ix), s(iy));
  if (p(S) != 0.0) {
    p(S) = p(S) / sbase;
  } else if (p(LF) != 0.0) {
    p(S) = std::abs(P) / p(LF);
  } else {
    indmach::stop_start_up(" Induction machine " + std::string(name.view()) + " has both SNOM and LF equal to zero");
    return;
  }
  p(Xrr) = p(Xrr) + p(Xm);
  p(Xss) = p(Xss) + p(Xm);
  const Motor m(P1{prm}, vx, vy, s(ix), s(iy));
  std::array<double, 5> u = {0.0, -P / p(S), -vx * p(Xm) / p(Xss), vy * p(Xm) / p(Xss), static_cast<double>(0.99f)};
  if (!solve_steady_state(m, u)) {
    indmach::stop_start_up("INDMACH1 " + std::string(name.view()) + " iterative initialization of states failed.");
    return;
  }
  p(BSH) = u[0], p(TM0) = u[1];
  s(psiy) = u[2], s(psix) = u[3], s(wr) = u[4];
  for (std::int32_t k = 1; k <= 5; ++k) EQTYP[k - 1] = k <= ix ? 0 : k;
  z[0] = 0;
}

void EVAL_F_INJ_INDMACH1(std::int32_t, const fchar<20>&, double, std::int32_t, double vx, double vy, double omega,
                         const double* prm, const double* x, const std::int32_t* z, double* f, double) {
  const P1 p{prm}, s{x};
  const Motor m(p, vx, vy, s(ix), s(iy));
  const std::array<double, 5> r = m.residuals({p(BSH), p(TM0), s(psiy), s(psix), s(wr)}, omega);
  const double wn = indmach::nominal_speed();
  f[0] = r[0], f[1] = r[1], f[2] = wn * r[2], f[3] = wn * r[3];
  f[4] = z[0] == 0 ? r[4] / (2.0 * p(H)) : s(wr);
}

// A motor that stalls stays stalled.
void UPD_Z_INJ_INDMACH1(std::int32_t, const fchar<20>&, double, double, double, double, double*, const double* x,
                        std::int32_t* z, std::int32_t* EQTYP, double) {
  if (z[0] == 0 && x[wr - 1] < 0.0) {
    z[0] = -1;
    EQTYP[wr - 1] = 0;
  }
}

void EVAL_OBS_INJ_INDMACH1(std::int32_t, const fchar<20>&, double, double vx, double vy, double, const double* prm,
                           const double* x, const std::int32_t*, double* obs, double) {
  const P1 p{prm}, s{x};
  const Motor m(p, vx, vy, s(ix), s(iy));
  indmach::observables(vx, vy, s(ix), s(iy), p(BSH) * p(S), s(wr), obs);
  obs[4] = p(TM0) * m.load(s(wr));
}
