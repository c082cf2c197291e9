// Exciter exc_GENERIC3 (also reached as exc_GENERIC4): lead-lag regulator,
// first-order exciter with non-windup field-voltage limits, speed stabiliser
// with a symmetric output limit, and an over-excitation limiter.
//
//   Vo - V + vs - voel = e --[G (1+sTa)/(1+sTb)]--> vr --[1/(1+sTe), vfmin..vfmax]--> vf
//   speed --[Kpss s/(1+sTw)]--> w --[(1+sT1)/(1+sT2)]--> l1 --[(1+sT3)/(1+sT4)]--> l2 --[-C..C]--> vs
//   ifd - if1lim = dif --[min(., if2lim)]--> difl --[1/(sToel), L1..L2]--> xi --[Koel]--> u --[0..L3]--> voel
//
// States: 1 vf (output), 2 e, 3 vr, 4 w, 5 l1, 6 l2, 7 vs, 8 dif, 9 difl,
// 10 xi, 11 u, 12 voel, 13 to 16 lag states of the regulator, the washout
// and the two stabiliser lead-lags.
// Discrete: 1 vf limit, 2 vs limit, 3 excess clipped at if2lim (2) or not
// (1), 4 xi limit, 5 voel limit (-1 at 0, 1 at L3).
// Parameters: G Ta Tb Te vfmin vfmax Kpss Tw T1 T2 T3 T4 C if1lim if2lim Toel
// Koel L1 L2 L3, derived Vo. Blocks with a time constant below 0.005 s are
// static; needs non-zero G.
#include "components/builtin_models.hpp"
#include "components/model_blocks.hpp"

namespace {

enum Prm { G = 1, Ta, Tb, Te, vfmin, vfmax, Kpss, Tw, T1, T2, T3, T4, Clim, if1lim, if2lim, Toel, Koel, L1, L2, L3, Vo };
enum State { vf = 1, e, vr, wo, l1, l2, vs, dif, difl, xi, u, voel, s_reg, s_wo, s_l1, s_l2 };
enum Discrete { z_vf = 1, z_vs, z_dif, z_xi, z_voel };

using blocks::tmin;

}  // namespace

