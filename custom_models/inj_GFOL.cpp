// Injector inj_GFOL: a grid-following voltage-source converter behind a
// series R-L filter. A PLL locks on the bus voltage; an active-power PI
// gives the d-axis current reference and a reactive-power or compensated-
// voltage PI the q-axis one, in the PLL frame; the d-axis current follows
// through a rate-limited first-order response, limited with reactive
// priority. Below Vs_pll the PLL stops; below Vs1 the q-axis current
// follows a fixed low-voltage characteristic instead of its loop.
//
//   P0 - P --> PI (Kpp, Kip) -> id_ref -> [+-Idmax] -> rate limit, 1/(1 + s T_filp) -> id
//   Q or Vcomp error -> PI (Kpq, Kiq) -> iq_1 --+-- V >= Vs1 --> iq -> 3 ms lag -> iqf -> Idmax = sqrt(Imax^2 - iqf^2)
//   V -> characteristic (-Imax at Vs2 .. -0.3 at Vs1) -> iq_2 --+
//   (id, iq) rotated by the PLL angle -> ix, iy
//
// With T_filp below 1 ms the d-axis response is instantaneous and Imax,
// Imin become the largest doubles: the low-voltage characteristic, which
// reads Imax, is then unusable below Vs1; data meant to reach it keep
// T_filp at 1 ms or more.
//
// States (40): 1 ix, 2 iy, 3 Psys, 4 ixu, 5 iyu, 6 wframe, 7 mult_pll,
// 8 w_pll, 9 dwpll, 10 dthpll, 11 theta_pll, 12 vq, 13 vqg, 14 id, 15 iq,
// 16 vcd, 17 vcq, 18 Vcomp, 19 PB, 20 QVErr, 21 idc, 22 id_ref, 23 Idmax,
// 24 Idmin, 25 id_lim, 26 mult_iq, 27 iq_1, 28 iq_2, 29 iqf, 30 Pdc, 31 Q,
// 32 P_MW, 33 Q_MVAr, 34 I, 35 V, 36 PSnom, 37 PLLIntG, 38 PIntG,
// 39 didLim, 40 QIntG. Discrete (8): the PLL freeze segment, PIntG, id_lim,
// didLim, id, QIntG, the segments of iq_2 and of mult_iq.
// Parameters: data R, L, Rc, Xc, Snom, Pnom, Kpp, Kip, T_filp, dPdt_min,
// dPdt_max, Kpq, Kiq, tau, vdc, Vs_pll, Imax, Vs1, Vs2, qlim, vqswitch;
// derived P0, Q0 (system base), V0, ix0, iy0 (unit base), Vcomp0, Imin.
#include <algorithm>
#include <cmath>
#include <string>

#include "components/converter_models.hpp"
#include "components/functions_in_models.hpp"
#include "components/renewable_blocks.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "network/frequency.hpp"

