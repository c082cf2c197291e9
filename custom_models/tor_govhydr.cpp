// Governor GOVHYDR (six-routine form): hydro governor with power feedback
// and a nonlinear gate characteristic.
//
//   h = P0 - P - dw/p1;  dx1/dt = p3 h, x1 in [-0.2, 1.2]
//   s = (x1 + p2 h - x2)/p4 in [-p6, p5];  dx2/dt = s, gate x2 in [0, 1.1]
//   q = x2 (1.35 - 0.35 x2);  dx3/dt = ((1 + p7/p8) q - x3)/p8
//   torque x4 = clamp(x3 - (p7/p8) q, -0.1, 1.01) / speed
//
// States 1 to 4 as above (4 the output). Discrete: 1 x1 limits, 2 s clamp,
// 3 gate limits, 4 torque clamp. Parameters p1 .. p8, derived P0. The
// constants are single precision. The initial gate is the opening whose flow
// is the initial power; a power the characteristic cannot reach is refused.
#include <cmath>
#include <string>

#include "components/family_governors.hpp"
#include "components/model_blocks.hpp"
#include "core/messages.hpp"
#include "tor_family.hpp"

namespace {

using namespace torfamily;
constexpr std::int32_t P0 = 9;
const double c135 = static_cast<double>(1.35f), c035 = static_cast<double>(0.35f);
const double x1_lo = static_cast<double>(-0.2f), x1_hi = static_cast<double>(1.2f);
const double gate_hi = static_cast<double>(1.1f), t_lo = static_cast<double>(-0.1f), t_hi = static_cast<double>(1.01f);

double flow(double g) { return g * (c135 - c035 * g); }
double error(const P1& p, double P, double speed) { return p(P0) - P - (speed - 1.0) / p(1); }
double servo(const P1& p, const X1& X, double h) { return (X(1) + p(2) * h - X(2)) / p(4); }

}  // namespace

void DEF_EQ_TOR_GOVHYDR(std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                        std::int32_t& OUTPOS, char* PRMNAME) {
  NBX = 4, NBZ = 4, NBDATA = 8, NBPRM = 1, OUTPOS = 4;
  blocks::write_names(PRMNAME + 10 * (P0 - 1), {"P0"});
}

void DEF_OBS_TOR_GOVHYDR(std::int32_t& NBOBS, char*) { NBOBS = 0; }

void INI_STAT_TOR_GOVHYDR(const fchar<20>& name, double P, double Tm0, double* prm, std::int32_t* EQTYP, double* x,
                          std::int32_t* z) {
  const blocks::Vec1<double> p{prm}, X{x};
  // The opening whose flow gives the machine's initial torque Tm0 (its
  // electrical power P falls short of it by the stator losses): the smaller
  // root of 0.35 g^2 - 1.35 g + Tm0. The power feedback starts from P.
  const double disc = c135 * c135 - 4.0 * c035 * Tm0;
  if (disc < 0.0) {
    write_msg_and_stop("ini_stat_tor_govhydr",
                       "Initial power " + std::to_string(Tm0) + " of machine " + std::string(name.trim()) +
                           " exceeds the most the GOVHYDR turbine delivers, " +
                           std::to_string(c135 * c135 / (4.0 * c035)));
    return;
  }
  const double g = (c135 - std::sqrt(disc)) / (2.0 * c035);
  X(1) = X(2) = g;
  X(3) = (1.0 + p(7) / p(8)) * flow(g);
  X(4) = Tm0;
  p(P0) = P;
  z[0] = z[1] = z[2] = z[3] = 0;
  EQTYP[0] = 1, EQTYP[1] = 2, EQTYP[2] = 3, EQTYP[3] = 0;
}

void EVAL_F_TOR_GOVHYDR(const fchar<20>&, double, double P, double speed, const double* prm, const double* x,
                        const std::int32_t* z, double* f) {
  const P1 p{prm};
  const X1 X{x};
  const blocks::Vec1<double> F{f};
  const double h = error(p, P, speed), q = flow(X(2));
  F(1) = blocks::limited(z[0], X(1), p(3) * h, x1_lo, x1_hi);
  F(2) = blocks::limited(z[2], X(2), clamped(z[1], servo(p, X, h), -p(6), p(5)), 0.0, gate_hi);
  F(3) = ((1.0 + p(7) / p(8)) * q - X(3)) / p(8);
  F(4) = X(4) - clamped(z[3], X(3) - (p(7) / p(8)) * q, t_lo, t_hi) / speed;
}

void UPD_Z_TOR_GOVHYDR(const fchar<20>&, double, double P, double speed, double* prm, const double* x,
                       std::int32_t* z, std::int32_t* EQTYP) {
  const P1 p{prm};
  const X1 X{x};
  const double h = error(p, P, speed);
  update_limit(z[0], EQTYP[0], 1, X(1), p(3) * h, x1_lo, x1_hi);
  const double s_before = clamped(z[1], servo(p, X, h), -p(6), p(5));
  z[1] = clamp_state(servo(p, X, h), -p(6), p(5));
  update_limit(z[2], EQTYP[1], 2, X(2), s_before, 0.0, gate_hi);
  z[3] = clamp_state(X(3) - (p(7) / p(8)) * flow(X(2)), t_lo, t_hi);
}

void EVAL_OBS_TOR_GOVHYDR(const fchar<20>&, double, double, double, const double*, const double*,
                          const std::int32_t*, double*) {}
