// Module TWOP: two-ports (equipment between an origin and an extremity bus,
// joined in the network by a "link" branch of the same name) and their
// pooled states, residuals, discrete variables and parameters.
//
// Tables are 1-based by two-port number (slot 0 unused). The states of
// two-port k are TWOP_mp_ADXTWOP(k) .. TWOP_mp_ADXTWOP(k+1) - 1; history
// column 3 is the latest accepted point, 2 and 1 the two before.
#pragma once

#include <cstdint>

#include "core/ftypes.hpp"

constexpr std::int32_t mxtwop = 20;
constexpr std::int32_t mxprmtwop = 80;       // data and parameters of one two-port
constexpr std::int32_t mxallxtwop = 10000;
constexpr std::int32_t mxallztwop = 10000;
constexpr std::int32_t mxallprmtwop = 20000;

extern "C" {
extern fchar<20> TWOP_mp_TWOPNAME[mxtwop + 1];
extern std::int32_t TWOP_mp_TWOPBR[mxtwop + 1];  // 1 in service, 0 out
extern std::int32_t TWOP_mp_ADXTWOP[mxtwop + 2];
extern std::int32_t TWOP_mp_ADPRMTWOP[mxtwop + 2];
// [column 1..3][state]
extern double TWOP_mp_XTWOP_H[3 + 1][mxallxtwop + 1];
extern double TWOP_mp_PRMTWOP[mxallprmtwop + 1];
}

extern std::int32_t NBTWOP;
extern fchar<20> TWOPMODEL[mxtwop + 1];
extern std::int32_t TWOPORIG[mxtwop + 1];
extern std::int32_t TWOPEXTR[mxtwop + 1];
extern std::int32_t TWOPBRA[mxtwop + 1];  // link branch, 0 when there is none
extern double PORIG0[mxtwop + 1];         // initial powers injected, base of the end's sub-network
extern double QORIG0[mxtwop + 1];
extern double PEXTR0[mxtwop + 1];
extern double QEXTR0[mxtwop + 1];
extern std::int32_t ADZTWOP[mxtwop + 2];
extern double FTWOP_H[3 + 1][mxallxtwop + 1];
extern std::int32_t EQTYPTWOP[mxallxtwop + 1];
extern double EQTCTWOP[mxallxtwop + 1];
extern std::int32_t ZTWOP[mxallztwop + 1];
extern fchar<10> PRMNAMETWOP[mxallprmtwop + 1];
extern std::int32_t POSIYORIG[mxtwop + 1];  // defaults 1, 2, 3, 4
extern std::int32_t POSIXORIG[mxtwop + 1];
extern std::int32_t POSIYEXTR[mxtwop + 1];
extern std::int32_t POSIXEXTR[mxtwop + 1];
extern std::int32_t MAXNXTWOP;  // largest state count of a two-port

inline std::int32_t twop_block_size(std::int32_t k) { return TWOP_mp_ADXTWOP[k + 1] - TWOP_mp_ADXTWOP[k]; }

// Reader and initialiser of the start-up chain.
void GET_TWOP();
void COMP_INIT_XTWOP();

// Model residuals of two-port tp at its terminal voltages and states x.
void EVAL_F_TWOP(std::int32_t tp, double t, double vx1, double vy1, double vx2, double vy2, const double* x,
                 double* f);
// As the injector services (components/udim.hpp), on the two-port pools.
void ALG_F_TWOP(std::int32_t tp, const double& h, const double& a0, const double* b, const double* a,
                const double* x, double* f);
void ALG_A_TWOP(std::int32_t tp, const double& h, const double& a0, std::int32_t n, std::int32_t ld, double* A);
void EVAL_A_TWOP(std::int32_t tp, double t, double vx1, double vy1, double vx2, double vy2, const double* x,
                 std::int32_t n, std::int32_t ld, double* A);
// Derivatives with respect to vx1, vy1, vx2, vy2 in this order.
void EVAL_B_TWOP(std::int32_t tp, double t, double vx1, double vy1, double vx2, double vy2, const double* x,
                 double* B1, double* B2, double* B3, double* B4);
// Discrete update of two-port tp at the accepted point x.
void UPD_Z_TWOP(std::int32_t tp, double t, double vx1, double vy1, double vx2, double vy2, const double* x);
