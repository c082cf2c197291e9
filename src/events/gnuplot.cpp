/*
 * Collects run-time curves from prompted answers, writes their values to a data file at each call
 * of write_curve_line, and drives a plotting program through a pipe. Setup fills the 1-based
 * CURVE_* tables and CURVE_COL, the first data column of each curve, and claims the output files.
 * write_curve_line writes one line in that column layout. CALL_GNUPLOT writes the plot script on
 * its first call after setup and then asks the program to reload it. Every pipe write runs with
 * SIGPIPE held back, and the first failed write closes the pipe, after which sends do nothing.
 */
#include "events/gnuplot.hpp"

#include <pthread.h>

#include <cmath>
#include <csignal>
#include <cstdarg>
#include <ctime>
#include <string>
#include <vector>

#include "components/inj.hpp"
#include "components/inj_model.hpp"
#include "components/model_dispatch.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/twop_model.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/messages.hpp"
#include "core/prompts.hpp"
#include "core/run_files.hpp"
#include "core/search.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "events/disturb.hpp"
#include "events/flows.hpp"
#include "events/list_words.hpp"
#include "network/bus.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/net_topo.hpp"
#include "network/voltage.hpp"

// The number of curves kept so far; slots 1..NBCURVE of the CURVE_ tables are the valid ones.
std::int32_t NBCURVE = 0;
fchar<3> CURVE_TYPE[mxruntimeobs + 1];
fchar<20> CURVE_NAME[mxruntimeobs + 1];
fchar<20> CURVE_OBS[mxruntimeobs + 1];
fchar<256> CURVE_LABEL[mxruntimeobs + 1];
std::int32_t CURVE_IDX[mxruntimeobs + 1];
std::int32_t CURVE_OBSIDX[mxruntimeobs + 1];
// This table has one slot more than the others because a curve k up to mxruntimeobs sets
// CURVE_COL[k + 1].
std::int32_t CURVE_COL[mxruntimeobs + 2];
// Set by a successful setup and cleared once the script has been written, so the script is written
// once per setup.
logical DISPLAY_ON = 0;
// Null while no plotting program is open; every send then returns at once.
std::FILE* GNUPLOT_PIPE = nullptr;

namespace {

constexpr const char* tag = "setup_runtime_observables";
constexpr const char* prefix = "Curve to display during simulation : ";
constexpr const char* data_file = "temp_display.cur";
constexpr const char* script_file = "temp_display.plt";
constexpr const char* picture_file = "temp.png";

void log_line(std::string_view text = {}) { fio::write_line(UNITS_mp_LOG, text); }

// For the lifetime of the object, a write to a pipe whose reader has gone
// (a plotting program that is missing or has exited) fails with EPIPE
// instead of ending the process: SIGPIPE is blocked in this thread, and one
// that the writes raised is taken back before it is unblocked. The
// process's disposition of the signal, an embedding program's own, is never
// changed.
class PipeSignalHeld {
 public:
  // Blocks SIGPIPE in this thread, keeps the old mask, and notes whether a SIGPIPE was already
  // pending, so that the destructor takes back only a signal raised in the meantime.
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    was_pending_ = pending();
  }
  ~PipeSignalHeld() {
    if (!was_pending_ && pending()) {
      // With a zero timeout, sigtimedwait takes the pending signal or returns at once; it never
      // waits.
      const timespec now{0, 0};
      (void)sigtimedwait(&pipe_, nullptr, &now);
    }
    // Restores the exact previous mask, so a thread that had already blocked SIGPIPE keeps it
    // blocked.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  static bool pending() {
    sigset_t set;
    sigpending(&set);
    return sigismember(&set, SIGPIPE) == 1;
  }
  sigset_t pipe_{}, previous_{};
  bool was_pending_ = false;
};

// True when type equals a, or equals b when b is given; an empty b matches nothing.
bool is(const fchar<3>& type, std::string_view a, std::string_view b = {}) {
  return type == a || (!b.empty() && type == b);
}

