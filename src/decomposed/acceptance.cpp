// The acceptance stage of a pass of the decomposed engine: after a
// converged Newton iteration the discrete variables are updated and the
// step is repeated for discrete changes, retried at the minimum step after
// a limit cycle or a floating-point exception, ended, or accepted.
//
// A floating-point exception of any thread (gathered at the end of every
// parallel region) or an error a kernel reported during the pass counts as
// a numerical exception here: it is never accepted, and takes precedence
// over a repetition. A stop message (write_msg_and_stop: a failed write, a
// model's stop) is no numerical exception: its error flag is kept, and the
// run ends as an error.
#include <algorithm>
#include <cmath>
#include <string>

#include <omp.h>

#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "core/units.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/engine_support.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "network/connectivity.hpp"
#include "network/frequency.hpp"

using namespace decomp;

namespace {


std::int32_t changes() { return NBZCHG_EXC + NBZCHG_TOR + NBZCHG_INJ + NBZCHG_TWOP; }

std::string counts_by_kind() {
  return ff::I(NBZCHG_EXC, 4) + " EXC " + ff::I(NBZCHG_TOR, 4) + " TOR " + ff::I(NBZCHG_INJ, 4) + " INJ " +
         ff::I(NBZCHG_TWOP, 4) + " TWOP)";
}

// " z changes applied  (" and the counts by kind, after 25 blanks.
std::string changes_line() { return ff::X(25) + ff::I(changes(), 5) + " z changes applied  (" + counts_by_kind(); }

void disc_line(const std::string& line) {
  if (SETTINGS_mp_DISP_DISC) write_msg("", line, UNITS_mp_DISC);
}

}  // namespace

// The same step again from the last accepted point, at the minimum step
// and with every Jacobian refreshed; the interval now ends half the failed
// step (at least hmin) after its start.
void discrete_stage_retry() {
  const bool exception = SETTINGS_mp_ERROR_FLAG;
  REDO_STEP = 1;
  Z_CHANGED = 0;
  NSTEP_RESTART = 1;
  SIMTIME_mp_T_H[3] = SIMTIME_mp_T_H[2];
  TNEXT = SIMTIME_mp_T_H[2] + std::max(0.5 * TSTEP, hmin);
  std::fill(INJACTIVE.begin() + 1, INJACTIVE.end(), 1);
  std::fill(SUBNETACTIVE.begin(), SUBNETACTIVE.end(), 1);
  PAR_RESTORE_ALL();
  const double t = SIMTIME_mp_T_H[3];
  const auto start = [t] { return time_head(t) + " +" + ff::F(TSTEP, 7, 4) + " : "; };
  if (exception) {
    const std::string what = " Numerical exception was raised, retrying with minimum time-step and full Jacobian update";
    write_log_line(time_head(t + TSTEP) + what);
    trace_line(start() + what.substr(1));
    disc_line(time_head(t + TSTEP) + what);
    HRESET = 1;
  } else {
    // A limit cycle is no error: its lines cost nothing without the traces.
    if (SETTINGS_mp_DISP_CONT) trace_line(start() + "Limit cycle detected     (" + counts_by_kind());
    if (SETTINGS_mp_DISP_DISC) disc_line(time_head(t + TSTEP) + " Limit cycle detected          (" + counts_by_kind());
  }
  JAC_REFRESH = 1;
  SETTINGS_mp_ERROR_FLAG = false;
  forget_numerical_failures();
}

namespace {

void stop_on_exception() {
  const double t = SIMTIME_mp_T_H[3];
  const std::string what = " Numerical exception was raised with smallest possible time-step. Exiting...";
  write_log_line(time_head(t + TSTEP) + what);
  trace_line(time_head(t) + " +" + ff::F(TSTEP, 7, 4) + " :" + what);
  disc_line(time_head(t + TSTEP) + what);
  SETTINGS_mp_END_SIMUL = true;
}

// Whether the raised error flag is a stop message's, which ends the run as
// an error, rather than a numerical failure's, which is retried. A stop
// raises the end flag with the error flag; a numerical failure raises the
// error flag alone. Both flags up after a numerical failure as well: the
// end flag is the quit signal's or the embedding program's when one of them
// asked for the end (the run ends by it, as a run stopped early), or the
// failure at the minimum step's (which ends as an error below); otherwise
// it is taken for a stop's (a lost write never passes for a success).
bool stopped_by_error(bool numerical) {
  if (!SETTINGS_mp_ERROR_FLAG || !SETTINGS_mp_END_SIMUL) return false;
  return !numerical || (quit_requests.load() == 0 && !END_ASKED_OUTSIDE.load() && TSTEP > hmin);
}

}  // namespace

void acceptance_stage() {
  // The island speeds from the speeds just solved (the machines are units
  // 1 .. NBSYNC). Column 3 of the state histories still holds the previous
  // accepted step here, so the shared update would hand the next step
  // speeds two steps old, one step older than the integrated scheme's.
  update_omegacoi_from(XCOMP.data(), ADXCOMP.data());
  double mark = DISP_PROF ? omp_get_wtime() : 0.0;
  take_discrete_copies();
  NBZCHG_EXC = NBZCHG_TOR = NBZCHG_INJ = NBZCHG_TWOP = 0;
  Z_CHANGED = 0;
  std::fill(BUSJACUPD.begin(), BUSJACUPD.end(), 0);
  SIMUL_DECOMPOSED_ip_UPD_Z_VARIABLES();
  if (DISP_PROF) {
    PROF_TIME[7] += omp_get_wtime() - mark;
    mark = omp_get_wtime();
  }
  const bool exceptions = take_fp_exceptions();
  if (exceptions) SETTINGS_mp_ERROR_FLAG = true;
  // The step tail ends the run on the error flag, with the error status.
  if (stopped_by_error(exceptions || numerical_failure_seen())) return;

  if (Z_CHANGED && !SETTINGS_mp_ERROR_FLAG) {
    repeat_for_discrete_changes();
  } else if (changes() > 0 || SETTINGS_mp_ERROR_FLAG) {
    if (TSTEP > hmin) {
      discrete_stage_retry();
    } else if (SETTINGS_mp_ERROR_FLAG) {
      stop_on_exception();
    } else {
      if (SETTINGS_mp_DISP_DISC || SETTINGS_mp_DISP_CONT) {
        const std::string accepted = ff::X(25) + "Limit cycle detected with minimum time step. Solution accepted.";
        disc_line(changes_line());
        disc_line(accepted);
        trace_line(changes_line());
        trace_line(accepted);
      }
    }
  }
  if (DISP_PROF) PROF_TIME[11] += omp_get_wtime() - mark;
}

void repeat_for_discrete_changes() {
  SIMTIME_mp_T_H[3] = SIMTIME_mp_T_H[2];
  PAR_RESTORE_PRM_SOLUTION();
  if (SETTINGS_mp_DISP_CONT) trace_line(changes_line());
}

void accepted_step_bookkeeping() {
  ++NBSTEP_ACC;
  if (TSTEP != TSTEP_PREV || std::isnan(TSTEP) || std::isnan(TSTEP_PREV)) JAC_REFRESH = 1;
  TOT_NETJAC += NBNETFACT;
  TOT_SUBJAC += NBSUBFACT;
  TOT_NETSOL += NBNETSOLVE;
  TOT_SUBSOL += NBSUBSOLVE;
  TOT_INJJAC += NBINJJAC;
  TOT_INJSOL += NBINJSOLVE;
  TOT_INJEVAL += NBRESEVAL;
  TSTEP_PREV = TSTEP;
}
