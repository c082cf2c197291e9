// The injector services of the engines: model residuals, the discretised
// residual and its time-discretisation Jacobian term, the forward-difference
// Jacobians with respect to the injector's states and its bus voltage, and
// the discrete update. Called concurrently for different injectors: they
// write only their arguments and their stack vectors.
#include "components/component_numerics.hpp"
#include "components/inj.hpp"
#include "components/inj_model.hpp"
#include "components/udim.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/net_topo.hpp"

namespace {

compnum::Pools inj_pools() {
  return {EQTYPINJ, EQTCINJ, {nullptr, XINJ_H[1], XINJ_H[2], XINJ_H[3]}, {nullptr, FINJ_H[1], FINJ_H[2], FINJ_H[3]}};
}

}  // namespace

void EVAL_F_INJ(std::int32_t inj, double t, std::int32_t bus, double vx, double vy, const double* x, double* f) {
  // Mode 4 must not write x: the model receives the caller's states as they are.
  EVAL_F_INJ_MODEL(inj, INJMODEL[inj], UDIM_mp_INJNAME[inj], t, bus, vx, vy, omegacoi(ISLAND_mp_ISL[bus]),
                   &UDIM_mp_PRMINJ[UDIM_mp_ADPRMINJ[inj]], const_cast<double*>(x), &ZINJ[ADZINJ[inj]], f,
                   bus_base(bus));
}

void ALG_F_INJ(std::int32_t inj, const double& h, const double& a0, const double* b, const double* a, const double* x,
               double* f) {
  compnum::alg_f(inj_pools(), UDIM_mp_ADXINJ[inj], inj_block_size(inj), h, a0, b, a, x, f);
}

void ALG_A_INJ(std::int32_t inj, const double& h, const double& a0, std::int32_t, std::int32_t ld, double* A) {
  compnum::alg_a(inj_pools(), UDIM_mp_ADXINJ[inj], inj_block_size(inj), h, a0, ld, A);
}

void EVAL_A_INJ(std::int32_t inj, double t, std::int32_t bus, double vx, double vy, const double* x, std::int32_t n,
                std::int32_t ld, double* A) {
  compnum::state_jacobian(
      n, x, [&](const double* w, double* f) { EVAL_F_INJ(inj, t, bus, vx, vy, w, f); }, ld, A);
}

void EVAL_B_INJ(std::int32_t inj, double t, std::int32_t bus, double vx, double vy, const double* x, double* B1,
                double* B2) {
  const std::int32_t n = inj_block_size(inj);
  compnum::Work f0(n), f1(n);
  EVAL_F_INJ(inj, t, bus, vx, vy, x, f0.data());
  const double dx = compnum::fd_step(vx);
  EVAL_F_INJ(inj, t, bus, vx + dx, vy, x, f1.data());
  for (std::int32_t i = 0; i < n; ++i) B1[i] = (f1[i] - f0[i]) / dx;
  const double dy = compnum::fd_step(vy);
  EVAL_F_INJ(inj, t, bus, vx, vy + dy, x, f1.data());
  for (std::int32_t i = 0; i < n; ++i) B2[i] = (f1[i] - f0[i]) / dy;
}

void UPD_Z_INJ(std::int32_t inj, double t, std::int32_t bus, double vx, double vy, const double* x) {
  const std::int32_t s = UDIM_mp_ADXINJ[inj];
  UPD_Z_INJ_MODEL(inj, INJMODEL[inj], UDIM_mp_INJNAME[inj], t, bus, vx, vy, omegacoi(ISLAND_mp_ISL[bus]),
                  &UDIM_mp_PRMINJ[UDIM_mp_ADPRMINJ[inj]], const_cast<double*>(x), &ZINJ[ADZINJ[inj]], &EQTYPINJ[s],
                  &EQTCINJ[s], bus_base(bus));
}
