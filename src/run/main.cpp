// Process entry: the floating-point mode, the parallel run-time, then the
// main routine, whose result is the exit code (-1 reaches the shell as 255).
#include <omp.h>
#include <xmmintrin.h>

#include <csignal>
#include <cstdlib>

#include "events/simul_interrupt.hpp"
#include "run/kalmir.hpp"

namespace {

// Denormal results flushed to zero and denormal operands taken as zero, for
// the whole process: set before any thread starts so that every thread
// inherits it.
void set_flush_to_zero() {
  constexpr unsigned int flush_to_zero = 0x8000;
  constexpr unsigned int denormals_are_zero = 0x0040;
  _mm_setcsr(_mm_getcsr() | flush_to_zero | denormals_are_zero);
}

}  // namespace

extern "C" void MAIN__() {
  set_flush_to_zero();
  // Past a file-size limit a write fails, and the failure is reported,
  // instead of the signal killing the process with its results unclosed.
  std::signal(SIGXFSZ, SIG_IGN);
  // A console gone away (the reader of the log's pipe ended) makes a write
  // fail, and the run ends as on SIGTERM, its files completed, instead of
  // the signal killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  (void)omp_get_num_procs();  // starts the parallel run-time
  // The process ends with its run: a signal after the run's closing must not
  // end it with another status than the run's.
  keep_signal_handlers_to_exit();
  std::exit(kalmir(nullptr, nullptr));
}

int main() { MAIN__(); }
