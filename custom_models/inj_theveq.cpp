// Injector THEVEQ (six-routine form): a Thevenin source E behind the
// reactance X, E fixed at its initial value.
//
//   E = ETH e^(j phase) --- jX --- bus        I = (E - V) / (jX)
//
// States: 1 iy, 2 ix (injected current, base of the bus's system). No
// discrete variables. Parameters: data XTH (the short-circuit power in MVA;
// replaced at initialisation by X in per unit), derived ETH and phase.
#include <algorithm>
#include <cmath>

#include "components/basic_models.hpp"
#include "components/model_blocks.hpp"

namespace {
enum Prm { X_ = 1, ETH, phase };
enum State { iy = 1, ix };
}  // namespace

void DEF_EQ_INJ_THEVEQ(std::int32_t, std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                       char* PRMNAME, std::int32_t& iypos, std::int32_t& ixpos) {
  NBX = 2, NBZ = 0, NBDATA = 1, NBPRM = 2;
  blocks::write_names(PRMNAME, {"XTH", "ETH", "phase"});
  iypos = iy, ixpos = ix;
}

void DEF_OBS_INJ_THEVEQ(std::int32_t, std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 2;
  blocks::write_names(OBSNAME, {"P", "Q"});
}

void INI_STAT_INJ_THEVEQ(std::int32_t, const fchar<20>&, double vx, double vy, double, double* prm, std::int32_t* EQTYP,
                         double* x, std::int32_t*, double sbase) {
  const blocks::Vec1<double> p{prm}, s{x};
  p(X_) = sbase / std::max(p(X_), 1e-5);
  const double ex = vx - p(X_) * s(iy), ey = vy + p(X_) * s(ix);
  p(ETH) = std::hypot(ex, ey);
  p(phase) = std::atan2(ey, ex);
  EQTYP[0] = EQTYP[1] = 0;
}

void EVAL_F_INJ_THEVEQ(std::int32_t, const fchar<20>&, double, std::int32_t, double vx, double vy, double,
                       const double* prm, const double* x, const std::int32_t*, double* f, double) {
  const blocks::Vec1<const double> p{prm}, s{x};
  f[0] = (vx - p(ETH) * std::cos(p(phase))) / p(X_) - s(iy);
  f[1] = (p(ETH) * std::sin(p(phase)) - vy) / p(X_) - s(ix);
}

void UPD_Z_INJ_THEVEQ(std::int32_t, const fchar<20>&, double, double, double, double, double*, const double*,
                      std::int32_t*, std::int32_t*, double) {}

void EVAL_OBS_INJ_THEVEQ(std::int32_t, const fchar<20>&, double, double vx, double vy, double, const double*,
                         const double* x, const std::int32_t*, double* obs, double sbase) {
  const blocks::Vec1<const double> s{x};
  obs[0] = blocks::injected_p(vx, vy, s(ix), s(iy)) * sbase;
  obs[1] = blocks::injected_q(vx, vy, s(ix), s(iy)) * sbase;
}
