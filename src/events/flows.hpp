// Flow helpers: powers and currents of branches, shunts, impedance loads and
// machines, and the transient voltages of a machine, all at the last accepted
// step (VOLTAGE_mp_VX_H, VOLTAGE_mp_VY_H and column 3 of the state
// histories). They only read shared tables, so any thread may call them.
//
// Results are per unit of the base of the bus concerned; a branch between two
// network systems gives its values on its own base, the system base. A
// current (ix, iy) leaves the bus into the equipment: P = vx·ix + vy·iy,
// Q = vy·ix − vx·iy.
#pragma once

#include <cstdint>

#include "components/twop_model.hpp"
#include "core/ftypes.hpp"

extern "C" {
// Branch ibra at both ends: with a true form P and Q at the origin (a1, a2)
// and at the extremity (a3, a4); with a false form the current components
// ix, iy at both ends. A null form takes the branch's recording form, which
// exists only while an observable selection does; without one the power form
// is used.
void pqbra(const std::int32_t* ibra, double* a1, double* a2, double* a3, double* a4, const logical* form);
}

// The four values of pqbra for branch k.
struct BranchEndValues {
  double a1 = 0.0, a2 = 0.0, a3 = 0.0, a4 = 0.0;
};
BranchEndValues branch_end_values(std::int32_t k, bool power);

void OBSERV_MOD_mp_PQSYNC(const std::int32_t& m, double& P, double& Q);
void OBSERV_MOD_mp_QSHUNT(const std::int32_t& s, double& Q);
void OBSERV_MOD_mp_PQLOAD(const std::int32_t& l, double& P, double& Q);
void OBSERV_MOD_mp_COMPUTE_EPQ_EPD(const std::int32_t& m, double psiad, double psiaq, double psif, double psiq1,
                                   double& Epq, double& Epd);

// Base power (MVA) of bus b's network system.
double bus_sbase(std::int32_t b);
// Base of the powers of branch k: its origin's system, or the system base
// for a branch between two network systems.
double branch_power_base(std::int32_t k);
// What two-port tp's model sees of the network at the accepted step.
TwopEnds twop_ends_accepted(std::int32_t tp);
