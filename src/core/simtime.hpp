// Module SIMTIME: the simulation times the models read.
#pragma once

extern "C" {
// 1-based: element 3 the current time, 2 the last accepted time, 1 the one
// before, s. Written by the engines.
extern double SIMTIME_mp_T_H[3 + 1];
}
