/* A host program driving the simulator through include/kalmir.h alone, as an
 * embedding program written in C would: it runs the three-bus example in a
 * scratch folder and checks what the interface returns against the physics of
 * the case, with canary bytes after every buffer it hands over.
 *
 * Usage: api_driver <folder of examples/three_bus> <test model library>
 * Exit status 0 when every check holds. */
#define _POSIX_C_SOURCE 200809L
#define _XOPEN_SOURCE 700

#include <complex.h>
#include <float.h>
#include <ftw.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kalmir.h"

static int failures = 0;

#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                        \
    }                                                                    \
  } while (0)

#define CHECK_NEAR(a, b, tol)                                                                      \
  do {                                                                                             \
    double a_ = (a), b_ = (b);                                                                     \
    if (!(fabs(a_ - b_) <= (tol))) {                                                               \
      fprintf(stderr, "%s:%d: %s = %.17g, expected %.17g\n", __FILE__, __LINE__, #a, a_, b_);      \
      ++failures;                                                                                  \
    }                                                                                              \
  } while (0)

/* ---- files ----------------------------------------------------------------- */

static char* read_all(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  char* data;
  long n;
  if (f == NULL) return NULL;
  fseek(f, 0, SEEK_END);
  n = ftell(f);
  fseek(f, 0, SEEK_SET);
  data = malloc((size_t)n + 1);
  if (data != NULL && fread(data, 1, (size_t)n, f) != (size_t)n) {
    free(data);
    data = NULL;
  }
  fclose(f);
  if (data != NULL) {
    data[n] = '\0';
    if (size != NULL) *size = (size_t)n;
  }
  return data;
}

static void write_text(const char* path, const char* text) {
  FILE* f = fopen(path, "wb");
  if (f == NULL) {
    perror(path);
    exit(2);
  }
  fputs(text, f);
  fclose(f);
}

/* The example's data file with its scheme line replaced and `extra` records
 * appended; on one thread, the case being far too small to share out. */
static void write_case(const char* example, const char* to, const char* scheme, const char* extra) {
  char path[4096 + 16];
  char* data;
  char* at;
  FILE* f;
  snprintf(path, sizeof path, "%s/case.dat", example);
  data = read_all(path, NULL);
  if (data == NULL) {
    perror(path);
    exit(2);
  }
  at = strstr(data, "$SCHEME DE ;");
  if (at == NULL) {
    fprintf(stderr, "no scheme line in %s\n", path);
    exit(2);
  }
  f = fopen(to, "wb");
  fwrite(data, 1, (size_t)(at - data), f);
  fprintf(f, "$SCHEME %s ;\n$NB_THREADS 1 ;", scheme);
  fputs(at + strlen("$SCHEME DE ;"), f);
  fputs(extra, f);
  fclose(f);
  free(data);
}

static int file_contains(const char* path, const char* text) {
  char* data = read_all(path, NULL);
  int found = data != NULL && strstr(data, text) != NULL;
  free(data);
  return found;
}

/* ---- canaries ---------------------------------------------------------------- */

#define CANARY 8

static void fill(char* buf, size_t n) { memset(buf, '#', n); }

/* The bytes from `from` to the end of the buffer are still '#'. */
static int untouched(const char* buf, size_t from, size_t n) {
  size_t i;
  for (i = from; i < n; ++i)
    if (buf[i] != '#') return 0;
  return 1;
}

/* ---- the case ------------------------------------------------------------------- */

/* LINE L1 A B: 3.2 + j32 ohm, 100 uS at each end, 400 kV, 100 MVA base. */
static void line_flows(double complex v1, double complex v2, double complex* s1, double complex* s2,
                       double complex* i1) {
  const double zbase = 400.0 * 400.0 / 100.0;
  const double complex z = 3.2 / zbase + I * 32.0 / zbase, yend = I * 100e-6 * zbase;
  const double complex c1 = (v1 - v2) / z + yend * v1, c2 = (v2 - v1) / z + yend * v2;
  *s1 = v1 * conj(c1);
  *s2 = v2 * conj(c2);
  *i1 = c1;
}

static double complex voltage(const char* bus) {
  double m = -1.0, a = -1.0;
  CHECK(get_volt_mag(bus, &m) == 0);
  CHECK(get_volt_pha(bus, &a) == 0);
  return m * cexp(I * a);
}

/* Values, names and buffers at the accepted point the tables hold now. */
static void check_queries(void) {
  char buf[1025 + CANARY];
  double v = 0.0, p1, q1, p2, q2, mag;
  double complex va, vb, s1, s2, i1;
  int i;

  CHECK(get_nbbus() == 3);
  CHECK(get_nbsync() == 1);
  CHECK(get_nbbra() == 2);
  fill(buf, sizeof buf);
  CHECK(get_bus_name(2, buf) == 0 && strcmp(buf, "A") == 0 && untouched(buf, 2, sizeof buf));
  fill(buf, sizeof buf);
  CHECK(get_bus_name(0, buf) == 1 && buf[0] == '\0' && untouched(buf, 1, sizeof buf));
  fill(buf, sizeof buf);
  CHECK(get_bus_name(get_nbbus() + 1, buf) == 1 && buf[0] == '\0');
  fill(buf, sizeof buf);
  CHECK(get_sync_name(1, buf) == 0 && strcmp(buf, "G1") == 0 && untouched(buf, 3, sizeof buf));

  vb = voltage("B");
  mag = cabs(vb);
  CHECK(get_bus_data("B", "KV", &v) == 0);
  CHECK_NEAR(v, 400.0 * mag, 1e-9);
  v = 7.0;
  CHECK(get_bus_data("B", "angle", &v) == 2 && v == 7.0);
  CHECK(get_bus_data("NOBUS", "KV", &v) == 1 && v == 0.0);

  va = voltage("A");
  line_flows(va, vb, &s1, &s2, &i1);
  CHECK(get_line_pow("L1", &p1, &q1, &p2, &q2) == 0);
  CHECK_NEAR(p1, creal(s1), 1e-9);
  CHECK_NEAR(q1, cimag(s1), 1e-9);
  CHECK_NEAR(p2, creal(s2), 1e-9);
  CHECK_NEAR(q2, cimag(s2), 1e-9);
  CHECK(get_branch_real_data("L1", "P", &v) == 0);
  CHECK_NEAR(v, creal(s1) * 100.0, 1e-7);
  CHECK(get_branch_real_data("L1", "MVA", &v) == 0);
  CHECK_NEAR(v, cabs(s1) * 100.0, 1e-7);
  CHECK(get_branch_real_data("L1", "AMPS", &v) == 0);
  CHECK_NEAR(v, cabs(i1) * 100.0 / (1.7320508075688772 * 400.0), 1e-9);
  CHECK(get_branch_real_data("T1", "P", &v) == 1);

  /* G1 is the only equipment at G: what it produces enters T1 there. */
  CHECK(get_line_pow("T1", &p1, &q1, &p2, &q2) == 0);
  CHECK(get_named_obs("SYN", "G1", "P", &v) == 0);
  CHECK_NEAR(v, p1 * 100.0, 0.05);
  CHECK(get_sync_real_data("G1", "MBASE", &v) == 0);
  CHECK_NEAR(v, 500.0, 1e-9);
  CHECK(get_named_obs("syn", "G1", "P", &v) == 1);
  CHECK(get_named_obs("SYN", "G1", "Omegx", &v) == 1);
  fill(buf, sizeof buf);
  CHECK(get_last_err_log(buf) == 0);
  CHECK(strstr(buf, "MESSAGE FROM get_named_obs t = ") == buf);
  CHECK(strstr(buf, " unknown observable name Omegx") != NULL);
  CHECK(untouched(buf, strlen(buf) + 1, sizeof buf));

  /* The exciter 1ST_ORDER names one parameter. */
  fill(buf, sizeof buf);
  CHECK(get_comp_prm_names("EXC", "G1", 1, buf) == 0);
  CHECK(memcmp(buf, "V0        ", 11) == 0 && untouched(buf, 11, sizeof buf));
  fill(buf, sizeof buf);
  CHECK(get_comp_prm_names("EXC", "G1", 0, buf) == 0 && untouched(buf, 0, sizeof buf));
  for (i = 1; i <= get_nbbus(); ++i) {
    fill(buf, 21 + CANARY);
    CHECK(get_bus_name(i, buf) == 0 && untouched(buf, 21, 21 + CANARY));
  }
  CHECK(get_volt_mag("B", NULL) == -1);
  CHECK(get_volt_mag(NULL, &v) == 1 && v == 0.0);
}

/* ---- scenarios ---------------------------------------------------------------------- */

/* The integrated scheme runs to its end whatever the pause time. */
static void integrated_run(const char* example) {
  write_case(example, "case_in.dat", "IN", "");
  write_text("dist_in.txt", "0.1 STOP\n");
  set_pause_time(0.05);
  CHECK(kalmir("case_in.dat\n\n\ndist_in.txt\ntraj_in.bin\nobs.txt\n\n\n\n", "in.trace") == 0);
  CHECK_NEAR(get_sim_time(), 0.1, 1e-9);
  CHECK(!file_contains("in.trace", "Pausing at"));
  set_pause_time(get_huge_double());
  CHECK(get_huge_double() == DBL_MAX);
  check_queries();
}

static int same_files(const char* a, const char* b) {
  size_t na = 0, nb = 0;
  char* da = read_all(a, &na);
  char* db = read_all(b, &nb);
  int same = da != NULL && db != NULL && na == nb && na > 0 && memcmp(da, db, na) == 0;
  free(da);
  free(db);
  return same;
}

/* A start from the saved initial state with the disturbance file `dist`,
 * paused at 1.0 s: 112, the time and the log line. */
static int start_paused(const char* dist, const char* trace) {
  char answers[256];
  int code;
  snprintf(answers, sizeof answers, "%s\ntraj.bin\nobs.txt\n\n\n\n", dist);
  set_pause_time(0.5);
  set_pause_time(1.0); /* the later call wins */
  code = kalmir(answers, trace);
  CHECK(code == 112);
  CHECK(get_sim_time() == 1.0);
  CHECK(file_contains(trace, "Pausing at        1.000\n"));
  CHECK(get_end_simul() == 0);
  return code;
}

/* The fault at A and its clearing added at the pause, then the end of the run. */
static void scenario_added_at_pause(const char* trace, const char* keep_as) {
  char buf[1025 + CANARY];
  if (start_paused("dist.txt", trace) != 112) return;
  check_queries();
  fill(buf, sizeof buf);
  CHECK(get_last_err_log(buf) == 0);
  CHECK(strcmp(buf, "MESSAGE FROM get_named_obs t =    1.0000 unknown observable name Omegx") == 0);
  CHECK(add_disturb(1.05, "FAULT BUS A 0. 20.") == 0);
  CHECK(add_disturb(1.15, "CLEAR BUS A") == 0);
  CHECK(add_disturb(0.5, "CLEAR BUS A") == 2);
  fill(buf, sizeof buf);
  CHECK(get_last_err_log(buf) == 0);
  CHECK(strcmp(buf, "MESSAGE FROM add_disturb you are trying to add a disturbance in the past") == 0);
  set_pause_time(get_huge_double());
  CHECK(continue_simul() == 0);
  CHECK(get_sim_time() == 2.0);
  CHECK(file_contains(trace, "PyKALMIR: Adding disturbance        1.050000 FAULT BUS A 0. 20.\n"));
  CHECK(rename("traj.bin", keep_as) == 0);
}

/* A Jacobian request at the pause, then the run ended while paused. */
static void scenario_jacobian_and_end(void) {
  size_t size = 0;
  char* traj;
  const char* dumps[] = {"py_val.dat", "py_eqs.dat", "py_var.dat", "py_struc.dat"};
  int i;
  if (start_paused("dist.txt", "run_jac.trace") != 112) return;
  CHECK(get_Jac() == 112);
  CHECK_NEAR(get_sim_time(), 1.001, 1e-12);
  for (i = 0; i < 4; ++i) {
    char* dump = read_all(dumps[i], &size);
    CHECK(dump != NULL && size > 0);
    free(dump);
  }
  CHECK(set_end_simul() == 0);
  CHECK(get_end_simul() == 1);
  CHECK(continue_simul() == 0);
  CHECK(continue_simul() == -1); /* nothing left to resume */
  CHECK(get_Jac() == -1);
  traj = read_all("traj.bin", &size);
  /* The trajectory ends with its closing record (a count of 0). */
  CHECK(traj != NULL && size > 16 && memcmp(traj + size - 16, "\x08\0\0\0\0\0\0\0\0\0\0\0\x08\0\0\0", 16) == 0);
  free(traj);
}

/* Sets of buses: the 400 kV buses, and T1 on their border. */
static void check_subsystems(void) {
  char buf[19 * 3 + CANARY];
  char names[21 * 2 + CANARY];
  double reals[2], p1, q1, p2, q2;
  int ints[2], count = -1;
  CHECK(define_SS(1, "400", 1, "", 0, "", 0) == 0);
  fill(buf, sizeof buf);
  CHECK(get_SS(1, 3, buf) == 0);
  CHECK(memcmp(buf, "A                  B                 \0", 38) == 0 && untouched(buf, 38, sizeof buf));
  fill(buf, sizeof buf);
  CHECK(get_SS(1, 1, buf) == 0 && memcmp(buf, "A                 \0", 19) == 0 && untouched(buf, 19, sizeof buf));
  fill(names, sizeof names);
  CHECK(get_transformer_in_SS(1, 2, 0, "NAME", 2, names, reals, ints, &count) == 0 && count == 1);
  CHECK(memcmp(names, "T1                  \0", 21) == 0 && untouched(names, 21, sizeof names));
  CHECK(get_transformer_in_SS(1, 2, 0, "Pt", 2, names, reals, ints, &count) == 0 && count == 1);
  CHECK(get_line_pow("T1", &p1, &q1, &p2, &q2) == 0);
  CHECK_NEAR(reals[0], p2 * 100.0, 1e-9);
  CHECK(get_transformer_in_SS(1, 1, 0, "NAME", 2, names, reals, ints, &count) == 0 && count == 0);
  CHECK(get_SS(2, 3, buf) == -1);
}

/* Observables chosen at the pause: the new file records from there on. */
static void scenario_observables_by_calls(void) {
  size_t size = 0;
  char* late;
  if (start_paused("dist.txt", "run5.trace") != 112) return;
  CHECK(initObserv("late.bin") == 0);
  CHECK(addObserv("BUS *") == 0);
  CHECK(addObserv("BUS NOWHERE") == 1);
  CHECK(finalObserv() == 0);
  CHECK(addObserv("SYNC G1") == 1);
  set_pause_time(get_huge_double());
  CHECK(continue_simul() == 0);
  late = read_all("late.bin", &size);
  CHECK(late != NULL && size > 1000);
  free(late);
}

/* The variability report of a log: its head and its two lines. */
static void report_of(const char* trace, char* report, size_t n) {
  char* log = read_all(trace, NULL);
  const char* at = log != NULL ? strstr(log, "The buses with higher variability are:\n") : NULL;
  report[0] = '\0';
  if (at != NULL) {
    strncpy(report, at, n - 1);
    report[n - 1] = '\0';
  }
  free(log);
}

/* The saved initial state: the load-flow point of the case. */
static void check_saved_state(void) {
  double m = 0.0, a = 0.0, v = 7.0, omega = 0.0, p = 0.0, p1, q1, p2, q2;
  CHECK(get_end_simul() == 0);
  CHECK(get_sim_time() == 0.0);
  CHECK(get_volt_mag("B", &m) == 0 && get_volt_pha("B", &a) == 0);
  CHECK_NEAR(m, 1.0093292451055813, 1e-12); /* LFRESV B */
  CHECK_NEAR(a, -0.12664285130553743, 1e-12);
  CHECK(get_bus_data("B", "KV", &v) == 0);
  CHECK_NEAR(v, 400.0 * m, 1e-9);
  CHECK(get_bus_data("B", "angle", &v) == 2);
  CHECK(get_bus_data("NOBUS", "PU", &v) == 1 && v == 0.0);
  CHECK(get_named_obs("SYN", "G1", "Omega", &omega) == 0 && omega == 1.0);
  CHECK(get_named_obs("SYN", "G1", "P", &p) == 0);
  CHECK(get_line_pow("T1", &p1, &q1, &p2, &q2) == 0);
  CHECK_NEAR(p, p1 * 100.0, 1e-6);
  CHECK(get_named_obs("DCTL", "PACE", "elapsed", &v) == 0 && v == 0.0);
}

static void decomposed_runs(const char* example, const char* library) {
  char buf[1285 + CANARY];
  char report1[39 + 2 * 29 + 1], report2[39 + 2 * 29 + 1];
  /* Paced at 20 times the wall clock, its voltage variability listed at the end. */
  write_case(example, "case.dat", "DE", "DCTL RT PACE 20. ;\nDCTL VOLT_VAR VV 0.1 2 ;\n");
  write_text("dist.txt", "2.0 STOP\n");
  write_text("dist_both.txt", "1.05 FAULT BUS A 0. 20.\n1.15 CLEAR BUS A\n2.0 STOP\n");
  CHECK(c_load_MDL(library) == 0);
  CHECK(c_get_MDL_no() == 1);
  fill(buf, sizeof buf);
  CHECK(c_get_MDL_names(0, buf) == 1 && strcmp(buf, library) == 0 && untouched(buf, strlen(buf) + 1, sizeof buf));

  CHECK(set_to_backup() == 0);
  set_end_simul();
  CHECK(kalmir("case.dat\n\n\n", "init.trace") == 0);
  CHECK(file_contains("init.trace", "Backed up initial point"));
  CHECK(!file_contains("init.trace", "Disturbance file name"));
  check_saved_state();
  CHECK(c_unload_MDL(library) == -1); /* the saved state keeps its models */

  scenario_added_at_pause("run1.trace", "traj1.bin");
  check_subsystems();
  scenario_added_at_pause("run2.trace", "traj2.bin");
  /* Two scenarios from one saved state: the same bytes, the same report. */
  CHECK(same_files("traj1.bin", "traj2.bin"));
  report_of("run1.trace", report1, sizeof report1);
  report_of("run2.trace", report2, sizeof report2);
  CHECK(report1[0] != '\0' && strcmp(report1, report2) == 0);
  /* The same events read from the file, with the same pause. */
  if (start_paused("dist_both.txt", "run3.trace") == 112) {
    set_pause_time(get_huge_double());
    CHECK(continue_simul() == 0);
    CHECK(same_files("traj1.bin", "traj.bin"));
  }
  scenario_jacobian_and_end();
  /* The next start clears the end flag (start_paused checks it). */
  if (start_paused("dist.txt", "run4.trace") == 112) {
    set_end_simul();
    CHECK(continue_simul() == 0);
  }
  scenario_observables_by_calls();
  CHECK(c_get_MDL_no() == 1);
}

static int remove_entry(const char* path, const struct stat* sb, int flag, struct FTW* ftw) {
  (void)sb, (void)flag, (void)ftw;
  return remove(path);
}

int main(int argc, char** argv) {
  char scratch[] = "/tmp/hovrin_api_driver_XXXXXX";
  char example[4096], library[4096];
  if (argc < 3 || realpath(argv[1], example) == NULL || realpath(argv[2], library) == NULL) {
    fprintf(stderr, "usage: %s <examples/three_bus> <test model library>\n", argv[0]);
    return 2;
  }
  if (mkdtemp(scratch) == NULL || chdir(scratch) != 0) {
    perror("scratch folder");
    return 2;
  }
  write_text("obs.txt", "BUS *\nSYNC *\nBRANCH *\n");

  integrated_run(example);
  decomposed_runs(example, library);

  if (failures == 0) {
    if (getenv("HOVRIN_KEEP_SCRATCH") != NULL) {
      printf("files kept in %s\n", scratch);
    } else if (chdir("/") == 0) {
      nftw(scratch, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
    printf("all checks passed\n");
    return 0;
  }
  fprintf(stderr, "%d checks failed; files kept in %s\n", failures, scratch);
  return 1;
}
