// Module INJ_MODEL_MOD: the injector dispatchers, built as the exciter ones
// (components/exc_model.hpp) with INJPTR as pointer table.
//
// The caller gives what the dispatcher would otherwise read from tables of
// the injector framework and the islands: the injector's bus, the positions
// of its current states, and in mode 4 the speed of the bus's island.
#pragma once

#include <cstdint>
#include <vector>

#include "components/modeling.hpp"
#include "core/ftypes.hpp"

constexpr std::int32_t mxinjptr = 60000;
extern hovrin_inj_model INJPTR[mxinjptr + 1];  // 1-based by injector

// Positions, in the injector's states, of its current components.
struct InjCurrentPos {
  std::int32_t iy = 1;
  std::int32_t ix = 2;
};

// True when `model` is one of the six-routine injector models.
void EXISTS_INJ_MODEL(const fchar<20>& model, logical& exists);

// `pos` is preset by the caller (iy 1, ix 2) and overwritten by a model that
// places its currents elsewhere.
void DEF_EQ_INJ_MODEL(std::int32_t injector, const fchar<20>& model, std::int32_t bus, std::int32_t& NBX,
                      std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                      std::vector<fchar<10>>& PRMNAME, InjCurrentPos& pos);
void DEF_OBS_INJ_MODEL(std::int32_t injector, const fchar<20>& model, std::int32_t bus, std::int32_t& NBOBS,
                       std::vector<fchar<10>>& OBSNAME);
void INI_STAT_INJ_MODEL(std::int32_t injector, const fchar<20>& model, const fchar<20>& name, std::int32_t bus,
                        InjCurrentPos pos, double vx, double vy, double* prm, std::int32_t* EQTYP, double* EQTC,
                        double* x, std::int32_t* z, double sbase);
void EVAL_F_INJ_MODEL(std::int32_t injector, const fchar<20>& model, const fchar<20>& name, double t,
                      std::int32_t bus, double vx, double vy, double omega, double* prm, double* x, std::int32_t* z,
                      double* f, double sbase);
void UPD_Z_INJ_MODEL(std::int32_t injector, const fchar<20>& model, const fchar<20>& name, double t,
                     std::int32_t bus, double vx, double vy, double omega, double* prm, double* x, std::int32_t* z,
                     std::int32_t* EQTYP, double* EQTC, double sbase);
void EVAL_OBS_INJ_MODEL(std::int32_t injector, const fchar<20>& model, const fchar<20>& name, double t,
                        std::int32_t bus, double vx, double vy, double omega, double* prm, double* x,
                        std::int32_t* z, double* obs, double sbase);
