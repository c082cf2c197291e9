/* A host program written in C that embeds the simulator: it runs a case
   twice in one process through the main routine, with the answers as a
   command text and the log in a trace file, and reports both results. The
   second run shows that the first returned instead of ending the process. */
#include <stdint.h>
#include <stdio.h>

int32_t kalmir(const char *command, const char *trace);

int main(void) {
  static const char answers[] = "case.dat\n\n\ndist.txt\n\n\n\n\n";
  const int32_t first = kalmir(answers, "host.trace");
  const int32_t second = kalmir(answers, "host.trace");
  printf("%d %d\n", (int)first, (int)second);
  return first == 0 && second == 0 ? 0 : 1;
}
