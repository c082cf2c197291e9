// Exciter GENERIC2 (six-routine form): a regulator chosen proportional-
// integral or lead-lag, an amplifier with limits, a rotating exciter with
// quadratic saturation or a static one, field-voltage limits proportional
// to the terminal voltage, a stabiliser with four input types, an
// over-excitation limiter with inverse-time steps that lowers the ceiling,
// and a minimum field-current memory.
//
//   Vc (load-compensated V) --[1/(1+sTr)]--> vm;  e = Vref - vm + vs
//   e --[PI: Ki/s + Kp | lead-lag (1+sTc)/(1+sTb)]--> y --[Ka/(1+sTa), amin..amax]--> va
//   rotating: Te dve/dt = va - (Ke + B max(ve - A, 0)^2) ve;  vf = ve (static: vf = va)
//   vf within max(floor, kmin V) .. min(ceiling, kmax V)
//   stabiliser input (0 none, 1 speed - 1, 2 P, 3 filtered speed derivative)
//     --[washout]--> --[two lead-lags, +-limit]--> vs
//
// States: 1 vm, 2 regulator state, 3 va, 4 ve, 5 vf (output), 6 stabiliser
// input, 7 washout, 8 and 9 stabiliser lead-lags. Discrete: 1 amplifier
// limit, 2 stabiliser limit, 3 field-voltage limit.
// Parameters: Xc Tr C Tc Tb Ka Ta Ki Kp amax amin G Ke Te E1 SeE1 E2 SeE2
// kmax kmin TYPSS wash Tf Kpss Tw T1 T2 T3 T4 vslim, the limiter's field-
// current thresholds and delays ifA ifB dA ifC dB (ifA > ifB > ifC, delay dA
// above ifB, dB above ifC, dC below), its pickup ifoel, dC, the ceiling vfoel
// it imposes, and ifmin; derived Vref, the limiter timer (-2 idle, -1 acted, else
// the pickup time), the current ceiling and floor. E1 and E2 hold A and B
// of the saturation function after the initialisation.
#include <cmath>
#include <string>

#include "components/basic_models.hpp"
#include "components/model_blocks.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"

