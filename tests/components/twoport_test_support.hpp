// One two-port model unit driven mode by mode at given end voltages: its
// declaration, its initialisation from the end powers of an operating point,
// residuals, discrete updates, observables, difference Jacobians and
// backward-Euler steps at fixed voltages.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "builtin_model_cases.hpp"
#include "components/modeling.hpp"
#include "core/ftypes.hpp"
#include "core/settings.hpp"
#include "model_test_support.hpp"
#include "network/bus.hpp"
#include "network/frequency.hpp"

namespace twoptest {

using builtin_cases::TwoPortCase;
using builtin_cases::TwoPortOp;

// The routine of a case: its own, or the one the association finds.
inline hovrin_twop_model routine_of(const TwoPortCase& c) {
  if (c.routine != nullptr) return c.routine;
  hovrin_twop_model fn = nullptr;
  ASSOC_TWOP_PTR(make_fchar<20>(c.model), fn);
  return fn;
}

// Ends at buses 1 (origin) and 2 (extremity).
class TwopUnit {
 public:
  explicit TwopUnit(const TwoPortCase& c) : c_(c), fn_(routine_of(c)) {
    vx1 = c.op.V1 * std::cos(c.op.theta1), vy1 = c.op.V1 * std::sin(c.op.theta1);
    vx2 = c.op.V2 * std::cos(c.op.theta2), vy2 = c.op.V2 * std::sin(c.op.theta2);
  }

  bool found() const { return fn_ != nullptr; }

  void define() {
    std::vector<char> names(80 * 10, ' '), obs(100 * 10, ' ');
    call(1, prm_or_scratch(), nullptr, nullptr, names.data());
    call(2, prm_or_scratch(), nullptr, nullptr, obs.data());
    for (std::int32_t i = 0; i < nbdata + nbprm; ++i) prmnames.emplace_back(&names[10 * i], 10);
    for (std::int32_t i = 0; i < nbobs; ++i) obsnames.emplace_back(&obs[10 * i], 10);
  }

  // Mode 3 with the end currents preset from the operating point's powers.
  void initialise() {
    const TwoPortOp& op = c_.op;
    prm.assign(nbdata + nbprm, 0.0);
    std::copy(c_.data.begin(), c_.data.end(), prm.begin());
    x.assign(nbx, 0.0);
    x[ix1 - 1] = (op.P1 * std::cos(op.theta1) + op.Q1 * std::sin(op.theta1)) / op.V1;
    x[iy1 - 1] = (op.P1 * std::sin(op.theta1) - op.Q1 * std::cos(op.theta1)) / op.V1;
    x[ix2 - 1] = (op.P2 * std::cos(op.theta2) + op.Q2 * std::sin(op.theta2)) / op.V2;
    x[iy2 - 1] = (op.P2 * std::sin(op.theta2) - op.Q2 * std::cos(op.theta2)) / op.V2;
    z.assign(std::max(nbz, 1), 0);
    eqtyp.assign(nbx, -1);
    eqtc.assign(nbx, 1.0);
    call(3, prm.data(), x.data(), nullptr, nullptr);
  }

  std::vector<double> residuals(std::vector<double> at, double omega1 = 1.0, double omega2 = 1.0) {
    std::vector<double> f(nbx, std::nan(""));
    om1_ = omega1, om2_ = omega2;
    call(4, prm.data(), at.data(), f.data(), nullptr);
    om1_ = om2_ = 1.0;
    return f;
  }

  void update(std::vector<double> at) { call(5, prm.data(), at.data(), nullptr, nullptr); }

  std::vector<double> observables(std::vector<double> at) {
    std::vector<double> obs(std::max(nbobs, 1));
    call(6, prm.data(), at.data(), obs.data(), nullptr);
    return obs;
  }

  // Central differences of mode 4 with steps h max(1, |x|).
  std::vector<std::vector<double>> jacobian(const std::vector<double>& at, double h) {
    return comptest::central_jacobian(at, h, [&](const std::vector<double>& s) { return residuals(s); });
  }

