// Checks that a step of the start-up left only finite numbers in the tables
// it fills. The readers refuse non-finite fields, but finite data can still
// combine into an infinity or a NaN (a magnitude of 1e300 squared, a ratio
// of 1e-12 %); caught here, the start-up ends at the step that made the
// value, with a message naming the unit, instead of running on NaN.
//
// Each check raises the error flag through write_msg_and_stop (the tag is
// the step's routine name) for the first value found and returns false.
#pragma once

// GET_NETWORK and ADD_DIST_BUSES: nominal voltages and branch data.
bool network_data_finite();
// GET_SHUNTS: shunt susceptances.
bool shunts_finite();
// COMP_INIT_BUS_INJEC: the bus injections and mismatches.
bool bus_injections_finite();
// GET_IMPLOADS: impedance and mismatch loads.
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
