// The decomposed engine's team fitted to the machine it runs on.
//
// The results do not depend on the number of threads, so the engine may
// change it between steps: at every step head it compares the team in use
// with the processors other processes leave free (core/free_processors,
// sampled every few tenths of a second) and shrinks the team at once when
// they are busy, or grows it back, up to the thread count in force, once
// two samples in a row find room. A team that shares its processors with
// other busy programs waits a time slice at every meeting for the member
// the machine has put aside; a smaller team that has its processors to
// itself does not. Each change is one line on the log.
#pragma once

#include <cstdint>

namespace decomp {

// At every entry of the engine (a start or a resumption): the first
// estimate. At the engine's return: the cap lifted.
void start_team_fit();
void end_team_fit();
// At every step head.
void fit_team();

// Tests only: when set, the team size of each step head comes from it (the
// count of step heads since the start, from 1) instead of the machine.
extern int (*forced_team_size)(std::int64_t step_head);

}  // namespace decomp
