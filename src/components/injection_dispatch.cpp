/*
 * Routes each per-injection operation (residuals, discretised residuals, Jacobian and B-matrix
 * blocks) to the machine or the injector routine chosen by the injection's four-character tag.
 * Each entry point classifies the tag with kind_of, then forwards its arguments unchanged, except
 * that injector routines receive an injector number from injector_of and also get the bus. Tags
 * other than "SYNC" and "UDIM" fall through, and the outputs stay as the caller left them.
 */
#include "components/injection_dispatch.hpp"

#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/udim.hpp"

namespace {

enum class Kind { machine, injector, none };

Kind kind_of(const fchar<4>& tag) {
  if (tag == "SYNC") return Kind::machine;
  if (tag == "UDIM") return Kind::injector;
  return Kind::none;
}

// Injections after the machines are numbered on from NBSYNC, so with SYNC_mp_NBSYNC = 3 injection
// 5 becomes injector 2.
std::int32_t injector_of(std::int32_t k) { return k - SYNC_mp_NBSYNC; }

}  // namespace

void EVAL_F(std::int32_t k, std::int32_t bus, const fchar<4>& tag, double t, double vx, double vy, const double* x,
            double* f) {
  switch (kind_of(tag)) {
    case Kind::machine: EVAL_F_SYNC(k, t, vx, vy, x, f); break;
    // The injector routine takes t before bus, the reverse of EVAL_F's own argument order.
    case Kind::injector: EVAL_F_INJ(injector_of(k), t, bus, vx, vy, x, f); break;
    // Nothing is written to f, so the caller's values remain.
    case Kind::none: break;
  }
}

void ALG_F(std::int32_t k, const fchar<4>& tag, double h, double a0, const double* b, const double* a,
           const double* x, double* f) {
  switch (kind_of(tag)) {
    case Kind::machine: ALG_F_SYNC(k, h, a0, b, a, x, f); break;
    case Kind::injector: ALG_F_INJ(injector_of(k), h, a0, b, a, x, f); break;
    case Kind::none: break;
  }
}

void EVAL_A(std::int32_t k, const fchar<4>& tag, double t, std::int32_t bus, double vx, double vy, const double* x,
            std::int32_t n, std::int32_t ld, double* A) {
  switch (kind_of(tag)) {
    case Kind::machine: EVAL_A_SYNC(k, t, vx, vy, x, n, ld, A); break;
    // Only the injector routine receives the bus; the machine routine's argument list has none.
    case Kind::injector: EVAL_A_INJ(injector_of(k), t, bus, vx, vy, x, n, ld, A); break;
    case Kind::none: break;
  }
}

void ALG_A(std::int32_t k, const fchar<4>& tag, double h, double a0, std::int32_t n, std::int32_t ld, double* A) {
  switch (kind_of(tag)) {
    case Kind::machine: ALG_A_SYNC(k, h, a0, n, ld, A); break;
    case Kind::injector: ALG_A_INJ(injector_of(k), h, a0, n, ld, A); break;
    case Kind::none: break;
  }
}

void EVAL_B(std::int32_t k, const fchar<4>& tag, double t, std::int32_t bus, double vx, double vy, const double* x,
            double* B1, double* B2) {
  switch (kind_of(tag)) {
    case Kind::machine: EVAL_B_SYNC(k, t, vx, vy, x, B1, B2); break;
    case Kind::injector: EVAL_B_INJ(injector_of(k), t, bus, vx, vy, x, B1, B2); break;
    case Kind::none: break;
  }
}
