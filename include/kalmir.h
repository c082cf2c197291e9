/*
 * The programming interface of hovrin, for programs that embed the simulator
 * (libkalmir.so) and drive it from their own process.
 *
 * Conventions shared by every entry:
 *  - integers are int and reals double, passed by value; other results come
 *    back through pointers given by the caller. A null result pointer is
 *    never written: the entry returns -1.
 *  - input strings are NUL-terminated; a null string counts as "". Names are
 *    compared exactly, letter case included; trailing blanks do not count.
 *  - output strings are written without trailing blanks and end with a NUL;
 *    an entry that returns a string first stores a NUL in the first byte, so
 *    a failure leaves an empty string (a refusal during a run included), and
 *    one that returns a count first stores 0. Each entry states the room it
 *    needs and never writes beyond it (no byte for a room of 0).
 *  - per-unit values are on the base power of the network system of the bus
 *    concerned; MW, Mvar and MVA are those values times that base; angles are
 *    radians unless a field word says degrees; times are seconds.
 *  - 0 means success for every entry; the other codes are given below.
 *
 * One simulation per process and per working folder: the module data of the
 * simulator are process-wide, and a run keeps its lock and trace files in the
 * working folder.
 *
 * Threads: kalmir runs the simulation in the calling thread. While it runs,
 * only set_pause_time, set_end_simul, get_end_simul and get_huge_double may be
 * called (from another thread); every other entry, kalmir included, returns
 * -1 at once (get_sim_time and get_mva_base return NaN). Between runs, and
 * while a run is paused, every entry may be called, one thread at a time.
 */
#ifndef KALMIR_H
#define KALMIR_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Run control ------------------------------------------------------- */

/* Starts a run, or resumes a paused one. command: the answers to the start-up
 * questions separated by line feeds, or the name of a command file (a text
 * without line feed); trace: the log file (default "output.trace", appended
 * to). Without a command the answers come from the command line and standard
 * input, as for the console program. Returns 0 at the end of a run (or once
 * the initial state is saved), -1 after an error, 112 when the run paused. A
 * run started with a command installs no signal handlers. */
int kalmir(const char* command, const char* trace);

/* The decomposed scheme pauses after the first accepted step that reaches t.
 * -1 for a t that is not finite (get_huge_double: no pause). */
int set_pause_time(double t);
/* Resumes a paused run: the code of kalmir. -1 when no run is paused. A call
 * that failed during the pause and said so (initObserv or finalObserv
 * returning 1) does not end the run; a file of the run that could not be
 * written during the pause ends it as an error (-1). 0 only for a run that
 * reached its STOP time or whose end was asked for (set_end_simul). */
int continue_simul(void);
/* Resumes a paused run for 0.001 s more, dumping the Jacobian of the whole
 * system into py_val.dat, py_eqs.dat, py_var.dat and py_struc.dat when it
 * pauses again (112). -1 when no run is paused, and as continue_simul for a
 * run that cannot go on. */
int get_Jac(void);
/* The next start saves its initial state and returns 0 before the
 * disturbance question; every later start restores it. */
int set_to_backup(void);
/* The run ends at the next step. */
int set_end_simul(void);
/* 1 when the end flag is set, else 0. At a pause it tells whether
 * continue_simul ends the run: a call that failed during the pause and said
 * so leaves it down, unless set_end_simul raised it. One case it does not
 * foresee: a selection begun at the pause (initObserv returning 0) and not
 * finished there with finalObserv makes the run end as an error (-1) at its
 * next step, when it would record into it, while the flag said 0. */
int get_end_simul(void);
/* The simulation time reached (s). */
double get_sim_time(void);
/* The largest finite double, the pause time meaning "no pause". */
double get_huge_double(void);
/* The system base power (MVA). */
double get_mva_base(void);
/* Writes text on the log as a message of the embedding program. */
int send_msg_to_output(const char* text);
/* The last message of the simulator (buf: 1025 bytes); after an error, its
 * reason. */
int get_last_err_log(char* buf);

/* ---- Disturbances ------------------------------------------------------ */