namespace {

enum Prm {
  Xc = 1, Tr, Csel, Tc, Tb, Ka, Ta, Ki, Kp, amax, amin, Gsel, Ke, Te, E1, SeE1, E2, SeE2, kmax, kmin, TYPSS, wash,
  Tf, Kpss, Tw, T1, T2, T3, T4, vslim, ifA, ifB, dA, ifC, dB, ifoel, dC, vfoel, ifmin, Vref, oel_timer, ceiling,
  floor_
};
enum State { vm = 1, s_reg, va, ve, vf, s_in, s_wo, s_l1, s_l2 };
enum Discrete { z_amp = 1, z_vs, z_vf };

using P1 = blocks::Vec1<const double>;
using X1 = blocks::Vec1<const double>;

constexpr double idle = -2.0, acted = -1.0;

double compensated(const P1& p, double V, double P, double Q) {
  if (V <= 0.0) return std::abs(V);
  const double a = V - p(Xc) * Q / V, b = p(Xc) * P / V;
  return std::sqrt(a * a + b * b);
}

int stabiliser_type(const P1& p) { return static_cast<int>(std::trunc(p(TYPSS))); }

// Stabiliser chain from the states: its residuals (when f is given), the
// free output and the output clamped by z(2).
struct Stabiliser {
  double free, out;
};
Stabiliser stabiliser(const P1& p, const X1& X, std::int32_t zvs, double speed, double P, double* f) {
  double s = 0.0, f6 = X(s_in);
  switch (stabiliser_type(p)) {
    case 1: f6 = speed - 1.0 - X(s_in), s = X(s_in); break;
    case 2: f6 = P - X(s_in), s = X(s_in); break;
    case 3: s = (speed - X(s_in)) / p(Tf), f6 = s; break;
    default: break;  // no input: the state is held at its start value 0
  }
  double sw, f7;
  if (p(wash) == 1.0) {
    sw = (p(Kpss) * s - X(s_wo)) / p(Tw);
    f7 = sw;
  } else {
    sw = p(Kpss) * s;
    f7 = 0.0;
  }
  const double f8 = ((1.0 - p(T1) / p(T2)) * sw - X(s_l1)) / p(T2);
  const double y1 = X(s_l1) + (p(T1) / p(T2)) * sw;
  const double f9 = ((1.0 - p(T3) / p(T4)) * y1 - X(s_l2)) / p(T4);
  const double vfree = X(s_l2) + (p(T3) / p(T4)) * y1;
  if (f != nullptr) f[s_in - 1] = f6, f[s_wo - 1] = f7, f[s_l1 - 1] = f8, f[s_l2 - 1] = f9;
  return {vfree, zvs == 0 ? vfree : (zvs < 0 ? -p(vslim) : p(vslim))};
}

// Regulator residual (when f is given) and output y for the error e.
double regulator(const P1& p, const X1& X, double e, double* f) {
  double y, f2;
  if (p(Csel) != 1.0) {
    f2 = p(Ki) * e, y = p(Kp) * e + X(s_reg);
  } else if (p(Tb) != 0.0) {
    f2 = ((1.0 - p(Tc) / p(Tb)) * e - X(s_reg)) / p(Tb), y = (p(Tc) / p(Tb)) * e + X(s_reg);
  } else {
    f2 = X(s_reg) - e, y = e;
  }
  if (f != nullptr) f[s_reg - 1] = f2;
  return y;
}

// A failed data check: its line on the log, and the start-up ends.
void refuse(const fchar<20>& name, std::string_view text) {
  stop_on_log_line("EXC", "EXC generic2 model on " + std::string(name.view()) + std::string(text));
}

}  // namespace

void DEF_EQ_EXC_GENERIC2(std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                         std::int32_t& OUTPOS, char* PRMNAME) {
  NBX = 9, NBZ = 3, NBDATA = 39, NBPRM = 4, OUTPOS = vf;
  blocks::write_names(PRMNAME + 10 * (Vref - 1), {"Vref"});
}

void DEF_OBS_EXC_GENERIC2(std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 11;
  blocks::write_names(OBSNAME, {"x1", "x2", "x3", "x4", "vf", "x6", "x7", "x8", "x9", "dvpss", "if"});
}

