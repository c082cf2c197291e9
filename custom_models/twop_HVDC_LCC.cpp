// Line-commutated HVDC link HVDC_LCC: a rectifier at the origin bus, an
// inverter at the extremity bus and a resistive DC line, with
// quasi-steady-state converter equations (B bridges, base voltage E, ratio
// n, lagged AC voltage V, angle a, overlap m):
//
//   Vd = B (k1 E V cos a / n - (k2 X + 2 R) Id)
//   cos(a + m) = cos a - sqrt2 n X Id / (E V)
//   Q = P T(a, m),  T = (2m + sin 2a - sin 2(a + m)) / (cos 2a - cos 2(a + m))
//
//   rectifier: Vdr, Id  --RL--  Vdi, Id: inverter
//
//   Ides --[Tp lag, 0 .. 9999 kA]--> Iord --> rectifier current control
//
// Control modes (rec_ctl): 1 constant current, 2 constant power, -1 alpha
// held at alphamin, 3 Id held at 0; (inv_ctl): 1 compensated DC voltage,
// 2 gamma held at gamma0, -2 gamma held at gammamin, -1 Id held at Idred,
// 3 gamma held at 90 degrees. Shunts B1 at the origin, G2 and B2 at the
// extremity make the load-flow point an equilibrium.
//
// States: 1-4 end currents (ix1, iy1, ix2, iy2), 5 Vdr, 6 alpha, 7 mur,
// 8 Id, 9 Vdi, 10 gamma, 11 mui, 12 Ides, 13 Iord, 14 P1, 15 Q1 (drawn at
// the origin), 16 P2 (injected), 17 Q2 (drawn at the extremity), 18 V1,
// 19 V1 lagged, 20 V2, 21 V2 lagged, 22 alpha and 23 gamma in degrees.
// Discrete: z1 limit of the current order (0 free, 1 at 9999, -1 at 0).
// Parameters: the 17 data p .. ni, then Pset .. Td (below).
#include <cmath>
#include <string>

#include "components/builtin_twoports.hpp"
#include "components/model_blocks.hpp"
#include "components/twop_common.hpp"
#include "core/fformat.hpp"

