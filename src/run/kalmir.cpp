// The main routine `kalmir`: opens the control files and the log, chooses the
// source of the answers, reads the data files, builds and initialises the
// network and the equipment in a fixed order, asks for the run's files, sets
// up the threads, runs the engine and closes everything.
#include "run/kalmir.hpp"

#include <omp.h>

#include <array>
#include <filesystem>
#include <string>
#include <system_error>

#include "components/dctl.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "run/entry_guard.hpp"
#include "run/finite_checks.hpp"
#include "run/folder_lock.hpp"
#include "run/get_settings.hpp"
#include "core/messages.hpp"
#include "run/openmp.hpp"
#include "core/prompts.hpp"
#include "core/readline.hpp"
#include "core/run_files.hpp"
#include "core/records.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "core/units.hpp"
#include "decomposed/simul_decomp.hpp"
#include "events/disturb.hpp"
#include "events/gnuplot.hpp"
#include "events/observ.hpp"
#include "events/reset_to_init.hpp"
#include "events/simul_interrupt.hpp"
#include "integrated/simul_integr.hpp"
#include "network/connectivity.hpp"
#include "network/disp_init_oper.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/frequency.hpp"
#include "network/load.hpp"
#include "network/net_jacob.hpp"
#include "network/net_topo.hpp"
#include "network/network_readers.hpp"
#include "network/shunt.hpp"
#include "network/topology.hpp"
#include "network/zones.hpp"