/* Adds the disturbance line `text` (the line of a disturbance file after its
 * time) at time t to the table of the paused run, before the STOP line; a
 * text whose first word is STOP moves the end time. 1 the table is full, 2 t
 * in the past or not finite, 3 t after the STOP time (or a STOP before a
 * pending line), no paused run (the next start reads its own disturbance
 * file), or a paused run that can no longer go on (a file of it could not be
 * written). */
int add_disturb(double t, const char* text);

/* ---- Values at the last accepted point ---------------------------------- */

/* After a start that read a network and failed before initialising it, the
 * values of the point (voltages, flows, currents, machine powers, the
 * observables and parameters of the models) are not given: each entry below
 * answers with its first failure code (get_load_cplx_data 2,
 * get_transformer_in_SS -1 for a field of the point) and a message, as for
 * a component it does not know. A start empties what it fills from the data
 * files before it reads them, so the names, counts, record data and zones
 * given after it are those it read, and what it did not reach answers as in
 * a fresh process: a count of 0, an unknown component or zone, the default
 * settings (get_mva_base 100). A unit whose record failed is not counted. A
 * start that fails before it reads the data files (a trace file refused, a
 * folder another run holds) leaves the network read last as it was. */

/* Bus voltage magnitude (pu) and angle (rad); 1 and *v = 0 for an unknown bus. */
int get_volt_mag(const char* bus, double* v);
int get_volt_pha(const char* bus, double* v);
/* Branch powers (P, Q at the origin, P, Q at the extremity) and currents
 * (ix, iy at each end), pu, entering the branch; 1 for an unknown branch. */
int get_line_pow(const char* branch, double* p1, double* q1, double* p2, double* q2);
int get_line_cur(const char* branch, double* ix1, double* iy1, double* ix2, double* iy2);
/* "BASE" (kV), "PU", "KV", "ANGLE" (rad), "ANGLED" (deg); 1 and *v = 0 for an
 * unknown bus, 2 for an unknown field. */
int get_bus_data(const char* bus, const char* field, double* v);
/* "P" (MW), "Q" (Mvar), "MVA", "AMPS" (kA), "PUCUR" at the origin of a
 * branch that is not a transformer; 1 unknown branch or a transformer, 5
 * unknown field. */
int get_branch_real_data(const char* branch, const char* field, double* v);
/* "STATUS": 1 when both breakers are closed; 2 unknown branch, 3 unknown field. */
int get_branch_int_data(const char* branch, const char* field, int* v);
/* "ANGLE": phase shift of a transformer (deg); 1 unknown transformer, 5 unknown field. */
int get_xfo_real_data(const char* transformer, const char* field, double* v);
/* "STATUS": 1 in service; 2 unknown machine, 5 unknown field. */
int get_sync_int_data(const char* machine, const char* field, int* v);
/* "MBASE" (MVA), "P" (MW), "Q" (Mvar), "MVA"; 1 unknown machine, 5 unknown field. */
int get_sync_real_data(const char* machine, const char* field, double* v);
/* word1 followed by word2 must read "TOTALACT": v[0], v[1] the conductance and
 * susceptance (MW, Mvar at 1 pu) drawing the injector's P and Q at its
 * voltage; 2 unknown injector, 5 other words. */
int get_load_cplx_data(const char* injector, const char* word1, const char* word2, double* v);

/* ---- Counts, names, observables and parameters ------------------------- */

int get_nbbus(void);
int get_nbsync(void);
int get_nbinj(void);
int get_nbdctl(void);
int get_nbbra(void);
int get_nbtwop(void);
int get_nbshunt(void);
int get_nbload(void);
/* Name of component i (1-based) into buf (21 bytes); 1 when i is out of range. */
int get_bus_name(int i, char* buf);
int get_sync_name(int i, char* buf);
int get_inj_name(int i, char* buf);
int get_dctl_name(int i, char* buf);
int get_branch_name(int i, char* buf);
int get_twop_name(int i, char* buf);
int get_shunt_name(int i, char* buf);
int get_load_name(int i, char* buf);
/* type "SYN", "EXC", "TOR", "INJ", "TWOP" or "DCTL"; 0 and *v set, else 1. */
int get_named_obs(const char* type, const char* name, const char* obs, double* v);
/* type "EXC", "TOR", "INJ", "TWOP" or "DCTL"; 0 and *v set, else 1. */
int get_named_prm(const char* type, const char* name, const char* prm, double* v);
/* The largest parameter count of one exciter, governor, injector or two-port. */
int get_mxprm(void);
/* The parameter names of a component, each 10 characters and a blank, the
 * last blank a NUL, into buf of n * 11 bytes (at most n names). 1 for an
 * unknown component. */
