#include "core/prompts.hpp"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/messages.hpp"
#include "core/run_files.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"

#ifndef KALMIR_VERSION
#define KALMIR_VERSION 3.40
#endif

namespace {

constexpr std::size_t max_argument_len = 256;
constexpr const char* usage = "Usage: hovrin [-t command_file] [-v]";

// The arguments of the running process as the operating system holds them,
// so that the command line is read the same way whether the program was
// started from its own entry point or the routine is called from a host.
std::vector<std::string> process_arguments() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string cur;
  for (char c : all) {
    if (c == '\0') {
      args.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!args.empty()) args.erase(args.begin());  // the program itself
  return args;
}

void report_stderr(const std::string& line) { fio::write_line(fio::STDERR_UNIT, line); }

// Takes the command-file name; -1 when it is missing or names no file.
std::int32_t take_command_file(std::string_view name) {
  if (is_blank(name)) {
    report_stderr("After -t switch, a command file must be given");
    return -1;
  }
  CMDBUF.assign(rtrim(name));
  if (!fio::exists(rtrim(name))) {
    report_stderr("File " + std::string(rtrim(name)) + " does not exist. Exiting...");
    return -1;
  }
  return 0;
}

// Takes the next line of CMDBUF (up to its first line feed) and drops it from
// the front of the buffer. Without a line feed left the answer is blank and
// the buffer stays as it is.
std::string next_buffer_line() {
  std::string_view buf = CMDBUF.view();
  std::size_t lf = buf.find('\n');
  if (lf == std::string_view::npos) return std::string();
  std::string answer(buf.substr(0, lf));
  CMDBUF.assign(buf.substr(lf + 1));
  return answer;
}

}  // namespace

std::int32_t KALMIR_ip_PARSE_ARGUMENTS() {
  std::int32_t result = 0;
  const std::vector<std::string> args = process_arguments();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const int number = static_cast<int>(i + 1);
    if (a.size() > max_argument_len) {
      report_stderr("Ignoring extremely long argument" + ff::I(number, 2));
      continue;
    }
    if (a.empty()) {
      report_stderr("Ignoring zero-length argument" + ff::I(number, 2));
      continue;
    }
    if (a == "-t") {
      ++i;
      std::string name = i < args.size() ? args[i].substr(0, max_argument_len) : std::string();
      if (take_command_file(name) != 0) result = -1;
      if (is_blank(name)) return -1;
      // The version switch is looked for in the argument last read, which
      // is here the command-file name.
      if (name.rfind("-v", 0) == 0 || name.rfind("-V", 0) == 0) {
        write_banner();
        result = -1;
      }
      continue;
    }
    if (a.rfind("-t", 0) == 0) {
      if (take_command_file(std::string_view(a).substr(2, max_argument_len - 2)) != 0) result = -1;
      continue;
    }
    if (a.rfind("-v", 0) == 0 || a.rfind("-V", 0) == 0) {
      write_banner();
      result = -1;
      continue;
    }
    // A mistyped or foreign option would otherwise start the questions as
    // if nothing had been asked; other words stay ignored.
    if (a.front() == '-') {
      report_stderr("Unknown option " + a + ". " + usage);
      return -1;
    }
  }
  return result;
}

bool choose_answer_source() {
  UNITS_mp_DI = 1;
  IN_BUFFER = 0;
  if (CMDBUF.is_blank()) {
    UNITS_mp_IN = fio::STDIN_UNIT;
    return true;
  }
  if (CMDBUF.view().find('\n') != std::string_view::npos) {
    IN_BUFFER = 1;
    UNITS_mp_DI = 0;
    return true;
  }
  const std::string name(CMDBUF.trim());
  if (const std::string clash = run_files::refusal_for_input(name); !clash.empty()) {
    write_msg_and_stop("KALMIR_init", clash);
    return false;
  }
  UNITS_mp_IN = fio::open(name, fio::Status::Old, fio::Action::Read);
  if (UNITS_mp_IN == 0) {
    write_msg_and_stop("KALMIR_init", "Unable to open command file: " + name);
    return false;
  }
  run_files::claim_input(name, "command file");
  UNITS_mp_DI = 0;
  return true;
}

bool take_answer(std::string_view question, std::string& answer) {
  if (UNITS_mp_DI) {
    fio::write(UNITS_mp_LOG, "\n");
    fio::write(UNITS_mp_LOG, question);
    fio::flush(UNITS_mp_LOG);
  }
  if (IN_BUFFER) {
    answer = next_buffer_line();
  } else if (!fio::read_line(UNITS_mp_IN, answer)) {
    answer.clear();
    return false;
  }
  if (answer.size() > answer_len) answer.resize(answer_len);
  return true;
}

bool take_optional_answer(std::string_view question, std::string& answer) {
  if (take_answer(question, answer)) return true;
  if (SETTINGS_mp_ERROR_FLAG) return false;
  answer.clear();
  return true;
}

std::string command_file_name() {
  return CMDBUF.view().find('\n') == std::string_view::npos ? std::string(CMDBUF.trim()) : std::string();
}

bool any_answer_ahead(const std::function<bool(const std::string&)>& seen) {
  // An answer is looked at as the questions use it: trimmed, or with its
  // leading blanks (a data-file answer keeps them).
  auto line_seen = [&](std::string_view line) {
    const std::string_view trimmed = ltrim(rtrim(line));
    if (trimmed.empty() || trimmed.front() == '#') return false;
    return seen(std::string(trimmed)) || (trimmed.size() != rtrim(line).size() && seen(std::string(rtrim(line))));
  };
  const std::string_view buf = CMDBUF.view();
  if (buf.find('\n') != std::string_view::npos) {
    std::size_t from = 0;
    for (std::size_t lf; (lf = buf.find('\n', from)) != std::string_view::npos; from = lf + 1)
      if (line_seen(buf.substr(from, lf - from))) return true;
    return false;
  }
  const std::string name = command_file_name();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec)) return false;
  std::ifstream f(name, std::ios::binary);
  for (std::string line; std::getline(f, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line_seen(line)) return true;
  }
  return false;
}

void close_command_file() {
  if (!IN_BUFFER && !UNITS_mp_DI && UNITS_mp_IN != fio::STDIN_UNIT) fio::close(UNITS_mp_IN);
}

void write_banner() {
  static const char* const block_letters[] = {
      "  K    K      A      L        M      M   IIIII   RRRRR  ",
      "  K   K      A A     L        MM    MM     I     R    R ",
      "  K  K      A   A    L        M M  M M     I     R    R ",
      "  KKK      A     A   L        M  MM  M     I     RRRRR  ",
      "  K  K     AAAAAAA   L        M      M     I     R  R   ",
      "  K   K    A     A   L        M      M     I     R   R  ",
      "  K    K   A     A   L        M      M     I     R    R ",
      "  K     K  A     A   LLLLLLL  M      M   IIIII   R     R",
  };
  const std::int32_t log = UNITS_mp_LOG;
  fio::write_line(log);
  for (const char* l : block_letters) fio::write_line(log, l);
  fio::write_line(log);
  fio::write_line(log, "  Time-domain simulation of electric power system dynamics");
  fio::write_line(log, "  Version: " + ff::F(KALMIR_VERSION, 5, 2));
  fio::write_line(log);
  fio::write_line(log, "  Developed by the hovrin project");

  std::time_t now = std::time(nullptr);
  std::tm lt{};
  localtime_r(&now, &lt);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%H:%M %d/%m/%Y", &lt);
  fio::write_line(log, std::string("Execution time: ") + stamp);
}
