// Injector RESTLD (six-routine form): a load whose conductance and
// susceptance recover exponentially after a voltage change.
//
//   drawn current (G - jB) V,  G = P0 (1 + kp (w - 1)) xp,  B = Q0 (1 + kq (w - 1)) xq
//   T dxp/dt = Vr^as - xp Vr^at,  xpmin <= xp <= xpmax  (Vr = V / V0; xq alike)
//
// States: 1 iy, 2 ix, 3 xp, 4 xq. Discrete: 1, 2 the limit of xp, xq (-1
// lower, 0 free, 1 upper). Parameters: data kp, at, as, xpmin, xpmax, kq,
// bt, bs, xqmin, xqmax, T; derived P0, Q0, V0.
#include <cmath>

#include "components/basic_models.hpp"
#include "components/model_blocks.hpp"

namespace {
enum Prm { kp = 1, at, as, xpmin, xpmax, kq, bt, bs, xqmin, xqmax, T, P0, Q0, V0 };
enum State { iy = 1, ix, xp, xq };

// Free rates of xp and xq, times T.
double rate(double vr, double steady, double transient, double x) {
  return std::pow(vr, steady) - x * std::pow(vr, transient);
}
}  // namespace

void DEF_EQ_INJ_RESTLD(std::int32_t, std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                       char* PRMNAME, std::int32_t& iypos, std::int32_t& ixpos) {
  NBX = 4, NBZ = 2, NBDATA = 11, NBPRM = 3;
  reinterpret_cast<fchar<10>*>(PRMNAME)[P0 - 1].assign("P0");
  reinterpret_cast<fchar<10>*>(PRMNAME)[Q0 - 1].assign("Q0");
  iypos = iy, ixpos = ix;
}

void DEF_OBS_INJ_RESTLD(std::int32_t, std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 4;
  blocks::write_names(OBSNAME, {"P", "Q", "xp", "xq"});
}

void INI_STAT_INJ_RESTLD(std::int32_t, const fchar<20>&, double vx, double vy, double, double* prm, std::int32_t* EQTYP,
                         double* x, std::int32_t* z, double) {
  const blocks::Vec1<double> p{prm}, s{x};
  const double v2 = vx * vx + vy * vy;
  p(P0) = -blocks::injected_p(vx, vy, s(ix), s(iy)) / v2;
  p(Q0) = -blocks::injected_q(vx, vy, s(ix), s(iy)) / v2;
  p(V0) = std::sqrt(v2);
  s(xp) = s(xq) = 1.0;
  EQTYP[0] = EQTYP[1] = 0;
  EQTYP[2] = xp, EQTYP[3] = xq;
  z[0] = z[1] = 0;
}

void EVAL_F_INJ_RESTLD(std::int32_t, const fchar<20>&, double, std::int32_t, double vx, double vy, double omega,
                       const double* prm, const double* x, const std::int32_t* z, double* f, double) {
  const blocks::Vec1<const double> p{prm}, s{x};
  const double G = p(P0) * (1.0 + p(kp) * (omega - 1.0)) * s(xp);
  const double B = p(Q0) * (1.0 + p(kq) * (omega - 1.0)) * s(xq);
  const double vr = std::hypot(vx, vy) / p(V0);
  blocks::admittance_load_currents(x, G, B, vx, vy, f);
  f[2] = blocks::limited(z[0], s(xp), rate(vr, p(as), p(at), s(xp)) / p(T), p(xpmin), p(xpmax));
  f[3] = blocks::limited(z[1], s(xq), rate(vr, p(bs), p(bt), s(xq)) / p(T), p(xqmin), p(xqmax));
}

void UPD_Z_INJ_RESTLD(std::int32_t, const fchar<20>&, double, double vx, double vy, double, double* prm,
                      const double* x, std::int32_t* z, std::int32_t* EQTYP, double) {
  const blocks::Vec1<const double> p{prm}, s{x};
  const double vr = std::hypot(vx, vy) / p(V0);
  blocks::update_restoration(z[0], EQTYP[2], xp, s(xp), rate(vr, p(as), p(at), s(xp)), p(xpmin), p(xpmax));
  blocks::update_restoration(z[1], EQTYP[3], xq, s(xq), rate(vr, p(bs), p(bt), s(xq)), p(xqmin), p(xqmax));
}

void EVAL_OBS_INJ_RESTLD(std::int32_t, const fchar<20>&, double, double vx, double vy, double, const double*,
                         const double* x, const std::int32_t*, double* obs, double) {
  blocks::restorative_load_observables(vx, vy, x, obs);
}
