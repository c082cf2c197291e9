// The initial operating point report on the initialisation dump.
#pragma once

// Writes the islands, the shunts, machines, injectors, two-ports and
// impedance loads at their initial state, then lists the residuals of the
// in-service machines, injectors and two-ports that are not steady. Leaves
// every island speed at 1.
void DISP_INIT_OPER();
