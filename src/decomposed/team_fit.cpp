#include "decomposed/team_fit.hpp"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "core/fformat.hpp"
#include "core/free_processors.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "core/thread_team.hpp"

namespace decomp {

int (*forced_team_size)(std::int64_t) = nullptr;

namespace {

// Seconds between two estimates: enough of the kernel's 10 ms ticks on
// every processor for a steady figure, short enough to follow a batch of
// runs starting or ending.
constexpr double sample_interval = 0.25;

procload::FreeProcessors machine;
int largest = 1;        // the thread count in force
int may_use = 1;        // the largest team the run's processors allow (affinity, quota)
int in_use = 1;         // the team's present size
int room_seen = 0;      // samples in a row that found room to grow
std::int64_t heads = 0;

int wanted_from(double free) { return std::clamp(static_cast<int>(std::floor(free + 0.5)), 1, largest); }

// The line that tells a change, in room reserved at the engine's entry:
// its pieces are short enough to need none of their own, so that a change
// at a step head allocates nothing.
std::string line;

void use(int members) {
  if (members == in_use) return;
  in_use = members;
  team::set_members_cap(members);
  line.assign(time_head(SIMTIME_mp_T_H[3]));
  line.append(" : ").append(ff::I(members, 4)).append(" of").append(ff::I(largest, 4)).append(" threads at work");
  // Why not all: other programs' work on the processors the run may use,
  // or those processors themselves.
  if (members < may_use)
    line.append(" (other programs keep the other processors busy)");
  else if (members < largest)
    line.append(" (the run may use ").append(std::to_string(may_use)).append(may_use == 1 ? " processor)" : " processors)");
  write_log_line(line);
}

}  // namespace

void start_team_fit() {
  heads = 0;
  room_seen = 0;
  largest = PARALLEL_ON ? std::max(omp_get_max_threads(), 1) : 1;
  in_use = largest;
  may_use = largest;
  team::set_members_cap(INT_MAX);
  if (largest < 2) return;
  // Whatever sizes the team takes later, in whatever order, the steps
  // allocate nothing for it: its workers exist from now on.
  team::reserve(largest);
  line.reserve(160);
  if (forced_team_size) return;
  machine.start();
  may_use = wanted_from(machine.capacity());
  use(wanted_from(machine.free()));
}

void end_team_fit() { team::set_members_cap(INT_MAX); }

void fit_team() {
  if (largest < 2) return;
  ++heads;
  if (forced_team_size) {
    use(std::clamp(forced_team_size(heads), 1, largest));
    return;
  }
  if (!machine.sample(sample_interval)) return;
  // The team's own members are not other programs: the estimate counts
  // the processor time of this process apart.
  const int wanted = wanted_from(machine.free());
  if (wanted < in_use) {
    room_seen = 0;
    use(wanted);
  } else if (wanted > in_use) {
    if (++room_seen >= 2) {
      room_seen = 0;
      use(wanted);
    }
  } else {
    room_seen = 0;
  }
}

}  // namespace decomp
