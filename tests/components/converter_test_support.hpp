// A converter injector driven on its own through the dispatchers, as the
// engines drive it: defined, initialised at a load-flow point, then stepped
// in time with backward Euler and Newton iterations against a prescribed bus
// voltage, its discrete variables updated after each converged step and the
// step solved again while any changed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "components/inj_model.hpp"
#include "components/modeling.hpp"
#include "core/ftypes.hpp"
#include "core/settings.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "support/log_capture.hpp"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, std::size_t trans_len);
}

namespace convtest {

// The bus voltage at time t.
struct Phasor {
  double vx, vy;
};
using Voltage = std::function<Phasor(double t)>;

inline Phasor polar(double v, double angle) { return {v * std::cos(angle), v * std::sin(angle)}; }

// One call of a one-routine injector model; every argument a mode does not
// use (left null) points at scratch, as the framework passes them.
struct DirectCall {
  std::int32_t injector = 0, mode = 0, bus = 1;
  fchar<20> name = make_fchar<20>("");
  std::int32_t *NBX = nullptr, *NBZ = nullptr, *NBDATA = nullptr, *NBPRM = nullptr, *NBOBS = nullptr,
               *ixpos = nullptr, *iypos = nullptr, *EQTYP = nullptr, *z = nullptr;
  double *prm = nullptr, *EQTC = nullptr, *ix = nullptr, *iy = nullptr, *x = nullptr, *f = nullptr, *obs = nullptr;
  char *PRMNAME = nullptr, *OBSNAME = nullptr;
  double t = 0.0, omega = 1.0, sbase = 100.0, vx = 0.0, vy = 0.0;

  void operator()(hovrin_inj_model fn) {
    std::int32_t si = 0;
    double sr = 0.0;
    char sc[10];
    auto i = [&](std::int32_t* p) { return p ? p : &si; };
    auto r = [&](double* p) { return p ? p : &sr; };
    fn(&injector, name.c, &mode, i(NBX), i(NBZ), i(NBDATA), i(NBPRM), r(prm), PRMNAME ? PRMNAME : sc, i(NBOBS),
       OBSNAME ? OBSNAME : sc, i(ixpos), i(iypos), i(EQTYP), r(EQTC), &t, &omega, &sbase, &bus, &vx, &vy, r(ix), r(iy),
       r(x), i(z), r(f), r(obs), 20, 10, 10);
  }
};

class ModelRun {
 public:
  ModelRun(std::string model, std::vector<double> data, std::int32_t injector = 57000)
      : model_(make_fchar<20>(model)), name_(make_fchar<20>("INJ_TEST")), data_(std::move(data)), inj_(injector) {
    DEF_EQ_INJ_MODEL(inj_, model_, bus, nbx, nbz, nbdata, nbprm, prmnames, pos);
    DEF_OBS_INJ_MODEL(inj_, model_, bus, nbobs, obsnames);
  }
  // A model that no list names, called through its routine.
  ModelRun(hovrin_inj_model routine, std::vector<double> data, std::int32_t injector = 57000)
      : model_(make_fchar<20>("")), name_(make_fchar<20>("INJ_TEST")), data_(std::move(data)), inj_(injector),
        direct_(routine) {
    std::vector<fchar<10>> names(200, make_fchar<10>(""));
    DirectCall c = call(1);
    c.NBX = &nbx, c.NBZ = &nbz, c.NBDATA = &nbdata, c.NBPRM = &nbprm, c.ixpos = &pos.ix, c.iypos = &pos.iy;
    c.PRMNAME = names[0].c;
    c(direct_);
    prmnames.assign(names.begin(), names.begin() + nbdata + nbprm);
    std::fill(names.begin(), names.end(), make_fchar<10>(""));
    c = call(2);
    c.NBOBS = &nbobs, c.OBSNAME = names[0].c;
    c(direct_);
    obsnames.assign(names.begin(), names.begin() + nbobs);
  }

