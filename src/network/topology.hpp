// The index structures the network computations walk instead of whole
// tables: incidence lists of branch ends, per-bus shunt lists, per-zone
// machine lists, and the lists of every network system with the connection
// and link branches of the sub-networks (module NET_TOPO).
//
// Both builders run after the zones at start-up, in this order, and again
// after a restore of the initial state.
#pragma once

void BUILD_NET_TOPOL_POINTERS();
// Fails (error flag) on a sub-network with no or more than five connection
// branches; the component, shunt and load lists are then not built.
void BUILD_DDM_TOPOL_POINTERS();

// Drops the link branches the last build appended (they are the last
// branches of the table), so that a rebuild for the restore of the initial
// state appends identical ones. The restore calls it before rebuilding.
void drop_link_branches();

// Moves every machine and injector into the injection list of the network
// system its bus lies in now (an event may move the voltage-fault injector
// to another bus), with the device counts of the buses. True when a list
// changed.
bool follow_injection_systems();