namespace {

constexpr const char* kill_file = ".kill_KALMIR";
constexpr const char* init_tag = "KALMIR_init";

// Wall clock when the run last paused.
double paused_since = 0.0;

// A file of the paused run lost what it was to hold (its trajectory,
// completed by a call of the host, could not be stored): the run cannot go
// on. Cleared at each start.
bool paused_run_lost_file = false;

// The trace files named at their questions, created with the other outputs
// once every answer is in; empty when not asked for.
std::string cont_trace_name, disc_trace_name;

// Full readings of the data files since the process started.
std::uint64_t data_generation_count = 0;

// The accepted point in the tables is the one of the network read last:
// lowered when a start reads the data files, raised once it has initialised
// what it read. A start that fails in between leaves the values of an
// earlier network, or none, under this network's names.
bool point_of_this_network = false;

// One step of the start-up chain: a reader or initialiser working on the
// module tables, the check that the numbers it left are finite (none when
// it makes no reals), and the line written when it raises the error flag
// (none for a step that only reports).
// The order is fixed: voltages and injections are known before the
// equipment is read, the equipment before zones and topology, the topology
// and the Jacobian structure before the connectivity analysis, and dead
// equipment is cleared before the controllers are read and any unit is
// initialised; the records no reader took are told once all have read.
struct ChainStep {
  void (*routine)();
  bool (*finite)();
  const char* failure;
};

constexpr std::array startup_chain = {
    ChainStep{GET_NETWORK, network_data_finite, "Error during network reading, check output."},
    ChainStep{GET_INIT_VOLTAGES, nullptr, "Error during initial voltage reading, check output."},
    ChainStep{GET_SHUNTS, shunts_finite, "Error during shunt element reading, check output."},
    ChainStep{COMP_INIT_BUS_INJEC, bus_injections_finite,
              "Error during computing initial bus injections, check output."},
    ChainStep{ADD_DIST_BUSES, distribution_buses_finite, "Error during addition of distribution buses, check output."},
    ChainStep{GET_SYNC_MACH, machine_shares_finite, "Error during synchronous machine reading, check output."},
    ChainStep{GET_TWOP, twoport_shares_finite, "Error during twoport reading, check output."},
    ChainStep{GET_INJ, injector_shares_finite, "Error during injector reading, check output."},
    ChainStep{GET_IMPLOADS, loads_finite, "Error during impedance load reading, check output."},
    ChainStep{GET_ZONES, nullptr, "Error during ZONE reading, check output."},
    ChainStep{BUILD_NET_TOPOL_POINTERS, nullptr,
              "Error during building of network topological pointers, check output."},
    ChainStep{BUILD_DDM_TOPOL_POINTERS, nullptr, "Error during building of DDM topological pointers, check output."},
    ChainStep{SIMUL_METHODS_mp_STRUC_JACOB, nullptr, "Error during building structure of Jacobian, check output."},
    ChainStep{CONNECTIVITY_MOD_mp_CONNECTIVITY, nullptr, "Error during analysing initial connectivity, check output."},
    ChainStep{report_dead_islands, nullptr, nullptr},
    ChainStep{CONNECTIVITY_MOD_mp_CLEAR_NON_ENERG, nullptr,
              "Error during clearing all non energized equipments, check output."},
    ChainStep{GET_DCTL, nullptr, "Error during DCTL reading, check output."},
    ChainStep{report_records_not_taken, nullptr, nullptr},
    ChainStep{COMP_INIT_XSYNC, machines_finite, "Error in initializing synchronous machines and their controllers."},
    ChainStep{COMP_INIT_VXVY, voltages_finite, "Error in setting vx and vy to initial values."},
    ChainStep{COMP_INIT_XINJ, injectors_finite, "Error in initializing injectors."},
    ChainStep{COMP_INIT_XTWOP, twoports_finite, "Error in initializing twoports."},
};

void log_line(std::string_view s = {}) { fio::write_line(UNITS_mp_LOG, s); }

// What a start fills from the data files is emptied before it reads them:
// a start that fails in its reading leaves what it did not reach as a fresh
// process has it (no unit of a kind, no zone, the default settings), never
// an earlier network's units and zones under this network's numbers and
// names. The name searches follow the counts.
void empty_network_tables() {
  set_default_settings();
  NBBUS = NBBRA = NBSHUNT = NBLOAD = NBZON = NET_TOPO_mp_NBSUBNET = 0;
  SYNC_mp_NBSYNC = UDIM_mp_NBINJ = NBTWOP = NBDCTL = 0;
}

void remove_kill_file() {
  if (fio::exists(kill_file)) fio::remove_file(kill_file);
}

// Takes the working folder for the run, before anything in it is written
// or removed. Refused while another run holds it: the line goes to
// standard error (the log may be that run's trace file) and is kept as the
// last message. Where no lock can be had the run goes on unlocked, and
// `unlocked` holds the line saying so, for the log once it is open.
bool create_lock_file(std::string& unlocked) {
  const folder_lock::Take took = folder_lock::take();
  unlocked.clear();
  if (took == folder_lock::Take::Unavailable)
    unlocked = "No lock on this folder (" + folder_lock::unavailable_reason() +
               "): the run goes on, and another run may start in it at the same time";
  if (took != folder_lock::Take::Held) return true;
  const std::string line = "Another run is in progress in this folder (it holds .lock_KALMIR): this run does not start";
  fio::write_line(fio::STDERR_UNIT, line);
  keep_error_reason(init_tag, line);
  return false;
}

// The closing sequence, also the end of every run. The log is closed after
// the other files, so that a trace whose last lines cannot be stored is
// still reported there.
void KALMIR_ip_FINAL_GUI_INTERCONNECTION() {
  remove_kill_file();
  if (SETTINGS_mp_DISP_CONT) fio::close(UNITS_mp_OUT);
  if (SETTINGS_mp_DISP_DISC) fio::close(UNITS_mp_DISC);
  SETTINGS_mp_DISP_CONT = 0;
  SETTINGS_mp_DISP_DISC = 0;
  if (NBCURVE >= 1) {
    if (CALL_GP) gnuplot_close();
    fio::close(UNITS_mp_DISPLAY);
  }
  note_signals_after_run();
  fio::close(UNITS_mp_LOG);
  restore_signal_handlers();
  // The folder is let go last: no other run starts in it while this one's
  // files are being completed.
  folder_lock::release();
}

std::int32_t error_exit() {
  // The dump is normally closed after the operating-point report; a start-up
  // that fails before it must not leave it open and unflushed.
  if (DISP_INIT) {
    fio::close(UNITS_mp_INIT);
    DISP_INIT = 0;
  }
  // A start that failed leaves none of its outputs behind, and every file
  // as it found it. A run under way has none left to discard: its
  // trajectory keeps every step recorded so far.
  if (!SIM_RUNNING) {
    observ_drop();
    run_files::discard_outputs();
  } else if (OBS_FILE_OPEN) {
    OBSERV_MOD_mp_WRITE_OBSERV_TOFILE(true);
  }
  KALMIR_ip_FINAL_GUI_INTERCONNECTION();
  SIM_RUNNING = 0;
  return -1;
}

// A start-up ended on a line of its own, which is also kept as the last
// message: an embedding program learns from it why the start failed.
void refuse(const std::string& line) {
  log_line(line);
  keep_error_reason(init_tag, line);
}

// The log: the trace file of an embedding program, appended to when it
// exists. False when it cannot be opened or is a file the run's answers
// name (reported on standard error, the log not being open yet). The log
// is written from the start, before the questions that name the inputs, so
// a log that is one of them (a data, disturbance, observables or command
// file) is refused before anything is written to it; no answer, whatever
// its question, may name the log.
bool open_trace_log(const std::string& name) {
  UNITS_mp_LOG = fio::STDERR_UNIT;
  // The data files of a saved initial state were named by an earlier call.
  if (const std::string clash = run_files::refusal_for_log(name); !clash.empty()) {
    write_msg_and_stop(init_tag, clash);
    return false;
  }
  if (const std::string file = command_file_name(); !file.empty() && run_files::same_file(file, name)) {
    write_msg_and_stop(init_tag, "File " + name + " is the command file of this run: give the log another name");
    return false;
  }
  if (any_answer_ahead([&](const std::string& answer) { return run_files::same_file(answer, name); })) {
    write_msg_and_stop(init_tag, "File " + name + " is named by an answer of this run: give the log another name");
    return false;
  }
  const bool there = fio::exists(name);
  const std::int32_t unit = fio::open(name, there ? fio::Status::Old : fio::Status::New, fio::Action::Write,
                                      there ? fio::Position::Append : fio::Position::Rewind);
  if (unit == 0) {
    write_msg_and_stop(init_tag, "Unable to open " + name + " file");
    return false;
  }
  UNITS_mp_LOG = unit;
  run_files::claim_output(name, "log");
  return true;
}

// Asks a question whose answers may be comment lines: an answer beginning
// with "#" after its leading blanks is skipped and the question asked again.
bool take_answer_skipping_comments(std::string_view question, bool may_be_blank, std::string& answer) {
  for (;;) {
    if (!(may_be_blank ? take_optional_answer(question, answer) : take_answer(question, answer))) return false;
    answer = std::string(ltrim(answer));
    if (answer.empty() || answer.front() != '#') return true;
  }
}

bool open_init_dump() {
  std::string answer;
  if (!take_optional_answer("Dump settings, comments and initialization data in file [press enter to skip] : ",
                            answer)) {
    write_msg_and_stop(init_tag, "Error reading name of initialization dumping file.");
    return false;
  }
  DISP_INIT = 0;
  if (is_blank(answer)) return true;
  const std::string name(rtrim(answer));
  if (const std::string clash = run_files::refusal_for_output(name); !clash.empty()) {
    write_msg_and_stop(init_tag, clash);
    return false;
  }
  // The dump is written during the start-up, before the questions that
  // name the other inputs: it is held until every answer is in.
  UNITS_mp_INIT = run_files::open_output(name);
  if (UNITS_mp_INIT == 0) {
    write_msg_and_stop(init_tag, "Unable to open initialization dumping file: " + name);
    return false;
  }
  run_files::claim_output(name, "initialization dump");
  DISP_INIT = 1;
  return true;
}

void dump_comments() {
  const std::int32_t u = UNITS_mp_INIT;
  fio::write_line(u, "COMMENTS FROM DATA FILES:");
  fio::write_line(u);
  if (NBCMT == 0) fio::write_line(u);
  for (std::int32_t i = 1; i <= NBCMT; ++i) fio::write_line(u, CMT[i].view());
  fio::write_line(u);
  fio::write_line(u);
}

// Opens an existing file named by the answer to `question`, the input
// `role` of the run, and gives its name. Typed answers may try again after
// a failed open; answers from a command file or text end the call with
// `not_found`. A file an output of the run writes to is refused.
bool ask_existing_file(std::string_view question, bool skip_comments, const std::string& read_error,
                       const std::string& not_found, const char* role, std::int32_t& unit, std::string& name) {
  for (;;) {
    std::string answer;
    const bool ok =
        skip_comments ? take_answer_skipping_comments(question, false, answer) : take_answer(question, answer);
    if (!ok) {
      refuse(read_error);
      return false;
    }
    name = rtrim(answer);
    if (const std::string clash = run_files::refusal_for_input(name); !clash.empty()) {
      refuse(clash);
      return false;
    }
    unit = fio::open(name, fio::Status::Old, fio::Action::Read);
    if (unit != 0) {
      run_files::claim_input(name, role);
      return true;
    }
    if (!UNITS_mp_DI) {
      // A folder given as the file has been named as such by the file layer.
      std::error_code ec;
      if (std::filesystem::is_directory(name, ec))
        keep_error_reason(init_tag, name + " is a folder, not a file");
      else
        refuse(not_found + " " + name + " not found");
      return false;
    }
    log_line("Cannot open file " + name + " . Try again!");
  }
}

bool read_disturbances() {
  std::string name;
  if (!ask_existing_file("Disturbance file name [compulsory] : ", true, "Error reading name of disturbance file.",
                         "Disturbance file", "disturbance file", UNITS_mp_DIST, name))
    return false;
  DISTURB_MOD_mp_GET_DISTURB();
  if (SETTINGS_mp_ERROR_FLAG) {
    log_line("Error in reading disturbances.");
    return false;
  }
  return true;
}

// The trajectory file is held back (created with the other outputs) and its
// header kept until then.
bool select_observables() {
  std::string answer;
  if (!take_answer_skipping_comments("Dump system trajectory in file [press enter to skip] : ", true, answer)) {
    refuse("Error reading name of system trajectory file.");
    return false;
  }
  if (is_blank(answer)) return true;
  const std::string name(rtrim(answer));
  if (const std::string clash = run_files::refusal_for_output(name); !clash.empty()) {
    refuse(clash);
    return false;
  }
  observ_init_held(answer);
  if (SETTINGS_mp_ERROR_FLAG) return false;
  run_files::claim_output(name, "system trajectory");

  std::string obs_name;
  if (!ask_existing_file("Observable file name [compulsory] : ", false, "Error reading name of observable file",
                         "Observables file", "observables file", UNITS_mp_OBS, obs_name))
    return false;
  std::string line;
  ObservFileReport report;
  for (std::int64_t number = 1; fio::read_line(UNITS_mp_OBS, line); ++number) {
    if (line.size() > answer_len) line.resize(answer_len);
    report.note(number, observ_add_line(line));
  }
  fio::close(UNITS_mp_OBS);
  // A line the file layer refused ended the reading.
  if (SETTINGS_mp_ERROR_FLAG) return false;
  // A trajectory of nothing but times is no use, and no run should fail
  // for it at its first step.
  if (!observ_selects_any()) {
    refuse("Observables file " + obs_name + " selects nothing: " + report.why());
    return false;
  }
  OBSERV_MOD_mp_OBSERV_FIN();
  if (SETTINGS_mp_ERROR_FLAG) {
    log_line("Error in getting observables to be saved on trajectory file");
    return false;
  }
  return true;
}

// One of the two trace files, named in `name` (blank when the answer is);
// it is created by create_trace with the other outputs.
bool ask_trace(std::string_view question, const char* role, const std::string& read_error,
               const std::string& open_error, std::string& name) {
  std::string answer;
  name.clear();
  if (!take_optional_answer(question, answer)) {
    refuse(read_error);
    return false;
  }
  if (is_blank(answer)) return true;
  name = rtrim(answer);
  if (const std::string clash = run_files::refusal_for_output(name); !clash.empty()) {
    refuse(clash);
    return false;
  }
  if (!run_files::writable(name)) {
    refuse(open_error + name);
    return false;
  }
  run_files::claim_output(name, role);
  return true;
}

bool create_trace(const std::string& name, const std::string& open_error, logical& shown, std::int32_t& unit) {
  shown = 0;
  if (name.empty()) return true;
  unit = run_files::open_output(name);
  if (unit == 0) {
    refuse(open_error + name);
    return false;
  }
  shown = 1;
  return true;
}

// The end of a start-up: the held outputs take their places.
bool commit_outputs() {
  const std::string failure = run_files::commit_outputs();
  if (!failure.empty()) refuse(failure);
  return failure.empty();
}

// The outputs named at the questions are created, every answer being in and
// checked: a later answer can no longer name one of them as an input. They
// take their places once all are created and the trajectory's header is
// stored. A failure ends the start-up, which removes what it created and
// leaves every file it found as it was.
bool create_outputs() {
  if (!create_trace(cont_trace_name, "Error opening continuous simulation trace file: ", SETTINGS_mp_DISP_CONT,
                    UNITS_mp_OUT) ||
      !create_trace(disc_trace_name, "Error opening discrete simulation trace file: ", SETTINGS_mp_DISP_DISC,
                    UNITS_mp_DISC))
    return false;
  if (NBCURVE >= 1 && !open_display_file()) return false;
  // A trajectory header that could not be stored has been reported by the
  // file layer.
  return observ_create_held_file(run_files::open_output) && commit_outputs();
}

// How the start-up of a first call ended.
enum class StartUp { Run, Error, BackupTaken, EndNow };

// A SIGINT or SIGTERM received during the start-up ends it (no run is under
// way yet, so the interrupt menu has nothing to offer); true then, after
// the line saying so on the log.
bool stopped_by_signal() {
  const bool interrupt = take_interrupt_request(), quit = take_quit_request();
  if (interrupt) log_line(" ***Received Interuption Signal***");
  if (quit) log_line(" ***Received Quit Signal***");
  return interrupt || quit;
}

// Steps of a first call up to the engine. With EndNow, `result` is the value
// to return at once (version request, missing command file).
StartUp start_up(const char* command, const char* trace, std::int32_t& result) {
  // A run started by an embedding program leaves the process's signal
  // dispositions to it.
  RUN_EMBEDDED = command != nullptr;
  install_startup_signal_handlers();
  CMDBUF.blank();
  if (!command) {
    // The command line asks for nothing in the folder: a version request,
    // a missing command file or an unknown option is answered before the
    // folder is taken, even while another run holds it.
    UNITS_mp_LOG = fio::STDOUT_UNIT;
    result = KALMIR_ip_PARSE_ARGUMENTS();
    if (result != 0) {
      fio::flush(fio::STDOUT_UNIT);
      restore_signal_handlers();
      return StartUp::EndNow;
    }
  }
  std::string unlocked;
  if (!create_lock_file(unlocked)) {
    restore_signal_handlers();
    result = -1;
    return StartUp::EndNow;
  }
  remove_kill_file();
  run_files::clear_run();
  if (!BACKUP_DONE) run_files::clear_data_files();
  cont_trace_name.clear();
  disc_trace_name.clear();
  std::string trace_name = "output.trace";
  SETTINGS_mp_ERROR_FLAG = false;

  if (command) {
    if (trace) trace_name = READLINE_UTILITY_mp_C_TO_F_STRING(trace);
    CMDBUF.assign(READLINE_UTILITY_mp_C_TO_F_STRING(command));
    if (!open_trace_log(std::string(rtrim(trace_name)))) return StartUp::Error;
  }
  if (!unlocked.empty()) log_line(unlocked);
  if (!choose_answer_source()) return StartUp::Error;
  write_banner();

  // The initial state, read or restored, is the point at time 0 (the time
  // of the last run would otherwise show in the queries and messages).
  SIMTIME_mp_T_H[3] = 0.0;
  if (BACKUP_DONE) {
    BACKUP_DATA_mp_RESTORE_INIT_STATE();
    if (SETTINGS_mp_ERROR_FLAG) return StartUp::Error;
    DISP_INIT = 0;
  } else {
    ++data_generation_count;
    point_of_this_network = false;
    empty_network_tables();
    INIT_RECORDS();
    INIT_COMMENTS();
    LOADREC();
    if (SETTINGS_mp_ERROR_FLAG || stopped_by_signal()) return StartUp::Error;
    if (!open_init_dump() || stopped_by_signal()) return StartUp::Error;

    log_line();
    log_line();
    if (DISP_INIT) dump_comments();

    GET_SETTINGS();
    if (SETTINGS_mp_ERROR_FLAG) {
      log_line("Error in reading settings.");
      return StartUp::Error;
    }
    if (stopped_by_signal()) return StartUp::Error;
    if (DISP_INIT) {
      fio::write_line(UNITS_mp_INIT, "EXTRACTED RECORDS:");
      fio::write_line(UNITS_mp_INIT);
    }
    if (!run_startup_chain(true)) return StartUp::Error;
    if (DISP_INIT) {
      DISP_INIT_OPER();
      if (SETTINGS_mp_ERROR_FLAG) {
        log_line("Error in displaying initial state of network, machines and their controllers.");
        return StartUp::Error;
      }
      fio::close(UNITS_mp_INIT);
      DISP_INIT = 0;
      // A dump that could not be stored has been reported by the file layer.
      if (SETTINGS_mp_ERROR_FLAG || stopped_by_signal()) return StartUp::Error;
    }
    INI_STAT_DCTL();
    if (SETTINGS_mp_ERROR_FLAG || !controllers_finite()) {
      log_line("Error in initializing discrete open-loop controllers.");
      return StartUp::Error;
    }
    point_of_this_network = true;
    if (stopped_by_signal()) return StartUp::Error;
    if (BACKUP_REQ) {
      BACKUP_DATA_mp_BACKUP_INIT_STATE();
      if (SETTINGS_mp_ERROR_FLAG || !commit_outputs()) return StartUp::Error;
      return StartUp::BackupTaken;
    }
  }

  if (!analyse_sparse_structures() || stopped_by_signal()) return StartUp::Error;
  if (!read_disturbances() || stopped_by_signal() || !select_observables() || stopped_by_signal())
    return StartUp::Error;
  if (!ask_trace("Dump continuous simulation trace in file [press enter to skip] : ", "continuous simulation trace",
                 "Error reading name of continuous simulation trace file",
                 "Error opening continuous simulation trace file: ", cont_trace_name) ||
      stopped_by_signal())
    return StartUp::Error;
  if (!ask_trace("Dump discrete simulation trace in file [press enter to skip] : ", "discrete simulation trace",
                 "Error reading name of discrete simulation trace file",
                 "Error opening discrete simulation trace file: ", disc_trace_name) ||
      stopped_by_signal())
    return StartUp::Error;

  KALMIR_ip_SETUP_RUNTIME_OBSERVABLES();
  if (SETTINGS_mp_ERROR_FLAG || stopped_by_signal()) return StartUp::Error;
  close_command_file();
  log_line();
  log_line();
  OPENMP_mp_OPENMP_INIT();
  if (SETTINGS_mp_ERROR_FLAG || stopped_by_signal() || !create_outputs()) return StartUp::Error;
  return StartUp::Run;
}

// The end of a run the engine has closed: the trajectory written, the files
// closed. An error reported during the run, or a file the closing could not
// complete, is never returned as a success.
std::int32_t close_run(std::int32_t status) {
  if (OBS_FILE_OPEN) {
    log_line("**Writing output observables, please wait**");
    OBSERV_MOD_mp_WRITE_OBSERV_TOFILE(true);
  }
  log_line("**Simulation finished**");
  KALMIR_ip_FINAL_GUI_INTERCONNECTION();
  SIM_RUNNING = 0;
  if (SETTINGS_mp_ERROR_FLAG) status = -1;
  return status;
}

// A paused run that cannot go on ends as an error, through the same closing
// as any other run: the engine, called with the end flag set, closes it
// without a step at its last accepted point, and the trajectory keeps every
// step recorded.
std::int32_t end_paused_run_as_error() {
  SETTINGS_mp_ERROR_FLAG = true;
  SETTINGS_mp_END_SIMUL = true;
  std::int32_t status = 0;
  SIMUL_METHODS_mp_SIMUL(status);
  return close_run(status);
}

// The engine call and the end of the run.
std::int32_t run_engine() {
  if (SETTINGS_mp_ERROR_FLAG) return error_exit();
  std::int32_t status = 0;
  SIMUL_METHODS_mp_SIMUL(status);
  if (status == 112) {
    // The host reads the log while the run is paused.
    fio::flush(UNITS_mp_LOG);
    if (!SETTINGS_mp_ERROR_FLAG) {
      paused_since = omp_get_wtime();
      return 112;
    }
    // The pause could not be stored (the log past a full disk): the host
    // would resume it into a success. The run ends here, as an error.
    return end_paused_run_as_error();
  }
  return close_run(status);
}

// A paused run goes on, unless it cannot: an error flag the caller left
// raised (continue_simul and get_Jac lower it; a call of `kalmir` does not),
// or a file of the run that could not be written while it was paused, ends
// it as an error.
std::int32_t resume_paused_run() {
  if (!paused_run_sound()) {
    // The file's own failure was reported when it happened; later messages
    // of the host may have taken its place as the last message.
    const std::string line =
        "A file of the run could not be written while it was paused: the run ends here, as an error";
    keep_error_reason("kalmir", line);
    fio::write_line(fio::has_failed(UNITS_mp_LOG) ? fio::STDERR_UNIT : UNITS_mp_LOG, line);
    return end_paused_run_as_error();
  }
  if (SETTINGS_mp_ERROR_FLAG) {
    log_line("An error was reported while the run was paused: the run ends here, as an error");
    return end_paused_run_as_error();
  }
  return run_engine();
}

}  // namespace

