// Module UNITS: the file units of the run and the source of the answers.
#pragma once

#include <cstdint>

#include "core/ftypes.hpp"

constexpr std::int32_t cmdbuf_len = 10240;

extern "C" {
extern std::int32_t UNITS_mp_LOG;      // the log: standard output or the trace file of an embedding program
extern std::int32_t UNITS_mp_IN;       // typed answers: standard input or the command file
extern std::int32_t UNITS_mp_INIT;     // initialisation dump
extern std::int32_t UNITS_mp_DIST;     // disturbance file
extern std::int32_t UNITS_mp_OBS;      // observable file
extern std::int32_t UNITS_mp_TRAJ;     // trajectory file (unformatted)
extern std::int32_t UNITS_mp_OUT;      // continuous simulation trace
extern std::int32_t UNITS_mp_DISC;     // discrete simulation trace
extern std::int32_t UNITS_mp_DISPLAY;  // run-time curve data file
extern std::int32_t UNITS_mp_PLT;      // run-time curve command file
extern std::int32_t UNITS_mp_ERR;      // exported, unused
extern std::int32_t UNITS_mp_READ_INJ; // exported, unused
extern logical UNITS_mp_DI;            // answers are typed: questions are written to the log
}

extern logical IN_BUFFER;              // answers are taken from CMDBUF
extern fchar<cmdbuf_len> CMDBUF;       // command-file name, or command text consumed from the front
