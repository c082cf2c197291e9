// Governor 1ST_ORDER (six-routine form): speed droop with one lag and a
// fraction of the torque that follows the reference at once.
//
//   u = Tref - (speed - 1)/R;  Tm = a u + (1 - a) lag(u),  lag: 1/(1 + sT)
//
// States: 1 lag output, 2 Tm (output). No discrete variables.
// Parameters: a T R, derived Tref (the initial torque). Needs non-zero T, R.
#include "components/basic_models.hpp"
#include "components/model_blocks.hpp"

namespace {
enum Prm { a = 1, T, R, Tref };
enum State { lag = 1, torque };

double reference(const double* prm, double speed) {
  const blocks::Vec1<const double> p{prm};
  return p(Tref) - (speed - 1.0) / p(R);
}
}  // namespace

void DEF_EQ_TOR_1STORDER(std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                         std::int32_t& OUTPOS, char*) {
  NBX = 2, NBZ = 0, NBDATA = 3, NBPRM = 1, OUTPOS = torque;
}

void DEF_OBS_TOR_1STORDER(std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 2;
  blocks::write_names(OBSNAME, {"HP torque", "LP torque"});
}

void INI_STAT_TOR_1STORDER(const fchar<20>&, double, double Tm0, double* prm, std::int32_t* EQTYP, double* x,
                           std::int32_t*) {
  prm[Tref - 1] = Tm0;
  x[lag - 1] = x[torque - 1] = Tm0;
  EQTYP[0] = lag;
  EQTYP[1] = 0;
}

void EVAL_F_TOR_1STORDER(const fchar<20>&, double, double, double speed, const double* prm, const double* x,
                         const std::int32_t*, double* f) {
  const blocks::Vec1<const double> p{prm};
  const double u = reference(prm, speed);
  f[0] = (u - x[lag - 1]) / p(T);
  f[1] = p(a) * u + (1.0 - p(a)) * x[lag - 1] - x[torque - 1];
}

void UPD_Z_TOR_1STORDER(const fchar<20>&, double, double, double, double*, const double*, std::int32_t*,
                        std::int32_t*) {}

void EVAL_OBS_TOR_1STORDER(const fchar<20>&, double, double, double speed, const double* prm, const double* x,
                           const std::int32_t*, double* obs) {
  obs[0] = prm[a - 1] * reference(prm, speed);
  obs[1] = (1.0 - prm[a - 1]) * x[lag - 1];
}
