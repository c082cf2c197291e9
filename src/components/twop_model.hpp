// Module TWOP_MODEL_MOD: the two-port dispatchers, built as the exciter ones
// (components/exc_model.hpp) with TWOPPTR as pointer table. Two-ports have
// one-routine models only.
//
// The caller gives what the dispatcher would otherwise read from the
// two-port framework: the buses and network values of both ends, and the
// positions of the four current states.
#pragma once

#include <cstdint>
#include <vector>

#include "components/modeling.hpp"

constexpr std::int32_t mxtwopptr = 20;
extern hovrin_twop_model TWOPPTR[mxtwopptr + 1];  // 1-based by two-port

// Positions of the current states: iy and ix at the origin (1) and at the
// extremity (2).
struct TwopCurrentPos {
  std::int32_t iy1 = 1;
  std::int32_t ix1 = 2;
  std::int32_t iy2 = 3;
  std::int32_t ix2 = 4;
};

// What the network gives a two-port at its origin (1) and extremity (2):
// buses, voltages, island speeds and base powers of the network systems.
struct TwopEnds {
  std::int32_t bus1 = 0, bus2 = 0;
  double vx1 = 0.0, vy1 = 0.0, vx2 = 0.0, vy2 = 0.0;
  double omega1 = 1.0, omega2 = 1.0;
  double sbase1 = 0.0, sbase2 = 0.0;
};

// `pos` is preset by the caller and overwritten by a model that places its
// currents elsewhere. Modes 1 and 2 use only the buses of `ends`.
void DEF_EQ_TWOP_MODEL(std::int32_t twoport, const fchar<20>& model, const TwopEnds& ends, std::int32_t& NBX,
                       std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                       std::vector<fchar<10>>& PRMNAME, TwopCurrentPos& pos);
void DEF_OBS_TWOP_MODEL(std::int32_t twoport, const fchar<20>& model, const TwopEnds& ends, std::int32_t& NBOBS,
                        std::vector<fchar<10>>& OBSNAME);
void INI_STAT_TWOP_MODEL(std::int32_t twoport, const fchar<20>& model, const fchar<20>& name, const TwopEnds& ends,
                         TwopCurrentPos pos, double* prm, std::int32_t* EQTYP, double* EQTC, double* x,
                         std::int32_t* z);
void EVAL_F_TWOP_MODEL(std::int32_t twoport, const fchar<20>& model, const fchar<20>& name, double t,
                       const TwopEnds& ends, double* prm, double* x, std::int32_t* z, double* f);
void UPD_Z_TWOP_MODEL(std::int32_t twoport, const fchar<20>& model, const fchar<20>& name, double t,
                      const TwopEnds& ends, TwopCurrentPos pos, double* prm, double* x, std::int32_t* z,
                      std::int32_t* EQTYP, double* EQTC);
void EVAL_OBS_TWOP_MODEL(std::int32_t twoport, const fchar<20>& model, const fchar<20>& name, double t,
                         const TwopEnds& ends, TwopCurrentPos pos, double* prm, double* x, std::int32_t* z,
                         double* obs);