// Data columns of a curve of `type`; 0 for a type that is not one.
int columns_of(const fchar<3>& type) {
  // LAT, o-d and P-d write two values per line (a power and a latency flag, or two machine
  // values); every other type writes one.
  if (is(type, "LAT", "lat") || is(type, "o-d") || is(type, "P-d")) return 2;
  for (auto [a, b] : {std::pair{"BV", "bv"}, {"MS", "ms"}, {"COI", "coi"}, {"BPE", "bpe"}, {"BQE", "bqe"},
                      {"BPO", "bpo"}, {"BQO", "bqo"}, {"ON", "on"}, {"TO", "to"}, {"RT", ""}, {"SOL", ""}})
    if (is(type, a, b)) return 1;
  return 0;
}

// Machine by name, else an "inf_bus" injector as injection NBSYNC + i.
std::int32_t machine_or_infinite_bus(std::string_view name) {
  // Machines are searched first. An inf_bus injector i is numbered after all machines, so with
  // NBSYNC = 5, injector 2 gives 7.
  if (const std::int32_t m = searm(name); m != 0) return m;
  const std::int32_t i = SEARCH_MOD_mp_SEARI(name);
  return i != 0 && INJMODEL[i] == "inf_bus" ? SYNC_mp_NBSYNC + i : 0;
}

std::int32_t find_observable(const std::vector<fchar<10>>& names, std::string_view obs) {
  // Only the first 10 characters of the word are compared. The result is the 1-based position in
  // names, or 0 when the word is absent.
  const fchar<10> wanted = make_fchar<10>(obs.substr(0, std::min<std::size_t>(obs.size(), 10)));
  for (std::size_t j = 0; j < names.size(); ++j)
    if (names[j] == wanted) return static_cast<std::int32_t>(j) + 1;
  return 0;
}

// Resolves curve k from its type, name and observable word; false (with
// the message given) when it is dropped.
bool resolve(std::int32_t k, const std::string& answer, const std::string& obs_word) {
  const fchar<3>& type = CURVE_TYPE[k];
  const std::string name = CURVE_NAME[k].str();
  auto unknown = [&](std::string_view what, std::string_view who) {
    write_msg(tag, std::string(prefix) + std::string(what) + std::string(who));
    return false;
  };
  std::int32_t idx = 0;
  if (is(type, "BV", "bv")) {
    // The bus name is looked up on at most its first 18 characters.
    if ((idx = searn(name.substr(0, std::min<std::size_t>(name.size(), 18)))) == 0) return unknown("unknown bus ", name);
  } else if (is(type, "MS", "ms") || is(type, "COI", "coi")) {
    if ((idx = machine_or_infinite_bus(name)) == 0) return unknown("unknown machine ", name);
  } else if (is(type, "o-d") || is(type, "P-d")) {
    if ((idx = searm(name)) == 0) return unknown("unknown machine ", name);
  } else if (is(type, "BPE", "bpe") || is(type, "BQE", "bqe") || is(type, "BPO", "bpo") || is(type, "BQO", "bqo")) {
    if ((idx = searb(name)) == 0) return unknown("unknown branch ", name);
  } else if (is(type, "ON", "on")) {
    if ((idx = SEARCH_MOD_mp_SEARI(name)) == 0) return unknown("unknown injector ", name);
    if (rtrim(obs_word).empty()) return unknown("missing Observable of injector ", name);
    std::int32_t n = 0;
    std::vector<fchar<10>> names;
    // The model lists its observable names. Their 1-based position is kept in CURVE_OBSIDX, and
    // write_curve_line later uses it to pick the value out of the model's evaluated observables.
    DEF_OBS_INJ_MODEL(idx, INJMODEL[idx], INJ_mp_BUS_INJ[SYNC_mp_NBSYNC + idx], n, names);
    if ((CURVE_OBSIDX[k] = find_observable(names, obs_word)) == 0) return unknown("unknown Observable of injector ", name);
    CURVE_OBS[k].assign(obs_word);
  } else if (is(type, "TO", "to")) {
    if ((idx = seart(name)) == 0) return unknown("unknown TWOP ", name);
    if (rtrim(obs_word).empty()) return unknown("missing Observable of TWOP ", name);
    std::int32_t n = 0;
    std::vector<fchar<10>> names;
    TwopEnds ends;
    ends.bus1 = TWOPORIG[idx], ends.bus2 = TWOPEXTR[idx];
    DEF_OBS_TWOP_MODEL(idx, TWOPMODEL[idx], ends, n, names);
    if ((CURVE_OBSIDX[k] = find_observable(names, obs_word)) == 0) return unknown("unknown Observable of TWOP ", name);
    CURVE_OBS[k].assign(obs_word);
  } else if (is(type, "LAT", "lat")) {
    // In the IN scheme a note is logged, but the curve is still kept.
    if (SCHEME == "IN") {
      log_line();
      log_line("**Curve to display during simulation : latency not available in Integrated mode: " +
               std::string(rtrim(answer)) + "**");
    }
    // The lookup order is machine, then injector, then subnet. Injections are numbered after the
    // machines and subnets after all injections, so with NBSYNC = 5 and NBINJ = 3, subnet 0 gives
    // 8.
    if (const std::int32_t m = searm(name); m != 0) {
      idx = m;
    } else if (const std::int32_t i = SEARCH_MOD_mp_SEARI(name); i != 0) {
      idx = SYNC_mp_NBSYNC + i;
    } else if (const std::int32_t s = searsubnet(name); s >= 0) {
      idx = SYNC_mp_NBSYNC + UDIM_mp_NBINJ + s;
    } else {
      return unknown("unknown machine or injector or subnet", name);
    }
  } else {
    // Only RT and SOL reach this branch; they name no equipment and keep index 0.
    log_line();
    log_line("**Special Display**");
  }
  CURVE_IDX[k] = idx;
  return true;
}

