// Governor tor_TGOV1: steam turbine with droop, one lag with valve limits, a
// lead-lag turbine and speed damping.
//
//   Tm0 - (speed - 1)/R = vref --[1/(1+sT1), VMIN..VMAX]--> valve --[(1+sT2)/(1+sT3)]--> Pt
//   torque = (Pt - Dt (speed - 1)) / speed
//
// States: 1 torque (output), 2 vref, 3 valve, 4 Pt, 5 lag state of the
// lead-lag. Discrete: 1 valve limit. Parameters: R T1 VMAX VMIN T2 T3 Dt,
// derived C = R Tm0.
#include "components/builtin_models.hpp"
#include "components/model_blocks.hpp"

namespace {

enum Prm { R = 1, T1, VMAX, VMIN, T2, T3, Dt, C };
enum State { Tm = 1, vref, valve, Pt, s_ll };

}  // namespace

void steam_governor(std::int32_t mode, const SteamGovernorData& k, double& C, double Tm0, double speed, double* x,
                    std::int32_t* z, double* f, double* obs, std::int32_t* EQTYP, double* EQTC) {
  const blocks::Vec1<double> X{x}, F{f}, EC{EQTC};
  const blocks::Vec1<std::int32_t> T{EQTYP};
  switch (mode) {
    case 3:
      C = k.R * Tm0;
      X(vref) = X(valve) = X(Pt) = X(s_ll) = Tm0;
      z[0] = blocks::initial_limit(Tm0, k.VMIN, k.VMAX);
      T(1) = 0;
      T(2) = blocks::nonwindup_eqtyp(z[0], valve), EC(2) = k.T1;
      T(3) = s_ll, EC(3) = k.T3;
      T(4) = T(5) = 0;
      break;
    case 4:
      F(1) = k.R * X(vref) - 1.0 - C + speed;
      F(2) = blocks::limited(z[0], X(valve), X(vref) - X(valve), k.VMIN, k.VMAX);
      F(3) = X(valve) - X(s_ll);
      F(4) = k.T3 < blocks::tmin ? X(valve) - X(Pt) : blocks::lead_lag(X(valve), X(s_ll), X(Pt), k.T2, k.T3);
      F(5) = speed * X(Tm) + k.Dt * (speed - 1.0) - X(Pt);
      break;
    case 5:
      blocks::update_nonwindup(z[0], X(valve), X(vref) - X(valve), k.VMIN, k.VMAX);
      T(2) = blocks::nonwindup_eqtyp(z[0], valve);
      break;
    case 6:
      obs[0] = X(Pt);
      break;
    default:
      break;
  }
}

void TOR_TGOV1D(HOVRIN_TOR_MODEL_ARGS) {
  const blocks::Vec1<double> p{prm};
  switch (*mode) {
    case 1:
      *NBX = 5, *NBZ = 1, *NBDATA = 7, *NBPRM = 1, *OUTPOS = Tm;
      blocks::write_names(PRMNAME, {"R", "T1", "VMAX", "VMIN", "T2", "T3", "Dt", "C"});
      break;
    case 2:
      *NBOBS = 1;
      blocks::write_names(OBSNAME, {"Pm"});
      break;
    case 3:
    case 4:
    case 5:
    case 6: {
      const SteamGovernorData k{p(R), p(T1), p(VMIN), p(VMAX), p(T2), p(T3), p(Dt)};
      steam_governor(*mode, k, p(C), *Tm0, *speed, x, z, f, obs, EQTYP, EQTC);
      break;
    }
    default:
      break;
  }
}