  // Mode 3 at the load-flow point V at angle theta with the powers P, Q
  // injected (per unit of sbase). False when the model refused.
  bool initialise(double V, double theta, double P, double Q, double sbase_mva = 100.0) {
    sbase = sbase_mva;
    v = polar(V, theta);
    prm.assign(nbdata + nbprm, 0.0);
    std::copy(data_.begin(), data_.end(), prm.begin());
    x.assign(nbx, 0.0);
    x[pos.ix - 1] = (P * std::cos(theta) + Q * std::sin(theta)) / V;
    x[pos.iy - 1] = (P * std::sin(theta) - Q * std::cos(theta)) / V;
    z.assign(std::max(nbz, 1), 0);
    eqtyp.assign(nbx, -1);
    eqtc.assign(nbx, 1.0);
    t = 0.0;
    if (direct_ != nullptr) {
      DirectCall c = call(3);
      c.omega = 1.0, c.vx = v.vx, c.vy = v.vy, c.prm = prm.data(), c.EQTYP = eqtyp.data(), c.EQTC = eqtc.data();
      c.ix = &x[pos.ix - 1], c.iy = &x[pos.iy - 1], c.x = x.data(), c.z = z.data();
      c(direct_);
    } else {
      INI_STAT_INJ_MODEL(inj_, model_, name_, bus, pos, v.vx, v.vy, prm.data(), eqtyp.data(), eqtc.data(), x.data(),
                         z.data(), sbase);
    }
    return !SETTINGS_mp_ERROR_FLAG;
  }

  std::vector<double> residuals(const std::vector<double>& at, Phasor u, double island = 1.0) {
    std::vector<double> f(nbx, std::nan(""));
    std::vector<double> copy = at;
    if (direct_ != nullptr) {
      DirectCall c = call(4);
      c.omega = island, c.vx = u.vx, c.vy = u.vy, c.prm = prm.data(), c.x = copy.data(), c.z = z.data();
      c.f = f.data();
      c(direct_);
    } else {
      EVAL_F_INJ_MODEL(inj_, model_, name_, t, bus, u.vx, u.vy, island, prm.data(), copy.data(), z.data(), f.data(),
                       sbase);
    }
    return f;
  }
  std::vector<double> residuals() { return residuals(x, v, omega); }

  // Mode 5 at the current point; true when a discrete variable changed.
  bool update() {
    const std::vector<std::int32_t> z0 = z;
    if (direct_ != nullptr) {
      DirectCall c = call(5);
      c.omega = omega, c.vx = v.vx, c.vy = v.vy, c.prm = prm.data(), c.x = x.data(), c.z = z.data();
      c.EQTYP = eqtyp.data(), c.EQTC = eqtc.data();
      c(direct_);
    } else {
      UPD_Z_INJ_MODEL(inj_, model_, name_, t, bus, v.vx, v.vy, omega, prm.data(), x.data(), z.data(), eqtyp.data(),
                      eqtc.data(), sbase);
    }
    return z != z0;
  }

  std::vector<double> observables() {
    std::vector<double> obs(std::max(nbobs, 1));
    if (direct_ != nullptr) {
      DirectCall c = call(6);
      c.omega = omega, c.vx = v.vx, c.vy = v.vy, c.prm = prm.data(), c.x = x.data(), c.z = z.data();
      c.obs = obs.data();
      c(direct_);
    } else {
      EVAL_OBS_INJ_MODEL(inj_, model_, name_, t, bus, v.vx, v.vy, omega, prm.data(), x.data(), z.data(), obs.data(),
                         sbase);
    }
    return obs;
  }

  // One step of length h to voltage u(t + h); false when Newton fails.
  bool step(double h, Phasor u) {
    const std::vector<double> prev = x;
    v = u;
    t += h;
    for (int pass = 0; pass < 10; ++pass) {
      x = prev;
      if (!solve(prev, h)) return false;
      if (!update()) return true;
    }
    return true;
  }

  // Steps of h from the current time up to `until`, voltage from `u`;
  // `each` runs after every accepted step.
  bool run(double until, double h, const Voltage& u, const std::function<void()>& each = {}) {
    while (t < until - 1e-9 * h) {
      const double dt = std::min(h, until - t);
      if (!step(dt, u(t + dt))) return false;
      if (each) each();
    }
    return true;
  }

  std::int32_t parameter(const std::string& name) const {
    for (std::size_t k = 0; k < prmnames.size(); ++k)
      if (prmnames[k].trim() == name) return static_cast<std::int32_t>(k);
    ADD_FAILURE() << "no parameter " << name;
    return 0;
  }
  double& p(const std::string& name) { return prm[parameter(name)]; }
  double obs(const std::string& name) {
    const std::vector<double> o = observables();
    for (std::size_t k = 0; k < obsnames.size(); ++k)
      if (obsnames[k].trim() == name) return o[k];
    ADD_FAILURE() << "no observable " << name;
    return 0.0;
  }

