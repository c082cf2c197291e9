/* A model library as an outside author would write it, against
 * include/hovrin_models.h only; built twice, with LIB_TAG 1 and 2, so tests
 * can tell which library a model came from.
 *
 * tor_TGOV1: one state whose residual is x - LIB_TAG; NBX is LIB_TAG.
 * exc_CONSTANT: holds the field voltage at vf0 (the derived parameter "vf0"),
 * declares 45 observables, and in mode 3 writes a message naming its caller
 * and reading the program's exported data. */
#include <string.h>

#include "hovrin_models.h"

/* Every routine and variable the header declares: a library naming one the
 * program does not export fails to load, and the tests with it. */
const void* const hovrin_exports_used[] = {
    (const void*)write_msg, (const void*)write_msg_warning, (const void*)write_msg_and_stop, (const void*)ppower,
    (const void*)vcomp, (const void*)equal, (const void*)equalstr, (const void*)searn, (const void*)searb,
    (const void*)sears, (const void*)searl, (const void*)searsubnet, (const void*)searzon,
    (const void*)sear_fault_bus, (const void*)searm, (const void*)sear_prm_exc, (const void*)sear_prm_tor, &SETTINGS_mp_ERROR_FLAG, &SETTINGS_mp_END_SIMUL, &SETTINGS_mp_DISP_CONT,
    &SETTINGS_mp_DISP_DISC, SETTINGS_mp_OMEGA_REF, &SETTINGS_mp_BLOCKTOL1, &SETTINGS_mp_BLOCKTOL2, &SETTINGS_mp_PI,
    &UNITS_mp_LOG, &UNITS_mp_IN, &UNITS_mp_INIT, &UNITS_mp_DIST, &UNITS_mp_OBS, &UNITS_mp_TRAJ, &UNITS_mp_OUT,
    &UNITS_mp_DISC, &UNITS_mp_DISPLAY, &UNITS_mp_PLT, &UNITS_mp_ERR, &UNITS_mp_READ_INJ, &UNITS_mp_DI,
    &DISTURB_mp_VFAULT_VAL, &DISTURB_mp_VFAULT_BFAULT_VAL, &DISTURB_mp_VFAULT_BFAULT_VAL_PRE,
    &DISTURB_mp_VFAULT_V_PRE, &DISTURB_mp_VFAULT_INJ_NUM, BUS_mp_BUSNAME, BUS_mp_MAGV0, BUS_mp_PHAV0,
    VOLTAGE_mp_VX, VOLTAGE_mp_VY, VOLTAGE_mp_VX_H, VOLTAGE_mp_VY_H, BRANCH_mp_BRANAME, BRANCH_mp_BRATYPE,
    BRANCH_mp_ORIGIN, BRANCH_mp_EXTREM, BRANCH_mp_BRABR_ORIG, BRANCH_mp_BRABR_EXTR, BRANCH_mp_MAGN,
    SHUNT_mp_SHUNAME, SHUNT_mp_BSH, SHUNT_mp_SHUBR, NET_TOPO_mp_BUSSUBNET, NET_TOPO_mp_SBASES, ISLAND_mp_ISL,
    &ISLAND_mp_NBISL, ZONES_mp_ZONBUS, ZONES_mp_ADZONBUS, ZONES_mp_ZONINJ, ZONES_mp_ADZONINJ, ZONES_mp_ZONINJLD,
    ZONES_mp_ADZONINJLD, ZONES_mp_ZONSYNC, ZONES_mp_ADZONSYNC, &NET_TOPO_mp_NBSUBNET, &SYNC_mp_NBSYNC,
    &UDIM_mp_NBINJ, &FREQUENCY_mp_FNOM, FREQUENCY_mp_OMEGACOI, SIMTIME_mp_T_H, INJ_mp_BUS_INJ, SYNC_mp_PRMEXC,
    SYNC_mp_PRMTOR, (const void*)seard, (const void*)seart, (const void*)sear_prm_inj, (const void*)sear_prm_inj1,
    (const void*)sear_prm_twop, (const void*)sear_obs_twop, UDIM_mp_INJNAME, UDIM_mp_PINJ0, UDIM_mp_QINJ0,
    UDIM_mp_ADXINJ, UDIM_mp_ADPRMINJ, UDIM_mp_PRMINJ, TWOP_mp_TWOPNAME, TWOP_mp_TWOPBR, TWOP_mp_ADXTWOP,
    TWOP_mp_ADPRMTWOP, TWOP_mp_XTWOP_H, TWOP_mp_PRMTWOP};

