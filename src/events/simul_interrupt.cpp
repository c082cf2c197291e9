// The interrupt menu and its SIGINT request flag.
#include "events/simul_interrupt.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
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
extern "C" void on_sigterm(int) { quit_requested.store(true, std::memory_order_relaxed); }

// The dispositions in force before the start-up took the two signals.
struct sigaction saved_sigint {}, saved_sigterm {};
bool saved = false;
bool keep_to_exit = false;

// SIGTERM calls `handler`, and interrupted system calls resume, so that a
// write under way is never cut short.
void take_sigterm(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
}

// One line of standard input, read byte by byte so that nothing beyond the
// line is taken from the descriptor (the rest stays for the next question).
// False at end of input (or a read error) before any character.
bool read_stdin_line(std::string& line) {
  line.clear();
  char c = 0;
  ssize_t got = 0;
  while ((got = ::read(STDIN_FILENO, &c, 1)) == 1 && c != '\n') line += c;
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
  const std::int32_t unit = fio::open(name, fio::Status::Replace, fio::Action::Write);
  if (unit == 0) {
    // The dump is lost; the user sees it and may choose another name.
    log_line("Unable to open " + name + " file");
    return;
  }
  DUMP_LF(unit);
  fio::close(unit);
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
    const std::string choice = read_answer(2, &eof);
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
  struct sigaction sa {};
  sa.sa_handler = on_sigint;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
}

void install_quit_handler(void (*handler)(int)) {
  if (RUN_EMBEDDED) return;
  take_sigterm(handler);
  if (take_quit_request()) handler(SIGTERM);
}

void record_quit_signal_only() {
  if (RUN_EMBEDDED) return;
  // An engine run without the main routine's start-up (nothing saved) has
  // no closing to put the disposition back: the default comes back now.
  if (saved)
    take_sigterm(on_sigterm);
  else
    std::signal(SIGTERM, SIG_DFL);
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
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a question waiting for a typed answer gives up at once.
  sa.sa_flags = 0;
  sa.sa_handler = on_sigint;
  sigaction(SIGINT, &sa, saved ? nullptr : &saved_sigint);
  sa.sa_handler = on_sigterm;
  sigaction(SIGTERM, &sa, saved ? nullptr : &saved_sigterm);
  saved = true;
}

void restore_signal_handlers() {
  if (!saved || keep_to_exit) return;
  sigaction(SIGINT, &saved_sigint, nullptr);
  sigaction(SIGTERM, &saved_sigterm, nullptr);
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
