// The main routine: start-up, questions, engine call and closing of a run.
#pragma once

#include <cstdint>

extern "C" {
// Runs the program. Without a command the answers come from the process
// command line and standard input and the log is standard output; with a
// command (a command-file name, or answers separated by line feeds) the log
// is the trace file (default "output.trace", appended to). Returns 0 at the
// end of a run, -1 after an error, 112 when the run paused (a later call
// resumes it).
// Refused with -1 while another call executes (entry_guard).
std::int32_t kalmir(const char* command, const char* trace);
}

// `kalmir` for a caller that holds the run lock already (entry_guard::RunLock).
std::int32_t kalmir_guarded(const char* command, const char* trace);

// Counts the full readings of the data files (a start that does not restore
// a saved initial state): values derived from the data and kept between
// calls are recomputed when it changes.
std::uint64_t data_generation();

// Whether the accepted point in the tables belongs to the network read
// last: false from the moment a start reads the data files until it has
// initialised the network and its equipment, so after a start that failed
// in between (the tables then hold an earlier network's values, or none).
bool network_point_ready();

// Whether the paused run can go on: no file of it failed while it was
// paused (what is buffered is written out first to find out). Its
// resumption ends it as an error otherwise.
bool paused_run_sound();
// A file of the paused run lost what it was to hold while the run was
// paused (its trajectory, completed by a call of the host, could not be
// stored): the run is no longer sound.
void paused_run_file_lost();

// Reads and initialises the network and the equipment from the record
// table: every step of the start-up in its fixed order, up to the first that
// raises the error flag (false then; with `report_failure` that step's line is
// written on the log).
bool run_startup_chain(bool report_failure);

// Runs the engine chosen by the scheme setting; the status is the engine's.
void SIMUL_METHODS_mp_SIMUL(std::int32_t& status);
