// The built-in six-routine exciter and governor models: one routine per
// operation, reached by the dispatchers through the model name (the table
// of each kind lists them in the order of comparison). Arrays are the unit's
// slices, element 0 being the model's first; name buffers hold 10-character
// names end to end, blanked by the caller.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/ftypes.hpp"

// Holds the built-in exciter, governor and injector models as records of a model name and six
// function pointers, one per operation. The operations are sizing the equations, naming
// observables, initialising, evaluating f, updating the discrete variables and evaluating
// observables. The span functions expose each kind's whole table, and the find functions pick one
// record by model name or give null. The three macros declare one model's six routines with
// exactly the types the record fields point to, and the declarations below use them for each named
// model. The kinds differ in their inputs: exciters see the machine's V, P, Q, speed and field
// current; governors see P and speed, with Tm0 at initialisation; injectors see the bus voltage's
// rectangular parts, omega and sbase.
struct SixRoutineExciter {
  std::string_view model;  // name in the record
  // Takes neither a machine nor a name, unlike the later routines, and reports the counts NBX,
  // NBZ, NBDATA, NBPRM and OUTPOS through references, writing names into PRMNAME.
  void (*def_eq)(std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                 std::int32_t& OUTPOS, char* PRMNAME);
  void (*def_obs)(std::int32_t& NBOBS, char* OBSNAME);
  // The only exciter routine given vf0 and the only one that writes x; it fills prm, EQTYP, x and
  // z from the machine's initial V, P, Q and ifd.
  void (*ini_stat)(std::int32_t machine, const fchar<20>& name, double V, double P, double Q, double ifd, double vf0,
                   double* prm, std::int32_t* EQTYP, double* x, std::int32_t* z);
  // Reads prm, x and z as const and writes only f.
  void (*eval_f)(std::int32_t machine, const fchar<20>& name, double t, double V, double P, double Q, double speed,
                 double ifd, const double* prm, const double* x, const std::int32_t* z, double* f);
  // After initialisation this is the only routine that may write prm, z and EQTYP; x stays
  // read-only here.
  void (*upd_z)(std::int32_t machine, const fchar<20>& name, double t, double V, double P, double Q, double speed,
                double ifd, double* prm, const double* x, std::int32_t* z, std::int32_t* EQTYP);
  // Reads everything as const and writes only obs.
  void (*eval_obs)(std::int32_t machine, const fchar<20>& name, double t, double V, double P, double Q, double speed,
                   double ifd, const double* prm, const double* x, const std::int32_t* z, double* obs);
};

// The same six operations for governors, with no machine index in any routine and no V, Q or ifd
// input.
struct SixRoutineGovernor {
  std::string_view model;
  void (*def_eq)(std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                 std::int32_t& OUTPOS, char* PRMNAME);
  void (*def_obs)(std::int32_t& NBOBS, char* OBSNAME);
  // The only governor routine given Tm0, the starting value it initialises prm, x and z from.
  void (*ini_stat)(const fchar<20>& name, double P, double Tm0, double* prm, std::int32_t* EQTYP, double* x,
                   std::int32_t* z);
  void (*eval_f)(const fchar<20>& name, double t, double P, double speed, const double* prm, const double* x,
                 const std::int32_t* z, double* f);
  void (*upd_z)(const fchar<20>& name, double t, double P, double speed, double* prm, const double* x,
                std::int32_t* z, std::int32_t* EQTYP);
  void (*eval_obs)(const fchar<20>& name, double t, double P, double speed, const double* prm, const double* x,
                   const std::int32_t* z, double* obs);
};

// Injectors: the six-routine lists of the model interface. The mode-4
// routine receives the speed of the bus's island from the dispatcher.
struct SixRoutineInjector {
  std::string_view model;
  // Besides the counts, this routine takes the injector index and reports iypos then ixpos, in
  // that order, in place of OUTPOS.
  void (*def_eq)(std::int32_t injector, std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA,
                 std::int32_t& NBPRM, char* PRMNAME, std::int32_t& iypos, std::int32_t& ixpos);
  void (*def_obs)(std::int32_t injector, std::int32_t& NBOBS, char* OBSNAME);
  // sbase reaches every injector routine except def_eq and def_obs.
  void (*ini_stat)(std::int32_t injector, const fchar<20>& name, double vx, double vy, double omega, double* prm,
                   std::int32_t* EQTYP, double* x, std::int32_t* z, double sbase);
  // The only injector routine given the bus index.
  void (*eval_f)(std::int32_t injector, const fchar<20>& name, double t, std::int32_t bus, double vx, double vy,
                 double omega, const double* prm, const double* x, const std::int32_t* z, double* f, double sbase);
  void (*upd_z)(std::int32_t injector, const fchar<20>& name, double t, double vx, double vy, double omega,
                double* prm, const double* x, std::int32_t* z, std::int32_t* EQTYP, double sbase);
  void (*eval_obs)(std::int32_t injector, const fchar<20>& name, double t, double vx, double vy, double omega,
                   const double* prm, const double* x, const std::int32_t* z, double* obs, double sbase);
};

