// The interrupt menu and its SIGINT request flag.
#include "events/simul_interrupt.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <string>

#include "core/fileio.hpp"
#include "core/run_files.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"

namespace {

// Lock-free, hence safe to store from a signal handler.
std::atomic<bool> interrupt_requested{false};
std::atomic<bool> quit_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_sigint(int) { interrupt_requested.store(true, std::memory_order_relaxed); }
extern "C" void record_quit(int) { quit_requested.store(true, std::memory_order_relaxed); }

// The quit signals: SIGTERM, and SIGHUP (the terminal closed, the remote
// login dropped), which ends a run as SIGTERM does.
constexpr int quit_signals[] = {SIGTERM, SIGHUP};

// What a quit does now: recorded during the start-up and after the run's
// last step, the engine's handler while the run is under way. The
// process's handler of the quit signals only calls it, and so does a
// console that has gone away (quit_on_console_loss).
std::atomic<void (*)(int)> quit_action{record_quit};
static_assert(std::atomic<void (*)(int)>::is_always_lock_free);

extern "C" void serve_quit_signal(int) { quit_action.load()(SIGTERM); }

void quit_on_console_loss() { quit_action.load()(SIGTERM); }

// While the start-up holds the signals, a pending one stops its readers.
bool stop_signal_pending() {
  return quit_requested.load(std::memory_order_relaxed) || interrupt_requested.load(std::memory_order_relaxed);
}

// The signals the start-up takes, and the dispositions in force before.
constexpr int startup_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction saved_dispositions[std::size(startup_signals)] {};
bool saved = false;
bool keep_to_exit = false;

// A signal ignored when the program started stays ignored (nohup ignores
// SIGHUP, a shell SIGINT for a script's background job): whoever started
// the run chose so, and no handler is installed for it.
bool ignored(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_IGN;
}

// `sig` calls `handler`, unless it is ignored. With SA_RESTART interrupted
// system calls resume, so that a write under way is never cut short.
void take(int sig, void (*handler)(int), int flags) {
  if (ignored(sig)) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

// The console the menu is shown on has gone away while it waited for an
// answer: no one can answer.
bool console_lost = false;

// Standard input is a terminal (a hung-up terminal no longer answers
// isatty, so the kind of file tells). Its hang-up or failure is the
// console going away; a pipe's or a file's end is the end of the input.
bool stdin_is_terminal() {
  struct stat st {};
  return ::fstat(STDIN_FILENO, &st) == 0 && S_ISCHR(st.st_mode);
}

// Waits until standard input holds something to read; false when the
// console goes away first: the log on standard output, whose pipe lost
// its reader (the example script's tee ended by the same Ctrl-C) or whose
// terminal hung up, or the terminal the answers are typed on, hung up
// (its SIGHUP has ended the run already: the end of its input is no quit
// answer, let alone a second one).
bool wait_for_answer() {
  if (UNITS_mp_LOG != fio::STDOUT_UNIT) return true;
  if (fio::has_failed(fio::STDOUT_UNIT)) return false;
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // Nothing to wait on: the read tells what there is.
    if (n < 0) return true;
    if ((fds[1].revents & (POLLERR | POLLHUP)) != 0) return false;
    if ((fds[0].revents & (POLLERR | POLLHUP)) != 0 && stdin_is_terminal()) return false;
    if (fds[0].revents != 0) return true;
  }
}

// One line of standard input, read byte by byte so that nothing beyond the
// line is taken from the descriptor (the rest stays for the next question).
// False at end of input (or a read error) before any character, and when
// the console has gone away (console_lost).
bool read_stdin_line(std::string& line) {
  line.clear();
  if (!wait_for_answer()) {
    console_lost = true;
    return false;
  }
  char c = 0;
  ssize_t got = 0;
  while ((got = ::read(STDIN_FILENO, &c, 1)) == 1 && c != '\n') line += c;
  // A terminal that fails a read has hung up under the reader.
  if (got < 0 && errno == EIO && stdin_is_terminal()) {
    console_lost = true;
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return got == 1 || !line.empty();
}

// The first n characters of the next line, blank-padded to n; end of input
// gives a blank answer and sets `eof`.
std::string read_answer(std::size_t n, bool* eof = nullptr) {
  std::string line;
  const bool ok = read_stdin_line(line);
  if (eof != nullptr) *eof = !ok;
  std::string s = line.substr(0, std::min(n, line.size()));
  s.resize(n, ' ');
  return s;
}

void log_line(std::string_view s = {}) { fio::write_line(UNITS_mp_LOG, s); }

void prompt(std::string_view s) {
  fio::write(UNITS_mp_LOG, s);
  fio::flush(UNITS_mp_LOG);
}

void not_valid(const std::string& choice) {
  log_line();
  log_line(choice + " not valid choice! Try again.");
  log_line();
}

// The library never ends the process (a host may embed it): a second quit
// ends the run as an error, at once, through the closing sequence.
void brute_force_quit() {
  log_line("This is the second command to shut down, so brute-force exiting...");
  fio::flush(UNITS_mp_LOG);
  SETTINGS_mp_ERROR_FLAG = 1;
  SETTINGS_mp_END_SIMUL = 1;
}

void write_dump_file(const std::string& name) {
  // A dump that cannot be made is lost; the user sees it and may choose
  // another name.
  if (!write_lf_dump(name)) log_line("Unable to open " + name + " file");
}

// Asks for a file name until one is given and may be written, or none is.
// The overwrite question is the user's own choice for any other file, but
// an input or an output of the run is never offered for replacement.
void file_dialogue() {
  for (;;) {
    prompt("Output File (<ret> to skip): ");
    const std::string name(rtrim(read_answer(20)));
    if (is_blank(name)) return;
    if (const std::string clash = run_files::refusal_for_dump(name); !clash.empty()) {
      log_line(clash + ": give another name");
      continue;
    }
    if (fio::exists(name)) {
      prompt("File " + name + " exists, overwrite? [y/n] > ");
      const std::string yn = read_answer(2);
      if (yn == "n " || yn == "N ") continue;
      if (!(yn == "y " || yn == "Y ")) {
        not_valid(yn);
        continue;
      }
    }
    write_dump_file(name);
    return;
  }
}

}  // namespace

void SIMUL_INTERRUPT_MOD_mp_SIMUL_INTERRUPT_HANDLER() {
  log_line(" ***Received Interuption Signal***");
  for (;;) {
    log_line();
    log_line("Make your choice and press enter:");
    log_line("q : to quit simulation");
    log_line("df: to save current LFRESV to file");
    log_line("<ret> to continue simulation");
    log_line();
    prompt("> ");
    bool eof = false;
    console_lost = false;
    const std::string choice = read_answer(2, &eof);
    // The run ends as on SIGTERM, which the file layer may have asked for
    // already: that is no second quit.
    if (console_lost) {
      log_line();
      SETTINGS_mp_END_SIMUL = 1;
      return;
    }
    // No one can answer at the end of input (a batch run's Ctrl-C or a
    // scheduler's SIGINT): that is the quit answer.
    if (choice == "q " || choice == "Q " || eof) {
      if (eof) log_line();
      if (SETTINGS_mp_END_SIMUL)
        brute_force_quit();
      else
        SETTINGS_mp_END_SIMUL = 1;
      return;
    }
    if (choice == "df" || choice == "DF") {
      file_dialogue();
      continue;
    }
    if (choice == "  ") return;
    not_valid(choice);
  }
}

void install_interrupt_handler() {
  if (RUN_EMBEDDED) return;
  take(SIGINT, on_sigint, SA_RESTART);
}

void install_quit_handler(void (*handler)(int)) {
  // From here on the engine serves the signals; no reader is stopped by them.
  fio::set_read_stop(nullptr);
  if (RUN_EMBEDDED) return;
  quit_action.store(handler);
  for (const int sig : quit_signals) take(sig, serve_quit_signal, SA_RESTART);
  if (take_quit_request()) handler(SIGTERM);
}

void record_quit_signal_only() {
  if (RUN_EMBEDDED) return;
  quit_action.store(record_quit);
  // An engine run without the main routine's start-up (nothing saved) has
  // no closing to put the dispositions back: the default comes back now.
  if (saved) return;
  for (const int sig : quit_signals)
    if (!ignored(sig)) std::signal(sig, SIG_DFL);
}

void note_signals_after_run() {
  const char* const after = " after the end of the run: its files are written in full***";
  if (take_quit_request()) log_line(std::string(" ***Received Quit Signal") + after);
  if (take_interrupt_request()) log_line(std::string(" ***Received Interuption Signal") + after);
}

bool take_interrupt_request() { return interrupt_requested.exchange(false, std::memory_order_relaxed); }

bool take_quit_request() { return quit_requested.exchange(false, std::memory_order_relaxed); }

void install_startup_signal_handlers() {
  interrupt_requested.store(false);
  quit_requested.store(false);
  if (RUN_EMBEDDED) return;
  quit_action.store(record_quit);
  for (std::size_t i = 0; i < std::size(startup_signals); ++i) {
    const int sig = startup_signals[i];
    if (!saved) sigaction(sig, nullptr, &saved_dispositions[i]);
    // No SA_RESTART: a question waiting for a typed answer gives up at once.
    take(sig, sig == SIGINT ? on_sigint : serve_quit_signal, 0);
  }
  saved = true;
  fio::set_read_stop(stop_signal_pending);
  fio::set_console_loss(quit_on_console_loss);
}

void restore_signal_handlers() {
  fio::set_read_stop(nullptr);
  if (!saved || keep_to_exit) return;
  fio::set_console_loss(nullptr);
  for (std::size_t i = 0; i < std::size(startup_signals); ++i)
    sigaction(startup_signals[i], &saved_dispositions[i], nullptr);
  saved = false;
}

void keep_signal_handlers_to_exit() { keep_to_exit = true; }

bool kill_file_found() {
  if (!fio::exists(".kill_KALMIR")) return false;
  log_line(" ***Found .kill_KALMIR: the run ends here***");
  return true;
}

bool serve_interrupt_menu() {
  if (!take_interrupt_request()) return false;
  SIMUL_INTERRUPT_MOD_mp_SIMUL_INTERRUPT_HANDLER();
  return true;
}
