// The SEXS regulator of the SEXS-based exciters (layout in exc_family.hpp).
#include "exc_family.hpp"

namespace exc {
namespace {

// Parameter positions start at 0 and are read at p0 plus the position.
enum Prm { TA = 0, TB, KE, TE, EMIN, EMAX };
constexpr std::int32_t vf = 1;

}  // namespace

bool Sexs::init(Args& a) const {
  const auto k = [&](std::int32_t i) { return a.p(p0 + i); };
  // KE is rejected when zero, since the start divides by it.
  if (!a.nonzero(k(KE), "KE")) return false;
  const double v0 = a.x(vf);
  const double e0 = v0 / k(KE);
  // At rest the lead-lag passes e unchanged, so u and the lag state equal e0, and KE times u gives
  // v0.
  a.x(e) = a.x(u) = a.x(lag) = e0;
  // The inputs start at rest (0), so the reference takes none of them.
  a.p(vo) = a.V() + e0;
  a.z(z) = blocks::initial_limit(v0, k(EMIN), k(EMAX));
  differential(a, eq + 1, lag, k(TB));
  differential(a, eq + 3, vf, k(TE));
  // The vf equation type follows the limiter state, and update sets it again.
  a.T(eq + 3) = blocks::nonwindup_eqtyp(a.z(z), vf);
  return true;
}

void Sexs::residuals(Args& a) const {
  const auto k = [&](std::int32_t i) { return a.p(p0 + i); };
  const Vec1<double> x = a.x;
  const double inputs = (in1 ? x(in1) : 0.0) + (in2 ? x(in2) : 0.0);
  a.f(eq) = a.V() - a.p(vo) - inputs + x(e);
  a.f(eq + 1) = x(e) - x(lag);
  a.f(eq + 2) = blocks::lead_lag_output(x(e), x(lag), x(u), k(TA), k(TB));
  a.f(eq + 3) = blocks::limited(a.z(z), x(vf), k(KE) * x(u) - x(vf), k(EMIN), k(EMAX));
}

void Sexs::update(Args& a) const {
  const auto k = [&](std::int32_t i) { return a.p(p0 + i); };
  // The non-windup limit is judged on the vf rate, KE u - vf, before the type is refreshed.
  blocks::update_nonwindup(a.z(z), a.x(vf), k(KE) * a.x(u) - a.x(vf), k(EMIN), k(EMAX));
  a.T(eq + 3) = blocks::nonwindup_eqtyp(a.z(z), vf);
}

}  // namespace exc