std::uint64_t data_generation() { return data_generation_count; }

void paused_run_file_lost() { paused_run_lost_file = true; }

bool network_point_ready() { return point_of_this_network; }

bool paused_run_sound() {
  bool sound = !paused_run_lost_file;
  // What the host's calls wrote is stored now, so that a failure shows.
  const auto stored = [&sound](std::int32_t unit) {
    fio::flush(unit);
    if (fio::has_failed(unit)) sound = false;
  };
  stored(UNITS_mp_LOG);
  if (SETTINGS_mp_DISP_CONT) stored(UNITS_mp_OUT);
  if (SETTINGS_mp_DISP_DISC) stored(UNITS_mp_DISC);
  if (NBCURVE >= 1) stored(UNITS_mp_DISPLAY);
  if (observ_file_failed()) sound = false;
  return sound;
}

bool run_startup_chain(bool report_failure) {
  // A case read after an earlier run of the same process starts from
  // synchronous speed in every island, as the first case of the process
  // does: its equipment is initialised against these speeds.
  set_omegacoi(1.0);
  for (const ChainStep& step : startup_chain) {
    step.routine();
    if (SETTINGS_mp_ERROR_FLAG || (step.finite != nullptr && !step.finite())) {
      if (report_failure && step.failure != nullptr) log_line(step.failure);
      return false;
    }
    if (stopped_by_signal()) return false;
  }
  return true;
}

