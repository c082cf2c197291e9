/* A host program written in C that embeds the simulator.

   Without arguments it runs a case twice in one process through the main
   routine, with the answers as a command text and the log in a trace file,
   and reports both results. The second run shows that the first returned
   instead of ending the process.

   With arguments it makes one call of the interface per argument, in order,
   and writes each call's result on a line of its own:
     start          kalmir("cmd.txt", "host.trace")
     pause=T        set_pause_time(T)
     continue       continue_simul()
     jac            get_Jac()
     end            set_end_simul()
     time           get_sim_time()
     disturb=T:TEXT add_disturb(T, TEXT)
   T is read by strtod, so "inf", "-inf" and "nan" are numbers too. After the
   last call the host writes get_last_err_log as "last: ...". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kalmir.h"

static int scripted(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const char *step = argv[i];
    if (strcmp(step, "start") == 0) {
      printf("start %d\n", kalmir("cmd.txt", "host.trace"));
    } else if (strncmp(step, "pause=", 6) == 0) {
      printf("pause %d\n", set_pause_time(strtod(step + 6, NULL)));
    } else if (strcmp(step, "continue") == 0) {
      printf("continue %d\n", continue_simul());
    } else if (strcmp(step, "jac") == 0) {
      printf("jac %d\n", get_Jac());
    } else if (strcmp(step, "end") == 0) {
      printf("end %d\n", set_end_simul());
    } else if (strcmp(step, "time") == 0) {
      printf("time %.6f\n", get_sim_time());
    } else if (strncmp(step, "disturb=", 8) == 0) {
      char *text = NULL;
      const double t = strtod(step + 8, &text);
      printf("disturb %d\n", add_disturb(t, *text == ':' ? text + 1 : text));
    } else {
      fprintf(stderr, "unknown step %s\n", step);
      return 2;
    }
    fflush(stdout);
  }
  char last[1025];
  get_last_err_log(last);
  printf("last: %s\n", last);
  return 0;
}

int main(int argc, char **argv) {
  if (argc > 1) return scripted(argc, argv);
  static const char answers[] = "case.dat\n\n\ndist.txt\n\n\n\n\n";
  const int first = kalmir(answers, "host.trace");
  const int second = kalmir(answers, "host.trace");
  printf("%d %d\n", first, second);
  return first == 0 && second == 0 ? 0 : 1;
}
