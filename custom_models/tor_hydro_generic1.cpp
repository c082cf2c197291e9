// Governor HYDRO_GENERIC1 (six-routine form): PI governor on speed and
// measured electrical power, rate- and position-limited gate, water column.
//
//   err = (1 - speed) + sigma (P0 - Pmes);  Pmes: 1/(1 + sTp) of P
//   gate rate = (Kp err + Ki int(err) - gate)/Tg within +-rmax, gate in 0..1
//   Tw dQ/dt = 1 - Hd,  Hd = (Q / max(gate, 0.001))^2
//   Tm speed = (Q - qnl) Hd / (1 - qnl)
//
// States: 1 err, 2 integral, 3 gate, 4 flow Q, 5 Tm (output), 6 Pmes.
// Discrete: 1 gate rate at a limit, 2 gate at a limit (-1 closed, 1 open).
// Parameters: sigma Tp qnl Kp Ki Tg rmax Tw, derived P0. Needs non-zero Tp,
// Tg, Tw and qnl below 1.
#include <algorithm>

#include "components/basic_models.hpp"
#include "components/model_blocks.hpp"

namespace {
enum Prm { sigma = 1, Tp, qnl, Kp, Ki, Tg, rmax, Tw, P0 };
enum State { err = 1, integ, gate, flow, torque, pmes };
enum Discrete { z_rate = 1, z_gate };

using P1 = blocks::Vec1<const double>;
using X1 = blocks::Vec1<const double>;

double head(const X1& X) {
  const double q = X(flow) / std::max(X(gate), 0.001);
  return q * q;
}
double gate_rate(const P1& p, const X1& X) { return (p(Kp) * X(err) + X(integ) - X(gate)) / p(Tg); }
}  // namespace

void DEF_EQ_TOR_HYDRO_GENERIC1(std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                               std::int32_t& OUTPOS, char* PRMNAME) {
  NBX = 6, NBZ = 2, NBDATA = 8, NBPRM = 1, OUTPOS = torque;
  blocks::write_names(PRMNAME + 10 * (P0 - 1), {"P0"});
}

void DEF_OBS_TOR_HYDRO_GENERIC1(std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 4;
  blocks::write_names(OBSNAME, {"z", "Q", "H", "Pm"});
}

// The reference and the measured power start from the electrical power P,
// not from the torque.
void INI_STAT_TOR_HYDRO_GENERIC1(const fchar<20>&, double P, double Tm0, double* prm, std::int32_t* EQTYP, double* x,
                                 std::int32_t* z) {
  const blocks::Vec1<double> p{prm}, X{x};
  X(torque) = Tm0;
  X(err) = 0.0;
  X(integ) = X(gate) = X(flow) = p(qnl) + Tm0 * (1.0 - p(qnl));
  p(P0) = P;
  X(pmes) = P;
  const std::int32_t types[] = {0, integ, gate, flow, 0, pmes};
  for (int i = 0; i < 6; ++i) EQTYP[i] = types[i];
  z[0] = z[1] = 0;
}

void EVAL_F_TOR_HYDRO_GENERIC1(const fchar<20>&, double, double P, double speed, const double* prm, const double* x,
                               const std::int32_t* z, double* f) {
  const P1 p{prm};
  const X1 X{x};
  const blocks::Vec1<double> F{f};
  const double H = head(X);
  F(err) = (1.0 - speed) - X(err) + p(sigma) * (p(P0) - X(pmes));
  F(integ) = p(Ki) * X(err);
  const double rate = z[z_rate - 1] == 0 ? gate_rate(p, X) : z[z_rate - 1] * p(rmax);
  F(gate) = blocks::limited(z[z_gate - 1], X(gate), rate, 0.0, 1.0);
  F(flow) = (1.0 - H) / p(Tw);
  F(torque) = X(torque) * speed - (X(flow) - p(qnl)) * H / (1.0 - p(qnl));
  F(pmes) = (P - X(pmes)) / p(Tp);
}

void UPD_Z_TOR_HYDRO_GENERIC1(const fchar<20>&, double, double, double, double* prm, const double* x,
                              std::int32_t* z, std::int32_t* EQTYP) {
  const P1 p{prm};
  const X1 X{x};
  const double r = gate_rate(p, X);
  const double rl = z[0] == 1 ? p(rmax) : (z[0] == -1 ? -p(rmax) : r);
  z[0] = r > p(rmax) ? 1 : (r < -p(rmax) ? -1 : 0);
  if (z[1] == 0) {
    if (X(gate) < 0.0) z[1] = -1, EQTYP[gate - 1] = 0;
    else if (X(gate) > 1.0) z[1] = 1, EQTYP[gate - 1] = 0;
  } else if (z[1] * rl < 0.0) {
    z[1] = 0, EQTYP[gate - 1] = gate;
  }
}

void EVAL_OBS_TOR_HYDRO_GENERIC1(const fchar<20>&, double, double, double speed, const double*, const double* x,
                                 const std::int32_t*, double* obs) {
  const X1 X{x};
  obs[0] = X(gate), obs[1] = X(flow), obs[2] = head(X), obs[3] = X(torque) * speed;
}
