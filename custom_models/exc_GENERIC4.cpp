// Exciter exc_GENERIC4: the same model as exc_GENERIC3 under a second name,
// kept for the data sets that use it.
#include "components/builtin_models.hpp"

void EXC_GENERIC4(HOVRIN_EXC_MODEL_ARGS) {
  EXC_GENERIC3(machine, name, mode, NBX, NBZ, NBDATA, NBPRM, prm, PRMNAME, NBOBS, OBSNAME, OUTPOS, EQTYP, EQTC, t, V,
               P, Q, speed, ifd, vf0, x, z, f, obs, name_len, prmname_len, obsname_len);
}