int get_comp_prm_names(const char* type, const char* name, int n, char* buf);

/* ---- Sub-systems of buses --------------------------------------------- */

/* Defines set ssID (1 to 50000) as the buses passing three filters, each on
 * when its flag is 1 or more (off: every bus): f1 nominal voltages in kV, f2
 * zone names, f3 bus names (quotes keep blanks in a name), separated by
 * blanks. -1 for an ssID out of range or a filter refused (message). */
int define_SS(int ssID, const char* f1, int flag1, const char* f2, int flag2, const char* f3, int flag3);
/* The names of the set's buses, 18 characters and a blank each, the last
 * blank a NUL, into buf of n * 19 bytes (at most n buses). -1 for a set never
 * defined. */
int get_SS(int ssID, int n, char* buf);
/* The transformers with both ends in the set (endrule 1), exactly one
 * (2) or either (3); with closedonly 1 only those with both breakers closed.
 * field: "NAME", "From", "To" (names: 20 characters and a blank each, the
 * last blank a NUL), "Status" (ints), "Pf", "Qf", "Pt", "Qt" (MW, Mvar),
 * "Currentf", "Currentt" (kA), "Tap" (ratio, pu) (reals); buffers of maxn
 * entries. -1 for a set never defined or more than maxn transformers (the
 * count 0 and the names empty). */
int get_transformer_in_SS(int ssID, int endrule, int closedonly, const char* field, int maxn, char* names,
                          double* reals, int* ints, int* count);

/* ---- Observables and model libraries ----------------------------------- */

/* A trajectory file and its observables chosen by calls, in this order, at
 * a pause: the file records from the pause on (each start asks for its own
 * trajectory). initObserv and finalObserv return 1 when the error flag is
 * set, addObserv 1 when its line (a line of an observables file) was refused.
 * The file is created by finalObserv; when no line was accepted, or the file
 * cannot be created or stored, it is not, finalObserv returns 1 and the run
 * goes on without a trajectory, which the log says. The run's own
 * trajectory ends at the pause once initObserv returns 0 there; initObserv
 * returns 1 before it is touched, and begins no selection, for a file that
 * cannot be written and while an earlier error is still reported (a call
 * that failed at this pause: continue_simul lowers the flag), so that
 * trajectory goes on recording. finalObserv with no selection begun by
 * initObserv writes its warning and changes nothing. Every start drops a
 * selection begun before it (the one that saves the initial state
 * included): lines added after it are refused, and finalObserv makes no
 * file for it.
 * initObserv returns -1 (a warning) for a file the run, or the last run,
 * reads or writes (its data, disturbance, observables or command file, its
 * log, traces, dump or a trajectory), and nothing changes. */
int initObserv(const char* file);
int addObserv(const char* line);
int finalObserv(void);
/* Loads a model library into the next slot (0; failures are warnings). */
int c_load_MDL(const char* path);
/* Releases the library loaded from path, the whole path given to c_load_MDL;
 * -1 while a run is paused or an initial state is saved (their models may be
 * in use). No unit of the last run calls code the release took away: the
 * library's models, and those found through it in a library it needs that
 * no other slot keeps loaded. Until the next start those units have no
 * observables (get_named_obs 1); a model whose code stays loaded keeps
 * answering. */
int c_unload_MDL(const char* path);
/* The number of libraries loaded. */
int c_get_MDL_no(void);
/* Their file names separated by "|" into buf (1285 bytes); the first
 * argument is not read. */
int c_get_MDL_names(int unused, char* buf);

#ifdef __cplusplus
}
#endif

#endif
