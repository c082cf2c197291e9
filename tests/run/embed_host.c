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
     endsimul       get_end_simul()
     load=PATH      c_load_MDL(PATH)
     unload=PATH    c_unload_MDL(PATH)
     mdlno          c_get_MDL_no()
     nbbus          get_nbbus()
     busname=I      get_bus_name(I), written as "busname R NAME"
     volt=BUS       get_volt_mag(BUS), written as "volt R V"
     linepow=BR     get_line_pow(BR), written as "linepow R P1 Q1 P2 Q2"
     obs=TYPE:NAME:OBS
                    get_named_obs(TYPE, NAME, OBS), written as "obs R V"
     mapped=TEXT    not a call: 1 when a file whose path holds TEXT is
                    mapped into the process (/proc/self/maps), else 0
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

/* The fields of "A:B:C" into three strings of `room` bytes; 0 when there
   are not three. */
static int three_fields(const char *arg, char *a, char *b, char *c, size_t room) {
  const char *c1 = strchr(arg, ':');
  const char *c2 = c1 != NULL ? strchr(c1 + 1, ':') : NULL;
  if (c2 == NULL || (size_t)(c1 - arg) >= room || (size_t)(c2 - c1 - 1) >= room || strlen(c2 + 1) >= room) return 0;
  memcpy(a, arg, (size_t)(c1 - arg));
  a[c1 - arg] = '\0';
  memcpy(b, c1 + 1, (size_t)(c2 - c1 - 1));
  b[c2 - c1 - 1] = '\0';
  strcpy(c, c2 + 1);
  return 1;
}

static int mapped(const char *text) {
  FILE *maps = fopen("/proc/self/maps", "r");
  if (maps == NULL) return -1;
  char line[8192];
  int found = 0;
  while (!found && fgets(line, sizeof line, maps) != NULL) found = strstr(line, text) != NULL;
  fclose(maps);
  return found;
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
    } else if (strcmp(step, "endsimul") == 0) {
      printf("endsimul %d\n", get_end_simul());
    } else if (strncmp(step, "load=", 5) == 0) {
      printf("load %d\n", c_load_MDL(step + 5));
    } else if (strncmp(step, "unload=", 7) == 0) {
      printf("unload %d\n", c_unload_MDL(step + 7));
    } else if (strcmp(step, "mdlno") == 0) {
      printf("mdlno %d\n", c_get_MDL_no());
    } else if (strcmp(step, "nbbus") == 0) {
      printf("nbbus %d\n", get_nbbus());
    } else if (strncmp(step, "busname=", 8) == 0) {
      char name[64] = "";
      const int code = get_bus_name((int)strtol(step + 8, NULL, 10), name);
      printf("busname %d %s\n", code, name);
    } else if (strncmp(step, "volt=", 5) == 0) {
      double v = -999.0;
      const int code = get_volt_mag(step + 5, &v);
      printf("volt %d %.6f\n", code, v);
    } else if (strncmp(step, "linepow=", 8) == 0) {
      double p1 = -999.0, q1 = -999.0, p2 = -999.0, q2 = -999.0;
      const int code = get_line_pow(step + 8, &p1, &q1, &p2, &q2);
      printf("linepow %d %.6f %.6f %.6f %.6f\n", code, p1, q1, p2, q2);
    } else if (strncmp(step, "obs=", 4) == 0) {
      char a[256], b[256], c[256];
      double v = -999.0;
      if (!three_fields(step + 4, a, b, c, sizeof a)) {
        fprintf(stderr, "bad step %s\n", step);
        return 2;
      }
      const int code = get_named_obs(a, b, c, &v);
      printf("obs %d %.6f\n", code, v);
    } else if (strncmp(step, "mapped=", 7) == 0) {
      printf("mapped %d\n", mapped(step + 7));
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