namespace {

using blocks::Vec1;

enum Prm {
  p = 1, rec_ctl, inv_ctl, Br, Bi, Er, Ei, Rcr, Xcr, Rci, Xci, RL, Rcomp, Tp, Idset, nr, ni,
  Pset, Vdr0, alpha0, mur0, Qhvdc1, B1, Vdi0, gamma0, mui0, P2in, G2, Qhvdc2, B2, Vset,
  alphamin, Idred, gammamin, Td,
};

enum State {
  ix1s = 1, iy1s, ix2s, iy2s, Vdr, alpha, mur, Id, Vdi, gamma, mui, Ides, Iord,
  P1, Q1, P2, Q2, V1, V1f, V2, V2f, alphad, gammad,
};

// Constants of single precision, widened.
constexpr double k1 = static_cast<double>(1.3504745f);
constexpr double k2 = static_cast<double>(0.95492965f);
constexpr double sqrt2 = static_cast<double>(1.4142137f);
constexpr double deg = static_cast<double>(57.29578f);
constexpr double half_pi = static_cast<double>(1.5707964f);
constexpr double lag = static_cast<double>(0.02f);
constexpr double Imax = 9999.0;

constexpr std::int32_t nbx = 23, nbdata = 17, nbprm = 18;

// Indicator of control code k.
double code(double c, double k) { return std::abs(c - k) < 1e-6 ? 1.0 : 0.0; }

// The power-factor ratio Q/P of a converter at angle a and overlap m, with
// the denominator kept from vanishing.
double q_ratio(double a, double m) {
  const double num = 2.0 * m + std::sin(2.0 * a) - std::sin(2.0 * (a + m));
  const double den = std::max(std::cos(2.0 * a) - std::cos(2.0 * (a + m)), 0.001);
  return num / den;
}
// The same ratio at initialisation, where the denominator is not guarded.
double q_ratio_exact(double a, double m) {
  return (2.0 * m + std::sin(2.0 * a) - std::sin(2.0 * (a + m))) / (std::cos(2.0 * a) - std::cos(2.0 * (a + m)));
}

void declare(std::int32_t* NBX, std::int32_t* NBZ, std::int32_t* NBDATA, std::int32_t* NBPRM, char* PRMNAME,
             std::int32_t* iy1pos, std::int32_t* ix1pos, std::int32_t* iy2pos, std::int32_t* ix2pos) {
  *NBX = nbx, *NBZ = 1, *NBDATA = nbdata, *NBPRM = nbprm;
  blocks::write_names(PRMNAME, {"p",      "rec_ctl", "inv_ctl", "Br",      "Bi",     "Er",       "Ei",
                                "Rcr",    "Xcr",     "Rci",     "Xci",     "RL",     "Rcomp",    "Tp",
                                "Idset",  "nr",      "ni",      "Pset",    "Vdr0",   "alpha0",   "mur0",
                                "Qhvdc1", "B1",      "Vdi0",    "gamma0",  "mui0",   "P2in",     "G2",
                                "Qhvdc2", "B2",      "Vset",    "alphamin", "Idred", "gammamin", "Td"});
  twop::standard_positions(iy1pos, ix1pos, iy2pos, ix2pos);
}

// Mode 3. False, after the message, when the load-flow point or the data
// leave no usable initial state.
bool initialise(const twop::Refusal& refuse, Vec1<double> k, Vec1<double> x, std::int32_t* z, std::int32_t* EQTYP,
                double* EQTC, double sb1, double sb2, double vx1, double vy1, double vx2, double vy2) {
  if (code(k(rec_ctl), 1) + code(k(rec_ctl), 2) + code(k(rec_ctl), -1) + code(k(rec_ctl), 3) == 0.0)
    return refuse("rectifier control mode rec_ctl = " + ff::G(k(rec_ctl), 12, 5) + " is not 1, 2, -1 or 3");
  if (code(k(inv_ctl), 1) + code(k(inv_ctl), 2) + code(k(inv_ctl), -2) + code(k(inv_ctl), -1) +
          code(k(inv_ctl), 3) ==
      0.0)
    return refuse("inverter control mode inv_ctl = " + ff::G(k(inv_ctl), 12, 5) + " is not 1, 2, -2, -1 or 3");
  const double v1 = std::hypot(vx1, vy1), v2 = std::hypot(vx2, vy2);
  struct Nonzero {
    const char* what;
    double value;
  };
  for (const Nonzero& q : {Nonzero{"p", k(p)}, Nonzero{"Idset", k(Idset)}, Nonzero{"Br", k(Br)}, Nonzero{"Bi", k(Bi)},
                           Nonzero{"Er", k(Er)}, Nonzero{"Ei", k(Ei)}, Nonzero{"nr", k(nr)}, Nonzero{"ni", k(ni)},
                           Nonzero{"the origin voltage", v1}, Nonzero{"the extremity voltage", v2}})
    if (q.value == 0.0) return refuse(std::string(q.what) + " is zero");
  const auto angle = [&](const char* what, double c, double& out) {
    if (!(c >= -1.0 && c <= 1.0)) {
      refuse(std::string(what) + ": arccosine of " + ff::G(c, 14, 7) + ", outside [-1, 1]");
      return false;
    }
    out = std::acos(c);
    return true;
  };

  const double* ix1 = &x(ix1s);
  const double* iy1 = &x(iy1s);
  const double* ix2 = &x(ix2s);
  const double* iy2 = &x(iy2s);
  k(Pset) = -(vx1 * *ix1 + vy1 * *iy1) * sb1;
  k(Vdr0) = k(Pset) / (k(p) * k(Idset));
  if (!angle("initial firing angle alpha0",
             k(nr) / (k1 * k(Er) * v1) * ((k2 * k(Xcr) + 2.0 * k(Rcr)) * k(Idset) + k(Vdr0) / k(Br)), k(alpha0)))
    return false;
  double c = 0.0;
  if (!angle("initial rectifier overlap mur0", std::cos(k(alpha0)) - sqrt2 * k(Xcr) * k(nr) * k(Idset) / (k(Er) * v1),
             c))
    return false;
  k(mur0) = c - k(alpha0);
  k(Qhvdc1) = k(Pset) * q_ratio_exact(k(alpha0), k(mur0));
  k(B1) = ((vy1 * *ix1 - vx1 * *iy1) + k(Qhvdc1) / sb1) / (v1 * v1);
  k(Vdi0) = k(Vdr0) - k(RL) * k(Idset);
  if (!angle("initial extinction angle gamma0",
             k(ni) / (k1 * k(Ei) * v2) * ((k2 * k(Xci) + 2.0 * k(Rci)) * k(Idset) + k(Vdi0) / k(Bi)), k(gamma0)))
    return false;
  if (!angle("initial inverter overlap mui0", std::cos(k(gamma0)) - sqrt2 * k(Xci) * k(ni) * k(Idset) / (k(Ei) * v2),
             c))
    return false;
  k(mui0) = c - k(gamma0);
  k(P2in) = k(p) * k(Vdi0) * k(Idset);
  k(G2) = (k(P2in) / sb2 - (vx2 * *ix2 + vy2 * *iy2)) / (v2 * v2);
  k(Qhvdc2) = k(P2in) * q_ratio_exact(k(gamma0), k(mui0));
  k(B2) = ((vy2 * *ix2 - vx2 * *iy2) + k(Qhvdc2) / sb2) / (v2 * v2);
  k(Vset) = k(Vdi0) + k(Rcomp) * k(Idset);
  k(alphamin) = k(Idred) = k(gammamin) = 0.0;
  k(Td) = lag;

  x(Vdr) = k(Vdr0), x(alpha) = k(alpha0), x(mur) = k(mur0), x(Id) = k(Idset);
  x(Vdi) = k(Vdi0), x(gamma) = k(gamma0), x(mui) = k(mui0), x(Ides) = x(Iord) = k(Idset);
  x(P1) = -(vx1 * x(ix1s) + vy1 * x(iy1s)) * sb1;
  x(Q1) = (vx1 * x(iy1s) - vy1 * x(ix1s)) * sb1;
  x(P2) = (vx2 * x(ix2s) + vy2 * x(iy2s)) * sb2;
  x(Q2) = (vx2 * x(iy2s) - vy2 * x(ix2s)) * sb2;
  x(V1) = x(V1f) = v1;
  x(V2) = x(V2f) = v2;
  x(alphad) = deg * k(alpha0);
  x(gammad) = deg * k(gamma0);

  z[0] = blocks::initial_limit(k(Idset), 0.0, Imax);
  Vec1<std::int32_t> eqtyp{EQTYP};
  Vec1<double> eqtc{EQTC};
  for (std::int32_t i = 1; i <= nbx; ++i) eqtyp(i) = 0;
  eqtyp(11) = z[0] == 0 ? Iord : 0;
  eqtc(11) = k(Tp);
  eqtyp(15) = V1f, eqtc(15) = lag;
  eqtyp(17) = V2f, eqtc(17) = lag;
  return true;
}

void residuals(Vec1<double> k, Vec1<double> x, const std::int32_t* z, Vec1<double> f, double sb1, double sb2,
               double vx1, double vy1, double vx2, double vy2) {
  const double v1f = x(V1f), v2f = x(V2f);
  const double Pr = k(p) * x(Vdr) * x(Id), Pi = k(p) * x(Vdi) * x(Id);
  f(1) = x(Vdr) - k(Br) * (k1 * std::cos(x(alpha)) * v1f * k(Er) / k(nr) - (2.0 * k(Rcr) + k2 * k(Xcr)) * x(Id));
  f(2) = std::cos(x(alpha) + x(mur)) - std::cos(x(alpha)) +
         sqrt2 * k(nr) * k(Xcr) * x(Id) / (std::max(v1f, 0.001) * k(Er));
  const double Tr = q_ratio(x(alpha), x(mur)), W1 = std::max(v1f * v1f, 1e-6) * sb1;
  f(3) = k(B1) * vy1 - x(ix1s) - Pr * (vx1 + Tr * vy1) / W1;
  f(4) = -k(B1) * vx1 - x(iy1s) - Pr * (vy1 - Tr * vx1) / W1;
  f(5) = x(Vdi) - k(Bi) * (k1 * std::cos(x(gamma)) * v2f * k(Ei) / k(ni) - (2.0 * k(Rci) + k2 * k(Xci)) * x(Id));
  f(6) = std::cos(x(gamma) + x(mui)) - std::cos(x(gamma)) +
         sqrt2 * k(ni) * k(Xci) * x(Id) / (std::max(v2f, 0.001) * k(Ei));
  const double Ti = q_ratio(x(gamma), x(mui)), W2 = std::max(v2f * v2f, 1e-6) * sb2;
  f(7) = -k(G2) * vx2 - x(ix2s) + k(B2) * vy2 + Pi * (vx2 - Ti * vy2) / W2;
  f(8) = -k(B2) * vx2 - x(iy2s) - k(G2) * vy2 + Pi * (Ti * vx2 + vy2) / W2;
  f(9) = x(Vdr) - x(Vdi) - k(RL) * x(Id);
  const double rc = k(rec_ctl), ic = k(inv_ctl);
  f(10) = -50.0 * (code(rc, 3) + code(rc, -1)) + k(Idset) * code(rc, 1) +
          k(Pset) / (k(p) * std::max(x(Vdr), 0.01)) * code(rc, 2) - x(Ides);
  f(11) = blocks::limited(z[0], x(Iord), x(Ides) - x(Iord), 0.0, Imax);
  f(12) = (code(rc, 1) + code(rc, 2)) * (x(Iord) - x(Id)) + code(rc, -1) * (k(alphamin) - x(alpha)) +
          code(rc, 3) * x(Id);
  f(13) = code(ic, 1) * (x(Vdi) - k(Vset) + k(Rcomp) * x(Id)) + code(ic, -1) * (k(Idred) - x(Id)) +
          code(ic, 2) * (k(gamma0) - x(gamma)) + code(ic, -2) * (k(gammamin) - x(gamma)) +
          code(ic, 3) * (half_pi - x(gamma));
  f(14) = std::hypot(vx1, vy1) - x(V1);
  f(15) = x(V1) - x(V1f);
  f(16) = std::hypot(vx2, vy2) - x(V2);
  f(17) = x(V2) - x(V2f);
  f(18) = -(vx1 * x(ix1s) + vy1 * x(iy1s)) * sb1 - x(P1);
  f(19) = sb1 * (vx1 * x(iy1s) - vy1 * x(ix1s)) - x(Q1);
  f(20) = (vx2 * x(ix2s) + vy2 * x(iy2s)) * sb2 - x(P2);
  f(21) = sb2 * (vx2 * x(iy2s) - vy2 * x(ix2s)) - x(Q2);
  f(22) = x(alphad) - deg * x(alpha);
  f(23) = x(gammad) - deg * x(gamma);
}

// Limiter of the current order (equation 11, state 13).
void update(Vec1<double> x, std::int32_t* z, std::int32_t* EQTYP) {
  std::int32_t& zl = z[0];
  if (zl == 0) {
    if (x(Iord) < 0.0) zl = -1;
    else if (x(Iord) > Imax) zl = 1;
  } else if ((zl == 1 && x(Ides) - x(Iord) < 0.0) || (zl == -1 && x(Ides) - x(Iord) > 0.0)) {
    zl = 0;
  }
  EQTYP[10] = zl == 0 ? Iord : 0;
}

}  // namespace

