// The check of a point about to be stored in the observables buffer.
//
// A recorded point is a solution: a value in it that is not finite (a load
// power that overflows at a raised voltage, a model observable that divides
// by zero) makes the whole point unfit to store. The engines check their
// states and mismatches, but the recorded values are computed from them
// afterwards, in MW and Mvar, by flow helpers and models, and may overflow
// where the per-unit values did not.
#pragma once

// Whether the OBS_NVALS values of the point recorded at time t, `values`
// (the step layout, the time excluded), are all finite. If one is not, the
// run ends as an error through write_msg_and_stop, with a line naming the
// unit as the observables file does (keyword and name), the value and the
// time, and false is returned: the caller stores nothing of the point.
// One pass over the values, without allocation, when all are finite.
bool observ_point_finite(const double* values, double t);
