// Injector inj_vfd_load: a load fed through variable-frequency drives. Above
// the threshold Vmin of its filtered voltage it draws voltage- and
// frequency-dependent powers; below it the drives trip and a constant
// admittance (the characteristic powers at Vmin) remains.
//
//   V -> /r -> Vs -> [1/(1+0.003s)] -> Vf;  (vx, vy) -> [1/(1+sTm)] -> angle rate -> f
//   P = Geq Vf^2 (1 - u) + u (1 + Dp df) Po PV(Vf)/PV(Vo)    (Q alike)
//
// States: 1 ix, 2 iy, 3 Vs, 4 Vf, 5 P, 6 Q (drawn), 7 f, 8 df, 9 u, 10 11
// the filtered voltage components. Discrete: 1 region (1 below Vmin, 3 at or
// above). Parameters: data Dp, a1, alpha1, a2, alpha2, alpha3, Dq, b1, beta1,
// b2, beta2, beta3, Vinit, Vlow, foption, Tmes; derived Vo, r, denomP,
// denomQ, Po, Qo, Vmin, Geq, Beq.
#include <algorithm>
#include <cmath>

#include "components/builtin_models.hpp"
#include "components/functions_in_models.hpp"
#include "components/model_blocks.hpp"
#include "core/settings.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"

namespace {
enum Prm {
  Dp = 1,
  a1,
  alpha1,
  a2,
  alpha2,
  alpha3,
  Dq,
  b1,
  beta1,
  b2,
  beta2,
  beta3,
  Vinit,
  Vlow,
  foption,
  Tmes,
  Vo,
  r,
  denomP,
  denomQ,
  Po,
  Qo,
  Vmin,
  Geq,
  Beq
};
enum State { Ix = 1, Iy, Vs, Vf, P, Q, fr, df, u, vxf, vyf };
enum Region { below = 1, above = 3 };

using P1 = blocks::Vec1<double>;

double PV(const P1& p, double v) {
  return p(a1) * std::pow(v, p(alpha1)) + p(a2) * std::pow(v, p(alpha2)) +
         (1.0 - p(a1) - p(a2)) * std::pow(v, p(alpha3));
}
double QV(const P1& p, double v) {
  return p(b1) * std::pow(v, p(beta1)) + p(b2) * std::pow(v, p(beta2)) + (1.0 - p(b1) - p(b2)) * std::pow(v, p(beta3));
}
}  // namespace

void INJ_VFD_LOAD(HOVRIN_INJ_MODEL_ARGS) {
  const P1 p{prm}, X{x}, F{f};
  switch (*mode) {
    case 1:
      *NBX = 11, *NBZ = 1, *NBDATA = 16, *NBPRM = 9, *ixpos = Ix, *iypos = Iy;
      blocks::write_names(PRMNAME, {"Dp",     "a1",     "alpha1", "a2",    "alpha2", "alpha3",  "Dq",   "b1", "beta1",
                                    "b2",     "beta2",  "beta3",  "Vinit", "Vlow",   "foption", "Tmes", "Vo", "r",
                                    "denomP", "denomQ", "Po",     "Qo",    "Vmin",   "Geq",     "Beq"});
      break;
    case 2:
      *NBOBS = 4;
      blocks::write_names(OBSNAME, {"P", "Q", "df", "u"});
      break;
    case 3: {
      const double V = std::hypot(*vx, *vy), zero = 0.0;
      p(Vo) = equal(&p(Vinit), &zero) * V + p(Vinit);
      p(r) = V / p(Vo);
      p(denomP) = PV(p, p(Vo));
      p(denomQ) = QV(p, p(Vo));
      p(Po) = -blocks::injected_p(*vx, *vy, *ix, *iy);
      p(Qo) = -blocks::injected_q(*vx, *vy, *ix, *iy);
      p(Vmin) = std::max(p(Vlow), 0.1);
      p(Geq) = PV(p, p(Vmin)) * p(Po) / (p(denomP) * p(Vmin) * p(Vmin));
      p(Beq) = -QV(p, p(Vmin)) * p(Qo) / (p(denomQ) * p(Vmin) * p(Vmin));
      X(Vs) = X(Vf) = p(Vo);
      X(P) = p(Po), X(Q) = p(Qo);
      X(fr) = 1.0, X(df) = 0.0, X(u) = 1.0;
      X(vxf) = *vx, X(vyf) = *vy;
      for (int k = 0; k < 11; ++k) EQTYP[k] = 0;
      EQTYP[0] = vxf, EQTYP[1] = vyf, EQTYP[5] = Vf;
      EQTC[5] = static_cast<double>(0.003f);
      z[0] = p(Vo) < p(Vmin) ? below : above;
      break;
    }
    case 4: {
      const double Tm = std::max(p(Tmes), 0.05), W = std::max(X(Vf) * X(Vf), 0.01);
      const double wref = coi_frame() ? omegacoi(ISLAND_mp_ISL[*bus]) : 1.0;
      const double one = 1.0, e1 = equal(&one, &p(foption));
      const double dvx = *vx - X(vxf), dvy = *vy - X(vyf);
      F(1) = dvx / Tm;
      F(2) = dvy / Tm;
      F(3) = wref +
             (X(vxf) * dvy - X(vyf) * dvx) /
                 (2.0 * SETTINGS_mp_PI * FREQUENCY_mp_FNOM * Tm * (X(vxf) * X(vxf) + X(vyf) * X(vyf))) -
             X(fr);
      F(4) = (X(fr) - 1.0) * e1 + (*omega - 1.0) * (1.0 - e1) - X(df);
      F(5) = std::hypot(*vx, *vy) / p(r) - X(Vs);
      F(6) = X(Vs) - X(Vf);
      F(7) = (z[0] == below ? 0.0 : 1.0) - X(u);
      const double vf2 = X(Vf) * X(Vf);
      F(8) = p(Geq) * vf2 * (1.0 - X(u)) - X(P) + X(u) * (1.0 + p(Dp) * X(df)) * p(Po) * PV(p, X(Vf)) / p(denomP);
      F(9) = X(u) * (1.0 + p(Dq) * X(df)) * p(Qo) * QV(p, X(Vf)) / p(denomQ) - X(Q) - p(Beq) * vf2 * (1.0 - X(u));
      F(10) = -(*vx * X(P) + *vy * X(Q)) / W - X(Ix);
      F(11) = (*vx * X(Q) - *vy * X(P)) / W - X(Iy);
      break;
    }
    case 5:
      z[0] = X(Vf) < p(Vmin) ? below : above;
      break;
    case 6:
      obs[0] = X(P), obs[1] = X(Q), obs[2] = X(df), obs[3] = X(u);
      break;
    default:
      break;
  }
}
