// The files a run reads and writes, known by the path each name resolves to
// (links followed, hard links recognised), so that no output of a run
// writes over another of its outputs or over one of its inputs, and no
// input is read from a file the run writes.
//
// The data files are kept apart from the other files: a start from a saved
// initial state reads none, and its inputs are still those the saved state
// was read from. Character devices (/dev/null, a terminal) may take any
// number of roles.
#pragma once

#include <string>

namespace run_files {

// Forgets the files of the last run, the data files excepted.
void clear_run();
// Forgets the data files, before they are read again.
void clear_data_files();

// `role` names the use in the refusal lines ("system trajectory", "data
// file", ...); it must outlive the run (a literal).
void claim_output(const std::string& name, const char* role);
void claim_input(const std::string& name, const char* role);
void claim_data_file(const std::string& name);

// The line refusing `name` for an output, which may write over neither an
// output nor an input of the run; empty when the name is free.
std::string refusal_for_output(const std::string& name);
// The line refusing `name` for an input when an output of the run writes
// to it; empty otherwise (an input may be read twice).
std::string refusal_for_input(const std::string& name);

// The line refusing `name` for a dump written while the run goes on (the
// load-flow dump of an event or of the interrupt menu, a Jacobian dump),
// without the advice the questions add: such a dump may write over no input
// and no output of the run, nor over the file behind the process's standard
// input, output or error (typed answers, the log). Dumps are not claimed:
// two of them naming one file is the user's choice, the later replacing the
// earlier. Empty when the name is free.
std::string refusal_for_dump(const std::string& name);

}  // namespace run_files
