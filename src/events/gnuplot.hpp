// Module CURVES and the pipe to the plotting program: up to mxruntimeobs
// curves watched during a run. The engines append one line per plot step to
// "temp_display.cur" (write_curve_line) and call CALL_GNUPLOT from time to
// time, which writes "temp_display.plt" once and makes gnuplot reload it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "core/ftypes.hpp"

constexpr std::int32_t mxruntimeobs = 15;

extern std::int32_t NBCURVE;                          // number of curves, 0 to 15
extern fchar<3> CURVE_TYPE[mxruntimeobs + 1];         // as typed
extern fchar<20> CURVE_NAME[mxruntimeobs + 1];        // blank for RT and SOL
extern fchar<20> CURVE_OBS[mxruntimeobs + 1];         // observable of an ON or TO curve
extern fchar<256> CURVE_LABEL[mxruntimeobs + 1];      // extra plot commands separated by '/'
// Bus, machine, branch, injector (ON) or two-port (TO). MS and COI curves of
// an injector, and LAT curves, hold an injection-style number: machine m,
// SYNC_mp_NBSYNC + injector i, then SYNC_mp_NBSYNC + UDIM_mp_NBINJ + s for
// network system s.
extern std::int32_t CURVE_IDX[mxruntimeobs + 1];
extern std::int32_t CURVE_OBSIDX[mxruntimeobs + 1];   // 1-based in the model's observable list
extern std::int32_t CURVE_COL[mxruntimeobs + 2];      // first data column of each curve; CURVE_COL(1) = 2
extern logical DISPLAY_ON;                            // curves exist and the script is not written yet
extern std::FILE* GNUPLOT_PIPE;                       // null when the plotting program is not running

// Asks for the curves with the main routine's answer source. The curve
// files are outputs of the run: they are claimed here and the data file is
// created by open_display_file once the start-up is through.
void KALMIR_ip_SETUP_RUNTIME_OBSERVABLES();
// Creates "temp_display.cur" for the curves asked for, held with the other
// outputs until the start-up is through; false after a stop message.
bool open_display_file();

// Writes the script on its first call and makes the plotting program reload it.
void CALL_GNUPLOT();

// The pipe. A plotting program that is missing or has gone away never ends
// the run: the first failed send reports it once and closes the pipe.
void gnuplot_open();
void gnuplot_send(const char* text);
int gnuplot_printf(std::FILE* stream, const char* format, ...);
void gnuplot_close();

// Values of the curves that only the engine knows.
struct CurveEngineValues {
  double elapsed = 0.0;        // RT: wall-clock seconds since the run started
  std::int32_t solutions = 0;  // SOL: injector solutions of the step
  // LAT: smoothed apparent power (MVA) and latency of the unit numbered as
  // in CURVE_IDX.
  std::function<void(std::int32_t unit, double& power, bool& latent)> latency;
};

// One line of "temp_display.cur" at time t, from the accepted voltages and
// states.
void write_curve_line(double t, const CurveEngineValues& engine);
