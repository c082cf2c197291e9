// Module UDIM: injectors (user-defined injection models) and their pooled
// states, residuals, discrete variables and parameters.
//
// Per-injector tables are 1-based by injector number (slot 0 unused);
// injector i is injection SYNC_mp_NBSYNC + i of module INJ. The states of
// injector i are ADXINJ(i) .. ADXINJ(i+1) - 1 of the state pools, its
// equations use the same range. History column 3 is the latest accepted point
// (and the initial state); 2 and 1 the two before.
#pragma once

#include <cstdint>

#include "components/inj.hpp"
#include "core/ftypes.hpp"

constexpr std::int32_t mxprminj = 200;           // data and parameters of one injector
constexpr std::int32_t mxallxinj = 2500000;      // states of all injectors
constexpr std::int32_t mxallzinj = 1500000;      // discrete variables of all injectors
constexpr std::int32_t mxallprmxinj = 3000000;   // data and parameters of all injectors

extern "C" {
extern std::int32_t UDIM_mp_NBINJ;
extern fchar<20> UDIM_mp_INJNAME[mxinj + 1];
extern double UDIM_mp_PINJ0[mxinj + 1];  // sub-network base; 0 when out of service at start
extern double UDIM_mp_QINJ0[mxinj + 1];
extern std::int32_t UDIM_mp_ADXINJ[mxinj + 2];
extern std::int32_t UDIM_mp_ADPRMINJ[mxinj + 2];
extern double UDIM_mp_PRMINJ[mxallprmxinj + 1];
}

extern fchar<20> INJMODEL[mxinj + 1];
extern std::int32_t ADZINJ[mxinj + 2];
// [column 1..3][state]: each column of an injector's block is contiguous.
extern double XINJ_H[3 + 1][mxallxinj + 1];
extern double FINJ_H[3 + 1][mxallxinj + 1];
extern std::int32_t EQTYPINJ[mxallxinj + 1];
extern double EQTCINJ[mxallxinj + 1];
extern std::int32_t ZINJ[mxallzinj + 1];
extern fchar<10> PRMNAMEINJ[mxallprmxinj + 1];
extern std::int32_t POSIYINJ[mxinj + 1];  // position of iy in the injector's states (default 1)
extern std::int32_t POSIXINJ[mxinj + 1];  // position of ix (default 2)

// Number of states of injector i.
inline std::int32_t inj_block_size(std::int32_t i) { return UDIM_mp_ADXINJ[i + 1] - UDIM_mp_ADXINJ[i]; }

// Reader and initialiser of the start-up chain.
void GET_INJ();
void COMP_INIT_XINJ();

// Model residuals of injector inj at bus voltage (vx, vy) and states x; f has
// the block's length. The model reads the injector's own slices of the
// parameter and discrete-variable pools.
void EVAL_F_INJ(std::int32_t inj, double t, std::int32_t bus, double vx, double vy, const double* x, double* f);

// Discretised residual (f in: the model residuals, out: the discretised
// ones) and its time-discretisation Jacobian term, with the step data of the
// engines: h, a0, b(1..3), a(1..3) (1-based arrays of four, element 0 unused).
void ALG_F_INJ(std::int32_t inj, const double& h, const double& a0, const double* b, const double* a, const double* x,
               double* f);
void ALG_A_INJ(std::int32_t inj, const double& h, const double& a0, std::int32_t n, std::int32_t ld, double* A);
// df/dx (column-major, leading dimension ld) and df/dvx, df/dvy by forward
// differences; x is not changed.
void EVAL_A_INJ(std::int32_t inj, double t, std::int32_t bus, double vx, double vy, const double* x, std::int32_t n,
                std::int32_t ld, double* A);
void EVAL_B_INJ(std::int32_t inj, double t, std::int32_t bus, double vx, double vy, const double* x, double* B1,
                double* B2);
// Discrete update of injector inj at the accepted point x.
void UPD_Z_INJ(std::int32_t inj, double t, std::int32_t bus, double vx, double vy, const double* x);
