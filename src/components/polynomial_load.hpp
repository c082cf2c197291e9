// The restorative load with polynomial voltage characteristics shared by the
// injectors LOAD and LOAD_VAR: parameter numbering, characteristics and the
// rates of the admittance multipliers xp, xq.
//
//   PV(v) = a1 v^al1 + a2 v^al2 + a3 v^al3,  a3 = 1 - a1 - a2   (QV alike, b and be)
//   T dxp/dt = PV(V) (1 + kp dw) / PV(V0) - xp (V / V0)^2,  T = $T_LOAD_REST
//
// States: 1 iy, 2 ix, 3 xp, 4 xq. Discrete: 1, 2 the limit of xp, xq.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "components/model_blocks.hpp"

namespace polyload {

// Parameters: data kp, a1, al1, a2, al2, al3, kq, b1, be1, b2, be2, be3;
// derived a3, b3, P0, Q0, PV0 (A), QV0 (B), V0, then the limits of xp and
// of xq.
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

using P1 = blocks::Vec1<const double>;

// The voltage at which the limits restore the full characteristic power,
// the single-precision 0.7 of the original data.
constexpr double v_limit = static_cast<double>(0.7f);
// Characteristics below this are taken as zero: ten times the smallest
// normal double.
constexpr double tiny = 2.2250738585072014e-307;

inline double PV(const P1& p, double v) {
  return p(a1) * std::pow(v, p(al1)) + p(a2) * std::pow(v, p(al2)) + p(a3) * std::pow(v, p(al3));
}
inline double QV(const P1& p, double v) {
  return p(b1) * std::pow(v, p(be1)) + p(b2) * std::pow(v, p(be2)) + p(b3) * std::pow(v, p(be3));
}

// Free rates of xp and xq, times T, at the speed deviation dw.
inline double rate_p(const P1& p, double v, double dw, double x) {
  return PV(p, v) * (1.0 + p(kp) * dw) / p(PV0) - x * (v / p(V0)) * (v / p(V0));
}
inline double rate_q(const P1& p, double v, double dw, double x) {
  return QV(p, v) * (1.0 + p(kq) * dw) / p(QV0) - x * (v / p(V0)) * (v / p(V0));
}

// Mode 3 after P0 and Q0: a3, b3, the characteristics at V0 (1 at zero
// voltage), V0, the limits of xp and xq, xp = xq = 1 differential.
// False, with nothing further written, when a characteristic vanishes at
// V0: the caller reports it.
inline bool start(double* prm, double v, std::int32_t* EQTYP, double* x, std::int32_t* z) {
  const blocks::Vec1<double> p{prm}, s{x};
  const P1 c{prm};
  if (v != 0.0) {
    p(PV0) = PV(c, v);
    p(QV0) = QV(c, v);
    if (std::abs(p(PV0)) < tiny || std::abs(p(QV0)) < tiny) return false;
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
  return true;
}

// Residuals 3 and 4: the multipliers, held at a limit by z.
inline void multiplier_residuals(const P1& p, const double* x, const std::int32_t* z, double v, double dw, double T,
                                 double* f) {
  const P1 s{x};
  f[2] = blocks::limited(z[0], s(xp), rate_p(p, v, dw, s(xp)) / T, p(xpmin), p(xpmax));
  f[3] = blocks::limited(z[1], s(xq), rate_q(p, v, dw, s(xq)) / T, p(xqmin), p(xqmax));
}

// Mode 5 of the two multiplier limits.
inline void update_multipliers(const P1& p, const double* x, std::int32_t* z, std::int32_t* EQTYP, double v,
                               double dw) {
  const P1 s{x};
  blocks::update_restoration(z[0], EQTYP[2], xp, s(xp), rate_p(p, v, dw, s(xp)), p(xpmin), p(xpmax));
  blocks::update_restoration(z[1], EQTYP[3], xq, s(xq), rate_q(p, v, dw, s(xq)), p(xqmin), p(xqmax));
}

}  // namespace polyload