static void put_name(char* buffer, int index, const char* text) {
  char* slot = buffer + 10 * index;
  size_t n = strlen(text);
  memset(slot, ' ', 10);
  memcpy(slot, text, n < 10 ? n : 10);
}

void tor_TGOV1(const int32_t* machine, const char* name, const int32_t* mode, int32_t* NBX, int32_t* NBZ,
               int32_t* NBDATA, int32_t* NBPRM, double* prm, char* PRMNAME, int32_t* NBOBS, char* OBSNAME,
               int32_t* OUTPOS, int32_t* EQTYP, double* EQTC, const double* t, const double* P, const double* Tm0,
               const double* speed, double* x, int32_t* z, double* f, double* obs, size_t name_len,
               size_t prmname_len, size_t obsname_len) {
  switch (*mode) {
    case 1: *NBX = LIB_TAG, *NBZ = 0, *NBDATA = 0, *NBPRM = 0, *OUTPOS = 1; break;
    case 4: f[0] = x[0] - LIB_TAG; break;
    default: break;
  }
}

void exc_CONSTANT(const int32_t* machine, const char* name, const int32_t* mode, int32_t* NBX, int32_t* NBZ,
                  int32_t* NBDATA, int32_t* NBPRM, double* prm, char* PRMNAME, int32_t* NBOBS, char* OBSNAME,
                  int32_t* OUTPOS, int32_t* EQTYP, double* EQTC, const double* t, const double* V, const double* P,
                  const double* Q, const double* speed, const double* ifd, const double* vf0, double* x, int32_t* z,
                  double* f, double* obs, size_t name_len, size_t prmname_len, size_t obsname_len) {
  switch (*mode) {
    case 1:
      *NBX = 1, *NBZ = 0, *NBDATA = 0, *NBPRM = 1, *OUTPOS = 1;
      put_name(PRMNAME, 0, "vf0");
      break;
    case 2: {
      char text[8];
      *NBOBS = 45;
      for (int i = 0; i < 45; ++i) {
        text[0] = 'o', text[1] = (char)('0' + (i + 1) / 10), text[2] = (char)('0' + (i + 1) % 10), text[3] = 0;
        put_name(OBSNAME, i, text);
      }
      break;
    }
    case 3: {
      const double half_pi = 1.5707963267948966;
      const double quarter = 0.5 * SETTINGS_mp_PI;
      const char* text = equal(&quarter, &half_pi) == 1.0 ? "initialised with pi" : "initialised without pi";
      prm[0] = *vf0;
      EQTYP[0] = 0;
      write_msg_warning(name, text, NULL, name_len, strlen(text));
      break;
    }
    case 4: f[0] = prm[0] - x[0]; break;
    case 6: for (int i = 0; i < 45; ++i) obs[i] = i + 1; break;
    default: break;
  }
}

/* inj_ECHO, twop_ECHO and dctl_ECHO hand back what they receive, so tests
 * see each argument arrive at its place. */

/* Mode 1 moves ix to state 5 (iy keeps its preset 1); mode 3 writes t,
 * omega and sbase into states 2 to 4, marks the currents through their
 * references and keeps the bus in prm(2); mode 4 echoes t, omega, sbase,
 * bus, vx, vy. */