// ---- the plot script ---------------------------------------------------------

// The pieces of a label: quoted text up to its closing quote (the rest of
// the label when it has none), or text up to the next '/'.
std::vector<std::string> label_pieces(std::string_view label) {
  std::vector<std::string> pieces;
  std::size_t i = 0;
  // The loop stops once only blanks remain. For example, set key left/set yrange [0:2] gives two
  // pieces, each written as its own script line; a quoted piece may hold a slash.
  while (!rtrim(label.substr(std::min(i, label.size()))).empty()) {
    while (i < label.size() && (label[i] == ' ' || label[i] == '\t')) ++i;
    if (label[i] == '"' || label[i] == '\'') {
      const std::size_t close = label.find(label[i], i + 1);
      const std::size_t end = close == std::string_view::npos ? label.size() : close;
      pieces.emplace_back(rtrim(label.substr(i + 1, end - i - 1)));
      i = end + 1;
    } else {
      const std::size_t slash = label.find('/', i);
      const std::size_t end = slash == std::string_view::npos ? label.size() : slash;
      pieces.emplace_back(rtrim(label.substr(i, end - i)));
      i = end + 1;
    }
  }
  return pieces;
}

void write_script() {
  // Replace rewrites the script on each call. If the file cannot be opened, only a warning is
  // given, and CALL_GNUPLOT still tells the program to load it.
  const std::int32_t u = fio::open(script_file, fio::Status::Replace, fio::Action::Write);
  if (u == 0) {
    write_msg_warning("call_gnuplot", "Error opening file temp_display.plt for runtime observables");
    return;
  }
  auto out = [u](const std::string& s) { fio::write_line(u, s); };
  out("reset");
  if (GP_MODE == "png") {
    out("set term pngcairo");
    out("set output 'temp.png'");
  } else {
    // The interactive terminal of this platform that needs no display: the
    // curves are drawn as text on the plotting program's output.
    out("set terminal dumb");
  }
  out("set style data lines");
  out("set xtics");
  out("set border");
  out("set grid");
  // One plot row per curve, in curve order.
  out("set multiplot layout " + ff::I(NBCURVE, 2) + ",1 rowsfirst ");
  // Time curves span 0 to the time of the last table entry (the STOP entry after a complete read),
  // or 0 when the table is empty.
  const double tstop = NBDIST >= 1 && static_cast<std::size_t>(NBDIST) < TDIST.size() ? TDIST[NBDIST] : 0.0;
  for (std::int32_t k = 1; k <= NBCURVE; ++k) {
    const fchar<3>& type = CURVE_TYPE[k];
    // c is the curve's first data column and c1 its second, which only LAT and the phase-plane
    // curves use.
    const std::string c = ff::I(CURVE_COL[k], 2), c1 = ff::I(CURVE_COL[k] + 1, 2);
    const std::string name = CURVE_NAME[k].str(), obs = CURVE_OBS[k].str();
    const bool phase_plane = is(type, "o-d") || is(type, "P-d");
    // Phase-plane curves plot one value against another, so they set no time range.
    if (!phase_plane) out("set xrange [0 : " + ff::F(tstop, 12, 3) + " ]");
    const std::string against_time = "plot 'temp_display.cur' using 1:" + c + " notitle";
    std::string plot = against_time;
    if (is(type, "RT")) {
      out("set title 'Simulated VS Real time'");
      out("set ylabel 'elapsed time (s)'");
      out("set xlabel 'simulation time (s)'");
      // Plots elapsed time against simulated time, with column 1 against itself as the y = t
      // reference line.
      plot = "plot 'temp_display.cur' using 1:" + c + " notitle, 'temp_display.cur' using 1:1 notitle";
    } else if (is(type, "LAT", "lat")) {
      out("set ylabel 'S (MVA)'");
      out("set xlabel 't (s)'");
      out("set cbrange [0:1]");
      out("set palette defined (0 '#0000FF', 1 '#FF0000')");
      out("unset colorbox");
      out("set title 'Equipment: " + name + " (Obs. time window=" + ff::F(LAT_TCONST, 8, 3) + " s)'");
      // Column c holds the power and column c1 the 0/1 latency flag, which sets the line colour
      // through the palette over [0:1].
      plot = "plot 'temp_display.cur' using 1:" + c + ":" + c1 + " with lines palette notitle";
    } else if (phase_plane) {
      out(is(type, "P-d") ? "set ylabel 'P (MW)'" : "set ylabel 'omega (pu)'");
      out("set xlabel 'delta (pu)'");
      // The second column goes on the horizontal axis, labelled delta, and the first on the
      // vertical axis.
      plot = "plot 'temp_display.cur' using " + c1 + ":" + c + " notitle";
    } else if (is(type, "SOL")) {
      out("set title 'Solutions VS time'");
      out("set ylabel 'nb. of inj. solutions'");
      out("set xlabel 't (s)'");
    } else if (is(type, "BV", "bv")) {
      out("set xlabel 't (s)'");
      out("set ylabel 'V (pu)'");
      out("set title 'BUS " + name);
    } else if (is(type, "BPE", "bpe") || is(type, "BPO", "bpo")) {
      out("set xlabel 't (s)'");
      out("set ylabel 'P (MW)'");
      out("set title 'BRANCH " + name);
    } else if (is(type, "BQE", "bqe") || is(type, "BQO", "bqo")) {
      out("set xlabel 't (s)'");
      out("set ylabel 'Q (MVAr)'");
      out("set title 'BRANCH " + name);
    } else if (is(type, "MS", "ms") || is(type, "COI", "coi")) {
      out("set xlabel 't (s)'");
      out("set ylabel 'Omega (pu)'");
      out("set title 'Machine " + name);
    } else if (is(type, "ON", "on")) {
      out("set xlabel 't (s)'");
      out("set ylabel ''");
      out("set title 'Injector " + name + " Observable " + obs);
    } else if (is(type, "TO", "to")) {
      out("set xlabel '" + std::string(65, ' ') + "t (s)'");
      out("set ylabel '" + obs + "'");
      out("set title 'TWOP " + name + " Observable " + obs);
    }
    // Label pieces come after the type's own settings and before the plot line, so they can change
    // those settings.
    for (const std::string& piece : label_pieces(CURVE_LABEL[k].view())) out(piece);
    out(plot);
  }
  out("unset multiplot");
  fio::flush(u);
  fio::close(u);
}

