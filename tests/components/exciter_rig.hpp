// One exciter routine driven alone, as the engines drive it: defined,
// initialised at an operating point, then integrated with backward Euler
// (Newton on the discretised residuals, the step solved again while the
// discrete update changes anything). The machine's quantities are inputs
// the test sets between steps.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "components/builtin_models.hpp"
#include "components/modeling.hpp"
#include "model_test_support.hpp"

namespace exctest {

// Record values `d` with some replaced, by 1-based position.
inline std::vector<double> with(std::vector<double> d, std::initializer_list<std::pair<int, double>> changes) {
  for (const auto& [k, v] : changes) d[k - 1] = v;
  return d;
}
// Record values or names of blocks one after the other.
template <class T>
std::vector<T> joined(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The routine a built-in list offers under `entry`.
inline hovrin_exc_model listed(const char* entry) {
  hovrin_exc_model fn = nullptr;
  ASSOC_EXCITER_PTR(make_fchar<20>(entry), fn);
  return fn;
}

inline std::string trimmed(const char* p, std::size_t n) {
  std::string s(p, n);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

class ExciterRig {
 public:
  explicit ExciterRig(hovrin_exc_model fn) : fn_(fn) {
    std::vector<char> names(100 * 10, ' ');
    call(1, names.data());
    for (std::int32_t i = 0; i < nbdata + nbprm; ++i) prmnames.push_back(trimmed(&names[10 * i], 10));
    std::vector<char> obs(100 * 10, ' ');
    call(2, nullptr, obs.data());
    for (std::int32_t i = 0; i < nbobs; ++i) obsnames.push_back(trimmed(&obs[10 * i], 10));
  }

  // Mode 3 at the operating point: terminal voltage, powers, field current
  // and field voltage.
  void init(const std::vector<double>& data, double V0, double P0, double Q0, double ifd0, double vf0) {
    prm.assign(nbdata + nbprm, 0.0);
    std::copy(data.begin(), data.end(), prm.begin());
    x.assign(nbx, 0.0);
    x[outpos - 1] = vf0;
    z.assign(std::max(nbz, 1), 0);
    eqtyp.assign(nbx, -1);
    eqtc.assign(nbx, 1.0);
    V = V0, P = P0, Q = Q0, w = 1.0, ifd = ifd0;
    vf0_ = vf0;
    call(3);
  }

  std::vector<double> residuals(const std::vector<double>& at) {
    std::vector<double> f(nbx, std::nan(""));
    std::vector<double> xs = at;
    call(4, nullptr, nullptr, xs.data(), f.data());
    return f;
  }
  std::vector<double> residuals() { return residuals(x); }

  // Mode 5 on the current states; the number of discrete variables changed.
  int update() {
    const std::vector<std::int32_t> before = z;
    call(5);
    int n = 0;
    for (std::size_t i = 0; i < z.size(); ++i) n += z[i] != before[i];
    return n;
  }

  std::vector<double> observe() {
    std::vector<double> o(std::max(nbobs, 1));
    call(6, nullptr, nullptr, nullptr, nullptr, o.data());
    return o;
  }
  double observable(const std::string& name) {
    const std::vector<double> o = observe();
    for (std::size_t i = 0; i < obsnames.size(); ++i)
      if (obsnames[i] == name) return o[i];
    ADD_FAILURE() << "no observable " << name;
    return std::nan("");
  }

  // One backward-Euler step of size h from the current states; false when
  // Newton's method fails.
  bool step(double h) {
    const std::vector<double> old = x;
    for (int repeat = 0; repeat < 10; ++repeat) {
      x = old;
      if (!solve_step(old, h)) return false;
      if (update() == 0) return true;
    }
    return true;
  }
  bool run(double duration, double h) {
    const int n = static_cast<int>(std::lround(duration / h));
    for (int i = 0; i < n; ++i)
      if (!step(h)) return false;
    return true;
  }

  double& out() { return x[outpos - 1]; }

  // Steps of h until the limiter timer z[zt] (0-based) times out, at most
  // n steps; then checks the time-out came once the timer had run longer
  // than `allowed` seconds, and not a step earlier. The timer counts whole
  // steps from the step that started it.
  void expect_time_out(std::int32_t zt, double h, int n, double allowed) {
    double started = -1.0, expired = -1.0;
    for (int k = 1; k <= n && expired < 0.0; ++k) {
      ASSERT_TRUE(step(h));
      if (started < 0.0 && z[zt] == 0) started = k * h;
      if (z[zt] == 1) expired = k * h;
    }
    ASSERT_GT(started, 0.0);
    ASSERT_GT(expired, 0.0);
    EXPECT_GT(expired - started + h, allowed);
    EXPECT_LE(expired - started, allowed + 1e-9);
  }

  std::int32_t nbx = 0, nbz = 0, nbdata = 0, nbprm = 0, outpos = 0, nbobs = 0;
  std::vector<std::string> prmnames, obsnames;
  std::vector<double> prm, x, eqtc;
  std::vector<std::int32_t> z, eqtyp;
  double V = 1.0, P = 0.0, Q = 0.0, w = 1.0, ifd = 0.0;

 private:
  void call(std::int32_t mode, char* prmnames_buf = nullptr, char* obsnames_buf = nullptr, double* xs = nullptr,
            double* f = nullptr, double* obs = nullptr) {
    std::int32_t scratch_i = 0;
    double scratch_r = 0.0;
    char scratch_c[10];
    const std::int32_t unit = 1;
    const fchar<20> nm = make_fchar<20>(mode <= 2 ? "MODEL" : "GEN_TEST");
    const double t = 0.0;
    fn_(&unit, nm.c, &mode, &nbx, &nbz, &nbdata, &nbprm, prm.empty() ? &scratch_r : prm.data(),
        prmnames_buf ? prmnames_buf : scratch_c, &nbobs, obsnames_buf ? obsnames_buf : scratch_c, &outpos,
        eqtyp.empty() ? &scratch_i : eqtyp.data(), eqtc.empty() ? &scratch_r : eqtc.data(), &t, &V, &P, &Q, &w,
        &ifd, &vf0_, xs ? xs : (x.empty() ? &scratch_r : x.data()), z.empty() ? &scratch_i : z.data(),
        f ? f : &scratch_r, obs ? obs : &scratch_r, 20, 10, 10);
  }

  // Backward Euler: C (x_k - old_k) / h = f for a differential equation.
  std::vector<double> discretised(const std::vector<double>& at, const std::vector<double>& old, double h) {
    std::vector<double> g = residuals(at);
    for (std::int32_t i = 0; i < nbx; ++i) {
      const std::int32_t k = eqtyp[i];
      if (k > 0) g[i] = eqtc[i] * (at[k - 1] - old[k - 1]) / h - g[i];
    }
    return g;
  }

  // Newton's method, converged when the correction is at round-off level
  // (the discretised residuals carry the factor 1 / h).
  bool solve_step(const std::vector<double>& old, double h) {
    for (int it = 0; it < 40; ++it) {
      std::vector<double> g = discretised(x, old, h);
      if (comptest::max_abs(g) < 1e-12) return true;
      std::vector<std::vector<double>> J(nbx, std::vector<double>(nbx));
      for (std::int32_t j = 0; j < nbx; ++j) {
        const double dx = 1e-7 * std::max(1.0, std::abs(x[j]));
        std::vector<double> up = x, down = x;
        up[j] += dx, down[j] -= dx;
        const std::vector<double> gu = discretised(up, old, h), gd = discretised(down, old, h);
        for (std::int32_t i = 0; i < nbx; ++i) J[i][j] = (gu[i] - gd[i]) / (2.0 * dx);
      }
      for (double& e : g) e = -e;
      const std::vector<double> d = comptest::solve(J, g);
      double change = 0.0;
      for (std::int32_t i = 0; i < nbx; ++i) {
        x[i] += d[i];
        change = std::max(change, std::abs(d[i]) / std::max(1.0, std::abs(x[i])));
      }
      if (change < 1e-13) return true;
    }
    return false;
  }

  hovrin_exc_model fn_;
  double vf0_ = 0.0;
};

}  // namespace exctest