void inj_ECHO(const int32_t* injector, const char* name, const int32_t* mode, int32_t* NBX, int32_t* NBZ,
              int32_t* NBDATA, int32_t* NBPRM, double* prm, char* PRMNAME, int32_t* NBOBS, char* OBSNAME,
              int32_t* ixpos, int32_t* iypos, int32_t* EQTYP, double* EQTC, const double* t, const double* omega,
              const double* sbase, const int32_t* bus, const double* vx, const double* vy, double* ix, double* iy,
              double* x, int32_t* z, double* f, double* obs, size_t name_len, size_t prmname_len,
              size_t obsname_len) {
  switch (*mode) {
    case 1:
      *NBX = 6, *NBZ = 1, *NBDATA = 1, *NBPRM = 1, *ixpos = 5;
      put_name(PRMNAME, 0, "K");
      put_name(PRMNAME, 1, "bus");
      break;
    case 2:
      *NBOBS = 1;
      put_name(OBSNAME, 0, "unit");
      break;
    case 3:
      x[1] = *t, x[2] = *omega, x[3] = *sbase;
      *ix += 10.0, *iy += 20.0;
      prm[1] = *bus;
      z[0] = 7;
      break;
    case 4: f[0] = *t, f[1] = *omega, f[2] = *sbase, f[3] = *bus, f[4] = *vx, f[5] = *vy; break;
    case 6: obs[0] = *injector; break;
    default: break;
  }
}

/* Mode 1 moves ix at the extremity to state 6; mode 3 marks the four
 * currents through their references; mode 4 echoes t, the speeds, the bases,
 * the buses and the voltages. */
void twop_ECHO(const int32_t* twoport, const char* name, const int32_t* mode, int32_t* NBX, int32_t* NBZ,
               int32_t* NBDATA, int32_t* NBPRM, double* prm, char* PRMNAME, int32_t* NBOBS, char* OBSNAME,
               int32_t* iy1pos, int32_t* ix1pos, int32_t* iy2pos, int32_t* ix2pos, int32_t* EQTYP, double* EQTC,
               const double* t, const double* omega1, const double* omega2, const double* sbase1,
               const double* sbase2, const int32_t* bus1, const int32_t* bus2, const double* vx1, const double* vy1,
               const double* vx2, const double* vy2, double* ix1, double* iy1, double* ix2, double* iy2, double* x,
               int32_t* z, double* f, double* obs, size_t name_len, size_t prmname_len, size_t obsname_len) {
  switch (*mode) {
    case 1: *NBX = 11, *NBZ = 0, *NBDATA = 0, *NBPRM = 0, *ix2pos = 6; break;
    case 3: *ix1 += 1.0, *iy1 += 2.0, *ix2 += 3.0, *iy2 += 4.0; break;
    case 4:
      f[0] = *t, f[1] = *omega1, f[2] = *omega2, f[3] = *sbase1, f[4] = *sbase2, f[5] = *bus1, f[6] = *bus2;
      f[7] = *vx1, f[8] = *vy1, f[9] = *vx2, f[10] = *vy2;
      break;
    default: break;
  }
}

/* Mode 1 keeps the count of fields and the first letter of the name and of
 * each field, except for a controller whose name begins with '?', which
 * hands back its 100 working variables as it received them; mode 5 keeps
 * the time; mode 6 observes it. */
void dctl_ECHO(const int32_t* controller, const char* model, const int32_t* mode, const char* name,
               const char* fields, double* w, const int32_t* nfields, int32_t* NBW, char* WNAME, int32_t* NBOBS,
               char* OBSNAME, const double* t, double* obs, size_t model_len, size_t name_len, size_t fields_len,
               size_t wname_len, size_t obsname_len) {
  switch (*mode) {
    case 1:
      if (name[0] == '?') {
        *NBW = 100;
        break;
      }
      *NBW = *nfields + 2;
      w[0] = *nfields;
      w[1] = name[0];
      for (int i = 0; i < *nfields; ++i) w[2 + i] = fields[i * fields_len];
      for (int i = 0; i < *NBW; ++i) put_name(WNAME, i, "w");
      break;
    case 2:
      *NBOBS = 1;
      put_name(OBSNAME, 0, "t");
      break;
    case 5: w[0] = *t; break;
    case 6: obs[0] = w[0] + *t; break;
    default: break;
  }
}