void INI_STAT_EXC_GENERIC2(std::int32_t, const fchar<20>& name, double V, double P, double Q, double, double vf0,
                           double* prm, std::int32_t* EQTYP, double* x, std::int32_t* z) {
  const blocks::Vec1<double> p{prm}, X{x};
  const blocks::Vec1<std::int32_t> Z{z}, T{EQTYP};

  // Saturation B max(x - A, 0)^2 through (E1, SeE1) and (E2, SeE2).
  if (p(SeE1) != 0.0 || p(SeE2) != 0.0) {
    if (p(Ke) == 0.0) return refuse(name, ": zero Ke and nonzero SeE1 or SeE2 ");
    if (p(E1) <= 0.0 || p(E2) <= 0.0) return refuse(name, " has non-positive E1 or E2 ");
    if (p(E1) >= p(E2)) return refuse(name, " does not have E1 smaller than E2 ");
    if (p(SeE1) <= 0.0 || p(SeE2) <= 0.0) return refuse(name, " has non-positive SeE1 or SeE2 ");
    if (p(SeE1) >= p(SeE2)) return refuse(name, " does not have SeE1 smaller than SeE2 ");
    const double r = std::sqrt(p(SeE1) / p(SeE2));
    const double A = (p(E1) - p(E2) * r) / (1.0 - r);
    const double B = p(SeE1) / ((p(E1) - A) * (p(E1) - A));
    p(E1) = A, p(E2) = B;
  } else {
    p(E1) = p(E2) = 0.0;
  }
  const double A = p(E1), B = p(E2);

  const double vc = compensated(P1{prm}, V, P, Q);
  X(vm) = vc;
  if (p(Gsel) == 0.0) {
    if (p(Ke) == 0.0 && A == 0.0) return refuse(name, ": G, Ke and Se are all zero");
  } else if (p(Gsel) != 1.0) {
    return refuse(name, ": G must be equal to 0 or 1");
  }
  if (p(Csel) != 0.0 && p(Csel) != 1.0) return refuse(name, ": C must be equal to 0 or 1");
  T(vm) = p(Tr) != 0.0 ? vm : 0;

  const double over = std::max(vf0 - A, 0.0);
  const double vr0 = p(Gsel) == 0.0 ? vf0 * (p(Ke) + B * over * over) : vf0;
  if (p(Csel) == 1.0) {
    p(Vref) = vc + vr0 / p(Ka);
    if (p(Tb) != 0.0) {
      T(s_reg) = s_reg;
      X(s_reg) = (p(Vref) - vc) * (1.0 - p(Tc) / p(Tb));
    } else {
      if (p(Tc) != 0.0) return refuse(name, " has zero Tb and nonzero Tc ");
      T(s_reg) = 0;
      X(s_reg) = p(Vref) - vc;
    }
  } else {
    p(Vref) = vc;
    T(s_reg) = s_reg;
    X(s_reg) = vr0 / p(Ka);
  }

  Z(z_amp) = 0;
  T(va) = p(Ta) != 0.0 ? va : 0;
  X(va) = p(Csel) != 1.0 ? p(Ka) * X(s_reg) : p(Ka) * (p(Vref) - vc);
  if (p(Te) == 0.0) return refuse(name, " has zero Te ");
  T(ve) = ve;
  X(ve) = p(Gsel) != 1.0 ? vf0 : 0.0;
  T(vf) = 0;
  Z(z_vs) = Z(z_vf) = 0;
  X(vf) = vf0;

  switch (stabiliser_type(P1{prm})) {
    case 0:
    case 1: T(s_in) = 0, X(s_in) = X(s_wo) = 0.0; break;
    case 2: T(s_in) = 0, X(s_in) = P, X(s_wo) = p(Kpss) * P; break;
    case 3:
      if (p(Tf) == 0.0) return refuse(name, " has Tf=0 and TYPSS=3");
      T(s_in) = s_in, X(s_in) = 1.0, X(s_wo) = 0.0;
      break;
    default: break;
  }
  X(s_l1) = X(s_l2) = 0.0;
  T(s_wo) = s_wo, T(s_l1) = s_l1, T(s_l2) = s_l2;
  p(oel_timer) = idle;
  p(ceiling) = 999999.0;
  p(floor_) = -999999.0;
}

void EVAL_F_EXC_GENERIC2(std::int32_t, const fchar<20>&, double, double V, double P, double Q, double speed, double,
                         const double* prm, const double* x, const std::int32_t* z, double* f) {
  const P1 p{prm};
  const X1 X{x};
  const blocks::Vec1<double> F{f};
  const double vc = compensated(p, V, P, Q);
  F(vm) = p(Tr) != 0.0 ? (vc - X(vm)) / p(Tr) : X(vm) - vc;
  const double vs = stabiliser(p, X, z[z_vs - 1], speed, P, f).out;
  const double y = regulator(p, X, p(Vref) - X(vm) + vs, f);
  const double free_amp = p(Ta) != 0.0 ? (p(Ka) * y - X(va)) / p(Ta) : X(va) - p(Ka) * y;
  F(va) = blocks::limited(z[z_amp - 1], X(va), free_amp, p(amin), p(amax));
  const double over = std::max(X(ve) - p(E1), 0.0);
  F(ve) = (1.0 - p(Gsel)) * (X(va) - (p(Ke) + p(E2) * over * over) * X(ve)) / p(Te);
  double w = X(ve) + p(Gsel) * X(va);
  if (z[z_vf - 1] == 1) w = std::min(p(ceiling), p(kmax) * V);
  else if (z[z_vf - 1] == -1) w = std::max(p(floor_), p(kmin) * V);
  F(vf) = X(vf) - w;
}

