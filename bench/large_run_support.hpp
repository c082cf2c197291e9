// Shared by the benchmarks that run whole cases through the main routine:
// the process's malloc family, counting every call through
// count_allocation() (defined by the benchmark; the header goes into the one
// source file of a benchmark program), a whole run in a folder with the
// program's standard output sent to a file, and the figures of a closing
// report.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "run/kalmir.hpp"

void count_allocation();

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) {
  count_allocation();
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t s) {
  count_allocation();
  return __libc_calloc(n, s);
}
void* realloc(void* p, std::size_t n) {
  count_allocation();
  return __libc_realloc(p, n);
}
void* memalign(std::size_t a, std::size_t n) {
  count_allocation();
  return __libc_memalign(a, n);
}
void* aligned_alloc(std::size_t a, std::size_t n) { return memalign(a, n); }
int posix_memalign(void** p, std::size_t a, std::size_t n) {
  *p = memalign(a, n);
  return *p ? 0 : ENOMEM;
}
void free(void* p) { __libc_free(p); }
}

namespace largerun {

// The value after the label at the start of a log line; -1 when absent.
inline double statistic(const std::string& log, const std::string& label) {
  const std::size_t p = log.find("\n" + label);
  if (p == std::string::npos) return -1.0;
  std::istringstream in(log.substr(p + 1 + label.size()));
  double v = -1.0;
  in >> v;
  return v;
}

struct Run {
  std::int32_t status = -1;
  std::string log;    // run.log
  double wall = 0.0;  // the call of the main routine, s
  bool finished() const {
    return status == 0 && log.find("**Simulation finished**") != std::string::npos && statistic(log, "Time steps") > 0;
  }
};

// kalmir("cmd.txt", "run.log") in `dir`, standard output (a status line per
// factorisation) into stdout.txt there; `before` and `after` run right
// around the call, to take the benchmark's own counters.
inline Run run_in(const std::filesystem::path& dir, const std::function<void()>& before,
                  const std::function<void()>& after) {
  namespace fs = std::filesystem;
  Run r;
  const fs::path saved = fs::current_path();
  fs::current_path(dir);
  fs::remove("run.log");
  std::fflush(stdout);
  const int out = dup(STDOUT_FILENO);
  const int sink = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(sink, STDOUT_FILENO);
  close(sink);

  before();
  const auto t0 = std::chrono::steady_clock::now();
  r.status = kalmir("cmd.txt", "run.log");
  const auto t1 = std::chrono::steady_clock::now();
  after();

  std::fflush(stdout);
  dup2(out, STDOUT_FILENO);
  close(out);
  std::ifstream in("run.log");
  std::stringstream log;
  log << in.rdbuf();
  fs::current_path(saved);
  r.log = log.str();
  r.wall = std::chrono::duration<double>(t1 - t0).count();
  return r;
}

// Whether the MATPOWER file of every network in `nets` is in `data`; if
// not, says which file is missing, the folder it was looked for in, and
// the two ways of giving the right one.
inline bool cases_present(const std::filesystem::path& data, const std::vector<std::string>& nets) {
  for (const std::string& net : nets) {
    const std::filesystem::path file = data / ("case_ACTIVSg" + net + ".m");
    if (std::filesystem::is_regular_file(file)) continue;
    std::cerr << "MATPOWER case " << file.filename().string() << " not found in " << data.string() << "\n"
              << "Give the folder that holds case_ACTIVSg2000.m and case_ACTIVSg10k.m with --data DIR, or build with "
                 "cmake -DHOVRIN_MATPOWER_DIR=DIR (default: shared/data/matpower beside the repository)\n";
    return false;
  }
  return true;
}

// Record files of a ten-second run of ACTIVSg<net> (net "2000" or "10k")
// written into `dir` by matpower_case from the MATPOWER file in `data`.
inline bool convert(const std::filesystem::path& data, const std::string& net, const std::filesystem::path& dir,
                    const std::string& scheme, const std::string& solver) {
  const std::string cmd = std::string(MATPOWER_CASE_EXE) + " '" + (data / ("case_ACTIVSg" + net + ".m")).string() +
                          "' '" + dir.string() + "' --scheme " + scheme + " --threads 1 --solver " + solver;
  return std::system(cmd.c_str()) == 0;
}

// The figures a benchmark holds to a bound. Each one found out of its
// bound is kept with its value and the bound, and told after the tables:
// a benchmark that fails says which figure failed, and by how much.
class Verdict {
 public:
  // `figure` (what, of which run) with its value, which must be at most
  // `bound`.
  void at_most(const std::string& figure, double value, double bound) {
    if (value <= bound) return;
    std::ostringstream line;
    line << figure << ": " << value << ", bound " << bound;
    missed_.push_back(line.str());
  }
  // A condition that must hold, told as it is when it does not.
  void holds(bool held, const std::string& what) {
    if (!held) missed_.push_back(what);
  }
  // The figures out of their bounds on standard output, and the
  // benchmark's status: 0 when there is none, else 1.
  int status() const {
    if (missed_.empty()) return 0;
    std::printf("\nFAILED: %zu figure%s out of bound\n", missed_.size(), missed_.size() == 1 ? "" : "s");
    for (const std::string& m : missed_) std::printf("  %s\n", m.c_str());
    return 1;
  }

 private:
  std::vector<std::string> missed_;
};

// "a,b,c" as integers, each at least `least`; false otherwise.
inline bool int_list(const std::string& value, int least, std::vector<int>& out) {
  out.clear();
  std::istringstream in(value);
  for (std::string n; std::getline(in, n, ',');) {
    char* end = nullptr;
    const long v = std::strtol(n.c_str(), &end, 10);
    if (n.empty() || *end != '\0' || v < least || v > 1 << 20) return false;
    out.push_back(static_cast<int>(v));
  }
  return !out.empty();
}

// Options given as pairs: --net 2000|10k, --data DIR and --work DIR here,
// any other key through `other` (false: not an option of the benchmark).
template <class Other>
bool parse_options(int argc, char** argv, std::vector<std::string>& nets, std::filesystem::path& data,
                   std::filesystem::path& work, Other&& other) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--net" && (value == "2000" || value == "10k"))
      nets = {value};
    else if (key == "--data")
      data = value;
    else if (key == "--work")
      work = value;
    else if (!other(key, value))
      return false;
  }
  return argc % 2 == 1;
}

}  // namespace largerun
