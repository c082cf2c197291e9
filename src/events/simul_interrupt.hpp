// The console interrupt during a run and the load-flow dump.
//
// SIGINT only raises a flag; the engines' loops call serve_interrupt_menu()
// between steps (and at their checks during the start-up), so the menu reads
// standard input and writes the log from ordinary code, never from the
// signal handler.
#pragma once

#include <cstdint>

// Writes one LFRESV record per bus (present voltages) and one TRANSFO record
// per transformer on `unit`, an open formatted output file, in the syntax of
// the data files; the file stays open.
void DUMP_LF(std::int32_t unit);

// The menu: quit the run, save the load-flow dump to a file, or continue.
// Answers are read from standard input whatever the source of the run's
// answers; a second quit ends the process.
void SIMUL_INTERRUPT_MOD_mp_SIMUL_INTERRUPT_HANDLER();

// Installs the SIGINT handler that records an interrupt request.
void install_interrupt_handler();

// True once per SIGINT received since the last call (the request is taken).
bool take_interrupt_request();

// Runs the menu when an interrupt was requested; true when it ran.
bool serve_interrupt_menu();