/* exc_NULL: one state, the field voltage, held at vf0 by nothing: its
 * residual is 0 whatever the state, so the machine's Jacobian is singular. */
void exc_NULL(const int32_t* machine, const char* name, const int32_t* mode, int32_t* NBX, int32_t* NBZ,
              int32_t* NBDATA, int32_t* NBPRM, double* prm, char* PRMNAME, int32_t* NBOBS, char* OBSNAME,
              int32_t* OUTPOS, int32_t* EQTYP, double* EQTC, const double* t, const double* V, const double* P,
              const double* Q, const double* speed, const double* ifd, const double* vf0, double* x, int32_t* z,
              double* f, double* obs, size_t name_len, size_t prmname_len, size_t obsname_len) {
  switch (*mode) {
    case 1: *NBX = 1, *NBZ = 0, *NBDATA = 0, *NBPRM = 0, *OUTPOS = 1; break;
    case 2: *NBOBS = 0; break;
    case 3: x[0] = *vf0, EQTYP[0] = 0; break;
    case 4: f[0] = 0.0; break;
    default: break;
  }
}

/* inj_ADMIT: the admittance G + jB it draws at its initial point, with a
 * lagged measure of its power, and its currents after two other states:
 * 1 P = vx ix + vy iy, 2 Pf with T dPf/dt = P - Pf, 3 ix, 4 iy, where
 * ix + j iy = -(G + jB)(vx + j vy). Data T; derived G, B. */
void inj_ADMIT(const int32_t* injector, const char* name, const int32_t* mode, int32_t* NBX, int32_t* NBZ,
               int32_t* NBDATA, int32_t* NBPRM, double* prm, char* PRMNAME, int32_t* NBOBS, char* OBSNAME,
               int32_t* ixpos, int32_t* iypos, int32_t* EQTYP, double* EQTC, const double* t, const double* omega,
               const double* sbase, const int32_t* bus, const double* vx, const double* vy, double* ix, double* iy,
               double* x, int32_t* z, double* f, double* obs, size_t name_len, size_t prmname_len,
               size_t obsname_len) {
  switch (*mode) {
    case 1:
      *NBX = 4, *NBZ = 0, *NBDATA = 1, *NBPRM = 2, *ixpos = 3, *iypos = 4;
      put_name(PRMNAME, 0, "T");
      put_name(PRMNAME, 1, "G");
      put_name(PRMNAME, 2, "B");
      break;
    case 2: *NBOBS = 0; break;
    case 3: {
      const double v2 = *vx * *vx + *vy * *vy;
      prm[1] = -(*ix * *vx + *iy * *vy) / v2;
      prm[2] = -(*iy * *vx - *ix * *vy) / v2;
      x[0] = x[1] = *vx * *ix + *vy * *iy;
      EQTYP[0] = 0, EQTYP[1] = 2, EQTYP[2] = 0, EQTYP[3] = 0;
      EQTC[1] = prm[0];
      break;
    }
    case 4:
      f[0] = *vx * x[2] + *vy * x[3] - x[0];
      f[1] = x[0] - x[1];
      f[2] = -(prm[1] * *vx - prm[2] * *vy) - x[2];
      f[3] = -(prm[2] * *vx + prm[1] * *vy) - x[3];
      break;
    default: break;
  }
}

/* twop_ADMIT: two admittances, each carrying its end's current from the
 * difference of the end voltages (I1 = Y1 (V2 - V1), I2 = Y2 (V1 - V2),
 * fixed at the initial point), with a lagged measure of the origin's power.
 * States: 1 P (T dP/dt = vx1 ix1 + vy1 iy1 - P), 2 ix1, 3 iy2, 4 iy1,
 * 5 ix2. Data T; derived G1, B1, G2, B2. */
