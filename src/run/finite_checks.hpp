// Checks that a step of the start-up left only finite numbers in the tables
// it fills. The readers refuse non-finite fields, but finite data can still
// combine into an infinity or a NaN (a magnitude of 1e300 squared, a ratio
// of 1e-12 %); caught here, the start-up ends at the step that made the
// value, with a message naming the unit, instead of running on NaN.
//
// The powers of the initial operating point are also checked in MW and
// Mvar, as they are recorded and reported: a per-unit value that is finite
// only until it is multiplied by its base power (a fraction of 1e308 of a
// bus injection, an admittance of -1e308 pu) would be recorded as an
// infinity, and is refused here with the unit and the quantity named.
//
// Each check raises the error flag through write_msg_and_stop (the tag is
// the step's routine name) for the first value found and returns false.
#pragma once

// GET_NETWORK: nominal voltages and branch data, the admittances also as
// powers at 1 pu.
bool network_data_finite();
// GET_SHUNTS: shunt susceptances, and their powers at the load-flow voltage.
bool shunts_finite();
// COMP_INIT_BUS_INJEC: the bus injections and mismatches.
bool bus_injections_finite();
// ADD_DIST_BUSES: the new branches, shunts and bus injections, and the
// mismatches of the buses that gave up their load.
bool distribution_buses_finite();
// GET_SYNC_MACH, GET_TWOP, GET_INJ: the initial powers each unit takes from
// its bus, before the mismatch loads take up what is left.
bool machine_shares_finite();
bool twoport_shares_finite();
bool injector_shares_finite();
// GET_IMPLOADS: impedance and mismatch loads, and their powers at the
// load-flow voltage.
bool loads_finite();
// COMP_INIT_XSYNC: machine data, initial states, controller parameters and
// powers.
bool machines_finite();
// COMP_INIT_VXVY: the initial bus voltages.
bool voltages_finite();
// COMP_INIT_XINJ: injector initial states, parameters and powers.
bool injectors_finite();
// COMP_INIT_XTWOP: two-port initial states, parameters and powers.
bool twoports_finite();
// INI_STAT_DCTL: the controllers' working variables.
bool controllers_finite();
