// The component dispatch over the injection numbering, shared by both
// engines: one call per operation, forwarded by the kind tag to the machine
// or the injector services. Two-ports have their own numbering and are
// called directly.
//
// k is the injection (machines 1 .. NBSYNC, injector i is NBSYNC + i); tag
// is INJTYPE(k): "SYNC" goes to the machine routine, "UDIM" to the injector
// routine, anything else does nothing. b, a are 1-based arrays of four.
#pragma once

#include <cstdint>

#include "core/ftypes.hpp"

void EVAL_F(std::int32_t k, std::int32_t bus, const fchar<4>& tag, double t, double vx, double vy, const double* x,
            double* f);
void ALG_F(std::int32_t k, const fchar<4>& tag, double h, double a0, const double* b, const double* a,
           const double* x, double* f);
void EVAL_A(std::int32_t k, const fchar<4>& tag, double t, std::int32_t bus, double vx, double vy, const double* x,
            std::int32_t n, std::int32_t ld, double* A);
void ALG_A(std::int32_t k, const fchar<4>& tag, double h, double a0, std::int32_t n, std::int32_t ld, double* A);
void EVAL_B(std::int32_t k, const fchar<4>& tag, double t, std::int32_t bus, double vx, double vy, const double* x,
            double* B1, double* B2);
