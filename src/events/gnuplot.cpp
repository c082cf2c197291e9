#include "events/gnuplot.hpp"

#include <string>

#include "core/fformat.hpp"
#include "core/ftypes.hpp"
#include "core/messages.hpp"
#include "core/prompts.hpp"

std::int32_t NBCURVE = 0;

// Run-time curves cannot be drawn yet: the list is asked for as usual, and a
// curve named in it fails openly rather than being dropped.
void KALMIR_ip_SETUP_RUNTIME_OBSERVABLES() {
  NBCURVE = 0;
  std::string answer;
  if (!take_answer("Output nb. " + ff::I(NBCURVE + 1, 2) + " to display [press enter to stop] : ", answer)) {
    write_msg_and_stop("setup_runtime_observables", "Error reading name of display output");
    return;
  }
  if (is_blank(answer)) return;
  write_msg_and_stop("setup_runtime_observables", "Run-time curves are not supported in this version");
}

void gnuplot_close() {}
