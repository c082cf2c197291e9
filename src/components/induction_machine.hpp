// Pieces the two induction-machine injectors share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "components/model_blocks.hpp"
#include "core/fileio.hpp"
#include "core/lapack.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "network/frequency.hpp"

namespace indmach {

// Solves J d = r in place (r becomes d) for the n x n column-major J, which
// is overwritten by its LU factors. A singular J gives non-finite d, which
// the callers' convergence tests reject.
inline void lu_solve(int n, double* J, double* r) {
  int ipiv[16];
  int info = 0;
  const int one = 1;
  dgetrf_(&n, &n, J, &n, ipiv, &info);
  dgetrs_("N", &n, &one, J, &n, ipiv, r, &n, &info, 1);
}

// An initialisation that cannot go on: its line on the log, then the error
// and end flags, so that the start-up ends through its error exit rather
// than the model ending the process.
inline void stop_start_up(const std::string& line) {
  stop_on_log_line("INJ", line);
}

// Mode 1 of both motors: nbx states (iy 1, ix 2, the last the speed), one
// discrete variable, nbdata data and the derived BSH and TM0 named after them.
inline void declare(std::int32_t nbx, std::int32_t nbdata, std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA,
                    std::int32_t& NBPRM, char* PRMNAME, std::int32_t& iypos, std::int32_t& ixpos) {
  NBX = nbx, NBZ = 1, NBDATA = nbdata, NBPRM = 2;
  fchar<10>* names = reinterpret_cast<fchar<10>*>(PRMNAME);
  names[nbdata].assign("BSH");
  names[nbdata + 1].assign("TM0");
  iypos = 1, ixpos = 2;
}

// Mode 2: four common observables and the motor's own fifth.
inline void declare_observables(std::int32_t& NBOBS, char* OBSNAME, std::string_view fifth) {
  NBOBS = 5;
  blocks::write_names(OBSNAME, {"P", "Qmot+comp", "Qmot", "omega", fifth});
}

inline double nominal_speed() { return 2.0 * SETTINGS_mp_PI * FREQUENCY_mp_FNOM; }

// Observables 1 to 4: P and Q drawn by motor and compensation, the motor's
// own Q (bcomp the compensation susceptance on the system base), the speed.
inline void observables(double vx, double vy, double ix, double iy, double bcomp, double wr, double* obs) {
  obs[0] = -blocks::injected_p(vx, vy, ix, iy);
  obs[1] = -blocks::injected_q(vx, vy, ix, iy);
  obs[2] = obs[1] + (vx * vx + vy * vy) * bcomp;
  obs[3] = wr;
}

}  // namespace indmach