// Limits the pipe-failure warning to one per opened pipe; gnuplot_open clears it.
bool curves_off_reported = false;

}  // namespace

void KALMIR_ip_SETUP_RUNTIME_OBSERVABLES() {
  // Every slot, including slot 0, is cleared before prompting. Each curve's first column starts at
  // 2 because column 1 of a data line is the time.
  NBCURVE = 0;
  for (std::int32_t k = 0; k <= mxruntimeobs; ++k) {
    CURVE_IDX[k] = CURVE_OBSIDX[k] = 0;
    CURVE_NAME[k].assign("");
    CURVE_OBS[k].assign("");
    CURVE_TYPE[k].assign("");
    CURVE_LABEL[k].assign("");
  }
  for (std::int32_t& c : CURVE_COL) c = 2;
  DISPLAY_ON = 0;

  for (;;) {
    std::string answer;
    if (UNITS_mp_DI) log_line();
    // A failed read stops the setup; a blank answer ends the list.
    if (!take_optional_answer("Output nb. " + ff::I(NBCURVE + 1, 2) + " to display [press enter to stop] : ",
                              answer)) {
      write_msg_and_stop(tag, "Error reading name of display output");
      return;
    }
    if (is_blank(answer)) break;
    const std::int32_t k = ++NBCURVE;
    // NBCURVE is pulled back to the limit before stopping, so it never counts a slot beyond the
    // tables.
    if (k > mxruntimeobs) {
      NBCURVE = mxruntimeobs;
      write_msg_and_stop(tag, "You have declared more observables than allowed. Increase mxruntimeobs.");
      return;
    }
    CURVE_LABEL[k].assign("");
    // Text after the first slash is the curve's label: for BV B1/set yrange [0.8:1.2], the answer
    // becomes BV B1 and the label becomes set yrange [0.8:1.2].
    if (const std::size_t slash = answer.find('/'); slash != std::string::npos) {
      CURVE_LABEL[k].assign(std::string_view(answer).substr(slash + 1));
      answer.resize(slash);
    }
    // At most three words are taken: type, name and observable. The type and name are cut to their
    // field widths.
    const std::vector<std::string> words = list_directed_words(answer, 3);
    const std::string type = words.empty() ? std::string() : words[0];
    CURVE_TYPE[k].assign(type.substr(0, std::min<std::size_t>(type.size(), 3)));
    CURVE_NAME[k].assign(words.size() > 1 ? std::string_view(words[1]).substr(0, std::min<std::size_t>(words[1].size(), 20))
                                          : std::string_view());
    // An answer starting with # is a comment; its slot is given back and reused by the next
    // answer.
    if (!type.empty() && type.front() == '#') {
      NBCURVE = k - 1;
      continue;
    }
    const int cols = columns_of(CURVE_TYPE[k]);
    // An unknown type is logged and its slot given back; a curve that resolve rejects below is
    // handled the same way.
    if (cols == 0) {
      log_line();
      log_line("**Curve to display during simulation : unknown type of output " + CURVE_TYPE[k].str() + "**");
      NBCURVE = k - 1;
      continue;
    }
    const std::string obs = words.size() > 2 ? words[2].substr(0, std::min<std::size_t>(words[2].size(), 20)) : "";
    if (!resolve(k, answer, obs)) {
      NBCURVE = k - 1;
      continue;
    }
    // The next curve starts after this curve's columns. A BV curve at column 2 puts the next curve
    // at 3; a LAT curve there takes columns 3 and 4 and moves the next one to 5. A dropped curve
    // writes nothing here, so the curve that follows reuses its column.
    CURVE_COL[k + 1] = CURVE_COL[k] + cols;
  }

  // With no curve, no file is claimed and DISPLAY_ON stays clear.
  if (NBCURVE == 0) return;
  // The files the curves write (the script and the picture through the
  // plotting program) may be no other file of the run.
  struct Output {
    const char* name;
    const char* role;
    bool used;
  };
  // The data file is always claimed; the script is claimed only when the program is called, and
  // the picture only when the program is called in png mode. A clash stops setup before the
  // display is switched on.
  for (const Output& o : {Output{data_file, "run-time curve data", true},
                          Output{script_file, "run-time curve script", CALL_GP != 0},
                          Output{picture_file, "run-time curve picture", CALL_GP && GP_MODE == "png"}}) {
    if (!o.used) continue;
    if (const std::string clash = run_files::refusal_for_output(o.name); !clash.empty()) {
      write_msg_and_stop(tag, clash);
      return;
    }
    run_files::claim_output(o.name, o.role);
  }
  // The data file is checked here and opened later by open_display_file.
  if (!run_files::writable(data_file)) {
    write_msg_and_stop(tag, "Error opening file temp_display.cur for runtime observables");
    return;
  }
  DISPLAY_ON = 1;
  if (CALL_GP) gnuplot_open();
  log_line("**Run-time observable refresh rate: " + ff::F(GP_REFRESH_RATE, 8, 2) + "s**");
}

