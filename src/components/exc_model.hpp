// Module EXC_MODEL_MOD: the exciter dispatchers.
//
// Every exciter operation of a machine goes through these: mode 1 resolves
// the model name once (libraries, then the built-in one-routine list, then
// the six-routine list) and keeps the entry point in EXCPTR; later modes call
// it, or the six-routine model of that name when the entry is null.
// Slices (prm, x, z, EQTYP, EQTC, f, obs) are the machine's own, element 0
// being the model's first.
#pragma once

#include <cstdint>
#include <vector>

#include "components/modeling.hpp"

constexpr std::int32_t mxexcptr = 2000;
extern hovrin_exc_model EXCPTR[mxexcptr + 1];  // 1-based by machine

void DEF_EQ_EXC_MODEL(std::int32_t machine, const fchar<20>& model, std::int32_t& NBX, std::int32_t& NBZ,
                      std::int32_t& NBDATA, std::int32_t& NBPRM, std::int32_t& OUTPOS,
                      std::vector<fchar<10>>& PRMNAME);
void DEF_OBS_EXC_MODEL(std::int32_t machine, const fchar<20>& model, std::int32_t& NBOBS,
                       std::vector<fchar<10>>& OBSNAME);
void INI_STAT_EXC_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double V, double P,
                        double Q, double ifd, double vf0, double* prm, std::int32_t* EQTYP, double* EQTC, double* x,
                        std::int32_t* z);
void EVAL_F_EXC_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double t, double V,
                      double P, double Q, double speed, double ifd, double* prm, double* x, std::int32_t* z,
                      double* f);
void UPD_Z_EXC_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double t, double V,
                     double P, double Q, double speed, double ifd, double* prm, double* x, std::int32_t* z,
                     std::int32_t* EQTYP, double* EQTC);
void EVAL_OBS_EXC_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double t, double V,
                        double P, double Q, double speed, double ifd, double* prm, double* x, std::int32_t* z,
                        double* obs);
