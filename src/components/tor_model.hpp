// Module TOR_MODEL_MOD: the governor ("torque" model) dispatchers, built as
// the exciter ones (components/exc_model.hpp) with TORPTR as pointer table.
#pragma once

#include <cstdint>
#include <vector>

#include "components/modeling.hpp"

// TORPTR has mxtorptr + 1 entries, so machines 1 to 2000 index it directly.
constexpr std::int32_t mxtorptr = 2000;
extern hovrin_tor_model TORPTR[mxtorptr + 1];  // 1-based by machine

// Must run for a machine before the five entries below, because they read the routine pointer it
// stores in TORPTR.
void DEF_EQ_TOR_MODEL(std::int32_t machine, const fchar<20>& model, std::int32_t& NBX, std::int32_t& NBZ,
                      std::int32_t& NBDATA, std::int32_t& NBPRM, std::int32_t& OUTPOS,
                      std::vector<fchar<10>>& PRMNAME);
void DEF_OBS_TOR_MODEL(std::int32_t machine, const fchar<20>& model, std::int32_t& NBOBS,
                       std::vector<fchar<10>>& OBSNAME);
// prm, x and z are this machine's slices of the pools. EQTYP and EQTC receive the type and time
// constant of each equation.
void INI_STAT_TOR_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double P, double Tm0,
                        double* prm, std::int32_t* EQTYP, double* EQTC, double* x, std::int32_t* z);
void EVAL_F_TOR_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double t, double P,
                      double speed, double* prm, double* x, std::int32_t* z, double* f);
void UPD_Z_TOR_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double t, double P,
                     double speed, double* prm, double* x, std::int32_t* z, std::int32_t* EQTYP, double* EQTC);
void EVAL_OBS_TOR_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double t, double P,
                        double speed, double* prm, double* x, std::int32_t* z, double* obs);