  static constexpr std::int32_t bus = 1;
  std::int32_t nbx = 0, nbz = 0, nbdata = 0, nbprm = 0, nbobs = 0;
  InjCurrentPos pos;
  std::vector<fchar<10>> prmnames, obsnames;
  std::vector<double> prm, x, eqtc;
  std::vector<std::int32_t> z, eqtyp;
  Phasor v{1.0, 0.0};
  double sbase = 100.0, t = 0.0;
  double omega = 1.0;  // the island speed argument of modes 4 to 6

 private:
  // Backward Euler: EQTC (x_k - prev_k) / h = f on a differential equation.
  std::vector<double> discretised(const std::vector<double>& at, const std::vector<double>& prev, double h) {
    std::vector<double> r = residuals(at, v, omega);
    for (int j = 0; j < nbx; ++j)
      if (eqtyp[j] > 0) r[j] -= eqtc[j] * (at[eqtyp[j] - 1] - prev[eqtyp[j] - 1]) / h;
    return r;
  }

  // Newton iterations on a Jacobian formed once per solution (forward
  // differences), refreshed only when convergence stalls.
  bool solve(const std::vector<double>& prev, double h) {
    const int n = nbx;
    std::vector<double> A(static_cast<std::size_t>(n) * n);
    std::vector<int> ipiv(n);
    bool fresh = false;
    double last = std::numeric_limits<double>::infinity();
    for (int it = 0; it < 40; ++it) {
      std::vector<double> r = discretised(x, prev, h);
      double norm = 0.0;
      for (double e : r) norm = std::max(norm, std::abs(e));
      if (!std::isfinite(norm)) return false;
      if (norm < 1e-10) return true;
      if (it == 0 || norm > 0.5 * last) {
        if (fresh && norm > last) return false;
        for (int j = 0; j < n; ++j) {
          const double d = 1e-7 * std::max(1.0, std::abs(x[j]));
          std::vector<double> up = x;
          up[j] += d;
          const std::vector<double> ru = discretised(up, prev, h);
          for (int i = 0; i < n; ++i) A[i + static_cast<std::size_t>(j) * n] = (ru[i] - r[i]) / d;
        }
        int info = 0;
        dgetrf_(&n, &n, A.data(), &n, ipiv.data(), &info);
        if (info != 0) return false;
        fresh = true;
      } else {
        fresh = false;
      }
      last = norm;
      int info = 0, one = 1;
      for (double& e : r) e = -e;
      dgetrs_("N", &n, &one, A.data(), &n, ipiv.data(), r.data(), &n, &info, 1);
      double change = 0.0;
      for (int i = 0; i < n; ++i) {
        x[i] += r[i];
        change = std::max(change, std::abs(r[i]) / std::max(1.0, std::abs(x[i])));
      }
      // Residuals scaled by a rate limiter's 1e6 stop at rounding level.
      if (change < 1e-13) return true;
    }
    return false;
  }

  DirectCall call(std::int32_t mode) const {
    DirectCall c;
    c.injector = inj_, c.mode = mode, c.bus = bus, c.name = mode <= 2 ? model_ : name_;
    c.t = t, c.sbase = sbase;
    return c;
  }

  fchar<20> model_, name_;
  std::vector<double> data_;
  std::int32_t inj_;
  hovrin_inj_model direct_ = nullptr;
};

// The shared tables the models read: bus 1 in island 1 at nominal speed,
// 50 Hz, centre-of-inertia frame; restored afterwards.
class ModelEnvironment : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = {FREQUENCY_mp_OMEGACOI[3][1], FREQUENCY_mp_FNOM};
    saved_isl_ = ISLAND_mp_ISL[1];
    ISLAND_mp_ISL[1] = 1;
    FREQUENCY_mp_OMEGACOI[3][1] = 1.0;
    FREQUENCY_mp_FNOM = 50.0;
    SETTINGS_mp_OMEGA_REF.assign("COI");
  }
  void TearDown() override {
    FREQUENCY_mp_OMEGACOI[3][1] = saved_[0];
    FREQUENCY_mp_FNOM = saved_[1];
    ISLAND_mp_ISL[1] = saved_isl_;
    SETTINGS_mp_OMEGA_REF.assign("COI");
  }
  testsupport::LogCapture log_;

 private:
  std::vector<double> saved_;
  std::int32_t saved_isl_ = 0;
};

}  // namespace convtest
