/*
 * Interface for authors of model libraries.
 *
 * A model library is a shared object loaded at run time (the `$BASE_MDL`
 * record, or an embedding program). It exports one entry point per model,
 * named by the kind prefix and the model name: exc_NAME (exciter), tor_NAME
 * (governor and turbine), inj_NAME (injector), twop_NAME (two-port),
 * dctl_NAME (discrete controller), with C linkage and the signature of its
 * kind below. A record names the model with or without the prefix; entry
 * names are case-sensitive. Libraries are searched in slot order before the
 * program's own models, so an entry may replace a built-in model.
 *
 * Calling convention:
 *  - every argument is passed by reference, arrays indexed from 1 in the
 *    model's own numbering (x[0] is state 1);
 *  - character arguments are fixed-length and blank-padded, without a
 *    terminating NUL; their lengths follow the other arguments, in the order
 *    of the character arguments (20 for names of models, units and record
 *    fields, 10 for parameter, observable and working-variable names);
 *    PRMNAME, OBSNAME and WNAME are arrays of such names laid end to end;
 *  - the third argument is the mode: 1 declare sizes and names, 2 declare
 *    observables, 3 initialise, 4 residuals, 5 discrete update (controllers:
 *    act), 6 observables. Any other mode, or a mode the model does not use,
 *    returns at once without effect;
 *  - arguments a mode does not use point to a scratch location of one
 *    element: the model neither reads nor writes them in that mode.
 *
 * Residual form: in mode 4 the model writes f(1..NBX). In mode 3 (and mode
 * 5) it sets EQTYP(i): k > 0 makes equation i read EQTC(i) * dx(k)/dt = f(i),
 * 0 makes it algebraic, 0 = f(i). EQTC holds 1.0 on entry to mode 3; the
 * model writes it only where a time constant is not 1. Models provide no
 * Jacobian: the program differences mode 4, which must therefore depend on
 * its arguments alone and change neither z, EQTYP nor prm.
 *
 * Modes 4 to 6 run concurrently for different units: a model keeps no static
 * data of its own, writes only through its arguments, and reports failures
 * through write_msg_and_stop (which raises the error and end flags and
 * returns; the model then returns at once).
 *
 * Capacities of the name buffers: PRMNAME 100 names (exciter, governor), 200
 * (injector), 80 (two-port); WNAME 100; OBSNAME 100. A model that declares
 * more than fits is refused.
 */
#ifndef HOVRIN_MODELS_H
#define HOVRIN_MODELS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exciter of a synchronous machine. OUTPOS: position of the field-voltage
 * state, which holds vf0 on entry to mode 3. t is 0 and speed 1 in modes 1
 * to 3; V, P, Q (machine base) and ifd in modes 3 to 6; vf0 in mode 3. */
typedef void (*hovrin_exc_model)(const int32_t* machine, const char* name, const int32_t* mode,
                                 int32_t* NBX, int32_t* NBZ, int32_t* NBDATA, int32_t* NBPRM, double* prm,
                                 char* PRMNAME, int32_t* NBOBS, char* OBSNAME, int32_t* OUTPOS,
                                 int32_t* EQTYP, double* EQTC, const double* t, const double* V,
                                 const double* P, const double* Q, const double* speed, const double* ifd,
                                 const double* vf0, double* x, int32_t* z, double* f, double* obs,
                                 size_t name_len, size_t prmname_len, size_t obsname_len);

/* Governor and turbine. OUTPOS: position of the mechanical-torque state,
 * which holds Tm0 on entry to mode 3. P and Tm0 on the turbine base. */
typedef void (*hovrin_tor_model)(const int32_t* machine, const char* name, const int32_t* mode,
                                 int32_t* NBX, int32_t* NBZ, int32_t* NBDATA, int32_t* NBPRM, double* prm,
                                 char* PRMNAME, int32_t* NBOBS, char* OBSNAME, int32_t* OUTPOS,
                                 int32_t* EQTYP, double* EQTC, const double* t, const double* P,
                                 const double* Tm0, const double* speed, double* x, int32_t* z, double* f,
                                 double* obs, size_t name_len, size_t prmname_len, size_t obsname_len);

