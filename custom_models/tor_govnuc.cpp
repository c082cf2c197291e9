// Governor GOVNUC (six-routine form): nuclear or steam-plant governor with
// reference and valve rate limits.
//
//   t = dead band of the speed deviation (+-p2) / p1
//   b = clamp(P0 - x1, -p5, p4);  dx1/dt = b/p6, x1 in [0, 1.01]
//   a = (x1 + (p3 - 1) dw/p1 - p3 t - x2)/p7 in [p9, p8];  dx2/dt = a, valve x2 in [0, 1.01]
//   m = clamp(p14 x2, 0, 1);  dx3/dt = (x2 - x3 m)/p13, x3 in [0, 1.01]
//   torque x4 = (p12 x2 + (1 - p12) x3 m)/speed
//
// States 1 to 4 as above (4 the output, observable TM). Discrete: 1 dead
// band, 2 b clamp, 3 x1 limits, 4 a clamp (with its own rule below), 5 fixed
// at 1, 6 valve limits, 7 m clamp, 8 x3 limits. Parameters p1 .. p14 (p10
// unused, p11 serves a branch z5 never takes), derived P0. The 1.01 is
// single precision.
#include "components/family_governors.hpp"
#include "components/model_blocks.hpp"
#include "tor_family.hpp"

namespace {

using namespace torfamily;
constexpr std::int32_t P0 = 15;
const double f101 = static_cast<double>(1.01f);

double ref_rate(const P1& p, const X1& X, const std::int32_t* z) {
  return clamped(z[1], p(P0) - X(1), -p(5), p(4)) / p(6);
}
double valve_rate(const P1& p, const X1& X, const std::int32_t* z, double speed) {
  const double dw = speed - 1.0;
  return (X(1) + (p(3) - 1.0) * dw / p(1) - p(3) * dead_band(z[0], dw, p(2), p(1)) - X(2)) / p(7);
}
double flow_factor(const P1& p, const X1& X, const std::int32_t* z) { return clamped(z[6], p(14) * X(2), 0.0, 1.0); }
double rate3(const P1& p, const X1& X, const std::int32_t* z) {
  return (X(2) - X(3) * flow_factor(p, X, z)) / p(13);
}

}  // namespace

void DEF_EQ_TOR_GOVNUC(std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                       std::int32_t& OUTPOS, char* PRMNAME) {
  NBX = 4, NBZ = 8, NBDATA = 14, NBPRM = 1, OUTPOS = 4;
  blocks::write_names(PRMNAME + 10 * (P0 - 1), {"P0"});
}

void DEF_OBS_TOR_GOVNUC(std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 1;
  blocks::write_names(OBSNAME, {"TM"});
}

void INI_STAT_TOR_GOVNUC(const fchar<20>&, double, double Tm0, double* prm, std::int32_t* EQTYP, double* x,
                         std::int32_t* z) {
  // Started from the machine's initial torque: its electrical power falls
  // short of it by the stator losses.
  const blocks::Vec1<double> p{prm}, X{x};
  X(1) = X(2) = X(4) = Tm0;
  p(P0) = Tm0;
  for (int i = 0; i < 8; ++i) z[i] = 0;
  z[4] = 1;
  const double m = p(14) * Tm0;
  z[6] = m > 1.0 ? 1 : (m <= 0.0 ? -1 : 0);
  z[7] = z[6] == -1 ? -1 : 0;
  X(3) = z[6] == 1 ? Tm0 : (z[6] == -1 ? 0.0 : 1.0 / p(14));
  EQTYP[0] = 1, EQTYP[1] = 2, EQTYP[2] = z[7] == 0 ? 3 : 0, EQTYP[3] = 0;
}

void EVAL_F_TOR_GOVNUC(const fchar<20>&, double, double, double speed, const double* prm, const double* x,
                       const std::int32_t* z, double* f) {
  const P1 p{prm};
  const X1 X{x};
  const blocks::Vec1<double> F{f};
  F(1) = blocks::limited(z[2], X(1), ref_rate(p, X, z), 0.0, f101);
  F(2) = blocks::limited(z[5], X(2), clamped(z[3], valve_rate(p, X, z, speed), p(9), p(8)), 0.0, f101);
  F(3) = blocks::limited(z[7], X(3), rate3(p, X, z), 0.0, f101);
  F(4) = (p(12) * X(2) + (1.0 - p(12)) * X(3) * flow_factor(p, X, z)) / speed - X(4);
}

void UPD_Z_TOR_GOVNUC(const fchar<20>&, double, double, double speed, double* prm, const double* x,
                      std::int32_t* z, std::int32_t* EQTYP) {
  const P1 p{prm};
  const X1 X{x};
  z[0] = clamp_state(speed - 1.0, -p(2), p(2));
  z[1] = clamp_state(p(P0) - X(1), -p(5), p(4));
  update_limit(z[2], EQTYP[0], 1, X(1), ref_rate(p, X, z), 0.0, f101);
  // The valve rate's clamp keeps a limit it holds against the other side:
  // above the lower limit it takes the upper one only when not held low,
  // at or below it the lower one unless held high.
  const double a = valve_rate(p, X, z, speed), before = clamped(z[3], a, p(9), p(8));
  const std::int32_t previous = z[3];
  if (a > p(9)) z[3] = a >= p(8) && previous != -1 ? 1 : 0;
  else z[3] = previous == 1 ? (a >= p(8) ? 1 : 0) : -1;
  update_limit(z[5], EQTYP[1], 2, X(2), before, 0.0, f101);
  z[6] = clamp_state(p(14) * X(2), 0.0, 1.0);
  update_limit(z[7], EQTYP[2], 3, X(3), rate3(p, X, z), 0.0, f101);
}

void EVAL_OBS_TOR_GOVNUC(const fchar<20>&, double, double, double, const double*, const double* x,
                         const std::int32_t*, double* obs) {
  obs[0] = x[3];
}