static void admit_twoport(const int32_t* twoport, const char* name, const int32_t* mode, int32_t* NBX, int32_t* NBZ,
                int32_t* NBDATA, int32_t* NBPRM, double* prm, char* PRMNAME, int32_t* NBOBS, char* OBSNAME,
                int32_t* iy1pos, int32_t* ix1pos, int32_t* iy2pos, int32_t* ix2pos, int32_t* EQTYP, double* EQTC,
                const double* t, const double* omega1, const double* omega2, const double* sbase1,
                const double* sbase2, const int32_t* bus1, const int32_t* bus2, const double* vx1,
                const double* vy1, const double* vx2, const double* vy2, double* ix1, double* iy1, double* ix2,
                double* iy2, double* x, int32_t* z, double* f, double* obs, size_t name_len, size_t prmname_len,
                size_t obsname_len, int flip) {
  const double dvx = *vx2 - *vx1, dvy = *vy2 - *vy1;
  switch (*mode) {
    case 1:
      *NBX = 5, *NBZ = flip, *NBDATA = 1, *NBPRM = 4, *iy1pos = 4, *ix1pos = 2, *iy2pos = 3, *ix2pos = 5;
      put_name(PRMNAME, 0, "T");
      put_name(PRMNAME, 1, "G1");
      put_name(PRMNAME, 2, "B1");
      put_name(PRMNAME, 3, "G2");
      put_name(PRMNAME, 4, "B2");
      break;
    case 2: *NBOBS = 0; break;
    case 3: {
      const double d2 = dvx * dvx + dvy * dvy;
      /* Y1 = I1 / (V2 - V1), Y2 = -I2 / (V2 - V1). */
      prm[1] = (*ix1 * dvx + *iy1 * dvy) / d2;
      prm[2] = (*iy1 * dvx - *ix1 * dvy) / d2;
      prm[3] = -(*ix2 * dvx + *iy2 * dvy) / d2;
      prm[4] = -(*iy2 * dvx - *ix2 * dvy) / d2;
      x[0] = *vx1 * *ix1 + *vy1 * *iy1;
      for (int i = 0; i < 5; ++i) EQTYP[i] = 0;
      EQTYP[0] = 1, EQTC[0] = prm[0];
      break;
    }
    case 4:
      f[0] = *vx1 * x[1] + *vy1 * x[3] - x[0];
      f[3] = prm[2] * dvx + prm[1] * dvy - x[3];
      f[1] = prm[1] * dvx - prm[2] * dvy - x[1];
      f[2] = -(prm[4] * dvx + prm[3] * dvy) - x[2];
      f[4] = -(prm[3] * dvx - prm[4] * dvy) - x[4];
      break;
    case 5:
      if (flip) z[0] = 1 - z[0];
      break;
    default: break;
  }
}

void twop_ADMIT(const int32_t* twoport, const char* name, const int32_t* mode, int32_t* NBX, int32_t* NBZ,
                int32_t* NBDATA, int32_t* NBPRM, double* prm, char* PRMNAME, int32_t* NBOBS, char* OBSNAME,
                int32_t* iy1pos, int32_t* ix1pos, int32_t* iy2pos, int32_t* ix2pos, int32_t* EQTYP, double* EQTC,
                const double* t, const double* omega1, const double* omega2, const double* sbase1,
                const double* sbase2, const int32_t* bus1, const int32_t* bus2, const double* vx1,
                const double* vy1, const double* vx2, const double* vy2, double* ix1, double* iy1, double* ix2,
                double* iy2, double* x, int32_t* z, double* f, double* obs, size_t name_len, size_t prmname_len,
                size_t obsname_len) {
  admit_twoport(twoport, name, mode, NBX, NBZ, NBDATA, NBPRM, prm, PRMNAME, NBOBS, OBSNAME, iy1pos, ix1pos, iy2pos,
                ix2pos, EQTYP, EQTC, t, omega1, omega2, sbase1, sbase2, bus1, bus2, vx1, vy1, vx2, vy2, ix1, iy1, ix2,
                iy2, x, z, f, obs, name_len, prmname_len, obsname_len, 0);
}