void EXC_GENERIC3(HOVRIN_EXC_MODEL_ARGS) {
  const blocks::Vec1<double> p{prm}, X{x}, F{f}, C{EQTC};
  const blocks::Vec1<std::int32_t> T{EQTYP}, Z{z};
  switch (*mode) {
    case 1:
      *NBX = 16, *NBZ = 5, *NBDATA = 20, *NBPRM = 1, *OUTPOS = vf;
      blocks::write_names(PRMNAME, {"G", "Ta", "Tb", "Te", "vfmin", "vfmax", "Kpss", "Tw", "T1", "T2", "T3", "T4",
                                    "C", "if1lim", "if2lim", "Toel", "Koel", "L1", "L2", "L3", "Vo"});
      break;
    case 2:
      *NBOBS = 4;
      blocks::write_names(OBSNAME, {"dvpss", "deltaif", "dvoel", "vf"});
      break;
    case 3: {
      const double vf0 = X(vf);
      X(e) = X(s_reg) = vf0 / p(G);
      X(vr) = vf0;
      X(wo) = X(l1) = X(l2) = 0.0;
      X(s_wo) = *speed;
      X(s_l1) = X(s_l2) = 0.0;
      Z(z_vf) = blocks::initial_limit(vf0, p(vfmin), p(vfmax));
      // The stabiliser output starts at 0, or at its limit C when C is negative.
      Z(z_vs) = p(Clim) < 0.0 ? 1 : 0;
      X(vs) = Z(z_vs) == 1 ? p(Clim) : 0.0;
      X(dif) = *ifd - p(if1lim);
      Z(z_dif) = X(dif) < p(if2lim) ? 1 : 2;
      X(difl) = Z(z_dif) == 1 ? X(dif) : p(if2lim);
      // The limiter integrator starts at L1. While the excess is negative it
      // is held there, so the start is an equilibrium; a static integrator
      // (Toel below 0.005 s) starts at the limited excess.
      if (p(L1) > p(L2)) {
        Z(z_xi) = 1;
        X(xi) = p(L1);
      } else if (p(Toel) >= tmin) {
        Z(z_xi) = X(difl) < 0.0 ? -1 : 0;
        X(xi) = p(L1);
      } else {
        Z(z_xi) = blocks::initial_limit(X(difl), p(L1), p(L2));
        X(xi) = Z(z_xi) == 0 ? X(difl) : (Z(z_xi) > 0 ? p(L2) : p(L1));
      }
      X(u) = p(Koel) * X(xi);
      Z(z_voel) = blocks::initial_limit(X(u), 0.0, p(L3));
      X(voel) = Z(z_voel) == 0 ? X(u) : (Z(z_voel) > 0 ? p(L3) : 0.0);
      p(Vo) = vf0 / p(G) + *V - X(vs) + X(voel);

      for (int i = 1; i <= 16; ++i) T(i) = 0;
      T(2) = s_reg, C(2) = p(Tb);
      T(4) = blocks::nonwindup_eqtyp(Z(z_vf), vf), C(4) = p(Te);
      T(5) = s_wo, C(5) = p(Tw);
      T(7) = s_l1, C(7) = p(T2);
      T(9) = s_l2, C(9) = p(T4);
      if (p(Toel) >= tmin) {
        T(14) = blocks::nonwindup_eqtyp(Z(z_xi), xi);
        C(14) = p(Toel);
      }
      break;
    }
    case 4: {
      F(1) = p(Vo) - *V + X(vs) - X(voel) - X(e);
      F(2) = X(e) - X(s_reg);
      F(3) = p(Tb) < tmin ? p(G) * X(e) - X(vr) : blocks::lead_lag(X(e), X(s_reg), X(vr), p(Ta), p(Tb), p(G));
      F(4) = blocks::limited(Z(z_vf), X(vf), X(vr) - X(vf), p(vfmin), p(vfmax));
      F(5) = *speed - X(s_wo);
      // A washout below 0.005 s would be a pure derivative: the stabiliser
      // input is then taken as zero.
      F(6) = p(Tw) >= tmin ? (p(Kpss) / p(Tw)) * (*speed - X(s_wo)) - X(wo) : -X(wo);
      F(7) = X(wo) - X(s_l1);
      F(8) = p(T2) < tmin ? X(wo) - X(l1) : blocks::lead_lag(X(wo), X(s_l1), X(l1), p(T1), p(T2));
      F(9) = X(l1) - X(s_l2);
      F(10) = p(T4) < tmin ? X(l1) - X(l2) : blocks::lead_lag(X(l1), X(s_l2), X(l2), p(T3), p(T4));
      F(11) = blocks::limited(Z(z_vs), X(vs), X(vs) - X(l2), -p(Clim), p(Clim));
      F(12) = *ifd - p(if1lim) - X(dif);
      F(13) = Z(z_dif) == 1 ? X(dif) - X(difl) : p(if2lim) - X(difl);
      const double xi_free = p(Toel) >= tmin ? X(difl) : X(difl) - X(xi);
      F(14) = blocks::limited(Z(z_xi), X(xi), xi_free, p(L1), p(L2));
      F(15) = p(Koel) * X(xi) - X(u);
      F(16) = blocks::limited(Z(z_voel), X(voel), X(voel) - X(u), 0.0, p(L3));
      break;
    }
    case 5:
      blocks::update_nonwindup(Z(z_vf), X(vf), X(vr) - X(vf), p(vfmin), p(vfmax));
      T(4) = blocks::nonwindup_eqtyp(Z(z_vf), vf);
      blocks::update_limiter(Z(z_vs), X(l2), -p(Clim), p(Clim));
      if (Z(z_dif) == 1 && X(dif) > p(if2lim)) Z(z_dif) = 2;
      else if (Z(z_dif) == 2 && X(dif) < p(if2lim)) Z(z_dif) = 1;
      if (p(Toel) >= tmin) {
        blocks::update_nonwindup(Z(z_xi), X(xi), X(difl), p(L1), p(L2));
        T(14) = blocks::nonwindup_eqtyp(Z(z_xi), xi);
      } else if (Z(z_xi) == 0) {
        if (X(xi) < p(L1)) Z(z_xi) = -1;
        else if (X(xi) > p(L2)) Z(z_xi) = 1;
      } else if ((Z(z_xi) == 1 && X(difl) < p(L2)) || (Z(z_xi) == -1 && X(difl) > p(L1))) {
        Z(z_xi) = 0;
      }
      blocks::update_limiter(Z(z_voel), X(u), 0.0, p(L3));
      break;
    case 6:
      obs[0] = X(vs), obs[1] = X(difl), obs[2] = X(voel), obs[3] = X(vf);
      break;
    default:
      break;
  }
}