void SIMUL_METHODS_mp_SIMUL(std::int32_t& status) {
  if (SCHEME == "DE") {
    SIMUL_DECOMPOSED(status);
  } else if (SCHEME == "IN") {
    SIMUL_INTEGRATED(status);
  }
}

static std::int32_t kalmir_unguarded(const char* command, const char* trace) {
  if (SIM_RUNNING) {
    // A paused run resumes: nothing is read or asked again. The wall time
    // it spent paused is not part of its own.
    WALL_TIME_PAUSED += omp_get_wtime() - paused_since;
    return resume_paused_run();
  }
  WALL_TIME_PAUSED = 0.0;
  paused_run_lost_file = false;
  // A selection made by calls before the start is dropped, whatever the
  // start does (a start that saves the initial state, or fails, included):
  // it was sized for the network of its time, and each run records what
  // its own answers ask for.
  observ_drop();
  std::int32_t result = 0;
  switch (start_up(command, trace, result)) {
    case StartUp::EndNow: return result;
    case StartUp::Error:
      // A question whose read a signal broke off has failed first.
      stopped_by_signal();
      return error_exit();
    case StartUp::BackupTaken:
      KALMIR_ip_FINAL_GUI_INTERCONNECTION();
      return SETTINGS_mp_ERROR_FLAG ? -1 : 0;
    case StartUp::Run: break;
  }
  return run_engine();
}

extern "C" std::int32_t kalmir(const char* command, const char* trace) {
  const entry_guard::RunLock lock;
  if (!lock.granted()) return -1;
  return kalmir_guarded(command, trace);
}

std::int32_t kalmir_guarded(const char* command, const char* trace) {
  // Nothing thrown may cross into the embedding program or the process
  // entry: a failure of the standard library (memory exhausted) ends the
  // call as an error, with the run's files closed.
  try {
    return kalmir_unguarded(command, trace);
  } catch (...) {
    write_msg_and_stop("kalmir", "Internal error: the run could not continue (out of memory?)");
    try {
      return error_exit();
    } catch (...) {
      SIM_RUNNING = 0;
      return -1;
    }
  }
}
