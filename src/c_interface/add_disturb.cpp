// Disturbances added by an embedding program while a run is paused.
//
// Outside a paused run there is no table a line could go to (the next start
// reads its own disturbance file), and a paused run that can no longer go
// on would never apply one: such a line is refused, never taken and lost.
//
// The table keeps its invariants: times non-decreasing, the STOP line last,
// every line after the current time not yet applied. A line is placed after
// the lines of the same time and before every later one (the STOP line
// included, even at its own time), and the decomposed engine's next event
// time comes down to it.
#include <algorithm>
#include <cmath>
#include <string>

#include "c_interface/c_interface.hpp"
#include "core/fformat.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "events/disturb.hpp"
#include "kalmir.h"
#include "run/kalmir.hpp"

namespace {

constexpr const char* tag = "add_disturb";

// Line i of the table gets t and text; later lines move up by one.
void insert_line(std::int32_t i, double t, const fchar<256>& text) {
  const auto at = static_cast<std::ptrdiff_t>(i);
  // The table is 1-based with an unused slot 0 and may hold spare room.
  TDIST.resize(static_cast<std::size_t>(NBDIST) + 1);
  DISTTEXT.resize(static_cast<std::size_t>(NBDIST) + 1);
  DIST_DONE.resize(static_cast<std::size_t>(NBDIST) + 1);
  TDIST.insert(TDIST.begin() + at, t);
  DISTTEXT.insert(DISTTEXT.begin() + at, text);
  DIST_DONE.insert(DIST_DONE.begin() + at, 0);
  ++NBDIST;
}

int add(double t, const std::string& raw) {
  const fchar<256> text = make_fchar<256>(raw);
  std::string echo = "PyKALMIR: Adding disturbance " + ff::F(t, 15, 6) + " " + std::string(text.trim());
  if (echo.size() > 200) echo.resize(200);
  write_msg(tag, echo);

  if (!SIM_RUNNING || NBDIST < 1) {
    write_msg(tag, "there is no paused run to add the disturbance to");
    return 3;
  }
  if (!paused_run_sound()) {
    write_msg(tag, "a file of the paused run could not be written: the run ends when resumed, and the disturbance "
                   "would never be applied");
    return 3;
  }
  if (NBDIST >= mxdist) {
    write_msg(tag, "more than " + std::to_string(mxdist) + " disturbances");
    return 1;
  }
  // An infinite time would never be reached: a STOP there ends no run.
  if (!std::isfinite(t)) {
    write_msg(tag, "the time of the disturbance is not a finite number");
    return 2;
  }
  if (t < SIMTIME_mp_T_H[3] || t < 0.0) {
    write_msg(tag, "you are trying to add a disturbance in the past");
    return 2;
  }
  const double stop_time = TDIST[NBDIST];
  // A STOP line is told by its first word, as in the disturbance file: a
  // line of more words ends the run as well.
  if (is_stop_entry(text.trim())) {
    // Lines are applied in table order: a STOP moved before a pending line
    // would leave the table out of time order.
    if (NBDIST >= 2 && !DIST_DONE[NBDIST - 1] && t < TDIST[NBDIST - 1]) {
      write_msg(tag, "you are trying to move the STOP time before a pending disturbance");
      return 3;
    }
    TDIST[NBDIST] = t;
    // An earlier end is the next event the engine must stop at.
    TNEXT = std::min(TNEXT, t);
    return 0;
  }
  if (t > stop_time) {
    write_msg(tag, "you are trying to add a disturbance after the STOP time");
    return 3;
  }
  std::int32_t i = 1;
  while (i < NBDIST && !(TDIST[i] > t)) ++i;
  insert_line(i, t, text);
  TNEXT = std::min(TNEXT, t);
  return 0;
}

}  // namespace

extern "C" int add_disturb(double t, const char* text) {
  return c_interface::table_entry(-1, [&] { return add(t, c_interface::text_of(text)); });
}
