// Module CHGPRM: parameter ramps. A ramped CHGPRM event moves one value of a
// parameter pool linearly from its value at the event to a target; the
// engines evaluate every ramp just before solving each step.
//
// The table is 1-based (slot 0 unused), grows with the ramps created, up to
// mxchgprm, and is only appended to until the disturbance file is read again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/ftypes.hpp"
#include "events/event_fields.hpp"

constexpr std::int32_t mxchgprm = 1000000;

extern std::int32_t NBCHGPRM;
// Pool written: 'e' exciter parameters SYNC_mp_PRMEXC, 't' governor parameters
// SYNC_mp_PRMTOR, 'i' injector parameters UDIM_mp_PRMINJ, 'p' two-port
// parameters TWOP_mp_PRMTWOP, 'd' controller working variables WDCTL.
extern std::vector<fchar<1>> CHGPRM_TYPE;
extern std::vector<std::int32_t> CHGPRM_IPRM;  // absolute index in that pool
extern std::vector<double> CHGPRM_T0;          // s, time of the event
extern std::vector<double> CHGPRM_T1;          // s, end of the ramp
extern std::vector<double> CHGPRM_V0;          // value at the event
extern std::vector<double> CHGPRM_V1;          // target
extern std::vector<logical> CHGPRM_DONE;       // reached its end; no longer evaluated

// Empties the table.
void CHGPRM_mp_RESET();

// Appends the ramp of a CHGPRM event of kind EXC, TOR, INJ, TWOP or DCTL
// (field 2 of `f`) applied at time t, and raises BUSJACUPD at the unit's
// buses. Returns why the event is refused, or nothing.
std::optional<EventFailure> CHGPRM_mp_ADD_RAMP(const EventFields& f, double t, std::span<logical> BUSJACUPD);

// Value written by one ramp evaluation: the pool letter, the index and the value.
using RampSink = void (*)(char kind, std::int32_t iprm, double value);

// Evaluates every unfinished ramp at tau, the end of the step about to be
// solved, in table order, and writes the values into their pools; `also`,
// when given, receives each value too (the decomposed engine keeps per-step
// copies of the pools that must follow the ramps). A ramp is finished at the
// first evaluation at or after its end, so a zero duration never divides.
void CHGPRM_mp_EVALUATE(double tau, RampSink also = nullptr);

// Puts the ramps back at tau, the last accepted time, when the step
// evaluated after it is abandoned (a run that ends in the middle of a
// step): every ramp not finished by tau takes its value at tau again and is
// unfinished (an abandoned evaluation may have finished it); a ramp finished
// by tau keeps whatever its parameter holds. `also` as for the evaluation.
void CHGPRM_mp_REWIND(double tau, RampSink also = nullptr);

// The integrated engine's ramp routine: the pools alone.
void UPDATE_PRM(double tau);
