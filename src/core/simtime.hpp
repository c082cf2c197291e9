// Module SIMTIME: the simulation times and the integration formula in force,
// written by the engines and read by the components' discretisation.
#pragma once

#include <string>

#include "core/ftypes.hpp"

extern "C" {
// 1-based: element 3 the current time, 2 the last accepted time, 1 the one
// before, s. Written by the engines.
extern double SIMTIME_mp_T_H[3 + 1];
}

// The step in progress and its formula: a differential equation j of state k
// is solved as f_j + sum_i INTCOEF_F(i) F_i,j
//   + (T_j / TSTEP)(INTCOEF0 x_k + sum_i INTCOEF_X(i) X_i,k) = 0
// over the history columns i = 1..3 (3 the last accepted point). The arrays
// are 1-based, element 0 unused.
extern double TSTEP;  // s
extern double INTCOEF0;
extern double INTCOEF_F[3 + 1];
extern double INTCOEF_X[3 + 1];

// Engine constants shared by both engines, set at their entry.
extern double MISM_ALARM;      // network mismatch counted as high (pu)
extern double MISM_RATIO_INJ;
extern double MISM_RATIO_NET;
extern double WALL_TIME0;      // wall clock at the engine start; the elapsed time at its end (s)
extern double WALL_TIME_PAUSED;  // wall-clock time the run has spent paused (s)

// Times are running sums of step sizes, so they reach the times users write
// (events, records, ramp ends) only up to rounding. Both engines compare
// times through these two, with a tolerance far below any minimum step.

// "t = " and t in 9 columns with 4 decimals: the head of the lines the
// engines, the events and the controllers stamp with the simulation time.
std::string time_head(double t);

// True when time t has reached `target`, up to rounding.
bool time_reached(double t, double target);

// The smallest step the clock resolves up to time t_end: a step at or below
// it could leave the time where it was, or be taken for rounding by the two
// tests here.
double smallest_resolved_step(double t_end);

// The time at the end of a step of h from t: `target` itself when the step
// ends there up to rounding, so that a step clipped to a disturbance time
// lands on it exactly and rounding does not build up from one interval to
// the next.
double time_after_step(double t, double h, double target);

// The rules both engines share for the step size and the formula.
//
// The step after a step h0 whose Newton solution took n iterations: grown
// toward the target of 5 iterations (to at most hmax), kept from 5 to 7,
// shrunk above 7 (to at least hmin).
double step_from_iterations(double h0, double n, double hmax, double hmin);
// INTCOEF0, INTCOEF_X and INTCOEF_F of the formula `scheme` ("BE" backward
// Euler, "TR" trapezoidal rule, "BD" second-order backward differentiation
// with variable step) for a step h after an accepted step hp; backward Euler
// whatever the scheme while `restarting`. Another scheme keeps the
// coefficients in force.
void set_integration_coefficients(bool restarting, const fchar<2>& scheme, double h, double hp);
