// Module SYNC: synchronous machines, their Park parameters and the pooled
// data of their exciter and torque (governor) models.
//
// Per-machine tables are 1-based by machine number (slot 0 unused). The state
// block of machine m is ADXSYNC(m) .. ADXSYNC(m+1) - 1 of the state pools:
// 1 iy, 2 ix (injected current, sub-network base), 3 psi_ad, 4 psi_aq, 5 psi_f,
// 6 psi_d1, 7 psi_q1, 8 psi_q2, 9 rotor angle, 10 speed, then the exciter's
// NBXEXC states and the torque model's NBXTOR states. Equations are indexed
// like states. History column 3 is the latest accepted point (and the initial
// state); 2 and 1 the two before.
#pragma once

#include <cstdint>

#include "core/ftypes.hpp"

constexpr std::int32_t mxsync = 2000;
constexpr std::int32_t mxxexc = 70;        // states of one exciter model
constexpr std::int32_t mxxtor = 40;        // states of one torque model
constexpr std::int32_t mxprmexc = 100;     // data and parameters of one exciter model
constexpr std::int32_t mxprmtor = 40;      // data and parameters of one torque model
constexpr std::int32_t mxallxsync = 80000;
constexpr std::int32_t mxallprmexc = 100000;
constexpr std::int32_t mxallprmtor = 60000;
constexpr std::int32_t mxallzexc = 25000;
constexpr std::int32_t mxallztor = 25000;
// The name buffer a model fills in its definition holds this many names.
constexpr std::int32_t prmname_buffer = 100;

extern "C" {
extern std::int32_t SYNC_mp_NBSYNC;
extern double SYNC_mp_PRMEXC[mxallprmexc + 1];
extern double SYNC_mp_PRMTOR[mxallprmtor + 1];
}

extern fchar<20> SYNCNAME[mxsync + 1];
extern fchar<20> EXCMODEL[mxsync + 1];
extern fchar<20> TORMODEL[mxsync + 1];
extern double SNOM[mxsync + 1];  // per unit on the machine's sub-network base
extern double PNOM[mxsync + 1];  // same base; 1e-8 for a synchronous condenser
extern double H[mxsync + 1];     // s, machine rating
extern double D[mxsync + 1];
extern double RA[mxsync + 1];
extern double LL[mxsync + 1];
extern double LMD[mxsync + 1];
extern double LMQ[mxsync + 1];
extern double LLF[mxsync + 1];
extern double RF[mxsync + 1];
extern double LLD1[mxsync + 1];  // damper data are 1.0 when the winding is absent
extern double RD1[mxsync + 1];
extern double LLQ1[mxsync + 1];
extern double RQ1[mxsync + 1];
extern double LLQ2[mxsync + 1];
extern double RQ2[mxsync + 1];
extern std::int32_t HASD1[mxsync + 1];
extern std::int32_t HASQ1[mxsync + 1];
extern std::int32_t HASQ2[mxsync + 1];
extern double M[mxsync + 1];  // saturation: magnetising inductances / (1 + M psi^N)
extern double N[mxsync + 1];
extern double RF_IBRATIO[mxsync + 1];
extern double PSYNC0[mxsync + 1];  // initial powers produced, sub-network base
extern double QSYNC0[mxsync + 1];
extern std::int32_t NBXEXC[mxsync + 1];
extern std::int32_t NBXTOR[mxsync + 1];
extern std::int32_t OUTPOSEXC[mxsync + 1];  // position in the machine's block (10 + model's own)
extern std::int32_t OUTPOSTOR[mxsync + 1];  // 10 + NBXEXC + model's own
extern std::int32_t NBOBSEXC[mxsync + 1];
extern std::int32_t NBOBSTOR[mxsync + 1];
extern std::int32_t ADXSYNC[mxsync + 2];
extern std::int32_t ADPRMEXC[mxsync + 2];
extern std::int32_t ADPRMTOR[mxsync + 2];
extern std::int32_t ADZEXC[mxsync + 2];
extern std::int32_t ADZTOR[mxsync + 2];
// [column 1..3][state]: each column of a machine's block is contiguous.
extern double XSYNC_H[3 + 1][mxallxsync + 1];
extern double FSYNC_H[3 + 1][mxallxsync + 1];
extern std::int32_t EQTYPSYNC[mxallxsync + 1];
extern double EQTCSYNC[mxallxsync + 1];
extern fchar<10> PRMNAMEEXC[mxallprmexc + 1];
extern fchar<10> PRMNAMETOR[mxallprmtor + 1];
extern std::int32_t ZEXC[mxallzexc + 1];
extern std::int32_t ZTOR[mxallztor + 1];

// Largest state block of a machine or injector; sizes the engines' work arrays.
extern std::int32_t MAXNX;

// Number of states of machine m's block.
inline std::int32_t sync_block_size(std::int32_t m) { return ADXSYNC[m + 1] - ADXSYNC[m]; }

// Positions of the ten machine states within a block (1-based).
namespace park {
enum State : std::int32_t { iy = 1, ix, psi_ad, psi_aq, psi_f, psi_d1, psi_q1, psi_q2, delta, omega };
constexpr std::int32_t nb_states = 10;
}  // namespace park

// Reader and initialiser of the start-up chain.
void GET_SYNC_MACH();
void COMP_INIT_XSYNC();

// Residuals of machine m with its controllers at bus voltage (vx, vy): f has
// the block's length. EVAL_F_PARK gives the ten machine residuals alone.
void EVAL_F_SYNC(std::int32_t m, double t, double vx, double vy, const double* x, double* f);
void EVAL_F_PARK(std::int32_t m, double vx, double vy, const double* x, double* f);

// Discretised residual (f in, r out) and its time-discretisation Jacobian
// term, with the step data of the engines: h, a0, b(1..3), a(1..3) (b and a
// 1-based arrays of four, element 0 unused).
void ALG_F_SYNC(std::int32_t m, const double& h, const double& a0, const double* b, const double* a, const double* x,
                double* f);
void ALG_A_SYNC(std::int32_t m, const double& h, const double& a0, std::int32_t n, std::int32_t ld, double* A);
// df/dx (column-major, leading dimension ld) and df/dvx, df/dvy.
void EVAL_A_SYNC(std::int32_t m, double t, double vx, double vy, const double* x, std::int32_t n, std::int32_t ld,
                 double* A);
void EVAL_B_SYNC(std::int32_t m, double t, double vx, double vy, const double* x, double* B1, double* B2);
// Discrete update of both controllers at the accepted point x.
void UPD_Z_SYNC(std::int32_t m, const double* x);