/* Injector. The current positions are preset (iy 1, ix 2) before mode 1; in
 * mode 3 ix and iy refer to the states at those positions, which hold the
 * initial current. omega is the island speed, sbase the base power (MVA)
 * of the bus's network system. */
typedef void (*hovrin_inj_model)(const int32_t* injector, const char* name, const int32_t* mode,
                                 int32_t* NBX, int32_t* NBZ, int32_t* NBDATA, int32_t* NBPRM, double* prm,
                                 char* PRMNAME, int32_t* NBOBS, char* OBSNAME, int32_t* ixpos, int32_t* iypos,
                                 int32_t* EQTYP, double* EQTC, const double* t, const double* omega,
                                 const double* sbase, const int32_t* bus, const double* vx, const double* vy,
                                 double* ix, double* iy, double* x, int32_t* z, double* f, double* obs,
                                 size_t name_len, size_t prmname_len, size_t obsname_len);

/* Two-port between an origin (1) and an extremity (2). The four current
 * positions are preset (1 to 4) before mode 1; in modes 3, 5 and 6 ix1 to
 * iy2 refer to the states at those positions. */
typedef void (*hovrin_twop_model)(const int32_t* twoport, const char* name, const int32_t* mode,
                                  int32_t* NBX, int32_t* NBZ, int32_t* NBDATA, int32_t* NBPRM, double* prm,
                                  char* PRMNAME, int32_t* NBOBS, char* OBSNAME, int32_t* iy1pos,
                                  int32_t* ix1pos, int32_t* iy2pos, int32_t* ix2pos, int32_t* EQTYP,
                                  double* EQTC, const double* t, const double* omega1, const double* omega2,
                                  const double* sbase1, const double* sbase2, const int32_t* bus1,
                                  const int32_t* bus2, const double* vx1, const double* vy1,
                                  const double* vx2, const double* vy2, double* ix1, double* iy1,
                                  double* ix2, double* iy2, double* x, int32_t* z, double* f, double* obs,
                                  size_t name_len, size_t prmname_len, size_t obsname_len);

/* Discrete controller (modes 1, 2, 3, 5, 6). In mode 1 it reads the nfields
 * record fields after its model and name into its working variables w and
 * declares NBW and WNAME; mode 5 acts, with t the current time. */
typedef void (*hovrin_dctl_model)(const int32_t* controller, const char* model, const int32_t* mode,
                                  const char* name, const char* fields, double* w, const int32_t* nfields,
                                  int32_t* NBW, char* WNAME, int32_t* NBOBS, char* OBSNAME,
                                  const double* t, double* obs, size_t model_len, size_t name_len,
                                  size_t fields_len, size_t wname_len, size_t obsname_len);

/* Capacities of the exported tables. Tables are indexed from 1 and hold one
 * element more than their capacity: element 0 is unused (the zone start
 * arrays, ADZON*, hold two more: entry NBZON + 1 ends the last zone). */
#define HOVRIN_MXBUS 50000
#define HOVRIN_MXBRA 40000
#define HOVRIN_MXSHUNT 7000
#define HOVRIN_MXSUBNET 500
#define HOVRIN_MXZON 50000
#define HOVRIN_MXZONBUS 100000
#define HOVRIN_MXZONINJ 120000
#define HOVRIN_MXZONSYNC 4000
#define HOVRIN_MXINJECTION 62000 /* machines, then injectors */
#define HOVRIN_MXINJ 60000
#define HOVRIN_MXALLPRMXINJ 3000000
#define HOVRIN_MXTWOP 20
#define HOVRIN_MXALLXTWOP 10000
#define HOVRIN_MXALLPRMTWOP 20000
#define HOVRIN_MXALLPRMEXC 100000
#define HOVRIN_MXALLPRMTOR 60000

