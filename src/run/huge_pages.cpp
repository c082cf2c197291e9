#include "run/huge_pages.hpp"

#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

void start_again_with_huge_pages(char** argv) {
  if (argv == nullptr || std::getenv("GLIBC_TUNABLES") != nullptr) return;
  // A process with raised privileges gets no tunables from its
  // environment: started again, it would not see them either.
  if (getauxval(AT_SECURE) != 0) return;
  std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  if (!std::getline(thp, modes) || modes.find("[madvise]") == std::string::npos) return;
  if (setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 0) != 0) return;
  execv("/proc/self/exe", argv);
  unsetenv("GLIBC_TUNABLES");  // not started again: go on as we are
}
