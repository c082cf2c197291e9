// Governor GASTURBM (six-routine form): gas-turbine governor with an
// acceleration limiter and fuel-system delays.
//
//   dx1/dt = p1 SETPOINT, x1 in [0, 1.01];  w = x1 - dw/p2
//   dx2/dt = ((1 - p4 p3/p5) w/p3 - x2) p3/p5;  gov = p4 w/p5 + x2
//   dx3/dt = 100 (speed - x3);  a = 100 (speed - x3);  dx4/dt = 100 (p6 - a), x4 in [p7, p8]
//   F = min(gov, x4) in [p7, p8];  dx5/dt = (F speed - x5)/p9;  dx6/dt = (x5 - x6)/p10;  dx7/dt = (x6 - x7)/p11
//   dx8/dt = 2 (2 x7 - x8)/p12;  dx9/dt = (x8 - x7 - x9)/p13;  torque x10 = (p14 x9 + p15)/speed
//
// States 1 to 10 as above (10 the output). Discrete: 1 x1 limits, 2 x4
// limits, 3 the gate (1 gov, 0 x4), 4 F clamp. Parameters p1 .. p15, derived
// SETPOINT (a load-reference rate, 0 at the start). The 1.01 is single
// precision.
#include <algorithm>

#include "components/family_governors.hpp"
#include "components/model_blocks.hpp"
#include "tor_family.hpp"

namespace {

using namespace torfamily;
constexpr std::int32_t SETPOINT = 16;
const double f101 = static_cast<double>(1.01f);

double gov(const P1& p, const X1& X, double speed) {
  const double w = X(1) - (speed - 1.0) / p(2);
  return p(4) * w / p(5) + X(2);
}
double rate4(const P1& p, const X1& X, double speed) { return 100.0 * (p(6) - 100.0 * (speed - X(3))); }
double fuel(const P1& p, const X1& X, const std::int32_t* z, double speed) {
  const double selected = z[2] == 1 ? gov(p, X, speed) : X(4);
  return clamped(z[3], selected, p(7), p(8));
}

}  // namespace

void DEF_EQ_TOR_GASTURBM(std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                         std::int32_t& OUTPOS, char* PRMNAME) {
  NBX = 10, NBZ = 4, NBDATA = 15, NBPRM = 1, OUTPOS = 10;
  blocks::write_names(PRMNAME + 10 * (SETPOINT - 1), {"SETPOINT"});
}

void DEF_OBS_TOR_GASTURBM(std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 3;
  blocks::write_names(OBSNAME, {"g2", "x4", "g1"});
}

void INI_STAT_TOR_GASTURBM(const fchar<20>&, double, double Tm0, double* prm, std::int32_t* EQTYP, double* x,
                           std::int32_t* z) {
  // Started from the machine's initial torque: its electrical power falls
  // short of it by the stator losses.
  const blocks::Vec1<double> p{prm}, X{x};
  const double c = (Tm0 - p(15)) / p(14);
  X(5) = X(6) = X(7) = X(9) = c;
  X(8) = 2.0 * c;
  X(3) = 1.0;
  X(4) = p(8);  // the acceleration limiter starts at its upper limit
  X(1) = c * p(3);
  X(2) = (1.0 - p(4) * p(3) / p(5)) * c;
  X(10) = Tm0;
  p(SETPOINT) = 0.0;
  z[0] = 0, z[1] = 1, z[2] = 1, z[3] = 0;
  const std::int32_t types[] = {1, 2, 3, 0, 5, 6, 7, 8, 9, 0};
  for (int i = 0; i < 10; ++i) EQTYP[i] = types[i];
}

void EVAL_F_TOR_GASTURBM(const fchar<20>&, double, double, double speed, const double* prm, const double* x,
                         const std::int32_t* z, double* f) {
  const P1 p{prm};
  const X1 X{x};
  const blocks::Vec1<double> F{f};
  const double w = X(1) - (speed - 1.0) / p(2);
  F(1) = blocks::limited(z[0], X(1), p(1) * p(SETPOINT), 0.0, f101);
  F(2) = ((1.0 - p(4) * p(3) / p(5)) * w / p(3) - X(2)) * p(3) / p(5);
  F(3) = 100.0 * (speed - X(3));
  F(4) = blocks::limited(z[1], X(4), rate4(p, X, speed), p(7), p(8));
  F(5) = (fuel(p, X, z, speed) * speed - X(5)) / p(9);
  F(6) = (X(5) - X(6)) / p(10);
  F(7) = (X(6) - X(7)) / p(11);
  F(8) = 2.0 * (2.0 * X(7) - X(8)) / p(12);
  F(9) = (X(8) - X(7) - X(9)) / p(13);
  F(10) = (p(14) * X(9) + p(15)) / speed - X(10);
}

void UPD_Z_TOR_GASTURBM(const fchar<20>&, double, double, double speed, double* prm, const double* x,
                        std::int32_t* z, std::int32_t* EQTYP) {
  const P1 p{prm};
  const X1 X{x};
  update_limit(z[0], EQTYP[0], 1, X(1), p(1) * p(SETPOINT), 0.0, f101);
  update_limit(z[1], EQTYP[3], 4, X(4), rate4(p, X, speed), p(7), p(8));
  // The clamp takes the value the gate passed before it switches.
  const double selected = z[2] == 1 ? gov(p, X, speed) : X(4);
  z[2] = gov(p, X, speed) <= X(4) ? 1 : 0;
  z[3] = clamp_state(selected, p(7), p(8));
}

void EVAL_OBS_TOR_GASTURBM(const fchar<20>&, double, double, double speed, const double* prm, const double* x,
                           const std::int32_t*, double* obs) {
  const P1 p{prm};
  const X1 X{x};
  obs[0] = gov(p, X, speed), obs[1] = X(4), obs[2] = X(1) - (speed - 1.0) / p(2);
}
