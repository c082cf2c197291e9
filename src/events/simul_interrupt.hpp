// The console interrupt during a run and the load-flow dump.
//
// SIGINT only raises a flag; the engines' loops call serve_interrupt_menu()
// between steps (and at their checks during the start-up), so the menu reads
// standard input and writes the log from ordinary code, never from the
// signal handler. The quit signals are SIGTERM and SIGHUP (a terminal
// closed, a remote login dropped), served alike; a console that has gone
// away (the log's pipe without reader, its terminal hung up) is served as
// they are. A signal found ignored is left ignored: no handler is installed
// for it.
#pragma once

#include <cstdint>
#include <string>

// Writes one LFRESV record per bus (present voltages) and one TRANSFO record
// per transformer on `unit`, an open formatted output file, in the syntax of
// the data files; the file stays open.
void DUMP_LF(std::int32_t unit);

// The load-flow dump written into the file `name`, which it replaces only
// once the whole dump is stored: a dump that cannot be stored leaves the
// earlier file whole and is reported as a failed write (the error flag
// raised). False, nothing reported, when the file cannot be opened.
bool write_lf_dump(const std::string& name);

// The menu: quit the run, save the load-flow dump to a file, or continue.
// Answers are read from standard input whatever the source of the run's
// answers; end of input is the quit answer; a second quit also raises the
// error flag (the process is never ended here: a host may embed it). A
// console gone away while the menu waits ends the run as a quit signal.
void SIMUL_INTERRUPT_MOD_mp_SIMUL_INTERRUPT_HANDLER();

// Installs the SIGINT handler that records an interrupt request. A run of
// an embedding program (RUN_EMBEDDED) installs no handler: the process's
// signals belong to the host, which ends a run through the end flag.
void install_interrupt_handler();

// The quit signals call `handler` during a run, and so does a console gone
// away; a quit the start-up recorded after its last check is passed on to
// it at once. From here on no pending signal stops a reader. Nothing is
// installed in a run of an embedding program.
void install_quit_handler(void (*handler)(int));
// At the end of the engine's loop: from here until the run's files are
// written and closed (restore_signal_handlers), a quit signal is only
// recorded, never served and never fatal, so that the trajectory, the traces
// and the log are completed and the lock file removed whatever arrives.
void record_quit_signal_only();

// The closing's note of the signals received after the run had ended: one
// line on the log for each kind, which changes nothing being written.
void note_signals_after_run();

// True once per SIGINT received since the last call (the request is taken).
bool take_interrupt_request();

// Runs the menu when an interrupt was requested; true when it ran.
bool serve_interrupt_menu();

// True once per quit signal (or console gone away) since the last call,
// while the start-up handlers are in force.
bool take_quit_request();

// For the start-up of a run: SIGINT, SIGTERM and SIGHUP only record their
// requests (take_interrupt_request, take_quit_request), so that a start-up
// they interrupt ends through the closing sequence, the lock file removed,
// instead of being killed; while one is pending every file read gives up
// (fio::set_read_stop), so a reader of an endless input stops at once. The
// dispositions found are saved once and put back by restore_signal_handlers
// at the end of the run, as the last step of its closing. Nothing is taken
// in a run of an embedding program.
void install_startup_signal_handlers();
void restore_signal_handlers();

// For the console program, whose process ends with its run: the handlers
// stay installed after the run to the exit, instead of being put back, so
// that no signal between the closing and the exit ends the process with
// another status than the run's.
void keep_signal_handlers_to_exit();

// True when .kill_KALMIR exists in the working folder; writes the log line
// that says the run ends on it.
bool kill_file_found();
