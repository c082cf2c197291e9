// Governor THERMAL_GENERIC1 (six-routine form): speed governor, rate- and
// position-limited valve, high-, medium- and low-pressure turbine stages.
//
//   droop = (speed - 1)/R through 1/(1 + sTsm)
//   valve error = P0 - droop - z; speed demand = error/Tsv within
//   zdotmin..zdotmax; z integrates it within zmin..zmax
//   z --[1/(1+sThp)]--> hp --[1/(1+sTrh)]--> mp --[ivo/(1+sTco)]--> lp
//   Pm = Fhp hp + ivo Fmp mp + (1 - Fhp - Fmp) lp;  Tm speed = Pm
//
// States: 1 droop, 2 valve error, 3 speed demand, 4 limited speed, 5 valve
// opening z, 6 hp, 7 mp, 8 lp, 9 Pm, 10 Tm (output). Discrete: 1 valve speed
// limit, 2 valve position limit. Parameters: R Tsm Tsv zdotmin zdotmax zmin
// zmax Thp Fhp Trh Fmp Tco, derived P0 and ivo. A lag whose time constant is
// below 1e-6 s is static. Needs non-zero R and Tsv.
#include "components/basic_models.hpp"
#include "components/model_blocks.hpp"

namespace {
enum Prm { R = 1, Tsm, Tsv, zdotmin, zdotmax, zmin, zmax, Thp, Fhp, Trh, Fmp, Tco, P0, ivo };
enum State { droop = 1, verr, vdem, vlim, zv, hp, mp, lp, pm, torque };
enum Discrete { z_rate = 1, z_pos };

// The single-precision 1e-6 the models have always compared against.
constexpr double small_tc = static_cast<double>(1e-6f);

bool small(double T) { return T < small_tc; }

// Lag T dy/dt = u - y, negated and algebraic when T is small.
double lag(double u, double y, double T) { return small(T) ? y - u : (u - y) / T; }
}  // namespace

void DEF_EQ_TOR_THERMAL_GENERIC1(std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                                 std::int32_t& OUTPOS, char* PRMNAME) {
  NBX = 10, NBZ = 2, NBDATA = 12, NBPRM = 2, OUTPOS = torque;
  blocks::write_names(PRMNAME + 10 * (zdotmin - 1), {"zdotmin"});
  blocks::write_names(PRMNAME + 10 * (P0 - 1), {"P0", "ivo"});
}

void DEF_OBS_TOR_THERMAL_GENERIC1(std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 5;
  blocks::write_names(OBSNAME, {"z", "PmHP", "PmMP", "PmLP", "Pm"});
}

void INI_STAT_TOR_THERMAL_GENERIC1(const fchar<20>&, double, double Tm0, double* prm, std::int32_t* EQTYP, double* x,
                                   std::int32_t* z) {
  const blocks::Vec1<double> p{prm}, X{x};
  const blocks::Vec1<std::int32_t> T{EQTYP};
  for (int i = zv; i <= torque; ++i) X(i) = Tm0;
  for (int i = droop; i <= vlim; ++i) X(i) = 0.0;
  p(P0) = Tm0;
  p(ivo) = 1.0;
  for (int i = 1; i <= 10; ++i) T(i) = 0;
  T(droop) = small(p(Tsm)) ? 0 : droop;
  T(zv) = zv;
  T(hp) = small(p(Thp)) ? 0 : hp;
  T(mp) = small(p(Trh)) ? 0 : mp;
  T(lp) = small(p(Tco)) ? 0 : lp;
  z[0] = z[1] = 0;
}

void EVAL_F_TOR_THERMAL_GENERIC1(const fchar<20>&, double, double, double speed, const double* prm, const double* x,
                                 const std::int32_t* z, double* f) {
  const blocks::Vec1<const double> p{prm}, X{x};
  const blocks::Vec1<double> F{f};
  // Unlike the stage lags, a static droop filter keeps its sign.
  const double u = (speed - 1.0) / p(R);
  F(droop) = small(p(Tsm)) ? u - X(droop) : (u - X(droop)) / p(Tsm);
  F(verr) = p(P0) - X(droop) - X(zv) - X(verr);
  F(vdem) = X(vdem) - X(verr) / p(Tsv);
  F(vlim) = blocks::limited(z[z_rate - 1], X(vlim), X(vlim) - X(vdem), p(zdotmin), p(zdotmax));
  F(zv) = blocks::limited(z[z_pos - 1], X(zv), X(vlim), p(zmin), p(zmax));
  F(hp) = lag(X(zv), X(hp), p(Thp));
  F(mp) = lag(X(hp), X(mp), p(Trh));
  F(lp) = lag(p(ivo) * X(mp), X(lp), p(Tco));
  F(pm) = X(pm) - p(Fhp) * X(hp) - (1.0 - p(Fhp) - p(Fmp)) * X(lp) - p(ivo) * p(Fmp) * X(mp);
  F(torque) = X(pm) - speed * X(torque);
}

void UPD_Z_TOR_THERMAL_GENERIC1(const fchar<20>&, double, double, double, double* prm, const double* x,
                                std::int32_t* z, std::int32_t* EQTYP) {
  const blocks::Vec1<const double> p{prm}, X{x};
  const double s = X(vdem);
  // Every comparison is strict: a demand equal to a limit changes nothing.
  std::int32_t& zr = z[z_rate - 1];
  if (zr == 0) {
    if (s > p(zdotmax)) zr = 1;
    else if (s < p(zdotmin)) zr = -1;
  } else if (zr == -1) {
    if (s > p(zdotmin)) {
      if (s < p(zdotmax)) zr = 0;
      else if (s > p(zdotmax)) zr = 1;
    } else if (s > p(zdotmax)) {
      zr = 1;
    }
  } else {
    if (s < p(zdotmax)) {
      if (s > p(zdotmin)) zr = 0;
      else if (s < p(zdotmin)) zr = -1;
    } else if (s < p(zdotmin)) {
      zr = -1;
    }
  }
  std::int32_t& zp = z[z_pos - 1];
  if ((zp == -1 && X(vlim) > 0.0) || (zp == 1 && X(vlim) < 0.0)) {
    zp = 0, EQTYP[zv - 1] = zv;
  } else if (zp == 0) {
    if (X(zv) > p(zmax)) zp = 1, EQTYP[zv - 1] = 0;
    else if (X(zv) < p(zmin)) zp = -1, EQTYP[zv - 1] = 0;
  }
}

void EVAL_OBS_TOR_THERMAL_GENERIC1(const fchar<20>&, double, double, double, const double* prm, const double* x,
                                   const std::int32_t*, double* obs) {
  const blocks::Vec1<const double> p{prm}, X{x};
  obs[0] = X(zv);
  obs[1] = p(Fhp) * X(hp);
  obs[2] = p(ivo) * p(Fmp) * X(mp);
  obs[3] = (1.0 - p(Fhp) - p(Fmp)) * X(lp);
  obs[4] = X(pm);
}
