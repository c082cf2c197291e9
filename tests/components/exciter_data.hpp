// Exciter data shared by the exciter tests: records of the regulators,
// stabilisers and limiters that several models carry, and the operating
// points the cases start from.
#pragma once

#include <complex>
#include <vector>

#include "builtin_model_cases.hpp"

namespace exctest::data {

using builtin_cases::OperatingPoint;

// Kv Rc Xc TR UEL VIMIN VIMAX VUEL TC TB TC1 TB1 KA TA VAMIN VAMAX VRMIN VRMAX KC KF TF KLR ILR
inline const std::vector<double> st1a = {1, 0, 0, 0.02, 0, -0.5, 0.5, 0, 1, 10, 0, 0, 200, 0.02, -5, 5, -4, 5,
                                         0.05, 0.02, 1, 4.5, 4};
// speedinput A1..A6 T1..T6 KS LSMIN LSMAX KS4 TW4
inline const std::vector<double> ieeest = {1, 0, 0, 0, 0, 0, 0, 0.3, 0.05, 0.3, 0.05, 3, 3, 10, -0.1, 0.1, 0, 0};
// IFDTH IFDPL KIoel KPoel KDoel TDoel VOELMAX VOELMIN, (IFDk, TIFDk) k = 1..11, Tm
inline const std::vector<double> oelzv = {2.1, 2.5, 1,   1,  0,   0,  10,  -10, 2.2, 100, 2.3, 80, 2.4, 60, 2.5, 40,
                                          2.6, 30,  2.7, 20, 2.8, 15, 2.9, 10,  3.0, 5,   3.1, 3,  3.2, 1,  0.1};
// Kv Rc Xc TR KA TA TB TC VAMAX VAMIN KE TE KF TF VRMAX VRMIN VE1 SE1 VE2 SE2 KC KD VUEL
inline const std::vector<double> ac1a = {1,    0, 0,    0.02,  400,  0.02, 0,    0,    14.5, -14.5, 1,   0.8,
                                         0.03, 1, 6.03, -5.43, 4.18, 0.1,  3.14, 0.03, 0.2,  0.38,  -999};
// IC IFDrated IFD1 TIME1 IFD2 TIME2 IFD3 TIME3 IFDDES KMX VLOW
inline const std::vector<double> maxex2 = {1, 2, 2.2, 20, 2.5, 10, 3.0, 2, 2.1, 1, -1};
// H, then per band (L, I, H) K1 K11 T1 T2 K2 K17 T7 T8 K VMax VMin, then VSTMax VSTMin
inline const std::vector<double> pss4b = {4,   20, 1,    1.2,   1.5, 20, 0.8,   0.5,  0.8, 2,   0.075, -0.075,
                                          30,  1,  0.12, 0.15,  30,  1,  0.06,  0.08, 4,   0.6, -0.6,
                                          100, 1,  0.01, 0.012, 100, 1,  0.008, 0.01, 12,  0.6, -0.6,  0.15, -0.15};
// Kv Rc Xc UEL VUEL TR VMIN VMAX TA1 TA2 KA TA VRMIN VRMAX KC KF TF TI IFMIN IFMAX KMIN KMAX
inline const std::vector<double> exzvsc = {1, 0, 0, 0, 0, 0.02, -0.1, 0.1, 1, 10, 200, 0.05, -4, 5, 0.05, 0.01, 1,
                                           0.1, 0.5, 3, 1, 1};

inline const OperatingPoint full_load{1.02, 0.8, 0.3, 2.0, 2.0}, light_load{0.97, 0.2, -0.1, 1.1, 1.1};

// The load-compensated voltage |Kv V + (Rc + j Xc) I|, I the machine current.
inline double compensated(double V, const OperatingPoint& op, double Kv, double Rc, double Xc) {
  const std::complex<double> S(op.P, op.Q), I = std::conj(S / V);
  return std::abs(Kv * V + std::complex<double>(Rc, Xc) * I);
}

}  // namespace exctest::data
