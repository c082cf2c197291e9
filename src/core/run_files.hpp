// The files a run reads and writes, known by the path each name resolves to
// (links followed, hard links recognised, a file not created yet known by
// its folder's identity, whatever path reaches that folder), so that no
// output of a run writes over another of its outputs or over one of its
// inputs, and no input is read from a file the run writes.
//
// The data files are kept apart from the other files: a start from a saved
// initial state reads none, and its inputs are still those the saved state
// was read from. Character devices (/dev/null, a terminal) may take any
// number of roles.
//
// An answer shifted by one line (a line missing from a command file) puts
// the name of an input at an output's question, and the input is named only
// by a later answer. So no output is created, nor an existing file
// truncated, before every answer is in and checked: an output's question
// only claims its name and finds it writable; the output is created at the
// end of the start-up. And a start may still fail while it creates its
// outputs (a full disk, a file-size limit at the trajectory's header). So
// every output is written to a held file (held_files.hpp) until all are
// created and their first content is stored, and then all take their
// places or none does. A start that fails leaves neither these files nor
// the outputs it had created new, and truncates no file it found.
//
// The run's own control files, the lock it holds and the kill file it
// watches in its working folder, are no output of it under any name.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace run_files {

// Forgets the files of the last run, the data files excepted. The working
// folder is the run's: its lock and kill files are told by their place
// there, whatever folder the process is in later.
void clear_run();
// Forgets the data files, before they are read again.
void clear_data_files();

// `role` names the use in the refusal lines ("system trajectory", "data
// file", ...); it must outlive the run (a literal).
void claim_output(const std::string& name, const char* role);
void claim_input(const std::string& name, const char* role);
void claim_data_file(const std::string& name);

// The line refusing `name` for an output, which may write over neither an
// output nor an input of the run, nor its lock or kill file, nor the file
// behind the process's standard input, output or error (typed answers, the
// log); empty when the name is free.
std::string refusal_for_output(const std::string& name);
// The same for the log an embedding program names, which may be the file
// behind one of its own standard streams.
std::string refusal_for_log(const std::string& name);
// The line refusing `name` for an input when an output of the run writes
// to it; empty otherwise (an input may be read twice).
std::string refusal_for_input(const std::string& name);

// The line refusing `name` for a dump written while the run goes on (the
// load-flow dump of an event or of the interrupt menu, a Jacobian dump),
// without the advice the questions add: such a dump may write over what an
// output may not. Dumps are not claimed: two of them naming one file is the
// user's choice, the later replacing the earlier. Empty when the name is
// free.
std::string refusal_for_dump(const std::string& name);
// The same for a dump written as a set of files, `stem` followed by each
// suffix (a Jacobian dump): the refusal of the first file refused, for the
// whole set, since a part of it describes no system; empty when all are free.
std::string refusal_for_dump_set(const std::string& stem, std::initializer_list<const char*> suffixes);
// Whether the two names are one file (never for a character device).
bool same_file(const std::string& a, const std::string& b);

// Whether `name` can be opened for writing. Finding out truncates nothing
// and leaves no new file behind; a device or a pipe counts as writable.
bool writable(const std::string& name);

// Opens the output `name` on a held file (a device or a pipe, which writing
// takes nothing from, in place) and gives its unit, whose failures name
// `name`; 0 when it cannot be had (a missing folder, a folder of that name,
// no right to write), or when no held file can be made for want of room,
// which is reported as a failed write with the system's reason.
std::int32_t open_output(const std::string& name);

// The start-up is through, every output created with its first content
// stored: the held files take their places, all or none, and nothing is
// undone any more; a unit still open goes on writing there. Empty, or the
// line reporting the file that could not take its place.
std::string commit_outputs();

// A start that failed: closes the outputs' units and removes their held files.
void discard_outputs();

}  // namespace run_files