extern "C" void TWOP_HVDC_LCC(HOVRIN_TWOP_MODEL_ARGS) {
  const Vec1<double> k{prm}, xs{x};
  switch (*mode) {
    case 1: declare(NBX, NBZ, NBDATA, NBPRM, PRMNAME, iy1pos, ix1pos, iy2pos, ix2pos); break;
    case 2:
      *NBOBS = 14;
      blocks::write_names(OBSNAME, {"Vdr", "alphad", "mur", "Vdi", "gammad", "mui", "Ides", "Iord", "Id", "P1", "Q1",
                                    "P2", "Q2", "Pset"});
      break;
    case 3:
      initialise(twop::Refusal{name, name_len, "HVDC_LCC"}, k, xs, z, EQTYP, EQTC, *sbase1, *sbase2, *vx1, *vy1,
                 *vx2, *vy2);
      break;
    case 4: residuals(k, xs, z, Vec1<double>{f}, *sbase1, *sbase2, *vx1, *vy1, *vx2, *vy2); break;
    case 5: update(xs, z, EQTYP); break;
    case 6: {
      const std::int32_t from[] = {Vdr, alphad, mur, Vdi, gammad, mui, Ides, Iord, Id, P1, Q1, P2, Q2};
      for (std::size_t i = 0; i < std::size(from); ++i) obs[i] = xs(from[i]);
      obs[13] = k(Pset);
      break;
    }
    default: break;
  }
}
