// Run control of an embedding program: pause, resume, Jacobian dump, saving
// the initial state, ending a run, time and base, and the messages.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "c_interface/c_interface.hpp"
#include "core/fformat.hpp"
#include "core/messages.hpp"
#include "core/readline.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "events/disturb.hpp"
#include "kalmir.h"
#include "run/kalmir.hpp"

namespace c_interface {

std::string text_of(const char* s) { return READLINE_UTILITY_mp_C_TO_F_STRING(s); }

std::string word_of(const char* s) { return std::string(rtrim(text_of(s))); }

void put_text(char* buf, std::size_t room, std::string_view s) {
  if (buf == nullptr || room == 0) return;
  s = rtrim(s);
  const std::size_t n = s.size() < room - 1 ? s.size() : room - 1;
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
}

std::string time_stamp() { return time_head(SIMTIME_mp_T_H[3]); }

}  // namespace c_interface

namespace {

using c_interface::table_entry;

constexpr double refused_real = std::numeric_limits<double>::quiet_NaN();

// Resumes the paused run; -1 when no run is paused (a console run from the
// host's own command line and standard input is never started from here).
//
// An error reported during the pause raised the end flag with the error
// flag. A call of the host that failed has said so to the host and left the
// run as it was: both flags are lowered, and the run ends only where the
// host asked for its end (set_end_simul). An error of the run itself during
// the pause (a file of the run that could not be written) is not forgotten
// with the flag: the resumption finds it and ends the run as an error.
int resume(bool dump_jacobian) {
  const entry_guard::RunLock lock;
  if (!lock.granted()) return -1;
  try {
    if (!SIM_RUNNING) {
      write_msg(dump_jacobian ? "get_Jac" : "continue_simul", "there is no paused run to resume");
      return -1;
    }
    if (dump_jacobian) {
      JAC_DUMP_NAME = "py";
      JAC_DUMP_REQ = 1;
      JAC_REFRESH = 1;
    }
    if (SETTINGS_mp_ERROR_FLAG) {
      SETTINGS_mp_ERROR_FLAG = false;
      if (!END_ASKED_OUTSIDE) SETTINGS_mp_END_SIMUL = false;
    }
    // The engine is not running: a plain update of the pause time.
    if (dump_jacobian) PAUSE_TIME.store(PAUSE_TIME.load() + 0.001);
  } catch (...) {
    return -1;
  }
  return kalmir_guarded(nullptr, nullptr);
}

}  // namespace

extern "C" {

int set_pause_time(double t) {
  // The engines compare times with it: NaN or an infinity would spoil the
  // run's next step or its time.
  if (!std::isfinite(t)) return -1;
  PAUSE_TIME.store(t);
  return 0;
}

int continue_simul(void) { return resume(false); }

int get_Jac(void) { return resume(true); }

int set_to_backup(void) {
  return table_entry(-1, [] {
    BACKUP_REQ = 1;
    return 0;
  });
}

int set_end_simul(void) {
  END_ASKED_OUTSIDE = true;
  SETTINGS_mp_END_SIMUL = true;
  return 0;
}

int get_end_simul(void) { return SETTINGS_mp_END_SIMUL ? 1 : 0; }

double get_sim_time(void) {
  return table_entry(refused_real, [] { return SIMTIME_mp_T_H[3]; });
}

double get_huge_double(void) { return DBL_MAX; }

double get_mva_base(void) {
  return table_entry(refused_real, [] { return SBASE; });
}

int send_msg_to_output(const char* text) {
  return table_entry(-1, [&] {
    write_msg("send_msg_to_output", c_interface::text_of(text));
    return 0;
  });
}

int get_last_err_log(char* buf) {
  if (buf == nullptr) return -1;
  c_interface::clear_text(buf, 1025);
  return table_entry(-1, [&] {
    const std::lock_guard<std::mutex> g(ERR_LOG_LOCK);
    c_interface::put_text(buf, 1025, ERR_LOG.view());
    return 0;
  });
}

}  // extern "C"
