// Quantities of one machine at one point, shared by its residuals, its
// Jacobians and its discrete update: the Park frame, the saturation, and the
// inputs its exciter and torque model receive.
#pragma once

#include <cstdint>

#include "components/sync.hpp"

namespace park {

struct Point {
  // Frame and currents.
  double s, c;       // sin and cos of the rotor angle
  double I1, I2;     // stator current in the rotor frame, machine rating
  double vd, vq;     // bus voltage in the rotor frame
  double S, k;       // psi_ad^2 + psi_aq^2, saturation factor 1 + M S^(N/2)
  double wn, wref;   // nominal angular speed (rad/s), reference speed (pu)
  // Controller inputs.
  double V, P, Q;    // voltage magnitude, powers on the machine rating
  double Ifd;        // field current in exciter units
  double Pm;         // active power on the turbine rating
};

// The point of machine m at bus voltage (vx, vy) and state block x (x[0] is
// state 1).
Point point(std::int32_t m, double vx, double vy, const double* x);

// Field current in exciter units for the field and magnetising fluxes.
inline double field_current(std::int32_t m, double psi_f, double psi_ad) {
  return (psi_f - psi_ad) * (RF[m] / RF_IBRATIO[m]) / LLF[m];
}

// The ten machine residuals at point p.
void residuals(std::int32_t m, const Point& p, const double* x, double* f);

// Slices of machine m's models in the pools.
struct Slices {
  double* prm_exc;
  double* prm_tor;
  std::int32_t* z_exc;
  std::int32_t* z_tor;
  std::int32_t a;     // first state of the block
  std::int32_t nexc;  // exciter states
  std::int32_t ntor;  // torque-model states
};
Slices slices(std::int32_t m);

// Residuals of the exciter (fe, nexc values) and of the torque model (ft)
// at the given inputs and model states; the states are copied, so the
// models see private arrays.
void exciter_residuals(std::int32_t m, const Slices& sl, double t, double V, double P, double Q, double w, double Ifd,
                       const double* xe, double* fe);
void torque_residuals(std::int32_t m, const Slices& sl, double t, double Pm, double w, const double* xt, double* ft);

}  // namespace park
