// Where the answers to the program's questions come from: typed on the
// console, lines of a command file, or lines of the command text an embedding
// program hands to the main routine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

constexpr std::size_t answer_len = 256;

// Reads the process command line (-t FILE, -tFILE, -v). 0 to go on, -1 to end
// the main routine at once (version request, missing command file, an
// unknown option, which is told with the usage on standard error).
std::int32_t KALMIR_ip_PARSE_ARGUMENTS();

// Chooses the source from CMDBUF: blank for typed answers, text holding a
// line feed for a command text, anything else names a command file, opened
// here. False when that file cannot be opened (reported through the error flag).
bool choose_answer_source();

// Asks one question (written to the log only when answers are typed) and
// takes its answer, truncated to 256 characters. False when the answer could
// not be read (end of the command input, read error); taking an answer from a
// command text never fails.
bool take_answer(std::string_view question, std::string& answer);

// As take_answer, for a question that may be left blank: the end of the
// answers is a blank answer. False only for a read that failed with an
// error reported (the error flag raised).
bool take_optional_answer(std::string_view question, std::string& answer);

// The command file CMDBUF names; empty for a command text or typed answers.
std::string command_file_name();

// Whether `seen` holds for one of the answers of the command in CMDBUF,
// before any is taken: the lines of the command text, or those of the
// command file when it is a regular file (a pipe cannot be read twice).
// Comment lines and blank lines are not looked at.
bool any_answer_ahead(const std::function<bool(const std::string&)>& seen);

// Closes the command file when the answers came from one.
void close_command_file();

// The banner with the version, and the "Execution time: " line, on the log.
void write_banner();