bool open_display_file() {
  // Opens the data file claimed by setup; write_curve_line writes on this unit.
  UNITS_mp_DISPLAY = run_files::open_output(data_file);
  if (UNITS_mp_DISPLAY == 0) {
    write_msg_and_stop(tag, "Error opening file temp_display.cur for runtime observables");
    return false;
  }
  return true;
}

void CALL_GNUPLOT() {
  // The script is written only on the first call after setup. Later calls only make the program
  // reload it, so it replots from the current data file.
  if (DISPLAY_ON) {
    write_script();
    DISPLAY_ON = 0;
  }
  gnuplot_send(" load 'temp_display.plt'");
}

void gnuplot_open() {
  curves_off_reported = false;
  // Its text output goes to standard error so that it never mixes with the
  // log on standard output.
  GNUPLOT_PIPE = popen("gnuplot -persist 1>&2", "w");
  // The stream is unbuffered, so each command reaches the program when sent and a broken pipe
  // shows up in that same call. A failed popen leaves the pipe null, and sends then do nothing.
  if (GNUPLOT_PIPE != nullptr) std::setvbuf(GNUPLOT_PIPE, nullptr, _IONBF, 0);
}

int gnuplot_printf(std::FILE* stream, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int n = std::vfprintf(stream, format, args);
  va_end(args);
  return n;
}

