// The integrated engine on a case read and initialised, as at the first
// step of a run: states from the histories, island speeds nominal, time 0,
// a restart step of hmin, its Jacobian assembled and factorised.
#pragma once

#include <cstdint>

#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "integrated/integrated_engine.hpp"
#include "network/frequency.hpp"
#include "network/sparse_solvers.hpp"

namespace benchsupport {

// False when the factorisation failed.
inline bool start_integrated_engine(integrated::Engine& engine) {
  engine = integrated::Engine{};
  integrated::allocate(engine);
  integrated::SIMUL_INTEGRATED_ip_ASSOCIATE_JACOBIAN_POINTERS(engine);
  integrated::load_accepted_states(engine);
  set_omegacoi(1.0);
  SIMTIME_mp_T_H[1] = SIMTIME_mp_T_H[2] = SIMTIME_mp_T_H[3] = 0.0;
  engine.H_PREV = TSTEP = hmin;
  engine.NSTEP_RESTART = 1;
  integrated::set_formula_coefficients(engine);
  integrated::start_step(engine);
  integrated::assemble_jacobian(engine, SIMTIME_mp_T_H[3]);
  std::int32_t ierr = 0;
  SPARSE_SOLVERS_mp_FAC_JACOB(0, ierr);
  return ierr == 0;
}

}  // namespace benchsupport
