// The program's own one-routine models, reached through the built-in lists
// of the association (components/modeling.cpp). Their argument lists are the
// entry-point types of include/hovrin_models.h; the macros spell those lists
// out once for the definitions.
#pragma once

#include <cstddef>
#include <cstdint>

#define HOVRIN_MODELS_TYPES_ONLY
#include "hovrin_models.h"
#undef HOVRIN_MODELS_TYPES_ONLY

#define HOVRIN_EXC_MODEL_ARGS                                                                              \
  const std::int32_t *machine, const char *name, const std::int32_t *mode, std::int32_t *NBX,             \
      std::int32_t *NBZ, std::int32_t *NBDATA, std::int32_t *NBPRM, double *prm, char *PRMNAME,          \
      std::int32_t *NBOBS, char *OBSNAME, std::int32_t *OUTPOS, std::int32_t *EQTYP, double *EQTC,        \
      const double *t, const double *V, const double *P, const double *Q, const double *speed,            \
      const double *ifd, const double *vf0, double *x, std::int32_t *z, double *f, double *obs,           \
      std::size_t name_len, std::size_t prmname_len, std::size_t obsname_len

#define HOVRIN_TOR_MODEL_ARGS                                                                              \
  const std::int32_t *machine, const char *name, const std::int32_t *mode, std::int32_t *NBX,             \
      std::int32_t *NBZ, std::int32_t *NBDATA, std::int32_t *NBPRM, double *prm, char *PRMNAME,          \
      std::int32_t *NBOBS, char *OBSNAME, std::int32_t *OUTPOS, std::int32_t *EQTYP, double *EQTC,        \
      const double *t, const double *P, const double *Tm0, const double *speed, double *x,                \
      std::int32_t *z, double *f, double *obs, std::size_t name_len, std::size_t prmname_len,             \
      std::size_t obsname_len

#define HOVRIN_INJ_MODEL_ARGS                                                                              \
  const std::int32_t *injector, const char *name, const std::int32_t *mode, std::int32_t *NBX,            \
      std::int32_t *NBZ, std::int32_t *NBDATA, std::int32_t *NBPRM, double *prm, char *PRMNAME,          \
      std::int32_t *NBOBS, char *OBSNAME, std::int32_t *ixpos, std::int32_t *iypos, std::int32_t *EQTYP,  \
      double *EQTC, const double *t, const double *omega, const double *sbase, const std::int32_t *bus,   \
      const double *vx, const double *vy, double *ix, double *iy, double *x, std::int32_t *z, double *f,  \
      double *obs, std::size_t name_len, std::size_t prmname_len, std::size_t obsname_len

extern "C" {
// Injectors.
void INJ_VFAULT(HOVRIN_INJ_MODEL_ARGS);
void INJ_PQ(HOVRIN_INJ_MODEL_ARGS);
void INJ_VFD_LOAD(HOVRIN_INJ_MODEL_ARGS);

// Exciters.
void EXC_KUNDUR(HOVRIN_EXC_MODEL_ARGS);
void EXC_GENERIC3(HOVRIN_EXC_MODEL_ARGS);
void EXC_GENERIC4(HOVRIN_EXC_MODEL_ARGS);

// Governors and turbines.
void TOR_TGOV1D(HOVRIN_TOR_MODEL_ARGS);
void TOR_ENTSOE_SIMP(HOVRIN_TOR_MODEL_ARGS);
void TOR_GAST(HOVRIN_TOR_MODEL_ARGS);
void TOR_DEGOV1(HOVRIN_TOR_MODEL_ARGS);
void TOR_HYGOV(HOVRIN_TOR_MODEL_ARGS);
}

// The steam-turbine structure that tor_TGOV1 and tor_ENTSOE_simp share (one
// lag with valve limits, a lead-lag, optional speed damping), for modes 3 to
// 6. `C` is the model's derived slot holding R Tm0.
struct SteamGovernorData {
  double R, T1, VMIN, VMAX, T2, T3, Dt;
};
void steam_governor(std::int32_t mode, const SteamGovernorData& k, double& C, double Tm0, double speed, double* x,
                    std::int32_t* z, double* f, double* obs, std::int32_t* EQTYP, double* EQTC);
