#include "run/huge_pages.hpp"

#include <sys/auxv.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The file the process runs, by its own path: the kernel names a process
// after the file it starts, and started from "/proc/self/exe" it would be
// called "exe" by ps, top and pkill. Empty when the link cannot be read; a
// file deleted meanwhile reads as "PATH (deleted)", which execv then fails
// to start.
std::string own_file() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof path)) return {};
  return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace

void start_again_with_huge_pages(char** argv) {
  if (argv == nullptr || std::getenv("GLIBC_TUNABLES") != nullptr) return;
  // A process with raised privileges gets no tunables from its
  // environment: started again, it would not see them either.
  if (getauxval(AT_SECURE) != 0) return;
  std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  if (!std::getline(thp, modes) || modes.find("[madvise]") == std::string::npos) return;
  const std::string file = own_file();
  if (file.empty()) return;
  if (setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 0) != 0) return;
  execv(file.c_str(), argv);
  unsetenv("GLIBC_TUNABLES");  // not started again: go on as we are
}
