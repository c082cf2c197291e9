// Exciter CONSTANT (six-routine form): the field voltage stays at its
// initial value.
//
// State: 1 vf (output). No discrete variables. Parameters: derived vf0.
#include "components/basic_models.hpp"
#include "components/model_blocks.hpp"

namespace {
// Parameter slot 1 holds the derived start voltage; NBDATA is 0, so no data parameter comes before
// it.
enum Prm { vf0_ = 1 };
enum State { vf = 1 };
}  // namespace

void DEF_EQ_EXC_CONSTANT(std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                         std::int32_t& OUTPOS, char*) {
  // One state, no discrete variables, and one derived parameter that INI_STAT fills.
  NBX = 1, NBZ = 0, NBDATA = 0, NBPRM = 1, OUTPOS = vf;
}

void DEF_OBS_EXC_CONSTANT(std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 2;
  blocks::write_names(OBSNAME, {"vf", "if"});
}

void INI_STAT_EXC_CONSTANT(std::int32_t, const fchar<20>&, double, double, double, double, double vf0, double* prm,
                           std::int32_t* EQTYP, double* x, std::int32_t*) {
  prm[vf0_ - 1] = vf0;
  x[vf - 1] = vf0;
  // Type 0 is the code the other models give a state held at a limit, so vf is fixed by its
  // residual instead of integrated.
  EQTYP[0] = 0;
}

void EVAL_F_EXC_CONSTANT(std::int32_t, const fchar<20>&, double, double, double, double, double, double,
                         const double* prm, const double* x, const std::int32_t*, double* f) {
  // The residual is zero only at the stored start value: with vf0 = 1.8 it vanishes exactly when x
  // = 1.8.
  f[0] = x[vf - 1] - prm[vf0_ - 1];
}

// There are no discrete variables, so there is nothing to update.
void UPD_Z_EXC_CONSTANT(std::int32_t, const fchar<20>&, double, double, double, double, double, double, double*,
                        const double*, std::int32_t*, std::int32_t*) {}

void EVAL_OBS_EXC_CONSTANT(std::int32_t, const fchar<20>&, double, double, double, double, double, double ifd,
                           const double*, const double* x, const std::int32_t*, double* obs) {
  obs[0] = x[vf - 1];
  // The field current is passed through unchanged as the second observable.
  obs[1] = ifd;
}
