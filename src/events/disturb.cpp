#include "events/disturb.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "core/fileio.hpp"
#include "core/fformat.hpp"
#include "core/listdirected.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "events/chgprm.hpp"
#include "events/event_fields.hpp"
#include "events/observ.hpp"

std::int32_t NBDIST = 0;
std::vector<double> TDIST(1, 0.0);
std::vector<fchar<256>> DISTTEXT(1, make_fchar<256>(""));
std::vector<logical> DIST_DONE(1, 0);
fchar<256> JAC_DUMP_NAME = make_fchar<256>("");
logical JAC_DUMP_REQ = 0;

extern "C" {
double DISTURB_mp_VFAULT_VAL = 0.0;
double DISTURB_mp_VFAULT_BFAULT_VAL = 0.0;
double DISTURB_mp_VFAULT_BFAULT_VAL_PRE = 0.0;
double DISTURB_mp_VFAULT_V_PRE = 0.0;
std::int32_t DISTURB_mp_VFAULT_INJ_NUM = 0;
}

namespace {

constexpr std::size_t line_len = 132;     // characters of a line that count
constexpr std::size_t max_time_len = 130;

void stop(std::string_view detail) {
  write_msg_and_stop_detail("get_disturb", detail);
}

void reset_table() {
  JAC_DUMP_REQ = 0;
  JAC_DUMP_NAME.blank();
  NBDIST = 0;
  // A new run starts from a small table, whatever the last one held.
  TDIST.assign(1, 0.0);
  TDIST.shrink_to_fit();
  DISTTEXT.assign(1, make_fchar<256>(""));
  DISTTEXT.shrink_to_fit();
  DIST_DONE.assign(1, 0);
  DIST_DONE.shrink_to_fit();
  CHGPRM_mp_RESET();
}

// Reads the lines up to the STOP entry; false after a reported error.
bool read_entries(std::int32_t unit) {
  std::string raw;
  while (fio::read_line(unit, raw)) {
    std::string_view line = std::string_view(raw).substr(0, std::min(raw.size(), line_len));
    line = rtrim(ltrim(line));
    if (line.empty() || line.front() == '#' || line.front() == '!') continue;

    const std::size_t m = line.find(' ');
    if (m == std::string_view::npos || m > max_time_len) {
      stop("Disturbance description with less than two fields:");
      fio::write_line(UNITS_mp_LOG, line);
      return false;
    }
    if (NBDIST == mxdist) {
      stop("more than " + std::to_string(mxdist) + " disturbances");
      return false;
    }
    double t = 0.0;
    if (ld::read_number(line.substr(0, m), t) != 0) {
      stop("Disturbance description with invalid time:");
      fio::write_line(UNITS_mp_LOG, line);
      return false;
    }
    if (NBDIST == 0 && t < 0.0) {
      fio::write_line(UNITS_mp_LOG, "First disturbance time is negative; moved to zero.");
      t = 0.0;
    } else if (NBDIST > 0 && t < TDIST[NBDIST]) {
      stop("Successive disturbances do not take place at successive times.");
      return false;
    }
    const std::string_view text = line.substr(m + 1);
    ++NBDIST;
    TDIST.push_back(t);
    DISTTEXT.push_back(make_fchar<256>(text));
    DIST_DONE.push_back(0);
    // Only the STOP event ends the file: names that merely contain the
    // letters (a branch BUSSTOP1) do not.
    if (is_stop_entry(text)) break;
  }
  // A line the file layer refused ended the reading.
  return !SETTINGS_mp_ERROR_FLAG;
}

}  // namespace

bool is_stop_entry(std::string_view text) { return event_keyword(text) == "STOP"; }

void DISTURB_MOD_mp_GET_DISTURB() {
  reset_table();
  const bool ok = read_entries(UNITS_mp_DIST);
  fio::close(UNITS_mp_DIST);
  if (!ok) return;
  if (NBDIST == 0) {
    stop("No disturbance in the specified file");
    return;
  }
  if (!is_stop_entry(DISTTEXT[NBDIST].trim())) {
    stop("No STOP in the disturbance file");
    return;
  }
  // Sizes the observables buffer. Computed in 64 bits: a long run with a
  // short plot step must not wrap to a negative count.
  const double steps = 1.5 * TDIST[NBDIST] / PLOT_STEP;
  OBS_NSTEP_MAX = std::isfinite(steps) && steps < 9.0e18 ? std::llround(steps) : 0;
}

namespace {

template <typename T, typename Item>
void print_columns(const T* a, std::int32_t n, Item item) {
  for (std::int32_t j = 0; j < n; ++j) {
    std::string line;
    for (std::int32_t i = 0; i < n; ++i) line += item(a[j * n + i]);
    fio::write_line(fio::STDOUT_UNIT, line);
  }
}

}  // namespace

void PRINTMATRIX(const double* a, std::int32_t n) { print_columns(a, n, ff::list_real); }
void PRINTINTMATRIX(const std::int32_t* a, std::int32_t n) { print_columns(a, n, ff::list_int); }