namespace {

using namespace renewable;

enum Prm {
  R = 1, L, Rc, Xc, Snom, Pnom, Kpp, Kip, T_filp, dPdt_min, dPdt_max, Kpq, Kiq, tau, vdc, Vs_pll, Imax, Vs1, Vs2,
  qlim, vqswitch, P0, Q0, V0, ix0, iy0, Vcomp0, Imin
};
enum State {
  Ix = 1, Iy, Psys, ixu, iyu, wframe, mult_pll, w_pll, dwpll, dthpll, theta_pll, vq, vqg, id, iq, vcd, vcq, Vcomp,
  PB, QVErr, idc, id_ref, Idmax, Idmin, id_lim, mult_iq, iq_1, iq_2, iqf, Pdc, Q, P_MW, Q_MVAr, I, V, PSnom,
  PLLIntG, PIntG, didLim, QIntG
};
// Residual slots, each named after what it defines.
enum Slot {
  f_frame = 1, f_Psys, f_ix, f_iy, f_vcd, f_vcq, f_mult_pll, f_dwpll, f_vqg, f_PLLIntG, f_w_pll, f_dthpll, f_theta,
  f_ixu, f_iyu, f_vq, f_idc, f_iqf, f_Idmax, f_Idmin, f_PB, f_PIntG, f_id_ref, f_id_lim, f_didLim, f_id, f_Vcomp,
  f_QVErr, f_QIntG, f_iq_1, f_iq, f_iq_2, f_mult_iq, f_Q, f_Pdc, f_P_MW, f_PSnom, f_Q_MVAr, f_I, f_V
};
enum Discrete { z_pll = 1, z_PIntG, z_id_lim, z_didLim, z_id, z_QIntG, z_iq_2, z_mult_iq };

constexpr std::int32_t nbx = 40, nbz = 8;
constexpr double iq_floor = static_cast<double>(0.3f);   // magnitude of the characteristic at and above Vs1
constexpr double tc_iqf = static_cast<double>(0.003f);  // filter of iq in the active current limit

using P1 = blocks::Vec1<double>;
using Z1 = blocks::Vec1<std::int32_t>;

// The frame's factors: 1 for the setting that begins with C (the island's
// centre of inertia) or S (synchronous), read at every call.
struct Frame {
  double coi, syn;
};
Frame frame() {
  static constexpr char C[] = "COI", S[] = "SYN";
  return {equalstr(SETTINGS_mp_OMEGA_REF.c, C, 3, 3), equalstr(SETTINGS_mp_OMEGA_REF.c, S, 3, 3)};
}

double omega_n() { return 2.0 * SETTINGS_mp_PI * FREQUENCY_mp_FNOM; }

// Low-voltage characteristic of iq: -Imax up to Vs2, a straight line to
// -0.3 at Vs1, -0.3 above.
Curve<2> low_voltage_iq(const P1& p) { return {{p(Vs2), p(Vs1)}, {-p(Imax), -iq_floor}, -1.0, 2.0 * p(Vs1)}; }

// A gate that is 0 below the threshold, 1 at or above it (segments 1 and 3).
std::int32_t gate_segment(double v, double threshold) { return v < threshold ? 1 : 3; }
double gate_residual(std::int32_t seg, double y) { return seg == 1 ? y : y - 1.0; }

// The limit of id with reactive priority. An Imax made the largest double
// (an instantaneous current response) removes the limit: the signal then
// holds the value of an absent limit, 1e9, rather than a magnitude at the
// edge of overflow that would spoil the Newton iterations.
double d_axis_limit(double imax, double iq_f) {
  if (imax <= 0.0) return 0.0;
  const double r = iq_f / imax;
  return std::min(imax * std::sqrt(std::max(1.0 - r * r, 0.0)), absent);
}

double compensated_voltage(const P1& p, double vx, double vy, double cx, double cy) {
  return std::hypot(vx + p(Rc) * cx - p(Xc) * cy, vy + p(Rc) * cy + p(Xc) * cx);
}

void refuse(const fchar<20>& name, const std::string& what) { renewable::refuse({"inj_GFOL", name.view()}, what); }

}  // namespace

