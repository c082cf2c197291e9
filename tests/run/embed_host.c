/* A host program written in C that embeds the simulator.

   Without arguments it runs a case twice in one process through the main
   routine, with the answers as a command text and the log in a trace file,
   and reports both results. The second run shows that the first returned
   instead of ending the process.

   With arguments it makes one call of the interface per argument, in order,
   and writes each call's result on a line of its own:
     start          kalmir("cmd.txt", "host.trace")
     kalmir=CMD:TRACE
                    kalmir(CMD, TRACE): CMD a command file or the answers,
                    in which "\n" stands for a line feed; TRACE follows the
                    last colon
     backup         set_to_backup()
     pause=T        set_pause_time(T)
     continue       continue_simul()
     jac            get_Jac()
     end            set_end_simul()
     time           get_sim_time()
     disturb=T:TEXT add_disturb(T, TEXT)
     init=FILE      initObserv(FILE)
     add=LINE       addObserv(LINE)
     final          finalObserv()
     msg=N          N calls of send_msg_to_output, each with a line of
                    text; the result of the last
     fill=PATH      not a call: PATH is created and written until the file
                    system holding it is full ("fill 0"), or cannot be
                    ("fill -1")
   T is read by strtod, so "inf", "-inf" and "nan" are numbers too. After the
   last call the host writes get_last_err_log as "last: ...". */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kalmir.h"

/* kalmir=CMD:TRACE, with "\n" in CMD made a line feed. */
static int call_kalmir(const char *arg) {
  const char *colon = strrchr(arg, ':');
  if (colon == NULL) return -2;
  char *command = malloc((size_t)(colon - arg) + 1);
  if (command == NULL) return -2;
  size_t n = 0;
  for (const char *p = arg; p < colon; ++p) {
    if (p[0] == '\\' && p + 1 < colon && p[1] == 'n') {
      command[n++] = '\n';
      ++p;
    } else {
      command[n++] = *p;
    }
  }
  command[n] = '\0';
  const int code = kalmir(command, colon + 1);
  free(command);
  return code;
}

static int send_messages(long n) {
  int code = 0;
  for (long i = 0; i < n; ++i)
    code = send_msg_to_output("a message of the host, a line of text that fills the log");
  return code;
}

static int fill(const char *path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return -1;
  static const char block[4096];
  while (write(fd, block, sizeof block) > 0) {
  }
  close(fd);
  return 0;
}

static int scripted(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const char *step = argv[i];
    if (strcmp(step, "start") == 0) {
      printf("start %d\n", kalmir("cmd.txt", "host.trace"));
    } else if (strncmp(step, "kalmir=", 7) == 0) {
      printf("kalmir %d\n", call_kalmir(step + 7));
    } else if (strcmp(step, "backup") == 0) {
      printf("backup %d\n", set_to_backup());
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
    } else if (strncmp(step, "init=", 5) == 0) {
      printf("init %d\n", initObserv(step + 5));
    } else if (strncmp(step, "add=", 4) == 0) {
      printf("add %d\n", addObserv(step + 4));
    } else if (strcmp(step, "final") == 0) {
      printf("final %d\n", finalObserv());
    } else if (strncmp(step, "msg=", 4) == 0) {
      printf("msg %d\n", send_messages(strtol(step + 4, NULL, 10)));
    } else if (strncmp(step, "fill=", 5) == 0) {
      printf("fill %d\n", fill(step + 5));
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
