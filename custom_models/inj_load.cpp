// Injector LOAD (six-routine form): a load with polynomial voltage
// characteristics toward which its admittance restores.
//
//   drawn current (G - jB) V,  G = P0 (1 + kp (w - 1)) xp,  B = Q0 (1 + kq (w - 1)) xq
//   PV(v) = a1 v^al1 + a2 v^al2 + a3 v^al3,  a3 = 1 - a1 - a2   (QV alike)
//   T dxp/dt = PV(V) (1 + kp (w - 1)) / PV(V0) - xp (V / V0)^2,  T = $T_LOAD_REST
//
// States: 1 iy, 2 ix, 3 xp, 4 xq. Discrete: 1, 2 the limit of xp, xq.
// Parameters: data kp, a1, al1, a2, al2, al3, kq, b1, be1, b2, be2, be3;
// derived a3, b3, P0, Q0, PV0, QV0, V0, then the limits of xp and of xq.
#include <algorithm>
#include <cmath>
#include <string>

#include "components/basic_models.hpp"
#include "components/model_blocks.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"

namespace {
enum Prm {
  kp = 1,
  a1,
  al1,
  a2,
  al2,
  al3,
  kq,
  b1,
  be1,
  b2,
  be2,
  be3,
  a3,
  b3,
  P0,
  Q0,
  PV0,
  QV0,
  V0,
  xpmin,
  xpmax,
  xqmin,
  xqmax
};
enum State { iy = 1, ix, xp, xq };

// The voltage at which the limits restore the full characteristic power,
// the single-precision 0.7 of the original data.
constexpr double v_limit = static_cast<double>(0.7f);
// Characteristics below this are taken as zero: ten times the smallest
// normal double.
constexpr double tiny = 2.2250738585072014e-307;

double PV(const blocks::Vec1<const double>& p, double v) {
  return p(a1) * std::pow(v, p(al1)) + p(a2) * std::pow(v, p(al2)) + p(a3) * std::pow(v, p(al3));
}
double QV(const blocks::Vec1<const double>& p, double v) {
  return p(b1) * std::pow(v, p(be1)) + p(b2) * std::pow(v, p(be2)) + p(b3) * std::pow(v, p(be3));
}

// Free rates of xp and xq, times T.
double rate_p(const blocks::Vec1<const double>& p, double v, double omega, double x) {
  return PV(p, v) * (1.0 + p(kp) * (omega - 1.0)) / p(PV0) - x * (v / p(V0)) * (v / p(V0));
}
double rate_q(const blocks::Vec1<const double>& p, double v, double omega, double x) {
  return QV(p, v) * (1.0 + p(kq) * (omega - 1.0)) / p(QV0) - x * (v / p(V0)) * (v / p(V0));
}
}  // namespace

void DEF_EQ_INJ_LOAD(std::int32_t, std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                     char* PRMNAME, std::int32_t& iypos, std::int32_t& ixpos) {
  NBX = 4, NBZ = 2, NBDATA = 12, NBPRM = 11;
  fchar<10>* names = reinterpret_cast<fchar<10>*>(PRMNAME);
  names[P0 - 1].assign("P0");
  names[Q0 - 1].assign("Q0");
  names[V0 - 1].assign("V0");
  iypos = iy, ixpos = ix;
}

void DEF_OBS_INJ_LOAD(std::int32_t, std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 4;
  blocks::write_names(OBSNAME, {"P", "Q", "xp", "xq"});
}

void INI_STAT_INJ_LOAD(std::int32_t, const fchar<20>& name, double vx, double vy, double, double* prm,
                       std::int32_t* EQTYP, double* x, std::int32_t* z, double) {
  const blocks::Vec1<double> p{prm}, s{x};
  const blocks::Vec1<const double> c{prm};
  const double v2 = vx * vx + vy * vy, v = std::sqrt(v2);
  p(a3) = 1.0 - p(a1) - p(a2);
  p(b3) = 1.0 - p(b1) - p(b2);
  p(P0) = -blocks::injected_p(vx, vy, s(ix), s(iy)) / v2;
  p(Q0) = -blocks::injected_q(vx, vy, s(ix), s(iy)) / v2;
  if (v != 0.0) {
    p(PV0) = PV(c, v);
    p(QV0) = QV(c, v);
    if (std::abs(p(PV0)) < tiny || std::abs(p(QV0)) < tiny) {
      write_msg_and_stop("ini_stat_inj_load",
                         "denominator in model of load " + std::string(name.trim()) + " is almost zero");
      return;
    }
  } else {
    p(PV0) = p(QV0) = 1.0;
  }
  p(V0) = v;
  p(xpmin) = p(xqmin) = 0.0;
  const double scale = (v / v_limit) * (v / v_limit);
  p(xpmax) = std::max(1.05, PV(c, v_limit) / p(PV0) * scale);
  p(xqmax) = std::max(1.05, QV(c, v_limit) / p(QV0) * scale);
  s(xp) = s(xq) = 1.0;
  EQTYP[0] = EQTYP[1] = 0;
  EQTYP[2] = xp, EQTYP[3] = xq;
  z[0] = z[1] = 0;
}

void EVAL_F_INJ_LOAD(std::int32_t, const fchar<20>&, double, std::int32_t, double vx, double vy, double omega,
                     const double* prm, const double* x, const std::int32_t* z, double* f, double) {
  const blocks::Vec1<const double> p{prm}, s{x};
  const double G = p(P0) * (1.0 + p(kp) * (omega - 1.0)) * s(xp);
  const double B = p(Q0) * (1.0 + p(kq) * (omega - 1.0)) * s(xq);
  const double v = std::hypot(vx, vy);
  blocks::admittance_load_currents(x, G, B, vx, vy, f);
  f[2] = blocks::limited(z[0], s(xp), rate_p(p, v, omega, s(xp)) / T_LOAD_REST, p(xpmin), p(xpmax));
  f[3] = blocks::limited(z[1], s(xq), rate_q(p, v, omega, s(xq)) / T_LOAD_REST, p(xqmin), p(xqmax));
}

void UPD_Z_INJ_LOAD(std::int32_t, const fchar<20>&, double, double vx, double vy, double omega, double* prm,
                    const double* x, std::int32_t* z, std::int32_t* EQTYP, double) {
  const blocks::Vec1<const double> p{prm}, s{x};
  const double v = std::hypot(vx, vy);
  blocks::update_restoration(z[0], EQTYP[2], xp, s(xp), rate_p(p, v, omega, s(xp)), p(xpmin), p(xpmax));
  blocks::update_restoration(z[1], EQTYP[3], xq, s(xq), rate_q(p, v, omega, s(xq)), p(xqmin), p(xqmax));
}

void EVAL_OBS_INJ_LOAD(std::int32_t, const fchar<20>&, double, double vx, double vy, double, const double*,
                       const double* x, const std::int32_t*, double* obs, double) {
  blocks::restorative_load_observables(vx, vy, x, obs);
}