/* twop_FLIP: twop_ADMIT with one discrete variable that flips at every
 * update, for the discrete passes of the engines. */
void twop_FLIP(const int32_t* twoport, const char* name, const int32_t* mode, int32_t* NBX, int32_t* NBZ,
                int32_t* NBDATA, int32_t* NBPRM, double* prm, char* PRMNAME, int32_t* NBOBS, char* OBSNAME,
                int32_t* iy1pos, int32_t* ix1pos, int32_t* iy2pos, int32_t* ix2pos, int32_t* EQTYP, double* EQTC,
                const double* t, const double* omega1, const double* omega2, const double* sbase1,
                const double* sbase2, const int32_t* bus1, const int32_t* bus2, const double* vx1,
                const double* vy1, const double* vx2, const double* vy2, double* ix1, double* iy1, double* ix2,
                double* iy2, double* x, int32_t* z, double* f, double* obs, size_t name_len, size_t prmname_len,
                size_t obsname_len) {
  admit_twoport(twoport, name, mode, NBX, NBZ, NBDATA, NBPRM, prm, PRMNAME, NBOBS, OBSNAME, iy1pos, ix1pos, iy2pos,
                ix2pos, EQTYP, EQTC, t, omega1, omega2, sbase1, sbase2, bus1, bus2, vx1, vy1, vx2, vy2, ix1, iy1, ix2,
                iy2, x, z, f, obs, name_len, prmname_len, obsname_len, 1);
}

/* exc_TOGGLE and tor_TOGGLE: a field voltage and a torque held at their
 * initial values, with discrete variables that change at every update:
 * the exciter's first one flips and its second counts the updates; the
 * governor's one flips. */
void exc_TOGGLE(const int32_t* machine, const char* name, const int32_t* mode, int32_t* NBX, int32_t* NBZ,
                int32_t* NBDATA, int32_t* NBPRM, double* prm, char* PRMNAME, int32_t* NBOBS, char* OBSNAME,
                int32_t* OUTPOS, int32_t* EQTYP, double* EQTC, const double* t, const double* V, const double* P,
                const double* Q, const double* speed, const double* ifd, const double* vf0, double* x, int32_t* z,
                double* f, double* obs, size_t name_len, size_t prmname_len, size_t obsname_len) {
  switch (*mode) {
    case 1:
      *NBX = 1, *NBZ = 2, *NBDATA = 0, *NBPRM = 1, *OUTPOS = 1;
      put_name(PRMNAME, 0, "vf0");
      break;
    case 2: *NBOBS = 0; break;
    case 3: prm[0] = *vf0, x[0] = *vf0, EQTYP[0] = 0, z[0] = 0, z[1] = 0; break;
    case 4: f[0] = prm[0] - x[0]; break;
    case 5: z[0] = 1 - z[0], z[1] = z[1] + 1; break;
    default: break;
  }
}

void tor_TOGGLE(const int32_t* machine, const char* name, const int32_t* mode, int32_t* NBX, int32_t* NBZ,
                int32_t* NBDATA, int32_t* NBPRM, double* prm, char* PRMNAME, int32_t* NBOBS, char* OBSNAME,
                int32_t* OUTPOS, int32_t* EQTYP, double* EQTC, const double* t, const double* P, const double* Tm0,
                const double* speed, double* x, int32_t* z, double* f, double* obs, size_t name_len,
                size_t prmname_len, size_t obsname_len) {
  switch (*mode) {
    case 1:
      *NBX = 1, *NBZ = 1, *NBDATA = 0, *NBPRM = 1, *OUTPOS = 1;
      put_name(PRMNAME, 0, "tm0");
      break;
    case 2: *NBOBS = 0; break;
    case 3: prm[0] = *Tm0, x[0] = *Tm0, EQTYP[0] = 0, z[0] = 0; break;
    case 4: f[0] = prm[0] - x[0]; break;
    case 5: z[0] = 1 - z[0]; break;
    default: break;
  }
}
