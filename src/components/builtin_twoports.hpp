// The program's own two-port models: one routine each, with the signature
// of hovrin_twop_model (include/hovrin_models.h). The first three are the
// entries twop_HVDC_LCC, twop_HVDC_VSC_SC and twop_DCL_WCL of the built-in
// two-port list; TWOP_HVDC_VSC has no place in that list.
//
// Every model keeps its four end currents as states 1 to 4: ix and iy into
// the origin bus, ix and iy into the extremity bus (positions iy1 2, ix1 1,
// iy2 4, ix2 3).
#pragma once

#include <cstddef>
#include <cstdint>

#define HOVRIN_MODELS_TYPES_ONLY
#include "hovrin_models.h"
#undef HOVRIN_MODELS_TYPES_ONLY

#define HOVRIN_TWOP_MODEL_ARGS                                                                                 \
  const std::int32_t *twoport, const char *name, const std::int32_t *mode, std::int32_t *NBX, std::int32_t *NBZ, \
      std::int32_t *NBDATA, std::int32_t *NBPRM, double *prm, char *PRMNAME, std::int32_t *NBOBS, char *OBSNAME, \
      std::int32_t *iy1pos, std::int32_t *ix1pos, std::int32_t *iy2pos, std::int32_t *ix2pos, std::int32_t *EQTYP, \
      double *EQTC, const double *t, const double *omega1, const double *omega2, const double *sbase1,           \
      const double *sbase2, const std::int32_t *bus1, const std::int32_t *bus2, const double *vx1,               \
      const double *vy1, const double *vx2, const double *vy2, double *ix1, double *iy1, double *ix2,            \
      double *iy2, double *x, std::int32_t *z, double *f, double *obs, std::size_t name_len,                     \
      std::size_t prmname_len, std::size_t obsname_len

extern "C" {
void TWOP_HVDC_LCC(HOVRIN_TWOP_MODEL_ARGS);
void TWOP_HVDC_VSC_SC(HOVRIN_TWOP_MODEL_ARGS);
void TWOP_DCL_WCL(HOVRIN_TWOP_MODEL_ARGS);
void TWOP_HVDC_VSC(HOVRIN_TWOP_MODEL_ARGS);
}
