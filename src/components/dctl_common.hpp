// What the built-in discrete controllers share: reading their record, the
// three ways of refusing it, the timer and ratio-limit tests, the tap step,
// the sub-network flags of the tap changers, and the trace writers.
//
// A controller keeps everything in its slice w of WDCTL (a 1-based view
// here, so the code reads with the slot numbers of the model's own table):
// indices of buses, branches and units are stored as reals, state codes as
// +1, -1, 0 or special times.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/model_blocks.hpp"
#include "core/ftypes.hpp"

namespace dctl {

using W = blocks::Vec1<double>;

// The margin of the timers and tap limits: 0.001 as a single-precision
// constant, widened to double (0.0010000000474974513).
constexpr double margin = static_cast<double>(0.001f);

// A delay T started at t0 has expired at t.
inline bool timer_expired(double t, double t0, double T) { return t - t0 > T - margin; }

// Side of x with respect to the dead band [s - db, s + db], edges inside:
// +1 below (low), -1 above (high), 0 inside.
inline double band_side(double x, double s, double db) {
  if (x < s - db) return 1.0;
  if (x > s + db) return -1.0;
  return 0.0;
}

// The state code of a timed band controller at an update on side s (+1 or
// -1): a change of state starts the timer (start, delay) with the first
// delay, and the update does nothing else. True when the state changed.
inline bool enter_side(double& state, double s, double& start, double& delay, double t, double first_delay) {
  if (state == s) return false;
  state = s;
  start = t;
  delay = first_delay;
  return true;
}

// Index stored as a real: truncated, or rounded to the nearest integer
// (halves away from zero) by the controllers that read it so.
inline std::int32_t index_of(double v) { return static_cast<std::int32_t>(v); }
inline std::int32_t nearest_index(double v) { return static_cast<std::int32_t>(std::lround(v)); }
// The index stored in `slot` (from 1) of the NBW working variables w, 0
// when there is no such slot.
inline std::int32_t index_in(const double* w, std::int32_t NBW, std::int32_t slot) {
  return slot <= NBW ? index_of(w[slot - 1]) : 0;
}

// The current time of the engine.
double now();

// --- The record -------------------------------------------------------------

// The fields after the controller's name, numbered from 1.
class RecordFields {
 public:
  explicit RecordFields(std::span<const fchar<20>> fields) : fields_(fields) {}
  std::int32_t count() const { return static_cast<std::int32_t>(fields_.size()); }
  const fchar<20>& operator[](std::int32_t k) const { return fields_[static_cast<std::size_t>(k - 1)]; }
  // Field k read as one list-directed real (a null item leaves v alone);
  // false when it is not a finite number.
  bool real(std::int32_t k, double& v) const;
  // Fields from .. to into w(first), w(first + 1), ...; the number of the
  // first field that is not a number, 0 when all are.
  std::int32_t reals(std::int32_t from, std::int32_t to, W w, std::int32_t first) const;

 private:
  std::span<const fchar<20>> fields_;
};

// The end of the line that refuses field k for not being a number; the
// controller's own head (its word and name) goes before it.
std::string not_a_number(std::int32_t k, const fchar<20>& field);

// The ways of refusing a record. A stop request: the stop message with the
// definition routine's tag and an empty text, then the detail line on the
// log. An immediate end: the detail line, then the error and end flags, so
// that the start-up ends with its error code rather than the library ending
// the process. A message only: the detail line (the controller stays).
void stop_request(std::string_view tag, std::string_view line);
void immediate_end(std::string_view line);
void message_only(std::string_view line);

// Writes the names of the slots given as (slot, name) pairs.
void name_slots(char* WNAME, std::initializer_list<std::pair<std::int32_t, std::string_view>> names);

// --- Network quantities -----------------------------------------------------

// |V| of bus b from the working voltages, or from the last accepted ones.
double voltage(std::int32_t b);
double accepted_voltage(std::int32_t b);

// --- Tap changers ---------------------------------------------------------------

// The first seven working variables of every tap changer.
enum TapSlot { tap_branch = 1, tap_bus, tap_direction, tap_rmin, tap_rmax, tap_step, tap_half_band };

// The ratio one step up (raise) or down from r, when it stays within
// [rmin - margin, rmax + margin]; r itself when the move is refused.
struct TapMove {
  bool made = false;
  double old_ratio = 0.0, new_ratio = 0.0;
};
TapMove tap_move(double r, bool raise, double step, double rmin, double rmax);

// The first sub-network (1 .. NBSUBNET) whose connection branches hold
// `branch`, 0 when none does.
std::int32_t connection_subnet(std::int32_t branch);

// The two latency flags of sub-network s (left alone when s is 0), kept by
// its tap changers over a pass of the controllers (BEGIN_DCTL_PASS): after
// the pass TAPACTED(s) holds when any tap changer of s that updated moved
// its tap, and INDEADBAND(s) when every one that updated found its quantity
// in its band, whatever their order; a sub-network none of whose tap
// changers updated keeps its flags. A tap changer calls begin_subnet_flags
// once it updates (past its early returns), then flag_in_band or
// flag_tap_acted as the case may be. The tap changers of one sub-network
// share its flags, so the parallel pass runs them on one member.
void begin_subnet_flags(std::int32_t s);
void flag_in_band(std::int32_t s);
void flag_tap_acted(std::int32_t s);

// --- What controllers share -----------------------------------------------------

// What a controller's update writes, or reads where another controller's
// update may write it: the branches, units (machines and injectors by their
// injection number, two-ports), shunts and sub-network flags it acts on or
// looks at, and the end flag for a controller that raises it or reads it.
// Bus voltages are not in it: no controller writes them. The decomposed
// engine's parallel pass runs controllers that share any of it on one
// member, in record order (components/dctl_groups).
class Equipment {
 public:
  enum class Kind : std::int64_t { branch, injection, twoport, shunt, subnet, end_flag };
  void branch(std::int32_t k) { add(Kind::branch, k); }
  void injection(std::int32_t u) { add(Kind::injection, u); }
  void twoport(std::int32_t k) { add(Kind::twoport, k); }
  void shunt(std::int32_t k) { add(Kind::shunt, k); }
  void subnet(std::int32_t s) { add(Kind::subnet, s); }
  void end_flag() { add(Kind::end_flag, 1); }
  // An update that may touch anything (a model of a library, whose code
  // this program cannot read) shares with every controller.
  void anything() { anything_ = true; }

  bool touches_anything() const { return anything_; }
  // One key per item, from 0 for nothing (index 0 stands for none).
  const std::vector<std::int64_t>& keys() const { return keys_; }
  void clear() {
    keys_.clear();
    anything_ = false;
  }

 private:
  void add(Kind kind, std::int32_t i) {
    if (i >= 1) keys_.push_back((static_cast<std::int64_t>(kind) << 32) | i);
  }
  std::vector<std::int64_t> keys_;
  bool anything_ = false;
};

// --- Traces ---------------------------------------------------------------------

// Lines go to the discrete or continuous trace only when that trace is open,
// under the file's lock, all lines of one call together. Through the
// message routine (blank tag; the first line also becomes the last message)
// or written directly: the two ways in which the controllers have always
// written.
enum class Trace { disc, cont };
enum class Via { message, direct };
bool trace_open(Trace which);
void trace(Trace which, Via via, std::initializer_list<std::string_view> lines);
void trace(Trace which, Via via, std::span<const std::string> lines);

}  // namespace dctl
