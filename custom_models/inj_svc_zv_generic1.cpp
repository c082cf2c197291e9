// Injector SVC_ZV_GENERIC1 (six-routine form): a static var compensator
// with a PI voltage regulator with droop and two speed-deviation
// stabilising channels.
//
//   w-1 -> Kb K (r-1)/r -> [1/(1+sT)] - [1/(1+s rT)] -> limit L  = y1  (channel 2 alike: y2)
//   ys = limit(y1 + y2, Ls)
//   e = (Vref - Xs x7 - V + ys) / (1 + Xs Kp),  dx7/dt = Ki e
//   B = limit(x7 + Kp e, Bmin, Bmax),  injected current -j B Qn V
//
// States: 1 iy, 2 ix, 3 4 the lags of channel 1, 5 6 those of channel 2,
// 7 the integral part of B. Discrete: 1 y1, 2 y2, 3 ys, 4 B at a limit
// (-1 lower, 0 free, 1 upper). Parameters: data K1, T1, r1, Kb1, L1, K2, T2,
// r2, Kb2, L2, Ls, Kp, Ki, Xs, Bmax, Bmin, Qn (Mvar, then per unit of the
// system base); derived Vref.
#include <cmath>

#include "components/basic_models.hpp"
#include "components/model_blocks.hpp"

namespace {
enum Prm { K1 = 1, T1, r1, Kb1, L1, K2, T2, r2, Kb2, L2, Ls, Kp, Ki, Xs, Bmax, Bmin, Qn, Vref };
enum State { iy = 1, ix, s1a, s1b, s2a, s2b, xb };

using P1 = blocks::Vec1<const double>;

// A saturating signal: the limit z holds it at, or its free value.
double held(std::int32_t z, double u, double lo, double hi) { return z == 0 ? u : (z > 0 ? hi : lo); }
// The limit of a signal, each comparison inclusive.
std::int32_t limit_of(double u, double lo, double hi) { return u <= lo ? -1 : (u >= hi ? 1 : 0); }

struct Signals {
  double y1, y2, ys, e, B;
};

Signals signals(const P1& p, const P1& s, const std::int32_t* z, double v) {
  Signals g{};
  g.y1 = held(z[0], s(s1a) - s(s1b), -p(L1), p(L1));
  g.y2 = held(z[1], s(s2a) - s(s2b), -p(L2), p(L2));
  g.ys = held(z[2], g.y1 + g.y2, -p(Ls), p(Ls));
  g.e = (p(Vref) - p(Xs) * s(xb) - v + g.ys) / (1.0 + p(Xs) * p(Kp));
  g.B = held(z[3], s(xb) + p(Kp) * g.e, p(Bmin), p(Bmax));
  return g;
}
}  // namespace

void DEF_EQ_INJ_SVC_ZV_GENERIC1(std::int32_t, std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA,
                                std::int32_t& NBPRM, char* PRMNAME, std::int32_t& iypos, std::int32_t& ixpos) {
  NBX = 7, NBZ = 4, NBDATA = 17, NBPRM = 1;
  reinterpret_cast<fchar<10>*>(PRMNAME)[Vref - 1].assign("Vref");
  iypos = iy, ixpos = ix;
}

void DEF_OBS_INJ_SVC_ZV_GENERIC1(std::int32_t, std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 5;
  blocks::write_names(OBSNAME, {"Q", "dvpss", "Bsvc", "Vref", "Vb"});
}

void INI_STAT_INJ_SVC_ZV_GENERIC1(std::int32_t, const fchar<20>&, double vx, double vy, double, double* prm,
                                  std::int32_t* EQTYP, double* x, std::int32_t* z, double sbase) {
  const blocks::Vec1<double> p{prm}, s{x};
  const double v2 = vx * vx + vy * vy;
  p(Qn) = p(Qn) / sbase;
  const double b0 = blocks::injected_q(vx, vy, s(ix), s(iy)) / (p(Qn) * v2);
  p(Vref) = std::sqrt(v2) + p(Xs) * b0;
  s(s1a) = s(s1b) = s(s2a) = s(s2b) = 0.0;
  s(xb) = b0;
  EQTYP[0] = EQTYP[1] = 0;
  for (std::int32_t k = s1a; k <= xb; ++k) EQTYP[k - 1] = k;
  z[0] = z[1] = z[2] = z[3] = 0;
}

void EVAL_F_INJ_SVC_ZV_GENERIC1(std::int32_t, const fchar<20>&, double, std::int32_t, double vx, double vy,
                                double omega, const double* prm, const double* x, const std::int32_t* z, double* f,
                                double) {
  const P1 p{prm}, s{x};
  const double u1 = p(Kb1) * p(K1) * (omega - 1.0) * (p(r1) - 1.0) / p(r1);
  const double u2 = p(Kb2) * p(K2) * (omega - 1.0) * (p(r2) - 1.0) / p(r2);
  const Signals g = signals(p, s, z, std::hypot(vx, vy));
  f[0] = s(ix) - g.B * p(Qn) * vy;
  f[1] = s(iy) + g.B * p(Qn) * vx;
  f[2] = (u1 - s(s1a)) / p(T1);
  f[3] = (u1 - s(s1b)) / (p(r1) * p(T1));
  f[4] = (u2 - s(s2a)) / p(T2);
  f[5] = (u2 - s(s2b)) / (p(r2) * p(T2));
  f[6] = p(Ki) * g.e;
}

// Each limit is decided from the signals as they were on entry; the
// integral x7 keeps integrating while B is held (EQTYP unchanged).
void UPD_Z_INJ_SVC_ZV_GENERIC1(std::int32_t, const fchar<20>&, double, double vx, double vy, double, double* prm,
                               const double* x, std::int32_t* z, std::int32_t*, double) {
  const P1 p{prm}, s{x};
  const Signals g = signals(p, s, z, std::hypot(vx, vy));
  z[0] = limit_of(s(s1a) - s(s1b), -p(L1), p(L1));
  z[1] = limit_of(s(s2a) - s(s2b), -p(L2), p(L2));
  z[2] = limit_of(g.y1 + g.y2, -p(Ls), p(Ls));
  z[3] = limit_of(s(xb) + p(Kp) * g.e, p(Bmin), p(Bmax));
}

void EVAL_OBS_INJ_SVC_ZV_GENERIC1(std::int32_t, const fchar<20>&, double, double vx, double vy, double,
                                  const double* prm, const double* x, const std::int32_t* z, double* obs, double) {
  const P1 p{prm}, s{x};
  const double v = std::hypot(vx, vy);
  const Signals g = signals(p, s, z, v);
  obs[0] = blocks::injected_q(vx, vy, s(ix), s(iy));
  obs[1] = g.ys;
  obs[2] = g.B * p(Qn);
  obs[3] = p(Vref);
  obs[4] = v;
}
