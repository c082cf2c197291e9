// The network readers and initialisers of the start-up chain. Each works on
// the module tables and the record table, and reports a failure through the
// error flag after its own message.
#pragma once

void GET_NETWORK();          // buses, sub-networks (decomposed scheme) and branches
void GET_INIT_VOLTAGES();    // LFRESV records
void GET_SHUNTS();           // SHUNT records
void COMP_INIT_BUS_INJEC();  // PBUS0, QBUS0 at the load-flow voltages
void ADD_DIST_BUSES();       // DIST_TRANSFO records
void GET_IMPLOADS();         // IMPLOAD records and the mismatch loads
void GET_ZONES();            // ZONE records
void COMP_INIT_VXVY();       // initial rectangular voltages
