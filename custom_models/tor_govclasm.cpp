// Governor GOVCLASM (six-routine form): steam-turbine governor with a
// rate-limited load reference, valve and flow dynamics.
//
//   G = clamp(P0, p14, p13), w = p15 + (1 - p15) G / p13;  K = dead band of the speed deviation (+-p2) / p1
//   r = ((p3 - 1) dw/p1 + P0/w - p3 K - x1) / p4 in [p6, p5];  dx1/dt = r, x1 in [0, p9]
//   dx2/dt = p16 (w - x4)/p17, x2 in [p18, p9];  B = clamp(x2 + p16 (w - x4), p18, p9)
//   dx3/dt = (2 B - x3)/(0.45 p19);  dx4/dt = (x3 - x1 x4 - B)/p21, x4 in [p22, p20]
//   v = clamp(p12 x1, 0, 1);  dx5/dt = (x1 x4 - x5 v)/p11, x5 in [0, p9]
//   torque x6 = (p10 x1 x4 + (1 - p10) x5 v) / speed
//
// States 1 to 6 as above (6 the torque, the output). Discrete: 1 G clamp,
// 2 dead band, 3 r clamp, 4 fixed at 1, 5 x1, 6 x2, 7 B clamp, 8 x4, 9 v
// clamp, 10 x5 limits. Parameters p1 .. p22 (p7 unused, p8 serves a branch
// z4 never takes), derived P0. No margins; the 0.45 is single precision.
#include "components/family_governors.hpp"
#include "components/model_blocks.hpp"
#include "tor_family.hpp"

namespace {

using namespace torfamily;
constexpr std::int32_t P0 = 23;
const double f045 = static_cast<double>(0.45f);

struct Values {
  double dw, G, w, K, r, B, v;
};

// The algebraic signals at the states, each clamp by its discrete variable.
Values values(const P1& p, const X1& X, const std::int32_t* z, double speed) {
  Values s{};
  s.dw = speed - 1.0;
  s.G = clamped(z[0], p(P0), p(14), p(13));
  s.w = p(15) + (1.0 - p(15)) * s.G / p(13);
  s.K = dead_band(z[1], s.dw, p(2), p(1));
  s.r = clamped(z[2], ((p(3) - 1.0) * s.dw / p(1) + p(P0) / s.w - p(3) * s.K - X(1)) / p(4), p(6), p(5));
  s.B = clamped(z[6], X(2) + p(16) * (s.w - X(4)), p(18), p(9));
  s.v = clamped(z[8], p(12) * X(1), 0.0, 1.0);
  return s;
}

double rate4(const X1& X, const Values& s, const P1& p) { return (X(3) - X(1) * X(4) - s.B) / p(21); }
double rate5(const X1& X, const Values& s, const P1& p) { return (X(1) * X(4) - X(5) * s.v) / p(11); }

}  // namespace

void DEF_EQ_TOR_GOVCLASM(std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                         std::int32_t& OUTPOS, char* PRMNAME) {
  NBX = 6, NBZ = 10, NBDATA = 22, NBPRM = 1, OUTPOS = 6;
  blocks::write_names(PRMNAME + 10 * (P0 - 1), {"P0"});
}

void DEF_OBS_TOR_GOVCLASM(std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 3;
  blocks::write_names(OBSNAME, {"x2", "b3", "b4"});
}

void INI_STAT_TOR_GOVCLASM(const fchar<20>&, double, double Tm0, double* prm, std::int32_t* EQTYP, double* x,
                           std::int32_t* z) {
  // Started from the machine's initial torque: its electrical power falls
  // short of it by the stator losses.
  const blocks::Vec1<double> p{prm}, X{x};
  for (int i = 0; i < 10; ++i) z[i] = 0;
  z[0] = p(14) >= Tm0 ? -1 : (Tm0 >= p(13) ? 1 : 0);
  const double a = z[0] == -1 ? p(14) : (z[0] == 1 ? p(13) : Tm0);
  X(4) = p(15) + a * (1.0 - p(15)) / p(13);
  X(1) = Tm0 / X(4);
  X(2) = Tm0;
  X(3) = 2.0 * Tm0;
  X(6) = Tm0;
  p(P0) = Tm0;
  z[3] = 1;
  const double v = p(12) * X(1);
  z[8] = v > 1.0 ? 1 : (v <= 0.0 ? -1 : 0);
  z[9] = z[8] == -1 ? -1 : 0;
  X(5) = z[8] == 1 ? X(1) * X(4) : (z[8] == -1 ? 0.0 : X(4) / p(12));
  const std::int32_t types[] = {1, 2, 3, 4, z[9] == 0 ? 5 : 0, 0};
  for (int i = 0; i < 6; ++i) EQTYP[i] = types[i];
}

void EVAL_F_TOR_GOVCLASM(const fchar<20>&, double, double, double speed, const double* prm, const double* x,
                         const std::int32_t* z, double* f) {
  const P1 p{prm};
  const X1 X{x};
  const blocks::Vec1<double> F{f};
  const Values s = values(p, X, z, speed);
  F(1) = blocks::limited(z[4], X(1), s.r, 0.0, p(9));
  F(2) = blocks::limited(z[5], X(2), p(16) * (s.w - X(4)) / p(17), p(18), p(9));
  F(3) = (2.0 * s.B - X(3)) / (f045 * p(19));
  F(4) = blocks::limited(z[7], X(4), rate4(X, s, p), p(22), p(20));
  F(5) = blocks::limited(z[9], X(5), rate5(X, s, p), 0.0, p(9));
  F(6) = (p(10) * X(1) * X(4) + (1.0 - p(10)) * X(5) * s.v) / speed - X(6);
}

void UPD_Z_TOR_GOVCLASM(const fchar<20>&, double, double, double speed, double* prm, const double* x,
                        std::int32_t* z, std::int32_t* EQTYP) {
  const P1 p{prm};
  const X1 X{x};
  const Values before = values(p, X, z, speed);  // the rates of the discrete state being left
  z[0] = clamp_state(p(P0), p(14), p(13));
  z[1] = clamp_state(before.dw, -p(2), p(2));
  Values s = values(p, X, z, speed);
  z[2] = clamp_state(((p(3) - 1.0) * s.dw / p(1) + p(P0) / s.w - p(3) * s.K - X(1)) / p(4), p(6), p(5));
  update_limit(z[4], EQTYP[0], 1, X(1), before.r, 0.0, p(9));
  update_limit(z[5], EQTYP[1], 2, X(2), p(16) * (s.w - X(4)) / p(17), p(18), p(9));
  z[6] = clamp_state(X(2) + p(16) * (s.w - X(4)), p(18), p(9));
  s = values(p, X, z, speed);
  update_limit(z[7], EQTYP[3], 4, X(4), rate4(X, s, p), p(22), p(20));
  z[8] = clamp_state(p(12) * X(1), 0.0, 1.0);
  update_limit(z[9], EQTYP[4], 5, X(5), rate5(X, before, p), 0.0, p(9));
}

void EVAL_OBS_TOR_GOVCLASM(const fchar<20>&, double, double, double speed, const double* prm, const double* x,
                           const std::int32_t* z, double* obs) {
  const P1 p{prm};
  const X1 X{x};
  const Values s = values(p, X, z, speed);
  obs[0] = X(2), obs[1] = X(2) + p(16) * (s.w - X(4)), obs[2] = s.B;
}
