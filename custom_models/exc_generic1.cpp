// Exciter GENERIC1 (six-routine form): lead-lag voltage regulator,
// first-order exciter with non-windup limits, stabiliser on a mix of speed
// and power, and an over-excitation limiter with a timer and a low-value
// gate.
//
//   u = w speed + (1 - w) P --[KPSS s / (1 + sTs)]--> d --[(1+sT1)/(1+sT2)]--> y1
//     --[(1+sT3)/(1+sT4), vsmin..vsmax]--> vs
//   e = V0 - V + vs; the limiter signal l = Kl (ifd - ifp) replaces e while
//   the timer is positive and l is the smaller:
//   F --[G (1 + sTa)/(1 + sTb)]--> y --[1/(1 + sTe), vfmin..vfmax]--> vf
//   timer: rate -1 below the dead band, 0 in it, r0 + r1 (ifd - ifp) above
//   the pickup, held within tmin..tmax.
//
// States: 1 timer, 2 regulator lead-lag state, 3 vf (output), 4 stabiliser
// input filter, 5 and 6 stabiliser lead-lag states, 7 copy of ifd.
// Discrete: 1 dead-band zone of ifd, 2 timer at a bound, 3 limiter armed,
// 4 low-value gate, 5 vf at a limit, 6 stabiliser output at a limit.
// Parameters: ifp dband r0 r1 (unused) Kl tmin tmax G Ta Tb Te vfmin vfmax
// w KPSS Ts T1 T2 T3 T4 vsmin vsmax, derived V0. Needs non-zero G, Tb, Te,
// Ts, T2 and T4.
#include "components/basic_models.hpp"
#include "components/model_blocks.hpp"

namespace {

enum Prm {
  ifp = 1, dband, r0, r1, unused, Kl, tmin, tmax, G, Ta, Tb, Te, vfmin, vfmax, wgt, KPSS, Ts, T1, T2, T3, T4,
  vsmin, vsmax, V0
};
enum State { timer = 1, s_reg, vf, s_in, s_l1, s_l2, ifd_copy };
enum Discrete { z_zone = 1, z_timer, z_armed, z_gate, z_vf, z_vs };

using P1 = blocks::Vec1<const double>;
using X1 = blocks::Vec1<const double>;
using Z1 = blocks::Vec1<const std::int32_t>;

// The stabiliser: free output and the output clamped by z(6).
struct Stabiliser {
  double free, out;
};
Stabiliser stabiliser(const P1& p, const X1& X, std::int32_t zvs, double speed, double P) {
  const double u = p(wgt) * speed + (1.0 - p(wgt)) * P;
  const double d = p(KPSS) * (u - X(s_in)) / p(Ts);
  const double y1 = X(s_l1) + (p(T1) / p(T2)) * d;
  const double s = X(s_l2) + (p(T3) / p(T4)) * y1;
  return {s, zvs == 0 ? s : (zvs < 0 ? p(vsmin) : p(vsmax))};
}

std::int32_t zone(const P1& p, double ifd) {
  const double excess = ifd - p(ifp);
  if (excess < p(dband)) return -1;
  return excess < 0.0 ? 0 : 1;
}

}  // namespace

void DEF_EQ_EXC_GENERIC1(std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                         std::int32_t& OUTPOS, char* PRMNAME) {
  NBX = 7, NBZ = 6, NBDATA = 23, NBPRM = 1, OUTPOS = vf;
  blocks::write_names(PRMNAME + 10 * (KPSS - 1), {"KPSS"});
  blocks::write_names(PRMNAME + 10 * (V0 - 1), {"V0"});
}

void DEF_OBS_EXC_GENERIC1(std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 10;
  blocks::write_names(OBSNAME, {"xtimer", "xleadlag", "vf", "zdead", "ztimer", "zswitch", "zmin", "zlimvf",
                                "deltavpss", "if"});
}

void INI_STAT_EXC_GENERIC1(std::int32_t, const fchar<20>&, double V, double P, double, double ifd, double vf0,
                           double* prm, std::int32_t* EQTYP, double* x, std::int32_t* z) {
  const blocks::Vec1<double> p{prm}, X{x};
  const blocks::Vec1<std::int32_t> Z{z}, T{EQTYP};
  p(V0) = vf0 / p(G) + V;
  X(timer) = p(tmin);
  X(s_reg) = (1.0 - p(Ta) / p(Tb)) * vf0;
  X(vf) = vf0;
  X(s_in) = p(wgt) + (1.0 - p(wgt)) * P;
  X(s_l1) = X(s_l2) = 0.0;
  X(ifd_copy) = ifd;
  const std::int32_t types[] = {0, s_reg, vf, s_in, s_l1, s_l2, 0};
  for (int i = 1; i <= 7; ++i) T(i) = types[i - 1];
  Z(z_zone) = zone(P1{prm}, ifd);
  Z(z_timer) = -1;
  Z(z_armed) = Z(z_gate) = Z(z_vf) = 0;
  // A stabiliser without gain starts held at its lower limit.
  Z(z_vs) = p(KPSS) != 0.0 ? 0 : -1;
}