#ifndef HOVRIN_MODELS_TYPES_ONLY

/* Messages: two lines on the log (or on the trace given by *unit, when not
 * null), the caller's tag then the text. write_msg_and_stop raises the error
 * and end flags and returns. msg of write_msg holds *nlines lines (1 when
 * nlines is null) of msg_len characters each. */
void write_msg(const char* name, const char* msg, const int32_t* unit, const int32_t* nlines,
               size_t name_len, size_t msg_len);
void write_msg_warning(const char* name, const char* msg, const int32_t* unit, size_t name_len,
                       size_t msg_len);
void write_msg_and_stop(const char* name, const char* msg, const int32_t* unit, size_t name_len,
                        size_t msg_len);

/* Helpers shared with the built-in models. */
double ppower(const double* vx, const double* vy, const double* ix, const double* iy); /* vx*ix + vy*iy */
/* Magnitude of Kv*V + (Rc + j Xc) * (P - j Q) / V, the load-compensated voltage. */
double vcomp(const double* V, const double* P, const double* Q, const double* Kv, const double* Rc,
             const double* Xc);
double equal(const double* a, const double* b); /* 1.0 when |a - b| < 1e-6, else 0.0 */
/* 1.0 when the first characters of s1 and s2 agree (a blank counts as empty). */
double equalstr(const char* s1, const char* s2, size_t s1_len, size_t s2_len);

/* Name lookups: *i receives the 1-based index, 0 when not found (network
 * systems 0 to NBSUBNET and zones: -1 when not found). */
void searn(const char* name, int32_t* i, size_t name_len);      /* bus */
void searb(const char* name, int32_t* i, size_t name_len);      /* branch */
void sears(const char* name, int32_t* i, size_t name_len);      /* shunt */
void searl(const char* name, int32_t* i, size_t name_len);      /* impedance load */
void searsubnet(const char* name, int32_t* i, size_t name_len); /* network system */
void searzon(const char* name, int32_t* i, size_t name_len);    /* zone */
void searm(const char* name, int32_t* i, size_t name_len);      /* synchronous machine */
/* The first faulted bus, else the bus of the voltage-fault injector in
 * service, else 0. */
void sear_fault_bus(int32_t* k);
/* Position in SYNC_mp_PRMEXC (SYNC_mp_PRMTOR) of the exciter (torque model)
 * parameter `name` of machine *m, 0 when not found. */
void sear_prm_exc(const int32_t* m, const char* name, int32_t* k, size_t name_len);
void sear_prm_tor(const int32_t* m, const char* name, int32_t* k, size_t name_len);
void seard(const char* name, int32_t* i, size_t name_len); /* discrete controller */
void seart(const char* name, int32_t* i, size_t name_len); /* two-port */
/* Position in UDIM_mp_PRMINJ of parameter `name` of injector *i, -1 when not
 * found; with *relative true (relative may be null: absent) the offset from
 * the injector's first parameter instead. sear_prm_inj1 finds the injector
 * by its name (20 characters) and gives the absolute position. */
void sear_prm_inj(const int32_t* i, const char* name, int32_t* k, const int32_t* relative, size_t name_len);
void sear_prm_inj1(const char* inj_name, const char* name, int32_t* k, size_t inj_name_len, size_t name_len);
/* Position in TWOP_mp_PRMTWOP of parameter `name` of two-port *i, and number
 * of observable `name` of its model; 0 when not found. */
void sear_prm_twop(const int32_t* i, const char* name, int32_t* k, size_t name_len);
void sear_obs_twop(const int32_t* i, const char* name, int32_t* k, size_t name_len);

/* Run flags and settings. Logicals are 4-byte integers, nonzero for true. */
extern int32_t SETTINGS_mp_ERROR_FLAG;
extern int32_t SETTINGS_mp_END_SIMUL;
extern int32_t SETTINGS_mp_DISP_CONT;
extern int32_t SETTINGS_mp_DISP_DISC;
extern char SETTINGS_mp_OMEGA_REF[3]; /* "COI" or "SYN" */
extern double SETTINGS_mp_BLOCKTOL1;
extern double SETTINGS_mp_BLOCKTOL2;
extern double SETTINGS_mp_PI;

