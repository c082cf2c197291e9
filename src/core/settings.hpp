// Module SETTINGS: the values of the `$` records, the constants set with them,
// and the run flags shared by the main routine, the engines, the models and
// an embedding program.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/ftypes.hpp"

extern "C" {
// Run flags (model libraries read and may set them).
extern atomic_logical SETTINGS_mp_ERROR_FLAG;  // an error was reported: the start-up step or run ends
extern atomic_logical SETTINGS_mp_END_SIMUL;   // the run ends at its next test
extern logical SETTINGS_mp_DISP_CONT;          // the continuous trace is open
extern logical SETTINGS_mp_DISP_DISC;          // the discrete trace is open

extern fchar<3> SETTINGS_mp_OMEGA_REF;         // "COI" centre-of-inertia frame, "SYN" synchronous
extern double SETTINGS_mp_BLOCKTOL1;           // injector equations, absolute tolerance (pu)
extern double SETTINGS_mp_BLOCKTOL2;           // injector equations, relative tolerance
extern double SETTINGS_mp_PI;

void SETTINGS_mp_FLUSH_OUTPUT_FILES();
}

// Run control.
extern logical WARN_FLAG;            // a warning was issued
extern fchar<1024> ERR_LOG;          // the last message, for an embedding program
extern logical SIM_RUNNING;          // a run is under way or paused
extern logical BACKUP_REQ;           // save the initial state and return without simulating
extern logical BACKUP_DONE;          // a saved initial state exists
extern logical RUN_EMBEDDED;         // the run was started with a command text: no signal handlers
extern logical OBS_FILE_OPEN;        // a trajectory file is open
extern logical DISP_INIT;            // the initialisation dump is open
extern std::atomic<double> PAUSE_TIME;  // simulation time at which the decomposed engine pauses
// The end flag was raised by an embedding program (set_end_simul), never by
// an error: a failed step's retry, which lowers the flag its own failure
// raised, keeps it, and the run ends as one stopped from outside.
extern std::atomic<bool> END_ASKED_OUTSIDE;

// Settings from the `$` records.
extern double LAT_TCONST;
extern logical LAT_STOP_ALL;
extern logical LAT_SUBNETS;
extern double ZMIN;
extern double GP_REFRESH_RATE;
extern double OBS_BUFFER_SIZE;
extern double NETTOL;
extern double MAXFAULT;
extern double T_LOAD_REST;
extern double SBASE;
extern std::int32_t NB_THREADS;
extern fchar<3> OMP_SCHEDULE;
extern std::int32_t CHUNK_INJS;
extern double FIN_DIFFER[2 + 1];     // 1-based
extern double PLOT_STEP;
extern logical DISP_PROF;
extern logical CALL_GP;
extern logical SKIP_CONV;
extern logical FULL_UPDATE;
extern fchar<2> SCHEME;
extern fchar<4> SPARSE_SOLVER;
extern logical NET_FREQ_UPD;
extern fchar<4> GP_MODE;

// Set at every reading of the settings; changed later by the disturbance
// file's solver lines (step sizes, latency, formula) or the thread set-up.
extern double DEGRAD;
extern double hbar;
extern double hmin;
extern double latenttol;
extern fchar<2> INT_SCHEME;
extern logical PARALLEL_ON;
extern std::int32_t CHUNK_DCTLS;
extern std::int32_t CHUNK_SUBS;

// The frame of the machines' and converters' speeds: the centre of inertia
// of their island ($OMEGA_REF COI, the default) rather than the synchronous
// one (SYN). The settings reader refuses any other word, and every reader of
// the setting decides by this one test (the models whose rule compares its
// first letter with equalstr agree on those two words).
inline bool coi_frame() { return SETTINGS_mp_OMEGA_REF == "COI"; }

// Every setting above, the constants and the end flag to their defaults.
void set_default_settings();
