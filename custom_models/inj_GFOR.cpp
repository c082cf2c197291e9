// Injector inj_GFOR: a grid-forming converter as a virtual synchronous
// machine. An internal voltage Vm at angle delta stands behind the output
// impedance Rpr + j Lpr, seen through the voltage ratio r; the angle
// integrates the virtual speed against the frame's, the virtual speed
// comes from an inertia H driven by a drooped, voltage-dependent power
// reference, with damping Kp on the power. The current is limited by
// lowering Vm: an integrator of the current beyond Imax feeds a voltage
// reduction limited to [0, L2].
//
//   Pref = ((1 - wm)/RVSC + Po) (Vm/Vmo)^n;  2H dx11/dt = Pref - P;  wm = x11 - Kp P
//   d(delta)/dt = 2 pi FNOM (wm - wref);  (1/Kc) dx16/dt = I - Imax within [L1, 999999]
//   Vm = Vmo - clamp(x16, 0, L2)
//
// States (19): 1 ix, 2 iy, 3 wref, 4 5 the converter current, 6 Vm,
// 7 delta, 8 P, 9 the voltage factor, 10 the accelerating power, 11 the
// inertia integrator, 12 wm, 13 the angle rate, 14 the current magnitude,
// 15 its excess over Imax, 16 the current-limit integrator, 17 the voltage
// reduction, 18 P (MW), 19 Q (Mvar). Discrete: 1 the integrator's limits
// (-1 at L1, 1 at 999999), 2 the reduction's (-1 at 0, 1 at L2).
// Parameters: data Rpr, Lpr, r, Snom, H, RVSC, Kp, Imax, n, Kc, L1, L2;
// derived k, Vmo, Po.
#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

#include "components/converter_models.hpp"
#include "components/functions_in_models.hpp"
#include "components/model_blocks.hpp"
#include "components/renewable_blocks.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "network/frequency.hpp"

namespace {

enum Prm { Rpr = 1, Lpr, r, Snom, H, RVSC, Kp, Imax, n, Kc, L1, L2, k, Vmo, Po };
enum State { Ix = 1, Iy, wref, icx, icy, Vm, delta, P, vfac, Pacc, wint, wm, drate, Imag, Iexc, xlim, vred, Pout, Qout };

constexpr std::int32_t nbx = 19;
constexpr double integrator_top = 999999.0;

using P1 = blocks::Vec1<double>;

struct Frame {
  double coi, syn;
};
Frame frame() {
  static constexpr char C[] = "COI", S[] = "SYN";
  return {equalstr(SETTINGS_mp_OMEGA_REF.c, C, 3, 3), equalstr(SETTINGS_mp_OMEGA_REF.c, S, 3, 3)};
}

// Whether the current-limit integrator is dynamic (1/Kc at least 5 ms) or
// an algebraic limiter of the excess current.
bool integrating(const P1& p) { return !renewable::bypassed(1.0 / p(Kc)); }

bool inertial(const P1& p) { return !renewable::bypassed(2.0 * p(H)); }

void refuse(std::string_view name, const std::string& what) { renewable::refuse({"inj_GFOR", name}, what); }

}  // namespace