/* File units of the run, for the unit argument of the message routines. */
extern int32_t UNITS_mp_LOG;
extern int32_t UNITS_mp_IN;
extern int32_t UNITS_mp_INIT;
extern int32_t UNITS_mp_DIST;
extern int32_t UNITS_mp_OBS;
extern int32_t UNITS_mp_TRAJ;
extern int32_t UNITS_mp_OUT;
extern int32_t UNITS_mp_DISC;
extern int32_t UNITS_mp_DISPLAY;
extern int32_t UNITS_mp_PLT;
extern int32_t UNITS_mp_ERR;
extern int32_t UNITS_mp_READ_INJ;
extern int32_t UNITS_mp_DI;

/* Voltage-fault injector of the disturbances. */
extern double DISTURB_mp_VFAULT_VAL;
extern double DISTURB_mp_VFAULT_BFAULT_VAL;
extern double DISTURB_mp_VFAULT_BFAULT_VAL_PRE;
extern double DISTURB_mp_VFAULT_V_PRE;
extern int32_t DISTURB_mp_VFAULT_INJ_NUM;

/* Buses: names of 18 characters, load-flow voltage magnitude (pu) and angle
 * (rad); bus voltages at the current iterate and the last accepted step. */
extern char BUS_mp_BUSNAME[HOVRIN_MXBUS + 1][18];
extern double BUS_mp_MAGV0[HOVRIN_MXBUS + 1];
extern double BUS_mp_PHAV0[HOVRIN_MXBUS + 1];
extern double VOLTAGE_mp_VX[HOVRIN_MXBUS + 1];
extern double VOLTAGE_mp_VY[HOVRIN_MXBUS + 1];
extern double VOLTAGE_mp_VX_H[HOVRIN_MXBUS + 1];
extern double VOLTAGE_mp_VY_H[HOVRIN_MXBUS + 1];

/* Branches: name, type ("line", "swit", "trfo", "nrtp", "link"), terminal
 * buses, breakers at both ends (1 closed), off-nominal ratio. */
extern char BRANCH_mp_BRANAME[HOVRIN_MXBRA + 1][20];
extern char BRANCH_mp_BRATYPE[HOVRIN_MXBRA + 1][4];
extern int32_t BRANCH_mp_ORIGIN[HOVRIN_MXBRA + 1];
extern int32_t BRANCH_mp_EXTREM[HOVRIN_MXBRA + 1];
extern int32_t BRANCH_mp_BRABR_ORIG[HOVRIN_MXBRA + 1];
extern int32_t BRANCH_mp_BRABR_EXTR[HOVRIN_MXBRA + 1];
extern double BRANCH_mp_MAGN[HOVRIN_MXBRA + 1];

/* Shunts: name, susceptance (pu, positive for a capacitor), breaker. */
extern char SHUNT_mp_SHUNAME[HOVRIN_MXSHUNT + 1][20];
extern double SHUNT_mp_BSH[HOVRIN_MXSHUNT + 1];
extern int32_t SHUNT_mp_SHUBR[HOVRIN_MXSHUNT + 1];

/* Network systems: the system of each bus (0 the transmission network) and
 * the base power of each (MVA, index 0 the system base). Islands: the island
 * of each bus (0 for a dead bus) and their count. */
extern int32_t NET_TOPO_mp_BUSSUBNET[HOVRIN_MXBUS + 1];
extern double NET_TOPO_mp_SBASES[HOVRIN_MXSUBNET + 1];
extern int32_t ISLAND_mp_ISL[HOVRIN_MXBUS + 1];
extern int32_t ISLAND_mp_NBISL;

/* Zones: the buses, injectors, load injectors and machines of zone k are
 * entries AD*(k) to AD*(k + 1) - 1 of their lists. */
