/*
 * Helpers shared by the built-in controllers, acting on the controller tables, the working
 * voltages, the sub-network latency flags and the trace files. Record fields parse into a copy, so
 * a bad field changes nothing. The sub-network flags rely on BEGIN_DCTL_PASS raising the pass
 * number before each pass: the first tap changer of a sub-network in a new pass then resets its
 * flags, and each later one carries the verdict forward. Trace lines of one call are written as
 * one block.
 */
#include "components/dctl_common.hpp"

#include <mutex>
#include <vector>

#include "components/dctl.hpp"
#include "core/fileio.hpp"
#include "core/fformat.hpp"
#include "core/listdirected.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "core/units.hpp"
#include "network/net_topo.hpp"
#include "network/voltage.hpp"

namespace dctl {

double now() { return SIMTIME_mp_T_H[3]; }

bool RecordFields::real(std::int32_t k, double& v) const {
  // Parsing into a copy leaves v as it was when the read fails or gives an infinite or NaN value.
  double r = v;
  if (ld::read_real((*this)[k].view(), r) != 0 || !std::isfinite(r)) return false;
  v = r;
  return true;
}

std::int32_t RecordFields::reals(std::int32_t from, std::int32_t to, W w, std::int32_t first) const {
  // Fields before a bad one are already stored. Example: from 3 to 5 with field 4 bad writes
  // w(first) from field 3, then returns 4.
  for (std::int32_t k = from; k <= to; ++k)
    if (!real(k, w(first + k - from))) return k;
  return 0;
}

std::string not_a_number(std::int32_t k, const fchar<20>& field) {
  return " field " + std::to_string(k) + " is not a number: " + field.str();
}

void stop_request(std::string_view tag, std::string_view line) {
  write_msg_and_stop_detail(tag, line);
}

void immediate_end(std::string_view line) {
  stop_on_log_line("DCTL", line);
}

void message_only(std::string_view line) { write_log_line(line); }

void name_slots(char* WNAME, std::initializer_list<std::pair<std::int32_t, std::string_view>> names) {
  // WNAME is read as packed 10-character names, and slot numbers count from 1.
  fchar<10>* out = reinterpret_cast<fchar<10>*>(WNAME);
  for (const auto& [slot, name] : names) out[slot - 1].assign(name);
}

double voltage(std::int32_t b) { return std::sqrt(VOLTAGE_mp_VX[b] * VOLTAGE_mp_VX[b] + VOLTAGE_mp_VY[b] * VOLTAGE_mp_VY[b]); }

double accepted_voltage(std::int32_t b) {
  return std::sqrt(VOLTAGE_mp_VX_H[b] * VOLTAGE_mp_VX_H[b] + VOLTAGE_mp_VY_H[b] * VOLTAGE_mp_VY_H[b]);
}

TapMove tap_move(double r, bool raise, double step, double rmin, double rmax) {
  TapMove m;
  m.old_ratio = m.new_ratio = r;
  // The limits are widened by margin so that a ratio landing on rmax or rmin up to rounding is
  // still accepted. Example: r 1.09, step 0.01, rmax 1.1 gives 1.1 even if the sum lies just above
  // 1.1.
  if (raise && r + step <= rmax + margin) {
    m.made = true;
    m.new_ratio = r + step;
  } else if (!raise && r - step >= rmin - margin) {
    m.made = true;
    m.new_ratio = r - step;
  }
  return m;
}

std::int32_t connection_subnet(std::int32_t branch) {
  for (std::int32_t i = 1; i <= NET_TOPO_mp_NBSUBNET; ++i)
    for (std::int32_t n = 1; n <= NET_TOPO_mp_NBSUBNETCONN[i]; ++n)
      if (NET_TOPO_mp_SUBNETCONN[i][n] == branch) return i;
  return 0;
}

namespace {

// The pass of the controllers under way, and for each sub-network the pass
// in which a tap changer of it last began to update, and whether every one
// before the present one in this pass found its quantity in its band.
std::uint64_t pass_number = 0;
std::uint64_t flags_pass[mxsubnet + 1] = {};
bool in_band_so_far[mxsubnet + 1] = {};

}  // namespace

void begin_subnet_flags(std::int32_t s) {
  if (s < 1) return;
  // First tap changer of s in this pass: TAPACTED is cleared and the in-band chain starts afresh.
  if (flags_pass[s] != pass_number) {
    flags_pass[s] = pass_number;
    in_band_so_far[s] = true;
    NET_TOPO_mp_TAPACTED[s] = 0;
  } else {
    // A later tap changer reads INDEADBAND as the previous one left it, which is 1 only if every
    // one so far was in band.
    in_band_so_far[s] = NET_TOPO_mp_INDEADBAND[s] != 0;
  }
  // It stays 0 unless this changer reports in band, so one changer out of band keeps it 0 for
  // every later one in the pass.
  NET_TOPO_mp_INDEADBAND[s] = 0;
}

void flag_in_band(std::int32_t s) {
  if (s >= 1) NET_TOPO_mp_INDEADBAND[s] = in_band_so_far[s];
}

void flag_tap_acted(std::int32_t s) {
  if (s >= 1) NET_TOPO_mp_TAPACTED[s] = 1;
}

bool trace_open(Trace which) { return which == Trace::disc ? SETTINGS_mp_DISP_DISC != 0 : SETTINGS_mp_DISP_CONT != 0; }

namespace {

// The controllers build each line in a buffer of this many characters.
constexpr std::size_t line_buffer = 200;

template <class Lines>
void write_lines(Trace which, Via via, const Lines& lines) {
  if (!trace_open(which)) return;
  const std::int32_t unit = which == Trace::disc ? UNITS_mp_DISC : UNITS_mp_OUT;
  if (via == Via::message) {
    std::string block;
    block.reserve(line_buffer * lines.size());
    // Each line is padded to the fixed width, so the block holds n records of line_buffer
    // characters for the message routine.
    for (const auto& l : lines) block += fpad(l, line_buffer);
    const std::int32_t n = static_cast<std::int32_t>(lines.size());
    write_msg(" ", block.data(), &unit, &n, 1, line_buffer);
    return;
  }
  std::mutex& lock = which == Trace::disc ? DISC_FILE_LOCK : OUT_FILE_LOCK;
  std::lock_guard<std::mutex> g(lock);
  // Direct lines longer than line_buffer are cut to that width.
  for (const auto& l : lines) fio::write_line(unit, std::string_view(l).substr(0, line_buffer));
}

}  // namespace

void trace(Trace which, Via via, std::initializer_list<std::string_view> lines) { write_lines(which, via, lines); }
void trace(Trace which, Via via, std::span<const std::string> lines) { write_lines(which, via, lines); }

}  // namespace dctl

void BEGIN_DCTL_PASS() { ++dctl::pass_number; }