  // One backward-Euler step of length h from `prev` at the present voltages,
  // then the discrete update at the new point.
  std::vector<double> euler_step(const std::vector<double>& prev, double h) {
    const std::vector<double> at = comptest::backward_euler_step(
        prev, h, eqtyp, eqtc, [&](const std::vector<double>& s) { return residuals(s); });
    update(at);
    return at;
  }

  TwoPortCase c_;
  hovrin_twop_model fn_;
  std::int32_t nbx = 0, nbz = 0, nbdata = 0, nbprm = 0, nbobs = 0;
  std::int32_t iy1 = 1, ix1 = 2, iy2 = 3, ix2 = 4;
  std::vector<std::string> prmnames, obsnames;
  std::vector<double> prm, x, eqtc;
  std::vector<std::int32_t> z, eqtyp;
  double vx1 = 0.0, vy1 = 0.0, vx2 = 0.0, vy2 = 0.0;
  fchar<20> name = make_fchar<20>("TWOP_TEST");

 private:
  double* prm_or_scratch() { return scratch_; }

  void call(std::int32_t mode, double* p, double* states, double* out, char* names) {
    const std::int32_t unit = 1, bus1 = 1, bus2 = 2;
    const double t = 0.0, sb1 = c_.op.sb1, sb2 = c_.op.sb2;
    double scratch_r = 0.0;
    double* s = states != nullptr ? states : &scratch_r;
    const auto at = [&](std::int32_t pos) { return states != nullptr ? &states[pos - 1] : &scratch_r; };
    const fchar<20> model = make_fchar<20>(c_.model);
    const char* nm = mode <= 2 ? model.c : name.c;
    std::int32_t* zz = z.empty() ? &scratch_i_ : z.data();
    std::int32_t* et = eqtyp.empty() ? &scratch_i_ : eqtyp.data();
    double* ec = eqtc.empty() ? &scratch_r : eqtc.data();
    fn_(&unit, nm, &mode, &nbx, &nbz, &nbdata, &nbprm, p, mode == 1 ? names : scratch_names_, &nbobs,
        mode == 2 ? names : scratch_names_, &iy1, &ix1, &iy2, &ix2, et, ec, &t, &om1_, &om2_, &sb1, &sb2, &bus1,
        &bus2, &vx1, &vy1, &vx2, &vy2, at(ix1), at(iy1), at(ix2), at(iy2), s, zz, mode == 4 ? out : &scratch_r,
        mode == 6 ? out : &scratch_r, 20, 10, 10);
  }

  double scratch_[1] = {0.0};
  std::int32_t scratch_i_ = 0;
  char scratch_names_[10] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  double om1_ = 1.0, om2_ = 1.0;
};

// The tables the models read: 50 Hz, pi, the reference speed "COI", and
// bus 2 a DC bus when the case asks for one.
class TwoPortEnvironment : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = {FREQUENCY_mp_FNOM, SETTINGS_mp_PI};
    saved_dc_[0] = DCBUS[1], saved_dc_[1] = DCBUS[2];
    FREQUENCY_mp_FNOM = 50.0;
    SETTINGS_mp_PI = 3.141592653589793;
    SETTINGS_mp_OMEGA_REF.assign("COI");
  }
  void TearDown() override {
    FREQUENCY_mp_FNOM = saved_[0];
    SETTINGS_mp_PI = saved_[1];
    DCBUS[1] = saved_dc_[0], DCBUS[2] = saved_dc_[1];
  }

  // A unit of case c, defined and initialised.
  static TwopUnit started(const TwoPortCase& c) {
    DCBUS[1] = 0;
    DCBUS[2] = c.op.dc2 ? 1 : 0;
    TwopUnit u(c);
    u.define();
    u.initialise();
    return u;
  }

 private:
  std::vector<double> saved_;
  logical saved_dc_[2] = {0, 0};
};

}  // namespace twoptest
