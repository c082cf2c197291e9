// Huge pages for the C library's heap, asked for at start-up.
#pragma once

// A page of memory touched for the first time costs a fault: a microsecond
// or so on a bare machine, ten or more on some virtual machines, where the
// faults of a large network's factors and tables then take a tenth of its
// run. The C library backs its heap with transparent huge pages (one fault
// per 2 MB) when its tunable asks for it, which it reads only at start-up.
// So when the system gives huge pages on request only, this starts the
// process again once (same program, arguments and environment) with that
// tunable, unless tunables were set already; it returns when the process
// goes on as it is. For a program's main routine, before anything else.
void start_again_with_huge_pages(char** argv);