void EVAL_F_EXC_GENERIC1(std::int32_t, const fchar<20>&, double, double V, double P, double, double speed, double ifd,
                         const double* prm, const double* x, const std::int32_t* z, double* f) {
  const P1 p{prm};
  const X1 X{x};
  const Z1 Z{z};
  const blocks::Vec1<double> F{f};

  const double u = p(wgt) * speed + (1.0 - p(wgt)) * P;
  F(s_in) = (u - X(s_in)) / p(Ts);
  const double d = p(KPSS) * (u - X(s_in)) / p(Ts);
  F(s_l1) = ((1.0 - p(T1) / p(T2)) * d - X(s_l1)) / p(T2);
  const double y1 = X(s_l1) + (p(T1) / p(T2)) * d;
  F(s_l2) = ((1.0 - p(T3) / p(T4)) * y1 - X(s_l2)) / p(T4);
  const double vs = stabiliser(p, X, Z(z_vs), speed, P).out;

  const double rate = Z(z_zone) < 0 ? -1.0 : (Z(z_zone) == 0 ? 0.0 : p(r1) * (ifd - p(ifp)) + p(r0));
  F(timer) = blocks::limited(Z(z_timer), X(timer), rate, p(tmin), p(tmax));

  const double e = p(V0) - V + vs;
  const double in = (Z(z_gate) == 1 && Z(z_armed) == 1) ? p(Kl) * (ifd - p(ifp)) : e;
  F(s_reg) = ((1.0 - p(Ta) / p(Tb)) * p(G) * in - X(s_reg)) / p(Tb);
  const double y = X(s_reg) + p(G) * (p(Ta) / p(Tb)) * in;
  F(vf) = blocks::limited(Z(z_vf), X(vf), (y - X(vf)) / p(Te), p(vfmin), p(vfmax));
  F(ifd_copy) = ifd - X(ifd_copy);
}

void UPD_Z_EXC_GENERIC1(std::int32_t, const fchar<20>&, double, double V, double P, double, double speed, double ifd,
                        double* prm, const double* x, std::int32_t* z, std::int32_t* EQTYP) {
  const P1 p{prm};
  const X1 X{x};
  const blocks::Vec1<std::int32_t> Z{z}, T{EQTYP};
  // Everything is decided from the values at entry: the clamp, the gate and
  // the armed flag of the previous update.
  const Stabiliser st = stabiliser(p, X, Z(z_vs), speed, P);
  const double e = p(V0) - V + st.out;
  const double l = Z(z_armed) == 1 ? p(Kl) * (ifd - p(ifp)) : e;
  const double y = X(s_reg) + p(G) * (p(Ta) / p(Tb)) * ((1 - Z(z_gate)) * e + Z(z_gate) * l);

  Z(z_vs) = st.free <= p(vsmin) ? -1 : (st.free >= p(vsmax) ? 1 : 0);
  Z(z_zone) = zone(p, ifd);
  if (Z(z_timer) == 0) {
    if (X(timer) < p(tmin)) Z(z_timer) = -1, T(timer) = 0;
    else if (X(timer) > p(tmax)) Z(z_timer) = 1, T(timer) = 0;
  } else if (Z(z_timer) * Z(z_zone) < 0) {
    Z(z_timer) = 0, T(timer) = timer;
  }
  Z(z_armed) = X(timer) > 0.0 ? 1 : 0;
  Z(z_gate) = e > l ? 1 : 0;
  blocks::update_nonwindup(Z(z_vf), X(vf), (y - X(vf)) / p(Te), p(vfmin), p(vfmax));
  T(vf) = blocks::nonwindup_eqtyp(Z(z_vf), vf);
}

void EVAL_OBS_EXC_GENERIC1(std::int32_t, const fchar<20>&, double, double, double P, double, double speed,
                           double ifd, const double* prm, const double* x, const std::int32_t* z, double* obs) {
  const X1 X{x};
  obs[0] = X(timer), obs[1] = X(s_reg), obs[2] = X(vf);
  for (int i = 0; i < 5; ++i) obs[3 + i] = z[i];
  obs[8] = stabiliser(P1{prm}, X, z[z_vs - 1], speed, P).out;
  obs[9] = ifd;
}
