// The observables recorded in a trajectory file and the model libraries, chosen
// by calls instead of the start-up questions and the $BASE_MDL record.
#include <cmath>
#include <mutex>
#include <string>

#include "c_interface/c_interface.hpp"
#include "components/modeling.hpp"
#include "core/held_files.hpp"
#include "core/messages.hpp"
#include "core/run_files.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "events/disturb.hpp"
#include "events/observ.hpp"
#include "kalmir.h"
#include "run/kalmir.hpp"

namespace {

using c_interface::table_entry;
using c_interface::text_of;

// The trajectory asked for by the programming interface replaces an
// earlier file of its name once its header is stored, as the outputs of a
// start do.
held::Files new_trajectory;

std::int32_t open_held(const std::string& name) { return new_trajectory.open(name); }

constexpr std::size_t names_room = mxKALMIRMDLfileno * 256 + (mxKALMIRMDLfileno - 1) + 1;  // 1285 bytes

// A call at a pause that fails says so and leaves the run as it was: the
// stop message it wrote raised the end flag with the error flag, and the
// resumption (continue_simul) lowers both unless the host asked for the end.
// The end flag is lowered at once, so that get_end_simul tells what the
// resumption will do; where a file of the paused run was lost meanwhile the
// resumption ends the run, and the flag stays. The calls come here only with
// the error flag down at their entry: a flag up now is their own failure.
int host_call(int result) {
  if (SIM_RUNNING && SETTINGS_mp_ERROR_FLAG && !END_ASKED_OUTSIDE && paused_run_sound())
    SETTINGS_mp_END_SIMUL = false;
  return result;
}

// The selection the calls began is given up: a paused run goes on without
// a trajectory from here, which the log tells. 1.
int give_up_selection() {
  if (SIM_RUNNING)
    write_log_line("The trajectory chosen at " + c_interface::time_stamp() +
                   " is not created: the run goes on without a trajectory");
  new_trajectory.discard();
  observ_drop();
  return 1;
}

// The file is created, or the selection dropped with it, the run going on
// without a trajectory: 0, or 1.
int create_trajectory() {
  if (observ_create_held_file(open_held) && new_trajectory.commit_reported()) return 0;
  return give_up_selection();
}

}  // namespace

extern "C" {

int initObserv(const char* file) {
  return table_entry(-1, [&] {
    const std::string name = c_interface::word_of(file);
    // A file the run reads or writes (a paused run's own trajectory above
    // all, whose records up to the pause would be lost), or that the last
    // run read or wrote, is refused as the start-up questions refuse it,
    // and nothing changes.
    if (const std::string clash = run_files::refusal_for_output(name); !clash.empty()) {
      write_msg_warning("initObserv", clash);
      return -1;
    }
    // An error reported earlier (a call that failed at this pause, or the
    // last run's) makes the call fail: it fails before anything changes, so
    // that the trajectory the run records goes on.
    if (SETTINGS_mp_ERROR_FLAG) {
      write_msg_warning("initObserv", "an earlier error is still reported: no selection is begun for " + name);
      return 1;
    }
    if (SIM_RUNNING) {
      // A file that cannot be written is refused before the run's own
      // trajectory is touched: the run goes on recording into it.
      if (!observ_file_writable(name)) return host_call(1);
      // The trajectory the run records so far is completed and closed (its
      // buffered steps written) before the new one replaces it, and the new
      // buffer is sized for what is left of the run. Where its steps cannot
      // be stored the run has lost them: it cannot go on, and there is
      // nothing to choose for it.
      if (OBS_FILE_OPEN && OBS_STATUS == 3 && !OBSERV_MOD_mp_WRITE_OBSERV_TOFILE(true)) {
        paused_run_file_lost();
        return 1;
      }
      const double steps = 1.5 * (TDIST[NBDIST] - SIMTIME_mp_T_H[3]) / PLOT_STEP;
      OBS_NSTEP_MAX = std::isfinite(steps) && steps > 0.0 && steps < 9.0e18 ? std::llround(steps) : 0;
    }
    // The file is created by finalObserv, once there is something to record.
    observ_init_held(text_of(file));
    if (SIM_RUNNING && OBS_FILE_OPEN) run_files::claim_output(name, "system trajectory");
    return host_call(SETTINGS_mp_ERROR_FLAG ? 1 : 0);
  });
}

int addObserv(const char* line) {
  return table_entry(-1, [&] {
    {
      const std::lock_guard<std::mutex> g(WARN_FLAG_LOCK);
      WARN_FLAG = 0;
    }
    OBSERV_MOD_mp_ADD_OBSERV(text_of(line));
    return WARN_FLAG ? 1 : 0;
  });
}

int finalObserv(void) {
  return table_entry(-1, [] {
    const bool raised = SETTINGS_mp_ERROR_FLAG;
    // No selection begun by calls (none, or the run's own, which records):
    // the warning, and nothing else changes.
    if (!observ_file_held()) {
      OBSERV_MOD_mp_OBSERV_FIN();
      return raised ? 1 : 0;
    }
    // An error reported earlier makes the call fail: the selection is not
    // completed.
    if (raised) return give_up_selection();
    OBSERV_MOD_mp_OBSERV_FIN();
    // A trajectory asked for with no line accepted records nothing, and one
    // whose buffer cannot be had records nothing either: it is dropped, no
    // file is made, and a paused run goes on without one instead of
    // failing at its next step.
    if (OBS_STATUS != 3) return host_call(give_up_selection());
    // Outside a pause the next start drops the selection: no file is made
    // for it, and none replaced.
    if (!SIM_RUNNING) return SETTINGS_mp_ERROR_FLAG ? 1 : 0;
    return host_call(create_trajectory());
  });
}

int c_load_MDL(const char* path) {
  return table_entry(-1, [&] {
    MODELING_mp_LOAD_MDL(text_of(path));
    return 0;
  });
}

int c_unload_MDL(const char* path) {
  return table_entry(-1, [&] {
    const std::string name = c_interface::word_of(path);
    // The models of a paused run, or of a saved initial state that later
    // starts restore, keep their code.
    if (SIM_RUNNING || BACKUP_DONE) {
      write_msg_warning("unload_MDL", "Can't unload " + name + " while " +
                                          (SIM_RUNNING ? "a run is paused" : "an initial state is saved") +
                                          ": its models may be in use");
      return -1;
    }
    MODELING_mp_UNLOAD_MDL(name);
    return 0;
  });
}

int c_get_MDL_no(void) {
  return table_entry(-1, [] {
    int n = 0;
    for (std::int32_t s = 1; s <= NBMDL; ++s)
      if (!MDLFILE[s].is_blank()) ++n;
    return n;
  });
}

int c_get_MDL_names(int unused, char* buf) {
  (void)unused;
  if (buf == nullptr) return -1;
  c_interface::clear_text(buf, names_room);
  return table_entry(-1, [&] {
    std::string list;
    int n = 0;
    for (std::int32_t s = 1; s <= NBMDL; ++s) {
      if (MDLFILE[s].is_blank()) continue;
      if (n++ > 0) list += '|';
      list += MDLFILE[s].trim();
    }
    c_interface::put_text(buf, names_room, list);
    return n;
  });
}

}  // extern "C"
