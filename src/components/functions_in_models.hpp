// Module FUNCTIONS_IN_MODELS: small pure functions shared by the models.
//
// ppower, vcomp, equal and equalstr are also offered to model libraries,
// by pointer, as declared in include/hovrin_models.h. The others take their
// arguments by reference as well (the same calling convention), written as
// C++ references for the built-in models.
#pragma once

#include <string_view>

#define HOVRIN_MODELS_TYPES_ONLY
#include "hovrin_models.h"
#undef HOVRIN_MODELS_TYPES_ONLY

extern "C" {
double ppower(const double* vx, const double* vy, const double* ix, const double* iy);
double vcomp(const double* V, const double* P, const double* Q, const double* Kv, const double* Rc,
             const double* Xc);
double equal(const double* a, const double* b);
double equalstr(const char* s1, const char* s2, std::size_t s1_len, std::size_t s2_len);

double FUNCTIONS_IN_MODELS_mp_QPOWER(const double& vx, const double& vy, const double& ix, const double& iy);
double FUNCTIONS_IN_MODELS_mp_VRECTIF(const double& a, const double& VE, const double& b);
double FUNCTIONS_IN_MODELS_mp_VINRECTIF(const double& a, const double& VB, const double& b);
double FUNCTIONS_IN_MODELS_mp_SATUR(const double& E, const double& E1, const double& SE1, const double& E2,
                                    const double& SE2);
double FUNCTIONS_IN_MODELS_mp_SATURATION(const double& x, const double& lo, const double& hi);
double FUNCTIONS_IN_MODELS_mp_DEADBAND(const double& x, const double& lo, const double& hi);
double FUNCTIONS_IN_MODELS_mp_SWITCH(const double& a, const double& b, const double& flag);
double FUNCTIONS_IN_MODELS_mp_MINBATTERY(const double& a, const double& b);
double FUNCTIONS_IN_MODELS_mp_SWITCHX55YFPLLBATTERY(const double& a, const double& b, const double& c);
double FUNCTIONS_IN_MODELS_mp_FCNX57BATTERY(const double& x, const double& x0, const double& x1);
double FUNCTIONS_IN_MODELS_mp_FCNVDLSBATTERY(const double& V1, const double& V2, const double& V3, const double& V4,
                                             const double& Y1, const double& Y2, const double& Y3, const double& Y4,
                                             const double& V);

// The helpers below select by name or check initial values. A label they do
// not know, or an initial value outside its limits, is reported as a stop
// message (the limit checks add the unit's name after the text): the error
// flag is raised and the caller returns; the value returned then is of no
// use.
double FUNCTIONS_IN_MODELS_mp_FCNIQRSBATTERY(const double& a, const double& b, const double& x,
                                             std::string_view name);
double FUNCTIONS_IN_MODELS_mp_INIREEC_AX45YX24(const double& flag, const double& u, const double& k,
                                               std::string_view name);
double FUNCTIONS_IN_MODELS_mp_INI_BRANCH_Q_REECA(const double& f1, const double& f2, const double& c,
                                                 const double& d, const double& e, const double& f,
                                                 std::string_view name);
double FUNCTIONS_IN_MODELS_mp_INI_BRANCH_Q_BATTERY(const double& f1, const double& f2, const double& c,
                                                   const double& d, const double& e, std::string_view name);
double FUNCTIONS_IN_MODELS_mp_FCNVERIFICLIMIREEC_A(std::string_view name, const double& a2, const double& a3,
                                                   const double& Iq, const double& a5, const double& Ip,
                                                   const double& a7, const double& a8, const double& V);
double FUNCTIONS_IN_MODELS_mp_FCNVERIFICLIMIBATTERY(std::string_view name, const double& a2, const double& a3,
                                                    const double& Iq, const double& a5, const double& Ip,
                                                    const double& a7, const double& a8, const double& V);
}