// Declares the six routines of exciter NAME: DEF_EQ_EXC_NAME and siblings.
#define HOVRIN_SIX_ROUTINE_EXCITER(NAME)                                                                            \
  void DEF_EQ_EXC_##NAME(std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,         \
                         std::int32_t& OUTPOS, char* PRMNAME);                                                     \
  void DEF_OBS_EXC_##NAME(std::int32_t& NBOBS, char* OBSNAME);                                                     \
  void INI_STAT_EXC_##NAME(std::int32_t machine, const fchar<20>& name, double V, double P, double Q, double ifd,   \
                           double vf0, double* prm, std::int32_t* EQTYP, double* x, std::int32_t* z);              \
  void EVAL_F_EXC_##NAME(std::int32_t machine, const fchar<20>& name, double t, double V, double P, double Q,      \
                         double speed, double ifd, const double* prm, const double* x, const std::int32_t* z,     \
                         double* f);                                                                               \
  void UPD_Z_EXC_##NAME(std::int32_t machine, const fchar<20>& name, double t, double V, double P, double Q,       \
                        double speed, double ifd, double* prm, const double* x, std::int32_t* z,                   \
                        std::int32_t* EQTYP);                                                                      \
  void EVAL_OBS_EXC_##NAME(std::int32_t machine, const fchar<20>& name, double t, double V, double P, double Q,    \
                           double speed, double ifd, const double* prm, const double* x, const std::int32_t* z,   \
                           double* obs)

// Uses the TOR infix, so HOVRIN_SIX_ROUTINE_GOVERNOR(HYDRO_GENERIC1) declares
// DEF_EQ_TOR_HYDRO_GENERIC1 through EVAL_OBS_TOR_HYDRO_GENERIC1. As in all three macros, the last
// declaration has no semicolon, so each use supplies it.
#define HOVRIN_SIX_ROUTINE_GOVERNOR(NAME)                                                                           \
  void DEF_EQ_TOR_##NAME(std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,         \
                         std::int32_t& OUTPOS, char* PRMNAME);                                                     \
  void DEF_OBS_TOR_##NAME(std::int32_t& NBOBS, char* OBSNAME);                                                     \
  void INI_STAT_TOR_##NAME(const fchar<20>& name, double P, double Tm0, double* prm, std::int32_t* EQTYP,          \
                           double* x, std::int32_t* z);                                                            \
  void EVAL_F_TOR_##NAME(const fchar<20>& name, double t, double P, double speed, const double* prm,              \
                         const double* x, const std::int32_t* z, double* f);                                       \
  void UPD_Z_TOR_##NAME(const fchar<20>& name, double t, double P, double speed, double* prm, const double* x,      \
                        std::int32_t* z, std::int32_t* EQTYP);                                                     \
  void EVAL_OBS_TOR_##NAME(const fchar<20>& name, double t, double P, double speed, const double* prm,            \
                           const double* x, const std::int32_t* z, double* obs)

// Uses the INJ infix, with argument types matching the SixRoutineInjector fields so the routines'
// addresses fit them.
#define HOVRIN_SIX_ROUTINE_INJECTOR(NAME)                                                                          \
  void DEF_EQ_INJ_##NAME(std::int32_t injector, std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA,       \
                         std::int32_t& NBPRM, char* PRMNAME, std::int32_t& iypos, std::int32_t& ixpos);           \
  void DEF_OBS_INJ_##NAME(std::int32_t injector, std::int32_t& NBOBS, char* OBSNAME);                             \
  void INI_STAT_INJ_##NAME(std::int32_t injector, const fchar<20>& name, double vx, double vy, double omega,       \
                           double* prm, std::int32_t* EQTYP, double* x, std::int32_t* z, double sbase);            \
  void EVAL_F_INJ_##NAME(std::int32_t injector, const fchar<20>& name, double t, std::int32_t bus, double vx,      \
                         double vy, double omega, const double* prm, const double* x, const std::int32_t* z,      \
                         double* f, double sbase);                                                                 \
  void UPD_Z_INJ_##NAME(std::int32_t injector, const fchar<20>& name, double t, double vx, double vy,             \
                        double omega, double* prm, const double* x, std::int32_t* z, std::int32_t* EQTYP,          \
                        double sbase);                                                                             \
  void EVAL_OBS_INJ_##NAME(std::int32_t injector, const fchar<20>& name, double t, double vx, double vy,          \
                           double omega, const double* prm, const double* x, const std::int32_t* z, double* obs,  \
                           double sbase)

// Pasting after the prefix keeps names that start with a digit valid, as in DEF_EQ_EXC_1STORDER.
HOVRIN_SIX_ROUTINE_EXCITER(CONSTANT);
HOVRIN_SIX_ROUTINE_EXCITER(1STORDER);
HOVRIN_SIX_ROUTINE_EXCITER(GENERIC1);
HOVRIN_SIX_ROUTINE_EXCITER(GENERIC2);

// Four governors, declared with the TOR infix.
HOVRIN_SIX_ROUTINE_GOVERNOR(CONSTANT);
HOVRIN_SIX_ROUTINE_GOVERNOR(1STORDER);
HOVRIN_SIX_ROUTINE_GOVERNOR(HYDRO_GENERIC1);
HOVRIN_SIX_ROUTINE_GOVERNOR(THERMAL_GENERIC1);

// Six injectors, declared with the INJ infix.
HOVRIN_SIX_ROUTINE_INJECTOR(INDMACH1);
HOVRIN_SIX_ROUTINE_INJECTOR(LOAD);
HOVRIN_SIX_ROUTINE_INJECTOR(SVC_ZV_GENERIC1);
HOVRIN_SIX_ROUTINE_INJECTOR(INDMACH2);
HOVRIN_SIX_ROUTINE_INJECTOR(RESTLD);
HOVRIN_SIX_ROUTINE_INJECTOR(THEVEQ);

// The six-routine lists, in the order of comparison.
std::span<const SixRoutineExciter> six_routine_exciters();
// Spans over the fixed tables, each in the order its find function compares names.
std::span<const SixRoutineInjector> six_routine_injectors();
std::span<const SixRoutineGovernor> six_routine_governors();

// The six-routine model of that name, null when there is none.
const SixRoutineExciter* find_six_routine_exciter(const fchar<20>& model);
const SixRoutineGovernor* find_six_routine_governor(const fchar<20>& model);
const SixRoutineInjector* find_six_routine_injector(const fchar<20>& model);