extern int32_t ZONES_mp_ZONBUS[HOVRIN_MXZONBUS + 1];
extern int32_t ZONES_mp_ADZONBUS[HOVRIN_MXZON + 2];
extern int32_t ZONES_mp_ZONINJ[HOVRIN_MXZONINJ + 1];
extern int32_t ZONES_mp_ADZONINJ[HOVRIN_MXZON + 2];
extern int32_t ZONES_mp_ZONINJLD[HOVRIN_MXZONINJ + 1];
extern int32_t ZONES_mp_ADZONINJLD[HOVRIN_MXZON + 2];
extern int32_t ZONES_mp_ZONSYNC[HOVRIN_MXZONSYNC + 1];
extern int32_t ZONES_mp_ADZONSYNC[HOVRIN_MXZON + 2];

/* Frequency: nominal value (Hz); the speed of each island in per unit,
 * [column 1..3][island 0..HOVRIN_MXBUS], column 3 the current value, row 0
 * the dead buses. */
extern double FREQUENCY_mp_FNOM;
extern double FREQUENCY_mp_OMEGACOI[4][HOVRIN_MXBUS + 1];

/* Simulation times, s: [3] the current time, [2] the last accepted one,
 * [1] the one before. */
extern double SIMTIME_mp_T_H[4];

/* Injections (machines 1..SYNC_mp_NBSYNC, then injectors): their buses.
 * Machines' exciter and torque-model parameters, pooled: machine m's slice
 * is found with sear_prm_exc and sear_prm_tor. */
extern int32_t INJ_mp_BUS_INJ[HOVRIN_MXINJECTION + 1];
extern double SYNC_mp_PRMEXC[HOVRIN_MXALLPRMEXC + 1];
extern double SYNC_mp_PRMTOR[HOVRIN_MXALLPRMTOR + 1];

/* Equipment counts. */
extern int32_t NET_TOPO_mp_NBSUBNET;
extern int32_t SYNC_mp_NBSYNC;
extern int32_t UDIM_mp_NBINJ;
/* Injectors (injector i is injection SYNC_mp_NBSYNC + i): names, initial
 * powers (base of the bus's system), first state and first parameter of
 * each (entry NBINJ + 1 ends the last), the pooled data and parameters. */
extern char UDIM_mp_INJNAME[HOVRIN_MXINJ + 1][20];
extern double UDIM_mp_PINJ0[HOVRIN_MXINJ + 1];
extern double UDIM_mp_QINJ0[HOVRIN_MXINJ + 1];
extern int32_t UDIM_mp_ADXINJ[HOVRIN_MXINJ + 2];
extern int32_t UDIM_mp_ADPRMINJ[HOVRIN_MXINJ + 2];
extern double UDIM_mp_PRMINJ[HOVRIN_MXALLPRMXINJ + 1];
/* Two-ports: names, in-service flags, first state and parameter of each,
 * the state history [column 1..3][state] (column 3 the latest accepted
 * point) and the pooled data and parameters. */
extern char TWOP_mp_TWOPNAME[HOVRIN_MXTWOP + 1][20];
extern int32_t TWOP_mp_TWOPBR[HOVRIN_MXTWOP + 1];
extern int32_t TWOP_mp_ADXTWOP[HOVRIN_MXTWOP + 2];
extern int32_t TWOP_mp_ADPRMTWOP[HOVRIN_MXTWOP + 2];
extern double TWOP_mp_XTWOP_H[4][HOVRIN_MXALLXTWOP + 1];
extern double TWOP_mp_PRMTWOP[HOVRIN_MXALLPRMTWOP + 1];

void pqbra(const int32_t* ibra, double* a1, double* a2, double* a3, double* a4, const int32_t* form); /* branch P, Q (form true or null) or ix, iy (false) at origin, extremity */
#endif /* HOVRIN_MODELS_TYPES_ONLY */

#ifdef __cplusplus
}
#endif

#endif /* HOVRIN_MODELS_H */
