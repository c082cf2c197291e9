// Module CURVES: the run-time curves and the pipe to the plotting program.
#pragma once

#include <cstdint>

extern std::int32_t NBCURVE;  // number of run-time curves, 0 to 15

// Asks for the run-time curves with the main routine's answer source.
void KALMIR_ip_SETUP_RUNTIME_OBSERVABLES();

// Closes the pipe to the plotting program when it is open.
void gnuplot_close();
