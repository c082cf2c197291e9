// Governor CONSTANT (six-routine form): constant mechanical torque.
//
// State: 1 Tm (output). No discrete variables. Parameters: derived Tm0.
#include "components/basic_models.hpp"
#include "components/model_blocks.hpp"

void DEF_EQ_TOR_CONSTANT(std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                         std::int32_t& OUTPOS, char* PRMNAME) {
  // One state and one derived parameter, with no data: the output is state 1, and Tm0 is set only
  // at initialisation.
  NBX = 1, NBZ = 0, NBDATA = 0, NBPRM = 1, OUTPOS = 1;
  blocks::write_names(PRMNAME, {"Tm0"});
}

void DEF_OBS_TOR_CONSTANT(std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 1;
  blocks::write_names(OBSNAME, {"Pm"});
}

void INI_STAT_TOR_CONSTANT(const fchar<20>&, double, double Tm0, double* prm, std::int32_t* EQTYP, double* x,
                           std::int32_t*) {
  // Tm0 is stored both as the parameter and as the state, so the residual below is zero at the
  // start; EQTYP 0 gives the state no time derivative.
  prm[0] = Tm0;
  x[0] = Tm0;
  EQTYP[0] = 0;
}

void EVAL_F_TOR_CONSTANT(const fchar<20>&, double, double, double, const double* prm, const double* x,
                         const std::int32_t*, double* f) {
  // A zero residual holds Tm at Tm0 whatever the speed.
  f[0] = x[0] - prm[0];
}

void UPD_Z_TOR_CONSTANT(const fchar<20>&, double, double, double, double*, const double*, std::int32_t*,
                        std::int32_t*) {}

void EVAL_OBS_TOR_CONSTANT(const fchar<20>&, double, double, double speed, const double*, const double* x,
                           const std::int32_t*, double* obs) {
  // Power is torque times speed, e.g. Tm 0.8 at speed 1.02 gives 0.816.
  obs[0] = x[0] * speed;
}