void gnuplot_send(const char* text) {
  if (GNUPLOT_PIPE == nullptr) return;
  const PipeSignalHeld held;
  // Either a negative count or the stream's error flag counts as a failure.
  if (gnuplot_printf(GNUPLOT_PIPE, "%s\n", text) < 0 || std::ferror(GNUPLOT_PIPE)) {
    if (!curves_off_reported)
      write_msg_warning("gnuplot_send", "The plotting program does not answer: run-time curves are off");
    curves_off_reported = true;
    // Closing leaves the pipe null, so later sends return at once.
    gnuplot_close();
  }
}

void gnuplot_close() {
  if (GNUPLOT_PIPE == nullptr) return;
  // pclose also runs with SIGPIPE held, and it waits for the program to exit.
  const PipeSignalHeld held;
  pclose(GNUPLOT_PIPE);
  GNUPLOT_PIPE = nullptr;
}

void write_curve_line(double t, const CurveEngineValues& engine) {
  // The time comes first, then each curve's values in the column order set at setup; each value is
  // written in ES13.6 form followed by a blank.
  std::string line = ff::ES(t, 13, 6) + " ";
  auto real = [&line](double v) { line += ff::ES(v, 13, 6) + " "; };
  for (std::int32_t k = 1; k <= NBCURVE; ++k) {
    const fchar<3>& type = CURVE_TYPE[k];
    const std::int32_t idx = CURVE_IDX[k];
    if (is(type, "BV", "bv")) {
      real(std::hypot(VOLTAGE_mp_VX_H[idx], VOLTAGE_mp_VY_H[idx]));
    } else if (is(type, "MS", "ms") || is(type, "COI", "coi") || is(type, "o-d") || is(type, "P-d")) {
      const std::int32_t bus = INJ_mp_BUS_INJ[idx];
      // An index above NBSYNC is an inf_bus injection from machine_or_infinite_bus. It has no
      // machine states, so x stays null and only the island speed is written.
      const bool machine = idx <= SYNC_mp_NBSYNC;
      const double* x = machine ? &XSYNC_H[3][ADXSYNC[idx] - 1] : nullptr;
      if (is(type, "COI", "coi") || !machine) {
        real(omegacoi(ISLAND_mp_ISL[bus]));
      } else if (is(type, "P-d")) {
        double p, q;
        OBSERV_MOD_mp_PQSYNC(idx, p, q);
        // Per-unit P times the bus's base power gives the MW value that the script labels.
        real(p * bus_sbase(bus));
        // x starts one slot before the machine's states, so x[9] and x[10] are its 9th and 10th
        // states, which the script plots as delta and omega.
        real(x[9]);
      } else {
        real(x[10]);
        if (is(type, "o-d")) real(x[9]);
      }
    } else if (is(type, "BPO", "bpo") || is(type, "BQO", "bqo") || is(type, "BPE", "bpe") || is(type, "BQE", "bqe")) {
      const BranchEndValues v = branch_end_values(idx, true);
      const double base = branch_power_base(idx);
      // Origin values are used for BPO and BQO, extremity values for BPE and BQE, scaled from per
      // unit by the branch's power base.
      real(base * (is(type, "BPO", "bpo") ? v.a1 : is(type, "BQO", "bqo") ? v.a2 : is(type, "BPE", "bpe") ? v.a3 : v.a4));
    } else if (is(type, "ON", "on")) {
      const std::int32_t b = INJ_mp_BUS_INJ[SYNC_mp_NBSYNC + idx];
      // The array is zeroed so that an injector out of service writes 0.
      double obs[obsname_capacity] = {};
      if (INJBR[SYNC_mp_NBSYNC + idx] == 1)
        EVAL_OBS_INJ_MODEL(idx, INJMODEL[idx], UDIM_mp_INJNAME[idx], t, b, VOLTAGE_mp_VX_H[b], VOLTAGE_mp_VY_H[b],
                           omegacoi(ISLAND_mp_ISL[b]), &UDIM_mp_PRMINJ[UDIM_mp_ADPRMINJ[idx]],
                           &XINJ_H[3][UDIM_mp_ADXINJ[idx]], &ZINJ[ADZINJ[idx]], obs,
                           bus_sbase(b));
      real(obs[CURVE_OBSIDX[k] - 1]);
    } else if (is(type, "TO", "to")) {
      double obs[obsname_capacity] = {};
      if (TWOP_mp_TWOPBR[idx] == 1) {
        const TwopEnds e = twop_ends_accepted(idx);
        TwopCurrentPos pos;
        pos.iy1 = POSIYORIG[idx], pos.ix1 = POSIXORIG[idx], pos.iy2 = POSIYEXTR[idx], pos.ix2 = POSIXEXTR[idx];
        EVAL_OBS_TWOP_MODEL(idx, TWOPMODEL[idx], TWOP_mp_TWOPNAME[idx], t, e, pos,
                            &TWOP_mp_PRMTWOP[TWOP_mp_ADPRMTWOP[idx]], &TWOP_mp_XTWOP_H[3][TWOP_mp_ADXTWOP[idx]],
                            &ZTWOP[ADZTWOP[idx]], obs);
      }
      real(obs[CURVE_OBSIDX[k] - 1]);
    } else if (is(type, "LAT", "lat")) {
      double power = 0.0;
      bool latent = false;
      // Without a latency callback, the curve writes power 0 and flag 0.
      if (engine.latency) engine.latency(idx, power, latent);
      real(power);
      line += ff::I(latent ? 1 : 0, 2) + " ";
    } else if (is(type, "RT")) {
      real(engine.elapsed);
    } else if (is(type, "SOL")) {
      line += ff::I(engine.solutions, 8);
    }
  }
  // Writes one line per call, on the unit that open_display_file opened.
  fio::write_line(UNITS_mp_DISPLAY, line);
}