void INJ_GFOR(HOVRIN_INJ_MODEL_ARGS) {
  const P1 p{prm}, X{x}, F{f};
  switch (*mode) {
    case 1:
      *NBX = nbx, *NBZ = 2, *NBDATA = 12, *NBPRM = 3, *ixpos = Ix, *iypos = Iy;
      blocks::write_names(PRMNAME,
                          {"Rpr", "Lpr", "r", "Snom", "H", "RVSC", "Kp", "Imax", "n", "Kc", "L1", "L2", "k", "Vmo", "Po"});
      break;
    case 2:
      *NBOBS = 9;
      blocks::write_names(OBSNAME, {"Vm", "deltam", "omegam", "P", "Pout", "Qout", "I", "deltaI", "deltaVm_un"});
      break;
    case 3: {
      const std::string_view unit(name, name_len);
      const Frame fr = frame();
      if (fr.coi == 0.0 && fr.syn == 0.0)
        return refuse(unit, "the frame setting $OMEGA_REF " + std::string(SETTINGS_mp_OMEGA_REF.view()) +
                                " is neither COI nor SYN");
      if (p(r) == 0.0 || p(Snom) == 0.0 || p(RVSC) == 0.0 || p(Kc) == 0.0)
        return refuse(unit, "r, Snom, RVSC and Kc must be non-zero");
      using cplx = std::complex<double>;
      const double sb = *sbase;
      p(k) = p(r) * sb / p(Snom);
      const cplx e = cplx(*vx, *vy) / p(r) + cplx(p(Rpr), p(Lpr)) * p(k) * cplx(X(Ix), X(Iy));
      p(Vmo) = std::abs(e);
      if (p(Vmo) == 0.0) return refuse(unit, "zero internal voltage at the operating point");
      p(Po) = blocks::injected_p(*vx, *vy, X(Ix), X(Iy)) * sb / p(Snom);

      X(wref) = 1.0;
      X(icx) = p(k) * X(Ix);
      X(icy) = p(k) * X(Iy);
      X(Vm) = p(Vmo);
      X(delta) = std::arg(e);
      X(P) = p(Po);
      X(vfac) = 1.0;
      X(Pacc) = 0.0;
      X(wint) = p(Kp) * p(Po) + 1.0;
      X(wm) = 1.0;
      X(drate) = 0.0;
      X(Imag) = std::hypot(X(icx), X(icy));
      X(Iexc) = X(Imag) - p(Imax);
      // The integrator starts held at its lower limit, exactly on it.
      X(xlim) = std::min(p(L1), integrator_top);
      z[0] = p(L1) > integrator_top ? 1 : -1;
      X(vred) = 0.0;
      X(Pout) = p(Po) * p(Snom);
      X(Qout) = blocks::injected_q(*vx, *vy, X(Ix), X(Iy)) * sb;
      z[1] = X(xlim) > p(L2) ? 1 : (X(xlim) < 0.0 ? -1 : 0);
      if (z[1] == 0) X(vred) = X(xlim);

      std::fill(EQTYP, EQTYP + nbx, 0);
      if (inertial(p)) {
        EQTYP[8] = wint;
        EQTC[8] = 2.0 * p(H);
      }
      EQTYP[11] = delta;
      EQTC[11] = 1.0;
      if (integrating(p)) EQTC[14] = 1.0 / p(Kc);
      break;
    }
    case 4: {
      const Frame fr = frame();
      const double vx_ = *vx, vy_ = *vy;
      F(1) = *omega * fr.coi + fr.syn - X(wref);
      F(2) = X(icx) - p(k) * X(Ix);
      F(3) = X(icy) - p(k) * X(Iy);
      F(4) = vx_ / p(r) - X(Vm) * std::cos(X(delta)) + p(Rpr) * X(icx) - X(wref) * p(Lpr) * X(icy);
      F(5) = vy_ / p(r) - X(Vm) * std::sin(X(delta)) + p(Rpr) * X(icy) + X(wref) * p(Lpr) * X(icx);
      F(6) = (vx_ * X(icx) + vy_ * X(icy)) / p(r) - X(P);
      F(7) = std::pow(X(Vm) / p(Vmo), p(n)) - X(vfac);
      F(8) = ((1.0 - X(wm)) / p(RVSC) + p(Po)) * X(vfac) - X(P) - X(Pacc);
      F(9) = inertial(p) ? X(Pacc) : X(Pacc) - X(wint);
      F(10) = X(wint) - X(wm) - p(Kp) * X(P);
      F(11) = 2.0 * SETTINGS_mp_PI * FREQUENCY_mp_FNOM * (X(wm) - X(wref)) - X(drate);
      F(12) = X(drate);
      F(13) = std::hypot(X(icx), X(icy)) - X(Imag);
      F(14) = X(Imag) - p(Imax) - X(Iexc);
      const double free_limit = integrating(p) ? X(Iexc) : X(Iexc) - X(xlim);
      F(15) = blocks::limited(z[0], X(xlim), free_limit, p(L1), integrator_top);
      F(16) = z[1] == 0 ? X(vred) - X(xlim) : (z[1] > 0 ? X(vred) - p(L2) : X(vred));
      F(17) = p(Vmo) - X(Vm) - X(vred);
      F(18) = p(Snom) * X(P) - X(Pout);
      F(19) = blocks::injected_q(vx_, vy_, X(Ix), X(Iy)) * *sbase - X(Qout);
      break;
    }
    case 5: {
      // Each variable changes at most once per update, z1 first.
      std::int32_t& held = z[0];
      const bool dynamic = integrating(p);
      if (held == 0) {
        if (X(xlim) < p(L1)) held = -1;
        else if (X(xlim) > integrator_top) held = 1;
        if (held != 0 && dynamic) EQTYP[14] = 0;
      } else {
        const bool release = dynamic ? (held == 1 ? X(Iexc) < 0.0 : X(Iexc) > 0.0)
                                     : (held == 1 ? X(Iexc) < integrator_top : X(Iexc) > p(L1));
        if (release) {
          held = 0;
          if (dynamic) EQTYP[14] = xlim;
        }
      }
      std::int32_t& red = z[1];
      if (red == 0) {
        if (X(xlim) > p(L2)) red = 1;
        else if (X(xlim) < 0.0) red = -1;
      } else if ((red == -1 && X(xlim) > 0.0) || (red == 1 && X(xlim) < p(L2))) {
        red = 0;
      }
      break;
    }
    case 6:
      obs[0] = X(Vm), obs[1] = X(delta), obs[2] = X(wm), obs[3] = X(P), obs[4] = X(Pout), obs[5] = X(Qout);
      obs[6] = X(Imag), obs[7] = X(Iexc), obs[8] = X(xlim);
      break;
    default:
      break;
  }
}