void UPD_Z_EXC_GENERIC2(std::int32_t, const fchar<20>& name, double t, double V, double P, double, double speed,
                        double ifd, double* prm, const double* x, std::int32_t* z, std::int32_t* EQTYP) {
  const blocks::Vec1<double> p{prm};
  const P1 pc{prm};
  const X1 X{x};
  const blocks::Vec1<std::int32_t> Z{z}, T{EQTYP};
  const Stabiliser st = stabiliser(pc, X, Z(z_vs), speed, P, nullptr);
  const double y = regulator(pc, X, p(Vref) - X(vm) + st.out, nullptr);

  if (p(Ta) != 0.0) {
    blocks::update_nonwindup(Z(z_amp), X(va), (p(Ka) * y - X(va)) / p(Ta), p(amin), p(amax));
    T(va) = blocks::nonwindup_eqtyp(Z(z_amp), va);
  } else if (Z(z_amp) == 0) {
    if (X(va) >= p(amax)) Z(z_amp) = 1;
    else if (X(va) <= p(amin)) Z(z_amp) = -1;
  } else if (Z(z_amp) == 1 && p(Ka) * y < p(amax)) {
    Z(z_amp) = 0;
  } else if (Z(z_amp) == -1 && p(Ka) * y > p(amin)) {
    Z(z_amp) = 0;
  }

  Z(z_vs) = st.free <= -p(vslim) ? -1 : (st.free >= p(vslim) ? 1 : 0);

  // Over-excitation limiter: acts at most once per run.
  if (p(oel_timer) != acted) {
    if (ifd > p(ifoel)) {
      if (p(oel_timer) == idle) p(oel_timer) = t;
      // Inverse time: the higher the field current, the shorter the delay.
      const double delay = ifd <= p(ifC) ? p(dC) : (ifd <= p(ifB) ? p(dB) : (ifd <= p(ifA) ? p(dA) : 0.0));
      if (t - p(oel_timer) >= delay) {
        p(ceiling) = p(vfoel);
        p(oel_timer) = acted;
        const std::string line = "t = " + ff::F(t, 8, 3) + std::string(15, ' ') + std::string(16, ' ') +
                                 ff::A(name.view(), 20) + " OEL acts";
        if (SETTINGS_mp_DISP_DISC) {
          std::lock_guard<std::mutex> g(DISC_FILE_LOCK);
          fio::write_line(UNITS_mp_DISC, line);
        }
        if (SETTINGS_mp_DISP_CONT) {
          std::lock_guard<std::mutex> g(OUT_FILE_LOCK);
          fio::write_line(UNITS_mp_OUT, line);
        }
      }
    } else {
      p(oel_timer) = idle;
    }
  }
  if (ifd < p(ifmin)) p(floor_) = std::max(p(ifmin), p(floor_));

  const double u = p(Gsel) * X(va) + X(ve);
  if (u <= std::max(p(floor_), p(kmin) * V)) Z(z_vf) = -1;
  else if (u >= std::min(p(ceiling), p(kmax) * V)) Z(z_vf) = 1;
  else Z(z_vf) = 0;
}

void EVAL_OBS_EXC_GENERIC2(std::int32_t, const fchar<20>&, double, double, double P, double, double speed, double ifd,
                           const double* prm, const double* x, const std::int32_t* z, double* obs) {
  for (int i = 0; i < 9; ++i) obs[i] = x[i];
  obs[9] = stabiliser(P1{prm}, X1{x}, z[z_vs - 1], speed, P, nullptr).out;
  obs[10] = ifd;
}