void INJ_GFOL(HOVRIN_INJ_MODEL_ARGS) {
  const P1 p{prm}, X{x}, F{f};
  const Z1 Z{z};
  switch (*mode) {
    case 1:
      *NBX = nbx, *NBZ = nbz, *NBDATA = 21, *NBPRM = 7, *ixpos = Ix, *iypos = Iy;
      blocks::write_names(PRMNAME, {"R",     "L",      "Rc",       "Xc",  "Snom",   "Pnom",   "Kpp",
                                    "Kip",   "T_filp", "dPdt_min", "dPdt_max", "Kpq", "Kiq", "tau",
                                    "vdc",   "Vs_pll", "Imax",     "Vs1", "Vs2",    "qlim",   "vqswitch",
                                    "P0",    "Q0",     "V0",       "ix0", "iy0",    "Vcomp0", "Imin"});
      break;
    case 2:
      *NBOBS = 19;
      blocks::write_names(OBSNAME, {"P_MW", "Q_MVAr", "PSnom", "PB", "Q", "V", "I", "w_pll", "theta_pll", "mult_pll",
                                    "Idmax", "id_ref", "id", "id_lim", "iq", "iq_1", "iq_2", "Vcomp", "Vcomp0"});
      break;
    case 3: {
      const fchar<20> unit = make_fchar<20>(std::string_view(name, name_len));
      const Frame fr = frame();
      if (fr.coi == 0.0 && fr.syn == 0.0)
        return refuse(unit, "the frame setting $OMEGA_REF " + std::string(SETTINGS_mp_OMEGA_REF.view()) +
                                " is neither COI nor SYN");
      if (p(Snom) == 0.0 || p(tau) == 0.0 || p(Pnom) * p(vdc) == 0.0)
        return refuse(unit, "Snom, tau, Pnom and vdc must be non-zero");
      const double vx_ = *vx, vy_ = *vy, sb = *sbase, k = sb / p(Snom);
      p(P0) = blocks::injected_p(vx_, vy_, X(Ix), X(Iy));
      p(Q0) = blocks::injected_q(vx_, vy_, X(Ix), X(Iy));
      p(V0) = std::hypot(vx_, vy_);
      p(ix0) = X(Ix) * k;
      p(iy0) = X(Iy) * k;
      p(Vcomp0) = compensated_voltage(p, vx_, vy_, p(ix0), p(iy0));
      p(Imin) = -p(Imax);

      X(Psys) = p(P0);
      X(ixu) = p(ix0);
      X(iyu) = p(iy0);
      X(wframe) = fr.coi + fr.syn;
      X(mult_pll) = 1.0;
      X(w_pll) = X(PLLIntG) = X(wframe);
      X(dwpll) = X(dthpll) = 0.0;
      const double th = std::atan2(vy_, vx_), c = std::cos(th), s = std::sin(th);
      X(theta_pll) = th;
      X(vq) = X(vqg) = vy_ * c - vx_ * s;

      X(id) = X(ixu) * c + X(iyu) * s;
      X(iq) = X(iyu) * c - X(ixu) * s;
      X(vcd) = p(V0) + p(R) * X(id) - p(L) * X(iq);
      X(vcq) = p(R) * X(iq) + p(L) * X(id);
      X(idc) = (X(vcd) * X(id) + X(vcq) * X(iq)) * p(Snom) / (p(Pnom) * p(vdc));
      X(Vcomp) = p(Vcomp0);
      X(Q) = blocks::injected_q(vx_, vy_, X(Ix), X(Iy)) * k;
      X(P_MW) = X(Psys) * sb;
      X(PB) = X(QVErr) = 0.0;
      X(id_ref) = X(id_lim) = X(PIntG) = X(id);
      X(Idmax) = d_axis_limit(p(Imax), X(iq));
      X(Idmin) = -X(Idmax);
      X(mult_iq) = 1.0;
      X(iq_1) = X(iqf) = X(QIntG) = X(iq);
      X(iq_2) = -iq_floor;
      X(Pdc) = p(vdc) * X(idc);
      X(Q_MVAr) = p(Snom) * X(Q);
      X(I) = std::hypot(X(ixu), X(iyu));
      X(V) = p(V0);
      X(PSnom) = X(Psys) * sb / p(Snom);
      X(didLim) = 0.0;

      Z(z_pll) = gate_segment(p(V0), p(Vs_pll));
      Z(z_iq_2) = low_voltage_iq(p).segment(p(V0));
      Z(z_mult_iq) = gate_segment(p(V0), p(Vs1));
      Z(z_PIntG) = Z(z_QIntG) = 0;
      Z(z_id_lim) = windup_start(X(id_ref), X(Idmin), X(Idmax));
      if (p(T_filp) < fast_tg) {
        p(T_filp) = 0.0;
        p(dPdt_min) = p(Imin) = -largest;
        p(dPdt_max) = p(Imax) = largest;
      }
      Z(z_didLim) = windup_start(0.0, rate_bound(p(dPdt_min), p(T_filp)), rate_bound(p(dPdt_max), p(T_filp)));
      Z(z_id) = nonwindup_start(X(id), p(Imin), p(Imax));

      std::fill(EQTYP, EQTYP + nbx, 0);
      EQTYP[f_PLLIntG - 1] = PLLIntG;
      EQTYP[f_theta - 1] = theta_pll;
      EQTYP[f_iqf - 1] = iqf;
      EQTC[f_iqf - 1] = tc_iqf;
      EQTYP[f_PIntG - 1] = PIntG;
      EQTYP[f_QIntG - 1] = QIntG;
      // The time constant holds for when a held id is released.
      EQTC[f_id - 1] = p(T_filp);
      if (Z(z_id) == 0) EQTYP[f_id - 1] = id;
      break;
    }
    case 4: {
      const double vx_ = *vx, vy_ = *vy, sb = *sbase, wn = omega_n();
      const Frame fr = frame();
      const double th = X(theta_pll), c = std::cos(th), s = std::sin(th);
      F(f_frame) = fr.coi * (X(wframe) - *omega) + fr.syn * (X(wframe) - 1.0);
      F(f_Psys) = X(Psys) - blocks::injected_p(vx_, vy_, X(Ix), X(Iy));
      F(f_ix) = X(Ix) - X(ixu) * p(Snom) / sb;
      F(f_iy) = X(Iy) - X(iyu) * p(Snom) / sb;
      F(f_vcd) = X(vcd) * c - X(vcq) * s - (vx_ + p(R) * X(ixu) - p(L) * X(wframe) * X(iyu));
      F(f_vcq) = X(vcd) * s + X(vcq) * c - (vy_ + p(R) * X(iyu) + p(L) * X(wframe) * X(ixu));

      // PLL, frozen below Vs_pll.
      F(f_mult_pll) = gate_residual(Z(z_pll), X(mult_pll));
      F(f_dwpll) = X(dwpll) - (X(w_pll) - X(wframe)) * wn;
      F(f_vqg) = X(vqg) - X(mult_pll) * X(vq);
      F(f_PLLIntG) = 25.0 / (wn * p(tau) * p(tau)) * X(vqg);
      F(f_w_pll) = X(w_pll) - (X(PLLIntG) + 10.0 / (wn * p(tau)) * X(vqg));
      F(f_dthpll) = X(dthpll) - X(mult_pll) * X(dwpll);
      F(f_theta) = X(dthpll);
      F(f_ixu) = X(id) - (X(ixu) * c + X(iyu) * s);
      F(f_iyu) = X(iq) - (X(iyu) * c - X(ixu) * s);
      F(f_vq) = X(vq) - (vy_ * c - vx_ * s);
      F(f_idc) = X(idc) - (X(vcd) * X(id) + X(vcq) * X(iq)) * p(Snom) / (p(Pnom) * p(vdc));

      // Active power loop and the d-axis current.
      F(f_iqf) = X(iq) - X(iqf);
      F(f_Idmax) = X(Idmax) - d_axis_limit(p(Imax), X(iqf));
      F(f_Idmin) = X(Idmin) + X(Idmax);
      F(f_PB) = X(PB) - (p(P0) - X(Psys)) * sb / p(Snom);
      F(f_PIntG) = nonwindup_residual(Z(z_PIntG), X(PIntG), p(Kip) * X(PB), p(Imin), p(Imax));
      F(f_id_ref) = X(id_ref) - (p(Kpp) * X(PB) + X(PIntG));
      F(f_id_lim) = windup_residual(Z(z_id_lim), X(id_lim), X(id_ref), X(Idmin), X(Idmax));
      F(f_didLim) = windup_residual(Z(z_didLim), X(didLim), X(id_lim) - X(id), rate_bound(p(dPdt_min), p(T_filp)),
                                    rate_bound(p(dPdt_max), p(T_filp)));
      F(f_id) = nonwindup_residual(Z(z_id), X(id), X(didLim), p(Imin), p(Imax));

      // Reactive loop, or the low-voltage characteristic below Vs1.
      F(f_Vcomp) = X(Vcomp) - compensated_voltage(p, vx_, vy_, X(ixu), X(iyu));
      F(f_QVErr) = X(QVErr) - (p(vqswitch) * (X(Vcomp) - p(Vcomp0)) +
                               (1.0 - p(vqswitch)) * (blocks::injected_q(vx_, vy_, X(Ix), X(Iy)) - p(Q0)));
      F(f_QIntG) = nonwindup_residual(Z(z_QIntG), X(QIntG), p(Kiq) * X(QVErr), -p(qlim), p(qlim));
      F(f_iq_1) = X(iq_1) - (p(Kpq) * X(QVErr) + X(QIntG));
      F(f_iq) = X(iq) - (X(mult_iq) * X(iq_1) + (1.0 - X(mult_iq)) * X(iq_2));
      F(f_iq_2) = low_voltage_iq(p).residual(Z(z_iq_2), X(iq_2), X(V));
      F(f_mult_iq) = gate_residual(Z(z_mult_iq), X(mult_iq));

      // Observed quantities.
      F(f_Q) = X(Q) - blocks::injected_q(vx_, vy_, X(Ix), X(Iy)) * sb / p(Snom);
      F(f_Pdc) = X(Pdc) - X(idc) * p(vdc);
      F(f_P_MW) = X(P_MW) - X(Psys) * sb;
      F(f_PSnom) = X(PSnom) - X(P_MW) / p(Snom);
      F(f_Q_MVAr) = X(Q_MVAr) - p(Snom) * X(Q);
      F(f_I) = X(I) - std::hypot(X(ixu), X(iyu));
      F(f_V) = X(V) - std::hypot(vx_, vy_);
      break;
    }
    case 5: {
      Z(z_pll) = gate_segment(X(V), p(Vs_pll));
      nonwindup_update(Z(z_PIntG), X(PIntG), p(Kip) * X(PB), p(Imin), p(Imax), First::upper);
      EQTYP[f_PIntG - 1] = blocks::nonwindup_eqtyp(Z(z_PIntG), PIntG);
      windup_update(Z(z_id_lim), X(id_ref), X(Idmin), X(Idmax));
      windup_update(Z(z_didLim), X(id_lim) - X(id), rate_bound(p(dPdt_min), p(T_filp)),
                    rate_bound(p(dPdt_max), p(T_filp)));
      nonwindup_update(Z(z_id), X(id), X(didLim), p(Imin), p(Imax), First::upper);
      EQTYP[f_id - 1] = blocks::nonwindup_eqtyp(Z(z_id), id);
      nonwindup_update(Z(z_QIntG), X(QIntG), p(Kiq) * X(QVErr), -p(qlim), p(qlim), First::upper);
      EQTYP[f_QIntG - 1] = blocks::nonwindup_eqtyp(Z(z_QIntG), QIntG);
      Z(z_iq_2) = low_voltage_iq(p).segment(X(V));
      Z(z_mult_iq) = gate_segment(X(V), p(Vs1));
      break;
    }
    case 6: {
      const State shown[] = {P_MW, Q_MVAr, PSnom, PB,    Q,     V,  I,      w_pll, theta_pll,
                             mult_pll, Idmax, id_ref, id, id_lim, iq, iq_1, iq_2, Vcomp};
      for (std::size_t k = 0; k < std::size(shown); ++k) obs[k] = X(shown[k]);
      obs[18] = p(Vcomp0);
      break;
    }
    default:
      break;
  }
}
